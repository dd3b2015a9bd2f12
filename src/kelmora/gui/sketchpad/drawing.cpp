// A plain drawing of the sketch (grid, origin, reference geometry, curves, points and
// dimension texts, each in its state's colour) that fills the canvas item map, and the
// tool hooks (click, preview, value entry) that do nothing until the tools are added.
#include <cmath>

#include "sketchpad.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

// The colour of an item by its state: selected, hovered, over-defined, free or fixed.
Obj colour(const Obj& self, const Obj& key, const Obj& ids_free, const Obj& redundant) {
  Obj col = self.attr("col");
  if (self.attr("selection").contains(key)) return col["select"];
  if (self.attr("hover") == key) return col["hover"];
  if (redundant.contains(key)) return col["over"];
  if (ids_free.contains(key)) return col["free"];
  return col["fixed"];
}

// Where a dimension's text goes when it has no "pos": by the first item it measures.
V2 dim_anchor(const Obj& sk, const Obj& d) {
  Obj pos = get(d, "pos");
  if (!pos.is_null() && !pos.is_none()) return to_v2(pos);
  Obj first = d["items"][0];
  if (kind(sk, first) == "point") return xy(sk, first);
  Obj e = entity(sk, first);
  if (e.contains("c")) return xy(sk, e["c"]);
  const V2 a = xy(sk, e["p1"]), b = xy(sk, e["p2"]);
  return {(a.u + b.u) / 2, (a.v + b.v) / 2};
}

}  // namespace

void add_drawing(Class& c) {
  c.def("redraw", "self", [](Args& a) -> Obj {
    Obj self = a.self(), canvas = self.attr("canvas"), sk = self.attr("sk");
    canvas.attr("delete")("all");
    Obj items = dict();
    self.setattr("_items", items);
    Obj col = this_mod().attr("theme_colours")();
    self.setattr("col", col);
    canvas.attr("configure")("background"_a = col["bg"]);
    const View view = editor_view(self);
    const double w = to_float(canvas.attr("winfo_width")()), h = to_float(canvas.attr("winfo_height")());
    const double step = grid_step(view.scale);
    if (step > 0) {
      const V2 lo = view.to_sketch(0, h), hi = view.to_sketch(w, 0);
      for (double u = std::ceil(lo.u / step) * step; u <= hi.u; u += step) {
        const double x = view.to_screen({u, 0}).u;
        canvas.attr("create_line")(x, 0, x, h, "fill"_a = col["grid"]);
      }
      for (double v = std::ceil(lo.v / step) * step; v <= hi.v; v += step) {
        const double y = view.to_screen({0, v}).v;
        canvas.attr("create_line")(0, y, w, y, "fill"_a = col["grid"]);
      }
    }
    const V2 o = view.to_screen({0, 0});
    const long long arm = gui::px(18);
    canvas.attr("create_line")(o.u, o.v, o.u + arm, o.v, "fill"_a = col["origin_u"], "width"_a = 2);
    canvas.attr("create_line")(o.u, o.v, o.u, o.v - arm, "fill"_a = col["origin_v"], "width"_a = 2);
    const double r0 = gui::px(3);
    Obj st = self.attr("status");
    Obj org = canvas.attr("create_oval")(o.u - r0, o.v - r0, o.u + r0, o.v + r0, "outline"_a = col["fixed"],
                                         "fill"_a = colour(self, str(kOrigin), list(), list()));
    items.set_item(org, kOrigin);
    for (const Obj& r : to_vector(self.attr("refs"))) {
      std::vector<Obj> coords;
      for (const Obj& p : to_vector(r[0])) {
        const V2 s = view.to_screen(to_v2(p));
        coords.push_back(floating(s.u)), coords.push_back(floating(s.v));
      }
      if (coords.size() >= 4) canvas.attr("create_line")(star(tuple(coords)), "fill"_a = col["ref"]);
    }
    Obj ids_free = import("builtins").attr("set")(get(st, "free", list()));
    Obj redundant = import("builtins").attr("set")(get(st, "redundant", list()));
    Obj seg = sketch_mod().attr("segment_points");
    Obj b = import("builtins");
    Obj skipped = tuple({b.attr("KeyError"), b.attr("ValueError"), b.attr("ZeroDivisionError")});
    std::vector<Obj> ents = to_vector(sk["entities"]);
    for (int pass = 0; pass < 2; ++pass) {  // curves, then points above them
      for (const Obj& e : ents) {
        const bool is_point = equals(e["type"], "point");
        if (is_point != (pass == 1)) continue;
        try {
          Obj fill = colour(self, e["id"], ids_free, redundant);
          if (is_point) {
            const V2 s = view.to_screen(xy(sk, e["id"]));
            const double r = gui::px(3);
            Obj item = canvas.attr("create_oval")(s.u - r, s.v - r, s.u + r, s.v + r, "fill"_a = fill,
                                                  "outline"_a = fill);
            items.set_item(item, e["id"]);
            continue;
          }
          std::vector<Obj> coords;
          for (const Obj& p : to_vector(seg(sk, e, 48))) {
            const V2 s = view.to_screen(to_v2(p));
            coords.push_back(floating(s.u)), coords.push_back(floating(s.v));
          }
          if (equals(e["type"], "circle") && coords.size() >= 2) coords.push_back(coords[0]), coords.push_back(coords[1]);
          if (coords.size() < 4) continue;
          Obj dash = flag(e, "construction") ? tuple({integer(6), integer(4)}) : str("");
          Obj item = canvas.attr("create_line")(star(tuple(coords)), "fill"_a = fill, "width"_a = gui::px(2),
                                                "dash"_a = dash);
          items.set_item(item, e["id"]);
        } catch (const error_already_set&) {
          if (!clear_error_if(skipped)) throw;
        }
      }
    }
    Obj units = gui::widgets().attr("units")();
    for (const Obj& d : to_vector(sk["dims"])) {
      try {
        const V2 s = view.to_screen(dim_anchor(sk, d));
        Obj value = get(d, "value");
        std::string text;
        if (equals(get(d, "type"), "angle")) text = format("{v:g}\u00b0", "v"_a = value);
        else text = units.attr("fmt")(value, "length").as<std::string>();
        Obj key = str("dim:" + d["id"].as<std::string>());
        Obj fill = self.attr("selection").contains(key) ? col["select"]
                   : self.attr("hover") == key          ? col["hover"]
                   : flag(d, "driven")                  ? col["driven"]
                                                        : col["dim"];
        Obj item = canvas.attr("create_text")(s.u, s.v, "text"_a = text, "fill"_a = fill);
        items.set_item(item, key);
      } catch (const error_already_set&) {
        if (!clear_error_if(skipped)) throw;
      }
    }
    self.attr("update_status")();
    return none();
  }, "Draws the sketch again from its state, the selection, the hover and the view.");

  c.def("click", "self, x, y", [](Args&) { return none(); },
        "One click of the active drawing or modify tool at the canvas position (x, y).");
  c.def("_preview", "self, x, y", [](Args&) { return none(); },
        "What the active tool would make at the canvas position (x, y).");
  c.def("edit_dimension", "self, did", [](Args&) { return none(); },
        "Opens the value entry over the text of the dimension `did`.");
}

}  // namespace kx::sketchpad
