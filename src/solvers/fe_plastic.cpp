#include "fe_plastic.hpp"
#include "kx_messages.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "fe_isotropic.hpp"
#include "fe_post.hpp"

namespace kx::fe {
namespace {

using Vec6 = Eigen::Matrix<double, 6, 1>;
using Mat6 = Eigen::Matrix<double, 6, 6>;

// J2 plasticity with linear isotropic hardening. Strains are six components xx, yy, zz, yz,
// xz, xy with engineering shears, stresses the tensor components in the same order.
struct J2 {
    double bulk, shear, sy, h;

    // The elastic stress of the strain eps less the plastic strain ep, its deviatoric part s
    // and its volumetric strain.
    void elastic(const Vec6& eps, const double* ep, Vec6& s, double& vol, Vec6& sig) const {
        const Vec6 e = eps - Eigen::Map<const Vec6>(ep);
        vol = e[0] + e[1] + e[2];
        for (int i = 0; i < 3; ++i) s[i] = 2 * shear * (e[i] - vol / 3), s[i + 3] = shear * e[i + 3];
        sig = s;
        for (int i = 0; i < 3; ++i) sig[i] += bulk * vol;
    }

    // Radial return from the committed plastic strain ep and equivalent plastic strain a;
    // writes the stress, the consistent tangent and the updated internal variables.
    void update(const Vec6& eps, const double* ep, double a, double* ep_new, double& a_new,
                Vec6& sig, Mat6& D) const {
        Vec6 s;  // trial deviatoric stress
        double vol;
        elastic(eps, ep, s, vol, sig);
        const double norm = std::sqrt(s.head<3>().squaredNorm() + 2 * s.tail<3>().squaredNorm());
        const double q = std::sqrt(1.5) * norm;
        const double f = q - (sy + h * a);
        Mat6 Idev = Mat6::Zero();
        Idev.topLeftCorner<3, 3>().setConstant(-1.0 / 3);
        for (int i = 0; i < 3; ++i) Idev(i, i) = 2.0 / 3, Idev(i + 3, i + 3) = 0.5;
        Vec6 m = Vec6::Zero();
        m.head<3>().setOnes();
        D = bulk * m * m.transpose();
        for (int i = 0; i < 6; ++i) ep_new[i] = ep[i];
        a_new = a;
        // A point on the yield surface with plastic strain behind it (where a converged state
        // with plastic flow lands, up to rounding) keeps the elastoplastic tangent: the next
        // increment continues the flow unless Newton's method finds it unloading. An elastic
        // tangent there makes the first iterate of a step overshoot far into the plastic range.
        const bool on_surface = a > 0 && f > -1e-8 * sy;
        if (f <= 1e-12 * sy && !on_surface) {
            D += 2 * shear * Idev;
            return;
        }
        const double dg = std::max(f, 0.0) / (3 * shear + h);
        const double beta = 1 - 3 * shear * dg / q;
        const Vec6 n = s / norm;
        for (int i = 0; i < 6; ++i) ep_new[i] += dg * 1.5 * s[i] / q * (i < 3 ? 1 : 2);
        a_new = a + dg;
        sig = beta * s + bulk * vol * m;
        const double gbar = 3 * shear / (3 * shear + h) - (1 - beta);
        D += 2 * shear * beta * Idev - 2 * shear * gbar * n * n.transpose();
    }
};

// Internal variables of every integration point in the state last committed. A trial state
// is not kept beside them: a step's commit makes the return from them once more, at the
// strains of the displacements it accepts, and the stresses reported are the elastic ones of
// the committed plastic strain (the same stress, up to rounding, as the return gives).
struct PointStates {
    std::vector<std::size_t> offset;  // per cell: first point
    std::vector<double> ep, a;        // plastic strain (six per point), equivalent plastic strain
};

}  // namespace

void j2_return(double bulk, double shear, double sy, double h, const double* eps, const double* ep, double a,
               double* sig, double* D, double* ep_new, double& a_new) {
    Vec6 s;
    Mat6 d;
    J2{bulk, shear, sy, h}.update(Eigen::Map<const Vec6>(eps), ep, a, ep_new, a_new, s, d);
    std::copy(s.data(), s.data() + 6, sig);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) D[6 * i + j] = d(i, j);
}

