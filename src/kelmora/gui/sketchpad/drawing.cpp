// The full redraw of the canvas, layer by layer: grid, origin, reference edges, curves,
// points, dimensions, relation badges and the title, each item coloured by selection,
// hover and how far the last solve defined it. redraw calls each layer's method in turn
// (_compute_over, _grid, _origin, _draw_entity, _draw_point, _draw_dim, _badges), and those
// colour their items with _colour. Every redraw renews the colours, the map of canvas items
// to item keys and the set of over-defined ids; nothing else is kept.
#include <cmath>

#include "render.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

// Line widths for plain and emphasised curves, then half the side of a point's square: kDot draws
// a square 5.2 pixels wide and kBigDot one of 7.
constexpr double kThin = 1.7, kThick = 2.4, kDot = 2.6, kBigDot = 3.5;

Obj font(long long size) { return tuple({str("TkDefaultFont"), integer(size), str("bold")}); }

std::string key_text(const Obj& x) { return x.is_none() ? std::string() : x.str(); }

Frame* redrawing = nullptr;  // the frame of the redraw under way (Tk's thread only)

// The colour of an item, by the editor's _colour.
Obj colour_of(const Frame& f, const Obj& id) { return f.self.attr("_colour")(id); }

}  // namespace

// The frame is borrowed, not owned, so it must outlive this guard. The earlier pointer is kept and
// put back by the destructor, also when an exception ends the redraw, so nested redraws unwind in
// order.
Redrawing::Redrawing(Frame& f) : before_(redrawing) { redrawing = &f; }
Redrawing::~Redrawing() { redrawing = before_; }

// A frame belongs to one editor: another editor asking during this redraw gets null and has to
// build its own.
Frame* Frame::of(const Obj& editor) { return redrawing && redrawing->self.is(editor) ? redrawing : nullptr; }

// Lets the drawing methods work both inside a redraw, sharing its frame, and on their own. A new
// Frame starts with an empty over set, so compute_over has to run before the body asks for
// colours.
void in_frame(const Obj& editor, const std::function<void(Frame&)>& body) {
  if (Frame* f = Frame::of(editor)) return body(*f);
  Frame own(editor);
  compute_over(own);
  body(own);
}

// Clearing first makes this repeatable: _compute_over called outside a redraw runs it twice on the
// same frame, once from in_frame and once from its body.
void compute_over(Frame& f) {
  f.over.clear();
  f.redundant_dims.clear(), f.redundant_rels.clear();
  Obj rels = f.sk["relations"], dims = f.sk["dims"];
  for (const Obj& pair : to_vector(get(f.status, "redundant", list()))) {
    // Each redundant pair is a kind and an index into that kind's list; a kind other than
    // "relation" counts as a dimension.
    const bool rel = equals(pair[0], "relation");
    Obj lst = rel ? rels : dims;
    const long long i = pair[1].as<long long>();
    (rel ? f.redundant_rels : f.redundant_dims).insert(std::to_string(i));
    // The index is already recorded above, but one outside the list names no items. With three
    // dimensions, index 3 goes into redundant_dims as "3" and adds nothing to over.
    if (i < 0 || i >= static_cast<long long>(lst.len())) continue;
    for (const Obj& id : to_vector(lst[i]["items"])) f.over.insert(id.str());
  }
  // The items of a profile that crosses itself, where they cross.
  for (const Obj& pair : to_vector(get(f.status, "crossing", list())))
    for (const Obj& id : to_vector(pair)) f.over.insert(id.str());
}

