#include <gtest/gtest.h>

#include "fe_isotropic.hpp"
#include "fe_linalg.hpp"

using namespace kx::fe;

TEST(Isotropic, PlaneMatricesAreTheSolidsWithOneStressOrStrainHeld) {
  for (double nu : {-0.4, 0.0, 0.3, 0.49}) {
    const Isotropic law{210e9, nu};
    const Eigen::MatrixXd D = law.solid();
    // the constants: uniaxial stress gives E, simple shear G, uniform strain 3 K
    const Eigen::MatrixXd C = D.inverse();
    EXPECT_NEAR(1 / C(0, 0), 210e9, 1e-3);
    EXPECT_NEAR(-C(1, 0) / C(0, 0), nu, 1e-12);
    EXPECT_NEAR(D(3, 3), law.shear(), 1e-3);
    EXPECT_NEAR(D.topLeftCorner(3, 3).sum() / 3, 3 * law.bulk(), 1e-2);
    // plane strain: the rows and columns xx, yy (and zz), xy of the solid's
    const int rows[] = {0, 1, 2, 3};
    const Eigen::MatrixXd full = law.plane_strain_with_zz(), strain = law.plane_strain();
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(full(i, j), D(rows[i], rows[j]), 1e-3);
    const int in_plane[] = {0, 1, 3};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(strain(i, j), D(in_plane[i], in_plane[j]), 1e-3);
    // plane stress: the solid's compliance with the out-of-plane rows left out
    Eigen::Matrix3d Cp;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) Cp(i, j) = C(in_plane[i], in_plane[j]);
    const Eigen::MatrixXd stress = law.plane_stress();
    EXPECT_LT((stress - Eigen::MatrixXd(Cp.inverse())).norm(), 1e-6 * stress.norm()) << nu;
  }
}

TEST(Eigenpairs, ReportedArePositiveLargestFirstAndAtMostAsked) {
  EigenPairs ep;
  ep.mu = Eigen::VectorXd(6);
  ep.mu << 0.5, -2.0, 4.0, 0.0, 1e-3, 2.0;
  EXPECT_EQ(reported_pairs(ep, 10), (std::vector<Eigen::Index>{2, 5, 0, 4}));
  EXPECT_EQ(reported_pairs(ep, 2), (std::vector<Eigen::Index>{2, 5}));
  EXPECT_TRUE(reported_pairs(ep, 0).empty());
  // omega^2 = 1 / mu: mu = 1 / (2 pi 50)^2 is 50 Hz
  EXPECT_NEAR(frequency_hz(1 / std::pow(2 * M_PI * 50, 2)), 50.0, 1e-12);
}
