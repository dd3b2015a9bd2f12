// The design view: an empty 3D scene of a box, the overlay of named reference planes and
// sketch lines over whatever 3D picture is shown, and the switch of the optional sketch lines.
#include "viewer.hpp"

namespace kx::viewer {

// Builds an empty 3D scene, lays planes and sketch lines over it, and switches the optional lines
// on or off. Each of the three methods has two paths: with OpenGL it records the request on the
// viewer and passes it on, otherwise it works on Matplotlib artists. On the Matplotlib path
// scene3d or another 3D picture must come first, since overlay draws into the current axes. The
// artists it keeps in _overlay_artists are what the next overlay removes and what
// set_sketches_shown goes through.
bool gl_handover(const Obj& self, const char* method);

bool gl_on(const Obj& self);
bool is3d(const Obj& self);

namespace {

// The box lo..hi with equal scale; the sketch drawing's own helper when the module has it.
void equal3d(const Obj& mod, const Obj& ax, const Obj& lo, const Obj& hi) {
  Obj np = import("numpy");
  Obj l = np.attr("asarray")(lo, "dtype"_a = "float"), h = np.attr("asarray")(hi, "dtype"_a = "float");
  Obj helper = mod.attr("__dict__").attr("get")("_equal3d");
  if (!helper.is_none()) {
    helper(ax, l, h);
    return;
  }
  Obj span = np.attr("maximum")(sub(h, l), 1e-12);
  // No side of the drawn box is less than a fifth of the longest: a box of 100 x 50 x 2 gets the
  // proportions 100 : 50 : 20, while its limits stay true. The 1e-12 above keeps the proportions
  // above zero when lo equals hi.
  span = np.attr("maximum")(span, mul(floating(0.2), span.attr("max")()));
  ax.attr("set_xlim")(l[0], h[0]);
  ax.attr("set_ylim")(l[1], h[1]);
  ax.attr("set_zlim")(l[2], h[2]);
  ax.attr("set_box_aspect")(builtin("tuple")(span));
  ax.attr("set_xlabel")("x");
  ax.attr("set_ylabel")("y");
  ax.attr("set_zlabel")("z");
}

}  // namespace

void add_design(Class& c) {
  c.def("scene3d", "self, lo, hi, title=None", [](Args& a) -> Obj {
    Obj self = a.self(), title = a["title"];
    if (gl_handover(self, "_gl_scene3d")) {
      Obj kw = dict();
      kw.set_item("title", title);
      self.setattr("_gl_last", tuple({str("scene3d"), tuple({a["lo"], a["hi"]}), kw}));
      // An overlay recorded for the former scene must not outlive it.
      self.setattr("_gl_overlay_args", none());
      self.attr("_gl_scene3d")(a["lo"], a["hi"], "title"_a = title);
      return none();
    }
    Obj ax = self.attr("_axes")(3);
    equal3d(a.module(), ax, a["lo"], a["hi"]);
    try {
      ax.setattr("computed_zorder", false);
    } catch (const error_already_set&) {
      if (!clear_error_if(PyExc_Exception)) throw;
    }
    self.setattr("_solid", none());
    if (!title.is_none() && title.isinstance(builtin("str")) && title.truthy() && self.attr("design").truthy())
      self.attr("on_status")(title);
    // Through _setup3d this turns the limits set above into a cube 1.1 times the longest side, 110
    // each way for 100 x 50 x 2, unless the camera has kept limits for the same model.
    self.attr("draw")();
    self.attr("canvas").attr("draw_idle")();
    return none();
  }, "An empty 3D picture of the box lo..hi, for planes and sketches to be drawn over.");

  c.def("overlay", "self, planes=(), lines=(), draw=True", [](Args& a) -> Obj {
    Obj self = a.self(), planes = a["planes"], lines = a["lines"];
    if (gl_on(self)) {
      self.setattr("_gl_overlay_args", tuple({tuple({planes, lines}), dict()}));
      self.attr("_gl_overlay")(planes, lines);
      return none();
    }
    Obj ax = self.attr("ax");
    if (ax.is_none() || !is3d(self)) return none();
    Obj gone = tuple({builtin("ValueError"), builtin("AttributeError"), builtin("NotImplementedError")});
    // An overlay replaces the one before it, so a call without planes or lines clears it. An
    // artist that can no longer be removed is passed over.
    for (const Obj& art : to_vector(self.attr_or("_overlay_artists", list()))) {
      try {
        art.attr("remove")();
      } catch (const error_already_set&) {
        if (!clear_error_if(gone)) throw;
      }
    }
    Obj arts = list(), over = dict();
    // Stored before it is filled, so if a later entry throws, the artists already drawn are still
    // known and the next call removes them.
    self.setattr("_overlay_artists", arts);
    self.setattr("_overlay", over);
    // Planes are fainter over a solid, 0.05 against 0.1 in an empty scene.
    const double alpha = self.attr("_solid").is_none() ? 0.1 : 0.05;
    self.setattr("_plane_alpha", alpha);
    Obj np = import("numpy"), rgba = mpl("colors").attr("to_rgba");
    Obj art3d = import("mpl_toolkits.mplot3d.art3d");
    for (const Obj& entry : to_vector(planes)) {
      std::vector<Obj> e = to_vector(entry);
      if (e.size() != 4) throw ValueError("a plane entry is (name, label, corners, colour)");
      // Takes exactly twelve numbers, four corners of x, y and z; another count makes NumPy raise.
      Obj Q = np.attr("asarray")(e[2], "dtype"_a = "float").attr("reshape")(4, 3);
      Obj pc = art3d.attr("Poly3DCollection")(list({Q}), "facecolors"_a = list({rgba(e[3], alpha)}),
                                              "edgecolors"_a = list({rgba(e[3], 0.85)}), "linewidths"_a = 1.2,
                                              "zorder"_a = 3);
      pc.attr("set_clip_on")(false);
      ax.attr("add_collection3d")(pc);
      append(arts, pc);
      // Keyed by name: of two planes with the same name the later one holds the entry, though both
      // are drawn and both are removed.
      over.set_item(e[0], tuple({pc, e[3]}));
      if (!e[1].is_none() && e[1].truthy()) {
        Obj q3 = Q[3];
        Obj t = ax.attr("text")(q3[0], q3[1], q3[2], str(" " + builtin("str")(e[1]).str()), "color"_a = e[3],
                                "fontsize"_a = 8, "zorder"_a = 5, "ha"_a = "left", "va"_a = "bottom",
                                "parse_math"_a = false);
        t.attr("set_clip_on")(false);
        append(arts, t);
      }
    }
    const bool shown = self.attr("view").attr("get")("sketches", false_()).truthy();
    for (const Obj& entry : to_vector(lines)) {
      std::vector<Obj> e = to_vector(entry);
      if (e.size() < 3) throw ValueError("a line entry is (polylines, colour, width[, optional])");
      // An entry of three values counts as optional, so it stays hidden until the view setting
      // "sketches" is on.
      const bool optional = e.size() > 3 ? e[3].truthy() : true;
      Obj kept = list();
      for (const Obj& pl : to_vector(e[0])) {
        Obj arr = np.attr("asarray")(pl, "dtype"_a = "float");
        // A polyline needs two points to show; an entry left with none adds no collection.
        if (arr.len() >= 2) append(kept, arr);
      }
      if (kept.len() == 0) continue;
      Obj lc = art3d.attr("Line3DCollection")(kept, "colors"_a = e[1], "linewidths"_a = e[2], "zorder"_a = 4);
      lc.attr("set_clip_on")(false);
      lc.attr("set_visible")(boolean(shown || !optional));
      lc.setattr("_kel_sketch", boolean(optional));
      a.module().attr("_add_lines3d")(ax, lc);
      append(arts, lc);
    }
    if (a["draw"].truthy()) self.attr("canvas").attr("draw_idle")();
    return none();
  }, "Draws named translucent planes with labels and sketch polylines over the 3D picture.");

  c.def("set_sketches_shown", "self, on", [](Args& a) -> Obj {
    Obj self = a.self();
    const bool on = a["on"].truthy();
    // Kept first, so overlays drawn later start from the same choice.
    self.attr("view").set_item("sketches", boolean(on));
    if (gl_on(self)) {
      Obj gl = self.attr("gl");
      for (const Obj& rec : to_vector(gl.attr("scene").attr("lines")))
        if (get(rec, "optional", false_()).truthy()) rec.set_item("visible", boolean(on));
      gl.attr("changed")("lines");
      return none();
    }
    // Planes and labels carry no _kel_sketch mark and required lines carry a false one, so neither
    // is touched.
    for (const Obj& art : to_vector(self.attr_or("_overlay_artists", list())))
      if (art.attr_or("_kel_sketch", false_()).truthy()) art.attr("set_visible")(boolean(on));
    self.attr("canvas").attr("draw_idle")();
    return none();
  }, "Shows or hides the optional sketch lines and keeps the choice.");
}

}  // namespace kx::viewer
