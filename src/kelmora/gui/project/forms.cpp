// The shape of a project record: the entries that meshing and solving read must hold the
// kind of value they are read as (tables, lists, a dimension of 2 or 3, a known analysis).
// A record that does not is reported entry by entry, so that the checks and the file reader
// say which entry is wrong instead of failing on it.
#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

// The entry of a table, null when absent.
Obj entry(const Obj& d, const char* key) {
  Obj k = str(key);
  return d.contains(k) ? d[k] : Obj();
}

struct Forms {
  Obj out = list();

  void add(const char* step, const std::string& message) { append(out, tuple({str(step), str(message)})); }

  void missing(const char* step, const std::string& key) {
    add(step, format(gui::tr("The project entry '{key}' is missing"), "key"_a = key));
  }

  // A table (dictionary) under key; missing counts only when required.
  bool table(const char* step, const std::string& key, const Obj& value, bool required = true) {
    if (value.is_null() || (!required && value.is_none())) {
      if (required) missing(step, key);
      return false;
    }
    if (is_dict(value)) return true;
    add(step, format(gui::tr("The project entry '{key}' must be a table of named entries, not {value}"), "key"_a = key,
                     "value"_a = shown(value)));
    return false;
  }

  // A list under key, when it holds anything (None, empty and absent count as an empty list).
  bool listed(const char* step, const std::string& key, const Obj& value) {
    if (value.is_null() || value.is_none()) return false;
    if (PyList_Check(value.get()) || PyTuple_Check(value.get())) return true;
    if (!value.truthy()) return false;
    add(step, format(gui::tr("The project entry '{key}' must be a list, not {value}"), "key"_a = key,
                     "value"_a = shown(value)));
    return false;
  }

  // The numbers of the tunnel settings, as its dialog takes them: finite and not negative;
  // the element sizes and the reference area may be blank (0: worked out from the body). The
  // distances' own refusal of zero and less is the tunnel's, when it is built or checked.
  void tunnel_numbers(const Obj& t) {
    static constexpr const char* kAny[] = {"upstream", "downstream", "side"};
    static constexpr const char* kNotNegative[] = {"speed", "intensity", "body_size", "grow",
                                                   "wake_size", "wake_length", "area"};
    auto read = [&](const char* key, bool signed_ok) {
      Obj v = entry(t, key);
      if (v.is_null()) return;
      const std::string_view k(key);
      if (blank(v) && (k == "body_size" || k == "wake_size" || k == "area")) return;
      const std::string path = std::string("geometry.tunnel.") + key;
      std::optional<double> x = PyBool_Check(v.get()) ? std::nullopt : quiet(v);
      if (!x)
        add("geometry", format(gui::tr("The project entry '{key}' must be a number, not {value}"), "key"_a = path,
                               "value"_a = shown(v)));
      else if (!signed_ok && *x < 0)
        add("geometry", format(gui::tr("The project entry '{key}' must be zero or more, not {value}"), "key"_a = path,
                               "value"_a = shown(v)));
    };
    for (const char* key : kAny) read(key, true);
    for (const char* key : kNotNegative) read(key, false);
  }

  // Every entry of a list must be a table.
  void tables_in(const char* step, const std::string& key, const Obj& value) {
    if (!listed(step, key, value)) return;
    std::vector<Obj> entries = to_vector(value);
    for (size_t i = 0; i < entries.size(); ++i)
      table(step, key + "[" + std::to_string(i) + "]", entries[i]);
  }
};

bool is_text(const Obj& v) { return !v.is_null() && PyUnicode_Check(v.get()); }

}  // namespace

std::string shown(const Obj& value) {
  std::string text;
  try {
    text = json_dumps(value, -1, false);
  } catch (const error_already_set&) {
    if (!clear_error_if({PyExc_TypeError, PyExc_ValueError})) throw;
    text = builtin("repr")(value).as<std::string>();
  }
  if (text.size() > 40) {
    size_t cut = 37;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    text = text.substr(0, cut) + "...";
  }
  return text;
}

bool known_analysis(const Obj& mod, const Obj& a) { return is_text(a) && mod.attr("ANALYSIS_LABEL").contains(a); }

