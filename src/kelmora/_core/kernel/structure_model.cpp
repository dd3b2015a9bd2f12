// Assembly and solution of a beam-and-shell structure: global stiffness, mass and loads from
// the members, supports as held unknowns, the static solve through the kernel's linear solver
// (CHOLMOD or preconditioned CG) with runs of members condensed to single elements first,
// natural frequencies by shift-invert Lanczos, checked (and refined) with the members' own
// products.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "structure_model.hpp"
#include "kx_limits.hpp"
#include "kx_messages.hpp"
#include "kx_parity.hpp"
#include "fe_isotropic.hpp"
#include "structure_shell.hpp"

namespace fe = kx::fe;

namespace kx::structure {
namespace {

using Triplets = std::vector<Eigen::Triplet<double>>;

// Turns an element matrix from local to global axes, T^T Kl T. T repeats the 3x3 matrix R along
// its diagonal, once per translation or rotation triple: 4 blocks for a 12-unknown beam, 8 for a
// 24-unknown shell. The rows of R are the local axes, so T takes global components to local ones.
template <int N>
Eigen::Matrix<double, N, N> rotate(const Eigen::Matrix<double, N, N>& Kl, const Eigen::Matrix3d& R) {
    Eigen::Matrix<double, N, N> T = Eigen::Matrix<double, N, N>::Zero();
    for (int b = 0; b < N / 3; ++b) T.template block<3, 3>(3 * b, 3 * b) = R;
    return T.transpose() * Kl * T;
}

// Adds an element matrix to the triplet list under global unknown numbers, six per node. With N =
// 12, row i = 8 belongs to nodes[1], freedom 2 (uz), so its global row is 6 * nodes[1] + 2. The
// array must hold N / 6 node numbers, and 6 * node + 5 has to fit an int.
template <int N>
void scatter(Triplets& out, const Eigen::Matrix<double, N, N>& k, const std::int64_t* nodes) {
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            const double v = k(i, j);
            // Entries that are exactly zero are left out, so they take no room in the sparse
            // matrix.
            if (v != 0) out.emplace_back(int(6 * nodes[i / 6] + i % 6), int(6 * nodes[j / 6] + j % 6), v);
        }
}

bool finite3(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Equivalent nodal loads of a uniform load q (local axes) on a member of length L.
Eigen::Matrix<double, 12, 1> member_load(const Eigen::Vector3d& q, double L) {
    // Each end takes half the load and the fixed-end moment q L^2 / 12, of opposite sign at the
    // two ends. For q[1] = 12 and L = 2 that is a force of 12 at both ends and moments of 4 and
    // -4.
    Eigen::Matrix<double, 12, 1> f = Eigen::Matrix<double, 12, 1>::Zero();
    f[0] = f[6] = q[0] * L / 2;
    f[1] = f[7] = q[1] * L / 2;
    f[5] = q[1] * L * L / 12;
    f[11] = -q[1] * L * L / 12;
    f[2] = f[8] = q[2] * L / 2;
    // The signs are the reverse of those at f[5] and f[11], because ry is the opposite of dw/dx
    // while rz equals dv/dx. This must stay in step with the sign convention of
    // beam_stiffness_local.
    f[4] = -q[2] * L * L / 12;
    f[10] = q[2] * L * L / 12;
    return f;
}

// Equivalent stress for plane stress. The expression under the root cannot be negative in exact
// arithmetic; the clamp at zero keeps rounding from handing the root a tiny negative number.
double von_mises(double sx, double sy, double txy) {
    return std::sqrt(std::max(0.0, sx * sx - sx * sy + sy * sy + 3 * txy * txy));
}

}  // namespace

Model::Model(std::vector<double> xyz) : xyz_(std::move(xyz)) {
    if (xyz_.size() % 3 != 0) throw fe::InputError("the node block needs three coordinates per node");
    for (double v : xyz_)
        if (!std::isfinite(v)) throw fe::InputError("node coordinates must be finite");
}

// Guards each node number that comes from the caller before it is used as an index. The count is
// cast to a signed type so that a negative number compares correctly.
void Model::check_node(std::int64_t n) const {
    if (n < 0 || n >= std::int64_t(n_nodes()))
        throw fe::InputError("node " + std::to_string(n) + " does not exist (" + std::to_string(n_nodes()) + " nodes)");
}

// Checks everything before the member is stored, so a throw leaves the model as it was. The name
// in the messages uses the index the member would get.
void Model::add_beam(const Beam& b) {
    check_node(b.n1);
    check_node(b.n2);
    const std::string name = "beam " + std::to_string(beams_.size());
    // Finiteness comes first because a NaN shear area factor would pass the `< 0` test further
    // down.
    for (double v : b.section)
        if (!std::isfinite(v)) throw fe::InputError(name + ": the section values must be finite");
    // Written as negated comparisons so that NaN fails too. The four values are divisors in the
    // stiffness or flexibility formulas, or leave a motion without stiffness when zero. The shear
    // area factors may be zero, which switches that shear deformation off.
    if (!(b.section[0] > 0) || !(b.section[1] > 0) || !(b.section[2] > 0) || !(b.section[3] > 0))
        throw fe::InputError(name + ": area, iy, iz and j of the section must be greater than zero");
    if (b.section[4] < 0 || b.section[5] < 0) throw fe::InputError(name + ": shear area factors must not be negative");
    if (!limits::youngs_modulus(b.E)) throw fe::InputError(name + ": " + msg::kYoungsModulus());
    if (!limits::poissons_ratio(b.nu)) throw fe::InputError(name + ": " + msg::kPoissonsRatio());
    if (!(b.density >= 0) || !std::isfinite(b.density)) throw fe::InputError(name + ": the density must not be negative");
    if (!finite3(b.load)) throw fe::InputError(name + ": the load must be finite");
    // Called for its exceptions alone; the axes are computed again wherever they are needed.
    beam_axes(node(b.n1), node(b.n2), b.up, beams_.size());  // zero length, up along the member
    beams_.push_back(b);
}

void Model::add_shell(const Shell& s) {
    for (std::int64_t n : s.nodes) check_node(n);
    const std::string name = "shell " + std::to_string(shells_.size());
    // Compares all six pairs of corners, so a quad collapsed to a triangle by repeating a node is
    // refused.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            if (s.nodes[i] == s.nodes[j]) throw fe::InputError(name + " needs four different nodes");
    if (!(s.thickness > 0) || !std::isfinite(s.thickness)) throw fe::InputError(name + ": " + msg::kThickness());
    if (!limits::youngs_modulus(s.E)) throw fe::InputError(name + ": " + msg::kYoungsModulus());
    if (!limits::poissons_ratio(s.nu)) throw fe::InputError(name + ": " + msg::kPoissonsRatio());
    if (!(s.density >= 0) || !std::isfinite(s.density)) throw fe::InputError(name + ": the density must not be negative");
    if (!std::isfinite(s.pressure)) throw fe::InputError(name + ": the pressure must be finite");
    // The result is dropped: a shape that shell_local rejects by throwing is refused here, before
    // the shell is stored, and not later in the middle of an assembly.
    shell_local({node(s.nodes[0]), node(s.nodes[1]), node(s.nodes[2]), node(s.nodes[3])}, shells_.size());
    shells_.push_back(s);
}

// Holds one freedom at a given value, which need not be zero (a settlement, say). Fixing the same
// freedom again replaces the value but keeps its first place in fixed_order_, so that list has no
// duplicates.
void Model::fix(std::int64_t node, int dof, double value) {
    check_node(node);
    if (dof < 0 || dof > 5) throw fe::InputError("degrees of freedom are 0 to 5 (ux, uy, uz, rx, ry, rz)");
    if (!std::isfinite(value)) throw fe::InputError("a prescribed value must be finite");
    const auto key = std::make_pair(node, dof);
    if (!fixed_.count(key)) fixed_order_.push_back(key);
    fixed_[key] = value;
}

void Model::load(std::int64_t node, int dof, double value) {
    check_node(node);
    if (dof < 0 || dof > 5) throw fe::InputError("degrees of freedom are 0 to 5 (ux, uy, uz, rx, ry, rz)");
    if (!std::isfinite(value)) throw fe::InputError("a load must be finite");
    // Loads on the same freedom add up, a new entry starting from zero: 5 and then 3 gives 8.
    // fix() differs in that its last value wins.
    loads_[{node, dof}] += value;
}

// Builds whichever of stiffness, mass and load vector the caller passes a pointer for, over all 6
// * n_nodes unknowns with supports not yet applied. `skip` marks beams whose stiffness is left
// out; their mass and loads still go in, which solve() relies on, as condense_chain reads the
// loads of a run's inner nodes from f.
void Model::assemble(fe::SpMat* K, fe::SpMat* M, Eigen::VectorXd* f, const std::vector<char>* skip) const {
    const Eigen::Index n = Eigen::Index(6 * n_nodes());
    Triplets tk, tm;
    if (f) *f = Eigen::VectorXd::Zero(n);
    const Eigen::Vector3d g(gravity_[0], gravity_[1], gravity_[2]);
    for (std::size_t e = 0; e < beams_.size(); ++e) {
        fe::stop_point();
        const Beam& b = beams_[e];
        const Vec3 a = node(b.n1), c = node(b.n2);
        const Eigen::Matrix3d R = beam_axes(a, c, b.up, e);
        const double L = std::sqrt(std::pow(c[0] - a[0], 2) + std::pow(c[1] - a[1], 2) + std::pow(c[2] - a[2], 2));
        const std::int64_t ids[2] = {b.n1, b.n2};
        if (K && !(skip && (*skip)[e])) scatter<12>(tk, rotate<12>(beam_stiffness_local(b.section, b.E, b.nu, L), R), ids);
        if (M && b.density > 0) scatter<12>(tm, rotate<12>(beam_mass_local(b.section, b.E, b.nu, b.density, L), R), ids);
        if (f) {
            // Load per unit length in global axes: the member's own line load plus its weight,
            // density times area times gravity.
            const Eigen::Vector3d q = Eigen::Vector3d(b.load[0], b.load[1], b.load[2]) + b.density * b.section[0] * g;
            // Leaving the rest of the loop body is harmless, since stiffness and mass were already
            // scattered above and only the load remains.
            if (q.squaredNorm() == 0) continue;
            const Eigen::Matrix<double, 12, 1> fl = member_load(R * q, L);
            // The 12 loads are four triples: force and moment at n1, then force and moment at n2.
            // For k = 3, k / 2 = 1 picks n2 and 3 * (k % 2) = 3 picks its rotations.
            for (int k = 0; k < 4; ++k) {
                const Eigen::Vector3d fg = R.transpose() * fl.segment<3>(3 * k);
                for (int d = 0; d < 3; ++d) (*f)[6 * ids[k / 2] + 3 * (k % 2) + d] += fg[d];
            }
        }
    }
    // Worked out for the whole surface before the loop, because the values of one shell depend on
    // its neighbours.
    const std::vector<ShellCurvature> surface = shell_surface();
    for (std::size_t e = 0; e < shells_.size(); ++e) {
        fe::stop_point();
        const Shell& s = shells_[e];
        const ShellLocal gl = shell_geometry(e, surface);
        if (K) scatter<24>(tk, rotate<24>(shell_stiffness_local(gl, s.thickness, s.E, s.nu), gl.axes), s.nodes.data());
        if (M && s.density > 0) scatter<24>(tm, rotate<24>(shell_mass_local(gl, s.thickness, s.density), gl.axes), s.nodes.data());
        if (f) {
            // Load per unit area: the pressure acts along the shell's local normal, so its
            // direction follows the order of the corners, and the weight acts along gravity.
            const Eigen::Vector3d q = s.pressure * gl.axes.row(2).transpose() + s.density * s.thickness * g;
            if (q.squaredNorm() == 0) continue;
            // Each corner takes the load on its share of the area as a pure force; no corner
            // moments are applied.
            const std::array<double, 4> w = shell_node_areas(gl);
            for (int i = 0; i < 4; ++i)
                for (int d = 0; d < 3; ++d) (*f)[6 * s.nodes[i] + d] += w[i] * q[d];
        }
    }
    if (f)
        for (const auto& [key, v] : loads_) (*f)[6 * key.first + key.second] += v;
    if (K) {
        K->resize(n, n);
        // setFromTriplets sums entries with the same row and column, which is what joins elements
        // at shared nodes.
        K->setFromTriplets(tk.begin(), tk.end());
    }
    if (M) {
        M->resize(n, n);
        M->setFromTriplets(tm.begin(), tm.end());
    }
}

// Works in three passes: nodal normals from the shells around each node, a curvature for each
// shell from its four nodal normals, then a mean over the shell and its neighbours. The result is
// indexed like shells_.
std::vector<ShellCurvature> Model::shell_surface() const {
    // The surface's normal at each node: the corners' normals summed, each weighed by the
    // inverse squares of its two edges (Max's weights, exact at the inner nodes of a sphere's mesh),
    // turned to agree with the first.
    std::vector<Eigen::Vector3d> normal(shells_.empty() ? 0 : n_nodes(), Eigen::Vector3d::Zero());
    std::vector<std::vector<std::size_t>> at(normal.size());
    for (std::size_t e = 0; e < shells_.size(); ++e) {
        const Shell& s = shells_[e];
        Eigen::Vector3d x[4];
        for (int i = 0; i < 4; ++i) {
            const Vec3 p = node(s.nodes[i]);
            x[i] = {p[0], p[1], p[2]};
        }
        for (int i = 0; i < 4; ++i) {
            // Edges to the next and to the previous corner, so the cross product points to the
            // same side at each corner of a convex quad.
            const Eigen::Vector3d a = x[(i + 1) % 4] - x[i], b = x[(i + 3) % 4] - x[i];
            // The length of c is sin(angle) / (|a| |b|), so small corners weigh more: at a right
            // angle, edges of 1 give 1 and edges of 2 give 4 / 16 = 0.25.
            const Eigen::Vector3d c = a.cross(b) / (a.squaredNorm() * b.squaredNorm());
            Eigen::Vector3d& sum = normal[std::size_t(s.nodes[i])];
            // Shells that meet at a node may be numbered in opposite senses; without the flip
            // their normals would cancel. The first one meets a zero sum, whose product is 0, and
            // is taken as it stands.
            sum += sum.dot(c) < 0 ? Eigen::Vector3d(-c) : c;
            at[std::size_t(s.nodes[i])].push_back(e);
        }
    }
    std::vector<ShellCurvature> own(shells_.size()), surface(shells_.size());
    for (std::size_t e = 0; e < shells_.size(); ++e) {
        const Shell& s = shells_[e];
        const ShellLocal g = shell_local({node(s.nodes[0]), node(s.nodes[1]), node(s.nodes[2]), node(s.nodes[3])}, e);
        own[e] = shell_curvature(g, {normal[std::size_t(s.nodes[0])], normal[std::size_t(s.nodes[1])],
                                     normal[std::size_t(s.nodes[2])], normal[std::size_t(s.nodes[3])]});
    }
    // On a coarse free mesh one quad's K / H^2 scatters by about 0.4 (0.35-1 on Gmsh's quads of a
    // sphere, 0-0.78 on a cylinder's); taken over the quads that share a corner with it, 0.72-1
    // against 0-0.34. The tie goes over from none to all between a third and two thirds.
    std::vector<std::size_t> seen;
    for (std::size_t e = 0; e < shells_.size(); ++e) {
        seen.clear();
        for (std::int64_t n : shells_[e].nodes) seen.insert(seen.end(), at[std::size_t(n)].begin(), at[std::size_t(n)].end());
        // A neighbour across an edge appears twice in the list and the shell itself four times;
        // sorting and removing duplicates gives each shell equal weight in the mean. The shell
        // itself is in the list, so the divisor is at least 1.
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        double sum = 0, bend = 0;
        for (std::size_t k : seen) sum += own[k].roundness, bend += own[k].bend;
        // The ramp 3 * mean - 1 is clamped to [0, 1]: a mean of 1/3 or less gives 0, 0.5 gives
        // 0.5, and 2/3 or more gives 1. The bend is a plain mean.
        surface[e] = {std::clamp(3 * sum / double(seen.size()) - 1, 0.0, 1.0), bend / double(seen.size())};
    }
    return surface;
}

// Geometry of one shell with the smoothed surface values filled in. assemble() and the result
// recovery in solve() both go through here, so that stresses and energies come from the same
// element the stiffness was built with; shell_local alone does not carry the neighbours' values.
ShellLocal Model::shell_geometry(std::size_t e, const std::vector<ShellCurvature>& surface) const {
    const Shell& s = shells_[e];
    ShellLocal g = shell_local({node(s.nodes[0]), node(s.nodes[1]), node(s.nodes[2]), node(s.nodes[3])}, e);
    g.tie = surface[e].roundness;
    g.bend = surface[e].bend;
    return g;
}

// Returns at most one note, however many shells are warped, naming the worst. The warp is a
// fraction of the shortest edge, so 0.05 is printed as 5 %.
std::vector<std::string> Model::shell_notes() const {
    std::size_t count = 0, worst = 0;
    double most = 0;
    for (std::size_t e = 0; e < shells_.size(); ++e) {
        const Shell& s = shells_[e];
        const double w = shell_local({node(s.nodes[0]), node(s.nodes[1]), node(s.nodes[2]), node(s.nodes[3])}, e).warp;
        if (w > kShellWarpLimit) ++count;
        if (w > most) most = w, worst = e;
    }
    if (count == 0) return {};
    return {std::to_string(count) + " of " + std::to_string(shells_.size()) +
            " shells are warped beyond what the four-node shell holds (shell " + std::to_string(worst) +
            " has corners " + parity::format_g(100 * most, 3) + " % of its shortest edge off its mean plane, the limit is " +
            parity::format_g(100 * kShellWarpLimit, 3) + " %): the results near them are unreliable; refine the mesh where the surface bends"};
}

// Marks nodes that a beam or shell touches. A node without members has no stiffness, and its six
// empty rows would make the matrix singular if partition() kept them.
std::vector<char> Model::used_nodes() const {
    std::vector<char> used(n_nodes(), 0);
    for (const Beam& b : beams_) used[b.n1] = used[b.n2] = 1;
    for (const Shell& s : shells_)
        for (std::int64_t i : s.nodes) used[i] = 1;
    return used;
}

// Splits the unknowns into held and free. `keep` lists the full numbers of the free ones, `where`
// is the reverse map with -1 for the rest, and `uc` holds the prescribed values with zeros
// elsewhere. With two used nodes and node 0 fully held, keep is 6 to 11 and where[6] is 0.
void Model::partition(const std::vector<char>& used, std::vector<int>& keep, std::vector<int>& where,
                      Eigen::VectorXd& uc) const {
    const std::size_t n = 6 * n_nodes();
    uc = Eigen::VectorXd::Zero(Eigen::Index(n));
    std::vector<char> held(n, 0);
    for (const auto& [key, v] : fixed_) {
        held[6 * key.first + key.second] = 1;
        uc[Eigen::Index(6 * key.first + key.second)] = v;
    }
    keep.clear();
    where.assign(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
        fe::stop_point();
        if (used[i / 6] && !held[i]) {
            where[i] = int(keep.size());
            keep.push_back(int(i));
        }
    }
}

// Static solution in this order: condense the runs, assemble, solve for the free unknowns, take
// reactions, march the displacements back into the runs, then compute section forces and shell
// results from the complete displacement vector.
StaticResult Model::solve(const fe::CancelFn& cancel) {
    if (beams_.empty() && shells_.empty()) throw fe::InputError("the structure has no beams or shells");
    fe::StopScope stops(cancel);
    // Runs of members through nodes nothing else touches become single exact elements between
    // their ends (see structure_chain.cpp); their inner nodes get no unknowns.
    std::vector<char> junction(n_nodes(), 0), skip(beams_.size(), 0);
    // Nodes of shells and nodes with any held freedom must keep their unknowns, so a run has to
    // end there. A node with just a load need not break a run, because condense_chain carries its
    // load to the ends.
    for (const Shell& s : shells_)
        for (std::int64_t i : s.nodes) junction[std::size_t(i)] = 1;
    for (const auto& [key, v] : fixed_) junction[std::size_t(key.first)] = 1;
    const std::vector<Chain> chains = find_chains(n_nodes(), beams_, junction);
    std::vector<char> used = used_nodes();
    for (const Chain& c : chains) {
        for (std::size_t e : c.beams) skip[e] = 1;
        // Stops short of both ends: for a run of 5 nodes, positions 1, 2 and 3 lose their unknowns
        // while 0 and 4 stay.
        for (std::size_t k = 1; k + 1 < c.nodes.size(); ++k) used[std::size_t(c.nodes[k])] = 0;
    }
    fe::SpMat K;
    Eigen::VectorXd f;
    assemble(&K, nullptr, &f, &skip);
    std::vector<CondensedChain> condensed;
    condensed.reserve(chains.size());
    // A copy, because condense_chain still needs the untouched nodal loads in f while the
    // condensed end loads are added to fc.
    Eigen::VectorXd fc = f;  // loads on the unknowns left
    Triplets tc;
    for (const Chain& c : chains) {
        fe::stop_point();
        // Kept in the order of chains, since the recovery below pairs the two by index.
        condensed.push_back(condense_chain(c, beams_, xyz_, f));
        const std::int64_t ends[2] = {c.nodes.front(), c.nodes.back()};
        scatter<12>(tc, condensed.back().K, ends);
        fc.segment<6>(6 * ends[0]) += condensed.back().f.head<6>();
        fc.segment<6>(6 * ends[1]) += condensed.back().f.tail<6>();
    }
    if (!tc.empty()) {
        fe::SpMat Kc(K.rows(), K.cols());
        Kc.setFromTriplets(tc.begin(), tc.end());
        K += Kc;
    }
    std::vector<int> keep, where;
    Eigen::VectorXd u;
    partition(used, keep, where, u);
    StaticResult out;
    out.notes = shell_notes();
    Eigen::VectorXd Ku(K.rows());
    // When everything is held there is nothing to solve, and u already contains the prescribed
    // values.
    if (!keep.empty()) {
        // At this point u is zero except at held freedoms, so K u is the force that prescribed
        // motions put on the free ones, moved to the right side. A coupling entry of -10 to a
        // support moved by 0.2 gives Ku = -2 and so adds 2 to the load.
        fe::multiply(K, u, Ku);
        Eigen::VectorXd rhs(Eigen::Index(keep.size()));
        for (std::size_t k = 0; k < keep.size(); ++k) rhs[Eigen::Index(k)] = fc[keep[k]] - Ku[keep[k]];
        const fe::SpMat Kff = fe::restrict(K, keep, where);
        fe::LinearSolver ls(opt_, cancel);
        // Bending members make stiffness matrices that conjugate gradients converge on slowly
        // (axial against bending stiffness, plates against membranes): a factor that fits the
        // memory budget is always the faster choice here, even for a single solve.
        ls.compute(Kff, true);
        fe::SolveInfo info;
        const Eigen::VectorXd x = ls.solve(rhs, info);
        for (std::size_t k = 0; k < keep.size(); ++k) u[keep[k]] = x[Eigen::Index(k)];
        out.iterations = info.iterations;
        out.residual = info.residual;
        out.converged = info.converged;
        // A structure that can still move as a rigid body or a mechanism has a singular matrix,
        // which can show as infinite or NaN displacements; they are turned into an error here
        // before any result is derived from them.
        for (Eigen::Index i = 0; i < u.size(); ++i)
            if (!std::isfinite(u[i])) throw fe::InputError(msg::kStructureNotHeld());
        // A solve that ended short of its tolerance (conjugate gradients at their last
        // iteration on a thin plate's stiffness) is said, not handed over as the answer.
        if (!info.converged) {
            // The iteration count picks the wording: above zero the solve was iterative, otherwise
            // it was direct.
            const std::string res = parity::format_float(info.residual, ".1e");
            out.notes.push_back("Structure.solve: " +
                                (info.iterations > 0 ? msg::kIterativeNotConverged(res, std::to_string(info.iterations))
                                                     : msg::kDirectOutOfBalance(res)));
        }
    }
    // Computed again with the full solution, now including the free unknowns. Inner nodes of runs
    // are still zero in u, but their members were skipped in K, so they contribute nothing.
    fe::multiply(K, u, Ku);
    const std::size_t n = 6 * n_nodes();
    out.reactions.assign(n, 0.0);
    for (const auto& [key, v] : fixed_) {
        const std::size_t i = std::size_t(6 * key.first + key.second);
        // What the support must supply is the internal force less the applied load. fc is used and
        // not f, so loads carried to a support from inside a run are counted.
        out.reactions[i] = Ku[Eigen::Index(i)] - fc[Eigen::Index(i)];
    }
    // Inner nodes of the runs, and the forces their members take (global axes, per end).
    std::vector<std::array<Vec6, 2>> taken(beams_.size());
    for (std::size_t ci = 0; ci < chains.size(); ++ci) {
        const Chain& c = chains[ci];
        std::vector<Vec6> ef;
        // Writes the inner nodes' displacements into u and returns in ef[k] the force at the far
        // end of the run's k-th member, counted from 1.
        recover_chain(c, condensed[ci], xyz_, u, ef);
        for (std::size_t k = 1; k < c.nodes.size(); ++k) {
            const Vec3 a = node(c.nodes[k - 1]), b = node(c.nodes[k]);
            // Equilibrium of a member whose loads have been moved to its nodes: the force at the
            // near end is the far one carried over the member's length and reversed.
            const Vec6 back = -force_transport(Eigen::Vector3d(b[0] - a[0], b[1] - a[1], b[2] - a[2])) * ef[k];
            const std::size_t e = c.beams[k - 1];
            // A run may pass through a member from n2 to n1; the pair is stored in the member's
            // own order so that the code below can ignore the direction.
            const bool along = beams_[e].n1 == c.nodes[k - 1];
            taken[e] = along ? std::array<Vec6, 2>{back, ef[k]} : std::array<Vec6, 2>{ef[k], back};
        }
    }
    // Copied after the recovery, so the inner nodes of the runs are included.
    out.u.assign(u.data(), u.data() + n);
    // Member end forces: k u - (equivalent loads), as section forces (end n1 sign-reversed).
    const Eigen::Vector3d g(gravity_[0], gravity_[1], gravity_[2]);
    out.beam_forces.reserve(12 * beams_.size());
    for (std::size_t e = 0; e < beams_.size(); ++e) {
        const Beam& b = beams_[e];
        const Vec3 a = node(b.n1), c = node(b.n2);
        const Eigen::Matrix3d R = beam_axes(a, c, b.up, e);
        const double L = std::sqrt(std::pow(c[0] - a[0], 2) + std::pow(c[1] - a[1], 2) + std::pow(c[2] - a[2], 2));
        Eigen::Matrix<double, 12, 1> kul;
        if (skip[e]) {
            // For members in a run the end forces come from statics. Multiplying the stiffness of
            // a very short member by nearly equal end displacements would lose most digits to
            // cancellation.
            for (int k = 0; k < 4; ++k) kul.segment<3>(3 * k) = R * taken[e][k / 2].segment<3>(3 * (k % 2));
        } else {
            Eigen::Matrix<double, 12, 1> ul;
            const std::int64_t ids[2] = {b.n1, b.n2};
            for (int k = 0; k < 4; ++k)
                ul.segment<3>(3 * k) = R * u.segment<3>(6 * ids[k / 2] + 3 * (k % 2));
            kul = beam_stiffness_local(b.section, b.E, b.nu, L) * ul;
        }
        const Eigen::Vector3d q = Eigen::Vector3d(b.load[0], b.load[1], b.load[2]) + b.density * b.section[0] * g;
        // Taking off the equivalent loads leaves the true end forces. With both ends clamped, q =
        // 12 across a length of 2 gives u = 0 and F[1] = F[7] = -12; after the sign change at n1
        // the shear is stored as 12 and -12, and the moment about z as 4 at both ends.
        const Eigen::Matrix<double, 12, 1> F = kul - member_load(R * q, L);
        for (int k = 0; k < 6; ++k) out.beam_forces.push_back(-F[k]);
        for (int k = 6; k < 12; ++k) out.beam_forces.push_back(F[k]);
    }
    // Shell resultants and face stresses at the centre; tapered shells whose membrane bends in
    // its plane counted (shell_taper_bending).
    std::size_t tapered = 0, tapered_worst = 0;
    double tapered_most = 0, tapered_energy = 0, energy = 0;
    const std::vector<ShellCurvature> surface = shell_surface();
    for (std::size_t e = 0; e < shells_.size(); ++e) {
        const Shell& s = shells_[e];
        const ShellLocal gl = shell_geometry(e, surface);
        Eigen::Matrix<double, 24, 1> ul;
        for (int i = 0; i < 4; ++i)
            for (int h = 0; h < 2; ++h) ul.segment<3>(6 * i + 3 * h) = gl.axes * u.segment<3>(6 * s.nodes[i] + 3 * h);
        // Taken before the projection below changes ul, since it serves as the length scale for
        // judging whether the strain energy is more than rounding.
        double moved = 0;  // the corners' largest motion, rigid part and all
        for (int i = 0; i < 4; ++i) moved = std::max(moved, ul.segment<3>(6 * i).norm());
        if (gl.warp > 0) ul = shell_projector(gl) * ul;
        const ShapeAt s0 = shape_at(gl, 0, 0);
        const double t = s.thickness;
        const Eigen::Matrix3d D = fe::Isotropic{s.E, s.nu}.plane_stress();
        // Force per unit length from the membrane strains at the centre; the next line gives
        // moment per unit length from the curvatures with the plate factor t^3 / 12.
        const Eigen::Vector3d N = t * D * (membrane_b(gl, s0) * ul);
        const Eigen::Vector3d Mm = (t * t * t / 12) * D * (bending_b(s0) * ul);
        for (int k = 0; k < 3; ++k) out.shell_n.push_back(N[k]);
        for (int k = 0; k < 3; ++k) out.shell_m.push_back(Mm[k]);
        // Membrane stress N / t plus or minus the bending stress 6 M / t^2 at the faces. For t =
        // 0.1, N = 10 and M = 1 that is 100 + 600 = 700 on top and 100 - 600 = -500 at the bottom.
        const Eigen::Vector3d top = N / t + 6 * Mm / (t * t), bottom = N / t - 6 * Mm / (t * t);
        out.shell_vm_top.push_back(von_mises(top[0], top[1], top[2]));
        out.shell_vm_bottom.push_back(von_mises(bottom[0], bottom[1], bottom[2]));
        const double taper = shell_taper_use(gl);
        // Strain energy of this shell, 1/2 u^T K u in local axes, summed over the shells as the
        // measure for the taper note below.
        const double own = 0.5 * ul.dot(shell_stiffness_local(gl, s.thickness, s.E, s.nu) * ul);
        energy += own;
        // An energy at the level of rounding (a rigid motion's) says nothing.
        const bool strained = own > 1e-12 * s.E * s.thickness * moved * moved;
        // The in-plane bending check runs just for shells tapered past the limit of 1 that are
        // really strained; the others count as zero.
        const double bends = taper > 1 && strained ? shell_bends_in_plane(gl, s.thickness, s.E, s.nu, ul) : 0.0;
        if (bends > 0) {
            ++tapered;
            tapered_energy += bends;
            if (taper > tapered_most) tapered_most = taper, tapered_worst = e;
        }
    }
    // The note appears when the tapered shells' part reaches a tenth of the strain energy of all
    // shells: 12 out of 100 is reported, 8 is not. Beam energy is not in the total.
    if (tapered > 0 && tapered_energy >= 0.1 * energy)
        out.notes.push_back(std::to_string(tapered) + " of " + std::to_string(shells_.size()) +
                            " shells are tapered beyond what the four-node shell's membrane bears where it bends in its "
                            "plane (shell " + std::to_string(tapered_worst) + " at " +
                            parity::format_g(tapered_most, 3) +
                            " times the taper it bears): their in-plane bending comes out far too stiff; mesh "
                            "that part with more regular quads");
    return out;
}

// Adds the beams' stiffness times u to f without an assembled matrix, and does not clear f first.
// Working from each member's own deformation keeps digits that a product with large, nearly
// cancelling matrix entries would lose.
void Model::add_beam_forces(const Eigen::VectorXd& u, Eigen::VectorXd& f) const {
    for (std::size_t e = 0; e < beams_.size(); ++e) {
        const Beam& b = beams_[e];
        const Vec3 a = node(b.n1), c = node(b.n2);
        const Eigen::Matrix3d R = beam_axes(a, c, b.up, e);
        const Eigen::Vector3d d(c[0] - a[0], c[1] - a[1], c[2] - a[2]);
        const double L = std::sqrt(std::pow(c[0] - a[0], 2) + std::pow(c[1] - a[1], 2) + std::pow(c[2] - a[2], 2));
        const Eigen::Index i = Eigen::Index(6 * b.n1), j = Eigen::Index(6 * b.n2);
        const Eigen::Vector3d ra = u.segment<3>(i + 3);
        Vec6 far;
        // Motion of n2 relative to the rigid motion of n1. If the member turns rigidly by 0.001
        // about z with d = (2, 0, 0), then ra x d = (0, 0.002, 0) equals the difference in
        // displacement and nothing is left.
        far.head<3>() = R * ((u.segment<3>(j) - u.segment<3>(i)) - ra.cross(d));
        far.tail<3>() = R * (u.segment<3>(j + 3) - ra);
        // With n1 as the reference its six relative unknowns are zero, so the last six columns of
        // the stiffness suffice. They still yield the forces at both ends.
        const Eigen::Matrix<double, 12, 1> fl = beam_stiffness_local(b.section, b.E, b.nu, L).rightCols<6>() * far;
        for (int k = 0; k < 4; ++k) f.segment<3>((k < 2 ? i : j) + 3 * (k % 2)) += R.transpose() * fl.segment<3>(3 * k);
    }
}

namespace {

// The free stiffness as a modal run's eigen solver uses it: solves by the factor (or the
// iterations) of the assembled matrix, products from the beams' own deformation plus the
// assembled rest (the shells).
class MemberStiffness final : public fe::SpdOperator {
public:
    // The index list and the solver are held by reference and must outlive this object; the shell
    // matrix is taken over and must already be reduced to the free unknowns.
    MemberStiffness(const std::function<void(const Eigen::VectorXd&, Eigen::VectorXd&)>& beams, fe::SpMat rest,
                    const std::vector<int>& keep, Eigen::Index all, const fe::LinearSolver& ls)
        : beams_(beams), rest_(std::move(rest)), keep_(keep), all_(all), ls_(ls) {}
    Eigen::VectorXd product(const Eigen::VectorXd& x) const override {
        Eigen::VectorXd u = Eigen::VectorXd::Zero(all_), f = Eigen::VectorXd::Zero(all_), y;
        // Spreads the free unknowns over the full vector, with held ones at zero, because the beam
        // forces are computed by node number.
        for (std::size_t k = 0; k < keep_.size(); ++k) u[keep_[k]] = x[Eigen::Index(k)];
        beams_(u, f);
        // Must come before the loop that adds the beam forces, as it fills y with the shells'
        // part.
        fe::multiply(rest_, x, y);
        for (std::size_t k = 0; k < keep_.size(); ++k) y[Eigen::Index(k)] += f[keep_[k]];
        return y;
    }
    // The shells' part alone: the beams' forces keep a smooth motion's strain, and their
    // rounding is told through the solves.
    Eigen::VectorXd assembled_terms(const Eigen::VectorXd& x) const override {
        Eigen::VectorXd y;
        fe::multiply_magnitudes(rest_, x, y);
        return y;
    }
    // The factor covers beams and shells together, so solve() and product() stand for the same
    // stiffness and differ in rounding.
    Eigen::VectorXd solve(const Eigen::VectorXd& b) const override { return ls_.solve(b); }
    Eigen::VectorXd solve_roughly(const Eigen::VectorXd& b, double tol) const override {
        return ls_.solve_roughly(b, tol);
    }
    bool resolves_smooth_products() const override { return true; }

private:
    std::function<void(const Eigen::VectorXd&, Eigen::VectorXd&)> beams_;
    fe::SpMat rest_;
    const std::vector<int>& keep_;
    Eigen::Index all_;
    const fe::LinearSolver& ls_;
};

}  // namespace

// Natural frequencies and shapes with all members kept, as runs are not condensed here. Held
// freedoms are fixed at zero motion: the prescribed values in uc are not used.
ModalResult Model::modal(int n, const fe::CancelFn& cancel) {
    if (beams_.empty() && shells_.empty()) throw fe::InputError("the structure has no beams or shells");
    if (n < 1) throw fe::InputError("the number of modes must be at least 1");
    fe::SpMat K, M;
    fe::StopScope stops(cancel);
    assemble(&K, &M, nullptr);
    std::vector<int> keep, where;
    Eigen::VectorXd uc;
    partition(used_nodes(), keep, where, uc);
    if (keep.empty()) throw fe::InputError("every degree of freedom is held: there are no modes");
    const fe::SpMat Kff = fe::restrict(K, keep, where), Mff = fe::restrict(M, keep, where);
    // Unknowns without mass (a flat shell's rotation about its normal, members without
    // density) have no finite frequency: the modes there are are at most the unknowns with mass.
    double mass = 0;
    // Counts free unknowns with a positive diagonal mass, the upper bound on the modes that can be
    // found.
    std::size_t massive = 0;
    for (Eigen::Index i = 0; i < Mff.outerSize(); ++i) {
        const double m = Mff.coeff(i, i);
        mass += m;
        if (m > 0) ++massive;
    }
    // The sum mixes translational and rotary inertia and is no physical mass; it is used just to
    // tell whether there is any inertia at all.
    if (!(mass > 0)) throw fe::InputError("a modal analysis needs a density on the members");
    fe::LinearSolver ls(opt_, cancel);
    ls.compute(Kff, true);
    // The iterations work with the factor, whose low modes of a finely cut member rounding
    // moves (a cantilever of 10,000 beams: its first frequency 11 % high); every pair is
    // checked with the members' own products, and pairs that fail are refined by block
    // iterations on those products, preconditioned by the factor.
    fe::SpMat rest;
    if (!shells_.empty()) {
        const std::vector<char> beams(beams_.size(), 1);
        // Marking each beam as skipped leaves the shells' stiffness alone, because the beams' part
        // comes from add_beam_forces. Including it here would count the beams twice.
        assemble(&rest, nullptr, nullptr, &beams);
        rest = fe::restrict(rest, keep, where);
    } else {
        // An empty matrix of the right size, so that the product in MemberStiffness gives zeros of
        // the right length.
        rest.resize(Kff.rows(), Kff.cols());
    }
    const MemberStiffness ks([this](const Eigen::VectorXd& u, Eigen::VectorXd& f) { add_beam_forces(u, f); },
                             std::move(rest), keep, K.rows(), ls);
    fe::EigenPairs ep = fe::lowest_eigenpairs(Mff, ks, n, fe::Spectrum::vibration, cancel);
    // Refinement needs products better than the assembled matrix gives. Without beams the products
    // come from that same kind of matrix, so the step is left out.
    if (!ep.converged && !beams_.empty()) {
        const fe::BlockSolve by_factor = [&ls](const Eigen::MatrixXd& r, Eigen::MatrixXd& w) {
            w = ls.solve_columns(r);
        };
        ep = fe::refined_eigenpairs(Mff, ks, by_factor, ep, cancel);
    }
    ModalResult out;
    out.notes = shell_notes();
    out.iterations = ep.iterations;
    out.converged = ep.converged;
    for (Eigen::Index i = 0; i < ep.lambda.size(); ++i) {
        out.frequency_hz.push_back(fe::frequency_hz(ep.lambda[i]));
        std::vector<double> shape(6 * n_nodes(), 0.0);  // mass-normal as the solver returns it
        // Puts the free unknowns back in their full places; held freedoms and unused nodes stay
        // zero in the shape.
        for (std::size_t k = 0; k < keep.size(); ++k) shape[std::size_t(keep[k])] = ep.vectors(Eigen::Index(k), i);
        out.shapes.push_back(std::move(shape));
    }
    // Too few modes count as a failure if the model has mass enough for the number asked. With 6
    // massive unknowns, asking for 5 and getting 4 clears the flag, while asking for 10 and
    // getting 6 leaves it alone.
    if (out.frequency_hz.size() < std::size_t(n) && std::size_t(n) <= massive) out.converged = false;
    return out;
}

}  // namespace kx::structure
