#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sections.hpp"

using namespace kx::geometry;

namespace {

constexpr double kPi = std::numbers::pi;

Point3 at(double r, double degrees, double z) {
  const double t = degrees * kPi / 180;
  return {r * std::cos(t), r * std::sin(t), z};
}

// A closed polygon through the points, in order.
Section polygon(const std::vector<Point3>& p) {
  Section s;
  for (size_t k = 0; k < p.size(); ++k) s.push_back({SectionEdge::line, {p[k], p[(k + 1) % p.size()]}});
  return s;
}

// n equal sides about the z axis, a corner at `first` degrees, counter-clockwise unless cw.
Section regular(int n, double r, double first, double z, bool cw = false) {
  std::vector<Point3> p;
  for (int k = 0; k < n; ++k) p.push_back(at(r, first + (cw ? -360.0 : 360.0) * k / n, z));
  return polygon(p);
}

// A circle about the z axis as three arcs, the first from `first` degrees (the sketch's way).
Section circle(double r, double z, double first = 0) {
  Section s;
  for (int k = 0; k < 3; ++k)
    s.push_back({SectionEdge::arc, {at(r, first + 120.0 * k, z), {0, 0, z}, at(r, first + 120.0 * (k + 1), z)}});
  return s;
}

// An ellipse as one closed spline through n points from (a, 0).
Section ellipse(double a, double b, double z, int n = 48) {
  SectionEdge e{SectionEdge::spline, {}};
  for (int k = 0; k <= n; ++k) {
    const double t = 2 * kPi * (k % n) / n;
    e.points.push_back({a * std::cos(t), b * std::sin(t), z});
  }
  return {e};
}

double angle_of(const Point3& p) { return std::atan2(p[1], p[0]) * 180 / kPi; }

// The difference of two angles in degrees, in (-180, 180].
double turn(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

double frustum(double a1, double a2, double h) { return h / 3 * (a1 + a2 + std::sqrt(a1 * a2)); }

}  // namespace

TEST(LoftSections, SquareToCircleStartsOverACorner) {
  // The square starts at its corner at -135 degrees; the circle as the sketch writes it
  // starts at 0 degrees, which twisted the loft into an hourglass of 16,247 mm^3.
  const MatchedSections m = match_sections({regular(4, 20 * std::sqrt(2.0), -135, 0), circle(15, 40)});
  ASSERT_TRUE(m.changed);
  ASSERT_EQ(m.sections.size(), 2u);
  EXPECT_EQ(m.sections[0], regular(4, 20 * std::sqrt(2.0), -135, 0));
  ASSERT_EQ(m.sections[1].size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    const SectionEdge& e = m.sections[1][k];
    ASSERT_EQ(e.kind, SectionEdge::arc);
    EXPECT_NEAR(turn(angle_of(e.points[0]), -135.0 + 90.0 * double(k)), 0.0, 1e-9) << k;
    EXPECT_NEAR(turn(angle_of(e.points[2]), -45.0 + 90.0 * double(k)), 0.0, 1e-9) << k;
    EXPECT_EQ(e.points[1], (Point3{0, 0, 40}));
  }
  // Gmsh's own OpenCASCADE loft of these sections: 45,163.17 mm^3.
  EXPECT_NEAR(loft_volume(m.sections), 45163.17, 45163.17 * 1e-4);
}

TEST(LoftSections, MatchedSectionsAreLeftAsGiven) {
  const std::vector<std::vector<Section>> cases = {
      {regular(4, 20, 45, 0), regular(4, 10, 45, 40)},
      {circle(15, 0), circle(10, 40), circle(12, 60)},
      {regular(6, 10, 0, 0), regular(6, 10, 0, 5)},
  };
  for (const auto& given : cases) {
    const MatchedSections m = match_sections(given);
    EXPECT_FALSE(m.changed);
    EXPECT_EQ(m.sections, given);
  }
  // A frustum of squares: its ruled faces are planes, so the measure is exact.
  EXPECT_NEAR(loft_volume(cases[0]), frustum(800, 200, 40), 1e-9);
  EXPECT_NEAR(loft_volume(cases[1]), (frustum(kPi * 225, kPi * 100, 40) + frustum(kPi * 100, kPi * 144, 20)),
              1e-3 * frustum(kPi * 225, kPi * 100, 40));
}

TEST(LoftSections, EachStartsAtTheCornerThatTwistsLeast) {
  struct Case {
    const char* what;
    Section second;
    double start;  // degrees, where the second section must start
  };
  const std::vector<Case> cases = {
      {"started at another corner", regular(4, 10, 135, 40), -135},
      {"drawn the other way round", regular(4, 10, 45, 40, true), -135},
      {"turned by 30 degrees", regular(4, 10, -105, 40), -105},
      {"turned by 60 degrees, drawn clockwise", regular(4, 10, -75, 40, true), -165},
  };
  for (const Case& c : cases) {
    const MatchedSections m = match_sections({regular(4, 20, -135, 0), c.second});
    const Section& s = m.sections[1];
    ASSERT_EQ(s.size(), 4u) << c.what;
    EXPECT_NEAR(turn(angle_of(s[0].points[0]), c.start), 0.0, 1e-9) << c.what;
    // Counter-clockwise seen from above, as the first.
    EXPECT_NEAR(turn(angle_of(s[1].points[0]), angle_of(s[0].points[0])), 90.0, 1e-9) << c.what;
  }
}

TEST(LoftSections, DifferentCountsAreSplitToTheSameStations) {
  // Triangle to hexagon: the triangle's sides are split in the middle, under the corners
  // of the hexagon between them.
  const MatchedSections m = match_sections({regular(3, 20, 90, 0), regular(6, 15, 30, 40)});
  ASSERT_EQ(m.sections[0].size(), 6u);
  ASSERT_EQ(m.sections[1].size(), 6u);
  EXPECT_NEAR(turn(angle_of(m.sections[1][0].points[0]), 90.0), 0.0, 1e-9);
  for (size_t k = 0; k < 6; ++k) {
    const Point3 a = m.sections[0][k].points[0];
    EXPECT_NEAR(turn(angle_of(a), 90.0 + 60.0 * double(k)), 0.0, 1e-9) << k;
    EXPECT_NEAR(std::hypot(a[0], a[1]), k % 2 ? 10.0 : 20.0, 1e-9) << k;
  }
  // Rectangle to slot, circle to square to circle: every section with as many edges, each
  // edge starting where the one before it ends.
  const Section slot = {{SectionEdge::line, {{-10, -8, 30}, {10, -8, 30}}},
                        {SectionEdge::arc, {{10, -8, 30}, {10, 0, 30}, {18, 0, 30}}},
                        {SectionEdge::arc, {{18, 0, 30}, {10, 0, 30}, {10, 8, 30}}},
                        {SectionEdge::line, {{10, 8, 30}, {-10, 8, 30}}},
                        {SectionEdge::arc, {{-10, 8, 30}, {-10, 0, 30}, {-18, 0, 30}}},
                        {SectionEdge::arc, {{-18, 0, 30}, {-10, 0, 30}, {-10, -8, 30}}}};
  const std::vector<std::vector<Section>> cases = {
      {polygon({{-20, -10, 0}, {20, -10, 0}, {20, 10, 0}, {-20, 10, 0}}), slot},
      {circle(15, 0), regular(4, 20, 45, 20), circle(10, 40, 77)},
  };
  for (const auto& given : cases) {
    const MatchedSections out = match_sections(given);
    for (const Section& s : out.sections) {
      EXPECT_EQ(s.size(), out.sections[0].size());
      EXPECT_TRUE(closed_section(s));
    }
  }
}

TEST(LoftSections, ClosedSplinesAreCutAtTheirOwnPoints) {
  // One closed edge each makes OpenCASCADE twist the loft: the ellipse is cut where it has
  // points of its own, the circle (started over the ellipse's start) where the ellipse is.
  const Section e = ellipse(20, 10, 40);
  const MatchedSections m = match_sections({circle(15, 0, 33), e});
  ASSERT_EQ(m.sections[1].size(), 4u);
  ASSERT_EQ(m.sections[0].size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    const Point3 a = m.sections[1][k].points.front();
    EXPECT_EQ(a, e[0].points[12 * k]) << k;
    EXPECT_NEAR(turn(angle_of(m.sections[0][k].points[0]), angle_of(a)), 0.0, 1e-9) << k;
  }
}

TEST(LoftSections, LoftsThatCannotBeMadeAreRefused) {
  Section open = regular(4, 10, 45, 0);
  open.pop_back();
  Section flat = polygon({{0, 0, 10}, {10, 0, 10}, {20, 0, 10}});
  // A square on a plane tilted by 60 degrees that cuts through the first square.
  std::vector<Point3> corners;
  for (auto [x, y] : {std::pair{-10.0, -10.0}, {10.0, -10.0}, {10.0, 10.0}, {-10.0, 10.0}})
    corners.push_back({x, y * std::cos(kPi / 3), 2 + y * std::sin(kPi / 3)});
  // A C opening to the right and the same C opening to the left: whatever the start, the
  // middle of the join folds.
  const std::vector<std::array<double, 2>> c = {{0, 0}, {20, 0}, {20, 5}, {5, 5}, {5, 15}, {20, 15}, {20, 20}, {0, 20}};
  std::vector<Point3> right, left;
  for (auto [x, y] : c) {
    right.push_back({x - 10, y - 10, 0});
    left.push_back({10 - x, 10 - y, 10});
  }
  const std::vector<std::pair<std::vector<Section>, std::string>> cases = {
      {{regular(4, 10, 45, 0), open}, "section 2 is not a closed chain of edges"},
      {{flat, regular(4, 10, 45, 0)}, "section 1 encloses no area"},
      {{regular(4, 10, 45, 0), circle(5, 0)}, "sections 1 and 2 lie in one plane; a loft needs them apart"},
      {{regular(4, 10 * std::sqrt(2.0), 45, 0), polygon(corners)},
       "sections 1 and 2 cannot be joined without the solid crossing itself; make them more alike or add a "
       "section between them"},
      {{polygon(right), polygon(left)},
       "sections 1 and 2 cannot be joined without the solid crossing itself; make them more alike or add a "
       "section between them"},
  };
  for (const auto& [sections, message] : cases) {
    try {
      match_sections(sections);
      ADD_FAILURE() << message;
    } catch (const LoftRefusal& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  EXPECT_FALSE(closed_section(open));
  EXPECT_TRUE(closed_section(flat));
}
