// The two-phase flow kernel (see flows_twophase.hpp). Per step: the time step from the
// Courant limit, alpha moved explicitly with HRIC face values and the last step's face
// fluxes, momentum moved with the mass fluxes of those same alpha fluxes (so that a cell's
// mass and momentum change together), viscous stresses explicit, then the projection: the
// face fluxes of the predicted velocities plus dt g.S, made divergence free by one
// pressure solve, and the cell velocities corrected by the least-squares reconstruction of
// the face flux corrections.
#include "flows_twophase.hpp"

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kx::flows {

namespace {
using SpMat = Eigen::SparseMatrix<double>;
// The limit is inclusive: a mesh of exactly 80000 cells is still factorized, one more cell
// switches project to conjugate gradients.
constexpr Index kDirectLimit = 80000;  // cells up to which the pressure is solved directly

}  // namespace

// Scratch storage kept between steps, so the vectors keep their capacity. advance_one fills Fa and
// us, and project reads us; nothing in here is part of the state that step restores after a
// failure.
struct TwoPhaseFlow::Work {
  Eigen::SimplicialLDLT<SpMat> ldlt;
  Eigen::ConjugateGradient<SpMat, Eigen::Lower | Eigen::Upper, Eigen::IncompleteCholesky<double>> cg;
  // True once ldlt knows the sparsity pattern. The pattern depends on the mesh alone, because
  // project enters both off-diagonals of every internal face and every diagonal whatever their
  // values, so one analysis serves all later steps.
  bool analysed = false;
  std::vector<double> ga, Fa, us, phis, rho, rho_new;
};

// Checks the input, then prepares what depends on the mesh alone: least-squares gradients, cell
// sizes, velocity reconstruction matrices and cell corners. The state starts at rest with alpha 0
// everywhere, that is, full of the second fluid.
TwoPhaseFlow::TwoPhaseFlow(const kx::mesh::Mesh& mesh, Fluid first, Fluid second, const Vec3& gravity,
                           const std::vector<std::pair<std::string, PhaseBoundary>>& bcs, int threads)
    : m_(kx::flow::build_fv_mesh(mesh)), f1_(first), f2_(second), g_(gravity), w_(std::make_unique<Work>()) {
  for (const Fluid& f : {f1_, f2_}) {
    // Written as a negated comparison so that NaN is refused too.
    if (!(f.density > 0.0) || !std::isfinite(f.density)) throw std::invalid_argument("a fluid's density must be greater than zero");
    if (!(f.viscosity >= 0.0) || !std::isfinite(f.viscosity)) throw std::invalid_argument("a fluid's viscosity must not be negative");
  }
  for (double v : g_)
    if (!std::isfinite(v)) throw std::invalid_argument("gravity must be finite");
  // Gravity out of the plane must go in 2D: it would drive no flow but would still shorten the
  // step through gmag in step_limit.
  if (m_.dim == 2) g_[2] = 0.0;
  bc_.assign(m_.patch_names.size(), PhaseBoundary{});
  for (const auto& [name, bc] : bcs) {
    // An empty name never matches, so unnamed patches cannot be given a condition and keep the
    // defaults set above.
    int p = -1;
    for (size_t i = 0; i < m_.patch_names.size(); ++i)
      if (!name.empty() && m_.patch_names[i] == name) p = static_cast<int>(i);
    if (p < 0) {
      std::string known;
      for (const auto& n : m_.patch_names)
        if (!n.empty()) known += (known.empty() ? "" : ", ") + n;
      throw std::invalid_argument("the mesh has no boundary patch '" + name + "' (patches: " +
                                  (known.empty() ? "none" : known) + ")");
    }
    if (!std::isfinite(bc.p)) throw std::invalid_argument("the pressure of patch '" + name + "' must be finite");
    if (!(bc.alpha_in >= 0.0 && bc.alpha_in <= 1.0))
      throw std::invalid_argument("the inflow fraction of patch '" + name + "' must lie within [0, 1]");
    bc_[p] = bc;
    // With a pressure patch the pressure has a fixed level. Without one it is known only up to a
    // constant, and project has to pin it.
    if (bc.kind == PhaseBc::pressure) closed_ = false;
  }
  lsq_.build(m_, {});
  h_ = cell_sizes(m_);
  // Reconstruction matrices of the cell velocities from face fluxes.
  recon_.assign(9 * m_.n_cells, 0.0);
  // Per cell, the 3x3 sum of S S^T / A over its faces, by rows. Its inverse turns face flux
  // corrections into the velocity that fits them best. For a unit square cell the sum is diag(2,
  // 2), so corrections of 0.2 and 0.4 through its two x faces (both with S along +x) give a
  // velocity change of (0.2 + 0.4) / 2 = 0.3.
  std::vector<double> a(9 * m_.n_cells, 0.0);
  for (Index f = 0; f < m_.n_faces; ++f) {
    const double* s = m_.s(f);
    const double A = m_.area[f];
    // A boundary face has no neighbour; -1 marks that and is skipped.
    for (Index c : {Index(m_.owner[f]), f < m_.n_internal ? Index(m_.neighbour[f]) : Index(-1)}) {
      if (c < 0) continue;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a[9 * c + 3 * i + j] += s[i] * s[j] / A;
    }
  }
  for (Index c = 0; c < m_.n_cells; ++c) {
    double* ac = a.data() + 9 * c;
    // In 2D no face has a z part, so the matrix would be singular. A 1 on the z diagonal makes it
    // invertible, and clearing that entry of the inverse afterwards keeps corrections out of z.
    if (m_.dim == 2) {
      ac[2] = ac[5] = ac[6] = ac[7] = 0.0;
      ac[8] = 1.0;
    }
    if (!invert3(ac, recon_.data() + 9 * c)) throw std::invalid_argument("a cell of the mesh is degenerate");
    if (m_.dim == 2) recon_[9 * c + 8] = 0.0;
  }
  // Corners of every cell, for sampling.
  corner_start_.assign(m_.n_cells + 1, 0);
  type_.assign(m_.n_cells, kx::mesh::Type::tri3);
  std::vector<std::vector<Index>> byc(m_.n_cells);
  for (const auto& b : mesh.cells) {
    const auto& ti = kx::mesh::info(b.type);
    for (Index r = 0; r < b.rows(); ++r) {
      // Blocks of cells are grouped by type, so ids gives the cell's number in the mesh; corners
      // are gathered by that number first and packed in cell order below.
      const Index c = b.ids[r];
      type_[c] = b.type;
      // Takes only the leading corner nodes of a row, which relies on corners coming first in
      // conn; further nodes of higher-order cells are left out.
      byc[c].assign(b.conn.begin() + r * ti.nodes, b.conn.begin() + r * ti.nodes + ti.corners);
    }
  }
  for (Index c = 0; c < m_.n_cells; ++c) {
    // Corners of cell c lie in corners_ from corner_start_[c] up to, not including,
    // corner_start_[c + 1].
    corner_start_[c + 1] = corner_start_[c] + static_cast<Index>(byc[c].size());
    corners_.insert(corners_.end(), byc[c].begin(), byc[c].end());
  }
  alpha_.assign(m_.n_cells, 0.0);
  u_.assign(3 * m_.n_cells, 0.0);
  p_.assign(m_.n_cells, 0.0);
  phi_.assign(m_.n_faces, 0.0);
  pool_ = std::make_unique<Pool>(threads);
}

// Defined here because Work is complete only in this file.
TwoPhaseFlow::~TwoPhaseFlow() = default;

int TwoPhaseFlow::threads() const { return pool_->threads(); }

// Replaces the fractions only; velocities, fluxes, pressure and time stay. The values are checked
// before the copy, so a refused call changes nothing, and NaN fails the range test.
void TwoPhaseFlow::set_alpha(const std::vector<double>& alpha) {
  if (alpha.size() != static_cast<size_t>(m_.n_cells))
    throw std::invalid_argument("set_alpha needs one value for each of the " + std::to_string(m_.n_cells) +
                                " cells, not " + std::to_string(alpha.size()));
  for (size_t i = 0; i < alpha.size(); ++i)
    if (!(alpha[i] >= 0.0 && alpha[i] <= 1.0))
      throw std::invalid_argument("alpha of cell " + std::to_string(i) + " must lie within [0, 1]");
  alpha_ = alpha;
}

// Makes weighted points in every cell for the caller to test against a shape; set_alpha_from turns
// the answers into fractions. Each cell is cut into simplices about its centre, and each simplex
// gets n(n+1)/2 points in 2D or n(n+1)(n+2)/6 in 3D, so the cost climbs steeply with n.
CellSamples TwoPhaseFlow::samples(int n) const {
  if (n < 1) throw std::invalid_argument("samples must be at least 1");
  if (n > 64) throw std::invalid_argument("samples must be at most 64");
  CellSamples out;
  const double* X = m_.nodes.data();
  // Lattice of barycentric points (uniform in a simplex: the order statistics of a
  // midpoint grid of the unit square or cube), each with its multiplicity.
  std::vector<std::array<double, 4>> bary;
  std::vector<double> mult;
  const int dim = m_.dim;
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) {
      // The gaps between sorted coordinates in [0, 1] are barycentric coordinates and sum to 1.
      // For n = 2, i = 0, j = 1 gives s1 = 0.25, s2 = 0.75 and the point (0.25, 0.5, 0.25).
      const double s1 = (i + 0.5) / n, s2 = (j + 0.5) / n;
      if (dim == 2) {
        bary.push_back({s1, s2 - s1, 1.0 - s2, 0.0});
        // Only sorted pairs are visited, so an unequal pair stands for both its orders. For n = 2
        // the multiplicities 1, 2, 1 add up to the 4 points of the full grid.
        mult.push_back(i == j ? 1.0 : 2.0);
        continue;
      }
      for (int k = j; k < n; ++k) {
        const double s3 = (k + 0.5) / n;
        bary.push_back({s1, s2 - s1, s3 - s2, 1.0 - s3});
        // The number of distinct orders of (i, j, k): 1 when all are equal, 3 when two are, 6
        // otherwise. For n = 2 they add up to 1 + 3 + 3 + 1 = 8.
        mult.push_back(i == j && j == k ? 1.0 : (i == j || j == k) ? 3.0 : 6.0);
      }
    }
  const double total = dim == 2 ? double(n) * n : double(n) * n * n;
  for (Index c = 0; c < m_.n_cells; ++c) {
    const Index* cn = corners_.data() + corner_start_[c];
    const int k = static_cast<int>(corner_start_[c + 1] - corner_start_[c]);
    // The mean of the corners, not the centroid in m_.cc; it is the vertex shared by all simplices
    // of the cell.
    double xc[3] = {0, 0, 0};
    for (int i = 0; i < k; ++i)
      for (int e = 0; e < 3; ++e) xc[e] += X[3 * cn[i] + e] / k;
    // Simplices about the centre: (corner a, corner b[, corner c], centre).
    std::vector<std::array<const double*, 3>> simp;
    // Relies on the corners running round the cell in order; the modulo closes the ring.
    if (dim == 2) {
      for (int i = 0; i < k; ++i) simp.push_back({X + 3 * cn[i], X + 3 * cn[(i + 1) % k], nullptr});
    } else {
      // Each face is fanned into triangles from its first corner, so a quadrilateral gives two and
      // a hexahedron twelve tetrahedra in all.
      for (const auto& f : kx::flow::cell_face_corners(type_[c]))
        for (size_t t = 1; t + 1 < f.size(); ++t)
          simp.push_back({X + 3 * cn[f[0]], X + 3 * cn[f[t]], X + 3 * cn[f[t + 1]]});
    }
    double vsum = 0.0;
    std::vector<double> vs(simp.size());
    for (size_t s = 0; s < simp.size(); ++s) {
      const double* A = simp[s][0];
      const double* B = simp[s][1];
      double u[3], v[3];
      for (int e = 0; e < 3; ++e) {
        u[e] = A[e] - xc[e];
        v[e] = B[e] - xc[e];
      }
      if (dim == 2) {
        // The absolute value makes the result independent of the direction in which the corners
        // run.
        vs[s] = 0.5 * std::abs(u[0] * v[1] - u[1] * v[0]);
      } else {
        const double* C = simp[s][2];
        double w[3];
        for (int e = 0; e < 3; ++e) w[e] = C[e] - xc[e];
        vs[s] = std::abs(u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
                         u[2] * (v[0] * w[1] - v[1] * w[0])) / 6.0;
      }
      vsum += vs[s];
    }
    // A cell without volume gets weights of zero rather than a division by zero, and
    // set_alpha_from then gives it alpha 0.
    if (!(vsum > 0.0)) vsum = 1.0;
    for (size_t s = 0; s < simp.size(); ++s) {
      for (size_t q = 0; q < bary.size(); ++q) {
        const auto& b = bary[q];
        double x[3];
        for (int e = 0; e < 3; ++e) {
          const double third = dim == 3 ? b[2] * simp[s][2][e] : 0.0;
          // The centre is the last vertex, so its weight is the fourth coordinate in 3D but the
          // third in 2D.
          const double wc = dim == 3 ? b[3] : b[2];
          x[e] = b[0] * simp[s][0][e] + b[1] * simp[s][1][e] + third + wc * xc[e];
        }
        out.xyz.insert(out.xyz.end(), x, x + 3);
        out.cell.push_back(c);
        // The simplex's share of the cell times the point's share of the simplex, so a cell's
        // weights sum to 1. In a square with n = 2, an off-diagonal point weighs 1/4 * 2/4 =
        // 0.125.
        out.weight.push_back(vs[s] / vsum * mult[q] / total);
      }
    }
  }
  return out;
}

