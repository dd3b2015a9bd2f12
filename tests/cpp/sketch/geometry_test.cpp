// Kernel tests: polygons, arcs, splines, rounded corners, legacy outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

#include "expect.hpp"
#include "sketch2d.hpp"

using namespace kx::sketch;
using namespace kx::sketch::test;

namespace {
// Checks the geometry kernel against values worked out by hand, and its crossing sweep also
// against a plain pair-by-pair search. Results are compared exactly where a stored point or small
// whole numbers must come back unchanged, and within a tolerance where sines and roots enter.
// Refusals are matched by their full text through expect_refusal, so rewording a kernel message
// breaks tests here. The tests share only constants, so they can run alone or in any order.
constexpr double kPi = std::numbers::pi;
// Counter-clockwise from the origin. Tests below rely on this order when they index corners, and
// read it backwards to get a clockwise square.
const Poly kSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
}  // namespace

TEST(Polygon, SignedAreaAndCrossings) {
  EXPECT_EQ(signed_area(kSquare), 1.0);
  EXPECT_EQ(signed_area(Poly(kSquare.rbegin(), kSquare.rend())), -1.0);
  // The two triangles of the bow run in opposite senses and their areas cancel: the cross terms
  // are 0, -1, 1 and 0. A zero area therefore does not mean that the corners lie on one line.
  const Poly bow{{0, 0}, {1, 1}, {1, 0}, {0, 1}};
  EXPECT_EQ(signed_area(bow), 0.0);
  EXPECT_EQ(signed_area(Poly{{1, 2}, {3, 4}}), 0.0);
  EXPECT_TRUE(self_intersecting(bow));
  EXPECT_FALSE(self_intersecting(kSquare));
  // In a triangle each pair of sides shares a corner, so there is nothing to cross.
  EXPECT_FALSE(self_intersecting(Poly{{0, 0}, {5, 0}, {0, 1}}));

  EXPECT_TRUE(segments_cross({0, 0}, {2, 0}, {1, -1}, {1, 1}));
  EXPECT_FALSE(segments_cross({0, 0}, {2, 0}, {1, 0}, {1, 1}));  // end on the other segment
  EXPECT_FALSE(segments_cross({0, 0}, {2, 0}, {2, 0}, {3, 1}));  // shared end
  EXPECT_FALSE(segments_cross({0, 0}, {2, 0}, {1, 0}, {3, 0}));  // collinear overlap
  // The upright segment straddles the first one's line, but at u = 2, past its end at u = 1. Both
  // segments must straddle each other.
  EXPECT_FALSE(segments_cross({0, 0}, {1, 0}, {2, -1}, {2, 1}));
}

namespace {
// Every pair of sides that share no corner, one by one.
bool crosses_pairwise(const Poly& p) {
  const size_t k = p.size();
  // Starting j at i + 2 leaves out the next side, which shares a corner with side i. The last side
  // also touches side 0, hence the extra test: with k = 4 only the pairs (0, 2) and (1, 3) remain.
  for (size_t i = 0; i < k; ++i)
    for (size_t j = i + 2; j < k; ++j)
      if (!(i == 0 && j == k - 1) && segments_cross(p[i], p[(i + 1) % k], p[j], p[(j + 1) % k])) return true;
  return false;
}
}  // namespace

