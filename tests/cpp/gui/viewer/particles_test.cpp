/*
 * Follows particles through one animation frame: a half step to the midpoint, a full step with the
 * velocity found there, ageing, and replacement of the retired ones. Points are x, y pairs in a
 * flat array, and NaN coordinates mark a hidden particle throughout.
 */
#include "particles.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace kx::viewer::particles;

TEST(Particles, MidpointStepAndSpeed) {
  const double p[4] = {0, 0, 1, 1};
  const double u[2] = {2, NAN}, v[2] = {0, 0};
  double mid[4];
  // Half a step: 0 + 2 x 0.1 / 2 = 0.1.
  midpoint(p, u, v, 0.1, 2, mid);
  EXPECT_DOUBLE_EQ(mid[0], 0.1);
  EXPECT_TRUE(std::isnan(mid[2]));
  const double um[2] = {2, NAN}, vm[2] = {1, 0};
  double out[4], speed[2];
  // The full step starts again from p, not from the midpoint: x = 2 x 0.1 = 0.2 and y = 1 x 0.1 =
  // 0.1.
  advance(p, um, vm, 0.1, 2, out, speed);
  EXPECT_DOUBLE_EQ(out[0], 0.2);
  EXPECT_DOUBLE_EQ(out[1], 0.1);
  EXPECT_TRUE(std::isnan(out[2]) && std::isnan(out[3]));  // left the mesh: hidden
  EXPECT_DOUBLE_EQ(speed[0], std::sqrt(5.0));
  EXPECT_EQ(speed[1], 0.0);  // NaN counted as 0
}

TEST(Particles, AgeLimitAndInside) {
  // Ages before the frame: 160 retires (161 > 160), 159 stays; the third left the mesh.
  std::int64_t age[3] = {160, 159, 3};
  const std::uint8_t inside[3] = {1, 1, 0};
  const auto dead = age_and_retire(age, inside, 3);
  EXPECT_EQ(dead, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(age[1], 160);
  EXPECT_EQ(age[2], 4);
}

TEST(Particles, FewerFreshPointsThanRetiredHideTheRest) {
  double pts[10] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
  std::int64_t age[5] = {9, 9, 9, 9, 9};
  const std::vector<std::size_t> dead{0, 1, 2, 3, 4};
  const double fresh[6] = {10, 10, 11, 11, 12, 12};
  // The three fresh points fill the first three dead rows and reset their ages; rows 3 and 4
  // become NaN.
  reseed(pts, age, dead, fresh, 3);
  EXPECT_EQ(pts[0], 10);
  EXPECT_EQ(pts[4], 12);
  EXPECT_EQ(age[2], 0);
  EXPECT_TRUE(std::isnan(pts[6]) && std::isnan(pts[9]));
  EXPECT_EQ(age[3], 9);  // hidden rows keep their ages
  EXPECT_FALSE(any_live(pts + 6, 2));
  EXPECT_TRUE(any_live(pts, 5));
  EXPECT_EQ(finite_rows(pts, 5), (std::vector<std::size_t>{0, 1, 2}));
}

// The delay is twice the drawing time, at least 40 ms, with the fraction dropped: 0.1234 s gives
// 246.8, so 246.
TEST(Particles, DelayFollowsDrawingTime) {
  EXPECT_EQ(frame_delay(0.030), 60);
  EXPECT_EQ(frame_delay(0.005), 40);
  EXPECT_EQ(frame_delay(0.0), 40);
  EXPECT_EQ(frame_delay(0.1234), 246);
}
