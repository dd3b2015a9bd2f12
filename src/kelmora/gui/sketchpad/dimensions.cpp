// Dimensions on the canvas: the two points a length measures between, the label in the
// display unit, where the text stands (its own position, or beside what it measures with
// dimensions of one kind over the same items stacked outward), and the drawing itself:
// leaders, angle arcs or extension and dimension lines, then the text on a box of the
// background colour that hides the lines under it. Only the text and its box are picked.
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "render.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A position that is missing, None or empty all mean the same: the text is placed automatically
// and the dimension takes part in the stacking.
bool has_pos(const Obj& d) {
  Obj pos = get(d, "pos");
  return !pos.is_null() && !pos.is_none() && pos.len() > 0;
}

Obj arrow_shape() { return tuple({integer(8), integer(9), integer(3)}); }

std::vector<std::string> item_texts(const Obj& d) {
  std::vector<std::string> out;
  for (const Obj& x : to_vector(d["items"])) out.push_back(x.str());
  return out;
}

}  // namespace

// The search is by object identity, not by equal contents, so two dimensions with the same fields
// keep their own places. A copy that is not itself in the list gives -1.
long long identity_index(const Obj& dims, const Obj& d) {
  long long i = 0;
  for (const Obj& x : to_vector(dims)) {
    if (x.is(d)) return i;
    ++i;
  }
  return -1;
}

long long stack_of(Frame& f, const Obj& d) {
  Obj dims = f.sk["dims"];
  const long long i = identity_index(dims, d);
  if (i < 0) return stack_count(dims, d);
  // The counts of all dimensions are worked out on first need and kept in the frame, so drawing
  // many dimensions does not scan the list again for each. They hold only while the list stays as
  // it was.
  if (!f.stacks) f.stacks = stack_counts(dims);
  return (*f.stacks)[static_cast<size_t>(i)];
}

std::pair<V2, V2> dim_points(const Lookup& lk, const Obj& d) {
  std::vector<Obj> ids = to_vector(d["items"]);
  // A single line is measured between its own ends; any other single item is refused by the count
  // check below.
  if (ids.size() == 1 && lk.kind(ids[0]) == "line") {
    Obj e = lk.entity(ids[0]);
    return {lk.xy(e["p1"]), lk.xy(e["p2"])};
  }
  if (ids.size() != 2) throw ValueError("a length needs one line or two items");
  const std::string k0 = lk.kind(ids[0]), k1 = lk.kind(ids[1]);
  auto on_line = [&](const Obj& line, V2 p) {
    Obj e = lk.entity(line);
    return foot(p, lk.xy(e["p1"]), lk.xy(e["p2"]));
  };
  // For a point and a line the point comes first in the result, in whichever order they were
  // picked, and the second point is its foot on the line.
  if (k0 == "line" && k1 == "point") {
    const V2 p = lk.xy(ids[1]);
    return {p, on_line(ids[0], p)};
  }
  if (k0 == "point" && k1 == "line") {
    const V2 p = lk.xy(ids[0]);
    return {p, on_line(ids[1], p)};
  }
  // Between two lines the measure runs from the first end of the second line to its foot on the
  // first line, so the order of the items decides where it is drawn.
  if (k0 == "line" && k1 == "line") {
    const V2 p = lk.xy(lk.entity(ids[1])["p1"]);
    return {p, on_line(ids[0], p)};
  }
  // The remaining pairs are measured between points, where an item that is not a point stands for
  // its centre "c".
  auto anchor = [&](const Obj& id, const std::string& k) { return k == "point" ? lk.xy(id) : lk.xy(lk.entity(id)["c"]); };
  return {anchor(ids[0], k0), anchor(ids[1], k1)};
}

std::string dim_text(const Obj& sk, const Obj& d, const Obj& units) {
  double v = to_float(d["value"]);
  const DimKind kind = dim_kind(d["type"].as<std::string>());
  const bool driven = flag(d, "driven");
  if (driven) {
    // A driven dimension shows what the sketch measures now, not its stored value. If the
    // measuring fails with a sketch error, the stored value is shown instead.
    Obj measured;
    auto err = catch_sketch_errors([&] { measured = cons_mod().attr("check_dimension")(sk, d); });
    if (!err) v = to_float(measured);
  }
  // Lengths are held in metres and converted for display, so 0.1 becomes 100 in millimetres.
  // Angles are already in degrees and skip this.
  if (kind != DimKind::angle) v = to_float(units.attr("from_si")(v, "length"));
  return dim_label(v, kind, driven);
}

