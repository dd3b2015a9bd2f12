// Elastoplastic run: a bar pulled into the plastic range, a bar loaded past its limit load,
// a notched plate yielding over its net section, the elastic range, input errors.
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "fe_plastic.hpp"
#include "structured.hpp"

using namespace kx::fe;

namespace {

constexpr double kE = 200e9, kNu = 0.3;

std::vector<double> steps(int n) {
    std::vector<double> f;
    for (int k = 1; k <= n; ++k) f.push_back(double(k) / n);
    return f;
}

// Bar 100 x 20 x 20 mm, symmetry supports on three faces (a uniaxial stress state).
Elasticity bar(const char* type) {
    auto mesh = fetest::box(type, {0.1, 0.02, 0.02}, {5, 2, 2}, 0.0);
    Elasticity s(mesh, kE, kNu);
    s.fix("left", 0.0, std::nullopt, std::nullopt);
    s.fix("bottom", std::nullopt, 0.0, std::nullopt);
    s.fix("back", std::nullopt, std::nullopt, 0.0);
    return s;
}

std::vector<std::pair<std::int64_t, int>> monitor_x(const Mesh& m, const std::string& set) {
    std::vector<std::pair<std::int64_t, int>> out;
    for (auto id : m.set_nodes(set)) out.emplace_back(id, 0);
    return out;
}

class PulledBar : public ::testing::TestWithParam<const char*> {};

// Pulled 0.4 mm: strain 0.004 = sigma / E + eps_p with sigma = 250 MPa + H eps_p, so
// eps_p = 0.002740 and sigma = 252.08 MPa in every cell.
TEST_P(PulledBar, EveryCellOnTheHardeningLine) {
    Elasticity s = bar(GetParam());
    s.fix("right", 0.4e-3, std::nullopt, std::nullopt);
    const auto mon = monitor_x(s.mesh(), "right");
    const PlasticSolution r = solve_plastic(s, 250e6, steps(10), 757.5758e6, mon);
    ASSERT_TRUE(r.converged);
    ASSERT_EQ(r.load_factors.size(), 10u);
    EXPECT_EQ(r.load_factors.back(), 1.0);
    ASSERT_EQ(r.steps.size(), 10u);
    EXPECT_EQ(r.steps.front()[4], 0.0);  // cells yielded so far
    EXPECT_EQ(r.steps.back()[4], double(s.mesh().n_cells()));
    const std::size_t nc = s.mesh().n_cells();
    ASSERT_EQ(r.von_mises.size(), nc);
    ASSERT_EQ(r.stress.size(), nc * 6);
    for (std::size_t c = 0; c < nc; ++c) {
        EXPECT_NEAR(r.von_mises[c], 252.08e6, 0.005 * 252.08e6) << c;
        EXPECT_NEAR(r.stress[6 * c], 252.08e6, 0.005 * 252.08e6) << c;
        EXPECT_NEAR(r.eq_plastic_strain[c], 0.002740, 0.005 * 0.002740) << c;
    }
    // The reactions of the pulled face carry the bar's force at every step.
    double total = 0;
    ASSERT_EQ(r.reaction_history.size(), mon.size());
    for (const auto& key : mon) {
        const auto& series = r.reaction_history.at(key);
        ASSERT_EQ(series.size(), 10u);
        total += series.back();
    }
    EXPECT_NEAR(total, 252.08e6 * 0.02 * 0.02, 0.005 * 252.08e6 * 0.02 * 0.02);
    // At the first step (strain 0.0004) the bar is still elastic.
    double first = 0;
    for (const auto& key : mon) first += r.reaction_history.at(key)[0];
    EXPECT_NEAR(first, kE * 0.0004 * 4e-4, 1e-6 * kE * 0.0004 * 4e-4);
}

INSTANTIATE_TEST_SUITE_P(Elements, PulledBar, ::testing::Values("hex8", "tet4", "tet10"));

// Quarter of a plate 40 x 100 mm in plane strain with semicircular edge notches of radius
// 5 mm, pulled 0.15 mm at each end: it yields from the notch roots across the whole net
// section (the force levels off). Each step must be reached by Newton's method in a few
// iterations without cutting the increment, also where the plastic zone spreads.
TEST(Plastic, NotchedPlateYieldsAcrossTheNetSectionInFewIterations) {
    const double w = 0.02, l = 0.05, rad = 0.005;
    auto mesh = fetest::rect("quad9", w, l, 10, 20);
    for (std::size_t i = 0; i < mesh->nodes.size(); i += 3) {  // carve the notch at (w, 0)
        const double y = mesh->nodes[i + 1] / rad;
        mesh->nodes[i] *= 1 - rad / w * std::sqrt(std::max(0.0, 1 - y * y));
    }
    Elasticity s(mesh, kE, kNu, "plane_strain", 0.005);
    s.fix("left", 0.0, std::nullopt, std::nullopt);
    s.fix("bottom", std::nullopt, 0.0, std::nullopt);
    s.fix("top", std::nullopt, 0.15e-3, std::nullopt);
    std::vector<std::pair<std::int64_t, int>> mon;
    for (auto id : mesh->set_nodes("top")) mon.emplace_back(id, 1);
    const PlasticSolution r = solve_plastic(s, 250e6, steps(10), 757.5758e6, mon);
    ASSERT_TRUE(r.converged);
    ASSERT_EQ(r.steps.size(), 10u);
    for (const auto& step : r.steps) {
        EXPECT_EQ(step[2], 0.0) << "step cut at factor " << step[0];
        EXPECT_LE(step[1], 8.0) << "Newton iterations at factor " << step[0];
    }
    EXPECT_GE(r.steps.back()[4], 10.0);  // cells yielded: at least the row across the net section
    // Net section 15 mm x 5 mm: the force levels off a little above its yield load.
    std::vector<double> force(10, 0.0);
    for (const auto& [key, series] : r.reaction_history)
        for (std::size_t k = 0; k < 10; ++k) force[k] += series[k];
    const double limit = 2 / std::sqrt(3.0) * 250e6 * (w - rad) * 0.005;
    EXPECT_GT(force.back(), limit);
    EXPECT_LT(force.back(), 1.25 * limit);
    EXPECT_LT(force[9] - force[8], 0.05 * force[0]);
}

// Perfect plasticity under a force above the limit load (300 MPa against a yield stress of
// 250 MPa): the run stops near 5/6 of the load and says so instead of failing.
TEST(Plastic, LoadBeyondTheLimitIsReportedNotRaised) {
    Elasticity s = bar("hex8");
    s.traction("right", {300e6, 0.0, 0.0});
    const PlasticSolution r = solve_plastic(s, 250e6, steps(10), 0.0, {});
    EXPECT_FALSE(r.converged);
    ASSERT_FALSE(r.load_factors.empty());
    EXPECT_LT(r.load_factors.back(), 250.0 / 300.0 + 1e-9);
    EXPECT_GT(r.load_factors.back(), 0.8);
    EXPECT_EQ(r.load_factors.size(), r.steps.size());
    EXPECT_TRUE(r.reaction_history.empty());
    for (double v : r.von_mises) EXPECT_LE(v, 250e6 * (1 + 1e-6));
}

// Below yield the run is the linear solution; plane strain keeps the out-of-plane stress.
TEST(Plastic, ElasticRangeMatchesTheLinearSolution) {
    auto mesh = fetest::rect("quad9", 2.0, 1.0, 4, 2);
    Elasticity s(mesh, kE, kNu, "plane_strain", 0.1);
    s.fix("left", 0.0, std::nullopt, std::nullopt);
    s.fix("bottom", std::nullopt, 0.0, std::nullopt);
    s.traction("right", {1e6, 0.0, 0.0});
    const PlasticSolution r = solve_plastic(s, 250e6, {0.5, 1.0}, 0.0, {{0, 1}});
    s.solver(SolverOptions{}, false);
    const StaticSolution lin = s.solve();
    ASSERT_TRUE(r.converged);
    for (std::size_t i = 0; i < lin.u.size(); ++i) EXPECT_NEAR(r.u[i], lin.u[i], 1e-9 * 1e-5);
    for (std::size_t c = 0; c < mesh->n_cells(); ++c) {
        EXPECT_NEAR(r.stress[6 * c], 1e6, 1.0);
        EXPECT_NEAR(r.stress[6 * c + 2], kNu * 1e6, 1.0);
        EXPECT_EQ(r.eq_plastic_strain[c], 0.0);
    }
    ASSERT_EQ(r.reaction_history.at({0, 1}).size(), 2u);
}

// Plane strain is a slice of a 3D body held in z on both faces: a plate pulled into the
// plastic range in x and pressed in y gives the same cell stresses (the out-of-plane one
// included) and plastic strains either way.
TEST(Plastic, PlaneStrainMatchesASliceHeldInDepth) {
    const double lx = 0.1, ly = 0.04, dz = 0.01;
    auto plane = fetest::rect("quad4", lx, ly, 4, 2);
    auto slice = fetest::box("hex8", {lx, ly, dz}, {4, 2, 1});
    Elasticity s2(plane, kE, kNu, "plane_strain", dz);
    Elasticity s3(slice, kE, kNu);
    for (Elasticity* s : {&s2, &s3}) {
        s->solver(SolverOptions{}, false);
        s->fix("left", 0.0, std::nullopt, std::nullopt);
        s->fix("bottom", std::nullopt, 0.0, std::nullopt);
        s->fix("right", 0.3e-3, std::nullopt, std::nullopt);
        s->traction("top", {0.0, -80e6, 0.0});
    }
    s3.fix("back", std::nullopt, std::nullopt, 0.0);
    s3.fix("front", std::nullopt, std::nullopt, 0.0);
    const PlasticSolution r2 = solve_plastic(s2, 250e6, steps(4), 1e9, {});
    const PlasticSolution r3 = solve_plastic(s3, 250e6, steps(4), 1e9, {});
    ASSERT_TRUE(r2.converged && r3.converged);
    ASSERT_EQ(r2.stress.size(), r3.stress.size());
    // Each run stops where no unknown is out of balance by more than 5e-7 of the mean nodal
    // force of its cells: the two agree to a few times that.
    constexpr double kSame = 2e-6;
    for (std::size_t c = 0; c < plane->n_cells(); ++c) {
        EXPECT_GT(r2.eq_plastic_strain[c], 1e-4);
        EXPECT_NEAR(r2.eq_plastic_strain[c], r3.eq_plastic_strain[c], kSame * r3.eq_plastic_strain[c]);
        EXPECT_NEAR(r2.von_mises[c], r3.von_mises[c], kSame * r3.von_mises[c]);
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(r2.stress[6 * c + std::size_t(k)], r3.stress[6 * c + std::size_t(k)], kSame * 250e6) << c << " " << k;
    }
}

// Corrections solved with CG carry the bar past yield as a factor does (each is given the
// lower triangle of the tangent only).
TEST(Plastic, IteratedCorrectionsFollowTheFactoredPath) {
    auto run = [](const char* method) {
        Elasticity s = bar("hex8");
        SolverOptions opt;
        opt.method = method;
        s.solver(opt, false);
        s.fix("right", 0.4e-3, std::nullopt, std::nullopt);
        return solve_plastic(s, 250e6, steps(4), 757.5758e6, {});
    };
    const PlasticSolution direct = run("direct"), iterated = run("iterative");
    ASSERT_TRUE(direct.converged);
    ASSERT_TRUE(iterated.converged);
    ASSERT_EQ(iterated.load_factors, direct.load_factors);
    for (std::size_t c = 0; c < direct.von_mises.size(); ++c)
        EXPECT_NEAR(iterated.von_mises[c], direct.von_mises[c], 1e-6 * direct.von_mises[c]) << c;
}

TEST(Plastic, InputErrors) {
    auto mesh = fetest::rect("quad4", 1.0, 1.0, 2, 2);
    Elasticity ps(mesh, kE, kNu, "plane_stress");
    EXPECT_THROW(solve_plastic(ps, 250e6, {1.0}, 0.0, {}), InputError);
    Elasticity s = bar("hex8");
    EXPECT_THROW(solve_plastic(s, 0.0, {1.0}, 0.0, {}), InputError);
    EXPECT_THROW(solve_plastic(s, 250e6, {1.0}, -1.0, {}), InputError);
    EXPECT_THROW(solve_plastic(s, 250e6, {NAN}, 0.0, {}), InputError);
    EXPECT_THROW(solve_plastic(s, 250e6, {1.0}, 0.0, {{0, 3}}), InputError);
    EXPECT_THROW(solve_plastic(s, 250e6, {1.0}, 0.0, {{-1, 0}}), InputError);
}

}  // namespace

