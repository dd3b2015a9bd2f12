// The structure kernel: exact Timoshenko members, the MITC4 plate against the series
// solution, rigid motions of flat and warped shells, member forces and the refused inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>

#include "structure_model.hpp"
#include "structure_shell.hpp"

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

TEST(StructureBeam, FlexibilityInvertsTheFreeEndStiffness) {
    const ks::Section s = ks::section_i(0.3, 0.15, 0.0071, 0.0107);
    const ks::Vec3 a{0.1, -0.2, 0.3}, b{0.9, 0.4, -0.5};
    const Eigen::Matrix3d R = ks::beam_axes(a, b, {0, 0, 1}, 0);
    const double L = std::sqrt(0.64 + 0.36 + 0.64);
    const ks::Mat12 Kl = ks::beam_stiffness_local(s, 210e9, 0.3, L);
    Eigen::Matrix<double, 12, 12> T = Eigen::Matrix<double, 12, 12>::Zero();
    for (int k = 0; k < 4; ++k) T.block<3, 3>(3 * k, 3 * k) = R;
    const Eigen::Matrix<double, 12, 12> K = T.transpose() * Kl * T;
    const Eigen::Vector3d d(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    // Clamped at a, free at b; then clamped at b, free at a.
    const ks::Mat6 at_b = ks::beam_flexibility(s, 210e9, 0.3, R, d) * K.block<6, 6>(6, 6);
    const ks::Mat6 at_a = ks::beam_flexibility(s, 210e9, 0.3, R, -d) * K.block<6, 6>(0, 0);
    EXPECT_LT((at_b - ks::Mat6::Identity()).norm(), 1e-9);
    EXPECT_LT((at_a - ks::Mat6::Identity()).norm(), 1e-9);
}

TEST(StructureBeam, MemberCutFineStaysExact) {
    // 10 m cut into 50,000 members: tip load along z (the section's height, local y: bending about
    // iz), then along y (local z, about iy), then a uniform load along z. Timoshenko closed forms, the deflection at 4 m and the root moment.
    const ks::Section s = ks::section_rectangle(0.2, 0.1);
    const double E = 210e9, nu = 0.3, G = E / (2 * (1 + nu)), L = 10, P = 1e4, q = 2e3;
    const int n = 50000, mid = 20000;
    const double x = 4;
    struct Case { int dof; double I; bool uniform; };
    for (const Case& c : {Case{2, s[2], false}, Case{1, s[1], false}, Case{2, s[2], true}}) {
        const double kga = 5.0 / 6.0 * G * s[0], EI = E * c.I;
        ks::Model m = cantilever(n, L, s, E, nu, 0, c.uniform ? ks::Vec3{0, 0, -q} : ks::Vec3{0, 0, 0});
        if (!c.uniform) m.load(n, c.dof, -P);
        const ks::StaticResult r = m.solve();
        const double tip = c.uniform ? q * std::pow(L, 4) / (8 * EI) + q * L * L / (2 * kga)
                                     : P * L * L * L / (3 * EI) + P * L / kga;
        const double at_x = c.uniform ? q * x * x * (6 * L * L - 4 * L * x + x * x) / (24 * EI) + q * x * (L - x / 2) / kga
                                      : P * x * x * (3 * L - x) / (6 * EI) + P * x / kga;
        const double root = c.uniform ? q * L * L / 2 : P * L;
        EXPECT_NEAR(-r.u[6 * n + c.dof] / tip, 1.0, 1e-6) << c.dof << c.uniform;
        EXPECT_NEAR(-r.u[6 * mid + c.dof] / at_x, 1.0, 1e-6) << c.dof << c.uniform;
        EXPECT_NEAR(std::abs(r.beam_forces[c.dof == 2 ? 5 : 4]) / root, 1.0, 1e-6);
        EXPECT_NEAR(std::abs(r.reactions[c.dof]) / (c.uniform ? q * L : P), 1.0, 1e-9);
    }
}

TEST(StructureBeam, BentRunCutFineTwistsAndBendsExactly) {
    // An L of two 2 m legs (x, then y) through a corner nothing else touches, clamped at the
    // origin, a load along z at the free end: bending of both legs, the second leg's load
    // twisting the first, and shear, each cut into 2,000 members.
    const ks::Section s = ks::section_circle(0.05);
    const double E = 210e9, nu = 0.3, G = E / (2 * (1 + nu)), a = 2, P = 500;
    const int n = 2000;
    std::vector<double> xyz;
    for (int i = 0; i <= n; ++i) xyz.insert(xyz.end(), {a * i / n, 0.0, 0.0});
    for (int i = 1; i <= n; ++i) xyz.insert(xyz.end(), {a, a * i / n, 0.0});
    ks::Model m(xyz);
    for (int i = 0; i < 2 * n; ++i) m.add_beam({i, i + 1, s, E, nu, 0, {0, 0, 1}, {0, 0, 0}});
    for (int d = 0; d < 6; ++d) m.fix(0, d, 0.0);
    m.load(2 * n, 2, P);
    const ks::StaticResult r = m.solve();
    const double EI = E * s[1], kga = 0.9 * G * s[0], GJ = G * s[3];
    const double exact = 2 * P * a * a * a / (3 * EI) + P * a * a * a / GJ + 2 * P * a / kga;
    ASSERT_NEAR(s[4], 0.9, 1e-12);
    EXPECT_NEAR(r.u[6 * 2 * n + 2] / exact, 1.0, 1e-6);
    EXPECT_NEAR(r.reactions[3] / (-P * a), 1.0, 1e-9);  // the first leg's torque at the root
    EXPECT_NEAR(r.beam_forces[3] / (P * a), 1.0, 1e-6) << "torque carried along the first leg";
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

// The six rigid motions of four corners about their centre (global axes, six unknowns a node).
Eigen::Matrix<double, 24, 6> rigid_modes(const std::array<ks::Vec3, 4>& x) {
    Eigen::Vector3d c = Eigen::Vector3d::Zero();
    for (const ks::Vec3& p : x) c += 0.25 * Eigen::Vector3d(p[0], p[1], p[2]);
    Eigen::Matrix<double, 24, 6> psi = Eigen::Matrix<double, 24, 6>::Zero();
    for (int i = 0; i < 4; ++i) {
        const Eigen::Vector3d p = Eigen::Vector3d(x[i][0], x[i][1], x[i][2]) - c;
        for (int k = 0; k < 3; ++k) {
            psi(6 * i + k, k) = 1;
            psi.block<3, 1>(6 * i, 3 + k) = Eigen::Vector3d::Unit(k).cross(p);
            psi(6 * i + 3 + k, 3 + k) = 1;
        }
    }
    return psi;
}

// The element's stiffness in global axes.
ks::Mat24 global_stiffness(const std::array<ks::Vec3, 4>& x, double t) {
    const ks::ShellLocal g = ks::shell_local(x, 0);
    Eigen::Matrix<double, 24, 24> T = Eigen::Matrix<double, 24, 24>::Zero();
    for (int b = 0; b < 8; ++b) T.block<3, 3>(3 * b, 3 * b) = g.axes;
    return T.transpose() * ks::shell_stiffness_local(g, t, 1e9, 0.3) * T;
}

// Warped quads: one corner of a unit square lifted by 1, 5 and 20 % of its side, a skewed
// quad off its plane, a twisted strip's element turned out of the coordinate planes.
const std::vector<std::array<ks::Vec3, 4>> kWarped = {
    {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0.01}, {0, 1, 0}}},
    {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0.05}, {0, 1, 0}}},
    {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0.2}, {0, 1, 0}}},
    {{{0, 0, 0}, {1.2, 0.1, 0.2}, {1.0, 0.9, 0.3}, {-0.1, 1.1, 0.05}}},
    {{{0.3, -0.2, 0.1}, {1.3, -0.2, 0.1}, {1.3, 0.33, -0.06}, {0.3, 0.35, 0.1}}},
};

