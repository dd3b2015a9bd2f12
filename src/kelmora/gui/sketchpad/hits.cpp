// Hit testing: the item under the pointer within PICK_PX screen pixels, points first, then
// dimension texts (found through the canvas), then curves. Distances are the kernel's.
#include <cmath>
#include <limits>

#include "sketchpad.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

double curve_distance(const Obj& sk, const View& view, const Obj& e, double x, double y, const Obj& skipped) {
  std::vector<V2> xy_;
  try {
    Obj t = e["type"];
    if (equals(t, "line")) {
      xy_ = {view.to_screen(xy(sk, e["p1"])), view.to_screen(xy(sk, e["p2"]))};
    } else {
      for (const Obj& p : to_vector(sketch_mod().attr("segment_points")(sk, e, 48)))
        xy_.push_back(view.to_screen(to_v2(p)));
    }
    return polyline_distance(xy_, equals(t, "circle"), x, y);
  } catch (const error_already_set&) {
    if (!clear_error_if(skipped)) throw;
    return std::numeric_limits<double>::infinity();
  }
}

Obj skipped_errors() {
  Obj b = import("builtins");
  return tuple({b.attr("KeyError"), b.attr("ValueError"), b.attr("ZeroDivisionError")});
}

}  // namespace

void add_hits(Class& c) {
  c.def("_curve_distance", "self, e, x, y", [](Args& a) {
    Obj self = a.self();
    return floating(curve_distance(self.attr("sk"), editor_view(self), a["e"], to_float(a["x"]), to_float(a["y"]),
                                   skipped_errors()));
  }, "Screen distance from (x, y) to the outline of the entity e; infinity when it has none.");

  c.def("find", "self, x, y, points=True, curves=True, dims=True, skip=()", [](Args& a) -> Obj {
    Obj self = a.self(), sk = self.attr("sk"), skip = a["skip"];
    const double x = to_float(a["x"]), y = to_float(a["y"]), radius = pick_px();
    const View view = editor_view(self);
    std::vector<Obj> ents = to_vector(sk["entities"]);
    auto skipped = [&](const Obj& id) { return skip.contains(id); };
    if (a["points"].truthy()) {
      std::vector<Obj> ids;
      std::vector<V2> at;
      Obj origin = str(kOrigin);
      if (!skipped(origin)) ids.push_back(origin), at.push_back(view.to_screen({0, 0}));
      for (const Obj& e : ents) {
        if (!equals(e["type"], "point") || skipped(e["id"])) continue;
        ids.push_back(e["id"]);
        at.push_back(view.to_screen({to_float(e["x"]), to_float(e["y"])}));
      }
      const int i = nearest_within(at, x, y, radius);
      if (i >= 0) return ids[i];
    }
    if (a["dims"].truthy()) {
      Obj items = self.attr("_items");
      for (const Obj& item : to_vector(self.attr("canvas").attr("find_overlapping")(x - 2, y - 2, x + 2, y + 2))) {
        Obj key = items.attr("get")(item);
        if (!key.is_none() && key.truthy() && starts_with(key, "dim:")) return key;
      }
    }
    if (!a["curves"].truthy()) return none();
    Obj errs = skipped_errors(), best = none();
    double bound = radius;
    for (const Obj& e : ents) {
      if (equals(e["type"], "point") || skipped(e["id"])) continue;
      const double d = curve_distance(sk, view, e, x, y, errs);
      if (d <= bound) best = e["id"], bound = d;
    }
    return best;
  }, "The item under the pointer: points first, then dimension texts, then curves.");
}

}  // namespace kx::sketchpad
