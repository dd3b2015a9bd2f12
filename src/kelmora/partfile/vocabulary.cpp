// The geometry description's defaults and the values users type: names, polygons, numbers.
#include "partfile.hpp"
#include "kx_messages.hpp"

using namespace kx::py;

namespace kx::partfile::bind {

namespace {
bool name_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The UTF-8 bytes of a text, lone surrogates kept as their three bytes.
std::string bytes_of_text(const Obj& text) {
  Obj b = text.attr("encode")("utf-8", "surrogatepass");
  char* data = nullptr;
  Py_ssize_t n = 0;
  check(PyBytes_AsStringAndSize(b.get(), &data, &n) == 0);
  return std::string(data, static_cast<size_t>(n));
}

// Boundary names are refused beyond 128 characters (Gmsh cuts longer physical names);
// safe names stay below, with room for a "_<k>" that keeps two apart.
constexpr size_t kLongestName = 120;
}  // namespace

Obj parse_points(const Obj& text_obj) {
  Obj items = builtin("str")(text_obj).attr("replace")(";", ",").attr("split")(",");
  std::vector<Obj> pts;
  for (const Obj& item : to_vector(items)) {
    std::vector<Obj> words = to_vector(item.attr("split")());
    if (words.empty()) continue;
    if (words.size() != 2)
      throw ValueError(msg::kPolygonPoint(item.attr("strip")().as<std::string>()));
    pts.push_back(tuple({floating(to_float(words[0])), floating(to_float(words[1]))}));
  }
  if (pts.size() < 3) throw ValueError(msg::kPolygonPoints());
  return list(pts);
}

void define_vocabulary(Module& m) {
  m.def("empty", "dim", [](Args& a) {
    Obj g = dict();
    g.set_item("features", list());
    g.set_item("names", list());
    g.set_item("auto_names", true);
    g.set_item("separate_faces", "auto");
    Obj ex = dict();
    ex.set_item("on", false);
    ex.set_item("depth", a["dim"] == integer(3) ? 0.1 : 0.0);
    ex.set_item("layers", 0);
    g.set_item("extrude", ex);
    return g;
  }, "A new geometry description of dimension dim with its defaults.");

  m.def("safe_name", "name", [](Args& a) {
    // Characters outside ASCII become '_' below: a lone surrogate among them too.
    std::string s = bytes_of_text(builtin("str")(a["name"]).attr("strip")());
    std::string out;
    bool run = false;
    for (unsigned char c : s) {
      if (name_char(c)) {
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        run = false;
      } else if (!run) {
        out += '_';
        run = true;
      }
    }
    size_t b = out.find_first_not_of('_');
    if (b == std::string::npos) return str("shape");
    size_t e = out.find_last_not_of('_');
    return str(out.substr(b, std::min(e - b + 1, kLongestName)));
  }, "The name made usable as a boundary or shape name: ASCII letters, digits and '_', lower\n"
     "case; 'shape' when nothing is left.");

  m.def("parse_points", "text", [](Args& a) { return parse_points(a["text"]); },
        "The points of a polygon typed as text: 'x y' pairs separated by commas or semicolons.");

  m.def("_f", "q, *keys", [](Args& a) {
    Obj q = a["q"];
    Obj out = list();
    for (const Obj& k : to_vector(a["keys"])) append(out, floating(to_float(q[k])));
    return out;
  }, "The values of the keys in q, as floats.");
}

}  // namespace kx::partfile::bind
