// See choices.hpp.
#include "choices.hpp"

#include <cmath>
#include <cstdio>

#include "kx_parity.hpp"

namespace kx::prefs {

std::string percent_label(double scale) {
  // The product can fall just short of a whole number: 1.15 * 100 is 114.99999999999999, shown as
  // "115 %".
  double n = kx::parity::round_half_even(scale * 100.0);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.0f %%", n);
  return buf;
}

std::size_t nearest_scale(double stored) {
  if (std::isnan(stored)) stored = 1.0;
  // Every size is infinitely far from an infinity, so the strict < below would leave index 0 even
  // for a positive one.
  if (std::isinf(stored)) stored = stored > 0 ? kScales.back() : kScales.front();
  std::size_t best = 0;
  for (std::size_t i = 1; i < kScales.size(); ++i)
    if (std::fabs(kScales[i] - stored) < std::fabs(kScales[best] - stored)) best = i;
  return best;
}

std::optional<std::size_t> band_index(long long count) {
  for (std::size_t i = 0; i < kBands.size(); ++i)
    if (kBands[i] == count) return i;
  return std::nullopt;
}

std::optional<long long> whole_within(double x, double lo, double hi) {
  if (std::isnan(x)) return std::nullopt;
  // Clamped before the cast, so an infinity ends at a bound; with 20 to 5000, 19.9 gives 20.
  if (x < lo) x = lo;
  if (x > hi) x = hi;
  return static_cast<long long>(std::trunc(x));
}

std::vector<Cell> strip_cells(double width, int n) {
  double w = width < kStripMinWidth ? kStripMinWidth : width;
  std::vector<Cell> cells;
  cells.reserve(n > 0 ? n : 0);
  // With w 300 and n 120, cell 0 spans 0 to 3.5 and cell 1 starts at 2.5.
  for (int i = 0; i < n; ++i) cells.push_back({i * w / n, (i + 1) * w / n + 1});
  return cells;
}

double strip_position(int i, int n) { return n > 1 ? static_cast<double>(i) / (n - 1) : 0.0; }

std::string colour_text(double r, double g, double b) {
  auto channel = [](double c) {
    double v = std::trunc(c * 255.0);
    // Negated so that NaN becomes 0 too; v < 0.0 would let it reach the cast.
    if (!(v >= 0.0)) v = 0.0;
    if (v > 255.0) v = 255.0;
    return static_cast<unsigned>(v);
  };
  // Room for "#", six digits and the terminator, enough because channel returns at most 255.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", channel(r), channel(g), channel(b));
  return buf;
}

}  // namespace kx::prefs
