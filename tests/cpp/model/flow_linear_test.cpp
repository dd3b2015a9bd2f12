// The flow solver's scalable pieces: the multigrid pressure solver and the wall distance.
#include <gtest/gtest.h>

#include <Eigen/SparseCholesky>
#include <Eigen/SparseLU>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "flow_linear.hpp"
#include "flow_solver.hpp"
#include "flow_wall.hpp"
#include "mesh.hpp"

namespace {

using kx::flow::AmgSolver;
using kx::flow::RowMatrix;
using kx::flow::ThreadPool;

// The 7-point Laplacian of an n^3 grid with cells stretched by `aspect` in z, pinned on the
// face x = 0 (as a pressure outlet is).
RowMatrix laplacian(int n, double aspect) {
  std::vector<Eigen::Triplet<double, int>> tr;
  auto id = [n](int i, int j, int k) { return (k * n + j) * n + i; };
  const double c[3] = {1.0, 1.0, 1.0 / (aspect * aspect)};
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int r = id(i, j, k);
        double d = i == 0 ? 2.0 : 0.0;
        const int nb[3][2] = {{i > 0 ? id(i - 1, j, k) : -1, i + 1 < n ? id(i + 1, j, k) : -1},
                              {j > 0 ? id(i, j - 1, k) : -1, j + 1 < n ? id(i, j + 1, k) : -1},
                              {k > 0 ? id(i, j, k - 1) : -1, k + 1 < n ? id(i, j, k + 1) : -1}};
        for (int a = 0; a < 3; ++a)
          for (int s = 0; s < 2; ++s)
            if (nb[a][s] >= 0) {
              tr.emplace_back(r, nb[a][s], -c[a]);
              d += c[a];
            }
        tr.emplace_back(r, r, d);
      }
  RowMatrix a(n * n * n, n * n * n);
  a.setFromTriplets(tr.begin(), tr.end());
  return a;
}

// Against a direct solve, on an even and a strongly stretched grid; the iterations stay few
// as the grid grows, and threads change no digit.
TEST(FlowAmg, SolvesLaplacians) {
  ThreadPool pool(4);
  for (double aspect : {1.0, 10.0}) {
    int last = 0;
    for (int n : {16, 28}) {
      SCOPED_TRACE(testing::Message() << "aspect " << aspect << ", n " << n);
      RowMatrix a = laplacian(n, aspect);
      Eigen::VectorXd b(a.rows());
      std::mt19937 rng(7);
      std::uniform_real_distribution<double> u(-1, 1);
      for (Eigen::Index i = 0; i < b.size(); ++i) b[i] = u(rng);
      Eigen::SparseMatrix<double> ac = a;
      Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> direct(ac);
      Eigen::VectorXd exact = direct.solve(b);
      AmgSolver amg;
      amg.setup(a, &pool);
      EXPECT_GT(amg.levels(), 1);
      Eigen::VectorXd x;
      const int it = amg.solve(b, x, 1e-10, 200);
      EXPECT_LT(it, 60);
      EXPECT_LT((x - exact).norm(), 1e-7 * exact.norm());
      if (n == 28) {
        EXPECT_LE(it, last + 6);
      }
      last = it;
      AmgSolver serial;
      serial.setup(a, nullptr);
      Eigen::VectorXd xs;
      EXPECT_EQ(serial.solve(b, xs, 1e-10, 200), it);
      EXPECT_EQ((xs - x).cwiseAbs().maxCoeff(), 0.0);
    }
  }
}

