// Kernel tests: nesting depths, coincident groups and the chaining of edges.
#include <gtest/gtest.h>

#include <stdexcept>

#include "sketch2d.hpp"

using namespace kx::sketch;

namespace {
Poly rect(double x, double y, double w, double h) { return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}; }
}  // namespace

TEST(Nesting, Depths) {
  EXPECT_EQ(nesting_depths({rect(0, 0, 1, 1)}), (std::vector<long>{0}));
  const Poly outer = rect(0, 0, 10, 10), hole = circle_outline(5, 5, 3, 48), island = circle_outline(5, 5, 1, 48);
  EXPECT_EQ(nesting_depths({outer, hole}), (std::vector<long>{0, 1}));
  EXPECT_EQ(nesting_depths({island, outer, hole}), (std::vector<long>{2, 0, 1}));
  EXPECT_EQ(nesting_depths({rect(0, 0, 1, 1), rect(2, 0, 1, 1)}), (std::vector<long>{0, 0}));
  EXPECT_EQ(nesting_depths({rect(0, 0, 1, 1), rect(0, 0, 1, 1)}), (std::vector<long>{0, 0}));
  // Partly outside: not contained.
  EXPECT_EQ(nesting_depths({outer, circle_outline(9.5, 5, 1, 48)}), (std::vector<long>{0, 0}));
}

TEST(Nesting, OverlapOfTwoOutlinesIsAHole) {
  // Two overlapping outer rectangles are one level; a circle in their overlap is a hole,
  // and a circle inside that hole is an island again.
  const Poly a = rect(0, 0, 6, 4), b = rect(3, 0, 6, 4);
  const Poly in_both = circle_outline(4.5, 2, 1, 48), island = circle_outline(4.5, 2, 0.5, 48);
  EXPECT_EQ(nesting_depths({a, b, in_both}), (std::vector<long>{0, 0, 1}));
  EXPECT_EQ(nesting_depths({a, b, in_both, island}), (std::vector<long>{0, 0, 1, 2}));
  // Inside only one of the two: a hole as well.
  EXPECT_EQ(nesting_depths({a, b, circle_outline(1.5, 2, 1, 48)}), (std::vector<long>{0, 0, 1}));
  // Two identical outlines overlap entirely: a circle inside both is a hole.
  EXPECT_EQ(nesting_depths({a, a, circle_outline(1.5, 2, 1, 48)}), (std::vector<long>{0, 0, 1}));
  // A crosses B and C, C lies in B: X inside all three is an island in the hole C.
  const Poly wide = rect(-1, 3, 12, 2), tall = rect(2, 0, 6, 10), inner = rect(3, 1, 4, 8);
  EXPECT_EQ(nesting_depths({wide, tall, inner, circle_outline(5, 4, 0.5, 48)}), (std::vector<long>{0, 0, 1, 2}));
}

TEST(Nesting, OutlinesThatOnlyTouchCountEachContainer) {
  // B lies in A along A's upper and right sides, so the sampled test sees B outside A;
  // the two do not overlap, so a circle inside B still counts both as containers.
  const Poly a = rect(0, 0, 10, 10), b = rect(5, 5, 5, 5);
  EXPECT_EQ(nesting_depths({a, b, circle_outline(7.5, 7.5, 1, 48)}), (std::vector<long>{0, 0, 2}));
}

TEST(Chains, MergeGroups) {
  // [A, B] then [C, A]: C represents all three; [A, B] then [B, C]: A does.
  EXPECT_EQ(merge_groups(4, {{1, 2}, {3, 1}}), (std::vector<int>{0, 3, 3, 3}));
  EXPECT_EQ(merge_groups(4, {{1, 2}, {2, 3}}), (std::vector<int>{0, 1, 1, 1}));
  EXPECT_EQ(merge_groups(3, {{1, 1}}), (std::vector<int>{0, 1, 2}));
}

TEST(Chains, WalkLoopsAndOpenChains) {
  // Triangle with its second edge drawn backwards: 1-2, 3-2, 3-1.
  Chains c = walk_edges({{1, 2}, {3, 2}, {3, 1}});
  ASSERT_TRUE(c.open.empty());
  ASSERT_EQ(c.closed.size(), 1u);
  EXPECT_EQ(c.closed[0], (Chain{{0, true}, {1, false}, {2, true}}));

  // Open chain whose first edge runs towards the free end: walked from that end.
  c = walk_edges({{2, 1}, {2, 3}});
  ASSERT_EQ(c.open.size(), 1u);
  EXPECT_EQ(c.open[0], (Chain{{0, false}, {1, true}}));
  EXPECT_TRUE(c.closed.empty());

  // A self-closing edge is a loop by itself.
  c = walk_edges({{4, 4}});
  ASSERT_EQ(c.closed.size(), 1u);
  EXPECT_EQ(c.closed[0], (Chain{{0, true}}));

  // A loop and a separate open chain: loops ordered by their lowest edge.
  c = walk_edges({{5, 6}, {1, 2}, {2, 3}, {3, 1}});
  EXPECT_EQ(c.open.size(), 1u);
  EXPECT_EQ(c.closed.size(), 1u);
  EXPECT_EQ(c.closed[0].front().first, 1);
}

TEST(Chains, BranchIsRefused) {
  try {
    walk_edges({{1, 2}, {2, 3}, {3, 1}, {1, 4}});
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "3 sketch lines meet at one point: a contour must not branch");
  }
  EXPECT_THROW(walk_edges({{1, 1}, {1, 2}}), std::invalid_argument);
}
