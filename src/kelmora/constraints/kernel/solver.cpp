// Equation blocks, the block-sparse Jacobian, the damped Gauss-Newton iteration and the
// degree-of-freedom / redundancy analysis.
//
// The Jacobian of a sketch splits into independent groups of unknowns (connected through
// the equations that name them). Singular values, least-squares steps, ranks and null
// spaces of the whole matrix are those of its groups taken together, so every group is
// factorised on its own; only the thresholds (relative to the largest singular value of the
// whole matrix) and the line search (on the cost of the whole sketch) are shared. Groups
// that a step leaves in place keep their residuals, Jacobians and factorisations.
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <cmath>
#include <numeric>
#include <random>

#include <SuiteSparseQR.hpp>

#include "kx_threads.hpp"
#include "kx_messages.hpp"
#include "sketch_solver.hpp"

namespace kx::constraints {

int sparse_from = 25;  // above the groups that fit the fixed-size dense matrices

const char* block_kind_name(BlockKind k) {
  switch (k) {
    case BlockKind::Arc: return "arc";
    case BlockKind::Relation: return "relation";
    case BlockKind::Dimension: return "dimension";
  }
  return "";
}

std::vector<int> block_vars(const Model& m, const std::vector<std::string>& items) {
  std::vector<int> out;
  for (const std::string& id : items) {
    std::vector<std::string> pts;
    try {
      pts = m.points_of(id);
    } catch (const SketchError&) {
      continue;
    }
    for (const std::string& p : pts)
      if (auto i = m.index(p, 0)) {
        out.push_back(*i);
        out.push_back(*i + 1);
      }
    if (!m.radius_var.empty())
      if (auto i = m.index(id, 2)) out.push_back(*i);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<Block> build_blocks(Model& m) {
  std::vector<Block> blocks;
  SketchData& sk = *m.sk;
  int arcs = 0;
  for (size_t i = 0; i < m.ent_ids.size(); ++i) {
    const EntityData& e = sk.entities[m.ent_rec[i]];
    if (!e.type || *e.type != "arc") continue;
    Block b;
    b.kind = BlockKind::Arc;
    b.index = arcs++;
    b.eq = std::make_shared<Equation>(arc_equation(m, e));
    b.vars = block_vars(m, {m.ent_ids[i]});
    blocks.push_back(std::move(b));
  }
  for (size_t i = 0; i < sk.relations.size(); ++i) {
    Block b;
    b.kind = BlockKind::Relation;
    b.index = static_cast<int>(i);
    b.eq = std::make_shared<Equation>(relation_equation(m, sk.relations[i]));
    b.vars = block_vars(m, *sk.relations[i].items);
    blocks.push_back(std::move(b));
  }
  for (size_t i = 0; i < sk.dims.size(); ++i) {
    DimensionData& d = sk.dims[i];
    if (d.driven) continue;
    Block b;
    b.kind = BlockKind::Dimension;
    b.index = static_cast<int>(i);
    b.eq = std::make_shared<Equation>(dimension_equation(m, d, static_cast<int>(i)));
    b.vars = block_vars(m, *d.items);
    blocks.push_back(std::move(b));
  }
  return blocks;
}

void eval_block(const Model* m, const Block& b, const double* x, int n, std::vector<double>& out) {
  if (b.eq) {
    out.resize(b.eq->count);
    b.eq->eval(*m, x, out.data());
  } else {
    out.clear();
    b.fn(x, n, out);
  }
}

std::vector<double> residual(const Model* m, const std::vector<Block>& blocks, const Eigen::VectorXd& x) {
  std::vector<double> out, buf;
  for (const Block& b : blocks) {
    eval_block(m, b, x.data(), static_cast<int>(x.size()), buf);
    out.insert(out.end(), buf.begin(), buf.end());
  }
  return out;
}

namespace {

// Central differences of one block in its own unknowns: k rows by vars.size() columns,
// row-major, into jac. x is perturbed in place and restored exactly.
void block_jacobian(const Model* m, const Block& b, double* x, int n, double h, int k,
                    std::vector<double>& fp, std::vector<double>& fm, double* jac) {
  const int u = static_cast<int>(b.vars.size());
  for (int jj = 0; jj < u; ++jj) {
    const int j = b.vars[jj];
    const double orig = x[j];
    x[j] = orig + h;
    try {
      eval_block(m, b, x, n, fp);
      x[j] = orig - h;
      eval_block(m, b, x, n, fm);
    } catch (...) {
      x[j] = orig;
      throw;
    }
    x[j] = orig;
    for (int i = 0; i < k; ++i) jac[i * u + jj] = (fp[i] - fm[i]) / (2 * h);
  }
}

[[noreturn]] void not_finite() {
  throw SketchError(msg::kSketchNotFinite());
}

// The unknowns split into groups that no equation joins.
struct Layout {
  int n = 0;
  std::vector<int> cnt, row0;  // per block
  int rows = 0;
  std::vector<int> comp_of_block;  // -1: no rows, or rows without unknowns
  std::vector<int> comp_of_var;    // -1: named by no row
  std::vector<int> local;          // column of a var in its group
  struct Comp {
    std::vector<int> vars, blocks, soft;
    int rows = 0;
  };
  std::vector<Comp> comps;
  std::vector<int> const_blocks;  // rows without unknowns
};

Layout make_layout(const std::vector<Block>& B, const std::vector<int>& cnt, const Soft* soft, int n) {
  Layout L;
  L.n = n;
  L.cnt = cnt;
  const int nb = static_cast<int>(B.size());
  L.row0.resize(nb);
  for (int b = 0; b < nb; ++b) {
    L.row0[b] = L.rows;
    L.rows += cnt[b];
  }
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](int q) {
    while (parent[q] != q) q = parent[q] = parent[parent[q]];
    return q;
  };
  std::vector<char> active(n, 0);
  for (int b = 0; b < nb; ++b) {
    if (cnt[b] == 0 || B[b].vars.empty()) continue;
    const int r0 = find(B[b].vars[0]);
    for (int v : B[b].vars) {
      active[v] = 1;
      int rv = find(v);
      if (rv != r0) parent[rv] = r0;
    }
  }
  const int ns = soft ? static_cast<int>(soft->idx.size()) : 0;
  for (int i = 0; i < ns; ++i) active[soft->idx[i]] = 1;
  std::vector<int> comp_of_root(n, -1);
  L.comp_of_var.assign(n, -1);
  L.local.assign(n, -1);
  for (int v = 0; v < n; ++v) {
    if (!active[v]) continue;
    int r = find(v);
    if (comp_of_root[r] < 0) {
      comp_of_root[r] = static_cast<int>(L.comps.size());
      L.comps.emplace_back();
    }
    Layout::Comp& c = L.comps[comp_of_root[r]];
    L.comp_of_var[v] = comp_of_root[r];
    L.local[v] = static_cast<int>(c.vars.size());
    c.vars.push_back(v);
  }
  L.comp_of_block.assign(nb, -1);
  for (int b = 0; b < nb; ++b) {
    if (cnt[b] == 0) continue;
    if (B[b].vars.empty()) {
      L.const_blocks.push_back(b);
      continue;
    }
    int c = L.comp_of_var[B[b].vars[0]];
    L.comp_of_block[b] = c;
    L.comps[c].blocks.push_back(b);
    L.comps[c].rows += cnt[b];
  }
  for (int i = 0; i < ns; ++i) {
    int c = L.comp_of_var[soft->idx[i]];
    L.comps[c].soft.push_back(i);
    L.comps[c].rows += 1;
  }
  return L;
}

// Evaluates every block at x into the flat residual r (rows in block order).
std::vector<int> eval_all(const Model* m, const std::vector<Block>& B, const double* x, int n,
                          std::vector<double>& r) {
  std::vector<int> cnt(B.size());
  std::vector<double> buf;
  r.clear();
  for (size_t b = 0; b < B.size(); ++b) {
    eval_block(m, B[b], x, n, buf);
    cnt[b] = static_cast<int>(buf.size());
    r.insert(r.end(), buf.begin(), buf.end());
  }
  return cnt;
}

void eval_rows(const Model* m, const Block& b, const double* x, int n, int k, double* dst,
               std::vector<double>& buf) {
  if (b.eq) {
    b.eq->eval(*m, x, dst);
    return;
  }
  eval_block(m, b, x, n, buf);
  if (static_cast<int>(buf.size()) != k) throw std::runtime_error("a residual function changed its length");
  std::copy(buf.begin(), buf.end(), dst);
}

// The dense Jacobian of one group: its block rows, then its soft rows.
Eigen::MatrixXd group_matrix(const Layout& L, const Layout::Comp& c, const std::vector<Block>& B,
                             const std::vector<std::vector<double>>& bj, const Soft* soft) {
  Eigen::MatrixXd A = Eigen::MatrixXd::Zero(c.rows, static_cast<Eigen::Index>(c.vars.size()));
  int row = 0;
  for (int b : c.blocks) {
    const int u = static_cast<int>(B[b].vars.size());
    for (int i = 0; i < L.cnt[b]; ++i, ++row)
      for (int jj = 0; jj < u; ++jj) A(row, L.local[B[b].vars[jj]]) = bj[b][i * u + jj];
  }
  for (int i : c.soft) A(row++, L.local[soft->idx[i]]) = soft->w;
  return A;
}

bool all_finite(const std::vector<double>& v) {
  for (double a : v)
    if (!std::isfinite(a)) return false;
  return true;
}

using Svd = Eigen::BDCSVD<Eigen::MatrixXd>;

}  // namespace

namespace {

// Small groups (the usual case) are factorised in matrices that live on the stack.
using Small = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 24, 24>;

bool fits_small(Eigen::Index rows, Eigen::Index cols) { return rows <= 24 && cols <= 24; }

// A thin singular value decomposition A = U diag(S) V^T, singular values descending.
struct Factors {
  Eigen::MatrixXd U, V;
  Eigen::VectorXd S;
};

template <class Solver>
void take(const Solver& svd, bool want_u, bool want_v, Factors& f) {
  if (svd.info() != Eigen::Success) not_finite();
  f.S = svd.singularValues();
  if (want_u) f.U = svd.matrixU();
  if (want_v) f.V = svd.matrixV();
}

// The singular values of a small well-conditioned matrix come from the eigenvalues of its
// smaller Gram matrix (several times cheaper than a Jacobi SVD); conditioning worse than 1e4
// (or rank deficiency) takes the Jacobi SVD, which resolves small singular values to full
// precision. Singular vectors always come from the Jacobi SVD.
bool gram_values(const Eigen::MatrixXd& A, Factors& f) {
  const bool wide = A.rows() <= A.cols();
  const Eigen::Index p = std::min(A.rows(), A.cols());
  Small G = wide ? Small(A * A.transpose()) : Small(A.transpose() * A);
  Eigen::SelfAdjointEigenSolver<Small> es(G.rows());
  es.compute(G, Eigen::EigenvaluesOnly);
  if (es.info() != Eigen::Success) return false;
  const auto& lam = es.eigenvalues();
  if (!(lam(p - 1) > 0) || !(lam(0) > 1e-8 * lam(p - 1))) return false;
  f.S.resize(p);
  for (Eigen::Index i = 0; i < p; ++i) f.S(i) = std::sqrt(lam(p - 1 - i));
  return true;
}

Factors decompose(const Eigen::MatrixXd& A, bool want_u, bool want_v) {
  Factors f;
  if (A.rows() == 0 || A.cols() == 0) {
    f.U.resize(A.rows(), 0);
    f.V.resize(A.cols(), 0);
    return f;
  }
  const int opts = (want_u ? Eigen::ComputeThinU : 0) | (want_v ? Eigen::ComputeThinV : 0);
  if (fits_small(A.rows(), A.cols())) {
    if (!want_u && !want_v && gram_values(A, f)) return f;
    take(Eigen::JacobiSVD<Small>(Small(A), opts), want_u, want_v, f);
    return f;
  }
  take(Svd(A, opts), want_u, want_v, f);
  return f;
}

Eigen::VectorXd singular_values(const Eigen::MatrixXd& A) { return decompose(A, false, false).S; }

int count_above(const Eigen::VectorXd& sv, double t) {
  int c = 0;
  for (Eigen::Index i = 0; i < sv.size(); ++i) c += sv(i) > t;
  return c;
}

using SpMat = Eigen::SparseMatrix<double>;

// The Jacobian of one group as a sparse matrix: its block rows, then its soft rows.
SpMat group_sparse(const Layout& L, const Layout::Comp& c, const std::vector<Block>& B,
                   const std::vector<std::vector<double>>& bj, const Soft* soft) {
  std::vector<Eigen::Triplet<double>> t;
  int row = 0;
  for (int b : c.blocks) {
    const int u = static_cast<int>(B[b].vars.size());
    for (int i = 0; i < L.cnt[b]; ++i, ++row)
      for (int jj = 0; jj < u; ++jj)
        if (const double v = bj[b][i * u + jj]; v != 0.0) t.emplace_back(row, L.local[B[b].vars[jj]], v);
  }
  for (int i : c.soft) t.emplace_back(row++, L.local[soft->idx[i]], soft->w);
  SpMat A(c.rows, static_cast<Eigen::Index>(c.vars.size()));
  A.setFromTriplets(t.begin(), t.end());
  return A;
}

// The largest singular value of A, by power iteration on A^T A (to a relative change of
// 1e-4 or 60 steps: only thresholds that are far from any singular value depend on it).
double largest_singular_value(const SpMat& A) {
  if (A.nonZeros() == 0) return 0.0;
  Eigen::VectorXd v(A.cols());
  for (Eigen::Index j = 0; j < v.size(); ++j) v(j) = 1.0 + 0.5 * std::sin(1.3 * static_cast<double>(j) + 0.7);
  v.normalize();
  double s = 0.0;
  for (int it = 0; it < 60; ++it) {
    Eigen::VectorXd u = A.transpose() * (A * v);
    const double lam = u.norm();
    if (!(lam > 0)) return std::sqrt(s);
    v = u / lam;
    const bool done = std::fabs(lam - s) <= 1e-4 * lam;
    s = lam;
    if (done) break;
  }
  return std::sqrt(s);
}

// A group's Jacobian A (rows x unknowns) factorised as the Householder QR of its transpose
// with rank detection (SuiteSparseQR): A^T E = Q [R11 R12], where the rows of A that E puts
// first ("live", `rank` of them) are independent and every other row ("dead") is, within
// the threshold, a combination of them. The fill-reducing order keeps Q and R sparse.
struct SparseRows {
  int rows = 0, nv = 0, rank = 0, dead = 0;
  std::vector<int> order;  // order[i]: the row of A in position i
  SpMat R11;
  SpMat W;                             // R11^-1 R12: the dead rows in terms of the live ones
  Eigen::SimplicialLDLT<SpMat> fit;    // I + W^T W

  SparseRows() { cholmod_l_start(&cc); }
  SparseRows(const SparseRows&) = delete;
  SparseRows& operator=(const SparseRows&) = delete;
  ~SparseRows() {
    release();
    cholmod_l_finish(&cc);
  }

  // thr: the least norm of a live row once the rows before it (in E's order) are taken out.
  void factor(const SpMat& A, double thr) {
    release();
    rows = static_cast<int>(A.rows());
    nv = static_cast<int>(A.cols());
    SpMat T = A.transpose();
    T.makeCompressed();
    cholmod_sparse* t = cholmod_l_allocate_sparse(nv, rows, std::max<Eigen::Index>(T.nonZeros(), 1), 1, 1, 0,
                                                  CHOLMOD_REAL, &cc);
    if (!t) throw std::bad_alloc();
    auto* tp = static_cast<SuiteSparse_long*>(t->p);
    auto* ti = static_cast<SuiteSparse_long*>(t->i);
    auto* tx = static_cast<double*>(t->x);
    for (int j = 0; j <= rows; ++j) tp[j] = T.outerIndexPtr()[j];
    for (Eigen::Index k = 0; k < T.nonZeros(); ++k) {
      ti[k] = T.innerIndexPtr()[k];
      tx[k] = T.valuePtr()[k];
    }
    cholmod_sparse* R = nullptr;
    SuiteSparse_long* E = nullptr;
    const SuiteSparse_long r = SuiteSparseQR<double>(SPQR_ORDERING_DEFAULT, thr, 0, 0, t, nullptr, nullptr, nullptr,
                                                     nullptr, &R, &E, &H, &HPinv, &HTau, &cc);
    cholmod_l_free_sparse(&t, &cc);
    if (r < 0 || !R) {
      if (R) cholmod_l_free_sparse(&R, &cc);
      if (E) cholmod_l_free(rows, sizeof(SuiteSparse_long), E, &cc);
      release();
      throw std::bad_alloc();
    }
    rank = static_cast<int>(r);
    dead = rows - rank;
    order.resize(rows);
    for (int i = 0; i < rows; ++i) order[i] = E ? static_cast<int>(E[i]) : i;
    if (E) cholmod_l_free(rows, sizeof(SuiteSparse_long), E, &cc);
    // R is rank x rows, live columns first; R11 upper triangular.
    const auto* rp = static_cast<const SuiteSparse_long*>(R->p);
    const auto* ri = static_cast<const SuiteSparse_long*>(R->i);
    const auto* rx = static_cast<const double*>(R->x);
    std::vector<Eigen::Triplet<double>> tr;
    std::vector<Eigen::Triplet<double>> tr12;
    for (int j = 0; j < rows; ++j)
      for (SuiteSparse_long k = rp[j]; k < rp[j + 1]; ++k) {
        if (ri[k] >= rank) continue;
        (j < rank ? tr : tr12).emplace_back(static_cast<int>(ri[k]), j < rank ? j : j - rank, rx[k]);
      }
    cholmod_l_free_sparse(&R, &cc);
    R11.resize(rank, rank);
    R11.setFromTriplets(tr.begin(), tr.end());
    if (dead > 0) {
      SpMat R12(rank, dead);
      R12.setFromTriplets(tr12.begin(), tr12.end());
      // Each dead row usually depends on a few live ones: W stays sparse.
      W = R12;
      if (rank > 0) R11.triangularView<Eigen::Upper>().solveInPlace(W);
      W.prune(0.0);
      SpMat I(dead, dead);
      I.setIdentity();
      fit.compute(I + SpMat(W.transpose() * W));
      if (fit.info() != Eigen::Success) not_finite();
    }
  }

  // Q (or Q^T) times the nv x k matrix X.
  Eigen::MatrixXd q_times(const Eigen::MatrixXd& X, bool transposed = false) {
    cholmod_dense* d = cholmod_l_allocate_dense(X.rows(), X.cols(), X.rows(), CHOLMOD_REAL, &cc);
    if (!d) throw std::bad_alloc();
    std::copy(X.data(), X.data() + X.size(), static_cast<double*>(d->x));
    cholmod_dense* y = SuiteSparseQR_qmult<double>(transposed ? SPQR_QTX : SPQR_QX, H, HTau, HPinv, d, &cc);
    cholmod_l_free_dense(&d, &cc);
    if (!y) throw std::bad_alloc();
    Eigen::MatrixXd out = Eigen::Map<Eigen::MatrixXd>(static_cast<double*>(y->x), X.rows(), X.cols());
    cholmod_l_free_dense(&y, &cc);
    return out;
  }

 private:
  cholmod_common cc;
  cholmod_sparse* H = nullptr;
  SuiteSparse_long* HPinv = nullptr;
  cholmod_dense* HTau = nullptr;
  void release() {
    if (H) cholmod_l_free_sparse(&H, &cc);
    if (HTau) cholmod_l_free_dense(&HTau, &cc);
    if (HPinv) cholmod_l_free(nv, sizeof(SuiteSparse_long), HPinv, &cc);
    H = nullptr;
    HTau = nullptr;
    HPinv = nullptr;
  }

 public:
  // The minimum-norm least-squares solution of A s = b: s = Q1 z, the live rows giving
  // R11^T z = u, where u minimises |u - b_live|^2 + |W^T u - b_dead|^2.
  Eigen::VectorXd solve(const Eigen::VectorXd& b) {
    Eigen::VectorXd u(rank);
    for (int i = 0; i < rank; ++i) u(i) = b(order[i]);
    if (dead > 0) {
      Eigen::VectorXd bd(dead);
      for (int i = 0; i < dead; ++i) bd(i) = b(order[rank + i]);
      const Eigen::VectorXd g = u + W * bd;
      u = g - W * fit.solve(W.transpose() * g);
    }
    Eigen::VectorXd z = Eigen::VectorXd::Zero(nv);
    z.head(rank) = R11.transpose().triangularView<Eigen::Lower>().solve(u);
    return q_times(z);
  }

  // The rows that depend on the rows before them (in A's order): exactly those that are
  // independent of the later rows of a basis Y of the left null space (the number of
  // dependencies among the first i rows is dead minus the rank of Y's rows after i). The
  // columns of Y = [-W; I] (in E's order) that share no row are independent sets of
  // dependencies: each set is orthonormalised and scanned on its own.
  std::vector<char> dependent_rows() const {
    std::vector<char> dep(rows, 0);
    if (dead == 0) return dep;
    std::vector<std::vector<std::pair<int, double>>> col(dead);  // (row of A, value)
    for (int k = 0; k < dead; ++k) {
      for (SpMat::InnerIterator it(W, k); it; ++it) col[k].emplace_back(order[it.row()], -it.value());
      col[k].emplace_back(order[rank + k], 1.0);
    }
    std::vector<int> parent(dead), owner(rows, -1);
    std::iota(parent.begin(), parent.end(), 0);
    auto find = [&](int q) {
      while (parent[q] != q) q = parent[q] = parent[parent[q]];
      return q;
    };
    for (int k = 0; k < dead; ++k)
      for (auto [r, v] : col[k]) {
        if (owner[r] < 0) {
          owner[r] = k;
        } else {
          const int a = find(owner[r]), b = find(k);
          if (a != b) parent[b] = a;
        }
      }
    std::vector<std::vector<int>> sets(dead);
    for (int k = 0; k < dead; ++k) sets[find(k)].push_back(k);
    for (const std::vector<int>& set : sets) {
      if (set.empty()) continue;
      std::vector<int> rws;
      for (int k : set)
        for (auto [r, v] : col[k]) rws.push_back(r);
      std::sort(rws.begin(), rws.end());
      rws.erase(std::unique(rws.begin(), rws.end()), rws.end());
      const int nr = static_cast<int>(rws.size()), nk = static_cast<int>(set.size());
      Eigen::MatrixXd Y = Eigen::MatrixXd::Zero(nr, nk);
      for (int c = 0; c < nk; ++c)
        for (auto [r, v] : col[set[c]]) Y(std::lower_bound(rws.begin(), rws.end(), r) - rws.begin(), c) = v;
      Eigen::HouseholderQR<Eigen::MatrixXd> h(Y);
      Y = h.householderQ() * Eigen::MatrixXd::Identity(nr, nk);
      Eigen::MatrixXd basis(nk, nk);
      int nb = 0;
      for (int i = nr - 1; i >= 0 && nb < nk; --i) {
        Eigen::VectorXd v = Y.row(i).transpose();
        if (!(v.norm() > 1e-8)) continue;
        for (int pass = 0; pass < 2; ++pass)
          for (int k = 0; k < nb; ++k) v -= basis.col(k).dot(v) * basis.col(k);
        const double rest = v.norm();
        if (rest > 1e-8) {
          basis.col(nb++) = v / rest;
          dep[rws[i]] = 1;
        }
      }
    }
    return dep;
  }

  // Unknowns with a component of more than `tol` in the null space of A: the rows of Q2,
  // the trailing columns of Q (the orthogonal complement of the live rows). A small null
  // space is formed whole. A large one is sketched: Q2 G with G a fixed n x 16 Gaussian
  // matrix has rows whose norms are those of Q2 times a factor that stays within 0.3 to 3.2
  // with probability above 1 - 1e-8, so only rows within a factor 100 of `tol` need their
  // exact norm, |(Q^T e_j) beyond rank|.
  std::vector<char> free_unknowns(double tol) {
    std::vector<char> out(nv, 0);
    const int nul = nv - rank;
    if (nul == 0) return out;
    constexpr int kSketch = 16;
    if (nul <= 2 * kSketch) {
      Eigen::MatrixXd E = Eigen::MatrixXd::Zero(nv, nul);
      for (int k = 0; k < nul; ++k) E(rank + k, k) = 1.0;
      const Eigen::VectorXd norms = q_times(E).rowwise().norm();
      for (int j = 0; j < nv; ++j) out[j] = norms(j) > tol;
      return out;
    }
    std::mt19937_64 rng(12345);
    std::normal_distribution<double> gauss;
    Eigen::MatrixXd G = Eigen::MatrixXd::Zero(nv, kSketch);
    for (int k = 0; k < kSketch; ++k)
      for (int i = rank; i < nv; ++i) G(i, k) = gauss(rng);
    const Eigen::VectorXd est = q_times(G).rowwise().norm() / std::sqrt(double(kSketch));
    for (int j = 0; j < nv; ++j) {
      if (est(j) > 100 * tol) {
        out[j] = 1;
      } else if (est(j) >= 0.01 * tol) {
        Eigen::VectorXd e = Eigen::VectorXd::Zero(nv);
        e(j) = 1.0;
        out[j] = Eigen::VectorXd(q_times(e, true)).tail(nul).norm() > tol;
      }
    }
    return out;
  }
};

// The least-squares step of one group for one Jacobian. A group of full rank that is not
// badly conditioned is solved by Householder QR, which gives the same minimum-norm solution
// as the singular value decomposition as long as no singular value falls under the cut-off;
// rigorous bounds (largest <= Frobenius norm, smallest >= 1 / |R^-1|_F) prove that, and
// otherwise the group takes its singular value decomposition.
struct GroupStep {
  Eigen::MatrixXd A;
  double frob = 0.0, smin_lb = 0.0;
  Eigen::Index p = 0;
  bool qr = false, wide = false, have_svd = false;
  Eigen::HouseholderQR<Small> dec;
  Factors f;
  // A large group: its sparse matrix, the estimate of its largest singular value and, once
  // the cut-off is known, its factorisation.
  bool sparse = false;
  SpMat S;
  double smax = 0.0;
  std::unique_ptr<SparseRows> sr;

  void prepare_sparse(SpMat a) {
    S = std::move(a);
    sparse = true;
    qr = have_svd = false;
    smax = largest_singular_value(S);
  }
  Eigen::VectorXd solve_sparse(const Eigen::VectorXd& r, double cut) {
    if (!sr) sr = std::make_unique<SparseRows>();
    sr->factor(S, cut);
    return sr->solve(r);
  }

  void prepare(Eigen::MatrixXd a) {
    sparse = false;
    A = std::move(a);
    frob = A.norm();
    p = std::min(A.rows(), A.cols());
    qr = have_svd = false;
    if (p == 0 || !fits_small(A.rows(), A.cols())) return;
    wide = A.rows() <= A.cols();
    dec.compute(wide ? Small(A.transpose()) : Small(A));
    Small R = dec.matrixQR().topLeftCorner(p, p).triangularView<Eigen::Upper>();
    for (Eigen::Index i = 0; i < p; ++i)
      if (!(R(i, i) != 0.0)) return;
    Small Rinv = R.triangularView<Eigen::Upper>().solve(Small::Identity(p, p));
    const double rn = Rinv.norm();
    if (!std::isfinite(rn) || !(rn > 0)) return;
    smin_lb = 1.0 / rn;
    qr = frob * rn <= 1e6;
  }
  void ensure_svd() {
    if (!have_svd) f = decompose(A, true, true);
    have_svd = true;
  }
  double smax_low() const { return sparse ? smax : have_svd ? (f.S.size() ? f.S(0) : 0.0) : p ? frob / std::sqrt(double(p)) : 0.0; }
  double smax_high() const { return sparse ? smax : have_svd ? (f.S.size() ? f.S(0) : 0.0) : frob; }
  Eigen::VectorXd solve_qr(const Eigen::VectorXd& r) const {
    auto R = dec.matrixQR().topLeftCorner(p, p).triangularView<Eigen::Upper>();
    if (wide) {
      Eigen::VectorXd z = Eigen::VectorXd::Zero(A.cols());
      z.head(p) = dec.matrixQR().topLeftCorner(p, p).transpose().triangularView<Eigen::Lower>().solve(r);
      return dec.householderQ() * z;
    }
    Eigen::VectorXd y = dec.householderQ().transpose() * r;
    return R.solve(y.head(p));
  }
  Eigen::VectorXd solve_svd(const Eigen::VectorXd& r, double cut) const {
    Eigen::VectorXd coef = f.U.transpose() * r;
    for (Eigen::Index i = 0; i < f.S.size(); ++i) coef(i) = f.S(i) > cut ? coef(i) / f.S(i) : 0.0;
    return f.V * coef;
  }
};

// Runs f(i) for i in [0, count), over a few threads when there is enough work.
template <class F>
void parallel_for(int count, int work, F&& f) {
  const int threads = kx::job_threads(0, count);
  if (work < 20000 || threads < 2) {
    for (int i = 0; i < count; ++i) f(i);
    return;
  }
  std::atomic<int> next{0};
  std::exception_ptr error;
  std::mutex error_lock;
  auto run = [&] {
    for (int i; (i = next.fetch_add(1)) < count;) {
      try {
        f(i);
      } catch (...) {
        std::lock_guard<std::mutex> g(error_lock);
        if (!error) error = std::current_exception();
      }
    }
  };
  kx::run_parts(static_cast<size_t>(threads), [&](size_t) { run(); });
  if (error) std::rethrow_exception(error);
}

}  // namespace

Eigen::MatrixXd jacobian(const Model* m, const std::vector<Block>& blocks, const Eigen::VectorXd& x, double h) {
  const int n = static_cast<int>(x.size());
  std::vector<double> r;
  std::vector<int> cnt = eval_all(m, blocks, x.data(), n, r);
  Eigen::MatrixXd J = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(r.size()), n);
  Eigen::VectorXd w = x;
  std::vector<double> fp, fm, jac;
  int row = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const int k = cnt[b], u = static_cast<int>(blocks[b].vars.size());
    if (k == 0) continue;
    jac.assign(static_cast<size_t>(k) * u, 0.0);
    block_jacobian(m, blocks[b], w.data(), n, h, k, fp, fm, jac.data());
    for (int i = 0; i < k; ++i)
      for (int jj = 0; jj < u; ++jj) J(row + i, blocks[b].vars[jj]) = jac[i * u + jj];
    row += k;
  }
  return J;
}

