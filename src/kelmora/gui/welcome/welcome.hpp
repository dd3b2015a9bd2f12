// kelmora.gui.welcome: the window shown after start-up (window.cpp, cards.cpp) and the
// pictures behind it: the wallpaper and the frosted cards (pictures.cpp).
#pragma once

#include "kx_gui.hpp"
#include "kx_py.hpp"

namespace kx::welcome {

using kx::py::Class;
using kx::py::Module;
using kx::py::Obj;

void add_pictures(Module& m);  // wallpaper, frosted
void add_window(Class& c);     // __init__, _short_dir, _keep, _done, run
void add_cards(Class& c);      // _card

Obj welcome_module();  // kelmora.gui.welcome
Obj pil(const char* name);  // PIL.<name>, imported at each call

}  // namespace kx::welcome
