// The designed part in the OpenGL view: its faces shaded with normals smooth within each model
// face and creased between faces, coloured per face (highlight and hover), its edges as thin
// dark lines and picked edges as thick coloured ones; the empty box the design workspace shows
// before there is a part; the fit rule that keeps zoom and pan for the same model; and the
// overlay of planes and sketch lines, which replaces only itself in the scene.
#include "gpuside.hpp"

namespace kx::gpuside::bind {

namespace {

// X[poly] as a (k, 3) array of a polyline of node indices.
Obj strip_of(const Obj& X, const Obj& poly) { return X.item(np().attr("asarray")(poly, "dtype"_a = "int64")); }

// Builds one entry for the scene's "lines" list, holding both the joined segments and the strips
// they came from. Without a name the key is left out, and so is "visible", which a caller adds
// where the line can be hidden.
Obj line_entry(const Obj& mod, const Obj& strips, const Obj& colour, double width, const char* name) {
  Obj e = dict();
  e.set_item("segs", mod.attr("polyline_segments")(strips));
  e.set_item("strips", strips);
  e.set_item("colour", colour);
  e.set_item("width", width);
  if (name) e.set_item("name", name);
  return e;
}

// In the design workspace a title goes to the status line whatever chip says; elsewhere it appears
// on the picture only when chip is true. An empty title leaves the previous text standing.
void status_title(const Obj& self, const Obj& title, bool chip) {
  if (title.is_none() || !title.truthy()) return;
  if (self.attr("design").truthy()) self.attr("on_status")(title);
  else if (chip) self.attr("_gl_set_title")(title);
}

}  // namespace

void add_part(Class& c) {
  // Builds a fresh scene from the mesh, then lets _gl_colour_solid, _gl_edges and _gl_fit_if_new
  // fill it in and frame it. These read the record and the scene from self and the surface, so
  // both must be stored before they are called.
  c.def("_gl_solid", "self, mm, title=None, faces=None, curves=None, edges=True", [](Args& a) -> Obj {
    Obj self = a.self(), mm = a["mm"], mod = a.module();
    Obj g = self.attr("_show_gl")();
    self.attr("_gl_clear_decorations")();
    Obj Xo = np().attr("ascontiguousarray")(mm.attr("nodes"), "dtype"_a = "float64").attr("reshape")(-1, 3);
    Array<double> X = as_array<double>(Xo);
    std::vector<std::int64_t> T, tags;
    // Face i owns triangles start[i] up to start[i + 1]. Faces of 2 and 3 triangles with tags 7
    // and 9 give start {0, 2, 5} and tags {7, 7, 9, 9, 9}. A face without triangles is skipped and
    // adds no entry, so the ranges are never empty.
    std::vector<size_t> start{0};
    Obj mfaces = mm.attr("faces");
    for (const auto& [tag, tri] : items(mfaces)) {
      Array<std::int64_t> F = as_array<std::int64_t>(np().attr("asarray")(tri, "dtype"_a = "int64").attr("reshape")(-1, 3));
      if (F.rows() == 0) continue;
      T.insert(T.end(), F.data, F.data + F.size());
      tags.insert(tags.end(), static_cast<size_t>(F.rows()), tag.as<long long>());
      start.push_back(T.size() / 3);
    }
    Obj sc = mod.attr("Scene")();
    const Py_ssize_t n = static_cast<Py_ssize_t>(T.size() / 3);
    Obj tag_arr = none();
    if (n > 0) {
      // One normal for each corner of each triangle, not for each node: a node shared by two faces
      // needs a different normal in each for the crease to show.
      Array<double> N = new_array<double>({n, 3, 3});
      // The failure is raised before the record and scene are replaced, so the earlier ones stay
      // in place.
      if (!face_normals(X.data, static_cast<size_t>(X.rows()), T.data(), start.data(), start.size() - 1, N.data))
        throw ValueError("a face refers to a node that the mesh does not have");
      Array<std::int64_t> tg = new_array<std::int64_t>({n});
      std::copy(tags.begin(), tags.end(), tg.data);
      sc.setattr("tris", corners_of(Xo, int_rows(T, 3)));
      sc.setattr("normals", N.obj);
      sc.setattr("tags", tg.obj);
      tag_arr = tg.obj;
    }
    Obj rec = dict();
    rec.set_item("mm", mm);
    rec.set_item("poly", none());
    rec.set_item("normals", none());
    rec.set_item("tags", tag_arr);
    // Copies, so that later changes to the caller's dictionaries do not reach the record.
    rec.set_item("faces", a["faces"].is_none() ? dict() : builtin("dict")(a["faces"]));
    rec.set_item("curves", a["curves"].is_none() ? dict() : builtin("dict")(a["curves"]));
    rec.set_item("edges", none());
    rec.set_item("show_edges", a["edges"]);
    rec.set_item("gl", true_());
    self.setattr("_solid", rec);
    g.setattr("scene", sc);
    // Drawing is held back because the plain changed() at the end covers colours, edges and bounds
    // together.
    self.attr("_gl_colour_solid")("draw"_a = false);
    self.attr("_gl_edges")();
    // The bounds must be up to date before the fit, which reads them from the scene.
    sc.attr("refresh_bounds")();
    g.setattr("persp", boolean(persp_of(self)));
    self.attr("_gl_fit_if_new")(sc);
    status_title(self, a["title"], true);
    g.attr("changed")();
    return none();
  }, "Draws a part's surface mesh: shaded faces, edges, picked faces and edges.");

  // Can be called alone to recolour a part whose record has changed: geometry and normals are left
  // as they are. With no record, no surface or no triangles it returns quietly.
  c.def("_gl_colour_solid", "self, draw=True", [](Args& a) -> Obj {
    Obj self = a.self(), rec = self.attr("_solid"), g = self.attr("gl");
    if (rec.is_none() || g.is_none()) return none();
    Obj sc = g.attr("scene");
    if (sc.attr("tris").is_none()) return none();
    Array<std::int64_t> tags = as_array<std::int64_t>(sc.attr("tags"));
    std::vector<std::int64_t> list_;
    std::vector<double> cols;
    for (const auto& [tag, colour] : items(rec.item("faces"))) {
      // The colour is read before the key is checked, so an invalid colour raises an error even
      // under a key that is then skipped. Booleans are refused by name because Python counts them
      // as integers.
      Vec3 c3 = rgb3(colour);
      // Surface tags are integers: any other key names no triangle.
      if (!tag.isinstance(tuple({builtin("int"), np().attr("integer")})) || tag.isinstance(builtin("bool"))) continue;
      // The two lists run in parallel: the colour of entry i is at cols[3 * i] to cols[3 * i + 2].
      list_.push_back(tag.as<long long>());
      cols.insert(cols.end(), c3.begin(), c3.end());
    }
    const size_t n = tags.size();
    Array<double> rgb = new_array<double>({static_cast<Py_ssize_t>(n), 3});
    colour_by_tag(tags.data, n, vec3(a.module().attr("SOLID_RGB")), list_.data(), cols.data(), list_.size(), rgb.data);
    sc.setattr("colours", rgb.obj);
    // Full shading gives the light 0.4 ambient, 0.62 diffuse and 0.25 specular in _lights.
    sc.setattr("shading", 1.0);
    if (a["draw"].truthy()) g.attr("changed")("solid");
    return none();
  }, "Colours the part's triangles from the record's faces (others in the part colour).");

  // Needs a record and a surface, which it does not test for. Besides _gl_solid, it can run again
  // on the same scene after the picked edges change; the caller must then ask for the drawing.
  c.def("_gl_edges", "self", [](Args& a) -> Obj {
    Obj self = a.self(), mod = a.module(), rec = self.attr("_solid"), sc = self.attr("gl").attr("scene");
    Obj mm = rec.item("mm"), picked = rec.item("curves");
    Obj X = np().attr("asarray")(mm.attr("nodes"), "dtype"_a = "float64").attr("reshape")(-1, 3);
    Obj strips = list(), mcurves = mm.attr("curves");
    for (const auto& [tag, polys] : items(mcurves)) {
      // A picked edge is left out of the thin set, so it is not drawn twice at different widths.
      if (picked.contains(tag)) continue;
      for (const Obj& poly : to_vector(polys))
        if (!equals(mm.attr("edge_kind")(poly), "seam")) append(strips, strip_of(X, poly));
    }
    Obj lines = list();
    // Overlay entries are carried over; the former part edges are dropped, otherwise each rebuild
    // would add another set.
    for (const Obj& e : to_vector(sc.attr("lines")))
      if (get(e, "overlay", false_()).truthy()) append(lines, e);
    Obj edges = line_entry(mod, strips, mod.attr("EDGE_RGBA"), 1.4, nullptr);
    // Turning edges off hides this entry alone. Picked edges carry no "visible" key and are not
    // tied to the setting.
    edges.set_item("visible", boolean(rec.item("show_edges").truthy()));
    edges.set_item("name", "edges");
    append(lines, edges);
    for (const auto& [tag, colour] : items(picked)) {
      Obj ps = list();
      // Seams are not filtered here, so a picked one shows. A tag the mesh lacks gives an entry
      // without strips, not an error.
      for (const Obj& poly : to_vector(mcurves.attr("get")(tag, list()))) append(ps, strip_of(X, poly));
      append(lines, line_entry(mod, ps, add(rgb_tuple(colour), tuple({floating(1.0)})), 3.0, "picked"));
    }
    sc.setattr("lines", lines);
    return none();
  }, "Rebuilds the part's edge lines (overlay lines kept ahead of them); draws nothing.");

  // Must follow the fit, since it reads the half height that the fit has set.
  c.def("_gl_note_fit", "self", [](Args& a) -> Obj {
    Obj self = a.self(), g = self.attr("gl");
    self.setattr("_gl_fitted", tuple({g.attr("size_px")(), g.attr_or("reserve_right", integer(0)), g.attr("half"),
                                      g.attr_or("reserve_top", integer(0))}));
    return none();
  }, "Remembers the view's size, the room kept for the scale and the legend and the zoom of the fit just made.");

  // Compares a key made from the scene's box with the one stored at the last fit. Equal keys leave
  // the camera's framing untouched, so recolouring or redrawing the same model does not lose the
  // user's zoom.
  c.def("_gl_fit_if_new", "self, sc", [](Args& a) -> Obj {
    Obj self = a.self(), b = a["sc"].attr("bounds")();
    std::array<double, 7> k = fit_key(vec3(b[0]), vec3(b[1]));
    std::vector<Obj> kv;
    for (double x : k) kv.push_back(floating(x));
    // A colour scale shown or gone fits anew (another scale, for another quantity, does not).
    kv.push_back(boolean(self.attr("gl").attr_or("reserve_right", integer(0)).truthy()));
    // The reserved width enters as a truth value: going from 0 to 90 changes the key and fits
    // again, going from 90 to 70 does not.
    Obj key = tuple(kv);
    Obj old = self.attr_or("_gl_key", none());
    if (old.is_none() || !(old == key)) {
      self.setattr("_gl_key", key);
      self.attr("gl").attr("fit")(b[0], b[1]);
      self.setattr("_gl_box", tuple({b[0], b[1]}));
      self.attr("_gl_note_fit")();
    }
    // The stored box follows the current scene even when the view is kept.
    self.setattr("_gl_box", tuple({b[0], b[1]}));
    return none();
  }, "Fits the view to a model whose box changed; keeps zoom and pan for the same model.");

  c.def("_gl_scene3d", "self, lo, hi, title=None", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj g = self.attr("_show_gl")();
    self.attr("_gl_clear_decorations")();
    Obj sc = a.module().attr("Scene")();
    // np.array copies, so the scene does not share the caller's arrays.
    Obj lo = np().attr("array")(a["lo"], "dtype"_a = "float64"), hi = np().attr("array")(a["hi"], "dtype"_a = "float64");
    sc.setattr("lo", lo);
    sc.setattr("hi", hi);
    g.setattr("scene", sc);
    // No record means no part: _gl_colour_solid then does nothing and _gl_overlay uses its
    // stronger plane tint.
    self.setattr("_solid", none());
    g.setattr("persp", boolean(persp_of(self)));
    // Clearing the key makes the next part fit the view, even if its box matches one shown
    // earlier.
    self.setattr("_gl_key", none());
    g.attr("fit")(lo, hi);
    self.setattr("_gl_box", tuple({lo, hi}));
    status_title(self, a["title"], false);
    g.attr("changed")();
    return none();
  }, "An empty 3D view of the box lo..hi, for planes and sketches before there is a part.");

