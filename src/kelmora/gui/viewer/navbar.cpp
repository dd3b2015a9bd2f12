// The bar of view buttons that floats over the top right corner of the view (Fit, Standard
// views, Display style in the design workspace, orthographic or perspective), styled as a glass
// platter on the picture's corner colour; and the probe readout of 2D pictures.
#include <algorithm>
#include <cmath>

#include "viewer.hpp"

namespace kx::viewer {

namespace {

// If reading the icon fails under the Tcl guard, the result is None and the button is made without
// a picture, so a bad icon does not stop the bar from being built.
Obj image_of(const Obj& icons, const char* name) {
  Obj img = none();
  if (!gui::tcl_guard([&] { img = icons.attr("get")(name); })) img = none();
  return img;
}

// The parent must already have its "_images" list, since the picture is appended there. If that
// reference were lost, Python would free the image and the button would go blank.
Obj button(const Obj& parent, const char* kind, const char* style, const Obj& img) {
  Obj b = import("tkinter.ttk").attr(kind)(parent, "style"_a = style, "takefocus"_a = false);
  if (!img.is_none()) {
    b.attr("configure")("image"_a = img);
    append(parent.attr("_images"), img);  // Tk keeps no reference of its own
  }
  return b;
}

// The closure holds its own copy of the arguments and ignores whatever the caller passes. Each
// menu entry made in a loop thus keeps its own key.
Obj call_with(const Obj& fn, std::vector<Obj> args, const char* name) {
  return gui::callable([fn, args](const std::vector<Obj>&) { return fn(star(tuple(args))); }, name);
}

}  // namespace

void add_navbar(Module& m) {
  Class c(m, "NavBar", {import("tkinter.ttk").attr("Frame")},
          "The column of view buttons floating over the top right corner of the view.");
  c.def("__init__", "self, viewer, icons", [](Args& a) -> Obj {
    Obj self = a.self(), v = a["viewer"], icons = a["icons"], mod = a.module(), tk = import("tkinter");
    super(a).attr("__init__")(v, "style"_a = "ViewBar.TFrame", "padding"_a = 2);
    self.setattr("viewer", v);
    // Must exist before the first call of button, which adds to it.
    self.setattr("_images", list());
    Obj tip = mod.attr("Tooltip");
    Obj fit = button(self, "Button", "ViewBar.TButton", image_of(icons, "fit"));
    fit.attr("configure")("command"_a = v.attr("home"));
    tip(fit, str(gui::tr("Fit the model in the view (F)")));
    self.setattr("fit", fit);

    Obj ob = button(self, "Menubutton", "ViewBar.TMenubutton", image_of(icons, "orient"));
    Obj om = tk.attr("Menu")(ob, "tearoff"_a = false);
    Obj labels = mod.attr("ORIENTATION_LABELS");
    // The menu follows the order of the label table; the key goes to view_preset and only the
    // label is translated.
    for (const Obj& key : to_vector(labels))
      om.attr("add_command")("label"_a = gui::tr("view", labels.item(key)),
                             "command"_a = call_with(v.attr("view_preset"), {key}, "view_preset"));
    ob.attr("configure")("menu"_a = om);
    tip(ob, str(gui::tr("Standard views")));
    self.setattr("orient_button", ob);

    Obj db = button(self, "Menubutton", "ViewBar.TMenubutton", image_of(icons, "display"));
    Obj dm = tk.attr("Menu")(db, "tearoff"_a = false);
    Obj edges = tk.attr("BooleanVar")(self, "value"_a = true);
    // Both radio entries share this variable, and the bar keeps it because tkinter removes the Tcl
    // variable once its Python object is gone.
    self.setattr("edges", edges);
    Obj vw = v;
    dm.attr("add_radiobutton")("label"_a = str(gui::tr("Shaded with edges")), "value"_a = true, "variable"_a = edges,
                               "command"_a = gui::callable([vw](const std::vector<Obj>&) {
                                 return vw.attr("set_edges")(true);
                               }, "set_edges"));
    dm.attr("add_radiobutton")("label"_a = str(gui::tr("Shaded")), "value"_a = false, "variable"_a = edges,
                               "command"_a = gui::callable([vw](const std::vector<Obj>&) {
                                 return vw.attr("set_edges")(false);
                               }, "set_edges"));
    dm.attr("add_separator")();
    // The tick starts from the saved view setting, or off when there is none.
    Obj sk = tk.attr("BooleanVar")(self, "value"_a = boolean(v.attr("view").attr("get")("sketches", false_()).truthy()));
    self.setattr("sketches", sk);
    dm.attr("add_checkbutton")("label"_a = str(gui::tr("Show sketches")), "variable"_a = sk,
                               "command"_a = gui::callable([vw, sk](const std::vector<Obj>&) {
                                 // Tk flips the variable before it runs the command, so this reads
                                 // the new state.
                                 return vw.attr("set_sketches_shown")(sk.attr("get")());
                               }, "set_sketches_shown"));
    db.attr("configure")("menu"_a = dm);
    tip(db, str(gui::tr("Display style")));
    self.setattr("display", db);

    Obj pb = button(self, "Button", "ViewBar.TButton", image_of(icons, "persp"));
    pb.attr("configure")("command"_a = self.attr("toggle_projection"));
    tip(pb, str(gui::tr("Orthographic or perspective view (O)")));
    self.setattr("persp", pb);

    // The empty list makes the first update_mode see a change and pack the buttons. That call must
    // come after all the buttons exist, because restyle configures every one of them.
    self.setattr("_shown", list());
    self.attr("update_mode")();
    // Anchored by its top right corner, 8 pixels in from the right and top edges of the canvas;
    // the relative x keeps it there when the window is resized.
    self.attr("place")("in_"_a = v.attr("canvas").attr("get_tk_widget")(), "relx"_a = 1.0, "x"_a = -8, "y"_a = 8,
                       "anchor"_a = "ne");
    return none();
  });

  c.def("restyle", "self", [](Args& a) -> Obj {
    Obj self = a.self(), prefix;
    try {
      prefix = import("kelmora.gui.skin").attr("floating_styles")(self, self.attr("viewer").attr("corner_colour")());
    } catch (const error_already_set&) {
      // Styling is only decoration: an ordinary error leaves the bar in its present style, and the
      // next update_mode tries again.
      if (!clear_error_if(PyExc_Exception)) throw;
      return none();
    }
    // The prefix stands for the look already applied, so an unchanged one saves configuring every
    // widget again.
    if (prefix == self.attr_or("_prefix", none())) return none();
    self.setattr("_prefix", prefix);
    const std::string p = prefix.str();
    self.attr("configure")("style"_a = p + ".TFrame", "padding"_a = 0);
    // The style suffix has to match the kind of widget: plain buttons here, menu buttons in the
    // next loop.
    for (const char* b : {"fit", "persp"}) self.attr(b).attr("configure")("style"_a = p + ".TButton");
    for (const char* b : {"orient_button", "display"}) self.attr(b).attr("configure")("style"_a = p + ".TMenubutton");
    return none();
  }, "Styles the bar as a glass platter on the colour behind it.");

  // Restyles on every call, since the colour behind the bar may have changed even if the buttons
  // have not. Then it builds the wanted list from top to bottom: Fit alone outside 3D, with views
  // and projection added in 3D, and the display menu between them in the design workspace.
  c.def("update_mode", "self", [](Args& a) -> Obj {
    Obj self = a.self(), v = self.attr("viewer");
    self.attr("restyle")();
    const bool design = v.attr("design").truthy();
    Obj want = list({self.attr("fit")});
    if (v.attr("dim") == integer(3)) {
      append(want, self.attr("orient_button"));
      if (design) append(want, self.attr("display"));
      append(want, self.attr("persp"));
    }
    // With the same buttons as before nothing is packed again, and the choice of edges is left as
    // it is.
    if (want == self.attr("_shown")) return none();
    // All the old buttons are taken out first, because pack adds at the end: a button put back
    // between two others would otherwise land at the bottom.
    for (const Obj& b : to_vector(self.attr("_shown"))) b.attr("pack_forget")();
    for (const Obj& b : to_vector(want)) b.attr("pack")("side"_a = "top");
    self.setattr("_shown", want);
    // A new set of buttons in the design workspace starts as shaded with edges. Setting the
    // variable moves the mark in the menu but does not run set_edges.
    if (design) self.attr("edges").attr("set")(true);
    return none();
  }, "Shows the buttons that fit the current picture.");

  c.def("toggle_projection", "self", [](Args& a) -> Obj {
    Obj v = a.self().attr("viewer");
    // A missing setting counts as orthographic, so the first press then gives perspective; any
    // value other than "ortho" switches back to it.
    const bool ortho = equals(v.attr("view").attr("get")("projection", "ortho"), "ortho");
    v.attr("set_projection")(ortho ? "persp" : "ortho");
    return none();
  }, "Switches between orthographic and perspective projection.");
  c.finish();
}

void add_probe(Class& c) {
  c.def("_probe_text", "self, x, y", [](Args& a) -> Obj {
    Obj self = a.self(), W = import("kelmora.gui.widgets"), u = W.attr("units")();
    // The position to the precision of one pixel of the picture: no float noise.
    Obj ax = self.attr("ax");
    Obj box = ax.is_none() ? none() : ax.attr("get_window_extent")();
    // The length that one pixel covers along an axis, in the display unit: a span of 0.2 over 400
    // pixels gives 0.0005 before conversion. The absolute value allows for reversed axes, and the
    // lower bound of 1 for axes with no size yet.
    auto step = [&](const char* lim, const char* size) -> Obj {
      if (ax.is_none()) return floating(0.0);  // no picture: ten significant digits
      Obj l = ax.attr(lim)();
      double span = std::fabs(to_float(l[1]) - to_float(l[0])) / std::max(1.0, to_float(box.attr(size)));
      return u.attr("from_si")(floating(span), "length");
    };
    auto shown = [&](const Obj& v, const Obj& s) {
      // Position and step are converted to the same unit before step_text sees them, so the
      // rounding fits the number shown.
      return W.attr("step_text")(u.attr("from_si")(builtin("float")(v), "length"), s).str();
    };
    // The axes' coordinates: x and y, or those of a section plane shown flat ("y", "z").
    Obj probe = self.attr("probe");
    Obj names = probe.is_none() ? none() : get(probe, "names", none());
    const std::string h = names.is_none() ? "x" : builtin("str")(names[0]).str();
    const std::string v = names.is_none() ? "y" : builtin("str")(names[1]).str();
    const std::string text = h + " = " + shown(a["x"], step("get_xlim", "width")) + ", " + v + " = " +
                             shown(a["y"], step("get_ylim", "height")) + " " + u.attr("unit")("length").str();
    // Without probe data the position alone is the text.
    if (probe.is_none()) return str(text);
    Obj np = import("numpy"), pts = np.attr("asarray")(probe.item("points"), "dtype"_a = "float");
    Obj ix = pts.item(tuple({builtin("slice")(none()), integer(0)}));
    Obj iy = pts.item(tuple({builtin("slice")(none()), integer(1)}));
    // Squared distances are enough to find the nearest point, since a root would not change their
    // order. They are measured in data units, not in pixels on the screen.
    Obj d = add(mul(sub(ix, a["x"]), sub(ix, a["x"])), mul(sub(iy, a["y"]), sub(iy, a["y"])));
    // There must be at least one point, as argmin raises an error on an empty array. The index is
    // used for "values" too, so both arrays must keep the same order.
    Obj i = np.attr("argmin")(d);
    Obj value = probe.item("values").item(i);
    return str(text + "    " + builtin("str")(probe.item("label")).str() + " = " +
               builtin("format")(value, ".4g").str());
  }, "The status text for a 2D data point: position and the nearest drawn value.");

  c.def("_forget_probe", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    // The flag is set by _on_motion when it writes a readout. If it is not set, the status line
    // belongs to someone else and stays.
    if (!self.attr_or("_probe_said", false_()).truthy()) return none();
    self.setattr("_probe_said", false_());
    self.attr("on_status")(str(""));
    return none();
  }, "Empties the status line of a read-out of the picture that is going: a message or a 3D\n"
     "picture that follows has no read-out to replace it. Other status texts stay.");
}

}  // namespace kx::viewer
