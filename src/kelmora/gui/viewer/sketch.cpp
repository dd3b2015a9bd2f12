// Viewer.sketch: the Geometry step's picture of a project before it is meshed. A simple
// shape shows with its boundary names; a built part shows every feature in its own way
// (2D shapes filled or hatched, wires of sketched and copied features, imported parts,
// extruded profiles, primitives) with the virtual tunnel around it for a flow project; a
// mesh read from a file, an empty feature list or shapes that cannot be sized give a
// message instead. Always drawn with Matplotlib; nothing is kept between calls.
#include <cmath>

#include "arrays.hpp"
#include "labels.hpp"

namespace kx::viewer {

namespace {

Obj pal(const char* role) { return gui::color_obj(role); }

// A length of the simple shape: missing, empty or zero counts as 1 m; one that is no number is NaN.
double simple_length(const Obj& s, const char* key) {
  Obj v = get(s, key, none());
  if (!v.truthy()) return 1.0;
  try {
    return to_float(builtin("float")(v));
  } catch (const error_already_set&) {
    if (!clear_error_if({PyExc_ValueError, PyExc_TypeError})) throw;
    return std::nan("");
  }
}

struct NameAt {
  const char* name;
  double x, y, z;  // fractions of lx, ly, lz
  const char* ha;
  const char* va;
};
const NameAt kSides2d[] = {{"left", 0, 0.5, 0, "right", "center"},
                           {"right", 1, 0.5, 0, "left", "center"},
                           {"bottom", 0.5, 0, 0, "center", "top"},
                           {"top", 0.5, 1, 0, "center", "bottom"}};
const NameAt kFaces3d[] = {{"left", 0, 0.5, 0.5, "", ""},   {"right", 1, 0.5, 0.5, "", ""},
                           {"bottom", 0.5, 0, 0.5, "", ""}, {"top", 0.5, 1, 0.5, "", ""},
                           {"back", 0.5, 0.5, 0, "", ""},   {"front", 0.5, 0.5, 1, "", ""}};

const char* const kLabelledKinds[] = {"sketch", "extrude", "revolve"};
bool labelled(const Obj& kind) {
  for (const char* k : kLabelledKinds)
    if (equals(kind, k)) return true;
  return false;
}
bool contains(const Obj& seq, const Obj& x) { return builtin("bool")(seq.attr("__contains__")(x)).truthy(); }

// The extent of everything drawn.
struct Extent {
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  // A value that is not a number stays, as in an element-wise minimum and maximum.
  void widen(const double* a, const double* b) {
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::isnan(lo[i]) || std::isnan(a[i]) ? NAN : std::fmin(lo[i], a[i]);
      hi[i] = std::isnan(hi[i]) || std::isnan(b[i]) ? NAN : std::fmax(hi[i], b[i]);
    }
  }
  bool finite() const { return std::isfinite(lo[0]) && std::isfinite(lo[1]) && std::isfinite(lo[2]); }
  Obj lo_obj() const { return np().attr("array")(list({floating(lo[0]), floating(lo[1]), floating(lo[2])})); }
  Obj hi_obj() const { return np().attr("array")(list({floating(hi[0]), floating(hi[1]), floating(hi[2])})); }
};

void widen_by(Extent& ext, const Obj& a, const Obj& b) {
  Array<double> l = as_array<double>(a), h = as_array<double>(b);
  if (l.size() < 3 || h.size() < 3) throw ValueError("a box corner needs three coordinates");
  ext.widen(l.data, h.data);
}

// Draws the wires of a wire-kind feature and the name of a sketched one; a key, value, type
// or index error ends the feature, keeping what was drawn of it.
void wire_feature(const Obj& mod, const Obj& ax, const Obj& feats, long long i, const Obj& f, const Obj& dim,
                  bool ext, double depth, Extent& extent) {
  try {
    Obj pairs = mod.attr("_feature_wires")(feats, i, dim, ext ? floating(depth) : none());
    for (const Obj& pair : to_vector(pairs)) {
      Obj P = farr(pair[0]);
      widen_by(extent, P.attr("min")("axis"_a = 0), P.attr("max")("axis"_a = 0));
      mod.attr("_draw_wire")(ax, P, pair[1], dim);
    }
    if (!labelled(f["kind"])) return;
    Obj SK = mod.attr("SK"), sk = f["params"]["sketch"];
    if (equals(f["kind"], "sketch")) {
      // A sketched region lies in z = 0 whatever plane its record names; its name goes with it.
      sk = builtin("dict")(sk);
      sk.set_item("plane", str("XY"));
      sk.set_item("offset", floating(0.0));
    }
    Obj T = SK.attr("to_model")(sk, SK.attr("bbox2")(sk)[1])[0];
    Obj name = import("kelmora.gui.viewer").attr("_view_name")(f);
    if (dim == integer(2)) {
      ax.attr("text")(T[0], T[1], str(" " + builtin("str")(name).str()), "fontsize"_a = 9, "color"_a = pal("ink"));
    } else {
      // In an extruded 2D geometry too the name stands at the sketch's corner in 3D.
      ax.attr("text")(T[0], T[1], T[2], name, "fontsize"_a = 8, "color"_a = pal("ink"));
    }
  } catch (const error_already_set&) {
    if (clear_error_if(PyExc_KeyError) || clear_error_if(PyExc_ValueError) || clear_error_if(PyExc_TypeError) ||
        clear_error_if(PyExc_IndexError))
      return;
    throw;
  }
}

// Sizes and draws a feature of any other kind; one that cannot be sized is left out.
void box_feature(const Obj& mod, const Obj& ax, const Obj& f, const Obj& dim, bool ext, double depth,
                 Extent& extent) {
  Obj box;
  try {
    box = mod.attr("_feature_bbox")(f, ext ? integer(2) : dim);
  } catch (const error_already_set&) {
    if (clear_error_if(PyExc_KeyError) || clear_error_if(PyExc_ValueError) || clear_error_if(PyExc_RuntimeError) ||
        clear_error_if(PyExc_OSError))
      return;
    throw;
  }
  Obj a = box[0], b = box[1];
  if (ext) {
    a = np().attr("array")(a, "dtype"_a = "float64");
    b = np().attr("array")(b, "dtype"_a = "float64");
    a.set_item(integer(2), floating(0.0));
    b.set_item(integer(2), floating(depth));
  }
  widen_by(extent, a, b);
  Obj kind = f["kind"];
  if (equals(kind, "cad") || equals(kind, "stl")) mod.attr("_draw_import")(ax, f, dim, a, b);
  else if (dim == integer(2)) mod.attr("_draw_feature2d")(ax, f);
  else if (ext) mod.attr("_draw_extruded")(ax, f, floating(depth));
  else mod.attr("_draw_feature3d")(ax, f);
}

// Moves the names of a 2D picture apart where they cover each other (the shapes of a slender
// part all have their centres on one line), by whole label heights up or down.
void spread_names(const Obj& ax) {
  Obj texts = builtin("list")(ax.attr("texts"));
  if (texts.len() < 2) return;
  Obj renderer;
  try {
    ax.attr("apply_aspect")();
    renderer = ax.attr("figure").attr("canvas").attr("get_renderer")();
  } catch (const error_already_set&) {
    if (!clear_error_if(PyExc_AttributeError)) throw;
    return;  // a canvas that cannot measure text: the names stay where they are
  }
  std::vector<kx::labels::Box> boxes;
  for (const Obj& t : to_vector(texts)) {
    Obj e = t.attr("get_window_extent")("renderer"_a = renderer);
    boxes.push_back({to_float(e.attr("x0")), to_float(e.attr("y0")), to_float(e.attr("x1")), to_float(e.attr("y1"))});
  }
  const std::vector<double> shift = kx::labels::spread(boxes);
  Obj data = ax.attr("transData"), back = data.attr("inverted")();
  std::vector<Obj> ts = to_vector(texts);
  for (size_t i = 0; i < ts.size(); ++i) {
    if (shift[i] == 0) continue;
    Obj at = data.attr("transform")(ts[i].attr("get_position")());
    Obj moved = back.attr("transform")(
        list({floating(to_float(at[0])), floating(to_float(at[1]) + shift[i])}));
    ts[i].attr("set_position")(tuple({moved[0], moved[1]}));
  }
}

// The tunnel enclosure and the flow arrow; a value or key error ends it silently.
void draw_tunnel(const Obj& mod, const Obj& ax, const Obj& g, const Obj& tun, const Obj& dim, Extent& extent) {
  try {
    Obj bb = import("kelmora.partfile").attr("body_bbox")(g, dim);
    Obj box = import("kelmora.tunnel").attr("box")(bb[0], bb[1], tun, dim);
    Obj ta = farr(box[0]), tb = farr(box[1]);
    const double a0 = to_float(ta[0]), a1 = to_float(ta[1]), a2 = to_float(ta[2]);
    const double b0 = to_float(tb[0]), b1 = to_float(tb[1]);
    if (dim == integer(2)) {
      ax.attr("plot")(list({floating(a0), floating(b0), floating(b0), floating(a0), floating(a0)}),
                      list({floating(a1), floating(a1), floating(b1), floating(b1), floating(a1)}),
                      "color"_a = pal("muted"), "linestyle"_a = "--", "linewidth"_a = 1.2);
      Obj props = dict();
      props.set_item("arrowstyle", str("->"));
      props.set_item("color", pal("accent"));
      props.set_item("lw", integer(2));
      const double mid = (a1 + b1) / 2;
      ax.attr("annotate")("", "xy"_a = tuple({floating(a0 + 0.12 * (b0 - a0)), floating(mid)}),
                          "xytext"_a = tuple({floating(a0), floating(mid)}), "arrowprops"_a = props);
      ax.attr("text")(a0, b1, " KelTunnel", "va"_a = "bottom", "color"_a = pal("muted"), "fontsize"_a = 9);
    } else {
      mod.attr("_box3d")(ax, list({ta[0], ta[1], ta[2]}), sub(tb, ta), pal("muted"), "--");
      ax.attr("text")(a0, a1, a2, "inlet", "color"_a = pal("muted"), "fontsize"_a = 8);
      ax.attr("text")(b0, a1, a2, "outlet", "color"_a = pal("muted"), "fontsize"_a = 8);
    }
    widen_by(extent, ta, tb);
  } catch (const error_already_set&) {
    if (clear_error_if(PyExc_ValueError) || clear_error_if(PyExc_KeyError)) return;
    throw;
  }
}

void cannot_draw(const Obj& self) {
  self.attr("message")(str(gui::tr("Geometry")), str(gui::tr("The shapes could not be drawn: check their values.")));
}

Obj simple_shape(const Obj& self, const Obj& mod, const Obj& ax, const Obj& g, const Obj& dim) {
  Obj s = g["simple"];
  const double lx = simple_length(s, "lx"), ly = simple_length(s, "ly");
  // A size past any number (typed as 1e999 or nan) has no picture: Matplotlib refused its
  // axis limits in English words of its own, which reached the log.
  if (!std::isfinite(lx) || !std::isfinite(ly) || (dim != integer(2) && !std::isfinite(simple_length(s, "lz")))) {
    cannot_draw(self);
    return none();
  }
  if (dim == integer(2)) {
    ax.attr("add_patch")(mod.attr("_rect_patch")(0, 0, lx, ly, "add"));
    for (const NameAt& n : kSides2d)
      ax.attr("text")(n.x * lx, n.y * ly, std::string(" ") + n.name + " ", "ha"_a = n.ha, "va"_a = n.va,
                      "color"_a = pal("muted"), "fontsize"_a = 9);
    mod.attr("_frame2d")(ax, list({floating(0), floating(0)}), list({floating(lx), floating(ly)}));
  } else {
    const double lz = simple_length(s, "lz");
    Obj ext = list({floating(lx), floating(ly), floating(lz)}), zero = list({floating(0), floating(0), floating(0)});
    mod.attr("_box3d")(ax, zero, ext, pal("accent"));
    // Each face's name stands off its face along the outward normal: the centres of a slender
    // box's faces all project onto its middle, where the names read into each other.
    const double gap = 0.12 * std::fmax(lx, std::fmax(ly, lz));
    auto off = [gap](double frac, double len) { return frac * len + (frac == 0 ? -gap : frac == 1 ? gap : 0); };
    for (const NameAt& n : kFaces3d)
      ax.attr("text")(off(n.x, lx), off(n.y, ly), off(n.z, lz), n.name, "ha"_a = "center", "va"_a = "center",
                      "color"_a = pal("muted"), "fontsize"_a = 8);
    mod.attr("_equal3d")(ax, zero, ext);
  }
  ax.attr("set_title")(str(gui::tr("Geometry (simple shape; boundary names shown)")), "fontsize"_a = 11);
  self.attr("draw")();
  return none();
}

}  // namespace

