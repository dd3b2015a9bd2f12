// Signed area, crossing sides and the inside test of closed polylines.
#include <algorithm>
#include <cmath>

#include "sketch2d.hpp"

namespace kx::sketch {

double norm(Pt a) { return std::hypot(a.u, a.v); }

double signed_area(const Poly& p) {
  const size_t m = p.size();
  double s1 = 0.0, s2 = 0.0;
  for (size_t i = 0; i < m; ++i) {
    const Pt& a = p[i];
    const Pt& b = p[(i + 1) % m];
    s1 += a.u * b.v;
    s2 += a.v * b.u;
  }
  return 0.5 * (s1 - s2);
}

namespace {
double orient(Pt p, Pt q, Pt r) { return (q.u - p.u) * (r.v - p.v) - (q.v - p.v) * (r.u - p.u); }
}  // namespace

bool segments_cross(Pt a, Pt b, Pt c, Pt d) {
  const double o1 = orient(a, b, c), o2 = orient(a, b, d);
  const double o3 = orient(c, d, a), o4 = orient(c, d, b);
  return o1 * o2 < 0 && o3 * o4 < 0;
}

bool self_intersecting(const Poly& p) {
  const size_t k = p.size();
  for (size_t i = 0; i < k; ++i)
    for (size_t j = i + 2; j < k; ++j) {
      if (i == 0 && j == k - 1) continue;
      if (segments_cross(p[i], p[(i + 1) % k], p[j], p[(j + 1) % k])) return true;
    }
  return false;
}

std::optional<std::pair<size_t, size_t>> crossing_pieces(const std::vector<Poly>& pieces) {
  // Bounding boxes first: most pairs of pieces lie apart.
  struct Box {
    double u0, v0, u1, v1;
  };
  std::vector<Box> boxes;
  for (const Poly& p : pieces) {
    Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Pt& q : p) b = {std::min(b.u0, q.u), std::min(b.v0, q.v), std::max(b.u1, q.u), std::max(b.v1, q.v)};
    boxes.push_back(b);
  }
  Box all{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const Box& b : boxes) all = {std::min(all.u0, b.u0), std::min(all.v0, b.v0), std::max(all.u1, b.u1), std::max(all.v1, b.v1)};
  // Pieces that meet end to end, tangent ones above all, cross there by rounding only.
  const double tol = 1e-6 * std::hypot(all.u1 - all.u0, all.v1 - all.v0);
  auto at_an_end = [&](const Poly& p, const Poly& q, Pt x) {
    for (Pt e : {p.front(), p.back(), q.front(), q.back()})
      if (norm(x - e) <= tol) return true;
    return false;
  };
  for (size_t i = 0; i < pieces.size(); ++i)
    for (size_t j = i; j < pieces.size(); ++j) {
      const Box &a = boxes[i], &b = boxes[j];
      if (a.u1 < b.u0 || b.u1 < a.u0 || a.v1 < b.v0 || b.v1 < a.v0) continue;
      const Poly &p = pieces[i], &q = pieces[j];
      if (p.size() < 2 || q.size() < 2) continue;
      for (size_t k = 0; k + 1 < p.size(); ++k)
        for (size_t l = (i == j ? k + 2 : 0); l + 1 < q.size(); ++l) {
          const Pt a0 = p[k], a1 = p[k + 1], b0 = q[l], b1 = q[l + 1];
          if (!segments_cross(a0, a1, b0, b1)) continue;
          const Pt d = a1 - a0, e = b1 - b0;
          const double t = ((b0.u - a0.u) * e.v - (b0.v - a0.v) * e.u) / (d.u * e.v - d.v * e.u);
          if (!at_an_end(p, q, a0 + t * d)) return std::make_pair(i, j);
        }
    }
  return std::nullopt;
}

bool inside(const Poly& p, Pt q) {
  const size_t m = p.size();
  bool odd = false;
  for (size_t i = 0; i < m; ++i) {
    const Pt& s = p[i];
    const Pt& t = p[(i + m - 1) % m];
    if ((s.v > q.v) == (t.v > q.v)) continue;  // horizontal sides never get here
    const double x = (t.u - s.u) * (q.v - s.v) / (t.v - s.v) + s.u;
    if (q.u < x) odd = !odd;
  }
  return odd;
}

}  // namespace kx::sketch
