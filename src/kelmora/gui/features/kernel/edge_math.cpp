// Edge measures of the fillet and chamfer dialog: see edge_math.hpp.
#include "edge_math.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kx::features {
namespace {

// Measures an edge from loose mesh nodes and handles the boxes that identify it. chain_length
// takes its starting direction from tight_box, walks the nodes with dist and asks collinear3
// whether three of them may form a loop. A tight box is widened by padded_box, and inside later
// tests a tight box against such a stored one. Callers must supply 3 x n values.
double dist(const double* a, const double* b) {
  double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Three points in a line: the triangle they make has no area against its longest side.
bool collinear3(const double* a, const double* b, const double* c) {
  double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  double cx = u[1] * v[2] - u[2] * v[1], cy = u[2] * v[0] - u[0] * v[2], cz = u[0] * v[1] - u[1] * v[0];
  double side = std::max({dist(a, b), dist(b, c), dist(a, c)});
  // Both sides scale with length squared, so the test does not depend on units. Coincident points
  // count as collinear.
  return std::sqrt(cx * cx + cy * cy + cz * cz) <= 1e-9 * side * side;
}

}  // namespace

double chain_length(const double* X, std::size_t n) {
  if (n < 2) return 0.0;
  Box b = tight_box(X, n);
  double e[3] = {b[3] - b[0], b[4] - b[1], b[5] - b[2]};
  std::size_t s = 0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    double d = X[3 * i] * e[0] + X[3 * i + 1] * e[1] + X[3 * i + 2] * e[2];
    // The strict comparison keeps the lower index on a tie.
    if (d < best) best = d, s = i;
  }
  std::vector<std::size_t> left;
  left.reserve(n - 1);
  for (std::size_t i = 0; i < n; ++i)
    if (i != s) left.push_back(i);
  std::size_t cur = s;
  double total = 0.0, longest = 0.0;
  while (!left.empty()) {
    std::size_t k = 0;
    double d = std::numeric_limits<double>::infinity();
    for (std::size_t j = 0; j < left.size(); ++j) {
      double dj = dist(X + 3 * cur, X + 3 * left[j]);
      if (dj < d) d = dj, k = j;
    }
    total += d;
    longest = std::max(longest, d);
    cur = left[k];
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(k));
  }
  // Nodes at 0, 1 and 2 on a line have a closing gap of 2, below 2.5 x 1, and would measure 4
  // instead of 2 without this guard.
  bool may_close = n >= 4 || (n == 3 && !collinear3(X, X + 3, X + 6));
  double close = dist(X + 3 * cur, X + 3 * s);
  if (may_close && close < 2.5 * longest) total += close;
  return total;
}

Box tight_box(const double* X, std::size_t n) {
  double inf = std::numeric_limits<double>::infinity();
  // With no points the box stays inverted.
  Box b = {inf, inf, inf, -inf, -inf, -inf};
  for (std::size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      b[k] = std::min(b[k], X[3 * i + k]);
      b[3 + k] = std::max(b[3 + k], X[3 * i + k]);
    }
  return b;
}

Box padded_box(const Box& t, double model_size) {
  double dx = t[3] - t[0], dy = t[4] - t[1], dz = t[5] - t[2];
  // The second term keeps the padding above zero for an edge of no extent. Sides 3, 4, 0 and model
  // size 100 give 0.25 + 0.01 = 0.26.
  double pad = 0.05 * std::sqrt(dx * dx + dy * dy + dz * dz) + 0.0001 * model_size;
  return {t[0] - pad, t[1] - pad, t[2] - pad, t[3] + pad, t[4] + pad, t[5] + pad};
}

bool inside(const Box& t, const Box& b) {
  // Written as a negated test so that a nan bound counts as outside.
  for (int k = 0; k < 3; ++k)
    if (!(t[k] >= b[k] && t[3 + k] <= b[3 + k])) return false;
  return true;
}

}  // namespace kx::features
