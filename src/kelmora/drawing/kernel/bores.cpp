// The bores of a part's surface mesh about a given axis: its cylinders about that axis with no
// material inside, how far they reach along it and which of their ends open out of the part.
#include <algorithm>
#include <cmath>

#include "drawing_kernel.hpp"
#include "meshkit.hpp"

namespace kx::drawing {
namespace {

using meshkit::V3;
V3 at(const double* X, int64_t i) { return meshkit::load(X + 3 * i); }

// Whether the ray from q along the unit vector w passes through triangle (a, b, c), ahead of q.
bool crosses(const V3& q, const V3& w, const V3& a, const V3& b, const V3& c) {
  const V3 e1 = b - a, e2 = c - a, s = meshkit::cross(w, e2);
  const double det = meshkit::dot(e1, s);
  if (std::fabs(det) < 1e-300) return false;
  const V3 o = q - a;
  const double u = meshkit::dot(o, s) / det;
  if (u < 0 || u > 1) return false;
  const V3 r = meshkit::cross(o, e1);
  const double v = meshkit::dot(w, r) / det;
  if (v < 0 || u + v > 1) return false;
  return meshkit::dot(e2, r) / det > 0;
}

}  // namespace

bool inside_surface(const double* X, const std::vector<Face>& faces, const double q[3]) {
  // Three rays in directions no face of a machined part lies square to; the majority decides
  // should one of them graze an edge.
  static const V3 rays[3] = {V3{0.5773, 0.5918, 0.5627} / meshkit::norm(V3{0.5773, 0.5918, 0.5627}),
                             V3{-0.6132, 0.3178, 0.7231} / meshkit::norm(V3{-0.6132, 0.3178, 0.7231}),
                             V3{0.2871, -0.8123, 0.5077} / meshkit::norm(V3{0.2871, -0.8123, 0.5077})};
  const V3 Q = meshkit::load(q);
  int votes = 0;
  for (const V3& w : rays) {
    size_t hits = 0;
    for (const Face& f : faces)
      for (size_t t = 0; t < f.m; ++t) {
        const int64_t* c = f.tris + 3 * t;
        hits += crosses(Q, w, at(X, c[0]), at(X, c[1]), at(X, c[2]));
      }
    votes += hits % 2;
  }
  return votes >= 2;
}

std::vector<Bore> bores_on_axis(const double* X, const std::vector<Face>& faces, const double p[3], const double d[3],
                                double size) {
  const V3 P = meshkit::load(p);
  V3 N = meshkit::load(d);
  N = N / meshkit::norm(N);
  const std::vector<std::array<double, 6>> axis = {{P.x, P.y, P.z, N.x, N.y, N.z}};
  struct Wall {
    double r, t0, t1;
    V3 side;  // a unit vector from the axis to the inside of one of its faces
  };
  std::vector<Wall> walls;
  for (const Face& f : faces) {
    if (f.m < 2) continue;
    std::vector<int64_t> nodes(f.tris, f.tris + 3 * f.m);
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    // Quickly past faces whose first nodes are not as far from the axis.
    auto rho = [&](int64_t i) {
      const V3 q = at(X, i) - P;
      return meshkit::norm(q - meshkit::dot(q, N) * N);
    };
    if (std::fabs(rho(nodes.front()) - rho(nodes.back())) > kRoundFit * size) continue;
    const auto s = fit_round(X, nodes, axis, size);
    if (!s || !s->cylinder || s->slope != 0) continue;
    double t0 = HUGE_VAL, t1 = -HUGE_VAL;
    for (int64_t i : nodes) {
      const double t = meshkit::dot(at(X, i) - P, N);
      t0 = std::min(t0, t), t1 = std::max(t1, t);
    }
    // The middle of its largest triangle, moved out onto the cylinder: a point of the face.
    size_t best = 0;
    double largest = -1;
    for (size_t t = 0; t < f.m; ++t) {
      const int64_t* c = f.tris + 3 * t;
      const double a = meshkit::norm(meshkit::cross(at(X, c[1]) - at(X, c[0]), at(X, c[2]) - at(X, c[0])));
      if (a > largest) largest = a, best = t;
    }
    const int64_t* c = f.tris + 3 * best;
    const V3 m = (at(X, c[0]) + at(X, c[1]) + at(X, c[2])) / 3.0 - P;
    V3 side = m - meshkit::dot(m, N) * N;
    if (!(meshkit::norm(side) > 0)) continue;
    side = side / meshkit::norm(side);
    // (A hair is more than the facets' sagitta, 2 % of the radius.)
    const double r = s->R, dr = 0.02 * r;
    const double tm = meshkit::dot(m, N);
    auto point = [&](double t, double radius) {
      const V3 q = P + t * N + radius * side;
      return std::array<double, 3>{q.x, q.y, q.z};
    };
    // A bore has no material just inside its wall and material just outside.
    if (inside_surface(X, faces, point(tm, r - dr).data()) || !inside_surface(X, faces, point(tm, r + dr).data()))
      continue;
    walls.push_back({r, t0, t1, side});
  }
  // Faces of one cylinder that meet or overlap along the axis are one bore.
  std::sort(walls.begin(), walls.end(),
            [](const Wall& a, const Wall& b) { return a.r != b.r ? a.r < b.r : a.t0 < b.t0; });
  const double tol = 1e-6 * size;
  std::vector<Wall> joined;
  for (const Wall& w : walls)
    if (!joined.empty() && std::fabs(joined.back().r - w.r) <= tol && w.t0 <= joined.back().t1 + tol)
      joined.back().t1 = std::max(joined.back().t1, w.t1);
    else
      joined.push_back(w);
  std::vector<Bore> out;
  for (const Wall& w : joined) {
    // Just past each end, just inside the wall: material there closes the bore (a floor, a
    // shoulder, a drill point's cone), none opens it.
    const double dt = 0.05 * w.r, dr = 0.02 * w.r;
    auto open_at = [&](double t) {
      const V3 q = P + t * N + (w.r - dr) * w.side;
      const double pt[3] = {q.x, q.y, q.z};
      return !inside_surface(X, faces, pt);
    };
    out.push_back({w.r, w.t0, w.t1, open_at(w.t0 - dt), open_at(w.t1 + dt)});
  }
  return out;
}

}  // namespace kx::drawing
