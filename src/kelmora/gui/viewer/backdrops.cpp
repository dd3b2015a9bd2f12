// The backdrops and the styling pass of every picture: figure, axes and 3D panes in the
// backdrop colour, texts in the ink; the vertical gradient and the soft mesh gradient laid in a
// backdrop axes below everything. mesh_gradient images are made by the kernel and cached for
// the process; the logo pictures of the empty view are read once per brightness.
#include "backdrop.hpp"
#include "viewer.hpp"

namespace kx::viewer {

namespace kb = kx::backdrop;

// Registers the helpers that compute or load pictures, while add_backdrops registers the viewer
// methods that lay them behind a figure. Control enters at _style_axes, which paints flat colours
// first and then calls _mesh_backdrop or _gradient. Both take a fresh axes from _backdrop_axes,
// draw into it and make the picture's own axes transparent. The label "<backdrop>" ties these
// steps together: it is how an earlier backdrop is found and removed, and how styling skips it.
void add_backdrop_functions(Module& m) {
  m.def("_luminance", "colour", [](Args& a) -> Obj {
    auto l = kb::luminance(a["colour"].as<std::string>());
    if (!l) throw ValueError("not a colour #RRGGBB: " + a["colour"].repr());
    return floating(*l);
  }, "Relative luminance (0 black, 1 white) of a colour #RRGGBB.");

  m.def("mesh_gradient", "dark=False, h=180, w=320", [](Args& a) -> Obj {
    Obj cache = a.module().attr("_MESH_CACHE");
    // The key compares as Python values do, so dark=1 and dark=True share an entry. Callers with
    // equal arguments get the same array object, and writing into it would change the picture for
    // all of them.
    Obj key = tuple({a["dark"], a["h"], a["w"]});
    if (cache.contains(key)) return cache[key];
    const long long h = a["h"].as<long long>(), w = a["w"].as<long long>();
    if (h < 2 || w < 2) throw ValueError("the mesh gradient needs at least 2 x 2 pixels");
    std::vector<double> px = kb::mesh_gradient(a["dark"].truthy(), static_cast<int>(h), static_cast<int>(w));
    Array<double> img = new_array<double>({h, w, 3});
    // The copy relies on the kernel giving exactly h * w * 3 doubles, row by row with the three
    // channels side by side: 172800 for the default 180 x 320.
    std::copy(px.begin(), px.end(), img.data);
    cache.set_item(key, img.obj);
    return img.obj;
  }, "The soft mesh-gradient picture (h, w, 3) in 0..1, cached per arguments.");

  m.def("_logo_image", "dark", [](Args& a) -> Obj {
    Obj cache = a.module().attr("_LOGO_CACHE");
    // Reduced to a real boolean, so that whatever truthy value comes in, the cache holds at most
    // two entries.
    Obj dark = boolean(a["dark"].truthy());
    if (cache.contains(dark)) return cache[dark];
    Obj os_path = import("os").attr("path");
    Obj path = os_path.attr("join")(gui::widgets().attr("ICON_DIR"),
                                    dark.truthy() ? "logo_wide_clear_dark.png" : "logo_wide_clear.png");
    Obj img = none();
    Obj unreadable = tuple({builtin("OSError"), builtin("ValueError")});
    try {
      img = mpl("image").attr("imread")(path);
    } catch (const error_already_set&) {
      if (!clear_error_if(unreadable)) throw;
      img = none();
    }
    // A failed read is stored as None too, so an unreadable logo is not tried again on the next
    // call.
    cache.set_item(dark, img);
    return img;
  }, "The wide logo for a dark or light theme, or None when it cannot be read (once each).");

  m.def("_add_lines3d", "ax, lc", [](Args& a) -> Obj {
    try {
      a["ax"].attr("add_collection3d")(a["lc"]);
    } catch (const error_already_set&) {
      // Only a ValueError leads to the second attempt. That one leaves the axes limits as they
      // are, so the lines do not widen the box, and an error from it reaches the caller.
      if (!clear_error_if(PyExc_ValueError)) throw;
      a["ax"].attr("add_collection3d")(a["lc"], "autolim"_a = false);
    }
    return none();
  }, "Adds 3D lines of different lengths, without autoscaling where Matplotlib cannot.");
}

void add_backdrops(Class& c) {
  c.def("_style_axes", "self", [](Args& a) -> Obj {
    Obj self = a.self(), fig = self.attr("fig");
    Obj bg = self.attr("background")(), ink = self.attr("ink")();
    // Done before the test for axes, so a viewer without a picture still takes the backdrop
    // colour.
    fig.attr("set_facecolor")(bg);
    Obj ax = self.attr("ax");
    if (ax.is_none()) return none();
    ax.attr("set_facecolor")(bg);
    Obj b = self.attr("view").attr("get")("background");
    const bool design = self.attr("design").truthy();
    const bool gradient = design || equals(b, "gradient") || equals(b, "mesh");
    // This has to follow the two set_facecolor calls above: the backdrop methods replace those
    // colours with a transparent axes and a matching figure colour, and the other order would
    // paint over the picture. The design workspace takes the mesh whatever the setting says.
    if (design || equals(b, "mesh")) self.attr("_mesh_backdrop")();
    else if (equals(b, "gradient")) self.attr("_gradient")();
    ax.attr("title").attr("set_color")(ink);
    ax.attr("xaxis").attr("label").attr("set_color")(ink);
    ax.attr("yaxis").attr("label").attr("set_color")(ink);
    const bool three = self.attr("dim") == integer(3);
    if (three) ax.attr("zaxis").attr("label").attr("set_color")(ink);
    ax.attr("tick_params")("colors"_a = ink, "which"_a = "both");
    if (three) {
      auto rgb = kb::parse_hex(bg.as<std::string>());
      // A backdrop that does not parse as a hexadecimal colour gives white panes. Their opacity is
      // 0 over a gradient or mesh, which would otherwise be veiled, and 0.6 over a flat colour.
      kb::Rgb c0 = rgb ? *rgb : kb::Rgb{1, 1, 1};
      Obj pane = tuple({floating(c0[0]), floating(c0[1]), floating(c0[2]), floating(gradient ? 0.0 : 0.6)});
      for (const char* axis : {"xaxis", "yaxis", "zaxis"}) ax.attr(axis).attr("set_pane_color")(pane);
    } else {
      for (const Obj& sp : to_vector(ax.attr("spines").attr("values")())) sp.attr("set_color")(ink);
    }
    Obj to_hex = mpl("colors").attr("to_hex");
    std::string ink_pal = to_hex(gui::color_obj("ink")).as<std::string>();
    std::string muted_pal = to_hex(gui::color_obj("muted")).as<std::string>();
    // Only texts in the theme's ink or muted colour follow the backdrop; one given a colour of its
    // own keeps it. Both sides go through to_hex, so "black" and (0, 0, 0) compare equal as
    // "#000000".
    for (const Obj& t : to_vector(ax.attr("texts"))) {
      std::string col = to_hex(t.attr("get_color")()).as<std::string>();
      if (col == ink_pal || col == muted_pal) t.attr("set_color")(ink);
    }
    Obj leg = ax.attr("get_legend")();
    if (!leg.is_none()) {
      leg.attr("get_frame")().attr("set_facecolor")(gradient ? str("#FFFFFF") : bg);
      for (const Obj& t : to_vector(leg.attr("get_texts")())) t.attr("set_color")(ink);
    }
    // Reaches the remaining axes, such as colour bars. The list is read after the backdrop was
    // laid and so contains it, hence the test on the label.
    for (const Obj& other : to_vector(fig.attr("axes"))) {
      if (other.is(ax) || equals(other.attr("get_label")(), "<backdrop>")) continue;
      other.attr("tick_params")("colors"_a = ink);
      other.attr("yaxis").attr("label").attr("set_color")(ink);
      other.attr("xaxis").attr("label").attr("set_color")(ink);
    }
    return none();
  }, "Colours the figure, the axes and their texts for the backdrop and lays a backdrop picture.");

  c.def_staticmethod("_backdrop_axes", "fig", [](Args& a) -> Obj {
    Obj fig = a["fig"];
    for (const Obj& ax : to_vector(builtin("list")(fig.attr("axes"))))
      if (equals(ax.attr("get_label")(), "<backdrop>")) ax.attr("remove")();
    // The rectangle is in fractions of the figure, so it covers the whole of it at whatever size,
    // and the negative zorder puts it under axes of the default order 0.
    return fig.attr("add_axes")(tuple({integer(0), integer(0), integer(1), integer(1)}), "zorder"_a = -10,
                                "label"_a = "<backdrop>");
  }, "A fresh full-figure axes below everything for a backdrop picture.");

  c.def("_gradient", "self", [](Args& a) -> Obj {
    Obj self = a.self(), np = import("numpy");
    // One column of 256 rows running from 0 to 1. With the origin at the top, row 0 takes the
    // first colour, white, and the automatic aspect stretches the column over the figure.
    Obj img = np.attr("linspace")(0, 1, 256).attr("reshape")(-1, 1);
    Obj cmap = mpl("colors").attr("LinearSegmentedColormap").attr("from_list")("backdrop", list({str("#FFFFFF"), str("#AFC3DC")}));
    Obj bax = self.attr("_backdrop_axes")(self.attr("fig"));
    bax.attr("imshow")(img, "aspect"_a = "auto", "cmap"_a = cmap, "origin"_a = "upper");
    bax.attr("set_axis_off")();
    // Needs existing axes; _style_axes returns before this call when there are none.
    self.attr("ax").attr("set_facecolor")(tuple({integer(0), integer(0), integer(0), integer(0)}));
    self.attr("fig").attr("set_facecolor")("#AFC3DC");
    return none();
  }, "The vertical gradient backdrop, white at the top and light blue at the bottom.");

  c.def("_mesh_backdrop", "self, fig=None", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj fig = a["fig"].truthy() ? a["fig"] : self.attr("fig");
    Obj img = a.module().attr("mesh_gradient")("dark"_a = dark_theme());
    Obj bax = self.attr("_backdrop_axes")(fig);
    bax.attr("imshow")(img, "aspect"_a = "auto", "origin"_a = "upper", "interpolation"_a = "bicubic");
    bax.attr("set_axis_off")();
    Obj ax = self.attr("ax");
    if (!ax.is_none()) ax.attr("set_facecolor")(tuple({integer(0), integer(0), integer(0), integer(0)}));
    Array<double> px = as_array<double>(img);
    const size_t rows = px.shape[0], cols = px.shape[1], col = cols / 2;
    // The middle pixel of the bottom row gives the figure its colour, so the figure matches the
    // foot of the picture. For 180 x 320 that is row 179, column 160, and the offset is (179 * 320
    // + 160) * 3 = 172320.
    const double* p = px.data + ((rows - 1) * cols + col) * 3;
    fig.attr("set_facecolor")(tuple({floating(p[0]), floating(p[1]), floating(p[2])}));
    return none();
  }, "The soft mesh gradient behind the figure (the viewer's own when fig is not given).");
}

}  // namespace kx::viewer
