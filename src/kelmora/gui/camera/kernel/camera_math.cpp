/*
 * Computes view turns and angle conversions by rotating the pair w and up about chosen axes.
 * Results are scaled back to unit length after each rotation, and orbit and trackball finish by
 * squaring up against w, so rounding does not build up over a long drag.
 */
#include "camera_math.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kx::camera {
namespace {

constexpr double kPi = std::numbers::pi;

inline double radians(double d) { return d * (kPi / 180.0); }
inline double degrees(double r) { return r * (180.0 / kPi); }

inline Vec operator+(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec operator-(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec operator*(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// Drops from up whatever floating-point error left along w.
inline void square_up(View& v) { v.up = unit(v.up - v.w * dot(v.up, v.w)); }

}  // namespace

Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec unit(const Vec& v) {
  const double n = std::sqrt(dot(v, v));
  if (n > 0) return {v[0] / n, v[1] / n, v[2] / n};
  return v;
}

Vec rotate(const Vec& v, const Vec& axis, double angle) {
  const Vec k = unit(axis);
  const double c = std::cos(angle), s = std::sin(angle);
  // For v = (1, 0, 0) about z by 90 degrees, c = 0 and s = 1, leaving cross(k, v) = (0, 1, 0).
  return v * c + cross(k, v) * s + k * (dot(k, v) * (1 - c));
}

Frame unrolled(const Vec& w, double elev) {
  const Vec vertical{0.0, 0.0, std::abs(elev) > 90 ? -1.0 : 1.0};
  Vec u0 = cross(vertical, w);
  // Looking along the vertical makes the cross product vanish, so y is taken as rightward; w = (0,
  // 0, 1) then gives v0 = (-1, 0, 0).
  if (std::sqrt(dot(u0, u0)) < 1e-12) u0 = {0.0, 1.0, 0.0};
  u0 = unit(u0);
  return {u0, cross(w, u0)};
}

View from_angles(double elev, double azim, double roll_deg) {
  const double e = radians(elev), a = radians(azim);
  View v;
  v.w = unit({std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)});
  // The minus turns up clockwise as the eye sees it, so the model appears to turn anticlockwise.
  v.up = unit(rotate(unrolled(v.w, elev).v0, v.w, -radians(roll_deg)));
  return v;
}

Angles angles(const View& v) {
  Vec w = v.w;
  if (std::abs(w[2]) > 0.999999999) w = unit(w + Vec{1e-6, 1e-6, 0.0});
  Angles out;
  // Rounding can push w[2] just past 1, where asin gives no number.
  out.elev = degrees(std::asin(std::clamp(w[2], -1.0, 1.0)));
  out.azim = degrees(std::atan2(w[1], w[0]));
  const Frame f = unrolled(w, out.elev);
  // Inverts the roll of from_angles. Angles of (120, 0, 0) come back as elevation 60 with azimuth
  // and roll of 180 in size: the same view.
  out.roll = -degrees(std::atan2(-dot(v.up, f.u0), dot(v.up, f.v0)));
  return out;
}

std::array<double, 2> screen(const View& v, const Vec& p) { return {dot(p, v.right()), dot(p, v.up)}; }

void orbit(View& v, double dx, double dy, bool turntable, double deg_per_pixel) {
  const double k = radians(deg_per_pixel);
  if (dx != 0 && turntable) {
    const Vec z{0.0, 0.0, 1.0};
    // Upside down, the turn is reversed so the model still follows the pointer: at 0.4 degrees a
    // pixel, dx = 10 gives -4 degrees upright and +4 inverted.
    const double sign = dot(v.up, z) >= 0 ? 1.0 : -1.0;
    const double a = -dx * k * sign;
    v.w = unit(rotate(v.w, z, a));
    v.up = unit(rotate(v.up, z, a));
  } else if (dx != 0) {
    v.w = unit(rotate(v.w, v.up, -dx * k));
  }
  if (dy != 0) {
    // Taken after the sideways turn, since the tilt needs the new rightward axis.
    const Vec r = v.right();
    v.w = unit(rotate(v.w, r, dy * k));
    v.up = unit(rotate(v.up, r, dy * k));
  }
  square_up(v);
}

void trackball(View& v, double x0, double y0, double x1, double y1, double radius, double deg_per_pixel) {
  const double k = radians(deg_per_pixel);
  const double r = std::max(radius, 1.0);
  const double d0 = std::hypot(x0, y0);
  double t = std::clamp((d0 / r - 0.75) / 0.35, 0.0, 1.0);
  // Eases the blend at both ends: d0 = 0.925 r gives 0.5 before and after this line.
  t = t * t * (3 - 2 * t);
  const double dx = (x1 - x0) * (1 - t), dy = (y1 - y0) * (1 - t);
  const double n = std::hypot(dx, dy);
  if (n > 0) {
    const double angle = n * k;
    // The axis is perpendicular to the drag: a move right turns about up, a move up about minus
    // right.
    const Vec axis = v.right() * (-dy / n) + v.up * (dx / n);
    v.w = unit(rotate(v.w, axis, -angle));
    v.up = unit(rotate(v.up, axis, -angle));
  }
  if (t > 0 && d0 > 1e-9 && std::hypot(x1, y1) > 1e-9) {
    // Signed angle between the two points about the middle: (10, 0) to (0, 10) gives atan2(100,
    // 0), 90 degrees.
    const double turn = std::atan2(x0 * y1 - y0 * x1, x0 * x1 + y0 * y1);
    roll(v, degrees(turn) * t);
  }
  square_up(v);
}

void roll(View& v, double deg) { v.up = unit(rotate(v.up, v.w, -radians(deg))); }

}  // namespace kx::camera
