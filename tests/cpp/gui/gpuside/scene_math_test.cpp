// The arithmetic of the OpenGL scenes: triangles, normals, edges, colours, facet matching,
// fractions, fit keys and the small layout sums.
#include <gtest/gtest.h>

#include <cmath>

#include "scene_math.hpp"

using namespace kx::gpuside;

namespace {

// Flattens nested face lists into one run of corners and a count per face: {0, 1} and {0, 1, 2, 3,
// 4} become corners 0 1 0 1 2 3 4 and counts 2 5.
struct FaceList {
  std::vector<std::int64_t> corners;
  std::vector<int> counts;
  FaceList(std::initializer_list<std::vector<std::int64_t>> faces) {
    for (const auto& f : faces) {
      corners.insert(corners.end(), f.begin(), f.end());
      counts.push_back(static_cast<int>(f.size()));
    }
  }
  // Lends pointers into the two vectors, so the FaceList must outlive the view and stay unchanged
  // while it is in use.
  Faces view() const { return {corners.data(), counts.data(), counts.size()}; }
};

}  // namespace

TEST(Triangulate, TrianglesFirstThenHalvesOfQuads) {
  FaceList f{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10}};
  // The order is the triangle, then the first half (a b c) of both quads, then their second halves
  // (a c d). Code that looks up rows by position depends on this grouping.
  EXPECT_EQ(triangulate(f.view()), (std::vector<std::int64_t>{8, 9, 10, 0, 1, 2, 4, 5, 6, 0, 2, 3, 4, 6, 7}));
  // Faces with two or five corners yield no triangles, rather than an error.
  FaceList odd{{0, 1}, {0, 1, 2, 3, 4}};
  EXPECT_TRUE(triangulate(odd.view()).empty());
  FaceList none{};
  EXPECT_TRUE(triangulate(none.view()).empty());
}

TEST(SplitFaces, HalvesSideBySideWithTheirOwner) {
  FaceList f{{0, 1, 2, 3}, {8, 9, 10}};
  const std::int64_t owner[] = {7, 3};
  std::vector<std::int64_t> tri, own;
  // Unlike triangulate, this keeps the input order with both halves of a quad adjacent, and
  // repeats the owner per triangle: the quad owned by 7 gives 7 7, then the triangle gives 3.
  split_faces(f.view(), owner, tri, own);
  EXPECT_EQ(tri, (std::vector<std::int64_t>{0, 1, 2, 0, 2, 3, 8, 9, 10}));
  EXPECT_EQ(own, (std::vector<std::int64_t>{7, 7, 3}));
}

TEST(FlatNormals, RightHandAndZeroForNoArea) {
  // Three triangles: counter-clockwise seen from +z, the same one with two corners swapped, and
  // three points on one line. The last has a zero cross product, so its normal must stay zero
  // instead of becoming NaN from a division by zero length.
  const double P[] = {0, 0, 0, 1, 0, 0, 0, 1, 0,   0, 0, 0, 0, 1, 0, 1, 0, 0,   0, 0, 0, 1, 1, 1, 2, 2, 2};
  double N[27];
  flat_normals(P, 3, N);
  for (int c = 0; c < 3; ++c) {
    EXPECT_DOUBLE_EQ(N[3 * c + 2], 1.0);
    EXPECT_DOUBLE_EQ(N[9 + 3 * c + 2], -1.0);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(N[18 + 3 * c + j], 0.0);
  }
}

TEST(FaceNormals, CreasedBetweenFacesSmoothWithin) {
  // Two faces of a cube corner sharing node 0, and a folded pair of triangles in one face.
  const double X[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0};
  const std::int64_t T[] = {0, 1, 2,  1, 4, 2,  0, 3, 1,  0, 2, 3};
  // Offsets into the triangles, one more than there are faces: face 1 holds triangles 0 and 1,
  // face 2 holds 2 and 3. Normals are summed within a face only, which keeps the crease at the
  // nodes the faces share.
  const std::size_t start[] = {0, 2, 4};
  std::vector<double> N(4 * 9);
  ASSERT_TRUE(face_normals(X, 5, T, start, 2, N.data()));
  EXPECT_DOUBLE_EQ(N[2], 1.0);               // face 1 at node 0: +z
  // Node 0 in face 2 sums (0,1,0) and (1,0,0): a smooth normal between them.
  EXPECT_NEAR(N[18 + 0], std::sqrt(0.5), 1e-12);
  // Each triangle takes nine doubles, three per corner, so N[18] starts the first corner of
  // triangle 2. The sum (1, 1, 0) divided by its length gives 0.7071 in x and y.
  EXPECT_NEAR(N[18 + 1], std::sqrt(0.5), 1e-12);
  // Node 9 does not exist among five nodes, so the call must report failure.
  const std::int64_t bad[] = {0, 1, 9};
  const std::size_t s1[] = {0, 1};
  EXPECT_FALSE(face_normals(X, 5, bad, s1, 1, N.data()));
}

