// Mouse and wheel over the OpenGL surface, with the navigation styles, turning, picking and
// hover lighting of the Matplotlib view. A drag changes only the camera, the view centre, the
// half height or the rubber band, and asks for one coalesced frame; picking runs only at a
// release that counts as a click. Tk gives y downwards; turning and picking take H - y.
#include <cmath>

#include "gpuside.hpp"

namespace kx::gpuside::bind {

namespace {

// The method is looked up by name at each event, not when the binding is made, and the name is
// copied so the callback does not depend on the pointer. The callback holds self, and the event's
// arguments pass on unchanged.
Obj forward(const Obj& self, const char* method) {
  std::string name = method;
  return gui::callable([self, name](const std::vector<Obj>& args) { return self.attr(name)(star(tuple(args))); },
                       method);
}

std::pair<double, double> size_of(const Obj& g) {
  Obj s = g.attr("size_px")();
  return {to_float(s[0]), to_float(s[1])};
}

// None is tested first, then Python truth, so an empty container counts as nothing.
bool has_any(const Obj& x) { return !x.is_none() && x.truthy(); }

}  // namespace

void add_mouse(Class& c) {
  c.def("_gl_bind", "self, g", [](Args& a) -> Obj {
    Obj self = a.self(), g = a["g"];
    for (int b = 1; b <= 3; ++b) {
      const std::string n = std::to_string(b);
      gui::bind(g, ("<ButtonPress-" + n + ">").c_str(), forward(self, "_gl_press"), false);
      gui::bind(g, ("<ButtonRelease-" + n + ">").c_str(), forward(self, "_gl_release"), false);
      // Tk runs the more specific double-click binding in place of the press binding, so the
      // second press of a double click starts no drag. The release that follows finds no press
      // record and does nothing. Buttons 2 and 3 get an empty handler for that same reason.
      Obj dbl = b == 1 ? gui::callable([self](const std::vector<Obj>&) { return self.attr("home")(); }, "gl_home")
                       : gui::callable([](const std::vector<Obj>&) { return none(); }, "gl_nothing");
      gui::bind(g, ("<Double-Button-" + n + ">").c_str(), dbl, false);
    }
    gui::bind(g, "<Motion>", forward(self, "_gl_motion"), false);
    // X11 reports the wheel as buttons 4 and 5, one step a press. They become +1 and -1 here, so
    // both wheel routes end in _gl_wheel with the same sign.
    for (int b : {4, 5}) {
      const double steps = b == 4 ? 1.0 : -1.0;
      gui::bind(g, b == 4 ? "<Button-4>" : "<Button-5>", gui::callable([self, steps](const std::vector<Obj>& args) {
        return self.attr("_gl_wheel")(steps, args.at(0).attr("x"), args.at(0).attr("y"));
      }, "gl_wheel_x11"), false);
    }
    gui::bind(g, "<Leave>", gui::callable([self](const std::vector<Obj>&) -> Obj {
      // During a drag the hover state is left alone even when the pointer leaves the surface.
      if (self.attr("_press").is_none()) self.attr("_set_hover")(none());
      return none();
    }, "gl_leave"), false);
    a.module().attr("wheel_router")(g).attr("register")(g, gui::callable([self](const std::vector<Obj>& args) {
      return self.attr("_gl_wheel")(args.at(1), args.at(2), args.at(3));
    }, "gl_wheel"));
    return none();
  }, "Binds the mouse and wheel handlers on the surface g (once, when it is made).");

  c.def_staticmethod("_tk_modifier", "state", [](Args& a) -> Obj { return str(tk_modifier(a["state"].as<long long>())); },
                     "The modifier of a Tk event state: 'ctrl', 'shift', 'alt' or ''.");

  c.def("_gl_press", "self, e", [](Args& a) -> Obj {
    Obj self = a.self(), e = a["e"];
    self.attr("gl").attr("focus_set")();
    Obj nav = self.attr("NAVIGATION");
    // An unknown style name falls back to "kelmora". That entry is fetched on each press, whatever
    // the style, so NAVIGATION must contain it.
    Obj style = nav.attr("get")(self.attr("view").attr("get")("navigation", "kelmora"), nav.item("kelmora"));
    Obj mod = str(tk_modifier(builtin("int")(e.attr("state")).as<long long>()));
    Obj x = e.attr("x"), y = e.attr("y"), b = e.attr("num");
    Obj p = dict();
    p.set_item("x", x);
    p.set_item("y", y);
    // "last" moves with the pointer while "x" and "y" stay at the press point: steps are measured
    // from the first, total travel and the zoom anchor from the second.
    p.set_item("last", tuple({x, y}));
    p.set_item("button", b);
    // The action is fixed here from the (button, modifier) pair, so a key pressed or let go during
    // the drag changes nothing. A pair missing from the style gives None, which moves nothing but
    // can still end as a click.
    p.set_item("action", style.attr("get")(tuple({b, mod})));
    p.set_item("moved", 0.0);
    p.set_item("mod", mod);
    self.setattr("_press", p);
    return none();
  }, "Starts a drag: the press record with the action of the navigation style.");

  c.def("_gl_motion", "self, e", [](Args& a) -> Obj {
    Obj self = a.self(), e = a["e"], p = self.attr("_press"), g = self.attr("gl");
    const double ex = to_float(e.attr("x")), ey = to_float(e.attr("y"));
    if (p.is_none()) {
      // The hover look-up is skipped unless there is a pick callback and something to light or
      // tell.
      if (!self.attr("pick").is_none() && (has_any(self.attr("_areas")) || has_any(self.attr("_hover_cb")))) {
        auto [W, H] = size_of(g);
        (void)W;
        self.attr("_hover_motion")(e.attr("x"), floating(H - ey));
      }
      return none();
    }
    Obj last = p.item("last");
    const double dx = ex - to_float(last[0]), dy = ey - to_float(last[1]);
    p.set_item("last", tuple({e.attr("x"), e.attr("y")}));
    // The largest distance so far is kept, so dragging 10 pixels out and back to the start still
    // counts as a drag at release.
    const double moved = std::max(to_float(p.item("moved")), std::hypot(ex - to_float(p.item("x")), ey - to_float(p.item("y"))));
    p.set_item("moved", moved);
    Obj act = p.item("action");
    // "last" has already advanced, so the view does not jump when the threshold is passed. Motion
    // from x = 100 to 102 does nothing; the next, to 104, has travelled 4 but applies a step of
    // only 2.
    if (moved < 3 || act.is_none()) return none();
    if (equals(act, "orbit") || equals(act, "tumble")) {
      auto [W, H] = size_of(g);
      // Subtracting the step gives back the previous pointer position; both points are flipped to
      // y upwards before they are passed.
      self.attr("_turn")(act, ex - dx, H - (ey - dy), ex, H - ey, W / 2, H / 2, std::min(W, H));
      g.attr("redraw")();
    } else if (equals(act, "roll")) {
      Obj cam = self.attr("camera");
      cam.attr("roll")(-dx * to_float(cam.attr("DEG_PER_PIXEL")));
      g.attr("redraw")();
    } else if (equals(act, "pan")) {
      g.attr("pan")(dx, dy);
    } else if (equals(act, "zoom")) {
      // Exponentials multiply, so the total depends on the distance and not on how many events it
      // came in: 150 pixels down give a factor of about 2.72, 150 up about 0.37. The press point
      // stays the anchor throughout.
      g.attr("zoom_at")(std::exp(dy / 150.0), p.item("x"), p.item("y"));
    } else if (equals(act, "box")) {
      // The band stays in Tk pixels, y downwards, as (x0, y0, x1, y1); _gl_release reads it back
      // in that order.
      g.setattr("overlay2d", tuple({p.item("x"), p.item("y"), e.attr("x"), e.attr("y")}));
      g.attr("redraw")();
    } else {
      g.attr("redraw")();
    }
    return none();
  }, "Pointer motion: the hover look-up with no button held, else the drag's action.");

  c.def("_gl_release", "self, e", [](Args& a) -> Obj {
    Obj self = a.self(), e = a["e"], p = self.attr("_press"), g = self.attr("gl");
    // The record is cleared before anything else can fail or call back, so the drag is over
    // whatever happens below.
    self.setattr("_press", none());
    if (p.is_none()) return none();
    // The band exists once the pointer has passed the drag threshold. A box press without that
    // travel goes on to the click test.
    if (equals(p.item("action"), "box") && !g.attr("overlay2d").is_none()) {
      Obj band = g.attr("overlay2d");
      g.setattr("overlay2d", none());
      auto [W, H] = size_of(g);
      Vec3 centre = vec3(g.attr("centre"));
      double half = to_float(g.attr("half"));
      Obj cam = g.attr("camera");
      // box_zoom works on local copies of the centre and half height, which are written back only
      // when it returns true. The redraw below runs either way, to take the band off the screen.
      if (box_zoom(to_float(band[0]), to_float(band[1]), to_float(band[2]), to_float(band[3]), W, H,
                   vec3(cam.attr("right")), vec3(cam.attr("up")), centre, half)) {
        g.setattr("centre", array3(centre));
        g.setattr("half", floating(half));
      }
      g.attr("redraw")();
      return none();
    }
    // The click limit is 4 pixels while dragging begins at 3, so a travel of 3.5 can move the view
    // and still pick.
    if (to_float(p.item("moved")) < 4 && p.item("button") == integer(1) && !self.attr("pick").is_none()) {
      auto [W, H] = size_of(g);
      (void)W;
      Obj name = self.attr("pick_at")(e.attr("x"), floating(H - to_float(e.attr("y"))));
      if (!name.is_none() && name.truthy()) {
        Obj mod = p.item("mod");
        // The modifier is the one held at the press, not at the release.
        self.attr("pick")(name, boolean(equals(mod, "ctrl") || equals(mod, "shift")));
      }
    }
    return none();
  }, "Ends a drag: zooms to a dragged box, or picks what a click is on.");

  c.def("_gl_wheel", "self, steps, x, y", [](Args& a) -> Obj {
    Obj g = a.self().attr("gl");
    if (g.is_none() || !g.attr("ready").truthy()) return none();
    // Steps multiply: two steps give 0.85 * 0.85 = 0.7225, and one step back undoes one forward.
    // Before the surface exists or is ready, the wheel is ignored.
    g.attr("zoom_at")(std::pow(0.85, to_float(a["steps"])), a["x"], a["y"]);
    return none();
  }, "Zooms by wheel steps (positive away from the user) about the pixel (x, y), y downwards.");
}

}  // namespace kx::gpuside::bind
