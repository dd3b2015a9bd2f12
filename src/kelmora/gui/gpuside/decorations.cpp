// Texts over the OpenGL picture, which itself carries none: the title chip, the legend of a
// mesh's boundary sets, the colour scale of a result and the labels pinned to model points.
// All are plain Tk widgets placed over the surface in fixed pixels, on the chip colour (the
// backdrop's own colour when it is plain); their texts grow with the interface size.
#include <algorithm>
#include <cmath>
#include <string>

#include "gpuside.hpp"

namespace kx::gpuside::bind {

namespace {

// A size in points at 100 %, grown with the interface size as the named fonts are; held loaded
// (the decorations are drawn again at each picture).
Obj font(const Obj& w, int size) { return gui::held_font(w, tuple({str("TkDefaultFont"), integer(gui::px(size))})); }

void destroy_labels(const Obj& self) {
  for (const Obj& pair : to_vector(self.attr_or("_gl_labels", list()))) pair[0].attr("destroy")();
  self.setattr("_gl_labels", list());
}

}  // namespace

void add_decorations(Class& c) {
  c.def("_gl_chip_bg", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj bg = self.attr("_gl_background")();
    if (equals(bg[0], "plain")) return str(tk_of(bg[1]));
    return str(equals(a.module().attr("PAL").attr("get")("theme"), "dark") ? "#1E252D" : "#F7F8FA");
  }, "The background of the texts over the picture, as a Tk colour.");

