// Section hatching of cut faces given as triangles, the signed area of a polygon, the
// even-odd containment test and the clipping of a polyline to a closed outline.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "sheet_kernel.hpp"

namespace kx::drawing::sheet {

// Every line of the family {p : p.n = j * spacing} is cut to the triangles it crosses; the
// pieces on one line are joined where they touch. Triangles are taken in the order of their
// smallest offset, so each line looks only at the triangles that reach it.
std::vector<std::array<P2, 2>> hatch(const double* T, size_t k, double spacing, double angle_deg) {
  // Written as a negated test so that a NaN spacing is refused too, since every comparison with
  // NaN is false.
  if (!(std::isfinite(spacing) && spacing > 0))
    throw std::invalid_argument("the hatch spacing must be a finite number above 0");
  std::vector<std::array<P2, 2>> out;
  if (k == 0) return out;
  // T holds six numbers per triangle, x and y of each corner. A NaN would break the ordering the
  // sort below relies on, and an infinite offset would leave the line loop without an end.
  for (size_t i = 0; i < 6 * k; ++i)
    if (!std::isfinite(T[i])) throw std::invalid_argument("hatch triangles need finite corners");
  const double th = angle_deg * std::numbers::pi / 180.0;
  // d runs along the hatch lines and n is d turned a quarter turn. At 0 degrees d is (1, 0) and n
  // is (0, 1), so the lines are y = c.
  const P2 d = {std::cos(th), std::sin(th)}, n = {-d.y, d.x};
  std::vector<double> proj(3 * k), tmin(k), tmax(k);
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (size_t t = 0; t < k; ++t) {
    for (int c = 0; c < 3; ++c) proj[3 * t + c] = T[6 * t + 2 * c] * n.x + T[6 * t + 2 * c + 1] * n.y;
    tmin[t] = std::min({proj[3 * t], proj[3 * t + 1], proj[3 * t + 2]});
    tmax[t] = std::max({proj[3 * t], proj[3 * t + 1], proj[3 * t + 2]});
    lo = std::min(lo, tmin[t]);
    hi = std::max(hi, tmax[t]);
  }
  std::vector<size_t> order(k);
  for (size_t t = 0; t < k; ++t) order[t] = t;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return tmin[a] < tmin[b]; });
  // Starting on a whole multiple of the spacing keeps separately hatched faces on the same family
  // of lines. With lo = 7 and spacing 3 the first line is at 6.
  const double c0 = std::floor(lo / spacing) * spacing;
  std::vector<size_t> active;
  std::vector<std::pair<double, double>> iv, joined;
  size_t next = 0;
  for (size_t i = 0;; ++i) {
    // Computed from the index rather than summed up, so rounding errors do not pile up over many
    // lines.
    const double c = c0 + static_cast<double>(i) * spacing;
    if (!(c < hi + spacing)) break;
    while (next < k && tmin[order[next]] <= c) active.push_back(order[next++]);
    // Offsets only rise, so a triangle passed once is never needed again.
    std::erase_if(active, [&](size_t t) { return tmax[t] < c; });
    iv.clear();
    for (size_t t : active) {
      const double* p = &T[6 * t];
      double pos[6];
      int m = 0;
      for (int e = 0; e < 3; ++e) {
        const int a = e, b = (e + 1) % 3;
        const double fa = proj[3 * t + a] - c, fb = proj[3 * t + b] - c;
        // An edge parallel to the line has no single crossing and would divide by zero. When it
        // lies on the line, the other two edges still deliver its ends.
        if (fa == fb) continue;
        // With fa = -1 and fb = 3, s is 0.25: the crossing lies a quarter of the way from A to B.
        const double s = fa / (fa - fb);
        if (s >= 0 && s <= 1) {
          const P2 A = {p[2 * a], p[2 * a + 1]}, B = {p[2 * b], p[2 * b + 1]};
          const P2 q = A + (B - A) * s;
          pos[m++] = q.x * d.x + q.y * d.y;
        }
      }
      if (m < 2) continue;
      iv.emplace_back(*std::min_element(pos, pos + m), *std::max_element(pos, pos + m));
    }
    std::sort(iv.begin(), iv.end());
    joined.clear();
    for (const auto& v : iv) {
      // The larger end is kept because a piece may lie inside the one before: [0, 5] followed by
      // [1, 2] stays [0, 5].
      if (!joined.empty() && v.first <= joined.back().second + 1e-9)
        joined.back().second = std::max(joined.back().second, v.second);
      else
        joined.push_back(v);
    }
    for (const auto& [t0, t1] : joined)
      if (t1 - t0 > 1e-6) out.push_back({n * c + d * t0, n * c + d * t1});
  }
  return out;
}

