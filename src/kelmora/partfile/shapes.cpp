// Plain shapes of a part: rectangles, disks, ellipses, polygons and sketched regions in the
// plane z = 0, and boxes, cylinders, cones, spheres and tori.
#include <numbers>

#include "partfile.hpp"

using namespace kx::py;

namespace kx::partfile::bind {

namespace {

// The values come back in the order of the keys, and callers index them by that position. Each key
// is read without a default.
std::vector<double> floats(const Obj& q, std::initializer_list<const char*> keys) {
  std::vector<double> out;
  for (const char* k : keys) out.push_back(to_float(q[k]));
  return out;
}

Obj float_list(const std::vector<double>& v) { return cast(v); }

// "<keyword># = {<numbers>}" with the numbers written as the geometry writes them.
std::string statement(const Obj& geo, const char* keyword, const std::vector<double>& values) {
  // The values are passed to _f as separate arguments, which leaves the number format to the
  // geometry. The "#" stays in the text as written.
  std::vector<Obj> args;
  for (double v : values) args.push_back(floating(v));
  return std::string(keyword) + "# = {" + geo.attr("_f")(star(tuple(args))).as<std::string>() + "}";
}

}  // namespace

Obj geometry_module() { return import("kelmora.geometry"); }
Obj tunnel_module() { return import("kelmora.tunnel"); }

// Builds the shape in z = 0 and returns what the geometry hands back. KINDS_2D lists more than is
// handled here: "cad" and the copy kinds end in the ValueError, so a caller must deal with them
// beforehand.
Obj add_2d(const Obj& geo, const Obj& kind, const Obj& q) {
  if (eq(kind, "rectangle")) {
    std::vector<double> v = floats(q, {"x", "y", "width", "height"});
    Obj r = get(q, "radius");
    const double rad = r.truthy() ? to_float(r) : 0.0;
    std::vector<double> numbers = {v[0], v[1], 0.0, v[2], v[3]};
    // A zero, missing or negative radius leaves the sixth number out, which gives sharp corners.
    if (rad > 0) numbers.push_back(rad);
    return geo.attr("_new")(2, statement(geo, "Rectangle", numbers));
  }
  if (eq(kind, "disk")) {
    std::vector<double> v = floats(q, {"xc", "yc", "r"});
    return geo.attr("_new")(2, statement(geo, "Disk", {v[0], v[1], 0.0, v[2], v[2]}));
  }
  if (eq(kind, "ellipse")) {
    std::vector<double> v = floats(q, {"xc", "yc", "rx", "ry"});
    const double xc = v[0], yc = v[1], rx = v[2], ry = v[3];
    // The larger radius is written first in either case. With rx = 1 and ry = 3 the disk gets
    // radii 3 and 1, and a quarter turn about its own centre then lays the 3 along y without
    // moving the shape.
    if (ry > rx) {
      Obj s = geo.attr("_new")(2, statement(geo, "Disk", {xc, yc, 0.0, ry, rx}));
      return geo.attr("rotate")(s, float_list({xc, yc, 0.0}), float_list({0.0, 0.0, 1.0}), std::numbers::pi / 2);
    }
    return geo.attr("_new")(2, statement(geo, "Disk", {xc, yc, 0.0, rx, ry}));
  }
  if (eq(kind, "polygon")) return geo.attr("polygon")(parse_points(q["points"]));
  if (eq(kind, "sketch")) {
    // The record is copied before its plane and offset are replaced, so the stored sketch keeps
    // its own placement. The copy is shallow: nested lists are still shared with the part.
    Obj copy = builtin("dict")(q["sketch"]);
    copy.set_item("plane", "XY");
    copy.set_item("offset", 0.0);
    return sketch_module().attr("profile")(geo, copy, "place"_a = false);
  }
  throw ValueError("'" + text(kind) + "' is not a 2D shape");
}

// Takes the numbers from the record and leaves the making of the solid to the geometry's own
// methods. Dimensions are not checked here, so a zero axis or radius is passed on as it is.
Obj add_3d(const Obj& geo, const Obj& kind, const Obj& q) {
  if (eq(kind, "box")) {
    std::vector<double> v = floats(q, {"x", "y", "z", "dx", "dy", "dz"});
    return geo.attr("box")(v[0], v[1], v[2], v[3], v[4], v[5]);
  }
  if (eq(kind, "cylinder")) {
    // The axis is a vector from the base, so its length sets the height: (0, 0, 2) makes a
    // cylinder 2 m tall.
    Obj base = float_list(floats(q, {"x", "y", "z"})), axis = float_list(floats(q, {"ax", "ay", "az"}));
    return geo.attr("cylinder")(base, axis, to_float(q["r"]));
  }
  if (eq(kind, "cone")) {
    Obj base = float_list(floats(q, {"x", "y", "z"})), axis = float_list(floats(q, {"ax", "ay", "az"}));
    const double r1 = to_float(q["r1"]), r2 = to_float(q["r2"]);
    return geo.attr("cone")(base, axis, r1, r2);
  }
  if (eq(kind, "sphere")) {
    Obj c = float_list(floats(q, {"xc", "yc", "zc"}));
    return geo.attr("sphere")(c, to_float(q["r"]));
  }
  if (eq(kind, "torus")) {
    Obj c = float_list(floats(q, {"xc", "yc", "zc"}));
    const double r1 = to_float(q["r1"]), r2 = to_float(q["r2"]);
    return geo.attr("torus")(c, r1, r2);
  }
  // Sketch features, imports, modifications and copies are in KINDS_3D too, but reach this error
  // if they are sent here.
  throw ValueError("'" + text(kind) + "' is not a 3D shape");
}

void define_shapes(Module& m) {
  m.def("_add_2d", "geo, kind, q", [](Args& a) { return add_2d(a["geo"], a["kind"], a["q"]); },
        "A plain 2D shape (rectangle, disk, ellipse, polygon, sketched region) in z = 0.");
  m.def("_add_3d", "geo, kind, q", [](Args& a) { return add_3d(a["geo"], a["kind"], a["q"]); },
        "A plain 3D solid (box, cylinder, cone, sphere, torus).");
}

}  // namespace kx::partfile::bind
