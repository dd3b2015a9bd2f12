// The 3D side of the Geometry step's picture and the imported parts in both dimensions:
// box edges, extruded 2D profiles, imported parts (small STL parts as their surface, the
// rest as boxes), 3D primitives as wire outlines, feature wires in the look of their
// operation, and the framing of a 3D picture about a box. The geometry comes from the
// kernel (kernel/wires.hpp); this file only reads records and draws.
#include "arrays.hpp"
#include "kernel/wires.hpp"

namespace kx::viewer {

using wires::P3;

namespace {

Obj pal(const char* role) { return gui::color_obj(role); }

// Colour role and line style of a wire drawing, by the feature's operation.
struct OpLook {
  // Compared with the feature's operation; the empty text in kOtherOp is never compared, as
  // op_look returns that entry only when the table has no match.
  const char* op;
  const char* role;
  // A matplotlib line style: "-" is solid and "--" is dashed.
  const char* style;
};
const OpLook kOpLooks[] = {{"add", "accent", "-"}, {"cut", "bad", "--"}};
const OpLook kOtherOp = {"", "warn", "--"};

// Returns a reference into the constant table or to kOtherOp. Both last as long as the program, so
// callers may keep the reference.
const OpLook& op_look(const Obj& op) {
  for (const OpLook& l : kOpLooks)
    if (equals(op, l.op)) return l;
  return kOtherOp;
}
// A feature without an operation counts as added material, the same default as in the 2D drawing.
Obj feature_op(const Obj& f) { return get(f, "op", str("add")); }

Obj num(const Obj& x) { return builtin("float")(x); }
double fnum(const Obj& x) { return to_float(num(x)); }

// Needs at least three values and ignores further ones, whereas box3d insists on exactly three for
// its lower corner. Too few raise ValueError, which the callers that use unusable() would treat as
// a feature not to draw.
P3 point3(const Obj& x) {
  std::vector<Obj> v = to_vector(x);
  if (v.size() < 3) throw ValueError("a point needs three coordinates");
  return {to_float(v[0]), to_float(v[1]), to_float(v[2])};
}

Obj floats(const std::vector<double>& v) {
  Obj l = list();
  for (double d : v) append(l, floating(d));
  return l;
}

// One 3D line through the points.
void line3(const Obj& ax, const std::vector<P3>& pts, const Obj& color, const Obj& style, double width) {
  std::vector<double> x, y, z;
  for (const P3& p : pts) {
    x.push_back(p[0]);
    y.push_back(p[1]);
    z.push_back(p[2]);
  }
  ax.attr("plot")(floats(x), floats(y), floats(z), "color"_a = color, "linestyle"_a = style,
                  "linewidth"_a = width);
}

// A catch of missing keys and unreadable values: true when the error was one of them.
bool unusable() { return clear_error_if(PyExc_KeyError) || clear_error_if(PyExc_ValueError); }

// The third argument holds extents, not the opposite corner: lo (1, 1, 1) with d (2, 3, 4) reaches
// (3, 4, 5). Each entry of kBoxEdges is a pair of indexes into the corners, so its numbering must
// match the order box_corners returns.
void box3d(const Obj& ax, const Obj& lo, const Obj& d, const Obj& color, const Obj& style) {
  std::vector<Obj> l = to_vector(lo);
  if (l.size() != 3) throw ValueError("the lower corner needs exactly three numbers");
  const P3 d3{to_float(d[0]), to_float(d[1]), to_float(d[2])};
  const auto c = wires::box_corners({to_float(l[0]), to_float(l[1]), to_float(l[2])}, d3);
  for (const auto& e : wires::kBoxEdges) line3(ax, {c[e[0]], c[e[1]]}, color, style, 1.5);
}

// The closed outline of a 2D shape feature as (x, y) rows.
Obj outline2d(const Obj& mod, const Obj& f, long long n) {
  Obj q = f["params"], kind = f["kind"];
  std::vector<P3> rows;
  if (equals(kind, "rectangle")) {
    const double x = fnum(q["x"]), y = fnum(q["y"]), w = fnum(q["width"]), h = fnum(q["height"]);
    // Five rows for four corners, so that the line closes: x 1, y 2, width 3, height 4 give (1,
    // 2), (4, 2), (4, 6), (1, 6) and (1, 2) again.
    rows = {{x, y, 0}, {x + w, y, 0}, {x + w, y + h, 0}, {x, y + h, 0}, {x, y, 0}};
  } else if (equals(kind, "disk") || equals(kind, "ellipse")) {
    // One branch serves both kinds: each half axis falls back to "r" when its own key is absent,
    // so a disk with only r 2 becomes an ellipse with rx and ry 2.
    const double rx = fnum(get(q, "rx", get(q, "r", none()))), ry = fnum(get(q, "ry", get(q, "r", none())));
    rows = wires::ellipse(fnum(q["xc"]), fnum(q["yc"]), rx, ry, static_cast<int>(n));
  } else {
    for (const Obj& p : to_vector(mod.attr("parse_points")(q["points"]))) rows.push_back({fnum(p[0]), fnum(p[1]), 0});
    // Repeats the first point to close the polygon. The check matters because front() on an empty
    // vector is undefined; no points give an array of 0 rows.
    if (!rows.empty()) rows.push_back(rows.front());
  }
  // The values lie row by row, x at 2 * i and y at 2 * i + 1. _draw_extruded reads the array back
  // in the same layout.
  Array<double> out = new_array<double>({static_cast<Py_ssize_t>(rows.size()), 2});
  for (size_t i = 0; i < rows.size(); ++i) {
    out.data[2 * i] = rows[i][0];
    out.data[2 * i + 1] = rows[i][1];
  }
  return out.obj;
}

// Puts the text at the middle of the box in all three directions.
void label3(const Obj& ax, const Obj& lo, const Obj& hi, const Obj& text) {
  const P3 a = point3(lo), b = point3(hi);
  ax.attr("text")((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2, text, "fontsize"_a = 8,
                  "color"_a = pal("ink"));
}

// A cylinder or cone: base and top circles, four side lines.
void draw_round(const Obj& ax, const Obj& q, const Obj& color, const Obj& style) {
  // The vector a carries both the direction and the height, since the top centre is b + a: a base
  // at the origin with a = (0, 0, 5) has its top at z 5.
  const P3 b{fnum(q["x"]), fnum(q["y"]), fnum(q["z"])}, a{fnum(q["ax"]), fnum(q["ay"]), fnum(q["az"])};
  // A value under "r" wins and serves both ends, which makes a cylinder. Without it each end reads
  // its own key, and an absent one counts as 0: r1 2 and no r2 give a cone that closes to a point
  // at the top.
  auto radius = [&](const char* alt) {
    Obj r = get(q, "r", none());
    if (r.is_none()) r = get(q, alt, integer(0));
    return fnum(r);
  };
  const double r1 = radius("r1"), r2 = radius("r2");
  P3 u, v;
  // Fills u and v, which both circles and the side lines then share, so that the lines are placed
  // in the same directions as the circles.
  wires::across_axis(a, u, v);
  const P3 top{b[0] + a[0], b[1] + a[1], b[2] + a[2]};
  line3(ax, wires::circle(b, u, v, r1, 60), color, style, 1.5);
  line3(ax, wires::circle(top, u, v, r2, 60), color, style, 1.5);
  // Cosine and sine at the four quarter turns, so d is u, v, -u and -v in turn. Each line joins
  // the base at radius r1 to the top at radius r2 in that direction.
  const double c[4] = {1, 0, -1, 0}, s[4] = {0, 1, 0, -1};
  for (int k = 0; k < 4; ++k) {
    P3 p0, p1;
    for (int i = 0; i < 3; ++i) {
      const double d = u[i] * c[k] + v[i] * s[k];
      p0[i] = b[i] + r1 * d;
      p1[i] = top[i] + r2 * d;
    }
    line3(ax, {p0, p1}, color, style, 1.0);
  }
}

void draw_torus(const Obj& ax, const Obj& q, const Obj& color, const Obj& style) {
  const double xc = fnum(q["xc"]), yc = fnum(q["yc"]), zc = fnum(q["zc"]), R = fnum(q["r1"]), rho = fnum(q["r2"]);
  // Each row is a ring's radius and height: the inner and outer rims, then the crown and the
  // bottom. With R 5, rho 1 and zc 0 they are radius 4 and 6 at z 0, and radius 5 at z 1 and z -1.
  // All rings lie parallel to the x-y plane.
  const double rings[4][2] = {{R - rho, zc}, {R + rho, zc}, {R, zc + rho}, {R, zc - rho}};
  for (const auto& ring : rings)
    line3(ax, wires::circle({xc, yc, ring[1]}, {1, 0, 0}, {0, 1, 0}, ring[0], 80), color, style, 1.2);
}

void draw_sphere(const Obj& ax, const Obj& q, const Obj& color, const Obj& style) {
  const P3 c{fnum(q["xc"]), fnum(q["yc"]), fnum(q["zc"])};
  const double r = fnum(q["r"]);
  // Pairs of unit directions for three circles of full radius about the centre, in the x-y, y-z
  // and x-z planes.
  const P3 planes[3][2] = {{{1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, 1}}};
  for (const auto& pl : planes) line3(ax, wires::circle(c, pl[0], pl[1], r, 60), color, style, 1.3);
}

}  // namespace

void add_sketch3d_functions(Module& m) {
  m.def("_box3d", "ax, lo, d, color, style='-'", [](Args& a) -> Obj {
    box3d(a["ax"], a["lo"], a["d"], a["color"], a["style"]);
    return none();
  }, "Draws the twelve edges of the box from lo with extents d as 3D lines.");

  // The count n matters only for disks and ellipses; rectangles and polygons use their own
  // corners.
  m.def("_outline2d", "f, n=64", [](Args& a) -> Obj {
    return outline2d(a.module(), a["f"], a["n"].as<long long>());
  }, "The closed outline of a 2D shape feature: (x, y) rows, the last repeating the first.");

  m.def("_draw_extruded", "ax, f, depth", [](Args& a) -> Obj {
    Obj ax = a["ax"], f = a["f"];
    const OpLook& look = op_look(feature_op(f));
    const double depth = to_float(a["depth"]);
    Obj out;
    // The whole outline is worked out before the first line is drawn, so an unusable feature
    // leaves nothing half drawn.
    try {
      out = outline2d(a.module(), f, 64);
    } catch (const error_already_set&) {
      if (unusable()) return none();
      throw;
    }
    Array<double> o = as_array<double>(out);
    const size_t rows = static_cast<size_t>(o.rows());
    Obj color = pal(look.role), style = str(look.style);
    for (double z : {0.0, depth}) {
      std::vector<P3> ring;
      for (size_t i = 0; i < rows; ++i) ring.push_back({o.data[2 * i], o.data[2 * i + 1], z});
      line3(ax, ring, color, style, 1.4);
    }
    // Uprights are drawn only at the rows that upright_rows picks. Its indexes go into o.data
    // without a bounds check, so they must stay below the row count passed in.
    for (size_t i : wires::upright_rows(rows)) {
      const double x = o.data[2 * i], y = o.data[2 * i + 1];
      line3(ax, {{x, y, 0.0}, {x, y, depth}}, color, style, 0.9);
    }
    return none();
  }, "Draws a 2D shape of an extruded model as a prism wire from z 0 to depth.");

  m.def("_draw_import", "ax, f, dim, lo, hi", [](Args& a) -> Obj {
    Obj ax = a["ax"], f = a["f"], lo = a["lo"], hi = a["hi"];
    Obj q = f["params"], op = feature_op(f);
    const OpLook& look = op_look(op);
    const bool flat = a["dim"] == integer(2);
    // Stays false for a part that is not STL, has too many triangles or could not be read; the box
    // is then drawn instead.
    bool shown = false;
    if (equals(f["kind"], "stl")) {
      Obj file = q["file"];
      try {
        Obj poly3d = import("mpl_toolkits.mplot3d.art3d").attr("Poly3DCollection");
        Obj units = import("kelmora.geometry").attr("UNITS");
        Obj tris = import("kelmora.triangles").attr("read_stl")(file);
        // The limit keeps the drawing cost bounded: 20000 triangles are still drawn as a surface,
        // 20001 become a box.
        if (tris.len() <= 20000) {
          Obj unit = get(q, "units", str("m"));
          // "auto" is taken as metres, like a missing unit. A unit that UNITS does not list gets
          // the factor 1.0 below, so its coordinates are only scaled.
          if (equals(unit, "auto")) unit = str("m");
          Obj factor = units.attr("get")(unit, floating(1.0));
          // Scale and unit factor multiply every coordinate: 5 with scale 2 and a factor of 0.001
          // becomes 0.01.
          Obj scaled = mul(mul(farr(tris), num(get(q, "scale", floating(1.0)))), factor);
          ax.attr("add_collection3d")(poly3d(scaled, "facecolors"_a = pal("accent_soft"),
                                             "edgecolors"_a = pal("accent"), "linewidths"_a = 0.3, "alpha"_a = 0.9));
          // Set only after the surface is on the axes, so a read error caught below still leads to
          // the box.
          shown = true;
        }
      } catch (const error_already_set&) {
        // A file that cannot be opened or makes no sense is no reason to stop the picture; other
        // errors go on to the caller.
        if (!clear_error_if(PyExc_OSError) && !clear_error_if(PyExc_ValueError)) throw;
      }
    }
    if (!shown) {
      if (flat) {
        const P3 l = point3(lo), h = point3(hi);
        ax.attr("add_patch")(mpl("patches").attr("Rectangle")(tuple({floating(l[0]), floating(l[1])}), h[0] - l[0],
                                                             h[1] - l[1], starstar(a.module().attr("_style")(op))));
      } else {
        // box3d wants extents, hence the difference of the corners instead of hi itself.
        box3d(ax, lo, sub(farr(hi), farr(lo)), pal(look.role), str(look.style));
      }
    }
    // Two lines: the name, shortened by _view_name, and the part's "info" text at full length.
    // Without info the second line is empty.
    Obj text = str(a.module().attr("_view_name")(f).str() + "\n" + builtin("str")(get(q, "info", str(""))).str());
    if (flat) {
      const P3 l = point3(lo), h = point3(hi);
      ax.attr("text")((l[0] + h[0]) / 2, (l[1] + h[1]) / 2, text, "ha"_a = "center", "va"_a = "center",
                      "fontsize"_a = 9, "color"_a = pal("ink"));
    } else {
      label3(ax, lo, hi, text);
    }
    return none();
  }, "Draws an imported part: a small STL part as its surface, anything else as its box; with its label.");

  m.def("_draw_feature3d", "ax, f", [](Args& a) -> Obj {
    Obj ax = a["ax"], f = a["f"];
    Obj q = f["params"];
    const OpLook& look = op_look(feature_op(f));
    Obj color = pal(look.role), style = str(look.style);
    // Each branch reads all its values before its first line is drawn, so a missing or unreadable
    // one leaves no partial wire. A new kind should keep that order. A kind not listed here draws
    // no wire but still gets its label below.
    try {
      if (equals(f["kind"], "box")) {
        Obj lo = list({num(q["x"]), num(q["y"]), num(q["z"])}), d = list({num(q["dx"]), num(q["dy"]), num(q["dz"])});
        box3d(ax, lo, d, color, style);
      } else if (equals(f["kind"], "cylinder") || equals(f["kind"], "cone")) {
        draw_round(ax, q, color, style);
      } else if (equals(f["kind"], "torus")) {
        draw_torus(ax, q, color, style);
      } else if (equals(f["kind"], "sphere")) {
        draw_sphere(ax, q, color, style);
      }
    } catch (const error_already_set&) {
      if (unusable()) return none();
      throw;
    }
    Obj box = a.module().attr("_feature_bbox")(f, 3);
    label3(ax, box[0], box[1], a.module().attr("_view_name")(f));
    return none();
  }, "Draws a 3D primitive as a wire outline in the look of its operation, with its name.");

  m.def("_draw_wire", "ax, P, op, dim", [](Args& a) -> Obj {
    Obj ax = a["ax"], P = farr(a["P"]);
    const OpLook& look = op_look(a["op"]);
    // The same keywords serve both plot calls; only the number of coordinate columns differs.
    Obj kw = dict();
    kw.set_item("color", pal(look.role));
    kw.set_item("linestyle", str(look.style));
    kw.set_item("linewidth", floating(1.4));
    if (a["dim"] == integer(2)) ax.attr("plot")(column(P, 0), column(P, 1), starstar(kw));
    else ax.attr("plot")(column(P, 0), column(P, 1), column(P, 2), starstar(kw));
    return none();
  }, "Draws one wire polyline in the colour and line style of its operation, in 2D or 3D.");

  m.def("_equal3d", "ax, lo, hi", [](Args& a) -> Obj {
    Obj ax = a["ax"];
    const P3 lo = point3(farr(a["lo"])), hi = point3(farr(a["hi"]));
    ax.attr("set_xlim")(lo[0], hi[0]);
    ax.attr("set_ylim")(lo[1], hi[1]);
    ax.attr("set_zlim")(lo[2], hi[2]);
    // The aspect sets how long the drawn axes are, not their limits, so it has to come from the
    // same lo and hi as the limits above or shapes would look stretched.
    const P3 asp = wires::box_aspect(lo, hi);
    ax.attr("set_box_aspect")(tuple({floating(asp[0]), floating(asp[1]), floating(asp[2])}));
    ax.attr("set_xlabel")("x");
    ax.attr("set_ylabel")("y");
    ax.attr("set_zlabel")("z");
    return none();
  }, "Frames a 3D picture about the box lo-hi in its proportions, no axis under a fifth of the longest.");
}

}  // namespace kx::viewer
