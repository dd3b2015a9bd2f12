// Static elasticity: patch tests on distorted meshes, a cantilever, errors.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fe_elasticity.hpp"
#include "fe_post.hpp"
#include "fe_supernodal.hpp"
#include "structured.hpp"

using namespace kx::fe;

namespace {

constexpr double kE = 200e9, kNu = 0.3;

struct PatchCase {
    const char* type;
    bool incompatible;
};

class Patch : public ::testing::TestWithParam<PatchCase> {};

// Uniaxial stress sigma in x on a distorted mesh with symmetry supports: the finite-element
// solution must be the exact linear field, the stresses exactly uniform.
TEST_P(Patch, UniaxialStressIsExactOnDistortedMesh) {
    const auto [type, incompatible] = GetParam();
    const bool d3 = std::string(type) == "tet4" || std::string(type) == "tet10" ||
                    std::string(type) == "hex8";
    const double sigma = 5e6, t = 0.02;
    auto mesh = d3 ? fetest::box(type, {2.0, 1.0, 0.5}, {4, 3, 2}, 0.3)
                   : fetest::rect(type, 2.0, 1.0, 5, 4, 0.3);
    Elasticity s(mesh, kE, kNu, d3 ? "" : "plane_stress", t);
    s.solver(SolverOptions{}, incompatible);
    s.fix("left", 0.0, std::nullopt, std::nullopt);
    s.fix("bottom", std::nullopt, 0.0, std::nullopt);
    if (d3) s.fix("back", std::nullopt, std::nullopt, 0.0);
    s.traction("right", {sigma, 0.0, 0.0});
    const StaticSolution r = s.solve();
    const int dim = d3 ? 3 : 2;
    const double strain = sigma / kE;
    for (std::size_t i = 0; i < mesh->n_nodes(); ++i) {
        const double* x = &mesh->nodes[3 * i];
        EXPECT_NEAR(r.u[i * dim], strain * x[0], 1e-9 * strain) << type << " node " << i;
        EXPECT_NEAR(r.u[i * dim + 1], -kNu * strain * x[1], 1e-9 * strain) << type << " node " << i;
        if (d3) {
            EXPECT_NEAR(r.u[i * dim + 2], -kNu * strain * x[2], 1e-9 * strain);
        }
        EXPECT_NEAR(r.stress[6 * i], sigma, 1e-7 * sigma) << type << " node " << i;
        for (int c = 1; c < 6; ++c) EXPECT_NEAR(r.stress[6 * i + c], 0.0, 1e-7 * sigma);
        EXPECT_NEAR(r.von_mises[i], sigma, 1e-7 * sigma);
    }
    const double area = d3 ? 1.0 * 0.5 : 1.0 * t;
    const auto R = r.reaction("left");
    ASSERT_EQ(R.size(), std::size_t(dim));
    EXPECT_NEAR(R[0], -sigma * area, 1e-8 * sigma * area);
    EXPECT_EQ(r.iterations, 0);
    EXPECT_LT(r.residual, 1e-10);
}

// Simple shear u = gamma y ex: the bottom held, the top moved by gamma ly along x, the shear
// traction tau = G gamma on the ends; the solution is the exact linear field and the stress
// the uniform tau (stresses xx yy zz yz xz xy). A shear modulus wrong in the stiffness leaves
// the ends' tractions out of balance, wrong in the stress recovery gives another tau.
TEST_P(Patch, SimpleShearIsExactOnDistortedMesh) {
    const auto [type, incompatible] = GetParam();
    const bool d3 = std::string(type) == "tet4" || std::string(type) == "tet10" ||
                    std::string(type) == "hex8";
    const double gamma = 1e-4, G = kE / (2 * (1 + kNu)), tau = G * gamma, ly = 1.0;
    auto mesh = d3 ? fetest::box(type, {2.0, ly, 0.5}, {4, 3, 2}, 0.3) : fetest::rect(type, 2.0, ly, 5, 4, 0.3);
    Elasticity s(mesh, kE, kNu, d3 ? "" : "plane_stress", 0.02);
    s.solver(SolverOptions{}, incompatible);
    s.clamp("bottom");
    s.fix("top", gamma * ly, 0.0, d3 ? std::optional<double>(0.0) : std::nullopt);
    s.traction("left", {0.0, -tau, 0.0});
    s.traction("right", {0.0, tau, 0.0});
    const StaticSolution r = s.solve();
    const int dim = d3 ? 3 : 2;
    for (std::size_t i = 0; i < mesh->n_nodes(); ++i) {
        const double y = mesh->nodes[3 * i + 1];
        EXPECT_NEAR(r.u[i * dim], gamma * y, 1e-9 * gamma) << type << " node " << i;
        for (int k = 1; k < dim; ++k) EXPECT_NEAR(r.u[i * dim + k], 0.0, 1e-9 * gamma) << type << " node " << i;
        for (int c = 0; c < 5; ++c) EXPECT_NEAR(r.stress[6 * i + c], 0.0, 1e-7 * tau) << type << " node " << i;
        EXPECT_NEAR(r.stress[6 * i + 5], tau, 1e-7 * tau) << type << " node " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Elements, Patch,
                         ::testing::Values(PatchCase{"tri3", false}, PatchCase{"tri6", false},
                                           PatchCase{"quad4", false}, PatchCase{"quad4", true},
                                           PatchCase{"quad9", false}, PatchCase{"tet4", false},
                                           PatchCase{"tet10", false}, PatchCase{"hex8", false},
                                           PatchCase{"hex8", true}),
                         [](const auto& info) {
                             return std::string(info.param.type) +
                                    (info.param.incompatible ? "_incompatible" : "");
                         });

// Torsion of a prism about z, u = alpha (-y z, x z, 0): the back held, the front turned by
// alpha lz, the lateral faces loaded with the field's shear tractions (x faces: tz = -+ G
// alpha y; y faces: tz = +- G alpha x). Quadratic tetrahedra hold the field exactly, and its
// stresses xz = -G alpha y, yz = G alpha x, linear in the section, at every node.
TEST(Patch, TorsionIsExactOnQuadraticTetrahedra) {
    const double alpha = 1e-4, G = kE / (2 * (1 + kNu)), lx = 0.4, ly = 0.3, lz = 1.0;
    auto mesh = fetest::box("tet10", {lx, ly, lz}, {2, 2, 5}, 0.3);
    const std::vector<std::int64_t> front = mesh->set_nodes("front");
    for (std::int64_t i : front) mesh->node_sets["front " + std::to_string(i)] = {i};
    Elasticity s(mesh, kE, kNu);
    s.clamp("back");
    for (std::int64_t i : front) {
        const double* x = &mesh->nodes[3 * std::size_t(i)];
        s.fix("front " + std::to_string(i), -alpha * x[1] * lz, alpha * x[0] * lz, 0.0);
    }
    const double ga = G * alpha;
    s.traction("left", [ga](double, double y, double) { return std::array<double, 3>{0, 0, ga * y}; });
    s.traction("right", [ga](double, double y, double) { return std::array<double, 3>{0, 0, -ga * y}; });
    s.traction("bottom", [ga](double x, double, double) { return std::array<double, 3>{0, 0, -ga * x}; });
    s.traction("top", [ga](double x, double, double) { return std::array<double, 3>{0, 0, ga * x}; });
    const StaticSolution r = s.solve();
    const double umax = alpha * lz * std::max(lx, ly), smax = ga * std::max(lx, ly);
    for (std::size_t i = 0; i < mesh->n_nodes(); ++i) {
        const double x = mesh->nodes[3 * i], y = mesh->nodes[3 * i + 1], z = mesh->nodes[3 * i + 2];
        EXPECT_NEAR(r.u[3 * i], -alpha * y * z, 1e-9 * umax) << "node " << i;
        EXPECT_NEAR(r.u[3 * i + 1], alpha * x * z, 1e-9 * umax) << "node " << i;
        EXPECT_NEAR(r.u[3 * i + 2], 0.0, 1e-9 * umax) << "node " << i;
        EXPECT_NEAR(r.stress[6 * i + 3], ga * x, 1e-7 * smax) << "node " << i;
        EXPECT_NEAR(r.stress[6 * i + 4], -ga * y, 1e-7 * smax) << "node " << i;
        for (int c : {0, 1, 2, 5}) EXPECT_NEAR(r.stress[6 * i + c], 0.0, 1e-7 * smax) << "node " << i;
    }
}

// A linear displacement held at the boundary nodes of tet10 cells whose inner mid-edge nodes
// are moved off their chords by up to 0.08 of a cell (curved edges, as Gmsh gives cells at a
// curved face): the inner nodes take the exact field and every nodal stress the uniform one,
// up to a Poisson's ratio of 0.4999 (where the volume change magnifies any shortfall: a rule of
// four points left the displacements 2.7e-4 short at 0.3, 1.7e-2 at 0.4999).
TEST(Patch, UniformStrainIsExactOnCurvedQuadraticTetrahedra) {
    auto mesh = fetest::box("tet10", {1.0, 1.0, 1.0}, {3, 3, 3});
    const std::size_t nn = mesh->n_nodes();
    std::vector<char> mid(nn, 0), edge(nn, 0);
    for (const auto& b : mesh->cells)
        for (std::size_t r = 0; r < b.conn.size(); r += 10)
            for (int a = 4; a < 10; ++a) mid[std::size_t(b.conn[r + std::size_t(a)])] = 1;
    std::uint32_t seed = 11;
    for (std::size_t i = 0; i < nn; ++i) {
        double* x = &mesh->nodes[3 * i];
        for (int k = 0; k < 3; ++k) edge[i] = edge[i] || x[k] < 1e-9 || x[k] > 1 - 1e-9;
        if (!mid[i] || edge[i]) continue;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1664525u + 1013904223u;
            x[k] += 0.08 / 3 * (double(seed >> 8) / double(1u << 24) * 2 - 1);
        }
    }
    const double grad[3][3] = {{1e-3, 2e-4, 1e-4}, {-5e-4, 3e-4, 0}, {2e-4, 0, -4e-4}};
    auto field = [&](const double* x, int i) { return grad[i][0] * x[0] + grad[i][1] * x[1] + grad[i][2] * x[2]; };
    for (std::size_t i = 0; i < nn; ++i)
        if (edge[i]) mesh->node_sets["p" + std::to_string(i)] = {std::int64_t(i)};
    for (const double nu : {0.3, 0.4999}) {
        Elasticity s(mesh, 1000.0, nu);
        for (std::size_t i = 0; i < nn; ++i) {
            if (!edge[i]) continue;
            const double* x = &mesh->nodes[3 * i];
            s.fix("p" + std::to_string(i), field(x, 0), field(x, 1), field(x, 2));
        }
        const StaticSolution r = s.solve();
        const double lam = 1000.0 * nu / ((1 + nu) * (1 - 2 * nu)), mu = 1000.0 / (2 * (1 + nu));
        const double tr = grad[0][0] + grad[1][1] + grad[2][2];
        const double want[6] = {lam * tr + 2 * mu * grad[0][0], lam * tr + 2 * mu * grad[1][1], lam * tr + 2 * mu * grad[2][2],
                                mu * (grad[1][2] + grad[2][1]), mu * (grad[0][2] + grad[2][0]), mu * (grad[0][1] + grad[1][0])};
        const double smax = std::abs(lam * tr) + 2 * mu * 1e-3;
        for (std::size_t i = 0; i < nn; ++i) {
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(r.u[3 * i + std::size_t(k)], field(&mesh->nodes[3 * i], k), 1e-14) << nu << " node " << i;
            for (int c = 0; c < 6; ++c) ASSERT_NEAR(r.stress[6 * i + std::size_t(c)], want[c], 1e-10 * smax) << nu << " node " << i;
        }
    }
}

// 1 x 0.1 m plane-stress cantilever, 0.05 m thick, 1000 N down at the free end.
StaticSolution cantilever(const std::shared_ptr<Mesh>& mesh, const SolverOptions& opt) {
    Elasticity s(mesh, kE, kNu, "plane_stress", 0.05);
    s.solver(opt);
    s.clamp("left");
    s.traction("right", {0.0, -1000.0 / (0.1 * 0.05), 0.0});
    return s.solve();
}

// Linear tetrahedra: a pulled bar's stresses stand close to their nodes' average and it does
// not bend; the same bar bent is said to bend, and its cells' stresses stand far off (one
// strain per cell across a linear stress); quadratic cells have no such measure.
TEST(Cantilever, LinearCellsSayWhatTheirStressesShow) {
    for (const char* type : {"tet4", "tet10"}) {
        auto mesh = fetest::box(type, {1.0, 0.1, 0.1}, {10, 2, 2});
        for (const bool bent : {false, true}) {
            Elasticity s(mesh, kE, kNu);
            s.clamp("left");
            s.traction("right", {bent ? 0.0 : 1e6, bent ? -1e6 : 0.0, 0.0});
            const StaticSolution r = s.solve();
            const bool linear = std::string(type) == "tet4";
            EXPECT_EQ(r.stiff_in_bending, bent && linear) << type;
            if (!linear) EXPECT_EQ(r.stress_jump, 0.0);
            else if (bent) EXPECT_GT(r.stress_jump, 1.0);
            else EXPECT_LT(r.stress_jump, 0.1);
        }
    }
}

TEST(Cantilever, TipDeflectionAndReactionMatchBeamTheory) {
    auto mesh = fetest::rect("quad9", 1.0, 0.1, 40, 4);
    const StaticSolution r = cantilever(mesh, {});
    const auto tip = mesh->node_sets.at("tip")[0];
    // Timoshenko: P L^3 / (3 E I) + P L / (k G A) = 0.4031 mm.
    EXPECT_NEAR(-r.u[std::size_t(tip) * 2 + 1], 0.4031e-3, 0.01 * 0.4031e-3);
    const auto R = r.reaction("left");
    EXPECT_NEAR(R[0], 0.0, 1e-6);
    EXPECT_NEAR(R[1], 1000.0, 1e-6);
    EXPECT_EQ(r.principal_stresses().size(), 3 * mesh->n_nodes());
    // Bending stress at the root, extreme fibre: M c / I = 1000 * 0.05 / 4.1667e-6 = 12 MPa
    // (the clamp adds a local concentration; the maximum lies near it).
    const auto sxx = r.stress_component("xx");
    const double peak = *std::max_element(sxx.begin(), sxx.end());
    EXPECT_GT(peak, 11e6);
    EXPECT_LT(peak, 16e6);
}

TEST(Cantilever, IterativeSolverAgreesWithDirect) {
    auto mesh = fetest::rect("quad4", 1.0, 0.1, 40, 4);
    const StaticSolution d = cantilever(mesh, {});
    SolverOptions it;
    it.method = "iterative";
    const StaticSolution c = cantilever(mesh, it);
    EXPECT_GT(c.iterations, 0);
    EXPECT_TRUE(c.converged);
    EXPECT_LT(c.residual, 1e-9);
    for (std::size_t i = 0; i < d.u.size(); ++i) EXPECT_NEAR(c.u[i], d.u[i], 1e-7 * 4e-4);
    // Diagonal preconditioning only (no room for an incomplete factor) still converges.
    it.amg_mb = 0;
    const StaticSolution j = cantilever(mesh, it);
    EXPECT_TRUE(j.converged);
    EXPECT_NEAR(j.u[2 * std::size_t(mesh->node_sets.at("tip")[0]) + 1],
                d.u[2 * std::size_t(mesh->node_sets.at("tip")[0]) + 1], 1e-6 * 4e-4);
    // The direct budget decides "auto": a zero budget gives the iterative solver.
    SolverOptions tight;
    tight.direct_mb = 0;
    EXPECT_GT(cantilever(mesh, tight).iterations, 0);
}

// The corner space of quadratic cells holds every linear field exactly (mid-edge and centre
// nodes interpolated from their cell's corners), leaves out the held unknowns, and its
// Galerkin matrix is P' K P.
TEST(TwoLevel, CornerSpaceHoldsLinearFieldsAndGalerkinIsPtKP) {
    for (const char* type : {"tet10", "quad9", "tri6"}) {
        const bool d3 = std::string(type) == "tet10";
        auto mesh = d3 ? fetest::box(type, {1.0, 0.5, 0.4}, {3, 2, 2}, 0.3) : fetest::rect(type, 1.0, 0.5, 4, 3, 0.3);
        Elasticity s(mesh, kE, kNu, d3 ? "" : "plane_stress", 1.0);
        s.clamp("left");
        std::vector<int> keep, where;
        Eigen::VectorXd uc;
        s.free_unknowns(keep, where, uc);
        const int dim = d3 ? 3 : 2;
        const SpMat P = corner_prolongation(*mesh, cell_list(*mesh), dim, where, int(keep.size()));
        ASSERT_EQ(P.rows(), Eigen::Index(keep.size())) << type;
        ASSERT_GT(P.cols(), 0) << type;
        ASSERT_LT(P.cols(), P.rows() / 2) << type;
        // The field 1 + 2x - y + 3z in every component, given on the free corner unknowns
        // (each coarse column has its corner's entry 1).
        auto field = [&](std::size_t i) {
            const double* x = &mesh->nodes[3 * (i / std::size_t(dim))];
            return 1 + 2 * x[0] - x[1] + 3 * x[2];
        };
        Eigen::VectorXd c(P.cols());
        for (int k = 0; k < P.cols(); ++k)
            for (SpMat::InnerIterator it(P, k); it; ++it)
                if (it.value() == 1.0) c[k] = field(std::size_t(keep[std::size_t(it.row())]));
        // Nodes beside the held end lose the held corners' share, as the field does there.
        const Eigen::VectorXd fine = P * c;
        for (std::size_t i = 0; i < keep.size(); ++i) {
            const std::size_t node = std::size_t(keep[i]) / std::size_t(dim);
            if (mesh->nodes[3 * node] < 0.5) continue;  // next to the held face
            EXPECT_NEAR(fine[Eigen::Index(i)], field(std::size_t(keep[i])), 1e-12) << type << " unknown " << i;
        }
        const SpMat K = restrict(s.stiffness_matrix(), keep, where);
        const Eigen::MatrixXd want = Eigen::MatrixXd(P.transpose() * K * P);
        EXPECT_LT((Eigen::MatrixXd(galerkin(K, P)) - want).norm(), 1e-12 * want.norm()) << type;
    }
}

// Two levels make CG on quadratic solids take a few tens of iterations where the incomplete
// factor took hundreds, to the direct solver's answer.
TEST(TwoLevel, QuadraticSolidsConvergeInFewIterations) {
    auto mesh = fetest::box("tet10", {1.0, 0.2, 0.2}, {20, 4, 4}, 0.2);
    auto run = [&](const SolverOptions& opt) {
        Elasticity s(mesh, kE, kNu);
        s.solver(opt);
        s.clamp("left");
        s.traction("right", {0.0, -1e6, 2e5});
        return s.solve();
    };
    SolverOptions direct, it;
    direct.method = "direct";
    it.method = "iterative";
    const StaticSolution d = run(direct), c = run(it);
    EXPECT_TRUE(c.converged);
    EXPECT_LT(c.iterations, 40);
    double umax = 0;
    for (double v : d.u) umax = std::max(umax, std::abs(v));
    for (std::size_t i = 0; i < d.u.size(); ++i) EXPECT_NEAR(c.u[i], d.u[i], 1e-8 * umax);
}

// Above 20000 unknowns the direct solver orders the nodes' graph instead of the matrix's:
// the same answer as CG's.
TEST(Cantilever, LargeDirectSolveAgreesWithIterative) {
    auto mesh = fetest::box("hex8", {1.0, 0.2, 0.2}, {60, 10, 10});
    auto solve = [&](const std::string& method) {
        Elasticity s(mesh, kE, kNu);
        SolverOptions opt;
        opt.method = method;
        opt.tolerance = 1e-12;
        s.solver(opt);
        s.clamp("left");
        s.traction("right", {0.0, -1e6, 2e5});
        return s.solve();
    };
    const StaticSolution d = solve("direct"), c = solve("iterative");
    ASSERT_GT(d.u.size(), 20000u);
    EXPECT_EQ(d.iterations, 0);
    EXPECT_LT(d.residual, 1e-10);
    double umax = 0;
    for (double v : d.u) umax = std::max(umax, std::abs(v));
    for (std::size_t i = 0; i < d.u.size(); ++i) ASSERT_NEAR(c.u[i], d.u[i], 1e-8 * umax) << i;
}

// A bar stretched by a prescribed end displacement d on symmetry supports: uniform stress
// E d / L and end reactions of +-E d A / L, nothing at the free unknowns. The held unknowns'
// values and reactions go around the reduced system, which the direct solver holds in its
// factor's order: small (the library's ordering) and above 20000 unknowns (the nodes', by
// nested dissection or, for the slender bar's small factor, AMD), direct and iterative.
TEST(Statics, PrescribedDisplacementGivesExactReactions) {
    struct Case {
        std::array<int, 3> cells;
        const char* method;
    };
    const double d = 1e-4, L = 2.0, area = 1.0 * 0.5;
    for (const Case& c : {Case{{8, 4, 2}, "direct"}, Case{{40, 16, 10}, "direct"}, Case{{160, 6, 6}, "direct"},
                          Case{{40, 16, 10}, "iterative"}}) {
        auto mesh = fetest::box("hex8", {L, 1.0, 0.5}, c.cells, 0.2);
        Elasticity s(mesh, kE, kNu);
        SolverOptions opt;
        opt.method = c.method;
        opt.tolerance = 1e-12;
        s.solver(opt);
        s.fix("left", 0.0, std::nullopt, std::nullopt);
        s.fix("bottom", std::nullopt, 0.0, std::nullopt);
        s.fix("back", std::nullopt, std::nullopt, 0.0);
        s.fix("right", d, std::nullopt, std::nullopt);
        const StaticSolution r = s.solve();
        const std::string what = std::to_string(3 * mesh->n_nodes()) + " unknowns, " + c.method;
        const double force = kE * d / L * area;
        EXPECT_NEAR(r.reaction("right")[0], force, 1e-7 * force) << what;
        EXPECT_NEAR(r.reaction("left")[0], -force, 1e-7 * force) << what;
        double interior = 0;
        for (std::size_t i = 0; i < mesh->n_nodes(); ++i) {
            const double x = mesh->nodes[3 * i];
            EXPECT_NEAR(r.u[3 * i], d * x / L, 1e-8 * d) << what << " node " << i;
            if (x > 1e-9 && x < L - 1e-9) interior = std::max(interior, std::abs(r.nodal_reaction[3 * i]));
        }
        EXPECT_LT(interior, 1e-6 * force) << what;
        EXPECT_NEAR(r.stress[0], kE * d / L, 1e-6 * kE * d / L) << what;
    }
}

// Above a Poisson's ratio of 0.4 linear simplices split their volume change: a static solve
// keeps the nodal term unassembled and iterates on the factor of the cells' own stiffness. Its
// displacements and reactions are those of the assembled sum solved directly, under a
// prescribed displacement and a load alike (the iterations' preconditioner in single
// precision); far towards 0.5 it solves the assembled sum itself (no iterations), as it does
// a slender bar, where the products' rounding leaves the iterations' true residual above the
// tolerance.
TEST(Statics, SplitVolumeChangeSolvesAsTheAssembledSum) {
    struct Case {
        const char* type;
        double nu;
        bool iterates;
        double length = 2.0;
        double digits = 1e-8;  // the slender bar's answer: to its condition's rounding
    };
    for (const Case& c : {Case{"tet4", 0.45, true}, Case{"tet4", 0.48, true}, Case{"tet4", 0.49, true},
                          Case{"tri3", 0.45, true}, Case{"tet4", 0.4999, false}, Case{"tet4", 0.45, false, 200.0, 1e-6}}) {
        const bool d3 = std::string(c.type) == "tet4";
        auto mesh = d3 ? fetest::box(c.type, {c.length, 1.0, 0.5}, {c.length > 2 ? 80 : 8, 4, 3}, 0.25)
                       : fetest::rect(c.type, 2.0, 1.0, 12, 6, 0.25);
        Elasticity s(mesh, kE, c.nu, d3 ? "" : "plane_strain");
        SolverOptions opt;
        opt.method = "direct";
        s.solver(opt);
        s.clamp("left");
        s.fix("right", std::nullopt, -1e-4, std::nullopt);
        s.traction("top", {2e8, 0.0, -1e8});
        const StaticSolution r = s.solve();
        std::vector<int> keep, where;
        Eigen::VectorXd uc;
        s.free_unknowns(keep, where, uc);
        const SpMat K = s.stiffness_matrix();
        const Eigen::VectorXd f = s.external_load(), kuc = K * uc;
        Eigen::VectorXd rhs(Eigen::Index(keep.size()));
        for (std::size_t i = 0; i < keep.size(); ++i) rhs[Eigen::Index(i)] = f[keep[i]] - kuc[keep[i]];
        const Eigen::SimplicialLDLT<SpMat> ldlt(restrict(K, keep, where));
        const Eigen::VectorXd uf = ldlt.solve(rhs);
        Eigen::VectorXd u = uc;
        for (std::size_t i = 0; i < keep.size(); ++i) u[keep[i]] = uf[Eigen::Index(i)];
        const Eigen::VectorXd reaction = K * u - f;
        const std::string what = std::string(c.type) + " at " + std::to_string(c.nu);
        EXPECT_EQ(r.iterations > 0, c.iterates) << what;
        EXPECT_TRUE(r.converged) << what;
        const Eigen::Map<const Eigen::VectorXd> ru(r.u.data(), Eigen::Index(r.u.size())),
            rr(r.nodal_reaction.data(), Eigen::Index(r.nodal_reaction.size()));
        EXPECT_LT((ru - u).cwiseAbs().maxCoeff(), c.digits * u.cwiseAbs().maxCoeff()) << what;
        EXPECT_LT((rr - reaction).cwiseAbs().maxCoeff(), 10 * c.digits * reaction.cwiseAbs().maxCoeff()) << what;
    }
}

// The split solve's factor is that of the cells with the whole of lambda on their own volume
// change (the plain element's), with a step of Jacobi before and after it: 14 and 36
// iterations at 0.45 and 0.49 on this bar, where the factor alone takes 20 and 60 and the
// cells' own stiffness 25 and 92; its products stay those of the cells' own stiffness and the
// nodal term, so that a slender cantilever's deflections are those of the assembled sum to the
// digits of its rounding.
TEST(Statics, SplitVolumeChangeIteratesOnThePlainElementsFactor) {
    struct Case {
        double nu;
        int most;  // iterations
    };
    for (const Case& c : {Case{0.45, 16}, Case{0.49, 40}}) {
        const double nu = c.nu;
        auto mesh = fetest::box("tet4", {1.0, 0.2, 0.1}, {40, 8, 4}, 0.2);
        Elasticity s(mesh, kE, nu);
        SolverOptions opt;
        opt.method = "direct";
        s.solver(opt);
        s.clamp("left");
        s.traction("right", {0.0, -1e6, 0.0});
        const StaticSolution r = s.solve();
        std::vector<int> keep, where;
        Eigen::VectorXd uc;
        s.free_unknowns(keep, where, uc);
        const SpMat K = s.stiffness_matrix();
        const Eigen::VectorXd f = s.external_load();
        Eigen::VectorXd rhs(Eigen::Index(keep.size()));
        for (std::size_t i = 0; i < keep.size(); ++i) rhs[Eigen::Index(i)] = f[keep[i]];
        const Eigen::VectorXd uf = Eigen::SimplicialLDLT<SpMat>(restrict(K, keep, where)).solve(rhs);
        Eigen::VectorXd u = uc;
        for (std::size_t i = 0; i < keep.size(); ++i) u[keep[i]] = uf[Eigen::Index(i)];
        const Eigen::Map<const Eigen::VectorXd> ru(r.u.data(), Eigen::Index(r.u.size()));
        const std::string what = "nu " + std::to_string(nu);
        EXPECT_GT(r.iterations, 0) << what;
        EXPECT_LE(r.iterations, c.most) << what;
        EXPECT_TRUE(r.converged) << what;
        EXPECT_LT((ru - u).cwiseAbs().maxCoeff(), 1e-10 * u.cwiseAbs().maxCoeff()) << what;
    }
}

// The iterations of a split volume change ask the model's stop test, each of them: a test that
// answers true during them ends the solve; a model held nowhere is refused as the direct
// solve refuses it.
TEST(Statics, SplitVolumeChangeIterationsStopAndRefuseAFreeModel) {
    auto mesh = fetest::box("tet4", {2.0, 1.0, 0.5}, {8, 4, 3}, 0.25);
    auto model = [&] {
        auto s = std::make_unique<Elasticity>(mesh, kE, 0.45);
        s->clamp("left");
        s->traction("right", {0.0, -1e6, 0.0});
        return s;
    };
    int calls = 0;
    auto s = model();
    s->set_cancel([&calls] { return ++calls < 0; });
    const StaticSolution r = s->solve();
    ASSERT_GT(r.iterations, 5);
    EXPECT_GT(calls, r.iterations);
    int asked = 0;
    auto again = model();
    again->set_cancel([&asked, &calls] { return ++asked == calls - 3; });  // within the iterations
    EXPECT_THROW(again->solve(), Cancelled);
    Elasticity free(mesh, kE, 0.45);
    free.traction("right", {0.0, -1e6, 0.0});
    EXPECT_THROW(free.solve(), InputError);
}

// A block clamped on the left and held by rollers below (y) and behind (z), pulled on the
// right: each support carries only the directions it holds, the edge nodes that the rollers
// share with the clamp count for the clamp (fixed first), and together they balance the load.
TEST(Statics, EachSupportCarriesTheDirectionsItHoldsOnce) {
    auto mesh = fetest::box("hex8", {2.0, 1.0, 0.5}, {4, 2, 2}, 0.2);
    Elasticity s(mesh, kE, kNu);
    s.clamp("left");
    s.fix("bottom", std::nullopt, 0.0, std::nullopt);
    s.fix("back", std::nullopt, std::nullopt, 0.0);
    const std::array<double, 3> t{1e6, 2e5, -3e5};
    s.traction("right", t);
    const StaticSolution r = s.solve();
    ASSERT_EQ(r.supports.sets.size(), 3u);
    EXPECT_EQ(r.supports.sets[0].first, "left");
    EXPECT_EQ(r.supports.shared, 3u + 3u);  // the nodes of the edges left-bottom (y) and left-back (z)
    const auto left = r.reaction("left"), bottom = r.reaction("bottom"), back = r.reaction("back");
    EXPECT_EQ(bottom[0], 0.0);
    EXPECT_EQ(bottom[2], 0.0);
    EXPECT_EQ(back[0], 0.0);
    EXPECT_EQ(back[1], 0.0);
    for (int k = 0; k < 3; ++k) {
        const double load = t[std::size_t(k)] * 1.0 * 0.5;
        EXPECT_NEAR(left[std::size_t(k)] + bottom[std::size_t(k)] + back[std::size_t(k)], -load, 1e-8 * 5e5) << k;
    }
    EXPECT_EQ(r.reaction("right"), std::vector<double>(3, 0.0));  // holds nothing
    EXPECT_THROW(r.reaction("nowhere"), InputError);
}

TEST(Cantilever, CancellationStopsTheSolve) {
    auto mesh = fetest::rect("quad4", 1.0, 0.1, 40, 4);
    for (const char* method : {"direct", "iterative"}) {
        Elasticity s(mesh, kE, kNu, "plane_stress", 0.05);
        SolverOptions opt;
        opt.method = method;
        s.solver(opt);
        s.clamp("left");
        s.traction("right", {0.0, -1e5, 0.0});
        int calls = 0;
        s.set_cancel([&calls] { return ++calls > 1; });
        EXPECT_THROW(s.solve(), Cancelled) << method;
        s.set_cancel([] { return false; });
        EXPECT_NO_THROW(s.solve());
    }
}

// The loops before the factorisation (loads, the matrix's layout and its element matrices
// on every thread, the split of the unknowns) ask the run's stop test as they go (once its
// 20 ms have passed: the test waits them out first): a test that answers true, or throws,
// ends each of them; without a stop test in place they run to the end, and a stopped
// assembly leaves nothing half made for the next run.
TEST(StopScope, TheLoopsOfASolveAskTheRunsStopTest) {
    auto mesh = fetest::box("tet10", {1.0, 1.0, 1.0}, {8, 8, 8});
    set_threads(4);
    struct Interrupt : std::runtime_error {
        Interrupt() : std::runtime_error("interrupted") {}
    };
    const std::pair<const char*, std::function<void(Elasticity&)>> loops[] = {
        {"assembly", [](Elasticity& s) { s.stiffness_matrix(); }},
        {"body load", [](Elasticity& s) { s.external_load(); }},
        {"split", [](Elasticity& s) {
             std::vector<int> keep, where;
             Eigen::VectorXd uc;
             s.free_unknowns(keep, where, uc);
         }},
    };
    Eigen::Index entries = 0;
    for (const auto& [what, loop] : loops) {
        Elasticity s(mesh, kE, kNu);
        s.body_force({0.0, 0.0, -1e5});
        int asked = 0;
        {
            const CancelFn yes = [&asked] { return ++asked > 0; };
            StopScope stops(yes);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            EXPECT_THROW(loop(s), Cancelled) << what;
        }
        EXPECT_EQ(asked, 1) << what;  // once stopped, the loops leave without asking again
        {
            const CancelFn fails = []() -> bool { throw Interrupt(); };
            StopScope stops(fails);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            EXPECT_THROW(loop(s), Interrupt) << what;
        }
        EXPECT_NO_THROW(loop(s)) << what;  // no stop test in place
        if (!entries) entries = s.stiffness_matrix().nonZeros();
    }
    set_threads(0);
    Elasticity again(mesh, kE, kNu);
    EXPECT_EQ(again.stiffness_matrix().nonZeros(), entries);  // on any number of threads
}

// The stiffness of a block clamped on the left, restricted to its free unknowns.
SpMat clamped_stiffness(const std::shared_ptr<Mesh>& mesh) {
    Elasticity s(mesh, kE, kNu);
    s.clamp("left");
    std::vector<int> keep, where;
    Eigen::VectorXd uc;
    s.free_unknowns(keep, where, uc);
    return restrict(s.stiffness_matrix(), keep, where);
}

// A large direct factorisation runs on a helper thread while the caller asks for
// cancellation every 50 ms: a cancel request ends compute() without waiting for CHOLMOD, and
// the same solver then factors again, asking all the while, to the right solution.
TEST(LinearSolver, LongFactorisationsCanBeCancelled) {
    const SpMat K = clamped_stiffness(fetest::box("tet10", {1.0, 1.0, 1.0}, {10, 10, 10}));  // about a second to factorise
    ASSERT_GT(K.nonZeros(), 500000);  // large enough for the helper thread
    const Eigen::VectorXd b = Eigen::VectorXd::Ones(K.rows());
    SolverOptions direct;
    direct.method = "direct";

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    bool armed = true;
    int calls = 0;
    LinearSolver ls(direct, [&] {
        ++calls;
        return armed && clock::now() - start > std::chrono::milliseconds(300);
    });
    try {
        ls.compute(K);  // a factorisation quicker than 0.3 s leaves nothing to cancel
    } catch (const Cancelled&) {
        EXPECT_LT(std::chrono::duration<double>(clock::now() - start).count(), 1.0);
        armed = false;
        calls = 0;
        ls.compute(K);
        EXPECT_GE(calls, 3);  // asked while it factorised
    }
    SolveInfo info;
    const Eigen::VectorXd x = ls.solve(b, info);
    Eigen::VectorXd r;
    multiply(K, x, r);
    EXPECT_LT((r - b).norm(), 1e-8 * b.norm());
}

// A dense block of 1,000 unknowns (one supernode, stored in narrower runs) below a chain
// of 3,000 that couples into it at several places: the direct solve, on the matrix itself
// and on a shared one held in the factor's order, is exact to round-off.
// A chain of nc unknowns, every `every`-th coupled to one of a dense block of nd after them
// (whose factor is one wide supernode); positive definite, but for a pivot of -1 times its
// own at `negative` (none when -1).
SpMat chain_and_block(int nc, int nd, int every, int negative = -1) {
    std::vector<Eigen::Triplet<double>> t;
    auto sign = [negative](int i) { return i == negative ? -1.0 : 1.0; };
    for (int i = 0; i < nc; ++i) {
        t.emplace_back(i, i, 4.0 * sign(i));
        if (i + 1 < nc) t.emplace_back(i + 1, i, -1.0), t.emplace_back(i, i + 1, -1.0);
        if (i % every == 0) {
            const int j = nc + (i * 7) % nd;
            t.emplace_back(j, i, -0.5), t.emplace_back(i, j, -0.5);
        }
    }
    for (int i = 0; i < nd; ++i)
        for (int j = 0; j < nd; ++j)
            t.emplace_back(nc + i, nc + j,
                           i == j ? nd * sign(nc + i) : std::cos(0.37 * i + 1.1 * j) * std::cos(1.1 * i + 0.37 * j));
    SpMat A(nc + nd, nc + nd);
    A.setFromTriplets(t.begin(), t.end());
    return A;
}

Eigen::VectorXd smooth_load(int n) {
    Eigen::VectorXd b(n);
    for (int i = 0; i < n; ++i) b[i] = std::sin(0.01 * i) + 1.0;
    return b;
}

SolverOptions direct_only() {
    SolverOptions o;
    o.method = "direct";
    return o;
}

TEST(LinearSolver, WideSupernodesSolveExactly) {
    const int nd = 1000, nc = 3000, n = nd + nc;
    const SpMat A = chain_and_block(nc, nd, 97);
    const Eigen::VectorXd b = smooth_load(n);
    const SolverOptions direct = direct_only();
    for (bool shared : {false, true}) {
        LinearSolver ls(direct, nullptr);
        if (shared) ls.compute(std::make_shared<const SpMat>(A));
        else ls.compute(A);
        SolveInfo info;
        const Eigen::VectorXd x = ls.solve(b, info);
        Eigen::VectorXd r;
        multiply(A, x, r);
        EXPECT_LT((r - b).norm(), 1e-13 * b.norm()) << (shared ? "shared" : "own");
    }
}

// The solves with a factor on threads (the subtrees of its elimination tree side by side, the
// large supernodes above them shared out) give one thread's answer to the last bit, and an
// exact one.
TEST(LinearSolver, SolvesOnThreadsGiveTheSerialAnswer) {
    const SpMat K = clamped_stiffness(fetest::box("tet4", {1.0, 1.0, 1.0}, {14, 14, 14}, 0.2));
    const Eigen::VectorXd b = smooth_load(int(K.rows()));
    LinearSolver ls(direct_only(), nullptr);
    ls.compute(K);
    SolveInfo info;
    set_threads(1);
    const Eigen::VectorXd serial = ls.solve(b, info);
    Eigen::VectorXd r;
    multiply(K, serial, r);
    EXPECT_LT((r - b).norm(), 1e-12 * b.norm());
    for (int threads : {2, 4, 7}) {
        set_threads(threads);
        const Eigen::VectorXd x = ls.solve(b, info);
        EXPECT_EQ((x - serial).cwiseAbs().maxCoeff(), 0.0) << threads;
    }
    set_threads(0);
}

// A factor rounded to single precision solves to its seven digits, not to double's, the same
// answer on any number of threads, while the products stay those of the matrix in double; the
// next factorisation is in double precision again, and a factor whose values would leave
// single precision's range stays in double.
TEST(LinearSolver, SinglePrecisionFactorSolvesApproximately) {
    const SpMat K = clamped_stiffness(fetest::box("tet4", {1.0, 1.0, 1.0}, {10, 10, 10}, 0.2));
    const Eigen::VectorXd b = smooth_load(int(K.rows()));
    const auto error = [&](const Eigen::VectorXd& x) {
        Eigen::VectorXd r;
        multiply(K, x, r);
        return (r - b).norm() / b.norm();
    };
    LinearSolver ls(direct_only(), nullptr);
    ls.compute(std::make_shared<const SpMat>(K));
    SolveInfo info;
    const Eigen::VectorXd exact = ls.solve(b, info);
    ASSERT_LT(error(exact), 1e-12);
    ASSERT_TRUE(ls.single_precision());
    set_threads(1);
    const Eigen::VectorXd serial = ls.solve(b, info);
    EXPECT_GT((serial - exact).norm(), 1e-9 * exact.norm());
    EXPECT_LT((serial - exact).norm(), 1e-3 * exact.norm());
    for (int threads : {2, 4}) {
        set_threads(threads);
        EXPECT_EQ((ls.solve(b, info) - serial).cwiseAbs().maxCoeff(), 0.0) << threads;
    }
    set_threads(0);
    EXPECT_LT((ls.product(exact) - b).norm(), 1e-12 * b.norm());
    // Factorised afresh (a kept analysis), the values are in double precision again.
    ls.release();
    ls.refactor();
    EXPECT_LT(error(ls.solve(b, info)), 1e-12);

    const SpMat huge = K * 1e70;
    LinearSolver out_of_range(direct_only(), nullptr);
    out_of_range.compute(huge);
    EXPECT_FALSE(out_of_range.single_precision());
    Eigen::VectorXd r;
    multiply(huge, out_of_range.solve(b, info), r);
    EXPECT_LT((r - b).norm(), 1e-12 * b.norm());
}

// The largest eigenvalue of D^-1 K by ten Lanczos steps is within a few per cent of the dense
// one (tet4 stiffness, its diagonal), above it rather than below. A Jacobi step around an
// inner preconditioner: around an exact solve it gives the exact solve (its error is the
// product of the three steps' errors, the middle one nothing), around a symmetric one it is
// symmetric, and it stays definite below twice over the largest eigenvalue, not beyond.
TEST(Smoothing, JacobiStepAroundAnInnerPreconditioner) {
    const SpMat K = clamped_stiffness(fetest::box("tet4", {1.0, 0.5, 0.5}, {6, 3, 3}, 0.2));
    const Eigen::Index n = K.rows();
    const Eigen::VectorXd d = K.diagonal();
    const Product apply = [&](const Eigen::VectorXd& x, Eigen::VectorXd& y) { multiply(K, x, y); };
    const Eigen::VectorXd s = d.cwiseSqrt().cwiseInverse();
    const Eigen::MatrixXd scaled = s.asDiagonal() * Eigen::MatrixXd(K) * s.asDiagonal();
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(scaled);
    const double top = eig.eigenvalues()[n - 1];
    const double estimate = largest_scaled_eigenvalue(apply, d, 10);
    EXPECT_GE(estimate, 0.99 * top);
    EXPECT_LE(estimate, 1.05 * top);
    EXPECT_NEAR(largest_scaled_eigenvalue(apply, d, int(n)), top, 1e-8 * top);
    EXPECT_EQ(largest_scaled_eigenvalue(apply, d, 0), 0.0);

    const Eigen::SimplicialLDLT<SpMat> exact(K);
    const Eigen::VectorXd b = smooth_load(int(n));
    const Eigen::VectorXd x = exact.solve(b);
    const auto solve = [&](const Eigen::VectorXd& r) -> Eigen::VectorXd { return exact.solve(r); };
    EXPECT_LT((smoothed(apply, solve, d, 1.5 / estimate)(b) - x).norm(), 1e-10 * x.norm());

    // A symmetric inner preconditioner that misses the oscillating fields: the solve of K with
    // its own diagonal doubled.
    SpMat stiffer = K;
    for (Eigen::Index i = 0; i < n; ++i) stiffer.coeffRef(i, i) *= 2;
    const Eigen::SimplicialLDLT<SpMat> near(stiffer);
    const Precondition inner = [&](const Eigen::VectorXd& r) -> Eigen::VectorXd { return near.solve(r); };
    const Precondition m = smoothed(apply, inner, d, 1.5 / estimate);
    Eigen::VectorXd u(n), v(n);
    for (Eigen::Index i = 0; i < n; ++i) u[i] = std::cos(1.3 * double(i)), v[i] = std::sin(0.2 * double(i)) + 0.5;
    EXPECT_NEAR(u.dot(m(v)), v.dot(m(u)), 1e-12 * u.norm() * m(v).norm());
    Eigen::VectorXd with, without;
    const int smoothed_its = conjugate_gradients(apply, m, b, 1e-10, 500, nullptr, with);
    const int plain_its = conjugate_gradients(apply, inner, b, 1e-10, 500, nullptr, without);
    EXPECT_LT((with - x).norm(), 1e-8 * x.norm());
    EXPECT_LT(smoothed_its, plain_its);
    // The top eigenvector of D^-1 K: definite at 1.9 over the largest eigenvalue, not at 2.5.
    const Eigen::VectorXd w = s.cwiseProduct(eig.eigenvectors().col(n - 1));
    const Precondition none = [](const Eigen::VectorXd& r) -> Eigen::VectorXd { return Eigen::VectorXd::Zero(r.size()); };
    const Eigen::VectorXd kw = K * w;
    EXPECT_GT(kw.dot(smoothed(apply, none, d, 1.9 / top)(kw)), 0.0);
    EXPECT_LT(kw.dot(smoothed(apply, none, d, 2.5 / top)(kw)), 0.0);
}

// The factorisation on threads (subtrees of the elimination tree apart, the wide supernode at
// the root shared out) gives the serial answer to round-off, and a pivot that is not positive
// in either part refuses the matrix. No dense kernel is called with arguments it refuses (it
// would say so on the standard output and do nothing), here or where an update is formed a run
// of its rows at a time (a dense block of more than 2,048 rows below a 64-column run).
TEST(LinearSolver, FactorisationOnThreadsGivesTheSerialAnswer) {
    const int nd = 600, nc = 4000, n = nd + nc;
    const SpMat A = chain_and_block(nc, nd, 13);
    const Eigen::VectorXd b = smooth_load(n);
    const SolverOptions direct = direct_only();
    auto solve = [&](const SpMat& M, int threads) {
        set_threads(threads);
        LinearSolver ls(direct, nullptr);
        ls.compute(M);
        SolveInfo info;
        return Eigen::VectorXd(ls.solve(b, info));
    };
    testing::internal::CaptureStdout();
    const Eigen::VectorXd serial = solve(A, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (int threads : {2, 5}) {
        testing::internal::CaptureStdout();
        const Eigen::VectorXd x = solve(A, threads);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << threads;
        EXPECT_LT((x - serial).norm(), 1e-13 * serial.norm()) << threads;
        Eigen::VectorXd r;
        multiply(A, x, r);
        EXPECT_LT((r - b).norm(), 1e-13 * b.norm()) << threads;
    }
    {
        const SpMat D = chain_and_block(200, 2200, 13);
        const Eigen::VectorXd bd = smooth_load(2400);
        for (int threads : {1, 3}) {
            set_threads(threads);
            LinearSolver ls(direct, nullptr);
            testing::internal::CaptureStdout();
            ls.compute(D);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << threads;
            SolveInfo info;
            Eigen::VectorXd r;
            multiply(D, ls.solve(bd, info), r);
            EXPECT_LT((r - bd).norm(), 1e-13 * bd.norm()) << threads;
        }
    }
    for (int negative : {3000, nc + 300})
        for (int threads : {1, 5}) EXPECT_THROW(solve(chain_and_block(nc, nd, 13, negative), threads), InputError) << negative << " " << threads;
    set_threads(0);
}

// Fresh storage of a factor's values is made resident at once, all of it and nothing outside
// it: from an address off a page's start, across several tables of pages, on threads and on
// one, and for less than a page.
TEST(LinearSolver, FactorStorageIsPopulatedWhole) {
    const long page = sysconf(_SC_PAGESIZE);
    for (const auto& [count, threads] : {std::pair{std::size_t(900000), 4}, {std::size_t(900000), 1}, {std::size_t(5), 3}}) {
        // Mapped apart, so that no page of it is resident before.
        const std::size_t bytes = (count * sizeof(double) / std::size_t(page) + 3) * std::size_t(page);
        void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        char* base = static_cast<char*>(map);
        double* x = reinterpret_cast<double*>(base + page + 24);
        populate(x, count, threads);
        std::vector<unsigned char> resident(bytes / std::size_t(page));
        ASSERT_EQ(mincore(map, bytes, resident.data()), 0);
        const std::size_t last = (std::size_t(page) + 24 + count * sizeof(double) - 1) / std::size_t(page);
        for (std::size_t p = 0; p < resident.size(); ++p)
            EXPECT_EQ(resident[p] & 1, p >= 1 && p <= last ? 1 : 0) << count << " " << threads << " page " << p;
        munmap(map, bytes);
    }
}

// The resident pages of a block about to be freed move, contents and all, into fresh
// storage from its first whole page on, the storage's other pages populated: the block reads
// as zeros where they were, pages never written and short runs stay, and what the storage
// cannot take goes back to the system.
TEST(LinearSolver, SparePagesMoveIntoFreshStorage) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE)), per = page / sizeof(double);
    auto fresh = [](std::size_t bytes) {
        void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(m, MAP_FAILED);
        return static_cast<double*>(m);
    };
    auto resident = [page](void* m, std::size_t bytes) {
        std::vector<unsigned char> r(bytes / page);
        EXPECT_EQ(mincore(m, bytes, r.data()), 0);
        std::size_t sum = 0;
        for (unsigned char v : r) sum += v & 1;
        return sum;
    };
    // A block of 1,600 pages of which pages 0-599, 800-1,399, 1,450-1,549 (a run too short to
    // move) and the last are written: pages 1-599 and 800-1,399 are kept, the others stay.
    const std::size_t sb = 1600 * page;
    const auto written = [](std::size_t p) {
        return p < 600 || (p >= 800 && p < 1400) || (p >= 1450 && p < 1550) || p == 1599;
    };
    for (const std::size_t pages : {std::size_t(1300), std::size_t(5)}) {
        double* src = fresh(sb);
        for (std::size_t p = 0; p < 1600; ++p)
            if (written(p))
                for (std::size_t i = p * per; i < (p + 1) * per; ++i) src[i] = double(i);
        SparePages spare;
        spare.keep(reinterpret_cast<char*>(src) + 24, sb - 32);
        ASSERT_EQ(spare.bytes(), 1199 * page);
        for (std::size_t p : {std::size_t(0), std::size_t(1450), std::size_t(1599)})
            EXPECT_EQ(src[p * per + 3], double(p * per + 3)) << p;  // stayed
        for (std::size_t p : {std::size_t(1), std::size_t(599), std::size_t(800), std::size_t(1399)})
            EXPECT_EQ(src[p * per + 3], 0.0) << p;  // moved away
        const std::size_t db = (pages + 2) * page;
        double* dst = fresh(db);
        populate(dst + per / 2, pages * per, 3, spare);  // off a page's start
        EXPECT_EQ(spare.bytes(), 0u);
        EXPECT_EQ(resident(dst, db), pages + 1) << pages;
        // The storage's whole pages 1, 2, ... hold the block's pages 1-599, then 800-1,399.
        const std::size_t moved = std::min<std::size_t>(1199, pages - 1);
        for (std::size_t k = 0; k < moved; ++k) {
            const std::size_t from = k < 599 ? k + 1 : k - 599 + 800;
            EXPECT_EQ(dst[(k + 1) * per + 5], double(from * per + 5)) << k;
        }
        EXPECT_EQ(dst[(moved + 1) * per], 0.0);  // fresh beyond them
        munmap(dst, db);
        munmap(src, sb);
    }
    // Less than a page keeps nothing.
    double* small = fresh(page);
    SparePages none;
    none.keep(small + 1, page / 2);
    EXPECT_EQ(none.bytes(), 0u);
    munmap(small, page);
}

