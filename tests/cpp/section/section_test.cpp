/*
 * Cuts small meshes of solid cells with a plane and checks the points, polygons and areas that
 * come back. A cell block pairs connectivity and cell numbers with the split of its type into
 * tetrahedra, and cut fills a CutResult of crossed edges, weights and polygons, which fan turns
 * into triangles for measuring. Small cases are compared with values worked by hand, and single
 * cells with the area of a convex hull section that uses no split. A jittered block of hexahedra
 * serves the tests of the index, of shared edges and of refused numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string_view>

#include "section_kernel.hpp"

using namespace kx::section;

namespace {
// Corners 0 to 3 go round the face z = 0 and 4 to 7 lie above them in the same order, so the
// uprights are 0-4, 1-5, 2-6 and 3-7.
const double kCube[24] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
const int64_t kHexConn[8] = {0, 1, 2, 3, 4, 5, 6, 7}, kHexIds[1] = {0};

// Copies a result array into a plain vector, so it can be compared with a literal list whatever
// its own container or integer type.
template <class V>
std::vector<int64_t> ints(const V& v) {
  return std::vector<int64_t>(v.begin(), v.end());
}
}  // namespace

TEST(Section, UnitCubeAtHalfHeight) {
  const double point[3] = {0, 0, 0.5}, normal[3] = {0, 0, 1};
  CutResult r;
  CutFault fault;
  // The block is one row of 8 columns. The 1 after it is the number of cells, so the only cell
  // number allowed is 0.
  ASSERT_TRUE(cut(kCube, 8, point, normal, {{kHexConn, 1, 8, kHexIds, split_of("hex8")}}, 1, r, fault));
  // Nine edges cross z = 0.5: the four uprights, the side-face diagonals 1-6, 3-6, 0-7 and 0-5,
  // and the body diagonal 0-6. Their order is pinned as well, so a changed split or traversal
  // shows up here.
  EXPECT_EQ(ints(r.edge_nodes), (std::vector<int64_t>{0, 6, 1, 6, 2, 6, 3, 6, 0, 7, 3, 7, 0, 4, 0, 5, 1, 5}));
  // Offsets into polygon_points, one more than there are polygons: six polygons of 3, 3, 4, 3, 3
  // and 4 points. Fanned, they give eight triangles that must add up to the unit square.
  EXPECT_EQ(ints(r.polygon_start), (std::vector<int64_t>{0, 3, 6, 10, 13, 16, 20}));
  std::vector<int64_t> tri, owner;
  fan(r.polygon_points.data(), r.polygon_start.data(), r.polygons(), tri, owner);
  auto area = triangle_areas(r.points.data(), r.weights.size(), tri.data(), owner.size());
  double total = 0;
  for (double a : area) total += a;
  EXPECT_NEAR(total, 1.0, 1e-15);
}

// The plane holds the bottom face, so four nodes are at distance 0. Moved to the positive side
// they join the top four, no edge changes sign, and the cut succeeds with no polygons.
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
  // Pair (0, 3) at weight 0.5 gives 1 + 0.5 * (7 - 1) = 4. In pair (-1, 1) the -1 is the last row,
  // so 7 + 0.25 * (3 - 7) = 6: the weight runs from the first node of a pair to the second.
  interpolate(field, 4, 1, en, w, 2, out);
  EXPECT_DOUBLE_EQ(out[0], 4.0);
  EXPECT_DOUBLE_EQ(out[1], 6.0);
  const int64_t bad[2] = {0, 4};
  EXPECT_THROW(interpolate(field, 4, 1, bad, w, 1, out), std::out_of_range);
  double n[3] = {0, 0, 1}, u[3], v[3];
  // For the z axis u is +y and v is -x, which makes u, v and n a right-handed frame.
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
    // 7919 is prime, so this gives each grid point its own number unless the node count is a
    // multiple of 7919. With 27 nodes the step is 7919 % 27 = 8: points 0, 1, 2 get numbers 0, 8,
    // 16.
    for (size_t i = 0; i < number.size(); ++i) number[i] = static_cast<int64_t>((i * 7919) % number.size());
    nodes.resize(3 * number.size());
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j)
        for (int k = 0; k < m; ++k) {
          const int64_t v = number[static_cast<size_t>((i * m + j) * m + k)];
          // At most 0.1 in size, so neighbours along x or y stay at least 0.8 apart. It depends on
          // the grid position alone, so cells sharing a node agree on its place and each run
          // builds the same mesh.
          const double wobble = 0.1 * std::sin(1.7 * i + 2.3 * j + 3.1 * k);
          nodes[3 * v] = i + wobble, nodes[3 * v + 1] = j - wobble, nodes[3 * v + 2] = k + 0.5 * wobble;
        }
    auto at = [&](int i, int j, int k) { return number[static_cast<size_t>((i * m + j) * m + k)]; };
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) {
          // Same corner order as the cube above: round the lower face, then round the upper one.
          // The split relies on it.
          const int64_t c[8] = {at(i, j, k),         at(i + 1, j, k),     at(i + 1, j + 1, k),     at(i, j + 1, k),
                                at(i, j, k + 1),     at(i + 1, j, k + 1), at(i + 1, j + 1, k + 1), at(i, j + 1, k + 1)};
          conn.insert(conn.end(), c, c + 8);
          // Numbers cells 0, 1, 2 and so on, so ids.size() is also the cell count that cut and
          // build_index check against.
          ids.push_back(static_cast<int64_t>(ids.size()));
        }
  }
  // Hands out pointers into this Block's own vectors, so the Block must outlive the result and its
  // vectors must not be resized meanwhile.
  std::vector<CellBlock> blocks() const { return {{conn.data(), ids.size(), 8, ids.data(), split_of("hex8")}}; }
};
}  // namespace

TEST(Section, AnIndexGivesTheSameCut) {
  const Block b(12);
  const size_t n = b.nodes.size() / 3;
  CutIndex index;
  ASSERT_TRUE(build_index(b.nodes.data(), n, b.blocks(), static_cast<int64_t>(b.ids.size()), index));
  EXPECT_GT(index.bin_start.size(), 8u);
  // Two planes along the grid, an oblique one whose normal is not quite of length 1, and one at z
  // = -1, below every node, where both cuts must come back empty.
  const double planes[][6] = {{6, 6, 6.05, 0, 0, 1}, {3, 0, 0, 1, 0, 0}, {6, 6, 6, 0.3, -0.2, 0.93}, {0, 0, -1, 0, 0, 1}};
  for (const auto& p : planes) {
    CutResult plain, fast;
    CutFault fault;
    const int64_t cells = static_cast<int64_t>(b.ids.size());
    ASSERT_TRUE(cut(b.nodes.data(), n, p, p + 3, b.blocks(), cells, plain, fault, 1));
    // The indexed cut also gets 3 threads against 1, so the order of the output must depend
    // neither on the index nor on the thread count.
    ASSERT_TRUE(cut(b.nodes.data(), n, p, p + 3, b.blocks(), cells, fast, fault, 3, &index));
    EXPECT_EQ(ints(plain.edge_nodes), ints(fast.edge_nodes));
    EXPECT_EQ(ints(plain.polygon_points), ints(fast.polygon_points));
    EXPECT_EQ(ints(plain.cells), ints(fast.cells));
    // Compared exactly, without a tolerance: both ways must do the same arithmetic on each edge.
    EXPECT_EQ(std::vector<double>(plain.points.begin(), plain.points.end()), std::vector<double>(fast.points.begin(), fast.points.end()));
  }
}

TEST(Section, NoIndexOfNumbersOutOfRangeOrCoordinatesThatAreNoNumbers) {
  Block b(3);
  const size_t n = b.nodes.size() / 3;
  CutIndex index;
  // Entry 13 is corner 5 of cell 1. With n nodes the valid numbers run from -n to n - 1, so n is
  // the first one too large and -n, used next, the lowest allowed.
  b.conn[13] = static_cast<int64_t>(n);
  EXPECT_FALSE(build_index(b.nodes.data(), n, b.blocks(), 27, index));
  b.conn[13] = -static_cast<int64_t>(n);  // counts from the end
  EXPECT_TRUE(build_index(b.nodes.data(), n, b.blocks(), 27, index));
  // The 27 cells are numbered 0 to 26, so a count of 26 leaves the last one out of range.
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
  // Makes sure that the comparison below is not between two empty cuts.
  EXPECT_GT(without.polygons(), 0u);
  EXPECT_EQ(ints(with.polygon_points), ints(without.polygon_points));
}

namespace {
// The section of the convex hull of `corners` by the plane: the hull of the points where the
// segments between corners on either side cross it (a reference that knows no split), and
// its area.
double hull_section_area(const std::vector<double>& corners, const double p[3], const double n[3]) {
  const size_t k = corners.size() / 3;
  std::vector<std::array<double, 3>> pts;
  auto d = [&](size_t i) {
    return (corners[3 * i] - p[0]) * n[0] + (corners[3 * i + 1] - p[1]) * n[1] + (corners[3 * i + 2] - p[2]) * n[2];
  };
  for (size_t a = 0; a < k; ++a)
    for (size_t b = a + 1; b < k; ++b)
      if ((d(a) < 0) != (d(b) < 0)) {
        // The two signs differ, so the denominator is never 0. With d(a) = -0.3 and d(b) = 0.7, t
        // is -0.3 / -1 = 0.3 of the way from a to b.
        const double t = d(a) / (d(a) - d(b));
        pts.push_back({corners[3 * a] + t * (corners[3 * b] - corners[3 * a]),
                       corners[3 * a + 1] + t * (corners[3 * b + 1] - corners[3 * a + 1]),
                       corners[3 * a + 2] + t * (corners[3 * b + 2] - corners[3 * a + 2])});
      }
  // Fewer than three points span no area. Returning here also keeps uv.size() - 1 below from
  // wrapping round on an empty list.
  if (pts.size() < 3) return 0.0;
  double u[3], v[3];
  plane_basis(n, u, v);
  std::vector<std::pair<double, double>> uv;
  for (const auto& q : pts) uv.push_back({q[0] * u[0] + q[1] * u[1] + q[2] * u[2], q[0] * v[0] + q[1] * v[1] + q[2] * v[2]});
  // The hull is built as two chains over points in order of u, then v; without the sort the turn
  // tests would mean nothing.
  std::sort(uv.begin(), uv.end());
  // Twice the signed area of o, a, b: positive for a left turn, zero for points in line or
  // repeated. The loops drop a point at zero too, so duplicates from corners met by several
  // segments do no harm.
  auto turn = [](auto o, auto a, auto b) { return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first); };
  std::vector<std::pair<double, double>> hull(2 * uv.size());
  size_t h = 0;
  for (size_t i = 0; i < uv.size(); ++i) {
    while (h >= 2 && turn(hull[h - 2], hull[h - 1], uv[i]) <= 0) --h;
    hull[h++] = uv[i];
  }
  // Walks back from the last point but one, since the last is already in the hull. The bound
  // `lower` stops this chain from removing points of the first. It ends on the starting point
  // again, so the area sum below needs no wrap-around.
  for (size_t i = uv.size() - 1, lower = h + 1; i-- > 0;) {
    while (h >= lower && turn(hull[h - 2], hull[h - 1], uv[i]) <= 0) --h;
    hull[h++] = uv[i];
  }
  double area = 0.0;
  for (size_t i = 0; i + 1 < h; ++i) area += hull[i].first * hull[i + 1].second - hull[i + 1].first * hull[i].second;
  return 0.5 * std::fabs(area);
}

// Signed volume, positive when a, b, c turn counter-clockwise seen from d. The origin with the
// unit points on x, y and z gives 1/6.
double volume(const double* a, const double* b, const double* c, const double* d) {
  const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]},
               e3[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  return (e1[0] * (e2[1] * e3[2] - e2[2] * e3[1]) - e1[1] * (e2[0] * e3[2] - e2[2] * e3[0]) +
          e1[2] * (e2[0] * e3[1] - e2[1] * e3[0])) / 6.0;
}

// Every point of a cut on its edge at its weight and on the plane; each polygon's fan turning
// about the normal where the cut orders it (quadrilaterals); its fan area.
double checked_area(const std::vector<double>& nodes, const double p[3], const double n[3], const CutResult& r) {
  for (size_t i = 0; i < r.weights.size(); ++i) {
    const int64_t a = r.edge_nodes[2 * i], b = r.edge_nodes[2 * i + 1];
    // Each edge is stored with its lower node first, so one edge cannot appear under two different
    // pairs.
    EXPECT_LT(a, b);
    const double w = r.weights[i];
    EXPECT_GT(w, 0.0);
    EXPECT_LT(w, 1.0);
    double off = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double x = nodes[3 * a + c] + w * (nodes[3 * b + c] - nodes[3 * a + c]);
      EXPECT_NEAR(r.points[3 * i + c], x, 1e-14);
      off += (x - p[c]) * n[c];
    }
    EXPECT_NEAR(off, 0.0, 1e-14) << "point " << i << " off the plane";
  }
  std::vector<int64_t> tri, owner;
  fan(r.polygon_points.data(), r.polygon_start.data(), r.polygons(), tri, owner);
  double total = 0.0;
  for (size_t t = 0; t < owner.size(); ++t) {
    const double* q0 = r.points.data() + 3 * tri[3 * t];
    const double* q1 = r.points.data() + 3 * tri[3 * t + 1];
    const double* q2 = r.points.data() + 3 * tri[3 * t + 2];
    // One normal above q0. With a unit normal the tetrahedron has height 1 and volume area / 3,
    // hence the factor 3 below; a normal of another length would scale both the area and the
    // distance `off`.
    const double apex[3] = {q0[0] + n[0], q0[1] + n[1], q0[2] + n[2]};
    const int64_t k = owner[t];
    if (r.polygon_start[k + 1] - r.polygon_start[k] == 4) {
      EXPECT_GT(volume(q0, q1, q2, apex), 0.0) << "polygon " << k;
    }
    // The absolute value is needed because the turning sense is only checked for polygons of four
    // points.
    total += 3.0 * std::fabs(volume(q0, q1, q2, apex));
  }
  return total;
}
}  // namespace

TEST(Section, EachSplitFillsItsCellAndCutsItLikeTheHull) {
  const double s = 0.5 * std::sqrt(3.0);
  struct Cell {
    const char* type;
    std::vector<double> corners;
    double volume;
  };
  const std::vector<Cell> cells = {
      {"tet4", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0 / 6},
      {"tet10", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0 / 6},
      {"hex8", std::vector<double>(kCube, kCube + 24), 1.0},
      {"hex20", std::vector<double>(kCube, kCube + 24), 1.0},
      {"hex27", std::vector<double>(kCube, kCube + 24), 1.0},
      {"prism6", {0, 0, 0, 1, 0, 0, 0.5, s, 0, 0, 0, 1, 1, 0, 1, 0.5, s, 1}, 0.5 * s},
      {"pyramid5", {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 0.5, 0.8}, 0.8 / 3},
  };
  // Ties this list to the table: a type added there fails here until it gets a cell of its own.
  EXPECT_EQ(split_table().size(), cells.size());
  // All normals have length 1, as checked_area needs: 0.36 + 0.2304 + 0.4096 = 1 for the third.
  const double planes[][6] = {{0, 0, 0.3, 0, 0, 1},          {0.7, 0, 0, -1, 0, 0},
                              {0.2, 0.3, 0.1, 0.6, 0.48, 0.64}, {0.5, 0.4, 0.35, -0.36, 0.48, -0.8}};
  for (const Cell& c : cells) {
    const std::vector<Tet>* split = split_of(c.type);
    ASSERT_NE(split, nullptr) << c.type;
    double filled = 0.0;
    // Each tetrahedron must be positively oriented, so a reversed one fails by itself and cannot
    // cancel out in the total.
    for (const Tet& t : *split) {
      const double v = volume(&c.corners[3 * t[0]], &c.corners[3 * t[1]], &c.corners[3 * t[2]], &c.corners[3 * t[3]]);
      EXPECT_GT(v, 0.0) << c.type;
      filled += v;
    }
    EXPECT_NEAR(filled, c.volume, 1e-15) << c.type;
    // the row as long as the type's: the columns past the corners name a node far away
    const size_t corners = c.corners.size() / 3;
    std::vector<double> nodes = c.corners;
    nodes.insert(nodes.end(), {50, 50, 50});
    const size_t cols = std::string_view(c.type) == "hex27" ? 27 : std::string_view(c.type) == "hex20" ? 20
                        : std::string_view(c.type) == "tet10" ? 10 : corners;
    // For tet10 the row becomes 0, 1, 2, 3 and then six times 4, the node at (50, 50, 50). A cut
    // reading past the corners would give a different area.
    std::vector<int64_t> row(cols, static_cast<int64_t>(corners));
    for (size_t k = 0; k < corners; ++k) row[k] = static_cast<int64_t>(k);
    // The highest number a count of 5 allows, and different from the row's position 0, so the
    // polygons must carry the id and not the row.
    const int64_t id = 4;
    for (const auto& pl : planes) {
      CutResult r;
      CutFault fault;
      ASSERT_TRUE(cut(nodes.data(), nodes.size() / 3, pl, pl + 3, {{row.data(), 1, cols, &id, split}}, 5, r, fault));
      for (size_t k = 0; k < r.polygons(); ++k) EXPECT_EQ(r.cells[k], 4);
      EXPECT_NEAR(checked_area(nodes, pl, pl + 3, r), hull_section_area(c.corners, pl, pl + 3), 1e-13)
          << c.type << " by the plane through " << pl[0] << " " << pl[1] << " " << pl[2];
    }
  }
}

TEST(Section, AMeshCutOnceAtEachEdge) {
  // the block's cells share their edges: each crossed edge gives one point, whichever cells
  // meet it; the section of the jittered block, as the hull's, spans its width
  const Block b(6);
  const size_t n = b.nodes.size() / 3;
  const double pl[6] = {2.6, 3.1, 2.9, 0.2, -0.3, 0.93};
  const double len = std::sqrt(0.2 * 0.2 + 0.3 * 0.3 + 0.93 * 0.93);
  // The normal (0.2, -0.3, 0.93) is about 0.997 long; checked_area measures distances and areas
  // with it, so it is scaled to 1 first.
  const double unit[3] = {0.2 / len, -0.3 / len, 0.93 / len};
  CutResult r;
  CutFault fault;
  ASSERT_TRUE(cut(b.nodes.data(), n, pl, unit, b.blocks(), static_cast<int64_t>(b.ids.size()), r, fault, 4));
  std::set<std::pair<int64_t, int64_t>> edges;
  for (size_t i = 0; i < r.weights.size(); ++i) edges.insert({r.edge_nodes[2 * i], r.edge_nodes[2 * i + 1]});
  // The set drops repeats, so equal sizes mean that no edge gave two points.
  EXPECT_EQ(edges.size(), r.weights.size());
  const double area = checked_area(b.nodes, pl, unit, r);
  EXPECT_GT(area, 30.0);
  // The plane leaves through the block's sides, not its top or bottom, so it covers about 36 /
  // 0.932 = 38.6; the 1 allows for the jittered sides.
  EXPECT_LT(area, 6.0 * 6.0 / unit[2] + 1.0);
}

TEST(Section, ANumberOutOfRangeNamesItsBlockAndCutsNothing) {
  const Block b(2);
  const size_t n = b.nodes.size() / 3;
  const double pl[6] = {1, 1, 1.2, 0, 0, 1};
  std::vector<int64_t> conn = b.conn;
  // Corner 3 of hexahedron 5 gets 27, one past the last of 27 nodes.
  conn[8 * 5 + 3] = static_cast<int64_t>(n);
  // The hexahedra hold cells 0 to 7, so the tetrahedron takes 8 and the whole list needs a count
  // of 9.
  const int64_t tet_conn[4] = {0, 1, 2, 3}, tet_id[1] = {8};
  std::vector<CellBlock> blocks = {{tet_conn, 1, 4, tet_id, split_of("tet4")},
                                   {conn.data(), 8, 8, b.ids.data(), split_of("hex8")}};
  CutResult r;
  CutFault fault;
  EXPECT_FALSE(cut(b.nodes.data(), n, pl, pl + 3, blocks, 9, r, fault, 2));
  // The fault gives the position in the list of blocks, and the result stays empty although the
  // block before it is valid.
  EXPECT_EQ(fault.block, 1u);
  EXPECT_EQ(r.polygons(), 0u);
  EXPECT_EQ(r.weights.size(), 0u);
  // -27 + 3 = -24, which is node 3. The blocks point into conn, so the list needs no rebuilding.
  conn[8 * 5 + 3] = -static_cast<int64_t>(n) + 3;  // counts from the end: in range
  EXPECT_TRUE(cut(b.nodes.data(), n, pl, pl + 3, blocks, 9, r, fault, 2));
  EXPECT_FALSE(cut(b.nodes.data(), n, pl, pl + 3, blocks, 8, r, fault, 2));  // the tetrahedron's cell 8
  EXPECT_EQ(fault.block, 0u);
  EXPECT_TRUE(cut(b.nodes.data(), n, pl, pl + 3, blocks, -1, r, fault, 2));  // cell numbers not checked
}

TEST(Section, RowsFieldsAndAreasReadNumbersAsNumPyDoes) {
  const double field[6] = {1, 2, 3, 4, 5, 6};  // 3 rows of 2
  const int64_t which[3] = {2, -3, -1};
  double out[6];
  // Row 2 is (5, 6), -3 is row 0 with (1, 2), and -1 is row 2 again. With three rows -4 is the
  // first number too low.
  gather_rows(field, 3, 2, which, 3, out);
  EXPECT_EQ(std::vector<double>(out, out + 6), (std::vector<double>{5, 6, 1, 2, 5, 6}));
  const int64_t past[1] = {-4};
  EXPECT_THROW(gather_rows(field, 3, 2, past, 1, out), std::out_of_range);
  const int64_t flat[7] = {0, 1, 2, 3, 4, 5, 6}, start[3] = {0, 3, 7};
  std::vector<int64_t> tri, owner;
  // Each polygon is fanned from its first point: 3, 4, 5, 6 gives (3, 4, 5) and (3, 5, 6), both
  // owned by polygon 1.
  fan(flat, start, 2, tri, owner);
  EXPECT_EQ(tri, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 3, 5, 6}));
  EXPECT_EQ(owner, (std::vector<int64_t>{0, 1, 1}));
  const double pts[9] = {0, 0, 0, 2, 0, 0, 0, 3, 0};
  const int64_t one[3] = {0, 1, 2}, bad[3] = {0, 1, 3};
  EXPECT_EQ(triangle_areas(pts, 3, one, 1)[0], 3.0);
  EXPECT_THROW(triangle_areas(pts, 3, bad, 1), std::out_of_range);
  // nodes within 1e-12 of the box's largest extent lie that much on the positive side;
  // beyond it, where they are
  const double nodes[9] = {0, 0, 0, 1, 0, -5e-13, 0, 0, -2e-12};
  const double at[3] = {0, 0, 0}, up[3] = {0, 0, 1};
  // The box is 1 wide in x, so the tolerance is 1e-12: the nodes at 0 and -5e-13 are moved to
  // +1e-12, while the one at -2e-12 keeps its distance.
  const auto d = snapped_distances(nodes, 3, at, up);
  EXPECT_EQ(d[0], 1e-12);
  EXPECT_EQ(d[1], 1e-12);
  EXPECT_EQ(d[2], -2e-12);
}
