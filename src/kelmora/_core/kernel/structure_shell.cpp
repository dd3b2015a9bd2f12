// The flat four-node shell: a membrane with incompatible modes (Taylor's form, condensed), the
// MITC4 plate (transverse shear tied at the edge midpoints, so thin plates do not lock) and a
// drilling stiffness that ties the normal rotation to the membrane's rotation, so that flat
// plates are not singular. Works in the element's own plane (see structure_model.hpp); a
// warped quad in its mean plane, its membrane on its own twisted surface (the stretch that
// normal motion gives there tied to the edges, so that curved meshes of warped quads do not
// lock) and its rigid motions, those of its real corners, projected out (shell_projector).
#include <algorithm>
#include <cmath>
#include <string>

#include "fe_isotropic.hpp"
#include "structure_shell.hpp"

namespace kx::structure {
namespace {

constexpr double kXi[4] = {-1, 1, 1, -1}, kEta[4] = {-1, -1, 1, 1};
const double kGauss = 1.0 / std::sqrt(3.0);

}  // namespace

ShapeAt shape_at(const ShellLocal& g, double xi, double eta) {
    ShapeAt s;
    s.xi = xi;
    s.eta = eta;
    Eigen::Matrix2d J = Eigen::Matrix2d::Zero();
    for (int i = 0; i < 4; ++i) {
        s.N[i] = 0.25 * (1 + xi * kXi[i]) * (1 + eta * kEta[i]);
        s.dxi(0, i) = 0.25 * kXi[i] * (1 + eta * kEta[i]);
        s.dxi(1, i) = 0.25 * kEta[i] * (1 + xi * kXi[i]);
        for (int r = 0; r < 2; ++r) {
            J(r, 0) += s.dxi(r, i) * g.xy[i][0];
            J(r, 1) += s.dxi(r, i) * g.xy[i][1];
        }
    }
    s.J = J;
    s.det = J.determinant();
    s.dx = J.inverse() * s.dxi;
    return s;
}

ShellLocal shell_local(const std::array<Vec3, 4>& x, std::size_t index) {
    auto v = [&](int i) { return Eigen::Vector3d(x[i][0], x[i][1], x[i][2]); };
    const Eigen::Vector3d nref = (v(1) - v(0)).cross(v(3) - v(0));
    Eigen::Vector3d n = (v(2) - v(0)).cross(v(3) - v(1));  // mean plane of a warped quad
    if (n.dot(nref) < 0) n = -n;
    const double size = std::max((v(2) - v(0)).norm(), (v(3) - v(1)).norm());
    if (!(n.norm() > 1e-12 * size * size) || !std::isfinite(n.norm()))
        throw kx::fe::InputError("shell " + std::to_string(index) + " is degenerate (its corners are collinear)");
    n.normalize();
    Eigen::Vector3d e1 = (v(1) - v(0)) - (v(1) - v(0)).dot(n) * n;
    if (!(e1.norm() > 0)) throw kx::fe::InputError("shell " + std::to_string(index) + " is degenerate");
    e1.normalize();
    ShellLocal g;
    g.axes.row(0) = e1;
    g.axes.row(1) = n.cross(e1);
    g.axes.row(2) = n;
    const Eigen::Vector3d c = 0.25 * (v(0) + v(1) + v(2) + v(3));
    double lift = 0;
    for (int i = 0; i < 4; ++i) {
        g.xy[i][0] = e1.dot(v(i) - c);
        g.xy[i][1] = g.axes.row(1).dot(v(i) - c);
        g.z[i] = n.dot(v(i) - c);
        lift = std::max(lift, std::abs(g.z[i]));
    }
    // Offsets at the level of rounding are a flat quad's noise: it stays the flat element.
    if (lift <= 1e-13 * size) {
        g.z = {0, 0, 0, 0};
    } else {
        double edge = size;
        for (int i = 0; i < 4; ++i) edge = std::min(edge, (v((i + 1) % 4) - v(i)).norm());
        g.warp = lift / edge;
    }
    double area = 0;
    for (int gp = 0; gp < 4; ++gp) {
        const ShapeAt s = shape_at(g, kXi[gp] * kGauss, kEta[gp] * kGauss);
        if (!(s.det > 0))
            throw kx::fe::InputError("shell " + std::to_string(index) +
                                     " is folded or ordered across (its corners must go round it)");
        area += s.det;
    }
    g.area = area;
    return g;
}

Mat24 shell_projector(const ShellLocal& g) {
    Mat24 P = Mat24::Identity();
    if (g.warp == 0) return P;
    Eigen::Matrix<double, 24, 6> psi = Eigen::Matrix<double, 24, 6>::Zero();
    Eigen::Matrix<double, 24, 1> w = Eigen::Matrix<double, 24, 1>::Ones();
    for (int i = 0; i < 4; ++i) {
        const Eigen::Vector3d p(g.xy[i][0], g.xy[i][1], g.z[i]);
        for (int k = 0; k < 3; ++k) {
            psi(6 * i + k, k) = 1;
            psi.block<3, 1>(6 * i, 3 + k) = Eigen::Vector3d::Unit(k).cross(p);
            psi(6 * i + 3 + k, 3 + k) = 1;
            w[6 * i + 3 + k] = g.area;
        }
    }
    const Eigen::Matrix<double, 6, 24> psiw = psi.transpose() * w.asDiagonal();
    P -= psi * (psiw * psi).ldlt().solve(psiw);
    return P;
}

Eigen::Matrix<double, 3, 24> membrane_b(const ShapeAt& s) {
    Eigen::Matrix<double, 3, 24> B = Eigen::Matrix<double, 3, 24>::Zero();
    for (int i = 0; i < 4; ++i) {
        B(0, 6 * i) = s.dx(0, i);
        B(1, 6 * i + 1) = s.dx(1, i);
        B(2, 6 * i) = s.dx(1, i);
        B(2, 6 * i + 1) = s.dx(0, i);
    }
    return B;
}

Eigen::Matrix<double, 3, 24> membrane_b(const ShellLocal& g, const ShapeAt& s) {
    Eigen::Matrix<double, 3, 24> B = membrane_b(s);
    if (g.warp == 0) return B;
    // The corners' offsets from the mean plane are h xi eta (the plane goes through the centre,
    // parallel to both diagonals): a twisted surface, on which normal motion w stretches the
    // membrane, e_xixi = h eta w_xi and e_etaeta = h xi w_eta along xi and eta. Taken at each
    // point these lock: the twist of w (w_xieta) stretches the surface by h eta^2 w_xieta, which
    // no bilinear in-plane motion can take up, so that the bending of a curved mesh whose quads
    // are warped is held back by its membrane. Tied instead to the edges' chords, as the
    // stretch at the midpoints of the edges eta = +-1 (xi = +-1) carried linearly across, the
    // twist's stretch is uniform (h w_xieta) and an in-plane expansion takes it up: the edges'
    // chords are what a bending without stretching keeps. The shear takes the same slopes'
    // terms tied at the edges' midpoints, where the twist's share vanishes.
    //
    // That holds where the surface the mesh follows is curved both ways (a sphere): there the
    // stretch a twist gives inside a quad is what the curvatures across it, carried only by
    // the kinks between the flat quads, cancel in a bending without stretching, and a quad that
    // keeps it locks. Where it is curved one way only (a cylinder) the point-wise stretch is the
    // one that agrees with the references, and the tie, measured, lets thin cylinders on free
    // meshes go soft (Scordelis-Lo's roof on 31 Gmsh quads 1.17 of the reference against 0.94
    // point-wise, the pinched cylinder on a slid 8 x 8 grid 0.54 against 0.59). The tie
    // (ShellLocal::tie) goes over from the point-wise stretch (0) to the edges' (1).
    const double h = 0.25 * (g.z[0] - g.z[1] + g.z[2] - g.z[3]), a = g.tie;
    const double along_xi = a + (1 - a) * s.eta * s.eta, along_eta = a + (1 - a) * s.xi * s.xi;
    Eigen::Matrix<double, 3, 24> cov = Eigen::Matrix<double, 3, 24>::Zero();  // e_xixi, e_etaeta, 2 e_xieta
    for (int i = 0; i < 4; ++i) {
        const double twist = 0.25 * kXi[i] * kEta[i];
        cov(0, 6 * i + 2) = h * (along_xi * twist + s.eta * 0.25 * kXi[i]);
        cov(1, 6 * i + 2) = h * (along_eta * twist + s.xi * 0.25 * kEta[i]);
        cov(2, 6 * i + 2) = h * (s.eta * 0.25 * kEta[i] + s.xi * 0.25 * kXi[i] + (1 - a) * 2 * s.xi * s.eta * twist);
    }
    // Covariant to the local axes: eps = J^-1 e_cov J^-T.
    const Eigen::Matrix2d Ji = s.J.inverse();
    for (int c = 2; c < 24; c += 6) {
        Eigen::Matrix2d ecov;
        ecov << cov(0, c), 0.5 * cov(2, c), 0.5 * cov(2, c), cov(1, c);
        const Eigen::Matrix2d eps = Ji * ecov * Ji.transpose();
        B(0, c) += eps(0, 0);
        B(1, c) += eps(1, 1);
        B(2, c) += 2 * eps(0, 1);
    }
    return B;
}

ShellCurvature shell_curvature(const ShellLocal& g, const std::array<Eigen::Vector3d, 4>& normals) {
    // The normals in the quad's axes, turned to its side, and their slopes at the centre: the
    // surface's curvature there, up to a sign that neither measure sees.
    const ShapeAt s0 = shape_at(g, 0, 0);
    Eigen::Matrix2d k = Eigen::Matrix2d::Zero();
    for (int i = 0; i < 4; ++i) {
        Eigen::Vector3d m = g.axes * normals[i];
        const double len = m.norm();
        if (!(len > 0) || !std::isfinite(len)) return {};
        m /= m[2] < 0 ? -len : len;
        for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b) k(a, b) += s0.dx(b, i) * m[a];
    }
    k = 0.5 * (k + k.transpose());
    const double H = 0.5 * k.trace(), K = k.determinant();
    ShellCurvature c;
    c.bend = k.squaredNorm();
    if (std::abs(H) * std::sqrt(g.area) > 1e-12) c.roundness = std::clamp(K / (H * H), 0.0, 1.0);
    return c;
}

