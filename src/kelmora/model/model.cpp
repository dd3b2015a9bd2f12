// kelmora.model: the mesh object (structured meshes, Gmsh MSH 2.2 files, named sets,
// VTK output) and the solver classes of the package root.
#include <cstring>
#include <memory>

#include "binding.hpp"

using namespace kx::py;
namespace km = kx::mesh;

namespace kx::model {

Obj wrap(Module& m, km::Mesh&& mesh, const Obj& cls) {
  Obj core = m.attr("_MeshCore")();
  set_state(core, std::make_unique<Core>(Core{std::make_shared<const km::Mesh>(std::move(mesh))}));
  return cls(core);
}

const km::Mesh& mesh_of(const Obj& self) { return *get_state<Core>(self.attr("_m")).mesh; }

Obj index_array(const std::vector<km::Index>& v) {
  Array<std::int64_t> a = new_array<std::int64_t>({static_cast<Py_ssize_t>(v.size())});
  if (!v.empty()) std::memcpy(a.data, v.data(), v.size() * sizeof(std::int64_t));
  return a.obj;
}

Obj conn_array(const km::Block& b) {
  const Py_ssize_t n = km::info(b.type).nodes;
  Array<std::int64_t> a = new_array<std::int64_t>({static_cast<Py_ssize_t>(b.rows()), n});
  if (!b.conn.empty()) std::memcpy(a.data, b.conn.data(), b.conn.size() * sizeof(std::int64_t));
  return a.obj;
}

Obj rows3(const std::vector<double>& v) {
  Array<double> a = new_array<double>({static_cast<Py_ssize_t>(v.size() / 3), 3});
  if (!v.empty()) std::memcpy(a.data, v.data(), v.size() * sizeof(double));
  return a.obj;
}

}  // namespace kx::model

using namespace kx::model;

KX_MODULE(m) {
  Class core(m, "_MeshCore", {}, "The native mesh that a Mesh wraps (immutable; shared by reference).");
  core.def("facet_sets", "self", [](Args& a) {
    const km::Mesh& mesh = *get_state<Core>(a.self()).mesh;
    Obj out = list();
    for (const km::NamedSet& s : mesh.sets) {
      if (s.kind != km::NamedSet::Kind::facets) continue;
      if (s.facets.empty()) append(out, tuple({str(s.name), none(), integer(0)}));
      for (const km::Block& b : s.facets) append(out, tuple({str(s.name), str(km::info(b.type).name), integer(b.rows())}));
    }
    return out;
  }, "(set name, facet type, number of facets) of every facet type of every boundary set.");
  core.finish();

  Class mesh(m, "Mesh", {},
             "A 2D or 3D finite-element mesh with named sets.\n\n"
             "Made by Mesh.rectangle, Mesh.cuboid or Mesh.read (Gmsh MSH 2.2). Node coordinates\n"
             "always have three columns; cells and facets list their nodes in Gmsh's order,\n"
             "corner nodes first.");
  define_mesh(mesh);
  mesh.finish();

  m.def("_mesh_core", "mesh", [](Args& a) -> Obj {
    Obj mesh_cls = a.module().attr("Mesh");
    if (!a["mesh"].isinstance(mesh_cls)) throw TypeError("_mesh_core() needs a Mesh, not " + a["mesh"].type_name());
    return a["mesh"].attr("_m");
  }, "The native handle of a mesh, for the solver kernel.");

  define_flow(m);
  define_elasticity(m);
  define_conduction(m);
}
