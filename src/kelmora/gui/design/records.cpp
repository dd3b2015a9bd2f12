// New feature records: a display name no feature uses yet and the starting parameters of the
// kind from the part description's parameter table, with empty sketches on the chosen plane.
// Nothing is shared with the arguments.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include "design.hpp"
#include "params.hpp"

using namespace kx::py;

namespace kx::design {
namespace {

Obj fl(double v) { return floating(v); }
Obj point(double x, double y, double z) { return list({fl(x), fl(y), fl(z)}); }

}  // namespace

// A key that the parameter table does not list for this kind throws before q is touched, so a
// misspelt key cannot slip into a record.
void put_param(const Obj& q, const Obj& kind, const char* key, const Obj& value) {
  const std::string k = PyUnicode_Check(kind.get()) ? kind.as<std::string>() : std::string();
  if (!partfile::known_param(k, key))
    throw std::logic_error("'" + std::string(key) + "' is not a parameter of a " + k + " feature");
  q.set_item(key, value);
}

// Two ways lead to the answer: a plane made on a face decides by itself, otherwise the bounding
// box of the earlier features is compared with the sketch plane. None means no direction could be
// told, and aim_into_part then keeps the present setting.
Obj entering_reverse(const Obj& feats, long long index, const Obj& kind, const Obj& sk) {
  Obj pf = import("kelmora.partfile"), np = import("numpy");
  // The slice leaves out the feature itself and all later ones, so its own cut cannot influence
  // the box.
  Obj before = builtin("list")(feats).item(builtin("slice")(none(), integer(index)));
  // A plane made on a face has its normal out of the part, whatever else the part's box
  // holds beyond it: a hole drills against the normal, a cut extrudes against it.
  Obj plane = get(sk, "plane", str("XY"));
  for (const Obj& f : to_vector(before)) {
    if (!equals(get(f, "kind", str("")), "plane") || !(get(f, "name", none()) == plane)) continue;
    Obj q = get(f, "params", none());
    // On such a plane a hole gets false, as it already drills against the normal, and a cut gets
    // true.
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
    // Errors derived from Exception count as "no answer"; others, such as KeyboardInterrupt, go on
    // to the caller.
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
  // The three bits of c choose the corner: c = 5 is binary 101 and takes the high x, the low y and
  // the high z.
  for (int c = 0; c < 8; ++c) {
    double s = 0;
    for (int k = 0; k < 3; ++k) {
      const double x = (c >> k) & 1 ? hi[k] : lo[k];
      // The sum is the signed distance of the corner from the sketch plane along n, which has to
      // be a unit vector for the offset to count once. With origin 0, n = (0, 0, 1) and offset
      // 0.02, a corner at z = 0.05 gives 0.03.
      s += (x - o[k] - offset * n[k]) * n[k];
      size = std::max(size, hi[k] - lo[k]);
    }
    smin = std::min(smin, s);
    smax = std::max(smax, s);
  }
  // The tolerance follows the longest edge of the box, so a face touching the plane still counts
  // as lying on it despite rounding.
  const double tol = 1e-6 * size;
  bool ahead;  // the part lies on the side the plane's normal points to
  // For a box from z = 0 to 0.05 and a plane at 0.05 facing up, smin is -0.05 and smax 0: the part
  // lies behind, a hole gets false and a cut true. At 0.02 the range is -0.02 to 0.03, and the
  // result is None.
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
        // The lowest free number is taken, so gaps are filled: with 1 and 3 in use under this
        // label, the new name ends in 2.
        for (long long n = 1;; ++n) {
          name = add(label, add(str(" "), builtin("str")(integer(n))));
          if (!taken.contains(name)) break;
        }
        if (plane.is_none() || !plane.truthy()) plane = str("XY");
        Obj new_sketch = import("kelmora.sketch").attr("new");
        // Each call makes a new sketch, so no two parameters share one.
        auto empty = [&](const Obj& pl, double offset) { return new_sketch(pl, fl(offset)); };
        // The values that follow from where the feature is made.
        auto context = [&](std::string_view what) -> Obj {
          if (what == "sketch") return empty(plane, 0.0);
          // The path must not lie in the profile's plane: "XY" gives "XZ", and every other plane,
          // reference planes included, gives "XY".
          if (what == "path") return empty(str(equals(plane, "XY") ? "XZ" : "XY"), 0.0);
          // The second section is offset by 0.02 so that the two do not coincide.
          if (what == "sections") return list({empty(plane, 0.0), empty(plane, 0.02)});
          if (what == "mode") return str(equals(op, "cut") ? "through" : "blind");
          if (what == "base") return plane;
          if (what == "whole_body") return import("kelmora.partfile").attr("WHOLE_BODY");
          Obj srcs = mod.attr("sources")(feats, kind);  // "source"
          // The last entry is the nearest earlier feature that may be repeated. For a mirror the
          // list starts with the whole body, which is thus chosen only when no feature qualifies.
          return srcs.truthy() ? srcs[-1] : str("");
        };
        Obj q = dict();
        const partfile::KindParams* row =
            PyUnicode_Check(kind.get()) ? partfile::params_of(kind.as<std::string>()) : nullptr;
        using Is = partfile::Start::Is;
        for (const partfile::Param& p : row ? row->params : std::initializer_list<partfile::Param>{}) {
          const partfile::Start& s = p.start;
          switch (s.is) {
            // The key is left out altogether rather than stored as None, so a reader's own default
            // applies.
            case Is::absent: continue;
            case Is::number: q.set_item(p.key, fl(s.x)); break;
            case Is::whole: q.set_item(p.key, integer(static_cast<long long>(s.x))); break;
            case Is::text: q.set_item(p.key, str(s.text)); break;
            case Is::flag: q.set_item(p.key, boolean(s.x != 0)); break;
            case Is::point: q.set_item(p.key, point(s.p[0], s.p[1], s.p[2])); break;
            case Is::empty_list: q.set_item(p.key, list()); break;
            // Here the table's text is not the value but names which one context() has to work
            // out.
            case Is::context: q.set_item(p.key, context(s.text)); break;
          }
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
