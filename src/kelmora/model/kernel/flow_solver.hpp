// Incompressible finite-volume flow solver: cell-centred collocated variables, SIMPLEC
// pressure-velocity coupling with Rhie-Chow face fluxes, deferred-correction convection
// (upwind, linear upwind, central), non-orthogonal diffusion correction (least-squares
// velocity gradients in 3D), walls sheared by the tangential velocity, Boussinesq
// buoyancy with an energy equation, and BDF2 time stepping with outer iterations.
// Plain C++; one solver object is used from one thread at a time.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "flow_mesh.hpp"

namespace kx::flow {

class ThreadPool;
class AndersonMixer;
struct StatePart;

struct Fluid {
  double density = 1.0;
  double viscosity = 1.0;
  double conductivity = 0.0;
  double specific_heat = 1.0;
  double expansion = 0.0;
  double reference_temperature = 0.0;
};

enum class Scheme { upwind, linear_upwind, central };
enum class BcKind { wall, inlet, outlet, symmetry };

struct Settings {
  Scheme scheme = Scheme::linear_upwind;
  double alpha_u = 0.8;   // velocity relaxation
  double alpha_p = 1.0;   // pressure relaxation (SIMPLEC)
  double alpha_t = 1.0;   // temperature relaxation
  double tol = 1e-6;
  int max_iter = 2000;
  bool energy = false;
  std::array<double, 3> gravity = {0.0, 0.0, 0.0};
  double reference_velocity = 0.0;
  // Meshes up to these sizes solve the pressure correction with a sparse Cholesky
  // factorisation, larger ones with conjugate gradients and algebraic multigrid.
  long direct_limit_2d = 100000;
  long direct_limit_3d = 15000;
  // Worker threads of large meshes (0: as many as the processors other work leaves free, at
  // most kx::kJobThreads, 8). The results do not depend on it.
  int threads = 0;
};

// A flow solution that ran out of range. The message names the equation where it showed
// ("momentum", "pressure", ...; none when only the residuals did) and what to change.
struct Diverged : std::runtime_error {
  explicit Diverged(const std::string& where);
};

struct Residuals {
  int iteration = 0;
  double continuity = 0.0, momentum = 0.0, energy = 0.0;
};

struct Patch {
  BcKind kind = BcKind::wall;
  std::vector<double> u;  // 3 per face of the patch (wall or inlet velocity)
  std::optional<double> temperature, heat_flux;
  double pressure = 0.0;
  double intensity = 0.05;
};

struct Force {
  std::array<double, 3> pressure{}, viscous{}, total{};
};

// A steady run whose residuals grew (or whose numbers ran out of range) was taken back to the
// best state it had kept and went on with a change (flow_recover.cpp): caught at `iteration`,
// back to the state of iteration `back_to`, from then on with the velocity relaxation
// `alpha_u` and, when `limited`, the convected velocities' gradients limited.
struct Recovery {
  int iteration = 0;
  int back_to = 0;
  double alpha_u = 0.0;
  bool limited = false;
};

class FlowSolver {
 public:
  FlowSolver(const kx::mesh::Mesh& m, const Fluid& fluid);
  ~FlowSolver();
  FlowSolver(const FlowSolver&) = delete;
  FlowSolver& operator=(const FlowSolver&) = delete;

  // The finite-volume mesh, without its node coordinates and face areas (not kept).
  const FvMesh& mesh() const { return m_; }
  const Fluid& fluid() const { return fluid_; }
  // Index of a named patch, -1 when the mesh has none of that name.
  int patch_index(const std::string& name) const;
  // The corner nodes of every face of a patch, and its face centres.
  std::vector<std::vector<Index>> patch_face_nodes(int p) const;

  void set_wall(int p, const std::array<double, 3>& u, std::optional<double> t, std::optional<double> q);
  void set_inlet(int p, const std::vector<double>& face_u, std::optional<double> t, double intensity);
  void set_outlet(int p, double pressure);
  void set_symmetry(int p);
  Settings& settings() { return set_; }
  void initial_temperature(double t);
  void initial_velocity(const std::array<double, 3>& u);
  // Switches the k-omega SST model on (low-Reynolds walls, or wall functions).
  void set_turbulence(bool wall_functions);
  bool turbulent() const { return turb_; }
  bool wall_functions() const { return wall_functions_; }

