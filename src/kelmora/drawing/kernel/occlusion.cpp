// The occlusion grid: projected surface triangles sorted into G x G screen cells, so that a
// point is tested only against the triangles whose bounding boxes share its cell.
#include <algorithm>
#include <cmath>

#include "drawing_kernel.hpp"

namespace kx::drawing {
namespace {

// Two passes over the triangles build the grid: the first measures each one and counts it into the
// cells its bounding box touches, the second files its number there. cell_index clamps those boxes
// into 0 to G - 1, so a corner on the far border, where the floor gives G, lands in the last cell.
// A query then walks the slice of items_ that belongs to the point's cell, and covers makes the
// exact test by barycentric coordinates and depth.
int cell_index(double v, double lo, double cell, int G) {
  double f = std::floor((v - lo) / cell);
  if (!(f >= 0)) return 0;
  if (f > G - 1) return G - 1;
  return static_cast<int>(f);
}

}  // namespace

Occluders::Occluders(const double* T2, const double* Tz, size_t m, int G)
    : T2_(T2, T2 + 6 * m), Tz_(Tz, Tz + 3 * m), det_(m), height_(m), G_(G) {
  double hi[2] = {1, 1};
  if (m > 0) {
    for (int c = 0; c < 2; ++c) {
      lo_[c] = hi[c] = T2[c];
      for (size_t i = 0; i < 3 * m; ++i) {
        lo_[c] = std::min(lo_[c], T2[2 * i + c]);
        hi[c] = std::max(hi[c], T2[2 * i + c]);
      }
    }
  }
  double span[2];
  for (int c = 0; c < 2; ++c) {
    span[c] = std::max(hi[c] - lo_[c], 1e-300);
    cell_[c] = span[c] / G;
  }
  const double big = std::max(span[0], span[1]);
  // The cut scales with the square of the larger span, so it does not depend on the drawing's
  // units: a span of 100 gives 1e-10. Triangles seen edge-on fall below it and are never filed,
  // which keeps hidden_except from dividing by their det_.
  const double flat = 1e-14 * big * big;
  std::vector<char> usable(m);
  std::vector<int> range(4 * m);
  for (size_t t = 0; t < m; ++t) {
    const double* p = &T2[6 * t];
    const double ux = p[2] - p[0], uy = p[3] - p[1], vx = p[4] - p[0], vy = p[5] - p[1];
    det_[t] = ux * vy - uy * vx;
    const double l0 = std::hypot(p[2] - p[0], p[3] - p[1]), l1 = std::hypot(p[4] - p[2], p[5] - p[3]),
                 l2 = std::hypot(p[0] - p[4], p[1] - p[5]);
    // Twice the area over the longest edge is the smallest altitude of the triangle; covers needs
    // it to turn a distance into a barycentric bound.
    height_[t] = std::fabs(det_[t]) / std::max(std::max(l0, std::max(l1, l2)), 1e-300);
    usable[t] = std::fabs(det_[t]) > flat;
    for (int c = 0; c < 2; ++c) {
      const double a = std::min(p[c], std::min(p[2 + c], p[4 + c]));
      const double b = std::max(p[c], std::max(p[2 + c], p[4 + c]));
      range[4 * t + 2 * c] = cell_index(a, lo_[c], cell_[c], G);
      range[4 * t + 2 * c + 1] = cell_index(b, lo_[c], cell_[c], G);
    }
  }
  const size_t cells = static_cast<size_t>(G) * static_cast<size_t>(G);
  // Counts go in one place to the right, so the running sum leaves the first item of cell c in
  // start_[c] and its end in start_[c + 1]: counts 2, 0, 3 become 0, 2, 2, 5.
  start_.assign(cells + 1, 0);
  for (size_t t = 0; t < m; ++t) {
    if (!usable[t]) continue;
    for (int i = range[4 * t]; i <= range[4 * t + 1]; ++i)
      for (int j = range[4 * t + 2]; j <= range[4 * t + 3]; ++j) ++start_[static_cast<size_t>(i * G + j) + 1];
  }
  for (size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
  items_.resize(static_cast<size_t>(start_[cells]));
  std::vector<int64_t> fill(start_.begin(), start_.end() - 1);
  for (size_t t = 0; t < m; ++t) {
    if (!usable[t]) continue;
    for (int i = range[4 * t]; i <= range[4 * t + 1]; ++i)
      for (int j = range[4 * t + 2]; j <= range[4 * t + 3]; ++j)
        items_[static_cast<size_t>(fill[static_cast<size_t>(i * G + j)]++)] = static_cast<int64_t>(t);
  }
}

bool Occluders::covers(size_t t, double px, double py, double pz, double tol, double margin) const {
  const double* p = &T2_[6 * t];
  const double e1x = p[2] - p[0], e1y = p[3] - p[1], e2x = p[4] - p[0], e2y = p[5] - p[1];
  const double qx = px - p[0], qy = py - p[1];
  const double l1 = (qx * e2y - qy * e2x) / det_[t];
  const double l2 = (e1x * qy - e1y * qx) / det_[t];
  const double l0 = 1 - l1 - l2;
  // A barycentric coordinate times its altitude is the distance to that edge, so a point must lie
  // more than margin inside: height 2 and margin 0.1 ask for coordinates above 0.05. The floor of
  // 1e-7 rejects points on an edge even with no margin.
  const double eps = std::max(margin / std::max(height_[t], 1e-300), 1e-7);
  if (!(l0 > eps && l1 > eps && l2 > eps)) return false;
  const double* z = &Tz_[3 * t];
  return l0 * z[0] + l1 * z[1] + l2 * z[2] > pz + tol;
}

void Occluders::hidden(const double* P2, const double* Pz, size_t n, double tol, double margin, bool* out) const {
  hidden_except(P2, Pz, n, tol, margin, 0, 0, out);
}

void Occluders::hidden_except(const double* P2, const double* Pz, size_t n, double tol, double margin, size_t skip_begin,
                              size_t skip_end, bool* out) const {
  hidden_except(P2, Pz, n, tol, margin, {{skip_begin, skip_end}}, out);
}

void Occluders::hidden_except(const double* P2, const double* Pz, size_t n, double tol, double margin,
                              const std::vector<std::pair<size_t, size_t>>& skip, bool* out) const {
  auto skipped = [&](size_t t) {
    for (const auto& [b, e] : skip)
      if (t >= b && t < e) return true;
    return false;
  };
  for (size_t k = 0; k < n; ++k) {
    out[k] = false;
    if (items_.empty()) continue;
    const double fi = std::floor((P2[2 * k] - lo_[0]) / cell_[0]);
    const double fj = std::floor((P2[2 * k + 1] - lo_[1]) / cell_[1]);
    // Points are not clamped as the boxes are. One outside the grid, on its far border or not a
    // number stays visible, and nothing is lost, since covers accepts strictly inner points only.
    if (!(fi >= 0 && fi <= G_ - 1 && fj >= 0 && fj <= G_ - 1)) continue;
    const size_t c = static_cast<size_t>(fi) * static_cast<size_t>(G_) + static_cast<size_t>(fj);
    for (int64_t s = start_[c]; s < start_[c + 1]; ++s) {
      const size_t t = static_cast<size_t>(items_[static_cast<size_t>(s)]);
      if (skipped(t)) continue;
      if (covers(t, P2[2 * k], P2[2 * k + 1], Pz[k], tol, margin)) {
        out[k] = true;
        break;
      }
    }
  }
}

}  // namespace kx::drawing
