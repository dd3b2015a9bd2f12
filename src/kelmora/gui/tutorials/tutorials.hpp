// kelmora.gui.tutorials: shared declarations of the catalogue and the tutorial window.
#pragma once

#include "kx_gui.hpp"
#include "kx_py.hpp"

namespace kx::tutorials {

void add_catalogue(kx::py::Module& m);  // _s, TUTORIALS, tutorials_for
void add_window(kx::py::Module& m);     // TutorialWindow, open_tutorial

}  // namespace kx::tutorials
