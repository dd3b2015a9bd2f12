// The Appearance page of the Preferences dialog: theme, accent colour, interface size and
// language, and which interface languages are not installed. Nothing acts until Apply.
#include "choices.hpp"
#include "preferences.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::prefs {
namespace {

const int kSwatch = 22;  // the swatch canvases, in screen pixels

// The stored interface size as a number; 1.0 when it is missing or not a number.
double stored_scale(const Obj& s) {
  Obj v = entry(s, "ui_scale", floating(1.0));
  try {
    return to_float(v);
  } catch (const error_already_set&) {
    if (clear_error_if({PyExc_ValueError, PyExc_TypeError, PyExc_OverflowError}))
      return 1.0;
    throw;
  }
}

// The languages whose script needs shaping (vowel signs placed before their consonant,
// conjuncts joined), which Tk and the plotting library draw letter by letter.
const char* const kShaped[] = {"hi", "kn"};

// Their names drawn shaped (widgets.shaped_image) as one picture for a label; None where
// Pillow lacks its text layout or no typeface of their scripts is installed.
Obj shaped_names(const Obj& self, const std::vector<std::pair<Obj, Obj>>& langs) {
  Obj widgets = gui::widgets(), ink = gui::color_obj("ink");
  const long long size = gui::px(16);
  std::string shown;  // the names that can be drawn, apart
  for (const auto& [code, name] : langs)
    if (!widgets.attr("shaped_image")(name, size, ink).is_none()) shown += (shown.empty() ? "" : "    ") + name.as<std::string>();
  if (shown.empty()) return none();
  Obj picture = widgets.attr("shaped_image")(shown, size, ink);
  return picture.is_none() ? none() : import("PIL.ImageTk").attr("PhotoImage")(picture, "master"_a = self);
}

// Says which languages are drawn unshaped, and shows their names as they should look.
void shaping_note(const Obj& self, const Obj& form, const Obj& langs) {
  std::vector<std::pair<Obj, Obj>> shaped;
  for (const Obj& pair : to_vector(langs)) {
    std::vector<Obj> cn = gui::unpack(pair, 2);
    for (const char* code : kShaped)
      if (equals(cn[0], code)) shaped.emplace_back(cn[0], cn[1]);
  }
  if (shaped.empty()) return;
  form.attr("note")(gui::tr("Hindi and Kannada are drawn unshaped in the window's texts and in PDF and SVG files: the "
                       "window's toolkit (Tk 8.6) and the plotting library (Matplotlib 3.6) place each letter on its own "
                       "there, so vowel signs and conjuncts are not joined. The plots, the drawing sheet and the 3D view's "
                       "title and colour scale are drawn shaped on the screen and in PNG pictures. Their names as they "
                       "should look:"));
  Obj picture = shaped_names(self, shaped);
  if (picture.is_none()) return;
  self.setattr("_shaped_names", picture);  // kept: Tk shows an image only while Python holds it
  form.attr("widget")(gui::ttk().attr("Label")(form.attr("frame"), "image"_a = picture, "style"_a = "Panel.TLabel"));
}

void accent_cell(const Obj& self, const Obj& row, const Obj& key, const Obj& colour, const Obj& label) {
  Obj cell = gui::ttk().attr("Frame")(row, "style"_a = "Panel.TFrame");
  cell.attr("pack")("side"_a = "left", "padx"_a = tuple({integer(0), integer(10)}));
  gui::tk()
      .attr("Canvas")(cell, "width"_a = kSwatch, "height"_a = kSwatch, "background"_a = colour,
                      "highlightthickness"_a = 1, "highlightbackground"_a = gui::color_obj("line"))
      .attr("pack")();
  gui::ttk()
      .attr("Radiobutton")(cell, "text"_a = label, "value"_a = key, "variable"_a = self.attr("accent"))
      .attr("pack")();
}

void build(const Obj& self, const Obj& nb) {
  Obj s = self.attr("s");
  Obj form = packed_form(self.attr("_page")(nb, gui::tr("Appearance")));
  Obj widgets = gui::widgets();

  // A theme this version does not have shows, and is stored as, the light one.
  Choices themes = choices(widgets.attr("THEME_LABELS"));
  self.setattr("theme", string_var(self, themes.label_of(entry(s, "theme", str("light")), "light")));
  form.attr("combo")(gui::tr("Theme"), self.attr("theme"), themes.label_list());

  form.attr("note")(gui::tr("Accent colour"), "Panel.TLabel");
  Obj row = gui::ttk().attr("Frame")(form.attr("frame"), "style"_a = "Panel.TFrame");
  form.attr("widget")(row);
  self.setattr("accent", string_var(self, entry(s, "accent", str("blue"))));
  Obj labels = widgets.attr("ACCENT_LABELS");
  for (auto& [key, colour] : items(widgets.attr("ACCENTS"))) accent_cell(self, row, key, colour, gui::tr(labels[key]));

  std::vector<Obj> sizes = scale_labels();
  self.setattr("scale", string_var(self, sizes[nearest_scale(stored_scale(s))]));
  form.attr("combo")(gui::tr("Interface size"), self.attr("scale"), list(sizes),
                     "tip"_a = gui::tr("Text and spacing; icons switch to the large set above 130 %."));

  Obj translations = import("kelmora.gui.translations");
  Obj langs = translations.attr("available")();
  self.setattr("langs", langs);
  Obj stored = entry(s, "language", str("en"));
  Obj names = list(), shown;
  for (const Obj& pair : to_vector(langs)) {
    std::vector<Obj> cn = gui::unpack(pair, 2);
    append(names, cn[1]);
    if (shown.is_null() && cn[0] == stored) shown = cn[1];
  }
  if (shown.is_null()) shown = names[0];
  self.setattr("language", string_var(self, shown));
  form.attr("combo")(gui::tr("Language"), self.attr("language"), names);
  shaping_note(self, form, langs);

  std::vector<Obj> gone;
  for (const Obj& pair : to_vector(translations.attr("LANGUAGES")))
    if (!langs.contains(pair)) gone.push_back(gui::unpack(pair, 2)[1]);
  if (!gone.empty())
    form.attr("note")(gui::tr("Not installed: {names}", "names"_a = str(", ").attr("join")(list(gone))));
}

}  // namespace

void add_appearance(Class& c) {
  c.def("_appearance", "self, nb", [](Args& a) -> Obj {
    build(a.self(), a["nb"]);
    return none();
  }, "Builds the Appearance page: theme, accent, interface size and language.");
}

}  // namespace kx::prefs