TEST(StructureShell, RigidMotionsOfWarpedCornersCostNothing) {
    for (std::size_t c = 0; c < kWarped.size(); ++c) {
        const ks::Mat24 K = global_stiffness(kWarped[c], 0.01);
        const Eigen::Matrix<double, 24, 6> psi = rigid_modes(kWarped[c]);
        for (int k = 0; k < 6; ++k) EXPECT_LT((K * psi.col(k)).norm(), 1e-12 * K.norm()) << "quad " << c << " mode " << k;
    }
}

TEST(StructureShell, WarpedQuadsHaveExactlySixZeroModes) {
    for (std::size_t c = 0; c < kWarped.size(); ++c) {
        const Eigen::SelfAdjointEigenSolver<ks::Mat24> es(global_stiffness(kWarped[c], 0.1));
        const Eigen::Matrix<double, 24, 1> lambda = es.eigenvalues();
        int zero = 0;
        for (int i = 0; i < 24; ++i) zero += std::abs(lambda[i]) < 1e-10 * lambda[23];
        EXPECT_EQ(zero, 6) << "quad " << c;
        EXPECT_GT(lambda[6], 1e-8 * lambda[23]) << "quad " << c;
    }
}

TEST(StructureShell, FlatQuadsKeepTheFlatElement) {
    // The same flat quad in the xy plane and turned into a slanting plane, where its corners
    // are off one plane by rounding only: the same element in its own axes.
    const std::array<ks::Vec3, 4> x{{{0.1, 0, 0}, {1.2, 0.1, 0}, {1.0, 0.9, 0}, {-0.1, 1.1, 0}}};
    const Eigen::Matrix3d R = (Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized())).toRotationMatrix();
    std::array<ks::Vec3, 4> y;
    for (int i = 0; i < 4; ++i) {
        const Eigen::Vector3d p = R * Eigen::Vector3d(x[i][0], x[i][1], x[i][2]) + Eigen::Vector3d(3, -1, 2);
        y[i] = {p[0], p[1], p[2]};
    }
    const ks::ShellLocal g = ks::shell_local(x, 0), h = ks::shell_local(y, 0);
    EXPECT_EQ(g.warp, 0.0);
    EXPECT_EQ(h.warp, 0.0);
    EXPECT_TRUE(ks::shell_projector(h).isIdentity(0.0));
    for (double t : {0.001, 0.1}) {
        const ks::Mat24 a = ks::shell_stiffness_local(g, t, 1e9, 0.3), b = ks::shell_stiffness_local(h, t, 1e9, 0.3);
        EXPECT_LT((a - b).norm(), 1e-12 * a.norm()) << "t " << t;
    }
}

