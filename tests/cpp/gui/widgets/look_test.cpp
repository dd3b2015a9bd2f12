// The look's arithmetic: palettes, mixing, scaling, type sizes, rows, wheel steps.
#include <gtest/gtest.h>

#include <map>

#include "look.hpp"

using namespace kx::look;

namespace {
// A palette is an ordered list of pairs; the map gives lookup by role. A role that is absent reads
// as an empty string, so the comparison with a colour fails.
std::map<std::string, std::string> as_map(const Palette& p) { return {p.begin(), p.end()}; }
}  // namespace

TEST(Palette, BlueAccentRolesPerTheme) {
  struct Row {
    const char* key;
    const char* light;
    const char* dark;
    const char* contrast;
  };
  const Row rows[] = {
      {"accent", "#3874D8", "#749EE4", "#2A57A2"},        {"accent_soft", "#E3ECFA", "#2E456D", "#CDDCF5"},
      {"accent_active", "#3166BE", "#89ADE8", "#224682"}, {"on_accent", "#FFFFFF", "#111114", "#FFFFFF"},
      {"switch_on", "#487FDB", "#5085DD", "#2A57A2"},     {"sel", "#E4E7F0", "#38383E", "#D0D0D0"},
      {"search", "#E7E7EB", "#303032", "#F4F4F4"},
  };
  auto light = as_map(make_palette("light", "blue"));
  auto dark = as_map(make_palette("dark", "blue"));
  auto contrast = as_map(make_palette("contrast", "blue"));
  for (const Row& r : rows) {
    EXPECT_EQ(light[r.key], r.light) << r.key;
    EXPECT_EQ(dark[r.key], r.dark) << r.key;
    EXPECT_EQ(contrast[r.key], r.contrast) << r.key;
  }
}

