// The tools' and the dimensions' arithmetic (see marks.hpp). Number texts are Python's,
// through the parity helpers.
#include "marks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kx_parity.hpp"

namespace kx::sketchpad {

namespace {

constexpr double kPi = 3.14159265358979323846;
V2 sub(V2 a, V2 b) { return {a.u - b.u, a.v - b.v}; }
V2 add(V2 a, V2 b) { return {a.u + b.u, a.v + b.v}; }
V2 mul(V2 a, double k) { return {a.u * k, a.v * k}; }
double dot(V2 a, V2 b) { return a.u * b.u + a.v * b.v; }
double len(V2 a) { return std::hypot(a.u, a.v); }
double deg(double rad) { return rad * 180.0 / kPi; }

}  // namespace

// Corners count anticlockwise from the lower left: 0, 1 lower right, 2 upper right, 3 upper left.
// For a box at (0, 0) of size (4, 2), the position (3, 0.5) gives 1. A position exactly on a
// middle line counts as left or lower.
int corner_index(V2 lo, V2 size, V2 uv) {
  const bool right = uv.u > lo.u + size.u / 2, top = uv.v > lo.v + size.v / 2;
  if (!top) return right ? 1 : 0;
  return right ? 2 : 3;
}

// The start point sets the radius and the click only the direction: centre (0, 0), start (2, 0)
// and click (0, 5) end at (0, 2). A click on the centre has no direction and gives none.
std::optional<V2> arc_end(V2 c, V2 s, V2 click) {
  const V2 v = sub(click, c);
  if (v.u == 0 && v.v == 0) return std::nullopt;
  const double r = len(sub(s, c)), l = len(v);
  return add(c, mul(v, r / l));
}

double wrap_turn(double from, double to) {
  // Gives the turn in [-pi, pi), so a sweep can be followed across the seam. In degrees, from 350
  // to 10 is -340; adding 180, taking the floor remainder of 360 and subtracting 180 gives 20.
  return parity::floor_mod(to - from + kPi, 2 * kPi) - kPi;
}

double reference_distance(const std::vector<V2>& q, double x, double y) {
  double best = std::numeric_limits<double>::infinity();
  // Written as i + 1 < size so that an empty list does not wrap around. Fewer than two positions
  // give infinity, unlike polyline_distance, which measures to a single point.
  for (size_t i = 0; i + 1 < q.size(); ++i) {
    const V2 a = q[i], d = sub(q[i + 1], a);
    const double l2 = std::max(dot(d, d), 1e-12);
    const double t = std::clamp(((x - a.u) * d.u + (y - a.v) * d.v) / l2, 0.0, 1.0);
    best = std::min(best, std::hypot(x - (a.u + t * d.u), y - (a.v + t * d.v)));
  }
  return best;
}

std::string g_text(double v, int digits) {
  return parity::format_float(v, "." + std::to_string(digits) + "g");
}

DimKind dim_kind(const std::string& t) {
  if (t == "distance") return DimKind::distance;
  if (t == "hdistance") return DimKind::hdistance;
  if (t == "vdistance") return DimKind::vdistance;
  if (t == "angle") return DimKind::angle;
  if (t == "radius") return DimKind::radius;
  if (t == "diameter") return DimKind::diameter;
  return DimKind::other;
}

// The digits are significant ones, four for angles and five otherwise. A driven dimension is put
// in brackets: a driven radius of 12.5 reads (R12.5).
std::string dim_label(double v, DimKind kind, bool driven) {
  std::string text;
  if (kind == DimKind::angle) text = g_text(v, 4) + "\u00b0";
  else if (kind == DimKind::radius) text = "R" + g_text(v, 5);
  else if (kind == DimKind::diameter) text = "\u2300" + g_text(v, 5);
  else text = g_text(v, 5);
  return driven ? "(" + text + ")" : text;
}

// Not clamped, unlike project_segment: the foot may lie beyond a or b on the line through them. If
// a and b coincide it is a.
V2 foot(V2 p, V2 a, V2 b) {
  const V2 d = sub(b, a);
  return add(a, mul(d, dot(sub(p, a), d) / std::max(dot(d, d), 1e-300)));
}

V2 linear_text(DimKind kind, V2 a, V2 b, double o) {
  if (kind == DimKind::hdistance) return {(a.u + b.u) / 2, std::max(a.v, b.v) + o};
  if (kind == DimKind::vdistance) return {std::max(a.u, b.u) + o, (a.v + b.v) / 2};
  const V2 d = sub(b, a), m = mul(add(a, b), 0.5);
  const double l = std::max(len(d), 1e-300);
  // The offset goes to the left of the direction from a to b: for (0, 0) to (4, 0) and an offset
  // of 1 the text is at (2, 1). Swapping the ends moves it to the other side.
  return add(m, mul(V2{-d.v / l, d.u / l}, o));
}

// Carries the text along when its reference segment moves, by the turn and stretch that take ab to
// a2b2. If (0, 0)-(1, 0) becomes (0, 0)-(0, 2), text at (0.5, 0.1) goes to (-0.2, 1). Without an
// old length there is no ratio, so the text only shifts with a.
V2 follow_text(V2 a, V2 b, V2 a2, V2 b2, V2 p) {
  const V2 d = sub(b, a), d2 = sub(b2, a2), q = sub(p, a);
  const double l2 = d.u * d.u + d.v * d.v;
  if (!(l2 > 0)) return add(a2, q);
  // (p - a) * (b2 - a2) / (b - a), as complex numbers.
  const double ru = (d2.u * d.u + d2.v * d.v) / l2, rv = (d2.v * d.u - d2.u * d.v) / l2;
  return add(a2, V2{q.u * ru - q.v * rv, q.u * rv + q.v * ru});
}

V2 round_text(V2 c, double r, double theta, double o) {
  return {c.u + (r + o) * std::cos(theta), c.v + (r + o) * std::sin(theta)};
}

LinearDim linear_dim(DimKind kind, V2 p0, V2 p1, V2 q, double scale) {
  LinearDim out;
  if (kind == DimKind::hdistance) {
    out.n = {0, 1};
  } else if (kind == DimKind::vdistance) {
    out.n = {1, 0};
  } else {
    const V2 d = sub(p1, p0);
    const double l = len(d);
    const V2 e = l > 0 ? mul(d, 1 / l) : V2{1, 0};
    out.n = {-e.v, e.u};
  }
  out.off = dot(sub(q, p0), out.n);
  out.pa = add(p0, mul(out.n, out.off));
  // Taking off the height of p1 above p0 along n puts both feet on one line through q. Horizontal,
  // with p0 = (0, 0), p1 = (4, 2) and q = (2, 5), the feet are (0, 5) and (4, 5).
  out.pb = add(p1, mul(out.n, out.off - dot(sub(p1, p0), out.n)));
  const double sign = out.off > 0 ? 1.0 : out.off < 0 ? -1.0 : 0.0;
  const V2 pts[2] = {p0, p1}, feet[2] = {out.pa, out.pb};
  for (int i = 0; i < 2; ++i) {
    // Extension lines of 2 pixels or less are not drawn. The others run 4 pixels past the foot,
    // divided by the scale because positions here are in metres.
    out.draw[i] = len(sub(feet[i], pts[i])) * scale > 2;
    out.ext_end[i] = add(feet[i], mul(out.n, sign * 4 / scale));
  }
  return out;
}

Leader leader(V2 c, double r, V2 q, bool diameter) {
  const V2 w = sub(q, c);
  const double l = len(w);
  // With the text exactly on the centre the leader points along positive u.
  const V2 u = l > 0 ? mul(w, 1 / l) : V2{1, 0};
  return {diameter ? sub(c, mul(u, r)) : c, add(c, mul(u, r))};
}

std::optional<AngleArc> angle_arc(V2 a1, V2 a2, V2 b1, V2 b2, V2 q, double scale) {
  const V2 da = sub(a2, a1), db = sub(b2, b1);
  const double den = da.u * db.v - da.v * db.u;
  if (std::abs(den) < 1e-15) return std::nullopt;
  const V2 w = sub(b1, a1);
  const double s = (w.u * db.v - w.v * db.u) / den;
  AngleArc out;
  // The corner is where the endless lines cross, which may be outside both segments.
  out.o = add(a1, mul(da, s));
  const double rr = len(sub(q, out.o));
  out.radius = rr == 0 ? 10 / scale : rr;
  const double al = deg(std::atan2(da.v, da.u)), be = deg(std::atan2(db.v, db.u));
  const double tau = deg(std::atan2(q.v - out.o.v, q.u - out.o.u));
  // Two crossing lines form four sectors, and each pair of directions names one. For lines at 0
  // and 60 degrees and text at 100, the pair 180 and 60 runs 240 degrees, is turned round to start
  // at 60 with an extent of 120, and holds the text.
  const double cand[4][2] = {{al, be}, {al, be + 180}, {al + 180, be}, {al + 180, be + 180}};
  bool found = false;
  for (const auto& c : cand) {
    const double ext = parity::floor_mod(c[1] - c[0], 360.0);
    const double start = ext > 180 ? c[1] : c[0], extent = ext > 180 ? 360 - ext : ext;
    if (parity::floor_mod(tau - start, 360.0) > extent) continue;
    // Text exactly on a line belongs to two sectors; the smaller extent wins, and the earlier one
    // if they are equal.
    if (!found || extent < out.extent) out.start = start, out.extent = extent;
    found = true;
  }
  if (!found) out.start = al, out.extent = parity::floor_mod(be - al, 180.0);
  return out;
}

}  // namespace kx::sketchpad
