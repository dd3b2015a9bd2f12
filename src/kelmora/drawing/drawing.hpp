// Shared pieces of the kelmora.drawing bindings.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "drawing_kernel.hpp"
#include "kx_py.hpp"

namespace kx::drawing::bind {

using namespace kx::py;

// New NumPy arrays holding a copy of plain data.
Obj float_array(const double* data, std::vector<Py_ssize_t> shape);
Obj int_array(const int64_t* data, std::vector<Py_ssize_t> shape);
// A k x c array of doubles (c columns), checked.
Array<double> rows_of(const Obj& x, Py_ssize_t c, const char* what);
// The three numbers of a vector.
void three(const Obj& x, double out[3], const char* what);
// The mesh's node coordinates (n x 3) and its faces in order.
struct MeshView {
  Array<double> nodes;
  std::vector<Array<int64_t>> keep;
  std::vector<Face> faces;
};
MeshView mesh_view(const Obj& mm);

// Runs f, dropping any error it raises; a Python exception pending before stays pending.
void quietly(const std::function<void()>& f);
// Writes text as open(path, "w") does; the file is closed however it ends.
void write_text(const Obj& path, const std::string& text);

// Registration, one group per file.
void def_spec(Module& m);        // constants, new_spec, aligned_move, view_moves
void def_frames(Module& m);      // view_axes, Projection
void def_model_mesh(Module& m);  // ModelMesh, _chain, read_msh_surface
void def_meshing(Module& m);     // model_mesh, part_geometry
void def_mass(Module& m);        // _oriented, mass_properties
void def_projection(Module& m);  // _Occluders, _sample, _runs, project

}  // namespace kx::drawing::bind
