// What the window shows of a text that comes from a project or a file (a name, a message that
// quotes one, a summary): pure text arithmetic, no Tk. X refuses a request past its size (a
// label's or a title's text, a canvas item, a list row), and a widget wider or taller than
// 32767 px cannot be drawn: a text is shown up to a number of characters and of lines, the
// cut marked with "...". The data keeps the whole text; only what is drawn is cut.
//
//   shown_cut(text, chars, lines)   the byte length of the head of UTF-8 text to show, or
//                                   npos when the text is shown whole
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kx::gui {

// Characters and lines shown of a text from the data: a line of 500 characters stays under
// X's 32767 px at 400 % in a wide script, 40 lines of a wrapped label too.
constexpr size_t kShownChars = 500;
constexpr size_t kShownLines = 40;
// A wrapped text (a label that breaks its lines, a message box, a log entry) may hold more:
// 2000 characters make some 60 lines at a wrap length of 230 px, under 4000 px at 400 %.
constexpr size_t kShownWrappedChars = 2000;
// A text in a Text widget (a log entry, a result summary) more still: a traceback stays whole,
// and no line of megabytes is laid out (Tk takes minutes over one).
constexpr size_t kShownTextChars = 8000;
constexpr size_t kShownTextLines = 400;
constexpr std::string_view kCutMark = "...";

inline size_t shown_cut(std::string_view text, size_t chars = kShownChars, size_t lines = kShownLines) {
  size_t count = 0, breaks = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;  // inside a character
    if (count == chars) return i;
    if (c == '\n' && ++breaks == lines) return i;
    ++count;
  }
  return std::string_view::npos;
}

// The text as shown: whole, or its head (trailing blanks dropped) with the cut mark.
inline std::string shown(std::string_view text, size_t chars = kShownChars, size_t lines = kShownLines) {
  const size_t cut = shown_cut(text, chars, lines);
  if (cut == std::string_view::npos) return std::string(text);
  std::string_view head = text.substr(0, cut);
  while (!head.empty() && (head.back() == ' ' || head.back() == '\t' || head.back() == '\n')) head.remove_suffix(1);
  return std::string(head) + std::string(kCutMark);
}

}  // namespace kx::gui
