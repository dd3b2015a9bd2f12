// Corners, rounded corners and outlines of the closed shapes of the older sketch form.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "kx_parity.hpp"
#include "kx_messages.hpp"
#include "sketch2d.hpp"

namespace kx::sketch {

namespace {
// Builds the corner lists and sampled outlines of polygons, circles and slots, throwing on input
// that gives no valid shape. cornered_outline does the most: it turns the corners
// counter-clockwise, rejects crossing sides, has fillets work out the rounding and samples each
// rounded corner with short_arc_points. The outlines do not repeat their first point; the closing
// side is implied.
constexpr double kPi = std::numbers::pi;
}

// Gives one entry per corner, empty where the corner stays sharp, so that indices match pts. in
// lies on the side from the previous corner, out on the side to the next.
std::vector<std::optional<Fillet>> fillets(const Poly& pts, double r) {
  const size_t n = pts.size();
  std::vector<std::optional<Fillet>> out;
  std::vector<double> claimed(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    const Pt a = pts[(i + n - 1) % n], b = pts[i], c = pts[(i + 1) % n];
    Pt u = a - b, v = c - b;
    const double lu = norm(u), lv = norm(v);
    if (lu == 0.0 || lv == 0.0) throw std::invalid_argument("polygon: two corners are at the same point");
    u = (1.0 / lu) * u;
    v = (1.0 / lv) * v;
    const double phi = std::acos(std::clamp(u.u * v.u + u.v * v.v, -1.0, 1.0));
    // At a straight corner u and v cancel out, leaving no bisector to divide by.
    if (r <= 0 || phi > kPi - 1e-9) {
      out.emplace_back();
      continue;
    }
    // t is how far the rounding reaches along both sides: a right angle with r = 1 takes 1 from
    // each and puts the centre 1.414 away.
    const double t = r / std::tan(phi / 2);
    claimed[(i + n - 1) % n] += t;
    claimed[i] += t;
    const Pt w = u + v;
    const Pt centre = b + (r / std::sin(phi / 2) / norm(w)) * w;
    out.push_back(Fillet{b + t * u, centre, b + t * v});
  }
  // Side j runs from corner j to j + 1 and is shared by two roundings. On a square of side 2, r =
  // 1 just fits, helped by the slack for rounding, and r = 1.1 throws.
  for (size_t j = 0; j < n; ++j)
    if (claimed[j] > norm(pts[(j + 1) % n] - pts[j]) * 1.000000001)
      throw std::invalid_argument(msg::kCornerRadiusTooLarge());
  return out;
}

Poly polygon_corners(Poly p) {
  if (p.size() >= 2) {
    const Pt f = p.front(), l = p.back();
    // Drops a closing point that repeats the first before the corners are counted. The tolerance
    // is relative: about 0.001 at coordinate 100.
    if (std::fabs(f.u - l.u) <= 1e-8 + 1e-5 * std::fabs(l.u) &&
        std::fabs(f.v - l.v) <= 1e-8 + 1e-5 * std::fabs(l.v))
      p.pop_back();
  }
  if (p.size() < 3) throw std::invalid_argument("polygon: draw at least three corners");
  if (p.size() > static_cast<size_t>(kMostPolygonSides))
    throw std::invalid_argument(msg::kPolygonTooManyCorners(std::to_string(kMostPolygonSides)));
  return p;
}

long regular_sides(double n) {
  // Halves go to the even number: 2.5 becomes 2 and is refused, 3.5 becomes 4. The upper limit is
  // tested before the cast, which a huge value would overflow.
  const double k = parity::round_half_even(n);
  if (k < 3) throw std::invalid_argument("regular polygon: at least 3 sides");
  if (k > static_cast<double>(kMostPolygonSides))
    throw std::invalid_argument(msg::kPolygonTooManySides(std::to_string(kMostPolygonSides)));
  return static_cast<long>(k);
}

Poly regular_corners(double xc, double yc, double r, long n, double a0) {
  Poly out;
  for (long i = 0; i < n; ++i) {
    const double t = a0 + 2 * kPi * i / n;
    out.push_back({xc + r * std::cos(t), yc + r * std::sin(t)});
  }
  return out;
}

// n counts the steps of a half turn, so the outline has 2n points.
Poly circle_outline(double xc, double yc, double r, long n) {
  Poly out;
  for (long k = 0; k < 2 * n; ++k) {
    const double t = k * kPi / n;
    out.push_back({xc + r * std::cos(t), yc + r * std::sin(t)});
  }
  return out;
}

Poly slot_outline(double x1, double y1, double x2, double y2, double r, long n) {
  if (x1 == x2 && y1 == y2)  // no tolerance: centres a last digit apart pass
    throw std::invalid_argument("slot: the two centres coincide (use a circle)");
  const double ang = std::atan2(y2 - y1, x2 - x1);
  Poly out;
  // Both half circles include their ends, 2n + 2 points in all; the straight sides are the gaps
  // between them.
  for (long j = 0; j <= n; ++j) {
    const double t = ang - kPi / 2 + j * kPi / n;
    out.push_back({x2 + r * std::cos(t), y2 + r * std::sin(t)});
  }
  for (long j = 0; j <= n; ++j) {
    const double t = ang + kPi / 2 + j * kPi / n;
    out.push_back({x1 + r * std::cos(t), y1 + r * std::sin(t)});
  }
  return out;
}

Poly cornered_outline(Poly pts, double radius, long n) {
  if (signed_area(pts) < 0) std::reverse(pts.begin(), pts.end());
  if (radius < 0) throw std::invalid_argument("the corner radius cannot be negative");
  if (self_intersecting(pts)) throw std::invalid_argument("polygon: the sides cross each other");
  const auto rounded = fillets(pts, radius);
  const long m = std::max(n / 6, 4L);
  Poly out;
  for (size_t i = 0; i < pts.size(); ++i) {
    if (!rounded[i]) {
      out.push_back(pts[i]);
      continue;
    }
    const Fillet& f = *rounded[i];
    out.push_back(f.in);
    // A rounding turns by less than pi, so the short way is right at inward corners too, where it
    // runs clockwise. f.in goes in first because the arc's points leave it out.
    const Poly arc = short_arc_points(f.centre, f.in, f.out, m);
    out.insert(out.end(), arc.begin(), arc.end());
  }
  return out;
}

}  // namespace kx::sketch
