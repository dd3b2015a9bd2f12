#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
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

// Every pair of a system above the dense size asked for, or more: all N of them, the highest
// too (the iterations gave N - 1 at most).
TEST(Eigenpairs, AllPairsAskedForAreAllGiven) {
  const Eigen::Index N = 500;
  const SpMat K = chain(N), M = diagonal(Eigen::VectorXd::Constant(N, 1.0));
  LinearSolver ks(SolverOptions{}, {});
  ks.compute(K, true);
  for (int n : {int(N), int(N) + 40}) {
    const EigenPairs ep = lowest_eigenpairs(M, ks, n, Spectrum::vibration, {});
    ASSERT_EQ(ep.lambda.size(), N) << n;
    EXPECT_TRUE(ep.converged);
    const double top = 4 * std::pow(std::sin((2 * N - 1) * M_PI / (2.0 * (2 * N + 1))), 2);
    EXPECT_NEAR(ep.lambda[N - 1] / top, 1.0, 1e-10);
  }
}

namespace {

// K's products only: a solve would mean the pairs did not come from the block iterations.
struct ProductsOnly : SpdOperator {
  const SpMat& K;
  explicit ProductsOnly(const SpMat& k) : K(k) {}
  Eigen::VectorXd product(const Eigen::VectorXd& x) const override { return K * x; }
  Eigen::VectorXd solve(const Eigen::VectorXd&) const override { throw std::logic_error("solved with K"); }
};

}  // namespace

// Block iterations preconditioned by the factor of a matrix that is only near K (the chain
// of unit springs for one whose springs are 1 to 4 times as stiff: K's energy within 1 to 4
// times the preconditioner's) give the pairs of the factored K, with products of K alone;
// without a preconditioner the iterations fall short and say so; a stop request ends them.
TEST(Eigenpairs, BlockIterationsPreconditionedByANearMatrix) {
  const Eigen::Index N = 3000;
  const SpMat C = chain(N);
  std::vector<Eigen::Triplet<double>> t;
  for (Eigen::Index i = 0; i < N; ++i) {  // spring i holds node i to node i - 1 (the first to ground)
    const double k = 1.0 + 3.0 * double((i * 7919) % 101) / 100.0;
    const Eigen::Index j = i > 0 ? i - 1 : i;
    t.emplace_back(i, i, k);
    if (j != i) {
      t.emplace_back(j, j, k);
      t.emplace_back(i, j, -k);
      t.emplace_back(j, i, -k);
    }
  }
  SpMat K(N, N);
  K.setFromTriplets(t.begin(), t.end());
  Eigen::VectorXd mass(N);
  for (Eigen::Index i = 0; i < N; ++i) mass[i] = 1.0 + double(i % 3);
  const SpMat M = diagonal(mass);
  LinearSolver kf(SolverOptions{}, {}), cf(SolverOptions{}, {});
  kf.compute(K, true);
  cf.compute(C, true);
  const EigenPairs ref = lowest_eigenpairs(M, kf, 6, Spectrum::vibration, {});
  ASSERT_TRUE(ref.converged);
  const ProductsOnly ks(K);
  int solves = 0;
  const BlockSolve by_c = [&](const Eigen::MatrixXd& r, Eigen::MatrixXd& w) {
    ++solves;
    w = cf.solve_columns(r);
    for (Eigen::Index j = 0; j < r.cols(); ++j)
      ASSERT_LT((w.col(j) - cf.solve(Eigen::VectorXd(r.col(j)))).norm(), 1e-10 * w.col(j).norm());
  };
  const EigenPairs ep = preconditioned_eigenpairs(M, ks, by_c, 6, {});
  ASSERT_TRUE(ep.converged);
  ASSERT_EQ(ep.lambda.size(), 6);
  EXPECT_EQ(ep.iterations, solves);
  EXPECT_LT(ep.residual, 1e-6);
  for (Eigen::Index j = 0; j < 6; ++j) {
    EXPECT_NEAR(ep.lambda[j] / ref.lambda[j], 1.0, 1e-10) << j;
    EXPECT_NEAR(ep.vectors.col(j).dot(M * ep.vectors.col(j)), 1.0, 1e-10) << j;  // mass-normal
    EXPECT_NEAR(std::abs(ep.vectors.col(j).dot(M * ref.vectors.col(j))), 1.0, 1e-6) << j;
  }
  const BlockSolve none = [](const Eigen::MatrixXd& r, Eigen::MatrixXd& w) { w = r; };
  EXPECT_FALSE(preconditioned_eigenpairs(M, ks, none, 6, {}).converged);
  int asked = 0;
  EXPECT_THROW(preconditioned_eigenpairs(M, ks, by_c, 6, [&asked] { return ++asked == 3; }), Cancelled);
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

namespace {

// An assembled K said to keep a smooth vector's strain in its products (as products formed
// element by element do), solved by the factor of `solved` (K, or a matrix near it);
// `terms`: whether it gives the sizes of its products' terms.
struct SaidSmooth : SpdOperator {
  const SpMat& K;
  LinearSolver f{SolverOptions{}, {}};
  bool terms;
  SaidSmooth(const SpMat& k, const SpMat& solved, bool t) : K(k), terms(t) { f.compute(solved, true); }
  Eigen::VectorXd product(const Eigen::VectorXd& x) const override { return K * x; }
  Eigen::VectorXd solve(const Eigen::VectorXd& b) const override { return f.solve(b); }
  bool resolves_smooth_products() const override { return true; }
  Eigen::VectorXd assembled_terms(const Eigen::VectorXd& x) const override {
    if (!terms) return {};
    Eigen::VectorXd y;
    multiply_magnitudes(K, x, y);
    return y;
  }
};

}  // namespace

// A bending chain (the unit chain squared, its condition some N^4): the rounding of its
// assembled products, mapped through the solves, is far above the residual allowed, yet the
// pairs are right to that rounding (their backward error a few unit roundoffs); where the
// solves are those of a matrix 1e-6 away from K the pairs are wrong and stay unconverged.
TEST(Eigenpairs, PairsRightToTheProductsRoundingAreConverged) {
  const Eigen::Index N = 1500;
  const SpMat C = chain(N), K = (C * C).pruned();
  SpMat near = K;
  near.coeffRef(0, 0) *= 1 + 1e-6;
  const SpMat M = diagonal(Eigen::VectorXd::Constant(N, 1.0));
  const SaidSmooth plain(K, K, false), told(K, K, true), wrong(K, near, true);
  const EigenPairs a = lowest_eigenpairs(M, plain, 4, Spectrum::vibration, {});
  const EigenPairs b = lowest_eigenpairs(M, told, 4, Spectrum::vibration, {});
  const EigenPairs c = lowest_eigenpairs(M, wrong, 4, Spectrum::vibration, {});
  EXPECT_FALSE(a.converged) << a.residual;  // the rounding alone fails the mapped residual
  EXPECT_TRUE(b.converged) << b.residual;
  EXPECT_FALSE(c.converged) << c.residual;
  ASSERT_EQ(b.lambda.size(), 4);
  // the chain squared: lambda_k = (4 sin^2((2k - 1) pi / (2 (2N + 1))))^2, to what the
  // factor's rounding leaves of them (9e-6 of the first)
  for (Eigen::Index k = 0; k < 4; ++k)
    EXPECT_NEAR(b.lambda[k] / std::pow(4 * std::pow(std::sin((2 * k + 1) * M_PI / (2.0 * (2 * N + 1))), 2), 2), 1.0,
                5e-5) << k;
}
