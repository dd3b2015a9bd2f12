// The drawing sheet: its size, the lines, texts and filled arrowheads put on it in paper
// millimetres, the spans of what one call added, their extents and distances; with the
// lettering width model and the length texts every annotation uses. The sheet only
// collects: it draws nothing and reads none of the layout's fields.
#include <cmath>
#include <unordered_map>

#include "drawing.hpp"

namespace kx::drawing::bind {

namespace S = kx::drawing::sheet;

double text_height(const Obj& module) { return to_float(module.attr("TEXT_H")); }

namespace {

// The code points of the text form of s, and the Unicode properties the width model asks of
// them (ASCII answered here, anything else by the interpreter's own tables).
struct Lettering {
  std::u32string codes;
  // Answers already got from the interpreter, so a code point outside ASCII is looked up there
  // once per Lettering, however often it recurs in the text.
  std::unordered_map<char32_t, S::CharProps> asked;
  S::CharInfo info;

  explicit Lettering(const Obj& s) {
    Obj text = PyUnicode_Check(s.get()) ? s : Obj::steal(PyObject_Str(s.get()));
    const Py_ssize_t n = PyUnicode_GetLength(text.get());
    check(n >= 0);
    codes.assign(static_cast<size_t>(n), U'\0');
    // Py_UCS4 and char32_t are both 32 bits wide, so the code points are copied straight into the
    // string. The final 0 asks for no closing null, for which a buffer of n has no room; an empty
    // text skips the call.
    if (n > 0) check(PyUnicode_AsUCS4(text.get(), reinterpret_cast<Py_UCS4*>(codes.data()), n, 0) != nullptr);
    info = [this](char32_t c) -> S::CharProps {
      if (c < 128) return {c >= 'A' && c <= 'Z', c >= '0' && c <= '9'};
      auto it = asked.find(c);
      if (it != asked.end()) return it->second;
      Obj ch = Obj::steal(PyUnicode_FromOrdinal(static_cast<int>(c)));
      S::CharProps p{ch.attr("isupper")().truthy(), ch.attr("isdigit")().truthy()};
      asked.emplace(c, p);
      return p;
    };
  }
  // info has captured this, so a copy would go on asking the source's cache, even after the source
  // is gone. Deleting the copy constructor also keeps the compiler from supplying a move.
  Lettering(const Lettering&) = delete;
};

}  // namespace

double text_width(const Obj& s, double h) {
  Lettering l(s);
  return S::text_width(l.codes, h, l.info);
}

// h goes in as the wanted height and comes back as the height S::fit_text chose, so the caller
// must letter with the changed *h. A cut text is its first fit.keep code points and an ellipsis:
// keep 5 leaves "Secti" of "Section A". Python's str is indexed by code points as codes is, so the
// index needs no conversion.
Obj fit_text(const Obj& s, double* h, double min_h, double room) {
  Lettering l(s);
  S::TextFit fit = S::fit_text(l.codes, *h, min_h, room, l.info);
  *h = fit.h;
  Obj text = PyUnicode_Check(s.get()) ? s : Obj::steal(PyObject_Str(s.get()));
  if (!fit.cut) return text;
  Obj start = text.attr("__getitem__")(builtin("slice")(none(), static_cast<long long>(fit.keep)));
  return add(start, str("\u2026"));
}

std::vector<Obj> wrap_lines(const Obj& s, double h, double room) {
  Lettering l(s);
  Obj text = PyUnicode_Check(s.get()) ? s : Obj::steal(PyObject_Str(s.get()));
  std::vector<Obj> out;
  // The pairs are a start and a length in code points, while Python's slice takes a start and an
  // end: (4, 3) becomes text[4:7].
  for (const auto& [start, len] : S::wrap_text(l.codes, h, room, l.info))
    out.push_back(text.attr("__getitem__")(
        builtin("slice")(static_cast<long long>(start), static_cast<long long>(start + len))));
  return out;
}

// Floats and ints, with their subclasses, take the C++ path. Other numbers, a Decimal for
// instance, are rounded by their own __format__ with ".2f" and trimmed afterwards, so they need
// not pass through a double first.
std::string fmt_mm(const Obj& v) {
  if (PyFloat_Check(v.get()) || PyLong_Check(v.get())) return S::fmt_mm(to_float(v));
  return S::trim_decimals(builtin("format")(v, ".2f").as<std::string>());
}

S::P2 point(const Obj& x, const char* what) {
  Array<double> a = as_array<double>(x);
  if (a.size() != 2) throw ValueError(std::string(what) + " needs two coordinates");
  return {a[0], a[1]};
}

Obj points_array(const std::vector<S::P2>& pts) {
  Array<double> a = new_array<double>({static_cast<Py_ssize_t>(pts.size()), 2});
  for (size_t i = 0; i < pts.size(); ++i) {
    a.data[2 * i] = pts[i].x;
    a.data[2 * i + 1] = pts[i].y;
  }
  return a.obj;
}

void add_line(const Obj& sheet, const std::vector<S::P2>& pts, const Obj& style) {
  // Tested before the count below, so a single point that is not finite raises an error instead of
  // being dropped in silence; sheet_line keeps the same order.
  for (const S::P2& q : pts)
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) throw ValueError("a line's points must be finite numbers");
  if (pts.size() < 2) return;
  append(sheet.attr("lines"), tuple({points_array(pts), style}));
}

