// Boundaries of legacy shapes as line and arc segments, the rotation onto a sketch plane
// and the point references of curve loops.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include <Eigen/Dense>

#include "sketch2d.hpp"

namespace kx::sketch {

std::vector<Seg> slot_segments(double x1, double y1, double x2, double y2, double r) {
  const Pt d{x2 - x1, y2 - y1};
  const double len = norm(d);
  if (len == 0.0) throw std::invalid_argument("slot: the two centres coincide (use a circle)");
  const Pt u{d.u / len, d.v / len}, nrm{-d.v / len, d.u / len};
  const Pt c1{x1, y1}, c2{x2, y2};
  return {
      {false, c1 - r * nrm, {}, c2 - r * nrm},
      {true, c2 - r * nrm, c2, c2 + r * u},
      {true, c2 + r * u, c2, c2 + r * nrm},
      {false, c2 + r * nrm, {}, c1 + r * nrm},
      {true, c1 + r * nrm, c1, c1 - r * u},
      {true, c1 - r * u, c1, c1 - r * nrm},
  };
}

std::vector<Seg> cornered_segments(Poly pts, double r) {
  if (signed_area(pts) < 0) std::reverse(pts.begin(), pts.end());
  const auto fl = fillets(pts, r);
  const size_t n = pts.size();
  std::vector<Seg> out;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    const Pt start = fl[i] ? fl[i]->out : pts[i];
    const Pt end = fl[j] ? fl[j]->in : pts[j];
    if (fl[i]) out.push_back({true, fl[i]->in, fl[i]->centre, fl[i]->out});
    // A straight part shorter than the curve loop's point tolerance would join a point to
    // itself (fillets that meet mid-side up to rounding): the two arcs follow each other.
    if (norm(end - start) > 1e-12 * (1.0 + norm(end))) out.push_back({false, start, {}, end});
  }
  return out;
}

Rotation plane_rotation(const std::array<double, 3>& u, const std::array<double, 3>& v) {
  Eigen::Matrix3d R;
  const Eigen::Vector3d U(u[0], u[1], u[2]), V(v[0], v[1], v[2]);
  R.col(0) = U;
  R.col(1) = V;
  R.col(2) = U.cross(V);
  const double c = std::clamp((R.trace() - 1.0) / 2.0, -1.0, 1.0);
  const double angle = std::acos(c);
  if (angle < 1e-12) return {{0.0, 0.0, 1.0}, 0.0};
  if (std::fabs(angle - std::numbers::pi) < 1e-6) {
    Eigen::EigenSolver<Eigen::Matrix3d> es(R);
    int best = 0;
    for (int k = 1; k < 3; ++k)
      if (std::abs(es.eigenvalues()[k] - 1.0) < std::abs(es.eigenvalues()[best] - 1.0)) best = k;
    Eigen::Vector3d axis = es.eigenvectors().col(best).real();
    axis /= axis.norm();
    return {{axis[0], axis[1], axis[2]}, std::numbers::pi};
  }
  const double s = 2.0 * std::sin(angle);
  return {{(R(2, 1) - R(1, 2)) / s, (R(0, 2) - R(2, 0)) / s, (R(1, 0) - R(0, 1)) / s}, angle};
}

size_t PointIndex::find_or_add(Pt q, bool& fresh) {
  const double tol = 1e-12 * (1.0 + norm(q));
  for (size_t i = 0; i < pts_.size(); ++i)
    if (norm(pts_[i] - q) <= tol) {
      fresh = false;
      return i;
    }
  fresh = true;
  pts_.push_back(q);
  return pts_.size() - 1;
}

}  // namespace kx::sketch
