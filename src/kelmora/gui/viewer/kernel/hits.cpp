/*
 * Finds the triangle, point or segment under a pixel by testing every candidate in turn, with no
 * index and no state between calls. project makes the pixel positions such tests work on; it
 * returns no depth, so area_at takes depth from the model corners and nearest takes it from its
 * caller. The point form of nearest forwards to the segment form with null ends.
 */
#include "hits.hpp"

#include <algorithm>
#include <cmath>

namespace kx::hits {

std::ptrdiff_t area_at(const double* s, const double* T, const double w[3], const std::uint8_t* face, std::size_t m,
                       double px, double py) {
  auto depth_of = [&](std::size_t i) {
    const double* t = T + 9 * i;
    double d = 0;
    for (int c = 0; c < 3; ++c) d += (t[c] + t[3 + c] + t[6 + c]) / 3 * w[c];
    return d;
  };
  auto cross = [](double ox, double oy, double ux, double uy, double wx, double wy) {
    return (ux - ox) * (wy - oy) - (uy - oy) * (wx - ox);
  };
  bool any_face = false;
  std::ptrdiff_t best = -1;
  double best_depth = 0;
  // The first pass only learns whether a flagged triangle lies under the pixel; the second picks
  // the largest depth. A flagged triangle therefore wins even over an unflagged one nearer the
  // eye.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < m; ++i) {
      const double* t = s + 6 * i;
      const double d1 = cross(t[0], t[1], t[2], t[3], px, py);
      const double d2 = cross(t[2], t[3], t[4], t[5], px, py);
      const double d3 = cross(t[4], t[5], t[0], t[1], px, py);
      // A zero counts as neither sign, so a pixel on an edge stays inside, and rejecting only
      // mixed signs accepts both windings.
      const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
      if (neg && pos) continue;
      if (pass == 0) {
        any_face = any_face || face[i];
        continue;
      }
      if (any_face && !face[i]) continue;
      const double d = depth_of(i);
      if (best < 0 || d > best_depth) {
        best = static_cast<std::ptrdiff_t>(i);
        best_depth = d;
      }
    }
  }
  return best;
}

std::ptrdiff_t nearest(const double* s, const double* e, const double* depth, const double* depth_e, std::size_t n,
                       double px, double py, double radius, double* dist) {
  std::ptrdiff_t best = -1;
  double key = 0, bd = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double ax = s[2 * i], ay = s[2 * i + 1];
    double t = 0;
    if (e) {
      const double dx = e[2 * i] - ax, dy = e[2 * i + 1] - ay, len2 = dx * dx + dy * dy;
      // Position of the closest point, clamped to the segment: from (0,0) to (10,0) with the
      // pointer at (13,4), t = 1.3 becomes 1 and d is 5. A segment without length keeps t = 0, its
      // start.
      if (len2 > 0) t = std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0);
    }
    const double qx = e ? ax + t * (e[2 * i] - ax) : ax, qy = e ? ay + t * (e[2 * i + 1] - ay) : ay;
    const double d = std::hypot(qx - px, qy - py);
    // The negated test also drops a NaN distance.
    if (!(d <= radius)) continue;
    double k = d;
    if (depth) {
      const double z = depth_e ? depth[i] + t * (depth_e[i] - depth[i]) : depth[i];
      // Negated so that the smaller key wins in 3D as in 2D; the tiny d term lets pixel distance
      // settle equal depths.
      k = -(z - 1e-9 * d);
    }
    if (best < 0 || k < key) {
      best = static_cast<std::ptrdiff_t>(i);
      key = k;
      bd = d;
    }
  }
  // Receives 0 when nothing was hit, so the index has to be looked at first.
  if (dist) *dist = bd;
  return best;
}

std::ptrdiff_t nearest(const double* s, const double* depth, std::size_t n, double px, double py, double radius,
                       double* dist) {
  return nearest(s, nullptr, depth, nullptr, n, px, py, radius, dist);
}

void project(const double* P, std::size_t n, const double* M, const double* A, double* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const double x = P[3 * i], y = P[3 * i + 1], z = P[3 * i + 2];
    const double w = M[12] * x + M[13] * y + M[14] * z + M[15];
    const double u = (M[0] * x + M[1] * y + M[2] * z + M[3]) / w;
    const double v = (M[4] * x + M[5] * y + M[6] * z + M[7]) / w;
    out[2 * i] = A[0] * u + A[1] * v + A[2];
    out[2 * i + 1] = A[3] * u + A[4] * v + A[5];
  }
}

}  // namespace kx::hits
