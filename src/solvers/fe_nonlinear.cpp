#include "fe_nonlinear.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace kx::fe {

Unknowns::Unknowns(Elasticity& model) : dim(model.dim()) {
    model.free_unknowns(keep, where, prescribed);
    load = model.external_load();
}

Eigen::VectorXd Unknowns::free_part(const Eigen::VectorXd& full) const {
    Eigen::VectorXd out(Eigen::Index(keep.size()));
    for (std::size_t i = 0; i < keep.size(); ++i) out[Eigen::Index(i)] = full[keep[i]];
    return out;
}

double Unknowns::mean_free_diagonal(const SpMat& K) const {
    if (keep.empty()) return 0.0;
    double sum = 0;
    for (int i : keep) sum += std::abs(K.coeff(i, i));
    return sum / double(keep.size());
}

double Unknowns::largest_prescribed() const {
    double out = 0;
    for (Eigen::Index i = 0; i < prescribed.size(); ++i)
        if (where[std::size_t(i)] < 0) out = std::max(out, std::abs(prescribed[i]));
    return out;
}

Eigen::VectorXd element_values(const CellRef& c, int dim, const Eigen::VectorXd& u) {
    Eigen::VectorXd ue(c.type->n_nodes * dim);
    for (int a = 0; a < c.type->n_nodes; ++a)
        for (int k = 0; k < dim; ++k) ue[a * dim + k] = u[c.ids[a] * dim + k];
    return ue;
}

namespace {

// The element routine of an assembly at u as assemble() takes it, the cells' forces kept
// in fe; and the internal force vector summed from them.
std::function<void(const CellRef&, RowMat&)> tangent_of(const std::vector<CellRef>& cells, int dim,
                                                       const Eigen::VectorXd& u, const NonlinearElement& elem,
                                                       std::vector<Eigen::VectorXd>& fe) {
    fe.assign(cells.size(), Eigen::VectorXd());
    return [&cells, dim, &u, &elem, &fe](const CellRef& c, RowMat& ke) {
        elem(c, element_values(c, dim, u), ke, fe[std::size_t(&c - cells.data())]);
    };
}

void sum_forces(const std::vector<CellRef>& cells, int dim, const std::vector<Eigen::VectorXd>& fe, Eigen::Index n,
                Eigen::VectorXd& fint, double* mean_force) {
    fint = Eigen::VectorXd::Zero(n);
    double sum = 0;
    Eigen::Index count = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const CellRef& c = cells[i];
        if (fe[i].size() == 0) continue;
        sum += fe[i].lpNorm<1>();
        count += fe[i].size();
        for (int a = 0; a < c.type->n_nodes; ++a)
            for (int k = 0; k < dim; ++k) fint[c.ids[a] * dim + k] += fe[i][a * dim + k];
    }
    if (mean_force) *mean_force = count ? sum / double(count) : 0.0;
}

}  // namespace

void assemble_nonlinear(const Mesh& m, const std::vector<CellRef>& cells, int dim,
                        const Eigen::VectorXd& u, const NonlinearElement& elem, SpMat& K,
                        Eigen::VectorXd& fint, double* mean_force) {
    // Element forces are kept per cell and summed afterwards, in cell order, so that the
    // result does not depend on the number of threads. The tangent keeps the whole blocks of
    // two nodes (one pattern for every state, which its factorisations share), of each node
    // with itself and the nodes numbered after it.
    // The last tangent goes before the next is laid out, which is then taken over by
    // swapping (assigned, it would be copied: Eigen's sparse matrices have no moves).
    SpMat().swap(K);
    std::vector<Eigen::VectorXd> fe;
    SpMat A = assemble(m, cells, dim, tangent_of(cells, dim, u, elem, fe), true, true);
    K.swap(A);
    sum_forces(cells, dim, fe, u.size(), fint, mean_force);
}

