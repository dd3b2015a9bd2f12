// Parity helpers without the interpreter (the bit-for-bit comparisons with the
// interpreter itself are in tests/kelmora/test_parity.py).
#include <gtest/gtest.h>
#include <algorithm>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "kx_parity.hpp"

using namespace kx::parity;

TEST(FloatRepr, Layouts) {
  EXPECT_EQ(float_repr(10.0), "10.0");
  EXPECT_EQ(float_repr(1e-5), "1e-05");
  EXPECT_EQ(float_repr(1e16), "1e+16");
  EXPECT_EQ(float_repr(1e15), "1000000000000000.0");
  EXPECT_EQ(float_repr(0.0001), "0.0001");
  EXPECT_EQ(float_repr(-0.0), "-0.0");
  EXPECT_EQ(float_repr(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(float_repr(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(float_repr(-std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(float_repr(5e-324), "5e-324");
}

TEST(FormatG, FourDigits) {
  EXPECT_EQ(format_g(12345, 4), "1.234e+04");
  EXPECT_EQ(format_g(1234.5, 4), "1234");
  EXPECT_EQ(format_g(0.0001234, 4), "0.0001234");
  EXPECT_EQ(format_g(0.00001234, 4), "1.234e-05");
  EXPECT_EQ(format_g(100000, 4), "1e+05");
  EXPECT_EQ(format_g(250.0, 4), "250");
  EXPECT_EQ(format_g(-0.0, 4), "-0");
  EXPECT_EQ(format_g(0.125, 2), "0.12");
  EXPECT_EQ(format_g(7.5, 0), "8");
}

// More digits than the 64 characters of a short buffer: the exponent must survive (60 digits
// gave "1" for 1000, 100 crashed), and digits past a double's exact expansion are zeros.
TEST(FormatG, ManyDigits) {
  EXPECT_EQ(format_g(1000.0, 60), "1000");
  EXPECT_EQ(format_g(1000.0, 1000000), "1000");
  EXPECT_EQ(format_g(1.0 / 3, 100), "0.333333333333333314829616256247390992939472198486328125");
  EXPECT_EQ(format_g(1e300, 400), "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864043704443832883878176942523235360430575644792184786706982848387200926575803737830233794788090059368953234970799945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160");
  EXPECT_EQ(format_float(0.1, ".60g"), "0.1000000000000000055511151231257827021181583404541015625");
  EXPECT_EQ(format_float(2.5, "#.70g"), "2.500000000000000000000000000000000000000000000000000000000000000000000");
  EXPECT_EQ(format_float(1e300, ".300%"), "100000000000000007629703079084894925347346855150656811701601734206211380288125794484142188964691784076639747577138548761372210387844799938291815611350519830750167649856488981626536368095414607314235151058373458986890825155659063617715863205282622390509284183439858617103083735673849899204570498157510656.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000%");
}

TEST(Modulo, FloorsLikePython) {
  EXPECT_EQ(floor_mod(-1.0, 360.0), 359.0);
  EXPECT_TRUE(std::signbit(floor_mod(0.0, -3.0)));
  EXPECT_EQ(floor_mod(-7LL, 3LL), 2);
  EXPECT_EQ(floor_div(-7LL, 2LL), -4);
  EXPECT_EQ(floor_div(-7.0, 2.0), -4.0);
  EXPECT_THROW(floor_mod(1.0, 0.0), ZeroDivisionError);
}

TEST(Rounding, HalfEven) {
  EXPECT_EQ(round_half_even(0.5), 0.0);
  EXPECT_EQ(round_half_even(2.5), 2.0);
  EXPECT_EQ(round_half_even(-1.5), -2.0);
  EXPECT_EQ(round_digits(2.675, 2), 2.67);  // the stored double is below the tie
  EXPECT_EQ(round_digits(1250.0, -2), 1200.0);
  EXPECT_EQ(round_digits(1350.0, -2), 1400.0);
  EXPECT_EQ(round_digits(50.0, -2), 0.0);
}

TEST(Parsing, FloatText) {
  EXPECT_EQ(parse_float(" 1_000.5 ").value(), 1000.5);
  EXPECT_EQ(parse_float("-InFiNiTy").value(), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(parse_float("nan").value()));
  EXPECT_EQ(parse_float("1e999").value(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(parse_float("1e-999").value(), 0.0);
  EXPECT_EQ(parse_float(".5").value(), 0.5);
  EXPECT_EQ(parse_float("5.").value(), 5.0);
  for (const char* bad : {"", " ", "1__0", "_1", "1_", "1_.5", ".", "e5", "1e", "0x10", "1,5", "nan(1)"})
    EXPECT_FALSE(parse_float(bad).has_value()) << bad;
  EXPECT_EQ(parse_int(" -1_000 ").value(), -1000);
  EXPECT_FALSE(parse_int("1.0").has_value());
  EXPECT_EQ(float_parse_error("a'b"), "could not convert string to float: \"a'b\"");
}

TEST(Files, AtomicReplace) {
  char dir_tmpl[] = "/tmp/kxparityXXXXXX";
  std::string dir = mkdtemp(dir_tmpl);
  std::string path = dir + "/settings.json";
  write_file_atomic(path, "first");
  write_file_atomic(path, "second");
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "second");
  EXPECT_THROW(write_file_atomic(dir + "/missing/x.json", "x"), FileError);
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

namespace {

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  closedir(d);
  return out;
}

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs write_file_atomic(path, data) in a child process limited to files of `limit` bytes;
// returns the child's wait status. With `ignore` the write fails (EFBIG) and the child
// exits 0 when FileError was thrown; otherwise SIGXFSZ kills it mid-write.
int write_limited(const std::string& path, const std::string& data, rlim_t limit, bool ignore) {
  pid_t pid = fork();
  if (pid == 0) {
    if (ignore) std::signal(SIGXFSZ, SIG_IGN);
    rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    try {
      write_file_atomic(path, data);
    } catch (const FileError&) {
      _exit(0);
    }
    _exit(1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

// A project or settings file kept as a link elsewhere: the link stays, the file it points to
// gets the new content, and neither folder keeps a temporary file.
TEST(Files, AtomicReplaceThroughALink) {
  char dir_tmpl[] = "/tmp/kxparityXXXXXX";
  std::string dir = mkdtemp(dir_tmpl);
  ASSERT_EQ(mkdir((dir + "/real").c_str(), 0700), 0);
  std::string target = dir + "/real/part.kelmora", link = dir + "/part.kelmora";
  write_file_atomic(target, "old");
  ASSERT_EQ(symlink("real/part.kelmora", link.c_str()), 0);
  write_file_atomic(link, "new");
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_all(target), "new");
  std::vector<std::string> top = names_in(dir);
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"part.kelmora", "real"}));
  EXPECT_EQ(names_in(dir + "/real"), (std::vector<std::string>{"part.kelmora"}));
  std::remove(link.c_str());
  std::remove(target.c_str());
  rmdir((dir + "/real").c_str());
  rmdir(dir.c_str());
}

TEST(Files, FailedAndKilledWritesLeaveNoTemporaryFile) {
  char dir_tmpl[] = "/tmp/kxparityXXXXXX";
  std::string dir = mkdtemp(dir_tmpl);
  std::string path = dir + "/materials.json";
  write_file_atomic(path, "old");
  const std::string big(1 << 20, 'x');
  int status = write_limited(path, big, 4096, true);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"materials.json"});
  EXPECT_EQ(read_all(path), "old");
  status = write_limited(path, big, 4096, false);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"materials.json"});
  EXPECT_EQ(read_all(path), "old");
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

TEST(Files, AnUnreadableFileGivesAReadableSuccessor) {
  char dir_tmpl[] = "/tmp/kxparityXXXXXX";
  std::string dir = mkdtemp(dir_tmpl);
  std::string path = dir + "/materials.json";
  write_file_atomic(path, "old");
  chmod(path.c_str(), 0);
  write_file_atomic(path, "new");
  struct stat st {};
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  chmod(path.c_str(), 0640);
  write_file_atomic(path, "newer");
  stat(path.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // an ordinary mode is kept as it was
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

TEST(Json, TooDeep) {
  EXPECT_FALSE(json_too_deep("[[1], {\"a\": [2]}]", 3).has_value());
  auto p = json_too_deep("[[[1]]]", 2);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->line, 1);
  EXPECT_EQ(p->column, 3);
  p = json_too_deep("{\"é[[[\": \"\\\"[[\",\n  \"k\": [[", 2);  // brackets in strings do not count
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->line, 2);
  EXPECT_EQ(p->column, 9);
  EXPECT_FALSE(json_too_deep(std::string(100, '[') + std::string(100, ']'), 100).has_value());
  EXPECT_TRUE(json_too_deep(std::string(101, '['), 100).has_value());
}

TEST(Files, ReadsOnlyRegularFiles) {
  char dir_tmpl[] = "/tmp/kxparityXXXXXX";
  std::string dir = mkdtemp(dir_tmpl);
  std::string path = dir + "/mesh.msh";
  write_file_atomic(path, std::string("a\0b", 3));
  EXPECT_EQ(read_regular_file(path), std::string("a\0b", 3));
  std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // neither blocks: a FIFO without a writer and an endless device are refused at once
  for (const std::string& p : {fifo, std::string("/dev/zero")}) {
    try {
      read_regular_file(p);
      ADD_FAILURE() << p;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), p + " is not a regular file");
    }
  }
  // regular files that give more than their size: a system file of size 0 that never ends,
  // and one of size 0 that ends after a few bytes; both refused, memory bounded by the size
  for (const char* p : {"/proc/self/pagemap", "/proc/self/status"}) {
    try {
      read_regular_file(p);
      ADD_FAILURE() << p;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind(std::string(p) + ": the file gives more than the 0 bytes", 0), 0u)
          << e.what();
    }
  }
  EXPECT_THROW(read_regular_file(dir), FileError);
  EXPECT_THROW(read_regular_file(dir + "/missing"), FileError);
  EXPECT_THROW(read_regular_file(path + std::string("\0x", 2)), std::invalid_argument);
  std::string link = dir + "/link";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  EXPECT_EQ(link_target(link), path);
  EXPECT_EQ(link_target(path), path);
  for (const std::string& p : {link, fifo, path}) std::remove(p.c_str());
  rmdir(dir.c_str());
}

// A copy takes only a regular file, no more than its size, and never fills the disk from an
// endless source: the copy runs in a child limited to files of 1 MiB, so a copy that read
// /proc/self/pagemap (as a copy of /dev/zero would) fails there instead of here.
TEST(Files, CopiesOnlyRegularFiles) {
  char dir_tmpl[] = "/tmp/kxparityXXXXXX";
  std::string dir = mkdtemp(dir_tmpl);
  const std::string src = dir + "/materials.json", kept = dir + "/materials.json.bak";
  const std::string big(3 << 20, 'x');
  write_file_atomic(src, big);
  copy_regular_file(src, kept, false);
  EXPECT_EQ(read_all(kept), big);
  try {
    copy_regular_file(src, kept, false);  // a kept copy never replaces another
    ADD_FAILURE();
  } catch (const FileError& e) {
    EXPECT_EQ(e.code().value(), EEXIST);
  }
  write_file_atomic(src, "new");
  copy_regular_file(src, kept, true);
  EXPECT_EQ(read_all(kept), "new");
  const std::string fifo = dir + "/fifo", endless = dir + "/endless";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/proc/self/pagemap", endless.c_str()), 0);
  for (const std::string& from : {fifo, endless, std::string("/dev/zero")}) {
    pid_t pid = fork();
    if (pid == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit rl{1 << 20, 1 << 20};
      setrlimit(RLIMIT_FSIZE, &rl);
      try {
        copy_regular_file(from, dir + "/copy", false);
      } catch (const std::invalid_argument&) {
        _exit(0);
      } catch (...) {
        _exit(2);
      }
      _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << from;
    std::vector<std::string> names = names_in(dir);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"endless", "fifo", "materials.json", "materials.json.bak"})) << from;
  }
  // nor is a save written through a link into a device or a FIFO
  const std::string link = dir + "/settings.json";
  ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
  EXPECT_THROW(write_file_atomic(link, "{}"), std::invalid_argument);
  struct stat st {};
  EXPECT_TRUE(stat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  for (const std::string& p : {src, kept, fifo, endless, link}) std::remove(p.c_str());
  rmdir(dir.c_str());
}

