// Section planes through 3D meshes by marching tetrahedra, and the operations that read
// results on a section (interpolation to its points, fan triangles, areas).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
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

// The growing result of a cut.
struct CutResult {
  std::vector<double> points;        // 3 per point
  std::vector<int64_t> edge_nodes;   // 2 per point: smaller node first
  std::vector<double> weights;       // 1 per point: weight of the second node
  std::vector<int64_t> polygon_points;  // the polygons' point indices, one after the other
  std::vector<int64_t> polygon_start;   // m + 1 offsets into polygon_points
  std::vector<int64_t> cells;           // 1 per polygon
  size_t polygons() const { return cells.size(); }
};

class Cutter {
 public:
  // nodes: n x 3 coordinates; point, normal: the plane (normal of unit length).
  Cutter(const double* nodes, size_t n_nodes, const double point[3], const double normal[3]);
  // Cuts the k cells of one type: conn holds their node numbers (k x cols; negative ones
  // count from the end, as NumPy's do), ids their cell numbers (checked). Returns false,
  // with nothing cut, when a node number of a corner is out of range.
  bool cut(const int64_t* conn, size_t k, size_t cols, const int64_t* ids, const std::vector<Tet>& tets);
  // After the last cut: places the points on their edges and puts every quadrilateral in
  // order around its outline.
  void finish();
  CutResult& result() { return out_; }
  const std::vector<double>& distances() const { return d_; }

 private:
  int64_t point_on(int64_t a, int64_t b);
  void order_quad(int64_t* idx) const;
  const double* x_;
  std::vector<double> d_;
  std::vector<unsigned char> pos_;  // per node: on the positive side
  double n_[3];
  meshkit::FlatMap index_;
  CutResult out_;
};

// Node field interpolated to the points: out[p, c] = a + (b - a) * w for a, b the field's
// rows (inner values each) at the point's two nodes. Throws out_of_range on bad nodes.
void interpolate(const double* field, size_t rows, size_t inner, const int64_t* edge_nodes, const double* weights,
                 size_t n_points, double* out);
// Rows of a field at the given row numbers (NumPy's rules for negative numbers).
void gather_rows(const double* field, size_t rows, size_t inner, const int64_t* which, size_t n, double* out);

// Fan triangles (p0, pi, pi+1) of polygons given by their sizes and concatenated indices.
void fan(const int64_t* flat, const int64_t* sizes, size_t m, std::vector<int64_t>& tri, std::vector<int64_t>& owner);
// The area of every fan triangle (points n x 3; indices checked against n_points).
std::vector<double> triangle_areas(const double* points, size_t n_points, const int64_t* tri, size_t t);

// A right-handed basis (u, v, n) of the plane with unit normal n.
void plane_basis(const double n[3], double u[3], double v[3]);

}  // namespace kx::section
