// Picking: what named thing (a face or edge of the shaded part, a plane, a boundary set) lies
// under the pointer, worked out on whole arrays; and the hover highlight that lights what a
// click would pick. The hit tests live in kernel/hits.
#include <cstdint>
#include <vector>

#include "hits.hpp"
#include "viewer.hpp"

namespace kx::viewer {

bool is3d(const Obj& self);
bool gl_on(const Obj& self);

namespace {

// rfind with position 0 can match only at the very start, so this is a prefix test that never
// scans the rest of the name. None is answered with false before its text is looked at.
bool starts_face(const Obj& name) { return !name.is_none() && name.str().rfind("face:", 0) == 0; }

// The surface tag of "face:<tag>[:...]".
Obj face_tag(const Obj& name) {
  // Call it only on a name that passed starts_face, since the first five characters are dropped
  // unchecked. "face:12:top" becomes "12:top", is cut at the colon to "12" and gives 12; "face:12"
  // has no second colon, so find returns npos and the whole rest is used. A tag that is no integer
  // raises from int.
  std::string s = name.str().substr(5);
  return builtin("int")(str(s.substr(0, s.find(':'))));
}

// Either drawing route will do: Matplotlib axes that exist, or OpenGL being on.
bool has_view(const Obj& self) { return !self.attr("ax").is_none() || gl_on(self); }

}  // namespace

void add_picking(Class& c) {
  c.def("is_3d", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    return boolean(is3d(self) && has_view(self));
  }, "True when a 3D picture is shown, by Matplotlib or by OpenGL.");

  c.def("_project_px", "self, P", [](Args& a) -> Obj {
    Obj self = a.self(), np = import("numpy");
    // The reshape lets callers pass one point, a list of points or stacked triangles; the rows
    // come back in the same order, one pixel pair per point.
    Obj P = np.attr("asarray")(a["P"], "dtype"_a = "float").attr("reshape")(-1, 3);
    if (gl_on(self)) {
      Obj gl = self.attr("gl");
      Obj s = np.attr("array")(gl.attr("project")(P), "dtype"_a = "float");
      // The y column is turned over against the picture height so that both routes count upwards:
      // with a height of 600, a projected y of 100 becomes 500. Without it hits would be mirrored
      // top to bottom under OpenGL.
      Obj h = gl.attr("size_px")()[1];
      Obj col = tuple({builtin("slice")(none()), integer(1)});
      s.set_item(col, sub(h, s.item(col)));
      return s;
    }
    Obj ax = self.attr("ax"), td = ax.attr("transData");
    // Only an affine data transform has a single matrix to hand to the fast route below; any other
    // goes point by point through Matplotlib's own projection and transform.
    if (!td.attr("is_affine").truthy()) {
      Obj T = P.attr("T");
      Obj r = import("mpl_toolkits.mplot3d.proj3d").attr("proj_transform")(T[0], T[1], T[2], ax.attr("get_proj")());
      return td.attr("transform")(np.attr("column_stack")(tuple({r[0], r[1]})));
    }
    // The fast route needs just two matrices, the 3D projection and the data-to-pixel transform,
    // and applies both to all the points in one pass, filling the (n, 2) array made here.
    Array<double> M = as_array<double>(ax.attr("get_proj")());
    Array<double> A = as_array<double>(td.attr("get_matrix")());
    Array<double> X = as_array<double>(P);
    Array<double> out = new_array<double>({X.rows(), 2});
    hits::project(X.data, size_t(X.rows()), M.data, A.data, out.data);
    return out.obj;
  }, "Display pixels (y upwards) of an (n, 3) array of model points.");

