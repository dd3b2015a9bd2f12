// The pressure-velocity coupling, the energy equation and the time levels of the flow solver.
#include "flow_solver.hpp"
#include "kx_messages.hpp"

#include "flow_accel.hpp"
#include "flow_linear.hpp"
#include "flow_wall.hpp"

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>
#include <Eigen/Eigenvalues>
#include <Eigen/QR>
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace kx::flow {

using SpMat = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;
using Vec = Eigen::VectorXd;

Diverged::Diverged(const std::string& where)
    : std::runtime_error(where.empty() ? msg::kFlowDiverged() : msg::kFlowDivergedIn(where)) {}

struct FlowSolver::Linear {
  SpMat a;  // the pattern: the diagonal and one entry per neighbour
  bool analysed = false;
  bool factored = false;
  std::vector<double> dc;  // the SIMPLEC coefficients the pressure matrix was factorised with
  // Pressure: a sparse Cholesky factorisation while the mesh is small enough.
  Eigen::SimplicialLDLT<Eigen::SparseMatrix<double, Eigen::ColMajor, int>> ldlt;
  Eigen::SparseMatrix<double, Eigen::ColMajor, int> ac;
  // Larger meshes: conjugate gradients with algebraic multigrid.
  AmgSolver amg;
};

namespace {

constexpr double kPrandtlTurbulent = 0.85;
// The share of the face fluxes of the flow's own speed below which the continuity residual
// is measured against that flux instead of the fluxes themselves (rest_speed).
constexpr double kRestShare = 1e-6;
// Faces more non-orthogonal than kSkewedAngle keep their diffusion correction within the
// orthogonal part of their flux: there the correction is many times that part and the
// iterations feed it up. Faces below it take the whole correction, which the outer
// iterations converge with the field: limited on every face, conduction through a cube of
// tetrahedra came out 4 % high at every refinement, and through rows of quadrilaterals
// shifted by 0.4 cells 40-60 % high.
constexpr double kNonOrthLimit = 1.0;
// Meshes with faces more non-orthogonal than this (degrees) take the non-orthogonal part of
// the pressure correction's flux implicitly: tetrahedra cut from flat or long boxes (aspect 20
// and more) have faces of 85-88 degrees, where that part is 10-30 times the part along the
// line between the centres. Correcting for it explicitly (solving again with the last
// correction's cross flux) converges up to about aspect 30 and diverges beyond, the
// corrections growing at each pass; the coupling diverges without it at all.
constexpr double kSkewedAngle = 80.0;
// The skewed pressure correction's Krylov solve: residual reduction, iterations.
constexpr double kSkewedTol = 1e-3;
constexpr int kSkewedIter = 60;
// Internal faces whose centres stand closer across them than a tenth of the cells' mean
// thickness (V / |S|) take the diffusion coefficient of that distance.
constexpr double kThinFace = 0.05;
// The most a cell's pressure gradient may depend on its last one through the carried face
// values of the next (the spectral radius of that map).
constexpr double kPressureCarryGain = 0.25;
// The most a cell's faces' centres may stand off the normals through its centre, as
// sum |S| |x_f - x_c| / (dim V), for its pressure gradient to move with the correction's
// (kPressureCarrySweeps). The measure is 1 where each face's centre lies on its normal
// (regular tetrahedra, boxes, rectangles) and grows on slivers and flat cells, on which the
// plain Green-Gauss sum's error in the correction's gradient grows with it.
constexpr double kMovedOffset = 2.0;
// Passes of the carried pressure gradient in each iteration, each carrying with the last: the
// gradient then follows the pressure of the iteration (the carry's own part shrinks by the
// map's gain, at most about 0.45 over a mesh, each pass) instead of lagging iterations behind
// it, which the steady acceleration, combining pressures but not gradients, cannot see. The
// passes start from the last gradient moved by the pressure correction's own (plain Green-Gauss)
// gradient, which leaves them the carry's part of the correction to follow: two then did what
// four did from the last gradient alone (Gmsh's tetrahedral cube 83 iterations to 1e-5 against
// 88, the sphere at Re 20 on 47k tetrahedra 86 against 104; 87 on the cube with two passes
// from the last gradient alone; one pass left a turbulent channel 20 % slower). Cells whose
// faces' centres stand far off their normals (kMovedOffset) keep their last gradient: there
// the plain sum's error, moved in each iteration, ran away (the sphere at Re 20 on 120k
// tetrahedra, 2.5 % of its cells beyond the bound, with slivers up to 46; it converges in
// 186 iterations with the bound, from 1.5 to 6 alike).
constexpr int kPressureCarrySweeps = 2;
constexpr double kAlphaTurb = 0.7;
constexpr int kInnerMaxIter = 50;  // iterations of one transport solve within an outer iteration
// The residual, relative to the right-hand side, to which the pressure correction is solved
// in an outer iteration of a steady run and of a time step. A steady run needs no more: the
// outer iterations converge to the same flow whatever it is, and the lid cube at 32^3 and 48^3
// takes 44 and 62 of them (44 and 61 at 1e-3), Gmsh's tetrahedral cube of 72k cells 88 (84),
// in 40 % fewer multigrid cycles; a time step keeps each step's continuity tight.
constexpr double kPressureRelSteady = 0.05;
constexpr double kPressureRelTransient = 1e-4;
// Share of the least-squares gradient in the convected face values, the rest Green-Gauss: with
// the least-squares one alone a slow oscillation grows over hundreds of iterations on
// tetrahedra (the sphere at Re 20: 2,000 iterations instead of 200, or no convergence at all
// on some meshes); a quarter of Green-Gauss damps it on every mesh tried. In 2D the
// least-squares one alone where faces carry values (kCarrySmall): the Green-Gauss face values
// lie where the line between the centres crosses the face, off its centre on triangles cut
// alternately, which held Kovasznay's flow there at order 1.85 (2.0 without them), and no 2D
// flow tried oscillates without them. Carried to the face centres with the cells' gradients,
// the same quarter left a backward-facing step on those triangles unconverged.
constexpr double kLsqShare = 0.75;
// The mass flux's face velocity is interpolated where the line between the centres crosses the
// face and carried from there to the face centre with the cells' velocity gradients: without
// the carry the continuity that the flow satisfies on tetrahedra is off by a term that does not
// shrink with the cells, and the sphere's drag climbs away under refinement (2.757, 2.808,
// 2.853 on 12k, 51k, 261k cells) where with it it converges from below. Faces whose crossing
// lies near one centre (the owner's weight w or 1 - w below this) take the carry scaled down
// linearly to none at 0: on a flat cell lying along a wall the carry extrapolates its own
// gradient about as far as the next centre, and the flow ran away there.
constexpr double kCarryRamp = 0.2;
// A mesh whose faces' carries are all below this share of the offset between their centres has
// none: the line between the centres crosses each face at its centre but for rounding. Likewise
// a mesh whose faces' non-orthogonal parts are all below this share of their areas is orthogonal.
constexpr double kCarryFree = 1e-10;
// A 2D mesh whose faces' carries are all below this share of the offset between their centres
// keeps Green-Gauss's quarter in the convected values' gradients (see kLsqShare): rectangles
// whose corners a file rounded (a graded channel written by Gmsh: 1.5e-5), whose Green-Gauss
// values are off the face centres by no more than that.
constexpr double kCarrySmall = 1e-3;
// The blocks of internal faces an assembly goes through (the room of its faces' values).
constexpr Index kAssemblyBlocks = 8;
// Internal faces up to which an assembly takes them all in one block (some 5 MB of face
// values): its faces then fall to the threads as their cells do in the loops around it, where
// each of eight blocks fell to one or two threads' cells, the others reading those from
// other cores' caches (the 32^3 lid cube's momentum faces took as long on two or four threads
// as on one).
constexpr Index kOneBlockFaces = Index(1) << 17;
// Past this many cells reached by the blocks of an assembly together, per cell of the mesh, it
// takes its faces in one block (the blocks of a mesh numbered in layers reach each cell about
// once, or twice where a layer's faces straddle two blocks).
constexpr Index kBlockReach = 3;

inline double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The small loops over a cell's fields and the three components, unrolled: GCC leaves them
// rolled at -O2, through arrays on the stack.
#define KX_UNROLL _Pragma("GCC unroll 3")

// Adds an internal face's term of kN fields to a cell's Green-Gauss sums g: the fields' values
// interpolated between the owner's (phi_p) and the neighbour's (phi_n) with the owner's weight
// w, times the face's area vector s, out of the cell when it owns the face.
template <int kN>
inline void add_face_values(double (&g)[kN][3], const double* s, double w, const double* phi_p, const double* phi_n,
                            bool owned) {
  KX_UNROLL
  for (int q = 0; q < kN; ++q) {
    const double v = w * phi_p[q] + (1 - w) * phi_n[q];
    if (owned)
      KX_UNROLL
      for (int k = 0; k < 3; ++k) g[q][k] += v * s[k];
    else
      KX_UNROLL
      for (int k = 0; k < 3; ++k) g[q][k] -= v * s[k];
  }
}

// Calls f.template operator()<n>() for n fields (1 to 3), so that loops over them unroll.
template <class F>
inline void with_fields(int n, F&& f) {
  if (n == 1) f.template operator()<1>();
  else if (n == 2) f.template operator()<2>();
  else f.template operator()<3>();
}

// A value extrapolated from the cell to a boundary face along the face's tangent only
// (zero normal gradient).
inline double extrap_tangential(double phi, const double* g, const double* d, const double* n) {
  double gn = dot3(g, n);
  double t[3] = {g[0] - gn * n[0], g[1] - gn * n[1], g[2] - gn * n[2]};
  return phi + dot3(t, d);
}

// The owner's diagonal and right-hand side of a boundary face whose value is given (an inlet's
// velocity, a fixed temperature): its diffusion D (value - phi_P - move), move the value's
// change from the owner's centre (boundary_move) with `fit` the sum of its fit's weights, and
// its convection of the given value by the mass flux F, whichever way it flows. Where it flows
// out, the owner's value stands in the matrix as upwind and the difference to the given one is
// deferred (with the cell's value alone the momentum there was one-sided: Kovasznay's flow,
// which leaves through part of its inlet side, took its largest pressure error in those
// cells); so is the fit's weight of the owner's value where it adds to the diagonal (1 - fit
// above 1; deferred as a whole, the inlet's curvature took a turbulent channel 297 -> 350
// iterations, 271 with it).
inline void given_face(double D, double F, double fit, double value, double move, double phi_p, double& diag,
                       double& rhs) {
  const double a = D * std::max(1.0, 1.0 - fit);
  diag = a + std::max(F, 0.0);
  rhs = D * (value - move) - F * value + (std::max(F, 0.0) + a - D) * phi_p;
}

}  // namespace

FlowSolver::FlowSolver(const kx::mesh::Mesh& mesh, const Fluid& fluid) : m_(build_fv_mesh(mesh, true)), fluid_(fluid) {
  // The pressure level of a closed domain is that of the mesh's first cell, wherever the
  // solver numbers it.
  for (size_t i = 0; i < m_.order.size(); ++i)
    if (m_.order[i] == 0) level_cell_ = static_cast<Index>(i);
  const Index nc = m_.n_cells;
  patches_.assign(m_.patch_names.size(), Patch{});
  for (size_t p = 0; p < patches_.size(); ++p) patches_[p].u.assign(3 * m_.patch_faces[p].size(), 0.0);
  bslot_.assign(m_.n_faces - m_.n_internal, 0);
  for (size_t p = 0; p < patches_.size(); ++p)
    for (size_t i = 0; i < m_.patch_faces[p].size(); ++i) bslot_[m_.patch_faces[p][i] - m_.n_internal] = i;
  u_.assign(3 * nc, 0.0);
  p_.assign(nc, 0.0);
  t_.assign(nc, fluid_.reference_temperature);
  flux_.assign(m_.n_faces, 0.0);
  dcell_.assign(nc, 0.0);
  gp_.assign(3 * nc, 0.0);
  coef_.resize(m_.n_faces);
  weight_.assign(m_.n_faces, 1.0);
  steep_.assign(m_.n_faces, 0);
  const double cos_skewed = std::cos(kSkewedAngle * std::acos(-1.0) / 180.0);
  orthogonal_ = true;
  for (Index f = 0; f < m_.n_faces; ++f) {
    coef_[f] = compute_diff_coef(f);
    if (f >= m_.n_internal) {
      double d[3];
      for (int k = 0; k < 3; ++k) d[k] = m_.x(f)[k] - m_.c(m_.owner[f])[k];
      const double* s = m_.s(f);
      steep_[f] = dot3(s, d) < cos_skewed * std::sqrt(dot3(s, s) * dot3(d, d));
      continue;
    }
    weight_[f] = compute_face_weight(f);
    const double* s = m_.s(f);
    double d[3], t[3];
    for (int k = 0; k < 3; ++k) d[k] = m_.c(m_.neighbour[f])[k] - m_.c(m_.owner[f])[k];
    if (dot3(s, d) < cos_skewed * std::sqrt(dot3(s, s) * dot3(d, d))) {
      skewed_ = true;
      steep_[f] = 1;
    }
    // The face's non-orthogonal part, as face_explicit takes it.
    for (int k = 0; k < 3; ++k) t[k] = s[k] - d[k] * coef_[f];
    if (dot3(t, t) > kCarryFree * kCarryFree * dot3(s, s)) orthogonal_ = false;
  }
  for (Index f = 0; f < m_.n_faces; ++f) area_sum_ += area(f);
  build_pattern();
  lsq_setup();
  pressure_carry_setup();
  // Of the node coordinates only the bounding box and the boundary faces' corners are used
  // from here on, and the face areas are those of the area vectors: neither is kept.
  for (int k = 0; k < 3; ++k) box_lo_[k] = box_hi_[k] = m_.nodes.empty() ? 0.0 : m_.nodes[k];
  for (size_t i = 0; i + 2 < m_.nodes.size(); i += 3)
    for (int k = 0; k < 3; ++k) {
      box_lo_[k] = std::min(box_lo_[k], m_.nodes[i + k]);
      box_hi_[k] = std::max(box_hi_[k], m_.nodes[i + k]);
    }
  bnode_ids_ = m_.bnodes;
  std::sort(bnode_ids_.begin(), bnode_ids_.end());
  bnode_ids_.erase(std::unique(bnode_ids_.begin(), bnode_ids_.end()), bnode_ids_.end());
  bnode_xyz_.resize(3 * bnode_ids_.size());
  for (size_t i = 0; i < bnode_ids_.size(); ++i)
    for (int k = 0; k < 3; ++k) bnode_xyz_[3 * i + k] = m_.nodes[3 * static_cast<size_t>(bnode_ids_[i]) + k];
  std::vector<double>().swap(m_.nodes);
  std::vector<double>().swap(m_.area);
}

double FlowSolver::area(Index f) const {
  const double* s = m_.s(f);
  return std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
}

const double* FlowSolver::boundary_node(Index v) const {
  const auto it = std::lower_bound(bnode_ids_.begin(), bnode_ids_.end(), static_cast<Id>(v));
  return bnode_xyz_.data() + 3 * (it - bnode_ids_.begin());
}

void FlowSolver::pressure_carry_setup() {
  // The carried values make each cell's new pressure gradient depend on its last one through
  // the matrix sum(own weight S r^T) / V over its faces; where that gain nears 1 the
  // iterations feed it up (flat cells lying on the sphere of worked example 19: 1.2, which
  // diverged from the start; bounded at 0.5 its finer mesh's residuals still wandered). The
  // faces of cells whose gain exceeds kPressureCarryGain carry their values less, to keep it
  // there; the stretched and regular cells tried have 0.17-0.25.
  const Index nc = m_.n_cells, ni = m_.n_internal;
  carry_free_ = carry_small_ = true;
  std::vector<double>().swap(carry_);
  for (Index f = 0; f < ni && carry_small_; ++f) {
    double rc[3];
    carry_of(f, rc);
    // Rounding leaves a carry of the order of 1e-16 of the offset between the centres where
    // there is none.
    const double* cp = m_.c(m_.owner[f]);
    const double* cn = m_.c(m_.neighbour[f]);
    const double d[3] = {cn[0] - cp[0], cn[1] - cp[1], cn[2] - cp[2]};
    if (dot3(rc, rc) > kCarryFree * kCarryFree * dot3(d, d)) carry_free_ = false;
    if (dot3(rc, rc) > kCarrySmall * kCarrySmall * dot3(d, d)) carry_small_ = false;
  }
  // Without a carry every cell's gain is nothing but rounding: each face carries it all.
  if (carry_free_) {
    pcarry_.clear();
    std::vector<unsigned char>().swap(pmoved_);
    return;
  }
  pmoved_.assign(nc, 1);
  for_rows(pool(), nc, [&](long lo, long hi) {
    for (Index c = lo; c < hi; ++c) {
      const double* xc = m_.c(c);
      double off = 0.0;
      for (Index j = m_.cell_start[c]; j < m_.cell_start[c + 1]; ++j) {
        const Index f = m_.cell_faces[j];
        const double* xf = m_.x(f);
        const double d[3] = {xf[0] - xc[0], xf[1] - xc[1], xf[2] - xc[2]};
        off += std::sqrt(dot3(m_.s(f), m_.s(f)) * dot3(d, d));
      }
      if (off > kMovedOffset * m_.dim * m_.vol[c]) pmoved_[c] = 0;
    }
  });
  if (std::all_of(pmoved_.begin(), pmoved_.end(), [](unsigned char v) { return v != 0; }))
    std::vector<unsigned char>().swap(pmoved_);
  carry_.resize(3 * static_cast<size_t>(ni));
  for_rows(pool(), ni, [&](long lo, long hi) {
    for (Index f = lo; f < hi; ++f) carry_of(f, carry_.data() + 3 * f);
  });
  std::vector<Eigen::Matrix3d> gain(nc, Eigen::Matrix3d::Zero());
  for (Index f = 0; f < ni; ++f) {
    const Index P = m_.owner[f], N = m_.neighbour[f];
    const double w = weight_[f];
    const Eigen::Vector3d S(m_.s(f)[0], m_.s(f)[1], m_.s(f)[2]);
    double rc[3];
    carry(f, rc);
    const Eigen::Vector3d r(rc[0], rc[1], rc[2]);
    gain[P] += w / m_.vol[P] * S * r.transpose();
    gain[N] -= (1 - w) / m_.vol[N] * S * r.transpose();
  }
  std::vector<double> scale(nc, 1.0);
  for_rows(pool(), nc, [&](long lo, long hi) {
    for (Index c = lo; c < hi; ++c) {
      if (m_.dim == 2) {
        gain[c].row(2).setZero();
        gain[c].col(2).setZero();
      }
      const double rho = gain[c].eigenvalues().cwiseAbs().maxCoeff();
      if (rho > kPressureCarryGain) scale[c] = kPressureCarryGain / rho;
    }
  });
  // Each face carries its value by the lesser scale of its cells; none kept when all are 1.
  if (std::all_of(scale.begin(), scale.end(), [](double v) { return v == 1.0; })) scale.clear();
  pcarry_ = std::move(scale);
}

inline void FlowSolver::carry(Index f, double* r) const {
  if (!carry_.empty()) {
    const double* c = carry_.data() + 3 * f;
    r[0] = c[0];
    r[1] = c[1];
    r[2] = c[2];
    return;
  }
  carry_of(f, r);
}

inline void FlowSolver::carry_of(Index f, double* r) const {
  // From where the line between the centres crosses the face to its centre, ramped down on
  // faces much nearer one centre than the other.
  const double w = weight_[f];
  const double* cp = m_.c(m_.owner[f]);
  const double* cn = m_.c(m_.neighbour[f]);
  const double* x = m_.x(f);
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = cn[k] - cp[k];
  const double ramp = std::min(1.0, std::min(w, 1.0 - w) / kCarryRamp);
  KX_UNROLL
  for (int k = 0; k < 3; ++k) r[k] = ramp * (x[k] - cp[k] - (1.0 - w) * d[k]);
}

FlowSolver::~FlowSolver() = default;

ThreadPool* FlowSolver::pool() const {
  if (m_.n_cells < kPoolCells) return nullptr;
  // Made again when the setting changes; each loop then takes the threads the setting and
  // the processors free give at that moment, at most those the mesh's cells pay for.
  if (!pool_ || pool_threads_ != set_.threads) {
    pool_.reset();
    pool_ = std::make_unique<ThreadPool>(set_.threads, kx::work_share(static_cast<std::size_t>(m_.n_cells), kCellsPerThread));
    pool_threads_ = set_.threads;
  }
  return pool_.get();
}

int FlowSolver::patch_index(const std::string& name) const {
  for (size_t i = 0; i < m_.patch_names.size(); ++i)
    if (!name.empty() && m_.patch_names[i] == name) return static_cast<int>(i);
  return -1;
}

std::vector<std::vector<Index>> FlowSolver::patch_face_nodes(int p) const {
  std::vector<std::vector<Index>> out;
  for (Index f : m_.patch_faces[p]) {
    const Index i = f - m_.n_internal;
    out.emplace_back(m_.bnodes.begin() + m_.bnodes_start[i], m_.bnodes.begin() + m_.bnodes_start[i + 1]);
  }
  return out;
}

void FlowSolver::set_wall(int p, const std::array<double, 3>& u, std::optional<double> t, std::optional<double> q) {
  Patch& pt = patches_[p];
  pt = Patch{};
  pt.kind = BcKind::wall;
  pt.u.assign(3 * m_.patch_faces[p].size(), 0.0);
  for (size_t i = 0; i < m_.patch_faces[p].size(); ++i)
    for (int k = 0; k < m_.dim; ++k) pt.u[3 * i + k] = u[k];
  pt.temperature = t;
  pt.heat_flux = q;
  set_boundary_fluxes();
}

void FlowSolver::set_inlet(int p, const std::vector<double>& face_u, std::optional<double> t, double intensity) {
  Patch& pt = patches_[p];
  pt = Patch{};
  pt.kind = BcKind::inlet;
  pt.u = face_u;
  pt.temperature = t;
  pt.intensity = intensity;
  set_boundary_fluxes();
}

void FlowSolver::set_outlet(int p, double pressure) {
  Patch& pt = patches_[p];
  pt = Patch{};
  pt.kind = BcKind::outlet;
  pt.u.assign(3 * m_.patch_faces[p].size(), 0.0);
  pt.pressure = pressure;
  set_boundary_fluxes();
}

void FlowSolver::set_symmetry(int p) {
  Patch& pt = patches_[p];
  pt = Patch{};
  pt.kind = BcKind::symmetry;
  pt.u.assign(3 * m_.patch_faces[p].size(), 0.0);
  set_boundary_fluxes();
}

void FlowSolver::initial_temperature(double t) {
  std::fill(t_.begin(), t_.end(), t);
  t_bv_.clear();
  reset_accel();
}

void FlowSolver::initial_velocity(const std::array<double, 3>& u) {
  initial_speed_ = std::sqrt(u[0] * u[0] + u[1] * u[1] + (m_.dim == 3 ? u[2] * u[2] : 0.0));
  for (Index c = 0; c < m_.n_cells; ++c)
    for (int k = 0; k < 3; ++k) u_[3 * c + k] = k < m_.dim ? u[k] : 0.0;
  for (Index f = 0; f < m_.n_internal; ++f) flux_[f] = fluid_.density * dot3(u.data(), m_.s(f));
  set_boundary_fluxes();
}

void FlowSolver::set_boundary_fluxes() {
  if (lin_) lin_->factored = false;
  reset_accel();
  wall_ready_ = false;
  closed_ = true;
  for (const Patch& pt : patches_)
    if (pt.kind == BcKind::outlet) closed_ = false;
  // A closed domain's given flows balance only to the accuracy of their faces' midpoint rule:
  // the rest is taken off each in proportion to its size, as the pressure of a closed
  // domain can make no imbalance good.
  closed_share_ = 0.0;
  if (closed_) {
    double net = 0.0, sum = 0.0;
    for (size_t p = 0; p < patches_.size(); ++p)
      if (patches_[p].kind == BcKind::wall || patches_[p].kind == BcKind::inlet)
        for (size_t i = 0; i < m_.patch_faces[p].size(); ++i) {
          const double q = fluid_.density * dot3(patches_[p].u.data() + 3 * i, m_.s(m_.patch_faces[p][i]));
          net += q;
          sum += std::abs(q);
        }
    if (sum > 0.0) closed_share_ = net / sum;
  }
  for (size_t p = 0; p < patches_.size(); ++p) {
    const Patch& pt = patches_[p];
    const auto& faces = m_.patch_faces[p];
    for (size_t i = 0; i < faces.size(); ++i) {
      const Index f = faces[i];
      if (pt.kind == BcKind::outlet) {
        flux_[f] = fluid_.density * dot3(u_.data() + 3 * m_.owner[f], m_.s(f));
      } else if (pt.kind == BcKind::symmetry) {
        flux_[f] = 0.0;
      } else {
        flux_[f] = given_flux(f, pt, i);
      }
    }
  }
}

double FlowSolver::given_flux(Index f, const Patch& pt, size_t i) const {
  const double q = fluid_.density * dot3(pt.u.data() + 3 * i, m_.s(f));
  return q - closed_share_ * std::abs(q);
}

void FlowSolver::forget_pressure_matrix() {
  if (lin_) lin_->factored = false;
}

inline double FlowSolver::pressure_coef(Index f, const std::vector<double>& dc) const {
  const Index P = m_.owner[f];
  const double rho = fluid_.density, coef = diff_coef(f);
  if (f < m_.n_internal) {
    const double w = face_weight(f);
    return rho * (w * dc[P] + (1 - w) * dc[m_.neighbour[f]]) * coef;
  }
  return patches_[m_.patch[f - m_.n_internal]].kind == BcKind::outlet ? rho * dc[P] * coef : 0.0;
}

double FlowSolver::compute_diff_coef(Index f) const {
  const double* s = m_.s(f);
  double d[3];
  const double* cp = m_.c(m_.owner[f]);
  const double* cn = f < m_.n_internal ? m_.c(m_.neighbour[f]) : m_.x(f);
  for (int k = 0; k < 3; ++k) d[k] = cn[k] - cp[k];
  const double sd = dot3(s, d), ss = dot3(s, s);
  // A boundary face's coefficient is |S| over the centre's normal distance from it, the
  // owner's thickness across the face (V / |S|) times 1/4 (tetrahedra) to 1/2 (hexahedra):
  // guarded against that distance vanishing against the cell's thickness, not against the
  // angle, as the centre of a needle-like tetrahedron on a wall lies far off along the wall
  // (aspect 60: faces 89 degrees off, where an angle guard cut the wall's shear to a third).
  if (f >= m_.n_internal) return ss / std::max(sd, 0.1 * m_.vol[m_.owner[f]] + 1e-300);
  // An internal face's likewise: |S| over the normal distance between the centres, guarded
  // against that distance vanishing against the cells' mean thickness across the face (folded
  // cells), not against the angle. Between needle-like cells the faces along them lie 89
  // degrees off the line between the centres, yet the centres stand a cell's thickness apart
  // across them: an angle guard cut the coefficient to a quarter of that, and the limited
  // correction could not make up the rest (a 2D channel on triangles of aspect 150: the wall
  // shear and pressure drop 47 % low).
  return ss / std::max(sd, kThinFace * (m_.vol[m_.owner[f]] + m_.vol[m_.neighbour[f]]) + 1e-300);
}

double FlowSolver::compute_face_weight(Index f) const {
  const double* s = m_.s(f);
  const double* cp = m_.c(m_.owner[f]);
  const double* cn = m_.c(m_.neighbour[f]);
  const double* x = m_.x(f);
  double dp[3], dn[3];
  for (int k = 0; k < 3; ++k) {
    dp[k] = x[k] - cp[k];
    dn[k] = cn[k] - x[k];
  }
  const double a = std::abs(dot3(dp, s)), b = std::abs(dot3(dn, s));
  return a + b > 0 ? b / (a + b) : 0.5;
}

void FlowSolver::build_pattern() {
  const Index nc = m_.n_cells, ni = m_.n_internal;
  lin_ = std::make_unique<Linear>();
  std::vector<Eigen::Triplet<double, int>> tr;
  tr.reserve(nc + 2 * ni);
  for (Index c = 0; c < nc; ++c) tr.emplace_back(static_cast<int>(c), static_cast<int>(c), 1.0);
  for (Index f = 0; f < ni; ++f) {
    tr.emplace_back(static_cast<int>(m_.owner[f]), static_cast<int>(m_.neighbour[f]), 1.0);
    tr.emplace_back(static_cast<int>(m_.neighbour[f]), static_cast<int>(m_.owner[f]), 1.0);
  }
  SpMat& a = lin_->a;
  a.resize(static_cast<int>(nc), static_cast<int>(nc));
  a.setFromTriplets(tr.begin(), tr.end());
  a.makeCompressed();
  auto pos = [&](Index r, Index c) -> Index {
    const int* b = a.innerIndexPtr() + a.outerIndexPtr()[r];
    const int* e = a.innerIndexPtr() + a.outerIndexPtr()[r + 1];
    const int* it = std::lower_bound(b, e, static_cast<int>(c));
    return static_cast<Index>(it - a.innerIndexPtr());
  };
  diag_pos_.resize(nc);
  for (Index c = 0; c < nc; ++c) diag_pos_[c] = pos(c, c);
  pos_on_.resize(ni);
  pos_no_.resize(ni);
  for (Index f = 0; f < ni; ++f) {
    pos_on_[f] = pos(m_.owner[f], m_.neighbour[f]);
    pos_no_[f] = pos(m_.neighbour[f], m_.owner[f]);
  }
}

void FlowSolver::lsq_gradient(const std::vector<double>& phi, const std::vector<double>& bval,
                              std::vector<double>& grad) const {
  lsq_gradient(1, phi.data(), 1, bval.data(), 1, grad);
}

inline void FlowSolver::lsq_offset(Index f, double* d) const {
  const double* cn = f < m_.n_internal ? m_.c(m_.neighbour[f]) : m_.x(f);
  const double* cp = m_.c(m_.owner[f]);
  for (int k = 0; k < 3; ++k) d[k] = cn[k] - cp[k];
}

void FlowSolver::lsq_gradient(int n, const double* phi, int stride, const double* bval, int bstride,
                              std::vector<double>& grad, std::vector<double>* blended, double lsq_share,
                              const std::vector<Id>* only) const {
  const Index nc = m_.n_cells, ni = m_.n_internal;
  grad.resize(3 * n * nc);
  if (blended) blended->resize(3 * n * nc);
  // Plain pointers: the loop writes the gradients through them, which the compiler would
  // otherwise have to assume may move the mesh's tables.
  const Id *start = m_.cell_start.data(), *faces = m_.cell_faces.data();
  const Id *own = m_.owner.data(), *nbr = m_.neighbour.data();
  const double *cc = m_.cc.data(), *xf = m_.xf.data(), *inv = lsq_.data();
  const double *dw = lsq_d_.empty() ? nullptr : lsq_d_.data(), *lw = lsq_w_.data();
  const double *sf = m_.sf.data(), *wf = weight_.data(), *vol = m_.vol.data();
  double *const g = grad.data(), *const gb = blended ? blended->data() : nullptr;
  // Cell c for n = kN; with kBlend also the Green-Gauss sums over the same faces.
  // Inlined into each loop below (called apart, the full pass without the blend took a call a
  // cell).
  auto cell = [&]<bool kBlend, int kN>(Index c) __attribute__((always_inline)) {
    {
      double r[kN][3] = {}, gg[kN][3] = {};
      for (Index j = start[c]; j < start[c + 1]; ++j) {
        const Index f = faces[j], P = own[f];
        const bool internal = f < ni;
        // The offset of lsq_offset times its weight.
        double d[3];
        if (dw) {
          KX_UNROLL
          for (int k = 0; k < 3; ++k) d[k] = dw[3 * f + k];
        } else {
          const double* cn = internal ? cc + 3 * nbr[f] : xf + 3 * f;
          const double* cp = cc + 3 * P;
          const double w = lw[f];
          KX_UNROLL
          for (int k = 0; k < 3; ++k) d[k] = w * (cn[k] - cp[k]);
        }
        const double* other = internal ? phi + stride * nbr[f] : bval + bstride * (f - ni);
        KX_UNROLL
        for (int q = 0; q < kN; ++q) {
          const double dphi = other[q] - phi[stride * P + q];
          KX_UNROLL
          for (int k = 0; k < 3; ++k) r[q][k] += d[k] * dphi;
        }
        if constexpr (kBlend) {
          const double* s = sf + 3 * f;
          if (internal) {
            add_face_values<kN>(gg, s, wf[f], phi + stride * P, other, P == c);
          } else {
            KX_UNROLL
            for (int q = 0; q < kN; ++q)
              KX_UNROLL
              for (int k = 0; k < 3; ++k) gg[q][k] += other[q] * s[k];
          }
        }
      }
      KX_UNROLL
      for (int q = 0; q < kN; ++q)
        KX_UNROLL
        for (int a = 0; a < 3; ++a) {
          const double v = g[3 * (kN * c + q) + a] = dot3(inv + 9 * c + 3 * a, r[q]);
          if constexpr (kBlend) gb[3 * (kN * c + q) + a] = lsq_share * v + (1 - lsq_share) * (gg[q][a] / vol[c]);
        }
    }
  };
  for_rows(pool(), only ? static_cast<long>(only->size()) : nc, [&](long lo, long hi) {
    with_fields(n, [&]<int kN>() {
      if (only)
        for (long i = lo; i < hi; ++i) cell.template operator()<false, kN>((*only)[i]);
      else if (blended)
        for (Index c = lo; c < hi; ++c) cell.template operator()<true, kN>(c);
      else
        for (Index c = lo; c < hi; ++c) cell.template operator()<false, kN>(c);
    });
  });
}

void FlowSolver::lsq_setup() {
  // Weights 1 / |d|^2: each neighbour's difference counts as a slope.
  const Index nc = m_.n_cells, ni = m_.n_internal, nf = m_.n_faces;
  lsq_.assign(9 * nc, 0.0);
  // The weighted offsets themselves where the cells were numbered anew (a face's other cell
  // then lies anywhere in memory), else the weights (the cells' centres at hand in the pass).
  const bool table = !m_.order.empty();
  lsq_w_.assign(table ? 0 : nf, 0.0);
  lsq_d_.assign(table ? 3 * static_cast<size_t>(nf) : 0, 0.0);
  for (Index f = 0; f < nf; ++f) {
    const Index P = m_.owner[f];
    double d[3];
    lsq_offset(f, d);
    const double dd = dot3(d, d);
    const double w = dd > 0.0 ? 1.0 / dd : 0.0;
    if (table)
      for (int k = 0; k < 3; ++k) lsq_d_[3 * f + k] = w * d[k];
    else
      lsq_w_[f] = w;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        lsq_[9 * P + 3 * a + b] += w * d[a] * d[b];
        if (f < ni) lsq_[9 * m_.neighbour[f] + 3 * a + b] += w * d[a] * d[b];
      }
  }
  for (Index c = 0; c < nc; ++c) {
    Eigen::Map<Eigen::Matrix<double, 3, 3, Eigen::RowMajor>> M(lsq_.data() + 9 * c);
    if (m_.dim == 2) {
      M.row(2).setZero();
      M.col(2).setZero();
    }
    // A cell whose neighbours do not span the space (too few of them) takes the pseudo-inverse.
    const Eigen::Matrix3d inv = Eigen::Matrix3d(M).completeOrthogonalDecomposition().pseudoInverse();
    M = inv;
  }
}

