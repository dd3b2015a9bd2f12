#include "pieces.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "meshkit.hpp"

namespace kx::drawing {

namespace {

using meshkit::V3;

struct Finder {
  std::vector<size_t> root;
  explicit Finder(size_t n) : root(n) { std::iota(root.begin(), root.end(), size_t{0}); }
  size_t find(size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  }
  void join(size_t a, size_t b) { root[find(a)] = find(b); }
};

// The squared distance from p to the triangle abc (the closest point by its Voronoi region).
double distance2(V3 p, V3 a, V3 b, V3 c) {
  const V3 ab = b - a, ac = c - a, ap = p - a;
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  auto d2of = [&](V3 q) { return dot(p - q, p - q); };
  if (d1 <= 0 && d2 <= 0) return d2of(a);
  const V3 bp = p - b;
  const double d3 = dot(ab, bp), d4 = dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return d2of(b);
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return d2of(a + (d1 / (d1 - d3)) * ab);
  const V3 cp = p - c;
  const double d5 = dot(ab, cp), d6 = dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return d2of(c);
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return d2of(a + (d2 / (d2 - d6)) * ac);
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && d4 - d3 >= 0 && d5 - d6 >= 0) return d2of(b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b));
  const double den = 1 / (va + vb + vc);
  return d2of(a + (vb * den) * ab + (vc * den) * ac);
}

// Whether p lies inside the closed surface of the triangles.
bool inside(V3 p, const double* X, const int64_t* tris, const std::vector<size_t>& mine) {
  size_t crossings = 0;
  for (size_t t : mine)
    crossings += meshkit::ray_crosses(p, meshkit::load(X + 3 * tris[3 * t]), meshkit::load(X + 3 * tris[3 * t + 1]),
                                      meshkit::load(X + 3 * tris[3 * t + 2]));
  return crossings % 2 == 1;
}

struct Group {
  std::vector<size_t> tris, nodes;
  double lo[3], hi[3];
};

// Whether a node of `a` lies within tol of a triangle of `b`: the triangles bucketed in a grid
// of cells as large as the largest triangle, each node tested against its cell's.
bool touches(const Group& a, const Group& b, const double* X, const int64_t* tris, double tol) {
  for (int k = 0; k < 3; ++k)
    if (a.lo[k] > b.hi[k] + tol || b.lo[k] > a.hi[k] + tol) return false;
  double cell = tol;
  for (size_t t : b.tris)
    for (int k = 0; k < 3; ++k) {
      double lo = X[3 * tris[3 * t] + k], hi = lo;
      for (int c = 1; c < 3; ++c) {
        lo = std::min(lo, X[3 * tris[3 * t + c] + k]);
        hi = std::max(hi, X[3 * tris[3 * t + c] + k]);
      }
      cell = std::max(cell, hi - lo + 2 * tol);
    }
  auto key = [&](double x, double y, double z) {
    const auto i = static_cast<int64_t>(std::floor((x - b.lo[0]) / cell)),
               j = static_cast<int64_t>(std::floor((y - b.lo[1]) / cell)),
               k = static_cast<int64_t>(std::floor((z - b.lo[2]) / cell));
    return meshkit::mix(static_cast<uint64_t>(i) ^ meshkit::mix(static_cast<uint64_t>(j) ^ meshkit::mix(static_cast<uint64_t>(k))));
  };
  // each triangle in the cell of its first corner; a node looks in the 27 cells around its own
  std::unordered_map<uint64_t, std::vector<size_t>> grid;
  for (size_t t : b.tris) {
    const double* p = X + 3 * tris[3 * t];
    grid[key(p[0], p[1], p[2])].push_back(t);
  }
  const double tol2 = tol * tol;
  for (size_t v : a.nodes) {
    const V3 p = meshkit::load(X + 3 * v);
    if (p.x < b.lo[0] - tol || p.x > b.hi[0] + tol || p.y < b.lo[1] - tol || p.y > b.hi[1] + tol ||
        p.z < b.lo[2] - tol || p.z > b.hi[2] + tol)
      continue;
    for (int di = -1; di <= 1; ++di)
      for (int dj = -1; dj <= 1; ++dj)
        for (int dk = -1; dk <= 1; ++dk) {
          auto it = grid.find(key(p.x + di * cell, p.y + dj * cell, p.z + dk * cell));
          if (it == grid.end()) continue;
          for (size_t t : it->second)
            if (distance2(p, meshkit::load(X + 3 * tris[3 * t]), meshkit::load(X + 3 * tris[3 * t + 1]),
                          meshkit::load(X + 3 * tris[3 * t + 2])) <= tol2)
              return true;
        }
  }
  return false;
}

}  // namespace

