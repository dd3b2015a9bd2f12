// Dialog placement over a parent window.
#include <gtest/gtest.h>

#include "../../../src/common/gui/kx_place.hpp"

using kx::gui::centred;
using kx::gui::Clamp;

TEST(Place, CentredAcrossAndADivisorDown) {
  auto p = centred({100, 50, 1000, 800}, 400, 200, 3, Clamp::Offsets);
  EXPECT_EQ(p.x, 400);
  EXPECT_EQ(p.y, 250);
  p = centred({100, 50, 1000, 800}, 401, 203, 4, Clamp::Position);
  EXPECT_EQ(p.x, 399);  // floor of 599 / 2
  EXPECT_EQ(p.y, 199);  // floor of 597 / 4
}

TEST(Place, ClampingOffsetsOrThePosition) {
  // A window larger than its parent: the offsets would be negative.
  auto p = centred({100, 50, 300, 200}, 501, 400, 3, Clamp::Offsets);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 50);
  p = centred({100, 50, 300, 200}, 501, 400, 4, Clamp::Position);
  EXPECT_EQ(p.x, 0);   // 100 + floor(-201 / 2) = -1
  EXPECT_EQ(p.y, 0);   // 50 + floor(-200 / 4) = 0
  p = centred({-300, -20, 300, 200}, 100, 100, 4, Clamp::Offsets);
  EXPECT_EQ(p.x, -200);  // the offsets are clamped, not the position
  EXPECT_EQ(p.y, -20 + 25);
}
