// Result pictures: the colour scale (map, limits, washed copies, colour bar), the model
// outline, dots, arrows and principal stress bars, and `result`, which draws one field in the
// display style of the view settings.
#include <algorithm>
#include <cmath>
#include <set>

#include "arrays.hpp"

namespace kx::viewer {

namespace {

Obj plotmod() { return import("kelmora.plot"); }

Obj view_get(const Obj& self, const char* key, Obj fallback) { return get(self.attr("view"), key, fallback); }

// A number from a number or a text holding one; nothing for anything else.
bool to_number(const Obj& v, double& out) {
  // On false, out must not be read. Text such as "inf" or "nan" does count as a number here, so
  // callers have to check the range themselves. Errors other than ValueError and TypeError go on
  // to the caller.
  if (v.is_none()) return false;
  try {
    out = to_float(builtin("float")(v));
    return true;
  } catch (const error_already_set&) {
    if (!clear_error_if(PyExc_ValueError) && !clear_error_if(PyExc_TypeError)) throw;
    return false;
  }
}

Obj rgb(const Obj& colour) { return import("matplotlib.colors").attr("to_rgb")(colour); }

// Sorted unique corner nodes (nodal) or owning cells of the boundary faces of a 3D mesh.
std::vector<double> boundary_indices(const Obj& mesh, bool cells) {
  // The set both sorts and removes repeats: a node shared by four boundary faces, or a cell with
  // two faces on the boundary, is listed once. In each face f[0] holds the corner nodes and f[1]
  // the owning cell.
  std::set<long long> s;
  for (const Obj& f : to_vector(plotmod().attr("boundary_faces")(mesh))) {
    if (cells) s.insert(f[1].as<long long>());
    else
      for (const Obj& n : to_vector(f[0])) s.insert(n.as<long long>());
  }
  return std::vector<double>(s.begin(), s.end());
}
// The values travel as doubles, and NumPy refuses floating point indices, hence the cast to int64
// at the end.
Obj index_array(const std::vector<double>& v) {
  return from_vals(v, tuple({integer(static_cast<long long>(v.size()))})).attr("astype")("int64");
}

}  // namespace

void add_results(Class& c) {
  c.def("_cmap", "self, values", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj name = view_get(self, "cmap", str("auto"));
    // While clim is None the limits are left to _cmap_limits, which is also what happens when
    // manual limits turn out to be unusable.
    Obj clim = none();
    if (equals(view_get(self, "range", str("auto")), "manual")) {
      double lo, hi;
      // Limits without a finite span (typed "inf", "1e400" or a range wider than the largest
      // double) would map every value to no colour: they are as unusable as unreadable ones.
      if (to_number(view_get(self, "vmin", none()), lo) && to_number(view_get(self, "vmax", none()), hi) && hi > lo &&
          std::isfinite(hi - lo))
        clim = tuple({floating(lo), floating(hi)});
    }
    Obj r = plotmod().attr("_cmap_limits")(a["values"], equals(name, "auto") ? none() : name, clim);
    Obj cm = import("matplotlib").attr("colormaps")[r[0]];
    if (view_get(self, "reverse", false_()).truthy()) cm = cm.attr("reversed")();
    Obj bands = view_get(self, "bands", integer(0));
    // None and empty text mean no bands, and so do 0 and 1: the map stays smooth. From 2 upwards
    // it is cut into that many flat colours, after any reversal.
    const long long nb = (bands.is_none() || equals(bands, "")) ? 0 : builtin("int")(bands).as<long long>();
    if (nb >= 2) cm = cm.attr("resampled")(nb);
    return tuple({cm, builtin("float")(r[1]), builtin("float")(r[2])});
  }, "The colour map and the limits lo, hi of a field by the view settings.");

