// Reading whole files safely, and UTF-8 text as the interpreter decodes it with replacement.
#include "kx_parity.hpp"
#include "kx_messages.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kx::parity {

namespace {

// The length of the UTF-8 sequence that byte c (0x80 or above) begins, 0 when it begins
// none, and the range of its second byte in lo and hi (left as they are when any
// continuation byte will do).
size_t utf8_sequence(unsigned char c, unsigned char& lo, unsigned char& hi) {
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c == 0xE0) return lo = 0xA0, 3;
  if (c >= 0xE1 && c <= 0xEC) return 3;
  if (c == 0xED) return hi = 0x9F, 3;
  if (c >= 0xEE && c <= 0xEF) return 3;
  if (c == 0xF0) return lo = 0x90, 4;
  if (c >= 0xF1 && c <= 0xF3) return 4;
  if (c == 0xF4) return hi = 0x8F, 4;
  return 0;
}

}  // namespace

int open_regular_file(const std::string& path, size_t& size) {
  if (path.find('\0') != std::string::npos) throw std::invalid_argument(msg::kNulInPath());
  // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw FileError(errno, std::strerror(errno), path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw FileError(err, std::strerror(err), path);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) throw FileError(EISDIR, std::strerror(EISDIR), path);
    throw std::invalid_argument(msg::kNotRegularFile(path));
  }
  size = static_cast<size_t>(st.st_size);
  return fd;
}

std::string read_regular_file(const std::string& path) { return read_regular_file(path, ReadLimits{}); }

std::string read_regular_file(const std::string& path, const ReadLimits& limits) {
  size_t size = 0;
  const int fd = open_regular_file(path, size);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (size > limits.max_size)
    throw std::invalid_argument(
        msg::kFileTooLarge(path, std::to_string(size), limits.kind, std::to_string(limits.max_size)));
  // The size is read once: a file that gives more than it reported (one that grows while it
  // is read, or a system file of size 0 that never ends) is refused, so memory stays bounded
  // by the size the file announced. The first piece is small and checked before room for
  // the whole file is taken, so that a wrong file is refused before much of it is read.
  constexpr size_t kFirst = 1 << 16;
  std::string out;
  out.reserve(std::min(size, kFirst));
  std::string buf(1 << 20, '\0');
  size_t piece = kFirst;
  while (true) {
    ssize_t got = ::read(fd, buf.data(), piece);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FileError(errno, std::strerror(errno), path);
    }
    if (got == 0) break;
    if (static_cast<size_t>(got) > size - out.size())
      throw std::invalid_argument(msg::kFileGivesMore(path, std::to_string(size)));
    const std::string_view part(buf.data(), static_cast<size_t>(got));
    if (limits.check) {
      try {
        limits.check(part, out.size(), limits.state);
      } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(path + ": " + e.what());
      }
    }
    if (piece == kFirst) out.reserve(size);
    out.append(part);
    piece = buf.size();
  }
  return out;
}

std::optional<std::string> JsonBytes::feed(std::string_view piece) {
  for (size_t i = 0; i < piece.size(); ++i, ++offset) {
    const unsigned char c = static_cast<unsigned char>(piece[i]);
    if (pending > 0) {
      if (c < lo || c > hi) {
        offset = start;
        return std::string("not UTF-8 text");
      }
      lo = 0x80, hi = 0xBF;
      --pending;
      if (pending == 0) ++column;
      continue;
    }
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        char code[8];
        std::snprintf(code, sizeof code, "0x%02x", c);
        return msg::kJsonControlCharacter(code);
      }
      if (c == '\n') ++line, column = 1;
      else ++column;
      continue;
    }
    start = offset;
    pending = static_cast<int>(utf8_sequence(c, lo, hi)) - 1;
    if (pending < 0) {
      pending = 0;
      return std::string("not UTF-8 text");
    }
  }
  return std::nullopt;
}

std::optional<std::string> JsonBytes::finish() const {
  if (pending > 0) return std::string("not UTF-8 text (cut in a character)");
  return std::nullopt;
}

std::string link_target(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  fs::path target = fs::canonical(path, ec);
  if (!ec) return target.string();
  // A link to nothing yet: writing through it makes the file it names, as open() does, so
  // the links are followed to the last name (replacing the link would cut it from its file).
  fs::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    if (!fs::is_symlink(at, ec)) return at.string();
    fs::path next = fs::read_symlink(at, ec);
    if (ec) return path;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  throw FileError(ELOOP, std::strerror(ELOOP), path);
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
    unsigned char lo = 0x80, hi = 0xBF;
    const size_t len = utf8_sequence(c, lo, hi);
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
