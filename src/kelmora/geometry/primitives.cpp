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
  // Names from the signature, in the order Gmsh expects the numbers. Besides the '*' mark, an
  // entry "0" stands for a constant zero and reads no argument; no Python parameter can start with
  // a digit, so it cannot clash with a name.
  std::vector<const char*> args;
  int need;  // required geometry dimension, 0 for any
  int dim;   // dimension of the new entity
  const char* doc;
};

// Registers one method for a row. The lambda holds a copy of p because the rows are locals or
// temporaries that are gone when the method is called from Python.
void def_primitive(Class& c, const Primitive& p) {
  c.def(p.method, p.signature, [p](Args& a) -> Obj {
    Obj self = a.self();
    // A need of 0 skips the check, which lets the profile builders work in a geometry of either
    // dimension.
    if (p.need) need(self, p.need, p.method);
    std::vector<double> values;
    for (const char* arg : p.args) {
      if (arg[0] == '*') {
        // Skips the star to get the parameter's name, then appends the elements in order. For a
        // cylinder with base (0, 0, 0), axis (0, 0, 2) and r 0.5 the values become 0, 0, 0, 0, 0,
        // 2, 0.5.
        for (double v : numbers(a[arg + 1])) values.push_back(v);
      } else if (arg[0] == '0') {
        values.push_back(0.0);  // z of a planar profile
      } else {
        values.push_back(number(a[arg]));
      }
    }
    // Reached only after every argument has been converted, so a bad number records nothing. The
    // new Shape gets the row's dim, which may differ from that of the geometry.
    return record_new(a, self, integer(p.dim), primitive(p.keyword, values));
  }, p.doc);
}

}  // namespace

// These three are written out by hand because a table row cannot express them: rectangle has an
// optional last number, disk a default taken from another argument, and polygon a list of points.
void def_planar(Class& c) {
  c.def("rectangle", "self, x, y, dx, dy, corner_radius=0.0", [](Args& a) -> Obj {
    Obj self = a.self();
    need(self, 2, "rectangle");
    std::string radius;
    // The radius is a sixth number that is written only when positive; with 0 the statement ends
    // after the height and the corners stay sharp.
    if (positive(a["corner_radius"])) radius = ", " + num(number(a["corner_radius"]));
    std::string statement = "Rectangle# = {" +
                            nums({number(a["x"]), number(a["y"]), 0.0, number(a["dx"]), number(a["dy"])}) +
                            radius + "}";
    return record_new(a, self, integer(2), statement);
  }, "Rectangle with lower-left corner (x, y).\n"
     "\n"
     "x, y, the width dx and the height dy in metres; corner_radius > 0 (metres) rounds the\n"
     "four corners. 2D only. Returns the Shape of the new surface. Raises ValueError in a 3D\n"
     "geometry (use the profile_ builders there) or once an STL surface is imported.");

  c.def("disk", "self, xc, yc, r, ry=None", [](Args& a) -> Obj {
    Obj self = a.self();
    need(self, 2, "disk");
    // Only None falls back to r, so disk(0, 0, 2) writes the radius 2 twice. An explicit ry is
    // passed on as given.
    Obj ry = a["ry"].is_none() ? a["r"] : a["ry"];
    return record_new(a, self, integer(2),
                      primitive("Disk", {number(a["xc"]), number(a["yc"]), 0.0, number(a["r"]), number(ry)}));
  }, "Circle (or ellipse with semi-axes r, ry; r must be the larger one).\n"
     "\n"
     "Centre (xc, yc), r and ry in metres; ry=None makes a circle. 2D only. Returns the Shape\n"
     "of the new surface. Raises ValueError in a 3D geometry (use the profile_ builders there)\n"
     "or once an STL surface is imported.");

  c.def("polygon", "self, points", [](Args& a) -> Obj {
    Obj self = a.self(), points = a["points"];
    // There is no call of need here, unlike in rectangle and disk, so polygons are accepted in 2D
    // and 3D geometries alike.
    no_stl(self);
    // Tested before the variable is taken, so too short a list changes nothing.
    if (points.len() < 3) throw ValueError("a polygon needs at least 3 points");
    std::string v = take_var(self);
    std::vector<std::array<double, 2>> xy;
    for (const Obj& p : to_vector(points)) {
      // Each point is taken apart as exactly two values, as a polygon lies in z = 0 and has no
      // place for a third coordinate.
      std::vector<Obj> pair = unpack(p, 2);
      xy.push_back({number(pair[0]), number(pair[1])});
    }
    // The entry and the count change only after all points have been converted, so a malformed
    // point leaves both as they were.
    append_entry(self, polygon_entry(v, xy));
    count_shape(self);
    // The dimension is 2 even inside a 3D geometry, so a boolean operation between this surface
    // and a solid is refused.
    return shape(a, v, integer(2));
  }, "Closed polygon through (x, y) points, in order (in z = 0, also inside a 3D geometry\n"
     "as a profile for extrude and revolve).\n"
     "\n"
     "points: at least three (x, y) pairs in metres. Returns the Shape of the new surface.\n"
     "Raises ValueError for fewer than three points or once an STL surface is imported.");
}