void FlowSolver::gradient(const std::vector<double>& phi, const std::vector<double>& bval, std::vector<double>& grad) const {
  gradient(1, phi.data(), 1, bval.data(), 1, grad);
}

void FlowSolver::gradient(int n, const double* phi, int stride, const double* bval, int bstride,
                          std::vector<double>& grad) const {
  // Green-Gauss with linearly interpolated face values. (A skewness correction of the face
  // values towards the face centres made the non-orthogonal diffusion correction on
  // triangles worse, not better: measured on plane Poiseuille flow.) Each cell sums its own
  // faces, in face order.
  const Index nc = m_.n_cells, ni = m_.n_internal;
  grad.resize(3 * n * nc);
  // Plain pointers, as in lsq_gradient.
  const Id *start = m_.cell_start.data(), *faces = m_.cell_faces.data();
  const Id *own = m_.owner.data(), *nbr = m_.neighbour.data();
  const double *sf = m_.sf.data(), *wf = weight_.data(), *vol = m_.vol.data();
  double* const out = grad.data();
  auto cells = [&]<int kN>(long lo, long hi) {
    for (Index c = lo; c < hi; ++c) {
      double g[kN][3] = {};
      for (Index j = start[c]; j < start[c + 1]; ++j) {
        const Index f = faces[j];
        const double* s = sf + 3 * f;
        if (f < ni) {
          const Index P = own[f];
          add_face_values<kN>(g, s, wf[f], phi + stride * P, phi + stride * nbr[f], P == c);
        } else {
          KX_UNROLL
          for (int q = 0; q < kN; ++q) {
            const double v = bval[bstride * (f - ni) + q];
            KX_UNROLL
            for (int k = 0; k < 3; ++k) g[q][k] += v * s[k];
          }
        }
      }
      KX_UNROLL
      for (int q = 0; q < kN; ++q)
        KX_UNROLL
        for (int k = 0; k < 3; ++k) out[3 * (kN * c + q) + k] = g[q][k] / vol[c];
    }
  };
  for_rows(pool(), nc, [&](long lo, long hi) { with_fields(n, [&]<int kN>() { cells.template operator()<kN>(lo, hi); }); });
}

