// Occlusion grid, sampling, runs, frames and the projection of a cube.
#include <gtest/gtest.h>

#include <cmath>

#include "drawing_kernel.hpp"
#include "drawing_support.hpp"

using namespace kx::drawing;

namespace {

std::vector<bool> hidden_of(const Occluders& o, std::vector<double> P2, std::vector<double> Pz, double tol,
                            double margin = 0) {
  std::unique_ptr<bool[]> out(new bool[Pz.size() + 1]);
  o.hidden(P2.data(), Pz.data(), Pz.size(), tol, margin, out.get());
  return std::vector<bool>(out.get(), out.get() + Pz.size());
}

size_t segments(const std::vector<std::vector<double>>& lines) {
  size_t n = 0;
  for (const auto& l : lines) n += l.size() / 2 - 1;
  return n;
}

Frame named(double tx, double ty, double tz, double ux, double uy, double uz) {
  const double t[3] = {tx, ty, tz}, u[3] = {ux, uy, uz};
  return view_frame(t, u);
}

}  // namespace

TEST(Occluders, InsideBehindEdgesToleranceAndMargin) {
  // Two triangles of the unit square at depth 1, listed in opposite turns.
  const double T2[12] = {0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 1};
  const double Tz[6] = {1, 1, 1, 1, 1, 1};
  for (int G : {64, 1}) {
    Occluders o(T2, Tz, 2, G);
    EXPECT_EQ(hidden_of(o, {0.7, 0.2, 0.2, 0.7, 0.5, 0.5, 0, 0, 0.3, 0.3, 2, 2, 0.7, 0.2},
                        {0, 0, 0, 0, 0.99995, 0, 1.5}, 1e-4),
              (std::vector<bool>{true, true, false, false, false, false, false}));
    // within 0.15 of a side: not covered with that margin
    EXPECT_EQ(hidden_of(o, {0.9, 0.05, 0.6, 0.3}, {0, 0}, 1e-4, 0.15), (std::vector<bool>{false, true}));
  }
  const double flat[6] = {0, 0, 1, 0, 2, 0};
  const double z[3] = {5, 5, 5};
  Occluders edge_on(flat, z, 1);
  EXPECT_TRUE(edge_on.empty());
  EXPECT_EQ(hidden_of(edge_on, {1, 0}, {0}, 0), (std::vector<bool>{false}));
}

TEST(Sampling, ThirdsAndRuns) {
  const double seg[6] = {0, 0, 0, 3, 6, 9};
  EXPECT_EQ(sample(seg, 2, 3), (std::vector<double>{0, 0, 0, 1, 2, 3, 2, 4, 6, 3, 6, 9}));
  EXPECT_EQ(sample(seg, 1, 3).size(), 3u);
  auto r = [](std::vector<int> flags) {
    std::unique_ptr<bool[]> f(new bool[flags.size() + 1]);
    for (size_t i = 0; i < flags.size(); ++i) f[i] = flags[i];
    return runs(f.get(), flags.size());
  };
  using R = std::vector<std::pair<size_t, size_t>>;
  Runs a = r({0, 0, 1, 1, 0});
  EXPECT_EQ(a.visible, (R{{0, 3}}));
  EXPECT_EQ(a.hidden, (R{{2, 5}}));
  a = r({0, 1, 1, 1});  // a visible stub at the start is dropped
  EXPECT_TRUE(a.visible.empty());
  EXPECT_EQ(a.hidden, (R{{1, 4}}));
  a = r({1, 0, 0, 0});  // hidden runs are never stubs
  EXPECT_EQ(a.hidden, (R{{0, 2}}));
  EXPECT_EQ(a.visible, (R{{1, 4}}));
  a = r({0, 1});
  EXPECT_EQ(a.visible, (R{{0, 2}}));
  EXPECT_TRUE(a.hidden.empty());
  EXPECT_TRUE(r({1}).hidden.empty());

  std::vector<char> lone = {1, 0, 1, 0, 1};
  drop_lone_samples(lone);
  EXPECT_EQ(lone, (std::vector<char>{1, 1, 0, 1, 1}));
}

