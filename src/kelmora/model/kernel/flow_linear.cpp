// Worker threads and the algebraic multigrid pressure solver of the flow solver.
#include "flow_linear.hpp"
#include "kx_messages.hpp"

#include "kx_threads.hpp"

#include <Eigen/SparseCholesky>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace kx::flow {

using Vec = Eigen::VectorXd;

// ---- worker threads ----

int ThreadPool::size() const { return kx::job_threads(asked_, most_); }

void ThreadPool::run(const std::function<void(long)>& f, long n) {
  if (n <= 0) return;
  const long pays = (n + kItemsPerThread - 1) / kItemsPerThread;
  const int threads = pays <= 1 ? 1 : static_cast<int>(std::min<long>(size(), pays));
  if (threads <= 1) {
    for (long i = 0; i < n; ++i) f(i);
    return;
  }
  kx::Workers::shared().run(static_cast<size_t>(n), [&f](size_t i) { f(static_cast<long>(i)); }, threads, true);
}

void for_rows(ThreadPool* pool, long n, const std::function<void(long, long)>& f) {
  const long chunks = (n + kChunk - 1) / kChunk;
  if (!pool || chunks <= 1) {
    for (long c = 0; c < chunks; ++c) f(c * kChunk, std::min(n, (c + 1) * kChunk));
    return;
  }
  pool->run([&](long c) { f(c * kChunk, std::min(n, (c + 1) * kChunk)); }, chunks);
}

double chunked_sum(ThreadPool* pool, long n, const std::function<double(long, long)>& f) {
  const long chunks = std::max(1L, (n + kChunk - 1) / kChunk);
  std::vector<double> part(chunks, 0.0);
  for_rows(pool, n, [&](long b, long e) { part[b / kChunk] = f(b, e); });
  double s = 0.0;
  for (double v : part) s += v;
  return s;
}

bool finite_within(ThreadPool* pool, const Vec& x, double bound) { return first_not_within(pool, &x, 1, bound) == 1; }

int first_not_within(ThreadPool* pool, const Vec* x, int count, double bound) {
  if (count <= 0) return 0;
  const long n = x[0].size();
  const long chunks = std::max(1L, (n + kChunk - 1) / kChunk);
  std::vector<char> bad(static_cast<size_t>(chunks * count), 0);
  for_rows(pool, n, [&](long lo, long hi) {
    for (int k = 0; k < count; ++k) {
      const double* p = x[k].data();
      bool b = false;
      for (long i = lo; i < hi; ++i) b |= !std::isfinite(p[i]) || (bound > 0.0 && std::abs(p[i]) > bound);
      bad[static_cast<size_t>((lo / kChunk) * count + k)] = b;
    }
  });
  for (int k = 0; k < count; ++k)
    for (long c = 0; c < chunks; ++c)
      if (bad[static_cast<size_t>(c * count + k)]) return k;
  return count;
}

namespace {

// Row i of A x, and of b - A x (each product taken from b in turn), of a matrix's arrays. Hot
// loops read and write through plain pointers: Eigen's checked indexing costs a compare and a
// branch an access.
inline double row_product(const int* ptr, const int* col, const double* val, const double* x, long i) {
  double s = 0.0;
  for (int j = ptr[i]; j < ptr[i + 1]; ++j) s += val[j] * x[col[j]];
  return s;
}

inline double row_residual(const int* ptr, const int* col, const double* val, const double* b, const double* x,
                           long i) {
  double s = b[i];
  for (int j = ptr[i]; j < ptr[i + 1]; ++j) s -= val[j] * x[col[j]];
  return s;
}

}  // namespace

void spmv(ThreadPool* pool, const RowMatrix& a, const Vec& x, Vec& y) {
  const int* ptr = a.outerIndexPtr();
  const int* col = a.innerIndexPtr();
  const double* val = a.valuePtr();
  y.resize(a.rows());
  double* yp = y.data();
  const double* xp = x.data();
  for_rows(pool, a.rows(), [&](long b, long e) {
    for (long i = b; i < e; ++i) yp[i] = row_product(ptr, col, val, xp, i);
  });
}

// r = b - A x
void residual(ThreadPool* pool, const RowMatrix& a, const Vec& b, const Vec& x, Vec& r) {
  const int* ptr = a.outerIndexPtr();
  const int* col = a.innerIndexPtr();
  const double* val = a.valuePtr();
  r.resize(a.rows());
  double* rp = r.data();
  const double *bp = b.data(), *xp = x.data();
  for_rows(pool, a.rows(), [&](long lo, long hi) {
    for (long i = lo; i < hi; ++i) rp[i] = row_residual(ptr, col, val, bp, xp, i);
  });
}

void chunked_sums(ThreadPool* pool, long n, const std::function<void(long, long, double&, double&)>& f, double& s1,
                  double& s2) {
  const long chunks = std::max(1L, (n + kChunk - 1) / kChunk);
  std::vector<double> part(2 * chunks, 0.0);
  for_rows(pool, n, [&](long b, long e) {
    double a = 0.0, c = 0.0;
    f(b, e, a, c);
    part[2 * (b / kChunk)] = a;
    part[2 * (b / kChunk) + 1] = c;
  });
  s1 = s2 = 0.0;
  for (long c = 0; c < chunks; ++c) s1 += part[2 * c];
  for (long c = 0; c < chunks; ++c) s2 += part[2 * c + 1];
}

double residual_square(ThreadPool* pool, const RowMatrix& a, const Vec& b, const Vec& x) {
  const int* ptr = a.outerIndexPtr();
  const int* col = a.innerIndexPtr();
  const double* val = a.valuePtr();
  return chunked_sum(pool, a.rows(), [&](long lo, long hi) {
    double s = 0.0;
    for (long i = lo; i < hi; ++i) {
      const double r = row_residual(ptr, col, val, b.data(), x.data(), i);
      s += r * r;
    }
    return s;
  });
}

