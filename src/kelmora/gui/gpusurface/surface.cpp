// GpuSurface: the OpenGL drawing surface of the viewer, a Tk frame on whose window it makes its
// own context when first mapped. Many requests for a frame make one frame when Tk is next idle;
// a failure to start or to draw is recorded once, reported through on_fail, and ends OpenGL
// drawing on this surface for good. When the frame is destroyed the context and its display
// connection are given back, and nothing is drawn after that.
#include <cstdint>
#include <cstring>

#include "gpusurface.hpp"

namespace kx::gpusurface {

// Runs the life of the drawing surface: the map event makes the context, redraw queues _draw_now
// on Tk's idle queue, and _draw_now calls the layer methods by name between making the context
// current and swapping buffers. The fields ctx, failed and _gone decide whether anything may still
// be drawn, and _pending whether a frame is already queued. Errors in making the context or in a
// frame end in fail(), which drops the context. A snapshot is an ordinary frame that finds a list
// in _capture and leaves its pixels there.
Obj floats(std::initializer_list<double> values) {
  std::vector<Obj> v;
  for (double x : values) v.push_back(floating(x));
  return tuple(v);
}

double item(const Obj& seq, long long i) { return to_float(seq[i]); }

namespace {

// The text of the error being handled (inside a catch): its message, or its class name when
// the message is empty. Errors that are not ordinary (interrupts, exit requests) pass on.
std::string failure_text() {
  // Throws the current exception again to sort it by type; with none in flight, the bare throw
  // would end the process.
  try {
    throw;
  } catch (const error_already_set&) {
    Obj e = take_error_if(PyExc_Exception);
    if (e.is_null()) throw;
    return gui::error_text(e);
  } catch (const Exception&) {
    return gui::caught_text();
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Both fields are set before release and on_fail run, so a redraw asked for by the callback finds
// no context and draws nothing, and failed keeps _mapped from trying again.
void fail(const Obj& self, const std::string& text) {
  Obj ctx = self.attr("ctx");
  self.setattr("failed", text);
  self.setattr("ctx", none());
  if (!ctx.is_none()) {
    // The window still exists here: give the context back now.
    try {
      Obj rel = ctx.attr_or("release", none());
      if (!rel.is_none()) rel();
    } catch (...) {
      // An error in release is dropped in favour of the first failure, and a Python error left set
      // would disturb the callback below.
      if (PyErr_Occurred()) PyErr_Clear();
    }
  }
  Obj cb = self.attr("on_fail");
  if (!cb.is_none()) cb(str(text));
}

// PyOpenGL gives OpenGL strings as bytes; "replace" keeps an odd character in a driver's name from
// raising an error.
std::string text_of(const Obj& v) {
  if (v.isinstance(builtin("bytes"))) return v.attr("decode")("ascii", "replace").as<std::string>();
  return builtin("str")(v).as<std::string>();
}

// Loads a row-major 4 x 4 array as OpenGL's column-major matrix.
void load_matrix(const Gl& GL, const Obj& m) {
  Array<double> a = as_array<double>(m);
  std::vector<Obj> cols;
  // The outer loop runs over columns, so the translation in a[3], a[7] and a[11] goes out as
  // values 12, 13 and 14, where OpenGL expects it.
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) cols.push_back(floating(a[i * 4 + j]));
  GL("glLoadMatrixd", tuple(cols));
}

}  // namespace

void add_frame(Class& c) {
  c.def("__init__", "self, master, camera, background", [](Args& a) -> Obj {
    Obj self = a.self(), master = a["master"];
    Obj opts = dict();
    opts.set_item("bg", str(""));
    // Tk takes a frame's visual and colormap only when the window is created, so they must be
    // chosen before the base class is initialised.
    if (import("sys").attr("platform").as<std::string>() == "linux") {
      Obj vis = a.module().attr("_linux_visual")(master);
      if (!vis.is_none()) {
        opts.set_item("visual", vis);
        opts.set_item("colormap", str("new"));
      }
    }
    super(a).attr("__init__")(master, starstar(opts));
    self.setattr("camera", a["camera"]);
    self.setattr("background", a["background"]);
    self.setattr("scene", a.module().attr("Scene")());
    self.setattr("centre", import("numpy").attr("zeros")(3));
    self.setattr("half", 0.06);
    self.setattr("persp", false);
    self.setattr("ctx", none());
    self.setattr("failed", none());
    self.setattr("triad", true);
    for (const char* k : {"on_ready", "on_fail", "after_draw", "overlay2d"}) self.setattr(k, none());
    for (const char* k : {"_lists", "_dirty", "_tex", "_tex_key"}) self.setattr(k, dict());
    self.setattr("_pending", false);
    self.setattr("_capture", none());
    self.setattr("frames", 0);
    // The events are bound last, since their handlers read the fields set above.
    gui::bind(self, "<Map>", self.attr("_mapped"));
    Obj again = gui::callable([self](const std::vector<Obj>&) {
      self.attr("redraw")();
      return none();
    }, "redraw_on_event");
    gui::bind(self, "<Configure>", again);
    gui::bind(self, "<Expose>", again);
    gui::bind(self, "<Destroy>", self.attr("_destroyed"));
    return none();
  });

  c.def_property("ready", [](Args& a) { return boolean(!a.self().attr("ctx").is_none()); }, nullptr,
                 "True while the OpenGL context exists.");

  c.def("_mapped", "self, _e=None", [](Args& a) -> Obj {
    Obj self = a.self();
    // Tk sends a map event each time the window is shown again. After a failure or destruction the
    // redraw asked for here ends early in _draw_now.
    if (!self.attr("ctx").is_none() || !self.attr("failed").is_none() || self.attr_or("_gone", false_()).truthy()) {
      self.attr("redraw")();
      return none();
    }
    try {
      self.attr("update_idletasks")();
      bool win = import("sys").attr("platform").as<std::string>() == "win32";
      // Stored before it is tested, so that fail() can release a context that turns out not to
      // work.
      self.setattr("ctx", a.module().attr(win ? "_WGLContext" : "_GLXContext")(self));
      Gl GL{import("OpenGL.GL")};
      // glGetString gives null without a working current context, so the version doubles as the
      // test.
      Obj v = GL("glGetString", GL["GL_VERSION"]);
      if (v.is_none() || !v.truthy()) throw RuntimeError("the OpenGL context does not work");
      self.setattr("gl_version", text_of(v));
      self.setattr("gl_renderer", text_of(GL("glGetString", GL["GL_RENDERER"])));
    } catch (...) {
      std::string t = failure_text();
      fail(self, t);
      return none();
    }
    // Called outside the try block, so an error in the callback is not recorded as an OpenGL
    // failure.
    Obj cb = self.attr("on_ready");
    if (!cb.is_none()) cb();
    self.attr("redraw")();
    return none();
  }, "Makes the context when the window is first mapped.");

  c.def("_destroyed", "self, e=None", [](Args& a) -> Obj {
    Obj self = a.self();
    // An event that names another widget is ignored; a call without an event counts as the frame's
    // own.
    if (!a["e"].is_none() && !a["e"].attr("widget").is(self)) return none();
    // Never set back, so a later map event cannot make a new context.
    self.setattr("_gone", true);
    Obj ctx = self.attr("ctx");
    self.setattr("ctx", none());
    if (!ctx.is_none()) {
      Obj rel = ctx.attr_or("release", none());
      if (!rel.is_none()) rel();
    }
    return none();
  }, "Gives the context back while the window still exists; nothing is drawn afterwards.");

  c.def("redraw", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    if (self.attr("_pending").truthy()) return none();
    self.setattr("_pending", true);
    // If the idle call could not be queued the flag is taken back; otherwise each later redraw
    // would wait for a frame that never comes.
    if (!gui::tcl_guard([&] { gui::after_idle(self, self.attr("_draw_now")); }))
      self.setattr("_pending", false);
    return none();
  }, "Asks for a frame when Tk is next idle; many calls before then make one frame.");
  // A frame already queued is not cancelled and still draws when Tk is idle.
  c.def("draw_now", "self", [](Args& a) -> Obj {
    a.self().attr("_draw_now")();
    return none();
  }, "Draws a frame at once.");
  c.def("changed", "self, *parts", [](Args& a) -> Obj {
    Obj self = a.self(), parts = a["parts"];
    if (parts.len() == 0) parts = tuple({str("solid"), str("lines"), str("planes")});
    Obj dirty = self.attr("_dirty");
    // The dictionary serves as a set, so marking a part twice before a frame is the same as
    // marking it once.
    for (const Obj& p : to_vector(parts)) dirty.set_item(p, true_());
    self.attr("redraw")();
    return none();
  }, "Marks parts of the scene (solid, lines, planes; all when none given) and asks for a frame.");
  // The floor of 1 matters to the view's arithmetic: pan and zoom_at divide by the height.
  c.def("size_px", "self", [](Args& a) {
    Obj self = a.self();
    long long w = self.attr("winfo_width")().as<long long>(), h = self.attr("winfo_height")().as<long long>();
    return tuple({integer(std::max(1LL, w)), integer(std::max(1LL, h))});
  }, "(width, height) of the widget in pixels, each at least 1.");

