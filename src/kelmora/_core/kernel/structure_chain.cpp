// Runs of members joined end to end (a member cut into many short ones, an arc of members):
// each run becomes one exact element between its two end nodes, built from the members'
// flexibilities, and its inner nodes are found afterwards by statics and marching along it.
// Stiffness matrices of very short Timoshenko members mix shear stiffnesses of order kGA/L with
// bending ones of order EI/L; a member cut into tens of thousands of pieces gives a global matrix
// whose condition defeats double precision, while flexibilities only add up.
#include <cmath>

#include "fe_isotropic.hpp"
#include "structure_model.hpp"

namespace kx::structure {
namespace {

Eigen::Matrix3d cross_matrix(const Eigen::Vector3d& r) {
    Eigen::Matrix3d S;
    S << 0, -r[2], r[1], r[2], 0, -r[0], -r[1], r[0], 0;
    return S;
}

// Carries a rigid motion (u, theta) at a point p to the point p + r: u + theta x r.
Mat6 motion_transport(const Eigen::Vector3d& r) { return force_transport(r).transpose(); }

}  // namespace

Mat6 force_transport(const Eigen::Vector3d& r) {
    Mat6 T = Mat6::Identity();
    T.block<3, 3>(3, 0) = cross_matrix(r);
    return T;
}

Mat6 beam_flexibility(const Section& s, double E, double nu, const Eigen::Matrix3d& R, const Eigen::Vector3d& tip) {
    const double A = s[0], Iy = s[1], Iz = s[2], J = s[3], ky = s[4], kz = s[5];
    const double G = fe::Isotropic{E, nu}.shear(), L = tip.norm();
    const Eigen::Vector3d t = tip / L;
    // Compliances of the section in local axes (x along the member): stretch and shear, then
    // twist and the two curvatures; a zero shear area factor ignores that shear.
    const Eigen::Matrix3d Cg = R.transpose() *
        Eigen::Vector3d(1 / (E * A), ky > 0 ? 1 / (G * ky * A) : 0.0, kz > 0 ? 1 / (G * kz * A) : 0.0).asDiagonal() * R;
    const Eigen::Matrix3d Ck = R.transpose() * Eigen::Vector3d(1 / (G * J), 1 / (E * Iy), 1 / (E * Iz)).asDiagonal() * R;
    const Eigen::Matrix3d S = cross_matrix(t);
    // Section moment at distance a from the tip: M + a t x F; curvature Ck m; the tip moves by
    // the integral of Cg F and of (Ck m) x (a t).
    Mat6 f;
    f.block<3, 3>(0, 0) = L * Cg - (L * L * L / 3) * S * Ck * S;
    f.block<3, 3>(0, 3) = -(L * L / 2) * S * Ck;
    f.block<3, 3>(3, 0) = (L * L / 2) * Ck * S;
    f.block<3, 3>(3, 3) = L * Ck;
    return f;
}

std::vector<Chain> find_chains(std::size_t n_nodes, const std::vector<Beam>& beams, const std::vector<char>& junction) {
    std::vector<std::vector<std::size_t>> at(n_nodes);
    for (std::size_t e = 0; e < beams.size(); ++e) {
        at[std::size_t(beams[e].n1)].push_back(e);
        at[std::size_t(beams[e].n2)].push_back(e);
    }
    auto inner = [&](std::int64_t n) { return !junction[std::size_t(n)] && at[std::size_t(n)].size() == 2; };
    std::vector<char> seen(beams.size(), 0);
    std::vector<Chain> out;
    auto walk = [&](std::int64_t start, std::size_t first) {
        Chain c;
        c.nodes.push_back(start);
        std::int64_t cur = start;
        std::size_t e = first;
        while (true) {
            seen[e] = 1;
            const std::int64_t next = beams[e].n1 == cur ? beams[e].n2 : beams[e].n1;
            c.beams.push_back(e);
            c.nodes.push_back(next);
            if (!inner(next) || next == start) break;
            const auto& two = at[std::size_t(next)];
            e = two[0] == e ? two[1] : two[0];
            cur = next;
        }
        // A run that closes on itself stays as its members; so does a single member.
        if (c.beams.size() >= 2 && c.nodes.front() != c.nodes.back()) out.push_back(std::move(c));
    };
    for (std::size_t n = 0; n < n_nodes; ++n)
        if (!at[n].empty() && !inner(std::int64_t(n)))
            for (std::size_t e : at[n])
                if (!seen[e]) walk(std::int64_t(n), e);
    return out;  // members left unseen form closed rings of inner nodes: they stay as they are
}

CondensedChain condense_chain(const Chain& c, const std::vector<Beam>& beams, const std::vector<double>& xyz,
                              const Eigen::VectorXd& f) {
    const std::size_t N = c.beams.size();
    auto p = [&](std::size_t k) {
        const std::size_t n = std::size_t(c.nodes[k]);
        return Eigen::Vector3d(xyz[3 * n], xyz[3 * n + 1], xyz[3 * n + 2]);
    };
    CondensedChain out;
    out.flex.resize(N + 1);
    for (std::size_t k = 1; k <= N; ++k) {
        const Beam& b = beams[c.beams[k - 1]];
        const Eigen::Vector3d a = p(k - 1), tip = p(k) - a;
        const Vec3 pa{a[0], a[1], a[2]}, pb{p(k)[0], p(k)[1], p(k)[2]};
        const Eigen::Matrix3d R = b.n1 == c.nodes[k - 1] ? beam_axes(pa, pb, b.up, c.beams[k - 1])
                                                        : beam_axes(pb, pa, b.up, c.beams[k - 1]);
        out.flex[k] = beam_flexibility(b.section, b.E, b.nu, R, tip);
    }
    // Resultant at each inner node of the loads on it and beyond (the far end left free).
    out.inner_loads.assign(N + 1, Vec6::Zero());
    for (std::size_t k = N - 1; k >= 1; --k) {
        const Vec6 g = f.segment<6>(Eigen::Index(6 * c.nodes[k]));
        out.inner_loads[k] = force_transport(p(k + 1) - p(k)) * out.inner_loads[k + 1] + g;
    }
    // Clamped at the first node: motion of the far end under the inner loads (d0) and under a
    // unit force at the far end (the run's flexibility F), marching member by member.
    Vec6 d0 = Vec6::Zero();
    Mat6 F = Mat6::Zero();
    for (std::size_t k = 1; k <= N; ++k) {
        const Mat6 T = motion_transport(p(k) - p(k - 1));
        d0 = T * d0 + out.flex[k] * out.inner_loads[k];
        F = T * F + out.flex[k] * force_transport(p(N) - p(k));
    }
    F = (F + F.transpose()) / 2;
    out.D = F.inverse();
    out.d0 = d0;
    const Mat6 T = motion_transport(p(N) - p(0));
    out.T = T;
    out.K.block<6, 6>(0, 0) = T.transpose() * out.D * T;
    out.K.block<6, 6>(0, 6) = -T.transpose() * out.D;
    out.K.block<6, 6>(6, 0) = -out.D * T;
    out.K.block<6, 6>(6, 6) = out.D;
    out.f.segment<6>(6) = out.D * d0;
    out.f.segment<6>(0) = -T.transpose() * out.D * d0 + force_transport(p(1) - p(0)) * out.inner_loads[1];
    return out;
}

void recover_chain(const Chain& c, const CondensedChain& cc, const std::vector<double>& xyz, Eigen::VectorXd& u,
                   std::vector<Vec6>& end_force) {
    const std::size_t N = c.beams.size();
    auto p = [&](std::size_t k) {
        const std::size_t n = std::size_t(c.nodes[k]);
        return Eigen::Vector3d(xyz[3 * n], xyz[3 * n + 1], xyz[3 * n + 2]);
    };
    const Vec6 ua = u.segment<6>(Eigen::Index(6 * c.nodes[0])), ub = u.segment<6>(Eigen::Index(6 * c.nodes[N]));
    const Vec6 Pb = cc.D * (ub - cc.T * ua - cc.d0);  // force the far node puts on the run
    end_force.assign(N + 1, Vec6::Zero());
    Vec6 uk = ua;
    for (std::size_t k = 1; k <= N; ++k) {
        end_force[k] = cc.inner_loads[k] + force_transport(p(N) - p(k)) * Pb;
        uk = motion_transport(p(k) - p(k - 1)) * uk + cc.flex[k] * end_force[k];
        if (k < N) u.segment<6>(Eigen::Index(6 * c.nodes[k])) = uk;
    }
}

}  // namespace kx::structure
