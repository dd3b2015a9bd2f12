// The occlusion grid, sampling and visibility runs, and the hidden-line projection of a
// part's surface mesh onto a view.
#include <array>
#include <cmath>
#include <memory>

#include "drawing.hpp"

namespace kx::drawing::bind {
namespace {

// Builds the grid with the GIL released, then copies its tables into attributes readable from
// Python. hidden works from the native state stored at the end, not from these attributes, so
// changing one of them does not change its answers.
Obj occluders_init(Args& a) {
  Obj self = a.self();
  self.setattr("T2", a["T2"]);
  self.setattr("Tz", a["Tz"]);
  const int G = static_cast<int>(a["G"].as<long long>());
  if (G < 1) throw ValueError("G must be at least 1");
  self.setattr("G", integer(G));
  Array<double> T2 = as_array<double>(a["T2"]), Tz = as_array<double>(a["Tz"]);
  const size_t m = Tz.size() / 3;
  // m is rounded down, so the second test catches a remainder: 7 depths give m = 2, and 7 differs
  // from 6.
  if (T2.size() != 6 * m || Tz.size() != 3 * m) throw ValueError("T2 must be m x 3 x 2 and Tz m x 3");
  std::unique_ptr<Occluders> occ;
  {
    NoGil nogil;
    occ = std::make_unique<Occluders>(T2.data, Tz.data, m, G);
  }
  self.setattr("lo", float_array(occ->lo(), {2}));
  self.setattr("cell", float_array(occ->cell(), {2}));
  self.setattr("det", float_array(occ->det().data(), {static_cast<Py_ssize_t>(m)}));
  self.setattr("height", float_array(occ->height().data(), {static_cast<Py_ssize_t>(m)}));
  Obj buckets = dict();
  // Cell (i, j) has the flat index c = i * G + j, and its triangles are items[start[c]] up to but
  // not including items[start[c + 1]]. With G = 64, cell (1, 2) is c = 66. Reading start[c + 1]
  // for the last cell needs G * G + 1 offsets.
  const auto& start = occ->bucket_start();
  const auto& items = occ->bucket_items();
  for (int i = 0; i < G; ++i)
    for (int j = 0; j < G; ++j) {
      const size_t c = static_cast<size_t>(i * G + j);
      // Empty cells get no key, so a lookup in buckets must allow for a missing pair.
      if (start[c] == start[c + 1]) continue;
      Obj l = list();
      for (int64_t s = start[c]; s < start[c + 1]; ++s) append(l, integer(items[static_cast<size_t>(s)]));
      buckets.set_item(tuple({integer(i), integer(j)}), l);
    }
  self.setattr("buckets", buckets);
  // Comes last because the move leaves occ empty, while the loops above still read through
  // references into it.
  set_state(self, std::move(occ));
  return none();
}

// The number of depths sets n. P2, Pz and out stay referenced by locals while the GIL is released,
// which keeps their buffers alive for the native loop.
Obj occluders_hidden(Args& a) {
  const Occluders& occ = get_state<Occluders>(a.self());
  Array<double> P2 = as_array<double>(a["P2"]), Pz = as_array<double>(a["Pz"]);
  const size_t n = Pz.size();
  if (P2.size() != 2 * n) throw ValueError("P2 must be n x 2 and Pz hold n depths");
  const double tol = to_float(a["tol"]), margin = to_float(a["margin"]);
  Array<bool> out = new_array<bool>({static_cast<Py_ssize_t>(n)});
  {
    NoGil nogil;
    occ.hidden(P2.data, Pz.data, n, tol, margin, out.data);
  }
  return out.obj;
}

Obj sample_points(Args& a) {
  Obj P = a["P"];
  Array<double> p = as_array<double>(P);
  const Py_ssize_t n = p.rows();
  // Fewer than two points make no segment: the caller gets the same object back, not a copy, and k
  // is not checked.
  if (n < 2) return P;
  // A one-dimensional input counts as one column, and the result is made one-dimensional again
  // below.
  const size_t c = p.shape.size() < 2 ? 1 : static_cast<size_t>(p.cols());
  const int k = static_cast<int>(a["k"].as<long long>());
  if (k < 1) throw ValueError("k must be at least 1");
  std::vector<double> s = sample(p.data, static_cast<size_t>(n), c, k);
  std::vector<Py_ssize_t> shape = {static_cast<Py_ssize_t>(s.size() / c)};
  if (p.shape.size() >= 2) shape.push_back(static_cast<Py_ssize_t>(c));
  return float_array(s.data(), shape);
}

// Each run is a half-open range of sample indices, and its rows are copied into an array of their
// own. The run (2, 5) takes rows 2, 3 and 4, starting at offset 4 in P2 and 6 in P3. The third
// list matches the first one index by index, or stays empty when P3 is None.
Obj visibility_runs(Args& a) {
  Array<double> P2 = as_array<double>(a["P2"]);
  Array<bool> hid = as_array<bool>(a["hid"]);
  const size_t n = hid.size();
  if (P2.size() != 2 * n) throw ValueError("P2 must be n x 2 with one flag per row");
  std::optional<Array<double>> P3;
  if (!a["P3"].is_none()) {
    P3 = as_array<double>(a["P3"]);
    if (P3->size() != 3 * n) throw ValueError("P3 must be n x 3");
  }
  const Runs r = runs(hid.data, n);
  Obj vis = list(), hidn = list(), vis3 = list();
  for (const auto& [b, e] : r.visible) {
    append(vis, float_array(P2.data + 2 * b, {static_cast<Py_ssize_t>(e - b), 2}));
    if (P3) append(vis3, float_array(P3->data + 3 * b, {static_cast<Py_ssize_t>(e - b), 3}));
  }
  for (const auto& [b, e] : r.hidden) append(hidn, float_array(P2.data + 2 * b, {static_cast<Py_ssize_t>(e - b), 2}));
  return tuple({vis, hidn, vis3});
}

// The pieces as views into one array holding them all: one allocation per list, however many.
Obj lines(const std::vector<std::vector<double>>& pieces, Py_ssize_t cols, Py_ssize_t rows_per_item = 0) {
  size_t total = 0;
  for (const auto& p : pieces) total += p.size();
  std::vector<Py_ssize_t> shape = {static_cast<Py_ssize_t>(total) / cols, cols};
  // Items of several rows add a dimension: with cols 2 and rows_per_item 3, 12 doubles become a 2
  // x 3 x 2 array.
  if (rows_per_item) shape = {static_cast<Py_ssize_t>(total) / (cols * rows_per_item), rows_per_item, cols};
  Array<double> all = new_array<double>(shape);
  Obj out = Obj::steal(PyList_New(static_cast<Py_ssize_t>(pieces.size())));
  Py_ssize_t at = 0;
  // Doubles per step of the first axis; at and n count such steps, not doubles. Pieces of 4 and 6
  // doubles with cols 2 give the slices 0:2 and 2:5.
  const Py_ssize_t unit = cols * (rows_per_item ? rows_per_item : 1);
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::copy(pieces[i].begin(), pieces[i].end(), all.data + at * unit);
    const Py_ssize_t n = static_cast<Py_ssize_t>(pieces[i].size()) / unit;
    Obj range = Obj::steal(PySlice_New(integer(at).get(), integer(at + n).get(), nullptr));
    // PyList_SetItem takes over the reference, hence release. The slice is a NumPy view: it keeps
    // the whole shared array alive, and writing to it writes to that array.
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), Obj::steal(PyObject_GetItem(all.obj.get(), range.get())).release());
    at += n;
  }
  return out;
}