// The C++ counterpart of sheet_text, with the same checks and entry order. text_entry reads the
// tuple by index, so the three must change together. s is stored as it came and turned into text
// when its width is measured.
void add_text(const Obj& sheet, const Obj& s, const S::Place& p) {
  if (!std::isfinite(p.at.x) || !std::isfinite(p.at.y) || !std::isfinite(p.angle))
    throw ValueError("a text's position and angle must be finite numbers");
  if (!std::isfinite(p.h) || !(p.h > 0)) throw ValueError("a text's height must be a finite number above 0");
  append(sheet.attr("texts"), tuple({s, floating(p.at.x), floating(p.at.y), floating(p.h), floating(p.angle),
                                     str(S::align_name(p.align))}));
}

void add_items(const Obj& sheet, const S::Items& items, const std::function<Obj(int)>& text_of) {
  for (const S::Line& l : items.lines) add_line(sheet, l.pts, str(l.style));
  for (const S::Tri& t : items.solids) append(sheet.attr("solids"), points_array({t[0], t[1], t[2]}));
  for (const S::Place& p : items.texts) add_text(sheet, text_of(p.which), p);
}

// Any value but "left" and "right" counts as centred, so sheet_text can store align unread and
// text_entry still gets a valid enum.
S::Align align_of(const Obj& a) {
  if (equals(a, "left")) return S::Align::Left;
  if (equals(a, "right")) return S::Align::Right;
  return S::Align::Center;
}

