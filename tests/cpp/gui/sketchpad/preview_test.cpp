#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "options.hpp"
#include "preview.hpp"

using namespace kx::sketchpad;
using namespace kx::sketchpad::preview;

namespace {

const double kPi = std::acos(-1.0);
const View kView{1000.0, 100.0, 400.0};  // 1 px a millimetre, origin at (100, 400)

void expect_xy(const Item& it, std::vector<V2> want) {
  ASSERT_EQ(it.xy.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(it.xy[i].u, want[i].u, 1e-9) << i;
    EXPECT_NEAR(it.xy[i].v, want[i].v, 1e-9) << i;
  }
}

std::vector<Look> looks(const Plan& plan) {
  std::vector<Look> out;
  for (const Item& it : plan) out.push_back(it.look);
  return out;
}

}  // namespace

TEST(Preview, MarkerRanksPointMidpointCurveThenGuides) {
  Snapped s{{50, 60}};
  s.point = s.mid = s.on = s.grid = true;
  s.guides = {{0, 60}};
  Plan plan;
  snap_marker(plan, s);
  ASSERT_EQ(looks(plan), std::vector<Look>{Look::at_point});
  expect_xy(plan[0], {{44, 54}, {56, 66}});
  s.point = false;
  plan.clear();
  snap_marker(plan, s);
  ASSERT_EQ(looks(plan), std::vector<Look>{Look::at_mid});  // the midpoint beats its own line
  expect_xy(plan[0], {{50, 53}, {44, 65}, {56, 65}});
  s.mid = false;
  plan.clear();
  snap_marker(plan, s);
  ASSERT_EQ(looks(plan), std::vector<Look>{Look::at_curve});
  expect_xy(plan[0], {{46, 56}, {54, 64}});
  // Two guides: each drawn from its point to the pick, then one cross.
  s.on = s.grid = false;
  s.guides = {{0, 60}, {50, 0}};
  plan.clear();
  snap_marker(plan, s);
  ASSERT_EQ(looks(plan), (std::vector<Look>{Look::guide, Look::guide, Look::cross, Look::cross}));
  expect_xy(plan[1], {{50, 0}, {50, 60}});
  expect_xy(plan[2], {{45, 60}, {55, 60}});
  expect_xy(plan[3], {{50, 55}, {50, 65}});
  s.guides.clear();
  s.grid = true;
  plan.clear();
  snap_marker(plan, s);
  EXPECT_EQ(looks(plan), (std::vector<Look>{Look::cross, Look::cross}));
  s.grid = false;
  plan.clear();
  snap_marker(plan, s);
  EXPECT_TRUE(plan.empty());  // a free pick
}

TEST(Preview, LineBadgeAndLabelBesideTheEnd) {
  Plan plan;
  line(plan, kView, {0, 0}, {0.03, 0}, "horizontal");
  ASSERT_EQ(looks(plan), (std::vector<Look>{Look::band, Look::badge, Look::label}));
  expect_xy(plan[0], {{100, 400}, {130, 400}});
  expect_xy(plan[1], {{144, 386}});
  EXPECT_EQ(plan[1].relation, "horizontal");
  expect_xy(plan[2], {{144, 414}});
  EXPECT_DOUBLE_EQ(plan[2].value, 0.03);
  plan.clear();
  line(plan, kView, {0.01, 0.01}, {0.01, 0.01}, "");  // zero length: no badge, a zero label
  EXPECT_EQ(looks(plan), (std::vector<Look>{Look::band, Look::label}));
  EXPECT_EQ(plan[1].value, 0);
}

