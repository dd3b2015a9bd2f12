#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <cstring>

#include "stl_kernel.hpp"

using namespace kx::triangles;

TEST(Stl, AsciiLinesAndWords) {
  auto r = parse_ascii("facet\r\n vertex 1 2 3\x1c vErTeX\x1f" "5 6 7\x0bvertex -1e3 .5 +2\nEndSolid x\n\n");
  ASSERT_EQ(r.status, AsciiResult::ok);
  // a fourth number is refused, naming the line and the word
  auto four = parse_ascii("facet\r\n vertex 1 2 3 4\x1c vertex 5 6 7\n");
  EXPECT_EQ(four.status, AsciiResult::extra_word);
  EXPECT_EQ(four.line, 2u);
  EXPECT_EQ(four.bad_word, "4");
  EXPECT_EQ(r.corners, (std::vector<double>{1, 2, 3, 5, 6, 7, -1000, 0.5, 2}));
  EXPECT_EQ(parse_ascii("solid\nendsolid").status, AsciiResult::not_stl);
  EXPECT_EQ(parse_ascii("facet\nvertex 1 2\n").status, AsciiResult::incomplete);
  auto bad = parse_ascii("vertex 1 2 \xff\n");
  EXPECT_EQ(bad.status, AsciiResult::bad_number);
  EXPECT_EQ(bad.bad_word, "\xEF\xBF\xBD");
  EXPECT_EQ(bad.line, 1u);
}

TEST(Stl, AsciiCutShortOrMalformed) {
  const std::string facet = "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1 0 0\n  vertex 0 1 0\n endloop\nendfacet\n";
  EXPECT_EQ(parse_ascii("solid a\n" + facet + facet + "endsolid a\n").status, AsciiResult::ok);
  // cut after the vertices, the loop or the facet: no endsolid at the end
  for (const char* cut : {"  vertex 0 1 0\n", " endloop\n", "endfacet\n"}) {
    std::string text = "solid a\n" + facet + facet;
    text = text.substr(0, text.rfind(cut) + std::string(cut).size());
    auto r = parse_ascii(text);
    EXPECT_EQ(r.status, AsciiResult::incomplete) << cut;
    EXPECT_EQ(r.detail, "the file ends without an endsolid line");
  }
  auto loop = parse_ascii("solid\nfacet\nouter loop\nvertex 0 0 0\nvertex 0 0 0\nendloop\nendsolid\n");
  EXPECT_EQ(loop.status, AsciiResult::incomplete);
  EXPECT_EQ(loop.line, 6u);
  for (const char* word : {"nan", "-inf", "1e999", "Infinity"}) {
    auto r = parse_ascii(std::string("solid\nfacet\nvertex 0 ") + word + " 0\n");
    EXPECT_EQ(r.status, AsciiResult::not_finite) << word;
    EXPECT_EQ(r.line, 3u);
  }
}