Eigen::VectorXd lm(const Model* m, const std::vector<Block>& B, const Eigen::VectorXd& x0, double scale,
                   const Soft* soft, int iters) {
  const int n = static_cast<int>(x0.size());
  const int nb = static_cast<int>(B.size());
  const int ns = soft ? static_cast<int>(soft->idx.size()) : 0;
  const double h = 1e-7 * scale, tol = 1e-11 * scale, rcond = 1e-10;
  Eigen::VectorXd x = x0;

  std::vector<double> r;  // hard rows at x
  const Layout L = make_layout(B, eval_all(m, B, x.data(), n, r), soft, n);
  std::vector<double> rs(ns);  // soft rows at x
  for (int i = 0; i < ns; ++i) rs[i] = soft->w * (x[soft->idx[i]] - soft->tgt[i]);

  const int nc = static_cast<int>(L.comps.size());
  auto group_cost = [&](const Layout::Comp& c, const std::vector<double>& rh, const std::vector<double>& rsoft) {
    double s = 0.0;
    for (int b : c.blocks)
      for (int i = 0; i < L.cnt[b]; ++i) s += rh[L.row0[b] + i] * rh[L.row0[b] + i];
    for (int i : c.soft) s += rsoft[i] * rsoft[i];
    return s;
  };
  double const_cost = 0.0;
  for (int b : L.const_blocks)
    for (int i = 0; i < L.cnt[b]; ++i) const_cost += r[L.row0[b] + i] * r[L.row0[b] + i];
  std::vector<double> cost_c(nc);
  auto total = [&](const std::vector<double>& per) {
    double s = const_cost;
    for (double v : per) s += v;
    return s;
  };
  for (int c = 0; c < nc; ++c) cost_c[c] = group_cost(L.comps[c], r, rs);
  double cost = total(cost_c);

  std::vector<std::vector<double>> bj(nb);
  // With targets (a drag), only the groups that hold a dragged unknown are pulled: the
  // others keep their values here, and the solve without targets that follows puts right
  // any that are not solved.
  std::vector<char> active(nc, 1);
  if (soft)
    for (int c = 0; c < nc; ++c) active[c] = !L.comps[c].soft.empty();
  std::vector<char> dirty = active;
  std::vector<GroupStep> gstep(nc);
  std::vector<Eigen::VectorXd> rhs(nc);
  std::vector<char> use_qr(nc, 0);
  std::vector<double> fp, fm, buf;
  Eigen::VectorXd step = Eigen::VectorXd::Zero(n);
  std::vector<char> moving(nc, 0);
  Eigen::VectorXd xt = x;
  std::vector<double> rt = r, rst = rs, cost_t = cost_c;

  for (int it = 0; it < iters; ++it) {
    if (!soft) {
      bool met = true;
      for (double v : r)
        if (!(std::fabs(v) < tol)) {
          met = false;
          break;
        }
      if (met) break;
    }
    if (L.rows + ns == 0 || n == 0) break;

    for (int c = 0; c < nc; ++c) {
      const Layout::Comp& comp = L.comps[c];
      if (!dirty[c]) continue;
      for (int b : comp.blocks) {
        bj[b].assign(static_cast<size_t>(L.cnt[b]) * B[b].vars.size(), 0.0);
        block_jacobian(m, B[b], x.data(), n, h, L.cnt[b], fp, fm, bj[b].data());
        if (!all_finite(bj[b])) not_finite();
      }
      if (static_cast<int>(comp.vars.size()) >= sparse_from)
        gstep[c].prepare_sparse(group_sparse(L, comp, B, bj, soft));
      else
        gstep[c].prepare(group_matrix(L, comp, B, bj, soft));
      dirty[c] = 0;
    }
    // Bounds of the largest singular value of the whole Jacobian.
    double hi = 0.0, lo = 0.0;
    for (int c = 0; c < nc; ++c) {
      if (!active[c]) continue;
      hi = std::max(hi, gstep[c].smax_high());
      lo = std::max(lo, gstep[c].smax_low());
    }
    bool exact = hi == lo;
    for (int c = 0; c < nc; ++c) {
      const Layout::Comp& comp = L.comps[c];
      moving[c] = 0;
      if (!active[c]) continue;
      rhs[c].resize(comp.rows);
      int row = 0;
      bool nonzero = false;
      for (int b : comp.blocks)
        for (int i = 0; i < L.cnt[b]; ++i) {
          rhs[c](row) = r[L.row0[b] + i];
          nonzero |= rhs[c](row++) != 0.0;
        }
      for (int i : comp.soft) {
        rhs[c](row) = rs[i];
        nonzero |= rhs[c](row++) != 0.0;
      }
      moving[c] = nonzero;
      if (!nonzero) continue;
      GroupStep& g = gstep[c];
      use_qr[c] = g.qr && g.smin_lb > rcond * hi * 1.01;
      if (use_qr[c] || g.sparse) continue;
      g.ensure_svd();
      // A singular value between the cut-offs of the bounds needs the exact largest one.
      for (Eigen::Index i = 0; i < g.f.S.size() && !exact; ++i)
        if (g.f.S(i) > rcond * lo && g.f.S(i) <= rcond * hi * 1.01) {
          hi = lo = 0.0;
          for (int o = 0; o < nc; ++o)
            if (active[o]) {
              gstep[o].ensure_svd();
              hi = std::max(hi, gstep[o].smax_high());
            }
          lo = hi;
          exact = true;
        }
    }
    const double cut = rcond * hi;

    bool any_move = false;
    for (int c = 0; c < nc; ++c) {
      if (!moving[c]) continue;
      const Layout::Comp& comp = L.comps[c];
      moving[c] = 0;
      Eigen::VectorXd sol = use_qr[c]         ? gstep[c].solve_qr(rhs[c])
                            : gstep[c].sparse ? gstep[c].solve_sparse(rhs[c], cut)
                                              : gstep[c].solve_svd(rhs[c], cut);
      for (size_t j = 0; j < comp.vars.size(); ++j) {
        step(comp.vars[j]) = -sol(static_cast<Eigen::Index>(j));
        if (sol(static_cast<Eigen::Index>(j)) != 0.0) moving[c] = 1;
      }
      any_move |= moving[c] != 0;
    }

    // Line search on the cost of the whole sketch; groups that do not move keep theirs.
    double t = 1.0, cn = 0.0;
    bool accepted = false;
    for (int trial = 0; trial < 30; ++trial) {
      for (int c = 0; c < nc; ++c) {
        if (!moving[c]) {
          cost_t[c] = cost_c[c];
          continue;
        }
        const Layout::Comp& comp = L.comps[c];
        for (int v : comp.vars) xt[v] = x[v] + t * step[v];
        for (int b : comp.blocks) eval_rows(m, B[b], xt.data(), n, L.cnt[b], rt.data() + L.row0[b], buf);
        for (int i : comp.soft) rst[i] = soft->w * (xt[soft->idx[i]] - soft->tgt[i]);
        cost_t[c] = group_cost(comp, rt, rst);
      }
      cn = total(cost_t);
      if (cn < cost) {
        accepted = true;
        break;
      }
      t *= 0.5;
    }
    if (!accepted) break;
    double len2 = 0.0;
    for (int c = 0; c < nc; ++c) {
      if (!moving[c]) continue;
      const Layout::Comp& comp = L.comps[c];
      for (int v : comp.vars) {
        x[v] = xt[v];
        const double d = t * step[v];
        len2 += d * d;
      }
      for (int b : comp.blocks)
        std::copy(rt.begin() + L.row0[b], rt.begin() + L.row0[b] + L.cnt[b], r.begin() + L.row0[b]);
      for (int i : comp.soft) rs[i] = rst[i];
      cost_c[c] = cost_t[c];
      dirty[c] = 1;
    }
    cost = cn;
    (void)any_move;
    if (std::sqrt(len2) < 1e-15 * scale) break;
  }
  return x;
}


