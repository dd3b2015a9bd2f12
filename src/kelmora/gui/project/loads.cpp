// What in the loads and supports would stop a solve: condition types the analysis does not
// know, values that are not numbers (read with the labels the runs report them with), body
// loads, and a model that nothing holds (structures, heat) or nothing drives (flow).
#include <cmath>
#include <initializer_list>
#include <optional>
#include <vector>

#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

using Value = std::optional<double>;

struct Reader {
  const Obj& msgs;
  long long dim;

  // The first dim components of a vector condition; blank ones are empty.
  std::vector<Value> vec(const Obj& bc, std::initializer_list<const char*> keys, const std::string& label) const {
    std::vector<Value> out;
    long long i = 0;
    for (const char* k : keys) {
      if (i++ == dim) break;
      out.push_back(num(get(bc, k), str(label + " " + k), msgs, false, true));
    }
    return out;
  }

  Value value(const Obj& bc, const char* key, const std::string& label, bool positive = false,
              bool allow_blank = false, Obj fallback = Obj()) const {
    Obj v = get(bc, key);
    bool empty = v.is_none() || (PyUnicode_Check(v.get()) && v.len() == 0);
    if (empty && !fallback.is_null()) v = fallback;
    return num(v, str(label), msgs, positive, allow_blank);
  }
};

// A condition's label: its translated template with the boundary's name.
std::string on(const std::string& tmpl, const Obj& name) { return format(tmpl, "name"_a = name); }

bool any_given(const std::vector<Value>& comps) {
  for (const Value& c : comps)
    if (c) return true;
  return false;
}

bool moving(const std::vector<Value>& comps) {
  for (const Value& c : comps)
    if (c && !(std::fabs(*c) <= 1e-9)) return true;
  return false;
}

void gravity_values(const Obj& body, long long count, const Obj& msgs) {
  if (!body.contains(str("gravity"))) return;
  Obj g = body["gravity"];
  if (!PyList_Check(g.get()) && !PyTuple_Check(g.get())) {
    append(msgs, format(gui::tr("The project entry '{key}' must be a list, not {value}"), "key"_a = "body.gravity",
                        "value"_a = shown(g)));
    return;
  }
  std::vector<Obj> entries = to_vector(g);
  for (long long i = 0; i < count && i < static_cast<long long>(entries.size()); ++i)
    num(entries[static_cast<size_t>(i)], N_("Gravity"), msgs);
}

}  // namespace

std::optional<double> quiet(const Obj& v) { return num(v, "", list(), false, true); }

