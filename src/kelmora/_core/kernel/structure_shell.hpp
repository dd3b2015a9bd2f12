// Pieces of the flat four-node shell shared by its stiffness, mass and stress recovery.
#pragma once
#include "structure_model.hpp"

namespace kx::structure {

// Shape functions of the element's corners at (xi, eta), with derivatives along xi and eta
// (dxi) and along the element's local x and y (dx), the Jacobian [[x_xi, y_xi], [x_eta, y_eta]].
struct ShapeAt {
    double N[4];
    Eigen::Matrix<double, 2, 4> dxi, dx;
    Eigen::Matrix2d J;
    double det;
    double xi, eta;
};
ShapeAt shape_at(const ShellLocal& g, double xi, double eta);

// Strain rows over the 24 local unknowns: membrane (exx, eyy, gxy), curvatures.
Eigen::Matrix<double, 3, 24> membrane_b(const ShapeAt& s);
// The membrane strains of a warped quad's own (twisted) surface: the flat rows plus the
// stretching that normal motion gives on its slopes, that stretching tied to the edges (the
// stretch of each edge's chord, varying linearly across to the opposite edge); the flat rows
// when flat.
Eigen::Matrix<double, 3, 24> membrane_b(const ShellLocal& g, const ShapeAt& s);
Eigen::Matrix<double, 3, 24> bending_b(const ShapeAt& s);
// MITC4 transverse shear (gxz, gyz) at (xi, eta) of the element.
Eigen::Matrix<double, 2, 24> mitc4_shear_b(const ShellLocal& g, const ShapeAt& s, double xi, double eta);
Mat24 shell_mass_local(const ShellLocal& g, double t, double density);
// Integral of each corner's shape function over the element.
std::array<double, 4> shell_node_areas(const ShellLocal& g);

}  // namespace kx::structure
