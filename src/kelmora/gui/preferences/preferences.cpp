// kelmora.gui.preferences: the Preferences dialog. It edits a deep copy of the main
// window's settings (`s`) on five pages and hands the result to app.apply_settings only on
// Apply or OK. What it hands over is a deep copy of the main window's settings as they are
// at that moment, with only the preferences this dialog changed (or had to correct)
// replaced: recent files, window layout, last folder and anything else changed meanwhile
// stay, and a second open dialog does not undo the first. Nothing here is modal.
#include "preferences.hpp"

#include "choices.hpp"

using namespace kx::py;
using kx::gui::N_;
namespace gui = kx::gui;

namespace kx::prefs {

// ---- shared helpers (preferences.hpp) --------------------------------------------------

Choices choices(const Obj& table) {
  Choices c;
  for (auto& [k, label] : items(table)) {
    c.keys.push_back(k);
    c.labels.push_back(gui::tr(label));
  }
  return c;
}

long long position(const std::vector<Obj>& labels, const Obj& text) {
  for (size_t i = 0; i < labels.size(); ++i)
    if (labels[i] == text) return static_cast<long long>(i);
  return -1;
}

Obj Choices::label_of(const Obj& key, const char* fallback) const {
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return labels[i];
  for (size_t i = 0; i < keys.size(); ++i)
    if (equals(keys[i], fallback)) return labels[i];
  return labels.empty() ? str("") : labels[0];
}

Obj Choices::key_of(const Obj& text, const char* what) const {
  long long i = position(labels, text);
  if (i < 0) throw ValueError(std::string(what) + ": " + text.repr() + " is not one of the choices offered");
  return keys[static_cast<size_t>(i)];
}

Obj viewer_table(const char* name) { return import("kelmora.gui.viewer").attr(name); }

Obj entry(const Obj& mapping, const char* key, Obj fallback) {
  if (!PyDict_Check(mapping.get())) return fallback;
  return get(mapping, key, fallback);
}

Obj view_of(const Obj& s) {
  Obj v = entry(s, "view", none());
  if (!PyDict_Check(v.get())) {
    v = dict();
    s.set_item("view", v);
  }
  return v;
}

Obj string_var(const Obj& self, const Obj& value) { return gui::tk().attr("StringVar")(self, "value"_a = value); }
Obj bool_var(const Obj& self, bool value) { return gui::tk().attr("BooleanVar")(self, "value"_a = value); }

Obj packed_form(const Obj& page) { return gui::widgets().attr("Form")(page).attr("pack")(); }

Obj method_call(const Obj& self, const char* method) {
  std::string name = method;
  return gui::callable([self, name](const std::vector<Obj>&) -> Obj {
    self.attr(name)();
    return none();
  }, method);
}

std::vector<Obj> band_choices() {
  std::vector<Obj> out;
  for (long long n : kBands) out.push_back(n == 0 ? str(gui::tr("Smooth")) : str(std::to_string(n)));
  return out;
}

std::vector<Obj> scale_labels() {
  std::vector<Obj> out;
  for (double f : kScales) out.push_back(str(percent_label(f)));
  return out;
}

namespace {

// ---- read-back --------------------------------------------------------------------------

// The preferences the dialog edits, in the order collect writes them.
struct Key {
  bool in_view;
  const char* name;
};
const Key kEdited[] = {
    {false, "theme"},       {false, "accent"},         {false, "ui_scale"},     {false, "language"},
    {false, "units"},       {true, "background"},      {true, "cmap"},          {true, "reverse"},
    {true, "bands"},        {true, "style"},           {true, "vectors"},       {true, "overlay"},
    {true, "arrow_density"}, {true, "dot_size"},       {true, "particles"},     {true, "navigation"},
    {true, "orbit"},        {true, "renderer"},        {true, "animate"},       {true, "projection"},
    {true, "axes3d"},       {false, "splash"},         {false, "tips"},
};

// Choice fields read back through a table of the viewer: view key, variable, key list.
struct TableRow {
  const char* key;
  const char* var;
  const char* keys;
  const char* table;
};
const TableRow kViewChoices[] = {
    {"cmap", "cmap", "cmap_keys", "COLOURMAPS"},
    {"style", "style", "style_keys", "STYLES"},
    {"vectors", "vectors", "vec_keys", "VECTORS"},
};
const TableRow kMouseChoices[] = {
    {"navigation", "nav", "nav_keys", "NAVIGATION_LABELS"},
    {"orbit", "orbit", "orbit_keys", "ORBITS"},
    {"renderer", "renderer", "renderer_keys", "RENDERERS"},
};
const TableRow kProjection = {"projection", "proj", "proj_keys", "PROJECTIONS"};

struct Number {
  const char* key;
  const char* var;
  double lo, hi;
};
const Number kNumbers[] = {
    {"arrow_density", "density", 20, 5000},
    {"dot_size", "dot", 1, 200},
    {"particles", "particles", 20, 5000},
};

Obj text_of(const Obj& self, const char* var) { return self.attr(var).attr("get")(); }
bool truth_of(const Obj& self, const char* var) { return self.attr(var).attr("get")().truthy(); }

// The entry of the attribute list `keys` at the position of the variable's text among the
// labels of the table, translated now.
Obj read_choice(const Obj& self, const TableRow& r) {
  Choices c = choices(viewer_table(r.table));
  long long i = position(c.labels, text_of(self, r.var));
  if (i < 0) throw ValueError(std::string(r.key) + ": " + text_of(self, r.var).repr() + " is not one of the choices offered");
  return self.attr(r.keys)[i];
}

long long index_in(const std::vector<Obj>& labels, const Obj& text, const char* what) {
  long long i = position(labels, text);
  if (i < 0) throw ValueError(std::string(what) + ": " + text.repr() + " is not one of the choices offered");
  return i;
}

// Writes what the pages show into s (its view dictionary edited in place).
void collect_into(const Obj& self, const Obj& s) {
  Obj widgets = gui::widgets();
  s.set_item("theme", choices(widgets.attr("THEME_LABELS")).key_of(text_of(self, "theme"), "theme"));
  s.set_item("accent", text_of(self, "accent"));
  s.set_item("ui_scale", floating(kScales[index_in(scale_labels(), text_of(self, "scale"), "ui_scale")]));
  Obj language = text_of(self, "language");
  Obj code;
  for (const Obj& pair : to_vector(self.attr("langs"))) {
    std::vector<Obj> cn = gui::unpack(pair, 2);
    if (cn[1] == language) {
      code = cn[0];
      break;
    }
  }
  if (code.is_null()) throw ValueError("language: " + language.repr() + " is not one of the choices offered");
  s.set_item("language", code);

  Obj units = dict();
  std::vector<Obj> presets = choices(import("kelmora.units").attr("PRESET_LABELS")).labels;
  long long p = position(presets, text_of(self, "preset"));
  units.set_item("preset", p < 0 ? str("custom") : self.attr("preset_keys")[p]);
  Obj custom = dict();
  for (auto& [kind, var] : items(self.attr("kind_vars"))) custom.set_item(kind, var.attr("get")());
  units.set_item("custom", custom);
  s.set_item("units", units);

  Obj v = view_of(s);
  std::vector<Obj> bg_labels = choices(viewer_table("BACKGROUNDS")).labels;
  bg_labels.push_back(str(gui::tr("Custom colour")));
  Obj b = self.attr("bg_keys")[index_in(bg_labels, text_of(self, "bg"), "background")];
  if (equals(b, "custom")) {
    Obj custom_bg = self.attr("bg_custom");
    b = custom_bg.truthy() ? custom_bg : str("#FFFFFF");
  }
  v.set_item("background", b);
  v.set_item("cmap", read_choice(self, kViewChoices[0]));
  v.set_item("reverse", truth_of(self, "reverse"));
  v.set_item("bands", integer(kBands[index_in(band_choices(), text_of(self, "bands"), "bands")]));
  v.set_item("style", read_choice(self, kViewChoices[1]));
  v.set_item("vectors", read_choice(self, kViewChoices[2]));
  v.set_item("overlay", truth_of(self, "overlay"));
  for (const Number& n : kNumbers) {
    double x;
    try {
      x = to_float(text_of(self, n.var));
    } catch (const error_already_set&) {
      if (clear_error_if({PyExc_ValueError, PyExc_TypeError})) continue;
      throw;
    }
    if (auto whole = whole_within(x, n.lo, n.hi)) v.set_item(n.key, integer(*whole));
  }
  for (const TableRow& r : kMouseChoices) v.set_item(r.key, read_choice(self, r));
  v.set_item("animate", truth_of(self, "animate"));
  v.set_item("projection", read_choice(self, kProjection));
  v.set_item("axes3d", truth_of(self, "axes3d"));
  s.set_item("splash", truth_of(self, "splash"));
  s.set_item("tips", truth_of(self, "tips"));
}

// ---- what Apply hands over ----------------------------------------------------------------

Obj missing() { return import("kelmora.gui.preferences").attr("_MISSING"); }

// The values of the edited preferences in s, in the order of kEdited (copies; _MISSING
// where s lacks one).
Obj edited_values(const Obj& s) {
  Obj deepcopy = import("copy").attr("deepcopy");
  Obj out = list();
  Obj v = entry(s, "view", dict());
  for (const Key& k : kEdited) {
    Obj from = k.in_view ? v : s;
    Obj key = str(k.name);
    append(out, PyDict_Check(from.get()) && from.contains(key) ? deepcopy(from[key]) : missing());
  }
  return out;
}

// The stored values as the pages show them: what collect would write right now, read into
// a copy so that the working copy stays as it was opened.
Obj shown_values(const Obj& self) {
  Obj scratch = import("copy").attr("deepcopy")(self.attr("s"));
  collect_into(self, scratch);
  return edited_values(scratch);
}

// A deep copy of the main window's settings now, with the preferences of s laid over it
// where this dialog has something to say: the user changed the value here since the
// dialog opened (or since its last Apply), or the page showed a stored value it had to
// correct (a size not offered, a style this version lacks) that nobody changed meanwhile.
// The units entry goes over only when changed here: the page shows any stored entry as the
// units the program already uses, only written out in full.
Obj handed_over(const Obj& self, const Obj& s) {
  Obj deepcopy = import("copy").attr("deepcopy");
  Obj current = gui::AppRef::of(self).settings();
  Obj out = deepcopy(current);
  if (!PyDict_Check(out.get())) out = dict();
  Obj now = edited_values(current);
  Obj val = edited_values(s);
  Obj stored = self.attr("_stored"), shown = self.attr("_shown");
  Obj gone = missing();
  Obj out_view;
  for (size_t i = 0; i < std::size(kEdited); ++i) {
    const Key& k = kEdited[i];
    Obj x = val[static_cast<long long>(i)];
    if (x.is(gone)) continue;
    Obj base = shown[static_cast<long long>(i)], raw = stored[static_cast<long long>(i)];
    bool changed_here = !(x == base);
    // The units entry reads the same however it was stored (the page fills in every kind),
    // and a new one would reset the colour-scale range: it goes over only when changed.
    bool corrected = std::string_view(k.name) != "units" && !(raw == base) && now[static_cast<long long>(i)] == raw;
    if (!changed_here && !corrected) continue;
    if (k.in_view) {
      if (out_view.is_null()) out_view = view_of(out);
      out_view.set_item(k.name, x);
    } else {
      out.set_item(k.name, x);
    }
  }
  return out;
}

// ---- the window ---------------------------------------------------------------------------

Obj pads(long long a, long long b) { return tuple({integer(a), integer(b)}); }

// Everything in the window, read from the working copy s in the language in force: the
// title, the pages and the buttons. Made when the dialog opens and again when the settings
// change elsewhere while it is open (show_settings).
void fill(const Obj& self) {
  Obj ttk = gui::ttk();
  self.attr("title")(gui::tr("Preferences"));
  self.attr("configure")("background"_a = gui::color_obj("panel"));

  // The buttons sit below the pages, which a canvas shows: on a screen lower than the window
  // asks (a small laptop, a large interface size) the pages scroll and the buttons stay in sight.
  Obj row = ttk.attr("Frame")(self, "style"_a = "Panel.TFrame", "padding"_a = 10);
  row.attr("pack")("side"_a = "bottom", "fill"_a = "x");
  Obj view = gui::tk().attr("Canvas")(self, "highlightthickness"_a = 0, "borderwidth"_a = 0,
                                      "background"_a = gui::color_obj("panel"));
  view.attr("pack")("side"_a = "right", "fill"_a = "both", "expand"_a = true);
  Obj bar = ttk.attr("Scrollbar")(self, "orient"_a = "vertical", "command"_a = view.attr("yview"));
  view.attr("configure")("yscrollcommand"_a = bar.attr("set"));
  self.setattr("view", view);
  self.setattr("bar", bar);
  Obj outer = ttk.attr("Frame")(view, "style"_a = "Panel.TFrame", "padding"_a = tuple({integer(10), integer(10), integer(10), integer(0)}));
  Obj item = view.attr("create_window")(0, 0, "window"_a = outer, "anchor"_a = "nw");
  // The pages take the window's width (the buttons' row may ask for more than they do).
  gui::bind(view, "<Configure>", gui::callable([view, outer, item](const std::vector<Obj>&) -> Obj {
              const long long w = std::max(view.attr("winfo_width")().as<long long>(),
                                           outer.attr("winfo_reqwidth")().as<long long>());
              view.attr("itemconfigure")(item, "width"_a = w);
              return none();
            }));
  // The canvas asks for the size of what it shows.
  gui::bind(outer, "<Configure>", gui::callable([view, outer](const std::vector<Obj>&) -> Obj {
              Obj w = outer.attr("winfo_reqwidth")(), h = outer.attr("winfo_reqheight")();
              view.attr("configure")("width"_a = w, "height"_a = h, "scrollregion"_a = tuple({integer(0), integer(0), w, h}));
              return none();
            }));
  Obj nb = ttk.attr("Notebook")(outer);
  nb.attr("pack")("fill"_a = "both", "expand"_a = true);
  self.setattr("nb", nb);
  for (const char* page : {"_appearance", "_units", "_view", "_navigation", "_startup"}) self.attr(page)(nb);

  ttk.attr("Button")(row, "text"_a = gui::tr("Restore defaults"), "command"_a = self.attr("defaults"))
      .attr("pack")("side"_a = "left");
  ttk.attr("Button")(row, "text"_a = gui::tr("Cancel"), "command"_a = self.attr("destroy")).attr("pack")("side"_a = "right");
  ttk.attr("Button")(row, "text"_a = gui::tr("Apply"), "command"_a = self.attr("apply"))
      .attr("pack")("side"_a = "right", "padx"_a = pads(0, 6));
  ttk.attr("Button")(row, "text"_a = gui::tr("OK"), "style"_a = "Primary.TButton", "command"_a = self.attr("ok"))
      .attr("pack")("side"_a = "right", "padx"_a = pads(0, 6));
}

// What the user changed in the dialog since the pages last showed the settings: position in
// kEdited to the value the pages give now.
Obj touched(const Obj& self) {
  Obj out = dict();
  Obj shown;
  try {
    shown = shown_values(self);
  } catch (const error_already_set&) {
    if (!clear_error_if(PyExc_ValueError)) throw;
    return out;
  }
  Obj base = self.attr("_shown");
  for (long long i = 0; i < static_cast<long long>(std::size(kEdited)); ++i)
    if (!(shown[i] == base[i])) out.set_item(integer(i), shown[i]);
  return out;
}

bool applying(const Obj& self) { return self.attr_or("_applying", false_()).truthy(); }

// Before the main window takes other settings: what the user changed here, read while the
// pages are still in the language they were made in.
void hold(const Obj& self) {
  if (applying(self) || !self.attr_or("_held", none()).is_none()) return;
  self.setattr("_held", touched(self));
}

// The pages show the main window's settings as they are now, but for the fields the user
// changed here, which keep what they show; the window stays where it is, on its page.
void show_current(const Obj& self) {
  if (applying(self) || !self.attr("winfo_exists")().truthy()) return;
  Obj held = self.attr_or("_held", none());
  self.setattr("_held", none());
  Obj current = gui::AppRef::of(self).settings();
  Obj now = edited_values(current);
  if (now == self.attr("_stored")) return;
  if (held.is_none()) held = touched(self);
  Obj deepcopy = import("copy").attr("deepcopy");
  Obj s = PyDict_Check(current.get()) ? deepcopy(current) : dict();
  for (auto& [i, x] : items(held)) {
    const Key& k = kEdited[i.as<long long>()];
    (k.in_view ? view_of(s) : s).set_item(k.name, x);
  }
  Obj tab = integer(0);
  gui::tcl_guard([&] { tab = self.attr("nb").attr("index")("current"); });
  const long long x = self.attr("winfo_x")().as<long long>(), y = self.attr("winfo_y")().as<long long>();
  const bool mapped = self.attr("winfo_ismapped")().truthy();
  for (const Obj& child : to_vector(builtin("list")(self.attr("winfo_children")()))) child.attr("destroy")();
  // The wheel scrolled the pages that are gone (a low screen): fit_screen binds it anew.
  for (const char* seq : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) self.attr("unbind")(seq);
  self.setattr("s", s);
  fill(self);
  gui::tcl_guard([&] { self.attr("nb").attr("select")(tab); });
  gui::fit_screen(self, self.attr("view"), self.attr("bar"));
  if (mapped) gui::move_to(self, x, y);
  Obj shown = shown_values(self);
  for (auto& [i, x_] : items(held)) shown.set_item(i, now[i]);
  self.setattr("_stored", now);
  self.setattr("_shown", shown);
}

void build(const Obj& self, const gui::AppRef& app) {
  Obj root = app.root();
  self.setattr("app", app);
  self.attr("transient")(root);
  self.setattr("s", import("copy").attr("deepcopy")(app.settings()));
  fill(self);
  gui::bind(self, "<Escape>", gui::callable([self](const std::vector<Obj>&) -> Obj {
              self.attr("destroy")();
              return none();
            }, "close"));
  // Settings changed elsewhere while the dialog stood open (a key of the main window, the
  // toolbar) show when the pointer comes back to it.
  gui::bind(self, "<Enter>", gui::callable([self](const std::vector<Obj>&) -> Obj {
              gui::tcl_guard([&] { self.attr("show_settings")(); });
              return none();
            }, "show_settings"));

  // Centred across the main window, 60 pixels below its top, never off the screen's corner
  // nor below its bottom.
  gui::Size size = gui::fit_screen(self, self.attr("view"), self.attr("bar"));
  gui::Rect over = gui::screen_rect(root);
  long long w = self.attr("winfo_width")().as<long long>();
  if (w <= 1) w = size.w;  // not mapped yet
  gui::move_to(self, gui::at_least_0(over.x + kx::parity::floor_div(over.w - w, 2LL)),
               gui::at_least_0(std::min(over.y + 60, gui::screen_room(self) - size.h)));

  Obj shown = shown_values(self);
  self.setattr("_stored", edited_values(self.attr("s")));
  self.setattr("_shown", shown);
}

Obj page(const Obj& nb, const Obj& title) {
  Obj frame = gui::ttk().attr("Frame")(nb, "style"_a = "Panel.TFrame", "padding"_a = 14);
  nb.attr("add")(frame, "text"_a = title);
  return frame;
}

}  // namespace
}  // namespace kx::prefs

