// The flow kernel against plane Poiseuille flow and basic bookkeeping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "flow_solver.hpp"
#include "mesh.hpp"

namespace {

using kx::flow::FlowSolver;

// Parabolic inlet with peak 1 across y in [0, 1], averaged over each face (Simpson's rule).
std::vector<double> parabolic_faces(const FlowSolver& s, int p, const kx::mesh::Mesh& m) {
  std::vector<double> u;
  for (const auto& nodes : s.patch_face_nodes(p)) {
    const double y0 = m.xyz[3 * nodes[0] + 1], y1 = m.xyz[3 * nodes[1] + 1], ym = 0.5 * (y0 + y1);
    auto f = [](double y) { return 4 * y * (1 - y); };
    u.insert(u.end(), {(f(y0) + 4 * f(ym) + f(y1)) / 6, 0.0, 0.0});
  }
  return u;
}

// Volumes add up, every cell's faces close, and each face points away from its owner.
void expect_closed(const kx::flow::FvMesh& fm, double volume) {
  double v = 0.0;
  for (double x : fm.vol) v += x;
  EXPECT_NEAR(v, volume, 1e-12 * volume);
  for (kx::flow::Index c = 0; c < fm.n_cells; ++c) {
    double s[3] = {0, 0, 0};
    double scale = 0.0;
    for (auto j = fm.cell_start[c]; j < fm.cell_start[c + 1]; ++j) {
      auto f = fm.cell_faces[j];
      double sign = fm.owner[f] == c ? 1 : -1;
      for (int k = 0; k < 3; ++k) s[k] += sign * fm.s(f)[k];
      scale += fm.area[f];
      double d = 0.0;
      for (int k = 0; k < 3; ++k) d += (fm.x(f)[k] - fm.c(c)[k]) * fm.s(f)[k] * sign;
      EXPECT_GT(d, 0.0);
    }
    EXPECT_NEAR(std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]), 0.0, 1e-12 * scale);
  }
}

TEST(FlowKernel, CellsOfEveryType) {
  for (const char* e : {"tet4", "hex8", "tet10"}) {
    SCOPED_TRACE(e);
    expect_closed(kx::flow::build_fv_mesh(kx::mesh::cuboid(3.0, 1.0, 2.0, 6, 2, 3, e)), 6.0);
  }
  for (const char* e : {"tri3", "quad4", "tri6", "quad9"}) {
    SCOPED_TRACE(e);
    expect_closed(kx::flow::build_fv_mesh(kx::mesh::rectangle(3.0, 2.0, 6, 5, e, 1.0)), 6.0);
  }
}

TEST(FlowKernel, FaceBookkeeping) {
  kx::mesh::Mesh m = kx::mesh::rectangle(2.0, 1.0, 4, 3, "tri3", 0.0);
  kx::flow::FvMesh fm = kx::flow::build_fv_mesh(m);
  EXPECT_EQ(fm.n_cells, 24);
  expect_closed(fm, 2.0);
  // The face area vectors of every cell close.
  for (kx::flow::Index c = 0; c < fm.n_cells; ++c) {
    double s[3] = {0, 0, 0};
    for (auto j = fm.cell_start[c]; j < fm.cell_start[c + 1]; ++j) {
      auto f = fm.cell_faces[j];
      double sign = fm.owner[f] == c ? 1 : -1;
      for (int k = 0; k < 3; ++k) s[k] += sign * fm.s(f)[k];
    }
    EXPECT_NEAR(std::hypot(s[0], s[1]), 0.0, 1e-12);
  }
  EXPECT_EQ(fm.patch_names.size(), 4u);
  EXPECT_FALSE(fm.has_unnamed);
  EXPECT_EQ(fm.n_faces - fm.n_internal, 14);
}

