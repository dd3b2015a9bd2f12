/*
 * Turns mesh faces and field values into the flat arrays a scene draws, and does the small sums
 * for texts and the colour scale. Faces come as one run of corners with a count each, so the loops
 * over them carry a running offset. Triangle rows are the common currency: triangulate and
 * split_faces make them in different orders, and normals, colours and fractions are then written
 * row by row to match. FacetIndex depends on the order of triangulate to lead from a mesh facet
 * back to its rows. The functions keep no state between calls.
 */
#include "scene_math.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kx_parity.hpp"

namespace kx::gpuside {

namespace {

void cross_at(const double* p0, const double* p1, const double* p2, double* n) {
  const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  const double b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
  n[0] = a[1] * b[2] - a[2] * b[1];
  n[1] = a[2] * b[0] - a[0] * b[2];
  n[2] = a[0] * b[1] - a[1] * b[0];
}

// The floor on the length avoids dividing by zero, so a zero vector comes out as zeros and not
// NaN.
void unit_into(const double* v, double* out) {
  const double len = std::max(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1e-300);
  for (int j = 0; j < 3; ++j) out[j] = v[j] / len;
}

template <std::size_t N>
std::array<std::int64_t, N> sorted(std::array<std::int64_t, N> k) {
  std::sort(k.begin(), k.end());
  return k;
}

}  // namespace

std::vector<std::int64_t> triangulate(const Faces& f) {
  std::vector<std::int64_t> tris, first, second;
  std::size_t at = 0;
  for (std::size_t i = 0; i < f.n; ++i) {
    const std::int64_t* c = f.corners + at;
    if (f.counts[i] == 3) {
      tris.insert(tris.end(), c, c + 3);
    } else if (f.counts[i] == 4) {
      // Halves are gathered apart so that all first halves precede all second halves. Faces of 4,
      // 3 and 4 corners give the triangle as row 0, first halves as rows 1 and 2, second halves as
      // rows 3 and 4.
      first.insert(first.end(), {c[0], c[1], c[2]});
      second.insert(second.end(), {c[0], c[2], c[3]});
    }
    // A face of another size adds no row, but its corners must still be stepped over or each later
    // face would read the wrong ones.
    at += static_cast<std::size_t>(std::max(f.counts[i], 0));
  }
  tris.insert(tris.end(), first.begin(), first.end());
  tris.insert(tris.end(), second.begin(), second.end());
  return tris;
}

void split_faces(const Faces& f, const std::int64_t* owner, std::vector<std::int64_t>& tri,
                 std::vector<std::int64_t>& tri_owner) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < f.n; ++i) {
    const std::int64_t* c = f.corners + at;
    if (f.counts[i] == 3) {
      tri.insert(tri.end(), c, c + 3);
      tri_owner.push_back(owner[i]);
    } else {
      tri.insert(tri.end(), {c[0], c[1], c[2], c[0], c[2], c[3]});
      // owner is indexed by face but tri_owner by triangle, so the owner goes in once per half to
      // keep both outputs in step.
      tri_owner.insert(tri_owner.end(), {owner[i], owner[i]});
    }
    at += static_cast<std::size_t>(std::max(f.counts[i], 0));
  }
}

void flat_normals(const double* P, std::size_t n, double* out) {
  for (std::size_t t = 0; t < n; ++t) {
    const double* p = P + 9 * t;
    double v[3], u[3];
    cross_at(p, p + 3, p + 6, v);
    unit_into(v, u);
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 3; ++j) out[9 * t + 3 * c + j] = u[j];
  }
}

