// The arithmetic of the drawing workspace's window onto the paper: fitting the whole sheet
// into the canvas, keeping a window's millimetres square when the canvas changes shape,
// the screen magnification, wheel zoom about the pointer, panning, the box of a view on the
// paper, and the enlargement a detail outline asks for. Plain numbers in, plain numbers out.
#pragma once

#include <vector>

namespace kx::drafting {

// A window onto the paper: x and y limits in paper millimetres.
struct Window {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// The canvas size that counts: a widget under 10 pixels either way (not laid out yet)
// counts as 800 x 600.
void canvas_size(double& w, double& h);

// The whole sheet (w x h mm) with a margin of 4 % of its larger side, centred.
Window fit_sheet(double sheet_w, double sheet_h, double canvas_w, double canvas_h);

// The window with its x range kept and its y range re-centred so that a millimetre covers
// as many pixels up as across.
Window fit_shape(const Window& v, double canvas_w, double canvas_h);

// Screen pixels per paper millimetre at this window over the pixels per millimetre at true
// size (dpi / 25.4).
double magnification(const Window& v, double canvas_w, double dpi);

// One wheel notch about the paper point (x, y): f = 0.85 away from the user (zoom in),
// 1 / 0.85 towards.
Window zoom(const Window& v, double x, double y, bool up);

// The window moved so that the paper follows the pointer: (dx, dy) pixels at mm_per_px.
Window pan(const Window& v, double dx_px, double dy_px, double mm_per_px);

// Whether q lies in the box lo..hi of view coordinates placed at origin with scale,
// widened by margin millimetres (bounds included).
bool in_view_box(const double q[2], const double origin[2], double scale, const double lo[2], const double hi[2],
                 double margin = 4.0);

// The enlargement of drawing.DETAIL_MAGS nearest on a log scale to target / extent (at
// least 1); ties go to the earlier, smaller one.
double auto_mag(const std::vector<double>& mags, double extent_mm, double target = 55.0);

// Where a linear dimension between the paper points pa and pb goes when its line passes
// through q: "h" with q above or below both, "v" with q beside both, else "aligned"; the
// offset in paper millimetres beyond the larger (offset >= 0) or smaller position along
// the dimension's normal.
struct Linear {
  const char* dir;
  double offset;
};
Linear linear_through(const double pa[2], const double pb[2], const double q[2]);

// A detail outline on the paper from its start a to its end b: "circle" (72 points every
// 5 degrees about a; empty when the radius is not positive) or "rect" (a, (c.x, a.y), c,
// (a.x, c.y) with c the far corner; with square the larger side both ways, a zero
// component counting as positive). Points x, y interleaved.
std::vector<double> outline(bool circle, const double a[2], const double b[2], bool square);

// Whether an outline (x, y interleaved) is large enough to be a detail: three points or
// more, both box sides at least 2 mm and at least 4 mm2 enclosed.
bool outline_large_enough(const std::vector<double>& xy);

}  // namespace kx::drafting
