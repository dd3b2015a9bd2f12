// Circles recognised in projected edges, and the thinning of straight stretches.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

#include "sketchops.hpp"

namespace kx::sketch {

// Fits a circle to points by linear least squares, and thins a polyline to the points where it
// bends. Written as u² + v² = 2·cu·u + 2·cv·v + k, the circle is linear in its centre and k, so
// one solve finds all three; dev is then the largest distance of a point from it.
CircleFit fit_circle(const Poly& q) {
  const Eigen::Index n = static_cast<Eigen::Index>(q.size());
  Eigen::MatrixXd A(n, 3);
  Eigen::VectorXd rhs(n);
  for (Eigen::Index i = 0; i < n; ++i) {
    const Pt p = q[static_cast<size_t>(i)];
    A(i, 0) = 2 * p.u;
    A(i, 1) = 2 * p.v;
    A(i, 2) = 1.0;
    rhs(i) = p.u * p.u + p.v * p.v;
  }
  // Singular values below N * eps * the largest count as zero: minimum-norm solution.
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
  svd.setThreshold(static_cast<double>(std::max<Eigen::Index>(n, 3)) * std::numeric_limits<double>::epsilon());
  const Eigen::Vector3d x = svd.solve(rhs);
  CircleFit f;
  f.c = {x(0), x(1)};
  // k is r² less the centre's square: centre (1, 0) and k = 3 give r = 2.
  f.r = std::sqrt(std::max(x(2) + x(0) * x(0) + x(1) * x(1), 0.0));
  for (const Pt& p : q) f.dev = std::max(f.dev, std::fabs(norm(p - f.c) - f.r));
  return f;
}

std::vector<size_t> thinned(const Poly& q, size_t m, double scale) {
  std::vector<size_t> keep{0};
  for (size_t i = 1; i + 1 < m; ++i) {
    const Pt a = q[keep.back()], b = q[i], c = q[i + 1];
    const double x = (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
    // x is twice a triangle's area, hence the squared scale.
    if (std::fabs(x) > 1e-9 * (scale * scale)) keep.push_back(i);
  }
  if (m >= 1) keep.push_back(m - 1);
  return keep;
}

}  // namespace kx::sketch
