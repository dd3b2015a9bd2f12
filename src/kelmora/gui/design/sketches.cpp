// Sketches over the part: the overlay lines of every sketch the features use (light blue,
// shown while "Show sketches" is on) and of the sketches being set up (strong blue, always),
// the latter with the outline of their plane.
#include "design.hpp"

using namespace kx::py;

namespace kx::design {
namespace {

constexpr double kLightWidth = 1.0, kStrongWidth = 2.0;

Obj sketch_lines(const Obj& self, const Obj& upto, const Obj& current, const Obj& at) {
  Obj mod = this_mod(), feats = self.attr("feats"), sketches_of = import("kelmora.partfile").attr("sketches_of");
  Obj light = list(), strong = list();
  const long long n = feats.len();
  const long long end = upto.is_none() ? n : std::min(n, upto.as<long long>());
  for (long long i = 0; i < end; ++i)
    for (const Obj& sk : to_vector(sketches_of(feats[i])))
      for (const Obj& pl : to_vector(mod.attr("sketch_polylines")(feats, sk, integer(i)))) append(light, pl);
  if (!current.is_none())
    for (const Obj& sk : to_vector(current))
      for (const Obj& pl : to_vector(mod.attr("sketch_polylines")(feats, sk, at))) append(strong, pl);
  Obj out = list();
  if (light.truthy()) append(out, tuple({light, mod.attr("SKETCH_LIGHT"), floating(kLightWidth), true_()}));
  if (strong.truthy()) append(out, tuple({strong, mod.attr("SKETCH_COLOUR"), floating(kStrongWidth), false_()}));
  return out;
}

}  // namespace

void add_sketches(Class& c) {
  c.def(
      "_sketch_lines", "self, upto, current, at=None",
      [](Args& a) { return sketch_lines(a.self(), a["upto"], a["current"], a["at"]); },
      "The overlay lines of the sketches that the features before `upto` use (optional, light\n"
      "blue) and of the sketches in `current` (always shown, strong blue).");
  c.def(
      "show_sketches", "self, upto=None, current=None, at=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), mod = this_mod(), current = a["current"], planes = list(), seen = builtin("set")();
        if (!current.is_none()) {
          Obj origin = list({floating(0), floating(0), floating(0)});
          for (const Obj& sk : to_vector(current)) {
            Obj name = get(sk, "plane", str("XY"));
            if (seen.contains(name)) continue;
            seen.attr("add")(name);
            Obj fr = mod.attr("_frame_of")(self.attr("feats"), name, a["at"]);
            if (fr.is_none()) continue;
            Obj sq = mod.attr("plane_square")(fr, fr["origin"], 0.04);
            append(planes, tuple({add(str("plane:"), name), mod.attr("plane_label")(name), sq, mod.attr("PLANE_COLOUR")}));
          }
        }
        self.attr("app").attr("viewer").attr("overlay")("planes"_a = planes,
                                                        "lines"_a = sketch_lines(self, a["upto"], current, a["at"]));
        return none();
      },
      "Draws the sketches over the part shown: those of the features before `upto` while \"Show\n"
      "sketches\" is on, and `current` strongly with the outline of its plane.");
}

}  // namespace kx::design