Eigen::Matrix<double, 3, 24> bending_b(const ShapeAt& s) {
    // Section rotations: beta_x = ry, beta_y = -rx; kappa = (dbx/dx, dby/dy, dbx/dy + dby/dx).
    Eigen::Matrix<double, 3, 24> B = Eigen::Matrix<double, 3, 24>::Zero();
    for (int i = 0; i < 4; ++i) {
        B(0, 6 * i + 4) = s.dx(0, i);
        B(1, 6 * i + 3) = -s.dx(1, i);
        B(2, 6 * i + 4) = s.dx(1, i);
        B(2, 6 * i + 3) = -s.dx(0, i);
    }
    return B;
}

namespace {

// Covariant transverse shear (gamma_xi, gamma_eta) at a point, in terms of the unknowns.
Eigen::Matrix<double, 2, 24> covariant_shear(const ShellLocal& g, double xi, double eta) {
    const ShapeAt s = shape_at(g, xi, eta);
    Eigen::Matrix<double, 2, 24> C = Eigen::Matrix<double, 2, 24>::Zero();
    for (int r = 0; r < 2; ++r) {
        const double xr = s.J(r, 0), yr = s.J(r, 1);
        for (int i = 0; i < 4; ++i) {
            C(r, 6 * i + 2) = s.dxi(r, i);
            C(r, 6 * i + 4) = s.N[i] * xr;   // beta_x
            C(r, 6 * i + 3) = -s.N[i] * yr;  // beta_y
        }
    }
    return C;
}

}  // namespace

