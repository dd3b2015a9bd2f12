// Silhouette of a body seen along the flow, rasterised on a square grid.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "tunnel_kernel.hpp"

namespace kx::tunnel {

namespace {
// Projected triangles are stamped onto one shared grid of flags, and the flagged cells are counted
// to give the area of their union. The bounding box comes first, because it fixes the cell size,
// the grid and the cell centres. Each triangle then visits only the cells whose centres fall in
// its own box. Overlapping triangles set the same flag again, so a cell counts once however many
// faces cover it.
constexpr double kCellsAcross = 1200.0;
constexpr double kDegenerate = 1e-300;

// Cell centres along one axis: lo + (i + 0.5) h - h, ascending.
std::vector<double> centres(double lo, double h, long long n) {
  // The extra - h puts the first centre half a cell below lo, which makes the margin.
  std::vector<double> c(static_cast<std::size_t>(n));
  for (long long i = 0; i < n; ++i) c[i] = lo + (static_cast<double>(i) + 0.5) * h - h;
  return c;
}

// First index whose centre is not below v (bisection over the ascending centres).
long long first_not_below(const std::vector<double>& c, double v) {
  return std::lower_bound(c.begin(), c.end(), v) - c.begin();
}
}  // namespace

double silhouette_area(const std::vector<double>& tri, Raster* info) {
  const std::size_t n = tri.size() / 6;
  if (n == 0) throw std::invalid_argument("there are no faces to project");
  double lo_y = tri[0], hi_y = tri[0], lo_z = tri[1], hi_z = tri[1];
  for (std::size_t k = 0; k < 3 * n; ++k) {
    lo_y = std::min(lo_y, tri[2 * k]);
    hi_y = std::max(hi_y, tri[2 * k]);
    lo_z = std::min(lo_z, tri[2 * k + 1]);
    hi_z = std::max(hi_z, tri[2 * k + 1]);
  }
  const double ey = hi_y - lo_y, ez = hi_z - lo_z;
  const double h = (ez > ey ? ez : ey) / kCellsAcross;
  // Written as a negation so that a NaN size is refused along with zero.
  if (!(h > 0.0) || !std::isfinite(h)) throw std::invalid_argument("the silhouette has no extent (all faces project onto one point)");
  // The 2 adds one margin cell at each end. Extents of 1200 by 600 give h = 1 and a grid of 1202
  // by 602.
  const long long nx = static_cast<long long>(std::ceil(ey / h)) + 2;
  const long long ny = static_cast<long long>(std::ceil(ez / h)) + 2;
  const std::vector<double> cy = centres(lo_y, h, nx), cz = centres(lo_z, h, ny);
  std::vector<std::uint8_t> flag(static_cast<std::size_t>(nx * ny), 0);

  for (std::size_t t = 0; t < n; ++t) {
    const double* p = &tri[6 * t];
    const double ay = p[0], az = p[1], by = p[2], bz = p[3], qy = p[4], qz = p[5];
    const double ymin = std::min({ay, by, qy}), ymax = std::max({ay, by, qy});
    const double zmin = std::min({az, bz, qz}), zmax = std::max({az, bz, qz});
    const long long i0 = first_not_below(cy, ymin), i1 = first_not_below(cy, ymax);
    const long long j0 = first_not_below(cz, zmin), j1 = first_not_below(cz, zmax);
    // A triangle that slips between neighbouring centres covers none of them.
    if (i1 <= i0 || j1 <= j0) continue;
    // Twice the signed area. Its sign cancels in the divisions below, so either winding works;
    // faces seen edge-on give zero and are skipped before they can divide by it.
    const double d = (bz - qz) * (ay - qy) + (qy - by) * (az - qz);
    if (std::fabs(d) < kDegenerate) continue;
    for (long long i = i0; i < i1; ++i) {
      const double dy = cy[i] - qy;
      std::uint8_t* row = &flag[static_cast<std::size_t>(i * ny)];
      for (long long j = j0; j < j1; ++j) {
        const double dz = cz[j] - qz;
        // Weights of the first two corners; the third has the rest. For corners (0,0), (2,0),
        // (0,2), the centre (0.5,0.5) gets 0.5 and 0.25, leaving 0.25, so it is inside.
        const double l1 = ((bz - qz) * dy + (qy - by) * dz) / d;
        const double l2 = ((qz - az) * dy + (ay - qy) * dz) / d;
        if (l1 >= 0.0 && l2 >= 0.0 && l1 + l2 <= 1.0) row[j] = 1;
      }
    }
  }
  long long covered = 0;
  for (std::uint8_t f : flag) covered += f;
  if (info) *info = Raster{h, nx, ny, covered};
  return static_cast<double>(covered) * h * h;
}

}  // namespace kx::tunnel
