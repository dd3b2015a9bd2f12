// Linear elasticity on a mesh: static, modal, linear buckling and transient (Newmark) analyses.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fe_linalg.hpp"
#include "fe_mesh.hpp"

namespace kx::fe {

// Traction (Pa) at a point (x, y, z) of a face; the first dim components are used.
using VectorField = std::function<std::array<double, 3>(double, double, double)>;

// Strain-displacement matrix of gradient rows g (one row per node or mode, dim columns):
// strains xx, yy, xy in 2D and xx, yy, zz, yz, xz, xy in 3D, engineering shears.
void strain_matrix(int dim, const RowMat& g, Eigen::MatrixXd& B);

// The forces that the supports carry, one entry per set that holds unknowns, in the order in
// which the sets were first fixed: the sum, over the unknowns the set holds, of the force the
// support exerts there (dim components, N). An unknown held by two sets (a node on the edge
// between them, held in the same direction by both) is credited to the set fixed first, so
// that every held unknown counts once and the forces of all supports balance the loads.
struct SupportForces {
    std::vector<std::pair<std::string, std::vector<double>>> sets;
    std::size_t shared = 0;  // unknowns held by more than one set
    const std::vector<double>* find(const std::string& name) const;
};

// Nodal results of a static solve. Arrays are row-major with one row per mesh node.
struct StaticSolution {
    MeshPtr mesh;
    int dim = 3;
    std::vector<double> u;          // n_nodes x dim (m)
    std::vector<double> stress;     // n_nodes x 6: xx, yy, zz, yz, xz, xy (Pa), averaged
    std::vector<double> von_mises;  // n_nodes
    std::vector<double> nodal_reaction;  // n_nodes x dim: K u - f (N, totals in 2D too)
    SupportForces supports;  // the force each support carries
    // Cells whose volume change is held by too few unknowns for a material this near to
    // incompressible (four-node quadrilaterals and eight-node hexahedra without their
    // incompatible modes): their displacements come out far too small.
    std::size_t locking_cells = 0;
    // The part bends, on linear triangles or tetrahedra (one strain per cell), which carry
    // bending far too stiffly (Elasticity::stiff_in_bending).
    bool stiff_in_bending = false;
    // How far the stresses of linear triangles and tetrahedra (one per cell) stand off the
    // nodal stresses averaged over their corners, less the mean stress: the square root of
    // the volume integral of the difference squared over that of the averaged stresses
    // squared (Zienkiewicz and Zhu's estimate, taken on the deviatoric part, which a coarse
    // mesh near incompressibility does not scatter), the 2 % of cells that jump the most left
    // out (those at a point load or a sharp corner); 0 where none is such a cell. Beyond
    // kCoarseStressJump the mesh is too coarse for them (Elasticity::stress_jump).
    double stress_jump = 0;
    // Iterations of the linear solve: 0 for a direct one, but where a split volume change
    // (Elasticity::split_volume) iterates on the factor of the cells' own stiffness.
    int iterations = 0;
    double residual = 0;   // relative residual of the linear solve
    bool converged = true;

