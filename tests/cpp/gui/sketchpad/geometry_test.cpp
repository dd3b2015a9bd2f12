/*
 * Checks the plane arithmetic behind a sketch canvas: the mapping between pixels and sketch
 * coordinates, hit distances, snapping, circles through three points and the choice of a
 * dimension's kind. A View holds pixels per metre and the pixel position of the sketch origin;
 * align takes one so that its tolerances count in pixels while its result is in metres. Many
 * inputs sit on or just beside a limit, so a changed comparison or rounding shows up as a failure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry.hpp"

using namespace kx::sketchpad;

TEST(View, FitEmptyAndLineAndSmallCanvas) {
  // With nothing to fit, the result matches a 0.1 m square in 80% of the shorter side, 0.8 * 600 /
  // 0.1 = 4800, with the origin centred.
  View v = fit({}, 800, 600);
  EXPECT_DOUBLE_EQ(v.scale, 4800);
  EXPECT_DOUBLE_EQ(v.ox, 400);
  EXPECT_DOUBLE_EQ(v.oy, 300);
  // A flat line has no height to divide by, so its width decides: 0.8 * 800 / 0.1 = 6400, which
  // leaves 80 px on the left.
  v = fit({{0, 0}, {0.1, 0}}, 800, 600);
  EXPECT_NEAR(v.scale, 6400, 1e-9);
  EXPECT_NEAR(v.ox, 80, 1e-9);
  EXPECT_NEAR(v.oy, 300, 1e-9);
  // Sides count as at least 100 px here: 0.8 * 100 / 0.1 = 800, centred at 50, even though the
  // canvas is 60 by 40.
  v = fit({}, 60, 40);
  EXPECT_DOUBLE_EQ(v.scale, 800);
  EXPECT_DOUBLE_EQ(v.ox, 50);
  EXPECT_DOUBLE_EQ(v.oy, 50);
}

TEST(View, ZoomKeepsPointAndStaysBounded) {
  View v{1000, 10, 20};
  const V2 before = v.to_sketch(123, 77);
  View z = zoom_at(v, 123, 77, 1 / 0.85);
  EXPECT_NEAR(z.scale, 1000 / 0.85, 1e-9);
  const V2 after = z.to_sketch(123, 77);
  EXPECT_NEAR(after.u, before.u, 1e-12);
  EXPECT_NEAR(after.v, before.v, 1e-12);
  // Enough steps to run far past either limit; the exact comparison needs the scale set to the
  // limit itself, not merely near it.
  for (int i = 0; i < 2000; ++i) z = zoom_at(z, 5, 5, 0.85);
  EXPECT_EQ(z.scale, kMinScale);
  for (int i = 0; i < 4000; ++i) z = zoom_at(z, 5, 5, 1 / 0.85);
  EXPECT_EQ(z.scale, kMaxScale);
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
    EXPECT_EQ(zoom_at(v, 1, 1, bad).scale, 1000);
}

TEST(View, GridStep) {
  // Steps follow 1, 2, 5 times a power of ten and stay readable on screen: at 3000, 0.01 would be
  // 30 px apart, so 0.02 at 60 px is taken. A scale of zero or less gives 0, checked with zero
  // tolerance.
  const struct { double scale, step; } cases[] = {{400, 0.1}, {1000, 0.05}, {3000, 0.02}, {40000, 0.001}, {1, 50},
                                                  {0, 0},     {-5, 0}};
  for (auto c : cases) EXPECT_NEAR(grid_step(c.scale), c.step, c.step * 1e-12) << c.scale;
}

TEST(Hits, PolylineAndNearest) {
  EXPECT_DOUBLE_EQ(polyline_distance({{0, 0}, {10, 0}}, false, 5, 3), 3);
  EXPECT_DOUBLE_EQ(polyline_distance({{0, 0}, {10, 0}}, false, 14, 3), 5);  // beyond the end
  EXPECT_NEAR(polyline_distance({{0, 0}, {10, 0}, {10, 10}}, true, 4, 6), std::sqrt(2.0), 1e-12);  // closing side
  EXPECT_DOUBLE_EQ(polyline_distance({{0, 0}, {0, 0}}, false, 3, 4), 5);  // zero length
  // ties go to the later candidate, the bound is inclusive
  EXPECT_EQ(nearest_within({{0, 0}, {8, 0}, {-8, 0}}, 0, 0, 8), 0);
  EXPECT_EQ(nearest_within({{8, 0}, {-8, 0}}, 0, 0, 8), 1);
  EXPECT_EQ(nearest_within({{8.01, 0}}, 0, 0, 8), -1);
}

TEST(Snap, ProjectionAlignmentAndGrid) {
  V2 p = project_segment({0, 0}, {1, 0}, {2, 1});
  EXPECT_EQ(p.u, 1);
  p = project_segment({0, 0}, {0, 0}, {2, 1});
  EXPECT_EQ(p.u, 0);
  // From the centre no direction is defined; the point towards +u is used, 1 + 2 = 3.
  p = project_circle({1, 1}, 2, {1, 1});
  EXPECT_EQ(p.u, 3);
  p = project_circle({0, 0}, 2, {0, 5});
  EXPECT_DOUBLE_EQ(p.v, 2);

  View v{1000, 0, 0};  // 1 mm per pixel
  // x within 0.75 * 8 = 6 px of a point's screen x: aligned, exactly 6 included
  Snap s = align(v, {{0.106, -0.5}}, 100, 123.4, 8, 0);
  EXPECT_EQ(s.guide[0], 0);
  EXPECT_DOUBLE_EQ(s.out.u, 0.106);
  // The point's screen y is 500, far from 123.4, so the second axis stays free: each axis aligns
  // by itself.
  EXPECT_EQ(s.guide[1], -1);
  s = align(v, {{0.1061, -0.5}}, 100, 123.4, 8, 0);
  EXPECT_EQ(s.guide[0], -1);
  // equal distances: the first point keeps the slot
  s = align(v, {{0.097, -0.5}, {0.103, -0.5}}, 100, 10, 8, 0);
  EXPECT_EQ(s.guide[0], 0);
  // grid within 0.6 * 8 = 4.8 px; an exact half goes to the even multiple
  s = align(v, {}, 104.8, 0.0, 8, 0.01);
  EXPECT_TRUE(s.grid);
  EXPECT_DOUBLE_EQ(s.out.u, 0.1);
  s = align(v, {}, 105.0, 0.0, 8, 0.01);
  EXPECT_DOUBLE_EQ(s.out.u, 0.105);  // 5 px from both lines: left alone
  s = align(v, {}, 25, 0, 8, 0.01);  // 2.5 steps: round half to even
  // Rounding to 2 steps lands 5 px away, over the 4.8 px limit, so the pick stays. The smaller
  // scale below brings the rounding itself into view.
  EXPECT_NEAR(s.out.u, 0.025, 1e-15);
  View v2{100, 0, 0};
  s = align(v2, {}, 2.5, 0, 8, 0.01);  // 0.025 m, 2.5 grid steps, 0.5 px off either
  EXPECT_NEAR(s.out.u, 0.02, 1e-15);
}

TEST(Snap, Straightening) {
  const double t39 = std::tan(3.9 * M_PI / 180), t4 = std::tan(4.0 * M_PI / 180);
  EXPECT_EQ(near_straight({1, t39}), Straight::horizontal);
  // The factor pushes the slope just past 4 degrees, clear of rounding in tan.
  EXPECT_EQ(near_straight({1, t4 * 1.0000001}), Straight::none);
  EXPECT_EQ(near_straight({std::cos(86.5 * M_PI / 180), std::sin(86.5 * M_PI / 180)}), Straight::vertical);
  EXPECT_EQ(near_straight({-1, std::tan(2 * M_PI / 180)}), Straight::horizontal);  // 178 degrees
  EXPECT_EQ(exact_straight({1, 1e-10}), Straight::horizontal);
  EXPECT_EQ(exact_straight({1e-10, 1}), Straight::vertical);
  EXPECT_EQ(exact_straight({1, 1e-8}), Straight::none);
}

TEST(Circle, ThroughThreePoints) {
  auto c = circle_through({0, 0}, {1, 0}, {0, 1});
  ASSERT_TRUE(c);
  EXPECT_DOUBLE_EQ(c->first.u, 0.5);
  EXPECT_DOUBLE_EQ(c->second, 0.7071067811865476);
  c = circle_through({0, 0}, {2, 0}, {1, 1});
  ASSERT_TRUE(c);
  EXPECT_DOUBLE_EQ(c->first.u, 1);
  EXPECT_DOUBLE_EQ(c->second, 1);
  EXPECT_FALSE(circle_through({0, 0}, {1, 0}, {2, 0}));
  EXPECT_FALSE(circle_through({1, 1}, {1, 1}, {1, 1}));
  EXPECT_FALSE(circle_through({0, 0}, {1, 0}, {2, 2e-12}));  // equal to the threshold
  c = circle_through({0, 0}, {1, 0}, {2, 3e-12});
  ASSERT_TRUE(c);
  // The centre lies at v = 2 / 6e-12, about 3.3e11: nearly straight points still give a finite,
  // huge circle.
  EXPECT_GT(c->second, 1e11);
  c = circle_through({0, 0}, {1e-4, 0}, {0, 1e-4});
  ASSERT_TRUE(c);
  EXPECT_NEAR(c->first.v, 5e-5, 1e-18);
  // not finite: never a NaN circle
  EXPECT_FALSE(circle_through({0, 0}, {1, 0}, {std::nan(""), 1}));
  // Finite input, but 1e200 squared overflows a double, so the result has to be tested as well as
  // the arguments.
  EXPECT_FALSE(circle_through({0, 0}, {1e200, 0}, {0, 1e200}));
}

TEST(Dimension, LinearRuleAndParallel) {
  const V2 a{0, 0}, b{0.04, 0.02};
  // Inside the u span alone gives 'h', inside the v span alone 'v'. Inside both or neither gives
  // the aligned kind, 'l' for a single line and 'd' otherwise. The span includes its ends, as q.u
  // = 0.04 shows.
  const struct { V2 q; bool single; char want; } cases[] = {
      {{0.02, 0.05}, true, 'h'}, {{0.06, 0.01}, true, 'v'}, {{0.02, 0.01}, true, 'l'},
      {{0.06, 0.05}, true, 'l'}, {{0.04, 0.05}, true, 'h'}, {{0.02, 0.01}, false, 'd'},
  };
  for (auto c : cases) EXPECT_EQ(linear_kind(a, b, c.q, c.single), c.want) << c.q.u << "," << c.q.v;
  // A single line already along an axis stays 'l', although q is inside its u span and outside its
  // v span.
  EXPECT_EQ(linear_kind({0, 0}, {0.05, 0}, {0.02, 0.05}, true), 'l');
  EXPECT_EQ(linear_kind({0, 0}, {0, 0.03}, {-0.01, 0.01}, false), 'v');
  EXPECT_EQ(linear_kind({0, 0}, {0, 0.03}, {0.01, 0.05}, false), 'd');
  EXPECT_TRUE(parallel({1, 0}, {1, 1e-10}));
  EXPECT_FALSE(parallel({1, 0}, {1, 1e-8}));
  // A zero vector counts as parallel to anything, so callers get no crossing to compute from it.
  EXPECT_TRUE(parallel({0, 0}, {1, 1}));
}
