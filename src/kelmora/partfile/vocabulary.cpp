// The geometry description's defaults and the values users type: names, polygons, numbers.
#include "partfile.hpp"
#include "geo_text.hpp"
#include "kx_messages.hpp"

using namespace kx::py;

namespace kx::partfile::bind {


// Commas and semicolons are equal separators, and blanks part the two numbers: "0 0, 1 0; 1 1"
// gives three points.
Obj parse_points(const Obj& text_obj) {
  Obj items = builtin("str")(text_obj).attr("replace")(";", ",").attr("split")(",");
  std::vector<Obj> pts;
  for (const Obj& item : to_vector(items)) {
    std::vector<Obj> words = to_vector(item.attr("split")());
    // Empty items are skipped, so a trailing or doubled separator does no harm.
    if (words.empty()) continue;
    if (words.size() != 2)
      throw ValueError(msg::kPolygonPoint(item.attr("strip")().as<std::string>()));
    pts.push_back(tuple({floating(to_float(words[0])), floating(to_float(words[1]))}));
  }
  // Counted after the empty items are dropped; repeated points are not merged and count one by
  // one.
  if (pts.size() < 3) throw ValueError(msg::kPolygonPoints());
  return list(pts);
}

void define_vocabulary(Module& m) {
  // The dict and the lists in it are built anew on each call, so changing one description does not
  // touch another.
  m.def("empty", "dim", [](Args& a) {
    Obj g = dict();
    g.set_item("features", list());
    g.set_item("names", list());
    g.set_item("auto_names", true);
    g.set_item("separate_faces", "auto");
    Obj ex = dict();
    ex.set_item("on", false);
    // Only dimension 3 starts with a depth, 0.1; any other starts at 0.0, and extrusion is off in
    // both cases.
    ex.set_item("depth", a["dim"] == integer(3) ? 0.1 : 0.0);
    ex.set_item("layers", 0);
    g.set_item("extrude", ex);
    return g;
  }, "A new geometry description of dimension dim with its defaults.");

  m.def("safe_name", "name", [](Args& a) {
    // The library's own rule, over the composed text.
    return str(kx::geometry::boundary_name(typed_name_bytes(a["name"])));
  }, "The name made usable as a boundary or shape name: letters and digits of any script\n"
     "and '_', each run of other characters one '_', lower case; 'shape' when nothing is left.");

  // taken need only support "in". If it holds "inlet" and "inlet_2", the name "inlet" comes back
  // as "inlet_3".
  m.def("unique_name", "name, taken", [](Args& a) {
    Obj taken = a["taken"];
    return str(kx::geometry::unique_name(builtin("str")(a["name"]).as<std::string>(),
                                         [&](const std::string& n) { return taken.contains(str(n)); }));
  }, "name, or the first of name_2, name_3, ... that is not in taken (a container of names).");

  m.def("parse_points", "text", [](Args& a) { return parse_points(a["text"]); },
        "The points of a polygon typed as text: 'x y' pairs separated by commas or semicolons.");

  // The values come back in the order of the keys, and a key that q lacks raises instead of being
  // filled in.
  m.def("_f", "q, *keys", [](Args& a) {
    Obj q = a["q"];
    Obj out = list();
    for (const Obj& k : to_vector(a["keys"])) append(out, floating(to_float(q[k])));
    return out;
  }, "The values of the keys in q, as floats.");
}

}  // namespace kx::partfile::bind
