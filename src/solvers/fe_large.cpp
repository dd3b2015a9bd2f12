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

    NonlinearProblem problem;
    InternalAmplitudes amplitudes;
    problem.element = condensed(model, [&](const CellRef& c, const Eigen::VectorXd& ue, RowMat& ke,
                                           Eigen::VectorXd& fe) {
        // Node and mode rows alike: the modes' amplitudes enhance the displacement gradient.
        const Eigen::Index nd = ue.size();
        const int nn = int(nd / dim);
        ke.setZero(nd, nd);
        fe.setZero(nd);
        const Eigen::Map<const RowMat> U(ue.data(), nn, dim);
        Eigen::MatrixXd B(ns, nd);
        Eigen::VectorXd E(ns);
        model.visit_gradients(c, [&](std::size_t, const PointData& p, const RowMat& G) {
            const Eigen::MatrixXd H = U.transpose() * G;  // H(k, j) = d u_k / d X_j
            const Eigen::MatrixXd F = Eigen::MatrixXd::Identity(dim, dim) + H;
            // Green-Lagrange strain from H itself: F^T F - I loses the digits of small strains.
            const Eigen::MatrixXd GL = 0.5 * (H + H.transpose() + H.transpose() * H);
            for (int s = 0; s < ns; ++s) {
                const int i = pairs[s][0], j = pairs[s][1];
                E[s] = i == j ? GL(i, i) : 2 * GL(i, j);
                for (int a = 0; a < nn; ++a)
                    for (int k = 0; k < dim; ++k)
                        B(s, a * dim + k) = i == j ? F(k, i) * G(a, i)
                                                   : F(k, i) * G(a, j) + F(k, j) * G(a, i);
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
            const Eigen::MatrixXd g = G * Smat * G.transpose() * dv;  // geometric part
            for (int a = 0; a < nn; ++a)
                for (int b = 0; b < nn; ++b)
                    for (int k = 0; k < dim; ++k) ke(a * dim + k, b * dim + k) += g(a, b);
        });
    }, amplitudes);
    problem.commit = [&] { amplitudes.commit(); };

    const Unknowns dofs(model);
    const LoadPath path = follow_load_path(model, dofs, factors, problem,
                                           [](const Eigen::VectorXd&, const Eigen::VectorXd&, double) {});
    LargeSolution out;
    out.take(path, dim);
    return out;
}

}  // namespace kx::fe
