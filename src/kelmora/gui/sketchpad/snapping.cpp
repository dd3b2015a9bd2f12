// Click snapping: a pointer position becomes a Pick at an existing point, a line's
// midpoint, the nearest position on a curve, or a position lined up with points or put on
// the grid; new points are made from picks, and new lines straightened.
#include <cmath>

#include "sketchpad.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

// Builds a Pick from numbers. The default for guides is evaluated at each call, so picks do not
// share one list as they would with a Python default argument.
Obj make_pick(V2 uv, Obj point = none(), Obj on = none(), Obj mid = none(), Obj guides = list(), bool grid = false) {
  return this_mod().attr("Pick")(uv_obj(uv), "point"_a = point, "on"_a = on, "mid"_a = mid, "guides"_a = guides,
                                  "grid"_a = grid);
}

}  // namespace

void add_snapping(Class& c) {
  c.def("snapping", "self", [](Args& a) -> Obj {
    Obj attribute_error = import("builtins").attr("AttributeError");
    try {
      return boolean(gui::AppRef::of(a.self()).settings().attr("get")("sketch_snap", true).truthy());
    } catch (const error_already_set&) {
      // An editor that lacks the app or its settings counts as snapping on, like a setting that
      // was never stored. Any other error is passed on.
      if (clear_error_if(attribute_error)) return true_();
      throw;
    }
  }, "Whether clicks snap to midpoints, alignments and the grid (setting \"sketch_snap\").");

  c.def("grid_step", "self", [](Args& a) { return floating(kx::sketchpad::grid_step(to_float(a.self().attr("scale")))); },
        "The grid spacing in metres (40 to 100 pixels on screen); 0.0 without a usable scale.");

  c.def("_project_onto", "self, ident, uv", [](Args& a) -> Obj {
    Obj sk = a.self().attr("sk"), e = entity(sk, a["ident"]);
    const V2 p = to_v2(a["uv"]);
    Obj t = e["type"];
    if (equals(t, "line")) return uv_obj(project_segment(xy(sk, e["p1"]), xy(sk, e["p2"]), p));
    if (equals(t, "circle") || equals(t, "arc")) {
      const V2 c = xy(sk, e["c"]);
      double r;
      if (equals(t, "circle")) {
        r = to_float(e["r"]);
      } else {
        // An arc's radius is taken from its centre and first end: with the centre at (0, 0) and p1
        // at (3, 4) it is 5.
        const V2 p1 = xy(sk, e["p1"]);
        r = std::hypot(p1.u - c.u, p1.v - c.v);
      }
      return uv_obj(project_circle(c, r, p));
    }
    // For other types, such as a spline, the position comes back unchanged.
    return a["uv"];
  }, "The nearest position on the entity `ident` to uv (the whole circle of an arc).");

  c.def("pick", "self, x, y, skip=()", [](Args& a) -> Obj {
    Obj self = a.self(), sk = self.attr("sk"), skip = a["skip"];
    const double x = to_float(a["x"]), y = to_float(a["y"]), radius = pick_px();
    const View view = editor_view(self);
    const V2 uv = view.to_sketch(x, y);
    // Dimensions are left out of the search, so a click on a dimension's text lands on the
    // geometry or the free position there.
    Obj hit = self.attr("find")(x, y, "dims"_a = false, "skip"_a = skip);
    const bool snap = self.attr("snapping")().truthy();
    if (!hit.is_none()) {
      // An existing point wins over everything else, and does so with snapping off as well.
      if (kind(sk, hit) == "point") return make_pick(xy(sk, hit), hit);
      Obj e = entity(sk, hit);
      if (snap && equals(e["type"], "line")) {
        const V2 p1 = xy(sk, e["p1"]), p2 = xy(sk, e["p2"]);
        const V2 m{0.5 * (p1.u + p2.u), 0.5 * (p1.v + p2.v)};
        const V2 s = view.to_screen(m);
        // Measured on screen, so the reach is the same at any zoom. With a radius of 8, a pointer
        // 4 and 3 pixels off the midpoint (distance 5) snaps; one 7 and 5 off (about 8.6) falls
        // through to the nearest position on the line.
        if (std::hypot(s.u - x, s.v - y) <= radius) return make_pick(m, none(), hit, hit);
      }
      Obj on = self.attr("_project_onto")(hit, uv_obj(uv));
      return this_mod().attr("Pick")(on, "on"_a = hit);
    }
    if (!snap) return make_pick(uv);
    std::vector<V2> pts;
    const Scan found = scan(sk);
    // Spares a Python membership test per point when nothing is to be skipped.
    const bool any_skip = skip.len() > 0;
    for (size_t i = 0; i < found.point_ids.size(); ++i)
      if (!any_skip || !skip.contains(found.point_ids[i])) pts.push_back(found.point_at[i]);
    const Snap s = align(view, pts, x, y, radius, kx::sketchpad::grid_step(view.scale));
    Obj guides = list();
    // The guide numbers index pts, which lacks the skipped points, and not found.point_at. A
    // negative number means no guide on that axis, so the list holds none, one or two (axis,
    // position) pairs.
    for (int ax = 0; ax < 2; ++ax)
      if (s.guide[ax] >= 0) append(guides, tuple({integer(ax), uv_obj(pts[s.guide[ax]])}));
    return make_pick(s.out, none(), none(), none(), guides, s.grid);
  }, "Where a click at (x, y) lands: a point, a line's midpoint, a curve, or a position lined\n"
     "up with points or on the grid.");

  // Adds to the sketch unless the pick already names a point, so it belongs inside an edit handed
  // to change, as in end_chain.
  c.def("_point_for", "self, p, construction=False", [](Args& a) -> Obj {
    Obj self = a.self(), sk = self.attr("sk"), p = a["p"], sm = sketch_mod();
    if (!p.attr("point").is_none()) return p.attr("point");
    const V2 uv = to_v2(p.attr("uv"));
    Obj id = sm.attr("add_point")(sk, uv.u, uv.v, a["construction"]);
    entity(sk, id).set_item("_auto", true);
    Obj mid = p.attr("mid"), on = p.attr("on");
    // mid is tested first because a midpoint pick carries the same line in on as well; the new
    // point then gets the midpoint relation alone.
    if (!mid.is_none()) {
      sm.attr("relate")(sk, "midpoint", id, mid);
    } else if (!on.is_none()) {
      const std::string k = kind(sk, on);
      // A point picked on any other kind of curve is made without a relation.
      if (k == "line" || k == "arc" || k == "circle") sm.attr("relate")(sk, "coincident", id, on);
    }
    return id;
  }, "The id of the point a pick stands for: the point snapped to, or a new one joined to the\n"
     "midpoint or curve it was clicked on.");

  c.def("_snap_line", "self, a, b", [](Args& a) -> Obj {
    Obj pa = a["a"], pb = a["b"];
    const V2 ua = to_v2(pa.attr("uv")), ub = to_v2(pb.attr("uv"));
    const V2 d{ub.u - ua.u, ub.v - ua.v};
    // Two equal positions have no direction to judge, so no relation is offered.
    if (d.u == 0 && d.v == 0) return tuple({pb, none()});
    // An existing point is not moved to straighten a line, so the relation is given only when the
    // line is already exactly level or upright.
    if (!pb.attr("point").is_none()) {
      switch (exact_straight(d)) {
        case Straight::horizontal: return tuple({pb, str("horizontal")});
        case Straight::vertical: return tuple({pb, str("vertical")});
        default: return tuple({pb, none()});
      }
    }
    // A midpoint pick is likewise kept where it is.
    if (!pb.attr("mid").is_none()) return tuple({pb, none()});
    switch (near_straight(d)) {
      // The end takes the start's v: from (0, 0), an end at (10, 0.1) judged nearly level becomes
      // (10, 0). on is carried over so that _point_for still joins the end to its curve; the old
      // guides and grid mark are not.
      case Straight::horizontal: return tuple({make_pick({ub.u, ua.v}, none(), pb.attr("on")), str("horizontal")});
      case Straight::vertical: return tuple({make_pick({ua.u, ub.v}, none(), pb.attr("on")), str("vertical")});
      default: return tuple({pb, none()});
    }
  }, "A new line's end made exactly level or upright when nearly so, with the relation to add.");
}

}  // namespace kx::sketchpad
