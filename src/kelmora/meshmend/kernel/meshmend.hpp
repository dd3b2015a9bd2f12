// Folded quadratic elements: the Jacobian test of tri6, quad9 and tet10 elements, their
// straightening, and the repair of Gmsh MSH 2.2 ASCII files that rewrites only node lines.
// Plain C++: no interpreter types.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kx::meshmend {

// One quadratic element type as MSH numbers and orders its nodes: corners first, then one
// mid-side node per edge in the order of `edges`, then the centre node (quad9 only).
struct ElementType {
  int code;                              // MSH element type number
  const char* name;                      // "tri6", "quad9", "tet10"
  int nodes;                             // nodes per element
  int corners;                           // corner nodes
  int d;                                 // reference dimension (columns of a derivative matrix)
  std::vector<std::array<int, 2>> edges;  // the k-th pair carries node corners + k
  int centre;                            // centre node, or -1
};

// The three types in the order 9, 10, 11.
const std::vector<ElementType>& element_types();
// The type with this MSH number, or nullptr.
const ElementType* find_type(long long code);

// Shape-function derivatives at one reference point: row-major (nodes x d).
std::vector<double> tri6_grad(double xi, double eta);
std::vector<double> quad9_grad(double xi, double eta);
std::vector<double> tet10_grad(double xi, double eta, double zeta);

// The fixed sample lattice of a type (9: triangle, 11: tetrahedron, anything else: the
// quadrilateral): the points and the derivative matrix at each, in lattice order.
struct Lattice {
  int nodes = 0;
  int d = 0;
  std::vector<std::array<double, 3>> points;
  std::vector<double> grads;  // points.size() matrices of nodes x d
  const double* grad(size_t i) const { return grads.data() + i * static_cast<size_t>(nodes * d); }
};
Lattice samples(long long code);

// P holds n elements of type t: n x t.nodes x ncoord doubles, row-major.
// Moves every mid-side node to the midpoint of its edge's corners and the centre node to the
// mean of the corners, in every coordinate; corners stay.
void straighten(const ElementType& t, double* P, size_t n, size_t ncoord);

// Positions (ascending) of the elements whose Jacobian determinant, measured against the
// orientation of the straight-sided element at corner 0, is not positive at some lattice
// point. three_d: 3 x 3 Jacobians over x, y, z (needs t.d == 3 and ncoord >= 3); otherwise
// 2 x 2 over x and y (ncoord >= 2). No tolerance: zero counts as folded.
std::vector<std::int64_t> inverted(const ElementType& t, const double* P, size_t n, size_t ncoord,
                                   bool three_d);

// ---- MSH 2.2 ASCII files -------------------------------------------------------------

// Reads the integers and floats of a file as the interpreter's int() and float() do.
// Throws std::invalid_argument with the interpreter's message.
struct NumberReader {
  virtual ~NumberReader() = default;
  virtual long long to_int(std::string_view field);
  virtual double to_float(std::string_view field);
};

// A line of the file: content [begin, end), line end [end, next).
struct Line {
  size_t begin, end, next;
};

// The lines of UTF-8 text as str.splitlines() finds them after decoding (line feed,
// carriage return with or without line feed, VT, FF, FS, GS, RS, NEL, LS, PS).
std::vector<Line> split_lines(std::string_view text);
// The fields of a line as str.split() finds them (runs of Unicode white space).
std::vector<std::string_view> split_fields(std::string_view line);

struct Group {
  int code;
  std::vector<std::int64_t> rows;  // elements x nodes rows of X, file order
};

struct MshMesh {
  std::string bytes;
  std::vector<Line> lines;
  bool sections = false;   // both "$Nodes" and "$Elements" found
  bool three_d = false;
  size_t first_node_line = 0;  // index into lines of the first node line
  std::vector<long long> ids;  // node numbers in file order
  std::vector<double> X;       // x, y, z per node
  std::vector<Group> groups;   // in order of first appearance
};

// Parses the node and element sections. A 3D mesh takes its tet10 elements, any other
// only its tri6 and quad9 elements. Throws std::invalid_argument ("line N: why") for a
// count beyond the lines present, a missing field, a number that does not read (as the
// reader says) or is not finite, an element type beyond 32 bits, and an element naming a
// node the node section lacks.
MshMesh read_msh(std::string bytes, bool three_d, NumberReader& reader);

// Straightens folded elements in at most `rounds` passes over the groups; returns the
// number of distinct elements straightened.
size_t repair(MshMesh& mesh, long long rounds);

// The file with every node line rewritten as "number x y z" (coordinates in the
// interpreter's shortest round-trip form); every other byte as it was read.
std::string render(const MshMesh& mesh);

}  // namespace kx::meshmend
