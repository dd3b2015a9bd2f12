// The typed fields of the Mesh step in one table: where each is stored, the label and tip its
// form row shows (the same label names it in every problem), its unit, what a missing or
// blank value counts as, the values it refuses and the Gmsh meshing option it becomes. The
// Mesh step builds its rows and saves them from MESH_FIELDS; the checks and the meshing read
// every value through mesh_value, so a field refuses the same values in the same words
// wherever it is read.
#include <cmath>
#include <limits>

#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Unit { none, length };

struct MeshField {
  const char* key;    // in project["mesh"], or in its "layer" table for the "layer" group
  const char* group;  // "block" (a simple block's divisions), "sizing" or "layer"
  const char* attr;   // the Mesh step panel's variable
  const char* label;
  const char* tip;  // nullptr: none
  Unit unit;
  // What a missing value counts as (kNone: a value must be typed); blank_too: a blank one as well.
  double missing;
  bool blank_too;
  // The form shows `missing` for a missing key (otherwise an empty field).
  bool shown;
  bool integer;  // a whole count: stored and handed on as an int
  bool positive;
  double at_least;  // below it: refused (0: "zero or more", 1: "at least 1")
  bool whole;       // refused unless a whole number
  double at_most;
  const char* option;  // the keyword of Geometry.mesh it is handed as; nullptr: none
  bool check = false;  // a check box: true or false, `missing` as 1 or 0
};

constexpr MeshField kFields[] = {
    {"nx", "block", "nx", N_("Divisions along x"), nullptr, Unit::none, kNone, false, false, true, true, 1, true, kMaxCells,
     nullptr},
    {"ny", "block", "ny", N_("Divisions along y"), nullptr, Unit::none, kNone, false, false, true, true, 1, true, kMaxCells,
     nullptr},
    {"nz", "block", "nz", N_("Divisions along z"), nullptr, Unit::none, kNone, false, false, true, true, 1, true, kMaxCells,
     nullptr},
    // Cells crowd toward the sides as the grading grows; 0 is uniform. The spacing follows
    // tanh(g s) / tanh(g): beyond about 18 the cells next to the walls round to no width at
    // all and the grid folds; up to 10 every cell keeps a width for any allowed division count.
    {"grading", "block", "grading", N_("Wall clustering"),
     N_("0 for a uniform mesh; 1 to 3 clusters elements towards all four walls (tri3 and quad4)."), Unit::none, 0.0,
     true, true, false, false, 0, false, 10, nullptr},
    // No part is longer than kLongest: a larger size reaches Gmsh and the solver as a number
    // they overflow on.
    {"size", "sizing", "size", N_("Element size"), N_("Target edge length away from refined regions."), Unit::length,
     kNone, false, false, false, true, -kInf, false, kLongest, "size"},
    {"min_size", "sizing", "min_size", N_("Smallest size"), N_("0 for no limit."), Unit::length, 0.0, true, true, false,
     false, 0, false, kInf, "min_size"},
    // Elements per circle past one a degree only keep Gmsh busy: 1000 on the bracket example
    // runs for minutes, 360 takes half a minute. 12.7 asks for 12.
    {"curvature", "sizing", "curvature", N_("Elements per circle"),
     N_("Refines curved edges and faces: the number of elements around a full circle (0 = off; 12 to 36 is "
        "typical)."),
     Unit::none, 0.0, true, true, true, false, 0, false, 360, "curvature"},
    {"optimise", "sizing", "optimise", N_("Optimise element shapes after meshing"), nullptr, Unit::none, 1.0, false, true,
     false, false, -kInf, false, kInf, "optimise", true},
    {"first", "layer", "layer_first", N_("First layer"), nullptr, Unit::length, kNone, false, false, false, true, -kInf,
     false, kInf, nullptr},
    {"thickness", "layer", "layer_thick", N_("Total thickness"), nullptr, Unit::length, kNone, false, false, false, true,
     -kInf, false, kInf, nullptr},
    {"ratio", "layer", "layer_ratio", N_("Growth ratio"), nullptr, Unit::none, 1.15, false, false, false, true, -kInf,
     false, kInf, nullptr},
};

const MeshField& field(const Obj& key) {
  for (const MeshField& f : kFields)
    if (equals(key, f.key)) return f;
  throw KeyError("no mesh field " + builtin("repr")(key).as<std::string>());
}

Obj as_value(const MeshField& f, double x) {
  if (f.check) return boolean(x != 0);
  return f.integer ? integer(static_cast<long long>(std::trunc(x))) : floating(x);
}

Obj row(const MeshField& f) {
  Obj d = dict();
  d.set_item("key", f.key);
  d.set_item("group", f.group);
  d.set_item("attr", f.attr);
  d.set_item("label", f.label);
  d.set_item("tip", f.tip ? str(f.tip) : none());
  d.set_item("unit", f.unit == Unit::length ? str("length") : none());
  d.set_item("check", boolean(f.check));
  d.set_item("default", std::isnan(f.missing) || !f.shown ? none() : as_value(f, f.missing));
  d.set_item("option", f.option ? str(f.option) : none());
  return d;
}

std::optional<double> read(const MeshField& f, const Obj& holder, const Obj& problems) {
  bool absent = PyDict_Check(holder.get()) && !holder.contains(str(f.key));
  Obj v = get(holder, f.key);
  if (!std::isnan(f.missing) && (absent || (f.blank_too && blank(v)))) return f.missing;
  if (f.check) return v.truthy() ? 1.0 : 0.0;
  auto x = num(v, f.label, problems, f.positive);
  if (!x) return x;
  std::string label = gui::tr(f.label);
  if (*x < f.at_least) {
    append(problems, f.at_least == 0 ? format(gui::tr("{what}: must be zero or more"), "what"_a = label)
                                     : format(gui::tr("{name}: must be at least 1"), "name"_a = label));
    return std::nullopt;
  }
  if (f.whole && *x != std::trunc(*x)) {
    append(problems, format(gui::tr("{name}: enter a whole number"), "name"_a = label));
    return std::nullopt;
  }
  if (*x > f.at_most) {
    std::string limit = f.unit == Unit::length ? length_text(f.at_most) : count_text(f.at_most);
    append(problems, format(gui::tr("{name}: must be at most {limit}"), "name"_a = label, "limit"_a = limit));
    return std::nullopt;
  }
  return x;
}

}  // namespace

std::string count_text(double n) {
  if (n < 1e15) return builtin("str")(integer(kx::parity::round_to_int(n))).as<std::string>();
  return kx::parity::format_float(n, ".3g");
}

std::optional<double> mesh_value(const Obj& holder, const char* key, const Obj& problems) {
  return read(field(str(key)), holder, problems);
}

void add_mesh_fields(Module& m) {
  Obj rows = list();
  for (const MeshField& f : kFields) append(rows, row(f));
  m.add("MESH_FIELDS", builtin("tuple")(rows));
  m.def(
      "mesh_value", "holder, key, problems",
      [](Args& a) -> Obj {
        problem_list(a["problems"]);
        const MeshField& f = field(a["key"]);
        auto x = read(f, a["holder"], a["problems"]);
        return x ? as_value(f, *x) : none();
      },
      "The value of one Mesh step field as meshing takes it, read from holder (the project's\n"
      "mesh settings, or their 'layer' table for the boundary layer fields): a float, an int for\n"
      "the whole counts, or None after appending the one problem the field's label names.\n"
      "Raises KeyError for a key that MESH_FIELDS does not hold.");
}

}  // namespace kx::project
