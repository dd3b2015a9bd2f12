// The published centre-line table of the lid-driven cavity and the point fit of a cell field.
#include "cavity.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace kx::runner::cavity {

const Published kRe100[15] = {{0.9766, 0.84123}, {0.9688, 0.78871}, {0.9609, 0.73722}, {0.9531, 0.68717},
                              {0.8516, 0.23151}, {0.7344, 0.00332}, {0.6172, -0.13641}, {0.5000, -0.20581},
                              {0.4531, -0.21090}, {0.2813, -0.15662}, {0.1719, -0.10150}, {0.1016, -0.06434},
                              {0.0703, -0.04775}, {0.0625, -0.04192}, {0.0547, -0.03717}};

double fit_at(const double* centres, const double* values, std::size_t n, double x, double y, std::size_t nearest) {
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  auto d2 = [&](std::size_t i) {
    double dx = centres[2 * i] - x, dy = centres[2 * i + 1] - y;
    return dx * dx + dy * dy;
  };
  // Capping at n keeps the middle iterator of the partial sort inside the list: with 5 cells and
  // nearest = 8, all 5 are used.
  const std::size_t k = std::min(nearest, n);
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), order.end(),
                    [&](std::size_t a, std::size_t b) { return d2(a) < d2(b); });
  if (k < 3) return values[order[0]];
  // The floor keeps the weight finite when the point lies on a centre. If the farthest cell used
  // has a squared distance of 0.01, the floor is 1e-8, so such a centre weighs 1e8 against about
  // 100 for the farthest.
  const double floor = d2(order[k - 1]) * 1e-6;
  Eigen::Matrix3d A = Eigen::Matrix3d::Zero();
  Eigen::Vector3d b = Eigen::Vector3d::Zero();
  for (std::size_t j = 0; j < k; ++j) {
    std::size_t i = order[j];
    const double w = 1.0 / (d2(i) + floor);
    // Offsets are taken from the point itself, so the fitted plane's constant term, entry 0 of the
    // solution, is the value there.
    Eigen::Vector3d r(1.0, centres[2 * i] - x, centres[2 * i + 1] - y);
    A += w * r * r.transpose();
    b += w * values[i] * r;
  }
  Eigen::FullPivLU<Eigen::Matrix3d> lu(A);
  // Centres on one line leave the plane's tilt across it undetermined.
  if (lu.rank() < 3) return values[order[0]];
  return lu.solve(b)(0);
}

}  // namespace kx::runner::cavity
