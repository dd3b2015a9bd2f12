#include "stl_kernel.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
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

SurfaceCheck check_surface(const double* tri, size_t n) {
  SurfaceCheck r;
  const size_t corners = 3 * n;
  if (corners >= UINT32_MAX) throw std::length_error("too many triangles to check");
  // bounds, NaN kept as NumPy's minimum and maximum keep it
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
  for (int d = 0; d < 3; ++d) r.lo[d] = r.hi[d] = tri[d];
  for (const auto& bx : box)
    for (int d = 0; d < 3; ++d) {
      r.lo[d] = meshkit::nan_min(r.lo[d], bx[static_cast<size_t>(d)]);
      r.hi[d] = meshkit::nan_max(r.hi[d], bx[static_cast<size_t>(d) + 3]);
    }
  double size = meshkit::nan_max(meshkit::nan_max(r.hi[0] - r.lo[0], r.hi[1] - r.lo[1]), r.hi[2] - r.lo[2]);
  const double s = size == 0.0 ? 1.0 : size;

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

// Whether p lies inside the closed surface of the listed triangles.
bool inside(const V3& p, const double* tri, const std::vector<uint32_t>& list) {
  size_t crossings = 0;
  for (uint32_t t : list)
    crossings += meshkit::ray_crosses(p, meshkit::load(tri + 9 * t), meshkit::load(tri + 9 * t + 3),
                                      meshkit::load(tri + 9 * t + 6));
  return crossings % 2 == 1;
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
    for (; j < edges.size() && edges[j].first == edges[i].first; ++j) roots.join(edges[j].second, edges[i].second);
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
  // A corner shared by two shells: they touch.
  std::vector<int> owner(3 * n, -1);
  for (size_t c = 0; c < 3 * n; ++c) {
    int& o = owner[vertex[c]];
    const int k = shell_of[c / 3];
    if (o < 0) o = k;
    else if (o != k) out.touching = true;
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
      const bool one = inside(p1, tri, members[j]), two = inside(p2, tri, members[j]);
      if (one != two) out.touching = true;
      in[i][j] = one && two;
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
