// The two-node 3D Timoshenko frame member: exact stiffness of a prismatic member with shear
// deformation (phi = 12 E I / (k G A L^2)), its shear-consistent mass with rotary inertia,
// and the member's local axes.
#include <cmath>
#include <string>

#include "fe_isotropic.hpp"
#include "structure_model.hpp"

namespace kx::structure {

Eigen::Matrix3d beam_axes(const Vec3& a, const Vec3& b, const Vec3& up, std::size_t index) {
    const Eigen::Vector3d d(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
    const double L = d.norm();
    const double scale = std::max({Eigen::Vector3d(a.data()).cwiseAbs().maxCoeff(),
                                   Eigen::Vector3d(b.data()).cwiseAbs().maxCoeff(), 1e-300});
    if (!(L > 1e-12 * scale) || !std::isfinite(L))
        throw kx::fe::InputError("beam " + std::to_string(index) + " has zero length (its two nodes coincide)");
    const Eigen::Vector3d x = d / L;
    const Eigen::Vector3d u(up[0], up[1], up[2]);
    const double un = u.norm();
    Eigen::Vector3d y = u - u.dot(x) * x;
    if (!std::isfinite(un) || !(y.norm() > 1e-9 * un))
        throw kx::fe::InputError("beam " + std::to_string(index) +
                                 ": its up vector lies along the member (give one across it)");
    y.normalize();
    Eigen::Matrix3d R;
    R.row(0) = x;
    R.row(1) = y;
    R.row(2) = x.cross(y);
    return R;
}

Mat12 beam_stiffness_local(const Section& s, double E, double nu, double L) {
    const double A = s[0], Iy = s[1], Iz = s[2], J = s[3], ky = s[4], kz = s[5];
    const double G = fe::Isotropic{E, nu}.shear();
    const double phy = ky > 0 ? 12 * E * Iz / (G * ky * A * L * L) : 0.0;  // bending in x-y
    const double phz = kz > 0 ? 12 * E * Iy / (G * kz * A * L * L) : 0.0;  // bending in x-z
    Mat12 K = Mat12::Zero();
    auto set = [&](int i, int j, double v) { K(i, j) = v; K(j, i) = v; };
    const double ea = E * A / L, gj = G * J / L;
    set(0, 0, ea); set(6, 6, ea); set(0, 6, -ea);
    set(3, 3, gj); set(9, 9, gj); set(3, 9, -gj);
    // v, rz
    double c = E * Iz / ((1 + phy) * L * L * L);
    set(1, 1, 12 * c); set(1, 5, 6 * L * c); set(1, 7, -12 * c); set(1, 11, 6 * L * c);
    set(5, 5, (4 + phy) * L * L * c); set(5, 7, -6 * L * c); set(5, 11, (2 - phy) * L * L * c);
    set(7, 7, 12 * c); set(7, 11, -6 * L * c); set(11, 11, (4 + phy) * L * L * c);
    // w, ry (ry = -dw/dx)
    c = E * Iy / ((1 + phz) * L * L * L);
    set(2, 2, 12 * c); set(2, 4, -6 * L * c); set(2, 8, -12 * c); set(2, 10, -6 * L * c);
    set(4, 4, (4 + phz) * L * L * c); set(4, 8, 6 * L * c); set(4, 10, (2 - phz) * L * L * c);
    set(8, 8, 12 * c); set(8, 10, 6 * L * c); set(10, 10, (4 + phz) * L * L * c);
    return K;
}

// The shear-consistent mass of the member (the displacement field of its exact stiffness,
// cubic deflection and quadratic rotation interdependent through phi): for bending in each
// plane, the translational inertia rho A L and the rotary inertia rho I / L of its section,
// each over (1 + phi)^2 (Przemieniecki's Timoshenko member; phi = 0 gives the Euler-Bernoulli
// member's mass with rotary inertia). Axial and torsional masses are the linear members'
// (the polar moment Iy + Iz for the twist).
Mat12 beam_mass_local(const Section& s, double E, double nu, double density, double L) {
    const double A = s[0], Iy = s[1], Iz = s[2], ky = s[4], kz = s[5];
    const double G = fe::Isotropic{E, nu}.shear();
    Mat12 M = Mat12::Zero();
    auto set = [&](int i, int j, double v) { M(i, j) = v; M(j, i) = v; };
    const double m = density * A * L;
    const double mt = density * (Iy + Iz) * L;
    set(0, 0, m / 3); set(6, 6, m / 3); set(0, 6, m / 6);
    set(3, 3, mt / 3); set(9, 9, mt / 3); set(3, 9, mt / 6);
    // One plane of bending: deflection unknowns a, b (ends 1, 2), rotations ra, rb, with
    // sign +1 where the rotation is d(deflection)/dx (rz) and -1 where it is its opposite (ry).
    auto plane = [&](int a, int ra, int b, int rb, double I, double phi, double sign) {
        const double p = phi, p2 = phi * phi, d = (1 + p) * (1 + p);
        const double t = m / d, r = density * I / (L * d);
        const double m11 = t * (13.0 / 35 + 7.0 / 10 * p + p2 / 3) + r * 6.0 / 5;
        const double m12 = t * (11.0 / 210 + 11.0 / 120 * p + p2 / 24) * L + r * (1.0 / 10 - p / 2) * L;
        const double m13 = t * (9.0 / 70 + 3.0 / 10 * p + p2 / 6) - r * 6.0 / 5;
        const double m14 = -t * (13.0 / 420 + 3.0 / 40 * p + p2 / 24) * L + r * (1.0 / 10 - p / 2) * L;
        const double m22 = t * (1.0 / 105 + p / 60 + p2 / 120) * L * L + r * (2.0 / 15 + p / 6 + p2 / 3) * L * L;
        const double m24 = -t * (1.0 / 140 + p / 60 + p2 / 120) * L * L - r * (1.0 / 30 + p / 6 - p2 / 6) * L * L;
        set(a, a, m11); set(b, b, m11); set(a, b, m13);
        set(ra, ra, m22); set(rb, rb, m22); set(ra, rb, m24);
        set(a, ra, sign * m12); set(b, rb, -sign * m12);
        set(a, rb, sign * m14); set(b, ra, -sign * m14);
    };
    const double phy = ky > 0 ? 12 * E * Iz / (G * ky * A * L * L) : 0.0;  // bending in x-y
    const double phz = kz > 0 ? 12 * E * Iy / (G * kz * A * L * L) : 0.0;  // bending in x-z
    plane(1, 5, 7, 11, Iz, phy, 1.0);
    plane(2, 4, 8, 10, Iy, phz, -1.0);
    return M;
}

}  // namespace kx::structure