// Faces are matched by their corners whatever the node numbers: renumbered backwards behind
// unused nodes, the cuboid keeps its faces, patches and closed cells; three cells on one
// face are refused.
TEST(FlowKernel, FacesMatchWhateverTheNodeNumbers) {
  const kx::mesh::Mesh m = kx::mesh::cuboid(3.0, 1.0, 2.0, 4, 3, 2, "hex8");
  const kx::flow::FvMesh a = kx::flow::build_fv_mesh(m);
  kx::mesh::Mesh r = m;
  const kx::mesh::Index n = m.n_nodes(), unused = 57;
  r.xyz.assign(3 * (n + unused), 1e3);
  for (kx::mesh::Index v = 0; v < n; ++v)
    for (int k = 0; k < 3; ++k) r.xyz[3 * (unused + n - 1 - v) + k] = m.xyz[3 * v + k];
  auto renumber = [&](std::vector<kx::mesh::Index>& conn) {
    for (auto& v : conn) v = unused + n - 1 - v;
  };
  for (auto& b : r.cells) renumber(b.conn);
  for (auto& s : r.sets)
    for (auto& b : s.facets) renumber(b.conn);
  const kx::flow::FvMesh b = kx::flow::build_fv_mesh(r);
  EXPECT_EQ(b.n_internal, a.n_internal);
  EXPECT_EQ(b.n_faces, a.n_faces);
  ASSERT_EQ(b.patch_faces.size(), a.patch_faces.size());
  for (size_t p = 0; p < a.patch_faces.size(); ++p) EXPECT_EQ(b.patch_faces[p].size(), a.patch_faces[p].size());
  EXPECT_FALSE(b.has_unnamed);
  expect_closed(b, 6.0);

  kx::mesh::Mesh three;
  three.dim = 3;
  three.xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1, 1, 1, 1};
  three.cells.push_back({kx::mesh::Type::tet4, {0, 1, 2, 3, 0, 2, 1, 4, 0, 1, 2, 5}, {0, 1, 2}});
  three.n_cells = 3;
  try {
    kx::flow::build_fv_mesh(three);
    ADD_FAILURE() << "three cells on one face";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("shared by more than two cells"), std::string::npos) << e.what();
  }
}

// The mesh numbers cells, faces and nodes in 32 bits: counts that do not fit are refused by
// name rather than wrapped round into wrong neighbours.
TEST(FlowKernel, MeshesTooLargeToNumberAreRefused) {
  const long long most = 2147483647LL;
  EXPECT_NO_THROW(kx::flow::check_fv_size(most, 1000, 6000));
  EXPECT_NO_THROW(kx::flow::check_fv_size(10, most / 7, most / 7 * 6));
  struct Case {
    long long nodes, cells, cell_faces;
    const char* names;
  };
  for (const Case& c : {Case{most + 1, 10, 60, "2147483648 nodes"}, Case{10, most + 1, 60, "2147483648 cells"},
                        Case{10, 400000000, 2400000000LL, "faces of cells"}}) {
    try {
      kx::flow::check_fv_size(c.nodes, c.cells, c.cell_faces);
      ADD_FAILURE() << c.names;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("at most 2147483647"), std::string::npos) << e.what();
    }
  }
}

class FlowPressureSolver : public ::testing::TestWithParam<bool> {};

// Both pressure solvers: the direct factorisation and conjugate gradients.
TEST_P(FlowPressureSolver, Poiseuille) {
  kx::mesh::Mesh m = kx::mesh::rectangle(5.0, 1.0, 50, 20, "quad4", 0.0);
  kx::flow::Fluid fl;
  FlowSolver s(m, fl);
  if (!GetParam()) s.settings().direct_limit_2d = 0;
  int in = s.patch_index("left"), out = s.patch_index("right");
  s.set_inlet(in, parabolic_faces(s, in, m), std::nullopt, 0.05);
  s.set_outlet(out, 0.0);
  s.settings().tol = 1e-7;
  kx::flow::Residuals r;
  int it = 0;
  for (; it < 2000; ++it) {
    r = s.iterate();
    if (s.steady_converged(r)) break;
  }
  EXPECT_LT(it, 2000);
  EXPECT_NEAR(s.mass_flow(in), -2.0 / 3.0, 1e-9);
  EXPECT_NEAR(s.mass_flow(out), 2.0 / 3.0, 1e-6);
  // Pressure gradient between x = 2 and x = 4 along the centre line.
  const auto& p = s.pressure();
  const auto& fm = s.mesh();
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  for (kx::flow::Index c = 0; c < fm.n_cells; ++c) {
    double x = fm.c(c)[0];
    if (x < 2 || x > 4) continue;
    sx += x; sy += p[c]; sxx += x * x; sxy += x * p[c]; ++n;
  }
  double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  EXPECT_NEAR(slope, -8.0, 0.16);
  auto top = s.force(s.patch_index("top"));
  EXPECT_NEAR(top.viscous[0] / 5.0, 4.0, 0.3);  // includes the entrance and exit
}

