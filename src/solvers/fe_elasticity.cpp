#include "fe_elasticity.hpp"
#include "kx_limits.hpp"
#include "kx_messages.hpp"
#include "kx_parity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>

#include "fe_isotropic.hpp"
#include "fe_post.hpp"

namespace kx::fe {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The most nodes of a cell whose stiffness is worked out in place (tet10's ten).
constexpr int kPlainNodes = 10;
// The most iterations of a static solve with the split volume change unassembled: beyond,
// the assembled sum's factor costs less.
constexpr int kMostUnassembledIterations = 100;
// The relative residual of each solve with an unassembled stiffness in an eigen solve: well
// below the eigen solver's own tolerance, so that the pairs are those of the assembled sum.
constexpr double kSplitEigenTolerance = 1e-12;
// The split static solve's Jacobi step around the factor: the Lanczos steps that estimate the
// largest eigenvalue of D^-1 K (0.5-3 % above it on tet4 and tri3 meshes at 0.45-0.49; four
// steps fell 20 % short) and the step's weight times it.
constexpr int kSmoothingEstimateSteps = 10;
constexpr double kSmoothingWeight = 1.5;

// The coordinates of a cell's nodes, n_nodes x 3 row-major, into X.
void gather_coords(const Mesh& m, const CellRef& c, double* X) {
    for (int a = 0; a < c.type->n_nodes; ++a)
        for (int k = 0; k < 3; ++k) X[a * 3 + k] = m.nodes[std::size_t(c.ids[a]) * 3 + std::size_t(k)];
}

bool has_incompatible_modes(const ElementType& t) {
    return (t.kind == Kind::Quad || t.kind == Kind::Hex) && t.order == 1;
}

// Gradients of the incompatible modes 1 - xi_k^2 at xi, mapped with the Jacobian at the
// centre and scaled by det J0 / det J, so that constant strain states stay exact.
void mode_gradients(const ElementType& t, const RowMat& X, const double* xi, double detJ,
                    RowMat& g) {
    const int d = t.rdim;
    static const double centre[3] = {0, 0, 0};
    RowMat dNr(t.n_nodes, d);
    Eigen::VectorXd N(t.n_nodes);
    shape(t, centre, N.data(), dNr.data());
    Eigen::MatrixXd J0 = X.leftCols(d).transpose() * dNr;
    const double det0 = J0.determinant();
    RowMat dPr = RowMat::Zero(d, d);
    for (int k = 0; k < d; ++k) dPr(k, k) = -2 * xi[k];
    g = dPr * J0.inverse() * (det0 / detJ);
}

// The functions 1, x, y, z at a point of a 3D cell, about the centre of the cell's box and
// scaled by its size, as Elasticity::volume_fit takes them to fit the volume change.
struct FitBasis {
    double mid[3], size;
    FitBasis(const double* X, int n) {
        double lo[3] = {X[0], X[1], X[2]}, hi[3] = {X[0], X[1], X[2]};
        for (int a = 1; a < n; ++a)
            for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], X[a * 3 + i]), hi[i] = std::max(hi[i], X[a * 3 + i]);
        for (int i = 0; i < 3; ++i) mid[i] = (lo[i] + hi[i]) / 2;
        size = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 1e-300});
    }
    Eigen::Vector4d at(const ElementType& t, const double* X, std::size_t q) const {
        double N[kPlainNodes], dN[kPlainNodes * 3];
        shape(t, stiffness_rule(t).xi[q].data(), N, dN);
        Eigen::Vector4d P(1, 0, 0, 0);
        for (int a = 0; a < t.n_nodes; ++a)
            for (int i = 0; i < 3; ++i) P[i + 1] += N[a] * X[a * 3 + i];
        for (int i = 0; i < 3; ++i) P[i + 1] = (P[i + 1] - mid[i]) / size;
        return P;
    }
};

// Element matrix with the scalar matrix s on the diagonal block of every component.
void expand(const RowMat& s, int dim, RowMat& ke) {
    const Eigen::Index n = s.rows();
    ke.setZero(n * dim, n * dim);
    for (Eigen::Index a = 0; a < n; ++a)
        for (Eigen::Index b = 0; b < n; ++b)
            for (int k = 0; k < dim; ++k) ke(a * dim + k, b * dim + k) = s(a, b);
}

// Per outer index o in [0, outer) (a row or column of a sparse matrix), the sums of what
// fill(o, add) adds by add(inner, value), inner below `inner`: a list of (inner, sum) in
// ascending inner order, every sum in the order of the adds. On threads, by outer index.
using SumLists = std::vector<std::vector<std::pair<int, double>>>;
template <class Fill>
SumLists summed_lists(std::size_t outer, std::size_t inner, const Fill& fill) {
    SumLists lists(outer);
    parallel_for(outer, 256, [&](std::size_t begin, std::size_t end, int) {
        std::vector<double> sum(inner, 0.0);
        std::vector<std::size_t> seen(inner, outer);  // the outer index whose list has the inner one
        std::vector<int> at;
        for (std::size_t o = begin; o < end; ++o) {
            at.clear();
            fill(o, [&](int i, double v) {
                if (seen[std::size_t(i)] != o) seen[std::size_t(i)] = o, at.push_back(i);
                sum[std::size_t(i)] += v;
            });
            std::sort(at.begin(), at.end());
            auto& list = lists[o];
            list.reserve(at.size());
            for (int i : at) {
                list.emplace_back(i, sum[std::size_t(i)]);
                sum[std::size_t(i)] = 0;
            }
        }
    });
    return lists;
}

// The compressed matrix m (of either storage order, sized) of the lists, which are freed as
// they are copied.
template <class Matrix>
void compress(SumLists& lists, Matrix& m) {
    std::size_t entries = 0;
    for (const auto& list : lists) entries += list.size();
    m.reserve(Eigen::Index(entries));
    for (std::size_t o = 0; o < lists.size(); ++o) {
        m.startVec(Eigen::Index(o));
        for (const auto& [i, v] : lists[o]) m.insertBackByOuterInner(Eigen::Index(o), i) = v;
        std::vector<std::pair<int, double>>().swap(lists[o]);
    }
    m.finalize();
}

std::vector<double> normalised_shape(const Eigen::VectorXd& full) {
    Eigen::Index imax = 0;
    full.cwiseAbs().maxCoeff(&imax);
    const double s = full.size() && full[imax] != 0 ? 1.0 / full[imax] : 1.0;
    std::vector<double> out(std::size_t(full.size()));
    for (Eigen::Index i = 0; i < full.size(); ++i) out[std::size_t(i)] = full[i] * s;
    return out;
}

}  // namespace

// Strain-displacement matrix of gradient rows g (one row per node or mode, dim columns):
// strains xx, yy, xy in 2D and xx, yy, zz, yz, xz, xy in 3D, engineering shears.
void strain_matrix(int dim, const RowMat& g, Eigen::MatrixXd& B) {
    const Eigen::Index n = g.rows();
    B.setZero(dim == 2 ? 3 : 6, n * dim);
    for (Eigen::Index a = 0; a < n; ++a) {
        const Eigen::Index c = a * dim;
        if (dim == 2) {
            B(0, c) = g(a, 0), B(1, c + 1) = g(a, 1);
            B(2, c) = g(a, 1), B(2, c + 1) = g(a, 0);
        } else {
            B(0, c) = g(a, 0), B(1, c + 1) = g(a, 1), B(2, c + 2) = g(a, 2);
            B(3, c + 1) = g(a, 2), B(3, c + 2) = g(a, 1);
            B(4, c) = g(a, 2), B(4, c + 2) = g(a, 0);
            B(5, c) = g(a, 1), B(5, c + 1) = g(a, 0);
        }
    }
}

Elasticity::Elasticity(MeshPtr mesh, double E, double nu, const std::string& model,
                       double thickness, std::optional<double> density)
    : mesh_(std::move(mesh)), E_(E), nu_(nu), thick_(thickness) {
    if (!mesh_) throw InputError("no mesh");
    mesh_->validate();
    dim_ = mesh_->dim;
    if (!limits::youngs_modulus(E)) throw InputError(msg::kYoungsModulus());
    if (!limits::poissons_ratio(nu)) throw InputError(msg::kPoissonsRatio());
    if (dim_ == 3) {
        if (!model.empty())
            throw InputError("a 3D mesh takes no 2D model (got '" + model + "')");
        thick_ = 1.0;
    } else {
        if (model != "plane_stress" && model != "plane_strain")
            throw InputError("a 2D mesh needs the model \"plane_stress\" or \"plane_strain\"");
        plane_strain_ = model == "plane_strain";
        if (!(thickness > 0) || !std::isfinite(thickness))
            throw InputError(msg::kThickness());
    }
    if (density && std::isfinite(*density) && *density > 0) density_ = density;
    else if (density && !(*density == 0)) throw InputError(msg::kDensity());

    const Isotropic law{E, nu};
    if (dim_ == 3) {
        D_ = law.solid();
    } else if (plane_strain_) {
        D_ = law.plane_strain();
        D4_ = law.plane_strain_with_zz();
    } else {
        D_ = law.plane_stress();
    }
    // In every model the normal rows are lambda (1 1) + 2 mu I, the shear's is mu: plane
    // stress with its own lambda, E nu / (1 - nu^2).
    lambda_ = D_(0, 1);
    mu_ = D_(D_.rows() - 1, D_.cols() - 1);
    cells_ = cell_list(*mesh_);
    fixed_.assign(mesh_->n_nodes() * std::size_t(dim_), kNaN);
    holder_.assign(fixed_.size(), -1);
    shared_.assign(fixed_.size(), 0);
    used_ = mesh_->used_nodes();
    // 4 mu is lambda at a Poisson's ratio of 0.4; the margin keeps 0.4 itself unsplit. Beyond
    // it a cell keeps (4 mu)^2 / lambda, which falls as lambda grows: towards 0.5 the volume
    // change is held at the nodes alone.
    if (dim_ == 3 || plane_strain_) {
        const double kept = 16 * mu_ * mu_ / lambda_;
        if (lambda_ > 4 * mu_ * (1 + 1e-12) &&
            std::any_of(cells_.begin(), cells_.end(), [](const CellRef& c) { return NodalVolume::averaged(c); })) {
            delta_ = lambda_ - kept;
            nodal_ = std::make_shared<const NodalVolume>(*this, delta_);
        }
    }
}

