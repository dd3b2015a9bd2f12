// The structure kernel: exact Timoshenko members, the MITC4 plate against the series
// solution, rigid motions, member forces and the refused inputs.
#include <gtest/gtest.h>

#include <cmath>

#include "structure_model.hpp"

namespace ks = kx::structure;

namespace {

// A cantilever along x of n members, clamped at x = 0.
ks::Model cantilever(int n, double L, const ks::Section& s, double E, double nu, double density = 0,
                     ks::Vec3 load = {0, 0, 0}) {
    std::vector<double> xyz;
    for (int i = 0; i <= n; ++i) xyz.insert(xyz.end(), {L * i / n, 0.0, 0.0});
    ks::Model m(xyz);
    for (int i = 0; i < n; ++i) m.add_beam({i, i + 1, s, E, nu, density, {0, 0, 1}, load});
    for (int d = 0; d < 6; ++d) m.fix(0, d, 0.0);
    return m;
}

// Simply supported square plate of side a, k x k shells, uniform pressure q.
ks::Model plate(int k, double a, double t, double E, double nu, double q) {
    std::vector<double> xyz;
    for (int j = 0; j <= k; ++j)
        for (int i = 0; i <= k; ++i) xyz.insert(xyz.end(), {a * i / k, a * j / k, 0.0});
    ks::Model m(xyz);
    auto id = [k](int i, int j) { return std::int64_t(j * (k + 1) + i); };
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) m.add_shell({{id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)}, t, E, nu, 0, q});
    for (int j = 0; j <= k; ++j)
        for (int i = 0; i <= k; ++i)
            if (i == 0 || j == 0 || i == k || j == k) m.fix(id(i, j), 2, 0.0);
    m.fix(id(0, 0), 0, 0.0);
    m.fix(id(0, 0), 1, 0.0);
    m.fix(id(k, 0), 1, 0.0);
    return m;
}

}  // namespace

TEST(StructureBeam, OneMemberCantileverIsExactWithShear) {
    const double h = 0.3, b = 0.1, L = 1.0, E = 200e9, nu = 0.3, P = -1000;
    const ks::Section s = ks::section_rectangle(h, b);
    ks::Model m = cantilever(1, L, s, E, nu);
    m.load(1, 2, P);  // along local y (up, the height): bending about z, iz = b h^3 / 12
    const ks::StaticResult r = m.solve();
    const double G = E / (2 * (1 + nu));
    const double exact = P * L * L * L / (3 * E * s[2]) + P * L / (5.0 / 6.0 * G * s[0]);
    EXPECT_NEAR(r.u[6 + 2], exact, 1e-9 * std::abs(exact));
    // Section forces: the root moment is P L; the reaction balances the load.
    EXPECT_NEAR(std::abs(r.beam_forces[5]), std::abs(P * L), 1e-6 * std::abs(P * L));
    EXPECT_NEAR(r.reactions[2], -P, 1e-6 * std::abs(P));
}

TEST(StructureBeam, UniformLoadAndAxialForce) {
    const ks::Section s = ks::section_rectangle(0.02, 0.02);
    const double E = 70e9, L = 2.0, q = -50;
    ks::Model m = cantilever(4, L, s, E, 0.3, 0, {0, 0, q});
    m.load(4, 0, 1000);
    const ks::StaticResult r = m.solve();
    const double EI = E * s[1];
    EXPECT_NEAR(r.u[6 * 4 + 2] / (q * std::pow(L, 4) / (8 * EI)), 1.0, 2e-3);
    for (int e = 0; e < 4; ++e) EXPECT_NEAR(r.beam_forces[12 * e], 1000, 1e-6);  // tension
}

TEST(StructureBeam, RefusesZeroLengthAndUpAlongTheMember) {
    ks::Model m({0, 0, 0, 1, 0, 0, 0, 0, 0});
    const ks::Section s = ks::section_circle(0.01);
    EXPECT_THROW(m.add_beam({0, 2, s, 1e9, 0.3, 0, {0, 0, 1}, {0, 0, 0}}), kx::fe::InputError);
    EXPECT_THROW(m.add_beam({0, 1, s, 1e9, 0.3, 0, {2, 0, 0}, {0, 0, 0}}), kx::fe::InputError);
    EXPECT_THROW(m.add_beam({0, 3, s, 1e9, 0.3, 0, {0, 0, 1}, {0, 0, 0}}), kx::fe::InputError);
    EXPECT_EQ(m.n_beams(), 0u);
}

