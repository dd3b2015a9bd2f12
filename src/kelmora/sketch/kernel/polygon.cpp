// Signed area, crossing sides and the inside test of closed polylines.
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
