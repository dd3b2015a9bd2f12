// Plane geometry under sketches: points, closed polylines, arcs, splines, rounded corners,
// legacy shape outlines, nesting of closed outlines and the chaining of edges into
// contours. Plain C++ (no interpreter types); refusals a user can fix are thrown as
// std::invalid_argument carrying the text shown to the user.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "kx_limits.hpp"

namespace kx::sketch {

struct Pt {
  double u = 0.0, v = 0.0;
};
inline Pt operator+(Pt a, Pt b) { return {a.u + b.u, a.v + b.v}; }
inline Pt operator-(Pt a, Pt b) { return {a.u - b.u, a.v - b.v}; }
inline Pt operator*(double s, Pt a) { return {s * a.u, s * a.v}; }
inline bool operator==(Pt a, Pt b) { return a.u == b.u && a.v == b.v; }
double norm(Pt a);

// A closed polyline (the edge from the last point back to the first closes it) or an
// open run of sample points, depending on where it is used.
using Poly = std::vector<Pt>;

// ---- polygons (polygon.cpp) ------------------------------------------------------------

// Shoelace area, positive for counter-clockwise order.
double signed_area(const Poly& p);
// Proper crossing of segment a-b with c-d (strict on both sides, no tolerance).
bool segments_cross(Pt a, Pt b, Pt c, Pt d);
// Whether two sides of a closed polyline that share no corner cross.
bool self_intersecting(const Poly& p);
// The first pair (i <= j) of open runs of points that cross each other properly (a run may
// cross itself; touching ends do not count), or nothing.
std::optional<std::pair<size_t, size_t>> crossing_pieces(const std::vector<Poly>& pieces);
// Even-odd test with a ray towards +u; lower and left boundaries count as inside.
bool inside(const Poly& p, Pt q);

// ---- arcs and splines (curves.cpp) -------------------------------------------------------

struct ArcAngles {
  double start;  // angle of the start point about the centre, from atan2
  double sweep;  // counter-clockwise sweep to the end point, in (0, 2 pi]
};
ArcAngles arc_angles(Pt c, Pt a, Pt b);
// n points on the shorter arc about c from a towards b (a excluded, last at b's angle).
Poly short_arc_points(Pt c, Pt a, Pt b, long n);
// Centripetal Catmull-Rom curve through p, n samples per span, first point included.
Poly spline_points(const Poly& p, bool closed, long n);
// Samples of a counter-clockwise arc from a to b about c (at least 4; last is b itself).
Poly arc_samples(Pt c, Pt a, Pt b, long n);
// 2n samples of a whole circle, counter-clockwise from angle 0, none repeated.
Poly circle_samples(Pt c, double r, long n);

// One circular piece of an arc: from a to b about c, turning at most 0.9 pi.
struct ArcPiece {
  Pt a, c, b;
};
// The counter-clockwise arc a -> b about c cut into pieces; reversed when !forward.
std::vector<ArcPiece> arc_pieces(Pt c, Pt a, Pt b, bool forward);

// Joins the samples of consecutive primitives of a chain (each later one without its
// first point); a closed chain drops a last point that repeats the first.
Poly join_samples(const std::vector<Poly>& parts, bool closed);

// ---- closed legacy shapes (shapes.cpp) ------------------------------------------------------

struct Fillet {
  Pt in, centre, out;
};
// Tangent arcs of radius r at every corner; none where r <= 0 or the sides run straight on.
std::vector<std::optional<Fillet>> fillets(const Poly& corners, double r);
using kx::limits::kMostPolygonSides;
// Corners of a drawn polygon: drops one closing repeat of the first corner; at least three,
// at most kMostPolygonSides.
Poly polygon_corners(Poly drawn);
// The side count of a regular polygon: n rounded half to even, at least 3 and at most
// kMostPolygonSides.
long regular_sides(double n);
Poly regular_corners(double xc, double yc, double r, long n, double start_angle);
Poly circle_outline(double xc, double yc, double r, long n);
Poly slot_outline(double x1, double y1, double x2, double y2, double r, long n);
// Counter-clockwise outline of a straight-sided shape with every corner rounded by radius.
Poly cornered_outline(Poly corners, double radius, long n);

// ---- nesting (nesting.cpp) ------------------------------------------------------------

// Nesting depth of each closed outline: 0 outside everything, 1 a hole, 2 an island ...
std::vector<long> nesting_depths(const std::vector<Poly>& outlines);

// ---- chaining (chains.cpp) -------------------------------------------------------------

// Union of points joined by links (a, b): the representative of every point 0..n-1.
// The root of b's group goes under the root of a's group.
std::vector<int> merge_groups(int n, const std::vector<std::pair<int, int>>& links);

// One walked chain: (edge index, travelled from its own start to its end).
using Chain = std::vector<std::pair<int, bool>>;
struct Chains {
  std::vector<Chain> open;
  std::vector<Chain> closed;
};
// Chains edges given by their (start node, end node); refuses a node where three or more
// edge ends meet.
Chains walk_edges(const std::vector<std::pair<int, int>>& edges);

// ---- boundaries of legacy shapes as segments, and placement (profiles.cpp) -----------------

// A straight ("line": a to b) or circular ("arc": a about c to b) boundary segment.
struct Seg {
  bool arc;
  Pt a, c, b;
};
// The counter-clockwise boundary of a slot: right flank, two quarter arcs about the second
// centre, left flank, two quarter arcs about the first centre.
std::vector<Seg> slot_segments(double x1, double y1, double x2, double y2, double r);
// The boundary of a corner list (made counter-clockwise) with its corners rounded by r:
// each corner's fillet arc, then the straight part of the side that follows, unless its
// ends are one point within the curve loop's tolerance.
std::vector<Seg> cornered_segments(Poly corners, double r);

// The rotation that carries the plane z = 0 onto a plane with in-plane axes u and v:
// axis and angle (0 to pi) by the right-hand rule.
struct Rotation {
  std::array<double, 3> axis;
  double angle;
};
Rotation plane_rotation(const std::array<double, 3>& u, const std::array<double, 3>& v);

// Point references of one curve loop: points met again (within 1e-12 (1 + |q|)) reuse
// the first one made.
class PointIndex {
 public:
  // The index of a matching point, or of q newly added (fresh tells which).
  size_t find_or_add(Pt q, bool& fresh);

 private:
  Poly pts_;
};

}  // namespace kx::sketch
