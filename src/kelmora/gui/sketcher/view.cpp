// The view of the canvas: sketch metres to canvas pixels and back, the extent of the
// sketch, the default and typed grid steps, Fit, wheel zoom about the pointer, panning, and
// snapping the pointer to key points and to the grid.
#include <cmath>

#include "sketcher.hpp"

using namespace kx::py;

namespace kx::sketcher {
namespace {

// (lo, hi) corners of the usable shapes' outlines and the non-empty references.
bool extent(const Obj& self, double lo[2], double hi[2]) {
  // Until the first point is taken, lo and hi hold nothing. The first non-empty outline or
  // reference seeds both corners from its own first point, so a sketch far from the origin does
  // not get the origin drawn into its box.
  bool any = false;
  auto take = [&](const Obj& pts) {
    Array<double> a = as_array<double>(pts);
    // The points are read as one flat run u0, v0, u1, v1 and so on. The test on i + 1 leaves out a
    // last number that has no partner.
    for (size_t i = 0; i + 1 < a.size(); i += 2)
      for (int k = 0; k < 2; ++k) {
        double c = a.data[i + k];
        if (!any && i == 0) lo[k] = hi[k] = c;
        lo[k] = std::min(lo[k], c);
        hi[k] = std::max(hi[k], c);
      }
    if (a.size() >= 2) any = true;
  };
  for (const Obj& e : to_vector(self.attr("sk")["entities"])) {
    Obj o = outline_or_none(e);
    if (!o.is_none()) take(o);
  }
  for (const Obj& ref : to_vector(self.attr("refs"))) {
    // Item 1 of a reference holds its points. They are made a float array first, so that len()
    // counts points and an empty reference is passed over.
    Obj pts = import("numpy").attr("asarray")(ref[1], "dtype"_a = builtin("float"));
    if (pts.len() > 0) take(pts);
  }
  // An empty sketch gets a box of 0.1 m about the origin, so the callers have a real size to work
  // with: Fit shows that square and the default step is taken from a span of 0.1 m.
  if (!any) {
    lo[0] = lo[1] = -0.05;
    hi[0] = hi[1] = 0.05;
  }
  return any;
}

double default_step(const Obj& self) {
  double lo[2], hi[2];
  extent(self, lo, hi);
  // A lower corner that is infinite or not a number would give a meaningless span, so the span of
  // an empty sketch, 0.1 m, stands in. By the rule of _default_grid, a twentieth of that is 0.005
  // and the step 0.001 m.
  double span = std::isfinite(lo[0]) && std::isfinite(lo[1]) ? std::max(hi[0] - lo[0], hi[1] - lo[1]) : 0.1;
  return default_grid(span);
}

}  // namespace

void add_view(Class& c) {
  c.def(
      "to_screen", "self, p",
      [](Args& a) -> Obj {
        View v = view_of(a.self());
        double x, y;
        v.to_screen(fl(a["p"][0]), fl(a["p"][1]), x, y);
        return tuple({floating(x), floating(y)});
      },
      "Canvas pixels (x, y) of the sketch point p (metres).");
  c.def(
      "to_world", "self, x, y",
      [](Args& a) -> Obj {
        View v = view_of(a.self());
        double u, w;
        v.to_world(fl(a["x"]), fl(a["y"]), u, w);
        return point(u, w);
      },
      "The sketch point (u, v) in metres under canvas pixels (x, y).");
  c.def(
      "_extent", "self",
      [](Args& a) -> Obj {
        double lo[2], hi[2];
        extent(a.self(), lo, hi);
        return tuple({point(lo[0], lo[1]), point(hi[0], hi[1])});
      },
      "Lower-left and upper-right corners of the shapes and references, metres.");
  c.def(
      "_default_grid", "self", [](Args& a) { return floating(default_step(a.self())); },
      "The largest power of ten not above a twentieth of the sketch's larger side.");
  c.def(
      "grid_step", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        try {
          double v = fl(builtin("str")(self.attr("grid").attr("get")()).attr("strip")());
          double si = fl(widgets().attr("units")().attr("to_si")(floating(v), "length"));
          // An infinite step is no grid: like zero or text, it gives the default step.
          if (si > 0 && std::isfinite(si)) return floating(si);
        } catch (const error_already_set&) {
          // Only a ValueError, as from text that is no number, leads on to the default step. Other
          // Python errors go up to the caller.
          if (!clear_error_if(Obj::borrow(PyExc_ValueError))) throw;
        }
        return self.attr("_default_grid")();
      },
      "The grid step in metres: the grid field's value, or the default step.");
  c.def(
      "fit", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), canvas = self.attr("canvas");
        double lo[2], hi[2];
        extent(self, lo, hi);
        // A lone point or a level line has no width or height. The floor of 1e-9 m keeps the
        // divisions below finite, and clamp_scale then brings down the huge scale that comes of
        // it.
        double su = std::max(hi[0] - lo[0], 1e-9), sv = std::max(hi[1] - lo[1], 1e-9);
        // Tk gives a size of 1 pixel for a canvas not yet laid out, so a fit made that early
        // reckons with at least 200.
        double W = std::max(canvas.attr("winfo_width")().as<double>(), 200.0);
        double H = std::max(canvas.attr("winfo_height")().as<double>(), 200.0);
        // The tighter direction decides. A sketch of 0.1 by 0.05 m on 800 by 600 pixels gives 8000
        // and 12000, so the scale is 6400 pixels per metre before clamping and the width fills 640
        // pixels.
        self.setattr("scale", floating(clamp_scale(0.8 * std::min(W / su, H / sv))));
        self.setattr("centre", point((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2));
        return self.attr("redraw")();
      },
      "Shows the whole sketch with a margin.");
  c.def(
      "_zoom", "self, f, x, y",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // This must be read before the scale changes. With 1000 pixels per metre and the pointer
        // 100 pixels right of the centre, p is 0.1 m from it; after f = 2, q is 0.05 m, so the
        // centre moves by 0.05 m. As q comes from the clamped scale, a zoom stopped at the limit
        // does not shift the view.
        Obj p = self.attr("to_world")(a["x"], a["y"]);
        self.setattr("scale", floating(clamp_scale(fl(self.attr("scale")) * fl(a["f"]))));
        Obj q = self.attr("to_world")(a["x"], a["y"]);
        Obj c = self.attr("centre");
        // The centre is changed in place here, so whoever keeps an earlier centre needs a copy of
        // it.
        c.set_item(0, floating(fl(c[0]) + fl(p[0]) - fl(q[0])));
        c.set_item(1, floating(fl(c[1]) + fl(p[1]) - fl(q[1])));
        return self.attr("redraw")();
      },
      "Zooms by f keeping the sketch point under (x, y) in place.");
  c.def(
      "_pan_start", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), e = a["e"];
        // The copy keeps the starting centre apart from later changes made in place by _zoom.
        self.setattr("_pan", tuple({e.attr("x"), e.attr("y"), self.attr("centre").attr("copy")()}));
        return none();
      },
      "Remembers where a pan began.");
  c.def(
      "_pan_move", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), e = a["e"], pan = self.attr("_pan");
        double s = fl(self.attr("scale"));
        Obj c0 = pan[2];
        // Each move is reckoned from the start of the pan, not from the last event, so rounding
        // does not build up. Canvas y grows downward and v upward, hence the opposite signs. At
        // 1000 pixels per metre, 50 pixels to the right lower the centre's u by 0.05 m.
        self.setattr("centre", point(fl(c0[0]) - (fl(e.attr("x")) - fl(pan[0])) / s,
                                     fl(c0[1]) + (fl(e.attr("y")) - fl(pan[1])) / s));
        return self.attr("redraw")();
      },
      "Moves the view with the pointer.");
  c.def(
      "key_points", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), out = list({point(0, 0)}), Sk = S();
        Obj errors = tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_KeyError)});
        for (const Obj& e : to_vector(self.attr("sk")["entities"])) {
          Obj type = get(e, "type", none());
          std::vector<Obj> pts;
          try {
            // A regular polygon passes here and again below: its centre goes in at once and stays
            // even if its corners are then left out.
            if (equals(type, "circle") || equals(type, "regular"))
              append(out, point(fl(e["xc"]), fl(e["yc"])));
            if (equals(type, "slot")) {
              Obj p1 = point(fl(e["x1"]), fl(e["y1"])), p2 = point(fl(e["x2"]), fl(e["y2"]));
              pts = {p1, p2};
            } else if (equals(type, "regular") || equals(type, "rectangle") || equals(type, "polygon")) {
              if (!too_many_sides(e).empty()) continue;
              for (const Obj& q : to_vector(Sk.attr("corners")(e))) pts.push_back(point(fl(q[0]), fl(q[1])));
            }
          } catch (const error_already_set&) {
            if (!clear_error_if(errors)) throw;
            continue;
          }
          // The points are added only after the whole shape was read, so a slot with one bad end
          // gives neither end.
          for (const Obj& p : pts) append(out, p);
        }
        for (const Obj& p : to_vector(self.attr("clicks"))) append(out, p);
        return out;
      },
      "The points that attract the pointer: the origin, the shapes' key points, the clicks.");
  c.def(
      "snapped", "self, x, y",
      [](Args& a) -> Obj {
        Obj self = a.self();
        double x = fl(a["x"]), y = fl(a["y"]);
        View v = view_of(self);
        std::vector<Obj> keys = to_vector(self.attr("key_points")());
        // Distances are compared in pixels, so the reach of a key point on the screen is the same
        // at every zoom.
        std::vector<double> xy(keys.size() * 2);
        for (size_t i = 0; i < keys.size(); ++i) v.to_screen(fl(keys[i][0]), fl(keys[i][1]), xy[2 * i], xy[2 * i + 1]);
        // A key point wins over the grid and attracts even when grid snapping is off. Its own
        // coordinates are returned, not those of the pixel, so shapes meet exactly.
        if (auto i = nearest_within(xy, x, y, kSnapPx)) return point(fl(keys[*i][0]), fl(keys[*i][1]));
        double u, w;
        v.to_world(x, y, u, w);
        if (self.attr("snap").attr("get")().truthy()) {
          double g = fl(self.attr("grid_step")());
          return point(snap_to_grid(u, g), snap_to_grid(w, g));
        }
        return point(u, w);
      },
      "The sketch point for the pointer: a key point within reach, else on the grid when snapping.");
}

}  // namespace kx::sketcher