bool face_normals(const double* X, std::size_t n_nodes, const std::int64_t* T, const std::size_t* start,
                  std::size_t n_faces, double* out) {
  const std::size_t rows = n_faces ? start[n_faces] : 0;
  // All indices are checked before anything is summed, so a false return leaves out untouched.
  // start needs n_faces + 1 entries, the last being the total number of rows.
  for (std::size_t i = 0; i < 3 * rows; ++i)
    if (T[i] < 0 || static_cast<std::size_t>(T[i]) >= n_nodes) return false;
  // One accumulator for the whole part; only the rows a face touched are cleared after it.
  std::vector<double> acc(3 * n_nodes, 0.0);
  for (std::size_t f = 0; f < n_faces; ++f) {
    for (std::size_t t = start[f]; t < start[f + 1]; ++t) {
      const std::int64_t* r = T + 3 * t;
      double n[3];
      // The cross product is left unscaled: its length is twice the triangle's area, which gives
      // the area weighting.
      cross_at(X + 3 * r[0], X + 3 * r[1], X + 3 * r[2], n);
      for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 3; ++j) acc[3 * r[c] + j] += n[j];
    }
    // This waits for a second pass because a node's sum is complete only after every triangle of
    // the face has been added.
    for (std::size_t t = start[f]; t < start[f + 1]; ++t)
      for (int c = 0; c < 3; ++c) unit_into(&acc[3 * T[3 * t + c]], out + 9 * t + 3 * c);
    // Without the clearing, a node on a border would carry this face's normals into the next face
    // and round off the crease.
    for (std::size_t t = start[f]; t < start[f + 1]; ++t)
      for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 3; ++j) acc[3 * T[3 * t + c] + j] = 0.0;
  }
  return true;
}

std::vector<std::int64_t> face_edges(const Faces& f) {
  std::vector<std::pair<std::int64_t, std::int64_t>> e;
  std::size_t at = 0;
  for (std::size_t i = 0; i < f.n; ++i) {
    const int k = f.counts[i];
    const std::int64_t* c = f.corners + at;
    for (int j = 0; j < k; ++j) {
      const std::int64_t a = c[j], b = c[(j + 1) % k];
      // Neighbouring faces usually run along a shared edge in opposite directions; ordering the
      // pair makes both copies equal. Triangles (0,1,2) and (2,1,3) give six pairs, of which (1,2)
      // occurs twice, leaving five.
      e.emplace_back(std::min(a, b), std::max(a, b));
    }
    at += static_cast<std::size_t>(std::max(k, 0));
  }
  std::sort(e.begin(), e.end());
  e.erase(std::unique(e.begin(), e.end()), e.end());
  std::vector<std::int64_t> out;
  out.reserve(2 * e.size());
  for (const auto& p : e) out.insert(out.end(), {p.first, p.second});
  return out;
}

void colour_by_tag(const std::int64_t* tags, std::size_t n, const Vec3& base, const std::int64_t* tag_list,
                   const double* colours, std::size_t n_tags, double* rgb) {
  std::unordered_map<std::int64_t, std::size_t> which;
  for (std::size_t i = 0; i < n_tags; ++i) which[tag_list[i]] = i;
  for (std::size_t t = 0; t < n; ++t) {
    const double* c = base.data();
    // With no tag list the tags are never read.
    if (!which.empty()) {
      auto it = which.find(tags[t]);
      if (it != which.end()) c = colours + 3 * it->second;
    }
    for (int j = 0; j < 3; ++j) rgb[3 * t + j] = c[j];
  }
}

// tri must come from triangulate on these same faces, since quad rows are computed from face
// counts and not looked up. With k = 1 triangle and m = 2 quads, the second quad (j = 1) has rows
// 2 and 4. If two triangles share the same corners, the later row is kept.
FacetIndex::FacetIndex(const Faces& faces, const std::vector<std::int64_t>& tri) {
  const std::size_t rows = tri.size() / 3;
  tris_.reserve(rows);
  for (std::size_t r = 0; r < rows; ++r) tris_[sorted<3>({tri[3 * r], tri[3 * r + 1], tri[3 * r + 2]})] = r;
  // The halves of the j-th face of four corners are rows k + j and k + m + j (see triangulate).
  std::size_t k = 0, m = 0;
  for (std::size_t i = 0; i < faces.n; ++i) {
    if (faces.counts[i] == 3) ++k;
    else if (faces.counts[i] == 4) ++m;
  }
  std::size_t at = 0, j = 0;
  for (std::size_t i = 0; i < faces.n; ++i) {
    const std::int64_t* c = faces.corners + at;
    if (faces.counts[i] == 4) {
      quads_[sorted<4>({c[0], c[1], c[2], c[3]})] = {k + j, k + m + j};
      ++j;
    }
    at += static_cast<std::size_t>(std::max(faces.counts[i], 0));
  }
}