namespace {

// y = A x, returning u . y summed in the same pass (as chunked_sum adds).
double spmv_dot(ThreadPool* pool, const RowMatrix& a, const Vec& x, Vec& y, const Vec& u) {
  const int* ptr = a.outerIndexPtr();
  const int* col = a.innerIndexPtr();
  const double* val = a.valuePtr();
  y.resize(a.rows());
  double* yp = y.data();
  const double *xp = x.data(), *up = u.data();
  return chunked_sum(pool, a.rows(), [&](long lo, long hi) {
    double s = 0.0;
    for (long i = lo; i < hi; ++i) {
      yp[i] = row_product(ptr, col, val, xp, i);
      s += up[i] * yp[i];
    }
    return s;
  });
}

// u . v, added chunk by chunk in order.
double pool_dot(ThreadPool* pool, const Vec& u, const Vec& v) {
  const double *up = u.data(), *vp = v.data();
  return chunked_sum(pool, u.size(), [&](long lo, long hi) {
    double s = 0.0;
    for (long i = lo; i < hi; ++i) s += up[i] * vp[i];
    return s;
  });
}

}  // namespace

int fgmres(ThreadPool* pool, const VecOp& apply, const VecOp& precond, const Vec& b, Vec& x, double tol, int restart,
           int max_iter) {
  const long n = b.size();
  if (x.size() != n) x.setZero(n);
  auto dot = [&](const Vec& u, const Vec& v) { return pool_dot(pool, u, v); };
  const double bn = std::sqrt(dot(b, b));
  if (!(bn > 0.0)) {
    x.setZero(n);
    return 0;
  }
  restart = std::max(restart, 1);
  std::vector<Vec> v(restart + 1), z(restart);
  Eigen::MatrixXd h = Eigen::MatrixXd::Zero(restart + 1, restart);
  Eigen::VectorXd cs(restart), sn(restart), g(restart + 1);
  Vec w(n);
  int it = 0;
  while (it < max_iter) {
    apply(x, w);
    v[0] = b - w;
    double beta = std::sqrt(dot(v[0], v[0]));
    if (!(beta > tol * bn)) break;
    v[0] /= beta;
    g.setZero();
    g[0] = beta;
    int k = 0;
    for (; k < restart && it < max_iter; ++k, ++it) {
      precond(v[k], z[k]);
      apply(z[k], w);
      for (int i = 0; i <= k; ++i) {  // modified Gram-Schmidt
        h(i, k) = dot(w, v[i]);
        w -= h(i, k) * v[i];
      }
      h(k + 1, k) = std::sqrt(dot(w, w));
      v[k + 1] = h(k + 1, k) > 0.0 ? Vec(w / h(k + 1, k)) : Vec(Vec::Zero(n));
      for (int i = 0; i < k; ++i) {  // the rotations so far
        const double t = cs[i] * h(i, k) + sn[i] * h(i + 1, k);
        h(i + 1, k) = -sn[i] * h(i, k) + cs[i] * h(i + 1, k);
        h(i, k) = t;
      }
      const double r = std::hypot(h(k, k), h(k + 1, k));
      if (!(r > 0.0)) {  // a singular step: keep the columns before it and stop
        it = max_iter;
        break;
      }
      cs[k] = h(k, k) / r;
      sn[k] = h(k + 1, k) / r;
      h(k, k) = r;
      h(k + 1, k) = 0.0;
      g[k + 1] = -sn[k] * g[k];
      g[k] = cs[k] * g[k];
      if (std::abs(g[k + 1]) <= tol * bn) {
        ++k;
        ++it;
        break;
      }
    }
    // x += Z y with H y = g (upper triangular).
    Eigen::VectorXd y = h.topLeftCorner(k, k).triangularView<Eigen::Upper>().solve(g.head(k));
    for (int i = 0; i < k; ++i) x += y[i] * z[i];
    if (!(std::abs(g[k]) > tol * bn)) break;
  }
  return it;
}

int bicgstab(ThreadPool* pool, const RowMatrix& a, const Vec& b, Vec& x, double rel, double floor, int max_iter) {
  int it = 0;
  bicgstab_many(pool, a, &b, &x, 1, rel, floor, max_iter, &it);
  return it;
}

namespace {

// Per chunk of rows, `slots` sums: what a loop over the chunks writes, then each slot added
// in chunk order (as chunked_sum adds).
struct ChunkSums {
  long chunks;
  int slots;
  std::vector<double> part;
  ChunkSums(long n, int slots)
      : chunks(std::max(1L, (n + kChunk - 1) / kChunk)), slots(slots), part(static_cast<size_t>(chunks * slots), 0.0) {}
  double* at(long lo) { return part.data() + (lo / kChunk) * slots; }
  double sum(int slot) const {
    double s = 0.0;
    for (long c = 0; c < chunks; ++c) s += part[static_cast<size_t>(c * slots + slot)];
    return s;
  }
};

}  // namespace

