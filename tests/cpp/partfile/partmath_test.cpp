/*
 * Pins the geometry helpers to results that can be worked out by hand. Copies come out as
 * Transform values, carry applies one to a list of points, and bounds reduces a list to its lowest
 * and highest corner, so some tests chain these calls. Angles inside a Transform are radians,
 * while circular_copies takes its total in degrees.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "expect_v3.hpp"
#include "partmath.hpp"

using namespace kx::partfile;

TEST(Rotate, QuarterTurnAboutAnUnnormalisedAxis) {
  Points r = rotate_points({{1, 0, 0}, {0, 0, 3}}, {0, 0, 0}, {0, 0, 5}, M_PI / 2);
  expect_near(r[0], {0, 1, 0});
  expect_near(r[1], {0, 0, 3});
  // about a line that does not pass through the origin
  expect_near(rotate_points({{2, 1, 0}}, {1, 1, 0}, {0, 0, 1}, M_PI)[0], {0, 1, 0});
}

TEST(Transforms, MirrorWithAnyNormalLength) {
  Transform t;
  t.kind = Transform::mirror;
  // The plane is 2y - 0.5 = 0, thus y = 0.25, which takes y = 1 to -0.5.
  t.plane = {0, 2, 0, -0.5};
  expect_near(carry({{1, 1, 0}}, t)[0], {1, -0.5, 0});
  t.plane = {0, 1, 0, -0.25};
  expect_near(carry({{1, 1, 0}}, t)[0], {1, -0.5, 0});
}

TEST(Transforms, LinearAndCircularCopies) {
  auto lin = linear_copies({0.6, 0.8, 0}, 3, 5);
  // The original is not among the results: three in all means two copies, at 5 and 10 along the
  // direction.
  ASSERT_EQ(lin.size(), 2u);
  expect_near(lin[1].vec, {6, 8, 0});
  auto whole = circular_copies({0, 0, 0}, {0, 0, 1}, 4, 360);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->size(), 3u);
  EXPECT_NEAR((*whole)[2].angle, 3 * M_PI / 2, 1e-15);
  // A partial turn is divided by the gaps between its ends, 90 / (3 - 1) = 45 degrees; a full turn
  // of four is divided by 4, since its end falls on the original.
  auto part = circular_copies({0, 0, 0}, {0, 0, 1}, 3, 90);
  EXPECT_NEAR((*part)[0].angle, M_PI / 4, 1e-15);
  // Just under 360 still counts as a full turn: the step is 90 degrees, not 120.
  EXPECT_TRUE(circular_copies({0, 0, 0}, {0, 0, 1}, 4, 359.9999999995));
  EXPECT_NEAR((*circular_copies({0, 0, 0}, {0, 0, 1}, 4, 359.9999999995))[0].angle, M_PI / 2, 1e-9);
  EXPECT_FALSE(circular_copies({0, 0, 0}, {0, 0, 1}, 1, 90));
  EXPECT_FALSE(circular_copies({0, 0, 0}, {0, 0, 1}, 4, 0));
  EXPECT_FALSE(circular_copies({0, 0, 0}, {0, 0, 1}, 4, -360.5));
  EXPECT_FALSE(circular_copies({0, 0, 0}, {0, 0, 1}, 4, NAN));
}

TEST(Boxes, CornersAndBoundsOfATurnedBox) {
  Points c = box_corners({0, 0, 0}, {1, 2, 3});
  ASSERT_EQ(c.size(), 8u);
  expect_near(c[1], {0, 0, 3});
  expect_near(c[6], {1, 2, 0});
  Transform t;
  t.kind = Transform::rotate;
  t.axis = {0, 0, 1};
  t.angle = M_PI / 4;
  auto [lo, hi] = bounds(carry(box_corners({0, 0, 0}, {1, 1, 1}), t));
  expect_near(lo, {-std::sqrt(0.5), 0, 0});
  expect_near(hi, {std::sqrt(0.5), std::sqrt(2.0), 1});
}

TEST(Revolve, StepsPerFiveDegrees) {
  EXPECT_EQ(revolve_steps(radians(360)), 72);
  EXPECT_EQ(revolve_steps(radians(90)), 18);
  EXPECT_EQ(revolve_steps(radians(25)), 5);
  EXPECT_EQ(revolve_steps(radians(20)), 4);
  // 10 / 5 gives 2, raised to the minimum of 4.
  EXPECT_EQ(revolve_steps(radians(10)), 4);
  EXPECT_EQ(revolve_steps(radians(-90)), 18);
  EXPECT_EQ(revolve_steps(0), 4);
}

TEST(HoleSizes, Table) {
  const auto& t = hole_sizes();
  ASSERT_EQ(t.size(), 9u);
  EXPECT_STREQ(t[3].name, "M6");
  EXPECT_EQ(t[3].normal, 6.6);
  EXPECT_EQ(t.back().csk_d, 40.32);
}

TEST(Boxes, SweptProfileTurnsWithThePath) {
  // a square of side 2 about the start of a path along +y, then a quarter turn onto +x
  const Points square = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
  Points P = swept_points(square, {{0, 0, 0}, {0, 10, 0}, {5, 15, 0}}, {0, 0, 1});
  auto [lo, hi] = bounds(P);
  expect_near(lo, {-1, 0, -1});
  // the last leg runs at 45 degrees: the square's corners reach sqrt(2) beyond its end
  expect_near(hi, {5 + std::sqrt(0.5), 15 + std::sqrt(0.5), 1});
  EXPECT_TRUE(swept_points(square, {{0, 0, 0}}, {0, 0, 1}).empty());
}

TEST(Boxes, RoundSolidsReachOnlyAcrossTheirAxis) {
  auto [lo, hi] = round_box({0, 0, 0}, {0, 0, 10}, 2, 2);
  expect_near(lo, {-2, -2, 0});
  expect_near(hi, {2, 2, 10});
  // a cone on a slanted axis: each end circle reaches r * sin of its angle to that axis
  auto [clo, chi] = round_box({0, 0, 0}, {3, 0, 4}, 5, 0);
  // The unit axis is (0.6, 0, 0.8), so the base circle reaches 5 * 0.8 = 4 in x, 5 in y and 5 *
  // 0.6 = 3 in z; the tip sets the upper z of 4.
  expect_near(clo, {-4, -5, -3});
  expect_near(chi, {4, 5, 4});
}
