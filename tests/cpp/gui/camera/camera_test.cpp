/*
 * Checks the camera arithmetic by building a view from elevation, azimuth and roll, moving it, and
 * reading the angles back. A view holds two vectors, w and up, and the moves change it in place,
 * so a test that moves the same view twice depends on the order of its calls. The angles are in
 * degrees, and the expected figures are mostly rounded to five decimals, which sets the default
 * tolerances.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "camera_math.hpp"

using namespace kx::camera;

namespace {

void expect_vec(const Vec& got, const Vec& want, double tol = 5e-5) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

void expect_angles(const View& v, double elev, double azim, double roll, double tol = 1e-5) {
  Angles a = angles(v);
  EXPECT_NEAR(a.elev, elev, tol);
  EXPECT_NEAR(a.azim, azim, tol);
  EXPECT_NEAR(a.roll, roll, tol);
}

// A roll of +-180 is the same view either way.
void expect_upside_down(const View& v, double elev, double azim) {
  Angles a = angles(v);
  EXPECT_NEAR(a.elev, elev, 1e-5);
  EXPECT_NEAR(a.azim, azim, 1e-5);
  EXPECT_NEAR(std::abs(a.roll), 180.0, 1e-5);
}

// Both vectors must stay unit length and perpendicular after every move; right() and the screen
// coordinates are only meaningful while that holds.
void expect_frame(const View& v) {
  EXPECT_NEAR(dot(v.w, v.w), 1.0, 1e-12);
  EXPECT_NEAR(dot(v.up, v.up), 1.0, 1e-12);
  EXPECT_NEAR(dot(v.w, v.up), 0.0, 1e-12);
}

View camera() { return from_angles(kDefaultElev, kDefaultAzim, kDefaultRoll); }

}  // namespace

TEST(Camera, DefaultView) {
  View v = camera();
  // w is (cos e cos a, cos e sin a, sin e): with e = 25 and a = -60, x is 0.90631 * 0.5 = 0.45315.
  expect_vec(v.w, {0.45315, -0.78489, 0.42262});
  expect_vec(v.up, {-0.21131, 0.36600, 0.90631});
  expect_vec(v.right(), {0.86603, 0.5, 0.0});
  expect_angles(v, 25, -60, 0, 1e-9);
  auto x = screen(v, {1, 0, 0}), z = screen(v, {0, 0, 1});
  EXPECT_NEAR(x[0], 0.86603, 5e-5);
  EXPECT_NEAR(x[1], -0.21131, 5e-5);
  EXPECT_NEAR(z[0], 0.0, 1e-12);
  EXPECT_NEAR(z[1], 0.90631, 5e-5);
  // (right, up, w) is right-handed
  expect_vec(cross(v.right(), v.up), v.w, 1e-12);
}

TEST(Camera, SetViewAndBack) {
  View v = from_angles(0, 0, 0);
  expect_vec(v.w, {1, 0, 0}, 1e-15);
  expect_vec(v.up, {0, 0, 1}, 1e-15);
  expect_vec(v.right(), {0, 1, 0}, 1e-15);
  // Out of the pole band the angles come back, brought into [-180, 180].
  const double cases[][3] = {{25, -60, 0}, {-40, 170, 35}, {89.99, 0, 0}, {10, 200, -190}, {-89, -179, 179}};
  // The fourth case wraps: azimuth 200 comes back as -160 and roll -190 as 170.
  for (const auto& c : cases) {
    View w = from_angles(c[0], c[1], c[2]);
    expect_frame(w);
    auto wrap = [](double a) { return std::remainder(a, 360.0); };
    expect_angles(w, c[0], wrap(c[1]), wrap(c[2]), 1e-9);
  }
}

TEST(Camera, BeyondTheVerticalAndAtThePoles) {
  // 120 degrees of elevation is 30 past the pole, so it reads back as 60 on the opposite side,
  // azimuth 30 - 180 = -150, upside down.
  View over = from_angles(120, 30, 0);
  expect_vec(over.w, {-0.43301, -0.25, 0.86603});
  expect_vec(over.up, {-0.75, -0.43301, -0.5});
  expect_upside_down(over, 60, -150);

  // Exactly at a pole the azimuth has no effect: up is the same for each value tried, and only
  // roll turns it.
  for (double azim : {-60.0, 0.0, 45.0, 170.0}) {
    View down = from_angles(90, azim, 0);
    expect_vec(down.w, {0, 0, 1}, 1e-12);
    expect_vec(down.up, {-1, 0, 0}, 1e-12);
    View upward = from_angles(-90, azim, 0);
    expect_vec(upward.w, {0, 0, -1}, 1e-12);
    expect_vec(upward.up, {1, 0, 0}, 1e-12);
  }
  expect_vec(from_angles(90, -60, 30).up, {-0.86603, 0.5, 0});
  // 0.00008 degrees off the pole is about 1.4e-6 radians, which is what two horizontal components
  // of 1e-6 give; their being equal makes the azimuth 45.
  expect_angles(from_angles(90, 0, 0), 89.99992, 45, 45, 5e-6);
  expect_angles(from_angles(-90, 0, 0), -89.99992, 45, -45, 5e-6);
}

TEST(Camera, VectorHelpers) {
  Vec zero = unit({0, 0, 0});
  expect_vec(zero, {0, 0, 0}, 0);
  Vec nan = unit({NAN, 0, 0});
  EXPECT_TRUE(std::isnan(nan[0]));
  // A zero axis leaves just the cosine term of the rotation, so the vector shrinks instead of
  // turning. The next axis has length 2 and still gives a plain quarter turn.
  expect_vec(rotate({1, 2, 3}, {0, 0, 0}, 0.3), {std::cos(0.3), 2 * std::cos(0.3), 3 * std::cos(0.3)}, 1e-15);
  expect_vec(rotate({1, 0, 0}, {0, 0, 2}, std::numbers::pi / 2), {0, 1, 0}, 1e-15);
  // Looking along the vertical: the fallback right vector.
  Frame f = unrolled({0, 0, 1}, 90);
  expect_vec(f.u0, {0, 1, 0}, 0);
  View parallel{{0, 0, 1}, {0, 0, 1}};
  expect_vec(parallel.right(), {0, 0, 0}, 0);
}

TEST(Camera, Orbit) {
  struct Case {
    double dx, dy;
    bool turntable;
    double elev, azim, roll;
  };
  // The default rate is 0.4 degrees a pixel: 10 pixels turn by 4, and 250 by 100, from 25 to -75.
  // Without the turntable the same sideways drag changes all three angles.
  const Case cases[] = {
      {10, 0, true, 25, -64, 0},
      {0, 10, true, 21, -60, 0},
      {0, 250, true, -75, -60, 0},
      {10, 0, false, 24.93493, -64.41196, -1.86306},
      {0, 0, true, 25, -60, 0},
  };
  for (const Case& c : cases) {
    View v = camera();
    orbit(v, c.dx, c.dy, c.turntable);
    expect_frame(v);
    expect_angles(v, c.elev, c.azim, c.roll);
  }
  // Over the top: upside down, and the turntable then turns the other way round.
  View v = camera();
  // 200 pixels add 80 degrees, so elevation 105 reads as 75 seen from behind, azimuth 120.
  orbit(v, 0, -200, true);
  EXPECT_LT(v.up[2], 0);
  expect_upside_down(v, 75, 120);
  orbit(v, 10, 0, true);
  expect_upside_down(v, 75, 124);
  // The rate is the caller's.
  View fast = camera();
  orbit(fast, 5, 0, true, 0.8);
  expect_angles(fast, 25, -64, 0);
}

TEST(Camera, Trackball) {
  auto after = [](double x0, double y0, double x1, double y1, double r) {
    View v = camera();
    trackball(v, x0, y0, x1, y1, r);
    expect_frame(v);
    return v;
  };
  expect_angles(after(0, 0, 10, 0, 100), 24.93493, -64.41196, -1.86306);
  expect_angles(after(200, 0, 0, 200, 100), 25, -60, 90);
  expect_upside_down(after(200, 0, -200, 0, 100), 25, -60);  // a roll of 180
  expect_angles(after(200, 0, 0, 0, 100), 25, -60, 0, 1e-9);
  // At 92.5 of a radius of 100 the drag is half orbit, half roll: elevation falls by 2 instead of
  // 4, and the roll is half of atan(10 / 92.5) = 6.17 degrees.
  expect_angles(after(92.5, 0, 92.5, 10, 100), 23, -60, 3.08509);
  for (auto [x, y, r] : {std::array<double, 3>{0, 0, 50}, {30, 40, 100}, {300, -5, 100}, {0.5, 0, 0.2}})
    expect_angles(after(x, y, x, y, r), 25, -60, 0, 1e-9);
  // A radius below one pixel counts as one.
  View a = after(0.5, 0, 0.5, 3, 0.2), b = after(0.5, 0, 0.5, 3, 1);
  expect_vec(a.w, b.w, 0);
  expect_vec(a.up, b.up, 0);
}

TEST(Camera, Roll) {
  View v = camera();
  // Rolls add up, and w stays put, so elevation and azimuth do not change.
  roll(v, 30);
  expect_angles(v, 25, -60, 30);
  roll(v, 30);
  expect_angles(v, 25, -60, 60);
  expect_frame(v);
}
