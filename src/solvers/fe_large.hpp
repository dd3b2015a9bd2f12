// Large-deflection static run: total Lagrangian, Saint Venant-Kirchhoff material (large
// rotations, small strains).
#pragma once
#include <vector>

#include "fe_elasticity.hpp"

namespace kx::fe {

struct LargeSolution {
    int dim = 3;
    std::vector<double> load_factors;  // factors reached, in order
    std::vector<double> u;             // n_nodes x dim at the last factor reached
    // Per factor reached: factor, Newton iterations, step cuts, relative residual.
    std::vector<std::vector<double>> steps;
    bool converged = true;  // the full list of factors was carried
};

// Raises the loads and prescribed displacements of the model through the load factors.
// Loads keep their direction and act on the undeformed faces (dead loads). Cells are plain
// displacement elements (no incompatible modes). A load that cannot be reached gives
// converged false and the factors reached, never an error.
LargeSolution solve_large(Elasticity& model, const std::vector<double>& factors);

}  // namespace kx::fe
