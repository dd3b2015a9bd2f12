// The kernel's view of a Mesh and the plumbing shared by the Elasticity and Conduction bindings.
#include "fe_bridge.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "mesh.hpp"

using namespace kx::py;
namespace km = kx::mesh;
namespace fe = kx::fe;

namespace kx::model {

fe::MeshPtr fe_mesh(const Obj& module, const Obj& mesh) {
  if (!mesh.isinstance(module.attr("Mesh")))
    throw TypeError("the model needs a kelmora Mesh, not " + mesh.type_name());
  const km::Mesh& src = mesh_of(mesh);
  auto out = std::make_shared<fe::Mesh>();
  out->dim = src.dim;
  out->nodes = src.xyz;
  for (const km::Block& b : src.cells) {
    const char* name = km::info(b.type).name;
    static const char* const known[] = {"tri3", "tri6", "quad4", "quad9", "tet4", "tet10", "hex8"};
    bool ok = false;
    for (const char* k : known) ok = ok || std::strcmp(k, name) == 0;
    if (!ok)
      throw ValueError(std::string("the solvers do not handle ") + name +
                       " cells (they take tri3, tri6, quad4, quad9, tet4, tet10 and hex8)");
    out->cells.push_back(fe::Block{name, b.conn});
  }
  for (const km::NamedSet& s : src.sets) {
    if (s.kind == km::NamedSet::Kind::facets) {
      std::vector<fe::Block>& blocks = out->facet_sets[s.name];
      for (const km::Block& b : s.facets) blocks.push_back(fe::Block{km::info(b.type).name, b.conn});
    } else {
      out->node_sets[s.name] = src.set_nodes(s);
    }
  }
  return out;
}

namespace {
double budget(const Obj& v, const char* name) {
  if (v.is_none()) return std::numeric_limits<double>::infinity();
  double mb = to_float(v);
  if (!(mb > 0)) throw ValueError(std::string(name) + " must be a number of megabytes greater than zero");
  return mb;
}
}  // namespace

fe::SolverOptions solver_options(const Args& a) {
  fe::SolverOptions o;
  o.method = a["method"].as<std::string>();
  if (o.method != "auto" && o.method != "direct" && o.method != "iterative")
    throw ValueError("the solver method must be \"auto\", \"direct\" or \"iterative\", not '" + o.method + "'");
  o.direct_mb = budget(a["direct_mb"], "direct_mb");
  o.amg_mb = budget(a["amg_mb"], "amg_mb");
  return o;
}

std::string set_name(const Obj& v) {
  if (!PyUnicode_Check(v.get())) throw TypeError("a set name must be a str, not " + v.type_name());
  return v.as<std::string>();
}

double finite(const Obj& v, const std::string& what) {
  double x = 0.0;
  try {
    x = to_float(v);
  } catch (const error_already_set&) {
    if (!clear_error_if({PyExc_TypeError, PyExc_ValueError})) throw;
    throw ValueError(what + " must be a number, not " + builtin("repr")(v).as<std::string>());
  }
  if (!std::isfinite(x)) throw ValueError(what + " must be finite");
  return x;
}

std::array<double, 3> vector3(const Obj& v, int dim, const std::string& what) {
  // A text is a sequence of characters, not of components.
  if (v.isinstance(builtin("str")) || v.isinstance(builtin("bytes")))
    throw ValueError(what + " needs " + std::to_string(dim) + " components, not a text");
  std::vector<Obj> items = to_vector(v);
  const bool ok = static_cast<int>(items.size()) == dim || (dim == 2 && items.size() == 3);
  if (!ok)
    throw ValueError(what + " needs " + std::to_string(dim) + " components, not " + std::to_string(items.size()));
  std::array<double, 3> out{0, 0, 0};
  for (size_t k = 0; k < items.size(); ++k) out[k] = finite(items[k], what + ": each component");
  if (dim == 2 && out[2] != 0) throw ValueError(what + ": a 2D model has no z component");
  return out;
}

PyRef py_ref(const Obj& o) {
  PyObject* p = o.get();
  Py_INCREF(p);
  return PyRef(p, [](PyObject* q) {
    kx::py::Gil gil;
    Py_DECREF(q);
  });
}

Obj float_array(const std::vector<double>& v, std::vector<Py_ssize_t> shape) {
  Array<double> a = new_array<double>(std::move(shape));
  if (a.size() != v.size()) throw std::logic_error("float_array: size mismatch");
  if (!v.empty()) std::memcpy(a.data, v.data(), v.size() * sizeof(double));
  return a.obj;
}

void Bridge::raise_kept() {
  if (!failure_.kept()) throw RuntimeError("a callback failed without an exception");
  failure_.raise();
}

void Bridge::set_stop(const Obj& stop) {
  check_idle();
  if (!stop.is_none() && PyCallable_Check(stop.get()) != 1)
    throw TypeError("stop must be a callable of no arguments or None, not " + stop.type_name());
  stop_ = stop.is_none() ? PyRef() : py_ref(stop);
}

Obj Bridge::stop() const { return stop_ ? Obj::borrow(stop_.get()) : none(); }

void Bridge::raise_stopped() {
  throw Exception(import("kelmora.model").attr("Stopped"), "the run was stopped before it finished");
}

fe::CancelFn Bridge::cancel() {
  return [this] {
    return call([this] {
      if (PyErr_CheckSignals() < 0) throw error_already_set();
      if (stop_ && Obj::borrow(stop_.get())().truthy()) stopped_ = true;
      return stopped_;
    });
  };
}

}  // namespace kx::model