Eigen::Matrix<double, 2, 24> mitc4_shear_b(const ShellLocal& g, const ShapeAt& s, double xi, double eta) {
    const Eigen::Matrix<double, 2, 24> A = covariant_shear(g, 0, 1), C = covariant_shear(g, 0, -1);
    const Eigen::Matrix<double, 2, 24> B = covariant_shear(g, 1, 0), D = covariant_shear(g, -1, 0);
    Eigen::Matrix<double, 2, 24> cov;
    cov.row(0) = 0.5 * (1 + eta) * A.row(0) + 0.5 * (1 - eta) * C.row(0);
    cov.row(1) = 0.5 * (1 + xi) * B.row(1) + 0.5 * (1 - xi) * D.row(1);
    return s.J.inverse() * cov;
}

namespace {

Mat24 flat_stiffness(const ShellLocal& g, double t, double E, double nu) {
    const fe::Isotropic law{E, nu};
    const Eigen::Matrix3d Dm = law.plane_stress() * t, Db = law.plane_stress() * (t * t * t / 12);
    const double G = law.shear();
    const double ks = 5.0 / 6.0 * G * t;
    Mat24 K = Mat24::Zero();
    // Membrane with incompatible modes (1 - xi^2, 1 - eta^2 for u and v), Taylor's correction:
    // their derivatives use the centre's Jacobian, so the element passes the patch test.
    const ShapeAt s0 = shape_at(g, 0, 0);
    const Eigen::Matrix2d J0inv = s0.J.inverse();
    Eigen::Matrix<double, 4, 4> Kaa = Eigen::Matrix<double, 4, 4>::Zero();
    Eigen::Matrix<double, 24, 4> Kua = Eigen::Matrix<double, 24, 4>::Zero();
    for (int gp = 0; gp < 4; ++gp) {
        const double xi = kXi[gp] * kGauss, eta = kEta[gp] * kGauss;
        const ShapeAt s = shape_at(g, xi, eta);
        const double w = s.det;
        const Eigen::Matrix<double, 3, 24> Bm = membrane_b(g, s);
        K += Bm.transpose() * Dm * Bm * w;
        Eigen::Matrix<double, 2, 2> dp;  // columns: modes; rows: d/dx, d/dy
        dp.col(0) = J0inv * Eigen::Vector2d(-2 * xi, 0) * (s0.det / s.det);
        dp.col(1) = J0inv * Eigen::Vector2d(0, -2 * eta) * (s0.det / s.det);
        Eigen::Matrix<double, 3, 4> Ba = Eigen::Matrix<double, 3, 4>::Zero();
        for (int k = 0; k < 2; ++k) {
            Ba(0, k) = dp(0, k);
            Ba(2, k) = dp(1, k);
            Ba(1, 2 + k) = dp(1, k);
            Ba(2, 2 + k) = dp(0, k);
        }
        Kaa += Ba.transpose() * Dm * Ba * w;
        Kua += Bm.transpose() * Dm * Ba * w;
        // Plate: bending and the tied transverse shear at the same 2 x 2 points.
        const Eigen::Matrix<double, 3, 24> Bb = bending_b(s);
        K += Bb.transpose() * Db * Bb * w;
        const Eigen::Matrix<double, 2, 24> Bs = mitc4_shear_b(g, s, xi, eta);
        K += Bs.transpose() * Bs * (ks * w);
    }
    K -= Kua * Kaa.ldlt().solve(Kua.transpose());
    // Drilling: penalty on rz - (dv/dx - du/dy) / 2 at the centre, plus a small stiffness
    // against the hourglass of the four normal rotations. A rigid turn costs nothing. On a
    // thin warped quad the penalty is held to the scale of bending (G t^3): its corners' normal
    // rotations are its neighbours' bending ones, and a membrane-sized penalty stiffens the
    // bending of thin twisted meshes. It goes over from the flat element's penalty within the
    // first 1 % of warp, so that flat and nearly flat quads keep that.
    //
    // On a curved surface a corner's normal rotation is, across the kink to the next quad, a
    // share of that quad's twist: the membrane's rotation enters the twist as omega / R, which
    // the penalty carries only while it outweighs the twist's own stiffness there, about
    // G t^3 / 3 (omega / R)^2 against G t A (rz - omega)^2 from the flat penalty's 1e-2 A. Thin
    // shells are far inside that, but on thick curved ones (t / R 1/7) the normal rotations
    // slipped off the membrane's and the twist went soft: a strip curved at R 14 (t 2, width
    // 20), twisted by a load along its width, 1.11 of the hex8 solids' answer, Raasch's hook
    // 5.19 against 5.02. The flat penalty is raised to 100 t^2 / R^2 A (the surface's bend,
    // ShellLocal), at most G t A (Hughes and Brezzi's gamma = G).
    Eigen::Matrix<double, 1, 24> b = Eigen::Matrix<double, 1, 24>::Zero();
    for (int i = 0; i < 4; ++i) {
        b(6 * i + 5) = s0.N[i];
        b(6 * i) = 0.5 * s0.dx(1, i);
        b(6 * i + 1) = -0.5 * s0.dx(0, i);
    }
    const double flat = std::clamp(100 * t * t * g.bend, 1e-2, 1.0) * g.area, thin = std::min(flat, 0.2 * t * t);
    const double part = std::min(1.0, g.warp / 0.01);
    K += b.transpose() * b * (G * t * (flat + part * (thin - flat)));
    const double kd = 1e-4 * G * t * g.area;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) K(6 * i + 5, 6 * j + 5) += kd * ((i == j ? 1.0 : 0.0) - 0.25);
    return 0.5 * (K + K.transpose());
}

}  // namespace

