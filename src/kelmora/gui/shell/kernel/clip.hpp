// What of a statement's printed text the prompt shows. A Tk text lays out a long line in time
// that grows with the square of its length (a 400 000-character line takes minutes), so a
// line is cut after a number of characters and the whole output after another; each cut is
// followed by a note that says how many characters were left out. Counts are in characters
// (code points) of UTF-8 text; the notes' wording is the caller's.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kx::shell {

struct ClipLimits {
  std::size_t line = 2000;        // characters shown of one line
  std::size_t total = 1000000;    // characters shown of the whole text
};

// The text as shown: each line longer than limits.line keeps its first limits.line
// characters followed by line_note(n), n the characters cut from it; once limits.total
// characters are shown the rest goes, replaced by a line break (when the shown text does not
// end with one) and rest_note(n), n the characters left out. Text within the limits comes
// back unchanged.
std::string clip_output(std::string_view utf8, const ClipLimits& limits,
                        const std::function<std::string(std::size_t)>& line_note,
                        const std::function<std::string(std::size_t)>& rest_note);

}  // namespace kx::shell
