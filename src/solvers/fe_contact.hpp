// Static run with contact between two faces: linear material, small displacements,
// mortar-weighted contact points, augmented Lagrangian with Coulomb friction.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "fe_elasticity.hpp"

namespace kx::fe {

// The contact face (its nodes are the contact points; the finer mesh) and the target face,
// both facet sets, and the Coulomb friction coefficient (0: frictionless).
struct ContactPair {
    std::string slave, master;
    double friction = 0.0;
};

struct ContactSolution {
    int dim = 3;
    std::vector<double> u;  // n_nodes x dim
    // Nodal fields, zero away from the contact face: normal pressure (averaged over each
    // node's contact area) and the size of the friction stress (Pa).
    std::vector<double> contact_pressure, contact_shear;
    std::vector<std::int64_t> points;  // node of each contact point
    std::vector<std::string> status;   // per point: "stick", "slip" or "open"
    std::vector<double> pressure;      // per point (Pa), as in contact_pressure
    std::vector<std::string> notes;    // what limits the answer (a zone of too few nodes)
    bool converged = true;
    // Unconverged: why, and the fields are those of the last load step in equilibrium (none
    // of the first: zero).
    std::string failure;
    int augmentations = 0;  // multiplier updates, every load step counted
    // Forces the target face exerts on the contact face (N; per metre of depth in 2D): the
    // normal part as a number, the friction part as dim components.
    double total_normal_force = 0.0;
    std::vector<double> total_friction_force;
};

// Checks a contact pair against the mesh; throws InputError.
void check_contact(const Mesh& mesh, const ContactPair& pair);

// Solves the model with the loads raised in `steps` equal steps. Initial gaps up to
// adjust_to_touch (m) are closed: those points start touching. Points of the contact face
// that are closed at the start, or come to touch the target face, carry pressure; a closed
// point with friction sticks while its friction stress stays below mu times its pressure and
// slips otherwise (frictionless closed points slip).
ContactSolution solve_contact(Elasticity& model, const ContactPair& pair, int steps,
                              double adjust_to_touch);

}  // namespace kx::fe
