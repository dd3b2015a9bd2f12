// What in the mesh settings would stop meshing: the division counts of a simple block, the
// sizes and controls of a built part (its typed fields read through MESH_FIELDS, as meshing
// reads them), and a mesh far too fine for the part, by its element size or by a refinement, local size
// or box, which would keep Gmsh busy for hours.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

// Cells of one structured block cell: triangles halve a square, tetrahedra split a cube.
double cells_per_block(const Obj& element) {
  if (equals(element, "tri3") || equals(element, "tri6")) return 2;
  if (equals(element, "tet4") || equals(element, "tet10")) return 6;
  return 1;
}

void simple_divisions(const Obj& m, bool solid, const Obj& msgs) {
  double cells = cells_per_block(get(m, "element"));
  bool counted = true;
  // All three counts are read, as the block mesher reads them, whatever the dimension.
  for (const char* key : {"nx", "ny", "nz"}) {
    auto n = mesh_value(m, key, msgs);
    if (!n) counted = false;
    else if (key[1] != 'z' || solid) cells *= *n;
  }
  if (!solid) mesh_value(m, "grading", msgs);
  if (counted && cells > kMaxCells)
    append(msgs, format(gui::tr("Divisions: the mesh would have {n} cells, more than {limit}; use fewer divisions"),
                        "n"_a = count_text(cells), "limit"_a = count_text(kMaxCells)));
}

// Extent of a box (lo, hi) over the first dim axes; 0 when it is empty or not finite.
double box_measure(const Obj& lo, const Obj& hi, long long dim) {
  double v = 1;
  for (long long i = 0; i < dim; ++i) {
    double d = to_float(hi[i]) - to_float(lo[i]);
    if (!std::isfinite(d) || d <= 0) return 0;
    v *= d;
  }
  return v;
}

// The box that the built part (or the tunnel around it) fills, when it can be known from the
// records alone: an import measured when it was added carries its box. The tunnel's own
// refusals of its settings are problems, in its words, as meshing would raise them.
double built_measure(const Obj& g, const Obj& dim, const Obj& msgs) {
  for (const Obj& f : to_vector(g["features"])) {
    Obj kind = get(f, "kind");
    if (!equals(kind, "cad") && !equals(kind, "stl")) continue;
    Obj bb = get(f["params"], "bbox");
    if (bb.is_none() || !(PyList_Check(bb.get()) || PyTuple_Check(bb.get())) || bb.len() != 6) return 0;
  }
  Obj failed = tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_TypeError), Obj::borrow(PyExc_KeyError),
                      Obj::borrow(PyExc_IndexError), Obj::borrow(PyExc_AttributeError),
                      Obj::borrow(PyExc_ArithmeticError), Obj::borrow(PyExc_OSError)});
  Obj lo, hi;
  try {
    // References are resolved into the features while the box is found: work on a copy of
    // them (the rest, such as the named face selections, is only read).
    Obj copy = builtin("dict")(g);
    copy.set_item("features", data_copy(g["features"]));
    Obj bb = import("kelmora.partfile").attr("body_bbox")(copy, dim);
    lo = bb[0];
    hi = bb[1];
  } catch (const error_already_set&) {
    // A part that cannot be measured is reported by the feature checks or by its builder.
    if (!clear_error_if(failed)) throw;
    return 0;
  }
  Obj tunnel = import("kelmora.tunnel");
  Obj refused = Obj::borrow(PyExc_ValueError);
  try {
    Obj t = tunnel.attr("settings")(g);
    if (t["on"].truthy()) {
      Obj box = tunnel.attr("box")(lo, hi, t, dim);
      tunnel.attr("sizes")(t, box[2]);
      lo = box[0];
      hi = box[1];
    }
  } catch (const error_already_set&) {
    if (Obj e = take_error_if(refused); !e.is_null()) {
      append(msgs, str(gui::error_text(e)));
      return 0;
    }
    if (!clear_error_if(failed)) throw;
    return 0;
  }
  return box_measure(lo, hi, dim.as<long long>());
}

// A size that makes cells finer than the element size somewhere: on the refined entities
// (of dimension `entity_dim`, 0 for points) or, for a box, in the box's corners lo-hi.
struct FineSize {
  Obj label;
  double size;
  int entity_dim;
  std::optional<std::pair<Obj, Obj>> box;
};

// The cells a fine size gives at least, for a part filling `measure` (its box) in dim
// dimensions: a box holds its measure over size^dim cells; a refined face or edge, not
// measured here, is taken as wide as the part (the side of a cube of that measure), so that
// it carries (side / size)^entity_dim cells on itself alone. A point gives few cells at any
// size: the sizes grow away from it.
double fine_cells(const FineSize& f, double measure, long long dim) {
  if (f.box) return std::min(measure, box_measure(f.box->first, f.box->second, dim)) / std::pow(f.size, dim);
  const double side = std::pow(measure, 1.0 / static_cast<double>(dim));
  return std::pow(side / f.size, f.entity_dim);
}