namespace {

Obj sheet_init(Args& a) {
  Obj self = a.self(), size = a["size"], sheets = a.module().attr("SHEETS");
  if (!sheets.contains(size)) {
    std::string names;
    for (const auto& [k, v] : items(sheets)) names += (names.empty() ? "" : ", ") + k.str();
    throw ValueError("unknown sheet size '" + size.str() + "' (use " + names + ")");
  }
  Obj wh = sheets[size];
  self.setattr("size", size);
  self.setattr("w", floating(to_float(wh[0])));
  self.setattr("h", floating(to_float(wh[1])));
  self.setattr("lines", list());
  self.setattr("texts", list());
  self.setattr("solids", list());
  self.setattr("views", dict());
  self.setattr("dim_items", dict());
  self.setattr("warnings", list());
  return none();
}

// A mark is the three list lengths. It stays a valid position because the code here appends to
// these lists and neither removes nor reorders entries.
Obj sheet_mark(Args& a) {
  Obj s = a.self();
  return tuple({integer(s.attr("lines").len()), integer(s.attr("texts").len()), integer(s.attr("solids").len())});
}

// Pairs each marked length with the present one as half-open ranges: the mark (3, 1, 0) on a sheet
// now holding 5 lines, 1 text and 2 solids gives (3, 5, 1, 1, 0, 2). Items added later fall
// outside the span.
Obj sheet_since(Args& a) {
  Obj s = a.self(), m = a["m"];
  return tuple({m[0], integer(s.attr("lines").len()), m[1], integer(s.attr("texts").len()), m[2],
                integer(s.attr("solids").len())});
}

// Lines and texts are checked as they are added: a point that is not finite would reach the
// DXF, PDF and SVG files as "nan" (files other programs refuse) and spoil every extent.
Obj sheet_line(Args& a) {
  Array<double> p = as_array<double>(a["pts"]);
  // An empty input is let through here to add nothing; anything else must have two columns, since
  // an n x 3 array read flat would mix up its coordinates.
  if (p.size() > 0 && (p.shape.size() != 2 || p.cols() != 2))
    throw ValueError("a line's points must be an n x 2 array of paper millimetres");
  for (size_t i = 0; i < p.size(); ++i)
    if (!std::isfinite(p[i])) throw ValueError("a line's points must be finite numbers");
  if (p.rows() < 2 || p.shape.empty()) return none();
  // A copy: the caller may go on changing the array it handed in.
  Array<double> keep = new_array<double>(p.shape);
  std::copy(p.data, p.data + p.size(), keep.data);
  append(a.self().attr("lines"), tuple({keep.obj, a["style"]}));
  return none();
}

Obj sheet_text(Args& a) {
  Obj h = a["h"];
  const double x = to_float(a["x"]), y = to_float(a["y"]);
  // The default is a marker recognised by identity, not a number: TEXT_H is then read at call time
  // instead of being frozen when the class was defined.
  const double hh = h.is(a.module().attr("_TEXT_H")) ? text_height(a.module()) : to_float(h);
  const double angle = to_float(a["angle"]);
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle))
    throw ValueError("a text's position and angle must be finite numbers");
  if (!std::isfinite(hh) || !(hh > 0)) throw ValueError("a text's height must be a finite number above 0");
  append(a.self().attr("texts"), tuple({a["s"], floating(x), floating(y), floating(hh), floating(angle), a["align"]}));
  return none();
}

Obj slice(const Obj& seq, const Obj& from, const Obj& to) {
  Obj sl = Obj::steal(PySlice_New(from.get(), to.get(), nullptr));
  return Obj::steal(PyObject_GetItem(seq.get(), sl.get()));
}

struct SpanItems {
  std::vector<Obj> lines, texts, solids;
};
// Splits a span from since() in its fixed order, lines, texts, solids. Python's own slicing cuts a
// bound past the end of a list to its length.
SpanItems span_items(const Obj& sheet, const Obj& span) {
  std::vector<Obj> s = to_vector(span);
  if (s.size() != 6) throw ValueError("a span is six numbers (l0, l1, t0, t1, s0, s1)");
  return {to_vector(slice(sheet.attr("lines"), s[0], s[1])), to_vector(slice(sheet.attr("texts"), s[2], s[3])),
          to_vector(slice(sheet.attr("solids"), s[4], s[5]))};
}

struct TextEntry {
  S::P2 at;
  double w, h, angle;
  S::Align align;
};
// The indices follow the stored tuple (s, x, y, h, angle, align). The width is not stored but
// measured here from the text at its height.
TextEntry text_entry(const Obj& t) {
  const double h = to_float(t[3]);
  return {{to_float(t[1]), to_float(t[2])}, text_width(t[0], h), h, to_float(t[4]), align_of(t[5])};
}