namespace {

void draw_grid(Frame& f) {
  const double w = to_float(f.canvas.attr("winfo_width")()), h = to_float(f.canvas.attr("winfo_height")());
  // Tk reports a tiny width until the canvas has been laid out. The negated test also turns away a
  // scale that is not a number, which a plain comparison with zero would let through.
  if (w < 10 || !(f.view.scale > 0)) return;
  const double step = grid_step(f.view.scale);
  if (!(step > 0)) return;
  const V2 lo = f.view.to_sketch(0, 0), hi = f.view.to_sketch(w, h);
  const Opts opts{{"-fill", f.col["grid"]}};
  // Rounding outwards covers both edges. With a step of 0.01 and a view from -0.023 to 0.031, i
  // runs from -3 to 4, so the lines go from -0.03 to 0.04. Multiplying by i avoids the rounding
  // error that repeated adding would build up.
  for (long long i = std::floor(lo.u / step), e = std::ceil(hi.u / step); i <= e; ++i) {
    const double x = f.view.to_screen({i * step, 0}).u;
    f.paint.create("line", {x, 0, x, h}, opts);
  }
  // Sketch v grows upwards and screen y downwards, so the bottom right corner hi holds the
  // smallest v and the loop starts from it.
  for (long long j = std::floor(hi.v / step), e = std::ceil(lo.v / step); j <= e; ++j) {
    const double y = f.view.to_screen({0, j * step}).v;
    f.paint.create("line", {0, y, w, y}, opts);
  }
}

// The arrows are 28 pixels long at any zoom, and the upward one subtracts because canvas y grows
// downwards. Just the marker goes into the item map, so the arrows do not lead back to the
// origin's key.
void draw_origin(Frame& f) {
  const V2 o = f.view.to_screen({0, 0});
  Obj shape = tuple({integer(7), integer(8), integer(3)});
  f.paint.create("line", {o.u, o.v, o.u + 28, o.v},
                 {{"-fill", f.col["origin_u"]}, {"-width", integer(2)}, {"-arrow", str("last")}, {"-arrowshape", shape}});
  f.paint.create("line", {o.u, o.v, o.u, o.v - 28},
                 {{"-fill", f.col["origin_v"]}, {"-width", integer(2)}, {"-arrow", str("last")}, {"-arrowshape", shape}});
  Obj item = f.paint.create("oval", {o.u - 4, o.v - 4, o.u + 4, o.v + 4},
                            {{"-outline", colour_of(f, str(kOrigin))}, {"-width", floating(1.5)}});
  f.items.set_item(item, kOrigin);
}

void draw_entity(Frame& f, const Obj& e) {
  std::vector<V2> pts;
  Obj type = e["type"];
  const bool circle = equals(type, "circle");
  // Sampling can fail part-way and leave some points in pts, which is why the result is tested
  // before anything is drawn.
  const bool ok = skipping([&] {
    if (equals(type, "line")) {  // a line's samples are its two ends
      pts = {f.view.to_screen(f.lk.xy(e["p1"])), f.view.to_screen(f.lk.xy(e["p2"]))};
      return;
    }
    const long long n = circle || equals(type, "arc") ? 96 : 24;
    for (const Obj& p : to_vector(sketch_mod().attr("segment_points")(f.sk, e, n)))
      pts.push_back(f.view.to_screen(to_v2(p)));
  });
  if (!ok || pts.empty()) return;
  // Repeating the first sample joins the end of the circle to its start.
  if (circle) pts.push_back(pts.front());
  // A Tk line item needs at least two coordinate pairs, so a single sample is doubled.
  if (pts.size() == 1) pts.push_back(pts.front());
  const std::string id = e["id"].str();
  Obj dash = flag(e, "construction") ? tuple({integer(8), integer(4), integer(2), integer(4)}) : str("");
  Obj item = f.paint.create("line", pts,
                            {{"-fill", colour_of(f, e["id"])}, {"-width", floating(f.emphasised(id) ? kThick : kThin)},
                             {"-dash", dash}, {"-capstyle", str("round")}, {"-joinstyle", str("round")},
                             {"-smooth", integer(0)}});
  // The map leads from the canvas item number to the sketch key, so a hit on the canvas can be
  // traced to its entity.
  f.items.set_item(item, e["id"]);
}

// The position is looked up before anything is created, so a point without one raises and leaves
// no item behind; redraw catches that with skipping.
void draw_point(Frame& f, const Obj& pid) {
  const V2 s = f.view.to_screen(f.lk.xy(pid));
  const std::string id = pid.str();
  const double r = f.emphasised(id) ? kBigDot : kDot;
  Obj c = colour_of(f, pid);
  Obj item = f.paint.create("rectangle", {s.u - r, s.v - r, s.u + r, s.v + r}, {{"-fill", c}, {"-outline", c}});
  f.items.set_item(item, pid);
}

}  // namespace

