// Camera arithmetic of the OpenGL view: turns between frames, easing, safe targets, box zoom.
#include <gtest/gtest.h>

#include <cmath>

#include "glide_math.hpp"

using namespace kx::gpuside;

namespace {
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
void expect_near(const Vec3& a, const Vec3& b, double tol = 1e-12) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << i;
}
}  // namespace

TEST(Turn, QuarterTurnAboutZ) {
  // Front view (w -y, up z) to right view (w +x, up z): 90 degrees about +z.
  Vec3 w0{0, -1, 0}, u0{0, 0, 1}, w1{1, 0, 0}, u1{0, 0, 1};
  Turn t = turn_between(cross(u0, w0), u0, w0, cross(u1, w1), u1, w1);
  EXPECT_NEAR(t.angle, M_PI / 2, 1e-12);
  expect_near(t.axis, {0, 0, 1});
  expect_near(rotate(w0, t.axis, t.angle), w1);
  expect_near(rotate(u0, t.axis, t.angle), u1);
}

TEST(Turn, NoneAndHalfTurn) {
  Vec3 w{0, -1, 0}, u{0, 0, 1};
  Turn t = turn_between(cross(u, w), u, w, cross(u, w), u, w);
  EXPECT_LT(t.angle, 1e-6);
  expect_near(t.axis, {0, 0, 1});
  Vec3 wb{0, 1, 0};
  Turn h = turn_between(cross(u, w), u, w, cross(u, wb), u, wb);
  EXPECT_NEAR(h.angle, M_PI, 1e-9);
  EXPECT_NEAR(std::abs(h.axis[2]), 1.0, 1e-9);
  expect_near(rotate(w, h.axis, h.angle), wb, 1e-9);
  expect_near(rotate(u, h.axis, h.angle), u, 1e-9);
}

TEST(Ease, EndsAndMiddle) {
  EXPECT_EQ(ease(0), 0);
  EXPECT_EQ(ease(1), 1);
  EXPECT_EQ(ease(0.5), 0.5);
  EXPECT_NEAR(ease(1.0 / 14), 0.0145772594752, 1e-12);
}

TEST(SafeTarget, UpAlongTheViewKeepsThePresentUp) {
  Vec3 w_now{0, -1, 0}, up_now{0, 0, 1};
  Vec3 w1{1, 0, 0}, up1{2, 0, 0};  // up along w: keeps z
  safe_target(w_now, up_now, w1, up1);
  expect_near(up1, {0, 0, 1});
  Vec3 w2{0, 0, 3}, up2{0, 0, 1};  // looking down the present up: over the top, up = -w_now
  safe_target(w_now, up_now, w2, up2);
  expect_near(w2, {0, 0, 1});
  expect_near(up2, {0, 1, 0});
  Vec3 w3{0, 0, 0}, up3{std::nan(""), 0, 0};  // nothing usable: the present frame
  safe_target(w_now, up_now, w3, up3);
  expect_near(w3, w_now);
  expect_near(up3, up_now);
  Vec3 w4{1, 1, 0}, up4{0, 0, 5};  // a proper target is only made unit
  safe_target(w_now, up_now, w4, up4);
  expect_near(w4, {std::sqrt(0.5), std::sqrt(0.5), 0});
  expect_near(up4, {0, 0, 1});
}

TEST(BoxZoom, MiddleToCentreLargerSideFills) {
  Vec3 c{0, 0, 0};
  double half = 3.0;
  ASSERT_TRUE(box_zoom(100, 100, 300, 250, 800, 600, {1, 0, 0}, {0, 0, 1}, c, half));
  const double k = 2.0 * 3.0 / 600;
  expect_near(c, {(200 - 400) * k, 0, -(175 - 300) * k});
  EXPECT_DOUBLE_EQ(half, 0.75);
  Vec3 c2{1, 1, 1};
  double h2 = 1;
  EXPECT_FALSE(box_zoom(10, 10, 14, 300, 800, 600, {1, 0, 0}, {0, 0, 1}, c2, h2));
  EXPECT_EQ(h2, 1);
  EXPECT_TRUE(box_zoom(300, 250, 100, 100, 800, 600, {1, 0, 0}, {0, 0, 1}, c2, h2));
}