    std::vector<double> displacement_magnitude() const;
    // c is one of "xx", "yy", "zz", "yz", "xz", "xy"; InputError otherwise.
    std::vector<double> stress_component(std::string_view c) const;
    // n_nodes x 3, largest first.
    std::vector<double> principal_stresses() const;
    // Total force (dim components) that the supports of set `name` exert on the body, along
    // the unknowns credited to it (SupportForces); zero for a set that holds nothing.
    std::vector<double> reaction(const std::string& name) const;
};

// The StaticSolution::stress_jump beyond which linear triangles and tetrahedra are too coarse
// for the stresses they carry: their answer is then off by 10 % or more.
inline constexpr double kCoarseStressJump = 0.22;

// A buckling run without load: an InputError of its own type, which callers tell apart.
inline constexpr const char* kNoBucklingLoad =
    "a buckling analysis needs a load: with no load the part carries no stress that could make it buckle";
struct NoBucklingLoad : InputError {
    NoBucklingLoad() : InputError(kNoBucklingLoad) {}
};

struct NodalVolume;
class UnassembledStiffness;

// A buckling run whose loads only pull: there is no positive load factor to find.
inline constexpr const char* kNothingCompressed = "no load compresses the structure";
// A buckling run asked for more positive factors than its loads have (a part is compressed,
// but held by the parts in tension): how many there are.
inline std::string fewer_factors(std::size_t found) {
    const std::string why = ": the other factors are negative (buckling under the loads reversed)";
    if (found == 0) return "no load factor is positive" + why;
    return "only " + std::to_string(found) + " load factors are positive" + why;
}

struct ModeSolution {
    std::vector<double> values;               // frequencies (Hz) or load factors, ascending
    std::vector<std::vector<double>> shapes;  // per mode n_nodes x dim, largest component 1
    int iterations = 0;
    bool converged = true;
    std::vector<std::string> notes;  // what the values do not say (kNothingCompressed)
    // Where the volume change is split and the assembled stiffness's factor did not fit: the
    // iterations with the cells' factor: those of conjugate gradients, or block eigen
    // iterations preconditioned by it (0: factored whole).
    long split_iterations = 0;
};

struct TransientSolution {
    std::vector<double> times;  // t = 0, dt, ..., n dt
    std::vector<std::pair<std::int64_t, int>> monitor;  // (node, component) as requested
    std::vector<std::vector<double>> history;  // per monitored pair, one value per time
    std::vector<double> u;  // n_nodes x dim at the last step
    std::vector<double> v;  // n_nodes x dim at the last step
    long split_iterations = 0;  // as ModeSolution's
};

class Elasticity {
public:
    // model: "" for a 3D mesh, "plane_stress" or "plane_strain" for a 2D one. The thickness
    // (2D) multiplies stiffness, mass and distributed loads. density <= 0 or empty: none.
    Elasticity(MeshPtr mesh, double E, double nu, const std::string& model = "",
               double thickness = 1.0, std::optional<double> density = std::nullopt);

    void solver(const SolverOptions& opt, bool incompatible_modes = true);
    void set_cancel(CancelFn cancel) { cancel_ = std::move(cancel); }

    // Supports: every component of the set's nodes fixed at zero / the given components only.
    void clamp(const std::string& name);
    void fix(const std::string& name, std::optional<double> x, std::optional<double> y,
             std::optional<double> z);
    // Loads: traction on a facet set (Pa, constant or a field evaluated at the quadrature
    // points of the faces), a force on one node (N), a body force (N/m3, replaces any earlier).
    void traction(const std::string& name, const std::array<double, 3>& t);
    void traction(const std::string& name, VectorField t);
    void point_load(std::int64_t node, const std::array<double, 3>& f);
    void body_force(const std::array<double, 3>& b);

    StaticSolution solve();
    // Lowest n natural frequencies; needs a density.
    ModeSolution modal(int n);
    // Lowest n positive load factors of the loads applied (geometric stiffness of the static
    // stress state).
    // Throws NoBucklingLoad when the loads and prescribed displacements are zero.
    ModeSolution buckling(int n);
    // Newmark average acceleration from rest, loads times load(t), C = a M + b K; records the
    // monitored components at every step. density overrides the model's when given.
    TransientSolution transient(double dt, int n, std::optional<double> density, double a,
                                double b, const std::function<double(double)>& load,
                                const std::vector<std::pair<std::int64_t, int>>& monitor);

    int dim() const { return dim_; }
    const Mesh& mesh() const { return *mesh_; }

