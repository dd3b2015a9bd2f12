#include "stl_kernel.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <set>
#include <stdexcept>

#include "kx_parity.hpp"
#include "meshkit.hpp"

namespace kx::triangles {

using meshkit::V3;

namespace {
template <class T>
T from_le(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) {
    auto* b = reinterpret_cast<unsigned char*>(&v);
    for (size_t i = 0; i < sizeof v / 2; ++i) std::swap(b[i], b[sizeof v - 1 - i]);
  }
  return v;
}
template <class T>
void to_le(char* p, T v) {
  if constexpr (std::endian::native == std::endian::big) {
    auto* b = reinterpret_cast<unsigned char*>(&v);
    for (size_t i = 0; i < sizeof v / 2; ++i) std::swap(b[i], b[sizeof v - 1 - i]);
  }
  std::memcpy(p, &v, sizeof v);
}
}  // namespace

bool is_binary(std::string_view bytes, uint64_t& n) {
  if (bytes.size() < 84) return false;
  n = from_le<uint32_t>(bytes.data() + 80);
  return 84 + 50 * n == static_cast<uint64_t>(bytes.size());
}

int64_t binary_corners(std::string_view bytes, uint64_t n, double* out) {
  const char* rec = bytes.data() + 84;
  int64_t bad = -1;
  for (uint64_t i = 0; i < n; ++i, rec += 50)
    for (int k = 0; k < 9; ++k) {
      const double v = from_le<float>(rec + 12 + 4 * k);
      if (bad < 0 && !std::isfinite(v)) bad = static_cast<int64_t>(i);
      out[i * 9 + static_cast<uint64_t>(k)] = v;
    }
  return bad;
}

std::string binary_file(const double* tri, size_t n) {
  if (n > kMaxTriangles) throw std::length_error("a binary STL file holds at most 4294967295 triangles");
  for (size_t i = 0; i < 9 * n; ++i)
    if (!std::isfinite(static_cast<float>(tri[i])))
      throw std::invalid_argument(
          "triangle " + std::to_string(i / 9) + " has the coordinate " + parity::float_repr(tri[i]) +
          (std::isfinite(tri[i]) ? ", beyond the 32-bit floats of a binary STL file (at most about 3.4e+38)"
                                 : ", which is not a finite number"));
  std::string out(84 + 50 * n, '\0');
  static const char header[] = "Kelmora binary STL";
  std::memset(out.data(), ' ', 80);
  std::memcpy(out.data(), header, sizeof header - 1);
  to_le<uint32_t>(out.data() + 80, static_cast<uint32_t>(n));
  char* rec = out.data() + 84;
  for (size_t i = 0; i < n; ++i, rec += 50) {
    const double* t = tri + 9 * i;
    V3 a = meshkit::load(t), b = meshkit::load(t + 3), c = meshkit::load(t + 6);
    V3 cr = meshkit::cross(b - a, c - a);
    V3 nrm = cr / meshkit::nan_max(meshkit::norm(cr), meshkit::kTiny);
    to_le<float>(rec, static_cast<float>(nrm.x));
    to_le<float>(rec + 4, static_cast<float>(nrm.y));
    to_le<float>(rec + 8, static_cast<float>(nrm.z));
    for (int k = 0; k < 9; ++k) to_le<float>(rec + 12 + 4 * k, static_cast<float>(t[k]));
  }
  return out;
}

