// The layout arithmetic: arrangement of the views, main and detail scales, the block's
// centres, hatch spacing, section planes, half-section boxes and hidden-line trimming, and
// the automatic diameter callouts.
#include <gtest/gtest.h>

#include <cmath>

#include "layout_kernel.hpp"

using namespace kx::drawing;
using namespace kx::drawing::layout;

namespace {

void near(P2 a, P2 b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

const std::vector<Scale> kScales = {{50, 1}, {20, 1}, {10, 1}, {5, 1},   {2, 1},   {1, 1},   {1, 2},   {1, 5},
                                    {1, 10}, {1, 20}, {1, 50}, {1, 100}, {1, 200}, {1, 500}, {1, 1000}};

ArrangeInput worked() {
  ArrangeInput in;
  in.fr = {100, 50};
  in.tp = {100, 40};
  in.rt = {30, 50};
  in.extra = {{60, 40}, {100, 50}, {40, 30}};  // pictorial, section, detail
  in.col_limit = 200;
  return in;
}

}  // namespace

TEST(Arrange, WorkedArrangementShelfAndColumn) {
  const Arrangement a = arrange(worked(), 1.0);
  ASSERT_EQ(a.out.size(), 3u);
  // The pictorial and the detail go on the shelf (the section does not fit beside the
  // first); the section opens a column beside the block.
  EXPECT_EQ(a.out[0].index, 0u);
  near(a.out[0].at, {30, 160});
  EXPECT_EQ(a.out[1].index, 2u);
  near(a.out[1].at, {105, 155});
  EXPECT_EQ(a.out[2].index, 1u);
  near(a.out[2].at, {230, 25});
  EXPECT_DOUBLE_EQ(a.width, 280);
  EXPECT_DOUBLE_EQ(a.height, 180);
  // Everything scales with f.
  const Arrangement h = arrange(worked(), 0.5);
  EXPECT_DOUBLE_EQ(h.out[0].at.y, (90 * 0.5 + 25) + 25 + 10);
}

TEST(Arrange, AbsentViewsColumnsAndRepeats) {
  ArrangeInput front;
  front.fr = {100, 50};
  front.col_limit = 200;
  Arrangement a = arrange(front, 2.0);
  EXPECT_TRUE(a.out.empty());
  EXPECT_DOUBLE_EQ(a.width, 200);
  EXPECT_DOUBLE_EQ(a.height, 100);

  ArrangeInput none;
  a = arrange(none, 1.0);
  EXPECT_EQ(a.width, 0);
  EXPECT_EQ(a.height, 0);
  EXPECT_EQ(auto_scale(none, kScales, 340, 227), 0u);  // nothing to place: 50:1
  EXPECT_EQ(auto_scale(worked(), kScales, -1, 227), kScales.size() - 1);

  // A view with no extent leaves no gap: the block is the front view alone.
  ArrangeInput flat = front;
  flat.rt = {0, 0};
  flat.tp = {0, 0};
  EXPECT_DOUBLE_EQ(arrange(flat, 1.0).width, 100);

  // Without a block every view goes to the columns; a view taller than the limit opens a
  // column of its own, and a name listed twice is placed twice.
  ArrangeInput cols;
  cols.col_limit = 100;
  cols.gap = 5;
  cols.extra = {{10, 60}, {20, 30}, {30, 150}, {10, 60}};
  a = arrange(cols, 1.0);
  ASSERT_EQ(a.out.size(), 4u);
  near(a.out[0].at, {10, 30});  // column 1: widths 10 and 20, 95 tall
  near(a.out[1].at, {10, 80});
  near(a.out[2].at, {40, 75});  // column 2: the tall view alone, past the limit
  near(a.out[3].at, {65, 30});  // column 3
  EXPECT_DOUBLE_EQ(a.width, 70);
  EXPECT_DOUBLE_EQ(a.height, 150);
}

TEST(Scales, AutomaticAndDetailScales) {
  // At 1:1 the worked views need 280 x 180: 227 - 30 is too low for 2:1.
  ArrangeInput in = worked();
  in.col_limit = 197;
  EXPECT_EQ(kScales[auto_scale(in, kScales, 340, 227)], (Scale{1, 1}));
  EXPECT_EQ(kScales[auto_scale(in, kScales, 340, 210)], (Scale{1, 1}));
  EXPECT_EQ(kScales[auto_scale(in, kScales, 340, 210.0 - 1e-9)], (Scale{1, 2}));
  EXPECT_EQ(kScales[auto_scale(in, kScales, 280.0 - 1e-9, 227)], (Scale{1, 2}));

  EXPECT_EQ(kScales[nearest_scale(kScales, 0.2 * 2)], (Scale{1, 2}));  // mag 2 on 1:5
  EXPECT_EQ(kScales[nearest_scale(kScales, 1.0 * 3)], (Scale{2, 1}));  // mag 3 on 1:1
  EXPECT_EQ(kScales[nearest_scale(kScales, 1e9)], (Scale{50, 1}));
  // Equally far in log: the larger scale.
  EXPECT_EQ(nearest_scale({{4, 1}, {1, 1}}, 2.0), 0u);
  EXPECT_THROW(nearest_scale(kScales, 0.0), std::domain_error);
  EXPECT_THROW(nearest_scale(kScales, -2.0), std::domain_error);
}

TEST(Centres, FirstAndThirdAngleBlocks) {
  ArrangeInput in = worked();
  Room room;
  room.sheet_h = 297;
  room.room_w = 340;
  room.room_h = 227;
  const P2 tot = {280, 180};
  const BlockCentres first = block_centres(in, room, 1.0, true, tot);
  EXPECT_DOUBLE_EQ(first.left, 20 + 25 + 30);
  EXPECT_DOUBLE_EQ(first.top, 297 - 10 - 25 - 8.5);
  // First angle: the right view left of the front view, the top view below it.
  near(first.front, {75 + 30 + 25 + 50, 253.5 - 25});
  near(*first.right_view, {first.front.x - (50 + 25 + 15), first.front.y});
  near(*first.top_view, {first.front.x, first.front.y - (25 + 25 + 20)});
  const BlockCentres third = block_centres(in, room, 1.0, false, tot);
  near(third.front, {75 + 50, 253.5 - 40 - 25 - 25});
  near(*third.right_view, {third.front.x + 90, third.front.y});
  near(*third.top_view, {third.front.x, third.front.y + 70});
  // Absent views get no centre; a room too small starts at its top-left corner.
  in.tp = {0, 0};
  room.room_w = room.room_h = -5;
  const BlockCentres small = block_centres(in, room, 1.0, true, tot);
  EXPECT_FALSE(small.top_view);
  EXPECT_DOUBLE_EQ(small.left, 45);
  EXPECT_DOUBLE_EQ(small.top, 262);
}

TEST(Centres, HatchSpacing) {
  const std::array<double, 3> cases[] = {{50, 30, 2}, {100, 60, 3}, {400, 100, 5}, {0, 0, 2}, {60, 150, 4.5}};
  for (const auto& [w, h, s] : cases) EXPECT_DOUBLE_EQ(hatch_spacing(w, h), s) << w << " x " << h;
}

TEST(CutViews, SectionPlanes) {
  const Frame front = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const Frame top = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  struct Case {
    Frame parent;
    bool horizontal, flip;
    double at;
    std::array<double, 3> n, p0, up;
  };
  const Case cases[] = {
      {front, true, false, 0.0, {0, 0, 1}, {0, 0, 0}, {0, 1, 0}},
      {front, true, true, 0.01, {0, 0, -1}, {0, 0, 0.01}, {0, -1, 0}},
      {front, false, false, 0.02, {-1, 0, 0}, {0.02, 0, 0}, {0, 0, 1}},
      {front, false, true, 0.02, {1, 0, 0}, {0.02, 0, 0}, {0, 0, 1}},
      {top, true, false, 0.03, {0, 1, 0}, {0, 0.03, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    const SectionPlane s = section_plane(c.parent, c.horizontal, c.flip, c.at);
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(s.normal[i], c.n[i]);
      EXPECT_DOUBLE_EQ(s.point[i], c.p0[i]);
      EXPECT_DOUBLE_EQ(s.up[i], c.up[i]);
    }
  }
  // |n.z| of exactly 0.9 takes the second rule.
  const Frame tilted = {{1, 0, 0}, {0, std::sqrt(1 - 0.81), 0.9}, {0, -0.9, std::sqrt(1 - 0.81)}};
  EXPECT_EQ(section_plane(tilted, true, false, 0).up[1], 1.0);
}

TEST(CutViews, HalfSectionBoxes) {
  const double size = 0.002, big = 200.0 * size * 50;
  struct Case {
    Frame view;
    double at;
    std::array<double, 3> lo, hi;
  };
  const Case cases[] = {
      {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, 0.0, {-big, -big, 0}, {big, 0, big}},         // front
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0.01, {-big, 0.01, 0}, {big, big, big}},       // top
      {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, 0.01, {-big, -big, -big}, {big, -0.01, 0}},  // bottom
      {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, 0.005, {0, -big, 0.005}, {big, big, big}},     // right
  };
  for (const Case& c : cases) {
    const BoxCorners b = half_section_box(c.view, size, c.at);
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(b.lo[i], c.lo[i]);
      EXPECT_DOUBLE_EQ(b.hi[i], c.hi[i]);
    }
  }
  const double s = 1 / std::sqrt(3.0);
  const Frame iso = {{s, s, 0}, {0, 0, 1}, {s, -s, s}};
  EXPECT_THROW(half_section_box(iso, size, 0), std::invalid_argument);
  const double almost[3] = {0, 1 - 5e-6, 0}, off[3] = {0, 0.99, 0};
  EXPECT_TRUE(along_axes(almost));
  EXPECT_FALSE(along_axes(off));
}

