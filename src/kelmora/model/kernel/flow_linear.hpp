// The linear algebra of the flow solver that has to scale with the mesh: loops shared out over
// the process's worker threads, and conjugate gradients preconditioned by smoothed-aggregation
// algebraic multigrid for the pressure correction. Work is split into fixed chunks of rows
// whatever the number of threads, and sums are added chunk by chunk in order, so results do
// not depend on how many threads run them. Plain C++; no state beyond the workers.
#pragma once
#include "kx_threads.hpp"
#include <functional>
#include <memory>
#include <vector>

#include <Eigen/Sparse>

namespace kx::flow {

// The threads a solver shares its loops out over: the workers the process keeps
// (kx::Workers), on as many threads as kx::job_threads gives for each loop (those asked for,
// else the processors other work leaves free, at most kx::kJobThreads). run(f, n) calls f(0) .. f(n-1)
// spread over them and the calling thread, and returns when all have finished. The
// exception of the lowest failing item passes on.
class ThreadPool {
 public:
  // threads 0: as the machine allows, of at most `most` (what the work of its loops pays for).
  explicit ThreadPool(int threads, int most = kx::kJobThreads) : asked_(threads), most_(most) {}
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  // The threads a loop would run on now.
  int size() const;
  // Each thread takes the items of its own block of [0, n) first, the same block from loop
  // to loop (its rows stay in its core's cache), then what the others left (a core busy with
  // other work holds up no more than its item), so items must not depend on which thread
  // runs them. A loop takes no more threads than its items need to be done in turns of
  // kItemsPerThread (as soon as on more): the short loops of the coarse multigrid levels
  // gain nothing from more, for a processor each.
  void run(const std::function<void(long)>& f, long n);
  static constexpr long kItemsPerThread = 2;

 private:
  int asked_;
  int most_;
};

// Rows per chunk of parallel work.
constexpr long kChunk = 1024;

// Calls f(begin, end) over [0, n) in chunks of kChunk rows, in parallel when the pool is
// given and n spans several chunks.
void for_rows(ThreadPool* pool, long n, const std::function<void(long, long)>& f);

// The sum of f(begin, end) over the same chunks, added in chunk order: the same result
// whatever the thread count.
double chunked_sum(ThreadPool* pool, long n, const std::function<double(long, long)>& f);
// Two such sums at once: f(begin, end, s1, s2) adds the chunk's terms to s1 and s2 (from 0).
void chunked_sums(ThreadPool* pool, long n, const std::function<void(long, long, double&, double&)>& f, double& s1,
                  double& s2);

// Whether every value of x is finite and, with bound above 0, none larger than bound in size:
// one pass over the rows shared out over the pool (may be null).
bool finite_within(ThreadPool* pool, const Eigen::VectorXd& x, double bound);
// The first of x[0] .. x[count - 1] (vectors of one size) that is not, in the same pass over
// the rows for all; count when all are.
int first_not_within(ThreadPool* pool, const Eigen::VectorXd* x, int count, double bound);

using RowMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

// y = A x and r = b - A x, rows shared out over the pool (may be null).
void spmv(ThreadPool* pool, const RowMatrix& a, const Eigen::VectorXd& x, Eigen::VectorXd& y);
void residual(ThreadPool* pool, const RowMatrix& a, const Eigen::VectorXd& b, const Eigen::VectorXd& x,
              Eigen::VectorXd& r);
// |b - A x|^2, its terms added as chunked_sum adds them (the residual itself is not kept).
double residual_square(ThreadPool* pool, const RowMatrix& a, const Eigen::VectorXd& b, const Eigen::VectorXd& x);

// Non-symmetric systems (transport equations) by BiCGSTAB with a diagonal preconditioner,
// from the guess in x until |b - A x| has fallen by the factor rel from the guess's, at least
// to floor |b|, or max_iter iterations; returns the iterations taken.
int bicgstab(ThreadPool* pool, const RowMatrix& a, const Eigen::VectorXd& b, Eigen::VectorXd& x, double rel,
             double floor, int max_iter);
// bicgstab for `count` systems of the one matrix, A x[k] = b[k], at once: the same iterates
// and iterations (into `iterations`, when given) as bicgstab on each alone, in loops that
// pass over the matrix once for all of them.
void bicgstab_many(ThreadPool* pool, const RowMatrix& a, const Eigen::VectorXd* b, Eigen::VectorXd* x, int count,
                   double rel, double floor, int max_iter, int* iterations = nullptr);

// Systems given only by their action y = A x (matrix-free), by flexible GMRES restarted every
// `restart` iterations, right-preconditioned by precond(r, z) (z ~ A^-1 r; it may change from
// one call to the next, such as an inexact inner solve): from the guess in x until
// |b - A x| <= tol |b| or max_iter iterations; returns the iterations taken.
using VecOp = std::function<void(const Eigen::VectorXd&, Eigen::VectorXd&)>;
int fgmres(ThreadPool* pool, const VecOp& apply, const VecOp& precond, const Eigen::VectorXd& b, Eigen::VectorXd& x,
           double tol, int restart, int max_iter);
// Symmetric positive definite systems (the pressure correction) by conjugate gradients with a
// smoothed-aggregation multigrid V-cycle (Chebyshev smoothing) as preconditioner.
class AmgSolver {
 public:
  AmgSolver();
  ~AmgSolver();
  // Builds the hierarchy of the matrix, which it goes on using (a compressed one is not
  // copied): it must stay, with the same values, while solve is called; after a change of
  // values setup again. pool may be null (serial).
  void setup(const RowMatrix& a, ThreadPool* pool);
  bool ready() const;
  int levels() const;
  // Solves from the guess in x until |b - A x| <= rel |b| or max_iter iterations; returns
  // the iterations taken.
  int solve(const Eigen::VectorXd& b, Eigen::VectorXd& x, double rel, int max_iter) const;

 private:
  struct Hierarchy;
  std::unique_ptr<Hierarchy> h_;
};

}  // namespace kx::flow
