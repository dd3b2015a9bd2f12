// Reading the solver package's mesh object as the mesh tools do: `nodes` (n x 3 floats),
// `n_nodes`, `n_cells`, `dim` and `cells_by_type()` (type name -> (conn, ids)). The mesh
// is only read; errors of the object itself (a missing member, a cells_by_type() without
// items()) pass through unchanged.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "kx_py.hpp"

namespace kx::py::mesh {

// One entry of cells_by_type(): its cells' node numbers (k x cols) and cell numbers (k).
struct CellBlock {
  std::string type;
  Array<std::int64_t> conn;
  Array<std::int64_t> ids;
  size_t rows = 0;
  size_t cols = 0;
};

// A count member of the mesh (n_cells, n_nodes): any integer, NumPy's included.
inline Py_ssize_t count(const Obj& mesh, const char* name) {
  Obj v = Obj::steal(PyNumber_Index(mesh.attr(name).get()));
  Py_ssize_t n = v.as<Py_ssize_t>();
  if (n < 0) throw ValueError(std::string("mesh.") + name + " must not be negative");
  return n;
}

// The node coordinates as a C-contiguous n x 3 array of doubles.
inline Array<double> nodes(const Obj& mesh) {
  Array<double> x = as_array<double>(mesh.attr("nodes"));
  if (x.shape.size() != 2 || x.shape[1] != 3)
    throw ValueError("mesh.nodes must be an n x 3 array of coordinates");
  return x;
}

// The entries of mesh.cells_by_type(), in its order, whose type name `columns` accepts:
// columns(type) gives the number of leading node columns the caller reads, 0 to skip the
// type. Entries without cells are skipped; a block with fewer columns, or without as many
// cell numbers as rows, is refused.
template <class F>
std::vector<CellBlock> cell_blocks(const Obj& mesh, F&& columns) {
  std::vector<CellBlock> out;
  Obj entries = mesh.attr("cells_by_type")().attr("items")();
  for (const Obj& item : to_vector(entries)) {
    Obj key = item[0];
    if (!PyUnicode_Check(key.get())) continue;
    std::string type = key.as<std::string>();
    size_t need = columns(std::string_view(type));
    if (need == 0) continue;
    std::vector<Obj> pair = to_vector(item[1]);
    if (pair.size() != 2) throw ValueError("cells_by_type() must give (conn, ids) for " + type);
    CellBlock b;
    b.type = type;
    b.conn = as_array<std::int64_t>(pair[0]);
    b.ids = as_array<std::int64_t>(pair[1]);
    if (b.conn.size() == 0 && b.ids.size() == 0) continue;
    if (b.conn.shape.size() != 2 || b.ids.shape.size() != 1 || b.conn.shape[0] != b.ids.shape[0])
      throw ValueError("the " + type + " cells need a k x p node array and k cell numbers");
    b.rows = static_cast<size_t>(b.conn.shape[0]);
    b.cols = static_cast<size_t>(b.conn.shape[1]);
    if (b.cols < need)
      throw ValueError("the " + type + " cells have " + std::to_string(b.cols) + " nodes each, fewer than " +
                       std::to_string(need));
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace kx::py::mesh
