// Virtual tunnel computations on plain data: the silhouette raster of a meshed body, the true
// frontal area of a body of revolution and the vortex-shedding analysis of a sampled lift
// history.
#pragma once
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace kx::tunnel {

// Grid of the silhouette raster: cell side h, nx x ny cells, the number covered.
struct Raster {
  double h = 0.0;
  long long nx = 0, ny = 0;
  long long covered = 0;
};

// Area of the union of the triangles projected on the y-z plane. tri_yz holds six numbers
// per triangle: (y, z) of its three corners. The silhouette is rasterised on square cells,
// 1200 across its larger extent plus one cell of margin on every side; a cell counts when
// its centre lies in (or on the edge of) at least one triangle. Throws
// std::invalid_argument when there is no triangle or the silhouette has no extent at all.
double silhouette_area(const std::vector<double>& tri_yz, Raster* info = nullptr);

// The frontal area pi R² of a body of revolution about an axis along x, from its surface nodes
// (x, y, z each) lying on the true surface, given the silhouette area of its facets; nullopt
// when the body is not one. It is one when the nodes of the belt near the largest radius
// (r² at least kBelt of the largest, 12 nodes or more) have r² about the centre of their y-z
// box following one quadratic in x within kOnMeridian of the largest r², leave no gap wider
// than kAngleGap round the axis, and the silhouette fills the disc to kFilled. R² is the
// quadratic's peak within the belt.
constexpr double kBelt = 0.98, kOnMeridian = 1e-4, kAngleGap = M_PI / 4, kFilled = 0.97;
std::optional<double> revolution_area(const std::vector<double>& xyz, double silhouette);

struct Shedding {
  double strouhal = 0.0;
  double period = 0.0;
  double cd_mean = 0.0;
  double cl_amplitude = 0.0;
  double cd_amplitude = 0.0;
  long long periods = 0;
  // How far the run is from a settled shedding: the spread of the period lengths (longest
  // minus shortest) and the change of the lift's half swing from the first whole period to
  // the last, each over its mean or last value. Both near zero once the shedding is steady.
  double period_spread = 0.0;
  double amplitude_change = 0.0;
};

// Periodic shedding in the part of the run after `settle` (fraction of the run): the lift's
// upward crossings of its mean give the period; drag is averaged over the whole periods
// with time weights. nullopt when fewer than 8 samples or fewer than 3 crossings.
std::optional<Shedding> shedding(const std::vector<double>& t, const std::vector<double>& cd,
                                 const std::vector<double>& cl, double U, double L, double settle);

}  // namespace kx::tunnel