TEST(CutViews, HiddenLinesKeptBelowTheAxisLine) {
  using Runs = std::vector<std::pair<size_t, size_t>>;
  const double peak[] = {0, 0, 1, 2, 2, 0};  // the middle point above the line
  EXPECT_EQ(low_runs(peak, 3, 1.0), Runs{});
  const double on[] = {0, 1, 1, 1, 2, 1 + 1e-9};
  EXPECT_EQ(low_runs(on, 3, 1.0 + 2e-9), (Runs{{0, 3}}));
  const double cross[] = {0, 0, 1, 0, 2, 0, 3, 5, 4, 0, 5, 0};
  EXPECT_EQ(low_runs(cross, 6, 0.0), (Runs{{0, 3}, {4, 6}}));
  EXPECT_EQ(low_runs(cross, 0, 0.0), Runs{});
}

TEST(Callouts, WorkedPlate) {
  // A bore at the middle and four holes, listed holes first.
  std::vector<CircleIn> c = {{{0.04, 0.02}, 0.005},  {{-0.04, 0.02}, 0.005}, {{-0.04, -0.02}, 0.005},
                             {{0.04, -0.02}, 0.005}, {{0, 0}, 0.015},         {{0.04, 0.02}, 0.005}};
  const std::vector<Callout> out = diameter_callouts(c, {0, 0});
  ASSERT_EQ(out.size(), 2u);
  near(out[0].centre, {0, 0});
  EXPECT_EQ(out[0].count, 1u);
  EXPECT_DOUBLE_EQ(out[0].angle, 45);
  near(out[1].centre, {-0.04, -0.02});
  EXPECT_EQ(out[1].count, 4u);  // the repeated hole counts once
  EXPECT_NEAR(out[1].angle, -153.43494882292202, 1e-9);
}

