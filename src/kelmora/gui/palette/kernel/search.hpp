// The arithmetic of the command search, in plain C++ (no Python, no Tk): the folded form in
// which texts are compared, how well an entry matches what was typed, the ranking of a list
// of entries, and the layout numbers of the result list.
//
// Texts are sequences of code points (std::u32string): lengths are counted in characters,
// and white space is what the interpreter's str.isspace() calls white space.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wrap.hpp"

namespace kx::palette {

using Text = std::u32string;

// ---- texts --------------------------------------------------------------------------------
Text from_utf8(std::string_view s);  // malformed bytes become U+FFFD
std::string to_utf8(const Text& t);
using kx::look::is_space;  // str.isspace() of one character
Text strip(const Text& t);
Text rstrip(const Text& t);
std::vector<Text> split(const Text& t);  // str.split(): at runs of white space, no empty pieces

// Compatibility decomposition (NFKD), combining marks dropped, lower case, every "..."
// removed (left to right, without overlap), white space stripped at both ends.
Text fold(const Text& t);

// ---- matching -----------------------------------------------------------------------------
// A typed text, folded once for scoring many entries.
struct Query {
  explicit Query(const Text& text);
  Text folded;
  std::vector<Text> words, after_blank, after_paren;  // w, " " + w, "(" + w
};

// How well an entry matches: label as given (folded here), `words` already folded.
double score(const Text& label, const Text& words, const Query& q);
double score(const Text& label, const Text& words, const Text& query);

struct Entry {
  Text label, words;
  bool help = false;
};
// (value, index in entries) of the entries that match, best first; ties keep their order.
std::vector<std::pair<double, std::size_t>> ranked(const std::vector<Entry>& entries, const Text& query);

// ---- the result list --------------------------------------------------------------------
// Screen pixels of the list's design sizes at the current interface scale.
struct ListSizes {
  long long row_h, margin, pad, least_w, gap, left_inset;  // 40, 6, 12, 440, 2, 8 design pixels
};

// The visible row at canvas height y, or nothing for the space above or below the rows.
std::optional<long long> row_at(double y, long long top, long long count, long long rows, const ListSizes& s);

struct Window {
  long long w, h, x, y;
};
// Where the list window goes: under the field (fx, fy, fw, fh on the screen), its right edge
// on the field's, no further left than the main window's left edge + inset; kept inside the
// screen (sw x sh): shifted left at the right edge, put above the field at the bottom.
Window place_list(long long rows, long long fx, long long fy, long long fw, long long fh, long long root_x,
                  long long sw, long long sh, const ListSizes& s);

struct Selection {
  long long sel, top;
};
// The selection moved by d rows (stopping at both ends), the window scrolled just enough.
Selection move(Selection s, long long d, long long count, long long rows);
// One wheel step: up (toward the start) or down; the selection dragged into view.
Selection wheel(Selection s, bool up, long long count, long long rows);

// The field's width at level 0: the hint's width plus the glass and margins, within bounds
// (all in screen pixels).
long long field_width(long long need, long long glass, long long margin, long long least, long long most);

}  // namespace kx::palette