namespace {
// What each byte is to the ASCII reader: the line breaks of str.splitlines() that can occur
// in ASCII-decoded text, the white space of str.split() within a line, or part of a word.
enum ByteKind : unsigned char { kWord = 0, kBlank = 1, kBreak = 2 };
struct ByteKinds {
  unsigned char kind[256] = {};
  constexpr ByteKinds() {
    for (unsigned char c : {'\n', '\r', '\v', '\f', '\x1c', '\x1d', '\x1e'}) kind[c] = kBreak;
    for (unsigned char c : {' ', '\t', '\x1f'}) kind[c] = kBlank;
  }
};
constexpr ByteKinds kKinds;
inline unsigned char kind_of(char c) { return kKinds.kind[static_cast<unsigned char>(c)]; }

// w equals the lower-case keyword kw in any letter case.
bool is_keyword(std::string_view w, std::string_view kw) {
  if (w.size() != kw.size()) return false;
  for (size_t i = 0; i < kw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(w[i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(kw[i])) return false;
  }
  return true;
}

std::string as_text(std::string_view w) {
  std::string s;
  for (char ch : w) {
    if (static_cast<unsigned char>(ch) >= 0x80) s += "\xEF\xBF\xBD";
    else s += ch;
  }
  return s;
}
}  // namespace

AsciiResult parse_ascii(std::string_view bytes) {
  AsciiResult r;
  if (bytes.find("facet") == std::string_view::npos && bytes.find("vertex") == std::string_view::npos) {
    r.status = AsciiResult::not_stl;
    return r;
  }
  auto incomplete = [&](size_t line, std::string detail) {
    r.status = AsciiResult::incomplete;
    r.line = line;
    r.detail = std::move(detail);
    return r;
  };
  // room for the corners of a usual file (a vertex line and its share of the facet's other
  // lines take well over 64 bytes); denser files grow the list
  r.corners.reserve(3 * (bytes.size() / 64 + 1));
  const char* const text = bytes.data();
  const size_t size = bytes.size();
  size_t pos = 0, line = 0;
  size_t last_worded = 0;       // the last line holding words
  bool last_is_end = false;     // ... is an endsolid line
  size_t loop_vertices = 0;     // vertex lines since the last endloop line
  // the word starting at i within the line, which ends at the next blank or line break
  auto word_end = [&](size_t i) {
    while (i < size && kind_of(text[i]) == kWord) ++i;
    return i;
  };
  auto skip_blanks = [&](size_t i) {
    while (i < size && kind_of(text[i]) == kBlank) ++i;
    return i;
  };
  while (pos < size) {
    ++line;
    size_t i = skip_blanks(pos);
    if (i >= size || kind_of(text[i]) == kBreak) {  // a line without words
      pos = i + (i + 1 < size && text[i] == '\r' && text[i + 1] == '\n' ? 2 : 1);
      continue;
    }
    size_t j = word_end(i);
    const std::string_view first(text + i, j - i);
    last_worded = line;
    if (is_keyword(first, "vertex")) {
      last_is_end = false;
      std::string_view words[3];
      int count = 0;
      for (; count < 3; ++count) {
        i = skip_blanks(j);
        if (i >= size || kind_of(text[i]) == kBreak) break;
        j = word_end(i);
        words[count] = std::string_view(text + i, j - i);
      }
      if (count < 3) return incomplete(line, "a vertex line needs three numbers");
      // A word after the three coordinates (a fourth number) leaves the corner in doubt.
      i = skip_blanks(j);
      if (i < size && kind_of(text[i]) == kWord) {
        r.status = AsciiResult::extra_word;
        r.line = line;
        r.bad_word = as_text(std::string_view(text + i, word_end(i) - i));
        return r;
      }
      ++loop_vertices;
      for (const std::string_view& w : words) {
        auto v = parity::parse_float(w);
        if (!v || !std::isfinite(*v)) {
          r.status = v ? AsciiResult::not_finite : AsciiResult::bad_number;
          r.line = line;
          r.bad_word = as_text(w);
          return r;
        }
        r.corners.push_back(*v);
      }
    } else {
      last_is_end = is_keyword(first, "endsolid");
      if (is_keyword(first, "endloop")) {
        if (loop_vertices != 3)
          return incomplete(line, "a facet's loop has " + std::to_string(loop_vertices) + " vertex lines, not 3");
        loop_vertices = 0;
      }
      // the rest of the line is not read
      i = j;
      while (i < size && kind_of(text[i]) != kBreak) ++i;
    }
    pos = i + (i + 1 < size && text[i] == '\r' && text[i + 1] == '\n' ? 2 : 1);
  }
  if (r.corners.empty()) return incomplete(0, "no vertex lines");
  if (!last_is_end) return incomplete(last_worded, "the file ends without an endsolid line");
  if ((r.corners.size() / 3) % 3 != 0)
    return incomplete(0, std::to_string(r.corners.size() / 3) + " vertex lines are no whole triangles");
  return r;
}

namespace {
// NumPy's float to int64 cast on this machine: out of range and NaN give the minimum.
int64_t grid_key(double v) {
  double r = parity::round_half_even(v);  // np.rint: halves to even
  if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) return INT64_MIN;
  return static_cast<int64_t>(r);
}

struct Key3 {
  int64_t k[3];
  bool operator==(const Key3&) const = default;
};

// Items spread over buckets by the top bits of their hashes: the items of bucket b are
// order[start[b] .. start[b + 1]), in ascending item order.
struct Buckets {
  static constexpr int kBits = 8;
  static constexpr size_t kCount = size_t(1) << kBits;
  std::vector<size_t> start;
  std::vector<uint32_t> order;
  explicit Buckets(const std::vector<uint64_t>& hash) : start(kCount + 1, 0), order(hash.size()) {
    for (uint64_t h : hash) ++start[(h >> (64 - kBits)) + 1];
    for (size_t b = 0; b < kCount; ++b) start[b + 1] += start[b];
    std::vector<size_t> at(start.begin(), start.end() - 1);
    for (size_t p = 0; p < hash.size(); ++p) order[at[hash[p] >> (64 - kBits)]++] = static_cast<uint32_t>(p);
  }
  // Runs f(b) for every bucket, on several threads when there are many items.
  template <class F>
  void each(F&& f) const {
    const size_t min_buckets = order.size() >= (size_t(1) << 16) ? 1 : kCount;
    meshkit::parallel_for(kCount, [&](size_t b0, size_t b1) {
      for (size_t b = b0; b < b1; ++b) f(b);
    }, min_buckets);
  }
};

// The vertex of every corner: corners on one grid point share a vertex, numbered by the
// first corner on that point. Each bucket of grid points is merged on its own.
std::vector<uint32_t> merge_corners(const double* pts, size_t corners, const double lo[3], double spacing) {
  std::vector<Key3> keys(corners);
  std::vector<uint64_t> hash(corners);
  meshkit::parallel_for(corners, [&](size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) {
      const double* c = pts + 3 * p;
      Key3& k = keys[p];
      for (int d = 0; d < 3; ++d) k.k[d] = grid_key((c[d] - lo[d]) / spacing);
      hash[p] = meshkit::mix(static_cast<uint64_t>(k.k[0]) ^
                             meshkit::mix(static_cast<uint64_t>(k.k[1]) ^ meshkit::mix(static_cast<uint64_t>(k.k[2]))));
    }
  });
  Buckets buckets(hash);
  std::vector<uint32_t> vertex(corners);
  buckets.each([&](size_t b) {
    const size_t count = buckets.start[b + 1] - buckets.start[b];
    size_t cap = 16;
    while (cap < count * 2) cap <<= 1;
    std::vector<uint32_t> slot(cap, UINT32_MAX);  // corner that holds the slot
    const size_t mask = cap - 1;
    for (size_t o = buckets.start[b]; o < buckets.start[b + 1]; ++o) {
      uint32_t p = buckets.order[o];
      size_t i = hash[p] & mask;
      while (true) {
        uint32_t q = slot[i];
        if (q == UINT32_MAX) {
          slot[i] = p;
          vertex[p] = p;
          break;
        }
        if (hash[q] == hash[p] && keys[q] == keys[p]) {
          vertex[p] = q;
          break;
        }
        i = (i + 1) & mask;
      }
    }
  });
  return vertex;
}

