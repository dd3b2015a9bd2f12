// The mesh kernel: element types in Gmsh's node order, the immutable mesh with its named
// sets, the MSH 2.2 reader, structured meshes, cell geometry and the legacy VTK writer.
// Plain C++ only; every function is safe to run on any thread (no global state).
#pragma once
#include "kx_parity.hpp"
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx::mesh {

using Index = std::int64_t;

enum class Type : std::uint8_t {
  // cells, in the fixed order in which a mesh lists them
  tri3, tri6, quad4, quad9, tet4, tet10, hex8, hex20, hex27, prism6, pyramid5,
  // facets and points only
  line2, line3, quad8, point1,
  count
};

struct TypeInfo {
  const char* name;
  int gmsh;     // Gmsh's element type number
  int vtk;      // VTK's cell type number (0: none)
  int dim;      // topological dimension
  int nodes;    // nodes per element
  int corners;  // corner nodes (listed first)
};

const TypeInfo& info(Type t);
std::optional<Type> from_gmsh(int gmsh_type);
std::optional<Type> from_name(std::string_view name);
bool is_cell(Type t);
// The cell types, in their fixed order.
const std::vector<Type>& cell_types();
// The facet types, in their fixed order.
const std::vector<Type>& facet_types();

// Element connectivity of one type: `conn` holds rows of info(type).nodes node numbers.
// For cells, `ids` holds each row's global cell number (ascending).
struct Block {
  Type type = Type::tri3;
  std::vector<Index> conn;
  std::vector<Index> ids;
  Index rows() const { return static_cast<Index>(conn.size()) / info(type).nodes; }
};

struct NamedSet {
  enum class Kind : std::uint8_t { cells, facets, nodes };
  std::string name;
  Kind kind = Kind::nodes;
  std::vector<Index> cells;   // global cell numbers (cell sets)
  std::vector<Block> facets;  // facet blocks in facet_types() order (facet sets)
  std::vector<Index> nodes;   // nodes of point and line groups, sorted, distinct
};

struct Mesh {
  int dim = 2;
  std::vector<double> xyz;     // three coordinates per node
  std::vector<Block> cells;    // by type, in cell_types() order, non-empty blocks only
  Index n_cells = 0;
  std::vector<NamedSet> sets;  // cell sets, then facet sets, then node sets

  Index n_nodes() const { return static_cast<Index>(xyz.size() / 3); }
  // The type name when all cells share one type, else the names joined by "+".
  std::string element() const;
  const NamedSet* find(std::string_view name) const;
  // Node numbers of any set (cells' or facets' nodes included), sorted and distinct.
  std::vector<Index> set_nodes(const NamedSet& s) const;
  // (block, row) of every global cell number.
  std::vector<std::pair<std::uint32_t, Index>> cell_locations() const;
  // Corner-node mean of every cell, by global cell number, three columns.
  std::vector<double> cell_centres() const;
  // lo x, y, z then hi x, y, z (zeros for an empty mesh).
  std::array<double, 6> bounds() const;
  // The number of pieces the cells fall into: cells sharing a node belong to one piece.
  Index pieces() const;
  // The piece of every node, numbered 0, 1, ... in the order of their lowest node; -1 for a
  // node no cell uses.
  std::vector<Index> node_pieces() const;
};

// Signed volume of a 3D cell from its corners (positive in Gmsh's convention).
double cell_volume(Type t, const Index* nodes, const double* xyz);
// Signed area of a 2D cell's corner polygon in the xy plane (positive anticlockwise).
double cell_area(Type t, const Index* nodes, const double* xyz);
// Renumbers every 3D cell with negative volume so that it has positive volume, and in a
// 2D mesh lying in the xy plane every clockwise cell so that it runs anticlockwise. A
// folded cell, whose corners cross, keeps an order the solvers refuse.
void orient_cells(Mesh& m);

// Reads a Gmsh MSH 2.x ASCII file completely. Throws kx::parity::FileError when it
// cannot be read and std::invalid_argument ("<path>: <reason>") when it is not a mesh
// this reader understands.
Mesh read_msh(const std::string& path);
// The same from text already in memory (path only names it in messages). Every reader of
// MSH files (regrouping, the part surface) runs its text through this first, so that what
// one refuses all refuse.
Mesh parse_msh(std::string_view text, const std::string& path);
// The largest MSH file read into a mesh (a mesh of some 30 million nodes; the mesh takes
// about as much again as the text it is read from), and the largest that the readers
// which keep the text and a copy of it while they work (regrouping) read.
inline constexpr size_t kMostMshBytes = size_t(2) << 30;
inline constexpr size_t kMostCopiedMshBytes = size_t(512) << 20;
// How MSH files are read (parity::read_regular_file): a file whose first bytes are not
// "$MeshFormat" (after blanks) is refused after its first piece, before the rest is read,
// and one larger than max_size before any is read.
parity::ReadLimits msh_read_limits(size_t max_size = kMostMshBytes);

// Structured meshes; std::invalid_argument for bad arguments.
Mesh rectangle(double lx, double ly, Index nx, Index ny, std::string_view element, double grading);
Mesh cuboid(double lx, double ly, double lz, Index nx, Index ny, Index nz, std::string_view element);

// A data array for the VTK writer: one row of `components` values per node or cell.
struct DataArray {
  std::string name;
  int components = 1;
  std::vector<double> values;
};
// The mesh as a legacy VTK file (binary unstructured grid), with point and cell data.
std::string vtk_legacy(const Mesh& m, const std::vector<DataArray>& point_data,
                       const std::vector<DataArray>& cell_data, std::string_view title);

}  // namespace kx::mesh
