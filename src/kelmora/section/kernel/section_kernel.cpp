#include "section_kernel.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>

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

constexpr size_t kNodeChunk = 16384, kRowChunk = 16384, kCornerChunk = 16384, kPolygonChunk = 2048;
constexpr uint64_t kNoKey = ~0ULL;
constexpr uint32_t kNoCorner = ~0U;
constexpr uint32_t kFirst = 1U << 31;  // on a corner's slot: the corner makes the point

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

// The cut runs in steps over all cells at once:
//  1. signed distances of the nodes and their bounding box; 2. the snap and each node's side;
//  3. a scan of every cell row, which keeps the crossed tetrahedra (row and corner sides) per
//     stretch of rows and tetrahedron position; 4. the polygons in their final order (type,
//     tetrahedron position, row) with the edge key of each corner, placed by the counts of
//     step 3; 5. the keys entered in a shared hash table that keeps the first corner of each;
//  6.-7. the points numbered in the order of their first corners (a count per stretch of
//     corners and its running sum); 8. every corner given its point, quadrilaterals ordered.
bool cut(const double* nodes, size_t n_nodes, const double point[3], const double normal[3],
         const std::vector<CellBlock>& blocks, int64_t n_cells, CutResult& out, CutFault& fault, size_t threads) {
  if (n_nodes >= (1ULL << 32)) throw std::length_error("too many nodes to cut");
  out = CutResult();
  out.polygon_start.assign(1, 0);
  const size_t n = n_nodes;
  const int64_t nn = static_cast<int64_t>(n);
  const bool check_cells = n_cells >= 0;
  out.distances.resize(n);
  double* d = out.distances.data();
  meshkit::RawVector<unsigned char> pos(n);

  // stretches of rows, block by block
  struct Stretch {
    size_t block, begin, end;
  };
  std::vector<Stretch> stretches;
  size_t width = 1, total_rows = 0;  // the most tetrahedra of a cell
  for (size_t b = 0; b < blocks.size(); ++b) {
    width = std::max(width, blocks[b].tets->size());
    total_rows += blocks[b].rows;
    for (size_t r = 0; r < blocks[b].rows; r += kRowChunk) stretches.push_back({b, r, std::min(blocks[b].rows, r + kRowChunk)});
  }
  // per stretch and tetrahedron position: the crossed rows (row << 4 | corner sides) and their corners
  std::vector<std::vector<uint64_t>> crossed(stretches.size() * width);
  std::vector<size_t> corner_count(stretches.size() * width);
  std::vector<unsigned char> bad(stretches.size());
  // the polygons of one stretch and tetrahedron position, in final order
  struct Segment {
    size_t list, polygon, corner;
  };
  std::vector<Segment> segments;
  meshkit::RawVector<uint64_t> keys, table_keys;
  meshkit::RawVector<uint32_t> slot, table_first;
  std::vector<size_t> first_base;
  size_t cap = 0, corners = 0, polygons = 0, node_chunks = chunks_of(n, kNodeChunk), clear_chunks = 0;
  std::vector<std::array<double, 6>> box(node_chunks);
  double eps = 0;
  bool failed = false;

  meshkit::Steps steps;
  // 1. distances and bounding box
  steps.add([&] { return node_chunks; }, [&](size_t c) {
    double b[6] = {meshkit::kInf, meshkit::kInf, meshkit::kInf, -meshkit::kInf, -meshkit::kInf, -meshkit::kInf};
    for (size_t i = c * kNodeChunk, end = std::min(n, i + kNodeChunk); i < end; ++i) {
      const double* p = nodes + 3 * i;
      d[i] = (p[0] - point[0]) * normal[0] + (p[1] - point[1]) * normal[1] + (p[2] - point[2]) * normal[2];
      for (int k = 0; k < 3; ++k) {
        b[k] = meshkit::nan_min(b[k], p[k]);
        b[k + 3] = meshkit::nan_max(b[k + 3], p[k]);
      }
    }
    std::copy(b, b + 6, box[c].begin());
  });
  // 2. no node lies on the plane: those within eps count as on the positive side
  steps.add([&] {
    double lo[3] = {meshkit::kInf, meshkit::kInf, meshkit::kInf};
    double hi[3] = {-meshkit::kInf, -meshkit::kInf, -meshkit::kInf};
    for (const auto& b : box)
      for (size_t k = 0; k < 3; ++k) {
        lo[k] = meshkit::nan_min(lo[k], b[k]);
        hi[k] = meshkit::nan_max(hi[k], b[k + 3]);
      }
    const double span = n ? meshkit::nan_max(meshkit::nan_max(hi[0] - lo[0], hi[1] - lo[1]), hi[2] - lo[2]) : 0.0;
    eps = span == 0.0 ? 1e-12 : 1e-12 * span;
    return node_chunks;
  }, [&](size_t c) {
    for (size_t i = c * kNodeChunk, end = std::min(n, i + kNodeChunk); i < end; ++i) {
      if (std::fabs(d[i]) < eps) d[i] = eps;
      pos[i] = d[i] > 0;
    }
  });
  // 3. the crossed tetrahedra; cell and node numbers checked on the way
  steps.add([&] { return stretches.size(); }, [&](size_t s) {
    const Stretch& st = stretches[s];
    const CellBlock& b = blocks[st.block];
    const std::vector<Tet>& tets = *b.tets;
    const size_t nt = tets.size();
    std::vector<uint64_t>* lists = &crossed[s * width];
    size_t* count = &corner_count[s * width];
    for (size_t r = st.begin; r < st.end; ++r) {
      if (check_cells && (b.ids[r] >= n_cells || b.ids[r] < -n_cells)) {
        bad[s] = 1;
        return;
      }
      const int64_t* row = b.conn + r * b.cols;
      for (size_t t = 0; t < nt; ++t) {
        unsigned sides = 0;
        for (size_t j = 0; j < 4; ++j) {
          int64_t g = row[tets[t][j]];
          if (g < 0) g += nn;
          if (static_cast<uint64_t>(g) >= n) {
            bad[s] = 1;
            return;
          }
          sides |= static_cast<unsigned>(pos[static_cast<size_t>(g)]) << j;
        }
        if (sides != 0 && sides != 15) {
          lists[t].push_back(static_cast<uint64_t>(r) << 4 | sides);
          count[t] += __builtin_popcount(sides) == 2 ? 4 : 3;
        }
      }
    }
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
    while (cap < 2 * corners) cap <<= 1;
    table_keys.resize(cap);
    table_first.resize(cap);
    clear_chunks = chunks_of(cap, 4 * kCornerChunk);
    return polygons ? segments.size() + clear_chunks : 0;
  }, [&](size_t c) {
    if (c >= segments.size()) {
      const size_t begin = (c - segments.size()) * 4 * kCornerChunk, end = std::min(cap, begin + 4 * kCornerChunk);
      std::fill(table_keys.begin() + static_cast<ptrdiff_t>(begin), table_keys.begin() + static_cast<ptrdiff_t>(end), kNoKey);
      std::fill(table_first.begin() + static_cast<ptrdiff_t>(begin), table_first.begin() + static_cast<ptrdiff_t>(end), kNoCorner);
      return;
    }
    const Segment& seg = segments[c];
    const CellBlock& b = blocks[stretches[seg.list / width].block];
    const Tet& tet = (*b.tets)[seg.list % width];
    size_t p = seg.polygon, k = seg.corner;
    for (uint64_t e : crossed[seg.list]) {
      const size_t r = static_cast<size_t>(e >> 4);
      const unsigned sides = static_cast<unsigned>(e & 15);
      const int64_t* row = b.conn + r * b.cols;
      int64_t g[4];
      for (size_t j = 0; j < 4; ++j) g[j] = row[tet[j]] < 0 ? row[tet[j]] + nn : row[tet[j]];
      const int64_t id = b.ids[r];
      out.cells[p] = check_cells && id < 0 ? id + n_cells : id;
      out.polygon_start[p++] = static_cast<int64_t>(k);
      for (const auto& edge : kEdges)
        if (((sides >> edge[0]) ^ (sides >> edge[1])) & 1) {
          uint64_t a = static_cast<uint64_t>(g[edge[0]]), z = static_cast<uint64_t>(g[edge[1]]);
          keys[k++] = a < z ? a << 32 | z : z << 32 | a;
        }
    }
  });
  // 5. every key in the table, with the first corner that has it
  steps.add([&] { return chunks_of(corners, kCornerChunk); }, [&](size_t c) {
    const size_t mask = cap - 1;
    for (size_t k = c * kCornerChunk, end = std::min(corners, k + kCornerChunk); k < end; ++k) {
      const uint64_t key = keys[k];
      size_t h = meshkit::mix(key) & mask;
      for (;;) {
        std::atomic_ref<uint64_t> at(table_keys[h]);
        uint64_t held = at.load(std::memory_order_relaxed);
        if (held == kNoKey && at.compare_exchange_strong(held, key, std::memory_order_relaxed)) held = key;
        if (held == key) break;
        h = (h + 1) & mask;
      }
      slot[k] = static_cast<uint32_t>(h);
      std::atomic_ref<uint32_t> first(table_first[h]);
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
      if (table_first[slot[k]] == k) {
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
      table_first[slot[k] & ~kFirst] = static_cast<uint32_t>(p);
      const size_t a = static_cast<size_t>(keys[k] >> 32), z = static_cast<size_t>(keys[k] & 0xffffffffULL);
      out.edge_nodes[2 * p] = static_cast<int64_t>(a);
      out.edge_nodes[2 * p + 1] = static_cast<int64_t>(z);
      const double da = d[a], dz = d[z];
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
      for (size_t k = begin; k < stop; ++k) out.polygon_points[k] = table_first[slot[k] & ~kFirst];
      if (stop - begin == 4) order_quad(out.points.data(), normal, out.polygon_points.data() + begin);
    }
  });
  if (threads == 0) threads = meshkit::chunk_count(std::max(n, total_rows));
  steps.run(threads);
  if (failed) {
    CutResult none;
    none.polygon_start.assign(1, 0);
    none.distances = std::move(out.distances);
    out = std::move(none);
    return false;
  }
  return true;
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
