// kelmora.gui.gpuside: the OpenGL side of the viewer. GpusideMixin, the first base of Viewer,
// decides per picture whether OpenGL or Matplotlib draws a 3D view, builds the OpenGL scene of a
// part, a mesh or a result, lays texts over it as Tk widgets, glides the camera, handles the
// mouse over the surface, and falls back to Matplotlib for good when OpenGL fails. This file
// loads what the module names at load, its constants and the shared helpers; the mix-in's
// methods come from the files named after what they add. The viewer module (which loads this
// one) is looked up when it is needed, never at load.
#include "gpuside.hpp"

namespace kx::gpuside::bind {

namespace {

void append_face(FaceData& d, const Obj& f) {
  int n = 0;
  for (const Obj& v : to_vector(f)) {
    d.corners.push_back(v.as<long long>());
    ++n;
  }
  d.counts.push_back(n);
}

}  // namespace

FaceData faces_of(const Obj& faces) {
  FaceData d;
  if (is_ndarray(faces) && faces.attr("ndim") == integer(2)) {
    Array<std::int64_t> a = as_array<std::int64_t>(faces);
    d.corners.assign(a.data, a.data + a.size());
    d.counts.assign(static_cast<size_t>(a.rows()), static_cast<int>(a.cols()));
    return d;
  }
  for (const Obj& f : to_vector(faces)) append_face(d, f);
  return d;
}

FaceData boundary_of(const Obj& pairs) {
  FaceData d;
  for (const Obj& p : to_vector(pairs)) {
    append_face(d, p[0]);
    d.owners.push_back(p[1].as<long long>());
  }
  return d;
}

Vec3 vec3(const Obj& o) {
  Array<double> a = as_array<double>(o);
  if (a.size() != 3) throw ValueError("a point must have three coordinates");
  return {a[0], a[1], a[2]};
}

Obj array3(const Vec3& v) {
  Array<double> a = new_array<double>({3});
  for (int i = 0; i < 3; ++i) a[i] = v[i];
  return a.obj;
}

Vec3 rgb3(const Obj& colour) {
  Obj c = import("matplotlib.colors").attr("to_rgb")(colour);
  return {to_float(c[0]), to_float(c[1]), to_float(c[2])};
}

Obj rgb_tuple(const Obj& colour) {
  Vec3 c = rgb3(colour);
  return tuple({floating(c[0]), floating(c[1]), floating(c[2])});
}

Obj int_rows(const std::vector<std::int64_t>& flat, Py_ssize_t cols) {
  Array<std::int64_t> a = new_array<std::int64_t>({static_cast<Py_ssize_t>(flat.size()) / cols, cols});
  std::copy(flat.begin(), flat.end(), a.data);
  return a.obj;
}

Obj corners_of(const Obj& X, const Obj& rows) {
  Array<double> x = as_array<double>(X);
  Array<std::int64_t> r = as_array<std::int64_t>(rows);
  const size_t n = r.size() / 3, nn = x.size() / 3;
  Array<double> P = new_array<double>({static_cast<Py_ssize_t>(n), 3, 3});
  for (size_t i = 0; i < 3 * n; ++i) {
    if (r[i] < 0 || static_cast<size_t>(r[i]) >= nn) throw IndexError("a face refers to a node that the mesh does not have");
    for (int j = 0; j < 3; ++j) P[3 * i + j] = x[3 * r[i] + j];
  }
  return P.obj;
}

std::string tk_of(const Obj& colour) {
  std::vector<Obj> c = gui::unpack(colour, 3);
  return tk_colour(to_float(c[0]), to_float(c[1]), to_float(c[2]));
}

bool view_flag(const Obj& self, const char* key, bool fallback) {
  return self.attr("view").attr("get")(key, boolean(fallback)).truthy();
}

bool persp_of(const Obj& self) { return equals(self.attr("view").attr("get")("projection", "ortho"), "persp"); }

}  // namespace kx::gpuside::bind

using namespace kx::gpuside;
using namespace kx::gpuside::bind;

KX_MODULE(m) {
  m.add("__doc__",
        "The OpenGL side of the viewer: GpusideMixin (the first base of Viewer) chooses the\n"
        "renderer per 3D picture, draws parts, meshes and results on the OpenGL surface with\n"
        "their titles, legends, colour scales and labels, glides the camera, handles the mouse\n"
        "and falls back to Matplotlib when OpenGL fails.");
  Obj gs = import("kelmora.gui.gpusurface");
  for (const char* n : {"GpuSurface", "Scene", "available", "polyline_segments", "renderer_choice"})
    m.add_obj(n, gs.attr(n));
  m.add_obj("tr", import("kelmora.gui.translations").attr("tr"));
  Obj widgets = import("kelmora.gui.widgets");
  m.add_obj("PAL", widgets.attr("PAL"));
  m.add_obj("wheel_router", widgets.attr("wheel_router"));
  m.add_obj("np", import("numpy"));
  m.add_obj("tk", import("tkinter"));

  auto floats = [](std::initializer_list<double> v) {
    std::vector<Obj> o;
    for (double x : v) o.push_back(floating(x));
    return tuple(o);
  };
  m.add_obj("HIGHLIGHT_RGB", floats({0.878, 0.451, 0.122}));
  m.add_obj("SOLID_RGB", floats({0.7, 0.75, 0.81}));
  m.add_obj("EDGE_RGBA", floats({0.106, 0.137, 0.169, 1.0}));
  m.add_obj("MESH_BASE", floats({0.84, 0.85, 0.87}));

  m.def("_rgb", "c", [](Args& a) { return rgb_tuple(a["c"]); },
        "A colour Matplotlib reads, as three floats from 0 to 1 (alpha dropped).");
  m.def("_triangulate", "faces", [](Args& a) {
    FaceData d = faces_of(a["faces"]);
    return int_rows(triangulate(d.view()), 3);
  }, "Triangle rows (n, 3) of faces of three or four corners: the triangles, then the halves\n"
     "(0, 1, 2) of the quadrilaterals, then their halves (0, 2, 3); other faces are left out.");
  m.def("_flat_normals", "P", [](Args& a) {
    Array<double> P = as_array<double>(a["P"]);
    if (P.size() % 9 != 0) throw ValueError("triangle corners must be an (n, 3, 3) array");
    const size_t n = P.size() / 9;
    Array<double> N = new_array<double>({static_cast<Py_ssize_t>(n), 3, 3});
    flat_normals(P.data, n, N.data);
    return N.obj;
  }, "The unit normal of every triangle of P (n, 3, 3) at its three corners; zero for no area.");

  Class c(m, "GpusideMixin", {},
          "The viewer's OpenGL operations and defaults. No constructor and no instance fields:\n"
          "its methods make what they need on the viewer.");
  c.attr("gl", none());
  c.attr("gl_active", false);
  c.attr("_gl_failed", none());
  c.attr("_gl_last", none());
  c.attr("_gl_overlay_args", none());
  add_spine(c);
  add_decorations(c);
  add_part(c);
  add_meshes(c);
  add_glide(c);
  add_mouse(c);
  c.finish();
}
