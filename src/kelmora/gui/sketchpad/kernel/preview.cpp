// The preview's figures (see preview.hpp). Angles follow Python's floor modulo, through the
// parity helpers, so that a turn the other way round never counts as a whole turn less.
#include "preview.hpp"

#include <algorithm>
#include <cmath>

#include "kx_parity.hpp"
#include "marks.hpp"

namespace kx::sketchpad::preview {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLabel = 14;  // size labels and badges: this far right, and below or above
constexpr double kValue = 12;  // a dimension's value text: right of and above the pointer

V2 sub(V2 a, V2 b) { return {a.u - b.u, a.v - b.v}; }
V2 add(V2 a, V2 b) { return {a.u + b.u, a.v + b.v}; }
V2 mul(V2 a, double k) { return {a.u * k, a.v * k}; }
double dot(V2 a, V2 b) { return a.u * b.u + a.v * b.v; }
double len(V2 a) { return std::hypot(a.u, a.v); }

// The unit normal of d (d turned a quarter anticlockwise); (0, 0) for a zero d.
V2 normal(V2 d) {
  // The tiny floor keeps a zero d from dividing 0 by 0, which would send NaN into each corner
  // built from the normal.
  const double l = std::max(len(d), 1e-300);
  return {-d.v / l, d.u / l};
}

Item item(Look look, std::vector<V2> xy) { return Item{look, std::move(xy)}; }

// The screen square of radius r about s, as the two corners of an oval or rectangle.
std::vector<V2> square(V2 s, double r) { return {{s.u - r, s.v - r}, {s.u + r, s.v + r}}; }

std::vector<V2> screen(const View& view, std::initializer_list<V2> pts) {
  std::vector<V2> out;
  out.reserve(pts.size());
  for (V2 p : pts) out.push_back(view.to_screen(p));
  return out;
}

void outline(Plan& plan, const View& view, std::initializer_list<V2> corners) {
  std::vector<V2> xy = screen(view, corners);
  // A band is an open line through its points, so the first corner is repeated to draw the last
  // side.
  xy.push_back(xy.front());
  plan.push_back(item(Look::band, std::move(xy)));
}

void label(Plan& plan, V2 at, double metres) {
  Item it = item(Look::label, {{at.u + kLabel, at.v + kLabel}});
  it.value = metres;
  plan.push_back(std::move(it));
}

}  // namespace

void snap_marker(Plan& plan, const Snapped& s) {
  const V2 a = s.at;
  // The order decides when several flags are set: a point beats a midpoint, a midpoint beats a
  // curve, and guides and grid count only when none of the three holds.
  if (s.point) {
    plan.push_back(item(Look::at_point, square(a, 6)));
  } else if (s.mid) {
    plan.push_back(item(Look::at_mid, {{a.u, a.v - 7}, {a.u - 6, a.v + 5}, {a.u + 6, a.v + 5}}));
  } else if (s.on) {
    plan.push_back(item(Look::at_curve, square(a, 4)));
  } else {
    for (V2 g : s.guides) plan.push_back(item(Look::guide, {g, a}));
    // However many guides there are, one cross is drawn, as two strokes; a free position with
    // neither guide nor grid gets no marker at all.
    if (!s.guides.empty() || s.grid) {
      plan.push_back(item(Look::cross, {{a.u - 5, a.v}, {a.u + 5, a.v}}));
      plan.push_back(item(Look::cross, {{a.u, a.v - 5}, {a.u, a.v + 5}}));
    }
  }
}

void line(Plan& plan, const View& view, V2 start, V2 end, const std::string& relation) {
  const V2 e = view.to_screen(end);
  plan.push_back(item(Look::band, {view.to_screen(start), e}));
  if (!relation.empty()) {
    // Screen y grows downwards, so subtracting puts the badge above the end, while label() adds
    // the same distance to go below it and the two do not overlap.
    Item b = item(Look::badge, {{e.u + kLabel, e.v - kLabel}});
    b.relation = relation;
    plan.push_back(std::move(b));
  }
  label(plan, e, len(sub(end, start)));
}

void rectangle(Plan& plan, const View& view, V2 a, V2 b) {
  outline(plan, view, {a, {b.u, a.v}, b, {a.u, b.v}});
}

void rect_centre(Plan& plan, const View& view, V2 c, V2 p) {
  // The absolute half size makes lo the smaller corner whichever way the pointer lies: c (2, 2)
  // and p (1, 4) give h (1, 2), lo (1, 0) and hi (3, 4).
  const V2 h{std::abs(p.u - c.u), std::abs(p.v - c.v)};
  const V2 lo = sub(c, h), hi = add(c, h);
  outline(plan, view, {lo, {c.u + h.u, c.v - h.v}, hi, {c.u - h.u, c.v + h.v}});
  plan.push_back(item(Look::diagonal, screen(view, {lo, hi})));
}

