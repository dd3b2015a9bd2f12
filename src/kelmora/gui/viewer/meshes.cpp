// Meshes in the view: a 2D or 3D mesh drawn by the quick-look plotting with its boundary sets
// coloured, or with chosen sets (facet sets or node sets) lit in orange and named in the title.
#include "viewer.hpp"

namespace kx::viewer {

bool gl_handover(const Obj& self, const char* method);

namespace {

struct Corners {
  const char* type;
  int n;
};
// The number of leading nodes that form the outline of a facet. A tri6 or quad9 facet is drawn
// through its corners alone, so its further nodes do not bend the picture.
const Corners kCorners[] = {{"tri3", 3}, {"tri6", 3}, {"quad4", 4}, {"quad9", 4}};

// Gives 0 for a type outside the table; callers must test for it before they cut a facet's node
// list to that length.
int corners_of(const Obj& type) {
  for (const Corners& c : kCorners)
    if (equals(type, c.type)) return c.n;
  return 0;
}

}  // namespace

void add_meshes(Class& c) {
  c.def("mesh", "self, mesh, highlight=None, title=None", [](Args& a) -> Obj {
    Obj self = a.self(), mesh = a["mesh"], hl = a["highlight"], title = a["title"], mod = a.module();
    const bool three = mesh.attr("dim") == integer(3);
    if (three && gl_handover(self, "_gl_mesh")) {
      Obj kw = dict();
      kw.set_item("highlight", hl);
      kw.set_item("title", title);
      // Keeps the picture as method name, positional arguments and keywords, which is enough to
      // make the same call again. This path returns before the Matplotlib axes are touched.
      self.setattr("_gl_last", tuple({str("mesh"), tuple({mesh}), kw}));
      self.setattr("_gl_overlay_args", none());
      self.attr("_gl_mesh")(mesh, "highlight"_a = hl, "title"_a = title);
      return none();
    }
    // None and the empty string both leave the list empty, a string counts as one name, and
    // anything else is read as a sequence of names.
    std::vector<Obj> names;
    if (!hl.is_none()) {
      if (hl.isinstance(builtin("str"))) {
        if (hl.truthy()) names.push_back(hl);
      } else {
        names = to_vector(hl);
      }
    }
    // Every facet set is checked before the picture is cleared: an unknown facet type must
    // not leave a half-made picture behind.
    Obj facet_names = mesh.attr("facet_set_names");
    // Only 3D needs the check: in 2D a facet is drawn as a segment between its first two nodes,
    // whatever its type.
    if (three)
      for (const Obj& name : names)
        if (facet_names.contains(name))
          for (const Obj& t : to_vector(mesh.attr("facets")(name)))
            if (!corners_of(t)) throw ValueError("facet type " + t.repr() + " cannot be drawn");
    Obj ax = self.attr("_axes")(mesh.attr("dim"));
    try {
    // Sets are coloured only when nothing is highlighted and the mesh has at most 12 facet sets;
    // with 13 the plain mesh is drawn.
    const bool many = facet_names.len() > 12;
    Obj t = (!title.is_none() && title.isinstance(builtin("str")) && title.truthy())
                ? title
                : gui::tr("{cells} cells, {nodes} nodes ({element})",
                      "cells"_a = mesh.attr("n_cells"), "nodes"_a = mesh.attr("n_nodes"),
                                      "element"_a = mesh.attr("element"));
    mod.attr("plot").attr("mesh")(mesh, "ax"_a = ax, "sets"_a = boolean(hl.is_none() && !many), "title"_a = t);
    if (!names.empty()) {
      // The chosen sets go over the finished mesh picture, and the label below then becomes the
      // axes' title even when the caller gave one.
      for (const Obj& name : names) self.attr("_highlight")(mesh, name);
      Obj label;
      if (names.size() == 1) {
        label = gui::tr("Boundary '{name}' (orange)", "name"_a = names[0]);
      } else {
        std::string shown;
        // Lists at most six names: eight chosen sets show the first six and then ", ...", while
        // the count in the label still says 8.
        for (size_t i = 0; i < names.size() && i < 6; ++i) shown += (i ? ", " : "") + builtin("str")(names[i]).str();
        if (names.size() >= 7) shown += ", ...";
        label = gui::tr("{n} selected: {names} (orange)", "n"_a = integer(names.size()), "names"_a = shown);
      }
      ax.attr("set_title")(label, "fontsize"_a = 11);
    }
    } catch (const error_already_set&) {
      // A picture that failed half-way keeps no home or fit of the picture before it.
      quietly([&] {
        for (const char* k : {"home_state", "_fit", "_cam_key"}) self.setattr(k, none());
      });
      // The error goes on to the caller, so the draw below is not reached.
      throw;
    }
    self.attr("draw")();
    return none();
  }, "Shows a mesh with its boundary sets coloured, or the chosen sets lit in orange.");

  c.def("_highlight", "self, mesh, name", [](Args& a) -> Obj {
    Obj self = a.self(), mesh = a["mesh"], name = a["name"], ax = self.attr("ax"), np = import("numpy");
    Obj hl = a.module().attr("HIGHLIGHT");
    Obj X = np.attr("asarray")(mesh.attr("nodes"), "dtype"_a = "float");
    const bool three = mesh.attr("dim") == integer(3);
    // Facet sets are looked up first, so a name that is both a facet set and a node set is drawn
    // as facets.
    if (mesh.attr("facet_set_names").contains(name)) {
      Obj groups = mesh.attr("facets")(name);
      if (!three) {
        Obj segs = list();
        for (const Obj& t : to_vector(groups)) {
          Obj F = np.attr("asarray")(groups.item(t), "dtype"_a = "int64");
          // Each facet gives one segment, from the x and y of its first two nodes.
          for (const Obj& f : to_vector(F))
            append(segs, list({X.item(tuple({f[0], builtin("slice")(none(), integer(2))})),
                               X.item(tuple({f[1], builtin("slice")(none(), integer(2))}))}));
        }
        ax.attr("add_collection")(mpl("collections").attr("LineCollection")(segs, "colors"_a = hl, "linewidths"_a = 4,
                                                                             "zorder"_a = 5));
        return none();
      }
      Obj polys = list();
      for (const Obj& t : to_vector(groups)) {
        // Checked again here because this method can be called without the check made in "mesh".
        const int k = corners_of(t);
        if (!k) throw ValueError("facet type " + t.repr() + " cannot be drawn");
        Obj F = np.attr("asarray")(groups.item(t), "dtype"_a = "int64");
        // The first k nodes make the polygon, so they must be the corners in order round the
        // facet.
        for (const Obj& f : to_vector(F))
          append(polys, X.item(f.item(builtin("slice")(none(), integer(k)))));
      }
      ax.attr("add_collection3d")(import("mpl_toolkits.mplot3d.art3d").attr("Poly3DCollection")(
          polys, "facecolors"_a = hl, "edgecolors"_a = hl, "alpha"_a = 0.85));
      return none();
    }
    Obj nodes;
    try {
      nodes = np.attr("asarray")(mesh.attr("node_set")(name), "dtype"_a = "int64");
    } catch (const error_already_set&) {
      // A ValueError from the lookup means that nothing is drawn for this name; other errors go on
      // to the caller.
      if (!clear_error_if(PyExc_ValueError)) throw;
      return none();
    }
    Obj P = X.item(nodes);
    // A single node gets a larger marker, as it would be easy to miss among the mesh lines.
    const int size = nodes.len() == 1 ? 90 : 22;
    Obj col = [&](int i) { return P.item(tuple({builtin("slice")(none()), integer(i)})); }(0);
    Obj ys = P.item(tuple({builtin("slice")(none()), integer(1)}));
    if (!three) {
      ax.attr("scatter")(col, ys, "s"_a = size, "c"_a = hl, "zorder"_a = 6, "edgecolors"_a = "k", "linewidths"_a = 0.5);
    } else {
      Obj zs = P.item(tuple({builtin("slice")(none()), integer(2)}));
      // Without depth shading the far nodes keep the same orange as the near ones.
      ax.attr("scatter")(col, ys, zs, "s"_a = size, "c"_a = hl, "depthshade"_a = false, "edgecolors"_a = "k",
                         "linewidths"_a = 0.5);
    }
    return none();
  }, "Draws one set of the mesh (facets or nodes) in orange over the picture.");
}

}  // namespace kx::viewer
