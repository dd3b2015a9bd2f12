// Element library: shape functions against Gmsh's node order, quadrature, extrapolation.
#include <algorithm>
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

// A tet10 whose mid-edge nodes lie on their chords keeps its own type; one with a node moved off
// takes the variant whose stiffness rule integrates every cubic exactly (det J on a curved
// cell is one), as the four-point rule does not.
TEST(Elements, CurvedQuadraticTetrahedraTakeACubicRule) {
    const ElementType& t = element_type("tet10");
    const auto& ref = reference_nodes(t);
    std::vector<double> X;
    for (const auto& p : ref) X.insert(X.end(), {2 * p[0], p[1] + 0.5 * p[0], 3 * p[2]});
    EXPECT_EQ(&cell_type(t, X.data()), &t);
    EXPECT_EQ(&cell_type(element_type("tet4"), X.data()), &element_type("tet4"));
    X[3 * 8 + 1] += 0.05;  // the node between corners 3 and 2
    const ElementType& c = cell_type(t, X.data());
    ASSERT_NE(&c, &t);
    EXPECT_EQ(std::string(c.name), "tet10");
    EXPECT_EQ(c.n_nodes, 10);
    EXPECT_EQ(&cell_type(c, X.data()), &c);
    auto error = [](const Rule& r, int i, int j, int k) {  // of x^i y^j z^k over the reference cell
        double s = 0;
        for (std::size_t q = 0; q < r.w.size(); ++q)
            s += r.w[q] * std::pow(r.xi[q][0], i) * std::pow(r.xi[q][1], j) * std::pow(r.xi[q][2], k);
        auto f = [](int n) { return std::tgamma(n + 1.0); };
        return std::abs(s - f(i) * f(j) * f(k) / f(i + j + k + 3));
    };
    double cubic = 0, four = 0;
    for (int i = 0; i <= 3; ++i)
        for (int j = 0; i + j <= 3; ++j)
            for (int k = 0; i + j + k <= 3; ++k) {
                cubic = std::max(cubic, error(stiffness_rule(c), i, j, k));
                four = std::max(four, error(stiffness_rule(t), i, j, k));
            }
    EXPECT_LT(cubic, 1e-16);
    EXPECT_GT(four, 1e-4);
    for (double w : stiffness_rule(c).w) EXPECT_GT(w, 0.0);
    EXPECT_EQ(mass_rule(c).w.size(), mass_rule(t).w.size());
}

TEST(Elements, UnknownTypeIsAnInputError) {
    EXPECT_THROW(element_type("prism6"), InputError);
}

}  // namespace
