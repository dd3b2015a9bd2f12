// kelmora.gui.lookbook: a window that shows the look: the styled controls, icons and tooltips
// in every theme, accent and interface size, switched live (python -m kelmora.gui.lookbook).
#include <algorithm>

#include "kx_gui.hpp"
#include "kx_py.hpp"

namespace gui = kx::gui;

using namespace kx::py;
using kx::gui::px;
using kx::gui::N_;

namespace {

using kx::gui::tk;
using kx::gui::ttk;
using kx::gui::widgets;

// ttk.<cls>(parent, **kw)
Obj make(const char* cls, const Obj& parent, Obj kw = dict()) { return ttk().attr(cls)(parent, starstar(kw)); }
// Makes a new dict on each call. That matters because with() writes into the dict it is given: two
// option chains that each start from kw() cannot leak keys into one another.
Obj kw() { return dict(); }
// Sets the key in the dict itself, not in a copy, and returns the same dict so that calls can be
// nested. The innermost call runs first, so a key given twice keeps the value of the outermost
// call.
Obj with(Obj d, const char* key, Obj value) {
  d.set_item(key, value);
  return d;
}
// Takes the source text, marked with N_ at the call, and passes it through gui::tr here; a caller
// must not have done so already.
void tip(const Obj& widget, const char* text) { widgets().attr("Tooltip")(widget, gui::tr(text)); }

// One interface size of the switch row. The value is text because the radio button compares it
// with the text in the "size" variable: it has to be spelled as Python prints the float, "1.0" and
// not "1".
struct Size {
  const char* value;
  const char* label;
};
const Size kSizes[] = {{"1.0", "100 %"}, {"1.25", "125 %"}, {"1.5", "150 %"}};
// Sixteen names, which fill two rows of eight in the icon strip when each has an image.
const char* const kIconSample[] = {"analysis", "geometry", "mesh", "material", "loads",   "solve",
                                   "results",  "static",   "modal", "thermal",  "cfd",     "sketch",
                                   "extrude",  "revolve",  "hole",  "spline"};

// A titled group on the panel.
Obj group(const Obj& parent, const char* title) {
  // The outer frame is left unpacked: the caller packs element 0 of the returned pair with its own
  // spacing, and puts its controls into element 1, which is already packed here.
  Obj box = make("Labelframe", parent, with(kw(), "text", str(gui::tr(title))));
  Obj inner = make("Frame", box, with(kw(), "style", str("Panel.TFrame")));
  inner.attr("pack")("fill"_a = "both", "expand"_a = true, "padx"_a = px(10), "pady"_a = px(8));
  return tuple({box, inner});
}

// Shows the three button cases side by side (main action, plain with icon, disabled), with a row
// of icon-only tools below. The icons come from the set made for the current look, so apply_look
// must have stored it before this runs.
void build_buttons(const Obj& self, const Obj& parent, const Obj& icons) {
  Obj row = make("Frame", parent, with(kw(), "style", str("Panel.TFrame")));
  row.attr("pack")("anchor"_a = "w");
  Obj solve = make("Button", row, with(with(with(with(kw(), "text", str(gui::tr("Solve"))), "style", str("Primary.TButton")),
                                           "image", icons.attr("get")("solve")),
                                      "compound", str("left")));
  solve.attr("pack")("side"_a = "left");
  tip(solve, N_("The main action of a panel"));
  self.setattr("primary", solve);
  Obj plain = make("Button", row, with(with(with(kw(), "text", str(gui::tr("Import ..."))), "image", icons.attr("get")("import")),
                                       "compound", str("left")));
  // A pair for padx means left and right, so the gap lies only between this button and the one
  // before it.
  plain.attr("pack")("side"_a = "left", "padx"_a = tuple({integer(px(6)), integer(0)}));
  tip(plain, N_("A plain button with an icon"));
  Obj off = make("Button", row, with(kw(), "text", str(gui::tr("Disabled"))));
  // ttk widgets take a list of state flags here; "disabled" is added to the flags already set.
  off.attr("state")(list({str("disabled")}));
  off.attr("pack")("side"_a = "left", "padx"_a = tuple({integer(px(6)), integer(0)}));

  Obj tools = make("Frame", parent, with(kw(), "style", str("Panel.TFrame")));
  tools.attr("pack")("anchor"_a = "w", "pady"_a = tuple({integer(px(8)), integer(0)}));
  const std::pair<const char*, const char*> kTools[] = {
      {"sketch", N_("Draw a sketch")}, {"extrude", N_("Extrude a sketch")}, {"fillet", N_("Round the edges")},
      {"pattern_circular", N_("Copies round an axis")}, {"fit", N_("Fit the model in the view")}};
  for (auto [icon, text] : kTools) {
    Obj b = make("Button", tools, with(with(kw(), "style", str("ViewBar.TButton")), "image", icons.attr("get")(icon)));
    b.attr("pack")("side"_a = "left", "padx"_a = tuple({integer(0), integer(px(4))}));
    widgets().attr("Tooltip")(b, gui::tr(text));
  }
  (void)self;
}

// Typed values: a Form of unit-aware rows in a scrolling frame. Lengths are kept in metres
// and shown in the display units of the settings; the note below them shows what is stored.
void build_fields(const Obj& self, const Obj& parent) {
  Obj w = widgets();
  Obj sf = w.attr("ScrollFrame")(parent);
  // Fixes the visible part of the scrolling area, so rows that need more height than this are
  // reached by scrolling and do not stretch the left column.
  sf.attr("canvas").attr("configure")("width"_a = px(330), "height"_a = px(130));
  sf.attr("pack")("fill"_a = "x");
  self.setattr("fields", sf);
  Obj inner = sf.attr("inner");
  w.attr("section")(inner, gui::tr("Sizing"), gui::tr("Lengths show in the display units and are kept in metres."));
  // The variable holds what pack() returns, and the rows below are added through it. This relies
  // on the Form's pack giving back the form, whereas a plain Tk widget's pack returns None.
  Obj form = w.attr("Form")(w.attr("group")(inner, gui::tr("Mesh"))).attr("pack")();
  self.setattr("form", form);
  // Makes a variable and also stores it in self._vars. Tkinter unsets the Tcl variable when its
  // Python object is collected, which would blank the field once this function has returned. The
  // list must already exist, so _build creates it before calling the builders.
  auto var = [&](const char* text) {
    Obj v = tk().attr("StringVar")(self, text);
    append(self.attr("_vars"), v);
    return v;
  };
  // One row of the form. The text in si is the stored value, whatever unit is displayed: "0.0025"
  // with kind "length" is 2.5 mm.
  struct Row {
    const char* label;
    const char* si;    // the stored SI value
    const char* unit;  // a quantity kind or a plain unit
  };
  const Row kRows[] = {{N_("Mesh size"), "0.0025", "length"},
                       {N_("Length"), "0.12", "length"},
                       {N_("Invalid"), "12 x", "length"},
                       {N_("Density"), "7850", "density"}};
  Obj length;
  for (const Row& r : kRows) {
    Obj v = var(r.si);
    Obj e = form.attr("entry")(gui::tr(r.label), v, r.unit);
    // The tests on the label use the source text, not the result of gui::tr, so they hold in every
    // language. Renaming "Length", "Invalid" or "Density" in the table means changing the test
    // too; without a "Length" row, focus_field and length would not be set.
    if (std::string(r.label) == "Length") {
      self.setattr("focus_field", e);
      length = v;
    }
    if (std::string(r.label) == "Invalid") {
      w.attr("mark")(e, false);
      tip(e, N_("A field holding text that is not a number"));
    }
    // Disabled only after the entry is made, so the row still shows its value but takes no typing.
    if (std::string(r.label) == "Density") e.attr("state")(list({str("disabled")}));
  }
  form.attr("vector")(gui::tr("Point"), list({var("0.01"), var("0.02")}), "length");
  // The starting value "tet10" is one of the listed choices, so the box opens on a valid entry.
  form.attr("combo")(gui::tr("Element"), var("tet10"), list({str("tet4"), str("tet10"), str("hex8")}));
  Obj stored = form.attr("note")(str(""));
  // Rewrites the note from the variable of the "Length" row. The handles are captured by value
  // because the callback runs long after build_fields has returned; the arguments that a trace
  // passes are ignored.
  Obj show = kx::gui::callable([w, length, stored](const std::vector<Obj>&) -> Obj {
    Obj si = w.attr("text_si")(length);
    stored.attr("configure")("text"_a = gui::tr("Stored in SI units:") + " " + si.as<std::string>() + " m");
    return none();
  });
  // Called once by hand: the variable got its value before the trace below exists, so the note
  // would otherwise stay empty until the first edit.
  show();
  kx::gui::trace(length, "write", show);
  self.setattr("length", length);
}

// Lays the choices out as a two by two grid: check boxes in column 0, one ticked and one not, and
// radio buttons in column 1. The variables go into self._vars for the same reason as those of the
// fields.
void build_choices(const Obj& self, const Obj& parent, const Obj& icons) {
  Obj on = tk().attr("BooleanVar")(self, true);
  Obj off = tk().attr("BooleanVar")(self, false);
  append(self.attr("_vars"), on);
  append(self.attr("_vars"), off);
  Obj grid = make("Frame", parent, with(kw(), "style", str("Panel.TFrame")));
  grid.attr("pack")("anchor"_a = "w");
  // Column 0 gets a gap of px(24) on its right and column 1 none, which keeps the two columns
  // apart without a margin at the outer edge.
  auto place = [&](Obj w, int row, int column) {
    w.attr("grid")("row"_a = row, "column"_a = column, "sticky"_a = "w",
                   "padx"_a = tuple({integer(0), integer(px(column == 0 ? 24 : 0))}));
  };
  place(make("Checkbutton", grid, with(with(kw(), "text", str(gui::tr("Show the mesh"))), "variable", on)), 0, 0);
  place(make("Checkbutton", grid, with(with(kw(), "text", str(gui::tr("Deformed shape"))), "variable", off)), 1, 0);
  // Both radio buttons share this variable, which is what makes them exclude each other; the
  // starting "2d" selects the first.
  Obj pick = tk().attr("StringVar")(self, "2d");
  append(self.attr("_vars"), pick);
  place(make("Radiobutton", grid, with(with(with(kw(), "text", str("2D")), "variable", pick), "value", str("2d"))), 0, 1);
  place(make("Radiobutton", grid, with(with(with(kw(), "text", str("3D")), "variable", pick), "value", str("3d"))), 1, 1);
  (void)icons;
}

// The chrome: the title row's fixed tools (compact), the context row of the current step
// (full) with its active tool pressed, and the rainbow line under them.
void build_toolbar(const Obj& self, const Obj& title, const Obj& body, const Obj& icons) {
  Obj toolbar = import("kelmora.gui.toolbar");
  // One callback that does nothing serves all the tools: they can be pressed here but start no
  // work.
  Obj nothing = kx::gui::callable([](const std::vector<Obj>&) { return none(); });
  // A separator is possible only in kContext, whose loop tests the name. The loop over kFixed
  // passes each entry straight to button(), so its names must not be nullptr.
  struct Tool {
    const char* name;  // nullptr: a separator
    const char* label;
    const char* icon;
  };
  const Tool kFixed[] = {{"geometry", N_("Geometry"), "geometry"}, {"mesh", N_("Mesh"), "mesh"},
                         {"solve", N_("Solve"), "solve"}, {"results", N_("Results"), "results"}};
  Obj fixed = toolbar.attr("ToolGroup")(title, icons);
  fixed.attr("pack")("side"_a = "right", "fill"_a = "y");
  for (const Tool& t : kFixed) fixed.attr("button")(t.name, gui::tr(t.label), t.icon, nothing);
  fixed.attr("set_compact")(true);
  // The name must be one given to button() above; the same holds for "sketch" in the context row.
  fixed.attr("press")("mesh");
  self.setattr("fixed_tools", fixed);

  // Two padding values mean left and right, then top and bottom: px(8) at the sides and px(2)
  // above and below.
  Obj band = make("Frame", body, with(with(kw(), "style", str("Chrome.TFrame")), "padding", tuple({integer(px(8)), integer(px(2))})));
  band.attr("pack")("fill"_a = "x");
  Obj row = toolbar.attr("ToolGroup")(band, icons);
  row.attr("pack")("side"_a = "left", "fill"_a = "y");
  const Tool kContext[] = {{"sketch", N_("Sketch"), "sketch"}, {"extrude", N_("Extrude"), "extrude"},
                           {"fillet", N_("Fillet"), "fillet"}, {nullptr, nullptr, nullptr},
                           {"hole", N_("Hole"), "hole"}, {"mirror", N_("Mirror"), "mirror"}};
  for (const Tool& t : kContext) {
    if (!t.name) row.attr("separator")();
    else row.attr("button")(t.name, gui::tr(t.label), t.icon, nothing);
  }
  // Each menu entry is a tuple in the order of the button calls above: name, shown text, icon,
  // callback.
  row.attr("menu")("menu:Pattern", gui::tr("Pattern"), "pattern_circular",
                   list({tuple({str("pattern_circular"), str(gui::tr("Circular pattern")), str("pattern_circular"), nothing}),
                         tuple({str("pattern_linear"), str(gui::tr("Linear pattern")), str("pattern_linear"), nothing})}));
  row.attr("press")("sketch");
  self.setattr("tools", row);

  // Keeps the line at least 2 pixels high when px(2) comes out smaller. The template argument is
  // spelled out because std::max needs both operands to have one type.
  long long h = std::max<long long>(2, px(2));
  Obj line = toolbar.attr("RainbowLine")(body, h);
  line.attr("pack")("side"_a = "top", "fill"_a = "x");
  self.setattr("rainbow", line);
}

// Fills the right column from top to bottom: mode switch, notebook with the tree, then slider and
// progress bar. The pack order sets that stacking, and _build adds the icon group below it.
void build_views(const Obj& self, const Obj& parent, const Obj& icons) {
  Obj modes = import("kelmora.gui.toolbar").attr("Segmented")(parent, icons);
  modes.attr("pack")("fill"_a = "x", "pady"_a = tuple({integer(0), integer(px(8))}));
  modes.attr("set")(list({tuple({str("model"), str(gui::tr("Model")), str("part")}),
                          tuple({str("drawing"), str(gui::tr("Drawing")), str("drawing")})}),
                    "model");
  self.setattr("modes", modes);
  Obj book = make("Notebook", parent);
  book.attr("pack")("fill"_a = "both", "expand"_a = true);
  const char* const kTabs[] = {N_("Outline"), N_("Values")};
  Obj first;
  for (const char* name : kTabs) {
    Obj page = make("Frame", book, with(kw(), "style", str("Panel.TFrame")));
    book.attr("add")(page, "text"_a = gui::tr(name));
    // Keeps the first page, which receives the tree and its scrollbar; the second page is there
    // only to show another tab.
    if (first.is_null()) first = page;
  }
  // With show set to "tree" the heading row is hidden. The height of 4 is only the size asked for,
  // since the tree is packed to expand. Six open parents with two children each give 18 rows to
  // scroll through.
  Obj tree = make("Treeview", first, with(with(kw(), "show", str("tree")), "height", integer(4)));
  Obj bar = make("Scrollbar", first, with(with(kw(), "orient", str("vertical")), "command", tree.attr("yview")));
  // The link has to run both ways: the bar's command scrolls the tree, and this setting moves the
  // bar when the tree is scrolled by wheel or keys. It is set afterwards because the bar needs the
  // tree to exist first.
  tree.attr("configure")("yscrollcommand"_a = bar.attr("set"));
  const std::pair<const char*, const char*> kRows[] = {
      {"geometry", N_("Geometry")}, {"faces", N_("Boundaries")}, {"mesh", N_("Mesh")},
      {"material", N_("Material")}, {"loads", N_("Loads and supports")}, {"results", N_("Results")}};
  int i = 0;
  for (auto [icon, text] : kRows) {
    // An empty parent puts the item at the top level, and the returned id is the parent for the
    // two children below, such as "Mesh 1" and "Mesh 2". The leading spaces keep the text off the
    // icon.
    Obj id = tree.attr("insert")("", "end", "text"_a = "  " + gui::tr(text), "image"_a = icons.attr("get")(icon), "open"_a = true);
    for (int k = 1; k <= 2; ++k)
      tree.attr("insert")(id, "end", "text"_a = "  " + gui::tr(text) + " " + std::to_string(k));
    // Selects the third parent, "mesh": i is compared before it is increased, and it is increased
    // on each pass whether or not the test holds.
    if (i++ == 2) tree.attr("selection_set")(id);
  }
  tree.attr("pack")("side"_a = "left", "fill"_a = "both", "expand"_a = true);
  bar.attr("pack")("side"_a = "right", "fill"_a = "y");
  self.setattr("tree", tree);
  self.setattr("scrollbar", bar);

  Obj row = make("Frame", parent, with(kw(), "style", str("Panel.TFrame")));
  row.attr("pack")("fill"_a = "x", "pady"_a = tuple({integer(px(10)), integer(0)}));
  // Shared by the slider and the progress bar, so dragging the knob moves the bar with no
  // callback. Both run to 100, so the starting 40 shows as 40 % on each.
  Obj level = tk().attr("DoubleVar")(self, 40.0);
  append(self.attr("_vars"), level);
  // The option is written "from_" because "from" is a Python keyword; tkinter drops the trailing
  // underscore.
  Obj scale = make("Scale", row, with(with(with(with(kw(), "from_", integer(0)), "to", integer(100)), "variable", level),
                                      "orient", str("horizontal")));
  scale.attr("pack")("side"_a = "left", "fill"_a = "x", "expand"_a = true);
  tip(scale, N_("Drag the knob or press on the track"));
  Obj progress = make("Progressbar", row, with(with(with(kw(), "variable", level), "maximum", integer(100)),
                                               "length", integer(px(120))));
  progress.attr("pack")("side"_a = "left", "padx"_a = tuple({integer(px(10)), integer(0)}));
  self.setattr("scale", scale);
  self.setattr("progress", progress);
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__",
        "A preview of the interface's look: styled controls, icons and tooltips in every theme,\n"
        "accent and size, switched live. Open it with lookbook.main().");