namespace {

// The cells that `in` marks around each node: node a's are around[start[a] .. start[a + 1]),
// ascending.
void cells_around(std::size_t nn, const std::vector<CellRef>& cells, const std::vector<char>& in,
                  std::vector<std::int64_t>& start, std::vector<std::int64_t>& around) {
    start.assign(nn + 1, 0);
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (in[i])
            for (int a = 0; a < cells[i].type->n_nodes; ++a) ++start[std::size_t(cells[i].ids[a]) + 1];
    for (std::size_t a = 0; a < nn; ++a) start[a + 1] += start[a];
    around.resize(std::size_t(start.back()));
    std::vector<std::int64_t> next(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (in[i])
            for (int a = 0; a < cells[i].type->n_nodes; ++a)
                around[std::size_t(next[std::size_t(cells[i].ids[a])]++)] = std::int64_t(i);
}

}  // namespace

NodalVolume::NodalVolume(const Elasticity& model, double bulk) {
    const auto& cells = model.cell_refs();
    const Mesh& mesh = model.mesh();
    const int dim = model.dim();
    const Eigen::Index nn = Eigen::Index(mesh.n_nodes()), ndof = nn * dim;
    constexpr int kCorners = 4;  // tri3's three, tet4's four
    cell.assign(cells.size(), 0);
    // Per averaged cell: its volume and its integral of div u, corner after corner (the
    // gradients times the volume: one rule point).
    std::vector<double> volume_of(cells.size(), 0.0), div(cells.size() * kCorners * 3, 0.0);
    parallel_for(cells.size(), 1024, [&](std::size_t begin, std::size_t end, int) {
        double X[kCorners * 3], G[kCorners * 3];
        for (std::size_t i = begin; i < end; ++i) {
            const CellRef& c = cells[i];
            if (!averaged(c)) continue;
            cell[i] = 1;
            gather_coords(mesh, c, X);
            const double v = rule_point_gradients(*c.type, X, 0, c.index, G);
            volume_of[i] = v;
            for (int j = 0; j < c.type->n_nodes * dim; ++j) div[i * kCorners * 3 + std::size_t(j)] = G[j] * v;
        }
    });
    // The cells around each node, and the nodes' rows of theta from them: the mean over the
    // node's cells of their volume changes, each weighted by the share of its volume that
    // falls to the node.
    std::vector<std::int64_t> start, around;
    cells_around(std::size_t(nn), cells, cell, start, around);
    std::vector<double> volume(static_cast<std::size_t>(nn), 0.0);
    SumLists rows = summed_lists(std::size_t(nn), std::size_t(ndof), [&](std::size_t a, const auto& add) {
        for (std::int64_t k = start[a]; k < start[a + 1]; ++k) {
            const std::size_t i = std::size_t(around[std::size_t(k)]);
            const CellRef& c = cells[i];
            const double share = 1.0 / c.type->n_nodes;
            volume[a] += volume_of[i] * share;
            for (int b = 0; b < c.type->n_nodes; ++b)
                for (int d = 0; d < dim; ++d)
                    add(int(c.ids[b] * dim + d), div[i * kCorners * 3 + std::size_t(b * dim + d)] * share);
        }
    });
    weight.resize(nn);
    for (Eigen::Index a = 0; a < nn; ++a) {
        const double va = volume[std::size_t(a)], inv = va > 0 ? 1.0 / va : 0.0;
        for (auto& entry : rows[std::size_t(a)]) entry.second *= inv;
        weight[a] = bulk * model.thickness() * va;
    }
    theta.resize(nn, ndof);
    compress(rows, theta);
}

SpMat NodalVolume::stiffness() const {
    // Column j: the sum, over the nodes a whose row of theta holds j, of weight_a theta_aj
    // times that row, each column summed in the order of the nodes.
    const SpMat by_column = theta;  // the nodes of each column
    const Eigen::Index n = theta.cols();
    SumLists cols = summed_lists(std::size_t(n), std::size_t(n), [&](std::size_t j, const auto& add) {
        for (SpMat::InnerIterator a(by_column, Eigen::Index(j)); a; ++a) {
            const double w = weight[a.row()], t = a.value();
            for (decltype(theta)::InnerIterator i(theta, a.row()); i; ++i)
                add(int(i.col()), w * (t * i.value()));  // the same product in column i: symmetric
        }
    });
    SpMat K(n, n);
    compress(cols, K);
    return K;
}

void NodalVolume::add_product(const Eigen::VectorXd& u, Eigen::VectorXd& y) const {
    const Eigen::VectorXd t = weight.cwiseProduct(theta * u);
    y.noalias() += theta.transpose() * t;
}

bool Elasticity::split_cell(const CellRef& c) const {
    return nodal_ && nodal_->cell[std::size_t(c.index)];
}

Eigen::VectorXd Elasticity::nodal_theta(const Eigen::VectorXd& u) const {
    return nodal_ ? Eigen::VectorXd(nodal_->theta * u) : Eigen::VectorXd();
}

// Four-node quadrilaterals and eight-node hexahedra held to their nodes' bilinear field have
// one volume change per integration point: beyond a Poisson's ratio of 0.45 (lambda over
// 9 mu) in plane strain and 3D their answer is a few per cent too stiff and falls to a small
// part of the right one towards 0.5. A ratio of 0.45 itself (lambda 9 mu, but for rounding) is
// not counted.
std::size_t Elasticity::locking_cells(bool simplices) const {
    if (!(dim_ == 3 || plane_strain_) || !(lambda_ > 9 * mu_ * (1 + 1e-12))) return 0;
    return std::size_t(std::count_if(cells_.begin(), cells_.end(), [&](const CellRef& c) {
        return (c.type->order == 1 && (c.type->kind == Kind::Quad || c.type->kind == Kind::Hex) &&
                internal_unknowns(c) == 0) ||
               (simplices && NodalVolume::averaged(c));
    }));
}

// One strain per cell: a tet4 cantilever four cells deep bends 0.41-0.50 of beam theory,
// MacNeal and Harder's curved beam 0.03, while they carry a pull or a pressure well.
bool Elasticity::linear_simplices() const {
    return std::any_of(cells_.begin(), cells_.end(), [](const CellRef& c) {
        return c.type->order == 1 && (c.type->kind == Kind::Tri || c.type->kind == Kind::Tet);
    });
}

bool Elasticity::stiff_in_bending(const std::vector<double>& stress) const {
    if (!linear_simplices()) return false;
    // A node pulled mostly one way (its compression at most half its tension) counts with
    // its tension, one pushed so with its compression; the others (a pressed wall's, sheared
    // ones) with nothing. So do nodes whose stress, less its mean, is a shear (a Lode
    // parameter within 0.25 of 0, as across a pressurised wall): near incompressibility the
    // mean stress of coarse linear cells scatters, and would make some of them pushed, others
    // pulled (the thick cylinder on 8 x 12 tet4 at 0.4999, right to 6 %, was said to bend).
    const std::vector<double> p = principal_stresses(stress);
    std::vector<double> pulled, pushed;
    for (std::size_t i = 0; i + 2 < p.size(); i += 3) {
        const double hi = p[i], mid = p[i + 1], lo = p[i + 2];
        const bool axial = std::abs(2 * mid - hi - lo) >= 0.25 * (hi - lo) && hi > lo;
        pulled.push_back(axial && hi > 0 && -lo <= 0.5 * hi ? hi : 0.0);
        pushed.push_back(axial && lo < 0 && hi <= -0.5 * lo ? -lo : 0.0);
    }
    if (pulled.empty()) return false;
    auto high = [](std::vector<double>& v) {  // the 98th percentile: a few singular nodes do not count
        const std::size_t k = v.size() - 1 - (v.size() - 1) / 50;
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
        return v[k];
    };
    const double pull = high(pulled), push = high(pushed);
    return pull > 0 && push > 0 && std::min(pull, push) >= 0.5 * std::max(pull, push);
}

double Elasticity::stress_jump(const Eigen::VectorXd& u, const std::vector<double>& nodal) const {
    const Eigen::VectorXd theta = nodal_theta(u);
    // Per cell the integrals of its jump squared and of its averaged stress squared; NaN for
    // the cells that do not count.
    std::vector<std::array<double, 2>> cell(cells_.size(), {kNaN, kNaN});
    parallel_for(cells_.size(), 1024, [&](std::size_t b, std::size_t e, int) {
        double X[kPlainNodes * 3], G[kPlainNodes * 3];
        RowMat sig;
        for (std::size_t i = b; i < e; ++i) {
            const CellRef& c = cells_[i];
            if (!(c.type->order == 1 && (c.type->kind == Kind::Tri || c.type->kind == Kind::Tet))) continue;
            gather_coords(*mesh_, c, X);
            const double dv = rule_point_gradients(*c.type, X, 0, c.index, G);
            gauss_stress(c, u, theta.size() ? &theta : nullptr, sig);
            double mean[6] = {}, d[6];
            for (int a = 0; a < c.type->n_nodes; ++a)
                for (int k = 0; k < 6; ++k) mean[k] += nodal[std::size_t(c.ids[a]) * 6 + std::size_t(k)] / c.type->n_nodes;
            for (int k = 0; k < 6; ++k) d[k] = sig(0, k) - mean[k];
            const double tr = (d[0] + d[1] + d[2]) / 3;
            double dd = 0, ss = 0;
            for (int k = 0; k < 6; ++k) {
                const double f = k < 3 ? 1.0 : 2.0;  // the shears stand twice in the tensor
                dd += f * (k < 3 ? (d[k] - tr) * (d[k] - tr) : d[k] * d[k]);
                ss += f * mean[k] * mean[k];
            }
            cell[i] = {dv * dd, dv * ss};
        }
    });
    std::vector<double> jumps;
    for (const auto& [j, s] : cell)
        if (!std::isnan(j)) jumps.push_back(j);
    if (jumps.empty()) return 0.0;
    // The 2 % of cells that jump the most do not count: a point load's, a sharp corner's,
    // whose stress no mesh resolves.
    const std::size_t k = jumps.size() - 1 - (jumps.size() - 1) / 50;
    std::nth_element(jumps.begin(), jumps.begin() + std::ptrdiff_t(k), jumps.end());
    const double cut = jumps[k];
    double jump = 0, size = 0;
    for (const auto& [j, s] : cell)
        if (!std::isnan(j) && j <= cut) jump += j, size += s;
    return size > 0 ? std::sqrt(jump / size) : 0.0;
}

void Elasticity::solver(const SolverOptions& opt, bool incompatible_modes) {
    LinearSolver check(opt, {});  // validates the method
    opt_ = opt;
    if (incompatible_modes != incompatible_) have_K_ = false;
    incompatible_ = incompatible_modes;
}

void Elasticity::clamp(const std::string& name) { fix(name, 0.0, 0.0, 0.0); }

void Elasticity::fix(const std::string& name, std::optional<double> x, std::optional<double> y,
                     std::optional<double> z) {
    const auto nodes = mesh_->set_nodes(name);
    const std::optional<double> v[3] = {x, y, z};
    for (int k = 0; k < dim_; ++k)
        if (v[k] && !std::isfinite(*v[k])) throw InputError("prescribed displacement must be finite");
    int who = int(std::find(holders_.begin(), holders_.end(), name) - holders_.begin());
    // Another set already holding one of these unknowns at a different value is refused before
    // anything changes; where the values agree the unknown stays the first set's, value and
    // reaction alike.
    for (int k = 0; k < dim_; ++k) {
        if (!v[k]) continue;
        for (auto id : nodes) {
            const std::size_t i = std::size_t(id * dim_ + k);
            const int h = holder_[i];
            if (h < 0 || h == who || fixed_[i] == *v[k]) continue;
            throw InputError("supports '" + holders_[std::size_t(h)] + "' and '" + name +
                             "' prescribe different displacements in " + char('x' + k) +
                             " at the nodes they share (" + parity::float_repr(fixed_[i]) + " m and " +
                             parity::float_repr(*v[k]) + " m)");
        }
    }
    for (int k = 0; k < dim_; ++k) {
        if (!v[k]) continue;
        if (who == int(holders_.size())) holders_.push_back(name);
        for (auto id : nodes) {
            const std::size_t i = std::size_t(id * dim_ + k);
            if (holder_[i] < 0) {
                holder_[i] = who;
                fixed_[i] = *v[k];
            } else if (holder_[i] != who) {
                shared_[i] = 1;
            } else {
                fixed_[i] = *v[k];  // the set itself fixed again
            }
        }
    }
}

SupportForces Elasticity::support_forces(const Eigen::VectorXd& r) const {
    SupportForces out;
    for (const std::string& name : holders_) out.sets.emplace_back(name, std::vector<double>(std::size_t(dim_), 0.0));
    for (std::size_t i = 0; i < holder_.size(); ++i) {
        if (holder_[i] < 0) continue;
        out.sets[std::size_t(holder_[i])].second[i % std::size_t(dim_)] += r[Eigen::Index(i)];
        out.shared += shared_[i] ? 1 : 0;
    }
    return out;
}

const std::vector<double>* SupportForces::find(const std::string& name) const {
    for (const auto& [set, force] : sets)
        if (set == name) return &force;
    return nullptr;
}

void Elasticity::traction(const std::string& name, const std::array<double, 3>& t) {
    traction(name, [t](double, double, double) { return t; });
}

void Elasticity::traction(const std::string& name, VectorField t) {
    mesh_->facets(name);  // the set must exist as facets
    tractions_.push_back({name, std::move(t)});
}

void Elasticity::point_load(std::int64_t node, const std::array<double, 3>& f) {
    if (node < 0 || node >= std::int64_t(mesh_->n_nodes()))
        throw InputError("point load on node " + std::to_string(node) + ", which is not in the mesh");
    point_loads_.emplace_back(node, f);
}

void Elasticity::body_force(const std::array<double, 3>& b) { body_ = b; }

int Elasticity::internal_unknowns(const CellRef& c) const {
    return incompatible_ && has_incompatible_modes(*c.type) ? c.type->rdim * dim_ : 0;
}

void Elasticity::visit_gradients(const CellRef& c, const GradientVisitor& fn) const {
    const ElementType& t = *c.type;
    const RowMat X = cell_coords(*mesh_, t, c.ids);
    const Rule& r = stiffness_rule(t);
    const bool inc = internal_unknowns(c) > 0;
    PointData p;
    RowMat g, G;
    for (std::size_t q = 0; q < r.w.size(); ++q) {
        cell_point(t, X, dim_, r.xi[q].data(), r.w[q], c.index, p);
        if (inc) {
            mode_gradients(t, X, r.xi[q].data(), p.dV / r.w[q], g);
            G.resize(p.dN.rows() + g.rows(), dim_);
            G << p.dN, g;
            fn(q, p, G);
        } else {
            fn(q, p, p.dN);
        }
    }
}

bool Elasticity::projected_volume(const CellRef& c) const {
    return (plane_strain_ && c.type->kind == Kind::Quad && c.type->order == 2) || curved_cell(*c.type);
}

std::vector<int> Elasticity::strain_rows(const CellRef& c) const {
    if (dim_ == 3) return {0, 1, 2, 3, 4, 5};
    if (projected_volume(c)) return {0, 1, 2, 5};
    return {0, 1, 5};
}

void Elasticity::volume_fit(const CellRef& c, std::vector<PointData>& pts, Eigen::MatrixXd& W) const {
    const ElementType& t = *c.type;
    const int d = dim_;
    const RowMat X = cell_coords(*mesh_, t, c.ids);
    const Rule& r = stiffness_rule(t);
    const Eigen::Index nq = Eigen::Index(r.w.size());
    // The fit's functions 1, x, y (, z) about the cell's centre, scaled by its size.
    const Eigen::VectorXd lo = X.leftCols(d).colwise().minCoeff().transpose(), hi = X.leftCols(d).colwise().maxCoeff().transpose();
    const Eigen::VectorXd mid = (lo + hi) / 2;
    const double size = std::max((hi - lo).maxCoeff(), 1e-300);
    pts.resize(r.w.size());
    Eigen::MatrixXd P(d + 1, nq);
    for (std::size_t q = 0; q < r.w.size(); ++q) {
        cell_point(t, X, d, r.xi[q].data(), r.w[q], c.index, pts[q]);
        P(0, Eigen::Index(q)) = 1;
        for (int k = 0; k < d; ++k) P(k + 1, Eigen::Index(q)) = (pts[q].x[k] - mid[k]) / size;
    }
    Eigen::VectorXd dv(nq);
    for (Eigen::Index q = 0; q < nq; ++q) dv[q] = pts[std::size_t(q)].dV;
    const Eigen::MatrixXd M = P * dv.asDiagonal() * P.transpose();
    W = P.transpose() * M.ldlt().solve(P * dv.asDiagonal());
}

// The strains with the volumetric part replaced by its fit (volume_fit): each normal strain
// moves by a third of the fit's difference from the point's own. In plane strain the rows are
// xx, yy, zz, xy, zz being that third alone; in 3D the six.
void Elasticity::projected_strains(const CellRef& c, const StrainMatrixVisitor& fn) const {
    const int nn = c.type->n_nodes, d = dim_, nd = d * nn;
    std::vector<PointData> pts;
    Eigen::MatrixXd W;
    volume_fit(c, pts, W);
    const Eigen::Index nq = W.rows();
    Eigen::MatrixXd b = Eigen::MatrixXd::Zero(nq, nd);  // divergence rows
    for (Eigen::Index q = 0; q < nq; ++q)
        for (int a = 0; a < nn; ++a)
            for (int k = 0; k < d; ++k) b(q, d * a + k) = pts[std::size_t(q)].dN(a, k);
    const Eigen::MatrixXd shift = (W * b - b) / 3;
    Eigen::MatrixXd B, B4(4, nd);
    for (Eigen::Index q = 0; q < nq; ++q) {
        strain_matrix(d, pts[std::size_t(q)].dN, B);
        if (d == 3) {
            for (int k = 0; k < 3; ++k) B.row(k) += shift.row(q);
            fn(std::size_t(q), pts[std::size_t(q)], B);
            continue;
        }
        B4.row(0) = B.row(0) + shift.row(q);
        B4.row(1) = B.row(1) + shift.row(q);
        B4.row(2) = shift.row(q);
        B4.row(3) = B.row(2);
        fn(std::size_t(q), pts[std::size_t(q)], B4);
    }
}

void Elasticity::visit_strain_matrices(const CellRef& c, const StrainMatrixVisitor& fn) const {
    if (projected_volume(c)) return projected_strains(c, fn);
    Eigen::MatrixXd B;
    visit_gradients(c, [&](std::size_t q, const PointData& p, const RowMat& G) {
        strain_matrix(dim_, G, B);
        fn(q, p, B);
    });
}

void Elasticity::visit_strains(const CellRef& c, const StrainVisitor& fn) const {
    const int nn = c.type->n_nodes;
    Eigen::MatrixXd B, Ba;
    if (projected_volume(c))
        return projected_strains(c, [&](std::size_t q, const PointData& p, const Eigen::MatrixXd& B4) {
            fn(q, p, B4, Ba);
        });
    visit_gradients(c, [&](std::size_t q, const PointData& p, const RowMat& G) {
        strain_matrix(dim_, G.topRows(nn), B);
        if (G.rows() > nn) strain_matrix(dim_, G.bottomRows(G.rows() - nn), Ba);
        fn(q, p, B, Ba);
    });
}

bool Elasticity::plain_cell(const CellRef& c) const {
    return internal_unknowns(c) == 0 && !projected_volume(c) && c.type->n_nodes <= kPlainNodes;
}

// B' D B written out for the isotropic law: block (a, b) of the matrix, for the gradients
// g_a, g_b of the shape functions of nodes a and b, is
//   dV (lambda g_a g_b' + mu g_b g_a' + mu (g_a . g_b) I),
// which needs no strain matrix and a fraction of its operations. Only the upper triangle is
// summed, then mirrored: the matrix is symmetric to the last bit.
void Elasticity::plain_stiffness(const CellRef& c, RowMat& ke) const {
    const ElementType& t = *c.type;
    const int n = t.n_nodes, d = dim_, nd = n * d;
    double X[kPlainNodes * 3], G[kPlainNodes * 3], gl[kPlainNodes * 3], gm[kPlainNodes * 3];
    gather_coords(*mesh_, c, X);
    ke.setZero(nd, nd);
    double* k = ke.data();
    // A fitted volume (a tet10 on curved edges): B' D B of the strains whose volume change is
    // replaced by its fit Pi is 2 mu eps:eps - 2 mu / 3 div^2 at each point, plus the bulk
    // modulus times (Pi div)^2, whose sum over the points is Y' M^-1 Y with Y = P dV b (the
    // fit's functions times the points' divergence rows) and M = P dV P' (volume_fit's).
    const bool fitted = curved_cell(t);
    const double lam = fitted ? -2 * mu_ / 3 : split_cell(c) ? lambda_ - delta_ : lambda_;
    const std::size_t nq = stiffness_rule(t).w.size();
    Eigen::Matrix<double, 4, Eigen::Dynamic> Y = Eigen::MatrixXd::Zero(4, fitted ? nd : 0);
    Eigen::Matrix4d M = Eigen::Matrix4d::Zero();
    const FitBasis fit(X, n);
    for (std::size_t q = 0; q < nq; ++q) {
        const double dv = rule_point_gradients(t, X, q, c.index, G) * thick_;
        if (fitted) {
            const Eigen::Vector4d P = fit.at(t, X, q);
            M.noalias() += P * P.transpose() * dv;
            for (int j = 0; j < nd; ++j) Y.col(j) += P * (G[j] * dv);
        }
        const double l = lam * dv, m = mu_ * dv;
        for (int i = 0; i < nd; ++i) gl[i] = l * G[i], gm[i] = m * G[i];
        for (int a = 0; a < n; ++a) {
            const double *la = gl + a * d, *ma = gm + a * d;
            for (int b = a; b < n; ++b) {
                const double* gb = G + b * d;
                double s = 0;
                for (int i = 0; i < d; ++i) s += ma[i] * gb[i];
                for (int i = 0; i < d; ++i) {
                    double* row = k + std::size_t(a * d + i) * std::size_t(nd) + std::size_t(b * d);
                    for (int j = b == a ? i : 0; j < d; ++j) row[j] += la[i] * gb[j] + ma[j] * gb[i] + (i == j ? s : 0.0);
                }
            }
        }
    }
    if (fitted) {
        const Eigen::MatrixXd Z = M.ldlt().solve(Y) * (lambda_ + 2 * mu_ / 3);
        for (int r = 0; r < nd; ++r)
            for (int col = r; col < nd; ++col) k[std::size_t(r) * std::size_t(nd) + std::size_t(col)] += Y.col(r).dot(Z.col(col));
    }
    for (int r = 1; r < nd; ++r)
        for (int col = 0; col < r; ++col) k[std::size_t(r) * std::size_t(nd) + std::size_t(col)] = k[std::size_t(col) * std::size_t(nd) + std::size_t(r)];
}

// The stresses at the stiffness rule's points from the displacement gradient H (H(i, k) =
// du_i / dx_k): lambda tr(H) on the normal ones, plus 2 mu H(i, i); mu (H(i, j) + H(j, i)) on
// the shears. Where the volume is fitted (a tet10 on curved edges), tr(H) is replaced by its
// fit Pi: lambda Pi + 2 mu / 3 (Pi - tr H) + 2 mu H(i, i) on the normal ones.
void Elasticity::plain_stress(const CellRef& c, const Eigen::VectorXd& u, const Eigen::VectorXd* theta,
                              RowMat& sig) const {
    const ElementType& t = *c.type;
    const int n = t.n_nodes, d = dim_;
    double X[kPlainNodes * 3], G[kPlainNodes * 3];
    gather_coords(*mesh_, c, X);
    const std::size_t nq = stiffness_rule(t).w.size();
    sig.setZero(Eigen::Index(nq), 6);
    if (curved_cell(t)) {
        const FitBasis fit(X, n);
        Eigen::Matrix4d M = Eigen::Matrix4d::Zero();
        Eigen::Vector4d y = Eigen::Vector4d::Zero();
        std::vector<Eigen::Vector4d> P(nq);
        std::vector<double> tr(nq);
        for (std::size_t q = 0; q < nq; ++q) {
            const double dv = rule_point_gradients(t, X, q, c.index, G);
            double H[3][3] = {};
            for (int a = 0; a < n; ++a)
                for (int i = 0; i < 3; ++i)
                    for (int k = 0; k < 3; ++k) H[i][k] += u[c.ids[a] * 3 + i] * G[a * 3 + k];
            P[q] = fit.at(t, X, q);
            tr[q] = H[0][0] + H[1][1] + H[2][2];
            M.noalias() += P[q] * P[q].transpose() * dv;
            y += P[q] * (tr[q] * dv);
            double* s = sig.data() + q * 6;
            for (int i = 0; i < 3; ++i) s[i] = 2 * mu_ * H[i][i];
            s[3] = mu_ * (H[1][2] + H[2][1]), s[4] = mu_ * (H[0][2] + H[2][0]), s[5] = mu_ * (H[0][1] + H[1][0]);
        }
        const Eigen::Vector4d coef = M.ldlt().solve(y);
        for (std::size_t q = 0; q < nq; ++q) {
            const double pi = P[q].dot(coef), p = lambda_ * pi + 2 * mu_ / 3 * (pi - tr[q]);
            for (int i = 0; i < 3; ++i) sig(Eigen::Index(q), i) += p;
        }
        return;
    }
    for (std::size_t q = 0; q < nq; ++q) {
        rule_point_gradients(t, X, q, c.index, G);
        double H[3][3] = {};
        for (int a = 0; a < n; ++a) {
            const double* ua = u.data() + c.ids[a] * d;
            for (int i = 0; i < d; ++i)
                for (int k = 0; k < d; ++k) H[i][k] += ua[i] * G[a * d + k];
        }
        double* s = sig.data() + q * 6;
        const double tr = H[0][0] + H[1][1] + (d == 3 ? H[2][2] : 0.0);
        if (theta && split_cell(c)) {  // the split volume change: the cell's and its nodes'
            const double p = (lambda_ - delta_) * tr + delta_ * NodalVolume::of_cell(c, *theta);
            for (int i = 0; i < 2; ++i) s[i] = p + 2 * mu_ * H[i][i];
            s[2] = d == 3 ? p + 2 * mu_ * H[2][2] : p;
            s[5] = mu_ * (H[0][1] + H[1][0]);
            if (d == 3) s[3] = mu_ * (H[1][2] + H[2][1]), s[4] = mu_ * (H[0][2] + H[2][0]);
            continue;
        }
        s[0] = lambda_ * tr + 2 * mu_ * H[0][0];
        s[1] = lambda_ * tr + 2 * mu_ * H[1][1];
        s[5] = mu_ * (H[0][1] + H[1][0]);
        if (d == 3) {
            s[2] = lambda_ * tr + 2 * mu_ * H[2][2];
            s[3] = mu_ * (H[1][2] + H[2][1]);
            s[4] = mu_ * (H[0][2] + H[2][0]);
        } else {
            s[2] = plane_strain_ ? nu_ * (s[0] + s[1]) : 0.0;
        }
    }
}

void Elasticity::element_stiffness(const CellRef& c, RowMat& ke, RowMat* H) const {
    const ElementType& t = *c.type;
    const int nd = t.n_nodes * dim_;
    if (plain_cell(c) || curved_cell(t)) {
        plain_stiffness(c, ke);
        if (H) H->resize(0, nd);
        return;
    }
    const int m = internal_unknowns(c);
    const bool inc = m > 0;
    ke.setZero(nd, nd);
    Eigen::MatrixXd Kua = Eigen::MatrixXd::Zero(nd, m), Kaa = Eigen::MatrixXd::Zero(m, m);
    visit_strains(c, [&](std::size_t, const PointData& p, const Eigen::MatrixXd& B,
                         const Eigen::MatrixXd& Ba) {
        const double dv = p.dV * thick_;
        const Eigen::MatrixXd DB = cell_elasticity(c) * B;
        ke.noalias() += B.transpose() * DB * dv;
        if (inc) {
            Kua.noalias() += DB.transpose() * Ba * dv;
            Kaa.noalias() += Ba.transpose() * D_ * Ba * dv;
        }
    });
    if (inc) {
        // Static condensation of the internal mode amplitudes.
        Eigen::MatrixXd h = Kaa.ldlt().solve(Kua.transpose());
        ke.noalias() -= Kua * h;
        if (H) *H = h;
    } else if (H) {
        H->resize(0, nd);
    }
    // Symmetric to the last bit, as the plain cells' (the sums above are not, by rounding).
    const RowMat upper = ke;
    ke = 0.5 * (upper + upper.transpose());
}

void Elasticity::gauss_stress(const CellRef& c, const Eigen::VectorXd& u, const Eigen::VectorXd* theta,
                               RowMat& sig) const {
    if (plain_cell(c) || curved_cell(*c.type)) return plain_stress(c, u, theta, sig);
    const ElementType& t = *c.type;
    const int nd = t.n_nodes * dim_;
    Eigen::VectorXd ue(nd);
    for (int a = 0; a < t.n_nodes; ++a)
        for (int k = 0; k < dim_; ++k) ue[a * dim_ + k] = u[c.ids[a] * dim_ + k];
    Eigen::VectorXd alpha;
    if (internal_unknowns(c) > 0) {
        RowMat ke, H;
        element_stiffness(c, ke, &H);
        alpha = -(H * ue);
    }
    sig.setZero(Eigen::Index(stiffness_rule(t).w.size()), 6);
    visit_strains(c, [&](std::size_t q, const PointData&, const Eigen::MatrixXd& B,
                         const Eigen::MatrixXd& Ba) {
        Eigen::VectorXd eps = B * ue;
        if (alpha.size()) eps += Ba * alpha;
        const Eigen::VectorXd s = cell_elasticity(c) * eps;
        const Eigen::Index row = Eigen::Index(q);
        if (s.size() == 4) {
            sig(row, 0) = s[0], sig(row, 1) = s[1], sig(row, 2) = s[2], sig(row, 5) = s[3];
        } else if (dim_ == 3) {
            for (int k = 0; k < 6; ++k) sig(row, k) = s[k];
        } else {
            sig(row, 0) = s[0], sig(row, 1) = s[1], sig(row, 5) = s[2];
            sig(row, 2) = plane_strain_ ? nu_ * (s[0] + s[1]) : 0.0;
        }
    });
}

SpMat Elasticity::cell_stiffness() const {
    return assemble(*mesh_, cells_, dim_, [this](const CellRef& c, RowMat& ke) { element_stiffness(c, ke, nullptr); },
                    true);
}

const SpMat& Elasticity::stiffness() {
    if (!have_K_) {
        // Taken over by swapping: assigned, it would be copied (Eigen's sparse matrices have
        // no moves), both held at once.
        SpMat K = cell_stiffness();
        if (nodal_) K += nodal_->stiffness();
        K_.swap(K);
        have_K_ = true;
    }
    return K_;
}

SpMat Elasticity::mass_matrix(double density) {
    return assemble(*mesh_, cells_, dim_, [&](const CellRef& c, RowMat& me) {
        const ElementType& t = *c.type;
        const RowMat X = cell_coords(*mesh_, t, c.ids);
        const Rule& r = mass_rule(t);
        RowMat ms = RowMat::Zero(t.n_nodes, t.n_nodes);
        PointData p;
        for (std::size_t q = 0; q < r.w.size(); ++q) {
            cell_point(t, X, dim_, r.xi[q].data(), r.w[q], c.index, p);
            ms.noalias() += p.N * p.N.transpose() * (p.dV * density * thick_);
        }
        expand(ms, dim_, me);
    });
}

SpMat Elasticity::geometric_stiffness(const Eigen::VectorXd& u, bool* compressed) {
    const Eigen::VectorXd theta = nodal_theta(u);
    // The least principal stress and the largest stress magnitude over the points.
    std::mutex seen;
    double least = 0, largest = 0;
    SpMat kg = assemble(*mesh_, cells_, dim_, [&](const CellRef& c, RowMat& kg) {
        const ElementType& t = *c.type;
        RowMat sig;
        gauss_stress(c, u, theta.size() ? &theta : nullptr, sig);
        RowMat gs = RowMat::Zero(t.n_nodes, t.n_nodes);
        double cell_least = 0, cell_largest = 0;
        visit_strains(c, [&](std::size_t q, const PointData& p, const Eigen::MatrixXd&,
                             const Eigen::MatrixXd&) {
            const auto s = sig.row(Eigen::Index(q));
            Eigen::MatrixXd S(dim_, dim_);
            if (dim_ == 2) S << s[0], s[5], s[5], s[1];
            else S << s[0], s[5], s[4], s[5], s[1], s[3], s[4], s[3], s[2];
            gs.noalias() += p.dN * S * p.dN.transpose() * (p.dV * thick_);
            if (compressed) {
                cell_least = std::min(cell_least, Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(
                                                      S, Eigen::EigenvaluesOnly).eigenvalues()[0]);
                cell_largest = std::max(cell_largest, S.cwiseAbs().maxCoeff());
            }
        });
        if (compressed) {
            const std::lock_guard<std::mutex> lock(seen);
            least = std::min(least, cell_least);
            largest = std::max(largest, cell_largest);
        }
        expand(gs, dim_, kg);
    });
    if (compressed) *compressed = least < -1e-9 * largest;
    return kg;
}

Eigen::VectorXd Elasticity::load_vector() {
    Eigen::VectorXd f = Eigen::VectorXd::Zero(Eigen::Index(mesh_->n_nodes()) * dim_);
    PointData p;
    Eigen::Vector3d normal;
    // Tractions are evaluated serially: the field may be a callback into an interpreter.
    for (const Load& load : tractions_) {
        for (const Block& b : mesh_->facets(load.set)) {
            const ElementType& t = element_type(b.type);
            const Rule& r = mass_rule(t);
            for (std::size_t row = 0; row < b.conn.size() / std::size_t(t.n_nodes); ++row) {
                stop_point();
                const std::int64_t* ids = b.conn.data() + row * std::size_t(t.n_nodes);
                const RowMat X = cell_coords(*mesh_, t, ids);
                for (std::size_t q = 0; q < r.w.size(); ++q) {
                    facet_point(t, X, dim_, r.xi[q].data(), r.w[q], p, normal);
                    const auto tv = load.field(p.x[0], p.x[1], p.x[2]);
                    for (int a = 0; a < t.n_nodes; ++a)
                        for (int k = 0; k < dim_; ++k)
                            f[ids[a] * dim_ + k] += p.N[a] * tv[std::size_t(k)] * p.dV * thick_;
                }
            }
        }
    }
    for (const auto& [node, force] : point_loads_)
        for (int k = 0; k < dim_; ++k) f[node * dim_ + k] += force[std::size_t(k)];
    if (body_) {
        for (const CellRef& c : cells_) {
            stop_point();
            const ElementType& t = *c.type;
            const RowMat X = cell_coords(*mesh_, t, c.ids);
            const Rule& r = mass_rule(t);
            for (std::size_t q = 0; q < r.w.size(); ++q) {
                cell_point(t, X, dim_, r.xi[q].data(), r.w[q], c.index, p);
                for (int a = 0; a < t.n_nodes; ++a)
                    for (int k = 0; k < dim_; ++k)
                        f[c.ids[a] * dim_ + k] += p.N[a] * (*body_)[std::size_t(k)] * p.dV * thick_;
            }
        }
    }
    return f;
}

// Where the volume change is split, a cell's stress takes its share of the pressure from the
// mean theta of its corners, as its stiffness does: one value per cell, averaged at the nodes
// as every stress is (the theta of a node on the boundary alone is a one-sided mean that
// misses the pressure there by more).
std::vector<double> Elasticity::nodal_stress(const Eigen::VectorXd& u) const {
    const Eigen::VectorXd theta = nodal_theta(u);
    return average_to_nodes(*mesh_, cells_, 6, [&](const CellRef& c, RowMat& values) {
        RowMat sig;
        gauss_stress(c, u, theta.size() ? &theta : nullptr, sig);
        values = extrapolation(*c.type) * sig;
    });
}

void Elasticity::partition(std::vector<int>& keep, std::vector<int>& where,
                           Eigen::VectorXd& uc) const {
    const std::size_t n = fixed_.size();
    keep.clear();
    where.assign(n, -1);
    uc = Eigen::VectorXd::Zero(Eigen::Index(n));
    for (std::size_t i = 0; i < n; ++i) {
        stop_point();
        if (std::isnan(fixed_[i]) && used_[i / std::size_t(dim_)]) {
            where[i] = int(keep.size());
            keep.push_back(int(i));
        } else {
            uc[Eigen::Index(i)] = std::isnan(fixed_[i]) ? 0.0 : fixed_[i];
        }
    }
}

Elasticity::Split Elasticity::split_stiffness(const std::vector<int>& keep, const std::vector<int>& where) {
    stiffness();
    have_K_ = false;
    return split_matrix(K_, keep, where);
}

Elasticity::Split Elasticity::split_matrix(SpMat& K, const std::vector<int>& keep, const std::vector<int>& where) {
    Split out;
    for (std::size_t i = 0; i < where.size(); ++i)
        if (where[i] < 0) out.held.push_back(int(i));
    out.Kc = columns(K, out.held);
    // The matrix becomes the restricted one in its own storage, taken over by swapping
    // (assigning an empty matrix would keep the storage).
    restrict_in_place(K, keep, where);
    out.Kff = std::make_shared<SpMat>();
    out.Kff->swap(K);
    return out;
}

Eigen::VectorXd Elasticity::Split::held_product(const Eigen::VectorXd& uc) const {
    Eigen::VectorXd uh(Eigen::Index(held.size()));
    for (std::size_t k = 0; k < held.size(); ++k) uh[Eigen::Index(k)] = uc[held[k]];
    return Kc * uh;
}

namespace {

// The iterative solver's coarse space: the corner unknowns among the free ones (`where`
// numbers them; it must outlive the solver's compute()).
void corner_space(LinearSolver& ls, const Mesh& m, const std::vector<CellRef>& cells, int dim,
                  const std::vector<int>& where, std::size_t kept) {
    ls.coarse_space([&m, &cells, dim, &where, kept] { return corner_prolongation(m, cells, dim, where, int(kept)); });
}

// The reduced static problem K_ff u_f = f_f - K_fc u_c, solved; returns the full u. kuc is
// K u_c; kuf receives K_ff u_f, the product the solve's residual was taken from.
Eigen::VectorXd solve_reduced(const Eigen::VectorXd& kuc, const Eigen::VectorXd& f,
                              const std::vector<int>& keep, const Eigen::VectorXd& uc,
                              const LinearSolver& ls, SolveInfo& info, Eigen::VectorXd& kuf) {
    Eigen::VectorXd rhs(Eigen::Index(keep.size()));
    for (std::size_t i = 0; i < keep.size(); ++i) rhs[Eigen::Index(i)] = f[keep[i]] - kuc[keep[i]];
    Eigen::VectorXd uf = ls.solve(rhs, info, true, &kuf);
    Eigen::VectorXd u = uc;
    for (std::size_t i = 0; i < keep.size(); ++i) u[keep[i]] = uf[Eigen::Index(i)];
    return u;
}

// The nodal term restricted to the free unknowns, N_ff x = theta_f' W theta_f x, theta_f
// the free columns of theta (numbered by `where`): it and its transpose held by rows, so that
// both products are rows' sums shared out among the threads, each row summed alike whatever
// their number.
class FreeNodalTerm {
public:
    using Rows = Eigen::SparseMatrix<double, Eigen::RowMajor>;
    FreeNodalTerm(const NodalVolume& nodal, const std::vector<int>& where, Eigen::Index nf) : weight_(nodal.weight) {
        const Rows& t = nodal.theta;
        std::vector<int> start(std::size_t(t.rows()) + 1, 0);
        for (Eigen::Index a = 0; a < t.rows(); ++a) {
            int n = 0;
            for (Rows::InnerIterator it(t, a); it; ++it) n += where[std::size_t(it.index())] >= 0;
            start[std::size_t(a) + 1] = start[std::size_t(a)] + n;
        }
        theta_.resize(t.rows(), nf);
        theta_.resizeNonZeros(start.back());
        std::copy(start.begin(), start.end(), theta_.outerIndexPtr());
        int at = 0;
        for (Eigen::Index a = 0; a < t.rows(); ++a)
            for (Rows::InnerIterator it(t, a); it; ++it)
                if (const int j = where[std::size_t(it.index())]; j >= 0) {
                    theta_.innerIndexPtr()[at] = j;
                    theta_.valuePtr()[at++] = it.value();
                }
        transposed_ = theta_.transpose();
        nodal_.resize(t.rows());
    }
    // y += N_ff x.
    void add_product(const Eigen::VectorXd& x, Eigen::VectorXd& y) {
        rows_times(theta_, x.data(), nodal_.data(), false);
        nodal_.array() *= weight_.array();
        rows_times(transposed_, nodal_.data(), y.data(), true);
    }

private:
    static void rows_times(const Rows& A, const double* x, double* y, bool add) {
        outer_dots(A.outerIndexPtr(), A.innerIndexPtr(), A.valuePtr(), std::size_t(A.rows()), x, y, add, 8192);
    }
    const Eigen::VectorXd& weight_;
    Rows theta_, transposed_;
    Eigen::VectorXd nodal_;
};

}  // namespace

double Elasticity::split_iterations(double tol) const {
    const double bound = 1 + delta_ / (lambda_ - delta_ + 2 * mu_ / dim_);
    // (The bound is of the energy norm's error; the residual that the iterations test takes
    // about as many here, the margin of the callers allows for more.)
    return 0.5 * std::sqrt(bound) * std::log(2 / tol);
}

void Elasticity::add_split_volume(SpMat& A, const std::vector<int>& where) const {
    const Mesh& mesh = *mesh_;
    const std::size_t nn = mesh.n_nodes();
    constexpr int kCorners = 4;  // tri3's three, tet4's four
    // Per split cell: the gradients of its shape functions and delta t V; the split cells
    // around each node.
    const std::vector<char>& split = nodal_->cell;
    std::vector<double> grad(cells_.size() * kCorners * 3), weight(cells_.size());
    parallel_for(cells_.size(), 1024, [&](std::size_t begin, std::size_t end, int) {
        double X[kCorners * 3];
        for (std::size_t i = begin; i < end; ++i) {
            if (!split[i]) continue;
            const CellRef& c = cells_[i];
            gather_coords(mesh, c, X);
            weight[i] = delta_ * thick_ * rule_point_gradients(*c.type, X, 0, c.index, grad.data() + i * kCorners * 3);
        }
    });
    std::vector<std::int64_t> start, around;
    cells_around(nn, cells_, split, start, around);
    // Node by node on the threads, each node's columns (one pattern of rows: whole blocks) in
    // one go, an entry of each other node found once among the rows for all of them.
    const int d = dim_;
    parallel_for(nn, 256, [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t a = begin; a < end; ++a) {
            int ks[3], js[3], nk = 0;
            for (int k = 0; k < d; ++k)
                if (const int j = where[a * std::size_t(d) + std::size_t(k)]; j >= 0) ks[nk] = k, js[nk++] = j;
            if (nk == 0) continue;
            const int* r0 = A.innerIndexPtr() + A.outerIndexPtr()[js[0]];
            const int* r1 = A.innerIndexPtr() + A.outerIndexPtr()[js[0] + 1];
            for (std::int64_t q = start[a]; q < start[a + 1]; ++q) {
                const std::size_t r = std::size_t(around[std::size_t(q)]);
                const CellRef& c = cells_[r];
                const double* g = grad.data() + r * kCorners * 3;
                int ja = 0;
                while (c.ids[ja] != std::int64_t(a)) ++ja;
                for (int b = 0; b < c.type->n_nodes; ++b) {
                    const int* at = r0;
                    for (int l = 0; l < d; ++l) {
                        const int i = where[std::size_t(c.ids[b]) * std::size_t(d) + std::size_t(l)];
                        if (i < 0) continue;
                        if (at == r1 || *at != i) at = std::lower_bound(at, r1, i);
                        if (at == r1 || *at != i) continue;
                        const std::ptrdiff_t place = at - r0;
                        const double gb = weight[r] * g[b * d + l];
                        for (int m = 0; m < nk; ++m)
                            A.valuePtr()[A.outerIndexPtr()[js[m]] + place] += gb * g[ja * d + ks[m]];
                        ++at;
                    }
                }
            }
        }
    });
}

