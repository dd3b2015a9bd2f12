// The rubber-band preview: at every pointer motion the items tagged "preview" are thrown
// away and drawn again, first the marker of where a click of the active tool would snap,
// then the figure the tool would make from its earlier clicks and the pointer. It reads
// the tool state and writes it in one case only: the arc's accumulated turn, whose sign
// the click that ends the arc reads. The numbers are the kernel's (preview.hpp); this file
// reads the editor, paints the kernel's items and writes their texts.
#include <cmath>

#include "preview.hpp"
#include "render.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

namespace pv = preview;
using pv::Look;

constexpr const char* kTag = "preview";

// The canvas item type and options of each look; colours by role of the editor's colours.
struct Style {
  Look look;
  const char* type;
  const char* colour_option;  // "-fill" or "-outline"
  const char* role;           // "preview", "select" or "badge_fg"
  double width;               // 0: the canvas's default
  int dash[2];                // {0, 0}: solid
};

const Style kStyles[] = {
    {Look::band, "line", "-fill", "preview", 1.4, {4, 3}},
    {Look::circle, "oval", "-outline", "preview", 1.4, {4, 3}},
    {Look::arc, "arc", "-outline", "preview", 1.4, {4, 3}},
    {Look::at_point, "oval", "-outline", "select", 1.5, {0, 0}},
    {Look::at_mid, "polygon", "-outline", "select", 1.5, {0, 0}},
    {Look::at_curve, "rectangle", "-outline", "select", 1.5, {0, 0}},
    {Look::guide, "line", "-fill", "select", 0, {2, 3}},
    {Look::cross, "line", "-fill", "select", 1.5, {0, 0}},
    {Look::diagonal, "line", "-fill", "preview", 0, {2, 4}},
    {Look::click_ring, "oval", "-outline", "preview", 0, {0, 0}},
    {Look::arrow, "line", "-fill", "preview", 1.4, {0, 0}},
    {Look::mark_ring, "oval", "-outline", "select", 2, {0, 0}},
    {Look::dashed, "line", "-fill", "preview", 0, {4, 3}},
    {Look::label, "text", "-fill", "preview", 0, {0, 0}},
    {Look::badge, "text", "-fill", "badge_fg", 0, {0, 0}},
    {Look::value, "text", "-fill", "preview", 0, {0, 0}},
};

Obj font(long long size) { return tuple({str("TkDefaultFont"), integer(size), str("bold")}); }

// One call's view of the editor: what the figures read and the painter they draw with.
struct Ctx {
  Obj self, st, sk, canvas, col;
  View view;
  Painter paint;
  Obj pick;       // the Pick of the pointer
  V2 p;           // its uv
  double x, y;    // the raw pointer
  pv::Plan plan;
  Obj value_text;  // the text of a Look::value item
  explicit Ctx(const Obj& editor)
      : self(editor), st(editor.attr("state")), sk(editor.attr("sk")), canvas(editor.attr("canvas")),
        col(editor.attr("col")), view(editor_view(editor)), paint(canvas) {}
};

bool has(const Obj& st, const char* key) { return st.contains(key); }
bool nonempty(const Obj& st, const char* key) { return st.contains(key) && st[key].truthy(); }
V2 uv_at(const Obj& st, const char* key) { return pick_uv(st[key]); }
std::optional<V2> maybe_uv(const Obj& st, const char* key) {
  if (!st.contains(key)) return std::nullopt;
  return uv_at(st, key);
}
std::vector<V2> uvs(const Obj& picks) {
  std::vector<V2> out;
  for (const Obj& q : to_vector(picks)) out.push_back(pick_uv(q));
  return out;
}

void paint(Ctx& c) {
  if (c.plan.empty()) return;
  Obj units = none(), badges = none();
  for (const pv::Item& it : c.plan) {
    const Style* s = nullptr;
    for (const Style& row : kStyles)
      if (row.look == it.look) s = &row;
    Opts opts{{s->colour_option, c.col[s->role]}};
    if (s->width > 0) opts.emplace_back("-width", floating(s->width));
    if (s->dash[0]) opts.emplace_back("-dash", tuple({integer(s->dash[0]), integer(s->dash[1])}));
    switch (it.look) {
      case Look::at_mid: opts.emplace_back("-fill", str("")); break;
      case Look::arrow: opts.emplace_back("-arrow", str("last")); break;
      case Look::arc:
        opts.emplace_back("-start", floating(it.start));
        opts.emplace_back("-extent", floating(it.extent));
        opts.emplace_back("-style", str("arc"));
        break;
      case Look::label:
        if (units.is_none()) units = gui::widgets().attr("units")();
        opts.emplace_back("-anchor", str("w"));
        opts.emplace_back("-text", units.attr("fmt")(it.value, "length"));
        break;
      case Look::badge:
        if (badges.is_none()) badges = this_mod().attr("BADGE");
        opts.emplace_back("-text", badges[str(it.relation)]);
        opts.emplace_back("-font", font(9));
        break;
      case Look::value:
        opts.emplace_back("-anchor", str("w"));
        opts.emplace_back("-text", c.value_text);
        opts.emplace_back("-font", font(10));
        break;
      default: break;
    }
    opts.emplace_back("-tags", str(kTag));
    c.paint.create(s->type, it.xy, opts);
  }
}

