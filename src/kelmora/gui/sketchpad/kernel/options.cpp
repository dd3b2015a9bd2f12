// The checks of the panel's tool options (see options.hpp).
#include "options.hpp"

#include <algorithm>
#include <cmath>

namespace kx::sketchpad {

std::optional<long long> count_option(double x, long long least) {
  if (!std::isfinite(x)) return std::nullopt;
  const double t = std::trunc(x);
  // 2^63 is exact as a double but one past the largest long long, so the upper bound is strict;
  // outside this range the cast below would be undefined.
  if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return std::nullopt;
  return std::max(static_cast<long long>(t), least);
}

// NaN passes the first test and fails the second.
bool angle_option(double degrees) { return degrees != 0 && std::abs(degrees) <= 360; }

bool length_option(double metres) { return std::isfinite(metres) && metres > 0; }

}  // namespace kx::sketchpad