TEST(Frames, NamedAndGivenDirections) {
  const Frame f = named(0, -2, 0, 0, 0.5, 1);
  EXPECT_EQ(std::vector<double>(f.right, f.right + 3), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(std::vector<double>(f.up, f.up + 3), (std::vector<double>{0, 0, 1}));
  const Frame iso = named(1, -1, 1, 0, 0, 1);
  EXPECT_NEAR(iso.right[0], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(iso.up[2], std::sqrt(2.0 / 3), 1e-15);
  EXPECT_NEAR(iso.towards[1], -1 / std::sqrt(3.0), 1e-15);
}

TEST(Projection, CubeHiddenEdgesInIso) {
  kx::drawing::testing::Cube cube;
  ProjectionData iso = project(cube.input(named(1, -1, 1, 0, 0, 1)));
  // The nine edges seen, chained where two of them meet.
  EXPECT_EQ(segments(iso.visible), 9u);
  EXPECT_EQ(iso.visible.size(), 6u);
  EXPECT_EQ(iso.visible3d.size(), 9u);
  ASSERT_EQ(iso.hidden.size(), 3u);
  for (const auto& h : iso.hidden) EXPECT_EQ(h.size(), 4u);  // from the first third to the end, one piece
  EXPECT_EQ(iso.snap.size(), 24u);
  EXPECT_TRUE(iso.circles.empty() && iso.tangent.empty() && iso.hatch.empty());

  ProjectInput no_hidden = cube.input(named(1, -1, 1, 0, 0, 1));
  no_hidden.hidden = false;
  EXPECT_TRUE(project(no_hidden).hidden.empty());

  // Seen face-on the back edges fall on the front edges: nothing is hidden; the four edges
  // seen end-on are points and go.
  ProjectionData front = project(cube.input(named(0, -1, 0, 0, 0, 1)));
  ASSERT_EQ(front.visible.size(), 1u);
  EXPECT_EQ(front.visible[0], (std::vector<double>{0, 0, 1, 0, 1, 1, 0, 1, 0, 0}));
  EXPECT_TRUE(front.hidden.empty());

  // A cut at z = 0 hatches the bottom face only.
  ProjectInput cut = cube.input(named(0, 0, -1, 0, -1, 0));
  Plane p{{0, 0, 0}, {0, 0, -2}};
  cut.cut = &p;
  ProjectionData section = project(cut);
  ASSERT_EQ(section.hatch.size(), 1u);
  EXPECT_EQ(section.hatch[0].size(), 12u);
}

// Lines for exchange: repeated points and straight runs fold, pieces without length go, and a
// hidden piece under a shown one goes while the rest of its polyline stays.
TEST(TidyLines, SimplifyFoldsRunsAndDropsPiecesWithoutLength) {
  std::vector<std::vector<double>> lines = {
      {0, 0, 1, 0, 1, 0, 2, 0, 3, 0, 3, 1, 3, 2},  // a repeat, then two straight runs
      {5, 5, 5, 5},                                // no length
      {0, 0, 1, 0, 0.5, 0},                        // turns back: kept as drawn
      {0, 0, 1, 0.1, 2, 0},                        // a bend
  };
  simplify(lines, 1e-9);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (std::vector<double>{0, 0, 3, 0, 3, 2}));
  EXPECT_EQ(lines[1], (std::vector<double>{0, 0, 1, 0, 0.5, 0}));
  EXPECT_EQ(lines[2].size(), 6u);
}

TEST(TidyLines, HiddenPiecesUnderShownOnesGo) {
  std::vector<std::vector<double>> visible = {{0, 0, 4, 0}}, tangent = {{0, 1, 0, 3}};
  std::vector<std::vector<double>> hidden = {
      {1, 0, 2, 0, 2, 1, 2, 2},      // on the visible line first, then away from it
      {0, 1.5, 0, 2.5},              // under the tangent line
      {-1, 0, 0, 0},                 // beyond the visible line's end: half of it is not under it
      {1, 1e-9, 3, -1e-9},           // within the tolerance
  };
  drop_covered(hidden, {&visible, &tangent}, 1e-6);
  ASSERT_EQ(hidden.size(), 2u);
  EXPECT_EQ(hidden[0], (std::vector<double>{2, 0, 2, 1, 2, 2}));
  EXPECT_EQ(hidden[1], (std::vector<double>{-1, 0, 0, 0}));
  std::vector<std::vector<double>> none;
  drop_covered(hidden, {&none}, 1e-6);
  EXPECT_EQ(hidden.size(), 2u);
}

TEST(TidyLines, StretchesAlongAShownLineGoFromALongerPieceOnItsLine) {
  // Shown: a short piece at x = 0 from y 2 to 3, and two pieces of x = 10 that leave a gap.
  std::vector<std::vector<double>> shown = {{0, 2, 0, 3}, {10, 0, 10, 1}, {10, 1.5, 10, 4}};
  std::vector<std::vector<double>> lines = {
      {0, 5, 0, -1, 1, -1},      // over the short piece and on round a corner: split round it
      {10, -1, 10, 5},           // along both pieces of x = 10: what sticks out and the gap stay
      {0.5, 2, 0.5, 3},          // beside the short piece, not on its line: kept whole
      {2e-7, 2.5, 2e-7, 2.9},    // within the tolerance of the short piece, wholly: goes
  };
  drop_covered(lines, {&shown}, 1e-6);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], (std::vector<double>{0, 5, 0, 3}));
  EXPECT_EQ(lines[1], (std::vector<double>{0, 2, 0, -1, 1, -1}));
  EXPECT_EQ(lines[2], (std::vector<double>{10, -1, 10, 0}));
  EXPECT_EQ(lines[3], (std::vector<double>{10, 1, 10, 1.5}));
  EXPECT_EQ(lines[4], (std::vector<double>{10, 4, 10, 5}));
  EXPECT_EQ(lines[5], (std::vector<double>{0.5, 2, 0.5, 3}));
}

