// Modules, functions and classes whose code is C++ and whose signatures are Python text.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kx_py.hpp"

namespace kx::py {
namespace detail {

// One C++ function reachable from Python. Records live as long as the process (they are
// never freed, so they may hold the references below without running destructors after
// the interpreter is gone).
struct FunctionRecord {
  std::string name;
  std::string qualname;
  std::vector<std::string> params;
  Impl impl;
  PyObject* cls = nullptr;     // defining class (a strong reference, never released)
  PyObject* module = nullptr;  // defining module (a strong reference, never released)
  PyMethodDef def{};
};

namespace {

const char* const kCapsuleName = "kx.function";

PyObject* dispatch(PyObject* capsule, PyObject* args) {
  auto* rec = static_cast<FunctionRecord*>(PyCapsule_GetPointer(capsule, kCapsuleName));
  if (!rec) return nullptr;
  HoldsLock held;
  try {
    Args a(rec, args);
    Obj r = rec->impl(a);
    if (r.is_null()) return none().release();
    return r.release();
  } catch (...) {
    translate_current_exception();
    return nullptr;
  }
}

// Parameter names of a signature, in the order the wrapper passes them: positional,
// keyword-only, then *args and **kw.
std::vector<std::string> parameter_names(const Obj& globals, const std::string& signature,
                                         const std::string& filename) {
  std::string src = "def _kx_probe(" + signature + "): pass\n";
  Obj code = builtin("compile")(src, filename, "exec");
  Obj ns = dict();
  builtin("exec")(code, globals, ns);
  Obj co = ns["_kx_probe"].attr("__code__");
  long long argc = co.attr("co_argcount").as<long long>();
  long long kwonly = co.attr("co_kwonlyargcount").as<long long>();
  long long flags = co.attr("co_flags").as<long long>();
  long long n = argc + kwonly + ((flags & 0x04) ? 1 : 0) + ((flags & 0x08) ? 1 : 0);
  Obj names = co.attr("co_varnames");
  std::vector<std::string> out;
  for (long long i = 0; i < n; ++i) out.push_back(names[i].as<std::string>());
  return out;
}

}  // namespace

// Makes the Python function NAME(SIGNATURE) that forwards its bound arguments to rec.
Obj make_function(const Obj& globals, FunctionRecord* rec, const std::string& signature,
                  const char* doc) {
  std::string filename = "<" + (rec->module ? Obj::borrow(rec->module).attr("__name__").as<std::string>() : "kx") + ">";
  rec->params = parameter_names(globals, signature, filename);
  std::string call;
  for (size_t i = 0; i < rec->params.size(); ++i) call += (i ? ", " : "") + rec->params[i];
  std::string src = "def _kx_make(_kx_impl_):\n    def " + rec->name + "(" + signature +
                    "):\n        return _kx_impl_(" + call + ")\n    return " + rec->name + "\n";
  Obj code = builtin("compile")(src, filename, "exec");
  Obj ns = dict();
  builtin("exec")(code, globals, ns);

  rec->def.ml_name = rec->name.c_str();
  rec->def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(&dispatch));
  rec->def.ml_flags = METH_VARARGS;
  rec->def.ml_doc = nullptr;
  Obj capsule = Obj::steal(PyCapsule_New(rec, kCapsuleName, nullptr));
  Obj impl = Obj::steal(PyCFunction_NewEx(&rec->def, capsule.get(), nullptr));
  Obj fn = ns["_kx_make"](impl);
  fn.setattr("__qualname__", rec->qualname);
  if (doc) fn.setattr("__doc__", doc);
  return fn;
}

namespace {

// How the interpreter's exit stands, one record for the process: every module has its own
// copy of the layer, and a thread may be in several at once (a module's C++ calling Python that
// calls another's). The first module made keeps it in sys (never freed: kernels' threads may
// ask it while the process ends).
struct ExitState {
  std::atomic<bool> exiting{false};
  std::atomic<std::thread::id> exiting_thread{};
  std::atomic<int> wanting{0};  // threads between lock_wanted() and lock_taken()
  std::atomic<int> holding{0};  // threads marked as holding the lock (set_holding)
  pthread_key_t holds{};        // the mark of each thread: non-null while it holds the lock
};
const char* const kExitStateName = "kx.exit_state.1";
ExitState* g_state = nullptr;  // this copy's pointer to it, set as the module is made

bool holds_lock() { return pthread_getspecific(g_state->holds) != nullptr; }

bool exiting_elsewhere() {
  return g_state->exiting.load() && g_state->exiting_thread.load() != std::this_thread::get_id();
}

[[noreturn]] void park() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void set_holding(bool held) {
  if (held == holds_lock()) return;
  pthread_setspecific(g_state->holds, held ? g_state : nullptr);
  if (held) g_state->holding.fetch_add(1);
  else g_state->holding.fetch_sub(1);
}

// atexit: from now on other threads park instead of taking the lock or entering the layer.
// The lock is let go (at most two seconds) for those already asking for it and for those in
// the layer with it: a daemon thread that ran Python code over C++ frames once the interpreter
// ends its threads would be unwound through them (std::terminate).
PyObject* mark_exiting(PyObject*, PyObject*) {
  ExitState& st = *g_state;
  st.exiting_thread.store(std::this_thread::get_id());
  st.exiting.store(true);
  const int own = holds_lock() ? 1 : 0;
  Py_BEGIN_ALLOW_THREADS
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while ((st.wanting.load() > 0 || st.holding.load() > own) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Py_END_ALLOW_THREADS
  Py_RETURN_NONE;
}

PyMethodDef g_mark_exiting = {"_kx_mark_exiting", mark_exiting, METH_NOARGS, nullptr};

// Finds the process's exit record, or makes it (and the atexit mark of an exiting interpreter:
// atexit callbacks run before the interpreter ends its daemon threads). With the lock.
void join_exit_state() {
  if (g_state) return;
  Obj sys = import("sys");
  Obj cap = sys.attr_or("_kx_exit_state", none());
  if (!cap.is_none()) {
    void* p = PyCapsule_GetPointer(cap.get(), kExitStateName);
    if (!p) throw error_already_set();
    g_state = static_cast<ExitState*>(p);
    return;
  }
  auto* st = new ExitState;
  if (pthread_key_create(&st->holds, nullptr) != 0) {
    delete st;
    throw RuntimeError("cannot make a thread-specific key");
  }
  cap = Obj::steal(PyCapsule_New(st, kExitStateName, nullptr));
  if (cap.is_null()) throw error_already_set();
  sys.setattr("_kx_exit_state", cap);
  g_state = st;
  // A child forked meanwhile has none of the other threads counted here.
  pthread_atfork(nullptr, nullptr, [] {
    g_state->wanting.store(0);
    g_state->holding.store(holds_lock() ? 1 : 0);
  });
  import("atexit").attr("register")(Obj::steal(PyCFunction_New(&g_mark_exiting, nullptr)));
}

}  // namespace

void lock_wanted() {
  if (holds_lock()) return;  // PyGILState_Ensure takes nothing then
  g_state->wanting.fetch_add(1);
  if (exiting_elsewhere()) {
    g_state->wanting.fetch_sub(1);
    park();
  }
}

void lock_taken() {
  if (!holds_lock()) g_state->wanting.fetch_sub(1);
}

HoldsLock::HoldsLock() : before_(holds_lock()) {
  // Entered from Python with the lock (the mark is set with it: no race with mark_exiting).
  if (!before_ && exiting_elsewhere()) {
    PyEval_SaveThread();
    park();
  }
  set_holding(true);
}

HoldsLock::~HoldsLock() { set_holding(before_); }

}  // namespace detail

Gil::Gil() : held_before_(detail::holds_lock()) {
  detail::lock_wanted();
  state_ = PyGILState_Ensure();
  detail::lock_taken();
  detail::set_holding(true);
}

Gil::~Gil() {
  detail::set_holding(held_before_);
  PyGILState_Release(state_);
}

NoGil::NoGil() : held_before_(detail::holds_lock()) {
  detail::set_holding(false);
  state_ = PyEval_SaveThread();
}

NoGil::~NoGil() {
  detail::lock_wanted();
  PyEval_RestoreThread(state_);
  detail::lock_taken();
  detail::set_holding(held_before_);
}

namespace detail {

PyObject* init_module(const char* name, void (*body)(Module&)) {
  auto* def = new PyModuleDef{PyModuleDef_HEAD_INIT, strdup(name), nullptr, -1, nullptr,
                              nullptr, nullptr, nullptr, nullptr};
  PyObject* raw = PyModule_Create(def);
  if (!raw) return nullptr;
  try {
    join_exit_state();
  } catch (...) {
    quietly([&] { Py_DECREF(raw); });
    translate_current_exception();
    return nullptr;
  }
  HoldsLock held;
  try {
    Module m(Obj::steal(raw));
    body(m);
    return Obj(m.obj()).release();
  } catch (...) {
    translate_current_exception();
    return nullptr;
  }
}

}  // namespace detail

using detail::FunctionRecord;

Obj Args::operator[](size_t i) const {
  if (i >= size()) throw IndexError("argument index out of range in " + rec_->name);
  return Obj::borrow(PyTuple_GetItem(tuple_, static_cast<Py_ssize_t>(i)));
}

Obj Args::operator[](std::string_view name) const {
  for (size_t i = 0; i < rec_->params.size(); ++i)
    if (rec_->params[i] == name) return (*this)[i];
  throw RuntimeError(rec_->name + "() has no parameter '" + std::string(name) + "'");
}

size_t Args::size() const { return static_cast<size_t>(PyTuple_Size(tuple_)); }

Obj Args::cls() const {
  if (!rec_->cls) throw RuntimeError(rec_->name + "() is not a method of a class");
  return Obj::borrow(rec_->cls);
}

Obj Args::module() const { return Obj::borrow(rec_->module); }

const std::string& Args::name() const { return rec_->name; }

Obj super(const Args& a) { return builtin("super")(a.cls(), a.self()); }

Obj Module::dict() const { return Obj::borrow(PyModule_GetDict(m_.get())); }

std::string Module::name() const { return m_.attr("__name__").as<std::string>(); }

Obj Module::def(const char* name, const char* signature, Impl impl, const char* doc) {
  auto* rec = new FunctionRecord;
  rec->name = name;
  rec->qualname = name;
  rec->impl = std::move(impl);
  rec->module = Obj(m_).release();
  Obj fn = detail::make_function(dict(), rec, signature, doc);
  add_obj(name, fn);
  return fn;
}

void Module::add_obj(const char* name, Obj value) { m_.setattr(name, value); }

Class::Class(Module& m, const char* name, std::vector<Obj> bases, const char* doc)
    : m_(m), name_(name), bases_(std::move(bases)), ns_(py::dict()) {
  ns_.set_item("__module__", m.name());
  ns_.set_item("__qualname__", name_);
  if (doc) ns_.set_item("__doc__", doc);
}

Obj Class::method(const char* name, const char* signature, Impl impl, const char* doc) {
  auto* rec = new FunctionRecord;
  rec->name = name;
  rec->qualname = name_ + "." + name;
  rec->impl = std::move(impl);
  rec->module = Obj(m_.obj()).release();
  records_.push_back(rec);
  return detail::make_function(m_.dict(), rec, signature, doc);
}

Class& Class::def(const char* name, const char* signature, Impl impl, const char* doc) {
  ns_.set_item(name, method(name, signature, std::move(impl), doc));
  return *this;
}

Class& Class::def_void(const char* name, const char* signature, std::function<void(const Obj&)> fn,
                       const char* doc) {
  return def(name, signature, [fn = std::move(fn)](Args& a) {
    fn(a.self());
    return none();
  }, doc);
}

Class& Class::def_classmethod(const char* name, const char* signature, Impl impl, const char* doc) {
  ns_.set_item(name, builtin("classmethod")(method(name, signature, std::move(impl), doc)));
  return *this;
}

Class& Class::def_staticmethod(const char* name, const char* signature, Impl impl, const char* doc) {
  ns_.set_item(name, builtin("staticmethod")(method(name, signature, std::move(impl), doc)));
  return *this;
}

Class& Class::def_property(const char* name, Impl getter, Impl setter, const char* doc) {
  Obj fget = method(name, "self", std::move(getter), doc);
  Obj fset = setter ? method(name, "self, value", std::move(setter), nullptr) : none();
  ns_.set_item(name, builtin("property")(fget, fset, none(), doc ? str(doc) : none()));
  return *this;
}

Obj Class::finish() {
  Obj bases = tuple(bases_);
  Obj meta = bases_.empty() ? builtin("type") : bases_[0].type();
  Obj cls = meta(name_, bases, ns_);
  for (FunctionRecord* rec : records_) rec->cls = Obj(cls).release();
  records_.clear();
  m_.add_obj(name_.c_str(), cls);
  return cls;
}

void refuse_copies(Class& c, const char* advice) {
  // copy.copy, copy.deepcopy and pickle all ask the instance for __reduce_ex__ when the class
  // defines neither __copy__ nor __deepcopy__
  std::string tail = advice;
  c.def("__reduce_ex__", "self, protocol", [tail](Args& a) -> Obj {
    throw TypeError(a.self().type().attr("__name__").str() + " objects cannot be copied or pickled: " + tail);
  }, "Refuses: the object's state cannot be copied or pickled.");
}

Obj exception_class(Module& m, const char* name, PyObject* base, const char* doc) {
  std::string full = m.name() + "." + name;
  Obj cls = Obj::steal(PyErr_NewExceptionWithDoc(full.c_str(), doc, base, nullptr));
  m.add_obj(name, cls);
  return cls;
}

}  // namespace kx::py
