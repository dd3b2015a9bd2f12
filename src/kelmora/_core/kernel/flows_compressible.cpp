// The compressible flow kernel (see flows_compressible.hpp). The state is kept as conserved
// variables per cell: density, momentum (3) and total energy per volume; the residual of a
// state is built on primitive variables (density, velocity, pressure): ghost states at the
// boundary faces, least-squares gradients, limited reconstruction to the faces, HLLC and
// viscous fluxes per face, then summed per cell. Loops over faces and cells run on the pool.
#include "flows_compressible.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace kx::flows {

namespace {

constexpr int NV = 5;           // density, velocity x, y, z, pressure
constexpr double kVenkat = 2.0;  // Venkatakrishnan's constant K
constexpr Index kChunk = 64;     // cells of a chunk of the loops that keep a result per chunk
// The share of the difference by which a subsonic inlet's free-stream pressure is drawn towards
// its cells' each step: slow against the sound waves that cross the flow.
constexpr double kInletDraw = 2e-3;
// Cells of a mesh that pay for a thread of a step: each pass gives a thread's share some tens
// of microseconds of work, against the microseconds a worker takes to wake and to wait for the
// others. With the passes in the same blocks of cells on every thread, Sod's tube of 4,000
// cells took 0.36 of one thread's time on four threads for 1.2 times its processor time, and
// 0.66 on two for 1.3 times (8 cores, load 7-9); in blocks of faces it had taken 0.75 on two
// for 1.5 times.
constexpr std::size_t kCellsPerThread = 1000;

// The short loops over the five variables and the three components, unrolled: g++ -O2
// leaves them rolled with their sums in memory, which made up much of a residual's time (the
// same operations in the same order either way).
#define KX_UNROLL _Pragma("GCC unroll 5")

// Physical flux along the unit normal n of the primitive state W.
inline void euler_flux(const double* W, const double* n, double g, double* F) {
  const double r = W[0], p = W[4];
  const double un = W[1] * n[0] + W[2] * n[1] + W[3] * n[2];
  const double E = p / (g - 1.0) + 0.5 * r * (W[1] * W[1] + W[2] * W[2] + W[3] * W[3]);
  F[0] = r * un;
  F[1] = r * W[1] * un + p * n[0];
  F[2] = r * W[2] * un + p * n[1];
  F[3] = r * W[3] * un + p * n[2];
  F[4] = (E + p) * un;
}

// HLLC flux (per unit area) between the primitive states L and R along the unit normal n,
// with Einfeldt's wave speed estimates from Roe averages.
void hllc(const double* L, const double* R, const double* n, double g, double* F) {
  const double rl = L[0], pl = L[4], rr = R[0], pr = R[4];
  const double unl = L[1] * n[0] + L[2] * n[1] + L[3] * n[2];
  const double unr = R[1] * n[0] + R[2] * n[1] + R[3] * n[2];
  const double ql = L[1] * L[1] + L[2] * L[2] + L[3] * L[3];
  const double qr = R[1] * R[1] + R[2] * R[2] + R[3] * R[3];
  const double El = pl / (g - 1.0) + 0.5 * rl * ql, Er = pr / (g - 1.0) + 0.5 * rr * qr;
  const double cl = std::sqrt(g * pl / rl), cr = std::sqrt(g * pr / rr);
  const double Hl = (El + pl) / rl, Hr = (Er + pr) / rr;
  const double sl_ = std::sqrt(rl), sr_ = std::sqrt(rr), wsum = sl_ + sr_;
  double ur[3];
  for (int k = 0; k < 3; ++k) ur[k] = (sl_ * L[1 + k] + sr_ * R[1 + k]) / wsum;
  const double Hroe = (sl_ * Hl + sr_ * Hr) / wsum;
  const double unroe = ur[0] * n[0] + ur[1] * n[1] + ur[2] * n[2];
  const double c2roe = (g - 1.0) * (Hroe - 0.5 * (ur[0] * ur[0] + ur[1] * ur[1] + ur[2] * ur[2]));
  const double croe = std::sqrt(std::max(c2roe, 1e-300));
  const double SL = std::min(unl - cl, unroe - croe);
  const double SR = std::max(unr + cr, unroe + croe);
  if (SL >= 0.0) {
    euler_flux(L, n, g, F);
    return;
  }
  if (SR <= 0.0) {
    euler_flux(R, n, g, F);
    return;
  }
  const double SM = (pr - pl + rl * unl * (SL - unl) - rr * unr * (SR - unr)) / (rl * (SL - unl) - rr * (SR - unr));
  const bool left = SM >= 0.0;
  const double* W = left ? L : R;
  const double S = left ? SL : SR;
  const double r = W[0], p = W[4], un = left ? unl : unr, E = left ? El : Er;
  double Fk[NV];
  euler_flux(W, n, g, Fk);
  const double fac = r * (S - un) / (S - SM);
  double Us[NV], Uk[NV];
  Uk[0] = r;
  Us[0] = fac;
  for (int k = 0; k < 3; ++k) {
    Uk[1 + k] = r * W[1 + k];
    Us[1 + k] = fac * (W[1 + k] + (SM - un) * n[k]);
  }
  Uk[4] = E;
  Us[4] = fac * (E / r + (SM - un) * (SM + p / (r * (S - un))));
  for (int k = 0; k < NV; ++k) F[k] = Fk[k] + S * (Us[k] - Uk[k]);
}

// Venkatakrishnan's limiter function for the face difference d2 against the allowed
// difference d1 (same sign), with eps2 = epsilon squared.
inline double venkat(double d1, double d2, double eps2) {
  return (d1 * d1 + eps2 + 2.0 * d2 * d1) / (d1 * d1 + 2.0 * d2 * d2 + d1 * d2 + eps2);
}

// The HLLC flux against the state's own mirror image (a slip wall): nothing crosses, and
// the momentum flux is the star pressure p* = p - rho un (S_L - un) along n, with the
// mirror's Roe averages (normal velocity 0, the same enthalpy). Returns false when the
// left wave leaves through the wall (S_L >= 0), which the general flux handles.
inline bool hllc_mirror(const double* L, const double* n, double g, double* F) {
  const double r = L[0], p = L[4];
  const double un = L[1] * n[0] + L[2] * n[1] + L[3] * n[2];
  const double q = L[1] * L[1] + L[2] * L[2] + L[3] * L[3];
  const double c = std::sqrt(g * p / r);
  const double H = (p / (g - 1.0) + 0.5 * r * q + p) / r;
  const double ut2 = q - un * un;
  const double croe = std::sqrt(std::max((g - 1.0) * (H - 0.5 * ut2), 1e-300));
  const double SL = std::min(un - c, -croe);
  if (SL >= 0.0) return false;
  const double ps = p - r * un * (SL - un);
  F[0] = 0.0;
  F[1] = ps * n[0];
  F[2] = ps * n[1];
  F[3] = ps * n[2];
  F[4] = 0.0;
  return true;
}

// The ghost state of a slip wall: the state with its normal velocity turned round.
inline void mirrored(const double* Wi, const double* n, double* G) {
  const double un = Wi[1] * n[0] + Wi[2] * n[1] + Wi[3] * n[2];
  G[0] = Wi[0];
  for (int k = 0; k < 3; ++k) G[1 + k] = Wi[1 + k] - 2.0 * un * n[k];
  G[4] = Wi[4];
}

inline bool physical(const double* W) { return W[0] > 0.0 && W[4] > 0.0 && std::isfinite(W[0]) && std::isfinite(W[4]); }

// The primitive state w (density, velocity, pressure) of the conserved state u; g1 = gamma - 1.
inline void to_primitive(const double* u, double* w, double g1) {
  const double r = u[0], ir = 1.0 / r;
  w[0] = r;
  w[1] = u[1] * ir;
  w[2] = u[2] * ir;
  w[3] = u[3] * ir;
  w[4] = g1 * (u[4] - 0.5 * (u[1] * u[1] + u[2] * u[2] + u[3] * u[3]) * ir);
}

// The peaks of a chunk of cells: the largest density, pressure, |u|^2 and p/rho. Kept on the
// thread's stack while the chunk runs and written once at its end (the peaks of neighbouring
// chunks share a cache line, which threads writing them cell by cell would pass to and fro).
struct Peaks {
  double p[4] = {0, 0, 0, 0};
  void add(const double* x) {
    p[0] = std::max(p[0], x[0]);
    p[1] = std::max(p[1], x[4]);
    p[2] = std::max(p[2], dot3(x + 1, x + 1));
    p[3] = std::max(p[3], x[4] / x[0]);
  }
  void store(double* to) const {
    for (int k = 0; k < 4; ++k) to[k] = std::max(to[k], p[k]);
  }
};

// Whether the conserved state u has a density and a pressure above zero (and finite).
inline bool sound_state(const double* u, double g1) {
  const double p = g1 * (u[4] - 0.5 * (u[1] * u[1] + u[2] * u[2] + u[3] * u[3]) / u[0]);
  return u[0] > 0.0 && p > 0.0 && std::isfinite(u[0]) && std::isfinite(p);
}

// Stage S (1, 2, 3) of the strong-stability-preserving Runge-Kutta step: its new state of the
// step's first u0, the stage's own us and its residual r with the cell's step dt.
template <int S>
inline double staged(double u0, double us, double dt, double r) {
  if constexpr (S == 1) return us + dt * r;  // us is u0 here
  else if constexpr (S == 2) return 0.75 * u0 + 0.25 * (us + dt * r);
  else return (1.0 / 3.0) * u0 + (2.0 / 3.0) * (us + dt * r);
}

}  // namespace

