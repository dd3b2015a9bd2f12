// The View page of the Preferences dialog: the backdrop (one of the viewer's or a colour of
// the user's own), the colour scale with a strip that previews it, its reversal and bands,
// the display style, what arrows show, the overlay switch and three numbers. The strip is
// first drawn by a timer 50 ms after the page is built, then whenever the scale, its
// reversal or its bands are picked; the timer ends with the dialog.
#include "choices.hpp"
#include "preferences.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::prefs {
namespace {

const int kStripHeight = 18;
const int kPreviewDelay = 50;  // ms

bool is_colour_text(const Obj& bg) {
  return PyUnicode_Check(bg.get()) && bg.attr("startswith")("#").truthy();
}

// The band choice of a stored count: its whole part when that is offered, else Smooth.
long long stored_band_position(const Obj& v) {
  Obj count = entry(v, "bands", integer(0));
  long long n = 0;
  try {
    n = builtin("int")(count).as<long long>();
  } catch (const error_already_set&) {
    if (!clear_error_if({PyExc_ValueError, PyExc_TypeError, PyExc_OverflowError}))
      throw;
  }
  auto i = band_index(n);
  return i ? static_cast<long long>(*i) : 0;
}

Obj number_text(const Obj& v, const char* key, long long fallback) {
  return builtin("str")(entry(v, key, integer(fallback)));
}

void build(const Obj& self, const Obj& nb) {
  Obj form = packed_form(self.attr("_page")(nb, gui::tr("View")));
  Obj v = entry(self.attr("s"), "view", dict());

  // A background that is neither a backdrop of the viewer nor a colour text shows, and is
  // stored as, the theme colour.
  Obj bg = entry(v, "background", str("theme"));
  Choices backgrounds = choices(viewer_table("BACKGROUNDS"));
  backgrounds.keys.push_back(str("custom"));
  backgrounds.labels.push_back(str(gui::tr("Custom colour")));
  bool custom = is_colour_text(bg);
  self.setattr("bg_custom", custom ? bg : str(""));
  self.setattr("bg_keys", backgrounds.key_list());
  self.setattr("bg", string_var(self, custom ? backgrounds.labels.back() : backgrounds.label_of(bg, "theme")));
  form.attr("combo")(gui::tr("Background"), self.attr("bg"), backgrounds.label_list(),
                     "command"_a = self.attr("_bg_changed"));

  Choices maps = choices(viewer_table("COLOURMAPS"));
  self.setattr("cmap_keys", maps.key_list());
  self.setattr("cmap", string_var(self, maps.label_of(entry(v, "cmap", str("auto")), "auto")));
  form.attr("combo")(gui::tr("Colour scale"), self.attr("cmap"), maps.label_list(), "command"_a = self.attr("_preview"));

  Obj strip = gui::tk().attr("Canvas")(form.attr("frame"), "height"_a = kStripHeight,
                                       "background"_a = gui::color_obj("panel"), "highlightthickness"_a = 0);
  form.attr("widget")(strip);
  self.setattr("strip", strip);

  self.setattr("reverse", bool_var(self, entry(v, "reverse", false_()).truthy()));
  form.attr("check")(gui::tr("Reverse the colour scale"), self.attr("reverse"), "command"_a = self.attr("_preview"));

  std::vector<Obj> bands = band_choices();
  self.setattr("bands", string_var(self, bands[static_cast<size_t>(stored_band_position(v))]));
  form.attr("combo")(gui::tr("Colour bands"), self.attr("bands"), list(bands), "command"_a = self.attr("_preview"));

  Choices styles = choices(viewer_table("STYLES"));
  self.setattr("style_keys", styles.key_list());
  self.setattr("style", string_var(self, styles.label_of(entry(v, "style", str("contours")), "contours")));
  form.attr("combo")(gui::tr("Display style"), self.attr("style"), styles.label_list());

  Choices vectors = choices(viewer_table("VECTORS"));
  self.setattr("vec_keys", vectors.key_list());
  self.setattr("vectors", string_var(self, vectors.label_of(entry(v, "vectors", str("auto")), "auto")));
  form.attr("combo")(gui::tr("Arrows show"), self.attr("vectors"), vectors.label_list());

  self.setattr("overlay", bool_var(self, entry(v, "overlay", true_()).truthy()));
  form.attr("check")(gui::tr("Draw arrows, dots and particles over the contours"), self.attr("overlay"));

  self.setattr("density", string_var(self, number_text(v, "arrow_density", 600)));
  self.setattr("dot", string_var(self, number_text(v, "dot_size", 12)));
  self.setattr("particles", string_var(self, number_text(v, "particles", 400)));
  form.attr("entry")(gui::tr("Number of arrows"), self.attr("density"));
  form.attr("entry")(gui::tr("Dot size"), self.attr("dot"));
  form.attr("entry")(gui::tr("Number of particles"), self.attr("particles"));

  gui::after(self, kPreviewDelay, method_call(self, "_preview"));
}

void bg_changed(const Obj& self) {
  if (!(self.attr("bg").attr("get")() == str(gui::tr("Custom colour")))) return;
  Obj current = self.attr("bg_custom");
  Obj askcolor = import("tkinter.colorchooser").attr("askcolor");  // looked up now: tests replace it
  Obj picked = askcolor("color"_a = current.truthy() ? current : str("#FFFFFF"), "parent"_a = self,
                        "title"_a = gui::tr("Background"));
  if (!picked.truthy() || picked.len() < 2) return;
  Obj text = picked[1];
  if (PyUnicode_Check(text.get()) && text.truthy()) self.setattr("bg_custom", text.attr("upper")());
}

void preview(const Obj& self) {
  // A timer or a late event after the dialog closed finds nothing to draw on.
  bool alive = false;
  gui::tcl_guard([&] { alive = self.attr("winfo_exists")().truthy(); });
  if (!alive) return;
  Choices maps = choices(viewer_table("COLOURMAPS"));
  Obj shown = self.attr("cmap").attr("get")();
  long long at = position(maps.labels, shown);
  if (at < 0) throw ValueError("cmap: " + shown.repr() + " is not one of the choices offered");
  Obj key = self.attr("cmap_keys")[at];
  Obj cmap = import("matplotlib").attr("colormaps")[equals(key, "auto") ? str("viridis") : key];
  if (self.attr("reverse").attr("get")().truthy()) cmap = cmap.attr("reversed")();
  long long band = position(band_choices(), self.attr("bands").attr("get")());
  if (band < 0) throw ValueError("bands: " + self.attr("bands").attr("get")().repr() + " is not one of the choices offered");
  long long count = kBands[static_cast<size_t>(band)];
  if (count >= 2) cmap = cmap.attr("resampled")(count);

  Obj strip = self.attr("strip");
  strip.attr("delete")("all");
  std::vector<Cell> cells = strip_cells(strip.attr("winfo_width")().as<double>());
  Obj rect = strip.attr("create_rectangle");
  for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
    Obj rgba = cmap(strip_position(i));
    std::string fill = colour_text(to_float(rgba[0]), to_float(rgba[1]), to_float(rgba[2]));
    rect(cells[i].x0, 0, cells[i].x1, kStripHeight, "outline"_a = "", "fill"_a = fill);
  }
}

}  // namespace

void add_view(Class& c) {
  c.def("_view", "self, nb", [](Args& a) -> Obj {
    build(a.self(), a["nb"]);
    return none();
  }, "Builds the View page: backdrop, colour scale and its strip, bands, style, arrows, numbers.");
  c.def_void("_bg_changed", "self", bg_changed, "The Background choice: Custom colour asks for the colour.");
  c.def_void("_preview", "self", preview, "Draws the colour scale with its reversal and bands on the strip.");
}

}  // namespace kx::prefs
