// Orientation of surface triangles and mass properties.
#include <gtest/gtest.h>

#include <cmath>

#include "drawing_kernel.hpp"
#include "drawing_support.hpp"

using namespace kx::drawing;
using kx::drawing::testing::Cube;

namespace {

// A cube of edge e at offset o, appended to X and T with its triangles turned as given.
void add_cube(std::vector<double>& X, std::vector<int64_t>& T, double e, double o, bool inward) {
  Cube c;
  const int64_t base = static_cast<int64_t>(X.size() / 3);
  for (double v : c.X) X.push_back(o + e * v);
  std::vector<int64_t> t = c.all();
  for (size_t k = 0; k < t.size(); k += 3) {
    if (inward) std::swap(t[k], t[k + 2]);
    for (int i = 0; i < 3; ++i) T.push_back(base + t[k + i]);
  }
}

double signed_volume(const std::vector<double>& X, const std::vector<int64_t>& T, size_t from, size_t to) {
  double v = 0;
  for (size_t k = from; k < to; ++k) {
    const double* a = &X[3 * T[3 * k]];
    const double* b = &X[3 * T[3 * k + 1]];
    const double* c = &X[3 * T[3 * k + 2]];
    v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return v / 6;
}

}  // namespace

TEST(Orientation, InwardCubeIsReversedOutwardKept) {
  std::vector<double> X, Y;
  std::vector<int64_t> in, out;
  add_cube(X, in, 1, 0, true);
  add_cube(Y, out, 1, 0, false);
  const auto fixed = oriented(X.data(), 8, in.data(), 12, 1.0);
  EXPECT_EQ(fixed, out);
  EXPECT_EQ(oriented(X.data(), 8, out.data(), 12, 1.0), out);
  EXPECT_TRUE(oriented(X.data(), 8, nullptr, 0, 1.0).empty());
}

TEST(Orientation, MixedTurnsAndSplitNodesBecomeConsistent) {
  // Every face with its own copies of the corners (nodes within the merging tolerance).
  Cube c;
  std::vector<double> X;
  std::vector<int64_t> T;
  const std::vector<int64_t> t = c.all();
  for (size_t k = 0; k < t.size(); k += 3) {
    for (int i = 0; i < 3; ++i) {
      for (int d = 0; d < 3; ++d) X.push_back(c.X[3 * t[k + i] + d] + (k % 2 ? 1e-12 : 0.0));
      T.push_back(static_cast<int64_t>(T.size()));
    }
    if (k % 9 == 0) std::swap(T[T.size() - 1], T[T.size() - 3]);
  }
  const auto r = oriented(X.data(), X.size() / 3, T.data(), 12, 1.0);
  EXPECT_NEAR(signed_volume(X, r, 0, 12), 1.0, 1e-9);
  auto mp = mass_properties(X.data(), r.data(), 12, 1.0);
  ASSERT_TRUE(mp);
  EXPECT_NEAR(mp->volume, 1.0, 1e-9);
}

TEST(Orientation, CavityNormalsPointIntoTheCavity) {
  std::vector<double> X;
  std::vector<int64_t> T;
  add_cube(X, T, 1.0, 0.0, true);     // outer shell, turned inwards
  add_cube(X, T, 0.5, 0.25, false);   // cavity wall, turned away from the cavity
  add_cube(X, T, 0.5, 2.0, true);     // a separate body beside them
  const auto r = oriented(X.data(), X.size() / 3, T.data(), 36, 2.5);
  EXPECT_NEAR(signed_volume(X, r, 0, 12), 1.0, 1e-12);
  EXPECT_NEAR(signed_volume(X, r, 12, 24), -0.125, 1e-12);
  EXPECT_NEAR(signed_volume(X, r, 24, 36), 0.125, 1e-12);
}

TEST(MassProperties, CubeBoxAndHollowBox) {
  std::vector<double> X;
  std::vector<int64_t> T;
  add_cube(X, T, 1.0, 0.0, false);
  auto cube = mass_properties(X.data(), T.data(), 12, 1000.0);
  ASSERT_TRUE(cube);
  EXPECT_NEAR(cube->volume, 1.0, 1e-12);
  EXPECT_NEAR(cube->area, 6.0, 1e-12);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(cube->centre[i], 0.5, 1e-12);
    EXPECT_NEAR(cube->principal[i], 1000.0 / 6, 1e-9);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(cube->inertia[3 * i + j], i == j ? 1000.0 / 6 : 0.0, 1e-9);
  }

