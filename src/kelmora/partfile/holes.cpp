// Hole features: dimensions from the metric table or the user's values, positions, the
// drilling direction and the box of the removed material.
#include <cmath>

#include "partfile.hpp"
#include "kx_messages.hpp"

using namespace kx::py;

namespace kx::partfile::bind {

namespace {

// Compares with the exact table name, "M6" for example, and gives nullptr for a size that has no
// row. The row lives in a static table, so the pointer stays valid.
const HoleSize* find_size(const Obj& size) {
  for (const HoleSize& s : hole_sizes())
    if (eq(size, s.name)) return &s;
  return nullptr;
}

}  // namespace

// Gives the dimensions in metres, from the table's millimetres or from the user's own diameter.
// The type is checked first, and the widths last, once the user's values and the standard ones
// have been merged.
Obj hole_dims(const Obj& q) {
  Obj kind = param(q, "hole", "type");
  if (!(eq(kind, "simple") || eq(kind, "cbore") || eq(kind, "csk") || eq(kind, "tapped")))
    throw ValueError("unknown hole type '" + text(kind) + "'");
  Obj size = param(q, "hole", "size");
  Obj out = dict();
  double d;
  // A value of zero means the standard one: for M6 a "cbore_d" of 0 becomes 0.011, while 0.012 is
  // kept.
  auto given = [&](const char* key, double standard) {
    double v = num0(q, key);
    out.set_item(key, v != 0.0 ? v : standard);
  };
  if (eq(size, "custom")) {
    d = num0(q, "diameter");
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(d > 0)) throw ValueError(msg::kHoleDiameter());
    out.set_item("d", d);
    // Without a table row the standards follow from the diameter: d = 0.01 gives a counterbore
    // 0.018 wide and 0.01 deep and a countersink 0.02 wide. A custom hole gets no "thread_d" or
    // "pitch".
    given("cbore_d", 1.8 * d);
    given("cbore_depth", d);
    given("csk_d", 2 * d);
  } else {
    const HoleSize* row = find_size(size);
    if (!row) throw ValueError(msg::kHoleSize(text(size)));
    Obj fit = param(q, "hole", "fit");
    double clearance;
    if (eq(fit, "close")) clearance = row->close;
    else if (eq(fit, "normal")) clearance = row->normal;
    else if (eq(fit, "loose")) clearance = row->loose;
    else throw ValueError(msg::kHoleFit());
    // A tapped hole takes the tap drill whatever the fit, though the fit must still be a known
    // word. M6 gives 0.005 tapped and 0.0066 with the normal fit.
    d = (eq(kind, "tapped") ? row->tap_drill : clearance) * 0.001;
    out.set_item("d", d);
    // The thread diameter is read from the row's name: "M6" without its first letter is 6, hence
    // 0.006. A new row must keep the form of one letter and a number.
    out.set_item("thread_d", to_float(str(std::string(row->name).substr(1))) * 0.001);
    out.set_item("pitch", row->pitch * 0.001);
    given("cbore_d", row->cbore_d * 0.001);
    given("cbore_depth", row->cbore_depth * 0.001);
    given("csk_d", row->csk_d * 0.001);
  }
  given("csk_angle", 90.0);
  // A record without "end" counts as blind here, although new records start with "through".
  // "depth" is put out for blind holes only, and hole_box tells the two sorts apart by that key.
  if (eq(get(q, "end", str("blind")), "blind")) {
    double depth = num0(q, "depth");
    if (!(depth > 0)) throw ValueError(msg::kHoleDepth());
    out.set_item("depth", depth);
  }
  if (eq(kind, "cbore") && !(to_float(out["cbore_d"]) > d))
    throw ValueError(msg::kCounterboreNarrow());
  if (eq(kind, "csk") && !(to_float(out["csk_d"]) > d)) throw ValueError(msg::kCountersinkNarrow());
  return out;
}

Points hole_points(const Obj& q) {
  Obj sk = q["sketch"];
  Obj ents = get(sk, "entities");
  std::vector<Obj> uv;
  if (ents.truthy())
    for (const Obj& e : to_vector(ents))
      if (eq(get(e, "type"), "point") && !get(e, "construction").truthy())
        uv.push_back(list({floating(to_float(e["x"])), floating(to_float(e["y"]))}));
  // Refused here, so hole_box can rely on at least one position when it calls bounds.
  if (uv.empty()) throw ValueError(msg::kHolePlace());
  Obj table = import("numpy").attr("array")(list(uv), "dtype"_a = builtin("float"));
  return points(sketch_module().attr("to_model")(sk, table));
}

// The sign is fixed here for hole_box and the Python side alike; the default runs against the
// normal, into the material below the sketch.
V3 hole_axis(const Obj& q) {
  V3 n = sketch_normal(q["sketch"]);
  return get(q, "reverse").truthy() ? n : n * -1.0;
}

// Puts a cube of half side rmax round both ends of every hole, which covers the hole in whatever
// direction it runs, with some room to spare along the axis. A simple M6 hole of normal fit at the
// origin, 0.01 deep along -z, gives z from -0.0133 to 0.0033.
std::pair<V3, V3> hole_box(const Obj& q, double through) {
  Obj dims = hole_dims(q);
  Obj kind = get(q, "type");
  double rmax = to_float(dims["d"]);
  if (eq(kind, "cbore")) rmax = std::max(to_float(dims["cbore_d"]), rmax);
  if (eq(kind, "csk")) rmax = std::max(to_float(dims["csk_d"]), rmax);
  rmax *= 0.5;
  const V3 a = hole_axis(q);
  const double L = dims.contains(str("depth")) ? to_float(dims["depth"]) : through;
  const V3 r = {rmax, rmax, rmax};
  Points all;
  for (const V3& p : hole_points(q)) {
    const V3 bottom = p + a * L;
    all.insert(all.end(), {p - r, p + r, bottom - r, bottom + r});
  }
  return bounds(all);
}

void define_holes(Module& m) {
  m.def("hole_dims", "q", [](Args& a) { return hole_dims(a["q"]); },
        "Diameters and depths of a hole feature in metres: d, [thread_d, pitch,] cbore_d,\n"
        "cbore_depth, csk_d, csk_angle (degrees) [, depth].");
  m.def("hole_points", "q", [](Args& a) {
    Obj out = list();
    for (const V3& p : hole_points(a["q"])) append(out, array3(p));
    return out;
  }, "The model positions of the holes: the sketch's points that are not construction points.");
  m.def("hole_axis", "q", [](Args& a) { return array3(hole_axis(a["q"])); },
        "The drilling direction: against the sketch normal, along it when 'reverse'.");
  m.def("_hole_bbox", "q, through=0.0", [](Args& a) {
    Obj t = a["through"];
    // A "through" of None or 0 gives length zero, so the box of a through hole then covers just
    // the surroundings of its positions.
    auto [lo, hi] = hole_box(a["q"], t.truthy() ? to_float(t) : 0.0);
    return box(lo, hi);
  }, "The box (lo, hi) round the material a hole feature removes; through is the length of a\n"
     "through hole.");
}

}  // namespace kx::partfile::bind
