#include <gtest/gtest.h>

#include "labels.hpp"

using namespace kx::labels;

TEST(Labels, FreeLabelsStayAndCoveringOnesMoveByWholeHeights) {
  // Three names on one centre line (a slender beam): the first stays, the second goes up by
  // its height and the gap, the third, blocked there too, goes down.
  const std::vector<Box> boxes = {{0, 0, 40, 10}, {30, 0, 70, 10}, {35, 2, 60, 12}, {200, 0, 240, 10}};
  const std::vector<double> s = spread(boxes, 2.0, 6);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0], 0.0);
  EXPECT_EQ(s[1], 12.0);
  EXPECT_EQ(s[2], -12.0);
  EXPECT_EQ(s[3], 0.0);  // apart from all: stays
  // Touching edges do not cover each other.
  EXPECT_EQ(spread({{0, 0, 10, 10}, {10, 0, 20, 10}})[1], 0.0);
  // No free place within the tries: it stays.
  EXPECT_EQ(spread({{0, -100, 10, 100}, {0, 0, 10, 10}}, 2.0, 3)[1], 0.0);
  EXPECT_TRUE(spread({}).empty());
}
