// Tidying a view's lines: pieces on one line or one circle joined, pieces under shown ones
// taken away, zig-zag silhouettes straightened, fragments of an arc made one, and the short
// flickers of visibility settled.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "drawing_kernel.hpp"

using namespace kx::drawing;

namespace {

RawPiece line(std::vector<double> pts, double straight = 0) {
  RawPiece p;
  p.pts = std::move(pts);
  p.straight_tol = straight;
  return p;
}

RawPiece arc(double cx, double cy, double r, double a0, double a1, int n = 20) {
  RawPiece p;
  for (int i = 0; i <= n; ++i) {
    const double t = a0 + (a1 - a0) * i / n;
    p.pts.push_back(cx + r * std::cos(t));
    p.pts.push_back(cy + r * std::sin(t));
  }
  p.on_circle = true;
  p.centre[0] = cx;
  p.centre[1] = cy;
  p.radius = r;
  return p;
}

double length(const std::vector<std::vector<double>>& lines) {
  double L = 0;
  for (const auto& P : lines)
    for (size_t i = 2; i + 1 < P.size(); i += 2) L += std::hypot(P[i] - P[i - 2], P[i + 1] - P[i - 1]);
  return L;
}

constexpr double kTol = 1e-3;

}  // namespace

TEST(Tidy, PiecesOnOneLineAreOneAndHiddenUnderShownGo) {
  std::array<std::vector<RawPiece>, 3> raw;
  // Visible: a bottom edge drawn twice (front and back edges seen as one), overlapping.
  raw[0] = {line({0, 0, 1, 0}), line({1, 0, 0.3, 0})};
  // Tangent: partly under the visible edge.
  raw[1] = {line({0.8, 0, 1.5, 0})};
  // Hidden: the same hole line from two holes with their own starts, and one under the edge.
  raw[2] = {line({2, 0.1, 2, 0.9}), line({2, 0.95, 2, 0.3}), line({0.2, 0, 0.6, 0})};
  TidyView t = tidy(raw, kTol);
  ASSERT_EQ(t.lines[0].size(), 1u);
  EXPECT_EQ(t.lines[0][0].size(), 4u);
  EXPECT_NEAR(length(t.lines[0]), 1.0, 1e-12);
  ASSERT_EQ(t.lines[1].size(), 1u);  // what is left of the tangent piece: 1 .. 1.5
  EXPECT_NEAR(length(t.lines[1]), 0.5, 1e-12);
  ASSERT_EQ(t.lines[2].size(), 1u);  // one hole line, from 0.1 to 0.95; nothing under the edge
  EXPECT_NEAR(length(t.lines[2]), 0.85, 1e-12);
}

TEST(Tidy, PiecesJoinedOnALineEndWhereTheyEnd) {
  // A leaning piece and a level one that runs on past it, within the tolerance of one line:
  // the joined piece ended on the leaning line carried on, 1.6e-4 above every point drawn.
  std::array<std::vector<RawPiece>, 3> raw;
  raw[0] = {line({0, 0, 1, 8e-4}), line({0.9, 8e-4, 1.2, 8e-4})};
  TidyView t = tidy(raw, kTol);
  ASSERT_EQ(t.lines[0].size(), 1u);
  const auto& P = t.lines[0][0];
  ASSERT_EQ(P.size(), 4u);
  EXPECT_EQ(P[0], 0);
  EXPECT_EQ(P[1], 0);
  EXPECT_EQ(P[2], 1.2);
  EXPECT_EQ(P[3], 8e-4);
}

TEST(Tidy, StraightRunsWithinTheirToleranceAreOneLineAndChained) {
  std::array<std::vector<RawPiece>, 3> raw;
  // A silhouette zig-zagging by 0.0004 about x = 1, in 20 pieces; then a corner.
  std::vector<double> zig;
  for (int i = 0; i <= 20; ++i) zig.insert(zig.end(), {1 + (i % 2 ? 4e-4 : 0.0), 0.05 * i});
  raw[0] = {line(zig, 5e-4), line({1, 1, 0, 1})};
  TidyView t = tidy(raw, kTol);
  ASSERT_EQ(t.lines[0].size(), 1u);  // the two lines chained at their common corner
  EXPECT_EQ(t.lines[0][0].size(), 6u);
  // Without the tolerance the zig-zag stays as it is.
  raw[0][0].straight_tol = 1e-6;
  EXPECT_GT(tidy(raw, 1e-6).lines[0][0].size(), 20u);
}