// Points as rows of one array.
Obj points(const std::vector<std::array<double, 2>>& pts) {
  Array<double> all = new_array<double>({static_cast<Py_ssize_t>(pts.size()), 2});
  Obj out = Obj::steal(PyList_New(static_cast<Py_ssize_t>(pts.size())));
  for (size_t i = 0; i < pts.size(); ++i) {
    all.data[2 * i] = pts[i][0];
    all.data[2 * i + 1] = pts[i][1];
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i),
                   Obj::steal(PySequence_GetItem(all.obj.get(), static_cast<Py_ssize_t>(i))).release());
  }
  return out;
}

}  // namespace

// Fills in with pointers borrowed from v and keep, so both must outlive each use of in. The view
// frame, the hidden flag and the cut are left to the caller.
void read_mesh(const Obj& mm, const MeshView& v, std::vector<Array<int64_t>>& keep, ProjectInput& in) {
  in.X = v.nodes.data;
  in.n = v.nodes.size() / 3;
  in.faces = v.faces;
  for (const auto& [tag, polys] : items(mm.attr("curves")))
    for (const Obj& poly : to_vector(polys)) {
      Array<int64_t> p = as_array<int64_t>(poly);
      for (size_t i = 0; i < p.size(); ++i)
        if (p[i] < 0 || static_cast<size_t>(p[i]) >= in.n) throw IndexError("a curve names a node that does not exist");
      // An empty polyline is dropped, so the polylines passed on have at least one node.
      if (p.size() == 0) continue;
      in.polylines.emplace_back(p.data, p.size());
      keep.push_back(std::move(p));
    }
  in.size = to_float(mm.attr("size"));
}