TEST(Callouts, GroupingHiddenAndLimit) {
  // Radii within 0.2 % of the later circle's form one group with the first radius.
  std::vector<CircleIn> c = {{{0, 1}, 0.010}, {{1, 1}, 0.01002}, {{2, 1}, 0.0103}, {{3, 1}, 0.05, false}};
  std::vector<Callout> out = diameter_callouts(c, {0, 0});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_DOUBLE_EQ(out[0].r, 0.0103);
  EXPECT_DOUBLE_EQ(out[1].r, 0.010);
  EXPECT_EQ(out[1].count, 2u);
  // Nine sizes at the middle: the eight largest, at 45, 65, 85 ... degrees.
  c.clear();
  for (int k = 1; k <= 9; ++k) c.push_back({{0, 0}, 0.001 * k});
  out = diameter_callouts(c, {0, 0});
  ASSERT_EQ(out.size(), 8u);
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_DOUBLE_EQ(out[k].r, 0.001 * static_cast<double>(9 - k));
    EXPECT_DOUBLE_EQ(out[k].angle, 45.0 + 20.0 * static_cast<double>(k));
  }
}

TEST(Clearance, AutomaticDimensionsMoveOutUntilClear) {
  // The width of a view 60 mm wide whose top edge lies at y = 220, 10 mm over it.
  const P2 a = {120, 220}, b = {180, 220};
  const Box f = linear_footprint(a, b, sheet::Dir::H, 10.0, 6.0, 3.5);
  EXPECT_DOUBLE_EQ(f.x0, 120);
  EXPECT_DOUBLE_EQ(f.x1, 180);
  EXPECT_DOUBLE_EQ(f.y0, 230);                  // the dimension line
  EXPECT_DOUBLE_EQ(f.y1, 230 + 0.8 + 3.5);      // the top of the value over it
  EXPECT_EQ(clear_offset(a, b, sheet::Dir::H, 10.0, 6.0, 3.5, {}, 6.5, 4), 10.0);
  // Something lettered on the line's height, or on the value's: one step out, then two.
  EXPECT_EQ(clear_offset(a, b, sheet::Dir::H, 10.0, 6.0, 3.5, {{100, 229, 130, 231}}, 6.5, 4), 16.5);
  EXPECT_EQ(clear_offset(a, b, sheet::Dir::H, 10.0, 6.0, 3.5, {{145, 229, 155, 240}}, 6.5, 4), 23.0);
  // Blocked everywhere it may go: the farthest place tried.
  EXPECT_EQ(clear_offset(a, b, sheet::Dir::H, 10.0, 6.0, 3.5, {{0, 0, 400, 400}}, 6.5, 4), 36.0);
  // A negative offset (below the points) moves further down; a vertical one to the right.
  EXPECT_EQ(clear_offset(a, b, sheet::Dir::H, -10.0, 6.0, 3.5, {{100, 209, 200, 211}}, 6.5, 4), -16.5);
  const Box v = linear_footprint({180, 180}, {180, 220}, sheet::Dir::V, 10.0, 6.0, 3.5);
  EXPECT_DOUBLE_EQ(v.y0, 180);
  EXPECT_DOUBLE_EQ(v.x0, 190 - 0.8 - 3.5);  // the upright value left of its line
  EXPECT_EQ(clear_offset({180, 180}, {180, 220}, sheet::Dir::V, 10.0, 6.0, 3.5, {{189, 150, 191, 250}}, 6.5, 4),
            16.5);
  // A text's box, grown by a margin.
  const Box t = text_extent({100, 50}, 10, 2, 0, sheet::Align::Left, 0.5);
  EXPECT_DOUBLE_EQ(t.x0, 99.5);
  EXPECT_DOUBLE_EQ(t.x1, 110.5);
  EXPECT_DOUBLE_EQ(t.y0, 48.5);
}