TEST(StructureShell, TwistOfAWarpedQuadTakenUpByAnExpansionStretchesNothing) {
    // Corners h xi eta off the mean plane; normal motion d xi eta (the twist) with the in-plane
    // expansion -h d (xi, eta) keeps every edge's chord: no membrane strain anywhere in the
    // quad (taken at each point, the twist stretched it by h d (eta^2 - 1) along x).
    const double h = 0.03, d = 0.01;
    const double xi[4] = {-1, 1, 1, -1}, eta[4] = {-1, -1, 1, 1};
    std::array<ks::Vec3, 4> x;
    for (int i = 0; i < 4; ++i) x[i] = {xi[i], eta[i], h * xi[i] * eta[i]};
    const ks::ShellLocal g = ks::shell_local(x, 0);
    ASSERT_TRUE(g.axes.isIdentity(1e-15));
    Eigen::Matrix<double, 24, 1> u = Eigen::Matrix<double, 24, 1>::Zero();
    for (int i = 0; i < 4; ++i) {
        u[6 * i] = -h * d * xi[i];
        u[6 * i + 1] = -h * d * eta[i];
        u[6 * i + 2] = d * xi[i] * eta[i];
    }
    for (double a : {-0.9, -0.3, 0.0, 0.5, 1.0})
        for (double b : {-1.0, -0.2, 0.4, 0.8}) {
            const Eigen::Vector3d e = ks::membrane_b(g, ks::shape_at(g, a, b)) * u;
            EXPECT_LT(e.norm(), 1e-15) << a << " " << b;
        }
}

TEST(StructureShell, TwistStretchIsPointWiseWhereTheSurfaceIsCurvedOneWay) {
    // The same twist and expansion on a quad whose tie is 0 (a cylinder's): the stretch the twist
    // gives at each point, h d (eta^2 - 1) along x and h d (xi^2 - 1) along y, stays.
    const double h = 0.03, d = 0.01;
    const double xi[4] = {-1, 1, 1, -1}, eta[4] = {-1, -1, 1, 1};
    std::array<ks::Vec3, 4> x;
    for (int i = 0; i < 4; ++i) x[i] = {xi[i], eta[i], h * xi[i] * eta[i]};
    ks::ShellLocal g = ks::shell_local(x, 0);
    g.tie = 0;
    Eigen::Matrix<double, 24, 1> u = Eigen::Matrix<double, 24, 1>::Zero();
    for (int i = 0; i < 4; ++i) {
        u[6 * i] = -h * d * xi[i];
        u[6 * i + 1] = -h * d * eta[i];
        u[6 * i + 2] = d * xi[i] * eta[i];
    }
    for (double a : {-0.9, 0.0, 0.5})
        for (double b : {-1.0, 0.4, 0.8}) {
            const Eigen::Vector3d e = ks::membrane_b(g, ks::shape_at(g, a, b)) * u;
            EXPECT_NEAR(e[0], h * d * (b * b - 1), 1e-15) << a << " " << b;
            EXPECT_NEAR(e[1], h * d * (a * a - 1), 1e-15) << a << " " << b;
            EXPECT_NEAR(e[2], 2 * h * d * a * b, 1e-15) << a << " " << b;
        }
}

