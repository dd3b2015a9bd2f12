#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "boundary.hpp"
#include "cell_tables.hpp"

using namespace kx::plot;

namespace {

struct Cells {
  std::string type;
  std::vector<int64_t> conn;
  std::vector<int64_t> ids;
  size_t cols;
};

std::vector<BoundaryFace> run(const std::vector<Cells>& cells) {
  std::vector<CellBlock> blocks;
  for (const Cells& c : cells)
    blocks.push_back({find_type(kFaces3D, c.type), c.conn.data(), c.conn.size() / c.cols, c.cols, c.ids.data()});
  return boundary_faces(blocks);
}

std::vector<int64_t> nodes(const BoundaryFace& f) { return std::vector<int64_t>(f.node.begin(), f.node.begin() + f.n); }

std::multiset<std::set<int64_t>> keys(const std::vector<BoundaryFace>& faces) {
  std::multiset<std::set<int64_t>> out;
  for (const BoundaryFace& f : faces) out.insert(std::set<int64_t>(f.node.begin(), f.node.begin() + f.n));
  return out;
}

// Reference cells in Gmsh's node order.
const std::map<std::string, std::vector<std::array<double, 3>>> kReference = {
    {"tet4", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {"hex8", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
    {"prism6", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}}},
    {"pyramid5", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1}}},
};

}  // namespace

TEST(BoundaryFaces, OneTetrahedronInTableOrder) {
  auto faces = run({{"tet4", {10, 11, 12, 13}, {7}, 4}});
  ASSERT_EQ(faces.size(), 4u);
  const std::vector<std::vector<int64_t>> want = {{10, 12, 11}, {10, 11, 13}, {10, 13, 12}, {11, 12, 13}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(nodes(faces[i]), want[i]);
    EXPECT_EQ(faces[i].owner, 7);  // the cell's number, not its row
  }
}

TEST(BoundaryFaces, SharedFacesAreInterior) {
  // Two tetrahedra sharing (1, 2, 3), listed in different orders.
  auto two = run({{"tet4", {0, 1, 2, 3, 4, 3, 2, 1}, {0, 1}, 4}});
  EXPECT_EQ(two.size(), 6u);
  EXPECT_EQ(keys(two).count({1, 2, 3}), 0u);
  // tet4 beside tet10: matched by corners; the tet10 faces come back with three nodes.
  auto mixed = run({{"tet4", {0, 1, 2, 3}, {0}, 4}, {"tet10", {4, 3, 2, 1, 20, 21, 22, 23, 24, 25}, {1}, 10}});
  EXPECT_EQ(mixed.size(), 6u);
  for (const auto& f : mixed) EXPECT_EQ(f.n, 3);
  EXPECT_EQ(mixed.back().owner, 1);
  // hex8 and prism6 sharing the quadrilateral (1, 2, 6, 5).
  auto hp = run({{"hex8", {0, 1, 2, 3, 4, 5, 6, 7}, {0}, 8}, {"prism6", {1, 8, 2, 5, 9, 6}, {1}, 6}});
  EXPECT_EQ(hp.size(), 6u + 5u - 2u);
  EXPECT_EQ(keys(hp).count({1, 2, 5, 6}), 0u);
  // pyramid5 and tet4 sharing the triangle (1, 2, 4).
  auto pt = run({{"pyramid5", {0, 1, 2, 3, 4}, {0}, 5}, {"tet4", {1, 4, 2, 9}, {1}, 4}});
  EXPECT_EQ(pt.size(), 5u + 4u - 2u);
  EXPECT_EQ(keys(pt).count({1, 2, 4}), 0u);
  // A triangle never matches a quadrilateral, and a face held by three cells is left out.
  auto three = run({{"tet4", {0, 1, 2, 3, 0, 2, 1, 4, 1, 0, 2, 5}, {0, 1, 2}, 4}});
  EXPECT_EQ(keys(three).count({0, 1, 2}), 0u);
  EXPECT_EQ(three.size(), 9u);
}

