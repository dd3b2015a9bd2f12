// GpusideMixin: the OpenGL side of the viewer, as far as the viewer frame needs it: whether a
// 3D picture goes to OpenGL, showing the OpenGL surface in place of the Matplotlib canvas and
// back, and the backdrop the surface paints (described as the Matplotlib view would draw it).
// Building scenes from parts, meshes and results, and mouse handling over the surface, are
// added by the viewer's OpenGL side on top of this base.
#include "kx_gui.hpp"
#include "kx_py.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace {

Obj rgb(const std::string& colour) {
  Obj c = import("matplotlib.colors").attr("to_rgb")(colour);
  return c;
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__", "The OpenGL side of the viewer (base): renderer choice per picture and the surface.");
  Class c(m, "GpusideMixin", {},
          "Mix-in of the viewer with its OpenGL operations; the OpenGL surface `gl` is made the\n"
          "first time a picture goes to OpenGL.");
  c.attr("gl", none());
  c.attr("gl_active", false);
  c.attr("_gl_last", none());
  c.attr("_gl_overlay_args", none());

  c.def("gl_wanted", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj gl = self.attr("gl");
    if (!gl.is_none() && !gl.attr("failed").is_none()) return false_();
    if (self.attr_or("_gl_force_mpl", false_()).truthy()) return false_();
    Obj gs = import("kelmora.gui.gpusurface");
    Obj view = self.attr("view");
    if (equals(gs.attr("renderer_choice")(view), "matplotlib") || flag(view, "axes3d")) return false_();
    return gs.attr("available")()[0];
  }, "Whether the next 3D picture goes to OpenGL.");

  c.def("_gl_backdrop", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj b = self.attr("view").attr("get")("background", "theme");
    if (self.attr("design").truthy() || equals(b, "mesh")) {
      bool dark = equals(get(gui::pal(), "theme", none()), "dark");
      Obj img = import("kelmora.gui.viewer").attr("mesh_gradient")("dark"_a = dark, "h"_a = 256, "w"_a = 256);
      return tuple({str("image"), img});
    }
    if (equals(b, "gradient")) return tuple({str("gradient"), tuple({rgb("#FFFFFF"), rgb("#AFC3DC")})});
    return tuple({str("plain"), rgb(self.attr("background")().as<std::string>())});
  }, "The backdrop of the OpenGL picture as (kind, data), matching the Matplotlib view's.");

  c.def("_show_gl", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    if (self.attr("gl").is_none()) {
      Obj gl = import("kelmora.gui.gpusurface").attr("GpuSurface")(self, self.attr("camera"), self.attr("_gl_backdrop"));
      self.setattr("gl", gl);
    }
    if (self.attr("gl_active").truthy()) return self.attr("gl");
    self.setattr("gl_active", true);
    self.attr("canvas").attr("get_tk_widget")().attr("pack_forget")();
    self.attr("gl").attr("pack")("side"_a = "top", "fill"_a = "both", "expand"_a = true);
    return self.attr("gl");
  }, "Shows the OpenGL surface (made on first use) in place of the Matplotlib canvas.");

  c.def("_show_mpl", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    if (!self.attr("gl_active").truthy()) return none();
    self.setattr("gl_active", false);
    for (const Obj& lbl : to_vector(self.attr_or("_gl_labels", list()))) gui::tcl_guard([&] { lbl.attr("destroy")(); });
    self.setattr("_gl_labels", list());
    Obj gl = self.attr("gl");
    if (!gl.is_none()) gl.attr("pack_forget")();
    self.attr("canvas").attr("get_tk_widget")().attr("pack")("side"_a = "top", "fill"_a = "both", "expand"_a = true);
    Obj bar = self.attr_or("viewbar", none());
    if (!bar.is_none()) bar.attr("lift")();
    return none();
  }, "Shows the Matplotlib canvas again in place of the OpenGL surface.");
  c.finish();
}
