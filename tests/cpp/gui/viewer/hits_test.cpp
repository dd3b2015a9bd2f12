#include <gtest/gtest.h>

#include <cstdint>

#include "hits.hpp"

using namespace kx::hits;

TEST(Hits, AreaOnEdgesBothWindingsFacesFirstNearest) {
  // 0: a plane in front; 1: a face behind it (clockwise); 2: a face nearer; 3: elsewhere.
  const double s[] = {0, 0, 10, 0, 0, 10,  0, 0, 0, 10, 10, 0,  0, 0, 10, 0, 0, 10,  50, 50, 60, 50, 50, 60};
  // Model corners whose centroid depth along w = z is 9, 1, 2 and 5.
  double T[36];
  const double z[] = {9, 1, 2, 5};
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) {
      T[9 * i + 3 * c] = 0;
      T[9 * i + 3 * c + 1] = 0;
      T[9 * i + 3 * c + 2] = z[i];
    }
  const double w[3] = {0, 0, 1};
  const std::uint8_t face[] = {0, 1, 1, 1};
  EXPECT_EQ(area_at(s, T, w, face, 4, 2, 2), 2);
  EXPECT_EQ(area_at(s, T, w, face, 4, 5, 5), 2);  // on the hypotenuse
  EXPECT_EQ(area_at(s, T, w, face, 4, 0, 0), 2);  // on a corner
  EXPECT_EQ(area_at(s, T, w, face, 2, 2, 2), 1);  // the face beats the plane in front
  EXPECT_EQ(area_at(s, T, w, face, 1, 2, 2), 0);
  EXPECT_EQ(area_at(s, T, w, face, 4, 30, 30), -1);
}

TEST(Hits, ProjectThroughMatrices) {
  const double P[] = {1, 2, 3};
  const double M[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
  const double A[] = {10, 0, 5, 0, 20, 1, 0, 0, 1};
  double out[2];
  project(P, 1, M, A, out);
  EXPECT_DOUBLE_EQ(out[0], 10.0);
  EXPECT_DOUBLE_EQ(out[1], 21.0);
}

TEST(Hits, NearestByDepthIn3dAndDistanceIn2d) {
  const double s[] = {3, 0, 12, 0, 14, 0, 15, 0};
  const double depth[] = {1, 2, 2, 9};
  double d = -1;
  EXPECT_EQ(nearest(s, depth, 4, 0, 0, 14, &d), 1);  // nearest the eye; 14 px is inside
  EXPECT_DOUBLE_EQ(d, 12);
  EXPECT_EQ(nearest(s, nullptr, 4, 0, 0, 14, &d), 0);
  EXPECT_EQ(nearest(s, nullptr, 4, 100, 0, 14, &d), -1);
}

TEST(Hits, SegmentsArePickedAnywhereAlongThem) {
  // A short edge of a stretched picture: 0 to 400 px upwards at x = 10, and one point.
  const double s[] = {10, 0, 30, 200};
  const double e[] = {10, 400, 30, 200};
  double d = -1;
  EXPECT_EQ(nearest(s, e, nullptr, nullptr, 2, 14, 180, 14, &d), 0);  // 4 px off its middle
  EXPECT_DOUBLE_EQ(d, 4);
  EXPECT_EQ(nearest(s, e, nullptr, nullptr, 2, 10, 420, 14, &d), -1);  // 20 px past its end
  EXPECT_EQ(nearest(s, e, nullptr, nullptr, 2, 28, 200, 14, &d), 1);   // the point is nearer
  // 3D: the depth where the pointer meets the segment decides; the segment's depth runs from
  // 0 to 10 along it, the point's is 5.
  const double z0[] = {0, 5}, z1[] = {10, 5};
  EXPECT_EQ(nearest(s, e, z0, z1, 2, 20, 195, 14, &d), 1);  // depth 4.875 there: the point is nearer the eye
  EXPECT_EQ(nearest(s, e, z0, z1, 2, 20, 205, 14, &d), 0);  // depth 5.125 there
  EXPECT_EQ(nearest(s, e, z0, z1, 2, 19, 200, 14, &d), 0);  // equal depths: the nearer on the screen
}