// The systems go in step, each with its own numbers, and drop out as each would stop alone;
// every loop takes the rows of all those still going, so the matrix is read once for all.
// Seven vectors a system: the preconditioned directions D^-1 p and D^-1 s are kept beside p
// and s, made where p and s are (the products then read one value a neighbour, not its
// diagonal's inverse too), and s takes r's place until r is made from it.
void bicgstab_many(ThreadPool* pool, const RowMatrix& a, const Vec* b, Vec* x, int count, double rel, double floor,
                   int max_iter, int* iterations) {
  const long n = a.rows();
  const int* ptr = a.outerIndexPtr();
  const int* col = a.innerIndexPtr();
  const double* val = a.valuePtr();
  struct System {
    const double* b;
    double *x, *r, *r0, *p, *v, *t, *ph, *sh;  // ph, sh: D^-1 p and D^-1 s
    Vec r_v, r0_v, p_v, v_v, t_v, ph_v, sh_v;
    double bb = 0, r0n = 0, goal = 0, rho = 1, alpha = 1, w = 1, beta = 0, r0r = 0;
    int it = 0;
  };
  std::vector<System> sys(static_cast<size_t>(count));
  std::vector<int> go;  // the systems still going
  for (int q = 0; q < count; ++q) {
    if (x[q].size() != n) x[q].setZero(n);
    sys[q].b = b[q].data();
    sys[q].x = x[q].data();
    go.push_back(q);
  }
  const int m = static_cast<int>(go.size());
  // The diagonal's inverse with each b . b in the same pass.
  Vec dinv_v(n);
  double* dinv = dinv_v.data();
  {
    ChunkSums sums(n, count);
    for_rows(pool, n, [&](long lo, long hi) {
      double* out = sums.at(lo);
      for (long i = lo; i < hi; ++i) {
        double d = 0.0;
        for (int j = ptr[i]; j < ptr[i + 1]; ++j)
          if (col[j] == i) d = val[j];
        dinv[i] = d != 0.0 ? 1.0 / d : 1.0;
      }
      for (int q = 0; q < m; ++q) {
        const double* bp = sys[q].b;
        double s = 0.0;
        for (long i = lo; i < hi; ++i) s += bp[i] * bp[i];
        out[q] = s;
      }
    });
    for (int q = 0; q < count; ++q) sys[q].bb = sums.sum(q);
  }
  auto drop = [&go](auto&& done) { go.erase(std::remove_if(go.begin(), go.end(), done), go.end()); };
  drop([&](int q) {
    if (sys[q].bb > 0.0) return false;
    x[q].setZero(n);
    return true;
  });
  for (int q : go) {
    System& y = sys[q];
    for (Vec* v : {&y.r_v, &y.r0_v, &y.p_v, &y.v_v, &y.t_v, &y.ph_v, &y.sh_v}) v->resize(n);
    y.r = y.r_v.data(), y.r0 = y.r0_v.data(), y.p = y.p_v.data(), y.v = y.v_v.data(), y.t = y.t_v.data();
    y.ph = y.ph_v.data(), y.sh = y.sh_v.data();
  }
  // r = r0 = b - A x with r0 . r0 in one pass.
  {
    ChunkSums sums(n, count);
    for_rows(pool, n, [&](long lo, long hi) {
      double* out = sums.at(lo);
      for (int q : go) {
        System& y = sys[q];
        double s = 0.0;
        for (long i = lo; i < hi; ++i) {
          y.r[i] = row_residual(ptr, col, val, y.b, y.x, i);
          y.r0[i] = y.r[i];
          y.p[i] = y.v[i] = 0.0;
          s += y.r0[i] * y.r0[i];
        }
        out[q] = s;
      }
    });
    for (int q : go) {
      System& y = sys[q];
      y.r0n = sums.sum(q);
      // Down by rel from the guess's residual, at least to floor |b|.
      const double tol = std::max(floor, rel * std::sqrt(y.r0n) / std::sqrt(y.bb));
      y.goal = tol * tol * y.bb;
      y.r0r = y.r0n;  // r0 . r of the current r: summed where r is made
    }
  }
  drop([&](int q) { return sys[q].r0n <= sys[q].goal; });
  while (!go.empty()) {
    drop([&](int q) { return sys[q].it >= max_iter; });
    if (go.empty()) break;
    for (int q : go) {
      System& y = sys[q];
      ++y.it;
      const double rho_old = y.rho;
      y.rho = y.r0r;
      if (std::abs(y.rho) < 1e-32 * y.r0n) {  // the shadow residual has gone orthogonal: restart from r
        residual(pool, a, b[q], x[q], y.r_v);
        y.r0_v = y.r_v;
        y.rho = y.r0n = pool_dot(pool, y.r_v, y.r_v);
        y.p_v.setZero(n);
        y.v_v.setZero(n);
        y.alpha = y.w = 1.0;
        y.r = y.r_v.data(), y.r0 = y.r0_v.data(), y.p = y.p_v.data(), y.v = y.v_v.data();
      }
      y.beta = (y.rho / rho_old) * (y.alpha / y.w);
    }
    for_rows(pool, n, [&](long lo, long hi) {
      for (int q : go) {
        const System& y = sys[q];
        const double beta = y.beta, w = y.w;
        for (long i = lo; i < hi; ++i) {
          y.p[i] = y.r[i] + beta * (y.p[i] - w * y.v[i]);
          y.ph[i] = dinv[i] * y.p[i];
        }
      }
    });
    // v = A D^-1 p with r0 . v.
    {
      ChunkSums sums(n, count);
      for_rows(pool, n, [&](long lo, long hi) {
        double* out = sums.at(lo);
        for (int q : go) {
          const System& y = sys[q];
          double s = 0.0;
          for (long i = lo; i < hi; ++i) {
            y.v[i] = row_product(ptr, col, val, y.ph, i);
            s += y.r0[i] * y.v[i];
          }
          out[q] = s;
        }
      });
      drop([&](int q) {
        const double r0v = sums.sum(q);
        if (!(r0v != 0.0)) return true;
        sys[q].alpha = sys[q].rho / r0v;
        return false;
      });
    }
    if (go.empty()) break;
    // s = r - alpha v, in r's place.
    for_rows(pool, n, [&](long lo, long hi) {
      for (int q : go) {
        const System& y = sys[q];
        for (long i = lo; i < hi; ++i) {
          y.r[i] = y.r[i] - y.alpha * y.v[i];
          y.sh[i] = dinv[i] * y.r[i];
        }
      }
    });
    // t = A D^-1 s with t . t and t . s in the same pass.
    {
      ChunkSums sums(n, 2 * count);
      for_rows(pool, n, [&](long lo, long hi) {
        double* out = sums.at(lo);
        for (int q : go) {
          const System& y = sys[q];
          double q1 = 0.0, q2 = 0.0;
          for (long i = lo; i < hi; ++i) {
            y.t[i] = row_product(ptr, col, val, y.sh, i);
            q1 += y.t[i] * y.t[i];
            q2 += y.t[i] * y.r[i];
          }
          out[2 * q] = q1;
          out[2 * q + 1] = q2;
        }
      });
      for (int q : go) {
        const double tt = sums.sum(2 * q), ts = sums.sum(2 * q + 1);
        sys[q].w = tt > 0.0 ? ts / tt : 0.0;
      }
    }
    // x += alpha D^-1 p + w D^-1 s and r = s - w t, with r . r and r0 . r.
    {
      ChunkSums sums(n, 2 * count);
      for_rows(pool, n, [&](long lo, long hi) {
        double* out = sums.at(lo);
        for (int q : go) {
          const System& y = sys[q];
          const double alpha = y.alpha, w = y.w;
          double q1 = 0.0, q2 = 0.0;
          for (long i = lo; i < hi; ++i) {
            y.x[i] += alpha * y.ph[i] + w * y.sh[i];
            y.r[i] = y.r[i] - w * y.t[i];
            q1 += y.r[i] * y.r[i];
            q2 += y.r0[i] * y.r[i];
          }
          out[2 * q] = q1;
          out[2 * q + 1] = q2;
        }
      });
      drop([&](int q) {
        const double rr = sums.sum(2 * q);
        sys[q].r0r = sums.sum(2 * q + 1);
        return rr <= sys[q].goal || !(sys[q].w != 0.0);
      });
    }
  }
  if (iterations)
    for (int q = 0; q < count; ++q) iterations[q] = sys[q].it;
}