PlasticSolution solve_plastic(Elasticity& model, double sy, const std::vector<double>& factors,
                              double h, const std::vector<std::pair<std::int64_t, int>>& monitor) {
    const int dim = model.dim();
    if (!(sy > 0) || !std::isfinite(sy)) throw InputError(msg::kYieldStress());
    if (!(h >= 0) || !std::isfinite(h)) throw InputError(msg::kHardeningModulus());
    if (dim == 2 && !model.plane_strain())
        throw InputError(msg::kPlasticityNeeds3D());
    const Mesh& mesh = model.mesh();
    for (const auto& [node, comp] : monitor)
        if (node < 0 || node >= std::int64_t(mesh.n_nodes()) || comp < 0 || comp >= dim)
            throw InputError("monitored point (" + std::to_string(node) + ", " +
                             std::to_string(comp) + ") is not a node component of the mesh");
    check_factors(factors);
    const double E = model.youngs_modulus(), nu = model.poisson_ratio(), thick = model.thickness();
    const Isotropic law{E, nu};
    const J2 mat{law.bulk(), law.shear(), sy, h};
    const auto& cells = model.cell_refs();
    const NodalVolume nodal(model, mat.bulk);

    PointStates st;
    st.offset.resize(cells.size() + 1, 0);
    for (std::size_t c = 0; c < cells.size(); ++c)
        st.offset[c + 1] = st.offset[c] + stiffness_rule(*cells[c].type).w.size();
    const std::size_t np = st.offset.back();
    st.ep.assign(np * 6, 0.0);
    st.a.assign(np, 0.0);

    // fn(k, p, B, rows, eps) at every integration point of a cell for its element unknowns
    // ue: k the point's place in st, rows the strain components B gives, eps all six.
    auto each_point = [&](const CellRef& c, const Eigen::VectorXd& ue, const auto& fn) {
        const std::vector<int> rows = model.strain_rows(c);
        const Eigen::Index ns = Eigen::Index(rows.size());
        Vec6 eps;
        model.visit_strain_matrices(c, [&](std::size_t q, const PointData& p, const Eigen::MatrixXd& B) {
            const std::size_t k = st.offset[std::size_t(c.index)] + q;
            const Eigen::VectorXd e = B * ue;
            eps.setZero();
            for (Eigen::Index i = 0; i < ns; ++i) eps[rows[std::size_t(i)]] = e[i];
            fn(k, p, B, rows, eps);
        });
    };

    NonlinearProblem problem;
    // Converged when no unknown is out of balance by more than 5e-7 of the mean nodal force
    // of the cells, the test CalculiX makes (its own default: 5e-3, and corrections under 1 %
    // of the increment).
    problem.tolerance = 5e-7;
    problem.against_mean_force = true;
    InternalAmplitudes amplitudes;
    problem.element = condensed(model, [&](const CellRef& c, const Eigen::VectorXd& ue, RowMat& ke,
                                           Eigen::VectorXd& fe) {
        const Eigen::Index nd = ue.size();
        ke.setZero(nd, nd);
        fe.setZero(nd);
        Vec6 sig;
        Mat6 D6;
        double ep_new[6], a_new;
        Eigen::MatrixXd D;
        Eigen::VectorXd s;
        each_point(c, ue, [&](std::size_t k, const PointData& p, const Eigen::MatrixXd& B,
                              const std::vector<int>& rows, const Vec6& eps) {
            const Eigen::Index ns = Eigen::Index(rows.size());
            mat.update(eps, &st.ep[6 * k], st.a[k], ep_new, a_new, sig, D6);
            if (nodal.cell[std::size_t(c.index)]) {  // the pressure is the nodes'
                const double vol = eps[0] + eps[1] + eps[2];
                for (int i = 0; i < 3; ++i) sig[i] -= mat.bulk * vol;
                D6.topLeftCorner<3, 3>().array() -= mat.bulk;
            }
            D.resize(ns, ns);
            s.resize(ns);
            for (Eigen::Index i = 0; i < ns; ++i) {
                s[i] = sig[rows[std::size_t(i)]];
                for (Eigen::Index j = 0; j < ns; ++j) D(i, j) = D6(rows[std::size_t(i)], rows[std::size_t(j)]);
            }
            const double dv = p.dV * thick;
            ke.noalias() += B.transpose() * D * B * dv;
            fe.noalias() += B.transpose() * s * dv;
        });
    }, amplitudes);
    if (nodal.any()) problem.linear = std::make_shared<const SpMat>(nodal.stiffness());
    int yielded = 0;  // cells with plastic strain in the committed state
    problem.commit = [&](const Eigen::VectorXd& u) {
        amplitudes.commit();
        // The return of the last assembly, made again from the committed variables at the
        // same strains (the amplitudes committed are those it used), now kept.
        parallel_for(cells.size(), 64, [&](std::size_t b, std::size_t e, int) {
            Vec6 sig;
            Mat6 D6;
            double ep_new[6], a_new;
            for (std::size_t i = b; i < e; ++i)
                each_point(cells[i], amplitudes.committed_unknowns(cells[i], i, dim, u),
                           [&](std::size_t k, const PointData&, const Eigen::MatrixXd&, const std::vector<int>&,
                               const Vec6& eps) {
                               mat.update(eps, &st.ep[6 * k], st.a[k], ep_new, a_new, sig, D6);
                               std::copy(ep_new, ep_new + 6, &st.ep[6 * k]);
                               st.a[k] = a_new;
                           });
        });
        yielded = 0;
        for (std::size_t c = 0; c < cells.size(); ++c)
            yielded += std::any_of(st.a.begin() + std::ptrdiff_t(st.offset[c]),
                                   st.a.begin() + std::ptrdiff_t(st.offset[c + 1]),
                                   [](double a) { return a > 0; });
    };

    // The largest mean stress of an integration point over the yield stress it has reached,
    // in the state committed at the displacements u.
    auto largest_mean_stress = [&](const Eigen::VectorXd& u) {
        const Eigen::VectorXd theta = nodal.theta * u;
        std::vector<double> ratio(cells.size() + 1, 0.0);
        parallel_for(cells.size(), 64, [&](std::size_t b, std::size_t e, int) {
            Vec6 s, sig;
            double vol;
            for (std::size_t c = b; c < e; ++c)
                each_point(cells[c], amplitudes.committed_unknowns(cells[c], c, dim, u),
                           [&](std::size_t k, const PointData&, const Eigen::MatrixXd&, const std::vector<int>&,
                               const Vec6& eps) {
                               mat.elastic(eps, &st.ep[6 * k], s, vol, sig);
                               double mean = (sig[0] + sig[1] + sig[2]) / 3;
                               if (nodal.cell[c]) mean += mat.bulk * (NodalVolume::of_cell(cells[c], theta) - vol);
                               ratio[c] = std::max(ratio[c], std::abs(mean) / (sy + h * st.a[k]));
                           });
        });
        return *std::max_element(ratio.begin(), ratio.end());
    };

    PlasticSolution out;
    for (const auto& key : monitor) out.reaction_history[key];
    const Unknowns dofs(model);
    std::vector<int> yielded_at_step;
    std::vector<double> ratio_at_step;
    const LoadPath path = follow_load_path(
        model, dofs, factors, problem,
        [&](const Eigen::VectorXd& u, const Eigen::VectorXd& fint, double lambda) {
            yielded_at_step.push_back(yielded);
            ratio_at_step.push_back(largest_mean_stress(u));
            for (auto& [key, series] : out.reaction_history) {
                const std::size_t i = std::size_t(key.first * dim + key.second);
                series.push_back(fint[Eigen::Index(i)] - lambda * dofs.load[Eigen::Index(i)]);
            }
        });
    out.take(path, dim);
    for (std::size_t s = 0; s < out.steps.size(); ++s) out.steps[s].push_back(yielded_at_step[s]);
    const double reached = path.factors.empty() ? 0.0 : path.factors.back();
    out.supports = model.support_forces(path.fint - reached * dofs.load);
    const Eigen::VectorXd theta = nodal.theta * path.u;

    // Cell means of the committed state.
    const std::size_t nc = cells.size();
    out.stress.assign(nc * 6, 0.0);
    out.eq_plastic_strain.assign(nc, 0.0);
    out.von_mises.assign(nc, 0.0);
    parallel_for(nc, 64, [&](std::size_t b, std::size_t e, int) {
        std::vector<double> point_stress(6), point_vm;
        Vec6 s, sig;
        double vol;
        for (std::size_t c = b; c < e; ++c) {
            double w_all = 0;
            each_point(cells[c], amplitudes.committed_unknowns(cells[c], c, dim, path.u),
                       [&](std::size_t k, const PointData& p, const Eigen::MatrixXd&, const std::vector<int>&,
                           const Vec6& eps) {
                           const double w = p.dV;
                           w_all += w;
                           mat.elastic(eps, &st.ep[6 * k], s, vol, sig);
                           if (nodal.cell[c])
                               for (int j = 0; j < 3; ++j) sig[j] += mat.bulk * (NodalVolume::of_cell(cells[c], theta) - vol);
                           std::copy(sig.data(), sig.data() + 6, point_stress.begin());
                           point_vm = von_mises(point_stress);
                           for (int j = 0; j < 6; ++j) out.stress[6 * c + std::size_t(j)] += w * sig[j];
                           out.eq_plastic_strain[c] += w * st.a[k];
                           out.von_mises[c] += w * point_vm[0];
                       });
            if (w_all > 0) {
                for (int j = 0; j < 6; ++j) out.stress[6 * c + std::size_t(j)] /= w_all;
                out.eq_plastic_strain[c] /= w_all;
                out.von_mises[c] /= w_all;
            }
        }
    });
    // At a collapse the last state is one of many that carry the limit load, its flow as large
    // as the iterations happened to run, and its mean stresses with it (the cells cannot follow
    // an unbounded flow at constant volume): the state before it tells a mesh that locks (mean
    // stresses far beyond the yield stress on the way) from one that merely collapsed.
    const std::size_t judged = path.collapse && ratio_at_step.size() >= 2 ? ratio_at_step.size() - 2
                                                                          : ratio_at_step.size() - 1;
    out.mean_stress_ratio = ratio_at_step.empty() ? 0.0 : ratio_at_step[judged];
    out.overstressed = out.mean_stress_ratio > kOverstressed;
    return out;
}

}  // namespace kx::fe
