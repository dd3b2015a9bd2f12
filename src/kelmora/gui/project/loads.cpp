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

// The values of one quantity of a condition (conditions.hpp), read with the labels the runs
// report them with: each of the first dim components of a vector, or the one value; a value
// not given is empty.
struct Reader {
  const Obj& msgs;
  long long dim;

  std::vector<Value> operator()(const Quantity& q, const Obj& bc, const Obj& name) const {
    const std::string label = format(gui::tr(q.label), "name"_a = name);
    std::vector<Value> out;
    if (q.vector()) {
      long long i = 0;
      for (const char* k : q.keys) {
        if (i++ == dim) break;
        out.push_back(num(get(bc, k), str(label + " " + k), msgs, false, true));
      }
      return out;
    }
    Obj v = get(bc, *q.keys.begin());
    if (q.has_if_blank && (v.is_none() || (PyUnicode_Check(v.get()) && v.len() == 0))) v = floating(q.if_blank);
    out.push_back(num(v, str(label), msgs, q.positive, q.blank_ok));
    return out;
  }
};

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

// Whether a condition of this row with these values holds the model (against rigid motion,
// its temperature level, its flow); counts: the boundary is one the flow's mesh has.
bool row_holds(const ConditionType& row, const std::vector<std::vector<Value>>& got, bool counts) {
  switch (row.holds) {
    case Holds::never: return false;
    case Holds::always: return counts;
    case Holds::given: return any_given(got[0]);
    case Holds::all_given: {
      for (const auto& g : got)
        if (!any_given(g)) return false;
      return true;
    }
    case Holds::moving: return moving(got[0]) && counts;
  }
  return false;
}

// In the virtual tunnel the flow comes in at "inlet" and blows along +x: the tunnel's force
// coefficients mean nothing otherwise (a reversed inlet gave a negative drag, a blank one a
// fluid at rest). Said of the inlet's x velocity, as its entry is named elsewhere; a value that
// is not a number has been reported by the reading of the conditions.
void tunnel_inlet(const Obj& p, const std::string& family, const Obj& msgs) {
  Obj g = p["geometry"];
  if (!equals(get(g, "source"), "build") || !import("kelmora.tunnel").attr("settings")(g)["on"].truthy()) return;
  Obj bc = get(p["bcs"], "inlet");
  const ConditionType* row = nullptr;
  if (is_dict(bc)) {
    Obj type = get(bc, "type");
    if (type.is_none()) type = str("wall");
    if (PyUnicode_Check(type.get())) row = condition_type(family, type.as<std::string>());
  }
  const ConditionType* inlet = condition_type(family, "inlet");
  if (inlet == nullptr) return;
  Obj vx = row == inlet ? get(bc, "vx") : Obj();
  Value x = vx.is_null() ? Value() : quiet(vx);
  if (!vx.is_null() && !blank(vx) && !x) return;
  if (x && *x > 0) return;
  const std::string label = format(gui::tr(inlet->quantities.begin()->label), "name"_a = "inlet") + " vx";
  append(msgs, format(gui::tr("{name}: must be greater than zero"), "name"_a = label));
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
  const Reader read{msgs, dim};
  bool structural = mod.attr("STRUCTURAL").contains(a), modal = equals(a, "modal");
  bool thermal = equals(a, "thermal"), cfd = equals(a, "cfd");
  const std::string family = bc_family(a).as<std::string>();
  bool held = false;  // held against rigid motion, the temperature level fixed, the flow driven
  for (auto& [name, bc] : items(bcs)) {
    Obj type = get(bc, "type");
    // A flow boundary without a type is a wall.
    if (cfd && type.is_none()) type = str("wall");
    const ConditionType* row = PyUnicode_Check(type.get()) ? condition_type(family, type.as<std::string>()) : nullptr;
    if (!row) {
      append(msgs, format(gui::tr("Loads and supports: '{name}' has the condition type '{type}', which this analysis "
                             "does not know"),
                          "name"_a = name, "type"_a = builtin("str")(type)));
      continue;
    }
    // A modal analysis takes the loads of the other structural analyses and ignores them.
    if (modal && std::string_view(row->family) != "modal") continue;
    std::vector<std::vector<Value>> got;
    for (const Quantity& q : row->quantities) got.push_back(read(q, bc, name));
    // a flow is driven only through a boundary the mesh has
    const bool counts = !cfd || sets.is_none() || sets.contains(name);
    held = row_holds(*row, got, counts) || held;
    if (row->acts == Acts::wall && got[1][0] && got[2][0])
      append(msgs, format(gui::tr("Wall '{name}': give a temperature or a heat flux, not both"), "name"_a = name));
  }

  if (cfd) tunnel_inlet(p, family, msgs);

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
  if (cfd && !held) {
    Value expansion = quiet(get(p["fluid"], "expansion"));
    bool buoyant = gravity && flag(p["solver"], "energy") && expansion && *expansion != 0.0;
    if (!buoyant)
      append(msgs, gui::tr("Nothing drives the flow: add a velocity inlet, a moving wall, or gravity with the energy "
                      "equation and heated walls (Loads and supports, Solve)"));
  }
  return msgs;
}

Obj holding_boundaries(const Obj& p) {
  Obj out = list();
  Obj bcs = get(p, "bcs", dict());
  if (!is_dict(bcs)) return out;
  Obj a = get(p, "analysis");
  const long long dim = p["dim"] == integer(3) ? 3 : 2;
  const Reader read{list(), dim};
  const bool modal = equals(a, "modal"), cfd = equals(a, "cfd");
  const std::string family = bc_family(a).as<std::string>();
  for (auto& [name, bc] : items(bcs)) {
    Obj type = get(bc, "type");
    if (cfd && type.is_none()) type = str("wall");
    const ConditionType* row = PyUnicode_Check(type.get()) ? condition_type(family, type.as<std::string>()) : nullptr;
    if (!row || (modal && std::string_view(row->family) != "modal")) continue;
    std::vector<std::vector<Value>> got;
    for (const Quantity& q : row->quantities) got.push_back(read(q, bc, name));
    if (row_holds(*row, got, true)) append(out, name);
  }
  return out;
}

}  // namespace kx::project
