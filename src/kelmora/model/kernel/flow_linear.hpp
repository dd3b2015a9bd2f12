// The linear algebra of the flow solver that has to scale with the mesh: a pool of worker
// threads owned by one solver, and conjugate gradients preconditioned by smoothed-aggregation
// algebraic multigrid for the pressure correction. Work is split into fixed chunks of rows
// whatever the number of threads, and sums are added chunk by chunk in order, so results do
// not depend on how many cores the machine has. Plain C++; no global state.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <Eigen/Sparse>

namespace kx::flow {

// A fixed set of worker threads; run(f, n) calls f(0) .. f(n-1) spread over them and the
// calling thread, and returns when all have finished. The first exception passes on.
class ThreadPool {
 public:
  explicit ThreadPool(int threads);  // 0: the cores this process may run on (at most 16)
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  int size() const { return static_cast<int>(workers_.size()) + 1; }
  // Each thread takes the next item as it comes free (a core busy with other work holds
  // up no more than its item), so items must not depend on which thread runs them.
  void run(const std::function<void(long)>& f, long n);

 private:
  // Each worker spins a little for the next job before it sleeps: jobs come in quick bursts.
  struct alignas(64) Slot {
    std::atomic<unsigned long> done{0};
    std::exception_ptr error;
  };
  void work(int t);
  std::vector<std::thread> workers_;
  std::unique_ptr<Slot[]> slots_;
  std::mutex mu_;
  std::condition_variable wake_;
  const std::function<void(long)>* job_ = nullptr;
  long n_ = 0;
  std::atomic<long> next_{0};  // the next item to take
  std::atomic<unsigned long> generation_{0};
  std::atomic<bool> stop_{false};
};

// Rows per chunk of parallel work.
constexpr long kChunk = 1024;

// Calls f(begin, end) over [0, n) in chunks of kChunk rows, in parallel when the pool is
// given and n spans several chunks.
void for_rows(ThreadPool* pool, long n, const std::function<void(long, long)>& f);

// The sum of f(begin, end) over the same chunks, added in chunk order: the same result
// whatever the thread count.
double chunked_sum(ThreadPool* pool, long n, const std::function<double(long, long)>& f);

using RowMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

// y = A x and r = b - A x, rows shared out over the pool (may be null).
void spmv(ThreadPool* pool, const RowMatrix& a, const Eigen::VectorXd& x, Eigen::VectorXd& y);
void residual(ThreadPool* pool, const RowMatrix& a, const Eigen::VectorXd& b, const Eigen::VectorXd& x,
              Eigen::VectorXd& r);

// Non-symmetric systems (transport equations) by BiCGSTAB with a diagonal preconditioner,
// from the guess in x until |b - A x| <= tol |b| or max_iter iterations; returns the
// iterations taken.
int bicgstab(ThreadPool* pool, const RowMatrix& a, const Eigen::VectorXd& b, Eigen::VectorXd& x, double tol,
             int max_iter);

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
  // Builds the hierarchy of the matrix (copied). pool may be null (serial).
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