  // One steady iteration (pressure-velocity coupling plus energy); returns normalised residuals.
  Residuals iterate();
  // One steady iteration as iterate(), accelerated in laminar flow: the velocity, pressure,
  // face fluxes (and temperature) are mixed with those of the last iterations (Anderson
  // acceleration; flow_accel.cpp). It converges to the same flow in far fewer iterations on
  // fine grids, where the velocity relaxation alone needs many.
  // It also watches the residuals: when they grow for a while, or the numbers run out of
  // range, it goes back to the best state kept, lowers the velocity relaxation or limits the
  // convected velocities' gradients, and goes on (recoveries()); Diverged only once that has
  // been tried a few times.
  Residuals steady_iterate();
  bool steady_converged(const Residuals& r) const;
  // Starts a steady solve: the relaxation as set, the convection unlimited, no recoveries.
  void begin_steady();
  const std::vector<Recovery>& recoveries() const { return recoveries_; }
  // Transient stepping: start_step shifts the time levels and advances the time by dt.
  void start_step(double dt, bool bdf2);
  void end_transient();

  // Results.
  const std::vector<double>& velocity() const { return u_; }  // 3 per cell
  const std::vector<double>& pressure() const { return p_; }
  const std::vector<double>& temperature() const { return t_; }
  const std::vector<double>& k() const { return k_; }
  const std::vector<double>& eddy_viscosity() const { return mut_; }  // dynamic (Pa s)
  const std::vector<double>& wall_distance() const { return y_; }
  double time() const { return time_; }
  double mass_flow(int p) const;
  Force force(int p) const;
  double heat_flow(int p) const;
  int iterations() const { return iter_; }
  // The largest cell Courant number of a time step dt: dt times the volume flow through a
  // cell's faces, half of the sum of their magnitudes, over its volume.
  double max_courant(double dt) const;
  // The largest share of the wall velocity u along the normal of any face of patch p.
  double normal_share(int p, const std::array<double, 3>& u) const;
  // The net mass flow the walls and inlets give (kg/s; negative: in), and whether some
  // boundary is an outlet.
  double given_outflow() const;
  // The net mass flow (kg/s) that the face centres' values of the walls and inlets can give
  // a divergence-free velocity on these faces: per face the area times the density times how
  // far its normal velocity lies from the mean of its neighbours' on the same boundary (a
  // second difference, the order of the midpoint rule's error on the face).
  double integration_bound() const;
  bool has_outlet() const { return !closed_; }
  // Per wall patch the least and greatest y+ of its faces' cells (from the wall shear of the
  // last iteration); zeros for other patches.
  std::vector<std::array<double, 2>> y_plus() const;
  // How far the centres of the cells on the walls lie along the walls from their faces, per
  // patch (zeros but for walls): the largest, over its faces, of the distance along the face
  // from its centre to the foot of the owner centre's normal over the distance from its
  // centre to its edge that way (1: the foot on the face's edge), and the share of the
  // patch's area whose faces' figure exceeds `beyond`.
  std::vector<std::array<double, 2>> wall_overhang(double beyond) const;

