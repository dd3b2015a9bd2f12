// Sampling, visibility runs, view frames, edge kinds and the hidden-line projection of a
// part's surface mesh.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "drawing_kernel.hpp"
#include "kx_parity.hpp"
#include "meshkit.hpp"

namespace kx::drawing {
namespace {

using meshkit::V3;
V3 row(const double* X, int64_t i) { return meshkit::load(X + 3 * i); }
V3 vec(const double* p) { return meshkit::load(p); }

constexpr double kCos2Degrees = 0.9993908270190958;
// The view's tolerance, times the part's size: pieces this close are on one line (or one
// circle), and a silhouette may zig-zag this far about the straight line it stands for (the
// facets of a surface meshed at 36 elements a turn and 1/50 of the part lie within 4.3e-4
// of the surface).
constexpr double kTidy = 5e-4;
// Runs of visibility shorter than this, times the part's size, between runs of the other
// kind are flicker (a line seen grazing the facets of its own surface).
constexpr double kFlicker = 2.5e-3;
// Silhouette pieces no longer than this, times the part's size, may be fragments of one arc
// (a fillet's outline met by several chains of its facets).
constexpr double kFragment = 0.05;

struct PairHash {
  size_t operator()(const std::pair<int64_t, int64_t>& p) const {
    return static_cast<size_t>(meshkit::mix(static_cast<uint64_t>(p.first) * 0x9e3779b97f4a7c15ULL ^
                                            static_cast<uint64_t>(p.second)));
  }
};
std::pair<int64_t, int64_t> key(int64_t a, int64_t b) { return a < b ? std::pair{a, b} : std::pair{b, a}; }

// The triangles met along a mesh edge: how many, and the face and normal of the first two.
struct EdgeInfo {
  size_t count = 0;
  double sagitta = 0;  // how far the curve may stand off the mesh edge
  int64_t tag[2] = {0, 0};
  std::array<double, 3> normal[2];
};

// Faces whose facets along a tangent edge turn less than 10 degrees from edge-on (|n . d| below
// its sine) are seen edge-on there: a cylinder's facets stand off its exact normal by half a
// facet's turn.
constexpr double kEdgeOnTangent = 0.17;

// A model edge that is an arc of a circle in space (or the whole circle): its centre, unit
// normal, radius, the unit vectors u (to the first node) and v = n x u, and the angle it
// turns through from u towards v.
struct Circle3 {
  V3 c, n, u, v;
  double r = 0, span = 0;
};

// One polyline to classify: its samples and what it is.
struct Job {
  bool curve = false;
  EdgeKind kind = EdgeKind::Sharp;
  const int64_t* nodes = nullptr;  // the model edge's polyline (curves only)
  size_t count = 0;
  std::vector<double> P3;  // samples, 3 per row
  size_t first = 0;        // its first row in the stacked samples
  std::optional<Circle3> circle;  // a model edge on a circle: sampled on the circle itself
  size_t face_first = 0, face_end = 0;  // a silhouette's face: its triangles in the stacked list
  // Its ends are looked at from a hair inside: an exact outline ends on the part's edge, where
  // the faces it meets would neither hide it nor let it be seen for certain.
  bool inset_ends = false;
  std::vector<double> probe;  // where its samples are looked at, when not at themselves
  std::vector<int64_t> bounds;  // the faces a circle seen face-on bounds, which hide none of it
  bool hidden_drawn = true;     // whether its hidden pieces are drawn
  // A model edge that is no circle in space whose view is an arc of one (the top edge of a
  // keyway's round end, on the shaft, seen from above): that circle's centre and radius.
  std::optional<std::array<double, 3>> flat_circle;
};

double mean(const std::vector<double>& v) { return parity::numpy_sum(v.data(), v.size()) / static_cast<double>(v.size()); }

}  // namespace

std::vector<double> sample(const double* P, size_t n, size_t c, int k) {
  if (n < 2) return std::vector<double>(P, P + n * c);
  std::vector<double> out;
  out.reserve((static_cast<size_t>(k) * (n - 1) + 1) * c);
  for (size_t i = 0; i + 1 < n; ++i)
    for (int j = 0; j < k; ++j) {
      const double t = static_cast<double>(j) / k;
      for (size_t d = 0; d < c; ++d) out.push_back(P[i * c + d] * (1 - t) + P[(i + 1) * c + d] * t);
    }
  for (size_t d = 0; d < c; ++d) out.push_back(P[(n - 1) * c + d]);
  return out;
}

Runs runs(const bool* hid, size_t n) {
  Runs r;
  size_t start = 0;
  for (size_t k = 1; k <= n; ++k) {
    if (k < n && hid[k] == hid[start]) continue;
    const size_t end = std::min(k + 1, n);
    const bool stub = !hid[start] && k - start == 1 && (start == 0 || k == n) && n >= 3;
    if (end - start >= 2 && !stub) (hid[start] ? r.hidden : r.visible).emplace_back(start, end);
    start = k;
  }
  return r;
}

void drop_lone_samples(std::vector<char>& hid) {
  if (hid.size() < 3) return;
  const std::vector<char> old(hid);
  for (size_t i = 1; i + 1 < old.size(); ++i)
    if (old[i - 1] == old[i + 1] && old[i] != old[i - 1]) hid[i] = old[i - 1];
}

void absorb_short_runs(std::vector<char>& hid, const std::vector<double>& s, double min_len) {
  const size_t n = hid.size();
  if (n < 3 || s.size() != n) return;
  while (true) {
    // Runs as [first, end) sample ranges; a run reaches to the first sample of the next.
    std::vector<std::pair<size_t, size_t>> r;
    for (size_t i = 0; i < n;) {
      size_t j = i;
      while (j < n && hid[j] == hid[i]) ++j;
      r.emplace_back(i, j);
      i = j;
    }
    size_t best = 0;
    double shortest = min_len;
    for (size_t k = 1; k + 1 < r.size(); ++k) {
      const double len = s[r[k].second] - s[r[k].first];
      if (len < shortest) best = k, shortest = len;
    }
    if (best == 0) return;
    for (size_t i = r[best].first; i < r[best].second; ++i) hid[i] = !hid[i];
  }
}

Frame view_frame(const double towards[3], const double up[3]) {
  Frame f;
  V3 t = vec(towards);
  t = t / meshkit::norm(t);
  V3 u = vec(up);
  u = u - meshkit::dot(u, t) * t;
  u = u / meshkit::norm(u);
  const V3 r = meshkit::cross(u, t);
  const V3* parts[3] = {&r, &u, &t};
  double* into[3] = {f.right, f.up, f.towards};
  for (int i = 0; i < 3; ++i) {
    into[i][0] = parts[i]->x;
    into[i][1] = parts[i]->y;
    into[i][2] = parts[i]->z;
  }
  return f;
}

const char* kind_name(EdgeKind k) { return k == EdgeKind::Seam ? "seam" : k == EdgeKind::Tangent ? "tangent" : "sharp"; }

EdgeKind kind_from_counts(size_t total, size_t seam, size_t smooth) {
  const double share = 0.8 * static_cast<double>(total);
  if (total > 0 && static_cast<double>(seam) >= share) return EdgeKind::Seam;
  if (total > 0 && static_cast<double>(smooth) >= share) return EdgeKind::Tangent;
  return EdgeKind::Sharp;
}

bool smooth_normals(const double a[3], const double b[3]) {
  return std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) > kCos2Degrees;
}

std::array<double, 3> unit_normal(const double* a, const double* b, const double* c) {
  const V3 A = vec(a), nrm = meshkit::cross(vec(b) - A, vec(c) - A);
  const V3 u = nrm / std::max(meshkit::norm(nrm), meshkit::kTiny);
  return {u.x, u.y, u.z};
}

