// Least-squares gradient matrices and periodic face matching.
#include "flows_common.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace kx::flows {

// Divides the matrix of cofactors by the determinant. `out` must not overlap `a`, whose entries
// are still read after the first results are written.
bool invert3(const double* a, double* out) {
  const double c00 = a[4] * a[8] - a[5] * a[7];
  const double c01 = a[5] * a[6] - a[3] * a[8];
  const double c02 = a[3] * a[7] - a[4] * a[6];
  const double det = a[0] * c00 + a[1] * c01 + a[2] * c02;
  const double scale = std::abs(a[0]) + std::abs(a[4]) + std::abs(a[8]);
  // The determinant grows with the cube of the entries, so the limit does too and the test does
  // not depend on units. diag(2, 2, 2) has determinant 8 against 2.16e-12 and passes; diag(1, 1,
  // 0) fails. NaN fails as well, and `out` is then left unwritten.
  if (!(std::abs(det) > 1e-14 * scale * scale * scale)) return false;
  const double id = 1.0 / det;
  out[0] = c00 * id;
  out[1] = (a[2] * a[7] - a[1] * a[8]) * id;
  out[2] = (a[1] * a[5] - a[2] * a[4]) * id;
  out[3] = c01 * id;
  out[4] = (a[0] * a[8] - a[2] * a[6]) * id;
  out[5] = (a[2] * a[3] - a[0] * a[5]) * id;
  out[6] = c02 * id;
  out[7] = (a[1] * a[6] - a[0] * a[7]) * id;
  out[8] = (a[0] * a[4] - a[1] * a[3]) * id;
  return true;
}

void LsqGradient::build(const FvMesh& m, const std::vector<double>& partner_d) {
  const Index nc = m.n_cells;
  std::vector<double> a(9 * nc, 0.0);
  auto add = [&](Index c, const double* d) {
    // With this weight each neighbour adds the outer product of its unit direction: d = (2, 0, 0)
    // has w = 0.25 and adds 1 to xx. The floor avoids a division by zero when two centres
    // coincide.
    const double w = 1.0 / std::max(dot3(d, d), 1e-300);
    double* ac = a.data() + 9 * c;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) ac[3 * i + j] += w * d[i] * d[j];
  };
  for (Index f = 0; f < m.n_faces; ++f) {
    const Index p = m.owner[f];
    double d[3];
    if (f < m.n_internal) {
      const Index n = m.neighbour[f];
      for (int k = 0; k < 3; ++k) d[k] = m.cc[3 * n + k] - m.cc[3 * p + k];
      add(p, d);
      // The neighbour sees -d, whose outer product is the same, so d serves both cells.
      add(n, d);
    } else {
      const double* pd = partner_d.empty() ? nullptr : partner_d.data() + 3 * (f - m.n_internal);
      if (pd && !std::isnan(pd[0])) {
        // Only the owner is served here; the partner face comes up in this loop in its own turn.
        add(p, pd);
      } else {
        for (int k = 0; k < 3; ++k) d[k] = m.xf[3 * f + k] - m.cc[3 * p + k];
        add(p, d);
      }
    }
  }
  inv.assign(9 * nc, 0.0);
  for (Index c = 0; c < nc; ++c) {
    double* ac = a.data() + 9 * c;
    // Offsets in a plane mesh have no z part, which would make every matrix singular. The unit z
    // row leaves the 2x2 block to decide.
    if (m.dim == 2) {
      ac[2] = ac[5] = ac[6] = ac[7] = 0.0;
      ac[8] = 1.0;
    }
    if (!invert3(ac, inv.data() + 9 * c)) {
      // Too few neighbours to span the space (a lone cell): no gradient.
      std::fill(inv.begin() + 9 * c, inv.begin() + 9 * c + 9, 0.0);
    }
  }
}

std::vector<double> cell_sizes(const FvMesh& m) {
  std::vector<double> h(m.n_cells);
  // In 2D the volume is an area: 0.04 gives 0.2, as 0.008 does in 3D.
  for (Index c = 0; c < m.n_cells; ++c) h[c] = m.dim == 3 ? std::cbrt(m.vol[c]) : std::sqrt(m.vol[c]);
  return h;
}

