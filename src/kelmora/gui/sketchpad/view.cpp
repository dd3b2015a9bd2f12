// The editor's view: one scale and one offset with v turned over, fitted to the sketch on
// the first layout and on request, zoomed about the pointer and panned with the middle
// button. The arithmetic is the kernel's.
#include "sketchpad.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

// The view lives in three attributes of the Python object and is read anew for each use, so a
// change made from Python counts at once.
View view_of(const Obj& self) {
  return {to_float(self.attr("scale")), to_float(self.attr("origin_x")), to_float(self.attr("origin_y"))};
}

// Does not redraw; the caller does that once the view is complete.
void store(const Obj& self, const View& v) {
  self.setattr("scale", v.scale);
  self.setattr("origin_x", v.ox);
  self.setattr("origin_y", v.oy);
}

// The sketch positions of the entities (points, and curves sampled at 24 steps); entities
// that cannot be sampled add nothing.
std::vector<V2> entity_points(const Obj& sk) {
  Obj seg = sketch_mod().attr("segment_points");
  std::vector<V2> pts;
  Obj b = import("builtins");
  // Just these three errors mean an entity that cannot be sampled. Others are passed on to the
  // caller.
  Obj skipped = tuple({b.attr("KeyError"), b.attr("ValueError"), b.attr("ZeroDivisionError")});
  for (const Obj& e : to_vector(sk["entities"])) {
    try {
      if (equals(get(e, "type"), "point")) {
        pts.push_back(xy(sk, e["id"]));
        continue;
      }
      // Gathered apart from pts, so a curve that fails halfway leaves none of its points behind.
      std::vector<V2> along;
      for (const Obj& p : to_vector(seg(sk, e, 24))) along.push_back(to_v2(p));
      pts.insert(pts.end(), along.begin(), along.end());
    } catch (const error_already_set&) {
      if (!clear_error_if(skipped)) throw;
    }
  }
  return pts;
}

}  // namespace

View editor_view(const Obj& self) { return view_of(self); }

