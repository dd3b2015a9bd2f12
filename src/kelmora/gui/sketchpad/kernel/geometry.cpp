// The sketch editor's geometry; see geometry.hpp.
#include "geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include "kx_parity.hpp"

namespace kx::sketchpad {

View fit(const std::vector<V2>& pts, double w, double h) {
  V2 lo{0, 0}, hi{0, 0};  // the origin is always in view
  for (const V2& p : pts) {
    lo.u = std::min(lo.u, p.u), lo.v = std::min(lo.v, p.v);
    hi.u = std::max(hi.u, p.u), hi.v = std::max(hi.v, p.v);
  }
  double span = std::max(hi.u - lo.u, hi.v - lo.v);
  // With no points, or all of them at the origin, a box of 0.1 by 0.1 metres is opened around it
  // so that the divisions below have an extent.
  if (!(span > 0)) {
    lo.u -= 0.05, lo.v -= 0.05, hi.u += 0.05, hi.v += 0.05;
    span = 0.1;
  }
  w = std::max(w, 100.0), h = std::max(h, 100.0);
  View v;
  // A flat sketch has no extent in one direction, so each side counts as at least 5 % of the span.
  // Points 2 m apart along u on 800 x 600 pixels give min(800 / 2, 600 / 0.1) = 400, and 80 % of
  // that is 320 pixels per metre.
  v.scale = 0.8 * std::min(w / std::max(hi.u - lo.u, 0.05 * span), h / std::max(hi.v - lo.v, 0.05 * span));
  v.scale = std::clamp(v.scale, kMinScale, kMaxScale);
  const double mu = (lo.u + hi.u) / 2, mv = (lo.v + hi.v) / 2;
  // The offsets put the middle of the box at the middle of the canvas; the signs differ because v
  // runs up and y runs down.
  v.ox = w / 2 - mu * v.scale;
  v.oy = h / 2 + mv * v.scale;
  return v;
}

View zoom_at(const View& view, double x, double y, double f) {
  if (!(f > 0) || !std::isfinite(f)) return view;
  // Must be read with the old view. The offsets are then solved from the clamped scale, so the
  // point stays under the pointer even when the scale stops at a bound.
  const V2 p = view.to_sketch(x, y);
  View v = view;
  v.scale = std::clamp(view.scale * f, kMinScale, kMaxScale);
  v.ox = x - p.u * v.scale;
  v.oy = y + p.v * v.scale;
  return v;
}

double grid_step(double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return 0.0;
  // At 1000 pixels per metre the target is 0.04 m and k is 0.01; 0.01 and 0.02 are too small, so
  // the step is 0.05 m, or 50 pixels. A target above 5 k falls through to 10 k.
  const double target = 40.0 / scale;
  const double k = std::pow(10.0, std::floor(std::log10(target)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * k >= target) return m * k;
  }
  return 10.0 * k;
}

double polyline_distance(const std::vector<V2>& xy, bool closed, double x, double y) {
  double best = std::numeric_limits<double>::infinity();
  const size_t n = xy.size();
  if (n == 1) return std::hypot(xy[0].u - x, xy[0].v - y);
  // n is unsigned, so n - 1 must not be formed for an empty list; that case has no segments and
  // returns infinity.
  const size_t segs = closed ? n : (n ? n - 1 : 0);
  for (size_t i = 0; i < segs; ++i) {
    const V2 a = xy[i], b = xy[(i + 1) % n];
    const double du = b.u - a.u, dv = b.v - a.v;
    // The floor keeps repeated points from dividing by zero: t becomes 0 and the distance is that
    // to the point itself.
    const double l2 = std::max(du * du + dv * dv, 1e-12);
    const double t = std::clamp(((x - a.u) * du + (y - a.v) * dv) / l2, 0.0, 1.0);
    best = std::min(best, std::hypot(a.u + t * du - x, a.v + t * dv - y));
  }
  return best;
}

int nearest_within(const std::vector<V2>& xy, double x, double y, double bound) {
  int best = -1;
  for (size_t i = 0; i < xy.size(); ++i) {
    const double d = std::hypot(xy[i].u - x, xy[i].v - y);
    if (d <= bound) best = static_cast<int>(i), bound = d;
  }
  return best;
}

// Clamping t to 0..1 keeps the result on the segment, so a position beyond an end gives that end.
V2 project_segment(V2 a, V2 b, V2 p) {
  const double du = b.u - a.u, dv = b.v - a.v;
  const double t = std::clamp(((p.u - a.u) * du + (p.v - a.v) * dv) / std::max(du * du + dv * dv, 1e-300), 0.0, 1.0);
  return {a.u + t * du, a.v + t * dv};
}

V2 project_circle(V2 c, double r, V2 p) {
  const double du = p.u - c.u, dv = p.v - c.v, n = std::hypot(du, dv);
  if (n > 0) return {c.u + du / n * r, c.v + dv / n * r};
  return {c.u + r, c.v};
}

Snap align(const View& view, const std::vector<V2>& pts, double x, double y, double pick_px, double step) {
  Snap s;
  const V2 uv = view.to_sketch(x, y);
  s.out = uv;
  double best[2] = {0, 0};
  for (size_t i = 0; i < pts.size(); ++i) {
    const V2 sp = view.to_screen(pts[i]);
    const double d[2] = {std::fabs(sp.u - x), std::fabs(sp.v - y)};
    for (int ax = 0; ax < 2; ++ax) {
      // The axes are judged separately, so u may come from one point and v from another. The
      // strict comparison keeps the earlier point on a tie. `best` is read only after a guide is
      // set, so its starting zeros do not matter.
      if (d[ax] <= 0.75 * pick_px && (s.guide[ax] < 0 || best[ax] > d[ax])) {
        s.guide[ax] = static_cast<int>(i);
        best[ax] = d[ax];
      }
    }
  }
  double* coord[2] = {&s.out.u, &s.out.v};
  for (int ax = 0; ax < 2; ++ax) {
    if (s.guide[ax] >= 0) {
      *coord[ax] = ax == 0 ? pts[s.guide[ax]].u : pts[s.guide[ax]].v;
    } else if (step > 0) {
      // Python's round(): an exact half goes to the even neighbour.
      const double g = kx::parity::round_half_even(*coord[ax] / step) * step;
      // The gap is in metres and is scaled to pixels for the test. At 1000 pixels per metre with a
      // step of 0.05, u = 0.052 is 2 pixels from its grid line and snaps if the pick radius is 8,
      // where the limit is 4.8.
      if (std::fabs(g - *coord[ax]) * view.scale <= 0.6 * pick_px) {
        *coord[ax] = g;
        s.grid = true;
      }
    }
  }
  return s;
}

Straight exact_straight(V2 d) {
  const double tol = std::hypot(d.u, d.v) * 1e-9;
  // Level is tested first, so a direction of zero length counts as horizontal.
  if (std::fabs(d.v) <= tol) return Straight::horizontal;
  if (std::fabs(d.u) <= tol) return Straight::vertical;
  return Straight::none;
}

Straight near_straight(V2 d) {
  double ang = std::fabs(std::atan2(d.v, d.u) * 180.0 / M_PI);
  ang = ang - std::floor(ang / 180.0) * 180.0;  // Python's % 180
  // Folding into 0..180 makes the drawing direction irrelevant: 178 degrees is 2 away from level
  // and counts as horizontal.
  if (std::min(ang, 180.0 - ang) < 4) return Straight::horizontal;
  if (std::fabs(ang - 90.0) < 4) return Straight::vertical;
  return Straight::none;
}

std::optional<std::pair<V2, double>> circle_through(V2 a, V2 b, V2 c) {
  const double d = 2 * (a.u * (b.v - c.v) + b.u * (c.v - a.v) + c.u * (a.v - b.v));
  const double size = std::max(std::max({a.u, b.u, c.u}) - std::min({a.u, b.u, c.u}),
                               std::max({a.v, b.v, c.v}) - std::min({a.v, b.v, c.v}));
  const double m = std::max(size, 1e-300);
  // d is four times the signed area of the triangle, so it is compared with the square of the
  // size, which makes the test independent of scale. With three equal positions both sides are 0,
  // and `<=` still rejects them.
  if (std::fabs(d) <= (1e-12 * m) * m) return std::nullopt;
  const double sa = a.u * a.u + a.v * a.v, sb = b.u * b.u + b.v * b.v, sc = c.u * c.u + c.v * c.v;
  const double u = (sa * (b.v - c.v) + sb * (c.v - a.v) + sc * (a.v - b.v)) / d;
  const double v = (sa * (c.u - b.u) + sb * (a.u - c.u) + sc * (b.u - a.u)) / d;
  const double r = std::hypot(a.u - u, a.v - v);
  if (!std::isfinite(u) || !std::isfinite(v) || !std::isfinite(r)) return std::nullopt;
  return std::make_pair(V2{u, v}, r);
}

char linear_kind(V2 a, V2 b, V2 q, bool single) {
  const V2 lo{std::min(a.u, b.u), std::min(a.v, b.v)}, hi{std::max(a.u, b.u), std::max(a.v, b.v)};
  const double span = std::hypot(b.u - a.u, b.v - a.v);
  const double tol = 1e-9 * std::max(span, 1e-300);
  const bool flat = std::fabs(b.v - a.v) <= tol, upright = std::fabs(b.u - a.u) <= tol;
  // For a level or upright line its own length already equals the horizontal or vertical distance,
  // so the text position is not consulted.
  if (single && (flat || upright)) return 'l';
  const bool in_x = lo.u <= q.u && q.u <= hi.u, in_y = lo.v <= q.v && q.v <= hi.v;
  // With a = (0, 0) and b = (4, 2), text at (2, 3) gives 'h' and at (5, 1) gives 'v'; at (5, 3) it
  // is outside both ranges and the length is aligned.
  if (in_x && !in_y) return 'h';
  if (in_y && !in_x) return 'v';
  return single ? 'l' : 'd';
}

bool parallel(V2 da, V2 db) {
  const double cross = std::fabs(da.u * db.v - da.v * db.u);
  return cross <= 1e-9 * std::hypot(da.u, da.v) * std::hypot(db.u, db.v);
}

}  // namespace kx::sketchpad