// Where the iterations of an unassembled stiffness do not reach their tolerance (a shifted
// factor that barely stays definite): the run starts again on the assembled sum. Not a
// std::exception, so that the eigen solver, which takes those for its own breakdowns, lets it
// through.
struct UnassembledFailed {};

// The free unknowns' stiffness scale (C + N) + extra of a run of many solves (see
// Elasticity::unassembled), P = scale C + extra factored and N applied as a product of full
// vectors: each solve runs conjugate gradients preconditioned by P's factor to the relative
// residual tol, for at most `most` iterations.
class UnassembledStiffness : public SpdOperator {
public:
    // norm: that of P (Frobenius), for the test of a solve's backward error.
    UnassembledStiffness(std::unique_ptr<LinearSolver> factor, std::shared_ptr<const NodalVolume> nodal, double scale,
                         const std::vector<int>& keep, Eigen::Index unknowns, double norm, double tol, int most,
                         CancelFn cancel)
        : factor_(std::move(factor)), nodal_(std::move(nodal)), scale_(scale), keep_(keep), norm_(norm), tol_(tol),
          most_(most),
          cancel_(std::move(cancel)), full_(Eigen::VectorXd::Zero(unknowns)), nodal_y_(unknowns) {}

    Eigen::VectorXd product(const Eigen::VectorXd& x) const override {
        const Eigen::Index nf = Eigen::Index(keep_.size());
        for (Eigen::Index i = 0; i < nf; ++i) full_[keep_[std::size_t(i)]] = x[i];
        nodal_y_.setZero();
        nodal_->add_product(full_, nodal_y_);
        Eigen::VectorXd y = factor_->product(x);
        for (Eigen::Index i = 0; i < nf; ++i) y[i] += scale_ * nodal_y_[keep_[std::size_t(i)]];
        return y;
    }
    // Throws UnassembledFailed where the iterations fall short of the tolerance.
    Eigen::VectorXd solve(const Eigen::VectorXd& b) const override { return iterate(b, tol_); }
    Eigen::VectorXd solve_roughly(const Eigen::VectorXd& b, double tol) const override {
        return iterate(b, std::max(tol, tol_));
    }
    // W = P^-1 R, every column in one blocked solve: the preconditioner of block eigen
    // iterations, each block counted as an iteration.
    void precondition(const Eigen::MatrixXd& R, Eigen::MatrixXd& W) const {
        stop_point();
        if (cancel_ && cancel_()) throw Cancelled();
        W = factor_->solve_columns(R);
        ++iterations_;
    }
    long iterations() const { return iterations_; }
    long solves() const { return solves_; }

private:
    Eigen::VectorXd iterate(const Eigen::VectorXd& b, double tol) const {
        const double bn = b.norm();
        if (!(bn > 0)) return Eigen::VectorXd::Zero(b.size());
        Eigen::VectorXd x;
        iterations_ += conjugate_gradients([this](const Eigen::VectorXd& v, Eigen::VectorXd& y) { y = product(v); },
                                           [this](const Eigen::VectorXd& r) { return factor_->solve(r); }, b, tol,
                                           most_, [this](int) {
                                               stop_point();
                                               if (cancel_ && cancel_()) throw Cancelled();
                                           }, x);
        ++solves_;
        // The recurrence's residual met the tolerance; the true one is tested as a direct
        // solve's is, by the backward error (rounding leaves a stiff system's residual above
        // the tolerance however exact the solve).
        if (!((product(x) - b).norm() <= 10 * tol * (norm_ * x.norm() + bn))) throw UnassembledFailed();
        return x;
    }