TEST(Arrange, PackingFindsRoomTheShelfAndColumnsDoNot) {
  // The worked block (first angle: right view, front view, top view under it) in a room
  // 340 x 227 with a view 60 x 40 and one 170 x 50: too wide for the shelf, and a column
  // beside the block would end at 350.
  ArrangeInput in = worked();
  in.extra = {{60, 40}, {170, 50}};
  in.col_limit = 227 - 30;
  EXPECT_FALSE(fits(arrange(in, 1.0), 340, 227));
  auto p = pack(in, 1.0, true, 340, 227);
  ASSERT_TRUE(p.has_value());
  ASSERT_EQ(p->out.size(), 2u);
  // The small view right of the front view at the top, the wide one under the whole block,
  // each a gap from the views beside it.
  near(p->out[0].at, {155 + 25 + 30, 20});
  near(p->out[1].at, {85, 115 + 25 + 25});
  EXPECT_DOUBLE_EQ(p->width, 240);
  EXPECT_DOUBLE_EQ(p->height, 190);
  const ScaleChoice c = choose_arrangement(in, kScales, true, 340, 227);
  EXPECT_EQ(kScales[c.index], (Scale{1, 1}));
  EXPECT_TRUE(c.packed);
  // No place at all: nothing.
  in.extra.push_back({300, 100});
  EXPECT_FALSE(pack(in, 1.0, true, 340, 227).has_value());
  // The block alone too large: no packing helps (nothing else to place, or not).
  in.extra.clear();
  EXPECT_FALSE(pack(in, 10.0, true, 340, 227).has_value());
  EXPECT_TRUE(pack(in, 1.0, true, 340, 227).has_value());
  // Where the arrangement fits it is kept as it is.
  EXPECT_FALSE(choose_arrangement(worked(), kScales, true, 340, 227).packed);
}

