// kelmora.units: quantity kinds, unit presets, conversion to and from SI, number texts.
#include <cmath>

#include "kx_py.hpp"

using namespace kx::py;

// Marks the kinds' labels for the window's catalogues; the library keeps them in English.
#define N_(text) text

namespace {

// Each constant is the SI size of one unit: metres, kilograms, newtons, joules. The compound
// factors below are built from them, so a corrected value here reaches every unit that depends on
// it.
constexpr double kIn = 0.0254;
constexpr double kFt = 0.3048;
constexpr double kLb = 0.45359237;
// A pound-force is the weight of one pound mass under standard gravity, about 4.448 N.
const double kLbf = kLb * 9.80665;
constexpr double kBtu = 1055.05585262;
// The size of one Fahrenheit degree in kelvin, without the offset of 32. That suits units per
// degree; temperatures themselves get their offset in convert.
constexpr double kDegF = 5.0 / 9.0;
constexpr double kZeroC = 273.15;

// One unit's factor: an int where the table writes an integer, else a float.
struct Factor {
  // is_int says which of the two numbers holds the factor; the other is left at zero. The
  // distinction survives into KINDS, where an integer factor keeps integers whole: 3 kPa becomes
  // 3000 and not 3000.0.
  const char* unit;
  bool is_int;
  long long i;
  double d;
};
Factor I(const char* u, long long v) { return {u, true, v, 0.0}; }
Factor F(const char* u, double v) { return {u, false, 0, v}; }

// The order of units matters: the first must be the stored SI unit with factor 1, because the 'si'
// preset and is_si both take the first entry.
struct Kind {
  const char* name;
  const char* label;
  std::vector<Factor> units;
};

std::vector<Kind> kinds_table() {
  // Derived factors follow the unit's own formula. One psi is 4.448 N over 0.00064516 m², about
  // 6894.76 Pa, and one BTU/(h ft °F) is 1055.06 / (3600 x 0.3048 x 5/9), about 1.731 W/(m K).
  const double in2 = std::pow(kIn, 2), in3 = std::pow(kIn, 3);
  const double ft2 = std::pow(kFt, 2), ft3 = std::pow(kFt, 3);
  // Every unit here is a pure scale except those of temperature, where °C and K share the factor 1
  // and differ by an offset that the table cannot express. Code that uses these factors directly
  // would miss that offset.
  return {
      {"length", N_("Length"), {I("m", 1), F("mm", 0.001), F("cm", 0.01), F("in", kIn), F("ft", kFt)}},
      {"displacement", N_("Displacement"), {I("m", 1), F("mm", 0.001), F("µm", 1e-6), F("in", kIn)}},
      {"force", N_("Force"), {I("N", 1), I("kN", 1000), F("lbf", kLbf), F("kip", 1000 * kLbf)}},
      {"stress",
       N_("Stress and traction"),
       {I("Pa", 1), I("kPa", 1000), F("MPa", 1e6), F("GPa", 1e9), F("psi", kLbf / in2),
        F("ksi", 1000 * kLbf / in2), F("bar", 1e5)}},
      {"modulus",
       N_("Elastic modulus"),
       {I("Pa", 1), F("MPa", 1e6), F("GPa", 1e9), F("psi", kLbf / in2), F("ksi", 1000 * kLbf / in2),
        F("Msi", 1e6 * kLbf / in2)}},
      {"pressure", N_("Fluid pressure"), {I("Pa", 1), I("kPa", 1000), F("bar", 1e5), F("psi", kLbf / in2)}},
      {"density",
       N_("Density"),
       {I("kg/m³", 1), I("g/cm³", 1000), F("lb/in³", kLb / in3), F("lb/ft³", kLb / ft3)}},
      {"velocity",
       N_("Velocity"),
       {I("m/s", 1), F("mm/s", 0.001), F("km/h", 1 / 3.6), F("ft/s", kFt), F("in/s", kIn)}},
      {"acceleration", N_("Acceleration"), {I("m/s²", 1), F("ft/s²", kFt), F("g", 9.80665)}},
      {"viscosity",
       N_("Viscosity"),
       {I("Pa s", 1), F("mPa s", 0.001), F("cP", 0.001), F("lbf s/ft²", kLbf / ft2)}},
      {"conductivity",
       N_("Thermal conductivity"),
       {I("W/(m K)", 1), F("BTU/(h ft °F)", kBtu / (3600 * kFt * kDegF))}},
      {"film",
       N_("Film coefficient"),
       {I("W/(m² K)", 1), F("BTU/(h ft² °F)", kBtu / (3600 * ft2 * kDegF))}},
      {"heat_flux", N_("Heat flux"), {I("W/m²", 1), I("kW/m²", 1000), F("BTU/(h ft²)", kBtu / (3600 * ft2))}},
      {"heat_source",
       N_("Heat source"),
       {I("W/m³", 1), I("kW/m³", 1000), F("BTU/(h ft³)", kBtu / (3600 * ft3))}},
      {"power", N_("Heat flow"), {I("W", 1), I("kW", 1000), F("BTU/h", kBtu / 3600)}},
      {"mass_flow", N_("Mass flow"), {I("kg/s", 1), F("g/s", 0.001), F("lb/s", kLb)}},
      {"specific_heat",
       N_("Specific heat"),
       {I("J/(kg K)", 1), I("kJ/(kg K)", 1000), F("BTU/(lb °F)", kBtu / (kLb * kDegF))}},
      {"expansion", N_("Expansion coefficient"), {I("1/K", 1), F("1/°F", 1 / kDegF)}},
      {"turbulence", N_("Turbulent kinetic energy"), {I("m²/s²", 1), F("ft²/s²", ft2)}},
      {"time", N_("Time"), {I("s", 1), F("ms", 0.001), I("min", 60)}},
      {"temperature", N_("Temperature"), {I("°C", 1), I("K", 1), F("°F", kDegF)}},
  };
}

// Units that the "mm" and "us" presets choose instead of SI.
const std::vector<std::pair<const char*, const char*>> kMmPreset = {
    {"length", "mm"}, {"displacement", "mm"}, {"stress", "MPa"}, {"modulus", "GPa"}};
// Every kind is named, so none falls back to SI in this preset. The texts must match the spelling
// in kinds_table exactly, since they serve as dictionary keys when a value is converted.
const std::vector<std::pair<const char*, const char*>> kUsPreset = {
    {"length", "in"},
    {"displacement", "in"},
    {"force", "lbf"},
    {"stress", "psi"},
    {"modulus", "ksi"},
    {"pressure", "psi"},
    {"density", "lb/in³"},
    {"velocity", "ft/s"},
    {"acceleration", "ft/s²"},
    {"viscosity", "cP"},
    {"conductivity", "BTU/(h ft °F)"},
    {"film", "BTU/(h ft² °F)"},
    {"heat_flux", "BTU/(h ft²)"},
    {"heat_source", "BTU/(h ft³)"},
    {"power", "BTU/h"},
    {"mass_flow", "lb/s"},
    {"specific_heat", "BTU/(lb °F)"},
    {"expansion", "1/°F"},
    {"turbulence", "ft²/s²"},
    {"time", "s"},
    {"temperature", "°F"},
};

// The copy is shallow, which is enough for tables of unit names, and keeps the shared presets
// unchanged when a caller writes into its own choice.
Obj copy_dict(const Obj& d) { return Obj::steal(PyDict_Copy(d.get())); }

// Module tables, looked up at call time (no static object may own a reference).
Obj table(const Args& a, const char* name) { return a.module().attr(name); }

// Joining `known` runs over its keys, so the message lists every valid name. As this never
// returns, known_kind may end with a call to it and no return value.
[[noreturn]] void unknown(const char* what, const Obj& name, const Obj& known, const char* more = "") {
  throw ValueError(std::string("unknown ") + what + " " + name.repr() + " (" + what + "s: " +
                   str(", ").attr("join")(known).str() + more + ")");
}

// A kind of KINDS, or the empty text for a plain number (false); anything else raises.
bool known_kind(const Obj& kinds, const Obj& kind) {
  // The text test comes first so that an unhashable kind, such as a list, gets the listing error
  // below and not a hashing error from the lookup.
  if (PyUnicode_Check(kind.get()) && kinds.contains(kind)) return true;
  if (PyUnicode_Check(kind.get()) && kind.len() == 0) return false;
  unknown("quantity kind", kind, kinds, ", or '' for a plain number");
}

// Serves both directions, so to_si and from_si share their rules and undo each other up to
// rounding. The arithmetic uses Python's operators, which lets numbers and arrays take the same
// path.
Obj convert(const Args& a, bool to_si) {
  Obj self = a["self"], value = a["value"], kind = a["kind"];
  Obj kinds = table(a, "KINDS");
  // A plain number comes back as the very object that was passed in, with no conversion to float.
  if (!known_kind(kinds, kind)) return value;
  Obj u = self.attr("units")[kind];
  Obj temperature = str("temperature");
  // The offset is removed before scaling and added after it, so the order of steps is reversed
  // between the directions: 212 °F gives 180 x 5/9 = 100 °C, and 100 °C gives 180 + 32 = 212 °F.
  if (kind == temperature && u == str("°F")) {
    if (to_si) return mul(sub(value, floating(32.0)), floating(kDegF));
    return add(truediv(value, floating(kDegF)), floating(32.0));
  }
  // Kelvin differs from the stored Celsius by a shift alone: 300 K is stored as 26.85 °C.
  if (kind == temperature && u == str("K")) {
    return to_si ? sub(value, floating(kZeroC)) : add(value, floating(kZeroC));
  }
  Obj factor = kinds[kind][u];
  // Going back divides by the same factor, which avoids the rounding error of a stored reciprocal.
  // Celsius also ends here, with factor 1.
  return to_si ? mul(value, factor) : truediv(value, factor);
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__",
        "Quantity kinds and their units, unit presets, conversion to and from SI and number texts.\n\n"
        "The model is kept in SI units (m, kg, s, N, Pa, W) with temperatures in degrees Celsius.\n"
        "KINDS maps each quantity kind to its units and factors (value in SI = value x factor),\n"
        "the first unit being the stored one; KIND_LABELS and PRESET_LABELS are English labels;\n"
        "PRESETS holds the unit choices 'si', 'mm' and 'us'. UnitSystem holds one display unit per\n"
        "kind; SI is the all-SI system.");
  m.add("_IN", kIn);
  m.add("_FT", kFt);
  m.add("_LB", kLb);
  m.add("_LBF", kLbf);
  m.add("_BTU", kBtu);
  m.add("_DEGF", kDegF);
  m.add("_ZERO_C", kZeroC);

