// Arc angles and the sampling of lines, arcs, circles, splines and points.
#include "bind.hpp"

namespace kx::sketch::bind {

using namespace py;

// Every known kind finds its points through P, so a missing one raises with the entity's type and
// id. n matters for arcs and circles alone: a line gives its two ends, and a spline is sampled
// with a fixed 12 per span.
Poly segment_points_of(const PointTable& P, const Obj& e, long n) {
  Obj t = e["type"];
  if (is_text(t, "line")) return {P.of(e, e["p1"]), P.of(e, e["p2"])};
  if (is_text(t, "arc")) {
    // arc_samples takes the centre first, then start and end; swapping the ends would give the
    // other part of the circle.
    const Pt c = P.of(e, e["c"]), a = P.of(e, e["p1"]), b = P.of(e, e["p2"]);
    return arc_samples(c, a, b, n);
  }
  if (is_text(t, "circle")) {
    const double r = to_float(e["r"]);
    return circle_samples(P.of(e, e["c"]), r, n);
  }
  if (is_text(t, "spline")) {
    Poly pts;
    for (const Obj& id : to_vector(e["pts"])) pts.push_back(P.of(e, id));
    return spline_points(pts, get(e, "closed").truthy(), 12);
  }
  // The position comes from the table, not from the record's own x and y, so for a repeated id it
  // is the later one.
  if (is_text(t, "point")) return {P.of(e, e["id"])};
  throw ValueError("unknown sketch entity '" + t.str() + "'");
}

long sample_count(const Obj& n) {
  // Read as long long and bounded before the cast, since long has 32 bits on some platforms.
  const long long k = n.as<long long>();
  // more points than any picture or mesh uses would only fill the memory
  if (k < 1 || k > 1000000) throw ValueError("n must be a number of points from 1 to 1000000, not " + n.str());
  return static_cast<long>(k);
}

void def_sampling(Module& m) {
  m.def("_arc_angles", "c, a, b", [](Args& a) {
    const Pt c = pt_of(a["c"]), from = pt_of(a["a"]), to = pt_of(a["b"]);
    const ArcAngles r = arc_angles(c, from, to);
    return tuple({floating(r.start), floating(r.sweep)});
  }, "(start angle, counter-clockwise sweep in (0, 2 pi]) of the arc from a to b about c.");

  m.def("_spline_points", "P, closed, n=12", [](Args& a) {
    Array<double> arr = as_array<double>(a["P"]);
    const Poly p = poly_of(arr.obj);
    const bool closed = a["closed"].truthy();
    // Fewer than two points, or two on an open curve, leave nothing to curve, so the input array
    // comes back as it is.
    if (p.size() < 2 || (p.size() == 2 && !closed)) return arr.obj;
    return array_of(spline_points(p, closed, a["n"].as<long long>()));
  }, "Samples of the centripetal Catmull-Rom curve through P, n per span.");

  m.def("segment_points", "sk, e, n=48", [](Args& a) {
    return array_of(segment_points_of(point_table(a["sk"]), a["e"], sample_count(a["n"])));
  }, "segment_points(sk, e, n=48) -> array: points (u, v) in metres along the primitive e of the\n"
        "sketch from its start to its end (n per arc or circle), an array (m, 2).\n"
        "Raises ValueError for an entity that names a point the sketch lacks or an unknown type,\n"
        "and for n outside 1 to 1,000,000.");
}

}  // namespace kx::sketch::bind
