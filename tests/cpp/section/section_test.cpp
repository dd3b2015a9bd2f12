#include <gtest/gtest.h>

#include "section_kernel.hpp"

using namespace kx::section;

namespace {
const double kCube[24] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
const int64_t kHexConn[8] = {0, 1, 2, 3, 4, 5, 6, 7}, kHexIds[1] = {0};

template <class V>
std::vector<int64_t> ints(const V& v) {
  return std::vector<int64_t>(v.begin(), v.end());
}
}  // namespace

TEST(Section, UnitCubeAtHalfHeight) {
  const double point[3] = {0, 0, 0.5}, normal[3] = {0, 0, 1};
  CutResult r;
  CutFault fault;
  ASSERT_TRUE(cut(kCube, 8, point, normal, {{kHexConn, 1, 8, kHexIds, split_of("hex8")}}, 1, r, fault));
  EXPECT_EQ(ints(r.edge_nodes), (std::vector<int64_t>{0, 6, 1, 6, 2, 6, 3, 6, 0, 7, 3, 7, 0, 4, 0, 5, 1, 5}));
  EXPECT_EQ(ints(r.polygon_start), (std::vector<int64_t>{0, 3, 6, 10, 13, 16, 20}));
  std::vector<int64_t> tri, owner;
  fan(r.polygon_points.data(), r.polygon_start.data(), r.polygons(), tri, owner);
  auto area = triangle_areas(r.points.data(), r.weights.size(), tri.data(), owner.size());
  double total = 0;
  for (double a : area) total += a;
  EXPECT_NEAR(total, 1.0, 1e-15);
}

TEST(Section, SnapPutsNodesOnThePositiveSide) {
  const double point[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
  CutResult r;
  CutFault fault;
  ASSERT_TRUE(cut(kCube, 8, point, normal, {{kHexConn, 1, 8, kHexIds, split_of("hex8")}}, 1, r, fault));
  EXPECT_GT(snapped_distances(kCube, 8, point, normal)[0], 0.0);
  EXPECT_EQ(r.polygons(), 0u);
  EXPECT_EQ(split_of("quad4"), nullptr);
}

TEST(Section, InterpolationAndBasis) {
  const double field[4] = {1, 3, 5, 7};
  const int64_t en[4] = {0, 3, -1, 1};
  const double w[2] = {0.5, 0.25};
  double out[2];
  interpolate(field, 4, 1, en, w, 2, out);
  EXPECT_DOUBLE_EQ(out[0], 4.0);
  EXPECT_DOUBLE_EQ(out[1], 6.0);
  const int64_t bad[2] = {0, 4};
  EXPECT_THROW(interpolate(field, 4, 1, bad, w, 1, out), std::out_of_range);
  double n[3] = {0, 0, 1}, u[3], v[3];
  plane_basis(n, u, v);
  EXPECT_EQ(u[1], 1.0);
  EXPECT_EQ(v[0], -1.0);
}
