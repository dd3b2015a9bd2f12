// The kernel's view of a Mesh and the plumbing shared by the Elasticity and Conduction bindings.
#include "fe_bridge.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <typeinfo>

#include "mesh.hpp"

using namespace kx::py;
namespace km = kx::mesh;
namespace fe = kx::fe;

namespace kx::model {

// Every block's connectivity goes over as it stands. Cell types are checked here, but facet blocks
// are passed on without that check.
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
    // strcmp compares the text, since equal names may sit at different addresses.
    for (const char* k : known) ok = ok || std::strcmp(k, name) == 0;
    if (!ok)
      throw ValueError(std::string("the solvers do not handle ") + name +
                       " cells (they take tri3, tri6, quad4, quad9, tet4, tet10 and hex8)");
    out->cells.push_back(fe::Block{name, b.conn});
  }
  for (const km::NamedSet& s : src.sets) {
    if (s.kind == km::NamedSet::Kind::facets) {
      // The lookup creates the entry, so a facet set without blocks still exists under its name.
      std::vector<fe::Block>& blocks = out->facet_sets[s.name];
      for (const km::Block& b : s.facets) blocks.push_back(fe::Block{km::info(b.type).name, b.conn});
    } else {
      out->node_sets[s.name] = src.set_nodes(s);
    }
  }
  return out;
}

