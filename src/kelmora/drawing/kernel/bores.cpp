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

}  // namespace

namespace {
// Three directions no face of a machined part lies square to.
const V3 kRays[3] = {V3{0.5773, 0.5918, 0.5627}, V3{-0.6132, 0.3178, 0.7231}, V3{0.2871, -0.8123, 0.5077}};
}  // namespace

SolidProbe::SolidProbe(const double* X, const std::vector<Face>& faces) : X_(X) {
  for (const Face& f : faces)
    for (size_t t = 0; t < f.m; ++t) tris_.push_back(f.tris + 3 * t);
}

const SolidProbe::Ray& SolidProbe::ray(int k) const {
  Ray& ray = rays_[k];
  if (ray.made) return ray;
  ray.made = true;
  const V3 w = kRays[k] / meshkit::norm(kRays[k]);
  V3 a = meshkit::cross(w, V3{0, 0, 1});
  a = a / meshkit::norm(a);
  const V3 b = meshkit::cross(w, a);
  ray.a = {a.x, a.y, a.z}, ray.b = {b.x, b.y, b.z}, ray.w = {w.x, w.y, w.z};
  const size_t m = tris_.size();
  std::vector<float> box(4 * m);  // per triangle its box across the ray
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  for (size_t t = 0; t < m; ++t) {
    double mn[2] = {HUGE_VAL, HUGE_VAL}, mx[2] = {-HUGE_VAL, -HUGE_VAL};
    for (int c = 0; c < 3; ++c) {
      const V3 p = at(X_, tris_[t][c]);
      const double u[2] = {meshkit::dot(p, a), meshkit::dot(p, b)};
      for (int i = 0; i < 2; ++i) mn[i] = std::min(mn[i], u[i]), mx[i] = std::max(mx[i], u[i]);
    }
    for (int i = 0; i < 2; ++i) {
      lo[i] = std::min(lo[i], mn[i]), hi[i] = std::max(hi[i], mx[i]);
      box[4 * t + 2 * i] = static_cast<float>(mn[i]);
      box[4 * t + 2 * i + 1] = static_cast<float>(mx[i]);
    }
  }
  ray.G = static_cast<int>(std::clamp(std::sqrt(static_cast<double>(m) / 2), 1.0, 512.0));
  for (int c = 0; c < 2; ++c) {
    ray.lo[c] = m ? lo[c] : 0;
    ray.cell[c] = m ? std::max((hi[c] - lo[c]) / ray.G, 1e-300) : 1;
  }
  // Each triangle listed in the cells its box covers (the float box widened a hair).
  const size_t cells = static_cast<size_t>(ray.G) * static_cast<size_t>(ray.G);
  ray.start.assign(cells + 1, 0);
  auto span = [&](size_t t, int c, int& i0, int& i1) {
    const double pad = 1e-6 * ray.cell[c];
    i0 = std::clamp(static_cast<int>(std::floor((box[4 * t + 2 * c] - pad - ray.lo[c]) / ray.cell[c])), 0, ray.G - 1);
    i1 = std::clamp(static_cast<int>(std::floor((box[4 * t + 2 * c + 1] + pad - ray.lo[c]) / ray.cell[c])), 0, ray.G - 1);
  };
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<uint32_t> fill(ray.start.begin(), ray.start.end() - 1);
    if (pass == 1) ray.items.resize(ray.start[cells]);
    for (size_t t = 0; t < m; ++t) {
      int i0, i1, j0, j1;
      span(t, 0, i0, i1);
      span(t, 1, j0, j1);
      for (int i = i0; i <= i1; ++i)
        for (int j = j0; j <= j1; ++j) {
          const size_t c = static_cast<size_t>(i) * static_cast<size_t>(ray.G) + static_cast<size_t>(j);
          if (pass == 0) ++ray.start[c + 1];
          else ray.items[fill[c]++] = static_cast<uint32_t>(t);
        }
    }
    if (pass == 0)
      for (size_t c = 0; c < cells; ++c) ray.start[c + 1] += ray.start[c];
  }
  return ray;
}

