// The Solve step: the solver settings of the analysis (structural and thermal, contact for a
// static run, or the flow settings with the initial state), then Solve, Stop, the progress bar
// and the status line, which the main window keeps in step with the run. The rows shown follow
// the values stored in the project: a choice that changes them saves and rebuilds the panel.
#include <cmath>

#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {
namespace {

using gui::N_;

// A stored key with its display label. The label is only marked for translation here; pairs()
// translates it when the panel is built, so the tables themselves hold the untranslated text.
struct Pair {
  const char* key;
  const char* label;
};
struct Subtitle {
  const char* analysis;
  const char* text;
};
// Matched by the analysis key in build. An analysis without a row here leaves the panel's subtitle
// as it was, so a new analysis needs an entry.
const Subtitle kSubtitles[] = {
    {"static", N_("Static solution: linear elastic, elastoplastic or large deflection, with contact if chosen.")},
    {"modal", N_("Natural frequencies.")},
    {"buckling", N_("Buckling load factors of the applied loads.")},
    {"transient", N_("Response over time from rest (Newmark).")},
    {"thermal", N_("Steady conduction.")},
    {"cfd", N_("Flow solver settings.")},
};
// These keys are the panel's own: the project has no "behaviour" setting but two flags, "plastic"
// and "large_deflection". structural() derives the key from the flags and save turns it back into
// them; "linear" means both are false.
const Pair kBehaviours[] = {{"linear", N_("Linear elastic")},
                            {"plastic", N_("Elastoplastic (von Mises)")},
                            {"large", N_("Large deflection (geometrically nonlinear)")}};
// Shown as written in every language.
const char* const kSst = "k-omega SST";

template <size_t N>
Obj pairs(const Pair (&table)[N]) {
  // Gives a Python list of (key, translated label) tuples, the same shape as choice_pairs(), so
  // labels(), label_for() and key_for() work on either.
  Obj out = list();
  for (const Pair& p : table) append(out, tuple({str(p.key), gui::tr(str(p.label))}));
  return out;
}

Obj project() { return import("kelmora.gui.project"); }

// The project's SOLVER_FIELDS row of a setting (of a run, for a key that two runs share).
Obj setting(const char* key, const char* run = nullptr) {
  // The first matching row wins. Without a run, a key that has several rows yields whichever comes
  // first, so callers name the run for "load_steps" ("plastic" or "large") and "modes" ("modal" or
  // "buckling"). An unknown key throws instead of giving an empty row, so a mistyped name stops
  // the build.
  for (const Obj& f : to_vector(project().attr("SOLVER_FIELDS")))
    if (equals(f["key"], key) && (!run || equals(f["run"], run))) return f;
  throw KeyError(std::string("no solver setting ") + key);
}

// The (key, translated label) pairs of a choice setting.
Obj choice_pairs(const char* key) {
  Obj out = list();
  for (const Obj& c : to_vector(setting(key)["choices"])) append(out, tuple({c[0], gui::tr(c[1])}));
  return out;
}
// Keeps the order of the pairs and drops the keys. The combobox therefore holds translated text,
// and save needs the same pairs again to get back to the key.
Obj labels(const Obj& pairs_) {
  Obj out = list();
  for (const Obj& p : to_vector(pairs_)) append(out, p[1]);
  return out;
}

// The parts of the Solve form that its builders share.
struct Build {
  Obj self;
  gui::AppRef app;
  // Here p is the project record, s its "solver" entry, and v the dict from setting key to Tk
  // variable. v is the same dict object as the panel's "v" attribute, so whatever a builder adds
  // is seen by save. form stays None until build has created the Settings group.
  Obj p, s, v, form, parent, s_fn;
  Obj text(const char* key, const Obj& value) {
    // The variable is filed under the key of the solver record, which is how save knows where to
    // write it. The dict also keeps it referenced: tkinter unsets a variable when its Python
    // object is collected, and the widget would then go blank.
    Obj var = tk().attr("StringVar")("value"_a = s_fn(value));
    v.set_item(key, var);
    return var;
  }
  Obj flag(const char* key, bool value) {
    Obj var = tk().attr("BooleanVar")("value"_a = boolean(value));
    v.set_item(key, var);
    return var;
  }
  Obj stored(const char* key, Obj fallback = none()) { return get(s, key, fallback); }
  // The entry row of a typed setting in form f: its label, unit and tip from SOLVER_FIELDS,
  // its variable holding the stored value (a missing key shows the setting's default).
  Obj field(const Obj& f, const char* key, const char* run = nullptr) {
    Obj row = setting(key, run);
    Obj var = text(key, stored(key, row["default"]));
    Obj tip = row["tip"];
    return f.attr("entry")(gui::tr(row["label"]), var, "unit"_a = row["unit"].is_none() ? str("") : row["unit"],
                           "tip"_a = tip.is_none() ? str("") : gui::tr(tip));
  }
  // The combobox row of a choice setting.
  Obj combo(const Obj& f, const char* key, const Obj& choices, const Obj& value) {
    // value is the label to show, not the stored key; callers translate it with label_for() first.
    Obj row = setting(key);
    Obj tip = row["tip"];
    v.set_item(key, tk().attr("StringVar")("value"_a = value));
    return f.attr("combo")(gui::tr(row["label"]), v[key], labels(choices),
                           "tip"_a = tip.is_none() ? str("") : gui::tr(tip));
  }
};

// A choice that changes which rows are shown: save(), then refresh(). The choice itself has
// marked the project changed as it was written (watch_edits).
Obj rebuild(const Obj& self) {
  // self is captured by value because the callback outlives the builder that made it. The order
  // matters: the rows are built from stored values, so a refresh before the save would draw the
  // panel for the old choice.
  return gui::callable([self](const std::vector<Obj>&) -> Obj {
    self.attr("save")();
    self.attr("refresh")();
    return none();
  }, "rebuild");
}

void structural(Build& b) {
  Obj a = b.p["analysis"];
  Obj methods = choice_pairs("method");
  // Kept on the panel because save maps the chosen label back to its key with these same pairs.
  b.self.setattr("methods", methods);
  // A stored method that is not among the choices shows as blank. On save the blank matches no
  // label and key_for() falls back to the stored value, so such a method survives opening and
  // saving the panel.
  b.combo(b.form, "method", methods, label_for(methods, b.stored("method", setting("method")["default"]), str("")));
  if (project().attr("STRUCTURAL").contains(a)) {
    b.flag("incompatible_modes", b.stored("incompatible_modes", true_()).truthy());
    b.form.attr("check")(gui::tr("Enhanced quad4 and hex8 (no shear locking)"), b.v["incompatible_modes"]);
  }
  if (equals(a, "static")) {
    Obj behaviours = pairs(kBehaviours);
    b.self.setattr("behaviours", behaviours);
    // Plastic takes precedence if both flags are stored as true: the combobox shows "plastic", and
    // the next save writes plastic true and large_deflection false.
    const bool plastic = b.stored("plastic").truthy(), large = b.stored("large_deflection").truthy();
    Obj current = str(plastic ? "plastic" : large ? "large" : "linear");
    b.v.set_item("behaviour", tk().attr("StringVar")("value"_a = label_for(behaviours, current, str(""))));
    b.form.attr("combo")(
        gui::tr("Material behaviour"), b.v["behaviour"], labels(behaviours),
        "tip"_a = gui::tr("Elastoplastic: von Mises yield with linear hardening, loads applied in steps. 3D or plane "
                          "strain; yield strength and hardening come from the Material step. Large deflection: large "
                          "rotations with small strains (Saint Venant-Kirchhoff), loads applied in steps."),
        "command"_a = rebuild(b.self));
    // Both runs store their step count under "load_steps", and v holds one variable per key. The
    // two conditions exclude each other, so at most one such row exists; the run only selects
    // which label, unit, tip and default it gets.
    if (large && !plastic) b.field(b.form, "load_steps", "large");
    if (plastic) {
      b.field(b.form, "load_steps", "plastic");
      b.form.attr("note")(gui::tr("Plasticity uses standard elements (the enhanced option applies to linear runs). "
                                  "Results: displacement, von Mises stress and equivalent plastic strain (cell means)."));
    }
  }
}

void transient(Build& b) {
  b.field(b.form, "t_dt");
  b.field(b.form, "t_steps");
  Obj histories = label_pairs(project().attr("LOAD_HISTORIES"));
  b.self.setattr("histories", histories);
  Obj history = b.stored("load_history", str("step"));
  b.v.set_item("load_history", tk().attr("StringVar")("value"_a = label_for(histories, history, str(""))));
  b.form.attr("combo")(gui::tr("Load history"), b.v["load_history"], labels(histories),
                       "command"_a = rebuild(b.self));
  // A step history has no ramp or period row to fill in, so load_time is left out. Its stored
  // value stays in the project, since save only writes keys that have a variable in v.
  if (!equals(history, "step")) b.field(b.form, "load_time");
  b.field(b.form, "rayleigh_a");
  b.field(b.form, "rayleigh_b");
  b.form.attr("note")(gui::tr("Starts from rest. Loads from the Loads step are scaled by the load history; the density "
                              "comes from the Material step."));
}

void contact(Build& b) {
  Obj faces = list();
  // With a mesh the faces are its facet sets, in the mesh's order. Without one, the names under
  // the project's boundary conditions are offered, sorted.
  Obj mesh = b.app.mesh();
  if (!mesh.is_none()) faces = builtin("list")(mesh.attr("facet_set_names"));
  else faces = builtin("sorted")(b.p["bcs"]);
  Obj box = widgets().attr("group")(b.parent, gui::tr("Contact"));
  Obj f = widgets().attr("Form")(box).attr("pack")();
  b.flag("contact_on", b.stored("contact_on").truthy());
  f.attr("check")(gui::tr("Contact between two faces"), b.v["contact_on"],
                  "tip"_a = gui::tr("Separate bodies (or parts of one) that may touch: no penetration, Coulomb friction, "
                                    "small displacements and sliding."),
                  "command"_a = rebuild(b.self));
  // With contact off, only the checkbox is built. The face and friction variables then do not
  // exist, so save leaves their stored values alone and they reappear when contact is switched on
  // again.
  if (!b.stored("contact_on").truthy()) return;
  for (const char* key : {"contact_slave", "contact_master"}) {
    Obj face = b.stored(key);
    // A face that was never chosen is stored as None or empty, and shows as a blank box.
    b.v.set_item(key, tk().attr("StringVar")("value"_a = face.truthy() ? face : str("")));
  }
  f.attr("combo")(gui::tr("Contact face (finer mesh)"), b.v["contact_slave"], faces);
  f.attr("combo")(gui::tr("Target face"), b.v["contact_master"], faces);
  for (const char* key : {"friction", "contact_steps", "contact_adjust"}) b.field(f, key);
  f.attr("note")(gui::tr("Results: displacement, contact pressure and friction stress on the contact face."));
}

void flow(Build& b) {
  // The order is fixed by the index below: 0 is steady, 1 is transient. save compares the chosen
  // text with the translated "Steady", so both places must use the same source string.
  Obj steady_labels = list({str(gui::tr("Steady")), str(gui::tr("Transient"))});
  const bool steady = b.stored("steady", true_()).truthy();
  b.v.set_item("steady", tk().attr("StringVar")("value"_a = steady_labels[steady ? 0 : 1]));
  b.form.attr("combo")(gui::tr("Time"), b.v["steady"], steady_labels, "command"_a = rebuild(b.self));
  Obj turbulence = b.stored("turbulence");
  // A project with no turbulence value counts as laminar for the combobox.
  const bool laminar = equals(turbulence.is_none() ? str("laminar") : turbulence, "laminar");
  Obj turb_labels = list({str(gui::tr("Laminar")), str(kSst)});
  b.v.set_item("turbulence", tk().attr("StringVar")("value"_a = turb_labels[laminar ? 0 : 1]));
  b.form.attr("combo")(gui::tr("Turbulence"), b.v["turbulence"], turb_labels,
                       "tip"_a = gui::tr("SST resolves the walls (first cell y+ about 1 or below) unless wall functions are on."),
                       "command"_a = rebuild(b.self));
  if (equals(turbulence, "sst")) {
    b.flag("wall_functions", b.stored("wall_functions").truthy());
    b.form.attr("check")(gui::tr("Wall functions (first cell in the log layer, y+ 30 to 300)"), b.v["wall_functions"]);
  }
  b.flag("energy", b.stored("energy").truthy());
  b.form.attr("check")(gui::tr("Solve the energy equation (temperature)"), b.v["energy"]);
  Obj schemes = choice_pairs("scheme");
  b.self.setattr("schemes", schemes);
  // A scheme this version does not offer shows the default one, which the next save stores.
  b.combo(b.form, "scheme", schemes,
          label_for(schemes, b.stored("scheme", setting("scheme")["default"]), schemes[0][1]));
  // The iteration limit belongs to a steady run, the time step, step count and outer iterations to
  // a transient one. The group not shown keeps its stored values.
  if (steady) {
    b.field(b.form, "max_iter");
  } else {
    for (const char* key : {"dt", "steps", "max_outer"}) b.field(b.form, key);
  }
  for (const char* key : {"tol", "alpha_u", "reference_velocity"}) b.field(b.form, key);

  Obj box = widgets().attr("group")(b.parent, gui::tr("Initial conditions"));
  Obj f = widgets().attr("Form")(box).attr("pack")();
  // The initial state lives beside the solver record, not in it. Its variables therefore go on the
  // panel as "iv" and "it" instead of into v, where save would write them as solver settings.
  Obj initial = get(b.p, "initial", dict());
  Obj velocity = get(initial, "velocity", none());
  if (velocity.is_none()) velocity = list({integer(0), integer(0), integer(0)});
  std::vector<Obj> comps = to_vector(velocity);
  Obj iv = list();
  long long dim = b.p["dim"].as<long long>();
  // One entry per space dimension, bounded by the stored length too: a 2D project with velocity
  // [1, 0, 0] shows two entries, and a stored list of two in 3D also shows two.
  for (long long i = 0; i < dim && i < static_cast<long long>(comps.size()); ++i)
    append(iv, tk().attr("StringVar")("value"_a = b.s_fn(comps[i])));
  b.self.setattr("iv", iv);
  f.attr("vector")(gui::tr("Velocity"), iv, "unit"_a = "velocity");
  Obj it = tk().attr("StringVar")("value"_a = b.s_fn(get(initial, "temperature", none())));
  b.self.setattr("it", it);
  f.attr("entry")(gui::tr("Temperature"), it, "unit"_a = "temperature",
                  "tip"_a = gui::tr("Blank: the fluid's reference temperature."));
}

void run_controls(Build& b) {
  Obj row = ttk().attr("Frame")(b.parent, "style"_a = "Panel.TFrame");
  row.attr("pack")("fill"_a = "x", "pady"_a = pad(16, 6));
  gui::AppRef app = b.app;
  // The callbacks copy the app handle instead of referring to b, which is a local of build and is
  // gone by the time a button is pressed.
  Obj solve = gui::callable([app](const std::vector<Obj>&) -> Obj { return app.solve(); }, "solve");
  Obj stop = gui::callable([app](const std::vector<Obj>&) -> Obj { return app.stop(); }, "stop");
  Obj solve_btn = ttk().attr("Button")(row, "text"_a = gui::tr("Solve"), "style"_a = "Primary.TButton",
                                       "image"_a = app_icon(app, "solve"), "compound"_a = "left", "command"_a = solve);
  solve_btn.attr("pack")("side"_a = "left");
  Obj stop_btn = ttk().attr("Button")(row, "text"_a = gui::tr("Stop"), "image"_a = app_icon(app, "stop"),
                                      "compound"_a = "left", "command"_a = stop);
  stop_btn.attr("pack")("side"_a = "left", "padx"_a = pad(6, 0));
  Obj progress = ttk().attr("Progressbar")(b.parent, "mode"_a = "indeterminate");
  progress.attr("pack")("fill"_a = "x", "pady"_a = pad(6, 2));
  Obj status = gui::set_wrapped(ttk().attr("Label")(b.parent, "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(330),
                                                    "justify"_a = "left"),
                                 app.solve_status());
  status.attr("pack")("anchor"_a = "w");
  b.self.setattr("solve_btn", solve_btn);
  b.self.setattr("stop_btn", stop_btn);
  b.self.setattr("progress", progress);
  b.self.setattr("status", status);
  // Comes last, after the buttons, bar and status label have been attached to the panel, since
  // those attributes are how code outside this function reaches them.
  app.sync_running();
}

bool is_key(const Obj& key, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (equals(key, n)) return true;
  return false;
}

// Whether a setting is stored by the whole-number rule (the step counts of SOLVER_FIELDS).
bool whole_rule(const Obj& key) {
  // Matches by key alone, whatever the run: one row with the whole flag is enough to make the rule
  // apply to that key.
  for (const Obj& f : to_vector(project().attr("SOLVER_FIELDS")))
    if (f["key"] == key && f["whole"].truthy()) return true;
  return false;
}

// A step count: a whole number as an integer, any other number or text as _f gives it (_f
// keeps inf and nan as their text, so every float here has a whole-number counterpart).
Obj whole(const Obj& x) {
  // For example 20.0 becomes the integer 20, while 2.5 stays a float. Python's int() does the
  // conversion, so a large value such as 1e20 does not overflow. None and text are not floats and
  // pass through unchanged.
  if (PyFloat_Check(x.get())) {
    double d = x.as<double>();
    if (std::isfinite(d) && d == std::floor(d)) return builtin("int")(x);
  }
  return x;
}

}  // namespace