// For each dimension, counts the earlier ones of the same type that share an item with it. It
// looks them up by type and item instead of comparing every pair. With one type and items {a, b},
// {a, b}, {b, c} the counts are 0, 1 and 2. The rule must stay the same as in stack_count, which
// stack_of uses for a dimension outside the list.
std::vector<long long> stack_counts(const Obj& dims) {
  std::vector<Obj> all = to_vector(dims);
  std::vector<long long> out(all.size(), 0);
  std::unordered_map<std::string, std::vector<size_t>> earlier;  // type and item -> indices
  // seen[j] holds the last dimension that counted j, so a pair sharing two items counts once.
  // SIZE_MAX stands for not yet counted, as no index reaches it.
  std::vector<size_t> seen(all.size(), SIZE_MAX);
  for (size_t i = 0; i < all.size(); ++i) {
    const Obj& d = all[i];
    // A dimension with its own text position keeps 0 and is not entered in the index, so it does
    // not push others outward.
    if (has_pos(d) || !d.contains("type") || !d.contains("items")) continue;
    const std::string type = d["type"].str();
    std::vector<std::string> keys;
    // The separator keeps the type and the item apart, so that two different pairs cannot run
    // together into one key.
    for (const std::string& item : item_texts(d)) keys.push_back(type + '\x1f' + item);
    long long k = 0;
    for (const std::string& key : keys) {
      auto it = earlier.find(key);
      if (it == earlier.end()) continue;
      for (size_t j : it->second)
        if (seen[j] != i) seen[j] = i, ++k;
    }
    out[i] = k;
    // The dimension is entered only after its own count is done, so it does not find itself. The
    // check on the last index stops a double entry when it names one item twice.
    for (const std::string& key : keys) {
      auto& v = earlier[key];
      if (v.empty() || v.back() != i) v.push_back(i);
    }
  }
  return out;
}

long long stack_count(const Obj& dims, const Obj& d) {
  if (has_pos(d)) return 0;
  const std::string type = d["type"].str();
  std::vector<std::string> mine = item_texts(d);
  std::unordered_set<std::string> set(mine.begin(), mine.end());
  long long k = 0;
  for (const Obj& x : to_vector(dims)) {
    // Only dimensions before d count. When d is not in the list the loop runs to its end, so d is
    // stacked outside all its matches.
    if (x.is(d)) break;
    if (has_pos(x) || get(x, "type").is_null() || x["type"].str() != type) continue;
    for (const std::string& item : item_texts(x))
      if (set.count(item)) {
        ++k;
        break;
      }
  }
  return k;
}

namespace {

// The two points a dimension's text is placed by, when it has them (not an angle's).
std::optional<std::pair<V2, V2>> text_frame(const Lookup& lk, const Obj& d) {
  std::optional<std::pair<V2, V2>> out;
  // If the items cannot be resolved, out stays empty and follow_texts leaves that text where it
  // is.
  skipping([&] {
    const DimKind kind = dim_kind(d["type"].as<std::string>());
    if (kind == DimKind::angle) return;
    if (kind != DimKind::radius && kind != DimKind::diameter) {
      out = dim_points(lk, d);
      return;
    }
    // A radius or diameter is framed by the centre and the point at distance r to its right. The
    // frame grows and moves with the circle but does not turn.
    Obj e = lk.entity(d["items"][0]);
    const V2 c = lk.xy(e["c"]);
    const double r = equals(e["type"], "circle") ? to_float(e["r"])
                                                 : std::hypot(lk.xy(e["p1"]).u - c.u, lk.xy(e["p1"]).v - c.v);
    out = std::make_pair(c, V2{c.u + r, c.v});
  });
  return out;
}

}  // namespace

// Carries the placed texts along when the geometry changes: each position in the sketch after is
// moved as the two points of its dimension moved since before. Dimensions are matched by id, and
// only after is written to.
void follow_texts(const Obj& before, const Obj& after) {
  Obj old_dims = get(before, "dims", list()), dims = get(after, "dims", list());
  if (old_dims.is_none() || dims.is_none()) return;
  std::unordered_map<std::string, Obj> was;
  for (const Obj& d : to_vector(old_dims))
    if (has_pos(d)) was.emplace(builtin("str")(get(d, "id")).str(), d);
  // With no placed text there is nothing to carry, and the two lookups need not be built.
  if (was.empty()) return;
  const Lookup lb(before), la(after);
  for (const Obj& d : to_vector(dims)) {
    if (!has_pos(d)) continue;
    auto it = was.find(builtin("str")(get(d, "id")).str());
    // A position that already differs between the two sketches was changed by the edit itself and
    // must not be moved a second time.
    if (it == was.end() || !(it->second["pos"] == d["pos"]) || it->second["pos"].len() != 2) continue;
    const auto from = text_frame(lb, it->second), to = text_frame(la, d);
    if (!from || !to) continue;
    const V2 p = follow_text(from->first, from->second, to->first, to->second, to_v2(d["pos"]));
    // A result that is not finite is dropped and the old position stays. A new list is stored
    // instead of writing into the old one, which the earlier sketch might share.
    if (std::isfinite(p.u) && std::isfinite(p.v)) d.set_item("pos", list({floating(p.u), floating(p.v)}));
  }
}

