// Reading sketch records into the solver kernel's data and writing its results back.
#pragma once

#include "kernel/sketch_solver.hpp"
#include "kx_py.hpp"

namespace kx::constraints {

// A sketch read from its dictionary, with the records it came from.
struct PySketch {
  py::Obj sk;
  std::vector<py::Obj> ents, rels, dims;
  SketchData data;
};

void read_sketch(const py::Obj& sk, PySketch& out);
DimensionData read_dimension(const py::Obj& d);
RelationData read_relation(const py::Obj& r);
EntityData read_entity(const py::Obj& e);

// Writes the tangent modes and dimension signs the equation builders recorded.
void write_orientation(const PySketch& ps);
// Writes solved point coordinates and free circle radii into the entity records.
void apply_solution(const Model& m, const py::Obj& sk, const double* x);

// Raises the Python exception for a kernel exception being handled (inside catch(...)).
// dims: the dimension records, to re-raise a bad "value" as the interpreter does.
[[noreturn]] void raise_kernel_error(const py::Obj& module, const std::vector<py::Obj>* dims);

// Runs f, turning kernel exceptions into Python ones.
template <class F>
auto guarded(const py::Obj& module, const std::vector<py::Obj>* dims, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const py::error_already_set&) {
    throw;
  } catch (const py::Exception&) {
    throw;
  } catch (...) {
    raise_kernel_error(module, dims);
  }
}

py::Obj status_record(const Status& st, bool with_converged);

}  // namespace kx::constraints