// ---- algebraic multigrid ----

namespace {

constexpr double kStrength = 0.25;   // |a_ij| >= this * max_k |a_ik|: a strong connection
constexpr long kCoarsest = 1500;      // rows of the level solved directly
constexpr int kMaxLevels = 25;
constexpr int kChebyDegree = 2;
constexpr double kChebyRatio = 20.0;  // the smoother targets eigenvalues in [lmax / ratio, lmax]
// Blocks of coarse rows the finest level's coarse matrix is made in: each block computes the
// rows of the fine product it reaches, so rows reached from two blocks are made twice (on
// tetrahedra many are).
constexpr long kGalerkinBlocks = 2;
// The fine rows the blocks reach, over the fine level's, beyond which it is made whole.
constexpr double kGalerkinShared = 1.1;

// C = A B of row-major matrices, written straight into C's storage (a first pass counts each
// row's entries), without the intermediate copies Eigen's product makes. Each entry sums its
// terms in the order Eigen's product does (along A's row, the first term as it stands), so
// the result is the same to the last bit; no entry is dropped. Rows are shared out over the
// pool; each chunk of rows takes marks and sums, one per column of C (the product's columns
// are the coarse level's, few), from those the product has made for chunks that finished,
// so there are no more of them than threads running at once. With `pick`, row r of C is that
// of A's row pick[r] (the rows of A B that are needed).
RowMatrix sparse_product(ThreadPool* pool, const RowMatrix& a, const RowMatrix& b,
                         const std::vector<int>* pick = nullptr) {
  const long rows = pick ? static_cast<long>(pick->size()) : a.rows(), cols = b.cols();
  const int* ap = a.outerIndexPtr();
  const int* ai = a.innerIndexPtr();
  const double* av = a.valuePtr();
  const int* bp = b.outerIndexPtr();
  const int* bi = b.innerIndexPtr();
  const double* bv = b.valuePtr();
  // The columns a row has met are marked with the row's stamp, new for every row, so marks
  // need no clearing between rows.
  struct Scratch {
    std::vector<unsigned long long> seen;
    std::vector<double> acc;
    unsigned long long stamp = 0;
  };
  std::mutex lock;
  std::vector<std::unique_ptr<Scratch>> free;
  auto take = [&]() {
    std::lock_guard<std::mutex> hold(lock);
    if (free.empty()) {
      auto sc = std::make_unique<Scratch>();
      sc->seen.assign(cols, 0);
      sc->acc.resize(cols);
      return sc;
    }
    auto sc = std::move(free.back());
    free.pop_back();
    return sc;
  };
  auto give = [&](std::unique_ptr<Scratch> sc) {
    std::lock_guard<std::mutex> hold(lock);
    free.push_back(std::move(sc));
  };
  RowMatrix c(rows, cols);
  int* cp = c.outerIndexPtr();
  cp[0] = 0;
  for_rows(pool, rows, [&](long lo, long hi) {
    std::unique_ptr<Scratch> held = take();
    Scratch& sc = *held;
    for (long r = lo; r < hi; ++r) {
      const unsigned long long mark = ++sc.stamp;
      const long ar = pick ? (*pick)[r] : r;
      int nnz = 0;
      for (int j = ap[ar]; j < ap[ar + 1]; ++j)
        for (int q = bp[ai[j]]; q < bp[ai[j] + 1]; ++q)
          if (sc.seen[bi[q]] != mark) {
            sc.seen[bi[q]] = mark;
            ++nnz;
          }
      cp[r + 1] = nnz;  // counts first, summed below
    }
    give(std::move(held));
  });
  for (long r = 0; r < rows; ++r) cp[r + 1] += cp[r];
  c.resizeNonZeros(cp[rows]);
  int* ci = c.innerIndexPtr();
  double* cv = c.valuePtr();
  for_rows(pool, rows, [&](long lo, long hi) {
    std::unique_ptr<Scratch> held = take();
    Scratch& sc = *held;
    for (long r = lo; r < hi; ++r) {
      const unsigned long long mark = ++sc.stamp;
      int* idx = ci + cp[r];
      const long ar = pick ? (*pick)[r] : r;
      int nnz = 0;
      for (int j = ap[ar]; j < ap[ar + 1]; ++j) {
        const double y = av[j];
        for (int q = bp[ai[j]]; q < bp[ai[j] + 1]; ++q) {
          const int i = bi[q];
          if (sc.seen[i] != mark) {
            sc.seen[i] = mark;
            sc.acc[i] = bv[q] * y;
            idx[nnz++] = i;
          } else {
            sc.acc[i] += bv[q] * y;
          }
        }
      }
      std::sort(idx, idx + nnz);
      for (int k = 0; k < nnz; ++k) cv[cp[r] + k] = sc.acc[idx[k]];
    }
    give(std::move(held));
  });
  return c;
}

// The coarse level's matrix R (A P), made for a block of its rows at a time from the rows of
// A P that the block's rows of R reach: the whole of A P (some ten entries a fine row) is
// never held at once. Each entry is that of sparse_product(R, sparse_product(A, P)), to the
// last bit.
RowMatrix galerkin(ThreadPool* pool, const RowMatrix& r, const RowMatrix& a, const RowMatrix& p) {
  const long nc = r.rows(), n = a.rows();
  const int* rp = r.outerIndexPtr();
  const int* ri = r.innerIndexPtr();
  const double* rv = r.valuePtr();
  const long block = std::max(1L, (nc + kGalerkinBlocks - 1) / kGalerkinBlocks);
  {
    // Where the blocks share many fine rows (tetrahedra, whose aggregates' neighbours lie
    // far apart in the numbering), the whole fine product at once costs less time.
    std::vector<long> seen(n, -1);
    long reached = 0;
    for (long b0 = 0; b0 < nc; b0 += block)
      for (int q = rp[b0]; q < rp[std::min(nc, b0 + block)]; ++q)
        if (seen[ri[q]] != b0) {
          seen[ri[q]] = b0;
          ++reached;
        }
    if (static_cast<double>(reached) > kGalerkinShared * static_cast<double>(n))
      return sparse_product(pool, r, sparse_product(pool, a, p));
  }
  std::vector<int> local(n, -1), outer(1, 0), inner;
  std::vector<double> values;
  for (long b0 = 0; b0 < nc; b0 += block) {
    const long b1 = std::min(nc, b0 + block);
    // The fine rows the block reaches, in order, and the block of R on them.
    std::vector<int> rows;
    for (int q = rp[b0]; q < rp[b1]; ++q)
      if (local[ri[q]] < 0) {
        local[ri[q]] = 0;
        rows.push_back(ri[q]);
      }
    std::sort(rows.begin(), rows.end());
    for (size_t k = 0; k < rows.size(); ++k) local[rows[k]] = static_cast<int>(k);
    RowMatrix rb(b1 - b0, static_cast<long>(rows.size()));
    rb.resizeNonZeros(rp[b1] - rp[b0]);
    for (long i = b0; i <= b1; ++i) rb.outerIndexPtr()[i - b0] = rp[i] - rp[b0];
    for (int q = rp[b0]; q < rp[b1]; ++q) {
      rb.innerIndexPtr()[q - rp[b0]] = local[ri[q]];
      rb.valuePtr()[q - rp[b0]] = rv[q];
    }
    for (int j : rows) local[j] = -1;
    RowMatrix cb = sparse_product(pool, rb, sparse_product(pool, a, p, &rows));
    const int* cp = cb.outerIndexPtr();
    for (long i = 0; i < b1 - b0; ++i) outer.push_back(outer.back() + cp[i + 1] - cp[i]);
    inner.insert(inner.end(), cb.innerIndexPtr(), cb.innerIndexPtr() + cp[b1 - b0]);
    values.insert(values.end(), cb.valuePtr(), cb.valuePtr() + cp[b1 - b0]);
  }
  RowMatrix c(nc, p.cols());
  c.resizeNonZeros(outer.back());
  std::copy(outer.begin(), outer.end(), c.outerIndexPtr());
  std::copy(inner.begin(), inner.end(), c.innerIndexPtr());
  std::copy(values.begin(), values.end(), c.valuePtr());
  return c;
}

}  // namespace

