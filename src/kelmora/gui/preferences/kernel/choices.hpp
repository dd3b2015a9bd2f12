// The arithmetic of the Preferences dialog, without Python or Tk: the interface sizes and
// colour band counts it offers, the percent labels, the size nearest to a stored one, the
// whole numbers read from its free-text fields, and the cells of the colour-scale strip.
// Numbers round as Python does (half to even).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kx::prefs {

// The interface sizes offered (settings key ui_scale), in the order shown.
inline constexpr std::array<double, 5> kScales{0.85, 1.0, 1.15, 1.3, 1.5};
// The colour band counts offered (view key bands); 0 is a smooth scale.
inline constexpr std::array<long long, 8> kBands{0, 5, 6, 8, 10, 12, 16, 20};

// "85 %": the size times 100, rounded half to even, a blank and a percent sign.
std::string percent_label(double scale);
// The index in kScales of the size nearest to stored (the first one on a tie); a stored
// value that is not a number (NaN) counts as 1.0, an infinite one as the nearest end.
std::size_t nearest_scale(double stored);
// The index in kBands of a count, or nothing when it is not offered.
std::optional<std::size_t> band_index(long long count);

// A number typed into a field as the whole number stored: raised to lo, then lowered to
// hi, then cut toward zero. Nothing for NaN.
std::optional<long long> whole_within(double x, double lo, double hi);

// The colour-scale strip: n cells across a strip `width` pixels wide (drawn at least 300
// wide); cell i spans i*w/n to (i+1)*w/n + 1, so that each reaches a pixel into the next.
struct Cell {
  double x0, x1;
};
inline constexpr double kStripMinWidth = 300.0;
inline constexpr int kStripCells = 120;
std::vector<Cell> strip_cells(double width, int n = kStripCells);
// The position along the scale of cell i of n: i / (n - 1), 0 for the first, 1 for the last.
double strip_position(int i, int n = kStripCells);
// "#RRGGBB" from channels between 0 and 1: each times 255, cut toward zero, two upper-case
// hexadecimal digits (1.0 gives FF, 0.5 gives 7F). Channels outside 0..1 are held to it.
std::string colour_text(double r, double g, double b);

}  // namespace kx::prefs
