// Shared machinery of the nonlinear structural runs: the unknowns of a set-up elasticity model,
// assembly of tangent and internal forces, and Newton's method along a list of load factors
// with step cutting.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "fe_elasticity.hpp"

namespace kx::fe {

// Free and prescribed unknowns of a model, with its full load vector.
struct Unknowns {
    int dim = 3;
    std::vector<int> keep;   // free unknowns
    std::vector<int> where;  // per unknown: index among the free ones, or -1
    Eigen::VectorXd prescribed;  // per unknown: prescribed value (0 for free and unused ones)
    Eigen::VectorXd load;        // full external load
    explicit Unknowns(Elasticity& model);
    Eigen::VectorXd free_part(const Eigen::VectorXd& full) const;
    // The mean diagonal stiffness of the free unknowns in K, and the largest prescribed
    // displacement: the forces a rigid motion the size of it would raise in the structure,
    // their product, measure the rounding left of forces that vanish.
    double mean_free_diagonal(const SpMat& K) const;
    double largest_prescribed() const;
};

// Element routine of a nonlinear run: tangent ke and internal force fe of one cell at the
// element displacements ue (node-major).
using NonlinearElement =
    std::function<void(const CellRef&, const Eigen::VectorXd& ue, RowMat& ke, Eigen::VectorXd& fe)>;

// Element routine on the extended unknowns of a cell: its displacements (node-major), then
// its internal amplitudes (Elasticity::internal_unknowns); forms k and f over all of them.
using ExtendedElement =
    std::function<void(const CellRef&, const Eigen::VectorXd& ue_ext, RowMat& k, Eigen::VectorXd& f)>;

// Internal amplitudes of every cell of model.cell_refs(), one array for all: those of the
// state last committed and those of the last call.
struct InternalAmplitudes {
    std::vector<std::size_t> offset;  // per cell: first amplitude (the last entry: all of them)
    std::vector<double> committed, trial;
    void commit() { committed = trial; }
    // The element unknowns of cell i at the full displacements u with its committed
    // amplitudes, as the element routine of a run (ExtendedElement) takes them.
    Eigen::VectorXd committed_unknowns(const CellRef& c, std::size_t i, int dim, const Eigen::VectorXd& u) const;
};

// The element routine of a run on cells with internal amplitudes: for the element
// displacements given, the amplitudes are found by Newton's method on the cell (until their
// forces vanish), starting from the committed ones, and condensed out of the tangent as the
// linear runs condense them. The last call of ext for a cell is at the amplitudes that the
// tangent and forces returned belong to. The problem's commit must call amplitudes.commit().
NonlinearElement condensed(const Elasticity& model, ExtendedElement ext, InternalAmplitudes& amplitudes);

// Assembles the tangent and the internal force vector at the full displacement vector u.
// The tangent holds the couplings of each node with itself and the nodes numbered after it
// (whole blocks: its lower triangle and the upper one of each node's own block).
// mean_force, when given, receives the mean magnitude of the cells' nodal force components.
void assemble_nonlinear(const Mesh& m, const std::vector<CellRef>& cells, int dim,
                        const Eigen::VectorXd& u, const NonlinearElement& elem, SpMat& K,
                        Eigen::VectorXd& fint, double* mean_force = nullptr);
// The same with the tangent of the free unknowns added straight into S, its lower triangle
// in a factor's order, at the places kept for S's pattern (see assemble_into); false when an
// entry falls outside S's pattern.
bool assemble_nonlinear_into(const std::vector<CellRef>& cells, int dim, const Eigen::VectorXd& u,
                             const NonlinearElement& elem, const std::vector<int>& where, const std::vector<int>& at,
                             SpMat& S, KeptPlaces& places, Eigen::VectorXd& fint, double* mean_force = nullptr);

// Element displacements (node-major) of a cell.
Eigen::VectorXd element_values(const CellRef& c, int dim, const Eigen::VectorXd& u);

// Where the three 2D components xx, yy, xy sit in the six-column order xx, yy, zz, yz, xz, xy.
inline constexpr int kPlaneRows[3] = {0, 1, 5};

struct LoadStep {
    double factor = 0;     // load factor reached
    int iterations = 0;    // Newton iterations of the step (all its sub-steps)
    int cuts = 0;          // times the increment was halved
    double residual = 0;   // relative out-of-balance force at the end
};

struct LoadPath;

// What every load-stepped run returns.
struct SteppedSolution {
    int dim = 3;
    std::vector<double> load_factors;  // factors reached, in order
    std::vector<double> u;             // n_nodes x dim at the last factor reached
    // Per factor reached: factor, Newton iterations, step cuts, relative residual (a run may
    // add numbers of its own).
    std::vector<std::vector<double>> steps;
    bool converged = true;  // the full list of factors was carried
    bool collapse = false;  // stopped at a limit load (see LoadPath)
    bool prescribed_only = false;  // driven by prescribed displacements alone
    void take(const LoadPath& path, int dim);
};

struct LoadPath {
    std::vector<double> factors;  // factors reached, in order
    std::vector<LoadStep> steps;  // one per entry of factors
    Eigen::VectorXd u;            // full displacements at the last factor reached
    Eigen::VectorXd fint;         // internal forces there
    bool converged = true;        // the last factor asked for was reached
    // Stopped at a limit load: the stiffness along the last increment had fallen to a small
    // part of the first increment's, so the displacement beyond it is not determined.
    bool collapse = false;
    // Driven by prescribed displacements alone (no load): a run that has no limit load.
    bool prescribed_only = false;
};

// A nonlinear problem as the load stepping sees it. element() forms tangent and internal
// forces from the state last committed; commit(u) accepts the state of the last assembly,
// made at the full displacements u.
struct NonlinearProblem {
    NonlinearElement element;
    std::function<void(const Eigen::VectorXd& u)> commit;
    // A constant stiffness of the whole unknowns beside the cells' (a coupling no one cell
    // holds), or none: it adds to every tangent, and its forces linear * u to the internal ones.
    std::shared_ptr<const SpMat> linear;
    // An increment is converged when the out-of-balance force of the free unknowns is this
    // part of the forces in play: Euclidean norms, or with against_mean_force the largest
    // out-of-balance force of one unknown against the mean magnitude of the cells' nodal
    // forces (the largest the increment has seen), which a large reaction does not loosen.
    double tolerance = 1e-8;
    bool against_mean_force = false;
};

// Follows the load factors (each scaling loads and prescribed displacements) with Newton's
// method on the tangent of the element routine: each increment starts from the last one
// scaled to it (the first from the tangent at the unloaded state), a correction that
// overshoots is cut back by a line search, and an increment is converged when the
// out-of-balance force is problem.tolerance of the forces in play. An increment that does not
// converge is tried once more from the tangent, then halved, up to `max_cuts` times. Stops, with
// converged false, at the first step that cannot be completed (collapse true when the
// structure had lost its stiffness there). on_step(u, fint, factor) is called after every
// factor reached.
LoadPath follow_load_path(Elasticity& model, const Unknowns& dofs, const std::vector<double>& factors,
                          const NonlinearProblem& problem,
                          const std::function<void(const Eigen::VectorXd&, const Eigen::VectorXd&, double)>& on_step,
                          int max_iterations = 25, int max_cuts = 10);

// Gives back to the system the memory the C library's heaps hold free, as a run leaves them
// once its temporaries are gone (the workers' element matrices and the solver's small
// blocks), so that what the process does next, a script importing NumPy to read the result,
// does not come on top of it.
void return_free_heap();

// Checks a list of load factors: not empty, finite; throws InputError otherwise.
void check_factors(const std::vector<double>& factors);

}  // namespace kx::fe