// A x = b solved directly on `threads` threads from a copy of A and from A handed over to
// the solver alone (whose pages it may take): the two answers, in that order.
std::array<Eigen::VectorXd, 2> solve_copied_and_handed_over(const SpMat& A, const Eigen::VectorXd& b, int threads) {
    set_threads(threads);
    std::array<Eigen::VectorXd, 2> x;
    for (int handed : {0, 1}) {
        LinearSolver ls(direct_only(), nullptr);
        if (handed) ls.compute(std::make_shared<const SpMat>(A));
        else ls.compute(A);
        SolveInfo info;
        x[std::size_t(handed)] = ls.solve(b, info);
    }
    set_threads(0);
    return x;
}

// A large matrix held by the solver alone leaves its pages to the factor's values: every
// value is written, so the answer is that of a factor in fresh storage to the last bit.
TEST(LinearSolver, FactorOnAMatrixsPagesGivesTheSameAnswer) {
    const SpMat A = chain_and_block(3000, 1000, 97);
    ASSERT_GT(A.nonZeros(), 500000);
    const auto x = solve_copied_and_handed_over(A, smooth_load(int(A.rows())), 1);
    EXPECT_EQ((x[1] - x[0]).cwiseAbs().maxCoeff(), 0.0);
}

// A matrix large enough to be ordered on its nodes, whose analysis lays out copies of its
// pattern of several megabytes (their pages kept from copy to copy and for the factor): the
// answer is the same whether the factor also takes the matrix's pages or not, and solves it.
TEST(LinearSolver, AnalysisKeepingItsCopiesPagesSolves) {
    auto mesh = fetest::box("tet10", {1.0, 1.0, 1.0}, {12, 12, 12});
    Elasticity s(mesh, kE, kNu);
    SpMat K = s.stiffness_matrix();
    ASSERT_GT(K.rows(), 40000);
    ASSERT_GT(K.nonZeros(), 3000000);
    const double shift = 1e-3 * K.diagonal().maxCoeff();  // held as if on springs
    for (Eigen::Index i = 0; i < K.rows(); ++i) K.coeffRef(i, i) += shift;
    const Eigen::VectorXd b = smooth_load(int(K.rows()));
    const auto x = solve_copied_and_handed_over(K, b, 2);
    Eigen::VectorXd r;
    multiply(K, x[1], r);
    EXPECT_LT((r - b).norm(), 1e-9 * b.norm());
    EXPECT_LT((x[1] - x[0]).norm(), 1e-12 * x[0].norm());
}

