// Greedy placement of name labels clear of each other.
#include "labels.hpp"

namespace kx::labels {
namespace {

// Lays label boxes one by one, testing each against the shifted boxes already laid, so an earlier
// label never moves for a later one. The comparisons are strict: boxes that only touch do not
// overlap.
bool overlap(const Box& a, const Box& b) { return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]; }

}  // namespace

std::vector<double> spread(const std::vector<Box>& boxes, double gap, int tries) {
  std::vector<double> shift(boxes.size(), 0.0);
  std::vector<Box> laid;
  laid.reserve(boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    const double step = (b[3] - b[1]) + gap;
    auto free_at = [&](double dy) {
      const Box moved{b[0], b[1] + dy, b[2], b[3] + dy};
      for (const Box& o : laid)
        if (overlap(moved, o)) return false;
      return true;
    };
    double chosen = 0.0;
    // With height 10 and gap 2 the tries are +12, -12, +24, -24 and so on.
    if (!free_at(0.0))
      for (int k = 1; k <= tries; ++k) {
        if (free_at(k * step)) {
          chosen = k * step;
          break;
        }
        if (free_at(-k * step)) {
          chosen = -k * step;
          break;
        }
      }
    shift[i] = chosen;
    // Laid even when no try was free, so later labels still avoid it.
    laid.push_back({b[0], b[1] + chosen, b[2], b[3] + chosen});
  }
  return shift;
}

}  // namespace kx::labels
