// Window arithmetic of the drawing workspace (see sheet_view.hpp).
#include "sheet_view.hpp"

#include <algorithm>
#include <cmath>

namespace kx::drafting {

// Both sides are replaced even when only one is small, so 1200 x 5 becomes 800 x 600 and not 1200
// x 600.
void canvas_size(double& w, double& h) {
  if (w < 10 || h < 10) {
    w = 800;
    h = 600;
  }
}

Window fit_sheet(double sheet_w, double sheet_h, double canvas_w, double canvas_h) {
  double pad = 0.04 * std::max(sheet_w, sheet_h);
  // The larger ratio wins, so the tighter direction just fits and the other shows extra paper. A
  // 420 x 297 sheet on 800 x 600 has pad 16.8 and ratios 0.567 and 0.551; x then runs from -16.8
  // to 436.8.
  double mmpp = std::max((sheet_w + 2 * pad) / canvas_w, (sheet_h + 2 * pad) / canvas_h);
  double cx = sheet_w / 2, cy = sheet_h / 2;
  return {cx - canvas_w * mmpp / 2, cx + canvas_w * mmpp / 2, cy - canvas_h * mmpp / 2, cy + canvas_h * mmpp / 2};
}

Window fit_shape(const Window& v, double canvas_w, double canvas_h) {
  double mmpp = (v.x1 - v.x0) / canvas_w;
  double cy = (v.y0 + v.y1) / 2;
  return {v.x0, v.x1, cy - canvas_h * mmpp / 2, cy + canvas_h * mmpp / 2};
}

double magnification(const Window& v, double canvas_w, double dpi) {
  double mmpp = (v.x1 - v.x0) / canvas_w;
  return (1 / mmpp) / (dpi / 25.4);
}

Window zoom(const Window& v, double x, double y, bool up) {
  double f = up ? 0.85 : 1 / 0.85;
  // Each limit keeps its side of (x, y) and has its distance scaled, so that point stays put on
  // screen. With x = 100, limits 0 and 200 become 15 and 185.
  return {x + (v.x0 - x) * f, x + (v.x1 - x) * f, y + (v.y0 - y) * f, y + (v.y1 - y) * f};
}

Window pan(const Window& v, double dx_px, double dy_px, double mm_per_px) {
  double dx = dx_px * mm_per_px, dy = dy_px * mm_per_px;
  // The limits move against the pointer: 10 pixels at 0.5 mm each take 5 mm off both x limits.
  return {v.x0 - dx, v.x1 - dx, v.y0 - dy, v.y1 - dy};
}

bool in_view_box(const double q[2], const double origin[2], double scale, const double lo[2], const double hi[2],
                 double margin) {
  for (int i = 0; i < 2; ++i) {
    double a = origin[i] + lo[i] * scale - margin, b = origin[i] + hi[i] * scale + margin;
    // Written as a negated "inside" test so that a NaN coordinate counts as outside.
    if (!(q[i] >= a && q[i] <= b)) return false;
  }
  return true;
}

double auto_mag(const std::vector<double>& mags, double extent_mm, double target) {
  double want = target / std::max(extent_mm, 0.000001);
  double w = std::max(want, 1.0);
  double best = mags.empty() ? 1.0 : mags[0], gap = INFINITY;
  for (double m : mags) {
    // The log difference compares ratios: for w = 3.2, 5 (a factor of 1.56) beats 2 (a factor of
    // 1.6), though 2 is nearer by subtraction.
    double d = std::fabs(std::log(m) - std::log(w));
    if (d < gap) {
      gap = d;
      best = m;
    }
  }
  return best;
}

Linear linear_through(const double pa[2], const double pb[2], const double q[2]) {
  double lo[2], hi[2];
  for (int i = 0; i < 2; ++i) {
    lo[i] = std::min(pa[i], pb[i]);
    hi[i] = std::max(pa[i], pb[i]);
  }
  bool in_x = lo[0] <= q[0] && q[0] <= hi[0], in_y = lo[1] <= q[1] && q[1] <= hi[1];
  const char* dir;
  double n[2];
  if (in_x && !in_y) {
    dir = "h";
    n[0] = 0;
    n[1] = 1;
  } else if (in_y && !in_x) {
    dir = "v";
    n[0] = 1;
    n[1] = 0;
  } else {
    dir = "aligned";
    // The floor on len keeps coincident points from dividing by zero; the normal and the offset
    // are then zero.
    double ux = pb[0] - pa[0], uy = pb[1] - pa[1], len = std::max(std::hypot(ux, uy), 1e-9);
    n[0] = -uy / len;
    n[1] = ux / len;
  }
  double sa = pa[0] * n[0] + pa[1] * n[1], sb = pb[0] * n[0] + pb[1] * n[1];
  double top = std::max(sa, sb), bottom = std::min(sa, sb), s = q[0] * n[0] + q[1] * n[1];
  // With positions 10 and 30, s = 42 gives 12 and s = 4 gives -6.
  return {dir, s >= top ? s - top : s - bottom};
}

std::vector<double> outline(bool circle, const double a[2], const double b[2], bool square) {
  std::vector<double> xy;
  if (circle) {
    double r = std::hypot(b[0] - a[0], b[1] - a[1]);
    if (!(r > 0)) return xy;
    for (int k = 0; k < 72; ++k) {
      double t = 2 * M_PI * k / 72;
      xy.push_back(a[0] + r * std::cos(t));
      xy.push_back(a[1] + r * std::sin(t));
    }
    return xy;
  }
  double dx = b[0] - a[0], dy = b[1] - a[1];
  if (square) {
    double m = std::max(std::fabs(dx), std::fabs(dy));
    dx = dx < 0 ? -m : m;
    dy = dy < 0 ? -m : m;
  }
  double cx = a[0] + dx, cy = a[1] + dy;
  xy = {a[0], a[1], cx, a[1], cx, cy, a[0], cy};
  return xy;
}

bool outline_large_enough(const std::vector<double>& xy) {
  size_t n = xy.size() / 2;
  if (n < 3) return false;
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY, area = 0;
  for (size_t i = 0; i < n; ++i) {
    double x = xy[2 * i], y = xy[2 * i + 1], xn = xy[2 * ((i + 1) % n)], yn = xy[2 * ((i + 1) % n) + 1];
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
    // Shoelace sum, its sign set by the drawing direction; the wrapped index closes the outline
    // without a repeated first point.
    area += x * yn - xn * y;
  }
  return std::min(x1 - x0, y1 - y0) >= 2.0 && std::fabs(area / 2) >= 4.0;
}

}  // namespace kx::drafting