// The restriction made in a matrix's own storage holds the entries restrict() gives, in the
// same storage where the unknowns kept are in ascending order, and in a copy otherwise.
TEST(Restrict, InPlaceGivesTheSameMatrix) {
    auto mesh = fetest::box("tet10", {1.0, 1.0, 1.0}, {2, 2, 2});
    Elasticity s(mesh, kE, kNu);
    const SpMat K = s.stiffness_matrix();
    const int n = int(K.rows());
    auto with = [&](std::vector<int> keep) {
        std::vector<int> where(std::size_t(n), -1);
        for (std::size_t i = 0; i < keep.size(); ++i) where[std::size_t(keep[i])] = int(i);
        return std::pair{keep, where};
    };
    std::vector<int> odd, last_first;
    std::vector<int> all(static_cast<std::size_t>(n));
    for (int i = 1; i < n - 1; i += 2) odd.push_back(i);  // the first and last dropped
    std::iota(all.begin(), all.end(), 0);
    last_first = odd;
    std::swap(last_first.front(), last_first.back());
    const std::vector<std::pair<std::vector<int>, bool>> cases{{odd, true}, {all, true}, {last_first, false}};
    for (const auto& [keep, in_place] : cases) {
        const auto [k, where] = with(keep);
        const SpMat expected = restrict(K, k, where);
        SpMat A = K;
        const double* storage = A.valuePtr();
        restrict_in_place(A, k, where);
        ASSERT_EQ(A.rows(), Eigen::Index(keep.size()));
        ASSERT_EQ(A.cols(), Eigen::Index(keep.size()));
        EXPECT_TRUE(A.isCompressed());
        EXPECT_EQ(A.valuePtr() == storage, in_place);
        ASSERT_EQ(A.nonZeros(), expected.nonZeros());
        EXPECT_TRUE(std::equal(A.outerIndexPtr(), A.outerIndexPtr() + A.cols() + 1, expected.outerIndexPtr()));
        EXPECT_TRUE(std::equal(A.innerIndexPtr(), A.innerIndexPtr() + A.nonZeros(), expected.innerIndexPtr()));
        EXPECT_TRUE(std::equal(A.valuePtr(), A.valuePtr() + A.nonZeros(), expected.valuePtr()));
    }
}