Mat24 shell_stiffness_local(const ShellLocal& g, double t, double E, double nu) {
    const Mat24 K = flat_stiffness(g, t, E, nu);
    if (g.warp == 0) return K;
    const Mat24 P = shell_projector(g);
    const Mat24 Kp = P.transpose() * K * P;
    return 0.5 * (Kp + Kp.transpose());
}

double shell_taper_use(const ShellLocal& g) {
    Eigen::Vector2d e[4];
    for (int i = 0; i < 4; ++i)
        e[i] = {g.xy[(i + 1) % 4][0] - g.xy[i][0], g.xy[(i + 1) % 4][1] - g.xy[i][1]};
    double use = 0;
    for (int k = 0; k < 2; ++k) {
        // The pair e[k + 1], e[k + 3] (opposite edges, run the same way round) and the pair across.
        const Eigen::Vector2d a = e[k + 1], b = -e[(k + 3) % 4];
        const double taper = 0.5 * std::atan2(std::abs(a[0] * b[1] - a[1] * b[0]), a.dot(b));
        const double own = 0.5 * (a.norm() + b.norm()), across = 0.5 * (e[k].norm() + e[(k + 2) % 4].norm());
        const double bears = std::atan2(0.22 * own, across);
        if (bears > 0) use = std::max(use, taper / bears);
    }
    return use;
}