  c.def("_washed", "self, cm, t", [](Args& a) -> Obj {
    Obj self = a.self(), cm = a["cm"];
    Obj bg = view_get(self, "background", str("theme"));
    // A gradient or mesh backdrop has no single colour to mix with, so white stands for it.
    Obj b = rgb(equals(bg, "gradient") || equals(bg, "mesh") ? str("#FFFFFF") : self.attr("background")());
    const double t = to_float(a["t"]);
    const long long n = cm.attr("N").as<long long>();
    // Sampling at n even steps from 0 to 1 reads every entry of the map's table once, as n rows of
    // red, green, blue and alpha laid flat.
    std::vector<double> s = fvals(cm(np().attr("linspace")(0.0, 1.0, n)));
    const double bb[3] = {to_float(b[0]), to_float(b[1]), to_float(b[2])};
    for (long long i = 0; i < n; ++i)
      for (int j = 0; j < 3; ++j) s[4 * i + j] = s[4 * i + j] * (1 - t) + bb[j] * t;
    return import("matplotlib.colors").attr("ListedColormap")(from_vals(s, tuple({integer(n), integer(4)})),
                                                             "name"_a = add(cm.attr("name"), str("_washed")));
  }, "The colour map mixed with the backdrop colour by the fraction t.");

  c.def("_colorbar", "self, mesh, x, cm, lo, hi, label", [](Args& a) -> Obj {
    Obj self = a.self(), fig = self.attr("fig"), ax = self.attr("ax");
    Obj mcm = import("matplotlib.cm"), mcol = import("matplotlib.colors");
    // The bar hangs on a mappable of its own, made from the map and limits passed in, not on the
    // drawn contours. That is how it can show the true colours beside a washed picture.
    Obj sm = mcm.attr("ScalarMappable")("norm"_a = mcol.attr("Normalize")(a["lo"], a["hi"]), "cmap"_a = a["cm"]);
    sm.attr("set_array")(np().attr("array")(list()));
    if (!(a["mesh"].attr("dim") == integer(2))) {
      fig.attr("colorbar")(sm, "ax"_a = ax, "shrink"_a = 0.6, "pad"_a = 0.12, "label"_a = a["label"]);
      return none();
    }
    flat_colorbar(fig, ax, sm, a["label"]);
    return none();
  }, "A colour bar of the true map beside the current axes, placed as the contour picture's.");

  c.def("_outline", "self, mesh, x", [](Args& a) -> Obj {
    Obj self = a.self(), ax = self.attr("ax"), mesh = a["mesh"], plot = plotmod();
    if (mesh.attr("dim") == integer(2)) {
      plot.attr("mesh_edges")(mesh, "ax"_a = ax, "color"_a = import("kelmora.gui.widgets").attr("PAL")["line"],
                              "linewidth"_a = 0.3);
      ax.attr("set_aspect")("equal");
      return none();
    }
    Obj x = farr(a["x"]);
    Obj polys = list();
    // Each polygon takes its corners from x, so in 3D the outline follows the displaced shape that
    // `result` passes in.
    for (const Obj& f : to_vector(plot.attr("boundary_faces")(mesh))) append(polys, x[builtin("list")(f[0])]);
    Obj coll = import("mpl_toolkits.mplot3d.art3d")
                   .attr("Poly3DCollection")(polys, "facecolor"_a = tuple({floating(0.8), floating(0.8), floating(0.8),
                                                                           floating(0.12)}),
                                             "edgecolor"_a = tuple({floating(0.4), floating(0.4), floating(0.4),
                                                                    floating(0.15)}),
                                             "linewidth"_a = 0.2);
    ax.attr("add_collection3d")(coll);
    // The limits and the box proportions come from the same two corners of the points, so the axes
    // fit the model and it isn't stretched.
    Obj lo = x.attr("min")("axis"_a = 0), hi = x.attr("max")("axis"_a = 0);
    ax.attr("set_xlim")(lo[0], hi[0]);
    ax.attr("set_ylim")(lo[1], hi[1]);
    ax.attr("set_zlim")(lo[2], hi[2]);
    ax.attr("set_box_aspect")(plot.attr("_box_aspect")(lo, hi));
    return none();
  }, "The faint outline of the model: 2D cell edges, or the see-through 3D boundary.");

