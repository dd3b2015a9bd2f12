// What a click does with each drawing tool: the dispatch over the active tool, line and
// centreline chains, points, circles (centre, diameter, three points), rectangles (corner,
// centre, three points), regular polygons, arcs, slots and splines. A click reads the tool
// and its progress once; every change of the sketch is one edit handed to change, so it is
// solved at once and one undo step. Points made only to carry a shape are marked "_auto".
#include <cmath>

#include "render.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

using Branch = void (*)(const Obj& self, const Obj& st, const Obj& tool, const Obj& p);

Obj pick(const Obj& self, double x, double y) { return self.attr("pick")(x, y); }
Obj field(const Obj& p, const char* name) { return p.attr(name); }
// None is what counts as absent here; the attribute itself has to exist on the pick.
bool has(const Obj& p, const char* name) { return !p.attr(name).is_none(); }
double dist(V2 a, V2 b) { return std::hypot(b.u - a.u, b.v - a.v); }
void redraw(const Obj& self) { self.attr("redraw")(); }
// Puts a new dictionary in place instead of emptying the old one, so a handler that calls this can
// go on reading the picks it took from its own st.
void reset(const Obj& self) { self.setattr("state", dict()); }
Obj one(const char* key, const Obj& value) {
  Obj d = dict();
  d.set_item(key, value);
  return d;
}
void mark_auto(const Obj& sk, const Obj& id) { entity(sk, id).set_item("_auto", true); }
// The first click of a tool that takes several: its pick p, kept under `key`, becomes the
// tool's whole progress. True when this click was that first one.
bool started(const Obj& self, const Obj& st, const char* key, const Obj& p) {
  // When this returns true the caller's st is the replaced dictionary, and anything written to it
  // is lost. Further progress has to go through self's state, as arc does with its turn.
  if (st.contains(key)) return false;
  self.setattr("state", one(key, p));
  return true;
}

// Each click after the first adds one line and makes its end the next start. The progress holds
// "start" (the pick to draw from), "last_id" (the point the next line shares) and "first_id" (the
// point that closes the chain).
void line_chain(const Obj& self, const Obj& st, const Obj& tool, const Obj& at) {
  Obj p = at;
  if (started(self, st, "start", p)) return redraw(self);
  Obj a = st["start"];
  // The snap may move the click and name a relation. Only the moved pick is used from here on, so
  // the length test, the new point and the closing test agree on one position.
  Obj snapped = self.attr("_snap_line")(a, p);
  p = snapped[0];
  Obj rel = snapped[1];
  const V2 ua = pick_uv(a), up = pick_uv(p);
  // The limit grows with the coordinates because their rounding does: a start at u = 500 gives
  // 5e-10, and one within 1 of the origin gives 1e-12. A click this close to the start is ignored
  // and the chain stays open.
  if (dist(ua, up) <= 1e-12 * std::max({1.0, std::abs(ua.u), std::abs(ua.v)})) return;
  // The edit captures by value, but its copy of this object refers to the same dictionary, which
  // is how the two point ids get out of the edit.
  Obj made = dict();
  const bool construction = equals(tool, "centreline");
  const bool ok = kept(self, [=] {
    Obj sk = self.attr("sk"), sm = sketch_mod();
    // From the second line on the previous end point is used again by its id, so neighbouring
    // lines share one point. Only the first line has to find or make a point for its start pick.
    Obj start = st.contains("last_id") ? st["last_id"] : self.attr("_point_for")(a);
    Obj end = self.attr("_point_for")(p);
    Obj line = sm.attr("add_line")(sk, start, end, construction);
    if (!rel.is_none()) sm.attr("relate")(sk, rel, line);
    made.set_item("a", start);
    made.set_item("b", end);
  }, "make");
  if (ok) {
    // Progress moves on only when the edit was kept. After a refused edit the old start stands and
    // the user can click again from there.
    if (!st.contains("first_id")) st.set_item("first_id", made["a"]);
    st.set_item("last_id", made["b"]);
    // The position is read back from the sketch, not taken from the click, since solving the edit
    // may have moved the point.
    st.set_item("start", new_pick(xy(self.attr("sk"), made["b"]), made["b"]));
    // A click that snapped to the chain's first point closes the outline, as the third line of a
    // triangle does, so the next click begins a new chain.
    if (has(p, "point") && field(p, "point") == st["first_id"]) reset(self);
  }
  redraw(self);
}

