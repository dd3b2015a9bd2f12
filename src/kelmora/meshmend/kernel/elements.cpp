// Element table, shape-function derivatives, sample lattices, straightening and the test.
#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

#include "kx_threads.hpp"
#include "meshmend.hpp"

namespace kx::meshmend {

// The order of each edge list is a contract: edge k belongs to node corners + k, both in
// simplex_grad and in straighten_one. For tet10, edge 4 is {3, 2}, so node 8 lies between corners
// 3 and 2. A centre of -1 means the type has no centre node.
const std::vector<ElementType>& element_types() {
  static const std::vector<ElementType> types = {
      {9, "tri6", 6, 3, 2, {{0, 1}, {1, 2}, {2, 0}}, -1},
      {10, "quad9", 9, 4, 2, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, 8},
      {11, "tet10", 10, 4, 3, {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {3, 2}, {3, 1}}, -1},
  };
  return types;
}

// The pointer leads into the static table, so it stays valid and must not be freed. An unknown
// code gives nullptr; tri6_grad and tet10_grad dereference the result unchecked because their
// codes, 9 and 11, are in the table.
const ElementType* find_type(long long code) {
  for (const ElementType& t : element_types())
    if (t.code == code) return &t;
  return nullptr;
}

namespace {

// Rows of the simplex types: corners (4 L - 1) grad L, mid-side nodes 4 (La grad Lb + Lb grad La).
std::vector<double> simplex_grad(const ElementType& t, const double* L, const double (*dL)[3]) {
  // The result is row-major, d values per node, corners first and then one row per edge. For tri6
  // at (0, 0), L is {1, 0, 0}: corner 0 gets 3 * (-1, -1) = (-3, -3), corner 1 gets (-1, 0) and
  // node 3 on edge 0-1 gets (4, 0). Each column sums to zero over the nodes, a quick check after
  // any change.
  const int d = t.d;
  std::vector<double> g(static_cast<size_t>(t.nodes * d), 0.0);
  for (int i = 0; i < t.corners; ++i)
    for (int j = 0; j < d; ++j) g[i * d + j] = (4.0 * L[i] - 1.0) * dL[i][j];
  for (size_t k = 0; k < t.edges.size(); ++k) {
    const int a = t.edges[k][0], b = t.edges[k][1];
    const int row = t.corners + static_cast<int>(k);
    for (int j = 0; j < d; ++j) g[row * d + j] = 4.0 * (L[a] * dL[b][j] + L[b] * dL[a][j]);
  }
  return g;
}

}  // namespace

std::vector<double> tri6_grad(double xi, double eta) {
  const double L[3] = {1.0 - xi - eta, xi, eta};
  static const double dL[3][3] = {{-1, -1, 0}, {1, 0, 0}, {0, 1, 0}};
  return simplex_grad(*find_type(9), L, dL);
}

std::vector<double> tet10_grad(double xi, double eta, double zeta) {
  const double L[4] = {1.0 - xi - eta - zeta, xi, eta, zeta};
  static const double dL[4][3] = {{-1, -1, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  return simplex_grad(*find_type(11), L, dL);
}

std::vector<double> quad9_grad(double xi, double eta) {
  // The three 1-D quadratics are 1 at s = -1, 0 and 1 in turn and 0 at the other two, and dl holds
  // their derivatives. Index 1 is therefore the middle position, not the second end.
  auto l = [](double s) { return std::array<double, 3>{s * (s - 1.0) / 2.0, 1.0 - s * s, s * (s + 1.0) / 2.0}; };
  auto dl = [](double s) { return std::array<double, 3>{s - 0.5, -2.0 * s, s + 0.5}; };
  // Maps each node to its pair of 1-D indices and must agree with the edge order in element_types.
  // Node 4 is {1, 0}, the point (0, -1), halfway between corners 0 at (-1, -1) and 1 at (1, -1).
  static const int ij[9][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 0}, {2, 1}, {1, 2}, {0, 1}, {1, 1}};
  const auto lx = l(xi), ly = l(eta), dx = dl(xi), dy = dl(eta);
  std::vector<double> g(18);
  for (int n = 0; n < 9; ++n) {
    const int i = ij[n][0], j = ij[n][1];
    g[n * 2] = dx[i] * ly[j];
    g[n * 2 + 1] = lx[i] * dy[j];
  }
  return g;
}

// A code other than 11 or 9 is taken as quad9. The point added first matters: inverted takes its
// reference sign from grad(0), which is the first corner in all three lattices.
Lattice samples(long long code) {
  Lattice lat;
  // Points and derivatives must grow together, nodes * d values for each point, since the matrices
  // are found by point index alone.
  auto add = [&](const std::vector<double>& g, std::array<double, 3> p) {
    lat.points.push_back(p);
    lat.grads.insert(lat.grads.end(), g.begin(), g.end());
  };
  if (code == 11) {
    lat.nodes = 10, lat.d = 3;
    for (int i = 0; i <= 4; ++i)
      for (int j = 0; j <= 4; ++j)
        for (int k = 0; k <= 4; ++k)
          if (i + j + k <= 4) add(tet10_grad(i / 4.0, j / 4.0, k / 4.0), {i / 4.0, j / 4.0, k / 4.0});
    // and the points at which the solvers integrate a cell's stiffness: four on straight
    // edges, eight on curved ones
    const double a = 0.5854101966249685, b = 0.1381966011250105;
    // The values satisfy a + 3 b = 1, so these four points are the permutations of one set of
    // barycentric coordinates; {b, b, b} is the one whose a falls to corner 0. The pairs c, d of
    // the next loop follow the same pattern.
    for (const std::array<double, 3>& p : {std::array<double, 3>{b, b, b}, {a, b, b}, {b, a, b}, {b, b, a}})
      add(tet10_grad(p[0], p[1], p[2]), p);
    for (const auto& [c, d] : {std::pair{0.6456648758023747, 0.11811170806587508}, {0.009637611440314395, 0.33012079618656187}})
      for (const std::array<double, 3>& p : {std::array<double, 3>{d, d, d}, {c, d, d}, {d, c, d}, {d, d, c}})
        add(tet10_grad(p[0], p[1], p[2]), p);
  } else if (code == 9) {
    lat.nodes = 6, lat.d = 2;
    for (int i = 0; i <= 4; ++i)
      for (int j = 0; j <= 4; ++j)
        if (i + j <= 4) add(tri6_grad(i / 4.0, j / 4.0), {i / 4.0, j / 4.0, 0.0});
    for (const std::array<double, 3>& p : {std::array<double, 3>{1.0 / 6, 1.0 / 6, 0}, {2.0 / 3, 1.0 / 6, 0}, {1.0 / 6, 2.0 / 3, 0}})
      add(tri6_grad(p[0], p[1]), p);
  } else {
    lat.nodes = 9, lat.d = 2;
    for (int i = 0; i <= 4; ++i)
      for (int j = 0; j <= 4; ++j) add(quad9_grad(-1.0 + i / 2.0, -1.0 + j / 2.0), {-1.0 + i / 2.0, -1.0 + j / 2.0, 0.0});
    // The three-point Gauss abscissae on [-1, 1], which give nine more points.
    const double g = std::sqrt(0.6);
    for (double x : {-g, 0.0, g})
      for (double y : {-g, 0.0, g}) add(quad9_grad(x, y), {x, y, 0.0});
  }
  return lat;
}

namespace {

// Works in place and reads corners alone, so the corners keep their values and the edges can be
// handled in any order. All nc coordinates are averaged, even where the determinant later uses two
// of them.
void straighten_one(const ElementType& t, double* e, size_t nc) {
  for (size_t k = 0; k < t.edges.size(); ++k) {
    const double* a = e + t.edges[k][0] * nc;
    const double* b = e + t.edges[k][1] * nc;
    double* m = e + (t.corners + k) * nc;
    for (size_t c = 0; c < nc; ++c) m[c] = 0.5 * (a[c] + b[c]);
  }
  if (t.centre >= 0) {
    double* m = e + t.centre * nc;
    for (size_t c = 0; c < nc; ++c) {
      double s = e[c];
      for (int i = 1; i < t.corners; ++i) s += e[i * nc + c];
      m[c] = s / t.corners;
    }
  }
}

// det J at one lattice point, J[k][j] = sum_n e[n][k] g[n][j].
double jacobian_det(const double* e, size_t nodes, size_t nc, const double* g, int d, bool three_d) {
  // Needs nc to be at least rows. For a planar element with three coordinates per node the third
  // is skipped, so the determinant is that of the x-y projection.
  double J[3][3] = {};
  const int rows = three_d ? 3 : 2;
  for (size_t n = 0; n < nodes; ++n)
    for (int k = 0; k < rows; ++k) {
      const double x = e[n * nc + k];
      for (int j = 0; j < d; ++j) J[k][j] += x * g[n * d + j];
    }
  if (!three_d) return J[0][0] * J[1][1] - J[0][1] * J[1][0];
  return J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) - J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
         J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
}

// The result multiplies each determinant in the fold test. A reversed element gives -1 and so is
// not reported for its orientation alone, while a straight element of zero size gives 0, which
// turns every finite product into zero and counts as folded.
double sign_of(double x) {
  if (x > 0) return 1.0;
  if (x < 0) return -1.0;
  return x;  // zero keeps itself, not-a-number stays not-a-number
}

}  // namespace

// P holds a full block of nodes * ncoord values for each element, so a node shared by two elements
// is stored twice. Both copies of a mid-side node come out equal when the corner copies are equal,
// because the sum does not depend on the edge's direction.
void straighten(const ElementType& t, double* P, size_t n, size_t ncoord) {
  const size_t stride = static_cast<size_t>(t.nodes) * ncoord;
  for (size_t e = 0; e < n; ++e) straighten_one(t, P + e * stride, ncoord);
}

namespace {

// det J at one lattice point with the sizes known when compiled (the element types' own):
// the same sums in the same order as jacobian_det, unrolled.
template <size_t Nodes, int D, size_t Nc, bool Three>
double jacobian_det_of(const double* e, const double* g) {
  constexpr int rows = Three ? 3 : 2;
  double J[3][3] = {};
  for (size_t n = 0; n < Nodes; ++n)
    for (int k = 0; k < rows; ++k) {
      const double x = e[n * Nc + k];
      for (int j = 0; j < D; ++j) J[k][j] += x * g[n * D + j];
    }
  if constexpr (!Three) return J[0][0] * J[1][1] - J[0][1] * J[1][0];
  return J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) - J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
         J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
}

// The lattice's derivative matrices side by side: row n holds node n's derivatives at every
// point (point s's D columns from s D), the rows padded to whole groups of four with zeros.
struct Columns {
  size_t width = 0;
  std::vector<double> g;
};
Columns side_by_side(const Lattice& lat) {
  const size_t nodes = static_cast<size_t>(lat.nodes), d = static_cast<size_t>(lat.d);
  Columns c;
  // Rounds up to a multiple of four: tet10 has 47 * 3 = 141 columns and gets 144, while 36 and 68
  // stay as they are.
  c.width = (lat.points.size() * d + 3) / 4 * 4;
  c.g.assign(nodes * c.width, 0.0);
  for (size_t s = 0; s < lat.points.size(); ++s)
    for (size_t n = 0; n < nodes; ++n)
      for (size_t j = 0; j < d; ++j) c.g[n * c.width + s * d + j] = lat.grad(s)[n * d + j];
  return c;
}

// Whether each element of [lo, hi) folds: the least det J over the lattice, taken with the
// sign of the straight element's, is not above zero (not-a-number folds nothing). Every
// point's J is summed over the nodes in the order jacobian_det sums it, all points at once.
// W is the width of cols, known when compiled so that the sums over the points vectorise.
template <size_t Nodes, int D, size_t Nc, bool Three, size_t W>
__attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic"))) void scan(
    const ElementType& t, const Lattice& lat, const Columns& cols, const double* P, size_t lo, size_t hi,
    std::vector<char>& folded) {
  constexpr size_t stride = Nodes * Nc;
  constexpr int rows = Three ? 3 : 2;
  const size_t points = lat.points.size();
  double straight[stride];
  // Entry k * W + s * D + j is J[k][j] at point s. The buffer serves every element of the range,
  // hence the reset before each sum.
  std::vector<double> acc(static_cast<size_t>(rows) * W);
  for (size_t e = lo; e < hi; ++e) {
    const double* el = P + e * stride;
    std::copy(el, el + stride, straight);
    straighten_one(t, straight, Nc);
    // One point is enough for the sign on a straight triangle or tetrahedron, whose Jacobian is
    // constant. On a quadrilateral it is the sign at the first corner.
    const double ref = sign_of(jacobian_det_of<Nodes, D, Nc, Three>(straight, lat.grad(0)));
    std::fill(acc.begin(), acc.end(), 0.0);
    for (size_t n = 0; n < Nodes; ++n) {
      // __restrict promises the compiler that g and a do not overlap, which holds since they
      // belong to separate vectors, and lets it vectorise the inner loop without overlap checks.
      const double* __restrict g = cols.g.data() + n * W;
      for (int k = 0; k < rows; ++k) {
        const double x = el[n * Nc + static_cast<size_t>(k)];
        double* __restrict a = acc.data() + static_cast<size_t>(k) * W;
        for (size_t c = 0; c < W; ++c) a[c] += x * g[c];
      }
    }
    double worst = std::numeric_limits<double>::infinity();
    // Runs over the real points, so the padding columns are summed but not read.
    for (size_t s = 0; s < points; ++s) {
      const double* J0 = acc.data() + s * D;
      const double* J1 = J0 + W;
      double det;
      if constexpr (Three) {
        const double* J2 = J1 + W;
        det = J0[0] * (J1[1] * J2[2] - J1[2] * J2[1]) - J0[1] * (J1[0] * J2[2] - J1[2] * J2[0]) +
              J0[2] * (J1[0] * J2[1] - J1[1] * J2[0]);
      } else {
        det = J0[0] * J1[1] - J0[1] * J1[0];
      }
      const double v = det * ref;
      // std::min would drop a not-a-number given as its second argument, so it is tested for
      // explicitly. Once worst is not-a-number it stays so, and the comparison with zero below is
      // then false.
      if (std::isnan(v) || std::isnan(worst)) worst = std::numeric_limits<double>::quiet_NaN();
      else worst = std::min(worst, v);
    }
    folded[e] = worst <= 0.0;
  }
}