// How many distinct edges are used once, and how many three times or more: the edges of
// every triangle as unordered vertex pairs, counted bucket by bucket.
void count_edges(const std::vector<uint32_t>& vertex, size_t n, int64_t& open, int64_t& nonmanifold) {
  std::vector<uint64_t> pairs(3 * n), hash(3 * n);
  meshkit::parallel_for(n, [&](size_t begin, size_t end) {
    for (size_t t = begin; t < end; ++t)
      for (size_t e = 0; e < 3; ++e) {
        uint64_t a = vertex[3 * t + e], b = vertex[3 * t + (e + 1) % 3];
        if (b < a) std::swap(a, b);
        pairs[3 * t + e] = (a << 32) | b;
        hash[3 * t + e] = meshkit::mix(pairs[3 * t + e]);
      }
  });
  Buckets buckets(hash);
  std::vector<int64_t> opens(Buckets::kCount, 0), multiples(Buckets::kCount, 0);
  buckets.each([&](size_t b) {
    std::vector<uint64_t> mine;
    mine.reserve(buckets.start[b + 1] - buckets.start[b]);
    for (size_t o = buckets.start[b]; o < buckets.start[b + 1]; ++o) mine.push_back(pairs[buckets.order[o]]);
    std::sort(mine.begin(), mine.end());
    for (size_t i = 0; i < mine.size();) {
      size_t j = i + 1;
      while (j < mine.size() && mine[j] == mine[i]) ++j;
      if (j - i == 1) ++opens[b];
      else if (j - i >= 3) ++multiples[b];
      i = j;
    }
  });
  for (size_t b = 0; b < Buckets::kCount; ++b) {
    open += opens[b];
    nonmanifold += multiples[b];
  }
}
}  // namespace

namespace {
// The lowest and highest corner (NaN kept as NumPy's minimum and maximum keep it) and the
// reference size of a surface: its largest extent, 1 when that is 0.
double surface_bounds(const double* tri, size_t n, double lo[3], double hi[3]) {
  const size_t corners = 3 * n;
  const size_t chunks = meshkit::chunk_count(corners);
  std::vector<std::array<double, 6>> box(chunks);
  meshkit::parallel_chunks(corners, [&](size_t chunk, size_t begin, size_t end) {
    std::array<double, 6> bx;
    for (size_t d = 0; d < 3; ++d) bx[d] = bx[d + 3] = tri[3 * begin + d];
    for (size_t p = begin; p < end; ++p)
      for (size_t d = 0; d < 3; ++d) {
        bx[d] = meshkit::nan_min(bx[d], tri[3 * p + d]);
        bx[d + 3] = meshkit::nan_max(bx[d + 3], tri[3 * p + d]);
      }
    box[chunk] = bx;
  });
  for (int d = 0; d < 3; ++d) lo[d] = hi[d] = tri[d];
  for (const auto& bx : box)
    for (int d = 0; d < 3; ++d) {
      lo[d] = meshkit::nan_min(lo[d], bx[static_cast<size_t>(d)]);
      hi[d] = meshkit::nan_max(hi[d], bx[static_cast<size_t>(d) + 3]);
    }
  double size = meshkit::nan_max(meshkit::nan_max(hi[0] - lo[0], hi[1] - lo[1]), hi[2] - lo[2]);
  return size == 0.0 ? 1.0 : size;
}
}  // namespace

