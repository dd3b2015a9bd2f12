// The shaded part of the design view: one polygon collection of every triangle lit from a
// light that turns with the eye, and the edges visible from the current view direction drawn
// over it; both follow the camera. The lighting arithmetic lives in kernel/shading.
#include <cstdint>
#include <vector>

#include "shading.hpp"
#include "viewer.hpp"

namespace kx::viewer {

bool gl_handover(const Obj& self, const char* method);

// Decides in _camera_moved and set_edges whether the work goes to self.gl or to the matplotlib
// artists kept in _solid.
bool gl_on(const Obj& self);
namespace nvec {
shading::Vec3 v3(const Obj& o) { return {to_float(o[0]), to_float(o[1]), to_float(o[2])}; }
}  // namespace nvec

// The methods share the dict self._solid, which solid() fills and the others read. _camera_moved
// runs _shade and then _solid_edges, and set_edges ends in _camera_moved, so a key renamed in one
// place must be renamed in all.
void add_solid(Class& c) {
  c.def("solid", "self, mm, title=None, faces=None, curves=None, edges=True", [](Args& a) -> Obj {
    Obj self = a.self(), mm = a["mm"], title = a["title"], np = import("numpy"), mod = a.module();
    if (gl_handover(self, "_gl_solid")) {
      Obj kw = dict();
      for (const char* k : {"title", "faces", "curves", "edges"}) kw.set_item(k, a[k]);
      // Keeps the method name, the positional arguments and the keywords, which together describe
      // the whole call.
      self.setattr("_gl_last", tuple({str("solid"), tuple({mm}), kw}));
      self.setattr("_gl_overlay_args", none());
      self.attr("_gl_solid")(mm, "title"_a = title, "faces"_a = a["faces"], "curves"_a = a["curves"],
                             "edges"_a = a["edges"]);
      return none();
    }
    Obj ax = self.attr("_axes")(3);
    // Nodes may come flat or as rows: 12 numbers become 4 nodes of three coordinates.
    Array<double> X = as_array<double>(np.attr("asarray")(mm.attr("nodes"), "dtype"_a = "float").attr("reshape")(-1, 3));
    const size_t n_nodes = size_t(X.rows());
    std::vector<double> normals;
    std::vector<std::int64_t> tris;
    Obj tags = list();
    // Three collections grow in step here: per triangle, three node indexes in tris, nine normal
    // components in normals and one entry in tags. The copies into Tall and N below rely on those
    // sizes, so a face must add to all three or to none.
    for (const Obj& tag : to_vector(mm.attr("faces"))) {
      Array<std::int64_t> T = as_array<std::int64_t>(
          np.attr("asarray")(mm.attr("faces").item(tag), "dtype"_a = "int64").attr("reshape")(-1, 3));
      const size_t k = size_t(T.rows());
      if (k == 0) continue;
      // Each call gets the triangles of a single face, so the normals at a node on the border of
      // two faces are worked out for each face on its own. A false result stops the drawing before
      // bad indexes reach the node array.
      if (!shading::corner_normals(X.data, n_nodes, T.data, k, normals))
        throw ValueError("a face refers to a node that the mesh does not have");
      tris.insert(tris.end(), T.data, T.data + 3 * k);
      // Repeats the face's tag for each of its triangles: a face 7 with 4 triangles adds 7, 7, 7,
      // 7. _shade compares against this to find the triangles of a face.
      append(tags, np.attr("full")(k, tag));
    }
    // Must come before the tags are joined, because numpy's concatenate refuses an empty list.
    if (tris.empty()) {
      self.attr("message")(str(gui::tr("Nothing to show")), "");
      return none();
    }
    const Py_ssize_t m = Py_ssize_t(tris.size() / 3);
    Array<std::int64_t> Tall = new_array<std::int64_t>({m, 3});
    std::copy(tris.begin(), tris.end(), Tall.data);
    Array<double> N = new_array<double>({m, 3, 3});
    std::copy(normals.begin(), normals.end(), N.data);
    Obj Xo = np.attr("asarray")(mm.attr("nodes"), "dtype"_a = "float").attr("reshape")(-1, 3);
    // Indexing the node rows with an m by 3 array gives m by 3 by 3: the three corner points of
    // each triangle.
    Obj corners = Xo.item(Tall.obj);
    Obj poly = import("mpl_toolkits.mplot3d.art3d").attr("Poly3DCollection")(corners, "linewidths"_a = 0.3,
                                                                            "zorder"_a = 1);
    ax.attr("add_collection3d")(poly);
    // Looked up by name when the method runs; without _equal3d the limits are still set, but not
    // the box proportions.
    Obj equal = mod.attr("__dict__").attr("get")("_equal3d");
    Obj lo = Xo.attr("min")("axis"_a = 0), hi = Xo.attr("max")("axis"_a = 0);
    if (!equal.is_none()) {
      equal(ax, lo, hi);
    } else {
      ax.attr("set_xlim")(lo[0], hi[0]);
      ax.attr("set_ylim")(lo[1], hi[1]);
      ax.attr("set_zlim")(lo[2], hi[2]);
    }
    // By default mplot3d orders the artists by depth. Switched off, it follows the given zorder,
    // so the edges at 2 stay above the surface at 1. Axes that do not accept the attribute are
    // left as they are.
    try {
      ax.setattr("computed_zorder", false);
    } catch (const error_already_set&) {
      if (!clear_error_if(PyExc_AttributeError)) throw;
    }
    Obj st = dict();
    st.set_item("mm", mm);
    st.set_item("poly", poly);
    st.set_item("normals", N.obj);
    st.set_item("tags", np.attr("concatenate")(tags));
    // A dict of its own, so later changes to the caller's dict do not alter the colours of the
    // part on show.
    st.set_item("faces", a["faces"].is_none() ? dict() : builtin("dict")(a["faces"]));
    st.set_item("curves", a["curves"].is_none() ? dict() : builtin("dict")(a["curves"]));
    st.set_item("edges", none());
    st.set_item("show_edges", a["edges"]);
    // Has to be stored before _camera_moved is called below, which does nothing while _solid is
    // None.
    self.setattr("_solid", st);
    if (!title.is_none() && title.truthy()) {
      if (self.attr("design").truthy()) self.attr("on_status")(title);
      else ax.attr("set_title")(title, "fontsize"_a = 11);
    }
    self.attr("draw")();
    // Gives the new collection its colours and edges. It is told not to draw, since draw_idle
    // follows at once.
    self.attr("_camera_moved")("draw"_a = false);
    self.attr("canvas").attr("draw_idle")();
    return none();
  }, "Shows a part's surface mesh shaded, with the edges visible from the view direction.");

  c.def("_shade", "self", [](Args& a) -> Obj {
    Obj self = a.self(), st = self.attr("_solid"), np = import("numpy");
    if (st.is_none()) return none();
    if (get(st, "gl", false_()).truthy()) return self.attr("_gl_colour_solid")();
    Array<double> N = as_array<double>(st.item("normals"));
    Obj tags = st.item("tags");
    const Py_ssize_t m = tags.len();
    // Starts with the same colour in all m rows; the loop below overwrites the rows of faces that
    // have a colour of their own.
    Obj base = np.attr("tile")(np.attr("asarray")(a.module().attr("SOLID_COLOUR"), "dtype"_a = "float"),
                               tuple({integer(m), integer(1)}));
    Obj faces = st.item("faces"), to_rgb = mpl("colors").attr("to_rgb");
    // Comparing the tags with one tag gives a mask over the triangles, so a single assignment
    // colours the whole face. A tag that no triangle has changes nothing.
    for (const Obj& tag : to_vector(faces))
      base.set_item(tags.attr("__eq__")(tag), np.attr("asarray")(to_rgb(faces.item(tag))));
    Array<double> B = as_array<double>(base);
    Array<double> rgb = new_array<double>({m, 3});
    Obj cam = self.attr("camera");
    // The light is worked out from the camera's own three directions, so the colours are out of
    // date as soon as the view turns.
    shading::shade(N.data, B.data, size_t(m), nvec::v3(cam.attr("w")), nvec::v3(cam.attr("up")),
                   nvec::v3(cam.attr("right")), rgb.data);
    Obj poly = st.item("poly");
    poly.attr("set_facecolor")(rgb.obj);
    // Edges in the colour of their own triangle cover the fine gaps that otherwise show between
    // neighbouring polygons.
    poly.attr("set_edgecolor")(rgb.obj);
    return none();
  }, "Colours every triangle of the part for the current camera.");

  c.def("_solid_edges", "self, hide=False", [](Args& a) -> Obj {
    Obj self = a.self(), st = self.attr("_solid"), ax = self.attr("ax"), np = import("numpy");
    if (st.is_none() || ax.is_none() || get(st, "gl", false_()).truthy()) return none();
    const bool hide = a["hide"].truthy(), show = st.item("show_edges").truthy();
    Obj old = st.item("edges");
    // The old lines are only hidden or shown here; they stay in the state and are replaced further
    // down once new ones are ready.
    if (!old.is_none()) old.attr("set_visible")(boolean(!hide && show));
    if (hide || !show) return none();
    Obj mm = st.item("mm"), cam = self.attr("camera");
    Obj pr = import("kelmora.drawing").attr("project")(mm, cam.attr("w"), cam.attr("up"), "hidden"_a = false);
    // The three lists run in parallel, one entry per line, so each segment added needs its colour
    // and width too.
    Obj segs = list(), colours = list(), widths = list();
    Obj edge_colour = a.module().attr("EDGE_COLOUR");
    for (const Obj& piece : to_vector(pr.attr("visible3d"))) {
      append(segs, piece);
      append(colours, edge_colour);
      append(widths, 1.1);
    }
    Obj X = np.attr("asarray")(mm.attr("nodes"), "dtype"_a = "float");
    Obj curves = st.item("curves"), mcurves = mm.attr("curves");
    // The chosen curves are added whole, with no visibility test here, at width 3.0 against 1.1
    // for the edges. A tag the mesh does not have is skipped.
    for (const Obj& tag : to_vector(curves)) {
      Obj lines = mcurves.attr("get")(tag, none());
      if (lines.is_none()) continue;
      for (const Obj& pl : to_vector(lines)) {
        // Each polyline is a list of node indexes, turned here into the points themselves.
        append(segs, X.item(np.attr("asarray")(pl, "dtype"_a = "int64")));
        append(colours, curves.item(tag));
        append(widths, 3.0);
      }
    }
    // Removed only after the projection and the segments have succeeded, so an error there leaves
    // the earlier edges in the picture.
    if (!old.is_none()) old.attr("remove")();
    Obj lc = import("mpl_toolkits.mplot3d.art3d").attr("Line3DCollection")(segs, "colors"_a = colours,
                                                                          "linewidths"_a = widths, "zorder"_a = 2);
    lc.attr("set_clip_on")(false);
    a.module().attr("_add_lines3d")(ax, lc);
    st.set_item("edges", lc);
    return none();
  }, "Hides the edges, or works out those visible from the current view direction.");

  c.def("_camera_moved", "self, draw=True", [](Args& a) -> Obj {
    Obj self = a.self();
    if (gl_on(self)) {
      self.attr("gl").attr("redraw")();
      return true_();
    }
    // With no part or no axes there is nothing to update, and false tells the caller so.
    if (self.attr("_solid").is_none() || self.attr("ax").is_none()) return false_();
    self.attr("_shade")();
    self.attr("_solid_edges")();
    if (a["draw"].truthy()) self.attr("canvas").attr("draw_idle")();
    return true_();
  }, "Brings the shaded part up to a new view direction; false when nothing follows it.");

  c.def("set_edges", "self, on", [](Args& a) -> Obj {
    Obj self = a.self(), st = self.attr("_solid"), on = a["on"];
    if (gl_on(self) && !st.is_none()) {
      st.set_item("show_edges", on);
      Obj gl = self.attr("gl");
      // Only line records named "edges" are switched; other lines keep their state. The flags are
      // set before changed() reports them.
      for (const Obj& rec : to_vector(gl.attr("scene").attr("lines")))
        if (equals(get(rec, "name", none()), "edges")) rec.set_item("visible", boolean(on.truthy()));
      gl.attr("changed")("lines");
      return none();
    }
    if (st.is_none()) return none();
    st.set_item("show_edges", on);
    Obj e = st.item("edges");
    if (!on.truthy() && !e.is_none()) e.attr("set_visible")(false);
    // While the edges were off, _solid_edges returned before computing them, so switching on needs
    // a fresh set for the current view. Switching off takes the same path, which then just keeps
    // them hidden.
    self.attr("_camera_moved")();
    return none();
  }, "Switches the edges of the shown part on or off.");
}

}  // namespace kx::viewer
