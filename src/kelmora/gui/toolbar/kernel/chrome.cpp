// Colours and shapes of the window chrome: see chrome.hpp.
#include "chrome.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kx_parity.hpp"

namespace kx::chrome {

// The hue circle has six sectors; k is the sector and f the position within it. For h = 0.5 and s
// = v = 1, k is 3 and f is 0, so p = 0 and q = 1 give (0, 1, 1), cyan.
std::array<double, 3> hsv_to_rgb(double h, double s, double v) {
  if (s == 0.0) return {v, v, v};
  double k = std::trunc(h * 6.0);
  double f = h * 6.0 - k;
  double p = v * (1.0 - s), q = v * (1.0 - s * f), u = v * (1.0 - s * (1.0 - f));
  // A hue of 1 gives k = 6, which wraps to sector 0, the same red as hue 0.
  switch (static_cast<int>(parity::floor_mod(k, 6.0))) {
    case 0: return {v, u, p};
    case 1: return {q, v, p};
    case 2: return {p, v, u};
    case 3: return {p, q, v};
    case 4: return {u, p, v};
    default: return {v, p, q};
  }
}

std::string colour_text(const std::array<double, 3>& rgb) {
  std::string out = "#";
  for (double c : rgb) {
    // For 0.98 the product is 249.9, cut to 249 and written F9; rounding would give FA.
    long long n = static_cast<long long>(255.0 * c);  // truncated, as int() does
    char buf[32];
    if (n < 0) std::snprintf(buf, sizeof buf, "-%X", static_cast<unsigned>(-n));
    else std::snprintf(buf, sizeof buf, "%02llX", n);
    out += buf;
  }
  return out;
}

namespace {
double unit(double x) { return std::clamp(x, 0.0, 1.0); }
}  // namespace

std::string hue_colour(double h, double s, double v) { return colour_text(hsv_to_rgb(h, unit(s), unit(v))); }

std::string rainbow(double t, double s, double v) {
  if (t < 0.0) t = 0.0;
  if (t > 1.0) t = 1.0;
  // The factor 0.83 ends the band at violet; a full turn would come back to red.
  return hue_colour(0.83 * t, s, v);
}

std::array<double, 24> round_rect_points(double x0, double y0, double x1, double y1, double r) {
  // A box 10 wide and 100 high with r = 8 gets a radius of 5.
  double rr = std::max(0.0, std::min({r, (x1 - x0) / 2.0, (y1 - y0) / 2.0}));
  return {x0 + rr, y0,      x1 - rr, y0,      x1, y0,      x1, y0 + rr, x1,      y1 - rr, x1,      y1,
          x1 - rr, y1,      x0 + rr, y1,      x0, y1,      x0, y1 - rr, x0,      y0 + rr, x0,      y0};
}

std::array<double, 2> step_span(int i, int n, double w) {
  w = std::max(w, 1.0);
  // For w = 960 and n = 96, step 0 runs from 0 to 11 and step 1 from 10 to 21.
  return {i * w / n, (i + 1) * w / n + 1.0};
}

}  // namespace kx::chrome
