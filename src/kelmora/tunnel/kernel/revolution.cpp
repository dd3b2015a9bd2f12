// The true frontal area of a body of revolution about an axis along the flow. Its meshed
// surface is faceted, so the projected facets fall short of the round section (a sphere meshed
// at a twelfth of its diameter by about 0.6 %); its nodes, though, lie on the true surface.
#include <algorithm>
#include <cmath>

#include <Eigen/Dense>

#include "tunnel_kernel.hpp"

namespace kx::tunnel {

std::optional<double> revolution_area(const std::vector<double>& xyz, double silhouette) {
  const std::size_t n = xyz.size() / 3;
  if (n < 12 || !(silhouette > 0.0) || !std::isfinite(silhouette)) return std::nullopt;
  double lo_y = xyz[1], hi_y = lo_y, lo_z = xyz[2], hi_z = lo_z;
  for (std::size_t i = 0; i < n; ++i) {
    lo_y = std::min(lo_y, xyz[3 * i + 1]);
    hi_y = std::max(hi_y, xyz[3 * i + 1]);
    lo_z = std::min(lo_z, xyz[3 * i + 2]);
    hi_z = std::max(hi_z, xyz[3 * i + 2]);
  }
  // The axis: first the middle of the y-z box, then twice the centre that best fits the belt
  // of nodes near the largest radius. On a body of revolution their r² follows one smooth
  // meridian of x alone, whatever their angle about the axis.
  double yc = (lo_y + hi_y) / 2, zc = (lo_z + hi_z) / 2, top = 0.0;
  std::vector<double> r2(n);
  std::vector<std::size_t> belt;
  auto select = [&] {
    top = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      r2[i] = std::pow(xyz[3 * i + 1] - yc, 2) + std::pow(xyz[3 * i + 2] - zc, 2);
      top = std::max(top, r2[i]);
    }
    belt.clear();
    if (!(top > 0.0) || !std::isfinite(top)) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (r2[i] >= kBelt * top) belt.push_back(i);
    return belt.size() >= 12;
  };
  for (int pass = 0; pass < 2; ++pass) {
    if (!select()) return std::nullopt;
    // y² + z² = a + b s + c s² + 2 yc y + 2 zc z, about the current centre, scaled.
    const double scale = std::sqrt(top);
    double xm = 0.0;
    for (std::size_t i : belt) xm += xyz[3 * i] / double(belt.size());
    Eigen::MatrixXd A(belt.size(), 5);
    Eigen::VectorXd rhs(belt.size());
    for (std::size_t k = 0; k < belt.size(); ++k) {
      const std::size_t i = belt[k];
      const double s = (xyz[3 * i] - xm) / scale, y = (xyz[3 * i + 1] - yc) / scale, z = (xyz[3 * i + 2] - zc) / scale;
      A.row(Eigen::Index(k)) << 1.0, s, s * s, 2 * y, 2 * z;
      rhs[Eigen::Index(k)] = y * y + z * z;
    }
    const auto qr = A.colPivHouseholderQr();
    const Eigen::VectorXd c = qr.solve(rhs);
    if (qr.rank() < 5 || !c.allFinite()) return std::nullopt;
    yc += c[3] * scale;
    zc += c[4] * scale;
  }
  if (!select()) return std::nullopt;
  double x0 = 0.0;
  for (std::size_t i : belt) x0 += xyz[3 * i];
  x0 /= double(belt.size());
  const double scale = std::sqrt(top);
  Eigen::MatrixXd A(belt.size(), 3);
  Eigen::VectorXd b(belt.size());
  std::vector<double> angle;
  double xlo = INFINITY, xhi = -INFINITY;
  for (std::size_t k = 0; k < belt.size(); ++k) {
    const std::size_t i = belt[k];
    const double s = (xyz[3 * i] - x0) / scale;
    A.row(Eigen::Index(k)) << 1.0, s, s * s;
    b[Eigen::Index(k)] = r2[i] / top;
    xlo = std::min(xlo, s);
    xhi = std::max(xhi, s);
    angle.push_back(std::atan2(xyz[3 * i + 2] - zc, xyz[3 * i + 1] - yc));
  }
  const auto qr = A.colPivHouseholderQr();
  const Eigen::Vector3d c = qr.solve(b);
  if (qr.rank() < 3 || !c.allFinite() || ((A * c - b).cwiseAbs().maxCoeff() > kOnMeridian)) return std::nullopt;
  // The belt goes all the way round.
  std::sort(angle.begin(), angle.end());
  double gap = angle.front() + 2 * M_PI - angle.back();
  for (std::size_t k = 1; k < angle.size(); ++k) gap = std::max(gap, angle[k] - angle[k - 1]);
  if (gap > kAngleGap) return std::nullopt;
  // Largest r² of the meridian: its vertex when it lies within the belt, else the belt's ends.
  auto fit = [&](double s) { return c[0] + c[1] * s + c[2] * s * s; };
  double peak = std::max({1.0, fit(xlo), fit(xhi)});
  if (c[2] < 0.0) {
    const double s = -c[1] / (2 * c[2]);
    if (s >= xlo && s <= xhi) peak = std::max(peak, fit(s));
  }
  const double area = M_PI * peak * top;
  // The silhouette must fill the disc (no hole, as of a ring facing the flow) within what
  // faceting takes off it.
  if (silhouette < kFilled * area || silhouette > area * (1 + 1e-3)) return std::nullopt;
  return area;
}

}  // namespace kx::tunnel
