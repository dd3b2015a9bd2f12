// kelmora.gui.look: puts the preferences that touch every window into force on a Tk root:
// the interface language, the palette, the display units, the option-database colours of
// plain menus, lists and text widgets, the bundled typefaces, the pixel scale and the
// widget styles. It keeps nothing between calls and loads nothing heavy: Matplotlib is
// reached only through the translations, and only when the caller asks for it.
//
// Everything that can be refused (the palette, the units, the scale, the option values)
// is built and checked before the first change, so a failure leaves the previous look whole.
#include "kx_gui.hpp"
#include "kx_py.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace {

struct OptionEntry {
  const char* pattern;
  const char* role;   // a palette role, or nullptr for the fixed value below
  const char* text;   // fixed text value
  int number;         // fixed number value, when neither role nor text is given
};

// The option-database entries, added in this order.
const OptionEntry kOptions[] = {
    {"*Menu.background", "panel", nullptr, 0},
    {"*Menu.foreground", "ink", nullptr, 0},
    {"*Menu.activeBackground", "accent_soft", nullptr, 0},
    {"*Menu.activeForeground", "ink", nullptr, 0},
    {"*Menu.disabledForeground", "muted", nullptr, 0},
    {"*Menu.relief", nullptr, "flat", 0},
    {"*Menu.activeBorderWidth", nullptr, nullptr, 0},
    {"*Menu.borderWidth", nullptr, nullptr, 1},
    {"*Listbox.background", "panel", nullptr, 0},
    {"*Listbox.foreground", "ink", nullptr, 0},
    {"*Listbox.selectBackground", "accent", nullptr, 0},
    {"*Listbox.selectForeground", "on_accent", nullptr, 0},
    {"*Text.background", "panel", nullptr, 0},
    {"*Text.foreground", "ink", nullptr, 0},
    {"*Text.insertBackground", "ink", nullptr, 0},
};

Obj translations() { return import("kelmora.gui.translations"); }
using kx::gui::widgets;

Obj unit_system(const Obj& s) {
  Obj u = get(s, "units", dict());
  Obj preset = get(u, "preset", str("si"));
  Obj cls = import("kelmora.units").attr("UnitSystem");
  if (equals(preset, "custom")) return cls.attr("preset")("si", get(u, "custom", dict()));
  // A preset this version does not know (a newer settings file) shows SI.
  bool known = PyUnicode_Check(preset.get()) && import("kelmora.units").attr("PRESETS").contains(preset);
  return cls.attr("preset")(known ? preset : str("si"));
}

// The option entries for a palette, as (pattern, value) pairs.
std::vector<std::pair<const char*, Obj>> option_values(const Obj& palette) {
  std::vector<std::pair<const char*, Obj>> out;
  for (const OptionEntry& e : kOptions) {
    Obj value = e.role ? palette[e.role] : e.text ? str(e.text) : integer(e.number);
    out.emplace_back(e.pattern, value);
  }
  return out;
}

}  // namespace

namespace {

// Tk's own dialogs (the question boxes, the file and colour choosers) take their words from
// Tk's message catalogue in the locale of the program's environment, whatever the interface
// language: a French window asked "Save changes?" in French with the answers Yes, No and
// Cancel. They are given the interface language, with the words of the program's catalogues
// (Tk's own have no Hindi, Kannada or Japanese). The texts are Tk's, "&" before the letter
// underlined and "%1$s" where Tk puts the file or folder.
constexpr const char* kTkDialogTexts[] = {
    gui::N_("&Yes"),
    gui::N_("&No"),
    gui::N_("&Cancel"),
    gui::N_("&OK"),
    gui::N_("&Open"),
    gui::N_("&Save"),
    gui::N_("&Directory:"),
    gui::N_("File &name:"),
    gui::N_("Files of &type:"),
    gui::N_("File \"%1$s\" already exists.\nDo you want to overwrite it?"),
    gui::N_("File \"%1$s\"  does not exist."),
    gui::N_("Directory \"%1$s\" does not exist."),
    gui::N_("Invalid file name \"%1$s\"."),
    gui::N_("Cannot change to the directory \"%1$s\".\nPermission denied."),
    gui::N_("&Red"),
    gui::N_("&Green"),
    gui::N_("&Blue"),
    gui::N_("&Selection:"),
    gui::N_("Color"),
};

void tk_dialog_language(const Obj& root) {
  Obj tk = root.attr("tk");
  std::string lang = translations().attr("language")().str();
  gui::tcl_guard([&] {
    tk.attr("call")("::msgcat::mclocale", lang);
    for (const char* text : kTkDialogTexts) {
      Obj said = str(gui::tr(text));
      if (said == str(text)) continue;
      tk.attr("call")("namespace", "eval", "::tk", tk.attr("call")("list", "::msgcat::mcset", lang, text, said));
    }
  });
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__",
        "Applies the look of the preferences (language, palette, display units, option colours,\n"
        "typefaces, pixel scale and widget styles) at start-up and after a change: apply_look\n"
        "and unit_system.");
  // Loaded with the module, as the start-up expects: only the light ones.
  import("tkinter.ttk");
  import("kelmora.units");
  translations();
  widgets();

  m.def(
      "unit_system", "s", [](Args& a) { return unit_system(a["s"]); },
      "The UnitSystem of the display units chosen in the settings s: a preset, or \"custom\"\n"
      "units laid over SI.");
  m.def(
      "apply_look", "root, settings, matplotlib=False",
      [](Args& a) -> Obj {
        Obj root = a["root"], s = a["settings"];
        Obj w = widgets(), tr = translations();
        // First what can fail, with nothing changed yet.
        Obj palette = w.attr("make_palette")(get(s, "theme", str("light")), get(s, "accent", str("blue")));
        Obj system = unit_system(s);
        double scale = to_float(builtin("float")(get(s, "ui_scale", floating(1.0))));
        auto options = option_values(palette);

        // 1-2. Language, and the plotting fonts for the language now in force.
        tr.attr("set_language")(get(s, "language", str("en")));
        if (a["matplotlib"].truthy()) import("kelmora.gui.fonts").attr("configure_matplotlib")(tr.attr("language")());
        tk_dialog_language(root);
        // 3. The palette, refilled in place: other modules hold this very dict.
        Obj pal = w.attr("PAL");
        pal.attr("clear")();
        pal.attr("update")(palette);
        // 4-6. Units, scale, option colours.
        w.attr("set_units")(system);
        for (auto& [pattern, value] : options) root.attr("option_add")(pattern, value);
        // 7-9. Typefaces, pixel scale, fonts and styles.
        import("kelmora.gui.fonts").attr("register_bundled")();
        w.attr("set_pixel_scale")(root, scale);
        Obj family = import("kelmora.gui.fonts").attr("tk_font_family")(root, tr.attr("language")());
        w.attr("field_keys")(root);
        import("kelmora.gui.skin");  // hands the drawn look's installer to the styles
        return w.attr("setup_style")(root, scale, family);
      },
      "Puts the language, palette, units, option colours, typefaces, pixel scale and styles\n"
      "(and the text fields' keys) of settings into force on root; with matplotlib, the plotting fonts too. Returns the\n"
      "ttk.Style. Settings that cannot be applied raise before anything changed.");
}