TEST(Preview, Rectangles) {
  Plan plan;
  rectangle(plan, kView, {0, 0}, {0.02, 0.01});
  expect_xy(plan[0], {{100, 400}, {120, 400}, {120, 390}, {100, 390}, {100, 400}});
  // Centre rectangle with the pointer to the upper left: the diagonal still runs from the
  // lower left corner to the upper right one.
  plan.clear();
  rect_centre(plan, kView, {0, 0}, {-0.02, 0.01});
  ASSERT_EQ(looks(plan), (std::vector<Look>{Look::band, Look::diagonal}));
  expect_xy(plan[0], {{80, 410}, {120, 410}, {120, 390}, {80, 390}, {80, 410}});
  expect_xy(plan[1], {{80, 410}, {120, 390}});
  // Three points: the first edge alone, then the outline at the signed distance; moving
  // along the edge changes nothing, a zero-length edge collapses onto its corner.
  plan.clear();
  rect_3pt(plan, kView, {0, 0}, std::nullopt, {0.01, 0.005});
  expect_xy(plan[0], {{100, 400}, {110, 395}});
  plan.clear();
  rect_3pt(plan, kView, {0, 0}, V2{0.02, 0}, {0.5, -0.005});
  expect_xy(plan[0], {{100, 400}, {120, 400}, {120, 405}, {100, 405}, {100, 400}});
  plan.clear();
  rect_3pt(plan, kView, {0.01, 0}, V2{0.01, 0}, {0.5, 0.3});
  expect_xy(plan[0], {{110, 400}, {110, 400}, {110, 400}, {110, 400}, {110, 400}});
}

TEST(Preview, CirclesAndThreePointRings) {
  Plan plan;
  circle(plan, kView, {0.01, 0}, 0.005);
  ASSERT_EQ(looks(plan), std::vector<Look>{Look::circle});
  expect_xy(plan[0], {{105, 395}, {115, 405}});
  plan.clear();
  circle_3pt(plan, kView, {{0, 0}}, {0.01, 0.01});
  EXPECT_EQ(looks(plan), std::vector<Look>{Look::click_ring});
  expect_xy(plan[0], {{97, 397}, {103, 403}});
  plan.clear();
  circle_3pt(plan, kView, {{-0.01, 0}, {0.01, 0}}, {0, 0.01});
  ASSERT_EQ(looks(plan), (std::vector<Look>{Look::click_ring, Look::click_ring, Look::circle}));
  expect_xy(plan[2], {{90, 390}, {110, 410}});
  plan.clear();
  circle_3pt(plan, kView, {{-0.01, 0}, {0.01, 0}}, {0.03, 0});  // on their line: no circle
  EXPECT_EQ(plan.size(), 2u);
}

TEST(Preview, SlotSidesAtThePointersDistance) {
  Plan plan;
  slot(plan, kView, {0, 0}, std::nullopt, {0.02, 0.01});
  ASSERT_EQ(plan.size(), 1u);
  expect_xy(plan[0], {{100, 400}, {120, 390}});
  plan.clear();
  slot(plan, kView, {0, 0}, V2{0.02, 0}, {0.5, -0.005});
  ASSERT_EQ(plan.size(), 3u);
  expect_xy(plan[1], {{100, 395}, {120, 395}});  // the +1 side first, above the axis
  expect_xy(plan[2], {{100, 405}, {120, 405}});
  plan.clear();
  slot(plan, kView, {0.01, 0.01}, V2{0.01, 0.01}, {0.03, 0});  // zero axis: sides on it
  expect_xy(plan[1], {{110, 390}, {110, 390}});
}

TEST(Preview, PolygonCornersCloseAtThePointer) {
  Plan plan;
  polygon(plan, kView, {0, 0}, {0.01, 0}, 6);
  ASSERT_EQ(plan[0].xy.size(), 7u);
  expect_xy({plan[0].look, {plan[0].xy.front(), plan[0].xy.back()}}, {{110, 400}, {110, 400}});
  EXPECT_NEAR(plan[0].xy[1].u, 105, 1e-9);
  EXPECT_NEAR(plan[0].xy[1].v, 400 - 10 * std::sin(kPi / 3), 1e-9);
  plan.clear();
  polygon(plan, kView, {0, 0}, {0.01, 0}, 2);
  EXPECT_EQ(plan[0].xy.size(), 4u);  // a triangle
}

