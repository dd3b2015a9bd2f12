// The numbers behind the plots' look: colour-scale limits, figure sizes, the 3D box
// aspect, the to-scale rule of 2D axes, where the colour bar goes and how far arrows are
// thinned. Plain arithmetic; nothing here knows Matplotlib.
#pragma once
#include <cstddef>
#include <utility>
#include <vector>

namespace kx::plot {

// The smallest and largest finite value, NaN and infinities left out. Throws
// std::invalid_argument when there is no value at all, or when no value is finite (no colour
// scale can be made from those).
std::pair<double, double> data_range(const double* v, size_t n);

enum class MapChoice { given, diverging, sequential };

struct ColourScale {
  MapChoice map;
  double lo, hi;
};

// The colour map and limits for data in [lo, hi]. Without a map of the caller's, data that
// clearly span zero take the diverging map, centred on 0 when the limits come from the data;
// other data the sequential map. Limits from nearly constant data are widened by 1 % of the
// value about their middle, and equal limits become (lo, lo + 1).
ColourScale colour_scale(double lo, double hi, bool map_given, bool limits_given);

// Significant digits of the six tick values lo + k (hi - lo) / 5 of a colour scale: those
// their spacing shows (0 to 1 reads 0.8, not 0.8001), and so many that neighbouring ticks
// never read alike (a temperature of 293.15 to 293.2 K, a pressure of 101325 to 101330 Pa);
// 4 for equal or non-finite limits.
int tick_digits(double lo, double hi);

// The 3D box aspect for the box [lo, hi]: true proportions, but no direction shorter than a
// fifth of the longest (a flat direction counts as 1e-12 long before that).
std::vector<double> box_aspect(const std::vector<double>& lo, const std::vector<double>& hi);

// Inches of a new 2D figure for data of width w and height h (has_extent false: unknown).
std::pair<double, double> figure_size(bool has_extent, double w, double h);

// 2D data limits whose sides differ by more than 12 times are drawn out of scale.
bool not_to_scale(double w, double h);

// A 2D picture wider than 1.6 times its height takes a horizontal colour bar under it.
bool wide_picture(double x_range, double y_range);

// Every step-th of n arrows is drawn so that about max_arrows remain (Python's
// max(1, n // max_arrows); ZeroDivisionError for a budget of 0).
long long thinning_step(long long n, long long max_arrows);

}  // namespace kx::plot
