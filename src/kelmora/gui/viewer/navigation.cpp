// Navigating the view: the camera applied to the 3D axes with the axis triad, the cube of 3D
// limits (read, written, panned and zoomed about a pixel), the fast frames drawn while the
// view moves, the view commands (home, standard views, orient, rotate, roll, projection) and
// the pan and zoom commands. The arithmetic lives in kernel/navigate.
#include <cmath>

#include "navigate.hpp"
#include "viewer.hpp"

namespace kx::viewer {

namespace nv = kx::navigate;

// Indexes 0 to 2 are read, so a tuple, list or numpy row of three numbers will do; further entries
// are ignored.
nv::Vec3 vec3(const Obj& o) { return {to_float(o[0]), to_float(o[1]), to_float(o[2])}; }
Obj vec_obj(const nv::Vec3& v) {
  return import("numpy").attr("array")(list({floating(v[0]), floating(v[1]), floating(v[2])}));
}
nv::Limits limits_of(const Obj& lims) {
  nv::Limits l;
  for (int i = 0; i < 3; ++i) {
    Obj p = lims[i];
    l[i] = {to_float(p[0]), to_float(p[1])};
  }
  return l;
}
Obj limits_obj(const nv::Limits& l) {
  Obj r = list();
  for (const auto& p : l) append(r, tuple({floating(p[0]), floating(p[1])}));
  return r;
}
// Compares by value, so a dim of None simply counts as not 3D and the callers take their 2D or
// do-nothing branch.
bool is3d(const Obj& self) { return self.attr("dim") == integer(3); }
// A viewer without a gl_active attribute counts as not using OpenGL. The commands below test this
// first, before they touch the Matplotlib axes.
bool gl_on(const Obj& self) { return self.attr_or("gl_active", false_()).truthy(); }
// Whether a 3D picture goes to OpenGL: wanted, and the OpenGL side has the hand-over (until
// it does, the picture is drawn with Matplotlib).
bool gl_handover(const Obj& self, const char* method) {
  // The method is looked up first, so gl_wanted is not called when the hand-over is lacking.
  return self.hasattr(method) && self.attr("gl_wanted")().truthy();
}

namespace {

// One arm of the triad: a unit vector in model space, with its line colour and the letter drawn
// beyond its tip.
struct TriadAxis {
  double dir[3];
  const char* colour;
  const char* letter;
};
const TriadAxis kTriad[3] = {
    {{1, 0, 0}, "#D0453A", "x"}, {{0, 1, 0}, "#2E9E58", "y"}, {{0, 0, 1}, "#3B6FD4", "z"}};

// Screen-plane shift (pixels along right and up) as a model-space vector over u px/unit.
nv::Vec3 screen_shift(const Obj& cam, double ox, double oy, double u) {
  // The camera's right and up vectors span the screen plane, so the result has no part along the
  // line of sight. With u = 40 pixels per unit, a shift of ox = 20, oy = 0 becomes half a unit
  // along right. u must not be zero, which _pixels_per_unit ensures with its lower bound.
  nv::Vec3 r = vec3(cam.attr("right")), up = vec3(cam.attr("up")), d;
  for (int i = 0; i < 3; ++i) d[i] = (ox * r[i] + oy * up[i]) / u;
  return d;
}

void draw_idle(const Obj& self) { self.attr("canvas").attr("draw_idle")(); }

// _camera_moved redraws what follows the view direction; when it has nothing to redraw
// (a mesh or a result), the caller asks for the full picture so no fast frame stays on screen.
void camera_moved_or_draw(const Obj& self) {
  Obj r = self.attr("_camera_moved")();
  if (!r.truthy()) draw_idle(self);
}

// Selects the children that must be redrawn in a fast frame. The patch, the titles, the axes and
// the spines stay in the saved background instead. Hidden children are refused for a second
// reason: _fast_begin makes its artists visible again afterwards, which would reveal something
// that was meant to stay hidden.
bool moving_artist(const Obj& ax, const Obj& ch, const Obj& axis_kinds) {
  if (!ch.attr("get_visible")().truthy()) return false;
  if (ch.is(ax.attr("patch")) || ch.is(ax.attr("title"))) return false;
  // The side titles are private attributes of Matplotlib; if one is missing, the comparison is
  // with None and matches no child.
  for (const char* t : {"_left_title", "_right_title"})
    if (ch.is(ax.attr_or(t, none()))) return false;
  return !ch.isinstance(axis_kinds);
}

}  // namespace

void add_camera(Class& c) {
  c.def("_apply_camera", "self, draw=True", [](Args& a) -> Obj {
    Obj self = a.self(), ax = self.attr("ax");
    if (ax.is_none() || !is3d(self)) return none();
    Obj cam = self.attr("camera");
    Obj ang = cam.attr("angles")();
    // view_init takes elevation, azimuth and roll in this order, so angles() has to return them
    // that way.
    ax.attr("view_init")(ang[0], ang[1], ang[2]);
    Obj tri = self.attr("_triad");
    // The viewer can still hold a triad that has left the figure; drawing into it would show
    // nothing, hence the membership test.
    if (!tri.is_none() && builtin("list")(self.attr("fig").attr("axes")).contains(tri)) {
      // Clearing also resets the limits, the aspect and the axis display, so these are set again
      // after it on each call.
      tri.attr("cla")();
      tri.attr("set_xlim")(-1.4, 1.4);
      tri.attr("set_ylim")(-1.4, 1.4);
      tri.attr("set_aspect")("equal");
      tri.attr("set_axis_off")();
      for (const TriadAxis& t : kTriad) {
        Obj p = cam.attr("screen")(tuple({floating(t.dir[0]), floating(t.dir[1]), floating(t.dir[2])}));
        const double x = to_float(p[0]), y = to_float(p[1]);
        tri.attr("plot")(list({floating(0.0), floating(x)}), list({floating(0.0), floating(y)}),
                         "color"_a = t.colour, "lw"_a = 2, "solid_capstyle"_a = "round");
        // The letter sits a little beyond the tip: a tip at x = 1 puts it at 1.18, still inside
        // the limit of 1.4. An axis seen end-on has its tip and letter near the origin.
        tri.attr("text")(1.18 * x, 1.18 * y, t.letter, "color"_a = t.colour, "fontsize"_a = 8,
                         "fontweight"_a = "bold", "ha"_a = "center", "va"_a = "center");
      }
    }
    // With draw=False the caller takes over the redraw; the triad is already rebuilt by then.
    if (a["draw"].truthy()) draw_idle(self);
    return none();
  }, "Turns the 3D axes to the camera and redraws the axis triad.");

  // Builds fresh lists of plain floats, so a caller may change the result without moving the axes.
  c.def("_limits3d", "self", [](Args& a) -> Obj {
    Obj ax = a.self().attr("ax"), r = list();
    for (const char* g : {"get_xlim", "get_ylim", "get_zlim"}) {
      Obj l = ax.attr(g)();
      append(r, list({floating(to_float(l[0])), floating(to_float(l[1]))}));
    }
    return r;
  }, "The x, y and z limits of the 3D axes as three [lo, hi] lists.");

  // Every pan, zoom and home in 3D goes through here, and _cam_limits is overwritten each time. It
  // holds the values asked for, not values read back from the axes. No redraw is requested; that
  // is left to the caller.
  c.def("_set_limits3d", "self, lims", [](Args& a) -> Obj {
    Obj self = a.self(), ax = self.attr("ax"), lims = a["lims"], kept = list();
    const char* setters[3] = {"set_xlim", "set_ylim", "set_zlim"};
    for (int i = 0; i < 3; ++i) {
      Obj p = lims[i];
      Obj pair = tuple({floating(to_float(p[0])), floating(to_float(p[1]))});
      ax.attr(setters[i])(pair);
      append(kept, pair);
    }
    self.setattr("_cam_limits", kept);
    return none();
  }, "Sets the 3D limits and keeps them as the camera limits of this model.");

  c.def("_screen", "self, p", [](Args& a) -> Obj {
    Obj ax = a.self().attr("ax"), p = a["p"];
    Obj proj = import("mpl_toolkits.mplot3d.proj3d");
    // get_proj() works the matrix out from the present limits and angles. The matrix stored on the
    // axes dates from the last drawing and would give old positions just after a pan or a turn.
    Obj r = proj.attr("proj_transform")(floating(to_float(p[0])), floating(to_float(p[1])),
                                        floating(to_float(p[2])), ax.attr("get_proj")());
    Obj d = ax.attr("transData").attr("transform")(tuple({r[0], r[1]}));
    return import("numpy").attr("asarray")(d, "dtype"_a = "float");
  }, "Display pixel position (y upwards) of a model point.");

  c.def("_pixels_per_unit", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    nv::Limits l = limits_of(self.attr("_limits3d")());
    nv::Vec3 ctr = nv::centre(l), r = vec3(self.attr("camera").attr("right"));
    // Measures the scale by projecting the centre and a second point half the x range away along
    // the camera's right vector. That step lies in the screen plane, so it is not foreshortened.
    // With x limits 0 to 10 the step is 5 units; if the points land 200 pixels apart, the scale is
    // 40 pixels per unit. In perspective this holds at the depth of the centre only.
    double half = (l[0][1] - l[0][0]) / 2;
    // An x range of zero width would make both points coincide and divide by zero, so a step of
    // one unit is used.
    if (half == 0) half = 1.0;
    nv::Vec3 q{ctr[0] + half * r[0], ctr[1] + half * r[1], ctr[2] + half * r[2]};
    Obj s0 = self.attr("_screen")(vec_obj(ctr)), s1 = self.attr("_screen")(vec_obj(q));
    const double d = std::hypot(to_float(s1[0]) - to_float(s0[0]), to_float(s1[1]) - to_float(s0[1]));
    // The lower bound keeps the result above zero when both points fall on the same pixel, since
    // screen_shift divides by it.
    return floating(std::max(d / half, 1e-12));
  }, "Pixels that one model unit spans at the centre of the 3D limits.");