void add_sketch(Class& c) {
  c.def("sketch", "self, project", [](Args& a) -> Obj {
    Obj self = a.self(), project = a["project"], mod = a.module();
    Obj dim = project["dim"], g = project["geometry"];
    Obj ax = self.attr("_axes")(dim);
    Obj source = g["source"];
    if (equals(source, "simple")) return simple_shape(self, mod, ax, g, dim);
    if (!equals(source, "build")) {
      self.attr("message")(str(gui::tr("Mesh from a file")), str(gui::tr("Generate the mesh to view it.")));
      return none();
    }
    Obj feats = g["features"];
    if (feats.len() > 0) {
      // Sketches on reference planes are placed through the frames that resolving the
      // references stores (a design read from its file may not hold them yet): on a copy,
      // so drawing changes nothing in the project. A reference that cannot be resolved
      // leaves the features as they are, and those that need it are left out as before. Only
      // the features are written: the rest (the named face selections) is shared.
      Obj copy = builtin("dict")(g);
      copy.set_item("features", import("copy").attr("deepcopy")(feats));
      try {
        import("kelmora.partfile").attr("resolve_references")(copy);
        feats = copy["features"];
      } catch (const error_already_set&) {
        if (!clear_error_if(PyExc_ValueError) && !clear_error_if(PyExc_KeyError) && !clear_error_if(PyExc_TypeError))
          throw;
      }
    }
    if (feats.len() == 0) {
      self.attr("message")(str(gui::tr("No shapes yet")), str(gui::tr("Add a shape or import a CAD file in the Geometry step.")));
      return none();
    }
    const bool ext = mod.attr("extruded")(g, dim).truthy();
    double depth = 0.0;
    if (ext) {
      Obj d = get(g["extrude"], "depth", none());
      depth = d.truthy() ? to_float(builtin("float")(d)) : 0.0;
    }
    Obj wire_kinds = add(add(builtin("tuple")(mod.attr("COPY_KINDS")), builtin("tuple")(mod.attr("MODIFY_KINDS"))),
                         tuple({str("sketch"), str("extrude"), str("revolve")}));
    Extent extent;
    std::vector<Obj> fs = to_vector(feats);
    bool imported = false;
    for (size_t i = 0; i < fs.size(); ++i) {
      Obj f = fs[i], kind = f["kind"];
      if (contains(wire_kinds, kind))
        wire_feature(mod, ax, feats, static_cast<long long>(i), f, dim, ext, depth, extent);
      else
        box_feature(mod, ax, f, dim, ext, depth, extent);
    }
    if (!extent.finite()) {
      cannot_draw(self);
      return none();
    }
    Obj tun = import("kelmora.tunnel").attr("settings")(g);
    if (get(tun, "on", false_()).truthy() && equals(project["analysis"], "cfd"))
      draw_tunnel(mod, ax, g, tun, dim, extent);
    if (dim == integer(2)) mod.attr("_frame2d")(ax, extent.lo_obj(), extent.hi_obj());
    else mod.attr("_equal3d")(ax, extent.lo_obj(), extent.hi_obj());
    for (const Obj& f : fs) {
      Obj kind = get(f, "kind", none());
      if (equals(kind, "cad") || equals(kind, "stl")) {
        imported = true;
        break;
      }
    }
    Obj title;
    if (imported) {
      title = str(gui::tr("Geometry sketch (imported parts as boxes; mesh to see their shape)"));
    } else if (ext) {
      Obj kw = dict();
      kw.set_item("depth", builtin("format")(floating(depth), "g"));
      title = str(gui::tr("Profile extruded by {depth} m (solid: added; dashed: cut away)")).attr("format")(starstar(kw));
    } else {
      title = str(gui::tr("Geometry sketch (filled: added; hatched: cut away)"));
    }
    ax.attr("set_title")(title, "fontsize"_a = 11);
    if (dim == integer(2)) spread_names(ax);
    self.attr("draw")();
    return none();
  }, "Draws the project's geometry before meshing: the simple shape with its boundary names, or\n"
     "every feature of a built part with the tunnel of a flow project, or a message.");
}

}  // namespace kx::viewer