namespace {

// A torus about z (R 3, r 1) meshed on a grid of its angles, split into two faces at the
// meridians theta = 0 and pi, as a boolean leaves it, with its outer equator as a seam.
struct SplitTorus {
  static constexpr int kT = 48, kP = 24;
  std::vector<double> X;
  std::vector<int64_t> tris[2];
  std::vector<std::vector<int64_t>> curves;
  int64_t id(int i, int j) const { return static_cast<int64_t>((i % kT) * kP + (j % kP)); }
  SplitTorus() {
    for (int i = 0; i < kT; ++i)
      for (int j = 0; j < kP; ++j) {
        const double t = 2 * M_PI * i / kT, p = 2 * M_PI * j / kP;
        X.insert(X.end(), {(3 + std::cos(p)) * std::cos(t), (3 + std::cos(p)) * std::sin(t), std::sin(p)});
      }
    for (int i = 0; i < kT; ++i)
      for (int j = 0; j < kP; ++j) {
        auto& f = tris[i < kT / 2 ? 0 : 1];
        f.insert(f.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j), id(i + 1, j + 1), id(i, j + 1)});
      }
    for (int i : {0, kT / 2}) {
      std::vector<int64_t> m;
      for (int j = 0; j <= kP; ++j) m.push_back(id(i, j));
      curves.push_back(m);
    }
    for (int half : {0, 1}) {  // the outer equator, a seam of each half
      std::vector<int64_t> e;
      for (int i = half * kT / 2; i <= (half + 1) * kT / 2; ++i) e.push_back(id(i, 0));
      curves.push_back(e);
    }
  }
  std::vector<int64_t> whole;  // both halves as one face
  ProjectInput input(const Frame& f, bool split = true) {
    ProjectInput in;
    in.X = X.data();
    in.n = X.size() / 3;
    whole = tris[0];
    whole.insert(whole.end(), tris[1].begin(), tris[1].end());
    if (split)
      for (int k = 0; k < 2; ++k) in.faces.push_back({k + 1, tris[k].data(), tris[k].size() / 3});
    else
      in.faces.push_back({1, whole.data(), whole.size() / 3});
    for (const auto& c : curves) in.polylines.emplace_back(c.data(), c.size());
    in.size = 8.0;
    in.frame = f;
    return in;
  }
};

}  // namespace

