// Closed shapes of the older sketch form: worded field reading, corners, fillets, outlines.
#include <cmath>
#include <numbers>

#include "bind.hpp"

namespace kx::sketch::bind {

using namespace py;

namespace {

// Gives the word that opens a refusal: the record's type as text, or "entity" where it has none,
// so a message can be formed even for a record without a type.
std::string type_text(const Obj& e) {
  Obj k = str("type");
  return e.contains(k) ? e[k].str() : "entity";
}

// Missing, None and empty points all go to polygon_corners as an empty list, so the refusal for
// too few corners is worded in one place.
Poly drawn_points(const Obj& e) {
  Obj pts = get(e, "points");
  Poly out;
  if (pts.is_none() || !pts.truthy()) return polygon_corners(out);
  for (const Obj& p : to_vector(pts)) {
    // Checked before the coordinates are read, so a point with three coordinates is refused
    // instead of losing its third one.
    if (p.len() != 2) throw ValueError("polygon: every point needs two coordinates");
    out.push_back({to_float(p[0]), to_float(p[1])});
  }
  return polygon_corners(out);
}

// Keeps one entry per corner, with None for a corner that stays sharp, so positions in the result
// match positions in the corner list.
Obj fillet_list(const std::vector<std::optional<Fillet>>& fs) {
  Obj out = list();
  for (const auto& f : fs)
    append(out, f ? tuple({vec_of(f->in), vec_of(f->centre), vec_of(f->out)}) : none());
  return out;
}

}  // namespace

// A missing key and a value that cannot be read as a number both leave v empty and get the same
// refusal. The finite test comes before the sign test because NaN <= 0 is false and would pass the
// latter. A circle with r = 0 and positive set gives "circle: 'r' must be greater than zero".
double num_field(const Obj& e, const char* key, bool positive) {
  const std::string head = type_text(e) + ": '" + key + "' must be ";
  Obj k = str(key);
  std::optional<double> v;
  if (e.contains(k)) v = try_float(e[k]);
  if (!v) throw ValueError(head + "a number");
  if (!std::isfinite(*v)) throw ValueError(head + "finite");
  if (positive && *v <= 0) throw ValueError(head + "greater than zero");
  return *v;
}

// Fields are read in the order xc, yc, r, so with several bad fields the first of them is the one
// named in the refusal.
std::array<double, 3> circle_fields(const Obj& e) {
  const double xc = num_field(e, "xc", false), yc = num_field(e, "yc", false);
  return {xc, yc, num_field(e, "r", true)};
}

// Width and height must be positive. This makes (x, y) the corner with the smallest coordinates
// and lets corners_of list the corners counter-clockwise.
std::array<double, 4> rectangle_fields(const Obj& e) {
  const double x = num_field(e, "x", false), y = num_field(e, "y", false);
  const double w = num_field(e, "w", true), h = num_field(e, "h", true);
  return {x, y, w, h};
}

// Reads both centres before the radius; only the radius has to be positive, since a centre may lie
// anywhere.
std::array<double, 5> slot_fields(const Obj& e) {
  const double x1 = num_field(e, "x1", false), y1 = num_field(e, "y1", false);
  const double x2 = num_field(e, "x2", false), y2 = num_field(e, "y2", false);
  return {x1, y1, x2, y2, num_field(e, "r", true)};
}

// None, zero and other values that count as false mean sharp corners. A negative radius is
// returned as it is, and fillets makes no arc for it.
double corner_radius(const Obj& e) {
  Obj r = get(e, "radius");
  return r.is_none() || !r.truthy() ? 0.0 : to_float(r);
}

Poly corners_of(const Obj& e) {
  Obj t = e["type"];
  if (is_text(t, "rectangle")) {
    const auto [x, y, w, h] = rectangle_fields(e);
    // For x = 1, y = 2, w = 3, h = 4 the corners are (1, 2), (4, 2), (4, 6), (1, 6).
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  }
  if (is_text(t, "polygon")) return drawn_points(e);
  if (is_text(t, "regular")) {
    const double xc = num_field(e, "xc", false), yc = num_field(e, "yc", false);
    const double r = num_field(e, "r", true);
    // The side count is read as a real number and rounded half to even: 5.5 and 6.5 both give 6
    // sides.
    const long n = regular_sides(num_field(e, "n", true));
    // The default of 90 degrees puts the first corner straight above the centre. A 0 written in
    // the record is kept as 0 and is not replaced by the default.
    Obj angle = get(e, "angle", floating(90.0));
    const double deg = angle.is_none() || !angle.truthy() ? 0.0 : to_float(angle);
    return regular_corners(xc, yc, r, n, deg * (std::numbers::pi / 180.0));
  }
  throw ValueError("'" + t.str() + "' has no corners");
}

// Turns a legacy record into sample points. Its n is the sampling density of round parts and is
// used as given: the outline function passes it through sample_count first, while area uses a
// fixed 48.
Poly outline_of(const Obj& e, long n) {
  Obj t = get(e, "type");
  if (is_text(t, "circle")) {
    const auto [xc, yc, r] = circle_fields(e);
    return circle_outline(xc, yc, r, n);
  }
  if (is_text(t, "slot")) {
    const auto [x1, y1, x2, y2, r] = slot_fields(e);
    return slot_outline(x1, y1, x2, y2, r, n);
  }
  if (is_text(t, "rectangle") || is_text(t, "polygon") || is_text(t, "regular")) {
    Poly pts = corners_of(e);
    return cornered_outline(std::move(pts), corner_radius(e), n);
  }
  throw ValueError("unknown sketch entity '" + t.str() + "'");
}

// The public functions here take e first, so the module setup wraps them and turns errors from
// reading a malformed record into a ValueError. The underscored ones are skipped there and raise
// what they raise.
void def_legacy(Module& m) {
  m.def("_num", "e, key, positive=False", [](Args& a) {
    Obj key = a["key"];
    // The temporary string behind c_str() lives until the end of the full expression, so the
    // pointer stays valid during num_field.
    return floating(num_field(a["e"], key.str().c_str(), a["positive"].truthy()));
  }, "A numeric field of a legacy shape, or a worded refusal.");

  m.def("_points", "e", [](Args& a) {
    Obj out = list();
    for (const Pt& p : drawn_points(a["e"])) append(out, pair_of(p));
    return out;
  }, "The corner list of a polygon record.");

  m.def("corners", "e", [](Args& a) {
    Obj out = list();
    for (const Pt& p : corners_of(a["e"])) append(out, pair_of(p));
    return out;
  }, "corners(e) -> list: the corners (u, v) in metres of a rectangle, polygon or regular polygon\n"
        "record, in the order its sides run. Raises ValueError or KeyError for a record without\n"
        "usable corners.");

  m.def("_fillets", "pts, r", [](Args& a) {
    return fillet_list(fillets(poly_of(a["pts"]), to_float(a["r"])));
  }, "Tangent arcs (p_in, centre, p_out) rounding every corner, None where a corner stays sharp.");

  m.def("_arc", "c, a, b, n", [](Args& a) {
    const Pt c = pt_of(a["c"]), from = pt_of(a["a"]), to = pt_of(a["b"]);
    return array_of(short_arc_points(c, from, to, a["n"].as<long long>()));
  }, "n points along the shorter arc about c from a to b, a excluded.");

  m.def("outline", "e, n=48", [](Args& a) {
    return array_of(outline_of(a["e"], sample_count(a["n"])));
  }, "outline(e, n=48) -> array: the counter-clockwise closed outline (u, v) in metres of a legacy\n"
        "shape record (rectangle, circle, polygon, regular, slot), an array (m, 2), n points per\n"
        "circle (1 to 1,000,000). Raises ValueError for a shape with missing or unusable sizes.");

  m.def("area", "e", [](Args& a) {
    // Round parts are measured through their samples, so a circle's area is that of a polygon and
    // not exactly pi r^2. The absolute value makes the result independent of the direction of
    // travel.
    return floating(std::fabs(signed_area(outline_of(a["e"], 48))));
  }, "area(e) -> float: the area in square metres enclosed by a legacy shape's outline. Raises\n"
        "ValueError as outline does.");
}

}  // namespace kx::sketch::bind
