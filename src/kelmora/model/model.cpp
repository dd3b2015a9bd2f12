// kelmora.model: the mesh object (structured meshes, Gmsh MSH 2.2 files, named sets,
// VTK output) and the solver classes of the package root.
#include <cstring>
#include <memory>

#include "binding.hpp"
#include "fe_elasticity.hpp"
#include "kx_messages.hpp"

using namespace kx::py;
namespace km = kx::mesh;

namespace kx::model {

// Turns a finished native mesh into a Python object of type cls. The mesh is moved from, so the
// caller must not use it afterwards. It ends up in a shared pointer to const inside a new
// _MeshCore, which several Mesh objects can then share.
Obj wrap(Module& m, km::Mesh&& mesh, const Obj& cls) {
  Obj core = m.attr("_MeshCore")();
  // The state must be set before cls(core) is called, because Mesh.__init__ reads the mesh from it
  // straight away.
  set_state(core, std::make_unique<Core>(Core{std::make_shared<const km::Mesh>(std::move(mesh))}));
  return cls(core);
}

// The reference stays valid only as long as something holds the core, normally self through `_m`.
// Keep self alive while using it, above all where the interpreter lock is released.
const km::Mesh& mesh_of(const Obj& self) { return *get_state<Core>(self.attr("_m")).mesh; }

// Copies the numbers into a new array that the caller may change. The raw copy relies on km::Index
// having the size and form of a 64-bit integer.
Obj index_array(const std::vector<km::Index>& v) {
  Array<std::int64_t> a = new_array<std::int64_t>({static_cast<Py_ssize_t>(v.size())});
  // An empty vector may give a null data pointer, which memcpy must not get even for zero bytes.
  if (!v.empty()) std::memcpy(a.data, v.data(), v.size() * sizeof(std::int64_t));
  return a.obj;
}

// Copies a block's connectivity into a new array of one row per cell or facet. The block must hold
// exactly rows times nodes numbers, since the array is sized by the one and the copy by the other:
// 3 tri6 cells need 18 numbers for shape (3, 6).
Obj conn_array(const km::Block& b) {
  const Py_ssize_t n = km::info(b.type).nodes;
  Array<std::int64_t> a = new_array<std::int64_t>({static_cast<Py_ssize_t>(b.rows()), n});
  if (!b.conn.empty()) std::memcpy(a.data, b.conn.data(), b.conn.size() * sizeof(std::int64_t));
  return a.obj;
}

// The length must be a multiple of three, because the row count comes from a division while the
// copy takes the full length. Six values give shape (2, 3).
Obj rows3(const std::vector<double>& v) {
  Array<double> a = new_array<double>({static_cast<Py_ssize_t>(v.size() / 3), 3});
  if (!v.empty()) std::memcpy(a.data, v.data(), v.size() * sizeof(double));
  return a.obj;
}

// Always throws, with the wording of Python's own message, so callers need no return after it.
void no_attribute(const Obj& self, const Obj& name) {
  throw AttributeError("'" + self.type().attr("__name__").str() + "' object has no attribute '" + name.str() + "'");
}

void warn_not_converged(const Obj& module, const std::string& text) {
  // The category is looked up by name in the module at each call, so the name must match the one
  // registered in KX_MODULE.
  Obj category = module.attr("ConvergenceWarning");
  // Level 2: past the small Python wrapper that binds the method's arguments.
  if (PyErr_WarnEx(category.get(), text.c_str(), 2) < 0) throw error_already_set();
}

// An iteration count above zero selects the message for the iterative solver, and zero the one for
// the direct solver. A residual of 0.00123 is shown as 1.2e-03.
void warn_linear_solve(const Obj& module, const char* run, int iterations, double residual) {
  const std::string res = kx::parity::format_float(residual, ".1e");
  warn_not_converged(module, std::string(run) + ": " +
                                 (iterations > 0 ? kx::msg::kIterativeNotConverged(res, std::to_string(iterations))
                                                 : kx::msg::kDirectOutOfBalance(res)));
}

// For results that did converge but may be poor. It uses the plain UserWarning, so a script that
// silences ConvergenceWarning still sees it, whereas a filter on UserWarning catches both.
void warn_doubtful(const std::string& text) {
  if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 2) < 0) throw error_already_set();
}

}  // namespace kx::model

using namespace kx::model;