TEST(StructureSections, ValuesOfTheShapes) {
    const ks::Section r = ks::section_rectangle(0.1, 0.05);
    EXPECT_DOUBLE_EQ(r[0], 0.005);
    EXPECT_NEAR(r[2] / r[1], 4.0, 1e-12);
    const ks::Section sq = ks::section_rectangle(1, 1);
    EXPECT_NEAR(sq[3], 0.1406, 3e-4);  // Saint-Venant: 0.1406 a^4 for a square
    const ks::Section c = ks::section_circle(2.0);
    EXPECT_NEAR(c[3], M_PI / 2, 1e-12);
    EXPECT_THROW(ks::section_tube(0.1, 0.05), kx::fe::InputError);
    EXPECT_THROW(ks::section_i(0.2, 0.1, 0.1, 0.01), kx::fe::InputError);
    EXPECT_THROW(ks::section_rectangle(0, 1), kx::fe::InputError);
}

TEST(StructureShell, SimplySupportedPlateMatchesTheSeriesSolution) {
    for (double ratio : {100.0, 1000.0}) {
        const double a = 1.0, t = a / ratio, E = 1e9, nu = 0.3, q = 1.0;
        ks::Model m = plate(16, a, t, E, nu, q);
        const ks::StaticResult r = m.solve();
        const double D = E * t * t * t / (12 * (1 - nu * nu));
        const double w = r.u[6 * (8 * 17 + 8) + 2];
        EXPECT_NEAR(w / (0.00406 * q * std::pow(a, 4) / D), 1.0, 0.02) << "a/t " << ratio;
        double rz = 0;
        for (std::size_t i = 2; i < r.reactions.size(); i += 6) rz += r.reactions[i];
        EXPECT_NEAR(rz, -q * a * a, 1e-6 * q * a * a);
    }
}

TEST(StructureShell, RigidMotionsCostNothing) {
    const std::array<ks::Vec3, 4> x{{{0, 0, 0}, {1.2, 0.1, 0.2}, {1.0, 0.9, 0.3}, {-0.1, 1.1, 0.05}}};
    const ks::ShellLocal g = ks::shell_local(x, 0);
    const ks::Mat24 K = ks::shell_stiffness_local(g, 0.01, 1e9, 0.3);
    // A turn about the normal: u = -w y, v = w x, rz = w; about x: w = y, rx = 1.
    Eigen::Matrix<double, 24, 1> turn = Eigen::Matrix<double, 24, 1>::Zero(), tilt = turn;
    for (int i = 0; i < 4; ++i) {
        turn[6 * i] = -g.xy[i][1];
        turn[6 * i + 1] = g.xy[i][0];
        turn[6 * i + 5] = 1;
        tilt[6 * i + 2] = g.xy[i][1];
        tilt[6 * i + 3] = 1;
    }
    EXPECT_LT((K * turn).norm(), 1e-6 * K.norm());
    EXPECT_LT((K * tilt).norm(), 1e-6 * K.norm());
}

TEST(StructureModal, CantileverFrequencies) {
    const double h = 0.02, L = 2.0, E = 210e9, rho = 7850;
    const ks::Section s = ks::section_rectangle(h, h);
    ks::Model m = cantilever(20, L, s, E, 0.3, rho);
    const ks::ModalResult r = m.modal(4);
    ASSERT_TRUE(r.converged);
    ASSERT_GE(r.frequency_hz.size(), 2u);
    const double base = std::sqrt(E * s[1] / (rho * s[0])) / (2 * M_PI * L * L);
    EXPECT_NEAR(r.frequency_hz[0] / (1.8751 * 1.8751 * base), 1.0, 0.01);
    EXPECT_NEAR(r.frequency_hz[1] / (1.8751 * 1.8751 * base), 1.0, 0.01);  // the square's other plane
    EXPECT_NEAR(r.frequency_hz[2] / (4.6941 * 4.6941 * base), 1.0, 0.01);
}
