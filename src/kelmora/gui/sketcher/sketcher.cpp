// kelmora.gui.sketcher: the module's tables (tools, tips, property fields, shape names),
// describe() and the helpers every part of SketchEditor shares.
#include "sketcher.hpp"
#include "kx_messages.hpp"

#include <cmath>

using namespace kx::py;

namespace kx::sketcher {

using gui::N_;

Obj S() { return import("kelmora.sketch"); }
using kx::gui::tk;
using kx::gui::ttk;
// Goes through Python's import, so _motion reads TOOL_TIPS from the module object that add_tables
// filled. It is meant for calls made once the module exists.
Obj module() { return import("kelmora.gui.sketcher"); }
// Python's own float() does the conversion, so integers and numeric strings are accepted too. What
// it refuses becomes a C++ exception, which too_many_sides relies on.
double fl(const Obj& v) { return builtin("float")(v).as<double>(); }
Obj point(double u, double v) {
  return import("numpy").attr("array")(list({floating(u), floating(v)}), "dtype"_a = builtin("float"));
}

// The result is a snapshot: after a zoom, a pan or a resize a new one must be taken. Tk gives the
// size in pixels, and reports 1 by 1 until the window has been laid out.
View view_of(const Obj& self) {
  Obj canvas = self.attr("canvas"), c = self.attr("centre");
  View v;
  v.scale = fl(self.attr("scale"));
  v.cu = fl(c[0]);
  v.cv = fl(c[1]);
  v.w = canvas.attr("winfo_width")().as<double>();
  v.h = canvas.attr("winfo_height")().as<double>();
  return v;
}

std::string too_many_sides(const Obj& e) {
  // Only regular polygons carry a side count; anything else, even a value that is no dict, passes
  // with "".
  if (!PyDict_Check(e.get()) || !equals(get(e, "type", none()), "regular")) return "";
  Obj n = get(e, "n", none());
  double sides;
  try {
    sides = fl(n);
  } catch (const error_already_set&) {
    // A missing or unreadable count is not this check's concern, so the Python error is cleared
    // and no reason is given.
    PyErr_Clear();
    return "";
  }
  // The count is rounded half to even before the comparison: 10000.5 becomes 10000 and passes,
  // 10001 is refused. NaN and infinity fail isfinite and are refused as well.
  if (std::isfinite(sides) && kx::parity::round_half_even(sides) <= static_cast<double>(kMaxSides)) return "";
  return fill(gui::tr(kx::msg::kPolygonTooManySides.text), "{n}", std::to_string(kMaxSides));
}

Obj outline_or_none(const Obj& e) {
  // This comes first so that a huge side count never reaches outline(), which would have to build
  // all those corners.
  if (!too_many_sides(e).empty()) return none();
  Obj errors = tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_KeyError), Obj::borrow(PyExc_TypeError)});
  try {
    return S().attr("outline")(e);
  } catch (const error_already_set&) {
    // Errors outside the three listed types are passed on, not turned into None.
    if (!clear_error_if(errors)) throw;
    return none();
  }
}

std::vector<double> screen_points(const View& v, const Obj& outline) {
  Array<double> a = as_array<double>(outline);
  std::vector<double> xy(a.size());
  // Point k keeps its places 2k and 2k + 1, the interleaved layout that nearest_within and
  // min_distance read.
  for (size_t i = 0; i + 1 < a.size(); i += 2) v.to_screen(a.data[i], a.data[i + 1], xy[i], xy[i + 1]);
  return xy;
}

Obj call_method(const Obj& self, const char* method) {
  std::string name = method;
  // The method is looked up by name at each call, not when the command is made.
  return gui::callable([self, name](const std::vector<Obj>&) -> Obj { return self.attr(name)(); }, method);
}

void set_status(const Obj& self, const Obj& text) { gui::set_wrapped(self.attr("status"), text); }

