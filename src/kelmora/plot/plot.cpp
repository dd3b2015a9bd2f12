// kelmora.plot: quick-look pictures of meshes and results with Matplotlib, for scripts, the
// console and the viewer. Loading it costs NumPy only; Matplotlib is imported by the first
// call that draws. The cell tables and the underscore helpers are read by the viewer too.
#include "plot.hpp"

using namespace kx::py;
namespace kp = kx::plot;

namespace {

const char* kDoc =
    "Quick-look plots with matplotlib (optional dependency: ``pip install matplotlib``).\n"
    "\n"
    "2D meshes are drawn as filled contours (nodal values) or flat-coloured cells (cell values);\n"
    "3D meshes as their coloured boundary surface. For publication-quality or large 3D results,\n"
    "write VTK and use ParaView.\n"
    "\n"
    "Every function returns the matplotlib Axes and accepts ``ax=`` to draw into existing axes\n"
    "and ``save=\"file.png\"`` to write the figure.";

template <size_t N>
Obj local_positions(const std::array<int, N>& at, int n) {
  std::vector<Obj> items;
  for (int i = 0; i < n; ++i) items.push_back(integer(at[static_cast<size_t>(i)]));
  return tuple(items);
}

Obj subtri_table() {
  Obj out = dict();
  for (const kp::SubTriangles& e : kp::kSubTri) {
    Obj tris = list();
    for (int t = 0; t < e.count; ++t) append(tris, local_positions(e.tri[static_cast<size_t>(t)], 3));
    out.set_item(std::string(e.type), tris);
  }
  return out;
}

Obj poly2d_table() {
  Obj out = dict();
  for (const kp::Outline& e : kp::kPoly2D) out.set_item(std::string(e.type), e.corners);
  return out;
}

Obj faces3d_table() {
  Obj out = dict();
  for (const kp::CellFaces& e : kp::kFaces3D) {
    Obj faces = list();
    for (int f = 0; f < e.count; ++f) append(faces, local_positions(e.face[static_cast<size_t>(f)].at, e.face[static_cast<size_t>(f)].n));
    out.set_item(std::string(e.type), faces);
  }
  return out;
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__", kDoc);
  m.add_obj("np", import("numpy"));
  m.add_obj("Optional", import("typing").attr("Optional"));
  m.add_obj("SUBTRI", subtri_table());
  m.add_obj("POLY2D", poly2d_table());
  m.add_obj("FACES3D", faces3d_table());
  kp::bind::define_frame(m);
  kp::bind::define_meshes(m);
  kp::bind::define_field(m);
  kp::bind::define_quick(m);
}
