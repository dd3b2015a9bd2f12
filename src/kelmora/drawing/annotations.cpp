// The ISO annotations put on a sheet: arrowheads, linear dimensions with their values and
// limit deviations, diameter and radius dimensions kept clear of labels already placed,
// leader notes, cutting lines of sections, and the drawing's own dimensions and notes.
// Each appends to the sheet it is given and keeps nothing.
#include "drawing.hpp"

namespace kx::drawing::bind {

namespace S = kx::drawing::sheet;

namespace {

// PyObject_Str returns a new reference, so it is stolen here; a string is handed back unchanged.
Obj text_form(const Obj& x) { return PyUnicode_Check(x.get()) ? x : Obj::steal(PyObject_Str(x.get())); }

// The entries of tol, or none when it is absent or empty.
std::vector<Obj> deviations(const Obj& tol) {
  if (tol.is_none()) return {};
  return to_vector(tol);
}

// Measures the label and deviations, lets S::value_text place them, then adds the placed items
// with their strings.
void value_text(const Obj& sheet, const Obj& label, S::P2 mid, double ang, const Obj& tol) {
  // PyImport_AddModule returns a borrowed reference, so Obj::borrow takes one of its own. The
  // drawing functions that receive no Args find the module holding the text height this way.
  const double H = text_height(Obj::borrow(PyImport_AddModule("kelmora.drawing")));
  std::vector<Obj> devs = deviations(tol);
  double wt = 0;
  for (size_t k = 0; k < devs.size(); ++k) {
    // The text form replaces the entry, so the string measured here is the one lettered below.
    // Deviations are lettered at 0.7 of the label height, and wt keeps the widest: widths of 4 and
    // 6 give 6.
    devs[k] = text_form(devs[k]);
    const double w = text_width(devs[k], H * 0.7);
    wt = k == 0 ? w : std::max(wt, w);
  }
  // The label is measured only when deviations follow it; without them the layout gets 0.
  const double w = devs.empty() ? 0.0 : text_width(label, H);
  S::Items items = S::value_text(mid, ang, w, wt, devs.size(), H);
  // Item 0 is the label and item i is deviation i - 1, so the layout must return its items in that
  // order.
  add_items(sheet, items, [&](int i) { return i == 0 ? label : devs[static_cast<size_t>(i - 1)]; });
}

Obj value_text_fn(Args& a) {
  value_text(a["sheet"], a["label"], point(a["mid"], "mid"), to_float(a["ang"]), a["tol"]);
  return none();
}

Obj arrow_fn(Args& a) {
  const S::P2 tip = point(a["tip"], "tip"), dir = point(a["direction"], "direction");
  if (auto t = S::arrow(tip, dir, to_float(a["size"]))) append(a["sheet"].attr("solids"), points_array({(*t)[0], (*t)[1], (*t)[2]}));
  return none();
}

// Whatever is neither "h" nor "v" counts as aligned, without an error.
S::Dir dir_of(const Obj& d) {
  if (equals(d, "h")) return S::Dir::H;
  if (equals(d, "v")) return S::Dir::V;
  return S::Dir::Aligned;
}

}  // namespace

void linear_dimension(const Obj& sheet, S::P2 p1, S::P2 p2, const Obj& direction, double offset, const Obj& value_mm,
                      const Obj& prefix, const Obj& text, const Obj& tol) {
  const double H = text_height(Obj::borrow(PyImport_AddModule("kelmora.drawing")));
  S::Linear d = S::linear_dimension(p1, p2, dir_of(direction), offset, H);
  // These items carry no text. The value is lettered separately by value_text, at the middle and
  // angle the layout returns.
  add_items(sheet, d.items, [](int) { return none(); });
  // A given text replaces both prefix and value; only None builds the label from them.
  Obj label = !text.is_none() ? text : str(text_form(prefix).as<std::string>() + fmt_mm(value_mm));
  value_text(sheet, label, d.mid, d.angle, tol);
}

void diameter_dimension(const Obj& sheet, S::P2 c, double r_paper, const Obj& value_mm, double angle_deg, bool radius,
                        const Obj& prefix, const Obj& avoid) {
  const double H = text_height(Obj::borrow(PyImport_AddModule("kelmora.drawing")));
  Obj label = str(text_form(prefix).as<std::string>() + (radius ? "R" : "\u2300") + fmt_mm(value_mm));
  // Left empty when avoid is None, which tells the layout there is nothing to test against.
  // Otherwise it answers whether a candidate box meets a box already in avoid.
  std::function<bool(const S::Box&)> blocked;
  if (!avoid.is_none()) {
    blocked = [&](const S::Box& b) {
      const Py_ssize_t n = avoid.len();
      for (Py_ssize_t i = 0; i < n; ++i) {
        Obj e = avoid[static_cast<long long>(i)];
        const S::Box o = {e[0].as<double>(), e[1].as<double>(), e[2].as<double>(), e[3].as<double>()};
        if (S::boxes_overlap(b, o)) return true;
      }
      return false;
    };
  }
  S::Diameter d = S::diameter_dimension(c, r_paper, text_width(label, H), angle_deg, H, blocked);
  // The boxes are added only after the layout is done, so a dimension is not tested against its
  // own boxes. Later calls given the same avoid then keep clear of them. When avoid is None,
  // d.record must be empty, as there is no list to append to.
  for (const S::Box& b : d.record) append(avoid, tuple({floating(b.x0), floating(b.y0), floating(b.x1), floating(b.y1)}));
  add_items(sheet, d.items, [&](int) { return label; });
}

void leader_note(const Obj& sheet, S::P2 tip, const Obj& text, double dx, double dy) {
  const double H = text_height(Obj::borrow(PyImport_AddModule("kelmora.drawing")));
  // Splitting on the newline gives at least one line: empty text gives one empty line, and "a\nb"
  // gives two. Widths and lines share their index, which the callback uses to pick the string of
  // item i.
  std::vector<Obj> lines = to_vector(text_form(text).attr("split")("\n"));
  std::vector<double> widths;
  for (const Obj& l : lines) widths.push_back(text_width(l, H));
  add_items(sheet, S::leader_note(tip, dx, dy, widths, H), [&](int i) { return lines[static_cast<size_t>(i)]; });
}

namespace {

Obj linear_fn(Args& a) {
  const S::P2 p1 = point(a["p1"], "p1"), p2 = point(a["p2"], "p2");
  linear_dimension(a["sheet"], p1, p2, a["direction"], to_float(a["offset"]), a["value_mm"], a["prefix"], a["text"],
                   a["tol"]);
  return none();
}

Obj diameter_fn(Args& a) {
  diameter_dimension(a["sheet"], point(a["centre"], "centre"), to_float(a["r_paper"]), a["value_mm"],
                     to_float(a["angle_deg"]), a["radius"].truthy(), a["prefix"], a["avoid"]);
  return none();
}

// Takes the first four entries as x0, y0, x1, y1, the order in which diameter_dimension records
// its boxes.
S::Box box_of(const Obj& b) { return {b[0].as<double>(), b[1].as<double>(), b[2].as<double>(), b[3].as<double>()}; }

Obj overlap_fn(Args& a) { return boolean(S::boxes_overlap(box_of(a["a"]), box_of(a["b"]))); }

Obj leader_fn(Args& a) {
  leader_note(a["sheet"], point(a["tip"], "tip"), a["text"], to_float(a["dx"]), to_float(a["dy"]));
  return none();
}

// The view's extent is passed on as the projection gives it, together with the view's origin and
// scale. A section entry may omit its keys: at is then 0, axis "h", flip false and label "A".
Obj cutting_line_fn(Args& a) {
  Obj sheet = a["sheet"], parent = a["parent"], s = a["s"];
  Obj bb = parent["projection"].attr("bbox")();
  const S::P2 origin = point(parent["origin"], "a view's origin");
  const double scale = to_float(parent["scale"]);
  const S::P2 lo = point(bb[0], "the view's extent"), hi = point(bb[1], "the view's extent");
  const double at = to_float(get(s, "at", floating(0.0)));
  // An axis other than "h" makes the line vertical.
  const bool horizontal = equals(get(s, "axis", str("h")), "h");
  const bool flip = get(s, "flip", false_()).truthy();
  Obj label = get(s, "label", str("A"));
  const double H = text_height(a.module());
  add_items(sheet, S::cutting_line(lo, hi, origin, scale, horizontal, at, flip, H), [&](int) { return label; });
  return none();
}

// ---- the drawing's own dimensions ----------------------------------------------------------

const char* const kKinds[] = {"linear", "note", "line", "centreline", "radius", "diameter"};

// The kind is checked before anything is drawn, so an unknown one raises with the sheet unchanged.
// Points and radii in d are in model units and are scaled onto the paper, while offset, dx, dy and
// extend are used as paper lengths without scaling.
Obj manual_dimension_fn(Args& a) {
  Obj sheet = a["sheet"], d = a["d"], v = a["v"];
  const S::P2 origin = point(v["origin"], "a view's origin");
  const double scale = to_float(v["scale"]);
  // Returns the model point for measuring and the paper point for drawing. With origin (50, 40)
  // and scale 100, the point (0.5, 0.2) lands at (100, 60).
  auto paper = [&](const char* key) {
    const S::P2 p = point(d[key], key);
    return std::pair{p, origin + p * scale};
  };
  Obj kind = get(d, "kind", str("linear"));
  bool known = false;
  for (const char* k : kKinds) known = known || equals(kind, k);
  if (!known) {
    std::string names;
    for (const char* k : kKinds) names += (names.empty() ? "" : ", ") + std::string(k);
    throw ValueError("unknown dimension kind " + kind.repr() + " (use " + names + ")");
  }
  if (equals(kind, "linear")) {
    auto [m1, p1] = paper("p1");
    auto [m2, p2] = paper("p2");
    Obj dir = get(d, "dir", str("aligned"));
    double L;
    // The length comes from the model points, so the view's scale does not alter the lettered
    // value. Points (0, 0) and (0.3, 0.4) give 0.3 for "h", 0.4 for "v" and 0.5 otherwise, which
    // the factor 1000 below turns into 300, 400 and 500.
    if (equals(dir, "h")) L = std::fabs(m2.x - m1.x);
    else if (equals(dir, "v")) L = std::fabs(m2.y - m1.y);
    else L = S::norm(m2 - m1);
    const double offset = to_float(get(d, "offset", floating(10.0)));
    linear_dimension(sheet, p1, p2, dir, offset, floating(L * 1000), get(d, "prefix", str("")), get(d, "text"),
                     get(d, "tol"));
  } else if (equals(kind, "note")) {
    auto [m, tip] = paper("p1");
    Obj text = get(d, "text", str(""));
    const double dx = to_float(get(d, "dx", floating(10.0))), dy = to_float(get(d, "dy", floating(10.0)));
    leader_note(sheet, tip, text, dx, dy);
  } else if (equals(kind, "line")) {
    auto [m1, p1] = paper("p1");
    auto [m2, p2] = paper("p2");
    add_line(sheet, {p1, p2}, get(d, "style", str("thin")));
  } else if (equals(kind, "centreline")) {
    auto [m1, p1] = paper("p1");
    auto [m2, p2] = paper("p2");
    const S::P2 ab = p2 - p1;
    // The floor keeps the division defined when both points coincide; u is then zero and neither
    // end is extended.
    const double len = std::max(S::norm(ab), 1e-9);
    const S::P2 u = {ab.x / len, ab.y / len};
    const double ext = to_float(get(d, "extend", floating(3.0)));
    // Each end is moved outwards along the line. Paper points (10, 20) and (50, 20) with the
    // default extend of 3 give a line from x = 7 to x = 53.
    add_line(sheet, {p1 - u * ext, p2 + u * ext}, str("centre"));
  } else {
    auto [m, c] = paper("p1");
    const double r = to_float(d["r"]);
    const bool radius = equals(kind, "radius");
    // The lettered value comes from the model radius and the drawn circle from r * scale. An r of
    // 0.02 is lettered as 20 for a radius and 40 for a diameter.
    const double value = radius ? r * 1000 : 2 * r * 1000;
    const double angle = to_float(get(d, "angle", floating(45.0)));
    // No avoid list is passed, so this label is placed without regard to others and its box is not
    // recorded.
    diameter_dimension(sheet, c, r * scale, floating(value), angle, radius, str(""), none());
  }
  return none();
}

}  // namespace

// The parameter names in each signature string must match the keys its function reads from Args,
// and the defaults there are what the function sees for omitted arguments.
void def_annotations(Module& m) {
  m.def("_value_text", "sheet, label, mid, ang, tol=None", value_text_fn,
        "Letters a dimension value centred on mid along ang, with the limit deviations of tol\n"
        "(upper, lower) after it in smaller lettering.");
  m.def("_arrow", "sheet, tip, direction, size=3.0", arrow_fn,
        "A filled slender arrowhead with its point at tip, pointing along direction (none for a\n"
        "zero direction).");
  m.def("linear_dimension", "sheet, p1, p2, direction, offset, value_mm, prefix='', text=None, tol=None", linear_fn,
        "An ISO 129 linear dimension between two paper points: 'h', 'v' or aligned, offset mm\n"
        "from the points, lettering value_mm (or text) with optional (upper, lower) deviations.");
  m.def("diameter_dimension", "sheet, centre, r_paper, value_mm, angle_deg=45.0, radius=False, prefix='', avoid=None",
        diameter_fn,
        "A diameter (or radius) dimension of a circle on the paper, on a leader whose label keeps\n"
        "clear of the boxes in avoid; what it places is added to avoid.");
  m.def("_boxes_overlap", "a, b", overlap_fn, "Whether two boxes (x0, y0, x1, y1) overlap or touch.");
  m.def("leader_note", "sheet, tip, text, dx, dy", leader_fn,
        "A note of one or more lines on a leader from tip to a knee at tip + (dx, dy).");
  m.def("cutting_line", "sheet, parent, s", cutting_line_fn,
        "The ISO 128-3 cutting line of section entry s across its placed parent view.");
  // Both names are bound to the same function, so a change to manual_dimension_fn affects each of
  // them.
  m.def("_manual_dimension", "sheet, d, v", manual_dimension_fn,
        "Draws one entry of the drawing's own dimensions on its placed view v.");
  m.def("manual_dimension", "sheet, d, v", manual_dimension_fn,
        "Draws one entry of the drawing's own dimensions (linear, diameter, radius, note, line,\n"
        "centreline) on its placed view v.");
}

}  // namespace kx::drawing::bind
