// Shared pieces of kelmora.gui.gpuside: GpusideMixin is one class whose methods come from
// several files, each named after what it adds, over the arithmetic of kernel/.
#pragma once

#include <string>
#include <vector>

#include "glide_math.hpp"
#include "kx_gui.hpp"
#include "kx_py.hpp"
#include "scene_math.hpp"

namespace kx::gpuside::bind {

using namespace kx::py;
using kx::gui::N_;
namespace gui = kx::gui;

inline Obj np() { return import("numpy"); }

// Faces (corner lists) read from Python: a sequence of sequences or a 2D integer array; with
// owners when read from plot.boundary_faces' (corners, owner) pairs.
struct FaceData {
  std::vector<std::int64_t> corners, owners;
  std::vector<int> counts;
  Faces view() const { return {corners.data(), counts.data(), counts.size()}; }
};
FaceData faces_of(const Obj& faces);
FaceData boundary_of(const Obj& pairs);

Vec3 vec3(const Obj& o);
Obj array3(const Vec3& v);
Vec3 rgb3(const Obj& colour);                 // matplotlib.colors.to_rgb as three doubles
Obj rgb_tuple(const Obj& colour);             // _rgb: a tuple of three floats
Obj int_rows(const std::vector<std::int64_t>& flat, Py_ssize_t cols);  // (n, cols) int64
Obj corners_of(const Obj& X, const Obj& rows);  // X[rows]: (n, 3, 3) of an (n, 3) index array
std::string tk_of(const Obj& colour);         // the colour-to-Tk rule of a colour triple
bool view_flag(const Obj& self, const char* key, bool fallback);
bool persp_of(const Obj& self);               // view setting "projection" is "persp"

void add_spine(Class& c);        // renderer choice, the surface, switching, logging, falling back
void add_decorations(Class& c);  // title, legend, colour scale and pinned labels
void add_part(Class& c);         // the part, the empty box, the fit rule and the overlay
void add_meshes(Class& c);       // meshes and results
void add_glide(Class& c);        // fitting and gliding the camera
void add_mouse(Class& c);        // mouse and wheel

}  // namespace kx::gpuside::bind
