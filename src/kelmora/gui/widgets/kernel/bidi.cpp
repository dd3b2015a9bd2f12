// Right-to-left text in visual order (see bidi.hpp).
#include "bidi.hpp"

#include <unicode/ubidi.h>
#include <unicode/ushape.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

namespace kx::look {
namespace {

// The code point at text[i] (UTF-8), and the bytes it takes; a stray byte is itself.
char32_t decode(std::string_view text, size_t i, size_t& n) {
  const unsigned char b = static_cast<unsigned char>(text[i]);
  n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (i + n > text.size()) n = 1;
  if (n == 1) return b;
  char32_t c = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
  return c;
}

// One line in visual order; the line unchanged where ICU fails.
std::string visual_line(const std::string& line) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t n16 = 0;
  u_strFromUTF8(nullptr, 0, &n16, line.data(), static_cast<int32_t>(line.size()), &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return line;
  err = U_ZERO_ERROR;
  std::vector<UChar> logical(static_cast<size_t>(n16) + 1);
  u_strFromUTF8(logical.data(), n16 + 1, nullptr, line.data(), static_cast<int32_t>(line.size()), &err);
  if (U_FAILURE(err)) return line;
  // Joined first, in logical order: the forms depend on the neighbours as they are read. A
  // lam-alef pair becomes one ligature, so the shaped text may be shorter, never longer.
  std::vector<UChar> shaped(static_cast<size_t>(n16) + 1);
  const int32_t ns = u_shapeArabic(logical.data(), n16, shaped.data(), n16 + 1,
                                   U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL, &err);
  if (U_FAILURE(err)) return line;
  std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_openSized(ns, 0, &err), &ubidi_close);
  if (U_FAILURE(err) || !bidi) return line;
  ubidi_setPara(bidi.get(), shaped.data(), ns, UBIDI_DEFAULT_LTR, nullptr, &err);
  if (U_FAILURE(err)) return line;
  std::vector<UChar> reordered(static_cast<size_t>(ns) + 1);
  const int32_t nr = ubidi_writeReordered(bidi.get(), reordered.data(), ns + 1,
                                          UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS, &err);
  if (U_FAILURE(err)) return line;
  int32_t n8 = 0;
  u_strToUTF8(nullptr, 0, &n8, reordered.data(), nr, &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return line;
  err = U_ZERO_ERROR;
  std::string out(static_cast<size_t>(n8), '\0');
  u_strToUTF8(out.data(), n8, nullptr, reordered.data(), nr, &err);
  return U_FAILURE(err) ? line : out;
}

}  // namespace

bool rtl_code_point(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

bool has_rtl(std::string_view text) {
  for (size_t i = 0, n = 1; i < text.size(); i += n) {
    // Every right-to-left code point takes two bytes or more.
    if (static_cast<unsigned char>(text[i]) < 0xD6) {
      n = 1;
      while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
      continue;
    }
    if (rtl_code_point(decode(text, i, n))) return true;
  }
  return false;
}

std::string visual(const std::string& text) {
  if (!has_rtl(text)) return text;
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out += has_rtl(line) ? visual_line(line) : line;
    if (end == std::string::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

}  // namespace kx::look