TEST(Polygon, SelfCrossingSweepAgreesWithEveryPair) {
  // A fixed seed repeats the engine's sequence on each run. The distributions may map it to other
  // points under another standard library, so the counts at the end are only loose floors.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> coarse(0, 4), fine(0, 60);
  int crossing = 0, simple = 0;
  for (int round = 0; round < 12000; ++round) {
    // 4 to 40 corners; four is the least with two sides that share no corner. As 37 and 3 have no
    // common factor, each corner count meets each shape.
    const size_t n = 4 + static_cast<size_t>(round % 37);
    Poly p;
    const int shape = round % 3;
    for (size_t i = 0; i < n; ++i) {
      if (shape == 0) {
        // Braces evaluate their parts from left to right, so u is drawn before v. With function
        // arguments the order would be open and the points could differ between compilers.
        p.push_back({unit(rng), unit(rng)});  // mostly crossing
      } else if (shape == 1) {
        // Around a centre by angle: simple unless a radius is zero, crossing when an angle
        // is swapped.
        double t = 2 * kPi * (static_cast<double>(i) + 0.5 * unit(rng)) / static_cast<double>(n);
        // A slot is 2 pi / n, so this adds 1.25 slots. Corner 2 moves from slot 2 to 2.5 up to
        // 3.25 to 3.75, usually beyond corner 3, which lies in 3 to 3.5.
        if (round % 5 == 0 && i == 2) t += 2.5 * kPi / static_cast<double>(n);
        const double r = 0.2 + unit(rng);
        p.push_back({r * std::cos(t), r * std::sin(t)});
      } else {
        // Whole numbers: sides upright and corners level with others; on the coarse grid
        // shared corners, corners on sides and sides on one line too.
        auto& grid = round % 2 ? coarse : fine;
        // The coarse grid has 5 x 5 = 25 points, so a polygon with more corners than that must
        // repeat some.
        p.push_back({static_cast<double>(grid(rng)), static_cast<double>(grid(rng))});
      }
    }
    const bool expected = crosses_pairwise(p);
    (expected ? crossing : simple) += 1;
    // The round number gives the shape and corner count, but the points depend on each draw before
    // it, so replaying a failure means running from round 0.
    ASSERT_EQ(self_intersecting(p), expected) << "round " << round;
  }
  // Agreement would prove little if the shapes were nearly all of one kind; these floors keep both
  // answers well represented.
  EXPECT_GT(crossing, 1000);
  EXPECT_GT(simple, 1000);
}

TEST(Polygon, SelfCrossingOfManySides) {
  // A 100,000-gon, whole and with one corner pulled across the far side.
  Poly ring;
  // Testing each pair would take about 5e9 segment tests here, so this size is practical only for
  // a method that avoids them.
  for (int i = 0; i < 100000; ++i) ring.push_back({std::cos(2 * kPi * i / 100000), std::sin(2 * kPi * i / 100000)});
  EXPECT_FALSE(self_intersecting(ring));
  // Corner 25000 is a quarter turn round, at the top (0, 1). Moved below the bottom of the ring at
  // (0, -1), it drags its two sides through the far edge.
  ring[25000] = {0.0, -1.5};
  EXPECT_TRUE(self_intersecting(ring));
}

TEST(Polygon, CrossingPiecesOfAContour) {
  // Two quarter arcs sampled as runs of points: apart, meeting end to end, crossing.
  auto quarter = [](Pt c, double from) {
    Poly p;
    // Both ends are included, giving 17 points, so that neighbouring quarters can share an end
    // point.
    for (int k = 0; k <= 16; ++k) {
      const double t = from + kPi / 2 * k / 16;
      p.push_back({c.u + 2 * std::cos(t), c.v + 2 * std::sin(t)});
    }
    return p;
  };
  // The right arc runs from (3, 3) to (1, 5) and the left from (2, 5) to (0, 3). They cross at u =
  // 1.5, about v = 4.94.
  const Poly right = quarter({1, 3}, 0), left = quarter({2, 3}, kPi / 2);  // corners wider than the side
  EXPECT_EQ(crossing_pieces({right, left}), std::make_optional(std::make_pair(size_t{0}, size_t{1})));
  // Both pieces have the end (0, 5), computed from the same angle; a shared end is a joint, not a
  // crossing.
  EXPECT_EQ(crossing_pieces({quarter({0, 3}, 0), quarter({0, 3}, kPi / 2)}), std::nullopt);  // end to end
  EXPECT_EQ(crossing_pieces({Poly{{0, 0}, {4, 0}}, right}), std::nullopt);
  // A piece that crosses itself, and one that only touches another's end.
  EXPECT_EQ(crossing_pieces({Poly{{0, 0}, {2, 2}, {2, 0}, {0, 2}}}), std::make_optional(std::make_pair(size_t{0}, size_t{0})));
  EXPECT_EQ(crossing_pieces({Poly{{0, 0}, {2, 0}}, Poly{{1, 0}, {1, 1}}}), std::nullopt);
  EXPECT_EQ(crossing_pieces({}), std::nullopt);
}