void FlowSolver::limit_gradients(int n, const double* phi, int stride, const double* bval, int bstride,
                                 std::vector<double>& grad) const {
  const Index ni = m_.n_internal;
  for_rows(pool(), m_.n_cells, [&](long lo, long hi) {
    for (Index c = lo; c < hi; ++c) {
      for (int q = 0; q < n; ++q) {
        const double v = phi[stride * c + q];
        double least = v, most = v;
        for (Index j = m_.cell_start[c]; j < m_.cell_start[c + 1]; ++j) {
          const Index f = m_.cell_faces[j];
          const double other = f < ni ? phi[stride * (m_.owner[f] == c ? m_.neighbour[f] : m_.owner[f]) + q]
                                      : bval[bstride * (f - ni) + q];
          least = std::min(least, other);
          most = std::max(most, other);
        }
        double* g = grad.data() + 3 * (n * c + q);
        double scale = 1.0;
        for (Index j = m_.cell_start[c]; j < m_.cell_start[c + 1]; ++j) {
          const double* x = m_.x(m_.cell_faces[j]);
          const double* cc = m_.c(c);
          const double r[3] = {x[0] - cc[0], x[1] - cc[1], x[2] - cc[2]};
          const double d = dot3(g, r);
          if (d > 0.0) scale = std::min(scale, (most - v) / d);
          else if (d < 0.0) scale = std::min(scale, (least - v) / d);
        }
        scale = std::max(scale, 0.0);
        for (int k = 0; k < 3; ++k) g[k] *= scale;
      }
    }
  });
}

void FlowSolver::pressure_gradient(const std::vector<double>& bval, std::vector<double>& grad) const {
  // Green-Gauss with each internal face's value carried from where the line between the
  // centres crosses it to its centre with the last gradient (grad on entry): the plain sum is
  // not exact for a linear pressure on skewed cells, and on long cells the momentum then
  // drives a pressure pattern from cell to cell along them that the face fluxes hardly damp
  // (a 2D channel on triangles of aspect 150: cell pressures 6 % of the drop off a line, the
  // fitted gradient 40 % high). Converged, the gradient is that of the carried values.
  const Index nc = m_.n_cells, ni = m_.n_internal;
  // Each internal face's carried value first (from the last gradient), then each cell's sum
  // over its faces, in face order, in the last gradient's place. Not filled first: the faces'
  // loop writes every value (filling them was a pass over the faces in each of the sweeps).
  const auto room = std::make_unique_for_overwrite<double[]>(static_cast<size_t>(ni));
  double* const face = room.get();
  // Plain pointers, as in lsq_gradient: both loops write through them.
  const Id *start = m_.cell_start.data(), *faces = m_.cell_faces.data();
  const Id *own = m_.owner.data(), *nbr = m_.neighbour.data();
  const double *sf = m_.sf.data(), *wf = weight_.data(), *vol = m_.vol.data(), *p = p_.data();
  const double *cr = carry_.empty() ? nullptr : carry_.data(), *pc = pcarry_.empty() ? nullptr : pcarry_.data();
  const double* last = grad.data();
  for_rows(pool(), ni, [&](long lo, long hi) {
    if (carry_free_) {
      for (Index f = lo; f < hi; ++f) {
        const double w = wf[f];
        face[f] = w * p[own[f]] + (1 - w) * p[nbr[f]];
      }
      return;
    }
    for (Index f = lo; f < hi; ++f) {
      const Index P = own[f], N = nbr[f];
      const double w = wf[f];
      double r[3];
      if (cr) {
        KX_UNROLL
        for (int k = 0; k < 3; ++k) r[k] = cr[3 * f + k];
      } else {
        carry_of(f, r);
      }
      // A share of 1 leaves the carry as it is.
      if (pc) {
        const double share = std::min(pc[P], pc[N]);
        KX_UNROLL
        for (int k = 0; k < 3; ++k) r[k] = share * r[k];
      }
      face[f] = w * (p[P] + dot3(last + 3 * P, r)) + (1 - w) * (p[N] + dot3(last + 3 * N, r));
    }
  });
  grad.resize(3 * nc);
  double* const out = grad.data();
  const double* const bv = bval.data();
  for_rows(pool(), nc, [&](long lo, long hi) {
    for (Index c = lo; c < hi; ++c) {
      double g[3] = {0.0, 0.0, 0.0};
      for (Index j = start[c]; j < start[c + 1]; ++j) {
        const Index f = faces[j];
        const double* s = sf + 3 * f;
        double v;
        if (f < ni) {
          v = face[f];
          if (nbr[f] == c) v = -v;
        } else {
          v = bv[f - ni];
        }
        KX_UNROLL
        for (int k = 0; k < 3; ++k) g[k] += v * s[k];
      }
      KX_UNROLL
      for (int k = 0; k < 3; ++k) out[3 * c + k] = g[k] / vol[c];
    }
  });
}

bool FlowSolver::steady_converged(const Residuals& r) const {
  return r.continuity < set_.tol && r.momentum < set_.tol && (!set_.energy || r.energy < set_.tol);
}

void FlowSolver::start_step(double dt, bool bdf2) {
  if (!transient_) {
    // Time steps take the relaxation and the convection as set, whatever a steady run before
    // them recovered with.
    relax_scale_ = 1.0;
    limit_convected_ = false;
    u_old_ = u_;
    t_old_ = t_;
    k_old_ = k_;
    w_old_ = w_;
    have_old2_ = false;
  } else {
    u_old2_ = u_old_;
    t_old2_ = t_old_;
    k_old2_ = k_old_;
    w_old2_ = w_old_;
    u_old_ = u_;
    t_old_ = t_;
    k_old_ = k_;
    w_old_ = w_;
    have_old2_ = true;
  }
  transient_ = true;
  step_fresh_ = true;
  bdf2_ = bdf2 && have_old2_ && std::abs(dt - dt_) <= 1e-12 * dt;
  dt_ = dt;
  time_ += dt;
}

void FlowSolver::end_transient() {
  transient_ = false;
  reset_accel();
}

namespace {

// OpenFOAM-style normalised residual of A x_q = b_q for n fields (at most 3) of one matrix,
// gone through once for all of them: the residuals' sum, their scales' added to norm (each
// field's sums added as chunked_sum adds them, field by field).
double normalised(ThreadPool* pool, const SpMat& a, int n, const Vec* x, const Vec* b, double& norm) {
  const long rows = a.rows();
  double mean[3] = {0.0, 0.0, 0.0};
  for (int q = 0; q < n; ++q)
    mean[q] = rows ? chunked_sum(pool, rows, [&](long lo, long hi) {
      double s = 0.0;
      for (long i = lo; i < hi; ++i) s += x[q][i];
      return s;
    }) / rows : 0.0;
  const int* ptr = a.outerIndexPtr();
  const int* col = a.innerIndexPtr();
  const double* val = a.valuePtr();
  const long chunks = std::max(1L, (rows + kChunk - 1) / kChunk);
  std::vector<double> part(6 * chunks, 0.0);  // per chunk, per field: residual, scale
  for_rows(pool, rows, [&](long lo, long hi) {
    double* out = part.data() + 6 * (lo / kChunk);
    const double *xq[3] = {nullptr, nullptr, nullptr}, *bq[3] = {nullptr, nullptr, nullptr};
    for (int q = 0; q < n; ++q) {
      xq[q] = x[q].data();
      bq[q] = b[q].data();
    }
    for (long i = lo; i < hi; ++i) {
      double ax[3] = {0.0, 0.0, 0.0}, rowsum = 0.0;
      for (int j = ptr[i]; j < ptr[i + 1]; ++j) {
        for (int q = 0; q < n; ++q) ax[q] += val[j] * xq[q][col[j]];
        rowsum += val[j];
      }
      for (int q = 0; q < n; ++q) {
        out[2 * q] += std::abs(bq[q][i] - ax[q]);
        const double axbar = rowsum * mean[q];
        out[2 * q + 1] += std::abs(ax[q] - axbar) + std::abs(bq[q][i] - axbar);
      }
    }
  });
  double res = 0.0;
  for (int q = 0; q < n; ++q) {
    double r = 0.0, scale = 0.0;
    for (long c = 0; c < chunks; ++c) r += part[6 * c + 2 * q];
    for (long c = 0; c < chunks; ++c) scale += part[6 * c + 2 * q + 1];
    res += r;
    norm += scale;
  }
  return res;
}

// Solves a transport matrix from the guess in x until its residual has fallen by the factor
// `rel` (at least to `floor` times |b|, at most `max_it` iterations): inside the outer
// iterations an exact solve is wasted, as the next iteration reassembles the matrix anyway.
void inner_solve(ThreadPool* pool, const SpMat& a, const Vec& b, Vec& x, double rel, double floor, int max_it) {
  bicgstab(pool, a, b, x, rel, floor, max_it);
}

}  // namespace

// Inlined into the assembly's face loop, where the call kept the compiler from holding the
// loop's pointers in registers across it.
[[gnu::always_inline]] inline void FlowSolver::face_explicit(Index f, int n, double gamma, double flux,
                                                             const double* phi_p, const double* phi_n,
                                                             const double* g_p, const double* g_n, bool high_order,
                                                             bool linear_upwind, const double* gc_p,
                                                             const double* gc_n, double* e) const {
  if (!gc_p) {
    gc_p = g_p;
    gc_n = g_n;
  }
  const Index P = m_.owner[f], N = m_.neighbour[f];
  const double w = face_weight(f), coef = diff_coef(f);
  const double* s = m_.s(f);
  const double* x = m_.x(f);
  const double* cp = m_.c(P);
  const double* cn = m_.c(N);
  double tvec[3];
  KX_UNROLL
  for (int j = 0; j < 3; ++j) tvec[j] = s[j] - (cn[j] - cp[j]) * coef;
  // The offset from the upwind centre to the face centre.
  const bool from_p = flux >= 0;
  const double* cu = from_p ? cp : cn;
  const double r[3] = {x[0] - cu[0], x[1] - cu[1], x[2] - cu[2]};
  for (int q = 0; q < n; ++q) {
    double eq = 0.0;
    if (!orthogonal_) {
      double gf[3];
      KX_UNROLL
      for (int j = 0; j < 3; ++j) gf[j] = w * g_p[3 * q + j] + (1 - w) * g_n[3 * q + j];
      eq = gamma * dot3(gf, tvec);
      if (steep_[f]) {
        const double ortho = std::abs(gamma * coef * (phi_n[q] - phi_p[q]));
        if (std::abs(eq) > kNonOrthLimit * ortho) eq = std::copysign(kNonOrthLimit * ortho, eq);
      }
    }
    if (high_order) {
      const double phiu = from_p ? phi_p[q] : phi_n[q];
      const double phih = linear_upwind ? phiu + dot3((from_p ? gc_p : gc_n) + 3 * q, r) : w * phi_p[q] + (1 - w) * phi_n[q];
      eq -= flux * (phih - phiu);
    }
    e[q] = eq;
  }
}

void FlowSolver::for_boundary_faces(const std::function<void(Index, size_t, size_t)>& f) const {
  const Index ni = m_.n_internal;
  for_rows(pool(), m_.n_faces - ni, [&](long lo, long hi) {
    for (long b = lo; b < hi; ++b) f(ni + b, static_cast<size_t>(m_.patch[b]), static_cast<size_t>(bslot_[b]));
  });
}

void FlowSolver::clear_matrix() {
  SpMat& a = lin_->a;
  double* val = a.valuePtr();
  const int* ptr = a.outerIndexPtr();
  for_rows(pool(), a.rows(), [&](long lo, long hi) { std::fill(val + ptr[lo], val + ptr[hi], 0.0); });
}

