// View frames and the record of one projected view.
#include <algorithm>
#include <cmath>

#include "drawing.hpp"

namespace kx::drawing::bind {
namespace {

Obj view_axes(Args& a) {
  Obj dir = a["name_or_dir"], up = a["up"];
  // With a name, the entry in VIEWS supplies both vectors, so an up vector passed alongside it is
  // overwritten. An unknown name raises KeyError with the name itself.
  if (PyUnicode_Check(dir.get())) {
    Obj views = a.module().attr("VIEWS");
    if (!views.contains(dir)) throw KeyError(dir);
    Obj entry = views[dir];
    dir = entry[0];
    up = entry[1];
  } else if (up.is_none()) {
    throw TypeError("a view direction needs an up vector: None cannot be read as numbers");
  }
  double d[3], u[3];
  three(dir, d, "the view direction");
  three(up, u, "the up vector");
  // a frame from a zero or non-finite direction, or an up vector along it, is all NaN: every
  // view drawn with it would come out empty. The frame does not depend on their lengths:
  // scaled to about 1, tiny ones do not underflow.
  const double dm = std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])});
  const double um = std::max({std::fabs(u[0]), std::fabs(u[1]), std::fabs(u[2])});
  // The sum is finite only if no component is NaN or infinite, so one test covers all three. It
  // has to come before the division by dm and um below.
  if (!std::isfinite(d[0] + d[1] + d[2]) || !(dm > 0)) throw ValueError("the view direction must be finite and not zero");
  if (!std::isfinite(u[0] + u[1] + u[2]) || !(um > 0)) throw ValueError("the up vector must be finite and not along the view direction");
  for (int k = 0; k < 3; ++k) {
    d[k] /= dm;
    u[k] /= um;
  }
  // The length of the cross product of the scaled vectors, near 0 when they are parallel.
  // Direction (0, 0, 5) with up (0, 3, 0) scales to (0, 0, 1) and (0, 1, 0) and gives 1; with up
  // (0, 0, 2) it gives 0 and is refused. Scaling first is what lets one fixed limit serve vectors
  // of any length.
  const double across = std::hypot(d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]);
  if (!(across > 1e-9)) throw ValueError("the up vector must be finite and not along the view direction");
  const Frame f = view_frame(d, u);
  return tuple({float_array(f.right, {3}), float_array(f.up, {3}), float_array(f.towards, {3})});
}

Obj projection_init(Args& a) {
  Obj self = a.self();
  // Each field gets a list of its own, so appending to one does not show up in another.
  for (const char* field : {"visible", "tangent", "hidden", "circles", "hatch", "snap", "visible3d"})
    self.setattr(field, list());
  // None makes bbox measure the polylines; any other value is handed back by it as it stands.
  self.setattr("bounds", none());
  return none();
}

Obj projection_bbox(Args& a) {
  Obj self = a.self();
  Obj bounds = self.attr("bounds");
  if (!bounds.is_none()) return bounds;
  // The limits start inside out, so the first point read sets both of them.
  double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  bool any = false;
  for (const char* field : {"visible", "tangent", "hidden"})
    for (const Obj& line : to_vector(self.attr(field))) {
      Array<double> p = as_array<double>(line);
      // An empty polyline is passed over before any is set, so a view holding only empty ones
      // still counts as having no extent.
      if (p.size() == 0) continue;
      if (p.size() % 2 != 0) throw ValueError("a polyline of a view must have two columns");
      any = true;
      // The values lie flat as x, y, x, y, so i % 2 picks the column: 0, 1, 4, 3 gives lo (0, 1)
      // and hi (4, 3).
      for (size_t i = 0; i < p.size(); ++i) {
        lo[i % 2] = std::min(lo[i % 2], p[i]);
        hi[i % 2] = std::max(hi[i % 2], p[i]);
      }
    }
  if (!any) lo[0] = lo[1] = hi[0] = hi[1] = 0.0;
  return tuple({float_array(lo, {2}), float_array(hi, {2})});
}

}  // namespace

void def_frames(Module& m) {
  // The default of None for up suits names only; a direction given without it ends in the
  // TypeError of view_axes.
  m.def("view_axes", "name_or_dir, up=None", view_axes,
        "The frame (right, up, towards) of a view: a name of VIEWS, or a direction towards the\n"
        "viewer with the up direction on the view. ValueError for a direction that is zero or not\n"
        "finite, and an up vector that is not finite or lies along the direction.");
  Class p(m, "Projection", {},
          "One projected view: polylines in view coordinates (visible, tangent, hidden), face-on\n"
          "circles (centre, radius, visible), hatch triangles of cut faces, snap points, the\n"
          "visible pieces in space (visible3d) and an optional extent (bounds).");
  p.def("__init__", "self", projection_init);
  p.def("bbox", "self", projection_bbox,
        "(lo, hi) of the view: bounds when set, else the extent of its polylines ((0, 0), (0, 0)\n"
        "when it has none).");
  p.finish();
}

}  // namespace kx::drawing::bind
