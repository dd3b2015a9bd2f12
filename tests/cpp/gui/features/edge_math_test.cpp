// Edge measures of the fillet and chamfer dialog.
#include "edge_math.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kx::features;

namespace {
std::vector<double> line(int n, double h) {
  std::vector<double> p;
  for (int i = 0; i < n; ++i) p.insert(p.end(), {i * h, 0.0, 0.0});
  return p;
}
}  // namespace

TEST(ChainLength, FewPointsAndStraightEdges) {
  EXPECT_EQ(chain_length(nullptr, 0), 0.0);
  double one[3] = {1, 2, 3};
  EXPECT_EQ(chain_length(one, 1), 0.0);
  // A straight edge of 2 or 3 nodes is its length, not twice it.
  EXPECT_DOUBLE_EQ(chain_length(line(2, 0.5).data(), 2), 0.5);
  EXPECT_DOUBLE_EQ(chain_length(line(3, 0.5).data(), 3), 1.0);
  // Four or more evenly spaced: the closing gap (3h) is too long, the span remains.
  EXPECT_DOUBLE_EQ(chain_length(line(4, 0.5).data(), 4), 1.5);
  EXPECT_DOUBLE_EQ(chain_length(line(9, 0.25).data(), 9), 2.0);
  // Unordered input gives the same chain.
  std::vector<double> mixed = {1.0, 0, 0, 0.0, 0, 0, 1.5, 0, 0, 0.5, 0, 0};
  EXPECT_DOUBLE_EQ(chain_length(mixed.data(), 4), 1.5);
}

TEST(ChainLength, CirclesCloseUp) {
  for (int n : {3, 4, 12, 48}) {
    std::vector<double> p;
    for (int i = 0; i < n; ++i) {
      double a = 2 * M_PI * i / n;
      p.insert(p.end(), {2 * std::cos(a), 2 * std::sin(a), 1.0});
    }
    double side = 2 * 2 * std::sin(M_PI / n);
    EXPECT_NEAR(chain_length(p.data(), n), n * side, 1e-12) << n;
  }
}

TEST(ChainLength, TiesGoToTheLowerIndex) {
  // From the start (0,0,0) the points at +x and +y are equally near: +x (index 1) first.
  std::vector<double> p = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
  // 0 -> 1 (1) -> 3 (1) -> 2 (1), closing gap 1 < 2.5: 4.
  EXPECT_DOUBLE_EQ(chain_length(p.data(), 4), 4.0);
}

TEST(Boxes, PadAndContain) {
  std::vector<double> p = {0, 0, 0, 3, 4, 0};
  Box t = tight_box(p.data(), 2);
  EXPECT_EQ(t, (Box{0, 0, 0, 3, 4, 0}));
  Box b = padded_box(t, 10.0);
  double pad = 0.05 * 5 + 0.001;
  EXPECT_DOUBLE_EQ(b[0], -pad);
  EXPECT_DOUBLE_EQ(b[2], -pad);
  EXPECT_DOUBLE_EQ(b[5], pad);
  EXPECT_TRUE(inside(t, b));
  EXPECT_TRUE(inside(t, t));  // bounds included
  Box shifted = t;
  shifted[3] = 2.999;
  EXPECT_FALSE(inside(t, shifted));
}
