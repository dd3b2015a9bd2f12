// Gathering what the plots hand to Matplotlib from cell tables, whole blocks at a time:
// the sub-triangles of 2D cells, the corner coordinates of outlines and faces, and the
// value each boundary face is coloured by.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "boundary.hpp"
#include "cell_tables.hpp"

namespace kx::plot {

// Node coordinates: `count` rows of `cols` numbers.
struct Points {
  const double* xyz;
  size_t count;
  size_t cols;
};

// Appends the sub-triangles of `rows` cells (`cols` node numbers each) to `out`, three node
// numbers a triangle: all cells' first sub-triangle, then all cells' second, and so on.
// Throws std::out_of_range when the cells have fewer nodes than the tiling uses.
void append_subtriangles(const int64_t* conn, size_t rows, size_t cols, const SubTriangles& tiling,
                         std::vector<int64_t>& out);

// The first `dims` coordinates of the first `corners` nodes of each of `rows` elements, as
// rows x corners x dims numbers appended to `out`. Node numbers index `pts` as NumPy does
// (negative ones from the end); std::out_of_range for others, or for too few columns.
void append_corners(const int64_t* conn, size_t rows, size_t cols, int corners, const Points& pts, int dims,
                    std::vector<double>& out);

// values[ids[r]] for each of `rows` cell numbers, appended to `out` (NumPy's indexing).
void append_picked(const double* values, size_t n, const int64_t* ids, size_t rows, std::vector<double>& out);

// The corner coordinates (`dims` each) of every face, one after the other.
std::vector<double> face_corners(const std::vector<BoundaryFace>& faces, const Points& pts, int dims);

// The value of each face: the mean of its corner nodes' values (nodal) or its owning
// cell's value (otherwise). std::out_of_range for a node or cell beyond `n` values.
std::vector<double> face_values(const std::vector<BoundaryFace>& faces, const double* values, size_t n, bool nodal);

}  // namespace kx::plot