// A Newton run's tangent filled in place, in a factor's order, at the places kept for its
// pattern: the lower triangle of the restricted matrix as assemble() gives it, the same bits
// on one thread and on five and when the places are reused; places made for another pattern
// are laid out afresh (a coupling added beside the cells' ones), an entry outside the
// pattern is reported, and one too far down its column to keep is found by search.
TEST(AssembleInto, KeptPlacesGiveTheRestrictedLowerTriangle) {
    auto mesh = fetest::box("tet10", {1.0, 1.0, 1.0}, {2, 2, 1});
    const std::vector<CellRef> cells = cell_list(*mesh);
    const auto elem = [](const CellRef& c, RowMat& ke) {
        for (Eigen::Index r = 0; r < ke.rows(); ++r)
            for (Eigen::Index j = 0; j < ke.cols(); ++j)
                ke(r, j) = (r == j ? 10.0 : 0.0) + 1.0 / double(1 + r + j) + 0.01 * double(c.index % 7);
    };
    const SpMat K = assemble(*mesh, cells, 3, elem, true);
    const int n = int(K.rows());
    std::vector<int> where(std::size_t(n), -1), keep;
    for (int i = 0; i < n; ++i)
        if (i % 5 != 0) where[std::size_t(i)] = int(keep.size()), keep.push_back(i);
    const SpMat Kff = restrict(K, keep, where);
    const int nf = int(keep.size());
    // at: the factor's order, free unknown f at row at[f]; with pad, rows [1, 1 + pad) are
    // coupled with row 0 alone and the rest come after them.
    auto lower = [&](const std::vector<int>& at, int pad, std::vector<Eigen::Triplet<double>> extra) {
        std::vector<Eigen::Triplet<double>> t = std::move(extra);
        for (Eigen::Index j = 0; j < Kff.outerSize(); ++j)
            for (SpMat::InnerIterator e(Kff, j); e; ++e) {
                const int r = at[std::size_t(e.row())], c = at[std::size_t(j)];
                if (r >= c) t.emplace_back(r, c, e.value());
            }
        for (int r = 1; r <= pad; ++r) t.emplace_back(r, 0, 0.0), t.emplace_back(r, r, 0.0);
        SpMat S(nf + pad, nf + pad);
        S.setFromTriplets(t.begin(), t.end());
        return S;
    };
    ASSERT_NE(nf % 37, 0);
    std::vector<int> at(static_cast<std::size_t>(nf));
    for (int f = 0; f < nf; ++f) at[std::size_t(f)] = int((std::int64_t(f) * 37) % nf);  // nf is no multiple of 37
    const SpMat expected = lower(at, 0, {});
    auto filled = [&](SpMat S, KeptPlaces& places, int threads, bool inside = true) {
        set_threads(threads);
        std::fill(S.valuePtr(), S.valuePtr() + S.nonZeros(), -1.0);
        EXPECT_EQ(assemble_into(cells, 3, elem, where, at, S, places), inside) << threads;
        set_threads(0);
        return S;
    };
    auto same_bits = [](const SpMat& a, const SpMat& b) {
        return a.nonZeros() == b.nonZeros() && std::equal(a.valuePtr(), a.valuePtr() + a.nonZeros(), b.valuePtr());
    };
    KeptPlaces places;
    const SpMat one = filled(expected, places, 1);
    ASSERT_FALSE(places.empty());
    EXPECT_LT((one - expected).norm(), 1e-14 * expected.norm());
    EXPECT_TRUE(same_bits(filled(expected, places, 5), one));
    KeptPlaces fresh;
    EXPECT_TRUE(same_bits(filled(expected, fresh, 5), one));

    // A coupling of two far unknowns beside the cells' ones: the places are laid out anew.
    const int a = at[0], b = at[std::size_t(nf - 1)];
    const SpMat grown = lower(at, 0, {{std::max(a, b), std::min(a, b), 0.0}});
    ASSERT_EQ(grown.nonZeros(), expected.nonZeros() + 1);
    const SpMat in_grown = filled(grown, places, 5);
    EXPECT_EQ(places.nonzeros, grown.nonZeros());
    EXPECT_EQ(in_grown.coeff(std::max(a, b), std::min(a, b)), 0.0);
    EXPECT_LT((in_grown - expected).norm(), 1e-14 * expected.norm());

    // An entry of the cells missing from the pattern.
    SpMat missing = expected;
    missing.coeffRef(expected.innerIndexPtr()[1], 0) = 0.0;  // column 0 below its diagonal
    missing.prune([&](Eigen::Index r, Eigen::Index c, double) { return !(c == 0 && r == expected.innerIndexPtr()[1]); });
    ASSERT_EQ(missing.nonZeros(), expected.nonZeros() - 1);
    filled(missing, places, 5, false);

    // Rows further down column 0 than a kept place reaches: found by search.
    const int pad = 70000;
    std::vector<int> far(at);
    for (int& r : far) r = r == 0 ? 0 : r + pad;
    std::swap(at, far);
    const SpMat padded = lower(at, pad, {});
    KeptPlaces far_places;
    const SpMat in_padded = filled(padded, far_places, 5);
    EXPECT_TRUE(std::count(far_places.offsets.begin(), far_places.offsets.end(), KeptPlaces::kFar) > 0);
    EXPECT_LT((in_padded - lower(at, pad, {})).norm(), 1e-14 * expected.norm());
    std::swap(at, far);
}

