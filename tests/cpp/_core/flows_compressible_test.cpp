// The compressible flow kernel on small meshes: Sod's shock tube against the exact Riemann
// solution, conservation, periodic pairs and boundary conditions, and the same state bit for
// bit on any number of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "flows_compressible.hpp"
#include "kx_threads.hpp"
#include "mesh.hpp"

using namespace kx::flows;

namespace {

FvMesh tube(int n) { return kx::flow::build_fv_mesh(kx::mesh::rectangle(1.0, 1.0 / n, n, 1, "quad4", 0.0)); }

// Sod's tube with unit left state; returns the L1 error of density.
double sod_l1(CompressibleFlow& g, int n, double* mass0, double* mass1) {
  std::vector<double> rows(5 * n);
  const auto c = g.field("centres");
  for (int i = 0; i < n; ++i) {
    const bool left = c[3 * i] < 0.5;
    rows[5 * i] = left ? 1.0 : 0.125;
    rows[5 * i + 4] = left ? 1.0 : 0.1;
  }
  g.set_cells(rows);
  *mass0 = g.mass();
  while (g.time() < 0.2) g.step_global(0.2);
  *mass1 = g.mass();
  const auto rho = g.field("density");
  double l1 = 0.0;
  for (int i = 0; i < n; ++i) {
    auto ex = exact_riemann_sample(1, 0, 1, 0.125, 0, 0.1, 1.4, (c[3 * i] - 0.5) / 0.2);
    l1 += std::abs(rho[i] - ex[0]) / n;
  }
  return l1;
}

}  // namespace

TEST(FlowsCompressible, ExactRiemannSod) {
  auto st = exact_riemann_star(1, 0, 1, 0.125, 0, 0.1, 1.4);
  EXPECT_NEAR(st.p, 0.30313, 1e-5);
  EXPECT_NEAR(st.u, 0.92745, 1e-5);
}

TEST(FlowsCompressible, SodSecondAndFirstOrder) {
  for (bool second : {true, false}) {
    CompressibleFlow g(tube(400), Gas{1.4, 1.0, 0.0, 0.72}, {});
    g.set_second_order(second);
    g.set_boundary(g.patch("left"), {GasBc::extrapolate});
    g.set_boundary(g.patch("right"), {GasBc::extrapolate});
    double m0, m1;
    const double l1 = sod_l1(g, 400, &m0, &m1);
    EXPECT_NEAR(g.time(), 0.2, 1e-15);
    EXPECT_NEAR(m1, m0, 1e-12);
    if (second) EXPECT_LT(l1, 0.004) << "second order";
    else EXPECT_LT(l1, 0.012) << "first order";
    std::printf("order %d: L1 %.5f\n", second ? 2 : 1, l1);
  }
}

// A tube of several chunks of cells: time steps and local-step iterations on one thread and
// on three give the same fields to the last bit.
TEST(FlowsCompressible, ThreadCountDoesNotChangeTheResults) {
  const int n = 7000;
  auto run = [&](int threads) {
    CompressibleFlow g(tube(n), Gas{1.4, 1.0, 0.0, 0.72}, {}, threads);
    g.set_boundary(g.patch("left"), {GasBc::extrapolate});
    g.set_boundary(g.patch("right"), {GasBc::extrapolate});
    std::vector<double> rows(5 * n);
    const auto c = g.field("centres");
    for (int i = 0; i < n; ++i) {
      rows[5 * i] = c[3 * i] < 0.5 ? 1.0 : 0.125;
      rows[5 * i + 4] = c[3 * i] < 0.5 ? 1.0 : 0.1;
    }
    g.set_cells(rows);
    const double mass0 = g.mass();
    std::vector<double> steps;
    for (int k = 0; k < 40; ++k) steps.push_back(g.step_global(1.0));
    // every chunk of cells took its steps: the waves are far from the ends, the mass is kept
    EXPECT_NEAR(g.mass(), mass0, 1e-13 * mass0) << threads << " threads";
    for (int k = 0; k < 5; ++k) steps.push_back(g.iterate_local());
    return std::make_pair(steps, g.field("density"));
  };
  const auto one = run(1), three = run(3);
  EXPECT_EQ(one.first, three.first);
  EXPECT_EQ(one.second, three.second);
  EXPECT_NE(one.second.front(), one.second.back());  // the state did change
}