void point_tool(const Obj& self, const Obj&, const Obj&, const Obj& p) {
  // There is already a point under the click, so a second one on top of it is not made.
  if (has(p, "point")) return;
  const V2 uv = pick_uv(p);
  // Carries over the curve under the click, if there is one, so that _attach can tie the new point
  // to it.
  Obj q = new_pick(uv, none(), field(p, "on"));
  kept(self, [=] {
    Obj pid = sketch_mod().attr("add_point")(self.attr("sk"), uv.u, uv.v);
    self.attr("_attach")(pid, q);
  }, "add_point");
}

void circle(const Obj& self, const Obj& st, const Obj&, const Obj& p) {
  if (started(self, st, "c", p)) return;
  Obj c = st["c"];
  const double r = dist(pick_uv(c), pick_uv(p));
  // Written as a negated comparison so that a radius that is not a number is turned away along
  // with zero. The centre stays in the progress, and the next click can still finish the circle.
  if (!(r > 0)) return;
  // Progress is dropped before the edit runs, so the tool starts afresh whether or not the edit is
  // kept. The edit holds its own references to both picks.
  reset(self);
  kept(self, [=] {
    Obj sk = self.attr("sk"), sm = sketch_mod();
    Obj circ = sm.attr("add_circle")(sk, self.attr("_point_for")(c), r);
    // A second click on an existing point ties that point to the circle; elsewhere the click only
    // sets the radius.
    if (has(p, "point")) sm.attr("relate")(sk, "coincident", field(p, "point"), circ);
  }, "make");
}

void circle_2pt(const Obj& self, const Obj& st, const Obj&, const Obj& p) {
  if (started(self, st, "a", p)) return;
  Obj a = st["a"];
  const V2 ua = pick_uv(a), up = pick_uv(p);
  // The two clicks are the ends of a diameter: (0, 0) and (6, 8) lie 10 apart, which gives radius
  // 5 and centre (3, 4).
  const double r = dist(ua, up) / 2;
  if (!(r > 0)) return;
  reset(self);
  kept(self, [=] {
    Obj sk = self.attr("sk"), sm = sketch_mod();
    Obj centre = sm.attr("add_point")(sk, (ua.u + up.u) / 2, (ua.v + up.v) / 2);
    // Nobody clicked this centre, it was computed, so it is marked as a point that only carries
    // the shape.
    mark_auto(sk, centre);
    Obj circ = sm.attr("add_circle")(sk, centre, r);
    for (const Obj& q : {a, p})
      if (has(q, "point")) sm.attr("relate")(sk, "coincident", field(q, "point"), circ);
  }, "make");
}

void circle_3pt(const Obj& self, const Obj& st, const Obj&, const Obj& p) {
  // All three picks are gathered in one list inside the same dictionary, so this tool does not go
  // through started, which would replace that dictionary.
  if (!st.contains("picks")) st.set_item("picks", list());
  Obj picks = st["picks"];
  append(picks, p);
  if (picks.len() < 3) {
    redraw(self);
    return;
  }
  std::vector<Obj> ps = to_vector(picks);
  auto fit = circle_through(pick_uv(ps[0]), pick_uv(ps[1]), pick_uv(ps[2]));
  // Comes before the test of the fit, so three points on one line are given up too and the next
  // click is the first of a new circle.
  reset(self);
  if (!fit) {
    say(self, gui::N_("The three points lie on one line: no circle passes through them."));
    return;
  }
  const V2 centre = fit->first;
  const double r = fit->second;
  kept(self, [=] {
    Obj sk = self.attr("sk"), sm = sketch_mod();
    Obj c = sm.attr("add_point")(sk, centre.u, centre.v);
    mark_auto(sk, c);
    Obj circ = sm.attr("add_circle")(sk, c, r);
    for (const Obj& q : ps)
      if (has(q, "point")) sm.attr("relate")(sk, "coincident", field(q, "point"), circ);
  }, "make");
}

// The corner points of an upright rectangle, marked "_auto".
std::vector<Obj> upright(const Obj& sk, V2 lo, V2 size) {
  Obj made = sketch_mod().attr("rectangle")(sk, lo.u, lo.v, size.u, size.v);
  std::vector<Obj> corners = to_vector(made[0]);
  for (const Obj& id : corners) mark_auto(sk, id);
  return corners;
}

