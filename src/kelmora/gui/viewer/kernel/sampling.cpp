/*
 * Reduces result arrays to what a picture needs: an evenly spread subset of points, and the
 * extreme principal stresses with their directions. even_sample drops the points into a grid over
 * their own bounding box and keeps the lowest index of each occupied cell, so equal input gives an
 * equal choice. principal_directions solves the 2D case in closed form and splits 3D rows over
 * threads, which write separate output rows and need no lock.
 */
#include "sampling.hpp"

#include "kx_threads.hpp"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <thread>
#include <unordered_map>
#include "kx_parity.hpp"

namespace kx::viewer {

std::vector<std::int64_t> even_sample(const double* pts, std::size_t m, std::size_t d, double n) {
  std::vector<std::int64_t> out;
  if (static_cast<double>(m) <= n) {
    out.resize(m);
    for (std::size_t i = 0; i < m; ++i) out[i] = static_cast<std::int64_t>(i);
    return out;
  }
  std::vector<double> lo(d, INFINITY), hi(d, -INFINITY);
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < d; ++j) {
      const double v = pts[i * d + j];
      lo[j] = std::min(lo[j], v);
      hi[j] = std::max(hi[j], v);
    }
  std::vector<double> span(d);
  double big = 0;
  for (std::size_t j = 0; j < d; ++j) {
    // The floor keeps the division by span defined when all points share a coordinate.
    span[j] = std::max(hi[j] - lo[j], 1e-300);
    big = std::max(big, span[j]);
  }
  std::vector<std::size_t> axes;
  for (std::size_t j = 0; j < d; ++j)
    if (span[j] > 1e-9 * big) axes.push_back(j);
  // Only the divided axes count: a flat sheet in 3D with n = 100 gets k = 10 from two axes, where
  // three would give 5 and far too few points.
  const double dd = static_cast<double>(std::max<std::size_t>(axes.size(), 1));
  // Rounded half to even, as NumPy and Python round.
  const std::int64_t k = std::max<std::int64_t>(1, static_cast<std::int64_t>(kx::parity::round_to_int(std::pow(n, 1.0 / dd))));
  std::vector<std::int64_t> key(m, 0);
  for (std::size_t j : axes) {
    const double s = span[j], l = lo[j];
    for (std::size_t i = 0; i < m; ++i) {
      // A point on the far edge gives exactly k, so cells run from 0 to k and the key is a number
      // in base k + 1: with k = 4, cells 2 and 3 make 2 * 5 + 3 = 13.
      std::int64_t c = static_cast<std::int64_t>((pts[i * d + j] - l) / s * static_cast<double>(k));
      c = std::min(c, k);
      key[i] = key[i] * (k + 1) + c;
    }
  }
  // The first point of every key, then the winners in ascending index order.
  std::unordered_map<std::int64_t, std::int64_t> first;
  first.reserve(static_cast<std::size_t>(std::min<double>(static_cast<double>(m), 4.0 * n + 16)));
  // try_emplace leaves an existing entry alone, which is what makes the lowest index win.
  for (std::size_t i = 0; i < m; ++i) first.try_emplace(key[i], static_cast<std::int64_t>(i));
  out.reserve(first.size());
  for (const auto& kv : first) out.push_back(kv.second);
  std::sort(out.begin(), out.end());
  return out;
}

void principal_directions(const double* stress, std::size_t n, int dim, double* s1, double* d1, double* s3,
                          double* d3) {
  if (dim == 2) {
    for (std::size_t i = 0; i < n; ++i) {
      const double* r = stress + 6 * i;
      const double a = r[0], b = r[1], c = r[5];
      // Centre and radius of Mohr's circle: xx = 5, yy = -1, xy = 4 give mid 2 and rad 5, so the
      // values are 7 and -3.
      const double mid = 0.5 * (a + b), rad = std::hypot(0.5 * (a - b), c);
      const double hi = mid + rad, lo = mid - rad;
      s1[i] = hi;
      s3[i] = lo;
      // Eigenvector of the larger value; the smaller one's is perpendicular.
      double vx, vy;
      // Each of the two lower branches uses the difference that is at least rad, so the vector has
      // a length to divide by. The example above gives (8, 4).
      if (rad == 0) {
        vx = 0, vy = 1;  // equal values: any pair of axes; keep the solver's usual order
      } else if (a >= b) {
        vx = hi - b, vy = c;
      } else {
        vx = c, vy = hi - a;
      }
      const double len = std::hypot(vx, vy);
      vx /= len, vy /= len;
      d1[2 * i] = vx, d1[2 * i + 1] = vy;
      d3[2 * i] = -vy, d3[2 * i + 1] = vx;
    }
    return;
  }
  // Independent rows: large stacks are split over a few threads.
  auto rows = [&](std::size_t from, std::size_t to) {
    // One solver for each range, since it holds the results of its last matrix.
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es;
    for (std::size_t i = from; i < to; ++i) {
      const double* r = stress + 6 * i;
      Eigen::Matrix3d t;
      t << r[0], r[5], r[4], r[5], r[1], r[3], r[4], r[3], r[2];
      es.computeDirect(t);
      const auto& w = es.eigenvalues();
      const auto& v = es.eigenvectors();
      // Eigen sorts the values in increasing order, so column 2 goes with the largest and column 0
      // with the smallest. The sign of a direction carries no meaning.
      s1[i] = w(2);
      s3[i] = w(0);
      for (int j = 0; j < 3; ++j) {
        d1[3 * i + j] = v(j, 2);
        d3[3 * i + j] = v(j, 0);
      }
    }
  };
  const std::size_t parts = static_cast<std::size_t>(kx::work_threads(n, 25000));
  // Neighbouring ranges share their bound, so no row is missed or done twice: 10 rows in 3 parts
  // split at 3 and 6.
  kx::run_parts(parts, [&](std::size_t k) { rows(n * k / parts, n * (k + 1) / parts); });
}

}  // namespace kx::viewer