int SolidProbe::crossings(int k, const double q[3], bool& grazes) const {
  const Ray& r = ray(k);
  const V3 Q = meshkit::load(q), A = meshkit::load(r.a.data()), B = meshkit::load(r.b.data()), W = meshkit::load(r.w.data());
  const double x = meshkit::dot(Q, A), y = meshkit::dot(Q, B), z = meshkit::dot(Q, W);
  const double fi = std::floor((x - r.lo[0]) / r.cell[0]), fj = std::floor((y - r.lo[1]) / r.cell[1]);
  if (!(fi >= 0 && fi < r.G && fj >= 0 && fj < r.G)) return 0;  // beside the part
  const size_t c = static_cast<size_t>(fi) * static_cast<size_t>(r.G) + static_cast<size_t>(fj);
  int hits = 0;
  for (uint32_t s = r.start[c]; s < r.start[c + 1]; ++s) {
    const int64_t* t = tris_[r.items[s]];
    double u[3], v[3], h[3];
    for (int i = 0; i < 3; ++i) {
      const V3 p = at(X_, t[i]);
      u[i] = meshkit::dot(p, A), v[i] = meshkit::dot(p, B), h[i] = meshkit::dot(p, W);
    }
    const double e1x = u[1] - u[0], e1y = v[1] - v[0], e2x = u[2] - u[0], e2y = v[2] - v[0];
    const double det = e1x * e2y - e1y * e2x;
    if (std::fabs(det) < 1e-300) continue;
    const double qx = x - u[0], qy = y - v[0];
    const double l1 = (qx * e2y - qy * e2x) / det, l2 = (e1x * qy - e1y * qx) / det, l0 = 1 - l1 - l2;
    constexpr double kEdge = 1e-9;
    if (l0 < -kEdge || l1 < -kEdge || l2 < -kEdge) continue;
    const double depth = l0 * h[0] + l1 * h[1] + l2 * h[2];
    if (depth <= z) continue;  // behind q
    if (l0 <= kEdge || l1 <= kEdge || l2 <= kEdge) grazes = true;
    ++hits;
  }
  return hits;
}

bool SolidProbe::inside(const double q[3]) const {
  // One ray, and two more only where it grazes an edge; the majority decides then.
  int votes = 0;
  for (int k = 0; k < 3; ++k) {
    bool grazes = false;
    const bool odd = crossings(k, q, grazes) % 2 == 1;
    if (k == 0 && !grazes) return odd;
    votes += odd;
  }
  return votes >= 2;
}

PartBores::PartBores(const double* X, const std::vector<Face>& faces, double size)
    : X_(X), faces_(faces), size_(size), solid_(X, faces) {
  nodes_.reserve(faces.size());
  for (const Face& f : faces) {
    std::vector<int64_t> nodes(f.tris, f.tris + 3 * f.m);
    std::sort(nodes.begin(), nodes.end());
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
    nodes_.push_back(std::move(nodes));
  }
}

std::vector<Bore> PartBores::on_axis(const double p[3], const double d[3]) const {
  const double* X = X_;
  const double size = size_;
  const SolidProbe& solid = solid_;
  const V3 P = meshkit::load(p);
  V3 N = meshkit::load(d);
  N = N / meshkit::norm(N);
  const std::vector<std::array<double, 6>> axis = {{P.x, P.y, P.z, N.x, N.y, N.z}};
  struct Wall {
    double r, t0, t1;
    V3 side;  // a unit vector from the axis to the inside of one of its faces
  };
  std::vector<Wall> walls;
  for (size_t fi = 0; fi < faces_.size(); ++fi) {
    const Face& f = faces_[fi];
    const std::vector<int64_t>& nodes = nodes_[fi];
    if (f.m < 2 || nodes.empty()) continue;
    // Quickly past faces whose first, middle and last nodes are not as far from the axis.
    auto rho = [&](int64_t i) {
      const V3 q = at(X, i) - P;
      return meshkit::norm(q - meshkit::dot(q, N) * N);
    };
    const double r0 = rho(nodes.front());
    if (std::fabs(r0 - rho(nodes.back())) > kRoundFit * size || std::fabs(r0 - rho(nodes[nodes.size() / 2])) > kRoundFit * size)
      continue;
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
    if (solid.inside(point(tm, r - dr).data()) || !solid.inside(point(tm, r + dr).data()))
      continue;
    // Nor material between it and its axis: a wall round a hub (an open ring, a recess) is
    // no hole.
    bool ring = false;
    for (int k = 0; k < 8 && !ring; ++k) ring = solid.inside(point(tm, r * k / 8.0).data());
    if (ring) continue;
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
      return !solid.inside(pt);
    };
    out.push_back({w.r, w.t0, w.t1, open_at(w.t0 - dt), open_at(w.t1 + dt)});
  }
  return out;
}

}  // namespace kx::drawing