 private:
  void build_pattern();
  // Green-Gauss gradient of a cell field with the given boundary face values (pressure).
  // phi: one value per cell; bval: one per boundary face; grad: 3 per cell.
  void gradient(const std::vector<double>& phi, const std::vector<double>& bval, std::vector<double>& grad) const;
  // The pressure's, Green-Gauss with the face values carried to the face centres with the
  // last gradient (grad on entry).
  void pressure_gradient(const std::vector<double>& bval, std::vector<double>& grad) const;
  void pressure_carry_setup();
  // The same from a weighted least-squares fit to the neighbours and boundary face values:
  // exact for linear fields on any cells, where the Green-Gauss sum with interpolated face
  // values is not on skewed ones (tetrahedra). Used for the velocity in 3D.
  void lsq_gradient(const std::vector<double>& phi, const std::vector<double>& bval, std::vector<double>& grad) const;
  // Both for n fields at once (n at most 3): field q of cell c at phi[stride * c + q], of
  // boundary face i at bval[bstride * i + q]; the gradients of a cell's fields side by side in
  // grad, field q's at grad[3 * (n * c + q)] (one cell's block of 3 n values: the loops over
  // faces that read both cells' gradients reach each cell's in one place, not in n arrays).
  void gradient(int n, const double* phi, int stride, const double* bval, int bstride, std::vector<double>& grad) const;
  // With `blended`, the least-squares one also goes into it, lsq_share of it and the rest of
  // the Green-Gauss one, from the same pass over the faces. With `only`, the gradients of those
  // cells alone (grad keeps the others' values; not with `blended`).
  void lsq_gradient(int n, const double* phi, int stride, const double* bval, int bstride, std::vector<double>& grad,
                    std::vector<double>* blended = nullptr, double lsq_share = 0.0,
                    const std::vector<Id>* only = nullptr) const;
  void lsq_setup();
  // Scales each cell's gradients of n fields (as the gradient call's arrays) so that the values
  // they extrapolate to the cell's face centres stay within those of the cell, its neighbours
  // and its boundary faces (Barth and Jespersen's limiter).
  void limit_gradients(int n, const double* phi, int stride, const double* bval, int bstride,
                       std::vector<double>& grad) const;
  // The offset from owner to neighbour of face f, or to its centre on the boundary, into d
  // (3 values).
  void lsq_offset(Index f, double* d) const;
  // The offset internal face f carries the face velocity by, from where the line between the
  // centres crosses the face to its centre (3 values into r): the table's where there is one,
  // else worked out (carry_of).
  void carry(Index f, double* r) const;
  void carry_of(Index f, double* r) const;
  double face_weight(Index f) const { return weight_[f]; }  // owner's share in linear interpolation
  // The residual reduction each transport solve reaches within one outer iteration: steady
  // runs iterate to convergence anyway; a time step may have only a few outer iterations,
  // and the steady acceleration combines iterations well only when each is solved closely
  // (the 256 x 256 cavity: 1,800 iterations at 0.1, 350 at 0.01).
  double inner_rel() const { return transient_ || accel_mixing_ ? 0.01 : 0.1; }
  // The residual, relative to the right-hand side, below which a transport solve stops: the
  // relaxation's share of the right-hand side would otherwise hold an accelerated steady run
  // short of tolerances below about 1e-9.
  double inner_floor() const { return accel_mixing_ ? 1e-12 : 1e-9; }
  void set_boundary_fluxes();
  // Replaces the flux of each internal and outlet face by `share` of what it differs from the
  // face velocity's (other faces keep theirs): the relaxation's part of the next Rhie-Chow
  // flux, which the face fluxes then add: relax_face with the gap, here for the boundary faces
  // (the internal ones in the momentum assembly's face loop, from the face velocity). At a
  // time step's first iteration (fresh: relaxation_fresh) that difference is also kept as the
  // last step's (step_gap_).
  void relaxation_memory(double share, bool fresh);
  void relax_face(Index f, double gap, double share, bool fresh) {
    if (fresh) step_gap_[f] = gap;
    flux_[f] = share * gap;
  }
  // Whether this iteration is a time step's first, with step_gap_ made ready for it if so.
  bool relaxation_fresh();
  // The time derivative's part of the Rhie-Chow flux of face f, whose V / a_P is dbar (and
  // dsteady without the time derivative's rate; au the velocity relaxation): what the last
  // steps' fluxes differed from their face velocities', as the time derivative weighs those
  // steps' velocities (zero in a steady run).
  double step_memory(Index f, double dbar, double dsteady, double au) const;
  // The velocity of internal face f for its mass flux: the cells' velocities u interpolated,
  // carried to the face centre with their gradients gu (as lsq_gradient gives them).
  void face_velocity(Index f, const double* u, const double* gu, double* out) const;
  struct ScalarBc {
    bool fixed = false;  // a given value on the face; otherwise a given flux (zero gradient when 0)
    double value = 0.0;
    double flux = 0.0;   // into the cell through the face
  };
  // Assembles and solves one transport equation rho c (dphi/dt + u . grad phi) = div(gamma grad phi)
  // + su - sp phi; returns its normalised residual. `fixed` (NaN: free) pins cell values.
  // kept_bv: its boundary values, kept from one solve to the next (scalar_gradient).
  double solve_scalar(std::vector<double>& phi, const std::vector<double>& gamma, double cmult,
                      const std::vector<ScalarBc>& bc, const std::vector<double>& su, const std::vector<double>& sp,
                      const std::vector<double>* old, const std::vector<double>* old2, double alpha,
                      const std::vector<double>& fixed, bool bounded, std::vector<double>* kept_bv = nullptr);
  // The least-squares gradient g of a cell field with the boundary conditions bc, and the
  // boundary values bv it took (the given ones, the others extrapolated along the face).
  void scalar_gradient(const std::vector<double>& phi, const std::vector<ScalarBc>& bc, std::vector<double>& bv,
                       std::vector<double>& g) const;
  // How much a field of gradient g (the owner's, 3 values) changes from the owner's centre to
  // the foot of boundary face f's normal at the centre's normal distance: the diffusion of a
  // value given on the face is D (value - phi_P - offset), the whole non-orthogonal part of
  // it; zero on faces too steep to carry it. The turbulence's inlet and wall values take it.
  double boundary_offset(Index f, const double* g) const;
  // The same change taken from the quadratic fit of the field over the owner's neighbours,
  // theirs and the given values on their faces (build_boundary_fit), on faces where the
  // velocity is given (walls, inlets); boundary_offset where no fit is fixed. phi[stride *
  // cell] are the cell values, bval[bstride * (face - n_internal)] the boundary faces'. At
  // inlets the fit also takes off half the field's curvature along the normal over the
  // centre's distance, so that D (value - phi_P - move) is the flux gamma |S| dphi/dn at the
  // face for any quadratic field. Every equation with a value on a wall or an inlet takes its
  // correction from here: the velocities (the momentum equation, the wall forces and y+), the
  // temperatures and the heat flows reported.
  double boundary_move(Index f, const double* phi, int stride, const double* bval, int bstride, const double* g) const;
  // The energy equation's boundary conditions, one per boundary face.
  std::vector<ScalarBc> energy_bc() const;
  void solve_energy(Residuals& r);
  void solve_turbulence(const std::vector<double>& gu);
  void reset_turbulence();
  void wall_distance_setup();
  double wall_viscosity(Index f, BcKind kind) const;
  // The pressure on a boundary face: the given one at outlets, else extrapolated from the
  // owner with the last gradient (along the face only on walls and symmetry planes).
  double boundary_pressure(Index f, const Patch& pt) const;
  // The least and greatest of each of the n values phi[stride * cell + q] over cell c and its
  // neighbours across internal faces, from one pass over the cell's faces.
  void neighbour_range(Index c, const double* phi, int stride, int n, double* lo, double* hi) const;
  // A speed beyond any this flow can reach (0: nothing drives it); see speed_bound's body.
  double speed_bound() const;
  // The speed the residuals are measured by when the flow is (nearly) at rest: the greatest of
  // that the boundaries drive, the viscous speed nu / L over the domain's diagonal and that of
  // the outlets' pressure level (sqrt(2 |p| / rho)); residuals count at least kRestShare of
  // what it gives.
  double rest_speed() const;
  double area_sum_ = 0.0;  // of every face
  // The velocity difference that shears wall face f (the fluid's, tangential, 3 values):
  // uw the wall's velocity, up the owner cell's, gu the velocity gradients (may be empty).
  // move is the velocity's change from the owner's centre to the foot of the face's normal at
  // the centre's distance (wall_move; null: none).
  void wall_slip(Index f, const double* uw, const double* up, const double* move, double* out) const;
  // The weights of boundary_move's fits (built again when the boundary kinds change), and the
  // velocity's moves of the last iteration (3 per boundary face, nil but on walls and inlets)
  // from the velocities u_ and boundary values bu, boundary_offset's with the gradients gu.
  void build_boundary_fit();
  // The sum of the weights of boundary face f's fit (0 where it has none): boundary_move is the
  // weighted sum of the values less this times the owner's.
  double fit_sum(Index f) const;
  void velocity_moves(const double* bu, const std::vector<double>& gu);
  const double* wall_move(Index f) const {
    return wall_move_.empty() ? nullptr : wall_move_.data() + 3 * (f - m_.n_internal);
  }
  double diff_coef(Index f) const { return coef_[f]; }  // |S|^2 / (S . d)
  double area(Index f) const;       // |S|
  // The pressure correction's coefficient of face f for the SIMPLEC coefficients dc (one per
  // cell): zero on faces of given flux.
  double pressure_coef(Index f, const std::vector<double>& dc) const;
  // The coordinates of a node of a boundary face (3 values).
  const double* boundary_node(Index v) const;
  // Green-Gauss gradient of a pressure correction (zero at outlets, the cell's value elsewhere).
  void correction_gradient(const double* pc, std::vector<double>& grad) const;
  // The non-orthogonal part of the flux a pressure correction pc drives through each face
  // (pk: the implicit coefficients), from its gradient; also its net outflow of each cell.
  void pressure_cross_flux(const double* pc, const std::vector<double>& pk, std::vector<double>& xflux,
                           std::vector<double>& net) const;
  // Solves the pressure correction with its non-orthogonal flux taken implicitly, A pc + net
  // cross flux = rhs, by flexible GMRES preconditioned with the solve of A alone (the matrix
  // in lin_); fills xflux with the cross flux of the result. For meshes with strongly
  // skewed faces, where correcting it explicitly does not converge.
  void solve_skewed_correction(const Eigen::VectorXd& rhs, const std::vector<double>& pk, bool direct,
                               Eigen::VectorXd& pc, std::vector<double>& xflux);
  // Adds -phi_P times the net outflow of each cell to the diagonal.
  // With `outflow`, the cells' net outflows worked out before (net_outflow).
  void add_continuity_error(double* val, double cmult, const Eigen::VectorXd* outflow = nullptr) const;
  // Explicit terms of an internal face for the owner (the neighbour takes minus them): the
  // non-orthogonal diffusion correction and the deferred high-order convection, of n fields at
  // once into e[0 .. n-1] (the face's geometry worked out once for all of them). Field q of the
  // owner is phi_p[q], its gradient g_p[3 q .. 3 q + 2] (the owner's block of the gradient
  // calls); gc_p, gc_n: the gradients of the convected values when they differ from g_p, g_n
  // (null: the same).
  void face_explicit(Index f, int n, double gamma, double flux, const double* phi_p, const double* phi_n,
                     const double* g_p, const double* g_n, bool high_order, bool linear_upwind, const double* gc_p,
                     const double* gc_n, double* e) const;
  double compute_diff_coef(Index f) const;
  double compute_face_weight(Index f) const;
  // Adds the internal faces' implicit upwind convection and orthogonal diffusion to the
  // matrix and their explicit terms to the right-hand sides b[0 .. nrhs-1]. face(f, D, F, e)
  // gives a face's diffusion coefficient D, mass flux F and explicit terms e (for the owner;
  // the neighbour takes minus them). Faces are evaluated in parallel, then each cell adds
  // those of its own faces in face order: the result does not depend on the thread count.
  template <class Face>
  void assemble_internal(double* val, int nrhs, Eigen::VectorXd* b, const Face& face) const;
  // Calls f(face, patch, index in the patch) for every boundary face, shared out over the
  // pool: f must write only what belongs to its face.
  void for_boundary_faces(const std::function<void(Index, size_t, size_t)>& f) const;
  // Sets every coefficient of the shared matrix to zero.
  void clear_matrix();
  // The net mass outflow of each cell.
  void net_outflow(Eigen::VectorXd& div) const;
  // The threads the solver's loops share, made on first use; null for meshes too small to
  // share out.
  ThreadPool* pool() const;
  static constexpr Index kPoolCells = 20000;
  // Cells that pay for a thread of the solver's loops (eight chunks of rows each), bound by
  // memory: the 32^3 lid cube (32,768 cells) ran little or no faster on eight threads than
  // on four, for a third more processor time; on three it took a sixth longer than on four for
  // about the same processor time.
  static constexpr std::size_t kCellsPerThread = 8192;
  // Meshes of at most this many cells solve their velocity components together (their loops
  // are short, and a loop's hand-offs between threads weigh as much as its work: 7,028 loops
  // a solve of the 32^3 cube against 8,777 one at a time; each pass over the matrix serves
  // all three: Gmsh's tetrahedral cube of 72k cells took 7-10 % less time an iteration, to
  // the same last bit); larger ones one at a time, whose work vectors for one component keep
  // the peak memory down (all three's took the 48^3 cube from 223 MB to 229 MB).
  static constexpr std::size_t kCellsSolvedTogether = 98304;

