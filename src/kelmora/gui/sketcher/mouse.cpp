// The gestures that draw: pointer motion (snapped cursor, status line), press, drag and
// release for each tool, the records a drag or three slot clicks make, closing a clicked
// outline, appending a finished shape and dropping an unfinished one.
#include <cmath>

#include "sketcher.hpp"

using namespace kx::py;

namespace kx::sketcher {
namespace {

// Distance in sketch units. _press only compares it with 0, to drop a click that repeats a stored
// point.
double dist(const Obj& p, const Obj& q) { return std::hypot(fl(p[0]) - fl(q[0]), fl(p[1]) - fl(q[1])); }

// Dict with keys in order.
Obj record(std::initializer_list<std::pair<const char*, Obj>> items) {
  Obj d = dict();
  for (const auto& [k, v] : items) d.set_item(k, v);
  return d;
}

// The sides box as a whole number: 6 when it holds none, at least 3.
long long sides_of(const Obj& self) {
  std::string text = builtin("str")(self.attr("sides").attr("get")()).attr("strip")().as<std::string>();
  Obj n;
  try {
    // int() raises ValueError for an empty box or for text such as "6.5", and both end up as 6
    // sides.
    n = builtin("int")(str(text));
  } catch (const error_already_set&) {
    // Any error other than ValueError is passed on instead of being taken for a bad number.
    if (!clear_error_if(Obj::borrow(PyExc_ValueError))) throw;
    return 6;
  }
  // The minimum is taken on Python integers, which cannot overflow, before the conversion to 64
  // bits. A typed 10**30 becomes 2**40, still above kMaxSides, so too_many_sides refuses it.
  Obj big = builtin("min")(n, integer(1LL << 40));  // values far past any bound stay refusable
  return std::max(3LL, big.as<long long>());
}

}  // namespace

void add_mouse(Class& c) {
  c.def(
      "_motion", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), e = a["e"];
        Obj p = self.attr("snapped")(e.attr("x"), e.attr("y"));
        self.setattr("cursor", p);
        Obj u = widgets().attr("units")();
        Obj names = tuple({str("x"), str("y")});
        if (self.attr("dim") == integer(3)) {
          // A plane that AXES does not hold leaves the names at x and y.
          Obj axes = S().attr("AXES"), plane = self.attr("plane").attr("get")();
          if (axes.contains(plane)) names = axes[plane];
        }
        std::string text = names[0].as<std::string>() + " = " + u.attr("fmt")(p[0], "length").as<std::string>() + "   " +
                           names[1].as<std::string>() + " = " + u.attr("fmt")(p[1], "length").as<std::string>() + "     " +
                           gui::tr(module().attr("TOOL_TIPS")[self.attr("tool").attr("get")()]).as<std::string>();
        set_status(self, str(text));
        return self.attr("redraw")();
      },
      "Snaps the pointer, shows its position and the tool's tip, and repaints.");
  c.def(
      "_press", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), e = a["e"];
        Obj p = self.attr("snapped")(e.attr("x"), e.attr("y"));
        self.setattr("cursor", p);
        std::string tool = self.attr("tool").attr("get")().as<std::string>();
        // This is the editor's own list, so the appends below change self.clicks directly.
        Obj clicks = self.attr("clicks");
        if (tool == "select") {
          Obj i = self.attr("pick")(e.attr("x"), e.attr("y"));
          self.attr("select")(i);
          // A press on empty canvas starts no drag. The deep copy keeps the shape as it was at the
          // press, because _drag replaces the entry in the sketch on each move.
          if (!i.is_none())
            self.setattr("drag", record({{"kind", str("move")},
                                         {"start", p},
                                         {"orig", import("copy").attr("deepcopy")(self.attr("sk")["entities"][i])}}));
        } else if (tool == "rectangle" || tool == "circle" || tool == "regular") {
          // Only the start is stored; _release builds the shape from it and the release point.
          self.setattr("drag", record({{"kind", str("new")}, {"start", p}}));
        } else if (tool == "line") {
          // An outline needs three corners before a click can close it. The test is made in canvas
          // pixels on the raw pointer, so the first corner is equally easy to hit at any zoom,
          // whatever the snapping does.
          if (clicks.len() >= 3) {
            Obj s = self.attr("to_screen")(clicks[0]);
            if (std::hypot(fl(s[0]) - fl(e.attr("x")), fl(s[1]) - fl(e.attr("y"))) <= kSnapPx)
              return self.attr("close_line")();
          }
          // A second click on the last corner is ignored, so that no side gets length zero.
          if (clicks.len() == 0 || dist(p, clicks[-1LL]) > 0) append(clicks, p);
          self.attr("redraw")();
        } else if (tool == "slot") {
          // The first two clicks are the end centres. The third is never stored: it only sets the
          // width.
          if (clicks.len() < 2) {
            if (clicks.len() == 0 || dist(p, clicks[0]) > 0) append(clicks, p);
          } else {
            Obj ent = self.attr("_slot")(clicks[0], clicks[1], p);
            // The stored clicks are dropped even when _slot returns None, so the next click starts
            // a new slot. The local clicks still refers to the old list.
            self.setattr("clicks", list());
            if (!ent.is_none()) self.attr("add")(ent);
          }
          self.attr("redraw")();
        }
        return none();
      },
      "Starts a drag, picks a shape, or stores a click of an outline or slot.");
  c.def(
      "_drag", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), e = a["e"];
        Obj p = self.attr("snapped")(e.attr("x"), e.attr("y"));
        self.setattr("cursor", p);
        Obj drag = self.attr("drag"), sel = self.attr("sel");
        if (drag.truthy() && equals(drag["kind"], "move") && !sel.is_none()) {
          Obj start = drag["start"];
          // The shift is measured from the press, not from the previous event, and is applied to
          // the untouched copy. With start (1, 1), pointer positions (3, 2) and then (4, 2) give
          // (2, 1) and then (3, 1), so rounding errors do not add up over a long drag.
          Obj d = tuple({floating(fl(p[0]) - fl(start[0])), floating(fl(p[1]) - fl(start[1]))});
          self.attr("sk")["entities"].set_item(sel, self.attr("_moved")(drag["orig"], d));
          self.attr("refresh_list")("keep"_a = true_());
        }
        return self.attr("redraw")();
      },
      "Moves the dragged shape or the rubber band.");
  c.def(
      "_release", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), e = a["e"], drag = self.attr("drag");
        // Line and slot clicks set no drag, nor does a select press that hits nothing, so their
        // release ends here.
        if (!drag.truthy()) return none();
        Obj p = self.attr("snapped")(e.attr("x"), e.attr("y"));
        if (equals(drag["kind"], "new")) {
          Obj ent = self.attr("_from_drag")(drag["start"], p);
          // A press and release on the same snapped point makes no shape and gives no message.
          if (!ent.is_none()) {
            // The side count is checked ahead of _ok, so a polygon with too many sides is refused
            // with its reason in the status line.
            std::string why = too_many_sides(ent);
            if (!why.empty()) set_status(self, str(fill(gui::tr("Not added: {why}"), "{why}", why)));
            else if (self.attr("_ok")(ent).truthy()) self.attr("add")(ent);
          }
        } else if (equals(drag["kind"], "move")) {
          // _drag has already written the new position into the sketch; only the displayed values
          // are left to update.
          self.attr("show_props")();
        }
        // The drag is cleared whether or not a shape was added, so that later pointer events do
        // not continue it.
        self.setattr("drag", none());
        return self.attr("redraw")();
      },
      "Ends a drag: adds the dragged-out shape, or shows the moved one's values.");
  c.def(
      "_from_drag", "self, a, b",
      [](Args& a) -> Obj {
        Obj self = a.self(), A = a["a"], B = a["b"];
        std::string tool = self.attr("tool").attr("get")().as<std::string>();
        double ax = fl(A[0]), ay = fl(A[1]), dx = fl(B[0]) - ax, dy = fl(B[1]) - ay;
        if (tool == "rectangle") {
          // A rectangle without width or height is no shape, even if the other side is long.
          if (dx == 0 || dy == 0) return none();
          // The record holds the lowest corner and positive sizes, whichever way the drag went:
          // from (4, 3) to (1, 5) gives x 1, y 3, w 3, h 2.
          return record({{"type", str("rectangle")},
                         {"x", floating(std::min(ax, fl(B[0])))},
                         {"y", floating(std::min(ay, fl(B[1])))},
                         {"w", floating(std::abs(dx))},
                         {"h", floating(std::abs(dy))},
                         {"radius", floating(0.0)}});
        }
        double r = std::hypot(dx, dy);
        if (r == 0) return none();
        if (tool == "circle")
          return record({{"type", str("circle")}, {"xc", floating(ax)}, {"yc", floating(ay)}, {"r", floating(r)}});
        if (tool == "regular") {
          // The first corner lies where the pointer was let go: a drag from (0, 0) to (0, 2) gives
          // r 2 and angle 90. Rounding to six decimals keeps floating-point noise out of the
          // stored angle.
          double angle = std::atan2(dy, dx) * 180 / M_PI;
          return record({{"type", str("regular")},
                         {"xc", floating(ax)},
                         {"yc", floating(ay)},
                         {"r", floating(r)},
                         {"n", integer(sides_of(self))},
                         {"angle", builtin("round")(floating(angle), 6)}});
        }
        return none();
      },
      "The rectangle, circle or regular polygon that a drag from a to b makes, or None.");
  c.def(
      "_slot", "self, a, b, p",
      [](Args& a) -> Obj {
        Obj A = a["a"], B = a["b"], P = a["p"];
        double ax = fl(A[0]), ay = fl(A[1]), bx = fl(B[0]), by = fl(B[1]);
        // Coincident end centres define no line from which to measure the half width.
        if (std::hypot(bx - ax, by - ay) == 0) return none();
        // The distance is to the endless line, so only the sideways offset counts: with a (0, 0),
        // b (4, 0) and p (9, 1), r is 1.
        double r = line_distance(ax, ay, bx, by, fl(P[0]), fl(P[1]));
        if (r == 0) return none();
        return record({{"type", str("slot")},
                       {"x1", floating(ax)},
                       {"y1", floating(ay)},
                       {"x2", floating(bx)},
                       {"y2", floating(by)},
                       {"r", floating(r)}});
      },
      "The slot with end centres a and b whose half width is p's distance from their line, or None.");
  c.def(
      "close_line", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), clicks = self.attr("clicks");
        // With fewer than three corners nothing happens and the clicks are kept, so drawing can go
        // on.
        if (!equals(self.attr("tool").attr("get")(), "line") || clicks.len() < 3) return none();
        Obj pts = list();
        // Each corner is copied into a plain list of two floats, so the record does not share the
        // clicked point objects.
        for (const Obj& q : to_vector(clicks)) append(pts, list({floating(fl(q[0])), floating(fl(q[1]))}));
        Obj e = record({{"type", str("polygon")}, {"points", pts}, {"radius", floating(0.0)}});
        // Cleared before the check: a refused outline is dropped too and has to be clicked again.
        self.setattr("clicks", list());
        if (self.attr("_ok")(e).truthy()) {
          self.attr("add")(e);
        } else {
          // outline() is called here only for the text of the ValueError it may raise; its result
          // is not used. If it raises nothing, the status line is left as it is.
          try {
            S().attr("outline")(e);
          } catch (const error_already_set&) {
            Obj err = take_error_if(PyExc_ValueError);
            // A null err means the error was of another kind, which must reach the caller.
            if (err.is_null()) throw;
            set_status(self, str(fill(gui::tr("Not added: {why}"), "{why}", gui::error_text(err))));
          }
        }
        return self.attr("redraw")();
      },
      "Closes the outline being clicked into a shape.");
  c.def(
      "add", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), ents = self.attr("sk")["entities"];
        append(ents, a["e"]);
        // The length is read after the append, so it points at the new shape: with two shapes
        // before, sel becomes 2. It is set before the list and canvas are refreshed.
        self.setattr("sel", integer(ents.len() - 1));
        self.attr("refresh_list")();
        return self.attr("redraw")();
      },
      "Appends a shape to the sketch and selects it.");
  c.def(
      "cancel_drawing", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // Both kinds of unfinished drawing go, the clicked points and the drag; the entities and
        // the selection are not touched here.
        self.setattr("clicks", list());
        self.setattr("drag", none());
        return self.attr("redraw")();
      },
      "Drops the outline or slot being clicked and any drag.");
}

}  // namespace kx::sketcher