namespace {
// The share of a face's area its projection keeps below which the face is seen edge-on
// (its facets lean by up to about 3 degrees off the true surface).
constexpr double kEdgeOn = 0.05;
// The cosine of 20 degrees: neighbouring facets of one round surface meshed at 28 or more
// elements a turn meet at less.
constexpr double kCosFacet = 0.9397;
// A curve turning more than this (60 degrees) at a node has a corner there, not a sagitta.
constexpr double kMaxTurn = M_PI / 3;

// Whether the nodes p (len of them) lie on the straight line through the first and the last.
bool straight(const double* X, const int64_t* p, size_t len, double size) {
  if (len < 2) return false;
  const V3 a = row(X, p[0]), b = row(X, p[len - 1]);
  const double L = meshkit::norm(b - a);
  if (!(L > 1e-9 * size)) return false;
  const V3 d = (b - a) / L;
  for (size_t k = 1; k + 1 < len; ++k) {
    const V3 w = row(X, p[k]) - a;
    if (meshkit::norm(w - meshkit::dot(w, d) * d) > 1e-6 * size) return false;
  }
  return true;
}
std::optional<Circle3> circle_in_space(const double* X, const int64_t* p, size_t len, double size) {
  const bool closed = len >= 2 && p[0] == p[len - 1];
  const size_t m = closed ? len - 1 : len;
  if (m < 4) return std::nullopt;
  const V3 A = row(X, p[0]), B = row(X, p[closed ? m / 3 : (m - 1) / 2]), C = row(X, p[closed ? 2 * m / 3 : m - 1]);
  const V3 a = A - C, b = B - C, axb = meshkit::cross(a, b);
  const double k = meshkit::dot(axb, axb);
  if (!(k > 1e-24 * size * size * size * size)) return std::nullopt;
  const V3 centre = C + meshkit::cross(meshkit::dot(a, a) * b - meshkit::dot(b, b) * a, axb) / (2 * k);
  Circle3 out;
  out.c = centre;
  out.n = axb / std::sqrt(k);
  out.r = meshkit::norm(A - centre);
  if (!(out.r > 0) || out.r > 100 * size) return std::nullopt;
  const double eps = 1e-6 * size;
  out.u = (A - centre) / out.r;
  out.v = meshkit::cross(out.n, out.u);
  double turn = 0, prev = 0;
  for (size_t i = 0; i < len; ++i) {
    const V3 w = row(X, p[i]) - centre;
    if (std::fabs(meshkit::dot(w, out.n)) > eps || std::fabs(meshkit::norm(w) - out.r) > eps) return std::nullopt;
    if (i == 0) continue;
    const double t = std::atan2(meshkit::dot(w, out.v), meshkit::dot(w, out.u));
    double d = t - prev;
    if (d > M_PI) d -= 2 * M_PI;
    if (d < -M_PI) d += 2 * M_PI;
    // The nodes go round one way, never more than a quarter turn at a time.
    if (std::fabs(d) > M_PI / 2 || (i > 1 && (d > 0) != (turn > 0)) || d == 0) return std::nullopt;
    turn += d;
    prev = t;
  }
  if (turn < 0) {
    out.n = -1.0 * out.n;
    out.v = -1.0 * out.v;
    turn = -turn;
  }
  if (closed ? std::fabs(turn - 2 * M_PI) > 1e-6 : turn > 2 * M_PI) return std::nullopt;
  out.span = closed ? 2 * M_PI : turn;
  return out;
}

// Samples on the exact circle: three to a mesh segment (no further apart than 10 degrees),
// with the points farthest right, left, up and down in the view among them.
std::vector<double> circle_samples(const Circle3& k, size_t segments, const V3& R, const V3& U) {
  const double step = std::min(M_PI / 18, k.span / (3.0 * static_cast<double>(std::max<size_t>(segments, 1))));
  const size_t n = static_cast<size_t>(std::ceil(k.span / step - 1e-9));
  std::vector<double> t;
  for (size_t i = 0; i <= n; ++i) t.push_back(k.span * static_cast<double>(i) / static_cast<double>(n));
  for (const V3& dir : {R, U}) {
    const double e = std::atan2(meshkit::dot(k.v, dir), meshkit::dot(k.u, dir));
    for (double x : {e, e + M_PI, e - M_PI, e + 2 * M_PI})
      if (x > 1e-9 && x < k.span - 1e-9) t.push_back(x);
  }
  std::sort(t.begin(), t.end());
  std::vector<double> pts;
  double last = -1;
  for (double x : t) {
    if (x - last < 1e-9) continue;
    last = x;
    const V3 q = k.c + k.r * (std::cos(x) * k.u + std::sin(x) * k.v);
    pts.insert(pts.end(), {q.x, q.y, q.z});
  }
  return pts;
}

// Each sample of the arc k (points on it, 3 per row) moved onto the chord of the model edge's
// polyline p (len nodes, going round k as it does) that spans its angle.
std::vector<double> on_chords(const Circle3& k, const double* X, const int64_t* p, size_t len, const std::vector<double>& P3) {
  std::vector<double> at(len, 0.0);
  for (size_t i = 1; i < len; ++i) {
    const V3 w = row(X, p[i]) - k.c;
    double a = std::atan2(meshkit::dot(w, k.v), meshkit::dot(w, k.u));
    while (a < at[i - 1] - 1e-9) a += 2 * M_PI;
    at[i] = a;
  }
  std::vector<double> out(P3.size());
  size_t seg = 0;
  for (size_t r = 0; r < P3.size() / 3; ++r) {
    const V3 w = vec(&P3[3 * r]) - k.c;
    double a = std::atan2(meshkit::dot(w, k.v), meshkit::dot(w, k.u));
    if (a < -1e-9) a += 2 * M_PI;
    if (r + 1 == P3.size() / 3 && a < 1e-9 && len > 1) a = at[len - 1];
    while (seg + 2 < len && at[seg + 1] < a) ++seg;
    const double span = at[seg + 1] - at[seg];
    const double f = std::clamp(span > 0 ? (a - at[seg]) / span : 0.0, 0.0, 1.0);
    const V3 q = (1 - f) * row(X, p[seg]) + f * row(X, p[seg + 1]);
    out[3 * r] = q.x, out[3 * r + 1] = q.y, out[3 * r + 2] = q.z;
  }
  return out;
}

// The point e put on the nearest polyline of `lines` that passes within tol of it, between
// the ends of the piece it is nearest to.
void pass_through(const std::array<double, 2>& e, std::initializer_list<std::vector<std::vector<double>>*> lines, double tol) {
  std::vector<double>* best = nullptr;
  size_t at = 0;
  bool moves = false;
  double nearest = tol;
  for (auto* group : lines)
    for (auto& P : *group)
      for (size_t i = 0; i + 3 < P.size(); i += 2) {
        const double ax = P[i], ay = P[i + 1], bx = P[i + 2], by = P[i + 3];
        if (std::min(ax, bx) > e[0] + tol || std::max(ax, bx) < e[0] - tol || std::min(ay, by) > e[1] + tol ||
            std::max(ay, by) < e[1] - tol)
          continue;
        const double dx = bx - ax, dy = by - ay, L2 = dx * dx + dy * dy;
        const double t = L2 > 0 ? std::clamp(((e[0] - ax) * dx + (e[1] - ay) * dy) / L2, 0.0, 1.0) : 0.0;
        const double d = std::hypot(e[0] - ax - t * dx, e[1] - ay - t * dy);
        if (d > nearest) continue;
        nearest = d;
        best = &P;
        at = t <= 0 ? i : i + 2;  // the point that moves onto e, or before which e goes
        moves = t <= 0 || t >= 1;
      }
  if (!best || nearest <= 1e-3 * tol) return;  // on it already
  if (moves) {
    (*best)[at] = e[0];
    (*best)[at + 1] = e[1];
  } else {
    best->insert(best->begin() + static_cast<std::ptrdiff_t>(at), {e[0], e[1]});
  }
}

}  // namespace

std::optional<std::array<double, 3>> circle_through(const double a[2], const double b[2], const double c[2]) {
  const double d = 2 * (a[0] * (b[1] - c[1]) + b[0] * (c[1] - a[1]) + c[0] * (a[1] - b[1]));
  if (d == 0) return std::nullopt;
  const double a2 = a[0] * a[0] + a[1] * a[1], b2 = b[0] * b[0] + b[1] * b[1], c2 = c[0] * c[0] + c[1] * c[1];
  const double cx = (a2 * (b[1] - c[1]) + b2 * (c[1] - a[1]) + c2 * (a[1] - b[1])) / d;
  const double cy = (a2 * (c[0] - b[0]) + b2 * (a[0] - c[0]) + c2 * (b[0] - a[0])) / d;
  return std::array<double, 3>{cx, cy, std::hypot(a[0] - cx, a[1] - cy)};
}

