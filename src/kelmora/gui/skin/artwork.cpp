// Control artwork: anti-aliased shapes made into Tk images, kept per interpreter.
#include "skin.hpp"

namespace kx::skin {
void add_artwork(kx::py::Module&) {}
}  // namespace kx::skin