  Class c(m, "Lookbook", {tk().attr("Tk")}, "A window that shows the look of the interface.");
  // The base constructor must come first, since the variables below need a living Tk interpreter.
  // The three choice variables and body must all be set before apply_look, which reads them,
  // directly or through _build.
  c.def("__init__", "self, settings=None", [](Args& a) -> Obj {
    Obj self = a.self();
    super(a).attr("__init__")("className"_a = "Kelmora");
    Obj settings = a["settings"].is_none() ? import("kelmora.gui.settings").attr("load")() : a["settings"];
    self.setattr("settings", settings);
    self.setattr("theme", tk().attr("StringVar")(self, get(settings, "theme", str("light"))));
    self.setattr("accent", tk().attr("StringVar")(self, get(settings, "accent", str("blue"))));
    // Goes through a float so that the text matches a value in kSizes: a setting of 1 becomes
    // "1.0" and selects "100 %". A scale outside the table, such as 1.1, is still applied, but no
    // size button shows as selected.
    self.setattr("size", tk().attr("StringVar")(self, builtin("str")(to_float(get(settings, "ui_scale", floating(1.0))))));
    self.attr("title")("Kelmora");
    // None tells the first _build that there is no earlier content to destroy.
    self.setattr("body", none());
    self.attr("apply_look")();
    return none();
  });