// Each step starts from the state and the settings of now: its step is the least of the
// cells' steps (the global limit) after steps, after a new cfl and after a new state, and a
// change of order between steps gives the flow the same as when the step before had been made
// from scratch (a smooth wave, whose limiter depends on the peaks of the state).
TEST(FlowsCompressible, EachStepStartsFromTheStateAndSettingsOfNow) {
  const int n = 400;
  auto sod = [&](bool second, bool smooth = false) {
    auto g = std::make_unique<CompressibleFlow>(tube(n), Gas{1.4, 1.0, 0.0, 0.72}, std::vector<std::pair<std::string, std::string>>{}, 2);
    g->set_boundary(g->patch("left"), {GasBc::extrapolate});
    g->set_boundary(g->patch("right"), {GasBc::extrapolate});
    g->set_second_order(second);
    std::vector<double> rows(5 * n);
    const auto c = g->field("centres");
    for (int i = 0; i < n; ++i) {
      const double wave = 1.0 + 0.01 * std::sin(6.283185307179586 * c[3 * i]);
      rows[5 * i] = smooth ? wave : c[3 * i] < 0.5 ? 1.0 : 0.125;
      rows[5 * i + 4] = smooth ? wave * wave : c[3 * i] < 0.5 ? 1.0 : 0.1;
    }
    g->set_cells(rows);
    return std::make_pair(std::move(g), rows);
  };
  auto [g, rows] = sod(true);
  auto steps_at_the_limit = [&, &g = g](const char* after) {
    for (int k = 0; k < 3; ++k) {
      const double limit = g->step_limit();
      EXPECT_EQ(g->step_global(1.0), limit) << after << ", step " << k;
    }
  };
  steps_at_the_limit("steps");
  g->set_cfl(0.3);
  steps_at_the_limit("a new cfl");
  g->set_cells(rows);
  steps_at_the_limit("a new state");
  // first order, then second: the second-order steps need the peaks of the state
  auto [a, rows_a] = sod(false, true);
  auto [b, rows_b] = sod(false, true);
  for (int k = 0; k < 3; ++k) a->step_global(1.0), b->step_global(1.0);
  b->set_cfl(b->cfl());  // a setting that makes the next step start from scratch
  a->set_second_order(true);
  b->set_second_order(true);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(a->step_global(1.0), b->step_global(1.0)) << k;
  EXPECT_EQ(a->field("density"), b->field("density"));
}

// Without a count asked for, a flow takes no more threads than its cells pay for (a tube of
// a few hundred cells runs on the calling thread, one of 4,000 on at most four), whatever the
// machine; a count asked for is taken as it is, within the KELMORA_THREADS setting when there
// is one.
TEST(FlowsCompressible, ThreadsAsTheCellsPay) {
  for (const auto& [n, most] : {std::pair{400, 1}, std::pair{999, 1}, std::pair{4000, 4}, std::pair{20000, 8}}) {
    CompressibleFlow g(tube(n), Gas{}, {});
    EXPECT_GE(g.threads(), 1) << n;
    EXPECT_LE(g.threads(), most) << n;
  }
  const int setting = kx::thread_setting();
  EXPECT_EQ(CompressibleFlow(tube(400), Gas{}, {}, 3).threads(), setting > 0 ? std::min(3, setting) : 3);
}

