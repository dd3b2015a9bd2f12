// The frame of the viewer: construction (figure, canvas, toolbar, camera, event hooks),
// re-colouring for a new theme, and the life of a picture's axes: fresh axes first, the
// drawing operation in between, draw() last (3D set-up, pinned title, styling, home, one idle
// redraw). Internal calls go through self, so the OpenGL side and tests can replace them.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "viewer.hpp"

namespace kx::viewer {

namespace {

// A callable that calls self.<method>(*args) when it runs (the method looked up then).
// self.<method>(...), looked up at each call; the figure's callbacks and the wheel router
// keep it, so its reference to self must be one the garbage collector sees.
Obj forward(const Obj& self, const char* method) { return gui::method_caller(self, method); }

double round1(double x) { return kx::parity::round_digits(x, 1); }

// A picture's titles and legend entries are shown as written: they hold the names of faces,
// features and files, in which "$" opens no formula ("$5 and $10" would lose its spaces, and
// "$\\frac$" would stop the picture from being laid out or drawn).
void plain_titles(const Obj& fig) {
  for (const Obj& cax : to_vector(fig.attr("axes"))) {
    cax.attr("title").attr("set_parse_math")(false);
    Obj legend = cax.attr("get_legend")();
    if (!legend.is_none())
      for (const Obj& t : to_vector(legend.attr("get_texts")())) t.attr("set_parse_math")(false);
  }
}

// A flat picture's colour bar, with the scale text over it ("1e8"), ends below the title where
// the two share a column: the bar is shortened from its top, keeping its width and foot. The
// bar's own shape (kept as _kx_aspect) comes back before each layout, so a view made larger
// or a shorter title gives the bar back its height.
void restore_shapes(const Obj& fig) {
  for (const Obj& cax : to_vector(fig.attr("axes"))) {
    Obj aspect = cax.attr_or("_kx_aspect", Obj());
    if (aspect.is_null()) continue;
    cax.attr("set_box_aspect")(aspect);
    PyObject_DelAttrString(cax.get(), "_kx_aspect");
  }
}

// The same with the bars' scales and ticks as they were made.
void restore_bars(const Obj& fig) {
  restore_shapes(fig);
  for (const Obj& cax : to_vector(fig.attr("axes"))) {
    Obj label = cax.attr_or("_kx_label", Obj());
    if (!label.is_null()) {
      cax.attr("_colorbar").attr("set_label")(label);
      cax.attr("yaxis").attr("offsetText").attr("set_visible")(true_());
      PyObject_DelAttrString(cax.get(), "_kx_label");
    }
    Obj locator = cax.attr_or("_kx_locator", Obj());
    if (!locator.is_null()) {
      cax.attr("_colorbar").setattr("locator", locator);
      cax.attr("_colorbar").attr("update_ticks")();
      PyObject_DelAttrString(cax.get(), "_kx_locator");
    }
  }
}

// A flat picture's title stands over its picture, moved sideways as far as it must to stay
// within the figure: a tall picture sits against its colour bar at the right, where a title
// wider than the picture ran off the view. Then the colour bar ends below it.
// Sets `artist` to `text` fitted into `room` pixels in at most two lines, measured in the
// artist's own font ("..." ends what still does not fit).
void fit_into(const Obj& fig, const Obj& artist, const Obj& text, long long room) {
  Obj renderer = fig.attr("canvas").attr("get_renderer")();
  Obj prop = artist.attr("get_fontproperties")();
  Obj measure = gui::callable([renderer, prop](const std::vector<Obj>& args) -> Obj {
    if (args.size() != 1) throw TypeError("measure takes the text");
    return builtin("int")(builtin("round")(renderer.attr("get_text_width_height_descent")(args[0], prop, false_())[0]));
  }, "measure_title");
  Obj font = import("types").attr("SimpleNamespace")("measure"_a = measure);
  artist.attr("set_text")(import("kelmora.gui.widgets").attr("fit_lines")(text, font, room, 2));
}

// A flat picture's title takes two lines where one does not fit the figure's width; the
// whole text is kept on the title, so a view made wider shows it in one line again.
void fit_flat_title(const Obj& fig, const Obj& ax) {
  Obj title = ax.attr("title");
  Obj shown = builtin("str")(ax.attr("get_title")());
  Obj full = title.attr_or("_kx_full", none());
  if (full.is_none() || !(shown == title.attr_or("_kx_fitted", none()))) full = shown;
  if (!full.truthy()) return;
  const double W = to_float(fig.attr("bbox").attr("width"));
  const long long room = static_cast<long long>(std::max(W - 2 * gui::px(8), static_cast<double>(gui::px(60))));
  fit_into(fig, title, full, room);
  title.setattr("_kx_full", full);
  title.setattr("_kx_fitted", builtin("str")(title.attr("get_text")()));
}

// The colour bars measured (get_tightbbox) since the layout last changed them. A measure
// brings a bar's ticks, their labels and its scale text up to date for its place; a bar left
// as it was since needs none again (each took 4-5 ms, three of them after every layout).
struct Measured {
  std::vector<Obj> bars;
  bool has(const Obj& cax) const {
    return std::any_of(bars.begin(), bars.end(), [&](const Obj& b) { return b.is(cax); });
  }
  void forget(const Obj& cax) {
    bars.erase(std::remove_if(bars.begin(), bars.end(), [&](const Obj& b) { return b.is(cax); }), bars.end());
  }
  // The bar measured now unless it was and has not changed since.
  void measure(const Obj& cax, const Obj& renderer) {
    cax.attr("apply_aspect")();
    if (has(cax)) return;
    cax.attr("get_tightbbox")(renderer);
    bars.push_back(cax);
  }
};

void place_title(const Obj& fig, const Obj& ax, Measured& measured) {
  if (!builtin("str")(ax.attr("get_title")()).truthy()) return;
  Obj renderer = fig.attr("canvas").attr("get_renderer")();
  ax.attr("apply_aspect")();
  ax.attr("get_tightbbox")(renderer);  // places the title
  Obj text = ax.attr("title");
  Obj title = text.attr("get_window_extent")(renderer);
  const double W = to_float(fig.attr("bbox").attr("width")), margin = gui::px(4);
  const double x0 = to_float(title.attr("x0")), x1 = to_float(title.attr("x1"));
  double shift = 0.0;
  if (x1 > W - margin) shift = W - margin - x1;
  if (x0 + shift < margin) shift = margin - x0;
  const double width = to_float(ax.attr("bbox").attr("width"));
  if (shift != 0.0 && width > 0) {
    text.attr("set_x")(0.5 + shift / width);
    title = text.attr("get_window_extent")(renderer);
  }
  const double H = to_float(fig.attr("bbox").attr("height"));
  const double low = to_float(title.attr("y0")) - gui::px(4);
  for (const Obj& cax : to_vector(fig.attr("axes"))) {
    if (!cax.hasattr("_colorbar") || cax.is(ax)) continue;
    cax.attr("apply_aspect")();
    Obj tight = cax.attr("get_tightbbox")(renderer);
    measured.forget(cax);
    measured.bars.push_back(cax);
    const double over = to_float(tight.attr("y1")) - low;
    // A bar (its exponent with it) that only comes near the title's ends still reads as one
    // row with it: it keeps a gap to either side.
    const double gap = gui::px(8);
    if (over <= 0 || to_float(tight.attr("x0")) >= to_float(title.attr("x1")) + gap ||
        to_float(tight.attr("x1")) <= to_float(title.attr("x0")) - gap)
      continue;
    Obj box = cax.attr("get_position")();
    const double h = to_float(box.attr("height"));
    const double kept = std::max(h - over / H, 0.3 * h);
    cax.setattr("_kx_aspect", cax.attr("get_box_aspect")());
    cax.attr("set_box_aspect")(none());
    cax.attr("set_position")(list({box.attr("x0"), box.attr("y0"), box.attr("width"), floating(kept)}));
    measured.forget(cax);
  }
}

// The rectangle (x0, y0, x1, y1) in the figure's pixels, from its foot, that the view's
// buttons cover at the view's top right; nothing when they are not shown.
std::optional<std::array<double, 4>> buttons_box(const Obj& self) {
  Obj bar = self.attr_or("viewbar", none());
  if (bar.is_none() || !bar.attr("winfo_ismapped")().truthy()) return std::nullopt;
  Obj widget = self.attr("canvas").attr("get_tk_widget")();
  const double H = to_float(self.attr("fig").attr("bbox").attr("height"));
  auto n = [](const Obj& w, const char* what) { return to_float(w.attr(what)()); };
  const double x = n(bar, "winfo_rootx") - n(widget, "winfo_rootx"), y = n(bar, "winfo_rooty") - n(widget, "winfo_rooty");
  return std::array<double, 4>{x, H - y - n(bar, "winfo_height"), x + n(bar, "winfo_width"), H - y};
}

bool meets(const Obj& extent, const std::array<double, 4>& b, double gap) {
  return to_float(extent.attr("x0")) < b[2] + gap && b[0] - gap < to_float(extent.attr("x1")) &&
         to_float(extent.attr("y0")) < b[3] + gap && b[1] - gap < to_float(extent.attr("y1"));
}

// A flat picture's colour bar scale ("1e8" over the bar) is read whole or not at all: where it
// does not fit inside the figure, clear of the title and of the view's buttons, it goes into
// the bar's label ("Pa (×1e8)"). True when one moved.
bool whole_scales(const Obj& self, const Obj& fig, const Obj& ax, Measured& measured) {
  Obj renderer = fig.attr("canvas").attr("get_renderer")();
  const double W = to_float(fig.attr("bbox").attr("width")), H = to_float(fig.attr("bbox").attr("height"));
  const double margin = gui::px(2), gap = gui::px(4);
  const auto buttons = buttons_box(self);
  Obj title = ax.attr("title");
  const bool titled = builtin("str")(title.attr("get_text")()).truthy();
  bool moved = false;
  for (const Obj& cax : to_vector(fig.attr("axes"))) {
    if (!cax.hasattr("_colorbar") || cax.is(ax)) continue;
    // Its text and place as the bar is drawn now.
    measured.measure(cax, renderer);
    Obj yaxis = cax.attr("yaxis"), text = yaxis.attr("offsetText");
    if (!text.attr("get_visible")().truthy() || !builtin("str")(text.attr("get_text")()).truthy()) continue;
    Obj offset = builtin("str")(text.attr("get_text")());
    Obj e = text.attr("get_window_extent")(renderer);
    bool fits = to_float(e.attr("x0")) >= margin && to_float(e.attr("x1")) <= W - margin &&
                to_float(e.attr("y1")) <= H - margin;
    if (fits && titled) {
      Obj t = title.attr("get_window_extent")(renderer);
      fits = !meets(e, {to_float(t.attr("x0")), to_float(t.attr("y0")), to_float(t.attr("x1")), to_float(t.attr("y1"))}, 0.0);
    }
    if (fits && buttons) fits = !meets(e, *buttons, gap);
    if (fits) continue;
    Obj cb = cax.attr("_colorbar");
    Obj label = builtin("str")(yaxis.attr("get_label")().attr("get_text")());
    cax.setattr("_kx_label", label);
    const std::string scale = "\u00d7" + offset.str();
    cb.attr("set_label")(label.truthy() ? label.str() + " (" + scale + ")" : scale);
    text.attr("set_visible")(false_());
    measured.forget(cax);
    moved = true;
  }
  return moved;
}

// A colour bar made short (a large interface, a small view) keeps as many ticks as its labels
// have room for, one above the other without touching.
void spaced_ticks(const Obj& fig, const Obj& ax, Measured& measured) {
  Obj renderer = fig.attr("canvas").attr("get_renderer")();
  // The tick labels' spans up the bar, as it is drawn now, from the foot.
  auto spans_of = [&](const Obj& cax) {
    measured.measure(cax, renderer);
    std::vector<std::pair<double, double>> spans;
    Obj lim = cax.attr("get_ylim")();
    const double lo = std::min(to_float(lim[0]), to_float(lim[1])), hi = std::max(to_float(lim[0]), to_float(lim[1]));
    const double slack = 1e-9 * std::max(1.0, hi - lo);
    for (const Obj& t : to_vector(cax.attr("yaxis").attr("get_ticklabels")())) {
      if (!t.attr("get_visible")().truthy() || !builtin("str")(t.attr("get_text")()).truthy()) continue;
      const double at = to_float(t.attr("get_position")()[1]);
      if (at < lo - slack || at > hi + slack) continue;
      Obj e = t.attr("get_window_extent")(renderer);
      spans.emplace_back(to_float(e.attr("y0")), to_float(e.attr("y1")));
    }
    std::sort(spans.begin(), spans.end());
    return spans;
  };
  auto touch = [](const std::vector<std::pair<double, double>>& spans) {
    for (size_t i = 1; i < spans.size(); ++i)
      if (spans[i].first < spans[i - 1].second + 1.0) return true;
    return false;
  };
  for (const Obj& cax : to_vector(fig.attr("axes"))) {
    if (!cax.hasattr("_colorbar") || cax.is(ax)) continue;
    auto spans = spans_of(cax);
    if (!touch(spans)) continue;
    const double one = std::max(spans[0].second - spans[0].first, 1.0);
    Obj cb = cax.attr("_colorbar");
    if (!cax.hasattr("_kx_locator")) cax.setattr("_kx_locator", cb.attr("locator"));
    long long n = std::max(1LL, static_cast<long long>(to_float(cax.attr("bbox").attr("height")) / (1.6 * one)));
    for (; n >= 1 && touch(spans); --n) {
      cb.setattr("locator", import("matplotlib.ticker").attr("MaxNLocator")("nbins"_a = n));
      cb.attr("update_ticks")();
      measured.forget(cax);
      spans = spans_of(cax);
    }
  }
}

// Whether the view's canvas can be seen now (its window not withdrawn, nothing around it
// unmapped).
bool shown(const Obj& self) {
  bool seen = false;
  gui::tcl_guard([&] { seen = self.attr("canvas").attr("get_tk_widget")().attr("winfo_viewable")().truthy(); });
  return seen;
}

// Fits the picture's axes, colour bar, title and tick labels into the figure; a flat picture's
// axes first tick and name their lengths in the display unit. A view that cannot be seen is
// laid out when it shows, at the size it has then (unless `now`): a window built hidden is
// resized as it settles, and each layout measures every text of the picture.
void lay_out(const Obj& self, bool now = false) {
  Obj ax = self.attr_or("ax", none());
  const bool flat = !ax.is_none() && !(self.attr_or("dim", none()) == integer(3)) && !ax.hasattr("get_zlim");
  if (flat) import("kelmora.gui.viewer").attr("_length_axes")(ax);
  if (!now && !shown(self)) {
    self.setattr("_layout_due", true_());
    return;
  }
  self.setattr("_layout_due", false_());
  Obj fig = self.attr("fig");
  restore_bars(fig);
  if (flat) ax.attr("title").attr("set_x")(0.5);
  // Layout is best effort: its failures and its warnings about the backdrop and triad axes
  // are not the user's business.
  Obj warnings = import("warnings");
  Obj quiet = warnings.attr("catch_warnings")();
  quiet.attr("__enter__")();
  warnings.attr("simplefilter")("ignore");
  try {
    if (flat) fit_flat_title(fig, ax);
    fig.attr("tight_layout")();
    if (flat) {
      Measured measured;
      place_title(fig, ax, measured);
      spaced_ticks(fig, ax, measured);
      if (whole_scales(self, fig, ax, measured)) {
        // The scale now in the label, which takes room beside the bar: laid out once more.
        restore_shapes(fig);
        ax.attr("title").attr("set_x")(0.5);
        fig.attr("tight_layout")();
        measured.bars.clear();
        place_title(fig, ax, measured);
        spaced_ticks(fig, ax, measured);
      }
    }
  } catch (const error_already_set&) {
    if (!clear_error_if(PyExc_Exception)) {
      quietly([&] { quiet.attr("__exit__")(none(), none(), none()); });
      throw;
    }
  }
  quiet.attr("__exit__")(none(), none(), none());
}

// A 3D picture's colour bar, ticks and labels with it, keeps below the column of view buttons
// at the view's top right: with a large interface the buttons reach down past the bar's top.
// Worked out from the bar's place after the layout (kept as _kx_home), so a view made larger
// gives the bar back its height.
void clear_of_buttons(const Obj& self) {
  Obj bar = self.attr_or("viewbar", none());
  if (bar.is_none() || !bar.attr("winfo_ismapped")().truthy()) return;
  Obj fig = self.attr("fig"), widget = self.attr("canvas").attr("get_tk_widget")();
  const double H = to_float(fig.attr("bbox").attr("height"));
  auto n = [](const Obj& w, const char* what) { return to_float(w.attr(what)()); };
  const double left = n(bar, "winfo_rootx") - n(widget, "winfo_rootx");
  // The buttons' lower edge (and a gap) in the figure's pixels, counted from its bottom.
  const double low = H - (n(bar, "winfo_rooty") - n(widget, "winfo_rooty") + n(bar, "winfo_height") + gui::px(6));
  Obj renderer = fig.attr("canvas").attr("get_renderer")();
  for (const Obj& cax : to_vector(fig.attr("axes"))) {
    if (!cax.hasattr("_colorbar")) continue;
    Obj home = cax.attr_or("_kx_home", none());
    if (home.is_none()) {
      home = cax.attr("get_position")();
      cax.setattr("_kx_home", home);
    }
    cax.attr("set_position")(home);
    Obj tight = cax.attr("get_tightbbox")(renderer);
    const double over = to_float(tight.attr("y1")) - low;
    if (to_float(tight.attr("x1")) <= left || over <= 0) continue;
    const double h = to_float(home.attr("height"));
    const double kept = std::max(h - over / H, 0.3 * h);
    cax.attr("set_position")(list({home.attr("x0"), home.attr("y0"), home.attr("width"), floating(kept)}));
  }
}

}  // namespace

void add_length_axes(Module& m) {
  Obj ticker = import("matplotlib.ticker");
  Class loc(m, "_LengthLocator", {ticker.attr("MaxNLocator")},
            "Ticks at round values of the display length unit on an axis whose data are metres.");
  loc.def("__init__", "self, factor", [](Args& a) -> Obj {
    Obj self = a.self();
    super(a).attr("__init__")("nbins"_a = "auto", "steps"_a = list({integer(1), integer(2), floating(2.5), integer(5),
                                                                   integer(10)}));
    self.setattr("factor", builtin("float")(a["factor"]));
    return none();
  });
  loc.def("tick_values", "self, vmin, vmax", [](Args& a) -> Obj {
    Obj self = a.self(), f = self.attr("factor");
    Obj ticks = super(a).attr("tick_values")(mul(a["vmin"], f), mul(a["vmax"], f));
    return Obj::steal(PyNumber_TrueDivide(ticks.get(), f.get()));
  });
  loc.finish();
  m.def("_length_axes", "ax", [](Args& a) -> Obj {
    Obj ax = a["ax"], units = import("kelmora.gui.widgets").attr("units")();
    Obj factor = units.attr("from_si")(floating(1.0), "length");
    Obj unit = units.attr("unit")("length");
    Obj ticker = import("matplotlib.ticker");
    Obj label = gui::callable([factor](const std::vector<Obj>& args) -> Obj {
      double v = to_float(args.at(0)) * to_float(factor);
      if (std::fabs(v) < 1e-12 * std::max(1.0, std::fabs(to_float(factor)))) v = 0.0;  // no "-0" or 1e-17
      return builtin("format")(floating(v), "g");
    }, "length_tick");
    for (const char* which : {"x", "y"}) {
      Obj axis = ax.attr(std::string(which) + "axis");
      axis.attr("set_major_locator")(a.module().attr("_LengthLocator")(factor));
      axis.attr("set_major_formatter")(ticker.attr("FuncFormatter")(label));
      // A coordinate's name ("x", or "y" and "z" of a section plane) with the unit after it.
      Obj get = ax.attr(std::string("get_") + which + "label");
      std::string name = get().as<std::string>();
      name = name.substr(0, name.find(" ("));
      if (name == "x" || name == "y" || name == "z")
        ax.attr(std::string("set_") + which + "label")(name + " (" + unit.as<std::string>() + ")");
    }
    return none();
  }, "Ticks and names the axes of a flat picture (data in metres) in the display length unit:\n"
     "'x (mm)', ticks at round millimetres.");
}

void add_canvas(Module& m) {
  Class c(m, "FigureCanvas", {import("matplotlib.backends.backend_tkagg").attr("FigureCanvasTkAgg")},
          "A figure's Tk canvas that draws only while it can be seen: a redraw asked for while its\n"
          "window is withdrawn, or a tab or pane around it is not shown, is made once it shows, at\n"
          "the size it has then.");
  c.def("__init__", "self, figure=None, master=None", [](Args& a) -> Obj {
    Obj self = a.self();
    super(a).attr("__init__")(a["figure"], "master"_a = a["master"]);
    self.setattr("_kx_draw_due", false_());
    // A window mapped again sends <Map>; one whose parent is mapped again only <Visibility>.
    Obj widget = self.attr("get_tk_widget")();
    for (const char* seq : {"<Map>", "<Visibility>"}) gui::bind(widget, seq, gui::method_caller(self, "_kx_shown"));
    return none();
  });
  c.def("draw_idle", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    bool seen = false;
    gui::tcl_guard([&] { seen = self.attr("get_tk_widget")().attr("winfo_viewable")().truthy(); });
    if (!seen) {
      self.setattr("_kx_draw_due", true_());
      return none();
    }
    return super(a).attr("draw_idle")();
  }, "Redraws at the next idle moment, or once the canvas shows when it cannot be seen now.");
  c.def("_kx_shown", "self, event=None", [](Args& a) -> Obj {
    Obj self = a.self();
    if (!self.attr("_kx_draw_due").truthy()) return none();
    self.setattr("_kx_draw_due", false_());
    return self.attr("draw_idle")();
  }, "Makes the redraw that waited for the canvas to show.");
  c.finish();
}

