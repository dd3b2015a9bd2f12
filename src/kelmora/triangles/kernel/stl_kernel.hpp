// STL surface files (binary and ASCII) and the closure check of triangulated surfaces.
// A triangle array is n x 3 x 3 doubles: triangle, corner, coordinate.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx::triangles {

// Binary STL: 80-byte header, little-endian uint32 count n, n records of 50 bytes.
// True when the length is exactly 84 + 50 n, with n set.
bool is_binary(std::string_view bytes, uint64_t& n);
// The corners of the n records as doubles (n * 9 values into out). Returns the number of
// the first record holding a coordinate that is not finite, or -1 when all are.
int64_t binary_corners(std::string_view bytes, uint64_t n, double* out);
// A complete binary STL file of n triangles (normals from the corner order). Throws
// std::invalid_argument naming the triangle when a coordinate is not finite or does not
// fit a 32-bit float (it would be written as inf).
std::string binary_file(const double* tri, size_t n);
inline constexpr uint64_t kMaxTriangles = 0xFFFFFFFFULL;

// ASCII STL: the numbers of every "vertex" line, in file order. Other lines are not read,
// except that every "endloop" line must close exactly three vertex lines, and the last
// line holding words must be an "endsolid" line (a file cut anywhere before its end lacks
// it).
struct AsciiResult {
  enum Status { ok, not_stl, incomplete, bad_number, not_finite, extra_word } status = ok;
  std::vector<double> corners;  // 3 per vertex line
  size_t line = 0;              // the line at fault (1-based), 0 for the whole file
  std::string detail;           // why it is incomplete
  std::string bad_word;         // the word that is not a (finite) number (text, U+FFFD for bytes >= 0x80)
};
AsciiResult parse_ascii(std::string_view bytes);

// The closure check of a surface.
struct SurfaceCheck {
  double lo[3], hi[3];
  double area = 0, volume = 0;
  int64_t open_edges = 0, nonmanifold_edges = 0, degenerate = 0;
};
SurfaceCheck check_surface(const double* tri, size_t n);  // n >= 1

// The triangles of a surface, in order, whose three corners are three vertices, merged as
// check_surface merges corners. A triangle two of whose corners are one vertex bounds nothing:
// it has no area, and it adds an edge from a vertex to itself and the other edge twice, which
// the check counts as an open and a non-manifold edge of a surface that is closed without it.
std::vector<size_t> uncollapsed_triangles(const double* tri, size_t n);  // n >= 1

// Whether every patch of the surface is flat: triangles joined across edges where their
// normals turn by at most feature_angle (radians) form a patch, and every triangle of a flat
// one faces as the others do (a box: yes; a cylinder or a sphere: no). n >= 1.
bool all_patches_flat(const double* tri, size_t n, double feature_angle);

// The closed shells of a closed surface: triangles joined across edges form one shell; where
// more than two triangles meet at an edge, each is joined to the one beside it around the edge
// that closes the same wedge of solid, so bodies sharing a face or an edge stay apart. A shell
// inside an odd number of others bounds a hole of the one right around it (`holder`); every
// other shell is the outside of a body of its own (`holder` -1). `touching` when two shells
// come within a millionth of the surface's size of one another (a shared corner, edge or face,
// or a face against a face), `crossing` besides when the solid of one reaches into the other:
// the bodies they bound cannot be told apart. `pair` then holds the two (the first pair found
// that crosses, else the first that touches).
struct Shell {
  double lo[3], hi[3];
  size_t triangles = 0;
  size_t first = 0;  // its first triangle
  int holder = -1;
};
struct Shells {
  std::vector<Shell> shells;  // in the order of their first triangle
  bool touching = false;
  bool crossing = false;
  int pair[2] = {-1, -1};
};
Shells closed_shells(const double* tri, size_t n);  // n >= 1

}  // namespace kx::triangles
