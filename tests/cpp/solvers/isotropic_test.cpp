#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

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

namespace {

SpMat diagonal(const Eigen::VectorXd& d) {
  SpMat A(d.size(), d.size());
  for (Eigen::Index i = 0; i < d.size(); ++i) A.insert(i, i) = d[i];
  A.makeCompressed();
  return A;
}

// A fixed-free chain of N unit springs and unit masses: K x = lambda M x with
// lambda_j = 4 sin^2((2 j - 1) pi / (2 (2 N + 1))).
SpMat chain(Eigen::Index N) {
  std::vector<Eigen::Triplet<double>> t;
  for (Eigen::Index i = 0; i < N; ++i) {
    t.emplace_back(i, i, i + 1 < N ? 2.0 : 1.0);
    if (i + 1 < N) {
      t.emplace_back(i, i + 1, -1.0);
      t.emplace_back(i + 1, i, -1.0);
    }
  }
  SpMat K(N, N);
  K.setFromTriplets(t.begin(), t.end());
  return K;
}

}  // namespace

// The dense path (up to kDenseEigenUnknowns) and the iterations give the chain's lowest
// eigenvalues, mass-normal vectors and a small residual.
TEST(Eigenpairs, VibrationOfAChainDenseAndIterated) {
  for (Eigen::Index N : {Eigen::Index(120), Eigen::Index(3000)}) {
    const SpMat K = chain(N);
    LinearSolver ks(SolverOptions{}, {});
    ks.compute(K, true);
    const SpMat M = diagonal(Eigen::VectorXd::Constant(N, 1.0));
    const EigenPairs ep = lowest_eigenpairs(M, ks, 5, Spectrum::vibration, {});
    ASSERT_EQ(ep.lambda.size(), 5) << N;
    EXPECT_TRUE(ep.converged) << N;
    EXPECT_LT(ep.residual, 1e-8) << N;
    for (int j = 1; j <= 5; ++j) {
      const double exact = 4 * std::pow(std::sin((2 * j - 1) * M_PI / (2.0 * (2 * N + 1))), 2);
      EXPECT_NEAR(ep.lambda[j - 1] / exact, 1.0, 1e-8) << N << " " << j;
      EXPECT_NEAR(ep.vectors.col(j - 1).squaredNorm(), 1.0, 1e-10);
    }
  }
  // omega^2 = (2 pi 50)^2 is 50 Hz
  EXPECT_NEAR(frequency_hz(std::pow(2 * M_PI * 50, 2)), 50.0, 1e-12);
}

// Buckling with a geometric stiffness mostly of the other sign: the lowest positive factors,
// in order, whatever the negative ones (most of them nearer zero); fewer than asked only when
// no more exist.
TEST(Eigenpairs, BucklingFindsTheLowestPositiveAmongManyNegative) {
  for (Eigen::Index N : {Eigen::Index(200), Eigen::Index(2000)}) {
    Eigen::VectorXd k(N), b(N);
    for (Eigen::Index i = 0; i < N; ++i) {
      k[i] = 1.0 + double(i % 7);
      b[i] = i % 50 == 3 ? 1e-3 * double(1 + i / 50) : -double(1 + i % 11);  // factors k / b
    }
    std::vector<double> positive;
    for (Eigen::Index i = 0; i < N; ++i)
      if (b[i] > 0) positive.push_back(k[i] / b[i]);
    std::sort(positive.begin(), positive.end());
    const SpMat K = diagonal(k), B = diagonal(b);
    LinearSolver ks(SolverOptions{}, {});
    ks.compute(K, true);
    const ShiftedSolver shifted = [&](double sigma) {
      auto ls = std::make_unique<LinearSolver>(SolverOptions{}, CancelFn{});
      ls->compute(std::make_shared<const SpMat>(SpMat(K - sigma * B)), true);
      return ls;
    };
    for (int n : {1, 4, int(positive.size()) + 3}) {
      const EigenPairs ep = lowest_eigenpairs(B, ks, n, Spectrum::buckling, {}, shifted);
      const std::size_t want = std::min<std::size_t>(std::size_t(n), positive.size());
      ASSERT_EQ(std::size_t(ep.lambda.size()), want) << N << " " << n;
      EXPECT_TRUE(ep.converged);
      EXPECT_EQ(ep.all_positive, std::size_t(n) > positive.size()) << N << " " << n;
      for (std::size_t i = 0; i < want; ++i) EXPECT_NEAR(ep.lambda[Eigen::Index(i)] / positive[i], 1.0, 1e-9);
    }
  }
}
