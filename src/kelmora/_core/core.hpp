// The native solver kernel: beam-and-shell structures (structure*.cpp) and compressible and
// two-phase flows (flows*.cpp). Each half adds its classes to the module.
#pragma once
#include "kx_py.hpp"

namespace kx::core {
void add_structure(kx::py::Module& m);
void add_flows(kx::py::Module& m);
}  // namespace kx::core
