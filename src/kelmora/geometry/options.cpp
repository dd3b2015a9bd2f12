// Mesh options of a meshing request: Gmsh option statements, the size Gmsh aims for and
// the options of the mapping driver.
#include "geo_binding.hpp"

namespace kx::geometry::bind {

namespace {
std::string text_or_empty(const Obj& x) { return PyUnicode_Check(x.get()) ? x.as<std::string>() : std::string(); }
}  // namespace

void def_options(Class& c) {
  c.def("_options", "self, element, method, algorithm, size", [](Args& a) -> Obj {
    Obj self = a.self(), size = a["size"];
    const int dim = self.attr("dim") == integer(2) ? 2 : 3;
    MeshOptions o = mesh_options(dim, self.attr("_swept").truthy(), text_or_empty(a["element"]),
                                 text_or_empty(a["method"]), text_or_empty(a["algorithm"]));
    Obj statements = list();
    for (const auto& s : o.statements) append(statements, s);
    Obj driver = dict();
    if (o.mapped) {
      driver.set_item("mapped", true);
      driver.set_item("recombine", o.recombine);
      if (o.subdivide_fallback) driver.set_item("subdivide_fallback", o.subdivide_fallback);
    }
    // A swept hexahedral mesh keeps the extrusion's direction (a missing or empty one is none).
    if (a["method"] == str("swept") && a["element"] == str("hex8")) {
      Obj direction = self.attr_or("_sweep_dir", none());
      if (direction.truthy()) driver.set_item("even_profile", direction);
    }
    return tuple({statements, o.doubled ? mul(integer(2), size) : size, driver});
  }, "Mesh options, the size Gmsh should aim for, and driver options for mapped meshing.");
}

}  // namespace kx::geometry::bind
