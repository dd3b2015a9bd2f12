// Hit testing: the item under the pointer within PICK_PX screen pixels, points first, then
// dimension texts (found through the canvas), then curves. Distances are the kernel's.
#include <cmath>
#include <limits>
#include <unordered_map>

#include "sketchpad.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

using Positions = std::unordered_map<std::string, V2>;

// With a map, points that scan has already read cost no second look at the record; an id missing
// from the map is still read from the sketch, so the map changes the cost and never which ids can
// be resolved.
V2 position(const Positions* at, const Obj& sk, const Obj& id) {
  if (at) {
    auto it = at->find(id.as<std::string>());
    if (it != at->end()) return it->second;
  }
  return xy(sk, id);
}

// The outline is turned into screen pixels before measuring, so the result compares directly with
// a pick radius at any zoom. An error of a kind in `skipped` becomes infinity, which no finite
// bound accepts, so one unreadable entity cannot stop a search over the others.
double curve_distance(const Obj& sk, const View& view, const Obj& e, double x, double y, const Obj& skipped,
                      const Positions* at = nullptr) {
  std::vector<V2> xy_;
  try {
    Obj t = e["type"];
    if (equals(t, "line")) {
      xy_ = {view.to_screen(position(at, sk, e["p1"])), view.to_screen(position(at, sk, e["p2"]))};
    } else {
      for (const Obj& p : to_vector(sketch_mod().attr("segment_points")(sk, e, 48)))
        xy_.push_back(view.to_screen(to_v2(p)));
    }
    // Only a circle is closed, which adds the segment from its last sample back to its first.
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

// One pass splits the entities into points and everything else. point_ids and point_at grow
// together, so one index serves both, and the origin is put in by hand at index 0.
Scan scan(const Obj& sk) {
  Scan s;
  Obj k_type = str("type"), k_id = str("id"), k_x = str("x"), k_y = str("y"), point = str("point");
  s.point_ids.push_back(str(kOrigin));
  s.point_at.push_back({0, 0});
  s.at[kOrigin] = {0, 0};
  for (const Obj& e : to_vector(sk["entities"])) {
    // An entity without a type lands among the curves, where reading e["type"] raises a KeyError
    // that curve_distance turns into infinity.
    Obj t = e.contains(k_type) ? e[k_type] : none();
    if (t == point) {
      Obj id = e[k_id];
      const V2 p{to_float(e[k_x]), to_float(e[k_y])};
      s.point_ids.push_back(id);
      s.point_at.push_back(p);
      // The map is keyed by text, so other ids stay out of it. emplace keeps the first position if
      // an id occurs twice.
      if (id.isinstance(k_id.type())) s.at.emplace(id.as<std::string>(), p);
    } else {
      s.curves.push_back(e);
    }
  }
  return s;
}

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
    const Scan found = scan(sk);
    const bool any_skip = skip.len() > 0;
    Obj key_id = str("id");
    auto skipped = [&](const Obj& id) { return any_skip && skip.contains(id); };
    if (a["points"].truthy()) {
      std::vector<Obj> ids;
      std::vector<V2> at;
      // Skipped points are left out of both lists together, so the index that nearest_within
      // returns still fits `ids`.
      for (size_t i = 0; i < found.point_ids.size(); ++i) {
        if (skipped(found.point_ids[i])) continue;
        ids.push_back(found.point_ids[i]);
        at.push_back(view.to_screen(found.point_at[i]));
      }
      const int i = nearest_within(at, x, y, radius);
      if (i >= 0) return ids[i];
    }
    if (a["dims"].truthy()) {
      Obj items = self.attr("_items");
      // The search box reaches 2 pixels to each side of the pointer, not the pick radius. `skip`
      // is not applied to dimension texts.
      for (const Obj& item : to_vector(self.attr("canvas").attr("find_overlapping")(x - 2, y - 2, x + 2, y + 2))) {
        Obj key = items.attr("get")(item);
        if (!key.is_none() && key.truthy() && starts_with(key, "dim:")) return key;
      }
    }
    if (!a["curves"].truthy()) return none();
    Obj errs = skipped_errors(), best = none();
    double bound = radius;
    for (const Obj& e : found.curves) {
      Obj id = e[key_id];
      if (skipped(id)) continue;
      const double d = curve_distance(sk, view, e, x, y, errs, &found.at);
      // The bound shrinks to the best distance so far. With `<=`, of two curves at 3 pixels the
      // later one in the sketch wins, as it does for points.
      if (d <= bound) best = id, bound = d;
    }
    return best;
  }, "The item under the pointer: points first, then dimension texts, then curves.");
}

}  // namespace kx::sketchpad