// A writer killed between naming its complete file and renaming it leaves that name; the
// name carries its process id, and the next write beside it removes it. Names of living
// writers and of other forms stay.
TEST(Files, TemporaryNamesOfEndedWritersAreSwept) {
  char dir_tmpl[] = "/tmp/kxparityXXXXXX";
  std::string dir = mkdtemp(dir_tmpl);
  const std::string path = dir + "/part.kxgeo";
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  const std::string left = dir + "/.part.kxgeo.tmp-" + std::to_string(dead) + "-abcdefabcdef";
  const std::string alive = dir + "/.part.kxgeo.tmp-" + std::to_string(getppid()) + "-abcdefabcdef";
  const std::string other = dir + "/.part.kxgeo.tmp-Xy12ab";
  for (const std::string& p : {left, alive, other}) std::ofstream(p) << "x";
  write_file_atomic(path, "new");
  std::vector<std::string> names = names_in(dir);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".part.kxgeo.tmp-" + std::to_string(getppid()) + "-abcdefabcdef",
                                             ".part.kxgeo.tmp-Xy12ab", "part.kxgeo"}));
  for (const std::string& p : {path, alive, other}) std::remove(p.c_str());
  rmdir(dir.c_str());
}

// Writers killed (SIGKILL) at random moments of their saves: after the next save there is
// the file and nothing else (names of killed writers, empty or whole, were left for good).
TEST(Files, KilledSavesLeaveNothingAfterTheNextSave) {
  char dir_tmpl[] = "/tmp/kxparityXXXXXX";
  std::string dir = mkdtemp(dir_tmpl);
  const std::string path = dir + "/settings.json";
  const std::string data(4096, 'x');
  for (int round = 0; round < 40; ++round) {
    pid_t pid = fork();
    if (pid == 0) {
      for (;;) write_file_atomic(path, data);
    }
    usleep(static_cast<useconds_t>(200 + (round * 7919) % 3000));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  write_file_atomic(path, "last");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(read_all(path), "last");
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// Each piece is checked as it is read: a file of NUL bytes is refused at its first piece,
// and a file larger than its kind can be before any byte is read.
TEST(Files, ReadLimitsStopAtTheFirstBadPiece) {
  char dir_tmpl[] = "/tmp/kxparityXXXXXX";
  std::string dir = mkdtemp(dir_tmpl);
  const std::string path = dir + "/p.kelmora";
  write_file_atomic(path, std::string(8 << 20, '\0'));
  struct Seen {
    size_t pieces = 0;
  } seen;
  ReadLimits limits;
  limits.kind = "project file";
  limits.state = &seen;
  limits.check = [](std::string_view piece, size_t, void* state) {
    ++static_cast<Seen*>(state)->pieces;
    JsonBytes bytes;
    if (auto bad = bytes.feed(piece)) throw std::invalid_argument(*bad);
  };
  EXPECT_THROW(read_regular_file(path, limits), std::invalid_argument);
  EXPECT_EQ(seen.pieces, 1u);
  limits.check = nullptr;
  limits.max_size = 1 << 20;
  try {
    read_regular_file(path, limits);
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), path + ": 8388608 bytes, more than a project file can have (at most 1048576 bytes)");
  }
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

TEST(Json, BytesJsonTextCannotHold) {
  struct Case {
    std::string text;
    std::optional<std::string> bad;
    size_t offset;
    long line, column;
  };
  const Case cases[] = {
      {"{\"a\": \"\xc3\xa9\"}\n\t\r", std::nullopt, 0, 0, 0},
      {std::string("[1,\n 2\0]", 8), "a control character (0x00) that JSON text cannot hold", 6, 2, 3},
      {"[\"\xc3\xa9\x1b\"]", "a control character (0x1b) that JSON text cannot hold", 4, 1, 4},
      {"[\"\xe2\x82x\"]", "not UTF-8 text", 2, 1, 3},
      {"[\xff]", "not UTF-8 text", 1, 1, 2},
      {"[\"\xed\xa0\x80\"]", "not UTF-8 text", 2, 1, 3},  // a surrogate's bytes
  };
  for (const Case& c : cases) {
    JsonBytes b;
    // fed one byte at a time: a sequence split between pieces reads as whole
    std::optional<std::string> got;
    for (size_t i = 0; i < c.text.size() && !got; ++i) got = b.feed(std::string_view(c.text).substr(i, 1));
    EXPECT_EQ(got, c.bad) << c.text;
    if (c.bad) {
      EXPECT_EQ(std::make_tuple(b.offset, b.line, b.column), std::make_tuple(c.offset, c.line, c.column)) << c.text;
    }
  }
  JsonBytes cut;
  EXPECT_FALSE(cut.feed("[\"\xe2\x82"));
  EXPECT_TRUE(cut.finish());
}

TEST(Text, Utf8ReplaceAsPythonDecodes) {
  EXPECT_EQ(utf8_replace("caf\xc3\xa9"), "caf\xc3\xa9");
  // maximal ill-formed subparts: one U+FFFD each (b"\xe2\x82\xff".decode(errors="replace"))
  EXPECT_EQ(utf8_replace("a\xff" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(utf8_replace("\xe2\x82\xff"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_replace("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_EQ(utf8_replace("\xf0\x9f\x98"), "\xEF\xBF\xBD");                          // cut short
  EXPECT_EQ(utf8_replace("\xc0\xaf"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // overlong
}