    std::unique_ptr<LinearSolver> factor_;
    std::shared_ptr<const NodalVolume> nodal_;
    double scale_;
    std::vector<int> keep_;
    double norm_, tol_;
    int most_;
    CancelFn cancel_;
    mutable Eigen::VectorXd full_, nodal_y_;
    mutable long iterations_ = 0, solves_ = 0;
};

std::unique_ptr<LinearSolver> Elasticity::whole_factor(std::shared_ptr<const SpMat> K, const std::vector<int>& where,
                                                       std::size_t kept, bool corner) {
    SolverOptions opt = opt_;
    const bool other = nodal_ && opt_.method != "iterative";
    if (other) opt.iterate_otherwise = false;
    auto ls = std::make_unique<LinearSolver>(opt, cancel_);
    if (corner) corner_space(*ls, *mesh_, cells_, dim_, where, kept);
    try {
        ls->compute(std::move(K), true);
    } catch (const FactorDoesNotFit&) {
        return nullptr;
    } catch (const parity::MemoryError&) {
        if (!other) throw;
        return nullptr;
    }
    return ls;
}

std::unique_ptr<UnassembledStiffness> Elasticity::unassembled(const std::vector<int>& keep,
                                                              const std::vector<int>& where, double scale,
                                                              const SpMat* extra, double tol,
                                                              const Eigen::VectorXd* uc, Eigen::VectorXd* kuc) {
    if (!nodal_ || opt_.method == "iterative" || keep.empty()) return nullptr;
    const double expected = split_iterations(tol);
    if (expected > kMostUnassembledIterations) return nullptr;
    const int most = int(std::ceil(1.5 * expected)) + 5;
    // The matrix whole is not needed beside this one: its room goes to the factor.
    K_ = SpMat();
    have_K_ = false;
    SpMat C = cell_stiffness();
    Split k = split_matrix(C, keep, where);
    if (uc && kuc) {
        *kuc = k.held_product(*uc);
        nodal_->add_product(*uc, *kuc);
    }
    k.Kc = SpMat();
    auto P = std::make_shared<SpMat>();
    P->swap(*k.Kff);
    k.Kff.reset();
    if (scale != 1) *P *= scale;
    if (extra) *P += *extra;
    const double norm = P->norm();
    auto ls = std::make_unique<LinearSolver>(opt_, cancel_);
    ls->compute(std::shared_ptr<const SpMat>(std::move(P)), true);
    if (!ls->direct()) return nullptr;
    return std::make_unique<UnassembledStiffness>(std::move(ls), nodal_, scale, keep, Eigen::Index(fixed_.size()), norm,
                                                  tol, most, cancel_);
}