// Builds one flat argument list for the Tk call: widget path, "create", type, coordinates, then
// option names and values. The result is the new item's number, which callers use as key in the
// item map.
Obj Painter::create(const char* type, const std::vector<V2>& pts, const Opts& opts) const {
  std::vector<Obj> args{path, str("create"), str(type)};
  // For a line of two points with six options this is 3 + 4 + 12 = 19 places.
  args.reserve(3 + 2 * pts.size() + 2 * opts.size());
  for (const V2& p : pts) args.push_back(floating(p.u)), args.push_back(floating(p.v));
  for (const auto& [name, value] : opts) args.push_back(str(name)), args.push_back(value);
  return call(star(tuple(args)));
}

// The coordinates come flat as x, y, x, y, so their count must be even.
Obj Painter::create(const char* type, std::initializer_list<double> coords, const Opts& opts) const {
  std::vector<Obj> args{path, str("create"), str(type)};
  for (double c : coords) args.push_back(floating(c));
  for (const auto& [name, value] : opts) args.push_back(str(name)), args.push_back(value);
  return call(star(tuple(args)));
}

// The index is filled once, here; a record added to the sketch's list later is not found through
// it. Records without an id are left out, and asking for them ends in the KeyError of entity.
Lookup::Lookup(const Obj& sketch) : sk(sketch) {
  Obj k_id = str("id");
  for (const Obj& e : to_vector(sk["entities"])) {
    if (!e.contains(k_id)) continue;
    by_id.emplace(e[k_id].str(), e);
  }
}

Obj Lookup::entity(const Obj& id) const {
  auto it = by_id.find(id.str());
  if (it == by_id.end()) throw KeyError(id);
  return it->second;
}

std::string Lookup::kind(const Obj& id) const {
  // The origin is answered before the index is asked, so it needs no record among the entities; xy
  // does the same.
  if (equals(id, kOrigin)) return "point";
  return entity(id)["type"].as<std::string>();
}

V2 Lookup::xy(const Obj& id) const {
  if (equals(id, kOrigin)) return {0, 0};
  Obj e = entity(id);
  return {to_float(e["x"]), to_float(e["y"])};
}

// Runs body and tells whether it finished, so one broken item does not stop the whole redraw. What
// body did before failing is not undone.
bool skipping(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const KeyError&) {
  } catch (const ValueError&) {
  } catch (const ZeroDivisionError&) {
  } catch (const error_already_set&) {
    // The same three errors can also arrive as a pending Python error when body went through a
    // Python call. The tests stop at the first kind that matches and clears; another kind is
    // thrown on.
    if (!clear_error_if(PyExc_KeyError) && !clear_error_if(PyExc_ValueError) &&
        !clear_error_if(PyExc_ZeroDivisionError))
      throw;
  }
  return false;
}

// Takes a snapshot of the editor, so later changes to its selection or hover do not reach this
// frame. Members are initialised in the order of their declaration, so canvas must be declared
// before paint and sk before lk. The over set is not filled here.
Frame::Frame(const Obj& editor)
    : self(editor), sk(editor.attr("sk")), canvas(editor.attr("canvas")), col(editor.attr("col")),
      items(editor.attr("_items")), status(editor.attr("status")), units(gui::widgets().attr("units")()),
      paint(canvas), view(editor_view(editor)), lk(sk) {
  for (const Obj& k : to_vector(editor.attr("selection"))) sel.insert(k.str());
  Obj h = editor.attr("hover");
  hovering = !h.is_none();
  hover = key_text(h);
  for (const Obj& id : to_vector(get(status, "free", list()))) free.insert(id.str());
}

// The first match wins: an over-defined item that is selected shows the selection colour, and
// shows "over" again once it is neither selected nor hovered.
Obj Frame::colour(const std::string& id) const {
  if (sel.count(id)) return col["select"];
  if (hovering && hover == id) return col["hover"];
  if (over.count(id)) return col["over"];
  if (free.count(id)) return col["free"];
  return col["fixed"];
}

