// The chrome's arithmetic: hexcone colours, the rainbow band, rounded rectangles, steps.
#include <gtest/gtest.h>

#include "chrome.hpp"

using namespace kx::chrome;

TEST(Colour, KnownValues) {
  // Channels are cut to whole numbers, not rounded: 0.98 x 255 = 249.9 gives F9 (249), and 0.5 x
  // 255 = 127.5 gives 7F.
  struct Row {
    double h, s, v;
    const char* want;
  };
  const Row rows[] = {
      {0.6, 0.85, 0.98, "#257AF9"},  {0.3, 0.0, 0.5, "#7F7F7F"},   {1.0, 0.85, 0.98, "#F92525"},
      {0.0, 0.85, 0.98, "#F92525"},  {0.0, 0.42, 1.0, "#FF9393"},  {0.5, 1.0, 1.0, "#00FFFF"},
      {-0.5, 1.0, 1.0, "#00FFFF"},   // floor modulo of the sector, as colorsys does
      {0.6, 1.7, 2.0, "#0066FF"},    // s and v held to [0, 1]
      {0.6, -1.0, -0.5, "#000000"},
  };
  for (const Row& r : rows) EXPECT_EQ(hue_colour(r.h, r.s, r.v), r.want) << r.h << " " << r.s << " " << r.v;
}

TEST(Colour, RainbowBand) {
  EXPECT_EQ(rainbow(0), "#F92525");
  EXPECT_EQ(rainbow(0.5), "#25F98D");
  EXPECT_EQ(rainbow(1), "#F525F9");
  // Positions outside [0, 1] are held to the nearer end of the band and do not wrap round.
  EXPECT_EQ(rainbow(-0.5), rainbow(0));
  EXPECT_EQ(rainbow(7), rainbow(1));
  EXPECT_EQ(rainbow(0, 0.42, 1.0), "#FF9393");
  EXPECT_EQ(rainbow(0.5, 0.42, 1.0), "#93FFC8");
  EXPECT_EQ(rainbow(1, 0.42, 1.0), "#FC93FF");
}

TEST(Shapes, RoundRectHoldsTheRadius) {
  // The radius is held to half the shorter side: 50 becomes 20 / 2 = 10, so the top edge runs from
  // x = 10 to x = 90.
  auto p = round_rect_points(0, 0, 100, 20, 50);
  const double head[] = {10, 0, 90, 0, 100, 0, 100, 10, 100, 10, 100, 20};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(p[i], head[i]) << i;
  EXPECT_EQ(p[22], 0);
  EXPECT_EQ(p[23], 0);
  auto back = round_rect_points(100, 0, 0, 20, 5);
  EXPECT_EQ(back[0], 100);  // radius 0
  EXPECT_EQ(back[2], 0);
  auto frac = round_rect_points(0, 0, 7, 30, 9);
  EXPECT_EQ(frac[0], 3.5);
}

TEST(Shapes, RainbowSteps) {
  // 96 steps over 960 px are 10 px wide. Step 3 starts at 30 and ends at 40 + 1, one pixel into
  // the next step.
  auto s = step_span(3, 96, 960);
  EXPECT_EQ(s[0], 30);
  EXPECT_EQ(s[1], 41);
  EXPECT_EQ(step_span(95, 96, 960)[1], 961);
  // A width of 0 counts as 1, so a step is 1/96 plus the pixel of overlap.
  auto thin = step_span(0, 96, 0);
  EXPECT_NEAR(thin[1] - thin[0], 1.0 + 1.0 / 96, 1e-12);
}
