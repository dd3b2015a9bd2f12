// The Material step: the solid of the structural and thermal analyses, or the fluid of a flow
// analysis, taken from the materials library or typed in display units. Every keystroke goes
// into the project in SI at once; the entry keeps its library name while its values are the
// library's (to one part in a million) and becomes "Custom" on the first that is not.
#include <algorithm>
#include <cmath>

#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {
namespace {

using gui::N_;

// The keys do triple duty: they index the project entry, the panel's vars dictionary and the
// library rows that give label and unit. A key must therefore be spelled the same in all three
// places.
struct Group {
  const char* heading;  // nullptr: the fluid's form, inside the "Fluid" box
  std::vector<const char*> keys;
  bool plastic_note;
};
const Group kElastic{N_("Elastic"), {"E", "nu", "density"}, false};
const Group kPlastic{N_("Plastic (von Mises, linear hardening)"), {"yield_stress", "hardening"}, true};
const Group kThermal{N_("Thermal"), {"conductivity", "specific_heat", "thermal_expansion"}, false};
// "density", "conductivity" and "specific_heat" occur in the solid groups too, so a key alone does
// not tell which label or tip applies; row_of and _tip also ask for the kind.
const Group kFluid{nullptr,
                   {"density", "viscosity", "conductivity", "specific_heat", "expansion", "reference_temperature"},
                   false};

// The order returned is the order on screen. Only a static analysis gets the plastic group, so in
// the others yield_stress and hardening have no variable, and save() neither rewrites nor compares
// them. The pointers lead to constants of this file and stay valid after the call.
std::vector<const Group*> groups_of(const Obj& analysis, bool fluid) {
  if (fluid) return {&kFluid};
  if (equals(analysis, "static")) return {&kElastic, &kPlastic, &kThermal};
  if (equals(analysis, "thermal")) return {&kThermal, &kElastic};
  return {&kElastic, &kThermal};
}

// Reads the attribute that build() sets, not the project's current analysis, so _entry, _tip and
// save() keep to the kind that is on screen until the step is built again.
bool is_fluid(const Obj& self) { return self.attr("fluid").truthy(); }
const char* kind_of(const Obj& self) { return is_fluid(self) ? "fluid" : "solid"; }
Obj library() { return import("kelmora.gui.library"); }

// The library row (key, label, kind) of a property key.
std::vector<Obj> row_of(bool fluid, const Obj& key) {
  for (const Obj& row : to_vector(library().attr(fluid ? "FLUID_ROWS" : "SOLID_ROWS"))) {
    std::vector<Obj> r = gui::unpack(row, 3);
    if (r[0] == key) return r;
  }
  // A key without a library row is its own label and has no unit; build_form turns that None into
  // an empty unit text.
  return {key, key, none()};
}

// The library record of the entry's name, or None.
Obj record_of(const Obj& self, const Obj& name) {
  return import("kelmora.materials").attr("find")(name, kind_of(self));
}

// Python's float() would read True as 1.0, so booleans are turned away first. Text such as "2.5"
// counts as a number; None and unreadable text give no value. Errors other than ValueError and
// TypeError go on to the caller, for example the OverflowError of a huge integer.
std::optional<double> as_number(const Obj& v) {
  if (PyBool_Check(v.get())) return std::nullopt;
  try {
    return to_float(builtin("float")(v));
  } catch (const error_already_set&) {
    if (!clear_error_if({PyExc_ValueError, PyExc_TypeError})) throw;
    return std::nullopt;
  }
}

// Zero is a value, not a blank: only None and the empty string pass. A text of spaces is not blank
// here, but save() strips the field text first and stores None for it.
bool blank(const Obj& v) { return v.is_none() || (PyUnicode_Check(v.get()) && !v.truthy()); }

// A blank against a number is a difference. The tolerance follows the larger value: 210e9 against
// 210.0001e9 differs by 1e5, within about 2.1e5, and is equal; 210.001e9 differs by 1e6 and is
// not. A library value of 0 is thus not matched by a small number such as 1e-9.
bool same(const Obj& a, const Obj& b) {
  if (blank(a) && blank(b)) return true;
  std::optional<double> x = as_number(a), y = as_number(b);
  if (!x || !y) return false;
  return std::fabs(*x - *y) <= 1e-6 * std::max({std::fabs(*x), std::fabs(*y), 1e-300});
}

// Makes one variable per key of the groups shown and collects them in a fresh vars dictionary,
// which save(), show_name() and open_library() go through later. The fluid's form goes into the
// given box under the library row; each solid group gets a box of its own in parent.
void build_form(const Obj& self, const Obj& parent, const Obj& box, const Obj& entry, const Obj& s) {
  Obj vars = dict();
  self.setattr("vars", vars);
  const bool fluid = is_fluid(self);
  for (const Group* g : groups_of(self.attr("p")["analysis"], fluid)) {
    Obj holder = g->heading ? widgets().attr("group")(parent, gui::tr(g->heading)) : box;
    Obj form = widgets().attr("Form")(holder).attr("pack")();
    for (const char* key : g->keys) {
      std::vector<Obj> row = row_of(fluid, str(key));
      Obj var = s(get(entry, key, none()));
      vars.set_item(key, var);
      form.attr("entry")(gui::tr(row[1]), var, "unit"_a = row[2].is_none() ? str("") : row[2],
                         "tip"_a = self.attr("_tip")(key));
    }
    if (g->plastic_note) form.attr("note")(gui::tr("Used when Elastoplastic is chosen in the Solve step (3D or plane strain)."));
  }
}

}  // namespace

