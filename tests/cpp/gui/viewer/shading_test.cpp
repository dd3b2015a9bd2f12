/*
 * Checks the shading of triangles from their corner normals, and the building of those normals
 * from points and triangle indices. Shading takes three normals per triangle and writes one
 * colour.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "shading.hpp"

using namespace kx::shading;

TEST(Shading, FlatFaceTowardsTheEye) {
  const double n[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  const double base[3] = {0.7, 0.75, 0.81};
  double rgb[3];
  shade(n, base, 1, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, rgb);
  EXPECT_NEAR(rgb[0], 0.7200, 1e-4);
  EXPECT_NEAR(rgb[1], 0.7662, 1e-4);
  EXPECT_NEAR(rgb[2], 0.8218, 1e-4);
  const double back[9] = {0, 0, -1, 0, 0, -1, 0, 0, -1};
  double rgb2[3];
  shade(back, base, 1, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, rgb2);
  EXPECT_DOUBLE_EQ(rgb2[0], rgb[0]);  // seen from behind: the same
}

TEST(Shading, CornerNormalsPerFaceAndRefusals) {
  // Two counterclockwise triangles form a unit square in z = 0, so all six corner normals point
  // along +z. The fifth point belongs to no triangle.
  const double X[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 5, 5, 5};
  const std::int64_t T[] = {0, 1, 2, 0, 2, 3};
  std::vector<double> out;
  ASSERT_TRUE(corner_normals(X, 5, T, 2, out));
  ASSERT_EQ(out.size(), 18u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(out[3 * i + 2], 1.0);
  // Index 9 lies beyond the five points, so the call returns false.
  const std::int64_t bad[] = {0, 1, 9};
  EXPECT_FALSE(corner_normals(X, 5, bad, 1, out));
}
