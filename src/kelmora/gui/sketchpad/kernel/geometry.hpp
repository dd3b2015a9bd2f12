// The sketch editor's geometry in plain numbers: the view transform and its fit, zoom and
// grid, hit distances, snapping (projection, alignment, grid, straightening), three-point
// circles and the placement rule of length dimensions. Sketch positions (u, v) are metres
// with v upwards; screen positions (x, y) are canvas pixels with y downwards. Nothing here
// knows the sketch records: the editor hands over coordinates and reads back numbers.
#pragma once
#include <optional>
#include <utility>
#include <vector>

namespace kx::sketchpad {

struct V2 {
  double u = 0, v = 0;
};

// Bounds of the view scale (pixels per metre): zooming stops there, so the scale stays a
// positive finite number whatever the wheel does.
inline constexpr double kMinScale = 1e-3, kMaxScale = 1e10;
inline constexpr double kZoomStep = 0.85;

struct View {
  double scale = 1.0, ox = 0.0, oy = 0.0;
  V2 to_screen(V2 p) const { return {ox + p.u * scale, oy - p.v * scale}; }
  V2 to_sketch(double x, double y) const { return {(x - ox) / scale, (oy - y) / scale}; }
};

// The view that shows every position (the origin among them) in the middle of a canvas of
// w x h pixels (each at least 100), filling 80 % of it along the limiting direction.
View fit(const std::vector<V2>& pts, double w, double h);
// The view scaled by f about the screen position (x, y), which keeps its sketch point; the
// scale stays within [kMinScale, kMaxScale], and a factor that is not a positive finite
// number leaves the view as it is.
View zoom_at(const View& view, double x, double y, double f);
// Grid spacing in metres: 1, 2 or 5 times a power of ten, 40 to 100 pixels on screen; 0.0
// for a scale that is not a positive finite number.
double grid_step(double scale);

// Distance from (x, y) to the polyline xy (screen pixels, n points), closed back to its
// first point when `closed`.
double polyline_distance(const std::vector<V2>& xy, bool closed, double x, double y);
// Index of the nearest screen position within `bound` of (x, y); ties go to the later one.
// -1 when none is that near.
int nearest_within(const std::vector<V2>& xy, double x, double y, double bound);

// The nearest position of segment ab to p; a zero-length segment gives a.
V2 project_segment(V2 a, V2 b, V2 p);
// The position on the circle about c of radius r on the ray towards p; (c.u + r, c.v)
// when p is the centre.
V2 project_circle(V2 c, double r, V2 p);

// Alignment and grid: the pointer's sketch position with each axis taken from the first,
// nearest point within 0.75 pick radius on screen, or else from the grid line within 0.6
// pick radius. guide[axis] is the index of the point used, or -1.
struct Snap {
  V2 out;
  int guide[2] = {-1, -1};
  bool grid = false;
};
Snap align(const View& view, const std::vector<V2>& pts, double x, double y, double pick_px, double step);

// Straightening a new line from a to b: 0 none, 1 horizontal, 2 vertical.
enum class Straight { none = 0, horizontal = 1, vertical = 2 };
// For an end on an existing point: level or upright within 1e-9 of the length.
Straight exact_straight(V2 d);
// For a free end: less than 4 degrees off level or upright.
Straight near_straight(V2 d);

// Centre and radius of the circle through a, b, c; none when they lie on one line or the
// result is not finite.
std::optional<std::pair<V2, double>> circle_through(V2 a, V2 b, V2 c);

// The placement rule of a length between a and b with its text at q: 'h' horizontal, 'v'
// vertical, 'd' aligned, 'l' the line's own length (only when `single`, for a level or
// upright line, or text inside or at a corner of the box).
char linear_kind(V2 a, V2 b, V2 q, bool single);
// Whether two directions are parallel within a sine of 1e-9 (a zero direction counts).
bool parallel(V2 da, V2 db);

}  // namespace kx::sketchpad
