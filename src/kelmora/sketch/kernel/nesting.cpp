// Nesting depths of closed outlines.
//
// Outline j contains outline i when j is strictly larger in area, holds i's first point
// and holds every one of up to about a dozen rows sampled evenly along i. The depth of an
// outline is its level in the containment order: one more than the deepest of its
// containers, 0 for an outline that nothing contains. For outlines that are nested or
// apart this is the number of containers; two outer outlines that overlap stay on one
// level, so an outline lying in their overlap is a hole (depth 1), not an island.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "sketch2d.hpp"

namespace kx::sketch {

std::vector<long> nesting_depths(const std::vector<Poly>& outlines) {
  const size_t k = outlines.size();
  std::vector<double> area(k);
  for (size_t i = 0; i < k; ++i) area[i] = std::fabs(signed_area(outlines[i]));

  auto contains = [&](size_t j, size_t i) {
    if (j == i || !(area[j] > area[i])) return false;
    const Poly& pi = outlines[i];
    if (pi.empty()) return false;
    if (!inside(outlines[j], pi[0])) return false;
    const size_t step = std::max<size_t>(1, pi.size() / 8);
    for (size_t r = 0; r < pi.size(); r += step)
      if (!inside(outlines[j], pi[r])) return false;
    return true;
  };

  // Containers are strictly larger, so taking the outlines from the largest down settles
  // every container before the outlines it contains.
  std::vector<size_t> order(k);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return area[a] > area[b]; });
  std::vector<long> depth(k, 0);
  for (size_t oi = 0; oi < k; ++oi) {
    const size_t i = order[oi];
    for (size_t oj = 0; oj < oi; ++oj) {
      const size_t j = order[oj];
      if (depth[j] + 1 > depth[i] && contains(j, i)) depth[i] = depth[j] + 1;
    }
  }
  return depth;
}

}  // namespace kx::sketch