// ---- the snap marker ------------------------------------------------------------------

void marker(Ctx& c) {
  pv::Snapped s;
  const Obj& p = c.pick;
  s.at = c.view.to_screen(c.p);
  s.point = !p.attr("point").is_none();
  s.mid = !p.attr("mid").is_none();
  s.on = !p.attr("on").is_none();
  s.grid = p.attr("grid").truthy();
  if (!s.point && !s.mid && !s.on)
    for (const Obj& g : to_vector(p.attr("guides"))) s.guides.push_back(c.view.to_screen(to_v2(g[1])));
  pv::snap_marker(c.plan, s);
}

// ---- the tool figures, in the order they are tried ---------------------------------------

void line_figure(Ctx& c) {
  Obj start = c.st["start"];
  Obj snapped = c.self.attr("_snap_line")(start, c.pick);
  Obj rel = snapped[1];
  pv::line(c.plan, c.view, pick_uv(start), pick_uv(snapped[0]), rel.is_none() ? std::string() : rel.str());
}

void rectangle_figure(Ctx& c) { pv::rectangle(c.plan, c.view, uv_at(c.st, "a"), c.p); }
void rect_centre_figure(Ctx& c) { pv::rect_centre(c.plan, c.view, uv_at(c.st, "c"), c.p); }
void rect_3pt_figure(Ctx& c) { pv::rect_3pt(c.plan, c.view, uv_at(c.st, "a"), maybe_uv(c.st, "b"), c.p); }

void circle_2pt_figure(Ctx& c) {
  const V2 a = uv_at(c.st, "a");
  pv::circle(c.plan, c.view, {(a.u + c.p.u) / 2, (a.v + c.p.v) / 2}, std::hypot(c.p.u - a.u, c.p.v - a.v) * 0.5);
}

void circle_3pt_figure(Ctx& c) { pv::circle_3pt(c.plan, c.view, uvs(c.st["picks"]), c.p); }

void pattern_figure(Ctx& c) { pv::pattern_step(c.plan, c.view, uv_at(c.st, "a"), c.p); }

void merge_figure(Ctx& c) { pv::merge(c.plan, c.view, to_v2(this_mod().attr("point_xy")(c.sk, c.st["a"])), c.p); }

void circle_figure(Ctx& c) {
  const V2 ctr = uv_at(c.st, "c");
  pv::circle(c.plan, c.view, ctr, std::hypot(c.p.u - ctr.u, c.p.v - ctr.v));
}

// The arc adds up the pointer's turn about the centre (written back into the tool state,
// for the click that ends the arc) and shows the arc from the start through that sweep.
void arc_figure(Ctx& c) {
  const V2 ctr = uv_at(c.st, "c");
  if (!has(c.st, "s")) {
    c.plan.push_back(pv::Item{Look::band, {c.view.to_screen(ctr), c.view.to_screen(c.p)}});
    return;
  }
  const double a1 = std::atan2(c.p.v - ctr.v, c.p.u - ctr.u);
  std::optional<double> last;
  if (has(c.st, "last_angle")) last = to_float(c.st["last_angle"]);
  const double turn = has(c.st, "turn") ? to_float(c.st["turn"]) : 0.0;
  const pv::ArcTurn t = pv::arc_turn(turn, last, a1);
  if (last) c.st.set_item("turn", t.turn);
  c.st.set_item("last_angle", t.last_angle);
  pv::arc(c.plan, c.view, ctr, uv_at(c.st, "s"), t.turn);
}

void slot_figure(Ctx& c) { pv::slot(c.plan, c.view, uv_at(c.st, "a"), maybe_uv(c.st, "b"), c.p); }

void polygon_figure(Ctx& c) {
  Obj sides = get(c.self.attr("opts"), "sides", integer(6));
  pv::polygon(c.plan, c.view, uv_at(c.st, "c"), c.p, builtin("int")(sides).as<long long>());
}

