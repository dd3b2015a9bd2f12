// Boolean operations and transformations of recorded shapes.
#include "geo_binding.hpp"

namespace kx::geometry::bind {

namespace {

// Common path of cut, fuse, intersect and _boolean. The checks come before take_var and
// append_entry, so a refused operation adds no entry and takes no variable.
Obj boolean(Args& a, const Obj& op, const Obj& object, const Obj& tool, bool keep_tool) {
  Obj self = a.self();
  no_stl(self);
  Obj dim = object.attr("dim");
  // Compares the dimensions of the two shapes, not that of the geometry: two planar profiles can
  // be combined inside a 3D geometry, but a profile and a solid cannot.
  if (dim != tool.attr("dim")) throw ValueError("boolean operands must have the same dimension");
  std::string k = kind(dim);
  std::string first = object.attr("var").str(), second = tool.attr("var").str();
  // The result gets a variable of its own, which goes into the entry and into the returned Shape,
  // so later operations refer to the result by it.
  std::string v = take_var(self);
  append_entry(self, boolean_entry(v, op.str(), k, first, second, keep_tool));
  return shape(a, v, dim);
}

// The lambda keeps the pointer op, not a copy of the text, so op must outlive the method; the
// string literals passed below do. keep_tool is fixed to false here, and only _boolean lets the
// caller choose it.
void def_boolean(Class& c, const char* name, const char* op, const char* doc) {
  c.def(name, "self, a, b", [op](Args& a) { return boolean(a, str(op), a["a"], a["b"], false); }, doc);
}

// A transformation: in place (returns the shape itself) or of a copy (a new shape).
// The head (the transformation with its numbers) is written after the checks; a
// translation writes it only after a copy's variable is taken.
Obj transform(Args& a, bool copy, const std::function<std::string()>& head, bool head_after_var = false) {
  Obj self = a.self(), s = a["s"];
  no_stl(self);
  Obj dim = s.attr("dim");
  std::string k = kind(dim);
  // Building the head converts the caller's numbers, so for all but translate a failing conversion
  // stops the call before a variable is taken.
  std::string h = head_after_var ? std::string() : head();
  std::string var = s.attr("var").str();
  if (copy) {
    std::string v = take_var(self);
    // Here the variable is already taken when the vector is converted, but the entry is not yet
    // written, so a failing conversion still records no transformation.
    if (head_after_var) h = head();
    append_entry(self, transform_entry(h, k, var, v));
    return shape(a, v, dim);
  }
  if (head_after_var) h = head();
  // With no new variable, the shape's own variable goes on naming it after the move, and the
  // caller's Shape stays usable.
  append_entry(self, transform_entry(h, k, var, std::nullopt));
  return s;
}

}  // namespace

void def_booleans(Class& c) {
  // The general form: the operation's keyword comes from the caller, and keep_tool can be set.
  c.def("_boolean", "self, op, a, b, keep_tool=False",
        [](Args& a) { return boolean(a, a["op"], a["a"], a["b"], a["keep_tool"].truthy()); });
  def_boolean(c, "cut", "BooleanDifference",
              "a minus b.\n"
              "\n"
              "a, b: Shapes of the same dimension, both used up. Returns the Shape of the result.\n"
              "Raises ValueError for shapes of different dimensions or once an STL surface is imported.");
  def_boolean(c, "fuse", "BooleanUnion",
              "Union of a and b.\n"
              "\n"
              "a, b: Shapes of the same dimension, both used up. Returns the Shape of the result.\n"
              "Raises ValueError for shapes of different dimensions or once an STL surface is imported.");
  def_boolean(c, "intersect", "BooleanIntersection",
              "The part that a and b have in common.\n"
              "\n"
              "a, b: Shapes of the same dimension, both used up. Returns the Shape of the result.\n"
              "Raises ValueError for shapes of different dimensions or once an STL surface is imported.");
}

void def_transforms(Class& c) {
  c.def("translate", "self, s, vector, copy=False", [](Args& a) {
    // The head captures the arguments by reference, which holds because transform calls it before
    // it returns and does not store it.
    return transform(
        a, a["copy"].truthy(), [&] { return "Translate {" + nums(numbers(a["vector"])) + "}"; }, true);
  }, "Move a shape by vector (dx, dy, dz) in metres.\n"
     "\n"
     "Returns the shape itself, or with copy=True the Shape of a moved copy (the original\n"
     "stays). Raises ValueError once an STL surface is imported.");
  c.def("rotate", "self, s, point, axis, angle, copy=False", [](Args& a) {
    return transform(a, a["copy"].truthy(), [&] {
      // Gmsh wants the axis before the point, the reverse of the method's own parameter order, so
      // the two are swapped here.
      return "Rotate {{" + nums(numbers(a["axis"])) + "}, {" + nums(numbers(a["point"])) + "}, " +
             num(number(a["angle"])) + "}";
    });
  }, "Rotate by `angle` radians about the axis through `point`.\n"
     "\n"
     "point (x, y, z) in metres; axis (dx, dy, dz) a direction. Returns the shape itself, or\n"
     "with copy=True the Shape of a moved copy (the original stays). Raises ValueError once an\n"
     "STL surface is imported.");
  c.def("scale", "self, s, centre, factors", [](Args& a) {
    // There is no copy parameter, so scaling works in place and hands back the same Shape.
    return transform(a, false, [&] {
      return "Dilate {{" + nums(numbers(a["centre"])) + "}, {" + nums(numbers(a["factors"])) + "}}";
    });
  }, "Scale a shape about centre (x, y, z), in metres, by the factors (fx, fy, fz) along the\n"
     "axes.\n"
     "\n"
     "Returns the shape itself. Raises ValueError once an STL surface is imported.");
  c.def("mirror", "self, s, plane, copy=False", [](Args& a) {
    return transform(a, a["copy"].truthy(), [&] { return "Symmetry {" + nums(numbers(a["plane"])) + "}"; });
  }, "Mirror in the plane a x + b y + c z + d = 0 (plane = (a, b, c, d)).\n"
     "\n"
     "d in metres. Returns the shape itself, or with copy=True the Shape of a mirrored copy\n"
     "(the original stays). Raises ValueError once an STL surface is imported.");
}

}  // namespace kx::geometry::bind