bool Elasticity::solve_unassembled(const Eigen::VectorXd& f, const std::vector<int>& keep,
                                   const std::vector<int>& where, const Eigen::VectorXd& uc, Eigen::VectorXd& u,
                                   Eigen::VectorXd& r, SolveInfo& info) {
    if (!nodal_ || opt_.method == "iterative") return false;
    // The whole stiffness is K = C + N, C the cells' own and N the nodal term. The factor is
    // that of P = C + D, D the split cells' volume change energy at delta (the cells with the
    // whole of lambda on their own volume change, as the plain element has them): x'Nx lies
    // between 0 and x'Dx (a node's mean squared is at most the mean of the squares), and the
    // cells keep at least 2 mu / dim of their shear modulus on their volume change, so that
    // x'Dx <= s x'Cx, s = delta / (lambda - delta + 2 mu / dim). The eigenvalues of P^-1 K lie
    // in [1 / (1 + s), 1] and conjugate gradients need at most sqrt(1 + s) / 2 ln(2 /
    // tolerance) iterations, as many as C's factor would need; the two ends are not both met
    // (a field whose cells' volume change the nodes average away has shear beside it), and
    // P's take a fifth fewer than C's at 0.45, a third fewer at 0.49. Each costs a solve with
    // the factor, which falls short of the factor of the assembled sum only up to a ratio near
    // 0.49 (some eighty iterations). K's products are C's and N's: P's less D's would lose the
    // digits that D's part of P holds above C.
    const double tol = std::clamp(opt_.tolerance, 1e-14, 1e-2);
    const double expected = split_iterations(tol);
    if (expected > kMostUnassembledIterations) return false;
    const int most = int(std::ceil(1.5 * expected)) + 5;
    SpMat K = cell_stiffness();
    Split k = split_matrix(K, keep, where);
    const SpMat& Cff = *k.Kff;
    LinearSolver ls(opt_, cancel_);
    Eigen::VectorXd diagonal;
    {
        auto P = std::make_shared<SpMat>(Cff);
        add_split_volume(*P, where);
        diagonal = P->diagonal();
        ls.compute(std::shared_ptr<const SpMat>(std::move(P)));
    }
    if (!ls.direct()) return false;
    // The preconditioner's solves read the factor twice each, bound by memory: in single
    // precision they read half of it, at no cost in iterations while P is conditioned well
    // enough for its seven digits (the answer's precision is that of the products; before the
    // preconditioner's precision fails them, the products' own rounding leaves the true
    // residual above the tolerance, in double precision alike).
    const bool single = ls.single_precision();
    const double cell_norm = Cff.norm();
    // C u_c and K u_c at every unknown, the nodal term from full vectors.
    const Eigen::VectorXd cuc = k.held_product(uc);
    Eigen::VectorXd kuc = cuc;
    nodal_->add_product(uc, kuc);
    const Eigen::Index nf = Eigen::Index(keep.size());
    Eigen::VectorXd rhs(nf);
    for (Eigen::Index i = 0; i < nf; ++i) rhs[i] = f[keep[std::size_t(i)]] - kuc[keep[std::size_t(i)]];
    FreeNodalTerm nodal(*nodal_, where, nf);
    // y = K_ff x: the cells' matrix and the nodal term.
    const auto apply = [&](const Eigen::VectorXd& x, Eigen::VectorXd& y) {
        multiply(Cff, x, y);
        nodal.add_product(x, y);
    };
    const auto factor = [&](const Eigen::VectorXd& v) {
        SolveInfo unused;
        return ls.solve(v, unused, false);
    };
    // The factor takes the smooth fields, whose volume change the nodes average as the cells
    // have it; what it leaves (P^-1 K near its least, 1 / (1 + s)) are fields whose cells'
    // volume change the nodes average away: oscillating from node to node, which a step of
    // Jacobi on K before and after it damps. Two products more per iteration (a tenth of a
    // solve each at 118k unknowns, a quarter at 37k, where the two come out even) for a third
    // fewer iterations: 13 in place of 19-20 at 0.45, 35-36 in place of 60 at 0.49. The
    // step's weight, 1.5 over the largest eigenvalue of D^-1 K (D: P's diagonal, which bounds
    // K's; 2.1 at 0.45, 2.3 at 0.49), keeps it a contraction with room for the estimate's
    // error; above twice the largest the iterations would diverge.
    const double top = largest_scaled_eigenvalue(apply, diagonal, kSmoothingEstimateSteps);
    const Precondition precondition = top > 0 ? smoothed(apply, factor, diagonal, kSmoothingWeight / top) : factor;
    Eigen::VectorXd uf, kuf;
    const int it = conjugate_gradients(apply, precondition, rhs, tol, most, [&](int) {
        stop_point();
        if (cancel_ && cancel_()) throw Cancelled();
    }, uf, single);
    apply(uf, kuf);
    const double bn = rhs.norm(), rn = (kuf - rhs).norm();
    // The residual of the iterates' recurrence met the tolerance; the true one is let off by
    // the factor of ten that a direct solve's test allows (rounding). Else: assembled.
    if (bn > 0 && !(rn <= 10 * tol * bn)) return false;
    info = SolveInfo{};
    info.iterations = it;
    info.residual = bn > 0 ? rn / bn : 0.0;
    info.converged = uf.allFinite() && rn <= 10 * tol * (cell_norm * uf.norm() + bn);
    u = uc;
    for (Eigen::Index i = 0; i < nf; ++i) u[keep[std::size_t(i)]] = uf[i];
    // r = C u (the free rows from the cells' matrix, the held ones from their columns) plus
    // the nodal term of u.
    r = cuc;
    Eigen::VectorXd cuf;
    multiply(Cff, uf, cuf);
    for (Eigen::Index i = 0; i < nf; ++i) r[keep[std::size_t(i)]] += cuf[i];
    const Eigen::VectorXd held = k.Kc.transpose() * u;
    for (std::size_t i = 0; i < k.held.size(); ++i) r[k.held[i]] = held[Eigen::Index(i)];
    nodal_->add_product(u, r);
    return true;
}