  c.def("_pan3d", "self, dx, dy", [](Args& a) -> Obj {
    Obj self = a.self();
    const double u = to_float(self.attr("_pixels_per_unit")());
    // The signs are reversed because the limits move against the model: for the picture to go 20
    // pixels right at 40 pixels per unit, the limits shift by 0.5 unit to the left.
    nv::Vec3 d = screen_shift(self.attr("camera"), -to_float(a["dx"]), -to_float(a["dy"]), u);
    self.attr("_set_limits3d")(limits_obj(nv::shifted(limits_of(self.attr("_limits3d")()), d)));
    return none();
  }, "Moves the 3D view so that the model follows a pointer step (pixels, y upwards).");

  c.def("_zoom3d", "self, factor, px=None, py=None", [](Args& a) -> Obj {
    Obj self = a.self();
    const double f = to_float(a["factor"]);
    nv::Limits l = limits_of(self.attr("_limits3d")());
    nv::Vec3 ctr = nv::centre(l);
    // Both pixel coordinates are needed; with one missing the zoom is about the centre of the
    // limits. The screen position and scale are measured before the limits change, as the offset
    // belongs to the old view.
    if (!a["px"].is_none() && !a["py"].is_none()) {
      Obj s = self.attr("_screen")(vec_obj(ctr));
      const double u = to_float(self.attr("_pixels_per_unit")());
      nv::Vec3 d = screen_shift(self.attr("camera"), to_float(a["px"]) - to_float(s[0]),
                                to_float(a["py"]) - to_float(s[1]), u);
      // The centre moves towards the pointer by the share 1 - f. With f = 0.5 and a pointer 4
      // units right of the centre, the centre moves 2 units; the point is then 2 units away, which
      // at double magnification is the same pixel. With f above 1 the centre moves away from the
      // pointer.
      for (int i = 0; i < 3; ++i) ctr[i] += d[i] * (1 - f);
    }
    self.attr("_set_limits3d")(limits_obj(nv::scaled(l, f, ctr)));
    return none();
  }, "Scales the 3D limits by factor, keeping the model point under pixel (px, py) in place.");

