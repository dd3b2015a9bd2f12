// Compressible and two-phase flows in the native kernel.
#include "core.hpp"

namespace kx::core {
void add_flows(kx::py::Module&) {}
}  // namespace kx::core
