// Arithmetic of the result pictures: thinning a point cloud to an even spread and the
// principal stresses of a stack of stress rows. Pure C++, no Python types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kx::viewer {

// Indices (ascending) of about n of the m points (row-major, d columns) spread evenly in
// space: one point per cell of a grid of k + 1 cells along every axis the points extend
// along, k = n^(1/divided axes) rounded half to even; the first point of each cell wins.
// All indices when m <= n.
std::vector<std::int64_t> even_sample(const double* pts, std::size_t m, std::size_t d, double n);

// Largest (s1, d1) and smallest (s3, d3) principal stress of every stress row
// (xx, yy, zz, yz, xz, xy). dim 2 uses xx, yy, xy only and gives 2-component directions;
// any other dim the full 3 x 3 tensor. d1, d3 hold n * (dim == 2 ? 2 : 3) values.
void principal_directions(const double* stress, std::size_t n, int dim, double* s1, double* d1, double* s3,
                          double* d3);

}  // namespace kx::viewer