bool assemble_nonlinear_into(const std::vector<CellRef>& cells, int dim, const Eigen::VectorXd& u,
                             const NonlinearElement& elem, const std::vector<int>& where, const std::vector<int>& at,
                             SpMat& S, KeptPlaces& places, Eigen::VectorXd& fint, double* mean_force) {
    std::vector<Eigen::VectorXd> fe;
    const bool inside = assemble_into(cells, dim, tangent_of(cells, dim, u, elem, fe), where, at, S, places);
    sum_forces(cells, dim, fe, u.size(), fint, mean_force);
    return inside;
}

Eigen::VectorXd InternalAmplitudes::committed_unknowns(const CellRef& c, std::size_t i, int dim,
                                                       const Eigen::VectorXd& u) const {
    const Eigen::VectorXd ue = element_values(c, dim, u);
    const Eigen::Index m = Eigen::Index(offset[i + 1] - offset[i]);
    if (m == 0) return ue;
    Eigen::VectorXd x(ue.size() + m);
    x << ue, Eigen::Map<const Eigen::VectorXd>(committed.data() + offset[i], m);
    return x;
}

NonlinearElement condensed(const Elasticity& model, ExtendedElement ext, InternalAmplitudes& amplitudes) {
    // The start is the committed state: a perfectly plastic cell can take more than one set
    // of amplitudes, and one reached from a rejected trial need not be the one that follows
    // the load path.
    const auto& cells = model.cell_refs();
    amplitudes.offset.assign(cells.size() + 1, 0);
    for (std::size_t i = 0; i < cells.size(); ++i)
        amplitudes.offset[i + 1] = amplitudes.offset[i] + std::size_t(model.internal_unknowns(cells[i]));
    amplitudes.committed.assign(amplitudes.offset.back(), 0.0);
    amplitudes.trial = amplitudes.committed;
    return [&model, ext = std::move(ext), &amplitudes](const CellRef& c, const Eigen::VectorXd& ue, RowMat& ke,
                                                      Eigen::VectorXd& fe) {
        const int m = model.internal_unknowns(c);
        if (m == 0) return ext(c, ue, ke, fe);
        constexpr int kMaxIterations = 25;
        const Eigen::Index nd = ue.size();
        const std::size_t i = std::size_t(&c - model.cell_refs().data());
        const std::size_t at = amplitudes.offset[i];
        Eigen::Map<Eigen::VectorXd> a(amplitudes.trial.data() + at, m);
        a = Eigen::Map<const Eigen::VectorXd>(amplitudes.committed.data() + at, m);
        Eigen::VectorXd x(nd + m), f;
        RowMat k;
        Eigen::PartialPivLU<Eigen::MatrixXd> kaa;
        for (int it = 0;; ++it) {
            x << ue, a;
            ext(c, x, k, f);
            kaa.compute(k.bottomRightCorner(m, m));
            const double ra = f.tail(m).norm();
            if (ra <= 1e-12 * std::max(f.head(nd).norm(), 1e-300) || it == kMaxIterations) break;
            const Eigen::VectorXd da = kaa.solve(-f.tail(m));
            if (!da.allFinite()) break;
            a += da;
        }
        // Static condensation, the amplitudes' remaining forces included.
        const Eigen::MatrixXd h = kaa.solve(Eigen::MatrixXd(k.bottomLeftCorner(m, nd)));
        ke = k.topLeftCorner(nd, nd) - k.topRightCorner(nd, m) * h;
        fe = f.head(nd) - k.topRightCorner(nd, m) * kaa.solve(f.tail(m));
    };
}

void check_factors(const std::vector<double>& factors) {
    if (factors.empty()) throw InputError("no load factors were given");
    for (double f : factors)
        if (!std::isfinite(f)) throw InputError("load factors must be finite numbers");
}

void return_free_heap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void SteppedSolution::take(const LoadPath& path, int d) {
    dim = d;
    load_factors = path.factors;
    converged = path.converged;
    collapse = path.collapse;
    prescribed_only = path.prescribed_only;
    u.assign(path.u.data(), path.u.data() + path.u.size());
    steps.clear();
    for (const LoadStep& r : path.steps)
        steps.push_back({r.factor, double(r.iterations), double(r.cuts), r.residual});
}