  c.def("_area_at", "self, px, py", [](Args& a) -> Obj {
    Obj self = a.self(), areas = self.attr("_areas"), np = import("numpy");
    if (areas.is_none() || !is3d(self) || !has_view(self)) return none();
    // The pair is built by set_pick: an (m, 3, 3) array of triangles and a list with one name per
    // triangle, so an index into one is valid for the other.
    Obj T = areas[0], names = areas[1];
    const Py_ssize_t m = T.len();
    if (m == 0) return none();
    // Flattening puts the corners of triangle i in rows 3i to 3i + 2, so the pixels in s stay in
    // step with the model corners in Tm.
    Array<double> s = as_array<double>(self.attr("_project_px")(T.attr("reshape")(-1, 3)));
    Array<double> Tm = as_array<double>(T);
    Obj wo = self.attr("camera").attr("w");
    const double w[3] = {to_float(wo[0]), to_float(wo[1]), to_float(wo[2])};
    // The face flags of the names are worked out once per list of names.
    Obj cache = self.attr_or("_area_flags", none());
    Obj flags;
    // The test is for the same list object, not for equal contents. That is enough because
    // set_pick builds a new list on each call, and the cached tuple keeps its own list alive, so a
    // new list can't take over the old one's identity. Changing the list in place would leave
    // stale flags.
    if (!cache.is_none() && cache[0].is(names)) {
      flags = cache[1];
    } else {
      Array<std::uint8_t> f = new_array<std::uint8_t>({m});
      Py_ssize_t i = 0;
      for (const Obj& n : to_vector(names)) f.data[i++] = starts_face(n);
      flags = f.obj;
      self.setattr("_area_flags", tuple({names, flags}));
    }
    Array<std::uint8_t> face = as_array<std::uint8_t>(flags);
    // The result is the index of a triangle, or negative for a miss, and is turned into a name
    // through the parallel list.
    const std::ptrdiff_t hit = hits::area_at(s.data, Tm.data, w, face.data, size_t(m), to_float(a["px"]),
                                             to_float(a["py"]));
    return hit < 0 ? none() : names.item(integer(hit));
  }, "The name of the area under the pixel nearest the eye, or None.");

  c.def("_nearest_candidate", "self, px, py, radius, skip_areas=False, points_only=False", [](Args& a) -> Obj {
    Obj self = a.self(), np = import("numpy"), areas = self.attr("_areas");
    Obj skipped = builtin("set")();
    // Names that own triangles can be left out here, so that pick_at can ask for the other sets
    // before it tests areas.
    if (a["skip_areas"].truthy() && !areas.is_none()) skipped = builtin("set")(areas[1]);
    // A set's candidates are points (n, 2 or 3), or segments (n, 2, 2 or 3) from [:, 0] to [:, 1]
    // (the lines of a 2D boundary); a point is a segment of no length.
    std::vector<Obj> names, starts, ends;
    bool segments = false;
    Obj cands = self.attr("candidates"), all = builtin("slice")(none());
    for (const Obj& name : to_vector(cands)) {
      if (skipped.contains(name)) continue;
      Obj pts = np.attr("asarray")(cands.item(name), "dtype"_a = "float");
      // An empty set must go before the shape tests: it has no row to measure and would only upset
      // the stacking below.
      if (pts.attr("size").truthy() == false) continue;
      // A single point given as (x, y, z) becomes one row, so the code below can count rows.
      if (pts.attr("ndim") == integer(1)) pts = pts.attr("reshape")(1, -1);
      Obj start = pts, end = pts;
      if (pts.attr("ndim") == integer(3)) {
        // Leaving before the flag is set keeps segments false in a points-only search, and no end
        // array is then built.
        if (a["points_only"].truthy()) continue;
        start = pts.item(tuple({all, integer(0)}));
        end = pts.item(tuple({all, integer(1)}));
        segments = true;
      }
      // One name is stored per row, in the order in which the rows are stacked, so the index found
      // by the hit test leads straight to its name.
      for (Py_ssize_t i = 0; i < start.len(); ++i) names.push_back(name);
      starts.push_back(start);
      ends.push_back(end);
    }
    // Nothing to compare: vstack would raise on an empty list.
    if (names.empty()) return none();
    const bool three = is3d(self);
    Obj w = three ? self.attr("camera").attr("w") : none();
    auto screen = [&](const Obj& P) -> Obj {
      if (three) return self.attr("_project_px")(P);
      // In 2D only the first two columns go to the transform, so candidates that carry a z column
      // work as well.
      return self.attr("ax").attr("transData").attr("transform")(
          P.item(tuple({all, builtin("slice")(none(), integer(2))})));
    };
    Obj P = np.attr("vstack")(list(starts));
    Array<double> s = as_array<double>(screen(P)), e, depth, depth_e;
    // The depth along the camera's w is worked out from model points, since the projected pixels
    // no longer hold it.
    if (three) depth = as_array<double>(P.attr("dot")(w));
    if (segments) {
      Obj Q = np.attr("vstack")(list(ends));
      e = as_array<double>(screen(Q));
      if (three) depth_e = as_array<double>(Q.attr("dot")(w));
    }
    double d = 0;
    // Null pointers tell the hit test what is absent: no ends when all candidates are points, and
    // no depths in 2D.
    const std::ptrdiff_t best = hits::nearest(s.data, segments ? e.data : nullptr, three ? depth.data : nullptr,
                                              three && segments ? depth_e.data : nullptr, names.size(),
                                              to_float(a["px"]), to_float(a["py"]), to_float(a["radius"]), &d);
    if (best < 0) return none();
    return tuple({names[best], floating(d)});
  }, "The best candidate within radius, points by their own pixel distance and segments by the\n"
     "distance to their nearest point: (name, pixel distance), or None.");