void def_solids(Class& c) {
  // In each row the args must name parameters of the signature, and their order is the order of
  // the numbers in the statement. The two threes ask for a 3D geometry and mark the result as a
  // solid.
  const std::vector<Primitive> solids = {
      {"box", "Box", "self, x, y, z, dx, dy, dz", {"x", "y", "z", "dx", "dy", "dz"}, 3, 3, "Box with the corner (x, y, z) and the edge lengths dx, dy, dz along the axes, all in\n"
       "metres. 3D only. Returns the Shape of the new solid. Raises ValueError in a 2D geometry\n"
       "or once an STL surface is imported."},
      {"cylinder", "Cylinder", "self, base, axis, r", {"*base", "*axis", "r"}, 3, 3,
       "Cylinder from `base` along the vector `axis` (its length is the height).\n"
       "\n"
       "base (x, y, z) and axis (dx, dy, dz) in metres; r, the radius, in metres. 3D only.\n"
       "Returns the Shape of the new solid. Raises ValueError in a 2D geometry or once an STL\n"
       "surface is imported."},
      {"cone", "Cone", "self, base, axis, r1, r2", {"*base", "*axis", "r1", "r2"}, 3, 3,
       "Cone or truncated cone from `base` along `axis`: radius r1 at the base, r2 at the top.\n"
       "\n"
       "base (x, y, z) and axis (dx, dy, dz) in metres, as for cylinder; r1 and r2 in metres (r2\n"
       "may be 0). 3D only. Returns the Shape of the new solid. Raises ValueError in a 2D\n"
       "geometry or once an STL surface is imported."},
      {"sphere", "Sphere", "self, centre, r", {"*centre", "r"}, 3, 3, "Sphere of radius r about centre (x, y, z), all in metres. 3D only. Returns the Shape of\n"
       "the new solid. Raises ValueError in a 2D geometry or once an STL surface is imported."},
      {"torus", "Torus", "self, centre, r1, r2", {"*centre", "r1", "r2"}, 3, 3,
       "Torus about the z axis: r1 ring radius, r2 tube radius.\n"
       "\n"
       "centre (x, y, z), r1 and r2 in metres. 3D only. Returns the Shape of the new solid.\n"
       "Raises ValueError in a 2D geometry or once an STL surface is imported."},
  };
  for (const auto& p : solids) def_primitive(c, p);
}

void def_profiles(Class& c) {
  // The "0" puts z in third place: x=1, y=2, dx=3, dy=4 gives 1, 2, 0, 3, 4. The keyword is the
  // one rectangle uses, but without the demand for a 2D geometry and without rounded corners.
  def_primitive(c, {"profile_rectangle", "Rectangle", "self, x, y, dx, dy", {"x", "y", "0", "dx", "dy"}, 0, 2,
                    "Planar rectangle in z = 0 inside a 3D geometry (for extrude and revolve).\n"
       "\n"
       "Lower-left corner (x, y), width dx and height dy in metres. Returns the Shape of the new\n"
       "surface. Raises ValueError once an STL surface is imported."});
  // r is listed twice because the statement takes two semi-axes: centre (1, 2) with r=3 gives 1,
  // 2, 0, 3, 3. The signature still has a single r, so a profile disk is always a circle.
  def_primitive(c, {"profile_disk", "Disk", "self, xc, yc, r", {"xc", "yc", "0", "r", "r"}, 0, 2,
                    "Planar disk in z = 0 inside a 3D geometry (for extrude and revolve).\n"
       "\n"
       "Centre (xc, yc) and radius r in metres. Returns the Shape of the new surface. Raises\n"
       "ValueError once an STL surface is imported."});
}

}  // namespace kx::geometry::bind
