// Anderson acceleration of a fixed-point iteration x <- G(x) (Walker and Ni's form): from the
// last few iterates it takes the combination of their images whose residual G(x) - x is the
// least, which turns a slowly converging iteration (an outer iteration of a segregated flow
// solver on a fine grid) into a Krylov-like one. The fixed point is the same.
#pragma once
#include <deque>
#include <vector>

namespace kx::flow {

class ThreadPool;

class AndersonMixer {
 public:
  // memory: how many differences of past iterates it keeps.
  explicit AndersonMixer(int memory) : memory_(memory) {}
  // Forgets the past iterates (the next call of mix only records).
  void reset();
  // x: the state an iteration started from; gx: its image, replaced by the next state to
  // iterate from. weight: one per entry, the inner product in which residuals are measured.
  // Every call must pass vectors of the same size (or follow a reset).
  void mix(const std::vector<double>& x, std::vector<double>& gx, const std::vector<double>& weight,
           ThreadPool* pool);
  // The differences it holds now.
  int depth() const { return static_cast<int>(df_.size()); }

 private:
  int memory_;
  std::deque<std::vector<double>> df_, dg_;  // differences of successive residuals and images
  std::deque<std::vector<double>> gram_;     // inner products of the df_, row by row
  std::vector<double> f_last_, g_last_;      // the last residual (scaled) and image
};

}  // namespace kx::flow