// The answers must be in the order of the points in s, whose cell numbers must belong to this
// mesh. Every cell is overwritten: weights of 0.25 with three of four points inside give 0.75, and
// a cell with no points gets 0.
void TwoPhaseFlow::set_alpha_from(const CellSamples& s, const std::vector<char>& inside) {
  if (inside.size() != s.cell.size()) throw std::invalid_argument("one answer is needed for each sample point");
  std::vector<double> num(m_.n_cells, 0.0), den(m_.n_cells, 0.0);
  for (size_t i = 0; i < inside.size(); ++i) {
    den[s.cell[i]] += s.weight[i];
    if (inside[i]) num[s.cell[i]] += s.weight[i];
  }
  for (Index c = 0; c < m_.n_cells; ++c) alpha_[c] = den[c] > 0.0 ? std::clamp(num[c] / den[c], 0.0, 1.0) : 0.0;
}

void TwoPhaseFlow::set_max_courant(double co) {
  if (!(co > 0.0) || !(co <= 1.0)) throw std::invalid_argument("max_courant must be above 0 and at most 1");
  max_co_ = co;
}

void TwoPhaseFlow::set_max_dt(double dt) {
  // Infinity is allowed and leaves the step to the other limits.
  if (!(dt > 0.0) || std::isnan(dt)) throw std::invalid_argument("max_dt must be greater than zero");
  max_dt_ = dt;
}

