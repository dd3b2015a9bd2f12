#include "section_kernel.hpp"

#if defined(__linux__)
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace kx::section {

using meshkit::V3;

const std::vector<std::pair<const char*, const std::vector<Tet>*>>& split_table() {
  static const std::vector<Tet> tet = {{0, 1, 2, 3}};
  static const std::vector<Tet> hex = {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6},
                                       {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
  static const std::vector<Tet> prism = {{0, 1, 2, 3}, {1, 2, 3, 4}, {2, 3, 4, 5}};
  static const std::vector<Tet> pyramid = {{0, 1, 2, 4}, {0, 2, 3, 4}};
  static const std::vector<std::pair<const char*, const std::vector<Tet>*>> table = {
      {"tet4", &tet},   {"tet10", &tet},   {"hex8", &hex},         {"hex20", &hex},
      {"hex27", &hex},  {"prism6", &prism}, {"pyramid5", &pyramid}};
  return table;
}

const std::vector<Tet>* split_of(std::string_view type_name) {
  for (const auto& [name, tets] : split_table())
    if (type_name == name) return tets;
  return nullptr;
}

namespace {

constexpr size_t kNodeChunk = 8192 /* a multiple of 64 */, kRowChunk = 16384, kCornerChunk = 4096, kPolygonChunk = 1024,
                 kBinChunk = 2048;
constexpr uint64_t kNoKey = ~0ULL;
constexpr uint32_t kNoCorner = ~0U;
constexpr uint32_t kFirst = 1U << 31;  // on a corner's slot: the corner makes the point

// A slot of the table of edge keys: the key, the first corner with it, and its point.
struct alignas(16) Slot {
  uint64_t key;
  uint32_t first;
  uint32_t point;
};

size_t chunks_of(size_t n, size_t chunk) { return (n + chunk - 1) / chunk; }

// Puts a quadrilateral's four point indices in order around its outline: ascending angle
// about its centre, seen from the side the normal points to (equal angles keep their order).
void order_quad(const double* points, const double normal[3], int64_t* idx) {
  V3 p[4];
  for (int i = 0; i < 4; ++i) p[i] = meshkit::load(points + 3 * idx[i]);
  V3 c = (((p[0] + p[1]) + p[2]) + p[3]) / 4.0;
  V3 n{normal[0], normal[1], normal[2]};
  V3 u = p[0] - c;
  V3 v = meshkit::cross(n, u);
  double angle[4];
  for (int i = 0; i < 4; ++i) {
    V3 r = p[i] - c;
    angle[i] = std::atan2(meshkit::dot(r, v), meshkit::dot(r, u));
  }
  int order[4] = {0, 1, 2, 3};
  for (int i = 1; i < 4; ++i)
    for (int j = i; j > 0 && angle[order[j]] < angle[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
  int64_t sorted[4];
  for (int i = 0; i < 4; ++i) sorted[i] = idx[order[i]];
  std::copy(sorted, sorted + 4, idx);
}

}  // namespace

namespace {

// The plane with its snap distance: a node closer to it than eps counts as lying at +eps.
struct Plane {
  double p[3], n[3], eps;
  double distance(const double* x) const {
    const double d = (x[0] - p[0]) * n[0] + (x[1] - p[1]) * n[1] + (x[2] - p[2]) * n[2];
    return std::fabs(d) < eps ? eps : d;
  }
};

// The bounding box of nodes [begin, end): lo, hi per axis, and whether a coordinate is NaN.
struct Box {
  double lo[3] = {meshkit::kInf, meshkit::kInf, meshkit::kInf};
  double hi[3] = {-meshkit::kInf, -meshkit::kInf, -meshkit::kInf};
  bool nan = false;
  void add(const double* nodes, size_t begin, size_t end) {
    // in locals: the compiler cannot keep members in registers while it stores them
    double l0 = lo[0], l1 = lo[1], l2 = lo[2], h0 = hi[0], h1 = hi[1], h2 = hi[2];
    bool any_nan = nan;
    for (size_t i = begin; i < end; ++i) {
      const double x = nodes[3 * i], y = nodes[3 * i + 1], z = nodes[3 * i + 2];
      any_nan |= std::isnan(x) | std::isnan(y) | std::isnan(z);
      l0 = x < l0 ? x : l0;
      l1 = y < l1 ? y : l1;
      l2 = z < l2 ? z : l2;
      h0 = x > h0 ? x : h0;
      h1 = y > h1 ? y : h1;
      h2 = z > h2 ? z : h2;
    }
    lo[0] = l0, lo[1] = l1, lo[2] = l2, hi[0] = h0, hi[1] = h1, hi[2] = h2;
    nan = any_nan;
  }
  void add(const Box& b) {
    nan |= b.nan;
    for (size_t k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], b.lo[k]);
      hi[k] = std::max(hi[k], b.hi[k]);
    }
  }
  // 1e-12 of the largest extent along an axis (NaN when a coordinate is), or 1e-12 when
  // that extent is 0
  double eps(size_t n) const {
    if (n == 0) return 1e-12;
    const double span =
        nan ? meshkit::kNaN : meshkit::nan_max(meshkit::nan_max(hi[0] - lo[0], hi[1] - lo[1]), hi[2] - lo[2]);
    return span == 0.0 ? 1e-12 : 1e-12 * span;
  }
};

// A crossed tetrahedron: the cell number, the corner nodes and which lie on the positive side.
struct Crossed {
  int64_t cell;
  uint32_t g[4];
  uint32_t sides;
};
// A crossed cell found by way of an index: its row over all blocks, its stretch of rows,
// which of its corners lie on the positive side, and its corner nodes.
struct Hit {
  uint32_t row, stretch;
  uint32_t sides;
  uint32_t g[8];
};
constexpr unsigned char kCorners[16] = {0, 3, 3, 4, 3, 4, 4, 3, 3, 4, 4, 3, 4, 3, 3, 0};

// The crossed tetrahedra of a crossed cell (corner nodes g, corners on the positive side
// `sides`), per tetrahedron position, with their numbers of polygon corners.
inline void add_crossed(const unsigned char (*tet)[4], size_t tets_n, const uint32_t* g, unsigned sides, int64_t cell,
                        std::vector<Crossed>* lists, size_t* count) {
  for (size_t t = 0; t < tets_n; ++t) {
    Crossed c;
    c.sides = 0;
#pragma GCC unroll 4
    for (size_t j = 0; j < 4; ++j) {
      c.g[j] = g[tet[t][j]];
      c.sides |= ((sides >> tet[t][j]) & 1U) << j;
    }
    if (c.sides == 0 || c.sides == 15) continue;
    c.cell = cell;
    lists[t].push_back(c);
    count[t] += kCorners[c.sides];
  }
}

// A split's tetrahedra by corner positions, as bytes.
size_t tet_table(const CellBlock& b, unsigned char (*tet)[4]) {
  const size_t tets_n = b.tets->size();
  for (size_t t = 0; t < tets_n; ++t)
    for (size_t j = 0; j < 4; ++j) tet[t][j] = static_cast<unsigned char>((*b.tets)[t][j]);
  return tets_n;
}

// The crossed tetrahedra of rows [begin, end) of a block, per tetrahedron position, with
// their numbers of polygon corners. NT tetrahedra over the first NC corners of a cell (0:
// as the split says). False when a cell number or node number is out of range.
template <size_t NT, size_t NC>
bool scan(const CellBlock& b, size_t nt, size_t nc, size_t begin, size_t end, int64_t n_cells, size_t n,
          const uint64_t* pos, std::vector<Crossed>* lists, size_t* count) {
  const size_t tets_n = NT ? NT : nt, corners_n = NC ? NC : nc;
  unsigned char tet[6][4];
  tet_table(b, tet);
  const int64_t nn = static_cast<int64_t>(n);
  const uint64_t cells = static_cast<uint64_t>(n_cells);
  const unsigned all = (1U << corners_n) - 1;
  const int64_t* const conn = b.conn;
  const int64_t* const ids = b.ids;
  const size_t cols = b.cols;
  for (size_t r = begin; r < end; ++r) {
    // numbers out of range are gathered in `out` and refused once per row; until then a
    // node number out of range reads the side of the extra last bit of pos
    uint64_t out = 0;
    int64_t cell = ids[r];
    if (n_cells >= 0) {
      out |= static_cast<uint64_t>(cell) + cells >= 2 * cells;
      cell += n_cells & (cell >> 63);
    }
    const int64_t* row = conn + r * cols;
    unsigned sides = 0;
#pragma GCC unroll 8
    for (size_t k = 0; k < corners_n; ++k) {
      int64_t v = row[k];
      v += nn & (v >> 63);
      out |= static_cast<uint64_t>(v) >= n;
      const uint64_t at = std::min<uint64_t>(static_cast<uint64_t>(v), n);
      sides |= static_cast<unsigned>((pos[at >> 6] >> (at & 63)) & 1U) << k;
    }
    if (out) return false;
    if (sides == 0 || sides == all) continue;
    // a crossed cell (a few in a hundred): its node numbers, read again, so that the rows
    // passed over store nothing
    uint32_t g[8];
#pragma GCC unroll 8
    for (size_t k = 0; k < corners_n; ++k) g[k] = static_cast<uint32_t>(row[k] + (nn & (row[k] >> 63)));
    add_crossed(tet, tets_n, g, sides, cell, lists, count);
  }
  return true;
}

// The corner columns a split reads.
size_t corners_read(const std::vector<Tet>& tets) {
  size_t c = 0;
  for (const Tet& t : tets)
    for (int k : t) c = std::max(c, static_cast<size_t>(k) + 1);
  return c;
}

// The scratch memory of a cut. A few are kept between cuts, so that a cut does not ask the
// system for fresh pages (and wait for them to be cleared) each time.
struct Workspace {
  // a bit per node (and one more): on the positive side. As bits the sides of a mesh of a
  // few hundred thousand nodes stay in the first-level cache, where the scan looks them up
  // in the nodes' order (which in a mesh from a mesher is far from the cells' order)
  meshkit::RawVector<uint64_t> pos;
  std::vector<std::vector<Crossed>> crossed;
  meshkit::RawVector<uint64_t> keys;
  meshkit::RawVector<uint32_t> slot;
  meshkit::RawVector<Slot> table;
  // with an index: the crossed cells, by chunk of bins and in each by stretch of rows (and
  // the chunk's scratch for putting them in that order)
  std::vector<std::vector<Hit>> hits, spare;
  size_t bytes() const {
    size_t b = 8 * pos.capacity() + 8 * keys.capacity() + 4 * slot.capacity() + sizeof(Slot) * table.capacity();
    for (const auto& c : crossed) b += sizeof(Crossed) * c.capacity();
    for (const auto& h : hits) b += sizeof(Hit) * h.capacity();
    for (const auto& h : spare) b += sizeof(Hit) * h.capacity();
    return b;
  }
};
// A small stock of objects whose memory is kept for the next cuts (at most two, each below
// 32 MB), so that a cut does not wait for fresh pages from the system and their clearing.
template <class T>
class Stock {
 public:
  static Stock& of_process() {
    static Stock* stock = new Stock();  // never destroyed: results may be handed back at exit
    return *stock;
  }
  std::unique_ptr<T> take() {
    std::lock_guard<std::mutex> hold(lock_);
    if (items_.empty()) return nullptr;
    std::unique_ptr<T> t = std::move(items_.back());
    items_.pop_back();
    return t;
  }
  void give(std::unique_ptr<T> t, size_t bytes) {
    if (!t || bytes > (size_t(32) << 20)) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (items_.size() < 2) items_.push_back(std::move(t));
  }

 private:
  std::mutex lock_;
  std::vector<std::unique_ptr<T>> items_;
};

struct BorrowedWorkspace {
  std::unique_ptr<Workspace> ws;
  BorrowedWorkspace() : ws(Stock<Workspace>::of_process().take()) {
    if (!ws) ws = std::make_unique<Workspace>();
  }
  ~BorrowedWorkspace() {
    const size_t bytes = ws->bytes();
    Stock<Workspace>::of_process().give(std::move(ws), bytes);
  }
};

size_t bytes_of(const CutResult& r) {
  return 8 * (r.points.capacity() + r.edge_nodes.capacity() + r.weights.capacity() + r.polygon_points.capacity() +
              r.polygon_start.capacity() + r.cells.capacity());
}

// An empty result, on the memory of one handed back when there is one.
void start_result(CutResult& out) {
  if (std::unique_ptr<CutResult> kept = Stock<CutResult>::of_process().take()) out = std::move(*kept);
  out.points.clear();
  out.edge_nodes.clear();
  out.weights.clear();
  out.polygon_points.clear();
  out.cells.clear();
  out.polygon_start.assign(1, 0);
}

// Threads for a cut of `work` nodes or cells: one per 64k, no more than the processors other
// work leaves free.
size_t threads_for(size_t work) { return static_cast<size_t>(kx::work_threads(work, size_t(1) << 16)); }

}  // namespace

std::vector<double> snapped_distances(const double* nodes, size_t n_nodes, const double point[3],
                                      const double normal[3]) {
  Box box;
  box.add(nodes, 0, n_nodes);
  const Plane plane{{point[0], point[1], point[2]}, {normal[0], normal[1], normal[2]}, box.eps(n_nodes)};
  std::vector<double> d(n_nodes);
  for (size_t i = 0; i < n_nodes; ++i) d[i] = plane.distance(nodes + 3 * i);
  return d;
}

bool build_index(const double* nodes, size_t n_nodes, const std::vector<CellBlock>& blocks, int64_t n_cells,
                 CutIndex& index) {
  const size_t n = n_nodes;
  size_t total = 0, stride = 1;
  std::vector<size_t> first_row, corners_of;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const size_t corners = corners_read(*blocks[b].tets);
    if (corners > blocks[b].cols || corners > 8 || blocks[b].tets->size() > 6) return false;
    stride = std::max(stride, corners);
    corners_of.push_back(corners);
    first_row.push_back(total);
    total += blocks[b].rows;
  }
  if (n >= (1ULL << 32) || total >= (1ULL << 32)) return false;
  // a grid of bins over the nodes' box, about 32 cells a bin, at most 128 a side; each node's
  // grid cell; each mesh cell in the bin of the middle of its corners' grid cells, the bin's
  // box the grid cells of its cells' corners (whole grid cells: the box needs no coordinate
  // of a corner, which a mesher's node order scatters over memory)
  const size_t per_axis = std::clamp<size_t>(static_cast<size_t>(std::cbrt(static_cast<double>(total) / 32.0)), 1, 128);
  const size_t bins = per_axis * per_axis * per_axis, node_chunks = chunks_of(n, kNodeChunk);
  std::vector<Box> boxes(node_chunks);
  Box box;
  double scale[3] = {0, 0, 0};
  const double g = static_cast<double>(per_axis);
  const int64_t nn = static_cast<int64_t>(n);
  auto node = [nn](int64_t v) { return static_cast<uint64_t>(v + (nn & (v >> 63))); };
  meshkit::RawVector<uint32_t> grid_of(n), bin_of(total);  // grid cells as x | y << 8 | z << 16
  std::vector<uint32_t> start;
  std::vector<unsigned char> bad;
  bool failed = false;
  // the lowest and highest grid cell of a cell's corners, per axis, as for grid_of
  auto range = [&](const CellBlock& b, size_t corners, size_t r, uint32_t& lo, uint32_t& hi) {
    const int64_t* row = b.conn + r * b.cols;
    uint32_t l = ~0U, h = 0;
    for (size_t k = 0; k < corners; ++k) {
      const uint32_t c = grid_of[node(row[k])];
      if (k == 0) {
        l = h = c;
        continue;
      }
      for (uint32_t shift = 0; shift < 24; shift += 8) {
        const uint32_t v = (c >> shift) & 0xff, lv = (l >> shift) & 0xff, hv = (h >> shift) & 0xff;
        if (v < lv) l = (l & ~(0xffU << shift)) | v << shift;
        if (v > hv) h = (h & ~(0xffU << shift)) | v << shift;
      }
    }
    lo = l, hi = h;
  };
  meshkit::Steps steps;
  // the nodes' box
  steps.add([&] { return node_chunks; }, [&](size_t c) { boxes[c].add(nodes, c * kNodeChunk, std::min(n, (c + 1) * kNodeChunk)); });
  // each node's grid cell
  steps.add([&]() -> size_t {
    for (const Box& b : boxes) box.add(b);
    for (size_t k = 0; k < 3; ++k) {
      const double w = box.hi[k] - box.lo[k];
      if (!std::isfinite(w)) failed = true;  // no index for coordinates that are not finite
      scale[k] = w > 0 ? g / w : 0.0;
    }
    if (box.nan) failed = true;
    return failed ? 0 : node_chunks;
  }, [&](size_t c) {
    for (size_t v = c * kNodeChunk, end = std::min(n, v + kNodeChunk); v < end; ++v) {
      uint32_t at = 0;
      for (size_t k = 0; k < 3; ++k) {
        const double t = (nodes[3 * v + k] - box.lo[k]) * scale[k];
        at |= static_cast<uint32_t>(t > 0 ? (t < g ? static_cast<size_t>(t) : per_axis - 1) : 0) << (8 * k);
      }
      grid_of[v] = at;
    }
  });
  // the rows in a few parts of consecutive rows (a number that does not follow the threads:
  // the index is the same whatever their count), for a count of cells per part and bin
  const size_t parts = std::clamp<size_t>(total / 65536, 1, 8);
  auto part_rows = [&](size_t p, auto&& f) {  // f(block, row in block, row) over part p
    const size_t begin = p * total / parts, end = (p + 1) * total / parts;
    for (size_t b = 0; b < blocks.size(); ++b) {
      const size_t lo = std::max(begin, first_row[b]), hi = std::min(end, first_row[b] + blocks[b].rows);
      for (size_t row = lo; row < hi; ++row) f(b, row - first_row[b], row);
    }
  };
  // per part and bin: its cells, and the lowest and highest grid cells of their corners
  std::vector<uint32_t> count(parts * bins, 0), bin_lo(parts * bins, ~0U), bin_hi(parts * bins, 0);
  auto widen = [](uint32_t& lo, uint32_t& hi, uint32_t l, uint32_t h) {
    for (uint32_t shift = 0; shift < 24; shift += 8) {
      const uint32_t mask = 0xffU << shift;
      if ((l & mask) < (lo & mask)) lo = (lo & ~mask) | (l & mask);
      if ((h & mask) > (hi & mask)) hi = (hi & ~mask) | (h & mask);
    }
  };
  bad.assign(parts, 0);
  // each cell's bin and grid range; numbers checked
  steps.add([&] { return failed ? 0 : parts; }, [&](size_t p) {
    uint32_t* mine = &count[p * bins];
    part_rows(p, [&](size_t b, size_t r, size_t row) {
      const CellBlock& cb = blocks[b];
      const int64_t cell = cb.ids[r];
      bool out = n_cells >= 0 && (cell >= n_cells || cell < -n_cells);
      for (size_t k = 0; k < corners_of[b]; ++k) out |= node(cb.conn[r * cb.cols + k]) >= n;
      if (out) {
        bad[p] = 1;
        bin_of[row] = 0;
        return;
      }
      uint32_t lo, hi;
      range(cb, corners_of[b], r, lo, hi);
      uint32_t at = 0;
      for (uint32_t shift = 16;; shift -= 8) {
        at = at * static_cast<uint32_t>(per_axis) + (((lo >> shift) & 0xff) + ((hi >> shift) & 0xff)) / 2;
        if (shift == 0) break;
      }
      bin_of[row] = at;
      ++mine[at];
      widen(bin_lo[p * bins + at], bin_hi[p * bins + at], lo, hi);
    });
  });
  // the cells by bin (in row order in each), with their corners
  steps.add([&]() -> size_t {
    for (unsigned char b : bad) failed |= b != 0;
    if (failed) return 0;
    start.assign(bins + 1, 0);
    size_t at = 0;
    for (size_t i = 0; i < bins; ++i) {
      start[i] = static_cast<uint32_t>(at);
      for (size_t p = 0; p < parts; ++p) {
        const uint32_t c = count[p * bins + i];
        count[p * bins + i] = static_cast<uint32_t>(at);  // from now on: the part's next place in the bin
        at += c;
      }
    }
    start[bins] = static_cast<uint32_t>(at);
    index.members.resize(total);
    index.corners.resize(stride * total);
    return parts;
  }, [&](size_t p) {
    uint32_t* next = &count[p * bins];
    part_rows(p, [&](size_t b, size_t r, size_t row) {
      const CellBlock& cb = blocks[b];
      const size_t k = next[bin_of[row]]++;
      index.members[k] = static_cast<uint32_t>(row);
      const int64_t* conn = cb.conn + r * cb.cols;
      for (size_t j = 0; j < stride; ++j) index.corners[stride * k + j] = static_cast<uint32_t>(node(conn[j < corners_of[b] ? j : 0]));
    });
  });
  // each bin's box: the grid cells of its cells' corners
  steps.add([&] {
    index.bin_box.resize(6 * bins);
    return failed ? 0 : chunks_of(bins, kBinChunk);
  }, [&](size_t c) {
    for (size_t i = c * kBinChunk, end = std::min(bins, i + kBinChunk); i < end; ++i) {
      uint32_t lo = ~0U, hi = 0;
      for (size_t p = 0; p < parts; ++p) widen(lo, hi, bin_lo[p * bins + i], bin_hi[p * bins + i]);
      for (size_t d = 0; d < 3; ++d) {
        // a bin without cells is never passed over
        const double a = static_cast<double>((lo >> (8 * d)) & 0xff), z = static_cast<double>(((hi >> (8 * d)) & 0xff) + 1);
        const double w = scale[d] > 0 ? 1.0 / scale[d] : 0.0;
        const double l = box.lo[d] + a * w, h = z >= g ? box.hi[d] : box.lo[d] + z * w;
        const bool none = start[i] == start[i + 1];
        index.bin_box[6 * i + d] = none ? meshkit::kNaN : 0.5 * (l + h);
        index.bin_box[6 * i + 3 + d] = none ? meshkit::kNaN : 0.5 * (h - l);
      }
    }
  });
  steps.run(threads_for(std::max(n, total)));
  if (failed) return false;
  index.stride = stride;
  index.bin_start = std::move(start);
  index.n_nodes = n;
  index.n_cells = n_cells;
  index.rows.clear();
  for (const CellBlock& b : blocks) index.rows.push_back(b.rows);
  index.eps = box.eps(n);
  return true;
}

// The cut runs in steps over all cells at once:
//  1. the bounding box of the nodes (for the snap distance); 2. each node's side of the plane;
//  3. a scan of every cell row, which keeps the crossed tetrahedra per stretch of rows and
//     tetrahedron position; 4. the polygons in their final order (type, tetrahedron position,
//     row) with the edge key of each corner, placed by the counts of step 3; 5. the keys
//     entered in a shared hash table that keeps the first corner of each; 6.-7. the points
//     numbered in the order of their first corners (a count per stretch of corners and its
//     running sum); 8. every corner given its point, quadrilaterals ordered.
bool cut(const double* nodes, size_t n_nodes, const double point[3], const double normal[3],
         const std::vector<CellBlock>& blocks, int64_t n_cells, CutResult& out, CutFault& fault, size_t threads,
         const CutIndex* index) {
  if (n_nodes >= (1ULL << 32)) throw std::length_error("too many nodes to cut");
  if (index) {  // an index of other nodes or cells is not used
    bool same = index->n_nodes == n_nodes && index->n_cells == n_cells && index->rows.size() == blocks.size();
    for (size_t b = 0; same && b < blocks.size(); ++b) same = index->rows[b] == blocks[b].rows;
    if (!same) index = nullptr;
  }
  start_result(out);
  const size_t n = n_nodes;
  Plane plane{{point[0], point[1], point[2]}, {normal[0], normal[1], normal[2]}, 0.0};
  BorrowedWorkspace borrowed;
  Workspace& ws = *borrowed.ws;
  meshkit::RawVector<uint64_t>& pos = ws.pos;
  pos.resize(n / 64 + 1);  // bit n for numbers out of range, always 0
  pos[n / 64] = 0;

  // stretches of rows, block by block
  struct Stretch {
    size_t block, begin, end;
  };
  std::vector<Stretch> stretches;
  std::vector<size_t> corners_of(blocks.size());  // the corner columns a block's split reads
  std::vector<size_t> first_row(blocks.size());   // the block's first row over all blocks
  size_t width = 1, total_rows = 0;                // the most tetrahedra of a cell
  for (size_t b = 0; b < blocks.size(); ++b) {
    const std::vector<Tet>& tets = *blocks[b].tets;
    if (tets.size() > 6) throw std::invalid_argument("a cell splits into at most 6 tetrahedra");
    corners_of[b] = corners_read(tets);
    if (corners_of[b] > 8 || corners_of[b] > blocks[b].cols) throw std::invalid_argument("a split reads corners the cells lack");
    width = std::max(width, tets.size());
    first_row[b] = total_rows;
    total_rows += blocks[b].rows;
    for (size_t r = 0; r < blocks[b].rows; r += kRowChunk) stretches.push_back({b, r, std::min(blocks[b].rows, r + kRowChunk)});
  }
  // per stretch and tetrahedron position: the crossed tetrahedra and their polygon corners
  std::vector<std::vector<Crossed>>& crossed = ws.crossed;
  crossed.resize(stretches.size() * width);
  for (auto& c : crossed) c.clear();
  std::vector<size_t> corner_count(stretches.size() * width);
  std::vector<unsigned char> bad(stretches.size());
  // the polygons of one stretch and tetrahedron position, in final order
  struct Segment {
    size_t list, polygon, corner;
  };
  std::vector<Segment> segments;
  meshkit::RawVector<uint64_t>& keys = ws.keys;
  meshkit::RawVector<uint32_t>& slot = ws.slot;
  meshkit::RawVector<Slot>& table = ws.table;
  std::vector<size_t> first_base;
  size_t cap = 0, corners = 0, polygons = 0, node_chunks = chunks_of(n, kNodeChunk), clear_chunks = 0;
  std::vector<Box> boxes(index ? 0 : node_chunks);
  const size_t bins = index ? index->bin_start.size() - 1 : 0, bin_chunks = chunks_of(bins, kBinChunk);
  // with an index: the crossed cells of the bins the plane meets, per chunk of bins, then
  // in each by stretch of rows (those of stretch s from hit_start[c * (stretches + 1) + s])
  std::vector<std::vector<Hit>>& hits = ws.hits;
  std::vector<uint32_t> hit_start;
  // the stretch of a row over all blocks
  std::vector<size_t> stretch_of_block(blocks.size() + 1, 0);
  for (const Stretch& st : stretches) stretch_of_block[st.block + 1] += 1;
  for (size_t b = 0; b < blocks.size(); ++b) stretch_of_block[b + 1] += stretch_of_block[b];
  auto stretch_of = [&](uint32_t row) {
    size_t b = 0;
    while (b + 1 < blocks.size() && row >= first_row[b + 1]) ++b;
    return stretch_of_block[b] + (row - first_row[b]) / kRowChunk;
  };
  bool failed = false;

  // each node's side: no node lies on the plane, those within eps count as on the positive
  // side; in chunks of whole words of bits, so that each thread writes words of its own
  auto sides = [&](size_t c) {
    for (size_t w = c * kNodeChunk, end = std::min(n, w + kNodeChunk); w < end; w += 64) {
      uint64_t bits = 0;
      for (size_t i = w, stop = std::min(end, w + 64); i < stop; ++i)
        bits |= static_cast<uint64_t>(plane.distance(nodes + 3 * i) > 0) << (i - w);
      pos[w / 64] = bits;
    }
  };
  // the crossed cells of the bins of chunk c that the plane meets
  auto hit = [&](size_t c) {
    std::vector<Hit>& out_hits = hits[c];
    out_hits.clear();
    const double* nrm = plane.n;
    const size_t stride = index->stride;
    const unsigned all = (1U << stride) - 1;
    // first the bins the plane meets, then their cells, the next bin's fetched meanwhile
    uint32_t met[kBinChunk];
    size_t met_n = 0;
    for (size_t i = c * kBinChunk, end = std::min(bins, i + kBinChunk); i < end; ++i) {
      const double* bb = &index->bin_box[6 * i];
      double dc = 0.0, r = 0.0, size = 0.0;
      for (size_t k = 0; k < 3; ++k) {
        const double a = std::fabs(nrm[k]);
        dc += (bb[k] - plane.p[k]) * nrm[k];
        r += bb[3 + k] * a;
        size += (std::fabs(bb[k]) + std::fabs(plane.p[k]) + bb[3 + k]) * a;
      }
      // far beyond what rounding moves a distance; a number that is not one passes no test
      const double margin = 1e-9 * size;
      if (dc - r - margin > -plane.eps || dc + r + margin < -plane.eps) continue;  // all on one side
      met[met_n++] = static_cast<uint32_t>(i);
    }
    for (size_t m = 0; m < met_n; ++m) {
      const size_t i = met[m];
      if (m + 1 < met_n) {
        const uint32_t* next = index->corners.data() + stride * index->bin_start[met[m + 1]];
        const size_t bytes = 4 * stride * (index->bin_start[met[m + 1] + 1] - index->bin_start[met[m + 1]]);
        for (size_t at = 0; at < bytes; at += 64) __builtin_prefetch(reinterpret_cast<const char*>(next) + at);
        __builtin_prefetch(index->members.data() + index->bin_start[met[m + 1]]);
      }
      for (uint32_t k = index->bin_start[i]; k < index->bin_start[i + 1]; ++k) {
        const uint32_t* g = &index->corners[stride * k];
        unsigned side = 0;
        for (size_t j = 0; j < stride; ++j) side |= static_cast<unsigned>((pos[g[j] >> 6] >> (g[j] & 63)) & 1U) << j;
        if (side == 0 || side == all) continue;
        Hit h;
        h.row = index->members[k];
        h.sides = side;
        std::copy(g, g + stride, h.g);
        out_hits.push_back(h);
      }
    }
    // in order by stretch: counted, then placed
    const size_t ns = stretches.size();
    uint32_t* at = &hit_start[c * (ns + 1)];
    std::fill(at, at + ns + 1, 0U);
    for (Hit& h : out_hits) {
      h.stretch = static_cast<uint32_t>(stretch_of(h.row));
      ++at[h.stretch + 1];
    }
    for (size_t k = 0; k < ns; ++k) at[k + 1] += at[k];
    std::vector<Hit>& placed = ws.spare[c];
    placed.resize(out_hits.size());
    std::vector<uint32_t> next(at, at + ns);
    for (const Hit& h : out_hits) placed[next[h.stretch]++] = h;
    out_hits.swap(placed);
  };

  meshkit::Steps steps;
  // 1. the bounding box, for the snap distance (with an index: the sides)
  steps.add([&] {
    if (!index) return node_chunks;
    plane.eps = index->eps;
    hits.resize(std::max(hits.size(), bin_chunks));
    ws.spare.resize(std::max(ws.spare.size(), bin_chunks));
    hit_start.resize(bin_chunks * (stretches.size() + 1));
    return node_chunks;
  }, [&](size_t c) {
    if (index) sides(c);
    else boxes[c].add(nodes, c * kNodeChunk, std::min(n, (c + 1) * kNodeChunk));
  });
  // 2. each node's side (with an index: the crossed cells)
  steps.add([&] {
    if (index) return bin_chunks;
    Box box;
    for (const Box& b : boxes) box.add(b);
    plane.eps = box.eps(n);
    return node_chunks;
  }, [&](size_t c) {
    if (index) hit(c);
    else sides(c);
  });
  // 3. the crossed tetrahedra; cell and node numbers checked on the way (with an index: the
  // crossed cells of each stretch in order by row)
  steps.add([&] {
    return stretches.size();
  }, [&](size_t s) {
    const Stretch& st = stretches[s];
    const CellBlock& b = blocks[st.block];
    const size_t nt = b.tets->size(), nc = corners_of[st.block];
    std::vector<Crossed>* lists = &crossed[s * width];
    size_t* count = &corner_count[s * width];
    if (index) {
      // the hits in row order: a bit per row of the stretch, and where each row's hit is
      // (one hit a row; only the places of rows with their bit set are read)
      const size_t begin = first_row[st.block] + st.begin, ns = stretches.size();
      uint64_t rows[kRowChunk / 64] = {};
      uint16_t where[kRowChunk];
      std::vector<const Hit*> found;
      for (size_t c = 0; c < bin_chunks; ++c)
        for (uint32_t i = hit_start[c * (ns + 1) + s], end = hit_start[c * (ns + 1) + s + 1]; i < end; ++i) {
          const Hit& h = hits[c][i];
          const size_t r = h.row - begin;
          rows[r >> 6] |= 1ULL << (r & 63);
          where[r] = static_cast<uint16_t>(found.size());
          found.push_back(&h);
          __builtin_prefetch(b.ids + st.begin + r);  // a line of its own for most crossed cells
        }
      unsigned char tet[6][4];
      const size_t tets_n = tet_table(b, tet);
      // the cells' numbers, read in ascending rows (checked when the index was made)
      for (size_t w = 0; w < kRowChunk / 64; ++w)
        for (uint64_t bits = rows[w]; bits; bits &= bits - 1) {
          const size_t r = 64 * w + static_cast<size_t>(__builtin_ctzll(bits));
          const Hit& h = *found[where[r]];
          const int64_t cell = b.ids[st.begin + r];
          add_crossed(tet, tets_n, h.g, h.sides, n_cells >= 0 ? cell + (n_cells & (cell >> 63)) : cell, lists, count);
        }
      return;
    }
    auto run = [&](auto f) { bad[s] = !f(b, nt, nc, st.begin, st.end, n_cells, n, pos.data(), lists, count); };
    if (nt == 1 && nc == 4) run(scan<1, 4>);
    else if (nt == 6 && nc == 8) run(scan<6, 8>);
    else if (nt == 3 && nc == 6) run(scan<3, 6>);
    else if (nt == 2 && nc == 5) run(scan<2, 5>);
    else run(scan<0, 0>);
  });
  // 4. polygons, cells and corner keys in final order; the hash table cleared
  steps.add([&]() -> size_t {
    for (size_t s = 0; s < stretches.size(); ++s)
      if (bad[s]) {
        fault.block = stretches[s].block;
        failed = true;
        return 0;
      }
    for (size_t s0 = 0; s0 < stretches.size();) {  // the stretches of one block
      size_t s1 = s0;
      while (s1 < stretches.size() && stretches[s1].block == stretches[s0].block) ++s1;
      for (size_t t = 0; t < blocks[stretches[s0].block].tets->size(); ++t)
        for (size_t s = s0; s < s1; ++s) {
          const size_t list = s * width + t;
          if (crossed[list].empty()) continue;
          segments.push_back({list, polygons, corners});
          polygons += crossed[list].size();
          corners += corner_count[list];
        }
      s0 = s1;
    }
    if (corners >= (size_t(1) << 30)) throw std::length_error("too many points in the section");
    out.cells.resize(polygons);
    out.polygon_start.resize(polygons + 1);
    out.polygon_start[polygons] = static_cast<int64_t>(corners);
    keys.resize(corners);
    slot.resize(corners);
    cap = 64;
    while (cap <= corners) cap <<= 1;  // more slots than points: at most one point per corner
    table.resize(cap);
    clear_chunks = chunks_of(cap, 4 * kCornerChunk);
    return polygons ? segments.size() + clear_chunks : 0;
  }, [&](size_t c) {
    if (c >= segments.size()) {
      const size_t begin = (c - segments.size()) * 4 * kCornerChunk, end = std::min(cap, begin + 4 * kCornerChunk);
      for (size_t h = begin; h < end; ++h) {
        table[h].key = kNoKey;
        table[h].first = kNoCorner;
      }
      return;
    }
    const Segment& seg = segments[c];
    size_t p = seg.polygon, k = seg.corner;
    for (const Crossed& x : crossed[seg.list]) {
      out.cells[p] = x.cell;
      out.polygon_start[p++] = static_cast<int64_t>(k);
      for (const auto& edge : kEdges)
        if (((x.sides >> edge[0]) ^ (x.sides >> edge[1])) & 1) {
          const uint64_t a = x.g[edge[0]], z = x.g[edge[1]];
          keys[k++] = a < z ? a << 32 | z : z << 32 | a;
        }
    }
  });
  // 5. every key in the table, with the first corner that has it
  steps.add([&] { return chunks_of(corners, kCornerChunk); }, [&](size_t c) {
    const size_t mask = cap - 1;
    constexpr size_t ahead = 8;  // the slots of the keys that follow are fetched meanwhile
    for (size_t k = c * kCornerChunk, end = std::min(corners, k + kCornerChunk); k < end; ++k) {
      if (k + ahead < end) __builtin_prefetch(&table[meshkit::mix(keys[k + ahead]) & mask], 1);
      const uint64_t key = keys[k];
      size_t h = meshkit::mix(key) & mask;
      for (;;) {
        std::atomic_ref<uint64_t> at(table[h].key);
        uint64_t held = at.load(std::memory_order_relaxed);
        if (held == kNoKey && at.compare_exchange_strong(held, key, std::memory_order_relaxed)) held = key;
        if (held == key) break;
        h = (h + 1) & mask;
      }
      slot[k] = static_cast<uint32_t>(h);
      std::atomic_ref<uint32_t> first(table[h].first);
      uint32_t seen = first.load(std::memory_order_relaxed);
      while (k < seen && !first.compare_exchange_weak(seen, static_cast<uint32_t>(k), std::memory_order_relaxed)) {
      }
    }
  });
  // 6. the corners that make points, counted per stretch
  steps.add([&] {
    first_base.assign(chunks_of(corners, kCornerChunk), 0);
    return first_base.size();
  }, [&](size_t c) {
    size_t count = 0;
    for (size_t k = c * kCornerChunk, end = std::min(corners, k + kCornerChunk); k < end; ++k)
      if (table[slot[k]].first == k) {
        slot[k] |= kFirst;
        ++count;
      }
    first_base[c] = count;
  });
  // 7. the points, numbered in the order of their first corners
  steps.add([&] {
    size_t points = 0;
    for (size_t& b : first_base) {
      const size_t count = b;
      b = points;
      points += count;
    }
    out.points.resize(3 * points);
    out.edge_nodes.resize(2 * points);
    out.weights.resize(points);
    return first_base.size();
  }, [&](size_t c) {
    size_t p = first_base[c];
    for (size_t k = c * kCornerChunk, end = std::min(corners, k + kCornerChunk); k < end; ++k) {
      if (!(slot[k] & kFirst)) continue;
      table[slot[k] & ~kFirst].point = static_cast<uint32_t>(p);
      const size_t a = static_cast<size_t>(keys[k] >> 32), z = static_cast<size_t>(keys[k] & 0xffffffffULL);
      out.edge_nodes[2 * p] = static_cast<int64_t>(a);
      out.edge_nodes[2 * p + 1] = static_cast<int64_t>(z);
      const double da = plane.distance(nodes + 3 * a), dz = plane.distance(nodes + 3 * z);
      const double w = da / (da - dz);
      const double* pa = nodes + 3 * a;
      const double* pz = nodes + 3 * z;
      for (size_t i = 0; i < 3; ++i) out.points[3 * p + i] = pa[i] + w * (pz[i] - pa[i]);
      out.weights[p] = w;
      ++p;
    }
  });
  // 8. each corner's point; quadrilaterals put in order around their outline
  steps.add([&] {
    out.polygon_points.resize(corners);
    return chunks_of(polygons, kPolygonChunk);
  }, [&](size_t c) {
    for (size_t q = c * kPolygonChunk, end = std::min(polygons, q + kPolygonChunk); q < end; ++q) {
      const size_t begin = static_cast<size_t>(out.polygon_start[q]), stop = static_cast<size_t>(out.polygon_start[q + 1]);
      for (size_t k = begin; k < stop; ++k) out.polygon_points[k] = table[slot[k] & ~kFirst].point;
      if (stop - begin == 4) order_quad(out.points.data(), normal, out.polygon_points.data() + begin);
    }
  });
  if (threads == 0) threads = threads_for(std::max(n, total_rows));
  steps.run(threads);
  if (failed) {
    start_result(out);
    return false;
  }
  return true;
}

void recycle(std::unique_ptr<CutResult> result) {
  if (!result) return;
  const size_t bytes = bytes_of(*result);
  Stock<CutResult>::of_process().give(std::move(result), bytes);
}

namespace {
size_t checked(int64_t i, size_t size) {
  int64_t n = static_cast<int64_t>(size);
  if (i >= n || i < -n)
    throw std::out_of_range("index " + std::to_string(i) + " is out of bounds for axis 0 with size " +
                            std::to_string(size));
  return static_cast<size_t>(i < 0 ? i + n : i);
}
}  // namespace

void interpolate(const double* field, size_t rows, size_t inner, const int64_t* edge_nodes, const double* weights,
                 size_t n_points, double* out) {
  for (size_t p = 0; p < n_points; ++p) {
    const double* a = field + checked(edge_nodes[2 * p], rows) * inner;
    const double* b = field + checked(edge_nodes[2 * p + 1], rows) * inner;
    const double w = weights[p];
    for (size_t c = 0; c < inner; ++c) out[p * inner + c] = a[c] + (b[c] - a[c]) * w;
  }
}

void gather_rows(const double* field, size_t rows, size_t inner, const int64_t* which, size_t n, double* out) {
  for (size_t i = 0; i < n; ++i) {
    const double* src = field + checked(which[i], rows) * inner;
    std::copy(src, src + inner, out + i * inner);
  }
}

void fan(const int64_t* flat, const int64_t* start, size_t m, std::vector<int64_t>& tri, std::vector<int64_t>& owner) {
  size_t t = 0;
  for (size_t k = 0; k < m; ++k) t += static_cast<size_t>(std::max<int64_t>(0, start[k + 1] - start[k] - 2));
  tri.reserve(tri.size() + 3 * t);
  owner.reserve(owner.size() + t);
  for (size_t k = 0; k < m; ++k) {
    const int64_t* q = flat + start[k];
    const int64_t size = start[k + 1] - start[k];
    for (int64_t i = 1; i + 1 < size; ++i) {
      tri.insert(tri.end(), {q[0], q[i], q[i + 1]});
      owner.push_back(static_cast<int64_t>(k));
    }
  }
}

std::vector<double> triangle_areas(const double* points, size_t n_points, const int64_t* tri, size_t t) {
  std::vector<double> area(t);
  for (size_t i = 0; i < t; ++i) {
    V3 p0 = meshkit::load(points + 3 * checked(tri[3 * i], n_points));
    V3 p1 = meshkit::load(points + 3 * checked(tri[3 * i + 1], n_points));
    V3 p2 = meshkit::load(points + 3 * checked(tri[3 * i + 2], n_points));
    area[i] = 0.5 * meshkit::norm(meshkit::cross(p1 - p0, p2 - p0));
  }
  return area;
}

void plane_basis(const double n[3], double u[3], double v[3]) {
  V3 nn{n[0], n[1], n[2]};
  V3 ref = std::fabs(n[2]) < 0.9 ? V3{0, 0, 1} : V3{1, 0, 0};
  V3 uu = meshkit::cross(nn, ref);
  uu = uu / meshkit::norm(uu);
  V3 vv = meshkit::cross(nn, uu);
  u[0] = uu.x, u[1] = uu.y, u[2] = uu.z;
  v[0] = vv.x, v[1] = vv.y, v[2] = vv.z;
}

}  // namespace kx::section