namespace {

struct Pair {
  const char* key;
  const char* text;
};
// The keys are the values _press and _from_drag compare the tool with. TOOLS is a list, so this
// order is kept.
const Pair kTools[] = {
    {"select", N_("Select and move")}, {"line", N_("Line (closed outline)")}, {"rectangle", N_("Rectangle")},
    {"circle", N_("Circle")},          {"regular", N_("Polygon")},           {"slot", N_("Slot")},
};
// The texts go into the table untranslated; _motion passes the current tool's tip through gui::tr
// when it shows it. Each tool key needs an entry here, since _motion looks it up without a
// fallback.
const Pair kTips[] = {
    {"select", N_("Click a shape to select it and edit its dimensions; drag to move it; Delete removes it.")},
    {"line", N_("Click corner after corner; click the first corner again (or press Enter) to close the outline.")},
    {"rectangle", N_("Drag from one corner to the opposite corner.")},
    {"circle", N_("Press at the centre and drag out the radius.")},
    {"regular", N_("Press at the centre and drag to a corner; set the number of sides first.")},
    {"slot", N_("Click the centre of one end, then the other end, then the width.")},
};
// These keys are record types, not tools: what the line tool draws is stored as "polygon" and
// labelled Outline, while "regular" is labelled Polygon.
const Pair kTypeLabels[] = {
    {"rectangle", N_("Rectangle")}, {"circle", N_("Circle")}, {"regular", N_("Polygon")},
    {"slot", N_("Slot")},           {"polygon", N_("Outline")},
};
// One editable value: type and key name the record type and the entry in it, and is_len tells
// lengths from plain numbers such as a side count or an angle.
struct Field {
  const char* type;
  const char* key;
  const char* label;
  bool is_len;
};
// The keys must match the records that _from_drag, _slot and close_line make. Rows of one type
// keep their order in FIELDS. An outline offers only its corner radius, as its points are a list
// and not a single value.
const Field kFields[] = {
    {"rectangle", "x", N_("Corner u"), true},
    {"rectangle", "y", N_("Corner v"), true},
    {"rectangle", "w", N_("Width"), true},
    {"rectangle", "h", N_("Height"), true},
    {"rectangle", "radius", N_("Corner radius (0 = sharp)"), true},
    {"circle", "xc", N_("Centre u"), true},
    {"circle", "yc", N_("Centre v"), true},
    {"circle", "r", N_("Radius"), true},
    {"regular", "xc", N_("Centre u"), true},
    {"regular", "yc", N_("Centre v"), true},
    {"regular", "r", N_("Corner radius from centre"), true},
    {"regular", "n", N_("Sides"), false},
    {"regular", "angle", N_("Angle of first corner (degrees)"), false},
    {"slot", "x1", N_("End 1 centre u"), true},
    {"slot", "y1", N_("End 1 centre v"), true},
    {"slot", "x2", N_("End 2 centre u"), true},
    {"slot", "y2", N_("End 2 centre v"), true},
    {"slot", "r", N_("Half width"), true},
    {"polygon", "radius", N_("Corner radius (0 = sharp)"), true},
};

}  // namespace

std::string fill(std::string text, const char* key, const std::string& value) {
  size_t at = text.find(key);
  // A text without the placeholder, such as a translation that left it out, is returned unchanged.
  if (at != std::string::npos) text.replace(at, std::string(key).size(), value);
  return text;
}

void add_tables(Module& m) {
  Obj tools = list(), tips = dict(), labels = dict(), fields = dict();
  for (const Pair& p : kTools) append(tools, tuple({str(p.key), str(p.text)}));
  for (const Pair& p : kTips) tips.set_item(p.key, str(p.text));
  for (const Pair& p : kTypeLabels) labels.set_item(p.key, str(p.text));
  for (const Field& f : kFields) {
    // The first row of a type creates its list; later rows are added to it.
    if (!fields.contains(f.type)) fields.set_item(f.type, list());
    append(fields[f.type], tuple({str(f.key), str(f.label), boolean(f.is_len)}));
  }
  m.add_obj("TOOLS", tools);
  m.add_obj("TOOL_TIPS", tips);
  m.add_obj("FIELDS", fields);
  m.add_obj("TYPE_LABEL", labels);
  m.add_obj("SNAP_PX", integer(kSnapPx));
  m.def(
      "describe", "e",
      [](Args& a) -> Obj {
        Obj e = a["e"], u = widgets().attr("units")();
        // Formats a length in the units that hold at the time of the call.
        auto L = [&](double v) { return u.attr("fmt")(floating(v), "length").as<std::string>(); };
        Obj type = e["type"];
        if (equals(type, "rectangle")) return str(L(fl(e["w"])) + " x " + L(fl(e["h"])));
        if (equals(type, "circle")) return str(fill(gui::tr("diameter {d}"), "{d}", L(2 * fl(e["r"]))));
        if (equals(type, "regular")) {
          // int() drops any fraction, so a count stored as 6.0 is shown as 6.
          std::string t = fill(gui::tr("{n} sides, {d} across corners"), "{n}",
                               builtin("str")(builtin("int")(e["n"])).as<std::string>());
          return str(fill(t, "{d}", L(2 * fl(e["r"]))));
        }
        if (equals(type, "slot")) {
          // The overall length adds the round end at each side: centres (0, 0) and (4, 0) with r 1
          // give 6 by 2.
          double len = std::hypot(fl(e["x2"]) - fl(e["x1"]), fl(e["y2"]) - fl(e["y1"])), r = fl(e["r"]);
          return str(L(len + 2 * r) + " x " + L(2 * r));
        }
        // Every remaining type is summed up by its corners; a record without points counts as 0.
        Obj pts = get(e, "points", none());
        return str(fill(gui::tr("{n} corners"), "{n}", std::to_string(pts.is_none() ? 0 : pts.len())));
      },
      "A short summary of an entity in display units.");
}

}  // namespace kx::sketcher

KX_MODULE(m) {
  m.add("__doc__", "The shape-sketch dialog: closed shapes drawn, snapped, dragged and typed exactly.");
  kx::sketcher::add_tables(m);
  kx::py::Class c(m, "SketchEditor", {kx::sketcher::tk().attr("Toplevel")},
                  "Modal editor of a sketch's closed shapes; result is the edited sketch after OK, else None.");
  // The add_ functions all fill this one class, and its methods reach each other by name through
  // self, across the source files.
  kx::sketcher::add_editor(c);
  kx::sketcher::add_view(c);
  kx::sketcher::add_drawing(c);
  kx::sketcher::add_mouse(c);
  kx::sketcher::add_editing(c);
  c.finish();
}