TEST(Tidy, ArcsOfOneCircleJoinAndAreSampledOnIt) {
  std::array<std::vector<RawPiece>, 3> raw;
  const double pi = std::numbers::pi;
  // Two visible halves of a circle meeting at angle 0, and the same circle hidden (the far rim
  // of a bore): one whole circle, nothing hidden.
  raw[0] = {arc(0, 0, 1, 0, pi), arc(0, 0, 1, pi, 2 * pi)};
  raw[2] = {arc(0, 0, 1, 0, 2 * pi), arc(3, 0, 0.5, -pi / 2, pi / 2)};
  TidyView t = tidy(raw, kTol);
  ASSERT_EQ(t.lines[0].size(), 1u);
  const auto& c = t.lines[0][0];
  EXPECT_EQ(c.size(), 2u * 121);  // every 3 degrees, closed
  EXPECT_EQ(c[0], c[c.size() - 2]);
  for (size_t i = 0; i < c.size(); i += 2) EXPECT_NEAR(std::hypot(c[i], c[i + 1]), 1.0, 1e-12);
  // The hidden arc of another circle through angle 0 stays one piece, with its quarter point.
  ASSERT_EQ(t.lines[2].size(), 1u);
  EXPECT_NEAR(length(t.lines[2]), pi * 0.5, 1e-3);
  bool quarter = false;
  for (size_t i = 0; i < t.lines[2][0].size(); i += 2)
    quarter = quarter || (std::fabs(t.lines[2][0][i] - 3.5) < 1e-12 && std::fabs(t.lines[2][0][i + 1]) < 1e-12);
  EXPECT_TRUE(quarter);
}

TEST(Tidy, FragmentsOfACurvedSilhouetteBecomeOneArc) {
  std::array<std::vector<RawPiece>, 3> raw;
  const double pi = std::numbers::pi;
  // Chords of a quarter circle (r = 0.1) in four overlapping pieces, each a little off it.
  auto chord = [&](double a, double b) {
    RawPiece p = line({0.1 * std::cos(a), 0.1 * std::sin(a), 0.1 * std::cos(b), 0.1 * std::sin(b)}, 2e-3);
    p.silhouette = true;
    return p;
  };
  raw[0] = {chord(0, 0.45), chord(0.4, 0.8), chord(0.8, 1.2), chord(1.15, pi / 2)};
  TidyView t = tidy(raw, kTol, 0.5);
  ASSERT_EQ(t.lines[0].size(), 1u);
  EXPECT_NEAR(length(t.lines[0]), 0.1 * pi / 2, 1e-4);
  // Fragments only: a long straight run is no part of an arc.
  RawPiece straight = line({0.1, 0, 0.1, -0.3}, 2e-3);
  straight.silhouette = true;
  raw[0].push_back(straight);
  TidyView u = tidy(raw, kTol, 0.5);
  EXPECT_NEAR(length(u.lines[0]), 0.1 * pi / 2 + 0.3, 1e-4);
  // A silhouette along a tangent edge goes: the edge draws it.
  std::array<std::vector<RawPiece>, 3> along;
  RawPiece sil = line({0, 0.0001, 0.5, 0.0002}, 2e-3);
  sil.silhouette = true;
  along[0] = {sil};
  along[1] = {line({0, 0, 1, 0})};
  TidyView v = tidy(along, kTol, 0.5);
  EXPECT_TRUE(v.lines[0].empty());
  EXPECT_EQ(v.lines[1].size(), 1u);
}

TEST(Tidy, ShortFlickersTakeTheirNeighboursFlag) {
  // Samples 0.1 apart: a hidden run 0.1 long inside a visible line goes, one 0.5 long stays;
  // runs at the ends are never changed.
  std::vector<char> hid = {1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0};
  std::vector<double> s;
  for (size_t i = 0; i < hid.size(); ++i) s.push_back(0.1 * static_cast<double>(i));
  absorb_short_runs(hid, s, 0.15);
  EXPECT_EQ(hid, (std::vector<char>{1, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0}));
  std::vector<char> two = {0, 1};
  absorb_short_runs(two, {0, 1}, 10);
  EXPECT_EQ(two, (std::vector<char>{0, 1}));
}

TEST(Tidy, PointSetKeepsPointsOnce) {
  PointSet s(1e-6);
  EXPECT_TRUE(s.add(1, 1));
  EXPECT_FALSE(s.add(1 + 5e-7, 1));
  EXPECT_TRUE(s.add(1 + 3e-6, 1));
  EXPECT_EQ(s.id(1, 1 + 1e-7), 0u);
}
