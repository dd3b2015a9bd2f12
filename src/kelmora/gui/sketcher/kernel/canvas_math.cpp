// See canvas_math.hpp.
#include "canvas_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include "kx_parity.hpp"

namespace kx::sketcher {

// Non-finite values are settled before std::clamp, which would hand a NaN straight back. +inf
// becomes kMaxScale, while -inf and NaN both fail s > 0 and become kMinScale.
double clamp_scale(double s) {
  if (!std::isfinite(s)) return s > 0 ? kMaxScale : kMinScale;
  return std::clamp(s, kMinScale, kMaxScale);
}

std::optional<size_t> nearest_within(const std::vector<double>& xy, double x, double y, double reach) {
  std::optional<size_t> best;
  double bd = reach;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    double d = std::hypot(xy[i] - x, xy[i + 1] - y);
    if (d < bd) {
      bd = d;
      best = i / 2;
    }
  }
  return best;
}

double min_distance(const std::vector<double>& xy, double x, double y) {
  double best = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i + 1 < xy.size(); i += 2) best = std::min(best, std::hypot(xy[i] - x, xy[i + 1] - y));
  return best;
}

double snap_to_grid(double c, double g) { return kx::parity::round_half_even(c / g) * g; }

// A span of 3 gives log10(0.15), about -0.82, floored to -1: a step of 0.1. The lower bound on
// span keeps log10 away from zero and negative input.
double default_grid(double span) { return std::pow(10.0, std::floor(std::log10(std::max(span, 1e-9) / 20))); }

std::vector<double> grid_lines(double lo, double hi, double step, double scale, double min_px, size_t max_lines) {
  std::vector<double> out;
  if (!(step > 0) || !std::isfinite(step) || !(scale > 0) || !std::isfinite(lo) || !std::isfinite(hi)) return out;
  // With step 0.1, scale 5 and min_px 10, g grows from 0.1 (0.5 px) over 0.5 (2.5 px) to 2.5 (12.5
  // px).
  double g = step;
  while (g * scale < min_px && std::isfinite(g)) g *= 5;
  if (!std::isfinite(g)) return out;
  double u = std::floor(lo / g) * g;
  for (size_t k = 0; u <= hi && k < max_lines; ++k) {
    out.push_back(u);
    double next = u + g;
    if (next == u) break;  // far from the origin the step no longer changes the number
    u = next;
  }
  return out;
}

double line_distance(double ax, double ay, double bx, double by, double px, double py) {
  double dx = bx - ax, dy = by - ay, len = std::hypot(dx, dy);
  if (len == 0) return 0;
  // The cross product is the area of the parallelogram on a-b and a-p; divided by its base it
  // leaves the height.
  return std::abs(dx * (py - ay) - dy * (px - ax)) / len;
}

}  // namespace kx::sketcher
