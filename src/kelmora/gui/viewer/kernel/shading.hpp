// Shading of a part's surface: smooth corner normals within each face (area-weighted, creased
// between faces) and the colour of each triangle for a light that moves with the eye. Plain C++.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kx::shading {

using Vec3 = std::array<double, 3>;

// X: n_nodes x 3 coordinates; T: k x 3 node indices of one face. Appends k x 3 x 3 unit corner
// normals (a zero sum stays zero) to out. Indices outside X are refused (false).
bool corner_normals(const double* X, std::size_t n_nodes, const std::int64_t* T, std::size_t k,
                    std::vector<double>& out);

// normals: m x 3 x 3; base: m x 3 colours. Writes m x 3 colours clipped to 0..1:
// base (0.38 + 0.62 d) + 0.25 s with L = unit(w + 0.45 up - 0.3 right), H = unit(L + w).
void shade(const double* normals, const double* base, std::size_t m, const Vec3& w, const Vec3& up,
           const Vec3& right, double* rgb);

}  // namespace kx::shading
