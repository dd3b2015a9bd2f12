// The two-phase flow kernel on small meshes: a resting layer stays at rest under the
// hydrostatic pressure, volume is kept, and sampling fills cells by their covered fraction.
// (The dam break runs in tests/kelmora/test_flows.py.)
#include <gtest/gtest.h>

#include <cmath>

#include "flows_twophase.hpp"
#include "mesh.hpp"

using namespace kx::flows;

// A layer that starts level must gain no speed and lose no volume; the pressure left at the end is
// then checked against the weight of the column.
TEST(FlowsTwoPhase, RestingLayerStaysAtRest) {
  auto mesh = kx::mesh::rectangle(1.0, 1.0, 10, 20, "quad4", 0.0);
  TwoPhaseFlow v(mesh, {1000.0, 1e-3}, {1.0, 1.8e-5}, {0, -9.81, 0}, {});
  auto c = v.field("centres");
  std::vector<double> a(200);
  // Rows are 0.05 high with centres at 0.025, 0.075 and so on, so 0.425 is the last full row and
  // 0.475 the one partly filled row.
  for (int i = 0; i < 200; ++i) a[i] = c[3 * i + 1] < 0.45 ? 1.0 : (c[3 * i + 1] < 0.5 ? 0.6 : 0.0);
  v.set_alpha(a);
  const double v0 = v.volume_of_first();
  int steps = 0;
  while (v.time() < 0.5) {
    v.step(0.5);
    ++steps;
  }
  double umax = 0.0;
  auto u = v.field("velocity");
  for (double x : u) umax = std::max(umax, std::abs(x));
  EXPECT_LT(umax, 1e-6);
  EXPECT_NEAR(v.volume_of_first(), v0, 1e-12);
  auto p = v.field("pressure");
  // Bottom and top cell centres of the first column.
  double pb = 0, pt = 0, yb = 1, yt = 0;
  for (int i = 0; i < 200; ++i) {
    // Column centres lie at x = 0.05, 0.15 and on, so only the first column passes.
    if (c[3 * i] > 0.1) continue;
    if (c[3 * i + 1] < yb) { yb = c[3 * i + 1]; pb = p[i]; }
    if (c[3 * i + 1] > yt) { yt = c[3 * i + 1]; pt = p[i]; }
  }
  // Hydrostatic: water up to 0.45, a 0.6 cell to 0.5, air above, between the centres.
  const double g = 9.81, rm = 0.6 * 1000 + 0.4;
  // With yb = 0.025 and yt = 0.975 this is 9.81 * (425 + 30.02 + 0.475), about 4468. Comparing a
  // difference cancels any constant in the pressure level.
  const double expect = g * (1000.0 * (0.45 - yb) + rm * 0.05 + 1.0 * (yt - 0.5));
  EXPECT_NEAR(pb - pt, expect, 0.005 * expect);
  std::printf("steps %d, |u| %.3g, dp %.6g vs %.6g\n", steps, umax, pb - pt, expect);
}

TEST(FlowsTwoPhase, SamplingFillsByCoveredFraction) {
  auto mesh = kx::mesh::rectangle(1.0, 1.0, 4, 4, "tri3", 0.0);
  TwoPhaseFlow v(mesh, {1000.0, 1e-3}, {1.0, 1.8e-5}, {0, -9.81, 0}, {});
  auto s = v.samples(6);
  std::vector<char> in(s.cell.size());
  // The line y = 0.3 cuts through the mesh row from 0.25 to 0.5, so cells there must end up partly
  // filled.
  for (size_t i = 0; i < in.size(); ++i) in[i] = s.xyz[3 * i + 1] < 0.3;
  v.set_alpha_from(s, in);
  EXPECT_NEAR(v.volume_of_first(), 0.3, 0.01);
  // Marking every sample must fill each cell completely, whatever the previous call left in it.
  for (size_t i = 0; i < in.size(); ++i) in[i] = 1;
  v.set_alpha_from(s, in);
  EXPECT_NEAR(v.volume_of_first(), 1.0, 1e-12);
  auto hex = kx::mesh::cuboid(1.0, 1.0, 1.0, 2, 2, 2, "tet4");
  TwoPhaseFlow t(hex, {1000.0, 1e-3}, {1.0, 1.8e-5}, {0, -9.81, 0}, {});
  auto s3 = t.samples(4);
  std::vector<char> in3(s3.cell.size());
  // The cubes are 0.5 wide, so x = 0.25 halves the first layer.
  for (size_t i = 0; i < in3.size(); ++i) in3[i] = s3.xyz[3 * i] < 0.25;
  t.set_alpha_from(s3, in3);
  EXPECT_NEAR(t.volume_of_first(), 0.25, 0.02);
}

TEST(FlowsTwoPhase, RefusesBadInput) {
  auto mesh = kx::mesh::rectangle(1.0, 1.0, 2, 2, "quad4", 0.0);
  EXPECT_THROW(TwoPhaseFlow(mesh, {0.0, 1e-3}, {1.0, 1e-5}, {0, -9.81, 0}, {}), std::invalid_argument);
  EXPECT_THROW(TwoPhaseFlow(mesh, {1e3, 1e-3}, {1.0, 1e-5}, {0, -9.81, 0}, {{"roof", {PhaseBc::slip, 0, 0}}}),
               std::invalid_argument);
  EXPECT_THROW(TwoPhaseFlow(mesh, {1e3, 1e-3}, {1.0, 1e-5}, {0, -9.81, 0}, {{"top", {PhaseBc::pressure, 0, 2}}}),
               std::invalid_argument);
  // The same fluids construct without boundary conditions. The mesh has four cells: three values
  // are the wrong count, and 1.5 is no fraction.
  TwoPhaseFlow v(mesh, {1e3, 1e-3}, {1.0, 1e-5}, {0, -9.81, 0}, {});
  EXPECT_THROW(v.set_alpha({0, 0, 0}), std::invalid_argument);
  EXPECT_THROW(v.set_alpha({0, 0, 0, 1.5}), std::invalid_argument);
}