// The tangent of a point's return is the derivative of its stress by its strain (central
// differences): elastic, and in plastic flow from a committed plastic state, with and
// without hardening, where only the consistent tangent of the radial return (not the
// continuum one) matches.
TEST(Plastic, PointTangentMatchesFiniteDifferences) {
    const double bulk = kE / (3 * (1 - 2 * kNu)), shear = kE / (2 * (1 + kNu)), sy = 250e6;
    struct Case {
        const char* name;
        double h, a;
        double eps[6];
        double ep[6];
    };
    const Case cases[] = {
        {"elastic", 1e9, 0.0, {4e-4, -1e-4, -1e-4, 2e-4, 0.0, 1e-4}, {0, 0, 0, 0, 0, 0}},
        {"flow from rest", 1e9, 0.0, {4e-3, -1e-3, -5e-4, 2e-3, -1e-3, 1.5e-3}, {0, 0, 0, 0, 0, 0}},
        {"flow, perfectly plastic", 0.0, 0.0, {3e-3, 1e-3, -2e-3, 0.0, 2.5e-3, -1e-3}, {0, 0, 0, 0, 0, 0}},
        {"flow from a plastic state", 2e9, 1e-3, {5e-3, -2e-3, -1e-3, 1e-3, 2e-3, 3e-3},
         {1e-3, -5e-4, -5e-4, 0.0, 0.0, 2e-4}},
    };
    for (const Case& c : cases) {
        double sig[6], D[36], ep_new[6], a_new;
        j2_return(bulk, shear, sy, c.h, c.eps, c.ep, c.a, sig, D, ep_new, a_new);
        EXPECT_EQ(a_new > c.a, std::string(c.name) != "elastic") << c.name;
        const double step = 1e-9;
        for (int j = 0; j < 6; ++j) {
            double e[6], up[6], down[6], D_[36], ep_[6], a_;
            std::copy(c.eps, c.eps + 6, e);
            e[j] = c.eps[j] + step;
            j2_return(bulk, shear, sy, c.h, e, c.ep, c.a, up, D_, ep_, a_);
            e[j] = c.eps[j] - step;
            j2_return(bulk, shear, sy, c.h, e, c.ep, c.a, down, D_, ep_, a_);
            for (int i = 0; i < 6; ++i)
                EXPECT_NEAR(D[6 * i + j], (up[i] - down[i]) / (2 * step), 1e-6 * shear) << c.name << " " << i << " " << j;
        }
    }
}
