/*
 * Checks the search for the triangle that holds a point, on a square mesh with one cell missing.
 * Single lookups pin the edge cases, and a batch of random points is compared with a plain scan
 * over all triangles. A point in no triangle gives -1, and one shared by several gives the lowest
 * index.
 */
#include "trigrid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using kx::viewer::TriangleGrid;

namespace {
// A structured n x n square of 2 n^2 triangles over [0, 1]^2, with a hole of two
// triangles at cell (hole, hole) left out.
struct Square {
  std::vector<double> x, y;
  std::vector<std::int64_t> t;
  Square(int n, int hole) {
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        // Points are stored row by row, so point (i, j) has index j * (n + 1) + i; the corner
        // indices below rely on it.
        x.push_back(double(i) / n);
        y.push_back(double(j) / n);
      }
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        if (i == hole && j == hole) continue;
        // Counterclockwise from the lower left corner: a, b, c, d. The diagonal a-c splits the
        // cell, and the triangle below it is stored first.
        const std::int64_t a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
        t.insert(t.end(), {a, b, c, a, c, d});
      }
  }
};
}  // namespace

TEST(TriangleGrid, FindsTheHoldingTriangle) {
  Square s(10, 4);
  TriangleGrid g(s.x.data(), s.y.data(), s.x.size(), s.t.data(), s.t.size() / 3);
  EXPECT_EQ(g.find(0.01, 0.005), 0);  // below the diagonal of the first cell
  EXPECT_EQ(g.find(0.005, 0.01), 1);
  EXPECT_EQ(g.find(0.45, 0.45), -1);  // the hole
  // 99 cells remain, which makes 198 triangles; the last cell holds 196 and 197, and both touch
  // this corner.
  EXPECT_EQ(g.find(1.0, 1.0), 196);   // the far corner: the first of the two triangles there
  EXPECT_EQ(g.find(0.0, 0.0), 0);
  EXPECT_EQ(g.find(1.01, 0.5), -1);
  EXPECT_EQ(g.find(NAN, 0.5), -1);
  EXPECT_EQ(g.find(0.5, INFINITY), -1);
}

TEST(TriangleGrid, AgreesWithAScanOfAllTriangles) {
  Square s(37, 11);
  TriangleGrid g(s.x.data(), s.y.data(), s.x.size(), s.t.data(), s.t.size() / 3);
  std::mt19937 rng(3);
  // The range reaches past the unit square so that some points lie outside the mesh.
  std::uniform_real_distribution<double> u(-0.1, 1.1);
  std::vector<double> px(2000), py(2000);
  for (std::size_t i = 0; i < px.size(); ++i) {
    px[i] = u(rng);
    py[i] = u(rng);
  }
  std::vector<std::int64_t> got(px.size());
  g.find_many(px.data(), py.data(), px.size(), got.data());
  const std::size_t nt = s.t.size() / 3;
  for (std::size_t i = 0; i < px.size(); ++i) {
    std::int64_t want = -1;
    for (std::size_t k = 0; k < nt && want < 0; ++k) {
      const double ax = s.x[s.t[3 * k]], ay = s.y[s.t[3 * k]], bx = s.x[s.t[3 * k + 1]], by = s.y[s.t[3 * k + 1]],
                   cx = s.x[s.t[3 * k + 2]], cy = s.y[s.t[3 * k + 2]];
      // d is twice the signed area. Dividing by it makes a and b the weights of the second and
      // third corner, whichever way the triangle winds.
      const double d = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
      const double a = ((px[i] - ax) * (cy - ay) - (cx - ax) * (py[i] - ay)) / d;
      const double b = ((bx - ax) * (py[i] - ay) - (px[i] - ax) * (by - ay)) / d;
      // The small tolerance lets points on an edge count as inside despite rounding.
      if (a >= -1e-12 && b >= -1e-12 && a + b <= 1 + 1e-12) want = std::int64_t(k);
    }
    ASSERT_EQ(got[i], want) << px[i] << ", " << py[i];
  }
}

TEST(TriangleGrid, EmptyAndBadInput) {
  std::vector<double> x{0, 1, 0}, y{0, 0, 1};
  TriangleGrid none(x.data(), y.data(), 3, nullptr, 0);
  EXPECT_EQ(none.find(0.1, 0.1), -1);
  std::vector<std::int64_t> bad{0, 1, 7};
  EXPECT_THROW(TriangleGrid(x.data(), y.data(), 3, bad.data(), 1), std::out_of_range);
}