struct AmgSolver::Hierarchy {
  struct Level {
    RowMatrix a, p, r;  // p: prolongation from the next coarser level; r = p^T (a empty on the finest)
    Vec dinv;
    double lmax = 1.0;
    mutable Vec res, d, x, b;
  };
  std::vector<Level> lv;
  // The finest level's matrix: the one given (not copied), or a compressed copy of it.
  const RowMatrix* top = nullptr;
  RowMatrix top_copy;
  const RowMatrix& mat(size_t l) const { return l == 0 ? *top : lv[l].a; }
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double, Eigen::ColMajor, int>> coarse;
  ThreadPool* pool = nullptr;
  mutable Vec r, z, p, q;

  // The work vectors of a solve go with it: a flow iteration holds its largest fields while
  // the pressure correction is not being solved.
  struct Scratch {
    const Hierarchy& h;
    ~Scratch() {
      for (Vec* v : {&h.r, &h.z, &h.p, &h.q}) Vec().swap(*v);
      for (const Level& L : h.lv)
        for (Vec* v : {&L.res, &L.d, &L.x, &L.b}) Vec().swap(*v);
    }
  };

  // Largest eigenvalue of D^-1 A by power iteration (a slight overestimate is safe).
  double estimate_lmax(const RowMatrix& a, const Vec& dinv) const {
    const long n = a.rows();
    Vec v(n), w(n);
    // A fixed pseudo-random start, rich in every frequency.
    unsigned long long state = 0x9E3779B97F4A7C15ull;
    for (long i = 0; i < n; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      v[i] = static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5;
    }
    v /= v.norm();
    double lam = 1.0;
    const int* ptr = a.outerIndexPtr();
    const int* col = a.innerIndexPtr();
    const double* val = a.valuePtr();
    const double* dp = dinv.data();
    const double* vp = v.data();
    double* wp = w.data();
    for (int it = 0; it < 15; ++it) {
      for_rows(pool, n, [&](long lo, long hi) {
        for (long i = lo; i < hi; ++i) wp[i] = row_product(ptr, col, val, vp, i) * dp[i];
      });
      lam = w.norm();
      if (!(lam > 0)) return 1.0;
      v = w / lam;
    }
    return 1.1 * lam;
  }

