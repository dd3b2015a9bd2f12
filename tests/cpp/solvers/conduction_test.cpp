// Steady conduction through a slab: exact linear and quadratic temperature profiles.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "fe_conduction.hpp"
#include "structured.hpp"

using namespace kx::fe;

namespace {

std::shared_ptr<Mesh> slab(const std::string& type) {
    if (type == "hex8" || type == "tet4" || type == "tet10")
        return fetest::box(type, {0.1, 0.05, 0.02}, {6, 2, 2}, 0.2);
    return fetest::rect(type, 0.1, 0.05, 6, 3, 0.2);
}

class Slab : public ::testing::TestWithParam<const char*> {};

// 0.1 m slab, k 50: q = k dT / L = 50 kW/m2 over 0.05 m of height (per metre of depth in 2D).
TEST_P(Slab, FixedEndsGiveTheExactHeatFlow) {
    auto mesh = slab(GetParam());
    const bool d3 = mesh->dim == 3;
    Conduction c(mesh, 50.0);
    c.fix("left", 100.0);
    c.fix("right", 0.0);
    const ConductionSolution r = c.solve();
    const double depth = d3 ? 0.02 : 1.0;
    EXPECT_NEAR(r.heat_in("left"), 2500.0 * depth, 1e-9 * 2500);
    EXPECT_NEAR(r.heat_in("right"), -2500.0 * depth, 1e-9 * 2500);
    EXPECT_NEAR(r.heat_in("top"), 0.0, 1e-9 * 2500);  // no fixed temperature there
    for (std::size_t i = 0; i < mesh->n_nodes(); ++i)
        EXPECT_NEAR(r.t[i], 100.0 * (1 - mesh->nodes[3 * i] / 0.1), 1e-9);
}

// Flux into the right end, the left end at 0: T = q x / k.
TEST_P(Slab, HeatFluxAndConvectionBoundaries) {
    auto mesh = slab(GetParam());
    const double depth = mesh->dim == 3 ? 0.02 : 1.0;
    Conduction c(mesh, 50.0);
    c.fix("left", 0.0);
    c.heat_flux("right", 1e4);
    const ConductionSolution r = c.solve();
    for (std::size_t i = 0; i < mesh->n_nodes(); ++i)
        EXPECT_NEAR(r.t[i], 1e4 * mesh->nodes[3 * i] / 50.0, 1e-9);
    EXPECT_NEAR(r.heat_in("left"), -1e4 * 0.05 * depth, 1e-9 * 500);
    // Convection to 0 degrees at the right (h 1000): q = 100 / (L / k + 1 / h).
    Conduction v(mesh, 50.0);
    v.fix("left", 100.0);
    v.convection("right", 1000.0, 0.0);
    const ConductionSolution s = v.solve();
    const double q = 100.0 / (0.1 / 50 + 1.0 / 1000);
    EXPECT_NEAR(s.heat_in("left"), q * 0.05 * depth, 1e-9 * q);
    for (std::size_t i = 0; i < mesh->n_nodes(); ++i)
        EXPECT_NEAR(s.t[i], 100.0 - q * mesh->nodes[3 * i] / 50.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Elements, Slab,
                         ::testing::Values("tri3", "tri6", "quad4", "quad9", "tet4", "tet10", "hex8"));

// Uniform source 1 MW/m3, both ends at 0: T = Q x (L - x) / (2 k), peak Q L^2 / (8 k) = 25.
TEST(Conduction, SourcePeakIsExact) {
    for (const char* type : {"quad9", "quad4", "tri6"}) {
        auto mesh = fetest::rect(type, 0.1, 0.05, 10, 2);
        Conduction c(mesh, 50.0);
        c.fix("left", 0.0);
        c.fix("right", 0.0);
        c.source(1e6);
        SolverOptions opt;
        opt.method = std::string(type) == "quad4" ? "iterative" : "direct";
        c.solver(opt);
        const ConductionSolution r = c.solve();
        EXPECT_NEAR(*std::max_element(r.t.begin(), r.t.end()), 25.0, 1e-8) << type;
        // All the heat made (1e6 * 0.1 * 0.05 W) leaves through the two ends.
        EXPECT_NEAR(r.heat_in("left") + r.heat_in("right"), -5000.0, 1e-6) << type;
    }
}

TEST(Conduction, Errors) {
    auto mesh = fetest::rect("quad4", 0.1, 0.05, 2, 2);
    EXPECT_THROW(Conduction(mesh, 0.0), InputError);
    Conduction c(mesh, 50.0);
    EXPECT_THROW(c.heat_flux("origin", 1.0), InputError);  // node set, not facets
    EXPECT_THROW(c.convection("right", -1.0, 20.0), InputError);
    EXPECT_THROW(c.fix("nowhere", 1.0), InputError);
    c.heat_flux("right", 100.0);
    EXPECT_THROW(c.solve(), InputError);  // temperature level undefined
    std::swap(mesh->cells[0].conn[0], mesh->cells[0].conn[1]);
    Conduction f(mesh, 50.0);
    f.fix("left", 0.0);
    EXPECT_THROW(f.solve(), JacobianError);
}

}  // namespace
