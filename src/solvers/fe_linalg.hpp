// Sparse linear algebra of the kernel: parallel loops and assembly, the linear solver chosen by
// a memory budget (CHOLMOD or preconditioned CG), and the generalized eigen solver.
#pragma once
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <Eigen/Sparse>

#include "fe_element.hpp"
#include "fe_mesh.hpp"

namespace kx::fe {

using SpMat = Eigen::SparseMatrix<double>;  // column-major, both triangles stored

// Runs fn(begin, end, worker) over [0, n) split in contiguous chunks, on up to threads()
// threads; serial when n < min_chunk * 2. Exceptions of the workers are rethrown (the first).
void parallel_for(std::size_t n, std::size_t min_chunk,
                  const std::function<void(std::size_t, std::size_t, int)>& fn);

// One cell of the mesh, as the element routines see it.
struct CellRef {
    const ElementType* type;
    const std::int64_t* ids;
    std::int64_t index;  // global cell number (cells counted block after block)
};
std::vector<CellRef> cell_list(const Mesh& m);

// Assembles a symmetric matrix with `dpn` unknowns per node (unknown node * dpn + k).
// elem(cell, ke) fills the element matrix (n_nodes * dpn square, node-major; it comes at
// that size, zero) or empties it to skip the cell. Entries that stay exactly zero are
// dropped; with whole_blocks, only the couplings of two nodes that are zero whole (for a
// matrix to factorise: the unknowns of a node keep one pattern, by which the direct solver
// orders the nodes' graph). With lower, only the couplings of each node with itself and the
// nodes numbered after it are kept (whole blocks: the lower triangle and the upper one of
// each node's own block), which is all that the direct solver reads.
SpMat assemble(const Mesh& m, const std::vector<CellRef>& cells, int dpn,
               const std::function<void(const CellRef&, RowMat& ke)>& elem, bool whole_blocks = false,
               bool lower = false);

// Where the entries of the cells' element matrices go in a matrix S that assemble_into()
// fills, found once for S's pattern and kept for every later assembly into it: per cell, the
// row and column in S of each of its unknowns (-1 for one held) and the least and most of
// them; for each of its entries in S's lower triangle, column after column, the entry's place
// within its column of S. It serves while the cells, `where`, `at` and S's pattern stay: the
// caller clears it when one of them changes, and assemble_into() lays it out afresh when it
// is empty or was made for a matrix of another size or number of entries.
struct KeptPlaces {
    static constexpr std::uint16_t kOutside = 0xFFFF;  // the entry falls outside S's pattern
    static constexpr std::uint16_t kFar = 0xFFFE;      // further down a column than this: searched
    std::vector<std::size_t> unknown;    // per cell: its first unknown in places (last: all)
    std::vector<int> places;             // per cell unknown: its row and column in S, or -1
    std::vector<std::uint32_t> column;   // per cell unknown: the first entry of its column,
                                         // counted from the cell's first
    std::vector<int> span;               // per cell: least and most of its places
    std::vector<std::size_t> entry;      // per cell: its first entry in offsets (last: all)
    std::vector<std::uint16_t> offsets;  // per entry: its place in its column of S
    Eigen::Index cols = -1, nonzeros = -1;  // of the matrix it was made for
    bool empty() const { return cols < 0; }
    void clear() { *this = KeptPlaces(); }
    std::size_t bytes() const;
};

// Adds up the element matrices of a symmetric matrix (elem as assemble() takes it) straight
// into S, the lower triangle in a factor's order of the matrix restricted to its free
// unknowns (as LinearSolver::kept_matrix() holds it): where[i] numbers unknown i among the
// free ones (-1 for one held), at[f] is the row and column of free unknown f in S. Each
// entry goes to the place `places` holds for it (laid out first where it does not serve S),
// the sums in the same order whatever the number of threads. S's values are set afresh, its
// pattern stays; false when an entry falls outside the pattern (the values are then not
// those of the matrix).
bool assemble_into(const std::vector<CellRef>& cells, int dpn,
                   const std::function<void(const CellRef&, RowMat& ke)>& elem, const std::vector<int>& where,
                   const std::vector<int>& at, SpMat& S, KeptPlaces& places);

// y = A x for a matrix with both triangles stored (parallel on large systems).
void multiply(const SpMat& A, const Eigen::VectorXd& x, Eigen::VectorXd& y);
// y = |A| |x| entry by entry, the sizes of the terms A x sums (both triangles stored).
void multiply_magnitudes(const SpMat& A, const Eigen::VectorXd& x, Eigen::VectorXd& y);
// y[j] = (or, with add, +=) the dot of x with the j-th of the n compressed vectors of a sparse
// matrix (outer, inner, val as Eigen holds them: its columns or its rows), on threads in
// chunks of at least min_chunk vectors, each sum formed alike whatever their number.
void outer_dots(const int* outer, const int* inner, const double* val, std::size_t n, const double* x, double* y,
                bool add, std::size_t min_chunk);

// Conjugate gradients for A x = b from x = 0, A symmetric positive definite given by its
// products (apply(v, y): y = A v) and the preconditioner by precondition(r) (M^-1 r, M SPD):
// iterates until |b - A x| <= tolerance |b|, for at most max_it iterations, or until a
// direction of no positive curvature (A or M not definite, or rounding) stops it; each(k), when
// given, runs before iteration k (a stop test may throw there). x: the last iterate; returns
// the number of iterations. flexible: the directions are kept conjugate for a preconditioner
// that is only nearly linear and symmetric (one in single precision, an inner iteration),
// at the cost of one more vector (Polak-Ribiere's step instead of Fletcher-Reeves').
using Product = std::function<void(const Eigen::VectorXd&, Eigen::VectorXd&)>;
using Precondition = std::function<Eigen::VectorXd(const Eigen::VectorXd&)>;
int conjugate_gradients(const Product& apply, const Precondition& precondition, const Eigen::VectorXd& b,
                        double tolerance, int max_it, const std::function<void(int)>& each, Eigen::VectorXd& x,
                        bool flexible = false);

// The largest eigenvalue of D^-1 A, A symmetric positive definite given by its products and D
// a positive diagonal (diag): `steps` Lanczos steps on D^-1/2 A D^-1/2 from a fixed start, the
// largest Ritz value plus the norm of its residual (an eigenvalue lies within it of the value;
// the Ritz value itself lies below the largest). The same on every run for products that are.
// 0 where the start has no component (a zero matrix) or the sums are not finite.
double largest_scaled_eigenvalue(const Product& apply, const Eigen::VectorXd& diag, int steps);

// A preconditioner made of an inner one (B: r -> B r) and a step of weighted Jacobi on A
// around it (S = weight D^-1, D = diag): z = S r, then z += B (r - A z), z += S (r - A z), two
// products with A. The error of a step, I - M^-1 A = (I - S A)(I - B A)(I - S A), is symmetric
// in A's inner product where B is symmetric; M is positive definite where both factors
// contract in it: the eigenvalues of B A within (0, 2), and weight below 2 over the largest
// eigenvalue of D^-1 A (largest_scaled_eigenvalue). The step damps what an inner
// preconditioner of smooth fields leaves: fields that change from node to node.
Precondition smoothed(Product apply, Precondition inner, const Eigen::VectorXd& diag, double weight);

// A symmetric positive definite matrix as the eigen solver and the time stepping use it: its
// products and its solves (by a factor, or by iterations to within a tolerance).
class SpdOperator {
public:
    virtual ~SpdOperator() = default;
    virtual Eigen::VectorXd product(const Eigen::VectorXd& x) const = 0;
    virtual Eigen::VectorXd solve(const Eigen::VectorXd& b) const = 0;
    // A solve that may stop at a relative residual tol (the eigen solver's rough estimates);
    // a factor's is the solve itself.
    virtual Eigen::VectorXd solve_roughly(const Eigen::VectorXd& b, double tol) const {
        (void)tol;
        return solve(b);
    }
    // True where product() is formed from each element's own deformation rather than from
    // an assembled matrix, so that it keeps the small strain of a smooth vector (a low mode
    // of a finely cut member) that rounding takes out of an assembled product: the eigen
    // solver then reads the residual of a pair from the product alone.
    virtual bool resolves_smooth_products() const { return false; }
    // With resolves_smooth_products: the sizes of the terms that the assembled part of
    // product(x) sums, entry by entry (|A| |x| for that part A), whose rounding is within a
    // few unit roundoffs of them. Parts formed from each element's own deformation are left
    // out (their rounding is told through the solves). Empty where not known.
    virtual Eigen::VectorXd assembled_terms(const Eigen::VectorXd& x) const {
        (void)x;
        return {};
    }
};

struct SolverOptions {
    std::string method = "auto";  // "auto", "direct" or "iterative"
    double direct_mb = std::numeric_limits<double>::infinity();  // budget of a direct factor
    double amg_mb = std::numeric_limits<double>::infinity();     // budget of a preconditioner
    double tolerance = 1e-10;     // relative residual of the iterative solver
    int max_iterations = 0;       // 0: chosen from the size
    // "auto" where the direct factor does not fit: iterate, or (false) throw FactorDoesNotFit
    // for a caller that has a way of its own.
    bool iterate_otherwise = true;
};

struct FactorDoesNotFit : std::runtime_error {
    FactorDoesNotFit() : std::runtime_error("the direct factor does not fit") {}
};

struct SolveInfo {
    int iterations = 0;    // 0 for a direct solve
    double residual = 0;   // |A x - b| / |b|
    // Direct and iterative alike: the backward error |A x - b| / (|A| |x| + |b|) within ten
    // times the tolerance and the residual above at most 1e-2.
    bool converged = true;
};

// Solver for an SPD matrix. Direct (CHOLMOD supernodal Cholesky) when the method says so, or
// for "auto" when the estimated factor fits direct_mb, unless only one solve is to follow and
// the factorization would take far longer than CG (over direct_flops()); else CG
// preconditioned with an incomplete Cholesky factor when it fits amg_mb, with the diagonal
// otherwise. The factorisation's dense kernels run on OpenBLAS where the build links it, on
// threads by the size of the factor and the processors other work leaves free.
class LinearSolver : public SpdOperator {
public:
    LinearSolver(SolverOptions opt, CancelFn cancel);
    ~LinearSolver();
    LinearSolver(const LinearSolver&) = delete;
    LinearSolver& operator=(const LinearSolver&) = delete;