TEST(FaceNormals, RepeatedNodesAddEveryTriangle) {
  // A fan of four triangles round node 0: every one adds at node 0 (a buffered add keeps one).
  const double X[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0.5};
  const std::int64_t T[] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1};
  const std::size_t start[] = {0, 4};
  std::vector<double> N(36);
  ASSERT_TRUE(face_normals(X, 5, T, start, 1, N.data()));
  // Expected normal at node 0: the sum of the raw cross products. Their lengths are twice the
  // triangle areas, so larger triangles weigh more; normalising each one first would give another
  // direction, as the triangles reaching node 4 are tilted.
  double s[3] = {0, 0, 0};
  for (int t = 0; t < 4; ++t) {
    const std::int64_t* r = T + 3 * t;
    const double* p0 = X + 3 * r[0];
    const double* p1 = X + 3 * r[1];
    const double* p2 = X + 3 * r[2];
    const double a[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const double b[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    s[0] += a[1] * b[2] - a[2] * b[1];
    s[1] += a[2] * b[0] - a[0] * b[2];
    s[2] += a[0] * b[1] - a[1] * b[0];
  }
  const double n = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  // Node 0 is the first corner of all four triangles, so the same smooth normal is expected at the
  // start of each block of nine.
  for (int t = 0; t < 4; ++t)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(N[9 * t + j], s[j] / n, 1e-14);
}

TEST(FaceEdges, SharedOnceNoDiagonal) {
  FaceList f{{0, 1, 2, 3}, {1, 4, 5, 2}};
  // Eight sides give seven edges, since 1-2 belongs to both quads. Each pair has its lower node
  // first and the pairs are sorted; the diagonals 0-2 and 1-5 must not appear.
  EXPECT_EQ(face_edges(f.view()), (std::vector<std::int64_t>{0, 1, 0, 3, 1, 2, 1, 4, 2, 3, 2, 5, 4, 5}));
}

TEST(ColourByTag, LastEntryWinsUnknownTagsChangeNothing) {
  const std::int64_t tags[] = {1, 2, 2, 3};
  // Tag 2 is listed twice, first red and then blue, and blue must win. Tag 9 matches no element,
  // and elements tagged 1 and 3 keep the grey base colour.
  const std::int64_t list[] = {2, 9, 2};
  const double cols[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double rgb[12];
  colour_by_tag(tags, 4, {0.5, 0.5, 0.5}, list, cols, 3, rgb);
  EXPECT_EQ(rgb[0], 0.5);
  EXPECT_EQ(rgb[3 + 2], 1.0);
  EXPECT_EQ(rgb[6 + 2], 1.0);
  EXPECT_EQ(rgb[9], 0.5);
}

TEST(FacetIndex, TrianglesAndQuadsFromAnyCorner) {
  // A boundary of one quad (0 1 2 3) and one triangle (4 5 6).
  FaceList f{{0, 1, 2, 3}, {4, 5, 6}};
  std::vector<std::int64_t> tri = triangulate(f.view());  // 4 5 6 | 0 1 2 | 0 2 3
  FacetIndex idx(f.view(), tri);
  // The arguments after the nodes are the number of facets, the nodes stored per facet and how
  // many of those are corners. Nodes 99, 98 and 97 belong to no face and must not affect the
  // match.
  const std::int64_t t6[] = {6, 4, 5, 99, 98, 97};       // a tri6 facet: corners first
  EXPECT_EQ(idx.rows_of(t6, 1, 6, 3), (std::vector<std::size_t>{0}));
  // Splitting this quad from its own first corner would cut along 1-3, and neither half would be
  // among the drawn triangles. It has to be matched by its four corners to find rows 1 and 2.
  const std::int64_t q[] = {1, 2, 3, 0};                 // rotated: the other diagonal
  EXPECT_EQ(idx.rows_of(q, 1, 4, 4), (std::vector<std::size_t>{1, 2}));
  const std::int64_t q9[] = {3, 2, 1, 0, 50, 51, 52, 53, 54};  // reversed quad9
  EXPECT_EQ(idx.rows_of(q9, 1, 9, 4), (std::vector<std::size_t>{1, 2}));
  // The first four nodes match no face. The last three, 4 5 8, share two nodes with triangle 4 5
  // 6, which is not enough.
  const std::int64_t inner[] = {7, 8, 9, 10, 4, 5, 8};
  EXPECT_TRUE(idx.rows_of(inner, 1, 4, 4).empty());
  EXPECT_TRUE(idx.rows_of(inner + 4, 1, 3, 3).empty());
}

TEST(CornerFractions, NodalCellClippedAndFlatSpan) {
  const double v[] = {0, 5, 10, 20};
  const std::int64_t tri[] = {0, 1, 2, 1, 2, 3};
  const std::int64_t own[] = {3, 0};
  double out[6];
  // With the nodal flag set, values are read at the triangle corners: node 1 holds 5, so (5 - 0) /
  // 10 = 0.5.
  ASSERT_TRUE(corner_fractions(v, 4, tri, own, 2, true, 0, 10, out));
  EXPECT_EQ(out[1], 0.5);
  EXPECT_EQ(out[5], 1.0);  // 20 above hi
  // With the flag off, the owner picks one value for the whole triangle: owner 3 holds 20, clipped
  // to 1, and owner 0 holds 0.
  ASSERT_TRUE(corner_fractions(v, 4, tri, own, 2, false, 0, 10, out));
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[2], 1.0);
  EXPECT_EQ(out[3], 0.0);
  ASSERT_TRUE(corner_fractions(v, 4, tri, own, 2, true, 5, 5, out));  // span 0 counts as 1
  // With lo and hi both 5, node values 0, 5 and 10 give -5, 0 and 5, clipped to 0, 0 and 1.
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], 1.0);
  // Corner 4 lies past the last of the four values, so the call must refuse it.
  const std::int64_t bad[] = {0, 1, 4};
  EXPECT_FALSE(corner_fractions(v, 4, bad, own, 1, true, 0, 1, out));
}