// Shoelace sum, positive for counter-clockwise corners with y up. The last corner joins the first,
// so the outline need not repeat it; no corners give 0.
double polygon_area(const double* P, size_t k) {
  double a = 0, b = 0;
  for (size_t i = 0; i < k; ++i) {
    const size_t j = (i + 1) % k;
    a += P[2 * i] * P[2 * j + 1];
    b += P[2 * i + 1] * P[2 * j];
  }
  return 0.5 * (a - b);
}

bool inside(const double* poly, size_t k, P2 q) {
  bool in = false;
  for (size_t i = 0, j = k - 1; i < k; j = i++) {
    const double xi = poly[2 * i], yi = poly[2 * i + 1], xj = poly[2 * j], yj = poly[2 * j + 1];
    // Counting an end as above only when strictly greater makes a shared corner count once, and
    // skips level edges, so yj - yi is never zero here.
    if ((yi > q.y) != (yj > q.y) && q.x < (xj - xi) * (q.y - yi) / (yj - yi) + xi) in = !in;
  }
  return k > 0 && in;
}

std::vector<std::vector<P2>> clip_polyline(const double* P, size_t n, const double* poly, size_t k) {
  std::vector<std::vector<P2>> out;
  if (n < 2 || k == 0) return out;
  P2 lo = {poly[0], poly[1]}, hi = lo;
  for (size_t i = 1; i < k; ++i) {
    lo = {std::min(lo.x, poly[2 * i]), std::min(lo.y, poly[2 * i + 1])};
    hi = {std::max(hi.x, poly[2 * i]), std::max(hi.y, poly[2 * i + 1])};
  }
  P2 plo = {P[0], P[1]}, phi = plo;
  for (size_t i = 1; i < n; ++i) {
    plo = {std::min(plo.x, P[2 * i]), std::min(plo.y, P[2 * i + 1])};
    phi = {std::max(phi.x, P[2 * i]), std::max(phi.y, P[2 * i + 1])};
  }
  if (phi.x < lo.x || plo.x > hi.x || phi.y < lo.y || plo.y > hi.y) return out;
  std::vector<P2> start(k), ed(k);
  for (size_t i = 0; i < k; ++i) {
    const size_t j = (i + 1) % k;
    start[i] = {poly[2 * i], poly[2 * i + 1]};
    ed[i] = {poly[2 * j] - poly[2 * i], poly[2 * j + 1] - poly[2 * i + 1]};
  }
  std::vector<P2> cur;
  auto finish = [&] {
    if (cur.size() >= 2) out.push_back(cur);
    cur.clear();
  };
  // The tolerance grows with the coordinate: about 0.001 at 100, but only 1e-12 at 0.
  auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-12 + 1e-5 * std::fabs(b); };
  std::vector<double> ts;
  for (size_t s = 0; s + 1 < n; ++s) {
    const P2 a = {P[2 * s], P[2 * s + 1]}, b = {P[2 * s + 2], P[2 * s + 3]};
    if (std::max(a.x, b.x) < lo.x || std::min(a.x, b.x) > hi.x || std::max(a.y, b.y) < lo.y ||
        std::min(a.y, b.y) > hi.y) {
      // A segment wholly beside the outline's box also ends the current run, so the pieces before
      // and after it stay separate.
      finish();
      continue;
    }
    const P2 d = b - a;
    ts.assign({0.0, 1.0});
    for (size_t i = 0; i < k; ++i) {
      const double den = d.x * ed[i].y - d.y * ed[i].x;
      if (!(std::fabs(den) > 1e-300)) continue;
      const P2 w = start[i] - a;
      // Solves a + t d = start + u ed. For (0,0)-(4,0) and an edge from (1,-1) to (1,1), den is 8,
      // t is 0.25 and u is 0.5.
      const double t = (w.x * ed[i].y - w.y * ed[i].x) / den;
      const double u = (w.x * d.y - w.y * d.x) / den;
      if (t > 0 && t < 1 && u >= 0 && u <= 1) ts.push_back(t);
    }
    std::sort(ts.begin(), ts.end());
    // A crossing through a corner of the outline can be found on both edges meeting there; equal
    // values would make a piece of no length.
    ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
    for (size_t m = 0; m + 1 < ts.size(); ++m) {
      const P2 p0 = a + d * ts[m], p1 = a + d * ts[m + 1];
      // No crossing lies between neighbouring cuts, so the middle point decides for the whole
      // piece.
      if (inside(poly, k, a + d * (0.5 * (ts[m] + ts[m + 1])))) {
        if (!cur.empty() && close(cur.back().x, p0.x) && close(cur.back().y, p0.y)) {
          cur.push_back(p1);
        } else {
          finish();
          cur = {p0, p1};
        }
      } else {
        finish();
      }
    }
  }
  // A run still open at the polyline's end is stored here.
  finish();
  return out;
}

}  // namespace kx::drawing::sheet
