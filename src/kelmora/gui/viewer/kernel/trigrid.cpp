/*
 * Looks up the triangle around a point through a uniform grid. The constructor copies the mesh,
 * sizes the grid, counts the entries of each cell and then fills one packed list; nothing changes
 * afterwards, so lookups may run side by side. A triangle is entered in every cell its bounding
 * box touches, which is why find can settle a point from a single cell.
 */
#include "trigrid.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kx::viewer {

TriangleGrid::TriangleGrid(const double* x, const double* y, std::size_t n_nodes, const std::int64_t* tris,
                           std::size_t n_tris)
    : x_(x, x + n_nodes), y_(y, y + n_nodes), tris_(tris, tris + 3 * n_tris), n_tris_(n_tris) {
  // Has to come first, as everything below indexes x_ and y_ by these numbers.
  for (std::int64_t v : tris_)
    if (v < 0 || static_cast<std::size_t>(v) >= n_nodes) throw std::out_of_range("a triangle names a missing node");
  double x1 = -INFINITY, y1 = -INFINITY;
  x0_ = INFINITY;
  y0_ = INFINITY;
  // Only nodes that triangles use shape the box, so stray nodes do not stretch the cells.
  for (std::int64_t v : tris_) {
    x0_ = std::min(x0_, x_[v]);
    y0_ = std::min(y0_, y_[v]);
    x1 = std::max(x1, x_[v]);
    y1 = std::max(y1, y_[v]);
  }
  if (n_tris == 0) {
    start_.assign(2, 0);
    return;
  }
  const double w = std::max(x1 - x0_, 1e-300), h = std::max(y1 - y0_, 1e-300);
  // About half as many cells as triangles, shaped like the box.
  const double cells = std::max(1.0, 0.5 * static_cast<double>(n_tris));
  // A 4 x 1 box with 32 triangles wants 16 cells: side = sqrt(4 / 16) = 0.5, hence 8 x 2.
  const double side = std::sqrt(w * h / cells);
  // The cap bounds memory when a very thin box would ask for a huge number of cells along its
  // length.
  nx_ = static_cast<std::size_t>(std::clamp(std::ceil(w / side), 1.0, 4096.0));
  ny_ = static_cast<std::size_t>(std::clamp(std::ceil(h / side), 1.0, 4096.0));
  cw_ = w / static_cast<double>(nx_);
  ch_ = h / static_cast<double>(ny_);
  auto range = [&](std::size_t t, std::size_t& i0, std::size_t& i1, std::size_t& j0, std::size_t& j1) {
    double a = INFINITY, b = -INFINITY, c = INFINITY, d = -INFINITY;
    for (int k = 0; k < 3; ++k) {
      const std::int64_t v = tris_[3 * t + k];
      a = std::min(a, x_[v]);
      b = std::max(b, x_[v]);
      c = std::min(c, y_[v]);
      d = std::max(d, y_[v]);
    }
    auto cell = [](double s, double lo, double size, std::size_t n) {
      // The clamp puts a corner on the far edge into the last cell, matching what find does with
      // such a point.
      const double f = std::floor((s - lo) / size);
      return static_cast<std::size_t>(std::clamp(f, 0.0, static_cast<double>(n - 1)));
    };
    i0 = cell(a, x0_, cw_, nx_);
    i1 = cell(b, x0_, cw_, nx_);
    j0 = cell(c, y0_, ch_, ny_);
    j1 = cell(d, y0_, ch_, ny_);
  };
  // Counts sit one place to the right so they sum directly into starts: cells with 2, 0 and 3
  // entries give start_ 0, 2, 2, 5.
  std::vector<std::size_t> count(nx_ * ny_ + 1, 0);
  for (std::size_t t = 0; t < n_tris; ++t) {
    std::size_t i0, i1, j0, j1;
    range(t, i0, i1, j0, j1);
    for (std::size_t j = j0; j <= j1; ++j)
      for (std::size_t i = i0; i <= i1; ++i) ++count[j * nx_ + i + 1];
  }
  start_.assign(nx_ * ny_ + 1, 0);
  for (std::size_t c = 0; c < nx_ * ny_; ++c) start_[c + 1] = start_[c] + count[c + 1];
  items_.resize(start_.back());
  // The next free place of each cell; a copy, because start_ must keep the beginnings.
  std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
  for (std::size_t t = 0; t < n_tris; ++t) {  // in triangle order, so each cell lists ascending
    std::size_t i0, i1, j0, j1;
    range(t, i0, i1, j0, j1);
    for (std::size_t j = j0; j <= j1; ++j)
      for (std::size_t i = i0; i <= i1; ++i) items_[fill[j * nx_ + i]++] = static_cast<std::int64_t>(t);
  }
}

bool TriangleGrid::holds(std::size_t t, double px, double py) const {
  const std::int64_t a = tris_[3 * t], b = tris_[3 * t + 1], c = tris_[3 * t + 2];
  const double ax = x_[a], ay = y_[a], bx = x_[b], by = y_[b], cx = x_[c], cy = y_[c];
  const double d = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
  // A triangle without area holds no point, and d is a divisor below.
  if (d == 0) return false;
  // s and r are the weights of corners b and c. Dividing by the signed d makes the winding
  // irrelevant.
  const double s = ((px - ax) * (cy - ay) - (cx - ax) * (py - ay)) / d;
  const double r = ((bx - ax) * (py - ay) - (px - ax) * (by - ay)) / d;
  // Weights have no unit, so this tolerance scales with the triangle; it keeps a point on a shared
  // edge from slipping between both neighbours through rounding.
  const double eps = 1e-12;
  return s >= -eps && r >= -eps && s + r <= 1 + eps;
}

std::int64_t TriangleGrid::find(double px, double py) const {
  if (!(std::isfinite(px) && std::isfinite(py)) || n_tris_ == 0) return -1;
  const double fi = std::floor((px - x0_) / cw_), fj = std::floor((py - y0_) / ch_);
  // A point on the box's far edge belongs to the last cell.
  const double ei = fi == static_cast<double>(nx_) ? fi - 1 : fi, ej = fj == static_cast<double>(ny_) ? fj - 1 : fj;
  // Compared as doubles before the casts, since a negative or huge value has no defined conversion
  // to size_t.
  if (ei < 0 || ej < 0 || ei >= static_cast<double>(nx_) || ej >= static_cast<double>(ny_)) return -1;
  const std::size_t c = static_cast<std::size_t>(ej) * nx_ + static_cast<std::size_t>(ei);
  // The cell lists ascend, so the first hit is the lowest-numbered triangle.
  for (std::size_t k = start_[c]; k < start_[c + 1]; ++k)
    if (holds(static_cast<std::size_t>(items_[k]), px, py)) return items_[k];
  return -1;
}

void TriangleGrid::find_many(const double* px, const double* py, std::size_t n, std::int64_t* out) const {
  for (std::size_t i = 0; i < n; ++i) out[i] = find(px[i], py[i]);
}

}  // namespace kx::viewer
