// The drawing workspace's window arithmetic: fitting the sheet, keeping millimetres square,
// zoom about a point, pan, view boxes, dimension directions, detail outlines and
// enlargements.
#include "sheet_view.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace kx::drafting;

TEST(SheetView, FitsAnA3SheetIntoTheDefaultCanvas) {
  double w = 1, h = 1;
  canvas_size(w, h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  // The sheet gets a margin of 4 % of its width, 16.8, on either side. The 453.6 across then needs
  // 453.6 * 600 / 800 = 340.2 of height, centred on 148.5.
  Window v = fit_shape(fit_sheet(420, 297, 800, 600), 800, 600);
  EXPECT_NEAR(v.x0, -16.8, 1e-9);
  EXPECT_NEAR(v.x1, 436.8, 1e-9);
  EXPECT_NEAR(v.y0, -21.6, 1e-9);
  EXPECT_NEAR(v.y1, 318.6, 1e-9);
  // 800 pixels at 100 per inch are 203.2 mm of screen showing 453.6 mm of paper.
  EXPECT_NEAR(magnification(v, 800, 100), 0.448, 1e-3);
}

TEST(SheetView, AWiderCanvasKeepsTheWidthOfPaper) {
  Window v = fit_shape({0, 400, 0, 300}, 1000, 600);
  EXPECT_EQ(v.x0, 0);
  EXPECT_EQ(v.x1, 400);
  EXPECT_NEAR(v.y1 - v.y0, 240, 1e-9);
  EXPECT_NEAR((v.y0 + v.y1) / 2, 150, 1e-9);
}

TEST(SheetView, ZoomAboutThePointerAndBack) {
  // Zooming in scales the distances from the pointer by 0.85: the left edge goes to 100 - 85 = 15
  // and the right one to 100 + 255 = 355. Zooming out divides by the same factor, so the two
  // cancel.
  Window v = zoom({0, 400, 0, 300}, 100, 50, true);
  EXPECT_NEAR(v.x0, 15, 1e-12);
  EXPECT_NEAR(v.x1, 355, 1e-12);
  EXPECT_NEAR(v.y0, 7.5, 1e-12);
  EXPECT_NEAR(v.y1, 262.5, 1e-12);
  Window back = zoom(v, 100, 50, false);
  EXPECT_NEAR(back.x0, 0, 1e-9);
  EXPECT_NEAR(back.x1, 400, 1e-9);
  EXPECT_NEAR(back.y1, 300, 1e-9);
}

TEST(SheetView, PanFollowsThePointer) {
  Window v = pan({0, 400, 0, 300}, 10, 5, 0.5);
  EXPECT_EQ(v.x0, -5);
  EXPECT_EQ(v.y0, -2.5);
}

TEST(SheetView, ViewBoxHasAFourMillimetreMargin) {
  // The bounds are scaled by 1000 and set off from the origin, so the box ends at 110 and its
  // margin at 114, which still counts as inside.
  double o[2] = {100, 100}, lo[2] = {0, 0}, hi[2] = {0.01, 0.01};
  double in[2] = {114, 105}, out[2] = {114.01, 105};
  EXPECT_TRUE(in_view_box(in, o, 1000, lo, hi));
  EXPECT_FALSE(in_view_box(out, o, 1000, lo, hi));
}

TEST(SheetView, LinearDimensionDirections) {
  double pa[2] = {100, 100}, pb[2] = {140, 120};
  struct Case {
    double q[2];
    const char* dir;
    double offset;
  } cases[] = {{{120, 135}, "h", 15}, {{120, 90}, "h", -10}, {{150, 110}, "v", 10}, {{90, 110}, "v", -10},
               {{100, 130}, "h", 10}, {{150, 130}, "aligned", std::sqrt(20.0)}, {{120, 110}, "aligned", 0}};
  for (const Case& c : cases) {
    // Horizontal offsets count from the nearer end's y, as in 135 - 120 = 15. A point beyond both
    // spans, or within both, gives an aligned dimension, with the distance from the line through
    // the ends as its offset.
    Linear l = linear_through(pa, pb, c.q);
    EXPECT_STREQ(l.dir, c.dir);
    EXPECT_NEAR(l.offset, c.offset, 1e-9);
  }
  double same[2] = {100, 100}, q[2] = {130, 140};
  Linear l = linear_through(same, same, q);
  EXPECT_STREQ(l.dir, "aligned");
  EXPECT_EQ(l.offset, 0);
}

TEST(SheetView, DetailOutlines) {
  double a[2] = {10, 10}, b[2] = {14, 11};
  // The longer of the two extents, here 4 against 1, sets the side of the square.
  std::vector<double> sq = outline(false, a, b, true);
  std::vector<double> want = {10, 10, 14, 10, 14, 14, 10, 14};
  EXPECT_EQ(sq, want);
  double down[2] = {10, 5};
  sq = outline(false, a, down, true);
  want = {10, 10, 15, 10, 15, 5, 10, 5};
  EXPECT_EQ(sq, want);
  EXPECT_TRUE(outline(true, a, a, false).empty());
  double r1[2] = {11, 10}, r12[2] = {11.2, 10};
  EXPECT_EQ(outline(true, a, r1, false).size(), 144u);
  EXPECT_FALSE(outline_large_enough(outline(true, a, r1, false)));   // about 3.14 mm2
  EXPECT_TRUE(outline_large_enough(outline(true, a, r12, false)));   // about 4.52 mm2
  // 1.9 by 50 has ample area but is refused for its width, while 2 by 2 just passes.
  double thin[2] = {11.9, 60}, two[2] = {12, 12};
  EXPECT_FALSE(outline_large_enough(outline(false, a, thin, false)));
  EXPECT_TRUE(outline_large_enough(outline(false, a, two, false)));
}

TEST(SheetView, AutoMagnification) {
  std::vector<double> mags = {1.5, 2.0, 2.5, 4.0, 5.0, 10.0, 20.0};
  EXPECT_EQ(auto_mag(mags, 10), 5.0);
  EXPECT_EQ(auto_mag(mags, 20), 2.5);
  EXPECT_EQ(auto_mag(mags, 30), 2.0);
  EXPECT_EQ(auto_mag(mags, 55), 1.5);
  EXPECT_EQ(auto_mag(mags, 0), 20.0);
  EXPECT_EQ(auto_mag(mags, 2.4), 20.0);
  // With a target of 110, a size of 30 gets 4.0: 120 lies closer than 75 or 150.
  EXPECT_EQ(auto_mag(mags, 30, 110), 4.0);
}
