// Large-deflection static run: total Lagrangian, Saint Venant-Kirchhoff material (large
// rotations, small strains).
#pragma once
#include <vector>

#include "fe_nonlinear.hpp"

namespace kx::fe {

struct LargeSolution : SteppedSolution {
    SupportForces supports;  // the forces of the supports at the last factor reached
    // Cells that lock at the model's Poisson's ratio: quad4 and hex8 without incompatible
    // modes and, since this run takes every cell's own volume change, tri3 and tet4.
    std::size_t locking_cells = 0;
    // Cells turned inside out or squashed flat (the volume of a piece of them a millionth of
    // its own or less) in the state returned: the material law does not hold there, and the
    // run is not converged.
    std::size_t inverted_cells = 0;
};

// Raises the loads and prescribed displacements of the model through the load factors.
// Loads keep their direction and act on the undeformed faces (dead loads). Cells are the
// elements of the linear runs, incompatible modes included (enhancing the Green-Lagrange strain
// linearly). A load that cannot be reached gives
// converged false and the factors reached, never an error.
LargeSolution solve_large(Elasticity& model, const std::vector<double>& factors);

}  // namespace kx::fe
