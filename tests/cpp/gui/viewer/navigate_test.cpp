/*
 * Checks the arithmetic behind view navigation: which modifier is held, how axis limits are moved
 * and scaled, and how a view direction and an up vector become a perpendicular unit pair. Limits
 * are passed through shift, centre and scale in turn.
 */
#include <gtest/gtest.h>

#include "navigate.hpp"

using namespace kx::navigate;

TEST(Navigate, ModifierPerWindowSystem) {
  // One bit reads differently per window system: 0x0008 gives alt under X11 only. With shift and
  // that bit both set, shift wins.
  struct Case {
    const char* key;
    long state;
    Windowing w;
    const char* want;
  } cases[] = {
      {"ctrl+shift", 0, Windowing::X11, "ctrl"}, {"control", 0, Windowing::X11, "ctrl"},
      {"", 0x0004, Windowing::X11, "ctrl"},      {"", 0x0001 | 0x0008, Windowing::X11, "shift"},
      {"", 0x0008, Windowing::X11, "alt"},       {"", 0x0008, Windowing::Windows, ""},  // Num Lock
      {"", 0x20000, Windowing::Windows, "alt"},  {"", 0x0008, Windowing::Mac, ""},      // Command
      {"", 0x0010, Windowing::Mac, "alt"},       {"ALT", 0, Windowing::Windows, "alt"},
      {"", 0, Windowing::X11, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(modifier(c.key, c.state, c.w), c.want) << c.key << " " << c.state;
}

TEST(Navigate, ShiftAndScaleKeepTheCube) {
  Limits l{{{0, 2}, {1, 3}, {-1, 1}}};
  // The x range [0, 2] moves to [1, 3]; halved about its centre 2 it becomes [1.5, 2.5].
  Limits s = scaled(shifted(l, {1, 1, 1}), 0.5, centre(shifted(l, {1, 1, 1})));
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(s[i][1] - s[i][0], 1.0);
  EXPECT_DOUBLE_EQ(s[0][0], 1.5);
  // The larger of the two side ratios counts: 100 / 800 = 0.125 against 50 / 600 = 0.083.
  EXPECT_DOUBLE_EQ(box_factor(100, 50, 800, 600), 0.125);
  EXPECT_DOUBLE_EQ(box_factor(1200, 300, 800, 600), 1.5);
}

TEST(Navigate, OrthonormalRefusesDegenerateInput) {
  Vec3 w{9, 9, 9}, u{9, 9, 9};
  EXPECT_TRUE(orthonormal({0, 0, 5}, {0, 1, 1}, w, u));
  EXPECT_DOUBLE_EQ(w[2], 1.0);
  EXPECT_NEAR(u[1], 1.0, 1e-15);
  EXPECT_NEAR(u[2], 0.0, 1e-15);
  Vec3 w2 = w, u2 = u;
  EXPECT_FALSE(orthonormal({0, 0, 0}, {0, 1, 0}, w2, u2));
  EXPECT_FALSE(orthonormal({0, 0, 1}, {0, 0, 3}, w2, u2));
  EXPECT_FALSE(orthonormal({0, 0, 1}, {0, 0, 0}, w2, u2));
  // A refused call leaves the outputs as they were.
  EXPECT_EQ(w2, w);
}
