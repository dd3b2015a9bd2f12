// The sheet items' geometry: lettering widths, arrowheads, dimensions, leader notes, tables,
// cutting lines, hatching, polygon area, containment, clipping and text extents.
#include <gtest/gtest.h>

#include <cmath>

#include "sheet_kernel.hpp"

using namespace kx::drawing::sheet;

namespace {

// Enough of Unicode for the tests: ASCII, É (upper), ² (digit).
CharProps props(char32_t c) {
  return {(c >= 'A' && c <= 'Z') || c == U'\u00C9', (c >= '0' && c <= '9') || c == U'\u00B2'};
}

void near(P2 a, P2 b, double tol = 1e-3) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
}

}  // namespace

TEST(Lettering, WidthsAndLengthTexts) {
  EXPECT_NEAR(text_width(U"12.5", 3.5, props), 10.8889, 1e-4);
  EXPECT_NEAR(text_width(U"\u23008", 3.5, props), 6.5139, 1e-4);
  EXPECT_NEAR(text_width(U"\u00C9\u00B2il", 0.72, props), 0.70 + 0.64 + 0.32 + 0.32, 1e-12);
  EXPECT_EQ(text_width(U"", 7, props), 0.0);
  const std::pair<double, const char*> cases[] = {{12.5, "12.5"}, {3.0, "3"},   {100, "100"},   {-0.004, "0"},
                                                  {-0.0, "0"},    {2.675, "2.67"}, {0.125, "0.12"}, {0.005, "0.01"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(fmt_mm(v), text) << v;
}

TEST(Dimensions, ArrowAndLinearWorkedExamples) {
  auto t = arrow({0, 0}, {2, 0}, 3);
  ASSERT_TRUE(t);
  near((*t)[1], {-3, 0.54}, 1e-12);
  near((*t)[2], {-3, -0.54}, 1e-12);
  EXPECT_FALSE(arrow({1, 1}, {0, 0}));

  Linear h = linear_dimension({0, 0}, {50, 10}, Dir::H, 10, 3.5);
  ASSERT_EQ(h.items.lines.size(), 3u);
  near(h.items.lines[0].pts[0], {0, 1});
  near(h.items.lines[1].pts[1], {50, 22});
  near(h.mid, {25, 22.55});
  EXPECT_EQ(h.items.solids.size(), 2u);
  Linear v = linear_dimension({0, 0}, {10, 40}, Dir::V, 8, 3.5);
  near(v.mid, {15.45, 20});
  EXPECT_EQ(v.angle, 90);
  Linear a = linear_dimension({30, 40}, {0, 0}, Dir::Aligned, 5, 3.5);
  EXPECT_NEAR(a.angle, 53.13, 1e-2);
  Linear z = linear_dimension({3, 4}, {3, 4}, Dir::Aligned, 5, 3.5);
  EXPECT_TRUE(z.items.solids.empty());
  EXPECT_EQ(z.items.lines.size(), 1u);
  near(z.mid, {3, 4});

  Items vt = value_text({25, 22.55}, 0, 10.889, 7.384, 2, 3.5);
  near(vt.texts[0].at, {20.808, 22.55});
  near(vt.texts[1].at, {27.252, 24.125});
  near(vt.texts[2].at, {27.252, 20.975});
}

TEST(Dimensions, DiameterSearchAndLeader) {
  Diameter d = diameter_dimension({100, 100}, 5, 6.51, 45, 3.5, nullptr);
  near(d.items.lines[0].pts[2], {115.192, 109.192});
  near(d.items.texts[0].at, {116.192, 111.742});
  EXPECT_TRUE(d.record.empty());
  int asked = 0;
  Diameter all = diameter_dimension({0, 0}, 5, 6, 45, 3.5, [&](const Box&) { return ++asked, true; });
  EXPECT_EQ(asked, 36);
  EXPECT_TRUE(all.record.empty());
  Diameter second = diameter_dimension({0, 0}, 5, 6, 45, 3.5, [&](const Box&) { return asked++ == 36; });
  EXPECT_EQ(second.record.size(), 3u);
  EXPECT_NEAR(std::atan2(second.items.lines[0].pts[0].y, second.items.lines[0].pts[0].x) * 180 / M_PI, 65, 1e-9);
  EXPECT_TRUE(boxes_overlap({0, 0, 1, 1}, {1, 1, 2, 2}));

  Items n = leader_note({50, 40}, 10, 8, {20, 12}, 3.5);
  near(n.lines[0].pts[2], {82, 48});
  near(n.texts[0].at, {61, 55.8});
  near(n.texts[1].at, {61, 50.55});
  EXPECT_TRUE(leader_note({0, 0}, 0, 0, {0}, 3.5).solids.empty());
}

TEST(Blocks, TableCuttingLineAndSymbol) {
  Table t = table(100, 200, 14.347, {6.389, 6.389}, 1, false);
  EXPECT_NEAR(t.W, 18.778, 1e-3);
  EXPECT_EQ(t.H, 18.0);
  EXPECT_EQ(t.items.lines.size(), 4u);
  EXPECT_EQ(t.items.texts.size(), 5u);
  Table only = table(0, 50, 20.0, {}, 3, false);
  EXPECT_EQ(only.H, 6.0);
  EXPECT_EQ(only.W, 24.0);
  EXPECT_EQ(only.items.lines.size(), 1u);
  EXPECT_EQ(table_height(true, 0, 3), 6.0);
  EXPECT_EQ(table_height(true, 2, 3), 30.0);

  Items c = cutting_line({-0.05, -0.02}, {0.05, 0.02}, {200, 150}, 1000, true, 0.01, false, 3.5);
  near(c.lines[0].pts[0], {144, 160});
  near(c.lines[0].pts[1], {256, 160});
  near(c.lines[2].pts[1], {144, 153});
  near(c.texts[1].at, {256, 150});

  Items s = projection_symbol(0, 0, true, 10);
  near(s.lines[3].pts[0], {-12.5, 0});
  near(s.lines[3].pts[1], {18.5, 0});
}

TEST(Hatch, SquaresRingsAndBadSpacing) {
  const double sq[] = {1, 1, 11, 1, 11, 11, 1, 1, 11, 11, 1, 11};
  auto h = hatch(sq, 2, 3, 0);
  ASSERT_EQ(h.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    near(h[i][0], {1, 3.0 * (i + 1)}, 1e-12);
    near(h[i][1], {11, 3.0 * (i + 1)}, 1e-12);
  }
  const double edge[] = {0, 0, 10, 0, 10, 10, 0, 0, 10, 10, 0, 10};
  EXPECT_EQ(hatch(edge, 2, 2.5, 0).size(), 5u);
  EXPECT_TRUE(hatch(edge, 0, 2.5, 0).empty());
  EXPECT_THROW(hatch(edge, 2, 0, 0), std::invalid_argument);
  EXPECT_THROW(hatch(edge, 2, -1, 0), std::invalid_argument);
  const double inf[] = {0, 0, 1, 0, 1, HUGE_VAL};
  EXPECT_THROW(hatch(inf, 1, 1, 0), std::invalid_argument);
}

TEST(Clip, AreaInsideAndPieces) {
  const double sq[] = {0, 0, 10, 0, 10, 10, 0, 10};
  EXPECT_EQ(polygon_area(sq, 4), 100.0);
  const double line3[] = {0, 0, 1, 1, 2, 2};
  EXPECT_EQ(polygon_area(line3, 3), 0.0);
  EXPECT_TRUE(inside(sq, 4, {5, 5}));
  EXPECT_FALSE(inside(sq, 4, {11, 5}));
  const double cross[] = {-5, 5, 15, 5};
  auto p = clip_polyline(cross, 2, sq, 4);
  ASSERT_EQ(p.size(), 1u);
  near(p[0][0], {0, 5}, 1e-12);
  near(p[0][1], {10, 5}, 1e-12);
  const double loop[] = {5, 5, 20, 5, 20, 6, 5, 6, 5, 5};
  EXPECT_EQ(clip_polyline(loop, 5, sq, 4).size(), 2u);
  const double beside[] = {10.5, 0, 12, 10};
  EXPECT_TRUE(clip_polyline(beside, 2, sq, 4).empty());
  EXPECT_TRUE(clip_polyline(cross, 1, sq, 4).empty());
}

TEST(Extents, TextBoxesFollowAlignAndAngle) {
  auto c = text_box({100, 50}, 10, 3.5, 0, Align::Center);
  near(c[0], {95, 48.25}, 1e-12);
  near(c[2], {105, 51.75}, 1e-12);
  auto l = text_box({100, 50}, 10, 3.5, 90, Align::Left);
  near(l[0], {101.75, 50}, 1e-12);
  near(l[2], {98.25, 60}, 1e-12);
  EXPECT_EQ(text_distance({100, 50}, {100, 50}, 10, 3.5, 0, Align::Center), 0.0);
  EXPECT_NEAR(text_distance({109, 50}, {100, 50}, 10, 3.5, 0, Align::Center), 4.0, 1e-12);
  EXPECT_NEAR(text_distance({100, 65}, {100, 50}, 10, 3.5, 90, Align::Left), 5.0, 1e-12);
  EXPECT_NEAR(segment_distance({-4, 3}, {0, 0}, {10, 0}), 5.0, 1e-12);
  EXPECT_NEAR(segment_distance({2, 0}, {2, 2}, {2, 2}), 2.0, 1e-12);
}

// ---- title block fitting ---------------------------------------------------------------------

namespace {
CharProps ascii(char32_t c) { return {c >= 'A' && c <= 'Z', c >= '0' && c <= '9'}; }
}  // namespace

TEST(TitleBlock, RoomOfEachCell) {
  EXPECT_DOUBLE_EQ(title_block_room(1), 137.0);  // the title's value: up to the scale cell
  EXPECT_DOUBLE_EQ(title_block_room(5), 47.0);   // the material's value (60 to 110)
  EXPECT_DOUBLE_EQ(title_block_room(7), 32.0);   // the units' value (110 to 145)
  EXPECT_DOUBLE_EQ(title_block_room(18), 32.0);  // the projection's label (110 to 145)
  EXPECT_DOUBLE_EQ(title_block_room(100), 37.0);
}

TEST(TitleBlock, TextsStayInsideTheirRows) {
  // Values once stood on their cell's lower rule: in the bottom row "First angle" and
  // "ISO 2768-m" ran into the sheet's frame line.
  const double border[4] = {20, 10, 10, 10};
  const Items items = title_block_rules(420, border);
  ASSERT_EQ(items.texts.size(), 22u);
  for (const Place& t : items.texts) {
    if (t.which == 100) continue;  // the scale: digits, no descenders, beside its label
    const double row = 10 + 8 * std::floor((t.at.y - 10) / 8);
    const double half = line_box(t.h) / 2;
    EXPECT_GE(t.at.y - half, row + kTitleClearance - 1e-9) << t.which;
    EXPECT_LE(t.at.y + half, row + 8 - kTitleClearance + 1e-9) << t.which;
    if (t.which % 2 == 1 && t.which < 100) {
      // A value's line lies under its label's.
      const Place& label = items.texts[&t - items.texts.data() - 1];
      EXPECT_LE(t.at.y + half, label.at.y - line_box(label.h) / 2) << t.which;
    }
  }
  // The bottom row's values clear the thick frame line (0.7 mm, half of it inside the cell).
  EXPECT_GT(items.texts.back().at.y - line_box(2.5) / 2, 10 + 0.35 + 0.5);
}

TEST(TitleBlock, FitsSmallerThenCutsWithAnEllipsis) {
  const CharInfo info = ascii;
  const std::u32string fits = U"Steel", longer = U"Structural steel S275", longest =
      U"Structural steel (S275 / A36), hot rolled and normalised";
  TextFit f = fit_text(fits, 2.5, 1.8, 47.0, info);
  EXPECT_EQ(f.h, 2.5);
  EXPECT_EQ(f.keep, fits.size());
  EXPECT_FALSE(f.cut);
  f = fit_text(longer, 2.5, 1.8, 30.0, info);  // about 40 mm at 2.5 mm: lettered smaller
  EXPECT_LT(f.h, 2.5);
  EXPECT_GE(f.h, 1.8);
  EXPECT_NEAR(text_width(longer, f.h, info), 30.0, 1e-9);
  EXPECT_FALSE(f.cut);
  f = fit_text(longest, 2.5, 1.8, 47.0, info);
  EXPECT_EQ(f.h, 1.8);
  EXPECT_TRUE(f.cut);
  ASSERT_GT(f.keep, 0u);
  const std::u32string shown = longest.substr(0, f.keep) + U"\u2026";
  EXPECT_LE(text_width(shown, 1.8, info), 47.0);
  EXPECT_GT(text_width(longest.substr(0, f.keep + 1) + U"\u2026", 1.8, info), 47.0 - 1e-9);
  EXPECT_NE(shown[f.keep - 1], U' ');
  f = fit_text(U"ABC", 2.5, 1.8, 0.5, info);  // no room at all: the ellipsis alone
  EXPECT_TRUE(f.cut);
  EXPECT_EQ(f.keep, 0u);
}

TEST(Lettering, WrapTextBreaksAfterTheLastSpaceThatFits) {
  const CharInfo info = ascii;
  auto lines = [&](const std::u32string& s, double room) {
    std::vector<std::u32string> out;
    for (const auto& [at, n] : wrap_text(s, 2.5, room, info)) out.push_back(s.substr(at, n));
    return out;
  };
  using V = std::vector<std::u32string>;
  // A text that fits is one line, whole, its spaces kept; an empty one is one empty line.
  EXPECT_EQ(lines(U" Deburr all edges ", 100), V{U" Deburr all edges "});
  EXPECT_EQ(lines(U"", 10), V{U""});
  // Broken at spaces, every line within the column, the spaces at a break dropped.
  const std::u32string note = U"Break all sharp edges 0.5 x 45 deg unless otherwise stated; remove burrs";
  const V got = lines(note, 30);
  ASSERT_GT(got.size(), 2u);
  std::u32string joined;
  for (const auto& l : got) {
    EXPECT_LE(text_width(l, 2.5, info), 30.0) << std::string(l.begin(), l.end());
    EXPECT_FALSE(l.empty() || l.front() == U' ' || l.back() == U' ') << std::string(l.begin(), l.end());
    joined += (joined.empty() ? U"" : U" ") + l;
  }
  EXPECT_EQ(joined, U"Break all sharp edges 0.5 x 45 deg unless otherwise stated; remove burrs");
  // Each line as long as it can be: its next word would not have fitted.
  for (size_t i = 0; i + 1 < got.size(); ++i) {
    const std::u32string next = got[i + 1].substr(0, got[i + 1].find(U' '));
    EXPECT_GT(text_width(got[i] + U" " + next, 2.5, info), 30.0);
  }
  // A word wider than the column is cut where it must; a column narrower than one letter
  // still takes a letter a line.
  const V cut = lines(U"ISO2768-mK-E", 10);
  ASSERT_GT(cut.size(), 1u);
  for (const auto& l : cut) EXPECT_LE(text_width(l, 2.5, info), 10.0);
  EXPECT_EQ(lines(U"AB", 0.1), (V{U"A", U"B"}));
}
