// Compressible flow of an ideal gas: cell-centred finite volumes on any cell shape, HLLC
// fluxes, MUSCL reconstruction of the primitive variables with Venkatakrishnan's limiter,
// three-stage strong-stability-preserving Runge-Kutta steps (local time steps towards a
// steady state, one global step in time), boundary conditions through ghost states,
// viscous fluxes and periodic pairs of patches. Plain C++; no Python types.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "flows_common.hpp"

namespace kx::flows {

struct Gas {
  double gamma = 1.4;
  double R = 287.05;       // J/(kg K)
  double viscosity = 0.0;  // Pa s; 0: inviscid
  double prandtl = 0.72;
};

enum class GasBc { none, supersonic_inlet, farfield, inlet, outlet, extrapolate, slip_wall, wall, periodic };

struct GasBoundary {
  GasBc kind = GasBc::none;
  double p = 0.0, T = 0.0;  // given pressure (Pa) and temperature (K)
  Vec3 u{};                 // given velocity, or the wall's velocity
  bool fixed_T = false;     // a wall at temperature T (else adiabatic)
};

// Result of a steady run.
struct SteadyResult {
  bool converged = false;
  long iterations = 0;
  double residual = 0.0;  // density residual relative to the first iteration's
};

class CompressibleFlow {
 public:
  // std::invalid_argument for gas constants out of range or periodic pairs that do not match.
  CompressibleFlow(FvMesh mesh, Gas gas, const std::vector<std::pair<std::string, std::string>>& periodic,
                   int threads = 0);
  ~CompressibleFlow();

  const FvMesh& mesh() const { return m_; }
  const Gas& gas() const { return gas_; }
  int threads() const;
  // Patch number of a name (std::invalid_argument when the mesh has no such patch).
  int patch(const std::string& name) const;
  // Names of the mesh's boundary patches (the unnamed rest excluded).
  std::vector<std::string> patch_names() const;
  // Sets a patch's condition (std::invalid_argument for values out of range, or a patch of
  // a periodic pair).
  void set_boundary(int patch, const GasBoundary& bc);

  void set_uniform(double p, double T, const Vec3& u);
  // rows: density, ux, uy, uz, p per cell.
  void set_cells(const std::vector<double>& rows);
  void set_cfl(double cfl);
  void set_second_order(bool on);
  double cfl() const { return cfl_; }
  bool second_order() const { return second_order_; }

  // One iteration with local time steps; returns the RMS density residual (kg/(m^3 s)).
  // std::runtime_error when the state turns unphysical.
  double iterate_local();
  // The density residual's own scale for the state now (kg/(m^3 s)): the RMS over the cells
  // of the mass flow through the cell's faces, half the sum of its magnitudes, per volume
  // (nothing for gas at rest, whose residual is then measured by its start alone).
  double residual_scale() const;
  // One global time step, no longer than t_end - time(); returns the step.
  double step_global(double t_end);
  // The global step the flow allows now (the least of the cells' steps at the Courant
  // number).
  double step_limit() const;
  double time() const { return time_; }

  // "density", "pressure", "temperature", "mach", "velocity" (3 per cell), "centres" (3 per cell).
  std::vector<double> field(const std::string& name) const;
  // Pressure force of the gas on a patch (N, or N per metre of depth in 2D).
  Vec3 force(int patch) const;
  double mass() const;  // sum of density times volume

 private:
  struct Work;
  struct Stencil;
  // The loops of one step on one count of threads, chosen from the mesh when the step begins.
  struct Held {
    explicit Held(const CompressibleFlow& f) : pool(*f.pool_) { pool.hold(f.most_threads_); }
    ~Held() { pool.release(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Pool& pool;
  };
  void primitives(const std::vector<double>& U, std::vector<double>& W) const;
  bool needs_gradients() const;
  // The first pass of a step: the primitives of the state (with the chunks' peaks when
  // gradients are needed) and each cell's local step, unless the last stage of the step before
  // made them.
  void begin_step();
  // After the state of a step has taken U_'s place: what its last stage made is the start of
  // the next step.
  void next_step_ready();
  // The gradients, limited face states and face fluxes of the primitives in the work.
  void fluxes();
  // The cells' residuals from the face fluxes and a stage's new state Unext of the stage's
  // own Us, in one pass: the primitives of the new state (and their peaks with next_peaks);
  // the third stage also makes the cells' local steps of its state (into the work's dt_next)
  // and returns whether every cell's state is sound.
  template <int S>  // 1, 2, 3
  bool stage_pass(const std::vector<double>& Us, std::vector<double>& Unext, bool next_peaks);
  // The three stages of a step from U_ into the work's U1: false when a cell's state is not
  // sound. With first_rms, the RMS of the first stage's density residual.
  bool rk3(double* first_rms);
  void ghost(Index f, const double* Wi, double* G) const;
  // Sorts the boundary faces by the first-order state across them (after a change of
  // conditions).
  void sort_boundary();
  double cell_step(Index c, const double* w) const;
  void local_steps(const std::vector<double>& W, std::vector<double>& dt) const;

  FvMesh m_;
  Gas gas_;
  std::vector<GasBoundary> bc_;    // per patch
  // Per patch, the pressure of the free stream a subsonic inlet's given velocity and
  // temperature are taken at: drawn towards the mean pressure of the inlet's cells at the
  // start of every step, by kInletDraw of the difference (NaN: the next step starts it there).
  std::vector<double> inlet_p_;
  void draw_inlet_pressures();
  // Per boundary face, the first-order state across it: the owner's mirrored at the face, the
  // owner's own, or another (made by ghost).
  enum Across : unsigned char { mirror, same, other };
  std::vector<unsigned char> across_;
  PeriodicMap periodic_;
  LsqGradient lsq_;
  std::vector<double> h_;          // cell sizes
  double extent_ = 1.0;            // largest side of the mesh's bounding box
  std::vector<double> U_;          // conserved state, 5 per cell
  double cfl_ = 0.8;
  bool second_order_ = true;
  double time_ = 0.0;
  std::unique_ptr<Pool> pool_;
  int most_threads_ = 1;            // what a step's work pays for
  std::unique_ptr<Work> w_;
  std::unique_ptr<Stencil> st_;
};

// The exact solution of the Riemann problem of an ideal gas (left and right states at rest
// or moving along x): star pressure and velocity, for tests and examples.
struct RiemannStar {
  double p = 0.0, u = 0.0;
};
RiemannStar exact_riemann_star(double rl, double ul, double pl, double rr, double ur, double pr, double gamma);
// rho, u, p of that solution at x/t = s.
std::array<double, 3> exact_riemann_sample(double rl, double ul, double pl, double rr, double ur, double pr,
                                           double gamma, double s);

}  // namespace kx::flows
