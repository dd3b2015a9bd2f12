// PNG writing and Base64 (see png.hpp). Pictures here are small: stored blocks keep the
// writer short and fast, and every PNG reader inflates them.
#include "png.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kx::skin {

namespace {

// Passing an earlier result as crc continues the sum over more data, since the complement at the
// end is undone at the start.
std::uint32_t crc32(std::string_view data, std::uint32_t crc = 0) {
  // Built once, on the first call.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (unsigned char b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void be32(std::string& out, std::uint32_t v) {
  // High byte first, the order PNG uses for its numbers and zlib for its checksum.
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

void chunk(std::string& out, const char* type, std::string_view data) {
  be32(out, static_cast<std::uint32_t>(data.size()));
  // The checksum covers type and data but not the length, so these two are joined first. The type
  // must have four characters.
  std::string body = std::string(type, 4) + std::string(data);
  out += body;
  be32(out, crc32(body));
}

}  // namespace

std::string png_bytes(const Image& im) {
  std::string raw;
  size_t row = static_cast<size_t>(im.w) * im.channels;
  raw.reserve((row + 1) * im.h);
  for (int y = 0; y < im.h; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(im.px.data()) + y * row, row);
  }
  // The zlib header: deflate with a 32 KB window. Read as one number, 0x7801 is a multiple of 31,
  // as zlib requires.
  std::string z = "\x78\x01";
  // Both halves of the Adler-32 sum, which runs over the uncompressed rows including their filter
  // bytes.
  std::uint32_t a = 1, b = 0;
  // The sums are reduced every 5,552 bytes, the most that cannot overflow 32 bits.
  for (size_t i = 0; i < raw.size();) {
    for (const size_t end = std::min(raw.size(), i + 5552); i < end; ++i) {
      a += static_cast<unsigned char>(raw[i]);
      b += a;
    }
    a %= 65521, b %= 65521;
  }
  for (size_t pos = 0;;) {
    // A stored block gives its length in 16 bits, hence the limit of 65,535 bytes.
    size_t n = std::min<size_t>(65535, raw.size() - pos);
    bool last = pos + n == raw.size();
    // Bit 0 marks the last block; the zero bits above it mean "stored".
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(n & 0xFF), z += static_cast<char>(n >> 8);
    // The length follows again with its bits inverted, low byte first: 7 is written as 07 00 F8
    // FF.
    z += static_cast<char>(~n & 0xFF), z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, pos, n);
    pos += n;
    // Tested at the end, so a picture without rows still gets one final block of length 0.
    if (last) break;
  }
  be32(z, (b << 16) | a);

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  be32(ihdr, static_cast<std::uint32_t>(im.w));
  be32(ihdr, static_cast<std::uint32_t>(im.h));
  ihdr += '\x08';
  ihdr += static_cast<char>(im.channels == 1 ? 0 : im.channels == 3 ? 2 : 6);
  // Compression, filter method and no interlacing. The length is given because a plain C string
  // would end at the first zero.
  ihdr += std::string("\0\0\0", 3);
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", "");
  return out;
}

std::string base64(std::string_view bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    // Missing bytes count as zero bits and show as "=": the single byte "M" becomes "TQ==".
    out += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? abc[v & 63] : '=';
  }
  return out;
}

}  // namespace kx::skin