Obj load_problems(const Obj& mod, const Obj& p, const Obj& sets) {
  Obj msgs = list();
  Obj bcs = p["bcs"];
  if (!sets.is_none()) {
    Obj missing = list();
    for (auto& [name, bc] : items(bcs))
      if (!sets.contains(name)) append(missing, name);
    if (missing.len() > 0)
      append(msgs, format(gui::tr("Loads and supports refer to boundaries that the current mesh does not have: {names} "
                             "(open the Loads and supports step to review)"),
                          "names"_a = str(", ").attr("join")(builtin("map")(builtin("str"), missing))));
  }

  Obj a = p["analysis"];
  long long dim = p["dim"] == integer(3) ? 3 : 2;
  Reader read{msgs, dim};
  bool structural = mod.attr("STRUCTURAL").contains(a), modal = equals(a, "modal");
  bool thermal = equals(a, "thermal"), cfd = equals(a, "cfd");
  Obj table = mod.attr("BC_TYPES");
  Obj types = table[bc_family(a)];
  bool held = false, driven = false;
  for (auto& [name, bc] : items(bcs)) {
    Obj type = get(bc, "type");
    // A flow boundary without a type is a wall.
    if (cfd && type.is_none()) type = str("wall");
    // A modal analysis takes the loads of the other structural analyses and ignores them.
    bool known = PyUnicode_Check(type.get()) &&
                 (types.contains(type) || (modal && table["structural"].contains(type)));
    if (!known) {
      append(msgs, format(gui::tr("Loads and supports: '{name}' has the condition type '{type}', which this analysis "
                             "does not know"),
                          "name"_a = name, "type"_a = builtin("str")(type)));
      continue;
    }
    if (structural) {
      if (equals(type, "fixed")) {
        held = true;
      } else if (equals(type, "displacement")) {
        held = any_given(read.vec(bc, {"ux", "uy", "uz"}, on(gui::tr("Displacement on '{name}'"), name))) || held;
      } else if (modal) {
        // No loads in a modal analysis.
      } else if (equals(type, "force")) {
        read.vec(bc, {"fx", "fy", "fz"}, on(gui::tr("Force on '{name}'"), name));
      } else if (equals(type, "traction")) {
        read.vec(bc, {"tx", "ty", "tz"}, on(gui::tr("Traction on '{name}'"), name));
      } else if (equals(type, "pressure")) {
        read.value(bc, "p", on(gui::tr("Pressure on '{name}'"), name));
      }
    } else if (thermal) {
      if (equals(type, "temperature")) {
        held = read.value(bc, "t", on(gui::tr("Temperature on '{name}'"), name)).has_value() || held;
      } else if (equals(type, "heat_flux")) {
        read.value(bc, "q", on(gui::tr("Heat flux on '{name}'"), name));
      } else if (equals(type, "convection")) {
        Value h = read.value(bc, "h", on(gui::tr("Film coefficient on '{name}'"), name), true);
        Value t = read.value(bc, "t_inf", on(gui::tr("Ambient temperature on '{name}'"), name));
        held = (h && t) || held;
      }
    } else if (cfd) {
      bool patch = sets.is_none() || sets.contains(name);
      if (equals(type, "wall")) {
        driven = (moving(read.vec(bc, {"vx", "vy", "vz"}, on(gui::tr("Wall velocity on '{name}'"), name))) && patch) || driven;
        Value t = read.value(bc, "t", on(gui::tr("Wall temperature on '{name}'"), name), false, true);
        Value q = read.value(bc, "q", on(gui::tr("Wall heat flux on '{name}'"), name), false, true);
        if (t && q)
          append(msgs, format(gui::tr("Wall '{name}': give a temperature or a heat flux, not both"), "name"_a = name));
      } else if (equals(type, "inlet")) {
        read.vec(bc, {"vx", "vy", "vz"}, on(gui::tr("Inlet velocity on '{name}'"), name));
        read.value(bc, "t", on(gui::tr("Inlet temperature on '{name}'"), name), false, true);
        read.value(bc, "intensity", on(gui::tr("Turbulence intensity on '{name}'"), name), false, false, floating(0.05));
        driven = driven || patch;
      } else if (equals(type, "outlet")) {
        read.value(bc, "p", on(gui::tr("Outlet pressure on '{name}'"), name), false, false, floating(0.0));
      }
    }
  }

  Obj body = p["body"];
  bool gravity = flag(body, "gravity_on");
  if (structural && gravity && !modal) {
    num(get(p["material"], "density"), N_("Density (needed for gravity)"), msgs, true);
    gravity_values(body, dim, msgs);
  }
  if (thermal) num(get(body, "heat_source", floating(0.0)), N_("Heat source"), msgs);
  if (cfd && gravity) gravity_values(body, 3, msgs);

  if (structural && !held)
    append(msgs, gui::tr("Add at least one support (fixed or prescribed displacement); otherwise the body is free to move "
                    "and the solution is undefined"));
  if (thermal && !held)
    append(msgs, gui::tr("Add a fixed temperature or a convection boundary; with only insulated or heat-flux boundaries "
                    "the temperature level is undefined"));
  if (cfd && !driven) {
    Value expansion = quiet(get(p["fluid"], "expansion"));
    bool buoyant = gravity && flag(p["solver"], "energy") && expansion && *expansion != 0.0;
    if (!buoyant)
      append(msgs, gui::tr("Nothing drives the flow: add a velocity inlet, a moving wall, or gravity with the energy "
                      "equation and heated walls (Loads and supports, Solve)"));
  }
  return msgs;
}

}  // namespace kx::project
