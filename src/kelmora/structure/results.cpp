// Results of a structure: StructureResult (static) and StructureModes (natural frequencies),
// made from the kernel's mappings of byte strings, and the one 3D drawing routine. A result
// keeps a copy of the geometry it was solved on, so that a structure changed afterwards
// neither shifts its member rows nor breaks its plot. Matplotlib is imported only to draw.
#include <algorithm>
#include <cmath>
#include <vector>

#include "structure.hpp"

using namespace kx::py;

namespace kx::structure_module {
namespace {

Obj np() { return import("numpy"); }

// Indexing with a pair of slices is numpy's basic slicing, so the part shares memory with `a` and
// a write to it reaches `a` too. The range is half open: from 3 to 6 gives columns 3, 4 and 5.
// Each PySlice_New returns a new reference, which steal takes over.
Obj columns(const Obj& a, long long from, long long to) {
  Obj all = Obj::steal(PySlice_New(nullptr, nullptr, nullptr));
  Obj part = Obj::steal(PySlice_New(integer(from).get(), integer(to).get(), nullptr));
  return a[tuple({all, part})];
}

// Sets the return annotation on a function of a finished class. A property keeps its getter in
// `fget`, and the annotation belongs there, so `property` has to match how the member was defined.
void returns(const Obj& cls, const char* name, const Obj& annotation, bool property) {
  Obj fn = cls.attr(name);
  if (property) fn = fn.attr("fget");
  fn.attr("__annotations__").set_item("return", annotation);
}

// The kernel's notes on the answer (a list of texts; none in a mapping made without them).
Obj notes_of(const Obj& d) {
  // The list exists even when there is nothing to say, so warn_notes can walk `notes` on a result
  // without testing for it.
  Obj out = list();
  if (d.contains("notes"))
    for (const Obj& n : to_vector(d["notes"])) append(out, str(n.str()));
  return out;
}

}  // namespace

// Each of the kernel's notes on a solve as a RuntimeWarning, so that a script hears of them.
void warn_notes(const Obj& result) {
  // Stack level 2 places the warning one Python frame above the running one. Under a filter that
  // turns warnings into errors PyErr_WarnEx returns -1 with the exception set; it is thrown on
  // from here and the notes after it are not issued.
  for (const Obj& n : to_vector(result.attr("notes")))
    if (PyErr_WarnEx(PyExc_RuntimeWarning, n.str().c_str(), 2) < 0) throw error_already_set();
}

// Draws the model at rest and again at y = x + scale * disp. `disp_in` needs one row per node of
// `self` and three columns, as it is added to the node array. The axes are returned so that the
// caller can draw on.
Obj draw(const Obj& self, const Obj& disp_in, Obj scale, Obj ax, const Obj& show, const Obj& title) {
  Obj plt = import("matplotlib.pyplot");
  Obj Poly3DCollection = import("mpl_toolkits.mplot3d.art3d").attr("Poly3DCollection");
  Obj x = self.attr("nodes");
  Array<double> xa = as_array<double>(x);
  const Py_ssize_t nn = xa.rows();
  double size = 0;
  // The model size is the longest extent along one axis, not a diagonal: nodes spanning 2 by 1 by
  // 0 give 2. Without nodes it stays 0.
  for (int k = 0; k < 3 && nn > 0; ++k) {
    double lo = xa(0, k), hi = xa(0, k);
    for (Py_ssize_t i = 1; i < nn; ++i) lo = std::min(lo, xa(i, k)), hi = std::max(hi, xa(i, k));
    size = std::max(size, hi - lo);
  }
  Obj disp = np().attr("asarray")(disp_in, "dtype"_a = "float64");
  Obj mag = np().attr("linalg").attr("norm")(disp, "axis"_a = 1);
  // numpy raises on the maximum of an empty array, hence the test of the length first.
  const double dmax = mag.len() > 0 ? mag.attr("max")().as<double>() : 0.0;
  // The default makes the largest drawn shift a tenth of the model size: size 2 and dmax 0.004
  // give 0.1 * 2 / 0.004 = 50, a shift of 0.2. A model of size 0 counts as size 1, and a dmax of
  // zero or NaN fails the test and gives scale 1.
  if (scale.is_none()) scale = floating(dmax > 0 ? 0.1 * (size > 0 ? size : 1.0) / dmax : 1.0);
  Obj y = add(x, mul(scale, disp));
  // Axes passed in must be 3D ones, because add_collection3d and set_zlim are called on them
  // below.
  if (ax.is_none()) ax = plt.attr("figure")("figsize"_a = tuple({floating(7), floating(5.5)})).attr("add_subplot")("projection"_a = "3d");
  Array<double> ya = as_array<double>(y);
  Array<double> ma = as_array<double>(mag);
  // Colours run from 0 to the largest true displacement, whatever the scale. If nothing moved the
  // range is 0 to 1, so it never has zero width.
  const double top = ma.size() > 0 ? mag.attr("max")().as<double>() : 0.0;
  Obj norm = plt.attr("Normalize")(floating(0.0), floating(top > 0 ? top : 1.0));
  Obj cmap = plt.attr("get_cmap")("viridis");
  auto colour = [&](double v) { return cmap(norm(floating(v))); };
  auto line = [&](const Array<double>& p, long long i, long long j, int k) {
    return list({floating(p(i, k)), floating(p(j, k))});
  };
  // A beam starts with its two node indices. Its deformed line has one colour, that of the mean of
  // the end displacements: 0 and 0.004 are drawn as 0.002.
  for (const Obj& b : to_vector(self.attr("_beams"))) {
    const long long n1 = b[0].as<long long>(), n2 = b[1].as<long long>();
    ax.attr("plot")(line(xa, n1, n2, 0), line(xa, n1, n2, 1), line(xa, n1, n2, 2), "color"_a = "0.75", "lw"_a = 1);
    ax.attr("plot")(line(ya, n1, n2, 0), line(ya, n1, n2, 1), line(ya, n1, n2, 2),
                    "color"_a = colour(0.5 * (ma[std::size_t(n1)] + ma[std::size_t(n2)])), "lw"_a = 2);
  }
  Obj shells = self.attr("_shells");
  if (shells.len() > 0) {
    // The three lists grow together, one entry per shell, so that entry i of `cols` is the face
    // colour of polygon i in `over`.
    Obj under = list(), over = list(), cols = list();
    for (const Obj& s : to_vector(shells)) {
      Obj pu = list(), pd = list();
      double mean = 0;
      for (const Obj& n : to_vector(s[0])) {
        const long long i = n.as<long long>();
        append(pu, list({floating(xa(i, 0)), floating(xa(i, 1)), floating(xa(i, 2))}));
        append(pd, list({floating(ya(i, 0)), floating(ya(i, 1)), floating(ya(i, 2))}));
        // Dividing by 4 makes this a mean only because a shell names four nodes.
        mean += ma[std::size_t(i)] / 4;
      }
      append(under, pu);
      append(over, pd);
      append(cols, colour(mean));
    }
    ax.attr("add_collection3d")(Poly3DCollection(under, "facecolor"_a = "none", "edgecolor"_a = "0.8", "linewidth"_a = 0.4));
    ax.attr("add_collection3d")(Poly3DCollection(over, "facecolors"_a = cols, "edgecolor"_a = "k", "linewidth"_a = 0.2));
  }
  // Equal axes holding both pictures.
  double lo[3], hi[3], r = 0;
  // Both the resting and the displaced points count. The three axes share the largest half extent
  // r but keep their own centres: extents of 2, 1 and 0 give r = 1 and three axes 2 long.
  for (int k = 0; k < 3; ++k) {
    lo[k] = INFINITY, hi[k] = -INFINITY;
    for (Py_ssize_t i = 0; i < nn; ++i) {
      lo[k] = std::min({lo[k], xa(i, k), ya(i, k)});
      hi[k] = std::max({hi[k], xa(i, k), ya(i, k)});
    }
    r = std::max(r, 0.5 * (hi[k] - lo[k]));
  }
  // A single unmoved node, or no node at all, arrives here with r = 0.
  r = std::max(r, 1e-12);
  const char* setters[3] = {"set_xlim", "set_ylim", "set_zlim"};
  for (int k = 0; k < 3; ++k) {
    // Without nodes lo and hi are still opposite infinities, whose sum is NaN, so the centre is
    // set to 0.
    const double c = nn > 0 ? (lo[k] + hi[k]) / 2 : 0.0;
    ax.attr(setters[k])(floating(c - r), floating(c + r));
  }
  ax.attr("set_xlabel")("x");
  ax.attr("set_ylabel")("y");
  ax.attr("set_zlabel")("z");
  // The title carries the scale to three significant digits, as in "Deformed shape (x50)".
  ax.attr("set_title")(str(format("{t} (x{s:.3g})", "t"_a = title.str(), "s"_a = scale)));
  // Lines and faces were given finished colours, so the colour bar needs a mappable of its own. It
  // must use the same norm and colour map, or its labels would not match the picture.
  Obj sm = plt.attr("cm").attr("ScalarMappable")("norm"_a = norm, "cmap"_a = cmap);
  ax.attr("figure").attr("colorbar")(sm, "ax"_a = ax, "shrink"_a = 0.6, "label"_a = "displacement");
  if (show.truthy()) plt.attr("show")();
  return ax;
}

void define_results(Module& m) {
  Obj ndarray = import("numpy").attr("ndarray");
  {
    Class c(m, "StructureResult", {}, "Static result. Arrays are per node unless named after members.");
    c.def("__init__", "self, structure: 'Structure', d: dict", [](Args& a) -> Obj {
      const Obj s = a.self(), d = a["d"];
      s.setattr("structure", a["structure"]);
      // Code that pairs rows with nodes or members has to read `_solved`, as beam_stress and plot
      // do; `structure` is the object passed in and may have changed since.
      s.setattr("_solved", snapshot(a["structure"]));
      s.setattr("u", f64(d["u"], integer(6)));
      s.setattr("reactions", f64(d["reactions"], integer(6)));
      // Indexed by beam, end and component: 24 floats become two beams of two ends with six values
      // each.
      s.setattr("beam_forces", f64(d["beam_forces"], none()).attr("reshape")(-1, 2, 6));
      s.setattr("shell_membrane", f64(d["shell_n"], integer(3)));
      s.setattr("shell_moment", f64(d["shell_m"], integer(3)));
      s.setattr("shell_von_mises_top", f64(d["shell_vm_top"], none()));
      s.setattr("shell_von_mises_bottom", f64(d["shell_vm_bottom"], none()));
      s.setattr("notes", notes_of(d));
      return none();
    });
    c.def_property("displacement", [](Args& a) { return columns(a.self().attr("u"), 0, 3); }, nullptr,
                   "Translations ux, uy, uz per node: a view of the first three columns of u.");
    c.def_property("rotation", [](Args& a) { return columns(a.self().attr("u"), 3, 6); }, nullptr,
                   "Rotations rx, ry, rz per node: a view of the last three columns of u.");
    c.def_property("max_displacement", [](Args& a) -> Obj {
      Array<double> u = as_array<double>(a.self().attr("u"));
      // Starting from 0 gives a model without nodes the answer 0. Rotations do not count: a row
      // starting 3, 4, 0 gives 5 whatever its last three values are.
      double best = 0;
      for (Py_ssize_t i = 0; i < u.rows(); ++i) {
        const double d = std::sqrt(u(i, 0) * u(i, 0) + u(i, 1) * u(i, 1) + u(i, 2) * u(i, 2));
        if (std::isnan(d) || d > best) best = d;  // a NaN wins, as the array maximum would
      }
      return floating(best);
    }, nullptr, "The largest translation of any node.");
    c.def_property("shell_von_mises", [](Args& a) -> Obj {
      const Obj s = a.self();
      return import("numpy").attr("maximum")(s.attr("shell_von_mises_top"), s.attr("shell_von_mises_bottom"));
    }, nullptr, "Larger of the top and bottom face von Mises stress of each shell.");
    c.def("beam_stress", "self", [](Args& a) -> Obj {
      const Obj s = a.self();
      std::vector<Obj> beams = to_vector(s.attr("_solved").attr("_beams"));
      Array<double> f = as_array<double>(s.attr("beam_forces"));
      // The shorter of the member list and the force rows sets the count, so neither is read past
      // its end.
      const std::size_t n = std::min<std::size_t>(beams.size(), std::size_t(f.shape.empty() ? 0 : f.shape[0]));
      Array<double> out = new_array<double>({Py_ssize_t(n)});
      for (std::size_t e = 0; e < n; ++e) {
        const Obj sec = beams[e][2];
        const double area = to_float(sec.attr("area")), iy = to_float(sec.attr("iy")), iz = to_float(sec.attr("iz"));
        // Division of doubles by zero in C++ would go on silently with infinity or NaN; this
        // raises the exception a script expects.
        if (area == 0) throw ZeroDivisionError("float division by zero");
        // Bending about z strains the fibres by their distance along y, so cy goes with iz and cz
        // with iy. A rectangle 0.1 along y and 0.05 along z has area 0.005 and iz 4.17e-6, so cy =
        // sqrt(0.0025) = 0.05, half its height.
        const double cy = std::sqrt(3 * iz / area), cz = std::sqrt(3 * iy / area);
        double best = -INFINITY;
        for (int end = 0; end < 2; ++end) {
          // Twelve values per beam, six per end: the second end of beam 1 starts at 12 + 6 = 18.
          // Slot 0 is the axial force, slots 4 and 5 the moments about y and z.
          const double* r = f.data + 12 * e + 6 * end;
          const double v = std::abs(r[0]) / area + std::abs(r[4]) * cz / iy + std::abs(r[5]) * cy / iz;
          // The order of arguments matters: std::max returns the first when the comparison fails,
          // so a NaN from the first end stays. A NaN from the second end would be lost here, which
          // the next line prevents.
          best = end == 0 ? v : std::max(best, v);
          if (std::isnan(v)) best = v;
        }
        out[e] = best;
      }
      return out.obj;
    }, "Largest axial plus bending stress |N/A| + |My|/Wy + |Mz|/Wz at either end of each\n"
       "        beam, assuming the extreme fibre at sqrt(3 I / A) (exact for a rectangle; use the\n"
       "        member forces for other shapes).\n\n"
       "        The fibre distance is exact for solid rectangles only: it comes out 13 % low for\n"
       "        solid round bars and about 19 % low for the weak axis of an I section, whose\n"
       "        stresses are then underestimated by as much, and up to 22 % high for thin round\n"
       "        tubes.");
    // Hands over the unscaled translations; a `scale` of None is passed on as it is, for the
    // drawing to choose.
    c.def("plot", "self, scale: Optional[float] = None, ax=None, show: bool = False", [](Args& a) -> Obj {
      const Obj s = a.self();
      return s.attr("_solved").attr("_plot")(s.attr("displacement"), a["scale"], a["ax"], a["show"], "Deformed shape");
    }, "Undeformed (grey) and deformed (colour) members in 3D. `scale` defaults to 10 % of\n"
       "        the model size over the largest displacement.");
    Obj cls = c.finish();
    // Annotations can be set only now, since returns looks the members up on the class that finish
    // gives back.
    returns(cls, "displacement", ndarray, true);
    returns(cls, "rotation", ndarray, true);
    returns(cls, "shell_von_mises", ndarray, true);
    returns(cls, "max_displacement", builtin("float"), true);
    returns(cls, "beam_stress", ndarray, false);
  }
  {
    // Entry i of `shapes` belongs to entry i of `frequency_hz`. The frequencies arrive as a
    // sequence of numbers, while each shape is a byte string that f64 turns into an array with six
    // columns per node.
    Class c(m, "StructureModes", {});
    c.def("__init__", "self, structure: 'Structure', d: dict", [](Args& a) -> Obj {
      const Obj s = a.self(), d = a["d"];
      s.setattr("structure", a["structure"]);
      s.setattr("_solved", snapshot(a["structure"]));
      s.setattr("frequency_hz", import("numpy").attr("array")(d["frequency_hz"], "dtype"_a = "float64"));
      Obj shapes = list();
      for (const Obj& b : to_vector(d["shapes"])) append(shapes, f64(b, integer(6)));
      s.setattr("shapes", shapes);
      s.setattr("converged", boolean(d["converged"].truthy()));
      s.setattr("notes", notes_of(d));
      return none();
    });
    c.def("plot", "self, mode: int = 0, scale: Optional[float] = None, ax=None, show: bool = False", [](Args& a) -> Obj {
      const Obj s = a.self(), mode = a["mode"];
      // `mode` counts from 0 while the title counts from 1, so mode 0 is headed "Mode 1". An index
      // past the last shape raises here, before anything is drawn.
      Obj shape = s.attr("shapes")[mode];
      Obj title = str(format("Mode {n}: {f:.4g} Hz", "n"_a = add(mode, integer(1)), "f"_a = s.attr("frequency_hz")[mode]));
      return s.attr("_solved").attr("_plot")(columns(shape, 0, 3), a["scale"], a["ax"], a["show"], title);
    });
    c.finish();
  }
}

}  // namespace kx::structure_module
