// Structured meshes of a rectangle and a box, with their sides as named facet sets.
#include <cmath>
#include <stdexcept>
#include <string>

#include "elements.hpp"
#include "mesh.hpp"

namespace kx::mesh {
namespace {

// Written as !(v > 0.0) so that NaN, which fails every comparison, is refused along with zero and
// negatives; isfinite then catches infinity.
void check_length(double v, const char* what) {
  if (!(v > 0.0) || !std::isfinite(v)) throw std::invalid_argument(std::string(what) + " must be a finite number greater than zero");
}
void check_count(Index n, const char* what) {
  if (n < 1) throw std::invalid_argument(std::string(what) + " must be at least 1");
  if (n > 100000000) throw std::invalid_argument(std::string(what) + " is too large");
}

// Node coordinates along one side: n cells (2n with midside nodes when quadratic),
// crowded towards both ends by the grading (0: uniform).
std::vector<double> spacing(double length, Index n, bool quadratic, double grading) {
  // n cells have n + 1 ends, so the loops run to i <= n.
  std::vector<double> x(static_cast<size_t>(n) + 1);
  for (Index i = 0; i <= n; ++i) {
    double s = static_cast<double>(i) / static_cast<double>(n);
    // With grading 2 and n = 4, s = 0.25 gives tanh(-1) / tanh(2) = -0.79, so the first cell is
    // about 0.105 of the length and the second 0.395. Grading 0 needs the uniform branch, as the
    // formula would divide 0 by 0.
    x[i] = grading > 0.0 ? 0.5 * length * (1.0 + std::tanh(grading * (2.0 * s - 1.0)) / std::tanh(grading)) : length * s;
  }
  // Both ends are set outright, free of rounding: cuboid finds its sides by comparing coordinates
  // with 0 and the length using ==.
  x[0] = 0.0;
  x[n] = length;
  if (!quadratic) return x;
  std::vector<double> q(static_cast<size_t>(2 * n) + 1);
  for (Index i = 0; i <= n; ++i) q[2 * i] = x[i];
  // Midside nodes sit halfway between the graded cell ends, so length 4 with n = 2 and no grading
  // gives 0, 1, 2, 3, 4.
  for (Index i = 0; i < n; ++i) q[2 * i + 1] = 0.5 * (x[i] + x[i + 1]);
  return q;
}

// The set starts with exactly one block with no facets in it; callers append node numbers through
// facets[0].conn, so that block must exist.
NamedSet facet_set(const char* name, Type t) {
  NamedSet s;
  s.name = name;
  s.kind = NamedSet::Kind::facets;
  s.facets.push_back(Block{t, {}, {}});
  return s;
}

// Lists the cells 0 to n_cells - 1, the same numbers the mesh functions write into the block's
// ids.
NamedSet domain(Index n_cells) {
  NamedSet d;
  d.name = "domain";
  d.kind = NamedSet::Kind::cells;
  d.cells.resize(static_cast<size_t>(n_cells));
  for (Index i = 0; i < n_cells; ++i) d.cells[i] = i;
  return d;
}

}  // namespace

Mesh rectangle(double lx, double ly, Index nx, Index ny, std::string_view element, double grading) {
  check_length(lx, "the length lx");
  check_length(ly, "the height ly");
  check_count(nx, "nx");
  check_count(ny, "ny");
  if (!std::isfinite(grading) || grading < 0.0) throw std::invalid_argument("grading must be zero or a positive number");
  // A structured grid of quadrilaterals is the best quad-dominant mesh there is.
  auto t = element == "quad_dominant" ? std::optional<Type>(Type::quad4) : from_name(element);
  // The empty result is tested first, since the later tests read *t. A quad8 let through would
  // reach the default branch of the switch below and be cut into triangles.
  if (!t || info(*t).dim != 2 || *t == Type::quad8)
    throw std::invalid_argument("element '" + std::string(element) + "' is not available for a rectangle (choose tri3, tri6, quad4 or quad9)");
  const bool quad = *t == Type::tri6 || *t == Type::quad9;
  const int q = quad ? 2 : 1;  // grid steps per cell
  const std::vector<double> xs = spacing(lx, nx, quad, grading), ys = spacing(ly, ny, quad, grading);
  // Counts of grid nodes, not cells: nx = 3 gives gx = 4 for linear elements and 7 for quadratic
  // ones.
  const Index gx = q * nx + 1, gy = q * ny + 1;
  // Multiplied as doubles, so the test itself cannot overflow; it must come before the integer
  // product gx * gy that sizes the coordinates.
  if (static_cast<double>(gx) * static_cast<double>(gy) > 2e9) throw std::invalid_argument("the rectangle has too many nodes");

  Mesh m;
  m.dim = 2;
  // Three coordinates are stored per node even in 2D, with z zero.
  m.xyz.resize(static_cast<size_t>(gx * gy) * 3);
  for (Index j = 0; j < gy; ++j)
    for (Index i = 0; i < gx; ++i) {
      double* p = m.xyz.data() + 3 * (j * gx + i);
      p[0] = xs[i];
      p[1] = ys[j];
      p[2] = 0.0;
    }
  auto node = [gx](Index i, Index j) { return j * gx + i; };
  Block b;
  b.type = *t;
  for (Index j = 0; j < ny; ++j)
    for (Index i = 0; i < nx; ++i) {
      // For q = 2, cell i = 1 spans grid columns 2 to 4 with its middle at 3. For q = 1, im and jm
      // fall on the far corner and are not used.
      const Index i0 = q * i, j0 = q * j, i1 = i0 + q, j1 = j0 + q, im = i0 + 1, jm = j0 + 1;
      // Corners run anticlockwise from the lower left: a, c, d, e.
      const Index a = node(i0, j0), c = node(i1, j0), d = node(i1, j1), e = node(i0, j1);
      switch (*t) {
        case Type::quad4: b.conn.insert(b.conn.end(), {a, c, d, e}); break;
        case Type::quad9:
          b.conn.insert(b.conn.end(), {a, c, d, e, node(im, j0), node(i1, jm), node(im, j1), node(i0, jm), node(im, jm)});
          break;
        default: {
          // Two triangles, the diagonal alternating like a chequerboard.
          const bool flip = ((i + j) % 2) == 1;
          if (*t == Type::tri3) {
            // Unflipped cells are cut along a-d, flipped ones along c-e; both triangles stay
            // anticlockwise. The cut never touches a cell's outer edges, so neighbours match
            // whichever way they are cut.
            if (!flip) b.conn.insert(b.conn.end(), {a, c, d, a, d, e});
            else b.conn.insert(b.conn.end(), {a, c, e, c, d, e});
          } else if (!flip) {
            // Corners first, then the middles of edges 0-1, 1-2 and 2-0. The cell's centre node is
            // the middle of the diagonal, shared by both triangles.
            b.conn.insert(b.conn.end(), {a, c, d, node(im, j0), node(i1, jm), node(im, jm)});
            b.conn.insert(b.conn.end(), {a, d, e, node(im, jm), node(im, j1), node(i0, jm)});
          } else {
            b.conn.insert(b.conn.end(), {a, c, e, node(im, j0), node(im, jm), node(i0, jm)});
            b.conn.insert(b.conn.end(), {c, d, e, node(i1, jm), node(im, j1), node(im, jm)});
          }
        }
      }
    }
  // Taken from the filled block because the count depends on the element: nx * ny quadrilaterals,
  // but twice that many triangles.
  m.n_cells = b.rows();
  b.ids.resize(static_cast<size_t>(m.n_cells));
  for (Index i = 0; i < m.n_cells; ++i) b.ids[i] = i;
  m.cells.push_back(std::move(b));

  // Sides, each run anticlockwise around the rectangle: [end, end, middle].
  const Type ft = quad ? Type::line3 : Type::line2;
  NamedSet left = facet_set("left", ft), right = facet_set("right", ft), bottom = facet_set("bottom", ft),
           top = facet_set("top", ft);
  // Drops pm for linear elements, so the -1 passed as a placeholder never reaches the
  // connectivity.
  auto add = [&](NamedSet& s, Index p0, Index p1, Index pm) {
    auto& c = s.facets[0].conn;
    c.push_back(p0);
    c.push_back(p1);
    if (quad) c.push_back(pm);
  };
  for (Index i = 0; i < nx; ++i) {
    const Index i0 = q * i, i1 = i0 + q, im = i0 + 1;
    add(bottom, node(i0, 0), node(i1, 0), quad ? node(im, 0) : -1);
    // The top runs from right to left, and the left side below from top to bottom, which keeps the
    // interior on the left hand of each facet.
    add(top, node(i1, gy - 1), node(i0, gy - 1), quad ? node(im, gy - 1) : -1);
  }
  for (Index j = 0; j < ny; ++j) {
    const Index j0 = q * j, j1 = j0 + q, jm = j0 + 1;
    add(right, node(gx - 1, j0), node(gx - 1, j1), quad ? node(gx - 1, jm) : -1);
    add(left, node(0, j1), node(0, j0), quad ? node(0, jm) : -1);
  }
  m.sets.push_back(domain(m.n_cells));
  for (NamedSet* s : {&left, &right, &bottom, &top}) m.sets.push_back(std::move(*s));
  return m;
}

Mesh cuboid(double lx, double ly, double lz, Index nx, Index ny, Index nz, std::string_view element) {
  check_length(lx, "the length lx");
  check_length(ly, "the height ly");
  check_length(lz, "the depth lz");
  check_count(nx, "nx");
  check_count(ny, "ny");
  check_count(nz, "nz");
  auto t = from_name(element);
  if (!t || (*t != Type::tet4 && *t != Type::tet10 && *t != Type::hex8))
    throw std::invalid_argument("element '" + std::string(element) + "' is not available for a cuboid (choose tet4, tet10 or hex8)");
  const bool quad = *t == Type::tet10;
  const int q = quad ? 2 : 1;
  const std::vector<double> xs = spacing(lx, nx, quad, 0.0), ys = spacing(ly, ny, quad, 0.0), zs = spacing(lz, nz, quad, 0.0);
  const Index gx = q * nx + 1, gy = q * ny + 1, gz = q * nz + 1;
  // Also computed in double, ahead of the integer product that sizes the coordinates.
  if (static_cast<double>(gx) * static_cast<double>(gy) * static_cast<double>(gz) > 2e9)
    throw std::invalid_argument("the cuboid has too many nodes");

  Mesh m;
  m.dim = 3;
  m.xyz.resize(static_cast<size_t>(gx * gy * gz) * 3);
  for (Index k = 0; k < gz; ++k)
    for (Index j = 0; j < gy; ++j)
      for (Index i = 0; i < gx; ++i) {
        // x varies fastest, then y, then z; the node lambda below must use the same formula.
        double* p = m.xyz.data() + 3 * ((k * gy + j) * gx + i);
        p[0] = xs[i];
        p[1] = ys[j];
        p[2] = zs[k];
      }
  auto node = [gx, gy](Index i, Index j, Index k) { return (k * gy + j) * gx + i; };
  // Corner offsets of a hexahedron in Gmsh's order.
  static const int off[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // Six tetrahedra around the diagonal 0-6: the same split in every box conforms.
  static const int tets[6][4] = {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6}, {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
  Block b;
  b.type = *t;
  const int n = info(*t).nodes;
  for (Index k = 0; k < nz; ++k)
    for (Index j = 0; j < ny; ++j)
      for (Index i = 0; i < nx; ++i) {
        // Corner positions are kept as grid indices, not node numbers, so that edge middles can be
        // found by averaging them.
        Index gc[8][3];
        for (int c = 0; c < 8; ++c) {
          gc[c][0] = q * (i + off[c][0]);
          gc[c][1] = q * (j + off[c][1]);
          gc[c][2] = q * (k + off[c][2]);
        }
        if (*t == Type::hex8) {
          for (int c = 0; c < 8; ++c) b.conn.push_back(node(gc[c][0], gc[c][1], gc[c][2]));
          continue;
        }
        for (const auto& tet : tets) {
          const Index* c[4] = {gc[tet[0]], gc[tet[1]], gc[tet[2]], gc[tet[3]]};
          for (int a = 0; a < 4; ++a) b.conn.push_back(node(c[a][0], c[a][1], c[a][2]));
          if (!quad) continue;
          // Edge order of the six middle nodes, local numbers 4 to 9. The last two are the pair
          // that vtk_order swaps for tet10.
          static const int edges[6][2] = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {2, 3}, {1, 3}};
          // With q = 2 all corner indices are even, so the halves are exact: corners at 2 and 4
          // give 3. Tetrahedra sharing an edge therefore get the same middle node, also on
          // diagonals.
          for (const auto& e : edges)
            b.conn.push_back(node((c[e[0]][0] + c[e[1]][0]) / 2, (c[e[0]][1] + c[e[1]][1]) / 2, (c[e[0]][2] + c[e[1]][2]) / 2));
        }
      }
  m.n_cells = b.rows();
  b.ids.resize(static_cast<size_t>(m.n_cells));
  for (Index i = 0; i < m.n_cells; ++i) b.ids[i] = i;
  m.cells.push_back(std::move(b));
  // Done before the sides are collected, because their facets are read from the cells'
  // connectivity as it stands after this call.
  orient_cells(m);

  // Sides: every cell face whose corners all lie on a side, numbered outward.
  const Type ft = *t == Type::hex8 ? Type::quad4 : (quad ? Type::tri6 : Type::tri3);
  // The order matters: a side is looked up as 2 * axis + hi, so axis 1 with hi = 0 is entry 2,
  // "bottom", and axis 2 with hi = 1 is entry 5, "front".
  const char* side_names[6] = {"left", "right", "bottom", "top", "back", "front"};
  std::vector<NamedSet> sides;
  for (const char* s : side_names) sides.push_back(facet_set(s, ft));
  const double L[3] = {lx, ly, lz};
  const Block& cells = m.cells[0];
  const auto& faces = cell_faces(*t);
  for (Index r = 0; r < cells.rows(); ++r) {
    const Index* e = cells.conn.data() + r * n;
    for (const auto& f : faces) {
      for (int axis = 0; axis < 3; ++axis)
        for (int hi = 0; hi < 2; ++hi) {
          const double at = hi ? L[axis] : 0.0;
          bool on = true;
          // Exact comparison works because the coordinates are copied unchanged from spacing,
          // whose end values are exactly 0 and the length. A single corner off the plane rules the
          // face out.
          for (int c : f) on = on && m.xyz[3 * e[c] + axis] == at;
          if (!on) continue;
          auto& conn = sides[2 * axis + hi].facets[0].conn;
          for (int c : f) conn.push_back(e[c]);
          // Appends the middle nodes after the corners, for edges 0-1, 1-2 and 2-0; the modulo
          // closes the loop back to the first corner.
          if (quad)
            for (size_t a = 0; a < f.size(); ++a) conn.push_back(e[node_between(*t, {f[a], f[(a + 1) % f.size()]})]);
        }
    }
  }
  m.sets.push_back(domain(m.n_cells));
  for (NamedSet& s : sides) m.sets.push_back(std::move(s));
  return m;
}

}  // namespace kx::mesh
