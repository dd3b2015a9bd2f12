// Scoring and ranking of command-search entries, shortening texts to a width, and the
// numbers of the result list's layout. Nothing here keeps state between calls.
#include <algorithm>
#include <cmath>

#include "search.hpp"

namespace kx::palette {

// folded must stay declared before words in Query: members are initialized in that order, and
// words is split from folded.
Query::Query(const Text& text) : folded(fold(text)), words(split(folded)) {
  for (const Text& w : words) {
    after_blank.push_back(U" " + w);
    after_paren.push_back(U"(" + w);
  }
}

namespace {

bool contains(const Text& hay, const Text& needle) { return hay.find(needle) != Text::npos; }

// Blanks and "(" separate words: "save image (png)" has the initials "sip", which "si" matches.
bool initials_start_with(const Text& label, const Text& w) {
  Text ini;
  bool in_word = false;
  for (char32_t c : label) {
    bool blank = c == U'(' || is_space(c);
    if (!blank && !in_word) ini.push_back(c);
    in_word = !blank;
  }
  return ini.compare(0, w.size(), w) == 0 && ini.size() >= w.size();
}

}  // namespace

// Each typed word earns the points of the first rule it meets, and one word that meets none makes
// the result 0. "save im" on "Save image ..." gives 10 + 7, less 0.1 for the 10 folded characters:
// 16.9.
double score(const Text& label, const Text& words, const Query& q) {
  if (q.folded.empty()) return 1.0;
  Text l = fold(label);
  double total = 0.0;
  bool single = q.words.size() == 1;
  for (size_t i = 0; i < q.words.size(); ++i) {
    const Text& w = q.words[i];
    if (l.compare(0, w.size(), w) == 0 && l.size() >= w.size()) {
      total += 10;
    } else if ((U" " + l).find(q.after_blank[i]) != Text::npos || contains(l, q.after_paren[i])) {
      total += 7;
    } else if (contains(l, w)) {
      total += 5;
    } else if (contains(words, w)) {
      // A lone word found only in the path is no match, or typing a menu's name would list its
      // whole content. Among several words it helps to narrow the choice.
      if (single) return 0.0;
      total += 2.5;
    } else if (initials_start_with(l, w)) {
      total += 6;
    } else {
      // Last resort: the letters in order, each at its first place after the one before. "sv" in
      // "save" skips one letter and earns 2.85; from 17 skipped letters on it stays at 0.5.
      size_t pos = 0, prev = 0;
      long long gaps = 0;
      for (size_t k = 0; k < w.size(); ++k) {
        size_t at = l.find(w[k], pos);
        if (at == Text::npos) return 0.0;
        if (k > 0) gaps += static_cast<long long>(at - prev - 1);
        prev = at;
        pos = at + 1;
      }
      total += std::max(0.5, 3 - 0.15 * static_cast<double>(gaps));
    }
  }
  // Shorter labels win between equal matches. A weak match on a long label can fall to 0 or below,
  // and ranked() then drops it.
  return total - 0.01 * static_cast<double>(l.size());
}

double score(const Text& label, const Text& words, const Text& query) { return score(label, words, Query(query)); }

std::vector<std::pair<double, size_t>> ranked(const std::vector<Entry>& entries, const Text& query) {
  Text q = strip(query);
  Query fq(q);
  std::vector<std::pair<double, size_t>> out;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    // One typed character would bring up too many help topics, so they wait for the second.
    if (e.help && q.size() < 2) continue;
    double s = score(e.label, e.words, fq);
    if (!(s > 0)) continue;
    // Help ranks below a command that matches equally well: 9.9 becomes 7.42. The test above used
    // the unreduced value, so a help entry may stay with a negative one.
    out.emplace_back(e.help ? 0.8 * s - 0.5 : s, i);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  return out;
}

// ---- the result list --------------------------------------------------------------------

std::optional<long long> row_at(double y, long long top, long long count, long long rows, const ListSizes& s) {
  // floor, not a plain cast: at y = 5 with margin 6 a cast would round -1/40 to 0 and hit the
  // first row.
  long long k = top + static_cast<long long>(std::floor((y - static_cast<double>(s.margin)) / static_cast<double>(s.row_h)));
  if (top <= k && k < top + rows && k < count) return k;
  return std::nullopt;
}

Window place_list(long long rows, long long fx, long long fy, long long fw, long long fh, long long root_x,
                  long long sw, long long sh, const ListSizes& s) {
  Window win;
  win.w = std::max(fw, s.least_w);
  // An empty list still gets the height of one row.
  win.h = std::max(rows, 1LL) * s.row_h + s.pad + 2;  // the 2: a 1-pixel border
  win.x = std::max(fx + fw - win.w, root_x + s.left_inset);
  win.y = fy + fh + s.gap;
  // Inside the screen: shift left at the right edge, go above the field at the bottom.
  if (sw > 0 && win.x + win.w > sw) win.x = std::max(0LL, sw - win.w);
  if (sh > 0 && win.y + win.h > sh) win.y = std::max(0LL, fy - s.gap - win.h);
  return win;
}

Selection move(Selection s, long long d, long long count, long long rows) {
  // With no rows the clamp below would have its upper bound under its lower one, which is
  // undefined.
  if (count <= 0) return s;
  s.sel = std::clamp(s.sel + d, 0LL, count - 1);
  if (s.sel < s.top) {
    s.top = s.sel;
  } else if (s.sel >= s.top + rows) {
    // With 9 rows and top 0, selecting row 9 makes top 1.
    s.top = s.sel - rows + 1;
  }
  return s;
}

Selection wheel(Selection s, bool up, long long count, long long rows) {
  // The upper bound keeps the last page full, and is 0 when all rows fit.
  s.top = std::clamp(s.top + (up ? -1 : 1), 0LL, std::max(0LL, count - rows));
  s.sel = std::clamp(s.sel, s.top, s.top + rows - 1);
  return s;
}

long long field_width(long long need, long long glass, long long margin, long long least, long long most) {
  // If the bounds cross, most wins.
  return std::min(std::max(need + glass + margin, least), most);
}

}  // namespace kx::palette
