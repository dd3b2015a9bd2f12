#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kx_parity.hpp"
#include "tunnel_kernel.hpp"

using kx::tunnel::Raster;
using kx::tunnel::silhouette_area;

namespace {
// Two triangles of the quadrilateral a b c d (split along a-c), as (y, z) corners.
void quad(std::vector<double>& t, double ay, double az, double by, double bz, double cy, double cz, double dy, double dz) {
  t.insert(t.end(), {ay, az, by, bz, cy, cz, ay, az, cy, cz, dy, dz});
}
}  // namespace

TEST(Silhouette, UnitSquareCoversExactlyItsCells) {
  std::vector<double> t;
  quad(t, 0, 0, 1, 0, 1, 1, 0, 1);
  Raster r;
  double area = silhouette_area(t, &r);
  EXPECT_EQ(r.nx, 1202);
  EXPECT_EQ(r.ny, 1202);
  EXPECT_EQ(r.covered, 1200 * 1200);
  EXPECT_NEAR(area, 1.0, 1e-12);
}

TEST(Silhouette, ElongatedPlate) {
  std::vector<double> t;
  quad(t, 0, 0, 2, 0, 2, 0.5, 0, 0.5);
  Raster r;
  EXPECT_NEAR(silhouette_area(t, &r), 1.0, 1e-12);
  EXPECT_EQ(r.nx, 1202);
  EXPECT_EQ(r.ny, 302);
  EXPECT_EQ(r.covered, 1200 * 300);
}

TEST(Silhouette, OverlapCountsOnceAndWindingDoesNotMatter) {
  std::vector<double> front, both, reversed;
  quad(front, 0, 0, 1, 0, 1, 1, 0, 1);
  both = front;
  quad(both, 0, 1, 1, 1, 1, 0, 0, 0);  // the back face, the other way round
  quad(reversed, 0, 1, 1, 1, 1, 0, 0, 0);
  // a face parallel to the flow projects onto a line and adds nothing
  both.insert(both.end(), {0, 0, 1, 0, 1, 0});
  EXPECT_EQ(silhouette_area(front), silhouette_area(both));
  EXPECT_EQ(silhouette_area(front), silhouette_area(reversed));
}

TEST(Silhouette, TriangleHalfTheSquare) {
  std::vector<double> t = {0, 0, 1, 0, 0, 1};
  EXPECT_NEAR(silhouette_area(t), 0.5, 2e-3);
}

TEST(Silhouette, FlatSilhouetteHasNoArea) {
  std::vector<double> t = {0, 0, 1, 0, 2, 0};
  Raster r;
  EXPECT_EQ(silhouette_area(t, &r), 0.0);
  EXPECT_EQ(r.ny, 2);
}

TEST(Silhouette, WindowIncludesTheSmallestCentreOnlyOfTheTriangle) {
  // The degenerate first triangle only sets the extent: 600 wide, so h = 0.5 and the cell
  // centres lie exactly at 0, 0.5, 1, ...
  std::vector<double> t = {0.25, 0.25, 600.25, 600.25, 600.25, 600.25};
  // corners on three centres; the ones on the largest y and z are outside the window
  t.insert(t.end(), {0.5, 0.5, 1.0, 0.5, 0.5, 1.0});
  Raster r;
  EXPECT_EQ(silhouette_area(t, &r), 0.25);
  EXPECT_EQ(r.h, 0.5);
  EXPECT_EQ(r.covered, 1);
}

TEST(Silhouette, DegenerateInputsAreRefused) {
  EXPECT_THROW(silhouette_area({}), std::invalid_argument);
  EXPECT_THROW(silhouette_area({1, 1, 1, 1, 1, 1}), std::invalid_argument);
}