  c.def("pick_at", "self, px, py, radius=14.0", [](Args& a) -> Obj {
    Obj self = a.self();
    if (!has_view(self)) return none();
    if (!self.attr("candidates").truthy() && self.attr("_areas").is_none()) return none();
    // Points first (a corner lies on the lines that meet there, which would always be as near).
    Obj near = self.attr("_nearest_candidate")(a["px"], a["py"], a["radius"], "skip_areas"_a = true,
                                               "points_only"_a = true);
    // A point wins outright only within 8 pixels, although the search goes out to radius. With the
    // default 14, a corner 10 pixels away gives way to an area under the pointer; with no area
    // there, the last search below can still return it.
    if (!near.is_none() && to_float(near[1]) <= 8.0) return near[0];
    Obj area = self.attr("_area_at")(a["px"], a["py"]);
    if (!area.is_none()) return area;
    // The last resort takes in everything within radius, segments and the sets that also have
    // areas included.
    near = self.attr("_nearest_candidate")(a["px"], a["py"], a["radius"]);
    return near.is_none() ? none() : near[0];
  }, "The name that a click at display pixel (px, py) picks, or None.");

  c.def("set_pick", "self, callback, candidates=None, areas=None, hover=None", [](Args& a) -> Obj {
    Obj self = a.self(), np = import("numpy"), cb = a["callback"], cands = a["candidates"];
    self.setattr("pick", cb);
    // Candidates are kept only with a callback and a non-empty dict. Otherwise a new empty dict is
    // stored, never None, so pick_at and _nearest_candidate can use it without a check.
    self.setattr("candidates", (!cb.is_none() && !cands.is_none() && cands.isinstance(builtin("dict")) && cands.truthy()) ? cands : dict());
    self.setattr("_hover_cb", cb.is_none() ? none() : a["hover"]);
    // The old highlight is put back before the sets change. The hover callback is already the new
    // one here, so it is the one told None if something was lit.
    self.attr("_set_hover")(none(), "draw"_a = false);
    // A failure below must not leave the new callback with the previous picture's areas.
    self.setattr("_areas", none());
    std::vector<Obj> arrays;
    Obj names = list();
    Obj areas = a["areas"];
    if (!areas.is_none())
      for (const Obj& name : to_vector(areas)) {
        // Each area may come in any shape that holds whole triangles; its name is then repeated
        // once per triangle to keep the two lists in step.
        Obj t = np.attr("asarray")(areas.item(name), "dtype"_a = "float").attr("reshape")(-1, 3, 3);
        arrays.push_back(t);
        for (Py_ssize_t i = 0; i < t.len(); ++i) append(names, name);
      }
    Obj solid = self.attr("_solid");
    if (!cb.is_none() && !solid.is_none()) {
      Obj tags = builtin("set")();
      // The set merges names that share a tag: "face:3:a" and "face:3:b" add the triangles of face
      // 3 once, under the plain name "face:3".
      for (const Obj& name : to_vector(self.attr("candidates")))
        if (starts_face(name)) tags.attr("add")(face_tag(name));
      Obj mm = solid.item("mm"), faces = mm.attr("faces"), nodes = np.attr("asarray")(mm.attr("nodes"));
      for (const Obj& tag : to_vector(builtin("sorted")(tags))) {
        Obj tri = faces.attr("get")(tag, none());
        // A tag that the surface mesh doesn't have, or has without triangles, gets no area.
        if (tri.is_none()) continue;
        tri = np.attr("asarray")(tri, "dtype"_a = "int64").attr("reshape")(-1, 3);
        if (tri.len() == 0) continue;
        // Indexing the nodes with a (k, 3) array of node numbers gives the (k, 3, 3) corner
        // coordinates that the hit test needs.
        arrays.push_back(nodes.item(tri));
        Obj nm = str("face:" + builtin("str")(tag).str());
        for (Py_ssize_t i = 0; i < tri.len(); ++i) append(names, nm);
      }
    }
    // With no triangles _areas stays None, which is what _area_at and pick_at test for;
    // concatenate would raise on an empty list.
    if (!arrays.empty()) self.setattr("_areas", tuple({np.attr("concatenate")(list(arrays)), names}));
    return none();
  }, "Turns picking on (a callback) or off (None) with the pickable sets.");