KX_MODULE(m) {
  m.add("__doc__",
        "Meshes and the solvers of the package root: Mesh (structured meshes, Gmsh MSH 2.2 files,\n"
        "named sets, VTK output), Elasticity (static, modal, buckling, transient, elastoplastic,\n"
        "large-deflection and contact runs), Conduction (steady heat) and Flow (incompressible\n"
        "flow). Values are SI, temperatures in degrees Celsius. Runs release the interpreter lock\n"
        "and stop on Ctrl+C; a model called from another thread while it runs raises RuntimeError;\n"
        "a run that does not converge writes a ConvergenceWarning; Stopped ends a run whose stop\n"
        "test answered true.");
  exception_class(m, "Stopped", PyExc_Exception,
                  "Raised by an Elasticity or Conduction run when its stop test (the model's member\n"
                  "`stop`) answered true: the run ended early and returned no solution.");
  // Derives from ValueError, so code that catches ValueError catches this as well.
  exception_class(m, "NoBucklingLoad", PyExc_ValueError,
                  "Raised by Elasticity.buckling when the loads and prescribed displacements are all\n"
                  "zero: the part carries no stress that could make it buckle.");
  exception_class(m, "ConvergenceWarning", PyExc_UserWarning,
                  "Written (warnings.warn) when a solve returns converged False: the iterative solver,\n"
                  "the eigenvalue iterations, the load steps or the flow iterations stopped at their\n"
                  "limit. The result is returned all the same; filter the category to silence it or\n"
                  "turn it into an error.");
  Class core(m, "_MeshCore", {}, "The native mesh that a Mesh wraps (immutable; shared by reference).");
  core.def("facet_sets", "self", [](Args& a) {
    const km::Mesh& mesh = *get_state<Core>(a.self()).mesh;
    Obj out = list();
    for (const km::NamedSet& s : mesh.sets) {
      if (s.kind != km::NamedSet::Kind::facets) continue;
      // A boundary set without facets still gets a row, ('name', None, 0), so that it does not
      // vanish from the list. A set of several facet types gets one row for each, such as ('left',
      // 'line2', 10).
      if (s.facets.empty()) append(out, tuple({str(s.name), none(), integer(0)}));
      for (const km::Block& b : s.facets) append(out, tuple({str(s.name), str(km::info(b.type).name), integer(b.rows())}));
    }
    return out;
  }, "(set name, facet type, number of facets) of every facet type of every boundary set.");
  core.finish();

  Class mesh(m, "Mesh", {},
             "A 2D or 3D finite-element mesh with named sets (immutable).\n\n"
             "Made by Mesh.rectangle, Mesh.cuboid or Mesh.read (Gmsh MSH 2.2); Mesh(core) itself\n"
             "only wraps what they make (TypeError otherwise). Lengths are metres. Cells and facets\n"
             "list their nodes in Gmsh's order, corner nodes first.\n\n"
             "Attributes:\n"
             "  dim              2 or 3.\n"
             "  n_nodes, n_cells the numbers of nodes and cells.\n"
             "  element          the cell type (\"tri3\", \"quad4\", \"tet10\", ...; joined by \"+\" for\n"
             "                   several, as \"tet4+hex8\").\n"
             "  nodes            node coordinates (m): a read-only float array, one row per node,\n"
             "                   always three columns (z = 0 in 2D).\n"
             "  sets             the names of every named set: cell sets (\"domain\" always),\n"
             "                   boundary (facet) sets and node sets, a tuple.\n"
             "  facet_set_names  the boundary sets among them (faces in 3D, edges in 2D).\n"
             "  node_set_names   the node sets among them (edges of a 3D mesh, points).\n"
             "  bounds           (lower corner, upper corner) of the nodes (m), two arrays of three.\n"
             "  cells            the cells' node numbers in cell order (a property).");
  define_mesh(mesh);
  mesh.finish();

  m.def("is_mesh_core", "handle", [](Args& a) { return boolean(a["handle"].isinstance(a.module().attr("_MeshCore"))); },
        "Returns whether handle is the native mesh behind a Mesh (what mesh_core gives).");
  m.def("mesh_core", "mesh", [](Args& a) -> Obj {
    Obj mesh_cls = a.module().attr("Mesh");
    // The type is checked before `_m` is read, so another object that happens to have such an
    // attribute is not taken for a mesh.
    if (!a["mesh"].isinstance(mesh_cls)) throw TypeError("mesh_core() needs a Mesh, not " + a["mesh"].type_name());
    return a["mesh"].attr("_m");
  }, "Returns the native handle of a mesh, for the solver kernel; raises TypeError for anything\n"
     "but a Mesh.");

  // The solver classes go on this same module, where their methods look up by name the classes
  // they need, such as ConvergenceWarning.
  define_flow(m);
  define_elasticity(m);
  define_conduction(m);
}
