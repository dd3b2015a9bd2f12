/*
 * Follows rows of node or cell numbers into coordinate and value arrays and lays the results end
 * to end in flat vectors. need_columns tests the column counts once, ahead of the loops, while
 * wrap tests each number just before it is used to read coordinates or values. append_subtriangles
 * only copies node numbers on, so it does not range-test them. The append functions keep what the
 * caller's vector already holds, which lets several blocks share one vector; the face functions
 * return a new one.
 */
#include "gather.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kx::plot {
namespace {

// NumPy's reading of an index into an axis of `size` entries.
inline size_t wrap(int64_t i, size_t size, const char* axis = "axis 0") {
  // Signed, so that a negative index is compared as negative and not as a huge unsigned number.
  const int64_t n = static_cast<int64_t>(size);
  if (i < -n || i >= n)
    throw std::out_of_range("index " + std::to_string(i) + " is out of bounds for " + axis + " with size " +
                            std::to_string(size));
  // With size 5, -1 becomes 4 and -5 becomes 0; -6 and 5 have already thrown.
  return static_cast<size_t>(i < 0 ? i + n : i);
}

void need_columns(size_t cols, int need) {
  if (cols < static_cast<size_t>(need))
    throw std::out_of_range("index " + std::to_string(need - 1) + " is out of bounds for axis 1 with size " +
                            std::to_string(cols));
}

}  // namespace

void append_subtriangles(const int64_t* conn, size_t rows, size_t cols, const SubTriangles& tiling,
                         std::vector<int64_t>& out) {
  // A block without rows passes whatever its column count, since nothing is read from it.
  if (rows) need_columns(cols, nodes_used(tiling));
  out.reserve(out.size() + 3 * rows * static_cast<size_t>(tiling.count));
  for (int t = 0; t < tiling.count; ++t)
    for (size_t r = 0; r < rows; ++r)
      for (int c : tiling.tri[t]) out.push_back(conn[r * cols + static_cast<size_t>(c)]);
}

void append_corners(const int64_t* conn, size_t rows, size_t cols, int corners, const Points& pts, int dims,
                    std::vector<double>& out) {
  if (rows) need_columns(cols, corners);
  need_columns(pts.cols, dims);
  out.reserve(out.size() + rows * static_cast<size_t>(corners * dims));
  for (size_t r = 0; r < rows; ++r)
    for (int c = 0; c < corners; ++c) {
      const double* p = pts.xyz + wrap(conn[r * cols + static_cast<size_t>(c)], pts.count) * pts.cols;
      for (int d = 0; d < dims; ++d) out.push_back(p[d]);
    }
}

std::vector<double> face_corners(const std::vector<BoundaryFace>& faces, const Points& pts, int dims) {
  need_columns(pts.cols, dims);
  std::vector<double> out;
  // Four corners a face is the upper bound; triangles leave some of the room unused.
  out.reserve(faces.size() * 4 * static_cast<size_t>(dims));
  for (const BoundaryFace& f : faces)
    for (int c = 0; c < f.n; ++c) {
      const double* p = pts.xyz + wrap(f.node[c], pts.count) * pts.cols;
      for (int d = 0; d < dims; ++d) out.push_back(p[d]);
    }
  return out;
}

void append_picked(const double* values, size_t n, const int64_t* ids, size_t rows, std::vector<double>& out) {
  out.reserve(out.size() + rows);
  for (size_t r = 0; r < rows; ++r) out.push_back(values[wrap(ids[r], n)]);
}

std::vector<double> face_values(const std::vector<BoundaryFace>& faces, const double* values, size_t n, bool nodal) {
  std::vector<double> out;
  out.reserve(faces.size());
  for (const BoundaryFace& f : faces) {
    if (!nodal) {
      out.push_back(values[wrap(f.owner, n)]);
      continue;
    }
    double sum = 0;
    for (int c = 0; c < f.n; ++c) sum += values[wrap(f.node[c], n)];
    out.push_back(sum / f.n);
  }
  return out;
}

}  // namespace kx::plot
