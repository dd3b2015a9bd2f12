// kelmora.gui.starter: the New project window. Six tiles (2D or 3D, and the physics) on
// the left; for the chosen tile, a blank project of one analysis, the worked examples and
// the tutorials on the right. The window hands its choice back as StarterDialog.result and
// remembers the tile and the start-window check box in the settings dictionary.
#include "kx_gui.hpp"
#include "kx_py.hpp"

using namespace kx::py;
using kx::gui::N_;
namespace gui = kx::gui;

namespace {

// One kind of physics, shown as one tile per dimension. The label and tip are kept untranslated
// here and pass through gui::tr where they are shown. The first of analyses is the one select()
// ticks. The initializer_list does not own its strings: they last because kCategories is static,
// so a copy of a Category still points into that table.
struct Category {
  const char* key;
  const char* label;
  const char* icon;
  const char* tip;
  std::initializer_list<const char*> analyses;
};
// Three rows times the two entries of kDims give the six tiles, in this order from top to bottom.
// A key is also what settings store as new_category and what templates_for and tutorials_for are
// asked with, so changing one affects all of these. The fallback in stored_tile names "mechanical"
// literally.
const Category kCategories[] = {
    {"mechanical", N_("Mechanical"), "static", N_("Stress, vibration and buckling of solids"),
     {"static", "modal", "buckling", "transient"}},
    {"fluid", N_("Fluid"), "cfd", N_("Flow, pressure, heat in fluids, KelTunnel"), {"cfd"}},
    {"thermal", N_("Thermal"), "thermal", N_("Conduction and convection in solids"), {"thermal"}},
};
// stored_tile checks for 2 and 3 itself and build() picks its "2D" or "3D" caption by comparing
// with 2, so another dimension needs changes there too.
const int kDims[] = {2, 3};

Obj kw() { return dict(); }
// Tk reads such a pair in two ways. As padx or pady it is the two sides: pady (10, 16) leaves 10
// above and 16 below. As a ttk padding it is horizontal, then vertical: (16, 0) leaves 16 at left
// and right and nothing at top and bottom.
Obj pads(long long a, long long b) { return tuple({integer(a), integer(b)}); }

// The stored tile, or 3D Mechanical when a hand-edited settings file holds a dimension or
// a category that the window does not have.
std::pair<Obj, Obj> stored_tile(const Obj& settings) {
  Obj dim = get(settings, "new_dim", integer(3));
  Obj cat = get(settings, "new_category", str("mechanical"));
  Obj d;
  // int() also accepts a number stored as text, so "2" counts as 2. Text that is no number, null
  // and infinity raise the three errors dropped below and leave d null; any other error goes on to
  // the caller.
  try {
    d = builtin("int")(dim);
  } catch (const error_already_set&) {
    if (!clear_error_if({PyExc_ValueError, PyExc_TypeError, PyExc_OverflowError}))
      throw;
  }
  bool dim_ok = !d.is_null() && (d == integer(2) || d == integer(3));
  bool cat_ok = false;
  for (const Category& c : kCategories) cat_ok = cat_ok || equals(cat, c.key);
  // One bad half discards both: dimension 2 with an unknown category gives 3D Mechanical, not 2D
  // Mechanical.
  if (!dim_ok || !cat_ok) return {integer(3), str("mechanical")};
  return {d, cat};
}

Obj listbox(const Obj& parent, int height) {
  Obj kwargs = kw();
  kwargs.set_item("height", height);
  kwargs.set_item("activestyle", "none");
  // Tk by default lets one widget at a time own the exported selection. The window has two lists,
  // and a click in one would then clear the row chosen in the other, leaving its button with
  // nothing to open.
  kwargs.set_item("exportselection", false);
  kwargs.set_item("background", gui::color_obj("panel"));
  kwargs.set_item("foreground", gui::color_obj("ink"));
  kwargs.set_item("selectbackground", gui::color_obj("accent"));
  kwargs.set_item("selectforeground", gui::color_obj("on_accent"));
  kwargs.set_item("borderwidth", 0);
  kwargs.set_item("highlightthickness", 0);
  return gui::tk().attr("Listbox")(parent, starstar(kwargs));
}

Obj described_label(const Obj& parent) {
  return gui::ttk().attr("Label")(parent, "text"_a = "", "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(470),
                                  "justify"_a = "left");
}

// A box on the right panel: a labelled frame holding a list, its description and a button.
Obj box(const Obj& parent, const char* title, bool expand) {
  Obj f = gui::ttk().attr("Labelframe")(parent, "text"_a = gui::tr(title), "padding"_a = pads(10, 6));
  // Only a box made with expand takes the height left over in the panel; the others keep the
  // height of their content.
  f.attr("pack")("fill"_a = expand ? "both" : "x", "expand"_a = expand, "pady"_a = pads(8, 4));
  return f;
}

// Adapts a function without arguments to a Tk callback: whatever Tk passes, such as the event, is
// ignored.
Obj handler(std::function<Obj()> fn) {
  return gui::callable([fn](const std::vector<Obj>&) { return fn(); });
}

// Creates the widgets and stores on self those that later calls need, then binds the events, and
// last selects the stored tile. The lists, the analysis buttons and the heading stay empty until
// that final select() fills them.
void build(const Obj& self, const gui::AppRef& app, bool first_run) {
  Obj tk = gui::tk(), ttk = gui::ttk();
  self.setattr("app", app);
  self.attr("title")(gui::tr("New project"));
  self.attr("transient")(app.root());
  self.attr("configure")("background"_a = gui::color_obj("bg"));
  // Only blank() and finish_with() replace this, so None after the window has closed means that
  // nothing was chosen.
  self.setattr("result", none());
  auto [dim, cat] = stored_tile(app.settings());
  self.setattr("dim", tk.attr("IntVar")(self, "value"_a = dim));
  self.setattr("cat", tk.attr("StringVar")(self, "value"_a = cat));
  self.setattr("tiles", dict());

  // The check box and the closing button sit below the rest, which a canvas shows: on a
  // screen lower than the window asks (a small laptop, a large interface size) the rest
  // scrolls (fit_screen) and those stay in sight.
  Obj bottom = ttk.attr("Frame")(self, "padding"_a = pads(16, 0));
  // The packer serves children in the order they were packed. Packed before the canvas, this row
  // keeps its full height when the window is short and the canvas gives way.
  bottom.attr("pack")("side"_a = "bottom", "fill"_a = "x", "pady"_a = pads(10, 16));
  Obj view = tk.attr("Canvas")(self, "highlightthickness"_a = 0, "borderwidth"_a = 0,
                               "background"_a = gui::color_obj("bg"));
  view.attr("pack")("side"_a = "right", "fill"_a = "both", "expand"_a = true);
  // Both bars are made and connected here but not packed; fit_screen hands them on together with
  // the canvas.
  Obj bar = ttk.attr("Scrollbar")(self, "orient"_a = "vertical", "command"_a = view.attr("yview"));
  Obj xbar = ttk.attr("Scrollbar")(self, "orient"_a = "horizontal", "command"_a = view.attr("xview"));
  view.attr("configure")("yscrollcommand"_a = bar.attr("set"), "xscrollcommand"_a = xbar.attr("set"));
  self.setattr("view", view);
  self.setattr("bar", bar);
  self.setattr("xbar", xbar);
  Obj outer = ttk.attr("Frame")(view, "padding"_a = tuple({integer(16), integer(16), integer(16), integer(0)}));
  // The frame's top left corner lies on the canvas origin, where the scroll region set below also
  // starts.
  view.attr("create_window")(0, 0, "window"_a = outer, "anchor"_a = "nw");
  // The canvas asks for the size of what it shows.
  gui::bind(outer, "<Configure>", handler([view, outer] {
              // The requested size is used, not the current one, so the canvas follows the content
              // when select() changes it, for example from four analysis buttons to one. A frame
              // asking for 900 by 640 gives the scroll region (0, 0, 900, 640).
              view.attr("configure")("width"_a = outer.attr("winfo_reqwidth")(), "height"_a = outer.attr("winfo_reqheight")(),
                                     "scrollregion"_a = tuple({integer(0), integer(0), outer.attr("winfo_reqwidth")(),
                                                               outer.attr("winfo_reqheight")()}));
              return none();
            }));
  ttk.attr("Label")(outer, "text"_a = gui::tr("What would you like to analyse?"), "style"_a = "Heading.TLabel",
                    "background"_a = gui::color_obj("bg"))
      .attr("pack")("anchor"_a = "w");
  Obj main = ttk.attr("Frame")(outer);
  main.attr("pack")("fill"_a = "both", "expand"_a = true, "pady"_a = pads(10, 0));

  Obj left = ttk.attr("Frame")(main);
  left.attr("pack")("side"_a = "left", "fill"_a = "y");
  for (int d : kDims) {
    ttk.attr("Label")(left, "text"_a = d == 2 ? "2D" : "3D", "style"_a = "Sub.TLabel",
                      "background"_a = gui::color_obj("bg"))
        .attr("pack")("anchor"_a = "w", "pady"_a = pads(d == 2 ? 0 : 12, 4));
    for (const Category& c : kCategories) {
      Obj tile = self.attr("_tile")(left, d, c.key, gui::tr(c.label), c.icon, gui::tr(c.tip));
      // The key is an (int, str) pair such as (2, "fluid"); select() finds the tile to mark by
      // comparing with a pair of the same form.
      self.attr("tiles").set_item(tuple({integer(d), str(c.key)}), tile);
    }
  }

  Obj right = ttk.attr("Frame")(main, "style"_a = "Panel.TFrame", "padding"_a = 14);
  right.attr("pack")("side"_a = "left", "fill"_a = "both", "expand"_a = true, "padx"_a = pads(14, 0));
  Obj heading = ttk.attr("Label")(right, "text"_a = "", "style"_a = "Heading.TLabel");
  heading.attr("pack")("anchor"_a = "w");
  self.setattr("heading", heading);

  Obj blank = box(right, N_("Start blank"), false);
  self.setattr("analysis", tk.attr("StringVar")(self, "value"_a = ""));
  Obj blank_row = ttk.attr("Frame")(blank, "style"_a = "Panel.TFrame");
  blank_row.attr("pack")("fill"_a = "x");
  // select() destroys and refills the children of this row, so nothing lasting belongs in it.
  self.setattr("blank_row", blank_row);
  ttk.attr("Button")(blank, "text"_a = gui::tr("Create"), "style"_a = "Primary.TButton", "command"_a = self.attr("blank"))
      .attr("pack")("anchor"_a = "e", "pady"_a = pads(6, 0));

  Obj ex = box(right, N_("Worked examples"), true);
  Obj examples = listbox(ex, 6);
  examples.attr("pack")("fill"_a = "x");
  Obj ex_text = described_label(ex);
  ex_text.attr("pack")("anchor"_a = "w", "fill"_a = "x", "pady"_a = pads(4, 0));
  ttk.attr("Button")(ex, "text"_a = gui::tr("Open example"), "command"_a = self.attr("example"))
      .attr("pack")("anchor"_a = "e", "pady"_a = pads(6, 0));
  self.setattr("examples", examples);
  self.setattr("ex_text", ex_text);

  Obj tu = box(right, N_("Tutorials (step by step)"), false);
  Obj tuts = listbox(tu, 2);
  tuts.attr("pack")("fill"_a = "x");
  Obj tut_text = described_label(tu);
  tut_text.attr("pack")("anchor"_a = "w", "fill"_a = "x", "pady"_a = pads(4, 0));
  ttk.attr("Button")(tu, "text"_a = gui::tr("Start tutorial"), "command"_a = self.attr("tutorial"))
      .attr("pack")("anchor"_a = "e", "pady"_a = pads(6, 0));
  self.setattr("tuts", tuts);
  self.setattr("tut_text", tut_text);

  // A missing entry counts as ticked, the same default that main uses when it decides whether to
  // show the window at start-up.
  self.setattr("at_start", tk.attr("BooleanVar")(self, "value"_a = get(app.settings(), "start_window", true_()).truthy()));
  ttk.attr("Checkbutton")(bottom, "text"_a = gui::tr("Show this window when Kelmora starts"),
                          "variable"_a = self.attr("at_start"), "style"_a = "Bg.TCheckbutton")
      .attr("pack")("side"_a = "left");
  // Only the caption depends on first_run; the button does the same in both cases.
  ttk.attr("Button")(bottom, "text"_a = (first_run ? gui::tr("Close") : gui::tr("Cancel")), "command"_a = self.attr("close"))
      .attr("pack")("side"_a = "right");

  // The handlers read the attributes when the event comes, so they see the latest lists.
  gui::bind(examples, "<<ListboxSelect>>", handler([self] {
              return self.attr("_describe")(self.attr("examples"), self.attr("ex_idx"), self.attr("ex_text"), true);
            }));
  // The first click of the pair has already selected the row, so example() finds it. In an empty
  // list nothing is selected and the window stays open.
  gui::bind(examples, "<Double-1>", handler([self] { return self.attr("example")(); }));
  gui::bind(tuts, "<<ListboxSelect>>", handler([self] {
              return self.attr("_describe")(self.attr("tuts"), self.attr("tut_idx"), self.attr("tut_text"), false);
            }));
  gui::bind(tuts, "<Double-1>", handler([self] { return self.attr("tutorial")(); }));
  gui::bind(self, "<Escape>", handler([self] { return self.attr("close")(); }));
  // The frame's close button, Escape and the bottom button share one way out, so each of them also
  // remembers the tile and the check box.
  self.attr("protocol")("WM_DELETE_WINDOW", self.attr("close"));
  // This has to come last: select() reads the tiles, heading, blank_row, both lists and both
  // description labels from self.
  self.attr("select")(self.attr("dim").attr("get")(), self.attr("cat").attr("get")());
}

Obj make_tile(const Obj& self, const Obj& parent, const Obj& dim, const Obj& key, const Obj& label, const Obj& icon,
              const Obj& tip) {
  Obj tk = gui::tk();
  Obj panel = gui::color_obj("panel");
  // The border is there from the start in the window's background colour. Marking a tile only
  // recolours it, so nothing moves.
  Obj tile = tk.attr("Frame")(parent, "background"_a = panel, "highlightthickness"_a = 2,
                              "highlightbackground"_a = gui::color_obj("bg"), "cursor"_a = "hand2");
  tile.attr("pack")("fill"_a = "x", "pady"_a = 2);
  Obj image = gui::AppRef::of(self).icons().attr("get")(icon);
  Obj pic = image.is_none() ? tk.attr("Label")(tile, "background"_a = panel)
                            : tk.attr("Label")(tile, "image"_a = image, "background"_a = panel);
  pic.attr("grid")("row"_a = 0, "column"_a = 0, "rowspan"_a = 2, "padx"_a = 8, "pady"_a = 6);
  // A plain tk Label takes no ttk style, so the font is looked up from the style by hand; a style
  // that names none gives an empty value, replaced below.
  Obj font = gui::ttk().attr("Style")(self).attr("lookup")("Sub.TLabel", "font");
  if (!font.truthy()) font = str("TkDefaultFont");
  Obj title = tk.attr("Label")(tile, "text"_a = label, "background"_a = panel, "foreground"_a = gui::color_obj("ink"),
                               "anchor"_a = "w", "font"_a = font);
  title.attr("grid")("row"_a = 0, "column"_a = 1, "sticky"_a = "w", "padx"_a = pads(0, 10), "pady"_a = pads(6, 0));
  Obj desc = tk.attr("Label")(tile, "text"_a = "", "background"_a = panel, "foreground"_a = gui::color_obj("muted"),
                              "anchor"_a = "w", "wraplength"_a = gui::px(220), "justify"_a = "left");
  gui::set_wrapped(desc, tip);
  desc.attr("grid")("row"_a = 1, "column"_a = 1, "sticky"_a = "w", "padx"_a = pads(0, 10), "pady"_a = pads(0, 6));
  // This tile's own pair, fixed now.
  Obj choose = handler([self, dim, key] { return self.attr("select")(dim, key); });
  // Tk delivers a click to the widget under the pointer, not to its parent. With the frame alone
  // bound, a click on the picture or the text would do nothing.
  for (const Obj& w : {tile, pic, title, desc}) gui::bind(w, "<Button-1>", choose);
  return tile;
}

// Makes the window show one tile: sets the two variables, moves the mark, then rebuilds the
// analysis buttons and both lists. Tile clicks come here as well as the last step of build().
void select(const Obj& self, const Obj& dim, const Obj& cat) {
  self.attr("dim").attr("set")(dim);
  self.attr("cat").attr("set")(cat);
  Obj pair = tuple({dim, cat});
  // Every tile is recoloured, which also takes the mark off the one chosen before.
  for (auto& [k, tile] : items(self.attr("tiles")))
    tile.attr("configure")("highlightbackground"_a = gui::color_obj(k == pair ? "accent" : "bg"));
  const Category* c = nullptr;
  for (const Category& x : kCategories)
    if (equals(cat, x.key)) {
      c = &x;
      break;
    }
  // A category that has no row in kCategories ends here. stored_tile keeps such a value in the
  // settings from getting this far.
  if (!c) throw KeyError(cat);
  // For dimension 2 and "fluid" the untranslated heading reads "Fluid, 2D".
  self.attr("heading").attr("configure")("text"_a = gui::tr(c->label) + ", " + builtin("str")(builtin("int")(dim)).as<std::string>() + "D");
  Obj row = self.attr("blank_row");
  for (const Obj& w : to_vector(row.attr("winfo_children")())) w.attr("destroy")();
  Obj analysis = self.attr("analysis");
  // Ticks the first analysis, "static" for Mechanical, so blank() has a valid one even when the
  // user touches no button. It also replaces the choice left by the previous tile, which the new
  // one may not offer.
  analysis.attr("set")(*c->analyses.begin());
  Obj labels = import("kelmora.gui.project").attr("ANALYSIS_LABEL");
  // ANALYSIS_LABEL needs an entry for each analysis key in kCategories, as the caption is looked
  // up without a fallback.
  for (const char* key : c->analyses)
    gui::ttk().attr("Radiobutton")(row, "text"_a = gui::tr(labels[key]), "value"_a = key, "variable"_a = analysis)
        .attr("pack")("anchor"_a = "w");

  Obj templates = import("kelmora.gui.templates");
  Obj ex_idx = templates.attr("templates_for")(dim, cat);
  // Maps list rows to positions in TEMPLATES. With [4, 7], row 1 shows and opens template 7. The
  // rows are inserted in the same order below, and the two must stay in step, as describe() and
  // finish_with() look the index up by row.
  self.setattr("ex_idx", ex_idx);
  Obj examples = self.attr("examples");
  examples.attr("delete")(0, "end");
  for (const Obj& i : to_vector(ex_idx)) examples.attr("insert")("end", gui::tr(templates.attr("TEMPLATES")[i][0]));
  // Cleared first because a tile without examples skips the describe step below and would keep the
  // previous tile's text.
  self.attr("ex_text").attr("configure")("text"_a = "");

  Obj tutorials = import("kelmora.gui.tutorials");
  Obj tut_idx = tutorials.attr("tutorials_for")(dim, cat);
  // The same mapping from row to position, here into TUTORIALS, whose entries are read by name
  // ("title", "summary") where templates are read by position (0 the name, 3 the description).
  self.setattr("tut_idx", tut_idx);
  Obj tuts = self.attr("tuts");
  tuts.attr("delete")(0, "end");
  for (const Obj& i : to_vector(tut_idx)) tuts.attr("insert")("end", gui::tr(tutorials.attr("TUTORIALS")[i]["title"]));
  self.attr("tut_text").attr("configure")("text"_a = "");

  // Selecting from the program raises no selection event: describe here.
  if (ex_idx.len()) {
    // With the first row selected, the button below the list works without a click.
    examples.attr("selection_set")(0);
    self.attr("_describe")(examples, ex_idx, self.attr("ex_text"), true);
  }
  if (tut_idx.len()) {
    tuts.attr("selection_set")(0);
    self.attr("_describe")(tuts, tut_idx, self.attr("tut_text"), false);
  }
}

void describe(const Obj& lb, const Obj& idx, const Obj& label, bool example) {
  Obj rows = lb.attr("curselection")();
  // With no row selected the label keeps its present text.
  if (!rows.len()) return;
  Obj i = idx[rows[0]];
  Obj text = example ? gui::tr(import("kelmora.gui.templates").attr("TEMPLATES")[i][3])
                     : gui::tr(import("kelmora.gui.tutorials").attr("TUTORIALS")[i]["summary"]);
  gui::set_wrapped(label, text);
}

// Changes the settings dictionary in memory only; no file is written here. It reads Tk variables
// that belong to the window, so callers run it before destroy.
void remember(const Obj& self) {
  Obj s = gui::AppRef::of(self).settings();
  s.set_item("new_dim", builtin("int")(self.attr("dim").attr("get")()));
  s.set_item("new_category", self.attr("cat").attr("get")());
  s.set_item("start_window", boolean(self.attr("at_start").attr("get")().truthy()));
}

// Ends the window with ("example" or "tutorial", index) of the selected row, if any.
void finish_with(const Obj& self, const char* list_name, const char* idx_name, const char* way) {
  Obj rows = self.attr(list_name).attr("curselection")();
  // Without a selected row the button does nothing: the window stays open and the settings are
  // untouched.
  if (!rows.len()) return;
  remember(self);
  // Set before destroy, so that run() finds the choice once its wait is over. Row 1 of the
  // examples with ex_idx [4, 7] gives ("example", 7).
  self.setattr("result", tuple({str(way), self.attr(idx_name)[rows[0]]}));
  self.attr("destroy")();
}

// Places the window over the main window. On a screen lower (narrower) than the window asks,
// it is made as high (wide) as the screen allows, kept on it, and its tiles and lists scroll
// (the bars, the wheel).
void fit_screen(const Obj& self) {
  // The inner call is an argument of place_over, so it has run, with the canvas and both bars,
  // before the window is placed.
  gui::place_over(self, 3, gui::Clamp::Offsets, gui::fit_screen(self, self.attr("view"), self.attr("bar"), self.attr("xbar")));
}

// Lets a method whose work returns nothing answer Python with None; an exception from fn passes
// straight through.
Obj none_after(const std::function<void()>& fn) {
  fn();
  return none();
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__",
        "The New project window: 2D or 3D and the physics on six tiles, then a blank project,\n"
        "a worked example or a guided tutorial.");
  Obj tr_mod = import("kelmora.gui.translations");
  m.add("project", import("kelmora.gui.project"));
  m.add("templates", import("kelmora.gui.templates"));
  Obj tutorials = import("kelmora.gui.tutorials");
  // TUTORIALS and tutorials_for are names for users of this module. select() and describe() fetch
  // them from kelmora.gui.tutorials on each call, so rebinding them here does not change the
  // window.
  m.add("TUTORIALS", tutorials.attr("TUTORIALS"));
  m.add("tutorials_for", tutorials.attr("tutorials_for"));
  m.add("N_", tr_mod.attr("N_"));
  m.add("tr", tr_mod.attr("tr"));
  m.add("PAL", gui::pal());
  m.add("px", gui::widgets().attr("px"));

