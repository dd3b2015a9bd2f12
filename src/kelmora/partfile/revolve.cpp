// Revolved features: the axis in the sketch and in the model, turning points about an
// axis, the box of the swept profile and the checks of a revolution.
#include <cmath>

#include "partfile.hpp"
#include "kx_messages.hpp"

using namespace kx::py;

namespace kx::partfile::bind {

namespace {

// The same axis in two spaces: a and d2 are its point and unit direction in the sketch, p3 and d3
// those in the model. The check of the profile uses the first pair, the turning of points the
// second.
struct Axis {
  double a[2], d2[2];
  V3 p3, d3;
};

Points to_model(const Obj& sk, double u, double v) {
  Obj np = import("numpy");
  return points(sketch_module().attr("to_model")(sk, np.attr("array")(list({floating(u), floating(v)}))));
}

Axis revolve_axis(const Obj& q) {
  Obj sk = q["sketch"];
  Obj how = param(q, "revolve", "axis");
  double first[2], second[2];
  if (eq(how, "u")) {
    first[0] = 0, first[1] = 0, second[0] = 1, second[1] = 0;
  } else if (eq(how, "v")) {
    first[0] = 0, first[1] = 0, second[0] = 0, second[1] = 1;
  } else {
    // An axis other than "u" or "v" is given by two points, whose four coordinates are read
    // without defaults.
    first[0] = to_float(q["u1"]), first[1] = to_float(q["v1"]);
    second[0] = to_float(q["u2"]), second[1] = to_float(q["v2"]);
  }
  const double du = second[0] - first[0], dv = second[1] - first[1];
  const double len = std::sqrt(du * du + dv * dv);
  // Must come before the divisions by len: two equal points give no direction.
  if (len == 0.0) throw ValueError(msg::kRevolveAxisPoints());
  Axis ax;
  ax.a[0] = first[0], ax.a[1] = first[1];
  ax.d2[0] = du / len, ax.d2[1] = dv / len;
  ax.p3 = to_model(sk, first[0], first[1]).at(0);
  // to_model maps points, not directions, so the direction is the difference of two mapped points,
  // in which the position of the sketch plane cancels out.
  const V3 d = to_model(sk, first[0] + ax.d2[0], first[1] + ax.d2[1]).at(0) - ax.p3;
  const double n = norm(d);
  ax.d3 = {d[0] / n, d[1] / n, d[2] / n};
  return ax;
}

Obj pair2(double x, double y) {
  Array<double> a = new_array<double>({2});
  a[0] = x, a[1] = y;
  return a.obj;
}

}  // namespace

// Turns the whole outline to steps + 1 positions, both ends included, and bounds them all. With 4
// steps over 90 degrees these are 0, 22.5, 45, 67.5 and 90. Between positions an arc can bulge
// slightly beyond the box.
std::pair<V3, V3> revolve_box(const Obj& q) {
  const Axis ax = revolve_axis(q);
  const Points P = sketch_outline_points(q["sketch"], true);
  const double angle = radians(param_num(q, "revolve", "angle"));
  const long long steps = revolve_steps(angle);
  Points all;
  all.reserve(P.size() * static_cast<size_t>(steps + 1));
  for (long long i = 0; i <= steps; ++i) {
    Points turned = rotate_points(P, ax.p3, ax.d3, angle * static_cast<double>(i) / static_cast<double>(steps));
    all.insert(all.end(), turned.begin(), turned.end());
  }
  // An empty sketch has to stop here, because bounds would have no point to start from.
  if (all.empty()) throw ValueError(msg::kSketchIsEmpty());
  return bounds(all);
}

void define_revolve(Module& m) {
  m.def("revolve_axis", "q", [](Args& a) {
    const Axis ax = revolve_axis(a["q"]);
    return tuple({pair2(ax.a[0], ax.a[1]), pair2(ax.d2[0], ax.d2[1]), array3(ax.p3), array3(ax.d3)});
  }, "The axis of a revolved feature: (point, direction) in sketch coordinates, then (point,\n"
     "unit direction) in the model.");

  m.def("_rotate_points", "P, point, axis, angle", [](Args& a) {
    Points P = points(a["P"]);
    return points_array(rotate_points(P, vec3(a["point"]), vec3(a["axis"]), to_float(a["angle"])));
  }, "Points (n, 3) turned by angle radians about the axis through point (right-hand rule).");

  m.def("_revolve_bbox", "q", [](Args& a) {
    auto [lo, hi] = revolve_box(a["q"]);
    return box(lo, hi);
  }, "The box of a revolved profile, sampled every 5 degrees of the turn (at least 4 steps).");

  m.def("check_revolve", "q", [](Args& a) -> Obj {
    Obj q = a["q"];
    const Axis ax = revolve_axis(q);
    // Sketch coordinates are wanted here, to match ax.a and ax.d2.
    const Points P = sketch_outline_points(q["sketch"], false);
    if (!P.empty()) {
      double lo = INFINITY, hi = -INFINITY, umin = P[0][0], umax = P[0][0], vmin = P[0][1], vmax = P[0][1];
      for (const V3& o : P) {
        // Signed distance from the axis, positive on its left. For the u axis it is simply v, so
        // an outline from v = -1 to 2 has lo = -1 and hi = 2 and crosses, while one from 0 to 2
        // only touches and passes.
        const double dist = (o[0] - ax.a[0]) * -ax.d2[1] + (o[1] - ax.a[1]) * ax.d2[0];
        lo = std::min(lo, dist);
        hi = std::max(hi, dist);
        umin = std::min(umin, o[0]), umax = std::max(umax, o[0]);
        vmin = std::min(vmin, o[1]), vmax = std::max(vmax, o[1]);
      }
      double size = std::max(umax - umin, vmax - vmin);
      // The tolerance grows with the profile: 0.1 m across allows 1e-10 m. The floor keeps it
      // above zero for a profile without extent.
      const double tol = 1e-9 * std::max(size, 1e-300);
      if (lo < -tol && hi > tol)
        throw ValueError(msg::kRevolveCrossesAxis());
    }
    const double angle = param_num(q, "revolve", "angle");
    // Written as a negated range so that NaN is refused too.
    if (!(0 < angle && angle <= 360))
      throw ValueError(msg::kRevolveAngle());
    return none();
  }, "Refuses a profile that crosses the axis and an angle outside (0, 360] degrees.");
}

}  // namespace kx::partfile::bind
