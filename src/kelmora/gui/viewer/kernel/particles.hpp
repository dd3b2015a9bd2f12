// Arithmetic of one frame of the moving particles: the explicit midpoint step, ageing and
// retiring, placing fresh particles in the retired rows, and the delay to the next frame.
// Pure C++, no Python types; positions are n rows of (x, y).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kx::viewer::particles {

inline constexpr std::int64_t kAgeLimit = 160;  // retired when older than this
inline constexpr long long kMinDelayMs = 40;

// Whether any row holds two finite coordinates.
bool any_live(const double* pts, std::size_t n);

// mid = p + 0.5 dt (u, v), row by row.
void midpoint(const double* p, const double* u, const double* v, double dt, std::size_t n, double* mid);

// out = p + dt (um, vm) (NaN wherever a velocity was NaN); speed = |(um, vm)| with NaN as 0.
void advance(const double* p, const double* um, const double* vm, double dt, std::size_t n, double* out,
             double* speed);

// Rows with both coordinates finite.
std::vector<std::size_t> finite_rows(const double* pts, std::size_t n);

// Ages every particle by one frame and returns the retired rows in ascending order: those not
// inside the mesh and those older than kAgeLimit. inside has one flag per row.
std::vector<std::size_t> age_and_retire(std::int64_t* age, const std::uint8_t* inside, std::size_t n);

// The first n_fresh retired rows take the fresh points in order with age 0; the
// other retired rows become NaN (hidden until a later frame places them), ages kept.
void reseed(double* pts, std::int64_t* age, const std::vector<std::size_t>& dead, const double* fresh,
            std::size_t n_fresh);

// Milliseconds to the next frame: twice the drawing time, at least kMinDelayMs.
long long frame_delay(double seconds);

}  // namespace kx::viewer::particles
