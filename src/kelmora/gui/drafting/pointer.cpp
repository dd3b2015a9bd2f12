// The mouse on the sheet: the four canvas handlers route presses, motions and releases to
// the gesture under way (a view drag, a dimension drag, a detail outline, a pan) or to the
// active tool; the wheel zooms about the pointer; the hover cursor; the view under a sheet
// point; snapping to a view's points and circles; and dragging views with their alignment.
#include "drafting.hpp"

#include <cmath>

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::drafting {

namespace {

// Tests for None rather than truthiness, so a selection or index of 0 still counts as set. The
// field is read with plain attr, so it must already exist on the object; fields that may not exist
// yet are read with attr_or instead.
bool set(const Obj& self, const char* field) { return !self.attr(field).is_none(); }

double norm2(const Obj& v) { return std::hypot(fl(v[0]), fl(v[1])); }

// Names a view for status text. Names listed in VIEW_LABEL are translated and lowercased. For
// others the first four characters are dropped as a prefix, so "det_B" gives label "B" and reads
// "detail B", while any other prefix reads "section B-B". A name of four characters or fewer is
// used whole.
std::string view_words(const Obj& name) {
  Obj labels = module().attr("VIEW_LABEL");
  if (labels.contains(name))
    return str(gui::tr("view", labels[name].as<std::string>().c_str())).attr("lower")().as<std::string>();
  std::string n = builtin("str")(name).as<std::string>();
  std::string label = n.size() > 4 ? n.substr(4) : n;
  if (n.rfind("det_", 0) == 0) return format(gui::tr("detail {label}"), "label"_a = label);
  return format(gui::tr("section {label}-{label}"), "label"_a = label);
}

void cursor(const Obj& self, const char* shape) {
  gui::tcl_guard([&] { widget_of(self).attr("configure")("cursor"_a = shape); });
}

}  // namespace

// The handlers share their state through fields on the object: _drag, _dimdrag and _press are
// filled by a press, and _shape is tested alongside them. None means that gesture is idle. Motion
// and release test _drag, _dimdrag and _shape in the same order, so a new gesture needs a field, a
// branch in both handlers and a place in that order.
void add_pointer(Class& c) {
  c.def(
      "_scroll", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), e = a["e"];
        // Matplotlib leaves xdata as None when the pointer is outside the axes, so there is no
        // point to zoom about.
        if (self.attr("sheet").is_none() || e.attr("xdata").is_none() || self.attr("_view").is_none()) return none();
        Obj view = self.attr("_view");
        Window w = zoom(window_of(view), fl(e.attr("xdata")), fl(e.attr("ydata")), equals(e.attr("button"), "up"));
        // The third item of the view is carried over unchanged; only the window is replaced.
        self.setattr("_view", view_obj(w, view[2]));
        self.attr("draw")();
        return none();
      },
      "Wheel: 0.85 of the width per notch away from the user (1/0.85 towards), about the pointer.");
  c.def_staticmethod(
      "_q", "e",
      [](Args& a) -> Obj {
        Obj e = a["e"];
        if (e.attr("xdata").is_none() || e.attr("ydata").is_none()) return none();
        return point(fl(e.attr("xdata")), fl(e.attr("ydata")));
      },
      "The sheet point of a canvas event, or None outside the canvas.");
  c.def_staticmethod(
      "_shift", "e",
      [](Args& a) -> Obj {
        Obj e = a["e"];
        long long state = 0;
        Obj g = e.attr_or("guiEvent", none());
        Obj s = g.is_none() ? none() : g.attr_or("state", none());
        // A missing, None or zero state leaves the bit mask at 0, so the key text alone decides. A
        // state that int() rejects with TypeError or ValueError does the same, and other
        // exceptions propagate.
        if (s.truthy()) {
          Obj passed = tuple({Obj::borrow(PyExc_TypeError), Obj::borrow(PyExc_ValueError)});
          try {
            state = builtin("int")(s).as<long long>();
          } catch (const error_already_set&) {
            if (!clear_error_if(passed)) throw;
          }
        }
        Obj key = e.attr_or("key", none());
        std::string k = key.truthy() ? builtin("str")(key).as<std::string>() : "";
        return boolean(k.find("shift") != std::string::npos || (state & 1));
      },
      "Whether Shift is held: \"shift\" in the event's key text, or Tk's Shift bit in its state.");
  // The order of the tests is the priority: right button cancels a tool, then detail tools, then
  // other tools, then dimensions, then views, and last the pan. The middle button matches none of
  // the earlier branches, so it pans even with a tool active; the right button pans only when
  // there is no tool.
  c.def(
      "_press_event", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), e = a["e"];
        if (self.attr("sheet").is_none() || e.attr("xdata").is_none()) return none();
        // Takes keyboard focus, so key presses after a click on the sheet go to this widget.
        gui::tcl_guard([&] { widget_of(self).attr("focus_set")(); });
        Obj q = self.attr("_q")(e), tool = self.attr("tool"), button = e.attr("button");
        bool b1 = button == integer(1), b2 = button == integer(2), b3 = button == integer(3);
        if (b3 && !tool.is_none()) {
          self.attr("cancel_tool")();
          return none();
        }
        // Must come before the general tool branch, which would otherwise treat the press as a
        // plain click instead of the start of an outline.
        if (b1 && !tool.is_none() && module().attr("DETAIL_TOOLS").contains(tool)) {
          self.attr("_detail_press")(q);
          return none();
        }
        if (b1 && !tool.is_none()) {
          self.attr("click")(q, "horizontal"_a = self.attr("_shift")(e));
          return none();
        }
        // While busy, a left press picks neither a dimension nor a view and falls through to the
        // pan.
        if (b1 && !self.attr("busy").truthy()) {
          // Dimensions are tried before views because one may lie inside a view's box; the other
          // way round it could not be picked there.
          Obj i = self.attr("_dim_at")(q);
          if (!i.is_none()) {
            self.attr("select_dim")(i);
            Obj d = dict();
            d.set_item("i", i);
            d.set_item("q", q);
            d.set_item("moved", false_());
            self.setattr("_dimdrag", d);
            return none();
          }
          // A press that misses the dimensions drops the current selection, whether it then starts
          // a view drag or a pan.
          if (set(self, "_sel")) self.attr("select_dim")(none());
          Obj name = self.attr("_view_at")(q);
          if (!name.is_none()) {
            self.attr("_start_drag")(name, e);
            return none();
          }
        }
        // Keeps the pixel position and the view as they were at the press. Motion works from these
        // fixed values, so the pan does not add up rounding from step to step.
        if (b1 || b2 || b3) self.setattr("_press", tuple({e.attr("x"), e.attr("y"), self.attr("_view")}));
        return none();
      },
      "A press on the sheet: leaves or drives the tool, picks a dimension, starts a view drag or a pan.");
  c.def(
      "_mm_per_pixel", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        Window w = window_of(self.attr("_view"));
        double width = widget_of(self).attr("winfo_width")().as<double>();
        // A window 420 mm wide on a canvas of 1050 pixels gives 0.4 mm per pixel. The floor of 1
        // avoids dividing by zero for a widget without a width.
        return floating((w.x1 - w.x0) / std::max(1.0, width));
      },
      "Paper millimetres per canvas pixel at the current zoom.");
  c.def(
      "_motion", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), e = a["e"];
        // Gestures come before the tool preview and the hover. The view drag needs only pixel
        // positions, so it goes on when the pointer leaves the axes, while the dimension and
        // outline drags skip motions without a sheet point.
        if (set(self, "_drag")) {
          if (!e.attr("x").is_none()) self.attr("_drag_to")(e);
          return none();
        }
        Obj q = self.attr("_q")(e);
        if (set(self, "_dimdrag")) {
          if (!q.is_none()) self.attr("_dim_drag_to")(q);
          return none();
        }
        if (set(self, "_shape")) {
          if (!q.is_none()) self.attr("_detail_drag")(q, self.attr("_shift")(e));
          return none();
        }
        if (set(self, "_press") && !e.attr("x").is_none()) {
          Obj p = self.attr("_press");
          double m = fl(self.attr("_mm_per_pixel")());
          Obj at = p[2];
          // The shift is the whole distance from the press, applied to the view saved then.
          // Applying it to the current view would count the earlier motion again.
          Window w = pan(window_of(at), fl(e.attr("x")) - fl(p[0]), fl(e.attr("y")) - fl(p[1]), m);
          self.setattr("_view", view_obj(w, at[2]));
          self.attr("draw")();
          return none();
        }
        if (set(self, "tool") && !q.is_none() && set(self, "sheet")) {
          self.attr("_tool_preview")(q, self.attr("_shift")(e));
          return none();
        }
        self.attr("_hover")(e);
        return none();
      },
      "Pointer motion: continues the gesture under way, previews the tool, or sets the hover cursor.");
  c.def(
      "_release", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), e = a["e"];
        // Cleared whatever gesture was active, so later motion no longer pans.
        self.setattr("_press", none());
        // The view drag takes no point from this event: it ends at the shift stored by the last
        // motion. The other two receive the release point, which is None outside the axes.
        if (set(self, "_drag")) self.attr("_end_drag")();
        else if (set(self, "_dimdrag")) self.attr("_end_dim_drag")(self.attr("_q")(e));
        else if (set(self, "_shape")) self.attr("_detail_release")(self.attr("_q")(e), self.attr("_shift")(e));
        return none();
      },
      "A release ends the pan and the gesture under way.");
  c.def(
      "_hover", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), q = self.attr("_q")(a["e"]);
        // The hit tests below run only when ready is true, so they never receive a None point.
        // Dimensions win over views, matching what a left press would pick.
        bool ready = set(self, "sheet") && !set(self, "tool") && !q.is_none();
        bool on_dim = ready && !self.attr("_dim_at")(q).is_none();
        bool over = on_dim || (ready && !self.attr("_view_at")(q).is_none());
        cursor(self, on_dim ? "hand2" : over ? "fleur" : "");
        return none();
      },
      "The cursor: a hand over a dimension, the four-way arrow over a view, else the default.");
  c.def(
      "_view_at", "self, q",
      [](Args& a) -> Obj {
        Obj self = a.self(), sheet = self.attr("sheet"), best = none();
        if (sheet.is_none()) return best;
        // The views' boxes on the paper, worked out once per laid-out sheet (a projection's
        // extent runs over all its lines).
        Obj kept = self.attr_or("_boxes", none());
        // The cache is valid for one sheet object, compared by identity. Changing a sheet's views
        // in place would leave old boxes here, so a new layout has to arrive as a new object.
        // Holding the sheet in the tuple also keeps its identity from being reused.
        if (kept.is_none() || !kept[0].is(sheet)) {
          Obj boxes = list();
          for (auto& [name, placed] : items(sheet.attr("views"))) {
            Obj box = placed["projection"].attr("bbox")();
            // Layout read back below: 0 name, 1 and 2 origin, 3 scale, 4 and 5 lower corner, 6 and
            // 7 upper corner. The corners are in the projection's own units, before scale and
            // origin.
            append(boxes, tuple({name, placed["origin"][0], placed["origin"][1], placed["scale"], box[0][0], box[0][1],
                                 box[1][0], box[1][1]}));
          }
          kept = tuple({sheet, boxes});
          self.setattr("_boxes", kept);
        }
        double q[2] = {fl(a["q"][0]), fl(a["q"][1])};
        for (const Obj& b : to_vector(kept[1])) {
          double o[2] = {fl(b[1]), fl(b[2])}, lo[2] = {fl(b[4]), fl(b[5])}, hi[2] = {fl(b[6]), fl(b[7])};
          // There is no early exit, so where boxes overlap the later view replaces the earlier
          // one.
          if (in_view_box(q, o, fl(b[3]), lo, hi)) best = b[0];
        }
        return best;
      },
      "The name of the view whose box (widened by 4 mm) holds q; the last such view of the sheet.");
  c.def(
      "_snap", "self, name, q, points_only=False",
      [](Args& a) -> Obj {
        Obj self = a.self(), sheet = self.attr("sheet"), name = a["name"];
        if (name.is_none() || sheet.is_none() || !sheet.attr("views").contains(name)) return none();
        Obj v = sheet.attr("views")[name], P = v["projection"];
        double qx = fl(a["q"][0]), qy = fl(a["q"][1]), ox = fl(v["origin"][0]), oy = fl(v["origin"][1]);
        double f = fl(v["scale"]);
        // At 0.4 mm per pixel, 8 pixels are 3.2 mm and the 4 mm floor applies; at 1 mm per pixel
        // the reach is 8 mm.
        double bd = std::max(8 * fl(self.attr("_mm_per_pixel")()), 4.0);
        Obj best = none(), array = import("numpy").attr("array");
        for (const Obj& s : to_vector(P.attr("snap"))) {
          double x = ox + fl(s[0]) * f, y = oy + fl(s[1]) * f, d = std::hypot(x - qx, y - qy);
          if (d < bd) {
            // The sheet point is scaled and placed, but the target keeps the projection's own
            // coordinates, which do not depend on where the view sits or on its scale. The strict
            // comparison lets the first of two equally near points win.
            best = tuple({point(x, y), tuple({str("point"), array(s, "dtype"_a = builtin("float"))})});
            bd = d;
          }
        }
        // Any point in reach beats every circle, even one whose rim is nearer.
        if (!best.is_none() || a["points_only"].truthy()) return best;
        for (const Obj& circle : to_vector(P.attr("circles"))) {
          Obj c = circle[0], r = circle[1];
          double x = ox + fl(c[0]) * f, y = oy + fl(c[1]) * f;
          // Distance is measured to the rim, yet the point returned is the centre. With centre
          // (100, 50), radius 10 and scale 2 the rim is 20 mm out, so a pointer at (121, 50) is 1
          // mm away and yields (100, 50).
          double d = std::fabs(std::hypot(x - qx, y - qy) - fl(r) * f);
          if (d < bd) {
            best = tuple({point(x, y), tuple({str("circle"), array(c, "dtype"_a = builtin("float")), r})});
            bd = d;
          }
        }
        return best;
      },
      "The nearest snap point (then circle) of the view within max(8 px, 4 mm): (sheet point, target) or None.");
  // ---- dragging views ----
  c.def(
      "_carried", "self, name",
      [](Args& a) -> Obj {
        Obj self = a.self(), name = a["name"];
        // Only the front view takes others along, namely the top and right views present on the
        // sheet. The rest move alone.
        if (!equals(name, "front")) return list({name});
        Obj out = list(), views = self.attr("sheet").attr("views");
        for (const char* n : {"front", "top", "right"})
          if (views.contains(n)) append(out, n);
        return out;
      },
      "The views that move when view name is dragged.");
  c.def(
      "_start_drag", "self, name, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), name = a["name"], e = a["e"], views = self.attr("sheet").attr("views");
        Obj segs = list(), np = import("numpy");
        for (const Obj& n : to_vector(self.attr("_carried")(name))) {
          Obj placed = views[n], pr = placed["projection"];
          Obj o = np.attr("asarray")(placed["origin"], "dtype"_a = builtin("float"));
          Obj f = builtin("float")(placed["scale"]);
          for (const char* kind : {"visible", "tangent"})
            for (const Obj& pl : to_vector(pr.attr(kind)))
              append(segs, add(o, mul(f, np.attr("asarray")(pl, "dtype"_a = builtin("float")))));
          Obj box = pr.attr("bbox")();
          Obj lo = sub(add(o, mul(f, box[0])), floating(3.0)), hi = add(add(o, mul(f, box[1])), floating(3.0));
          double lx = fl(lo[0]), ly = fl(lo[1]), hx = fl(hi[0]), hy = fl(hi[1]);
          // The box, 3 mm wider on each side, is drawn as five points; the first corner is
          // repeated to close it.
          append(segs, np.attr("array")(list({list({floating(lx), floating(ly)}), list({floating(hx), floating(ly)}),
                                                  list({floating(hx), floating(hy)}), list({floating(lx), floating(hy)}),
                                                  list({floating(lx), floating(ly)})})));
        }
        Obj pal = gui::pal();
        Obj accent = pal.contains("accent") ? pal["accent"] : str("#2F6FD0");
        Obj ghost = import("matplotlib.collections").attr("LineCollection")(segs, "colors"_a = accent,
                                                                           "linewidths"_a = 1.2, "zorder"_a = 6);
        self.attr("ax").attr("add_collection")(ghost);
        Obj d = dict();
        d.set_item("name", name);
        d.set_item("x", e.attr("x"));
        d.set_item("y", e.attr("y"));
        d.set_item("segs", segs);
        d.set_item("ghost", ghost);
        // A zero shift from the start means a release without any motion counts as a click.
        d.set_item("d", tuple({floating(0.0), floating(0.0)}));
        self.setattr("_drag", d);
        set_status(self, format(gui::tr("Moving the {view} view: release where it should go."), "view"_a = view_words(name)));
        self.attr("canvas").attr("draw_idle")();
        return none();
      },
      "Begins dragging a view: its outline (and that of the views it carries) follows the pointer.");
  c.def(
      "_drag_to", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), e = a["e"], drag = self.attr("_drag");
        double k = fl(self.attr("_mm_per_pixel")());
        // Pixels from the press are turned into paper millimetres and then constrained by
        // aligned_move according to the view's name. Matplotlib counts event y upwards from the
        // bottom, so y is not flipped.
        Obj d = D().attr("aligned_move")(drag["name"], (fl(e.attr("x")) - fl(drag["x"])) * k,
                                         (fl(e.attr("y")) - fl(drag["y"])) * k);
        drag.set_item("d", d);
        Obj shift = import("numpy").attr("array")(list({d[0], d[1]}), "dtype"_a = builtin("float"));
        Obj moved = list();
        // Shifts the untouched starting segments each time; segs must never be overwritten with
        // moved, or the shifts would pile up.
        for (const Obj& s : to_vector(drag["segs"])) append(moved, add(s, shift));
        drag["ghost"].attr("set_segments")(moved);
        self.attr("canvas").attr("draw_idle")();
        return none();
      },
      "Moves the drag outline to the pointer, aligned.");
  c.def(
      "_end_drag", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), drag = self.attr("_drag");
        // The gesture is closed before anything that may raise or redraw, so a failure below
        // cannot leave the view stuck to the pointer.
        self.setattr("_drag", none());
        Obj passed = tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_AttributeError)});
        try {
          // A ValueError or AttributeError from the removal is dropped, so the move is still
          // stored.
          drag["ghost"].attr("remove")();
        } catch (const error_already_set&) {
          if (!clear_error_if(passed)) throw;
        }
        Obj d = drag["d"];
        // Measured on the aligned shift: (0.3, 0.3) is about 0.42 mm and is dropped, with the
        // status line restored.
        if (norm2(d) < 0.5) {
          self.attr("canvas").attr("draw_idle")();
          self.attr("_status_scale")();
          return none();
        }
        self.attr("move_view")(drag["name"], d[0], d[1]);
        return none();
      },
      "Ends a view drag: a move under 0.5 mm is a click, anything else is stored.");
  c.def(
      "move_view", "self, name, dx, dy",
      [](Args& a) -> Obj {
        Obj self = a.self(), spec = self.attr("spec"), name = a["name"];
        Obj moves = get(spec, "moves", none());
        // Anything but a dict, including a missing entry, is replaced by a new dict stored in the
        // spec, so the write below lands in the spec itself.
        if (!PyDict_Check(moves.get())) {
          moves = dict();
          spec.set_item("moves", moves);
        }
        Obj old = get(moves, builtin("str")(name).as<std::string>().c_str(), none());
        double mx = 0, my = 0;
        if (old.truthy()) {
          mx = fl(old[0]);
          my = fl(old[1]);
        }
        // A drag arrives already aligned, so aligned_move must leave an aligned shift unchanged.
        // Aligning here as well covers callers that pass a raw shift.
        Obj al = D().attr("aligned_move")(name, a["dx"], a["dy"]);
        Obj round = builtin("round");
        // Shifts add up per view and are rounded to 0.01 mm: a stored (12.5, 0) plus (3.25, 0)
        // becomes (15.75, 0).
        moves.set_item(name, list({round(floating(mx + fl(al[0])), 2), round(floating(my + fl(al[1])), 2)}));
        // The spec is written first, because the panel and the sheet are rebuilt after it. The
        // panel is rebuilt only if it has been given a parent.
        gui::AppRef::of(self).changed();
        if (self.hasattr("panel_parent")) self.attr("build_panel")(self.attr("panel_parent"));
        self.attr("update_sheet")();
        return none();
      },
      "Adds an aligned shift of (dx, dy) paper mm to view name and lays the sheet out again.");
  c.def(
      "reset_moves", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), spec = self.attr("spec");
        // With no stored shifts it returns early, so nothing is reported as changed and no layout
        // is run.
        if (!get(spec, "moves", none()).truthy()) return none();
        spec.set_item("moves", dict());
        gui::AppRef::of(self).changed();
        if (self.hasattr("panel_parent")) self.attr("build_panel")(self.attr("panel_parent"));
        self.attr("update_sheet")();
        return none();
      },
      "Puts every view back where the layout places it.");
}

}  // namespace kx::drafting