  // Works on the scene now on the surface, so _gl_solid or _gl_scene3d must have run first. Planes
  // are replaced whole; in the shared line list only entries marked "overlay" are exchanged.
  c.def("_gl_overlay", "self, planes, lines", [](Args& a) -> Obj {
    Obj self = a.self(), mod = a.module(), g = self.attr("gl"), sc = g.attr("scene");
    Obj to_rgb = import("matplotlib.colors").attr("to_rgb");
    // Planes are fainter over a part, 0.05 against 0.1.
    const double alpha = self.attr("_solid").is_none() ? 0.1 : 0.05;
    self.setattr("_plane_alpha", alpha);
    Obj planes = list(), over = dict(), labels = list();
    for (const Obj& p : to_vector(a["planes"])) {
      std::vector<Obj> f = gui::unpack(p, 4);
      // A plane must have exactly four corners of three coordinates; reshape raises an error for
      // any other count.
      Obj corners = np().attr("array")(f[2], "dtype"_a = "float64").attr("reshape")(4, 3);
      Obj colour = to_rgb(f[3]);
      Obj e = dict();
      e.set_item("name", f[0]);
      e.set_item("corners", corners);
      e.set_item("colour", colour);
      e.set_item("alpha", alpha);
      e.set_item("width", 1.2);
      append(planes, e);
      // Holds the same dictionary that went into planes, together with the colour as given. If two
      // planes share a name, both are listed but the later one is found here.
      over.set_item(f[0], tuple({e, f[3]}));
      // The label sits at the fourth corner, with a leading space to set the text off from it.
      if (!f[1].is_none() && f[1].truthy())
        append(labels, tuple({add(str(" "), builtin("str")(f[1])), corners[3], colour}));
    }
    sc.setattr("planes", planes);
    self.setattr("_overlay", over);
    const bool shown = view_flag(self, "sketches", false);
    Obj kept = list();
    for (const Obj& e : to_vector(sc.attr("lines")))
      if (!get(e, "overlay", false_()).truthy()) append(kept, e);
    for (const Obj& ln : to_vector(a["lines"])) {
      std::vector<Obj> f = to_vector(ln);
      if (f.size() < 3) gui::unpack(ln, 3);  // the unpacking error names what is missing
      // A line given without a fourth field is optional, so it is hidden while the "sketches"
      // setting is off. One passed with False there shows regardless.
      const bool optional = f.size() > 3 ? f[3].truthy() : true;
      Obj strips = list();
      for (const Obj& pl : to_vector(f[0])) {
        Obj arr = np().attr("array")(pl, "dtype"_a = "float64");
        // A polyline needs two points to make a segment; shorter ones are dropped, and a line left
        // with no segments gets no entry at all.
        if (arr.len() >= 2) append(strips, arr.attr("reshape")(-1, 3));
      }
      Obj segs = mod.attr("polyline_segments")(strips);
      if (segs.len() == 0) continue;
      Obj e = dict();
      e.set_item("segs", segs);
      e.set_item("strips", strips);
      e.set_item("colour", add(to_rgb(f[1]), tuple({floating(1.0)})));
      e.set_item("width", f[2]);
      e.set_item("on_top", true_());
      e.set_item("visible", boolean(!optional || shown));
      e.set_item("optional", boolean(optional));
      e.set_item("overlay", true_());
      append(kept, e);
    }
    sc.setattr("lines", kept);
    self.attr("_gl_set_labels")(labels);
    // With a part on show the bounds are left alone, so planes and sketches do not change the box
    // it is framed by.
    if (self.attr("_solid").is_none()) sc.attr("refresh_bounds")();
    // Naming the two groups spares the part's triangles from being marked as changed.
    g.attr("changed")("lines", "planes");
    return none();
  }, "Replaces the overlay of translucent planes (with labels) and sketch lines over the scene.");
}

}  // namespace kx::gpuside::bind
