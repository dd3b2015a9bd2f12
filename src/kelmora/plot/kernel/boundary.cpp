// Boundary faces: every face gets its sorted corner numbers as key; faces are gathered into
// small buckets where equal keys meet (by largest node, or by a hash of the key when node
// numbers are too large or negative), and a face is kept when no other face in its bucket
// has its key. The work is linear in the number of faces. Only the kept faces (a small
// share of all) are listed, by their place in the table, and read back in that order.
#include "boundary.hpp"
#include "kx_threads.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace kx::plot {
namespace {

using Key = std::array<int64_t, 4>;

inline void sort4(Key& a) {
  auto cs = [&a](int i, int j) {
    if (a[j] < a[i]) std::swap(a[i], a[j]);
  };
  cs(0, 1);
  cs(2, 3);
  cs(0, 2);
  cs(1, 3);
  cs(1, 2);
}

inline uint64_t mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

inline uint64_t hash(const Key& k) {
  uint64_t h = 0x9e3779b97f4a7c15ULL;
  for (int64_t v : k) h = mix(h ^ static_cast<uint64_t>(v));
  return h;
}

// The face's corner numbers in its cell's order; a triangle's fourth entry is -1.
inline Key face_row(const CellBlock& b, const Face& face, size_t r) {
  const int64_t* row = b.conn + r * b.cols;
  Key k{row[face.at[0]], row[face.at[1]], row[face.at[2]], -1};
  if (face.n == 4) k[3] = row[face.at[3]];
  return k;
}

inline Key sorted_row(const CellBlock& b, const Face& face, size_t r) {
  Key k = face_row(b, face, r);
  sort4(k);
  return k;
}

// Calls f(index, block, face, row) for every face in table order.
template <class F>
void each_face(const std::vector<CellBlock>& blocks, F&& f) {
  size_t i = 0;
  for (const CellBlock& b : blocks)
    for (int j = 0; j < b.faces->count; ++j)
      for (size_t r = 0; r < b.rows; ++r) f(i++, b, b.faces->face[j], r);
}

// An array that is not cleared before it is filled.
template <class T>
std::unique_ptr<T[]> scratch(size_t n) {
  return std::unique_ptr<T[]>(new T[n]);
}

// Marks the faces of each sorted run [first, last) of equal keys that has no twin.
template <class It, class Same, class Face>
void keep_singles(It first, It last, Same same, Face face, std::vector<uint32_t>& kept) {
  for (It p = first; p != last;) {
    It q = p + 1;
    while (q != last && same(*q, *p)) ++q;
    if (q - p == 1) kept.push_back(face(*p));
    p = q;
  }
}

// Faces whose key has no twin, by hashing: faces are gathered by a hash of the key (a
// counting sort, so equal keys meet in one small bucket). Works for any node numbers.
std::vector<uint32_t> single_by_hash(const std::vector<CellBlock>& blocks, size_t total) {
  auto keys = scratch<Key>(total);
  int bits = 1;
  while ((size_t(1) << bits) < total) ++bits;
  const size_t buckets = size_t(1) << bits;
  auto bucket = scratch<uint32_t>(total);
  std::vector<uint32_t> start(buckets + 1, 0);
  each_face(blocks, [&](size_t i, const CellBlock& b, const Face& face, size_t r) {
    keys[i] = sorted_row(b, face, r);
    bucket[i] = static_cast<uint32_t>(hash(keys[i]) >> (64 - bits));
    ++start[bucket[i] + 1];
  });
  for (size_t h = 0; h < buckets; ++h) start[h + 1] += start[h];
  auto order = scratch<uint32_t>(total);
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  for (size_t i = 0; i < total; ++i) order[fill[bucket[i]]++] = static_cast<uint32_t>(i);

  std::vector<uint32_t> kept;
  for (size_t h = 0; h < buckets; ++h) {
    uint32_t* first = order.get() + start[h];
    uint32_t* last = order.get() + start[h + 1];
    if (last - first > 1) std::sort(first, last, [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    keep_singles(first, last, [&](uint32_t a, uint32_t b) { return keys[a] == keys[b]; }, [](uint32_t a) { return a; },
                 kept);
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

constexpr int kFieldBits = 21;

// The same for node numbers in [lo, lo + 2^21 - 2], lo >= 0: faces are gathered by their
// largest node (counting sorts over the nodes, so each bucket is small and contiguous) and
// compared by the other three nodes packed into one integer (a triangle's -1 packs as 0).
std::vector<uint32_t> single_by_node(const std::vector<CellBlock>& blocks, size_t total, int64_t lo, int64_t hi) {
  const size_t nodes = static_cast<size_t>(hi - lo + 1);
  auto code = [lo](const Key& k) {
    uint64_t c = 0;
    for (int i = 0; i < 3; ++i) c = (c << kFieldBits) | static_cast<uint64_t>(k[i] < 0 ? 0 : k[i] - lo + 1);
    return c;
  };
  // Two counting sorts keep the writes near each other: first by the top bits of the
  // largest node into at most 1024 groups, then each group (small enough for the cache)
  // by the node itself.
  int shift = 0;
  while ((nodes >> shift) > 1024) ++shift;
  const size_t groups = (nodes >> shift) + 1;
  std::vector<uint32_t> start(nodes + 1, 0), group_start(groups + 1, 0);
  each_face(blocks, [&](size_t, const CellBlock& b, const Face& face, size_t r) {
    const size_t n = static_cast<size_t>(sorted_row(b, face, r)[3] - lo);
    ++start[n + 1];
    ++group_start[(n >> shift) + 1];
  });
  for (size_t n = 0; n < nodes; ++n) start[n + 1] += start[n];
  for (size_t g = 0; g < groups; ++g) group_start[g + 1] += group_start[g];
  struct Entry {
    uint64_t code;
    uint32_t face;
    uint32_t node;
  };
  auto entries = scratch<Entry>(total);
  std::vector<uint32_t> kept;
  {
    auto grouped = scratch<Entry>(total);
    std::vector<uint32_t> fill(group_start.begin(), group_start.end() - 1);
    each_face(blocks, [&](size_t i, const CellBlock& b, const Face& face, size_t r) {
      const Key k = sorted_row(b, face, r);
      const uint32_t n = static_cast<uint32_t>(k[3] - lo);
      grouped[fill[n >> shift]++] = {code(k), static_cast<uint32_t>(i), n};
    });
    // Each part of the groups fills its own stretch of entries and judges its own nodes.
    fill.assign(start.begin(), start.end() - 1);
    const size_t parts = std::min<size_t>(static_cast<size_t>(kx::work_threads(total, 200000)), groups);
    std::vector<std::vector<uint32_t>> kept_by(parts);
    kx::run_parts(parts, [&](size_t part) {
      const size_t g0 = groups * part / parts, g1 = groups * (part + 1) / parts;
      for (size_t i = group_start[g0]; i < group_start[g1]; ++i) entries[fill[grouped[i].node]++] = grouped[i];
      const size_t n0 = std::min(nodes, g0 << shift), n1 = std::min(nodes, g1 << shift);
      for (size_t n = n0; n < n1; ++n) {
        Entry* first = entries.get() + start[n];
        Entry* last = entries.get() + start[n + 1];
        if (last - first > 1) std::sort(first, last, [](const Entry& a, const Entry& b) { return a.code < b.code; });
        keep_singles(first, last, [](const Entry& a, const Entry& b) { return a.code == b.code; },
                     [](const Entry& e) { return e.face; }, kept_by[part]);
      }
    });
    for (auto& k : kept_by) kept.insert(kept.end(), k.begin(), k.end());
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

}  // namespace

std::vector<BoundaryFace> boundary_faces(const std::vector<CellBlock>& blocks) {
  size_t total = 0;
  int64_t lo = std::numeric_limits<int64_t>::max(), hi = std::numeric_limits<int64_t>::min();
  for (const CellBlock& b : blocks) {
    const int need = nodes_used(*b.faces);
    if (b.rows > 0 && b.cols < static_cast<size_t>(need))
      throw std::out_of_range("index " + std::to_string(need - 1) + " is out of bounds for axis 1 with size " +
                              std::to_string(b.cols));
    total += b.rows * static_cast<size_t>(b.faces->count);
    for (size_t r = 0; r < b.rows; ++r)
      for (int c = 0; c < need; ++c) {
        const int64_t v = b.conn[r * b.cols + static_cast<size_t>(c)];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
  }
  if (total >= std::numeric_limits<uint32_t>::max()) throw std::length_error("too many cell faces");
  if (total == 0) return {};

  const bool compact = lo >= 0 && hi - lo < (int64_t(1) << kFieldBits) - 2;
  const std::vector<uint32_t> kept = compact ? single_by_node(blocks, total, lo, hi) : single_by_hash(blocks, total);

  // Back from a face's place in the table to its block, face and row.
  std::vector<BoundaryFace> out;
  out.reserve(kept.size());
  size_t first = 0;
  auto block = blocks.begin();
  for (uint32_t i : kept) {
    while (i >= first + block->rows * static_cast<size_t>(block->faces->count)) {
      first += block->rows * static_cast<size_t>(block->faces->count);
      ++block;
    }
    const size_t at = i - first;
    const Face& face = block->faces->face[at / block->rows];
    const size_t r = at % block->rows;
    BoundaryFace bf{{}, 0, block->ids[r]};
    for (int64_t v : face_row(*block, face, r))
      if (v >= 0) bf.node[bf.n++] = v;
    out.push_back(bf);
  }
  return out;
}

}  // namespace kx::plot
