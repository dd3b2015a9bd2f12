// Plane geometry of the sketch editing operations and of segment chains: single segments
// moved sideways and re-joined, chain offsets with sharp corners, walls, crossings of
// sketch curves and positions along them, corner cuts, reflections and the circle fit of
// projected edges. Plain C++; refusals a user can fix are std::invalid_argument.
#pragma once
#include <cstddef>
#include <vector>

#include "sketch2d.hpp"

namespace kx::sketch {

inline double dot(Pt a, Pt b) { return a.u * b.u + a.v * b.v; }
inline double cross(Pt a, Pt b) { return a.u * b.v - a.v * b.u; }

// ---- segments of a chain (segments.cpp) ---------------------------------------------------

enum class SegKind { Line, Arc, Circle, Spline };
struct Segment {
  SegKind kind = SegKind::Line;
  Pt a, c, b;      // a line a -> b; an arc a -> b about c; a circle about c
  double r = 0.0;  // radius of a circle
  Poly pts;        // points of a spline
};
using SegChain = std::vector<Segment>;

// +1 when the arc turns counter-clockwise ((a - c) x (b - c) > 0), else -1.
int seg_dir(const Segment& arc);
// The segment moved s to the left of its direction of travel.
Segment offset_seg(const Segment& g, double s);
Pt seg_start(const Segment& g);
Pt seg_end(const Segment& g);
// Where the line or circle carrying s1 meets the one carrying s2 (nearest `near`).
Pt intersect_carriers(const Segment& s1, const Segment& s2, Pt near);
Segment with_ends(const Segment& g, Pt a, Pt b);

// The chain moved s to the left with its corners joined sharp again.
SegChain offset_segments(const SegChain& segs, double s, bool closed);
SegChain reversed_segments(const SegChain& segs);
// Area enclosed by a closed chain, arcs measured through eight samples each.
double chain_area(const SegChain& segs);

enum class WallSide { Both, Left, Right };
// Closed outline of a wall of thickness t along an open chain.
SegChain thicken(const SegChain& segs, double t, WallSide side);

// ---- sketch curves: crossings and positions (crossings.cpp) ---------------------------------

// Position of the foot of p along a -> b: 0 at a, 1 at b (not clamped).
double line_param(Pt a, Pt b, Pt p);

struct Curve {
  enum Kind { Line, Arc, Circle } kind = Line;
  Pt a, b;            // a line's ends
  Pt c;               // centre of an arc or circle
  double r = 0.0;     // radius (an arc's: to its start point)
  ArcAngles ang{};    // an arc's start angle and counter-clockwise sweep
};
Curve line_curve(Pt a, Pt b);
Curve arc_curve(Pt c, Pt p1, Pt p2);
Curve circle_curve(Pt c, double r);
// Points where e crosses o, in the order the sketch's trim relies on.
std::vector<Pt> crossings(const Curve& e, const Curve& o);
// Position of q along the curve: 0 at its start, 1 at its end (a circle: from +u, once round).
double curve_param(const Curve& e, Pt q);

// ---- corners (corners.cpp) -----------------------------------------------------------------

// A rounded or cut corner p whose two lines run to q1 and q2: the new points on the
// first and second line, the centre of a rounding arc, and whether that arc runs from
// the first point (counter-clockwise) to the second.
struct CornerCut {
  Pt a, b, centre;
  bool from_a = false;
};
CornerCut fillet_corner(Pt p, Pt q1, Pt q2, double r);
CornerCut chamfer_corner(Pt p, Pt q1, Pt q2, double d);

// Whether the straight part s -> e of the side from -> to (what rounded corners leave of
// it) has no forward length left: its rounded ends meet or pass each other.
bool side_vanishes(Pt s, Pt e, Pt from, Pt to);

// Mirror image of p about the line through a with unit direction d.
Pt reflect(Pt a, Pt d, Pt p);
// Whether p lies on that line (relative to the size of its coordinates).
bool on_axis(Pt a, Pt d, Pt p);

// ---- projected edges (fit.cpp) ----------------------------------------------------------------

struct CircleFit {
  Pt c;
  double r = 0.0;
  double dev = 0.0;  // worst radial deviation of the points
};
// Algebraic least-squares circle through the points (minimum-norm where degenerate).
CircleFit fit_circle(const Poly& q);
// Indices of the first m points kept when points on straight stretches are dropped.
std::vector<size_t> thinned(const Poly& q, size_t m, double scale);

}  // namespace kx::sketch