    // The set-up as the nonlinear runs read it.
    double youngs_modulus() const { return E_; }
    double poisson_ratio() const { return nu_; }
    double thickness() const { return thick_; }
    bool plane_strain() const { return plane_strain_; }
    // Stress from strain (engineering shears): 3 x 3 in 2D, 6 x 6 in 3D.
    const Eigen::MatrixXd& elasticity_matrix() const { return D_; }
    const SolverOptions& solver_options() const { return opt_; }
    const CancelFn& cancel() const { return cancel_; }
    const std::vector<CellRef>& cell_refs() const { return cells_; }
    // The forces of the supports from the force r that they exert at every unknown (a full
    // vector, node * dim + component: K u - f at equilibrium).
    SupportForces support_forces(const Eigen::VectorXd& r) const;
    // Free unknowns (keep), their index per unknown (where, -1 when held) and the prescribed
    // values of the held ones (uc, zero at free and unused unknowns).
    void free_unknowns(std::vector<int>& keep, std::vector<int>& where, Eigen::VectorXd& uc) const {
        partition(keep, where, uc);
    }
    // Internal (incompatible mode) amplitudes of a cell: rdim * dim on quad4 and hex8 while
    // the modes are in use, else 0. The nonlinear runs condense them per cell as the linear
    // ones do, so that every run has the same elements.
    int internal_unknowns(const CellRef& c) const;
    // fn(point index, shape data, G) at each stiffness-rule point of a cell: G holds the
    // physical gradients of the node shape functions, then (when the cell has internal
    // unknowns) those of its incompatible modes, one row each.
    using GradientVisitor = std::function<void(std::size_t, const PointData&, const RowMat&)>;
    void visit_gradients(const CellRef& c, const GradientVisitor& fn) const;
    // Whether the cell's volume change is projected: quad9 in plane strain takes the
    // least-squares fit of its volumetric strain by 1, x and y over the cell in place of the
    // strain's own (the mixed element Q2/P1), so that it does not lock when the material flows
    // without change of volume; its strains then have the out-of-plane row zz. A tet10 on curved
    // edges (curved_cell) takes the fit by 1, x, y and z over its eight points: its volume
    // change is held at four constraints, as a straight one's at its four points (where the
    // fit is the strain's own), while the rule keeps a uniform strain exact.
    bool projected_volume(const CellRef& c) const;
    // The shape data of a cell at its stiffness-rule points, and the fit W of point values
    // where the volume is projected: fitted value at point q = sum over q' of W(q, q') v(q').
    void volume_fit(const CellRef& c, std::vector<PointData>& points, Eigen::MatrixXd& W) const;
    // The elasticity matrix of a cell's strain rows.
    const Eigen::MatrixXd& cell_elasticity(const CellRef& c) const {
        return projected_volume(c) && dim_ == 2 ? D4_ : D_;
    }
    // The strain rows of a cell, as indices into xx, yy, zz, yz, xz, xy: all six in 3D; xx,
    // yy, xy in 2D; xx, yy, zz, xy where the volume is projected.
    std::vector<int> strain_rows(const CellRef& c) const;
    // fn(point index, shape data, B) at each stiffness-rule point of a cell: B maps the cell's
    // displacements, then its internal amplitudes, to the strain rows (engineering shears).
    using StrainMatrixVisitor = std::function<void(std::size_t, const PointData&, const Eigen::MatrixXd&)>;
    void visit_strain_matrices(const CellRef& c, const StrainMatrixVisitor& fn) const;
    // Cells whose volume change locks at this Poisson's ratio (see StaticSolution); with
    // simplices, linear triangles and tetrahedra too (in a run that does not split their
    // volume change, the large-deflection one).
    std::size_t locking_cells(bool simplices = false) const;
    // Whether the model is meshed with linear triangles or tetrahedra and the nodal stresses
    // (n x 6) show it bending: nodes pulled mostly one way and nodes pushed so, alike (the
    // 98th percentiles of the two, each at least half the other), as across a bent beam,
    // unlike a pulled, pressed or pressurised part; nodes whose stress less its mean is a shear
    // count as neither.
    bool stiff_in_bending(const std::vector<double>& stress) const;
    // StaticSolution::stress_jump of displacements u and the nodal stresses (n x 6) of them.
    // Calibrated on the thick cylinder (ri 3, ro 9) on grids of nr x nt cells: at 0.4999 tet4
    // 0.24 on 4 x 6 (the bore moves 0.76 of Lame's value, its radial stress of the wrong sign),
    // 0.14 on 8 x 12 (0.94), 0.06 on 16 x 24 (0.99); tri3 0.31 (0.85), 0.15 (0.96); at 0.3
    // 0.19-0.21 on 4 x 6 (0.90-0.91); Gmsh's tri3 at 0.4999, 0.224 (0.89); a block under a
    // point load 0.20; beams of tet4 that bend 0.6 to 3.
    double stress_jump(const Eigen::VectorXd& u, const std::vector<double>& stress) const;
    // Whether the mesh has linear triangles or tetrahedra, whose modes that bend (those of
    // most natural frequencies and every buckling load) come out far too stiff.
    bool linear_simplices() const;
    // Above a Poisson's ratio of 0.4 (plane strain and 3D), linear triangles and tetrahedra
    // keep lambda up to 4 mu (the bulk modulus at 0.4) on their own volume change and take
    // the rest, volume_split(), on the volume change averaged at their nodes (NodalVolume):
    // one constraint per node rather than per cell, so that they do not lock. None (and
    // nothing changed) at 0.4 and below.
    const NodalVolume* split_volume() const { return nodal_.get(); }
    double volume_split() const { return delta_; }
    // The linear stiffness matrix of every unknown (node * dim + component), kept.
    const SpMat& stiffness_matrix() { return stiffness(); }
    // The applied loads as nodal forces (node * dim + component), the thickness included.
    Eigen::VectorXd external_load() { return load_vector(); }

private:
    struct Load {
        std::string set;
        VectorField field;
    };
    struct System;  // reduced matrices and right-hand side