namespace {

// The 2D mesh of triangles made one prism deep: the same cells in 3D.
kx::mesh::Mesh prisms(const kx::mesh::Mesh& flat, double depth) {
  kx::mesh::Mesh m;
  m.dim = 3;
  const kx::mesh::Index n = flat.n_nodes();
  m.xyz = flat.xyz;
  for (kx::mesh::Index i = 0; i < n; ++i) m.xyz.insert(m.xyz.end(), {flat.xyz[3 * i], flat.xyz[3 * i + 1], depth});
  kx::mesh::Block b;
  b.type = kx::mesh::Type::prism6;
  const auto& tri = flat.cells.at(0).conn;
  for (size_t t = 0; t < tri.size(); t += 3) {
    for (int k = 0; k < 3; ++k) b.conn.push_back(tri[t + k]);
    for (int k = 0; k < 3; ++k) b.conn.push_back(tri[t + k] + n);
    b.ids.push_back(static_cast<kx::mesh::Index>(t / 3));
  }
  m.n_cells = b.rows();
  m.cells.push_back(std::move(b));
  return m;
}

}  // namespace

// A pressure bump in a gas moving at an angle, on a 2D mesh (the 2D path) and on the same mesh
// one cell deep (the 3D path), in steps of the same length (the deep cells' faces in front and
// behind would make their own steps shorter), the cells as deep as the square root of their
// area (the limiter's cell size: the cube root of the volume in 3D): the same flow. Quads against hexahedra with
// inlets, outlets and walls, inviscid and viscous (slip walls in front and behind); triangles
// against prisms in a closed box of slip walls, whose gradients mix the directions. The 3D path
// gives the same fields on one thread and on three (the meshes are several chunks).
TEST(FlowsCompressible, TwoDimensionalFlowMatchesTheSameOneCellDeep) {
  const int nx = 40, ny = 20;
  struct Case {
    const char* name;
    bool tri;
    double mu;
  };
  for (const Case& k : {Case{"quads", false, 0.0}, Case{"quads, viscous", false, 1e-3}, Case{"triangles", true, 0.0}}) {
    double step = 0.0;
    auto run = [&](int dim, int threads) {
      kx::mesh::Mesh flat = kx::mesh::rectangle(1.0, 0.5, nx, ny, k.tri ? "tri3" : "quad4", 0.0);
      FvMesh mesh = kx::flow::build_fv_mesh(dim == 2 ? flat
                                            : k.tri  ? prisms(flat, 0.025 / std::sqrt(2.0))
                                                     : kx::mesh::cuboid(1.0, 0.5, 0.025, nx, ny, 1, "hex8"));
      CompressibleFlow g(std::move(mesh), Gas{1.4, 287.05, k.mu, 0.72}, {}, threads);
      if (!k.tri) {
        g.set_boundary(g.patch("left"), {GasBc::supersonic_inlet, 1e5, 290.0, {400.0, 20.0, 0.0}});
        g.set_boundary(g.patch("right"), {GasBc::outlet, 0.9e5});
        if (dim == 3)
          for (const char* side : {"back", "front"}) g.set_boundary(g.patch(side), {GasBc::slip_wall});
      }
      const auto c = g.field("centres");
      const int n = static_cast<int>(c.size() / 3);
      std::vector<double> rows(5 * n);
      for (int i = 0; i < n; ++i) {
        const double x = c[3 * i] - 0.3, y = c[3 * i + 1] - 0.2;
        rows[5 * i] = 1.2;
        rows[5 * i + 1] = 50.0;
        rows[5 * i + 2] = 20.0;
        rows[5 * i + 4] = 1e5 * (1.0 + 0.5 * std::exp(-(x * x + y * y) / 0.01));
      }
      g.set_cells(rows);
      if (step == 0.0) step = 0.4 * g.step_limit();
      for (int s = 1; s <= 30; ++s) EXPECT_EQ(g.step_global(s * step), s * step - (s - 1) * step);
      // Fields in the order of the cells' centres (the meshes may number cells apart).
      std::vector<int> order(n);
      for (int i = 0; i < n; ++i) order[i] = i;
      auto key = [&](int i) { return std::make_pair(std::round(c[3 * i + 1] * 1e6), std::round(c[3 * i] * 1e6)); };
      std::sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
      const auto rho = g.field("density"), p = g.field("pressure"), u = g.field("velocity");
      std::vector<double> out;
      for (int i : order) out.insert(out.end(), {rho[i], p[i], u[3 * i], u[3 * i + 1]});
      return out;
    };
    const auto deep = run(3, 1), deep3 = run(3, 3), flat = run(2, 1);
    EXPECT_EQ(deep, deep3) << k.name;
    ASSERT_EQ(flat.size(), deep.size()) << k.name;
    double worst = 0.0, moved = 0.0;
    for (size_t i = 0; i < flat.size(); ++i) {
      worst = std::max(worst, std::abs(flat[i] - deep[i]) / std::max(std::abs(deep[i]), 1.0));
      if (i % 4 == 1) moved = std::max(moved, std::abs(flat[i] - 1e5) / 1e5);
    }
    EXPECT_LT(worst, 1e-9) << k.name;
    EXPECT_GT(moved, 0.05) << k.name;  // the bump has changed the flow
  }
}