TEST(FitKey, ShapePositionAndMagnitude) {
  auto k = fit_key({0, 0, 0}, {2, 1, 0.5});
  // Dividing by the largest side, 2, gives 1, 0.5 and 0.25; the last entry is log10(2) = 0.301,
  // rounded to one decimal. A box a thousand times larger changes only that entry, to 3.3.
  EXPECT_EQ(k, (std::array<double, 7>{0, 0, 0, 1, 0.5, 0.25, 0.3}));
  auto big = fit_key({0, 0, 0}, {2000, 1000, 500});
  EXPECT_EQ(big[6], 3.3);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(big[i], k[i]);
  // A box without extent must still give a finite key.
  auto flat = fit_key({1, 1, 1}, {1, 1, 1});
  EXPECT_EQ(flat[0], 1.0);
  EXPECT_EQ(flat[6], 0.0);
  EXPECT_EQ(fit_key({0, 0, 0}, {1, 1, 0.125})[5], 0.12);  // half to even
}

TEST(TkColour, Truncates) {
  EXPECT_EQ(tk_colour(0.5, 0.5, 0.5), "#7F7F7F");
  EXPECT_EQ(tk_colour(1, 1, 1), "#FFFFFF");
  // 0.878 * 255 = 223.89 is cut to 223, which is DF; rounding would give E0.
  EXPECT_EQ(tk_colour(0.878, 0.451, 0.122), "#DF731F");
  // Values outside 0 to 1 are clamped before the conversion, and NaN counts as 0.
  EXPECT_EQ(tk_colour(-0.1, 1.5, std::nan("")), "#00FF00");
}

TEST(Layout, BarSizesModifiersAndLabelSpots) {
  // The height is 0.55 of the input, held between 165 and 320: 400 gives 220.
  EXPECT_EQ(bar_height(1), 165);
  EXPECT_EQ(bar_height(400), 220);
  EXPECT_EQ(bar_height(582), 320);
  EXPECT_EQ(bar_height(2000), 320);
  // Seven pixels per character plus 10, but at least 86: ten characters would need 80, eleven need
  // 87.
  EXPECT_EQ(bar_width(10), 86);
  EXPECT_EQ(bar_width(11), 87);
  EXPECT_EQ(bar_width(12), 94);
  EXPECT_EQ(bar_width(20), 150);
  // When several bits are set, ctrl goes before shift and shift before alt.
  EXPECT_STREQ(tk_modifier(4 | 1), "ctrl");
  EXPECT_STREQ(tk_modifier(1 | 8), "shift");
  EXPECT_STREQ(tk_modifier(8), "alt");
  EXPECT_STREQ(tk_modifier(0x20000), "alt");
  EXPECT_STREQ(tk_modifier(2 | 16 | 256), "");
  long long x = 0, y = 0;
  // The label sits 3 right of the point and 2 above it, cut to whole pixels: 103.7 gives 103 and
  // 48.2 gives 48.
  EXPECT_TRUE(label_spot(100.7, 50.2, 800, 600, x, y));
  EXPECT_EQ(x, 103);
  EXPECT_EQ(y, 48);
  EXPECT_TRUE(label_spot(799.5, 0, 800, 600, x, y));
  EXPECT_FALSE(label_spot(800, 10, 800, 600, x, y));
  // The bounds are tested on the unrounded value; cut first, -0.1 would become 0 and pass.
  EXPECT_FALSE(label_spot(-0.1, 10, 800, 600, x, y));
  EXPECT_FALSE(label_spot(10, 600, 800, 600, x, y));
  EXPECT_FALSE(label_spot(std::nan(""), 10, 800, 600, x, y));
}