void rect_3pt(Plan& plan, const View& view, V2 a, const std::optional<V2>& b, V2 p) {
  if (!b) {
    plan.push_back(item(Look::band, screen(view, {a, p})));
    return;
  }
  const V2 n = normal(sub(*b, a));
  // Projecting on the normal drops the pointer's movement along the edge and keeps the side it is
  // on. With a (0, 0), b (4, 0) and p (5, 3), n is (0, 1) and off is (0, 3), so the far corners
  // are (4, 3) and (0, 3); p (5, -3) puts them below the edge.
  const V2 off = mul(n, dot(sub(p, *b), n));
  outline(plan, view, {a, *b, add(*b, off), add(a, off)});
}

void circle(Plan& plan, const View& view, V2 c, double r) {
  plan.push_back(item(Look::circle, square(view.to_screen(c), r * view.scale)));
}

void circle_3pt(Plan& plan, const View& view, const std::vector<V2>& clicked, V2 p) {
  for (V2 q : clicked) plan.push_back(item(Look::click_ring, square(view.to_screen(q), 3)));
  // The rings are drawn for any number of clicks, but the fit needs two fixed points and takes the
  // pointer as the third.
  if (clicked.size() != 2) return;
  if (auto fit = circle_through(clicked[0], clicked[1], p)) circle(plan, view, fit->first, fit->second);
}

void slot(Plan& plan, const View& view, V2 a, const std::optional<V2>& b, V2 p) {
  plan.push_back(item(Look::band, screen(view, {a, b ? *b : p})));
  if (!b) return;
  const V2 n = normal(sub(*b, a));
  // Unlike the signed offset of rect_3pt, the width is absolute: both sides are drawn, so it does
  // not matter on which side of the axis the pointer is.
  const double w = std::abs(dot(sub(p, a), n));
  for (double side : {1.0, -1.0}) {
    const V2 off = mul(n, side * w);
    plan.push_back(item(Look::band, screen(view, {add(a, off), add(*b, off)})));
  }
}

void polygon(Plan& plan, const View& view, V2 c, V2 p, long long sides) {
  const V2 d = sub(p, c);
  const double r = len(d), a0 = std::atan2(d.v, d.u);
  const long long k = std::max<long long>(3, sides);
  std::vector<V2> xy;
  xy.reserve(k + 1);
  // The loop runs to k inclusive to close the figure: 4 sides give five points, the last a full
  // turn after the first.
  for (long long i = 0; i <= k; ++i) {
    const double t = a0 + 2 * kPi * static_cast<double>(i) / static_cast<double>(k);
    xy.push_back(view.to_screen({c.u + r * std::cos(t), c.v + r * std::sin(t)}));
  }
  plan.push_back(item(Look::band, std::move(xy)));
}

void polyline(Plan& plan, const View& view, const std::vector<V2>& pts) {
  std::vector<V2> xy;
  xy.reserve(pts.size());
  for (V2 q : pts) xy.push_back(view.to_screen(q));
  plan.push_back(item(Look::band, std::move(xy)));
}

void pattern_step(Plan& plan, const View& view, V2 a, V2 p) {
  const V2 s = view.to_screen(p);
  plan.push_back(item(Look::arrow, {view.to_screen(a), s}));
  label(plan, s, len(sub(p, a)));
}

void merge(Plan& plan, const View& view, V2 q, V2 p) {
  const V2 s = view.to_screen(q);
  plan.push_back(item(Look::mark_ring, square(s, 6)));
  plan.push_back(item(Look::dashed, {s, view.to_screen(p)}));
}

void picked_point(Plan& plan, const View& view, V2 q) {
  plan.push_back(item(Look::mark_ring, square(view.to_screen(q), 5)));
}

void value_text(Plan& plan, double x, double y) { plan.push_back(item(Look::value, {{x + kValue, y - kValue}})); }

ArcTurn arc_turn(double turn, std::optional<double> last_angle, double a1) {
  // Adding up wrapped steps lets the sweep pass half a turn and keep its direction: from 170 to
  // -170 degrees the step is +20, not -340. The first motion has no earlier direction and adds
  // nothing.
  if (last_angle) turn += wrap_turn(*last_angle, a1);
  return {turn, a1};
}

double arc_extent(double sweep) {
  const double deg = sweep * (180.0 / kPi);  // math.degrees
  // A negative sweep is negated, reduced and negated back, because a floor modulo of -400 by 360
  // is 320 and would draw the arc the other way round. An exact whole turn comes out as 0.
  return sweep >= 0 ? parity::floor_mod(deg, 360.0) : -parity::floor_mod(-deg, 360.0);
}

void arc(Plan& plan, const View& view, V2 c, V2 s, double sweep) {
  const V2 d = sub(s, c);
  // The item carries the box of the full circle; start and extent then choose the part that is
  // drawn.
  Item it = item(Look::arc, square(view.to_screen(c), len(d) * view.scale));
  // The angle is taken from sketch positions, where v points up, so it is anticlockwise on the
  // screen as Item asks; taken from screen points its sign would flip.
  it.start = std::atan2(d.v, d.u) * (180.0 / kPi);
  it.extent = arc_extent(sweep);
  plan.push_back(std::move(it));
}

}  // namespace kx::sketchpad::preview
