/*
 * Checks the sketch canvas arithmetic: mapping between world and pixels, snapping to points and
 * grid, grid spacing, zoom limits and distance to a line. Many cases sit on a tie, a limit or an
 * extreme value, where a small change in the code would show.
 */
#include "canvas_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kx::sketcher;

TEST(View, RoundTripAndOrientation) {
  View v{100, 0.5, -0.25, 401, 300};
  double x, y, u, w;
  v.to_screen(0.5, -0.25, x, y);
  // The view's centre lands in the middle of the window, 401 / 2 = 200.5, without rounding.
  EXPECT_DOUBLE_EQ(x, 200.5);
  EXPECT_DOUBLE_EQ(y, 150);
  v.to_screen(1.0, 2.0, x, y);
  v.to_world(x, y, u, w);
  EXPECT_NEAR(u, 1.0, 1e-12);
  EXPECT_NEAR(w, 2.0, 1e-12);
  double y_low, y_high;
  v.to_screen(0, 0, x, y_low);
  v.to_screen(0, 1, x, y_high);
  // World y points up but pixel y points down.
  EXPECT_LT(y_high, y_low);
}

TEST(Snap, NearestWithinReachAndTies) {
  // 8 px snaps, 9 px does not; a tie keeps the earlier point.
  EXPECT_EQ(nearest_within({0, 0}, 8, 0, 9), std::optional<size_t>(0));
  // The reach itself is excluded.
  EXPECT_FALSE(nearest_within({0, 0}, 9, 0, 9));
  EXPECT_EQ(nearest_within({3, 0, 3, 0}, 0, 0, 9), std::optional<size_t>(0));
  // Coordinates come as flat x, y pairs and the result counts points: distances 6 and 4 pick point
  // 1.
  EXPECT_EQ(nearest_within({6, 0, 0, 4}, 0, 0, 9), std::optional<size_t>(1));
  EXPECT_EQ(min_distance({3, 4, 30, 40}, 0, 0), 5);
  // With no points the distance is infinite, so any comparison with a reach fails.
  EXPECT_TRUE(std::isinf(min_distance({}, 0, 0)));
}

TEST(Snap, GridHalfToEven) {
  // 0.5 and 2.5 are ties and go to the even multiples 0 and 2.
  EXPECT_DOUBLE_EQ(snap_to_grid(0.5, 1), 0);
  EXPECT_DOUBLE_EQ(snap_to_grid(1.5, 1), 2);
  EXPECT_DOUBLE_EQ(snap_to_grid(2.5, 1), 2);
  EXPECT_NEAR(snap_to_grid(0.023, 0.01), 0.02, 1e-15);
  EXPECT_NEAR(snap_to_grid(-0.016, 0.01), -0.02, 1e-15);
}

TEST(Grid, DefaultStep) {
  EXPECT_DOUBLE_EQ(default_grid(0.1), 0.001);
  EXPECT_DOUBLE_EQ(default_grid(1), 0.01);
  // The step is the size raised to the next power of ten, over 100: 2 becomes 10, giving 0.1,
  // while 1 already is a power and gives 0.01.
  EXPECT_DOUBLE_EQ(default_grid(2), 0.1);
  EXPECT_DOUBLE_EQ(default_grid(0.35), 0.01);
  // Zero has no logarithm, so it is treated as 1e-9.
  EXPECT_DOUBLE_EQ(default_grid(0), default_grid(1e-9));
}

TEST(Grid, LinesWidenAndStayBounded) {
  // 0.01 m at 200 px/m is 2 px apart: drawn every 0.05 m.
  auto lines = grid_lines(0, 1.01, 0.01, 200);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NEAR(lines[1] - lines[0], 0.05, 1e-12);
  // Lines at 0, 0.05, up to 1.00 make 21.
  EXPECT_EQ(lines.size(), 21u);
  // Far from the origin at a huge scale the step vanishes against the coordinate.
  EXPECT_LE(grid_lines(1e20, 1e20 + 1, 1e-9, 1e15).size(), 1000u);
  EXPECT_TRUE(grid_lines(0, 1, std::numeric_limits<double>::infinity(), 1).empty());
  // Such a range divided by such a step overflows a double, yet the list must stay bounded.
  EXPECT_LE(grid_lines(-1e300, 1e300, 1e-300, 1e-9).size(), 1000u);
}

TEST(Scale, Clamped) {
  EXPECT_EQ(clamp_scale(std::numeric_limits<double>::infinity()), kMaxScale);
  EXPECT_EQ(clamp_scale(0), kMinScale);
  EXPECT_EQ(clamp_scale(250), 250);
}

TEST(Slot, LineDistance) {
  EXPECT_DOUBLE_EQ(line_distance(0, 0, 0.5, 0, 0.25, 0.125), 0.125);
  // The foot at x = 1.5 lies past the end at 0.5: distance is to the endless line, and without
  // sign.
  EXPECT_DOUBLE_EQ(line_distance(0, 0, 0.5, 0, 1.5, -0.125), 0.125);
  EXPECT_DOUBLE_EQ(line_distance(0, 0, 0.5, 0, 1, 0), 0);
}
