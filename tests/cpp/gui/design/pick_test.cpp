// Selection boxes, the inside test, flat faces and plane squares of the design workspace.
#include <gtest/gtest.h>

#include <cmath>

#include "pick.hpp"

using namespace kx::design;

TEST(Boxes, PadIsRelativeToTheDiagonalPlusAPartFraction) {
  const double edge[] = {0, 0, 0, 1, 0, 0};
  Box b = box_of(edge, 2, 1.0, 0.05);
  const Box want = {-0.0501, -0.0501, -0.0501, 1.0501, 0.0501, 0.0501};
  for (int j = 0; j < 6; ++j) EXPECT_NEAR(b[j], want[j], 1e-15) << j;
  // A single point: only the part fraction.
  const double p[] = {2, 3, 4, 2, 3, 4};
  b = box_of(p, 2, 10.0, 0.05);
  EXPECT_DOUBLE_EQ(b[0], 2 - 0.001);
  EXPECT_DOUBLE_EQ(b[5], 4 + 0.001);
  EXPECT_THROW(box_of(p, 0, 1.0, 0.05), PickError);
}

TEST(Boxes, NodesByIndexRepeatAndAreChecked) {
  const double X[] = {0, 0, 0, 1, 1, 0, 5, 5, 5};
  const int64_t idx[] = {0, 1, 1, 0};
  Box b = box_of_nodes(X, 3, idx, 4, 1.0, 0.02);
  const double pad = 0.02 * std::sqrt(2.0) + 1e-4;
  EXPECT_DOUBLE_EQ(b[0], -pad);
  EXPECT_DOUBLE_EQ(b[4], 1 + pad);
  const int64_t bad[] = {0, 3};
  EXPECT_THROW(box_of_nodes(X, 3, bad, 2, 1.0, 0.02), PickError);
}

TEST(Boxes, InsideIsInclusiveAndStrictBeyond) {
  const Box b = {0, 0, 0, 1, 1, 1};
  const double corners[] = {0, 0, 0, 1, 1, 1};
  EXPECT_TRUE(inside(b, corners, 2));
  for (int j = 0; j < 3; ++j) {
    double lo[] = {0.5, 0.5, 0.5}, hi[] = {0.5, 0.5, 0.5};
    lo[j] = std::nextafter(0.0, -1.0);
    hi[j] = std::nextafter(1.0, 2.0);
    EXPECT_FALSE(inside(b, lo, 1)) << j;
    EXPECT_FALSE(inside(b, hi, 1)) << j;
  }
  const double nan[] = {NAN, 0.5, 0.5};
  EXPECT_FALSE(inside(b, nan, 1));
}

TEST(FlatFaces, TopOfACubeAndItsTilts) {
  // The top of the unit cube as two triangles, turned outwards (normal +z).
  const double X[] = {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0.5, 0.5, 1.0};
  const int64_t T[] = {0, 1, 2, 0, 2, 3};
  std::vector<char> seen;
  auto f = flat_face(X, 5, T, 2, seen);
  ASSERT_TRUE(f);
  EXPECT_DOUBLE_EQ(f->normal[2], 1.0);
  EXPECT_DOUBLE_EQ(f->centre[0], 0.5);
  EXPECT_DOUBLE_EQ(f->centre[1], 0.5);
  EXPECT_DOUBLE_EQ(f->centre[2], 1.0);

  // Lift one corner by an angle above the limit (0.081 degrees): not flat; below it: flat.
  for (auto [deg, flat] : {std::pair{0.2, false}, std::pair{0.01, true}}) {
    double Y[15];
    std::copy(X, X + 15, Y);
    Y[11] = 1 + std::tan(deg * M_PI / 180);
    EXPECT_EQ(flat_face(Y, 5, T, 2, seen).has_value(), flat) << deg;
  }
}

TEST(FlatFaces, ZeroAreaAndEmptyFaces) {
  const double X[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0};
  const int64_t degenerate[] = {0, 1, 2};
  std::vector<char> seen;
  EXPECT_FALSE(flat_face(X, 4, degenerate, 1, seen));
  // A good triangle beside a zero-area one: the zero normal fails the test.
  const int64_t mixed[] = {0, 1, 3, 0, 1, 2};
  EXPECT_FALSE(flat_face(X, 4, mixed, 2, seen));
  EXPECT_FALSE(flat_face(X, 4, mixed, 0, seen));
  const int64_t bad[] = {0, 1, 9};
  EXPECT_THROW(flat_face(X, 4, bad, 1, seen), PickError);
}

TEST(PlaneSquare, CentredOnTheNearestPointOfThePlane) {
  auto sq = plane_square({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}, 1.0);
  const Vec3 want[4] = {{0, 1, 0}, {2, 1, 0}, {2, 3, 0}, {0, 3, 0}};
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(sq[k][j], want[k][j]) << k << " " << j;
}

// The corner edge of an L of two unit squares (x = 0 and y = 0 planes) along z, and a closed
// square loop in z = 1 above a wall below it: the traits the build finds them again by.
TEST(CurveTraits, KindDirectionAndTheSidesOfTheFacesJoined) {
  const double X[] = {0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0.5};
  // Faces: x = 0 (nodes 0 1 2 3), y = 0 (0 1 4 5); the edge 0-6-1 (node 6 mid-edge) is on both.
  const std::vector<std::vector<int64_t>> faces = {{0, 2, 6, 6, 2, 3, 6, 3, 1}, {0, 6, 4, 6, 5, 4, 6, 1, 5}, {2, 3, 3}};
  CurveTraits t = curve_traits(X, 7, {{0, 6, 1}}, faces, 1e-6);
  EXPECT_EQ(t.kind, 0);
  EXPECT_NEAR(t.dir[2], 1.0, 1e-15);
  ASSERT_EQ(t.sides.size(), 2u);
  EXPECT_NEAR(t.sides[0][1], 1.0, 1e-12);  // into the x = 0 face: +y
  EXPECT_NEAR(t.sides[1][0], 1.0, 1e-12);  // into the y = 0 face: +x
  // A bent polyline is another curve; its direction is its chord.
  const double B[] = {0, 0, 0, 1, 1, 0, 2, 0, 0};
  CurveTraits bent = curve_traits(B, 3, {{0, 1, 2}}, {}, 1e-6);
  EXPECT_EQ(bent.kind, 2);
  EXPECT_NEAR(bent.dir[0], 1.0, 1e-15);
  // A closed loop in z = 1 over a wall whose centre lies below it: normal z, side -z.
  const double L[] = {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0.5, 0, 0};
  CurveTraits loop = curve_traits(L, 5, {{0, 1, 2, 3, 0}}, {{0, 1, 4}}, 1e-6);
  EXPECT_EQ(loop.kind, 1);
  EXPECT_EQ(loop.dir, (Vec3{0, 0, 1}));
  ASSERT_EQ(loop.sides.size(), 1u);
  EXPECT_NEAR(loop.sides[0][2], -1.0, 1e-12);
  EXPECT_THROW(curve_traits(L, 5, {{}}, {}, 1e-6), PickError);
  EXPECT_THROW(curve_traits(L, 5, {{0, 9}}, {}, 1e-6), PickError);
}
