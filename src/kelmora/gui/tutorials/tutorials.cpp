// kelmora.gui.tutorials: guided tutorials that rebuild a worked example step by step, and
// the small window that walks through them beside the main window.
#include "tutorials.hpp"

using namespace kx::py;

KX_MODULE(m) {
  m.add("__doc__",
        "Guided tutorials: each rebuilds one worked example step by step, and the tutorial\n"
        "window can carry a step out on the open project (\"Do this step for me\").");
  // What the window uses, loaded with the module as the catalogue's readers expect.
  m.add("project", import("kelmora.gui.project"));
  m.add("templates", import("kelmora.gui.templates"));
  Obj tr_mod = import("kelmora.gui.translations");
  m.add("N_", tr_mod.attr("N_"));
  m.add("tr", tr_mod.attr("tr"));
  Obj w = import("kelmora.gui.widgets");
  m.add("PAL", w.attr("PAL"));
  m.add("px", w.attr("px"));
  kx::tutorials::add_catalogue(m);
  kx::tutorials::add_window(m);
}
