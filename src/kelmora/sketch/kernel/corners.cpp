// Rounded and cut corners between two sketch lines, and reflections about a line.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "sketchops.hpp"
#include "kx_messages.hpp"

namespace kx::sketch {

namespace {
constexpr double kPi = std::numbers::pi;
}

// The arc touches each line r / tan(theta / 2) from the corner, with its centre r / sin(theta / 2)
// along the bisector. With the corner at the origin, lines to (10, 0) and (0, 10) and r = 2, this
// gives a = (2, 0), b = (0, 2), centre (2, 2) and an arc from b.
CornerCut fillet_corner(Pt p, Pt q1, Pt q2, double r) {
  const double l1 = norm(q1 - p), l2 = norm(q2 - p);
  // A line of no length has no direction to round along.
  if (l1 == 0.0 || l2 == 0.0) throw std::invalid_argument(msg::kFilletTooLarge());
  const Pt e1{(q1.u - p.u) / l1, (q1.v - p.v) / l1}, e2{(q2.u - p.u) / l2, (q2.v - p.v) / l2};
  // Rounding can push the dot product just past 1, where acos would give NaN.
  const double theta = std::acos(std::clamp(dot(e1, e2), -1.0, 1.0));
  if (theta < 1e-9 || theta > kPi - 1e-9)
    throw std::invalid_argument("the two lines are in line: there is no corner to round");
  const double t = r / std::tan(theta / 2);
  // Equality is refused too, as it would leave a line with no length.
  if (t >= l1 || t >= l2) throw std::invalid_argument(msg::kFilletTooLarge());
  const Pt w0 = e1 + e2;
  const double wl = norm(w0);
  const Pt w{w0.u / wl, w0.v / wl};
  CornerCut out;
  out.a = p + t * e1;
  out.b = p + t * e2;
  out.centre = p + Pt{w.u * r / std::sin(theta / 2), w.v * r / std::sin(theta / 2)};
  out.from_a = cross(e1, e2) < 0;
  return out;
}

CornerCut chamfer_corner(Pt p, Pt q1, Pt q2, double d) {
  const double l1 = norm(q1 - p), l2 = norm(q2 - p);
  if (d >= l1 || d >= l2) throw std::invalid_argument(msg::kChamferTooLarge());
  // Only a and b are set, which is all corner_chamfer reads.
  CornerCut out;
  out.a = p + Pt{(q1.u - p.u) / l1 * d, (q1.v - p.v) / l1 * d};
  out.b = p + Pt{(q2.u - p.u) / l2 * d, (q2.v - p.v) / l2 * d};
  return out;
}

// d must be a unit vector. About the u axis, (3, 2) gives k = 6 and lands on (3, -2).
Pt reflect(Pt a, Pt d, Pt p) {
  const Pt q = p - a;
  const double k = 2 * dot(q, d);
  return (a + k * d) - q;
}

// Distance from the axis for a unit d, with a tolerance that grows with the coordinates.
// mirror_entities uses such a point as its own image.
bool on_axis(Pt a, Pt d, Pt p) {
  const double dist = std::fabs((p.u - a.u) * d.v - (p.v - a.v) * d.u);
  return dist < 1e-12 * (1 + std::max(std::fabs(p.u), std::fabs(p.v)));
}

}  // namespace kx::sketch

namespace kx::sketch {

// The length is signed along the side, so ends that have passed each other count as vanished too.
bool side_vanishes(Pt s, Pt e, Pt from, Pt to) {
  const Pt side = to - from;
  return dot(e - s, side) / norm(side) <= 1e-12 * (1.0 + norm(e));
}

}  // namespace kx::sketch
