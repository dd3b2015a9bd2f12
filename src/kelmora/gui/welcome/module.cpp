// The module's entry: what kelmora.gui.welcome binds when it is loaded. Pillow, skin and
// toolbar are imported where they are used, so the module loads without Pillow.
#include "welcome.hpp"

using namespace kx::py;
using namespace kx::welcome;
using kx::gui::N_;

namespace {

// Fills the Python module when it is loaded: borrowed names first, then the class Welcome, then
// the picture functions. The window code reads CHOICES, ICON_DIR, wallpaper and _frosted_looks
// back through the module object at run time, so those names must stay bound here.
struct Choice {
  const char* key;
  const char* icon;
  const char* title;
  const char* text;
};
// The order counts: the window lays the cards out from left to right in it and binds the keys 1, 2
// and 3 to it. Titles and texts stay untranslated here; the window passes them through gui::tr as
// it is built.
const Choice CHOICES[] = {
    {"draw", "sketch", N_("Start a new drawing"), N_("Design a part in 3D: pick a plane, sketch, extrude.")},
    {"import", "import", N_("Import CAD"), N_("Bring in a STEP, IGES, BREP or STL part to analyse.")},
    {"example", "examples", N_("See an example"), N_("Ready-made models and step-by-step tutorials.")},
};

}  // namespace

KX_MODULE(m) {
  m.add("__doc__", "The welcome window shown after start-up, with its wallpaper and frosted cards.");
  m.add_obj("tk", import("tkinter"));
  m.add_obj("tkfont", import("tkinter.font"));
  m.add_obj("ttk", import("tkinter.ttk"));
  Obj tr = import("kelmora.gui.translations");
  m.add_obj("N_", tr.attr("N_"));
  m.add_obj("tr", tr.attr("tr"));
  Obj widgets = import("kelmora.gui.widgets");
  for (const char* name : {"ICON_DIR", "PAL", "PX", "px"}) m.add_obj(name, widgets.attr(name));
  m.add_obj("_mix", widgets.attr("mix"));
  Obj choices = list();
  // The window unpacks these tuples by position, as exactly four values.
  for (const Choice& ch : CHOICES) append(choices, tuple({str(ch.key), str(ch.icon), str(ch.title), str(ch.text)}));
  m.add_obj("CHOICES", choices);

  Class c(m, "Welcome", {import("tkinter").attr("Toplevel")},
          "The welcome window. run() returns the choice: 'draw', 'import' or 'example' (a card),\n"
          "'open' (Open a project ...), ('recent', path), or None (closed).");
  add_window(c);
  add_cards(c);
  c.finish();
  add_pictures(m);
}
