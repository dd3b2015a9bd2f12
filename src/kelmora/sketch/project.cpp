// Edges of the 3D model projected onto the sketch plane: a circle or arc where the points
// lie on one, otherwise lines through the points that turn.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "bind.hpp"
#include "kx_parity.hpp"

namespace kx::sketch::bind {

using namespace py;

namespace {

// Takes each point relative to the frame's origin and reads its u and v by dot products, which
// drops the part along the normal. Then tries a circle and falls back to lines.
Obj project_polyline(const Obj& sk, const Obj& pts3, double rel_tol) {
  const Frame f = frame_of(sk);
  Array<double> a = as_array<double>(pts3);
  if (a.shape.size() != 2 || a.shape[1] != 3) throw ValueError("the edge needs points of three coordinates (x, y, z)");
  const size_t n = static_cast<size_t>(a.rows());
  if (n < 2) throw ValueError("an edge needs at least two points");
  Poly q(n);
  for (size_t i = 0; i < n; ++i) {
    double du = 0, dv = 0;
    for (int k = 0; k < 3; ++k) {
      const double x = a(static_cast<Py_ssize_t>(i), k) - f.origin[k];
      du += x * f.u[k];
      dv += x * f.v[k];
    }
    q[i] = {du, dv};
  }
  Pt lo = q[0], hi = q[0];
  for (const Pt& p : q) {
    lo = {std::min(lo.u, p.u), std::min(lo.v, p.v)};
    hi = {std::max(hi.u, p.u), std::max(hi.v, p.v)};
  }
  const double size = std::max(hi.u - lo.u, hi.v - lo.v);
  // When all points project onto one spot the size is 0; taking 1 instead keeps the tolerances
  // below above zero.
  const double S = size == 0.0 ? 1.0 : size;
  const bool closed = norm(q.front() - q.back()) < 1e-9 * S;
  if (n >= 4) {
    const CircleFit fit = fit_circle(q);
    // The larger of extent and radius sets the scale, because a shallow arc has a radius far
    // beyond its extent. With rel_tol 1e-6, size 2 and radius 1, a deviation up to 2e-5 passes.
    if (fit.r > 0 && fit.dev <= 10 * rel_tol * std::max(S, fit.r)) {
      if (closed) return list({circle(sk, fit.c.u, fit.c.v, floating(fit.r), false)});
      Obj c = add_point(sk, fit.c), p1 = add_point(sk, q.front()), p2 = add_point(sk, q.back());
      const Pt mid = q[n / 2];
      const ArcAngles ang = arc_angles(fit.c, q.front(), q.back());
      // Arcs run counter-clockwise, so the middle point decides the order of the ends. Points
      // going clockwise from 90 through 45 to 0 degrees give a start of 90, a sweep of 270 and tm
      // = 315, which is outside the sweep, so the ends are swapped.
      const double tm =
          parity::floor_mod(std::atan2(mid.v - fit.c.v, mid.u - fit.c.u) - ang.start, 2 * std::numbers::pi);
      return list({tm < ang.sweep ? add_arc(sk, c, p1, p2) : add_arc(sk, c, p2, p1)});
    }
  }
  // A closed edge repeats its first point at the end; the copy is left out.
  const size_t m = closed ? n - 1 : n;
  Poly kept;
  for (size_t k : thinned(q, m, S)) kept.push_back(q[k]);
  return id_list(polyline(sk, kept, closed, false).second);
}

}  // namespace

void def_project(Module& m) {
  m.def("project_polyline", "sk, pts3, rel_tol=1e-6", [](Args& a) {
    return project_polyline(a["sk"], a["pts3"], to_float(a["rel_tol"]));
  }, "project_polyline(sk, pts3, rel_tol=1e-06) -> list: adds a model edge, given as points\n"
        "(x, y, z) in metres, projected onto the sketch plane: a circle or an arc when the points lie\n"
        "on one within rel_tol of its size, else lines; returns the new curve ids.");
}

}  // namespace kx::sketch::bind
