/*
 * Turns a View into OpenGL matrices and model points into pixels. The eye distance and clip planes
 * come from depth, which modelview and projection both call, so the two matrices agree. Their
 * product, projection on the left, is the clip matrix that project expects. In the other
 * direction, fit_half finds the half height a View needs to hold a box. No state is kept between
 * calls.
 */
#include "view_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kx::gpuview {

namespace {

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Twice the box's diagonal; a box of no size gives 0.2, which keeps the near and far planes apart.
double span_of(const View& v) {
  double s = 0;
  for (int i = 0; i < 3; ++i) s += (v.hi[i] - v.lo[i]) * (v.hi[i] - v.lo[i]);
  s = std::sqrt(s);
  return s == 0 ? 0.2 : 2 * s;
}

double tan_half_fov() { return std::tan(kFov / 2 * std::numbers::pi / 180.0); }

}  // namespace

double eye_distance(double half) { return half / tan_half_fov(); }

Depth depth(const View& v) {
  const double span = span_of(v);
  if (v.persp) {
    const double d = eye_distance(v.half);
    // The near plane stays in front of the eye even when the box reaches it: d = 1 and span = 3
    // give near 0.02 and far 4.
    return {d, std::max(d - span, 0.02 * d), d + span};
  }
  const double d = span + 4 * v.half;
  return {d, std::max(d - span - 2 * v.half, 1e-6 * d), d + span + 2 * v.half};
}

Mat4 modelview(const View& v) {
  const double d = depth(v).d;
  Vec eye;
  for (int i = 0; i < 3; ++i) eye[i] = v.centre[i] + d * v.w[i];
  Mat4 m{};
  const Vec* rows[3] = {&v.r, &v.u, &v.w};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[i][j] = (*rows[i])[j];
    // This places the view's centre at (0, 0, -d), straight ahead of the eye.
    m[i][3] = -dot(*rows[i], eye);
  }
  m[3][3] = 1;
  return m;
}

Mat4 projection(const View& v) {
  const Depth z = depth(v);
  const double a = v.width / v.height;
  Mat4 p{};
  if (v.persp) {
    const double t = tan_half_fov();
    p[0][0] = 1 / (a * t);
    p[1][1] = 1 / t;
    p[2][2] = -(z.f + z.n) / (z.f - z.n);
    p[2][3] = -2 * z.f * z.n / (z.f - z.n);
    p[3][2] = -1;
  } else {
    p[0][0] = 1 / (a * v.half);
    p[1][1] = 1 / v.half;
    p[2][2] = -2 / (z.f - z.n);
    p[2][3] = -(z.f + z.n) / (z.f - z.n);
    p[3][3] = 1;
  }
  return p;
}

Mat4 product(const Mat4& a, const Mat4& b) {
  Mat4 c{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

void project(const Mat4& pm, const double* xyz, std::size_t n, double width, double height, double* out) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < n; ++i) {
    const double* p = xyz + 3 * i;
    double h[4];
    for (int r = 0; r < 4; ++r) h[r] = pm[r][0] * p[0] + pm[r][1] * p[1] + pm[r][2] * p[2] + pm[r][3];
    double x = nan, y = nan;
    // A divisor of 0 or below lies in the eye's plane or behind the eye: such a point has no
    // place in the picture (dividing would mirror it in).
    if (h[3] > 0) {
      x = (h[0] / h[3] + 1) * 0.5 * width;
      y = (1 - h[1] / h[3]) * 0.5 * height;
      if (!std::isfinite(x) || !std::isfinite(y)) x = y = nan;
    }
    out[2 * i] = x;
    out[2 * i + 1] = y;
  }
}

double fit_half(const Vec& r, const Vec& u, const Vec& lo, const Vec& hi, double width, double height,
                double margin) {
  Vec c;
  for (int i = 0; i < 3; ++i) c[i] = (lo[i] + hi[i]) / 2;
  double x = 0, y = 0;
  for (int k = 0; k < 8; ++k) {
    // The bits of k pick the corner: k = 5 takes hi, lo, hi.
    Vec d{(k & 1 ? hi[0] : lo[0]) - c[0], (k & 2 ? hi[1] : lo[1]) - c[1], (k & 4 ? hi[2] : lo[2]) - c[2]};
    x = std::max(x, std::abs(dot(d, r)));
    y = std::max(y, std::abs(dot(d, u)));
  }
  // The width is turned into the height it needs: x = 2 and y = 0.5 on 800 by 400 pixels give 1
  // times the margin.
  return margin * std::max({y, x / (width / height), 1e-9});
}

}  // namespace kx::gpuview