  std::vector<double> B = X;
  for (size_t i = 0; i < B.size(); i += 3) B[i + 1] *= 2, B[i + 2] *= 3;
  auto box = mass_properties(B.data(), T.data(), 12, 1.0);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->inertia[0], 6.5, 1e-9);
  EXPECT_NEAR(box->inertia[4], 5.0, 1e-9);
  EXPECT_NEAR(box->inertia[8], 2.5, 1e-9);
  EXPECT_NEAR(box->principal[0], 2.5, 1e-9);
  EXPECT_NEAR(box->principal[2], 6.5, 1e-9);

  // Cube of edge 2 with a centred cubic cavity of edge 1: the solid is the difference.
  std::vector<double> H;
  std::vector<int64_t> HT;
  add_cube(H, HT, 2.0, 0.0, false);
  add_cube(H, HT, 1.0, 0.5, true);
  const auto r = oriented(H.data(), H.size() / 3, HT.data(), 24, 2.0);
  auto hollow = mass_properties(H.data(), r.data(), 24, 1.0);
  ASSERT_TRUE(hollow);
  EXPECT_NEAR(hollow->volume, 7.0, 1e-12);
  EXPECT_NEAR(hollow->area, 30.0, 1e-12);
  const double I = 8.0 * 4.0 / 6 - 1.0 / 6;  // m a^2 / 6 of each cube
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(hollow->centre[i], 1.0, 1e-12);
    EXPECT_NEAR(hollow->inertia[4 * i], I, 1e-9);
  }

  std::vector<int64_t> flat = {0, 1, 2, 0, 2, 3};
  EXPECT_FALSE(mass_properties(X.data(), flat.data(), 2, 1.0));
}

// Two unit cubes side by side as the modeller prints them make the 2 x 1 x 1 block: the
// centre is weighted by volume and each tensor moved to it (parallel axes).
TEST(MassProperties, ModellerMeasuresCombineAboutTheCommonCentre) {
  const std::string log =
      "Info : Done\n"
      "KEL solid 1 0.5 0.5 0.5 0.16666666666666666 0 0 0 0.16666666666666666 0 0 0 0.16666666666666666\n"
      "KEL solid 1 1.5 0.5 0.5 0.16666666666666666 0 0 0 0.16666666666666666 0 0 0 0.16666666666666666\n"
      "KEL solid 1 2 3\n"
      "KEL area 10\n";
  const Measures m = read_measures(log);
  ASSERT_EQ(m.solids.size(), 2u);
  ASSERT_TRUE(m.area.has_value());
  auto r = combined_mass(m, 3.0);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->volume, 2.0);
  EXPECT_DOUBLE_EQ(r->area, 10.0);
  EXPECT_DOUBLE_EQ(r->centre[0], 1.0);
  const double mass = 6.0;
  EXPECT_NEAR(r->inertia[0], mass * (1 + 1) / 12.0, 1e-12);
  EXPECT_NEAR(r->inertia[4], mass * (4 + 1) / 12.0, 1e-12);
  EXPECT_NEAR(r->inertia[8], mass * (4 + 1) / 12.0, 1e-12);
  EXPECT_NEAR(r->inertia[1], 0.0, 1e-12);
  EXPECT_FALSE(combined_mass(read_measures("KEL area 3\n"), 1.0));
}

// A hole that only takes its start beyond the face (a tool going the wrong way) changed the
// part by nothing; one that takes more, however little of its long tool, did.
TEST(MassProperties, FeatureMeasuresTellWhatChangedNothing) {
  const Measures m = read_measures(
      "KEL feature 1 0 1.6e-06 0.00018 0.0001799823 0.0099\n"
      "KEL feature 2 0 1.2e-05 0.0001799823 0.000178956 0.00029\n"
      "KEL feature 3 1 5e-06 0.00017 0.00017 0\n"
      "KEL feature 4 0 5e-06\n");
  ASSERT_EQ(m.features.size(), 3u);
  EXPECT_EQ(m.features[2].feature, 3);
  EXPECT_EQ(m.features[2].copy, 1);
  EXPECT_TRUE(idle(m.features[0]));
  EXPECT_FALSE(idle(m.features[1]));
  EXPECT_TRUE(idle(m.features[2]));
}

TEST(SolidProbe, InsideAndOutsideACube) {
  Cube cube;
  const double towards[3] = {0, 0, 1}, up[3] = {0, 1, 0};
  const ProjectInput in = cube.input(view_frame(towards, up));
  const SolidProbe solid(in.X, in.faces);
  for (const auto& q : std::vector<std::array<double, 3>>{{0.5, 0.5, 0.5}, {0.01, 0.99, 0.5}, {0.999, 0.001, 0.999}})
    EXPECT_TRUE(solid.inside(q.data())) << q[0] << " " << q[1] << " " << q[2];
  for (const auto& q :
       std::vector<std::array<double, 3>>{{1.5, 0.5, 0.5}, {0.5, 0.5, -0.1}, {-3, -3, -3}, {0.5, 1.001, 0.5}})
    EXPECT_FALSE(solid.inside(q.data())) << q[0] << " " << q[1] << " " << q[2];
  // A point whose first ray leaves through a corner, where three faces and six triangles
  // meet, is inside all the same.
  const double w[3] = {0.5773, 0.5918, 0.5627}, L = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  const std::array<double, 3> q = {1 - 0.1 * w[0] / L, 1 - 0.1 * w[1] / L, 1 - 0.1 * w[2] / L};
  EXPECT_TRUE(solid.inside(q.data()));
}