V2 dim_text_xy(const Lookup& lk, const View& view, const Obj& d, long long k) {
  if (has_pos(d)) return view.to_screen(to_v2(d["pos"]));
  const DimKind kind = dim_kind(d["type"].as<std::string>());
  if (kind != DimKind::radius && kind != DimKind::diameter && kind != DimKind::angle) {
    std::pair<V2, V2> ab;
    // The gap is set in pixels and divided by the scale, so it looks the same at every zoom. The
    // third of a stack, k = 2, stands 54 pixels out, which at 1000 pixels per metre is 0.054 m. If
    // the two points cannot be found, the placing by the first item below is used.
    if (skipping([&] { ab = dim_points(lk, d); }))
      return view.to_screen(linear_text(kind, ab.first, ab.second, (22.0 + 16.0 * k) / view.scale));
  }
  Obj ids = d["items"];
  if (ids.len() == 0) throw KeyError(str("items"));  // names nothing: as a missing entity
  Obj e = lk.entity(ids[0]);
  Obj t = e["type"];
  if (equals(t, "circle") || equals(t, "arc")) {
    const V2 c = lk.xy(e["c"]);
    // The text of a circle stands at 45 degrees; an arc replaces this with the middle of its
    // sweep.
    double r, theta = kPi / 4;
    if (equals(t, "circle")) {
      r = to_float(e["r"]);
    } else {
      const V2 p1 = lk.xy(e["p1"]), p2 = lk.xy(e["p2"]);
      r = std::hypot(p1.u - c.u, p1.v - c.v);
      Obj ang = sketch_mod().attr("_arc_angles")(uv_obj(c), uv_obj(p1), uv_obj(p2));
      // The second angle is the sweep, not the end: a start of 0 and a sweep of pi/2 put the text
      // at pi/4.
      theta = to_float(ang[0]) + to_float(ang[1]) / 2;
    }
    return view.to_screen(round_text(c, r, theta, 22.0 / view.scale));
  }
  // For an angle between lines, the text without a position of its own starts at the first end of
  // the first line.
  return view.to_screen(lk.xy(e["p1"]));
}

