// What a click does with the tools that change what is drawn: fillet and chamfer at a
// corner, trim, offset, mirror about a line, merging two points, linear and circular
// patterns (choose the items, Enter, then place), and projecting a model edge. Each looks
// for its item under the pointer, checks what it can before anything changes, and hands
// the operation to change as one edit.
#include <cmath>
#include <unordered_set>

#include "render.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

Obj find(const Obj& self, double x, double y, bool points, bool curves) {
  return self.attr("find")(x, y, "points"_a = points, "curves"_a = curves, "dims"_a = false);
}
Obj opt(const Obj& self, const char* key, Obj fallback) { return get(self.attr("opts"), key, fallback); }
double opt_float(const Obj& self, const char* key, double fallback) { return to_float(opt(self, key, floating(fallback))); }
long long opt_int(const Obj& self, const char* key, long long fallback) {
  return import("builtins").attr("int")(opt(self, key, integer(fallback))).as<long long>();
}

void corner(const Obj& self, const Obj& tool, double x, double y) {
  Obj pid = find(self, x, y, true, false);
  if (pid.is_none() || equals(pid, kOrigin)) return say(self, gui::N_("Click a corner where two lines meet."));
  const bool fillet = equals(tool, "fillet");
  const double size = opt_float(self, fillet ? "fillet" : "chamfer", 0.0);
  if (!(size > 0)) return say(self, gui::N_("Give the size in the inspector first."));
  kept(self, [=] { sketch_mod().attr(fillet ? "corner_fillet" : "corner_chamfer")(self.attr("sk"), pid, size); },
       fillet ? "fillet" : "chamfer");
}

void trim(const Obj& self, double x, double y) {
  Obj id = find(self, x, y, false, true);
  if (id.is_none()) return;
  Obj near = self.attr("to_sketch")(x, y);
  kept(self, [=] { sketch_mod().attr("trim")(self.attr("sk"), id, near); }, "trim");
}

void offset(const Obj& self, double x, double y) {
  Obj id = find(self, x, y, false, true);
  if (id.is_none()) return;
  Obj sk = self.attr("sk");
  Obj e = entity(sk, id);
  Obj t = e["type"];
  if (!equals(t, "line") && !equals(t, "arc") && !equals(t, "circle")) return;
  double d = opt_float(self, "offset", 0.0);
  if (opt(self, "reverse", false_()).truthy()) d = -d;
  if (d == 0) return;
  if (equals(t, "circle")) {
    const double r = to_float(e["r"]) - d;
    // An inward offset by the radius or more would leave a circle without size.
    if (!(r > 0)) return say(self, gui::N_("The offset is as large as the circle: give a smaller distance."));
    Obj centre = e["c"];
    kept(self, [=] { sketch_mod().attr("add_circle")(self.attr("sk"), centre, r); }, "offset");
    return;
  }
  Obj chain = this_mod().attr("chain_of")(sk, id);
  // Tried on a copy first, so that the refusal of a distance too large reads as a sentence
  // of the interface, in its language.
  try {
    sketch_mod().attr("offset_entities")(import("copy").attr("deepcopy")(sk), chain, d);
  } catch (const error_already_set&) {
    py::Obj err = take_error_if(PyExc_ValueError);
    if (err.is_null()) throw;
    if (err.str().find("too large") != std::string::npos)
      return say(self, gui::N_("The offset is too large for this contour: a side would vanish. Give a smaller distance."));
  }
  kept(self, [=] { sketch_mod().attr("offset_entities")(self.attr("sk"), chain, d); }, "offset");
}

void mirror(const Obj& self, double x, double y) {
  Obj id = find(self, x, y, false, true);
  Obj chosen = list();
  for (const Obj& k : to_vector(self.attr("selection")))
    if (!starts_with(k, "dim:") && k != id && !equals(k, kOrigin)) append(chosen, k);
  if (id.is_none() || kind(self.attr("sk"), id) != "line")
    return say(self, gui::N_("Click the line to mirror about."));
  if (chosen.len() == 0) return say(self, gui::N_("Select what to mirror first, then click the line to mirror about."));
  if (!kept(self, [=] { sketch_mod().attr("mirror_entities")(self.attr("sk"), chosen, id); }, "mirror")) return;
  // The mirrored items are no longer selected, on the canvas and in the panel alike.
  self.setattr("selection", list());
  self.attr("redraw")();
  self.attr("on_change")();
}

void merge(const Obj& self, const Obj& st, double x, double y) {
  Obj pid = find(self, x, y, true, false);
  if (pid.is_none()) return say(self, gui::N_("Click a point."));
  if (!st.contains("a")) {
    Obj s = dict();
    s.set_item("a", pid);
    self.setattr("state", s);
    say(self, gui::N_("Now click the point to merge it with."));
    self.attr("redraw")();
    return;
  }
  Obj first = st["a"];
  if (pid == first) return;
  self.setattr("state", dict());
  const bool origin = equals(pid, kOrigin);
  Obj keep = origin ? pid : first, gone = origin ? first : pid;
  // A refused merge keeps its reason in the status line; the prompt returns after a kept one.
  if (kept(self, [=] { this_mod().attr("merge_point")(self.attr("sk"), gone, keep); }, "merge"))
    say(self, gui::N_("Click a point."));
}