  // Runs once from the constructor and again after each switch. The choices go into a copy, so the
  // settings held by the window keep their values. If applying the look raises, _build is not
  // reached and the existing contents stay.
  c.def(
      "apply_look", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), w = widgets();
        // The user's settings, with the theme, accent and size chosen here.
        Obj s = builtin("dict")(self.attr("settings"));
        s.set_item("theme", self.attr("theme").attr("get")());
        s.set_item("accent", self.attr("accent").attr("get")());
        double scale = to_float(builtin("float")(self.attr("size").attr("get")()));
        s.set_item("ui_scale", floating(scale));
        import("kelmora.gui.look").attr("apply_look")(self, s);
        // Made anew each time for the chosen scale, and stored before _build, which hands this set
        // to the builders.
        self.setattr("icons", w.attr("Icons")(self, scale));
        w.attr("fade_dialogs")(self);
        w.attr("safe_tk_deletion")(self);
        // The contents are built again, not restyled, because texts, pixel distances and images
        // are fixed when each widget is made.
        self.attr("_build")();
        return none();
      },
      "Applies the chosen theme, accent and size, and builds the window's contents again.");

  // The radio buttons and the accent box come here instead of calling apply_look directly, because
  // the rebuild destroys the very widget whose callback is still running.
  c.def(
      "_switched", "self",
      [](Args& a) -> Obj {
        // Rebuilt once the event that changed the choice is done with the switch.
        kx::gui::after_idle(a.self(), a.self().attr("apply_look"));
        return none();
      },
      "Applies a changed theme, accent or size after the current event.");

  c.def(
      "_build", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        Obj old = self.attr("body");
        // Destroying the body takes all the widgets inside it along. The theme, accent and size
        // variables belong to the window itself, so the choices survive the rebuild.
        if (!old.is_none()) old.attr("destroy")();
        Obj icons = self.attr("icons");
        Obj body = make("Frame", self, with(kw(), "style", str("Top.TFrame")));
        body.attr("pack")("fill"_a = "both", "expand"_a = true);
        self.setattr("body", body);

        // Title row.
        Obj title = make("Frame", body, with(with(kw(), "style", str("Chrome.TFrame")), "padding", tuple({integer(px(14)), integer(px(10))})));
        title.attr("pack")("fill"_a = "x");
        make("Label", title, with(with(kw(), "text", str("Kelmora")), "style", str("Title.TLabel"))).attr("pack")("side"_a = "left");
        make("Label", title, with(with(kw(), "text", str(gui::tr("The look of the interface"))), "style", str("Subtitle.TLabel")))
            .attr("pack")("side"_a = "left", "padx"_a = tuple({integer(px(10)), integer(0)}));
        // A new list drops the variables of the previous build, whose widgets are gone by now. It
        // has to be in place before build_fields, build_choices and build_views append to it.
        self.setattr("_vars", list());
        build_toolbar(self, title, body, icons);

        // Switches: theme, accent, size.
        Obj switches = make("Frame", body, with(with(kw(), "style", str("Nav.TFrame")), "padding", tuple({integer(px(14)), integer(px(8))})));
        switches.attr("pack")("fill"_a = "x");
        Obj w = widgets();
        Obj apply = self.attr("_switched");
        auto label = [&](const char* text) {
          make("Label", switches, with(with(kw(), "text", str(gui::tr(text))), "style", str("NavHead.TLabel")))
              .attr("pack")("side"_a = "left", "padx"_a = tuple({integer(px(10)), integer(px(6))}));
        };
        label(N_("Theme"));
        // The key is what the button writes into the theme variable and what ends up in the
        // settings; the text is only shown. ttk sets the variable before it runs the command, so
        // the new theme is there when the look is applied.
        for (auto& [key, text] : items(w.attr("THEME_LABELS")))
          make("Radiobutton", switches,
               with(with(with(with(with(kw(), "text", gui::tr(text)), "value", key),
                              "variable", self.attr("theme")),
                         "style", str("Segment.TRadiobutton")),
                    "command", apply))
              .attr("pack")("side"_a = "left");
        label(N_("Accent"));
        // Parallel lists: position n in names is the shown text for position n in keys. The box
        // deals only in positions, so equal or translated names cannot confuse the stored key.
        Obj names = list();
        Obj keys = list();
        for (auto& [key, text] : items(w.attr("ACCENT_LABELS"))) {
          append(names, gui::tr(text));
          append(keys, key);
        }
        Obj accent = make("Combobox", switches, with(with(kw(), "values", names), "width", integer(10)));
        // list.index raises ValueError for an accent that is not among the labels, so the variable
        // has to hold one of these keys.
        accent.attr("current")(keys.attr("index")(self.attr("accent").attr("get")()));
        // Allows picking but not typing. Typed text that matches no entry would make current()
        // return -1, which is no position in the list.
        accent.attr("state")(list({str("readonly")}));
        accent.attr("pack")("side"_a = "left");
        // The box is not tied to a variable, so the choice is copied by hand: position to key, key
        // to the accent variable, then the same delayed rebuild as for the radio buttons. Handles
        // are captured by value because _build has returned by then.
        accent.attr("bind")("<<ComboboxSelected>>", kx::gui::callable([self, accent, keys](const std::vector<Obj>&) -> Obj {
          self.attr("accent").attr("set")(keys[accent.attr("current")().as<long long>()]);
          return self.attr("_switched")();
        }));
        label(N_("Size"));
        for (const Size& s : kSizes)
          make("Radiobutton", switches,
               with(with(with(with(with(kw(), "text", str(s.label)), "value", str(s.value)), "variable", self.attr("size")),
                         "style", str("Segment.TRadiobutton")),
                    "command", apply))
              .attr("pack")("side"_a = "left");

        // The controls, on the panel.
        Obj panel = make("Frame", body, with(with(kw(), "style", str("Panel.TFrame")), "padding", integer(px(14))));
        panel.attr("pack")("fill"_a = "both", "expand"_a = true);
        Obj left = make("Frame", panel, with(kw(), "style", str("Panel.TFrame")));
        Obj right = make("Frame", panel, with(kw(), "style", str("Panel.TFrame")));
        // The left column keeps its natural width; the right one expands and takes whatever a
        // wider window adds.
        left.attr("pack")("side"_a = "left", "fill"_a = "y", "anchor"_a = "n");
        right.attr("pack")("side"_a = "left", "fill"_a = "both", "expand"_a = true, "padx"_a = tuple({integer(px(14)), integer(0)}));

        // The handle is reused for each group in turn; the widgets themselves live on in their Tk
        // parents.
        Obj g = group(left, N_("Buttons"));
        g[0].attr("pack")("fill"_a = "x");
        build_buttons(self, g[1], icons);
        g = group(left, N_("Fields"));
        g[0].attr("pack")("fill"_a = "x", "pady"_a = tuple({integer(px(10)), integer(0)}));
        build_fields(self, g[1]);
        g = group(left, N_("Choices"));
        g[0].attr("pack")("fill"_a = "x", "pady"_a = tuple({integer(px(10)), integer(0)}));
        build_choices(self, g[1], icons);
        build_views(self, right, icons);

        g = group(right, N_("Icons"));
        g[0].attr("pack")("fill"_a = "x", "pady"_a = tuple({integer(px(10)), integer(0)}));
        Obj strip = g[1];
        // Counts the icons placed, not the names read, so a name without an image leaves no hole.
        // The tenth icon placed has i = 9 and lands in row 1, column 1.
        int i = 0;
        for (const char* name : kIconSample) {
          Obj image = icons.attr("get")(name);
          if (image.is_none()) continue;
          // A plain Tk label does not follow the ttk styles, so its background is taken from the
          // palette explicitly to blend in with the panel.
          Obj l = tk().attr("Label")(strip, "image"_a = image, "background"_a = kx::gui::color_obj("panel"));
          l.attr("grid")("row"_a = i / 8, "column"_a = i % 8, "padx"_a = px(3), "pady"_a = px(3));
          // Shows the raw icon name, the one code uses to ask for it, so it bypasses tip() and its
          // call to gui::tr.
          widgets().attr("Tooltip")(l, name);
          ++i;
        }

        // Status line.
        Obj status = make("Frame", body, with(with(kw(), "style", str("Chrome.TFrame")), "padding", tuple({integer(px(14)), integer(px(4))})));
        // Packed after the expanding panel, so it sits below it; when the window is too small,
        // pack cuts the space of the last packed widgets first.
        status.attr("pack")("fill"_a = "x", "side"_a = "bottom");
        make("Label", status,
             with(with(kw(), "text", str(gui::tr("Rest the pointer on a control to see its tip."))), "style", str("Status.TLabel")))
            .attr("pack")("side"_a = "left");
        // Puts the keyboard focus in the "Length" field so that the focused look is visible at
        // once. It depends on build_fields having set focus_field during this same build.
        self.attr("focus_field").attr("focus_set")();
        return none();
      },
      "Builds the window's contents from the current look.");
  c.finish();

  m.def(
      "main", "argv=None",
      [](Args& a) -> Obj {
        // Created without settings, so the constructor loads the saved ones. An exception raised
        // while the window is being built goes to the caller, and no exit status is returned.
        Obj shell = a.module().attr("Lookbook")();
        shell.attr("mainloop")();
        return integer(0);
      },
      "Opens the window and runs it until it is closed; returns the exit status 0.");
}
