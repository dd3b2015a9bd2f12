// The cutting planes of section views and the boxes taken out for half sections, with the
// trimming that keeps a half section's hidden lines below its axis line.
#include <cmath>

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

BoxCorners half_section_box(const Frame& view, double size, double at) {
  if (!along_axes(view.towards) || !along_axes(view.up))
    throw std::invalid_argument("half sections are made of the front, top, side, back and bottom views");
  const double big = 200.0 * size * 50;
  BoxCorners b{};
  for (int i = 0; i < 3; ++i) b.lo[i] = -big, b.hi[i] = big;
  const int i = largest(view.towards);
  if (view.towards[i] > 0) b.lo[i] = 0.0;
  else b.hi[i] = 0.0;
  const int j = largest(view.up);
  if (view.up[j] > 0) b.lo[j] = at;
  else b.hi[j] = -at;
  return b;
}

std::vector<std::pair<size_t, size_t>> low_runs(const double* P, size_t n, double limit) {
  std::vector<std::pair<size_t, size_t>> runs;
  size_t start = 0;
  bool open = false;
  for (size_t k = 0; k <= n; ++k) {
    if (k < n && P[2 * k + 1] <= limit) {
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
