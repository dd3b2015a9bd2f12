// Section planes through 3D meshes by marching tetrahedra, and the operations that read
// results on a section (interpolation to its points, fan triangles, areas).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "meshkit.hpp"

namespace kx::section {

using Tet = std::array<int, 4>;

// How a cell type splits into tetrahedra by corner positions; null for types not cut.
const std::vector<Tet>* split_of(std::string_view type_name);
// Every cut type with its split, in table order.
const std::vector<std::pair<const char*, const std::vector<Tet>*>>& split_table();
// The six edges of a tetrahedron by local positions.
inline constexpr int kEdges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// The result of a cut, in flat arrays.
struct CutResult {
  template <class T>
  using Vec = meshkit::RawVector<T>;
  Vec<double> points;             // 3 per point
  Vec<int64_t> edge_nodes;        // 2 per point: smaller node first
  Vec<double> weights;            // 1 per point: weight of the second node
  Vec<int64_t> polygon_points;    // the polygons' point indices, one after the other
  Vec<int64_t> polygon_start;     // m + 1 offsets into polygon_points
  Vec<int64_t> cells;             // 1 per polygon
  size_t polygons() const { return cells.size(); }
};

// One type's cells: k rows of `cols` node numbers each (negative ones count from the end, as
// NumPy's do), their k cell numbers, and the type's split.
struct CellBlock {
  const int64_t* conn;
  size_t rows;
  size_t cols;
  const int64_t* ids;
  const std::vector<Tet>* tets;
};

// Where a cut found a number out of range (a cell number or a corner's node number): the
// block.
struct CutFault {
  size_t block = 0;
};

// What the cuts of one mesh that never changes keep between them: the snap distance, and
// the cells gathered into spatial bins (by the centre of their corners), each bin with the
// box of its cells' corners, so that a cut reads only the cells of the bins the plane passes
// through. Each cell's corner nodes are kept in bin order too (a cut reads them one after
// the other, not scattered over the cells' arrays). Made from numbers that are all in range.
struct CutIndex {
  size_t n_nodes = 0;
  int64_t n_cells = 0;
  std::vector<size_t> rows;          // the rows of each block
  double eps = 0.0;                  // the snap distance of the nodes' box
  size_t stride = 0;                 // corners kept per cell: the most a split reads
  std::vector<double> bin_box;       // 6 per bin: centre x, y, z and half extents x, y, z
  std::vector<uint32_t> bin_start;   // offsets into the members, one more than bins
  std::vector<uint32_t> members;     // row numbers over all blocks in order, by bin
  std::vector<uint32_t> corners;     // stride per member: its corner nodes, the first repeated
                                     // where its split reads fewer
};
// The index of the blocks over the nodes; false (and no index) when a cell number or a
// corner's node number is out of range, or the mesh is too large for one.
bool build_index(const double* nodes, size_t n_nodes, const std::vector<CellBlock>& blocks, int64_t n_cells,
                 CutIndex& index);

// Cuts the blocks, in order, by the plane through `point` with unit normal `normal` (nodes:
// n x 3 coordinates). Cell numbers are checked against n_cells (and negative ones wrapped)
// when n_cells is not negative. Returns false, with `fault` set and nothing cut, when a cell
// number or a corner's node number is out of range. The work is spread over up to `threads`
// threads (0: as many as the size calls for). With an index made of these very nodes and
// blocks (their sizes are checked) only the cells of the bins the plane meets are scanned:
// the same result.
bool cut(const double* nodes, size_t n_nodes, const double point[3], const double normal[3],
         const std::vector<CellBlock>& blocks, int64_t n_cells, CutResult& out, CutFault& fault,
         size_t threads = 0, const CutIndex* index = nullptr);

// Hands the memory of a result whose arrays are no longer used to the next cuts.
void recycle(std::unique_ptr<CutResult> result);

// The signed distance of every node from the plane as the cut takes it: a distance below
// 1e-12 of the largest extent of the nodes along x, y or z counts as that much on the
// positive side.
std::vector<double> snapped_distances(const double* nodes, size_t n_nodes, const double point[3], const double normal[3]);

// Node field interpolated to the points: out[p, c] = a + (b - a) * w for a, b the field's
// rows (inner values each) at the point's two nodes. Throws out_of_range on bad nodes.
void interpolate(const double* field, size_t rows, size_t inner, const int64_t* edge_nodes, const double* weights,
                 size_t n_points, double* out);
// Rows of a field at the given row numbers (NumPy's rules for negative numbers).
void gather_rows(const double* field, size_t rows, size_t inner, const int64_t* which, size_t n, double* out);

// Fan triangles (p0, pi, pi+1) of m polygons given by their m + 1 offsets into the
// concatenated indices.
void fan(const int64_t* flat, const int64_t* start, size_t m, std::vector<int64_t>& tri, std::vector<int64_t>& owner);
// The area of every fan triangle (points n x 3; indices checked against n_points).
std::vector<double> triangle_areas(const double* points, size_t n_points, const int64_t* tri, size_t t);

// A right-handed basis (u, v, n) of the plane with unit normal n.
void plane_basis(const double n[3], double u[3], double v[3]);

}  // namespace kx::section
