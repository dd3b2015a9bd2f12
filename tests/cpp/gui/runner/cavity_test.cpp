// The point fit of a cell field and the published cavity table.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cavity.hpp"

using namespace kx::runner::cavity;

namespace {

// Centres of an n x n grid of cells on the unit square and a field on them.
struct Grid {
  std::vector<double> centres, values;
  template <class F>
  Grid(int n, F f) {
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        double x = (i + 0.5) / n, y = (j + 0.5) / n;
        centres.insert(centres.end(), {x, y});
        values.push_back(f(x, y));
      }
  }
};

}  // namespace

TEST(CavityFit, ExactForAPlaneAndSecondOrderForACurve) {
  Grid plane(16, [](double x, double y) { return 2.0 - 3.0 * x + 0.5 * y; });
  for (double y : {0.03, 0.5, 0.97})
    EXPECT_NEAR(fit_at(plane.centres.data(), plane.values.data(), plane.values.size(), 0.5, y),
                2.0 - 1.5 + 0.5 * y, 1e-12);
  // Halving the spacing quarters the error of a curved field.
  auto f = [](double x, double y) { return std::sin(3 * x) * std::cos(2 * y); };
  double err[2];
  for (int k = 0; k < 2; ++k) {
    Grid g(16 << k, f);
    err[k] = std::fabs(fit_at(g.centres.data(), g.values.data(), g.values.size(), 0.5, 0.6172) - f(0.5, 0.6172));
  }
  EXPECT_LT(err[1], err[0] / 3.0);
}

TEST(CavityFit, FewOrCollinearCentresGiveTheNearestValue) {
  const double two[] = {0, 0, 1, 0};
  const double v2[] = {5, 7};
  EXPECT_EQ(fit_at(two, v2, 2, 0.9, 0.0), 7);
  const double line[] = {0, 0, 1, 0, 2, 0, 3, 0};
  const double v4[] = {1, 2, 3, 4};
  EXPECT_EQ(fit_at(line, v4, 4, 0.2, 0.0), 1);
  const double one[] = {0.3, 0.3};
  const double v1[] = {-2};
  EXPECT_EQ(fit_at(one, v1, 1, 0.0, 0.0), -2);
}

TEST(CavityTable, RunsDownTheCentreLineInsideTheCavity) {
  for (int i = 0; i < 15; ++i) {
    EXPECT_GT(kRe100[i].y, 0.0);
    EXPECT_LT(kRe100[i].y, 1.0);
    if (i) {
      EXPECT_LT(kRe100[i].y, kRe100[i - 1].y);
    }
  }
  EXPECT_DOUBLE_EQ(kRe100[7].y, 0.5);
  EXPECT_DOUBLE_EQ(kRe100[7].u, -0.20581);
}