double TwoPhaseFlow::volume_of_first() const {
  double v = 0.0;
  for (Index c = 0; c < m_.n_cells; ++c) v += alpha_[c] * m_.vol[c];
  return v;
}

// The least over the cells of three limits: flow through the cell, gravity and explicit viscosity,
// none longer than max_dt_.
double TwoPhaseFlow::step_limit() const {
  const double gmag = std::sqrt(dot3(g_.data(), g_.data()));
  double dt = max_dt_;
  for (Index c = 0; c < m_.n_cells; ++c) {
    double out = 0.0, visc = 0.0;
    const double rho = alpha_[c] * f1_.density + (1.0 - alpha_[c]) * f2_.density;
    const double mu = alpha_[c] * f1_.viscosity + (1.0 - alpha_[c]) * f2_.viscosity;
    for (Index j = m_.cell_start[c]; j < m_.cell_start[c + 1]; ++j) {
      const Index f = m_.cell_faces[j];
      // Inflow equals outflow in a divergence-free field, so half the sum of magnitudes is the
      // outflow. With V = 0.01, an outflow of 0.02 and a Courant number of 0.5, the step is at
      // most 0.25.
      out += 0.5 * std::abs(phi_[f]);
      visc += m_.area[f] * m_.area[f];
    }
    const double V = m_.vol[c];
    if (out > 0.0) dt = std::min(dt, max_co_ * V / out);
    // Bounds the step when the fluid is still at rest and the fluxes give no limit: h = 0.01 and g
    // = 9.81 allow about 0.032 times the Courant number.
    if (gmag > 0.0) dt = std::min(dt, max_co_ * std::sqrt(h_[c] / gmag));
    // For a square cell of side h this is rho h^2 / (8 mu), half the usual bound for explicit
    // diffusion in 2D.
    if (mu > 0.0) dt = std::min(dt, 0.5 * rho * V * V / (mu * visc));
  }
  return dt;
}

