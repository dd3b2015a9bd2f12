// The module's entry: what kelmora.gui.splash binds when it is loaded.
#include "splash.hpp"

using namespace kx::py;
using namespace kx::splash;

// Binds the imported modules, translation functions and ICON_DIR, then the tables and both window
// classes, whose methods look up ICON_DIR and the tables on the module each time they need them.
KX_MODULE(m) {
  m.add("__doc__", "Loading screen with opening credits and tips, and the credits roll (Help, Credits).");
  for (const char* name : {"os", "random", "time"}) m.add_obj(name, import(name));
  m.add_obj("tk", import("tkinter"));
  m.add_obj("ttk", import("tkinter.ttk"));
  Obj tr = import("kelmora.gui.translations");
  m.add_obj("N_", tr.attr("N_"));
  m.add_obj("tr", tr.attr("tr"));
  m.add_obj("ICON_DIR", import("kelmora.gui.widgets").attr("ICON_DIR"));
  add_tables(m);
  add_loading(m);
  add_credits(m);
}