void FlowSolver::net_outflow(Vec& div) const {
  div.resize(m_.n_cells);
  for_rows(pool(), m_.n_cells, [&](long lo, long hi) {
    for (Index c = lo; c < hi; ++c) {
      double s = 0.0;
      for (Index j = m_.cell_start[c]; j < m_.cell_start[c + 1]; ++j) {
        const Index f = m_.cell_faces[j];
        s += m_.owner[f] == c ? flux_[f] : -flux_[f];
      }
      div[c] = s;
    }
  });
}

void FlowSolver::add_continuity_error(double* val, double cmult, const Vec* outflow) const {
  // -phi_P sum(F) over the cell: zero once continuity holds, and until then it keeps the
  // matrix diagonally dominant where more flows in than out.
  Vec own;
  if (!outflow) net_outflow(own);
  const Vec& div = outflow ? *outflow : own;
  for_rows(pool(), m_.n_cells, [&](long lo, long hi) {
    for (Index c = lo; c < hi; ++c) val[diag_pos_[c]] -= cmult * div[c];
  });
}

Index FlowSolver::assembly_block() const {
  const Index nc = m_.n_cells, ni = m_.n_internal;
  if (ni <= kOneBlockFaces) {
    if (block_cells_.empty()) block_cells_.emplace_back(0, nc);
    return std::max<Index>(ni, 1);
  }
  const Index block = std::max<Index>(kChunk, (ni + kAssemblyBlocks - 1) / kAssemblyBlocks);
  if (block_cells_.empty()) {
    Index reach = 0;
    for (Index f0 = 0; f0 < ni; f0 += block) {
      Index c0 = nc, c1 = 0;
      for (Index f = f0; f < std::min(ni, f0 + block); ++f) {
        c0 = std::min<Index>(c0, std::min(m_.owner[f], m_.neighbour[f]));
        c1 = std::max<Index>(c1, std::max(m_.owner[f], m_.neighbour[f]) + 1);
      }
      block_cells_.emplace_back(c0, c1);
      reach += c1 - c0;
    }
    // Where the faces follow no order of the cells (Gmsh's tetrahedra, numbered as its
    // meshing made them), each block reaches nearly every cell and every block passes over
    // all of them: then one block, whose room of face values is paid back by the passes saved
    // (a 72k-cell cube's assembly went eight times over its cells).
    if (reach > kBlockReach * nc) {
      block_cells_.assign(1, {0, nc});
      one_block_ = true;
    }
  }
  return one_block_ ? ni : block;
}

template <class Face>
void FlowSolver::assemble_internal(double* val, int nrhs, Vec* b, const Face& face) const {
  const Index ni = m_.n_internal;
  // Each face keeps its diffusion coefficient, mass flux and explicit terms; the cells make
  // its four coefficients from them. The faces go a block at a time, each cell taking those
  // of the block that are its own: a cell still adds its faces in face order, and the room
  // of the faces' values is that of one block.
  const Index block = assembly_block();
  const size_t stride = static_cast<size_t>(nrhs) + 2;
  // Not filled first: the faces' loop writes every value, each on the thread whose rows it
  // falls in (filling the room of a whole small mesh took the caller a quarter of a
  // millisecond an assembly while the workers waited).
  const auto face_v = std::make_unique_for_overwrite<double[]>(stride * static_cast<size_t>(std::min(block, ni)));
  double* rhs[3] = {nullptr, nullptr, nullptr};
  for (int k = 0; k < nrhs; ++k) rhs[k] = b[k].data();
  for (Index f0 = 0; f0 < ni; f0 += block) {
    const Index f1 = std::min(ni, f0 + block);
    for_rows(pool(), f1 - f0, [&](long lo, long hi) {
      for (Index f = f0 + lo; f < f0 + hi; ++f) {
        double D = 0.0, F = 0.0, e[3] = {0.0, 0.0, 0.0};
        face(f, D, F, e);
        double* v = face_v.get() + stride * static_cast<size_t>(f - f0);
        v[0] = D;
        v[1] = F;
        for (int k = 0; k < nrhs; ++k) v[2 + k] = e[k];
      }
    });
    // Only the cells of the block's faces take any of them.
    const auto [c0, c1] = block_cells_[static_cast<size_t>(f0 / block)];
    // Plain pointers, as in lsq_gradient: the loop writes the matrix through them.
    const Id *start = m_.cell_start.data(), *faces = m_.cell_faces.data(), *own = m_.owner.data();
    const auto *dpos = diag_pos_.data(), *on = pos_on_.data(), *no = pos_no_.data();
    for_rows(pool(), c1 - c0, [&](long lo, long hi) {
      for (Index c = c0 + lo; c < c0 + hi; ++c) {
        // A cell's faces stand in increasing order.
        for (Index j = start[c]; j < start[c + 1]; ++j) {
          const Index f = faces[j];
          if (f >= f1) break;
          if (f < f0) continue;
          const double* v = face_v.get() + stride * static_cast<size_t>(f - f0);
          const double D = v[0], F = v[1];
          const double* e = v + 2;
          if (own[f] == c) {
            val[dpos[c]] += D + std::max(F, 0.0);   // owner's diagonal
            val[on[f]] += -D + std::min(F, 0.0);    // owner's row, neighbour's column
            for (int k = 0; k < nrhs; ++k) rhs[k][c] += e[k];
          } else {
            val[dpos[c]] += D + std::max(-F, 0.0);  // neighbour's diagonal
            val[no[f]] += -D - std::max(F, 0.0);    // neighbour's row, owner's column
            for (int k = 0; k < nrhs; ++k) rhs[k][c] -= e[k];
          }
        }
      }
    });
  }
}

void FlowSolver::correction_gradient(const double* pc, std::vector<double>& grad) const {
  const Index ni = m_.n_internal, nf = m_.n_faces;
  std::vector<double> bv(nf - ni, 0.0);
  for (Index f = ni; f < nf; ++f)
    bv[f - ni] = patches_[m_.patch[f - ni]].kind == BcKind::outlet ? 0.0 : pc[m_.owner[f]];
  gradient(1, pc, 1, bv.data(), 1, grad);
}

void FlowSolver::pressure_cross_flux(const double* pc, const std::vector<double>& pk, std::vector<double>& xflux,
                                     std::vector<double>& net) const {
  // The flux a correction drives is -rho D (grad pc)_f . S; the matrix holds its part along
  // the line between the centres, coef (pc_N - pc_P), and this is the rest, grad pc . (S - coef d),
  // with D = pk / coef and zero at faces of fixed flux.
  const Index nc = m_.n_cells, ni = m_.n_internal, nf = m_.n_faces;
  std::vector<double> g;
  correction_gradient(pc, g);
  for_rows(pool(), nf, [&](long lo, long hi) {
    for (Index f = lo; f < hi; ++f) {
      xflux[f] = 0.0;
      if (pk[f] == 0.0) continue;
      const Index P = m_.owner[f];
      const bool internal = f < ni;
      const double coef = diff_coef(f), w = internal ? face_weight(f) : 1.0;
      const double* cn = internal ? m_.c(m_.neighbour[f]) : m_.x(f);
      double t[3], gf[3];
      for (int k = 0; k < 3; ++k) {
        t[k] = m_.s(f)[k] - (cn[k] - m_.c(P)[k]) * coef;
        gf[k] = w * g[3 * P + k] + (internal ? (1 - w) * g[3 * m_.neighbour[f] + k] : 0.0);
      }
      xflux[f] = -pk[f] / coef * dot3(gf, t);
    }
  });
  // Each cell adds its faces in face order, as a loop over the faces would.
  net.resize(nc);
  for_rows(pool(), nc, [&](long lo, long hi) {
    for (Index c = lo; c < hi; ++c) {
      double s = 0.0;
      for (Index j = m_.cell_start[c]; j < m_.cell_start[c + 1]; ++j) {
        const Index f = m_.cell_faces[j];
        if (pk[f] == 0.0) continue;
        if (m_.owner[f] == c) s += xflux[f];
        else s -= xflux[f];
      }
      net[c] = s;
    }
  });
}

// Inlined into its loops: called apart, each face's call reloaded the mesh's tables and the
// gradients' places, and the call itself was as dear as the sums.
[[gnu::always_inline]] inline void FlowSolver::face_velocity(Index f, const double* u, const double* gu,
                                                             double* out) const {
  const Index P = m_.owner[f], N = m_.neighbour[f];
  const double w = face_weight(f);
  KX_UNROLL
  for (int k = 0; k < 3; ++k) out[k] = w * u[3 * P + k] + (1 - w) * u[3 * N + k];
  if (carry_free_) return;
  double r[3];
  carry(f, r);
  const int dim = m_.dim;
  const double *gp = gu + 3 * dim * P, *gn = gu + 3 * dim * N;
  for (int k = 0; k < dim; ++k) out[k] += w * dot3(gp + 3 * k, r) + (1 - w) * dot3(gn + 3 * k, r);
}

void FlowSolver::relaxation_memory(double share, bool fresh) {
  // A relaxed momentum equation gives the cell velocity alpha u + (1 - alpha) u_old, and its
  // face flux likewise: the relaxed pressure term alpha V / a_P of the interpolation plus the
  // share (1 - alpha) of what the last fluxes differ from the last face velocities.
  // Converged, the flux then takes V / a_P whatever the relaxation, and so does the flow.
  // A time step's flux takes the same from the steps its time derivative weighs: the rate
  // rho V / dt of the momentum equation is part of a_P, and its velocities of the last steps
  // are faces' fluxes there, not cell velocities interpolated. Without it the flux's pressure
  // term shrank with the step, and a channel advanced to its steady state stood 2.5e-5,
  // 2.5e-4 and 2.4e-3 off the steady solve's velocities at steps of 0.5, 0.05 and 0.005
  // (BDF2's error at a fixed time fell at order 0.3-0.7 from a step of a fortieth down).
  const double rho = fluid_.density;
  for_boundary_faces([&](Index f, size_t p, size_t) {
    if (patches_[p].kind != BcKind::outlet) {
      if (fresh) step_gap_[f] = 0.0;
      return;
    }
    double ubar[3];
    for (int k = 0; k < 3; ++k) ubar[k] = u_[3 * m_.owner[f] + k];
    relax_face(f, flux_[f] - rho * dot3(ubar, m_.s(f)), share, fresh);
  });
}

bool FlowSolver::relaxation_fresh() {
  const bool fresh = transient_ && step_fresh_;
  step_fresh_ = false;
  if (fresh) {
    step_gap2_.swap(step_gap_);
    step_gap_.resize(m_.n_faces);
  }
  return fresh;
}

inline double FlowSolver::step_memory(Index f, double dbar, double dsteady, double au) const {
  if (!transient_ || step_gap_.empty()) return 0.0;
  // The time derivative's share of the face's coefficient, from its V / a_P with and without
  // the time derivative's rate (dsteady): converged at a steady state the flux then takes
  // the steady run's V / a_P, the faces' interpolation of it included.
  const double share = dsteady > 0.0 ? au * (1.0 - dbar / dsteady) : 0.0;
  if (bdf2_ && step_gap2_.size() == step_gap_.size()) return share * (2.0 * step_gap_[f] - 0.5 * step_gap2_[f]) / 1.5;
  return share * step_gap_[f];
}

void FlowSolver::solve_skewed_correction(const Vec& rhs, const std::vector<double>& pk, bool direct, Vec& pc,
                                         std::vector<double>& xflux) {
  const Index nc = m_.n_cells;
  ThreadPool* const tp = pool();
  const SpMat& A = lin_->a;
  std::vector<double> net;
  auto apply = [&](const Vec& v, Vec& y) {
    pressure_cross_flux(v.data(), pk, xflux, net);
    spmv(tp, A, v, y);
    y += Eigen::Map<const Vec>(net.data(), nc);
  };
  auto precond = [&](const Vec& r, Vec& z) {
    if (direct) {
      z = lin_->ldlt.solve(r);
    } else {
      z = Vec::Zero(nc);
      lin_->amg.solve(r, z, 1e-2, 100);
    }
  };
  fgmres(tp, apply, precond, rhs, pc, kSkewedTol, 30, kSkewedIter);
  if (pc.allFinite()) pressure_cross_flux(pc.data(), pk, xflux, net);
}