TEST(Arrange, DetailsKeepAPlainScaleAndSnapOthers) {
  EXPECT_DOUBLE_EQ(detail_ratio(kScales, 1.0 * 4), 4.0);   // 4x on 1:1 is 4:1
  EXPECT_DOUBLE_EQ(detail_ratio(kScales, 0.5 * 4), 2.0);   // 4x on 1:2 is 2:1
  EXPECT_DOUBLE_EQ(detail_ratio(kScales, 0.2 * 2), 0.4);   // 2x on 1:5 is 2:5
  EXPECT_DOUBLE_EQ(detail_ratio(kScales, 1.0 * 2.5), 2.5); // 2.5x on 1:1 is 5:2
  EXPECT_DOUBLE_EQ(detail_ratio(kScales, 1.0 * 1.5), 1.5); // 1.5x on 1:1 is 3:2
  EXPECT_DOUBLE_EQ(detail_ratio(kScales, 0.001 * 2.5), 0.0025); // 1:400
  EXPECT_DOUBLE_EQ(detail_ratio(kScales, 0.001 * 1.5), 0.002);  // 3:2000 is not plain: 1:500
  EXPECT_DOUBLE_EQ(detail_ratio(kScales, 1.0 * 3.7), 3.7);  // a typed 3.7x is 37:10
  EXPECT_DOUBLE_EQ(detail_ratio(kScales, 3.14159265), 2.0); // no plain terms: the nearest standard scale
  EXPECT_DOUBLE_EQ(detail_ratio(kScales, 0.1 * 1.0), 0.1); // 1:10 as it is
  EXPECT_THROW(detail_ratio(kScales, 0.0), std::domain_error);
}

TEST(CutViews, HalfSectionsSplitOnTheAxisOfATurnedPart) {
  const Frame front = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  // A fitting standing on the Top plane, turned about z at x = 0.01, y = 0.02: its circles
  // about z, the largest 100 across a part 100 wide.
  const std::vector<SpaceCircle> round = {{{0.01, 0.02, 0}, {0, 0, 1}, 0.05}, {{0.01, 0.02, 0.07}, {0, 0, -1}, 0.025}};
  const double lo[3] = {-0.04, -0.03, 0}, hi[3] = {0.06, 0.07, 0.07};
  std::optional<HalfAxis> a = half_axis(front, round, lo, hi);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->vertical);
  EXPECT_NEAR(a->at, 0.01, 1e-12);
  EXPECT_NEAR(a->depth, -0.02, 1e-12);  // the front view looks along -y
  // No round edge as wide as half the part, or only one about the other direction: no axis.
  const std::vector<SpaceCircle> small = {{{0.01, 0.02, 0}, {0, 0, 1}, 0.01}};
  EXPECT_FALSE(half_axis(front, small, lo, hi));
  EXPECT_FALSE(half_axis(front, round, lo, hi, false));
  // A turned part off the origin (an imported screw about z at x = 0.03): an arc fitted to a
  // long curve, centred outside the part's box, is wider but is no axis of the part; the
  // coaxial circles of its head are.
  const double slo[3] = {0.02, -0.01, -0.0346}, shi[3] = {0.04, 0.01, 0.0077};
  const std::vector<SpaceCircle> screw = {{{0.03, 0, -0.0463}, {0, 0, 1}, 0.05487},
                                          {{0.03, 0, 0.0077}, {0, 0, 1}, 0.01},
                                          {{0.03, 0, 0.002}, {0, 0, -1}, 0.01},
                                          {{0.03, 0.0000004, -0.0346}, {0, 0, 1}, 0.004}};
  a = half_axis(front, screw, slo, shi);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->vertical);
  EXPECT_NEAR(a->at, 0.03, 1e-12);
  EXPECT_NEAR(a->depth, 0.0, 1e-12);
  EXPECT_FALSE(half_axis(front, {screw[0]}, slo, shi));
  // The box taken away: right of x = at and nearer the viewer than the axis.
  const BoxCorners b = half_section_box(front, 0.001, 0.01, true, -0.02);
  EXPECT_EQ(b.lo[0], 0.01);
  EXPECT_EQ(b.hi[1], 0.02);
  EXPECT_EQ(b.lo[2], -b.hi[2]);
  // A part 30 m from the origin, beyond the 10 m of 10,000 elements: the box reaches past it.
  const BoxCorners far = half_section_box(front, 0.001, 0.01, true, -0.02, 30.0);
  EXPECT_EQ(far.hi[0], 60.0);
  EXPECT_EQ(far.lo[1], -60.0);
  EXPECT_EQ(far.lo[0], 0.01);
  EXPECT_EQ(half_section_box(front, 0.001, 0.01, true, -0.02, 1.0).hi[0], 10.0);
  // Hidden lines kept left of the upright axis line.
  const double P[] = {0.0, 0.0, 0.005, 0.01, 0.02, 0.02, 0.0, 0.03};
  EXPECT_EQ(low_runs(P, 4, 0.01, 0), (std::vector<std::pair<size_t, size_t>>{{0, 2}}));
}