struct CompressibleFlow::Work {
  std::vector<double> W, grad, face, F, R, dt, U1, U2, peaks;
  std::vector<double> dt_next;  // the cells' local steps of the state the last stage makes
  bool primed = false;          // W, dt and peaks are those of the state U_ (made by the last stage)
};

// What the residual reads of the mesh, laid out for its loops and worked out once. The faces
// of cell c are its entries cell_start[c] .. cell_start[c + 1] - 1 (the order of cell_faces).
struct CompressibleFlow::Stencil {
  enum Kind : unsigned char { across_internal, across_periodic, across_boundary };
  std::vector<double> n;        // unit normal of each face (3)
  std::vector<unsigned char> kind;  // per entry: what lies across the face
  std::vector<Index> other;     // per entry: the cell across (internal, periodic), else the boundary face's number
  std::vector<double> d;        // per entry: offset to the value across, for the gradient (3)
  std::vector<double> wt;       // per entry: its least-squares weight 1/|d|^2
  std::vector<double> r;        // per entry: face centre less cell centre (3)
  std::vector<Index> side;      // per face: the entries of its two sides (the second -1 at a plain boundary)
  std::vector<double> ivol;     // per cell: -1/volume
  std::vector<double> a2;       // per cell: sum of its faces' squared areas
  std::vector<double> e3;       // per cell: the cube of the limiter's relative size K h / extent
  // The faces each cell owns, cell by cell (CSR): cell c's are owned[owned_start[c]] ..
  // owned[owned_start[c + 1] - 1], in the order of its faces.
  std::vector<Index> owned_start, owned;

  void build(const FvMesh& m, const PeriodicMap& periodic, const std::vector<double>& h, double extent) {
    const Index nc = m.n_cells, ni = m.n_internal, nf = m.n_faces, ne = m.cell_start[nc];
    n.resize(3 * nf);
    for (Index f = 0; f < nf; ++f)
      for (int e = 0; e < 3; ++e) n[3 * f + e] = m.sf[3 * f + e] / m.area[f];
    kind.resize(ne);
    other.resize(ne);
    d.resize(3 * ne);
    wt.resize(ne);
    r.resize(3 * ne);
    side.assign(2 * nf, -1);
    ivol.resize(nc);
    a2.resize(nc);
    e3.resize(nc);
    for (Index c = 0; c < nc; ++c) {
      double s2 = 0.0;
      for (Index j = m.cell_start[c]; j < m.cell_start[c + 1]; ++j) {
        const Index f = m.cell_faces[j];
        double* dj = d.data() + 3 * j;
        if (f < ni) {
          const Index o = m.owner[f] == c ? m.neighbour[f] : m.owner[f];
          kind[j] = across_internal;
          other[j] = o;
          for (int k = 0; k < 3; ++k) dj[k] = m.cc[3 * o + k] - m.cc[3 * c + k];
        } else {
          const Index i = f - ni;
          other[j] = i;
          if (periodic.partner[i] >= 0) {
            kind[j] = across_periodic;
            other[j] = m.owner[periodic.partner[i]];
            for (int k = 0; k < 3; ++k) dj[k] = periodic.partner_d[3 * i + k];
          } else {
            kind[j] = across_boundary;
            for (int k = 0; k < 3; ++k) dj[k] = m.xf[3 * f + k] - m.cc[3 * c + k];
          }
        }
        wt[j] = 1.0 / std::max(dot3(dj, dj), 1e-300);
        for (int k = 0; k < 3; ++k) r[3 * j + k] = m.xf[3 * f + k] - m.cc[3 * c + k];
        side[2 * f + (m.owner[f] == c ? 0 : 1)] = j;
        s2 += m.area[f] * m.area[f];
      }
      ivol[c] = -1.0 / m.vol[c];
      a2[c] = s2;
      const double hr = kVenkat * h[c] / extent;
      e3[c] = hr * hr * hr;
    }
    owned_start.assign(1, 0);
    owned.clear();
    owned.reserve(nf);
    for (Index c = 0; c < nc; ++c) {
      for (Index j = m.cell_start[c]; j < m.cell_start[c + 1]; ++j)
        if (m.owner[m.cell_faces[j]] == c) owned.push_back(m.cell_faces[j]);
      owned_start.push_back(static_cast<Index>(owned.size()));
    }
    // A periodic face's other side is its partner's owner at the partner face.
    for (Index f = ni; f < nf; ++f) {
      const Index g = periodic.partner[f - ni];
      if (g >= 0) side[2 * f + 1] = side[2 * g];
    }
  }
};