Residuals FlowSolver::iterate() {
  const Index nc = m_.n_cells, ni = m_.n_internal, nf = m_.n_faces, nb = nf - ni;
  const int dim = m_.dim;
  const double rho = fluid_.density, mu = fluid_.viscosity;
  ++iter_;
  if (turb_ && !wall_ready_) wall_distance_setup();
  if (turb_ && !turb_started_) {
    reset_turbulence();
    turb_started_ = true;
  }
  Residuals res;
  res.iteration = iter_;
  double rest = 0.0;  // the speed the residuals are measured by at rest (rest_speed)
  SpMat& A = lin_->a;
  double* val = A.valuePtr();

  // Boundary values of the velocity and the pressure for the gradients.
  std::vector<double> bu(3 * nb, 0.0), bp(nb, 0.0);
  // Velocity gradients (kept for the wall forces) and those of the convected values.
  std::vector<double>& gu = gu_;
  // The room of the convected and the Green-Gauss gradients, kept from the last iteration
  // (made anew, the first touch of each page and its zeroing were a tenth of an iteration on
  // eight threads, all of it on the calling thread).
  std::vector<double> gc, other;
  if (spare_.size() > 0) gc.swap(spare_[0]);
  if (spare_.size() > 1) other.swap(spare_[1]);
  spare_.clear();
  // Gradients done with: their room is kept for the next iteration unless the steady
  // acceleration mixes, whose history then takes the memory.
  auto done_with = [&](std::vector<double>& g) {
    if (accel_mixing_) std::vector<double>().swap(g);
    else spare_.push_back(std::move(g));
  };
  {
    // Pressure: fixed at outlets, extrapolated with the last gradient elsewhere.
    for_boundary_faces([&](Index f, size_t p, size_t) { bp[f - ni] = boundary_pressure(f, patches_[p]); });
  }
  ThreadPool* const tp = pool();
  // The faces whose values are extrapolated (outlets, symmetry planes), and their cells.
  std::vector<Id> extrap_faces, extrapolated;
  for (size_t p = 0; p < patches_.size(); ++p)
    if (patches_[p].kind == BcKind::outlet || patches_[p].kind == BcKind::symmetry)
      for (Index f : m_.patch_faces[p]) {
        extrap_faces.push_back(static_cast<Id>(f));
        extrapolated.push_back(m_.owner[f]);
      }
  std::sort(extrapolated.begin(), extrapolated.end());
  extrapolated.erase(std::unique(extrapolated.begin(), extrapolated.end()), extrapolated.end());
  // The velocity boundary values: walls and inlets take theirs, outlets and symmetry planes
  // the cell value (the first pass) or the value extrapolated with the gradient. The passes
  // with the gradient change only the extrapolated faces and leave the given values be.
  auto boundary_velocity = [&](Index f, size_t p, size_t i, bool with_grad) {
    const Patch& pt = patches_[p];
    const Index c = m_.owner[f];
    double* v = bu.data() + 3 * (f - ni);
    if (pt.kind == BcKind::wall || pt.kind == BcKind::inlet) {
      for (int k = 0; k < 3; ++k) v[k] = pt.u[3 * i + k];
      return;
    }
    double n[3], d[3];
    for (int k = 0; k < 3; ++k) {
      n[k] = m_.s(f)[k] / area(f);
      d[k] = m_.x(f)[k] - m_.c(c)[k];
    }
    // An outlet's value is kept within the velocities of the cell and its neighbours: on
    // the coarse tetrahedra of a far field the extrapolation along the outlet overshot,
    // and the velocity gradients and face fluxes it feeds grew a pattern of cells there
    // that diverged (the sphere at Re 100 in a tunnel of side 10 on 92,526 cells, at about
    // iteration 300 with or without the acceleration). Across a developed channel's
    // outlet the profile lies within its neighbours and keeps its extrapolation. The
    // ranges of all components come from one pass over the cell's faces.
    double lo[3], hi[3];
    const bool clamp = with_grad && pt.kind == BcKind::outlet;
    if (clamp) neighbour_range(c, u_.data(), 3, dim, lo, hi);
    for (int k = 0; k < dim; ++k) {
      v[k] = with_grad ? extrap_tangential(u_[3 * c + k], gu.data() + 3 * (dim * c + k), d, n) : u_[3 * c + k];
      if (clamp) v[k] = std::clamp(v[k], lo[k], hi[k]);
    }
    if (pt.kind == BcKind::symmetry) {
      const double vn = dot3(v, n);
      for (int k = 0; k < 3; ++k) v[k] -= vn * n[k];
    }
  };
  auto velocity_boundary = [&](bool with_grad) {
    if (!with_grad) {
      for_boundary_faces([&](Index f, size_t p, size_t i) { boundary_velocity(f, p, i, false); });
      return;
    }
    for_rows(tp, static_cast<long>(extrap_faces.size()), [&](long lo, long hi) {
      for (long j = lo; j < hi; ++j) {
        const Index f = extrap_faces[j];
        boundary_velocity(f, static_cast<size_t>(m_.patch[f - ni]), static_cast<size_t>(bslot_[f - ni]), true);
      }
    });
  };
  // Velocity gradients (twice: the second pass extrapolates outlet values with the first)
  // and the pressure gradient, each shared out over the cells.
  std::vector<double>& gp = gp_;  // the boundary pressures above took the last one
  for (int pass = 0; pass < 2; ++pass) {
    velocity_boundary(pass == 1);
    if (pass == 1)
      // Without a carry the gradient does not depend on the last one: one pass gives it.
      for (int sweep = 0; sweep < (carry_free_ ? 1 : kPressureCarrySweeps); ++sweep) pressure_gradient(bp, gp);
    // Least squares for the diffusion correction, the face velocities' carry and the walls (in
    // 2D too: with the carried face velocity the Green-Gauss gradient's streamwise error on the
    // split right triangles of a plane channel put the pressure drop 6-7 % low at every
    // refinement, the least-squares one converges at second order); only the convected values
    // blend in Green-Gauss.
    // The first pass's gradients serve only the values extrapolated to outlets and symmetry
    // planes, and only those of their cells are worked out: without them the second pass has
    // the same boundary values.
    // The second also gives the convected values' gradients, Green-Gauss blended with the
    // least-squares ones in 3D and where faces carry next to nothing (kLsqShare, kCarrySmall):
    // there, as on rectangles, the Green-Gauss face values are those at the face centres, and
    // they keep their damping (a turbulent channel of graded rows took 298 iterations instead
    // of 271 without it).
    const double lsq_share = dim == 2 && !carry_small_ ? 1.0 : kLsqShare;
    if (pass == 1) lsq_gradient(dim, u_.data(), 3, bu.data(), 3, gu, &other, lsq_share);
    else if (!extrapolated.empty()) lsq_gradient(dim, u_.data(), 3, bu.data(), 3, gu, nullptr, 0.0, &extrapolated);
  }
  gc.swap(other);
  if (limit_convected_ && set_.scheme == Scheme::linear_upwind) limit_gradients(dim, u_.data(), 3, bu.data(), 3, gc);
  velocity_moves(bu.data(), gu);

  // ---- momentum ----
  clear_matrix();
  std::vector<Vec> b(dim);  // each made and zeroed on the threads (not copied from one made first)
  for (Vec& bk : b) {
    bk.resize(nc);
    for_rows(tp, nc, [&](long lo, long hi) { bk.segment(lo, hi - lo).setZero(); });
  }
  const bool ho = set_.scheme != Scheme::upwind;
  const bool lu = set_.scheme == Scheme::linear_upwind;
  // Each internal face's flux makes room for the relaxation's share of the next one
  // (relaxation_memory) as soon as the face's terms have read it, from the face velocity of
  // the velocities and gradients they read (a pass of its own over the faces read them all
  // again); the boundary faces' after the momentum equations are made. The continuity term
  // takes the cells' net outflows of the fluxes before.
  Vec outflow;
  net_outflow(outflow);
  const double share = 1.0 - alpha_u();
  const bool fresh = relaxation_fresh();
  assemble_internal(val, dim, b.data(), [&](Index f, double& D, double& F, double* e) {
    const Index P = m_.owner[f], N = m_.neighbour[f];
    const double w = face_weight(f);
    F = flux_[f];
    const double mu_f = mu + (turb_ ? w * mut_[P] + (1 - w) * mut_[N] : 0.0);
    D = mu_f * diff_coef(f);
    const double *g = gu.data(), *g_c = gc.data();
    face_explicit(f, dim, mu_f, F, u_.data() + 3 * P, u_.data() + 3 * N, g + 3 * dim * P, g + 3 * dim * N, ho, lu,
                  g_c + 3 * dim * P, g_c + 3 * dim * N, e);
    double ubar[3];
    face_velocity(f, u_.data(), g, ubar);
    relax_face(f, F - rho * dot3(ubar, m_.s(f)), share, fresh);
  });
  done_with(gc);  // the convected values' gradients
  {
    // Each boundary face's terms, worked out over the pool; then added to its owner's row
    // face by face in patch order (a cell may have several boundary faces).
    std::vector<double> terms(4 * static_cast<size_t>(nb));
    for_boundary_faces([&](Index f, size_t p, size_t) {
      const Patch& pt = patches_[p];
      const Index P = m_.owner[f];
      const double D = wall_viscosity(f, pt.kind) * diff_coef(f), F = flux_[f];
      const double* ub = bu.data() + 3 * (f - ni);
      double* t = terms.data() + 4 * (f - ni);
      switch (pt.kind) {
        case BcKind::wall: {
          // Implicit in the whole velocity difference, corrected explicitly to the shear of
          // the tangential difference that force() reports.
          double slip[3];
          wall_slip(f, ub, u_.data() + 3 * P, wall_move(f), slip);
          t[0] = D;
          for (int k = 0; k < dim; ++k) t[1 + k] = D * (u_[3 * P + k] - slip[k]);
          break;
        }
        case BcKind::inlet: {
          const double fit = fit_sum(f);
          for (int k = 0; k < dim; ++k) given_face(D, F, fit, ub[k], wall_move(f)[k], u_[3 * P + k], t[0], t[1 + k]);
          break;
        }
        case BcKind::outlet:
          t[0] = F;
          for (int k = 0; k < dim; ++k) t[1 + k] = F * ub[k];
          break;
        case BcKind::symmetry: {
          // The mirror image of the cell across the plane: the tangential velocities are not
          // sheared (their normal gradient vanishes there), and the normal one is brought to
          // nil at the face. Like a no-slip wall's, the normal velocity's slope along the plane
          // is of the order of the distance to it, and so is the error of the gradient's: its
          // move to the face's normal is left out. The difference to the value extrapolated
          // along the plane, taken before, sheared the tangential velocities by D times the
          // gradient along the offset, and where the profile is curved across the plane the
          // least-squares gradient's part along it carries that curvature on cells lying off
          // the face's normal: half a plane channel's pressure drop stayed 0.6-1.0 % high on
          // shifted rows and one-way triangles however fine the cells (now second order).
          double nn[3], un = 0.0;
          for (int k = 0; k < 3; ++k) nn[k] = m_.s(f)[k] / area(f);
          for (int k = 0; k < dim; ++k) un += u_[3 * P + k] * nn[k];
          t[0] = D;
          for (int k = 0; k < dim; ++k) t[1 + k] = D * (u_[3 * P + k] - un * nn[k]);
          break;
        }
      }
    });
    for (size_t p = 0; p < patches_.size(); ++p) {
      const bool outlet = patches_[p].kind == BcKind::outlet;
      for (Index f : m_.patch_faces[p]) {
        const Index P = m_.owner[f];
        const double* t = terms.data() + 4 * (f - ni);
        if (!outlet) {
          val[diag_pos_[P]] += t[0];
          for (int k = 0; k < dim; ++k) b[k][P] += t[1 + k];
        } else if (flux_[f] >= 0) {
          val[diag_pos_[P]] += t[0];
        } else {
          for (int k = 0; k < dim; ++k) b[k][P] -= t[1 + k];
        }
      }
    }
  }
  const double beta = fluid_.expansion;
  const bool buoyant = set_.energy && beta != 0.0 &&
                       (set_.gravity[0] != 0.0 || set_.gravity[1] != 0.0 || set_.gravity[2] != 0.0);
  for_rows(tp, nc, [&](long lo, long hi) {
  for (Index c = lo; c < hi; ++c) {
    const double V = m_.vol[c];
    for (int k = 0; k < dim; ++k) {
      b[k][c] -= gp[3 * c + k] * V;
      if (buoyant) b[k][c] -= rho * beta * (t_[c] - fluid_.reference_temperature) * set_.gravity[k] * V;
    }
    if (transient_) {
      const double cdt = rho * V / dt_;
      if (bdf2_) {
        val[diag_pos_[c]] += 1.5 * cdt;
        for (int k = 0; k < dim; ++k) b[k][c] += cdt * (2.0 * u_old_[3 * c + k] - 0.5 * u_old2_[3 * c + k]);
      } else {
        val[diag_pos_[c]] += cdt;
        for (int k = 0; k < dim; ++k) b[k][c] += cdt * u_old_[3 * c + k];
      }
    }
  }
  });
  add_continuity_error(val, 1.0, &outflow);
  outflow.resize(0);
  // The momentum equations are made: the outlets' fluxes make room for the relaxation's share
  // of the next ones, taken before the velocities change.
  relaxation_memory(share, fresh);
  // Under-relaxation.
  const double au = alpha_u();
  for_rows(tp, nc, [&](long lo, long hi) {
    for (Index c = lo; c < hi; ++c) {
      double& ap = val[diag_pos_[c]];
      if (!(ap > 0.0)) ap = 1e-30;
      const double extra = (1.0 - au) / au * ap;
      for (int k = 0; k < dim; ++k) b[k][c] += extra * u_[3 * c + k];
      ap /= au;
    }
  });
  std::vector<Vec> xs(dim);
  for (Vec& x : xs) x.resize(nc);
  for_rows(tp, nc, [&](long lo, long hi) {
    for (int k = 0; k < dim; ++k)
      for (Index c = lo; c < hi; ++c) xs[k][c] = u_[3 * c + k];
  });
  {
    double norm = 0.0;
    const double r = normalised(tp, A, dim, xs.data(), b.data(), norm);
    // Against at least a millionth of what the flow's own speed gives each cell's equation,
    // as the continuity residual below: at rest both are rounding over rounding.
    const double diag = chunked_sum(tp, nc, [&](long lo, long hi) {
      double sum = 0.0;
      for (long c = lo; c < hi; ++c) sum += val[diag_pos_[c]];
      return sum;
    });
    rest = rest_speed();
    res.momentum = r / std::max({norm, kRestShare * rest * diag * dim, 1e-300});
  }
  const double bound = speed_bound();
  // The components share the matrix: on a small mesh solved together, in one pass over it a
  // loop, else one at a time (with the work vectors of one).
  // A velocity a million times faster than anything that drives the flow is a divergence
  // too, although its numbers are finite: the residuals, scaled by the state itself, stay
  // of order one while the fields grow without bound (the sphere at Re 100 on a far field
  // of tetrahedra much coarser than its body reached 1e20 m/s in an inflow of 1 m/s). The
  // components before the first that diverged are kept.
  auto keep = [&](int from, int to) {
    for_rows(tp, nc, [&](long lo, long hi) {
      for (int k = from; k < to; ++k)
        for (Index c = lo; c < hi; ++c) u_[3 * c + k] = xs[k][c];
    });
  };
  if (static_cast<std::size_t>(nc) <= kCellsSolvedTogether) {
    bicgstab_many(tp, A, b.data(), xs.data(), dim, inner_rel(), inner_floor(), kInnerMaxIter);
    const int good = first_not_within(tp, xs.data(), dim, bound);
    keep(0, good);
    if (good < dim) throw Diverged("momentum");
  } else {
    for (int k = 0; k < dim; ++k) {
      inner_solve(tp, A, b[k], xs[k], inner_rel(), inner_floor(), kInnerMaxIter);
      if (!finite_within(tp, xs[k], bound)) throw Diverged("momentum");
      keep(k, k + 1);
    }
  }
  // The momentum equations' right-hand sides and solutions are done with: their room goes
  // before the pressure correction's multigrid is built.
  std::vector<Vec>().swap(b);
  std::vector<Vec>().swap(xs);
  // V / a_P for the face fluxes, and the SIMPLEC coefficient V / (a_P - sum |a_nb|), at most
  // 20 V / a_P, or as much as the relaxation itself allows, alpha / (1 - alpha) V / a_P, where
  // that is more: a smaller one would overshoot the pressure (alpha_u 0.99 would not converge).
  const double dc_floor = std::min(0.05, std::max(1.0 - au, 1e-3));
  std::vector<double> dc(nc);
  {
    const int* outer = A.outerIndexPtr();
    for_rows(tp, nc, [&](long lo, long hi) {
      for (Index c = lo; c < hi; ++c) {
        const double ap = val[diag_pos_[c]];
        double sum = 0.0;
        for (int j = outer[c]; j < outer[c + 1]; ++j)
          if (j != diag_pos_[c]) sum += std::abs(val[j]);
        dcell_[c] = m_.vol[c] / ap;
        dc[c] = m_.vol[c] / std::max(ap - sum, dc_floor * ap);
      }
    });
  }
  // In a time step, V / a_P without the time derivative's rate too (step_memory).
  const bool timed = transient_ && !step_gap_.empty();
  std::vector<double> dsteady;
  if (timed) {
    dsteady.resize(nc);
    const double wt = (bdf2_ && step_gap2_.size() == step_gap_.size() ? 1.5 : 1.0) * rho / (dt_ * au);
    for_rows(tp, nc, [&](long lo, long hi) {
      for (Index c = lo; c < hi; ++c) {
        const double ap = val[diag_pos_[c]], rest = ap - wt * m_.vol[c];
        dsteady[c] = rest > 1e-12 * ap ? m_.vol[c] / rest : 0.0;
      }
    });
  }

  // ---- face fluxes (Rhie-Chow) ----
  // The new velocities' gradients for the carry (the boundary values extrapolated with the last).
  std::vector<double>& gnew = other;
  if (!carry_free_) {
    velocity_boundary(true);
    lsq_gradient(dim, u_.data(), 3, bu.data(), 3, gnew);
  }
  const double* const gn = gnew.data();
  double flux_scale = chunked_sum(tp, ni, [&](long lo, long hi) {
  double scale = 0.0;
  for (Index f = lo; f < hi; ++f) {
    const Index P = m_.owner[f], N = m_.neighbour[f];
    const double w = face_weight(f), coef = diff_coef(f);
    const double* s = m_.s(f);
    double ubar[3], gbar[3], e[3];
    face_velocity(f, u_.data(), gn, ubar);
    KX_UNROLL
    for (int k = 0; k < 3; ++k) {
      gbar[k] = w * gp[3 * P + k] + (1 - w) * gp[3 * N + k];
      e[k] = (m_.c(N)[k] - m_.c(P)[k]) * coef;
    }
    const double dbar = w * dcell_[P] + (1 - w) * dcell_[N];
    flux_[f] = rho * dot3(ubar, s) - rho * dbar * ((p_[N] - p_[P]) * coef - dot3(gbar, e)) + flux_[f];
    if (timed) flux_[f] += step_memory(f, dbar, w * dsteady[P] + (1 - w) * dsteady[N], au);
    scale += std::abs(flux_[f]);
  }
  return scale;
  });
  for (size_t p = 0; p < patches_.size(); ++p) {
    const Patch& pt = patches_[p];
    const auto& faces = m_.patch_faces[p];
    for (size_t i = 0; i < faces.size(); ++i) {
      const Index f = faces[i], P = m_.owner[f];
      const double* s = m_.s(f);
      if (pt.kind == BcKind::outlet) {
        const double coef = diff_coef(f);
        double e[3];
        for (int k = 0; k < 3; ++k) e[k] = (m_.x(f)[k] - m_.c(P)[k]) * coef;
        flux_[f] = rho * dot3(u_.data() + 3 * P, s) -
                   rho * dcell_[P] * ((pt.pressure - p_[P]) * coef - dot3(gp.data() + 3 * P, e)) + flux_[f];
        if (timed) flux_[f] += step_memory(f, dcell_[P], dsteady[P], au);
      } else if (pt.kind == BcKind::symmetry) {
        flux_[f] = 0.0;
      } else {
        flux_[f] = given_flux(f, pt, i);
      }
      flux_scale += std::abs(flux_[f]);
    }
  }
  Vec div;
  net_outflow(div);
  {
    double floor = 0.0;
    if (set_.reference_velocity > 0) {
      double a = 0.0;
      for (Index f = ni; f < nf; ++f) a += area(f);
      floor = 1e-3 * rho * set_.reference_velocity * a;
    }
    // Fluid (nearly) at rest has face fluxes of the size of their rounding, and so has its
    // imbalance: measured against them it never converges. The floor is a millionth of the
    // flux of the speed the boundaries drive, or with nothing driving of the viscous speed
    // nu / L across the domain, through every face.
    floor = std::max(floor, kRestShare * rho * rest * area_sum_);
    const double total = chunked_sum(tp, nc, [&](long lo, long hi) {
      double s = 0.0;
      for (long c = lo; c < hi; ++c) s += std::abs(div[c]);
      return s;
    });
    res.continuity = total / std::max({flux_scale, floor, 1e-300});
  }

  // ---- pressure correction ----
  done_with(other);  // the carried gradients
  // The factorisation is kept while the coefficients stay within 20 % of those it was
  // made with; the flux and velocity corrections use the same coefficients as the matrix,
  // so a kept factorisation only changes how fast the iterations converge.
  bool refactor = !lin_->factored || lin_->dc.size() != dc.size();
  if (!refactor)
    refactor = chunked_sum(tp, nf, [&](long lo, long hi) {
      double moved = 0.0;
      for (Index f = lo; f < hi; ++f) {
        const double old = pressure_coef(f, lin_->dc);
        if (std::abs(pressure_coef(f, dc) - old) > 0.2 * std::abs(old)) moved = 1.0;
      }
      return moved;
    }) > 0.0;
  if (refactor) {
    lin_->dc = std::move(dc);
    // The gradients' room goes before the pressure correction's multigrid is built.
    std::vector<std::vector<double>>().swap(spare_);
  }
  std::vector<double>().swap(dc);
  const std::vector<double>& dk = lin_->dc;
  auto pk = [&](Index f) { return pressure_coef(f, dk); };
  clear_matrix();
  for_rows(tp, nc, [&](long lo, long hi) {
    for (Index c = lo; c < hi; ++c) {
      for (Index j = m_.cell_start[c]; j < m_.cell_start[c + 1]; ++j) {
        const Index f = m_.cell_faces[j];
        const double a = pk(f);
        val[diag_pos_[c]] += a;
        if (f < ni) val[m_.owner[f] == c ? pos_on_[f] : pos_no_[f]] -= a;
      }
    }
  });
  if (closed_) val[diag_pos_[level_cell_]] *= 2.0;  // fixes the pressure level of a closed domain
  for_rows(tp, nc, [&](long lo, long hi) {
    for (Index c = lo; c < hi; ++c)
      if (!(val[diag_pos_[c]] > 0.0)) val[diag_pos_[c]] = 1e-30;
  });
  Vec rhs(nc), pc;
  for_rows(tp, nc, [&](long lo, long hi) { rhs.segment(lo, hi - lo) = -div.segment(lo, hi - lo); });
  const bool direct = nc <= (m_.dim == 2 ? set_.direct_limit_2d : set_.direct_limit_3d);
  if (direct) {
    if (refactor) {
      lin_->ac = A;  // symmetric: the same matrix column by column
      if (!lin_->analysed) {
        lin_->ldlt.analyzePattern(lin_->ac);
        lin_->analysed = true;
      }
      lin_->ldlt.factorize(lin_->ac);
    }
    pc = lin_->ldlt.solve(rhs);
  } else {
    if (refactor || !lin_->amg.ready()) {
      // The matrix is positive definite by construction: coarse levels that are not come from
      // coefficients run out of range, which is a diverged flow.
      try {
        lin_->amg.setup(A, pool());
      } catch (const std::runtime_error&) {
        throw Diverged("pressure");
      }
    }
    pc.resize(nc);
    for_rows(tp, nc, [&](long lo, long hi) { pc.segment(lo, hi - lo).setZero(); });
    lin_->amg.solve(rhs, pc, transient_ ? kPressureRelTransient : kPressureRelSteady, 500);
  }
  lin_->factored = true;
  // The non-orthogonal part of the corrected fluxes, on skewed meshes only (zero elsewhere).
  std::vector<double> xflux;
  if (skewed_ && pc.allFinite()) {
    std::vector<double> pkf(nf);
    for (Index f = 0; f < nf; ++f) pkf[f] = pk(f);
    xflux.assign(nf, 0.0);
    solve_skewed_correction(rhs, pkf, direct, pc, xflux);
  }
  if (!finite_within(tp, pc, 0.0)) throw Diverged("pressure");
  for_rows(tp, nf, [&](long lo, long hi) {
    for (Index f = lo; f < hi; ++f)
      flux_[f] += pk(f) * (f < ni ? pc[m_.owner[f]] - pc[m_.neighbour[f]] : pc[m_.owner[f]]) +
                  (xflux.empty() ? 0.0 : xflux[f]);
  });
  std::vector<double> gpc;
  correction_gradient(pc.data(), gpc);
  // The pressure gradient moves with the pressure: the next iteration's carried passes start
  // from it (kPressureCarrySweeps), and its boundary pressures are extrapolated with it; but
  // not on cells whose faces' centres stand far off their normals (kMovedOffset).
  const unsigned char* const moved = pmoved_.empty() ? nullptr : pmoved_.data();
  for_rows(tp, nc, [&](long lo, long hi) {
    for (Index c = lo; c < hi; ++c) {
      p_[c] += set_.alpha_p * pc[c];
      for (int k = 0; k < dim; ++k) u_[3 * c + k] -= dk[c] * gpc[3 * c + k];
      if (!moved || moved[c])
        for (int k = 0; k < dim; ++k) gp[3 * c + k] += set_.alpha_p * gpc[3 * c + k];
    }
  });
  if (set_.energy) solve_energy(res);
  if (turb_) solve_turbulence(gu);
  return res;
}

