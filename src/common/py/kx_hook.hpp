// A module's hook: one object that a module above it hands in when it loads (the drawn look's
// installer, the window's translator), so that the lower module calls it without importing
// the higher one. def_hook defines the setter, which keeps the object in the module's slot and
// returns the one it replaces (None at first); hooked reads it at each call.
#pragma once

#include "kx_py.hpp"

namespace kx::py {

// The setter takes one argument, named param.
inline void def_hook(Module& m, const char* slot, const char* setter, const char* param, const char* doc) {
  m.add_obj(slot, list({none()}));
  std::string name = param;
  m.def(
      setter, param,
      [slot, name](Args& a) -> Obj {
        Obj held = a.module().attr(slot);
        Obj before = held[0];
        held.set_item(0, a[name.c_str()]);
        return before;
      },
      doc);
}

// What the hook of module holds (None where nothing was handed in).
inline Obj hooked(const Obj& module, const char* slot) { return module.attr(slot)[0]; }

}  // namespace kx::py