  c.def("_dots", "self, mesh, x, values, cm, lo, hi, label", [](Args& a) -> Obj {
    Obj self = a.self(), ax = self.attr("ax"), fig = self.attr("fig"), mesh = a["mesh"];
    const double size = to_float(builtin("float")(view_get(self, "dot_size", integer(12))));
    Obj values = farr(a["values"]);
    // The length alone decides: one value per node puts the dots on the nodes at x, any other
    // length puts them on the cell centres.
    const bool nodal = values.len() == mesh.attr("n_nodes").as<long long>();
    Obj cand = nodal ? farr(a["x"]) : farr(mesh.attr("cell_centres")());
    const bool three = !(mesh.attr("dim") == integer(2));
    Obj idx = np().attr("arange")(cand.len());
    // In 3D inner dots would be hidden or clutter the view, so the indices shrink to the boundary
    // nodes, or to the cells that own a boundary face.
    if (three) idx = index_array(boundary_indices(mesh, !nodal));
    // even_sample sees only the chosen points and returns positions among them, so its result must
    // go back through idx to become node or cell numbers. Points and values are then both taken
    // with the same idx.
    if (idx.len() > 6000) idx = idx[a.module().attr("even_sample")(cand[idx], 6000)];
    Obj p = cand[idx], v = values[idx];
    Obj sc;
    if (!three) {
      sc = ax.attr("scatter")(column(p, 0), column(p, 1), "c"_a = v, "cmap"_a = a["cm"], "vmin"_a = a["lo"],
                              "vmax"_a = a["hi"], "s"_a = size, "linewidths"_a = 0, "zorder"_a = 4);
    } else {
      // With computed_zorder off, Matplotlib's 3D axes obey the zorder given instead of sorting by
      // depth, so the dots at 10 aren't hidden by a surface with a lower one.
      ax.setattr("computed_zorder", false_());
      // depthshade is off because it would fade the far dots, and their colours would no longer
      // match the bar.
      sc = ax.attr("scatter")(column(p, 0), column(p, 1), column(p, 2), "c"_a = v, "cmap"_a = a["cm"],
                              "vmin"_a = a["lo"], "vmax"_a = a["hi"], "s"_a = size, "linewidths"_a = 0,
                              "depthshade"_a = false, "zorder"_a = 10);
    }
    if (three) fig.attr("colorbar")(sc, "ax"_a = ax, "shrink"_a = 0.6, "label"_a = a["label"]);
    else flat_colorbar(fig, ax, sc, a["label"]);
    return none();
  }, "One coloured dot per node or cell (surface only in 3D), thinned to about 6000.");

  c.def("_vector_points", "self, mesh, pts", [](Args& a) -> Obj {
    Obj self = a.self(), mesh = a["mesh"], pts = farr(a["pts"]);
    const bool three = mesh.attr("dim") == integer(3);
    Obj idx = np().attr("arange")(pts.len());
    // Only points that match the nodes in number can be cut down to boundary nodes; any other set,
    // such as one per cell, keeps all its points in 3D.
    if (three && pts.len() == mesh.attr("n_nodes").as<long long>()) idx = index_array(boundary_indices(mesh, false));
    long long n = builtin("int")(view_get(self, "arrow_density", integer(600))).as<long long>();
    // 3D gets half the set density but at least 20 arrows: 600 gives 300, while 30 gives 20 and
    // not 15.
    if (three) n = std::max(n / 2, 20LL);
    // The sample is a list of positions within pts[idx], and going through idx turns them back
    // into indices of pts.
    return idx[a.module().attr("even_sample")(pts[idx], n)];
  }, "Indices of the points that get an arrow: evenly spread, boundary nodes only in 3D.");

