// The mouse: hover and the position read-out, selecting presses (Shift or Ctrl add), drags
// solved at idle time with the relations and dimensions holding (one undo step each),
// dimension texts moved, and double-clicks.
#include <cmath>

#include "sketchpad.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

// Drops the four characters of the "dim:" prefix; both callers test for that prefix first.
Obj dim_id(const Obj& key) { return key[import("builtins").attr("slice")(4, none())]; }

}  // namespace

void trim_undo(const Obj& self);

void add_mouse(Class& c) {
  c.def("_event_xy", "self, e", [](Args& a) {
    return tuple({floating(to_float(a["e"].attr("x"))), floating(to_float(a["e"].attr("y")))});
  }, "The event's canvas position as floats.");

  c.def("_motion", "self, e", [](Args& a) -> Obj {
    Obj self = a.self(), p = self.attr("_event_xy")(a["e"]);
    Obj uv = self.attr("to_sketch")(p[0], p[1]);
    Obj units = gui::widgets().attr("units")();
    std::string text = units.attr("fmt")(uv[0], "length").as<std::string>() + ", " +
                       units.attr("fmt")(uv[1], "length").as<std::string>();
    self.attr("where").attr("configure")("text"_a = text);
    Obj hov = self.attr("find")(p[0], p[1]);
    // Motion events come in quick succession, so the redraw is kept for a change of the hovered
    // item; the preview below follows each motion.
    if (hov != self.attr("hover")) {
      self.setattr("hover", hov);
      self.attr("redraw")();
    }
    self.attr("_preview")(p[0], p[1]);
    return none();
  }, "Pointer motion: the position read-out, the hovered item and the tool's preview.");

  c.def("_press", "self, e", [](Args& a) -> Obj {
    Obj self = a.self(), e = a["e"];
    self.attr("canvas").attr("focus_set")();
    self.attr("_close_entry")();
    Obj p = self.attr("_event_xy")(e);
    if (!equals(self.attr("tool"), "select")) {
      self.attr("click")(p[0], p[1]);
      return none();
    }
    Obj hit = self.attr("find")(p[0], p[1]);
    // 5 is Tk's Shift bit (1) plus its Control bit (4); other bits, such as Caps Lock (2), do not
    // make the press additive.
    const bool additive = (e.attr("state").as<long long>() & 5) != 0;
    Obj sel = self.attr("selection");
    if (hit.is_none()) {
      if (!additive) self.setattr("selection", list());
      self.attr("redraw")();
      self.attr("on_change")();
      return none();
    }
    if (additive) {
      if (sel.contains(hit)) sel.attr("remove")(hit);
      else append(sel, hit);
    } else if (!sel.contains(hit)) {
      self.setattr("selection", list(std::vector<Obj>{hit}));
    }
    Obj drag = dict();
    drag.set_item("hit", hit);
    drag.set_item("x", p[0]);
    drag.set_item("y", p[1]);
    // A deep copy, because the drag changes the sketch in place. _release uses it either to go
    // back after a failed solve or as the undo step.
    drag.set_item("start", deepcopy(self.attr("sk")));
    drag.set_item("moved", false);
    self.setattr("_drag", drag);
    self.attr("redraw")();
    self.attr("on_change")();
    return none();
  }, "Left press: a click of the active tool, or selecting (Shift or Ctrl adds) and a drag.");

  c.def("_drag_motion", "self, e", [](Args& a) -> Obj {
    Obj self = a.self(), e = a["e"], drag = self.attr("_drag");
    if (drag.is_none()) return none();
    Obj hit = drag["hit"];
    // An item that left the sketch during the drag (a key command) is dragged no further.
    if (!self.attr("_exists")(hit).truthy()) return none();
    if (starts_with(hit, "dim:")) {
      self.attr("_move_dim")(dim_id(hit), self.attr("to_sketch")(e.attr("x"), e.attr("y")));
      return none();
    }
    const double dx = to_float(e.attr("x")) - to_float(drag["x"]), dy = to_float(e.attr("y")) - to_float(drag["y"]);
    // Under 3 pixels from the press it still counts as a click. Once "moved" is set the test is
    // skipped, so the item can be dragged back to where it started.
    if (!drag["moved"].truthy() && std::hypot(dx, dy) < 3) return none();
    drag.set_item("moved", true);
    // Each motion overwrites the target, and the pending flag keeps a single solve queued: several
    // motions before the next idle moment cost one solve, for the last position.
    drag.set_item("to", self.attr("to_sketch")(e.attr("x"), e.attr("y")));
    if (self.attr("_solve_pending").truthy()) return none();
    self.setattr("_solve_pending", true);
    gui::after_idle(self, self.attr("_drag_solve"));
    return none();
  }, "Motion with the left button held: moves a dimension text, or schedules a drag solve.");

  c.def("_drag_solve", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    // Cleared before the early returns below; left set, it would stop _drag_motion from scheduling
    // further solves.
    self.setattr("_solve_pending", false);
    Obj drag = self.attr("_drag");
    // The solve runs later than the motion that queued it: by then the button may be up and _drag
    // none, or a new press may have stored a drag without a target.
    if (drag.is_none() || !drag.contains("to")) return none();
    if (!self.attr("_exists")(drag["hit"]).truthy()) return none();
    self.attr("_drag_to")(drag["hit"], drag["to"]);
    self.attr("redraw")();
    return none();
  }, "The idle-time solve of a drag, for the newest pointer position.");

  c.def("_drag_to", "self, hit, to", [](Args& a) -> Obj {
    Obj self = a.self(), sk = self.attr("sk"), hit = a["hit"], to = a["to"];
    const std::string k = kind(sk, hit);
    const V2 t = to_v2(to);
    Obj targets = dict();
    if (k == "point") {
      if (equals(hit, kOrigin)) return none();
      targets.set_item(hit, to);
    } else if (k == "circle") {
      Obj e = entity(sk, hit);
      const V2 c = xy(sk, e["c"]);
      // The radius is written straight into the entity, so targets stays empty and the solve below
      // runs without a drag target.
      e.set_item("r", std::hypot(t.u - c.u, t.v - c.v));
    } else {
      Obj drag = self.attr("_drag");
      // The first call for a line, arc or spline only records where it was grabbed and where its
      // points stood; movement starts with the next call.
      if (!drag.contains("grab")) {
        Obj e = entity(sk, hit), base = dict();
        Obj pts = get(e, "pts", list());
        std::vector<Obj> ids;
        // An entity with a non-empty "pts" list is moved by those points, any other by whichever
        // of "p1", "p2" and "c" it has.
        if (pts.truthy()) ids = to_vector(pts);
        else
          for (const char* key : {"p1", "p2", "c"})
            if (e.contains(key)) ids.push_back(e[key]);
        for (const Obj& id : ids) base.set_item(id, uv_obj(xy(sk, id)));
        drag.set_item("grab", to);
        drag.set_item("base", base);
        return none();
      }
      const V2 g = to_v2(drag["grab"]);
      for (const auto& [id, b] : items(drag["base"])) {
        if (equals(id, kOrigin)) continue;
        const V2 bv = to_v2(b);
        // The shift is measured from the grab and added to the recorded positions, not to the
        // current ones, so corrections by the solver do not pile up from call to call. Base (1,
        // 1), grab (2, 2) and target (2.5, 2) give (1.5, 1).
        targets.set_item(id, uv_obj({bv.u + t.u - g.u, bv.v + t.v - g.v}));
      }
    }
    Obj solve = cons_mod().attr("solve");
    catch_sketch_errors([&] { solve(sk, "drag"_a = targets.len() ? targets : none()); });
    return none();
  }, "Pull an item towards a sketch position; relations and dimensions still hold.");

  c.def("_release", "self, e", [](Args& a) -> Obj {
    Obj self = a.self(), drag = self.attr("_drag");
    // Cleared first, so that a drag solve still waiting for idle time finds no drag and does
    // nothing after the release.
    self.setattr("_drag", none());
    if (drag.is_none() || !drag["moved"].truthy()) return none();
    self.attr("solve")();
    // A sketch that cannot be solved goes back to the copy from the press and is solved again;
    // nothing is added to the undo stack and the redo stack stays.
    if (equals(self.attr("status")["status"], "not solved")) {
      self.setattr("sk", drag["start"]);
      self.attr("solve")();
    } else {
      // The undo step is the sketch as it was before the drag. Redo is emptied because its steps
      // lead on from a state that the drag has replaced.
      append(self.attr("undo_stack"), drag["start"]);
      trim_undo(self);
      self.attr("redo_stack").attr("clear")();
    }
    self.attr("redraw")();
    self.attr("on_change")();
    return none();
  }, "Left release: a drag that moved is solved once more and kept as one undo step.");

  c.def("_move_dim", "self, did, uv", [](Args& a) -> Obj {
    Obj self = a.self(), uv = a["uv"];
    for (const Obj& d : to_vector(self.attr("sk")["dims"]))
      if (get(d, "id") == a["did"]) d.set_item("pos", list(std::vector<Obj>{floating(to_float(uv[0])), floating(to_float(uv[1]))}));
    self.attr("redraw")();
    return none();
  }, "Places the text of the dimension `did` at the sketch position uv.");

  c.def("_double", "self, e", [](Args& a) -> Obj {
    Obj self = a.self(), p = self.attr("_event_xy")(a["e"]), tool = self.attr("tool");
    // With these tools a double-click ends the chain wherever it lands; it returns before looking
    // for an item, so a dimension under the pointer is not opened for editing.
    if (equals(tool, "line") || equals(tool, "centreline") || equals(tool, "spline")) {
      self.attr("end_chain")();
      return none();
    }
    Obj hit = self.attr("find")(p[0], p[1]);
    if (!hit.is_none() && starts_with(hit, "dim:")) self.attr("edit_dimension")(dim_id(hit));
    return none();
  }, "Double-click: ends a chain of lines or a spline, or edits a dimension's value.");
}

}  // namespace kx::sketchpad
