/*
 * Computes the size, orientation and integrals of boundary facets in two independent ways. The
 * quadrature route differentiates the shape functions numerically, turns them into tangents at
 * each Gauss point and sums tangent lengths or cross products, so curved facets are measured along
 * their curve. The corner route sees only straight edges and flat triangles, and also gives
 * centroids and normals, on which the corner integral builds. Coordinates are flat arrays, three
 * per node and k nodes per facet, so k has to match the facet type in use.
 */
#include "facets.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kx::runner::facets {

const double kGaussPoints[3] = {-std::sqrt(0.6), 0.0, std::sqrt(0.6)};
const double kGaussWeights[3] = {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0};

namespace {

// Quadratic Lagrange factors of the nodes at s = -1, 0, +1.
void lag(double s, double out[3]) {
  // The factors are numbered by position along the axis, not by node: 0 at s = -1, 1 at the
  // middle, 2 at s = +1. The index table in shape() relies on this.
  out[0] = s * (s - 1) / 2;
  out[1] = 1 - s * s;
  out[2] = s * (s + 1) / 2;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The shape functions are at most quadratic in xi or eta alone, so a central difference has no
// truncation error and the step size only affects rounding.
constexpr double kStep = 1e-6;

// Tangents at a reference point: d[k] applied to the facet's node coordinates.
void contract(const std::vector<double>& d, const double* X, std::size_t f, std::size_t k, double t[3]) {
  t[0] = t[1] = t[2] = 0.0;
  for (std::size_t n = 0; n < k; ++n)
    for (int c = 0; c < 3; ++c) t[c] += d[n] * X[(f * k + n) * 3 + c];
}

std::vector<double> diff(const std::string& type, double xi, double eta, bool along_eta) {
  std::vector<double> a = along_eta ? shape(type, xi, eta + kStep) : shape(type, xi + kStep, eta);
  std::vector<double> b = along_eta ? shape(type, xi, eta - kStep) : shape(type, xi - kStep, eta);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = (a[i] - b[i]) / (2 * kStep);
  return a;
}

}  // namespace

std::vector<double> shape(const std::string& t, double xi, double eta) {
  if (t == "line2") return {(1 - xi) / 2, (1 + xi) / 2};
  if (t == "line3") return {xi * (xi - 1) / 2, xi * (xi + 1) / 2, 1 - xi * xi};
  if (t == "tri3" || t == "tri6") {
    // Barycentric coordinates: l1 is 1 at the origin corner. The last three tri6 nodes sit midway
    // on edges 1-2, 2-3 and 3-1.
    double l1 = 1 - xi - eta, l2 = xi, l3 = eta;
    if (t == "tri3") return {l1, l2, l3};
    return {l1 * (2 * l1 - 1), l2 * (2 * l2 - 1), l3 * (2 * l3 - 1), 4 * l1 * l2, 4 * l2 * l3, 4 * l3 * l1};
  }
  if (t == "quad4")
    return {(1 - xi) * (1 - eta) / 4, (1 + xi) * (1 - eta) / 4, (1 + xi) * (1 + eta) / 4, (1 - xi) * (1 + eta) / 4};
  // Each pair picks the xi and eta factors of one node, corners first, then edge middles, then the
  // centre. Node 4 is {1, 0}: xi = 0, eta = -1, the middle of the bottom edge.
  static const int ij[9][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 0}, {2, 1}, {1, 2}, {0, 1}, {1, 1}};
  double a[3], b[3];
  lag(xi, a);
  lag(eta, b);
  std::vector<double> out(9);
  for (int n = 0; n < 9; ++n) out[n] = a[ij[n][0]] * b[ij[n][1]];
  return out;
}

std::size_t shape_count(const std::string& type) { return shape(type, 0.0, 0.0).size(); }

