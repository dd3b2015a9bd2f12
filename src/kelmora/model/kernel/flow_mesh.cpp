// Cells, faces and patches of the finite-volume mesh.
#include "flow_mesh.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace kx::flow {
namespace {

using kx::mesh::Type;
using Key = std::array<Id, 4>;
constexpr Id kNone = std::numeric_limits<Id>::max();

template <class T>
Key make_key(const T* nodes, size_t n) {
  Key k = {kNone, kNone, kNone, kNone};
  for (size_t i = 0; i < n && i < 4; ++i) k[i] = static_cast<Id>(nodes[i]);
  std::sort(k.begin(), k.end());  // the unused kNone entries stay last
  return k;
}


// A face as one of its cells sees it; one per face of every cell, so kept small and free of
// allocations of its own (a face has at most four corners).
struct FaceRec {
  Key key;
  Key nodes;  // in the cell's order, the first `corners` of them
  Id cell;
  int corners;
};

// Area vector and centre of a face given by its corners (an edge in 2D: unit depth).
void face_geometry(int dim, const Id* nodes, size_t n, const double* xyz, double* s, double* c) {
  if (dim == 2) {
    const double* a = xyz + 3 * nodes[0];
    const double* b = xyz + 3 * nodes[1];
    s[0] = b[1] - a[1];
    s[1] = -(b[0] - a[0]);
    s[2] = 0.0;
    for (int k = 0; k < 3; ++k) c[k] = 0.5 * (a[k] + b[k]);
    return;
  }
  double m[3] = {0, 0, 0};
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) m[k] += xyz[3 * nodes[i] + k] / static_cast<double>(n);
  s[0] = s[1] = s[2] = 0.0;
  double acc[3] = {0, 0, 0}, wsum = 0.0;
  std::array<std::array<double, 3>, 4> tri;
  for (size_t i = 0; i < n; ++i) {
    const double* p = xyz + 3 * nodes[i];
    const double* q = xyz + 3 * nodes[(i + 1) % n];
    double u[3] = {p[0] - m[0], p[1] - m[1], p[2] - m[2]}, w[3] = {q[0] - m[0], q[1] - m[1], q[2] - m[2]};
    tri[i] = {0.5 * (u[1] * w[2] - u[2] * w[1]), 0.5 * (u[2] * w[0] - u[0] * w[2]), 0.5 * (u[0] * w[1] - u[1] * w[0])};
    for (int k = 0; k < 3; ++k) s[k] += tri[i][k];
  }
  const double sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  for (size_t i = 0; i < n; ++i) {
    const double* p = xyz + 3 * nodes[i];
    const double* q = xyz + 3 * nodes[(i + 1) % n];
    double a = sl > 0 ? (tri[i][0] * s[0] + tri[i][1] * s[1] + tri[i][2] * s[2]) / sl : 0.0;
    a = std::abs(a);
    for (int k = 0; k < 3; ++k) acc[k] += a * (m[k] + p[k] + q[k]) / 3.0;
    wsum += a;
  }
  for (int k = 0; k < 3; ++k) c[k] = wsum > 0 ? acc[k] / wsum : m[k];
}

}  // namespace

// Local corner lists of the faces of a cell (edges in 2D).
const std::vector<std::vector<int>>& cell_face_corners(Type t) {
  static const std::vector<std::vector<int>> tri = {{0, 1}, {1, 2}, {2, 0}};
  static const std::vector<std::vector<int>> quad = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
  static const std::vector<std::vector<int>> tet = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {3, 1, 2}};
  static const std::vector<std::vector<int>> hex = {{0, 3, 2, 1}, {0, 1, 5, 4}, {0, 4, 7, 3},
                                                    {1, 2, 6, 5}, {2, 3, 7, 6}, {4, 5, 6, 7}};
  static const std::vector<std::vector<int>> prism = {{0, 2, 1}, {3, 4, 5}, {0, 1, 4, 3}, {1, 2, 5, 4}, {0, 3, 5, 2}};
  static const std::vector<std::vector<int>> pyramid = {{0, 3, 2, 1}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
  switch (t) {
    case Type::tri3: case Type::tri6: return tri;
    case Type::quad4: case Type::quad9: return quad;
    case Type::tet4: case Type::tet10: return tet;
    case Type::hex8: case Type::hex20: case Type::hex27: return hex;
    case Type::prism6: return prism;
    case Type::pyramid5: return pyramid;
    default: throw std::invalid_argument("the flow solver does not handle this cell type");
  }
}

