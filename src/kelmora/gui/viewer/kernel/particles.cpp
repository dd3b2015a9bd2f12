/*
 * Moves 2D particles through a velocity field, one frame at a time, in arrays the caller owns. A
 * step runs midpoint, a velocity lookup at those positions, then advance; age_and_retire lists the
 * rows to replace and reseed refills them. A hidden row is marked by NaN coordinates, which
 * any_live and finite_rows pass over.
 */
#include "particles.hpp"

#include <algorithm>
#include <cmath>

namespace kx::viewer::particles {

bool any_live(const double* pts, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (std::isfinite(pts[2 * i]) && std::isfinite(pts[2 * i + 1])) return true;
  return false;
}

void midpoint(const double* p, const double* u, const double* v, double dt, std::size_t n, double* mid) {
  for (std::size_t i = 0; i < n; ++i) {
    mid[2 * i] = p[2 * i] + 0.5 * dt * u[i];
    mid[2 * i + 1] = p[2 * i + 1] + 0.5 * dt * v[i];
  }
}

void advance(const double* p, const double* um, const double* vm, double dt, std::size_t n, double* out,
             double* speed) {
  for (std::size_t i = 0; i < n; ++i) {
    // One bad component blanks both coordinates, so no row ends up half finite.
    const bool ok = std::isfinite(um[i]) && std::isfinite(vm[i]);
    out[2 * i] = ok ? p[2 * i] + dt * um[i] : NAN;
    out[2 * i + 1] = ok ? p[2 * i + 1] + dt * vm[i] : NAN;
    const double s = std::sqrt(um[i] * um[i] + vm[i] * vm[i]);
    speed[i] = std::isnan(s) ? 0.0 : s;
  }
}

std::vector<std::size_t> finite_rows(const double* pts, std::size_t n) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < n; ++i)
    if (std::isfinite(pts[2 * i]) && std::isfinite(pts[2 * i + 1])) out.push_back(i);
  return out;
}

std::vector<std::size_t> age_and_retire(std::int64_t* age, const std::uint8_t* inside, std::size_t n) {
  std::vector<std::size_t> dead;
  for (std::size_t i = 0; i < n; ++i) {
    age[i] += 1;
    // Age rises before the test: a particle starting at 0 lasts 160 calls and is retired by the
    // 161st.
    if (!inside[i] || age[i] > kAgeLimit) dead.push_back(i);
  }
  return dead;
}

void reseed(double* pts, std::int64_t* age, const std::vector<std::size_t>& dead, const double* fresh,
            std::size_t n_fresh) {
  for (std::size_t j = 0; j < dead.size(); ++j) {
    const std::size_t i = dead[j];
    // fresh follows the order of dead, not row numbers: with dead {2, 5, 7} and two fresh points,
    // rows 2 and 5 are filled and row 7 is hidden.
    if (j < n_fresh) {
      pts[2 * i] = fresh[2 * j];
      pts[2 * i + 1] = fresh[2 * j + 1];
      age[i] = 0;
    } else {
      pts[2 * i] = pts[2 * i + 1] = NAN;
    }
  }
}

long long frame_delay(double seconds) {
  const double ms = 2000.0 * seconds;
  // NaN also ends here. 0.01 s gives 20 ms, raised to 40; 0.25 s gives 500.
  if (!(ms > static_cast<double>(kMinDelayMs))) return kMinDelayMs;
  return static_cast<long long>(ms);
}

}  // namespace kx::viewer::particles
