// The spine of the OpenGL side: which renderer draws the next 3D picture, the status line, the
// surface made once with its callbacks and decoration widgets, switching between the surface
// and the Matplotlib canvas, the view-button bar over whichever is shown, logging, the backdrop
// the surface paints, and falling back to Matplotlib for the rest of the run when OpenGL fails.
#include "gpuside.hpp"

namespace kx::gpuside::bind {

void add_spine(Class& c) {
  // The tests run from stored flags to the availability check, which comes last because its first
  // call imports PyOpenGL. A user who chose Matplotlib does not pay for that import here.
  c.def("gl_wanted", "self", [](Args& a) -> Obj {
    Obj self = a.self(), mod = a.module();
    // Set by _gl_fail; a stored reason rules OpenGL out ahead of any preference.
    Obj failed = self.attr_or("_gl_failed", none());
    if (!failed.is_none() && failed.truthy()) return false_();
    if (self.attr_or("_gl_force_mpl", false_()).truthy()) return false_();
    Obj view = self.attr("view");
    if (equals(mod.attr("renderer_choice")(view), "matplotlib")) return false_();
    if (view.attr("get")("axes3d", false_()).truthy()) return false_();
    return boolean(mod.attr("available")()[0].truthy());
  }, "Whether the 3D picture about to be drawn goes to OpenGL.");

  c.def("gl_status", "self", [](Args& a) -> Obj {
    Obj self = a.self(), mod = a.module(), gl = self.attr("gl");
    // Asks whether the surface is ready, not whether it is the view now shown.
    if (!gl.is_none() && gl.attr("ready").truthy())
      return gui::tr("3D drawing: graphics card ({renderer}, OpenGL {version})",
          "renderer"_a = gl.attr_or("gl_renderer", str("?")),
                          "version"_a = gl.attr_or("gl_version", str("?")));
    // Reasons are tried in order: a failure while drawing, then OpenGL being unavailable, then the
    // user's choice. If none applies, as before the surface is first made, the line ends without a
    // reason in brackets.
    Obj why = self.attr_or("_gl_failed", none());
    if (why.is_none() || !why.truthy()) why = mod.attr("available")()[1];
    if (!why.truthy())
      why = equals(mod.attr("renderer_choice")(self.attr("view")), "matplotlib")
                ? str(gui::tr("Matplotlib chosen in Preferences"))
                : str("");
    Obj line = str(gui::tr("3D drawing: Matplotlib (software)"));
    if (!why.truthy()) return line;
    return add(add(add(line, str(" (")), builtin("str")(why)), str(")"));
  }, "One line saying what draws the 3D views, and why not OpenGL when it does not.");

  // Makes the surface but does not pack it; _show_gl does that. The callbacks are therefore in
  // place before the surface is put on screen, and later calls return the same object.
  c.def("_gl_widget", "self", [](Args& a) -> Obj {
    Obj self = a.self(), mod = a.module();
    if (!self.attr("gl").is_none()) return self.attr("gl");
    // The method itself is handed over, not its result, so a change of theme or background setting
    // is picked up the next time it is called.
    Obj g = mod.attr("GpuSurface")(self, self.attr("camera"), self.attr("_gl_background"));
    g.setattr("on_fail", self.attr("_gl_fail"));
    // The status is composed when the surface reports ready, because the renderer and version are
    // not known at this point.
    g.setattr("on_ready", gui::callable([self](const std::vector<Obj>&) -> Obj {
      return self.attr("_gl_log")(self.attr("gl_status")());
    }, "gl_ready"));
    g.setattr("after_draw", self.attr("_gl_after_draw"));
    self.setattr("gl", g);
    self.attr("_gl_bind")(g);
    self.setattr("_gl_labels", list());
    Obj tk = mod.attr("tk");
    // The title, legend and scale are children of the view, not of the surface. They are only
    // created here, without being placed.
    self.setattr("_gl_title", tk.attr("Label")(self, "text"_a = "", "font"_a = tuple({str("TkDefaultFont"), integer(11)}),
                                               "borderwidth"_a = 0, "padx"_a = 6, "pady"_a = 2));
    self.setattr("_gl_legend", tk.attr("Frame")(self, "borderwidth"_a = 0));
    self.setattr("_gl_cbar", tk.attr("Canvas")(self, "width"_a = 86, "height"_a = 260, "highlightthickness"_a = 0,
                                              "borderwidth"_a = 0));
    return g;
  }, "The OpenGL surface, made with its callbacks and decoration widgets on first use.");

  c.def("_show_gl", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj g = self.attr("_gl_widget")();
    // The picture is 3D before the view buttons are chosen for it.
    self.setattr("ax", none());
    self.setattr("dim", 3);
    // The swap is made only on a change of view; later pictures find the surface already packed
    // and just get it back.
    if (!self.attr("gl_active").truthy()) {
      self.attr("stop_particles")();
      // No drawing is asked for, as the canvas is about to be hidden.
      self.attr("_fast_end")("draw"_a = false);
      self.attr("canvas").attr("get_tk_widget")().attr("pack_forget")();
      g.attr("pack")("side"_a = "top", "fill"_a = "both", "expand"_a = true);
      // The flag must be set before the buttons are placed, since _place_viewbar chooses its host
      // by it.
      self.setattr("gl_active", true);
      self.attr("_place_viewbar")();
    }
    return g;
  }, "Shows the OpenGL surface in place of the Matplotlib canvas and returns it.");