double TwoPhaseFlow::choose_dt(double t_end) const {
  double dt = step_limit();
  // Growth is held to 20% per step, while shrinking is immediate.
  if (last_dt_ > 0.0) dt = std::min(dt, 1.2 * last_dt_);
  // With nothing to limit the step, the whole remaining time is taken at once.
  if (!(dt < 1e300)) dt = t_end - time_;
  // Takes exactly the remaining time, which advance_one recognises by comparing the same
  // difference.
  if (dt >= t_end - time_) dt = t_end - time_;
  return dt;
}

// Least-squares gradient from the neighbours' differences, weighted by one over the distance
// squared. Each cell writes only its own three entries, so the chunks need no locking.
void TwoPhaseFlow::gradient(const std::vector<double>& phi, std::vector<double>& g) const {
  g.assign(3 * m_.n_cells, 0.0);
  pool_->for_range(m_.n_cells, [&](Index a, Index b) {
    for (Index c = a; c < b; ++c) {
      double s[3] = {0, 0, 0};
      for (Index j = m_.cell_start[c]; j < m_.cell_start[c + 1]; ++j) {
        const Index f = m_.cell_faces[j];
        if (f >= m_.n_internal) continue;  // boundary values equal the cell's
        const Index o = m_.owner[f] == c ? m_.neighbour[f] : m_.owner[f];
        double d[3];
        for (int e = 0; e < 3; ++e) d[e] = m_.cc[3 * o + e] - m_.cc[3 * c + e];
        const double w = (phi[o] - phi[c]) / std::max(dot3(d, d), 1e-300);
        for (int e = 0; e < 3; ++e) s[e] += w * d[e];
      }
      lsq_.apply(c, s, g.data() + 3 * c);
    }
  });
}