INSTANTIATE_TEST_SUITE_P(Direct, FlowPressureSolver, ::testing::Values(true, false));

}  // namespace

namespace {

// A unit square or cube cut into n cells along each side.
struct CavityCase {
  const char* element;
  int dim;
  int n;
};

kx::mesh::Mesh unit_cavity(const CavityCase& k) {
  return k.dim == 2 ? kx::mesh::rectangle(1.0, 1.0, k.n, k.n, k.element, 0.0)
                    : kx::mesh::cuboid(1.0, 1.0, 1.0, k.n, k.n, k.n, k.element);
}

// The same mesh with its cells in the given order (new cell i is the mesh's cell order[i]).
kx::mesh::Mesh with_cells_in(const kx::mesh::Mesh& m, const std::vector<std::size_t>& order) {
  kx::mesh::Mesh r = m;
  const auto nn = static_cast<std::size_t>(kx::mesh::info(m.cells[0].type).nodes);
  for (std::size_t i = 0; i < order.size(); ++i)
    std::copy_n(m.cells[0].conn.begin() + static_cast<std::ptrdiff_t>(order[i] * nn), nn,
                r.cells[0].conn.begin() + static_cast<std::ptrdiff_t>(i * nn));
  return r;
}

// Cells numbered in no order of place (as Gmsh numbers its tetrahedra) are numbered anew inside
// the solver, along a space-filling curve; a mesh made row by row keeps its numbers. The
// solver's cells then stand for the mesh's cells its order names: converged, the same flow, cell
// for cell, as on the mesh numbered row by row (to the iterations' own error: the sums and the
// multigrid go in another order; the closed cavity's pressures against those of one cell).
TEST(FlowKernel, CellsInNoOrderOfPlaceAreNumberedAlongACurve) {
  const kx::mesh::Mesh rows = kx::mesh::cuboid(1.0, 1.0, 1.5, 16, 16, 24, "tet4");
  ASSERT_GE(rows.n_cells, 32768);
  EXPECT_TRUE(kx::flow::local_order(rows).empty());
  std::vector<std::size_t> shuffle(static_cast<std::size_t>(rows.n_cells));
  std::iota(shuffle.begin(), shuffle.end(), std::size_t(0));
  std::mt19937 rng(7);
  std::shuffle(shuffle.begin(), shuffle.end(), rng);
  const kx::mesh::Mesh scattered = with_cells_in(rows, shuffle);
  const auto order = kx::flow::local_order(scattered);
  ASSERT_EQ(order.size(), shuffle.size());
  std::vector<int> seen(order.size(), 0);
  for (auto c : order) ++seen[static_cast<std::size_t>(c)];
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int v) { return v == 1; }));

  kx::flow::Fluid fl;
  fl.viscosity = 0.01;
  auto run = [&](const kx::mesh::Mesh& m) {
    auto s = std::make_unique<FlowSolver>(m, fl);
    s->set_wall(s->patch_index("top"), {1.0, 0.0, 0.0}, std::nullopt, std::nullopt);
    s->settings().tol = 1e-7;
    s->begin_steady();
    int it = 0;
    while (it++ < 1000 && !s->steady_converged(s->steady_iterate())) {
    }
    EXPECT_LT(it, 1000);
    return s;
  };
  const auto a = run(rows), b = run(scattered);
  ASSERT_TRUE(a->mesh().order.empty());
  ASSERT_EQ(b->mesh().order.size(), shuffle.size());
  {
    // The renumbered mesh's faces follow its cells: internal ones by owner, then neighbour,
    // the boundary ones by owner.
    const kx::flow::FvMesh& fm = b->mesh();
    const kx::flow::Index ni = fm.n_internal;
    bool in_order = true;
    for (kx::flow::Index f = 0; f < ni; ++f) {
      in_order = in_order && fm.owner[f] < fm.neighbour[f];
      if (f > 0)
        in_order = in_order && std::pair(fm.owner[f - 1], fm.neighbour[f - 1]) < std::pair(fm.owner[f], fm.neighbour[f]);
    }
    for (kx::flow::Index f = ni + 1; f < fm.n_faces; ++f) in_order = in_order && fm.owner[f - 1] <= fm.owner[f];
    EXPECT_TRUE(in_order);
  }
  double worst_u = 0, worst_p = 0, worst_x = 0, top_u = 0, top_p = 0;
  // Against the pressure of b's first cell and of the same cell of the row mesh.
  const double pa = a->pressure()[shuffle[static_cast<std::size_t>(b->mesh().order[0])]], pb = b->pressure()[0];
  for (std::size_t i = 0; i < shuffle.size(); ++i) {
    // Solver cell i of b is the scattered mesh's cell order[i], which is the row mesh's shuffle[...].
    const std::size_t c = shuffle[static_cast<std::size_t>(b->mesh().order[i])];
    for (int k = 0; k < 3; ++k) {
      worst_u = std::max(worst_u, std::abs(b->velocity()[3 * i + k] - a->velocity()[3 * c + k]));
      worst_x = std::max(worst_x, std::abs(b->mesh().cc[3 * i + k] - a->mesh().cc[3 * c + k]));
      top_u = std::max(top_u, std::abs(a->velocity()[3 * c + k]));
    }
    worst_p = std::max(worst_p, std::abs((b->pressure()[i] - pb) - (a->pressure()[c] - pa)));
    top_p = std::max(top_p, std::abs(a->pressure()[c] - pa));
  }
  EXPECT_LT(worst_x, 1e-12);
  EXPECT_LT(worst_u, 1e-4 * top_u);
  EXPECT_LT(worst_p, 1e-4 * top_p);
}

