// Anderson acceleration of a fixed-point iteration x <- G(x) (Walker and Ni's form): from the
// last few iterates it takes the combination of their images whose residual G(x) - x is the
// least, which turns a slowly converging iteration (an outer iteration of a segregated flow
// solver on a fine grid) into a Krylov-like one. The fixed point is the same.
#pragma once
#include <cstddef>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

namespace kx::flow {

class ThreadPool;

// The weights of the inner product in which residuals are measured, by runs of entries:
// (end, weight), the entries from the last run's end up to `end` taking `weight`.
using WeightRuns = std::vector<std::pair<size_t, double>>;

// Where the mixed state goes: consecutive parts of it, in order.
struct StatePart {
  double* data;
  size_t size;
};

class AndersonMixer {
 public:
  // memory: how many differences of past iterates it keeps.
  explicit AndersonMixer(int memory) : memory_(memory) {}
  // Forgets the past iterates (the next call of mix only records).
  void reset();
  // Room for a state of n entries. When the memory is full, the oldest differences, which the
  // next mix would drop anyway, are dropped now: while the iteration runs the mixer holds
  // their room no longer.
  std::vector<double> room(size_t n);
  // x: the state an iteration started from; gx: its image. Both are taken over (their room
  // becomes the mixer's). The next state to iterate from is written to `out`; its entries
  // from `positive_from` on stay at or above half the image's (quantities that must stay
  // positive). Every call must pass states of the same size (or follow a reset).
  void mix(std::vector<double>& x, std::vector<double>& gx, const WeightRuns& weight, ThreadPool* pool,
           const std::vector<StatePart>& out, size_t positive_from = std::numeric_limits<size_t>::max());
  // The differences it holds now.
  int depth() const { return static_cast<int>(df_.size()); }

 private:
  void drop_oldest();
  int memory_;
  // Differences of successive residuals and images, in single precision: they only steer the
  // step (the image it corrects stays exact, and at the fixed point the differences vanish),
  // and reading them was most of the mix's cost, a tenth of an iteration on Gmsh's tetrahedral
  // cube (its 9 pairs now 32 MB, not 63).
  std::deque<std::vector<float>> df_, dg_;
  std::deque<std::vector<double>> gram_;  // inner products of the df_, row by row
  std::vector<double> f_last_, g_last_;   // the last residual (scaled) and image
};

}  // namespace kx::flow