// Fills Fa with the flux of the first fluid, positive from owner to neighbour like phi_, and
// leaves alpha_ alone. Each face is written by one chunk only.
void TwoPhaseFlow::advect_alpha(double dt, std::vector<double>& Fa) {
  const FvMesh& m = m_;
  std::vector<double>& ga = w_->ga;
  gradient(alpha_, ga);
  Fa.assign(m.n_faces, 0.0);
  pool_->for_range(m.n_faces, [&](Index a, Index b) {
    for (Index f = a; f < b; ++f) {
      const double phi = phi_[f];
      if (phi == 0.0) continue;
      if (f >= m.n_internal) {
        const PhaseBoundary& bc = bc_[m.patch[f - m.n_internal]];
        // Outflow carries the cell's own fraction, inflow the patch's alpha_in. Other kinds of
        // patch pass no fluid.
        if (bc.kind == PhaseBc::pressure) Fa[f] = (phi > 0.0 ? alpha_[m.owner[f]] : bc.alpha_in) * phi;
        continue;
      }
      const Index D = phi > 0.0 ? m.owner[f] : m.neighbour[f];
      const Index A = phi > 0.0 ? m.neighbour[f] : m.owner[f];
      const double aD = alpha_[D], aA = alpha_[A];
      double d[3];
      for (int e = 0; e < 3; ++e) d[e] = m.cc[3 * A + e] - m.cc[3 * D + e];
      const double* gD = ga.data() + 3 * D;
      // The value upstream of the donor, which an arbitrary mesh does not offer as a cell:
      // extrapolated from the acceptor over twice the centre distance with the donor's gradient,
      // then held to a possible fraction.
      const double aU = std::clamp(aA - 2.0 * dot3(gD, d), 0.0, 1.0);
      const double den = aA - aU;
      double af = aD;
      // With no difference to normalise by, the face keeps the donor's value.
      if (std::abs(den) > 1e-12) {
        const double tD = (aD - aU) / den;
        double tf;
        // Outside [0, 1] the donor is a local extremum, and tf = tD gives back plain upwind.
        // Inside, the downwind-leaning curve sharpens the interface: upstream 0, donor 0.3 and
        // acceptor 1 give 0.6.
        if (tD < 0.0 || tD > 1.0) tf = tD;
        else if (tD < 0.5) tf = 2.0 * tD;
        else tf = 1.0;
        // Full sharpening up to a Courant number of 0.3, pure upwind above 0.7, linear between: at
        // 0.5 the 0.6 of the case above falls halfway back to 0.45.
        const double co = std::abs(phi) * dt / m.vol[D];
        if (co > 0.7) tf = tD;
        else if (co > 0.3) tf = tD + (tf - tD) * (0.7 - co) / 0.4;
        const double gl = std::sqrt(dot3(gD, gD)), dl = std::sqrt(dot3(d, d));
        const double cosang = gl > 0.0 ? std::abs(dot3(gD, d)) / (gl * dl) : 1.0;
        // Sharpening counts in full where alpha changes along the line of centres and fades to
        // upwind where the interface runs parallel to it; a cosine of 0.25 keeps half.
        const double sq = std::sqrt(std::min(1.0, cosang));
        tf = tf * sq + tD * (1.0 - sq);
        af = aU + tf * den;
        // Keep the face value between the donor's and the acceptor's.
        af = std::clamp(af, std::min(aD, aA), std::max(aD, aA));
      }
      Fa[f] = af * phi;
    }
  });
}