namespace {

// The circle (view centre x, y and radius) a model edge's polyline p of len nodes lies on in the
// view (every node within tol of it, turning one way through 10 degrees or more), with
// samples on it (3 per row, at most 10 degrees apart, every node's angle among them) at the
// depths along the polyline, and the matching points of its chords; none otherwise.
struct FlatArc {
  std::array<double, 3> circle;
  std::vector<double> samples, chords;
};
std::optional<FlatArc> flat_arc(const double* X, const int64_t* p, size_t len, const V3& R, const V3& U, const V3& D,
                                double tol) {
  if (len < 4) return std::nullopt;
  std::vector<double> x(len), y(len);
  for (size_t i = 0; i < len; ++i) x[i] = meshkit::dot(row(X, p[i]), R), y[i] = meshkit::dot(row(X, p[i]), U);
  const bool closed = p[0] == p[len - 1];
  const size_t a = 0, b = closed ? len / 3 : len / 2, c = closed ? 2 * len / 3 : len - 1;
  const double pa[2] = {x[a], y[a]}, pb[2] = {x[b], y[b]}, pc[2] = {x[c], y[c]};
  const auto through = circle_through(pa, pb, pc);
  if (!through) return std::nullopt;
  const double cx = (*through)[0], cy = (*through)[1], r = (*through)[2];
  if (!(r > 10 * tol) || !std::isfinite(r)) return std::nullopt;
  std::vector<double> at(len, 0.0);
  at[0] = std::atan2(y[0] - cy, x[0] - cx);
  double sign = 0;
  for (size_t i = 0; i < len; ++i) {
    if (std::fabs(std::hypot(x[i] - cx, y[i] - cy) - r) > tol) return std::nullopt;
    if (i == 0) continue;
    double step = std::atan2(y[i] - cy, x[i] - cx) - std::atan2(y[i - 1] - cy, x[i - 1] - cx);
    if (step > M_PI) step -= 2 * M_PI;
    if (step < -M_PI) step += 2 * M_PI;
    if (!(std::fabs(step) > 1e-9) || (sign != 0 && (step > 0) != (sign > 0))) return std::nullopt;
    sign = step;
    at[i] = at[i - 1] + step;
  }
  const double turn = std::fabs(at[len - 1] - at[0]);
  if (turn < M_PI / 18 || turn > 2 * M_PI + 1e-9) return std::nullopt;
  FlatArc out{{cx, cy, r}, {}, {}};
  for (size_t i = 0; i + 1 < len; ++i) {
    const int parts = std::max(3, static_cast<int>(std::ceil(std::fabs(at[i + 1] - at[i]) / (M_PI / 18))));
    const V3 A = row(X, p[i]), B = row(X, p[i + 1]);
    for (int k = 0; k < parts + (i + 2 == len ? 1 : 0); ++k) {
      const double f = static_cast<double>(k) / parts, t = at[i] + f * (at[i + 1] - at[i]);
      const V3 chord = (1 - f) * A + f * B;
      const V3 q = (cx + r * std::cos(t)) * R + (cy + r * std::sin(t)) * U + meshkit::dot(chord, D) * D;
      out.samples.insert(out.samples.end(), {q.x, q.y, q.z});
      out.chords.insert(out.chords.end(), {chord.x, chord.y, chord.z});
    }
  }
  return out;
}

}  // namespace