// A closed lid-driven cavity takes in and gives out no momentum: the forces on all its walls
// add up to zero, on triangles and tetrahedra too, whose wall cells carry a normal velocity.
TEST(FlowKernel, WallForcesOfAClosedCavityBalance) {
  for (const CavityCase& k : {CavityCase{"tri3", 2, 12}, CavityCase{"tet4", 3, 6}}) {
    SCOPED_TRACE(k.element);
    const kx::mesh::Mesh m = unit_cavity(k);
    kx::flow::Fluid fl;
    fl.viscosity = 0.01;
    FlowSolver s(m, fl);
    s.set_wall(s.patch_index("top"), {1.0, 0.0, 0.0}, std::nullopt, std::nullopt);
    s.settings().tol = 1e-8;
    int it = 0;
    for (; it < 5000; ++it)
      if (s.steady_converged(s.iterate())) break;
    ASSERT_LT(it, 5000);
    double sum[3] = {0, 0, 0};
    for (size_t p = 0; p < s.mesh().patch_names.size(); ++p) {
      const auto f = s.force(static_cast<int>(p));
      for (int j = 0; j < 3; ++j) sum[j] += f.total[j];
    }
    const double lid = std::abs(s.force(s.patch_index("top")).viscous[0]);
    EXPECT_GT(lid, 0.01);
    for (int j = 0; j < k.dim; ++j) EXPECT_NEAR(sum[j], 0.0, 1e-6 * lid) << j;
  }
}

}  // namespace

