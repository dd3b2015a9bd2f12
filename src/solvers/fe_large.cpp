#include "fe_large.hpp"

namespace kx::fe {

LargeSolution solve_large(Elasticity& model, const std::vector<double>& factors) {
    check_factors(factors);
    const int dim = model.dim();
    const int ns = dim == 2 ? 3 : 6;
    const Mesh& mesh = model.mesh();
    const Eigen::MatrixXd& D = model.elasticity_matrix();
    const double thick = model.thickness();
    // Strain rows as index pairs (i, j) of the Green-Lagrange tensor, engineering shears.
    static const int pairs2[3][2] = {{0, 0}, {1, 1}, {0, 1}};
    static const int pairs3[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
    const auto& pairs = dim == 2 ? pairs2 : pairs3;

    NonlinearProblem problem;
    problem.commit = [] {};
    problem.element = [&](const CellRef& c, const Eigen::VectorXd& ue, RowMat& ke, Eigen::VectorXd& fe) {
        const ElementType& t = *c.type;
        const RowMat X = cell_coords(mesh, t, c.ids);
        const Rule& r = stiffness_rule(t);
        const int nn = t.n_nodes, nd = nn * dim;
        ke.setZero(nd, nd);
        fe.setZero(nd);
        const Eigen::Map<const RowMat> U(ue.data(), nn, dim);
        PointData p;
        Eigen::MatrixXd B(ns, nd);
        Eigen::VectorXd E(ns);
        for (std::size_t q = 0; q < r.w.size(); ++q) {
            cell_point(t, X, dim, r.xi[q].data(), r.w[q], c.index, p);
            const Eigen::MatrixXd H = U.transpose() * p.dN;  // H(k, j) = d u_k / d X_j
            const Eigen::MatrixXd F = Eigen::MatrixXd::Identity(dim, dim) + H;
            const Eigen::MatrixXd G = 0.5 * (F.transpose() * F - Eigen::MatrixXd::Identity(dim, dim));
            for (int s = 0; s < ns; ++s) {
                const int i = pairs[s][0], j = pairs[s][1];
                E[s] = i == j ? G(i, i) : 2 * G(i, j);
                for (int a = 0; a < nn; ++a)
                    for (int k = 0; k < dim; ++k)
                        B(s, a * dim + k) = i == j ? F(k, i) * p.dN(a, i)
                                                   : F(k, i) * p.dN(a, j) + F(k, j) * p.dN(a, i);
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
            const Eigen::MatrixXd g = p.dN * Smat * p.dN.transpose() * dv;  // geometric part
            for (int a = 0; a < nn; ++a)
                for (int b = 0; b < nn; ++b)
                    for (int k = 0; k < dim; ++k) ke(a * dim + k, b * dim + k) += g(a, b);
        }
    };

    const Unknowns dofs(model);
    const LoadPath path = follow_load_path(model, dofs, factors, problem,
                                           [](const Eigen::VectorXd&, const Eigen::VectorXd&, double) {});
    LargeSolution out;
    out.take(path, dim);
    return out;
}

}  // namespace kx::fe
