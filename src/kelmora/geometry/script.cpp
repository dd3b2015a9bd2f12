// The complete script of one meshing request: the recorded statements followed by the
// regions, boundary sets, size fields, layers, divisions and element options.
#include "geo_binding.hpp"
#include "kx_messages.hpp"
#include "meshing.hpp"

namespace kx::geometry::bind {

namespace {

// PyObject_RichCompareBool returns -1 when the comparison itself raised, so that case goes to
// check before r is read as a truth value.
bool compare(const Obj& a, const Obj& b, int op) {
  int r = PyObject_RichCompareBool(a.get(), b.get(), op);
  check(r >= 0);
  return r == 1;
}

std::vector<long long> int_values(const Obj& values) {
  std::vector<long long> out;
  for (const Obj& v : to_vector(values)) out.push_back(to_int(v));
  return out;
}

std::vector<std::string> texts(const Obj& values) {
  std::vector<std::string> out;
  for (const Obj& v : to_vector(values)) out.push_back(v.as<std::string>());
  return out;
}

// The six numbers are copied in the order the caller gave them.
Box box_of(const Obj& box) {
  std::vector<Obj> v = unpack(box, 6);
  Box b{};
  for (size_t i = 0; i < 6; ++i) b[i] = number(v[i]);
  return b;
}

// The recorded names, sizes, layers and divisions, read into the request.
void read_recorded(const Obj& self, ScriptRequest& r) {
  for (const auto& [name, faces] : items(self.attr("_faces"))) r.faces.push_back({name.str(), int_values(faces)});
  Obj required = self.attr("_required");
  // A name without an entry in _required counts as required, because the lookup falls back to
  // true.
  for (const auto& [name, boxes] : items(self.attr("_names")))
    r.names.push_back({name.str(), texts(boxes), required.attr("get")(name, true).truthy()});
  for (const Obj& entry : to_vector(self.attr("_local"))) {
    std::vector<Obj> e = unpack(entry, 4);
    r.local.push_back({e[0].str(), int_values(e[1]), number(e[2]), number(e[3])});
  }
  for (const Obj& entry : to_vector(self.attr("_layers"))) {
    std::vector<Obj> e = unpack(entry, 4);
    r.layers.push_back({e[0].str(), number(e[1]), number(e[2]), number(e[3])});
  }
  for (const Obj& entry : to_vector(self.attr("_divisions"))) {
    std::vector<Obj> e = unpack(entry, 3);
    r.divisions.push_back({int_values(e[0]), to_int(e[1]), number(e[2])});
  }
}

}  // namespace

// Refuses a bad request before building anything, gathers the recorded state and the arguments
// into one ScriptRequest, and has mesh_script_lines turn that into statements. The result is the
// pair (script text, driver), where driver is the object that _options returned, added to here.
Obj mesh_script(Args& a) {
  Obj self = a.self(), mod = a.module(), size = a["size"], element = a["element"], method = a["method"];
  Obj dim = self.attr("dim");
  const bool planar = dim == integer(2);
  // The default is filled in before the check against the table, so it must be listed in
  // _ELEMENTS_2D or _ELEMENTS_3D like an element that was asked for.
  if (!element.truthy()) element = str(planar ? "tri3" : "tet4");
  Obj allowed = mod.attr(planar ? "_ELEMENTS_2D" : "_ELEMENTS_3D");
  if (!allowed.contains(element))
    throw ValueError("element '" + element.str() + "' not available in " + dim.str() + "D (choose from " +
                     allowed.str() + ")");
  // Zero is refused along with negative sizes, which also keeps the later division of h by size
  // defined.
  if (compare(size, integer(0), Py_LE)) throw ValueError("size must be positive");
  if (self.attr("_n_shapes") == integer(0)) throw ValueError(msg::kGeometryEmpty());
  if (self.attr("_swept").truthy() && method != str("swept"))
    throw ValueError("an extrusion with layers must be meshed with method='swept'");

  // _options returns three things: the option statements, the size h to mesh with, and the driver.
  std::vector<Obj> options = unpack(self.attr("_options")(element, method, a["algorithm"], size), 3);
  Obj h = options[1], driver = options[2];

  ScriptRequest r;
  r.dim = planar ? 2 : 3;
  r.coherence = self.attr("_conformal").truthy() && self.attr("_stl").is_none();
  r.separate_faces = a["separate_faces"].truthy();
  r.entity_sets = a["entity_sets"].truthy();
  r.h = h.str();
  // The ratio between the size meshed with and the size asked for: size 2 with h 1 gives 0.5.
  r.scale = number(truediv(h, size));
  read_recorded(self, r);
  r.modeller_faces = self.attr("_stl").is_none();

  Obj min_size = a["min_size"], curvature = a["curvature"];
  // None, zero and negative values leave the request's own default. The truth test comes first
  // because comparing None with 0 would raise a TypeError.
  if (min_size.truthy() && compare(min_size, integer(0), Py_GT)) r.min_size = number(min_size);
  if (curvature.truthy()) r.curvature = to_int(curvature);
  Obj refine = a["refine"];
  if (refine.truthy()) {
    Obj names = self.attr("_names"), faces = self.attr("_faces");
    for (const Obj& entry : to_vector(refine.attr("items")())) {
      std::vector<Obj> pair = unpack(entry, 2);
      std::vector<Obj> value = unpack(pair[1], 2);
      // Both tables are searched, since a boundary may have been recorded by boxes (_names) or by
      // face numbers (_faces).
      if (!names.contains(pair[0]) && !faces.contains(pair[0]))
        throw ValueError("refine: '" + pair[0].str() + "' is not a named boundary");
      r.refine.push_back({pair[0].str(), number(value[0]), number(value[1])});
    }
  }
  Obj boxes = a["refine_boxes"];
  if (boxes.truthy()) {
    for (const Obj& entry : to_vector(boxes)) {
      std::vector<Obj> pair = unpack(entry, 2);
      Box b = box_of(pair[0]);
      r.boxes.push_back({b, number(pair[1])});
    }
  }
  r.options = texts(options[0]);
  r.optimise = a["optimise"].truthy();
  // Reads element after the default was filled in, so a 3D request that names no element counts as
  // tetrahedra.
  r.tetrahedra = element == str("tet4") || element == str("tet10");

  std::vector<std::string> lines = texts(self.attr("_lines"));
  for (auto& line : mesh_script_lines(r)) lines.push_back(std::move(line));

  Obj recorded = self.attr("_divisions");
  // The script already has the divisions through the request; the driver gets its own copy only
  // when its "mapped" entry is true. An entry ((1, 2), 4, 1.0) becomes [[1, 2], 4, 1.0].
  if (recorded.truthy() && driver.attr("get")("mapped").truthy()) {
    Obj divisions = list();
    for (const Obj& entry : to_vector(recorded)) {
      std::vector<Obj> e = unpack(entry, 3);
      append(divisions, list({list(to_vector(e[0])), e[1], e[2]}));
    }
    driver.set_item("divisions", divisions);
  }
  // Written last, so it replaces a "dim" that _options may have put in the driver.
  driver.set_item("dim", dim);
  return tuple({str(join_lines(lines) + "\n"), driver});
}

}  // namespace kx::geometry::bind