void rectangle(const Obj& self, const Obj& st, const Obj&, const Obj& p) {
  if (started(self, st, "a", p)) return;
  Obj a = st["a"];
  const V2 ua = pick_uv(a), up = pick_uv(p);
  // Lower corner and size come out the same whichever way the user drags: clicks at (5, 1) and (2,
  // 4) give lo (2, 1) and size (3, 3).
  const V2 lo{std::min(ua.u, up.u), std::min(ua.v, up.v)}, size{std::abs(up.u - ua.u), std::abs(up.v - ua.v)};
  if (!(size.u > 0) || !(size.v > 0)) return;
  reset(self);
  kept(self, [=] {
    Obj sk = self.attr("sk");
    std::vector<Obj> corners = upright(sk, lo, size);
    // Each click is joined to the corner it fell on. With clicks at (5, 1) and (2, 4) these are
    // corner 1, lower right, and corner 3, upper left.
    for (const Obj& q : {a, p}) self.attr("_attach")(corners[corner_index(lo, size, pick_uv(q))], q);
  }, "make");
}

void rect_centre(const Obj& self, const Obj& st, const Obj&, const Obj& p) {
  if (started(self, st, "c", p)) return;
  Obj c = st["c"];
  const V2 uc = pick_uv(c), up = pick_uv(p);
  // The click gives half the size on each axis: centre (10, 10) and click (13, 8) give half (3,
  // 2), so lo is (7, 8) and the size (6, 4).
  const V2 half{std::abs(up.u - uc.u), std::abs(up.v - uc.v)};
  if (!(half.u > 0) || !(half.v > 0)) return;
  reset(self);
  kept(self, [=] {
    Obj sk = self.attr("sk"), sm = sketch_mod();
    const V2 lo{uc.u - half.u, uc.v - half.v}, size{2 * half.u, 2 * half.v};
    std::vector<Obj> corners = upright(sk, lo, size);
    // Both diagonals are construction lines. Tying the centre to the midpoint of one is enough, as
    // the diagonals of a rectangle cross at their common midpoint.
    Obj diagonal = sm.attr("add_line")(sk, corners[0], corners[2], true);
    sm.attr("add_line")(sk, corners[1], corners[3], true);
    sm.attr("relate")(sk, "midpoint", self.attr("_point_for")(c), diagonal);
    self.attr("_attach")(corners[corner_index(lo, size, up)], p);
  }, "make");
}

void rect_3pt(const Obj& self, const Obj& st, const Obj&, const Obj& p) {
  if (started(self, st, "a", p)) return;
  if (!st.contains("b")) {
    // A second click exactly on the first is ignored. This keeps l above zero when the third click
    // divides by it.
    if (dist(pick_uv(st["a"]), pick_uv(p)) != 0) st.set_item("b", p);
    return;
  }
  Obj a = st["a"], b = st["b"];
  const V2 ua = pick_uv(a), ub = pick_uv(b), up = pick_uv(p);
  const V2 d{ub.u - ua.u, ub.v - ua.v};
  const double l = std::hypot(d.u, d.v);
  // The unit normal to the left of the direction from a to b.
  const V2 n{-d.v / l, d.u / l};
  // The signed width, measured across the first side; how far along it the click lies does not
  // matter. With a (0, 0), b (4, 0) and a click at (9, -3), w is -3 and the far corners are (4,
  // -3) and (0, -3).
  const double w = (up.u - ub.u) * n.u + (up.v - ub.v) * n.v;
  if (w == 0) return;
  reset(self);
  kept(self, [=] {
    Obj sk = self.attr("sk"), sm = sketch_mod();
    // The corners run a, b, beyond b, beyond a. The relations below count on this order: side 0 is
    // the clicked one, and sides 0 and 2, like 1 and 3, face each other.
    Obj pts = list(std::vector<Obj>{as_list(ua), as_list(ub), as_list({ub.u + w * n.u, ub.v + w * n.v}),
                                    as_list({ua.u + w * n.u, ua.v + w * n.v})});
    Obj made = sm.attr("polyline")(sk, pts, true);
    std::vector<Obj> corners = to_vector(made[0]), sides = to_vector(made[1]);
    for (const Obj& id : corners) mark_auto(sk, id);
    // One right angle and two pairs of parallels fix all four angles; another right angle would
    // say nothing new.
    sm.attr("relate")(sk, "perpendicular", sides[0], sides[1]);
    sm.attr("relate")(sk, "parallel", sides[0], sides[2]);
    sm.attr("relate")(sk, "parallel", sides[1], sides[3]);
    // Only the first two clicks are joined to what they snapped to. The third gives just the width
    // and need not lie on a corner.
    self.attr("_attach")(corners[0], a);
    self.attr("_attach")(corners[1], b);
  }, "make");
}

