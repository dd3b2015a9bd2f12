// Replacing a file only once its new content is complete.
//
// The new content is written into an unnamed file in the target's folder (O_TMPFILE), so
// that a process killed while writing leaves nothing behind; it gets a name beside the
// target only for the moment between being complete on disk and the rename. Where the file
// system has no unnamed files, a named temporary file is used as before. Every failure
// removes the temporary file.
#include "kx_parity.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// A free name ".<name>.tmp-XXXXXX" in dir, made as an empty file (mkstemp); its descriptor
// in fd.
std::string named_temp(const std::string& dir, const std::string& name, int& fd) {
  std::string tmpl = dir + "/." + name + ".tmp-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  fd = ::mkstemp(buf.data());
  return fd < 0 ? std::string() : std::string(buf.data());
}

// Gives the complete unnamed file open as fd a free temporary name in dir. False when the
// system cannot link it (errno set).
bool link_unnamed(int fd, const std::string& dir, const std::string& name, std::string& out) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    int probe = -1;
    std::string cand = named_temp(dir, name, probe);
    if (probe < 0) return false;
    ::close(probe);
    ::unlink(cand.c_str());
    if (::linkat(fd, "", AT_FDCWD, cand.c_str(), AT_EMPTY_PATH) == 0 ||
        ::linkat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str(), AT_FDCWD, cand.c_str(),
                 AT_SYMLINK_FOLLOW) == 0) {
      out = cand;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

void write_file_atomic(const std::string& path, std::string_view data) {
  // A link stays a link: the file it points to is replaced, beside it, as writing in place
  // would change it (renamed over the link, the new file took its place and the file linked
  // to kept its old content).
  const std::string target = link_target(path);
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
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? ((st.st_mode & 07777) | S_IRUSR | S_IWUSR)
                                               : (0666 & ~current_umask());
  TempFile tmp;
  auto fail = [&](const char* what) {
    int err = errno;
    throw FileError(err, what, path);
  };
  tmp.fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  const bool unnamed = tmp.fd >= 0;
  if (!unnamed) {
    tmp.name = named_temp(dir, name, tmp.fd);
    if (tmp.fd < 0) fail("cannot create a temporary file");
  }
  if (::fchmod(tmp.fd, mode) != 0) fail("cannot set the file mode");
  if (!write_all(tmp.fd, data)) fail("cannot write");
  if (::fsync(tmp.fd) != 0) fail("cannot flush");
  if (unnamed && !link_unnamed(tmp.fd, dir, name, tmp.name)) fail("cannot create a temporary file");
  int fd = tmp.fd;
  tmp.fd = -1;
  if (::close(fd) != 0) fail("cannot close");
  if (::rename(tmp.name.c_str(), target.c_str()) != 0) fail("cannot replace");
  tmp.name.clear();
}

}  // namespace kx::parity
