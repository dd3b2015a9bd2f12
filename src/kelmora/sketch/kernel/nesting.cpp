// Nesting depths of closed outlines.
//
// Outline j contains outline i when j is strictly larger in area, holds i's first point
// and holds every one of up to about a dozen rows sampled evenly along i. Contours at
// even depth are material and those at odd depth holes, so the depth counts the
// containers of an outline, with one exception: containers that overlap each other (their
// boundaries cross, or they enclose the same area) make one level between them, not one
// each. A contour lying in the overlap of two outer outlines is thus a hole (depth 1),
// not an island. Formally the depth is the size of the largest set of containers no two
// of which overlap; where no two outlines overlap that is the number of containers.
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "sketch2d.hpp"

namespace kx::sketch {

namespace {

struct Box {
  double lo_u, lo_v, hi_u, hi_v;
};

Box box_of(const Poly& p) {
  Box b{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const Pt& q : p) {
    b.lo_u = std::min(b.lo_u, q.u);
    b.lo_v = std::min(b.lo_v, q.v);
    b.hi_u = std::max(b.hi_u, q.u);
    b.hi_v = std::max(b.hi_v, q.v);
  }
  return b;
}

// Whether a side of closed polyline a properly crosses a side of closed polyline b.
bool boundaries_cross(const Poly& a, const Poly& b) {
  const size_t m = a.size(), n = b.size();
  for (size_t i = 0; i < m; ++i) {
    const Pt p = a[i], q = a[(i + 1) % m];
    for (size_t j = 0; j < n; ++j)
      if (segments_cross(p, q, b[j], b[(j + 1) % n])) return true;
  }
  return false;
}

}  // namespace

std::vector<long> nesting_depths(const std::vector<Poly>& outlines) {
  const size_t k = outlines.size();
  std::vector<double> area(k);
  std::vector<Box> box(k);
  for (size_t i = 0; i < k; ++i) {
    area[i] = std::fabs(signed_area(outlines[i]));
    box[i] = box_of(outlines[i]);
  }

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

  std::map<std::pair<size_t, size_t>, bool> overlap_memo;
  auto overlap = [&](size_t a, size_t b) {
    const auto key = std::minmax(a, b);
    auto it = overlap_memo.find(key);
    if (it != overlap_memo.end()) return it->second;
    bool result = std::fabs(area[a] - area[b]) <= 1e-9 * std::max(area[a], area[b]);
    if (!result) {
      const Box &p = box[a], &q = box[b];
      const bool apart = p.hi_u < q.lo_u || q.hi_u < p.lo_u || p.hi_v < q.lo_v || q.hi_v < p.lo_v;
      result = !apart && boundaries_cross(outlines[a], outlines[b]);
    }
    overlap_memo.emplace(key, result);
    return result;
  };

  std::vector<long> depth(k, 0);
  for (size_t i = 0; i < k; ++i) {
    std::vector<size_t> holders;
    for (size_t j = 0; j < k; ++j)
      if (contains(j, i)) holders.push_back(j);
    // Largest first; chain[c] is the largest set of mutually non-overlapping containers
    // whose smallest member is holders[c] (containers that do not overlap are nested).
    std::stable_sort(holders.begin(), holders.end(), [&](size_t a, size_t b) { return area[a] > area[b]; });
    std::vector<long> chain(holders.size(), 1);
    for (size_t c = 0; c < holders.size(); ++c) {
      for (size_t d = 0; d < c; ++d)
        if (chain[d] + 1 > chain[c] && !overlap(holders[d], holders[c])) chain[c] = chain[d] + 1;
      depth[i] = std::max(depth[i], chain[c]);
    }
  }
  return depth;
}

}  // namespace kx::sketch
