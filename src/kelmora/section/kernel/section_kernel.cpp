#include "section_kernel.hpp"

#include <algorithm>
#include <array>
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

Cutter::Cutter(const double* nodes, size_t n_nodes, const double point[3], const double normal[3])
    : x_(nodes), d_(n_nodes), pos_(n_nodes), n_{normal[0], normal[1], normal[2]}, index_(1024) {
  if (n_nodes >= (1ULL << 32)) throw std::length_error("too many nodes to cut");
  // distances and the bounding box, chunk by chunk
  const size_t chunks = meshkit::chunk_count(n_nodes);
  std::vector<std::array<double, 6>> box(chunks);
  meshkit::parallel_chunks(n_nodes, [&](size_t chunk, size_t begin, size_t end) {
    double b[6] = {meshkit::kInf, meshkit::kInf, meshkit::kInf, -meshkit::kInf, -meshkit::kInf, -meshkit::kInf};
    for (size_t i = begin; i < end; ++i) {
      const double* p = nodes + 3 * i;
      d_[i] = (p[0] - point[0]) * normal[0] + (p[1] - point[1]) * normal[1] + (p[2] - point[2]) * normal[2];
      for (int c = 0; c < 3; ++c) {
        b[c] = meshkit::nan_min(b[c], p[c]);
        b[c + 3] = meshkit::nan_max(b[c + 3], p[c]);
      }
    }
    std::copy(b, b + 6, box[chunk].begin());
  });
  double lo[3] = {meshkit::kInf, meshkit::kInf, meshkit::kInf};
  double hi[3] = {-meshkit::kInf, -meshkit::kInf, -meshkit::kInf};
  for (const auto& b : box)
    for (int c = 0; c < 3; ++c) {
      lo[c] = meshkit::nan_min(lo[c], b[static_cast<size_t>(c)]);
      hi[c] = meshkit::nan_max(hi[c], b[static_cast<size_t>(c) + 3]);
    }
  double span = n_nodes ? meshkit::nan_max(meshkit::nan_max(hi[0] - lo[0], hi[1] - lo[1]), hi[2] - lo[2]) : 0.0;
  const double eps = span == 0.0 ? 1e-12 : 1e-12 * span;
  // no node lies on the plane: those within eps count as on the positive side
  meshkit::parallel_for(n_nodes, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (std::fabs(d_[i]) < eps) d_[i] = eps;
      pos_[i] = d_[i] > 0;
    }
  });
  out_.polygon_start.push_back(0);
}

int64_t Cutter::point_on(int64_t a, int64_t b) {
  if (b < a) std::swap(a, b);
  bool inserted = false;
  int64_t fresh = static_cast<int64_t>(out_.edge_nodes.size() / 2);
  int64_t& slot = index_.find_or_insert((static_cast<uint64_t>(a) << 32) | static_cast<uint64_t>(b), fresh, inserted);
  if (!inserted) return slot;
  out_.edge_nodes.push_back(a);
  out_.edge_nodes.push_back(b);
  return fresh;
}

void Cutter::finish() {
  const size_t n = out_.edge_nodes.size() / 2;
  out_.points.resize(3 * n);
  out_.weights.resize(n);
  meshkit::parallel_for(n, [&](size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) {
      const int64_t a = out_.edge_nodes[2 * p], b = out_.edge_nodes[2 * p + 1];
      const double da = d_[static_cast<size_t>(a)], db = d_[static_cast<size_t>(b)];
      const double w = da / (da - db);
      const double* pa = x_ + 3 * a;
      const double* pb = x_ + 3 * b;
      for (int c = 0; c < 3; ++c) out_.points[3 * p + static_cast<size_t>(c)] = pa[c] + w * (pb[c] - pa[c]);
      out_.weights[p] = w;
    }
  }, 4096);
  meshkit::parallel_for(out_.polygons(), [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k)
      if (out_.polygon_start[k + 1] - out_.polygon_start[k] == 4)
        order_quad(out_.polygon_points.data() + out_.polygon_start[k]);
  }, 4096);
}

