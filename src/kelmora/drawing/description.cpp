// The drawing description (new_spec), the module's tables of sheets, scales, views, line
// widths and margins, and the offsets of dragged views.
#include "drawing.hpp"

namespace kx::drawing::bind {
namespace {

Obj pair(double a, double b) { return tuple({floating(a), floating(b)}); }
Obj triple(double a, double b, double c) { return tuple({floating(a), floating(b), floating(c)}); }

// Builds new containers on every call, the nested lists and dicts too, so editing one description
// leaves others untouched.
Obj new_spec(Args& a) {
  Obj d = dict();
  d.set_item("sheet", "A3");
  d.set_item("projection", "first");
  d.set_item("scale", "auto");
  d.set_item("views", list({str("front"), str("top"), str("right"), str("iso")}));
  d.set_item("sections", list());
  d.set_item("details", list());
  d.set_item("dims", list());
  d.set_item("auto_dims", true);
  d.set_item("hidden", true);
  d.set_item("centre_lines", true);
  d.set_item("moves", dict());
  Obj title = dict();
  title.set_item("title", a["title"]);
  // Together with the entries around it this gives every key that the title block looks up, so its
  // fallbacks serve descriptions that were put together in another way.
  for (const char* field : {"number", "material", "drawn"}) title.set_item(field, "");
  // Stored as text in the form YYYY-MM-DD, so the description keeps the day it was made rather
  // than the day it is drawn.
  title.set_item("date", import("datetime").attr("date").attr("today")().attr("isoformat")());
  title.set_item("revision", "A");
  title.set_item("tolerance", "ISO 2768-m");
  title.set_item("units", "mm");
  d.set_item("title", title);
  return d;
}

// Multiplies a drag by the view's factors in ALIGNED; a name not listed there moves freely. A drag
// of (12, -5) leaves the top view (0, -5) and the right-hand view (12, 0).
std::pair<double, double> aligned(const Obj& module, const Obj& name, double dx, double dy) {
  Obj table = module.attr("ALIGNED");
  if (!table.contains(name)) return {dx, dy};
  Obj factors = table[name];
  return {dx * to_float(factors[0]), dy * to_float(factors[1])};
}

Obj aligned_move(Args& a) {
  const double dx = to_float(a["dx"]), dy = to_float(a["dy"]);
  auto [x, y] = aligned(a.module(), a["name"], dx, dy);
  return pair(x, y);
}

// Runs in two passes: first each stored move is checked and reduced to the share its view may
// keep, then the front view's move is added to top and right. With front (10, 5), top (3, 4) and
// right (6, 7), the shares are (0, 4) and (6, 0), and the result is top (10, 9) and right (16, 5).
Obj view_moves(Args& a) {
  Obj spec = a["spec"], mod = a.module();
  Obj moves = spec.attr("get")("moves");
  Obj stored = dict();
  // Moves that are missing, empty or not a dict leave stored empty; the result then still names
  // front, top and right, each at zero.
  if (moves.truthy() && PyDict_Check(moves.get())) {
    Obj unreadable = tuple({Obj::borrow(PyExc_TypeError), Obj::borrow(PyExc_ValueError)});
    for (const auto& [name, value] : items(moves)) {
      // Text and other types are passed over here, and of a longer list just the first two values
      // count.
      if (!PyList_Check(value.get()) && !PyTuple_Check(value.get())) continue;
      if (value.len() < 2) continue;
      double x = 0, y = 0;
      try {
        x = to_float(value[0]);
        y = to_float(value[1]);
      } catch (const error_already_set&) {
        // A value that is not a number drops this one entry and the loop goes on. Any other Python
        // error, an interrupt for instance, must still reach the caller.
        if (clear_error_if(unreadable)) continue;
        throw;
      }
      auto [mx, my] = aligned(mod, name, x, y);
      stored.set_item(str(name.str()), pair(mx, my));
    }
  }
  // A view without a usable move counts as not dragged, so the sums below need no special case.
  auto get = [&](const char* name) -> std::pair<double, double> {
    Obj v = stored.attr("get")(name);
    if (v.is_none()) return {0.0, 0.0};
    return {v[0].as<double>(), v[1].as<double>()};
  };
  const auto F = get("front"), top = get("top"), right = get("right");
  // A copy, so that the sums are written beside the shares and not over them. Views other than
  // these three, such as iso, pass through with their own move.
  Obj out = builtin("dict")(stored);
  out.set_item("front", pair(F.first, F.second));
  out.set_item("top", pair(F.first + top.first, F.second + top.second));
  out.set_item("right", pair(F.first + right.first, F.second + right.second));
  return out;
}

}  // namespace

// Puts the tables on the module as ordinary Python objects. Functions such as choose_scale and
// aligned_move look them up there at each call, so the names and the tuple layouts are relied on
// elsewhere.
void def_spec(Module& m) {
  Obj sheets = dict();
  // Landscape sizes, width before height, in mm.
  const std::pair<const char*, std::pair<double, double>> sizes[] = {
      {"A4", {297.0, 210.0}}, {"A3", {420.0, 297.0}}, {"A2", {594.0, 420.0}},
      {"A1", {841.0, 594.0}}, {"A0", {1189.0, 841.0}}};
  for (const auto& [name, wh] : sizes) sheets.set_item(name, pair(wh.first, wh.second));
  m.add("SHEETS", sheets);

  Obj scales = list();
  // Runs from the largest enlargement to the smallest reduction. The parts are integers because
  // the title block letters them with str(): a float would read 2.0:1.0.
  const int ratios[][2] = {{50, 1}, {20, 1}, {10, 1}, {5, 1},  {2, 1},   {1, 1},   {1, 2},   {1, 5},
                           {1, 10}, {1, 20}, {1, 50}, {1, 100}, {1, 200}, {1, 500}, {1, 1000}};
  for (const auto& r : ratios) append(scales, tuple({integer(r[0]), integer(r[1])}));
  m.add("SCALES", scales);

  // The enlargements a detail view may have, relative to the sheet scale.
  std::vector<Obj> mags;
  for (double mag : {1.5, 2.0, 2.5, 4.0, 5.0, 10.0, 20.0}) mags.push_back(floating(mag));
  m.add("DETAIL_MAGS", tuple(mags));

  // Each view is a pair of model-space vectors, and opposite views negate the first. Top and
  // bottom take the y axis as their second vector, since z would be parallel to the first. The iso
  // pair is neither of unit length nor at right angles (its dot product is 1), so it cannot serve
  // as a pair of axes as it stands.
  Obj views = dict();
  views.set_item("front", tuple({triple(0, -1, 0), triple(0, 0, 1)}));
  views.set_item("back", tuple({triple(0, 1, 0), triple(0, 0, 1)}));
  views.set_item("top", tuple({triple(0, 0, 1), triple(0, 1, 0)}));
  views.set_item("bottom", tuple({triple(0, 0, -1), triple(0, -1, 0)}));
  views.set_item("right", tuple({triple(1, 0, 0), triple(0, 0, 1)}));
  views.set_item("left", tuple({triple(-1, 0, 0), triple(0, 0, 1)}));
  views.set_item("iso", tuple({triple(1, -1, 1), triple(0, 0, 1)}));
  m.add("VIEWS", views);

  const double wide = 0.5, narrow = 0.25;
  m.add("WIDE", wide);
  m.add("NARROW", narrow);
  // Line styles: width in mm and dash pattern (dash, gap, ...) in mm, or None for continuous.
  struct Style {
    const char* name;
    double width;
    std::vector<double> dashes;
  };
  // The finest lines are 0.25 * 0.7 = 0.175 mm wide. The centre line repeats every 16 mm: a dash
  // of 12, a gap of 1.5, a dash of 1 and a gap of 1.5.
  const Style styles[] = {{"visible", wide, {}},          {"hidden", narrow, {3.0, 1.5}},
                          {"centre", narrow * 0.7, {12.0, 1.5, 1.0, 1.5}},
                          {"thin", narrow, {}},           {"hatch", narrow * 0.7, {}},
                          {"border", 0.7, {}},            {"section", wide, {}}};
  Obj table = dict();
  for (const Style& st : styles) {
    std::vector<Obj> dashes;
    for (double v : st.dashes) dashes.push_back(floating(v));
    // An empty pattern is stored as None, not as an empty tuple.
    table.set_item(st.name, tuple({floating(st.width), dashes.empty() ? none() : tuple(dashes)}));
  }
  m.add("STYLES", table);
  m.add("TEXT_H", 3.5);
  // Left, right, top and bottom margins, the order in which the title block and the tables index
  // them.
  m.add("BORDER", tuple({floating(20.0), floating(10.0), floating(10.0), floating(10.0)}));
  // Factors for the x and y of a drag: 0 locks that direction and 1 keeps it. Views that are not
  // listed are free.
  Obj al = dict();
  al.set_item("top", pair(0.0, 1.0));
  al.set_item("right", pair(1.0, 0.0));
  m.add("ALIGNED", al);

  m.def("new_spec", "title=''", new_spec,
        "A new drawing description: A3 sheet, first-angle projection, automatic scale, the\n"
        "front, top, right-hand and isometric views, hidden lines and centre lines, and a title\n"
        "block with today's date.");
  m.def("aligned_move", "name, dx, dy", aligned_move,
        "The share (dx, dy) of a drag that the view keeps: the top view moves only up and\n"
        "down, the right-hand view only across, every other view freely.");
  m.def("view_moves", "spec", view_moves,
        "Placed-view name -> (dx, dy), paper millimetres, by which the layout shifts each view;\n"
        "the front view's drag carries the top and right-hand views. Malformed moves are left out.");
}

}  // namespace kx::drawing::bind
