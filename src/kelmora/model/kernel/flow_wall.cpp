// Nearest-triangle distances through a bounding-volume tree.
#include "flow_wall.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "flow_linear.hpp"

namespace kx::flow {

namespace {
inline double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

constexpr int kLeaf = 4;  // triangles per leaf

// Children are held as indices into one shared vector, so they stay valid when that vector grows.
// Inner nodes carry begin and end too; the search tells a leaf by left being negative.
struct Node {
  double lo[3], hi[3];
  int left = -1, right = -1;  // children, or -1 for a leaf
  int begin = 0, end = 0;     // the leaf's triangles (in the tree's order)
};

// Squared distance from p to the box.
inline double box_distance2(const double* p, const Node& nd) {
  double s = 0.0;
  for (int k = 0; k < 3; ++k) {
    // The gap along one axis is zero while p lies within the box's span: with lo 1 and hi 3, p = 5
    // gives 2 and adds 4 to the sum. The total is a lower bound for every triangle inside the box,
    // which is what lets the search skip whole subtrees.
    const double d = p[k] < nd.lo[k] ? nd.lo[k] - p[k] : (p[k] > nd.hi[k] ? p[k] - nd.hi[k] : 0.0);
    s += d * d;
  }
  return s;
}
}  // namespace

// Takes the smallest distance to the three edges first, then lets the distance to the plane
// replace it if p projects inside the triangle. The edges alone answer for points projecting
// outside and for triangles with no area.
double point_triangle_distance2(const double* p, const double* a, const double* b, const double* c) {
  auto sub = [](const double* u, const double* v, double* o) {
    for (int k = 0; k < 3; ++k) o[k] = u[k] - v[k];
  };
  auto seg = [&](const double* u, const double* v) {
    double d[3], w[3];
    sub(v, u, d);
    sub(p, u, w);
    const double dd = dot3(d, d);
    // With two equal corners dd is 0, so t stays 0 and the result is the distance to that corner.
    // The clamp keeps the nearest point between the ends of the edge.
    const double t = dd > 0 ? std::clamp(dot3(w, d) / dd, 0.0, 1.0) : 0.0;
    double q[3];
    for (int k = 0; k < 3; ++k) q[k] = u[k] + t * d[k] - p[k];
    return dot3(q, q);
  };
  double best = std::min({seg(a, b), seg(b, c), seg(c, a)});
  double ab[3], ac[3], ap[3];
  sub(b, a, ab);
  sub(c, a, ac);
  sub(p, a, ap);
  double n[3] = {ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2], ab[0] * ac[1] - ab[1] * ac[0]};
  const double nn = dot3(n, n);
  if (nn > 0) {
    // Inside test by barycentric coordinates of the projection.
    const double d00 = dot3(ab, ab), d01 = dot3(ab, ac), d11 = dot3(ac, ac), d20 = dot3(ap, ab), d21 = dot3(ap, ac);
    const double den = d00 * d11 - d01 * d01;
    if (den > 0) {
      // v and w are the weights of b and c in the projection a + v*ab + w*ac. For a at the origin,
      // b = (1,0,0), c = (0,1,0) and p = (0.25,0.25,2), both are 0.25, so the projection is inside
      // and the squared distance is 4.
      const double v = (d11 * d20 - d01 * d21) / den, w = (d00 * d21 - d01 * d20) / den;
      if (v >= 0 && w >= 0 && v + w <= 1) {
        // n is not normalised, so h is the height times the length of n; dividing h * h by nn
        // removes that factor without a square root.
        const double h = dot3(ap, n);
        best = std::min(best, h * h / nn);
      }
    }
  }
  return best;
}

