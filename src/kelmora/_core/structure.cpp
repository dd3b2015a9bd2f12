// Beam-and-shell structures in the native kernel.
#include "core.hpp"

namespace kx::core {
void add_structure(kx::py::Module&) {}
}  // namespace kx::core