bool good_dim(const Obj& d) {
  if (d.is_null() || PyBool_Check(d.get()) || !(PyLong_Check(d.get()) || PyFloat_Check(d.get()))) return false;
  return d == integer(2) || d == integer(3);
}

std::string dim_problem(const Obj& d) {
  return format(gui::tr("The project entry '{key}' must be 2 or 3, not {value}"), "key"_a = "dim", "value"_a = shown(d));
}

Obj form_problems(const Obj& mod, const Obj& p) {
  Forms f;
  Obj a = entry(p, "analysis");
  if (a.is_null())
    f.missing("analysis", "analysis");
  else if (!known_analysis(mod, a))
    f.add("analysis", format(gui::tr("unknown analysis type '{name}'"), "name"_a = builtin("str")(a)));
  Obj d = entry(p, "dim");
  if (d.is_null())
    f.missing("analysis", "dim");
  else if (!good_dim(d))
    f.add("analysis", dim_problem(d));

  Obj g = entry(p, "geometry");
  if (f.table("geometry", "geometry", g)) {
    Obj source = entry(g, "source");
    if (source.is_null()) f.missing("geometry", "geometry.source");
    if (equals(source, "simple")) f.table("geometry", "geometry.simple", entry(g, "simple"));
    // Read as tables when set; an empty value stands for the defaults.
    for (const char* key : {"extrude", "tunnel"}) {
      Obj v = entry(g, key);
      if (!v.is_null() && v.truthy() && f.table("geometry", std::string("geometry.") + key, v) &&
          std::string_view(key) == "tunnel")
        f.tunnel_numbers(v);
    }
    if (equals(source, "build")) {
      Obj features = entry(g, "features");
      if (features.is_null()) {
        f.missing("geometry", "geometry.features");
      } else if (!PyList_Check(features.get()) && !PyTuple_Check(features.get())) {
        // The builder walks the features: nothing else stands for an empty list here.
        f.add("geometry", format(gui::tr("The project entry '{key}' must be a list, not {value}"),
                                 "key"_a = "geometry.features", "value"_a = shown(features)));
      } else {
        std::vector<Obj> all = to_vector(features);
        for (size_t i = 0; i < all.size(); ++i) {
          std::string key = "geometry.features[" + std::to_string(i) + "]";
          if (f.table("geometry", key, all[i])) f.table("geometry", key + ".params", entry(all[i], "params"));
        }
      }
    }
    // Face names are read for every source (a simple block's faces are named too).
    f.tables_in("geometry", "geometry.names", entry(g, "names"));
  }

  Obj m = entry(p, "mesh");
  if (f.table("mesh", "mesh", m)) {
    if (entry(m, "element").is_null()) f.missing("mesh", "mesh.element");
    f.tables_in("mesh", "mesh.refine", entry(m, "refine"));
    Obj refine = entry(m, "refine");
    if (!refine.is_null() && (PyList_Check(refine.get()) || PyTuple_Check(refine.get()))) {
      std::vector<Obj> all = to_vector(refine);
      for (size_t i = 0; i < all.size(); ++i)
        if (is_dict(all[i]) && entry(all[i], "name").is_null())
          f.missing("mesh", "mesh.refine[" + std::to_string(i) + "].name");
    }
    f.tables_in("mesh", "mesh.boxes", entry(m, "boxes"));
    f.tables_in("mesh", "mesh.local", entry(m, "local"));
    Obj layer = entry(m, "layer");
    if (!layer.is_null() && layer.truthy()) f.table("mesh", "mesh.layer", layer);
  }

  if (known_analysis(mod, a)) {
    if (equals(a, "cfd"))
      f.table("material", "fluid", entry(p, "fluid"));
    else
      f.table("material", "material", entry(p, "material"));
  }
  f.table("analysis", "solver", entry(p, "solver"));
  Obj bcs = entry(p, "bcs");
  if (f.table("loads", "bcs", bcs))
    for (auto& [name, bc] : items(bcs)) f.table("loads", "bcs." + builtin("str")(name).as<std::string>(), bc);
  f.table("loads", "body", entry(p, "body"));
  if (equals(a, "cfd")) f.table("loads", "initial", entry(p, "initial"), false);
  return f.out;
}

}  // namespace kx::project