// A Laplacian plus a non-symmetric part as large as itself (as the cross flux of a pressure
// correction on skewed cells is), preconditioned by the factorised Laplacian alone: converges
// where the fixed-point iteration x = L^-1 (b - C x) diverges; a zero operator stops the
// solve instead of looping.
TEST(FlowFgmres, SolvesWithThePreconditionerOfAPart) {
  ThreadPool pool(4);
  const RowMatrix lap = laplacian(8, 1.0);
  const long n = lap.rows();
  std::vector<Eigen::Triplet<double, int>> tr;
  for (int i = 0; i + 1 < n; ++i) {
    tr.emplace_back(i, i + 1, 2.5);
    tr.emplace_back(i + 1, i, -2.5);
  }
  RowMatrix cross(n, n);
  cross.setFromTriplets(tr.begin(), tr.end());
  const RowMatrix a = lap + cross;
  Eigen::SparseMatrix<double> lc = lap;
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> pre(lc);
  Eigen::VectorXd b = Eigen::VectorXd::LinSpaced(n, -1.0, 2.0);
  // The fixed-point iteration on the same split grows.
  Eigen::VectorXd y = Eigen::VectorXd::Zero(n);
  for (int k = 0; k < 10; ++k) y = pre.solve(Eigen::VectorXd(b - cross * y));
  EXPECT_GT((a * y - b).norm(), b.norm());
  auto apply = [&](const Eigen::VectorXd& v, Eigen::VectorXd& out) { kx::flow::spmv(&pool, a, v, out); };
  auto precond = [&](const Eigen::VectorXd& r, Eigen::VectorXd& z) { z = pre.solve(r); };
  for (int restart : {10, 40}) {  // 10: through many restarts
    Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
    const int it = kx::flow::fgmres(&pool, apply, precond, b, x, 1e-10, restart, 400);
    EXPECT_LT(it, 400) << restart;
    EXPECT_LT((a * x - b).norm(), 1e-9 * b.norm()) << restart;
  }
  auto zero = [](const Eigen::VectorXd& v, Eigen::VectorXd& out) { out = Eigen::VectorXd::Zero(v.size()); };
  Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
  EXPECT_LE(kx::flow::fgmres(&pool, zero, precond, b, x, 1e-10, 10, 50), 50);
  EXPECT_TRUE(x.allFinite());
}

// The Laplacian of laplacian(12, 3.0) with upwind convection of strength c along the
// numbering.
RowMatrix convection_diffusion(double c) {
  const RowMatrix lap = laplacian(12, 3.0);
  const long n = lap.rows();
  std::vector<Eigen::Triplet<double, int>> tr;
  for (int i = 0; i < n; ++i) {
    tr.emplace_back(i, i, c);
    if (i + 1 < n) tr.emplace_back(i + 1, i, -c);
  }
  RowMatrix conv(n, n);
  conv.setFromTriplets(tr.begin(), tr.end());
  return RowMatrix(lap + conv);
}

// A convection-diffusion system: the residual falls by the factor asked from the guess's, or
// to the floor where that is lower, whatever the thread count to the last bit; a zero
// right-hand side gives zero at once, a guess already good enough takes no step.
TEST(FlowBicgstab, StopsWhereAsked) {
  ThreadPool pool(4);
  const RowMatrix a = convection_diffusion(1.5);
  const long n = a.rows();
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-1, 1);
  Eigen::VectorXd b(n);
  for (long i = 0; i < n; ++i) b[i] = u(rng);
  const Eigen::VectorXd guess = Eigen::VectorXd::LinSpaced(n, 0.0, 5.0);
  const double r0 = (b - a * guess).norm();
  for (auto [rel, floor] : {std::pair{1e-3, 1e-14}, std::pair{1e-12, 1e-6}}) {
    SCOPED_TRACE(testing::Message() << rel << " " << floor);
    Eigen::VectorXd x = guess, xs = guess;
    const int it = kx::flow::bicgstab(&pool, a, b, x, rel, floor, 300);
    EXPECT_GT(it, 2);
    EXPECT_LT(it, 300);
    const double r = (b - a * x).norm();
    EXPECT_LE(r, std::max(rel * r0, floor * b.norm()) * 1.000001);
    EXPECT_GT(r, 1e-3 * std::max(rel * r0, floor * b.norm()));  // not solved far past the goal
    EXPECT_EQ(kx::flow::bicgstab(nullptr, a, b, xs, rel, floor, 300), it);
    EXPECT_EQ((xs - x).cwiseAbs().maxCoeff(), 0.0);
  }
  Eigen::VectorXd x = guess;
  EXPECT_EQ(kx::flow::bicgstab(&pool, a, Eigen::VectorXd::Zero(n), x, 1e-3, 1e-12, 50), 0);
  EXPECT_EQ(x.cwiseAbs().maxCoeff(), 0.0);
  Eigen::SparseMatrix<double> ac = a;
  Eigen::SparseLU<Eigen::SparseMatrix<double>> lu(ac);
  x = lu.solve(b);
  const Eigen::VectorXd solved = x;
  EXPECT_EQ(kx::flow::bicgstab(&pool, a, b, x, 1e-3, 1e-9, 50), 0);
  EXPECT_EQ((x - solved).cwiseAbs().maxCoeff(), 0.0);
}