CompressibleFlow::CompressibleFlow(FvMesh mesh, Gas gas, const std::vector<std::pair<std::string, std::string>>& periodic,
                                   int threads)
    : m_(std::move(mesh)), gas_(gas), w_(std::make_unique<Work>()) {
  if (!(gas_.gamma > 1.0) || !std::isfinite(gas_.gamma)) throw std::invalid_argument("gamma must be greater than 1");
  if (!(gas_.R > 0.0) || !std::isfinite(gas_.R)) throw std::invalid_argument("gas_constant must be greater than zero");
  if (!(gas_.viscosity >= 0.0) || !std::isfinite(gas_.viscosity))
    throw std::invalid_argument("viscosity must not be negative");
  if (!(gas_.prandtl > 0.0) || !std::isfinite(gas_.prandtl)) throw std::invalid_argument("prandtl must be greater than zero");
  bc_.assign(m_.patch_names.size(), GasBoundary{});
  std::vector<std::pair<int, int>> pairs;
  for (const auto& [a, b] : periodic) pairs.emplace_back(patch(a), patch(b));
  periodic_.build(m_, pairs);
  for (int p : periodic_.periodic_patch) bc_[p].kind = GasBc::periodic;
  sort_boundary();
  lsq_.build(m_, periodic_.partner_d);
  h_ = cell_sizes(m_);
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (size_t i = 0; i < m_.nodes.size(); ++i) {
    lo[i % 3] = std::min(lo[i % 3], m_.nodes[i]);
    hi[i % 3] = std::max(hi[i % 3], m_.nodes[i]);
  }
  extent_ = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 1e-300});
  st_ = std::make_unique<Stencil>();
  st_->build(m_, periodic_, h_, extent_);
  pool_ = std::make_unique<Pool>(threads);
  most_threads_ = kx::work_share(static_cast<std::size_t>(m_.n_cells), kCellsPerThread);
  set_uniform(101325.0, 288.15, {0, 0, 0});
}

CompressibleFlow::~CompressibleFlow() = default;

int CompressibleFlow::threads() const { return pool_->threads(most_threads_); }

int CompressibleFlow::patch(const std::string& name) const {
  for (size_t i = 0; i < m_.patch_names.size(); ++i)
    if (!name.empty() && m_.patch_names[i] == name) return static_cast<int>(i);
  std::string known;
  for (const auto& n : m_.patch_names)
    if (!n.empty()) known += (known.empty() ? "" : ", ") + n;
  throw std::invalid_argument("the mesh has no boundary patch '" + name + "' (patches: " +
                              (known.empty() ? "none" : known) + ")");
}

std::vector<std::string> CompressibleFlow::patch_names() const {
  std::vector<std::string> out;
  for (const auto& n : m_.patch_names)
    if (!n.empty()) out.push_back(n);
  return out;
}

void CompressibleFlow::set_boundary(int p, const GasBoundary& bc) {
  if (bc_[p].kind == GasBc::periodic)
    throw std::invalid_argument("patch '" + m_.patch_names[p] + "' is periodic and takes no other condition");
  for (double v : {bc.p, bc.T, bc.u[0], bc.u[1], bc.u[2]})
    if (!std::isfinite(v)) throw std::invalid_argument("boundary values must be finite");
  const bool needs_p = bc.kind == GasBc::supersonic_inlet || bc.kind == GasBc::farfield || bc.kind == GasBc::outlet;
  const bool needs_T = bc.kind == GasBc::supersonic_inlet || bc.kind == GasBc::farfield || bc.kind == GasBc::inlet ||
                       (bc.kind == GasBc::wall && bc.fixed_T);
  if (needs_p && !(bc.p > 0.0)) throw std::invalid_argument("the pressure must be greater than zero (absolute, Pa)");
  if (needs_T && !(bc.T > 0.0)) throw std::invalid_argument("the temperature must be greater than zero (absolute, K)");
  bc_[p] = bc;
  if (m_.dim == 2) bc_[p].u[2] = 0.0;  // a 2D flow has no z velocity, at its boundaries neither
  inlet_p_.assign(bc_.size(), std::numeric_limits<double>::quiet_NaN());
  sort_boundary();
}

void CompressibleFlow::set_uniform(double p, double T, const Vec3& u) {
  if (!(p > 0.0) || !std::isfinite(p)) throw std::invalid_argument("the pressure must be greater than zero (absolute, Pa)");
  if (!(T > 0.0) || !std::isfinite(T)) throw std::invalid_argument("the temperature must be greater than zero (absolute, K)");
  for (double v : u)
    if (!std::isfinite(v)) throw std::invalid_argument("the velocity must be finite");
  std::vector<double> rows(NV * m_.n_cells);
  for (Index c = 0; c < m_.n_cells; ++c) {
    rows[NV * c] = p / (gas_.R * T);
    rows[NV * c + 1] = u[0];
    rows[NV * c + 2] = u[1];
    rows[NV * c + 3] = m_.dim == 2 ? 0.0 : u[2];
    rows[NV * c + 4] = p;
  }
  set_cells(rows);
}

void CompressibleFlow::set_cells(const std::vector<double>& rows) {
  if (rows.size() != static_cast<size_t>(NV * m_.n_cells))
    throw std::invalid_argument("the initial state needs 5 values for each of the " + std::to_string(m_.n_cells) +
                                " cells, not " + std::to_string(rows.size()) + " values");
  for (Index c = 0; c < m_.n_cells; ++c) {
    const double* W = rows.data() + NV * c;
    for (int k = 0; k < NV; ++k)
      if (!std::isfinite(W[k])) throw std::invalid_argument("the initial state of cell " + std::to_string(c) + " is not finite");
    if (!(W[0] > 0.0) || !(W[4] > 0.0))
      throw std::invalid_argument("cell " + std::to_string(c) + " needs a density and a pressure above zero");
  }
  w_->primed = false;
  U_.assign(NV * m_.n_cells, 0.0);
  for (Index c = 0; c < m_.n_cells; ++c) {
    const double* W = rows.data() + NV * c;
    double* U = U_.data() + NV * c;
    const double w = m_.dim == 2 ? 0.0 : W[3];
    U[0] = W[0];
    U[1] = W[0] * W[1];
    U[2] = W[0] * W[2];
    U[3] = W[0] * w;
    U[4] = W[4] / (gas_.gamma - 1.0) + 0.5 * W[0] * (W[1] * W[1] + W[2] * W[2] + w * w);
  }
  inlet_p_.assign(bc_.size(), std::numeric_limits<double>::quiet_NaN());
}

void CompressibleFlow::set_cfl(double cfl) {
  if (!(cfl > 0.0) || !(cfl <= 2.0)) throw std::invalid_argument("cfl must be above 0 and at most 2");
  cfl_ = cfl;
  w_->primed = false;
}

void CompressibleFlow::set_second_order(bool on) {
  second_order_ = on;
  w_->primed = false;
}

void CompressibleFlow::next_step_ready() {
  Work& w = *w_;
  w.dt.swap(w.dt_next);
  w.primed = true;
}

