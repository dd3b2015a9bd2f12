// A unit cube as a surface mesh: 8 nodes, 6 faces of 2 triangles (outward), 12 edges. No
// face diagonal projects onto an edge in the isometric view.
#pragma once
#include <cstdint>
#include <vector>

#include "drawing_kernel.hpp"

namespace kx::drawing::testing {

struct Cube {
  std::vector<double> X = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
  std::vector<std::vector<int64_t>> faces = {{0, 2, 1, 0, 3, 2}, {4, 5, 6, 4, 6, 7}, {0, 1, 4, 1, 5, 4},
                                             {1, 2, 6, 1, 6, 5}, {2, 3, 7, 2, 7, 6}, {3, 0, 4, 3, 4, 7}};
  std::vector<std::vector<int64_t>> edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                             {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  std::vector<int64_t> all() const {
    std::vector<int64_t> t;
    for (const auto& f : faces) t.insert(t.end(), f.begin(), f.end());
    return t;
  }
  ProjectInput input(const Frame& f) const {
    ProjectInput in;
    in.X = X.data();
    in.n = X.size() / 3;
    for (size_t i = 0; i < faces.size(); ++i) in.faces.push_back({static_cast<int64_t>(i + 1), faces[i].data(), 2});
    for (const auto& e : edges) in.polylines.emplace_back(e.data(), e.size());
    in.size = 1.0;
    in.frame = f;
    return in;
  }
};

}  // namespace kx::drawing::testing
