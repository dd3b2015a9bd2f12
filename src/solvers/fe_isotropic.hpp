// The isotropic linear-elastic law, written once for every element and material model (the
// solids, the elastoplastic J2 model, the structure kernel's beams and shells): the constants
// of a modulus E and a Poisson's ratio nu, and the stress-strain matrices in Voigt order
// (normal strains first, then the engineering shear strains: xy, yz, zx in 3D).
#pragma once
#include <Eigen/Dense>

namespace kx::fe {

struct Isotropic {
    double E, nu;

    double shear() const { return E / (2 * (1 + nu)); }                    // G (mu)
    double lame() const { return E * nu / ((1 + nu) * (1 - 2 * nu)); }     // lambda
    double bulk() const { return E / (3 * (1 - 2 * nu)); }                 // K
    double plane_stress_modulus() const { return E / (1 - nu * nu); }      // E / (1 - nu^2)

    // 6 x 6: xx, yy, zz, xy, yz, zx.
    Eigen::MatrixXd solid() const {
        const double lam = lame(), mu = shear();
        Eigen::MatrixXd D = Eigen::MatrixXd::Zero(6, 6);
        D.topLeftCorner(3, 3).setConstant(lam);
        for (int i = 0; i < 3; ++i) D(i, i) = lam + 2 * mu, D(i + 3, i + 3) = mu;
        return D;
    }
    // 3 x 3 of plane strain: xx, yy, xy.
    Eigen::MatrixXd plane_strain() const {
        const double lam = lame(), mu = shear();
        Eigen::MatrixXd D(3, 3);
        D << lam + 2 * mu, lam, 0, lam, lam + 2 * mu, 0, 0, 0, mu;
        return D;
    }
    // 4 x 4 of plane strain with the out-of-plane normal stress: xx, yy, zz, xy.
    Eigen::MatrixXd plane_strain_with_zz() const {
        const double lam = lame(), mu = shear();
        Eigen::MatrixXd D = Eigen::MatrixXd::Zero(4, 4);
        D.topLeftCorner(3, 3).setConstant(lam);
        for (int i = 0; i < 3; ++i) D(i, i) = lam + 2 * mu;
        D(3, 3) = mu;
        return D;
    }
    // 3 x 3 of plane stress: xx, yy, xy.
    Eigen::MatrixXd plane_stress() const {
        const double c = plane_stress_modulus();
        Eigen::MatrixXd D(3, 3);
        D << c, c * nu, 0, c * nu, c, 0, 0, 0, shear();
        return D;
    }
};

}  // namespace kx::fe
