/*
 * Tests the numbers a plot is set up with, then the arrays gathered for drawing it. The first
 * group covers colour limits, data range, tick digits, figure size and thinning, mostly as tables
 * of inputs and expected results that sit on either side of a threshold. The second group expands
 * cells and boundary faces into triangles, corner coordinates and one value per face. The append_
 * functions add to a vector the caller owns, so the tests start them with an empty one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "gather.hpp"
#include "kx_parity.hpp"
#include "scales.hpp"

using namespace kx::plot;

TEST(Scales, ColourScale) {
  struct Case {
    double lo, hi;
    bool map_given, limits_given;
    MapChoice map;
    double want_lo, want_hi;
  };
  // A diverging map takes the larger magnitude on both sides, so -2 to 10 becomes -10 to 10, but a
  // slight dip to -0.1 stays sequential. Equal limits would leave no width: 5 and 5 open by 1% to
  // 4.95 and 5.05, and 0 and 0 become 0 and 1. Limits given by the caller keep their lower end, so
  // 4 and 4 become 4 and 5, and are not made symmetric.
  const Case cases[] = {
      {-2, 10, false, false, MapChoice::diverging, -10, 10},
      {-0.1, 10, false, false, MapChoice::sequential, -0.1, 10},
      {5, 5, false, false, MapChoice::sequential, 4.95, 5.05},
      {0, 0, false, false, MapChoice::sequential, 0, 1},
      {-2, 10, true, false, MapChoice::given, -2, 10},
      {-1, 3, false, true, MapChoice::diverging, -1, 3},
      {4, 4, false, true, MapChoice::sequential, 4, 5},
      {-5, -5, false, false, MapChoice::sequential, -5.05, -4.95},
  };
  for (const Case& c : cases) {
    ColourScale s = colour_scale(c.lo, c.hi, c.map_given, c.limits_given);
    EXPECT_EQ(s.map, c.map) << c.lo << " " << c.hi;
    EXPECT_DOUBLE_EQ(s.lo, c.want_lo);
    EXPECT_DOUBLE_EQ(s.hi, c.want_hi);
  }
}

TEST(Scales, DataRange) {
  const double v[] = {NAN, 3, -1, NAN, 2};
  auto r = data_range(v, 5);
  EXPECT_EQ(r.first, -1);
  EXPECT_EQ(r.second, 3);
  const double nan[] = {NAN, NAN};
  EXPECT_THROW(data_range(nan, 2), std::invalid_argument);
  // Infinities take no part in the range; with nothing finite there is no range.
  const double inf[] = {INFINITY, -2, -INFINITY, 7};
  r = data_range(inf, 4);
  EXPECT_EQ(r.first, -2);
  EXPECT_EQ(r.second, 7);
  const double none[] = {INFINITY, NAN, -INFINITY};
  EXPECT_THROW(data_range(none, 3), std::invalid_argument);
  // No values at all is refused in the same way as no finite ones.
  EXPECT_THROW(data_range(nullptr, 0), std::invalid_argument);
}

TEST(Scales, TickDigitsKeepNeighbouringTicksApart) {
  struct Case {
    double lo, hi;
    int digits;
  };
  // Ticks from 101325 to 101330 are 1 apart and need six digits to differ; the answer is seven.
  // Wide ranges stop at a minimum of 3, and a range that is empty or not finite gives 4.
  const Case cases[] = {{0, 1, 3},          {0, 1.0005, 3},       {-250, 123456, 3}, {293.15, 293.2, 6},
                        {101325, 101330, 7}, {4.95, 5.05, 4},      {5, 5, 4},         {0, NAN, 4},
                        {-INFINITY, 1, 4},   {1, 1 + 1e-13, 15}};
  for (const Case& c : cases) EXPECT_EQ(tick_digits(c.lo, c.hi), c.digits) << c.lo << " " << c.hi;
  // Six ticks at that many digits never read alike when their limits differ.
  for (const Case& c : cases) {
    // Written as a negated comparison so that a NaN limit is skipped too; the second test drops
    // infinite ranges.
    if (!(c.hi > c.lo) || !std::isfinite(c.hi - c.lo)) continue;
    const int d = tick_digits(c.lo, c.hi);
    // Starts empty, so the first tick has nothing to clash with.
    char prev[64] = "";
    for (int k = 0; k <= 5; ++k) {
      char now[64];
      std::snprintf(now, sizeof now, "%.*g", d, c.lo + k / 5.0 * (c.hi - c.lo));
      EXPECT_STRNE(prev, now) << c.lo << " " << c.hi << " tick " << k;
      std::snprintf(prev, sizeof prev, "%s", now);
    }
  }
}

TEST(Scales, FigureSizesAspectAndLayout) {
  struct Size {
    bool has;
    double w, h, fw, fh;
  };
  // Exactly 1.6 to 1 still counts as narrow, and 2 to 1 gets the 9.0 width. At 100 to 1 the height
  // stops at 3.3 instead of shrinking to nothing, and a zero height falls back to the size used
  // when none is known.
  const Size sizes[] = {{true, 2, 1, 9.0, 6.3},   {true, 1, 1, 7.0, 5.5}, {true, 1.6, 1, 7.0, 5.5},
                        {true, 100, 1, 9.0, 3.3}, {true, 0, 1, 7.0, 5.5}, {true, 1, 0, 7.0, 5.0},
                        {false, 0, 0, 7.0, 5.0}};
  for (const Size& s : sizes) {
    auto [w, h] = figure_size(s.has, s.w, s.h);
    EXPECT_DOUBLE_EQ(w, s.fw);
    EXPECT_NEAR(h, s.fh, 1e-12) << s.w << " x " << s.h;
  }
  // Short sides are raised to a fifth of the longest, here 10 / 5 = 2, so a flat box keeps some
  // thickness.
  EXPECT_EQ(box_aspect({0, 0, 0}, {10, 1, 0}), (std::vector<double>{10, 2, 2}));
  EXPECT_TRUE(not_to_scale(13, 1));
  EXPECT_TRUE(not_to_scale(1, 13));
  // The limit itself, 12 to 1, still passes, and a zero side is not reported.
  EXPECT_FALSE(not_to_scale(12, 1));
  EXPECT_FALSE(not_to_scale(5, 0));
  EXPECT_TRUE(wide_picture(2, 1));
  EXPECT_FALSE(wide_picture(1.6, 1));
  EXPECT_TRUE(wide_picture(1, 0));
}

TEST(Scales, ThinningStep) {
  EXPECT_EQ(thinning_step(10, 1500), 1);
  // The step is the whole quotient, so 2999 / 1500 gives 1 and nearly twice the wanted number may
  // remain.
  EXPECT_EQ(thinning_step(2999, 1500), 1);
  EXPECT_EQ(thinning_step(3000, 1500), 2);
  EXPECT_EQ(thinning_step(4500, 1500), 3);
  EXPECT_EQ(thinning_step(7, 1), 7);
  // The negative quotient is raised to 1; a zero divisor throws instead.
  EXPECT_EQ(thinning_step(7, -2), 1);
  EXPECT_THROW(thinning_step(7, 0), kx::parity::ZeroDivisionError);
}

TEST(Gather, SubTrianglesTileTheirCellsCounterClockwise) {
  // Reference 2D cells in Gmsh's node order.
  const std::vector<std::pair<const char*, std::vector<std::array<double, 2>>>> cells = {
      {"tri3", {{0, 0}, {1, 0}, {0, 1}}},
      {"tri6", {{0, 0}, {1, 0}, {0, 1}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}}},
      {"quad4", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {"quad9", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}, {0.5, 0.5}}},
  };
  for (const auto& [type, xy] : cells) {
    const SubTriangles* st = find_type(kSubTri, type);
    ASSERT_NE(st, nullptr);
    std::vector<int64_t> conn(xy.size()), tris;
    // Each node is numbered by its own position, so the triangles that come back index xy
    // directly.
    for (size_t i = 0; i < conn.size(); ++i) conn[i] = static_cast<int64_t>(i);
    append_subtriangles(conn.data(), 1, conn.size(), *st, tris);
    double area = 0;
    std::vector<bool> used(xy.size(), false);
    for (size_t t = 0; t < tris.size(); t += 3) {
      const auto &a = xy[tris[t]], &b = xy[tris[t + 1]], &c = xy[tris[t + 2]];
      // Twice the signed area, positive when the corners run counter-clockwise.
      double twice = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
      EXPECT_GT(twice, 0) << type;
      area += twice / 2;
      for (int k = 0; k < 3; ++k) used[tris[t + k]] = true;
    }
    // Positive triangles whose areas add up to the cell's area, together with the check that every
    // node is used, catch a missing or doubled piece.
    const double cell_area = std::string(type).starts_with("tri") ? 0.5 : 1.0;
    EXPECT_DOUBLE_EQ(area, cell_area) << type;
    for (bool u : used) EXPECT_TRUE(u) << type;
  }
  // Several cells: all first sub-triangles, then all second ones.
  std::vector<int64_t> two = {0, 1, 2, 3, 4, 5, 6, 7}, tris;
  append_subtriangles(two.data(), 2, 4, *find_type(kSubTri, "quad4"), tris);
  EXPECT_EQ(tris, (std::vector<int64_t>{0, 1, 2, 4, 5, 6, 0, 2, 3, 4, 6, 7}));
}

TEST(Gather, CornersAndFaceValues) {
  const double xyz[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 5};
  Points pts{xyz, 4, 3};
  std::vector<int64_t> conn = {0, 1, 2, 9, 3, -1, 0, 9};  // 2 rows of 4, the last node unread
  std::vector<double> out;
  append_corners(conn.data(), 2, 4, 3, pts, 2, out);
  // Node -1 counts from the end and so reads point 3, the same (0, 1) as the corner before it. The
  // z of 5 is dropped because two coordinates are asked for.
  EXPECT_EQ(out, (std::vector<double>{0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 0}));
  std::vector<int64_t> bad = {0, 4};
  // Four points end at index 3; the next call asks for five nodes from rows of four.
  EXPECT_THROW(append_corners(bad.data(), 1, 2, 2, pts, 2, out), std::out_of_range);
  EXPECT_THROW(append_corners(conn.data(), 2, 4, 5, pts, 2, out), std::out_of_range);

  // After the nodes come the corner count and the owning cell. The triangle's fourth slot is
  // padding that must not enter the mean: (1 + 2 + 3) / 3 = 2, against (1 + 2 + 3 + 10) / 4 = 4
  // for the quadrilateral.
  std::vector<BoundaryFace> faces = {{{0, 1, 2, 0}, 3, 1}, {{0, 1, 2, 3}, 4, 0}};
  const double nodal[] = {1, 2, 3, 10};
  EXPECT_EQ(face_values(faces, nodal, 4, true), (std::vector<double>{2, 4}));
  const double cells[] = {7, 8};
  // Cell values are looked up by owner, so the first face, owned by cell 1, gets 8.
  EXPECT_EQ(face_values(faces, cells, 2, false), (std::vector<double>{8, 7}));
  // Three and four corners with three coordinates each: 7 * 3 = 21.
  EXPECT_EQ(face_corners(faces, pts, 3).size(), 21u);
}