TEST(Palette, OrderAndFallbacks) {
  Palette p = make_palette("light", "blue");
  ASSERT_EQ(p.size(), 28u);
  // The order is part of the contract: the base roles come first as listed in kRoles, and the
  // seven further entries fill places 21 to 27.
  for (int i = 0; i < kRoleCount; ++i) EXPECT_EQ(p[i].first, kRoles[i]);
  const char* tail[] = {"accent", "accent_soft", "accent_active", "on_accent", "switch_on", "search", "theme"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(p[21 + i].first, tail[i]);
  // An unknown accent falls back to blue within the chosen theme.
  EXPECT_EQ(as_map(make_palette("dark", "nope"))["accent"], as_map(make_palette("dark", "blue"))["accent"]);
  // An unknown theme keeps its own name in the "theme" entry, while its search colour is the light
  // one: 0xF2 = 242, and 242 x 0.955 = 231.1 gives E7.
  auto odd = as_map(make_palette("sepia", "teal"));
  EXPECT_EQ(odd["theme"], "sepia");
  EXPECT_EQ(odd["bg"], "#EDEDF2");
  EXPECT_EQ(odd["accent"], "#1C8389");
  EXPECT_EQ(odd["search"], mix("#F2F2F6", "#000000", 0.045));
}

TEST(Mix, HalvesToEvenAndCase) {
  // Halves go to the even neighbour: 127.5 becomes 128 (80), 0.5 becomes 0, and 1.5 becomes 2.
  EXPECT_EQ(mix("#000000", "#FFFFFF", 0.5), "#808080");
  EXPECT_EQ(mix("#000000", "#010101", 0.5), "#000000");
  EXPECT_EQ(mix("#000000", "#030303", 0.5), "#020202");
  // With a weight of 0 or 1 one colour passes through unchanged, but its letters come out in upper
  // case.
  EXPECT_EQ(mix("#abcdef", "#000000", 0.0), "#ABCDEF");
  EXPECT_EQ(mix("#000000", "#abcdef", 1.0), "#ABCDEF");
  try {
    mix("#FFF", "#000000", 0.5);
    // Without this the test would also pass if mix threw nothing.
    FAIL();
  } catch (const BadChannel& e) {
    EXPECT_EQ(e.pair, "");  // "FF" and "F" read, the third pair is empty
  }
  EXPECT_THROW(mix("#GG0000", "#000000", 0.5), BadChannel);
}

TEST(Scaling, ScreenFactor) {
  // A ratio up to 1.05 counts as 1: 100.8 / 96 = 1.05 gives 1.0, while 101 / 96 = 1.052 gives
  // 1.05. Above that the ratio is rounded to two decimals, as 110 / 96 = 1.1458 to 1.15.
  const std::pair<double, double> cases[] = {{72, 1.0},   {96, 1.0},   {100.8, 1.0}, {101, 1.05},
                                             {110, 1.15}, {120, 1.25}, {144, 1.5},   {192, 2.0}};
  for (auto [dpi, want] : cases) EXPECT_DOUBLE_EQ(screen_factor(dpi / 96.0), want) << dpi;
  // 1.3333 is 96 / 72, the pixels per point at 96 dpi, so the quotient is the screen's ratio to
  // that density.
  EXPECT_DOUBLE_EQ(screen_factor(2.0 / 1.3333333333333333), 1.5);
  EXPECT_DOUBLE_EQ(screen_factor(1.6666666666666667 / 1.3333333333333333), 1.25);
  // The half goes to the even digit here too: 1.125 becomes 1.12, not 1.13.
  EXPECT_DOUBLE_EQ(screen_factor(1.125), 1.12);
  // 1.0 x 0.25 would be 0.25; the lower bound of 0.5 holds it.
  EXPECT_DOUBLE_EQ(pixel_factor(1.0, 0.25), 0.5);
  EXPECT_DOUBLE_EQ(pixel_factor(1.5, 1.25), 1.875);
}

TEST(Scaling, PxRoundsHalfToEven) {
  EXPECT_EQ(px(10, 1.0), 10);
  // 4.5 becomes 4, while 7.5 on the next line becomes 8.
  EXPECT_EQ(px(3, 1.5), 4);
  EXPECT_EQ(px(5, 1.5), 8);
  EXPECT_EQ(px(0, 1.5), 0);
  EXPECT_EQ(px(-3, 1.5), -4);
  EXPECT_EQ(px(1, 1.25), 1);
  EXPECT_EQ(px(2, 1.25), 2);
  EXPECT_EQ(px(6, 1.25), 8);
  EXPECT_EQ(px(10, 1.25), 12);
}

TEST(Scaling, BaseSizeAndRows) {
  const struct {
    double scale;
    int linux_size, mac_size;
  } cases[] = {{1.0, 10, 13}, {0.85, 8, 11}, {1.15, 12, 15}, {1.3, 13, 17}, {1.5, 15, 20}, {0.5, 8, 8}};
  for (auto c : cases) {
    EXPECT_EQ(base_size(c.scale, false), c.linux_size) << c.scale;
    EXPECT_EQ(base_size(c.scale, true), c.mac_size) << c.scale;
  }
  // (type size, k, pixel factor, interface scale) -> rows: the screen's part of the factor
  // scales the type size, which carries the interface scale already.
  const struct {
    int size;
    double k, f, scale;
    int rows;
  } rows[] = {{10, 2.7, 1.0, 1.0, 27},  {10, 2.4, 1.0, 1.0, 24},  {10, 2.7, 1.5, 1.0, 40},
              {10, 2.4, 1.5, 1.0, 36},  {13, 2.7, 1.0, 1.0, 35},  {13, 2.4, 1.0, 1.0, 31},
              {15, 2.4, 1.5, 1.5, 36},  {15, 2.7, 1.5, 1.5, 40},  {20, 2.4, 2.0, 2.0, 48},
              {15, 2.4, 1.875, 1.25, 54}, {12, 2.4, 1.3125, 1.25, 30}, {10, 2.4, 1.5, 0.0, 36}};
  // For size 15, k 2.4, factor 1.875 and scale 1.25 the screen's part is 1.5, and 15 x 2.4 x 1.5 =
  // 54. Using the full factor would count the interface scale twice. A scale of 0 is not divided
  // by: 10 x 2.4 x 1.5 = 36.
  for (auto c : rows) EXPECT_EQ(row_height(c.size, c.k, c.f, c.scale), c.rows) << c.size << " " << c.f << " " << c.scale;
  EXPECT_DOUBLE_EQ(screen_share(1.875, 1.25), 1.5);
  EXPECT_DOUBLE_EQ(screen_share(1.1 * 1.15, 1.1), 1.15);  // the product's rounding is not kept
}

// With the flag set, 120 units make one step and fractions are kept; without it the number is
// already in steps. Both are held to five steps either way: 1200 / 120 = 10 becomes 5, and -7
// becomes -5.
TEST(Wheel, Steps) {
  EXPECT_DOUBLE_EQ(wheel_steps(120, true), 1.0);
  EXPECT_DOUBLE_EQ(wheel_steps(240, true), 2.0);
  EXPECT_DOUBLE_EQ(wheel_steps(-120, true), -1.0);
  EXPECT_DOUBLE_EQ(wheel_steps(60, true), 0.5);
  EXPECT_DOUBLE_EQ(wheel_steps(1200, true), 5.0);
  EXPECT_DOUBLE_EQ(wheel_steps(3, false), 3.0);
  EXPECT_DOUBLE_EQ(wheel_steps(-7, false), -5.0);
}