  c.def("_remember_home", "self", [](Args& a) -> Obj {
    Obj self = a.self(), ax = self.attr("ax");
    // Without axes the home state is None, which makes home do nothing. In 3D it comes from _fit,
    // so an already panned or zoomed view does not affect it; in 2D it is the present limits, so
    // this must run before the user moves the view. The shapes differ too: three pairs in 3D, two
    // in 2D.
    if (ax.is_none()) self.setattr("home_state", none());
    else if (is3d(self)) self.setattr("home_state", limits_obj(limits_of(self.attr("_fit"))));
    else self.setattr("home_state", tuple({ax.attr("get_xlim")(), ax.attr("get_ylim")()}));
    return none();
  }, "Remembers the view that the home command returns to.");

}

void add_fast(Class& c) {
  c.def("_fast_ok", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    // Axes that are shown would have to turn with the model, but fast frames leave them in the
    // fixed background. Moving particles do their own blitting, and a canvas without
    // copy_from_bbox cannot save a background at all.
    return boolean(is3d(self) && !self.attr("ax").is_none() &&
                   !self.attr("view").attr("get")("axes3d", false_()).truthy() &&
                   self.attr("_particles").is_none() && self.attr("canvas").hasattr("copy_from_bbox"));
  }, "Whether the fast frames may be used now.");

  c.def("_fast_begin", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    // Calling this again while the mode is on is harmless: the saved background and line widths
    // are kept. Taking them anew would record the zeroed widths as the real ones.
    if (!self.attr("_fast").is_none()) return true_();
    if (!self.attr("_fast_ok")().truthy()) return false_();
    Obj ax = self.attr("ax"), fig = self.attr("fig"), canvas = self.attr("canvas");
    Obj kinds = tuple({mpl("axis").attr("Axis"), mpl("spines").attr("Spine")});
    Obj arts = list();
    for (const Obj& ch : to_vector(ax.attr("get_children")()))
      if (moving_artist(ax, ch, kinds)) append(arts, ch);
    // With nothing to move, a fast frame would be just the background, so the caller falls back to
    // a full drawing.
    if (arts.len() == 0) return false_();
    Obj poly = import("mpl_toolkits.mplot3d.art3d").attr("Poly3DCollection"), widths = dict();
    for (const Obj& art : to_vector(arts))
      if (art.isinstance(poly)) {
        // The widths must be read before they are set to zero. The artist is stored beside them so
        // that _fast_end can restore them without searching the axes.
        widths.set_item(builtin("id")(art), tuple({art, art.attr("get_linewidths")()}));
        art.attr("set_linewidth")(0);
      }
    Obj triad = self.attr("_triad");
    if (!triad.is_none() && !builtin("list")(fig.attr("axes")).contains(triad)) triad = none();
    std::vector<Obj> shown = to_vector(arts);
    if (!triad.is_none()) shown.push_back(triad);
    Obj bg;
    bool ok = true;
    try {
      for (const Obj& s : shown) s.attr("set_visible")(false);
      // A direct draw, not draw_idle: the next line copies the pixels, so the picture without the
      // model must already exist.
      canvas.attr("draw")();
      bg = canvas.attr("copy_from_bbox")(fig.attr("bbox"));
    } catch (const error_already_set&) {
      // Ordinary Python exceptions turn into a false result; others, such as KeyboardInterrupt,
      // are passed on.
      if (!clear_error_if(PyExc_Exception)) throw;
      ok = false;
    }
    // Runs after success and failure alike, otherwise the model would be missing from the next
    // full drawing.
    for (const Obj& s : shown) s.attr("set_visible")(true);
    if (!ok) {
      // The mode is not entered, so _fast_end will have no record to restore from; the edge lines
      // have to come back here.
      for (const Obj& v : to_vector(widths.attr("values")())) v[0].attr("set_linewidths")(v[1]);
      return false_();
    }
    Obj st = dict();
    st.set_item("bg", bg);
    st.set_item("arts", arts);
    st.set_item("widths", widths);
    st.set_item("triad", triad);
    st.set_item("pending", false_());
    // A tuple makes the later comparison give one truth value, where numpy arrays would compare
    // element by element.
    st.set_item("size", builtin("tuple")(fig.attr("bbox").attr("size")));
    // Stored last, so a record in _fast is complete whenever another method finds one.
    self.setattr("_fast", st);
    return true_();
  }, "Enters the fast mode: a background without the model, edge lines off.");

  c.def("_fast_request", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    // A false result means that a full redraw has already been requested, so the caller need not
    // ask for one.
    if (!self.attr("_fast_begin")().truthy()) {
      draw_idle(self);
      return false_();
    }
    Obj st = self.attr("_fast");
    // Several wheel steps before Tk becomes idle share one frame; that frame reads the limits when
    // it runs and so shows the latest of them.
    if (st.item("pending").truthy()) return true_();
    st.set_item("pending", true_());
    gui::after_idle(self, self.attr("_fast_frame"));
    return true_();
  }, "Asks for one fast frame; false when a full redraw was asked for instead.");

  c.def("_fast_frame", "self", [](Args& a) -> Obj {
    Obj self = a.self(), st = self.attr("_fast");
    // The mode may have ended between the request and this idle call.
    if (st.is_none()) return none();
    // Cleared before any work, so that a request made from here on schedules a new frame instead
    // of being taken as already served.
    st.set_item("pending", false_());
    Obj fig = self.attr("fig"), canvas = self.attr("canvas"), ax = self.attr("ax");
    // After a resize the saved background no longer fits the figure. The mode is left without a
    // full drawing and entered again, which saves a background of the new size.
    if (!(builtin("tuple")(fig.attr("bbox").attr("size")) == st.item("size"))) {
      self.attr("_fast_end")("draw"_a = false);
      self.attr("_fast_request")();
      return none();
    }
    try {
      Obj np = import("numpy");
      Obj m = ax.attr("get_proj")();
      // A full drawing of the 3D axes would set these matrices. It is skipped here, so they are
      // set by hand; otherwise the artists would be projected with the previous view.
      ax.setattr("M", m);
      ax.setattr("invM", np.attr("linalg").attr("inv")(m));
      // Putting the background back also wipes the model as drawn in the previous frame.
      canvas.attr("restore_region")(st.item("bg"));
      std::vector<Obj> arts = to_vector(st.item("arts"));
      const bool computed = ax.attr_or("computed_zorder", false_()).truthy();
      struct Item {
        Obj art;
        bool has;
        double depth, z;
      };
      std::vector<Item> items;
      for (const Obj& art : arts) {
        Item it{art, false, 0.0, to_float(art.attr("get_zorder")())};
        if (art.hasattr("do_3d_projection")) {
          // Called in both sorting modes, because it also computes the projected coordinates that
          // the artist is then drawn with. A result of None counts as depth 0.
          Obj d = art.attr("do_3d_projection")();
          it.has = true;
          it.depth = (d.is_none() || !d.truthy()) ? 0.0 : to_float(d);
        }
        items.push_back(it);
      }
      if (computed)
        std::stable_sort(items.begin(), items.end(), [](const Item& p, const Item& q) {
          // Projected artists come first, the greatest depth leading: 0.9 is drawn before 0.2, so
          // the nearer one covers it. Artists without a projection follow on top, and the stable
          // sort keeps their order as children.
          if (p.has != q.has) return p.has;
          return -p.depth < -q.depth;
        });
      else
        std::stable_sort(items.begin(), items.end(), [](const Item& p, const Item& q) { return p.z < q.z; });
      for (const Item& it : items) ax.attr("draw_artist")(it.art);
      Obj triad = st.item("triad");
      if (!triad.is_none()) fig.attr("draw_artist")(triad);
      canvas.attr("blit")(fig.attr("bbox"));
    } catch (const error_already_set&) {
      if (!clear_error_if(PyExc_Exception)) throw;
      // Leaving the mode asks for a full drawing, which replaces a frame that was perhaps half
      // finished.
      self.attr("_fast_end")();
    }
    return none();
  }, "Draws one fast frame: the saved background and the model's artists, re-projected.");

  c.def("_fast_end", "self, draw=True", [](Args& a) -> Obj {
    Obj self = a.self(), st = self.attr("_fast");
    // The record is dropped from the viewer first and used through st. Calling this outside the
    // fast mode still cancels a waiting timer.
    self.setattr("_fast", none());
    Obj timer = self.attr("_fast_timer");
    if (!timer.is_none()) {
      Obj gone = tuple({import("tkinter").attr("TclError"), builtin("ValueError")});
      try {
        self.attr("after_cancel")(timer);
      } catch (const error_already_set&) {
        // These two errors mean the timer can no longer be cancelled, which is as good as
        // cancelled; any other error is passed on.
        if (!clear_error_if(gone)) throw;
      }
      self.setattr("_fast_timer", none());
    }
    if (st.is_none()) return none();
    // The edge lines return before the redraw is requested, so the full picture shows them.
    for (const Obj& v : to_vector(st.item("widths").attr("values")())) v[0].attr("set_linewidths")(v[1]);
    if (a["draw"].truthy()) draw_idle(self);
    return none();
  }, "Leaves the fast mode and cancels the settle timer.");

  c.def("_fast_settle", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    // This timer has just fired, so its handle is dropped before _fast_end could try to cancel it.
    self.setattr("_fast_timer", none());
    if (self.attr("_fast").is_none()) return none();
    // No drawing is asked for here, as the call below brings either the view-dependent redraw or
    // the full one.
    self.attr("_fast_end")("draw"_a = false);
    camera_moved_or_draw(self);
    return none();
  }, "The full drawing after a pause in wheel zooming.");
}

