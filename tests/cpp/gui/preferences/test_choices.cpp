// The Preferences dialog's arithmetic: percent labels, the nearest size, whole numbers from
// typed numbers, and the cells and colours of the colour-scale strip.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "choices.hpp"

using namespace kx::prefs;

TEST(Choices, PercentLabelsOfTheOfferedSizes) {
  const char* want[] = {"85 %", "100 %", "115 %", "130 %", "150 %"};
  for (std::size_t i = 0; i < kScales.size(); ++i) EXPECT_EQ(percent_label(kScales[i]), want[i]);
  // 1.125 * 100 is exactly 112.5, a tie that goes to the even 112.
  EXPECT_EQ(percent_label(1.125), "112 %");  // half to even, as Python's round
}

TEST(Choices, NearestSize) {
  struct Case {
    double stored;
    double shown;
  } cases[] = {{1.2, 1.15}, {0.5, 0.85}, {3.0, 1.5}, {1.0, 1.0}, 
               {std::numeric_limits<double>::quiet_NaN(), 1.0}, {std::numeric_limits<double>::infinity(), 1.5},
               {-std::numeric_limits<double>::infinity(), 0.85}};
  // 1.2 is 0.05 from 1.15 and 0.1 from 1.3. Infinities pick the end sizes, and NaN, which compares
  // with nothing, falls back to 1.0.
  for (const Case& c : cases) EXPECT_EQ(kScales[nearest_scale(c.stored)], c.shown) << c.stored;
}

TEST(Choices, BandIndex) {
  EXPECT_EQ(band_index(0), 0u);
  EXPECT_EQ(band_index(8), 3u);
  EXPECT_EQ(band_index(20), 7u);
  // The result is an optional position, so this tests that none was found; position 0 would count
  // as true.
  EXPECT_FALSE(band_index(7));
  EXPECT_FALSE(band_index(-1));
}

TEST(Choices, WholeNumbersWithinLimits) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, lo, hi;
    long long want;
  } cases[] = {{250, 20, 5000, 250}, {3, 20, 5000, 20},   {1e9, 20, 5000, 5000}, {inf, 20, 5000, 5000},
               {-inf, 20, 5000, 20}, {12.9, 1, 200, 12},  {0, 1, 200, 1},        {-5, 1, 200, 1},
               {999, 1, 200, 200},   {199.99, 1, 200, 199}};
  // Limits apply before the conversion, as casting infinity to an integer is undefined; the
  // fraction is then dropped, so 199.99 gives 199.
  for (const Case& c : cases) EXPECT_EQ(whole_within(c.x, c.lo, c.hi), c.want) << c.x;
  // NaN has no nearest limit, so there is no number to return.
  EXPECT_FALSE(whole_within(std::numeric_limits<double>::quiet_NaN(), 20, 5000));
}

TEST(Choices, StripCellsOverlapByOnePixel) {
  // 600 / 120 = 5 pixels per cell, each drawn one wider so that no gap shows between neighbours;
  // the last therefore ends at 601.
  auto cells = strip_cells(600);
  ASSERT_EQ(cells.size(), 120u);
  EXPECT_DOUBLE_EQ(cells[0].x0, 0);
  EXPECT_DOUBLE_EQ(cells[0].x1, 6);
  EXPECT_DOUBLE_EQ(cells[1].x0, 5);
  EXPECT_DOUBLE_EQ(cells.back().x1, 601);
  // 300 / 120 = 2.5 pixels per cell.
  auto narrow = strip_cells(1);  // a strip not yet laid out is drawn 300 wide
  EXPECT_DOUBLE_EQ(narrow[1].x0, 2.5);
  EXPECT_DOUBLE_EQ(narrow.back().x1, 301);
  EXPECT_DOUBLE_EQ(strip_position(0), 0);
  // Positions divide by 119, not 120, so that the last cell shows the very end of the scale.
  EXPECT_DOUBLE_EQ(strip_position(119), 1);
  EXPECT_DOUBLE_EQ(strip_position(1), 1.0 / 119);
}

TEST(Choices, ColourTextCutsTowardZero) {
  EXPECT_EQ(colour_text(1.0, 0.5, 0.0), "#FF7F00");
  // 254.745, 1.02 and 68.086 are cut to 254, 1 and 68, or FE, 01 and 44.
  EXPECT_EQ(colour_text(0.999, 0.004, 0.267004), "#FE0144");
  EXPECT_EQ(colour_text(1.5, -0.1, std::nan("")), "#FF0000");
}