void check_fv_size(long long nodes, long long cells, long long cell_faces) {
  const long long most = std::numeric_limits<Id>::max();
  auto check = [&](long long n, const char* what) {
    if (n > most)
      throw std::invalid_argument("the mesh is too large for the flow solver: " + std::to_string(n) + " " + what +
                                  ", at most " + std::to_string(most));
  };
  check(nodes, "nodes");
  check(cells, "cells");
  // Each internal face is counted from both its cells and stands twice in the cells' face
  // lists and the matrix: the faces of the cells bound them all.
  check(cell_faces + cells, "faces of cells");
}

namespace {

// Cells below which the numbering is kept: their values fit the caches whatever the order.
constexpr Index kLocalCells = 32768;
// Consecutive cells lying further apart than this many typical cell sizes, at the median, are
// numbered in no order of place (a mesh made row by row has them next to each other).
constexpr double kScattered = 4.0;

// The low 21 bits of v, each moved to every third bit.
std::uint64_t spread3(std::uint64_t v) {
  v &= 0x1fffff;
  v = (v | v << 32) & 0x1f00000000ffffULL;
  v = (v | v << 16) & 0x1f0000ff0000ffULL;
  v = (v | v << 8) & 0x100f00f00f00f00fULL;
  v = (v | v << 4) & 0x10c30c30c30c30c3ULL;
  v = (v | v << 2) & 0x1249249249249249ULL;
  return v;
}

}  // namespace

std::vector<Id> local_order(const kx::mesh::Mesh& m) {
  const Index n = m.n_cells;
  if (m.dim != 3 || m.cells.size() != 1 || n < kLocalCells) return {};
  const std::vector<double> c = m.cell_centres();
  double lo[3], hi[3];
  for (int k = 0; k < 3; ++k) lo[k] = hi[k] = c[static_cast<size_t>(k)];
  for (Index i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], c[3 * static_cast<size_t>(i) + k]);
      hi[k] = std::max(hi[k], c[3 * static_cast<size_t>(i) + k]);
    }
  const double span = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  if (!(span > 0.0)) return {};
  double box = 1.0;
  for (int k = 0; k < 3; ++k) box *= std::max(hi[k] - lo[k], 1e-3 * span);
  const double size = std::cbrt(box / static_cast<double>(n));
  std::vector<double> step(static_cast<size_t>(n - 1));
  for (Index i = 0; i + 1 < n; ++i) {
    const double* a = c.data() + 3 * static_cast<size_t>(i);
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) d2 += (a[3 + k] - a[k]) * (a[3 + k] - a[k]);
    step[static_cast<size_t>(i)] = d2;
  }
  auto mid = step.begin() + static_cast<std::ptrdiff_t>(step.size() / 2);
  std::nth_element(step.begin(), mid, step.end());
  if (std::sqrt(*mid) <= kScattered * size) return {};
  // Morton order of the centres on a grid of 2^21 per side of the bounding cube, ties in the
  // mesh's order.
  std::vector<std::uint64_t> key(static_cast<size_t>(n));
  const double scale = (double(1 << 21) - 1.0) / span;
  for (Index i = 0; i < n; ++i) {
    std::uint64_t q[3];
    for (int k = 0; k < 3; ++k)
      q[k] = static_cast<std::uint64_t>(std::clamp((c[3 * static_cast<size_t>(i) + k] - lo[k]) * scale, 0.0,
                                                   double(1 << 21) - 1.0));
    key[static_cast<size_t>(i)] = spread3(q[0]) | spread3(q[1]) << 1 | spread3(q[2]) << 2;
  }
  std::vector<Id> order(static_cast<size_t>(n));
  for (Index i = 0; i < n; ++i) order[static_cast<size_t>(i)] = static_cast<Id>(i);
  std::stable_sort(order.begin(), order.end(), [&](Id a, Id b) { return key[static_cast<size_t>(a)] < key[static_cast<size_t>(b)]; });
  return order;
}

namespace {
FvMesh make_fv_mesh(const kx::mesh::Mesh& m, bool faces_by_cells);
}  // namespace