TEST(Preview, PatternMergeAndDimensionMarks) {
  Plan plan;
  pattern_step(plan, kView, {0, 0}, {0.003, 0.004});
  ASSERT_EQ(looks(plan), (std::vector<Look>{Look::arrow, Look::label}));
  expect_xy(plan[1], {{117, 410}});
  EXPECT_DOUBLE_EQ(plan[1].value, 0.005);
  plan.clear();
  merge(plan, kView, {0.01, 0}, {0.02, 0.01});
  ASSERT_EQ(looks(plan), (std::vector<Look>{Look::mark_ring, Look::dashed}));
  expect_xy(plan[0], {{104, 394}, {116, 406}});
  expect_xy(plan[1], {{110, 400}, {120, 390}});
  plan.clear();
  picked_point(plan, kView, {0, 0});
  value_text(plan, 200.5, 300.25);
  expect_xy(plan[0], {{95, 395}, {105, 405}});
  expect_xy(plan[1], {{212.5, 288.25}});
}

TEST(Preview, ArcTurnAddsWrappedStepsWithTheFloorModulo) {
  // From the start's direction 0, a step to -170 degrees is a clockwise turn of 170 and
  // must not count as +190 (a truncating modulo gets that sign wrong).
  const double d = kPi / 180;
  ArcTurn t = arc_turn(0.0, 0.0, -170 * d);
  EXPECT_NEAR(t.turn, -170 * d, 1e-12);
  EXPECT_NEAR(t.last_angle, -170 * d, 1e-12);
  t = arc_turn(t.turn, t.last_angle, 170 * d);  // on across the cut: 20 more clockwise
  EXPECT_NEAR(t.turn, -190 * d, 1e-12);
  t = arc_turn(0.0, 0.0, kPi);  // exactly half a turn counts as clockwise
  EXPECT_NEAR(t.turn, -kPi, 1e-12);
  t = arc_turn(0.5, std::nullopt, 1.0);  // no previous direction: the turn stays
  EXPECT_EQ(t.turn, 0.5);
  EXPECT_EQ(t.last_angle, 1.0);
  // Anticlockwise all the way round and 10 degrees past the start.
  t = {0, 0};
  for (int a = 10; a <= 370; a += 10) {
    double ang = std::remainder(a * d, 2 * kPi);
    t = arc_turn(t.turn, t.last_angle, ang);
  }
  EXPECT_NEAR(t.turn, 370 * d, 1e-9);
  EXPECT_NEAR(arc_extent(t.turn), 10, 1e-9);
}

TEST(Preview, ArcExtentDropsWholeTurnsKeepingTheSign) {
  const double d = kPi / 180;
  EXPECT_NEAR(arc_extent(90 * d), 90, 1e-12);
  EXPECT_NEAR(arc_extent(-90 * d), -90, 1e-12);
  EXPECT_NEAR(arc_extent(400 * d), 40, 1e-9);
  EXPECT_NEAR(arc_extent(-400 * d), -40, 1e-9);
  EXPECT_EQ(arc_extent(0), 0);
  EXPECT_EQ(arc_extent(2 * kPi), 0);
  Plan plan;
  arc(plan, kView, {0, 0}, {0, 0.01}, -kPi / 2);
  ASSERT_EQ(plan.size(), 1u);
  expect_xy(plan[0], {{90, 390}, {110, 410}});
  EXPECT_NEAR(plan[0].start, 90, 1e-12);
  EXPECT_NEAR(plan[0].extent, -90, 1e-12);
}

TEST(PanelOptions, CountsAnglesAndLengths) {
  struct Count {
    double x;
    long long least;
    std::optional<long long> want;
  } counts[] = {
      {1, 2, 2}, {15, 2, 15}, {2.9, 2, 2}, {-4, 2, 2}, {1e3, 2, 1000}, {2, 3, 3}, {7.5, 3, 7},
      {std::numeric_limits<double>::infinity(), 2, std::nullopt}, {std::nan(""), 3, std::nullopt},
      {1e300, 2, std::nullopt},
  };
  for (const Count& c : counts) EXPECT_EQ(count_option(c.x, c.least), c.want) << c.x;
  for (double a : {-90.0, 360.0, -360.0, 0.5}) EXPECT_TRUE(angle_option(a)) << a;
  for (double a : {0.0, 400.0, -360.5, std::nan("")}) EXPECT_FALSE(angle_option(a)) << a;
  EXPECT_TRUE(length_option(0.002));
  for (double v : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) EXPECT_FALSE(length_option(v));
}