// Needs the predicted velocities in w.us and the new fractions already in alpha_. Solves for the
// pressure that makes the net flux of each cell vanish, then overwrites p_, phi_ and u_.
void TwoPhaseFlow::project(double dt) {
  const FvMesh& m = m_;
  const Index nc = m.n_cells, ni = m.n_internal;
  Work& w = *w_;
  const double r1 = f1_.density, r2 = f2_.density;
  std::vector<double>& rho = w.rho;
  rho.resize(nc);
  for (Index c = 0; c < nc; ++c) rho[c] = alpha_[c] * r1 + (1.0 - alpha_[c]) * r2;
  // Face fluxes of the predicted velocities (phis) and with gravity (phi_), coefficients.
  std::vector<double>& phis = w.phis;
  phis.assign(m.n_faces, 0.0);
  std::vector<double> coef(m.n_faces, 0.0);
  std::vector<double> rhs(nc, 0.0);
  std::vector<Eigen::Triplet<double>> trip;
  trip.reserve(nc + 4 * ni);
  std::vector<double> diag(nc, 0.0);
  for (Index f = 0; f < m.n_faces; ++f) {
    const double* s = m.s(f);
    const double A = m.area[f];
    const Index P = m.owner[f];
    double fl, c, pb = 0.0;
    if (f < ni) {
      const Index N = m.neighbour[f];
      double dPN[3], dFN[3];
      for (int e = 0; e < 3; ++e) {
        dPN[e] = m.cc[3 * N + e] - m.cc[3 * P + e];
        dFN[e] = m.cc[3 * N + e] - m.xf[3 * f + e];
      }
      const double dn = std::max(dot3(dPN, s) / A, 1e-300);
      // Linear interpolation weight of the owner, by the neighbour's distance to the face: with
      // the neighbour 1 away out of 3, the owner counts 1/3.
      const double wp = std::clamp(dot3(dFN, s) / A / dn, 0.0, 1.0);
      double uf[3];
      for (int e = 0; e < 3; ++e) uf[e] = wp * w.us[3 * P + e] + (1.0 - wp) * w.us[3 * N + e];
      fl = dot3(uf, s);
      // Flux driven per unit of pressure difference, with the mean density of the two cells: 1000
      // and 1 give 500.5.
      c = dt * A / (0.5 * (rho[P] + rho[N]) * dn);
      trip.emplace_back(P, N, -c);
      trip.emplace_back(N, P, -c);
      diag[P] += c;
      diag[N] += c;
    } else {
      const PhaseBoundary& bc = bc_[m.patch[f - ni]];
      // Leaves coef and phis at zero and phi_ at its initial zero, so no fluid crosses the patch
      // and the correction loop passes over it.
      if (bc.kind != PhaseBc::pressure) continue;
      double dPF[3];
      for (int e = 0; e < 3; ++e) dPF[e] = m.xf[3 * f + e] - m.cc[3 * P + e];
      const double dn = std::max(dot3(dPF, s) / A, 1e-300);
      fl = dot3(w.us.data() + 3 * P, s);
      c = dt * A / (rho[P] * dn);
      pb = bc.p;
      diag[P] += c;
      rhs[P] += c * pb;
    }
    phis[f] = fl;
    coef[f] = c;
    // Gravity enters at the face, in the same form as the pressure difference, so that the two can
    // cancel there in fluid at rest.
    const double fp = fl + dt * dot3(g_.data(), s);
    phi_[f] = fp;
    // From the final flux fp - c (pN - pP) summing to zero over a cell: the matrix row holds the c
    // terms, the right side minus the predicted outflow.
    rhs[P] -= fp;
    if (f < ni) rhs[m.neighbour[f]] += fp;
  }
  if (closed_) {
    // The level is free: hold cell 0 at its present pressure.
    const double d0 = diag[0] > 0.0 ? diag[0] : 1.0;
    // Without this the matrix is singular. A closed domain's right sides sum to zero before it, so
    // the added term shifts only the level and leaves the pressure differences untouched, and the
    // matrix stays symmetric.
    diag[0] += d0;
    rhs[0] += d0 * p_[0];
  }
  for (Index c = 0; c < nc; ++c) trip.emplace_back(c, c, diag[c] > 0.0 ? diag[c] : 1.0);
  SpMat M(nc, nc);
  M.setFromTriplets(trip.begin(), trip.end());
  Eigen::Map<Eigen::VectorXd> b(rhs.data(), nc);
  Eigen::VectorXd p;
  if (nc <= kDirectLimit) {
    if (!w.analysed) {
      w.ldlt.analyzePattern(M);
      w.analysed = true;
    }
    w.ldlt.factorize(M);
    if (w.ldlt.info() != Eigen::Success) throw std::runtime_error("the pressure equation could not be solved");
    p = w.ldlt.solve(b);
  } else {
    // The previous pressure serves as the starting guess, which shortens the iteration when the
    // field changes little between steps.
    w.cg.setTolerance(1e-12);
    w.cg.setMaxIterations(2000);
    w.cg.compute(M);
    Eigen::Map<Eigen::VectorXd> p0(p_.data(), nc);
    p = w.cg.solveWithGuess(b, p0);
  }
  for (Index c = 0; c < nc; ++c) {
    if (!std::isfinite(p[c])) throw std::runtime_error("the two-phase flow solution failed: lower max_courant or max_dt");
    p_[c] = p[c];
  }
  // Corrected fluxes and the cell velocities rebuilt from the corrections.
  std::vector<double> corr(3 * nc, 0.0);
  for (Index f = 0; f < m.n_faces; ++f) {
    if (coef[f] == 0.0) continue;
    const Index P = m.owner[f];
    const double pn = f < ni ? p_[m.neighbour[f]] : bc_[m.patch[f - ni]].p;
    phi_[f] -= coef[f] * (pn - p_[P]);
    // Measured against phis, which lacks gravity, so the cells receive gravity and pressure
    // together and a hydrostatic balance adds nothing to them.
    const double dphi = (phi_[f] - phis[f]) / m.area[f];
    const double* s = m.s(f);
    // Owner and neighbour get the same sign: the flux and S both flip with the face's direction,
    // so their product does not.
    for (int e = 0; e < 3; ++e) corr[3 * P + e] += dphi * s[e];
    if (f < ni)
      for (int e = 0; e < 3; ++e) corr[3 * m.neighbour[f] + e] += dphi * s[e];
  }
  for (Index c = 0; c < nc; ++c) {
    const double* r = recon_.data() + 9 * c;
    const double* k = corr.data() + 3 * c;
    for (int i = 0; i < 3; ++i) u_[3 * c + i] = w.us[3 * c + i] + r[3 * i] * k[0] + r[3 * i + 1] * k[1] + r[3 * i + 2] * k[2];
  }
}

