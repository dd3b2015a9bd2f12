// The one painter of the canvas: redraw() clears it and draws, in stacking order, the grid of
// the visible area, the axes and their names, the references, the shapes by nesting depth
// (holes in the canvas colour, so they look cut out), the selected shape's dimension labels,
// and last the rubber band of what the current gesture would make.
#include <algorithm>
#include <cmath>

#include "sketcher.hpp"

using namespace kx::py;

namespace kx::sketcher {
namespace {

// Flattens the points into the one x, y, x, y list of Python floats that the Tk canvas calls take,
// so the input must hold an even count of numbers, in pixels.
Obj coords(const std::vector<double>& xy) {
  Obj out = list();
  for (double c : xy) append(out, floating(c));
  return out;
}

// A Tk dash pattern: a pixels drawn, then b pixels left open, repeated along the line.
Obj dash(int a, int b) { return tuple({integer(a), integer(b)}); }

// The empty fill leaves the inside transparent, so the shapes beneath a rubber band stay visible.
// Tk closes a polygon by itself, so the outline need not repeat its first point.
void dashed_outline(const Obj& canvas, const View& v, const Obj& outline) {
  canvas.attr("create_polygon")(coords(screen_points(v, outline)), "fill"_a = "", "outline"_a = kOrange, "width"_a = 2,
                                "dash"_a = dash(5, 3));
}

}  // namespace

void add_drawing(Class& c) {
  c.def(
      "redraw", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), canvas = self.attr("canvas");
        // Everything goes and is drawn again from the state, so an item id taken before a redraw
        // is dead after it. Tk stacks later items over earlier ones, which makes the order of the
        // calls below the stacking order.
        canvas.attr("delete")("all");
        View v = view_of(self);
        // Tk reports a width of 1 for a widget that has not been laid out yet; there is no visible
        // area to map then.
        if (v.w < 2) return none();
        double W = v.w, H = v.h, lo_u, lo_v, hi_u, hi_v;
        // Canvas y grows downward while v grows upward, so the bottom left pixel (0, H) gives the
        // lowest u and v and the top right pixel (W, 0) the highest.
        v.to_world(0, H, lo_u, lo_v);
        v.to_world(W, 0, hi_u, hi_v);
        double g = fl(self.attr("grid_step")());
        Obj line = canvas.attr("create_line");
        Obj grid_colour = gui::color_obj("bg");
        // Upright lines: just the x of the mapped point is used, so the 0 passed for v has no
        // effect. The loop after this one does the same with the roles swapped.
        for (double u : grid_lines(lo_u, hi_u, g, v.scale)) {
          double x, y;
          v.to_screen(u, 0, x, y);
          line(x, 0, x, H, "fill"_a = grid_colour);
        }
        for (double w : grid_lines(lo_v, hi_v, g, v.scale)) {
          double x, y;
          v.to_screen(0, w, x, y);
          line(0, y, W, y, "fill"_a = grid_colour);
        }
        double xo, yo;
        v.to_screen(0, 0, xo, yo);
        Obj names = tuple({str("x"), str("y")});
        // Only a 3D sketch takes its axis names from the plane. A plane that the AXES table does
        // not know keeps the plain x and y.
        if (self.attr("dim") == integer(3)) {
          Obj axes = S().attr("AXES");
          Obj plane = self.attr("plane").attr("get")();
          if (axes.contains(plane)) names = axes[plane];
        }
        // Each axis spans the whole canvas at the origin's pixel. When the origin is scrolled out
        // of view, the line falls outside the canvas and Tk clips it.
        line(0, yo, W, yo, "fill"_a = kAxisU, "dash"_a = dash(4, 3));
        line(xo, 0, xo, H, "fill"_a = kAxisV, "dash"_a = dash(4, 3));
        canvas.attr("create_text")(W - 6, yo - 4, "text"_a = names[0], "anchor"_a = "se", "fill"_a = kAxisU);
        canvas.attr("create_text")(xo + 4, 6, "text"_a = names[1], "anchor"_a = "nw", "fill"_a = kAxisV);
        Obj muted = gui::color_obj("muted");
        for (const Obj& ref : to_vector(self.attr("refs"))) {
          Obj pts = import("numpy").attr("asarray")(ref[1], "dtype"_a = builtin("float"));
          // A reference is read as a pair whose second item holds the points; fewer than two of
          // them make no line.
          if (pts.len() < 2) continue;
          std::vector<double> xy = screen_points(v, pts);
          // create_line leaves its path open, unlike create_polygon, so the first point is added
          // again to close the loop. xy[0] and xy[1] are the x and y of that point.
          xy.push_back(xy[0]);
          xy.push_back(xy[1]);
          line(coords(xy), "fill"_a = muted, "dash"_a = dash(2, 3));
        }
        std::vector<Obj> ents = to_vector(self.attr("sk")["entities"]);
        std::vector<Obj> outlines;
        bool all_ok = true;
        // outlines, depth and ents share one index: entry i of each belongs to shape i. A shape
        // that cannot be built keeps its place as None so that the indices stay in step.
        for (const Obj& e : ents) {
          outlines.push_back(outline_or_none(e));
          if (outlines.back().is_none()) all_ok = false;
        }
        // Depth 0 is the fallback. The sketch model is asked for the nesting only when every
        // outline could be built, and a ValueError or KeyError from it does not stop the drawing;
        // other errors go on to the caller.
        std::vector<long long> depth(ents.size(), 0);
        if (all_ok && !ents.empty()) {
          Obj errors = tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_KeyError)});
          try {
            std::vector<Obj> d = to_vector(S().attr("depths")(self.attr("sk")));
            for (size_t i = 0; i < ents.size() && i < d.size(); ++i) depth[i] = d[i].as<long long>();
          } catch (const error_already_set&) {
            if (!clear_error_if(errors)) throw;
          }
        }
        // Sorting indices instead of the shapes keeps i valid for ents and for the selection. The
        // sort is stable, so shapes of equal depth keep their list order: depths 1, 0, 1 give the
        // order 1, 0, 2.
        std::vector<size_t> order(ents.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return depth[x] < depth[y]; });
        Obj sel = self.attr("sel");
        Obj soft = gui::color_obj("accent_soft"), panel = gui::color_obj("panel"), accent = gui::color_obj("accent");
        for (size_t i : order) {
          if (outlines[i].is_none()) continue;
          bool selected = !sel.is_none() && sel == integer(static_cast<long long>(i));
          // Even depths are filled and odd ones take the canvas colour: a plate at depth 0 is
          // solid, a hole in it at 1 looks open, and an island in that hole at 2 is solid again.
          canvas.attr("create_polygon")(coords(screen_points(v, outlines[i])), "fill"_a = depth[i] % 2 ? panel : soft,
                                        "outline"_a = selected ? str(kOrange) : accent, "width"_a = selected ? 3 : 2);
          if (selected) self.attr("_dimensions")(ents[i]);
        }
        self.attr("_preview")();
        return none();
      },
      "Draws the canvas again from the dialog's state.");
  c.def(
      "_dimensions", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), e = a["e"], canvas = self.attr("canvas"), u = widgets().attr("units")();
        auto L = [&](double len) { return u.attr("fmt")(floating(len), "length").as<std::string>(); };
        // (su, sv) is a sketch position and (dx, dy) a shift in pixels added after the mapping, so
        // the gap between a label and its edge stays the same at every zoom.
        auto text = [&](double su, double sv, double dx, double dy, const char* anchor, const std::string& t) {
          Obj p = self.attr("to_screen")(tuple({floating(su), floating(sv)}));
          canvas.attr("create_text")(fl(p[0]) + dx, fl(p[1]) + dy, "text"_a = t, "anchor"_a = anchor, "fill"_a = kOrange);
        };
        Obj type = e["type"];
        if (equals(type, "rectangle")) {
          // With x = 1, y = 2, w = 4, h = 2 the width label goes to (3, 2), 12 pixels below the
          // bottom edge, and the height label to (5, 3), 6 pixels right of the right edge.
          double x = fl(e["x"]), y = fl(e["y"]), w = fl(e["w"]), h = fl(e["h"]);
          text(x + w / 2, y, 0, 12, "center", L(w));
          text(x + w, y + h / 2, 6, 0, "w", L(h));
        } else if (equals(type, "circle") || equals(type, "regular")) {
          // The record stores the radius, the label shows twice that. Only a circle gets the
          // diameter sign, written as its UTF-8 bytes.
          std::string t = L(2 * fl(e["r"]));
          if (equals(type, "circle")) t = "\xC3\x98 " + t;
          text(fl(e["xc"]), fl(e["yc"]), 0, 0, "center", t);
        } else if (equals(type, "slot")) {
          // A slot is labelled halfway between its two end points with the same summary the shape
          // list shows. Types without a branch here, such as polygons, get no label.
          text((fl(e["x1"]) + fl(e["x2"])) / 2, (fl(e["y1"]) + fl(e["y2"])) / 2, 0, 0, "center",
               module().attr("describe")(e).as<std::string>());
        }
        return none();
      },
      "Dimension labels for the selected shape.");
  c.def(
      "_preview", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), canvas = self.attr("canvas");
        View v = view_of(self);
        Obj p = self.attr("cursor"), drag = self.attr("drag");
        std::string tool = self.attr("tool").attr("get")().as<std::string>();
        std::vector<Obj> clicks = to_vector(self.attr("clicks"));
        double px, py;
        v.to_screen(fl(p[0]), fl(p[1]), px, py);
        // A gesture may not make a shape yet: a None record or one without an outline draws
        // nothing and raises no error.
        auto shape = [&](const Obj& e) {
          if (e.is_none()) return;
          Obj o = outline_or_none(e);
          if (!o.is_none()) dashed_outline(canvas, v, o);
        };
        // Only a drag of kind "new" makes a shape; other kinds of drag have no rubber band here.
        if (drag.truthy() && equals(drag["kind"], "new")) shape(self.attr("_from_drag")(drag["start"], p));
        if (tool == "line" && !clicks.empty()) {
          std::vector<double> xy;
          for (const Obj& q : clicks) {
            double x, y;
            v.to_screen(fl(q[0]), fl(q[1]), x, y);
            xy.push_back(x);
            xy.push_back(y);
          }
          // The pointer goes into a copy, so xy keeps just the clicked corners and the small
          // circles below mark those alone.
          std::vector<double> path = xy;
          path.push_back(px);
          path.push_back(py);
          canvas.attr("create_line")(coords(path), "fill"_a = kOrange, "width"_a = 2);
          for (size_t i = 0; i < xy.size(); i += 2)
            canvas.attr("create_oval")(xy[i] - 3, xy[i + 1] - 3, xy[i] + 3, xy[i + 1] + 3, "outline"_a = kOrange);
        }
        if (tool == "slot" && !clicks.empty()) {
          // A slot needs three points. After one click a dashed line runs from it to the pointer;
          // after two, the pointer stands in for the third point and the whole slot is shown.
          if (clicks.size() == 1) {
            double x, y;
            v.to_screen(fl(clicks[0][0]), fl(clicks[0][1]), x, y);
            canvas.attr("create_line")(x, y, px, py, "fill"_a = kOrange, "width"_a = 2, "dash"_a = dash(5, 3));
          } else {
            shape(self.attr("_slot")(clicks[0], clicks[1], p));
          }
        }
        canvas.attr("create_oval")(px - 2, py - 2, px + 2, py + 2, "fill"_a = kOrange, "outline"_a = "");
        return none();
      },
      "The rubber band of the gesture in progress and the pointer dot.");
}

}  // namespace kx::sketcher