  Obj kinds = dict(), labels = dict();
  for (const Kind& k : kinds_table()) {
    Obj units = dict();
    // The integer or float type of the factor is kept, and the order of insertion preserves the
    // first unit's special place.
    for (const Factor& f : k.units) units.set_item(f.unit, f.is_int ? integer(f.i) : floating(f.d));
    kinds.set_item(k.name, units);
    labels.set_item(k.name, k.label);
  }
  m.add("KINDS", kinds);
  m.add("KIND_LABELS", labels);

  Obj si = dict();
  // Iterating a unit dictionary gives its keys, and the first of them is the stored unit.
  for (auto& [kind, units] : items(kinds)) si.set_item(kind, to_vector(units)[0]);
  Obj presets = dict();
  presets.set_item("si", si);
  // Starting from a copy of the SI choice gives every preset a unit for every kind, even where its
  // own list is short.
  Obj mm = copy_dict(si);
  for (auto& [kind, unit] : kMmPreset) mm.set_item(kind, unit);
  presets.set_item("mm", mm);
  Obj us = copy_dict(si);
  for (auto& [kind, unit] : kUsPreset) us.set_item(kind, unit);
  presets.set_item("us", us);
  m.add("PRESETS", presets);

  Obj preset_labels = dict();
  preset_labels.set_item("si", "SI (m, N, Pa)");
  preset_labels.set_item("mm", "Engineering (mm, N, MPa)");
  preset_labels.set_item("us", "US customary (in, lbf, psi, °F)");
  m.add("PRESET_LABELS", preset_labels);