FvMesh build_fv_mesh(const kx::mesh::Mesh& m, bool local) {
  if (m.n_cells < 1) throw std::invalid_argument("the mesh has no cells");
  if (local) {
    std::vector<Id> order = local_order(m);
    if (!order.empty()) {
      // The same mesh with its one block's rows in the new order (cell sets renumbered too).
      kx::mesh::Mesh r;
      r.dim = m.dim;
      r.xyz = m.xyz;
      r.n_cells = m.n_cells;
      const kx::mesh::Block& b = m.cells[0];
      kx::mesh::Block nb;
      nb.type = b.type;
      nb.ids = b.ids;
      const size_t nn = static_cast<size_t>(kx::mesh::info(b.type).nodes);
      nb.conn.resize(b.conn.size());
      std::vector<Index> now(order.size());
      for (size_t i = 0; i < order.size(); ++i) {
        const size_t from = static_cast<size_t>(order[i]);
        std::copy_n(b.conn.begin() + static_cast<std::ptrdiff_t>(from * nn), nn,
                    nb.conn.begin() + static_cast<std::ptrdiff_t>(i * nn));
        now[from] = static_cast<Index>(i);
      }
      r.cells.push_back(std::move(nb));
      r.sets = m.sets;
      for (auto& set : r.sets)
        for (Index& cell : set.cells) cell = now[static_cast<size_t>(cell)];
      FvMesh fm = make_fv_mesh(r, true);
      fm.order = std::move(order);
      return fm;
    }
  }
  return make_fv_mesh(m, false);
}

