// Turning a part's surface triangles so that their normals point out of the material, and
// the mass properties of the solid they bound.
#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "drawing_kernel.hpp"
#include "kx_parity.hpp"

namespace kx::drawing {
namespace {

using V3 = std::array<double, 3>;
V3 at(const double* X, int64_t i) { return {X[3 * i], X[3 * i + 1], X[3 * i + 2]}; }
V3 sub(V3 a, V3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(V3 a, V3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
double norm(V3 a) { return std::sqrt(dot(a, a)); }

void reverse(int64_t* t) { std::swap(t[0], t[2]); }

// The triangles at each node, ascending (a triangle that holds a node twice is listed twice,
// side by side), each with its other two corners, so that the triangles sharing an edge are
// found from the list of one end without reading the triangles themselves. This is much
// faster than sorting every edge of a large mesh. Turning a triangle keeps its corners.
// Numbers are kept as I (32 bits when they fit: half the memory to walk).
template <class I>
struct NodeTris {
  struct Entry {
    I tri, p, q;  // the triangle and its two other corners
  };
  std::vector<size_t> start;  // nodes + 1
  std::vector<Entry> at;

  NodeTris(const std::vector<int64_t>& T, size_t nodes) : start(nodes + 1, 0), at(T.size()) {
    for (int64_t v : T) ++start[static_cast<size_t>(v) + 1];
    for (size_t i = 0; i < nodes; ++i) start[i + 1] += start[i];
    std::vector<size_t> fill(start.begin(), start.end() - 1);
    for (size_t i = 0; i < T.size(); ++i) {
      const size_t k = i / 3, c = i % 3;
      at[fill[static_cast<size_t>(T[i])]++] = {static_cast<I>(k), static_cast<I>(T[3 * k + (c + 1) % 3]),
                                                static_cast<I>(T[3 * k + (c + 2) % 3])};
    }
  }
};

// Whether the triangle listed at node a with other corners p, q has the undirected edge
// (a, b): b among them, or a twice when a == b.
template <class E>
bool has_edge(const E& e, int64_t a, int64_t b) {
  if (a == b) return e.p == a || e.q == a;
  return e.p == b || e.q == b;
}

bool runs(const int64_t* t, int64_t a, int64_t b) {
  for (int i = 0; i < 3; ++i)
    if (t[i] == a && t[(i + 1) % 3] == b) return true;
  return false;
}

// Solid angle of triangle (a, b, c) seen from p, signed by its orientation.
double solid_angle(V3 p, V3 a, V3 b, V3 c) {
  const V3 A = sub(a, p), B = sub(b, p), C = sub(c, p);
  const double la = norm(A), lb = norm(B), lc = norm(C);
  const double num = dot(A, cross(B, C));
  const double den = la * lb * lc + dot(A, B) * lc + dot(A, C) * lb + dot(B, C) * la;
  return 2.0 * std::atan2(num, den);
}

// Turns the triangles T (merged node numbers; back: a node of each number) piece by piece.
template <class I>
void turn_pieces(std::vector<int64_t>& T, const std::vector<int64_t>& back, const double* X, size_t m) {
  const NodeTris<I> at_node(T, back.size());
  auto corner = [&](size_t k, int i) { return at(X, back[static_cast<size_t>(T[3 * k + i])]); };

  // Each connected piece takes the turn of its lowest triangle, then encloses a positive volume.
  std::vector<char> done(m, 0);
  std::vector<int> piece_of(m, -1);
  std::vector<std::vector<size_t>> pieces;
  std::vector<size_t> stack;
  for (size_t seed = 0; seed < m; ++seed) {
    if (done[seed]) continue;
    done[seed] = 1;
    std::vector<size_t> piece{seed};
    stack.assign(1, seed);
    while (!stack.empty()) {
      const size_t k = stack.back();
      stack.pop_back();
      for (int e = 0; e < 3; ++e) {
        const int64_t a = T[3 * k + e], b = T[3 * k + (e + 1) % 3];
        const size_t na = static_cast<size_t>(a);
        for (size_t i = at_node.start[na]; i < at_node.start[na + 1]; ++i) {
          const auto& en = at_node.at[i];
          if (!has_edge(en, a, b)) continue;
          const size_t j = static_cast<size_t>(en.tri);
          if (done[j]) continue;
          if (runs(&T[3 * j], a, b)) reverse(&T[3 * j]);
          done[j] = 1;
          stack.push_back(j);
          piece.push_back(j);
        }
      }
    }
    double vol = 0.0;
    for (size_t k : piece) vol += dot(corner(k, 0), cross(corner(k, 1), corner(k, 2)));
    if (vol < 0)
      for (size_t k : piece) reverse(&T[3 * k]);
    for (size_t k : piece) piece_of[k] = static_cast<int>(pieces.size());
    pieces.push_back(std::move(piece));
  }

  // A closed shell inside an odd number of other closed shells bounds a cavity: its normals
  // point into the cavity, out of the material.
  if (pieces.size() > 1) {
    // A piece is closed when every edge is run as often one way as the other; the edges of
    // node a with b >= a are counted at a, from the triangles of a in ascending order.
    std::vector<char> closed(pieces.size(), 1);
    struct Tally {
      int64_t other;
      long long balance;
      int64_t first;  // the lowest triangle with the edge
    };
    std::vector<Tally> tally;
    for (size_t na = 0; na < back.size(); ++na) {
      const int64_t a = static_cast<int64_t>(na);
      tally.clear();
      for (size_t i = at_node.start[na]; i < at_node.start[na + 1]; ++i) {
        const int64_t k = at_node.at[i].tri;
        if (i > at_node.start[na] && at_node.at[i - 1].tri == k) continue;
        const int64_t* t = &T[3 * static_cast<size_t>(k)];
        for (int e = 0; e < 3; ++e) {
          const int64_t u = t[e], v = t[(e + 1) % 3];
          if (std::min(u, v) != a) continue;
          const int64_t other = std::max(u, v);
          auto it = std::find_if(tally.begin(), tally.end(), [&](const Tally& x) { return x.other == other; });
          if (it == tally.end()) {
            tally.push_back({other, 0, k});
            it = tally.end() - 1;
          }
          it->balance += u < v ? 1 : -1;
        }
      }
      for (const Tally& x : tally)
        if (x.balance != 0) closed[static_cast<size_t>(piece_of[static_cast<size_t>(x.first)])] = 0;
    }
    std::vector<std::array<double, 6>> box(pieces.size());
    for (size_t p = 0; p < pieces.size(); ++p) {
      std::array<double, 6> b = {HUGE_VAL, HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
      for (size_t k : pieces[p])
        for (int i = 0; i < 3; ++i) {
          V3 v = corner(k, i);
          for (int c = 0; c < 3; ++c) {
            b[c] = std::min(b[c], v[c]);
            b[c + 3] = std::max(b[c + 3], v[c]);
          }
        }
      box[p] = b;
    }
    std::vector<size_t> flip;
    for (size_t p = 0; p < pieces.size(); ++p) {
      if (!closed[p]) continue;
      const size_t k0 = pieces[p][0];
      V3 probe;
      for (int c = 0; c < 3; ++c) probe[c] = (corner(k0, 0)[c] + corner(k0, 1)[c] + corner(k0, 2)[c]) / 3.0;
      int depth = 0;
      for (size_t q = 0; q < pieces.size(); ++q) {
        if (q == p || !closed[q]) continue;
        bool inside_box = true;
        for (int c = 0; c < 3; ++c)
          if (probe[c] < box[q][c] || probe[c] > box[q][c + 3]) inside_box = false;
        if (!inside_box) continue;
        double omega = 0.0;
        for (size_t k : pieces[q]) omega += solid_angle(probe, corner(k, 0), corner(k, 1), corner(k, 2));
        if (omega / (4.0 * M_PI) > 0.5) ++depth;
      }
      if (depth % 2 == 1) flip.push_back(p);
    }
    for (size_t p : flip)
      for (size_t k : pieces[p]) reverse(&T[3 * k]);
  }

}

}  // namespace

double extent(const double* X, size_t n) {
  if (n == 0) return 1.0;
  double best = 0.0;
  for (int c = 0; c < 3; ++c) {
    double lo = X[c], hi = X[c];
    for (size_t i = 1; i < n; ++i) {
      lo = std::min(lo, X[3 * i + c]);
      hi = std::max(hi, X[3 * i + c]);
    }
    best = std::max(best, hi - lo);
  }
  return best;
}

std::vector<int64_t> oriented(const double* X, size_t n, const int64_t* tris, size_t m, double size) {
  if (m == 0) return {};
  // Coincident nodes share one number: coordinates in units of 1e-8 of the part, rounded
  // half to even.
  const double scale = std::max(size, 1e-300);
  std::vector<std::array<int64_t, 3>> keys(n);
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      keys[i][static_cast<size_t>(c)] = static_cast<int64_t>(parity::round_half_even(X[3 * i + c] / scale * 1e8));
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t(0));
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<int64_t> merged(n);
  int64_t groups = 0;
  for (size_t r = 0; r < n; ++r) {
    if (r > 0 && keys[order[r]] != keys[order[r - 1]]) ++groups;
    merged[order[r]] = groups;
  }
  std::vector<int64_t> back(static_cast<size_t>(n ? groups + 1 : 0));
  for (size_t i = 0; i < n; ++i) back[static_cast<size_t>(merged[i])] = static_cast<int64_t>(i);

  std::vector<int64_t> T(tris, tris + 3 * m);
  for (auto& v : T) v = merged[static_cast<size_t>(v)];
  if (back.size() < (size_t(1) << 31) && m < (size_t(1) << 31)) turn_pieces<int32_t>(T, back, X, m);
  else turn_pieces<int64_t>(T, back, X, m);
  for (auto& v : T) v = back[static_cast<size_t>(v)];
  return T;
}

std::optional<MassProps> mass_properties(const double* X, const int64_t* tris, size_t m, double density) {
  double V = 0.0, A = 0.0, first[3] = {0, 0, 0};
  Eigen::Matrix3d M = Eigen::Matrix3d::Zero();
  for (size_t k = 0; k < m; ++k) {
    const V3 a = at(X, tris[3 * k]), b = at(X, tris[3 * k + 1]), c = at(X, tris[3 * k + 2]);
    const double v = dot(a, cross(b, c)) / 6.0;
    V += v;
    A += norm(cross(sub(b, a), sub(c, a)));
    const Eigen::Vector3d ea(a[0], a[1], a[2]), eb(b[0], b[1], b[2]), ec(c[0], c[1], c[2]);
    const Eigen::Vector3d s = ea + eb + ec;
    for (int i = 0; i < 3; ++i) first[i] += v * s[i] / 4.0;
    M += v * (ea * ea.transpose() + eb * eb.transpose() + ec * ec.transpose() + s * s.transpose());
  }
  if (!(V > 0)) return std::nullopt;
  const Eigen::Vector3d G(first[0] / V, first[1] / V, first[2] / V);
  M /= 20.0;
  const Eigen::Matrix3d C = M - V * G * G.transpose();
  const Eigen::Matrix3d I = density * (C.trace() * Eigen::Matrix3d::Identity() - C);
  double centre[3], inertia[9];
  for (int i = 0; i < 3; ++i) {
    centre[i] = G[i];
    for (int j = 0; j < 3; ++j) inertia[3 * i + j] = I(i, j);
  }
  return mass_props(V, 0.5 * A, centre, inertia);
}

MassProps mass_props(double volume, double area, const double centre[3], const double inertia[9]) {
  MassProps r;
  r.volume = volume;
  r.area = area;
  Eigen::Matrix3d I;
  for (int i = 0; i < 3; ++i) {
    r.centre[i] = centre[i];
    for (int j = 0; j < 3; ++j) I(i, j) = r.inertia[3 * i + j] = inertia[3 * i + j];
  }
  const Eigen::Vector3d ev = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(I, Eigen::EigenvaluesOnly).eigenvalues();
  for (int i = 0; i < 3; ++i) r.principal[i] = ev[i];
  return r;
}

}  // namespace kx::drawing
