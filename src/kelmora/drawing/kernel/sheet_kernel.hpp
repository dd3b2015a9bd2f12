// The geometry of the items on a drawing sheet, in paper millimetres: lettering widths,
// arrowheads, linear, diameter and radius dimensions, leader notes, ruled tables, title block
// and projection symbol, cutting lines, section hatching, polygon area, containment and
// polyline clipping, detail outlines, and the extents and distances of placed texts.
// Texts never reach this side: callers hand in their widths and get back anchor points.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kx::drawing::sheet {

struct P2 {
  double x = 0, y = 0;
};
inline P2 operator+(P2 a, P2 b) { return {a.x + b.x, a.y + b.y}; }
inline P2 operator-(P2 a, P2 b) { return {a.x - b.x, a.y - b.y}; }
inline P2 operator*(P2 a, double s) { return {a.x * s, a.y * s}; }
double norm(P2 a);

using Tri = std::array<P2, 3>;
struct Line {
  std::vector<P2> pts;
  const char* style = "thin";
};
enum class Align { Center, Left, Right };
const char* align_name(Align a);
// A text to place: which of the caller's texts (its own numbering), anchor, height, angle.
struct Place {
  int which = 0;
  P2 at;
  double h = 0, angle = 0;
  Align align = Align::Center;
};
// What one annotation adds, each list in its order on the sheet.
struct Items {
  std::vector<Line> lines;
  std::vector<Tri> solids;
  std::vector<Place> texts;
};

// ---- lettering ---------------------------------------------------------------------------

// The Unicode properties the width model needs, asked of whoever knows them.
struct CharProps {
  bool upper = false;  // the Uppercase property
  bool digit = false;  // numeric type decimal or digit
};
using CharInfo = std::function<CharProps(char32_t)>;
// Advance of one character in em of the drawing's typeface model.
double advance_em(char32_t c, const CharInfo& info);
// Width in mm of code points lettered h high (capital height; em = h / 0.72).
double text_width(const std::u32string& s, double h, const CharInfo& info);
// A length as a drawing writes it: two decimals at most, no needless zeros, never "-0".
std::string fmt_mm(double v);
// A number written with two decimals, its needless zeros stripped ("-0" becomes "0").
std::string trim_decimals(std::string s);

// ---- arrowheads and dimensions -------------------------------------------------------------

// The slender filled arrowhead with its point at tip, pointing along dir; none for a zero
// (or not finite) direction.
std::optional<Tri> arrow(P2 tip, P2 dir, double size = 3.0);

enum class Dir { H, V, Aligned };
struct Linear {
  Items items;  // extension lines, dimension line, arrowheads (no texts)
  P2 mid;       // centre of the value group
  double angle = 0;
};
Linear linear_dimension(P2 p1, P2 p2, Dir dir, double offset, double text_h);

// The value centred at mid along angle, followed by n deviations (upper, then lower):
// texts 0 (value, text_h high, centred) and 1..n (left aligned, 0.7 text_h high).
// w: the value's width; wt: the widest deviation's width.
Items value_text(P2 mid, double angle, double w, double wt, size_t n, double text_h);

struct Box {
  double x0, y0, x1, y1;
};
bool boxes_overlap(const Box& a, const Box& b);
struct Diameter {
  Items items;              // leader, arrowhead, label (text 0)
  std::vector<Box> record;  // boxes to add to the caller's list (empty when none was clear)
};
// One place a circle's leader may take: from the circle (centre c, radius r) outwards at
// angle_deg for knee_len, a 6 mm shoulder towards the side it points to, and the label box
// (label_w wide) 1 mm beyond.
struct LeaderPlace {
  P2 u, tip, knee, shoulder;
  bool right = true;
  Box box{};
};
LeaderPlace leader_place(P2 c, double r, double label_w, double angle_deg, double knee_len, double text_h);
// The leader, arrowhead and label (text 0) of a leader place.
Items leader_items(const LeaderPlace& k, double text_h);

