#include <gtest/gtest.h>

#include <cmath>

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

namespace {
// A jittered n x n x n block of hexahedra, nodes numbered in a scattered order.
struct Block {
  std::vector<double> nodes;
  std::vector<int64_t> conn, ids;
  explicit Block(int n) {
    const int m = n + 1;
    std::vector<int64_t> number(static_cast<size_t>(m * m * m));
    for (size_t i = 0; i < number.size(); ++i) number[i] = static_cast<int64_t>((i * 7919) % number.size());
    nodes.resize(3 * number.size());
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j)
        for (int k = 0; k < m; ++k) {
          const int64_t v = number[static_cast<size_t>((i * m + j) * m + k)];
          const double wobble = 0.1 * std::sin(1.7 * i + 2.3 * j + 3.1 * k);
          nodes[3 * v] = i + wobble, nodes[3 * v + 1] = j - wobble, nodes[3 * v + 2] = k + 0.5 * wobble;
        }
    auto at = [&](int i, int j, int k) { return number[static_cast<size_t>((i * m + j) * m + k)]; };
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
          const int64_t c[8] = {at(i, j, k),         at(i + 1, j, k),     at(i + 1, j + 1, k),     at(i, j + 1, k),
                                at(i, j, k + 1),     at(i + 1, j, k + 1), at(i + 1, j + 1, k + 1), at(i, j + 1, k + 1)};
          conn.insert(conn.end(), c, c + 8);
          ids.push_back(static_cast<int64_t>(ids.size()));
        }
  }
  std::vector<CellBlock> blocks() const { return {{conn.data(), ids.size(), 8, ids.data(), split_of("hex8")}}; }
};
}  // namespace

TEST(Section, AnIndexGivesTheSameCut) {
  const Block b(12);
  const size_t n = b.nodes.size() / 3;
  CutIndex index;
  ASSERT_TRUE(build_index(b.nodes.data(), n, b.blocks(), static_cast<int64_t>(b.ids.size()), index));
  EXPECT_GT(index.bin_start.size(), 8u);
  const double planes[][6] = {{6, 6, 6.05, 0, 0, 1}, {3, 0, 0, 1, 0, 0}, {6, 6, 6, 0.3, -0.2, 0.93}, {0, 0, -1, 0, 0, 1}};
  for (const auto& p : planes) {
    CutResult plain, fast;
    CutFault fault;
    const int64_t cells = static_cast<int64_t>(b.ids.size());
    ASSERT_TRUE(cut(b.nodes.data(), n, p, p + 3, b.blocks(), cells, plain, fault, 1));
    ASSERT_TRUE(cut(b.nodes.data(), n, p, p + 3, b.blocks(), cells, fast, fault, 3, &index));
    EXPECT_EQ(ints(plain.edge_nodes), ints(fast.edge_nodes));
    EXPECT_EQ(ints(plain.polygon_points), ints(fast.polygon_points));
    EXPECT_EQ(ints(plain.cells), ints(fast.cells));
    EXPECT_EQ(std::vector<double>(plain.points.begin(), plain.points.end()), std::vector<double>(fast.points.begin(), fast.points.end()));
  }
}

TEST(Section, NoIndexOfNumbersOutOfRangeOrCoordinatesThatAreNoNumbers) {
  Block b(3);
  const size_t n = b.nodes.size() / 3;
  CutIndex index;
  b.conn[13] = static_cast<int64_t>(n);
  EXPECT_FALSE(build_index(b.nodes.data(), n, b.blocks(), 27, index));
  b.conn[13] = -static_cast<int64_t>(n);  // counts from the end
  EXPECT_TRUE(build_index(b.nodes.data(), n, b.blocks(), 27, index));
  EXPECT_FALSE(build_index(b.nodes.data(), n, b.blocks(), 26, index));  // a cell number
  b.nodes[5] = std::nan("");
  EXPECT_FALSE(build_index(b.nodes.data(), n, b.blocks(), 27, index));
  // an index of other cells is left aside
  Block other(4);
  const double p[6] = {1.5, 1.5, 1.7, 0, 0, 1};
  CutResult with, without;
  CutFault fault;
  ASSERT_TRUE(cut(other.nodes.data(), other.nodes.size() / 3, p, p + 3, other.blocks(), 64, with, fault, 1, &index));
  ASSERT_TRUE(cut(other.nodes.data(), other.nodes.size() / 3, p, p + 3, other.blocks(), 64, without, fault, 1));
  EXPECT_GT(without.polygons(), 0u);
  EXPECT_EQ(ints(with.polygon_points), ints(without.polygon_points));
}