std::vector<size_t> uncollapsed_triangles(const double* tri, size_t n) {
  if (3 * n >= UINT32_MAX) throw std::length_error("too many triangles to check");
  double lo[3], hi[3];
  const double s = surface_bounds(tri, n, lo, hi);
  const std::vector<uint32_t> vertex = merge_corners(tri, 3 * n, lo, 1e-9 * s);
  std::vector<size_t> kept;
  kept.reserve(n);
  for (size_t t = 0; t < n; ++t) {
    const uint32_t* v = vertex.data() + 3 * t;
    if (v[0] != v[1] && v[1] != v[2] && v[0] != v[2]) kept.push_back(t);
  }
  return kept;
}

SurfaceCheck check_surface(const double* tri, size_t n) {
  SurfaceCheck r;
  const size_t corners = 3 * n;
  if (corners >= UINT32_MAX) throw std::length_error("too many triangles to check");
  const double s = surface_bounds(tri, n, r.lo, r.hi);

  // vertices: corners on one grid point are one vertex; then the edges between them
  std::vector<uint32_t> vertex = merge_corners(tri, corners, r.lo, 1e-9 * s);
  count_edges(vertex, n, r.open_edges, r.nonmanifold_edges);

  std::vector<double> twice_area(n), triple(n);
  std::vector<int64_t> degenerate(meshkit::chunk_count(n), 0);
  const double threshold = 1e-12 * s * s;
  meshkit::parallel_chunks(n, [&](size_t chunk, size_t begin, size_t end) {
    for (size_t t = begin; t < end; ++t) {
      V3 a = meshkit::load(tri + 9 * t), b = meshkit::load(tri + 9 * t + 3), c = meshkit::load(tri + 9 * t + 6);
      twice_area[t] = meshkit::norm(meshkit::cross(b - a, c - a));
      triple[t] = meshkit::dot(a, meshkit::cross(b, c));
      degenerate[chunk] += twice_area[t] <= threshold;
    }
  });
  for (int64_t d : degenerate) r.degenerate += d;
  r.area = kx::parity::numpy_sum(twice_area.data(), n) / 2.0;
  r.volume = kx::parity::numpy_sum(triple.data(), n) / 6.0;
  return r;
}

namespace {

// Every edge once per triangle (its vertex pair, its triangle), sorted so that the triangles of
// one edge stand together.
std::vector<std::pair<uint64_t, uint32_t>> sorted_edges(const std::vector<uint32_t>& vertex, size_t n) {
  std::vector<std::pair<uint64_t, uint32_t>> edges(3 * n);
  for (size_t t = 0; t < n; ++t)
    for (size_t e = 0; e < 3; ++e) {
      uint64_t a = vertex[3 * t + e], b = vertex[3 * t + (e + 1) % 3];
      if (b < a) std::swap(a, b);
      edges[3 * t + e] = {(a << 32) | b, static_cast<uint32_t>(t)};
    }
  std::sort(edges.begin(), edges.end());
  return edges;
}

// Groups of triangles joined one pair at a time (union by root, paths halved).
struct Roots {
  std::vector<uint32_t> root;
  explicit Roots(size_t n) : root(n) { std::iota(root.begin(), root.end(), 0u); }
  uint32_t find(uint32_t t) {
    while (root[t] != t) t = root[t] = root[root[t]];
    return t;
  }
  void join(uint32_t a, uint32_t b) { root[find(a)] = find(b); }
};

}  // namespace

bool all_patches_flat(const double* tri, size_t n, double feature_angle) {
  const SurfaceCheck box = check_surface(tri, n);
  double size = std::max({box.hi[0] - box.lo[0], box.hi[1] - box.lo[1], box.hi[2] - box.lo[2]});
  if (!(size > 0.0)) size = 1.0;
  const std::vector<uint32_t> vertex = merge_corners(tri, 3 * n, box.lo, 1e-9 * size);
  std::vector<V3> normal(n);
  for (size_t t = 0; t < n; ++t) {
    V3 a = meshkit::load(tri + 9 * t), b = meshkit::load(tri + 9 * t + 3), c = meshkit::load(tri + 9 * t + 6);
    V3 m = meshkit::cross(b - a, c - a);
    const double len = meshkit::norm(m);
    normal[t] = len > 0.0 ? (1.0 / len) * m : V3{0.0, 0.0, 0.0};
  }
  const std::vector<std::pair<uint64_t, uint32_t>> edges = sorted_edges(vertex, n);
  Roots roots(n);
  auto find = [&](uint32_t t) { return roots.find(t); };
  const double smooth = std::cos(feature_angle);
  for (size_t i = 0; i < edges.size();) {
    size_t j = i + 1;
    while (j < edges.size() && edges[j].first == edges[i].first) ++j;
    const uint32_t s = edges[i].second, t = edges[i + 1 < j ? i + 1 : i].second;
    if (j - i == 2 && meshkit::dot(normal[s], normal[t]) >= smooth) roots.join(s, t);
    i = j;
  }
  // Connected triangles that all face one way lie in one plane.
  const double same = std::cos(1e-6);
  for (uint32_t t = 0; t < n; ++t)
    if (meshkit::dot(normal[t], normal[find(t)]) < same) return false;
  return true;
}

