/*
 * Works out camera frames for a glide and for a zoom to a dragged box, all on plain triples with
 * no shared state. A target frame goes through safe_target first, so that turn_between receives
 * finite unit vectors; the angle and axis it returns are what rotate takes, with the angle scaled
 * by a fraction that ease can shape. The vector helpers at the top serve these functions, and
 * failure is told by a false return, not by an exception.
 */
#include "glide_math.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

namespace kx::gpuside {

namespace {

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
bool finite(const Vec3& a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

// a made square to the unit vector w and of unit length; false when nothing is left.
bool square_to(const Vec3& a, const Vec3& w, Vec3& out) {
  const double d = dot(a, w);
  Vec3 s{a[0] - d * w[0], a[1] - d * w[1], a[2] - d * w[2]};
  const double n = norm(s), na = norm(a);
  // The test is relative to the length of a, so scale does not matter, and !(na > 0) also catches
  // NaN. out is written only on success.
  if (!finite(s) || !(na > 0) || n <= 1e-9 * na) return false;
  out = {s[0] / n, s[1] / n, s[2] / n};
  return true;
}

}  // namespace

Turn turn_between(const Vec3& r0, const Vec3& u0, const Vec3& w0, const Vec3& r1, const Vec3& u1, const Vec3& w1) {
  Eigen::Matrix3d V0, V1;
  V0 << r0[0], u0[0], w0[0], r0[1], u0[1], w0[1], r0[2], u0[2], w0[2];
  V1 << r1[0], u1[0], w1[0], r1[1], u1[1], w1[1], r1[2], u1[2], w1[2];
  const Eigen::Matrix3d K = V1 * V0.transpose();
  // Rounding can push the cosine just past 1 or -1, where acos would give NaN.
  const double c = std::clamp((K.trace() - 1) / 2, -1.0, 1.0);
  Turn t;
  t.angle = std::acos(c);
  if (t.angle < 1e-6) {
    t.axis = {0, 0, 1};
  } else if (t.angle > M_PI - 1e-6) {
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es((K + K.transpose()) / 2);
    const Eigen::Vector3d v = es.eigenvectors().col(2);  // eigenvalues ascend
    t.axis = {v[0], v[1], v[2]};
  } else {
    // Dividing by the sine is why angles near 0 and pi branch off above. A quarter turn about z
    // has K(1,0) = 1 and K(0,1) = -1, so s = 2 and the axis is (0, 0, 1).
    const double s = 2 * std::sin(t.angle);
    t.axis = {(K(2, 1) - K(1, 2)) / s, (K(0, 2) - K(2, 0)) / s, (K(1, 0) - K(0, 1)) / s};
  }
  return t;
}

Vec3 rotate(const Vec3& v, const Vec3& axis, double a) {
  const double c = std::cos(a), s = std::sin(a), d = dot(axis, v);
  const Vec3 x = cross(axis, v);
  Vec3 r;
  for (int i = 0; i < 3; ++i) r[i] = v[i] * c + x[i] * s + axis[i] * d * (1 - c);
  return r;
}

// The slope is zero at t = 0 and t = 1, so motion starts and stops gently; ease(0.25) is 0.15625.
// t is not clamped here.
double ease(double t) { return t * t * (3 - 2 * t); }

// w1 is settled first because up1 is then judged against it. An up1 that merely leans towards w1
// is scaled, not squared to it.
void safe_target(const Vec3& w_now, const Vec3& up_now, Vec3& w1, Vec3& up1) {
  const double nw = norm(w1);
  if (finite(w1) && nw > 0) w1 = {w1[0] / nw, w1[1] / nw, w1[2] / nw};
  else w1 = w_now;
  const double nu = norm(up1);
  const bool along = !(finite(up1) && nu > 0) || norm(cross(up1, w1)) <= 1e-9 * nu;
  if (!along) {
    up1 = {up1[0] / nu, up1[1] / nu, up1[2] / nu};
    return;
  }
  Vec3 s;
  if (square_to(up_now, w1, s)) {
    up1 = s;
    return;
  }
  const Vec3 back{-w_now[0], -w_now[1], -w_now[2]};
  if (square_to(back, w1, s)) {
    up1 = s;
    return;
  }
  // Present vectors that are not a frame: any direction square to w1.
  const Vec3 axis = std::abs(w1[0]) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
  square_to(axis, w1, up1);
}

bool box_zoom(double x0, double y0, double x1, double y1, double W, double H, const Vec3& right, const Vec3& up,
              Vec3& centre, double& half) {
  const double bw = std::abs(x1 - x0), bh = std::abs(y1 - y0);
  if (bw < 5 || bh < 5) return false;
  // World units per pixel, taken before half changes. With H = 600 and half = 3 it is 0.01, so a
  // box middle 125 pixels above the view's middle moves the centre 1.25 along up.
  const double k = 2.0 * half / H;
  const double mx = (x0 + x1) / 2 - W / 2, my = (y0 + y1) / 2 - H / 2;
  for (int i = 0; i < 3; ++i) centre[i] += right[i] * mx * k - up[i] * my * k;
  half *= std::max(bw / W, bh / H);
  return true;
}

}  // namespace kx::gpuside
