// Placing the name labels of a picture so that none covers another: each label in turn keeps
// its place when it is free, else moves up or down by whole label heights to the nearest free
// place. Plain C++ on display pixels.
#pragma once

#include <array>
#include <vector>

namespace kx::labels {

// A label's box in display pixels: x0, y0, x1, y1 (y upwards, x0 <= x1, y0 <= y1).
using Box = std::array<double, 4>;

// The vertical shift, in pixels, of each label in `boxes`, laid in their order: 0 for a label
// that covers none laid before it; otherwise the smallest of +-(h + gap), +-2 (h + gap), ...
// (h its height, up before down) up to `tries` steps that frees it, or 0 when none does.
std::vector<double> spread(const std::vector<Box>& boxes, double gap = 2.0, int tries = 6);

}  // namespace kx::labels
