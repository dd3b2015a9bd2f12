// The pieces a part's surface mesh falls into: what the mesh joins (triangles that share
// nodes), and what neither touches nor overlaps another piece (the parts that would need
// supports of their own). Pure C++ on plain arrays.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::drawing {

struct PieceCount {
  size_t joined = 0;  // groups of triangles connected through shared nodes
  size_t apart = 0;   // those groups, with every two that touch or overlap taken as one
};
// X: n x 3 node coordinates; tris: m x 3 node indices (each below n). Two groups touch where a
// node of one lies within tol of a triangle of the other, and overlap where a node of one lies
// inside the closed surface of the other.
PieceCount count_pieces(const double* X, size_t n, const int64_t* tris, size_t m, double tol);

}  // namespace kx::drawing
