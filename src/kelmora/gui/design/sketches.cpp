// Sketches over the part: the overlay lines of every sketch the features use (light blue,
// shown while "Show sketches" is on) and of the sketches being worked on (strong blue,
// always), the latter with the outline of their plane and its name.
#include "design.hpp"

using namespace kx::py;

namespace kx::design {
namespace {

// A current sketch that a counted feature also uses is in both line groups, so width and colour
// together have to tell the two apart.
constexpr double kLightWidth = 1.0, kStrongWidth = 2.2;

// None counts the whole feature list. A number is an exclusive end: with upto 3 the features 0, 1
// and 2 are counted.
long long count_of(const Obj& self, const Obj& upto) {
  const long long n = self.attr("feats").len();
  return upto.is_none() ? n : upto.as<long long>();
}

Obj sketch_lines(const Obj& self, const Obj& upto, const Obj& current, const Obj& at) {
  Obj mod = this_mod(), feats = self.attr("feats"), sketches_of = import("kelmora.partfile").attr("sketches_of");
  Obj polylines = mod.attr("sketch_polylines");
  Obj light = list(), strong = list();
  const long long n = count_of(self, upto);
  // Each sketch is resolved at the index of its own feature, so a plane feature further down the
  // list cannot move it. The current sketches below share one index instead.
  for (long long i = 0; i < n; ++i)
    for (const Obj& sk : to_vector(sketches_of(feats[i])))
      for (const Obj& pl : to_vector(polylines(feats, sk, integer(i)))) append(light, pl);
  Obj out = list();
  // An empty group is left out, so the result holds zero, one or two groups, the light one first.
  if (light.truthy()) append(out, tuple({light, mod.attr("SKETCH_LIGHT"), floating(kLightWidth), true_()}));
  if (!current.is_none()) {
    // Without `at`, the current sketches are resolved behind the counted features: with five
    // features and no `upto`, at index 5.
    Obj where = at.is_none() ? integer(n) : at;
    for (const Obj& sk : to_vector(current))
      for (const Obj& pl : to_vector(polylines(feats, sk, where))) append(strong, pl);
    if (strong.truthy()) append(out, tuple({strong, mod.attr("SKETCH_COLOUR"), floating(kStrongWidth), false_()}));
  }
  return out;
}

}  // namespace

void add_sketches(Class& c) {
  c.def(
      "_sketch_lines", "self, upto=None, current=None, at=None",
      [](Args& a) { return sketch_lines(a.self(), a["upto"], a["current"], a["at"]); },
      "The line groups of the sketches that the features before `upto` use (optional, light\n"
      "blue), each on its plane as defined before its own feature, and of the sketches in\n"
      "`current` (always shown, strong blue), their planes resolved before `at`.");
  c.def(
      "show_sketches", "self, upto=None, current=None, at=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), mod = this_mod(), np = import("numpy"), current = a["current"], upto = a["upto"];
        Obj at = a["at"];
        gui::ViewerRef viewer = gui::AppRef::of(self).viewer();
        if (!viewer.is_3d().truthy()) return none();
        Obj planes = list();
        if (!current.is_none() && current.truthy()) {
          // lo and hi become the corners of the box round the part, taken axis by axis from its
          // mesh nodes.
          Obj solid = viewer._solid_or(none()), lo, hi;
          if (!solid.is_none()) {
            Obj nodes = solid["mm"].attr("nodes");
            lo = nodes.attr("min")("axis"_a = 0);
            hi = nodes.attr("max")("axis"_a = 0);
          } else {
            // With no part yet, a cube from -0.05 to 0.05 about the origin stands in, which gives
            // centre 0 and half 0.06.
            lo = np.attr("full")(3, -0.05);
            hi = np.attr("full")(3, 0.05);
          }
          // The same fallback as in sketch_lines, so that a plane's outline and the lines drawn on
          // it are resolved at the same index.
          Obj where = !at.is_none() ? at : integer(count_of(self, upto));
          Obj centre = mul(add(lo, hi), floating(0.5));
          // The longest side of the box times 0.6 makes the square a fifth wider than the part: a
          // longest side of 0.1 gives half 0.06, thus 0.12 across.
          Obj half = floating(0.6 * to_float(builtin("float")(sub(hi, lo).attr("max")())));
          long long k = 0;
          for (const Obj& sk : to_vector(current)) {
            // The number is taken before a sketch can be skipped, so names follow the place in
            // `current`: when sketch 0 has no frame, sketch 1 is still "current:1".
            const long long pos = k++;
            Obj plane = get(sk, "plane", str("XY"));
            Obj fr = get(sk, "frame", none());
            // A frame stored in the sketch wins over its plane's name. Where neither gives one,
            // only the outline is dropped.
            if (fr.is_none() || !fr.truthy()) fr = mod.attr("_frame_of")(self.attr("feats"), plane, where);
            if (fr.is_none()) continue;
            // Work on a copy: the normal and origin set below must not end up in the project's
            // stored sketch.
            fr = builtin("dict")(fr);
            if (!fr.contains("n")) {
              // A stored frame may leave its normal out: the sketch then takes u x v.
              fr.set_item("n", np.attr("cross")(fr["u"], fr["v"]));
            }
            // The offset moves the origin along the normal, so the normal has to be filled in
            // first. Origin (0, 0, 0.01), normal (0, 0, 1) and offset 0.005 give (0, 0, 0.015).
            Obj off = get(sk, "offset", none());
            if (!off.is_none() && to_float(builtin("float")(off)) != 0.0) {
              Obj n = np.attr("asarray")(fr["n"], "dtype"_a = "float");
              Obj o = add(np.attr("asarray")(fr["origin"], "dtype"_a = "float"), mul(builtin("float")(off), n));
              fr.set_item("origin", o.attr("tolist")());
            }
            Obj Q = mod.attr("plane_square")(fr, centre, half);
            append(planes, tuple({add(str("current:"), builtin("str")(integer(pos))), mod.attr("plane_label")(plane),
                                  Q, mod.attr("PLANE_COLOUR")}));
          }
        }
        viewer.overlay("planes"_a = planes, "lines"_a = sketch_lines(self, upto, current, at));
        return none();
      },
      "Draws over the 3D view the sketches of the features before `upto` (while \"Show\n"
      "sketches\" is on) and the sketches in `current` strongly, each with its plane outlined.");
}

}  // namespace kx::design