namespace {

struct Box3 {
  V3 lo, hi;
  bool meets(const Box3& o) const {
    return lo.x <= o.hi.x && o.lo.x <= hi.x && lo.y <= o.hi.y && o.lo.y <= hi.y && lo.z <= o.hi.z && o.lo.z <= hi.z;
  }
  void add(V3 p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
};

V3 corner(const double* tri, size_t t, size_t c) { return meshkit::load(tri + 9 * t + 3 * c); }

Box3 triangle_box(const double* tri, size_t t) {
  Box3 b{corner(tri, t, 0), corner(tri, t, 0)};
  b.add(corner(tri, t, 1));
  b.add(corner(tri, t, 2));
  return b;
}

// A tree of boxes over triangles, each box padded by pad, split at the median of the longest
// side: the triangles near a box, or along the ray of meshkit::ray_crosses, in log n.
class TriangleTree {
 public:
  TriangleTree(const double* tri, size_t n, double pad) : boxes_(n), order_(n) {
    for (size_t t = 0; t < n; ++t) {
      boxes_[t] = triangle_box(tri, t);
      boxes_[t].lo = boxes_[t].lo - V3{pad, pad, pad};
      boxes_[t].hi = boxes_[t].hi + V3{pad, pad, pad};
    }
    std::iota(order_.begin(), order_.end(), 0u);
    nodes_.reserve(2 * n / kLeaf + 2);
    if (n > 0) build(0, static_cast<uint32_t>(n));
  }
  // f(t) for every triangle whose box meets b
  template <class F>
  void near(const Box3& b, F&& f) const {
    visit([&](const Box3& box) { return box.meets(b); }, f);
  }
  // f(t) for every triangle whose box the ray from p along d meets
  template <class F>
  void along_ray(V3 p, V3 dir, F&& f) const {
    const double d[3] = {dir.x, dir.y, dir.z};
    const double o[3] = {p.x, p.y, p.z};
    visit([&](const Box3& box) {
      const double lo[3] = {box.lo.x, box.lo.y, box.lo.z}, hi[3] = {box.hi.x, box.hi.y, box.hi.z};
      double t0 = 0.0, t1 = meshkit::kInf;
      for (int k = 0; k < 3; ++k) {
        double a = (lo[k] - o[k]) / d[k], b = (hi[k] - o[k]) / d[k];
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
      }
      return t0 <= t1;
    }, f);
  }

 private:
  static constexpr uint32_t kLeaf = 4;
  struct Node {
    Box3 box;
    uint32_t begin, end;
    int64_t left = -1, right = -1;
  };
  std::vector<Box3> boxes_;
  std::vector<uint32_t> order_;
  std::vector<Node> nodes_;

  int64_t build(uint32_t begin, uint32_t end) {
    Box3 box = boxes_[order_[begin]];
    for (uint32_t i = begin + 1; i < end; ++i) {
      box.add(boxes_[order_[i]].lo);
      box.add(boxes_[order_[i]].hi);
    }
    const int64_t at = static_cast<int64_t>(nodes_.size());
    nodes_.push_back({box, begin, end});
    if (end - begin <= kLeaf) return at;
    const V3 span = box.hi - box.lo;
    const int axis = span.x >= span.y && span.x >= span.z ? 0 : span.y >= span.z ? 1 : 2;
    auto centre = [&](uint32_t t) {
      const Box3& b = boxes_[t];
      return axis == 0 ? b.lo.x + b.hi.x : axis == 1 ? b.lo.y + b.hi.y : b.lo.z + b.hi.z;
    };
    const uint32_t mid = begin + (end - begin) / 2;
    std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                     [&](uint32_t a, uint32_t b) { return centre(a) < centre(b); });
    const int64_t left = build(begin, mid), right = build(mid, end);
    nodes_[static_cast<size_t>(at)].left = left;
    nodes_[static_cast<size_t>(at)].right = right;
    return at;
  }
  template <class Test, class F>
  void visit(Test&& test, F&& f) const {
    if (nodes_.empty()) return;
    std::vector<int64_t> stack{0};
    while (!stack.empty()) {
      const Node& node = nodes_[static_cast<size_t>(stack.back())];
      stack.pop_back();
      if (!test(node.box)) continue;
      if (node.left < 0) {
        for (uint32_t i = node.begin; i < node.end; ++i)
          if (test(boxes_[order_[i]])) f(order_[i]);
      } else {
        stack.push_back(node.left);
        stack.push_back(node.right);
      }
    }
  }
};

// The distance from p to the triangle abc (its closest point by the triangle's regions).
double point_triangle_distance(V3 p, V3 a, V3 b, V3 c) {
  const V3 ab = b - a, ac = c - a, ap = p - a;
  const double d1 = meshkit::dot(ab, ap), d2 = meshkit::dot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return meshkit::norm(ap);
  const V3 bp = p - b;
  const double d3 = meshkit::dot(ab, bp), d4 = meshkit::dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return meshkit::norm(bp);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return meshkit::norm(p - (a + (d1 / (d1 - d3)) * ab));
  const V3 cp = p - c;
  const double d5 = meshkit::dot(ab, cp), d6 = meshkit::dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return meshkit::norm(cp);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return meshkit::norm(p - (a + (d2 / (d2 - d6)) * ac));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return meshkit::norm(p - (b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b)));
  const double den = va + vb + vc;
  if (!(std::abs(den) > 0)) return meshkit::norm(ap);  // a triangle without area: its corner
  return meshkit::norm(p - (a + (vb / den) * ab + (vc / den) * ac));
}

