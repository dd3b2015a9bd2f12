// The Units page of the Preferences dialog: a unit preset, or a unit for every quantity kind
// (which makes the set "Custom"). The System choice and the unit rows keep each other
// consistent; nothing is stored until Apply.
#include "preferences.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::prefs {
namespace {

// The unit module's labels of its presets (kelmora.units.PRESET_LABELS, plain English there),
// repeated here so that the catalogues hold them: the System choice shows them with tr.
[[maybe_unused]] const char* const kPresetLabels[] = {
    gui::N_("SI (m, N, Pa)"),
    gui::N_("Engineering (mm, N, MPa)"),
    gui::N_("US customary (in, lbf, psi, °F)"),
};

Obj units_mod() { return import("kelmora.units"); }

// The stored units entry as the unit rows read it: a preset name and a custom dictionary,
// each its default where the stored one is of another type.
Obj readable_units(const Obj& s) {
  Obj u = entry(s, "units", dict());
  Obj custom = entry(u, "custom", dict());
  Obj clean = dict();
  clean.set_item("preset", entry(u, "preset", str("si")));
  clean.set_item("custom", PyDict_Check(custom.get()) ? custom : dict());
  Obj out = dict();
  out.set_item("units", clean);
  return out;
}

void build(const Obj& self, const Obj& nb) {
  Obj tk = gui::tk(), ttk = gui::ttk();
  Obj s = self.attr("s");
  Obj page = self.attr("_page")(nb, gui::tr("Units"));
  Obj form = packed_form(page);

  Choices presets = choices(units_mod().attr("PRESET_LABELS"));
  presets.keys.push_back(str("custom"));
  presets.labels.push_back(str(gui::tr("Custom")));
  self.setattr("preset_keys", presets.key_list());
  // A preset this version does not know shows SI, as the unit rows do.
  Obj stored = entry(entry(s, "units", dict()), "preset", str("si"));
  self.setattr("preset", string_var(self, presets.label_of(stored, "si")));
  form.attr("combo")(gui::tr("System"), self.attr("preset"), presets.label_list(),
                     "command"_a = self.attr("_preset_changed"));
  form.attr("note")(gui::tr("Kelmora always calculates in SI; units only change what you type and read."));

  Obj holder = ttk.attr("Frame")(page, "style"_a = "Panel.TFrame");
  holder.attr("pack")("fill"_a = "both", "expand"_a = true, "pady"_a = tuple({integer(6), integer(0)}));
  Obj canvas = tk.attr("Canvas")(holder, "background"_a = gui::color_obj("panel"), "highlightthickness"_a = 0,
                                 "height"_a = 300);
  Obj bar = ttk.attr("Scrollbar")(holder, "orient"_a = "vertical", "command"_a = canvas.attr("yview"));
  canvas.attr("configure")("yscrollcommand"_a = bar.attr("set"));
  canvas.attr("pack")("side"_a = "left", "fill"_a = "both", "expand"_a = true);
  bar.attr("pack")("side"_a = "right", "fill"_a = "y");
  Obj inner = ttk.attr("Frame")(canvas, "style"_a = "Panel.TFrame");
  canvas.attr("create_window")(0, 0, "window"_a = inner, "anchor"_a = "nw");
  gui::bind(inner, "<Configure>", gui::callable([canvas](const std::vector<Obj>&) -> Obj {
              canvas.attr("configure")("scrollregion"_a = canvas.attr("bbox")("all"));
              return none();
            }, "scroll_region"));
  self.setattr("units_canvas", canvas);
  Obj rows = packed_form(inner);

  Obj system = import("kelmora.gui.look").attr("unit_system")(readable_units(s));
  Obj labels = units_mod().attr("KIND_LABELS");
  Obj kind_vars = dict();
  self.setattr("kind_vars", kind_vars);
  for (auto& [kind, table] : items(units_mod().attr("KINDS"))) {
    Obj var = string_var(self, system.attr("unit")(kind));
    kind_vars.set_item(kind, var);
    rows.attr("combo")(gui::tr(labels[kind]), var, builtin("list")(table), "command"_a = self.attr("_custom"))
        .attr("configure")("width"_a = 16);
  }
}

// Sets every unit row to the units of the preset picked; "Custom" changes nothing.
void preset_changed(const Obj& self) {
  Obj text = self.attr("preset").attr("get")();
  Obj key;
  for (auto& [k, label] : items(units_mod().attr("PRESET_LABELS")))
    if (str(gui::tr(label.as<std::string>().c_str())) == text) key = k;
  if (key.is_null()) return;
  Obj units = units_mod().attr("PRESETS")[key];
  for (auto& [kind, var] : items(self.attr("kind_vars"))) var.attr("set")(units[kind]);
}

// Shows the first preset whose units are those of every row, else "Custom".
void custom(const Obj& self) {
  auto rows = items(self.attr("kind_vars"));
  std::vector<std::pair<Obj, Obj>> chosen;
  for (auto& [kind, var] : rows) chosen.emplace_back(kind, var.attr("get")());
  Obj all = units_mod().attr("PRESETS");
  for (auto& [key, label] : items(units_mod().attr("PRESET_LABELS"))) {
    Obj units = all[key];
    bool match = true;
    for (auto& [kind, unit] : chosen)
      if (!units.contains(kind) || !(units[kind] == unit)) {
        match = false;
        break;
      }
    if (match) {
      self.attr("preset").attr("set")(str(gui::tr(label.as<std::string>().c_str())));
      return;
    }
  }
  self.attr("preset").attr("set")(str(gui::tr("Custom")));
}

}  // namespace

void add_units(Class& c) {
  c.def("_units", "self, nb", [](Args& a) -> Obj {
    build(a.self(), a["nb"]);
    return none();
  }, "Builds the Units page: the System choice and a unit row for every quantity kind.");
  c.def_void("_preset_changed", "self", preset_changed, "The System choice: sets every unit row to the preset picked.");
  c.def_void("_custom", "self", custom, "A unit row: shows the preset that the rows now match, or Custom.");
}

}  // namespace kx::prefs