namespace {
// None becomes infinity, so no finite size ever exceeds the budget.
double budget(const Obj& v, const char* name) {
  if (v.is_none()) return std::numeric_limits<double>::infinity();
  double mb = to_float(v);
  // Written as a negated comparison so that NaN is refused along with zero and negative numbers;
  // an infinite budget passes and equals None.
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
    // Only these two errors are reworded; any other exception goes on unchanged. The error must be
    // cleared before repr below runs Python code.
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
  // With dim 2, both (1, 2) and (1, 2, 0) pass; (1, 2, 5) passes this count but is refused below
  // for its z. With dim 3, exactly three are needed.
  const bool ok = static_cast<int>(items.size()) == dim || (dim == 2 && items.size() == 3);
  if (!ok)
    throw ValueError(what + " needs " + std::to_string(dim) + " components, not " + std::to_string(items.size()));
  // Starts at zero so that a 2D vector of two components gets z = 0: (1, 2) gives {1, 2, 0}.
  std::array<double, 3> out{0, 0, 0};
  for (size_t k = 0; k < items.size(); ++k) out[k] = finite(items[k], what + ": each component");
  if (dim == 2 && out[2] != 0) throw ValueError(what + ": a 2D model has no z component");
  return out;
}

// Call with the interpreter lock held and a non-null object. The count is raised before the shared
// pointer exists, and if building that pointer throws, its deleter still gives the reference back.
PyRef py_ref(const Obj& o) {
  PyObject* p = o.get();
  Py_INCREF(p);
  return PyRef(p, [](PyObject* q) {
    // The last copy may go on a kernel thread that does not hold the lock, and lowering a Python
    // count without it would corrupt the count.
    kx::py::Gil gil;
    Py_DECREF(q);
  });
}

Obj float_array(const std::vector<double>& v, std::vector<Py_ssize_t> shape) {
  Array<double> a = new_array<double>(std::move(shape));
  // The copy below trusts this check: a shape of {2, 3} needs exactly 6 values.
  if (a.size() != v.size()) throw std::logic_error("float_array: size mismatch");
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (!v.empty()) std::memcpy(a.data, v.data(), v.size() * sizeof(double));
  return a.obj;
}

namespace {

struct WaitingArrays {
  struct Entry {
    std::vector<double> values;
    std::vector<Py_ssize_t> shape;
  };
  // Entries are shared so that a reader can keep one alive while another thread removes it, and
  // can tell by its address whether it has been replaced.
  std::map<std::string, std::shared_ptr<const Entry>> arrays;
};

constexpr const char* kWaiting = "_kx_waiting";

// Read from the instance's own dictionary: a lookup through the instance would come back to
// __getattr__ while the entry is missing.
WaitingArrays* waiting(const Obj& dict) {
  PyObject* cap = PyDict_GetItemString(dict.get(), kWaiting);  // borrowed
  if (!cap) return nullptr;
  // The capsule's name must match the type's name, or Python sets an error and returns null.
  void* p = PyCapsule_GetPointer(cap, typeid(WaitingArrays).name());
  if (!p) throw error_already_set();
  return static_cast<WaitingArrays*>(p);
}

// Take whatever is still needed from the entry before calling: the iterator is invalid afterwards,
// and so is `w` if this was the last array.
void forget(const Obj& dict, WaitingArrays& w, decltype(WaitingArrays::arrays)::iterator it) {
  w.arrays.erase(it);
  if (w.arrays.empty()) dict.del_item(str(kWaiting));  // deletes w
}

// The waiting array `name` made and kept in the instance (unless the script has set that
// name itself); null when no array of that name waits.
Obj make_waiting(const Obj& self, const std::string& name) {
  Obj dict = self.attr("__dict__");
  WaitingArrays* w = waiting(dict);
  if (!w) return Obj();
  auto it = w->arrays.find(name);
  if (it == w->arrays.end()) return Obj();
  // This copy keeps the values alive while the array is made, even if another thread forgets the
  // entry or the whole container goes.
  const std::shared_ptr<const WaitingArrays::Entry> entry = it->second;
  Obj key = str(name);
  // A value the script set in its place stays. Making the array may run Python (NumPy's
  // first import), where another thread may read the name too: the first one made stays.
  Obj arr = dict.contains(key) ? dict[key] : float_array(entry->values, entry->shape);
  // Looked up afresh, because `w` and `it` may have become invalid while Python code ran.
  if (WaitingArrays* now = waiting(dict)) {
    auto at = now->arrays.find(name);
    // A different address means array_when_read has put new values under this name meanwhile; the
    // array made from the old ones must not be stored over them.
    if (at != now->arrays.end() && at->second == entry) {
      // Stored before the entry is forgotten, so the name can be found in one place or the other
      // throughout.
      dict.set_item(key, arr);
      forget(dict, *now, at);
      return arr;
    }
  }
  // Another thread finished first or the entry changed: the attribute now in the dictionary wins,
  // and failing that this caller gets its own array, unkept.
  return dict.contains(key) ? dict[key] : arr;
}

}  // namespace

void array_when_read(const Obj& out, const char* name, std::vector<double> values, std::vector<Py_ssize_t> shape) {
  // Starting at 1 makes an empty shape stand for one value; a zero dimension gives 0 and matches
  // an empty vector.
  Py_ssize_t n = 1;
  for (Py_ssize_t s : shape) n *= s;
  if (static_cast<std::size_t>(n) != values.size()) throw std::logic_error("array_when_read: size mismatch");
  Obj dict = out.attr("__dict__");
  WaitingArrays* w = waiting(dict);
  if (!w) {
    auto owned = std::make_unique<WaitingArrays>();
    w = owned.get();
    // The capsule takes ownership, and `w` stays valid for as long as the dictionary holds it.
    dict.set_item(str(kWaiting), owning_capsule(std::move(owned)));
  }
  // Python calls __getattr__ only when the ordinary lookup fails, so an old attribute of this name
  // would hide the new values.
  if (dict.contains(str(name))) dict.del_item(str(name));
  w->arrays[name] = std::make_shared<const WaitingArrays::Entry>(WaitingArrays::Entry{std::move(values), std::move(shape)});
}

void arrays_made_when_read(Class& c) {
  c.def("__getattr__", "self, name", [](Args& a) -> Obj {
    Obj self = a.self(), name = a["name"];
    if (PyUnicode_Check(name.get()))
      if (Obj arr = make_waiting(self, name.as<std::string>()); !arr.is_null()) return arr;
    no_attribute(self, name);
  });
  c.def("__delattr__", "self, name", [](Args& a) -> Obj {
    Obj self = a.self(), name = a["name"], dict = self.attr("__dict__");
    // A value already in the dictionary is deleted the ordinary way below; a waiting array is
    // dropped without ever being made.
    if (PyUnicode_Check(name.get()) && !dict.contains(name))
      if (WaitingArrays* w = waiting(dict))
        if (auto it = w->arrays.find(name.as<std::string>()); it != w->arrays.end()) {
          forget(dict, *w, it);
          return none();
        }
    builtin("object").attr("__delattr__")(self, name);
    return none();
  });
  c.def("__dir__", "self", [](Args& a) -> Obj {
    Obj self = a.self(), names = builtin("object").attr("__dir__")(self);
    if (WaitingArrays* w = waiting(self.attr("__dict__")))
      for (const auto& [name, entry] : w->arrays) append(names, str(name));
    return names;
  });
  c.def("__getstate__", "self", [](Args& a) -> Obj {
    Obj self = a.self(), dict = self.attr("__dict__");
    if (WaitingArrays* w = waiting(dict)) {
      // The names are copied first because make_waiting erases entries, and deletes the container
      // with the last one, which would break a loop over the map.
      std::vector<std::string> names;
      for (const auto& [name, entry] : w->arrays) names.push_back(name);
      for (const std::string& name : names) make_waiting(self, name);
    }
    return dict;
  });
}

void Bridge::raise_kept() {
  if (!failure_.kept()) throw RuntimeError("a callback failed without an exception");
  failure_.raise();
}

void Bridge::set_stop(const Obj& stop) {
  // A run reads stop_ from its callbacks, so the test cannot be replaced until the run ends.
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
  // The returned function holds a bare pointer to this Bridge, which must outlive it.
  return [this] {
    return call([this] {
      if (PyErr_CheckSignals() < 0) throw error_already_set();
      // Once true, the mark lasts until the next run resets it; run() uses it to tell a requested
      // stop from another cancellation. An exception from the test is kept by call() instead.
      if (stop_ && Obj::borrow(stop_.get())().truthy()) stopped_ = true;
      return stopped_;
    });
  };
}

}  // namespace kx::model