  FvMesh m_;
  std::array<double, 3> box_lo_{}, box_hi_{};  // the mesh's bounding box
  std::vector<Id> bnode_ids_;                  // the nodes of the boundary faces, in order
  std::vector<double> bnode_xyz_;              // and their coordinates
  Fluid fluid_;
  Settings set_;
  std::vector<Patch> patches_;
  std::vector<Index> bslot_;  // per boundary face (face - n_internal): its index in its patch
  std::vector<double> u_, p_, t_, flux_;
  std::vector<double> t_bv_;  // the temperatures on the boundary faces of the last energy solve
  std::vector<double> u_old_, u_old2_, t_old_, t_old2_;
  // Per internal and outlet face, what the flux of the end of the last step (and of the one
  // before) differed from its face velocity's; step_fresh_: the step's first iteration is to
  // take them.
  std::vector<double> step_gap_, step_gap2_;
  bool step_fresh_ = false;
  std::vector<double> dcell_;  // V / a_P of the momentum equation
  bool turb_ = false, wall_functions_ = false, turb_started_ = false, wall_ready_ = false;
  std::vector<double> k_, w_, mut_, y_, k_old_, k_old2_, w_old_, w_old2_;
  std::vector<Id> wall_cell_;  // the wall face of a cell on a wall, else -1
  bool transient_ = false, bdf2_ = false, have_old2_ = false;
  double dt_ = 0.0, time_ = 0.0;
  int iter_ = 0;
  bool closed_ = true;
  // With no outlet, the share of each given face flux's magnitude taken off it so that they
  // balance (the net flow over the sum of their magnitudes; 0 with an outlet).
  double closed_share_ = 0.0;
  // The mass flow of face f, the i-th of wall or inlet patch pt, balanced by closed_share_.
  double given_flux(Index f, const Patch& pt, size_t i) const;
  double initial_speed_ = 0.0;  // of the last initial_velocity
  // Matrix pattern shared by every equation.
  struct Linear;
  std::unique_ptr<Linear> lin_;
  std::vector<int> diag_pos_, pos_on_, pos_no_;  // per cell; per internal face (owner row, neighbour row)
  std::vector<double> coef_, weight_;             // per face: diffusion coefficient, owner's weight
  // Some face's normal is more than 80 degrees off the line between its cells' centres
  // (stretched tetrahedra): the pressure correction then takes its non-orthogonal part
  // implicitly.
  bool skewed_ = false;
  std::vector<unsigned char> steep_;  // per face: more than that angle off (boundary: centre to face)
  std::vector<double> gp_;                        // pressure gradient of the last iteration
  std::vector<double> gu_;                        // velocity gradients of the last iteration (lsq_gradient's)
  // Per boundary face b the stencil [fit_start_[b], fit_start_[b + 1]) of its fit: cells
  // (fit_at_ >= 0) and boundary faces with given values (-1 - face), with the weights fit_w_ of
  // their differences from the owner's value; the boundary kinds it was built for.
  std::vector<Id> fit_start_, fit_at_;
  std::vector<double> fit_w_;
  std::vector<int> fit_kinds_;
  std::vector<double> wall_move_;
  // The room of an iteration's convected and Green-Gauss gradients, kept for the next one
  // except while a pressure multigrid is built or the steady acceleration mixes.
  std::vector<std::vector<double>> spare_;
  // Per cell the inverse least-squares matrix; per face the weight 1 / |d|^2 of its offset
  // (0 for a vanishing one), or on meshes whose cells the solver numbered anew the offset d
  // (lsq_offset) times it, 3 values: the gradients' pass reads them in place of both centres
  // (the other cell's was a load from anywhere in memory). Each empty where the other is kept.
  std::vector<double> lsq_, lsq_w_, lsq_d_;
  // Per cell the share of the carry its faces' pressures take (the lesser of a face's two);
  // empty when every cell takes all of it.
  std::vector<double> pcarry_;
  // Per cell 1 where its pressure gradient moves with the correction's (kMovedOffset); empty
  // when every cell's does.
  std::vector<unsigned char> pmoved_;
  // Per internal face its carry (3 values), where faces carry anything (not on boxes of
  // hexahedra): the velocity's and the pressure's face values take it in several passes an
  // iteration, which then no longer gather both cells' centres for it (on a mesh numbered in
  // no order, as Gmsh's tetrahedra are, each such gather is a cache line of its own).
  std::vector<double> carry_;
  // No internal face carries anything: the line between the centres crosses each at its centre
  // (boxes of hexahedra), and face values are plain interpolations.
  bool carry_free_ = false;
  // Every internal face's carry is below kCarrySmall of the offset between its centres: the
  // Green-Gauss face values are those at the face centres all but for the carry.
  bool carry_small_ = false;
  Index level_cell_ = 0;  // the cell whose pressure correction fixes a closed domain's level
  // Every internal face's area vector lies along the line between its cells' centres (boxes of
  // hexahedra, rectangles of quadrilaterals): no non-orthogonal diffusion correction.
  bool orthogonal_ = false;
  mutable std::unique_ptr<ThreadPool> pool_;
  mutable int pool_threads_ = 0;  // the thread setting pool_ was made for
  // The cells each block of internal faces of an assembly reaches, [first, last) of each in
  // turn: worked out on the first assembly (a pass over the faces on the calling thread while
  // the workers waited, once a block every assembly before).
  mutable std::vector<std::pair<Index, Index>> block_cells_;
  mutable bool one_block_ = false;  // the faces reach the cells in no order: one block
  // The internal faces an assembly takes in a block (filling block_cells_ on the first call).
  Index assembly_block() const;
  // The steady acceleration: the state it mixes (velocity, pressure, face fluxes, the
  // temperature with the energy equation) gathered into x, and the parts it is kept in.
  void accel_state(std::vector<double>& x);
  std::vector<StatePart> accel_parts();
  void reset_accel();
  // One accelerated steady iteration, without the watch over its residuals.
  Residuals accelerated_iterate();
  // The velocity relaxation in force: the setting, lowered by recoveries.
  double alpha_u() const { return set_.alpha_u * relax_scale_; }
  // The watch (flow_recover.cpp): after each steady iteration, with its largest residual rn;
  // true when it went back to the kept state.
  bool watch(double rn);
  // Goes back to the kept state and changes what the next iterations do; false when nothing
  // is kept or the recoveries are used up.
  bool recover();
  void keep_state();
  // The pressure correction's matrix is made and factorised anew in the next iteration.
  void forget_pressure_matrix();
  std::vector<float> kept_;    // the best state (accel_parts(), then the pressure gradient)
  int kept_iter_ = 0;          // its iteration (0: none kept)
  double kept_rn_ = 0.0;       // and its largest residual
  double watch_best_ = 0.0;    // the least residual since the start or the last recovery
  int watch_steps_ = 0;        // steady iterations since then
  int watch_rise_ = 0;         // iterations in a row well above it
  std::vector<double> watch_recent_;  // the largest residuals of the last iterations
  double relax_scale_ = 1.0;   // the share of alpha_u in force
  bool limit_convected_ = false;
  std::vector<Recovery> recoveries_;
  int steady_start_ = 0;       // the iteration count when the steady solve began
  std::unique_ptr<AndersonMixer> accel_;
  std::vector<std::pair<size_t, double>> accel_w_;  // the weights of its inner product (WeightRuns)
  double accel_best_ = 0.0;      // the least residual since it last started
  int accel_steps_ = 0;          // steady iterations since the last reset
  int accel_since_ = 0;          // mixed iterations since the least residual
  int accel_plain_ = 0;          // plain iterations still to go after a stall
  int accel_stalls_ = 0;         // stalls since the last reset
  bool accel_mixing_ = false;    // the current iteration's image is to be mixed
};

}  // namespace kx::flow
