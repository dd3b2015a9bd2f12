// The cell tables the plots draw by: how a 2D cell splits into triangles, how many leading
// nodes outline it, and the faces of each 3D cell. Local node positions count from 0 in
// Gmsh's node order (corners first, in order around the cell, then mid-side nodes, then a
// quadrilateral's centre). With that numbering every sub-triangle turns counter-clockwise
// and every 3D face turns counter-clockwise seen from outside its cell.
#pragma once
#include <array>
#include <string_view>

namespace kx::plot {

struct SubTriangles {
  std::string_view type;
  int count;
  std::array<std::array<int, 3>, 8> tri;
};

inline constexpr SubTriangles kSubTri[] = {
    {"tri3", 1, {{{0, 1, 2}}}},
    {"tri6", 4, {{{0, 3, 5}, {3, 1, 4}, {5, 4, 2}, {3, 4, 5}}}},
    {"quad4", 2, {{{0, 1, 2}, {0, 2, 3}}}},
    {"quad9", 8, {{{0, 4, 8}, {0, 8, 7}, {4, 1, 5}, {4, 5, 8}, {8, 5, 2}, {8, 2, 6}, {7, 8, 6}, {7, 6, 3}}}},
};

struct Outline {
  std::string_view type;
  int corners;
};

// 2D cells: the leading nodes that outline them (quadratic cells get straight sides).
inline constexpr Outline kPoly2D[] = {{"tri3", 3}, {"tri6", 3}, {"quad4", 4}, {"quad9", 4}};

// Boundary facets of 3D meshes: the leading nodes that outline them.
inline constexpr Outline kFacetCorners[] = {{"tri3", 3}, {"tri6", 3}, {"quad4", 4}, {"quad9", 4}};

struct Face {
  int n;
  std::array<int, 4> at;
};

struct CellFaces {
  std::string_view type;
  int count;
  std::array<Face, 6> face;
};

inline constexpr CellFaces kFaces3D[] = {
    {"tet4", 4, {{{3, {0, 2, 1}}, {3, {0, 1, 3}}, {3, {0, 3, 2}}, {3, {1, 2, 3}}}}},
    {"tet10", 4, {{{3, {0, 2, 1}}, {3, {0, 1, 3}}, {3, {0, 3, 2}}, {3, {1, 2, 3}}}}},
    {"hex8", 6, {{{4, {0, 3, 2, 1}}, {4, {4, 5, 6, 7}}, {4, {0, 1, 5, 4}}, {4, {1, 2, 6, 5}},
                  {4, {2, 3, 7, 6}}, {4, {3, 0, 4, 7}}}}},
    {"prism6", 5, {{{3, {0, 2, 1}}, {3, {3, 4, 5}}, {4, {0, 1, 4, 3}}, {4, {1, 2, 5, 4}}, {4, {2, 0, 3, 5}}}}},
    {"pyramid5", 5, {{{4, {0, 3, 2, 1}}, {3, {0, 1, 4}}, {3, {1, 2, 4}}, {3, {2, 3, 4}}, {3, {3, 0, 4}}}}},
};

// How many leading nodes of a cell its tiling or its faces use.
constexpr int nodes_used(const SubTriangles& e) {
  int n = 0;
  for (int t = 0; t < e.count; ++t)
    for (int c : e.tri[static_cast<size_t>(t)]) n = c + 1 > n ? c + 1 : n;
  return n;
}
constexpr int nodes_used(const CellFaces& e) {
  int n = 0;
  for (int f = 0; f < e.count; ++f)
    for (int i = 0; i < e.face[static_cast<size_t>(f)].n; ++i) {
      const int c = e.face[static_cast<size_t>(f)].at[static_cast<size_t>(i)];
      n = c + 1 > n ? c + 1 : n;
    }
  return n;
}
constexpr int nodes_used(const Outline& e) { return e.corners; }

// The entry of a table for a type name, or nullptr.
template <class T, size_t N>
constexpr const T* find_type(const T (&table)[N], std::string_view type) {
  for (const T& e : table)
    if (e.type == type) return &e;
  return nullptr;
}

}  // namespace kx::plot
