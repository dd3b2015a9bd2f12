// The features of a built part as the geometry builder will read them: a kind that the part
// can use, an operation it knows, the parameters that kind has (a misspelt one would be
// skipped silently and its default used), and the numbers of shapes and primitives.
#include <cmath>
#include <initializer_list>
#include <string>

#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

struct Kind {
  const char* kind;
  std::initializer_list<const char*> keys;      // every parameter the builder reads
  std::initializer_list<const char*> required;  // read without a default (numbers of shapes aside)
};

// Parameters of each kind, as the geometry builder reads them.
const Kind kKinds[] = {
    {"rectangle", {"x", "y", "width", "height", "radius"}, {}},
    {"disk", {"xc", "yc", "r"}, {}},
    {"ellipse", {"xc", "yc", "rx", "ry"}, {}},
    {"polygon", {"points"}, {}},
    {"box", {"x", "y", "z", "dx", "dy", "dz"}, {}},
    {"cylinder", {"x", "y", "z", "ax", "ay", "az", "r"}, {}},
    {"cone", {"x", "y", "z", "ax", "ay", "az", "r1", "r2"}, {}},
    {"sphere", {"xc", "yc", "zc", "r"}, {}},
    {"torus", {"xc", "yc", "zc", "r1", "r2"}, {}},
    {"sketch", {"sketch"}, {"sketch"}},
    {"extrude", {"sketch", "depth", "mode", "reverse", "draft", "draft_out"}, {"sketch"}},
    {"revolve", {"sketch", "axis", "angle", "u1", "v1", "u2", "v2"}, {"sketch"}},
    {"sweep", {"sketch", "path"}, {"sketch", "path"}},
    {"loft", {"sections", "ruled"}, {"sections"}},
    {"rib", {"sketch", "thickness", "depth", "side", "reverse"}, {"sketch"}},
    {"hole",
     {"sketch", "type", "size", "fit", "end", "depth", "reverse", "diameter", "cbore_d", "cbore_depth", "csk_d",
      "csk_angle"},
     {"sketch"}},
    {"fillet", {"radius", "edges"}, {}},
    {"chamfer", {"distance", "edges"}, {}},
    {"shell", {"thickness", "outward", "faces"}, {}},
    {"pattern_linear", {"source", "dx", "dy", "dz", "spacing", "count"}, {}},
    {"pattern_circular", {"source", "x", "y", "z", "ax", "ay", "az", "count", "angle", "axis_ref"}, {}},
    {"mirror", {"source", "plane", "offset"}, {}},
    {"plane", {"how", "base", "distance", "axis", "angle", "p1", "p2", "p3"}, {}},
    {"axis", {"p1", "p2"}, {"p1", "p2"}},
    {"cad", {"file", "units", "scale", "heal", "bbox", "info", "volumes", "angle", "remesh", "embedded"}, {}},
    {"stl", {"file", "units", "scale", "heal", "bbox", "info", "volumes", "angle", "remesh", "embedded"}, {}},
};

const Kind* kind_of(const Obj& kind) {
  for (const Kind& k : kKinds)
    if (equals(kind, k.kind)) return &k;
  return nullptr;
}

bool among(const Obj& key, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (equals(key, k)) return true;
  return false;
}

// The numbers of a shape or primitive, with the limits the shape dialog applies.
void shape_numbers(const Obj& mod, const Obj& rows, const Obj& q, const std::string& label, const Obj& msgs) {
  Obj positive = mod.attr("POSITIVE"), non_negative = mod.attr("NON_NEGATIVE");
  for (const Obj& row : to_vector(rows)) {
    Obj key = row[0];
    std::string what = label + " " + key.as<std::string>();
    Obj value = q.contains(key) ? q[key] : Obj();
    if (equals(key, "points")) {
      bool ok = !value.is_null() && PyUnicode_Check(value.get());
      if (ok) {
        try {
          import("kelmora.partfile").attr("parse_points")(value);
        } catch (const error_already_set&) {
          if (!clear_error_if(Obj::borrow(PyExc_ValueError))) throw;
          ok = false;
        }
      }
      if (!ok) append(msgs, format(gui::tr("{name}: enter at least three points as pairs of numbers x y"), "name"_a = what));
      continue;
    }
    // A rectangle without a corner radius has sharp corners.
    bool optional = equals(key, "radius");
    auto x = num(value.is_null() ? none() : value, str(what), msgs, positive.contains(key), optional);
    if (x && *x < 0 && non_negative.contains(key))
      append(msgs, format(gui::tr("{what}: must be zero or more"), "what"_a = what));
    // Every number of a shape is a length or a place, as for a simple block.
    if (x && std::fabs(*x) > kLongest)
      append(msgs, format(gui::tr("{name}: must be at most {limit}"), "name"_a = what, "limit"_a = length_text(kLongest)));
  }
}

}  // namespace

Obj feature_problems(const Obj& mod, const Obj& g, const Obj& dim) {
  Obj msgs = list();
  Obj partfile = import("kelmora.partfile");
  bool solid = dim == integer(3);
  // The profile of an extruded 3D part is drawn with the 2D kinds.
  bool profile = solid && partfile.attr("extruded")(g, dim).truthy();
  Obj kinds = partfile.attr(solid && !profile ? "KINDS_3D" : "KINDS_2D");
  Obj shapes = mod.attr(solid && !profile ? "SHAPES_3D" : "SHAPES_2D");
  Obj non_solid = partfile.attr("NON_SOLID");
  for (const Obj& f : to_vector(g["features"])) {
    Obj name = get(f, "name", str(""));
    if (name.is_none()) name = str("");
    Obj kind = get(f, "kind");
    const Kind* k = PyUnicode_Check(kind.get()) && kinds.contains(kind) ? kind_of(kind) : nullptr;
    if (!k) {
      append(msgs, format(gui::tr("Feature '{name}': '{kind}' is not a feature kind of this part"), "name"_a = name,
                          "kind"_a = builtin("str")(kind)));
      continue;
    }
    if (!non_solid.contains(kind) && !equals(kind, "hole")) {
      Obj op = get(f, "op", str("add"));
      if (!equals(op, "add") && !equals(op, "cut") && !equals(op, "intersect"))
        append(msgs, format(gui::tr("Feature '{name}': unknown operation '{op}'"), "name"_a = name,
                            "op"_a = builtin("str")(op)));
    }
    Obj q = f["params"];
    for (auto& [key, value] : items(q))
      if (!PyUnicode_Check(key.get()) || !among(key, k->keys))
        append(msgs, format(gui::tr("Feature '{name}': unknown parameter '{key}'"), "name"_a = name,
                            "key"_a = builtin("str")(key)));
    for (const char* key : k->required)
      if (!q.contains(str(key)))
        append(msgs, format(gui::tr("Feature '{name}': the parameter '{key}' is missing"), "name"_a = name, "key"_a = key));
    if (shapes.contains(kind))
      shape_numbers(mod, shapes[kind], q, format(gui::tr("Feature '{name}'"), "name"_a = name), msgs);
  }
  return msgs;
}

}  // namespace kx::project
