// A result field on a plane that cuts a 3D model: flat in the plane's own coordinates, or in
// place inside the faint part of the model behind the plane, with in-plane arrows.
#include <algorithm>
#include <cmath>

#include "arrays.hpp"

namespace kx::viewer {

namespace {

// Draws a field on a cut plane, either as a 2D picture in the plane's coordinates or as coloured
// polygons in the 3D model. The cut object supplies the points, polygons and triangles, and its
// values call returns an array with a mark telling whether it holds one row per point; otherwise
// the rows go with the polygons. The section method takes the colour range, stops with a message
// when the cut is empty, draws one of the two pictures, then sets the title and redraws. Arrows
// come from _section_arrows, which draws on the viewer's current axes, so those must be created
// first.
Obj format(const Obj& text, const char* key, const Obj& value) {
  Obj kw = dict();
  kw.set_item(key, value);
  return text.attr("format")(starstar(kw));
}

// Names the horizontal and vertical coordinate of a plane normal to axis; hi and vi are their
// columns in xyz rows. For axis y these are x and z, columns 0 and 2.
struct PlaneAxes {
  const char* axis;
  const char* h;
  const char* v;
  int hi, vi;
};
const PlaneAxes kPlaneAxes[] = {{"x", "y", "z", 1, 2}, {"y", "x", "z", 0, 2}, {"z", "x", "y", 0, 1}};
const PlaneAxes& plane_axes(const Obj& axis) {
  for (const PlaneAxes& p : kPlaneAxes)
    if (equals(axis, p.axis)) return p;
  throw ValueError("the plane's axis must be x, y or z");
}

// Plain means of rows of a (rows x 3 values) over every polygon's indices.
std::vector<double> polygon_means(const std::vector<double>& rows, size_t width, const Obj& polygons) {
  // Each polygon gets the mean of its corner rows, not an area-weighted centroid: corner values 1,
  // 2 and 6 give 3. An empty polygon gives zeros, and an index beyond the rows throws through
  // at().
  std::vector<double> out;
  for (const Obj& poly : to_vector(polygons)) {
    std::vector<double> sum(width, 0.0);
    std::vector<Obj> ids = to_vector(poly);
    for (const Obj& i : ids)
      for (size_t j = 0; j < width; ++j) sum[j] += rows.at(static_cast<size_t>(i.as<long long>()) * width + j);
    for (size_t j = 0; j < width; ++j) out.push_back(sum[j] / std::max<size_t>(ids.size(), 1));
  }
  return out;
}

// The box around the points added to it.
struct Box {
  // The limits start inside out, so the first point replaces both. A NaN coordinate fails both
  // comparisons and leaves the box as it was.
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
  double hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  void add(const double* p) {
    for (int j = 0; j < 3; ++j) {
      lo[j] = std::min(lo[j], p[j]);
      hi[j] = std::max(hi[j], p[j]);
    }
  }
};

}  // namespace

void add_section_functions(Module& m) {
  m.def("_len_text", "v", [](Args& a) -> Obj {
    return import("kelmora.gui.widgets").attr("units")().attr("fmt")(builtin("float")(a["v"]), "length");
  }, "A length in metres as text in the display length unit, such as '250 mm'.");
}

void add_section(Class& c) {
  c.def("_section_arrows", "self, cut, vectors, axis, flat", [](Args& a) -> Obj {
    Obj self = a.self(), cut = a["cut"], ax = self.attr("ax");
    const bool flat = a["flat"].truthy();
    Obj r = cut.attr("values")(farr(a["vectors"]));
    Obj vec = farr(r[0]);
    // A scalar field has no direction, so it draws no arrows.
    if (vec.attr("ndim").as<long long>() != 2) return none();
    const size_t cols = static_cast<size_t>(vec.attr("shape")[1].as<long long>());
    std::vector<double> raw = fvals(vec), v3;
    const size_t rows = cols ? raw.size() / cols : 0;
    // Rows are brought to three components: a 2D vector gets z = 0 and columns past the third are
    // dropped.
    for (size_t i = 0; i < rows; ++i)
      for (size_t j = 0; j < 3; ++j) v3.push_back(j < cols ? raw[i * cols + j] : 0.0);
    Obj polys = cut.attr("polygons");
    Obj pts = farr(cut.attr("points"));
    std::vector<double> centres = polygon_means(fvals(pts), 3, polys);
    // Arrows stand at polygon means, so vectors given per point are averaged the same way to keep
    // one vector per position.
    std::vector<double> pv = equals(r[1], "point") ? polygon_means(v3, 3, polys) : v3;
    const size_t np_ = centres.size() / 3;
    if (pv.size() != np_ * 3) throw ValueError("the vectors do not fit the section's polygons");
    std::vector<double> nrm = fvals(cut.attr("normal"));
    for (size_t i = 0; i < np_; ++i) {
      // Removes the part along the normal, v - (v·n)n, which relies on a normal of unit length.
      // With n = (1, 0, 0), the vector (3, 4, 0) has d = 3 and becomes (0, 4, 0).
      const double d = pv[3 * i] * nrm[0] + pv[3 * i + 1] * nrm[1] + pv[3 * i + 2] * nrm[2];
      for (int j = 0; j < 3; ++j) pv[3 * i + j] -= d * nrm[j];
    }
    long long n = builtin("int")(get(self.attr("view"), "arrow_density", integer(600))).as<long long>();
    // The 3D picture takes half the density, and neither asks for fewer than 20: a setting of 30
    // gives 15 in 3D, raised to 20.
    n = std::max(20LL, flat ? n : n / 2);
    Obj shape = tuple({integer(static_cast<long long>(np_)), integer(3)});
    Obj C = from_vals(centres, shape);
    Obj idx = a.module().attr("even_sample")(C, n);
    Obj P = C[idx], V = from_vals(pv, shape)[idx];
    Obj mag = np().attr("linalg").attr("norm")(V, "axis"_a = 1);
    const double big = mag.len() ? to_float(mag.attr("max")()) : 0.0;
    // No arrows, all of zero length, or a NaN maximum end here, which also keeps the scaling below
    // from dividing by zero.
    if (!(big > 0)) return none();
    const double size = to_float(np().attr("max")(sub(pts.attr("max")("axis"_a = 0), pts.attr("min")("axis"_a = 0))));
    // The length of the longest arrow, tied to the spacing so that neighbours seldom overlap: a
    // cut 2 m across with 400 arrows gives 0.6 * 2 / 20 = 0.06 m. The others keep their proportion
    // to it.
    const double L = 0.6 * size / std::max(std::sqrt(static_cast<double>(idx.len())), 1.0);
    V = mul(V, floating(L / big));
    Obj colour = equals(get(self.attr("view"), "arrow_colour", str("magnitude")), "ink")
                     ? import("kelmora.gui.widgets").attr("PAL")["ink"]
                     : str("#202020");
    if (flat) {
      const PlaneAxes& pa = plane_axes(a["axis"]);
      // V is already in plot units, so xy units with scale 1 draw it at that length instead of
      // Matplotlib's automatic one.
      ax.attr("quiver")(column(P, pa.hi), column(P, pa.vi), column(V, pa.hi), column(V, pa.vi), "color"_a = colour,
                        "angles"_a = "xy", "scale_units"_a = "xy", "scale"_a = 1, "width"_a = 0.0025, "zorder"_a = 5);
    } else {
      // Otherwise mplot3d sorts the collections by depth and ignores zorder, and the section's
      // polygons could cover the arrows.
      ax.setattr("computed_zorder", false_());
      ax.attr("quiver")(column(P, 0), column(P, 1), column(P, 2), column(V, 0), column(V, 1), column(V, 2),
                        "color"_a = colour, "linewidth"_a = 0.8, "arrow_length_ratio"_a = 0.3, "zorder"_a = 10);
    }
    return none();
  }, "In-plane arrows of a vector field at an even sample of the section's polygons.");

  c.def("section", "self, mesh, values, title, cut, axis='x', flat=False, vectors=None, label=None",
        [](Args& a) -> Obj {
    Obj self = a.self(), mesh = a["mesh"], cut = a["cut"], title = a["title"], plot = import("kelmora.plot");
    Obj values = farr(a["values"]);
    // The range comes from the whole field, not from the cut, so a colour means the same value
    // wherever the plane stands.
    Obj cl = self.attr("_cmap")(values);
    Obj cm = cl[0], lo = cl[1], hi = cl[2];
    Obj label = a["label"].truthy() ? a["label"] : title;
    Obj point = farr(cut.attr("point")), normal = farr(cut.attr("normal"));
    // The plane's offset from the origin along its normal: point (0.25, 1, 2) with normal (1, 0,
    // 0) gives 0.25.
    Obj where = add(add(builtin("str")(a["axis"]), str(" = ")),
                    a.module().attr("_len_text")(np().attr("dot")(point, normal)));
    if (cut.attr("empty").truthy()) {
      self.attr("message")(str(gui::tr("Section")), format(str(gui::tr("The plane {where} does not cut the model.")), "where", where));
      // Clears the read-out's data, which would otherwise still describe an earlier picture.
      self.setattr("probe", none());
      return none();
    }
    Obj vr = cut.attr("values")(values);
    Obj v = farr(vr[0]);
    const bool per_point = equals(vr[1], "point");
    Obj tt = cut.attr("triangles")();
    // The owner gives the polygon each triangle was cut from.
    Obj tri = tt[0], owner = tt[1];
    Obj colors = import("matplotlib.colors");
    if (a["flat"].truthy()) {
      Obj ax = self.attr("_axes")(2);
      Obj uv = farr(cut.attr("plane_coords")(a["axis"]));
      Obj T = import("matplotlib.tri").attr("Triangulation")(column(uv, 0), column(uv, 1), tri);
      // Gouraud shading needs a value at each point. Polygon values are spread through owner
      // instead, so a quadrilateral split in two paints both triangles alike.
      Obj coll = per_point ? ax.attr("tripcolor")(T, v, "cmap"_a = cm, "vmin"_a = lo, "vmax"_a = hi,
                                                  "shading"_a = "gouraud")
                           : ax.attr("tripcolor")(T, "facecolors"_a = v[owner], "cmap"_a = cm, "vmin"_a = lo,
                                                  "vmax"_a = hi);
      const PlaneAxes& pa = plane_axes(a["axis"]);
      ax.attr("set_xlabel")(pa.h);
      ax.attr("set_ylabel")(pa.v);
      ax.attr("set_aspect")("equal");
      Obj mn = uv.attr("min")("axis"_a = 0), mx = uv.attr("max")("axis"_a = 0);
      const double w = to_float(mx[0]) - to_float(mn[0]), h = to_float(mx[1]) - to_float(mn[1]);
      Obj fig = self.attr("fig");
      flat_colorbar(fig, ax, coll, label);
      if (!a["vectors"].is_none()) self.attr("_section_arrows")(cut, a["vectors"], a["axis"], true_());
      Obj probe = dict();
      // The probe's positions must match v row for row: the cut's points for point values, the
      // polygon means for polygon values.
      if (per_point) probe.set_item("points", uv);
      else {
        std::vector<double> c2 = polygon_means(fvals(uv), 2, cut.attr("polygons"));
        probe.set_item("points", from_vals(c2, tuple({integer(static_cast<long long>(c2.size() / 2)), integer(2)})));
      }
      probe.set_item("values", v);
      probe.set_item("label", label);
      probe.set_item("names", tuple({str(pa.h), str(pa.v)}));  // the read-out names the plane's coordinates
      self.setattr("probe", probe);
      // The same margin on all sides, from the longer extent: a cut of 10 by 2 gets 0.4 all round.
      // The limits are set last, after the arrows.
      const double margin = 0.04 * std::max(w, h);
      ax.attr("set_xlim")(to_float(mn[0]) - margin, to_float(mx[0]) + margin);
      ax.attr("set_ylim")(to_float(mn[1]) - margin, to_float(mx[1]) + margin);
    } else {
      Obj ax = self.attr("_axes")(3);
      Obj x = farr(mesh.attr("nodes"));
      std::vector<double> centres = fvals(mesh.attr("cell_centres")()), pt = fvals(point), nm = fvals(normal);
      Obj art3d = import("mpl_toolkits.mplot3d.art3d");
      std::vector<double> xs = fvals(x);
      Box drawn;
      Obj behind = list();
      for (const Obj& f : to_vector(plot.attr("boundary_faces")(mesh))) {
        const size_t cell = static_cast<size_t>(f[1].as<long long>());
        double d = 0;
        // Signed distance of the face's cell centre from the plane, positive on the side the
        // normal points to. A face is kept or dropped whole by its cell, so one that straddles the
        // plane is not trimmed; a centre exactly on the plane keeps its face.
        for (int j = 0; j < 3; ++j) d += (centres.at(3 * cell + j) - pt[j]) * nm[j];
        if (d > 0) continue;
        append(behind, x[builtin("list")(f[0])]);
        for (const Obj& i : to_vector(f[0])) drawn.add(&xs.at(3 * static_cast<size_t>(i.as<long long>())));
      }
      if (behind.len())
        ax.attr("add_collection3d")(art3d.attr("Poly3DCollection")(
            behind, "facecolor"_a = tuple({floating(0.75), floating(0.75), floating(0.78), floating(0.08)}),
            "edgecolor"_a = tuple({floating(0.4), floating(0.4), floating(0.45), floating(0.06)}),
            "linewidth"_a = 0.2));
      // A 3D polygon takes a single colour, so point values are averaged over its corners and the
      // picture looks less smooth than the flat one.
      std::vector<double> pv = per_point ? polygon_means(fvals(v), 1, cut.attr("polygons")) : fvals(v);
      Obj faces = cm(colors.attr("Normalize")(lo, hi)(from_vals(pv, tuple({integer(static_cast<long long>(pv.size()))}))));
      Obj cp = farr(cut.attr("points"));
      std::vector<double> cps = fvals(cp);
      for (size_t i = 0; i + 2 < cps.size(); i += 3) drawn.add(&cps[i]);
      Obj polys = list();
      // Same polygon order as in pv, since the colours are matched to the faces by position.
      for (const Obj& poly : to_vector(cut.attr("polygons"))) append(polys, cp[builtin("list")(poly)]);
      ax.attr("add_collection3d")(art3d.attr("Poly3DCollection")(polys, "facecolors"_a = faces, "edgecolor"_a = "none"));
      if (!a["vectors"].is_none()) self.attr("_section_arrows")(cut, a["vectors"], a["axis"], false_());
      // The view holds what is drawn: the section and the model behind it, not the part in front.
      Obj mn = from_vals(std::vector<double>(drawn.lo, drawn.lo + 3), tuple({integer(3)}));
      Obj mx = from_vals(std::vector<double>(drawn.hi, drawn.hi + 3), tuple({integer(3)}));
      ax.attr("set_xlim")(drawn.lo[0], drawn.hi[0]);
      ax.attr("set_ylim")(drawn.lo[1], drawn.hi[1]);
      ax.attr("set_zlim")(drawn.lo[2], drawn.hi[2]);
      // Uses the same two corners as the limits, so that the box's proportions follow what is
      // shown.
      ax.attr("set_box_aspect")(plot.attr("_box_aspect")(mn, mx));
      // The faces were given finished colours, so the scale needs the map and its range passed
      // separately; they must be the ones used for the faces.
      self.attr("_colorbar")(mesh, x, cm, lo, hi, label);
    }
    Obj t = gui::tr("{name} on the section {where}", "name"_a = title, "where"_a = where);
    // Both branches have made their axes by now, so the title and the redraw are shared and come
    // after everything is added.
    self.attr("ax").attr("set_title")(t, "fontsize"_a = 11);
    self.attr("draw")();
    return none();
  }, "A result field on a section plane, flat or in place, with optional in-plane arrows.");
}

}  // namespace kx::viewer