void CompressibleFlow::primitives(const std::vector<double>& U, std::vector<double>& W) const {
  const double g1 = gas_.gamma - 1.0;
  W.resize(U.size());
  pool_->for_range(m_.n_cells, [&](Index a, Index b) {
    for (Index c = a; c < b; ++c) to_primitive(U.data() + NV * c, W.data() + NV * c, g1);
  });
}

namespace {

// The boundary state of a free stream (velocity uinf, pressure pinf, temperature Tinf) seen
// from the interior state Wi across a face of outward normal n through the Riemann
// invariants: the free stream where it flows in supersonic, the interior where it flows out
// supersonic; else the incoming invariant of the free stream and the outgoing one of the
// interior, with the tangential velocity and entropy of the side the flow comes from.
void riemann_boundary(const double* Wi, const double* n, const Vec3& uinf, double pinf, double Tinf, double g, double R,
                      double* G) {
  const double rinf = pinf / (R * Tinf), cinf = std::sqrt(g * R * Tinf);
  const double uninf = uinf[0] * n[0] + uinf[1] * n[1] + uinf[2] * n[2];
  const double un = Wi[1] * n[0] + Wi[2] * n[1] + Wi[3] * n[2];
  const double ci = std::sqrt(g * Wi[4] / Wi[0]);
  for (int k = 0; k < NV; ++k) G[k] = Wi[k];
  if (uninf <= -cinf) {  // supersonic inflow: the free stream
    G[0] = rinf;
    for (int k = 0; k < 3; ++k) G[1 + k] = uinf[k];
    G[4] = pinf;
    return;
  }
  if (un >= ci) return;  // supersonic outflow: the interior
  const double rp = un + 2.0 * ci / (g - 1.0);
  const double rm = uninf - 2.0 * cinf / (g - 1.0);
  const double ub = 0.5 * (rp + rm), cb = 0.25 * (g - 1.0) * (rp - rm);
  double ut[3], entropy;
  if (ub < 0.0) {  // inflow: tangential velocity and entropy of the free stream
    for (int k = 0; k < 3; ++k) ut[k] = uinf[k] - uninf * n[k];
    entropy = pinf / std::pow(rinf, g);
  } else {
    for (int k = 0; k < 3; ++k) ut[k] = Wi[1 + k] - un * n[k];
    entropy = Wi[4] / std::pow(Wi[0], g);
  }
  const double rb = std::pow(cb * cb / (g * entropy), 1.0 / (g - 1.0));
  G[0] = rb;
  for (int k = 0; k < 3; ++k) G[1 + k] = ut[k] + ub * n[k];
  G[4] = rb * cb * cb / g;
}

}  // namespace

void CompressibleFlow::ghost(Index f, const double* Wi, double* G) const {
  const Index b = f - m_.n_internal;
  const GasBoundary& bc = bc_[m_.patch[b]];
  const double* n = st_->n.data() + 3 * f;
  const double g = gas_.gamma, R = gas_.R;
  GasBc kind = bc.kind;
  if (kind == GasBc::none) kind = gas_.viscosity > 0.0 ? GasBc::wall : GasBc::slip_wall;
  for (int k = 0; k < NV; ++k) G[k] = Wi[k];
  const double un = Wi[1] * n[0] + Wi[2] * n[1] + Wi[3] * n[2];
  switch (kind) {
    case GasBc::extrapolate:
    case GasBc::periodic:
    case GasBc::none:
      return;
    case GasBc::slip_wall:
      mirrored(Wi, n, G);
      return;
    case GasBc::wall: {
      const Vec3 uw = bc.kind == GasBc::wall ? bc.u : Vec3{0, 0, 0};
      for (int k = 0; k < 3; ++k) G[1 + k] = 2.0 * uw[k] - Wi[1 + k];
      if (bc.kind == GasBc::wall && bc.fixed_T) {
        const double Ti = Wi[4] / (Wi[0] * R);
        const double Tg = std::max(2.0 * bc.T - Ti, 0.5 * bc.T);
        G[0] = Wi[4] / (R * Tg);
      }
      return;
    }
    case GasBc::supersonic_inlet:
      G[0] = bc.p / (R * bc.T);
      for (int k = 0; k < 3; ++k) G[1 + k] = bc.u[k];
      G[4] = bc.p;
      return;
    case GasBc::inlet: {
      // Subsonic: the free stream of the given velocity and temperature at the inlet's own
      // pressure (drawn slowly towards that of its cells), through the Riemann invariants, so
      // that the sound waves that reach the inlet from inside leave through it (fixing the
      // velocity reflected them whole, and a nozzle between it and an outlet never settled;
      // the cells' pressure of the moment in its place fed the inflow back into itself).
      // Steady, the boundary state is the interior's and the free stream's pressure the
      // cells': the invariant and the entropy then make it the given velocity and temperature.
      // Where the invariants let the gas leave through an inlet that gives an inflow (cells
      // hotter than the inflow, or pushed back by an outlet above their pressure), the inlet
      // gives its velocity and temperature at the cells' pressure: the invariants' outflow made
      // a flow running backwards out of the inlet a steady state of its own.
      const double cinf = std::sqrt(g * R * bc.T);
      const double uninf = bc.u[0] * n[0] + bc.u[1] * n[1] + bc.u[2] * n[2];
      if (std::abs(uninf) < cinf) {
        riemann_boundary(Wi, n, bc.u, inlet_p_[m_.patch[b]], bc.T, g, R, G);
        if (!(uninf < 0.0) || G[1] * n[0] + G[2] * n[1] + G[3] * n[2] < 0.0) return;
        for (int k = 0; k < NV; ++k) G[k] = Wi[k];
      }
      for (int k = 0; k < 3; ++k) G[1 + k] = bc.u[k];
      G[0] = Wi[4] / (R * bc.T);
      return;
    }
    case GasBc::outlet: {
      const double c = std::sqrt(g * Wi[4] / Wi[0]);
      if (un < c) {
        G[4] = bc.p;
        G[0] = Wi[0] * std::pow(bc.p / Wi[4], 1.0 / g);  // along the interior's isentrope
      }
      return;
    }
    case GasBc::farfield:
      riemann_boundary(Wi, n, bc.u, bc.p, bc.T, g, R, G);
      return;
  }
}

double CompressibleFlow::cell_step(Index c, const double* w) const {
  const double g = gas_.gamma;
  const double visc = gas_.viscosity > 0.0 ? std::max(4.0 / 3.0, g / gas_.prandtl) * gas_.viscosity : 0.0;
  const double cs = std::sqrt(g * w[4] / w[0]);
  double conv = 0.0;
  for (Index j = m_.cell_start[c]; j < m_.cell_start[c + 1]; ++j) {
    const Index f = m_.cell_faces[j];
    const double A = m_.area[f];
    const double un = std::abs(dot3(w + 1, m_.s(f))) / A;
    conv += (un + cs) * A;
  }
  const double V = m_.vol[c];
  return cfl_ * V / (0.5 * conv + visc / w[0] * st_->a2[c] / V);
}

