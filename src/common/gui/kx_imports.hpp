// A module's names bound to other modules or to their attributes when it loads, from a table:
// {"tkinter.ttk", nullptr, "ttk"} binds the module itself, {"kelmora.partfile",
// "parse_points", "parse_points"} one of its attributes.
#pragma once

#include "kx_py.hpp"

namespace kx::gui {

struct Bound {
  const char* module;
  const char* name;  // nullptr: the module itself
  const char* as;
};

template <size_t N>
void bind_imports(kx::py::Module& m, const Bound (&table)[N]) {
  for (const Bound& b : table) {
    kx::py::Obj module = kx::py::import(b.module);
    m.add_obj(b.as, b.name ? module.attr(b.name) : module);
  }
}

}  // namespace kx::gui