void add_drawing(Class& c) {
  c.def("redraw", "self", [](Args& a) -> Obj {
    Obj self = a.self(), canvas = self.attr("canvas");
    canvas.attr("delete")("all");
    // The new map and colours must be in place before the Frame is built, because its constructor
    // picks both up from the editor.
    self.setattr("_items", dict());
    self.setattr("col", this_mod().attr("theme_colours")());
    Frame f(self);
    // Declared after f and so destroyed before it, which keeps the shared pointer from outliving
    // the frame.
    Redrawing now(f);
    canvas.attr("configure")("background"_a = f.col["bg"]);
    // Must come before the first item is coloured, since the frame's over set is still empty.
    self.attr("_compute_over")();
    self.attr("_grid")();
    self.attr("_origin")();
    for (const Obj& r : to_vector(self.attr("refs"))) {
      std::vector<V2> pts;
      for (const Obj& p : to_vector(r[0])) pts.push_back(f.view.to_screen(to_v2(p)));
      if (pts.size() < 2) continue;
      f.paint.create("line", pts, {{"-fill", f.col["ref"]}, {"-width", floating(1.4)}});
    }
    std::vector<Obj> ents = to_vector(f.sk["entities"]);
    Obj draw_entity = self.attr("_draw_entity"), draw_point = self.attr("_draw_point");
    // Tk stacks later items above earlier ones, so the points come after the curves and stay
    // visible on their ends.
    for (const Obj& e : ents)
      if (!equals(get(e, "type"), "point")) draw_entity(e);
    for (const Obj& e : ents)  // a point record without its position (from a file) is left out
      if (equals(get(e, "type"), "point")) skipping([&] { draw_point(e["id"]); });
    Obj draw_dim = self.attr("_draw_dim");
    for (const Obj& d : to_vector(f.sk["dims"])) skipping([&] { draw_dim(d); });
    if (self.attr("show_relations").truthy()) self.attr("_badges")();
    Obj title = self.attr("title");
    if (title.truthy())
      f.paint.create("text", {12, 10},
                     {{"-anchor", str("nw")}, {"-text", title}, {"-fill", f.col["dim"]}, {"-font", font(10)}});
    self.attr("update_status")();
    return none();
  }, "Paints the whole canvas again: grid, origin, references, curves, points, dimensions,\n"
     "badges and title, and renews the colours and the map of items.");

  c.def("_compute_over", "self", [](Args& a) -> Obj {
    in_frame(a.self(), [&](Frame& f) {
      compute_over(f);
      // Kept on the editor as a Python set so that _colour can still use it after the redraw's
      // frame is gone.
      Obj over = import("builtins").attr("set")();
      for (const auto& id : f.over) over.attr("add")(str(id));
      a.self().setattr("_over_ids", over);
    });
    return none();
  }, "The ids named by the relations and dimensions the last solve found redundant.");

  c.def("_colour", "self, ident", [](Args& a) -> Obj {
    Obj self = a.self();
    const std::string id = a["ident"].str();
    if (const Frame* f = Frame::of(self)) return f->colour(id);
    Frame own(self);  // outside a redraw: the over-defined ids of the last one
    for (const Obj& k : to_vector(self.attr_or("_over_ids", list()))) own.over.insert(k.str());
    return own.colour(id);
  }, "The colour of an item: selected, hovered, over-defined, free or fixed.");

  c.def("_grid", "self", [](Args& a) -> Obj {
    in_frame(a.self(), draw_grid);
    return none();
  }, "Grid lines over the visible canvas at every multiple of the grid step.");

  c.def("_origin", "self", [](Args& a) -> Obj {
    in_frame(a.self(), draw_origin);
    return none();
  }, "The origin's two arrows and its marker.");

  c.def("_draw_entity", "self, e", [](Args& a) -> Obj {
    // Called on its own, this adds a new canvas item and does not remove an earlier drawing of the
    // same entity.
    in_frame(a.self(), [&](Frame& f) { draw_entity(f, a["e"]); });
    return none();
  }, "One line, arc, circle or spline as a polyline in its colour.");

  c.def("_draw_point", "self, pid", [](Args& a) -> Obj {
    in_frame(a.self(), [&](Frame& f) { draw_point(f, a["pid"]); });
    return none();
  }, "One point as a small filled square in its colour.");
}

}  // namespace kx::sketchpad