void CompressibleFlow::local_steps(const std::vector<double>& W, std::vector<double>& dt) const {
  dt.resize(m_.n_cells);
  pool_->for_range(m_.n_cells, [&](Index a, Index b) {
    for (Index c = a; c < b; ++c) dt[c] = cell_step(c, W.data() + NV * c);
  });
}

bool CompressibleFlow::needs_gradients() const { return second_order_ || gas_.viscosity > 0.0; }

void CompressibleFlow::draw_inlet_pressures() {
  inlet_p_.resize(bc_.size(), std::numeric_limits<double>::quiet_NaN());
  const double g1 = gas_.gamma - 1.0;
  for (size_t p = 0; p < bc_.size(); ++p) {
    if (bc_[p].kind != GasBc::inlet) continue;
    double sum = 0.0, area = 0.0;
    for (Index b = 0; b < m_.n_faces - m_.n_internal; ++b) {
      if (m_.patch[b] != static_cast<int>(p)) continue;
      const Index f = m_.n_internal + b;
      double w[NV];
      to_primitive(U_.data() + NV * m_.owner[f], w, g1);
      sum += w[4] * m_.area[f];
      area += m_.area[f];
    }
    if (!(area > 0.0)) continue;
    const double mean = sum / area;
    inlet_p_[p] = std::isnan(inlet_p_[p]) ? mean : inlet_p_[p] + kInletDraw * (mean - inlet_p_[p]);
  }
}

void CompressibleFlow::begin_step() {
  draw_inlet_pressures();
  Work& w = *w_;
  if (w.primed) {
    w.primed = false;  // the stages that follow write over W
    return;
  }
  const Index nc = m_.n_cells;
  const double g1 = gas_.gamma - 1.0;
  const bool peaks = needs_gradients();
  w.W.resize(U_.size());
  w.dt.resize(nc);
  if (peaks) w.peaks.assign(4 * ((nc + kChunk - 1) / kChunk), 0.0);
  pool_->for_range(
      nc,
      [&](Index a, Index b) {
        Peaks pk;
        for (Index c = a; c < b; ++c) {
          double* x = w.W.data() + NV * c;
          to_primitive(U_.data() + NV * c, x, g1);
          if (peaks) pk.add(x);
          w.dt[c] = cell_step(c, x);
        }
        if (peaks) pk.store(w.peaks.data() + 4 * (a / kChunk));
      },
      kChunk);
}

void CompressibleFlow::sort_boundary() {
  const Index ni = m_.n_internal, nb = m_.n_faces - ni;
  across_.resize(nb);
  for (Index i = 0; i < nb; ++i) {
    const GasBc kind = bc_[m_.patch[i]].kind;
    across_[i] = kind == GasBc::slip_wall || (kind == GasBc::none && !(gas_.viscosity > 0.0)) ? mirror
                 : kind == GasBc::periodic || kind == GasBc::extrapolate                    ? same
                                                                                            : other;
  }
}

