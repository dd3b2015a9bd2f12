// kelmora.drawing: the part's surface mesh, its mass properties, hidden-line projection of
// its edges onto views, and the drawing description. Loading it takes only NumPy; Gmsh,
// the part-file builder and Matplotlib are taken by the operations that need them.
#include "drawing.hpp"

namespace kx::drawing::bind {

// Copies shape's product of doubles out of data into a new array, so the caller's buffer may die
// afterwards; data must hold at least that many values.
Obj float_array(const double* data, std::vector<Py_ssize_t> shape) {
  Array<double> a = new_array<double>(std::move(shape));
  std::copy(data, data + a.size(), a.data);
  return a.obj;
}

Obj int_array(const int64_t* data, std::vector<Py_ssize_t> shape) {
  Array<int64_t> a = new_array<int64_t>(std::move(shape));
  std::copy(data, data + a.size(), a.data);
  return a.obj;
}

// The total must divide by c, and an array of two or more dimensions must also have c as its last
// one. With c = 3, a flat array of 6 passes as two rows, a 3 x 2 array is refused although it
// holds 6 values, and an empty array passes in whatever shape.
Array<double> rows_of(const Obj& x, Py_ssize_t c, const char* what) {
  Array<double> a = as_array<double>(x);
  if (a.size() % static_cast<size_t>(c) != 0 || (a.shape.size() >= 2 && a.shape.back() != c && a.size() > 0))
    throw ValueError(std::string(what) + " must have " + std::to_string(c) + " columns");
  return a;
}

void three(const Obj& x, double out[3], const char* what) {
  std::vector<Obj> items = to_vector(x);
  if (items.size() != 3) throw ValueError(std::string(what) + " needs three numbers");
  for (int i = 0; i < 3; ++i) out[i] = to_float(items[static_cast<size_t>(i)]);
}

// The faces hold raw pointers into the arrays in keep, so the view must outlive whatever uses
// them.
MeshView mesh_view(const Obj& mm) {
  MeshView v;
  v.nodes = rows_of(mm.attr("nodes"), 3, "nodes");
  const size_t n = v.nodes.size() / 3;
  for (const auto& [tag, tris] : items(mm.attr("faces"))) {
    Array<int64_t> t = as_array<int64_t>(tris);
    if (t.size() % 3 != 0) throw ValueError("the triangles of a face must be an m x 3 array");
    // The negative test comes first: cast to size_t, -1 would turn into a huge index.
    for (size_t i = 0; i < t.size(); ++i)
      if (t[i] < 0 || static_cast<size_t>(t[i]) >= n) throw IndexError("a triangle names a node that does not exist");
    v.faces.push_back({tag.as<long long>(), t.data, t.size() / 3});
    v.keep.push_back(std::move(t));
  }
  return v;
}

namespace {
// Runs f and closes the file on both paths. After a failure the close goes through quietly, so
// that the error from f is the one rethrown.
Obj with_file(const Obj& file, const std::function<Obj()>& f) {
  Obj out;
  try {
    out = f();
  } catch (...) {
    quietly([&] { file.attr("close")(); });
    throw;
  }
  // Buffered text may reach the disk only here, so an error from this close is left to propagate.
  file.attr("close")();
  return out;
}
}  // namespace

void write_text(const Obj& path, const std::string& text) {
  Obj file = builtin("open")(path, "w");
  // Mode "w" has already emptied an existing file by the time the write starts.
  with_file(file, [&] { return file.attr("write")(text); });
}

}  // namespace kx::drawing::bind

KX_MODULE(m) {
  using namespace kx::drawing::bind;
  m.obj().setattr("__doc__", str(
      "Part surface mesh, mass properties, hidden-line projection and the drawing description.\n"
      "\n"
      "model_mesh(geo, size) meshes a Geometry's surface with gmsh into a ModelMesh (nodes,\n"
      "curves: the part's edges as polylines, faces: triangles per face); mass_properties(mm,\n"
      "density) integrates it; project(mm, view) gives a Projection of its edges and silhouettes\n"
      "with hidden lines; new_spec(title) makes a drawing description. A Sheet collects a\n"
      "drawing in paper millimetres, and the annotation functions (linear_dimension,\n"
      "diameter_dimension, leader_note, table, cutting_line, title_block, ...) put the ISO\n"
      "annotations on it. render(spec, g) lays out a whole drawing on a Sheet; draw_on, figure,\n"
      "save and save_dxf draw it and write it as PDF, SVG, PNG or DXF."));
  def_spec(m);
  def_frames(m);
  def_model_mesh(m);
  def_meshing(m);
  def_mass(m);
  def_projection(m);
  def_sheet(m);
  def_annotations(m);
  def_blocks(m);
  def_details(m);
  def_layout(m);
  def_output(m);
}
