// The viewer's backdrop arithmetic: the soft mesh gradient (pale rainbow patches blended into
// a light or dark ground), the luminance of a colour and the reading of "#RRGGBB" colours.
// Plain C++: no Python, no plotting.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kx::backdrop {

using Rgb = std::array<double, 3>;

// h x w x 3 values in 0..1, row 0 at the top; h and w at least 2.
std::vector<double> mesh_gradient(bool dark, int h, int w);
// Red, green, blue of "#RRGGBB" (digits in either case) as fractions, or nothing when the text
// is not exactly that form.
std::optional<Rgb> parse_hex(const std::string& colour);
// 0.2126 r + 0.7152 g + 0.0722 b of the first six characters after any leading '#'; nothing
// when they are not hexadecimal digits.
std::optional<double> luminance(const std::string& colour);
// "#RRGGBB" in upper case for channels in 0..1 (x 255, rounded half to even).
std::string hex(const Rgb& c);
// colorsys.hsv_to_rgb.
Rgb hsv_to_rgb(double h, double s, double v);

}  // namespace kx::backdrop
