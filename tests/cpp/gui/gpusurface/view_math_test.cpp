/*
 * Checks the camera arithmetic from a view to pixels. A View gives the depths, which feed the
 * projection; its product with the modelview, in that order, is what project applies to points.
 * Expected values are worked out by hand from small boxes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "view_math.hpp"

using namespace kx::gpuview;

namespace {

View initial(bool persp) {
  View v;
  v.r = {1, 0, 0};
  v.u = {0, 0, 1};
  v.w = {0, -1, 0};
  v.centre = {0, 0, 0};
  v.half = 0.06;
  v.persp = persp;
  v.lo = {-0.05, -0.05, -0.05};
  v.hi = {0.05, 0.05, 0.05};
  return v;
}

}  // namespace

TEST(ViewMath, InitialViewDepths) {
  Depth p = depth(initial(false));
  EXPECT_NEAR(p.d, 0.58641016, 1e-8);
  EXPECT_NEAR(p.n, 0.12, 1e-12);
  EXPECT_NEAR(p.f, 1.05282032, 1e-8);
  Mat4 pr = projection(initial(false));
  EXPECT_NEAR(pr[2][2], -2.1440356, 1e-7);
  // Parallel depth terms: -2 / (f - n) and -(f + n) / (f - n), with f - n = 0.93282.
  EXPECT_NEAR(pr[2][3], -1.2572843, 1e-7);
  Depth q = depth(initial(true));
  // 0.06 / tan(15°), so the picture's half height fills half of a 30 degree opening; the near
  // plane is a fiftieth of this.
  EXPECT_NEAR(q.d, 0.22392305, 1e-8);
  EXPECT_NEAR(q.n, 0.0044784610, 1e-10);
  EXPECT_NEAR(q.f, 0.57033321, 1e-8);
}

TEST(ViewMath, ProjectParallelAndPerspective) {
  View v = initial(false);
  v.half = 1;
  v.width = 800;
  v.height = 400;
  Mat4 pm = product(projection(v), modelview(v));
  const double pts[9] = {0, 0, 0, 0, 0, 1, 2, 0, 0};
  double out[6];
  project(pm, pts, 3, 800, 400, out);
  EXPECT_NEAR(out[0], 400, 1e-9);
  EXPECT_NEAR(out[1], 200, 1e-9);
  // Pixel y runs downwards, so z = 1 at half height 1 lands on the top row, 0. The window is twice
  // as wide as high, so x = 2 reaches 800.
  EXPECT_NEAR(out[3], 0, 1e-9);
  EXPECT_NEAR(out[4], 800, 1e-9);
  v.persp = true;
  pm = product(projection(v), modelview(v));
  project(pm, pts + 3, 1, 800, 400, out);
  EXPECT_NEAR(out[1], 0, 1e-9);
}

TEST(ViewMath, PointsBehindOrBesideTheEyeAreNotPictured) {
  View v = initial(true);
  v.width = 300;
  v.height = 200;
  Mat4 pm = product(projection(v), modelview(v));
  // w points from the centre to the eye, which therefore sits at y = -d.
  const double d = eye_distance(v.half);
  // In the eye's plane (divisor 0), behind the eye, and just in front of it.
  const double pts[9] = {0.1, -d, 0.1, 0.1, -d - 1, 0.1, 0, -d + 0.01, 0};
  double out[6];
  project(pm, pts, 3, 300, 200, out);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isnan(out[i])) << i;
  EXPECT_NEAR(out[4], 150, 1e-9);
  EXPECT_NEAR(out[5], 100, 1e-9);
}

TEST(ViewMath, FitHalf) {
  // The width 2 is halved by the 2:1 window, so both directions need 0.5, times the margin 1.12.
  EXPECT_NEAR(fit_half({1, 0, 0}, {0, 0, 1}, {0, 0, 0}, {2, 1, 1}, 800, 400, 1.12), 0.56, 1e-12);
  // A box without size gets a tiny positive half, so later divisions stay finite.
  EXPECT_NEAR(fit_half({1, 0, 0}, {0, 0, 1}, {1, 1, 1}, {1, 1, 1}, 800, 400, 1.12), 1.12e-9, 1e-20);
}
