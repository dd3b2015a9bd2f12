#include <gtest/gtest.h>

#include <cmath>

#include "layout.hpp"

using namespace kx::app;

TEST(PlaceWindow, DefaultsFromTheScreen) {
  struct Case {
    long long sw, sh;
    const char* geometry;
    long long min_w, min_h;
  } cases[] = {
      {1920, 1080, "1689x928+115+50", 1000, 640}, {1366, 768, "1202x660+82+36", 1000, 640},
      {3840, 2160, "2400x1500+720+220", 1000, 640}, {1024, 600, "1000x600+12+0", 1000, 600},
      {800, 600, "800x600+0+0", 800, 600},
  };
  for (const Case& c : cases) {
    Placement p = place_window("", c.sw, c.sh);
    EXPECT_EQ(p.geometry, c.geometry) << c.sw << "x" << c.sh;
    EXPECT_EQ(p.min_w, c.min_w);
    EXPECT_EQ(p.min_h, c.min_h);
  }
}

TEST(PlaceWindow, StoredSizes) {
  struct Case {
    const char* stored;
    const char* geometry;
  } cases[] = {
      {"1200x800+-8+-31", "1200x800+-8+-31"},  // a maximised window's frame offsets stay
      {"1200x800", "1200x800"},
      {"900x600+10+10", "900x600+10+10"},
      {"1970x800+0+0", "1970x800+0+0"},        // sw + 50
      {"850x700", "1689x928+115+50"},
      {"1200x590", "1689x928+115+50"},
      {"1971x800", "1689x928+115+50"},         // sw + 51
      {"1200", "1689x928+115+50"},
      {"1200x800+5", "1689x928+115+50"},
      {"1200x800-0-0", "1200x800-0-0"},        // bottom right corner
  };
  for (const Case& c : cases) EXPECT_EQ(place_window(c.stored, 1920, 1080).geometry, c.geometry) << c.stored;
}

TEST(PlaceWindow, PositionOffTheScreenComesBack) {
  struct Case {
    const char* stored;
    const char* geometry;
  } cases[] = {
      {"1200x800+2500+100", "1200x800+720+100"},    // on a monitor to the right that is gone
      {"1200x800+-3000+40", "1200x800+0+40"},       // one to the left
      {"1200x800+100+1900", "1200x800+100+280"},    // one below
      {"1200x800+100+-500", "1200x800+100+0"},      // title bar above the screen
      {"1200x800-2000+0", "1200x800+0+0"},          // counted from the right edge, past the left one
      {"1200x800+1800+100", "1200x800+1800+100"},   // 120 pixels on the screen: enough to take hold of
  };
  for (const Case& c : cases) EXPECT_EQ(place_window(c.stored, 1920, 1080).geometry, c.geometry) << c.stored;
}

TEST(Slide, EasedFrames) {
  const int want[] = {82, 144, 188, 218, 236, 246, 249, 250};
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(static_cast<long long>(slide_width(0, 250, k, 8)), want[k - 1]) << k;
  EXPECT_DOUBLE_EQ(slide_width(380, 0, 8, 8), 0.0);
  EXPECT_DOUBLE_EQ(slide_width(0, 250, 1, 8), 250 * 0.330078125);
}

TEST(GiveWay, PanelsYieldToTheViewDownToTheirLeast) {
  struct Case {
    long long room;
    PanelWidths want, least;
    long long view_min;
    long long side, inspector;
  } cases[] = {
      {1500, {375, 570}, {270, 420}, 540, 375, 570},   // wide enough: as wanted
      {1356, {375, 570}, {270, 420}, 540, 322, 494},   // 1366 at 150 %: 129 given in proportion 105 : 150
      {900, {375, 570}, {270, 420}, 540, 270, 420},    // both at their least, the view gets what is left
      {1000, {0, 570}, {270, 420}, 540, 0, 460},       // navigator folded: the inspector alone gives way
      {1000, {200, 570}, {270, 420}, 540, 200, 420},   // a panel already below its least keeps its width
  };
  for (const Case& c : cases) {
    PanelWidths got = give_way(c.room, c.want, c.least, c.view_min);
    EXPECT_EQ(got.side, c.side) << c.room << " " << c.want.side;
    EXPECT_EQ(got.inspector, c.inspector) << c.room << " " << c.want.side;
  }
}