std::vector<double> nearest_distances(const std::vector<Triangle>& tris, const double* points, long n,
                                      ThreadPool* pool) {
  std::vector<double> out(n, 1e30);
  const int nt = static_cast<int>(tris.size());
  if (nt == 0) return out;
  // The tree: split at the median of the longest side of the box of the centres.
  std::vector<int> order(nt);
  std::iota(order.begin(), order.end(), 0);
  std::vector<std::array<double, 3>> centre(nt);
  for (int i = 0; i < nt; ++i)
    for (int k = 0; k < 3; ++k) centre[i][k] = (tris[i].a[k] + tris[i].b[k] + tris[i].c[k]) / 3.0;
  std::vector<Node> nodes;
  nodes.reserve(2 * (nt / kLeaf + 1));
  auto build = [&](auto&& self, int begin, int end) -> int {
    const int id = static_cast<int>(nodes.size());
    // The slot is claimed before the children claim theirs, so the root gets index 0, where every
    // search starts.
    nodes.emplace_back();
    Node nd;
    double clo[3], chi[3];
    for (int k = 0; k < 3; ++k) {
      nd.lo[k] = clo[k] = 1e300;
      nd.hi[k] = chi[k] = -1e300;
    }
    for (int i = begin; i < end; ++i) {
      const Triangle& t = tris[order[i]];
      for (int k = 0; k < 3; ++k) {
        // The box covers the corners, not the centres, or pruning would lose triangles; the
        // centres' box serves only to choose the split axis.
        nd.lo[k] = std::min({nd.lo[k], t.a[k], t.b[k], t.c[k]});
        nd.hi[k] = std::max({nd.hi[k], t.a[k], t.b[k], t.c[k]});
        clo[k] = std::min(clo[k], centre[order[i]][k]);
        chi[k] = std::max(chi[k], centre[order[i]][k]);
      }
    }
    nd.begin = begin;
    nd.end = end;
    if (end - begin > kLeaf) {
      int axis = 0;
      for (int k = 1; k < 3; ++k)
        if (chi[k] - clo[k] > chi[axis] - clo[axis]) axis = k;
      // Halving by count leaves both sides non-empty even when all centres coincide, so the
      // recursion ends. Nine triangles split into 4 and 5, and the 5 into 2 and 3.
      const int mid = (begin + end) / 2;
      std::nth_element(order.begin() + begin, order.begin() + mid, order.begin() + end,
                       [&](int x, int y) { return centre[x][axis] < centre[y][axis]; });
      nd.left = self(self, begin, mid);
      nd.right = self(self, mid, end);
    }
    // Stored only after the recursion, because the children append to nodes and may move it; a
    // reference held across those calls could dangle.
    nodes[id] = nd;
    return id;
  };
  build(build, 0, nt);
  for_rows(pool, n, [&](long lo, long hi) {
    std::vector<int> stack;
    int hint = -1;  // the nearest triangle of the previous point: neighbouring cells share it
    for (long i = lo; i < hi; ++i) {
      const double* p = points + 3 * i;
      double best = 1e300;
      if (hint >= 0) {
        const Triangle& t = tris[hint];
        // This is the distance to a real triangle, so it only tightens the starting bound and
        // cannot change the answer. If nothing beats it, hint already names the nearest triangle.
        best = point_triangle_distance2(p, t.a.data(), t.b.data(), t.c.data());
      }
      stack.assign(1, 0);
      while (!stack.empty()) {
        const Node& nd = nodes[stack.back()];
        stack.pop_back();
        // Tested when popped, since best may have shrunk after the box was pushed. A box exactly
        // as far as best cannot improve it.
        if (box_distance2(p, nd) >= best) continue;
        if (nd.left < 0) {
          for (int j = nd.begin; j < nd.end; ++j) {
            const Triangle& t = tris[order[j]];
            const double d = point_triangle_distance2(p, t.a.data(), t.b.data(), t.c.data());
            if (d < best) {
              best = d;
              hint = order[j];
            }
          }
          continue;
        }
        // The nearer child last, so that it is searched first.
        const double dl = box_distance2(p, nodes[nd.left]), dr = box_distance2(p, nodes[nd.right]);
        if (dl < dr) {
          stack.push_back(nd.right);
          stack.push_back(nd.left);
        } else {
          stack.push_back(nd.left);
          stack.push_back(nd.right);
        }
      }
      out[i] = std::sqrt(best);
    }
  });
  return out;
}

}  // namespace kx::flow