void add_view_commands(Class& c) {
  c.def("home", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    if (gl_on(self)) return self.attr("_gl_fit_home")();
    Obj ax = self.attr("ax"), hs = self.attr("home_state");
    if (ax.is_none() || hs.is_none()) return none();
    if (is3d(self)) {
      self.attr("_set_limits3d")(hs);
      // Must follow _set_limits3d, which has just stored the home limits there. None marks that
      // the user has no camera limits of their own.
      self.setattr("_cam_limits", none());
    } else {
      ax.attr("set_xlim")(hs[0]);
      ax.attr("set_ylim")(hs[1]);
    }
    draw_idle(self);
    return none();
  }, "Fits the model in the view without turning the camera.");

  c.def("view_preset", "self, name", [](Args& a) -> Obj {
    Obj self = a.self(), mod = a.module(), name = a["name"];
    Obj orient = mod.attr("ORIENTATIONS"), views = mod.attr("VIEWS");
    // A name found in both tables goes to ORIENTATIONS when there is a design and to VIEWS
    // otherwise. A name in neither table is ignored.
    if (orient.contains(name) && (self.attr("design").truthy() || !views.contains(name))) {
      Obj o = orient.item(name);
      self.attr("orient")(o[0], o[1]);
      return none();
    }
    if (!views.contains(name)) return none();
    Obj v = views.item(name);
    if (gl_on(self)) {
      // A temporary camera works out the target directions, so the live one is not moved before
      // the glide.
      Obj cam = mod.attr("Camera")();
      cam.attr("set_view")(v[0], v[1]);
      self.attr("_gl_glide")(cam.attr("w"), cam.attr("up"));
      return none();
    }
    self.attr("camera").attr("set_view")(v[0], v[1]);
    if (!self.attr("ax").is_none() && is3d(self)) {
      self.attr("_apply_camera")();
      self.attr("_camera_moved")();
    }
    return none();
  }, "Shows a standard view (a key of ORIENTATIONS or VIEWS).");

  c.def("orient", "self, towards_eye, up", [](Args& a) -> Obj {
    Obj self = a.self();
    nv::Vec3 w, u;
    // A zero direction or an up along it gives no view: it is ignored rather than writing
    // NaN into the shared camera.
    if (!nv::orthonormal(vec3(a["towards_eye"]), vec3(a["up"]), w, u)) return none();
    if (gl_on(self)) {
      self.attr("_gl_glide")(vec_obj(w), vec_obj(u));
      return none();
    }
    // The camera takes the new directions even without 3D axes; the checks that follow skip just
    // the drawing.
    Obj cam = self.attr("camera");
    cam.setattr("w", vec_obj(w));
    cam.setattr("up", vec_obj(u));
    if (self.attr("ax").is_none() || !is3d(self)) return none();
    self.attr("_apply_camera")();
    self.attr("_camera_moved")();
    return none();
  }, "Looks along -towards_eye with up shown upwards.");

  c.def("rotate", "self, d_azim, d_elev", [](Args& a) -> Obj {
    Obj self = a.self(), cam = self.attr("camera");
    const double k = to_float(cam.attr("DEG_PER_PIXEL"));
    const bool turntable = equals(self.attr("view").attr("get")("orbit", "turntable"), "turntable");
    const double da = to_float(a["d_azim"]), de = to_float(a["d_elev"]);
    if (gl_on(self)) {
      // orbit expects pixels, so degrees are divided by the degrees per pixel: at 0.5 degree per
      // pixel, 15 degrees become 30 pixels.
      cam.attr("orbit")(da / k, de / k, "turntable"_a = turntable);
      self.attr("gl").attr("redraw")();
      return none();
    }
    if (self.attr("ax").is_none()) return none();
    if (is3d(self)) {
      cam.attr("orbit")(da / k, de / k, "turntable"_a = turntable);
      self.attr("_apply_camera")();
      self.attr("_camera_moved")();
    } else {
      // In 2D one degree stands for a hundredth of the visible size: 15 degrees across pans by
      // -0.15 of the width, so the picture moves to the right.
      self.attr("pan_fraction")(-da / 100, -de / 100);
    }
    return none();
  }, "Turns the 3D view by degrees across and up, or pans a 2D view.");

  c.def("roll", "self, degrees", [](Args& a) -> Obj {
    Obj self = a.self(), cam = self.attr("camera");
    if (gl_on(self)) {
      cam.attr("roll")(a["degrees"]);
      self.attr("gl").attr("redraw")();
      return none();
    }
    // Checked before the camera is touched, so unlike orient this leaves the camera as it was when
    // there is no 3D picture.
    if (self.attr("ax").is_none() || !is3d(self)) return none();
    cam.attr("roll")(a["degrees"]);
    self.attr("_apply_camera")();
    self.attr("_camera_moved")();
    return none();
  }, "Turns the 3D view about the line of sight.");

  c.def("set_projection", "self, kind", [](Args& a) -> Obj {
    Obj self = a.self(), kind = a["kind"];
    // Only a known projection is stored in the settings.
    if (a.module().attr("PROJECTIONS").contains(kind)) self.attr("view").set_item("projection", kind);
    // Any kind other than "persp" is shown as orthographic, including an unknown one that was not
    // stored. The setting is written before the checks below, so the choice is kept even when no
    // 3D picture exists.
    const bool persp = equals(kind, "persp");
    if (gl_on(self)) {
      Obj gl = self.attr("gl");
      gl.setattr("persp", boolean(persp));
      gl.attr("redraw")();
      return none();
    }
    if (self.attr("ax").is_none() || !is3d(self)) return none();
    self.attr("ax").attr("set_proj_type")(persp ? "persp" : "ortho");
    draw_idle(self);
    return none();
  }, "Shows the 3D view orthographic or in perspective and keeps the choice.");
}

