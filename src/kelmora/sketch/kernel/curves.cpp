// Arc angles, arc pieces and the sampling of arcs, circles and Catmull-Rom splines.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "kx_parity.hpp"
#include "sketch2d.hpp"

namespace kx::sketch {

namespace {
// Turns arcs, circles and splines into point lists, with angles in radians about a centre.
// arc_angles measures the counter-clockwise turn from a to b, and both arc_samples and arc_pieces
// build on it; short_arc_points takes the shorter way round instead, in either direction.
// join_samples strings parts that share their end points into one outline.
constexpr double kPi = std::numbers::pi;
constexpr double kTau = 2.0 * std::numbers::pi;
Pt on_circle(Pt c, double r, double t) { return {c.u + r * std::cos(t), c.v + r * std::sin(t)}; }
}  // namespace

ArcAngles arc_angles(Pt c, Pt a, Pt b) {
  const double start = std::atan2(a.v - c.v, a.u - c.u);
  const double end = std::atan2(b.v - c.v, b.u - c.u);
  double sweep = parity::floor_mod(end - start, kTau);
  // Coinciding directions mean a full turn, not an empty arc. Otherwise a at 0 and b at -pi/2 give
  // a sweep of 3pi/2.
  if (sweep < 1e-12) sweep = kTau;
  return {start, sweep};
}

Poly short_arc_points(Pt c, Pt a, Pt b, long n) {
  const double r = norm(a - c);
  const double a0 = std::atan2(a.v - c.v, a.u - c.u);
  const double a1 = std::atan2(b.v - c.v, b.u - c.u);
  // Shifting by pi before and after the modulo brings the turn into [-pi, pi), so its sign carries
  // the direction.
  const double d = parity::floor_mod(a1 - a0 + kPi, kTau) - kPi;
  Poly out;
  // Starts at k = 1: the caller has to place a itself.
  for (long k = 1; k <= n; ++k) out.push_back(on_circle(c, r, a0 + d * k / n));
  return out;
}

Poly spline_points(const Poly& p, bool closed, long n) {
  const size_t k = p.size();
  if (k < 2 || (k == 2 && !closed)) return p;
  Poly q;
  // The spline needs a neighbour beyond each end of every span: a closed one wraps round, an open
  // one mirrors its second and its last but one point.
  if (closed) {
    q.push_back(p[k - 1]);
    q.insert(q.end(), p.begin(), p.end());
    q.push_back(p[0]);
    q.push_back(p[1]);
  } else {
    q.push_back(2.0 * p[0] - p[1]);
    q.insert(q.end(), p.begin(), p.end());
    q.push_back(2.0 * p[k - 1] - p[k - 2]);
  }
  const size_t spans = closed ? k : k - 1;
  // Knots are spaced by the square root of the chord (centripetal). The floor of 1e-12 keeps the
  // knots of repeated points apart, so no divisor below becomes zero.
  auto tj = [](double ti, Pt a, Pt b) { return ti + std::sqrt(std::max(norm(b - a), 1e-12)); };
  Poly out{p[0]};
  for (size_t i = 0; i < spans; ++i) {
    const Pt p0 = q[i], p1 = q[i + 1], p2 = q[i + 2], p3 = q[i + 3];
    const double t0 = 0.0;
    const double t1 = tj(t0, p0, p1), t2 = tj(t1, p1, p2), t3 = tj(t2, p2, p3);
    for (long s = 1; s <= n; ++s) {
      const double t = t1 + (t2 - t1) * s / n;
      const Pt a1 = (t1 - t) / (t1 - t0) * p0 + (t - t0) / (t1 - t0) * p1;
      const Pt a2 = (t2 - t) / (t2 - t1) * p1 + (t - t1) / (t2 - t1) * p2;
      const Pt a3 = (t3 - t) / (t3 - t2) * p2 + (t - t2) / (t3 - t2) * p3;
      const Pt b1 = (t2 - t) / (t2 - t0) * a1 + (t - t0) / (t2 - t0) * a2;
      const Pt b2 = (t3 - t) / (t3 - t1) * a2 + (t - t1) / (t3 - t1) * a3;
      out.push_back((t2 - t) / (t2 - t1) * b1 + (t - t1) / (t2 - t1) * b2);
    }
  }
  return out;
}

Poly arc_samples(Pt c, Pt a, Pt b, long n) {
  const double r = norm(a - c);
  const auto [start, sweep] = arc_angles(c, a, b);
  // k counts points, both ends included: a quarter turn with n = 64 gives 16 + 2 = 18 points in 17
  // steps.
  const long k = std::max(4L, static_cast<long>(n * sweep / kTau) + 2);
  Poly out;
  for (long s = 0; s < k; ++s) out.push_back(on_circle(c, r, start + sweep * s / (k - 1)));
  // The exact b replaces the computed point, so the next part can start on it without a rounding
  // gap.
  out.back() = b;
  return out;
}

Poly circle_samples(Pt c, double r, long n) {
  Poly out;
  const long m = 2 * n;
  for (long s = 0; s < m; ++s) out.push_back(on_circle(c, r, kTau * s / m));
  return out;
}

std::vector<ArcPiece> arc_pieces(Pt c, Pt a, Pt b, bool forward) {
  const double r = norm(a - c);
  const auto [a0, sweep] = arc_angles(c, a, b);
  // Keeps each piece at 162 degrees or less, clear of the half turn where the direction of an arc
  // is ambiguous. A full circle gives ceil(2.22) = 3 pieces.
  const long n = static_cast<long>(std::ceil(sweep / (kPi * 0.9)));
  Poly p;
  for (long k = 0; k <= n; ++k) p.push_back(on_circle(c, r, a0 + sweep * k / n));
  p.front() = a;
  p.back() = b;
  std::vector<ArcPiece> out;
  // Backwards, both the order of the pieces and the ends of each are swapped, so the chain runs
  // from b to a.
  if (forward)
    for (long k = 0; k < n; ++k) out.push_back({p[k], c, p[k + 1]});
  else
    for (long k = n - 1; k >= 0; --k) out.push_back({p[k + 1], c, p[k]});
  return out;
}

Poly join_samples(const std::vector<Poly>& parts, bool closed) {
  Poly out;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Poly& s = parts[i];
    if (s.empty()) continue;
    out.insert(out.end(), s.begin() + (i == 0 ? 0 : 1), s.end());
  }
  if (closed && out.size() >= 2) {
    double big = 0.0;
    for (const Pt& p : out) big = std::max({big, std::fabs(p.u), std::fabs(p.v)});
    // A closed outline leaves its last side implicit, so a repeated first point is dropped; the
    // tolerance grows with the coordinates.
    if (norm(out.front() - out.back()) < 1e-12 * (1.0 + big)) out.pop_back();
  }
  return out;
}

}  // namespace kx::sketch