StaticSolution Elasticity::solve() {
    const Eigen::VectorXd f = load_vector();
    std::vector<int> keep, where;
    Eigen::VectorXd uc;
    partition(keep, where, uc);
    SolveInfo info;
    Eigen::VectorXd u = uc, r;
    if (keep.empty()) {  // nothing to solve: the matrix stays for later runs
        multiply(stiffness(), u, r);
    } else if (!solve_unassembled(f, keep, where, uc, u, r, info)) {
        // r = K u - f from the reduced matrix the solver holds and the held unknowns' columns.
        Split k = split_stiffness(keep, where);
        const Eigen::VectorXd kuc = k.held_product(uc);
        LinearSolver ls(opt_, cancel_);
        corner_space(ls, *mesh_, cells_, dim_, where, keep.size());
        ls.compute(std::shared_ptr<const SpMat>(std::move(k.Kff)));
        Eigen::VectorXd kuf;
        u = solve_reduced(kuc, f, keep, uc, ls, info, kuf);
        r = kuc;
        for (std::size_t i = 0; i < keep.size(); ++i) r[keep[i]] += kuf[Eigen::Index(i)];
        const Eigen::VectorXd held = k.Kc.transpose() * u;
        for (std::size_t i = 0; i < k.held.size(); ++i) r[k.held[i]] = held[Eigen::Index(i)];
    }
    StaticSolution s;
    s.mesh = mesh_;
    s.dim = dim_;
    s.iterations = info.iterations;
    s.residual = info.residual;
    s.converged = info.converged;
    s.u.assign(u.data(), u.data() + u.size());
    r -= f;
    s.nodal_reaction.assign(r.data(), r.data() + r.size());
    s.supports = support_forces(r);
    s.locking_cells = locking_cells();
    if (cancel_ && cancel_()) throw Cancelled();
    s.stress = nodal_stress(u);
    s.von_mises = von_mises(s.stress);
    s.stiff_in_bending = stiff_in_bending(s.stress);
    s.stress_jump = stress_jump(u, s.stress);
    return s;
}