double FlowSolver::solve_scalar(std::vector<double>& phi, const std::vector<double>& gamma, double cmult,
                                const std::vector<ScalarBc>& bc, const std::vector<double>& su,
                                const std::vector<double>& sp, const std::vector<double>* old,
                                const std::vector<double>* old2, double alpha, const std::vector<double>& fixed,
                                bool bounded, std::vector<double>* kept_bv) {
  const Index nc = m_.n_cells, ni = m_.n_internal, nf = m_.n_faces;
  const double rho = fluid_.density;
  SpMat& A = lin_->a;
  double* val = A.valuePtr();
  clear_matrix();
  Vec b = Vec::Zero(nc);
  std::vector<double> own_bv, g;
  std::vector<double>& bv = kept_bv ? *kept_bv : own_bv;
  scalar_gradient(phi, bc, bv, g);
  const bool ho = set_.scheme != Scheme::upwind && !bounded;
  const bool lu = set_.scheme == Scheme::linear_upwind;
  assemble_internal(val, 1, &b, [&](Index f, double& D, double& F, double* e) {
    const Index P = m_.owner[f], N = m_.neighbour[f];
    F = flux_[f] * cmult;
    D = gamma[f] * diff_coef(f);
    const double* g_p = g.data() + 3 * P;
    const double* g_n = g.data() + 3 * N;
    face_explicit(f, 1, gamma[f], F, phi.data() + P, phi.data() + N, g_p, g_n, ho, lu, nullptr, nullptr, e);
  });
  for (Index f = ni; f < nf; ++f) {
    const Index P = m_.owner[f];
    const ScalarBc& c = bc[f - ni];
    const double F = flux_[f] * cmult;
    if (c.fixed) {
      const double D = gamma[f] * diff_coef(f);
      const double move = bounded ? boundary_offset(f, g.data() + 3 * P)
                                  : boundary_move(f, phi.data(), 1, bv.data(), 1, g.data() + 3 * P);
      double diag, rhs;
      given_face(D, F, bounded ? 0.0 : fit_sum(f), c.value, move, phi[P], diag, rhs);
      val[diag_pos_[P]] += diag;
      b[P] += rhs;
    } else {
      b[P] += c.flux;
      if (F >= 0) val[diag_pos_[P]] += F;
      else b[P] -= F * bv[f - ni];
    }
  }
  for (Index c = 0; c < nc; ++c) {
    const double V = m_.vol[c];
    b[c] += su[c] * V;
    val[diag_pos_[c]] += sp[c] * V;
    if (!transient_ || !old) continue;
    const double cdt = rho * cmult * V / dt_;
    if (bdf2_ && old2) {
      val[diag_pos_[c]] += 1.5 * cdt;
      b[c] += cdt * (2.0 * (*old)[c] - 0.5 * (*old2)[c]);
    } else {
      val[diag_pos_[c]] += cdt;
      b[c] += cdt * (*old)[c];
    }
  }
  add_continuity_error(val, cmult);
  for (Index c = 0; c < nc; ++c) {
    double& ap = val[diag_pos_[c]];
    if (!(ap > 0.0)) ap = 1e-30;
    const double extra = (1.0 - alpha) / alpha * ap;
    b[c] += extra * phi[c];
    ap /= alpha;
  }
  // Cells whose value is fixed (the specific dissipation next to walls).
  if (!fixed.empty())
    for (Index c = 0; c < nc; ++c) {
      if (!(fixed[c] == fixed[c])) continue;  // NaN: free
      // The row becomes d phi = d value (its neighbours keep their coupling to it).
      const double d = val[diag_pos_[c]];
      for (int j = A.outerIndexPtr()[c]; j < A.outerIndexPtr()[c + 1]; ++j) val[j] = 0.0;
      val[diag_pos_[c]] = d;
      b[c] = d * fixed[c];
    }
  Vec x0(nc);
  for (Index c = 0; c < nc; ++c) x0[c] = phi[c];
  double norm = 0.0;
  const double r = normalised(pool(), A, 1, &x0, &b, norm);
  Vec x = x0;
  inner_solve(pool(), A, b, x, inner_rel(), inner_floor(), kInnerMaxIter);
  if (!x.allFinite()) throw Diverged("transport equation");
  for (Index c = 0; c < nc; ++c) phi[c] = x[c];
  return r / (norm + 1e-300);
}

void FlowSolver::scalar_gradient(const std::vector<double>& phi, const std::vector<ScalarBc>& bc,
                                 std::vector<double>& bv, std::vector<double>& g) const {
  // Least squares, exact for a linear field on any cells (the Green-Gauss sum with
  // interpolated face values is not on skewed ones, and the diffusion correction takes its
  // error into the fluxes): given values on their faces, the others extrapolated along the
  // face with a first gradient, from the values bv held on entry (the last iteration's; the
  // cells' own when it has none). Started afresh each time, the extrapolated values stayed a
  // pass behind a linear field's and the heat flow through tetrahedra 0.5 % off.
  const Index ni = m_.n_internal, nf = m_.n_faces;
  const bool fresh = bv.size() != static_cast<size_t>(nf - ni);
  bv.resize(nf - ni);
  for (Index f = ni; f < nf; ++f)
    if (bc[f - ni].fixed) bv[f - ni] = bc[f - ni].value;
    else if (fresh) bv[f - ni] = phi[m_.owner[f]];
  lsq_gradient(phi, bv, g);
  for (Index f = ni; f < nf; ++f) {
    if (bc[f - ni].fixed) continue;
    const Index c = m_.owner[f];
    double n[3], d[3];
    for (int j = 0; j < 3; ++j) {
      n[j] = m_.s(f)[j] / area(f);
      d[j] = m_.x(f)[j] - m_.c(c)[j];
    }
    bv[f - ni] = extrap_tangential(phi[c], g.data() + 3 * c, d, n);
  }
  lsq_gradient(phi, bv, g);
}

double FlowSolver::boundary_offset(Index f, const double* g) const {
  if (steep_[f]) return 0.0;
  const double* s = m_.s(f);
  const double* x = m_.x(f);
  const double* c = m_.c(m_.owner[f]);
  const double ss = dot3(s, s);
  double d[3];
  for (int k = 0; k < 3; ++k) d[k] = x[k] - c[k];
  const double dn = dot3(d, s) / ss;
  for (int k = 0; k < 3; ++k) d[k] -= dn * s[k];
  return dot3(g, d);
}

std::vector<FlowSolver::ScalarBc> FlowSolver::energy_bc() const {
  const Index ni = m_.n_internal, nb = m_.n_faces - ni;
  std::vector<ScalarBc> bc(nb);
  for (size_t p = 0; p < patches_.size(); ++p) {
    const Patch& pt = patches_[p];
    for (Index f : m_.patch_faces[p]) {
      ScalarBc& c = bc[f - ni];
      if (pt.kind == BcKind::wall && pt.temperature) {
        c.fixed = true;
        c.value = *pt.temperature;
      } else if (pt.kind == BcKind::wall && pt.heat_flux) {
        c.flux = *pt.heat_flux * area(f);
      } else if (pt.kind == BcKind::inlet) {
        c.fixed = true;
        c.value = pt.temperature ? *pt.temperature : fluid_.reference_temperature;
      }
    }
  }
  return bc;
}

void FlowSolver::solve_energy(Residuals& res) {
  const Index nc = m_.n_cells, ni = m_.n_internal, nf = m_.n_faces;
  const double k = fluid_.conductivity, cp = fluid_.specific_heat;
  std::vector<double> gamma(nf, k);
  if (turb_)
    for (Index f = 0; f < ni; ++f) {
      const double w = face_weight(f);
      gamma[f] = k + cp * (w * mut_[m_.owner[f]] + (1 - w) * mut_[m_.neighbour[f]]) / kPrandtlTurbulent;
    }
  const std::vector<ScalarBc> bc = energy_bc();
  std::vector<double> zero(nc, 0.0);
  res.energy = solve_scalar(t_, gamma, cp, bc, zero, zero, &t_old_, have_old2_ ? &t_old2_ : nullptr, set_.alpha_t, {}, false,
                            &t_bv_);
}

// ---- k-omega SST ----

namespace {
constexpr double kBetaStar = 0.09, kA1 = 0.31, kKappa = 0.41, kE = 9.8;
constexpr double kSigmaK1 = 0.85, kSigmaW1 = 0.5, kBeta1 = 0.075, kGamma1 = 5.0 / 9.0;
constexpr double kSigmaK2 = 1.0, kSigmaW2 = 0.856, kBeta2 = 0.0828, kGamma2 = 0.44;
}  // namespace

void FlowSolver::set_turbulence(bool wall_functions) {
  turb_ = true;
  wall_functions_ = wall_functions;
  turb_started_ = false;
  wall_ready_ = false;
}

void FlowSolver::wall_distance_setup() {
  const Index nc = m_.n_cells;
  wall_ready_ = true;
  // Wall distance: the distance to the nearest wall face centre, and the normal distance
  // for the cells on a wall.
  std::vector<Index> wall_faces;
  for (size_t p = 0; p < patches_.size(); ++p)
    if (patches_[p].kind == BcKind::wall)
      wall_faces.insert(wall_faces.end(), m_.patch_faces[p].begin(), m_.patch_faces[p].end());
  y_.assign(nc, 1e30);
  wall_cell_.assign(nc, -1);
  // Each wall face as segments (2D) or triangles about its centre (3D).
  std::vector<Triangle> pieces;
  for (Index f : wall_faces) {
    const Index i = f - m_.n_internal;
    const Id* nd = m_.bnodes.data() + m_.bnodes_start[i];
    const Index n = m_.bnodes_start[i + 1] - m_.bnodes_start[i];
    auto at = [&](Index v) {
      const double* x = boundary_node(v);
      return std::array<double, 3>{x[0], x[1], x[2]};
    };
    if (m_.dim == 2) {
      pieces.push_back({at(nd[0]), at(nd[1]), at(nd[1])});
    } else {
      std::array<double, 3> xc = {m_.x(f)[0], m_.x(f)[1], m_.x(f)[2]};
      for (Index j = 0; j < n; ++j) pieces.push_back({xc, at(nd[j]), at(nd[(j + 1) % n])});
    }
  }
  y_ = nearest_distances(pieces, m_.cc.data(), nc, pool());
  for (Index f : wall_faces) {
    const Index c = m_.owner[f];
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = m_.c(c)[k] - m_.x(f)[k];
    const double yn = std::abs(dot3(d, m_.s(f))) / area(f);
    if (wall_cell_[c] < 0 || yn < y_[c]) {
      y_[c] = yn;
      wall_cell_[c] = f;
    }
  }
  if (wall_faces.empty()) std::fill(y_.begin(), y_.end(), 1e30);
}

void FlowSolver::reset_turbulence() {
  const Index nc = m_.n_cells;
  const double rho = fluid_.density, mu = fluid_.viscosity;
  // Free-stream level from the inlets (or the reference velocity): k = 1.5 (I U)^2 and an
  // eddy viscosity of ten times the molecular one.
  double uref = set_.reference_velocity, inten = 0.05;
  for (size_t p = 0; p < patches_.size(); ++p) {
    if (patches_[p].kind != BcKind::inlet) continue;
    inten = patches_[p].intensity;
    for (size_t i = 0; i < m_.patch_faces[p].size(); ++i)
      uref = std::max(uref, std::sqrt(dot3(patches_[p].u.data() + 3 * i, patches_[p].u.data() + 3 * i)));
  }
  if (!(uref > 0)) uref = 1.0;
  const double k0 = std::max(1.5 * inten * inten * uref * uref, 1e-10);
  const double w0 = rho * k0 / (10.0 * mu);
  k_.assign(nc, k0);
  w_.assign(nc, w0);
  mut_.assign(nc, 10.0 * mu);
  k_old_ = k_old2_ = k_;
  w_old_ = w_old2_ = w_;
}