void CompressibleFlow::fluxes() {
  Work& w = *w_;
  const Stencil& st = *st_;
  const FvMesh& m = m_;
  const Index nc = m.n_cells, ni = m.n_internal, nf = m.n_faces;
  const double gam = gas_.gamma, Rg = gas_.R;
  const bool viscous = gas_.viscosity > 0.0;
  const bool second = second_order_;
  const bool need_grad = needs_gradients();
  // The primitive variables, and with gradients the maxima of each chunk of cells for the
  // limiter (their maxima below are the same for any split), come from the pass before.
  const double* W = w.W.data();
  if (need_grad) {
    w.grad.resize(3 * NV * nc);  // every cell's rows are written below
    // Each face's reconstructed state from each of its sides, per entry of the cell's faces.
    if (second) w.face.resize(NV * st.kind.size());
    double* grad = w.grad.data();
    double* face = w.face.data();
    // Reference sizes of the variables for the limiter's smooth-region threshold.
    double rmax = 0.0, pmax = 0.0, q2max = 0.0, c2max = 0.0;
    for (size_t i = 0; i < w.peaks.size(); i += 4) {
      rmax = std::max(rmax, w.peaks[i]);
      pmax = std::max(pmax, w.peaks[i + 1]);
      q2max = std::max(q2max, w.peaks[i + 2]);
      c2max = std::max(c2max, w.peaks[i + 3]);
    }
    const double smax = std::sqrt(q2max) + std::sqrt(gam * c2max);  // at least the largest |u| + c
    const double ref[NV] = {rmax, smax, smax, smax, pmax};
    // The gradients, the limiter and the face states of the cells [a, b) of a D-dimensional
    // flow. A 2D flow has no z velocity nor z offsets: it leaves out the terms that are zero
    // there (the z rows and components of its gradients are zero).
    auto limited = [&](auto dim, Index a, Index b) {
      constexpr int D = decltype(dim)::value;
      constexpr int NK = D == 2 ? 4 : 5;  // the variables that vary
      constexpr int vars[5] = {0, 1, 2, D == 2 ? 4 : 3, 4};
      for (Index c = a; c < b; ++c) {
        const double* wc = W + NV * c;
        const Index j0 = m.cell_start[c], j1 = m.cell_start[c + 1];
        double bsum[NV][3] = {};
        double lo[NV], hi[NV];
        KX_UNROLL
        for (int k = 0; k < NV; ++k) lo[k] = hi[k] = wc[k];
        for (Index j = j0; j < j1; ++j) {
          // The value across the face: the neighbour's, the periodic partner's, or halfway
          // to the ghost state at a boundary face.
          const double* val;
          double half[NV];
          const Index o = st.other[j];
          if (st.kind[j] != Stencil::across_boundary) {
            val = W + NV * o;
          } else {
            // The first-order state across: slip walls and plain extrapolation, the most
            // common, without the call.
            double gb[NV];
            const unsigned char across = across_[o];
            if (across == mirror) {
              mirrored(wc, st.n.data() + 3 * (ni + o), gb);
            } else if (across == same) {
              KX_UNROLL
              for (int k = 0; k < NV; ++k) gb[k] = wc[k];
            } else {
              ghost(ni + o, wc, gb);
            }
            KX_UNROLL
            for (int k = 0; k < NV; ++k) half[k] = 0.5 * (wc[k] + gb[k]);
            val = half;
          }
          const double* d = st.d.data() + 3 * j;
          const double wt = st.wt[j];
          KX_UNROLL
          for (int q = 0; q < NK; ++q) {
            const int k = vars[q];
            const double dv = wt * (val[k] - wc[k]);
            KX_UNROLL
            for (int e = 0; e < D; ++e) bsum[k][e] += dv * d[e];
            lo[k] = std::min(lo[k], val[k]);
            hi[k] = std::max(hi[k], val[k]);
          }
        }
        double* gc = grad + 3 * NV * c;
        if constexpr (D == 2) {
          const double* ai = lsq_.inv.data() + 9 * c;
          KX_UNROLL
          for (int k = 0; k < NV; ++k) {
            gc[3 * k] = ai[0] * bsum[k][0] + ai[1] * bsum[k][1];
            gc[3 * k + 1] = ai[3] * bsum[k][0] + ai[4] * bsum[k][1];
            gc[3 * k + 2] = 0.0;
          }
          gc[9] = gc[10] = 0.0;
        } else {
          KX_UNROLL
          for (int k = 0; k < NV; ++k) lsq_.apply(c, bsum[k], gc + 3 * k);
        }
        if (!second) continue;
        const double e3 = st.e3[c];
        double eps2[NV], dmax[NV], dmin[NV], psi[NV];
        KX_UNROLL
        for (int k = 0; k < NV; ++k) {
          eps2[k] = e3 * ref[k] * ref[k];
          dmax[k] = hi[k] - wc[k];
          dmin[k] = lo[k] - wc[k];
          psi[k] = 1.0;
        }
        // The unlimited differences to the face centres, kept for the reconstruction.
        for (Index j = j0; j < j1; ++j) {
          const double* r = st.r.data() + 3 * j;
          double* fj = face + NV * j;
          KX_UNROLL
          for (int q = 0; q < NK; ++q) {
            const int k = vars[q];
            const double* g = gc + 3 * k;
            const double d2 = D == 2 ? g[0] * r[0] + g[1] * r[1] : dot3(g, r);
            fj[k] = d2;
            if (d2 > 0.0) psi[k] = std::min(psi[k], venkat(dmax[k], d2, eps2[k]));
            else if (d2 < 0.0) psi[k] = std::min(psi[k], venkat(dmin[k], d2, eps2[k]));
          }
        }
        double lim[NV];
        KX_UNROLL
        for (int k = 0; k < NV; ++k) lim[k] = std::max(0.0, psi[k]);
        // The limited states at the face centres; the cell's own where one would not be
        // physical.
        for (Index j = j0; j < j1; ++j) {
          double* fj = face + NV * j;
          double t[NV];
          t[3] = wc[3];
          KX_UNROLL
          for (int q = 0; q < NK; ++q) t[vars[q]] = wc[vars[q]] + lim[vars[q]] * fj[vars[q]];
          const double* src = physical(t) ? t : wc;
          KX_UNROLL
          for (int k = 0; k < NV; ++k) fj[k] = src[k];
        }
      }
    };
    if (m.dim == 2)
      pool_->for_range(nc, [&](Index a, Index b) { limited(std::integral_constant<int, 2>{}, a, b); }, kChunk);
    else
      pool_->for_range(nc, [&](Index a, Index b) { limited(std::integral_constant<int, 3>{}, a, b); }, kChunk);
  }
  const double* grad = w.grad.data();
  const double* face = w.face.data();
  // State of the side `s` (0 owner, 1 the other) of face f: reconstructed or the cell's own.
  auto state = [&](Index f, int s, Index c) -> const double* {
    return second ? face + NV * st.side[2 * f + s] : W + NV * c;
  };
  const double mu = gas_.viscosity;
  const double kcond = mu * gam * Rg / (gam - 1.0) / gas_.prandtl;
  // Velocity gradient (3x3, row = component) and temperature gradient of a cell.
  auto cell_grads = [&](Index c, double* G9, double* gT) {
    const double* gc = grad + 3 * NV * c;
    for (int i = 0; i < 9; ++i) G9[i] = gc[3 + i];
    const double* wc = W + NV * c;
    const double T = wc[4] / (wc[0] * Rg);
    KX_UNROLL
    for (int e = 0; e < 3; ++e) gT[e] = (gc[12 + e] - Rg * T * gc[e]) / (wc[0] * Rg);
  };
  w.F.resize(NV * nf);
  double* Fall = w.F.data();
  auto face_flux = [&](Index f) __attribute__((always_inline)) {
    const double A = m.area[f];
    const double* n = st.n.data() + 3 * f;
    const double* xf = m.x(f);
    const Index P = m.owner[f];
    const double* L = state(f, 0, P);
    Index Q = -1;  // cell on the other side (internal or periodic)
    const double* dpq = nullptr;
    double dbuf[3];
    if (f < ni) {
      Q = m.neighbour[f];
      KX_UNROLL
      for (int e = 0; e < 3; ++e) dbuf[e] = m.cc[3 * Q + e] - m.cc[3 * P + e];
      dpq = dbuf;
    } else if (periodic_.partner[f - ni] >= 0) {
      Q = m.owner[periodic_.partner[f - ni]];
      dpq = periodic_.partner_d.data() + 3 * (f - ni);
    }
    double* Ff = Fall + NV * f;
    const GasBc bkind = Q >= 0 ? GasBc::periodic : bc_[m.patch[f - ni]].kind;
    const bool mirror = bkind == GasBc::slip_wall || (bkind == GasBc::none && !viscous);
    double Gb[NV];
    const double* Rr = Gb;
    if (!mirror || !hllc_mirror(L, n, gam, Ff)) {
      if (Q >= 0) Rr = state(f, 1, Q);
      else ghost(f, L, Gb);
      hllc(L, Rr, n, gam, Ff);
    }
    if (viscous) {
      GasBc kind = Q >= 0 ? GasBc::periodic : bc_[m.patch[f - ni]].kind;
      if (Q < 0 && kind == GasBc::none) kind = GasBc::wall;
      if (kind != GasBc::slip_wall) {
        double G9[9], gT[3], uf[3];
        cell_grads(P, G9, gT);
        const double* wp = W + NV * P;
        const double Tp = wp[4] / (wp[0] * Rg);
        if (Q >= 0) {
          double G9q[9], gTq[3];
          cell_grads(Q, G9q, gTq);
          const double* wq = W + NV * Q;
          const double Tq = wq[4] / (wq[0] * Rg);
          const double dl = std::sqrt(dot3(dpq, dpq));
          const double t[3] = {dpq[0] / dl, dpq[1] / dl, dpq[2] / dl};
          for (int i = 0; i < 3; ++i) {
            double gi[3];
            KX_UNROLL
            for (int e = 0; e < 3; ++e) gi[e] = 0.5 * (G9[3 * i + e] + G9q[3 * i + e]);
            const double corr = (wq[1 + i] - wp[1 + i]) / dl - dot3(gi, t);
            KX_UNROLL
            for (int e = 0; e < 3; ++e) G9[3 * i + e] = gi[e] + corr * t[e];
            uf[i] = 0.5 * (wp[1 + i] + wq[1 + i]);
          }
          double gt[3];
          KX_UNROLL
          for (int e = 0; e < 3; ++e) gt[e] = 0.5 * (gT[e] + gTq[e]);
          const double corr = (Tq - Tp) / dl - dot3(gt, t);
          KX_UNROLL
          for (int e = 0; e < 3; ++e) gT[e] = gt[e] + corr * t[e];
        } else if (kind == GasBc::wall) {
          const GasBoundary& bc = bc_[m.patch[f - ni]];
          const Vec3 uw = bc.kind == GasBc::wall ? bc.u : Vec3{0, 0, 0};
          double r[3];
          KX_UNROLL
          for (int e = 0; e < 3; ++e) r[e] = xf[e] - m.cc[3 * P + e];
          const double dn = std::max(dot3(r, n), 1e-300);
          for (int i = 0; i < 3; ++i) {
            const double corr = (uw[i] - wp[1 + i]) / dn - dot3(G9 + 3 * i, n);
            KX_UNROLL
            for (int e = 0; e < 3; ++e) G9[3 * i + e] += corr * n[e];
            uf[i] = uw[i];
          }
          const double gn = bc.kind == GasBc::wall && bc.fixed_T ? (bc.T - Tp) / dn : 0.0;
          const double corr = gn - dot3(gT, n);
          KX_UNROLL
          for (int e = 0; e < 3; ++e) gT[e] += corr * n[e];
        } else {
          for (int i = 0; i < 3; ++i) uf[i] = 0.5 * (L[1 + i] + Rr[1 + i]);
        }
        const double div = G9[0] + G9[4] + G9[8];
        double tn[3];  // stress tensor times n
        for (int i = 0; i < 3; ++i) {
          double t = 0.0;
          for (int j = 0; j < 3; ++j) t += mu * (G9[3 * i + j] + G9[3 * j + i]) * n[j];
          tn[i] = t - 2.0 / 3.0 * mu * div * n[i];
        }
        Ff[1] -= tn[0];
        Ff[2] -= tn[1];
        Ff[3] -= tn[2];
        Ff[4] -= dot3(tn, uf) + kcond * dot3(gT, n);
      }
    }
    KX_UNROLL
    for (int k = 0; k < NV; ++k) Ff[k] *= A;
  };
  // Each face's flux in the chunk of its owner: every pass over the cells cuts them into the
  // same chunks, and a thread keeps the same block of chunks from pass to pass, so the face
  // states a thread has just made and the fluxes it sums next are in its own cache (a pass
  // over the faces in their order cut the tube's cells apart from its walls' faces, and much
  // of a step went on moving them between cores).
  pool_->for_range(
      nc,
      [&](Index a, Index b) {
        for (Index i = st.owned_start[a]; i < st.owned_start[b]; ++i) face_flux(st.owned[i]);
      },
      kChunk);
}

