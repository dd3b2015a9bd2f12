// Meshes and results in the OpenGL view. A 3D mesh shows its boundary surface in a light grey
// with its boundary sets in distinct colours and a legend, or the picked sets in orange, under a
// translucent wireframe of the boundary edges; a result shows a field as colour contours on the
// (optionally deformed) boundary, smooth or in sharp bands, with its colour scale. Only faces on
// the boundary reach the scene.
#include "gpuside.hpp"

namespace kx::gpuside::bind {

namespace {

// How many leading columns of a facet's connectivity are corners; tri6 and quad9 carry further
// nodes after them.
struct FacetCorners {
  const char* type;
  int k;
};
const FacetCorners kFacetCorners[] = {{"tri3", 3}, {"tri6", 3}, {"quad4", 4}, {"quad9", 4}};

// A type not in the table counts as having three corners.
int facet_corners(const Obj& type) {
  for (const FacetCorners& f : kFacetCorners)
    if (equals(type, f.type)) return f.k;
  return 3;
}

// The wireframe of boundary faces: each edge once, (smaller, larger), in ascending order.
Obj edge_segments(const Obj& X, const FaceData& faces) {
  // Indexing X with the (n, 2) rows gives segments of shape (n, 2, 3). Pass the same X as for the
  // triangles, or the wireframe will not lie on a deformed surface.
  std::vector<std::int64_t> E = face_edges(faces.view());
  Obj rows = int_rows(E, 2);
  return X.item(rows);
}

Obj picked_names(const Obj& highlight) {
  if (highlight.is_none()) return list();
  // A string must be caught before the list call below, which would split "top" into three
  // letters. An empty string means nothing picked.
  if (highlight.isinstance(builtin("str"))) return highlight.truthy() ? list({highlight}) : list();
  return builtin("list")(highlight);
}

}  // namespace

void add_meshes(Class& c) {
  // Builds a fresh Scene and hands it to the GL object from _show_gl at the end. Row i of tri, of
  // the corner array and of cols is the same triangle throughout, which is what lets FacetIndex
  // rows be used directly to paint colours.
  c.def("_gl_mesh", "self, mesh, highlight=None, title=None", [](Args& a) -> Obj {
    Obj self = a.self(), mod = a.module(), mesh = a["mesh"];
    Obj g = self.attr("_show_gl")();
    self.attr("_gl_clear_decorations")();
    Obj X = np().attr("ascontiguousarray")(mesh.attr("nodes"), "dtype"_a = "float64").attr("reshape")(-1, 3);
    FaceData faces = boundary_of(import("kelmora.plot").attr("boundary_faces")(mesh));
    // triangulate, not split_faces: the FacetIndex built below counts on this row order.
    std::vector<std::int64_t> tri = triangulate(faces.view());
    Obj P = corners_of(X, int_rows(tri, 3));
    Obj sc = mod.attr("Scene")();
    sc.setattr("tris", P);
    sc.setattr("normals", mod.attr("_flat_normals")(P));
    const size_t n = tri.size() / 3;
    Array<double> cols = new_array<double>({static_cast<Py_ssize_t>(n), 3});
    const Vec3 base = vec3(mod.attr("MESH_BASE")), orange = vec3(mod.attr("HIGHLIGHT_RGB"));
    // Every triangle starts in the base colour, so those in no shown set need no further handling.
    for (size_t i = 0; i < n; ++i)
      for (int j = 0; j < 3; ++j) cols[3 * i + j] = base[j];
    std::vector<Obj> names = to_vector(mesh.attr("facet_set_names"));
    Obj picked = picked_names(a["highlight"]);
    // Sets are coloured only when nothing is picked and there are at most 12; a mesh with 13 sets
    // and no pick stays in the base colour with an empty legend.
    const bool show_sets = picked.len() == 0 && names.size() <= 12;
    Obj palette = import("matplotlib").attr("colormaps")["tab10"].attr("colors");
    FacetIndex index(faces.view(), tri);
    Obj legend = list();
    for (size_t i = 0; i < names.size(); ++i) {
      const bool is_picked = picked.contains(names[i]);
      if (!show_sets && !is_picked) continue;
      Vec3 mixed = orange;
      if (!is_picked) {
        // The colour follows the set's place among all names and repeats after ten, so sets 0 and
        // 10 look alike. Mixing in 40% of the base softens it.
        Vec3 c3 = vec3(np().attr("asarray")(palette[static_cast<long long>(i % 10)], "dtype"_a = "float64"));
        for (int j = 0; j < 3; ++j) mixed[j] = 0.4 * base[j] + 0.6 * c3[j];
      }
      for (const auto& [type, conn] : items(mesh.attr("facets")(names[i]))) {
        Array<std::int64_t> F = as_array<std::int64_t>(conn);
        if (F.size() == 0) continue;
        const int k = facet_corners(type);
        // rows_of reads k entries per row without knowing the array's bounds, so a narrower array
        // has to be refused here.
        if (F.cols() < k) throw ValueError("a " + builtin("str")(type).str() + " facet has fewer than " +
                                           std::to_string(k) + " corners");
        // Facets not on the boundary return no rows and paint nothing. Where sets share a facet,
        // the later set's colour replaces the earlier one.
        for (size_t r : index.rows_of(F.data, static_cast<size_t>(F.rows()), static_cast<size_t>(F.cols()), k))
          for (int j = 0; j < 3; ++j) cols[3 * r + j] = mixed[j];
      }
      // The legend entry carries the mixed colour, so it matches the surface. Picked sets get no
      // entry; the title names them instead.
      if (show_sets)
        append(legend, tuple({names[i], tuple({floating(mixed[0]), floating(mixed[1]), floating(mixed[2])})}));
    }
    sc.setattr("colours", cols.obj);
    sc.setattr("shading", 0.8);
    Obj wire = dict();
    wire.set_item("segs", edge_segments(X, faces));
    wire.set_item("colour", tuple({floating(0.18), floating(0.2), floating(0.23), floating(0.55)}));
    wire.set_item("width", 0.8);
    wire.set_item("name", "mesh");
    sc.setattr("lines", list({wire}));
    // Bounds are refreshed after the triangles and lines are set and before the scene goes to the
    // fit.
    sc.attr("refresh_bounds")();
    self.setattr("_solid", none());
    g.setattr("scene", sc);
    g.setattr("persp", boolean(persp_of(self)));
    self.attr("_gl_fit_if_new")(sc);
    Obj text, title = a["title"];
    // A pick decides the title even when the caller gave one; the caller's title comes next, then
    // the mesh counts.
    const Py_ssize_t np_ = picked.len();
    if (np_ == 1) {
      text = gui::tr("Boundary '{name}' (orange)", "name"_a = picked[0]);
    } else if (np_ > 1) {
      std::string shown;
      // At most six names are listed. With eight picked, six are followed by ", ..." while the
      // count in the text still says 8.
      for (Py_ssize_t i = 0; i < np_ && i < 6; ++i) shown += (i ? ", " : "") + builtin("str")(picked[static_cast<long long>(i)]).str();
      if (np_ >= 7) shown += ", ...";
      text = gui::tr("{n} selected: {names} (orange)", "n"_a = integer(np_), "names"_a = shown);
    } else if (!title.is_none() && title.isinstance(builtin("str")) && title.truthy()) {
      text = title;
    } else {
      text = gui::tr("{cells} cells, {nodes} nodes ({element})",
                 "cells"_a = mesh.attr("n_cells"), "nodes"_a = mesh.attr("n_nodes"),
                                 "element"_a = mesh.attr("element"));
    }
    self.attr("_gl_set_title")(text);
    self.attr("_gl_set_legend")(legend);
    g.attr("changed")();
    return none();
  }, "Draws a 3D mesh's boundary with its boundary sets coloured, or the picked sets in orange.");

  // The number of values decides how they are read: one per node, or one per cell. Each boundary
  // triangle then gets three fractions between the limits from _cmap, and the scene receives these
  // with a colour table in place of ready colours.
  c.def("_gl_field", "self, mesh, values, title, displacement=None, scale=0.0, edges=False, label=None",
        [](Args& a) -> Obj {
    Obj self = a.self(), mod = a.module(), mesh = a["mesh"], plot = import("kelmora.plot");
    Obj values = np().attr("ascontiguousarray")(a["values"], "dtype"_a = "float64");
    const long long len = values.attr("shape")[0].as<long long>();
    // When a mesh has as many nodes as cells, the values are taken as nodal.
    const bool nodal = len == mesh.attr("n_nodes").as<long long>();
    // This stands ahead of _show_gl and the clearing of decorations, so that a refused field
    // leaves the view as it was.
    if (!nodal && len != mesh.attr("n_cells").as<long long>()) return false_();
    Obj g = self.attr("_show_gl")();
    self.attr("_gl_clear_decorations")();
    Obj cl = self.attr("_cmap")(values);
    Obj cm = cl[0];
    const double lo = to_float(cl[1]), hi = to_float(cl[2]);
    // Displaced points feed the triangles, the normals and the edges alike, so shading and
    // wireframe follow the deformed shape.
    Obj X = np().attr("ascontiguousarray")(plot.attr("displaced_points")(mesh, a["displacement"], a["scale"]),
                                           "dtype"_a = "float64").attr("reshape")(-1, 3);
    FaceData faces = boundary_of(plot.attr("boundary_faces")(mesh));
    std::vector<std::int64_t> tri, owner;
    // Cell values need the owning cell of each triangle, which split_faces supplies and
    // triangulate does not. No facet lookup follows, so the different row order does no harm.
    split_faces(faces.view(), faces.owners.data(), tri, owner);
    const size_t n = owner.size();
    Obj P = corners_of(X, int_rows(tri, 3));
    Array<double> v = as_array<double>(values);
    Array<double> t = new_array<double>({static_cast<Py_ssize_t>(n), 3});
    // Nodal values are looked up through tri and cell values through owner; both line up with the
    // rows of P.
    if (!corner_fractions(v.data, v.size(), tri.data(), owner.data(), n, nodal, lo, hi, t.data))
      throw IndexError("a boundary face refers to a node or cell that the values do not cover");
    Obj sc = mod.attr("Scene")();
    sc.setattr("tris", P);
    sc.setattr("normals", mod.attr("_flat_normals")(P));
    sc.setattr("values", t.obj);
    // Samples the colormap at 256 even steps; the slice below keeps the first three columns and
    // drops alpha.
    Obj table = cm(np().attr("linspace")(0.0, 1.0, 256));
    sc.setattr("cmap", np().attr("ascontiguousarray")(
                           table.item(tuple({builtin("slice")(none()), builtin("slice")(integer(3))})),
                           "dtype"_a = "float64"));
    Obj bands = self.attr("view").attr("get")("bands");
    // A missing, None or zero setting all become 0.
    sc.setattr("bands", (bands.is_none() || !bands.truthy()) ? integer(0) : builtin("int")(bands));
    sc.setattr("shading", 0.55);
    if (a["edges"].truthy()) {
      Obj e = dict();
      e.set_item("segs", edge_segments(X, faces));
      e.set_item("colour", tuple({floating(0.0), floating(0.0), floating(0.0), floating(0.35)}));
      e.set_item("width", 0.7);
      e.set_item("name", "mesh");
      sc.setattr("lines", list({e}));
    }
    sc.attr("refresh_bounds")();
    self.setattr("_solid", none());
    g.setattr("scene", sc);
    g.setattr("persp", boolean(persp_of(self)));
    self.attr("_gl_set_title")(a["title"]);
    Obj label = a["label"];
    // The scale falls back to the title when the label is absent, empty or not a string.
    if (label.is_none() || !label.isinstance(builtin("str")) || !label.truthy()) label = a["title"];
    // The scale first: the fit keeps the model clear of it.
    self.attr("_gl_set_colourbar")(cm, cl[1], cl[2], label);
    self.attr("_gl_fit_if_new")(sc);
    g.attr("changed")();
    return true_();
  }, "Draws a nodal or cell field as colour contours on the boundary; False (nothing changed)\n"
     "when the values fit neither the nodes nor the cells.");
}

}  // namespace kx::gpuside::bind
