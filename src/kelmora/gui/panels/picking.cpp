// Boundary-set picking points: at most a few hundred points on each named set of a mesh,
// which the panels hand to the view's picking, and the category a set is listed under.
// Neither function keeps state or changes the mesh.
#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {

void add_picking(Module& m) {
  m.def(
      "pick_points", "mesh, names, per_set=300",
      [](Args& a) -> Obj {
        Obj mesh = a["mesh"], np = import("numpy");
        Obj facets = builtin("set")(mesh.attr("facet_set_names"));
        Obj centroids = a.module().attr("facet_centroids");
        Obj skipped = tuple({Obj::borrow(PyExc_KeyError), Obj::borrow(PyExc_ValueError)});
        Obj out = dict();
        for (const Obj& name : to_vector(a["names"])) {
          Obj pts;
          try {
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
      "Sample points of boundary sets for picking with the mouse.");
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
