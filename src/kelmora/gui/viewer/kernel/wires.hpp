// Geometry of the Geometry step's wire pictures: box corners and edges, circles about an
// axis, sampled outlines, the rows of a loop that get side lines, arcs or uprights, and the
// proportions of a framed 3D box. Pure C++, no Python types; every point is (x, y, z).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace kx::viewer::wires {

using P3 = std::array<double, 3>;

// The eight corners of the box from lo with extents d: bottom face counter-clockwise from
// lo, then the top face in the same order.
std::array<P3, 8> box_corners(const P3& lo, const P3& d);
// The twelve edges as corner pairs: bottom face, top face, uprights.
extern const int kBoxEdges[12][2];

// The outline of a box as polylines: in 2D the closed rectangle at lo.z (5 rows), else the
// closed bottom and top rectangles (5 rows each) and the four vertical edges (2 rows each).
std::vector<std::vector<P3>> box_wires(const P3& lo, const P3& hi, int dim);

// Unit directions u, v across the axis a (with n = a / |a|): u = n x r / |n x r|, r the
// x axis unless |n.x| >= 0.9, then the y axis; v = n x u. A zero axis gives NaN.
void across_axis(const P3& a, P3& u, P3& v);

// n points c + r (u cos t + v sin t), t evenly from 0 to 2 pi with both ends.
std::vector<P3> circle(const P3& c, const P3& u, const P3& v, double r, int n);

// n points (xc + rx cos t, yc + ry sin t), t evenly from 0 to 2 pi with both ends (z 0).
std::vector<P3> ellipse(double xc, double yc, double rx, double ry, int n);

// Rows 0, s, 2s, ... up to m - 1 of a closed loop of m rows, s = max(1, m / divisor).
std::vector<std::size_t> loop_samples(std::size_t m, std::size_t divisor);

// Rows of an outline of m rows (the last repeating the first) that get uprights: every
// step-th row of the first m - 1, step = max(1, m / 8).
std::vector<std::size_t> upright_rows(std::size_t m);

// The box aspect of a framed 3D picture: each span max(hi - lo, 1e-12), raised to a fifth
// of the largest.
P3 box_aspect(const P3& lo, const P3& hi);

// n angles evenly from 0 to end, both included.
std::vector<double> angles(double end, int n);

}  // namespace kx::viewer::wires
