// Kernel tests: segment offsets and joints, walls, crossings and positions, corner cuts,
// reflections, circle fits and thinning.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "expect.hpp"
#include "sketchops.hpp"

using namespace kx::sketch;
using namespace kx::sketch::test;

namespace {
// Checks the segment and curve operations on small figures whose results can be worked out by
// hand. Chains are built with the line and arc helpers, passed through offsetting or thickening,
// and judged by their corner points and signed area. The corner, crossing and fit tests call the
// kernel directly on points, and refusals are matched by their exact text.
constexpr double kPi = std::numbers::pi;

Segment line(Pt a, Pt b) { return {SegKind::Line, a, {}, b, 0.0, {}}; }
// The arguments follow the field order: start, centre, end.
Segment arc(Pt a, Pt c, Pt b) { return {SegKind::Arc, a, c, b, 0.0, {}}; }
}  // namespace

TEST(Segments, OffsetSquareKeepsSharpCorners) {
  const SegChain sq{line({0, 0}, {4, 0}), line({4, 0}, {4, 4}), line({4, 4}, {0, 4}), line({0, 4}, {0, 0})};
  // A positive distance moves to the left of travel, which is inwards on this counter-clockwise
  // square: 4 - 2 * 1 leaves sides of 2 and an area of 4. With -1 the sides become 6.
  const SegChain in = offset_segments(sq, 1, true);
  ASSERT_EQ(in.size(), 4u);
  expect_near(in[0].a, {1, 1});
  expect_near(in[0].b, {3, 1});
  expect_near(in[3].b, {1, 1});
  EXPECT_DOUBLE_EQ(chain_area(in), 4.0);
  EXPECT_DOUBLE_EQ(chain_area(offset_segments(sq, -1, true)), 36.0);
  // 4 - 2 * 2 = 0: a side that shrinks to exactly nothing is already refused.
  expect_refusal([&] { offset_segments(sq, 2, true); }, "the offset is too large for this contour (a side vanishes)");
}

TEST(Segments, ArcOffsetAndCarriers) {
  const Segment ccw = arc({1, 0}, {0, 0}, {0, 1});
  EXPECT_EQ(seg_dir(ccw), 1);
  const Segment moved = offset_seg(ccw, 0.25);
  expect_near(moved.a, {0.75, 0});
  expect_near(moved.b, {0, 0.75});
  expect_refusal([&] { offset_seg(ccw, 1); }, "the offset is larger than the radius of an arc in the contour");
  // The carriers are the endless line and the full circle, so (-1, 0) counts although the arc does
  // not reach it. The last point picks the nearer of two meetings.
  expect_near(intersect_carriers(line({-2, 0}, {2, 0}), ccw, {-0.9, 0.1}), {-1, 0});
  expect_near(intersect_carriers(ccw, line({-2, 0}, {2, 0}), {0.9, 0.1}), {1, 0});
  // The line passes 1 above the circle and misses it. The result is then the point of the line
  // closest to the centre, whatever the hint.
  expect_near(intersect_carriers(line({-2, 2}, {2, 2}), ccw, {5, 5}), {0, 2});
  // Parallel lines have no meeting point; the result is midway between the first one's end (1, 0)
  // and the second one's start (2, 1).
  expect_near(intersect_carriers(line({0, 0}, {1, 0}), line({2, 1}, {3, 1}), {}), {1.5, 0.5});
}

TEST(Segments, WallAlongAnLShape) {
  const SegChain l{line({0, 0}, {10, 0}), line({10, 0}, {10, 10})};
  const SegChain w = thicken(l, 2, WallSide::Both);
  ASSERT_EQ(w.size(), 6u);
  // Along the left side, across the end, back along the right side. This runs clockwise, hence the
  // negative area, -40 for a 20 long path 2 wide.
  const Pt want[6] = {{0, 1}, {9, 1}, {9, 10}, {11, 10}, {11, -1}, {0, -1}};
  for (size_t k = 0; k < 6; ++k) expect_near(w[k].a, want[k]);
  EXPECT_LT(chain_area(w), 0);
  EXPECT_TRUE(thicken({}, 1, WallSide::Left).empty());
}