ProjectionData project(const ProjectInput& in) {
  ProjectionData out;
  const Frame& fr = in.frame;
  const V3 R = vec(fr.right), U = vec(fr.up), D = vec(fr.towards);
  const double* X = in.X;
  const size_t n = in.n;
  std::vector<double> S2(2 * n), Sz(n);
  for (size_t i = 0; i < n; ++i) {
    const V3 p = row(X, static_cast<int64_t>(i));
    S2[2 * i] = meshkit::dot(p, R);
    S2[2 * i + 1] = meshkit::dot(p, U);
    Sz[i] = meshkit::dot(p, D);
  }
  size_t m = 0;
  for (const Face& f : in.faces) m += f.m;
  std::optional<Occluders> occ;
  if (m > 0) {
    std::vector<double> T2, Tz;
    T2.reserve(6 * m);
    Tz.reserve(3 * m);
    for (const Face& f : in.faces)
      for (size_t k = 0; k < 3 * f.m; ++k) {
        const size_t v = static_cast<size_t>(f.tris[k]);
        T2.push_back(S2[2 * v]);
        T2.push_back(S2[2 * v + 1]);
        Tz.push_back(Sz[v]);
      }
    occ.emplace(T2.data(), Tz.data(), m);
  }
  const double tol = 1e-4 * in.size;
  const double merge_tol = kTidy * in.size;

  // The mesh edges of the model edges, with the triangles on either side.
  std::unordered_map<std::pair<int64_t, int64_t>, EdgeInfo, PairHash> edges;
  for (const auto& [p, len] : in.polylines)
    for (size_t k = 0; k + 1 < len; ++k) {
      // How far the curve may stand off this chord: its sagitta, from the turn at either end
      // along the curve (nothing on a straight curve).
      double turn = 0;
      const V3 d = row(X, p[k + 1]) - row(X, p[k]);
      for (size_t m : {k, k + 1}) {
        const bool closed = p[0] == p[len - 1];
        const size_t before = m > 0 ? m - 1 : closed && len > 2 ? len - 2 : len;
        const size_t after = m + 1 < len ? m + 1 : closed && len > 2 ? 1 : len;
        if (before == len || after == len) continue;
        const V3 u = row(X, p[m]) - row(X, p[before]), w = row(X, p[after]) - row(X, p[m]);
        const double nu = meshkit::norm(u), nw = meshkit::norm(w);
        if (nu > 0 && nw > 0) turn = std::max(turn, std::acos(std::clamp(meshkit::dot(u, w) / (nu * nw), -1.0, 1.0)));
      }
      EdgeInfo info;
      info.sagitta = turn < kMaxTurn ? meshkit::norm(d) * turn / 4 : 0.0;
      edges.emplace(key(p[k], p[k + 1]), info);
    }
  if (!edges.empty())
    for (const Face& f : in.faces)
      for (size_t t = 0; t < f.m; ++t) {
        const int64_t* c = f.tris + 3 * t;
        std::array<double, 3> nrm{};
        bool made = false;
        for (int e = 0; e < 3; ++e) {
          auto it = edges.find(key(c[e], c[(e + 1) % 3]));
          if (it == edges.end()) continue;
          if (!made) {
            nrm = unit_normal(X + 3 * c[0], X + 3 * c[1], X + 3 * c[2]);
            made = true;
          }
          EdgeInfo& info = it->second;
          if (info.count < 2) {
            info.tag[info.count] = f.tag;
            info.normal[info.count] = nrm;
          }
          ++info.count;
        }
      }

  // The faces whose triangles do not all face one way.
  std::unordered_set<int64_t> curved;
  for (const Face& f : in.faces) {
    if (f.m < 2) continue;
    const auto first = unit_normal(X + 3 * f.tris[0], X + 3 * f.tris[1], X + 3 * f.tris[2]);
    for (size_t t = 1; t < f.m; ++t) {
      const int64_t* c = f.tris + 3 * t;
      const auto nrm = unit_normal(X + 3 * c[0], X + 3 * c[1], X + 3 * c[2]);
      if (nrm[0] * first[0] + nrm[1] * first[1] + nrm[2] * first[2] < 1 - 1e-9) {
        curved.insert(f.tag);
        break;
      }
    }
  }

  // The model edges that are circles, and the spheres and tori among the curved faces (a
  // torus about the axis of a circle on its rim).
  std::vector<std::optional<Circle3>> circle_of;
  circle_of.reserve(in.polylines.size());
  std::unordered_map<int64_t, std::vector<std::array<double, 6>>> axes_of;
  for (const auto& [p, len] : in.polylines) {
    circle_of.push_back(circle_in_space(X, p, len, in.size));
    const auto& k = circle_of.back();
    if (!k || len < 2) continue;
    auto it = edges.find(key(p[0], p[1]));
    if (it == edges.end()) continue;
    for (size_t t = 0; t < std::min<size_t>(it->second.count, 2); ++t)
      axes_of[it->second.tag[t]].push_back({k->c.x, k->c.y, k->c.z, k->n.x, k->n.y, k->n.z});
  }
  std::unordered_map<int64_t, RoundSurface> round_of;
  for (const Face& f : in.faces) {
    if (!curved.count(f.tag)) continue;
    std::vector<int64_t> nodes(f.tris, f.tris + 3 * f.m);
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    if (auto s = fit_round(X, nodes, axes_of[f.tag], in.size)) round_of.emplace(f.tag, *s);
  }
  // The exact normal of a face at a node: of its sphere or torus, of its plane; none else.
  auto exact_normal = [&](int64_t tag, const std::array<double, 3>& facet, int64_t v) -> std::optional<std::array<double, 3>> {
    if (auto it = round_of.find(tag); it != round_of.end()) return it->second.normal_at({X[3 * v], X[3 * v + 1], X[3 * v + 2]});
    if (!curved.count(tag)) return facet;
    return std::nullopt;
  };

  std::vector<char> on_curve(n, 0), on_smooth(n, 0);
  std::vector<Job> jobs;
  std::vector<std::array<double, 2>> extremes;  // of round outlines, in the view
  // Those of spheres and tori, with how far the drawn outline may pass from them; those of
  // ellipses, which count where they make the view's extent.
  std::vector<std::array<double, 3>> round_extremes, ellipse_extremes;
  size_t curve_index = 0;
  std::vector<size_t> seam_lines;  // model edges not drawn: where two faces meet smoothly
  for (const auto& [p, len] : in.polylines) {
    const size_t ci = curve_index++;
    size_t total = 0, seam = 0, smooth = 0, gentle = 0, round = 0;
    for (size_t k = 0; k + 1 < len; ++k) {
      auto it = edges.find(key(p[k], p[k + 1]));
      if (it == edges.end() || it->second.count != 2) continue;
      ++total;
      const EdgeInfo& info = it->second;
      if (info.tag[0] == info.tag[1]) ++seam;
      else if (smooth_normals(info.normal[0].data(), info.normal[1].data())) ++smooth;
      const auto& a = info.normal[0];
      const auto& b = info.normal[1];
      if (std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) > kCosFacet) ++gentle;
      if (curved.count(info.tag[0]) && curved.count(info.tag[1])) ++round;
    }
    EdgeKind kind = kind_from_counts(total, seam, smooth);
    // A straight edge between two curved faces whose facets meet as gently as a mesh's
    // facets do is where a boolean split one round surface (a cylinder's seam): no line.
    if (kind != EdgeKind::Seam && total > 0 && gentle == total && round == total && straight(X, p, len, in.size))
      kind = EdgeKind::Seam;
    bool exact_tangent = false;
    if (kind != EdgeKind::Seam && total > 0) {
      // Where the faces on either side are spheres, tori or planes, their exact surfaces
      // decide: one surface on both sides is a seam (a torus split by a boolean), surfaces
      // that meet tangentially all along a tangent edge (a fillet's foot on a plane), however
      // coarse their facets.
      const EdgeInfo* info = nullptr;
      for (size_t k = 0; k + 1 < len && !info; ++k)
        if (auto it = edges.find(key(p[k], p[k + 1])); it != edges.end() && it->second.count == 2) info = &it->second;
      auto a = round_of.find(info->tag[0]), b = round_of.find(info->tag[1]);
      if (a != round_of.end() && b != round_of.end() && gentle == total && a->second.same(b->second, kRoundFit * 10 * in.size))
        kind = EdgeKind::Seam;
      else if (kind == EdgeKind::Sharp && (a != round_of.end() || b != round_of.end())) {
        bool tangent = true;
        for (size_t k = 0; k < len && tangent; ++k) {
          const auto na = exact_normal(info->tag[0], info->normal[0], p[k]);
          const auto nb = exact_normal(info->tag[1], info->normal[1], p[k]);
          tangent = na && nb && smooth_normals(na->data(), nb->data());
        }
        if (tangent) kind = EdgeKind::Tangent, exact_tangent = true;
      }
    }
    if (kind == EdgeKind::Seam) {
      seam_lines.push_back(ci);
      continue;
    }
    // (Silhouettes keep away from tangent edges whose facets meet smoothly, where they would
    // flicker; coarser facets at an exact tangent edge turn away plainly.)
    for (size_t k = 0; k < len; ++k) {
      on_curve[static_cast<size_t>(p[k])] = 1;
      if (kind == EdgeKind::Tangent && !exact_tangent) on_smooth[static_cast<size_t>(p[k])] = 1;
    }
    Job job;
    job.curve = true;
    job.kind = kind;
    job.nodes = p;
    job.count = len;
    job.circle = circle_of[ci];
    // A hidden tangent edge is drawn only where its faces are seen edge-on, where it is their
    // outline: between faces seen face-on (a slot's flat wall and its round end, seen through
    // the plate) it would read as a step.
    if (kind == EdgeKind::Tangent) {
      double across = 0;
      size_t m = 0;
      for (size_t k = 0; k + 1 < len; ++k)
        if (auto it = edges.find(key(p[k], p[k + 1])); it != edges.end() && it->second.count == 2) {
          const auto& a = it->second.normal[0];
          const auto& b = it->second.normal[1];
          across += std::max(std::fabs(a[0] * D.x + a[1] * D.y + a[2] * D.z), std::fabs(b[0] * D.x + b[1] * D.y + b[2] * D.z));
          ++m;
        }
      job.hidden_drawn = m == 0 || across / static_cast<double>(m) < kEdgeOnTangent;
    }
    // A circle is drawn from its exact points, seen face-on, edge-on or askew (an ellipse):
    // its arcs, its ends and its extremes exact, as the outlines of its cylinder or cone are.
    if (job.circle) {
      job.P3 = circle_samples(*job.circle, len - 1, R, U);
      // Seen askew, whether it is hidden is asked on the mesh's own chords: its exact points
      // stand off the facets of the faces it bounds by their sagitta, at a depth the view's
      // tolerance need not cover.
      const double nd = std::fabs(meshkit::dot(job.circle->n, D));
      if (nd > 1e-9 && nd < 1 - 1e-9) job.probe = on_chords(*job.circle, X, p, len, job.P3);
      // Seen face-on, its exact points lie just outside the chords of the faces it bounds,
      // where a cone's facets (a countersink's, a chamfer's) stand above it by their sagitta:
      // those faces hide nothing of it, whatever the facets.
      if (nd >= 1 - 1e-9)
        for (size_t k = 0; k + 1 < len; ++k)
          if (auto it = edges.find(key(p[k], p[k + 1])); it != edges.end())
            for (size_t t = 0; t < std::min<size_t>(it->second.count, 2); ++t)
              if (std::find(job.bounds.begin(), job.bounds.end(), it->second.tag[t]) == job.bounds.end())
                job.bounds.push_back(it->second.tag[t]);
    } else {
      std::vector<double> pts;
      pts.reserve(3 * len);
      for (size_t k = 0; k < len; ++k) pts.insert(pts.end(), X + 3 * p[k], X + 3 * p[k] + 3);
      job.P3 = sample(pts.data(), len, 3);
      // Seen as an arc, it is drawn as one; whether it is hidden is asked on its chords.
      if (auto arc = flat_arc(X, p, len, R, U, D, 1e-6 * in.size)) {
        job.flat_circle = arc->circle;
        job.P3 = std::move(arc->samples);
        job.probe = std::move(arc->chords);
      }
    }
    jobs.push_back(std::move(job));
  }

  // Where two faces that meet smoothly turn away from the view across their common edge (a
  // handle made of two halves, split where it turns away from the front), that edge is the
  // outline: no face's own silhouette runs along it. (Spheres, tori, cylinders and cones draw
  // their exact outlines.)
  for (size_t ci : seam_lines) {
    const auto& [p, len] = in.polylines[ci];
    auto turns = [&](size_t k) {
      auto it = edges.find(key(p[k], p[k + 1]));
      if (it == edges.end() || it->second.count != 2) return false;
      const EdgeInfo& e = it->second;
      if (e.tag[0] == e.tag[1] || round_of.count(e.tag[0]) || round_of.count(e.tag[1])) return false;
      const double a = e.normal[0][0] * D.x + e.normal[0][1] * D.y + e.normal[0][2] * D.z;
      const double b = e.normal[1][0] * D.x + e.normal[1][1] * D.y + e.normal[1][2] * D.z;
      return (a > 1e-6) != (b > 1e-6);
    };
    for (size_t k = 0; k + 1 < len;) {
      if (!turns(k)) {
        ++k;
        continue;
      }
      size_t e = k;
      while (e + 1 < len && turns(e)) ++e;
      std::vector<double> pts;
      for (size_t i = k; i <= e; ++i) pts.insert(pts.end(), X + 3 * p[i], X + 3 * p[i] + 3);
      Job job;
      job.P3 = sample(pts.data(), e - k + 1, 3);
      jobs.push_back(std::move(job));
      k = e;
    }
  }

  // A silhouette on a sphere or a torus takes the surface's own points farthest right, left,
  // up and down on the view where they fall within it (between its first node and its last):
  // a round part's outline and its overall sizes exact, not short by the facets' sagitta.
  auto add_extremes = [&](const RoundSurface& surf, std::vector<double>& pts) {
    for (const V3& w : {R, -1.0 * R, U, -1.0 * U}) {
      const size_t m = pts.size() / 3;
      if (m < 3) return;
      size_t best = 0;
      double top = -HUGE_VAL, step = 0;
      for (size_t i = 0; i < m; ++i) {
        const V3 q = vec(&pts[3 * i]);
        if (meshkit::dot(q, w) > top) top = meshkit::dot(q, w), best = i;
        if (i > 0) step = std::max(step, meshkit::norm(q - vec(&pts[3 * (i - 1)])));
      }
      const bool closed = meshkit::norm(vec(&pts[0]) - vec(&pts[3 * (m - 1)])) == 0;
      if (!closed && (best == 0 || best == m - 1)) continue;
      const V3 b = vec(&pts[3 * best]);
      const auto e = surf.extreme({w.x, w.y, w.z}, {b.x, b.y, b.z});
      const V3 E{e[0], e[1], e[2]};
      const double gain = meshkit::dot(E, w) - top;
      if (!(gain >= -1e-12 * in.size && gain <= 0.25 * step) || meshkit::norm(E - b) > 2 * step) continue;
      // Beside the nearest node, on the side of the neighbour it leans to.
      const size_t prev = best > 0 ? best - 1 : m - 2, next = best + 1 < m ? best + 1 : 1;
      const bool after = meshkit::dot(E - b, vec(&pts[3 * next]) - b) >= meshkit::dot(E - b, vec(&pts[3 * prev]) - b);
      const size_t at = after ? best + 1 : best;
      if (meshkit::norm(E - b) > 1e-9 * in.size) pts.insert(pts.begin() + static_cast<std::ptrdiff_t>(3 * at), {E.x, E.y, E.z});
      extremes.push_back({meshkit::dot(E, R), meshkit::dot(E, U)});
      round_extremes.push_back({extremes.back()[0], extremes.back()[1], std::max(merge_tol, 0.25 * step)});
    }
  };

  // Between the nodes moved onto a sphere's or a torus's exact outline a chord a facet long
  // cuts inside it by its sagitta (0.2 mm where a torus's tube 10 mm round meets its top line,
  // the chord spanning a fifth of the tube there): points of the exact outline go between
  // them until no chord strays from it by more than a 2-degree arc of the tube does.
  auto fill_outline = [&](const RoundSurface& surf, std::vector<double>& pts) {
    const size_t m = pts.size() / 3;
    if (m < 2) return;
    const double tol = (1 - std::cos(M_PI / 180)) * surf.r;
    std::vector<double> out(pts.begin(), pts.begin() + 3);
    auto split = [&](auto&& self, const V3& a, const V3& b, int depth) -> void {
      const V3 mid = 0.5 * (a + b);
      const auto on = surf.to_silhouette({mid.x, mid.y, mid.z}, {D.x, D.y, D.z});
      const V3 q{on[0], on[1], on[2]};
      const double ax = meshkit::dot(a, R), ay = meshkit::dot(a, U), bx = meshkit::dot(b, R), by = meshkit::dot(b, U);
      const double qx = meshkit::dot(q, R), qy = meshkit::dot(q, U), L = std::hypot(bx - ax, by - ay);
      const double off = L > 0 ? std::fabs((qx - ax) * (by - ay) - (qy - ay) * (bx - ax)) / L : std::hypot(qx - ax, qy - ay);
      // (Only chords a fine mesh makes, a sixth of the tube's radius long or so: a face whose
      // few nodes happen to lie on a sphere, two rings of a coarse prism, is no sphere between.)
      if (depth > 0 && off > tol && std::isfinite(off) && meshkit::norm(b - a) <= 0.5 * surf.r &&
          meshkit::norm(q - mid) <= 0.5 * meshkit::norm(b - a)) {
        self(self, a, q, depth - 1);
        self(self, q, b, depth - 1);
        return;
      }
      out.insert(out.end(), {b.x, b.y, b.z});
    };
    for (size_t i = 1; i < m; ++i) split(split, vec(&pts[3 * (i - 1)]), vec(&pts[3 * i]), 6);
    pts = std::move(out);
  };

  // The faces on cylinders and cones, gathered by surface (one surface a boolean split in two
  // faces draws one outline).
  std::vector<size_t> first_tri(in.faces.size() + 1, 0);
  for (size_t i = 0; i < in.faces.size(); ++i) first_tri[i + 1] = first_tri[i] + in.faces[i].m;
  std::vector<std::vector<size_t>> ruled;  // face indices of one surface
  std::unordered_map<size_t, size_t> ruled_of;
  for (size_t i = 0; i < in.faces.size(); ++i) {
    auto it = round_of.find(in.faces[i].tag);
    if (it == round_of.end() || !it->second.cylinder) continue;
    size_t g = 0;
    while (g < ruled.size() && !round_of.at(in.faces[ruled[g][0]].tag).same(it->second, kRoundFit * 10 * in.size)) ++g;
    if (g == ruled.size()) ruled.emplace_back();
    ruled[g].push_back(i);
    ruled_of[i] = g;
  }
  // A cylinder's or a cone's outline is drawn exactly: the straight lines of the surface along
  // which it turns away from the viewer, as far as its faces reach on either side of them
  // (where a face ends on such a line, its edge draws it).
  auto ruled_outline = [&](const std::vector<size_t>& group) {
    const RoundSurface& S = round_of.at(in.faces[group[0]].tag);
    const V3 N = vec(S.n.data()), C = vec(S.c.data());
    V3 u = std::fabs(N.x) < 0.9 ? meshkit::cross(N, V3{1, 0, 0}) : meshkit::cross(N, V3{0, 1, 0});
    u = u / meshkit::norm(u);
    const V3 W = meshkit::cross(N, u);
    std::vector<double> theta, along;  // per corner of the group's triangles
    double area = 0;
    size_t tris = 0;
    for (size_t i : group) {
      const Face& f = in.faces[i];
      for (size_t k = 0; k < 3 * f.m; ++k) {
        const V3 q = row(X, f.tris[k]) - C;
        theta.push_back(std::atan2(meshkit::dot(q, W), meshkit::dot(q, u)));
        along.push_back(meshkit::dot(q, N));
      }
      for (size_t t = 0; t < f.m; ++t) {
        const int64_t* c = f.tris + 3 * t;
        area += meshkit::norm(meshkit::cross(row(X, c[1]) - row(X, c[0]), row(X, c[2]) - row(X, c[0]))) / 2;
      }
      tris += f.m;
    }
    const double h = std::sqrt(2 * area / static_cast<double>(std::max<size_t>(tris, 1)));
    const double eps = 1e-7, join = 1e-9 * in.size;
    using Span = std::pair<double, double>;
    auto merged = [&](std::vector<Span> v) {
      std::sort(v.begin(), v.end());
      std::vector<Span> out;
      for (const Span& x : v)
        if (!out.empty() && x.first <= out.back().second + join) out.back().second = std::max(out.back().second, x.second);
        else out.push_back(x);
      return out;
    };
    for (double a : S.outline_angles({D.x, D.y, D.z}, {u.x, u.y, u.z})) {
      // The stretches along the line that triangles cover on its one side and on its other.
      std::vector<Span> left, right;
      for (size_t t = 0; t < theta.size() / 3; ++t) {
        double w[3], z[3];
        for (int k = 0; k < 3; ++k) {
          w[k] = std::remainder(theta[3 * t + k] - a, 2 * M_PI);
          z[k] = along[3 * t + k];
        }
        const double lo = std::min({w[0], w[1], w[2]}), hi = std::max({w[0], w[1], w[2]});
        if (hi - lo > M_PI || hi < -eps || lo > eps) continue;
        double t0 = HUGE_VAL, t1 = -HUGE_VAL;
        for (int k = 0; k < 3; ++k) {
          const int j = (k + 1) % 3;
          if (std::fabs(w[k]) <= eps) t0 = std::min(t0, z[k]), t1 = std::max(t1, z[k]);
          if ((w[k] < -eps && w[j] > eps) || (w[k] > eps && w[j] < -eps)) {
            const double x = z[k] + (z[j] - z[k]) * (-w[k]) / (w[j] - w[k]);
            t0 = std::min(t0, x), t1 = std::max(t1, x);
          }
        }
        if (!(t1 >= t0)) continue;
        if (lo < -eps) left.emplace_back(t0, t1);
        if (hi > eps) right.emplace_back(t0, t1);
      }
      const std::vector<Span> L = merged(std::move(left)), Rt = merged(std::move(right));
      const V3 e = std::cos(a) * u + std::sin(a) * W;
      for (size_t i = 0, j = 0; i < L.size() && j < Rt.size();) {
        const double t0 = std::max(L[i].first, Rt[j].first), t1 = std::min(L[i].second, Rt[j].second);
        if (t1 - t0 > 1e-6 * in.size) {
          const size_t pieces = static_cast<size_t>(std::max(1.0, std::ceil((t1 - t0) / std::max(h, 1e-9 * in.size))));
          std::vector<double> pts;
          for (size_t k = 0; k <= pieces; ++k) {
            const double t = t0 + (t1 - t0) * static_cast<double>(k) / static_cast<double>(pieces);
            const V3 q = C + t * N + (S.R + S.slope * t) * e;
            pts.insert(pts.end(), {q.x, q.y, q.z});
          }
          Job job;
          job.face_first = first_tri[group[0]];
          job.face_end = first_tri[group[0] + 1];
          job.P3 = sample(pts.data(), pts.size() / 3, 3);
          job.inset_ends = true;
          jobs.push_back(std::move(job));
        }
        (L[i].second < Rt[j].second ? i : j)++;
      }
    }
  };

  // Silhouettes: mesh edges of a face between a triangle facing the viewer and one that
  // does not, away from tangent edges.
  size_t face_end = 0;
  for (size_t fi = 0; fi < in.faces.size(); ++fi) {
    const Face& f = in.faces[fi];
    const size_t face_first = face_end;
    face_end += f.m;
    if (auto g = ruled_of.find(fi); g != ruled_of.end()) {
      if (ruled[g->second][0] == fi) ruled_outline(ruled[g->second]);
      continue;
    }
    if (f.m < 2) continue;
    std::vector<signed char> side(f.m);
    bool front = false, other = false;
    double area = 0, seen = 0;
    for (size_t t = 0; t < f.m; ++t) {
      const int64_t* c = f.tris + 3 * t;
      const auto nrm = unit_normal(X + 3 * c[0], X + 3 * c[1], X + 3 * c[2]);
      const double nd = nrm[0] * D.x + nrm[1] * D.y + nrm[2] * D.z;
      side[t] = nd > 1e-6 ? 1 : nd < -1e-6 ? -1 : 0;
      (side[t] == 1 ? front : other) = true;
      const double a = meshkit::norm(meshkit::cross(row(X, c[1]) - row(X, c[0]), row(X, c[2]) - row(X, c[0])));
      area += a;
      seen += a * std::fabs(nd);
    }
    if (!front || !other) continue;
    // A face seen edge-on (a wall seen from above) draws as its rims: the facets of its mesh,
    // tilted a little this way and that, would give silhouettes all along them.
    if (seen < kEdgeOn * area) continue;
    struct Entry {
      int64_t a, b;
      size_t order;
    };
    std::vector<Entry> all;
    all.reserve(3 * f.m);
    for (size_t t = 0; t < f.m; ++t)
      for (int e = 0; e < 3; ++e) {
        auto [a, b] = key(f.tris[3 * t + e], f.tris[3 * t + (e + 1) % 3]);
        all.push_back({a, b, 3 * t + static_cast<size_t>(e)});
      }
    std::sort(all.begin(), all.end(), [](const Entry& x, const Entry& y) {
      return x.a != y.a ? x.a < y.a : x.b != y.b ? x.b < y.b : x.order < y.order;
    });
    // (A sphere's or a torus's silhouette is put on its exact outline: it may run up to its
    // tangent edges.)
    const bool exact = round_of.count(f.tag) > 0;
    auto near = [&](size_t t) {
      if (exact) return false;
      const int64_t* c = f.tris + 3 * t;
      return on_smooth[static_cast<size_t>(c[0])] || on_smooth[static_cast<size_t>(c[1])] ||
             on_smooth[static_cast<size_t>(c[2])];
    };
    std::vector<std::pair<size_t, size_t>> sil;  // (first order, entry)
    std::vector<size_t> border;                  // entries of the face's own rim
    for (size_t i = 0; i < all.size();) {
      size_t j = i;
      while (j < all.size() && all[j].a == all[i].a && all[j].b == all[i].b) ++j;
      if (j - i == 1) border.push_back(i);
      if (j - i == 2) {
        const size_t t1 = all[i].order / 3, t2 = all[i + 1].order / 3;
        if ((side[t1] == 1) != (side[t2] == 1) && !near(t1) && !near(t2)) sil.emplace_back(all[i].order, i);
      }
      i = j;
    }
    if (sil.empty()) continue;
    // Where the face is seen edge-on its silhouettes lie on its own rim, which draws them:
    // they are let go here, before their visibility is worked out.
    std::vector<double> reach(border.size(), 0.0);
    for (size_t k = 0; k < border.size(); ++k)
      if (auto it = edges.find({all[border[k]].a, all[border[k]].b}); it != edges.end())
        reach[k] = 2 * it->second.sagitta;
    Coverage rim2d(merge_tol, border.empty() ? 0.0 : *std::max_element(reach.begin(), reach.end()));
    auto flat = [&](int64_t v) { return std::array<double, 2>{meshkit::dot(row(X, v), R), meshkit::dot(row(X, v), U)}; };
    for (size_t k = 0; k < border.size(); ++k) {
      const auto a = flat(all[border[k]].a), b = flat(all[border[k]].b);
      rim2d.add(a.data(), b.data(), reach[k]);
    }
    auto on_rim = [&](const Poly& poly) {
      for (size_t k = 0; k < poly.size(); ++k) {
        const auto a = flat(poly[k]);
        if (!rim2d.covers(a[0], a[1])) return false;
        if (k == 0) continue;
        const auto b = flat(poly[k - 1]);
        if (!rim2d.covers((a[0] + b[0]) / 2, (a[1] + b[1]) / 2)) return false;
      }
      return true;
    };
    auto round = round_of.find(f.tag);
    std::sort(sil.begin(), sil.end());
    std::vector<int64_t> segs;
    segs.reserve(2 * sil.size());
    for (const auto& s : sil) {
      segs.push_back(all[s.second].a);
      segs.push_back(all[s.second].b);
    }
    std::vector<int64_t> rim;
    for (size_t k = 0; k < 3 * f.m; ++k)
      if (on_curve[static_cast<size_t>(f.tris[k])]) rim.push_back(f.tris[k]);
    std::sort(rim.begin(), rim.end());
    rim.erase(std::unique(rim.begin(), rim.end()), rim.end());
    for (Poly& poly : chain(segs.data(), sil.size())) {
      if (!border.empty() && on_rim(poly)) continue;
      // Lengthen each open end by the rim node straight ahead of it, if any.
      if (!rim.empty() && poly.size() >= 2) {
        for (int end = 0; end < 2; ++end) {
          const int64_t a = end == 0 ? poly[0] : poly.back();
          const int64_t b = end == 0 ? poly[1] : poly[poly.size() - 2];
          if (on_curve[static_cast<size_t>(a)]) continue;
          const V3 step = row(X, a) - row(X, b);
          const double h = meshkit::norm(step);
          if (h == 0) continue;
          const V3 v = step / h;
          int64_t best = -1;
          double best_score = 0;
          for (int64_t r : rim) {
            const V3 w = row(X, r) - row(X, a);
            const double t = meshkit::dot(w, v);
            const double perp = meshkit::norm(w - t * v);
            if (!(t > 0 && t < 8 * h && perp < 0.3 * t + 1e-9 * in.size)) continue;
            const double score = perp + 0.001 * t;
            if (best < 0 || score < best_score) {
              best = r;
              best_score = score;
            }
          }
          if (best < 0) continue;
          if (end == 0) poly.insert(poly.begin(), best);
          else poly.push_back(best);
        }
      }
      double hop_limit = 0;
      for (size_t i = 1; i < poly.size(); ++i) hop_limit = std::max(hop_limit, meshkit::norm(row(X, poly[i]) - row(X, poly[i - 1])));
      Job job;
      job.face_first = face_first;
      job.face_end = face_end;
      std::vector<double> pts;
      pts.reserve(3 * poly.size() + 12);
      for (int64_t v : poly) pts.insert(pts.end(), X + 3 * v, X + 3 * v + 3);
      if (round != round_of.end()) {
        // Its nodes off the model edges moved onto the surface's exact outline, a facet's
        // length at most.
        for (size_t i = 0; i < poly.size(); ++i) {
          if (on_curve[static_cast<size_t>(poly[i])]) continue;
          const auto q = round->second.to_silhouette({pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]}, {D.x, D.y, D.z});
          const double hop = std::hypot(q[0] - pts[3 * i], q[1] - pts[3 * i + 1], q[2] - pts[3 * i + 2]);
          if (hop <= hop_limit) std::copy(q.begin(), q.end(), pts.begin() + static_cast<std::ptrdiff_t>(3 * i));
        }
        add_extremes(round->second, pts);
        fill_outline(round->second, pts);
      }
      job.P3 = sample(pts.data(), pts.size() / 3, 3);
      jobs.push_back(std::move(job));
    }
  }

  // Every sample of every polyline is tested at once, spread over the cores.
  size_t rows = 0;
  for (Job& j : jobs) {
    j.first = rows;
    rows += j.P3.size() / 3;
  }
  std::vector<double> P2(2 * rows), Pz(rows);
  for (const Job& j : jobs)
    for (size_t r = 0; r < j.P3.size() / 3; ++r) {
      const V3 p = vec(&j.P3[3 * r]);
      P2[2 * (j.first + r)] = meshkit::dot(p, R);
      P2[2 * (j.first + r) + 1] = meshkit::dot(p, U);
      Pz[j.first + r] = meshkit::dot(p, D);
    }
  auto inset = [&](bool exact) {
    for (const Job& j : jobs) {
      const size_t k = j.P3.size() / 3;
      if (j.probe.size() == j.P3.size())
        for (size_t r = 0; r < k; ++r) {
          const V3 p = vec(exact ? &j.P3[3 * r] : &j.probe[3 * r]);
          P2[2 * (j.first + r)] = meshkit::dot(p, R);
          P2[2 * (j.first + r) + 1] = meshkit::dot(p, U);
          Pz[j.first + r] = meshkit::dot(p, D);
        }
      if (!j.inset_ends || k < 2) continue;
      for (size_t r : {size_t{0}, k - 1}) {
        const size_t o = r == 0 ? 1 : k - 2;
        V3 p = vec(&j.P3[3 * r]);
        if (!exact) {
          const V3 step = vec(&j.P3[3 * o]) - p;
          p = p + std::min(1.0, 1e-6 * in.size / std::max(meshkit::norm(step), 1e-300)) * step;
        }
        P2[2 * (j.first + r)] = meshkit::dot(p, R);
        P2[2 * (j.first + r) + 1] = meshkit::dot(p, U);
        Pz[j.first + r] = meshkit::dot(p, D);
      }
    }
  };
  inset(false);
  std::unique_ptr<bool[]> hid(new bool[rows > 0 ? rows : 1]());
  // A silhouette zig-zags along the facets it turns away on: its own face's facets, met at a
  // graze, do not hide it (a face seen from outside does not hide its own outline).
  size_t edges_end = rows;
  for (const Job& j : jobs)
    if (!j.curve) {
      edges_end = j.first;
      break;
    }
  if (occ) {
    meshkit::parallel_for(
        edges_end, [&](size_t b, size_t e) { occ->hidden(&P2[2 * b], &Pz[b], e - b, tol, 0.0, hid.get() + b); }, 4096);
    // Circles seen face-on asked again without the faces they bound.
    std::vector<size_t> first_of(in.faces.size() + 1, 0);
    for (size_t i = 0; i < in.faces.size(); ++i) first_of[i + 1] = first_of[i] + in.faces[i].m;
    meshkit::parallel_for(
        jobs.size(),
        [&](size_t b, size_t e) {
          for (size_t i = b; i < e; ++i) {
            const Job& j = jobs[i];
            if (!j.curve || j.bounds.empty()) continue;
            std::vector<std::pair<size_t, size_t>> skip;
            for (size_t fi = 0; fi < in.faces.size(); ++fi)
              if (std::find(j.bounds.begin(), j.bounds.end(), in.faces[fi].tag) != j.bounds.end())
                skip.emplace_back(first_of[fi], first_of[fi + 1]);
            occ->hidden_except(&P2[2 * j.first], &Pz[j.first], j.P3.size() / 3, tol, 0.0, skip, hid.get() + j.first);
          }
        },
        8);
    meshkit::parallel_for(
        jobs.size(),
        [&](size_t b, size_t e) {
          for (size_t i = b; i < e; ++i) {
            const Job& j = jobs[i];
            if (j.curve) continue;
            const size_t k = j.P3.size() / 3;
            bool* h = hid.get() + j.first;
            occ->hidden_except(&P2[2 * j.first], &Pz[j.first], k, tol, 0.0, j.face_first, j.face_end, h);
            if (!j.inset_ends || k < 2) continue;
            // An exact outline may run right along the mesh edges of a face in front of it,
            // which hide nothing on their own line: it is hidden too where a hair to either
            // side of it is.
            const double* a = &P2[2 * j.first];
            const double* z = &P2[2 * (j.first + k - 1)];
            const double L = std::hypot(z[0] - a[0], z[1] - a[1]);
            if (!(L > 1e-9 * in.size)) continue;
            const double nx = -(z[1] - a[1]) / L * 1e-6 * in.size, ny = (z[0] - a[0]) / L * 1e-6 * in.size;
            // (Only the samples seen so far are looked at again, the other side only where the
            // first is hidden.)
            std::vector<size_t> ask;
            for (size_t r = 0; r < k; ++r)
              if (!h[r]) ask.push_back(r);
            for (const double sign : {1.0, -1.0}) {
              if (ask.empty()) break;
              std::vector<double> side(2 * ask.size()), depth(ask.size());
              for (size_t i = 0; i < ask.size(); ++i) {
                side[2 * i] = a[2 * ask[i]] + sign * nx, side[2 * i + 1] = a[2 * ask[i] + 1] + sign * ny;
                depth[i] = Pz[j.first + ask[i]];
              }
              std::unique_ptr<bool[]> there(new bool[ask.size()]);
              occ->hidden_except(side.data(), depth.data(), ask.size(), tol, 0.0, j.face_first, j.face_end, there.get());
              std::vector<size_t> both;
              for (size_t i = 0; i < ask.size(); ++i)
                if (there[i]) both.push_back(ask[i]);
              if (sign < 0)
                for (size_t r : both) h[r] = true;
              ask = std::move(both);
            }
          }
        },
        8);
  }

  inset(true);

  // Visibility along each polyline, its lone samples and short flickers settled; then the
  // pieces, tidied once for the whole view (see tidy()).
  std::array<std::vector<RawPiece>, 3> raw;
  std::vector<char> flags;
  std::vector<double> along;
  struct SeenArc {
    Circle3 circle;
    bool seen;
  };
  std::vector<SeenArc> arcs;  // face-on arcs that are not whole circles
  for (const Job& j : jobs) {
    const size_t k = j.P3.size() / 3;
    flags.assign(hid.get() + j.first, hid.get() + j.first + k);
    drop_lone_samples(flags);
    along.assign(k, 0.0);
    for (size_t i = 1; i < k; ++i)
      along[i] = along[i - 1] + meshkit::norm(vec(&j.P3[3 * i]) - vec(&j.P3[3 * (i - 1)]));
    absorb_short_runs(flags, along, kFlicker * in.size);
    std::unique_ptr<bool[]> f(new bool[k > 0 ? k : 1]);
    for (size_t i = 0; i < k; ++i) f[i] = flags[i] != 0;
    const Runs r = runs(f.get(), k);
    const double* p2 = &P2[2 * j.first];
    // A silhouette zig-zags across the facets it runs along by up to their sagitta, which
    // grows with their length (an eighth of it where they are as long as the radius).
    const double sil_tol = k > 1 ? std::max(merge_tol, 0.03 * 3 * along[k - 1] / static_cast<double>(k - 1)) : merge_tol;
    // A circle seen face-on stays a circle on the view.
    const bool face_on = j.circle && std::fabs(meshkit::dot(j.circle->n, D)) > 1 - 1e-9;
    auto piece = [&](size_t b, size_t e) {
      RawPiece rp;
      rp.pts.assign(p2 + 2 * b, p2 + 2 * e);
      if (face_on) {
        rp.on_circle = true;
        rp.centre[0] = meshkit::dot(j.circle->c, R);
        rp.centre[1] = meshkit::dot(j.circle->c, U);
        rp.radius = j.circle->r;
      } else if (j.flat_circle) {
        rp.on_circle = true;
        rp.centre[0] = (*j.flat_circle)[0];
        rp.centre[1] = (*j.flat_circle)[1];
        rp.radius = (*j.flat_circle)[2];
      }
      rp.straight_tol = j.curve ? 1e-6 * in.size : sil_tol;
      rp.silhouette = !j.curve;
      rp.ellipse = j.circle && !face_on && std::fabs(meshkit::dot(j.circle->n, D)) > 1e-9;
      // (An ellipse's chords are joined where they stray less than the view's tolerance; its
      // farthest points are put back on it below.)
      if (rp.ellipse) rp.straight_tol = merge_tol;
      return rp;
    };
    const int cls = j.kind == EdgeKind::Tangent ? 1 : 0;
    for (const auto& [b, e] : r.visible) {
      raw[cls].push_back(piece(b, e));
      if (j.kind != EdgeKind::Tangent) out.visible3d.emplace_back(j.P3.data() + 3 * b, j.P3.data() + 3 * e);
    }
    if (j.hidden_drawn)
      for (const auto& [b, e] : r.hidden) raw[2].push_back(piece(b, e));
    if (!j.curve) continue;
    // An edge-on or askew circle's points farthest right, left, up and down on the view: the
    // corners of a round part's outline (a face-on circle is picked as a circle).
    if (j.circle && !face_on)
      for (const V3& dir : {R, U}) {
        const double e = std::atan2(meshkit::dot(j.circle->v, dir), meshkit::dot(j.circle->u, dir));
        for (double x : {e, e + M_PI, e - M_PI, e + 2 * M_PI})
          if (x >= -1e-9 && x <= j.circle->span + 1e-9) {
            const V3 q = j.circle->c + j.circle->r * (std::cos(x) * j.circle->u + std::sin(x) * j.circle->v);
            extremes.push_back({meshkit::dot(q, R), meshkit::dot(q, U)});
            if (std::fabs(meshkit::dot(j.circle->n, D)) > 1e-9)
              ellipse_extremes.push_back({extremes.back()[0], extremes.back()[1], merge_tol});
          }
      }
    const size_t first = static_cast<size_t>(j.nodes[0]), last = static_cast<size_t>(j.nodes[j.count - 1]);
    out.snap.push_back({S2[2 * first], S2[2 * first + 1]});
    out.snap.push_back({S2[2 * last], S2[2 * last + 1]});
    const bool seen = std::any_of(flags.begin(), flags.end(), [](char h) { return !h; });
    if (face_on && first == last) {
      const double cx = meshkit::dot(j.circle->c, R), cy = meshkit::dot(j.circle->c, U);
      out.circles.push_back({{cx, cy}, j.circle->r, seen});
      out.snap.push_back({cx, cy});
    } else if (face_on) {
      arcs.push_back({*j.circle, seen});
    } else if (!face_on && j.count >= 7 && first == last) {
      const size_t q = j.count - 1;
      std::vector<double> xs(q), ys(q), rr(q);
      for (size_t i = 0; i < q; ++i) {
        xs[i] = S2[2 * static_cast<size_t>(j.nodes[i])];
        ys[i] = S2[2 * static_cast<size_t>(j.nodes[i]) + 1];
      }
      const double cx = mean(xs), cy = mean(ys);
      for (size_t i = 0; i < q; ++i) rr[i] = std::hypot(xs[i] - cx, ys[i] - cy);
      const double mr = mean(rr);
      const auto [lo, hi] = std::minmax_element(rr.begin(), rr.end());
      if (mr > 0 && *hi - *lo < 1e-6 * in.size + 1e-4 * mr) {
        out.circles.push_back({{cx, cy}, mr, seen});
        out.snap.push_back({cx, cy});
      }
    }
  }
  // Arcs of one circle in space (a hole drawn as two half circles) that go all the way round
  // make that circle.
  std::vector<bool> used(arcs.size(), false);
  for (size_t a = 0; a < arcs.size(); ++a) {
    if (used[a]) continue;
    const Circle3& k = arcs[a].circle;
    double turn = 0;
    bool seen = false;
    for (size_t b = a; b < arcs.size(); ++b) {
      const Circle3& o = arcs[b].circle;
      if (used[b] || meshkit::norm(o.c - k.c) > merge_tol || std::fabs(o.r - k.r) > merge_tol) continue;
      used[b] = true;
      turn += o.span;
      seen = seen || arcs[b].seen;
    }
    if (turn < 2 * M_PI - 1e-6) continue;
    const double cx = meshkit::dot(k.c, R), cy = meshkit::dot(k.c, U);
    out.circles.push_back({{cx, cy}, k.r, seen});
    out.snap.push_back({cx, cy});
  }
  TidyView tidied = tidy(std::move(raw), merge_tol, kFragment * in.size);
  out.visible = std::move(tidied.lines[0]);
  out.tangent = std::move(tidied.lines[1]);
  out.hidden = std::move(tidied.lines[2]);
  // A line drawn twice (two model edges of an imported part that lie on one another, a piece
  // that turns straight back along itself), shown or hidden, is drawn once: each piece, cut
  // where it turns back, keeps only what the pieces before it do not cover.
  for (auto* group : {&out.visible, &out.tangent, &out.hidden}) {
    std::vector<std::vector<double>> kept;
    for (auto& P : *group) {
      std::vector<std::vector<double>> pieces(1);
      for (size_t i = 0; i + 1 < P.size(); i += 2) {
        std::vector<double>& q = pieces.back();
        if (q.size() >= 4) {
          const size_t m = q.size();
          const double ux = q[m - 2] - q[m - 4], uy = q[m - 1] - q[m - 3], vx = P[i] - q[m - 2], vy = P[i + 1] - q[m - 1];
          const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
          if (lu > 0 && lv > 0 && (ux * vx + uy * vy) / (lu * lv) < -1 + 1e-9)
            pieces.push_back({q[m - 2], q[m - 1]});
        }
        pieces.back().insert(pieces.back().end(), {P[i], P[i + 1]});
      }
      for (auto& piece : pieces) {
        std::vector<std::vector<double>> left = {std::move(piece)};
        if (!kept.empty() || group == &out.tangent) {
          std::vector<const std::vector<std::vector<double>>*> shown = {&kept};
          if (group == &out.tangent) shown.push_back(&out.visible);
          drop_covered(left, shown, 1e-5 * in.size);
        }
        for (auto& q : left)
          if (q.size() >= 4) kept.push_back(std::move(q));
      }
    }
    *group = std::move(kept);
  }
  // What is left of hidden pieces under shown ones that are neither on their line nor on
  // their circle.
  drop_covered(out.hidden, {&out.visible, &out.tangent}, 1e-5 * in.size);
  if (!in.hidden) out.hidden.clear();
  // A sphere's, a torus's or an ellipse's farthest points are on its outline as drawn, however
  // the tidying refitted it: the view's extent is the part's.
  for (const auto& e : round_extremes)
    pass_through({e[0], e[1]}, {&out.visible, &out.tangent, &out.hidden}, e[2]);
  if (!ellipse_extremes.empty()) {
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (const auto* group : {&out.visible, &out.tangent, &out.hidden})
      for (const auto& P : *group)
        for (size_t i = 0; i + 1 < P.size(); i += 2)
          for (int c = 0; c < 2; ++c) lo[c] = std::min(lo[c], P[i + c]), hi[c] = std::max(hi[c], P[i + c]);
    for (const auto& e : ellipse_extremes) {
      bool edge = false;
      for (int c = 0; c < 2; ++c) edge = edge || e[c] <= lo[c] + e[2] || e[c] >= hi[c] - e[2];
      if (edge) pass_through({e[0], e[1]}, {&out.visible, &out.tangent, &out.hidden}, e[2]);
    }
  }
  // One circle where two edges (the two ends of a bore) are seen as one.
  std::vector<Circle> circles;
  for (const Circle& c : out.circles) {
    auto same = std::find_if(circles.begin(), circles.end(), [&](const Circle& o) {
      return std::hypot(o.centre[0] - c.centre[0], o.centre[1] - c.centre[1]) <= merge_tol &&
             std::fabs(o.radius - c.radius) <= merge_tol;
    });
    if (same == circles.end()) circles.push_back(c);
    else same->visible = same->visible || c.visible;
  }
  out.circles = std::move(circles);
  // Beyond the ends of the model edges: the ends of every piece (silhouettes too) and the
  // points of circles farthest out, each once.
  {
    PointSet seen(1e-6 * in.size);
    for (const auto& q : out.snap) seen.add(q[0], q[1]);
    for (const auto* more : {&tidied.ends, &extremes})
      for (const auto& q : *more)
        if (seen.add(q[0], q[1])) out.snap.push_back(q);
  }

  if (in.cut) {
    const V3 p0 = vec(in.cut->point);
    V3 nrm = vec(in.cut->normal);
    nrm = nrm / meshkit::norm(nrm);
    const double near = 1e-6 * in.size;
    for (const Face& f : in.faces) {
      std::vector<double> cut;
      for (size_t t = 0; t < f.m; ++t) {
        const int64_t* c = f.tris + 3 * t;
        bool on = true;
        for (int i = 0; i < 3 && on; ++i) on = std::fabs(meshkit::dot(row(X, c[i]) - p0, nrm)) < near;
        if (!on) continue;
        for (int i = 0; i < 3; ++i) {
          cut.push_back(S2[2 * static_cast<size_t>(c[i])]);
          cut.push_back(S2[2 * static_cast<size_t>(c[i]) + 1]);
        }
      }
      if (!cut.empty()) out.hatch.push_back(std::move(cut));
    }
  }
  return out;
}

std::vector<SpaceCircle> circles_in_space(const ProjectInput& in) {
  std::vector<SpaceCircle> out;
  for (const auto& [p, len] : in.polylines)
    if (auto k = circle_in_space(in.X, p, len, in.size))
      out.push_back({{k->c.x, k->c.y, k->c.z}, {k->n.x, k->n.y, k->n.z}, k->r});
  return out;
}

}  // namespace kx::drawing
