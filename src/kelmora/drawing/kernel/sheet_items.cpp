// Lettering widths, arrowheads, dimensions, leader notes, tables, the title block, cutting
// lines and the extents of placed texts: numbers in, points out, nothing kept.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "kx_parity.hpp"
#include "sheet_kernel.hpp"

namespace kx::drawing::sheet {

double norm(P2 a) { return std::hypot(a.x, a.y); }

const char* align_name(Align a) {
  switch (a) {
    case Align::Left: return "left";
    case Align::Right: return "right";
    default: return "center";
  }
}

namespace {
// cos and sin of an angle in degrees, exact at whole quarter turns.
P2 direction(double deg) {
  // Whole quarters come from a table because cosine in radians gives a tiny remainder at 90
  // degrees. 450 gives q = 5 and entry 1; -90 gives q = -1, which the floored modulo turns into
  // entry 3. text_box relies on the exact 1 for unturned text.
  const double q = deg / 90.0;
  if (std::isfinite(q) && q == std::floor(q)) {
    static const P2 quarter[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    return quarter[static_cast<int>(parity::floor_mod(q, 4.0))];
  }
  const double r = deg * std::numbers::pi / 180.0;
  return {std::cos(r), std::sin(r)};
}
}  // namespace

// ---- lettering ---------------------------------------------------------------------------

double advance_em(char32_t c, const CharInfo& info) {
  static const std::u32string wide = U"#%&@MW\u00D8\u2300";
  static const std::u32string narrow = U" !',.:;il|";
  const CharProps p = info(c);
  // The classes are tried from the widest down, so a character that belongs to more than one takes
  // the larger advance.
  if (p.upper || wide.find(c) != std::u32string::npos) return 0.70;
  if (p.digit) return 0.64;
  if (narrow.find(c) != std::u32string::npos) return 0.32;
  return 0.57;
}

double text_width(const std::u32string& s, double h, const CharInfo& info) {
  double sum = 0.0;
  for (char32_t c : s) sum += advance_em(c, info);
  return sum * h / 0.72;
}

std::string fmt_mm(double v) { return trim_decimals(parity::format_float(v, ".2f")); }

std::string trim_decimals(std::string s) {
  // Without a decimal point the zeros are significant, so "100" stays as it is, while "12.50"
  // becomes "12.5" and "3.00" becomes "3".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    while (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s == "-0" ? "0" : s;
}

// ---- arrowheads and dimensions -------------------------------------------------------------

std::optional<Tri> arrow(P2 tip, P2 dir, double size) {
  const double len = norm(dir);
  // Written as a negated comparison so that a NaN length is turned away together with zero.
  if (!(len > 0) || !std::isfinite(len)) return std::nullopt;
  const P2 d = {dir.x / len, dir.y / len};
  const P2 n = {-d.y, d.x};
  // The base lies size behind the tip and reaches 0.18 size to either side: a 3 mm arrowhead is
  // 1.08 mm wide.
  const P2 base = tip - d * size;
  return Tri{tip, base + n * (size * 0.18), base - n * (size * 0.18)};
}

// d is the measured direction and n the one the offset counts along. For H and V n is +y and +x,
// whatever the order of the points; for an aligned dimension it is d turned a quarter to the left,
// so swapping p1 and p2 changes the side.
Linear linear_dimension(P2 p1, P2 p2, Dir dir, double offset, double text_h) {
  P2 d, n;
  if (dir == Dir::H) {
    d = {1, 0}, n = {0, 1};
  } else if (dir == Dir::V) {
    d = {0, 1}, n = {1, 0};
  } else {
    const P2 v = p2 - p1;
    const double len = std::max(norm(v), 1e-12);
    d = {v.x / len, v.y / len};
    n = {-d.y, d.x};
  }
  const double s1 = p1.x * n.x + p1.y * n.y, s2 = p2.x * n.x + p2.y * n.y;
  // The offset counts from the outer of the two points on its own side, so the dimension line
  // clears both. For a horizontal dimension with points at y = 10 and 4, an offset of 8 puts it at
  // 18 and one of -8 at -4.
  const double base = offset >= 0 ? std::max(s1, s2) + offset : std::min(s1, s2) + offset;
  const P2 a = p1 + n * (base - s1), b = p2 + n * (base - s2);
  const double gap = 1.0, over = 2.0, sgn = offset >= 0 ? 1.0 : -1.0;
  Linear out;
  // Each extension line starts 1 mm off its point and runs 2 mm past the dimension line. It is
  // left out when the dimension line is no more than 1 mm from the point.
  for (const auto& [p, q] : {std::pair{p1, a}, std::pair{p2, b}})
    if (norm(q - p) > gap) out.items.lines.push_back({{p + n * (sgn * gap), q + n * (sgn * over)}, "thin"});
  out.items.lines.push_back({{a, b}, "thin"});
  const double ab = norm(b - a);
  // Points that coincide along d give no direction for arrowheads, so only the lines remain.
  if (ab > 1e-9) {
    const P2 u = {(b.x - a.x) / ab, (b.y - a.y) / ab};
    if (auto t = arrow(a, u * -1.0)) out.items.solids.push_back(*t);
    if (auto t = arrow(b, u)) out.items.solids.push_back(*t);
  }
  P2 up = {-d.y, d.x};
  // Puts the value above the dimension line, or to the left of a vertical one, whichever way d
  // runs.
  if (up.y < 0 || (up.y == 0 && up.x > 0)) up = up * -1.0;
  out.mid = (a + b) * 0.5 + up * (0.8 + text_h / 2);
  double ang = std::atan2(d.y, d.x) * 180.0 / std::numbers::pi;
  // Brings the angle into the half turn in which lettering is not upside down: 180 becomes 0, 135
  // becomes -45 and -90 becomes 90. The small margin above 90 keeps a vertical line from flipping
  // through rounding.
  if (ang > 90.0001 || ang <= -90) ang -= 180.0 * (ang > 0 ? 1.0 : -1.0);
  out.angle = ang;
  return out;
}

Items value_text(P2 mid, double angle, double w, double wt, size_t n, double text_h) {
  Items out;
  if (n == 0) {
    out.texts.push_back({0, mid, text_h, angle, Align::Center});
    return out;
  }
  const P2 along = direction(angle);
  const P2 up = {-along.y, along.x};
  const double th = text_h * 0.7;
  // Value, 1 mm gap and deviations are centred on mid as one group. With w = 10 and wt = 4 the
  // group is 15 long: the value's centre lies 2.5 before mid, and the deviations run from 3.5 to
  // 7.5 after it.
  const P2 c = mid - along * ((wt + 1) / 2);
  out.texts.push_back({0, c, text_h, angle, Align::Center});
  for (size_t k = 0; k < n; ++k) {
    // There are two heights, the first deviation above the value's axis and any other below it, so
    // n is meant to be 2 at most.
    const P2 q = c + along * (w / 2 + 1) + up * (k == 0 ? 0.45 * text_h : -0.45 * text_h);
    out.texts.push_back({static_cast<int>(k + 1), q, th, angle, Align::Left});
  }
  return out;
}

// The comparisons are strict, so boxes that only touch count as overlapping.
bool boxes_overlap(const Box& a, const Box& b) {
  return !(a.x1 < b.x0 || b.x1 < a.x0 || a.y1 < b.y0 || b.y1 < a.y0);
}

namespace {
// The half millimetre on each side gives a level or upright segment an area to meet. For a slanted
// one the box covers the whole rectangle around it.
Box segment_box(P2 a, P2 b) {
  return {std::min(a.x, b.x) - 0.5, std::min(a.y, b.y) - 0.5, std::max(a.x, b.x) + 0.5, std::max(a.y, b.y) + 0.5};
}
}  // namespace

LeaderPlace leader_place(P2 c, double r, double label_w, double angle_deg, double knee_len, double text_h) {
  LeaderPlace k;
  const double a = angle_deg * std::numbers::pi / 180.0;
  k.u = {std::cos(a), std::sin(a)};
  k.tip = c + k.u * r;
  k.knee = k.tip + k.u * knee_len;
  k.right = k.u.x >= 0;
  k.shoulder = k.knee + P2{k.right ? 6.0 : -6.0, 0.0};
  // The label lies beyond the shoulder's end, so on the left its box is measured back by the
  // label's width.
  const double x0 = k.right ? k.shoulder.x + 1 : k.shoulder.x - 1 - label_w;
  // The height leaves 0.8 above and below the lettering, which matches the anchor leader_items
  // sets at 0.8 + text_h / 2; change both together.
  k.box = {x0, k.shoulder.y, x0 + label_w, k.shoulder.y + 1.6 + text_h};
  return k;
}

Items leader_items(const LeaderPlace& k, double text_h) {
  Items out;
  out.lines.push_back({{k.tip, k.knee, k.shoulder}, "thin"});
  // The leader runs outwards along u, so the arrowhead is turned back to point at the circle.
  if (auto t = arrow(k.tip, k.u * -1.0)) out.solids.push_back(*t);
  out.texts.push_back({0, {k.right ? k.shoulder.x + 1 : k.shoulder.x - 1, k.shoulder.y + 0.8 + text_h / 2}, text_h,
                       0.0, k.right ? Align::Left : Align::Right});
  return out;
}

// Tries the wanted angle first, then turns ever farther from it to alternate sides, and lengthens
// the knee only when all twelve turns are blocked. Only the label's box is put to blocked.
Diameter diameter_dimension(P2 c, double r, double label_w, double angle_deg, double text_h,
                            const std::function<bool(const Box&)>& blocked) {
  auto make = [&](double turn, double knee_len) { return leader_place(c, r, label_w, angle_deg + turn, knee_len, text_h); };
  static const double knees[] = {8, 16, 26};
  static const double turns[] = {0, 20, -20, 40, -40, 60, -60, 90, -90, 135, -135, 180};
  std::optional<LeaderPlace> taken;
  for (double knee_len : knees) {
    for (double turn : turns) {
      LeaderPlace k = make(turn, knee_len);
      // Without a blocked function the first candidate, the wanted angle with the shortest knee,
      // is taken.
      if (!blocked || !blocked(k.box)) {
        taken = k;
        break;
      }
    }
    if (taken) break;
  }
  Diameter out;
  // With every place blocked the dimension is still drawn at the wanted angle, but record stays
  // empty, as it does when nothing is avoided. Otherwise the label and both leader segments go
  // into it, for the caller to keep later items off them.
  const LeaderPlace k = taken ? *taken : make(0, 8);
  if (taken && blocked) out.record = {k.box, segment_box(k.tip, k.knee), segment_box(k.knee, k.shoulder)};
  out.items = leader_items(k, text_h);
  return out;
}

Items leader_note(P2 tip, double dx, double dy, const std::vector<double>& widths, double text_h) {
  Items out;
  const P2 knee = tip + P2{dx, dy};
  const bool right = dx >= 0;
  double width = 0;
  for (size_t i = 0; i < widths.size(); ++i) width = i == 0 ? widths[i] : std::max(width, widths[i]);
  // The shoulder underlines the widest line with 1 mm to spare at both ends, as the texts start 1
  // mm from the knee.
  const P2 shoulder = knee + P2{right ? width + 2 : -(width + 2), 0.0};
  out.lines.push_back({{tip, knee, shoulder}, "thin"});
  const P2 v = tip - knee;
  // The floor avoids dividing by zero when dx and dy are both 0; arrow then gets a zero direction
  // and gives no arrowhead.
  const double len = std::max(norm(v), 1e-9);
  if (auto t = arrow(tip, {v.x / len, v.y / len})) out.solids.push_back(*t);
  const double x = right ? knee.x + 1 : knee.x - 1;
  const size_t n = widths.size();
  for (size_t k = 0; k < n; ++k)
    out.texts.push_back({static_cast<int>(k),
                         {x, knee.y + 0.8 + text_h / 2 + static_cast<double>(n - 1 - k) * text_h * 1.5},
                         text_h, 0.0, right ? Align::Left : Align::Right});
  return out;
}

// ---- tables, title block, projection symbol ------------------------------------------------

double table_height(bool title, size_t columns, size_t data_rows) {
  // A title over no columns is the title row alone.
  if (title && columns == 0) return 6.0;
  // Counts the heading row and the title row besides the data: four data rows under a title give
  // 36. It has to agree with nrow * h in table, or room set aside by this height would not match
  // the table drawn.
  return 6.0 * static_cast<double>(data_rows + 1 + (title ? 1 : 0));
}

Table table(double x, double y_top, std::optional<double> title_w, const std::vector<double>& col_text,
            size_t data_rows, bool align_right) {
  const double h = 6.0, th = 2.5;
  const size_t nc = col_text.size();
  std::vector<double> widths;
  // 1.5 mm of margin on each side of the widest text.
  for (double t : col_text) widths.push_back(t + 3.0);
  double W = 0;
  for (double w : widths) W += w;
  const bool title_only = title_w && nc == 0;
  if (title_w) {
    const double need = *title_w + 4.0;
    if (need > W) {
      // A title wider than the columns widens the last one alone. Columns of 20 and 20 under a
      // title 50 wide need 54, so the last becomes 34.
      if (nc) widths.back() += need - W;
      W = need;
    }
  }
  // x is the table's right edge when align_right is set, so W must be final by here.
  const double x0 = align_right ? x - W : x;
  const size_t nrow = title_only ? 1 : data_rows + 1 + (title_w ? 1 : 0);
  Table out;
  out.W = W;
  out.H = static_cast<double>(nrow) * h;
  const double y0 = y_top - out.H;
  out.items.lines.push_back({{{x0, y0}, {x0 + W, y0}, {x0 + W, y_top}, {x0, y_top}, {x0, y0}}, "thin"});
  for (size_t i = 1; i < nrow; ++i)
    out.items.lines.push_back({{{x0, y_top - h * i}, {x0 + W, y_top - h * i}}, "thin"});
  double yy = y_top;
  if (title_w) {
    out.items.texts.push_back({-1, {x0 + W / 2, y_top - 3.0}, th, 0.0, Align::Center});
    // The column rules and cells start below the title row, which stays undivided.
    yy = y_top - h;
  }
  if (title_only) return out;
  std::vector<double> xs = {x0};
  for (size_t k = 0; k < nc; ++k) xs.push_back(xs.back() + widths[k]);
  for (size_t k = 1; k < nc; ++k) out.items.lines.push_back({{{xs[k], y0}, {xs[k], yy}}, "thin"});
  // Row 0 holds the headings, hence one pass more than data_rows. In three columns, row 2 and
  // column 1 give text 7.
  for (size_t i = 0; i <= data_rows; ++i)
    for (size_t k = 0; k < nc; ++k)
      out.items.texts.push_back({static_cast<int>(i * nc + k), {(xs[k] + xs[k + 1]) / 2, yy - h * (i + 0.5)}, th,
                                 0.0, Align::Center});
  return out;
}

double line_box(double h) { return kLineBoxEm * h / 0.72; }

Items title_block_rules(double sheet_w, const double border[4]) {
  // border[1] is the margin on the right and border[3] the one at the bottom; the block is 180 by
  // 32 and sits in that corner.
  const double x1 = sheet_w - border[1], y0 = border[3], x0 = x1 - 180.0, y1 = y0 + 32.0;
  Items out;
  // Only the left and top edges are drawn here; the other two lie on the border's own lines.
  out.lines.push_back({{{x0, y0}, {x0, y1}, {x1, y1}}, "border"});
  for (double y : {y0 + 8, y0 + 16, y0 + 24}) out.lines.push_back({{{x0, y}, {x1, y}}, "thin"});
  // These rules stop at 24 because the top row has its own division at 140.
  for (double x : {x0 + 60, x0 + 110, x0 + 145}) out.lines.push_back({{{x, y0}, {x, y0 + 24}}, "thin"});
  out.lines.push_back({{{x0 + 140, y0 + 24}, {x0 + 140, y1}}, "thin"});
  // Texts in the block's order: title cell, scale value, "Scale", then the cells of the
  // lower rows (label, value each). which: the cell's number, label 2i, value 2i + 1. The
  // label hangs under the cell's upper rule and the value stands on its lower one, each with
  // its whole line (descenders too) kept title_clearance clear of the rule.
  const double label_y = 8.0 - kTitleClearance - line_box(1.8) / 2, value_y = kTitleClearance + line_box(2.5) / 2;
  // In a row 8 high the label's line box ends about 4.58 above the lower rule and the value's
  // reaches about 4.37, so only some 0.2 mm parts them. Larger lettering or clearance would make
  // them meet.
  auto cell = [&](int i, double x, double y) {
    out.texts.push_back({2 * i, {x + 1.5, y + label_y}, 1.8, 0.0, Align::Left});
    out.texts.push_back({2 * i + 1, {x + 1.5, y + value_y}, 2.5, 0.0, Align::Left});
  };
  cell(0, x0, y0 + 24);
  // 100 and 101 lie outside the numbers 0 to 19 of the ten cells, so the scale cannot be mistaken
  // for one.
  out.texts.push_back({100, {x0 + 160, y0 + 26}, 3.5, 0.0, Align::Center});
  out.texts.push_back({101, {x0 + 141.5, y0 + 24 + label_y}, 1.8, 0.0, Align::Left});
  const double cells[][2] = {{0, 16}, {60, 16}, {110, 16}, {145, 16}, {0, 8}, {60, 8}, {110, 8}, {0, 0}, {110, 0}};
  // Cell 0 is the title, so these are 1 to 9. Their order must match the table in
  // title_block_room, which finds a cell by the same number.
  for (int i = 0; i < 9; ++i) cell(i + 1, x0 + cells[i][0], y0 + cells[i][1]);
  return out;
}

double title_block_room(int which) {
  // The cells' left edges from the block's left, and the lines that end them: the top row
  // (title, scale) is split at 140, the lower rows at 60, 110 and 145.
  static const double lower[] = {0, 60, 110, 145, 180}, top[] = {0, 140, 180};
  static const double cells[][2] = {{0, 24}, {0, 16}, {60, 16}, {110, 16}, {145, 16},
                                    {0, 8},  {60, 8}, {110, 8}, {0, 0},    {110, 0}};
  if (which == 100 || which == 101) return 40.0 - 3.0;  // the scale and its label
  const int i = which / 2;
  // A number that belongs to no cell gets no room.
  if (which < 0 || i >= 10) return 0.0;
  const double x = cells[i][0];
  const double* edges = cells[i][1] == 24 ? top : lower;
  const int n = cells[i][1] == 24 ? 3 : 5;
  // The first edge to the right of the cell's left side ends it. Text 7 is the value of cell 3 at
  // 110, which ends at 145 and leaves 35 - 3 = 32.
  for (int j = 0; j < n; ++j)
    if (edges[j] > x) return edges[j] - x - 3.0;
  return 0.0;
}

TextFit fit_text(const std::u32string& s, double h, double min_h, double room, const CharInfo& info) {
  const double w = text_width(s, h, info);
  if (w <= room) return {h, s.size(), false};
  // Width is proportional to height, so one division gives the height that just fits: 70 wide at
  // 3.5 in a room of 50 becomes 2.5.
  const double smaller = h * room / w;
  if (smaller >= min_h) return {smaller, s.size(), false};
  // At the smallest size the ellipsis and as many leading characters as fit.
  const double dots = text_width(U"\u2026", min_h, info);
  size_t keep = 0;
  // The ellipsis is counted before any character. In a room too narrow even for that, keep stays 0
  // and the ellipsis stands alone.
  double used = dots;
  while (keep < s.size()) {
    const double next = text_width(s.substr(keep, 1), min_h, info);
    if (used + next > room) break;
    used += next;
    ++keep;
  }
  while (keep > 0 && s[keep - 1] == U' ') --keep;  // no space before the ellipsis
  return {min_h, keep, true};
}

std::vector<std::pair<size_t, size_t>> wrap_text(const std::u32string& s, double h, double room,
                                                 const CharInfo& info) {
  std::vector<std::pair<size_t, size_t>> lines;
  size_t at = 0;
  while (true) {
    while (at < s.size() && s[at] == U' ' && !lines.empty()) ++at;  // a break's spaces go
    if (at >= s.size()) break;
    // The longest run from `at` that fits, one character at the least.
    size_t end = at;
    double used = 0;
    while (end < s.size()) {
      const double next = text_width(s.substr(end, 1), h, info);
      // The end > at test lets the first character through however wide it is, so each pass moves
      // on and the loop ends.
      if (end > at && used + next > room) break;
      used += next;
      ++end;
    }
    if (end < s.size()) {
      // Back to the last space in it, when there is one after its first character.
      size_t space = end;
      while (space > at + 1 && s[space] != U' ') --space;
      // The break falls on the space itself, which may be the one just past the run. With room for
      // four characters "AB CDEF" runs to "AB C", steps back to index 2 and gives (0, 2), then (3,
      // 4). A run without such a space is cut where it stopped fitting.
      if (s[space] == U' ' && space > at) end = space;
    }
    // Spaces are trimmed only where more text follows; the end of the text keeps its own, as its
    // beginning does.
    size_t len = end - at;
    while (len > 0 && s[at + len - 1] == U' ' && end < s.size()) --len;
    lines.push_back({at, len});
    at = end;
  }
  // An empty string still takes one line, of length 0.
  if (lines.empty()) lines.push_back({0, s.size()});
  return lines;
}

Items projection_symbol(double cx, double cy, bool first, double h) {
  const double d1 = h / 2, d2 = h, L = 0.9 * h, s = first ? 1.0 : -1.0;
  // s mirrors the places of the cone K and the circles C about cx: the circles are on the right
  // when first is set and on the left otherwise. The cone's narrow end faces left either way.
  const P2 C = {cx + s * (L / 2 + d2 / 2 + 2.5), cy}, K = {cx - s * (d2 / 2 + 1.5), cy};
  Items out;
  out.lines.push_back({{K + P2{-L / 2, -d1 / 2}, K + P2{L / 2, -d2 / 2}, K + P2{L / 2, d2 / 2}, K + P2{-L / 2, d1 / 2},
                        K + P2{-L / 2, -d1 / 2}},
                       "thin"});
  const double step = 2 * std::numbers::pi / 48;
  for (double r : {d2 / 2, d1 / 2}) {
    Line circle{{}, "thin"};
    for (int i = 0; i < 49; ++i) {
      // The 49th point uses the full turn itself instead of 48 rounded steps, so the circle closes
      // on its start as nearly as the sine allows.
      const double t = i == 48 ? 2 * std::numbers::pi : i * step;
      circle.pts.push_back(C + P2{r * std::cos(t), r * std::sin(t)});
    }
    out.lines.push_back(std::move(circle));
  }
  out.lines.push_back({{{K.x - s * (L / 2 + 1.5), cy}, {C.x + s * (d2 / 2 + 1.5), cy}}, "centre"});
  return out;
}

// lo, hi and at are in the view's own units and are scaled before origin is added. u is the way
// the arrows point, which flip reverses.
Items cutting_line(P2 lo, P2 hi, P2 origin, double scale, bool horizontal, double at, bool flip, double text_h) {
  P2 a, b, u;
  if (horizontal) {
    // The 6 mm overhang is added after scaling, so it is the same on paper at any scale. With
    // origin 20, hi.x = 100 and scale 0.5 the far end is at 76.
    a = origin + P2{lo.x, at} * scale - P2{6, 0};
    b = origin + P2{hi.x, at} * scale + P2{6, 0};
    u = flip ? P2{0, 1} : P2{0, -1};
  } else {
    a = origin + P2{at, lo.y} * scale - P2{0, 6};
    b = origin + P2{at, hi.y} * scale + P2{0, 6};
    u = flip ? P2{-1, 0} : P2{1, 0};
  }
  Items out;
  out.lines.push_back({{a, b}, "centre"});
  for (P2 q : {a, b}) {
    out.lines.push_back({{q, q + u * 0.001}, "section"});
    out.lines.push_back({{q, q + u * 7.0}, "thin"});
    if (auto t = arrow(q + u * 7.0, u, 3.5)) out.solids.push_back(*t);
    // Both ends carry text 0, the same letter, centred 3 mm beyond the arrow's tip.
    out.texts.push_back({0, q + u * 10.0, text_h, 0.0, Align::Center});
  }
  return out;
}

// The first point is not repeated at the end, unlike in projection_symbol, so whoever draws the
// outline has to close it.
std::vector<P2> detail_circle(P2 c, double r) {
  std::vector<P2> out;
  const double step = 2 * std::numbers::pi / 72;
  for (int i = 0; i < 72; ++i) out.push_back({c.x + r * std::cos(i * step), c.y + r * std::sin(i * step)});
  return out;
}

// ---- extents of placed texts ---------------------------------------------------------------

namespace {
// The stretch the text covers along its lettering, measured from the anchor: right aligned and 10
// wide gives -10 to 0.
std::pair<double, double> along_range(double w, Align align) {
  if (align == Align::Left) return {0.0, w};
  if (align == Align::Right) return {-w, 0.0};
  return {-w / 2, w / 2};
}
}  // namespace

std::array<P2, 4> text_box(P2 at, double w, double h, double angle, Align align) {
  const auto [u0, u1] = along_range(w, align);
  const P2 d = direction(angle), n = {-d.y, d.x};
  // Unturned text skips the products with d and n. Both branches give the corners in the same
  // order: start and end of the lower edge, then end and start of the upper.
  if (d.x == 1.0) return {P2{at.x + u0, at.y - h / 2}, {at.x + u1, at.y - h / 2}, {at.x + u1, at.y + h / 2}, {at.x + u0, at.y + h / 2}};
  return {at + d * u0 - n * (h / 2), at + d * u1 - n * (h / 2), at + d * u1 + n * (h / 2), at + d * u0 + n * (h / 2)};
}

double text_distance(P2 q, P2 at, double w, double h, double angle, Align align) {
  const auto [u0, u1] = along_range(w, align);
  const P2 d = direction(angle), n = {-d.y, d.x};
  const P2 r = q - at;
  // u and v are the point's place along and across the lettering, which turns the box into an
  // upright one. Points inside it are at distance 0; one 3 past the end and 4 above the top is at
  // 5.
  const double u = r.x * d.x + r.y * d.y, v = r.x * n.x + r.y * n.y;
  const double dx = std::max({0.0, u0 - u, u - u1});
  const double dy = std::max(0.0, std::fabs(v) - h / 2);
  return std::hypot(dx, dy);
}

double segment_distance(P2 q, P2 a, P2 b) {
  const P2 ab = b - a, aq = q - a;
  // t is the foot of the perpendicular as a fraction of the segment, and clamping makes the nearer
  // end count beyond it. The floor on the divisor gives t = 0 when a and b coincide, so the
  // distance is the one to a.
  double t = (aq.x * ab.x + aq.y * ab.y) / std::max(ab.x * ab.x + ab.y * ab.y, 1e-12);
  t = std::clamp(t, 0.0, 1.0);
  return norm(a + ab * t - q);
}

size_t choose_scale(const std::vector<std::array<double, 2>>& scales, double ex, double ey, double rx, double ry) {
  for (size_t i = 0; i < scales.size(); ++i) {
    // A pair is paper to part, so 1 and 2 give 0.5, and an extent of 300 needs 150 of room. Both
    // directions must fit, and an exact fit counts.
    const double f = scales[i][0] / scales[i][1];
    if (ex * f <= rx && ey * f <= ry) return i;
  }
  // The last scale is returned even though the part does not fit at it, so the caller cannot tell
  // that case from the index. For an empty list the 0 is no valid index.
  return scales.empty() ? 0 : scales.size() - 1;
}

}  // namespace kx::drawing::sheet