// scan for any sizes (coordinates of another count than the types' own).
void scan_any(const ElementType& t, const Lattice& lat, const double* P, size_t ncoord, bool three_d, size_t lo,
              size_t hi, std::vector<char>& folded) {
  // Follows the same rule as scan, but builds J afresh for each point with jacobian_det, so it
  // needs neither Columns nor a width fixed when compiled. A change to the fold rule has to be
  // made in both.
  const size_t nodes = static_cast<size_t>(t.nodes);
  const size_t stride = nodes * ncoord;
  std::vector<double> straight(stride);
  for (size_t e = lo; e < hi; ++e) {
    const double* el = P + e * stride;
    std::copy(el, el + stride, straight.begin());
    straighten_one(t, straight.data(), ncoord);
    const double ref = sign_of(jacobian_det(straight.data(), nodes, ncoord, lat.grad(0), lat.d, three_d));
    double worst = std::numeric_limits<double>::infinity();
    for (size_t s = 0; s < lat.points.size(); ++s) {
      const double v = jacobian_det(el, nodes, ncoord, lat.grad(s), lat.d, three_d) * ref;
      if (std::isnan(v) || std::isnan(worst)) worst = std::numeric_limits<double>::quiet_NaN();
      else worst = std::min(worst, v);
    }
    folded[e] = worst <= 0.0;
  }
}

}  // namespace

