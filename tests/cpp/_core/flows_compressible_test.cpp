// The compressible flow kernel on small meshes: Sod's shock tube against the exact Riemann
// solution, conservation, periodic pairs and boundary conditions, and the same state bit for
// bit on any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "flows_compressible.hpp"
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