void polygon(const Obj& self, const Obj& st, const Obj&, const Obj& p) {
  if (started(self, st, "c", p)) return;
  Obj c = st["c"];
  const V2 uc = pick_uv(c), up = pick_uv(p);
  const V2 v{up.u - uc.u, up.v - uc.v};
  const double r = std::hypot(v.u, v.v);
  if (!(r > 0)) return;
  // Goes through the interpreter's int, so the option may also be a text such as "8"; without the
  // option the polygon has 6 sides.
  const long long n = import("builtins").attr("int")(get(self.attr("opts"), "sides", integer(6))).as<long long>();
  if (n < 3) {
    // The progress is kept here, so the user can raise the number of sides and click again about
    // the same centre.
    say(self, gui::N_("A polygon needs at least 3 sides."));
    return;
  }
  reset(self);
  // The direction of the click in degrees: a click straight above the centre gives 90.
  const double angle = std::atan2(v.v, v.u) * 180.0 / 3.14159265358979323846;
  kept(self, [=] {
    Obj sk = self.attr("sk");
    // The centre is not taken from the call's result but found by comparison: it is the first
    // point entity that was not there before and is not a corner. This needs the ids from before
    // the polygon is made.
    std::unordered_set<std::string> before;
    for (const Obj& e : to_vector(sk["entities"])) before.insert(get(e, "id", str("")).str());
    Obj made = sketch_mod().attr("regular_polygon")(sk, uc.u, uc.v, r, n, angle);
    std::vector<Obj> corners = to_vector(made[0]);
    std::unordered_set<std::string> corner_ids;
    for (const Obj& id : corners) corner_ids.insert(id.str()), mark_auto(sk, id);
    for (const Obj& e : to_vector(sk["entities"])) {
      const std::string id = get(e, "id", str("")).str();
      if (before.count(id) || corner_ids.count(id) || !equals(get(e, "type"), "point")) continue;
      e.set_item("_auto", true);
      self.attr("_attach")(e["id"], c);
      break;
    }
  }, "make");
}

void arc(const Obj& self, const Obj& st, const Obj&, const Obj& p) {
  // Written to self's state, since started has just replaced the dictionary that st refers to.
  if (started(self, st, "c", p)) return self.attr("state").set_item("turn", 0.0);
  Obj c = st["c"];
  const V2 uc = pick_uv(c), up = pick_uv(p);
  if (!st.contains("s")) {
    if (!(dist(uc, up) > 0)) return;
    st.set_item("s", p);
    // In radians, from the centre to the start click; with "turn" at zero it is the starting value
    // for following the direction in which the arc is drawn.
    st.set_item("last_angle", std::atan2(up.v - uc.v, up.u - uc.u));
    st.set_item("turn", 0.0);
    return;
  }
  Obj s = st["s"];
  auto end = arc_end(uc, pick_uv(s), up);
  if (!end) return;
  // Only the sign of the turn counts, and zero is taken as anticlockwise. It is read before reset,
  // with the rest of the progress.
  const bool ccw = to_float(get(st, "turn", floating(0.0))) >= 0;
  // The end takes the computed position but keeps what the click snapped to.
  Obj e = new_pick(*end, field(p, "point"), field(p, "on"));
  reset(self);
  kept(self, [=] {
    Obj point_for = self.attr("_point_for");
    Obj cid = point_for(c), sid = point_for(s), eid = point_for(e);
    // The direction is carried by the order of the ends alone, so a clockwise arc is stored with
    // start and end exchanged.
    if (ccw) sketch_mod().attr("add_arc")(self.attr("sk"), cid, sid, eid);
    else sketch_mod().attr("add_arc")(self.attr("sk"), cid, eid, sid);
  }, "make");
}

void slot(const Obj& self, const Obj& st, const Obj&, const Obj& p) {
  if (started(self, st, "a", p)) return;
  Obj a = st["a"];
  const V2 ua = pick_uv(a), up = pick_uv(p);
  if (!st.contains("b")) {
    if (dist(ua, up) > 0) st.set_item("b", p);
    return;
  }
  Obj b = st["b"];
  const V2 ub = pick_uv(b);
  const V2 d{ub.u - ua.u, ub.v - ua.v};
  const double l = std::hypot(d.u, d.v);
  // The distance of the third click from the line through a and b, on either side and also past
  // its ends: with a (0, 0), b (10, 0) and a click at (25, -2) the radius is 2.
  const double r = std::abs((up.u - ua.u) * (-d.v / l) + (up.v - ua.v) * (d.u / l));
  if (!(r > 0)) return;
  reset(self);
  kept(self, [=] {
    Obj sk = self.attr("sk");
    Obj made = sketch_mod().attr("slot")(sk, ua.u, ua.v, ub.u, ub.v, r);
    std::vector<Obj> pts = to_vector(made[0]);
    for (const Obj& id : pts) mark_auto(sk, id);
    // The first two points returned are the ends of the slot's axis, in the order of the clicks.
    self.attr("_attach")(pts[0], a);
    self.attr("_attach")(pts[1], b);
  }, "make");
}

