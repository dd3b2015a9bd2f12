// See conditions.hpp.
#include "conditions.hpp"

namespace kx::project {
namespace {

// Returns its argument unchanged, so the table keeps the English text and translation happens
// where a label is read, as in gui::tr(q.label) in loads.cpp. Labels left unmarked, such as "ux",
// are symbols that read the same in every language.
constexpr const char* N_(const char* text) { return text; }  // marks a text for translation

// The entries and quantities that two families share.
#define KX_DISPLACEMENT_FIELDS \
  {{"ux", "ux", "displacement", ""}, {"uy", "uy", "displacement", ""}, {"uz", "uz", "displacement", ""}}
// One quantity with three keys, not three quantities: Holds::given looks at the first quantity
// only, so a value for uz alone counts as holding a 3D model only because uz shares that quantity
// with ux and uy.
#define KX_DISPLACEMENT {{{"ux", "uy", "uz"}, N_("Displacement on '{name}'")}}

// The order of a row's quantities matters, because load_problems reads them by position.
// Holds::given and Holds::moving test the first one, so such a row needs at least one, and the
// wall check takes temperature and heat flux from the second and third. The flags after a
// quantity's label are positive, blank_ok, has_if_blank and if_blank: a blank inlet intensity is
// read as 0.05, while a blank wall temperature stays not given. A wall with only vz = 2 drives a
// 3D flow, but not a 2D one, where just vx and vy are read.
const ConditionType kTypes[] = {
    {"structural", "free", N_("Free (no condition)"), {}, false, Acts::nothing, Holds::never, {}},
    {"structural", "fixed", N_("Fixed support"), {}, false, Acts::clamp, Holds::always, {}},
    {"structural", "displacement", N_("Prescribed displacement"), KX_DISPLACEMENT_FIELDS, false, Acts::displacement,
     Holds::given, KX_DISPLACEMENT},
    {"structural", "force", N_("Force (total over the boundary)"),
     {{"fx", "Fx", "force", "0"}, {"fy", "Fy", "force", "0"}, {"fz", "Fz", "force", "0"}}, false, Acts::force,
     Holds::never, {{{"fx", "fy", "fz"}, N_("Force on '{name}'")}}},
    {"structural", "traction", N_("Traction (force per area)"),
     {{"tx", "tx", "stress", "0"}, {"ty", "ty", "stress", "0"}, {"tz", "tz", "stress", "0"}}, true, Acts::traction,
     Holds::never, {{{"tx", "ty", "tz"}, N_("Traction on '{name}'")}}},
    {"structural", "pressure", N_("Pressure (normal, pushing on the surface)"), {{"p", "p", "stress", "1e5"}}, true,
     Acts::pressure, Holds::never, {{{"p"}, N_("Pressure on '{name}'")}}},

    {"modal", "free", N_("Free (no condition)"), {}, false, Acts::nothing, Holds::never, {}},
    {"modal", "fixed", N_("Fixed support"), {}, false, Acts::clamp, Holds::always, {}},
    {"modal", "displacement", N_("Support in some directions (enter 0 to fix)"), KX_DISPLACEMENT_FIELDS, false,
     Acts::displacement, Holds::given, KX_DISPLACEMENT},

    {"thermal", "insulated", N_("Insulated (no heat flow)"), {}, false, Acts::nothing, Holds::never, {}},
    {"thermal", "temperature", N_("Fixed temperature"), {{"t", "T", "temperature", "100"}}, false, Acts::temperature,
     Holds::given, {{{"t"}, N_("Temperature on '{name}'")}}},
    {"thermal", "heat_flux", N_("Heat flux into the body"), {{"q", "q", "heat_flux", "1000"}}, true, Acts::heat_flux,
     Holds::never, {{{"q"}, N_("Heat flux on '{name}'")}}},
    {"thermal", "convection", N_("Convection"), {{"h", "h", "film", "25"}, {"t_inf", N_("T ambient"), "temperature", "20"}},
     true, Acts::convection, Holds::all_given,
     {{{"h"}, N_("Film coefficient on '{name}'"), true}, {{"t_inf"}, N_("Ambient temperature on '{name}'")}}},

    {"cfd", "wall", N_("Wall (no slip)"),
     {{"vx", N_("Wall velocity x"), "velocity", ""},
      {"vy", N_("Wall velocity y"), "velocity", ""},
      {"vz", N_("Wall velocity z"), "velocity", ""},
      {"t", N_("Temperature"), "temperature", ""},
      {"q", N_("Heat flux"), "heat_flux", ""}},
     true, Acts::wall, Holds::moving,
     {{{"vx", "vy", "vz"}, N_("Wall velocity on '{name}'")},
      {{"t"}, N_("Wall temperature on '{name}'"), false, true},
      {{"q"}, N_("Wall heat flux on '{name}'"), false, true}}},
    {"cfd", "inlet", N_("Velocity inlet"),
     {{"vx", N_("Velocity x"), "velocity", "1"},
      {"vy", N_("Velocity y"), "velocity", "0"},
      {"vz", N_("Velocity z"), "velocity", "0"},
      {"t", N_("Temperature"), "temperature", ""},
      {"intensity", N_("Turbulence intensity"), "", "0.05"}},
     true, Acts::inlet, Holds::always,
     {{{"vx", "vy", "vz"}, N_("Inlet velocity on '{name}'")},
      {{"t"}, N_("Inlet temperature on '{name}'"), false, true},
      {{"intensity"}, N_("Turbulence intensity on '{name}'"), false, false, true, 0.05}}},
    {"cfd", "outlet", N_("Pressure outlet"), {{"p", N_("Gauge pressure"), "pressure", "0"}}, true, Acts::outlet,
     Holds::never, {{{"p"}, N_("Outlet pressure on '{name}'"), false, false, true, 0.0}}},
    {"cfd", "symmetry", N_("Symmetry (slip)"), {}, true, Acts::symmetry, Holds::never, {}},
};

#undef KX_DISPLACEMENT_FIELDS
#undef KX_DISPLACEMENT

}  // namespace

// A view of the static table, not a copy: the rows stay valid for the whole run.
std::span<const ConditionType> condition_types() { return kTypes; }

// The result points into the table, so callers may compare rows by address, as tunnel_inlet does
// with the inlet row.
const ConditionType* condition_type(std::string_view family, std::string_view key) {
  for (const ConditionType& t : kTypes)
    if (family == t.family && key == t.key) return &t;
  // For "modal" and "force" this gives the structural row, whose family is still "structural";
  // load_problems and holding_boundaries skip the load by that mark. The modal rows have been
  // searched first, so "fixed" gives the modal row. The second call has another family, so it ends
  // there, with nullptr for an unknown key.
  return family == "modal" ? condition_type("structural", key) : nullptr;
}

}  // namespace kx::project
