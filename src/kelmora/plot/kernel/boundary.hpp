// The boundary of a volume mesh: the cell faces that belong to exactly one cell.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cell_tables.hpp"

namespace kx::plot {

// The cells of one type: `rows` rows of `cols` node numbers, and each row's cell number.
struct CellBlock {
  const CellFaces* faces;
  const int64_t* conn;
  size_t rows;
  size_t cols;
  const int64_t* ids;
};

// One boundary face: its corner nodes in the order its owning cell lists the face (so its
// right-hand normal points out of the cell), and the owning cell's number.
struct BoundaryFace {
  std::array<int64_t, 4> node;
  int n;
  int64_t owner;
};

// Faces are matched by their sorted corner numbers, a triangle never matching a
// quadrilateral; faces held by two or more cells are interior. The result is in table
// order: by block, then by the face's place in its cell type's list, then by row.
// Throws std::out_of_range when a block has fewer columns than its faces name.
std::vector<BoundaryFace> boundary_faces(const std::vector<CellBlock>& blocks);

}  // namespace kx::plot