TEST(Polygon, InsideBoundaryRules) {
  for (const Poly& sq : {kSquare, Poly(kSquare.rbegin(), kSquare.rend())}) {
    // Left and bottom sides belong to the square, right and top sides do not, whichever way it is
    // wound. Squares laid side by side thus claim a point on their common side once.
    for (Pt in : {Pt{0.5, 0.5}, Pt{0, 0.5}, Pt{0.5, 0}, Pt{0, 0}}) EXPECT_TRUE(inside(sq, in));
    for (Pt out : {Pt{1, 0.5}, Pt{0.5, 1}, Pt{1, 0}, Pt{1, 1}, Pt{0, 1}, Pt{2, 0.5}})
      EXPECT_FALSE(inside(sq, out));
  }
  EXPECT_FALSE(inside(Poly{{0, 0}, {1, 1}}, {0.5, 0.4}));
  // A pentagram drawn through every second corner: the centre is outside, a tip inside.
  Poly star;
  for (int i = 0; i < 5; ++i) {
    // Steps of 144 degrees wind twice round the centre and once round a tip. Even-odd counting
    // puts the centre outside; a nonzero winding rule would put it inside.
    const double t = kPi / 2 + 2 * kPi * (2 * i) / 5;
    star.push_back({std::cos(t), std::sin(t)});
  }
  EXPECT_FALSE(inside(star, {0, 0}));
  EXPECT_TRUE(inside(star, {0, 0.8}));
}

TEST(Curves, ArcAngles) {
  auto q = arc_angles({0, 0}, {1, 0}, {0, 1});
  EXPECT_DOUBLE_EQ(q.start, 0);
  EXPECT_DOUBLE_EQ(q.sweep, kPi / 2);
  // The sweep is measured counter-clockwise from start to end, so swapping the ends of a quarter
  // gives the other three quarters.
  q = arc_angles({0, 0}, {0, 1}, {1, 0});
  EXPECT_DOUBLE_EQ(q.start, kPi / 2);
  EXPECT_DOUBLE_EQ(q.sweep, 3 * kPi / 2);
  EXPECT_EQ(arc_angles({0, 0}, {1, 0}, {3, 0}).sweep, 2 * kPi);  // same direction: whole turn
  // A tiny sweep must survive as it is, neither snapped to zero nor taken for the whole turn that
  // equal directions give.
  EXPECT_NEAR(arc_angles({0, 0}, {1, 0}, {std::cos(1e-10), std::sin(1e-10)}).sweep, 1e-10, 1e-20);
}

TEST(Curves, ArcSampleCounts) {
  auto deg = [](double d) { return Pt{std::cos(d * kPi / 180), std::sin(d * kPi / 180)}; };
  const Poly quarter = arc_samples({0, 0}, {1, 0}, {0, 1}, 48);
  // The counts here fit the whole part of 48 * sweep / turn, plus 2: a quarter gives 12 + 2 = 14,
  // and 40 degrees gives 5.33, so 5 + 2 = 7.
  EXPECT_EQ(quarter.size(), 14u);
  EXPECT_EQ(quarter.back(), (Pt{0, 1}));
  EXPECT_EQ(arc_samples({0, 0}, {1, 0}, deg(40), 48).size(), 7u);
  EXPECT_EQ(arc_samples({0, 0}, {1, 0}, deg(20), 48).size(), 4u);
  EXPECT_EQ(arc_samples({0, 0}, {1, 0}, {-1, 0}, 48).size(), 26u);
  EXPECT_EQ(arc_samples({0, 0}, {1, 0}, {2, 0}, 48).size(), 50u);
  // The last row is the stored end point, even off the circle.
  EXPECT_EQ(arc_samples({0, 0}, {1, 0}, {0, 3}, 48).back(), (Pt{0, 3}));
  const Poly circle = circle_samples({1, 2}, 0.5, 48);
  ASSERT_EQ(circle.size(), 96u);
  expect_near(circle[0], {1.5, 2});
  EXPECT_GT(circle[1].v, 2.0);
}

TEST(Curves, ShortArcPoints) {
  // The start point is left out: two steps over a quarter give the points at 45 and 90 degrees.
  Poly p = short_arc_points({0, 0}, {1, 0}, {0, 1}, 2);
  expect_near(p[0], {std::sqrt(0.5), std::sqrt(0.5)});
  expect_near(p[1], {0, 1});
  // The shorter way is clockwise here, where arc_angles would sweep 270 degrees.
  p = short_arc_points({0, 0}, {1, 0}, {0, -1}, 2);
  expect_near(p[1], {0, -1});
  EXPECT_LT(p[0].v, 0);
  p = short_arc_points({0, 0}, {1, 0}, {-1, 0}, 2);  // opposite: clockwise
  expect_near(p[0], {0, -1});
  expect_near(p[1], {-1, 0});
  // Equal directions mean no sweep, not a whole turn as in arc_samples, and the end is put on the
  // circle rather than at the given (2, 0).
  p = short_arc_points({0, 0}, {1, 0}, {2, 0}, 2);
  expect_near(p[0], {1, 0});
  expect_near(p[1], {1, 0});
}

