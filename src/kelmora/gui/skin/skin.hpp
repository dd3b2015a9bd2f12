// The drawn look of the controls: anti-aliased artwork made into Tk images (artwork*.cpp)
// and the themed styles that use it (styles*.cpp). Each half adds its names to the module.
#pragma once
#include "kx_py.hpp"

namespace kx::skin {
void add_artwork(kx::py::Module& m);
void add_styles(kx::py::Module& m);
}  // namespace kx::skin
