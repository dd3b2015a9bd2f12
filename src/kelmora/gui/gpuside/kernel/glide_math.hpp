// The camera arithmetic of the OpenGL view: the rotation that takes the present camera frame to
// a target frame (angle and axis, with the half turn solved by a symmetric eigenproblem), turning
// a vector by a fraction of it, the eased steps of a glide, a safe target frame, and the zoom to a
// dragged box. Plain C++.
#pragma once

#include <array>

namespace kx::gpuside {

using Vec3 = std::array<double, 3>;

struct Turn {
  double angle = 0;       // radians, 0 .. pi
  Vec3 axis{0, 0, 1};     // unit
};

// The rotation K = V1 V0^T from the frame (right0, up0, w0) to (right1, up1, w1), as angle and
// axis: (0, 0, 1) below 1e-6 rad, the leading eigenvector of (K + K^T) / 2 within 1e-6 of a half
// turn, else from the skew part of K.
Turn turn_between(const Vec3& r0, const Vec3& u0, const Vec3& w0, const Vec3& r1, const Vec3& u1, const Vec3& w1);

// v turned about the unit axis by angle a (Rodrigues' formula).
Vec3 rotate(const Vec3& v, const Vec3& axis, double a);

// The smoothstep easing t^2 (3 - 2t).
double ease(double t);

// The target frame of a glide, made safe: w1 unit (a zero or non-finite w1 keeps the present
// w); up1 unit, or, when it is zero, non-finite or along w1, the present up made square to w1
// (when that too lies along w1, the present -w made square to w1, as a turn over the top gives).
// The result never holds NaN for unit present vectors.
void safe_target(const Vec3& w_now, const Vec3& up_now, Vec3& w1, Vec3& up1);

// Zoom to the dragged box (x0, y0)-(x1, y1), Tk pixels with y downwards, on a W x H view of
// the given centre and half height: false (nothing changes) when the box is under 5 pixels in
// width or height; else the box's middle comes to the middle of the view and its larger side,
// relative to the view, fills it.
bool box_zoom(double x0, double y0, double x1, double y1, double W, double H, const Vec3& right, const Vec3& up,
              Vec3& centre, double& half);

}  // namespace kx::gpuside