TEST(StructureShell, CurvatureSeesSpheresCylindersAndPlanes) {
    // A skewed, warped quad with its corners on a sphere, a cylinder (axis along a slanting
    // line) and a plane, given the surfaces' exact normals at them (of any length).
    const double R = 5;
    const Eigen::Vector3d axis = Eigen::Vector3d(1, 0.3, 0).normalized();
    const double lon[4] = {0, 0.23, 0.25, -0.02}, lat[4] = {0, 0.03, 0.21, 0.19};
    std::array<ks::Vec3, 4> sphere, cylinder, plane;
    std::array<Eigen::Vector3d, 4> ns, nc, np;
    for (int i = 0; i < 4; ++i) {
        const Eigen::Vector3d p(std::cos(lat[i]) * std::cos(lon[i]), std::cos(lat[i]) * std::sin(lon[i]), std::sin(lat[i]));
        sphere[i] = {R * p[0], R * p[1], R * p[2]};
        ns[i] = (1 + i) * p;
        const Eigen::Vector3d q = R * Eigen::Vector3d(std::cos(lon[i]), 0, std::sin(lon[i])) + 3 * lat[i] * Eigen::Vector3d::UnitY();
        const Eigen::Matrix3d turn = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitY(), axis).toRotationMatrix();
        const Eigen::Vector3d c = turn * q;
        cylinder[i] = {c[0], c[1], c[2]};
        nc[i] = -2.0 * (turn * Eigen::Vector3d(q[0], 0, q[2]));
        plane[i] = {lon[i], lat[i] + 0.1 * lon[i], 0.0};
        np[i] = Eigen::Vector3d::UnitZ();
    }
    const ks::ShellLocal gs = ks::shell_local(sphere, 0), gc = ks::shell_local(cylinder, 0), gp = ks::shell_local(plane, 0);
    ASSERT_GT(gs.warp, 0.0);
    ASSERT_GT(gc.warp, 0.0);
    EXPECT_NEAR(ks::shell_curvature(gs, ns).roundness, 1.0, 1e-3);
    EXPECT_NEAR(ks::shell_curvature(gc, nc).roundness, 0.0, 1e-2);
    EXPECT_EQ(ks::shell_curvature(gp, np).roundness, 0.0);
    EXPECT_NEAR(ks::shell_curvature(gs, ns).bend, 2 / (R * R), 0.02 * 2 / (R * R));
    EXPECT_NEAR(ks::shell_curvature(gc, nc).bend, 1 / (R * R), 0.02 / (R * R));
    EXPECT_EQ(ks::shell_curvature(gp, np).bend, 0.0);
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

// Rounding in the assembled stiffness of a member cut into 10,000 beams moved its first
// frequencies 11 %, its eigen iterations converged: the member's own products tell and
// refine them to those of the same member in 100 beams.
TEST(StructureModal, FinelyCutCantileverKeepsItsLowFrequencies) {
    const double E = 210e9, rho = 7850, I = 8.33e-10;
    const ks::Section s{1e-4, I, I, 2 * I, 0, 0};
    const ks::ModalResult coarse = cantilever(100, 1.0, s, E, 0.3, rho).modal(4);
    const ks::ModalResult fine = cantilever(10000, 1.0, s, E, 0.3, rho).modal(4);
    ASSERT_TRUE(coarse.converged);
    EXPECT_TRUE(fine.converged);
    ASSERT_EQ(fine.frequency_hz.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(fine.frequency_hz[i] / coarse.frequency_hz[i], 1.0, 1e-6) << i;
}