void add_view(Class& c) {
  c.def("_first_fit", "self, e=None", [](Args& a) -> Obj {
    Obj self = a.self();
    // Before its first layout a Tk window reports a width of 1, and fitting to that would give a
    // useless scale. Until the canvas is wider than 20 pixels the fit is put off.
    if (!self.attr("_fitted").truthy() && self.attr("canvas").attr("winfo_width")().as<long long>() > 20) {
      self.setattr("_fitted", true);
      // fit redraws by itself, so either branch paints once.
      self.attr("fit")();
    } else {
      self.attr("redraw")();
    }
    return none();
  }, "On every size change: the first usable size fits the view, later ones redraw.");

  c.def("fit", "self", [](Args& a) -> Obj {
    Obj self = a.self(), sk = self.attr("sk");
    // Points from entities, references and dimension texts go into one list, and the kernel's fit
    // sees no difference between them.
    std::vector<V2> pts = entity_points(sk);
    for (const Obj& r : to_vector(self.attr("refs")))
      for (const Obj& p : to_vector(r[0])) pts.push_back(to_v2(p));
    // The texts of dimensions placed by the user belong to the picture too.
    Obj dims = get(sk, "dims", list());
    if (!dims.is_none())
      for (const Obj& d : to_vector(dims)) {
        // The position may be missing, None or a pair; only a pair adds to the extent.
        Obj pos = get(d, "pos");
        if (!pos.is_null() && !pos.is_none() && pos.len() == 2) pts.push_back(to_v2(pos));
      }
    Obj canvas = self.attr("canvas");
    store(self, kx::sketchpad::fit(pts, to_float(canvas.attr("winfo_width")()), to_float(canvas.attr("winfo_height")())));
    self.attr("redraw")();
    return none();
  }, "Fits the sketch, its origin, the reference geometry and the placed dimension texts into\n"
     "the canvas, then redraws.");

  // Works in canvas pixels: the sketch is sampled again, taken through the present view and
  // compared with the canvas. An empty sketch never causes a fit.
  c.def("_keep_in_view", "self, small=False", [](Args& a) -> Obj {
    Obj self = a.self(), canvas = self.attr("canvas");
    const double w = to_float(canvas.attr("winfo_width")()), h = to_float(canvas.attr("winfo_height")());
    const View v = view_of(self);
    double lo_u = 0, hi_u = 0, lo_v = 0, hi_v = 0;
    bool any = false;
    for (const V2& p : entity_points(self.attr("sk"))) {
      const V2 at = v.to_screen(p);
      // One position outside is enough, and the rest are not looked at. The edge itself counts as
      // inside; the negated test also sends a position that is not a number to the fit.
      if (!(at.u >= 0 && at.u <= w && at.v >= 0 && at.v <= h)) {
        self.attr("fit")();
        return true_();
      }
      // The first position sets all four bounds; starting from zero would wrongly take the canvas
      // corner into the extent.
      lo_u = any ? std::min(lo_u, at.u) : at.u, hi_u = any ? std::max(hi_u, at.u) : at.u;
      lo_v = any ? std::min(lo_v, at.v) : at.v, hi_v = any ? std::max(hi_v, at.v) : at.v;
      any = true;
    }
    // Shrunk to a speck (a huge size taken back): fitted again too.
    if (a["small"].truthy() && any && w > 20 && h > 20 && std::max((hi_u - lo_u) / w, (hi_v - lo_v) / h) < 0.25) {
      // The larger share decides, so a long thin sketch is left alone. On a canvas of 800 x 600,
      // an extent of 160 x 120 gives 0.2 and is fitted, while 160 x 300 gives 0.5 and stays.
      self.attr("fit")();
      return true_();
    }
    return false_();
  }, "Fits the view when a change (a new size given to a dimension) took some of the sketch off\n"
     "the canvas, and with small also when it left the sketch a small part of the canvas (under\n"
     "a quarter of its width and height); True when it did.");

  c.def("to_screen", "self, uv", [](Args& a) {
    V2 s = view_of(a.self()).to_screen(to_v2(a["uv"]));
    return tuple({floating(s.u), floating(s.v)});
  }, "The canvas position (x, y) of the sketch position uv.");

  c.def("to_sketch", "self, x, y", [](Args& a) {
    return uv_obj(view_of(a.self()).to_sketch(to_float(a["x"]), to_float(a["y"])));
  }, "The sketch position (u, v) under the canvas position (x, y).");

  c.def("_zoom_at", "self, x, y, f", [](Args& a) -> Obj {
    // The kernel works out scale and origin together, and both are stored before the redraw.
    store(a.self(), zoom_at(view_of(a.self()), to_float(a["x"]), to_float(a["y"]), to_float(a["f"])));
    a.self().attr("redraw")();
    return none();
  }, "Scales the view by f about the canvas position (x, y), within the scale's bounds.");

  c.def("_pan_start", "self, e", [](Args& a) -> Obj {
    Obj self = a.self(), e = a["e"];
    // The order is pointer x, pointer y, origin x, origin y; _pan_move reads them by index.
    self.setattr("_pan", tuple({e.attr("x"), e.attr("y"), self.attr("origin_x"), self.attr("origin_y")}));
    return none();
  }, "The middle button went down: remembers where, with the view's origin.");

  c.def("_pan_move", "self, e", [](Args& a) -> Obj {
    Obj self = a.self(), e = a["e"], pan = self.attr("_pan");
    // Counted from the press, not from the last move, so rounding does not build up and a skipped
    // event does no harm. Pressed at x = 100 with the origin at 40, a pointer at 130 puts the
    // origin at 70.
    self.setattr("origin_x", to_float(pan[2]) + to_float(e.attr("x")) - to_float(pan[0]));
    self.setattr("origin_y", to_float(pan[3]) + to_float(e.attr("y")) - to_float(pan[1]));
    self.attr("redraw")();
    return none();
  }, "The drawing follows the pointer while the middle button is held.");
}

}  // namespace kx::sketchpad