  c.def("_draw_now", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    // Cleared before any return, so that requests made during this frame, or after a skipped one,
    // can queue another.
    self.setattr("_pending", false);
    if (self.attr("ctx").is_none() || self.attr_or("_gone", false_()).truthy()) return none();
    bool mapped = false;
    // A widget that can no longer answer counts as not mapped.
    if (!gui::tcl_guard([&] { mapped = self.attr("winfo_ismapped")().truthy(); }) || !mapped) return none();
    Gl GL{import("OpenGL.GL")};
    try {
      // OpenGL calls go to whichever context is current, and that may belong to another surface.
      self.attr("ctx").attr("make_current")();
      Obj size = self.attr("size_px")();
      Obj W = size[0], H = size[1];
      GL("glViewport", 0, 0, W, H);
      self.attr("_background")(GL.m, W, H);
      Obj pm = self.attr("matrices")();
      GL("glMatrixMode", GL["GL_PROJECTION"]);
      load_matrix(GL, pm[0]);
      GL("glMatrixMode", GL["GL_MODELVIEW"]);
      // OpenGL transforms a light's position by the model-view matrix in force when it is set.
      // With the identity here, lights stay fixed to the viewer; after the camera matrix they
      // would turn with the model.
      GL("glLoadIdentity");
      self.attr("_lights")(GL.m);
      load_matrix(GL, pm[1]);
      // Set in each frame, because the triad and the band leave the depth test off. GL_LEQUAL lets
      // a line at exactly the depth of the solid show.
      GL("glEnable", GL["GL_DEPTH_TEST"]);
      GL("glDepthFunc", GL["GL_LEQUAL"]);
      GL("glDepthMask", GL["GL_TRUE"]);
      // The order matters: the solid and lines fill the depth buffer that the planes are tested
      // against, and the triad and band come last because they replace the matrices.
      self.attr("_solid")(GL.m);
      self.attr("_lines")(GL.m, "on_top"_a = false);
      self.attr("_planes")(GL.m);
      self.attr("_lines")(GL.m, "on_top"_a = true);
      if (self.attr("triad").truthy()) self.attr("_triad")(GL.m, W, H);
      if (!self.attr("overlay2d").is_none()) self.attr("_band")(GL.m, W, H);
      GL("glFlush");
      Obj cap = self.attr("_capture");
      if (!cap.is_none()) {
        const long long w = W.as<long long>(), h = H.as<long long>();
        // By default OpenGL pads each row to a multiple of four bytes: 5 pixels take 16 bytes, not
        // 15. An alignment of 1 gives the packed rows that the copy below counts on.
        GL("glPixelStorei", GL["GL_PACK_ALIGNMENT"], 1);
        // The pixels are read before the swap, after which the back buffer's contents are
        // undefined.
        GL("glReadBuffer", GL["GL_BACK"]);
        Obj raw = GL("glReadPixels", 0, 0, W, H, GL["GL_RGB"], GL["GL_UNSIGNED_BYTE"]);
        Array<std::uint8_t> src =
            as_array<std::uint8_t>(import("numpy").attr("frombuffer")(raw, "dtype"_a = "uint8"));
        if (src.size() < static_cast<size_t>(w * h * 3)) throw RuntimeError("the pixels read back are too few");
        Array<std::uint8_t> img = new_array<std::uint8_t>({h, w, 3});
        // OpenGL's first row is the bottom one, so rows are copied in reverse: with h = 3, picture
        // row 0 comes from source row 2.
        for (long long r = 0; r < h; ++r) std::memcpy(img.data + r * w * 3, src.data + (h - 1 - r) * w * 3, w * 3);
        append(cap, img.obj);
      }
      self.attr("ctx").attr("swap")();
      self.setattr("frames", self.attr("frames").as<long long>() + 1);
    } catch (...) {
      // Errors in the scene's data land here too: plane corners that are not rows of three end
      // drawing just as a driver error does.
      std::string t = failure_text();
      fail(self, "drawing failed: " + t);
      return none();
    }
    Obj cb = self.attr("after_draw");
    if (!cb.is_none()) gui::tcl_guard([&] { cb(); });
    return none();
  }, "One frame (from Tk's idle queue, or directly from draw_now).");