// One solver through a run of matrices, released after each solve (as a Newton run uses it):
// the analysis kept serves the next matrix of the same pattern and new values, and a matrix
// with an entry outside the factor's pattern (a coupling of two far corners of the grid,
// which no fill of the ordering joins) is analysed afresh; every solve is exact to round-off.
TEST(LinearSolver, KeptAnalysisServesOnlyMatricesWithinItsPattern) {
    const int g = 30, n = g * g;
    auto grid = [&](double diagonal, double corner) {
        std::vector<Eigen::Triplet<double>> t;
        for (int i = 0; i < g; ++i)
            for (int j = 0; j < g; ++j) {
                const int k = i * g + j;
                t.emplace_back(k, k, diagonal + 0.01 * ((k * 37) % 11));
                if (j + 1 < g) t.emplace_back(k, k + 1, -1.0), t.emplace_back(k + 1, k, -1.0);
                if (i + 1 < g) t.emplace_back(k, k + g, -1.0), t.emplace_back(k + g, k, -1.0);
            }
        if (corner != 0) t.emplace_back(0, n - 1, corner), t.emplace_back(n - 1, 0, corner);
        SpMat A(n, n);
        A.setFromTriplets(t.begin(), t.end());
        return A;
    };
    Eigen::VectorXd b(n);
    for (int i = 0; i < n; ++i) b[i] = std::sin(0.1 * i) + 1.0;
    SolverOptions direct;
    direct.method = "direct";
    LinearSolver ls(direct, nullptr);
    for (const auto& [diagonal, corner] : {std::pair{4.5, 0.0}, {6.0, 0.0}, {5.0, -0.5}, {4.2, -0.7}, {7.0, 0.0}}) {
        const SpMat A = grid(diagonal, corner);
        ls.compute(std::make_shared<const SpMat>(A));
        SolveInfo info;
        const Eigen::VectorXd x = ls.solve(b, info);
        ls.release();
        Eigen::VectorXd r;
        multiply(A, x, r);
        EXPECT_LT((r - b).norm(), 1e-13 * b.norm()) << diagonal << " " << corner;
    }
}