void built_controls(const Obj& g, const Obj& m, const Obj& dim, bool flow, const Obj& msgs) {
  MeshControls c = mesh_controls(m, msgs);
  const std::optional<double> size = c.size;
  const long long d = dim.as<long long>();
  std::vector<FineSize> fine;
  for (const Refinement& r : c.refine)
    if (r.size) fine.push_back({r.label, *r.size, static_cast<int>(d - 1), std::nullopt});
  for (const RefineBox& b : c.boxes) {
    bool parsed = b.corners.size() == 6;
    for (const auto& x : b.corners) parsed = parsed && x.has_value();
    if (!b.size || !parsed) continue;
    const auto& k = b.corners;
    fine.push_back({b.label, *b.size, static_cast<int>(d),
                    std::make_pair(list({floating(*k[0]), floating(*k[1]), floating(*k[2])}),
                                   list({floating(*k[3]), floating(*k[4]), floating(*k[5])}))});
  }
  for (const LocalControl& l : c.local) {
    if (l.divisions || !l.size) continue;
    int entity = equals(l.kind, "points") ? 0 : equals(l.kind, "edges") ? 1 : static_cast<int>(d - 1);
    fine.push_back({l.label, *l.size, entity, std::nullopt});
  }

  // The boundary layer of a 2D flow mesh, as meshing reads it.
  Obj layer = get(m, "layer");
  if (flow && dim == integer(2) && is_dict(layer) && flag(layer, "on") && flag(layer, "name"))
    for (const char* key : {"first", "thickness", "ratio"}) mesh_value(layer, key, msgs);

  if (!size && fine.empty()) return;
  double measure = built_measure(g, dim, msgs);
  if (measure <= 0) return;
  if (size) {
    double cells = measure / std::pow(*size, to_float(dim));
    if (cells > kMaxCells)
      append(msgs, format(gui::tr("Element size: the mesh would have about {n} cells, more than {limit}; choose a larger "
                             "element size"),
                          "n"_a = count_text(cells), "limit"_a = count_text(kMaxCells)));
    // A swept part has its profile's cells in every layer, however thin the layers.
    // Their own problems are said by the geometry checks: read quietly here.
    auto quiet = [](const Obj& v) { return num(v, str(""), list()); };
    std::optional<double> layers, depth;
    Obj ex = get(g, "extrude");
    if (d == 3 && is_dict(ex) && flag(ex, "on")) {
      Obj raw = get(ex, "layers");
      if (!blank(raw)) layers = quiet(raw);
      depth = quiet(get(ex, "depth"));
    }
    if (layers && depth && *layers >= 1 && *depth > 0) {
      double swept = measure / *depth / std::pow(*size, 2) * std::trunc(*layers);
      if (swept > kMaxCells)
        append(msgs, format(gui::tr("Element layers: the mesh would have about {n} cells, more than {limit}; use fewer "
                               "layers"),
                            "n"_a = count_text(swept), "limit"_a = count_text(kMaxCells)));
    }
  }
  for (const FineSize& f : fine) {
    double cells = fine_cells(f, measure, d);
    if (cells > kMaxCells)
      append(msgs, format(gui::tr("{what}: the mesh would have about {n} cells, more than {limit}; choose a larger size"),
                          "what"_a = f.label, "n"_a = count_text(cells), "limit"_a = count_text(kMaxCells)));
  }
}

}  // namespace

Obj mesh_problems(const Obj& p) {
  Obj msgs = list();
  Obj g = p["geometry"], m = p["mesh"], dim = p["dim"];
  Obj source = g["source"];
  bool solid = dim == integer(3);
  if (equals(source, "file")) return msgs;
  Obj element = m["element"];
  // A structured block has the elements of the block mesher; Gmsh adds two more.
  bool simple = equals(source, "simple");
  std::vector<const char*> elements = solid ? std::vector<const char*>{"tet4", "tet10", "hex8"}
                                            : std::vector<const char*>{"tri3", "tri6", "quad4", "quad9"};
  if (!simple) elements.push_back(solid ? "prism6" : "quad_dominant");
  bool known = false;
  for (const char* e : elements) known = known || equals(element, e);
  if (!known)
    append(msgs, format(gui::tr("Element type: '{name}' cannot be used for this {dim}D mesh"),
                        "name"_a = builtin("str")(element), "dim"_a = solid ? 3 : 2));
  if (equals(source, "simple"))
    simple_divisions(m, solid, msgs);
  else if (equals(source, "build"))
    built_controls(g, m, dim, equals(p["analysis"], "cfd"), msgs);
  return msgs;
}

}  // namespace kx::project
