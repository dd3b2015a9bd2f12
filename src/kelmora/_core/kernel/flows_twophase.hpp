// Two immiscible incompressible fluids with the volume fraction alpha of the first: a
// collocated projection method on any cell shape. Each step moves alpha with the face
// fluxes of the last step (HRIC interface capturing, explicit), moves momentum with the
// same mass fluxes, projects the face fluxes with gravity as a face term, and rebuilds the
// cell velocities from the face corrections, so that pressure and gravity balance exactly
// in a fluid at rest. Alpha is clipped into [0, 1] and the volume this adds or removes is
// counted. Plain C++; no Python types.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "flows_common.hpp"
#include "mesh.hpp"

namespace kx::flows {

struct Fluid {
  double density = 1000.0;   // kg/m^3
  double viscosity = 1e-3;   // Pa s
};

enum class PhaseBc { wall, slip, pressure };

struct PhaseBoundary {
  PhaseBc kind = PhaseBc::wall;
  double p = 0.0;        // Pa (pressure boundaries)
  double alpha_in = 0.0; // fraction of the first fluid flowing in
};

// Sample points of the cells for filling: point coordinates (3 each), the cell of each and
// its weight (the fraction of its cell's volume that it stands for).
struct CellSamples {
  std::vector<double> xyz;
  std::vector<Index> cell;
  std::vector<double> weight;
};

class TwoPhaseFlow {
 public:
  // std::invalid_argument for fluids out of range, an unknown patch, an unknown kind or an
  // inflow fraction outside [0, 1].
  TwoPhaseFlow(const kx::mesh::Mesh& mesh, Fluid first, Fluid second, const Vec3& gravity,
               const std::vector<std::pair<std::string, PhaseBoundary>>& bcs, int threads = 0);
  ~TwoPhaseFlow();

  const FvMesh& mesh() const { return m_; }
  int threads() const;
  void set_alpha(const std::vector<double>& alpha);  // std::invalid_argument: count or range
  // The points at which a cell is sampled: `n` along each edge of the simplices that the
  // cell is cut into about its centre.
  CellSamples samples(int n) const;
  // Sets alpha from sample results (inside[i] for sample point i).
  void set_alpha_from(const CellSamples& s, const std::vector<char>& inside);
  void set_max_courant(double co);
  void set_max_dt(double dt);
  double max_courant() const { return max_co_; }
  double max_dt() const { return max_dt_; }

  // One time step, no longer than t_end - time(); returns the step.
  double step(double t_end);
  // The longest step the flow allows now (its Courant, gravity and viscous limits and
  // max_dt, without the growth limit from the last step); 1e300 when nothing limits it.
  double step_limit() const;
  double time() const { return time_; }
  double volume_of_first() const;
  double clipped_volume() const { return clipped_; }

  // "alpha", "pressure", "velocity" (3 per cell), "centres" (3 per cell), "density".
  std::vector<double> field(const std::string& name) const;

 private:
  struct Work;
  double advance_one(double t_end);
  double choose_dt(double t_end) const;
  void gradient(const std::vector<double>& phi, std::vector<double>& g) const;
  void advect_alpha(double dt, std::vector<double>& Falpha);
  void project(double dt);

  FvMesh m_;
  Fluid f1_, f2_;
  Vec3 g_{};
  std::vector<PhaseBoundary> bc_;  // per patch
  LsqGradient lsq_;
  std::vector<double> h_;          // cell sizes
  std::vector<double> recon_;      // per cell: inverse of sum S S^T / |S| (9)
  std::vector<double> alpha_, u_, p_, phi_;  // per cell (u: 3), per face (phi: volume flux)
  double max_co_ = 0.25;
  double max_dt_ = 1e300;
  double last_dt_ = 0.0;
  double time_ = 0.0;
  double clipped_ = 0.0;
  bool closed_ = true;             // no pressure boundary: the pressure level is free
  std::vector<Index> corner_start_, corners_;  // corner nodes of each cell (CSR)
  std::vector<kx::mesh::Type> type_;          // type of each cell
  std::unique_ptr<Pool> pool_;
  std::unique_ptr<Work> w_;
};

}  // namespace kx::flows
