// Scene: what the OpenGL surface draws, all arrays in model coordinates, with the box around
// them; and polyline_segments, which turns polylines into the segments of a line entry. Plain
// data: no window, no OpenGL.
#include <algorithm>
#include <cmath>

#include "gpusurface.hpp"

namespace kx::gpusurface {

namespace {

Obj np() { return import("numpy"); }

Obj default_corner(double s) { return np().attr("array")(floats({s, s, s})); }

}  // namespace

void add_scene(Module& m) {
  Class c(m, "Scene", {}, "What the GL view draws (all arrays in model coordinates).");
  c.def("__init__", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    for (const char* k : {"tris", "normals", "colours", "values", "cmap"}) self.setattr(k, none());
    self.setattr("bands", 0);
    self.setattr("tags", none());
    self.setattr("shading", 1.0);
    self.setattr("lines", list());
    self.setattr("planes", list());
    self.setattr("lo", default_corner(-0.05));
    self.setattr("hi", default_corner(0.05));
    return none();
  });
  c.def("bounds", "self", [](Args& a) { return tuple({a.self().attr("lo"), a.self().attr("hi")}); },
        "The box around the scene, worked out by refresh_bounds after a change.");
  c.def("_bounds", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    // One pass over every point, in place (no stacked copy of the arrays): the smallest and
    // largest of each coordinate, not a number where any point has one there, as NumPy's.
    double lo[3], hi[3];
    bool any = false;
    auto take = [&](const Obj& x) {
      Array<double> p = as_array<double>(x);
      if (p.size() % 3 != 0) throw ValueError("the points must have three coordinates each");
      for (size_t i = 0; i < p.size(); i += 3)
        for (size_t j = 0; j < 3; ++j) {
          const double v = p[i + j];
          if (!any) lo[j] = hi[j] = v;
          else if (!std::isnan(lo[j])) {
            if (std::isnan(v)) lo[j] = hi[j] = v;
            else lo[j] = std::min(lo[j], v), hi[j] = std::max(hi[j], v);
          }
          if (j == 2) any = true;
        }
    };
    Obj tris = self.attr("tris");
    if (!tris.is_none() && tris.len() > 0) take(tris);
    for (const Obj& ln : to_vector(self.attr("lines"))) {
      Obj segs = ln["segs"];
      if (segs.len() > 0) take(segs);
    }
    if (!any)
      for (const Obj& p : to_vector(self.attr("planes"))) take(p["corners"]);
    if (!any) return tuple({default_corner(-0.05), default_corner(0.05)});
    return tuple({np().attr("array")(floats({lo[0], lo[1], lo[2]})), np().attr("array")(floats({hi[0], hi[1], hi[2]}))});
  });
  c.def("refresh_bounds", "self", [](Args& a) -> Obj {
    Obj self = a.self(), numpy = np();
    Obj b = self.attr("_bounds")();
    Obj lo = numpy.attr("asarray")(b[0], "dtype"_a = "float64");
    Obj hi = numpy.attr("asarray")(b[1], "dtype"_a = "float64");
    self.setattr("lo", lo);
    self.setattr("hi", hi);
    return none();
  }, "Works out the box from the contents and stores it in lo and hi.");
  c.finish();

  m.def("polyline_segments", "polys", [](Args& a) -> Obj {
    std::vector<double> out;
    for (const Obj& poly : to_vector(a["polys"])) {
      Array<double> p = as_array<double>(poly);
      const Py_ssize_t k = p.shape.empty() ? 0 : p.shape[0];
      if (k < 2) continue;
      if (p.size() != static_cast<size_t>(k) * 3) throw ValueError("a polyline point must have three coordinates");
      for (Py_ssize_t i = 0; i + 1 < k; ++i)
        for (Py_ssize_t j = 0; j < 6; ++j) out.push_back(p[static_cast<size_t>(3 * i + j)]);
    }
    Array<double> r = new_array<double>({static_cast<Py_ssize_t>(out.size() / 6), 2, 3});
    std::copy(out.begin(), out.end(), r.data);
    return r.obj;
  }, "Line segments (m, 2, 3) along polylines.");
}

}  // namespace kx::gpusurface