TEST(CutViews, ALineOfSymmetryOfAView) {
  // An L seen from its end (a 50 wide, 60 high outline with a slot's two walls) is its own
  // mirror about x = 25, not about y = 30; an outline off by more than tol is not.
  const std::vector<std::vector<double>> L = {{0, 0, 50, 0, 50, 60, 0, 60, 0, 0}, {20, 0, 20, 60}, {30, 0, 30, 60}};
  EXPECT_TRUE(mirror_symmetric(L, true, 25, 0.01));
  EXPECT_FALSE(mirror_symmetric(L, false, 30 + 1, 0.01));
  EXPECT_TRUE(mirror_symmetric(L, false, 30, 0.01));  // the rectangle and the walls are symmetric both ways
  const std::vector<std::vector<double>> off = {{0, 0, 50, 0, 50, 60, 0, 60, 0, 0}, {20, 0, 20, 60}, {31, 0, 31, 60}};
  EXPECT_FALSE(mirror_symmetric(off, true, 25, 0.01));
  EXPECT_TRUE(mirror_symmetric(off, true, 25, 1.5));
  EXPECT_FALSE(mirror_symmetric({}, true, 0, 1));
}

TEST(Arrange, TheBlockCountsEveryViewOfIt) {
  // A right view alone, or taller than the front view, or a top view wider than the front
  // view: the block is as large as its views, and the centres keep them apart.
  ArrangeInput right;
  right.rt = {50, 60};
  right.col_limit = 200;
  Arrangement a = arrange(right, 5.0);
  EXPECT_DOUBLE_EQ(a.width, 250);
  EXPECT_DOUBLE_EQ(a.height, 300);
  ArrangeInput tall = right;
  tall.fr = {100, 20};
  tall.tp = {120, 40};
  a = arrange(tall, 1.0);
  EXPECT_DOUBLE_EQ(a.width, 120 + 25 + 50);
  EXPECT_DOUBLE_EQ(a.height, 60 + 25 + 40);
  Room room;
  room.sheet_h = 297;
  room.room_w = 400;
  room.room_h = 300;
  const BlockCentres c = block_centres(tall, room, 1.0, true, {a.width, a.height});
  ASSERT_TRUE(c.right_view && c.top_view);
  // First angle: the right view left of the front view, clear of the top view's column.
  EXPECT_DOUBLE_EQ(c.front.x - c.right_view->x, 120.0 / 2 + 25 + 50.0 / 2);
  EXPECT_DOUBLE_EQ(c.front.y - c.top_view->y, 60.0 / 2 + 25 + 40.0 / 2);
  EXPECT_DOUBLE_EQ(c.right_view->x - 50.0 / 2, c.left);
  EXPECT_DOUBLE_EQ(c.front.y + 60.0 / 2, c.top);
}

TEST(Callouts, CentreLinesOnOneLineAreDrawnOnce) {
  const std::vector<CentreLine> lines = {{true, 10, 0, 20}, {false, 5, 0, 3}, {true, 10, 15, 40}, {true, 10, 50, 60},
                                         {true, 10 + 1e-9, 2, 8}, {true, 12, 0, 5}};
  const std::vector<CentreLine> j = joined_centre_lines(lines);
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[0].from, 0);
  EXPECT_EQ(j[0].to, 40);  // concentric and overlapping: one line
  EXPECT_EQ(j[1].from, 50);
  EXPECT_EQ(j[2].at, 12);
  EXPECT_FALSE(j[3].horizontal);
}

TEST(Callouts, ACuttingLineLeavesTheCentreLinesItRunsOn) {
  // A row of holes' centre line from 20 to 80 on y = 30, another on x = 50; the cutting line
  // from 0 to 100 on y = 30.1: its chain runs only beyond the row's.
  const std::vector<CentreLine> lines = {{true, 30, 20, 80}, {false, 50, 0, 60}, {true, 40, 0, 100}};
  const std::vector<CentreLine> left = uncovered({true, 30.1, 0, 100}, lines, 0.25);
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].from, 0);
  EXPECT_EQ(left[0].to, 20);
  EXPECT_EQ(left[1].from, 80);
  EXPECT_EQ(left[1].to, 100);
  EXPECT_EQ(uncovered({true, 31, 0, 100}, lines, 0.25).size(), 1u);                 // off the row's line
  EXPECT_TRUE(uncovered({true, 40, 10, 90}, lines, 0.25).empty());                   // wholly on one
  EXPECT_EQ(uncovered({false, 50, -10, 70}, lines, 0.25).size(), 2u);                // upright too
}

