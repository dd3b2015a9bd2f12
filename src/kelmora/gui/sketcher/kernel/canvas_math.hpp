// The pixel arithmetic of the shape-sketch dialog: the mapping between sketch metres
// (v upwards) and canvas pixels (y downwards), snapping to key points and to the grid, the
// grid lines of the visible area, the default grid step, and the pixel distance used to pick
// a shape by its outline. Plain numbers in, plain numbers out.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace kx::sketcher {

struct View {
  double scale = 1.0;  // pixels per metre
  double cu = 0, cv = 0;  // the sketch point at the middle of the canvas
  double w = 0, h = 0;    // canvas size in pixels
  void to_screen(double u, double v, double& x, double& y) const {
    x = w / 2 + (u - cu) * scale;
    y = h / 2 - (v - cv) * scale;
  }
  void to_world(double x, double y, double& u, double& v) const {
    u = cu + (x - w / 2) / scale;
    v = cv - (y - h / 2) / scale;
  }
};

// The bounds kept on the view's scale, so that no number of wheel steps overflows or
// underflows it (or the positions computed from it).
constexpr double kMinScale = 1e-9;
constexpr double kMaxScale = 1e15;
double clamp_scale(double s);

// The index of the point (pixels, xy interleaved) nearest to (x, y) among those strictly
// closer than reach; an earlier point wins a tie. None when no point is that close.
std::optional<size_t> nearest_within(const std::vector<double>& xy, double x, double y, double reach);

// The smallest pixel distance from (x, y) to any of the points (xy interleaved); +inf for none.
double min_distance(const std::vector<double>& xy, double x, double y);

// c on the grid of step g through 0: the nearest multiple, a half-way value to the even one.
double snap_to_grid(double c, double g);

// The largest power of ten not above span / 20 (span at least 1e-9).
double default_grid(double span);

// Grid positions from floor(lo / g) * g up to hi in steps of g, where g is step times the
// smallest power of 5 that puts lines at least min_px pixels apart at scale. At most
// max_lines positions, so that no scale or step can make the loop endless or huge.
std::vector<double> grid_lines(double lo, double hi, double step, double scale, double min_px = 10,
                               size_t max_lines = 1000);

// The perpendicular distance of p from the line through a and b; 0 when a == b.
double line_distance(double ax, double ay, double bx, double by, double px, double py);

}  // namespace kx::sketcher