TEST(Stl, WritingRefusesWhatFloat32CannotHold) {
  double tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  tri[4] = 3.4028235e38;  // the largest float: written as it is
  EXPECT_NO_THROW(binary_file(tri, 1));
  for (double v : {1e300, -1e39, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    tri[4] = v;
    EXPECT_THROW(binary_file(tri, 1), std::invalid_argument) << v;
  }
}

TEST(Stl, BinaryByLength) {
  double tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::string file = binary_file(tri, 1);
  uint64_t n = 0;
  ASSERT_TRUE(is_binary(file, n));
  EXPECT_EQ(n, 1u);
  float normal[3];
  std::memcpy(normal, file.data() + 84, 12);
  EXPECT_EQ(normal[2], 1.0f);
  double back[9];
  EXPECT_EQ(binary_corners(file, 1, back), -1);
  EXPECT_EQ(back[3], 1.0);
  const float inf = std::numeric_limits<float>::infinity();
  std::memcpy(file.data() + 84 + 12 + 4 * 5, &inf, 4);
  EXPECT_EQ(binary_corners(file, 1, back), 0);
  EXPECT_FALSE(is_binary(file + " ", n));
  EXPECT_FALSE(is_binary(std::string(83, '\0'), n));
}

TEST(Stl, CheckOfOneTriangle) {
  double tri[9] = {0, 0, 1, 1, 0, 1, 0, 1, 1};
  SurfaceCheck c = check_surface(tri, 1);
  EXPECT_EQ(c.open_edges, 3);
  EXPECT_DOUBLE_EQ(c.area, 0.5);
  EXPECT_DOUBLE_EQ(c.volume, 1.0 / 6.0);
}

namespace {
// The eight faces of the octahedron with corners at +-1 on the axes, outward.
std::vector<double> octahedron() {
  std::vector<double> t;
  for (int sx : {1, -1})
    for (int sy : {1, -1})
      for (int sz : {1, -1}) {
        double a[3] = {double(sx), 0, 0}, b[3] = {0, double(sy), 0}, c[3] = {0, 0, double(sz)};
        const bool outward = sx * sy * sz > 0;
        for (const double* p : {a, outward ? b : c, outward ? c : b}) t.insert(t.end(), p, p + 3);
      }
  return t;
}
// The unit cube as twelve triangles, two per face, outward.
std::vector<double> cube() {
  std::vector<double> t;
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      double q[4][3] = {};
      const int uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      for (int k = 0; k < 4; ++k) {
        q[k][axis] = side;
        q[k][u] = uv[k][0];
        q[k][v] = uv[k][1];
      }
      const int order[2][4] = {{0, 3, 2, 1}, {0, 1, 2, 3}};  // inward on the low side
      const int* o = order[side];
      for (int k : {o[0], o[1], o[2], o[0], o[2], o[3]}) t.insert(t.end(), q[k], q[k] + 3);
    }
  return t;
}
}  // namespace

TEST(Stl, FlatPatchesOnlyWhereSharpEdgesPartTheFaces) {
  const double deg = M_PI / 180;
  const std::vector<double> box = cube(), octa = octahedron();
  EXPECT_TRUE(all_patches_flat(box.data(), 12, 40 * deg));    // six flat faces parted by sharp edges
  EXPECT_FALSE(all_patches_flat(box.data(), 12, 100 * deg));  // no edge is sharp: one curved patch
  // The octahedron's normals turn by 70.5 degrees across every edge.
  EXPECT_TRUE(all_patches_flat(octa.data(), 8, 60 * deg));
  EXPECT_FALSE(all_patches_flat(octa.data(), 8, 80 * deg));
}

TEST(Stl, TrianglesWithTwoCornersOnOnePointAreLeftOutAndTheSurfaceCloses) {
  std::vector<double> t = cube();
  // Before the cube's triangles: a needle along an edge of the cube (two corners a millionth of
  // the tolerance apart, one vertex), a triangle of one point, and a sliver whose three corners
  // lie on an edge: it has no area either, but three vertices, and stays.
  const std::vector<double> extra = {0, 0, 0, 1e-16, 0, 0, 1, 0, 0,  //
                                     0.5, 0.5, 1, 0.5, 0.5, 1, 0.5, 0.5, 1,  //
                                     0, 0, 0, 0.5, 0, 0, 1, 0, 0};
  t.insert(t.begin(), extra.begin(), extra.end());
  const std::vector<size_t> kept = uncollapsed_triangles(t.data(), 15);
  std::vector<size_t> expected = {2};
  for (size_t k = 3; k < 15; ++k) expected.push_back(k);
  EXPECT_EQ(kept, expected);
  // Without the needle and the point the check finds the cube's twelve closed, as without the
  // extra triangles at all; with them an open and a non-manifold edge.
  std::vector<double> needle(t.begin(), t.begin() + 9);
  needle.insert(needle.end(), t.begin() + 27, t.end());
  const SurfaceCheck with = check_surface(needle.data(), 13);
  EXPECT_EQ(with.open_edges, 1);
  EXPECT_EQ(with.nonmanifold_edges, 1);
  std::vector<double> left;
  for (size_t k : uncollapsed_triangles(needle.data(), 13)) left.insert(left.end(), needle.begin() + 9 * k, needle.begin() + 9 * k + 9);
  const SurfaceCheck without = check_surface(left.data(), left.size() / 9);
  EXPECT_EQ(left.size() / 9, 12u);
  EXPECT_EQ(without.open_edges + without.nonmanifold_edges, 0);
  EXPECT_DOUBLE_EQ(without.volume, 1.0);
}
