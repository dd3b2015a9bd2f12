// Finding the triangle of a 2D triangulation that holds a point: the triangles are sorted
// into the cells of a uniform grid over their bounding box (about two triangles per cell), and
// a point is tested only against the triangles of its own cell. Built in one pass, queried in
// constant time per point. Pure C++, no Python types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kx::viewer {

class TriangleGrid {
 public:
  // x, y: node coordinates; tris: n_tris rows of three node indices.
  TriangleGrid(const double* x, const double* y, std::size_t n_nodes, const std::int64_t* tris, std::size_t n_tris);

  // The lowest-numbered triangle holding (px, py), edges and corners included; -1 when none
  // does or a coordinate is not a number.
  std::int64_t find(double px, double py) const;
  void find_many(const double* px, const double* py, std::size_t n, std::int64_t* out) const;

  std::size_t triangles() const { return n_tris_; }

 private:
  bool holds(std::size_t t, double px, double py) const;
  std::vector<double> x_, y_;
  std::vector<std::int64_t> tris_;
  std::size_t n_tris_ = 0;
  double x0_ = 0, y0_ = 0, cw_ = 1, ch_ = 1;
  std::size_t nx_ = 1, ny_ = 1;
  std::vector<std::size_t> start_;       // cell c's triangles are items_[start_[c] .. start_[c + 1])
  std::vector<std::int64_t> items_;
};

}  // namespace kx::viewer