void measures(const std::string& t, const double* X, std::size_t m, std::size_t k, double* out) {
  std::fill(out, out + m, 0.0);
  if (starts_with(t, "line")) {
    // The length is the integral of the tangent's norm over [-1, 1]. A straight line2 of length 2
    // has a tangent of length 1 and the weights sum to 2, giving 2.
    for (int g = 0; g < 3; ++g) {
      std::vector<double> d = diff(t, kGaussPoints[g], 0.0, false);
      for (std::size_t f = 0; f < m; ++f) {
        double T[3];
        contract(d, X, f, k, T);
        out[f] += kGaussWeights[g] * std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
      }
    }
    return;
  }
  bool tri = starts_with(t, "tri");
  for (int ga = 0; ga < 3; ++ga) {
    for (int gb = 0; gb < 3; ++gb) {
      double xi, eta, wt;
      double wa = kGaussWeights[ga], wb = kGaussWeights[gb];
      if (tri) {
        // Folds the square onto the reference triangle. The 1/4 comes from halving both ranges and
        // (1 - b) from the collapse, so the weights sum to 1/2, the triangle's reference area.
        double a = (kGaussPoints[ga] + 1) / 2, b = (kGaussPoints[gb] + 1) / 2;
        xi = a * (1 - b);
        eta = b;
        wt = wa * wb / 4 * (1 - b);
      } else {
        xi = kGaussPoints[ga];
        eta = kGaussPoints[gb];
        wt = wa * wb;
      }
      std::vector<double> dx = diff(t, xi, eta, false), de = diff(t, xi, eta, true);
      for (std::size_t f = 0; f < m; ++f) {
        double A[3], B[3];
        contract(dx, X, f, k, A);
        contract(de, X, f, k, B);
        double J[3] = {A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0]};
        out[f] += wt * std::sqrt(J[0] * J[0] + J[1] * J[1] + J[2] * J[2]);
      }
    }
  }
}

std::size_t corner_count(const std::string& type) {
  if (type == "line2" || type == "line3") return 2;
  if (type == "tri3" || type == "tri6") return 3;
  if (type == "quad4" || type == "quad9") return 4;
  return 0;
}

void corner_geometry(const double* X, std::size_t m, std::size_t k, double* cen, double* nrm, double* sizes) {
  for (std::size_t f = 0; f < m; ++f) {
    const double* p = X + f * k * 3;
    double* c = cen + f * 3;
    double* n = nrm + f * 3;
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (std::size_t i = 0; i < k; ++i) s += p[i * 3 + j];
      c[j] = s / static_cast<double>(k);
    }
    if (k == 2) {
      double d[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
      double L = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      // A facet of zero length gets a zero normal instead of a division by zero.
      double den = std::max(L, 1e-300);
      // Direction (1, 0) gives the normal (0, -1), so the node order decides the side it points
      // to.
      n[0] = d[1] / den;
      n[1] = -d[0] / den;
      n[2] = 0.0;
      sizes[f] = L;
      continue;
    }
    auto cross_add = [&](const double* a0, const double* a1, const double* b0, const double* b1, double out[3]) {
      double u[3] = {a1[0] - a0[0], a1[1] - a0[1], a1[2] - a0[2]};
      double v[3] = {b1[0] - b0[0], b1[1] - b0[1], b1[2] - b0[2]};
      out[0] += 0.5 * (u[1] * v[2] - u[2] * v[1]);
      out[1] += 0.5 * (u[2] * v[0] - u[0] * v[2]);
      out[2] += 0.5 * (u[0] * v[1] - u[1] * v[0]);
    };
    double a[3] = {0, 0, 0};
    cross_add(p, p + 3, p, p + 6, a);
    // The second half of the quad, corners 0, 2, 3, is added as a vector. For a warped quad the
    // measure is therefore the length of the summed area vector, not the sum of both triangle
    // areas.
    if (k == 4) cross_add(p, p + 6, p, p + 9, a);
    double A = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    double den = std::max(A, 1e-300);
    for (int j = 0; j < 3; ++j) n[j] = a[j] / den;
    sizes[f] = A;
  }
}

double corner_integral(const double* X, const double* v, std::size_t m, std::size_t k) {
  std::vector<double> cen(m * 3), nrm(m * 3), sizes(m);
  corner_geometry(X, m, k, cen.data(), nrm.data(), sizes.data());
  double total = 0.0;
  for (std::size_t f = 0; f < m; ++f) {
    double mean = 0.0;
    for (std::size_t i = 0; i < k; ++i) mean += v[f * k + i];
    // A unit square with corner values 0, 0, 2, 2 has the mean 1 and adds 1.
    total += sizes[f] * mean / static_cast<double>(k);
  }
  return total;
}

}  // namespace kx::runner::facets
