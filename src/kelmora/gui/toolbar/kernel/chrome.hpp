// The arithmetic of the window chrome, without Python or Tk: colours from hue, saturation
// and value (the hexcone conversion, as the interpreter's colorsys does it), the logo's
// rainbow band, the points of a rounded rectangle and the steps of the rainbow line.
#pragma once

#include <array>
#include <string>

namespace kx::chrome {

// Red, green and blue in [0, 1] (for s and v in [0, 1]) of a hue, saturation and value.
// The sector is int(6h) taken modulo 6 with floor semantics, so any hue works.
std::array<double, 3> hsv_to_rgb(double h, double s, double v);

// "#RRGGBB", each channel the integer part of 255·c in upper-case hex.
std::string colour_text(const std::array<double, 3>& rgb);

// The colour of (h, s, v); s and v are held to [0, 1] first.
std::string hue_colour(double h, double s, double v);

// A colour of the red-to-violet band: t held to [0, 1], hue 0.83·t.
std::string rainbow(double t, double s = 0.85, double v = 0.98);

// The 12 points (x, y pairs) of a rectangle with corners rounded by r, as a smoothed
// polygon draws it: the radius is held to half the width and height, and to 0 for a
// rectangle given backwards.
std::array<double, 24> round_rect_points(double x0, double y0, double x1, double y1, double r);

// Step i of n of a line w pixels wide: from i·w/n to (i+1)·w/n + 1, so steps overlap by
// one pixel and no seam shows. w is taken as at least 1.
std::array<double, 2> step_span(int i, int n, double w);

}  // namespace kx::chrome