  // The first step of the smoothing from x = 0 on the finest level, rows [lo, hi) of b: the
  // loop that makes b can take it over (vcycle's `first_done`). The smoothing swaps x's
  // storage with its work vector's, so the rows are found where x is at each call.
  struct FirstStep {
    const double* dinv;
    Vec* d;
    Vec* x;
    double theta;
    void rows(long lo, long hi, const double* b) const {
      double *dp = d->data(), *xp = x->data();
      for (long i = lo; i < hi; ++i) {
        dp[i] = dinv[i] * b[i] / theta;
        xp[i] = 0.0 + dp[i];
      }
    }
  };
  // For x on the finest level, or nothing when that level is solved directly.
  std::optional<FirstStep> first_step(Vec& x) const {
    if (lv.size() < 2) return std::nullopt;
    const Level& L = lv[0];
    const long n = mat(0).rows();
    L.d.resize(n);
    x.resize(n);
    const double lmin = L.lmax / kChebyRatio;
    return FirstStep{L.dinv.data(), &L.d, &x, 0.5 * (L.lmax + lmin)};
  }

  // With first_done, the first step from x = 0 has been taken (FirstStep); with `dot`, the
  // last step returns the sum of dot . x as chunked_sum adds it (else 0).
  double smooth(size_t l, const Vec& b, Vec& x, bool zero_guess, bool first_done = false,
                const Vec* dot = nullptr) const {
    const Level& L = lv[l];
    const RowMatrix& a = mat(l);
    const double lmax = L.lmax, lmin = lmax / kChebyRatio;
    const double theta = 0.5 * (lmax + lmin), delta = 0.5 * (lmax - lmin);
    const double sigma = theta / delta;
    double rho = 1.0 / sigma;
    const long n = a.rows();
    Vec& d = L.d;
    d.resize(n);
    // A step from a guess in one pass over the rows: each row's residual b - A x from the
    // guess, the step d from it and the new value into `next`, which then takes x's place (x
    // itself must stay as it is until every row has read its neighbours' values).
    Vec& next = L.res;
    next.resize(n);
    const int* ptr = a.outerIndexPtr();
    const int* col = a.innerIndexPtr();
    const double* val = a.valuePtr();
    const double* bp = b.data();
    const double* dinv = L.dinv.data();
    double* dp = d.data();
    double sum = 0.0;
    static_assert(kChebyDegree >= 2, "the sum of dot . x is taken in the last step after the first");
    auto step = [&](double c1, double c2, bool last) {
      const double* xp = x.data();
      double* np = next.data();
      if (last && dot) {
        const double* up = dot->data();
        sum = chunked_sum(pool, n, [&](long lo, long hi) {
          double s = 0.0;
          for (long i = lo; i < hi; ++i) {
            dp[i] = c1 * dp[i] + c2 * dinv[i] * row_residual(ptr, col, val, bp, xp, i);
            np[i] = xp[i] + dp[i];
            s += up[i] * np[i];
          }
          return s;
        });
      } else {
        for_rows(pool, n, [&](long lo, long hi) {
          for (long i = lo; i < hi; ++i) {
            dp[i] = c1 * dp[i] + c2 * dinv[i] * row_residual(ptr, col, val, bp, xp, i);
            np[i] = xp[i] + dp[i];
          }
        });
      }
      x.swap(next);
    };
    if (first_done) {
      // d and x hold the first step already.
    } else if (zero_guess) {
      // From x = 0 the residual is b: one pass sets both.
      x.resize(n);
      const FirstStep first{dinv, &d, &x, theta};
      for_rows(pool, n, [&](long lo, long hi) { first.rows(lo, hi, bp); });
    } else {
      const double* xp = x.data();
      double* np = next.data();
      for_rows(pool, n, [&](long lo, long hi) {
        for (long i = lo; i < hi; ++i) {
          dp[i] = dinv[i] * row_residual(ptr, col, val, bp, xp, i) / theta;
          np[i] = xp[i] + dp[i];
        }
      });
      x.swap(next);
    }
    for (int k = 1; k < kChebyDegree; ++k) {
      const double rho_new = 1.0 / (2.0 * sigma - rho);
      step(rho_new * rho, 2.0 * rho_new / delta, k + 1 == kChebyDegree);
      rho = rho_new;
    }
    return sum;
  }

  // One V-cycle for A_l x = b from x = 0 (x need not hold zeros: it is set). first_done: the
  // first smoothing step has been taken (FirstStep); with `dot` (on a level that is smoothed),
  // returns dot . x summed as chunked_sum adds it, else 0.
  double vcycle(size_t l, const Vec& b, Vec& x, bool first_done = false, const Vec* dot = nullptr) const {
    const Level& L = lv[l];
    if (l + 1 == lv.size()) {
      x = coarse.solve(b);
      return 0.0;
    }
    smooth(l, b, x, true, first_done);
    residual(pool, mat(l), b, x, L.res);
    const Level& C = lv[l + 1];
    spmv(pool, L.r, L.res, C.b);
    vcycle(l + 1, C.b, C.x);
    const int* ptr = L.p.outerIndexPtr();
    const int* col = L.p.innerIndexPtr();
    const double* val = L.p.valuePtr();
    const double* cx = C.x.data();
    double* xp = x.data();
    for_rows(pool, mat(l).rows(), [&](long lo, long hi) {
      for (long i = lo; i < hi; ++i) xp[i] += row_product(ptr, col, val, cx, i);
    });
    return smooth(l, b, x, false, false, dot);
  }
};

AmgSolver::AmgSolver() = default;
AmgSolver::~AmgSolver() = default;