TEST(Callouts, AHoleCalloutKeepsClearOfTheViewsLines) {
  // A hole in the middle of a view 100 x 60 mm whose outline and a pocket's fill it: the label
  // must leave the view's box; with nothing in the way too (a view added beside it took the
  // room outside, and the label went onto the part's face).
  const Box view = {50, 50, 150, 110}, frame = {20, 10, 410, 287};
  std::vector<std::array<double, 4>> segs = {{50, 50, 150, 50}, {150, 50, 150, 110}, {150, 110, 50, 110}, {50, 110, 50, 50}};
  for (double y = 55; y < 110; y += 5) segs.push_back({52, y, 148, y});  // hatching-like lines across it
  auto outside = [&](const Box& b) { return b.y0 > view.y1 || b.x0 > view.x1 || b.x1 < view.x0 || b.y1 < view.y0; };
  const HoleCallout free_ = hole_callout({100, 80}, 5, 12, 45, 3.5, {}, {}, view, frame);
  ASSERT_TRUE(free_.clear);
  EXPECT_TRUE(outside(free_.record[0]));
  const Box next_view = {152, 40, 260, 200};  // another view's texts right of it
  const HoleCallout crowded = hole_callout({100, 80}, 5, 12, 45, 3.5, {next_view}, segs, view, frame);
  ASSERT_TRUE(crowded.clear);
  EXPECT_TRUE(outside(crowded.record[0]));
  const HoleCallout out = hole_callout({100, 80}, 5, 12, 45, 3.5, {}, segs, view, frame);
  ASSERT_TRUE(out.clear);
  const Box label = out.record[0];
  EXPECT_TRUE(label.y0 > 110 || label.x0 > 150 || label.x1 < 50 || label.y1 < 50);
  EXPECT_EQ(out.record.size(), 3u);
  EXPECT_EQ(out.leader.size(), 2u);
  // A centre line through a row of holes along the preferred direction: the leader leaves it.
  const HoleCallout row = hole_callout({100, 80}, 5, 12, 180, 3.5, {}, {{20, 80, 180, 80}}, {95, 75, 105, 85}, frame);
  ASSERT_TRUE(row.clear);
  EXPECT_GT(std::fabs(row.items.lines[0].pts[1].y - 80), 1.0);
  // A dimension's text just beside the hole, across the preferred direction: the label went
  // beyond it with its leader through the text; it goes round it where it can.
  const Box text = {108, 72, 112, 88};
  const HoleCallout round = hole_callout({100, 80}, 5, 12, 0, 3.5, {text}, {}, {95, 75, 105, 85}, frame);
  ASSERT_TRUE(round.clear);
  for (const auto& seg : round.leader)
    for (int i = 0; i <= 100; ++i) {
      const double x = seg[0] + (seg[2] - seg[0]) * i / 100, y = seg[1] + (seg[3] - seg[1]) * i / 100;
      EXPECT_FALSE(x >= text.x0 && x <= text.x1 && y >= text.y0 && y <= text.y1) << x << " " << y;
    }
  // So too when the hole goes through a boss whose circles are not quite on its centre (an
  // imported crank arm's hub, 0.1 mm off on the paper): no leader could leave those circles,
  // so every leader was refused and the first one that ran through the text was taken.
  for (const std::array<double, 3> boss : {std::array<double, 3>{100.1, 80, 10}, {99.95, 80.05, 8}}) {
    const HoleCallout hub = hole_callout({100, 80}, 5, 12, 0, 3.5, {text}, {}, {95, 75, 105, 85}, frame, {boss});
    ASSERT_TRUE(hub.clear);
    for (const auto& seg : hub.leader)
      for (int i = 0; i <= 100; ++i) {
        const double x = seg[0] + (seg[2] - seg[0]) * i / 100, y = seg[1] + (seg[3] - seg[1]) * i / 100;
        EXPECT_FALSE(x >= text.x0 && x <= text.x1 && y >= text.y0 && y <= text.y1) << x << " " << y;
      }
  }
  // Another hole (a countersink 12 mm across) right where the leader would go: it goes
  // round it.
  const double hx = 100 + 14 / std::sqrt(2.0);
  const HoleCallout beside = hole_callout({100, 80}, 5, 12, 45, 3.5, {}, {}, view, frame, {{hx, 80 + 14 / std::sqrt(2.0), 6}, {100, 80, 5}});
  ASSERT_TRUE(beside.clear);
  for (const auto& seg : beside.leader)
    for (int i = 0; i <= 100; ++i) {
      const double x = seg[0] + (seg[2] - seg[0]) * i / 100, y = seg[1] + (seg[3] - seg[1]) * i / 100;
      EXPECT_GE(std::hypot(x - hx, y - 80 - 14 / std::sqrt(2.0)), 6.0) << x << " " << y;
    }
  // Nowhere clear (the frame too small): the first candidate, nothing recorded.
  const HoleCallout none_ = hole_callout({100, 80}, 5, 12, 45, 3.5, {}, segs, view, {99, 79, 101, 81});
  EXPECT_FALSE(none_.clear);
  EXPECT_TRUE(none_.record.empty());
}

