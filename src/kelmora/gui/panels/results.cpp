// The Results step: which quantity or mode shape of the current result is drawn, deformed or
// not, with element edges; how it is drawn (style, arrows, colour scale, bands, fixed range);
// for 3D results a section plane; the summary and the exports. Every control saves the
// choices (the quantity, mode and section into the main window's view_state, the drawing
// choices into the view settings) and has the main window draw from them: the drawing never
// reads the widgets. Nothing here touches the project or writes the settings file.
#include <cmath>

#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {
namespace {

using gui::N_;

// The key is what the section dictionary stores under "axis"; the label goes through gui::tr when
// the group is built, so the stored choice does not depend on the interface language.
struct Axis {
  const char* key;
  const char* label;
};
const Axis kAxes[] = {{"x", N_("Normal to x (plane x = c)")},
                      {"y", N_("Normal to y (plane y = c)")},
                      {"z", N_("Normal to z (plane z = c)")}};

// One button of the export row. A text with translated false is shown as it stands, while the tip
// goes through gui::tr either way.
struct Export {
  const char* text;
  bool translated;
  const char* icon;
  // Calling this member returns the command as a Python object, and that object must be called in
  // turn to run the export.
  Obj (gui::AppRef::*command)() const;  // the App's command, looked up when pressed
  const char* tip;
};
const Export kExports[] = {
    {N_("Image"), true, "image", &gui::AppRef::save_image_method, N_("Save the view as PNG, PDF or SVG")},
    {"VTK", false, "export", &gui::AppRef::export_vtk_method, N_("Results for ParaView")},
    {"CSV", false, "export", &gui::AppRef::export_csv_method, N_("Values as a table (spreadsheet), in the display units")},
};

Obj panels_mod() { return import("kelmora.gui.panels"); }
// A real Python bool from any value, so that the Tk variables and the stored choices hold True or
// False even when the source holds something like 1 or None.
Obj truth(const Obj& v) { return boolean(v.truthy()); }
// Asked for at each use instead of being kept, so that a conversion follows the units in force at
// that moment.
Obj units() { return widgets().attr("units")(); }

// Position of the first item equal to x, or -1.
long long position(const Obj& seq, const Obj& x) {
  // The first match wins when items are equal, so two entries with the same label both lead to the
  // first one's key. Callers treat -1 in one of two ways: the builders clamp it to 0 and show the
  // first entry, save leaves the stored choice as it was.
  long long i = 0;
  for (const Obj& item : to_vector(seq)) {
    if (item == x) return i;
    ++i;
  }
  return -1;
}

// The translated labels of a table's keys, in the order of keys.
Obj labels_of(const Obj& table, const Obj& keys) {
  // Item i of the result belongs to key i, which save relies on to get from a label back to its
  // key. A dict may be passed as its own keys, since iterating over it yields them in order.
  Obj out = list();
  for (const Obj& k : to_vector(keys)) append(out, gui::tr(table[k]));
  return out;
}

// Any binding or slider callback: the event or value is dropped and self.<method>() runs.
Obj drop_args(const Obj& self, const char* method) { return call_later(self, method); }

// Mode shapes count as deformation even when the result has no displacement. Both keys are indexed
// directly, so a result must carry "displacement" and, when that is None, "modes" as well.
bool has_deformation(const Obj& result) {
  return !result["displacement"].is_none() || result["modes"].truthy();
}

// Sets either self.mode or self.field, depending on whether the result has modes. save looks for
// these attributes to know which choice to store, so a new branch here needs its counterpart
// there.
void quantity_group(const Obj& self, const Obj& parent, const Obj& result, const Obj& vs) {
  gui::AppRef app = gui::AppRef::of(self);
  Obj box = widgets().attr("group")(parent, gui::tr("Quantity"));
  Obj form = widgets().attr("Form")(box).attr("pack")();
  Obj redraw = call_later(self, "redraw");
  Obj modes = result["modes"];
  if (modes.truthy()) {
    Obj labels = list();
    Obj label_of = import("kelmora.gui.runner").attr("mode_label");
    for (const Obj& mode : to_vector(modes)) append(labels, label_of(mode, units()));
    long long n = labels.len(), i = 0;
    Obj stored = get(vs, "mode", integer(0));
    // A bool is an int to Python, so without the second test a stored True would select mode 1.
    // Anything that is not a plain integer leaves the first mode selected.
    if (PyLong_Check(stored.get()) && !PyBool_Check(stored.get())) i = stored.as<long long>();
    // The stored mode may come from a result with more modes: with 5 modes, a stored 7 becomes 4
    // and a stored -2 becomes 0. The list is not empty in this branch, so n - 1 is at least 0.
    i = std::max(0LL, std::min(i, n - 1));
    self.setattr("mode_labels", labels);
    self.setattr("mode", tk().attr("StringVar")("value"_a = labels[i]));
    form.attr("combo")(gui::tr("Mode"), self.attr("mode"), labels, "command"_a = redraw);
  } else {
    Obj fields = result["fields"];
    Obj ids = builtin("list")(fields), labels = list();
    for (const Obj& id : to_vector(ids)) append(labels, app.field_label(id));
    Obj shown = get(vs, "field", none());
    // The stored quantity may belong to another kind of result; the result's own default then
    // takes its place.
    if (shown.is_none() || !fields.contains(shown)) shown = result["default"];
    long long i = std::max(0LL, position(ids, shown));
    // Ids and labels are kept as parallel lists, because save turns the chosen label back into an
    // id by its position.
    self.setattr("field_ids", ids);
    self.setattr("field_labels", labels);
    // A result without fields has no label to index, so the variable starts empty.
    self.setattr("field", tk().attr("StringVar")("value"_a = labels.len() ? labels[i] : str("")));
    form.attr("combo")(gui::tr("Quantity"), self.attr("field"), labels, "command"_a = redraw);
  }
  const bool deformable = has_deformation(result);
  // Made even when the result cannot be deformed and the rows below are left out: save takes the
  // presence of deform as the sign that scale and edges exist too, and reads the three together.
  self.setattr("deform", tk().attr("BooleanVar")("value"_a = truth(get(vs, "deform", boolean(deformable)))));
  self.setattr("scale", tk().attr("StringVar")("value"_a = builtin("str")(get(vs, "scale", str("auto")))));
  if (deformable) {
    form.attr("check")(gui::tr("Show deformed shape"), self.attr("deform"), "command"_a = redraw);
    Obj e = form.attr("entry")(gui::tr("Deformation scale"), self.attr("scale"),
                               "tip"_a = gui::tr("'auto' makes the largest displacement about 10 % of the model size; 1 "
                                                 "is true scale."));
    // The scale is applied on Return or when the field loses the focus, not at each key, so a
    // half-typed number is not drawn.
    gui::bind(e, "<Return>", drop_args(self, "redraw"));
    gui::bind(e, "<FocusOut>", drop_args(self, "redraw"));
  }
  self.setattr("edges", tk().attr("BooleanVar")("value"_a = truth(get(vs, "edges", false_()))));
  form.attr("check")(gui::tr("Show element edges (E)"), self.attr("edges"), "command"_a = redraw);
}

// The Display group; returns its labelled frame.
Obj display_group(const Obj& self, const Obj& parent, const Obj& view) {
  gui::AppRef app = gui::AppRef::of(self);
  Obj mod = panels_mod();
  Obj box = widgets().attr("group")(parent, gui::tr("Display"));
  Obj form = widgets().attr("Form")(box).attr("pack")();
  Obj redraw = call_later(self, "redraw");
  Obj STYLES = mod.attr("STYLES"), VECTORS = mod.attr("VECTORS"), COLOURMAPS = mod.attr("COLOURMAPS");
  // The style belongs to the result on show; the view settings' style is the default.
  Obj style = app.result_style();
  // Stored names are checked against their tables before they are used as keys, here and for the
  // arrows and the colour scale below. An unknown name falls back to a known one instead of
  // raising KeyError while the panel is being built.
  if (!STYLES.contains(style)) style = str("contours");
  self.setattr("style", tk().attr("StringVar")("value"_a = gui::tr(STYLES[style])));
  form.attr("combo")(gui::tr("Style"), self.attr("style"), labels_of(STYLES, STYLES), "command"_a = redraw,
                     "tip"_a = gui::tr("Dots show values at points; arrows show directions; streamlines and moving "
                                       "particles show 2D flow."));
  // The choices depend on the result on show. When there are none, neither the row nor
  // self.vectors is made, and save then leaves the stored arrow choice untouched for a later
  // result that offers it.
  Obj vec_keys = builtin("list")(app.vector_choices());
  self.setattr("vec_keys", vec_keys);
  if (vec_keys.truthy()) {
    Obj c = get(view, "vectors", str("auto"));
    // A stored kind that this result does not offer is shown as "auto", whose label comes from the
    // full table and not from the offered keys.
    if (!vec_keys.contains(c)) c = str("auto");
    self.setattr("vectors", tk().attr("StringVar")("value"_a = gui::tr(VECTORS[c])));
    form.attr("combo")(gui::tr("Arrows show"), self.attr("vectors"), labels_of(VECTORS, vec_keys), "command"_a = redraw);
  }
  self.setattr("overlay", tk().attr("BooleanVar")("value"_a = truth(get(view, "overlay", true_()))));
  form.attr("check")(gui::tr("Keep the contours underneath"), self.attr("overlay"), "command"_a = redraw);
  Obj cmaps = builtin("list")(COLOURMAPS);
  self.setattr("cmaps", cmaps);
  Obj cmap = get(view, "cmap", str("auto"));
  if (!COLOURMAPS.contains(cmap)) cmap = str("auto");
  self.setattr("cmap", tk().attr("StringVar")("value"_a = gui::tr(COLOURMAPS[cmap])));
  form.attr("combo")(gui::tr("Colour scale (C)"), self.attr("cmap"), labels_of(COLOURMAPS, cmaps), "command"_a = redraw);
  self.setattr("reverse", tk().attr("BooleanVar")("value"_a = truth(get(view, "reverse", false_()))));
  form.attr("check")(gui::tr("Reverse colours"), self.attr("reverse"), "command"_a = redraw);
  Obj choices = mod.attr("BAND_CHOICES"), names = list();
  // Zero bands means a continuous scale and is shown as a word, the other counts as their digits.
  // The names stay in the order of BAND_CHOICES, so that save can go from name to count by
  // position.
  for (const Obj& n : to_vector(choices)) append(names, n == integer(0) ? str(gui::tr("Smooth")) : builtin("str")(n));
  self.setattr("band_names", names);
  // Stays -1 when the stored count cannot be converted or is not offered, and the clamp below then
  // picks entry 0, the smooth scale. A stored 8 gives position 3 and shows "8"; 7 is not in the
  // table and shows the smooth scale; 12.7 is cut to 12 by int and gives position 5.
  long long at = -1;
  try {
    at = position(choices, builtin("int")(get(view, "bands", integer(0))));
  } catch (const error_already_set&) {
    // A count that is no number (text, nan, inf) shows a smooth scale.
    if (!clear_error_if({PyExc_ValueError, PyExc_TypeError, PyExc_OverflowError}))
      throw;
  }
  self.setattr("bands", tk().attr("StringVar")("value"_a = names[std::max(0LL, at)]));
  form.attr("combo")(gui::tr("Colour bands"), self.attr("bands"), names, "command"_a = redraw);
  // Anything other than "manual", a missing entry included, counts as an automatic range.
  self.setattr("range_manual", tk().attr("BooleanVar")("value"_a = boolean(equals(get(view, "range", none()), "manual"))));
  form.attr("check")(gui::tr("Fixed colour range"), self.attr("range_manual"), "command"_a = redraw);
  Obj s = mod.attr("_s");
  self.setattr("vmin", tk().attr("StringVar")("value"_a = s(get(view, "vmin", str("")))));
  self.setattr("vmax", tk().attr("StringVar")("value"_a = s(get(view, "vmax", str("")))));
  Obj unit = app.current_unit();
  // The unit the range rows are labelled with. redraw compares it with the unit of the newly
  // chosen quantity to decide whether the panel must be rebuilt.
  self.setattr("_range_unit", unit);
  // Unlike the deformation scale, the limits ask for a redraw on Return alone. Text left without
  // Return is still stored by the next save, because save reads the variables and not the events.
  for (auto [label, attr] : {std::pair{N_("From"), "vmin"}, std::pair{N_("To"), "vmax"}}) {
    Obj e = form.attr("entry")(gui::tr(label), self.attr(attr), "unit"_a = unit);
    gui::bind(e, "<Return>", drop_args(self, "redraw"));
  }
  // build puts the particle button into this same frame, below the rows made here.
  return box;
}

// The particle button offers what a press would do: pause moving particles, or play them.
void label_play(const Obj& self) {
  // Needs self.play, which build makes for a 2D "cfd" result.
  const bool running = gui::AppRef::of(self).viewer().particles_running().truthy();
  self.attr("play").attr("configure")("text"_a = running ? gui::tr("Pause particles (P)") : gui::tr("Play particles (P)"));
}

void summary_and_exports(const Obj& self, const Obj& parent, const Obj& result) {
  gui::AppRef app = gui::AppRef::of(self);
  Obj box = widgets().attr("group")(parent, gui::tr("Summary"));
  Obj text = tk().attr("Text")(box, "height"_a = 12, "wrap"_a = "word", "relief"_a = "flat",
                               "background"_a = gui::color_obj("panel"), "foreground"_a = gui::color_obj("ink"),
                               "font"_a = import("kelmora.gui.translations").attr("text_font")(), "padx"_a = 4,
                               "pady"_a = 4, "borderwidth"_a = 0);
  // The summary is remade from its values in the language and units shown now: a change in
  // Preferences since the solve shows in it at once.
  Obj lines = get(result, "summary_lines");
  Obj summary = lines.is_none() ? result["summary"] : import("kelmora.gui.runner").attr("summary_text")(lines, units());
  // Its lines quote the names of boundaries, which may be of any length.
  text.attr("insert")("1.0", gui::display_text(summary, gui::kShownTextChars, gui::kShownTextLines));
  // Must come after the insert: a disabled Tk text widget ignores insertions from code as well as
  // from the keyboard.
  text.attr("configure")("state"_a = "disabled");
  text.attr("pack")("fill"_a = "x");
  Obj row = ttk().attr("Frame")(parent, "style"_a = "Panel.TFrame");
  row.attr("pack")("fill"_a = "x", "pady"_a = pad(10, 0));
  int col = 0;
  for (const Export& e : kExports) {
    // The member pointer and the app handle are copied into the callback, which runs long after
    // this loop has ended. In the callback, the first pair of parentheses fetches the App's
    // command and the second runs it.
    auto command = e.command;
    Obj run = gui::callable([app, command](const std::vector<Obj>&) -> Obj { return (app.*command)()(); }, "export");
    Obj b = ttk().attr("Button")(row, "text"_a = e.translated ? gui::tr(e.text) : std::string(e.text),
                                 "image"_a = app_icon(app, e.icon), "compound"_a = "left", "command"_a = run);
    // The gap of 6 goes to the left of the second and later buttons, so the row starts flush with
    // the panel. Equal column weights then share the spare width among the buttons.
    b.attr("grid")("row"_a = 0, "column"_a = col, "sticky"_a = "ew", "padx"_a = pad(col == 0 ? 0 : 6, 0));
    row.attr("columnconfigure")(col, "weight"_a = 1);
    widgets().attr("Tooltip")(b, gui::tr(e.tip));
    ++col;
  }
}

// The axis key of the plane combobox's text ("x" when none matches).
Obj section_axis_key(const Obj& self) {
  // The combobox holds a translated label, so the key is found through the pairs made when the
  // group was built. Both sec_axes and sec_axis must be set before this is called.
  return key_for(self.attr("sec_axes"), self.attr("sec_axis").attr("get")(), str("x"));
}
long long axis_index(const Obj& key) {
  // The index picks the coordinate in sec_lo and sec_hi. An unknown key gives 0, in line with the
  // fallback to "x" in section_axis_key.
  return equals(key, "y") ? 1 : equals(key, "z") ? 2 : 0;
}
// A position on the section slider in the display length unit, to the precision of a
// thousandth of the slider's span.
Obj section_text(const Obj& self, double metres) {
  // Position and step are converted separately from metres to the display unit. On a slider from 0
  // to 0.2 m the step is 0.0002 m, which is 0.2 when lengths are shown in millimetres. The chosen
  // axis and the limits of the model must already be set on the panel.
  Obj u = units();
  long long k = axis_index(section_axis_key(self));
  double span = to_float(self.attr("sec_hi")[k]) - to_float(self.attr("sec_lo")[k]);
  return widgets().attr("step_text")(u.attr("from_si")(floating(metres), "length"),
                                     u.attr("from_si")(floating(span / 1000.0), "length"));
}

void cancel_section_job(const Obj& self) {
  // leave calls this for panels without a section group too, where the attribute may be missing.
  // It is read with a default and reset only if it exists, so such a panel gains no new attribute.
  Obj job = self.attr_or("_sec_job", none());
  if (!job.is_none()) gui::after_cancel(gui::AppRef::of(self).root(), job);
  if (self.hasattr("_sec_job")) self.setattr("_sec_job", none());
}

}  // namespace