// Returns 0 without touching the state when t_end is not ahead of the present time. time_ and
// last_dt_ need no restoring, since advance_one sets them after its last possible throw.
double TwoPhaseFlow::step(double t_end) {
  if (!(t_end > time_)) return 0.0;
  // A step that fails leaves the state as it was.
  const std::vector<double> alpha0 = alpha_, u0 = u_, p0 = p_, phi0 = phi_;
  const double clipped0 = clipped_;
  try {
    return advance_one(t_end);
  } catch (...) {
    alpha_ = alpha0;
    u_ = u0;
    p_ = p0;
    phi_ = phi0;
    clipped_ = clipped0;
    throw;
  }
}

// The order matters: alpha fluxes and momentum use the old alpha_, u_ and phi_, and only then is
// alpha_ replaced, which project needs for the new densities.
double TwoPhaseFlow::advance_one(double t_end) {
  const FvMesh& m = m_;
  const Index nc = m.n_cells, ni = m.n_internal;
  Work& w = *w_;
  const double dt = choose_dt(t_end);
  const double r1 = f1_.density, r2 = f2_.density;
  std::vector<double> rho_old(nc), mu(nc);
  for (Index c = 0; c < nc; ++c) {
    rho_old[c] = alpha_[c] * r1 + (1.0 - alpha_[c]) * r2;
    mu[c] = alpha_[c] * f1_.viscosity + (1.0 - alpha_[c]) * f2_.viscosity;
  }
  // Alpha.
  advect_alpha(dt, w.Fa);
  // What leaves one cell enters the other, so the total changes only through pressure patches and
  // the clipping below. These loops write to two cells per face and run serially.
  std::vector<double> alpha_new(alpha_);
  for (Index f = 0; f < m.n_faces; ++f) {
    const double F = dt * w.Fa[f];
    alpha_new[m.owner[f]] -= F / m.vol[m.owner[f]];
    if (f < ni) alpha_new[m.neighbour[f]] += F / m.vol[m.neighbour[f]];
  }
  // Momentum with the mass fluxes of the same alpha fluxes.
  std::vector<double> mom(3 * nc);
  for (Index c = 0; c < nc; ++c)
    for (int e = 0; e < 3; ++e) mom[3 * c + e] = rho_old[c] * u_[3 * c + e] * m.vol[c];
  for (Index f = 0; f < m.n_faces; ++f) {
    const Index P = m.owner[f];
    const double A = m.area[f];
    const double* s = m.s(f);
    if (f < ni) {
      const Index N = m.neighbour[f];
      // Mass flux of both fluids: phi = 1 with Fa = 0.3 and densities 1000 and 1 carries 300.7.
      // The sign of mf then picks the upwind velocity.
      const double mf = dt * (r1 * w.Fa[f] + r2 * (phi_[f] - w.Fa[f]));
      const double* uu = u_.data() + 3 * (mf >= 0.0 ? P : N);
      double dPN[3];
      for (int e = 0; e < 3; ++e) dPN[e] = m.cc[3 * N + e] - m.cc[3 * P + e];
      const double dn = std::max(dot3(dPN, s) / A, 1e-300);
      const double vc = dt * 0.5 * (mu[P] + mu[N]) * A / dn;
      for (int e = 0; e < 3; ++e) {
        const double flux = mf * uu[e] - vc * (u_[3 * N + e] - u_[3 * P + e]);
        mom[3 * P + e] -= flux;
        mom[3 * N + e] += flux;
      }
      continue;
    }
    const PhaseBoundary& bc = bc_[m.patch[f - ni]];
    if (bc.kind == PhaseBc::pressure) {
      const double rin = bc.alpha_in * r1 + (1.0 - bc.alpha_in) * r2;
      // Both directions carry the cell's own velocity; inflow has the density of the alpha_in
      // mixture, in step with its alpha flux.
      const double mf = dt * (phi_[f] >= 0.0 ? r1 * w.Fa[f] + r2 * (phi_[f] - w.Fa[f]) : rin * phi_[f]);
      for (int e = 0; e < 3; ++e) mom[3 * P + e] -= mf * u_[3 * P + e];
    } else if (bc.kind == PhaseBc::wall) {
      double dPF[3];
      for (int e = 0; e < 3; ++e) dPF[e] = m.xf[3 * f + e] - m.cc[3 * P + e];
      const double dn = std::max(dot3(dPF, s) / A, 1e-300);
      const double vc = dt * mu[P] * A / dn;
      for (int e = 0; e < 3; ++e) mom[3 * P + e] -= vc * u_[3 * P + e];
    }
  }
  w.us.resize(3 * nc);
  double added = 0.0;
  for (Index c = 0; c < nc; ++c) {
    const double a = alpha_new[c];
    // Uses the fraction before clipping, to match the mass moved with the momentum. The floor
    // keeps a slight undershoot from giving a vanishing or negative density: a = -0.002 with 1000
    // and 1 would give -0.998 and is raised to 0.5.
    const double rho_new = std::max(a * r1 + (1.0 - a) * r2, 0.5 * std::min(r1, r2));
    for (int e = 0; e < 3; ++e) w.us[3 * c + e] = mom[3 * c + e] / (rho_new * m.vol[c]);
    if (m.dim == 2) w.us[3 * c + 2] = 0.0;
    const double clipped = std::clamp(a, 0.0, 1.0);
    added += (clipped - a) * m.vol[c];
    if (!std::isfinite(a)) throw std::runtime_error("the two-phase flow solution failed: lower max_courant or max_dt");
    alpha_[c] = clipped;
  }
  // Net volume of the first fluid created (positive) or removed (negative) by clipping, summed
  // over the steps.
  clipped_ += added;
  project(dt);
  for (double x : u_)
    if (!std::isfinite(x)) throw std::runtime_error("the two-phase flow solution failed: lower max_courant or max_dt");
  // Catches a step so small that adding it to time_ is lost in rounding, which would leave a
  // caller looping for ever.
  if (!(time_ + dt > time_)) throw std::runtime_error("the time step has become too small to advance the time");
  last_dt_ = dt;
  const double before = time_;
  // Sets t_end itself, because time_ + dt may miss it by rounding and ask for another tiny step.
  time_ = (dt == t_end - before) ? t_end : time_ + dt;
  return dt;
}

// Returns a copy, with one value per cell, or three for velocity and centres. Density is not
// stored but mixed from alpha_ on request.
std::vector<double> TwoPhaseFlow::field(const std::string& name) const {
  if (name == "alpha") return alpha_;
  if (name == "pressure") return p_;
  if (name == "velocity") return u_;
  if (name == "centres") return m_.cc;
  if (name == "density") {
    std::vector<double> r(m_.n_cells);
    for (Index c = 0; c < m_.n_cells; ++c) r[c] = alpha_[c] * f1_.density + (1.0 - alpha_[c]) * f2_.density;
    return r;
  }
  throw std::invalid_argument("no field '" + name + "' (fields: alpha, pressure, velocity, centres, density)");
}

}  // namespace kx::flows