    // fn(point index, shape data, B, Ba) at each stiffness-rule point; Ba is the strain matrix
    // of the incompatible modes, empty when they are not in use for the cell.
    using StrainVisitor = std::function<void(std::size_t, const PointData&, const Eigen::MatrixXd&,
                                             const Eigen::MatrixXd&)>;
    void visit_strains(const CellRef& c, const StrainVisitor& fn) const;
    void projected_strains(const CellRef& c, const StrainMatrixVisitor& fn) const;

    // Whether a cell's strains are those of its nodes alone (no incompatible modes, no
    // projected volume): its stiffness and stresses are then worked out from the gradients of
    // its shape functions and the Lame constants (plain_stiffness, plain_stress).
    bool plain_cell(const CellRef& c) const;
    void plain_stiffness(const CellRef& c, RowMat& ke) const;
    // theta: the volume change at every node (NodalVolume) where it is split, else null.
    void plain_stress(const CellRef& c, const Eigen::VectorXd& u, const Eigen::VectorXd* theta, RowMat& sig) const;
    bool split_cell(const CellRef& c) const;
    // Element stiffness, condensed; H (optional) maps element displacements to minus the
    // incompatible mode amplitudes.
    void element_stiffness(const CellRef& c, RowMat& ke, RowMat* H) const;
    void gauss_stress(const CellRef& c, const Eigen::VectorXd& u, const Eigen::VectorXd* theta, RowMat& sig) const;
    // The volume change at the nodes of displacements u where it is split, else empty.
    Eigen::VectorXd nodal_theta(const Eigen::VectorXd& u) const;
    const SpMat& stiffness();
    SpMat mass_matrix(double density);
    // compressed, when given, tells whether a principal stress at some point is negative
    // (beyond rounding of the largest stress): without, no load factor is positive.
    SpMat geometric_stiffness(const Eigen::VectorXd& u, bool* compressed = nullptr);
    Eigen::VectorXd load_vector();
    std::vector<double> nodal_stress(const Eigen::VectorXd& u) const;
    void partition(std::vector<int>& keep, std::vector<int>& where, Eigen::VectorXd& uc) const;
    // The stiffness matrix as a solve needs it: the reduced matrix of the free unknowns and
    // the columns of the held ones (every unknown whose where is -1). The whole matrix is
    // released, to leave its room to a factor.
    struct Split {
        std::shared_ptr<SpMat> Kff;
        SpMat Kc;
        std::vector<int> held;
        // K uc for values uc at the held unknowns (zero at the free ones), every unknown.
        Eigen::VectorXd held_product(const Eigen::VectorXd& uc) const;
    };
    Split split_stiffness(const std::vector<int>& keep, const std::vector<int>& where);
    // The same of a matrix K of every unknown, which becomes the restricted one (Split::Kff).
    static Split split_matrix(SpMat& K, const std::vector<int>& keep, const std::vector<int>& where);
    // The cells' stiffness alone: without the split volume change's nodal term.
    SpMat cell_stiffness() const;
    // Adds to A, the free unknowns' matrix (numbered by `where`) of a pattern that holds every
    // cell's couplings, the split cells' volume change energy at delta_: the cells' own
    // stiffness becomes that of the plain element, the whole of lambda_ on each cell's volume
    // change (up to rounding; one rule point).
    void add_split_volume(SpMat& A, const std::vector<int>& where) const;
    // A static solve where the volume change is split, the nodal term kept unassembled:
    // conjugate gradients on the whole stiffness, preconditioned by a direct factor of the
    // cells' stiffness with the whole of lambda_ on their own volume change (the plain
    // element's, its pattern and its factor). Fills u (every unknown), r = K u (every unknown)
    // and info; false, with nothing changed, where it does not serve (far towards 0.5, a factor
    // that does not fit, iterations that do not converge).
    bool solve_unassembled(const Eigen::VectorXd& f, const std::vector<int>& keep, const std::vector<int>& where,
                           const Eigen::VectorXd& uc, Eigen::VectorXd& u, Eigen::VectorXd& r, SolveInfo& info);
    // The iterations that conjugate gradients preconditioned by the cells' stiffness are
    // expected to take at most on the whole one to a relative residual tol, where the volume
    // change is split (from the bound of the eigenvalues, solve_unassembled).
    double split_iterations(double tol) const;
    // The factor of the free unknowns' stiffness K (with what a run adds to it) for a run of
    // many solves; null where the volume change is split and that factor does not fit (the
    // memory the process may use, or under "auto" the budget): the run then takes the cells'
    // factor with the nodal term unassembled (unassembled()). corner: the iterative solver's
    // coarse space, as static runs have it.
    std::unique_ptr<LinearSolver> whole_factor(std::shared_ptr<const SpMat> K, const std::vector<int>& where,
                                               std::size_t kept, bool corner);
    // The free unknowns' stiffness of a run of many solves where the volume change is split,
    // the nodal term unassembled: scale (C + N) + extra, with extra (free unknowns, or null) a
    // multiple of the mass or of the geometric stiffness; the cells' part and extra factored,
    // each solve iterated to the relative residual tol. kuc, when given: (C + N) uc at every
    // unknown, for the prescribed values uc. Null where it does not serve: not split, the
    // iterative method, a bound that predicts too many iterations, a factor that does not fit.
    std::unique_ptr<UnassembledStiffness> unassembled(const std::vector<int>& keep, const std::vector<int>& where,
                                                      double scale, const SpMat* extra, double tol,
                                                      const Eigen::VectorXd* uc = nullptr,
                                                      Eigen::VectorXd* kuc = nullptr);
    // The buckling run once K's solves are at hand (ks; split: the unassembled stiffness, whose
    // shifted ones are unassembled too); kuc: K uc at every unknown.
    ModeSolution buckling_modes(int n, const Eigen::VectorXd& f, const std::vector<int>& keep,
                                const std::vector<int>& where, const Eigen::VectorXd& uc, const Eigen::VectorXd& kuc,
                                const SpdOperator& ks, bool split);
    // precondition, when given (vibration): the pairs by block iterations preconditioned by it
    // (preconditioned_eigenpairs), with no solve by ks.
    ModeSolution modes(const SpMat& A, const SpdOperator& ks, const std::vector<int>& keep, int n,
                       bool buckling, const ShiftedSolver& shifted, const BlockSolve* precondition = nullptr);