namespace {

// While a load path is followed, blocks of a megabyte and more come straight from the system
// and go straight back to it. Each Newton correction frees and makes anew matrices of tens of
// megabytes (the tangent, its restriction, the factor and CHOLMOD's copies), some on helper
// threads; with the C library's own threshold, which rises to the largest block freed, they
// were laid out in its heaps instead, where what one correction left among them was not
// given back and the next took fresh memory beside it: the peak grew with every correction.
// Afterwards the threshold stays at the C library's largest own value.
struct LargeBlocksFromSystem {
#ifdef __GLIBC__
    LargeBlocksFromSystem() { mallopt(M_MMAP_THRESHOLD, 1 << 20); }
    ~LargeBlocksFromSystem() { mallopt(M_MMAP_THRESHOLD, 32 << 20); }
#endif
};

// Out-of-balance force of the free unknowns relative to the forces in play (see
// NonlinearProblem::tolerance); scale: the largest measure of the forces in play so far.
// floor: the least force measure, from the model's own stiffness and the prescribed
// displacements, so that a state with no stress in it (a rigid motion) is measured against
// the forces its displacements would raise in the structure rather than against the
// rounding left of vanishing ones.
double relative_residual(const Unknowns& d, const Eigen::VectorXd& fint, double lambda, bool against_mean,
                         double mean_force, double floor, double& scale) {
    double free2 = 0, all2 = 0, largest = 0;
    for (Eigen::Index i = 0; i < fint.size(); ++i) {
        const double r = fint[i] - lambda * d.load[i];
        if (d.where[std::size_t(i)] >= 0) free2 += r * r, largest = std::max(largest, std::abs(r));
        all2 += fint[i] * fint[i];
    }
    if (against_mean) {
        scale = std::max({scale, mean_force, floor});
        return largest / std::max(scale, 1e-300);
    }
    scale = std::max({scale, (lambda * d.load).norm(), std::sqrt(all2),
                      floor * std::sqrt(double(std::max<std::size_t>(d.keep.size(), 1)))});
    return std::sqrt(free2) / std::max(scale, 1e-300);
}

}  // namespace

