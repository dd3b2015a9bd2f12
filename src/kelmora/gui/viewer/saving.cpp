// Saving the picture on show. A Matplotlib picture is written by Matplotlib; an OpenGL picture
// is taken from the surface's pixels for raster formats, and drawn once more by Matplotlib
// from the recorded drawing call for the others, with the surface's zoom and pan, after which
// the OpenGL picture is drawn again.
#include <algorithm>
#include <string>

#include "viewer.hpp"

namespace kx::viewer {

namespace {

// The file's extension, lower case, without its dot ("" when it has none).
std::string extension(const Obj& path) {
  std::string ext = import("os").attr("path").attr("splitext")(str(fspath(path)))[1].attr("lower")().as<std::string>();
  return ext.empty() ? ext : ext.substr(1);
}

// Has draw write the picture into memory, then puts it in place of the file only once it is
// whole: a full disk or a folder that refuses it leaves no cut or empty file behind, and an
// older picture of that name as it was.
template <class F>
void write_picture(const Obj& path, F draw) {
  Obj buffer = import("io").attr("BytesIO")();
  draw(buffer);
  write_bytes_atomic(path, buffer.attr("getvalue")());
}

void savefig(const Obj& self, const Obj& path) {
  Obj fig = self.attr("fig");
  std::string ext = extension(path);
  write_picture(path, [&](const Obj& buffer) {
    fig.attr("savefig")(buffer, "format"_a = ext.empty() ? none() : str(ext), "dpi"_a = 200, "bbox_inches"_a = "tight",
                        "facecolor"_a = fig.attr("get_facecolor")());
  });
}

// Runs body, then after() whether body raised or not; when body raised, so does this, with
// body's error (an error of after() is then dropped).
template <class B, class F>
void with_restore(B body, F after) {
  try {
    body();
  } catch (...) {
    quietly(after);
    throw;
  }
  after();
}

// Sets the 3D limits of the Matplotlib redraw to the surface's centre and zoom: the cube that
// _setup3d fitted, scaled by how far the surface is zoomed from its own fit, about its centre.
void keep_gl_view(const Obj& self) {
  Obj gl = self.attr("gl"), ax = self.attr("ax"), fit = self.attr("_fit");
  if (gl.is_none() || ax.is_none() || fit.is_none() || !(self.attr("dim") == integer(3))) return;
  const double fitted = to_float(gl.attr("_fit_half")());
  if (!(fitted > 0)) return;
  const double zoom = to_float(gl.attr("half")) / fitted;
  Array<double> centre = as_array<double>(gl.attr("centre"));
  const double half = 0.5 * (to_float(fit[0][1]) - to_float(fit[0][0])) * zoom;
  const char* setters[3] = {"set_xlim", "set_ylim", "set_zlim"};
  for (int i = 0; i < 3; ++i) ax.attr(setters[i])(centre[i] - half, centre[i] + half);
}

}  // namespace

void add_saving(Class& c) {
  c.def("save", "self, path", [](Args& a) -> Obj {
    Obj self = a.self(), path = a["path"];
    if (self.attr("gl_active").truthy()) {
      // The Matplotlib figure behind the surface is stale: only a recorded picture can be saved.
      if (self.attr("_gl_last").is_none())
        throw RuntimeError("the OpenGL view holds no recorded picture to save");
      self.attr("_gl_save")(path);
      return none();
    }
    Obj st = self.attr("_particles");
    if (!st.is_none()) st["sc"].attr("set_animated")(false);
    // The save's own drawing, at the file's resolution, sets off the particles' draw hook:
    // the screen is drawn once more so that their backdrop is the screen's again.
    with_restore([&] { savefig(self, path); },
                 [&] {
                   if (st.is_none()) return;
                   st["sc"].attr("set_animated")(true);
                   self.attr("canvas").attr("draw")();
                 });
    return none();
  }, "Writes the picture on show; the format follows the file's extension.");

  c.def("_gl_save", "self, path", [](Args& a) -> Obj {
    Obj self = a.self(), path = a["path"];
    std::string ext = extension(path);
    const char* raster[] = {"png", "jpg", "jpeg", "bmp", "tif", "tiff"};
    if (std::find_if(std::begin(raster), std::end(raster), [&](const char* e) { return ext == e; }) != std::end(raster)) {
      Obj img = self.attr("gl").attr("snapshot")();
      if (!img.is_none()) {
        Obj image = import("PIL.Image");
        Obj format = image.attr("registered_extensions")()[str("." + ext)];
        write_picture(path, [&](const Obj& buffer) { image.attr("fromarray")(img).attr("save")(buffer, format); });
        return none();
      }
    }
    Obj last = self.attr("_gl_last"), over = self.attr("_gl_overlay_args");
    Obj name = last[0], args = last[1], kwargs = last[2];
    std::string method = name.as<std::string>();
    self.setattr("_gl_force_mpl", true);
    with_restore(
        [&] {
          self.attr(method)(star(args), starstar(kwargs));
          if (!over.is_none()) self.attr("overlay")(star(over[0]), starstar(over[1]));
          keep_gl_view(self);
          savefig(self, path);
        },
        [&] {
          self.setattr("_gl_force_mpl", false);
          self.attr(method)(star(args), starstar(kwargs));
          if (!over.is_none()) self.attr("overlay")(star(over[0]), starstar(over[1]));
        });
    return none();
  }, "Saves an OpenGL picture: raster from its pixels, vector formats redrawn by Matplotlib.");
}

}  // namespace kx::viewer