template <int S>
bool CompressibleFlow::stage_pass(const std::vector<double>& Us, std::vector<double>& Unext, bool next_peaks) {
  Work& w = *w_;
  const Stencil& st = *st_;
  const FvMesh& m = m_;
  const Index nc = m.n_cells;
  const double g1 = gas_.gamma - 1.0;
  const bool last = S == 3;
  const double* Fall = w.F.data();
  const double* U0 = U_.data();
  const double* us = Us.data();
  const double* dt = w.dt.data();
  w.R.resize(NV * nc);
  Unext.resize(NV * nc);
  double* Rc = w.R.data();
  double* un = Unext.data();
  if (last) w.dt_next.resize(nc);
  double* dt_next = w.dt_next.data();
  if (next_peaks) w.peaks.assign(4 * ((nc + kChunk - 1) / kChunk), 0.0);
  std::atomic<bool> sound{true};
  pool_->for_range(
      nc,
      [&](Index a, Index b) {
        Peaks pk;
        bool ok = true;
        for (Index c = a; c < b; ++c) {
          double sum[NV] = {0, 0, 0, 0, 0};
          for (Index j = m.cell_start[c]; j < m.cell_start[c + 1]; ++j) {
            const Index f = m.cell_faces[j];
            const double* Ff = Fall + NV * f;
            if (m.owner[f] == c) {
              KX_UNROLL
              for (int k = 0; k < NV; ++k) sum[k] += Ff[k];
            } else {
              KX_UNROLL
              for (int k = 0; k < NV; ++k) sum[k] -= Ff[k];
            }
          }
          const double iv = st.ivol[c];
          double* r = Rc + NV * c;
          KX_UNROLL
          for (int k = 0; k < NV; ++k) r[k] = sum[k] * iv;
          if (m.dim == 2) r[3] = 0.0;
          // The stage's new state, and the primitives the next stage starts from (the
          // last stage's state is checked instead: the next step starts from it afresh).
          double* u = un + NV * c;
          KX_UNROLL
          for (int k = 0; k < NV; ++k) u[k] = staged<S>(U0[NV * c + k], us[NV * c + k], dt[c], r[k]);
          if (last) ok = ok && sound_state(u, g1);
          double* x = w.W.data() + NV * c;
          to_primitive(u, x, g1);
          if (next_peaks) pk.add(x);
          if (last) dt_next[c] = cell_step(c, x);
        }
        if (next_peaks) pk.store(w.peaks.data() + 4 * (a / kChunk));
        if (!ok) sound.store(false, std::memory_order_relaxed);
      },
      kChunk);
  return sound.load(std::memory_order_relaxed);
}

namespace {
[[noreturn]] void unsound_state() {
  throw std::runtime_error(
      "the compressible flow solution failed (density or pressure not above zero in a cell): lower cfl "
      "with settings(cfl=...), switch to first order, or check the boundary conditions");
}
}  // namespace

bool CompressibleFlow::rk3(double* first_rms) {
  Work& w = *w_;
  const Index n = m_.n_cells;
  const bool peaks = needs_gradients();
  // Every stage is two passes over the mesh (gradients and face states, then fluxes) and a
  // third that sums the fluxes per cell, makes the stage's new state and its primitives (the
  // last stage's with their local steps: the start of the next step).
  fluxes();
  stage_pass<1>(U_, w.U1, peaks);
  if (first_rms) {
    double s = 0.0;
    for (Index c = 0; c < n; ++c) s += w.R[NV * c] * w.R[NV * c];
    *first_rms = std::sqrt(s / std::max<Index>(n, 1));
  }
  fluxes();
  stage_pass<2>(w.U1, w.U2, peaks);
  fluxes();
  return stage_pass<3>(w.U2, w.U1, peaks);
}

double CompressibleFlow::iterate_local() {
  Work& w = *w_;
  const Held held(*this);
  begin_step();
  double rms = 0.0;
  if (!rk3(&rms)) unsound_state();
  U_.swap(w.U1);
  next_step_ready();
  return rms;
}

double CompressibleFlow::residual_scale() const {
  const Held held(*this);
  std::vector<double> W;
  primitives(U_, W);
  double sum = 0.0;
  for (Index c = 0; c < m_.n_cells; ++c) {
    const double* w = W.data() + NV * c;
    double conv = 0.0;
    for (Index j = m_.cell_start[c]; j < m_.cell_start[c + 1]; ++j) conv += std::abs(dot3(w + 1, m_.s(m_.cell_faces[j])));
    const double r = w[0] * 0.5 * conv / m_.vol[c];
    sum += r * r;
  }
  return std::sqrt(sum / std::max<Index>(m_.n_cells, 1));
}

double CompressibleFlow::step_limit() const {
  const Held held(*this);  // on the threads of a step: no workers started that the steps never use
  std::vector<double> W, dt;
  primitives(U_, W);
  local_steps(W, dt);
  return dt.empty() ? 0.0 : *std::min_element(dt.begin(), dt.end());
}

