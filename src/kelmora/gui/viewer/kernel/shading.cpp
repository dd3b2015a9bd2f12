/*
 * Computes a normal for each triangle corner, then one colour for each triangle. corner_normals
 * appends nine values per triangle, the layout shade reads, so the base colours must follow the
 * order in which faces were appended. Normals are summed within one call only, which keeps the
 * edge between two faces sharp.
 */
#include "shading.hpp"

#include <algorithm>
#include <cmath>

namespace kx::shading {

namespace {
Vec3 unit(const Vec3& v) {
  // The floor lets a zero vector come out as zero instead of NaN.
  const double n = std::max(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1e-300);
  return {v[0] / n, v[1] / n, v[2] / n};
}
}  // namespace

bool corner_normals(const double* X, std::size_t n_nodes, const std::int64_t* T, std::size_t k,
                    std::vector<double>& out) {
  // All indices are checked before anything is appended, so a refusal leaves out as it was.
  for (std::size_t i = 0; i < 3 * k; ++i)
    if (T[i] < 0 || static_cast<std::size_t>(T[i]) >= n_nodes) return false;
  std::vector<double> acc(3 * n_nodes, 0.0);
  for (std::size_t t = 0; t < k; ++t) {
    const double* p0 = X + 3 * T[3 * t];
    const double* p1 = X + 3 * T[3 * t + 1];
    const double* p2 = X + 3 * T[3 * t + 2];
    const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const double b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    // Left unnormalised: its length is twice the area, which gives larger triangles more weight.
    const double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 3; ++j) acc[3 * T[3 * t + c] + j] += n[j];
  }
  for (std::size_t t = 0; t < k; ++t)
    for (int c = 0; c < 3; ++c) {
      const double* v = &acc[3 * T[3 * t + c]];
      Vec3 u = unit({v[0], v[1], v[2]});
      out.insert(out.end(), u.begin(), u.end());
    }
  return true;
}

void shade(const double* normals, const double* base, std::size_t m, const Vec3& w, const Vec3& up,
           const Vec3& right, double* rgb) {
  Vec3 L = unit({w[0] + 0.45 * up[0] - 0.3 * right[0], w[1] + 0.45 * up[1] - 0.3 * right[1],
                 w[2] + 0.45 * up[2] - 0.3 * right[2]});
  Vec3 H = unit({L[0] + w[0], L[1] + w[1], L[2] + w[2]});
  for (std::size_t t = 0; t < m; ++t) {
    double d = 0, s = 0;
    for (int c = 0; c < 3; ++c) {
      const double* n = normals + 9 * t + 3 * c;
      // The absolute value lights a normal pointing away like one pointing towards the light.
      d += std::abs(n[0] * L[0] + n[1] * L[1] + n[2] * L[2]);
      // The high power keeps the highlight small: a cosine of 0.9 already falls to about 0.015.
      s += std::pow(std::abs(n[0] * H[0] + n[1] * H[1] + n[2] * H[2]), 40);
    }
    d /= 3;
    s /= 3;
    // With base 0.8, d = 0.5 and s = 0 the colour is 0.8 * 0.69 = 0.552; s adds equally to all
    // channels, so highlights turn white.
    for (int j = 0; j < 3; ++j) rgb[3 * t + j] = std::clamp(base[3 * t + j] * (0.38 + 0.62 * d) + 0.25 * s, 0.0, 1.0);
  }
}

}  // namespace kx::shading
