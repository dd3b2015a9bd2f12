/*
 * Checks two helpers for drawing a field: thinning a point set to an even spread, and finding the
 * largest and smallest principal values of a stress tensor with their directions. Thinning returns
 * the indices of the kept points in ascending order. The principal values are checked against
 * hand-worked cases, against the eigenvalue equation, and against Eigen's own solver.
 */
#include "sampling.hpp"

#include <Eigen/Dense>

#include <gtest/gtest.h>

#include <cmath>

using kx::viewer::even_sample;
using kx::viewer::principal_directions;

TEST(EvenSample, FewPointsKeepAll) {
  const double p[4] = {0, 0, 1, 1};
  EXPECT_EQ(even_sample(p, 2, 2, 5).size(), 2u);
  EXPECT_TRUE(even_sample(nullptr, 0, 2, 5).empty());
}

TEST(EvenSample, GridKeysFirstPointWins) {
  // Scaled by k = sqrt(4) = 2, points 0 and 1 both fall in cell (0, 0), so index 1 is dropped; the
  // other three have cells of their own.
  const double p[10] = {0, 0, 0.2, 0.2, 0.6, 0.6, 1, 1, 1, 0};
  const auto r = even_sample(p, 5, 2, 4);
  EXPECT_EQ(r, (std::vector<std::int64_t>{0, 2, 3, 4}));
}

TEST(EvenSample, LineDividesOneAxisAndCopiesCollapse) {
  std::vector<double> p;
  // y has no extent, so x takes the whole division: about 50 cells and one more for the end point.
  // A square root split would leave only about 8 points.
  for (int i = 0; i < 1000; ++i) p.insert(p.end(), {i / 999.0, 2.0});
  const auto r = even_sample(p.data(), 1000, 2, 50);
  EXPECT_GE(r.size(), 45u);
  EXPECT_LE(r.size(), 51u);
  std::vector<double> same(200, 3.0);
  EXPECT_EQ(even_sample(same.data(), 100, 2, 10), (std::vector<std::int64_t>{0}));
}

TEST(EvenSample, KRoundsHalfToEven) {
  // n = 6.25 on two axes: sqrt = 2.5 rounds to 2, so at most 3 x 3 cells.
  std::vector<double> p;
  for (int i = 0; i < 50; ++i)
    for (int j = 0; j < 50; ++j) p.insert(p.end(), {i / 49.0, j / 49.0});
  EXPECT_EQ(even_sample(p.data(), 2500, 2, 6.25).size(), 9u);
}

TEST(Principal, TwoDimensionalUniaxialAndShear) {
  // Each tensor has six slots in the order xx, yy, zz, yz, xz, xy. In 2D only slots 0, 1 and 5
  // count, and the 99s would show up in the result if another were read. The second tensor is pure
  // shear of 4, with values 4 and -4 at 45 degrees.
  const double s[12] = {10, 0, 99, 99, 99, 0, 0, 0, 0, 0, 0, 4};
  double s1[2], s3[2], d1[4], d3[4];
  principal_directions(s, 2, 2, s1, d1, s3, d3);
  EXPECT_DOUBLE_EQ(s1[0], 10);
  EXPECT_DOUBLE_EQ(s3[0], 0);
  EXPECT_NEAR(std::abs(d1[0]), 1, 1e-12);
  EXPECT_NEAR(s1[1], 4, 1e-12);
  EXPECT_NEAR(s3[1], -4, 1e-12);
  EXPECT_NEAR(std::abs(d1[2]), std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(d1[2] * d3[2] + d1[3] * d3[3], 0, 1e-12);
}

TEST(Principal, ThreeDimensionalMatchesTensor) {
  const double s[6] = {1, 2, 3, 0.5, -0.25, 0.75};
  double s1, s3, d1[3], d3[3];
  principal_directions(s, 1, 3, &s1, d1, &s3, d3);
  Eigen::Matrix3d t;
  t << 1, 0.75, -0.25, 0.75, 2, 0.5, -0.25, 0.5, 3;
  Eigen::Vector3d v1(d1[0], d1[1], d1[2]), v3(d3[0], d3[1], d3[2]);
  EXPECT_NEAR((t * v1 - s1 * v1).norm(), 0, 1e-9);
  EXPECT_NEAR((t * v3 - s3 * v3).norm(), 0, 1e-9);
  EXPECT_NEAR(v1.norm(), 1, 1e-12);
  EXPECT_GT(s1, s3);
}

TEST(Principal, RandomAndRepeatedValuesAgreeWithTheSolver) {
  std::srand(3);
  for (int k = 0; k < 2000; ++k) {
    double s[6];
    for (double& x : s) x = std::rand() / double(RAND_MAX) * 2 - 1;
    if (k % 5 == 0) s[3] = s[4] = s[5] = 0, s[1] = s[0];          // repeated pair
    if (k % 7 == 0) s[3] = s[4] = s[5] = 0, s[1] = s[2] = s[0];   // all equal
    double s1, s3, d1[3], d3[3];
    principal_directions(s, 1, 3, &s1, d1, &s3, d3);
    Eigen::Matrix3d t{{s[0], s[5], s[4]}, {s[5], s[1], s[3]}, {s[4], s[3], s[2]}};
    // Eigen sorts the eigenvalues in ascending order, so index 2 is the largest and index 0 the
    // smallest.
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es(t);
    EXPECT_NEAR(s1, es.eigenvalues()(2), 1e-7);
    EXPECT_NEAR(s3, es.eigenvalues()(0), 1e-7);
    Eigen::Vector3d v1(d1[0], d1[1], d1[2]), v3(d3[0], d3[1], d3[2]);
    EXPECT_NEAR(v1.norm(), 1, 1e-9);
    // Directions are checked by t v = s v, not against the solver's vectors: their sign is free,
    // and with repeated values so is the direction within a plane.
    EXPECT_NEAR((t * v1 - s1 * v1).norm(), 0, 1e-6);
    EXPECT_NEAR((t * v3 - s3 * v3).norm(), 0, 1e-6);
  }
}