Status status(const Model& m, const std::vector<Block>& B, const Eigen::VectorXd& x) {
  Status st;
  const int n = static_cast<int>(x.size());
  if (n == 0) {
    st.status = "fully defined";
    return st;
  }
  const double h = 1e-7 * m.size;
  std::vector<double> r;
  const Layout L = make_layout(B, eval_all(&m, B, x.data(), n, r), nullptr, n);

  Eigen::VectorXd w = x;
  std::vector<std::vector<double>> bj(B.size());

  // Singular values of every group; together they are those of the whole Jacobian.
  const int nc = static_cast<int>(L.comps.size());
  std::vector<Eigen::MatrixXd> A(nc), V(nc);
  std::vector<Eigen::VectorXd> sv(nc);
  // Large groups: their sparse matrices and factorisations (sv holds only the largest
  // singular value).
  std::vector<char> big(nc, 0);
  std::vector<SpMat> S(nc);
  std::vector<std::unique_ptr<SparseRows>> sr(nc);
  for (int c = 0; c < nc; ++c) big[c] = static_cast<int>(L.comps[c].vars.size()) >= sparse_from;
  std::vector<double> fp, fm;
  for (int c = 0; c < nc; ++c)
    for (int b : L.comps[c].blocks) {
      bj[b].assign(static_cast<size_t>(L.cnt[b]) * B[b].vars.size(), 0.0);
      block_jacobian(&m, B[b], w.data(), n, h, L.cnt[b], fp, fm, bj[b].data());
      if (!all_finite(bj[b])) not_finite();
    }
  parallel_for(nc, L.rows, [&](int c) {
    if (big[c]) {
      S[c] = group_sparse(L, L.comps[c], B, bj, nullptr);
      sv[c] = Eigen::VectorXd::Constant(1, largest_singular_value(S[c]));
      return;
    }
    A[c] = group_matrix(L, L.comps[c], B, bj, nullptr);
    sv[c] = singular_values(A[c]);
  });
  double smax = 0.0;
  for (int c = 0; c < nc; ++c)
    if (sv[c].size()) smax = std::max(smax, sv[c](0));
  const double tol = L.rows > 0 ? 1e-6 * smax : 0.0;
  const double thr = std::max(tol, 1e-12);
  parallel_for(nc, L.rows, [&](int c) {
    if (!big[c]) return;
    sr[c] = std::make_unique<SparseRows>();
    sr[c]->factor(S[c], thr);
  });
  std::vector<int> rank_c(nc, 0);
  int rank = 0;
  for (int c = 0; c < nc; ++c) rank += rank_c[c] = big[c] ? sr[c]->rank : count_above(sv[c], tol);
  st.dof = n - rank;

  // Redundancy, one row group at a time in block order, within each group of unknowns.
  // A group whose rows are independent with a margin passes every row group at once: by
  // interlacing, no subset of its rows has a smaller least singular value. A large group
  // reports the row groups that hold a row depending on the rows before it.
  std::vector<char> redundant(B.size(), 0);
  parallel_for(nc, L.rows, [&](int c) {
    const Layout::Comp& comp = L.comps[c];
    if (big[c]) {
      const std::vector<char> dep = sr[c]->dependent_rows();
      int row = 0;
      for (int b : comp.blocks)
        for (int i = 0; i < L.cnt[b]; ++i) redundant[b] |= dep[row++];
      return;
    }
    const Eigen::VectorXd& s = sv[c];
    if (comp.rows <= static_cast<int>(comp.vars.size()) && s.size() == comp.rows &&
        (comp.rows == 0 || s(comp.rows - 1) > thr * 1.0001))
      return;
    const Eigen::Index nv = static_cast<Eigen::Index>(comp.vars.size());
    Eigen::MatrixXd acc(0, nv);
    int acc_rank = 0, row = 0;
    for (int b : comp.blocks) {
      const int k = L.cnt[b];
      Eigen::MatrixXd stacked(acc.rows() + k, nv);
      stacked.topRows(acc.rows()) = acc;
      stacked.bottomRows(k) = A[c].middleRows(row, k);
      row += k;
      const int count = count_above(singular_values(stacked), thr);
      if (count < acc_rank + k) redundant[b] = 1;
      if (count > acc_rank) {
        acc = std::move(stacked);
        acc_rank = count;
      }
    }
  });
  for (size_t b = 0; b < B.size(); ++b) {
    // Rows that name no unknown add no rank at all.
    const bool dead = L.cnt[b] > 0 && L.comp_of_block[b] < 0;
    if ((redundant[b] || dead) && B[b].kind != BlockKind::Arc) st.redundant.emplace_back(B[b].kind, B[b].index);
  }

  // Free unknowns: those with a component in the null space of the Jacobian. Only groups
  // of less than full column rank have any.
  std::unordered_set<std::string> moving_ids;
  if (st.dof > 0) {
    std::vector<char> is_free(n, 1);
    parallel_for(nc, L.rows, [&](int c) {
      const Layout::Comp& comp = L.comps[c];
      if (rank_c[c] == static_cast<int>(comp.vars.size())) {
        for (int v : comp.vars) is_free[v] = 0;
        return;
      }
      if (big[c]) {
        const std::vector<char> f = sr[c]->free_unknowns(1e-6);
        for (size_t lj = 0; lj < comp.vars.size(); ++lj) is_free[comp.vars[lj]] = f[lj];
        return;
      }
      if (rank_c[c] == comp.rows) {
        // Independent rows: the null space is the orthogonal complement of the row space,
        // the trailing columns of a Householder QR of A^T (accurate whatever the scaling).
        Eigen::HouseholderQR<Eigen::MatrixXd> qr(A[c].transpose());
        Eigen::MatrixXd Q = qr.householderQ();
        for (size_t lj = 0; lj < comp.vars.size(); ++lj)
          is_free[comp.vars[lj]] = Q.row(lj).tail(Q.cols() - comp.rows).norm() > 1e-6;
        return;
      }
      V[c] = decompose(A[c], false, true).V;
      for (size_t lj = 0; lj < comp.vars.size(); ++lj) {
        double s = 0.0;
        for (int q = 0; q < rank_c[c]; ++q) s += V[c](lj, q) * V[c](lj, q);
        const double p = 1.0 - s;
        is_free[comp.vars[lj]] = std::sqrt(p > 0 ? p : 0.0) > 1e-6;
      }
    });
    for (int j = 0; j < n; ++j)
      if (is_free[j] && !m.keys[j].first.empty()) moving_ids.insert(m.keys[j].first);
  }
  if (!moving_ids.empty()) {
    for (size_t i = 0; i < m.ent_ids.size(); ++i) {
      const std::string& id = m.ent_ids[i];
      const EntityData& e = m.sk->entities[m.ent_rec[i]];
      if (e.type && *e.type == "point") {
        if (moving_ids.count(id)) st.free.push_back(id);
        continue;
      }
      bool listed = false;
      for (const std::string& p : m.points_of(id))
        if (moving_ids.count(p)) {
          listed = true;
          break;
        }
      if (!listed && e.type && *e.type == "circle" && moving_ids.count(id)) listed = true;
      if (listed) st.free.push_back(id);
    }
  }
  st.status = !st.redundant.empty() ? "over defined" : st.dof > 0 ? "under defined" : "fully defined";
  return st;
}

SolveResult solve(const Model& m, const std::vector<Block>& blocks, const Soft* drag) {
  const double scale = m.size;
  Eigen::VectorXd x;
  if (drag && !drag->idx.empty()) {
    Eigen::VectorXd start = m.x0;
    for (size_t i = 0; i < drag->idx.size(); ++i) start[drag->idx[i]] = drag->tgt[i];
    Eigen::VectorXd pulled = lm(&m, blocks, start, scale, drag, 40);
    x = lm(&m, blocks, pulled, scale, nullptr, 60);
  } else {
    x = lm(&m, blocks, m.x0, scale, nullptr, 60);
  }
  std::vector<double> r = residual(&m, blocks, x);
  bool converged = true;
  for (double v : r)
    if (!(std::fabs(v) < 1e-8 * scale)) {
      converged = false;
      break;
    }
  SolveResult out;
  out.st = status(m, blocks, x);
  out.st.converged = converged;
  if (!converged) out.st.status = "not solved";
  out.x = std::move(x);
  return out;
}

}  // namespace kx::constraints
