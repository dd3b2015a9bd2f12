// The look of 2D shape features in the Geometry step's picture: added material filled in
// the soft accent colour, cut material hatched on the panel colour with a dashed outline,
// any other operation a dotted outline; and the framing of a 2D picture about a box.
#include <algorithm>

#include "viewer.hpp"

namespace kx::viewer {

namespace {

// The import and the lookup run at every call, so no colour from an earlier call is kept here.
Obj pal(const char* role) { return import("kelmora.gui.widgets").attr("PAL")[role]; }
Obj patches() { return import("matplotlib.patches"); }

// Builds a new dict at each call, so one patch's look can be changed without touching another's.
// The keys are matplotlib's own patch keywords, because the callers unpack the dict straight into
// the patch constructors.
Obj style(const Obj& op) {
  Obj s = dict();
  if (equals(op, "add")) {
    s.set_item("facecolor", pal("accent_soft"));
    s.set_item("edgecolor", pal("accent"));
    s.set_item("linewidth", floating(1.8));
  } else if (equals(op, "cut")) {
    // A real fill, unlike the "none" below, covers patches added earlier, so the order in which
    // features are drawn decides what a cut hides.
    s.set_item("facecolor", pal("panel"));
    s.set_item("edgecolor", pal("bad"));
    s.set_item("linewidth", floating(1.5));
    s.set_item("linestyle", str("--"));
    s.set_item("hatch", str("///"));
  } else {
    s.set_item("facecolor", str("none"));
    s.set_item("edgecolor", pal("warn"));
    s.set_item("linewidth", floating(1.5));
    s.set_item("linestyle", str(":"));
  }
  return s;
}

// Python's float also reads numeric text, so "2.5" gives 2.5. Unreadable text raises ValueError,
// one of the two errors that _draw_feature2d answers by drawing nothing.
Obj num(const Obj& params, const char* key) { return builtin("float")(params[key]); }

}  // namespace

void add_sketch2d_functions(Module& m) {
  m.def("_style", "op", [](Args& a) -> Obj { return style(a["op"]); },
        "Patch keyword arguments of a feature's operation: added, cut away, or other.");

  m.def("_rect_patch", "x, y, w, h, op", [](Args& a) -> Obj {
    return patches().attr("Rectangle")(tuple({a["x"], a["y"]}), a["w"], a["h"], starstar(style(a["op"])));
  }, "A styled rectangle patch with lower-left corner (x, y), not yet added to any axes.");

  m.def("_draw_feature2d", "ax, f", [](Args& a) -> Obj {
    Obj ax = a["ax"], f = a["f"];
    Obj params = f["params"];
    Obj op = get(f, "op", str("add"));
    Obj patch;
    // Only reading the values and building the patch happen in here, before anything reaches the
    // axes, so a feature given up on leaves the picture unchanged.
    try {
      Obj st = style(op);
      if (equals(f["kind"], "rectangle")) {
        patch = a.module().attr("_rect_patch")(num(params, "x"), num(params, "y"), num(params, "width"),
                                               num(params, "height"), op);
      } else if (equals(f["kind"], "disk")) {
        patch = patches().attr("Circle")(tuple({num(params, "xc"), num(params, "yc")}), num(params, "r"), starstar(st));
      } else if (equals(f["kind"], "ellipse")) {
        // Ellipse takes full width and height, not half axes: rx 3 and ry 1 give a patch 6 wide
        // and 2 high.
        patch = patches().attr("Ellipse")(tuple({num(params, "xc"), num(params, "yc")}),
                                          mul(floating(2.0), num(params, "rx")), mul(floating(2.0), num(params, "ry")),
                                          starstar(st));
      } else {
        // Every kind not named above is read as a polygon through its "points" value.
        Obj pts = a.module().attr("parse_points")(params["points"]);
        patch = patches().attr("Polygon")(pts, "closed"_a = true_(), starstar(st));
      }
    } catch (const error_already_set&) {
      if (clear_error_if(PyExc_KeyError) || clear_error_if(PyExc_ValueError)) return none();
      throw;
    }
    ax.attr("add_patch")(patch);
    // The label goes midway between the two corners of the box: (0, 0) and (4, 2) put it at (2,
    // 1).
    Obj box = a.module().attr("_feature_bbox")(f, 2);
    Obj c = mul(add(box[0], box[1]), floating(0.5));
    ax.attr("text")(c[0], c[1], a.module().attr("_view_name")(f), "ha"_a = "center", "va"_a = "center", "fontsize"_a = 9,
                    "color"_a = pal("ink"));
    return none();
  }, "Draws one 2D shape feature with its name at its centre; unusable values draw nothing.");

  m.def("_view_name", "f", [](Args& a) -> Obj {
    Obj name = builtin("str")(get(a["f"], "name", str("")));
    // A name of hundreds of characters would run across the whole view.
    constexpr Py_ssize_t kLongest = 40;
    if (name.len() <= kLongest) return name;
    // The three dots count towards the limit: a name of 41 characters keeps its first 37 and ends
    // at 40. Spaces left at the cut are dropped first, so the result can be shorter.
    return add(name.attr("__getitem__")(builtin("slice")(0, kLongest - 3)).attr("rstrip")(), str("..."));
  }, "A feature's name as the pictures write it: cut to 40 characters, ending in '...'.");

  m.def("_frame2d", "ax, lo, hi", [](Args& a) -> Obj {
    Obj ax = a["ax"], lo = a["lo"], hi = a["hi"];
    const double l0 = to_float(lo[0]), l1 = to_float(lo[1]), h0 = to_float(hi[0]), h1 = to_float(hi[1]);
    // The longer side sets one margin for both directions: a box from (0, 0) to (10, 2) gets 0.8
    // all round, so x runs from -0.8 to 10.8. The floor of 1e-12 keeps the margin above zero for a
    // box without extent.
    const double span = std::max({h0 - l0, h1 - l1, 1e-12}), margin = 0.08 * span;
    ax.attr("set_xlim")(l0 - margin, h0 + margin);
    ax.attr("set_ylim")(l1 - margin, h1 + margin);
    ax.attr("set_aspect")("equal");
    ax.attr("set_xlabel")("x");
    ax.attr("set_ylabel")("y");
    return none();
  }, "Frames a 2D picture about the box lo-hi with an even margin, equal aspect and x, y labels.");
}

}  // namespace kx::viewer