void Cutter::order_quad(int64_t* idx) const {
  V3 p[4];
  for (int i = 0; i < 4; ++i) p[i] = meshkit::load(out_.points.data() + 3 * idx[i]);
  V3 c = (((p[0] + p[1]) + p[2]) + p[3]) / 4.0;
  V3 n{n_[0], n_[1], n_[2]};
  V3 u = p[0] - c;
  V3 v = meshkit::cross(n, u);
  double angle[4];
  for (int i = 0; i < 4; ++i) {
    V3 r = p[i] - c;
    angle[i] = std::atan2(meshkit::dot(r, v), meshkit::dot(r, u));
  }
  int order[4] = {0, 1, 2, 3};
  for (int i = 1; i < 4; ++i)  // insertion sort: equal angles keep their found order
    for (int j = i; j > 0 && angle[order[j]] < angle[order[j - 1]]; --j) std::swap(order[j], order[j - 1]);
  int64_t sorted[4];
  for (int i = 0; i < 4; ++i) sorted[i] = idx[order[i]];
  std::copy(sorted, sorted + 4, idx);
}

bool Cutter::cut(const int64_t* conn, size_t k, size_t cols, const int64_t* ids, const std::vector<Tet>& tets) {
  // a crossed tetrahedron: its row, corner nodes and which corners lie on the positive side
  struct Crossed {
    size_t row;
    int64_t g[4];
    bool pos[4];
  };
  const size_t chunks = meshkit::chunk_count(k);
  std::vector<std::vector<Crossed>> crossed(chunks);
  std::vector<char> bad(chunks, 0);
  std::vector<Crossed> found;
  const int64_t n = static_cast<int64_t>(d_.size());
  const size_t first_polygon = out_.cells.size();
  for (const Tet& tet : tets) {
    // the crossed rows, over all cells at once (on several threads); the node numbers are
    // checked on the way
    meshkit::parallel_chunks(k, [&](size_t chunk, size_t begin, size_t end) {
      auto& mine = crossed[chunk];
      mine.clear();
      for (size_t r = begin; r < end; ++r) {
        const int64_t* row = conn + r * cols;
        Crossed c;
        int count = 0;
        for (int j = 0; j < 4; ++j) {
          int64_t g = row[tet[static_cast<size_t>(j)]];
          if (g < 0) g += n;
          if (g < 0 || g >= n) {
            bad[chunk] = 1;
            return;
          }
          c.g[j] = g;
          c.pos[j] = pos_[static_cast<size_t>(g)] != 0;
          count += c.pos[j];
        }
        if (count != 0 && count != 4) {
          c.row = r;
          mine.push_back(c);
        }
      }
    });
    if (std::find(bad.begin(), bad.end(), 1) != bad.end()) {
      // nothing of this type is kept
      out_.polygon_points.resize(static_cast<size_t>(out_.polygon_start[first_polygon]));
      out_.polygon_start.resize(first_polygon + 1);
      out_.cells.resize(first_polygon);
      return false;
    }
    // visited in ascending row order: chunk by chunk
    found.clear();
    for (const auto& mine : crossed) found.insert(found.end(), mine.begin(), mine.end());
    index_.reserve(index_.size() + 2 * found.size());
    for (const Crossed& c : found) {
      int64_t poly[4];
      int m = 0;
      for (const auto& e : kEdges)
        if (c.pos[e[0]] != c.pos[e[1]]) poly[m++] = point_on(c.g[e[0]], c.g[e[1]]);
      out_.polygon_points.insert(out_.polygon_points.end(), poly, poly + m);
      out_.polygon_start.push_back(static_cast<int64_t>(out_.polygon_points.size()));
      out_.cells.push_back(ids[c.row]);
    }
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

void fan(const int64_t* flat, const int64_t* sizes, size_t m, std::vector<int64_t>& tri, std::vector<int64_t>& owner) {
  size_t at = 0;
  for (size_t k = 0; k < m; ++k) {
    const int64_t* q = flat + at;
    for (int64_t i = 1; i + 1 < sizes[k]; ++i) {
      tri.insert(tri.end(), {q[0], q[i], q[i + 1]});
      owner.push_back(static_cast<int64_t>(k));
    }
    at += static_cast<size_t>(sizes[k]);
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