// Two faces of one torus meet at no edge of the part: their meridians draw nothing; the
// outline reaches the torus's own extent, not the facets' (R + r = 4, r = 1).
TEST(Projection, OneTorusInTwoFacesDrawsItsOutlineOnly) {
  SplitTorus torus;
  ProjectionData top = project(torus.input(named(0, 0, 1, 0, 1, 0)));
  for (const auto* lines : {&top.visible, &top.tangent, &top.hidden})
    for (const auto& P : *lines)
      for (size_t i = 0; i + 1 < P.size(); i += 2)
        EXPECT_FALSE(std::fabs(P[i + 1]) < 0.05 && std::fabs(P[i]) > 2.1 && std::fabs(P[i]) < 3.9) << "a meridian";
  // Seen askew, the two faces draw just what the torus as one face (its meridians seams) does.
  const ProjectionData two = project(torus.input(named(1, -1, 1, 0, 0, 1)));
  const ProjectionData one = project(torus.input(named(1, -1, 1, 0, 0, 1), false));
  // (The outline is chained face by face: a node more where the faces meet.)
  EXPECT_NEAR(static_cast<double>(segments(two.visible)), static_cast<double>(segments(one.visible)), 2);
  EXPECT_EQ(segments(two.tangent), segments(one.tangent));
  EXPECT_EQ(segments(two.hidden), segments(one.hidden));
  ProjectionData front = project(torus.input(named(0, -1, 0, 0, 0, 1)));
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  for (const auto* view : {&top, &front})
    for (const auto& P : view->visible)
      for (size_t i = 0; i < P.size(); ++i) {
        lo[i % 2] = std::min(lo[i % 2], P[i]);
        hi[i % 2] = std::max(hi[i % 2], P[i]);
      }
  EXPECT_NEAR(hi[0], 4, 1e-9);
  EXPECT_NEAR(lo[0], -4, 1e-9);
  EXPECT_NEAR(hi[1], 4, 1e-9);  // the top view's y
}

TEST(RoundSurfaces, SpheresToriAndCylindersFromTheirNodes) {
  SplitTorus torus;
  std::vector<int64_t> nodes;
  for (int64_t i = 0; i < static_cast<int64_t>(torus.X.size() / 3); ++i) nodes.push_back(i);
  const std::vector<std::array<double, 6>> axes = {{0, 0, 0, 1, 0, 0}, {0, 0, 5, 0, 0, 2}};
  auto t = fit_round(torus.X.data(), nodes, axes, 8.0);
  ASSERT_TRUE(t && t->torus);
  EXPECT_NEAR(t->R, 3, 1e-9);
  EXPECT_NEAR(t->r, 1, 1e-9);
  const auto e = t->extreme({0.6, 0.8, 0}, {0, 0, 0});
  EXPECT_NEAR(e[0], 2.4, 1e-9);
  EXPECT_NEAR(e[1], 3.2, 1e-9);
  const auto up = t->extreme({0, 0, 1}, {0, 3, 0});  // along the axis: the top of the tube on that side
  EXPECT_NEAR(up[1], 3, 1e-9);
  EXPECT_NEAR(up[2], 1, 1e-9);
  // Seen from the front, a node near the top of the tube goes onto the line z = 1.
  const auto s = t->to_silhouette({3.0 + std::cos(1.4), 0.5, std::sin(1.4)}, {0, 1, 0});
  EXPECT_NEAR(s[2], 1, 1e-9);
  EXPECT_NEAR(t->normal_at({4, 0, 0})[0], 1, 1e-12);
  EXPECT_FALSE(fit_round(torus.X.data(), nodes, {}, 8.0));  // no axis to find it by

  std::vector<double> ball, tube;
  for (int i = 0; i < 12; ++i)
    for (int j = 1; j < 6; ++j) {
      const double t0 = 2 * M_PI * i / 12, p = M_PI * j / 6;
      ball.insert(ball.end(), {1 + 2 * std::sin(p) * std::cos(t0), 2 * std::sin(p) * std::sin(t0), 3 + 2 * std::cos(p)});
      tube.insert(tube.end(), {2 * std::cos(t0), 2 * std::sin(t0), 0.5 * j});
    }
  std::vector<int64_t> all(60);
  for (int64_t i = 0; i < 60; ++i) all[static_cast<size_t>(i)] = i;
  auto b = fit_round(ball.data(), all, {}, 4.0);
  ASSERT_TRUE(b && !b->torus && !b->cylinder);
  EXPECT_NEAR(b->r, 2, 1e-9);
  EXPECT_NEAR(b->extreme({-1, 0, 0}, {0, 0, 0})[0], -1, 1e-9);
  auto c = fit_round(tube.data(), all, {{0, 0, 0, 0, 0, 1}}, 4.0);
  ASSERT_TRUE(c && c->cylinder);
  EXPECT_NEAR(c->R, 2, 1e-12);
  EXPECT_TRUE(c->same(*c, 1e-9) && !c->same(*b, 1e-9) && !t->same(*b, 1e-9));
  EXPECT_FALSE(fit_round(tube.data(), all, {{0, 0, 0, 1, 0, 0}}, 4.0));  // about another axis
}