TEST(Crossings, LinesArcsAndCircles) {
  const Curve l = line_curve({-2, 0}, {2, 0});
  const Curve c = circle_curve({0, 0}, 1);
  auto x = crossings(l, c);
  ASSERT_EQ(x.size(), 2u);
  expect_near(x[0], {-1, 0});
  expect_near(x[1], {1, 0});
  x = crossings(line_curve({0, -2}, {0, 2}), arc_curve({0, 0}, {1, 0}, {0, 1}));
  ASSERT_EQ(x.size(), 1u);
  // The circle is also met at (0, -1), but that is off the arc; a hit on the arc's own end counts.
  expect_near(x[0], {0, 1});
  x = crossings(c, circle_curve({1, 0}, 1));
  ASSERT_EQ(x.size(), 2u);
  expect_near(x[0], {0.5, std::sqrt(3) / 2});
  EXPECT_TRUE(crossings(c, circle_curve({0, 0}, 2)).empty());
  EXPECT_TRUE(crossings(line_curve({1, 1}, {1, 1}), c).empty());  // no direction: no crossing
  EXPECT_DOUBLE_EQ(curve_param(c, {0, -3}), 0.75);
  // The parameter is a share of the sweep and is not clamped: 270 degrees over a sweep of 90 gives
  // 3.
  EXPECT_NEAR(curve_param(arc_curve({0, 0}, {1, 0}, {0, 1}), {0, -1}), 3.0, 1e-15);
  // The point is taken square onto the line, at (3, 0): (3 + 2) / 4 = 1.25.
  EXPECT_DOUBLE_EQ(curve_param(l, {3, 7}), 1.25);
}

TEST(Corners, FilletAndChamfer) {
  // The arms are 60 degrees apart, so the tangent length is 1 / tan(30) = sqrt(3).
  CornerCut f = fillet_corner({0, 0}, {3, 0}, {1.5, 1.5 * std::sqrt(3)}, 1);
  expect_near(f.a, {std::sqrt(3), 0});
  expect_near(f.centre, {std::sqrt(3), 1});
  // Seen from the centre, a is at 270 degrees and b at 150, so the counter-clockwise arc starts at
  // b. Below, with the arms the other way round, it starts at a.
  EXPECT_FALSE(f.from_a);
  f = fillet_corner({0, 0}, {0, 2}, {2, 0}, 0.5);
  EXPECT_TRUE(f.from_a);
  expect_refusal([] { fillet_corner({0, 0}, {2, 0}, {-2, 0}, 0.5); },
                 "the two lines are in line: there is no corner to round");
  // The tangent length 2 would use the whole arm. That is refused here, unlike a polygon side that
  // two fillets fill exactly.
  expect_refusal([] { fillet_corner({0, 0}, {2, 0}, {0, 2}, 2); }, "the radius is too large for the lines it joins");
  expect_refusal([] { fillet_corner({0, 0}, {0, 0}, {0, 2}, 0.1); }, "the radius is too large for the lines it joins");
  const CornerCut c = chamfer_corner({0, 0}, {2, 0}, {0, 2}, 0.5);
  expect_near(c.a, {0.5, 0});
  expect_near(c.b, {0, 0.5});
  expect_refusal([] { chamfer_corner({0, 0}, {2, 0}, {0, 2}, 2); }, "the chamfer is too large for the lines it joins");
}

TEST(Corners, ReflectionAndSidesUsedUp) {
  expect_near(reflect({0, 0}, {0, 1}, {2, 1}), {-2, 1});
  EXPECT_TRUE(on_axis({0, 0}, {0, 1}, {1e-13, 5}));
  EXPECT_FALSE(on_axis({0, 0}, {0, 1}, {1e-11, 5}));
  const double t = 1 / std::tan(kPi / 4);  // a corner's tangent length for radius 1
  // Both tangent points fall at (1, 0), up to rounding, so nothing of the side is left.
  EXPECT_TRUE(side_vanishes({t, 0}, {2 - t, 0}, {0, 0}, {2, 0}));
  EXPECT_FALSE(side_vanishes({0.5, 0}, {1.5, 0}, {0, 0}, {2, 0}));
}

TEST(Fit, CircleAndThinning) {
  Poly q;
  for (int k = 0; k <= 8; ++k) {
    const double a = kPi / 2 * k / 8;
    q.push_back({3 + 2 * std::cos(a), -1 + 2 * std::sin(a)});
  }
  const CircleFit f = fit_circle(q);
  expect_near(f.c, {3, -1}, 1e-12);
  EXPECT_NEAR(f.r, 2, 1e-12);
  EXPECT_LT(f.dev, 1e-12);
  Poly straight;
  for (int k = 0; k < 10; ++k) straight.push_back({1.0 * k, 2.0 * k});
  // Points in a line have no circle. Either a radius that is not positive or a deviation of at
  // least 1e-3 is enough to show it.
  EXPECT_EQ(fit_circle(straight).r > 0 && fit_circle(straight).dev < 1e-3, false);
  EXPECT_EQ(thinned(straight, 10, 18), (std::vector<size_t>{0, 9}));
  const Poly bend{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}};
  // The result holds indices, not points: both ends and the bend at index 2 stay, the points along
  // the straight runs go.
  EXPECT_EQ(thinned(bend, 5, 2), (std::vector<size_t>{0, 2, 4}));
}
