// The arithmetic of laying out a drawing, in plain C++: the arrangement of the views at a
// scale (the block of front, top and right views, the shelf under it and the columns beside
// it), the choice of the main scale and of the detail scales, the centres of the views, the
// hatch spacing, the planes and boxes of section and half-section views with the trimming
// of a half section's hidden lines, and the grouping of circles for the automatic diameter
// callouts. Nothing here knows a sheet or a Python object: callers hand in numbers.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "drawing_kernel.hpp"
#include "sheet_kernel.hpp"

namespace kx::drawing::layout {

using sheet::P2;

// Width and height of a view (model mm times its own factor: paper mm at 1:1).
struct Ext {
  double w = 0, h = 0;
  bool present() const { return w != 0 || h != 0; }
};

// What the arrangement reads: the block's three views, every other view in placing order,
// the gap between views and the height limit of a column.
struct ArrangeInput {
  Ext fr, tp, rt;
  std::vector<Ext> extra;
  double gap = 25.0;
  double col_limit = 0;
};

// One centre given to extra[index], relative to the arrangement's top-left corner, y down.
// Centres are listed in the order they are given, so a view listed twice ends with the one
// given last.
struct Placed {
  size_t index;
  P2 at;
};
struct Arrangement {
  std::vector<Placed> out;
  double width = 0, height = 0;
};
// The arrangement at f paper mm per model mm.
Arrangement arrange(const ArrangeInput& in, double f);

using Scale = std::array<long long, 2>;
// The first scale (largest first) at which the arrangement fits w <= room_w and
// h <= room_h - 30; the last scale when none does.
size_t auto_scale(const ArrangeInput& in, const std::vector<Scale>& scales, double room_w, double room_h);
// The scale nearest to the ratio by log distance, the earlier (larger) one on a tie. Throws
// std::domain_error("math domain error") for a ratio that is not above zero.
size_t nearest_scale(const std::vector<Scale>& scales, double ratio);

// The paper-to-model ratio of a detail view asked for at `ratio` (the sheet's times the
// enlargement): as asked when it is a plain scale p:q (whole terms up to kPlainTerms, as
// scale_text writes them: 5:2, 4:1, 1:400), so that the view is drawn at the enlargement
// chosen; else the nearest scale of `scales` (nearest_scale).
constexpr double kPlainTerms = 1000;
double detail_ratio(const std::vector<Scale>& scales, double ratio);

// The views of extra placed one by one wherever they first fit in the room (room_w wide,
// room_h - 30 high, y down) beside the block of front, top and right views (first- or
// third-angle), keeping `gap` from every view placed: the highest place first, then the
// leftmost. What the arrangement falls back on when its shelf and columns run out of room
// while the sheet has room elsewhere. nullopt when a view finds no place.
std::optional<Arrangement> pack(const ArrangeInput& in, double f, bool first, double room_w, double room_h);
// The scale of `scales` (largest first) that the views fit at, by the arrangement or else by
// packing; packed: whether packing was needed. The last scale (unpacked) when none fits.
struct ScaleChoice {
  size_t index = 0;
  bool packed = false;
};
ScaleChoice choose_arrangement(const ArrangeInput& in, const std::vector<Scale>& scales, bool first, double room_w,
                               double room_h);
// Whether an arrangement fits the room (its height within room_h - 30).
bool fits(const Arrangement& a, double room_w, double room_h);

// Where the arrangement's top-left corner lies on the paper, and the centres of the block.
struct Room {
  double sheet_h = 0;
  double border[4] = {20, 10, 10, 10};  // left, right, top, bottom
  double top_reserve = 0, left_reserve = 0;
  double room_w = 0, room_h = 0;
  double gap = 25.0;
};
struct BlockCentres {
  double left = 0, top = 0;
  P2 front;
  std::optional<P2> top_view, right_view;
};
// tot: the arrangement's size at fm; first: first-angle projection.
BlockCentres block_centres(const ArrangeInput& in, const Room& room, double fm, bool first, P2 tot);

// One centre line of a view on the paper: horizontal at y = at (or upright at x = at), from
// `from` to `to` along it.
struct CentreLine {
  bool horizontal = true;
  double at = 0, from = 0, to = 0;
};
// The centre lines with those on one line (within 1e-6 mm) that overlap or touch joined into
// one, horizontal ones first, each direction in the order of the lines they lie on.
std::vector<CentreLine> joined_centre_lines(std::vector<CentreLine> lines);
// The spans of the chain line c left where no centre line of `lines` runs on it (on its line
// within tol): a cutting line drawn over a centre line would fill the gaps of its dashes.
std::vector<CentreLine> uncovered(const CentreLine& c, const std::vector<CentreLine>& lines, double tol);

// Distance between hatch lines: 3 % of the front view's larger paper side, held to 2..5 mm.
double hatch_spacing(double fw, double fh);

// ---- section and half-section views ------------------------------------------------------

struct SectionPlane {
  double point[3];   // on the cutting plane
  double normal[3];  // the removed side; the section is seen from there
  double up[3];      // the section's up vector on the sheet
};
// The plane of a section cut along a horizontal (or vertical) line at `at` across a parent
// view with the frame given.
SectionPlane section_plane(const Frame& parent, bool horizontal, bool flip, double at);

// The box taken out of the part for a half section of a view along model axes: the quarter
// nearest the viewer (p . towards >= depth) above the axis line at height `at` (vertical: right
// of the axis line at x = at). Throws std::invalid_argument when the view's direction or up
// vector does not lie along a model axis. The box reaches 10,000 elements of `size` from the
// origin, and twice `reach` (how far the part's farthest point lies from the origin) at least.
BoxCorners half_section_box(const Frame& view, double size, double at, bool vertical = false, double depth = 0.0,
                            double reach = 0.0);
// The axis a half section of a view splits on: the common axis of the part's coaxial round
// edges (circles), an axis along the view's up direction (vertical) or its right direction,
// inside the part's box lo..hi, the largest of its circles at least half as wide as the part
// across the view; at: where the axis line lies across the view, depth: where the axis lies
// along the view direction. nullopt when the part has no such axis. `vertical` given: an axis
// of that direction only.
struct HalfAxis {
  bool vertical = false;
  double at = 0, depth = 0;
};
std::optional<HalfAxis> half_axis(const Frame& view, const std::vector<SpaceCircle>& circles, const double lo[3],
                                  const double hi[3], std::optional<bool> vertical = std::nullopt);
// Whether a view's polylines (each n x 2 view coordinates) are their own mirror image about
// the line x = at (vertical) or y = at, within tol: every point of them, and the middle of
// every piece, lies within tol of a piece of them mirrored. False for no lines.
bool mirror_symmetric(const std::vector<std::vector<double>>& lines, bool vertical, double at, double tol);
// Whether every component's size equals its nearest whole number as NumPy's allclose sees it.
bool along_axes(const double v[3]);

// The runs of consecutive points of a polyline (n points, 2 numbers each) whose height (coord
// 1; coord 0: x) is at most `limit`, each as [first, end) point indices; runs of one point
// are left out.
std::vector<std::pair<size_t, size_t>> low_runs(const double* P, size_t n, double limit, int coord = 1);

// ---- automatic diameter callouts ---------------------------------------------------------

struct CircleIn {
  P2 centre;
  double r = 0;
  bool visible = true;
};
struct Callout {
  P2 centre;       // the circle that carries the callout
  double r = 0;    // the group's radius (its first circle's)
  size_t count = 1;  // distinct centres of the size
  double angle = 0;  // leader direction in degrees
};
// One callout per size of visible circle (radii within 0.2 %), largest first, at most eight,
// on the circle nearest the middle of the view's box.
std::vector<Callout> diameter_callouts(const std::vector<CircleIn>& circles, P2 mid);
// Which of several circles of one size carries their callout: the one nearest the middle of
// the view, the smaller x + y on a tie (a bias of 0.001).
size_t representative(const std::vector<P2>& centres, P2 mid);
// The leader's direction (degrees) for a circle at c: away from the middle of the view, or,
// for a circle at the middle, 45 + 20 degrees times its rank among the callouts.
double leader_angle(P2 c, P2 mid, double r, size_t rank);

// Where a hole's callout goes: its leader from the circle (centre c, radius r on the paper)
// outwards, turned as a diameter dimension's is (0, +-20, ... 180 degrees from `angle`) and
// lengthened (8, 16 and 26 mm, then to 4 mm beyond the view's box and further) until its label
// (label_w wide) meets none of the taken boxes and none of the segments (x0, y0, x1, y1: the
// lines on the sheet) and lies inside `frame`, its shoulder crosses none of the segments and
// the leader runs along none of them (half its length or 6 mm within 0.3 mm, along_length); the
// shortest such leader, the smallest turn first. When none is clear, the first candidate.
// record: the boxes of what it placed (label first, then the leader's two pieces), added to
// the taken boxes by the caller (empty when none was clear).
struct HoleCallout {
  sheet::Items items;  // leader, arrowhead, label (text 0)
  std::vector<sheet::Box> record;
  std::vector<std::array<double, 4>> leader;  // the leader's segments, for later callouts to avoid
  bool clear = false;
};
// holes: the view's other circles (paper centre x, y and radius), which the leader keeps out
// of where it can: a leader through another hole reads as pointing at it.
HoleCallout hole_callout(P2 c, double r, double label_w, double angle, double text_h, const std::vector<sheet::Box>& taken,
                         const std::vector<std::array<double, 4>>& segments, const sheet::Box& view, const sheet::Box& frame,
                         const std::vector<std::array<double, 3>>& holes = {});

// How much of the segment a-b (paper mm) runs along the segments: the length of it that lies
// within `near` of those nearly parallel to it (within 10 degrees), each stretch counted once.
double along_length(P2 a, P2 b, const std::vector<std::array<double, 4>>& segments, double near);

// Whether a box on the paper (already grown by its margin) lies inside `frame` and meets none
// of the taken boxes and none of the segments: the test every label placed among the items
// of a sheet passes.
bool box_clear(const sheet::Box& b, const std::vector<sheet::Box>& taken, const std::vector<std::array<double, 4>>& segments,
               const sheet::Box& frame);

// Where a detail outline's letter (w wide, text_h high, centred on its point) goes: 2.5 mm
// right of and above the upper-right corner of the outline's paper box `outline` when it is
// clear there (box_clear, a 0.5 mm margin round the letter), else the first clear spot of the
// other corners (upper left, lower right, lower left) and then of all four a line of lettering
// further out at a time; clear of the taken boxes alone when no spot is clear of the lines
// too; the upper-right spot when none is.
P2 letter_place(const sheet::Box& outline, double w, double text_h, const std::vector<sheet::Box>& taken,
                const std::vector<std::array<double, 4>>& segments, const sheet::Box& frame);

// ---- keeping automatic dimensions clear -------------------------------------------------

using sheet::Box;
// The paper box of a placed text (w long, h high, turned by angle about its anchor), grown
// by margin on every side.
Box text_extent(P2 at, double w, double h, double angle, sheet::Align align, double margin = 0.0);
// The paper box that a linear dimension's dimension line and value take: the line from end
// to end and the value, w wide and text_h high, centred over it.
Box linear_footprint(P2 p1, P2 p2, sheet::Dir dir, double offset, double w, double text_h);
// The offset at which a linear dimension meets none of the taken boxes: `offset` itself when
// it is clear, else the first of offset + k * step (k = 1..tries, outwards) that is; the last
// of those when none is.
double clear_offset(P2 p1, P2 p2, sheet::Dir dir, double offset, double w, double text_h, const std::vector<Box>& taken,
                    double step, int tries);

}  // namespace kx::drawing::layout
