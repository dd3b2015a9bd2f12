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

// The raster formats in which an OpenGL picture is written from the surface's pixels.
bool is_gl_raster(const std::string& ext) {
  const char* raster[] = {"png", "jpg", "jpeg", "bmp", "tif", "tiff"};
  return std::find_if(std::begin(raster), std::end(raster), [&](const char* e) { return ext == e; }) != std::end(raster);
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
  if (self.attr_or("_layout_due", false_()).truthy()) lay_out_now(self);  // never shown yet
  import("kelmora.plot").attr("save_picture")(fig, path, "dpi"_a = 200, "bbox_inches"_a = "tight",
                                              "facecolor"_a = fig.attr("get_facecolor")());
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

// The surface's pixels with what Tk shows over them (the title chip, the legend of the
// boundary sets and the colour scale, which the pixels lack), drawn by Matplotlib at the
// picture's own size into buffer.
void draw_gl_picture(const Obj& self, const Obj& img, const std::string& ext, const Obj& buffer) {
  Obj shape = img.attr("shape");
  const double H = to_float(shape[0]), W = to_float(shape[1]);
  Obj fig = import("matplotlib.figure").attr("Figure")("figsize"_a = tuple({floating(W / 100), floating(H / 100)}),
                                                       "dpi"_a = 100);
  Obj canvas = import("matplotlib.backends.backend_agg").attr("FigureCanvasAgg")(fig);
  Obj ax = fig.attr("add_axes")(list({integer(0), integer(0), integer(1), integer(1)}));
  ax.attr("imshow")(img, "interpolation"_a = "none");
  ax.attr("set_axis_off")();
  Obj ink = self.attr("ink")();
  Obj title = self.attr("_gl_title");
  if (equals(title.attr("winfo_manager")(), "place") && builtin("str")(title.attr("cget")("text")).truthy())
    fig.attr("text")(0.5, 1 - 8 / H, title.attr("cget")("text"), "ha"_a = "center", "va"_a = "top", "color"_a = ink,
                     "fontsize"_a = 10);
  Obj items = self.attr_or("_gl_legend_items", none());
  if (!items.is_none()) {
    // The boundary sets' names and colours, at the top left as the view shows them.
    Obj patch = import("matplotlib.patches").attr("Patch"), handles = list();
    for (const Obj& item : to_vector(items)) append(handles, patch("color"_a = item[1], "label"_a = item[0]));
    fig.attr("legend")("handles"_a = handles, "loc"_a = "upper left", "fontsize"_a = 9, "labelcolor"_a = ink,
                       "facecolor"_a = self.attr("_gl_chip_bg")(), "edgecolor"_a = "none", "framealpha"_a = 1.0,
                       "bbox_to_anchor"_a = tuple({floating(10 / W), floating(1 - 10 / H)}));
  }
  Obj bar = self.attr_or("_gl_cbar_args", none());
  if (!bar.is_none()) {
    // Where the view shows its scale: at the bottom right, 18 pixels wide.
    Obj cv = self.attr("_gl_cbar");
    const double width = to_float(builtin("float")(cv.attr("cget")("width")));
    const double height = to_float(builtin("float")(cv.attr("cget")("height")));
    Obj cax = fig.attr("add_axes")(list({floating((W - 10 - width + 8) / W), floating((12 + 10) / H), floating(18 / W),
                                         floating(std::max(height - 36, 10.0) / H)}));
    Obj norm = import("matplotlib.colors").attr("Normalize")("vmin"_a = bar[1], "vmax"_a = bar[2]);
    Obj mappable = import("matplotlib.cm").attr("ScalarMappable")("norm"_a = norm, "cmap"_a = bar[0]);
    // Six ticks from lo to hi, as the view's own scale shows them.
    Obj spec = import("kelmora.plot").attr("tick_format")(bar[1], bar[2]);
    Obj cb = fig.attr("colorbar")(mappable, "cax"_a = cax, "ticks"_a = import("numpy").attr("linspace")(bar[1], bar[2], 6),
                                  "format"_a = import("matplotlib.ticker").attr("StrMethodFormatter")(
                                      add(add(str("{x:"), spec), str("}"))));
    cb.attr("ax").attr("tick_params")("labelsize"_a = 8, "colors"_a = ink);
    cb.attr("outline").attr("set_edgecolor")(ink);
    cax.attr("set_title")(bar[3], "fontsize"_a = 9, "color"_a = ink, "loc"_a = "left");
  }
  // Drawn at the picture's size and written by PIL, which knows every raster format asked for.
  canvas.attr("draw")();
  Obj image = import("PIL.Image");
  Obj rgba = import("numpy").attr("asarray")(canvas.attr("buffer_rgba")());
  image.attr("fromarray")(rgba).attr("convert")("RGB").attr("save")(
      buffer, image.attr("registered_extensions")()[str("." + ext)]);
}

}  // namespace

void add_saving(Class& c) {
  c.def("save", "self, path", [](Args& a) -> Obj {
    Obj self = a.self(), path = a["path"];
    // A name typed with another extension (".txt") was refused by Matplotlib in English,
    // after an OpenGL picture had been drawn again for it. The OpenGL pixels go to the
    // raster formats of _gl_save too.
    const std::string ext = extension(path);
    const bool gl_raster = self.attr("gl_active").truthy() && is_gl_raster(ext);
    if (!ext.empty() && !gl_raster && !self.attr("canvas").attr("get_supported_filetypes")().contains(str(ext)))
      throw ValueError(format(gui::tr("A picture cannot be saved as '.{ext}': choose a name ending in .png, .pdf or .svg."),
                              "ext"_a = ext));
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
    if (is_gl_raster(ext)) {
      Obj img = self.attr("gl").attr("snapshot")();
      if (!img.is_none()) {
        // The pixels alone would lack the title and the colour scale, which Tk draws over them.
        write_picture(path, [&](const Obj& buffer) { draw_gl_picture(self, img, ext, buffer); });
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