// blocked: whether a candidate label box meets an occupied one; null when nothing is avoided.
Diameter diameter_dimension(P2 c, double r, double label_w, double angle_deg, double text_h,
                            const std::function<bool(const Box&)>& blocked);

// Leader note with lines of the given widths (texts 0..n-1, first line highest).
Items leader_note(P2 tip, double dx, double dy, const std::vector<double>& widths, double text_h);

// ---- tables, title block, projection symbol ------------------------------------------------

// col_text: for each column the widest of its heading and cells (mm at 2.5 high); title_w the
// title's width, or nullopt without a title. Texts: the title is -1, cell (row i, column k)
// is i * columns + k, header row first.
struct Table {
  Items items;
  double W = 0, H = 0;
};
Table table(double x, double y_top, std::optional<double> title_w, const std::vector<double>& col_text,
            size_t data_rows, bool align_right);
double table_height(bool title, size_t columns, size_t data_rows);

// The height of a line of lettering h high as the picture writers centre it on its anchor:
// from the foot of a descender to the top of an ascender, about 0.97 em (em = h / 0.72).
inline constexpr double kLineBoxEm = 0.97;
double line_box(double h);
// What the title block's texts keep clear of its rules, lines and all, in mm: the bottom
// row's values stand above the sheet's thick frame line, not on it.
inline constexpr double kTitleClearance = 1.0;
// The title block's rules and the anchors of its texts (in the order the block adds them).
Items title_block_rules(double sheet_w, const double border[4]);
// The room in mm of a text of the title block (`which` as in title_block_rules' texts): its
// cell's width less the margins on both sides.
double title_block_room(int which);
// How a text fits a room: lettered h high, its first `keep` characters, and "…" after them
// when it was cut.
struct TextFit {
  double h = 0;
  size_t keep = 0;
  bool cut = false;
};
// Fits s (lettered h high) into room mm: as it is when it fits; else lettered smaller, down to
// min_h; else at min_h cut to the longest start that fits with an ellipsis after it.
TextFit fit_text(const std::u32string& s, double h, double min_h, double room, const CharInfo& info);
// The lines s (lettered h high) takes in a column room mm wide, as (start, length) spans of
// s: broken after the last space that fits, a word wider than the column where it must, the
// spaces at a break dropped. A text that fits is one line, whole.
std::vector<std::pair<size_t, size_t>> wrap_text(const std::u32string& s, double h, double room, const CharInfo& info);
Items projection_symbol(double cx, double cy, bool first, double h = 7.0);

// Cutting line of a section across the extent lo..hi of a view placed at origin, scale.
Items cutting_line(P2 lo, P2 hi, P2 origin, double scale, bool horizontal, double at, bool flip, double text_h);

// ---- hatching, polygons and clipping -------------------------------------------------------

// Hatch lines (two points each, in order) of k triangles (k x 3 x 2) at spacing and angle.
// Throws std::invalid_argument for a spacing that is not finite and above 0, or corners that
// are not finite.
std::vector<std::array<P2, 2>> hatch(const double* tris, size_t k, double spacing, double angle_deg);

double polygon_area(const double* P, size_t k);
// Even-odd rule on the outline closed from its last vertex to its first.
bool inside(const double* poly, size_t k, P2 q);
// The pieces of the polyline (n points) inside the closed outline (k vertices), in order.
std::vector<std::vector<P2>> clip_polyline(const double* P, size_t n, const double* poly, size_t k);

std::vector<P2> detail_circle(P2 c, double r);

// ---- extents of placed texts ---------------------------------------------------------------

// The four corners of a text's box: w along the lettering from its anchor as align says,
// h across it centred, turned by angle about the anchor.
std::array<P2, 4> text_box(P2 at, double w, double h, double angle, Align align);
double text_distance(P2 q, P2 at, double w, double h, double angle, Align align);
double segment_distance(P2 q, P2 a, P2 b);

// ---- scales --------------------------------------------------------------------------------

// Index into scales (pairs a, b, largest first) of the first that fits; the last when none.
size_t choose_scale(const std::vector<std::array<double, 2>>& scales, double ex, double ey, double rx, double ry);

}  // namespace kx::drawing::sheet
