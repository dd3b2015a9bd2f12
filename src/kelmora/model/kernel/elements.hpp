// Local tables of the element types, for the kernel's own files.
#pragma once
#include <vector>

#include "mesh.hpp"

namespace kx::mesh {
// The node permutation that mirrors a cell (reverses its orientation); e'[i] = e[p[i]].
std::vector<int> mirror_permutation(Type t);
// The local number of the higher-order node between the given corners, -1 when none.
int node_between(Type t, std::vector<int> corners);
// Corner lists of the faces of a tetrahedron or hexahedron, numbered outward.
const std::vector<std::vector<int>>& cell_faces(Type t);
}  // namespace kx::mesh
