// Reading whole files safely, and UTF-8 text as the interpreter decodes it with replacement.
#include "kx_parity.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kx::parity {

std::string read_regular_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte in a file path");
  // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw FileError(errno, std::strerror(errno), path);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw FileError(errno, std::strerror(errno), path);
  if (S_ISDIR(st.st_mode)) throw FileError(EISDIR, std::strerror(EISDIR), path);
  if (!S_ISREG(st.st_mode)) throw std::invalid_argument(path + " is not a regular file");
  // The size is read once: a file that gives more than it reported (one that grows while it
  // is read, or a system file of size 0 that never ends) is refused, so memory stays bounded
  // by the size the file announced.
  const size_t size = static_cast<size_t>(st.st_size);
  std::string out;
  out.reserve(size);
  char buf[1 << 16];
  while (true) {
    ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError(errno, std::strerror(errno), path);
    }
    if (got == 0) break;
    if (static_cast<size_t>(got) > size - out.size())
      throw std::invalid_argument(path + ": the file gives more than the " + std::to_string(size) +
                                  " bytes its size reports (a file that grows or never ends is not read)");
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

std::string link_target(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_symlink(path, ec)) return path;
  std::filesystem::path target = std::filesystem::canonical(path, ec);
  return ec ? path : target.string();
}

std::string utf8_replace(std::string_view s) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  const size_t n = s.size();
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    const unsigned char c = byte(i);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // Length of the sequence and the range of its second byte.
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    size_t good = 1;  // bytes of a valid prefix
    while (good < len && i + good < n) {
      const unsigned char b = byte(i + good);
      const unsigned char low = good == 1 ? lo : 0x80, high = good == 1 ? hi : 0xBF;
      if (b < low || b > high) break;
      ++good;
    }
    if (good == len) out.append(s.substr(i, len));
    else out += kReplacement;
    i += good;
  }
  return out;
}

}  // namespace kx::parity
