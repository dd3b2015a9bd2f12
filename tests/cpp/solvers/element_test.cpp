// Element library: shape functions against Gmsh's node order, quadrature, extrapolation.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "fe_element.hpp"

using namespace kx::fe;

namespace {

class Elements : public ::testing::TestWithParam<const char*> {};

TEST_P(Elements, ShapeFunctionsQuadratureAndExtrapolation) {
    const ElementType& t = element_type(GetParam());
    const auto& ref = reference_nodes(t);
    ASSERT_EQ(int(ref.size()), t.n_nodes);
    std::vector<double> N(std::size_t(t.n_nodes)), dN(std::size_t(t.n_nodes * t.rdim));
    // Each function is one at its own node and zero at the others.
    for (int b = 0; b < t.n_nodes; ++b) {
        shape(t, ref[std::size_t(b)].data(), N.data(), dN.data());
        for (int a = 0; a < t.n_nodes; ++a) EXPECT_NEAR(N[std::size_t(a)], a == b ? 1.0 : 0.0, 1e-14);
    }
    // Partition of unity, and derivatives that match finite differences.
    const double xi[3] = {0.21, 0.17, 0.13}, h = 1e-6;
    shape(t, xi, N.data(), dN.data());
    double sum = 0;
    for (double v : N) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-14);
    for (int k = 0; k < t.rdim; ++k) {
        double xp[3] = {xi[0], xi[1], xi[2]}, xm[3] = {xi[0], xi[1], xi[2]};
        xp[k] += h, xm[k] -= h;
        std::vector<double> Np(N.size()), Nm(N.size()), d(dN.size());
        shape(t, xp, Np.data(), d.data());
        shape(t, xm, Nm.data(), d.data());
        for (int a = 0; a < t.n_nodes; ++a)
            EXPECT_NEAR(dN[std::size_t(a * t.rdim + k)], (Np[std::size_t(a)] - Nm[std::size_t(a)]) / (2 * h), 1e-8);
    }
    // Weights add up to the reference measure, for both rules.
    const double measure = t.kind == Kind::Tri ? 0.5 : t.kind == Kind::Tet ? 1.0 / 6 : std::pow(2.0, t.rdim);
    for (const Rule* r : {&stiffness_rule(t), &mass_rule(t)}) {
        double w = 0;
        for (double v : r->w) w += v;
        EXPECT_NEAR(w, measure, 1e-14);
    }
    // Extrapolation reproduces a linear field at the nodes.
    const Rule& r = stiffness_rule(t);
    Eigen::VectorXd g(Eigen::Index(r.w.size()));
    auto f = [](const double* x) { return 1.5 + 2 * x[0] - 0.5 * x[1] + 0.25 * x[2]; };
    for (std::size_t q = 0; q < r.w.size(); ++q) g[Eigen::Index(q)] = f(r.xi[q].data());
    const Eigen::VectorXd at_nodes = extrapolation(t) * g;
    if (t.order == 1 && (t.kind == Kind::Tri || t.kind == Kind::Tet)) return;  // one point: constant
    for (int a = 0; a < t.n_nodes; ++a) EXPECT_NEAR(at_nodes[a], f(ref[std::size_t(a)].data()), 1e-12);
}

INSTANTIATE_TEST_SUITE_P(All, Elements,
                         ::testing::Values("line2", "line3", "tri3", "tri6", "quad4", "quad9",
                                           "tet4", "tet10", "hex8"));

TEST(Elements, UnknownTypeIsAnInputError) {
    EXPECT_THROW(element_type("prism6"), InputError);
}

}  // namespace