void spline(const Obj& self, const Obj& st, const Obj&, const Obj& p) {
  if (!st.contains("picks")) st.set_item("picks", list());
  Obj picks = st["picks"];
  append(picks, p);
  // Closing needs three distinct points before the click on the first one again.
  if (picks.len() >= 4 && has(p, "point") && field(p, "point") == field(picks[0], "point")) {
    // The closing click is already in the list and the progress is left as it is, because
    // end_chain has to read the picks from it.
    self.attr("end_chain")();
    return;
  }
  redraw(self);
}

struct Row {
  const char* tool;
  Branch branch;
};

}  // namespace

// The callable owns a copy of body with all it captured, so it stays valid after the click handler
// has returned.
Obj make_edit(std::function<void()> body, const char* name) {
  return gui::callable([body](const std::vector<Obj>&) {
    body();
    return none();
  }, name);
}

// True when change accepted the edit. Callers that carry progress from one click to the next must
// look at it.
bool kept(const Obj& self, std::function<void()> body, const char* name) {
  return self.attr("change")(make_edit(std::move(body), name)).truthy();
}

Obj new_pick(V2 uv, Obj point, Obj on) { return this_mod().attr("Pick")(uv_obj(uv), "point"_a = point, "on"_a = on); }

V2 pick_uv(const Obj& p) { return to_v2(p.attr("uv")); }

// Takes the untranslated text and translates it here, so callers pass it marked with N_.
void say(const Obj& self, const char* text) {
  self.setattr("message", gui::tr(text));
  self.attr("update_status")();
}

Obj as_list(V2 p) { return list(std::vector<Obj>{floating(p.u), floating(p.v)}); }

void add_tools(Class& c) {
  c.def("click", "self, x, y", [](Args& a) -> Obj {
    static const Row rows[] = {
        {"line", line_chain},   {"centreline", line_chain}, {"rectangle", rectangle}, {"circle", circle},
        {"arc", arc},           {"slot", slot},             {"polygon", polygon},     {"spline", spline},
        {"rect_centre", rect_centre}, {"rect_3pt", rect_3pt}, {"circle_2pt", circle_2pt},
        {"circle_3pt", circle_3pt},   {"point", point_tool},
    };
    Obj self = a.self(), tool = self.attr("tool"), st = self.attr("state");
    const double x = to_float(a["x"]), y = to_float(a["y"]);
    for (const Row& r : rows)
      if (equals(tool, r.tool)) {
        // The pick is made only for drawing tools; the modify tools get the bare canvas position.
        // A tool that is neither does nothing.
        r.branch(self, st, tool, pick(self, x, y));
        return none();
      }
    if (is_modify(tool)) modify_click(self, st, tool, x, y);
    return none();
  }, "One click of the active tool at the canvas position (x, y).");

  // The snaps are tried from the strongest to the weakest and only the first is used: a pick with
  // both a point and a curve is merged with the point. A pick with none leaves the new point free.
  c.def("_attach", "self, pid, p", [](Args& a) -> Obj {
    Obj self = a.self(), sk = self.attr("sk"), pid = a["pid"], p = a["p"], sm = sketch_mod();
    if (has(p, "point")) this_mod().attr("merge_point")(sk, pid, field(p, "point"));
    else if (has(p, "mid")) sm.attr("relate")(sk, "midpoint", pid, field(p, "mid"));
    else if (has(p, "on")) sm.attr("relate")(sk, "coincident", pid, field(p, "on"));
    return none();
  }, "Joins a point just made to what its click snapped to: the point itself, a midpoint or\n"
     "a curve.");

  c.def("_corner_index", "self, lo, size, uv", [](Args& a) {
    return integer(corner_index(to_v2(a["lo"]), to_v2(a["size"]), to_v2(a["uv"])));
  }, "The corner (0 lower left, then anticlockwise) of the quarter of a rectangle holding uv.");
}

}  // namespace kx::sketchpad
