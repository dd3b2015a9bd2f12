// Facet shape functions, exact measures and corner geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "facets.hpp"

using namespace kx::runner::facets;

TEST(FacetShapes, PartitionOfUnityAndNodalValues) {
  for (const char* t : {"line2", "line3", "tri3", "tri6", "quad4", "quad9"}) {
    std::vector<double> n = shape(t, 0.21, 0.37);
    EXPECT_NEAR(std::accumulate(n.begin(), n.end(), 0.0), 1.0, 1e-14) << t;
  }
  std::vector<double> q9 = shape("quad9", 1.0, 0.0);  // node 5 sits at (1, 0)
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(q9[i], i == 5 ? 1.0 : 0.0, 1e-14) << i;
  EXPECT_EQ(shape_count("quad9"), 9u);
  EXPECT_EQ(shape_count("something"), 9u);
}

TEST(FacetMeasures, CurvedLineAndQuadraticTriangle) {
  const double line3[] = {-1, 0, 0, 1, 0, 0, 0, 0.5, 0};
  double m = 0;
  measures("line3", line3, 1, 3, &m);
  EXPECT_NEAR(m, 2.294345626741502, 1e-9);
  // A tri6 with a bulged mid-edge node is larger than its corner triangle.
  const double tri6[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5, 0, 0.1, 0.5, 0.5, 0, 0, 0.5, 0};
  measures("tri6", tri6, 1, 6, &m);
  EXPECT_GT(m, 0.5);
}

TEST(FacetCorners, NormalsAndMeasures) {
  const double quad[] = {0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0};
  double c[3], n[3], a;
  corner_geometry(quad, 1, 4, c, n, &a);
  EXPECT_DOUBLE_EQ(a, 2.0);
  EXPECT_DOUBLE_EQ(n[2], 1.0);
  EXPECT_DOUBLE_EQ(c[0], 1.0);
  const double line[] = {0, 0, 0, 0, 1, 0};  // upwards: the normal is on the right, +x
  corner_geometry(line, 1, 2, c, n, &a);
  EXPECT_DOUBLE_EQ(n[0], 1.0);
  EXPECT_DOUBLE_EQ(a, 1.0);
  const double point[] = {1, 1, 0, 1, 1, 0};
  corner_geometry(point, 1, 2, c, n, &a);
  EXPECT_EQ(n[0], 0.0);
  EXPECT_EQ(a, 0.0);
}

TEST(FacetIntegral, CornerMeanTimesCornerMeasure) {
  // A linear field over a line is integrated exactly; a planar quad by its area.
  const double line[] = {0, 0, 0, 2, 0, 0};
  const double lv[] = {1.0, 3.0};
  EXPECT_NEAR(corner_integral(line, lv, 1, 2), 4.0, 1e-14);
  const double quad[] = {0, 0, 0, 2, 0, 0, 2, 1, 0, 0, 1, 0};
  const double qv[] = {1, 1, 1, 1};
  EXPECT_NEAR(corner_integral(quad, qv, 1, 4), 2.0, 1e-14);
  // A warped quad measures half the length of the cross product of its diagonals.
  const double warped[] = {0, 0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0};
  EXPECT_NEAR(corner_integral(warped, qv, 1, 4), 0.5 * std::sqrt(6.0), 1e-14);
  EXPECT_EQ(corner_integral(nullptr, nullptr, 0, 3), 0.0);
}
