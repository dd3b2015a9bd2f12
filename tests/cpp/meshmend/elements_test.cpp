// Derivative matrices, lattices, straightening and the folded-element test.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "meshmend.hpp"

using namespace kx::meshmend;

namespace {

// The matrix is flat and row by row: entry (n, j) sits at n * d + j. The size is asserted first
// because the loop would otherwise read past the end of a short g; a failed assertion leaves only
// this helper, not the calling test.
void expect_rows(const std::vector<double>& g, int d, const std::vector<std::vector<double>>& rows) {
  ASSERT_EQ(g.size(), rows.size() * d);
  for (size_t n = 0; n < rows.size(); ++n)
    for (int j = 0; j < d; ++j) EXPECT_DOUBLE_EQ(g[n * d + j], rows[n][j]) << "node " << n << " column " << j;
}

// Corners (0,0), (1,0), (0,1), then the mid-edge nodes of 0-1, 1-2 and 2-0, three coordinates
// each. m3x slides node 3 along edge 0-1. With the corner gradients below, the determinant at
// corner 0 is 4 * m3x - 1: 1 for 0.5, 0.2 for 0.3, 0 for 0.25 and -0.2 for 0.2.
std::vector<double> tri6(double m3x = 0.5) {
  return {0, 0, 0, 1, 0, 0, 0, 1, 0, m3x, 0, 0, 0.5, 0.5, 0, 0, 0.5, 0};
}

// The resize adds six zeroed mid-edge nodes, which straighten then fills in from the four corners.
// Without that call they would all lie at the origin.
std::vector<double> unit_tet() {
  std::vector<double> P = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  P.resize(30);
  straighten(*find_type(11), P.data(), 1, 3);
  return P;
}

// Corners run counter-clockwise; nodes 4 to 7 are the mid-edges and node 8, at indices 24 to 26,
// is the centre.
std::vector<double> unit_quad9() {
  std::vector<double> P = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  P.resize(27);
  straighten(*find_type(10), P.data(), 1, 3);
  return P;
}

}  // namespace

TEST(Gradients, AtCorners) {
  // Along an edge from 0 to 1 the end nodes weigh -3 and -1 and the middle one 4, so the
  // coordinate itself gets slope -3 * 0 - 1 * 1 + 4 * 0.5 = 1.
  expect_rows(tri6_grad(0, 0), 2, {{-3, -3}, {-1, 0}, {0, -1}, {4, 0}, {0, 0}, {0, 4}});
  // At the centre only the mid-edge nodes count, as a central difference across the cell, which
  // runs from -1 to 1.
  expect_rows(quad9_grad(0, 0), 2, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, -0.5}, {0.5, 0}, {0, 0.5}, {-0.5, 0}, {0, 0}});
  expect_rows(quad9_grad(-1, -1), 2,
              {{-1.5, -1.5}, {-0.5, 0}, {0, 0}, {0, -0.5}, {2, 0}, {0, 0}, {0, 0}, {0, 2}, {0, 0}});
  expect_rows(tet10_grad(0, 0, 0), 3,
              {{-3, -3, -3}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {4, 0, 0}, {0, 0, 0}, {0, 4, 0}, {0, 0, 4},
               {0, 0, 0}, {0, 0, 0}});
}

// The shape functions add up to one everywhere, so their derivatives cancel. This is what keeps a
// determinant unchanged when an element is moved as a whole.
TEST(Gradients, ColumnsSumToZeroOnEveryLattice) {
  for (long long code : {9, 10, 11}) {
    const Lattice lat = samples(code);
    for (size_t s = 0; s < lat.points.size(); ++s)
      for (int j = 0; j < lat.d; ++j) {
        double sum = 0;
        for (int n = 0; n < lat.nodes; ++n) sum += lat.grad(s)[n * lat.d + j];
        EXPECT_NEAR(sum, 0.0, 1e-12) << code << " point " << s;
      }
  }
}