// Only the first k columns are read, so mid-side nodes that follow the corners are ignored. The
// rows found may be fewer or more than the facets given.
std::vector<std::size_t> FacetIndex::rows_of(const std::int64_t* conn, std::size_t rows, std::size_t cols,
                                             int k) const {
  std::vector<std::size_t> out;
  auto tri = [&](std::int64_t a, std::int64_t b, std::int64_t c) {
    auto it = tris_.find(sorted<3>({a, b, c}));
    if (it != tris_.end()) out.push_back(it->second);
  };
  for (std::size_t r = 0; r < rows; ++r) {
    const std::int64_t* f = conn + r * cols;
    if (k == 3) {
      tri(f[0], f[1], f[2]);
      continue;
    }
    auto q = quads_.find(sorted<4>({f[0], f[1], f[2], f[3]}));
    if (q != quads_.end()) {
      out.insert(out.end(), q->second.begin(), q->second.end());
      continue;
    }
    // Reached when no boundary quad has these corners, as when the boundary there is made of
    // triangles. It matches only halves cut along the c0-c2 diagonal; a half not found is skipped.
    tri(f[0], f[1], f[2]);
    tri(f[0], f[2], f[3]);
  }
  return out;
}

bool corner_fractions(const double* values, std::size_t n_values, const std::int64_t* tri,
                      const std::int64_t* owner, std::size_t n, bool nodal, double lo, double hi, double* out) {
  double span = hi - lo;
  // A constant field would otherwise divide by zero; with lo = hi, values equal to lo get fraction
  // 0.
  if (span == 0) span = 1.0;
  for (std::size_t t = 0; t < n; ++t)
    for (int c = 0; c < 3; ++c) {
      const std::int64_t i = nodal ? tri[3 * t + c] : owner[t];
      // The check runs as rows are filled, so after a false return out may be partly written.
      if (i < 0 || static_cast<std::size_t>(i) >= n_values) return false;
      const double f = (values[i] - lo) / span;
      // NaN stays NaN: the surface clips what it can and shows the rest as it does.
      out[3 * t + c] = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
    }
  return true;
}

// Rounding lets boxes that differ only slightly share a key. lo (0, 0, 0) and hi (2, 1, 0.5) have
// span 2 and give 0, 0, 0, 1, 0.5, 0.25, then 0.3 for log10 of 2.
std::array<double, 7> fit_key(const Vec3& lo, const Vec3& hi) {
  double span = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  if (span == 0) span = 1.0;
  std::array<double, 7> k{};
  for (int i = 0; i < 3; ++i) {
    k[i] = kx::parity::round_digits(lo[i] / span, 2);
    k[3 + i] = kx::parity::round_digits(hi[i] / span, 2);
  }
  k[6] = kx::parity::round_digits(std::log10(span), 1);
  return k;
}

std::string tk_colour(double r, double g, double b) {
  auto byte = [](double c) {
    const double v = c * 255.0;
    // Written as !(v > 0) so that NaN also becomes 0 before the cast to int, which is undefined
    // for NaN. A component of 0.5 gives 127, or 7F.
    if (!(v > 0)) return 0;
    return v >= 255.0 ? 255 : static_cast<int>(v);
  };
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(r), byte(g), byte(b));
  return buf;
}

// Surfaces under 300 pixels count as 300, so the result runs from 165 up to 320, which is reached
// at a height of 582.
int bar_height(long long surface_height) {
  const double h = static_cast<double>(std::max(surface_height, 300LL));
  return std::min(320, static_cast<int>(0.55 * h));
}

// The floor of 86 holds up to 10 characters; 11 need 87.
int bar_width(std::size_t label_chars) { return std::max(86, 7 * static_cast<int>(label_chars) + 10); }

const char* tk_modifier(long long state) {
  if (state & 4) return "ctrl";
  if (state & 1) return "shift";
  if (state & 0x20008) return "alt";
  return "";
}

bool label_spot(double x, double y, double W, double H, long long& px, long long& py) {
  // Phrased as a positive test so that a NaN coordinate fails it. Point (10.7, 20.2) gives (13,
  // 18); a point within 2 pixels of the top can give a negative py.
  if (!(x >= 0 && x < W && y >= 0 && y < H)) return false;
  px = static_cast<long long>(x) + 3;
  py = static_cast<long long>(y) - 2;
  return true;
}

}  // namespace kx::gpuside