    MeshPtr mesh_;
    int dim_;
    double E_, nu_, thick_;
    bool plane_strain_ = false;
    std::optional<double> density_;
    Eigen::MatrixXd D_;
    Eigen::MatrixXd D4_;  // plane strain: rows xx, yy, zz, xy
    double lambda_ = 0, mu_ = 0;  // D_ in Lame's form: D_(xx, yy) and the shear modulus
    double delta_ = 0;            // the part of lambda_ taken at the nodes (split_volume)
    std::shared_ptr<const NodalVolume> nodal_;
    SolverOptions opt_;
    bool incompatible_ = true;
    CancelFn cancel_;
    std::vector<CellRef> cells_;
    std::vector<double> fixed_;  // per unknown: prescribed value or NaN
    std::vector<std::string> holders_;  // the sets that hold unknowns, in the order first fixed
    std::vector<int> holder_;           // per unknown: index into holders_ of the first, or -1
    std::vector<char> shared_;          // per unknown: held by a second set too
    std::vector<char> used_;     // per node: part of some cell
    std::vector<Load> tractions_;
    std::vector<std::pair<std::int64_t, std::array<double, 3>>> point_loads_;
    std::optional<std::array<double, 3>> body_;
    SpMat K_;
    bool have_K_ = false;
};

// Linear triangles and tetrahedra have a constant strain, so a cell has one volume change
// and too few unknowns to keep the volume with its neighbours: the mesh locks. Their
// volume change is instead taken at the nodes: theta_a, the mean of the cells' around node a,
// each weighted by the share of its volume that falls to the node (a cell's volume split
// equally among its corners), so that there is one constraint per node rather than per cell.
// The energy  sum_a bulk V_a theta_a^2 / 2  is one constant matrix beside the cells' own
// terms; a cell's share of it is bulk times the mean theta of its corners.
//
// The matrix couples every node with the nodes two cells away (its neighbours' neighbours),
// several times the entries of the cells' own stiffness and far more in a factor of the sum:
// a static solve keeps it unassembled (Elasticity::solve) and applies it as a product.
struct NodalVolume {
    std::vector<char> cell;  // per cell: its volume change is averaged at its nodes
    // n_nodes x unknowns, by rows: u -> theta at every node (zero rows elsewhere).
    Eigen::SparseMatrix<double, Eigen::RowMajor> theta;
    Eigen::VectorXd weight;  // per node: bulk * thickness * V_a

    static bool averaged(const CellRef& c) {
        return c.type->order == 1 && (c.type->kind == Kind::Tri || c.type->kind == Kind::Tet);
    }
    NodalVolume(const Elasticity& model, double bulk);
    bool any() const { return std::find(cell.begin(), cell.end(), 1) != cell.end(); }
    // The stiffness of the energy, assembled: theta' diag(weight) theta, every unknown.
    SpMat stiffness() const;
    // y += that stiffness times u (full vectors, every unknown), without assembling it.
    void add_product(const Eigen::VectorXd& u, Eigen::VectorXd& y) const;
    // The mean theta of the corners of a cell, from the nodal values.
    static double of_cell(const CellRef& c, const Eigen::VectorXd& nodal) {
        double sum = 0;
        for (int a = 0; a < c.type->n_nodes; ++a) sum += nodal[c.ids[a]];
        return sum / c.type->n_nodes;
    }
};

}  // namespace kx::fe