using namespace kx::prefs;

KX_MODULE(m) {
  m.add("__doc__",
        "The Preferences dialog: appearance and language, display units, how results are drawn,\n"
        "mouse and 3D, start-up; edited on a copy of the settings and handed to\n"
        "app.apply_settings on Apply or OK.");
  m.add("SCALES", std::vector<double>(kScales.begin(), kScales.end()));
  m.add("BANDS", std::vector<long long>(kBands.begin(), kBands.end()));
  m.add_obj("_MISSING", builtin("object")());
  // Loaded with the module, as the dialog needs them at once.
  import("kelmora.gui.look");
  import("kelmora.gui.settings");
  import("kelmora.gui.viewer");
  m.add_obj("colorchooser", import("tkinter.colorchooser"));

  Class c(m, "Preferences", {gui::tk().attr("Toplevel")},
          "The Preferences dialog over the main window: Preferences(app) opens it and returns.");
  c.def("__init__", "self, app", [](Args& a) -> Obj {
    super(a).attr("__init__")(kx::gui::AppRef(a["app"]).root());
    build(a.self(), a["app"]);
    return none();
  });
  c.def("_page", "self, nb, title", [](Args& a) { return page(a["nb"], a["title"]); },
        "Adds a page titled title (already translated) to the notebook; returns its frame.");
  add_appearance(c);
  add_units(c);
  add_view(c);
  add_navigation(c);
  c.def("collect", "self", [](Args& a) -> Obj {
    Obj s = a.self().attr("s");
    collect_into(a.self(), s);
    return s;
  }, "Writes the values shown back into the working copy s and returns s; applies nothing.");
  c.def("apply", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    gui::AppRef app = gui::AppRef::of(self);
    Obj s = self.attr("collect")();
    Obj out = handed_over(self, s);
    // What the main window builds itself anew for: the dialog is then made anew too, in the new
    // language and size, where it was and on the page it showed.
    bool anew = false;
    for (const char* key : {"language", "ui_scale", "theme", "accent"})
      anew = anew || !(app.settings().attr("get")(key) == out.attr("get")(key));
    // The dialog takes no part in what the main window tells its open dialogs meanwhile: it
    // shows what it is handing over.
    self.setattr("_applying", true_());
    try {
      app.apply_settings(out);
    } catch (...) {
      quietly([&] { self.setattr("_applying", false_()); });
      throw;
    }
    self.setattr("_applying", false_());
    self.setattr("_stored", edited_values(app.settings()));
    self.setattr("_shown", edited_values(s));
    if (!anew || self.attr_or("_closing", false_()).truthy() || !self.attr("winfo_exists")().truthy()) return none();
    Obj place = builtin("str")(self.attr("geometry")()).attr("split")("+");  // "WxH", "X", "Y"
    Obj tab = self.attr("nb").attr("index")("current");
    Obj cls = self.attr("__class__");
    self.attr("destroy")();
    Obj root = app.root();
    gui::after_idle(root, gui::callable([app, cls, place, tab](const std::vector<Obj>&) -> Obj {
      Obj again = cls(app);
      gui::tcl_guard([&] { again.attr("nb").attr("select")(tab); });
      if (place.len() == 3) gui::move_to(again, builtin("int")(place[1]).as<long long>(), builtin("int")(place[2]).as<long long>());
      return none();
    }, "preferences_again"));
    return none();
  }, "Hands the main window its settings with the preferences changed here (a new copy); after\n"
     "a change of language, interface size, theme or accent the dialog is opened anew in place.");
  c.def_void("_before_settings", "self", hold,
             "Keeps what the user changed here before the main window takes other settings.");
  c.def_void("show_settings", "self", show_current,
             "Shows the main window's settings as they are now, but for the fields changed here.");
  c.def("ok", "self", [](Args& a) -> Obj {
    a.self().setattr("_closing", true_());
    a.self().attr("apply")();
    gui::tcl_guard([&] { a.self().attr("destroy")(); });
    return none();
  }, "Apply, then close.");
  c.def("defaults", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj deepcopy = import("copy").attr("deepcopy");
    Obj current = gui::AppRef::of(self).settings();
    Obj d = deepcopy(import("kelmora.gui.settings").attr("DEFAULTS"));
    // What the main window keeps besides the preferences stays as it is now.
    if (PyDict_Check(current.get())) {
      for (auto& [k, v] : items(current))
        if (!d.contains(k)) d.set_item(k, deepcopy(v));
      for (const char* k : {"recent", "geometry", "last_dir"})
        if (current.contains(k)) d.set_item(k, deepcopy(current[k]));
    }
    self.setattr("s", d);
    self.setattr("_applying", true_());
    gui::AppRef::of(self).apply_settings(deepcopy(d));
    self.attr("destroy")();
    return none();
  }, "Restores the default preferences, applies them and closes the dialog.");
  c.finish();
}