namespace {

// With faces_by_cells, the faces follow their cells: internal faces by owner, then neighbour,
// and the boundary faces by owner, so that the passes over the faces find their cells' values
// in turn and those over the cells their faces' near each other. (In the order of their nodes,
// as on a mesh whose cells were numbered anew, a face's values lie nowhere near its cells':
// each cell's pass over its faces of Gmsh's tetrahedra waited on memory for most of its time.)
FvMesh make_fv_mesh(const kx::mesh::Mesh& m, bool faces_by_cells) {
  {
    long long faces = 0;
    for (const auto& b : m.cells) faces += static_cast<long long>(b.rows()) * static_cast<long long>(cell_face_corners(b.type).size());
    check_fv_size(static_cast<long long>(m.xyz.size() / 3), m.n_cells, faces);
  }
  FvMesh fm;
  fm.dim = m.dim;
  fm.n_cells = m.n_cells;
  fm.nodes = m.xyz;
  const Index nc = m.n_cells;
  const double* xyz = m.xyz.data();
  // Node means of the cells: the reference point that orients faces.
  std::vector<double> mean = m.cell_centres();

  std::vector<FaceRec> recs;
  size_t n_recs = 0;
  for (const auto& b : m.cells) n_recs += static_cast<size_t>(b.rows()) * cell_face_corners(b.type).size();
  recs.reserve(n_recs);
  for (const auto& b : m.cells) {
    const int nn = kx::mesh::info(b.type).nodes;
    const auto& fl = cell_face_corners(b.type);
    for (Index r = 0; r < b.rows(); ++r) {
      const Index* e = b.conn.data() + r * nn;
      for (const auto& f : fl) {
        FaceRec rec;
        rec.nodes = {kNone, kNone, kNone, kNone};
        rec.corners = static_cast<int>(f.size());
        for (size_t i = 0; i < f.size(); ++i) rec.nodes[i] = static_cast<Id>(e[f[i]]);
        rec.key = make_key(rec.nodes.data(), f.size());
        rec.cell = static_cast<Id>(b.ids[r]);
        recs.push_back(rec);
      }
    }
  }
  // The faces in the order of their keys (then cells): counted out by their smallest node, the
  // key's first entry, and then each node's few faces sorted. The same order as one sort of
  // them all, which spent most of the set-up's face building in its passes over the list.
  std::vector<size_t> order(recs.size());
  {
    size_t top = 0;
    for (const FaceRec& r : recs) top = std::max(top, static_cast<size_t>(r.key[0]));
    std::vector<size_t> at(top + 2, 0);
    for (const FaceRec& r : recs) ++at[static_cast<size_t>(r.key[0]) + 1];
    for (size_t v = 0; v + 1 < at.size(); ++v) at[v + 1] += at[v];
    std::vector<size_t> fill(at.begin(), at.end() - 1);
    for (size_t i = 0; i < recs.size(); ++i) order[fill[static_cast<size_t>(recs[i].key[0])]++] = i;
    const auto before = [&](size_t a, size_t b) {
      if (recs[a].key != recs[b].key) return recs[a].key < recs[b].key;
      return recs[a].cell < recs[b].cell;
    };
    for (size_t v = 0; v + 1 < at.size(); ++v)
      if (at[v + 1] - at[v] > 1) std::sort(order.begin() + at[v], order.begin() + at[v + 1], before);
  }

  // Pair equal keys: internal faces first, then boundary faces.
  std::vector<std::pair<size_t, size_t>> internal;  // (owner rec, neighbour rec)
  std::vector<size_t> boundary;
  for (size_t i = 0; i < order.size();) {
    size_t j = i + 1;
    while (j < order.size() && recs[order[j]].key == recs[order[i]].key) ++j;
    if (j - i == 1) boundary.push_back(order[i]);
    else if (j - i == 2) internal.emplace_back(order[i], order[i + 1]);
    else throw std::invalid_argument("a face of the mesh is shared by more than two cells");
    i = j;
  }
  if (faces_by_cells) {
    // Two cells may share more than one face (cells of other types than tetrahedra): the
    // faces' keys keep the order whole.
    std::sort(internal.begin(), internal.end(), [&](const auto& a, const auto& b) {
      const FaceRec &pa = recs[a.first], &pb = recs[b.first], &na = recs[a.second], &nb = recs[b.second];
      if (pa.cell != pb.cell) return pa.cell < pb.cell;
      if (na.cell != nb.cell) return na.cell < nb.cell;
      return pa.key < pb.key;
    });
    std::sort(boundary.begin(), boundary.end(), [&](size_t a, size_t b) {
      if (recs[a].cell != recs[b].cell) return recs[a].cell < recs[b].cell;
      return recs[a].key < recs[b].key;
    });
  }

  // Patches from the facet sets.
  std::vector<std::pair<Key, int>> facet_keys;
  for (const auto& s : m.sets) {
    if (s.kind != kx::mesh::NamedSet::Kind::facets) continue;
    const int pid = static_cast<int>(fm.patch_names.size());
    fm.patch_names.push_back(s.name);
    for (const auto& b : s.facets) {
      const int nn = kx::mesh::info(b.type).nodes, ncorner = kx::mesh::info(b.type).corners;
      for (Index r = 0; r < b.rows(); ++r) {
        facet_keys.emplace_back(make_key(b.conn.data() + r * nn, static_cast<size_t>(ncorner)), pid);
      }
    }
  }
  std::sort(facet_keys.begin(), facet_keys.end());

  const Index ni = static_cast<Index>(internal.size()), nb = static_cast<Index>(boundary.size());
  fm.n_internal = ni;
  fm.n_faces = ni + nb;
  fm.owner.resize(fm.n_faces);
  fm.neighbour.resize(ni);
  fm.sf.resize(3 * fm.n_faces);
  fm.xf.resize(3 * fm.n_faces);
  fm.area.resize(fm.n_faces);
  fm.patch.resize(nb);
  fm.bnodes_start.push_back(0);
  const int unnamed = static_cast<int>(fm.patch_names.size());

  // Points the area vector of face f along from -> to and records its size.
  auto orient = [&](Index f, const double* from, const double* to) {
    double* s = fm.sf.data() + 3 * f;
    double d = 0.0;
    for (int k = 0; k < 3; ++k) d += (to[k] - from[k]) * s[k];
    if (d < 0)
      for (int k = 0; k < 3; ++k) s[k] = -s[k];
    fm.area[f] = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  };
  for (Index f = 0; f < ni; ++f) {
    const FaceRec& a = recs[internal[f].first];
    const FaceRec& b = recs[internal[f].second];
    fm.owner[f] = a.cell;
    fm.neighbour[f] = b.cell;
    face_geometry(m.dim, a.nodes.data(), static_cast<size_t>(a.corners), xyz, fm.sf.data() + 3 * f, fm.xf.data() + 3 * f);
    // From owner towards neighbour along the line between their node means.
    orient(f, mean.data() + 3 * a.cell, mean.data() + 3 * b.cell);
  }
  for (Index i = 0; i < nb; ++i) {
    const Index f = ni + i;
    const FaceRec& a = recs[boundary[i]];
    fm.owner[f] = a.cell;
    face_geometry(m.dim, a.nodes.data(), static_cast<size_t>(a.corners), xyz, fm.sf.data() + 3 * f, fm.xf.data() + 3 * f);
    orient(f, mean.data() + 3 * a.cell, fm.xf.data() + 3 * f);
    auto it = std::lower_bound(facet_keys.begin(), facet_keys.end(), std::make_pair(a.key, -1));
    int pid = unnamed;
    if (it != facet_keys.end() && it->first == a.key) pid = it->second;
    fm.patch[i] = pid;
    fm.bnodes.insert(fm.bnodes.end(), a.nodes.begin(), a.nodes.begin() + a.corners);
    fm.bnodes_start.push_back(static_cast<Id>(fm.bnodes.size()));
  }
  // Cells lying over their neighbours: a face whose two cells' node means stand on the same
  // side of it (a cell folded across it, whatever order the reader put its corners in).
  {
    std::vector<unsigned char> over(nc, 0);
    for (Index f = 0; f < ni; ++f) {
      const double* s = fm.sf.data() + 3 * f;
      const double* x = fm.xf.data() + 3 * f;
      const Index P = fm.owner[f], N = fm.neighbour[f];
      double hp = 0.0, hn = 0.0;
      for (int k = 0; k < 3; ++k) {
        hp += (mean[3 * P + k] - x[k]) * s[k];
        hn += (mean[3 * N + k] - x[k]) * s[k];
      }
      if (!(hp < 0.0 && hn > 0.0)) over[P] = over[N] = 1;
    }
    for (Index c = 0; c < nc; ++c) fm.overlapping += over[c];
  }
  // Boundary faces in no facet set form one unnamed wall.
  bool any_unnamed = false;
  for (int p : fm.patch) any_unnamed |= p == unnamed;
  if (any_unnamed) {
    fm.patch_names.push_back("");
    fm.has_unnamed = true;
  }
  fm.patch_faces.assign(fm.patch_names.size(), {});
  for (Index i = 0; i < nb; ++i) fm.patch_faces[fm.patch[i]].push_back(static_cast<Id>(ni + i));

  // Cell faces (CSR).
  fm.cell_start.assign(nc + 1, 0);
  for (Index f = 0; f < fm.n_faces; ++f) {
    ++fm.cell_start[fm.owner[f] + 1];
    if (f < ni) ++fm.cell_start[fm.neighbour[f] + 1];
  }
  for (Index c = 0; c < nc; ++c) fm.cell_start[c + 1] += fm.cell_start[c];
  fm.cell_faces.resize(fm.cell_start[nc]);
  std::vector<Id> fill(fm.cell_start.begin(), fm.cell_start.end() - 1);
  for (Index f = 0; f < fm.n_faces; ++f) {
    fm.cell_faces[fill[fm.owner[f]]++] = static_cast<Id>(f);
    if (f < ni) fm.cell_faces[fill[fm.neighbour[f]]++] = static_cast<Id>(f);
  }

  // Volumes and centroids from the faces (divergence theorem about the node mean).
  fm.vol.assign(nc, 0.0);
  fm.cc.assign(3 * nc, 0.0);
  for (Index c = 0; c < nc; ++c) {
    const double* c0 = mean.data() + 3 * c;
    double v = 0.0, acc[3] = {0, 0, 0};
    for (Index j = fm.cell_start[c]; j < fm.cell_start[c + 1]; ++j) {
      const Index f = fm.cell_faces[j];
      const double sign = fm.owner[f] == c ? 1.0 : -1.0;
      const double* s = fm.s(f);
      const double* x = fm.x(f);
      double h = 0.0;
      for (int k = 0; k < 3; ++k) h += (x[k] - c0[k]) * s[k] * sign;
      const double pv = h / m.dim;  // pyramid (3D) or triangle (2D) volume
      const double frac = m.dim == 3 ? 0.75 : 2.0 / 3.0;
      for (int k = 0; k < 3; ++k) acc[k] += pv * (c0[k] + frac * (x[k] - c0[k]));
      v += pv;
    }
    if (!(v > 0.0)) {
      ++fm.folded;
      v = std::abs(v);
      if (!(v > 0.0)) v = 1e-30;
      for (int k = 0; k < 3; ++k) fm.cc[3 * c + k] = c0[k];
    } else {
      for (int k = 0; k < 3; ++k) fm.cc[3 * c + k] = acc[k] / v;
    }
    fm.vol[c] = v;
  }
  return fm;
}

}  // namespace

}  // namespace kx::flow
