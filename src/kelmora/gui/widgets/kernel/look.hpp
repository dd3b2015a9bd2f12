// The arithmetic of the interface's look, without Python or Tk: the palette tables and
// their derivations, colour mixing, pixel scaling, type sizes, list row heights and wheel
// steps. Numbers round as Python does (half to even, products left to right).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kx::look {

constexpr int kRoleCount = 21;
// The roles of a base palette, in palette order.
extern const std::array<const char*, kRoleCount> kRoles;

struct Theme {
  const char* name;
  const char* label;  // English, translated where shown
  std::array<const char*, kRoleCount> colours;
};
// "light", "dark", "contrast".
const std::vector<Theme>& themes();

struct Accent {
  const char* key;
  const char* colour;
  const char* label;
};
// "blue", "teal", "green", "purple", "orange", "red".
const std::vector<Accent>& accents();

// An ordered palette: role -> colour text, then "theme" -> the theme's name.
using Palette = std::vector<std::pair<std::string, std::string>>;

// The colour the fraction t of the way from a to b ("#RRGGBB", upper-case digits). The
// channels are read from characters 2-3, 4-5, 6-7 as base-16 numbers (Python's int(s, 16)
// on the pair); a pair that does not parse throws BadChannel holding it.
struct BadChannel {
  std::string pair;
};
std::string mix(std::string_view a, std::string_view b, double t);
// The same from channel values already read.
std::string mix_rgb(const std::array<long long, 3>& a, const std::array<long long, 3>& b, double t);
// One channel pair read as Python's int(pair, 16) reads it; false when it would raise.
bool parse_channel(std::string_view pair, long long* value);

// The palette of a theme and an accent; unknown names fall back to "light" and "blue".
Palette make_palette(std::string_view theme, std::string_view accent);

// How much larger than at 96 dpi the screen makes things, from the raw ratio: 1.0 up to
// and including 1.05, else the ratio rounded to two decimals.
double screen_factor(double raw);
// The pixel factor stored for a screen factor and an interface scale (at least 0.5).
double pixel_factor(double screen, double ui_scale);
// n pixels at 96 dpi scaled by f, rounded half to even.
long long px(double n, double f);
// The base type size: max(round(B * scale), 8), B 13 on macOS and 10 elsewhere.
int base_size(double scale, bool mac);
// The screen's part of a pixel factor f made for an interface scale: f / ui_scale to two
// decimals, as the screen factor has them (f itself where the scale is not positive).
double screen_share(double f, double ui_scale);
// A list row height for a type size in points: int((size * k) * s), truncated toward zero,
// s the screen's part of f. The type size already carries the interface scale, so rows
// follow the text line at every interface size (the scale is not counted twice).
int row_height(int size, double k, double f, double ui_scale);
// Wheel steps from a wheel delta: delta / 120 on Windows, delta elsewhere, within -5..5.
double wheel_steps(double delta, bool windows);
// The opacity of fade step k of steps.
double fade_alpha(int k, int steps);

}  // namespace kx::look
