// The themed style installer: element images and styles for every themed widget.
#include "skin.hpp"

namespace kx::skin {
void add_styles(kx::py::Module&) {}
}  // namespace kx::skin