TEST(Lattice, SizesAndOrder) {
  // a lattice of quarters (halves on the quadrilateral) over the cell, its nodes among them,
  // then the points at which the solvers integrate a stiffness
  const Lattice tri = samples(9), quad = samples(10), tet = samples(11), other = samples(3);
  // Quarter steps give 5 * 6 / 2 = 15 points on the triangle, 5 * 5 on the quadrilateral and 5 * 6
  // * 7 / 6 = 35 in the tetrahedron.
  EXPECT_EQ(tri.points.size(), 15u + 3u);
  EXPECT_EQ(quad.points.size(), 25u + 9u);
  EXPECT_EQ(tet.points.size(), 35u + 4u + 8u);
  // Type 3 gets as many points as the nine-node quadrilateral.
  EXPECT_EQ(other.points.size(), 25u + 9u);
  // The last coordinate runs fastest, so point 1 steps in the second coordinate and the corner (1,
  // 0) closes the lattice as point 14.
  EXPECT_EQ(tri.points[1], (std::array<double, 3>{0, 0.25, 0}));
  EXPECT_EQ(tri.points[14], (std::array<double, 3>{1, 0, 0}));
  EXPECT_EQ(tri.points.back(), (std::array<double, 3>{1.0 / 6, 2.0 / 3, 0}));
  EXPECT_EQ(quad.points[0], (std::array<double, 3>{-1, -1, 0}));
  EXPECT_EQ(quad.points[1], (std::array<double, 3>{-1, -0.5, 0}));
  EXPECT_EQ(quad.points.back(), (std::array<double, 3>{std::sqrt(0.6), std::sqrt(0.6), 0}));
  EXPECT_EQ(tet.points[1], (std::array<double, 3>{0, 0, 0.25}));
  EXPECT_EQ(tet.points[34], (std::array<double, 3>{1, 0, 0}));
  // Index 38 is the last of the four points that follow the 35 of the lattice; the eight others
  // come after it.
  EXPECT_NEAR(tet.points[38][2], 0.5854101966249685, 1e-15);
  EXPECT_NEAR(tet.points.back()[2], 0.009637611440314395, 1e-15);
}

TEST(Straighten, QuadCentreIsMeanOfCorners) {
  // The nines are junk in nodes 4 to 8 and must all be overwritten: only the four corners may
  // enter the result.
  std::vector<double> P = {0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  straighten(*find_type(10), P.data(), 1, 3);
  EXPECT_EQ(std::vector<double>(P.begin() + 12, P.end()),
            (std::vector<double>{1, 0, 0, 2, 0.5, 0, 1, 1, 0, 0, 0.5, 0, 1, 0.5, 0}));
}

TEST(Inverted, Triangle) {
  const ElementType& t = *find_type(9);
  // The result lists the indices of folded elements, so empty means none. The temporary vector
  // lives until the end of the full expression, long enough for the call to use its data.
  EXPECT_TRUE(inverted(t, tri6().data(), 1, 3, false).empty());
  // Quarter point: determinant exactly 0 at corner 0.
  EXPECT_EQ(inverted(t, tri6(0.25).data(), 1, 3, false).size(), 1u);
  EXPECT_TRUE(inverted(t, tri6(0.3).data(), 1, 3, false).empty());
  EXPECT_EQ(inverted(t, tri6(0.2).data(), 1, 3, false).size(), 1u);
  // Clockwise corners are measured against their own orientation.
  std::vector<double> cw = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0.5, 0, 0.5, 0.5, 0, 0.5, 0, 0};
  // Here the determinant is -1 all over, yet the element is sound because the corners alone give
  // the same sign.
  EXPECT_TRUE(inverted(t, cw.data(), 1, 3, false).empty());
  // Collinear corners are always folded; z is ignored in 2D.
  std::vector<double> flat = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0.5, 0.3, 0, 1.5, 0, 0, 1, 0, 0};
  EXPECT_EQ(inverted(t, flat.data(), 1, 3, false).size(), 1u);
  std::vector<double> lifted = tri6(0.2);
  for (size_t n = 0; n < 6; ++n) lifted[n * 3 + 2] = 7.0 * n;
  EXPECT_EQ(inverted(t, lifted.data(), 1, 3, false).size(), 1u);
}

// Elements 1 and 3 have determinants -0.2 and 0 at corner 0; both count, and they are listed by
// rising index.
TEST(Inverted, OnlyFoldedOnesInOrder) {
  std::vector<double> P;
  for (double x : {0.5, 0.2, 0.5, 0.25, 0.5}) {
    auto e = tri6(x);
    P.insert(P.end(), e.begin(), e.end());
  }
  EXPECT_EQ(inverted(*find_type(9), P.data(), 5, 3, false), (std::vector<std::int64_t>{1, 3}));
}

