#include "fe_large.hpp"

namespace kx::fe {

LargeSolution solve_large(Elasticity& model, const std::vector<double>& factors) {
    check_factors(factors);
    const int dim = model.dim();
    const int ns = dim == 2 ? 3 : 6;
    const Eigen::MatrixXd& D = model.elasticity_matrix();
    const double thick = model.thickness();
    // Strain rows as index pairs (i, j) of the Green-Lagrange tensor, engineering shears.
    static const int pairs2[3][2] = {{0, 0}, {1, 1}, {0, 1}};
    static const int pairs3[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
    const auto& pairs = dim == 2 ? pairs2 : pairs3;

    // A cell with a projected volume (quad9 in plane strain, tet10 on curved edges): the trace
    // of the Green-Lagrange strain is replaced by its fit over the cell, as the linear runs
    // replace the volumetric strain; rows xx, yy, zz, xy in plane strain (zz the fit's shift
    // alone), the six in 3D. The second variation of the fitted trace, weighted by the mean
    // stress, becomes the fitted mean stress in the geometric part.
    auto projected = [&](const CellRef& c, const Eigen::VectorXd& ue, RowMat& ke, Eigen::VectorXd& fe) {
        const int nn = c.type->n_nodes, nd = dim * nn, nr = dim == 2 ? 4 : 6;
        const Eigen::MatrixXd& Dc = model.cell_elasticity(c);
        std::vector<PointData> pts;
        Eigen::MatrixXd W;
        model.volume_fit(c, pts, W);
        const Eigen::Index nq = W.rows();
        const Eigen::Map<const RowMat> U(ue.data(), nn, dim);
        const Eigen::MatrixXd I = Eigen::MatrixXd::Identity(dim, dim);
        std::vector<Eigen::MatrixXd> BE(std::size_t(nq), Eigen::MatrixXd(ns, nd));
        Eigen::MatrixXd GLs(nq, ns), b = Eigen::MatrixXd::Zero(nq, nd);
        Eigen::VectorXd theta = Eigen::VectorXd::Zero(nq);
        for (Eigen::Index q = 0; q < nq; ++q) {
            const RowMat& g = pts[std::size_t(q)].dN;
            const Eigen::MatrixXd H = U.transpose() * g, F = I + H;
            const Eigen::MatrixXd GL = 0.5 * (H + H.transpose() + H.transpose() * H);
            Eigen::MatrixXd& B = BE[std::size_t(q)];
            for (int s = 0; s < ns; ++s) {
                const int i = pairs[s][0], j = pairs[s][1];
                GLs(q, s) = i == j ? GL(i, i) : 2 * GL(i, j);
                for (int a = 0; a < nn; ++a)
                    for (int k = 0; k < dim; ++k)
                        B(s, dim * a + k) = i == j ? F(k, i) * g(a, i) : F(k, i) * g(a, j) + F(k, j) * g(a, i);
            }
            for (int s = 0; s < dim; ++s) b.row(q) += B.row(s), theta[q] += GLs(q, s);
        }
        const Eigen::VectorXd shift = (W * theta - theta) / 3;
        const Eigen::MatrixXd bshift = (W * b - b) / 3;
        ke.setZero(nd, nd);
        fe.setZero(nd);
        Eigen::MatrixXd Bb(nr, nd);
        Eigen::VectorXd Eb(nr);
        Eigen::MatrixXd S(nq, nr);
        Eigen::VectorXd mean(nq);
        for (Eigen::Index q = 0; q < nq; ++q) {
            const Eigen::MatrixXd& B = BE[std::size_t(q)];
            for (int s = 0; s < dim; ++s) Eb[s] = GLs(q, s) + shift[q], Bb.row(s) = B.row(s) + bshift.row(q);
            if (dim == 2) {
                Eb[2] = shift[q], Bb.row(2) = bshift.row(q);
                Eb[3] = GLs(q, 2), Bb.row(3) = B.row(2);
            } else {
                for (int s = 3; s < 6; ++s) Eb[s] = GLs(q, s), Bb.row(s) = B.row(s);
            }
            const Eigen::VectorXd Sq = Dc * Eb;
            S.row(q) = Sq.transpose();
            mean[q] = (Sq[0] + Sq[1] + Sq[2]) / 3;
            const double dv = pts[std::size_t(q)].dV * thick;
            fe.noalias() += Bb.transpose() * Sq * dv;
            ke.noalias() += Bb.transpose() * Dc * Bb * dv;
        }
        const Eigen::VectorXd fitted_mean = W * mean;
        for (Eigen::Index q = 0; q < nq; ++q) {
            const RowMat& g = pts[std::size_t(q)].dN;
            Eigen::MatrixXd Smat(dim, dim);
            if (dim == 2) Smat << S(q, 0), S(q, 3), S(q, 3), S(q, 1);
            else Smat << S(q, 0), S(q, 5), S(q, 4), S(q, 5), S(q, 1), S(q, 3), S(q, 4), S(q, 3), S(q, 2);
            Smat.diagonal().array() += fitted_mean[q] - mean[q];
            const Eigen::MatrixXd gq = g * Smat * g.transpose() * (pts[std::size_t(q)].dV * thick);
            for (int a = 0; a < nn; ++a)
                for (int c2 = 0; c2 < nn; ++c2)
                    for (int k = 0; k < dim; ++k) ke(dim * a + k, dim * c2 + k) += gq(a, c2);
        }
    };

    NonlinearProblem problem;
    InternalAmplitudes amplitudes;
    problem.element = condensed(model, [&](const CellRef& c, const Eigen::VectorXd& ue, RowMat& ke,
                                           Eigen::VectorXd& fe) {
        if (model.projected_volume(c)) return projected(c, ue, ke, fe);
        // Rows past the cell's nodes are its incompatible modes. Their amplitudes enhance the
        // Green-Lagrange strain itself, linearly (E = E(u) + sym(grad of the modes)): enhancing
        // the deformation gradient instead lets the modes' share of the geometric stiffness
        // make plain hexahedra buckle on their own under compressive strains of about a
        // quarter, while the strain so enhanced stays objective, exact for homogeneous
        // deformations, and as free of parasitic shear in bending as the linear element.
        const Eigen::Index nd = ue.size();
        const int nn = int(nd / dim), nodes = c.type->n_nodes;
        ke.setZero(nd, nd);
        fe.setZero(nd);
        const Eigen::Map<const RowMat> U(ue.data(), nn, dim);
        Eigen::MatrixXd B(ns, nd);
        Eigen::VectorXd E(ns);
        const Eigen::MatrixXd I = Eigen::MatrixXd::Identity(dim, dim);
        model.visit_gradients(c, [&](std::size_t, const PointData& p, const RowMat& G) {
            const Eigen::MatrixXd H = U.topRows(nodes).transpose() * G.topRows(nodes);  // H(k, j) = d u_k / d X_j
            const Eigen::MatrixXd F = I + H;
            // Green-Lagrange strain from H itself: F^T F - I loses the digits of small strains.
            Eigen::MatrixXd GL = 0.5 * (H + H.transpose() + H.transpose() * H);
            if (nn > nodes) {
                const Eigen::MatrixXd Ha = U.bottomRows(nn - nodes).transpose() * G.bottomRows(nn - nodes);
                GL += 0.5 * (Ha + Ha.transpose());
            }
            for (int s = 0; s < ns; ++s) {
                const int i = pairs[s][0], j = pairs[s][1];
                E[s] = i == j ? GL(i, i) : 2 * GL(i, j);
                for (int a = 0; a < nn; ++a) {
                    const Eigen::MatrixXd& Fa = a < nodes ? F : I;
                    for (int k = 0; k < dim; ++k)
                        B(s, a * dim + k) = i == j ? Fa(k, i) * G(a, i)
                                                   : Fa(k, i) * G(a, j) + Fa(k, j) * G(a, i);
                }
            }
            const Eigen::VectorXd S = D * E;  // second Piola-Kirchhoff stress
            Eigen::MatrixXd Smat(dim, dim);
            for (int s = 0; s < ns; ++s) {
                const int i = pairs[s][0], j = pairs[s][1];
                Smat(i, j) = Smat(j, i) = S[s];
            }
            const double dv = p.dV * thick;
            fe.noalias() += B.transpose() * S * dv;
            ke.noalias() += B.transpose() * D * B * dv;
            const Eigen::MatrixXd g = G.topRows(nodes) * Smat * G.topRows(nodes).transpose() * dv;  // geometric part
            for (int a = 0; a < nodes; ++a)
                for (int b = 0; b < nodes; ++b)
                    for (int k = 0; k < dim; ++k) ke(a * dim + k, b * dim + k) += g(a, b);
        });
    }, amplitudes);
    problem.commit = [&](const Eigen::VectorXd&) { amplitudes.commit(); };

    const Unknowns dofs(model);
    const LoadPath path = follow_load_path(model, dofs, factors, problem,
                                           [](const Eigen::VectorXd&, const Eigen::VectorXd&, double) {});
    LargeSolution out;
    out.take(path, dim);
    const double reached = path.factors.empty() ? 0.0 : path.factors.back();
    out.supports = model.support_forces(path.fint - reached * dofs.load);
    out.locking_cells = model.locking_cells(true);
    const Eigen::Map<const Eigen::VectorXd> u(out.u.data(), Eigen::Index(out.u.size()));
    for (const CellRef& c : model.cell_refs()) {
        const Eigen::VectorXd ue = element_values(c, dim, u);
        const Eigen::Map<const RowMat> U(ue.data(), c.type->n_nodes, dim);
        bool flat = false;
        model.visit_gradients(c, [&](std::size_t, const PointData&, const RowMat& G) {
            const Eigen::MatrixXd F = Eigen::MatrixXd::Identity(dim, dim) + U.transpose() * G.topRows(c.type->n_nodes);
            flat = flat || !(F.determinant() > 1e-6);
        });
        out.inverted_cells += flat;
    }
    if (out.inverted_cells > 0) out.converged = false;
    return out;
}

}  // namespace kx::fe