// Systems of one matrix solved together give each system's own iterates and iterations to
// the last bit, those that stop at once (a zero right-hand side, a guess that solves it) and
// those that take more iterations than the others among them.
TEST(FlowBicgstab, SystemsTogetherAsEachAlone) {
  ThreadPool pool(4);
  const RowMatrix a = convection_diffusion(2.0);
  const long n = a.rows();
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  const Eigen::VectorXd guess = Eigen::VectorXd::LinSpaced(n, 0.0, 5.0);
  std::vector<Eigen::VectorXd> b(4, Eigen::VectorXd(n));
  for (long i = 0; i < n; ++i) b[0][i] = u(rng);
  b[1].setZero();
  b[2] = a * guess;
  for (long i = 0; i < n; ++i) b[3][i] = i % 7 == 0 ? 100.0 * u(rng) : 0.0;
  std::vector<Eigen::VectorXd> x(4, guess);
  int together[4];
  kx::flow::bicgstab_many(&pool, a, b.data(), x.data(), 4, 1e-6, 1e-12, 300, together);
  EXPECT_EQ(together[1], 0);
  EXPECT_EQ(together[2], 0);
  EXPECT_NE(together[0], together[3]);
  EXPECT_LT(std::max(together[0], together[3]), 300);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    Eigen::VectorXd alone = guess;
    EXPECT_EQ(kx::flow::bicgstab(nullptr, a, b[k], alone, 1e-6, 1e-12, 300), together[k]);
    EXPECT_EQ((alone - x[k]).cwiseAbs().maxCoeff(), 0.0);
  }
}

// A diagonal that is not positive in any row, in the first chunk of rows or a later one, is
// refused with or without threads, and the solver is left without a hierarchy.
TEST(FlowAmg, RefusesANonPositiveDiagonal) {
  ThreadPool pool(4);
  for (int row : {0, 5000}) {
    for (double d : {0.0, -1.0}) {
      RowMatrix a = laplacian(20, 1.0);
      a.coeffRef(row, row) = d;
      for (ThreadPool* p : {&pool, static_cast<ThreadPool*>(nullptr)}) {
        SCOPED_TRACE(testing::Message() << "row " << row << ", diagonal " << d << (p ? ", pool" : ", serial"));
        AmgSolver amg;
        EXPECT_THROW(amg.setup(a, p), std::runtime_error);
        EXPECT_FALSE(amg.ready());
      }
    }
  }
}

TEST(FlowAmg, PoolPassesExceptionsOn) {
  ThreadPool pool(4);
  std::vector<int> hit(100, 0);
  pool.run([&](long i) { hit[i] += 1; }, 100);
  for (int h : hit) EXPECT_EQ(h, 1);
  EXPECT_THROW(pool.run([&](long i) { if (i == 37) throw std::runtime_error("x"); }, 100), std::runtime_error);
  pool.run([&](long i) { hit[i] += 1; }, 100);  // still usable
  for (int h : hit) EXPECT_EQ(h, 2);
}

// A loop takes no more threads than it needs to be done in turns of two items (as soon as on
// more): a loop of two runs on the calling thread alone (items long enough for every worker
// asked for to join). The pool's four threads are fewer under a smaller KELMORA_THREADS setting.
TEST(FlowAmg, ShortLoopsTakeFewThreads) {
  ThreadPool pool(4);
  const int setting = kx::thread_setting();
  const int most = setting > 0 ? std::min(4, setting) : 4;
  auto threads_of = [&](long n) {
    std::mutex lock;
    std::set<std::thread::id> ran;
    pool.run([&](long) {
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
      std::lock_guard<std::mutex> hold(lock);
      ran.insert(std::this_thread::get_id());
    }, n);
    return ran;
  };
  for (long n : {1L, 2L}) {
    const auto ran = threads_of(n);
    ASSERT_EQ(ran.size(), 1u) << n << " items";
    EXPECT_EQ(*ran.begin(), std::this_thread::get_id());
  }
  for (const auto& [n, threads] : {std::pair{3L, 2}, {5L, 3}, {6L, 3}, {7L, 4}, {40L, 4}}) {
    threads_of(n);
    EXPECT_EQ(kx::Workers::shared().last_threads(), std::min(threads, most)) << n << " items";
  }
}