ModeSolution Elasticity::modes(const SpMat& A, const SpdOperator& ks, const std::vector<int>& keep,
                               int n, bool buckling, const ShiftedSolver& shifted, const BlockSolve* precondition) {
    ModeSolution out;
    const EigenPairs ep =
        precondition ? preconditioned_eigenpairs(A, ks, *precondition, n, cancel_)
                     : lowest_eigenpairs(A, ks, n, buckling ? Spectrum::buckling : Spectrum::vibration, cancel_, shifted);
    out.iterations = ep.iterations;
    out.converged = ep.converged;
    const Eigen::Index ndof = Eigen::Index(fixed_.size());
    for (Eigen::Index i = 0; i < ep.lambda.size(); ++i) {
        out.values.push_back(buckling ? ep.lambda[i] : frequency_hz(ep.lambda[i]));
        Eigen::VectorXd full = Eigen::VectorXd::Zero(ndof);
        for (std::size_t k = 0; k < keep.size(); ++k) full[keep[k]] = ep.vectors(Eigen::Index(k), i);
        out.shapes.push_back(normalised_shape(full));
    }
    if (buckling && ep.all_positive && out.values.size() < std::size_t(n))
        out.notes.push_back(fewer_factors(out.values.size()));
    return out;
}

ModeSolution Elasticity::modal(int n) {
    if (n < 1) throw InputError("the number of modes must be at least 1");
    if (!density_) throw InputError(msg::kModalNeedsDensity());
    std::vector<int> keep, where;
    Eigen::VectorXd uc;
    partition(keep, where, uc);
    if (keep.empty()) throw InputError(msg::kEveryDisplacementFixed());
    const SpMat Mff = restrict(mass_matrix(*density_), keep, where);
    if (auto ls = whole_factor(split_stiffness(keep, where).Kff, where, keep.size(), true))
        return modes(Mff, *ls, keep, n, false, {});
    if (auto k = unassembled(keep, where, 1.0, nullptr, kSplitEigenTolerance)) {
        try {
            // Block iterations preconditioned by the cells' factor, which need no solve with
            // the whole stiffness; where they fall short, shift-invert Lanczos with those
            // solves iterated.
            const BlockSolve cells = [&k](const Eigen::MatrixXd& r, Eigen::MatrixXd& w) { k->precondition(r, w); };
            ModeSolution out;
            out.converged = false;
            try {
                out = modes(Mff, *k, keep, n, false, {}, &cells);
            } catch (const std::bad_alloc&) {  // the blocks need more room than Lanczos's basis
            }
            if (!out.converged) out = modes(Mff, *k, keep, n, false, {});
            out.split_iterations = k->iterations();
            return out;
        } catch (const UnassembledFailed&) {
        }
    }
    // What the solver does where the factor does not fit (iterations, or a refusal).
    LinearSolver ls(opt_, cancel_);
    corner_space(ls, *mesh_, cells_, dim_, where, keep.size());
    ls.compute(split_stiffness(keep, where).Kff, true);
    return modes(Mff, ls, keep, n, false, {});
}

