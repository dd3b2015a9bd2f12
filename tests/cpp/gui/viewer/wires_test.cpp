/*
 * Checks the line geometry for wire drawings: boxes, circles, ellipses, and the choice of rows at
 * which lines are drawn on a swept surface. Closed curves repeat their first point at the end, and
 * the row pickers are tested with that repeat in mind. An axis is first turned into two
 * perpendicular unit vectors, which then span the circle around it.
 */
#include "wires.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace kx::viewer::wires;

namespace {
void expect_near(const P3& a, const P3& b, double tol = 1e-12) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}
}  // namespace

TEST(Wires, BoxCornersAndEdges) {
  const auto c = box_corners({0, 0, 0}, {1, 2, 3});
  expect_near(c[kBoxEdges[0][0]], {0, 0, 0});
  expect_near(c[kBoxEdges[0][1]], {1, 0, 0});
  expect_near(c[kBoxEdges[11][0]], {0, 2, 0});
  expect_near(c[kBoxEdges[11][1]], {0, 2, 3});
  // A negative extent draws the same box from its other corner.
  const auto n = box_corners({1, 2, 3}, {-1, -2, -3});
  // Corner 6 lies opposite corner 0, so it is the start plus the whole extent: 1 - 1, 2 - 2, 3 -
  // 3.
  expect_near(n[6], {0, 0, 0});
}

TEST(Wires, BoxWiresPerDimension) {
  // In 2D the box is one closed outline at the start's z; the z extent of 0.7 is ignored.
  const auto w2 = box_wires({0, 0, 0.5}, {2, 1, 0.7}, 2);
  ASSERT_EQ(w2.size(), 1u);
  ASSERT_EQ(w2[0].size(), 5u);
  expect_near(w2[0][2], {2, 1, 0.5});
  expect_near(w2[0][4], w2[0][0]);
  const auto w3 = box_wires({0, 0, 0}, {2, 1, 3}, 3);
  // The six wires are the bottom loop, the top loop and four uprights of two points each.
  ASSERT_EQ(w3.size(), 6u);
  EXPECT_EQ(w3[1].size(), 5u);
  expect_near(w3[1][0], {0, 0, 3});
  for (int k = 2; k < 6; ++k) {
    ASSERT_EQ(w3[k].size(), 2u);
    EXPECT_EQ(w3[k][1][2], 3.0);
  }
  expect_near(w3[4][0], {2, 1, 0});
}

TEST(Wires, AcrossAxisFollowsTheReferenceRule) {
  P3 u, v;
  // The axis length does not matter. v is the unit axis crossed with u: z x y = -x here, and x x z
  // = -y below.
  across_axis({0, 0, 2}, u, v);
  expect_near(u, {0, 1, 0});
  expect_near(v, {-1, 0, 0});
  across_axis({3, 0, 0}, u, v);
  expect_near(u, {0, 0, 1});
  expect_near(v, {0, -1, 0});
  across_axis({0, 0, 0}, u, v);
  EXPECT_TRUE(std::isnan(u[0]) && std::isnan(v[2]));
}

TEST(Wires, CirclesCloseOnThemselves) {
  const auto c = circle({0, 0, 2}, {0, 1, 0}, {-1, 0, 0}, 0.5, 60);
  ASSERT_EQ(c.size(), 60u);
  expect_near(c.front(), {0, 0.5, 2});
  expect_near(c.back(), {0, 0.5, 2});
  const auto e = ellipse(0, 0, 1, 1, 64);
  ASSERT_EQ(e.size(), 64u);
  expect_near(e.front(), {1, 0, 0});
  expect_near(e.back(), e.front());
  const auto t = angles(M_PI, 5);
  EXPECT_DOUBLE_EQ(t[2], M_PI / 2);
  EXPECT_DOUBLE_EQ(t[4], M_PI);
}

TEST(Wires, LoopSamplesAndUprights) {
  struct Case {
    std::size_t m, divisor;
    std::vector<std::size_t> rows;
  };
  const Case cases[] = {
      {5, 6, {0, 1, 2, 3, 4}},               // a closed quadrilateral: every row, the first corner twice
      {49, 6, {0, 8, 16, 24, 32, 40, 48}},   // side lines, the first and last coincide
      {49, 4, {0, 12, 24, 36, 48}},          // arcs of a revolution
      {12, 6, {0, 2, 4, 6, 8, 10}},
  };
  // The step is m / divisor in whole numbers, but at least 1: 49 / 6 gives 8, 49 / 4 gives 12, and
  // 5 / 6 would give 0.
  for (const Case& c : cases) EXPECT_EQ(loop_samples(c.m, c.divisor), c.rows) << c.m << "/" << c.divisor;
  EXPECT_EQ(upright_rows(5), (std::vector<std::size_t>{0, 1, 2, 3}));       // rectangle: four corners
  EXPECT_EQ(upright_rows(64), (std::vector<std::size_t>{0, 8, 16, 24, 32, 40, 48, 56}));
  // The step is 21 / 8 = 2. Row 20 repeats row 0 and is left out, so rows 0 to 18 give ten
  // uprights.
  EXPECT_EQ(upright_rows(21).size(), 10u);                                   // polygon of 20 corners
  EXPECT_EQ(upright_rows(21)[1], 2u);
}

TEST(Wires, BoxAspectKeepsAFifth) {
  // No side falls below a fifth of the longest: 0.1 is raised to 4 / 5 = 0.8.
  expect_near(box_aspect({0, 0, 0}, {4, 2, 0.1}), {4, 2, 0.8});
  expect_near(box_aspect({0, 0, 0}, {1, 1, 1}), {1, 1, 1});
  const P3 flat = box_aspect({1, 1, 1}, {1, 1, 1});
  EXPECT_GT(flat[0], 0.0);
}
