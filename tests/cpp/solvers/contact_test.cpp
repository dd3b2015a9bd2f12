// Contact run: two blocks pressed together (matching and non-matching meshes, 2D and 3D),
// gaps closed by the load or by the gap-closing distance, Coulomb friction, errors.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "fe_contact.hpp"
#include "kx_messages.hpp"
#include "structured.hpp"

using namespace kx::fe;

namespace {

constexpr double kE = 70e9, kNu = 0.3;

// Two unit blocks, one on top of the other (the upper raised by `gap`), meshed separately:
// n_low and n_up cells across. Sets of the lower block are prefixed "low_", of the upper "up_".
std::shared_ptr<Mesh> two_blocks(const std::string& type, int n_low, int n_up, double gap = 0.0) {
    const bool d3 = type == "hex8" || type == "tet4" || type == "tet10";
    auto lo = d3 ? fetest::box(type, {1, 1, 1}, {n_low, 2, n_low}) : fetest::rect(type, 1, 1, n_low, 2);
    auto up = d3 ? fetest::box(type, {1, 1, 1}, {n_up, 3, n_up}) : fetest::rect(type, 1, 1, n_up, 3);
    auto m = std::make_shared<Mesh>(*lo);
    const std::int64_t off = std::int64_t(lo->n_nodes());
    for (std::size_t i = 0; i < up->nodes.size(); ++i) m->nodes.push_back(up->nodes[i] + (i % 3 == 1 ? 1.0 + gap : 0.0));
    for (Block b : up->cells) {
        for (auto& id : b.conn) id += off;
        m->cells.push_back(b);
    }
    m->facet_sets.clear();
    m->node_sets.clear();
    for (auto [mesh, prefix, shift] : {std::tuple{lo, "low_", std::int64_t(0)}, std::tuple{up, "up_", off}})
        for (auto [name, blocks] : mesh->facet_sets) {
            for (Block& b : blocks)
                for (auto& id : b.conn) id += shift;
            m->facet_sets[prefix + name] = blocks;
        }
    return m;
}

// The lower block stands on rollers, both are held on the symmetry plane x = 0 (and z = 0).
Elasticity blocks(const std::shared_ptr<Mesh>& m) {
    const bool d3 = m->dim == 3;
    Elasticity s(m, kE, kNu, d3 ? "" : "plane_stress", 0.5);
    s.fix("low_bottom", std::nullopt, 0.0, std::nullopt);
    for (const char* side : {"low_left", "up_left"}) s.fix(side, 0.0, std::nullopt, std::nullopt);
    if (d3)
        for (const char* side : {"low_back", "up_back"}) s.fix(side, std::nullopt, std::nullopt, 0.0);
    return s;
}

struct PressCase {
    const char* type;
    int n_low, n_up;
    double tolerance;
};

class Pressed : public ::testing::TestWithParam<PressCase> {};

// A uniform pressure p on the upper block: the contact pressure is p at every point, the
// normal force p A, and with friction nothing slips (both blocks widen alike).
TEST_P(Pressed, UniformPressureCrossesTheJoint) {
    const auto [type, n_low, n_up, tol] = GetParam();
    auto m = two_blocks(type, n_low, n_up);
    Elasticity s = blocks(m);
    const double p = 2e6;
    s.traction("up_top", {0.0, -p, 0.0});
    const ContactSolution r = solve_contact(s, {"up_bottom", "low_top", 0.3}, 1, 0.0);
    ASSERT_TRUE(r.converged);
    EXPECT_GT(r.augmentations, 0);
    ASSERT_EQ(r.points.size(), m->set_nodes("up_bottom").size());
    ASSERT_EQ(r.status.size(), r.points.size());
    for (std::size_t i = 0; i < r.points.size(); ++i) {
        EXPECT_EQ(r.status[i], "stick") << i;
        EXPECT_NEAR(r.pressure[i], p, tol * p) << i;
        EXPECT_NEAR(r.contact_pressure[std::size_t(r.points[i])], r.pressure[i], 1e-9 * p);
    }
    EXPECT_NEAR(r.total_normal_force, p * 1.0, 0.01 * p);  // per metre of depth in 2D
    ASSERT_EQ(r.total_friction_force.size(), std::size_t(m->dim));
    for (double f : r.total_friction_force) EXPECT_NEAR(f, 0.0, 1e-3 * p);
    EXPECT_LE(*std::max_element(r.contact_shear.begin(), r.contact_shear.end()), std::max(tol, 1e-3) * p);
    // Both blocks shorten by p / E over their unit height.
    const auto top = m->set_nodes("up_top");
    EXPECT_NEAR(r.u[std::size_t(top[0] * m->dim + 1)], -2 * p / kE, 0.01 * 2 * p / kE);
}

INSTANTIATE_TEST_SUITE_P(Meshes, Pressed,
                         ::testing::Values(PressCase{"quad4", 4, 4, 1e-6}, PressCase{"quad4", 3, 5, 0.01},
                                           PressCase{"tri6", 2, 3, 0.01}, PressCase{"quad9", 2, 2, 1e-6},
                                           PressCase{"hex8", 2, 2, 1e-6}, PressCase{"tet4", 2, 3, 0.01},
                                           PressCase{"tet10", 1, 2, 0.01}));

// Pushed down by a prescribed displacement d across a gap g: open while d < g, then the
// pressure of two blocks in series, E (d - g) / 2. A gap within the closing distance counts
// as touching from the start.
TEST(Contact, GapsCloseUnderLoadOrByTheClosingDistance) {
    const double g = 1e-5;
    auto m = two_blocks("quad4", 3, 3, g);
    for (double d : {0.5 * g, 3 * g}) {
        Elasticity s = blocks(m);
        s.fix("up_top", std::nullopt, -d, std::nullopt);
        const ContactSolution r = solve_contact(s, {"up_bottom", "low_top", 0.0}, 2, 0.0);
        ASSERT_TRUE(r.converged);
        const double expect = std::max(d - g, 0.0) * kE / 2;
        for (std::size_t i = 0; i < r.points.size(); ++i) {
            EXPECT_EQ(r.status[i], d < g ? "open" : "slip");
            EXPECT_NEAR(r.pressure[i], expect, 1e-4 * kE * g);
        }
        Elasticity t = blocks(m);
        t.fix("up_top", std::nullopt, -d, std::nullopt);
        const ContactSolution c = solve_contact(t, {"up_bottom", "low_top", 0.0}, 1, 2 * g);
        for (double pr : c.pressure) EXPECT_NEAR(pr, d * kE / 2, 1e-4 * kE * g);
    }
}

// The lower block is clamped at its base, so the upper one widens more under the pressure:
// friction holds the joint when it is large, and the outer points slide when it is small,
// their friction stress bounded by mu times their pressure.
TEST(Contact, CoulombFrictionSticksOrSlips) {
    auto m = two_blocks("quad4", 6, 6);
    const double p = 5e6;
    for (double mu : {0.0, 0.02, 5.0}) {
        Elasticity s = blocks(m);
        s.clamp("low_bottom");
        s.traction("up_top", {0.0, -p, 0.0});
        const ContactSolution r = solve_contact(s, {"up_bottom", "low_top", mu}, 2, 0.0);
        ASSERT_TRUE(r.converged) << mu;
        const auto count = [&](const char* st) { return std::count(r.status.begin(), r.status.end(), st); };
        EXPECT_EQ(count("open"), 0);
        if (mu == 0.0) {
            EXPECT_EQ(count("slip"), std::ptrdiff_t(r.points.size()));
        } else if (mu == 5.0) {
            EXPECT_EQ(count("stick"), std::ptrdiff_t(r.points.size()));
        }
        if (mu == 0.02) {
            EXPECT_GT(count("slip"), 0);
            EXPECT_GT(count("stick"), 0);
        }
        for (std::size_t i = 0; i < r.points.size(); ++i)
            EXPECT_LE(r.contact_shear[std::size_t(r.points[i])], mu * r.pressure[i] * (1 + 1e-6) + 1e-9 * p);
        EXPECT_NEAR(r.total_normal_force, p, 0.01 * p);
        if (mu > 0) {
            EXPECT_GT(std::abs(r.total_friction_force[0]), 0.0);
        } else {
            EXPECT_EQ(r.total_friction_force[0], 0.0);
        }
    }
}

// An upper block held sideways only by friction, pushed sideways harder than friction can
// hold: the iterations end unconverged instead of failing, say why, and return the unloaded
// state rather than the block on its way out.
TEST(Contact, BlockSlidingAwayIsReportedNotRaised) {
    auto m = two_blocks("quad4", 2, 2);
    Elasticity s(m, kE, kNu, "plane_stress");
    s.clamp("low_bottom");
    s.traction("up_top", {1e6, -2e6, 0.0});
    const ContactSolution r = solve_contact(s, {"up_bottom", "low_top", 0.1}, 1, 0.0);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.failure, kx::msg::kContactNoEquilibrium());
    ASSERT_EQ(r.u.size(), m->n_nodes() * 2);
    for (double v : r.u) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(r.total_normal_force, 0.0);
}

TEST(Contact, InputErrors) {
    auto m = two_blocks("quad4", 2, 2);
    Elasticity s = blocks(m);
    m->node_sets["corner"] = {0};
    EXPECT_THROW(solve_contact(s, {"up_bottom", "up_bottom", 0.0}, 1, 0.0), InputError);
    EXPECT_THROW(solve_contact(s, {"up_bottom", "nowhere", 0.0}, 1, 0.0), InputError);
    EXPECT_THROW(solve_contact(s, {"corner", "low_top", 0.0}, 1, 0.0), InputError);
    EXPECT_THROW(solve_contact(s, {"up_bottom", "low_top", -0.1}, 1, 0.0), InputError);
    EXPECT_THROW(solve_contact(s, {"up_bottom", "low_top", 0.0}, 0, 0.0), InputError);
    EXPECT_THROW(solve_contact(s, {"up_bottom", "low_top", 0.0}, 1, -1.0), InputError);
}

}  // namespace