double FlowSolver::wall_viscosity(Index f, BcKind kind) const {
  const double mu = fluid_.viscosity;
  if (!turb_) return mu;
  const Index c = m_.owner[f];
  if (kind != BcKind::wall) return kind == BcKind::inlet ? mu + mut_[c] : mu;
  if (!wall_functions_) return mu;
  // Log-law wall viscosity when the first cell lies in the log layer.
  const double rho = fluid_.density;
  const double ystar = rho * std::pow(kBetaStar, 0.25) * std::sqrt(std::max(k_[c], 0.0)) * y_[c] / mu;
  if (ystar <= 11.25) return mu;
  return mu * ystar * kKappa / std::log(kE * ystar);
}

void FlowSolver::solve_turbulence(const std::vector<double>& gu) {
  const Index nc = m_.n_cells, ni = m_.n_internal, nf = m_.n_faces, nb = nf - ni;
  const int dim = m_.dim;
  const double rho = fluid_.density, mu = fluid_.viscosity, nu = mu / rho;
  // Strain rate magnitude S = sqrt(2 Sij Sij).
  std::vector<double> s2(nc, 0.0);
  for (Index c = 0; c < nc; ++c) {
    double sum = 0.0;
    for (int i = 0; i < dim; ++i)
      for (int j = 0; j < dim; ++j) {
        const double sij = 0.5 * (gu[3 * (dim * c + i) + j] + gu[3 * (dim * c + j) + i]);
        sum += sij * sij;
      }
    s2[c] = 2.0 * sum;
  }
  // Blending functions from the gradients of k and omega.
  std::vector<double> bk(nb), bw(nb), gk, gw;
  for (Index f = ni; f < nf; ++f) {
    bk[f - ni] = k_[m_.owner[f]];
    bw[f - ni] = w_[m_.owner[f]];
  }
  gradient(k_, bk, gk);
  gradient(w_, bw, gw);
  std::vector<double> f1(nc), f2(nc), cross(nc);
  for (Index c = 0; c < nc; ++c) {
    const double k = std::max(k_[c], 1e-16), w = std::max(w_[c], 1e-16), y = y_[c];
    const double dkdw = dot3(gk.data() + 3 * c, gw.data() + 3 * c);
    cross[c] = 2.0 * rho * kSigmaW2 / w * dkdw;
    const double cd = std::max(cross[c], 1e-10);
    const double a = std::sqrt(k) / (kBetaStar * w * y), bb = 500.0 * nu / (y * y * w);
    const double arg1 = std::min(std::max(a, bb), 4.0 * rho * kSigmaW2 * k / (cd * y * y));
    f1[c] = std::tanh(std::pow(arg1, 4));
    const double arg2 = std::max(2.0 * a, bb);
    f2[c] = std::tanh(arg2 * arg2);
  }
  auto blend = [&](Index c, double a1, double a2) { return f1[c] * a1 + (1 - f1[c]) * a2; };
  // Boundary conditions: inlet values fixed, zero gradient elsewhere; k = 0 on walls
  // (zero gradient with wall functions).
  double inten = 0.05, uin = 0.0;
  std::vector<ScalarBc> bck(nb), bcw(nb);
  for (size_t p = 0; p < patches_.size(); ++p) {
    const Patch& pt = patches_[p];
    for (size_t i = 0; i < m_.patch_faces[p].size(); ++i) {
      const Index f = m_.patch_faces[p][i];
      if (pt.kind == BcKind::inlet) {
        inten = pt.intensity;
        uin = std::sqrt(dot3(pt.u.data() + 3 * i, pt.u.data() + 3 * i));
        const double kin = std::max(1.5 * inten * inten * uin * uin, 1e-10);
        bck[f - ni] = ScalarBc{true, kin, 0.0};
        bcw[f - ni] = ScalarBc{true, rho * kin / (10.0 * mu), 0.0};
      } else if (pt.kind == BcKind::wall && !wall_functions_) {
        bck[f - ni] = ScalarBc{true, 0.0, 0.0};
      }
    }
  }
  std::vector<double> gk_f(nf), gw_f(nf);
  for (Index f = 0; f < nf; ++f) {
    const Index P = m_.owner[f];
    if (f < ni) {
      const Index N = m_.neighbour[f];
      const double w = face_weight(f);
      gk_f[f] = mu + w * mut_[P] * blend(P, kSigmaK1, kSigmaK2) + (1 - w) * mut_[N] * blend(N, kSigmaK1, kSigmaK2);
      gw_f[f] = mu + w * mut_[P] * blend(P, kSigmaW1, kSigmaW2) + (1 - w) * mut_[N] * blend(N, kSigmaW1, kSigmaW2);
    } else {
      const BcKind kind = patches_[m_.patch[f - ni]].kind;
      gk_f[f] = mu + (kind == BcKind::wall ? 0.0 : mut_[P] * blend(P, kSigmaK1, kSigmaK2));
      gw_f[f] = mu + (kind == BcKind::wall ? 0.0 : mut_[P] * blend(P, kSigmaW1, kSigmaW2));
    }
  }
  // Sources: production limited to 10 beta* k omega; destruction implicit.
  std::vector<double> suk(nc), spk(nc), suw(nc), spw(nc), fixed_w(nc, std::nan(""));
  for (Index c = 0; c < nc; ++c) {
    const double k = std::max(k_[c], 0.0), w = std::max(w_[c], 1e-16);
    const double pk = std::min(mut_[c] * s2[c], 10.0 * kBetaStar * rho * k * w);
    suk[c] = pk;
    spk[c] = kBetaStar * rho * w;
    const double gamma = blend(c, kGamma1, kGamma2), beta = blend(c, kBeta1, kBeta2);
    suw[c] = gamma * rho * s2[c] * std::min(1.0, pk / std::max(mut_[c] * s2[c], 1e-300)) +
             std::max((1 - f1[c]) * cross[c], 0.0);
    spw[c] = beta * rho * w + std::max(-(1 - f1[c]) * cross[c], 0.0) / w;
    if (wall_cell_[c] >= 0) {
      const double yw = y_[c];
      const double wvis = 6.0 * nu / (kBeta1 * yw * yw);
      if (wall_functions_) {
        const double wlog = std::sqrt(k) / (std::pow(kBetaStar, 0.25) * kKappa * yw);
        // Production in the wall cell from the log-law wall shear.
        const double ystar = rho * std::pow(kBetaStar, 0.25) * std::sqrt(k) * yw / mu;
        fixed_w[c] = ystar > 11.25 ? wlog : wvis;
        if (ystar > 11.25) {
          const Index f = wall_cell_[c];
          const Patch& pt = patches_[m_.patch[f - ni]];
          const size_t i = std::find(m_.patch_faces[m_.patch[f - ni]].begin(), m_.patch_faces[m_.patch[f - ni]].end(), f) -
                           m_.patch_faces[m_.patch[f - ni]].begin();
          double v[3], n[3];
          for (int j = 0; j < 3; ++j) {
            v[j] = u_[3 * c + j] - pt.u[3 * i + j];
            n[j] = m_.s(f)[j] / area(f);
          }
          const double vn = dot3(v, n);
          double vt2 = 0.0;
          for (int j = 0; j < 3; ++j) vt2 += (v[j] - vn * n[j]) * (v[j] - vn * n[j]);
          const double tau = wall_viscosity(f, BcKind::wall) * std::sqrt(vt2) / yw;
          suk[c] = tau * std::pow(kBetaStar, 0.25) * std::sqrt(k) / (kKappa * yw);
        }
      } else {
        // The viscous-sublayer value, blended with the log-layer one so that a first cell
        // too far from the wall still gets a sensible dissipation rate.
        const double wlog = std::sqrt(k) / (std::pow(kBetaStar, 0.25) * kKappa * yw);
        fixed_w[c] = std::sqrt(wvis * wvis + wlog * wlog);
      }
    }
  }
  // Upwind convection keeps k and omega positive.
  solve_scalar(k_, gk_f, 1.0, bck, suk, spk, &k_old_, have_old2_ ? &k_old2_ : nullptr, kAlphaTurb, {}, true);
  solve_scalar(w_, gw_f, 1.0, bcw, suw, spw, &w_old_, have_old2_ ? &w_old2_ : nullptr, kAlphaTurb, fixed_w, true);
  for (Index c = 0; c < nc; ++c) {
    k_[c] = std::max(k_[c], 1e-14);
    w_[c] = std::max(w_[c], 1e-14);
    // Eddy viscosity with the SST limiter on the strain rate.
    const double mt = rho * kA1 * k_[c] / std::max(kA1 * w_[c], std::sqrt(s2[c]) * f2[c]);
    mut_[c] = std::min(mt, 1e5 * mu);
  }
}

double FlowSolver::mass_flow(int p) const {
  double s = 0.0;
  for (Index f : m_.patch_faces[p]) s += flux_[f];
  return s;
}

double FlowSolver::boundary_pressure(Index f, const Patch& pt) const {
  if (pt.kind == BcKind::outlet) return pt.pressure;
  const Index c = m_.owner[f];
  double d[3], n[3];
  for (int k = 0; k < 3; ++k) {
    d[k] = m_.x(f)[k] - m_.c(c)[k];
    n[k] = m_.s(f)[k] / area(f);
  }
  // Walls: along the face only (no normal gradient), as the pressure across a wall's
  // viscous layer; symmetry planes likewise, as the pressure is mirrored across them;
  // elsewhere with the whole gradient. (With the whole gradient on a symmetry plane, the
  // needle-like cells lying along it took their long offset to the face's centre times a
  // gradient that these values feed back into: a channel on tetrahedra of aspect 60 between
  // two such planes gave its pressure drop 5 % low, one of aspect 150 its cell pressures
  // 13 % of the drop off a line.)
  const bool along = pt.kind == BcKind::wall || pt.kind == BcKind::symmetry;
  const double v = along ? extrap_tangential(p_[c], gp_.data() + 3 * c, d, n) : p_[c] + dot3(gp_.data() + 3 * c, d);
  // Kept within the pressures of the cell and its neighbours, widened by their spread on each
  // side: on a flat cell lying along the wall the offset to the face is almost tangential,
  // and the extrapolation with the cell's own gradient, which these values feed back into,
  // grows without bound. (Within the spread itself is too tight: on needle-like tetrahedra
  // along a channel's walls the true wall pressure lies beyond it.)
  double lo, hi;
  neighbour_range(c, p_.data(), 1, 1, &lo, &hi);
  const double spread = hi - lo;
  return std::clamp(v, lo - spread, hi + spread);
}

double FlowSolver::speed_bound() const {
  // The fastest speed anything gives the flow: the walls' and inlets' velocities, the initial
  // and reference velocities, the speed the outlets' pressure differences drive
  // (sqrt(2 dp / rho)) and that of a fall across the whole domain under gravity (its
  // buoyancy as large as the temperatures make it). No flow is a million times faster.
  double u = std::max(initial_speed_, set_.reference_velocity);
  double pmin = std::numeric_limits<double>::infinity(), pmax = -pmin;
  for (const Patch& pt : patches_) {
    for (size_t i = 0; i + 2 < pt.u.size(); i += 3) u = std::max(u, std::sqrt(dot3(pt.u.data() + i, pt.u.data() + i)));
    if (pt.kind == BcKind::outlet) {
      pmin = std::min(pmin, pt.pressure);
      pmax = std::max(pmax, pt.pressure);
    }
  }
  if (pmax > pmin) u = std::max(u, std::sqrt(2.0 * (pmax - pmin) / fluid_.density));
  const double g = std::sqrt(dot3(set_.gravity.data(), set_.gravity.data()));
  if (g > 0.0) {
    double l2 = 0.0;
    for (int k = 0; k < 3; ++k) l2 += (box_hi_[k] - box_lo_[k]) * (box_hi_[k] - box_lo_[k]);
    double dt = 0.0;
    if (set_.energy && fluid_.expansion != 0.0)
      for (double t : t_) dt = std::max(dt, std::abs(t - fluid_.reference_temperature));
    u = std::max(u, std::sqrt(g * std::sqrt(l2) * std::max(1.0, std::abs(fluid_.expansion) * dt)));
  }
  return std::isfinite(u) ? 1e6 * u : 0.0;
}

double FlowSolver::rest_speed() const {
  double l2 = 0.0;
  for (int k = 0; k < 3; ++k) l2 += (box_hi_[k] - box_lo_[k]) * (box_hi_[k] - box_lo_[k]);
  const double viscous = l2 > 0.0 ? fluid_.viscosity / (fluid_.density * std::sqrt(l2)) : 0.0;
  // The outlets' pressure level: rounding drives face fluxes in proportion to it.
  double level = 0.0;
  for (const Patch& pt : patches_)
    if (pt.kind == BcKind::outlet) level = std::max(level, std::sqrt(2.0 * std::abs(pt.pressure) / fluid_.density));
  return std::max({1e-6 * speed_bound(), viscous, level});
}

void FlowSolver::neighbour_range(Index c, const double* phi, int stride, int n, double* lo, double* hi) const {
  for (int q = 0; q < n; ++q) lo[q] = hi[q] = phi[stride * c + q];
  for (Index j = m_.cell_start[c]; j < m_.cell_start[c + 1]; ++j) {
    const Index g = m_.cell_faces[j];
    if (g >= m_.n_internal) continue;
    const double* v = phi + stride * (m_.owner[g] == c ? m_.neighbour[g] : m_.owner[g]);
    for (int q = 0; q < n; ++q) {
      lo[q] = std::min(lo[q], v[q]);
      hi[q] = std::max(hi[q], v[q]);
    }
  }
}

void FlowSolver::wall_slip(Index f, const double* uw, const double* up, const double* move, double* out) const {
  // A no-slip wall takes no normal viscous stress (continuity makes the normal velocity's
  // normal gradient vanish there): the shear is the tangential velocity difference over the
  // normal distance, the velocity taken on the face's normal at the cell centre's distance
  // (wall_move), the move limited to the difference itself.
  const int dim = m_.dim;
  double n[3], diff[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) n[k] = m_.s(f)[k] / area(f);
  double d2 = 0.0, m2 = 0.0;
  for (int k = 0; k < dim; ++k) {
    diff[k] = up[k] - uw[k];
    d2 += diff[k] * diff[k];
    if (move) m2 += move[k] * move[k];
  }
  if (move) {
    const double scale = m2 > d2 ? std::sqrt(d2 / m2) : 1.0;
    for (int k = 0; k < dim; ++k) diff[k] += scale * move[k];
  }
  const double un = dot3(diff, n);
  for (int k = 0; k < 3; ++k) out[k] = diff[k] - un * n[k];
}

// The largest sum of a boundary fit's weights (of the differences from the owner's value).
constexpr double kFitWeights = 4.0;

