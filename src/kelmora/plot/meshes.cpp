// Meshes: their boundary faces, the cell outlines of 2D meshes, and the mesh picture with
// its boundary sets in distinct colours and a legend. The mesh object is only read.
#include "plot.hpp"

namespace kx::plot::bind {

namespace {

// The ten colours of Matplotlib's tab10. Users index them with i % 10, so an eleventh set repeats
// the first colour.
Obj palette() { return mpl("matplotlib", "colormaps")["tab10"].attr("colors"); }

}  // namespace

std::vector<Facets> facet_blocks(const Obj& mesh, const Obj& name) {
  std::vector<Facets> out;
  for (auto& [key, value] : items(mesh.attr("facets")(name))) {
    Facets f{key.str(), as_array<int64_t>(value)};
    if (f.conn.shape.size() == 2) {
      f.rows = static_cast<size_t>(f.conn.shape[0]);
      f.cols = static_cast<size_t>(f.conn.shape[1]);
    } else if (f.conn.size() != 0) {
      // An empty array of another shape, such as a one-dimensional one, is let through with rows
      // and cols left at 0. Its block still joins the result, so draw_volume looks up its type
      // like the others.
      throw ValueError("the " + f.type + " facets of '" + name.str() + "' need one row of node numbers each");
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<BoundaryFace> boundary(const Obj& mesh) {
  std::vector<Cells> blocks = cells_of(mesh, kFaces3D);
  // The same text as NumPy's concatenate gives for an empty list.
  if (blocks.empty()) throw ValueError("need at least one array to concatenate");
  std::vector<CellBlock> views;
  // The views borrow the arrays' memory, so blocks has to outlive them. cells_of has already
  // looked each type up in kFaces3D, so find_type has an entry to return.
  for (const Cells& b : blocks) views.push_back({find_type(kFaces3D, b.type), b.conn.data, b.rows, b.cols, b.ids.data});
  // The search takes and returns plain C++ data, so it can run without the interpreter lock.
  // Declared after blocks, nogil is destroyed first, and the lock is held again when the arrays
  // are released.
  NoGil nogil;
  return boundary_faces(views);
}

Obj polygon_list(const std::vector<PolygonGroup>& groups, int dims) {
  auto array_of = [dims](const PolygonGroup& g) {
    // The copy is not bounds-checked: xyz must hold exactly rows x corners x dims numbers.
    Array<double> a = new_array<double>({static_cast<Py_ssize_t>(g.rows), g.corners, dims});
    std::copy(g.xyz.begin(), g.xyz.end(), a.data);
    return a.obj;
  };
  // One group stays a single three-dimensional array. Triangles and quadrilaterals do not fit one
  // rectangular array, so several groups become a list: extend walks an array's first axis, and 5
  // triangles with 3 quadrilaterals give 8 entries of shape (3, dims) or (4, dims).
  if (groups.size() == 1) return array_of(groups[0]);
  Obj out = list();
  for (const PolygonGroup& g : groups)
    if (g.rows) out.attr("extend")(array_of(g));
  return out;
}

Obj face_polygons(const std::vector<BoundaryFace>& faces, const Points& pts) {
  std::vector<double> xyz = face_corners(faces, pts, 3);
  std::vector<PolygonGroup> runs;
  size_t at = 0;
  for (size_t i = 0; i < faces.size();) {
    // Only neighbouring faces of equal size are joined, which keeps the polygons in the order of
    // the faces; triangles that come again after quadrilaterals start a new run.
    size_t j = i;
    while (j < faces.size() && faces[j].n == faces[i].n) ++j;
    // Numbers in this run, at three coordinates a corner. Two triangles and then one quadrilateral
    // take 18 and 12, so at moves from 0 to 18 to 30, the length of xyz.
    const size_t count = static_cast<size_t>(faces[i].n) * 3 * (j - i);
    runs.push_back({std::vector<double>(xyz.begin() + at, xyz.begin() + at + count), j - i, faces[i].n});
    at += count;
    i = j;
  }
  // Without faces, one empty group makes polygon_list return an array of shape (0, 3, 3) and not a
  // bare list.
  if (runs.empty()) runs.push_back({{}, 0, 3});
  return polygon_list(runs, 3);
}

Obj mesh_edges(const Obj& mesh, const Obj& ax_in, const Obj& displacement, const Obj& scale, const Obj& color,
               const Obj& linewidth) {
  Obj collection = mpl("matplotlib.collections", "PolyCollection");
  Array<double> x = points(mesh, displacement, scale);
  Obj ax = axes(ax_in, integer(2), std::nullopt);
  std::vector<PolygonGroup> groups;
  for (const Cells& b : cells_of(mesh, kPoly2D)) {
    // Only the corner nodes are read, so a displaced quadratic cell is still drawn with straight
    // sides.
    const Outline& o = lookup(kPoly2D, b.type);
    PolygonGroup g{{}, b.rows, o.corners};
    append_corners(b.conn.data, b.rows, b.cols, o.corners, view(x), 2, g.xyz);
    groups.push_back(std::move(g));
  }
  if (groups.empty()) groups.push_back({{}, 0, 3});
  ax.attr("add_collection")(collection(polygon_list(groups, 2), "facecolors"_a = "none", "edgecolors"_a = color,
                                       "linewidths"_a = linewidth));
  // The collection extends the axes' data limits; this fits the view to them.
  ax.attr("autoscale_view")();
  return ax;
}

namespace {

// The picture of a 3D mesh: its boundary as a translucent grey skin, each boundary set
// over it in its palette colour; the axes span the mesh's bounds exactly.
void draw_volume(const Obj& m, const Obj& ax, const std::vector<Obj>& names, bool sets, const Obj& colours) {
  Obj poly3d = mpl("mpl_toolkits.mplot3d.art3d", "Poly3DCollection");
  Array<double> nodes = as_array<double>(m.attr("nodes"));
  Obj skin = poly3d(face_polygons(boundary(m), view(nodes)),
                    "facecolors"_a = tuple({floating(0.85), floating(0.85), floating(0.85), floating(0.3)}),
                    "edgecolors"_a = tuple({floating(0.2), floating(0.2), floating(0.2), floating(0.4)}),
                    "linewidths"_a = 0.3);
  ax.attr("add_collection3d")(skin);
  if (sets) {
    for (size_t i = 0; i < names.size(); ++i) {
      std::vector<PolygonGroup> groups;
      for (const Facets& b : facet_blocks(m, names[i])) {
        const Outline& o = lookup(kFacetCorners, b.type);
        PolygonGroup g{{}, b.rows, o.corners};
        append_corners(b.conn.data, b.rows, b.cols, o.corners, view(nodes), 3, g.xyz);
        groups.push_back(std::move(g));
      }
      // A set without facets still adds an empty collection carrying its label and colour.
      if (groups.empty()) groups.push_back({{}, 0, 3});
      ax.attr("add_collection3d")(poly3d(polygon_list(groups, 3), "facecolors"_a = colours[static_cast<int>(i % 10)],
                                         "alpha"_a = 0.6, "label"_a = names[i]));
    }
  }
  Obj bounds = m.attr("bounds");
  Obj lo = bounds[0], hi = bounds[1];
  ax.attr("set_xlim")(lo[0], hi[0]);
  ax.attr("set_ylim")(lo[1], hi[1]);
  ax.attr("set_zlim")(lo[2], hi[2]);
  // Without this, mplot3d keeps its default box proportions whatever the limits are, and the mesh
  // would look stretched.
  ax.attr("set_box_aspect")(box_aspect(lo, hi));
}

// The picture of a 2D mesh: undisplaced cell outlines, then one line collection over them for each
// boundary set.
void draw_plane(const Obj& m, const Obj& ax, const std::vector<Obj>& names, bool sets, const Obj& colours) {
  mesh_edges(m, ax, none(), floating(1.0), str("0.35"), floating(0.4));
  if (!sets) return;
  Obj lines = mpl("matplotlib.collections", "LineCollection");
  Array<double> nodes = as_array<double>(m.attr("nodes"));
  for (size_t i = 0; i < names.size(); ++i) {
    // A facet gives just its first two nodes whatever its type, so all blocks of a set share one
    // group and rows adds up over them. Blocks of 3 and 4 facets make 7 segments, 7 x 2 x 2 = 28
    // numbers.
    PolygonGroup g{{}, 0, 2};
    for (const Facets& b : facet_blocks(m, names[i])) {
      append_corners(b.conn.data, b.rows, b.cols, 2, view(nodes), 2, g.xyz);
      g.rows += b.rows;
    }
    // A list of one colour, which Matplotlib repeats for all the segments.
    Obj colour = list();
    append(colour, colours[static_cast<int>(i % 10)]);
    ax.attr("add_collection")(lines(polygon_list({g}, 2), "colors"_a = colour, "linewidths"_a = 2.0,
                                    "label"_a = names[i]));
  }
}

// Legend entries of the boundary sets. Legends cannot read 3D polygon collections
// (Matplotlib 3.6 fails on them), so 3D sets are shown by patches of their colour. The names
// are shown as the mesh file has them: a "$" in one opens no formula.
void legend(const Obj& ax, const std::vector<Obj>& names, bool volume, const Obj& colours) {
  Obj made;
  if (!volume) {
    // The entries come from the labels that draw_plane gave its line collections.
    made = ax.attr("legend")("loc"_a = "best", "fontsize"_a = 8);
  } else {
    Obj patch = mpl("matplotlib.patches", "Patch");
    // Colour index and alpha have to match those in draw_volume, or the patches would not look
    // like the sets they stand for.
    Obj handles = list();
    for (size_t i = 0; i < names.size(); ++i)
      append(handles, patch("facecolor"_a = colours[static_cast<int>(i % 10)], "alpha"_a = 0.6, "label"_a = names[i]));
    made = ax.attr("legend")("handles"_a = handles, "loc"_a = "best", "fontsize"_a = 8);
  }
  for (const Obj& t : to_vector(made.attr("get_texts")())) t.attr("set_parse_math")(false);
}

}  // namespace

void define_meshes(Module& m) {
  // For a mesh of one tet4 with nodes 10, 11, 12, 13, the list has four entries and starts with
  // the corners (10, 12, 11), from the face {0, 2, 1} in kFaces3D.
  m.def("boundary_faces", "mesh", [](Args& a) {
    std::vector<BoundaryFace> faces = boundary(a["mesh"]);
    Obj out = list();
    for (const BoundaryFace& f : faces) {
      std::vector<Obj> nodes;
      for (int c = 0; c < f.n; ++c) nodes.push_back(integer(f.node[c]));
      append(out, tuple({tuple(nodes), integer(f.owner)}));
    }
    return out;
  }, "Boundary faces of a 3D mesh: list of (corner node tuple, owning cell index).");

  m.def("mesh_edges", "mesh, ax=None, displacement=None, scale=1.0, color='0.35', linewidth=0.4", [](Args& a) {
    return mesh_edges(a["mesh"], a["ax"], a["displacement"], a["scale"], a["color"], a["linewidth"]);
  }, "Cell outlines of a 2D mesh.");

  m.def("mesh", "m, ax=None, sets=True, title=None, save=None", [](Args& a) {
    // Called for its ImportError alone: without Matplotlib the call ends here, before the mesh is
    // read.
    plt();
    Obj mesh = a["m"];
    Obj bounds = mesh.attr("bounds");
    Obj lo = bounds[0], hi = bounds[1];
    std::pair<double, double> extent{to_float(hi[0]) - to_float(lo[0]), to_float(hi[1]) - to_float(lo[1])};
    Obj dim = mesh.attr("dim");
    Obj ax = axes(a["ax"], dim, extent);
    std::vector<Obj> names;
    for (const Obj& entry : to_vector(mesh.attr("_m").attr("facet_sets")())) {
      Obj name = entry[0];
      // A name can come up in several entries, but facet_blocks fetches all its facets at once, so
      // it is kept only once. The order of first appearance decides each set's colour and its
      // place in the legend.
      bool seen = false;
      for (const Obj& n : names) seen = seen || n == name;
      if (!seen) names.push_back(name);
    }
    Obj colours = palette();
    const bool sets = a["sets"].truthy();
    // Any dimension other than 2 takes the volume path.
    const bool plane = dim == integer(2);
    if (plane) draw_plane(mesh, ax, names, sets, colours);
    else draw_volume(mesh, ax, names, sets, colours);
    if (sets && !names.empty()) legend(ax, names, !plane, colours);
    Obj title = a["title"];
    // None and an empty string both get the default title, such as "12 cells, 20 nodes".
    if (!title.truthy())
      title = str(format("{c} cells, {n} nodes", "c"_a = mesh.attr("n_cells"), "n"_a = mesh.attr("n_nodes")));
    return finish(ax, title, a["save"], dim);
  }, "Draw the mesh; boundary sets in distinct colours with a legend.");
}

}  // namespace kx::plot::bind
