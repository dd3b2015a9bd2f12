// Hit testing of picking on whole arrays of projected points: the triangle under a pixel
// nearest the eye, and the best sample point within a radius. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kx::hits {

// s: m triangles of three screen corners (x, y) each (6 m values); T: the same triangles'
// model corners (9 m values), whose centroid . w is the depth (larger is nearer); face: m flags,
// triangles of faces win over the others. A pixel on an edge or corner is inside; either
// winding. Index of the hit nearest the eye (the first on a tie), or -1.
std::ptrdiff_t area_at(const double* s, const double* T, const double w[3], const std::uint8_t* face, std::size_t m,
                       double px, double py);

// Display pixels of n model points: the 4 x 4 projection M (row-major, homogeneous divide),
// then the 3 x 3 affine A of the data-to-display transform (row-major). out: 2 n values.
void project(const double* P, std::size_t n, const double* M, const double* A, double* out);

// s: n screen points (x, y); depth: n depths (3D) or null (2D). Among the points within
// radius (inclusive): in 3D the largest depth - 1e-9 d, in 2D the smallest d; the first on a
// tie. Index or -1; *dist receives the pixel distance of the best.
std::ptrdiff_t nearest(const double* s, const double* depth, std::size_t n, double px, double py, double radius,
                       double* dist);

// The same over n screen segments from s to e (e null: points, as above): d is the pixel
// distance from the pointer to the nearest point of a segment, and its depth is interpolated
// there between depth (at s) and depth_e (at e; null: depth at both ends). A segment drawn
// long on the screen is thus picked anywhere along it, however the picture is scaled.
std::ptrdiff_t nearest(const double* s, const double* e, const double* depth, const double* depth_e, std::size_t n,
                       double px, double py, double radius, double* dist);

}  // namespace kx::hits