TEST(Curves, SplineCountsAndThroughPoints) {
  EXPECT_EQ(spline_points({{1, 1}}, false, 12).size(), 1u);
  EXPECT_EQ(spline_points({{0, 0}, {1, 0}}, false, 12).size(), 2u);
  // Closing adds a span back to the start: 2 spans * 12 steps + 1 = 25 points, with the given
  // points at multiples of 12. Left open, two points stay a plain line.
  const Poly two = spline_points({{0, 0}, {1, 0}}, true, 12);
  ASSERT_EQ(two.size(), 25u);
  expect_near(two[12], {1, 0});
  expect_near(two[24], {0, 0});
  const Poly three{{0, 0}, {1, 1}, {2, 0}};
  const Poly open = spline_points(three, false, 12);
  ASSERT_EQ(open.size(), 25u);
  expect_near(open[12], {1, 1});
  expect_near(open[24], {2, 0});
  EXPECT_EQ(spline_points(three, true, 12).size(), 37u);
  // The repeated point makes a span of zero length, which must not turn into a division by zero.
  for (const Pt& p : spline_points({{0, 0}, {1, 1}, {1, 1}, {2, 0}}, false, 12)) {
    EXPECT_TRUE(std::isfinite(p.u));
    EXPECT_TRUE(std::isfinite(p.v));
  }
}

TEST(Curves, ArcPieces) {
  auto one = arc_pieces({0, 0}, {1, 0}, {0, 1}, true);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].a, (Pt{1, 0}));
  EXPECT_EQ(one[0].b, (Pt{0, 1}));
  // With false the same upper half is walked backwards, from the end through (0, 1) to the start;
  // it does not switch to the lower half.
  auto half = arc_pieces({0, 0}, {1, 0}, {-1, 0}, false);
  ASSERT_EQ(half.size(), 2u);
  EXPECT_EQ(half[0].a, (Pt{-1, 0}));
  expect_near(half[0].b, {0, 1});
  EXPECT_EQ(half[1].b, (Pt{1, 0}));
  auto deg = [](double d) { return Pt{std::cos(d * kPi / 180), std::sin(d * kPi / 180)}; };
  EXPECT_EQ(arc_pieces({0, 0}, {1, 0}, deg(170), true).size(), 2u);
  EXPECT_EQ(arc_pieces({0, 0}, {1, 0}, deg(160), true).size(), 1u);
  auto whole = arc_pieces({0, 0}, {1, 0}, {1, 0}, true);
  ASSERT_EQ(whole.size(), 3u);
  EXPECT_EQ(whole[2].b, (Pt{1, 0}));
}

TEST(Curves, JoinSamplesDropsOnlyAnExactRepeat) {
  const std::vector<Poly> loop{{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 0}}};
  // Each piece starts where the one before ended: 6 points less 2 repeats leaves 4, and closing
  // also drops the last point, which equals the first.
  EXPECT_EQ(join_samples(loop, true).size(), 3u);
  EXPECT_EQ(join_samples(loop, false).size(), 4u);
  const std::vector<Poly> near{{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {1e-6, 0}}};
  EXPECT_EQ(join_samples(near, true).size(), 4u);
}

TEST(Shapes, Fillets) {
  // Corner 0 is entered along the closing side, so its fillet starts at (0, 0.1). At a right angle
  // the tangent length equals the radius.
  auto f = fillets(kSquare, 0.1);
  ASSERT_TRUE(f[0]);
  expect_near(f[0]->in, {0, 0.1});
  expect_near(f[0]->centre, {0.1, 0.1});
  expect_near(f[0]->out, {0.1, 0});
  for (const auto& g : fillets(kSquare, 0.0)) EXPECT_FALSE(g);
  for (const auto& g : fillets(kSquare, -1.0)) EXPECT_FALSE(g);
  // At 0.5 the two tangent lengths use up the side of 1 exactly, which is allowed; 0.5001 would
  // need 1.0002.
  EXPECT_EQ(fillets(kSquare, 0.5).size(), 4u);
  expect_refusal([] { fillets(kSquare, 0.5001); }, "the corner radius is too large for the sides it joins");
  expect_refusal([] { fillets({{0, 0}, {1, 0}, {1, 1}, {0, 0}}, 0.0); }, "polygon: two corners are at the same point");
  // A straight-on corner gets no fillet and claims nothing.
  auto s = fillets({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 1}}, 0.2);
  EXPECT_FALSE(s[1]);
  EXPECT_TRUE(s[0]);
  // A corner folded straight back has no finite fillet: refused by the fit test.
  expect_refusal([] { fillets({{0, 0}, {1, 0}, {0, 0}, {0, 1}}, 0.1); }, "the corner radius is too large for the sides it joins");
  expect_refusal([] { fillets({{0, 0}, {2, 0}, {1, 0}, {0, 1}}, 0.1); }, "the corner radius is too large for the sides it joins");
}

