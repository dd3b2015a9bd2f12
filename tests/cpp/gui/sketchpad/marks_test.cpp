/*
 * Checks the arithmetic that places sketch tools and dimension marks: rectangle corners, arc ends
 * and turns, label texts, text positions, extension lines, leaders and angle arcs. Positions are
 * in sketch units, while linear_dim and angle_arc also take a scale, which turns their pixel-sized
 * gaps and minimum radius into those units. Degenerate input, such as repeated points or parallel
 * lines, has a defined answer in each case tested: a fallback point, infinity or an empty
 * optional.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "marks.hpp"

using namespace kx::sketchpad;

TEST(Tools, CornerIndexQuarters) {
  // Corners are numbered anticlockwise from the lower left; a midline belongs to the lower or left
  // side.
  EXPECT_EQ(corner_index({0, 0}, {2, 2}, {1, 1}), 0);  // on both midlines: left, bottom
  EXPECT_EQ(corner_index({0, 0}, {2, 2}, {1.5, 0.5}), 1);
  EXPECT_EQ(corner_index({0, 0}, {2, 2}, {1.5, 1.5}), 2);
  EXPECT_EQ(corner_index({0, 0}, {2, 2}, {0.5, 1.5}), 3);
}

TEST(Tools, ArcEndOnStartRadiusAndTurn) {
  // The start fixes the radius, 0.01, and the pointer gives just the direction, so its own
  // distance of 0.02 is dropped. A pointer on the centre has no direction and yields no end.
  auto e = arc_end({0, 0}, {0.01, 0}, {0, 0.02});
  ASSERT_TRUE(e);
  EXPECT_NEAR(e->u, 0, 1e-15);
  EXPECT_NEAR(e->v, 0.01, 1e-15);
  EXPECT_FALSE(arc_end({1, 1}, {2, 1}, {1, 1}));
  const double pi = std::acos(-1.0);
  // The raw difference is -1.8 pi; adding a full turn gives the short way round, 0.2 pi.
  EXPECT_NEAR(wrap_turn(0.9 * pi, -0.9 * pi), 0.2 * pi, 1e-12);  // across the cut
  EXPECT_NEAR(wrap_turn(0, pi), -pi, 1e-12);                     // [-pi, pi)
}

TEST(Tools, ReferenceDistanceClipsAndSurvivesRepeats) {
  EXPECT_DOUBLE_EQ(reference_distance({{0, 0}, {10, 0}}, 5, 8), 8);
  EXPECT_DOUBLE_EQ(reference_distance({{0, 0}, {10, 0}}, 16, 8), 10);  // beyond the end
  EXPECT_DOUBLE_EQ(reference_distance({{3, 4}, {3, 4}}, 0, 0), 5);     // a zero-length segment
  // One point makes no segment; infinity lets a search for the nearest reference pass over it.
  EXPECT_TRUE(std::isinf(reference_distance({{3, 4}}, 0, 0)));
}

TEST(Marks, LabelsArePythonG) {
  struct Case {
    // Lengths keep five significant digits and angles four, so 359.99 becomes 360. The exponent is
    // chosen after rounding, which is why 99999.9 reads 1e+05.
    double v;
    DimKind k;
    bool driven;
    const char* text;
  } cases[] = {
      {25.0, DimKind::distance, false, "25"},        {12.34567, DimKind::distance, false, "12.346"},
      {123456.7, DimKind::distance, false, "1.2346e+05"}, {99999.9, DimKind::distance, false, "1e+05"},
      {0.00001234, DimKind::distance, false, "1.234e-05"}, {0.0999999, DimKind::distance, false, "0.1"},
      {12.5, DimKind::radius, false, "R12.5"},       {25, DimKind::diameter, true, "(\u230025)"},
      {33.3333, DimKind::angle, false, "33.33\u00b0"}, {359.99, DimKind::angle, false, "360\u00b0"},
      {45, DimKind::angle, true, "(45\u00b0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(dim_label(c.v, c.k, c.driven), c.text) << c.v;
}

TEST(Marks, TextPositionsAndFeet) {
  V2 t = linear_text(DimKind::hdistance, {0, 0}, {0.02, 0.01}, 0.022);
  // Midway in u, and 0.022 above the higher point: 0.01 + 0.022 = 0.032.
  EXPECT_NEAR(t.u, 0.01, 1e-15);
  EXPECT_NEAR(t.v, 0.032, 1e-15);
  t = linear_text(DimKind::distance, {0, 0}, {0.03, 0.04}, 0.022);
  // The middle (0.015, 0.02) moves 0.022 along the left normal (-0.8, 0.6), that is by (-0.0176,
  // 0.0132).
  EXPECT_NEAR(t.u, -0.0026, 1e-15);
  EXPECT_NEAR(t.v, 0.0332, 1e-15);
  t = round_text({0, 0}, 0.01, std::acos(-1.0) / 4, 0.022);
  // The offset adds to the radius: 0.032 * cos 45 degrees.
  EXPECT_NEAR(t.u, 0.022627417, 1e-9);
  V2 f = foot({5, 5}, {0, 0}, {1, 0});
  EXPECT_DOUBLE_EQ(f.u, 5);
  EXPECT_DOUBLE_EQ(f.v, 0);
  // Equal points define no line, so the foot falls back to that point.
  f = foot({5, 5}, {2, 3}, {2, 3});
  EXPECT_DOUBLE_EQ(f.u, 2);
}

TEST(Marks, LinearDimensionLines) {
  // Text on the line through both points: no extension lines.
  LinearDim d = linear_dim(DimKind::distance, {0, 0}, {0.01, 0}, {0.005, 0}, 1000);
  EXPECT_FALSE(d.draw[0] || d.draw[1]);
  // An extension line of exactly 2 pixels is not drawn; the overshoot is 4 pixels.
  d = linear_dim(DimKind::hdistance, {0, 0}, {0.01, 0}, {0.005, 0.002}, 1000);
  EXPECT_FALSE(d.draw[0]);
  d = linear_dim(DimKind::hdistance, {0, 0}, {0.01, 0.005}, {0.005, 0.01}, 1000);
  EXPECT_TRUE(d.draw[0] && d.draw[1]);
  // The dimension line runs at the text's v, 0.01, and 4 px at scale 1000 add 0.004.
  EXPECT_NEAR(d.ext_end[0].v, 0.014, 1e-15);
  EXPECT_NEAR(d.pb.u, 0.01, 1e-15);
  EXPECT_NEAR(d.pb.v, 0.01, 1e-15);
  Leader l = leader({0, 0}, 1, {0, 0}, false);  // text on the centre: to the right
  EXPECT_DOUBLE_EQ(l.edge.u, 1);
  // With true the line crosses the whole circle, starting on the side opposite the text.
  l = leader({0, 0}, 1, {0, 3}, true);
  EXPECT_DOUBLE_EQ(l.start.v, -1);
  EXPECT_DOUBLE_EQ(l.edge.v, 1);
}

TEST(Marks, AngleSectorHoldsTheText) {
  struct Case {
    double beta, tau, start, extent;
  } cases[] = {{90, 45, 0, 90}, {90, 135, 90, 90}, {60, 100, 60, 120}};
  // Two crossing lines make four sectors. For 60 degrees the bounds are 0, 60, 180 and 240, so
  // text at 100 falls in the one from 60 to 180, an extent of 120.
  for (const Case& c : cases) {
    const double b = c.beta * std::acos(-1.0) / 180, t = c.tau * std::acos(-1.0) / 180;
    auto arc = angle_arc({0, 0}, {1, 0}, {0, 0}, {std::cos(b), std::sin(b)}, {std::cos(t), std::sin(t)}, 100);
    ASSERT_TRUE(arc);
    EXPECT_NEAR(arc->start, c.start, 1e-9) << c.tau;
    EXPECT_NEAR(arc->extent, c.extent, 1e-9) << c.tau;
    EXPECT_NEAR(arc->radius, 1, 1e-12);
  }
  EXPECT_FALSE(angle_arc({0, 0}, {1, 0}, {0, 1}, {2, 1}, {1, 1}, 100));  // parallel
  auto arc = angle_arc({0, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 0}, 100);     // text on the crossing
  // The radius follows the text's distance but not below 10 px, here 10 / 100 = 0.1.
  EXPECT_DOUBLE_EQ(arc->radius, 0.1);
}

TEST(Marks, FollowTextKeepsItsPlaceByItsPoints) {
  // A line from (0,0) to (0.06,0) grown to 5 m, moved and turned a quarter: the text 8 mm over
  // its middle stays over its middle, 8 mm scaled with it.
  V2 p = follow_text({0, 0}, {0.06, 0}, {1, 1}, {1, 6}, {0.03, 0.008});
  // The quarter turn sends "above" to -u, and 0.008 grows by the length ratio 5 / 0.06.
  EXPECT_NEAR(p.u, 1 - 0.008 * 5 / 0.06, 1e-12);
  EXPECT_NEAR(p.v, 1 + 2.5, 1e-12);
  p = follow_text({0, 0}, {0.06, 0}, {0, 0}, {0.06, 0}, {0.01, -0.02});  // unchanged
  EXPECT_NEAR(p.u, 0.01, 1e-15);
  EXPECT_NEAR(p.v, -0.02, 1e-15);
  p = follow_text({0.1, 0.1}, {0.1, 0.1}, {0.3, 0.2}, {0.3, 0.2}, {0.2, 0.1});  // no line: moved only
  // Without a direction or length there is no turn or scale, just the shift (0.2, 0.1).
  EXPECT_NEAR(p.u, 0.4, 1e-15);
  EXPECT_NEAR(p.v, 0.2, 1e-15);
}