  c.def("_arrows", "self, mesh, vectors, cm", [](Args& a) -> Obj {
    Obj self = a.self(), ax = self.attr("ax"), fig = self.attr("fig"), mesh = a["mesh"], rec = a["vectors"];
    Obj pts = farr(rec["points"]);
    Obj idx = self.attr("_vector_points")(mesh, pts);
    const bool two = mesh.attr("dim") == integer(2);
    // S is the longest side of the box around all the points, not just the sampled ones. A single
    // point, or points that coincide, would give 0 and so arrows of no length; 1 is used instead.
    double S = to_float(np().attr("max")(sub(pts.attr("max")("axis"_a = 0), pts.attr("min")("axis"_a = 0))));
    if (S == 0) S = 1;
    const double k = std::max<double>(1, static_cast<double>(idx.len()));
    // Spread over a square of side S, k arrows stand about S / sqrt(k) apart, in a cube S /
    // cbrt(k); 0.8 of that keeps neighbours from touching. With S = 10 and 400 arrows in 2D, L =
    // 0.8 * 10 / 20 = 0.4.
    const double L = two ? 0.8 * S / std::max(1.0, std::sqrt(k)) : 0.8 * S / std::max(1.0, std::cbrt(k));
    Obj P = pts[idx];
    Obj colors = import("matplotlib.colors");
    if (equals(get(rec, "kind", none()), "principal")) {
      Obj pr = rec["principal"];
      // The order of the four parts is fixed: value and direction of the first principal stress,
      // then value and direction of the third.
      std::vector<Obj> parts = to_vector(pr);
      if (parts.size() != 4) throw ValueError("principal must hold s1, d1, s3, d3");
      Obj s1 = farr(parts[0])[idx], s3 = farr(parts[2])[idx];
      Obj absall = np().attr("abs")(np().attr("concatenate")(list({s1, s3})));
      // The 95th percentile of both stresses together sets the full bar length, so a few peaks
      // don't shrink all the other bars. The tiny floor keeps the division below defined when all
      // the stresses are zero.
      double Pc = to_float(np().attr("percentile")(absall, 95));
      Pc = std::max(Pc, 1e-300);
      const std::string tension = a.module().attr("TENSION").as<std::string>();
      const std::string compression = a.module().attr("COMPRESSION").as<std::string>();
      if (!two) ax.setattr("computed_zorder", false_());
      // The first pass draws s1 with its directions, the second s3. Both use the same Pc and L, so
      // their bars can be compared.
      for (int pass = 0; pass < 2; ++pass) {
        Obj s = pass ? s3 : s1, d = farr(parts[pass ? 3 : 1])[idx];
        std::vector<double> sv = fvals(s), dv = fvals(d);
        // The number of components per direction follows from the data; without nodes it is 0,
        // which avoids a division by zero.
        const size_t m = sv.size(), dc = m ? dv.size() / m : 0;
        std::vector<double> bars(dv.size());
        std::vector<std::string> col(m);
        std::vector<bool> keep(m, true);
        for (size_t i = 0; i < m; ++i) {
          // Length grows with the stress up to L and is capped there: with Pc = 50, a stress of 25
          // gives half of L, and 50 and 200 both give L.
          const double len = L * std::min(std::abs(sv[i]) / Pc, 1.0);
          for (size_t j = 0; j < dc; ++j) bars[i * dc + j] = dv[i * dc + j] * len;
          // The sign picks the colour, not the pass, so an s1 below zero is drawn as compression.
          // Zero counts as tension but has no length.
          col[i] = sv[i] >= 0 ? tension : compression;
          keep[i] = len > 0;
        }
        Obj B = from_vals(bars, tuple({integer(static_cast<long long>(m)), integer(static_cast<long long>(dc))}));
        if (two) {
          Obj cl = list();
          for (auto& s_ : col) append(cl, str(s_));
          // With heads of size 0 the arrows become plain bars, centred on their points by the
          // middle pivot. The xy units with scale 1 draw the lengths in model units, as L was
          // worked out.
          ax.attr("quiver")(column(P, 0), column(P, 1), column(B, 0), column(B, 1), "color"_a = cl, "angles"_a = "xy",
                            "scale_units"_a = "xy", "scale"_a = 1.0, "pivot"_a = "middle", "headwidth"_a = 0,
                            "headlength"_a = 0, "headaxislength"_a = 0, "width"_a = 0.003, "zorder"_a = 5);
        } else {
          // The 3D quiver drops zero-length bars but not their colours: drop both here so
          // every colour stays on its own node.
          std::vector<double> kept;
          Obj cl = list();
          for (size_t i = 0; i < m; ++i)
            if (keep[i]) {
              kept.push_back(static_cast<double>(i));
              append(cl, str(col[i]));
            }
          // When no bar of this pass has a length, only this pass is skipped; the other one and
          // the legend are still drawn.
          if (kept.empty()) continue;
          Obj ki = index_array(kept);
          Obj Pk = P[ki], Bk = B[ki];
          ax.attr("quiver")(column(Pk, 0), column(Pk, 1), column(Pk, 2), column(Bk, 0), column(Bk, 1), column(Bk, 2),
                            "colors"_a = cl, "pivot"_a = "middle", "arrow_length_ratio"_a = 0.0,
                            "linewidths"_a = 1.2, "zorder"_a = 10);
        }
      }
      Obj Line2D = import("matplotlib.lines").attr("Line2D");
      // The legend uses empty lines as samples, because each quiver holds bars of both colours and
      // can't stand for one of them.
      Obj h = list({Line2D(list(), list(), "color"_a = tension, "lw"_a = 2, "label"_a = str(gui::tr("tension"))),
                    Line2D(list(), list(), "color"_a = compression, "lw"_a = 2, "label"_a = str(gui::tr("compression")))});
      ax.attr("legend")("handles"_a = h, "loc"_a = "upper right", "fontsize"_a = 8);
      return none();
    }
    Obj vec = farr(rec["vectors"]);
    Obj vs = vec[idx];
    Obj mag_all = np().attr("linalg").attr("norm")(vs, "axis"_a = 1);
    // NaN lengths are turned into 0 first, so one test drops both undefined and zero vectors.
    Obj ok = np().attr("greater")(np().attr("nan_to_num")(mag_all, "nan"_a = 0.0), 0);
    // Leaving here also guards the maximum below, which would raise on an empty array. No arrows
    // and no colour bar are drawn then.
    if (!ok.attr("any")().truthy()) return none();
    Obj v = vs[ok], p = P[ok], mag = mag_all[ok];
    const double V = std::max(to_float(mag.attr("max")()), 1e-300);
    // The longest arrow gets length L and the others keep their proportion: with V = 5 and L =
    // 0.4, a vector of length 2.5 is drawn 0.2 long.
    Obj arrows = mul(v, floating(L / V));
    const bool by_mag = equals(view_get(self, "arrow_colour", str("magnitude")), "magnitude");
    // The colours start at 0, not at the smallest magnitude, so colour and arrow length tell the
    // same story.
    Obj norm = colors.attr("Normalize")(0.0, V);
    if (two) {
      Obj q = by_mag ? ax.attr("quiver")(column(p, 0), column(p, 1), column(arrows, 0), column(arrows, 1), mag,
                                         "cmap"_a = a["cm"], "norm"_a = norm, "angles"_a = "xy", "scale_units"_a = "xy",
                                         "scale"_a = 1.0, "width"_a = 0.0035, "zorder"_a = 5)
                     : ax.attr("quiver")(column(p, 0), column(p, 1), column(arrows, 0), column(arrows, 1),
                                         "color"_a = self.attr("ink")(), "angles"_a = "xy", "scale_units"_a = "xy",
                                         "scale"_a = 1.0, "width"_a = 0.0035, "zorder"_a = 5);
      if (by_mag) flat_colorbar(fig, ax, q, get(rec, "label", str("")));
      return none();
    }
    ax.setattr("computed_zorder", false_());
    if (by_mag) {
      // One colour per shaft, then each arrow's two head strokes side by side.
      Obj cols = a["cm"](norm(mag));
      Obj heads = np().attr("repeat")(cols, 2, "axis"_a = 0);
      // Two arrows with colours c0 and c1 give the list c0, c1, c0, c0, c1, c1: the shafts first,
      // then the pairs of head strokes.
      Obj all = np().attr("concatenate")(list({cols, heads}));
      ax.attr("quiver")(column(p, 0), column(p, 1), column(p, 2), column(arrows, 0), column(arrows, 1),
                        column(arrows, 2), "colors"_a = all.attr("tolist")(), "linewidths"_a = 1.2,
                        "arrow_length_ratio"_a = 0.3, "zorder"_a = 10);
      // The 3D arrows were given finished colours and carry no map, so the bar gets a mappable
      // with the same norm and map.
      Obj sm = import("matplotlib.cm").attr("ScalarMappable")("norm"_a = norm, "cmap"_a = a["cm"]);
      sm.attr("set_array")(mag);
      fig.attr("colorbar")(sm, "ax"_a = ax, "shrink"_a = 0.6, "pad"_a = 0.12, "label"_a = get(rec, "label", str("")));
    } else {
      ax.attr("quiver")(column(p, 0), column(p, 1), column(p, 2), column(arrows, 0), column(arrows, 1),
                        column(arrows, 2), "color"_a = self.attr("ink")(), "linewidths"_a = 1.2, "zorder"_a = 10);
    }
    return none();
  }, "Vector arrows scaled to the point spacing, or principal stress bars in the fixed colours.");