namespace {

// One dimension, its text at _dim_text_xy, a length's lines from _dim_points, its label _dim_text.
void draw_dim(Frame& f, const Obj& d) {
  // The later colour wins: driven or plain first, then hover or selection, and over-defined above
  // them all, so a redundant dimension shows as such even while selected.
  const long long index = identity_index(f.sk["dims"], d);
  const std::string key = "dim:" + d["id"].str();
  Obj colour = f.col[flag(d, "driven") ? "driven" : "dim"];
  if (f.sel.count(key)) colour = f.col["select"];
  else if (f.hovering && f.hover == key) colour = f.col["hover"];
  if (index >= 0 && f.redundant_dims.count(std::to_string(index))) colour = f.col["over"];
  const V2 t = to_v2(f.self.attr("_dim_text_xy")(d));
  // The text position is needed twice: t in pixels for drawing, q in sketch metres for the
  // geometry, which is laid out to reach the text.
  const V2 q = f.view.to_sketch(t.u, t.v);
  const DimKind kind = dim_kind(d["type"].as<std::string>());
  auto S = [&](V2 p) { return f.view.to_screen(p); };
  if (kind == DimKind::radius || kind == DimKind::diameter) {
    Obj ids = d["items"];
    if (ids.len() == 0) throw KeyError(str("items"));
    Obj e = f.lk.entity(ids[0]);
    const V2 c = f.lk.xy(e["c"]);
    double r;
    if (equals(e["type"], "circle")) {
      r = to_float(e["r"]);
    } else {
      const V2 p = f.lk.xy(e["p1"]);
      r = std::hypot(p.u - c.u, p.v - c.v);
    }
    const Leader l = leader(c, r, q, kind == DimKind::diameter);
    f.paint.create("line", {S(l.start), S(l.edge)},
                   {{"-fill", colour}, {"-arrow", str("last")}, {"-arrowshape", arrow_shape()}});
    f.paint.create("line", {S(l.edge), t}, {{"-fill", colour}});
  } else if (kind == DimKind::angle) {
    std::vector<Obj> ids = to_vector(d["items"]);
    if (ids.size() != 2) throw ValueError("an angle is measured between two lines");
    Obj ea = f.lk.entity(ids[0]), eb = f.lk.entity(ids[1]);
    auto arc = angle_arc(f.lk.xy(ea["p1"]), f.lk.xy(ea["p2"]), f.lk.xy(eb["p1"]), f.lk.xy(eb["p2"]), q, f.view.scale);
    // Without an arc the text is left out as well, so the dimension cannot be picked on the
    // canvas.
    if (!arc) return;
    const V2 o = S(arc->o);
    // Tk draws an arc from the bounding square of its full circle in pixels, so the radius is
    // scaled and laid off on each side of the centre.
    const double R = arc->radius * f.view.scale;
    f.paint.create("arc", {o.u - R, o.v - R, o.u + R, o.v + R},
                   {{"-start", floating(arc->start)}, {"-extent", floating(arc->extent)}, {"-style", str("arc")},
                    {"-outline", colour}});
  } else {
    Obj ends_of = f.self.attr("_dim_points")(d);
    const V2 p0 = to_v2(ends_of[0]), p1 = to_v2(ends_of[1]);
    const LinearDim ld = linear_dim(kind, p0, p1, q, f.view.scale);
    const V2 ends[2] = {p0, p1};
    for (int i = 0; i < 2; ++i)
      if (ld.draw[i]) f.paint.create("line", {S(ends[i]), S(ld.ext_end[i])}, {{"-fill", colour}});
    f.paint.create("line", {S(ld.pa), S(ld.pb)},
                   {{"-fill", colour}, {"-arrow", str("both")}, {"-arrowshape", arrow_shape()}});
  }
  // The text is created before its box because the box takes its size from the text as Tk has laid
  // it out.
  Obj text = f.paint.create("text", {t}, {{"-text", f.self.attr("_dim_text")(d)}, {"-fill", colour},
                                          {"-font", tuple({str("TkDefaultFont"), integer(10), str("bold")})}});
  Obj box = f.paint.call(f.paint.path, "bbox", text);
  Obj kobj = str(key);
  std::vector<Obj> b;
  // Tk may hand back the box as a sequence or as one string of numbers. An empty answer leaves b
  // empty, and then no background is drawn.
  if (!box.is_none() && !box.isinstance(import("builtins").attr("str"))) b = to_vector(box);
  else if (box.truthy()) b = to_vector(box.attr("split")());
  if (b.size() == 4) {
    Obj rect = f.paint.create("rectangle",
                              {to_float(b[0]) - 2, to_float(b[1]) - 1, to_float(b[2]) + 2, to_float(b[3]) + 1},
                              {{"-fill", f.col["bg"]}, {"-outline", str("")}});
    // Placed just under its text, the box still lies above the lines created earlier and so hides
    // them where they cross the label.
    f.paint.call(f.paint.path, "lower", rect, text);
    f.items.set_item(rect, kobj);
  }
  f.items.set_item(text, kobj);
}

}  // namespace

void add_dimensions(Class& c) {
  c.def("_dim_points", "self, d", [](Args& a) -> Obj {
    Obj out;
    in_frame(a.self(), [&](Frame& f) {
      const auto [p, q] = dim_points(f.lk, a["d"]);
      out = tuple({uv_obj(p), uv_obj(q)});
    });
    return out;
  }, "The two sketch points a length dimension measures between.");

  c.def("_dim_text", "self, d", [](Args& a) {
    Obj out;
    in_frame(a.self(), [&](Frame& f) { out = str(dim_text(f.sk, a["d"], f.units)); });
    return out;
  }, "The label of a dimension in the display unit, in parentheses when driven.");

  c.def("_dim_text_xy", "self, d", [](Args& a) -> Obj {
    Obj out;
    in_frame(a.self(), [&](Frame& f) {
      // The stacking index moves only linear texts outward; round dimensions and angles are placed
      // without it.
      const V2 p = dim_text_xy(f.lk, f.view, a["d"], stack_of(f, a["d"]));
      out = tuple({floating(p.u), floating(p.v)});
    });
    return out;
  }, "The canvas position of a dimension's text.");

  c.def("_draw_dim", "self, d", [](Args& a) -> Obj {
    in_frame(a.self(), [&](Frame& f) { draw_dim(f, a["d"]); });
    return none();
  }, "Draws one dimension: its lines or arc, then its text on a box; the text and box pick it.");
}

}  // namespace kx::sketchpad