// A matrix whose every ordering leaves a factor with more entries than CHOLMOD's 32-bit
// indices count (a random graph of 12 unknowns a node, whose separators are a large share of
// it): the direct solver refuses it before any factorisation, with the count, and "auto"
// solves it by conjugate gradients instead. CHOLMOD makes no factor for it, which the direct
// path had gone on to read.
TEST(LinearSolver, FactorTooLargeForItsIndicesIsRefusedOrIterated) {
    const int nodes = 12000, dpn = 12, n = nodes * dpn;
    std::vector<Eigen::Triplet<double>> t;
    std::vector<double> diag(std::size_t(n), 1.0);
    auto couple = [&](int i, int j, double v) {
        t.emplace_back(i, j, v), t.emplace_back(j, i, v);
        diag[std::size_t(i)] += std::abs(v), diag[std::size_t(j)] += std::abs(v);
    };
    std::uint64_t seed = 12345;
    auto next = [&] { return int((seed = seed * 6364136223846793005ULL + 1442695040888963407ULL) >> 33) % nodes; };
    for (int a = 0; a < nodes; ++a) {
        for (int k = 0; k < dpn; ++k)
            for (int l = 0; l < k; ++l) couple(a * dpn + k, a * dpn + l, -0.01);
        for (int e = 0; e < 4; ++e)
            if (const int b = next(); b != a)
                for (int k = 0; k < dpn; ++k)
                    for (int l = 0; l < dpn; ++l) couple(a * dpn + k, b * dpn + l, -0.1);
    }
    for (int i = 0; i < n; ++i) t.emplace_back(i, i, diag[std::size_t(i)]);
    SpMat A(n, n);
    A.setFromTriplets(t.begin(), t.end());
    const Eigen::VectorXd b = Eigen::VectorXd::Ones(n);

    SolverOptions direct;
    direct.method = "direct";
    for (bool shared : {false, true}) {
        LinearSolver refused(direct, nullptr);
        try {
            if (shared) refused.compute(std::make_shared<const SpMat>(A));
            else refused.compute(A);
            FAIL() << "a factor past the 32-bit indices was not refused";
        } catch (const InputError& e) {
            EXPECT_NE(std::string(e.what()).find("32-bit"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(std::to_string(n) + " unknowns"), std::string::npos) << e.what();
        }
    }
    SolverOptions any;
    any.amg_mb = 0;  // the diagonal serves this matrix
    LinearSolver ls(any, nullptr);
    ls.compute(std::make_shared<const SpMat>(A), true);
    EXPECT_FALSE(ls.direct());
    SolveInfo info;
    const Eigen::VectorXd x = ls.solve(b, info);
    EXPECT_TRUE(info.converged);
    Eigen::VectorXd r;
    multiply(A, x, r);
    EXPECT_LT((r - b).norm(), 1e-9 * b.norm());
}

// "auto" rules out a factor whose least size, counted once the matrix is ordered, is beyond
// its budget, without the symbolic analysis; that least size stays below the factor's
// own, so a budget just above it still runs the analysis, which finds the factor larger, and
// an ample budget factors.
TEST(LinearSolver, AutoRulesOutALargeFactorAtItsOrdering) {
    auto mesh = fetest::box("hex8", {1.0, 1.0, 1.0}, {20, 20, 17}, 0.2);
    Elasticity s(mesh, kE, kNu, "", 1.0);
    s.clamp("left");
    std::vector<int> keep, where;
    Eigen::VectorXd uc;
    s.free_unknowns(keep, where, uc);
    const auto K = std::make_shared<const SpMat>(restrict(s.stiffness_matrix(), keep, where));
    ASSERT_GT(K->rows(), 20000);  // large enough to be ordered by its nodes
    // For a budget: whether the factor was ruled out at the ordering, and whether it was made.
    auto choose = [&](double budget) {
        SolverOptions opt;
        opt.direct_mb = budget;
        opt.amg_mb = 0;  // no preconditioner to make
        LinearSolver ls(opt, nullptr);
        const long before = LinearSolver::analyses_ended_at_ordering();
        ls.compute(K);
        return std::make_pair(LinearSolver::analyses_ended_at_ordering() > before, ls.direct());
    };
    EXPECT_EQ(choose(1.0), std::make_pair(true, false));
    EXPECT_EQ(choose(std::numeric_limits<double>::infinity()), std::make_pair(false, true));
    // The least size to 0.1 %, by halving the budgets between 1 MB and 100 GB.
    double lo = 1.0, hi = 1e5;
    while (hi > 1.001 * lo) {
        const double mid = std::sqrt(lo * hi);
        (choose(mid).first ? lo : hi) = mid;
    }
    EXPECT_EQ(choose(hi), std::make_pair(false, false)) << "least size " << hi << " MB";
    EXPECT_EQ(choose(1.5 * hi), std::make_pair(false, true)) << "least size " << hi << " MB";
}

TEST(Cantilever, IterativeNonConvergenceIsReportedNotThrown) {
    auto mesh = fetest::rect("quad4", 1.0, 0.1, 20, 2);
    SolverOptions it;
    it.method = "iterative";
    it.max_iterations = 3;
    it.amg_mb = 0;
    const StaticSolution r = cantilever(mesh, it);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.iterations, 3);
    EXPECT_GT(r.residual, 1e-6);
}