TEST(Shapes, PolygonCornersAndRegularSides) {
  EXPECT_EQ(polygon_corners({{0, 0}, {1, 0}, {1, 1}, {0, 0}}).size(), 3u);
  expect_refusal([] { polygon_corners({{0, 0}, {1, 0}, {0, 0}}); }, "polygon: draw at least three corners");
  EXPECT_EQ(polygon_corners({{0, 0}, {1, 0}, {1, 1}, {1e-9, 0}}).size(), 3u);
  EXPECT_EQ(polygon_corners({{0, 0}, {1, 0}, {1, 1}, {1e-3, 0}}).size(), 4u);
  // A gap of 0.005 merges at coordinates near 1000, while 0.001 near the origin stays a corner, so
  // the tolerance grows with the size of the coordinates.
  EXPECT_EQ(polygon_corners({{1000, 0}, {1001, 0}, {1001, 1}, {1000.005, 0}}).size(), 3u);
  // The number of sides goes to the nearest whole one, yet 2.5 is not accepted as 3.
  expect_refusal([] { regular_sides(2.5); }, "regular polygon: at least 3 sides");
  EXPECT_EQ(regular_sides(3.5), 4);
  EXPECT_EQ(regular_sides(6.4), 6);
  const Poly sq = regular_corners(0, 0, 1, 4, kPi / 2);
  expect_near(sq[0], {0, 1});
  expect_near(sq[1], {-1, 0});
  expect_near(sq[3], {1, 0});
}

