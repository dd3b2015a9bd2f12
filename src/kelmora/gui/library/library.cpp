// kelmora.gui.library: the materials library window and the custom-material dialog, with
// the property rows that the Material step panel shares.
#include "library.hpp"

using namespace kx::py;

namespace kx::library {
Obj M() { return import("kelmora.materials"); }
}  // namespace kx::library

KX_MODULE(m) {
  m.add("__doc__", "Materials library window: browse, search and pick engineering materials, and keep your own.");
  Obj tk = import("tkinter");
  m.add("tk", tk);
  m.add("messagebox", import("tkinter.messagebox"));
  m.add("ttk", import("tkinter.ttk"));
  m.add("M", kx::library::M());
  Obj tr_mod = import("kelmora.gui.translations");
  m.add("N_", tr_mod.attr("N_"));
  m.add("tr", tr_mod.attr("tr"));
  Obj w = import("kelmora.gui.widgets");
  for (const char* name : {"PAL", "Form", "num_text", "px", "units", "value_si"}) m.add(name, w.attr(name));
  kx::library::add_tables(m);
  kx::library::add_library(m);
  kx::library::add_custom(m);
}