std::vector<SpaceCircle> space_circles(const Obj& mm) {
  MeshView v = mesh_view(mm);
  std::vector<Array<int64_t>> keep;
  ProjectInput in;
  read_mesh(mm, v, keep, in);
  // Declared after the arrays and so destroyed before them: the GIL is held again when v and keep
  // drop their Python references.
  NoGil nogil;
  return circles_in_space(in);
}

namespace {

Obj project(Args& a) {
  Obj mm = a["mm"], mod = a.module();
  // view_axes, and Projection further down, are looked up on the module at each call, so the order
  // of the def_ calls at loading does not matter to them.
  Obj axes = mod.attr("view_axes")(a["view"], a["up"]);
  ProjectInput in;
  for (int i = 0; i < 3; ++i) {
    double* into[3] = {in.frame.right, in.frame.up, in.frame.towards};
    three(axes[i], into[i], "a view axis");
  }
  MeshView v = mesh_view(mm);
  std::vector<Array<int64_t>> keep;
  read_mesh(mm, v, keep, in);
  in.hidden = a["hidden"].truthy();
  // Declared outside the branch because in.cut points to it until the projection has run.
  Plane cut;
  if (!a["cut_plane"].is_none()) {
    std::vector<Obj> parts = to_vector(a["cut_plane"]);
    if (parts.size() != 2) throw ValueError("cut_plane must be a pair (point, normal)");
    three(parts[0], cut.point, "the cut point");
    three(parts[1], cut.normal, "the cut normal");
    const double nn = std::hypot(cut.normal[0], cut.normal[1], cut.normal[2]);
    // One NaN or infinity makes the sum non-finite, since even inf + -inf is NaN. The normal is
    // passed on at the length given, not scaled to one.
    if (!std::isfinite(cut.point[0] + cut.point[1] + cut.point[2]) || !std::isfinite(nn) || !(nn > 0))
      throw ValueError("cut_plane needs a finite point and a finite normal that is not zero");
    in.cut = &cut;
  }
  ProjectionData d;
  {
    NoGil nogil;
    d = kx::drawing::project(in);
  }
  Obj p = mod.attr("Projection")();
  p.setattr("visible", lines(d.visible, 2));
  p.setattr("tangent", lines(d.tangent, 2));
  p.setattr("hidden", lines(d.hidden, 2));
  std::vector<std::array<double, 2>> centres;
  for (const Circle& c : d.circles) centres.push_back({c.centre[0], c.centre[1]});
  Obj centre_rows = points(centres);
  Obj circles = list();
  for (size_t i = 0; i < d.circles.size(); ++i)
    append(circles, tuple({centre_rows[static_cast<long long>(i)], floating(d.circles[i].radius),
                           boolean(d.circles[i].visible)}));
  p.setattr("circles", circles);
  // Each hatch piece is a run of triangles, 6 doubles apiece, so its view has the shape n x 3 x 2.
  p.setattr("hatch", lines(d.hatch, 2, 3));
  p.setattr("snap", points(d.snap));
  p.setattr("visible3d", lines(d.visible3d, 3));
  return p;
}

}  // namespace

void def_projection(Module& m) {
  Class c(m, "_Occluders", {},
          "Projected surface triangles sorted into a G x G grid of view cells, for testing which\n"
          "points lie behind them.");
  c.def("__init__", "self, T2, Tz, G=64", occluders_init);
  c.def("hidden", "self, P2, Pz, tol, margin=0.0", occluders_hidden,
        "One flag per point: true where a triangle covers it (inside by more than margin) and\n"
        "lies nearer the viewer than its depth + tol.");
  c.finish();
  m.def("_sample", "P, k=3", sample_points, "Every segment of a polyline cut into k equal parts.");
  m.def("_runs", "P2, hid, P3=None", visibility_runs,
        "(visible pieces, hidden pieces, visible pieces in space) of flagged samples.");
  m.def("project", "mm, view, up=None, hidden=True, cut_plane=None", project,
        "The Projection of a ModelMesh onto a view (a name of VIEWS, or a direction towards the\n"
        "viewer with up): model edges and silhouettes, visible, tangent and hidden, with face-on\n"
        "circles, snap points and, for a cut_plane (point, normal), the hatch of cut faces.");
}

}  // namespace kx::drawing::bind