PieceCount count_pieces(const double* X, size_t n, const int64_t* tris, size_t m, double tol) {
  PieceCount out;
  if (m == 0) return out;
  Finder nodes(n);
  for (size_t t = 0; t < m; ++t) {
    nodes.join(static_cast<size_t>(tris[3 * t]), static_cast<size_t>(tris[3 * t + 1]));
    nodes.join(static_cast<size_t>(tris[3 * t]), static_cast<size_t>(tris[3 * t + 2]));
  }
  std::unordered_map<size_t, size_t> index;
  std::vector<Group> groups;
  std::vector<char> seen(n, 0);
  for (size_t t = 0; t < m; ++t) {
    const size_t r = nodes.find(static_cast<size_t>(tris[3 * t]));
    auto [it, fresh] = index.emplace(r, groups.size());
    if (fresh) {
      Group g;
      for (int k = 0; k < 3; ++k) g.lo[k] = g.hi[k] = X[3 * tris[3 * t] + k];
      groups.push_back(std::move(g));
    }
    Group& g = groups[it->second];
    g.tris.push_back(t);
    for (int c = 0; c < 3; ++c) {
      const auto v = static_cast<size_t>(tris[3 * t + c]);
      if (seen[v]) continue;
      seen[v] = 1;
      g.nodes.push_back(v);
      for (int k = 0; k < 3; ++k) {
        g.lo[k] = std::min(g.lo[k], X[3 * v + k]);
        g.hi[k] = std::max(g.hi[k], X[3 * v + k]);
      }
    }
  }
  // Where each group lies against each other: inside it, or across its surface (a node of one
  // inside the other and another outside), tested at its first node and the node farthest
  // from it.
  const size_t g = groups.size();
  std::vector<std::array<size_t, 2>> probe(g);
  for (size_t i = 0; i < g; ++i) {
    const V3 first = meshkit::load(X + 3 * groups[i].nodes[0]);
    double best = -1;
    probe[i] = {groups[i].nodes[0], groups[i].nodes[0]};
    for (size_t v : groups[i].nodes) {
      const V3 q = meshkit::load(X + 3 * v);
      if (dot(q - first, q - first) > best) best = dot(q - first, q - first), probe[i][1] = v;
    }
  }
  std::vector<std::vector<char>> in(g, std::vector<char>(g, 0));
  Finder apart(g);
  for (size_t i = 0; i < g; ++i)
    for (size_t j = 0; j < g; ++j) {
      if (i == j) continue;
      const Group &a = groups[i], &b = groups[j];
      bool near = true;
      for (int k = 0; k < 3; ++k) near = near && a.lo[k] <= b.hi[k] + tol && b.lo[k] <= a.hi[k] + tol;
      if (!near) continue;
      const bool one = inside(meshkit::load(X + 3 * probe[i][0]), X, tris, b.tris),
                 two = inside(meshkit::load(X + 3 * probe[i][1]), X, tris, b.tris);
      in[i][j] = one && two;
      if (one != two || (i < j && (touches(a, b, X, tris, tol) || touches(b, a, X, tris, tol)))) apart.join(i, j);
    }
  // A group inside an odd number of others bounds a hollow of the one right around it: the
  // same solid.
  size_t hollows = 0;
  for (size_t i = 0; i < g; ++i) {
    int depth = 0;
    for (size_t j = 0; j < g; ++j) depth += in[i][j];
    if (depth % 2 == 0) continue;
    ++hollows;
    for (size_t j = 0; j < g; ++j) {
      if (!in[i][j]) continue;
      int around = 0;
      for (size_t k = 0; k < g; ++k) around += in[j][k];
      if (around == depth - 1) apart.join(i, j);
    }
  }
  out.joined = g - hollows;
  for (size_t i = 0; i < groups.size(); ++i) out.apart += apart.find(i) == i;
  return out;
}

}  // namespace kx::drawing
