// The view geometry of the OpenGL surface: projection and model-view matrices for a centre,
// a half height and an orientation, the projection of model points to pixels, and the size
// of a view that holds a box. Plain arithmetic on arrays; no window and no OpenGL.
#pragma once

#include <array>
#include <cstddef>

namespace kx::gpuview {

using Vec = std::array<double, 3>;
using Mat4 = std::array<std::array<double, 4>, 4>;  // row-major, acting on column vectors

inline constexpr double kFov = 30.0;  // vertical field of view of the perspective, degrees

struct View {
  Vec r, u, w;           // screen right, screen up, towards the eye (unit vectors)
  Vec centre;            // model point at the middle of the view
  double half = 0.06;    // half the view's height in model units
  bool persp = false;
  Vec lo, hi;            // the scene's box
  double width = 1, height = 1;  // pixels, each at least 1
};

// Distance from the centre to the eye in the perspective projection.
double eye_distance(double half);
// Distance from the centre to the eye, the near and the far plane.
struct Depth {
  double d, n, f;
};
Depth depth(const View& v);
Mat4 modelview(const View& v);
Mat4 projection(const View& v);
Mat4 product(const Mat4& a, const Mat4& b);

// Pixels (x right, y down) of n points xyz[3n] under the clip matrix pm = P·M, into out[2n].
// Points behind the eye, or in its plane, and pixels that would not be finite come out NaN.
void project(const Mat4& pm, const double* xyz, std::size_t n, double width, double height, double* out);

// Half height that holds the box lo..hi centred in the view with the margin; 1e-9·margin
// at least.
double fit_half(const Vec& r, const Vec& u, const Vec& lo, const Vec& hi, double width, double height,
                double margin);

}  // namespace kx::gpuview
