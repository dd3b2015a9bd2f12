// Post-processing shared by the models: nodal averaging and stress measures.
#pragma once
#include <functional>
#include <string_view>
#include <vector>

#include "fe_linalg.hpp"

namespace kx::fe {

// Averages per-cell nodal values (n_nodes x ncomp, filled by `cell`) over the cells that share
// each node; returns n_nodes x ncomp (zero at nodes without cells).
std::vector<double> average_to_nodes(const Mesh& m, const std::vector<CellRef>& cells, int ncomp,
                                     const std::function<void(const CellRef&, RowMat&)>& cell);

// Stress rows of 6 (xx, yy, zz, yz, xz, xy).
std::vector<double> von_mises(const std::vector<double>& stress);
std::vector<double> stress_component(const std::vector<double>& stress, std::string_view c);
std::vector<double> principal_stresses(const std::vector<double>& stress);  // rows of 3, descending

}  // namespace kx::fe
