// Joining two-node segments into polylines.
#include <unordered_map>
#include <unordered_set>

#include "drawing_kernel.hpp"

namespace kx::drawing {
namespace {

// The standard library has no hash for pairs. Multiplying the first node before the xor keeps
// pairs such as (0, 3) and (1, 2), whose plain xor is 3 for both, from colliding.
struct PairHash {
  size_t operator()(const std::pair<int64_t, int64_t>& p) const {
    uint64_t h = static_cast<uint64_t>(p.first) * 0x9e3779b97f4a7c15ULL ^ static_cast<uint64_t>(p.second);
    h ^= h >> 31;
    h *= 0xbf58476d1ce4e5b9ULL;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

// Smaller node first, so a segment is found as the same one from either end.
std::pair<int64_t, int64_t> key(int64_t a, int64_t b) { return a < b ? std::pair{a, b} : std::pair{b, a}; }

}  // namespace

std::vector<Poly> chain(const int64_t* seg, size_t k) {
  std::vector<Poly> out;
  if (k == 0) return out;
  std::unordered_map<int64_t, size_t> index;  // node -> position in the order met
  index.reserve(2 * k);
  std::vector<int64_t> order;
  std::vector<std::vector<int64_t>> next;
  // Keeps order and next in step: a node's position indexes both.
  auto slot = [&](int64_t v) {
    auto [it, fresh] = index.emplace(v, order.size());
    if (fresh) {
      order.push_back(v);
      next.emplace_back();
    }
    return it->second;
  };
  for (size_t r = 0; r < k; ++r) {
    const int64_t a = seg[2 * r], b = seg[2 * r + 1];
    const size_t ia = slot(a);
    next[ia].push_back(b);
    const size_t ib = slot(b);
    next[ib].push_back(a);
  }
  // Ends with a single neighbour go first, so that an open line is not begun in its middle: 2-3,
  // 1-2 gives 3, 2, 1 rather than 2, 3 and 2, 1.
  std::vector<size_t> starts;
  for (size_t i = 0; i < order.size(); ++i)
    if (next[i].size() == 1) starts.push_back(i);
  if (starts.empty()) starts.push_back(index.at(seg[0]));
  for (size_t i = 0; i < order.size(); ++i) starts.push_back(i);

  std::unordered_set<std::pair<int64_t, int64_t>, PairHash> taken;
  taken.reserve(2 * k);
  for (size_t s : starts) {
    const int64_t start = order[s];
    bool open = false;
    for (int64_t v : next[s])
      if (!taken.count(key(start, v))) open = true;
    if (!open) continue;
    Poly path{start};
    int64_t cur = start;
    size_t ci = s;
    for (;;) {
      int64_t step = 0;
      bool found = false;
      for (int64_t v : next[ci])
        if (!taken.count(key(cur, v))) {
          step = v;
          found = true;
          break;
        }
      if (!found) break;
      // Marked before moving on, so the walk cannot turn back and a segment given twice is drawn
      // once.
      taken.insert(key(cur, step));
      path.push_back(step);
      cur = step;
      ci = index.at(cur);
      // A closed loop ends with its first node repeated: 1-2, 2-3, 3-1 gives 1, 2, 3, 1.
      if (cur == start) break;
    }
    if (path.size() >= 2) out.push_back(std::move(path));
  }
  return out;
}

}  // namespace kx::drawing
