#include "hits.hpp"

#include <cmath>

namespace kx::hits {

std::ptrdiff_t area_at(const double* s, const double* depth, const std::uint8_t* face, std::size_t m, double px,
                       double py) {
  auto cross = [](double ox, double oy, double ux, double uy, double wx, double wy) {
    return (ux - ox) * (wy - oy) - (uy - oy) * (wx - ox);
  };
  bool any_face = false;
  std::ptrdiff_t best = -1;
  double best_depth = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < m; ++i) {
      const double* t = s + 6 * i;
      const double d1 = cross(t[0], t[1], t[2], t[3], px, py);
      const double d2 = cross(t[2], t[3], t[4], t[5], px, py);
      const double d3 = cross(t[4], t[5], t[0], t[1], px, py);
      const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
      if (neg && pos) continue;
      if (pass == 0) {
        any_face = any_face || face[i];
        continue;
      }
      if (any_face && !face[i]) continue;
      if (best < 0 || depth[i] > best_depth) {
        best = static_cast<std::ptrdiff_t>(i);
        best_depth = depth[i];
      }
    }
  }
  return best;
}

std::ptrdiff_t nearest(const double* s, const double* depth, std::size_t n, double px, double py, double radius,
                       double* dist) {
  std::ptrdiff_t best = -1;
  double key = 0, bd = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = std::hypot(s[2 * i] - px, s[2 * i + 1] - py);
    if (!(d <= radius)) continue;
    const double k = depth ? -(depth[i] - 1e-9 * d) : d;
    if (best < 0 || k < key) {
      best = static_cast<std::ptrdiff_t>(i);
      key = k;
      bd = d;
    }
  }
  if (dist) *dist = bd;
  return best;
}

}  // namespace kx::hits
