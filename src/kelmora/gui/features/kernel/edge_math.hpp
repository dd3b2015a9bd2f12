// Measures of a model edge given as the unordered nodes of a coarse mesh: its length along a
// nearest-neighbour chain, its tight box, the padded box a fillet or chamfer stores, and the
// test that finds a stored box's edge again. Plain arithmetic on n x 3 coordinates.
#pragma once

#include <array>
#include <cstddef>

namespace kx::features {

using Box = std::array<double, 6>;  // x, y, z minimum, then x, y, z maximum

// Length of a chain through the n points (row-major n x 3, metres): it starts at the point
// lowest along the box diagonal and steps to the nearest point left (the lower index on a
// tie). The chain is closed up (a circle) when the closing gap is below 2.5 times its
// longest step, but only with 4 points or more, or 3 that are not in a line: a straight edge
// of 2 or 3 nodes is measured at its length.
double chain_length(const double* xyz, std::size_t n);

// The component-wise minimum and maximum of the n points.
Box tight_box(const double* xyz, std::size_t n);

// The tight box widened on all three axes by 0.05 x its diagonal + 0.0001 x model_size.
Box padded_box(const Box& tight, double model_size);

// True when the tight box lies inside b (bounds included).
bool inside(const Box& tight, const Box& b);

}  // namespace kx::features
