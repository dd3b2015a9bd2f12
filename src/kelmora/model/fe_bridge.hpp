// Shared pieces of the Elasticity and Conduction bindings: the kernel's view of a Mesh, the
// solver options, vectors read from Python, and running kernel work with the interpreter lock
// released while callbacks into Python take it back.
#pragma once
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binding.hpp"
#include "busy.hpp"
#include "fe_linalg.hpp"
#include "fe_mesh.hpp"

namespace kx::model {

// The kernel's copy of the Mesh object `mesh` (TypeError for anything else, ValueError for
// cell types the solvers do not handle). Cell sets become node sets of their cells' nodes.
kx::fe::MeshPtr fe_mesh(const kx::py::Obj& module, const kx::py::Obj& mesh);

// Solver options from the keywords method, direct_mb and amg_mb (None: no budget).
kx::fe::SolverOptions solver_options(const kx::py::Args& a);

// A vector of `dim` numbers (a third component of 0 is accepted in 2D); ValueError otherwise.
std::array<double, 3> vector3(const kx::py::Obj& v, int dim, const std::string& what);

// The name of a set (TypeError unless a str).
std::string set_name(const kx::py::Obj& v);

// A finite float; ValueError naming `what` otherwise.
double finite(const kx::py::Obj& v, const std::string& what);

// Reference to a Python object that kernel code may copy without the interpreter lock; the
// last copy releases it with the lock taken.
using PyRef = std::shared_ptr<PyObject>;
PyRef py_ref(const kx::py::Obj& o);

// Thrown through kernel code when a callback raised: the Python error waits in the Bridge.
struct PythonFailure : std::exception {
  const char* what() const noexcept override { return "Python callback failed"; }
};

// Runs kernel work with the interpreter lock released (NoGil). Callbacks from that work
// (cancellation checks, load fields, load histories) run through call(), which takes the lock
// back on the calling thread; an exception raised there is kept and raised unchanged once the
// work has unwound. The kernel asks cancel() between steps and iterations (and at least every
// 0.2 s while it factorises): pending signals (Ctrl+C) raise their exception, and a stop test
// (set_stop) that answers true ends the run with kelmora.model.Stopped.
class Bridge {
 public:
  Bridge() = default;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  template <class F>
  auto call(F&& f) -> decltype(f()) {
    kx::py::Gil gil;
    try {
      return f();
    } catch (...) {
      keep_current();
      throw PythonFailure();
    }
  }

  template <class F>
  auto run(F&& f) -> decltype(f()) {
    try {
      BusyGuard::Scope busy(guard_);  // destroyed after the lock is taken back
      kx::py::load_numpy_within_limit();  // the result's arrays, before the run takes the room
      stopped_ = false;
      const kx::fe::CancelFn test = cancel();
      kx::fe::StopScope stops(test);  // the kernel's loops ask it too
      kx::py::NoGil nogil;
      return f();
    } catch (const PythonFailure&) {
      raise_kept();
    } catch (const kx::fe::Cancelled&) {
      if (!stopped_) throw;
      raise_stopped();
    }
  }

  // RuntimeError while a run of the model is under way (the model is not shared between
  // threads, nor changed by the run's own callbacks); called with the lock held, before any
  // use of the model.
  void check_idle() const { guard_.check_idle(); }
  // The busy mark, for calls that change the model and hold it meanwhile.
  BusyGuard& guard() { return guard_; }

  // The stop test of later runs: a callable of no arguments, or None for none.
  void set_stop(const kx::py::Obj& stop);
  kx::py::Obj stop() const;

  // The kernel's cancellation callback.
  kx::fe::CancelFn cancel();

 private:
  void keep_current() { failure_.keep_current(); }  // with the lock: the first failure of a callback
  [[noreturn]] void raise_kept();  // with the lock: raises it again (error_already_set)
  [[noreturn]] static void raise_stopped();  // with the lock: kelmora.model.Stopped
  kx::py::SavedError failure_;
  BusyGuard guard_;
  PyRef stop_;            // the stop test, or empty
  bool stopped_ = false;  // the stop test answered true during the present run
};

// A float array with the given shape copied from v.
kx::py::Obj float_array(const std::vector<double>& v, std::vector<Py_ssize_t> shape);

// Float arrays of a result made when a script first reads them: the values wait in C++ beside
// the result, and the first lookup of the name makes the array (importing NumPy then, the
// same array as float_array makes), keeps it as an ordinary attribute of the instance and
// returns it. A script that reads only the numbers and lists of a result never loads NumPy.
// The class must have been given these members by arrays_made_when_read().
void array_when_read(const kx::py::Obj& out, const char* name, std::vector<double> values,
                     std::vector<Py_ssize_t> shape);
// __getattr__ (the waiting arrays), __delattr__ and __dir__ (they count as attributes) and
// __getstate__ (copies and pickles make them all first: the state is plain data).
void arrays_made_when_read(kx::py::Class& c);

}  // namespace kx::model