TEST(Shapes, Outlines) {
  const Poly c = circle_outline(0, 0, 1, 48);
  ASSERT_EQ(c.size(), 96u);
  expect_near(c[24], {0, 1});
  expect_near(c[48], {-1, 0});
  // The area of the 96-sided polygon, 96 / 2 * sin(2 pi / 96), not the pi of the true circle.
  EXPECT_NEAR(signed_area(c), 48 * std::sin(kPi / 48), 1e-12);

  const Poly slot = slot_outline(0, 0, 1, 0, 0.5, 2);
  const Poly want{{1, -0.5}, {1.5, 0}, {1, 0.5}, {0, 0.5}, {-0.5, 0}, {0, -0.5}};
  ASSERT_EQ(slot.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) expect_near(slot[i], want[i]);
  // The middle is 1 x 1, and each cap of two chords is a triangle of 0.25, so 1.5 in total.
  EXPECT_NEAR(signed_area(slot), 1.5, 1e-12);
  expect_refusal([] { slot_outline(1, 1, 1, 1, 0.5, 48); }, "slot: the two centres coincide (use a circle)");
  // Centres one rounding step apart still count as different: 2 caps * (4 + 1) points.
  EXPECT_EQ(slot_outline(1, 1, std::nextafter(1.0, 2.0), 1, 0.5, 4).size(), 10u);

  // Clockwise corners come back reversed, so the last one given is first.
  const Poly cw = cornered_outline({{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 0, 48);
  EXPECT_EQ(cw.front(), (Pt{1, 0}));
  EXPECT_EQ(cw.back(), (Pt{0, 0}));
  expect_refusal([] { cornered_outline({{0, 0}, {1, 1}, {1, 0}, {0, 1}}, 0, 48); }, "polygon: the sides cross each other");
  expect_refusal([] { cornered_outline(kSquare, -0.01, 48); }, "the corner radius cannot be negative");

  const Poly round = cornered_outline(kSquare, 0.1, 48);
  // Nine points per corner, that is 8 steps. The counts fit n / 6 rounded down, plus 1: 29 gives 5
  // and 60 gives 11.
  ASSERT_EQ(round.size(), 36u);
  expect_near(round[0], {0, 0.1});
  expect_near(round[8], {0.1, 0});
  expect_near(round[9], {0.9, 0});
  EXPECT_EQ(cornered_outline(kSquare, 0.1, 29).size(), 4u * 5);
  EXPECT_EQ(cornered_outline(kSquare, 0.1, 60).size(), 4u * 11);
  const Poly half = cornered_outline(kSquare, 0.5, 48);
  ASSERT_EQ(half.size(), 36u);
  // Neighbouring fillets meet at (0.5, 0), and the outline keeps both copies of the point.
  expect_near(half[8], half[9]);
}

TEST(Profiles, SlotSegments) {
  const auto s = slot_segments(0, 0, 0.1, 0, 0.01);
  // Two straight sides, and each cap split into two quarter arcs.
  ASSERT_EQ(s.size(), 6u);
  EXPECT_FALSE(s[0].arc);
  expect_near(s[0].a, {0, -0.01});
  expect_near(s[0].b, {0.1, -0.01});
  expect_near(s[1].b, {0.11, 0});
  expect_near(s[2].b, {0.1, 0.01});
  expect_near(s[3].b, {0, 0.01});
  expect_near(s[4].c, {0, 0});
  expect_near(s[4].b, {-0.01, 0});
  expect_near(s[5].b, {0, -0.01});
  expect_refusal([] { slot_segments(1, 2, 1, 2, 0.1); }, "slot: the two centres coincide (use a circle)");
}

TEST(Profiles, CorneredSegments) {
  const Poly cw(kSquare.rbegin(), kSquare.rend());
  auto sharp = cornered_segments(cw, 0);
  ASSERT_EQ(sharp.size(), 4u);
  for (const Seg& s : sharp) EXPECT_FALSE(s.arc);
  EXPECT_EQ(sharp[0].a, (Pt{0, 0}));  // reversed to counter-clockwise: (0,0) -> (1,0)
  EXPECT_EQ(sharp[0].b, (Pt{1, 0}));
  auto round = cornered_segments(kSquare, 0.1);
  ASSERT_EQ(round.size(), 8u);
  EXPECT_TRUE(round[0].arc);
  expect_near(round[0].a, {0, 0.1});
  expect_near(round[1].a, {0.1, 0});
  expect_near(round[1].b, {0.9, 0});
  // Fillets that meet mid-side leave no straight part: four arcs in a row.
  auto full = cornered_segments(kSquare, 0.5);
  EXPECT_EQ(full.size(), 4u);
  for (const Seg& s : full) EXPECT_TRUE(s.arc);
}

TEST(Profiles, PlaneRotation) {
  auto same = plane_rotation({1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(same.angle, 0.0);
  EXPECT_EQ(same.axis, (std::array<double, 3>{0, 0, 1}));
  // The arguments are where the first two axes go. Here x goes to y, y to z and so z to x: a third
  // of a turn about the diagonal (1, 1, 1).
  auto tri = plane_rotation({0, 1, 0}, {0, 0, 1});
  EXPECT_NEAR(tri.angle, 2 * kPi / 3, 1e-15);
  for (double a : tri.axis) EXPECT_NEAR(a, 1 / std::sqrt(3.0), 1e-15);
  auto half = plane_rotation({1, 0, 0}, {0, -1, 0});
  EXPECT_EQ(half.angle, kPi);
  // A half turn about an axis equals one about its opposite, so the sign is left open.
  EXPECT_NEAR(std::fabs(half.axis[0]), 1.0, 1e-15);
  EXPECT_NEAR(half.axis[1], 0.0, 1e-15);
}

TEST(Profiles, PointIndexTolerance) {
  PointIndex idx;
  bool fresh = false;
  EXPECT_EQ(idx.find_or_add({0, 0}, fresh), 0u);
  EXPECT_TRUE(fresh);
  EXPECT_EQ(idx.find_or_add({1e-13, 0}, fresh), 0u);
  EXPECT_FALSE(fresh);
  EXPECT_EQ(idx.find_or_add({1e-9, 0}, fresh), 1u);
  EXPECT_EQ(idx.find_or_add({1e4, 0}, fresh), 2u);
  // 5e-9 apart is the same point at 1e4, though 1e-9 was a new one near the origin: the tolerance
  // scales with the coordinates.
  EXPECT_EQ(idx.find_or_add({1e4 + 5e-9, 0}, fresh), 2u);
  EXPECT_FALSE(fresh);
}