  Class c(m, "UnitSystem", {},
          "Display units for each kind of quantity.\n\n"
          "UnitSystem(units=None): units maps quantity kinds (keys of KINDS, such as 'length'\n"
          "or 'stress') to unit names of that kind (such as 'mm' or 'MPa'); kinds it leaves out\n"
          "are in SI, and entries of unknown kinds or units are dropped. None gives all SI.\n"
          "The attribute units then holds one unit for every kind, in the order of KINDS.\n"
          "Values are stored in SI (m, kg, s, N, Pa, W) with temperatures in degrees Celsius;\n"
          "to_si and from_si convert typed and shown values, fmt writes a value with its unit.");
  c.def("__init__", "self, units=None", [](Args& a) -> Obj {
    Obj kinds = table(a, "KINDS");
    // Starting from a copy of the complete SI choice means the attribute has an entry for every
    // kind, and replacing values keeps the order of KINDS.
    Obj chosen = copy_dict(table(a, "PRESETS")["si"]);
    Obj units = a["units"];
    if (!units.is_none() && units.truthy()) {
      for (auto& [kind, unit] : items(units)) {
        // The unit is looked up only once the kind is known. For {'stress': 'MPa', 'length':
        // 'furlong'} the stress changes and the length stays in metres.
        if (kinds.contains(kind) && kinds[kind].contains(unit)) chosen.set_item(kind, unit);
      }
    }
    a.self().setattr("units", chosen);
    return none();
  }, "Display units from a dictionary kind -> unit name (None: all SI); invalid entries are dropped.");
  c.def_classmethod("preset", "cls, name, overrides=None", [](Args& a) -> Obj {
    Obj presets = table(a, "PRESETS");
    Obj name = a["name"];
    // "custom" is the settings' word for SI plus the overrides.
    if (!presets.contains(name) && !(PyUnicode_Check(name.get()) && name == str("custom")))
      unknown("unit preset", name, presets, ", or 'custom' for SI with the overrides");
    // 'custom' is not a key of PRESETS and so takes the SI branch. The copy keeps the overrides
    // out of the shared preset.
    Obj choice = copy_dict(presets.contains(name) ? presets[name] : presets["si"]);
    Obj overrides = a["overrides"];
    if (!overrides.is_none() && overrides.truthy()) {
      // Nothing is checked here; the constructor drops bad entries. By then they have replaced the
      // preset's unit, so preset('us', {'length': 'furlong'}) shows lengths in metres, not inches.
      for (auto& [kind, unit] : items(overrides)) choice.set_item(kind, unit);
    }
    // Calling cls, not UnitSystem itself, lets a subclass receive an instance of its own type.
    return a["cls"](choice);
  }, "UnitSystem.preset(name, overrides=None) -> UnitSystem (of the class it is called on):\n"
     "the units of PRESETS[name] ('si', 'mm' or 'us'; 'custom' means 'si'), with the entries\n"
     "of overrides (kind -> unit name) written over them; override entries that are not\n"
     "valid leave that kind in SI. Raises ValueError for any other name, such as 'imperial'.");
  c.def("unit", "self, kind", [](Args& a) -> Obj {
    Obj kind = a["kind"];
    if (!table(a, "KINDS").contains(kind)) {
      if (!PyUnicode_Check(kind.get())) throw TypeError("a quantity kind or unit text is expected, not " + kind.repr());
      return kind;
    }
    // The empty text covers a kind that has been removed from the instance's units after
    // construction.
    return a.self().attr("units").attr("get")(kind, "");
  }, "unit(kind) -> str: the unit shown for a quantity kind, such as 'MPa' for 'stress'. Any\n"
     "other text is returned as it is, so that a unit text ('%') or '' may stand for a kind.");
  c.def("to_si", "self, value, kind", [](Args& a) { return convert(a, true); },
        "to_si(value, kind): a value typed in this system's unit of kind, in SI (temperatures\n"
        "in degrees Celsius). value is a number or a NumPy array (converted element by\n"
        "element); kind is a key of KINDS, or '' for a plain number (value returned as it is).\n"
        "Raises ValueError for any other kind, such as a misspelt 'lenght'.");
  c.def("from_si", "self, value, kind", [](Args& a) { return convert(a, false); },
        "from_si(value, kind): an SI value (temperatures in degrees Celsius) in this system's\n"
        "unit of kind; the same rules and errors as to_si. 2.5e8 Pa in MPa is exactly 250.0.");
  c.def("fmt", "self, value_si, kind, digits=4", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj kind = a["kind"];
    // The conversion goes through the instance's own from_si, so a subclass that overrides it also
    // changes the text. The empty kind is not in KINDS and skips the conversion.
    Obj shown = table(a, "KINDS").contains(kind) ? self.attr("from_si")(a["value_si"], kind) : a["value_si"];
    // For 2.5e8 in stress shown as MPa, v is 250.0 and the text '250 MPa'. With an empty unit the
    // joining space would be left at the end, which the strip removes.
    double v = to_float(shown);
    int digits = a["digits"].as<int>();
    // joined as Python text: a unit text is the caller's own and may hold any code point
    return add(str(kx::parity::format_g(v, digits) + " "), self.attr("unit")(a["kind"])).attr("strip")();
  }, "fmt(value_si, kind, digits=4) -> str: the SI value in the unit of kind with digits\n"
     "significant digits and the unit, such as '250 MPa'. A kind that is not a key of KINDS\n"
     "is taken as the unit text itself and the value is not converted ('0.5 %'; '' gives the\n"
     "number alone). Raises TypeError or ValueError for a value that is no number.");
  c.def("is_si", "self, kinds=()", [](Args& a) -> Obj {
    Obj kinds_table = table(a, "KINDS");
    Obj kinds = a["kinds"];
    Obj units = a.self().attr("units");
    // The loop stops at the first kind not in its SI unit, so an unknown kind later in the list is
    // not reported in that case.
    for (const Obj& kind : to_vector(kinds.truthy() ? kinds : kinds_table)) {
      if (!kinds_table.contains(kind)) throw KeyError("unknown quantity kind " + kind.repr());
      Obj first = to_vector(kinds_table[kind])[0];
      // Names are compared, not factors. Temperature in K counts as not SI here, though its factor
      // is 1, because the stored unit is °C.
      if (units.attr("get")(kind) != first) return false_();
    }
    return true_();
  }, "is_si(kinds=()) -> bool: whether every kind in kinds (every kind of KINDS when empty)\n"
     "is shown in its SI unit. Raises KeyError for a kind that is not a key of KINDS.");
  Obj cls = c.finish();
  // The constructor reads KINDS and PRESETS from the module, so this instance can be made only
  // after both tables have been added.
  m.add("SI", cls());
}
