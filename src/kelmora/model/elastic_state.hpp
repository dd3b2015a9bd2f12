// The state behind an Elasticity object, shared by the linear runs (elasticity.cpp) and the
// nonlinear ones (nonlinear.cpp).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "fe_bridge.hpp"
#include "fe_contact.hpp"
#include "fe_elasticity.hpp"

namespace kx::model {

struct ElasticState {
  Bridge bridge;  // first: outlives the model, whose callbacks point at it
  kx::fe::MeshPtr mesh;
  std::unique_ptr<kx::fe::Elasticity> model;
  std::optional<kx::fe::ContactPair> contact;  // the pair declared by add_contact
};

// The state of the Elasticity object a method was called on (RuntimeError while it solves).
inline ElasticState& elastic_state(const kx::py::Args& a) {
  ElasticState& st = kx::py::get_state<ElasticState>(a.self());
  st.bridge.check_idle();
  return st;
}

// A call that changes the model holds it for its whole length: reading its arguments may run
// Python code that lets another thread in, which must not start a run meanwhile.
struct ElasticChange {
  ElasticState& st;
  BusyGuard::Scope hold;
  explicit ElasticChange(const kx::py::Args& a)
      : st(kx::py::get_state<ElasticState>(a.self())), hold(st.bridge.guard()) {}
};

// An integer from any object with __index__; a TypeError otherwise names what was asked for
// and what was given.
inline std::int64_t index(const kx::py::Obj& v, const char* what) {
  if (!PyIndex_Check(v.get())) throw kx::py::TypeError(std::string(what) + " must be an integer, not " + v.repr());
  return kx::py::Obj::steal(PyNumber_Index(v.get())).as<long long>();
}

// Nodal rows (n x dim) of a kernel vector.
inline kx::py::Obj nodal(const std::vector<double>& v, int dim) {
  return float_array(v, {static_cast<Py_ssize_t>(v.size() / static_cast<size_t>(dim)), dim});
}

// The forces of the supports as a solution carries them: `reactions`, every set of the mesh ->
// list of dim components (N), those that hold something first in the order they were first
// fixed, the others zero; and `shared_holds`, the number of unknowns held by two sets (each
// credited to the set fixed first).
inline void set_supports(kx::py::Obj& out, const kx::fe::SupportForces& f, const kx::fe::Mesh& mesh, int dim) {
  kx::py::Obj table = kx::py::dict();
  auto put = [&](const std::string& name, const std::vector<double>& force) {
    kx::py::Obj v = kx::py::list();
    for (double x : force) kx::py::append(v, kx::py::floating(x));
    table.set_item(name, v);
  };
  for (const auto& [name, force] : f.sets) put(name, force);
  const std::vector<double> none(static_cast<std::size_t>(dim), 0.0);
  for (const auto& [name, ids] : mesh.node_sets)
    if (!f.find(name)) put(name, none);
  for (const auto& [name, blocks] : mesh.facet_sets)
    if (!f.find(name)) put(name, none);
  out.setattr("reactions", table);
  out.setattr("shared_holds", kx::py::integer(static_cast<long long>(f.shared)));
}

// `reaction(name)` on every solution that carries `reactions`: the same list, a ValueError
// for a set the mesh does not have.
inline void define_reaction(kx::py::Class& c) {
  c.def("reaction", "self, name", [](kx::py::Args& a) -> kx::py::Obj {
    kx::py::Obj table = a.self().attr("reactions");
    kx::py::Obj name = a["name"];
    if (!table.contains(name)) throw kx::py::ValueError("the mesh has no set named '" + name.str() + "'");
    return kx::py::builtin("list")(table[name]);
  }, "Total force (N) that the supports of the set `name` exert on the body: a list of one\n"
     "component per axis (totals through the thickness in 2D), summed over the directions the\n"
     "set holds: a roller fixed in x only has y and z zero. A node held in the same direction\n"
     "by two sets (on the edge between them) counts for the set fixed first, so the reactions\n"
     "of all sets balance the loads; shared_holds tells how many such directions there are.\n"
     "Zero for a set that holds nothing; ValueError for an unknown set. The same as\n"
     "reactions[name], a copy.");
}

void define_nonlinear_runs(kx::py::Class& elasticity);  // nonlinear.cpp
void define_nonlinear_solutions(kx::py::Module& m);      // nonlinear.cpp

}  // namespace kx::model