void spline_figure(Ctx& c) {
  std::vector<V2> pts = uvs(c.st["picks"]);
  pts.push_back(c.p);
  Array<double> arr = new_array<double>({static_cast<Py_ssize_t>(pts.size()), 2});
  for (size_t i = 0; i < pts.size(); ++i) arr(i, 0) = pts[i].u, arr(i, 1) = pts[i].v;
  Obj samples = sketch_mod().attr("_spline_points")(arr.obj, false, 12);
  std::vector<V2> along;
  for (const Obj& q : to_vector(samples)) along.push_back(to_v2(q));
  pv::polyline(c.plan, c.view, along);
}

// The value a dimension placed with its text at the raw pointer would keep, and a ring on
// each picked point. Items that cannot be dimensioned (yet) show no value.
void dimension_figure(Ctx& c) {
  Obj items = c.st["items"], self = c.self;
  const double x = c.x, y = c.y;
  Obj text = none();
  catch_sketch_errors([&] {
    Obj choice = self.attr("dimension_for")(items, self.attr("to_sketch")(x, y));
    Obj d = dict();
    d.set_item("type", choice[0]);
    d.set_item("items", choice[1]);
    d.set_item("value", 1.0);
    const double v = to_float(cons_mod().attr("check_dimension")(c.sk, d));
    if (equals(choice[0], "angle")) text = str(g_text(v, 4) + "\u00B0");
    else text = gui::widgets().attr("units")().attr("fmt")(v, "length");
  });
  if (!text.is_none()) {
    c.value_text = text;
    pv::value_text(c.plan, x, y);
  }
  const Lookup lk(c.sk);
  for (const Obj& id : to_vector(items))  // an id no longer in the sketch gets no ring
    skipping([&] {
      if (lk.kind(id) == "point") pv::picked_point(c.plan, c.view, lk.xy(id));
    });
}

struct Figure {
  const char* tool;
  bool (*ready)(const Obj& st);
  void (*draw)(Ctx& c);
};

const Figure kFigures[] = {
    {"line", [](const Obj& st) { return has(st, "start"); }, line_figure},
    {"centreline", [](const Obj& st) { return has(st, "start"); }, line_figure},
    {"rectangle", [](const Obj& st) { return has(st, "a"); }, rectangle_figure},
    {"rect_centre", [](const Obj& st) { return has(st, "c"); }, rect_centre_figure},
    {"rect_3pt", [](const Obj& st) { return has(st, "a"); }, rect_3pt_figure},
    {"circle_2pt", [](const Obj& st) { return has(st, "a"); }, circle_2pt_figure},
    {"circle_3pt", [](const Obj& st) { return nonempty(st, "picks"); }, circle_3pt_figure},
    {"pattern_linear", [](const Obj& st) { return equals(get(st, "phase"), "place") && has(st, "a"); },
     pattern_figure},
    {"merge", [](const Obj& st) { return has(st, "a"); }, merge_figure},
    {"circle", [](const Obj& st) { return has(st, "c"); }, circle_figure},
    {"arc", [](const Obj& st) { return has(st, "c"); }, arc_figure},
    {"slot", [](const Obj& st) { return has(st, "a"); }, slot_figure},
    {"polygon", [](const Obj& st) { return has(st, "c"); }, polygon_figure},
    {"spline", [](const Obj& st) { return nonempty(st, "picks"); }, spline_figure},
    {"dimension", [](const Obj& st) { return nonempty(st, "items"); }, dimension_figure},
};

}  // namespace

void add_preview(Class& c) {
  c.def("_preview", "self, x, y", [](Args& a) -> Obj {
    Ctx c(a.self());
    c.canvas.attr("delete")(kTag);
    Obj tool = c.self.attr("tool");
    if (equals(tool, "select")) return none();
    c.x = to_float(a["x"]), c.y = to_float(a["y"]);
    c.pick = c.self.attr("pick")(c.x, c.y);
    if (c.pick.is_none()) return none();
    c.p = pick_uv(c.pick);
    marker(c);
    paint(c);  // the marker lies under the figure, and stays when a figure fails
    c.plan.clear();
    for (const Figure& f : kFigures)
      if (equals(tool, f.tool)) {
        if (f.ready(c.st)) f.draw(c);
        break;
      }
    paint(c);
    return none();
  }, "The preview at the canvas position (x, y): where a click of the active tool would snap\n"
     "and what it would make, drawn as the canvas items tagged \"preview\".");
}

}  // namespace kx::sketchpad
