// Right-to-left text for renderers that draw characters in the order they are given, without
// Python or Tk. The plotting library and Tk 8.6 lay a text out from left to right in its
// stored (logical) order and take each Arabic letter in its isolated form: an Arabic or a
// Hebrew name came out backwards and, in Arabic, unjoined. Such a text is turned into the
// order it is read on a line drawn from left to right (the Unicode bidirectional algorithm,
// through ICU), its Arabic letters replaced by their joined presentation forms and its
// brackets mirrored where they stand in a right-to-left run.
#pragma once

#include <string>
#include <string_view>

namespace kx::look {

// Whether the code point is of a right-to-left script (Hebrew, Arabic, Syriac, Thaana, N'Ko
// and the others of U+0590-U+08FF, their presentation forms, and the historic ones above
// U+10800).
bool rtl_code_point(char32_t c);

// Whether the text (UTF-8) holds a right-to-left character.
bool has_rtl(std::string_view text);

// The text (UTF-8) in visual order: each line a paragraph of its own whose direction is that
// of its first strong character, Arabic joined. A text without a right-to-left character, or
// one ICU cannot read, is returned as it is.
std::string visual(const std::string& text);

}  // namespace kx::look