bool AmgSolver::ready() const { return h_ != nullptr; }
int AmgSolver::levels() const { return h_ ? static_cast<int>(h_->lv.size()) : 0; }

void AmgSolver::setup(const RowMatrix& a0, ThreadPool* pool) {
  // The last hierarchy goes before the next is built: both at once would be the peak of a
  // large solve.
  h_.reset();
  auto h = std::make_unique<Hierarchy>();
  h->pool = pool;
  // Room for every level, so that none is copied as the list grows.
  h->lv.reserve(kMaxLevels);
  if (a0.isCompressed()) {
    h->top = &a0;
  } else {
    h->top_copy = a0;
    h->top_copy.makeCompressed();
    h->top = &h->top_copy;
  }
  RowMatrix next;
  for (;;) {
    Hierarchy::Level& L = h->lv.emplace_back();
    if (h->lv.size() > 1) L.a = std::move(next);
    const RowMatrix& a = h->mat(h->lv.size() - 1);
    const long n = a.rows();
    const int* ptr = a.outerIndexPtr();
    const int* col = a.innerIndexPtr();
    const double* val = a.valuePtr();
    // The per-row passes of the setup run over the pool; each row's result depends on that
    // row alone, so the hierarchy is the same on any number of threads.
    Vec diag(n);
    L.dinv.resize(n);
    std::atomic<bool> definite{true};
    for_rows(pool, n, [&](long lo, long hi) {
      double* dp = diag.data();
      double* ip = L.dinv.data();
      for (long i = lo; i < hi; ++i) {
        dp[i] = 0.0;
        for (int j = ptr[i]; j < ptr[i + 1]; ++j)
          if (col[j] == i) dp[i] = val[j];
        if (!(dp[i] > 0.0)) definite.store(false, std::memory_order_relaxed);
        ip[i] = 1.0 / dp[i];
      }
    });
    if (!definite.load()) throw std::runtime_error(msg::kPressureMatrixNotDefinite());
    L.lmax = h->estimate_lmax(a, L.dinv);
    if (n <= kCoarsest || static_cast<int>(h->lv.size()) >= kMaxLevels) break;
    // Strong connections, and the diagonal of the filtered matrix (weak connections lumped).
    std::vector<char> strong(a.nonZeros(), 0);
    Vec dfil = diag;
    for_rows(pool, n, [&](long lo, long hi) {
      for (long i = lo; i < hi; ++i) {
        double big = 0.0;
        for (int j = ptr[i]; j < ptr[i + 1]; ++j)
          if (col[j] != i) big = std::max(big, std::abs(val[j]));
        for (int j = ptr[i]; j < ptr[i + 1]; ++j) {
          if (col[j] == i) continue;
          if (big > 0.0 && std::abs(val[j]) >= kStrength * big) strong[j] = 1;
          else dfil[i] += val[j];
        }
      }
    });
    // Aggregates: a root with all its strong neighbours, then the rest joined to the
    // aggregate of their strongest aggregated neighbour, then what remains on its own.
    std::vector<int> agg(n, -1);
    int na = 0;
    for (long i = 0; i < n; ++i) {
      if (agg[i] >= 0) continue;
      bool free = true;
      for (int j = ptr[i]; j < ptr[i + 1] && free; ++j)
        if (strong[j] && agg[col[j]] >= 0) free = false;
      if (!free) continue;
      agg[i] = na;
      for (int j = ptr[i]; j < ptr[i + 1]; ++j)
        if (strong[j]) agg[col[j]] = na;
      ++na;
    }
    std::vector<int> agg2 = agg;
    for (long i = 0; i < n; ++i) {
      if (agg[i] >= 0) continue;
      double best = 0.0;
      for (int j = ptr[i]; j < ptr[i + 1]; ++j)
        if (strong[j] && agg[col[j]] >= 0 && std::abs(val[j]) > best) {
          best = std::abs(val[j]);
          agg2[i] = agg[col[j]];
        }
    }
    agg = agg2;
    for (long i = 0; i < n; ++i) {
      if (agg[i] >= 0) continue;
      agg[i] = na;
      for (int j = ptr[i]; j < ptr[i + 1]; ++j)
        if (strong[j] && agg[col[j]] < 0) agg[col[j]] = na;
      ++na;
    }
    if (na >= 0.9 * n) break;  // no longer coarsening: solve this level directly
    // Smoothed prolongation P = (I - w D_F^-1 A_F) P_tent with piecewise-constant P_tent.
    Vec dfinv = dfil.cwiseInverse();
    double lf = 1.0;
    {
      // The filtered operator for the eigenvalue estimate: the diagonal and the strong
      // connections of A, in A's (sorted) order.
      RowMatrix af(n, n);
      int* fp = af.outerIndexPtr();
      fp[0] = 0;
      for_rows(pool, n, [&](long lo, long hi) {
        for (long i = lo; i < hi; ++i) {
          int k = 0;
          for (int j = ptr[i]; j < ptr[i + 1]; ++j) k += col[j] == i || strong[j];
          fp[i + 1] = k;
        }
      });
      for (long i = 0; i < n; ++i) fp[i + 1] += fp[i];
      af.resizeNonZeros(fp[n]);
      int* fi = af.innerIndexPtr();
      double* fv = af.valuePtr();
      for_rows(pool, n, [&](long lo, long hi) {
        for (long i = lo; i < hi; ++i)
          for (int j = ptr[i], k = fp[i]; j < ptr[i + 1]; ++j) {
            if (col[j] == i) {
              fi[k] = col[j];
              fv[k++] = dfil[i];
            } else if (strong[j]) {
              fi[k] = col[j];
              fv[k++] = val[j];
            }
          }
      });
      lf = h->estimate_lmax(af, dfinv);
    }
    const double omega = 4.0 / 3.0 / lf;
    {
      // Row i of P: the weight 1 - omega on its own aggregate (the diagonal of A_F over itself
      // is 1) and -omega a_ij / d_i on the aggregate of each strong neighbour j, the weights on
      // one aggregate added in that order; columns sorted.
      auto row = [&](long i, std::vector<int>& cols, std::vector<double>& vals) {
        cols.clear();
        vals.clear();
        auto add = [&](int c, double v) {
          for (size_t q = 0; q < cols.size(); ++q)
            if (cols[q] == c) {
              vals[q] += v;
              return;
            }
          cols.push_back(c);
          vals.push_back(v);
        };
        add(agg[i], 1.0 - omega);
        for (int j = ptr[i]; j < ptr[i + 1]; ++j)
          if (col[j] != i && strong[j]) add(agg[col[j]], -omega * dfinv[i] * val[j]);
      };
      L.p.resize(n, na);
      int* pp = L.p.outerIndexPtr();
      pp[0] = 0;
      for_rows(pool, n, [&](long lo, long hi) {
        std::vector<int> cols;
        std::vector<double> vals;
        for (long i = lo; i < hi; ++i) {
          row(i, cols, vals);
          pp[i + 1] = static_cast<int>(cols.size());
        }
      });
      for (long i = 0; i < n; ++i) pp[i + 1] += pp[i];
      L.p.resizeNonZeros(pp[n]);
      int* pi = L.p.innerIndexPtr();
      double* pv = L.p.valuePtr();
      for_rows(pool, n, [&](long lo, long hi) {
        std::vector<int> cols, order;
        std::vector<double> vals;
        for (long i = lo; i < hi; ++i) {
          row(i, cols, vals);
          order.resize(cols.size());
          for (size_t q = 0; q < cols.size(); ++q) order[q] = static_cast<int>(q);
          std::sort(order.begin(), order.end(), [&](int x, int y) { return cols[x] < cols[y]; });
          for (size_t q = 0; q < order.size(); ++q) {
            pi[pp[i] + q] = cols[order[q]];
            pv[pp[i] + q] = vals[order[q]];
          }
        }
      });
    }
    L.p.makeCompressed();
    L.r = L.p.transpose();
    L.r.makeCompressed();
    strong = std::vector<char>();
    // The finest level's fine product is the largest matrix of the setup: made a block at a
    // time there; the coarser levels' are small.
    next = h->lv.size() == 1 ? galerkin(pool, L.r, a, L.p)
                             : sparse_product(pool, L.r, sparse_product(pool, a, L.p));
    next.prune(0.0);
    next.makeCompressed();
  }
  Eigen::SparseMatrix<double, Eigen::ColMajor, int> c = h->mat(h->lv.size() - 1);
  h->coarse.compute(c);
  if (h->coarse.info() != Eigen::Success) throw std::runtime_error(msg::kPressureMatrixSingular());
  h_ = std::move(h);
}

