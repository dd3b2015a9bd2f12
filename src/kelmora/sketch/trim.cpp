// Crossings of sketch curves, positions along them, and the trim tool that cuts away the
// piece of a line, arc or circle between crossings.
#include <algorithm>

#include "bind.hpp"
#include "kx_messages.hpp"

namespace kx::sketch::bind {

using namespace py;

namespace {

// The kinds that can be trimmed are also the kinds that can cut; a spline is neither.
bool cuts(const Obj& e) { return type_is(e, "line") || type_is(e, "arc") || type_is(e, "circle"); }

// The plane curve of a line, arc or circle record.
Curve curve_of(const PointTable& P, const Obj& e) {
  if (type_is(e, "line")) return line_curve(P.of(e, e["p1"]), P.of(e, e["p2"]));
  // What is not a line has a centre, and what is not a circle either is read as an arc, so trim
  // filters with cuts before calling this.
  const Pt c = P.of(e, e["c"]);
  if (type_is(e, "circle")) return circle_curve(c, to_float(e["r"]));
  return arc_curve(c, P.of(e, e["p1"]), P.of(e, e["p2"]));
}

struct Crossing {
  double t;
  Pt q;
  Obj by;  // the cutting entity
};

// Every item equal to `from` in the records' "items" replaced by `to`.
void rename_items(const Obj& sk, const char* key, const Obj& from, const Obj& to) {
  for (const Obj& r : records(sk, key)) {
    Obj items = list();
    for (const Obj& x : to_vector(r["items"])) append(items, x == from ? to : x);
    r.set_item("items", items);
  }
}

// Collects the crossings first and changes the sketch afterwards, so P and E describe it as it
// was. A circle becomes one arc or is deleted; a line or arc is deleted, shortened or split in
// two, depending on which sides of near have a crossing.
void trim(const Obj& sk, const Obj& ident, const Obj& near) {
  Obj e = entity(sk, ident);
  if (!cuts(e)) throw ValueError(msg::kOnlyTrimmable());
  const Pt at{to_float(near[0]), to_float(near[1])};
  const PointTable P = point_table(sk);
  const Curve E = curve_of(P, e);
  const bool round = type_is(e, "circle");
  std::vector<Crossing> xs;
  for (const Obj& o : records(sk, "entities")) {
    if (o.is(e) || !cuts(o)) continue;
    for (const Pt& q : crossings(E, curve_of(P, o))) {
      const double t = curve_param(E, q);
      // Crossings at the ends of a line or arc do not count, or a neighbour joined at a corner
      // would cut off a piece of no length. A circle has no ends and keeps them all.
      if (round || (1e-9 < t && t < 0.999999999)) xs.push_back({t, q, o});
    }
  }
  const double tn = curve_param(E, at);
  if (round) {
    // One crossing or none bounds no piece of a circle, so the whole circle goes.
    if (xs.size() < 2) {
      delete_ids(sk, list({ident}));
      return;
    }
    std::stable_sort(xs.begin(), xs.end(), [](const Crossing& a, const Crossing& b) { return a.t < b.t; });
    // after is the first crossing past near and before the last one ahead of it; both wrap round
    // the circle. With crossings at 0.2 and 0.7 and near at 0.9, none lies past near, so after
    // wraps to 0.2, and before is 0.7.
    const Crossing* after = &xs.front();
    for (const Crossing& x : xs)
      if (x.t > tn) {
        after = &x;
        break;
      }
    const Crossing* before = &xs.back();
    for (auto it = xs.rbegin(); it != xs.rend(); ++it)
      if (it->t < tn) {
        before = &*it;
        break;
      }
    Obj a = add_point(sk, after->q), b = add_point(sk, before->q);
    // The kept arc runs from after to before, the part of the circle that near is not on.
    Obj arc = add_arc(sk, e["c"], a, b);
    relate(sk, "coincident", {a, after->by["id"]});
    relate(sk, "coincident", {b, before->by["id"]});
    // Dimensions and relations that named the circle are handed to the arc before the circle
    // leaves the list.
    rename_items(sk, "dims", ident, arc);
    rename_items(sk, "relations", ident, arc);
    Obj kept = list();
    for (const Obj& x : records(sk, "entities"))
      if (!x.is(e)) append(kept, x);
    sk.set_item("entities", kept);
    return;
  }
  // xs is not sorted on this path, so the nearest crossing on each side is found by comparing.
  const Crossing *before = nullptr, *after = nullptr;
  for (const Crossing& x : xs) {
    if (x.t < tn && (!before || x.t > before->t)) before = &x;
    if (x.t > tn && (!after || x.t < after->t)) after = &x;
  }
  if (!before && !after) {
    delete_ids(sk, list({ident}));
    return;
  }
  if (before && after) {
    Obj a = add_point(sk, before->q), b = add_point(sk, after->q);
    // The old end is saved before p2 is overwritten. With crossings at 0.3 and 0.6 and near at
    // 0.5, e keeps 0 to 0.3, and piece, a copy with its own id, takes 0.6 to 1.
    Obj end = e["p2"];
    e.set_item("p2", a);
    Obj piece = builtin("dict")(e);
    piece.set_item("id", new_id(sk, str(type_is(e, "line") ? "L" : "A")));
    piece.set_item("p1", b);
    piece.set_item("p2", end);
    append(list_for(sk, "entities"), piece);
    relate(sk, "coincident", {a, before->by["id"]});
    relate(sk, "coincident", {b, after->by["id"]});
    return;
  }
  // With a crossing on one side, the cut reaches the far end. For a crossing at 0.4 and near at
  // 0.8, p2 moves to the crossing and 0 to 0.4 stays; with near at 0.2, p1 moves instead.
  const Crossing* x = before ? before : after;
  const char* key = before ? "p2" : "p1";
  Obj p = add_point(sk, x->q);
  Obj old = e[key];
  e.set_item(key, p);
  relate(sk, "coincident", {p, x->by["id"]});
  // Done last, when e no longer refers to its old end.
  drop_point(sk, old);
}

}  // namespace

void def_trim(Module& m) {
  m.def("_line_params", "a, b, p", [](Args& a) {
    return floating(line_param(pt_of(a["a"]), pt_of(a["b"]), pt_of(a["p"])));
  }, "Where the foot of p lies along the segment a-b: 0 at a, 1 at b.");
  m.def("_intersections", "sk, e, other", [](Args& a) {
    const PointTable P = point_table(a["sk"]);
    const Curve E = curve_of(P, a["e"]);
    Obj out = list();
    for (const Pt& q : crossings(E, curve_of(P, a["other"]))) append(out, vec_of(q));
    return out;
  }, "The points where one line, arc or circle of the sketch crosses another.");
  m.def("_param", "sk, e, q", [](Args& a) {
    const PointTable P = point_table(a["sk"]);
    return floating(curve_param(curve_of(P, a["e"]), pt_of(a["q"])));
  }, "Position of q along a line, arc or circle: 0 at its start, 1 at its end.");
  m.def("trim", "sk, ident, near", [](Args& a) {
    trim(a["sk"], a["ident"], a["near"]);
    return none();
  }, "trim(sk, ident, near) -> None: cuts away the piece of the line, arc or circle ident between\n"
        "its crossings with other curves that holds the point near (u, v) in metres; the cut ends\n"
        "are tied to the crossing curves by coincident relations. Raises KeyError for an unknown id\n"
        "and ValueError for another kind of entity or a missing point.");
}

}  // namespace kx::sketch::bind