TEST(Loads, PointLoadsBodyForceAndFieldTractionsAddUp) {
    // Total reaction balances every load, whatever its form (2D: thickness included in the
    // distributed loads, not in point loads).
    auto mesh = fetest::rect("tri6", 1.0, 0.2, 6, 2);
    Elasticity s(mesh, kE, kNu, "plane_strain", 0.1, 7850.0);
    s.clamp("left");
    s.point_load(mesh->node_sets.at("tip")[0], {10.0, -20.0, 0.0});
    s.body_force({0.0, -7850 * 9.81, 0.0});
    // Linear traction field on the top edge: integral over x in [0, 1] of 300 x = 150 N/m.
    s.traction("top", [](double x, double, double) { return std::array<double, 3>{0.0, 300 * x, 0.0}; });
    const auto R = s.solve().reaction("left");
    EXPECT_NEAR(R[0], -10.0, 1e-6);
    EXPECT_NEAR(R[1], 20.0 + 7850 * 9.81 * 0.2 * 0.1 - 150 * 0.1, 1e-6);
}

TEST(Assembly, ThreadsAndUnusedNodesLeaveTheAnswerUnchanged) {
    auto mesh = fetest::box("hex8", {2.0, 1.0, 1.0}, {16, 6, 6}, 0.2);
    auto run = [&](int threads) {
        set_threads(threads);
        Elasticity s(mesh, kE, kNu, "", 1.0);
        s.clamp("left");
        s.traction("right", {0.0, 1e6, 2e6});
        s.body_force({0.0, 0.0, -7.7e4});
        return s.solve();
    };
    const StaticSolution serial = run(1), parallel = run(4);
    set_threads(0);
    const double scale = *std::max_element(serial.u.begin(), serial.u.end());
    for (std::size_t i = 0; i < serial.u.size(); ++i)
        ASSERT_NEAR(parallel.u[i], serial.u[i], 1e-12 * scale);
    for (std::size_t i = 0; i < serial.stress.size(); ++i)
        ASSERT_NEAR(parallel.stress[i], serial.stress[i], 1e-9 * 1e6);
    // A node that no cell uses (left over by a mesher) stays put and does not make the
    // system singular.
    mesh->nodes.insert(mesh->nodes.end(), {5.0, 5.0, 5.0});
    const StaticSolution extra = run(0);
    ASSERT_EQ(extra.u.size(), serial.u.size() + 3);
    for (std::size_t i = 0; i < serial.u.size(); ++i) ASSERT_NEAR(extra.u[i], serial.u[i], 1e-9 * scale);
    EXPECT_EQ(extra.u.back(), 0.0);
}