TEST(NumpySum, PairwiseBlocks) {
  std::vector<double> small = {1e16, 1.0, -1e16};
  EXPECT_EQ(kx::parity::numpy_sum(small.data(), small.size()), 0.0);  // sequential below 8
  std::vector<double> v(1000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = 0.1 * static_cast<double>(i);
  EXPECT_NEAR(kx::parity::numpy_sum(v.data(), v.size()), 49950.0, 1e-9);
}

TEST(Shedding, SineLift) {
  std::vector<double> t, cd, cl;
  for (int i = 0; i <= 1000; ++i) {
    double ti = i * 0.01;
    t.push_back(ti);
    cd.push_back(1.2);
    cl.push_back(0.3 * std::sin(2 * M_PI * (ti - 0.123) / 0.5));
  }
  auto s = kx::tunnel::shedding(t, cd, cl, 1.0, 0.1, 0.5);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->periods, 9);
  EXPECT_NEAR(s->period, 0.5, 1e-9);
  EXPECT_NEAR(s->strouhal, 0.2, 1e-9);
  EXPECT_NEAR(s->cd_mean, 1.2, 1e-12);
  EXPECT_EQ(s->cd_amplitude, 0.0);
  EXPECT_LT(s->cl_amplitude, 0.3);
  EXPECT_GT(s->cl_amplitude, 0.299);
  EXPECT_LT(s->period_spread, 1e-9);
  EXPECT_LT(s->amplitude_change, 1e-3);
  // A start-up: the swing still grows and the periods still shorten.
  std::vector<double> grow;
  for (size_t i = 0; i < t.size(); ++i) grow.push_back(0.01 * std::exp(0.6 * t[i]) * std::sin(2 * M_PI * t[i] * t[i] / 4.0));
  auto g = kx::tunnel::shedding(t, cd, grow, 1.0, 0.1, 0.5);
  ASSERT_TRUE(g);
  EXPECT_GT(g->period_spread, 0.1);
  EXPECT_GT(g->amplitude_change, 0.1);
  // too short, or steady
  EXPECT_FALSE(kx::tunnel::shedding({0, 1, 2, 3, 4, 5, 6}, std::vector<double>(7, 1.0), {1, -1, 1, -1, 1, -1, 1}, 1, 1, 0));
  EXPECT_FALSE(kx::tunnel::shedding(t, cd, std::vector<double>(t.size(), 0.4), 1, 1, 0.5));
  EXPECT_THROW(kx::tunnel::shedding(t, cd, {1.0}, 1, 1, 0.5), std::invalid_argument);
}

namespace {
// Nodes (x, y, z) of a surface of revolution about the line y = yc, z = zc along x: rings at
// the given x with radius r(x), k nodes a ring, each ring turned by half a step from the last.
template <class R>
std::vector<double> rings(const std::vector<double>& xs, R radius, int k, double yc = 0, double zc = 0,
                          double squash = 1.0) {
  std::vector<double> out;
  for (std::size_t j = 0; j < xs.size(); ++j)
    for (int i = 0; i < k; ++i) {
      const double t = 2 * M_PI * (i + 0.5 * double(j % 2)) / k, r = radius(xs[j]);
      out.insert(out.end(), {xs[j], yc + r * std::cos(t), zc + squash * r * std::sin(t)});
    }
  return out;
}
}  // namespace

TEST(Revolution, RoundBodiesGetTheirTrueSection) {
  using kx::tunnel::revolution_area;
  // A sphere of radius 0.5 whose rings miss the equator, off the origin; a cylinder along x.
  std::vector<double> xs;
  for (int j = 0; j < 25; ++j) xs.push_back(-0.47 + j * 0.03913);
  const auto sphere = rings(xs, [](double x) { return std::sqrt(0.25 - x * x); }, 36, 3.0, -2.0);
  const double disc = M_PI * 0.25;
  ASSERT_TRUE(revolution_area(sphere, 0.994 * disc));
  EXPECT_NEAR(*revolution_area(sphere, 0.994 * disc) / disc, 1.0, 1e-9);
  const auto cylinder = rings({0.0, 0.5, 1.0, 1.5, 2.0}, [](double) { return 0.2; }, 24);
  EXPECT_NEAR(*revolution_area(cylinder, 0.99 * M_PI * 0.04) / (M_PI * 0.04), 1.0, 1e-9);
  // Not round: an ellipsoid squashed along z, a ring facing the flow (its silhouette has a
  // hole), too few nodes, a single ring at the largest radius, and a box.
  const auto ellipsoid = rings(xs, [](double x) { return std::sqrt(0.25 - x * x); }, 36, 0, 0, 0.8);
  EXPECT_FALSE(revolution_area(ellipsoid, 0.8 * disc));
  EXPECT_FALSE(revolution_area(sphere, 0.75 * disc));
  EXPECT_FALSE(revolution_area(std::vector<double>(sphere.begin(), sphere.begin() + 30), disc));
  EXPECT_FALSE(revolution_area(rings({-0.4, 0.0, 0.4}, [](double x) { return 0.5 - x * x; }, 36), 0.99 * disc));
  std::vector<double> box;
  for (int i = 0; i < 64; ++i) box.insert(box.end(), {double(i % 4), double(i / 4 % 4) / 3, double(i / 16) / 3});
  EXPECT_FALSE(revolution_area(box, 1.0));
}
