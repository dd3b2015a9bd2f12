// The lid-driven square cavity at Reynolds number 100 as the flow summary compares it: the
// published velocities along the vertical centre line (multigrid study, journal article,
// 1982) and the value of a cell field at a point, from a linear fit to the nearest cells.
#pragma once

#include <cstddef>

namespace kx::runner::cavity {

// A point of the published table: height over the side, horizontal velocity over the lid's.
struct Published {
  double y;
  double u;
};
// The table's points at Re 100 on x = L / 2, top to bottom, the walls left out.
extern const Published kRe100[15];
// The Reynolds number of the table, and how far (a share) a run's may differ to be compared.
inline constexpr double kReynolds = 100.0;
inline constexpr double kReynoldsShare = 0.01;

// A cell field at (x, y): the constant term of a least-squares plane through the field's
// values at the nearest `nearest` cell centres (centres[2 i], centres[2 i + 1], n of them),
// each weighted by one over its squared distance from the point plus the squared distance of
// the farthest of them times 1e-6. With fewer than three centres, or all of them on one line,
// the nearest value. n must be at least 1.
double fit_at(const double* centres, const double* values, std::size_t n, double x, double y,
              std::size_t nearest = 8);

}  // namespace kx::runner::cavity
