// The mouse on the Matplotlib view: the navigation schemes (button and modifier to an action),
// the wheel, the press and drag, the zoom box and the release that ends a drag or picks.
#include <cmath>

#include "navigate.hpp"
#include "viewer.hpp"

namespace kx::viewer {

namespace nv = kx::navigate;
nv::Vec3 vec3(const Obj& o);
Obj vec_obj(const nv::Vec3& v);
nv::Limits limits_of(const Obj& lims);
Obj limits_obj(const nv::Limits& l);
bool is3d(const Obj& self);

namespace {

// The windowing system decides how the state bits of an event are read. Cygwin counts as Windows,
// and every platform not named here as X11.
nv::Windowing windowing() {
  const std::string p = import("sys").attr("platform").as<std::string>();
  if (p == "win32" || p == "cygwin") return nv::Windowing::Windows;
  if (p == "darwin") return nv::Windowing::Mac;
  return nv::Windowing::X11;
}

// Collects two sources for nv::modifier: the key name that Matplotlib reports and the state bits
// of the underlying GUI event. Either may be missing, which leaves an empty name or 0.
std::string modifier_of(const Obj& e) {
  Obj k = e.attr_or("key", none());
  const std::string key = k.is_none() ? "" : k.str();
  long state = 0;
  Obj gui_event = e.attr_or("guiEvent", none());
  Obj s = gui_event.is_none() ? none() : gui_event.attr_or("state", none());
  if (!s.is_none()) {
    // The state is not a number for every event. One that int() refuses leaves the bits at 0,
    // while other errors go on to the caller.
    Obj bad = tuple({builtin("ValueError"), builtin("TypeError")});
    try {
      state = builtin("int")(s).as<long>();
    } catch (const error_already_set&) {
      if (!clear_error_if(bad)) throw;
    }
  }
  return nv::modifier(key, state, windowing());
}

bool has(const Obj& x) { return !x.is_none(); }
void draw_idle(const Obj& self) { self.attr("canvas").attr("draw_idle")(); }
// The actions that rotate the camera. The 2D fallback, the hiding of edges and the redraw on
// release all rely on this one test, so a new turning action belongs here.
bool turning(const Obj& act) { return equals(act, "orbit") || equals(act, "roll") || equals(act, "tumble"); }

}  // namespace

void add_mouse(Class& c) {
  // The mode is an empty string while no tool is chosen, and a toolbar without a mode counts as
  // free. Wheel, scroll and press handlers ask this first and then leave the event to the toolbar.
  c.def("_toolbar_busy", "self", [](Args& a) -> Obj {
    Obj mode = a.self().attr("toolbar").attr_or("mode", str(""));
    return boolean(builtin("str")(mode).truthy());
  }, "True while a tool of Matplotlib's toolbar owns the mouse.");

  c.def_staticmethod("_modifier", "e", [](Args& a) -> Obj { return str(modifier_of(a["e"])); },
                     "The modifier held during a pointer event: 'ctrl', 'shift', 'alt' or ''.");

  // Looks up the pair (button, modifier) in the table of the chosen scheme; an unknown scheme name
  // falls back to the "kelmora" table. The result is None when the pair has no entry: the press is
  // still recorded and can end as a click, but it drags nothing.
  c.def("_action", "self, e", [](Args& a) -> Obj {
    Obj self = a.self(), e = a["e"], nav = self.attr("NAVIGATION");
    Obj scheme = self.attr("view").attr("get")("navigation", "kelmora");
    Obj table = nav.attr("get")(scheme, none());
    if (table.is_none()) table = nav.item("kelmora");
    Obj act = table.attr("get")(tuple({e.attr("button"), str(modifier_of(e))}), none());
    // A flat picture cannot be turned, so the turning buttons move it instead.
    if (self.attr("dim") == integer(2) && turning(act)) act = str("pan");
    return act;
  }, "The drag action that a press starts under the chosen navigation scheme.");

  c.def("free_orbit", "self", [](Args& a) -> Obj {
    return boolean(equals(a.self().attr("view").attr("get")("orbit", "turntable"), "free"));
  }, "Whether a plain turning drag turns freely (trackball).");

  // The trackball needs both pointer positions measured from the centre of the view, since the
  // same move turns differently near the rim. The turntable orbit needs only the difference
  // between them.
  c.def("_turn", "self, act, x0, y0, x1, y1, cx, cy, size", [](Args& a) -> Obj {
    Obj self = a.self(), cam = self.attr("camera"), act = a["act"];
    const double x0 = to_float(a["x0"]), y0 = to_float(a["y0"]), x1 = to_float(a["x1"]), y1 = to_float(a["y1"]);
    const double cx = to_float(a["cx"]), cy = to_float(a["cy"]);
    if (equals(act, "tumble") || (equals(act, "orbit") && self.attr("free_orbit")().truthy()))
      cam.attr("trackball")(x0 - cx, y0 - cy, x1 - cx, y1 - cy, 0.45 * to_float(a["size"]));
    else
      cam.attr("orbit")(x1 - x0, y1 - y0, true_());
    return none();
  }, "Turns the shared camera for a pointer move (pixels, y upwards).");

  c.def("_tk_wheel", "self, e, steps, x, y", [](Args& a) -> Obj {
    Obj self = a.self(), ax = self.attr("ax");
    Obj widget = self.attr("canvas").attr("get_tk_widget")();
    if (ax.is_none() || self.attr("_toolbar_busy")().truthy()) return none();
    // Steps multiply: one gives 0.85, two give 0.7225 and minus one gives about 1.176, so a turn
    // forth and back restores the view.
    const double factor = std::pow(0.85, to_float(a["steps"]));
    const double x = to_float(a["x"]);
    // Tk counts y down from the top of the widget, Matplotlib up from the bottom: in a widget 600
    // pixels high, y = 100 becomes 500.
    const double y = to_float(widget.attr("winfo_height")()) - to_float(a["y"]);
    if (is3d(self)) {
      self.attr("zoom")(factor, "pixel"_a = tuple({floating(x), floating(y)}));
      return none();
    }
    Obj centre, bad = tuple({builtin("ValueError"), import("numpy").attr("linalg").attr("LinAlgError")});
    // Limits that have collapsed can leave the axes' transform without an inverse. The zoom then
    // goes ahead without a centre.
    try {
      centre = ax.attr("transData").attr("inverted")().attr("transform")(tuple({floating(x), floating(y)}));
    } catch (const error_already_set&) {
      if (!clear_error_if(bad)) throw;
      self.attr("zoom")(factor);
      return none();
    }
    self.attr("zoom")(factor, tuple({centre[0], centre[1]}));
    return none();
  }, "A wheel turn from the wheel router: zooms about the pointer.");

  c.def("_on_scroll", "self, e", [](Args& a) -> Obj {
    Obj self = a.self(), e = a["e"], ax = self.attr("ax");
    Obj ge = e.attr_or("guiEvent", none());
    Obj delta = ge.is_none() ? none() : ge.attr_or("delta", none());
    // On X11 the button events carry a delta of 0, so they pass on. Without this test a wheel turn
    // would zoom twice.
    if (has(delta) && delta.truthy()) return none();  // a wheel event: _tk_wheel has it
    if (ax.is_none() || self.attr("_toolbar_busy")().truthy()) return none();
    // The same ratio as one wheel step, and its inverse for the other direction.
    const double factor = equals(e.attr("button"), "up") ? 0.85 : 1 / 0.85;
    if (is3d(self)) {
      if (e.attr("x").is_none()) self.attr("zoom")(factor);
      else self.attr("zoom")(factor, "pixel"_a = tuple({e.attr("x"), e.attr("y")}));
      return none();
    }
    // Data coordinates count only when the pointer is over these axes; elsewhere the zoom gets no
    // centre.
    if (e.attr("inaxes").is(ax) && has(e.attr("xdata")))
      self.attr("zoom")(factor, tuple({e.attr("xdata"), e.attr("ydata")}));
    else
      self.attr("zoom")(factor);
    return none();
  }, "Button 4/5 scrolling of X11: zooms about the pointer.");

  c.def("_on_press", "self, e", [](Args& a) -> Obj {
    Obj self = a.self(), e = a["e"], ax = self.attr("ax");
    if (ax.is_none() || self.attr("_toolbar_busy")().truthy() || e.attr("x").is_none()) return none();
    // Returns before a press is recorded, so the release that follows finds none and neither ends
    // a drag nor picks.
    if (e.attr_or("dblclick", false_()).truthy()) {
      self.attr("home")();
      return none();
    }
    // This record is the whole state of a drag. Motion updates "last", "moved" and "box" in it,
    // and the release takes it away.
    Obj p = dict();
    p.set_item("x", e.attr("x"));
    p.set_item("y", e.attr("y"));
    p.set_item("last", tuple({e.attr("x"), e.attr("y")}));
    p.set_item("button", e.attr("button"));
    p.set_item("action", self.attr("_action")(e));
    // 2D drags are worked out from these starting limits and the total distance, not from the step
    // before, so rounding does not build up.
    p.set_item("xlim", ax.attr("get_xlim")());
    p.set_item("ylim", ax.attr("get_ylim")());
    p.set_item("moved", 0.0);
    p.set_item("box", none());
    self.setattr("_press", p);
    return none();
  }, "Starts a drag, or fits the view on a double-click.");

  // While a press is recorded, a move belongs to the drag and the method returns before the hover
  // and probe parts.
  c.def("_on_motion", "self, e", [](Args& a) -> Obj {
    Obj self = a.self(), e = a["e"], p = self.attr("_press"), ax = self.attr("ax");
    if (has(p) && has(e.attr("x"))) {
      const double x = to_float(e.attr("x")), y = to_float(e.attr("y"));
      Obj last = p.item("last");
      const double dx = x - to_float(last[0]), dy = y - to_float(last[1]);
      const double xp = to_float(p.item("x")), yp = to_float(p.item("y"));
      // Updated before the threshold test, so a 3D drag starts from the pointer's current place
      // and does not jump by the pixels already passed.
      p.set_item("last", tuple({e.attr("x"), e.attr("y")}));
      // Keeps the greatest distance from the press point. A drag of 10 pixels out and back still
      // has 10 here, so its release is not taken for a click.
      const double moved = std::max(to_float(p.item("moved")), std::hypot(x - xp, y - yp));
      p.set_item("moved", moved);
      Obj act = p.item("action");
      // Under 3 pixels the hand may just have trembled during a click.
      if (moved < 3 || act.is_none()) return none();
      if (equals(act, "box")) {
        self.attr("_rubber_band")(p, e);
        return none();
      }
      if (is3d(self)) {
        // The edge lines are hidden before the camera turns; the redraw after the release brings
        // back the full picture.
        if (turning(act) && has(self.attr("_solid"))) {
          Obj edges = self.attr_or("_solid_edges", none());
          if (has(edges)) edges("hide"_a = true);
        }
        if (equals(act, "orbit") || equals(act, "tumble")) {
          Obj ext = ax.attr("get_window_extent")();
          const double w = to_float(ext.attr("width")), h = to_float(ext.attr("height"));
          // Passes the previous and the current pointer position with the centre of the axes. The
          // shorter side is the size, so the trackball fits in the view.
          self.attr("_turn")(act, x - dx, y - dy, x, y, to_float(ext.attr("x0")) + w / 2,
                             to_float(ext.attr("y0")) + h / 2, std::min(w, h));
          // Only the camera is set here; _fast_request below asks for the frame once, whichever
          // action ran.
          self.attr("_apply_camera")("draw"_a = false);
        } else if (equals(act, "roll")) {
          Obj cam = self.attr("camera");
          // Only the sideways part of the move rolls the view; a move to the left gives a positive
          // angle.
          cam.attr("roll")(-dx * to_float(cam.attr("DEG_PER_PIXEL")));
          self.attr("_apply_camera")("draw"_a = false);
        } else if (equals(act, "pan")) {
          self.attr("_pan3d")(dx, dy);
        } else if (equals(act, "zoom")) {
          // Each step has its own factor, and their product depends only on the total distance:
          // 150 pixels upwards give 1/e, about 0.37. The zoom stays about the press point, not the
          // moving pointer.
          self.attr("_zoom3d")(std::exp(-dy / 150.0), xp, yp);
        }
        self.attr("_fast_request")();
        return none();
      }
      Obj xl = p.item("xlim"), yl = p.item("ylim");
      const double x0 = to_float(xl[0]), x1 = to_float(xl[1]), y0 = to_float(yl[0]), y1 = to_float(yl[1]);
      if (equals(act, "pan")) {
        Obj ext = ax.attr("get_window_extent")();
        // Turns pixels into data units: 50 pixels to the right in axes 500 wide showing 0 to 10
        // give tx = 1, so the limits become -1 to 9 and the picture follows the pointer. The lower
        // bound of 1 pixel avoids a division by zero.
        const double tx = (x - xp) / std::max(to_float(ext.attr("width")), 1.0) * (x1 - x0);
        const double ty = (y - yp) / std::max(to_float(ext.attr("height")), 1.0) * (y1 - y0);
        ax.attr("set_xlim")(x0 - tx, x1 - tx);
        ax.attr("set_ylim")(y0 - ty, y1 - ty);
      } else if (equals(act, "zoom")) {
        const double f = std::exp((y - yp) / 150.0);
        // Read again at every step, yet on linear axes it stays the same data point, because the
        // limits shrink and grow about it. With limits 0 to 10, cx = 4 and f = 2 the new limits
        // are 2 to 7, and 4 still lies at 40 % of the width.
        Obj cc = ax.attr("transData").attr("inverted")().attr("transform")(tuple({floating(xp), floating(yp)}));
        const double cx = to_float(cc[0]), cy = to_float(cc[1]);
        ax.attr("set_xlim")(cx + (x0 - cx) / f, cx + (x1 - cx) / f);
        ax.attr("set_ylim")(cy + (y0 - cy) / f, cy + (y1 - cy) / f);
      }
      draw_idle(self);
      return none();
    }
    // Hover highlighting works only in 3D with no press recorded and a pick callback set, and
    // needs either named areas or a hover callback.
    if (!has(p) && has(self.attr("pick")) && is3d(self) && has(e.attr("x"))) {
      Obj areas = self.attr("_areas");
      if ((has(areas) && areas.truthy()) || has(self.attr("_hover_cb"))) {
        Obj hover = self.attr_or("_hover_motion", none());
        if (has(hover)) hover(e.attr("x"), e.attr("y"));
      }
    }
    if (self.attr("dim") == integer(2) && has(ax) && e.attr_or("inaxes", none()).is(ax) && has(e.attr("xdata"))) {
      Obj probe = self.attr_or("_probe_text", none());
      if (has(probe)) {
        self.attr("on_status")(probe(e.attr("xdata"), e.attr("ydata")));
        // Marks the status line as holding a probe readout, so that _forget_probe clears that text
        // and no other.
        self.setattr("_probe_said", true_());
      }
    }
    return none();
  }, "Carries out a drag step, or feeds the hover highlight and the probe readout.");

  c.def("_rubber_band", "self, p, e", [](Args& a) -> Obj {
    Obj self = a.self(), p = a["p"], e = a["e"], fig = self.attr("fig");
    const double W = to_float(fig.attr("bbox").attr("width")), H = to_float(fig.attr("bbox").attr("height"));
    const double ex = to_float(e.attr("x")), ey = to_float(e.attr("y"));
    const double px = to_float(p.item("x")), py = to_float(p.item("y"));
    // Works in fractions of the figure, to match transFigure. The smaller coordinate and the
    // absolute size let the user drag in any direction.
    const double x0 = std::min(ex, px) / W, y0 = std::min(ey, py) / H;
    const double bw = std::abs(ex - px) / W, bh = std::abs(ey - py) / H;
    Obj box = get(p, "box", none());
    if (box.is_none()) {
      box = import("matplotlib.patches").attr("Rectangle")(
          tuple({floating(x0), floating(y0)}), bw, bh, "transform"_a = fig.attr("transFigure"), "fill"_a = false,
          "ec"_a = gui::color_obj("accent"), "lw"_a = 1.2, "ls"_a = "--", "zorder"_a = 100);
      // Stored in the press record so that later moves shift this rectangle instead of adding
      // more, and the release can remove it.
      p.set_item("box", box);
      fig.attr("add_artist")(box);
    } else {
      box.attr("set_bounds")(x0, y0, bw, bh);
    }
    draw_idle(self);
    return none();
  }, "Draws or moves the dashed zoom rectangle of a box drag.");

  c.def("_zoom_box", "self, p, e", [](Args& a) -> Obj {
    Obj self = a.self(), p = a["p"], e = a["e"], ax = self.attr("ax");
    const double ex = to_float(e.attr("x")), ey = to_float(e.attr("y"));
    const double px = to_float(p.item("x")), py = to_float(p.item("y"));
    const double bw = std::abs(ex - px), bh = std::abs(ey - py);
    // A rectangle under 5 pixels on either side is dropped, as it would magnify the view
    // enormously.
    if (bw < 5 || bh < 5) return none();
    const double cx = (ex + px) / 2, cy = (ey + py) / 2;
    Obj ext = ax.attr("get_window_extent")();
    const double factor = nv::box_factor(bw, bh, to_float(ext.attr("width")), to_float(ext.attr("height")));
    if (is3d(self)) {
      nv::Limits l = limits_of(self.attr("_limits3d")());
      nv::Vec3 ctr = nv::centre(l);
      Obj s = self.attr("_screen")(vec_obj(ctr));
      const double u = to_float(self.attr("_pixels_per_unit")());
      // The distance in pixels from the projected centre of the limits to the centre of the
      // rectangle. Divided by the pixels per unit and laid along the camera's right and up
      // vectors, it moves the centre in space: 50 pixels at 100 per unit shift it by 0.5.
      const double ox = cx - to_float(s[0]), oy = cy - to_float(s[1]);
      nv::Vec3 r = vec3(self.attr("camera").attr("right")), up = vec3(self.attr("camera").attr("up"));
      for (int i = 0; i < 3; ++i) ctr[i] += (ox * r[i] + oy * up[i]) / u;
      self.attr("_set_limits3d")(limits_obj(nv::scaled(l, factor, ctr)));
    } else {
      // In 2D the rectangle itself becomes the new limits, so the factor is not used. Both corners
      // are converted before either limit changes.
      Obj inv = ax.attr("transData").attr("inverted")();
      Obj pa = inv.attr("transform")(tuple({floating(px), floating(py)}));
      Obj pb = inv.attr("transform")(tuple({floating(ex), floating(ey)}));
      const double xa = to_float(pa[0]), ya = to_float(pa[1]), xb = to_float(pb[0]), yb = to_float(pb[1]);
      ax.attr("set_xlim")(std::min(xa, xb), std::max(xa, xb));
      ax.attr("set_ylim")(std::min(ya, yb), std::max(ya, yb));
    }
    draw_idle(self);
    return none();
  }, "Zooms so that the dragged rectangle fills the view.");

  c.def("_on_release", "self, e", [](Args& a) -> Obj {
    Obj self = a.self(), e = a["e"], p = self.attr("_press");
    // Cleared before anything else, so that an error further down cannot leave a drag hanging on
    // the pointer.
    self.setattr("_press", none());
    if (p.is_none()) return none();
    Obj box = get(p, "box", none());
    if (has(box)) {
      // The rectangle leaves the figure even when the release has no position; only the zoom is
      // then skipped.
      box.attr("remove")();
      if (has(e.attr("x"))) self.attr("_zoom_box")(p, e);
      draw_idle(self);
      return none();
    }
    // Must be read before _fast_end, as the redraw decisions below depend on whether fast frames
    // were in use.
    const bool was_fast = has(self.attr("_fast"));
    self.attr("_fast_end")("draw"_a = false);
    const double moved = to_float(p.item("moved"));
    if (moved >= 3 && turning(p.item("action"))) {
      // With nothing that follows the view direction, the last fast frame (drawn without
      // edge lines) is replaced by the full picture.
      if (!self.attr("_camera_moved")().truthy() && was_fast) draw_idle(self);
    } else if (was_fast) {
      // Pans and zooms that ran on fast frames also end with a full picture.
      draw_idle(self);
    }
    if (e.attr("x").is_none()) return none();
    Obj pick = self.attr("pick");
    // Only button 1 picks, and only if the pointer never went 4 pixels or more from the press
    // point.
    if (moved < 4 && p.item("button") == integer(1) && has(pick)) {
      Obj name = self.attr("pick_at")(e.attr("x"), e.attr("y"));
      if (name.is_none() || !name.truthy()) return none();
      const std::string m = modifier_of(e);
      // Ctrl and shift both give true as the second argument; alt or no modifier gives false.
      pick(name, boolean(m == "ctrl" || m == "shift"));
    }
    return none();
  }, "Ends a press: finishes a zoom box or a turn, or picks on a click.");
}

}  // namespace kx::viewer
