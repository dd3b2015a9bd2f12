/*
 * Computes feature geometry on plain vectors and point lists, with no Python objects involved.
 * linear_copies and circular_copies describe a pattern as Transforms, which carry then applies to
 * points, and bounds reduces points to a box. Turning is done in one place, rotate_points, which
 * swept_points and carry both call. Angles are in radians except for the total of circular_copies,
 * which radians converts before it is stored. The functions build new results and leave their
 * input alone; the one shared state is the hole table, built on first use and only read
 * afterwards.
 */
#include "partmath.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kx::partfile {

double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const V3& a) { return std::sqrt(dot(a, a)); }
V3 cross(const V3& a, const V3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 operator+(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 operator-(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 operator*(const V3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

double radians(double degrees) { return degrees * (M_PI / 180.0); }

Points rotate_points(const Points& P, const V3& point, const V3& axis, double angle) {
  const double len = norm(axis);
  // Scaled to unit length, as the formula below needs; an axis of length zero would turn the
  // result into NaN.
  const V3 k = {axis[0] / len, axis[1] / len, axis[2] / len};
  const double c = std::cos(angle), s = std::sin(angle);
  Points out;
  out.reserve(P.size());
  for (const V3& p : P) {
    const V3 X = p - point;
    out.push_back(point + X * c + cross(k, X) * s + k * dot(X, k) * (1 - c));
  }
  return out;
}

Points swept_points(const Points& profile, const Points& path, const V3& normal) {
  Points out;
  if (path.size() < 2) return out;
  const V3 start = path[1] - path[0];
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    const V3 t = path[i + 1] - path[i];
    // A repeated path point has no tangent, so its segment is left out; its position is still
    // reached by the neighbouring segments.
    if (!(norm(t) > 0)) continue;
    // The signed turn from the first tangent, for a normal of unit length. The tangents need no
    // scaling because their lengths enter both arguments alike. A path along x that bends into y,
    // with normal z, gives 90 degrees.
    const double turn = std::atan2(dot(normal, cross(start, t)), dot(start, t));
    for (size_t end : {i, i + 1}) {
      Points turned = rotate_points(profile, path[0], normal, turn);
      for (V3& p : turned) out.push_back(p + (path[end] - path[0]));
    }
  }
  return out;
}

std::pair<V3, V3> round_box(const V3& base, const V3& v, double r1, double r2) {
  const double len = norm(v);
  V3 reach{};
  for (int k = 0; k < 3; ++k) {
    const double a = len > 0 ? v[static_cast<size_t>(k)] / len : 0.0;
    // How far a circle of radius 1 reaches along each coordinate when its axis has the component a
    // there: for an axis along z, 1 in x and y and 0 in z. The maximum with 0 keeps rounding from
    // giving a negative root.
    reach[static_cast<size_t>(k)] = std::sqrt(std::max(0.0, 1 - a * a));
  }
  const V3 end = base + v;
  V3 lo{}, hi{};
  for (size_t k = 0; k < 3; ++k) {
    lo[k] = std::min(base[k] - r1 * reach[k], end[k] - r2 * reach[k]);
    hi[k] = std::max(base[k] + r1 * reach[k], end[k] + r2 * reach[k]);
  }
  return {lo, hi};
}

Points carry(const Points& P, const Transform& t) {
  switch (t.kind) {
    case Transform::translate: {
      Points out;
      out.reserve(P.size());
      for (const V3& p : P) out.push_back(p + t.vec);
      return out;
    }
    case Transform::rotate:
      return rotate_points(P, t.vec, t.axis, t.angle);
    case Transform::mirror:
    default: {
      const V3 n = {t.plane[0], t.plane[1], t.plane[2]};
      const double nn = dot(n, n);
      Points out;
      out.reserve(P.size());
      for (const V3& p : P) {
        // Dividing by the squared length lets the plane's normal have any length but zero. For x =
        // 1 written as (2, 0, 0, -2), the point (3, 0, 0) gives s = 1 and lands at (-1, 0, 0).
        const double s = (dot(p, n) + t.plane[3]) / nn;
        out.push_back(p - n * (2 * s));
      }
      return out;
    }
  }
}

Points box_corners(const V3& lo, const V3& hi) {
  Points out;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) out.push_back({i ? hi[0] : lo[0], j ? hi[1] : lo[1], k ? hi[2] : lo[2]});
  return out;
}

std::pair<V3, V3> bounds(const Points& P) {
  // at() throws for an empty list, which has no box.
  V3 lo = P.at(0), hi = P.at(0);
  for (const V3& p : P)
    for (int c = 0; c < 3; ++c) {
      // Comparisons with NaN are false, so without this step a NaN point would be skipped silently
      // and the box would look valid.
      if (std::isnan(p[c]) || std::isnan(lo[c])) {
        lo[c] = hi[c] = NAN;
        continue;
      }
      if (p[c] < lo[c]) lo[c] = p[c];
      if (p[c] > hi[c]) hi[c] = p[c];
    }
  return {lo, hi};
}

std::vector<Transform> linear_copies(const V3& d, long long count, double spacing) {
  std::vector<Transform> out;
  const V3 step = d * spacing;
  // Starts at 1 because the repeated material itself is the first instance: a count of 3 with
  // spacing 0.02 along (1, 0, 0) gives copies at 0.02 and 0.04. The direction is not scaled, so
  // its length multiplies the spacing.
  for (long long i = 1; i < count; ++i) {
    Transform t;
    t.kind = Transform::translate;
    t.vec = step * static_cast<double>(i);
    out.push_back(t);
  }
  return out;
}

std::optional<std::vector<Transform>> circular_copies(const V3& point, const V3& axis, long long count,
                                                      double total) {
  // Must come before the step, where a count of 1 would divide by zero. A negative total is
  // allowed and turns the other way. Four instances over 360 degrees step by 90, over 90 degrees
  // by 30.
  if (count < 2 || total == 0 || std::fabs(total) > 360 || std::isnan(total)) return std::nullopt;
  // A whole turn spreads the instances evenly; a part turn puts the last one at `total`.
  const double step = std::fabs(std::fabs(total) - 360) < 1e-9 ? total / static_cast<double>(count)
                                                              : total / static_cast<double>(count - 1);
  std::vector<Transform> out;
  for (long long i = 1; i < count; ++i) {
    Transform t;
    t.kind = Transform::rotate;
    t.vec = point;
    t.axis = axis;
    t.angle = radians(step * static_cast<double>(i));
    out.push_back(t);
  }
  return out;
}

long long revolve_steps(double angle) {
  const double n = std::fabs(angle) / radians(5.0);
  // Converting an infinite or NaN value to an integer is undefined, so it becomes 0 and then the
  // minimum of 4. Fractions are cut off: 47 degrees gives 9 steps, 12 degrees gives 2 and so 4.
  const long long steps = std::isfinite(n) ? static_cast<long long>(n) : 0;
  return steps < 4 ? 4 : steps;
}

const std::vector<HoleSize>& hole_sizes() {
  // The columns follow the member order of HoleSize, since the rows are filled by position.
  static const std::vector<HoleSize> table = {
      {"M3", 3.2, 3.4, 3.6, 6.0, 3.0, 6.72, 2.5, 0.5},
      {"M4", 4.3, 4.5, 4.8, 8.0, 4.0, 8.96, 3.3, 0.7},
      {"M5", 5.3, 5.5, 5.8, 10.0, 5.0, 11.2, 4.2, 0.8},
      {"M6", 6.4, 6.6, 7.0, 11.0, 6.0, 13.44, 5.0, 1.0},
      {"M8", 8.4, 9.0, 10.0, 15.0, 8.0, 17.92, 6.75, 1.25},
      {"M10", 10.5, 11.0, 12.0, 18.0, 10.0, 22.4, 8.5, 1.5},
      {"M12", 13.0, 13.5, 14.5, 20.0, 12.0, 26.88, 10.2, 1.75},
      {"M16", 17.0, 17.5, 18.5, 26.0, 16.0, 33.6, 14.0, 2.0},
      {"M20", 21.0, 22.0, 24.0, 32.0, 20.0, 40.32, 17.5, 2.5},
  };
  return table;
}

}  // namespace kx::partfile