  c.def("snapshot", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    if (self.attr("ctx").is_none()) return none();
    // Stays empty when _draw_now returns early or fails, and the result is then None.
    Obj cap = list();
    self.setattr("_capture", cap);
    try {
      self.attr("draw_now")();
    } catch (...) {
      // Cleared on both ways out, or each later frame would go on reading its pixels back into the
      // list.
      quietly([&] { self.setattr("_capture", none()); });
      throw;
    }
    self.setattr("_capture", none());
    return cap.len() > 0 ? cap[0] : none();
  }, "Draws a frame at once and returns its picture (H, W, 3) of bytes, rows from the top, or None.");
}

}  // namespace kx::gpusurface

using namespace kx::gpusurface;

// The add_ functions from add_frame on extend the same class, so the frame finds its layers as
// attributes of self; finish() follows the last of them.
KX_MODULE(m) {
  m.add("__doc__",
        "The OpenGL drawing surface of the viewer: a Tk frame with its own OpenGL context (GLX on\n"
        "Linux, WGL on Windows) that draws a Scene of shaded triangles, lines and translucent\n"
        "planes with the fixed-function pipeline and display lists. PyOpenGL is imported only\n"
        "when something is drawn, so the module loads without it.");
  add_scene(m);
  add_choice(m);
  add_contexts(m);
  Class c(m, "GpuSurface", {import("tkinter").attr("Frame")},
          "The OpenGL drawing surface of the viewer; mouse handling is the viewer's. The surface\n"
          "draws the scene for the viewer's camera, centre and size, and projects points for picking.");
  add_frame(c);
  add_view(c);
  add_backdrop(c);
  add_layers(c);
  add_overlays(c);
  c.finish();
}