void PeriodicMap::build(const FvMesh& m, const std::vector<std::pair<int, int>>& pairs) {
  const Index nb = m.n_faces - m.n_internal;
  partner.assign(nb, -1);
  // NaN marks a plain boundary face, the sign `LsqGradient::build` looks for.
  partner_d.assign(3 * nb, std::numeric_limits<double>::quiet_NaN());
  periodic_patch.clear();
  for (auto [pa, pb] : pairs) {
    const std::string na = m.patch_names[pa], nbn = m.patch_names[pb];
    if (pa == pb) throw std::invalid_argument("a periodic pair needs two different patches, not " + na + " twice");
    for (int q : periodic_patch)
      if (q == pa || q == pb)
        throw std::invalid_argument("patch " + m.patch_names[q] + " is in more than one periodic pair");
    const auto& fa = m.patch_faces[pa];
    const auto& fb = m.patch_faces[pb];
    if (fa.size() != fb.size())
      throw std::invalid_argument("periodic patches " + na + " and " + nbn + " have different numbers of faces (" +
                                  std::to_string(fa.size()) + " and " + std::to_string(fb.size()) + ")");
    // Area-weighted centres give the translation from a to b.
    double ca[3] = {0, 0, 0}, cb[3] = {0, 0, 0}, sa = 0, sb = 0, hmin = std::numeric_limits<double>::max();
    for (Index f : fa) {
      for (int k = 0; k < 3; ++k) ca[k] += m.area[f] * m.xf[3 * f + k];
      sa += m.area[f];
      // A length in either case: a 2D face's area is already its length.
      hmin = std::min(hmin, m.dim == 3 ? std::sqrt(m.area[f]) : m.area[f]);
    }
    for (Index f : fb) {
      for (int k = 0; k < 3; ++k) cb[k] += m.area[f] * m.xf[3 * f + k];
      sb += m.area[f];
    }
    // Also refuses two empty patches, which pass the count test and would divide by zero below.
    if (!(sa > 0) || std::abs(sa - sb) > 1e-6 * sa)
      throw std::invalid_argument("periodic patches " + na + " and " + nbn + " differ in size");
    double off[3];
    for (int k = 0; k < 3; ++k) off[k] = cb[k] / sb - ca[k] / sa;
    // Faces of b sorted along x for the search.
    std::vector<Index> sorted(fb.begin(), fb.end());
    std::sort(sorted.begin(), sorted.end(), [&](Index x, Index y) { return m.xf[3 * x] < m.xf[3 * y]; });
    const double tol = 1e-3 * hmin;
    for (Index f : fa) {
      double target[3];
      for (int k = 0; k < 3; ++k) target[k] = m.xf[3 * f + k] + off[k];
      // Starts at the first face whose x is within the tolerance; the loop stops once x is past
      // it, and the full distance decides between the candidates.
      auto lo = std::lower_bound(sorted.begin(), sorted.end(), target[0] - tol,
                                 [&](Index g, double v) { return m.xf[3 * g] < v; });
      Index found = -1;
      for (auto it = lo; it != sorted.end() && m.xf[3 * *it] <= target[0] + tol; ++it) {
        double d2 = 0;
        for (int k = 0; k < 3; ++k) d2 += (m.xf[3 * *it + k] - target[k]) * (m.xf[3 * *it + k] - target[k]);
        if (d2 <= tol * tol) {
          found = *it;
          break;
        }
      }
      // With equal face counts and no partner taken twice, matching every face of a also uses up
      // every face of b.
      if (found < 0 || partner[found - m.n_internal] >= 0)
        throw std::invalid_argument("the faces of periodic patches " + na + " and " + nbn +
                                    " do not match by a translation");
      partner[f - m.n_internal] = found;
      partner[found - m.n_internal] = f;
    }
    for (Index f : fa) {
      const Index g = partner[f - m.n_internal];
      const Index p = m.owner[f], q = m.owner[g];
      for (int k = 0; k < 3; ++k) {
        // Goes from the owner to its face, then from the partner face to the partner's centre,
        // leaving out the translation. With period 1, centres at 0.05 and 0.95 and faces at 0 and
        // 1, this gives -0.05 - 0.05 = -0.1, and the reverse +0.1.
        partner_d[3 * (f - m.n_internal) + k] = (m.cc[3 * q + k] - m.xf[3 * g + k]) + (m.xf[3 * f + k] - m.cc[3 * p + k]);
        partner_d[3 * (g - m.n_internal) + k] = (m.cc[3 * p + k] - m.xf[3 * f + k]) + (m.xf[3 * g + k] - m.cc[3 * q + k]);
      }
    }
    // Recorded after the match so that later pairs can be checked against these patches.
    periodic_patch.push_back(pa);
    periodic_patch.push_back(pb);
  }
}

}  // namespace kx::flows
