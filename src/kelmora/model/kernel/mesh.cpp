// Members of the mesh that are worked out from its cells and sets.
#include <algorithm>
#include <limits>

#include "mesh.hpp"

namespace kx::mesh {

std::string Mesh::element() const {
  std::string out;
  for (const Block& b : cells) {
    if (!out.empty()) out += "+";
    out += info(b.type).name;
  }
  return out;
}

// Returns the first match, or null when there is none. The pointer leads into sets and is valid
// only until that vector changes.
const NamedSet* Mesh::find(std::string_view name) const {
  for (const NamedSet& s : sets)
    if (s.name == name) return &s;
  return nullptr;
}

// Marks nodes in a table and then collects them in ascending order, which gives sorted, distinct
// numbers without sorting.
std::vector<Index> Mesh::set_nodes(const NamedSet& s) const {
  std::vector<char> used(static_cast<size_t>(n_nodes()), 0);
  for (Index v : s.nodes) used[v] = 1;
  for (const Block& b : s.facets)
    for (Index v : b.conn) used[v] = 1;
  // A set with as many cells as the mesh is taken to be the whole mesh, which spares the location
  // table. This relies on the set's cell numbers being distinct.
  if (static_cast<Index>(s.cells.size()) == n_cells) {
    for (const Block& b : cells)
      for (Index v : b.conn) used[v] = 1;
  } else if (!s.cells.empty()) {
    auto where = cell_locations();
    for (Index c : s.cells) {
      const Block& b = cells[where[c].first];
      const int n = info(b.type).nodes;
      // A row starts at its number times the nodes per element: row 2 of a tet4 block starts at
      // conn[8].
      const Index* e = b.conn.data() + where[c].second * n;
      for (int i = 0; i < n; ++i) used[e[i]] = 1;
    }
  }
  std::vector<Index> out;
  for (Index i = 0; i < n_nodes(); ++i)
    if (used[i]) out.push_back(i);
  return out;
}

// Inverts the blocks' ids. Each id must lie in 0 to n_cells - 1, as it is used directly as an
// index.
std::vector<std::pair<std::uint32_t, Index>> Mesh::cell_locations() const {
  std::vector<std::pair<std::uint32_t, Index>> where(static_cast<size_t>(n_cells));
  for (std::uint32_t k = 0; k < cells.size(); ++k) {
    const Block& b = cells[k];
    for (Index r = 0; r < static_cast<Index>(b.ids.size()); ++r) where[b.ids[r]] = {k, r};
  }
  return where;
}

std::vector<double> Mesh::cell_centres() const {
  std::vector<double> out(static_cast<size_t>(n_cells) * 3, 0.0);
  for (const Block& b : cells) {
    // Rows are stepped by all their nodes, but only the corners are averaged: a tri6 row advances
    // by 6 and averages 3.
    const int n = info(b.type).nodes, nc = info(b.type).corners;
    for (Index r = 0; r < b.rows(); ++r) {
      const Index* e = b.conn.data() + r * n;
      double c[3] = {0.0, 0.0, 0.0};
      for (int i = 0; i < nc; ++i)
        for (int k = 0; k < 3; ++k) c[k] += xyz[3 * e[i] + k];
      double* o = out.data() + 3 * b.ids[r];
      for (int k = 0; k < 3; ++k) o[k] = c[k] / nc;
    }
  }
  return out;
}

std::vector<Index> Mesh::node_pieces() const {
  // Union-find over the nodes, joined along the nodes of each cell.
  std::vector<Index> parent(static_cast<size_t>(n_nodes()));
  for (size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<Index>(i);
  // Each step also hangs the visited node on its grandparent, so later walks are shorter.
  auto root = [&](Index x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::vector<char> used(parent.size(), 0);
  for (const Block& b : cells) {
    const Index n = info(b.type).nodes;
    for (size_t at = 0; at + n <= b.conn.size(); at += static_cast<size_t>(n)) {
      // first stays a root for the whole row, since the other roots are hung under it and it never
      // gets a parent here.
      const Index first = root(b.conn[at]);
      used[b.conn[at]] = 1;
      for (Index k = 1; k < n; ++k) {
        used[b.conn[at + k]] = 1;
        const Index r = root(b.conn[at + k]);
        if (r != first) parent[r] = first;
      }
    }
  }
  std::vector<Index> number(parent.size(), -1), out(parent.size(), -1);
  Index count = 0;
  // Going up through the nodes numbers each piece at its lowest node. Cells on nodes {3,4} and
  // {0,1}, with node 2 unused, give 0, 0, -1, 1, 1.
  for (size_t i = 0; i < parent.size(); ++i) {
    if (!used[i]) continue;
    Index& n = number[static_cast<size_t>(root(static_cast<Index>(i)))];
    if (n < 0) n = count++;
    out[i] = n;
  }
  return out;
}

Index Mesh::pieces() const {
  Index count = 0;
  for (Index n : node_pieces()) count = std::max(count, n + 1);
  return count;
}

std::array<double, 6> Mesh::bounds() const {
  // Without this an empty mesh would return the infinities the search starts from.
  if (xyz.empty()) return {0, 0, 0, 0, 0, 0};
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::array<double, 6> b = {inf, inf, inf, -inf, -inf, -inf};
  for (size_t i = 0; i < xyz.size(); i += 3)
    for (int k = 0; k < 3; ++k) {
      b[k] = std::min(b[k], xyz[i + k]);
      b[3 + k] = std::max(b[3 + k], xyz[i + k]);
    }
  return b;
}

}  // namespace kx::mesh
