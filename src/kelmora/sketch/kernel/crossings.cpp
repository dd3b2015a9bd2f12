// Crossings of sketch lines, arcs and circles, and positions along them.
#include <cmath>
#include <numbers>

#include "kx_parity.hpp"
#include "sketchops.hpp"

namespace kx::sketch {

namespace {

constexpr double kTau = 2.0 * std::numbers::pi;

double angle_about(Pt c, Pt q) { return std::atan2(q.v - c.v, q.u - c.u); }

// Checks extent only: q must already lie on the endless line or full circle. An arc starting at
// 350 degrees sees a point at 10 degrees as 20 along, thanks to the floored modulo.
bool on_curve(const Curve& x, Pt q) {
  if (x.kind == Curve::Line) {
    const double s = line_param(x.a, x.b, q);
    return -1e-9 <= s && s <= 1 + 1e-9;
  }
  if (x.kind == Curve::Circle) return true;
  const double t = parity::floor_mod(angle_about(x.c, q) - x.ang.start, kTau);
  return t <= x.ang.sweep + 1e-9;
}

}  // namespace

// Projects p onto the line, 0 at a and 1 at b: from (0, 0) to (4, 0), the point (1, 3) gives 0.25.
// The ends must differ.
double line_param(Pt a, Pt b, Pt p) {
  const Pt d = b - a;
  return dot(p - a, d) / dot(d, d);
}

Curve line_curve(Pt a, Pt b) { return {Curve::Line, a, b, {}, 0.0, {}}; }

// The radius is measured to p1 alone.
Curve arc_curve(Pt c, Pt p1, Pt p2) { return {Curve::Arc, p1, p2, c, norm(p1 - c), arc_angles(c, p1, p2)}; }

Curve circle_curve(Pt c, double r) { return {Curve::Circle, {}, {}, c, r, {}}; }

// Finds candidates on the unbounded lines and full circles, then keeps those within both curves. A
// touching point can appear twice, as both roots then coincide.
std::vector<Pt> crossings(const Curve& e, const Curve& o) {
  std::vector<Pt> cand;
  const bool l1 = e.kind == Curve::Line, l2 = o.kind == Curve::Line;
  if (l1 && l2) {
    const Pt u = e.b - e.a, w = o.b - o.a;
    const double den = u.u * w.v - u.v * w.u;
    // Parallel lines give no crossing, even where they overlap.
    if (std::fabs(den) > 1e-15) {
      const Pt ca = o.a - e.a;
      const double t = (ca.u * w.v - ca.v * w.u) / den;
      cand.push_back(e.a + t * u);
    }
  } else if (l1 || l2) {
    const Curve& line = l1 ? e : o;
    const Curve& curve = l1 ? o : e;
    const Pt a = line.a;
    const Pt ab = line.b - a;
    const double len = norm(ab);
    const Pt d{ab.u / len, ab.v / len};
    const Pt f = a - curve.c;
    // Since d has unit length the quadratic's leading factor is 1. From (-5, 0) to (5, 0) across a
    // circle of radius 3 at the origin, bq = -10, cq = 16 and disc = 36, so the distances are 2
    // and 8.
    const double bq = 2 * dot(f, d);
    const double cq = dot(f, f) - curve.r * curve.r;
    const double disc = bq * bq - 4 * cq;
    if (disc >= 0) {
      const double x0 = -bq - std::sqrt(disc), x1 = -bq + std::sqrt(disc);
      cand.push_back(a + Pt{d.u * x0 / 2, d.v * x0 / 2});
      cand.push_back(a + Pt{d.u * x1 / 2, d.v * x1 / 2});
    }
  } else {
    const double r1 = e.r, r2 = o.r;
    const Pt dv = o.c - e.c;
    const double dist = norm(dv);
    // Skips circles that share a centre, lie too far apart or sit one inside the other.
    if (1e-15 < dist && dist <= r1 + r2 && dist >= std::fabs(r1 - r2)) {
      const double a = (r1 * r1 - r2 * r2 + dist * dist) / (2 * dist);
      // Near tangency rounding can make the difference slightly negative, hence the floor at zero.
      // Radii 5 and 5 at distance 6 give a = 3, h = 4.
      const double h = std::sqrt(std::max(r1 * r1 - a * a, 0.0));
      const Pt mid = e.c + Pt{a * dv.u / dist, a * dv.v / dist};
      const Pt perp{-dv.v / dist, dv.u / dist};
      cand.push_back(mid + h * perp);
      cand.push_back(mid - h * perp);
    }
  }
  std::vector<Pt> out;
  for (const Pt& q : cand)
    if (on_curve(e, q) && on_curve(o, q)) out.push_back(q);
  return out;
}

// Lines give a fraction of their length, circles a fraction of a turn from the +u direction, arcs
// a fraction of their sweep. A point off an arc can exceed 1: at 180 degrees on an arc sweeping 0
// to 90 it is 2.
double curve_param(const Curve& e, Pt q) {
  if (e.kind == Curve::Line) return line_param(e.a, e.b, q);
  const double t = angle_about(e.c, q);
  if (e.kind == Curve::Circle) return parity::floor_mod(t, kTau) / kTau;
  return parity::floor_mod(t - e.ang.start, kTau) / e.ang.sweep;
}

}  // namespace kx::sketch