namespace {

// Large meshes share each iteration out over worker threads; the cells sum their faces in a
// fixed order and sums are added chunk by chunk, so one thread and several give the same
// residual history and the same fields, bit for bit: buoyant 2D quadrilaterals (the energy
// equation, the direct pressure solve), tetrahedra (least-squares gradients, multigrid) and
// flat tetrahedra of aspect 20 and more (the pressure correction's implicit cross flux).
TEST(FlowKernel, ThreadCountDoesNotChangeTheResults) {
  for (const CavityCase& k : {CavityCase{"quad4", 2, 150}, CavityCase{"tet4", 3, 16}, CavityCase{"tet4", 3, 0}}) {
    SCOPED_TRACE(k.n > 0 ? k.element : "flat tet4");
    const kx::mesh::Mesh m = k.n > 0 ? unit_cavity(k) : kx::mesh::cuboid(20.0, 2.0, 5.0, 20, 40, 5, "tet4");
    ASSERT_GT(m.n_cells, 20000);  // large enough for the worker threads
    struct Run {
      std::vector<double> history, u, p, t;
    };
    auto run = [&](int threads) {
      kx::flow::Fluid fl;
      fl.viscosity = 0.01;
      fl.conductivity = 0.01;
      fl.expansion = 1.0;
      FlowSolver s(m, fl);
      s.set_wall(s.patch_index("top"), {1.0, 0.0, 0.0}, std::nullopt, std::nullopt);
      s.set_wall(s.patch_index("left"), {0.0, 0.0, 0.0}, 1.0, std::nullopt);
      s.settings().threads = threads;
      s.settings().energy = true;
      s.settings().gravity = {0.0, -1.0, 0.0};
      Run r;
      for (int it = 0; it < 6; ++it) {
        const auto res = s.iterate();
        r.history.insert(r.history.end(), {res.continuity, res.momentum, res.energy});
      }
      r.u = s.velocity();
      r.p = s.pressure();
      r.t = s.temperature();
      return r;
    };
    const Run one = run(1), many = run(3);
    EXPECT_EQ(one.history, many.history);
    EXPECT_EQ(one.u, many.u);
    EXPECT_EQ(one.p, many.p);
    EXPECT_EQ(one.t, many.t);
    // It does iterate (the flat box's continuity takes more than six iterations to fall).
    EXPECT_GT(*std::max_element(one.u.begin(), one.u.end()), 0.1);
    if (k.n > 0) {
      EXPECT_LT(one.history[3 * 5], one.history[0]);
    }
  }
}

// A duct with an inlet at 1 m/s on the left, an outlet on the right, a symmetry plane at the
// front and walls elsewhere, after some iterations on some threads (0: the default): the
// residual history, the velocities and the pressures.
std::tuple<std::vector<double>, std::vector<double>, std::vector<double>> duct_run(const kx::mesh::Mesh& m, int threads,
                                                                                 int iterations) {
  kx::flow::Fluid fl;
  fl.viscosity = 0.01;
  FlowSolver s(m, fl);
  const int inlet = s.patch_index("left");
  std::vector<double> u(3 * s.patch_face_nodes(inlet).size(), 0.0);
  for (size_t i = 0; i < u.size(); i += 3) u[i] = 1.0;
  s.set_inlet(inlet, u, std::nullopt, 0.05);
  s.set_outlet(s.patch_index("right"), 0.0);
  s.set_symmetry(s.patch_index("front"));
  s.settings().threads = threads;
  std::vector<double> history;
  for (int it = 0; it < iterations; ++it) {
    const auto res = s.iterate();
    history.insert(history.end(), {res.continuity, res.momentum});
  }
  return std::make_tuple(history, s.velocity(), s.pressure());
}

// The boundary faces' terms are worked out on the threads and added to their cells in patch
// order: a duct whose edge cells have faces on an inlet, an outlet, a symmetry plane and walls
// gives the same history and fields on one thread and on several.
TEST(FlowKernel, ThreadCountDoesNotChangeTheBoundaryTerms) {
  const kx::mesh::Mesh m = kx::mesh::cuboid(3.0, 1.0, 1.0, 40, 25, 25, "hex8");
  ASSERT_GT(m.n_cells, 20000);
  auto run = [&](int threads) { return duct_run(m, threads, 6); };
  const auto one = run(1), many = run(4);
  EXPECT_EQ(std::get<0>(one), std::get<0>(many));
  EXPECT_EQ(std::get<1>(one), std::get<1>(many));
  EXPECT_EQ(std::get<2>(one), std::get<2>(many));
  EXPECT_GT(*std::max_element(std::get<1>(one).begin(), std::get<1>(one).end()), 0.5);
}

// On a box of hexahedra the line between two cells' centres crosses their face at its centre:
// the face values are plain interpolations, with none of the carry that skewed cells take
// along. The same box with its nodes moved by a few billionths of a cell takes the carry at
// every face; the flow it gives may differ by as much as the geometry, no more. (A duct with
// an inlet, an outlet and a symmetry plane, whose extrapolated boundary values take the
// gradients of their cells too.)
TEST(FlowKernel, FacesWithoutACarryGiveTheFlowOfTheCarriedOnes) {
  const kx::mesh::Mesh box = kx::mesh::cuboid(2.0, 1.0, 1.0, 16, 8, 8, "hex8");
  kx::mesh::Mesh moved = box;
  for (size_t i = 0; i < moved.xyz.size(); ++i) moved.xyz[i] += 1e-9 * std::sin(12.9898 * static_cast<double>(i));
  auto run = [](const kx::mesh::Mesh& m) { return duct_run(m, 0, 12); };
  const auto plain = run(box), carried = run(moved);
  const auto& h0 = std::get<0>(plain);
  const auto& h1 = std::get<0>(carried);
  for (size_t i = 0; i < h0.size(); ++i) EXPECT_NEAR(h0[i], h1[i], 1e-6 * h0[i]) << "residual " << i;
  for (int k : {1, 2}) {
    const auto& a = k == 1 ? std::get<1>(plain) : std::get<2>(plain);
    const auto& b = k == 1 ? std::get<1>(carried) : std::get<2>(carried);
    double scale = 0.0, diff = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
      scale = std::max(scale, std::abs(a[i]));
      diff = std::max(diff, std::abs(a[i] - b[i]));
    }
    EXPECT_GT(scale, 0.1);
    EXPECT_LT(diff, 1e-6 * scale) << (k == 1 ? "velocity" : "pressure");
  }
}

}  // namespace

