// Shared pieces of the kelmora.structure binding files.
#pragma once
#include "kx_py.hpp"

namespace kx::structure_module {

// a < b, a <= b ... in Python (op is Py_LT, Py_LE, ...).
bool compare(const kx::py::Obj& a, const kx::py::Obj& b, int op);

// The module's own kernel module (its global `_core`, read at every use).
kx::py::Obj kernel(const kx::py::Obj& module);

// _f64(buf, cols): the little-endian 64-bit floats of buf as a new array that owns them.
kx::py::Obj f64(const kx::py::Obj& buf, const kx::py::Obj& cols);

// A copy of the structure's geometry (nodes, beams and shells as they are now), for results.
kx::py::Obj snapshot(const kx::py::Obj& structure);

// Structure._plot: the undeformed structure in grey, the displaced one coloured by the
// displacement magnitude, in a Matplotlib 3D axes (results.cpp).
kx::py::Obj draw(const kx::py::Obj& structure, const kx::py::Obj& disp, kx::py::Obj scale, kx::py::Obj ax,
                 const kx::py::Obj& show, const kx::py::Obj& title);

// Each of a result's notes (its `notes`, texts from the kernel) as a RuntimeWarning (results.cpp).
void warn_notes(const kx::py::Obj& result);

void define_section(kx::py::Module& m);    // structure.cpp
void define_results(kx::py::Module& m);    // results.cpp
void define_structure(kx::py::Module& m);  // model.cpp

}  // namespace kx::structure_module
