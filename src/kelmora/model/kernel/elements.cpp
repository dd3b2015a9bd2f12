// Element types: names, Gmsh and VTK numbers, node counts, and cell orientation.
#include <algorithm>
#include <cmath>

#include "elements.hpp"
#include "mesh.hpp"

namespace kx::mesh {
namespace {

// Rows are indexed by the integer value of Type, so their order must follow the enum; the
// assertion below checks the number of rows, not their order. The numbers after the name are Gmsh
// number, VTK number, dimension, nodes and corners: tri6 is 9 and 22, 2D, with 6 nodes of which
// the first 3 are corners.
constexpr TypeInfo kInfo[] = {
    {"tri3", 2, 5, 2, 3, 3},      {"tri6", 9, 22, 2, 6, 3},     {"quad4", 3, 9, 2, 4, 4},
    {"quad9", 10, 28, 2, 9, 4},   {"tet4", 4, 10, 3, 4, 4},     {"tet10", 11, 24, 3, 10, 4},
    {"hex8", 5, 12, 3, 8, 8},     {"hex20", 17, 25, 3, 20, 8},  {"hex27", 12, 29, 3, 27, 8},
    {"prism6", 6, 13, 3, 6, 6},   {"pyramid5", 7, 14, 3, 5, 5}, {"line2", 1, 3, 1, 2, 2},
    {"line3", 8, 21, 1, 3, 2},    {"quad8", 16, 23, 2, 8, 4},   {"point1", 15, 1, 0, 1, 1},
};
static_assert(sizeof(kInfo) / sizeof(kInfo[0]) == static_cast<size_t>(Type::count));

// Higher-order nodes as the corners they lie between (Gmsh's node order).
using Between = std::vector<std::vector<int>>;
// Entry j describes node corners + j, so the order of each list is the numbering itself. Corners
// inside an entry must ascend, because callers sort theirs before comparing for equality.
const Between& between(Type t) {
  static const Between none;
  static const Between tri6 = {{0, 1}, {1, 2}, {0, 2}};
  static const Between quad9 = {{0, 1}, {1, 2}, {2, 3}, {0, 3}, {0, 1, 2, 3}};
  static const Between tet10 = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {2, 3}, {1, 3}};
  static const Between hex20 = {{0, 1}, {0, 3}, {0, 4}, {1, 2}, {1, 5}, {2, 3},
                                {2, 6}, {3, 7}, {4, 5}, {4, 7}, {5, 6}, {6, 7}};
  // Hex27 keeps the twenty hex20 nodes and appends six face centres and the cell centre, which
  // becomes node 8 + 18 = 26.
  static const Between hex27 = [] {
    Between b = hex20;
    for (auto f : std::vector<std::vector<int>>{{0, 1, 2, 3}, {0, 1, 4, 5}, {0, 3, 4, 7}, {1, 2, 5, 6},
                                                {2, 3, 6, 7}, {4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}})
      b.push_back(f);
    return b;
  }();
  switch (t) {
    case Type::tri6: return tri6;
    case Type::quad9: return quad9;
    case Type::tet10: return tet10;
    case Type::hex20: return hex20;
    case Type::hex27: return hex27;
    default: return none;
  }
}

// A mirror image of the reference cell onto itself, as a corner permutation (an involution).
std::vector<int> mirror_corners(Type t) {
  switch (t) {
    case Type::tri3: case Type::tri6: return {0, 2, 1};
    case Type::quad4: case Type::quad9: return {0, 3, 2, 1};
    case Type::tet4: case Type::tet10: return {0, 2, 1, 3};
    // Hexahedra swap their bottom and top quads; the other cells keep corner 0 and reverse the
    // turning direction of their base.
    case Type::hex8: case Type::hex20: case Type::hex27: return {4, 5, 6, 7, 0, 1, 2, 3};
    case Type::prism6: return {0, 2, 1, 3, 5, 4};
    case Type::pyramid5: return {0, 3, 2, 1, 4};
    default: return {};
  }
}

// Tetrahedra of the corners whose volumes add up to the cell's.
const std::vector<std::array<int, 4>>& split(Type t) {
  static const std::vector<std::array<int, 4>> tet = {{0, 1, 2, 3}};
  // All six tetrahedra share the diagonal from corner 0 to corner 6. Their corner order gives each
  // a positive volume in a properly oriented cell, so the terms add instead of cancelling.
  static const std::vector<std::array<int, 4>> hex = {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6},
                                                      {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
  static const std::vector<std::array<int, 4>> prism = {{0, 1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 5}};
  static const std::vector<std::array<int, 4>> pyramid = {{0, 1, 2, 4}, {0, 2, 3, 4}};
  static const std::vector<std::array<int, 4>> none;
  switch (t) {
    case Type::tet4: case Type::tet10: return tet;
    case Type::hex8: case Type::hex20: case Type::hex27: return hex;
    case Type::prism6: return prism;
    case Type::pyramid5: return pyramid;
    default: return none;
  }
}

}  // namespace

const TypeInfo& info(Type t) { return kInfo[static_cast<int>(t)]; }

std::optional<Type> from_gmsh(int g) {
  for (int i = 0; i < static_cast<int>(Type::count); ++i)
    if (kInfo[i].gmsh == g) return static_cast<Type>(i);
  return std::nullopt;
}

std::optional<Type> from_name(std::string_view name) {
  for (int i = 0; i < static_cast<int>(Type::count); ++i)
    if (name == kInfo[i].name) return static_cast<Type>(i);
  return std::nullopt;
}

// Relies on the enum placing every cell type up to pyramid5 ahead of the lines, quad8 and the
// point.
bool is_cell(Type t) { return t <= Type::pyramid5; }

const std::vector<Type>& cell_types() {
  static const std::vector<Type> v = {Type::tri3, Type::tri6, Type::quad4, Type::quad9, Type::tet4, Type::tet10,
                                      Type::hex8, Type::hex20, Type::hex27, Type::prism6, Type::pyramid5};
  return v;
}

const std::vector<Type>& facet_types() {
  static const std::vector<Type> v = {Type::line2, Type::line3, Type::tri3, Type::tri6,
                                      Type::quad4, Type::quad8, Type::quad9};
  return v;
}

// Entry i is the old position whose node moves to position i. Corners come straight from the
// mirror; a higher-order node goes where the mirrored set of its corners is listed. For tri6, node
// 3 lies between 0 and 1, which map to 0 and 2, the entry of node 5, so the result is {0, 2, 1, 5,
// 4, 3}. Types without a mirror give an empty vector.
std::vector<int> mirror_permutation(Type t) {
  std::vector<int> corners = mirror_corners(t);
  if (corners.empty()) return {};
  const int n = info(t).nodes, nc = info(t).corners;
  const Between& b = between(t);
  std::vector<int> perm(n);
  for (int i = 0; i < nc; ++i) perm[i] = corners[i];
  for (int i = nc; i < n; ++i) {
    std::vector<int> image;
    for (int c : b[i - nc]) image.push_back(corners[c]);
    // Mirroring can break the ascending order, as when {1, 2} becomes {2, 1} in a triangle, and
    // the comparison below would then find no match.
    std::sort(image.begin(), image.end());
    for (int j = nc; j < n; ++j) {
      if (b[j - nc] == image) perm[i] = j;
    }
  }
  return perm;
}

// Corners may come in any order, since the by-value copy is sorted here. For tet10, {3, 2} matches
// entry 4 and gives node 4 + 4 = 8; a set with no node of its own gives -1.
int node_between(Type t, std::vector<int> corners) {
  std::sort(corners.begin(), corners.end());
  const Between& b = between(t);
  for (size_t j = 0; j < b.size(); ++j)
    if (b[j] == corners) return info(t).corners + static_cast<int>(j);
  return -1;
}

// Signed volume from the corners alone, so curved edges of higher-order cells don't count. Types
// that split() doesn't cover give 0.
double cell_volume(Type t, const Index* nodes, const double* xyz) {
  double v = 0.0;
  for (const auto& q : split(t)) {
    const double* a = xyz + 3 * nodes[q[0]];
    const double* b = xyz + 3 * nodes[q[1]];
    const double* c = xyz + 3 * nodes[q[2]];
    const double* d = xyz + 3 * nodes[q[3]];
    double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    double w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    double z[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    // The triple product is six times the tetrahedron's signed volume, hence the single division
    // at the end.
    v += u[0] * (w[1] * z[2] - w[2] * z[1]) - u[1] * (w[0] * z[2] - w[2] * z[0]) + u[2] * (w[0] * z[1] - w[1] * z[0]);
  }
  return v / 6.0;
}

// Shoelace formula over the corners, ignoring z: positive when they run anticlockwise seen from
// +z. The modulo closes the loop from the last corner to the first.
double cell_area(Type t, const Index* nodes, const double* xyz) {
  const int nc = info(t).corners;
  double a = 0.0;
  for (int i = 0; i < nc; ++i) {
    const double* p = xyz + 3 * nodes[i];
    const double* q = xyz + 3 * nodes[(i + 1) % nc];
    a += p[0] * q[1] - q[0] * p[1];
  }
  return a / 2.0;
}

namespace {

// True when every node lies in one plane z = const, the plane the 2D solvers work in.
bool flat_in_xy(const Mesh& m) {
  if (m.xyz.empty()) return true;
  double lo = m.xyz[2], hi = m.xyz[2], span = 0.0;
  for (size_t i = 0; i < m.xyz.size(); i += 3) {
    lo = std::min(lo, m.xyz[i + 2]);
    hi = std::max(hi, m.xyz[i + 2]);
    span = std::max({span, std::abs(m.xyz[i]), std::abs(m.xyz[i + 1])});
  }
  // The tolerance scales with the largest |x| or |y|: with coordinates up to 1000, z may vary by
  // 1e-9.
  return hi - lo <= 1e-12 * span;
}

}  // namespace

// Rewrites the connectivity in place so that cells of negative size become positive; coordinates
// stay untouched.
void orient_cells(Mesh& m) {
  // 2D cells are turned anticlockwise seen from +z only in a mesh that lies in the xy plane:
  // the sign of the xy area says nothing about a surface standing in space.
  const bool plane = m.dim == 2 && flat_in_xy(m);
  for (Block& b : m.cells) {
    const int dim = info(b.type).dim;
    if (dim != 3 && !(dim == 2 && plane)) continue;
    const std::vector<int> perm = mirror_permutation(b.type);
    const int n = info(b.type).nodes;
    std::vector<Index> row(n);
    for (Index r = 0; r < b.rows(); ++r) {
      Index* e = b.conn.data() + r * n;
      const double size = dim == 3 ? cell_volume(b.type, e, m.xyz.data()) : cell_area(b.type, e, m.xyz.data());
      // Degenerate cells of zero size keep their order, as mirroring can't give them a sign.
      if (size >= 0.0) continue;
      // The permuted nodes are gathered in row first, because writing directly into e would
      // overwrite entries still to be read.
      for (int i = 0; i < n; ++i) row[i] = e[perm[i]];
      std::copy(row.begin(), row.end(), e);
    }
  }
}

// Faces are listed by corners only, also for higher-order cells, and turn anticlockwise seen from
// outside a positively oriented cell, so their normals point outwards. Types other than tetrahedra
// and hexahedra get an empty list.
const std::vector<std::vector<int>>& cell_faces(Type t) {
  static const std::vector<std::vector<int>> tet = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {3, 1, 2}};
  static const std::vector<std::vector<int>> hex = {{0, 3, 2, 1}, {0, 1, 5, 4}, {0, 4, 7, 3},
                                                    {1, 2, 6, 5}, {2, 3, 7, 6}, {4, 5, 6, 7}};
  static const std::vector<std::vector<int>> none;
  switch (t) {
    case Type::tet4: case Type::tet10: return tet;
    case Type::hex8: case Type::hex20: case Type::hex27: return hex;
    default: return none;
  }
}

}  // namespace kx::mesh
