#include <gtest/gtest.h>

#include <cstring>

#include "stl_kernel.hpp"

using namespace kx::triangles;

TEST(Stl, AsciiLinesAndWords) {
  auto r = parse_ascii("facet\r\n vertex 1 2 3 4\x1c vErTeX\x1f" "5 6 7\x0bvertex -1e3 .5 +2\n");
  ASSERT_EQ(r.status, AsciiResult::ok);
  EXPECT_EQ(r.corners, (std::vector<double>{1, 2, 3, 5, 6, 7, -1000, 0.5, 2}));
  EXPECT_EQ(parse_ascii("solid\nendsolid").status, AsciiResult::not_stl);
  EXPECT_EQ(parse_ascii("facet\nvertex 1 2\n").status, AsciiResult::incomplete);
  auto bad = parse_ascii("vertex 1 2 \xff\n");
  EXPECT_EQ(bad.status, AsciiResult::bad_number);
  EXPECT_EQ(bad.bad_word, "\xEF\xBF\xBD");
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
  binary_corners(file, 1, back);
  EXPECT_EQ(back[3], 1.0);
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