// A pulse carried round a periodic tube, once started in the middle and once across the seam:
// the same flow shifted by half the tube.
TEST(FlowsCompressible, PeriodicSeamCarriesAPulseAsTheInside) {
  const int n = 64;
  auto run = [&](int shift) {
    CompressibleFlow g(tube(n), Gas{1.4, 287.05, 0.0, 0.72}, {{"left", "right"}});
    std::vector<double> rows(5 * n);
    for (int i = 0; i < n; ++i) {
      const double s = ((i + shift) % n - 0.5 * n) / 4.0;
      rows[5 * i] = 1.2 * (1.0 + 0.3 * std::exp(-s * s));
      rows[5 * i + 1] = 100.0;
      rows[5 * i + 4] = 1e5 * (1.0 + 0.2 * std::exp(-s * s));
    }
    g.set_cells(rows);
    for (int k = 0; k < 40; ++k) g.step_global(1.0);
    return g.field("pressure");
  };
  const auto inside = run(0), seam = run(n / 2);
  double worst = 0.0;
  for (int i = 0; i < n; ++i) worst = std::max(worst, std::abs(inside[i] - seam[(i + n / 2) % n]) / 1e5);
  EXPECT_LT(worst, 1e-10);
  EXPECT_GT(*std::max_element(inside.begin(), inside.end()) - *std::min_element(inside.begin(), inside.end()), 1e3);
}

TEST(FlowsCompressible, PeriodicTubeCarriesAUniformFlow) {
  CompressibleFlow g(tube(50), Gas{1.4, 287.05, 0.0, 0.72}, {{"left", "right"}});
  g.set_uniform(1e5, 300.0, {100.0, 0.0, 0.0});
  const double m0 = g.mass();
  for (int i = 0; i < 50; ++i) g.step_global(1.0);
  const auto u = g.field("velocity");
  const auto p = g.field("pressure");
  for (int i = 0; i < 50; ++i) {
    EXPECT_NEAR(u[3 * i], 100.0, 1e-8);
    EXPECT_NEAR(p[i], 1e5, 1e-6);
  }
  EXPECT_NEAR(g.mass(), m0, 1e-12 * m0);
  EXPECT_THROW(g.set_boundary(g.patch("left"), {GasBc::extrapolate}), std::invalid_argument);
}

TEST(FlowsCompressible, RefusesBadInput) {
  EXPECT_THROW(CompressibleFlow(tube(4), Gas{1.0, 287.0, 0.0, 0.72}, {}), std::invalid_argument);
  EXPECT_THROW(CompressibleFlow(tube(4), Gas{1.4, 287.0, 0.0, 0.72}, {{"left", "top"}}), std::invalid_argument);
  CompressibleFlow g(tube(4), Gas{}, {});
  EXPECT_THROW(g.patch("nowhere"), std::invalid_argument);
  EXPECT_THROW(g.set_cells(std::vector<double>(19, 1.0)), std::invalid_argument);
  EXPECT_THROW(g.set_uniform(-1.0, 300.0, {0, 0, 0}), std::invalid_argument);
  EXPECT_THROW(g.field("vorticity"), std::invalid_argument);
}