// Returns the indices of the folded elements in ascending order. P is left unchanged, because the
// scans straighten a copy of each element.
std::vector<std::int64_t> inverted(const ElementType& t, const double* P, size_t n, size_t ncoord,
                                   bool three_d) {
  std::vector<std::int64_t> out;
  if (n == 0) return out;
  const Lattice lat = samples(t.code);
  const Columns cols = side_by_side(lat);
  // One char per element, not vector<bool>, whose packed bits would make threads writing
  // neighbouring elements race on a shared word.
  std::vector<char> folded(n, 0);

  // The lattices' widths: tet10 47 points of 3 columns, tri6 18 of 2, quad9 34 of 2.
  const size_t W = cols.width;
  // scan steps through cols.g in rows of W, so W has to equal cols.width, and each branch checks
  // it. If samples gains or loses points, the width may no longer match and the type falls through
  // to scan_any; the constants here then need the new width to use scan again.
  auto work = [&](size_t lo, size_t hi) {
    if (t.code == 11 && ncoord == 3 && three_d && W == 144)
      scan<10, 3, 3, true, 144>(t, lat, cols, P, lo, hi, folded);
    else if (t.code == 9 && ncoord == 3 && !three_d && W == 36)
      scan<6, 2, 3, false, 36>(t, lat, cols, P, lo, hi, folded);
    else if (t.code == 9 && ncoord == 2 && !three_d && W == 36)
      scan<6, 2, 2, false, 36>(t, lat, cols, P, lo, hi, folded);
    else if (t.code == 10 && ncoord == 3 && !three_d && W == 68)
      scan<9, 2, 3, false, 68>(t, lat, cols, P, lo, hi, folded);
    else if (t.code == 10 && ncoord == 2 && !three_d && W == 68)
      scan<9, 2, 2, false, 68>(t, lat, cols, P, lo, hi, folded);
    else scan_any(t, lat, P, ncoord, three_d, lo, hi, folded);
  };

  const size_t chunk = 8192;
  const size_t threads = static_cast<size_t>(kx::work_threads(n, chunk));
  if (threads <= 1) {
    work(0, n);
  } else {
    // Rounded up so that the parts cover all n elements, with both ends clamped to n. With n = 5
    // and 4 threads, per is 2 and the parts are [0, 2), [2, 4), [4, 5) and the empty [5, 5).
    const size_t per = (n + threads - 1) / threads;
    kx::run_parts(threads, [&](size_t i) { work(std::min(n, i * per), std::min(n, i * per + per)); });
  }
  // Gathering from the flags in one pass makes the order of the result independent of how the work
  // was split.
  for (size_t e = 0; e < n; ++e)
    if (folded[e]) out.push_back(static_cast<std::int64_t>(e));
  return out;
}

}  // namespace kx::meshmend