TEST(BoundaryFaces, FacesPointOutOfTheirCells) {
  for (const auto& [type, xyz] : kReference) {
    const CellFaces* cf = find_type(kFaces3D, type);
    ASSERT_NE(cf, nullptr);
    std::array<double, 3> centre{};
    for (const auto& p : xyz)
      for (int k = 0; k < 3; ++k) centre[k] += p[k] / static_cast<double>(xyz.size());
    for (int j = 0; j < cf->count; ++j) {
      const Face& f = cf->face[j];
      const auto &a = xyz[f.at[0]], &b = xyz[f.at[1]], &c = xyz[f.at[2]];
      std::array<double, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      std::array<double, 3> n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      double out = 0;
      for (int k = 0; k < 3; ++k) out += n[k] * (a[k] - centre[k]);
      EXPECT_GT(out, 0) << type << " face " << j;
    }
  }
  // tet10 shares tet4's faces.
  const CellFaces *t4 = find_type(kFaces3D, "tet4"), *t10 = find_type(kFaces3D, "tet10");
  for (int j = 0; j < 4; ++j) EXPECT_EQ(t4->face[j].at, t10->face[j].at);
}

// n^3 cubes of six tetrahedra each, rows shuffled and nodes rotated within each cell;
// checked against a count of every face when `count_all`.
void check_shuffled_grid(int n, bool count_all) {
  auto id = [&](int i, int j, int k) { return static_cast<int64_t>((i * (n + 1) + j) * (n + 1) + k); };
  const int split[6][4] = {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6}, {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
  std::vector<std::array<int64_t, 4>> tets;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        int64_t c[8] = {id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k),
                        id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
        for (auto& s : split) tets.push_back({c[s[0]], c[s[1]], c[s[2]], c[s[3]]});
      }
  std::mt19937 rng(3);
  std::shuffle(tets.begin(), tets.end(), rng);
  Cells cells{"tet4", {}, {}, 4};
  for (size_t r = 0; r < tets.size(); ++r) {
    auto t = tets[r];
    if (r % 3 == 1) t = {t[1], t[2], t[0], t[3]};  // an even permutation keeps the orientation
    cells.conn.insert(cells.conn.end(), t.begin(), t.end());
    cells.ids.push_back(static_cast<int64_t>(1000 + r));
  }
  auto faces = run({cells});
  // Node numbers too far apart to pack take the hashing road, with the same result.
  Cells far = cells;
  for (int64_t& v : far.conn) v = v * (int64_t(1) << 30);
  auto far_faces = run({far});
  ASSERT_EQ(far_faces.size(), faces.size());
  for (size_t i = 0; i < faces.size(); ++i) {
    EXPECT_EQ(far_faces[i].owner, faces[i].owner);
    EXPECT_EQ(far_faces[i].node[2], faces[i].node[2] * (int64_t(1) << 30));
  }
  // Table order: by face position, then by row (cell numbers grow with the row, so they
  // restart at most three times).
  int restarts = 0;
  for (size_t i = 1; i < faces.size(); ++i) restarts += faces[i].owner <= faces[i - 1].owner;
  EXPECT_LE(restarts, 3);
  EXPECT_EQ(faces.size(), static_cast<size_t>(12 * n * n));
  for (const auto& f : faces) {  // on the box's skin: some coordinate is 0 or n at all three corners
    bool skin = false;
    for (int64_t div : {int64_t(1), int64_t(n + 1), int64_t(n + 1) * (n + 1)}) {
      auto at = [&](int c) { return f.node[c] / div % (n + 1); };
      skin = skin || (at(0) == at(1) && at(1) == at(2) && (at(0) == 0 || at(0) == n));
    }
    EXPECT_TRUE(skin);
  }
  if (!count_all) return;
  std::map<std::set<int64_t>, int> count;
  for (const auto& t : tets)
    for (int f = 0; f < 4; ++f) {
      std::set<int64_t> key;
      for (int c = 0; c < 4; ++c)
        if (c != f) key.insert(t[c]);
      ++count[key];
    }
  size_t single = 0;
  for (const auto& [k, c] : count) single += c == 1;
  EXPECT_EQ(faces.size(), single);
  for (const auto& f : faces) EXPECT_EQ(count[std::set<int64_t>(f.node.begin(), f.node.begin() + 3)], 1);
}

TEST(BoundaryFaces, MatchesACountOnAShuffledGrid) { check_shuffled_grid(7, true); }

// Large enough to be judged in several parts at once.
TEST(BoundaryFaces, LargeShuffledGrid) { check_shuffled_grid(32, false); }

TEST(BoundaryFaces, TooFewColumns) {
  std::vector<int64_t> conn = {0, 1, 2}, ids = {0};
  EXPECT_THROW(boundary_faces({{find_type(kFaces3D, "tet4"), conn.data(), 1, 3, ids.data()}}), std::out_of_range);
}
