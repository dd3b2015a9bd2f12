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

std::optional<HalfAxis> half_axis(const Frame& view, const std::vector<SpaceCircle>& circles, const double lo[3],
                                  const double hi[3], std::optional<bool> vertical) {
  auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const double diag = std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
  // Circles fitted to a mesh's nodes: their centres agree to a thousandth of the part.
  const double near = 1e-3 * diag;
  auto inside = [&](const double* c) {
    for (int i = 0; i < 3; ++i)
      if (!(c[i] >= lo[i] - near && c[i] <= hi[i] + near)) return false;
    return true;
  };
  std::optional<HalfAxis> out;
  double best = 0;
  for (int v = 1; v >= 0; --v) {
    if (vertical && *vertical != (v == 1)) continue;
    const double* along = v ? view.up : view.right;
    const double* across = v ? view.right : view.up;
    double across_extent = 0;
    for (int i = 0; i < 3; ++i) across_extent += std::fabs(across[i]) * (hi[i] - lo[i]);
    // The round edges about this direction centred inside the part, by the line they turn
    // about: an arc fitted to a long curve can be centred far outside the part.
    struct Line {
      double at, depth, r;
    };
    std::vector<Line> lines;
    for (const SpaceCircle& c : circles) {
      if (!(std::fabs(dot(c.n, along)) > 1 - 1e-6) || !inside(c.c)) continue;
      const double at = dot(c.c, across), depth = dot(c.c, view.towards);
      auto same = std::find_if(lines.begin(), lines.end(), [&](const Line& l) {
        return std::fabs(l.at - at) <= near && std::fabs(l.depth - depth) <= near;
      });
      if (same == lines.end()) lines.push_back({at, depth, c.r});
      else same->r = std::max(same->r, c.r);
    }
    for (const Line& l : lines) {
      const double share = 2 * l.r / std::max(across_extent, 1e-300);
      if (!(share >= 0.5) || share <= best) continue;
      best = share;
      out = HalfAxis{v == 1, l.at, l.depth};
    }
  }
  return out;
}

bool mirror_symmetric(const std::vector<std::vector<double>>& lines, bool vertical, double at, double tol) {
  const int k = vertical ? 0 : 1;
  struct Seg {
    double a[2], b[2];
  };
  std::vector<Seg> mirrored;
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  for (const std::vector<double>& P : lines)
    for (size_t i = 0; i + 3 < P.size(); i += 2) {
      Seg s{{P[i], P[i + 1]}, {P[i + 2], P[i + 3]}};
      s.a[k] = 2 * at - s.a[k], s.b[k] = 2 * at - s.b[k];
      for (int c = 0; c < 2; ++c) {
        lo[c] = std::min({lo[c], s.a[c], s.b[c]});
        hi[c] = std::max({hi[c], s.a[c], s.b[c]});
      }
      mirrored.push_back(s);
    }
  if (mirrored.empty()) return false;
  // The mirrored pieces sorted into a grid of cells, each piece into every cell its box
  // (grown by tol) touches.
  const double span = std::max(hi[0] - lo[0], hi[1] - lo[1]);
  const double cell = std::max(span / 128, 2 * tol) + 1e-300;
  const int G[2] = {static_cast<int>((hi[0] - lo[0]) / cell) + 1, static_cast<int>((hi[1] - lo[1]) / cell) + 1};
  std::vector<std::vector<size_t>> grid(static_cast<size_t>(G[0]) * static_cast<size_t>(G[1]));
  auto index = [&](double v, int c) { return std::clamp(static_cast<int>(std::floor((v - lo[c]) / cell)), 0, G[c] - 1); };
  for (size_t i = 0; i < mirrored.size(); ++i) {
    const Seg& s = mirrored[i];
    const int x0 = index(std::min(s.a[0], s.b[0]) - tol, 0), x1 = index(std::max(s.a[0], s.b[0]) + tol, 0);
    const int y0 = index(std::min(s.a[1], s.b[1]) - tol, 1), y1 = index(std::max(s.a[1], s.b[1]) + tol, 1);
    for (int x = x0; x <= x1; ++x)
      for (int y = y0; y <= y1; ++y) grid[static_cast<size_t>(x) * static_cast<size_t>(G[1]) + static_cast<size_t>(y)].push_back(i);
  }
  auto near = [&](double px, double py) {
    if (px < lo[0] - tol || px > hi[0] + tol || py < lo[1] - tol || py > hi[1] + tol) return false;
    for (size_t i : grid[static_cast<size_t>(index(px, 0)) * static_cast<size_t>(G[1]) + static_cast<size_t>(index(py, 1))]) {
      const Seg& s = mirrored[i];
      const double dx = s.b[0] - s.a[0], dy = s.b[1] - s.a[1], L2 = dx * dx + dy * dy;
      const double t = L2 > 0 ? std::clamp(((px - s.a[0]) * dx + (py - s.a[1]) * dy) / L2, 0.0, 1.0) : 0.0;
      if (std::hypot(s.a[0] + t * dx - px, s.a[1] + t * dy - py) <= tol) return true;
    }
    return false;
  };
  for (const std::vector<double>& P : lines)
    for (size_t i = 0; i + 1 < P.size(); i += 2) {
      if (!near(P[i], P[i + 1])) return false;
      if (i + 3 < P.size() && !near((P[i] + P[i + 2]) / 2, (P[i + 1] + P[i + 3]) / 2)) return false;
    }
  return true;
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