int AmgSolver::solve(const Vec& b, Vec& x, double rel, int max_iter) const {
  const Hierarchy& h = *h_;
  const RowMatrix& a = h.mat(0);
  ThreadPool* pool = h.pool;
  const long n = a.rows();
  if (x.size() != n) x.setZero(n);
  const Hierarchy::Scratch scratch{h};
  Vec &r = h.r, &z = h.z, &p = h.p, &q = h.q;
  const double bn = std::sqrt(chunked_sum(pool, n, [&](long lo, long hi) {
    double s = 0.0;
    const double* bp = b.data();
    for (long i = lo; i < hi; ++i) s += bp[i] * bp[i];
    return s;
  }));
  if (!(bn > 0.0)) {
    x.setZero(n);
    return 0;
  }
  residual(pool, a, b, x, r);
  const double goal = rel * bn;
  double rr = std::sqrt(chunked_sum(pool, n, [&](long lo, long hi) {
    double s = 0.0;
    const double* rp = r.data();
    for (long i = lo; i < hi; ++i) s += rp[i] * rp[i];
    return s;
  }));
  if (rr <= goal) return 0;
  h.vcycle(0, r, z);
  p.resize(n);
  double rz = chunked_sum(pool, n, [&](long lo, long hi) {
    double s = 0.0;
    const double *rp = r.data(), *zp = z.data();
    double* pp = p.data();
    for (long i = lo; i < hi; ++i) {
      s += rp[i] * zp[i];
      pp[i] = zp[i];
    }
    return s;
  });
  // The pass that updates r takes the V-cycle's first smoothing step from it, and the
  // V-cycle's last step sums r . z (on a hierarchy of one level, a pass of its own).
  const auto first = h.first_step(z);
  int it = 0;
  while (it < max_iter) {
    ++it;
    const double pq = spmv_dot(pool, a, p, q, p);
    if (!(pq > 0.0)) break;
    const double alpha = rz / pq;
    rr = std::sqrt(chunked_sum(pool, n, [&](long lo, long hi) {
      double s = 0.0;
      double *xp = x.data(), *rp = r.data();
      const double *pp = p.data(), *qp = q.data();
      for (long i = lo; i < hi; ++i) {
        xp[i] += alpha * pp[i];
        rp[i] -= alpha * qp[i];
        s += rp[i] * rp[i];
      }
      if (first) first->rows(lo, hi, rp);
      return s;
    }));
    if (rr <= goal) break;
    double rz_new = h.vcycle(0, r, z, first.has_value(), first ? &r : nullptr);
    if (!first)
      rz_new = chunked_sum(pool, n, [&](long lo, long hi) {
        double s = 0.0;
        const double *rp = r.data(), *zp = z.data();
        for (long i = lo; i < hi; ++i) s += rp[i] * zp[i];
        return s;
      });
    const double beta = rz_new / rz;
    rz = rz_new;
    for_rows(pool, n, [&](long lo, long hi) {
      double* pp = p.data();
      const double* zp = z.data();
      for (long i = lo; i < hi; ++i) pp[i] = zp[i] + beta * pp[i];
    });
  }
  return it;
}

}  // namespace kx::flow