void add_frame(Class& c) {
  c.def("__init__", "self, parent, view=None, on_status=None, icons=None", [](Args& a) -> Obj {
    Obj self = a.self(), mod = a.module();
    super(a).attr("__init__")(a["parent"], "style"_a = "Panel.TFrame");
    self.setattr("view", a["view"].is_none() ? dict() : a["view"]);
    Obj status = a["on_status"];
    if (status.is_none() || !status.truthy())
      status = gui::callable([](const std::vector<Obj>& args) -> Obj {
        if (args.size() != 1) throw TypeError("on_status takes exactly one argument");
        return none();
      }, "silent_status");
    self.setattr("on_status", status);
    Obj fig = mod.attr("Figure")("figsize"_a = tuple({integer(7), integer(5)}), "dpi"_a = 100,
                                 "facecolor"_a = gui::color_obj("panel"));
    self.setattr("fig", fig);
    Obj canvas;
    gui::toplevel_handlers_end_with(self, [&] { canvas = mod.attr("FigureCanvas")(fig, "master"_a = self); });
    self.setattr("canvas", canvas);
    Obj toolbar = mod.attr("NavigationToolbar2Tk")(canvas, self, "pack_toolbar"_a = false);
    self.setattr("toolbar", toolbar);
    toolbar.attr("update")();
    // The column of view buttons takes the toolbar's place where it exists.
    Obj navbar = mod.attr("__dict__").attr("get")("NavBar");
    const bool bar = !a["icons"].is_none() && !navbar.is_none();
    if (!bar) toolbar.attr("pack")("side"_a = "bottom", "fill"_a = "x");
    Obj widget = canvas.attr("get_tk_widget")();
    widget.attr("configure")("highlightthickness"_a = 0);
    widget.attr("pack")("side"_a = "top", "fill"_a = "both", "expand"_a = true);
    for (const char* k : {"ax"}) self.setattr(k, none());
    self.setattr("_layout_due", false_());
    self.setattr("dim", 2);
    self.setattr("home_state", none());
    self.setattr("pick", none());
    self.setattr("candidates", dict());
    for (const char* k : {"_areas", "_hover_cb", "_hover_name"}) self.setattr(k, none());
    self.setattr("_overlay", dict());
    self.setattr("_overlay_artists", list());
    for (const char* k : {"probe", "_press", "_particles", "_fast", "_fast_timer"}) self.setattr(k, none());
    self.setattr("camera", mod.attr("Camera")());
    for (const char* k : {"_cam_key", "_cam_limits", "_fit", "_triad", "_solid"}) self.setattr(k, none());
    self.setattr("design", false);
    self.setattr("viewbar", none());
    self.attr("apply_theme")();
    // A flat picture is laid out again whenever the view changes size (a pane opened or
    // closed beside it), so that its title, tick labels and colour bar stay whole.
    const char* events[5][2] = {{"scroll_event", "_on_scroll"},
                                {"button_press_event", "_on_press"},
                                {"button_release_event", "_on_release"},
                                {"motion_notify_event", "_on_motion"},
                                {"resize_event", "_refit"}};
    for (const auto& e : events) canvas.attr("mpl_connect")(e[0], forward(self, e[1]));
    // A picture finished while the view could not be seen is laid out when it shows, before
    // the canvas draws it (at the next idle moment).
    for (const char* seq : {"<Map>", "<Visibility>"}) gui::bind(widget, seq, forward(self, "_shown"));
    Obj focus = gui::callable([widget](const std::vector<Obj>& args) -> Obj {
      if (args.size() != 1) throw TypeError("the focus handler takes the event");
      widget.attr("focus_set")();
      return none();
    }, "focus_view");
    gui::bind(widget, "<Button-1>", focus);
    mod.attr("wheel_router")(widget).attr("register")(widget, forward(self, "_tk_wheel"));
    if (bar) self.setattr("viewbar", navbar(self, a["icons"]));
    return none();
  });

  c.def("apply_theme", "self", [](Args& a) -> Obj {
    Obj self = a.self(), toolbar = self.attr("toolbar");
    Obj panel = gui::color_obj("panel");
    toolbar.attr("configure")("background"_a = panel);
    for (const Obj& child : to_vector(toolbar.attr("winfo_children")())) {
      if (!gui::tcl_guard([&] {
            child.attr("configure")("background"_a = panel, "foreground"_a = gui::color_obj("ink"),
                                    "activebackground"_a = gui::color_obj("accent_soft"),
                                    "highlightbackground"_a = panel);
          }))
        gui::tcl_guard([&] { child.attr("configure")("background"_a = panel); });
      if (!child.attr_or("_image_file", none()).is_none()) {
        Obj quiet = tuple({builtin("AttributeError"), import("tkinter").attr("TclError"), builtin("OSError")});
        try {
          toolbar.attr("_set_image_for_button")(child);
        } catch (const error_already_set&) {
          if (!clear_error_if(quiet)) throw;
        }
      }
    }
    self.attr("canvas").attr("get_tk_widget")().attr("configure")("background"_a = panel);
    Obj bar = self.attr_or("viewbar", none());
    if (!bar.is_none()) bar.attr("restyle")();
    Obj gl = self.attr("gl");
    if (!gl.is_none()) gl.attr("redraw")();
    return none();
  }, "Re-colours the toolbar, the canvas, the view buttons and the OpenGL surface for PAL.");

  c.def("_axes", "self, dim", [](Args& a) -> Obj {
    Obj self = a.self(), fig = self.attr("fig");
    self.attr("_forget_probe")();
    self.attr("_show_mpl")();
    self.attr("stop_particles")();
    self.attr("_fast_end")("draw"_a = false);
    self.setattr("_overlay", dict());
    self.setattr("_overlay_artists", list());
    self.setattr("_hover_name", none());
    clear_figure(fig);
    self.setattr("_solid", none());
    self.setattr("dim", a["dim"]);
    const bool three = a["dim"] == integer(3);
    Obj ax = three ? fig.attr("add_subplot")(111, "projection"_a = "3d") : fig.attr("add_subplot")(111);
    self.setattr("ax", ax);
    if (three) {
      try {
        ax.attr("disable_mouse_rotation")();
      } catch (const error_already_set&) {
        if (!clear_error_if(PyExc_AttributeError)) throw;
      }
    }
    ax.attr("set_facecolor")(self.attr("background")());
    self.setattr("probe", none());
    return ax;
  }, "Fresh 2D or 3D axes for a new picture, the viewer put back into a clean state.");

  c.def("_refit", "self, event=None", [](Args& a) -> Obj {
    Obj self = a.self();
    if (self.attr_or("ax", none()).is_none()) return none();
    if (self.attr("dim") == integer(3)) clear_of_buttons(self);
    else lay_out(self);
    return none();
  }, "Lays a flat picture out again for the view's present size, a 3D one's colour bar clear of\n"
     "the view buttons (the canvas redraws after).");

  c.def("_shown", "self, event=None", [](Args& a) -> Obj {
    Obj self = a.self();
    if (self.attr("_layout_due").truthy()) self.attr("_refit")();
    return none();
  }, "Lays out the picture that waited for the view to show.");

  c.def("draw", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    plain_titles(self.attr("fig"));
    // A 3D picture is laid out before its set-up adds the triad's axes, seen or not.
    lay_out(self, self.attr("dim") == integer(3));
    if (self.attr("dim") == integer(3) && !self.attr("ax").is_none()) {
      self.attr("_setup3d")();
      self.attr("_pin_title")();
      for (const Obj& cax : to_vector(self.attr("fig").attr("axes")))
        if (cax.hasattr("_kx_home")) PyObject_DelAttrString(cax.get(), "_kx_home");  // laid out anew
      clear_of_buttons(self);
    }
    self.attr("_style_axes")();
    self.attr("_remember_home")();
    self.attr("canvas").attr("draw_idle")();
    self.attr("toolbar").attr("update")();
    Obj bar = self.attr("viewbar");
    if (!bar.is_none()) bar.attr("update_mode")();
    return none();
  }, "Finishes a picture: layout, 3D set-up and title, styling, home view, one idle redraw.");

  c.def("_pin_title", "self", [](Args& a) -> Obj {
    Obj self = a.self(), ax = self.attr("ax"), fig = self.attr("fig");
    Obj text = ax.attr("get_title")();
    Obj old = self.attr_or("_title3d", none());
    if (!text.truthy()) return none();
    if (!old.is_none() && old.attr("figure").is(fig)) old.attr("remove")();
    Obj title = ax.attr("title");
    const double size = to_float(title.attr("get_fontsize")());  // the size the operation chose
    ax.attr("set_title")("");
    Obj pinned = fig.attr("text")(0.5, 0.985, text, "ha"_a = "center", "va"_a = "top", "ma"_a = "center",
                                  "color"_a = self.attr("ink")(), "fontsize"_a = size, "parse_math"_a = false);
    self.setattr("_title3d", pinned);
    // Between the view buttons at the top right and as far from the left edge: in a narrow
    // view a long title takes two lines and ends in "..." rather than running off the view.
    Obj bar = self.attr_or("viewbar", none());
    const double W = to_float(fig.attr("get_figwidth")()) * to_float(fig.attr("dpi"));
    const double side = (bar.is_none() ? 0.0 : to_float(bar.attr("winfo_reqwidth")())) + gui::px(16);
    const long long room = static_cast<long long>(std::max(W - 2 * side, static_cast<double>(gui::px(60))));
    fit_into(fig, pinned, text, room);
    return none();
  }, "Shows a 3D picture's title at the top of the view, in at most two lines between the view\n"
     "buttons.");

  c.def("_setup3d", "self", [](Args& a) -> Obj {
    Obj self = a.self(), ax = self.attr("ax"), np = import("numpy");
    double lo[3], hi[3];
    const char* getters[3] = {"get_xlim", "get_ylim", "get_zlim"};
    for (int i = 0; i < 3; ++i) {
      Obj l = ax.attr(getters[i])();
      lo[i] = to_float(l[0]);
      hi[i] = to_float(l[1]);
    }
    double span = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    if (span == 0) span = 1.0;
    const double half = 0.55 * span;
    Obj fit = list();
    std::vector<Obj> key;
    for (int i = 0; i < 3; ++i) {
      const double c0 = (lo[i] + hi[i]) / 2;
      append(fit, tuple({floating(c0 - half), floating(c0 + half)}));
    }
    for (int i = 0; i < 3; ++i) key.push_back(floating(round1(lo[i] / span)));
    for (int i = 0; i < 3; ++i) key.push_back(floating(round1(hi[i] / span)));
    key.push_back(floating(round1(std::log10(span))));
    Obj k = tuple(key);
    Obj kept = self.attr("_cam_limits");
    Obj lims = (k == self.attr("_cam_key") && !kept.is_none() && kept.truthy()) ? kept : fit;
    self.setattr("_cam_key", k);
    self.setattr("_fit", fit);
    ax.attr("set_xlim")(lims[0]);
    ax.attr("set_ylim")(lims[1]);
    ax.attr("set_zlim")(lims[2]);
    Obj view = self.attr("view");
    const bool show = view.attr("get")("axes3d", false_()).truthy();
    ax.attr("set_box_aspect")(tuple({integer(1), integer(1), integer(1)}), "zoom"_a = show ? 1.0 : 1.25);
    try {
      ax.attr("set_proj_type")(equals(view.attr("get")("projection", "ortho"), "persp") ? "persp" : "ortho");
    } catch (const error_already_set&) {
      if (!clear_error_if(PyExc_ValueError)) throw;
    }
    if (!show) ax.attr("set_axis_off")();
    try {
      ax.attr("disable_mouse_rotation")();
    } catch (const error_already_set&) {
      if (!clear_error_if(PyExc_AttributeError)) throw;
    }
    if (!show) {
      Obj kinds = tuple({mpl("collections").attr("Collection"), mpl("lines").attr("Line2D")});
      for (const Obj& ch : to_vector(ax.attr("get_children")()))
        if (ch.isinstance(kinds)) ch.attr("set_clip_on")(false);
    }
    (void)np;
    self.setattr("_triad", self.attr("fig").attr("add_axes")(tuple({floating(0.005), floating(0.005), floating(0.12),
                                                                    floating(0.12)}),
                                                             "label"_a = "<triad>"));
    self.attr("_apply_camera")("draw"_a = false);
    return none();
  }, "Makes the 3D view CAD-like: true proportions, the kept zoom of the same model, the camera.");
}

void add_backdrop_functions(Module& m);

void lay_out_now(const Obj& self) { lay_out(self, true); }

// A figure's clear empties each of its axes before it lets them go (tick by tick, some 15 ms
// an axes), and these are never drawn again: they are taken out as they are, then the figure
// is cleared.
void clear_figure(const Obj& fig) {
  for (const Obj& ax : to_vector(builtin("tuple")(fig.attr("axes")))) fig.attr("delaxes")(ax);
  fig.attr("clf")();
}

}  // namespace kx::viewer
