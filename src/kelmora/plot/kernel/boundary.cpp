// Boundary faces: every face gets its sorted corner numbers as key; faces are gathered into
// small buckets where equal keys meet (by largest node, or by a hash of the key when node
// numbers are too large or negative), and a face is kept when no other face in its bucket
// has its key. The work is linear in the number of faces; the result is read back in table
// order.
#include "boundary.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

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

// Calls f(index, block, face, row) for every face in table order.
template <class F>
void each_face(const std::vector<CellBlock>& blocks, F&& f) {
  size_t i = 0;
  for (const CellBlock& b : blocks)
    for (int j = 0; j < b.faces->count; ++j)
      for (size_t r = 0; r < b.rows; ++r) f(i++, b, b.faces->face[j], r);
}

}  // namespace

namespace {

// Faces whose key has no twin, by hashing: faces are gathered by a hash of the key (a
// counting sort, so equal keys meet in one small bucket). Works for any node numbers.
std::vector<uint8_t> single_by_hash(const std::vector<CellBlock>& blocks, size_t total) {
  std::vector<Key> keys(total);
  int bits = 1;
  while ((size_t(1) << bits) < total) ++bits;
  const size_t buckets = size_t(1) << bits;
  std::vector<uint32_t> bucket(total), start(buckets + 1, 0);
  each_face(blocks, [&](size_t i, const CellBlock& b, const Face& face, size_t r) {
    Key k = face_row(b, face, r);
    sort4(k);
    keys[i] = k;
    uint32_t h = static_cast<uint32_t>(hash(k) >> (64 - bits));
    bucket[i] = h;
    ++start[h + 1];
  });
  for (size_t h = 0; h < buckets; ++h) start[h + 1] += start[h];
  std::vector<uint32_t> order(total), fill(start.begin(), start.end() - 1);
  for (size_t i = 0; i < total; ++i) order[fill[bucket[i]]++] = static_cast<uint32_t>(i);

  std::vector<uint8_t> keep(total, 0);
  for (size_t h = 0; h < buckets; ++h) {
    uint32_t* first = order.data() + start[h];
    uint32_t* last = order.data() + start[h + 1];
    if (last - first == 1) keep[*first] = 1;
    if (last - first < 2) continue;
    std::sort(first, last, [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    for (uint32_t* p = first; p != last;) {
      uint32_t* q = p + 1;
      while (q != last && keys[*q] == keys[*p]) ++q;
      if (q - p == 1) keep[*p] = 1;
      p = q;
    }
  }
  return keep;
}

constexpr int kFieldBits = 21;

// The same for node numbers in [lo, lo + 2^21 - 2], lo >= 0: faces are gathered by their
// largest node (a counting sort over the nodes, so each bucket is small and contiguous) and
// compared by the other three nodes packed into one integer (a triangle's -1 packs as 0).
std::vector<uint8_t> single_by_node(const std::vector<CellBlock>& blocks, size_t total, int64_t lo, int64_t hi) {
  const size_t nodes = static_cast<size_t>(hi - lo + 1);
  auto code = [lo](const Key& k) {
    uint64_t c = 0;
    for (int i = 0; i < 3; ++i) c = (c << kFieldBits) | static_cast<uint64_t>(k[i] < 0 ? 0 : k[i] - lo + 1);
    return c;
  };
  std::vector<uint32_t> start(nodes + 1, 0);
  each_face(blocks, [&](size_t, const CellBlock& b, const Face& face, size_t r) {
    Key k = face_row(b, face, r);
    sort4(k);
    ++start[static_cast<size_t>(k[3] - lo) + 1];
  });
  for (size_t n = 0; n < nodes; ++n) start[n + 1] += start[n];
  struct Entry {
    uint64_t code;
    uint32_t face;
  };
  std::vector<Entry> entries(total);
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  each_face(blocks, [&](size_t i, const CellBlock& b, const Face& face, size_t r) {
    Key k = face_row(b, face, r);
    sort4(k);
    entries[fill[static_cast<size_t>(k[3] - lo)]++] = {code(k), static_cast<uint32_t>(i)};
  });

  std::vector<uint8_t> keep(total, 0);
  for (size_t n = 0; n < nodes; ++n) {
    Entry* first = entries.data() + start[n];
    Entry* last = entries.data() + start[n + 1];
    if (last - first == 1) keep[first->face] = 1;
    if (last - first < 2) continue;
    std::sort(first, last, [](const Entry& a, const Entry& b) { return a.code < b.code; });
    for (Entry* p = first; p != last;) {
      Entry* q = p + 1;
      while (q != last && q->code == p->code) ++q;
      if (q - p == 1) keep[p->face] = 1;
      p = q;
    }
  }
  return keep;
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
  std::vector<uint8_t> keep = compact ? single_by_node(blocks, total, lo, hi) : single_by_hash(blocks, total);

  std::vector<BoundaryFace> out;
  each_face(blocks, [&](size_t i, const CellBlock& b, const Face& face, size_t r) {
    if (!keep[i]) return;
    Key k = face_row(b, face, r);
    BoundaryFace bf{{}, 0, b.ids[r]};
    for (int64_t v : k)
      if (v >= 0) bf.node[bf.n++] = v;
    out.push_back(bf);
  });
  return out;
}

}  // namespace kx::plot
