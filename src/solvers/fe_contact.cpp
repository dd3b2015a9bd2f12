#include "fe_contact.hpp"
#include "kx_messages.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>

#include "fe_nonlinear.hpp"

namespace kx::fe {
namespace {

enum class State { Open, Stick, Slip };

// One contact point: a node of the contact face. Its gap and tangential motion are averages
// over the face around it, weighted with the node's multiplier function (a mortar method),
// and linear in the displacements (small displacements): g = g0 + rows[0] . u and
// slip_k = rows[k + 1] . u.
struct Point {
    std::int64_t node = 0;
    double measure = 0;  // tributary length (2D) or area (3D) facing the target face
    std::map<std::int64_t, double> rows[3];  // sparse rows over the unknowns
    Eigen::Vector3d n = Eigen::Vector3d::Zero(), t[2];
    double g0 = 0;
    State state = State::Open;
    double lam_n = 0;              // pressure multiplier
    Eigen::Vector2d lam_t{0, 0};   // friction stress multiplier (stick)
    Eigen::Vector2d tau{0, 0};     // friction stress while slipping
    Eigen::Vector2d ref{0, 0};     // tangential position at the start of the load step
    double bound = -1;             // friction stress it can take (Pa; below 0: not yet set)
};

struct Facet {
    const ElementType* type;
    const std::int64_t* ids;
    RowMat X;
    Eigen::Vector3d lo, hi;  // bounding box
    double sign = 1;         // orients the facet normal out of its cell
};

// Closest point of a facet to y; xi (reference coordinates) in and out, returns the distance.
double project(const Facet& f, const Eigen::Vector3d& y, double* xi) {
    const ElementType& t = *f.type;
    const int n = t.n_nodes, d = t.rdim;
    Eigen::VectorXd N(n);
    RowMat dN(n, d);
    Eigen::Vector3d x;
    for (int it = 0; it < 30; ++it) {
        shape(t, xi, N.data(), dN.data());
        x = f.X.transpose() * N;
        const Eigen::MatrixXd J = f.X.transpose() * dN;  // 3 x d
        const Eigen::VectorXd step = (J.transpose() * J).ldlt().solve(J.transpose() * (y - x));
        double change = 0;
        for (int k = 0; k < d; ++k) xi[k] += step[k], change += std::abs(step[k]);
        if (t.kind == Kind::Tri) {
            xi[0] = std::max(xi[0], 0.0), xi[1] = std::max(xi[1], 0.0);
            const double s = xi[0] + xi[1];
            if (s > 1) xi[0] /= s, xi[1] /= s;
        } else {
            for (int k = 0; k < d; ++k) xi[k] = std::clamp(xi[k], -1.0, 1.0);
        }
        if (change < 1e-13) break;
    }
    shape(t, xi, N.data(), dN.data());
    return (f.X.transpose() * N - y).norm();
}

std::vector<Facet> facets_of(const Mesh& mesh, const std::string& name) {
    std::vector<Facet> out;
    for (const Block& b : mesh.facets(name)) {
        const ElementType& t = element_type(b.type);
        if (t.rdim != mesh.dim - 1)
            throw InputError("contact face '" + name + "' holds " + b.type + " facets, which do not bound a " +
                             std::to_string(mesh.dim) + "D mesh");
        for (std::size_t r = 0; r < b.conn.size() / std::size_t(t.n_nodes); ++r) {
            Facet f{&t, b.conn.data() + r * std::size_t(t.n_nodes), {}, {}, {}, 1};
            f.X = cell_coords(mesh, t, f.ids);
            f.lo = f.X.colwise().minCoeff().transpose();
            f.hi = f.X.colwise().maxCoeff().transpose();
            out.push_back(std::move(f));
        }
    }
    return out;
}

// Orients each target facet's normal away from the cell it bounds.
void orient(const Mesh& mesh, const std::vector<CellRef>& cells, std::vector<Facet>& facets) {
    std::unordered_map<std::int64_t, std::vector<std::size_t>> around;
    for (const Facet& f : facets) around[f.ids[0]];
    for (std::size_t c = 0; c < cells.size(); ++c)
        for (int a = 0; a < cells[c].type->n_corners; ++a) {
            auto it = around.find(cells[c].ids[a]);
            if (it != around.end()) it->second.push_back(c);
        }
    PointData p;
    Eigen::Vector3d normal;
    for (Facet& f : facets) {
        const ElementType& t = *f.type;
        const double centre[3] = {t.kind == Kind::Tri ? 1.0 / 3 : 0.0, t.kind == Kind::Tri ? 1.0 / 3 : 0.0, 0};
        facet_point(t, f.X, mesh.dim, centre, 1.0, p, normal);
        for (std::size_t c : around[f.ids[0]]) {
            const CellRef& cell = cells[c];
            const std::int64_t* end = cell.ids + cell.type->n_corners;
            bool all = true;
            for (int a = 0; a < t.n_corners && all; ++a) all = std::find(cell.ids, end, f.ids[a]) != end;
            if (!all) continue;
            Eigen::Vector3d mid = Eigen::Vector3d::Zero();
            for (int a = 0; a < cell.type->n_corners; ++a)
                mid += Eigen::Map<const Eigen::Vector3d>(&mesh.nodes[std::size_t(cell.ids[a]) * 3]);
            mid /= cell.type->n_corners;
            f.sign = (p.x - mid).dot(normal) < 0 ? -1.0 : 1.0;
            break;
        }
    }
}

// Integration points of a contact-face facet: the facet cut into sub-cells, each with the
// facet's mass rule, so that the integrals across the edges of the target facets stay close.
const Rule& face_rule(const ElementType& t) {
    static const Rule rules[3] = {
        [] {  // lines: four pieces
            const Rule& b = mass_rule(element_type("line3"));
            Rule r;
            for (int i = 0; i < 4; ++i)
                for (std::size_t q = 0; q < b.w.size(); ++q) {
                    r.xi.push_back({-1 + 0.5 * i + 0.25 * (b.xi[q][0] + 1), 0, 0});
                    r.w.push_back(b.w[q] * 0.25);
                }
            return r;
        }(),
        [] {  // triangles: sixteen pieces
            const Rule& b = mass_rule(element_type("tri6"));
            Rule r;
            const int m = 4;
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < m - i; ++j)
                    for (int up = 0; up < (i + j < m - 1 ? 2 : 1); ++up) {
                        // Corner a and edge vectors of the sub-triangle.
                        const double ax = double(i + up) / m, ay = double(j + up) / m;
                        const double e = up ? -1.0 / m : 1.0 / m;
                        for (std::size_t q = 0; q < b.w.size(); ++q) {
                            r.xi.push_back({ax + e * b.xi[q][0], ay + e * b.xi[q][1], 0});
                            r.w.push_back(b.w[q] / (m * m));
                        }
                    }
            return r;
        }(),
        [] {  // quadrilaterals: nine pieces
            const Rule& b = mass_rule(element_type("quad9"));
            Rule r;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    for (std::size_t q = 0; q < b.w.size(); ++q) {
                        r.xi.push_back({-1 + (2 * i + b.xi[q][0] + 1) / 3, -1 + (2 * j + b.xi[q][1] + 1) / 3, 0});
                        r.w.push_back(b.w[q] / 9);
                    }
            return r;
        }(),
    };
    return rules[t.kind == Kind::Line ? 0 : (t.kind == Kind::Tri ? 1 : 2)];
}

// Multiplier functions of a contact-face facet at xi: its shape functions, except on six-node
// triangles (whose corner functions integrate to zero), where they are the linear functions
// of the facet cut into four triangles at its mid-edge nodes.
void multipliers(const ElementType& t, const double* xi, Eigen::VectorXd& phi) {
    phi.resize(t.n_nodes);
    if (std::string_view(t.name) != "tri6") {
        RowMat dN(t.n_nodes, t.rdim);
        shape(t, xi, phi.data(), dN.data());
        return;
    }
    static const int sub[4][3] = {{0, 3, 5}, {3, 1, 4}, {5, 4, 2}, {4, 5, 3}};
    const auto& ref = reference_nodes(t);
    phi.setZero();
    for (const auto& tri : sub) {
        const auto &a = ref[std::size_t(tri[0])], &b = ref[std::size_t(tri[1])], &c = ref[std::size_t(tri[2])];
        const double det = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
        const double l1 = ((xi[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (xi[1] - a[1])) / det;
        const double l2 = ((b[0] - a[0]) * (xi[1] - a[1]) - (xi[0] - a[0]) * (b[1] - a[1])) / det;
        if (l1 < -1e-12 || l2 < -1e-12 || l1 + l2 > 1 + 1e-12) continue;
        phi[tri[0]] = 1 - l1 - l2, phi[tri[1]] = l1, phi[tri[2]] = l2;
        return;
    }
}

// Target facets binned on a uniform grid for the closest-point search.
class FacetGrid {
public:
    FacetGrid(const std::vector<Facet>& facets, double cell) : facets_(facets), h_(cell) {
        for (std::size_t f = 0; f < facets.size(); ++f) {
            const auto lo = key(facets[f].lo), hi = key(facets[f].hi);
            for (auto i = lo[0]; i <= hi[0]; ++i)
                for (auto j = lo[1]; j <= hi[1]; ++j)
                    for (auto k = lo[2]; k <= hi[2]; ++k) bins_[{i, j, k}].push_back(f);
        }
    }
    // Closest facet to y (nullptr when there are none), its reference point and distance.
    const Facet* closest(const Eigen::Vector3d& y, double* xi, double& dist) const {
        dist = std::numeric_limits<double>::infinity();
        const Facet* best = nullptr;
        // Candidates nearest box first, so that a close facet found early rules out the
        // boxes beyond it without projecting (a graded face holds many small facets).
        std::vector<std::pair<double, std::size_t>> near;
        auto visit_all = [&]() {
            std::sort(near.begin(), near.end());
            for (const auto& [box, f] : near) {
                if (box > dist) break;
                const Facet& fc = facets_[f];
                double x[3] = {fc.type->kind == Kind::Tri ? 1.0 / 3 : 0.0, fc.type->kind == Kind::Tri ? 1.0 / 3 : 0.0, 0};
                const double d = project(fc, y, x);
                if (d < dist) dist = d, best = &fc, std::copy(x, x + 3, xi);
            }
        };
        auto add = [&](std::size_t f) {
            const Facet& fc = facets_[f];
            near.emplace_back((y - y.cwiseMax(fc.lo).cwiseMin(fc.hi)).norm(), f);
        };
        const auto c = key(y);
        for (long i = -1; i <= 1; ++i)
            for (long j = -1; j <= 1; ++j)
                for (long k = -1; k <= 1; ++k) {
                    auto it = bins_.find({c[0] + i, c[1] + j, c[2] + k});
                    if (it != bins_.end())
                        for (std::size_t f : it->second) add(f);
                }
        visit_all();
        if (!best || dist > h_) {  // farther than the searched cells reach: look at every facet
            near.clear();
            for (std::size_t f = 0; f < facets_.size(); ++f) add(f);
            visit_all();
        }
        return best;
    }

private:
    std::array<long, 3> key(const Eigen::Vector3d& x) const {
        return {long(std::floor(x[0] / h_)), long(std::floor(x[1] / h_)), long(std::floor(x[2] / h_))};
    }
    const std::vector<Facet>& facets_;
    double h_;
    std::map<std::array<long, 3>, std::vector<std::size_t>> bins_;
};

}  // namespace

void check_contact(const Mesh& mesh, const ContactPair& pair) {
    for (const std::string* name : {&pair.slave, &pair.master})
        if (!mesh.is_facet_set(*name))
            throw InputError(msg::kContactFaceNotBoundary(*name));
    if (pair.slave == pair.master) throw InputError(msg::kContactFacesSame());
    if (!(pair.friction >= 0) || !std::isfinite(pair.friction))
        throw InputError(msg::kFrictionCoefficient());
}

ContactSolution solve_contact(Elasticity& model, const ContactPair& pair, int steps,
                              double adjust_to_touch) {
    const Mesh& mesh = model.mesh();
    check_contact(mesh, pair);
    if (steps < 1) throw InputError("the number of load steps must be at least 1");
    if (!(adjust_to_touch >= 0) || !std::isfinite(adjust_to_touch))
        throw InputError("the gap-closing distance must be zero or more");
    const int dim = model.dim();
    const double mu = pair.friction, thick = model.thickness();
    const CancelFn& cancel = model.cancel();

    std::vector<Facet> target = facets_of(mesh, pair.master);
    const std::vector<Facet> face = facets_of(mesh, pair.slave);
    if (target.empty() || face.empty()) throw InputError(msg::kContactFaceNoFacets());
    orient(mesh, model.cell_refs(), target);

    // Penalty: a hundred times the stiffness of a layer as thick as a target facet is long.
    double size = 0;
    for (const Facet& f : target) size += (f.hi - f.lo).norm();
    size /= double(target.size());
    if (!(size > 0) || !std::isfinite(size)) throw InputError(msg::kTargetFaceNoExtent(pair.master));
    const double eps = 100 * model.youngs_modulus() / size;

    // Pairing in the undeformed shape: every integration point of the contact face is paired
    // with the closest point of the target face, unless that lies beside the target face.
    struct Pairing {
        const Facet* face;
        const Facet* target;
        std::size_t q;
        double xi[3];
        Eigen::Vector3d normal;
        double gap;
    };
    const FacetGrid grid(target, size);
    std::map<std::int64_t, Point> by_node;
    for (std::int64_t node : mesh.set_nodes(pair.slave)) by_node[node].node = node;
    std::vector<Pairing> pairings;
    PointData ps, pm;
    Eigen::Vector3d normal;
    Eigen::VectorXd phi;
    for (const Facet& f : face) {
        const ElementType& t = *f.type;
        const Rule& r = face_rule(t);
        for (std::size_t q = 0; q < r.w.size(); ++q) {
            facet_point(t, f.X, dim, r.xi[q].data(), r.w[q], ps, normal);
            Pairing pr{&f, nullptr, q, {0, 0, 0}, {}, 0};
            double dist = 0;
            pr.target = grid.closest(ps.x, pr.xi, dist);
            facet_point(*pr.target->type, pr.target->X, dim, pr.xi, 1.0, pm, pr.normal);
            pr.normal *= pr.target->sign;
            const Eigen::Vector3d d = ps.x - pm.x;
            if ((d - d.dot(pr.normal) * pr.normal).norm() > 1e-6 * size) continue;  // beside the target
            pr.gap = d.dot(pr.normal);
            multipliers(t, r.xi[q].data(), phi);
            for (int a = 0; a < t.n_nodes; ++a) {
                Point& p = by_node[f.ids[a]];
                p.measure += phi[a] * ps.dV;
                p.n += phi[a] * ps.dV * pr.normal;
            }
            pairings.push_back(pr);
        }
    }
    for (auto& [node, p] : by_node) {
        if (!(p.measure > 0)) continue;
        p.n.normalize();
        if (dim == 2) {
            p.t[0] = Eigen::Vector3d(-p.n.y(), p.n.x(), 0);
        } else {
            Eigen::Index axis = 0;
            p.n.cwiseAbs().minCoeff(&axis);
            p.t[0] = p.n.cross(Eigen::Vector3d::Unit(axis)).normalized();
            p.t[1] = p.n.cross(p.t[0]);
        }
    }
    // Rows: the weighted means of the relative motion of the two faces, along the normal of
    // the target face and along the node's tangents.
    for (const Pairing& pr : pairings) {
        const Facet& f = *pr.face;
        const ElementType& t = *f.type;
        const Rule& r = face_rule(t);
        facet_point(t, f.X, dim, r.xi[pr.q].data(), r.w[pr.q], ps, normal);
        facet_point(*pr.target->type, pr.target->X, dim, pr.xi, 1.0, pm, normal);
        multipliers(t, r.xi[pr.q].data(), phi);
        for (int a = 0; a < t.n_nodes; ++a) {
            if (phi[a] == 0) continue;
            Point& p = by_node[f.ids[a]];
            const double w = phi[a] * ps.dV / p.measure;
            p.g0 += w * pr.gap;
            for (int row = 0; row < dim; ++row) {
                const Eigen::Vector3d& dir = row == 0 ? pr.normal : p.t[row - 1];
                for (int k = 0; k < dim; ++k) {
                    for (int b = 0; b < t.n_nodes; ++b)
                        if (ps.N[b] != 0) p.rows[row][f.ids[b] * dim + k] += w * ps.N[b] * dir[k];
                    for (int b = 0; b < pr.target->type->n_nodes; ++b)
                        if (pm.N[b] != 0) p.rows[row][pr.target->ids[b] * dim + k] -= w * pm.N[b] * dir[k];
                }
            }
        }
    }
    std::vector<Point> pts;
    for (auto& [node, p] : by_node) {
        if (p.measure > 0) {
            // Closed up to the distance, and faces that touch up to the rounding of their size.
            if (p.g0 <= adjust_to_touch + 1e-9 * size) p.g0 = std::min(p.g0, 0.0);
            p.state = p.g0 <= 0 ? (mu > 0 ? State::Stick : State::Slip) : State::Open;
        }
        pts.push_back(std::move(p));
    }

    const int nt = dim - 1;
    auto along = [&](const Point& p, int row, const Eigen::VectorXd& u) {
        double s = 0;
        for (const auto& [dof, c] : p.rows[row]) s += c * u[dof];
        return s;
    };

    // The tractions of a point at u for its multipliers: the pressure, and the friction stress
    // returned onto the disc of the point's friction bound from its trial value (the stress
    // were it to stick), whether or not the point touches, so that the energy below stays
    // convex while the bounds are held. A bound not yet set (below zero) holds the point.
    struct Traction {
        State state = State::Open;
        bool stick = false;  // the friction stress within the bound
        double pn = 0, bound = 0;
        Eigen::Vector2d t{0, 0}, trial{0, 0};
        double energy = 0;  // of the penalty and friction terms, per unit area
    };
    auto traction = [&](const Point& p, const Eigen::VectorXd& u) {
        Traction r;
        if (!(p.measure > 0)) return r;
        const double pn = p.lam_n - eps * (p.g0 + along(p, 0, u));
        const bool closed = pn >= 0;  // touching (gap 0 with no pressure) counts as closed
        r.pn = std::max(pn, 0.0);
        r.energy = r.pn * r.pn / (2 * eps);
        r.bound = mu == 0 ? 0.0 : (p.bound < 0 ? std::numeric_limits<double>::infinity() : p.bound);
        if (r.bound > 0) {
            for (int k = 0; k < nt; ++k) r.trial[k] = p.lam_t[k] - eps * (along(p, k + 1, u) - p.ref[k]);
            const double norm = r.trial.norm();
            r.stick = norm <= r.bound;
            r.t = r.stick ? r.trial : Eigen::Vector2d(r.trial * (r.bound / norm));
            r.energy += r.stick ? norm * norm / (2 * eps) : (r.bound * norm - r.bound * r.bound / 2) / eps;
        }
        r.state = !closed ? State::Open : (r.stick ? State::Stick : State::Slip);
        return r;
    };

    const Unknowns dofs(model);
    const SpMat& K = model.stiffness_matrix();
    const Eigen::Index n = dofs.prescribed.size();
    Eigen::Vector3d lo = Eigen::Vector3d::Constant(std::numeric_limits<double>::infinity()), hi = -lo;
    for (std::size_t i = 0; i < mesh.n_nodes(); ++i) {
        const Eigen::Map<const Eigen::Vector3d> x(&mesh.nodes[3 * i]);
        lo = lo.cwiseMin(x), hi = hi.cwiseMax(x);
    }
    // A Newton correction longer than the model itself (in a run of small displacements) is
    // the motion of a body that nothing holds.
    const double extent = (hi - lo).norm();
    for (Point& p : pts) p.bound = p.state == State::Open ? 0.0 : -1.0;
    // The least force in play: that of the prescribed displacements on the model's own
    // stiffness, so that a body moved rigidly is in balance once rounding is all that is left.
    const double floor = dofs.mean_free_diagonal(K) * dofs.largest_prescribed();
    Eigen::VectorXd u = Eigen::VectorXd::Zero(n), u_done = u;
    std::vector<Point> pts_done = pts;
    ContactSolution out;
    out.dim = dim;
    constexpr int kMaxIterations = 200;  // Newton iterations a step, every augmentation's counted
    constexpr double kTol = 1e-5;        // multipliers' change against the largest pressure
    constexpr double kBalance = 1e-10;   // out-of-balance force against the forces at work
    constexpr int kStalled = 5;          // held corrections in a row that do not shrink
    bool first_factor = true;
    SpMat factor_matrix;                   // the last tangent, which its factor reads,
    std::unique_ptr<LinearSolver> factor;  // and the states it was made for
    std::vector<char> factor_key;
    std::string failure;
    // The iterations: for the multipliers and friction bounds held, the displacements that
    // make the energy of the model, the penalty and the friction (Tresca's, bounded by the
    // bounds) least, by Newton's method on its gradient with a line search; then the
    // multipliers are augmented and the bounds set to mu times the pressures, Coulomb's law
    // where they settle.
    for (int step = 1; step <= steps && out.converged; ++step) {
        const double lambda = double(step) / steps;
        for (Point& p : pts)
            for (int k = 0; k < nt; ++k) p.ref[k] = along(p, k + 1, u);
        for (Eigen::Index i = 0; i < n; ++i)
            if (dofs.where[std::size_t(i)] < 0) u[i] = lambda * dofs.prescribed[i];
        bool done = false;
        std::vector<State> last(pts.size());
        std::vector<int> changed_at(pts.size(), -1);
        for (std::size_t i = 0; i < pts.size(); ++i) last[i] = pts[i].state;
        auto energy = [&](const Eigen::VectorXd& v, std::vector<Traction>& tr, Eigen::VectorXd& kv) {
            multiply(K, v, kv);
            double e = 0.5 * v.dot(kv) - lambda * dofs.load.dot(v);
            for (std::size_t i = 0; i < pts.size(); ++i) {
                tr[i] = traction(pts[i], v);
                e += tr[i].energy * pts[i].measure * thick;
            }
            return e;
        };
        std::vector<Traction> tr(pts.size());
        Eigen::VectorXd ku;
        double e = energy(u, tr, ku);
        int it = 0, stalled = 0;
        double last_length = 0, last_balance = 0;  // at the last held correction
        for (; it < kMaxIterations && !done; ++it) {
            if (cancel && cancel()) throw Cancelled();
            for (std::size_t i = 0; i < pts.size(); ++i) {
                if (tr[i].state != last[i]) changed_at[i] = it;
                last[i] = tr[i].state;
            }
            // The out-of-balance force (the energy's gradient, negated) and its tangent. A
            // sliding point `held` takes the tangent of sticking.
            double forces = std::max({lambda * dofs.load.lpNorm<Eigen::Infinity>(), ku.lpNorm<Eigen::Infinity>(), floor * lambda});
            std::vector<Eigen::Triplet<double>> trip;
            Eigen::VectorXd r = lambda * dofs.load - ku;
            bool any_slip = false;  // a sliding point with friction
            auto linearize = [&](bool held) {
                trip.clear();
                for (std::size_t i = 0; i < pts.size(); ++i) {
                    const Point& p = pts[i];
                    const Traction& c = tr[i];
                    const double w = p.measure * thick;
                    auto term = [&](int row, int col, double coef) {
                        for (const auto& [di, ci] : p.rows[row])
                            for (const auto& [dj, cj] : p.rows[col]) trip.emplace_back(di, dj, coef * w * ci * cj);
                    };
                    if (!held) {
                        for (const auto& [di, ci] : p.rows[0]) r[di] += ci * c.pn * w;
                        for (int k = 0; k < nt; ++k)
                            for (const auto& [di, ci] : p.rows[k + 1]) r[di] += ci * c.t[k] * w;
                        forces = std::max(forces, c.pn * w);
                    }
                    if (c.state != State::Open) term(0, 0, eps);
                    if (!(c.bound > 0)) continue;
                    if (c.stick) {
                        for (int k = 0; k < nt; ++k) term(k + 1, k + 1, eps);
                    } else {
                        // t = bound d with d the trial's direction: it turns across d. Held:
                        // the curvature of the quadratic above the friction energy that
                        // touches it here, along d too.
                        const double norm = c.trial.norm();
                        const Eigen::Vector2d d = c.trial / norm;
                        for (int k = 0; k < nt; ++k)
                            for (int l = 0; l < nt; ++l)
                                term(k + 1, l + 1, c.bound * eps / norm * ((k == l ? 1.0 : 0.0) - (held ? 0.0 : d[k] * d[l])));
                        any_slip = true;
                    }
                }
            };
            linearize(false);
            const Eigen::VectorXd rf = dofs.free_part(r);
            const double balance = rf.size() ? rf.lpNorm<Eigen::Infinity>() : 0.0;
            if (balance <= kBalance * forces || forces == 0) {
                // In balance for these multipliers and bounds: an augmentation, whatever the
                // states did.
                ++out.augmentations;
                double delta = 0, scale = 0;
                for (std::size_t i = 0; i < pts.size(); ++i) {
                    Point& p = pts[i];
                    delta = std::max({delta, std::abs(tr[i].pn - p.lam_n), (tr[i].t - p.lam_t).norm()});
                    scale = std::max(scale, tr[i].pn);
                    p.lam_n = tr[i].pn, p.lam_t = tr[i].t, p.state = tr[i].state, p.bound = mu * tr[i].pn;
                    if (p.state == State::Slip) p.tau = tr[i].t;
                }
                done = delta <= kTol * scale || scale == 0;
                if (!done) e = energy(u, tr, ku);
                continue;
            }
            // Newton's correction, or where it frees a body (every point of it sliding, or
            // lifted off) or crosses the kinks of the friction energy (the line search cuts
            // it short), the correction with the sliding points held by the curvature of the
            // quadratic above their friction energy: a way down the energy either way.
            auto direction = [&](bool held) {
                linearize(held);
                // Without sliding points the tangent depends on which points touch and stick
                // only: its factor serves until one of them changes.
                std::vector<char> key;
                if (!held && !any_slip)
                    for (const Traction& c : tr) key.push_back(char((c.state != State::Open) + 2 * (c.bound > 0 && c.stick)));
                if (!factor || key.empty() || key != factor_key) {
                    SpMat C(n, n);
                    C.setFromTriplets(trip.begin(), trip.end());
                    factor = std::make_unique<LinearSolver>(model.solver_options(), cancel);
                    factor_matrix = restrict(K + C, dofs.keep, dofs.where);  // the factor reads it
                    try {
                        factor->compute(factor_matrix, true);
                    } catch (const InputError&) {
                        factor.reset();
                        if (first_factor) throw;  // not held at the start: an error of the model
                        return Eigen::VectorXd();
                    }
                    factor_key = key;
                }
                first_factor = false;
                SolveInfo info;
                Eigen::VectorXd x = factor->solve(rf, info);
                return x.allFinite() && x.lpNorm<Eigen::Infinity>() <= extent ? x : Eigen::VectorXd();
            };
            // Down the energy: halved until it falls (or the fall is within its rounding).
            Eigen::VectorXd trial_u = u, trial_ku;
            std::vector<Traction> trial_tr(pts.size());
            double trial_e = 0;
            auto search = [&](const Eigen::VectorXd& du) {
                const double slope = -rf.dot(du);
                double a = 1;
                for (int cut = 0; cut < 30; ++cut, a *= 0.5) {
                    for (std::size_t i = 0; i < dofs.keep.size(); ++i)
                        trial_u[dofs.keep[i]] = u[dofs.keep[i]] + a * du[Eigen::Index(i)];
                    trial_e = energy(trial_u, trial_tr, trial_ku);
                    if (trial_e <= e + 1e-4 * a * slope || std::abs(trial_e - e) <= 1e-12 * std::abs(e)) break;
                }
                return a;
            };
            Eigen::VectorXd du = direction(false);
            bool held = false;
            if ((du.size() == 0 || search(du) < 0.25) && any_slip) {
                Eigen::VectorXd alt = direction(true);
                if (alt.size()) held = true, du = std::move(alt), search(du);
            }
            // Held, a body that nothing holds slides on by corrections that do not shrink
            // under the same out-of-balance force (the load that friction cannot take), until one is longer than the
            // model.
            const double length = du.size() ? du.lpNorm<Eigen::Infinity>() : 0.0;
            stalled = held && length >= 0.999 * last_length && balance >= 0.999 * last_balance ? stalled + 1 : 0;
            last_length = held ? length : 0.0;
            last_balance = held ? balance : 0.0;
            if (du.size() == 0 || stalled >= kStalled) {
                failure = msg::kContactNoEquilibrium();
                break;
            }
            u.swap(trial_u), tr.swap(trial_tr), ku.swap(trial_ku), e = trial_e;
        }
        out.converged = done;
        if (done) {
            u_done = u, pts_done = pts;
        } else {
            if (failure.empty()) {
                int cycling = 0;
                for (int at : changed_at) cycling += at >= 0 && at >= it - 20;
                failure = msg::kContactCycled(std::to_string(cycling));
            }
            u = u_done, pts = pts_done;  // the last state in equilibrium
            out.failure = failure;
        }
    }

    out.u.assign(u.data(), u.data() + u.size());
    out.contact_pressure.assign(mesh.n_nodes(), 0.0);
    out.contact_shear.assign(mesh.n_nodes(), 0.0);
    out.total_friction_force.assign(std::size_t(dim), 0.0);
    std::vector<double> multiplier(mesh.n_nodes(), 0.0), friction(mesh.n_nodes(), 0.0);
    int closed_points = 0;
    for (const Point& p : pts) {
        if (p.state == State::Open) continue;
        multiplier[std::size_t(p.node)] = p.lam_n, ++closed_points;
        friction[std::size_t(p.node)] = (p.state == State::Stick ? p.lam_t : p.tau).head(nt).norm();
    }
    // The pressure shown: the multipliers' field averaged over each node's contact area (the
    // parts of the facets around it that face the target), twice. On faces of linear cells
    // the multipliers swing from node to node about the pressure they carry together (a
    // node in the middle of the zone may even let go); the averages follow that pressure.
    // The total force is the multipliers' own.
    auto average = [&](const std::vector<double>& value) {
        std::vector<double> num(face.size(), 0.0), den(face.size(), 0.0);
        for (const Pairing& pr : pairings) {
            const Facet& f = *pr.face;
            const ElementType& t = *f.type;
            const Rule& r = face_rule(t);
            facet_point(t, f.X, dim, r.xi[pr.q].data(), r.w[pr.q], ps, normal);
            multipliers(t, r.xi[pr.q].data(), phi);
            const std::size_t k = std::size_t(pr.face - face.data());
            for (int a = 0; a < t.n_nodes; ++a) num[k] += phi[a] * value[std::size_t(f.ids[a])] * ps.dV;
            den[k] += ps.dV;
        }
        std::vector<double> sum(value.size(), 0.0), area(value.size(), 0.0);
        for (std::size_t k = 0; k < face.size(); ++k)
            for (int a = 0; a < face[k].type->n_nodes && den[k] > 0; ++a) {
                sum[std::size_t(face[k].ids[a])] += num[k];
                area[std::size_t(face[k].ids[a])] += den[k];
            }
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] = area[i] > 0 ? sum[i] / area[i] : 0.0;
        return sum;
    };
    // The friction stress likewise, so that it keeps within mu times the pressure shown.
    const std::vector<double> shown = average(average(multiplier)), shown_shear = average(average(friction));
    // A zone that covers part of the face needs nodes enough to follow its pressure down to
    // its edge: with under thirty in 3D (three across in 2D) the peak can be far off.
    const int enough = dim == 3 ? 30 : 3;
    if (closed_points > 0 && closed_points < enough && std::size_t(closed_points) < pts.size())
        out.notes.push_back("the contact zone holds only " + std::to_string(closed_points) +
                            " nodes of the contact face, too few to resolve its pressure (its peak may be far "
                            "off): refine both faces where they touch");
    for (const Point& p : pts) {
        const bool closed = p.state != State::Open;
        const double pressure = shown[std::size_t(p.node)];
        const Eigen::Vector2d tau = closed ? (p.state == State::Stick ? p.lam_t : p.tau) : Eigen::Vector2d::Zero();
        out.points.push_back(p.node);
        out.status.push_back(p.state == State::Open ? "open" : (p.state == State::Stick ? "stick" : "slip"));
        out.pressure.push_back(pressure);
        out.contact_pressure[std::size_t(p.node)] = pressure;
        out.contact_shear[std::size_t(p.node)] = shown_shear[std::size_t(p.node)];
        out.total_normal_force += (closed ? p.lam_n : 0.0) * p.measure;
        for (int k = 0; k < nt; ++k)
            for (int c = 0; c < dim; ++c) out.total_friction_force[std::size_t(c)] += tau[k] * p.t[k][c] * p.measure;
    }
    return out;
}

}  // namespace kx::fe