  c.def("_hover_motion", "self, x, y", [](Args& a) -> Obj {
    Obj self = a.self();
    // The position is overwritten on every motion, even while a look-up is waiting. Ten motions
    // before Tk is idle cost one look-up, made at the tenth position.
    self.setattr("_hover_at", tuple({a["x"], a["y"]}));
    if (self.attr_or("_hover_pending", false_()).truthy()) return none();
    self.setattr("_hover_pending", true_());
    gui::after_idle(self, self.attr("_hover_look"));
    return none();
  }, "Records the pointer position; one look-up runs when Tk is next idle.");

  c.def("_hover_look", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    // The flag is cleared before any work, so a look-up that returns early or raises doesn't stop
    // later motions from asking for another.
    self.setattr("_hover_pending", false_());
    // Nothing lights up while picking is off or while _press holds something.
    if (self.attr("pick").is_none() || !self.attr("_press").is_none()) return none();
    Obj at = self.attr("_hover_at");
    self.attr("_set_hover")(self.attr("pick_at")(at[0], at[1]));
    return none();
  }, "The idle hover look-up at the latest pointer position.");

  c.def("_set_hover", "self, name, draw=True", [](Args& a) -> Obj {
    Obj self = a.self(), name = a["name"];
    Obj old = self.attr_or("_hover_name", none());
    // Staying on the same thing ends here, so the callback and the redraw run only when the name
    // changes.
    if (name == old) return none();
    bool changed = false;
    Obj st = self.attr("_solid");
    Obj overlay = self.attr_or("_overlay", dict());
    Obj hover_colour = a.module().attr("HOVER_COLOUR");
    // The old name must be put back before the new one is lit. If both stand for the same face
    // tag, the other order would save the hover colour as the face's own.
    for (const Obj& nm : {old, name}) {
      if (nm.is_none()) continue;
      const bool lit = nm.is(name) || nm == name;
      if (starts_face(nm) && !st.is_none()) {
        Obj tag = face_tag(nm), faces = st.item("faces");
        Obj keep = get(st, "hover_keep", none());
        if (keep.is_none()) {
          keep = dict();
          st.set_item("hover_keep", keep);
        }
        if (lit) {
          // None is saved for a face that has no colour of its own. Putting it back then removes
          // the entry instead of storing None as a colour.
          keep.set_item(tag, faces.attr("get")(tag, none()));
          faces.set_item(tag, hover_colour);
        } else {
          Obj prev = keep.attr("pop")(tag, none());
          if (prev.is_none()) faces.attr("pop")(tag, none());
          else faces.set_item(tag, prev);
        }
        changed = true;
      } else if (overlay.contains(nm)) {
        Obj entry = overlay.item(nm), art = entry[0];
        // Lit planes get opacity 0.3 and a 2.2 wide edge; unlit ones go back to _plane_alpha, or
        // 0.1 if that is not set, and to 1.2.
        const double alpha = lit ? 0.3 : to_float(self.attr_or("_plane_alpha", floating(0.1)));
        const double width = lit ? 2.2 : 1.2;
        // An overlay entry starts with either a plain dict, whose values are changed in place, or
        // a Matplotlib artist, which is restyled through its setters from the base colour in
        // entry[1].
        if (art.isinstance(builtin("dict"))) {
          art.set_item("alpha", alpha);
          art.set_item("width", width);
        } else {
          art.attr("set_facecolor")(mpl("colors").attr("to_rgba")(entry[1], alpha));
          art.attr("set_linewidth")(width);
        }
        changed = true;
      }
    }
    // Only a change that went through is remembered, so one failure does not repeat.
    self.setattr("_hover_name", name);
    if (!st.is_none() && changed) {
      // Shading runs once, after both names are dealt with, so it sees the old face restored and
      // the new one lit together.
      Obj shade = self.attr_or("_shade", none());
      if (!shade.is_none()) shade();
    }
    Obj cb = self.attr("_hover_cb");
    // The callback gets None when the pointer leaves everything, and is called even if the new
    // name has nothing to light.
    if (!cb.is_none()) cb(name);
    if (changed && a["draw"].truthy()) {
      if (gl_on(self)) self.attr("gl").attr("redraw")();
      else self.attr("canvas").attr("draw_idle")();
    }
    return none();
  }, "Lights name (a face or a plane) and puts back what was lit.");
}

}  // namespace kx::viewer
