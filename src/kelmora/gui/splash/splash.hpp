// kelmora.gui.splash: the start-up content tables (tables.cpp), the loading screen Splash
// (loading.cpp) and the credits roll window CreditsRoll (credits.cpp).
#pragma once

#include "kx_gui.hpp"
#include "kx_py.hpp"

namespace kx::splash {

using kx::py::Module;
using kx::py::Obj;

void add_tables(Module& m);   // AUTHOR, TIPS, OPENING, CREDITS
void add_loading(Module& m);  // _font, Splash
void add_credits(Module& m);  // CreditsRoll

// (family of TkDefaultFont, size) or (family, size, "bold").
Obj font(long long size, bool bold = false);

}  // namespace kx::splash