TEST(Callouts, ADetailLetterKeepsClearOfLettersAndLines) {
  // A detail outline 20 x 20 mm at (60..80, 100..120); its letter 2.5 wide.
  const Box outline = {60, 100, 80, 120}, frame = {20, 10, 410, 287};
  const auto at = [&](const std::vector<Box>& taken, const std::vector<std::array<double, 4>>& segs, const Box& fr) {
    return letter_place(outline, 2.5, 3.5, taken, segs, fr);
  };
  near(at({}, {}, frame), {82.5, 122.5});  // the upper-right corner when nothing is there
  // A cutting line's letter there: the upper-left corner, then the lower corners.
  const Box section_letter = {81, 120, 84, 125};
  near(at({section_letter}, {}, frame), {57.5, 122.5});
  near(at({section_letter, {55, 120, 59, 125}}, {}, frame), {82.5, 97.5});
  // A chain line along the outline's top and one under it: further out above.
  near(at({}, {{40, 122.5, 100, 122.5}, {40, 97.5, 100, 97.5}}, frame), {86, 126});
  // Lines everywhere: clear of the letters at least; nowhere clear at all: the corner.
  std::vector<std::array<double, 4>> grid;
  for (double y = 80; y <= 150; y += 1) grid.push_back({30, y, 110, y});
  near(at({section_letter}, grid, frame), {57.5, 122.5});
  near(at({section_letter}, grid, {79, 99, 81, 121}), {82.5, 122.5});
}

TEST(Callouts, HowMuchOfALeaderRunsAlongLines) {
  // Parallel lines within 0.3 mm count, overlapping stretches once; lines across it or
  // farther off do not.
  EXPECT_NEAR(along_length({0, 0}, {10, 0}, {{2, 0.1, 6, 0.1}, {4, -0.2, 8, -0.2}, {1, 0, 1, 5}, {0, 1, 10, 1}}, 0.3), 6, 1e-12);
  EXPECT_NEAR(along_length({0, 0}, {10, 0}, {{-5, 0, 3, 0.01}, {9, 0, 20, 0}}, 0.3), 4, 1e-3);
  EXPECT_EQ(along_length({0, 0}, {0, 0}, {{0, 0, 1, 0}}, 0.3), 0.0);
  // A long centre line 3.5 degrees off the leader: the stretch of it within 0.3 mm counts.
  const double k = std::tan(3.5 * M_PI / 180);
  EXPECT_NEAR(along_length({0, 0}, {0, 15}, {{-25 * k, -20, 15 * k, 20}}, 0.3), 0.6 / k, 1e-9);
}

TEST(Callouts, ACalloutKeepsAWordSpaceFromATextOnItsLine) {
  // A cutting line's letter 1.5 mm beyond where the label would end, on its line: the label
  // was read on into it ("⌀6.6 ↧10 A"); it keeps 0.6 of the lettering height from it.
  const Box view = {95, 75, 105, 85}, frame = {20, 10, 410, 287};
  const HoleCallout free_ = hole_callout({100, 80}, 5, 12, 180, 3.5, {}, {}, view, frame);
  ASSERT_TRUE(free_.clear);
  const Box label = free_.record[0];
  const Box letter = {label.x0 - 1.5 - 2.5, label.y0, label.x0 - 1.5, label.y1};
  const HoleCallout out = hole_callout({100, 80}, 5, 12, 180, 3.5, {letter}, {}, view, frame);
  ASSERT_TRUE(out.clear);
  const Box b = out.record[0];
  const bool beside = b.y0 < letter.y1 && letter.y0 < b.y1;
  EXPECT_TRUE(!beside || b.x0 >= letter.x1 + 0.6 * 3.5 - 1e-9 || b.x1 <= letter.x0 - 0.6 * 3.5 + 1e-9);
}
