// Relation badges: a small square with the relation's glyph up and to the right of the
// item it ties (the last item of "symmetric" and "equal", else the first), badges on one
// item in a row, a redundant relation's badge in the over-defined colour. A relation that
// cannot be placed (an item no longer in the sketch, no items at all) gets no badge.
#include <unordered_map>

#include "render.hpp"

using namespace kx::py;

namespace kx::sketchpad {

V2 badge_xy(const Frame& f, const Obj& ident) {
  if (f.lk.kind(ident) == "point") {
    const V2 s = f.view.to_screen(f.lk.xy(ident));
    return {s.u + 12, s.v - 12};
  }
  Obj e = f.lk.entity(ident);
  V2 m;
  if (equals(e["type"], "line")) {
    const V2 a = f.lk.xy(e["p1"]), b = f.lk.xy(e["p2"]);
    m = {(a.u + b.u) / 2, (a.v + b.v) / 2};
  } else {
    std::vector<Obj> pts = to_vector(sketch_mod().attr("segment_points")(f.sk, e, 24));
    if (pts.empty()) throw ValueError("nothing to place a badge beside");
    m = to_v2(pts[pts.size() / 3]);
  }
  const V2 s = f.view.to_screen(m);
  return {s.u + 10, s.v - 12};
}

void draw_badges(Frame& f) {
  Obj glyphs = this_mod().attr("BADGE");
  Obj font = tuple({str("TkDefaultFont"), integer(8), str("bold")});
  std::unordered_map<std::string, long long> row;
  long long i = -1;
  for (const Obj& r : to_vector(f.sk["relations"])) {
    ++i;
    skipping([&] {
      const std::string t = r["type"].str();
      std::vector<Obj> ids = to_vector(r["items"]);
      if (ids.empty()) return;
      if (t == "coincident") {
        bool points = true;
        for (const Obj& id : ids) points = points && f.lk.kind(id) == "point";
        if (points) return;
      }
      const Obj& anchor = (t == "symmetric" || t == "equal") ? ids.back() : ids.front();
      V2 p = to_v2(f.self.attr("_badge_xy")(anchor));
      long long& k = row[anchor.str()];
      p.u += 13.0 * k;
      ++k;
      Obj fg = f.redundant_rels.count(std::to_string(i)) ? f.col["over"] : f.col["badge_fg"];
      Obj key = str("rel:" + std::to_string(i));
      Obj sq = f.paint.create("rectangle", {p.u - 7, p.v - 7, p.u + 7, p.v + 7},
                              {{"-fill", f.col["badge_bg"]}, {"-outline", fg}});
      Obj glyph = glyphs.attr("get")(r["type"], "?");
      Obj tx = f.paint.create("text", {p}, {{"-text", glyph}, {"-fill", fg}, {"-font", font}});
      f.items.set_item(sq, key);
      f.items.set_item(tx, key);
    });
  }
}

void add_badges(Class& c) {
  c.def("_badges", "self", [](Args& a) -> Obj {
    in_frame(a.self(), draw_badges);
    return none();
  }, "A badge with its glyph beside the item of every relation (not between two points).");

  c.def("_badge_xy", "self, ident", [](Args& a) -> Obj {
    Obj out;
    in_frame(a.self(), [&](Frame& f) {
      const V2 p = badge_xy(f, a["ident"]);
      out = tuple({floating(p.u), floating(p.v)});
    });
    return out;
  }, "The canvas position of the first badge beside an item.");
}

}  // namespace kx::sketchpad