// The middle row (in 3D layer) of nodes of two cells one above the other moved along x by dx:
// each cell's centre lies dx / 2 along the wall from its wall face's centre, whose edge is 0.5
// away that way, so the overhang is dx (beyond 1: the whole wall); the sides (outlets) do not count.
TEST(FlowKernel, WallOverhang) {
  for (const char* element : {"quad4", "hex8"})
    for (double dx : {0.0, 0.5, 2.0}) {
      SCOPED_TRACE(std::string(element) + " " + std::to_string(dx));
      const bool flat = std::string(element) == "quad4";
      kx::mesh::Mesh m = flat ? kx::mesh::rectangle(1.0, 1.0, 1, 2, element, 0.0)
                              : kx::mesh::cuboid(1.0, 1.0, 1.0, 1, 2, 1, element);
      for (size_t i = 0; i + 2 < m.xyz.size(); i += 3)
        if (std::abs(m.xyz[i + 1] - 0.5) < 1e-12) m.xyz[i] += dx;
      kx::flow::Fluid fl;
      FlowSolver s(m, fl);
      for (const char* side : {"left", "right", "back", "front"})
        if (!flat || side[0] == 'l' || side[0] == 'r') s.set_outlet(s.patch_index(side), 0.0);
      const auto over = s.wall_overhang(1.0);
      for (const char* side : {"bottom", "top"}) {
        EXPECT_NEAR(over[s.patch_index(side)][0], dx, 1e-9);
        EXPECT_EQ(over[s.patch_index(side)][1], dx > 1.0 ? 1.0 : 0.0);
      }
      EXPECT_EQ(over[s.patch_index("left")][0], 0.0);
    }
}
