// kelmora._core: the native kernel of beam-and-shell structures and compressible and
// two-phase flows.
#include "core.hpp"

using namespace kx::py;

KX_MODULE(m) {
  m.add("__doc__",
        "The native solver kernel: beam-and-shell structures, compressible flow and two-phase\n"
        "flow. Scripts use them through kelmora.structure and kelmora.flows.");
  kx::core::add_structure(m);
  kx::core::add_flows(m);
}