void add_solve(Module& m) {
  Class c(m, "SolvePanel", {m.attr("Panel")}, "The Solve step: solver settings of the analysis, Solve and Stop.");
  c.attr("title", str(N_("Solve")));
  c.def("build", "self, parent", [](Args& a) -> Obj {
    Obj self = a.self(), parent = a["parent"], p = self.attr("p");
    Obj analysis = p["analysis"];
    for (const Subtitle& st : kSubtitles)
      if (equals(analysis, st.analysis)) self.setattr("subtitle", str(st.text));
    // The subtitle is set before the base class builds, so it is already in place for that call.
    super(a).attr("build")(parent);
    Build b{self, gui::AppRef::of(self), p, p["solver"], dict(), none(), parent, a.module().attr("_s")};
    self.setattr("v", b.v);
    Obj box = widgets().attr("group")(parent, gui::tr("Settings"));
    b.form = widgets().attr("Form")(box).attr("pack")();
    // "modes" is shared by the modal and buckling runs, so the analysis picks the row that
    // supplies label and default.
    if (equals(analysis, "modal") || equals(analysis, "buckling"))
      b.field(b.form, "modes", equals(analysis, "modal") ? "modal" : "buckling");
    if (equals(analysis, "cfd")) {
      flow(b);
    } else {
      // Every analysis except "cfd" passes through here; a thermal run gets the method row and
      // none of the later ones.
      structural(b);
      if (equals(analysis, "static")) contact(b);
      if (equals(analysis, "transient")) transient(b);
    }
    run_controls(b);
    // Every setting goes into the project as it is written; the choices that change which
    // rows are shown rebuild the step besides.
    Obj fields = builtin("list")(b.v.attr("values")());
    if (self.hasattr("iv")) {
      // The flow variables are not in v, so they are added by hand to be watched like the rest.
      for (const Obj& var : to_vector(self.attr("iv"))) append(fields, var);
      append(fields, self.attr("it"));
    }
    // Must follow all the builders: a variable created after the list was taken would not be in
    // it.
    watch_edits(self, fields);
    return none();
  });
  c.def(
      "save", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), p = self.attr("p"), s = p["solver"], f = a.module().attr("_f");
        Obj boolean_var = tk().attr("BooleanVar");
        // Only the rows on display have a variable, so hidden settings keep what the project
        // holds. The branch order matters: choices hold translated labels and must be turned into
        // keys before the general cases at the end, which read the variable as a number through
        // _f.
        for (auto& [key, var] : items(self.attr("v"))) {
          Obj val = var.attr("get")();
          if (equals(key, "steady")) {
            s.set_item("steady", boolean(val == str(gui::tr("Steady"))));
          } else if (equals(key, "turbulence")) {
            // The label "k-omega SST" is the same in every language, so its prefix identifies it;
            // any other text is stored as laminar.
            s.set_item("turbulence", str(builtin("str")(val).attr("startswith")("k-omega").truthy() ? "sst" : "laminar"));
          } else if (var.isinstance(boolean_var)) {
            s.set_item(key, boolean(val.truthy()));
          } else if (equals(key, "method")) {
            s.set_item(key, key_for(self.attr("methods"), val, get(s, "method", setting("method")["default"])));
          } else if (equals(key, "behaviour")) {
            // One combobox sets two flags. Choosing large deflection stores plastic false and
            // large_deflection true; choosing linear stores both as false.
            Obj kind = key_for(self.attr("behaviours"), val, none());
            if (kind.is_none()) continue;  // an unknown label leaves both flags as stored
            s.set_item("plastic", boolean(equals(kind, "plastic")));
            s.set_item("large_deflection", boolean(equals(kind, "large")));
          } else if (equals(key, "load_history")) {
            s.set_item(key, key_for(self.attr("histories"), val, get(s, "load_history", str("step"))));
          } else if (is_key(key, {"contact_slave", "contact_master"})) {
            // Face names are stored exactly as shown, without the number conversion of the typed
            // fields.
            s.set_item(key, val);
          } else if (whole_rule(key)) {
            s.set_item(key, whole(f(var)));
          } else if (equals(key, "scheme")) {
            s.set_item(key, key_for(self.attr("schemes"), val, setting("scheme")["default"]));
          } else {
            s.set_item(key, f(var));
          }
        }
        if (self.hasattr("iv")) {
          // The stored velocity has at least three components. In 2D the two entries are read and
          // 0.0 is appended as the third.
          Obj initial = p["initial"], velocity = list();
          for (const Obj& var : to_vector(self.attr("iv"))) append(velocity, f(var));
          while (velocity.len() < 3) append(velocity, floating(0.0));
          initial.set_item("velocity", velocity);
          Obj it = self.attr("it");
          // A blank or all-space entry is stored as None, which stands for the fluid's reference
          // temperature; anything else goes through _f.
          Obj text = builtin("str")(it.attr("get")()).attr("strip")();
          initial.set_item("temperature", text.truthy() ? f(it) : none());
        }
        return none();
      },
      "Copies the settings into the project's solver record (and a flow run's initial state).");
  c.def_void(
      "view", "self", mesh_step_view,
      "Shows the mesh, or what the Mesh step shows without one.");
  c.finish();
}

}  // namespace kx::panels