void add_pan_zoom(Class& c) {
  c.def("pan_fraction", "self, fx, fy", [](Args& a) -> Obj {
    Obj self = a.self(), ax = self.attr("ax");
    const double fx = to_float(a["fx"]), fy = to_float(a["fy"]);
    if (gl_on(self)) {
      Obj gl = self.attr("gl"), sz = gl.attr("size_px")();
      // The OpenGL side counts pixels downwards from the top, hence the sign of fy opposite to the
      // 3D branch below.
      gl.attr("pan")(-fx * to_float(sz[0]), fy * to_float(sz[1]));
      return none();
    }
    if (ax.is_none()) return none();
    if (is3d(self)) {
      Obj ext = ax.attr("get_window_extent")();
      // _pan3d takes the step of the model, which is opposite to that of the view: fx = 0.1 on
      // axes 800 pixels wide moves the model 80 pixels left.
      self.attr("_pan3d")(-fx * to_float(ext.attr("width")), -fy * to_float(ext.attr("height")));
      draw_idle(self);
      return none();
    }
    Obj xl = ax.attr("get_xlim")(), yl = ax.attr("get_ylim")();
    const double x0 = to_float(xl[0]), x1 = to_float(xl[1]), y0 = to_float(yl[0]), y1 = to_float(yl[1]);
    // Both ends shift by the same amount, so the scale is kept: limits 0 to 50 with fx = 0.1
    // become 5 to 55.
    const double dx = (x1 - x0) * fx, dy = (y1 - y0) * fy;
    ax.attr("set_xlim")(x0 + dx, x1 + dx);
    ax.attr("set_ylim")(y0 + dy, y1 + dy);
    draw_idle(self);
    return none();
  }, "Moves the view by fractions of its visible width and height.");

  c.def("zoom", "self, factor, centre=None, pixel=None", [](Args& a) -> Obj {
    Obj self = a.self(), ax = self.attr("ax"), centre = a["centre"], pixel = a["pixel"];
    const double f = to_float(a["factor"]);
    if (gl_on(self)) {
      Obj gl = self.attr("gl");
      if (pixel.is_none()) gl.attr("zoom_at")(f);
      else gl.attr("zoom_at")(f, pixel[0], to_float(gl.attr("size_px")()[1]) - to_float(pixel[1]));
      return none();
    }
    if (ax.is_none()) return none();
    if (is3d(self)) {
      if (pixel.is_none()) self.attr("_zoom3d")(f);
      else self.attr("_zoom3d")(f, pixel[0], pixel[1]);
      // A zoom about a pixel uses fast frames. If they are refused, _fast_request has already
      // asked for the full drawing, so the branch below handles just the zoom without a pixel.
      if (!pixel.is_none() && self.attr("_fast_request")().truthy()) {
        Obj t = self.attr("_fast_timer");
        // Each further step replaces the waiting timer, so the full drawing comes 300 ms after the
        // last one.
        if (!t.is_none()) self.attr("after_cancel")(t);
        self.setattr("_fast_timer", gui::after(self, 300, self.attr("_fast_settle")));
      } else if (pixel.is_none()) {
        draw_idle(self);
      }
      return none();
    }
    double lim[2][2];
    const char* getters[2] = {"get_xlim", "get_ylim"};
    for (int i = 0; i < 2; ++i) {
      Obj l = ax.attr(getters[i])();
      const double lo = to_float(l[0]), hi = to_float(l[1]);
      // A centre with too few entries is completed with the middle of the limits, so a single
      // value fixes x alone.
      const double cc = (!centre.is_none() && centre.len() > i) ? to_float(centre[i]) : (lo + hi) / 2;
      // The distances to cc are scaled, so cc keeps its place: limits 0 to 10 with cc = 2 and f =
      // 0.5 become 1 to 6, and 2 is still a fifth of the way across.
      lim[i][0] = cc + (lo - cc) * f;
      lim[i][1] = cc + (hi - cc) * f;
    }
    ax.attr("set_xlim")(lim[0][0], lim[0][1]);
    ax.attr("set_ylim")(lim[1][0], lim[1][1]);
    draw_idle(self);
    return none();
  }, "Scales the view by factor about a 2D data point or a pixel of the 3D view.");
}

}  // namespace kx::viewer