  // Three-dimensional contours go to OpenGL when it is wanted and succeeds. Everything else is
  // built on Matplotlib axes in layers: contours or outline first, then the marks of the style,
  // then the note, the 2D probe and the drawing itself.
  c.def("result", "self, mesh, values, title, displacement=None, scale=0.0, edges=False, label=None, vectors=None, style=None",
        [](Args& a) -> Obj {
    Obj self = a.self(), mesh = a["mesh"], plot = plotmod(), vectors = a["vectors"];
    Obj style = a["style"].is_none() ? view_get(self, "style", str("contours")) : a["style"];
    const bool three = mesh.attr("dim") == integer(3);
    Obj kw = dict();
    for (const char* k : {"displacement", "scale", "edges", "label"}) kw.set_item(k, a[k]);
    if (three && equals(style, "contours") && self.attr("gl_wanted")().truthy()) {
      Obj rec = dict();
      for (const char* k : {"displacement", "scale", "edges", "label", "vectors", "style"}) rec.set_item(k, a[k]);
      // The full call is stored before the attempt, with vectors and style too, although _gl_field
      // itself gets only the smaller set in kw.
      self.setattr("_gl_last", tuple({str("result"), tuple({mesh, a["values"], a["title"]}), rec}));
      self.setattr("_gl_overlay_args", none());
      // A false answer isn't an error: control falls through and the same field is drawn with
      // Matplotlib below.
      if (self.attr("_gl_field")(mesh, a["values"], a["title"], starstar(kw)).truthy()) {
        self.setattr("probe", none());
        self.attr("_forget_probe")();
        return none();
      }
    }
    Obj ax = self.attr("_axes")(mesh.attr("dim"));
    const bool overlay = view_get(self, "overlay", true_()).truthy();
    Obj values = farr(a["values"]);
    // The map and limits are settled once and shared by contours, dots and bar, so a colour means
    // the same value in each of them.
    Obj cl = self.attr("_cmap")(values);
    Obj cm = cl[0], lo = cl[1], hi = cl[2];
    Obj x = plot.attr("displaced_points")(mesh, a["displacement"], a["scale"]);
    Obj label = a["label"].truthy() ? a["label"] : a["title"];
    Obj note = str("");
    // The test for None has to come before the look at "kind", as a result may come without
    // vectors.
    const bool flow2d = !three && mesh.attr("dim") == integer(2) && !vectors.is_none() &&
                        equals(get(vectors, "kind", none()), "vector");
    // The two fallbacks run in this order because the first can lead into the second. Streamlines
    // asked for without vectors first become arrows, then contours, and the note that remains is
    // the one about missing vectors.
    if ((equals(style, "streamlines") || equals(style, "particles")) && !flow2d) {
      note = str(gui::tr("streamlines and particles need a 2D vector field; showing arrows"));
      style = str("arrows");
    }
    if (equals(style, "arrows") && vectors.is_none()) {
      note = str(gui::tr("this result has no vectors; showing contours"));
      style = str("contours");
    }
    // This is read after the fallbacks, so a style that was turned into contours gets the full
    // colours and not the washed ones.
    const bool contours = equals(style, "contours");
    const bool draw_contours = contours || overlay;
    if (draw_contours) {
      // Under marks the contours are only a backdrop, mixed 0.7 towards the background for dots
      // and 0.55 for the other styles. The limits stay those of the true map.
      Obj under = contours ? cm : self.attr("_washed")(cm, equals(style, "dots") ? 0.7 : 0.55);
      plot.attr("field")(mesh, a["values"], "ax"_a = ax, "displacement"_a = a["displacement"], "scale"_a = a["scale"],
                         "title"_a = a["title"], "edges"_a = a["edges"], "cmap"_a = under,
                         "clim"_a = tuple({lo, hi}), "label"_a = label, "colorbar"_a = false);
      // The view draws its own bar, on the right for every shape (the plotting library puts
      // it under wide pictures).
      const bool principal = !vectors.is_none() && equals(get(vectors, "kind", none()), "principal");
      // Dots bring their own bar, and so do arrows coloured by magnitude, so none is added for
      // them here. Principal bars have fixed colours, so the bar beside them belongs to the field
      // underneath.
      if (contours || equals(style, "streamlines") || equals(style, "particles") ||
          (equals(style, "arrows") && principal))
        self.attr("_colorbar")(mesh, x, cm, lo, hi, label);
    } else {
      self.attr("_outline")(mesh, x);
      ax.attr("set_title")(a["title"]);
    }
    // Contours match none of these branches, being complete already. Streamlines get this far only
    // with a 2D vector field, and arrows only when vectors is not None.
    if (equals(style, "dots")) self.attr("_dots")(mesh, x, values, cm, lo, hi, label);
    else if (equals(style, "arrows")) self.attr("_arrows")(mesh, vectors, cm);
    else if (equals(style, "streamlines")) self.attr("_streamlines")(mesh, vectors, cm);
    if (note.truthy())
      ax.attr("set_title")(add(add(add(a["title"], str("\n(")), note), str(")")), "fontsize"_a = 10);
    if (!three) {
      // The probe needs points and values row by row, so the length of values chooses between the
      // displaced nodes and the cell centres. Two columns are kept, as the picture is flat.
      Obj pts = values.len() == mesh.attr("n_nodes").as<long long>() ? first_columns(farr(x), 2)
                                                                     : first_columns(farr(mesh.attr("cell_centres")()), 2);
      Obj probe = dict();
      probe.set_item("points", pts);
      probe.set_item("values", values);
      probe.set_item("label", label);
      self.setattr("probe", probe);
      if (!draw_contours) plot.attr("_finish")(ax, none(), none(), 2);
    }
    self.attr("draw")();
    // Particles start only after the still picture is drawn. The style can still be "particles"
    // here only if flow2d held, so vectors is present and of the "vector" kind.
    if (equals(style, "particles")) self.attr("_start_particles")(mesh, vectors, cm);
    return none();
  }, "Draws one field of a solved model in the display style given (None: that of the view settings).");
}

}  // namespace kx::viewer
