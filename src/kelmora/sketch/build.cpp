// Building sketches: ids, points, lines, arcs, circles, splines, relations and driving
// dimensions, the look-ups by id and by point, and whole shapes drawn in one call.
#include <cmath>
#include <numbers>
#include <string>
#include <unordered_set>

#include "bind.hpp"
#include "kx_messages.hpp"

namespace kx::sketch::bind {

using namespace py;

namespace {

// Keys go in as listed, and a Python dict keeps insertion order, so every record built here starts
// with a predictable layout. Building the whole dict before it is attached to the sketch lets
// callers finish their conversions first.
Obj record(std::initializer_list<std::pair<const char*, Obj>> fields) {
  Obj d = dict();
  for (const auto& [k, v] : fields) d.set_item(k, v);
  return d;
}

// Common last step of the add_ functions. It is the point where an entity record reaches the
// sketch, so a conversion that raises earlier leaves the entity list as it was.
Obj add_entity(const Obj& sk, const Obj& e, bool construction) {
  // The key is written only when true. An ordinary entity carries no "construction" at all, so
  // readers must treat a missing key as false.
  if (construction) e.set_item("construction", true_());
  append(list_for(sk, "entities"), e);
  return e["id"];
}

Obj pair_result(const std::pair<Ids, Ids>& r) { return tuple({id_list(r.first), id_list(r.second)}); }

}  // namespace

// The vector is separate from the sketch's list, so a caller can loop over it while the list
// itself grows. For reading only: unlike list_for(), it never creates the missing list, so
// appending to the result does not change the sketch.
std::vector<Obj> records(const Obj& sk, const char* key) {
  Obj v = get(sk, key);
  if (v.is_none() || !v.truthy()) return {};
  return to_vector(v);
}

Obj list_for(const Obj& sk, const char* key) {
  Obj v = get(sk, key);
  // Tests for None and not for emptiness: an empty list already in the sketch must be the one that
  // is returned, or appended records would land in a list that other holders of the old one don't
  // see.
  if (v.is_none()) {
    v = list();
    sk.set_item(key, v);
  }
  return v;
}

bool type_is(const Obj& e, const char* t) { return is_text(get(e, "type"), t); }

Obj id_list(const Ids& ids) { return list(ids); }

// Collects every text id in use, then counts up from 1 to the first gap: with P1 and P3 present
// the prefix P gives P2. Nothing is reserved, so two calls with no record appended between them
// return the same id. Each call reads the whole sketch again, which makes adding many entities one
// by one grow with the square of their number.
Obj new_id(const Obj& sk, const Obj& prefix) {
  std::unordered_set<std::string> used;
  // Entities and dimensions share one pool of ids. Relations are left out because the records made
  // by relate() carry no id.
  for (const char* key : {"entities", "dims"})
    for (const Obj& r : records(sk, key)) {
      Obj id = get(r, "id");
      // An id that is no text can't equal a candidate, so it is passed over.
      if (PyUnicode_Check(id.get())) used.insert(id.str());
    }
  const std::string head = prefix.str();
  // Ends without a bound of its own: the set is finite, so at most one more candidate than it has
  // members is tried.
  for (long long n = 1;; ++n) {
    std::string cand = head + std::to_string(n);
    if (!used.count(cand)) return str(cand);
  }
}

Obj add_point(const Obj& sk, const Obj& x, const Obj& y, bool construction) {
  Obj id = new_id(sk, str("P"));
  // Both coordinates are converted before add_entity() runs, so a bad y can't leave half a point
  // behind. Integers are stored as floats too.
  const double u = to_float(x), v = to_float(y);
  return add_entity(sk, record({{"type", str("point")}, {"id", id}, {"x", floating(u)}, {"y", floating(v)}}),
                    construction);
}

Obj add_point(const Obj& sk, Pt p) { return add_point(sk, floating(p.u), floating(p.v)); }

// p1 and p2 are stored as given, with no look-up. Lines that are to meet must name the same point
// id; equal coordinates under two ids are two separate points to users().
Obj add_line(const Obj& sk, const Obj& p1, const Obj& p2, bool construction) {
  Obj id = new_id(sk, str("L"));
  return add_entity(sk, record({{"type", str("line")}, {"id", id}, {"p1", p1}, {"p2", p2}}), construction);
}

// The order of p1 and p2 chooses the arc: swapping them gives the other part of the circle, since
// it runs counter-clockwise from p1. No radius is stored in the record.
Obj add_arc(const Obj& sk, const Obj& c, const Obj& p1, const Obj& p2, bool construction) {
  Obj id = new_id(sk, str("A"));
  return add_entity(sk, record({{"type", str("arc")}, {"id", id}, {"c", c}, {"p1", p1}, {"p2", p2}}), construction);
}

Obj add_circle(const Obj& sk, const Obj& c, const Obj& r, bool construction) {
  Obj id = new_id(sk, str("C"));
  // Converted before the record is added, so a radius that is no number leaves the sketch without
  // a new circle.
  const double radius = to_float(r);
  return add_entity(sk, record({{"type", str("circle")}, {"id", id}, {"c", c}, {"r", floating(radius)}}),
                    construction);
}

// The ids are copied into a new list, so later changes to the caller's vector don't reach the
// record. A closed spline is marked by its flag; the first id is not repeated at the end.
Obj add_spline(const Obj& sk, const std::vector<Obj>& pts, bool closed) {
  Obj id = new_id(sk, str("S"));
  return add_entity(sk, record({{"type", str("spline")}, {"id", id}, {"pts", list(pts)}, {"closed", boolean(closed)}}),
                    false);
}

std::vector<Obj> item_ids(const Obj& items) {
  // Text has to be caught first because a Python string is itself a sequence: "L1" must stay one
  // id and not become "L" and "1".
  if (PyUnicode_Check(items.get())) return {items};
  std::vector<Obj> out = to_vector(items);
  // Unwraps one level only, and only when the list or tuple stands alone: (["L1", "L2"],) gives L1
  // and L2, while ("L1", "L2") is returned as it is.
  if (out.size() == 1 && (PyList_Check(out[0].get()) || PyTuple_Check(out[0].get()))) return to_vector(out[0]);
  return out;
}

// Tries the relation on a deep copy, then repeats it on the real sketch. The whole sketch is
// copied for each call, so the shapes built below use plain relate(), whose items they have just
// made themselves.
Obj checked_relation(const Obj& sk, const Obj& kind, const std::vector<Obj>& items) {
  Obj constraints = import("kelmora.constraints");
  // The text test comes first, so a kind of another type gets the same SketchError as an unknown
  // name instead of reaching the membership test. The message uses repr() because kind may be any
  // object here.
  if (!PyUnicode_Check(kind.get()) || !constraints.attr("RELATIONS").contains(kind))
    throw Exception(constraints.attr("SketchError"),
                    "unknown relation " + kind.repr() + " (the relations are " +
                        str(", ").attr("join")(constraints.attr("RELATIONS")).str() + ")");
  // The solver's own reading of the relation, on a copy: kinds and ids of the items, their
  // number and combination; nothing is written into the sketch.
  Obj work = import("copy").attr("deepcopy")(sk);
  Obj r = relate(work, kind, items);
  // Called only for what it raises; the equations are dropped. The model is built after the
  // relation has been appended to the copy.
  constraints.attr("relation_equations")(constraints.attr("Model")(work), r);
  return relate(sk, kind, items);
}

// Appends without looking at kind or items. The returned record is the one in the list, so a
// change to it changes the sketch.
Obj relate(const Obj& sk, const Obj& kind, const std::vector<Obj>& items) {
  Obj r = record({{"type", kind}, {"items", list(items)}});
  append(list_for(sk, "relations"), r);
  return r;
}

Obj relate(const Obj& sk, const char* kind, std::initializer_list<Obj> items) {
  return relate(sk, str(kind), std::vector<Obj>(items));
}

// Builds the record on the side and appends it as the last step, so an error in the check, the
// value or the label position adds no dimension.
Obj dimension(const Obj& sk, const Obj& kind, const Obj& items, const Obj& value, const Obj& pos) {
  Obj d = record({{"id", new_id(sk, str("D"))}, {"type", kind}, {"items", list(item_ids(items))}});
  // The check runs on a copy that holds a placeholder value of 1.0, which keeps that number out of
  // the real record if anything fails.
  Obj probe = builtin("dict")(d);
  probe.set_item("value", floating(1.0));
  // Runs even when a value is given, because it also refuses wrong kinds and items. Its result,
  // the present size, is used only when value is None.
  Obj measured = import("kelmora.constraints").attr("check_dimension")(sk, probe);
  d.set_item("value", floating(to_float(value.is_none() ? measured : value)));
  if (!pos.is_none()) {
    const double u = to_float(pos[0]), v = to_float(pos[1]);
    d.set_item("pos", list({floating(u), floating(v)}));
  }
  append(list_for(sk, "dims"), d);
  return d;
}

// A linear search with Python equality; the first match wins. Dimensions have ids as well but are
// not searched.
Obj entity(const Obj& sk, const Obj& ident) {
  for (const Obj& e : records(sk, "entities"))
    if (get(e, "id") == ident) return e;
  throw KeyError(ident);
}

// Compares ids only and doesn't ask whether pid exists. The flag lets a record in once, even when
// it names the point twice, as a spline through P1, P2, P1 does.
std::vector<Obj> users(const Obj& sk, const Obj& pid) {
  std::vector<Obj> out;
  for (const Obj& e : records(sk, "entities")) {
    bool uses = false;
    if (type_is(e, "spline")) {
      Obj pts = get(e, "pts");
      if (!pts.is_none())
        for (const Obj& p : to_vector(pts)) uses = uses || p == pid;
    } else {
      // Each key is tested for presence first since the kinds differ: a line has no "c", a circle
      // only "c". Point records have none of the three and so never count as users.
      for (const char* k : {"p1", "p2", "c"}) {
        Obj key = str(k);
        uses = uses || (e.contains(key) && e[key] == pid);
      }
    }
    if (uses) out.push_back(e);
  }
  return out;
}

namespace {
// Lines joining the points in turn, and back to the first when closed.
std::pair<Ids, Ids> join_points(const Obj& sk, Ids points, bool closed, bool construction) {
  // Neighbouring lines share a point id, which joins them without coincident relations. Four
  // points give three lines when open and four when closed, the last from the fourth point back to
  // the first.
  Ids lines;
  for (size_t i = 1; i < points.size(); ++i) lines.push_back(add_line(sk, points[i - 1], points[i], construction));
  if (closed && !points.empty()) lines.push_back(add_line(sk, points.back(), points.front(), construction));
  return {points, lines};
}
}  // namespace

std::pair<Ids, Ids> polyline(const Obj& sk, const Poly& pts, bool closed, bool construction) {
  Ids points;
  // The points are added without the construction flag; only the lines receive it.
  for (const Pt& p : pts) points.push_back(add_point(sk, p));
  return join_points(sk, std::move(points), closed, construction);
}

std::pair<Ids, Ids> rectangle(const Obj& sk, double x, double y, double w, double h, bool construction) {
  auto out = polyline(sk, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, true, construction);
  for (size_t k = 0; k < 4; ++k) relate(sk, k % 2 ? "vertical" : "horizontal", {out.second[k]});
  return out;
}

namespace {
// The origin for a centre exactly at (0, 0), else a new point there.
Obj centre_point(const Obj& sk, double xc, double yc) {
  // An exact comparison: a centre at 1e-12 gets a point of its own. "O" is not in the entity list;
  // point_table() supplies it, so nothing is added for it here.
  if (xc == 0.0 && yc == 0.0) return str("O");
  return add_point(sk, {xc, yc});
}
}  // namespace

Obj circle(const Obj& sk, double xc, double yc, const Obj& r, bool construction) {
  Obj c = centre_point(sk, xc, yc);
  return add_circle(sk, c, r, construction);
}

std::pair<Ids, Ids> slot(const Obj& sk, double x1, double y1, double x2, double y2, double r) {
  const Pt a{x1, y1}, b{x2, y2};
  const double len = norm(b - a);
  // Written as a negated test so that a NaN length is refused too. It stands before the division
  // by len and before the first point is added.
  if (!(len > 0)) throw ValueError("a slot needs two different centres");
  const Pt d{(b.u - a.u) / len, (b.v - a.v) / len};
  // d turned a quarter turn to the left. Its side matters: the corner order and the arc directions
  // below both rest on it.
  const Pt m{-d.v, d.u};
  Ids pts{add_point(sk, a), add_point(sk, b)};
  // For centres (0,0) and (4,0) with r=1, m is (0,1) and the corners are (0,-1), (4,-1), (4,1),
  // (0,1), at places 2 to 5 of pts. Places 0 and 1 are the centres.
  for (const Pt& q : {a - r * m, b - r * m, b + r * m, a + r * m}) pts.push_back(add_point(sk, q));
  Obj l1 = add_line(sk, pts[2], pts[3]);
  // From (4,-1) counter-clockwise to (4,1) about (4,0) in that example, so it bulges outwards
  // through (5,0). With the ends swapped the arc would cut into the slot.
  Obj a1 = add_arc(sk, pts[1], pts[3], pts[4]);
  Obj l2 = add_line(sk, pts[4], pts[5]);
  // The other end, from (0,1) through (-1,0) to (0,-1). It finishes at the point where l1 starts,
  // which closes the loop l1, a1, l2, a2.
  Obj a2 = add_arc(sk, pts[0], pts[5], pts[2]);
  relate(sk, "tangent", {l1, a2});
  relate(sk, "tangent", {l1, a1});
  relate(sk, "tangent", {l2, a2});
  relate(sk, "tangent", {l2, a1});
  relate(sk, "equal", {a2, a1});
  return {pts, {l1, a1, l2, a2}};
}

std::pair<Ids, Ids> regular_polygon(const Obj& sk, double xc, double yc, double r, long n, double angle) {
  // Both limits are tested before the first entity is added, so a refused n leaves the sketch
  // unchanged.
  if (n < 3) throw ValueError("regular polygon: at least 3 sides");
  // each side is added with its relations one by one (far more would run for hours); the
  // legacy regular shapes, which are rebuilt with this, allow as many
  if (n > kMostPolygonSides) throw ValueError(msg::kPolygonTooManySides(std::to_string(kMostPolygonSides)));
  Obj c = centre_point(sk, xc, yc);
  // A construction helper that holds the corners at one distance from the centre. Neither its id
  // nor the centre's is in the returned pair.
  Obj circ = add_circle(sk, c, floating(r), true);
  const double a0 = angle * (std::numbers::pi / 180.0);
  Poly corners;
  for (long k = 0; k < n; ++k) {
    // Each angle is worked out from k directly, not by adding a step to the last one, so rounding
    // doesn't build up round the polygon. With n=4 and angle 0 the corners lie at 0, 90, 180 and
    // 270 degrees.
    const double t = a0 + (2 * std::numbers::pi * static_cast<double>(k)) / static_cast<double>(n);
    corners.push_back({xc + r * std::cos(t), yc + r * std::sin(t)});
  }
  auto out = polyline(sk, corners, true, false);
  for (const Obj& p : out.first) relate(sk, "coincident", {p, circ});
  // Every side is tied to the first, giving n-1 relations. Corners on one circle together with
  // equal sides are what keep the polygon regular when a solve moves it.
  for (size_t k = 1; k < out.second.size(); ++k) relate(sk, "equal", {out.second[0], out.second[k]});
  return out;
}

void def_build(Module& m) {
  m.def("new_id", "sk, prefix", [](Args& a) { return new_id(a["sk"], a["prefix"]); },
        "new_id(sk, prefix) -> str: the lowest free id prefix + number (\"P3\", \"L1\"), counted afresh\n"
        "from the ids of the sketch's entities and dimensions. prefix is P, L, A, C, S or D.");
  m.def("add_point", "sk, x, y, construction=False", [](Args& a) {
    return add_point(a["sk"], a["x"], a["y"], a["construction"].truthy());
  }, "add_point(sk, x, y, construction=False) -> str: adds a point at (x, y) in metres in the\n"
        "sketch plane and returns its new id (\"P<n>\"); construction points are not part of outlines.\n"
        "Raises ValueError (nothing added) when x or y is no number.");
  m.def("add_line", "sk, p1, p2, construction=False", [](Args& a) {
    return add_line(a["sk"], a["p1"], a["p2"], a["construction"].truthy());
  }, "add_line(sk, p1, p2, construction=False) -> str: adds a line from the point with id p1 to\n"
        "the point with id p2 and returns its new id (\"L<n>\"). The ids are not checked here: a\n"
        "missing point is reported when the sketch is used.");
  m.def("add_arc", "sk, c, p1, p2, construction=False", [](Args& a) {
    return add_arc(a["sk"], a["c"], a["p1"], a["p2"], a["construction"].truthy());
  }, "add_arc(sk, c, p1, p2, construction=False) -> str: adds an arc about the point with id c\n"
        "running counter-clockwise from point p1 to point p2 (its radius is the distance from c to\n"
        "p1) and returns its new id (\"A<n>\").");
  m.def("add_circle", "sk, c, r, construction=False", [](Args& a) {
    return add_circle(a["sk"], a["c"], a["r"], a["construction"].truthy());
  }, "add_circle(sk, c, r, construction=False) -> str: adds a circle of radius r (metres) about\n"
        "the point with id c and returns its new id (\"C<n>\"). Raises ValueError (nothing added) when\n"
        "r is no number.");
  m.def("add_spline", "sk, pts, closed=False", [](Args& a) {
    return add_spline(a["sk"], to_vector(a["pts"]), a["closed"].truthy());
  }, "add_spline(sk, pts, closed=False) -> str: adds a spline (centripetal Catmull-Rom) through\n"
        "the points with the listed ids, closed back to the first when closed, and returns its new\n"
        "id (\"S<n>\").");
  m.def("relate", "sk, kind, *items", [](Args& a) {
    // Python callers go through the checked version. *items arrives as one sequence, which is why
    // item_ids() has to unwrap a single list inside it.
    return checked_relation(a["sk"], a["kind"], item_ids(a["items"]));
  }, "relate(sk, kind, *items) -> dict: adds the relation {'type': kind, 'items': [...]} to\n"
     "sk['relations'] and returns that record. kind is one of constraints.RELATIONS\n"
     "(coincident, horizontal, vertical, parallel, perpendicular, collinear, equal, tangent,\n"
     "concentric, midpoint, symmetric, fix); the items are ids of the sketch's points and\n"
     "curves ('O' is the origin), given one by one or as one list, as dimension() takes them:\n"
     "relate(sk, 'parallel', 'L1', 'L2') or relate(sk, 'parallel', ['L1', 'L2']).\n"
     "Nothing moves until constraints.solve(sk). Raises constraints.SketchError (a\n"
     "ValueError) for an unknown kind, an id the sketch lacks, or items the kind cannot\n"
     "relate; the sketch is then unchanged.");
  m.def("dimension", "sk, kind, items, value=None, pos=None", [](Args& a) {
    return dimension(a["sk"], a["kind"], a["items"], a["value"], a["pos"]);
  }, "dimension(sk, kind, items, value=None, pos=None) -> dict: adds a driving dimension\n"
     "{'id': 'D<n>', 'type': kind, 'items': [...], 'value': v} (and 'pos' when given) to\n"
     "sk['dims'] and returns it. kind is one of constraints.DIMENSIONS (distance, hdistance,\n"
     "vdistance: metres; angle: degrees; radius, diameter: metres); items are the ids it\n"
     "measures, one id or a list of them, as relate() takes them. value (a number) is the\n"
     "size to drive to; None takes the present size, so nothing moves. pos is the label's\n"
     "place (u, v) in metres in the sketch plane. Nothing moves until constraints.solve(sk).\n"
     "Raises constraints.SketchError (a ValueError) for an unknown kind, an id the sketch\n"
     "lacks or items the kind cannot measure, and ValueError for a value that is no number;\n"
     "the sketch is then unchanged.");
  m.def("entity", "sk, ident", [](Args& a) { return entity(a["sk"], a["ident"]); },
        "entity(sk, ident) -> dict: the entity record with that id (the record itself, not a copy).\n"
        "Raises KeyError when the sketch has none.");
  m.def("users", "sk, pid", [](Args& a) { return list(users(a["sk"], a["pid"])); },
        "users(sk, pid) -> list: the entity records that use the point pid as an end, a centre or a\n"
        "spline point, in sketch order.");

  m.def("polyline", "sk, pts, closed=True, construction=False", [](Args& a) {
    Obj sk = a["sk"];
    Ids points;
    // Adds the points here instead of calling polyline(), so the coordinates reach add_point() as
    // Python objects and get its number check.
    for (const Obj& p : to_vector(a["pts"])) {
      // Exactly two are wanted, unlike poly_of(), which reads the first two columns and passes
      // over the rest.
      if (p.len() != 2) throw TypeError("each position of a polyline needs two coordinates");
      points.push_back(add_point(sk, p[0], p[1]));
    }
    return pair_result(join_points(sk, std::move(points), a["closed"].truthy(), a["construction"].truthy()));
  }, "polyline(sk, pts, closed=True, construction=False) -> (point ids, line ids): new points at\n"
        "the positions pts ((x, y) pairs in metres) joined by lines in turn, and back to the first\n"
        "when closed. Raises TypeError for a position that is not two numbers.");
  m.def("rectangle", "sk, x, y, w, h, construction=False", [](Args& a) {
    return pair_result(rectangle(a["sk"], to_float(a["x"]), to_float(a["y"]), to_float(a["w"]), to_float(a["h"]),
                                 a["construction"].truthy()));
  }, "rectangle(sk, x, y, w, h, construction=False) -> (point ids, line ids): a rectangle of\n"
        "four lines from the corner (x, y), w wide and h high (metres), kept horizontal and vertical\n"
        "by relations. Raises ValueError when a size is no number.");
  m.def("circle", "sk, xc, yc, r, construction=False", [](Args& a) {
    return circle(a["sk"], to_float(a["xc"]), to_float(a["yc"]), a["r"], a["construction"].truthy());
  }, "circle(sk, xc, yc, r, construction=False) -> str: a circle of radius r about (xc, yc)\n"
        "(metres), its centre the origin when that is (0, 0), else a new point; returns the\n"
        "circle's id. Raises ValueError when a value is no number.");
  m.def("slot", "sk, x1, y1, x2, y2, r", [](Args& a) {
    return pair_result(slot(a["sk"], to_float(a["x1"]), to_float(a["y1"]), to_float(a["x2"]), to_float(a["y2"]),
                            to_float(a["r"])));
  }, "slot(sk, x1, y1, x2, y2, r) -> (point ids, curve ids): a straight slot between the centres\n"
        "(x1, y1) and (x2, y2) of half width r (metres): two parallel lines tangent to two half\n"
        "circles, with relations that keep the shape. Raises ValueError when the centres coincide.");
  m.def("regular_polygon", "sk, xc, yc, r, n, angle=90.0", [](Args& a) {
    return pair_result(regular_polygon(a["sk"], to_float(a["xc"]), to_float(a["yc"]), to_float(a["r"]),
                                       a["n"].as<long long>(), to_float(a["angle"])));
  }, "regular_polygon(sk, xc, yc, r, n, angle=90.0) -> (point ids, line ids): n equal sides with\n"
        "their corners on a construction circle of radius r (metres) about (xc, yc), the first\n"
        "corner at angle degrees from the u axis. Raises ValueError for fewer than 3 sides or more\n"
        "than 10000.");
}

}  // namespace kx::sketch::bind
