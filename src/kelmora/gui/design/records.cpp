// New feature records: a display name no feature uses yet and the starting parameters of the
// kind, with empty sketches on the chosen plane. Nothing is shared with the arguments.
#include <algorithm>
#include <cmath>

#include "design.hpp"

using namespace kx::py;

namespace kx::design {
namespace {

Obj fl(double v) { return floating(v); }
Obj point(double x, double y, double z) { return list({fl(x), fl(y), fl(z)}); }

}  // namespace

Obj entering_reverse(const Obj& feats, long long index, const Obj& kind, const Obj& sk) {
  Obj pf = import("kelmora.partfile"), np = import("numpy");
  Obj before = builtin("list")(feats).item(builtin("slice")(none(), integer(index)));
  // A plane made on a face has its normal out of the part, whatever else the part's box
  // holds beyond it: a hole drills against the normal, a cut extrudes against it.
  Obj plane = get(sk, "plane", str("XY"));
  for (const Obj& f : to_vector(before)) {
    if (!equals(get(f, "kind", str("")), "plane") || !(get(f, "name", none()) == plane)) continue;
    Obj q = get(f, "params", none());
    if (!q.is_none() && get(q, "face", false_()).truthy() && equals(get(q, "how", str("")), "points"))
      return boolean(!equals(kind, "hole"));
  }
  Obj g = dict();
  g.set_item("features", deepcopy(before));
  if (!has_material(g)) return none();
  Obj box;
  try {
    box = pf.attr("body_bbox")(g, 3);
  } catch (const error_already_set&) {
    if (!clear_error_if(PyExc_Exception)) throw;
    return none();
  }
  Obj fr = pf.attr("plane_frame")(feats, get(sk, "plane", str("XY")), integer(index));
  std::vector<double> lo = np.attr("asarray")(box[0], "dtype"_a = "float").attr("tolist")().as<std::vector<double>>();
  std::vector<double> hi = np.attr("asarray")(box[1], "dtype"_a = "float").attr("tolist")().as<std::vector<double>>();
  std::vector<double> o = np.attr("asarray")(fr["origin"], "dtype"_a = "float").attr("tolist")().as<std::vector<double>>();
  std::vector<double> n = np.attr("asarray")(fr["n"], "dtype"_a = "float").attr("tolist")().as<std::vector<double>>();
  const double offset = to_float(builtin("float")(get(sk, "offset", floating(0.0))));
  double smin = INFINITY, smax = -INFINITY, size = 0;
  for (int c = 0; c < 8; ++c) {
    double s = 0;
    for (int k = 0; k < 3; ++k) {
      const double x = (c >> k) & 1 ? hi[k] : lo[k];
      s += (x - o[k] - offset * n[k]) * n[k];
      size = std::max(size, hi[k] - lo[k]);
    }
    smin = std::min(smin, s);
    smax = std::max(smax, s);
  }
  const double tol = 1e-6 * size;
  bool ahead;  // the part lies on the side the plane's normal points to
  if (smin >= -tol && smax > tol) ahead = true;
  else if (smax <= tol && smin < -tol) ahead = false;
  else return none();
  // A hole drills against the normal unless reversed; an extrusion goes along it.
  return boolean(equals(kind, "hole") ? ahead : !ahead);
}

void add_records(Module& m) {
  m.def(
      "entering_reverse", "feats, index, kind, sketch",
      [](Args& a) { return entering_reverse(a["feats"], a["index"].as<long long>(), a["kind"], a["sketch"]); },
      "The \"reverse\" setting with which a hole or an extruded cut of `kind` sketched on\n"
      "`sketch`'s plane, at `index` in feats, goes into the part before it: against the normal\n"
      "of a plane made on a face, which points out of the part; else None when the plane cuts\n"
      "through the part's box or there is no part yet.");
  m.def(
      "new_feature", "kind, op, feats, plane",
      [](Args& a) -> Obj {
        Obj mod = this_mod(), kind = a["kind"], op = a["op"], feats = a["feats"], plane = a["plane"];
        Obj label = gui::tr(mod.attr("KIND_LABEL").item(kind));
        Obj taken = builtin("set")();
        for (const Obj& f : to_vector(feats))
          if (f.contains("name")) taken.attr("add")(f.item("name"));
        Obj name;
        for (long long n = 1;; ++n) {
          name = add(label, add(str(" "), builtin("str")(integer(n))));
          if (!taken.contains(name)) break;
        }
        if (plane.is_none() || !plane.truthy()) plane = str("XY");
        Obj new_sketch = import("kelmora.sketch").attr("new");
        auto empty = [&](const Obj& pl, double offset) { return new_sketch(pl, fl(offset)); };
        Obj q = dict();
        for (const char* k : {"extrude", "revolve", "rib", "hole"})
          if (equals(kind, k)) q.set_item("sketch", empty(plane, 0.0));
        auto set = [&](const char* k, const Obj& v) { q.set_item(k, v); };
        if (equals(kind, "extrude")) {
          set("depth", fl(0.01));
          set("mode", str(equals(op, "cut") ? "through" : "blind"));
          set("reverse", false_());
          set("draft", fl(0.0));
        } else if (equals(kind, "revolve")) {
          set("axis", str("v"));
          set("angle", fl(360.0));
          set("u1", fl(0.0));
          set("v1", fl(0.0));
          set("u2", fl(0.0));
          set("v2", fl(1.0));
        } else if (equals(kind, "sweep")) {
          set("sketch", empty(plane, 0.0));
          set("path", empty(str(equals(plane, "XY") ? "XZ" : "XY"), 0.0));
        } else if (equals(kind, "loft")) {
          set("sections", list({empty(plane, 0.0), empty(plane, 0.02)}));
          set("ruled", false_());
        } else if (equals(kind, "rib")) {
          set("thickness", fl(0.002));
          set("depth", fl(0.01));
          set("side", str("both"));
          set("reverse", false_());
        } else if (equals(kind, "hole")) {
          set("type", str("simple"));
          set("size", str("M6"));
          set("fit", str("normal"));
          set("end", str("through"));
          set("depth", fl(0.01));
          set("reverse", false_());
        } else if (equals(kind, "fillet")) {
          set("radius", fl(0.002));
          set("edges", list());
        } else if (equals(kind, "chamfer")) {
          set("distance", fl(0.002));
          set("edges", list());
        } else if (equals(kind, "shell")) {
          set("thickness", fl(0.002));
          set("outward", false_());
          set("faces", list());
        } else if (equals(kind, "pattern_linear") || equals(kind, "pattern_circular")) {
          Obj srcs = mod.attr("sources")(feats, kind);
          set("source", srcs.truthy() ? srcs[-1] : str(""));
          if (equals(kind, "pattern_linear")) {
            set("dx", fl(1.0));
            set("dy", fl(0.0));
            set("dz", fl(0.0));
            set("spacing", fl(0.02));
            set("count", integer(3));
          } else {
            for (const char* k : {"x", "y", "z", "ax", "ay"}) set(k, fl(0.0));
            set("az", fl(1.0));
            set("count", integer(4));
            set("angle", fl(360.0));
          }
        } else if (equals(kind, "mirror")) {
          set("source", import("kelmora.partfile").attr("WHOLE_BODY"));
          set("plane", str("YZ"));
          set("offset", fl(0.0));
        } else if (equals(kind, "plane")) {
          set("how", str("offset"));
          set("base", plane);
          set("distance", fl(0.01));
          set("axis", str("u"));
          set("angle", fl(30.0));
          set("p1", point(0, 0, 0));
          set("p2", point(0.01, 0, 0));
          set("p3", point(0, 0.01, 0));
        } else if (equals(kind, "axis")) {
          set("p1", point(0, 0, 0));
          set("p2", point(0, 0, 0.01));
        }
        Obj rec = dict();
        rec.set_item("name", name);
        rec.set_item("kind", kind);
        rec.set_item("op", op);
        rec.set_item("params", q);
        return rec;
      },
      "A new feature record of `kind`: the first free name (label and number), the starting\n"
      "parameters, and empty sketches on `plane` (\"XY\" for None).");
}

}  // namespace kx::design
