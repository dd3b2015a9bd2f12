/*
 * Solves steady heat conduction with one uniform conductivity on a finite element mesh. The
 * setters collect conditions in any order: fixed temperatures in an array per node, where NaN
 * marks a free node, and flux and convection in a list of faces. solve() assembles matrix and
 * load, removes the fixed nodes, solves for the others and puts the result back into the full
 * system to find the heat entering at each node. It leaves the conditions in place, so they can be
 * extended and solved again. heat_in() then adds up the nodal and face heats of a named set.
 */
#include "fe_conduction.hpp"
#include "kx_messages.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx::fe {

Conduction::Conduction(MeshPtr mesh, double k) : mesh_(std::move(mesh)), k_(k) {
    if (!mesh_) throw InputError("no mesh");
    mesh_->validate();
    // The negated comparison also refuses NaN.
    if (!(k > 0) || !std::isfinite(k)) throw InputError(msg::kConductivity());
    fixed_.assign(mesh_->n_nodes(), std::numeric_limits<double>::quiet_NaN());
}

void Conduction::solver(const SolverOptions& opt) {
    // Building a solver before storing the options means that a refused method leaves the earlier
    // options in force.
    LinearSolver check(opt, {});  // validates the method
    opt_ = opt;
}

void Conduction::fix(const std::string& name, double t) {
    if (!std::isfinite(t)) throw InputError("the temperature must be finite");
    // Where two sets share a node, the later call wins.
    for (auto id : mesh_->set_nodes(name)) fixed_[std::size_t(id)] = t;
    if (std::find(fixed_sets_.begin(), fixed_sets_.end(), name) == fixed_sets_.end())
        fixed_sets_.push_back(name);
}

void Conduction::heat_flux(const std::string& name, double q) {
    mesh_->facets(name);
    if (!std::isfinite(q)) throw InputError("the heat flux must be finite");
    // Entries accumulate, so two fluxes on one set add up. A zero h marks the entry as pure flux.
    faces_.push_back({name, q, 0.0, 0.0});
}

void Conduction::convection(const std::string& name, double h, double t_inf) {
    mesh_->facets(name);
    if (!(h > 0) || !std::isfinite(h)) throw InputError(msg::kFilmCoefficient());
    if (!std::isfinite(t_inf)) throw InputError("the ambient temperature must be finite");
    faces_.push_back({name, 0.0, h, t_inf});
}

void Conduction::source(double q) {
    if (!std::isfinite(q)) throw InputError("the heat source must be finite");
    // Replaces the earlier value, unlike the face conditions, which add up.
    source_ = q;
}

