// What the files of kelmora.plot share: reaching Matplotlib, the plotting frame (axes,
// finishing, colour scale, node positions) and reading the mesh object into the kernels.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boundary.hpp"
#include "gather.hpp"
#include "kx_mesh.hpp"
#include "kx_py.hpp"
#include "scales.hpp"

namespace kx::plot::bind {

using namespace kx::py;

// matplotlib.pyplot; without Matplotlib, ImportError("plotting needs matplotlib: pip
// install matplotlib") with the failed import as its cause.
Obj plt();

// Import a Matplotlib module, or fetch one of its attributes ("matplotlib.colors", "Normalize").
Obj mpl(const char* module, const char* name);

// The given axes, or new ones: 3D when dim is 3, else 2D sized from the data extent.
Obj axes(const Obj& ax, const Obj& dim, std::optional<std::pair<double, double>> extent);

// Labels, tick locators, aspect and title of finished axes, then the optional save.
Obj finish(const Obj& ax, const Obj& title, const Obj& save, const Obj& dim);

// save_picture(ax.figure, save, 150 dpi, tight) when save is a true value.
void save_figure(const Obj& ax, const Obj& save);
// fig.savefig into path (replaced once whole), the format from its extension, texts kept as
// text in PDF and SVG.
void save_picture(const Obj& fig, const Obj& path, double dpi, const Obj& bbox_inches, const Obj& facecolor);

struct ColourLimits {
  Obj cmap, lo, hi;
};
ColourLimits cmap_limits(const Obj& values, const Obj& cmap, const Obj& clim);

// A new array of the mesh's node positions, displaced by displacement * scale.
Array<double> points(const Obj& mesh, const Obj& displacement, const Obj& scale);
inline Points view(const Array<double>& x) {
  return Points{x.data, static_cast<size_t>(x.rows()), static_cast<size_t>(x.cols())};
}

// The box aspect of lo and hi as a new array.
Obj box_aspect(const Obj& lo, const Obj& hi);

// The entry of a cell table for a type name; KeyError naming the type when it has none.
template <class T, size_t N>
const T& lookup(const T (&table)[N], const std::string& type) {
  const T* e = find_type(table, type);
  if (!e) throw KeyError(str(type));
  return *e;
}

// The entries of mesh.cells_by_type() with cells, each of a type that `table` lists (a
// KeyError names any other) and with at least the node columns its entry uses.
using Cells = kx::py::mesh::CellBlock;
template <class T, size_t N>
std::vector<Cells> cells_of(const Obj& m, const T (&table)[N]) {
  return kx::py::mesh::cell_blocks(
      m, [&table](std::string_view type) { return static_cast<size_t>(nodes_used(lookup(table, std::string(type)))); });
}

// One entry of mesh.facets(name): its facet type and node numbers.
struct Facets {
  std::string type;
  Array<int64_t> conn;
  size_t rows = 0, cols = 0;
};
std::vector<Facets> facet_blocks(const Obj& mesh, const Obj& name);

// The boundary faces of a 3D mesh (KeyError for a cell type without a face table).
std::vector<BoundaryFace> boundary(const Obj& mesh);

// Polygons for a Matplotlib collection from groups of equal-sized polygons (rows x corners
// x dims numbers each, in order): the one group's array, or a list of every polygon.
struct PolygonGroup {
  std::vector<double> xyz;
  size_t rows;
  int corners;
};
Obj polygon_list(const std::vector<PolygonGroup>& groups, int dims);
// The same for boundary faces, grouped into runs of equal size.
Obj face_polygons(const std::vector<BoundaryFace>& faces, const Points& pts);

Obj mesh_edges(const Obj& mesh, const Obj& ax, const Obj& displacement, const Obj& scale, const Obj& color,
               const Obj& linewidth);

void define_frame(Module& m);
void define_meshes(Module& m);
void define_field(Module& m);
void define_quick(Module& m);

}  // namespace kx::plot::bind
