// Spheres, tori, cylinders and cones told from the nodes of a face's mesh, which lie on the
// exact surface: their farthest points, their normals and their outlines.
#include <algorithm>
#include <cmath>

#include "drawing_kernel.hpp"
#include "meshkit.hpp"

namespace kx::drawing {
namespace {

using meshkit::V3;

V3 at(const double* X, int64_t i) { return meshkit::load(X + 3 * i); }
V3 v3(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }
std::array<double, 3> arr(const V3& v) { return {v.x, v.y, v.z}; }

// Least squares of the rows A x = b (k unknowns) by the normal equations, Gaussian
// elimination with partial pivoting; nullopt when they are singular.
template <size_t K>
std::optional<std::array<double, K>> least_squares(const std::vector<std::array<double, K + 1>>& rows) {
  double M[K][K + 1] = {};
  for (const auto& r : rows)
    for (size_t i = 0; i < K; ++i) {
      for (size_t j = 0; j < K; ++j) M[i][j] += r[i] * r[j];
      M[i][K] += r[i] * r[K];
    }
  double scale = 0;
  for (size_t i = 0; i < K; ++i) scale = std::max(scale, std::fabs(M[i][i]));
  for (size_t c = 0; c < K; ++c) {
    size_t p = c;
    for (size_t i = c + 1; i < K; ++i)
      if (std::fabs(M[i][c]) > std::fabs(M[p][c])) p = i;
    if (!(std::fabs(M[p][c]) > 1e-13 * scale)) return std::nullopt;
    for (size_t j = 0; j <= K; ++j) std::swap(M[c][j], M[p][j]);
    for (size_t i = 0; i < K; ++i) {
      if (i == c) continue;
      const double f = M[i][c] / M[c][c];
      for (size_t j = c; j <= K; ++j) M[i][j] -= f * M[c][j];
    }
  }
  std::array<double, K> x;
  for (size_t i = 0; i < K; ++i) x[i] = M[i][K] / M[i][i];
  return x;
}

}  // namespace

std::array<double, 3> RoundSurface::extreme(const std::array<double, 3>& w, const std::array<double, 3>& near) const {
  const V3 W = v3(w), C = v3(c);
  if (!torus) return arr(C + r * W);
  const V3 N = v3(n);
  V3 e = W - meshkit::dot(W, N) * N;
  if (meshkit::norm(e) < 1e-9) e = (v3(near) - C) - meshkit::dot(v3(near) - C, N) * N;  // along the axis: any side
  const double L = meshkit::norm(e);
  if (!(L > 0)) return arr(C + r * W);
  return arr(C + (R / L) * e + r * W);
}

std::array<double, 3> RoundSurface::normal_at(const std::array<double, 3>& p) const {
  V3 centre = v3(c);
  if (cylinder) {
    const V3 N = v3(n), q = v3(p) - centre;
    const V3 e = q - meshkit::dot(q, N) * N;
    const double L = meshkit::norm(e);
    if (!(L > 0)) return {0, 0, 0};
    const V3 w = e / L - slope * N;  // a cone's normal leans against its growth
    return arr(w / meshkit::norm(w));
  }
  if (torus) {
    const V3 N = v3(n), q = v3(p) - centre;
    const V3 e = q - meshkit::dot(q, N) * N;
    const double L = meshkit::norm(e);
    if (L > 0) centre = centre + (R / L) * e;
  }
  const V3 d = v3(p) - centre;
  const double L = meshkit::norm(d);
  return L > 0 ? arr(d / L) : std::array<double, 3>{0, 0, 0};
}

std::array<double, 3> RoundSurface::to_silhouette(const std::array<double, 3>& p, const std::array<double, 3>& towards) const {
  const V3 D = v3(towards), C = v3(c);
  if (!torus) {
    V3 q = v3(p) - C;
    q = q - meshkit::dot(q, D) * D;
    const double L = meshkit::norm(q);
    return L > 0 ? arr(C + (r / L) * q) : p;
  }
  // On the torus's parameters (round the axis theta, round the tube phi), Newton's steps of
  // least length to where the normal is square to the view.
  const V3 N = v3(n);
  V3 u1 = std::fabs(N.x) < 0.9 ? meshkit::cross(N, V3{1, 0, 0}) : meshkit::cross(N, V3{0, 1, 0});
  u1 = u1 / meshkit::norm(u1);
  const V3 u2 = meshkit::cross(N, u1);
  const V3 q = v3(p) - C;
  const double z = meshkit::dot(q, N);
  const V3 e0 = q - z * N;
  double theta = std::atan2(meshkit::dot(e0, u2), meshkit::dot(e0, u1));
  double phi = std::atan2(z, meshkit::norm(e0) - R);
  const double nd = meshkit::dot(N, D);
  for (int it = 0; it < 12; ++it) {
    const V3 e = std::cos(theta) * u1 + std::sin(theta) * u2, de = -std::sin(theta) * u1 + std::cos(theta) * u2;
    const double ed = meshkit::dot(e, D);
    const double g = std::cos(phi) * ed + std::sin(phi) * nd;
    if (std::fabs(g) < 1e-15) break;
    const double rho = std::max(R + r * std::cos(phi), 1e-12 * (R + r));
    const double gs = std::cos(phi) * meshkit::dot(de, D) / rho, gt = (-std::sin(phi) * ed + std::cos(phi) * nd) / r;
    const double g2 = gs * gs + gt * gt;
    if (!(g2 > 0)) break;
    theta -= g * gs / g2 / rho;
    phi -= g * gt / g2 / r;
  }
  const V3 e = std::cos(theta) * u1 + std::sin(theta) * u2;
  return arr(C + (R + r * std::cos(phi)) * e + (r * std::sin(phi)) * N);
}

bool RoundSurface::same(const RoundSurface& o, double tol) const {
  if (cylinder || o.cylinder) {
    if (cylinder != o.cylinder) return false;
    const V3 N = v3(n), d = v3(o.c) - v3(c);
    const double along = meshkit::dot(N, v3(o.n));
    // The same radius where o's point on the axis is, growing alike.
    if (std::fabs(R + slope * meshkit::dot(d, N) - o.R) > tol || std::fabs(slope - o.slope * along) > 1e-9) return false;
    return std::fabs(std::fabs(along) - 1) < 1e-9 && meshkit::norm(d - meshkit::dot(d, N) * N) <= tol;
  }
  if (torus != o.torus || std::fabs(r - o.r) > tol || std::fabs(R - o.R) > tol) return false;
  if (meshkit::norm(v3(c) - v3(o.c)) > tol) return false;
  return !torus || std::fabs(std::fabs(meshkit::dot(v3(n), v3(o.n))) - 1) < 1e-9;
}

std::vector<double> RoundSurface::outline_angles(const std::array<double, 3>& towards,
                                                const std::array<double, 3>& u) const {
  // The normal at angle a is (e(a) - slope n) / |...|, e(a) = cos a u + sin a (n x u): square
  // to D where e(a).D = slope (n.D).
  const V3 D = v3(towards), N = v3(n), U = v3(u), W = meshkit::cross(N, U);
  const double s = std::hypot(meshkit::dot(D, U), meshkit::dot(D, W));
  if (!(s > 1e-9)) return {};
  const double c = slope * meshkit::dot(D, N) / s;
  if (std::fabs(c) > 1) return {};
  const double base = std::atan2(meshkit::dot(D, W), meshkit::dot(D, U)), half = std::acos(c);
  if (half < 1e-12) return {base};
  return {base - half, base + half};
}

std::optional<RoundSurface> fit_round(const double* X, const std::vector<int64_t>& nodes,
                                      const std::vector<std::array<double, 6>>& axes, double size) {
  if (nodes.size() < 6) return std::nullopt;
  const double tol = kRoundFit * size;
  V3 mid{0, 0, 0};
  for (int64_t i : nodes) mid = mid + at(X, i);
  mid = mid / static_cast<double>(nodes.size());
  // A sphere: |p|^2 = 2 c.p + k, in coordinates about the nodes' mean.
  {
    std::vector<std::array<double, 5>> rows;
    rows.reserve(nodes.size());
    for (int64_t i : nodes) {
      const V3 q = at(X, i) - mid;
      rows.push_back({2 * q.x, 2 * q.y, 2 * q.z, 1.0, meshkit::dot(q, q)});
    }
    if (auto x = least_squares<4>(rows)) {
      const V3 c{(*x)[0], (*x)[1], (*x)[2]};
      const double r2 = (*x)[3] + meshkit::dot(c, c);
      if (r2 > 0 && std::sqrt(r2) < 100 * size) {
        const double r = std::sqrt(r2);
        bool on = true;
        for (int64_t i : nodes) on = on && std::fabs(meshkit::norm(at(X, i) - mid - c) - r) <= tol;
        if (on) return RoundSurface{arr(c + mid), {0, 0, 0}, 0.0, r, false};
      }
    }
  }
  // A torus about one of the axes: its meridian a circle in (distance from the axis, height).
  for (const auto& a : axes) {
    const V3 p0{a[0], a[1], a[2]};
    V3 N{a[3], a[4], a[5]};
    const double nn = meshkit::norm(N);
    if (!(nn > 0)) continue;
    N = N / nn;
    // A cylinder: every node as far from the axis.
    {
      double lo = HUGE_VAL, hi = -HUGE_VAL;
      for (int64_t i : nodes) {
        const V3 q = at(X, i) - p0;
        const double rho = meshkit::norm(q - meshkit::dot(q, N) * N);
        lo = std::min(lo, rho);
        hi = std::max(hi, rho);
      }
      if (hi - lo <= tol && lo > tol) {
        RoundSurface cyl{arr(p0), arr(N), (lo + hi) / 2, 0.0, false};
        cyl.cylinder = true;
        return cyl;
      }
    }
    // A cone: the distance from the axis growing evenly along it.
    {
      std::vector<std::array<double, 3>> rows;
      rows.reserve(nodes.size());
      for (int64_t i : nodes) {
        const V3 q = at(X, i) - p0;
        const double z = meshkit::dot(q, N);
        rows.push_back({1.0, z, meshkit::norm(q - z * N)});
      }
      if (auto x = least_squares<2>(rows); x && std::fabs((*x)[1]) > 1e-6) {
        bool on = true;
        double wide = 0;
        for (const auto& q : rows) on = on && std::fabs((*x)[0] + (*x)[1] * q[1] - q[2]) <= tol, wide = std::max(wide, q[2]);
        if (on && wide > tol) {
          RoundSurface cone{arr(p0), arr(N), (*x)[0], 0.0, false};
          cone.cylinder = true;
          cone.slope = (*x)[1];
          return cone;
        }
      }
    }
    std::vector<std::array<double, 4>> rows;
    std::vector<std::array<double, 2>> rz;
    for (int64_t i : nodes) {
      const V3 q = at(X, i) - p0;
      const double z = meshkit::dot(q, N), rho = meshkit::norm(q - z * N);
      rz.push_back({rho, z});
      rows.push_back({2 * rho, 2 * z, 1.0, rho * rho + z * z});
    }
    auto x = least_squares<3>(rows);
    if (!x) continue;
    const double R = (*x)[0], h = (*x)[1], r2 = (*x)[2] + R * R + h * h;
    if (!(r2 > 0) || std::sqrt(r2) > 100 * size || R < 0) continue;
    const double r = std::sqrt(r2);
    bool on = true;
    for (const auto& q : rz) on = on && std::fabs(std::hypot(q[0] - R, q[1] - h) - r) <= tol;
    if (!on) continue;
    if (R < tol) return RoundSurface{arr(p0 + h * N), {0, 0, 0}, 0.0, r, false};
    return RoundSurface{arr(p0 + h * N), arr(N), R, r, true};
  }
  return std::nullopt;
}

}  // namespace kx::drawing