// The divergence check of a solve: a value that is not finite, or beyond the bound when there
// is one, anywhere among the rows (in the first, a middle and the last chunk).
TEST(FlowAmg, FiniteWithinFindsEveryBadValue) {
  ThreadPool pool(4);
  const long n = 10 * kx::flow::kChunk + 7;
  const Eigen::VectorXd ok = Eigen::VectorXd::LinSpaced(n, -2.0, 2.0);
  for (ThreadPool* p : {&pool, static_cast<ThreadPool*>(nullptr)}) {
    EXPECT_TRUE(kx::flow::finite_within(p, ok, 2.0));
    EXPECT_TRUE(kx::flow::finite_within(p, ok, 0.0));
    EXPECT_FALSE(kx::flow::finite_within(p, ok, 1.5));
    for (long at : {0L, 5 * kx::flow::kChunk + 3, n - 1})
      for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 3.0}) {
        Eigen::VectorXd x = ok;
        x[at] = bad;
        EXPECT_EQ(kx::flow::finite_within(p, x, 0.0), bad == 3.0) << at << " " << bad;
        EXPECT_FALSE(kx::flow::finite_within(p, x, 2.5)) << at << " " << bad;
      }
  }
  EXPECT_TRUE(kx::flow::finite_within(&pool, Eigen::VectorXd(), 1.0));
  // Of several vectors, the first with a bad value, whichever chunk holds it.
  for (const auto& [bad_in, at] : {std::pair{1, n - 1}, {2, 0L}, {0, 5 * kx::flow::kChunk}}) {
    std::vector<Eigen::VectorXd> xs(3, ok);
    xs[bad_in][at] = std::nan("");
    if (bad_in == 1) xs[2][0] = HUGE_VAL;  // a later one too
    EXPECT_EQ(kx::flow::first_not_within(&pool, xs.data(), 3, 0.0), bad_in) << bad_in;
  }
  const std::vector<Eigen::VectorXd> good(3, ok);
  EXPECT_EQ(kx::flow::first_not_within(&pool, good.data(), 3, 2.0), 3);
}

// The tree's nearest distances equal the brute-force minimum over random triangles.
TEST(FlowWallDistance, TreeMatchesBruteForce) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<kx::flow::Triangle> tris(700);
  for (auto& t : tris) {
    const double c[3] = {u(rng), u(rng), u(rng)};
    for (int k = 0; k < 3; ++k) {
      t.a[k] = c[k];
      t.b[k] = c[k] + 0.1 * (u(rng) - 0.5);
      t.c[k] = c[k] + 0.1 * (u(rng) - 0.5);
    }
  }
  std::vector<double> pts(3 * 5000);
  for (double& v : pts) v = 1.4 * u(rng) - 0.2;
  ThreadPool pool(4);
  const auto d = kx::flow::nearest_distances(tris, pts.data(), 5000, &pool);
  for (long i = 0; i < 5000; ++i) {
    double best = 1e300;
    for (const auto& t : tris)
      best = std::min(best, kx::flow::point_triangle_distance2(pts.data() + 3 * i, t.a.data(), t.b.data(), t.c.data()));
    ASSERT_EQ(d[i], std::sqrt(best)) << i;
  }
  EXPECT_EQ(kx::flow::nearest_distances({}, pts.data(), 2, nullptr)[1], 1e30);
}

// A turbulent run in a closed box: every cell's wall distance is its distance to the nearest
// side, on hexahedra and tetrahedra alike (cells on a wall take their normal distance).
TEST(FlowWallDistance, BoxIsExact) {
  for (const char* e : {"hex8", "tet4"}) {
    SCOPED_TRACE(e);
    kx::mesh::Mesh m = kx::mesh::cuboid(2.0, 1.0, 1.5, 8, 4, 6, e);
    kx::flow::FlowSolver s(m, kx::flow::Fluid{});
    s.set_wall(s.patch_index("top"), {1.0, 0.0, 0.0}, std::nullopt, std::nullopt);
    s.set_turbulence(false);
    s.iterate();
    const auto& fm = s.mesh();
    const auto& y = s.wall_distance();
    for (kx::flow::Index c = 0; c < fm.n_cells; ++c) {
      const double* x = fm.c(c);
      const double exact = std::min({x[0], 2.0 - x[0], x[1], 1.0 - x[1], x[2], 1.5 - x[2]});
      EXPECT_NEAR(y[c], exact, 1e-12) << c;
    }
  }
}

}  // namespace