ModeSolution Elasticity::buckling(int n) {
    if (n < 1) throw InputError("the number of modes must be at least 1");
    const Eigen::VectorXd f = load_vector();
    std::vector<int> keep, where;
    Eigen::VectorXd uc;
    partition(keep, where, uc);
    if (keep.empty()) throw InputError(msg::kEveryDisplacementFixed());
    Eigen::VectorXd kuc;
    std::unique_ptr<SpdOperator> ks;
    std::unique_ptr<UnassembledStiffness> split;
    {
        Split k = split_stiffness(keep, where);
        kuc = k.held_product(uc);
        ks = whole_factor(std::move(k.Kff), where, keep.size(), true);
    }
    if (!ks && (split = unassembled(keep, where, 1.0, nullptr, kSplitEigenTolerance, &uc, &kuc))) {
        try {
            ModeSolution out = buckling_modes(n, f, keep, where, uc, kuc, *split, true);
            out.split_iterations = split->iterations();
            return out;
        } catch (const UnassembledFailed&) {
        }
        split.reset();
    }
    if (!ks) {  // what the solver does where the factor does not fit (iterations, or a refusal)
        Split k = split_stiffness(keep, where);
        kuc = k.held_product(uc);
        auto ls = std::make_unique<LinearSolver>(opt_, cancel_);
        corner_space(*ls, *mesh_, cells_, dim_, where, keep.size());
        ls->compute(std::shared_ptr<const SpMat>(std::move(k.Kff)), true);
        ks = std::move(ls);
    }
    return buckling_modes(n, f, keep, where, uc, kuc, *ks, false);
}

ModeSolution Elasticity::buckling_modes(int n, const Eigen::VectorXd& f, const std::vector<int>& keep,
                                        const std::vector<int>& where, const Eigen::VectorXd& uc,
                                        const Eigen::VectorXd& kuc, const SpdOperator& ks, bool split) {
    Eigen::VectorXd rhs(Eigen::Index(keep.size()));
    for (std::size_t i = 0; i < keep.size(); ++i) rhs[Eigen::Index(i)] = f[keep[i]] - kuc[keep[i]];
    const Eigen::VectorXd uf = ks.solve(rhs);
    Eigen::VectorXd u = uc;
    for (std::size_t i = 0; i < keep.size(); ++i) u[keep[i]] = uf[Eigen::Index(i)];
    // Unloaded, the part carries no stress: the geometric stiffness is zero and there is no
    // eigenvalue problem to solve (the eigen solver would only fail on it).
    if (!(u.squaredNorm() > 0)) throw NoBucklingLoad();
    bool compressed = false;
    const SpMat A = -restrict(geometric_stiffness(u, &compressed), keep, where);
    // Nothing in compression: the geometric stiffness is positive semi-definite, so no load
    // factor is positive (and no iterations could find one).
    if (!compressed) {
        ModeSolution none;
        none.notes.emplace_back(kNothingCompressed);
        return none;
    }
    // K - sigma A for the buckling transformation's shift, made of K again (the solver holds
    // the one copy in its factor's order); split, the cells' part C - sigma A factored (where
    // it is positive definite, so is K - sigma A).
    const ShiftedSolver shifted = [&](double sigma) -> std::unique_ptr<SpdOperator> {
        if (split) {
            const SpMat extra = -sigma * A;
            auto k = unassembled(keep, where, 1.0, &extra, kSplitEigenTolerance);
            if (!k) throw UnassembledFailed();
            return k;
        }
        Split again = split_stiffness(keep, where);
        auto ls = std::make_unique<LinearSolver>(opt_, cancel_);
        corner_space(*ls, *mesh_, cells_, dim_, where, keep.size());
        ls->compute(std::make_shared<const SpMat>(SpMat(*again.Kff - sigma * A)), true);
        return ls;
    };
    return modes(A, ks, keep, n, true, shifted);
}

TransientSolution Elasticity::transient(double dt, int n, std::optional<double> density,
                                        double ra, double rb,
                                        const std::function<double(double)>& load,
                                        const std::vector<std::pair<std::int64_t, int>>& monitor) {
    if (!(dt > 0) || !std::isfinite(dt)) throw InputError("the time step must be greater than zero");
    if (n < 0) throw InputError("the number of time steps must not be negative");
    // Past the largest number the times of the steps read inf.
    if (!std::isfinite(dt * n)) throw InputError("the time step times the number of steps must be a finite time");
    const double rho = density ? *density : density_.value_or(0.0);
    if (!(rho > 0) || !std::isfinite(rho))
        throw InputError(msg::kTransientNeedsDensity());
    for (const auto& [node, comp] : monitor)
        if (node < 0 || node >= std::int64_t(mesh_->n_nodes()) || comp < 0 || comp >= dim_)
            throw InputError("monitored point (" + std::to_string(node) + ", " +
                             std::to_string(comp) + ") is not a node component of the mesh");
    const Eigen::VectorXd f = load_vector();
    std::vector<int> keep, where;
    Eigen::VectorXd uc;
    partition(keep, where, uc);
    const SpMat Mff = restrict(mass_matrix(rho), keep, where);
    // Newmark, average acceleration (beta 1/4, gamma 1/2): unconditionally stable, no
    // numerical damping. Each step solves with Keff = sk K + sm M.
    const double a0 = 4 / (dt * dt), a1 = 2 / dt, a2 = 4 / dt, sk = 1 + a1 * rb, sm = a0 + a1 * ra;
    // Static right-hand side; prescribed displacements follow the load factor too (their
    // inertia and damping coupling is neglected). K's products for the damping: the matrix,
    // or where the volume change is split and the factor of Keff does not fit, the cells'
    // matrix and the nodal term unassembled (Keff's products, less the mass's).
    Eigen::VectorXd kuc;
    SpMat Kff;
    std::unique_ptr<SpdOperator> ls;
    std::unique_ptr<UnassembledStiffness> split;
    {
        const SpMat& K = stiffness();
        Kff = restrict(K, keep, where);
        multiply(K, uc, kuc);
        ls = whole_factor(std::make_shared<const SpMat>(Kff * sk + Mff * sm), where, keep.size(), false);
    }
    if (!ls) {
        Kff = SpMat();
        const SpMat extra = Mff * sm;
        split = unassembled(keep, where, sk, &extra, std::clamp(opt_.tolerance, 1e-14, 1e-2), &uc, &kuc);
        if (!split) {  // what the solver does where the factor does not fit (iterations, or a refusal)
            Kff = restrict(stiffness(), keep, where);
            auto whole = std::make_unique<LinearSolver>(opt_, cancel_);
            // shared: the solver keeps its matrix for the iterations' products
            whole->compute(std::make_shared<const SpMat>(Kff * sk + Mff * sm), true);
            ls = std::move(whole);
        }
    }
    const SpdOperator& keff = split ? *split : *ls;
    const auto stiffness_product = [&](const Eigen::VectorXd& x, Eigen::VectorXd& y) {
        if (!split) return multiply(Kff, x, y);
        multiply(Mff, x, y);
        y = (split->product(x) - sm * y) / sk;
    };
    Eigen::VectorXd f0(Eigen::Index(keep.size()));
    for (std::size_t i = 0; i < keep.size(); ++i) f0[Eigen::Index(i)] = f[keep[i]] - kuc[keep[i]];

    const Eigen::Index nf = Eigen::Index(keep.size());
    Eigen::VectorXd u = Eigen::VectorXd::Zero(nf), v = u, acc = u, tmp, rhs, mv, kv;
    const auto factor = [&](double t) {
        const double g = load ? load(t) : 1.0;
        if (!std::isfinite(g)) throw InputError(msg::kLoadHistoryNotFinite());
        return g;
    };
    double g0 = factor(0.0);
    if (g0 != 0 && nf) {
        SolverOptions mo;
        mo.method = "iterative";
        mo.tolerance = 1e-12;
        LinearSolver ms(mo, cancel_);
        ms.compute(Mff);
        SolveInfo info;
        acc = ms.solve(f0 * g0, info);
    }
    TransientSolution out;
    out.monitor = monitor;
    out.history.assign(monitor.size(), {});
    auto record = [&](double t, double g) {
        out.times.push_back(t);
        for (std::size_t m = 0; m < monitor.size(); ++m) {
            const std::size_t dof = std::size_t(monitor[m].first * dim_ + monitor[m].second);
            out.history[m].push_back(where[dof] >= 0 ? u[where[dof]] : g * uc[Eigen::Index(dof)]);
        }
    };
    record(0.0, g0);
    double g = g0;
    for (int s = 1; s <= n; ++s) {
        if (cancel_ && cancel_()) throw Cancelled();
        const double t = s * dt;
        g = factor(t);
        tmp = a0 * u + a2 * v + acc;  // M part
        multiply(Mff, tmp, mv);
        rhs = g * f0 + mv;
        if (ra != 0 || rb != 0) {
            tmp = a1 * u + v;  // C part (a5 = 0 for these constants)
            multiply(Mff, tmp, mv);
            stiffness_product(tmp, kv);
            rhs += ra * mv + rb * kv;
        }
        Eigen::VectorXd un = keff.solve(rhs);
        Eigen::VectorXd an = a0 * (un - u) - a2 * v - acc;
        v += 0.5 * dt * (acc + an);
        acc = an;
        u = un;
        record(t, g);
    }
    const std::size_t ndof = fixed_.size();
    out.u.assign(ndof, 0.0);
    out.v.assign(ndof, 0.0);
    for (std::size_t i = 0; i < ndof; ++i) {
        if (where[i] >= 0) {
            out.u[i] = u[where[i]];
            out.v[i] = v[where[i]];
        } else {
            out.u[i] = g * uc[Eigen::Index(i)];
        }
    }
    out.split_iterations = split ? split->iterations() : 0;
    return out;
}

std::vector<double> StaticSolution::displacement_magnitude() const {
    const std::size_t n = u.size() / std::size_t(dim);
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        double s = 0;
        for (int k = 0; k < dim; ++k) s += u[i * std::size_t(dim) + std::size_t(k)] * u[i * std::size_t(dim) + std::size_t(k)];
        out[i] = std::sqrt(s);
    }
    return out;
}

std::vector<double> StaticSolution::stress_component(std::string_view c) const {
    return fe::stress_component(stress, c);
}

std::vector<double> StaticSolution::principal_stresses() const {
    return fe::principal_stresses(stress);
}

std::vector<double> StaticSolution::reaction(const std::string& name) const {
    if (!mesh->facet_sets.count(name) && !mesh->node_sets.count(name))
        throw InputError("no set named '" + name + "' in the mesh");
    if (const auto* f = supports.find(name)) return *f;
    return std::vector<double>(std::size_t(dim), 0.0);
}

}  // namespace kx::fe
