// The rubber-band preview of the sketch editor's tools in plain numbers: the snap marker
// of a pick and the figure each tool would make from its earlier clicks and the pointer,
// as a list of canvas items (screen pixels, y downwards) with the look each is drawn in.
// Sizes are plain canvas pixels, whatever the screen's density or the zoom. Texts are
// left to the caller: a size label carries its length in metres, a badge its relation,
// a value text only its place.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "geometry.hpp"

namespace kx::sketchpad::preview {

// How an item is drawn; the caller maps each look to its canvas item type and options.
enum class Look {
  band,        // line: preview colour, width 1.4, dash 4 3 (also closed outlines)
  circle,      // oval: the dashed circle in the preview colour
  arc,         // arc: the dashed arc (start, extent in degrees), style "arc"
  at_point,    // oval: the marker of a pick on a point, selection colour, width 1.5
  at_mid,      // polygon: the hollow triangle of a midpoint
  at_curve,    // rectangle: the square of a pick on a curve
  guide,       // line: selection colour, dash 2 3, from a lined-up point to the pick
  cross,       // line: half of the plus of a guide or grid snap, width 1.5
  diagonal,    // line: preview colour, dash 2 4
  click_ring,  // oval: a clicked point of a three-point circle, preview colour
  arrow,       // line: preview colour, width 1.4, arrowhead at the last point
  mark_ring,   // oval: selection colour, width 2 (the merged point, picked points)
  dashed,      // line: preview colour, dash 4 3, width 1 (merge)
  label,       // text at xy[0], anchor w, preview colour: a length in metres (`value`)
  badge,       // text at xy[0], centred, the badge of relation `relation`
  value,       // text at xy[0], anchor w, bold: a dimension's value (text from the caller)
};

struct Item {
  Look look;
  std::vector<V2> xy;  // screen points; two corners for ovals and rectangles
  double value = 0;    // label: the length in metres
  double start = 0, extent = 0;  // arc: degrees, anticlockwise on the screen
  std::string relation;          // badge: "horizontal" or "vertical"
};
using Plan = std::vector<Item>;

// Where a click would land, on the screen: what it snapped to and the lined-up points.
struct Snapped {
  V2 at;
  bool point = false, mid = false, on = false, grid = false;
  std::vector<V2> guides;  // screen positions of the points it lines up with
};
// The marker of the first that applies: point circle, midpoint triangle, curve square;
// else a dashed guide from each lined-up point and one cross when guided or on the grid.
void snap_marker(Plan& plan, const Snapped& s);

// Tool figures, from sketch positions (metres, v upwards) through the view.
// Line and centreline: the band from the start to the (straightened) end, the relation's
// badge 14 px right of and above the end, the length 14 px right of and below it.
void line(Plan& plan, const View& view, V2 start, V2 end, const std::string& relation);
// Corner rectangle: closed outline through a, (b.u, a.v), b, (a.u, b.v).
void rectangle(Plan& plan, const View& view, V2 a, V2 b);
// Centre rectangle: the outline with the pointer on a corner, and the diagonal from the
// corner with the smaller u and v to the opposite one.
void rect_centre(Plan& plan, const View& view, V2 c, V2 p);
// Three-point rectangle: the first edge alone, or (with b) the outline at the pointer's
// signed distance from the first edge's line.
void rect_3pt(Plan& plan, const View& view, V2 a, const std::optional<V2>& b, V2 p);
// The dashed circle about c of r metres.
void circle(Plan& plan, const View& view, V2 c, double r);
// Three-point circle: a ring at each clicked point and, with exactly two clicked, the
// circle through them and the pointer when they do not lie on one line.
void circle_3pt(Plan& plan, const View& view, const std::vector<V2>& clicked, V2 p);
// Slot: the axis from a to b (or to the pointer before b) and, with b, the two sides at
// the pointer's distance from the axis line.
void slot(Plan& plan, const View& view, V2 a, const std::optional<V2>& b, V2 p);
// Regular polygon: k + 1 corners (k = max(3, sides)), the first and last at the pointer.
void polygon(Plan& plan, const View& view, V2 c, V2 p, long long sides);
// A band through the sketch points (the spline's samples).
void polyline(Plan& plan, const View& view, const std::vector<V2>& pts);
// Linear pattern: the arrow from the first step point to the pick, its length at the pick.
void pattern_step(Plan& plan, const View& view, V2 a, V2 p);
// Merge: the ring on the first point and the dashed line to the pick.
void merge(Plan& plan, const View& view, V2 q, V2 p);
// A picked point of a dimension: its ring, 10 px across.
void picked_point(Plan& plan, const View& view, V2 q);
// The place of a dimension's value text: 12 px right of and above the raw pointer.
void value_text(Plan& plan, double x, double y);

// The arc's sweep: the pointer's turn about the centre added up between motions.
struct ArcTurn {
  double turn = 0, last_angle = 0;
};
// One motion: with a previous direction, the shortest signed step from it to the
// pointer's direction a1 (wrapped into [-pi, pi) by a floor modulo) is added to turn;
// the new direction is a1 in every case.
ArcTurn arc_turn(double turn, std::optional<double> last_angle, double a1);
// The canvas extent in degrees of a sweep in radians: whole turns dropped, the sign kept
// (400 degrees shows 40, -400 shows -40).
double arc_extent(double sweep);
// The dashed arc about c from the start s, sweeping `sweep` radians.
void arc(Plan& plan, const View& view, V2 c, V2 s, double sweep);

}  // namespace kx::sketchpad::preview
