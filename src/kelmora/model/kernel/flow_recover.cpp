// The steady run's watch over its residuals, and its recovery from a flow that starts to
// diverge: the best state of the run is kept; when the residuals stay well above their least
// for a while, or the numbers run out of range, the run goes back to it and goes on with the
// velocity relaxation lowered, or the convected velocities' gradients limited.
//
// Why both. Lowering the relaxation keeps the converged flow as it is; it is what a run that
// overshoots needs (the acceleration combining iterates too boldly, a start too violent for
// the relaxation). It does not cure linear upwind convection on tetrahedra much coarser than
// the viscous length (a far field of cells 1.5 diameters across at Re 100): there the
// unlimited extrapolation to the faces feeds a pattern of cell velocities that grows at any
// relaxation (the sphere in a box of 30 x 20 x 20 diameters on 22,113 cells diverged at
// alpha_u 0.8, 0.5 and 0.3, only later), and the limited one damps it (limited from the start,
// it converged in 169 iterations; on the 145,333 cells of the finer mesh in 172, Cd 1.103
// against the published 1.09). Limiting changes the converged flow a little, so it is the
// second step, and a run that never needs it keeps its flow to the last bit.
#include "flow_solver.hpp"

#include "flow_accel.hpp"
#include "flow_linear.hpp"

#include <algorithm>
#include <cmath>

namespace kx::flow {

namespace {

// Iterations after the start, or after a recovery, before a rise is judged: the first ones
// change the flow too much (and a recovery makes the residuals jump).
constexpr int kWatchFrom = 20;
// A rise: the largest residual above kRise times the least since then, kRiseSpan iterations
// in a row, and still above what it was kRiseLag iterations before (the sphere at Re 100 on
// 145,333 tetrahedra: least at iteration 137, caught at 225 with the largest speed 2.6 times
// the inflow's; at the lowered relaxation it grew again from 5.9e-6, caught at 1,121). What
// falls back by itself is let be: the sphere at Re 100 in a tunnel of side 10 on 101,957 cells
// rose 5.5 times above its least for 25 iterations, falling for the last ten of them, and
// later 3.8 times over 170 iterations, and went on to converge.
constexpr double kRise = 5.0;
constexpr int kRiseSpan = 20;
constexpr int kRiseLag = 10;
// A new least residual is kept at most every so many iterations (each keeping copies the state).
constexpr int kKeepGap = 10;
// Recoveries of one solve, and what each lowers the velocity relaxation by.
constexpr int kRecoveries = 4;
constexpr double kRelaxCut = 0.75;

}  // namespace

void FlowSolver::begin_steady() {
  relax_scale_ = 1.0;
  limit_convected_ = false;
  recoveries_.clear();
  std::vector<float>().swap(kept_);
  kept_iter_ = 0;
  kept_rn_ = watch_best_ = 0.0;
  watch_steps_ = watch_rise_ = 0;
  steady_start_ = iter_;
}

Residuals FlowSolver::steady_iterate() {
  Residuals r;
  try {
    r = accelerated_iterate();
  } catch (const Diverged&) {
    // The iteration did not finish: it is not counted.
    --iter_;
    if (!recover()) throw;
    return steady_iterate();
  }
  const double rn = std::max({r.continuity, r.momentum, set_.energy ? r.energy : 0.0});
  // Numbers out of range: the iteration is neither counted nor reported when the run can go back.
  if (!std::isfinite(rn) || !std::isfinite(r.energy)) {
    --iter_;
    if (recover()) return steady_iterate();
    ++iter_;
    return r;
  }
  watch(rn);
  return r;
}

bool FlowSolver::watch(double rn) {
  // The residual of kRiseLag iterations before (0 when there is none yet) gives way to this one.
  watch_recent_.resize(kRiseLag);
  double& slot = watch_recent_[watch_steps_ % kRiseLag];
  const double before = watch_steps_ >= kRiseLag ? slot : 0.0;
  slot = rn;
  if (++watch_steps_ < kWatchFrom) return false;
  if (watch_best_ == 0.0 || rn < watch_best_) {
    watch_best_ = rn;
    watch_rise_ = 0;
    // New leasts are kept only once the residuals have failed to fall (below): a run whose
    // residuals fall at every iteration keeps nothing, neither the room nor the copies.
    if (kept_iter_ != 0 && (iter_ - kept_iter_ >= kKeepGap || kept_rn_ > kRise * rn)) {
      keep_state();
      kept_rn_ = rn;
    }
    return false;
  }
  // The first iteration that is no new least is kept in the least's place (its residual is
  // not much above it: a rise is only caught 20 iterations on).
  if (kept_iter_ == 0) {
    keep_state();
    kept_rn_ = rn;
  }
  if (rn <= kRise * watch_best_) {
    watch_rise_ = 0;
    return false;
  }
  return ++watch_rise_ >= kRiseSpan && rn > before && recover();
}

void FlowSolver::keep_state() {
  const std::vector<StatePart> parts = accel_parts();
  size_t n = gp_.size();
  for (const StatePart& p : parts) n += p.size;
  kept_.resize(n);
  size_t at = 0;
  auto put = [&](const double* from, size_t size) {
    float* to = kept_.data() + at;
    for_rows(pool(), static_cast<long>(size), [&](long lo, long hi) {
      for (long i = lo; i < hi; ++i) to[i] = static_cast<float>(from[i]);
    });
    at += size;
  };
  for (const StatePart& p : parts) put(p.data, p.size);
  put(gp_.data(), gp_.size());
  kept_iter_ = iter_;
}

bool FlowSolver::recover() {
  if (kept_iter_ == 0 || static_cast<int>(recoveries_.size()) >= kRecoveries) return false;
  // The kept state back (in single precision: the iterations after a recovery make up the rest).
  size_t at = 0;
  auto get = [&](double* to, size_t size) {
    const float* from = kept_.data() + at;
    for_rows(pool(), static_cast<long>(size), [&](long lo, long hi) {
      for (long i = lo; i < hi; ++i) to[i] = from[i];
    });
    at += size;
  };
  for (const StatePart& p : accel_parts()) get(p.data, p.size);
  get(gp_.data(), gp_.size());
  // The first recovery lowers the relaxation, the second limits the convected gradients
  // (linear upwind only), the others lower the relaxation again.
  if (recoveries_.size() == 1 && set_.scheme == Scheme::linear_upwind && !limit_convected_)
    limit_convected_ = true;
  else
    relax_scale_ *= kRelaxCut;
  recoveries_.push_back({iter_ - steady_start_, kept_iter_ - steady_start_, alpha_u(), limit_convected_});
  reset_accel();
  std::vector<std::vector<double>>().swap(spare_);
  forget_pressure_matrix();
  watch_best_ = 0.0;
  watch_steps_ = watch_rise_ = 0;
  return true;
}

}  // namespace kx::flow