// Whole blocks: a coupling of two nodes that is zero in every cell is dropped with all its
// entries, one with a single nonzero entry is kept whole, zeros and all.
TEST(Assembly, ZeroCouplingsOfNodesAreDroppedWhole) {
    auto mesh = fetest::box("tet4", {1.0, 1.0, 1.0}, {1, 1, 1});
    const auto cells = cell_list(*mesh);
    const std::int64_t first = cells[0].ids[0], second = cells[0].ids[1];
    const SpMat A = assemble(*mesh, cells, 3, [&](const CellRef& c, RowMat& ke) {
        for (int a = 0; a < c.type->n_nodes; ++a)
            for (int k = 0; k < 3; ++k) ke(a * 3 + k, a * 3 + k) = 1.0 + double(c.ids[a]);
        if (c.index == 0) ke(0, 5) = ke(5, 0) = -0.5;  // nodes ids[0] and ids[1], one entry
    }, true);
    EXPECT_TRUE(A.isCompressed());
    EXPECT_EQ(A.nonZeros(), Eigen::Index(mesh->n_nodes() + 2) * 9);
    Eigen::MatrixXd expected = Eigen::MatrixXd::Zero(A.rows(), A.cols());
    for (std::size_t i = 0; i < mesh->n_nodes(); ++i) {
        int uses = 0;
        for (const CellRef& c : cells) uses += int(std::count(c.ids, c.ids + 4, std::int64_t(i)));
        for (int k = 0; k < 3; ++k) expected(Eigen::Index(i) * 3 + k, Eigen::Index(i) * 3 + k) = uses * (1.0 + double(i));
    }
    expected(first * 3, second * 3 + 2) = expected(second * 3 + 2, first * 3) = -0.5;
    EXPECT_EQ((Eigen::MatrixXd(A) - expected).cwiseAbs().maxCoeff(), 0.0);
    EXPECT_EQ(A.coeff(first * 3 + 1, second * 3), 0.0);
    for (Eigen::Index j = 0; j < A.cols(); ++j)
        EXPECT_TRUE(std::is_sorted(A.innerIndexPtr() + A.outerIndexPtr()[j], A.innerIndexPtr() + A.outerIndexPtr()[j + 1]));
}

// The stiffness and stresses of cells without internal modes are worked out from the shape
// functions' gradients in Lame's form: they must be B' D B and D B u of the strain matrices,
// on curved cells (every node moved, the mid-edge ones too) of every type and model.
TEST(Assembly, LameFormGivesTheStrainMatrixStiffnessAndStresses) {
    const struct {
        const char* type;
        const char* model;
    } cases[] = {{"tet10", ""},          {"tet4", ""},           {"hex8", ""},
                 {"tri6", "plane_stress"}, {"tri3", "plane_strain"}, {"quad4", "plane_stress"},
                 {"quad9", "plane_stress"}};
    for (const auto& [type, model] : cases) {
        const bool d3 = *model == 0;
        auto mesh = d3 ? fetest::box(type, {2.0, 1.0, 0.5}, {3, 2, 2}, 0.25)
                       : fetest::rect(type, 2.0, 1.0, 4, 3, 0.25);
        std::uint32_t seed = 7;
        for (double& x : mesh->nodes) {
            seed = seed * 1664525u + 1013904223u;
            x += 0.02 * (double(seed >> 8) / double(1u << 24) - 0.5);
        }
        Elasticity s(mesh, kE, kNu, model, 0.03);
        s.solver(SolverOptions{}, false);
        const int dim = s.dim();
        const SpMat K = s.stiffness_matrix();
        const SpMat ref = assemble(*mesh, s.cell_refs(), dim, [&](const CellRef& c, RowMat& ke) {
            s.visit_strain_matrices(c, [&](std::size_t, const PointData& p, const Eigen::MatrixXd& B) {
                ke.noalias() += B.transpose() * s.cell_elasticity(c) * B * (p.dV * s.thickness());
            });
        }, true);
        const double scale = Eigen::MatrixXd(ref).cwiseAbs().maxCoeff();
        EXPECT_LT((Eigen::MatrixXd(K) - Eigen::MatrixXd(ref)).cwiseAbs().maxCoeff(), 1e-13 * scale) << type;
        EXPECT_EQ((Eigen::MatrixXd(K) - Eigen::MatrixXd(K).transpose()).cwiseAbs().maxCoeff(), 0.0) << type;

        s.clamp("left");
        s.traction("right", {2e6, -1e6, 5e5});
        const StaticSolution r = s.solve();
        const Eigen::VectorXd u = Eigen::Map<const Eigen::VectorXd>(r.u.data(), Eigen::Index(r.u.size()));
        const std::vector<double> stress = average_to_nodes(*mesh, s.cell_refs(), 6, [&](const CellRef& c, RowMat& values) {
            const int n = c.type->n_nodes;
            Eigen::VectorXd ue(n * dim);
            for (int a = 0; a < n; ++a)
                for (int k = 0; k < dim; ++k) ue[a * dim + k] = u[c.ids[a] * dim + k];
            RowMat sig = RowMat::Zero(Eigen::Index(stiffness_rule(*c.type).w.size()), 6);
            const std::vector<int> rows = s.strain_rows(c);
            s.visit_strain_matrices(c, [&](std::size_t q, const PointData&, const Eigen::MatrixXd& B) {
                const Eigen::VectorXd sq = s.cell_elasticity(c) * (B * ue);
                for (std::size_t k = 0; k < rows.size(); ++k) sig(Eigen::Index(q), rows[k]) = sq[Eigen::Index(k)];
                if (!d3 && std::string(model) == "plane_strain") sig(Eigen::Index(q), 2) = kNu * (sq[0] + sq[1]);
            });
            values = extrapolation(*c.type) * sig;
        });
        const double smax = *std::max_element(r.von_mises.begin(), r.von_mises.end());
        for (std::size_t i = 0; i < stress.size(); ++i) ASSERT_NEAR(r.stress[i], stress[i], 1e-11 * smax) << type << " " << i;
    }
    // A folded cell is refused on this path as on the others.
    auto mesh = fetest::box("tet4", {1.0, 1.0, 1.0}, {1, 1, 1});
    std::swap(mesh->cells[0].conn[1], mesh->cells[0].conn[2]);
    Elasticity s(mesh, kE, kNu);
    EXPECT_THROW(s.stiffness_matrix(), JacobianError);
}

TEST(Errors, FoldedCellReportsNonPositiveJacobian) {
    auto mesh = fetest::rect("quad4", 1.0, 1.0, 2, 2);
    std::swap(mesh->cells[0].conn[1], mesh->cells[0].conn[3]);  // turn one cell inside out
    Elasticity s(mesh, kE, kNu, "plane_stress", 1.0);
    s.clamp("left");
    s.traction("right", {1.0, 0.0, 0.0});
    try {
        s.solve();
        FAIL() << "no error for a folded cell";
    } catch (const JacobianError& e) {
        EXPECT_NE(std::string(e.what()).find("non-positive Jacobian"), std::string::npos);
    }
    static_assert(!std::is_base_of_v<std::invalid_argument, JacobianError>);
}

// Two sets prescribing different values where they share nodes are refused, whichever comes
// first, naming both and the direction, and leave the model as it was; equal values are taken,
// the shared unknowns staying the first set's.
TEST(Statics, SupportsThatDisagreeAtSharedNodesAreRefused) {
    auto mesh = fetest::box("hex8", {2.0, 1.0, 0.5}, {4, 2, 2});
    for (bool left_first : {true, false}) {
        Elasticity s(mesh, kE, kNu);
        std::function<void()> left = [&] { s.fix("left", 1e-3, std::nullopt, std::nullopt); };
        std::function<void()> bottom = [&] { s.fix("bottom", 0.0, 0.0, std::nullopt); };
        (left_first ? left : bottom)();
        try {
            (left_first ? bottom : left)();
            ADD_FAILURE() << "no refusal";
        } catch (const InputError& e) {
            const std::string said = e.what();
            const std::string first = left_first ? "left" : "bottom", second = left_first ? "bottom" : "left";
            EXPECT_NE(said.find("supports '" + first + "' and '" + second + "'"), std::string::npos) << said;
            EXPECT_NE(said.find("in x"), std::string::npos) << said;
        }
    }
    // The refused call changed nothing: the y of bottom it also asked for is not held.
    Elasticity s(mesh, kE, kNu);
    s.fix("left", 1e-3, std::nullopt, std::nullopt);
    EXPECT_THROW(s.fix("bottom", 0.0, 0.0, std::nullopt), InputError);
    s.fix("bottom", 1e-3, std::nullopt, 0.0);  // agrees in x
    s.fix("back", std::nullopt, 0.0, 0.0);  // agrees in z
    const StaticSolution r = s.solve();
    EXPECT_EQ(r.supports.shared, 3u + 5u);  // x on the left-bottom edge, z on the bottom-back one
    for (std::size_t i = 0; i < mesh->n_nodes(); ++i)  // a rigid shift of 1 mm in x
        EXPECT_NEAR(r.u[3 * i], 1e-3, 1e-12) << i;
    EXPECT_NEAR(r.reaction("left")[0], 0.0, 1e-6);
    EXPECT_NEAR(r.reaction("bottom")[0], 0.0, 1e-6);  // stress-free: nothing held against
}

TEST(Errors, InputProblemsAreInputErrors) {
    auto m2 = fetest::rect("quad4", 1.0, 1.0, 2, 2);
    auto m3 = fetest::box("hex8", {1, 1, 1}, {1, 1, 1});
    EXPECT_THROW(Elasticity(m2, kE, kNu, "", 1.0), InputError);
    EXPECT_THROW(Elasticity(m3, kE, kNu, "plane_stress", 1.0), InputError);
    EXPECT_THROW(Elasticity(m2, -1.0, kNu, "plane_stress", 1.0), InputError);
    EXPECT_THROW(Elasticity(m2, kE, 0.5, "plane_stress", 1.0), InputError);
    Elasticity s(m2, kE, kNu, "plane_stress", 1.0);
    EXPECT_THROW(s.clamp("nowhere"), InputError);
    EXPECT_THROW(s.traction("origin", {1.0, 0.0, 0.0}), InputError);  // a node set, not facets
    EXPECT_THROW(s.point_load(1000, {1.0, 0.0, 0.0}), InputError);
    EXPECT_THROW(s.solver(SolverOptions{"fast"}), InputError);
    EXPECT_THROW(s.modal(3), InputError);  // no density
    s.traction("right", {1.0, 0.0, 0.0});
    EXPECT_THROW(s.solve(), InputError);  // not held: singular stiffness
    s.clamp("left");
    EXPECT_THROW(s.solve().stress_component("xyz"), InputError);
}

}  // namespace
