// Distances from points (cell centres) to a set of triangles (the wall faces cut into
// triangles; a segment is a triangle with two equal corners), through a bounding-volume tree
// of the triangles: exact, and about log(faces) work per point. Plain C++; no global state.
#pragma once
#include <array>
#include <vector>

namespace kx::flow {

class ThreadPool;

struct Triangle {
  std::array<double, 3> a, b, c;
};

// Squared distance from p to the triangle abc (a segment when b == c).
double point_triangle_distance2(const double* p, const double* a, const double* b, const double* c);

// The distance from each of n points (3 coordinates each) to the nearest triangle; 1e30 for
// every point when there is no triangle. pool may be null (serial).
std::vector<double> nearest_distances(const std::vector<Triangle>& tris, const double* points, long n,
                                      ThreadPool* pool);

}  // namespace kx::flow