void add_results(Module& m) {
  // The controls a result calls for are made by build, and their Tk variables become attributes of
  // the panel. save finds out with hasattr which of them exist, stores their values, and view
  // draws from what was stored; redraw does both. A new control therefore needs a variable in
  // build, a line in save and redraw as its command.
  Class c(m, "ResultsPanel", {m.attr("Panel")}, "The Results step: what to show of the result, and how.");
  c.attr("title", str(N_("Results")));
  c.attr("subtitle", str(N_("Choose what to show and how. Scroll to zoom, drag to rotate (3D) or pan (2D), double-click "
                            "to fit; F1 lists every shortcut.")));
  c.def("build", "self, parent", [](Args& a) -> Obj {
    Obj self = a.self(), parent = a["parent"];
    gui::AppRef app = gui::AppRef::of(self);
    super(a).attr("build")(parent);
    Obj result = app.result();
    // Without a result the panel is just this message. The early return sets no control variables,
    // so save has nothing of theirs to store.
    if (result.is_none()) {
      // A project file keeps the set-up only: a project opened from one is solved again.
      const bool from_file = self.attr("app").attr_or("path", none()).truthy();
      std::string text = from_file ? gui::tr("No results yet: a project file keeps the set-up, not the results. Solve it again "
                                     "in the Solve step.")
                           : gui::tr("No results yet. Run the solver in the Solve step.");
      gui::widgets().attr("wrap_label")(ttk().attr("Label")(parent, "text"_a = text,
                          "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(330)))
          .attr("pack")("anchor"_a = "w");
      return none();
    }
    // What the result is, said above it where it is anything but a current converged solution.
    Obj state = app.result_state();
    // A state other than these three leaves the text empty, and no warning label is made.
    std::string warning = equals(state, "stale")
                      ? gui::tr("The model has changed since these results were computed; solve again to update them.")
                  : equals(state, "unconverged")
                      ? gui::tr("The solver did not converge: these numbers are not a solution of the model. The summary "
                                "below says where it stopped.")
                  : equals(state, "stopped")
                      ? gui::tr("The solver was stopped: this is the partial solution it had reached.")
                      : std::string();
    if (!warning.empty())
      gui::widgets().attr("wrap_label")(ttk().attr("Label")(parent, "text"_a = warning, "style"_a = "Bad.TLabel",
                                                            "wraplength"_a = gui::px(330), "justify"_a = "left"))
          .attr("pack")("anchor"_a = "w");
    Obj view = app.settings()["view"];
    quantity_group(self, parent, result, app.view_state());
    Obj box = display_group(self, parent, view);
    if (equals(result["analysis"], "cfd") && result["dim"] == integer(2)) {
      Obj row = ttk().attr("Frame")(box, "style"_a = "Panel.TFrame");
      row.attr("pack")("fill"_a = "x", "pady"_a = pad(4, 0));
      Obj play = ttk().attr("Button")(row, "text"_a = gui::tr("Pause particles (P)"),
                                      "command"_a = call_later(self, "toggle_particles"));
      play.attr("pack")("side"_a = "left");
      // The attribute doubles as the sign that this panel has a particle button; view checks for
      // it before it changes the label.
      self.setattr("play", play);
    }
    // Called through self, so a subclass can replace the group. It also sets sec_on, by which save
    // knows that there is a section to store.
    if (result["dim"] == integer(3)) self.attr("_section_group")(parent);
    summary_and_exports(self, parent, result);
    return none();
  });
  c.def(
      "redraw", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        // Has to come first: both the unit check and the drawing depend on the new choice being
        // stored already.
        self.attr("save")();
        // Another quantity in another unit: the colour range rows are built anew to name it
        // (they went on showing the unit of the quantity before).
        if (self.hasattr("_range_unit") && !(app.current_unit() == self.attr("_range_unit"))) {
          // The choices were stored a moment ago, so the step is shown again without another save.
          // Going from a quantity in Pa to one in m takes this path, and this panel does not draw.
          app.show_step("results", "save"_a = false);
          return none();
        }
        self.attr("view")();
        return none();
      },
      "Saves the choices, then draws the result from them (the panel is built anew when the unit\n"
      "of the quantity changed).");
  c.def(
      "view", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        // Drawn before the label is set, because the label describes the particles of the new
        // picture and not those of the picture it replaces.
        app.draw_result();
        // A new picture with particles sets them moving: the button says so again, as it
        // would still offer to play them after a pause.
        if (self.hasattr("play") && !app.viewer()._particles_or(none()).is_none()) label_play(self);
        return none();
      },
      "Has the main window draw the current result.");
  c.def(
      "toggle_particles", "self",
      [](Args& a) -> Obj {
        // The label is derived from the viewer's state, so the toggle must come before it.
        gui::AppRef::of(a.self()).viewer().toggle_particles();
        label_play(a.self());
        return none();
      },
      "Pauses or resumes the moving particles.");
  // Each block is guarded by one attribute that stands for a whole group of controls: deform for
  // the shape settings, style for the Display group, sec_on for the section. Controls that were
  // not built leave their stored values alone.
  c.def(
      "save", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        Obj vs = app.view_state(), view = app.settings()["view"], mod = a.module();
        // Labels map back through the lists the panel was built with: a newer result that
        // arrived meanwhile may lack the field or mode, which the next build then replaces.
        if (self.hasattr("field")) {
          long long i = position(self.attr("field_labels"), self.attr("field").attr("get")());
          if (i >= 0) vs.set_item("field", self.attr("field_ids")[i]);
        }
        if (self.hasattr("mode")) {
          long long i = position(self.attr("mode_labels"), self.attr("mode").attr("get")());
          // Stored as a plain integer position, the form quantity_group accepts when it reads the
          // mode back.
          if (i >= 0) vs.set_item("mode", integer(i));
        }
        if (self.hasattr("deform")) {
          vs.set_item("deform", truth(self.attr("deform").attr("get")()));
          Obj scale = builtin("str")(self.attr("scale").attr("get")()).attr("strip")();
          // An emptied field means "auto". Other text is stored as typed, without being checked
          // here for a number.
          vs.set_item("scale", scale.truthy() ? scale : str("auto"));
          vs.set_item("edges", truth(self.attr("edges").attr("get")()));
        }
        if (self.hasattr("style")) {
          Obj STYLES = mod.attr("STYLES"), VECTORS = mod.attr("VECTORS"), COLOURMAPS = mod.attr("COLOURMAPS");
          // Finds the chosen text among the labels and stores the key at the same position. A text
          // that matches no label leaves the stored value unchanged.
          auto pick = [](const Obj& keys, const Obj& labels, const Obj& var, const char* name, const Obj& into) {
            long long i = position(labels, var.attr("get")());
            if (i >= 0) into.set_item(name, builtin("list")(keys)[i]);
          };
          // The style goes into the view state, with the quantity; the other choices of this block
          // go into the view settings.
          pick(STYLES, labels_of(STYLES, STYLES), self.attr("style"), "style", vs);
          if (self.hasattr("vectors"))
            pick(self.attr("vec_keys"), labels_of(VECTORS, self.attr("vec_keys")), self.attr("vectors"), "vectors", view);
          view.set_item("overlay", truth(self.attr("overlay").attr("get")()));
          pick(self.attr("cmaps"), labels_of(COLOURMAPS, self.attr("cmaps")), self.attr("cmap"), "cmap", view);
          view.set_item("reverse", truth(self.attr("reverse").attr("get")()));
          // The text "8" is at position 3 of the band names, so the integer 8 at position 3 of
          // BAND_CHOICES is stored, not the text.
          pick(mod.attr("BAND_CHOICES"), self.attr("band_names"), self.attr("bands"), "bands", view);
          view.set_item("range", str(self.attr("range_manual").attr("get")().truthy() ? "manual" : "auto"));
          // The limits are stored as text even while the range is automatic, so they are still
          // there when the fixed range is ticked again.
          view.set_item("vmin", builtin("str")(self.attr("vmin").attr("get")()).attr("strip")());
          view.set_item("vmax", builtin("str")(self.attr("vmax").attr("get")()).attr("strip")());
        }
        if (self.hasattr("sec_on")) {
          // A slider redraw still pending would draw these same values again: it goes.
          cancel_section_job(self);
          Obj sec = dict();
          sec.set_item("on", truth(self.attr("sec_on").attr("get")()));
          sec.set_item("axis", section_axis_key(self));
          // Taken from the slider's variable, in metres, and not from the Position field: a number
          // typed there counts once Return has passed it to the variable.
          sec.set_item("value", floating(to_float(self.attr("sec_value").attr("get")())));
          sec.set_item("flat", truth(self.attr("sec_flat").attr("get")()));
          sec.set_item("arrows", truth(self.attr("sec_arrows").attr("get")()));
          // The dictionary is replaced as a whole, so a new section setting must be added above as
          // well as to the defaults in _section_group, or it is lost at the next save.
          vs.set_item("section", sec);
        }
        return none();
      },
      "Copies the choices into the main window's view_state and the view settings.");
  c.def(
      "leave", "self",
      [](Args& a) -> Obj {
        // A left panel never draws over another step's view.
        cancel_section_job(a.self());
        return super(a).attr("leave")();
      },
      "Called when another step is shown: a pending section redraw is cancelled, picking is off.");
  c.def(
      "_section_group", "self, parent",
      [](Args& a) -> Obj {
        Obj self = a.self(), parent = a["parent"];
        gui::AppRef app = gui::AppRef::of(self);
        Obj vs = app.view_state();
        // The defaults are written once, when no section is stored yet, so a plane survives a
        // rebuild of the panel. A value of None stands for the middle of the model.
        if (!vs.contains(str("section"))) {
          Obj d = dict();
          d.set_item("on", false_());
          d.set_item("axis", "x");
          d.set_item("value", none());
          d.set_item("flat", false_());
          d.set_item("arrows", true_());
          vs.set_item("section", d);
        }
        Obj sec = vs["section"];
        Obj nodes = import("numpy").attr("asarray")(app.result_mesh().attr("nodes"), "dtype"_a = "float64");
        // The smallest and largest x, y and z over the nodes, as lists of Python floats. They
        // bound the slider, and the axis index picks the entry.
        Obj lo = nodes.attr("min")("axis"_a = 0).attr("tolist")(), hi = nodes.attr("max")("axis"_a = 0).attr("tolist")();
        self.setattr("sec_lo", lo);
        self.setattr("sec_hi", hi);
        Obj box = widgets().attr("group")(parent, gui::tr("Section plane"));
        Obj form = widgets().attr("Form")(box).attr("pack")();
        Obj redraw = call_later(self, "redraw");
        self.setattr("sec_on", tk().attr("BooleanVar")("value"_a = truth(get(sec, "on", false_()))));
        form.attr("check")(gui::tr("Cut the model with a plane (K)"), self.attr("sec_on"), "command"_a = redraw);
        Obj axes = list();
        for (const Axis& ax : kAxes) append(axes, tuple({str(ax.key), str(gui::tr(ax.label))}));
        self.setattr("sec_axes", axes);
        Obj axis = get(sec, "axis", str("x"));
        // An unknown stored axis shows the first label, x, while axis_index gives 0 for it, so the
        // text and the limits agree.
        self.setattr("sec_axis", tk().attr("StringVar")("value"_a = label_for(axes, axis, axes[0][1])));
        Obj names = list();
        for (const Obj& p : to_vector(axes)) append(names, p[1]);
        form.attr("combo")(gui::tr("Plane"), self.attr("sec_axis"), names, "command"_a = call_later(self, "_section_axis"));
        long long k = axis_index(axis);
        double l = to_float(lo[k]), h = to_float(hi[k]), start = 0.5 * (l + h);
        Obj value = get(sec, "value", none());
        if (!value.is_none()) {
          double x = to_float(value);
          // A stored position is kept only if it lies within the present model. With limits 0 and
          // 0.2 m, a stored 0.15 is kept, while 0.3 from a larger model gives the middle, 0.1. A
          // NaN fails both comparisons and gives the middle too.
          if (l <= x && x <= h) start = x;
        }
        self.setattr("sec_value", tk().attr("DoubleVar")("value"_a = floating(start)));
        Obj slider = ttk().attr("Scale")(box, "orient"_a = "horizontal", "from_"_a = floating(l), "to"_a = floating(h),
                                         "variable"_a = self.attr("sec_value"),
                                         "command"_a = drop_args(self, "_section_moved"));
        slider.attr("pack")("fill"_a = "x", "pady"_a = pad(4, 0));
        self.setattr("sec_scale", slider);
        // Can be worked out only now that the limits, the axis pairs and the chosen axis are set,
        // because section_text reads them from the panel.
        self.setattr("sec_text", tk().attr("StringVar")("value"_a = section_text(self, start)));
        Obj second = widgets().attr("Form")(box).attr("pack")();
        Obj e = second.attr("entry")(gui::tr("Position"), self.attr("sec_text"), "unit"_a = units().attr("unit")("length"));
        gui::bind(e, "<Return>", drop_args(self, "_section_typed"));
        self.setattr("sec_flat", tk().attr("BooleanVar")("value"_a = truth(get(sec, "flat", false_()))));
        second.attr("check")(gui::tr("Show the section flat (2D view)"), self.attr("sec_flat"), "command"_a = redraw);
        self.setattr("sec_arrows", tk().attr("BooleanVar")("value"_a = truth(get(sec, "arrows", true_()))));
        second.attr("check")(gui::tr("Arrows of the flow or displacement in the plane"), self.attr("sec_arrows"),
                             "command"_a = redraw);
        self.setattr("_sec_job", none());
        return none();
      },
      "Builds the section plane group of a 3D result.");
  c.def(
      "_section_axis", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // The combobox has already changed its variable when this runs, so the key is that of the
        // new axis.
        long long k = axis_index(section_axis_key(self));
        double l = to_float(self.attr("sec_lo")[k]), h = to_float(self.attr("sec_hi")[k]), mid = 0.5 * (l + h);
        self.attr("sec_scale").attr("configure")("from_"_a = floating(l), "to"_a = floating(h));
        // The old position may lie outside the new axis: a plane at x = 1.5 m means nothing to a
        // model that is 0.1 m high in z. Hence the middle, set after the slider has its new
        // limits.
        self.attr("sec_value").attr("set")(floating(mid));
        self.attr("sec_text").attr("set")(section_text(self, mid));
        self.attr("redraw")();
        return none();
      },
      "A plane chosen: the slider spans its axis and the plane goes to the middle.");
  c.def(
      "_section_moved", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), root = gui::AppRef::of(self).root();
        self.attr("sec_text").attr("set")(section_text(self, to_float(self.attr("sec_value").attr("get")())));
        Obj job = self.attr_or("_sec_job", none());
        // Each movement replaces the waiting redraw. Movements at 0, 50 and 100 ms leave a single
        // redraw, at about 220 ms, so dragging does not cut a large model at every step.
        if (!job.is_none()) gui::after_cancel(root, job);
        // One redraw, 120 ms after the last movement.
        self.setattr("_sec_job", gui::after(root, 120, call_later(self, "redraw")));
        return none();
      },
      "The slider moved: the text follows at once, the view 120 ms after the last movement.");
  c.def(
      "_section_typed", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        double x;
        try {
          // Python's float raises ValueError for text that is no number, such as "1,5" or an empty
          // field. The plane then stays where it is and the typed text is left in place to be
          // corrected.
          x = to_float(builtin("float")(self.attr("sec_text").attr("get")()));
        } catch (const error_already_set&) {
          if (!clear_error_if(Obj::borrow(PyExc_ValueError))) throw;
          return none();
        }
        // Python's float accepts "nan" and "inf", so these pass the conversion above and have to
        // be stopped here.
        if (!std::isfinite(x)) return none();
        // The variable holds metres whatever the display unit: 50 typed with millimetres shown is
        // set as 0.05. The redraw that follows stores it from there.
        self.attr("sec_value").attr("set")(units().attr("to_si")(floating(x), "length"));
        self.attr("redraw")();
        return none();
      },
      "A position typed in the display length unit and Return: the plane goes there.");
  c.finish();
}

}  // namespace kx::panels