TEST(Inverted, ManyElementsAcrossThreads) {
  std::vector<double> P;
  const size_t n = 40000;
  for (size_t e = 0; e < n; ++e) {
    auto el = tri6(e % 997 == 0 ? 0.2 : 0.5);
    P.insert(P.end(), el.begin(), el.end());
  }
  const auto bad = inverted(*find_type(9), P.data(), n, 3, false);
  // Rounded up division: 40996 / 997 gives 41, for elements 0, 997 and so on to 39880. The order
  // must stay ascending however the work is shared out.
  ASSERT_EQ(bad.size(), (n + 996) / 997);
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_EQ(bad[i], static_cast<std::int64_t>(i * 997));
}

TEST(Inverted, Tetrahedron) {
  const ElementType& t = *find_type(11);
  auto P = unit_tet();
  EXPECT_TRUE(inverted(t, P.data(), 1, 3, true).empty());
  // Corners 1 and 2 change places, which turns the sign of the volume; as with the clockwise
  // triangle, that alone is no fold.
  std::vector<double> swapped = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1};
  swapped.resize(30);
  straighten(t, swapped.data(), 1, 3);
  EXPECT_TRUE(inverted(t, swapped.data(), 1, 3, true).empty());
  P[12] = 0.25;  // node 4 at the quarter point of edge 0-1
  EXPECT_EQ(inverted(t, P.data(), 1, 3, true).size(), 1u);
}

TEST(Inverted, Quadrilateral) {
  const ElementType& t = *find_type(10);
  auto P = unit_quad9();
  EXPECT_TRUE(inverted(t, P.data(), 1, 3, false).empty());
  auto q = P;
  // Node 4 slides along edge 0-1. At corner 0 the x derivative is 2 * x - 0.5, so 0.25 gives
  // exactly 0 and 0.3 still gives 0.1.
  q[12] = 0.25;
  EXPECT_EQ(inverted(t, q.data(), 1, 3, false).size(), 1u);
  q[12] = 0.3;
  EXPECT_TRUE(inverted(t, q.data(), 1, 3, false).empty());
  q = P;
  // The centre node has zero gradient at the corners, where the determinant stays 0.25. The fold
  // shows at points between them: at the middle of edge 1-2 it is (0.5 - 0.8) * 0.5 = -0.15.
  q[24] = q[25] = 0.9;  // centre node
  EXPECT_EQ(inverted(t, q.data(), 1, 3, false).size(), 1u);
}

TEST(Inverted, NotANumberIsNotReported) {
  auto P = tri6(0.2);
  // This is the x of node 4. Its weight at corner 0 is zero, but zero times NaN is NaN, and a
  // comparison with NaN is false, so the fold that node 3 makes there goes unreported. Callers
  // need finite coordinates; read_msh refuses others.
  P[12] = std::nan("");
  EXPECT_TRUE(inverted(*find_type(9), P.data(), 1, 3, false).empty());
}

// The same elements given by two coordinates or three, and a tetrahedron given by four (a
// count the element types have no kernel of their own for), fold alike.
TEST(Inverted, EveryCoordinateCount) {
  // Copies node by node, dropping the columns beyond `to` or filling new ones with zero.
  auto columns = [](const std::vector<double>& P, size_t from, size_t to) {
    std::vector<double> out;
    for (size_t n = 0; n < P.size() / from; ++n)
      for (size_t c = 0; c < to; ++c) out.push_back(c < from ? P[n * from + c] : 0.0);
    return out;
  };
  struct Case {
    long long code;
    std::vector<double> P;  // three coordinates a node
    bool folded;
  };
  auto q = unit_quad9();
  auto q_bad = q;
  q_bad[24] = q_bad[25] = 0.9;
  auto tet_bad = unit_tet();
  tet_bad[12] = 0.25;
  const std::vector<Case> cases = {{9, tri6(), false},         {9, tri6(0.2), true},  {9, tri6(0.3), false},
                                   {10, q, false},             {10, q_bad, true},     {11, unit_tet(), false},
                                   {11, tet_bad, true}};
  for (const Case& c : cases) {
    const ElementType& t = *find_type(c.code);
    const bool three = c.code == 11;
    const auto in3 = inverted(t, c.P.data(), 1, 3, three);
    EXPECT_EQ(in3.size(), c.folded ? 1u : 0u) << c.code;
    const auto other = three ? columns(c.P, 3, 4) : columns(c.P, 3, 2);
    // The flat elements lose their z and the tetrahedron gains a fourth column of zeros; neither
    // may change the answer.
    EXPECT_EQ(inverted(t, other.data(), 1, three ? 4 : 2, three), in3) << c.code;
  }
}