  // Returning early while the surface is not active also covers the case where none was ever made.
  // The surface is unpacked, not destroyed, so _show_gl can bring it back with its bindings.
  c.def("_show_mpl", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    if (!self.attr("gl_active").truthy()) return none();
    self.setattr("gl_active", false);
    self.attr("_gl_clear_decorations")();
    self.attr("gl").attr("pack_forget")();
    self.attr("canvas").attr("get_tk_widget")().attr("pack")("side"_a = "top", "fill"_a = "both", "expand"_a = true);
    self.attr("_place_viewbar")();
    return none();
  }, "Shows the Matplotlib canvas in place of the OpenGL surface (nothing while it is shown).");

  c.def("_place_viewbar", "self", [](Args& a) -> Obj {
    Obj self = a.self(), bar = self.attr_or("viewbar", none());
    if (bar.is_none()) return none();
    Obj host = self.attr("gl_active").truthy() ? self.attr("gl") : self.attr("canvas").attr("get_tk_widget")();
    // Anchored by its top right corner, 8 pixels in from the host's right edge and 8 down, so it
    // keeps its place when the window is resized.
    bar.attr("place")("in_"_a = host, "relx"_a = 1.0, "x"_a = -8, "y"_a = 8, "anchor"_a = "ne");
    // The bar is placed over a sibling widget and would stay hidden behind it if it were lower in
    // the stacking order.
    bar.attr("lift")();
    bar.attr("update_mode")();
    return none();
  }, "Places the view buttons at the top right of whichever view is shown.");

  c.def("_gl_log", "self, text", [](Args& a) -> Obj {
    Obj cb = a.self().attr_or("on_log", none());
    if (!cb.is_none()) cb(a["text"]);
    return none();
  }, "Passes one line to the main window's log, when there is one.");

  // The order matters: the failure is stored first so that gl_wanted refuses OpenGL when the
  // picture is drawn again, and the canvas is shown before anything is drawn on it.
  c.def("_gl_fail", "self, why", [](Args& a) -> Obj {
    Obj self = a.self(), why = a["why"];
    self.setattr("_gl_failed", why);
    self.attr("_gl_log")(gui::tr("3D drawing falls back to Matplotlib: {why}", "why"_a = why));
    // The last picture is kept as (method name, arguments, keyword arguments) and the overlay as
    // (arguments, keyword arguments). Both are taken and cleared before the replay, so the old
    // call is not left to be repeated by another failure.
    Obj last = self.attr("_gl_last");
    self.setattr("_gl_last", none());
    Obj over = self.attr("_gl_overlay_args");
    self.setattr("_gl_overlay_args", none());
    self.attr("_show_mpl")();
    if (last.is_none()) return none();
    // The picture is drawn again with Matplotlib; should that fail too, the view says so
    // rather than staying blank, and the log keeps why.
    try {
      self.attr(last[0].as<std::string>())(star(last[1]), starstar(last[2]));
      // The overlay goes on after the picture it belongs to.
      if (!over.is_none()) self.attr("overlay")(star(over[0]), starstar(over[1]));
    } catch (const error_already_set&) {
      Obj e = take_error_if(PyExc_Exception);
      // A null result means the error is not an ordinary Exception, such as a keyboard interrupt,
      // and it is passed on instead of being shown as a message.
      if (e.is_null()) throw;
      std::string text = gui::error_text(e, gui::ErrorForm::with_kind);
      self.attr("_gl_log")(gui::tr("The picture could not be drawn: {why}", "why"_a = text));
      self.attr("message")(str(gui::tr("This picture cannot be drawn")), str(text));
    }
    return none();
  }, "The surface failed: logs why, shows Matplotlib for good and draws the last picture with it.");

  // The pair is read by _background on the surface: a plain colour has three parts, a gradient is
  // (top, bottom), and an image is an array of height, width and 3.
  c.def("_gl_background", "self", [](Args& a) -> Obj {
    Obj self = a.self(), mod = a.module();
    Obj theme = mod.attr("PAL").attr("get")("theme");
    const bool dark = equals(theme, "dark");
    Obj bg = self.attr("view").attr("get")("background", "theme");
    // The design workspace uses the mesh backdrop whatever the setting says, except in the
    // contrast theme, which gets a plain colour.
    if (self.attr("design").truthy() || equals(bg, "mesh")) {
      if (equals(theme, "contrast")) return tuple({str("plain"), rgb_tuple(self.attr("background")())});
      // _texture recognises a picture by object identity, so a new upload is avoided only while
      // this call returns the same array. The 256 by 256 picture is stretched to the view.
      Obj img = import("kelmora.gui.viewer").attr("mesh_gradient")("dark"_a = dark, "h"_a = 256, "w"_a = 256);
      return tuple({str("image"), img});
    }
    if (equals(bg, "gradient"))
      return tuple({str("gradient"), tuple({rgb_tuple(str("#FFFFFF")), rgb_tuple(str("#AFC3DC"))})});
    // Reached by the default "theme" and by any value not handled above.
    return tuple({str("plain"), rgb_tuple(self.attr("background")())});
  }, "What the surface paints behind the model: (kind, data), chosen as the Matplotlib view's.");
}

}  // namespace kx::gpuside::bind
