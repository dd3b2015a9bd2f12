// Colour texts of the palette ("#RRGGBB") and the colour arithmetic of the artwork: reading a
// text into channels, mixing, lightening and deepening, and hue-based colours.
#pragma once
#include <array>
#include <string>
#include <string_view>

namespace kx::skin {

using Rgb = std::array<int, 3>;

// The channels of a colour text: every leading "#" removed, then the 1st-2nd, 3rd-4th and
// 5th-6th characters read as base-16 numbers (a pair may be shorter where the text is;
// characters after the sixth are ignored). Throws std::invalid_argument, whose message is
// the interpreter's own, for a pair that is empty or not a base-16 number.
Rgb parse_rgb(std::string_view text);

// a + (b − a)·t per channel, rounded half to even; not limited to 0 … 255.
Rgb mix(const Rgb& a, const Rgb& b, double t);
// Lighter towards white (t ≥ 0) or deeper towards black (t < 0) by the fraction |t|,
// limited to 0 … 255.
Rgb lift(const Rgb& c, double t);
// "#RRGGBB" in upper case (channels limited to 0 … 255).
std::string hex(const Rgb& c);
// Hue, saturation and value (0 … 1 each) to channels, each value times 255 truncated.
Rgb hsv(double h, double s, double v);

// The two ends and the middle of an icon tile's gradient for a hue (turns of the colour
// wheel), in the light or the dark colour set.
struct TileColours {
  Rgb top, bottom, base;
};
TileColours tile_colours(double hue, bool dark);

}  // namespace kx::skin
