// Boundary-set picking points: at most a few hundred points on each named set of a mesh, or
// the lines of a 2D mesh's boundary sets, which the panels hand to the view's picking; and
// the category a set is listed under. Neither function keeps state or changes the mesh.
#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {
namespace {

// The facets of a plane mesh's boundary set as screen-pickable segments (k, 2, 3): a line2
// from end to end, a line3 in two halves through its middle node (Gmsh's order: ends, then
// the middle).
Obj facet_segments(const Obj& mesh, const Obj& name) {
  Obj np = import("numpy"), nodes = np.attr("asarray")(mesh.attr("nodes"), "dtype"_a = "float");
  Obj parts = list();
  for (auto& [type, conn] : items(mesh.attr("facets")(name))) {
    Obj c = np.attr("asarray")(conn, "dtype"_a = "int64");
    const bool three = equals(type, "line3");
    for (const auto& pair : three ? std::vector<std::pair<int, int>>{{0, 2}, {2, 1}} : std::vector<std::pair<int, int>>{{0, 1}}) {
      Obj cols = list({integer(pair.first), integer(pair.second)});
      append(parts, nodes.item(c.item(tuple({builtin("slice")(none()), cols}))));
    }
  }
  if (!parts.truthy()) return np.attr("zeros")(tuple({integer(0), integer(2), integer(3)}));
  return np.attr("concatenate")(parts);
}

}  // namespace

void add_picking(Module& m) {
  m.def(
      "pick_points", "mesh, names, per_set=300, lines=False",
      [](Args& a) -> Obj {
        Obj mesh = a["mesh"], np = import("numpy");
        const bool lines = a["lines"].truthy() && mesh.attr("dim") == integer(2);
        Obj facets = builtin("set")(mesh.attr("facet_set_names"));
        Obj centroids = a.module().attr("facet_centroids");
        Obj skipped = tuple({Obj::borrow(PyExc_KeyError), Obj::borrow(PyExc_ValueError)});
        Obj out = dict();
        for (const Obj& name : to_vector(a["names"])) {
          Obj pts;
          try {
            if (lines && facets.contains(name)) {
              // Every line of the set: picked anywhere along it, so none is left out.
              out.set_item(name, facet_segments(mesh, name));
              continue;
            }
            if (facets.contains(name)) pts = centroids(mesh, name);
            else pts = mesh.attr("nodes")[np.attr("asarray")(mesh.attr("node_set")(name))];
          } catch (const error_already_set&) {
            if (!clear_error_if(skipped)) throw;
            continue;
          }
          Obj n = integer(pts.len());
          // Evenly spaced rows, truncated exactly as linspace's positions are.
          if (n.as<long long>() > a["per_set"].as<long long>())
            pts = pts[np.attr("linspace")(0, sub(n, integer(1)), a["per_set"]).attr("astype")(builtin("int"))];
          out.set_item(name, pts);
        }
        return out;
      },
      "Sample points of boundary sets for picking with the mouse; with lines, the boundary sets of\n"
      "a 2D mesh give their lines as segments (k, 2, 3), each picked anywhere along it.");
  m.def(
      "set_category", "mesh, name",
      [](Args& a) -> Obj {
        Obj mesh = a["mesh"], name = a["name"];
        bool three = mesh.attr("dim") == integer(3);
        if (builtin("set")(mesh.attr("facet_set_names")).contains(name)) return str(three ? "faces" : "edges");
        if (name.attr("startswith")("edge_").truthy()) return str("edges");
        if (three && mesh.attr("node_set")(name).len() > 1) return str("edges");
        return str("points");
      },
      "'faces', 'edges' or 'points' for a set of the mesh.");
}

}  // namespace kx::panels
