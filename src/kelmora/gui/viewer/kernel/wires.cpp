/*
 * Computes the points and row numbers from which wire pictures are drawn; it draws nothing itself
 * and keeps no state. The angles function is the shared sampler behind circle and ellipse, so both
 * close on their first point up to rounding. A circle about an axis takes two steps: across_axis
 * turns the axis into two unit directions, and circle walks round in their plane.
 */
#include "wires.hpp"

#include <algorithm>
#include <cmath>

namespace kx::viewer::wires {

// The numbers index the result of box_corners, so both orders must change together: {1, 5} joins
// (x1, y0, z0) to (x1, y0, z1).
const int kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

std::array<P3, 8> box_corners(const P3& lo, const P3& d) {
  const double x0 = lo[0], y0 = lo[1], z0 = lo[2];
  const double x1 = x0 + d[0], y1 = y0 + d[1], z1 = z0 + d[2];
  return {P3{x0, y0, z0}, P3{x1, y0, z0}, P3{x1, y1, z0}, P3{x0, y1, z0},
          P3{x0, y0, z1}, P3{x1, y0, z1}, P3{x1, y1, z1}, P3{x0, y1, z1}};
}

std::vector<std::vector<P3>> box_wires(const P3& lo, const P3& hi, int dim) {
  const P3 c1{lo[0], lo[1], lo[2]}, c2{hi[0], lo[1], lo[2]}, c3{hi[0], hi[1], lo[2]}, c4{lo[0], hi[1], lo[2]};
  std::vector<std::vector<P3>> out{{c1, c2, c3, c4, c1}};
  if (dim == 2) return out;
  auto top = [&](const P3& c) { return P3{c[0], c[1], hi[2]}; };
  out.push_back({top(c1), top(c2), top(c3), top(c4), top(c1)});
  for (const P3& c : {c1, c2, c3, c4}) out.push_back({c, top(c)});
  return out;
}

namespace {
P3 cross(const P3& a, const P3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const P3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
}  // namespace

void across_axis(const P3& a, P3& u, P3& v) {
  const double len = std::max(norm(a), 1e-300);
  const P3 n{a[0] / len, a[1] / len, a[2] / len};
  // The reference must not lie near the axis, or the cross product shrinks towards zero. For a =
  // (0, 0, 2) it is the x axis, giving u = (0, 1, 0) and v = (-1, 0, 0).
  const P3 ref = std::fabs(n[0]) < 0.9 ? P3{1, 0, 0} : P3{0, 1, 0};
  u = cross(n, ref);
  const double lu = norm(u);
  for (double& c : u) c /= lu;
  v = cross(n, u);
}

std::vector<double> angles(double end, int n) {
  std::vector<double> t(static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) t[static_cast<std::size_t>(i)] = n == 1 ? 0.0 : end * i / (n - 1);
  // Sets the end exactly, whatever the division rounded to.
  if (n > 1) t.back() = end;
  return t;
}

std::vector<P3> circle(const P3& c, const P3& u, const P3& v, double r, int n) {
  std::vector<P3> out;
  for (double t : angles(2 * M_PI, n)) {
    const double ct = std::cos(t), st = std::sin(t);
    out.push_back({c[0] + r * (u[0] * ct + v[0] * st), c[1] + r * (u[1] * ct + v[1] * st),
                   c[2] + r * (u[2] * ct + v[2] * st)});
  }
  return out;
}

std::vector<P3> ellipse(double xc, double yc, double rx, double ry, int n) {
  std::vector<P3> out;
  for (double t : angles(2 * M_PI, n)) out.push_back({xc + rx * std::cos(t), yc + ry * std::sin(t), 0.0});
  return out;
}

std::vector<std::size_t> loop_samples(std::size_t m, std::size_t divisor) {
  // The divisor must not be zero. With m = 40 and divisor 8 the step is 5: rows 0, 5, ... 35.
  const std::size_t s = std::max<std::size_t>(1, m / divisor);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < m; i += s) out.push_back(i);
  return out;
}

std::vector<std::size_t> upright_rows(std::size_t m) {
  const std::size_t s = std::max<std::size_t>(1, m / 8);
  std::vector<std::size_t> out;
  // Written as i + 1 < m because m - 1 would wrap round for an empty outline.
  for (std::size_t i = 0; i + 1 < m; i += s) out.push_back(i);
  return out;
}

P3 box_aspect(const P3& lo, const P3& hi) {
  P3 span;
  for (int i = 0; i < 3; ++i) span[i] = std::max(hi[i] - lo[i], 1e-12);
  const double big = std::max({span[0], span[1], span[2]});
  // Keeps flat boxes visible: spans 10, 4 and 0 become 10, 4 and 2.
  for (double& s : span) s = std::max(s, 0.2 * big);
  return span;
}

}  // namespace kx::viewer::wires