  Obj cats = list();
  Obj analyses = dict();
  for (const Category& c : kCategories) {
    // The texts are handed out untranslated, as (key, label, icon, tip). The window itself reads
    // kCategories, so changing these Python lists does not change its tiles.
    append(cats, tuple({str(c.key), str(c.label), str(c.icon), str(c.tip)}));
    Obj keys = list();
    for (const char* a : c.analyses) append(keys, a);
    analyses.set_item(c.key, keys);
  }
  m.add("CATEGORIES", cats);
  m.add("ANALYSES", analyses);

  Class c(m, "StarterDialog", {gui::tk().attr("Toplevel")}, "The New project window.");
  c.def("__init__", "self, app, first_run=False", [](Args& a) -> Obj {
    // The Toplevel must exist first: build() sets its title, creates Tk variables on it and puts
    // widgets in it.
    super(a).attr("__init__")(kx::gui::AppRef(a["app"]).root());
    build(a.self(), a["app"], a["first_run"].truthy());
    return none();
  });
  c.def("_tile", "self, parent, dim, key, label, icon, tip", [](Args& a) {
    return make_tile(a.self(), a["parent"], a["dim"], a["key"], a["label"], a["icon"], a["tip"]);
  }, "Builds one tile at the bottom of parent and returns its frame.");
  c.def("select", "self, dim, cat", [](Args& a) {
    return none_after([&] { select(a.self(), a["dim"], a["cat"]); });
  }, "Fills the right-hand panel for a dimension and a category and marks its tile.");
  c.def("_describe", "self, lb, idx, label, example", [](Args& a) {
    return none_after([&] { describe(a["lb"], a["idx"], a["label"], a["example"].truthy()); });
  }, "Shows the description of the list's selected entry under it.");
  c.def("_remember", "self", [](Args& a) { return none_after([&] { remember(a.self()); }); },
        "Writes the tile and the check box into the settings dictionary.");
  c.def("blank", "self", [](Args& a) {
    return none_after([&] {
      Obj self = a.self();
      remember(self);
      // Three parts, for example ("blank", "modal", 3), where an example or a tutorial gives two.
      // Both variables are read before destroy takes the window away.
      self.setattr("result", tuple({str("blank"), self.attr("analysis").attr("get")(),
                                    builtin("int")(self.attr("dim").attr("get")())}));
      self.attr("destroy")();
    });
  }, "Ends the window with a blank project of the chosen analysis.");
  c.def("example", "self", [](Args& a) {
    return none_after([&] { finish_with(a.self(), "examples", "ex_idx", "example"); });
  }, "Ends the window with the selected worked example.");
  c.def("tutorial", "self", [](Args& a) {
    return none_after([&] { finish_with(a.self(), "tuts", "tut_idx", "tutorial"); });
  }, "Ends the window with the selected tutorial.");
  c.def("close", "self", [](Args& a) {
    return none_after([&] {
      // result is left as it is, so run() returns None after this.
      remember(a.self());
      a.self().attr("destroy")();
    });
  }, "Leaves without a choice.");
  c.def("run", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    fit_screen(self);
    gui::run_modal(self);
    // The window is gone by now, but result is a plain Python attribute and not a Tk variable, so
    // it can still be read.
    return self.attr("result");
  }, "Places the window over the main window (within the screen), makes it modal, waits and\n"
     "returns result.");
  c.finish();
}
