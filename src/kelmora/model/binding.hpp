// Shared pieces of the kelmora.model binding files.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "kx_py.hpp"
#include "mesh.hpp"

namespace kx::model {
struct Core {
  std::shared_ptr<const kx::mesh::Mesh> mesh;
};
// A new instance of cls around the mesh (cls(core)).
kx::py::Obj wrap(kx::py::Module& m, kx::mesh::Mesh&& mesh, const kx::py::Obj& cls);
const kx::mesh::Mesh& mesh_of(const kx::py::Obj& self);
kx::py::Obj index_array(const std::vector<kx::mesh::Index>& v);
kx::py::Obj conn_array(const kx::mesh::Block& b);
kx::py::Obj rows3(const std::vector<double>& v);
// Writes a kelmora.model.ConvergenceWarning with the text, pointing at the caller's line
// (raises when such warnings are made errors).
void warn_not_converged(const kx::py::Obj& module, const std::string& text);
// The same for a linear solve of run (its name, "Elasticity.solve") that did not pass the
// convergence test: the iterative solver's iterations, or the direct solve's residual.
void warn_linear_solve(const kx::py::Obj& module, const char* run, int iterations, double residual);
// Writes a UserWarning with the text, pointing at the caller's line as above: a result that
// was solved but is not to be trusted as it stands.
void warn_doubtful(const std::string& text);
// The AttributeError of a lookup that a class's __getattr__ does not answer, in Python's words.
[[noreturn]] void no_attribute(const kx::py::Obj& self, const kx::py::Obj& name);
void define_mesh(kx::py::Class& c);
void define_flow(kx::py::Module& m);        // flow.cpp
void define_elasticity(kx::py::Module& m);  // elasticity.cpp
void define_conduction(kx::py::Module& m);  // conduction.cpp
}  // namespace kx::model