double CompressibleFlow::step_global(double t_end) {
  Work& w = *w_;
  if (!(t_end > time_)) return 0.0;
  const Held held(*this);
  begin_step();
  double dt = *std::min_element(w.dt.begin(), w.dt.end());
  if (dt >= t_end - time_) dt = t_end - time_;
  std::fill(w.dt.begin(), w.dt.end(), dt);
  if (!rk3(nullptr)) unsound_state();
  if (!(time_ + dt > time_)) throw std::runtime_error("the time step has become too small to advance the time");
  U_.swap(w.U1);
  next_step_ready();
  const double before = time_;
  time_ = (dt == t_end - before) ? t_end : time_ + dt;
  return dt;
}

std::vector<double> CompressibleFlow::field(const std::string& name) const {
  const Index nc = m_.n_cells;
  const double g1 = gas_.gamma - 1.0;
  std::vector<double> out;
  if (name == "centres") return m_.cc;
  const bool vec = name == "velocity";
  if (!vec && name != "density" && name != "pressure" && name != "temperature" && name != "mach")
    throw std::invalid_argument("no field '" + name +
                                "' (fields: density, pressure, temperature, mach, velocity, centres)");
  out.resize(vec ? 3 * nc : nc);
  for (Index c = 0; c < nc; ++c) {
    const double* u = U_.data() + NV * c;
    const double r = u[0];
    const double q2 = (u[1] * u[1] + u[2] * u[2] + u[3] * u[3]) / (r * r);
    const double p = g1 * (u[4] - 0.5 * r * q2);
    if (vec) {
      for (int k = 0; k < 3; ++k) out[3 * c + k] = u[1 + k] / r;
    } else if (name == "density") {
      out[c] = r;
    } else if (name == "pressure") {
      out[c] = p;
    } else if (name == "temperature") {
      out[c] = p / (r * gas_.R);
    } else {
      out[c] = std::sqrt(q2) / std::sqrt(gas_.gamma * p / r);
    }
  }
  return out;
}

Vec3 CompressibleFlow::force(int patch) const {
  const double g1 = gas_.gamma - 1.0;
  Vec3 F{0, 0, 0};
  for (Index f : m_.patch_faces[patch]) {
    const double* u = U_.data() + NV * m_.owner[f];
    const double p = g1 * (u[4] - 0.5 * (u[1] * u[1] + u[2] * u[2] + u[3] * u[3]) / u[0]);
    for (int k = 0; k < 3; ++k) F[k] += p * m_.sf[3 * f + k];
  }
  return F;
}

double CompressibleFlow::mass() const {
  double s = 0.0;
  for (Index c = 0; c < m_.n_cells; ++c) s += U_[NV * c] * m_.vol[c];
  return s;
}

// ---- the exact Riemann solution (Toro, chapter 4) ------------------------------------

namespace {
struct Side {
  double r, u, p, c;
};
// Pressure function f_K(p) and its derivative.
void pressure_fn(double p, const Side& s, double g, double& f, double& df) {
  if (p <= s.p) {
    const double pr = p / s.p;
    f = 2.0 * s.c / (g - 1.0) * (std::pow(pr, (g - 1.0) / (2.0 * g)) - 1.0);
    df = 1.0 / (s.r * s.c) * std::pow(pr, -(g + 1.0) / (2.0 * g));
  } else {
    const double A = 2.0 / ((g + 1.0) * s.r), B = (g - 1.0) / (g + 1.0) * s.p;
    const double q = std::sqrt(A / (p + B));
    f = (p - s.p) * q;
    df = q * (1.0 - 0.5 * (p - s.p) / (B + p));
  }
}
}  // namespace

RiemannStar exact_riemann_star(double rl, double ul, double pl, double rr, double ur, double pr, double g) {
  const Side L{rl, ul, pl, std::sqrt(g * pl / rl)}, R{rr, ur, pr, std::sqrt(g * pr / rr)};
  double p = std::max(1e-12 * (pl + pr), 0.5 * (pl + pr));
  for (int it = 0; it < 200; ++it) {
    double fl, dfl, fr, dfr;
    pressure_fn(p, L, g, fl, dfl);
    pressure_fn(p, R, g, fr, dfr);
    const double dp = (fl + fr + ur - ul) / (dfl + dfr);
    double pn = p - dp;
    if (pn <= 0) pn = 0.1 * p;
    const bool done = std::abs(pn - p) < 1e-14 * (pn + p);
    p = pn;
    if (done) break;
  }
  double fl, dfl, fr, dfr;
  pressure_fn(p, L, g, fl, dfl);
  pressure_fn(p, R, g, fr, dfr);
  return {p, 0.5 * (ul + ur) + 0.5 * (fr - fl)};
}

std::array<double, 3> exact_riemann_sample(double rl, double ul, double pl, double rr, double ur, double pr, double g,
                                           double s) {
  const RiemannStar st = exact_riemann_star(rl, ul, pl, rr, ur, pr, g);
  const double gm = (g - 1.0) / (g + 1.0);
  if (s <= st.u) {  // left of the contact
    const double cl = std::sqrt(g * pl / rl);
    if (st.p > pl) {
      const double sh = ul - cl * std::sqrt((g + 1.0) / (2.0 * g) * st.p / pl + (g - 1.0) / (2.0 * g));
      if (s <= sh) return {rl, ul, pl};
      return {rl * (st.p / pl + gm) / (gm * st.p / pl + 1.0), st.u, st.p};
    }
    const double cs = cl * std::pow(st.p / pl, (g - 1.0) / (2.0 * g));
    if (s <= ul - cl) return {rl, ul, pl};
    if (s >= st.u - cs) return {rl * std::pow(st.p / pl, 1.0 / g), st.u, st.p};
    const double u = 2.0 / (g + 1.0) * (cl + (g - 1.0) / 2.0 * ul + s);
    const double c = 2.0 / (g + 1.0) * (cl + (g - 1.0) / 2.0 * (ul - s));
    const double r = rl * std::pow(c / cl, 2.0 / (g - 1.0));
    return {r, u, pl * std::pow(c / cl, 2.0 * g / (g - 1.0))};
  }
  const double cr = std::sqrt(g * pr / rr);
  if (st.p > pr) {
    const double sh = ur + cr * std::sqrt((g + 1.0) / (2.0 * g) * st.p / pr + (g - 1.0) / (2.0 * g));
    if (s >= sh) return {rr, ur, pr};
    return {rr * (st.p / pr + gm) / (gm * st.p / pr + 1.0), st.u, st.p};
  }
  const double cs = cr * std::pow(st.p / pr, (g - 1.0) / (2.0 * g));
  if (s >= ur + cr) return {rr, ur, pr};
  if (s <= st.u + cs) return {rr * std::pow(st.p / pr, 1.0 / g), st.u, st.p};
  const double u = 2.0 / (g + 1.0) * (-cr + (g - 1.0) / 2.0 * ur + s);
  const double c = 2.0 / (g + 1.0) * (cr - (g - 1.0) / 2.0 * (ur - s));
  const double r = rr * std::pow(c / cr, 2.0 / (g - 1.0));
  return {r, u, pr * std::pow(c / cr, 2.0 * g / (g - 1.0))};
}

}  // namespace kx::flows
