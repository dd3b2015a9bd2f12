#include "scales.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kx_parity.hpp"

namespace kx::plot {

std::pair<double, double> data_range(const double* v, size_t n) {
  if (n == 0) throw std::invalid_argument("zero-size array to reduction operation fmin which has no identity");
  double lo = 0, hi = 0;
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    double x = v[i];
    // An infinite value (a ratio over a zero, the logarithm of a clamped node's zero
    // displacement) has no place on a scale: it is drawn in the scale's end colour.
    if (!std::isfinite(x)) continue;
    if (!any) {
      lo = hi = x;
      any = true;
    } else {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  }
  if (!any)
    throw std::invalid_argument("every value is NaN or infinite: there is nothing to draw a colour scale for");
  return {lo, hi};
}

ColourScale colour_scale(double lo, double hi, bool map_given, bool limits_given) {
  ColourScale s{MapChoice::given, lo, hi};
  const double big = std::max(std::abs(lo), std::abs(hi));
  if (!map_given) {
    const double m = std::max(big, 1e-300);
    if (lo < -0.05 * m && hi > 0.05 * m) {
      s.map = MapChoice::diverging;
      if (!limits_given) {
        s.lo = -big;
        s.hi = big;
      }
    } else {
      s.map = MapChoice::sequential;
    }
  }
  if (!limits_given && s.hi - s.lo <= 1e-6 * std::max(std::abs(s.lo), std::abs(s.hi))) {
    const double mid = 0.5 * (s.lo + s.hi);
    const double half = 0.01 * std::max(std::abs(s.lo), std::abs(s.hi));
    s.lo = mid - half;
    s.hi = mid + half;
  }
  if (s.hi == s.lo) s.hi = s.lo + 1.0;
  return s;
}

int tick_digits(double lo, double hi) {
  const double step = std::abs(hi - lo) / 5.0, big = std::max(std::abs(lo), std::abs(hi));
  if (!(step > 0) || !(big > 0) || !std::isfinite(step) || !std::isfinite(big)) return 4;
  // Limits closer than 1e-6 of their size are widened by colour_scale, so 9 digits is the
  // most data ever need; 15 keeps given limits apart as far as a double tells them.
  return std::clamp(static_cast<int>(std::floor(std::log10(big)) - std::floor(std::log10(step))) + 2, 1, 15);
}

std::vector<double> box_aspect(const std::vector<double>& lo, const std::vector<double>& hi) {
  const size_t n = std::min(lo.size(), hi.size());
  std::vector<double> span(n);
  double longest = 0;
  for (size_t i = 0; i < n; ++i) {
    span[i] = std::max(hi[i] - lo[i], 1e-12);
    longest = i == 0 ? span[i] : std::max(longest, span[i]);
  }
  for (double& s : span) s = std::max(s, 0.2 * longest);
  return span;
}

std::pair<double, double> figure_size(bool has_extent, double w, double h) {
  if (!has_extent || !(h > 0)) return {7.0, 5.0};
  const double r = std::min(std::max(w / h, 0.25), 6.0);
  if (r > 1.6) return {9.0, 9.0 / r + 1.8};
  return {7.0, 5.5};
}

bool not_to_scale(double w, double h) { return h > 0 && w > 0 && std::max(h / w, w / h) > 12; }

bool wide_picture(double x_range, double y_range) { return x_range > 1.6 * std::max(y_range, 1e-300); }

long long thinning_step(long long n, long long max_arrows) {
  return std::max(1LL, parity::floor_div(n, max_arrows));
}

}  // namespace kx::plot