TEST(RoundSurfaces, ConesFromTheirNodesAndTheOutlinesOfConesAndCylinders) {
  // A cone about z, radius 2 at z = 0 narrowing to 1 at z = 2 (slope -1/2).
  std::vector<double> cone;
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 5; ++j) {
      const double t = 2 * M_PI * i / 12, z = 0.5 * j, rho = 2 - 0.5 * z;
      cone.insert(cone.end(), {rho * std::cos(t), rho * std::sin(t), z});
    }
  std::vector<int64_t> all(60);
  for (int64_t i = 0; i < 60; ++i) all[static_cast<size_t>(i)] = i;
  auto k = fit_round(cone.data(), all, {{0, 0, 3, 0, 0, -1}}, 4.0);
  ASSERT_TRUE(k && k->cylinder);
  // Measured along the axis as given (downwards from z = 3): radius 0.5 there, growing.
  EXPECT_NEAR(k->R, 0.5, 1e-12);
  EXPECT_NEAR(k->slope, 0.5, 1e-12);
  RoundSurface same = *k;
  same.c = {0, 0, 0}, same.n = {0, 0, 1}, same.R = 2, same.slope = -0.5;
  EXPECT_TRUE(k->same(same, 1e-9));
  same.slope = -0.4;
  EXPECT_FALSE(k->same(same, 1e-9));
  // The normal leans up, away from the way the cone grows.
  const auto nrm = k->normal_at({2, 0, 0});
  EXPECT_NEAR(nrm[0], 2 / std::sqrt(5.0), 1e-12);
  EXPECT_NEAR(nrm[2], 1 / std::sqrt(5.0), 1e-12);
  // Seen from the side its outline is two straight lines, where the normal is square to the
  // view; seen along its axis (or nearly, from its tip) none.
  const std::array<double, 3> u = {1, 0, 0}, side = {0, -1, 0};
  const auto angles = k->outline_angles(side, u);
  ASSERT_EQ(angles.size(), 2u);
  for (double a : angles) {
    const auto n = k->normal_at({std::cos(a), std::sin(a), 1.0});
    EXPECT_NEAR(n[0] * side[0] + n[1] * side[1] + n[2] * side[2], 0, 1e-12);
  }
  EXPECT_TRUE(k->outline_angles({0, 0, 1}, u).empty());
  EXPECT_TRUE(k->outline_angles({0.3, 0, std::sqrt(1 - 0.09)}, u).empty());
  // A cylinder's two lines lie square across the view.
  RoundSurface cyl;
  cyl.cylinder = true, cyl.c = {0, 0, 0}, cyl.n = {0, 0, 1}, cyl.R = 1;
  const auto c = cyl.outline_angles(side, u);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_NEAR(std::fabs(std::remainder(c[1] - c[0], 2 * M_PI)), M_PI, 1e-12);
  EXPECT_NEAR(std::cos(c[0]), std::cos(c[0]) > 0 ? 1 : -1, 1e-12);
}
