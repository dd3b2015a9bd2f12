// kelmora.quality: shape quality and aspect ratio of every cell of a mesh, and their summary.
#include <cmath>

#include "kx_mesh.hpp"
#include "kx_py.hpp"
#include "meshkit.hpp"
#include "quality_kernel.hpp"

using namespace kx::py;
namespace q = kx::quality;
namespace meshkit = kx::meshkit;

namespace {

// Binds the quality kernel to Python: mesh functions give one double per cell, and private
// functions run the same kind of measure on plain corner arrays. The mesh functions share
// per_cell, which fills the result with NaN, asks the mesh for blocks of measured types and lets
// the kernel write through a sink that maps block rows to cell numbers. The report function
// combines six such arrays into one dict. Python objects are read and made while the GIL is held;
// the numeric loops run with it released, on raw pointers into arrays that local variables keep
// alive.
const char* kModuleDoc =
    "Shape quality of mesh cells.\n"
    "\n"
    "cell_quality(mesh) gives every cell one number, 1 for the ideal shape of its kind:\n"
    "\n"
    "- triangles: 4 sqrt(3) A over the sum of the squared edge lengths (A the area);\n"
    "  1 for an equilateral triangle;\n"
    "- tetrahedra: the mean ratio 12 (3 V)^(2/3) over the sum of the squared edge\n"
    "  lengths (V the volume), with the sign of the volume; 1 for a regular tetrahedron;\n"
    "- quadrilaterals, hexahedra, prisms and pyramids: the smallest scaled Jacobian over\n"
    "  the corners, divided by its value for the ideal shape; rectangles and boxes of any\n"
    "  side ratio score 1.\n"
    "\n"
    "A value of zero or below means a collapsed, folded or inverted cell; cells of other\n"
    "kinds are NaN. Second-order cells are measured through their corner nodes. The\n"
    "orientation of a 2D cell is judged within the cell itself, so clockwise numbering is\n"
    "not taken for inversion; 3D cells are judged against Gmsh's node order.\n"
    "\n"
    "aspect_ratio(mesh) is the longest over the shortest edge of each cell (corner nodes),\n"
    "which the shape measure does not see; report(mesh, poor=0.2) sums both up.\n"
    "\n"
    "References:\n"
    "  P. M. Knupp, Algebraic mesh quality metrics, SIAM Journal on Scientific Computing\n"
    "  23 (2001) 193-218 (scaled Jacobian).\n"
    "  A. Liu and B. Joe, Relationship between tetrahedron shape measures, BIT 34 (1994)\n"
    "  268-287 (mean ratio of a tetrahedron).\n";

// A frame becomes a tuple of four corner indices, the same form _scaled_jacobian_3d takes for its
// frames, so the module's frame constants can be passed straight back in.
Obj frames_tuple(const std::vector<q::Frame>& frames) {
  std::vector<Obj> items;
  for (const auto& f : frames) items.push_back(tuple({integer(f[0]), integer(f[1]), integer(f[2]), integer(f[3])}));
  return tuple(items);
}

Obj edges_tuple(const std::vector<q::Edge>& edges) {
  std::vector<Obj> items;
  for (const auto& [a, b] : edges) items.push_back(tuple({integer(a), integer(b)}));
  return tuple(items);
}

// A k x m x 3 corner array given to the private measures.
Array<double> corner_array(const Obj& x, long m_wanted) {
  Array<double> a = as_array<double>(x);
  // The number of dimensions is tested first because shape[1] and shape[2] exist only for a
  // three-dimensional array. An m_wanted of 0 accepts any number of corners: shape (5, 8, 3)
  // passes with 0 but is refused with 4.
  if (a.shape.size() != 3 || a.shape[2] != 3 || (m_wanted > 0 && a.shape[1] != m_wanted))
    throw ValueError(m_wanted > 0 ? "x must be a k x " + std::to_string(m_wanted) + " x 3 array of corners"
                                  : std::string("x must be a k x m x 3 array of corners"));
  return a;
}

// The last two values are used only by report, which needs the limits cell by cell to set against
// the measured taper and skew.
enum class Measure { quality, aspect, taper, skew, taper_limit, skew_limit };

// One value per cell: the shape quality (cut at 1), the aspect ratio, the taper or skew, or
// the limits of the two for the cell's type; NaN elsewhere.
Obj per_cell(const Obj& mesh, Measure what) {
  const bool quality = what == Measure::quality;
  Py_ssize_t n_cells = mesh::count(mesh, "n_cells");
  Array<double> out = new_array<double>({n_cells});
  // NaN goes in first because later code writes only the rows of measured blocks; a cell that no
  // block covers, or whose type has no limits, keeps it.
  for (Py_ssize_t i = 0; i < n_cells; ++i) out[static_cast<size_t>(i)] = meshkit::kNaN;
  // The callback answers with the corner count a type needs, or 0 for a type q::measured does not
  // know. The loop below dereferences mt without a test, so it relies on such types being left out
  // of the blocks.
  auto blocks = mesh::cell_blocks(mesh, [](std::string_view t) -> size_t {
    const q::MeasuredType* mt = q::measured(t);
    return mt ? static_cast<size_t>(mt->corners) : 0;
  });
  if (blocks.empty()) return out.obj;
  Array<double> nodes = mesh::nodes(mesh);
  for (auto& b : blocks) {
    const q::MeasuredType* mt = q::measured(b.type);
    // The GIL is released for one block at a time and taken back at the end of the iteration, also
    // on continue or an exception. Nothing below this line in the loop may touch a Python object.
    NoGil nogil;
    size_t m = static_cast<size_t>(mt->corners);
    // Declared ahead of the views and kept for the whole iteration, since conn and ids may refer
    // to this storage while the kernel reads them.
    std::vector<int64_t> conn_scratch, id_scratch;
    // Takes the first m of b.cols columns, so a row of 10 nodes with m = 4 is measured by its
    // first four. Node numbers are checked against the node count here, before the kernel uses
    // them to address coordinates.
    meshkit::ColumnView conn = meshkit::checked_view(b.conn.data, b.rows, b.cols, m, nodes.rows(), conn_scratch);
    // These numbers decide where in out a row's value is written, hence the check against n_cells.
    const int64_t* ids = meshkit::checked_indices(b.ids.data, b.rows, n_cells, id_scratch);
    q::Corners x{nodes.data, conn.data, conn.stride, b.rows};
    q::Sink sink{out.data, ids, quality};
    if (quality) {
      q::measure(mt->family, x, sink);
    } else if (what == Measure::aspect) {
      q::aspect_ratio(mt->family, x, sink);
    } else if (what == Measure::taper || what == Measure::skew) {
      // The kernel computes taper and skew together and wants a sink for both. The unwanted one
      // goes to a throwaway buffer with a slot per block row, which is why its sink has no cell
      // numbers.
      std::vector<double> other(b.rows);
      const q::Sink rest{other.data()};
      if (what == Measure::taper) q::distortion(mt->family, x, sink, rest);
      else q::distortion(mt->family, x, rest, sink);
    } else if (what == Measure::taper_limit) {
      // Unlike the skew limit, this one is given the corners, because it varies with the shape of
      // the cell and not just with its type.
      q::taper_limit(mt->family, b.type, x, sink);
    } else {
      q::DistortionLimits lim;
      // A type without limits leaves its cells at NaN; otherwise one constant serves all rows of
      // the block.
      if (!q::distortion_limits(b.type, lim)) continue;
      for (size_t i = 0; i < b.rows; ++i) sink.put(i, lim.skew);
    }
  }
  return out.obj;
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__", kModuleDoc);

  Obj corners = dict();
  for (const auto& t : q::measured_types()) corners.set_item(t.name, t.corners);
  m.add_obj("_CORNERS", corners);
  Obj edges = dict();
  for (q::Family f : {q::Family::tri, q::Family::quad, q::Family::tet, q::Family::hex, q::Family::prism,
                      q::Family::pyramid})
    edges.set_item(str(q::family_name(f)), edges_tuple(q::edges(f)));
  m.add_obj("_EDGES", edges);
  m.add_obj("_HEX_FRAMES", frames_tuple(q::hex_frames()));
  m.add_obj("_PRISM_FRAMES", frames_tuple(q::prism_frames()));
  m.add_obj("_PYRAMID_FRAMES", frames_tuple(q::pyramid_frames()));

  m.def("_family", "t", [](Args& a) -> Obj {
    Obj t = a["t"];
    // Filled in by family_of and read only after that call has returned true.
    q::Family fam;
    if (!q::family_of(t.as<std::string>(), fam)) throw KeyError(t);
    return str(q::family_name(fam));
  }, "The family of an element type name: tri, quad, tet, hex, prism or pyramid.");

  // Reads _EDGES from the module at call time, so the function and the constant cannot disagree.
  m.def("_edges", "fam", [](Args& a) { return a.module().attr("_EDGES")[a["fam"]]; },
        "The edges of a family as pairs of corner indices.");

  m.def("_quad", "x", [](Args& a) -> Obj {
    Array<double> x = corner_array(a["x"], 4);
    size_t k = static_cast<size_t>(x.shape[0]);
    Array<double> out = new_array<double>({x.shape[0]});
    {
      NoGil nogil;
      // Without connectivity the corners are taken in storage order, four to a cell: corner 1 of
      // cell 2 is point 2 * 4 + 1 = 9 of x.
      q::quad_measure(q::Corners{x.data, nullptr, 4, k}, out.data);
    }
    return out.obj;
  }, "Smallest scaled Jacobian over the corners of k quadrilaterals (k x 4 x 3).");

  m.def("_scaled_jacobian_3d", "x, frames, ideal", [](Args& a) -> Obj {
    Array<double> x = corner_array(a["x"], 0);
    Py_ssize_t mcols = x.shape[1];
    std::vector<q::Frame> frames;
    // The frames are copied into plain C++ values while the GIL is held, so that the kernel can
    // walk them after its release.
    for (const Obj& f : to_vector(a["frames"])) {
      std::vector<Obj> idx = to_vector(f);
      if (idx.size() != 4) throw ValueError("a corner frame has four corner indices");
      q::Frame fr;
      for (int j = 0; j < 4; ++j) {
        long long v = idx[static_cast<size_t>(j)].as<long long>();
        // The kernel gets bare indices, so the range is enforced here. Negative indices count from
        // the end as in Python: with 8 corners, -1 becomes 7 and -8 becomes 0, while 8 and -9
        // raise IndexError.
        if (v >= mcols || v < -mcols)
          throw IndexError("index " + std::to_string(v) + " is out of bounds for axis 1 with size " +
                           std::to_string(mcols));
        fr[static_cast<size_t>(j)] = static_cast<int>(v < 0 ? v + mcols : v);
      }
      frames.push_back(fr);
    }
    double ideal = to_float(a["ideal"]);
    size_t k = static_cast<size_t>(x.shape[0]);
    Array<double> out = new_array<double>({x.shape[0]});
    {
      NoGil nogil;
      q::scaled_jacobian_3d(q::Corners{x.data, nullptr, static_cast<size_t>(mcols), k}, frames.data(),
                            frames.size(), ideal, out.data);
    }
    return out.obj;
  }, "Smallest scaled Jacobian over the corner frames of k cells (k x m x 3), divided by ideal.");

  m.def("cell_quality", "mesh", [](Args& a) { return per_cell(a["mesh"], Measure::quality); },
        "Shape quality of every cell, indexed like the cells of the mesh (see module help).");

  m.def("aspect_ratio", "mesh", [](Args& a) { return per_cell(a["mesh"], Measure::aspect); },
        "Longest edge over shortest edge of every cell (corner nodes).");

  m.def("taper", "mesh", [](Args& a) { return per_cell(a["mesh"], Measure::taper); },
        "Taper of every quadrilateral and hexahedron in degrees: half the largest angle between\n"
        "two opposite edges of a face (corner nodes); NaN for other cells.");

  m.def("skew", "mesh", [](Args& a) { return per_cell(a["mesh"], Measure::skew); },
        "Skew of every quadrilateral and hexahedron in degrees: the largest departure from a\n"
        "right angle between the lines joining the midpoints of opposite edges of a face (and\n"
        "between a hexahedron's three such axes); NaN for other cells.");

  m.def("report", "mesh, poor=0.2", [](Args& a) -> Obj {
    Obj mesh = a["mesh"];
    // Quality and aspect ratio are fetched through the module's attributes, so a replacement
    // installed there takes effect in the report too. The taper, skew and limit arrays come
    // straight from per_cell and thus have one entry per cell.
    Array<double> qv = as_array<double>(a.module().attr("cell_quality")(mesh));
    Array<double> ar = as_array<double>(a.module().attr("aspect_ratio")(mesh));
    Array<double> tp = as_array<double>(per_cell(mesh, Measure::taper));
    Array<double> sk = as_array<double>(per_cell(mesh, Measure::skew));
    Array<double> tl = as_array<double>(per_cell(mesh, Measure::taper_limit));
    Array<double> sl = as_array<double>(per_cell(mesh, Measure::skew_limit));
    double poor = to_float(a["poor"]);
    q::Summary s;
    {
      NoGil nogil;
      // The two arrays may differ in length if either function was replaced; the shorter length
      // keeps both reads in bounds.
      s = q::summarize(qv.data, ar.data, qv.size() < ar.size() ? qv.size() : ar.size(), poor);
      // Has to follow summarize, whose result overwrites the whole of s; run earlier, the
      // distortion figures would be lost.
      q::summarize_distortion(s, tp.data, sk.data, tl.data, sl.data, tp.size());
    }
    Obj d = dict();
    // Counts the whole mesh, including cells of unmeasured types whose values are NaN.
    d.set_item("cells", integer(mesh::count(mesh, "n_cells")));
    d.set_item("min_quality", floating(s.min_quality));
    d.set_item("mean_quality", floating(s.mean_quality));
    d.set_item("poor_cells", integer(s.poor_cells));
    d.set_item("inverted_cells", integer(s.inverted_cells));
    d.set_item("max_aspect_ratio", floating(s.max_aspect_ratio));
    d.set_item("max_taper", floating(s.max_taper));
    d.set_item("max_skew", floating(s.max_skew));
    d.set_item("distorted_cells", integer(s.distorted_cells));
    return d;
  }, "Summary of the mesh's cells: their number, the minimum and mean shape quality, the cells\n"
     "below `poor` (inverted ones included), the inverted cells (quality zero or below), the\n"
     "largest aspect ratio, the largest taper and skew (degrees; NaN without quadrilaterals\n"
     "or hexahedra) and the distorted cells: those whose taper or skew passes what their\n"
     "type bears without spoiling the answer by more than about 10 % (quad4 and hex8: skew\n"
     "30 degrees, and a taper that falls as the cell grows long across its tapered edges,\n"
     "about 12 degrees on a square and 2.5 on a cell five times as long as high; quad9:\n"
     "taper 65, skew 50).");
}