double shell_bends_in_plane(const ShellLocal& g, double t, double E, double nu, const Eigen::Matrix<double, 24, 1>& ul) {
    const Eigen::Matrix3d Dm = fe::Isotropic{E, nu}.plane_stress() * t;
    Eigen::Vector3d strain[4], mean = Eigen::Vector3d::Zero();
    double w[4], area = 0;
    for (int gp = 0; gp < 4; ++gp) {
        const ShapeAt s = shape_at(g, kXi[gp] * kGauss, kEta[gp] * kGauss);
        strain[gp] = membrane_b(g, s) * ul;
        w[gp] = s.det;
        mean += w[gp] * strain[gp];
        area += w[gp];
    }
    mean /= area;
    double varying = 0;
    for (int gp = 0; gp < 4; ++gp) varying += 0.5 * w[gp] * (strain[gp] - mean).dot(Dm * (strain[gp] - mean));
    const double total = 0.5 * ul.dot(shell_stiffness_local(g, t, E, nu) * ul);
    return varying >= 0.25 * total ? total : 0.0;
}

Mat24 shell_mass_local(const ShellLocal& g, double t, double density) {
    Mat24 M = Mat24::Zero();
    if (density == 0) return M;
    for (int gp = 0; gp < 4; ++gp) {
        const ShapeAt s = shape_at(g, kXi[gp] * kGauss, kEta[gp] * kGauss);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                const double nn = s.N[i] * s.N[j] * s.det * density;
                for (int k = 0; k < 3; ++k) M(6 * i + k, 6 * j + k) += nn * t;
                for (int k = 3; k < 5; ++k) M(6 * i + k, 6 * j + k) += nn * t * t * t / 12;
            }
    }
    return M;
}

std::array<double, 4> shell_node_areas(const ShellLocal& g) {
    std::array<double, 4> a{0, 0, 0, 0};
    for (int gp = 0; gp < 4; ++gp) {
        const ShapeAt s = shape_at(g, kXi[gp] * kGauss, kEta[gp] * kGauss);
        for (int i = 0; i < 4; ++i) a[i] += s.N[i] * s.det;
    }
    return a;
}

}  // namespace kx::structure
