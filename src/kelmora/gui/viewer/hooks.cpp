// The least of the navigation and animation hooks that the frame calls: the mouse and wheel
// handlers (nothing yet), ending the fast drag mode and the particles animation, turning the
// 3D axes to the camera with the axis triad, and the home view. The navigation, picking and
// results code replaces these with the full behaviour.
#include "viewer.hpp"

namespace kx::viewer {

namespace {

struct TriadAxis {
  double dir[3];
  const char* colour;
  const char* letter;
};
const TriadAxis kTriad[3] = {
    {{1, 0, 0}, "#D1453B", "x"}, {{0, 1, 0}, "#2E9E59", "y"}, {{0, 0, 1}, "#3B70D4", "z"}};

}  // namespace

void add_hooks(Class& c) {
  for (const char* h : {"_on_scroll", "_on_press", "_on_release", "_on_motion"})
    c.def(h, "self, e", [](Args&) { return none(); }, "Handler of a canvas event (navigation adds its work).");
  c.def("_tk_wheel", "self, e, steps, x, y", [](Args&) { return none(); },
        "A wheel turn over the view from the wheel router (navigation adds the zoom).");

  c.def("_fast_end", "self, draw=True", [](Args& a) -> Obj {
    Obj self = a.self();
    if (self.attr("_fast").is_none()) return none();
    self.setattr("_fast", none());
    Obj timer = self.attr("_fast_timer");
    self.setattr("_fast_timer", none());
    if (!timer.is_none()) gui::after_cancel(self, timer);
    if (a["draw"].truthy()) self.attr("canvas").attr("draw_idle")();
    return none();
  }, "Ends the fast redraw mode of a 3D drag, if it is on.");

  c.def("stop_particles", "self", [](Args& a) -> Obj {
    Obj self = a.self(), st = self.attr("_particles");
    if (st.is_none()) return none();
    st.set_item("stopped", true_());
    Obj cid = get(st, "cid", none());
    if (!cid.is_none()) self.attr("canvas").attr("mpl_disconnect")(cid);
    Obj job = get(st, "job", none());
    if (!job.is_none()) gui::after_cancel(self, job);
    self.setattr("_particles", none());
    return none();
  }, "Stops a running moving-particles animation.");

  c.def("_tick", "self", [](Args&) { return none(); },
        "One step of the moving-particles animation (the animation code adds the work).");

  c.def("_apply_camera", "self, draw=True", [](Args& a) -> Obj {
    Obj self = a.self(), ax = self.attr("ax");
    if (ax.is_none() || !(self.attr("dim") == integer(3))) return none();
    Obj cam = self.attr("camera");
    Obj ang = cam.attr("angles")();
    ax.attr("view_init")("elev"_a = ang[0], "azim"_a = ang[1], "roll"_a = ang[2]);
    Obj tri = self.attr("_triad"), fig = self.attr("fig");
    if (!tri.is_none() && builtin("list")(fig.attr("axes")).contains(tri)) {
      tri.attr("clear")();
      tri.attr("set_xlim")(-1.5, 1.5);
      tri.attr("set_ylim")(-1.5, 1.5);
      tri.attr("set_aspect")("equal");
      tri.attr("set_axis_off")();
      for (const TriadAxis& t : kTriad) {
        Obj p = cam.attr("screen")(tuple({floating(t.dir[0]), floating(t.dir[1]), floating(t.dir[2])}));
        const double x = to_float(p[0]), y = to_float(p[1]);
        tri.attr("plot")(list({floating(0.0), floating(x)}), list({floating(0.0), floating(y)}), "color"_a = t.colour,
                         "lw"_a = 1.6);
        tri.attr("text")(1.28 * x, 1.28 * y, t.letter, "color"_a = t.colour, "ha"_a = "center", "va"_a = "center",
                         "fontsize"_a = 8);
      }
    }
    if (a["draw"].truthy()) self.attr("canvas").attr("draw_idle")();
    return none();
  }, "Turns the 3D axes to the camera and draws the axis triad.");

  c.def("_remember_home", "self", [](Args& a) -> Obj {
    Obj self = a.self(), ax = self.attr("ax");
    if (ax.is_none()) self.setattr("home_state", none());
    else if (self.attr("dim") == integer(3)) self.setattr("home_state", self.attr("_fit"));
    else self.setattr("home_state", tuple({ax.attr("get_xlim")(), ax.attr("get_ylim")()}));
    return none();
  }, "Remembers the view that the home command returns to.");
}

}  // namespace kx::viewer
