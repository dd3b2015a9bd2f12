// Field plots: one value per node or per cell, drawn on a 2D mesh as a Gouraud-shaded
// triangulation or flat-coloured cells, on a 3D mesh as its coloured boundary surface,
// optionally deformed, with a colour bar. Holds no state.
#include <algorithm>
#include <cmath>

#include "plot.hpp"

namespace kx::plot::bind {

namespace {

// Copies all of v without a check, so rows * cols must equal v.size().
Obj int_array(const std::vector<int64_t>& v, Py_ssize_t rows, Py_ssize_t cols) {
  Array<int64_t> a = new_array<int64_t>({rows, cols});
  std::copy(v.begin(), v.end(), a.data);
  return a.obj;
}

Obj float_array(const std::vector<double>& v) {
  Array<double> a = new_array<double>({static_cast<Py_ssize_t>(v.size())});
  std::copy(v.begin(), v.end(), a.data);
  return a.obj;
}

// The data lie row by row, so the entries of one column are cols apart: with 3 columns, column 1
// is read from places 1, 4, 7 and so on.
Obj column(const Array<double>& x, size_t j) {
  const size_t n = static_cast<size_t>(x.rows()), cols = static_cast<size_t>(x.cols());
  Array<double> c = new_array<double>({static_cast<Py_ssize_t>(n)});
  for (size_t i = 0; i < n; ++i) c.data[i] = x.data[i * cols + j];
  return c.obj;
}

// Smallest and largest coordinate of each of the first `dims` columns.
std::pair<std::vector<double>, std::vector<double>> extent_of(const Array<double>& x, size_t dims) {
  const size_t n = static_cast<size_t>(x.rows()), cols = static_cast<size_t>(x.cols());
  // With no rows, or for a dimension the array has no column for, the range stays 0 to 0.
  std::vector<double> lo(dims, 0.0), hi(dims, 0.0);
  for (size_t j = 0; j < dims && j < cols; ++j)
    for (size_t i = 0; i < n; ++i) {
      double v = x.data[i * cols + j];
      // The first row replaces the initial zero, so coordinates from 2 to 5 give 2 to 5 and not 0
      // to 5.
      lo[j] = i == 0 ? v : std::min(lo[j], v);
      hi[j] = i == 0 ? v : std::max(hi[j], v);
    }
  return {lo, hi};
}

struct Picture {
  Obj source;        // what the colour bar reads
  bool wide = false;  // 2D: a horizontal colour bar under the picture
};

// Nodal values are shaded across triangles, cell values fill one polygon each. Either way the
// drawn object itself becomes the colour bar's source, as it holds both the values and the norm.
Picture draw_plane(const Obj& mesh, const Obj& ax, const Array<double>& values, bool nodal, const Array<double>& x,
                   const ColourLimits& scale, const Obj& norm) {
  Picture p;
  auto [lo, hi] = extent_of(x, 2);
  p.wide = wide_picture(hi[0] - lo[0], hi[1] - lo[1]);
  const size_t n = values.size();
  if (nodal) {
    std::vector<int64_t> tris;
    for (const Cells& b : cells_of(mesh, kSubTri))
      append_subtriangles(b.conn.data, b.rows, b.cols, lookup(kSubTri, b.type), tris);
    // Checked before Matplotlib sees the indices, so a broken mesh is reported by node number. For
    // nodal data n is also the number of nodes.
    for (int64_t t : tris)
      if (t < 0 || static_cast<size_t>(t) >= n)
        throw IndexError("a cell names node " + std::to_string(t) + " of a mesh with " + std::to_string(n) + " nodes");
    // tris is a flat list with three entries per triangle: 12 entries make 4 rows.
    Obj tri = mpl("matplotlib.tri", "Triangulation")(column(x, 0), column(x, 1),
                                                     int_array(tris, static_cast<Py_ssize_t>(tris.size() / 3), 3));
    p.source = ax.attr("tripcolor")(tri, values.obj, "shading"_a = "gouraud", "cmap"_a = scale.cmap, "norm"_a = norm);
    return p;
  }
  // Polygons and values are gathered in the same pass over the blocks, so the k-th polygon is
  // coloured by the k-th value. Skipping or reordering a block in one alone would shift the
  // colours.
  std::vector<PolygonGroup> groups;
  std::vector<double> picked;
  for (const Cells& b : cells_of(mesh, kPoly2D)) {
    const Outline& o = lookup(kPoly2D, b.type);
    PolygonGroup g{{}, b.rows, o.corners};
    append_corners(b.conn.data, b.rows, b.cols, o.corners, view(x), 2, g.xyz);
    append_picked(values.data, n, b.ids.data, b.rows, picked);
    groups.push_back(std::move(g));
  }
  // A mesh without 2D cells still gets one group, of no polygons, so polygon_list is not handed an
  // empty list.
  if (groups.empty()) groups.push_back({{}, 0, 3});
  Obj coll = mpl("matplotlib.collections", "PolyCollection")(polygon_list(groups, 2), "cmap"_a = scale.cmap,
                                                             "norm"_a = norm, "edgecolors"_a = "face",
                                                             "linewidths"_a = 0.2);
  coll.attr("set_array")(float_array(picked));
  ax.attr("add_collection")(coll);
  // Adding a collection does not move the view by itself; without this call the axes could keep
  // their default limits.
  ax.attr("autoscale_view")();
  p.source = coll;
  return p;
}

Picture draw_volume(const Obj& mesh, const Obj& ax, const Array<double>& values, bool nodal, const Array<double>& x,
                    const ColourLimits& scale, const Obj& norm, bool edges) {
  // Only the outer faces are drawn. face_values gives one number per face from either nodal or
  // cell data, in the order of faces, which face_polygons follows too.
  std::vector<BoundaryFace> faces = boundary(mesh);
  Obj face_values = float_array(plot::face_values(faces, values.data, values.size(), nodal));
  // The colours are worked out here and passed as fixed face colours, so the collection has no
  // values for a colour bar to read. The mapper, with the same norm and map, stands in for it.
  Obj mapper = mpl("matplotlib.cm", "ScalarMappable")("norm"_a = norm, "cmap"_a = scale.cmap);
  Obj colours = mapper.attr("to_rgba")(face_values);
  // The edges are black at a quarter opacity, so that a fine mesh does not hide the colours.
  Obj edge = edges ? tuple({floating(0), floating(0), floating(0), floating(0.25)}) : str("none");
  ax.attr("add_collection3d")(mpl("mpl_toolkits.mplot3d.art3d", "Poly3DCollection")(
      face_polygons(faces, view(x)), "facecolors"_a = colours, "edgecolors"_a = edge, "linewidths"_a = 0.2));
  // The limits are taken from all points after displacement, so a deformed mesh stays within the
  // axes.
  auto [lo, hi] = extent_of(x, 3);
  ax.attr("set_xlim")(lo[0], hi[0]);
  ax.attr("set_ylim")(lo[1], hi[1]);
  ax.attr("set_zlim")(lo[2], hi[2]);
  ax.attr("set_box_aspect")(box_aspect(float_array(lo), float_array(hi)));
  mapper.attr("set_array")(face_values);
  return Picture{mapper, false};
}

}  // namespace

void define_field(Module& m) {
  m.def("field",
        "mesh, values, ax=None, displacement=None, scale: float = 1.0, cmap: Optional[str] = None, "
        "title: Optional[str] = None, colorbar: bool = True, edges: bool = False, clim=None, "
        "save: Optional[str] = None, label: Optional[str] = None",
        [](Args& a) {
          // Called for its error alone: without Matplotlib the user gets the install hint before
          // any argument is examined.
          plt();
          Obj mesh = a["mesh"];
          Array<double> values = as_array<double>(a["values"]);
          // A lone number has no first dimension to compare with the mesh and is turned away
          // before shape[0] is read.
          if (values.shape.empty()) throw IndexError("tuple index out of range");
          const long long n = values.shape[0];
          const long long n_nodes = mesh.attr("n_nodes").as<long long>();
          const long long n_cells = mesh.attr("n_cells").as<long long>();
          // When a mesh has as many nodes as cells, the values are taken as nodal.
          const bool nodal = n == n_nodes;
          if (!nodal && n != n_cells)
            throw ValueError(std::to_string(n) + " values: expected " + std::to_string(n_nodes) + " (nodes) or " +
                             std::to_string(n_cells) + " (cells)");
          // Tested after the length, so a vector field with one row per node gets the advice to
          // pass one component instead of a complaint about its length.
          if (values.shape.size() != 1)
            throw ValueError("field draws one number per node or cell: pass magnitudes or one component");
          ColourLimits scale = cmap_limits(values.obj, a["cmap"], a["clim"]);
          // From here on x holds the displaced positions, which set the size of the figure as well
          // as the drawing.
          Array<double> x = points(mesh, a["displacement"], a["scale"]);
          auto [lo, hi] = extent_of(x, 2);
          Obj dim = mesh.attr("dim");
          Obj ax = axes(a["ax"], dim, std::make_pair(hi[0] - lo[0], hi[1] - lo[1]));
          Obj norm = mpl("matplotlib.colors", "Normalize")(scale.lo, scale.hi);
          const bool plane = dim == integer(2);
          Picture pic;
          if (plane) {
            pic = draw_plane(mesh, ax, values, nodal, x, scale, norm);
            // The edges go on top of the colours and take the same displacement and scale, or they
            // would not line up with them. In 3D draw_volume draws its own edges.
            if (a["edges"].truthy()) mesh_edges(mesh, ax, a["displacement"], a["scale"], str("0.35"), floating(0.4));
          } else {
            pic = draw_volume(mesh, ax, values, nodal, x, scale, norm, a["edges"].truthy());
          }
          if (a["colorbar"].truthy()) {
            // An empty label falls back to the title, and then to no text.
            Obj label = a["label"].truthy() ? a["label"] : a["title"].truthy() ? a["title"] : str("");
            Obj bar = ax.attr("figure").attr("colorbar");
            if (!plane)
              bar(pic.source, "ax"_a = ax, "label"_a = label, "shrink"_a = 0.6, "pad"_a = 0.12);
            else if (pic.wide)
              bar(pic.source, "ax"_a = ax, "label"_a = label, "orientation"_a = "horizontal", "fraction"_a = 0.08,
                  "pad"_a = 0.18, "aspect"_a = 40);
            else
              bar(pic.source, "ax"_a = ax, "label"_a = label, "fraction"_a = 0.046, "pad"_a = 0.04);
          }
          // Comes last because it also saves: anything added later would be absent from the file.
          return finish(ax, a["title"], a["save"], dim);
        },
        "Plot nodal (length n_nodes) or cell (length n_cells) values, optionally on the mesh\n"
        "deformed by `displacement` * `scale`.");
}

}  // namespace kx::plot::bind
