// Replacing a file only once its new content is complete, and copying a regular file so.
//
// The new content is written into an unnamed file in the target's folder (O_TMPFILE), so
// that a process killed while writing leaves nothing behind; it gets a name beside the
// target only for the moment between being complete on disk and the rename. Where the file
// system has no unnamed files, a named temporary file is used as before. Every failure
// removes the temporary file; the names, which carry the writer's process id, of writers
// killed outright are removed by the next write beside them.
#include "kx_parity.hpp"
#include "kx_messages.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <signal.h>
#include <sys/random.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kx::parity {
namespace {

mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtol(line.c_str() + 6, nullptr, 8));
  }
  return 022;
}

// Closes the descriptor and removes the named temporary file (if any) unless released.
struct TempFile {
  int fd = -1;
  std::string name;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!name.empty()) ::unlink(name.c_str());
  }
};

bool write_all(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// ".<name>.tmp-<pid>-": the beginning of this process's temporary names beside name.
std::string temp_prefix(const std::string& name, long long pid) {
  return "." + name + ".tmp-" + std::to_string(pid) + "-";
}

// A name beside name no one has taken yet (with high probability): the prefix and twelve
// random letters. Creating it exclusively (O_EXCL, linkat) settles any clash.
std::string temp_name(const std::string& dir, const std::string& name) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char raw[12] = {};
  if (::getrandom(raw, sizeof raw, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof raw)) {
    static unsigned long long counter = 0;
    unsigned long long x = (static_cast<unsigned long long>(::time(nullptr)) << 20) ^ ++counter ^
                           reinterpret_cast<unsigned long long>(&counter);
    for (unsigned char& c : raw) c = static_cast<unsigned char>(x >>= 5);
  }
  std::string out = dir + "/" + temp_prefix(name, ::getpid());
  for (unsigned char c : raw) out += kLetters[c % (sizeof kLetters - 1)];
  return out;
}

// Removes the temporary names beside name left by writers that were killed outright: those
// whose process id names no living process, that this user owns and that are regular
// files. Names of other forms (and of living writers) are left alone.
void sweep_dead_temps(const std::string& dir, const std::string& name) {
  const std::string begin = "." + name + ".tmp-";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry.rfind(begin, 0) != 0) continue;
    const size_t digits = entry.find_first_not_of("0123456789", begin.size());
    if (digits == begin.size() || digits == std::string::npos || entry[digits] != '-' || digits - begin.size() > 9)
      continue;
    const long long pid = std::stoll(entry.substr(begin.size(), digits - begin.size()));
    if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string full = dir + "/" + entry;
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
    ::unlink(full.c_str());
  }
  ::closedir(d);
}

// A free temporary name made as an empty file (O_EXCL); its descriptor in fd.
std::string named_temp(const std::string& dir, const std::string& name, int& fd) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string cand = temp_name(dir, name);
    fd = ::open(cand.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return cand;
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

// Gives the unnamed file open as fd the name path; false when the system cannot (errno
// set: EEXIST when path exists).
bool link_fd(int fd, const std::string& path) {
  if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  return ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), AT_FDCWD, path.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
}

// Gives the complete unnamed file open as fd a free temporary name in dir. No name is
// reserved before: the link itself is the exclusive creation.
bool link_unnamed(int fd, const std::string& dir, const std::string& name, std::string& out) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string cand = temp_name(dir, name);
    if (link_fd(fd, cand)) {
      out = cand;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

// Writes a new file at path (the file a link points to) through write(fd): all of it or
// nothing. With replace false the new file takes path only when path is free. shown is the
// path as the caller named it, for messages.
void put_file(const std::string& shown, const std::function<bool(int)>& write, bool replace, bool follow) {
  const std::string target = follow ? link_target(shown) : shown;
  std::string dir = ".";
  std::string name = target;
  size_t slash = target.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : target.substr(0, slash);
    name = target.substr(slash + 1);
  }
  // The new file keeps the mode of the one it replaces, but its owner can always read it
  // back: a file that was unreadable must not make its successor unreadable too.
  struct stat st {};
  const bool exists = (follow ? ::stat(target.c_str(), &st) : ::lstat(target.c_str(), &st)) == 0;
  if (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
    throw std::invalid_argument(msg::kNotRegularFile(shown));
  if (exists && !replace) throw FileError(EEXIST, std::strerror(EEXIST), shown);
  mode_t mode = exists && !S_ISLNK(st.st_mode) ? ((st.st_mode & 07777) | S_IRUSR | S_IWUSR) : (0666 & ~current_umask());
  sweep_dead_temps(dir, name);
  TempFile tmp;
  auto fail = [&](const char* what) {
    int err = errno;
    throw FileError(err, what, shown);
  };
  tmp.fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = tmp.fd >= 0;
  if (!unnamed) {
    tmp.name = named_temp(dir, name, tmp.fd);
    if (tmp.fd < 0) fail("cannot create a temporary file");
  }
  if (::fchmod(tmp.fd, mode) != 0) fail("cannot set the file mode");
  if (!write(tmp.fd)) fail("cannot write");
  if (::fsync(tmp.fd) != 0) fail("cannot flush");
  if (!replace) {
    // Linked straight to its name: it never replaces a file that appeared meanwhile.
    if (unnamed ? !link_fd(tmp.fd, target) : ::link(tmp.name.c_str(), target.c_str()) != 0)
      fail(errno == EEXIST ? "the file exists" : "cannot create the file");
    int fd = tmp.fd;
    tmp.fd = -1;
    if (::close(fd) != 0) fail("cannot close");
    return;
  }
  if (unnamed && !link_unnamed(tmp.fd, dir, name, tmp.name)) fail("cannot create a temporary file");
  int fd = tmp.fd;
  tmp.fd = -1;
  if (::close(fd) != 0) fail("cannot close");
  if (::rename(tmp.name.c_str(), target.c_str()) != 0) fail("cannot replace");
  tmp.name.clear();
}

}  // namespace

void write_file_atomic(const std::string& path, std::string_view data) {
  // A link stays a link: the file it points to is replaced, beside it, as writing in place
  // would change it (renamed over the link, the new file took its place and the file linked
  // to kept its old content).
  put_file(path, [&](int fd) { return write_all(fd, data); }, true, true);
}

void copy_regular_file(const std::string& src, const std::string& dest, bool replace, bool through_links) {
  size_t size = 0;
  const int in = open_regular_file(src, size);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{in};
  // Read errors are kept apart from write errors: they name the file copied.
  int read_errno = 0;
  bool longer = false;
  auto copy = [&](int out) {
    std::string buf(1 << 20, '\0');
    size_t done = 0;
    while (true) {
      ssize_t got = ::read(in, buf.data(), buf.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        read_errno = errno;
        return true;
      }
      if (got == 0) return true;
      if (static_cast<size_t>(got) > size - done) {
        longer = true;
        return true;
      }
      done += static_cast<size_t>(got);
      if (!write_all(out, std::string_view(buf.data(), static_cast<size_t>(got)))) return false;
    }
  };
  // The read failures are raised from inside the writer so that the new file is dropped.
  put_file(dest, [&](int out) {
    const bool ok = copy(out);
    if (read_errno) throw FileError(read_errno, std::strerror(read_errno), src);
    if (longer)
      throw std::invalid_argument(msg::kFileGivesMoreCopied(src, std::to_string(size)));
    return ok;
  }, replace, through_links);
}

}  // namespace kx::parity
