// Modal, buckling and transient analyses against beam theory.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "fe_elasticity.hpp"
#include "structured.hpp"

using namespace kx::fe;

namespace {

constexpr double kE = 200e9, kNu = 0.3, kRho = 7850;

// Steel cantilever 1 x 0.04 x 0.02 m: f1 = 1.8751^2 / (2 pi) sqrt(E I / (rho A L^4)) = 16.31 Hz
// (bending across the 0.02 m side), the next one in the other direction, twice as high.
TEST(Modal, CantileverFrequenciesMatchBeamTheory) {
    auto mesh = fetest::box("hex8", {1.0, 0.04, 0.02}, {50, 4, 2});
    Elasticity s(mesh, kE, kNu, "", 1.0, kRho);
    s.clamp("left");
    const ModeSolution r = s.modal(3);
    ASSERT_TRUE(r.converged);
    ASSERT_EQ(r.values.size(), 3u);
    ASSERT_EQ(r.shapes.size(), 3u);
    EXPECT_NEAR(r.values[0], 16.31, 0.01 * 16.31);
    EXPECT_NEAR(r.values[1], 32.62, 0.02 * 32.62);
    EXPECT_TRUE(std::is_sorted(r.values.begin(), r.values.end()));
    // First shape: bending in z, largest at the free end, zero at the clamp.
    const auto& phi = r.shapes[0];
    ASSERT_EQ(phi.size(), 3 * mesh->n_nodes());
    const auto tip = std::size_t(mesh->node_sets.at("tip")[0]);
    EXPECT_NEAR(std::abs(phi[3 * tip + 2]), 1.0, 0.02);
    EXPECT_NEAR(phi[3 * tip + 1], 0.0, 1e-6);
    for (auto id : mesh->set_nodes("left"))
        for (int k = 0; k < 3; ++k) EXPECT_EQ(phi[3 * std::size_t(id) + std::size_t(k)], 0.0);
}

// Small systems take the dense eigen solver, larger ones Lanczos: both agree with beam theory
// for the 2D cantilever of the transient tests (f1 = 81.5 Hz, a little less with shear).
TEST(Modal, DenseAndLanczosPathsAgree) {
    for (int nx : {10, 20}) {
        auto mesh = fetest::rect("quad9", 1.0, 0.1, nx, nx / 10);
        Elasticity s(mesh, kE, kNu, "plane_stress", 0.05, kRho);
        s.clamp("left");
        const ModeSolution r = s.modal(2);
        ASSERT_TRUE(r.converged);
        EXPECT_NEAR(r.values.at(0), 81.0, 0.015 * 81.0) << nx;
        EXPECT_GT(r.values.at(1), 5 * r.values.at(0));
    }
}

// Clamped-free column 1 x 0.02 m, 0.01 m thick, 1000 N end load:
// P_cr = pi^2 E I / (4 L^2) = 3290 N, factor 3.290.
TEST(Buckling, ColumnLoadFactorMatchesEuler) {
    auto mesh = fetest::rect("quad9", 1.0, 0.02, 50, 2);
    Elasticity s(mesh, kE, kNu, "plane_stress", 0.01);
    s.clamp("left");
    s.traction("right", {-1000.0 / (0.02 * 0.01), 0.0, 0.0});
    const ModeSolution r = s.buckling(2);
    ASSERT_TRUE(r.converged);
    ASSERT_EQ(r.values.size(), 2u);
    EXPECT_NEAR(r.values[0], 3.290, 0.01 * 3.290);
    EXPECT_NEAR(r.values[1], 9 * 3.290, 0.03 * 9 * 3.290);  // second Euler mode, (3 pi / 2)^2
    // Under tension the column does not buckle: no positive factor.
    Elasticity t(mesh, kE, kNu, "plane_stress", 0.01);
    t.clamp("left");
    t.traction("right", {1000.0 / (0.02 * 0.01), 0.0, 0.0});
    EXPECT_TRUE(t.buckling(1).values.empty());
    // Without a load there is no stress to buckle under: said, not an eigen solver failure.
    Elasticity u(mesh, kE, kNu, "plane_stress", 0.01);
    u.clamp("left");
    u.traction("right", {0.0, 0.0, 0.0});
    try {
        u.buckling(1);
        FAIL() << "no error";
    } catch (const NoBucklingLoad& e) {
        EXPECT_STREQ(e.what(), kNoBucklingLoad);
    }
}

struct Beam {
    std::shared_ptr<Mesh> mesh = fetest::rect("quad9", 1.0, 0.1, 20, 2);
    Elasticity model{mesh, kE, kNu, "plane_stress", 0.05, kRho};
    std::int64_t tip = mesh->node_sets.at("tip")[0];
    Beam() {
        model.clamp("left");
        model.traction("right", {0.0, -1000.0 / (0.1 * 0.05), 0.0});
    }
    double peak_ratio(const TransientSolution& r) {
        const double stat = std::abs(model.solve().u[2 * std::size_t(tip) + 1]);
        double peak = 0;
        for (double v : r.history[1]) peak = std::max(peak, std::abs(v));
        return peak / stat;
    }
};

// A suddenly applied end load on the undamped cantilever: the tip swings to about twice its
// static deflection.
TEST(Transient, StepLoadDoublesTheStaticDeflection) {
    Beam b;
    const double f1 = b.model.modal(1).values.at(0);
    const double dt = 1 / (40 * f1);
    const TransientSolution r =
        b.model.transient(dt, 80, std::nullopt, 0, 0, [](double) { return 1.0; },
                          {{b.tip, 0}, {b.tip, 1}, {0, 1}});
    ASSERT_EQ(r.times.size(), 81u);
    ASSERT_EQ(r.history.size(), 3u);
    EXPECT_DOUBLE_EQ(r.times.back(), 80 * dt);
    EXPECT_EQ(r.history[1][0], 0.0);  // from rest
    const double amp = b.peak_ratio(r);
    EXPECT_GE(amp, 1.94);
    EXPECT_LE(amp, 2.00);
    for (double v : r.history[2]) EXPECT_EQ(v, 0.0);  // node 0 is clamped
    EXPECT_EQ(r.u.size(), 2 * b.mesh->n_nodes());
    EXPECT_EQ(r.v.size(), 2 * b.mesh->n_nodes());
}

TEST(Transient, DampingAndSlowRampsReduceTheAmplification) {
    Beam b;
    const double f1 = b.model.modal(1).values.at(0), w1 = 2 * M_PI * f1;
    const double dt = 1 / (40 * f1);
    // 5 % of critical damping in the first mode, mass-proportional.
    const TransientSolution damped =
        b.model.transient(dt, 80, std::nullopt, 2 * 0.05 * w1, 0, [](double) { return 1.0; },
                          {{b.tip, 0}, {b.tip, 1}});
    const double ad = b.peak_ratio(damped);
    EXPECT_LT(ad, 1.9);
    EXPECT_GT(ad, 1.75);
    // A ramp over ten periods is nearly static.
    const double T = 10 / f1;
    const TransientSolution ramp = b.model.transient(
        dt, 440, kRho, 0, 0, [T](double t) { return std::min(1.0, t / T); }, {{b.tip, 0}, {b.tip, 1}});
    EXPECT_NEAR(b.peak_ratio(ramp), 1.0, 0.03);
}

TEST(Transient, InputErrorsAndCancellation) {
    Beam b;
    auto one = [](double) { return 1.0; };
    EXPECT_THROW(b.model.transient(0.0, 10, std::nullopt, 0, 0, one, {}), InputError);
    EXPECT_THROW(b.model.transient(1e-4, 10, std::nullopt, 0, 0, one, {{b.tip, 2}}), InputError);
    EXPECT_THROW(b.model.transient(1e-4, 10, -1.0, 0, 0, one, {}), InputError);
    int calls = 0;
    b.model.set_cancel([&calls] { return ++calls > 5; });
    EXPECT_THROW(b.model.transient(1e-4, 100, std::nullopt, 0, 0, one, {}), Cancelled);
}

// Above a Poisson's ratio of 0.4 linear simplices split their volume change. Where the factor
// of the assembled stiffness does not fit the budget and that of the cells' own does, modal,
// buckling and transient runs solve with the cells' factor, iterating on the nodal term: the
// frequencies, load factors and histories are those of the assembled sum (factored whole with
// no budget). Far towards 0.5, where the bound predicts too many iterations for an eigen
// solve's accuracy, modal and buckling runs keep the assembled sum (iterating on it under the
// budget) while a transient one, at the solver's own tolerance, still splits.
TEST(SplitVolume, RunsOnTheCellsFactorGiveTheAssembledAnswers) {
    struct Case {
        const char* type;
        double nu, budget_mb;  // between the cells' factor and the assembled one
        bool eigen_split;
    };
    for (const Case& c : {Case{"tet4", 0.45, 0.43, true}, Case{"tri3", 0.45, 0.27, true},
                          Case{"tet4", 0.49, 0.43, false}}) {
        const bool d3 = std::string(c.type) == "tet4";
        auto mesh = d3 ? fetest::box(c.type, {2.0, 1.0, 0.5}, {8, 4, 3}, 0.25)
                       : fetest::rect(c.type, 2.0, 1.0, 24, 12, 0.25);
        const auto tip = std::int64_t(mesh->n_nodes()) - 1;  // the far corner
        auto model = [&](double budget) {
            auto s = std::make_unique<Elasticity>(mesh, kE, c.nu, d3 ? "" : "plane_strain", 1.0, kRho);
            SolverOptions opt;
            opt.direct_mb = budget;
            s->solver(opt);
            s->clamp("left");
            s->traction("right", {-2e8, -1e7, 0.0});  // pressed, and bent a little
            return s;
        };
        auto whole = model(std::numeric_limits<double>::infinity()), split = model(c.budget_mb);
        const std::string what = std::string(c.type) + " at " + std::to_string(c.nu);
        auto near = [&](const std::vector<double>& a, const std::vector<double>& b, double rel, const char* run) {
            ASSERT_EQ(a.size(), b.size()) << what << " " << run;
            double scale = 0, gap = 0;
            for (std::size_t i = 0; i < a.size(); ++i) {
                scale = std::max(scale, std::abs(a[i]));
                gap = std::max(gap, std::abs(a[i] - b[i]) / (run[0] == 't' ? 1.0 : std::abs(a[i])));
            }
            EXPECT_LE(gap, rel * (run[0] == 't' ? scale : 1.0)) << what << " " << run;
        };
        const ModeSolution ma = whole->modal(4), mb = split->modal(4);
        EXPECT_EQ(ma.split_iterations, 0) << what;
        EXPECT_EQ(mb.split_iterations > 0, c.eigen_split) << what;
        EXPECT_TRUE(ma.converged && mb.converged) << what;
        near(ma.values, mb.values, 1e-8, "modal");
        const ModeSolution ba = whole->buckling(2), bb = split->buckling(2);
        EXPECT_EQ(ba.split_iterations, 0) << what;
        EXPECT_EQ(bb.split_iterations > 0, c.eigen_split) << what;
        EXPECT_TRUE(ba.converged && bb.converged) << what;
        near(ba.values, bb.values, 1e-8, "buckling");
        const double dt = 0.1 / ma.values.at(0);
        const auto ramp = [](double t) { return std::min(1.0, t * 1e3); };
        const TransientSolution ta = whole->transient(dt, 30, std::nullopt, 5.0, 1e-6, ramp, {{tip, 0}, {tip, 1}}),
                                tb = split->transient(dt, 30, std::nullopt, 5.0, 1e-6, ramp, {{tip, 0}, {tip, 1}});
        EXPECT_EQ(ta.split_iterations, 0) << what;
        EXPECT_GT(tb.split_iterations, 0) << what;
        for (std::size_t m = 0; m < ta.history.size(); ++m) near(ta.history[m], tb.history[m], 1e-7, "transient");
        near(ta.u, tb.u, 1e-7, "transient");
    }
}

// The iterations on the cells' factor ask the run's stop test, each of them: a test that
// answers true during them ends a modal run.
TEST(SplitVolume, IterationsOnTheCellsFactorStop) {
    auto mesh = fetest::box("tet4", {2.0, 1.0, 0.5}, {8, 4, 3}, 0.25);
    auto model = [&] {
        auto s = std::make_unique<Elasticity>(mesh, kE, 0.45, "", 1.0, kRho);
        SolverOptions opt;
        opt.direct_mb = 0.43;  // between the cells' factor and the assembled one
        s->solver(opt);
        s->clamp("left");
        return s;
    };
    int calls = 0;
    auto s = model();
    s->set_cancel([&calls] { return ++calls < 0; });
    const long iterations = s->modal(2).split_iterations;
    ASSERT_GT(iterations, 0);
    EXPECT_GT(calls, iterations);  // asked at every iteration
    int asked = 0;
    auto again = model();
    again->set_cancel([&asked, &calls] { return ++asked == calls / 2; });  // within the iterations
    EXPECT_THROW(again->modal(2), Cancelled);
}

// Where neither the assembled factor nor the cells' own fits the budget, a transient run
// iterates on the assembled sum of stiffness and mass, which the solver keeps: its history is
// the factored run's.
TEST(SplitVolume, ATransientRunWithNoFactorIteratesOnTheAssembledSum) {
    auto mesh = fetest::box("tet4", {2.0, 1.0, 0.5}, {8, 4, 3}, 0.25);
    const auto tip = std::int64_t(mesh->n_nodes()) - 1;
    auto model = [&](double budget) {
        auto s = std::make_unique<Elasticity>(mesh, kE, 0.45, "", 1.0, kRho);
        SolverOptions opt;
        opt.direct_mb = budget;
        s->solver(opt);
        s->clamp("left");
        s->traction("right", {-2e8, -1e7, 0.0});
        return s;
    };
    const auto ramp = [](double t) { return std::min(1.0, t * 1e3); };
    auto whole = model(std::numeric_limits<double>::infinity()), none = model(0.01);
    const TransientSolution a = whole->transient(1e-4, 10, std::nullopt, 5.0, 1e-6, ramp, {{tip, 0}});
    const TransientSolution b = none->transient(1e-4, 10, std::nullopt, 5.0, 1e-6, ramp, {{tip, 0}});
    EXPECT_EQ(b.split_iterations, 0);
    ASSERT_EQ(a.history.at(0).size(), b.history.at(0).size());
    double scale = 0, gap = 0;
    for (std::size_t i = 0; i < a.history[0].size(); ++i) {
        scale = std::max(scale, std::abs(a.history[0][i]));
        gap = std::max(gap, std::abs(a.history[0][i] - b.history[0][i]));
    }
    EXPECT_GT(scale, 0);
    EXPECT_LE(gap, 1e-7 * scale);
}

}  // namespace