// The items a pattern repeats: the selection less dimensions and the origin, and less the
// ends and centres of selected curves.
Obj pattern_items(const Obj& self) {
  Obj sk = self.attr("sk");
  std::vector<Obj> keys;
  for (const Obj& k : to_vector(self.attr("selection")))
    if (!starts_with(k, "dim:") && !equals(k, kOrigin)) keys.push_back(k);
  std::unordered_set<std::string> carried;
  for (const Obj& k : keys) {
    if (kind(sk, k) == "point") continue;
    Obj e = entity(sk, k);
    for (const Obj& p : to_vector(this_mod().attr("endpoints")(e))) carried.insert(p.str());
    if (e.contains("c")) carried.insert(e["c"].str());
  }
  Obj out = list();
  for (const Obj& k : keys)
    if (!(kind(sk, k) == "point" && carried.count(k.str()))) append(out, k);
  return out;
}

void pattern(const Obj& self, const Obj& st, const Obj& tool, double x, double y) {
  if (!equals(get(st, "phase"), "place")) {
    Obj hit = self.attr("find")(x, y, "dims"_a = false);
    if (hit.is_none() || equals(hit, kOrigin)) return;
    Obj sel = self.attr("selection");
    if (sel.contains(hit)) sel.attr("remove")(hit);
    else append(sel, hit);
    self.attr("redraw")();
    self.attr("on_change")();
    return;
  }
  Obj items = pattern_items(self);
  Obj p = self.attr("pick")(x, y);
  const V2 uv = pick_uv(p);
  bool done;
  if (equals(tool, "pattern_linear")) {
    if (!st.contains("a")) {
      st.set_item("a", p);
      self.attr("redraw")();
      return;
    }
    const V2 a = pick_uv(st["a"]);
    const V2 step{uv.u - a.u, uv.v - a.v};
    if (step.u == 0 && step.v == 0) return;
    const long long count = opt_int(self, "count", 3);
    done = kept(self, [=] {
      sketch_mod().attr("linear_pattern")(self.attr("sk"), items, tuple({floating(step.u), floating(step.v)}), count);
    }, "pattern");
  } else {
    const long long count = opt_int(self, "count_c", 6);
    const double angle = opt_float(self, "angle", 360.0);
    done = kept(self, [=] {
      sketch_mod().attr("circular_pattern")(self.attr("sk"), items, tuple({floating(uv.u), floating(uv.v)}), count,
                                            angle);
    }, "pattern");
  }
  if (!done) return;
  self.setattr("selection", list());
  self.setattr("state", dict());
  say(self, gui::N_("Click what to repeat (each click adds to the selection), then Enter."));
}

void project(const Obj& self, double x, double y) {
  const View view = editor_view(self);
  Obj best = none();
  double bound = pick_px();
  for (const Obj& ref : to_vector(self.attr("refs"))) {
    Obj model = ref[1];
    if (model.is_none()) continue;
    std::vector<V2> q;
    for (const Obj& p : to_vector(ref[0])) q.push_back(view.to_screen(to_v2(p)));
    if (q.size() < 2) continue;
    const double d = reference_distance(q, x, y);
    if (d <= bound) best = model, bound = d;
  }
  if (best.is_none()) return say(self, gui::N_("Click an edge of the model (drawn in grey)."));
  kept(self, [=] { sketch_mod().attr("project_polyline")(self.attr("sk"), best); }, "project");
}

}  // namespace

bool is_modify(const Obj& t) {
  for (const char* k : {"pattern_linear", "pattern_circular", "merge", "fillet", "chamfer", "trim", "offset", "mirror",
                        "project", "dimension"})
    if (equals(t, k)) return true;
  return false;
}

void modify_click(const Obj& self, const Obj& st, const Obj& tool, double x, double y) {
  if (equals(tool, "pattern_linear") || equals(tool, "pattern_circular")) return pattern(self, st, tool, x, y);
  if (equals(tool, "merge")) return merge(self, st, x, y);
  if (equals(tool, "fillet") || equals(tool, "chamfer")) return corner(self, tool, x, y);
  if (equals(tool, "trim")) return trim(self, x, y);
  if (equals(tool, "offset")) return offset(self, x, y);
  if (equals(tool, "mirror")) return mirror(self, x, y);
  if (equals(tool, "project")) return project(self, x, y);
  if (equals(tool, "dimension")) return dimension_click(self, st, x, y);
}

}  // namespace kx::sketchpad
