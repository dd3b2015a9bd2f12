// Scene: what the OpenGL surface draws, all arrays in model coordinates, with the box around
// them; and polyline_segments, which turns polylines into the segments of a line entry. Plain
// data: no window, no OpenGL.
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
    Obj self = a.self(), numpy = np();
    Obj parts = list();
    Obj tris = self.attr("tris");
    if (!tris.is_none() && tris.len() > 0) append(parts, numpy.attr("asarray")(tris, "dtype"_a = "float64").attr("reshape")(-1, 3));
    for (const Obj& ln : to_vector(self.attr("lines"))) {
      Obj segs = ln["segs"];
      if (segs.len() > 0) append(parts, numpy.attr("asarray")(segs, "dtype"_a = "float64").attr("reshape")(-1, 3));
    }
    if (parts.len() == 0)
      for (const Obj& p : to_vector(self.attr("planes")))
        append(parts, numpy.attr("asarray")(p["corners"], "dtype"_a = "float64"));
    if (parts.len() == 0) return tuple({default_corner(-0.05), default_corner(0.05)});
    Obj pts = numpy.attr("vstack")(parts);
    return tuple({pts.attr("min")("axis"_a = 0), pts.attr("max")("axis"_a = 0)});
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
