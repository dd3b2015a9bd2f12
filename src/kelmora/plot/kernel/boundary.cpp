// Boundary faces by hashing: every face gets its sorted corner numbers as key, faces are
// gathered by a hash of the key (a counting sort, so equal keys meet in one small bucket),
// and a face is kept when no other face in its bucket has the same key. Buckets hold about
// one face each, so the work is linear in the number of faces; the result is read back in
// table order.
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

std::vector<BoundaryFace> boundary_faces(const std::vector<CellBlock>& blocks) {
  size_t total = 0;
  for (const CellBlock& b : blocks) {
    int need = 0;
    for (int j = 0; j < b.faces->count; ++j)
      for (int i = 0; i < b.faces->face[j].n; ++i) need = std::max(need, b.faces->face[j].at[i] + 1);
    if (b.rows > 0 && b.cols < static_cast<size_t>(need))
      throw std::out_of_range("index " + std::to_string(need - 1) + " is out of bounds for axis 1 with size " +
                              std::to_string(b.cols));
    total += b.rows * static_cast<size_t>(b.faces->count);
  }
  if (total >= std::numeric_limits<uint32_t>::max()) throw std::length_error("too many cell faces");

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
    if (last - first == 1) {
      keep[*first] = 1;
      continue;
    }
    if (last - first < 2) continue;
    std::sort(first, last, [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    for (uint32_t* p = first; p != last;) {
      uint32_t* q = p + 1;
      while (q != last && keys[*q] == keys[*p]) ++q;
      if (q - p == 1) keep[*p] = 1;
      p = q;
    }
  }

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
