// Large-deflection run: the tip-loaded cantilever of the elastica, small loads, errors.
#include <cmath>

#include <gtest/gtest.h>

#include "fe_large.hpp"
#include "structured.hpp"

using namespace kx::fe;

namespace {

std::vector<double> steps(int n) {
    std::vector<double> f;
    for (int k = 1; k <= n; ++k) f.push_back(double(k) / n);
    return f;
}

// Cantilever of length 1 m with a dead tip load P = E I / L^2: the elastica gives a tip
// deflection of 0.30172 L, a shortening of 0.05643 L and a tip rotation of 0.46135 rad.
TEST(Large, TipLoadedCantileverFollowsTheElastica) {
    const double L = 1.0, h = 0.01, E = 1e9;
    auto mesh = fetest::rect("quad9", L, h, 40, 1);
    Elasticity s(mesh, E, 0.0, "plane_stress", 1.0);
    s.clamp("left");
    const double P = E * (h * h * h / 12) / (L * L);
    s.traction("right", {0.0, -P / h, 0.0});
    const LargeSolution r = solve_large(s, steps(5));
    ASSERT_TRUE(r.converged);
    ASSERT_EQ(r.steps.size(), 5u);
    EXPECT_EQ(r.load_factors.back(), 1.0);
    const std::int64_t tip = mesh->node_sets.at("tip")[0];
    EXPECT_NEAR(-r.u[std::size_t(2 * tip + 1)], 0.30172 * L, 0.01 * 0.30172 * L);
    EXPECT_NEAR(-r.u[std::size_t(2 * tip)], 0.05643 * L, 0.01 * 0.05643 * L);
    // Rotation of the end section: its bottom and top nodes.
    const auto end = mesh->set_nodes("right");
    std::int64_t lo = end.front(), hi = end.front();
    for (auto id : end) {
        if (mesh->nodes[std::size_t(3 * id + 1)] < mesh->nodes[std::size_t(3 * lo + 1)]) lo = id;
        if (mesh->nodes[std::size_t(3 * id + 1)] > mesh->nodes[std::size_t(3 * hi + 1)]) hi = id;
    }
    const double vx = r.u[std::size_t(2 * hi)] - r.u[std::size_t(2 * lo)];
    const double vy = h + r.u[std::size_t(2 * hi + 1)] - r.u[std::size_t(2 * lo + 1)];
    EXPECT_NEAR(std::atan2(vx, vy), 0.46135, 0.01 * 0.46135);
}

// A load a thousand times below the linear range: the linear solution (same elements, with
// and without incompatible modes).
class LargeSmallLoad : public ::testing::TestWithParam<bool> {};
TEST_P(LargeSmallLoad, GivesTheLinearSolution) {
    auto mesh = fetest::box("hex8", {1.0, 0.2, 0.2}, {5, 2, 2});
    Elasticity s(mesh, 200e9, 0.3);
    s.solver(SolverOptions{}, GetParam());
    s.clamp("left");
    s.traction("right", {1e3, -2e3, 5e2});
    const LargeSolution r = solve_large(s, {1.0});
    const StaticSolution lin = s.solve();
    ASSERT_TRUE(r.converged);
    const double umax = *std::max_element(lin.u.begin(), lin.u.end(),
                                          [](double a, double b) { return std::abs(a) < std::abs(b); });
    for (std::size_t i = 0; i < lin.u.size(); ++i)
        EXPECT_NEAR(r.u[i], lin.u[i], 1e-4 * std::abs(umax)) << i;
}
INSTANTIATE_TEST_SUITE_P(Modes, LargeSmallLoad, ::testing::Bool());

// Saint Venant-Kirchhoff in uniaxial compression carries at most E / (3 sqrt 3) per unit of
// undeformed area (at a stretch of 1 / sqrt 3): a dead load of E / 4 stops near 77 % of
// the load, reported as not converged, with and without incompatible modes (which must not
// let plain hexahedra buckle on their own before the material's limit).
class LargeLimit : public ::testing::TestWithParam<bool> {};
TEST_P(LargeLimit, LoadPastTheLimitPointStopsShort) {
    const double E = 1e9;
    auto mesh = fetest::box("hex8", {1.0, 0.2, 0.2}, {4, 1, 1});
    Elasticity s(mesh, E, 0.0);
    s.solver(SolverOptions{}, GetParam());
    s.fix("left", 0.0, std::nullopt, std::nullopt);
    s.fix("bottom", std::nullopt, 0.0, std::nullopt);
    s.fix("back", std::nullopt, std::nullopt, 0.0);
    s.traction("right", {-E / 4, 0.0, 0.0});
    const LargeSolution r = solve_large(s, steps(4));
    const double limit = 4 / (3 * std::sqrt(3.0));
    EXPECT_FALSE(r.converged);
    ASSERT_FALSE(r.load_factors.empty());
    EXPECT_LE(r.load_factors.back(), limit);
    EXPECT_GT(r.load_factors.back(), 0.95 * limit);
    EXPECT_EQ(r.steps.size(), r.load_factors.size());
}
INSTANTIATE_TEST_SUITE_P(Modes, LargeLimit, ::testing::Bool());

// A path that the corrections follow with CG ("iterative", or "auto" where the factor has
// no room) is the one a factor follows: the tangent each correction is given holds only its
// lower triangle.
TEST(Large, IteratedCorrectionsFollowTheFactoredPath) {
    auto run = [](const char* method) {
        auto mesh = fetest::box("hex8", {1.0, 0.1, 0.1}, {10, 2, 2});
        Elasticity s(mesh, 1e9, 0.3);
        SolverOptions opt;
        opt.method = method;
        s.solver(opt, true);
        s.clamp("left");
        s.traction("right", {0.0, 0.0, -5e5});  // P L^2 / (E I) = 0.6: a tip deflection near L / 5
        return solve_large(s, steps(2));
    };
    const LargeSolution direct = run("direct"), iterated = run("iterative");
    ASSERT_TRUE(direct.converged);
    ASSERT_TRUE(iterated.converged);
    ASSERT_EQ(iterated.load_factors, direct.load_factors);
    double umax = 0;
    for (double v : direct.u) umax = std::max(umax, std::abs(v));
    EXPECT_GT(umax, 0.1);
    for (std::size_t i = 0; i < direct.u.size(); ++i) EXPECT_NEAR(iterated.u[i], direct.u[i], 1e-6 * umax) << i;
}

TEST(Large, InputErrors) {
    auto mesh = fetest::rect("quad4", 1.0, 1.0, 2, 2);
    Elasticity s(mesh, 1e9, 0.3, "plane_strain");
    s.clamp("left");
    EXPECT_THROW(solve_large(s, {}), InputError);
    EXPECT_THROW(solve_large(s, {0.5, INFINITY}), InputError);
}

}  // namespace