  c.def("_gl_clear_decorations", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    if (self.attr("gl").is_none()) return none();
    destroy_labels(self);
    self.setattr("_gl_title_whole", none());
    self.attr("_gl_title").attr("place_forget")();
    Obj legend = self.attr("_gl_legend");
    for (const Obj& w : to_vector(legend.attr("winfo_children")())) w.attr("destroy")();
    legend.attr("place_forget")();
    self.setattr("_gl_legend_items", none());
    self.attr("_gl_cbar").attr("place_forget")();
    self.setattr("_gl_cbar_args", none());
    self.attr("gl").setattr("reserve_right", integer(0));
    self.attr("gl").setattr("reserve_top", integer(0));
    return none();
  }, "Removes the title, legend, colour scale and pinned labels from the view.");

  c.def("_gl_set_title", "self, text", [](Args& a) -> Obj {
    Obj self = a.self(), text = a["text"], t = self.attr("_gl_title");
    if (text.is_none() || !text.truthy()) {
      self.setattr("_gl_title_whole", none());
      t.attr("place_forget")();
      return none();
    }
    self.setattr("_gl_title_whole", tuple({text, integer(-1)}));
    t.attr("configure")("background"_a = self.attr("_gl_chip_bg")(), "foreground"_a = self.attr("ink")(),
                        "font"_a = font(t, 11));
    self.attr("_gl_fit_title")();
    t.attr("place")("in_"_a = self.attr("gl"), "relx"_a = 0.5, "y"_a = 6, "anchor"_a = "n");
    t.attr("lift")();
    return none();
  }, "Shows the title chip at the top centre of the view, or hides it for no text.");

  c.def("_gl_fit_title", "self", [](Args& a) -> Obj {
    Obj self = a.self(), kept = self.attr_or("_gl_title_whole", none());
    if (kept.is_none()) return none();
    // Between the view buttons at the top right and as far from the left edge: a long title
    // in a narrow view takes two lines and ends in "..." rather than running off both edges.
    // Beside the legend at the top left where both fit; else the legend goes below the title
    // (at a large interface size it covered the title's start).
    const long long W = self.attr("gl").attr("winfo_width")().as<long long>();
    Obj bar = self.attr_or("viewbar", none());
    const long long side = (bar.is_none() ? 0 : bar.attr("winfo_reqwidth")().as<long long>()) + gui::px(16);
    long long room = std::max<long long>(W - 2 * side - 2 * gui::px(6), gui::px(60));
    Obj t = self.attr("_gl_title"), widgets = import("kelmora.gui.widgets");
    Obj f = gui::measuring_font(t, t.attr("cget")("font"));
    const bool legend = !self.attr_or("_gl_legend_items", none()).is_none();
    bool below = false;
    if (legend) {
      const long long beside = 10 + self.attr("_gl_legend").attr("winfo_reqwidth")().as<long long>() + gui::px(6);
      const long long narrower = W - 2 * std::max(side, beside) - 2 * gui::px(6);
      const Obj whole = builtin("str")(kept[0]);
      if (equals(widgets.attr("fit_lines")(whole, f, narrower, 2), whole.as<std::string>().c_str())) room = narrower;
      else below = true;
    }
    if (kept[1] == integer(room)) return none();
    Obj fitted = widgets.attr("fit_lines")(kept[0], f, room, 2);
    // Hindi and Kannada as a shaped picture of the same lines (Tk would draw them unshaped).
    Obj shaped = widgets.attr("shaped_photo")(t, fitted, t.attr("cget")("font"), t.attr("cget")("foreground"), "center");
    t.setattr("_kx_shaped", shaped);  // shown only while Python holds it
    t.attr("configure")("text"_a = fitted, "justify"_a = "center", "image"_a = shaped.is_none() ? str("") : shaped);
    self.setattr("_gl_title_whole", tuple({kept[0], integer(room)}));
    // A legend below the title keeps the model clear of it: the model is fitted below it.
    long long top = 0;
    if (legend) {
      Obj lg = self.attr("_gl_legend");
      const long long y = below ? 6 + t.attr("winfo_reqheight")().as<long long>() + 6 : 10;
      lg.attr("place_configure")("y"_a = y);
      if (below) top = y + lg.attr("winfo_reqheight")().as<long long>() + 6;
    }
    self.attr("gl").setattr("reserve_top", integer(top));
    return none();
  }, "Fits the title chip's text to the view's present width.");

  c.def("_gl_after_draw", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    self.attr("_gl_fit_title")();
    // The scale is drawn again for a view of another size (its height and its name's lines
    // follow the view's).
    Obj bar = self.attr_or("_gl_cbar_args", none());
    if (!bar.is_none() && !(self.attr("gl").attr("size_px")() == self.attr_or("_gl_cbar_size", none())))
      self.attr("_gl_set_colourbar")(bar[0], bar[1], bar[2], bar[3]);
    // A model fitted before the view had its size (or before the scale beside it changed) is
    // fitted again, unless it has been zoomed or panned since.
    Obj g = self.attr("gl"), fitted = self.attr_or("_gl_fitted", none()), box = self.attr_or("_gl_box", none());
    if (!fitted.is_none() && !box.is_none() && to_float(g.attr("half")) == to_float(fitted[2]) &&
        !(tuple({g.attr("size_px")(), g.attr_or("reserve_right", integer(0)), g.attr_or("reserve_top", integer(0))}) ==
          tuple({fitted[0], fitted[1], fitted[3]}))) {
      g.attr("fit")(box[0], box[1]);
      self.attr("_gl_note_fit")();
    }
    self.attr("_gl_place_labels")();
    return none();
  }, "After each frame: the title fitted to the view's width, the pinned labels moved.");

  c.def("_gl_set_legend", "self, items", [](Args& a) -> Obj {
    Obj self = a.self(), items = a["items"], legend = self.attr("_gl_legend"), tk = a.module().attr("tk");
    for (const Obj& w : to_vector(legend.attr("winfo_children")())) w.attr("destroy")();
    // Kept for a saved picture, which carries the legend too (Viewer._gl_save).
    self.setattr("_gl_legend_items", items.is_none() || !items.truthy() ? none() : builtin("list")(items));
    if (items.is_none() || !items.truthy()) {
      legend.attr("place_forget")();
      return none();
    }
    Obj bg = self.attr("_gl_chip_bg")(), ink = self.attr("ink")();
    legend.attr("configure")("background"_a = bg, "padx"_a = 6, "pady"_a = 4);
    for (const Obj& item : to_vector(items)) {
      std::vector<Obj> it = gui::unpack(item, 2);
      Obj row = tk.attr("Frame")(legend, "background"_a = bg);
      row.attr("pack")("anchor"_a = "w");
      tk.attr("Label")(row, "text"_a = "  ", "background"_a = tk_of(it[1]), "borderwidth"_a = 0)
          .attr("pack")("side"_a = "left", "padx"_a = tuple({integer(0), integer(6)}), "pady"_a = 1);
      tk.attr("Label")(row, "text"_a = it[0], "background"_a = bg, "foreground"_a = ink, "borderwidth"_a = 0,
                       "font"_a = font(row, 9))
          .attr("pack")("side"_a = "left");
    }
    legend.attr("place")("in_"_a = self.attr("gl"), "x"_a = 10, "y"_a = 10, "anchor"_a = "nw");
    legend.attr("lift")();
    // The title is fitted again beside the new legend.
    Obj kept = self.attr_or("_gl_title_whole", none());
    if (!kept.is_none()) {
      self.setattr("_gl_title_whole", tuple({kept[0], integer(-1)}));
      self.attr("_gl_fit_title")();
    }
    return none();
  }, "Rebuilds the legend (name, colour) rows at the top left, or hides it for no items.");

  c.def("_gl_set_colourbar", "self, cm, lo, hi, label", [](Args& a) -> Obj {
    Obj self = a.self(), cm = a["cm"], cv = self.attr("_gl_cbar");
    // Kept for a saved picture, which carries the scale too (Viewer._gl_save).
    self.setattr("_gl_cbar_args", cm.is_none() ? none() : tuple({cm, a["lo"], a["hi"], a["label"]}));
    if (cm.is_none()) {
      cv.attr("place_forget")();
      self.attr("gl").setattr("reserve_right", integer(0));
      return none();
    }
    Obj g = self.attr("gl");
    const int H = bar_height(g.attr("winfo_height")().as<long long>());
    cv.attr("configure")("height"_a = H, "background"_a = self.attr("_gl_chip_bg")());
    cv.attr("delete")("all");
    Obj ink = self.attr("ink")();
    // The scale's name above it, in as many as three lines: in a narrow view it takes no more
    // than about a third of the width, so that the model keeps the rest.
    Obj label_font = gui::measuring_font(cv, font(cv, 9));
    Obj whole = builtin("str")(a["label"]);
    const long long natural = label_font.attr("measure")(whole).as<long long>();
    const long long view_w = g.attr("winfo_width")().as<long long>();
    // A surface not laid out yet (1 pixel wide) gets the whole name: the scale is drawn
    // again at the first frame of its real size.
    const long long room =
        view_w < 100 ? natural : std::max<long long>(std::min(natural, view_w * 2 / 5 - 30), gui::px(60));
    Obj label = import("kelmora.gui.widgets").attr("fit_lines")(whole, label_font, room, 3);
    const long long label_h = label_font.attr("metrics")("linespace").as<long long>() * (builtin("str")(label).attr("count")("\n").as<long long>() + 1);
    const long long tick_h = gui::measuring_font(cv, font(cv, 8)).attr("metrics")("linespace").as<long long>();
    const int top = static_cast<int>(4 + label_h + tick_h / 2 + 2), bot = H - 10;
    const int n = std::max(bot - top, 2);
    // The bar is one picture, a row of the map's colour for each pixel of its height, given to
    // Tk in one call: drawn as a canvas line a row it took some 300 calls, 30-40 ms after every
    // result and again at every change of the view's size.
    Obj rows = cm(np().attr("linspace")(1, 0, n));
    Array<double> C = as_array<double>(rows);
    const Py_ssize_t stride = C.cols();
    constexpr int kBarWidth = 18;
    std::string pixels;
    pixels.reserve(static_cast<size_t>(n) * (kBarWidth * 8 + 3));
    for (int i = 0; i < n; ++i) {
      const double* r = C.data + i * stride;
      const std::string colour = tk_colour(r[0], r[1], r[2]);
      pixels += '{';
      for (int x = 0; x < kBarWidth; ++x) (pixels += colour) += x + 1 < kBarWidth ? " " : "";
      pixels += "} ";
    }
    Obj bar = import("tkinter").attr("PhotoImage")("master"_a = cv, "width"_a = kBarWidth, "height"_a = n);
    bar.attr("put")(str(pixels));
    cv.setattr("_kx_bar", bar);  // the canvas shows it only while it is held
    cv.attr("create_image")(8, top, "image"_a = bar, "anchor"_a = "nw", "tags"_a = "bar");
    cv.attr("create_rectangle")(8, top, 8 + kBarWidth, top + n, "outline"_a = ink);
    const double lo = to_float(a["lo"]), hi = to_float(a["hi"]);
    // The tick values with the significant digits their spacing shows: a range of 0 to 1 reads
    // 0.8, not 0.8001, and one of 293.15 to 293.2 K six different values.
    Obj spec = import("kelmora.plot").attr("tick_format")(floating(lo), floating(hi));
    for (int k = 0; k <= 5; ++k) {
      const double t = k / 5.0, y = top + n - t * n, v = lo + t * (hi - lo);
      cv.attr("create_line")(26, y, 30, y, "fill"_a = ink);
      cv.attr("create_text")(33, y, "text"_a = builtin("format")(floating(v), spec), "anchor"_a = "w", "fill"_a = ink,
                             "font"_a = font(cv, 8));
    }
    Obj shaped = import("kelmora.gui.widgets").attr("shaped_photo")(cv, label, font(cv, 9), ink);
    cv.setattr("_kx_shaped", shaped);
    if (shaped.is_none()) cv.attr("create_text")(4, 4, "text"_a = label, "anchor"_a = "nw", "fill"_a = ink, "font"_a = font(cv, 9));
    else cv.attr("create_image")(4, 4, "image"_a = shaped, "anchor"_a = "nw");  // Hindi, Kannada shaped
    // Wide enough for the name and the tick values as drawn: characters of some scripts are
    // twice as wide as the count allows for, and the texts grow with the interface size.
    Obj box = cv.attr("bbox")("all");
    const long long drawn = box.is_none() ? 0 : box[2].as<long long>() + 6;
    size_t longest = 0;
    for (const Obj& line : to_vector(builtin("str")(label).attr("split")("\n")))
      longest = std::max(longest, static_cast<size_t>(line.len()));
    const long long width = std::max<long long>(bar_width(longest), drawn);
    self.setattr("_gl_cbar_size", g.attr("size_px")());
    cv.attr("configure")("width"_a = width);
    // A fitted model is kept clear of the scale (with the scale's own gap on each side).
    self.attr("gl").setattr("reserve_right", integer(width + 20));
    cv.attr("place")("in_"_a = self.attr("gl"), "relx"_a = 1.0, "rely"_a = 1.0, "x"_a = -10, "y"_a = -12,
                     "anchor"_a = "se");
    // The canvas's own lift raises canvas items: raise the widget itself.
    import("tkinter").attr("Misc").attr("lift")(cv);
    return none();
  }, "Draws the colour scale lo (bottom) .. hi (top) at the bottom right, or hides it for no map.");

  c.def("_gl_set_labels", "self, items", [](Args& a) -> Obj {
    Obj self = a.self(), tk = a.module().attr("tk");
    destroy_labels(self);
    Obj bg = self.attr("_gl_chip_bg")(), pairs = list();
    for (const Obj& item : to_vector(a["items"])) {
      std::vector<Obj> it = gui::unpack(item, 3);
      Obj lbl = tk.attr("Label")(self, "text"_a = it[0], "background"_a = bg, "foreground"_a = tk_of(it[2]),
                                 "borderwidth"_a = 0, "padx"_a = 2, "font"_a = font(self, 8));
      append(pairs, tuple({lbl, np().attr("asarray")(it[1], "dtype"_a = "float")}));
    }
    self.setattr("_gl_labels", pairs);
    self.attr("_gl_place_labels")();
    return none();
  }, "Replaces the labels pinned to model points by (text, point, colour) items.");

  c.def("_gl_place_labels", "self", [](Args& a) -> Obj {
    Obj self = a.self(), labels = self.attr_or("_gl_labels", list());
    if (labels.len() == 0 || !self.attr("gl_active").truthy()) return none();
    Obj g = self.attr("gl");
    std::vector<Obj> pairs = to_vector(labels);
    Array<double> pts = new_array<double>({static_cast<Py_ssize_t>(pairs.size()), 3});
    for (size_t i = 0; i < pairs.size(); ++i) {
      Vec3 p = vec3(pairs[i][1]);
      for (int j = 0; j < 3; ++j) pts[3 * i + j] = p[j];
    }
    Array<double> scr = as_array<double>(g.attr("project")(pts.obj));
    Obj size = g.attr("size_px")();
    const double W = to_float(size[0]), H = to_float(size[1]);
    for (size_t i = 0; i < pairs.size(); ++i) {
      long long x = 0, y = 0;
      Obj lbl = pairs[i][0];
      if (label_spot(scr[2 * i], scr[2 * i + 1], W, H, x, y)) {
        lbl.attr("place")("in_"_a = g, "x"_a = x, "y"_a = y, "anchor"_a = "sw");
        lbl.attr("lift")();
      } else {
        lbl.attr("place_forget")();
      }
    }
    return none();
  }, "Moves every pinned label to its point's place on the view, or hides it off the view.");
}

}  // namespace kx::gpuside::bind
