// The cutting planes of section views and the boxes taken out for half sections, the axis a
// half section splits on, and the trimming that keeps a half section's hidden lines on the
// side of its axis line that is not cut.
#include <algorithm>
#include <cmath>
#include <optional>

#include "layout_kernel.hpp"

namespace kx::drawing::layout {

SectionPlane section_plane(const Frame& parent, bool horizontal, bool flip, double at) {
  SectionPlane s{};
  const double* axis = horizontal ? parent.up : parent.right;
  // A horizontal line keeps what lies below it; a vertical one what lies right of it.
  const double sign = horizontal ? (flip ? -1.0 : 1.0) : (flip ? 1.0 : -1.0);
  for (int i = 0; i < 3; ++i) {
    s.normal[i] = sign * axis[i];
    s.point[i] = at * axis[i];
    s.up[i] = 0.0;
  }
  if (std::fabs(s.normal[2]) < 0.9) s.up[2] = 1.0;
  else s.up[1] = s.normal[2] > 0 ? 1.0 : -1.0;
  return s;
}

bool along_axes(const double v[3]) {
  for (int i = 0; i < 3; ++i) {
    const double a = std::fabs(v[i]), b = std::nearbyint(a);
    if (!(std::fabs(a - b) <= 1e-8 + 1e-5 * std::fabs(b))) return false;
  }
  return true;
}

namespace {
int largest(const double v[3]) {
  int k = 0;
  for (int i = 1; i < 3; ++i)
    if (std::fabs(v[i]) > std::fabs(v[k])) k = i;
  return k;
}
}  // namespace

BoxCorners half_section_box(const Frame& view, double size, double at, bool vertical, double depth, double reach) {
  if (!along_axes(view.towards) || !along_axes(view.up))
    throw std::invalid_argument("half sections are made of the front, top, side, back and bottom views");
  const double big = std::max(200.0 * size * 50, 2 * reach);
  BoxCorners b{};
  for (int i = 0; i < 3; ++i) b.lo[i] = -big, b.hi[i] = big;
  // Everything with p . axis >= value, along the model axis that axis lies on.
  auto from = [&](const double* axis, double value) {
    const int k = largest(axis);
    if (axis[k] > 0) b.lo[k] = value;
    else b.hi[k] = -value;
  };
  from(view.towards, depth);
  from(vertical ? view.right : view.up, at);
  return b;
}

HalfAxis half_axis(const Frame& view, const std::vector<SpaceCircle>& circles, const double lo[3], const double hi[3],
                   std::optional<bool> vertical) {
  auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  double mid[3];
  for (int i = 0; i < 3; ++i) mid[i] = (lo[i] + hi[i]) / 2;
  const bool upright = vertical.value_or(false);
  HalfAxis out{upright, dot(mid, upright ? view.right : view.up), dot(mid, view.towards)};
  // A part turned about an axis along the view's up (or right) direction: its round edges
  // about that axis, the largest of them as wide as half the part across the view or more.
  double best = 0;
  for (int v = 1; v >= 0; --v) {
    if (vertical && *vertical != (v == 1)) continue;
    const double* along = v ? view.up : view.right;
    const double* across = v ? view.right : view.up;
    double across_extent = 0;
    for (int i = 0; i < 3; ++i) across_extent += std::fabs(across[i]) * (hi[i] - lo[i]);
    const SpaceCircle* big = nullptr;
    for (const SpaceCircle& c : circles)
      if (std::fabs(dot(c.n, along)) > 1 - 1e-6 && (!big || c.r > big->r)) big = &c;
    if (!big || !(2 * big->r >= 0.5 * across_extent)) continue;
    const double share = 2 * big->r / std::max(across_extent, 1e-300);
    if (share <= best) continue;
    best = share;
    out = {v == 1, dot(big->c, across), dot(big->c, view.towards)};
  }
  return out;
}

std::vector<std::pair<size_t, size_t>> low_runs(const double* P, size_t n, double limit, int coord) {
  std::vector<std::pair<size_t, size_t>> runs;
  size_t start = 0;
  bool open = false;
  for (size_t k = 0; k <= n; ++k) {
    if (k < n && P[2 * k + coord] <= limit) {
      if (!open) start = k, open = true;
      continue;
    }
    if (open) {
      if (k - start >= 2) runs.push_back({start, k});
      open = false;
    }
  }
  return runs;
}

}  // namespace kx::drawing::layout