LoadPath follow_load_path(Elasticity& model, const Unknowns& d, const std::vector<double>& factors,
                          const NonlinearProblem& problem,
                          const std::function<void(const Eigen::VectorXd&, const Eigen::VectorXd&, double)>& on_step,
                          int max_iterations, int max_cuts) {
    check_factors(factors);
    const LargeBlocksFromSystem large_blocks;
    const Mesh& mesh = model.mesh();
    const auto& cells = model.cell_refs();
    const int dim = d.dim;
    const CancelFn& cancel = model.cancel();
    LoadPath path;
    const Eigen::Index n = d.prescribed.size();
    path.u = Eigen::VectorXd::Zero(n);
    path.fint = Eigen::VectorXd::Zero(n);
    // A structure at its limit load answers the last increment with under a thousandth of
    // the stiffness it had at first (about 1e-5 for a perfectly plastic mechanism).
    constexpr double kCollapse = 1e-3;
    double lambda = 0;  // factor of the state last committed
    double committed_residual = 0;  // and its relative residual
    bool first_solve = true;
    bool singular = false;  // a tangent of the current step was singular
    // One solver serves the whole path: the tangents keep their pattern, so its ordering and
    // symbolic analysis are made once. After the first correction it keeps, from one
    // correction to the next, the storage of the factor and the free unknowns' tangent in
    // the factor's order, which every later assembly fills in place (assemble_into), each
    // entry at the place found once for the pattern and kept with it: a
    // correction then takes no fresh memory for either, the largest blocks of a run, and
    // no whole tangent is laid out beside them. A tangent assembled whole (the first, the
    // predictor's, one whose pattern grew) holds the couplings of each node with itself and
    // the nodes after it, all that the factorisation reads, and the kept blocks are freed
    // before it is made.
    LinearSolver ls(model.solver_options(), cancel);
    SpMat K;
    bool in_kept = false;  // the last assembly's tangent is in ls.kept_matrix(), not in K
    std::vector<int> at;   // per free unknown: its row in the kept matrix (empty: not made)
    KeptPlaces places;     // of the cells' entries in the kept matrix, made with at
    std::vector<int> linear_at;  // per entry of linear_lower: its place there (-1: held)
    Eigen::VectorXd fint;
    double mean_force = 0;  // of the cells' nodal forces in the last assembly
    const SpMat linear_lower =
        problem.linear ? SpMat(problem.linear->triangularView<Eigen::Lower>()) : SpMat(n, n);
    // The places in S of the entries of linear_lower; false when one lies outside it.
    auto place_linear = [&](const SpMat& S) {
        linear_at.assign(std::size_t(linear_lower.nonZeros()), -1);
        for (Eigen::Index j = 0; j < linear_lower.outerSize(); ++j)
            for (SpMat::InnerIterator e(linear_lower, j); e; ++e) {
                const int fi = d.where[std::size_t(e.row())], fj = d.where[std::size_t(j)];
                if (fi < 0 || fj < 0) continue;
                const int r = at[std::size_t(fi)], c = at[std::size_t(fj)];
                const int col = std::min(r, c), row = std::max(r, c);
                const int* rows = S.innerIndexPtr() + S.outerIndexPtr()[col];
                const int len = S.outerIndexPtr()[col + 1] - S.outerIndexPtr()[col];
                const int q = int(std::lower_bound(rows, rows + len, row) - rows);
                if (q == len || rows[q] != row) return false;
                linear_at[std::size_t(&e.value() - linear_lower.valuePtr())] = S.outerIndexPtr()[col] + q;
            }
        return true;
    };
    auto assemble_at = [&](const Eigen::VectorXd& u, bool whole = false) {
        in_kept = false;
        if (SpMat* S = whole ? nullptr : ls.kept_matrix()) {
            if (at.empty()) {
                const std::vector<int>& order = ls.order();
                at.resize(order.size());
                for (std::size_t k = 0; k < order.size(); ++k) at[std::size_t(order[k])] = int(k);
                places.clear();
                if (problem.linear && !place_linear(*S)) at.clear();
            }
            in_kept = !at.empty() && assemble_nonlinear_into(cells, dim, u, problem.element, d.where, at, *S, places,
                                                                fint, &mean_force);
            if (in_kept) {
                if (problem.linear) {
                    for (std::size_t e = 0; e < linear_at.size(); ++e)
                        if (linear_at[e] >= 0) S->valuePtr()[linear_at[e]] += linear_lower.valuePtr()[e];
                    fint += *problem.linear * u;
                }
                return;
            }
            at.clear();  // the pattern has grown: analysed afresh
        }
        ls.drop_kept();
        assemble_nonlinear(mesh, cells, dim, u, problem.element, K, fint, &mean_force);
        if (problem.linear) {
            K += linear_lower;
            fint += *problem.linear * u;
        }
    };

    // The linear system of one Newton correction; false when the tangent is singular past
    // the first solve (a mechanism).
    auto correction = [&](const Eigen::VectorXd& r, Eigen::VectorXd& du) {
        try {
            // The solver alone holds the restricted matrix, so that it keeps only what the
            // factorisation reads; the tangent becomes it in its own storage (the next
            // iteration assembles it anew): the two are never held at once, nor either of
            // them beside the factor. Swapped out, K is left empty.
            if (in_kept) {
                ls.refactor();
            } else {
                restrict_in_place(K, d.keep, d.where);
                auto Kff = std::make_shared<SpMat>();
                Kff->swap(K);
                ls.compute(std::move(Kff), false, true);
                at.clear();
            }
            SolveInfo info;
            du = ls.solve(r, info);
            ls.release();
        } catch (const InputError&) {
            ls.release();
            if (first_solve) throw;  // the unloaded structure is not held
            singular = true;
            return false;
        }
        first_solve = false;
        return du.allFinite();
    };
    // Work of the out-of-balance force of the state last assembled along a correction.
    auto work = [&](const Eigen::VectorXd& du, double target) {
        double g = 0;
        for (std::size_t i = 0; i < d.keep.size(); ++i)
            g += du[Eigen::Index(i)] * (target * d.load[d.keep[i]] - fint[d.keep[i]]);
        return g;
    };
    auto shift = [&](Eigen::VectorXd& u, const Eigen::VectorXd& du, double by) {
        for (std::size_t i = 0; i < d.keep.size(); ++i) u[d.keep[i]] += by * du[Eigen::Index(i)];
    };
    // A line search along the correction du just added to u, g0 the work along it before:
    // where the work at the full step has changed sign and kept more than kSearchWork of its
    // size (the correction overshoots, as it does where points start to yield), the step
    // goes to the root of the work by regula falsi (Illinois' form) within (0, 1), at most
    // kSearches assemblies, and stays at the last one. The assemblies cost no solve.
    constexpr double kSearchWork = 0.2;
    constexpr int kSearches = 4;
    auto line_search = [&](Eigen::VectorXd& u, const Eigen::VectorXd& du, double g0, double target) {
        double gb = work(du, target);
        if (!(g0 > 0) || gb >= 0 || -gb <= kSearchWork * g0) return;
        double sa = 0, ga = g0, sb = 1, now = 1;
        int side = 0;
        for (int k = 0; k < kSearches; ++k) {
            const double sc = std::clamp(sb - gb * (sb - sa) / (gb - ga), sa + 0.05 * (sb - sa), sb - 0.05 * (sb - sa));
            shift(u, du, sc - now);
            now = sc;
            assemble_at(u);
            const double gc = work(du, target);
            if (!std::isfinite(gc) || std::abs(gc) <= kSearchWork * g0) return;
            if (gc < 0) {
                sb = sc, gb = gc;
                if (side == -1) ga /= 2;
                side = -1;
            } else {
                sa = sc, ga = gc;
                if (side == 1) gb /= 2;
                side = 1;
            }
        }
    };

    const double kTol = problem.tolerance;
    // The floor of the forces in play: kFloor of the mean diagonal stiffness of the free
    // unknowns (of the first tangent) times the largest prescribed displacement of the factor.
    constexpr double kFloor = 1e-6;
    const double largest_prescribed = d.largest_prescribed();
    path.prescribed_only = largest_prescribed > 0 && d.load.lpNorm<Eigen::Infinity>() == 0;
    double mean_diagonal = 0;
    auto take_diagonal = [&] {
        if (mean_diagonal == 0) mean_diagonal = d.mean_free_diagonal(K);
    };
    // A load brought back to zero leaves no force in play but the rounding of vanishing ones:
    // the largest displacement reached so far stands in for the prescribed ones then.
    double largest_reached = 0;
    auto floor_at = [&](double target) {
        return kFloor * mean_diagonal * std::max(std::abs(target) * largest_prescribed, largest_reached);
    };
    // The state committed before the last one, and its factor: the last increment, scaled to
    // the next one, is the next one's first guess.
    Eigen::VectorXd u_before = path.u;
    double lambda_before = 0;

    auto commit = [&](const Eigen::VectorXd& u) {
        path.u = u;
        path.fint = fint;
        for (int i : d.keep) largest_reached = std::max(largest_reached, std::abs(u[i]));
    };

    // Newton's method from the committed state to factor target; true when it converged.
    // tangent: the first guess comes from the tangent at the committed state (one solve for
    // the increment of the loads and of the prescribed displacements), else from the last
    // increment, which along a smooth path lands nearer and takes no solve.
    auto newton = [&](double target, bool tangent, LoadStep& rec) {
        Eigen::VectorXd u = path.u, du;
        if (tangent) {
            Eigen::VectorXd du_c = Eigen::VectorXd::Zero(n);
            for (Eigen::Index i = 0; i < n; ++i)
                if (d.where[std::size_t(i)] < 0) du_c[i] = target * d.prescribed[i] - u[i];
            assemble_at(u, true);
            if (!fint.allFinite()) return false;
            take_diagonal();
            const Eigen::VectorXd kdu = K.selfadjointView<Eigen::Lower>() * du_c;
            ++rec.iterations;
            if (!d.keep.empty() && !correction(d.free_part(target * d.load - fint - kdu), du)) return false;
            u += du_c;
            shift(u, du, 1.0);
        } else {
            u += (target - lambda) / (lambda - lambda_before) * (path.u - u_before);
            for (Eigen::Index i = 0; i < n; ++i)
                if (d.where[std::size_t(i)] < 0) u[i] = target * d.prescribed[i];
        }
        double scale = 0, g0 = 0;
        for (int it = 0; it < max_iterations; ++it) {
            if (cancel && cancel()) throw Cancelled();
            assemble_at(u);
            if (!fint.allFinite()) return false;
            if (g0 > 0) {
                line_search(u, du, g0, target);
                if (!fint.allFinite()) return false;
            }
            const double res = relative_residual(d, fint, target, problem.against_mean_force, mean_force,
                                               floor_at(target), scale);
            rec.residual = res;
            if (res <= kTol || d.keep.empty()) {
                commit(u);
                return true;
            }
            if (it > 0 && res > 1e6) return false;  // diverging
            ++rec.iterations;
            if (!correction(d.free_part(target * d.load - fint), du)) return false;
            g0 = work(du, target);
            shift(u, du, 1.0);
            // Converged on the correction when it is negligible beside the displacements.
            if (du.norm() <= 1e-12 * std::max(d.free_part(u).norm(), 1e-300)) {
                assemble_at(u);
                rec.residual = relative_residual(d, fint, target, problem.against_mean_force, mean_force,
                                               floor_at(target), scale);
                if (rec.residual > std::max(1e-5, 100 * kTol) || !fint.allFinite()) return false;
                commit(u);
                return true;
            }
        }
        return false;
    };

    // The response along the path: the factor and the size of the displacements at the first
    // state committed and at the last two, to tell a structure that has lost its stiffness
    // (a limit load) from one whose iterations merely failed.
    double lambda0 = 0, size0 = 0, size_prev = 0, size_now = 0;
    auto free_size = [&](const Eigen::VectorXd& u) { return d.free_part(u).lpNorm<Eigen::Infinity>(); };

    for (double goal : factors) {
        LoadStep rec;
        double step = goal - lambda;
        singular = false;
        bool reached = false;
        // An increment whose first guess from the last one failed is tried once from the
        // tangent before it is halved.
        bool tangent = lambda == 0;
        while (true) {
            const double target = std::abs(goal - lambda) <= std::abs(step) * (1 + 1e-12) ? goal : lambda + step;
            const Eigen::VectorXd u_last = path.u;
            if (newton(target, tangent || lambda == lambda_before, rec)) {
                u_before = u_last;
                lambda_before = lambda;
                problem.commit(path.u);
                committed_residual = rec.residual;
                size_prev = size_now;
                size_now = free_size(path.u);
                if (lambda == 0) {
                    lambda0 = target;
                    size0 = size_now;
                }
                lambda = target;
                tangent = false;
                if (lambda == goal) {
                    reached = true;
                    break;
                }
                continue;
            }
            if (!tangent) {
                tangent = true;
                continue;
            }
            if (rec.cuts >= max_cuts) break;
            ++rec.cuts;
            step /= 2;
            tangent = false;
        }
        if (reached || lambda != (path.factors.empty() ? 0.0 : path.factors.back())) {
            rec.factor = lambda;
            rec.residual = committed_residual;  // of the state reached, not of a failed attempt
            path.factors.push_back(lambda);
            path.steps.push_back(rec);
            on_step(path.u, path.fint, lambda);
        }
        if (!reached) {
            path.converged = false;
            // Collapse: no smaller increment carries the load further, and either a trial
            // state met a singular tangent (a mechanism, a limit point) or the last increment
            // was carried with a stiffness (load factor over displacement) a small part of the
            // first one's.
            const double first = size0 > 0 ? std::abs(lambda0) / size0 : 0;
            const double grown = size_now - size_prev;
            path.collapse = !path.prescribed_only && !path.factors.empty() &&
                            (singular || (first > 0 && grown > 0 && path.factors.size() >= 2 &&
                                          std::abs(lambda - lambda_before) / grown < kCollapse * first));
            break;
        }
    }
    return path;
}

}  // namespace kx::fe
