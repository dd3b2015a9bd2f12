// Primitives: plane regions of a 2D geometry, solids of a 3D one, and planar profiles.
#include "geo_binding.hpp"

namespace kx::geometry::bind {

namespace {

// One primitive recorded by a single statement made from its arguments in order; a
// point or vector argument (name starting with '*') contributes all its elements.
struct Primitive {
  const char* method;
  const char* keyword;
  const char* signature;
  std::vector<const char*> args;
  int need;  // required geometry dimension, 0 for any
  int dim;   // dimension of the new entity
  const char* doc;
};

void def_primitive(Class& c, const Primitive& p) {
  c.def(p.method, p.signature, [p](Args& a) -> Obj {
    Obj self = a.self();
    if (p.need) need(self, p.need, p.method);
    std::vector<double> values;
    for (const char* arg : p.args) {
      if (arg[0] == '*') {
        for (double v : numbers(a[arg + 1])) values.push_back(v);
      } else if (arg[0] == '0') {
        values.push_back(0.0);  // z of a planar profile
      } else {
        values.push_back(number(a[arg]));
      }
    }
    return record_new(a, self, integer(p.dim), primitive(p.keyword, values));
  }, p.doc);
}

}  // namespace

void def_planar(Class& c) {
  c.def("rectangle", "self, x, y, dx, dy, corner_radius=0.0", [](Args& a) -> Obj {
    Obj self = a.self();
    need(self, 2, "rectangle");
    std::string radius;
    if (positive(a["corner_radius"])) radius = ", " + num(number(a["corner_radius"]));
    std::string statement = "Rectangle# = {" +
                            nums({number(a["x"]), number(a["y"]), 0.0, number(a["dx"]), number(a["dy"])}) +
                            radius + "}";
    return record_new(a, self, integer(2), statement);
  }, "Rectangle with lower-left corner (x, y).");

  c.def("disk", "self, xc, yc, r, ry=None", [](Args& a) -> Obj {
    Obj self = a.self();
    need(self, 2, "disk");
    Obj ry = a["ry"].is_none() ? a["r"] : a["ry"];
    return record_new(a, self, integer(2),
                      primitive("Disk", {number(a["xc"]), number(a["yc"]), 0.0, number(a["r"]), number(ry)}));
  }, "Circle (or ellipse with semi-axes r, ry; r must be the larger one).");

  c.def("polygon", "self, points", [](Args& a) -> Obj {
    Obj self = a.self(), points = a["points"];
    no_stl(self);
    if (points.len() < 3) throw ValueError("a polygon needs at least 3 points");
    std::string v = take_var(self);
    std::vector<std::array<double, 2>> xy;
    for (const Obj& p : to_vector(points)) {
      std::vector<Obj> pair = unpack(p, 2);
      xy.push_back({number(pair[0]), number(pair[1])});
    }
    append_entry(self, polygon_entry(v, xy));
    count_shape(self);
    return shape(a, v, integer(2));
  }, "Closed polygon through (x, y) points, in order (in z = 0, also inside a 3D geometry\n"
     "as a profile for extrude and revolve).");
}

void def_solids(Class& c) {
  const std::vector<Primitive> solids = {
      {"box", "Box", "self, x, y, z, dx, dy, dz", {"x", "y", "z", "dx", "dy", "dz"}, 3, 3, nullptr},
      {"cylinder", "Cylinder", "self, base, axis, r", {"*base", "*axis", "r"}, 3, 3,
       "Cylinder from `base` along the vector `axis` (its length is the height)."},
      {"cone", "Cone", "self, base, axis, r1, r2", {"*base", "*axis", "r1", "r2"}, 3, 3,
       "Cone or truncated cone from `base` along `axis`: radius r1 at the base, r2 at the top."},
      {"sphere", "Sphere", "self, centre, r", {"*centre", "r"}, 3, 3, nullptr},
      {"torus", "Torus", "self, centre, r1, r2", {"*centre", "r1", "r2"}, 3, 3,
       "Torus about the z axis: r1 ring radius, r2 tube radius."},
  };
  for (const auto& p : solids) def_primitive(c, p);
}

void def_profiles(Class& c) {
  def_primitive(c, {"profile_rectangle", "Rectangle", "self, x, y, dx, dy", {"x", "y", "0", "dx", "dy"}, 0, 2,
                    "Planar rectangle in z = 0 inside a 3D geometry (for extrude and revolve)."});
  def_primitive(c, {"profile_disk", "Disk", "self, xc, yc, r", {"xc", "yc", "0", "r", "r"}, 0, 2,
                    "Planar disk in z = 0 inside a 3D geometry (for extrude and revolve)."});
}

}  // namespace kx::geometry::bind
