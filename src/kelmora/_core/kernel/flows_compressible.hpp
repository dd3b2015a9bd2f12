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
  // W from U; with `peaks`, also the largest density, pressure, |u|^2 and p/rho of each chunk
  // of 256 cells (4 per chunk, to be set to 0 before).
  void primitives(const std::vector<double>& U, std::vector<double>& W, double* peaks = nullptr) const;
  void residual(const std::vector<double>& U, std::vector<double>& R, std::vector<double>* rates);
  void ghost(Index f, const double* Wi, double* G) const;
  void check_state(const std::vector<double>& U) const;
  void local_steps(const std::vector<double>& W, std::vector<double>& dt) const;

  FvMesh m_;
  Gas gas_;
  std::vector<GasBoundary> bc_;    // per patch
  PeriodicMap periodic_;
  LsqGradient lsq_;
  std::vector<double> h_;          // cell sizes
  double extent_ = 1.0;            // largest side of the mesh's bounding box
  std::vector<double> U_;          // conserved state, 5 per cell
  double cfl_ = 0.8;
  bool second_order_ = true;
  double time_ = 0.0;
  std::unique_ptr<Pool> pool_;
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