std::vector<S::P2> rows2(const Obj& x) {
  Array<double> p = as_array<double>(x);
  if (p.size() % 2) throw ValueError("sheet points must have two columns");
  std::vector<S::P2> out(p.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = {p[2 * i], p[2 * i + 1]};
  return out;
}

Obj sheet_items_bbox(Args& a) {
  SpanItems it = span_items(a.self(), a["span"]);
  std::vector<S::P2> pts;
  for (const Obj& l : it.lines) {
    auto p = rows2(l[0]);
    pts.insert(pts.end(), p.begin(), p.end());
  }
  for (const Obj& t : it.solids) {
    auto p = rows2(t);
    pts.insert(pts.end(), p.begin(), p.end());
  }
  for (const Obj& t : it.texts) {
    const TextEntry e = text_entry(t);
    for (S::P2 c : S::text_box(e.at, e.w, e.h, e.angle, e.align)) pts.push_back(c);
  }
  // An empty span has no extent: the caller gets None and must test for it before unpacking.
  if (pts.empty()) return none();
  // Starting from the first point and not from zero keeps the origin out of the box: (10, 5) and
  // (4, 9) give (4, 5) and (10, 9).
  double lo[2] = {pts[0].x, pts[0].y}, hi[2] = {pts[0].x, pts[0].y};
  for (S::P2 p : pts) {
    lo[0] = std::min(lo[0], p.x), lo[1] = std::min(lo[1], p.y);
    hi[0] = std::max(hi[0], p.x), hi[1] = std::max(hi[1], p.y);
  }
  return tuple({float_array(lo, {2}), float_array(hi, {2})});
}

Obj sheet_items_distance(Args& a) {
  SpanItems it = span_items(a.self(), a["span"]);
  std::vector<Obj> qv = to_vector(a["q"]);
  if (qv.size() != 2) throw ValueError("q needs two coordinates");
  const S::P2 q = {to_float(qv[0]), to_float(qv[1])};
  // Stays infinite when the span has no text and no line segment; solids take no part in the
  // distance.
  double best = HUGE_VAL;
  for (const Obj& l : it.lines) {
    auto p = rows2(l[0]);
    // Written i + 1 < size because size() - 1 would wrap round to a huge number for an empty line.
    for (size_t i = 0; i + 1 < p.size(); ++i) best = std::min(best, S::segment_distance(q, p[i], p[i + 1]));
  }
  for (const Obj& t : it.texts) {
    const TextEntry e = text_entry(t);
    best = std::min(best, S::text_distance(q, e.at, e.w, e.h, e.angle, e.align));
  }
  return floating(best);
}

Obj fmt_mm_fn(Args& a) { return str(fmt_mm(a["v"])); }

Obj text_width_fn(Args& a) { return floating(text_width(a["s"], to_float(a["h"]))); }

}  // namespace

void def_sheet(Module& m) {
  Class marker(m, "_ModuleValue", {}, "Stands for a module constant read when the call is made.");
  marker.def("__repr__", "self", [](Args& a) { return a.self().attr("name"); });
  Obj marker_cls = marker.finish();
  // The one instance that stands for TEXT_H as the default of Sheet.text. sheet_text compares h
  // with the module's _TEXT_H by identity, so both must be this same object. Its repr is the bare
  // name.
  Obj text_h = marker_cls();
  text_h.setattr("name", str("TEXT_H"));
  m.add("_TEXT_H", text_h);

  Class c(m, "Sheet", {}, "Everything on a drawing sheet, in millimetres from the lower-left corner.");
  c.def("__init__", "self, size", sheet_init);
  c.def("mark", "self", sheet_mark, "(lines, texts, solids) counted now; hand it to since().");
  c.def("since", "self, m", sheet_since,
        "The span (l0, l1, t0, t1, s0, s1) of what was added since the mark m.");
  c.def("line", "self, pts, style='thin'", sheet_line,
        "Adds a polyline (a copy of pts, n x 2 mm) in a style of STYLES; fewer than two points add nothing.");
  c.def("text", "self, s, x, y, h=_TEXT_H, angle=0.0, align='center'", sheet_text,
        "Adds a text anchored at (x, y), h mm high, turned by angle degrees; align: 'center',\n"
        "'left' or 'right'.");
  c.def("items_bbox", "self, span", sheet_items_bbox,
        "The paper extent of the lines, texts and arrowheads in a span from since().");
  c.def("items_distance", "self, span, q", sheet_items_distance,
        "Distance (paper mm) from q to the nearest line or text of a span.");
  c.finish();

  m.def("fmt_mm", "v", fmt_mm_fn, "A length in mm with two decimals at most and no needless zeros.");
  m.def("_text_width", "s, h", text_width_fn, "The lettering width in mm of the text form of s at height h.");
}

}  // namespace kx::drawing::bind