void add_material(Module& m) {
  m.def(
      "_same", "a, b", [](Args& a) { return boolean(same(a["a"], a["b"])); },
      "Whether two material values count as equal: both blank, or numbers within one part in a million.");

  // The base class is read from the module at this point, so Panel must have been registered
  // before add_material runs.
  Class c(m, "MaterialPanel", {m.attr("Panel")}, "The Material step: the solid or fluid and its properties.");
  c.attr("title", str(N_("Material")));
  c.def("build", "self, parent", [](Args& a) -> Obj {
    Obj self = a.self(), parent = a["parent"];
    gui::AppRef app = gui::AppRef::of(self);
    const bool fluid = equals(self.attr("p")["analysis"], "cfd");
    // Set before anything else is built, because _entry, build_form and the tips choose between
    // solid and fluid by this attribute.
    self.setattr("fluid", boolean(fluid));
    self.setattr("subtitle", str(fluid ? N_("Properties of the fluid.") : N_("Properties of the solid.")));
    super(a).attr("build")(parent);
    Obj entry = self.attr("_entry")();
    Obj box = widgets().attr("group")(parent, fluid ? gui::tr("Fluid") : gui::tr("Solid"));
    Obj row = ttk().attr("Frame")(box, "style"_a = "Panel.TFrame");
    row.attr("pack")("fill"_a = "x");
    // The button is packed first: when the row is narrow the name wraps, the button stays whole.
    ttk().attr("Button")(row, "text"_a = gui::tr("Library..."), "image"_a = app_icon(app, "material"),
                         "compound"_a = "left", "command"_a = call_later(self, "open_library"))
        .attr("pack")("side"_a = "right");
    Obj name = ttk().attr("Label")(row, "text"_a = "", "style"_a = "Panel.TLabel", "wraplength"_a = gui::px(230),
                                   "justify"_a = "left");
    name.attr("pack")("side"_a = "left", "fill"_a = "x", "expand"_a = true_());
    self.setattr("name_label", name);
    build_form(self, parent, box, entry, a.module().attr("_sv"));
    Obj info = ttk().attr("Label")(parent, "text"_a = "", "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(330),
                                   "justify"_a = "left");
    info.attr("pack")("anchor"_a = "w", "pady"_a = pad(6, 0));
    self.setattr("info", info);
    // Only now: the fields have shown their stored values in display units, which is no edit.
    for (auto& [key, var] : items(self.attr("vars"))) gui::trace(var, "write", call_on_write(self, "after_edit"));
    // Called by hand once, since no trace has fired yet. It needs name_label, info and vars, so it
    // comes after all three are set.
    self.attr("show_name")();
    return none();
  });
  c.def(
      "_tip", "self, key",
      [](Args& a) -> Obj {
        Obj key = a["key"];
        if (equals(key, "hardening"))
          return str(gui::tr("Slope of yield stress against equivalent plastic strain; 0 is perfectly plastic."));
        if (equals(key, "expansion")) return str(gui::tr("Only with gravity and the energy equation (buoyancy)."));
        if (equals(key, "thermal_expansion"))
          return str(gui::tr("Kept with the material; the solvers do not yet use thermal strain."));
        if (equals(key, "specific_heat"))
          return str(is_fluid(a.self()) ? gui::tr("Only with the energy equation.")
                                        : gui::tr("Kept with the material; steady conduction needs only the conductivity."));
        return str("");
      },
      "The help text of a property key (empty: no tooltip).");
  // Looked up afresh on each call. save() and open_library() write into the returned object, which
  // is how edits reach the project without a separate store step.
  c.def(
      "_entry", "self", [](Args& a) { return a.self().attr("p")[is_fluid(a.self()) ? "fluid" : "material"]; },
      "The edited entry: the project's fluid or material dictionary.");
  c.def(
      "show_name", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), entry = self.attr("_entry")();
        Obj name = get(entry, "name", none());
        // A missing or empty name is only displayed as "Custom"; the entry itself is not changed
        // here.
        if (!name.truthy()) name = str("Custom");
        Obj rec = record_of(self, name);
        gui::set_wrapped(self.attr("name_label"), equals(name, "Custom") ? str(gui::tr("Custom values")) : gui::tr(name));
        Obj note = gui::tr(import("kelmora.gui.project").attr("SOLID_NOTE"));
        if (rec.is_none()) {
          gui::set_wrapped(self.attr("info"), note);
          return none();
        }
        Obj source = get(rec, "source", str(""));
        // Full stops at the end are removed before one is added, so a source "Handbook." reads
        // "Source: Handbook." and not with two stops.
        std::string text =
            gui::tr("Source: {source}", "source"_a = source).attr("rstrip")(".").as<std::string>() + ".";
        Obj vars = self.attr("vars");
        Obj shown_assumed = get(rec, "assumed", none());
        std::string names;
        // Labels are written in lower case inside the sentence, except in German, which writes
        // its nouns with a capital, and a name (Poisson's ratio).
        const bool nouns_capitalised = equals(import("kelmora.gui.translations").attr("language")(), "de");
        for (const Obj& key : to_vector(shown_assumed.truthy() ? shown_assumed : list())) {
          // Only properties with a field in the present form are named. An assumed yield stress,
          // for instance, goes unmentioned in a thermal analysis.
          if (!vars.contains(key)) continue;
          Obj label = gui::tr(row_of(is_fluid(self), key)[1]);
          if (!equals(key, "nu") && !nouns_capitalised) label = label.attr("lower")();
          if (!names.empty()) names += ", ";
          names += label.as<std::string>();
        }
        if (!names.empty())
          text += " " + format(gui::tr("Assumed or estimated: {names}."), "names"_a = names);
        text += " " + note.as<std::string>();
        gui::set_wrapped(self.attr("info"), str(text));
        return none();
      },
      "Shows the material's name and its source line.");
  c.def(
      "open_library", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        Obj entry = self.attr("_entry")();
        Obj lib = library();
        Obj chosen = lib.attr("LibraryDialog")(app.root(), kind_of(self), get(entry, "name", none())).attr("run")();
        if (chosen.is_none()) return none();
        // The entry takes the record before the fields do, so show_name() below already finds the
        // new name.
        lib.attr("apply_to")(entry, chosen);
        // The fields follow the library's values; their traces must not save them back.
        self.setattr("_loading", true_());
        try {
          for (auto& [key, var] : items(self.attr("vars")))
            widgets().attr("set_si")(var, chosen.attr("get")(key));
        } catch (...) {
          // The flag must fall on the error path too: while it is true, after_edit() returns at
          // once and later typing would not reach the project.
          quietly([&] { self.setattr("_loading", false_()); });
          throw;
        }
        self.setattr("_loading", false_());
        self.attr("show_name")();
        // Reported once for the whole material, after all fields are set, instead of once per
        // field.
        app.changed();
        return none();
      },
      "Takes a material from the library window.");
  c.def(
      "after_edit", "self, field=None",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // The attribute need not exist before the first choice from the library, hence the default
        // of false.
        if (self.attr_or("_loading", false_()).truthy()) return none();
        // save() may rename the entry to "Custom", so it has to run before show_name() reads the
        // name.
        self.attr("save")();
        self.attr("show_name")();
        gui::AppRef::of(self).changed("field"_a = a["field"]);
        return none();
      },
      "A field's text changed: saves it and marks the project changed (field: the written field's\n"
      "variable, whose writes in a row make one undo step).");
  // Rewrites every field shown, then compares the stored values with the library record. The
  // renaming goes one way: typing the old value back does not restore the library name, because
  // nothing here sets one.
  c.def(
      "save", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), entry = self.attr("_entry")(), f = a.module().attr("_f");
        Obj vars = self.attr("vars");
        for (auto& [key, var] : items(vars)) {
          // An emptied field, or one holding only spaces, is stored as None rather than handed to
          // the number conversion.
          Obj text = builtin("str")(var.attr("get")()).attr("strip")();
          entry.set_item(key, text.truthy() ? f(var) : none());
        }
        Obj name = get(entry, "name", none());
        Obj rec = record_of(self, name.truthy() ? name : str(""));
        if (rec.is_none()) return none();
        // The comparison uses the values just stored in SI, not the field texts, so the display
        // unit does not matter. With 210e9 in the library, a stored 211e9 is off by 1e9 against a
        // tolerance of 2.11e5, and the entry becomes "Custom".
        for (auto& [key, var] : items(vars))
          if (!same(rec.attr("get")(key), get(entry, key.as<std::string>().c_str(), none()))) {
            entry.set_item("name", "Custom");
            break;
          }
        return none();
      },
      "Copies the fields into the project in SI; renames the entry \"Custom\" when it left the library values.");
  c.def_void(
      "view", "self", mesh_step_view,
      "Shows what the Mesh step shows.");
  c.finish();
}

}  // namespace kx::panels