// The distance between the segments p1q1 and p2q2.
double segment_distance(V3 p1, V3 q1, V3 p2, V3 q2) {
  const V3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  const double a = meshkit::dot(d1, d1), e = meshkit::dot(d2, d2), f = meshkit::dot(d2, r);
  double s = 0, t = 0;
  if (a <= 0 && e <= 0) return meshkit::norm(r);
  if (a <= 0) {
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = meshkit::dot(d1, r);
    if (e <= 0) {
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = meshkit::dot(d1, d2), den = a * e - b * b;
      s = den > 0 ? std::clamp((b * f - c * e) / den, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      if (t < 0) {
        t = 0;
        s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1) {
        t = 1;
        s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  return meshkit::norm((p1 + s * d1) - (p2 + t * d2));
}

// Whether the segment pq passes through the triangle t (within tol of it), its ends on either
// side of the triangle's plane by more than tol.
bool pierces(V3 p, V3 q, const V3 t[3], double tol) {
  V3 n = meshkit::cross(t[1] - t[0], t[2] - t[0]);
  const double len = meshkit::norm(n);
  if (!(len > 0)) return false;
  n = n / len;
  const double dp = meshkit::dot(p - t[0], n), dq = meshkit::dot(q - t[0], n);
  if (!((dp > tol && dq < -tol) || (dp < -tol && dq > tol))) return false;
  return point_triangle_distance(p + (dp / (dp - dq)) * (q - p), t[0], t[1], t[2]) <= tol;
}

// Whether the ray from p along d crosses the triangle abc (Moller-Trumbore): 1 it does, 0 it
// does not, -1 it passes so near an edge or a corner that the count is in doubt.
int ray_hit(V3 p, V3 d, V3 a, V3 b, V3 c) {
  constexpr double kNear = 1e-9;
  const V3 e1 = b - a, e2 = c - a, h = meshkit::cross(d, e2);
  const double det = meshkit::dot(e1, h);
  const double scale = meshkit::norm(e1) * meshkit::norm(e2);
  if (!(std::abs(det) > kNear * scale)) return 0;  // along the triangle's plane: its neighbours count
  const V3 s = p - a;
  const double u = meshkit::dot(s, h) / det;
  const V3 q = meshkit::cross(s, e1);
  const double v = meshkit::dot(d, q) / det;
  const double t = meshkit::dot(e2, q) / det;
  if (u < -kNear || v < -kNear || u + v > 1 + kNear || t <= 0) return 0;
  if (u < kNear || v < kNear || u + v > 1 - kNear) return -1;
  return 1;
}

// Whether the triangles t and u come within tol of one another.
bool triangles_meet(const V3 t[3], const V3 u[3], double tol) {
  for (int e = 0; e < 3; ++e)
    if (pierces(t[e], t[(e + 1) % 3], u, tol) || pierces(u[e], u[(e + 1) % 3], t, tol)) return true;
  for (int k = 0; k < 3; ++k)
    if (point_triangle_distance(t[k], u[0], u[1], u[2]) <= tol ||
        point_triangle_distance(u[k], t[0], t[1], t[2]) <= tol)
      return true;
  for (int e = 0; e < 3; ++e)
    for (int f = 0; f < 3; ++f)
      if (segment_distance(t[e], t[(e + 1) % 3], u[f], u[(f + 1) % 3]) <= tol) return true;
  return false;
}

// Joins the triangles that meet at one edge (vertices va, vb) in pairs that close one wedge of
// solid each: around the edge, every triangle whose solid lies ahead (counter-clockwise about
// va -> vb) is joined to the next one. Coincident triangles (two bodies sharing a face) sort
// with the one whose solid lies behind first. False when the triangles make no such pairs
// (a degenerate triangle, or faces turned against their neighbours).
bool join_around(const double* tri, const std::vector<uint32_t>& vertex, uint64_t key,
                 const std::pair<uint64_t, uint32_t>* at, size_t count, bool outward, Roots& roots) {
  const uint32_t va = static_cast<uint32_t>(key >> 32), vb = static_cast<uint32_t>(key & 0xffffffffu);
  const V3 a = meshkit::load(tri + 3 * size_t(va)), b = meshkit::load(tri + 3 * size_t(vb));
  const double len = meshkit::norm(b - a);
  if (!(len > 0)) return false;
  const V3 e = (b - a) / len;
  struct Side {
    double angle;
    bool ahead;
    uint32_t t;
  };
  std::vector<Side> sides;
  V3 u0{}, u1{};
  for (size_t i = 0; i < count; ++i) {
    const uint32_t t = at[i].second;
    size_t k = 3;
    for (size_t c = 0; c < 3; ++c)
      if (vertex[3 * size_t(t) + c] != va && vertex[3 * size_t(t) + c] != vb) k = c;
    if (k == 3) return false;
    V3 r = corner(tri, t, k) - a;
    r = r - meshkit::dot(r, e) * e;
    const double rl = meshkit::norm(r);
    if (!(rl > 0)) return false;
    r = r / rl;
    if (i == 0) u0 = r, u1 = meshkit::cross(e, r);
    double angle = std::atan2(meshkit::dot(r, u1), meshkit::dot(r, u0));
    if (angle < 0) angle += 2 * M_PI;
    if (angle > 2 * M_PI - 1e-9) angle = 0;
    const V3 nrm = meshkit::cross(corner(tri, t, 1) - corner(tri, t, 0), corner(tri, t, 2) - corner(tri, t, 0));
    const double toward = meshkit::dot(nrm, meshkit::cross(e, r));
    if (toward == 0) return false;
    sides.push_back({angle, (toward < 0) == outward, t});
  }
  std::sort(sides.begin(), sides.end(), [](const Side& x, const Side& y) { return x.angle < y.angle; });
  for (size_t i = 0; i < sides.size();) {
    size_t j = i + 1;
    while (j < sides.size() && sides[j].angle - sides[j - 1].angle <= 1e-9) ++j;
    std::stable_sort(sides.begin() + static_cast<std::ptrdiff_t>(i), sides.begin() + static_cast<std::ptrdiff_t>(j),
                     [](const Side& x, const Side& y) { return !x.ahead && y.ahead; });
    i = j;
  }
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  for (size_t i = 0; i < sides.size(); ++i) {
    const Side& next = sides[(i + 1) % sides.size()];
    if (sides[i].ahead == next.ahead) return false;
    if (sides[i].ahead) pairs.emplace_back(sides[i].t, next.t);
  }
  for (const auto& [s, t] : pairs) roots.join(s, t);
  return true;
}

}  // namespace

Shells closed_shells(const double* tri, size_t n) {
  const SurfaceCheck box = check_surface(tri, n);
  double size = std::max({box.hi[0] - box.lo[0], box.hi[1] - box.lo[1], box.hi[2] - box.lo[2]});
  if (!(size > 0.0)) size = 1.0;
  const std::vector<uint32_t> vertex = merge_corners(tri, 3 * n, box.lo, 1e-9 * size);
  const std::vector<std::pair<uint64_t, uint32_t>> edges = sorted_edges(vertex, n);
  Roots roots(n);
  auto find = [&](uint32_t t) { return roots.find(t); };
  for (size_t i = 0; i < edges.size();) {
    size_t j = i + 1;
    while (j < edges.size() && edges[j].first == edges[i].first) ++j;
    if (j - i == 2 || (j - i > 2 && !join_around(tri, vertex, edges[i].first, edges.data() + i, j - i,
                                                  box.volume >= 0, roots)))
      for (size_t k = i + 1; k < j; ++k) roots.join(edges[k].second, edges[i].second);
    i = j;
  }
  Shells out;
  std::vector<int> shell_of(n, -1);
  std::vector<std::vector<uint32_t>> members;
  for (uint32_t t = 0; t < n; ++t) {
    const uint32_t r = find(t);
    if (shell_of[r] < 0) {
      shell_of[r] = static_cast<int>(members.size());
      members.emplace_back();
      Shell s;
      s.first = t;
      for (int d = 0; d < 3; ++d) s.lo[d] = s.hi[d] = tri[9 * t + d];
      out.shells.push_back(s);
    }
    const int k = shell_of[r];
    shell_of[t] = k;
    members[static_cast<size_t>(k)].push_back(t);
    Shell& s = out.shells[static_cast<size_t>(k)];
    ++s.triangles;
    for (int c = 0; c < 3; ++c)
      for (int d = 0; d < 3; ++d) {
        s.lo[d] = std::min(s.lo[d], tri[9 * t + 3 * c + d]);
        s.hi[d] = std::max(s.hi[d], tri[9 * t + 3 * c + d]);
      }
  }
  const size_t m = out.shells.size();
  if (m < 2) return out;
  auto meet = [&](int a, int b, bool crossing) {
    if (out.touching && (out.crossing || !crossing)) return;
    out.touching = true;
    out.crossing = crossing;
    out.pair[0] = std::min(a, b);
    out.pair[1] = std::max(a, b);
  };
  // A corner shared by two shells: they touch.
  std::vector<int> owner(3 * n, -1);
  for (size_t c = 0; c < 3 * n; ++c) {
    int& o = owner[vertex[c]];
    const int k = shell_of[c / 3];
    if (o < 0) o = k;
    else if (o != k) meet(o, k, false);
  }
  // Triangles of two shells that come near one another: the shells touch, and cross where a
  // point of one triangle lies inside the other shell, off its surface.
  const double tol = 1e-6 * size;
  const TriangleTree tree(tri, n, tol);
  // 1 when p lies inside shell k, off its surface; 0 outside it; -1 on it.
  auto where = [&](V3 p, int k) {
    bool on = false;
    tree.near({p, p}, [&](uint32_t t) {
      on = on || (shell_of[t] == k && point_triangle_distance(p, corner(tri, t, 0), corner(tri, t, 1),
                                                                corner(tri, t, 2)) <= tol);
    });
    if (on) return -1;
    // rays that pass near an edge are tried again along another direction
    static const V3 directions[] = {{0.8660254037844386, 0.4330127018922193, 0.2706},
                                    {-0.3826834323650898, 0.8191520442889918, 0.4271},
                                    {0.2588190451025208, -0.5150380749100542, 0.8171},
                                    {-0.6427876096865393, -0.3420201433256687, -0.6851}};
    int count = 0;
    for (const V3& d : directions) {
      count = 0;
      bool doubt = false;
      tree.along_ray(p, d, [&](uint32_t t) {
        if (doubt || shell_of[t] != k) return;
        const int hit = ray_hit(p, d, corner(tri, t, 0), corner(tri, t, 1), corner(tri, t, 2));
        if (hit < 0) doubt = true;
        else count += hit;
      });
      if (!doubt) break;
    }
    return count % 2;
  };
  // Shells that meet cross where one has points both inside the other and outside it, off its
  // surface: the corners, the edges' midpoints and the centres of its triangles near the other.
  std::map<std::pair<int, int>, int> sides;  // (shell, other) -> 1 inside, 2 outside, 3 both
  std::set<std::pair<uint32_t, int>> sampled;
  auto side = [&](int k, int l, int w) {
    if (w < 0) return;
    int& f = sides[{k, l}];
    f |= w == 1 ? 1 : 2;
    if (f == 3) meet(k, l, true);
  };
  auto sample = [&](uint32_t t, int l) {
    if (!sampled.insert({t, l}).second) return;
    const V3 c[3] = {corner(tri, t, 0), corner(tri, t, 1), corner(tri, t, 2)};
    side(shell_of[t], l, where((1.0 / 3.0) * (c[0] + c[1] + c[2]), l));
    for (int e = 0; e < 3; ++e) {
      side(shell_of[t], l, where(c[e], l));
      side(shell_of[t], l, where(0.5 * (c[e] + c[(e + 1) % 3]), l));
    }
  };
  std::vector<bool> near_other(m, false);
  for (size_t i = 0; i < m; ++i)
    for (size_t j = i + 1; j < m; ++j) {
      const Shell &a = out.shells[i], &b = out.shells[j];
      bool meets = true;
      for (int d = 0; d < 3; ++d) meets = meets && a.lo[d] - tol <= b.hi[d] && b.lo[d] - tol <= a.hi[d];
      if (meets) near_other[i] = near_other[j] = true;
    }
  for (uint32_t t = 0; t < n && !out.crossing; ++t) {
    const int k = shell_of[t];
    if (!near_other[static_cast<size_t>(k)]) continue;
    const V3 mine[3] = {corner(tri, t, 0), corner(tri, t, 1), corner(tri, t, 2)};
    tree.near(triangle_box(tri, t), [&](uint32_t u) {
      const int l = shell_of[u];
      if (u <= t || l == k || out.crossing) return;
      const V3 theirs[3] = {corner(tri, u, 0), corner(tri, u, 1), corner(tri, u, 2)};
      if (!triangles_meet(mine, theirs, tol)) return;
      meet(k, l, false);
      sample(t, l);
      sample(u, k);
    });
  }
  // Which shells hold which: the first and a farthest corner of each, tested against every
  // shell whose box holds its box; the two disagree for shells that cross.
  std::vector<std::vector<bool>> in(m, std::vector<bool>(m, false));
  for (size_t i = 0; i < m; ++i) {
    const std::vector<uint32_t>& mine = members[i];
    const double* first = tri + 9 * mine.front();
    size_t far = 0;
    double best = -1.0;
    for (size_t c = 0; c < 3 * mine.size(); ++c) {
      const double* q = tri + 9 * mine[c / 3] + 3 * (c % 3);
      double dd = 0;
      for (int d = 0; d < 3; ++d) dd += (q[d] - first[d]) * (q[d] - first[d]);
      if (dd > best) best = dd, far = c;
    }
    const V3 p1 = meshkit::load(first), p2 = meshkit::load(tri + 9 * mine[far / 3] + 3 * (far % 3));
    for (size_t j = 0; j < m; ++j) {
      if (i == j) continue;
      const Shell &a = out.shells[i], &b = out.shells[j];
      bool boxed = true;
      for (int d = 0; d < 3; ++d) boxed = boxed && b.lo[d] <= a.lo[d] && a.hi[d] <= b.hi[d];
      if (!boxed) continue;
      const int k = static_cast<int>(j);
      const int one = where(p1, k), two = where(p2, k);
      side(static_cast<int>(i), k, one);
      side(static_cast<int>(i), k, two);
      in[i][j] = one != 0 && two != 0 && (one == 1 || two == 1);
    }
  }
  for (size_t i = 0; i < m; ++i) {
    int depth = 0;
    for (size_t j = 0; j < m; ++j) depth += in[i][j];
    if (depth % 2 == 0) continue;
    // the one right around it: held by all that hold the others
    for (size_t j = 0; j < m; ++j) {
      if (!in[i][j]) continue;
      int around = 0;
      for (size_t k = 0; k < m; ++k) around += in[j][k];
      if (around == depth - 1) out.shells[i].holder = static_cast<int>(j);
    }
  }
  return out;
}

}  // namespace kx::triangles
