// The arithmetic of the sketch editor's tools and of its marks on the canvas, in plain
// numbers: rectangle corners, arc ends, slot widths, the nearest reference edge, and the
// labels, text positions, lines and angle sectors of dimensions. Sketch positions (u, v)
// are metres with v upwards; screen positions are canvas pixels with y downwards.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "geometry.hpp"

namespace kx::sketchpad {

// Corner number (0 lower left, 1 lower right, 2 upper right, 3 upper left) of the quarter
// of the upright rectangle (lo, size) that holds uv; a point on a midline counts as left
// or bottom.
int corner_index(V2 lo, V2 size, V2 uv);

// The end of an arc about c that starts at s, on the ray through `click` at the start's
// radius; none when the click lies on the centre.
std::optional<V2> arc_end(V2 c, V2 s, V2 click);

// The change of an angle wrapped into [-pi, pi).
double wrap_turn(double from, double to);

// Distance from (x, y) to the polyline through the screen points q (segments clipped at
// their ends, a zero-length segment measured to its point); infinity for fewer than two.
double reference_distance(const std::vector<V2>& q, double x, double y);

// Python's format(v, ".{digits}g").
std::string g_text(double v, int digits);
// A dimension's label: v in the display unit ("angle": degrees), with "R", the diameter
// sign or the degree sign, in parentheses when driven.
enum class DimKind { distance, hdistance, vdistance, angle, radius, diameter, other };
DimKind dim_kind(const std::string& type);
std::string dim_label(double v, DimKind kind, bool driven);

// Foot of the perpendicular from p on the endless line through a and b (a for a line of
// zero length).
V2 foot(V2 p, V2 a, V2 b);
// Default text position of a linear dimension between a and b, `o` metres out.
V2 linear_text(DimKind kind, V2 a, V2 b, double o);
// Where a text placed at p stands once the two points it was placed by, a and b, have moved to
// a2 and b2: at the same place relative to them, turned and scaled with the line between them
// (a circle's text: its centre and a point on it). Moved with a alone when a and b coincide.
V2 follow_text(V2 a, V2 b, V2 a2, V2 b2, V2 p);
// Default text position of a radius or diameter: `o` metres outside the circle (c, r) in
// the direction theta.
V2 round_text(V2 c, double r, double theta, double o);

// The lines of a linear dimension between p0 and p1 with its text at q: the normal n, the
// signed offset of the text, the feet on the dimension line and the extension lines' ends
// (drawn only when `draw`).
struct LinearDim {
  V2 n, pa, pb;
  double off = 0;
  V2 ext_end[2];
  bool draw[2] = {false, false};
};
LinearDim linear_dim(DimKind kind, V2 p0, V2 p1, V2 q, double scale);

// The leader of a radius (or diameter) about c with radius r, text at q: start and edge.
struct Leader {
  V2 start, edge;
};
Leader leader(V2 c, double r, V2 q, bool diameter);

// The arc of an angle dimension between the lines a1-a2 and b1-b2 with its text at q:
// where the lines cross, the radius in sketch units and the sector in degrees; none for
// parallel lines.
struct AngleArc {
  V2 o;
  double radius = 0, start = 0, extent = 0;
};
std::optional<AngleArc> angle_arc(V2 a1, V2 a2, V2 b1, V2 b2, V2 q, double scale);

}  // namespace kx::sketchpad