void FlowSolver::build_boundary_fit() {
  // On cells lying off a boundary face's normal the least-squares gradient's part along the
  // face carries the error of the profile's curvature across it, and at a no-slip wall the
  // slope along it is of the order of the distance to it, as that error is: moved with it,
  // a developed channel's wall shear on rows shifted by 0.4 cells went 0.2 % further off (a
  // third more), and 2D walls took no move at all (Stokes flow's wall force over one-way
  // triangles 0.14 % off at 32^2, 0.003 % now). A quadratic fit over the cell's neighbours,
  // theirs and the given values on their faces moves any quadratic field exactly; where
  // those do not fix it (corners), a linear fit over them.
  const int dim = m_.dim, nq = dim == 2 ? 5 : 9;
  const Index ni = m_.n_internal, nb = m_.n_faces - ni;
  fit_kinds_.assign(patches_.size(), 0);
  for (size_t p = 0; p < patches_.size(); ++p) fit_kinds_[p] = static_cast<int>(patches_[p].kind);
  fit_start_.assign(static_cast<size_t>(nb) + 1, 0);
  fit_at_.clear();
  fit_w_.clear();
  auto given = [&](Index e) {
    const BcKind k = patches_[m_.patch[e - ni]].kind;
    return k == BcKind::wall || k == BcKind::inlet;
  };
  auto other = [&](Index e, Index c) { return m_.owner[e] == c ? m_.neighbour[e] : m_.owner[e]; };
  std::vector<Id> at;
  std::vector<double> rows;
  for (Index b = 0; b < nb; ++b) {
    const Index f = ni + b;
    fit_start_[b + 1] = fit_start_[b];
    if (!given(f) || steep_[f]) continue;
    const Index c = m_.owner[f];
    // The foot of the face's normal at the centre's distance, from the centre.
    const double* s = m_.s(f);
    double foot[3];
    for (int k = 0; k < 3; ++k) foot[k] = m_.x(f)[k] - m_.c(c)[k];
    const double dn = dot3(foot, s) / dot3(s, s);
    for (int k = 0; k < 3; ++k) foot[k] -= dn * s[k];
    at.clear();
    std::vector<Id> ring;
    for (Index j = m_.cell_start[c]; j < m_.cell_start[c + 1]; ++j) {
      const Index e = m_.cell_faces[j];
      if (e < ni) ring.push_back(static_cast<Id>(other(e, c)));
      else if (given(e)) at.push_back(static_cast<Id>(-1 - e));
    }
    const size_t first = ring.size();
    for (size_t r = 0; r < first; ++r)
      for (Index j = m_.cell_start[ring[r]]; j < m_.cell_start[ring[r] + 1]; ++j) {
        const Index e = m_.cell_faces[j];
        if (e < ni) {
          const Id o = static_cast<Id>(other(e, ring[r]));
          if (o != c && std::find(ring.begin(), ring.end(), o) == ring.end()) ring.push_back(o);
        } else if (given(e)) {
          at.push_back(static_cast<Id>(-1 - e));
        }
      }
    at.insert(at.end(), ring.begin(), ring.end());
    // Rows sqrt(w) (d, d d^T) in units of the farthest offset, w = 1 / |d|^2.
    const Index m = static_cast<Index>(at.size());
    double far = 0.0;
    std::vector<double> d(3 * m);
    for (Index j = 0; j < m; ++j) {
      const double* x = at[j] >= 0 ? m_.c(at[j]) : m_.x(-1 - at[j]);
      for (int k = 0; k < 3; ++k) d[3 * j + k] = x[k] - m_.c(c)[k];
      far = std::max(far, dot3(&d[3 * j], &d[3 * j]));
    }
    far = std::sqrt(far);
    if (!(far > 0.0)) continue;
    auto basis = [&](const double* v, double* row) {
      int q = 0;
      for (int k = 0; k < dim; ++k) row[q++] = v[k] / far;
      for (int k = 0; k < dim; ++k)
        for (int l = k; l < dim; ++l) row[q++] = v[k] * v[l] / (far * far);
    };
    Eigen::MatrixXd A(m, nq);
    Eigen::VectorXd sw(m), ell(nq);
    double row[9];
    for (Index j = 0; j < m; ++j) {
      sw[j] = far / std::sqrt(std::max(dot3(&d[3 * j], &d[3 * j]), 1e-300 * far * far));
      basis(&d[3 * j], row);
      for (int q = 0; q < nq; ++q) A(j, q) = sw[j] * row[q];
    }
    basis(foot, row);
    for (int q = 0; q < nq; ++q) ell[q] = row[q];
    // At an inlet the normal velocity changes across the face as continuity makes it, and the
    // one-sided difference D (u_b - u_P) misses half the normal curvature over the centre's
    // distance, a viscous force of the order of one per volume on the cells along it, which
    // the pressure there takes up: with it taken off, D (u_b - u_P - move) is the viscous flux
    // mu |S| du/dn at the face for any quadratic field. (A wall's is the shear of the
    // tangential difference, wall_slip.)
    const bool curved = patches_[m_.patch[b]].kind == BcKind::inlet;
    if (curved) {
      double across[3];
      for (int k = 0; k < 3; ++k) across[k] = dn * s[k];
      basis(across, row);
      for (int q = dim; q < nq; ++q) ell[q] -= row[q];
    }
    // On the face's normal already (to round-off), with nothing else to take: nothing to move.
    if (!curved && !(ell.head(dim).norm() > 1e-9)) continue;
    // The least-norm fit, taken where it fixes the value at the foot: the directions its
    // points do not span (a single layer of cells across a width) must not reach the foot.
    Eigen::VectorXd w;
    for (const int cols : {nq, dim}) {
      Eigen::CompleteOrthogonalDecomposition<Eigen::MatrixXd> cod;
      cod.setThreshold(1e-9);
      cod.compute(A.leftCols(cols));
      const Eigen::VectorXd t = cod.pseudoInverse().transpose() * ell.head(cols);
      if ((A.leftCols(cols).transpose() * t - ell.head(cols)).norm() > 1e-6 * ell.head(cols).norm()) continue;
      // A fit all but fixed by its points (as many as its terms, nearly dependent) weighs
      // them wildly: the sphere's tetrahedra up to 120 times the differences, against at
      // most 2 on nearly every face.
      if ((t.array() * sw.array()).abs().sum() > kFitWeights) continue;
      w = t;
      break;
    }
    if (w.size() == 0) continue;
    for (Index j = 0; j < m; ++j) {
      fit_at_.push_back(at[j]);
      fit_w_.push_back(w[j] * sw[j]);
    }
    fit_start_[b + 1] = static_cast<Id>(fit_at_.size());
  }
}

double FlowSolver::boundary_move(Index f, const double* phi, int stride, const double* bval, int bstride,
                                 const double* g) const {
  const Index b = f - m_.n_internal;
  if (fit_start_.empty() || fit_start_[b] == fit_start_[b + 1]) return g ? boundary_offset(f, g) : 0.0;
  const double own = phi[stride * static_cast<size_t>(m_.owner[f])];
  double move = 0.0;
  for (Id j = fit_start_[b]; j < fit_start_[b + 1]; ++j) {
    const Id a = fit_at_[j];
    const double v = a >= 0 ? phi[stride * static_cast<size_t>(a)] : bval[bstride * static_cast<size_t>(-1 - a - m_.n_internal)];
    move += fit_w_[j] * (v - own);
  }
  return move;
}

double FlowSolver::fit_sum(Index f) const {
  const Index b = f - m_.n_internal;
  if (fit_start_.empty()) return 0.0;
  double sum = 0.0;
  for (Id j = fit_start_[b]; j < fit_start_[b + 1]; ++j) sum += fit_w_[j];
  return sum;
}

void FlowSolver::velocity_moves(const double* bu, const std::vector<double>& gu) {
  const Index ni = m_.n_internal, nb = m_.n_faces - ni;
  bool same = fit_kinds_.size() == patches_.size() && !fit_start_.empty();
  for (size_t p = 0; same && p < patches_.size(); ++p) same = fit_kinds_[p] == static_cast<int>(patches_[p].kind);
  if (!same) build_boundary_fit();
  wall_move_.assign(3 * static_cast<size_t>(nb), 0.0);
  const int dim = m_.dim;
  for_boundary_faces([&](Index f, size_t p, size_t) {
    if (patches_[p].kind != BcKind::wall && patches_[p].kind != BcKind::inlet) return;
    const Index c = m_.owner[f];
    for (int k = 0; k < dim; ++k)
      wall_move_[3 * (f - ni) + k] = boundary_move(f, u_.data() + k, 3, bu + k, 3, gu.empty() ? nullptr : gu.data() + 3 * (dim * c + k));
  });
}

Force FlowSolver::force(int p) const {
  Force out;
  const Patch& pt = patches_[p];
  const auto& faces = m_.patch_faces[p];
  for (size_t i = 0; i < faces.size(); ++i) {
    const Index f = faces[i], c = m_.owner[f];
    const double* s = m_.s(f);
    const double pf = boundary_pressure(f, pt);
    for (int k = 0; k < 3; ++k) out.pressure[k] += pf * s[k];
    if (pt.kind == BcKind::wall) {
      // The same wall shear as the momentum equation's.
      const double D = wall_viscosity(f, BcKind::wall) * diff_coef(f);
      double slip[3];
      wall_slip(f, pt.u.data() + 3 * i, u_.data() + 3 * c, wall_move(f), slip);
      for (int k = 0; k < 3; ++k) out.viscous[k] += D * slip[k];
    }
  }
  for (int k = 0; k < 3; ++k) out.total[k] = out.pressure[k] + out.viscous[k];
  return out;
}

double FlowSolver::max_courant(double dt) const {
  const Index ni = m_.n_internal;
  std::vector<double> out(m_.n_cells, 0.0);
  for (Index f = 0; f < m_.n_faces; ++f) {
    const double a = std::abs(flux_[f]);
    out[m_.owner[f]] += a;
    if (f < ni) out[m_.neighbour[f]] += a;
  }
  double most = 0.0;
  for (Index c = 0; c < m_.n_cells; ++c) most = std::max(most, 0.5 * dt * out[c] / (fluid_.density * m_.vol[c]));
  return most;
}

double FlowSolver::normal_share(int p, const std::array<double, 3>& u) const {
  const double speed = std::sqrt(dot3(u.data(), u.data()));
  if (!(speed > 0.0)) return 0.0;
  double most = 0.0;
  for (Index f : m_.patch_faces[p]) most = std::max(most, std::abs(dot3(u.data(), m_.s(f))) / (area(f) * speed));
  return most;
}

double FlowSolver::given_outflow() const {
  double q = 0.0;
  for (size_t p = 0; p < patches_.size(); ++p)
    if (patches_[p].kind == BcKind::wall || patches_[p].kind == BcKind::inlet)
      for (size_t i = 0; i < m_.patch_faces[p].size(); ++i)
        q += fluid_.density * dot3(patches_[p].u.data() + 3 * i, m_.s(m_.patch_faces[p][i]));
  return q;
}

double FlowSolver::integration_bound() const {
  double bound = 0.0;
  for (size_t p = 0; p < patches_.size(); ++p) {
    const Patch& pt = patches_[p];
    if (pt.kind != BcKind::wall && pt.kind != BcKind::inlet) continue;
    const auto& faces = m_.patch_faces[p];
    const auto nodes = patch_face_nodes(static_cast<int>(p));
    std::vector<double> un(faces.size());
    for (size_t i = 0; i < faces.size(); ++i)
      un[i] = dot3(pt.u.data() + 3 * i, m_.s(faces[i])) / std::max(area(faces[i]), 1e-300);
    // The faces about each node, as (node, face) pairs in node order.
    std::vector<std::pair<Index, size_t>> at;
    for (size_t i = 0; i < faces.size(); ++i)
      for (Index v : nodes[i]) at.emplace_back(v, i);
    std::sort(at.begin(), at.end());
    std::vector<size_t> around;
    for (size_t i = 0; i < faces.size(); ++i) {
      around.clear();
      for (Index v : nodes[i])
        for (auto it = std::lower_bound(at.begin(), at.end(), std::make_pair(v, size_t(0)));
             it != at.end() && it->first == v; ++it)
          if (it->second != i) around.push_back(it->second);
      std::sort(around.begin(), around.end());
      around.erase(std::unique(around.begin(), around.end()), around.end());
      if (around.empty()) continue;
      double mean = 0.0;
      for (size_t j : around) mean += un[j];
      mean /= static_cast<double>(around.size());
      bound += fluid_.density * area(faces[i]) * std::abs(mean - un[i]);
    }
  }
  return bound;
}

std::vector<std::array<double, 2>> FlowSolver::wall_overhang(double beyond) const {
  // The foot of the normal from the owner's centre to the face's plane, measured from the
  // face's centre along the wall against the distance from that centre to the face's edge
  // in the same direction: above 1 the foot lies beyond the face.
  const Index ni = m_.n_internal;
  std::vector<std::array<double, 2>> out(patches_.size(), {0.0, 0.0});
  for (size_t p = 0; p < patches_.size(); ++p) {
    if (patches_[p].kind != BcKind::wall) continue;
    double most = 0.0, over = 0.0, all = 0.0;
    for (Index f : m_.patch_faces[p]) {
      all += area(f);
      const double* x = m_.x(f);
      double n[3], t[3];
      for (int k = 0; k < 3; ++k) n[k] = m_.s(f)[k] / area(f);
      for (int k = 0; k < 3; ++k) t[k] = m_.c(m_.owner[f])[k] - x[k];
      const double tn = dot3(t, n);
      for (int k = 0; k < 3; ++k) t[k] -= tn * n[k];
      const double off = std::sqrt(dot3(t, t));
      if (!(off > 0.0)) continue;
      const Id* nodes = m_.bnodes.data() + m_.bnodes_start[f - ni];
      const Id count = m_.bnodes_start[f - ni + 1] - m_.bnodes_start[f - ni];
      // Each edge (in 2D each end of the segment) bounds the face by the line through it
      // square to it in the face's plane; the nearest such line along t is the face's edge.
      double reach = std::numeric_limits<double>::infinity();
      const int edges = m_.dim == 2 ? 2 : static_cast<int>(count);
      for (int e = 0; e < edges; ++e) {
        const double* a = boundary_node(nodes[e]);
        double out[3];
        if (m_.dim == 2) {
          for (int k = 0; k < 3; ++k) out[k] = a[k] - x[k];
        } else {
          const double* b = boundary_node(nodes[(e + 1) % count]);
          double along[3], mid[3];
          for (int k = 0; k < 3; ++k) along[k] = b[k] - a[k];
          for (int k = 0; k < 3; ++k) mid[k] = 0.5 * (a[k] + b[k]) - x[k];
          // In the plane, square to the edge, pointing away from the face's centre.
          const double w = dot3(mid, along) / std::max(dot3(along, along), 1e-300);
          for (int k = 0; k < 3; ++k) out[k] = mid[k] - w * along[k];
        }
        const double d2 = dot3(out, out), towards = dot3(t, out) / off;
        if (towards > 0.0 && d2 > 0.0) reach = std::min(reach, d2 / towards);
      }
      if (!std::isfinite(reach)) continue;
      most = std::max(most, off / reach);
      if (off > beyond * reach) over += area(f);
    }
    out[p] = {most, all > 0.0 ? over / all : 0.0};
  }
  return out;
}

std::vector<std::array<double, 2>> FlowSolver::y_plus() const {
  std::vector<std::array<double, 2>> out(patches_.size(), {0.0, 0.0});
  const double rho = fluid_.density, nu = fluid_.viscosity / rho;
  for (size_t p = 0; p < patches_.size(); ++p) {
    const Patch& pt = patches_[p];
    if (pt.kind != BcKind::wall || m_.patch_faces[p].empty()) continue;
    double lo = std::numeric_limits<double>::infinity(), hi = 0.0;
    const auto& faces = m_.patch_faces[p];
    for (size_t i = 0; i < faces.size(); ++i) {
      const Index f = faces[i], c = m_.owner[f];
      // The wall shear as force() takes it, over the face's area; y the centre's distance.
      const double D = wall_viscosity(f, BcKind::wall) * diff_coef(f);
      double slip[3];
      wall_slip(f, pt.u.data() + 3 * i, u_.data() + 3 * c, wall_move(f), slip);
      const double tau = D * std::sqrt(dot3(slip, slip)) / area(f);
      const double y = area(f) / diff_coef(f);
      const double yp = y * std::sqrt(tau / rho) / nu;
      lo = std::min(lo, yp);
      hi = std::max(hi, yp);
    }
    out[p] = {lo, hi};
  }
  return out;
}

double FlowSolver::heat_flow(int p) const {
  const Patch& pt = patches_[p];
  const double k = fluid_.conductivity, cp = fluid_.specific_heat;
  // The conduction through faces of given temperature as the energy equation takes it.
  std::vector<double> bv = t_bv_, g;
  if (k > 0.0 && (pt.kind == BcKind::inlet || (pt.kind == BcKind::wall && pt.temperature)))
    scalar_gradient(t_, energy_bc(), bv, g);
  auto conducted = [&](Index f, double tb) {
    const Index c = m_.owner[f];
    return k * diff_coef(f) * (tb - t_[c] - (g.empty() ? 0.0 : boundary_move(f, t_.data(), 1, bv.data(), 1, g.data() + 3 * c)));
  };
  double q = 0.0;
  for (Index f : m_.patch_faces[p]) {
    const Index c = m_.owner[f];
    switch (pt.kind) {
      case BcKind::wall:
        if (pt.temperature) q += conducted(f, *pt.temperature);
        else if (pt.heat_flux) q += *pt.heat_flux * area(f);
        break;
      case BcKind::inlet: {
        const double tin = pt.temperature ? *pt.temperature : fluid_.reference_temperature;
        q += conducted(f, tin) - flux_[f] * cp * tin;
        break;
      }
      case BcKind::outlet:
        q -= flux_[f] * cp * t_[c];
        break;
      case BcKind::symmetry:
        break;
    }
  }
  return q;
}

}  // namespace kx::flow
