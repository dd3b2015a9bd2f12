// The outline's rows: six sections (Geometry, Boundaries, Mesh, Material, Loads and
// supports, Results), each a (step key, heading, icon, rows) tuple whose rows are (text,
// icon name) pairs, read afresh from the main window at every call. Nothing here draws.
#include <algorithm>
#include <set>

#include "kx_parity.hpp"
#include "outline.hpp"

using namespace kx::py;

namespace kx::outline {
namespace {

Obj project_mod() { return import("kelmora.gui.project"); }

// The result's row: what the result is, in the words of its state (App.result_state).
std::string result_words(const Obj& state) {
  if (equals(state, "stale")) return gui::tr("needs update");
  if (equals(state, "unconverged")) return gui::tr("Not converged");
  if (equals(state, "stopped")) return gui::tr("Partial solution (stopped)");
  return gui::tr("Results ready");
}

// A stored box size (metres) as the outline writes it, or nothing when it is absent: a number
// (or a text holding one) in the display length unit in six significant digits; a cleared
// field ("" or blanks) is absent, and other text is shown as it was typed.
std::string length_g(double metres) {
  return kx::parity::format_g(to_float(import("kelmora.gui.widgets").attr("units")().attr("from_si")(metres, "length")), 6);
}

std::optional<std::string> size_text(const Obj& v) {
  if (v.is_null() || v.is_none()) return std::nullopt;
  PyObject* p = v.get();
  if (PyLong_Check(p) || PyFloat_Check(p)) return length_g(to_float(builtin("float")(v)));
  if (PyUnicode_Check(p)) {
    Obj stripped = v.attr("strip")();
    if (stripped.len() == 0) return std::nullopt;
    std::string s = stripped.as<std::string>();
    std::optional<double> x = kx::parity::parse_float(s);
    if (!x) {
      try {  // float() also reads digits of other scripts
        x = to_float(builtin("float")(stripped));
      } catch (const error_already_set&) {
        if (!clear_error_if(PyExc_ValueError)) throw;
      }
    }
    if (x) return length_g(*x);
    return v.as<std::string>();
  }
  return builtin("str")(v).as<std::string>();
}

Obj row(const Obj& text, const char* icon) { return tuple({text, str(icon)}); }

Obj geometry_rows(const gui::AppRef& app, const Obj& p, const Obj& g) {
  Obj rows = list();
  Obj source = g.attr("get")("source", "simple");
  if (equals(source, "simple")) {
    Obj box = g.attr("get")("simple", dict());
    std::vector<const char*> keys = {"lx", "ly"};
    if (p.attr("get")("dim") == integer(3)) keys.push_back("lz");
    std::string sizes;
    for (const char* k : keys) {
      auto t = size_text(box.attr("get")(k));
      if (!t) continue;
      if (!sizes.empty()) sizes += " x ";
      sizes += *t;
    }
    std::string unit = import("kelmora.gui.widgets").attr("units")().attr("unit")("length").as<std::string>();
    append(rows, row(str(gui::tr("Simple box") + ": " + sizes + " " + unit), "geometry"));
  } else if (equals(source, "file")) {
    Obj name = import("os").attr("path").attr("basename")(g.attr("get")("file", ""));
    append(rows, row(name.truthy() ? name : str(gui::tr("Mesh file")), "import"));
  } else {
    Obj label = import("kelmora.gui.outline").attr("_feature_label");
    for (const Obj& f : to_vector(g.attr("get")("features", list()))) append(rows, label(f));
  }
  (void)app;
  return rows;
}

Obj boundary_rows(const gui::AppRef& app, const Obj& g) {
  std::vector<Obj> names;
  for (const Obj& rec : to_vector(g.attr("get")("names", list()))) {
    Obj name = rec.attr("get")("name", "");
    if (name.truthy()) names.push_back(name);
  }
  Obj mesh = app.mesh();
  if (!mesh.is_none()) {
    Obj sets = mesh.attr_or("sets", none());
    if (!sets.is_none() && sets.truthy()) {
      for (const Obj& s : to_vector(sets)) {
        std::string t = s.as<std::string>();
        if (t == "domain" || t.rfind("edge_", 0) == 0 || t.rfind("point_", 0) == 0) continue;
        names.push_back(s);
      }
    }
    // One row per name, in plain code-point order.
    Obj unique = builtin("sorted")(builtin("set")(list(names)));
    names = to_vector(unique);
  }
  Obj rows = list();
  for (const Obj& n : names) append(rows, row(n, "faces"));
  return rows;
}

Obj load_rows(const Obj& p) {
  Obj P = project_mod();
  Obj family = P.attr("bc_family")(p.attr("get")("analysis", "static"));
  Obj types = P.attr("BC_TYPES").attr("get")(family, dict());
  Obj bcs = p.attr("get")("bcs", dict());
  Obj rows = list();
  for (const Obj& name : to_vector(builtin("sorted")(bcs))) {
    Obj type = bcs[name].attr("get")("type", "");
    Obj label = types.contains(type) ? types[type][0] : type;
    append(rows, row(add(add(name, str(": ")), gui::tr(label)), "loads"));
  }
  return rows;
}

}  // namespace

void add_rows(Module& m) {
  m.def(
      "outline_rows", "app, /",
      [](Args& a) -> Obj {
        gui::AppRef app = a["app"];
        Obj p = app.project();
        Obj g = p.attr("get")("geometry", dict());
        Obj out = list();
        auto section = [&](const char* step, const char* heading, const char* icon, const Obj& rows) {
          append(out, tuple({str(step), str(gui::tr(heading)), str(icon), rows}));
        };
        section("geometry", gui::N_("Geometry"), "geometry", geometry_rows(app, p, g));
        section("geometry", gui::N_("Boundaries"), "faces", boundary_rows(app, g));
        Obj mesh_rows = list();
        if (!app.mesh().is_none()) append(mesh_rows, row(app.mesh_info("short"_a = true), "mesh"));
        section("mesh", gui::N_("Mesh"), "mesh", mesh_rows);
        Obj mat = p.attr("get")(equals(p.attr("get")("analysis", none()), "cfd") ? "fluid" : "material", dict());
        Obj mat_rows = list();
        Obj mat_name = mat.attr("get")("name", "");
        // Library materials are named in English in the project and shown translated, as the
        // Material step shows them; a user's own name has no entry and stays as typed.
        if (mat_name.truthy()) append(mat_rows, row(gui::tr(mat_name), "material"));
        section("material", gui::N_("Material"), "material", mat_rows);
        section("loads", gui::N_("Loads and supports"), "loads", load_rows(p));
        Obj result_rows = list();
        if (!app.result().is_none())
          append(result_rows, row(str(result_words(app.result_state())), "results"));
        section("results", gui::N_("Results"), "results", result_rows);
        return out;
      },
      "outline_rows(app) -> list: the six sections of the model outline, each (step key,\n"
      "heading, heading icon, [(text, icon), ...]), read from the main window app.");

  m.def(
      "_feature_label", "f, /",
      [](Args& a) -> Obj {
        Obj f = a["f"], P = project_mod();
        Obj kind = f.attr("get")("kind", "");
        // The feature kinds' labels and icons belong to the design workspace, loaded with the
        // first feature; until that module is there the shapes' own labels serve.
        Obj design = import("importlib.util").attr("find_spec")("kelmora.gui.design").is_none()
                         ? none()
                         : import("kelmora.gui.design");
        Obj label = none();
        if (!design.is_none()) label = design.attr("KIND_LABEL").attr("get")(kind);
        if (label.is_none() || !label.truthy()) label = P.attr("SHAPE_LABEL").attr("get")(kind);
        if (label.is_none() || !label.truthy()) label = kind;
        Obj kind_text = gui::tr(label);
        Obj name = f.attr("get")("name", "");
        if (!name.truthy()) name = kind_text;
        Obj op = f.attr("get")("op", "add");
        std::string text = name.str() + "  (" + kind_text.str();
        if (equals(op, "cut")) text += ", " + gui::tr("cut");
        else if (equals(op, "intersect")) text += ", " + gui::tr("intersect");
        text += ")";
        Obj icon;
        if (!design.is_none()) icon = design.attr("feature_icon")(f);
        else icon = str(equals(kind, "cad") || equals(kind, "stl") ? "import" : "geometry");
        return tuple({str(text), icon});
      },
      "_feature_label(f) -> (text, icon): the outline line of one shape or feature record.");
}

}  // namespace kx::outline