    // Throws InputError when a direct factorization finds the matrix singular (a model that
    // is not held) and Cancelled when cancelled. many_solves: eigen or time-stepping use.
    void compute(const SpMat& A, bool many_solves = false);
    // The same for a matrix the solver shares (and keeps while it lives), so that a large
    // factorisation run where it can be interrupted needs no copy of it. For a direct solve
    // of a matrix it alone holds, it keeps only the lower triangle of the matrix in the
    // factor's order, which the factorisation then reads in place: the one copy of the matrix
    // held beside the factor (product() gives its products). lower: A holds its lower
    // triangle only (any entries above the diagonal are not read), all that a factorisation
    // reads; where compute() iterates instead, CG multiplies with the whole matrix mirrored
    // from it.
    void compute(std::shared_ptr<const SpMat> A, bool many_solves = false, bool lower = false);
    // Factorisations above this many operations go to CG for a single solve: 1e10 on the
    // reference BLAS, 1e14 (where memory decides first) on OpenBLAS.
    static double direct_flops();
    bool direct() const;
    // How many "auto" choices in this process ended after the ordering, the least size of
    // the factor in its order being beyond the budget or the memory the process may use (no
    // symbolic analysis made).
    static long analyses_ended_at_ordering();
    // After a direct compute(): rounds the factor's values to single precision, which halves
    // the memory it holds and each solve reads; solve() then solves in single precision (an
    // approximate inverse for a preconditioner: single precision's seven digits less those
    // the matrix's condition takes), until the next factorisation. False, the factor as it
    // was, where it was not made on threads here or its values fall outside single
    // precision's range.
    bool single_precision();
    // residual false: a direct solve leaves out the residual (info.residual stays 0). ax, when
    // given, receives the product A x the residual was taken from (as product(x) gives it).
    Eigen::VectorXd solve(const Eigen::VectorXd& b, SolveInfo& info, bool residual = true,
                          Eigen::VectorXd* ax = nullptr) const;
    // The solve without its residual.
    Eigen::VectorXd solve(const Eigen::VectorXd& b) const override {
        SolveInfo info;
        return solve(b, info, false);
    }
    // The solves of every column of b: a direct factor's in one blocked pass (a few times a
    // single solve's time for tens of columns), each column equal to solve()'s to rounding.
    Eigen::MatrixXd solve_columns(const Eigen::MatrixXd& b) const;
    // A x with the matrix given to compute(), in whichever form the solver holds it.
    Eigen::VectorXd product(const Eigen::VectorXd& x) const override;
    // A coarse space for the iterative solver, made when compute() goes that way: P's columns
    // are the coarse unknowns in terms of the matrix's (n x nc, nc well below n). CG is then
    // preconditioned with two levels: Chebyshev smoothing on the diagonal and the exact
    // solution of the Galerkin problem P' A P (a direct factor), which makes the number of
    // iterations nearly independent of the mesh size. Without one, or when the coarse
    // problem cannot be factorised, the incomplete Cholesky factor or the diagonal serves.
    void coarse_space(std::function<SpMat()> make);
    // Frees the factor (solve() and product() need a compute() or refactor() again). A direct
    // solve of a matrix it held alone keeps its ordering and symbolic analysis, which then
    // serve the next compute() of a matrix of the same size that it holds alone and whose
    // entries all lie within the pattern of the factor (the tangents of a Newton run): that
    // compute() only forms the permuted lower triangle and factorises. It keeps too the
    // storage of the factor's values, and the lower triangle in the factor's order, for
    // kept_matrix().
    void release();
    // After release() kept them: the lower triangle in the factor's order that the next
    // factorisation reads (row k of it is row order()[k] of the matrix given to compute()),
    // whose values the caller may set for a matrix of the same pattern before refactor();
    // nullptr when nothing is kept.
    SpMat* kept_matrix();
    const std::vector<int>& order() const { return perm_; }
    // Factorises the kept matrix as it now stands, with the failures of compute().
    void refactor();
    // Frees the kept matrix and the storage of the factor's values (the analysis stays), so
    // that neither lies beside a matrix assembled whole for the next compute().
    void drop_kept();

private:
    void compute(const SpMat& A, const std::shared_ptr<const SpMat>& shared, bool many_solves, bool lower);
    // The preconditioner of CG on A (the whole matrix).
    void iterate_on(const SpMat& A);
    // The numeric factorisation of a_; owner holds the matrix for a helper thread, or is
    // null.
    void factorise(std::shared_ptr<const SpMat> owner);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<const SpMat> held_;
    // Where not empty, a_ is the lower triangle of P A P': its row k is row perm_[k] of A.
    std::vector<int> perm_;
    SolverOptions opt_;
    CancelFn cancel_;
    std::function<SpMat()> coarse_;
    const SpMat* a_ = nullptr;
    bool kept_ = false;  // release() kept the analysis of a direct solve
};

// The lowest eigenpairs of K x = lambda B x, K SPD, its solves and products from `ks` (a
// factor, or iterations as accurate as the pairs asked for). Vibration (B the mass matrix, semi-definite): shift-invert Lanczos on
// K^-1 B in the mass inner product, so that the wanted lambda are the well separated ones
// however wide the rest of the spectrum; vectors mass-normal (x' B x = 1). Buckling (B the
// geometric stiffness with the sign that makes a compressed part's factors positive,
// indefinite): the lowest positive lambda, found with the buckling transformation
// (K - sigma B)^-1 K about a shift sigma below the lowest of them (made by `shifted`, which
// factorises K - sigma B or throws InputError where it is not positive definite), which
// sets every positive factor apart from every negative one; vectors K-normal. Systems of at
// most kDenseEigenUnknowns unknowns are solved dense, all pairs at once, and so are those of
// at most kDenseAllPairsUnknowns of which half the pairs or more are asked for (Lanczos
// gives at most N - 1 of N pairs, and lost some of the highest: 359 of a 366-unknown
// frame's, said nowhere). Every pair returned
// is checked by its residual |K x - lambda B x| / |K x| (the largest in `residual`):
// converged is false when one is above kEigenResidual or the iterations stopped short.
inline constexpr Eigen::Index kDenseEigenUnknowns = 300;
inline constexpr Eigen::Index kDenseAllPairsUnknowns = 2000;
inline constexpr double kEigenResidual = 1e-6;
enum class Spectrum { vibration, buckling };
struct EigenPairs {
    Eigen::VectorXd lambda;  // ascending (buckling: the positive ones only), at most n
    Eigen::MatrixXd vectors;
    int iterations = 0;
    bool converged = true;
    double residual = 0;     // the largest relative residual of the pairs returned
    // Buckling: every positive factor the problem has is among those returned (fewer than n
    // exist).
    bool all_positive = false;
};
using ShiftedSolver = std::function<std::unique_ptr<SpdOperator>(double sigma)>;
EigenPairs lowest_eigenpairs(const SpMat& B, const SpdOperator& ks, int n, Spectrum kind, const CancelFn& cancel,
                             const ShiftedSolver& shifted = {});
// An approximate inverse of K applied to every column of a block (R's to W's).
using BlockSolve = std::function<void(const Eigen::MatrixXd& R, Eigen::MatrixXd& W)>;
// The lowest n pairs of K x = lambda B x, B the mass matrix, as lowest_eigenpairs gives those of
// vibration, by block iterations that need no solve with K itself: each preconditions the
// residuals of a block a few pairs wider than n with `precondition` (an approximate inverse
// of K, such as the factor of a part of it) and takes the best pairs of the space of the
// block, those directions and the last step's (the locally optimal block preconditioned
// conjugate gradient method). Where K and its preconditioner are close (the eigenvalues of
// their quotient within a few units) some twenty iterations reach the residual of
// lowest_eigenpairs, where shift-invert Lanczos would need as many solves with K, each of
// them as many iterations. iterations: those made; converged as lowest_eigenpairs's. Small
// systems, and n above a quarter of the unknowns, go to lowest_eigenpairs (with ks's solves).
EigenPairs preconditioned_eigenpairs(const SpMat& B, const SpdOperator& ks, const BlockSolve& precondition, int n,
                                     const CancelFn& cancel);
// Vibration pairs (B the mass matrix) made right where the solves they came from are not: a
// factor of K holds rounding of K's size, which moves the low modes of a finely cut member
// (their strain some n^4 times smaller than K's entries for n members); ks's products, which
// keep that strain (resolves_smooth_products), then tell the pairs' true residual. Each step
// takes the best pairs of the span of the pairs and their residuals preconditioned by
// `precondition` (the factor's solves), every product made afresh, until every residual is
// within kEigenResidual or the steps stop gaining. iterations: the steps made; converged as
// lowest_eigenpairs's, checked with ks's products.
EigenPairs refined_eigenpairs(const SpMat& B, const SpdOperator& ks, const BlockSolve& precondition,
                              const EigenPairs& start, const CancelFn& cancel);
// The natural frequency in Hz of an eigenvalue omega^2 of K x = omega^2 M x.
double frequency_hz(double omega2);

// The coarse space of quadratic cells for LinearSolver::coarse_space: the unknowns of the
// cells' corner nodes, every other node interpolated from the corners of a cell of its by
// the linear shape functions. Rows: the unknowns kept (where[node * dpn + k] numbers them,
// -1 for one held); columns: the corner unknowns kept. Empty (0 columns) when no cell is
// quadratic.
SpMat corner_prolongation(const Mesh& m, const std::vector<CellRef>& cells, int dpn, const std::vector<int>& where,
                          int kept);
// P' A P for A with both triangles stored (parallel over the columns).
SpMat galerkin(const SpMat& A, const SpMat& P);

// Sub-matrix of rows and columns `keep` (new index i = old index keep[i]).
SpMat restrict(const SpMat& A, const std::vector<int>& keep, const std::vector<int>& where);
// The same made of A in its own storage (keep ascending), so that the matrix and its
// restriction are not held at once; other forms of keep make a copy.
void restrict_in_place(SpMat& A, const std::vector<int>& keep, const std::vector<int>& where);
// The columns `cols` of A, all rows (column i = column cols[i] of A).
SpMat columns(const SpMat& A, const std::vector<int>& cols);

}  // namespace kx::fe