ConductionSolution Conduction::solve() {
    const Mesh& m = *mesh_;
    const int dim = m.dim;
    // With flux alone the temperature is fixed only up to a constant and the matrix is singular,
    // so at least one fixed node or one convection face is required.
    const bool held = std::any_of(fixed_.begin(), fixed_.end(), [](double t) { return !std::isnan(t); }) ||
                      std::any_of(faces_.begin(), faces_.end(), [](const Face& f) { return f.h > 0; });
    if (!held)
        throw InputError(msg::kTemperatureUndefined());
    const auto cells = cell_list(m);
    const Eigen::Index n = Eigen::Index(m.n_nodes());
    SpMat K = assemble(m, cells, 1, [&](const CellRef& c, RowMat& ke) {
        const ElementType& t = *c.type;
        const RowMat X = cell_coords(m, t, c.ids);
        const Rule& r = stiffness_rule(t);
        // Cleared for each cell because the quadrature loop below only adds.
        ke.setZero(t.n_nodes, t.n_nodes);
        PointData p;
        for (std::size_t q = 0; q < r.w.size(); ++q) {
            cell_point(t, X, dim, r.xi[q].data(), r.w[q], c.index, p);
            ke.noalias() += p.dN * p.dN.transpose() * (k_ * p.dV);
        }
    });
    Eigen::VectorXd f = Eigen::VectorXd::Zero(n);
    PointData p;
    if (source_ != 0)
        for (const CellRef& c : cells) {
            stop_point();
            const ElementType& t = *c.type;
            const RowMat X = cell_coords(m, t, c.ids);
            const Rule& r = mass_rule(t);
            for (std::size_t q = 0; q < r.w.size(); ++q) {
                cell_point(t, X, dim, r.xi[q].data(), r.w[q], c.index, p);
                for (int a = 0; a < t.n_nodes; ++a) f[c.ids[a]] += p.N[a] * source_ * p.dV;
            }
        }
    // Boundary terms: flux q into the body, convection h (T_inf - T). fn(face, ids, p) at
    // every quadrature point of every face of the conditions.
    auto each_face_point = [&](const auto& fn) {
        // Used for the load before the solve and for the face heats after it, so both use the same
        // quadrature points and agree with each other.
        Eigen::Vector3d normal;
        for (const Face& face : faces_)
            for (const Block& b : m.facets(face.set)) {
                const ElementType& t = element_type(b.type);
                const Rule& r = mass_rule(t);
                for (std::size_t row = 0; row < b.conn.size() / std::size_t(t.n_nodes); ++row) {
                    stop_point();
                    const std::int64_t* ids = b.conn.data() + row * std::size_t(t.n_nodes);
                    const RowMat X = cell_coords(m, t, ids);
                    for (std::size_t q = 0; q < r.w.size(); ++q) {
                        facet_point(t, X, dim, r.xi[q].data(), r.w[q], p, normal);
                        fn(face, t, ids, p);
                    }
                }
            }
    };
    std::vector<Eigen::Triplet<double>> hconv;
    each_face_point([&](const Face& face, const ElementType& t, const std::int64_t* ids, const PointData& p) {
        for (int a = 0; a < t.n_nodes; ++a) {
            // Convection h (T_inf - T) is split: the known h T_inf joins the load and the part
            // with the unknown T goes to the matrix. With h = 10 and T_inf = 20 the load is 200
            // per unit area.
            f[ids[a]] += p.N[a] * (face.q + face.h * face.t_inf) * p.dV;
            if (face.h != 0)
                for (int c = 0; c < t.n_nodes; ++c)
                    hconv.emplace_back(ids[a], ids[c], face.h * p.N[a] * p.N[c] * p.dV);
        }
    });
    if (!hconv.empty()) {
        SpMat H(n, n);
        // Entries for the same pair of nodes are summed, as needed where neighbouring faces share
        // nodes.
        H.setFromTriplets(hconv.begin(), hconv.end());
        K += H;
    }

    const std::vector<char> used = m.used_nodes();
    std::vector<int> keep, where(std::size_t(n), -1);
    Eigen::VectorXd tc = Eigen::VectorXd::Zero(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        stop_point();
        // Nodes that belong to no cell would give empty rows and a singular matrix, so they are
        // left out and keep the temperature 0. `where` maps a node to its reduced row, or -1.
        if (std::isnan(fixed_[std::size_t(i)]) && used[std::size_t(i)]) {
            where[std::size_t(i)] = int(keep.size());
            keep.push_back(int(i));
        } else {
            tc[i] = std::isnan(fixed_[std::size_t(i)]) ? 0.0 : fixed_[std::size_t(i)];
        }
    }
    ConductionSolution out;
    out.mesh = mesh_;
    Eigen::VectorXd T = tc;
    // With every used node fixed there is nothing to solve, and the heats below still follow from
    // the given temperatures.
    if (!keep.empty()) {
        const SpMat Kff = restrict(K, keep, where);
        Eigen::VectorXd ktc;
        multiply(K, tc, ktc);
        Eigen::VectorXd rhs(Eigen::Index(keep.size()));
        // The known temperatures move to the right side: each free row loses the heat that the
        // fixed nodes conduct into it.
        for (std::size_t i = 0; i < keep.size(); ++i) rhs[Eigen::Index(i)] = f[keep[i]] - ktc[keep[i]];
        LinearSolver ls(opt_, cancel_);
        try {
            // A separate part of the mesh without any fixed temperature or convection passes the
            // check at the top but can make this matrix singular.
            ls.compute(Kff);
        } catch (const InputError&) {
            throw InputError(msg::kTemperatureUndefined());
        }
        SolveInfo info;
        const Eigen::VectorXd tf = ls.solve(rhs, info);
        for (std::size_t i = 0; i < keep.size(); ++i) T[keep[i]] = tf[Eigen::Index(i)];
        out.iterations = info.iterations;
        out.residual = info.residual;
        out.converged = info.converged;
    }
    out.t.assign(T.data(), T.data() + n);
    Eigen::VectorXd r;
    multiply(K, T, r);
    // K T - f is the heat that must enter at each node to hold its temperature. At free nodes it
    // is zero up to the solver's accuracy.
    r -= f;
    out.nodal_heat.assign(r.data(), r.data() + n);
    out.fixed_sets = fixed_sets_;
    // Gives each set an entry even if it has no faces to visit.
    for (const Face& face : faces_) out.face_heat[face.set] += 0.0;
    each_face_point([&](const Face& face, const ElementType& t, const std::int64_t* ids, const PointData& p) {
        double tp = 0;
        for (int a = 0; a < t.n_nodes; ++a) tp += p.N[a] * T[ids[a]];
        // Positive into the body: with h = 10, T_inf = 20 and a surface at 50, the rate is -300
        // per unit area.
        out.face_heat[face.set] += (face.q + face.h * (face.t_inf - tp)) * p.dV;
    });
    return out;
}

double ConductionSolution::heat_in(const std::string& name) const {
    double s = 0;
    const auto nodes = mesh->set_nodes(name);  // an unknown set raises here
    // Nodal heat counts only for sets passed to fix(), which keeps solver residuals of free nodes
    // out of the sum. The face heat added below is not counted twice, since the nodal values
    // already have the boundary terms taken out.
    if (std::find(fixed_sets.begin(), fixed_sets.end(), name) != fixed_sets.end())
        for (auto id : nodes) s += nodal_heat[std::size_t(id)];
    const auto it = face_heat.find(name);
    return it == face_heat.end() ? s : s + it->second;
}

}  // namespace kx::fe
