// The property rows of solids and fluids (key, label, quantity kind), the category and
// material texts that the windows translate, a value as the property table shows it, and
// copying a chosen material into the project. Built once when the module loads.
#include "library.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::library {
namespace {

// One property of a material, held as pointers to string literals, so the tables own no memory.
// The tables below fill it by position, and rows() keeps the same order in its tuples: the dialogs
// read key, label and kind as row[0], row[1] and row[2], so the fields cannot be reordered here
// alone.
struct Row {
  const char* key;
  const char* label;
  // Null marks a plain number without a unit and reaches Python as None. "percent" is not passed
  // to the unit system: such a value is stored as a fraction and multiplied by 100 for display.
  const char* kind;  // a quantity kind, "percent", or none
};
// The order here is the order on screen, in the property table and in the custom-material form.
// Each key is looked up in the record with get, so a key the records lack shows as "not given" and
// raises no error; the window leaves out the flexural strength row when it has no value.
const Row kSolidRows[] = {
    {"density", N_("Density"), "density"},
    {"E", N_("Young's modulus"), "modulus"},
    {"nu", N_("Poisson's ratio"), nullptr},
    {"yield_stress", N_("Yield strength"), "stress"},
    {"ultimate", N_("Tensile strength"), "stress"},
    {"elongation", N_("Elongation at break"), "percent"},
    {"hardening", N_("Hardening modulus"), "stress"},
    {"conductivity", N_("Thermal conductivity"), "conductivity"},
    {"specific_heat", N_("Specific heat"), "specific_heat"},
    {"thermal_expansion", N_("Thermal expansion coefficient"), "expansion"},
    {"flexural_strength", N_("Flexural strength"), "stress"},
};
// The keys are not all shared with the solids: the expansion coefficient is "expansion" here and
// "thermal_expansion" there.
const Row kFluidRows[] = {
    {"density", N_("Density"), "density"},
    {"viscosity", N_("Dynamic viscosity"), "viscosity"},
    {"conductivity", N_("Thermal conductivity"), "conductivity"},
    {"specific_heat", N_("Specific heat"), "specific_heat"},
    {"expansion", N_("Expansion coefficient"), "expansion"},
    {"reference_temperature", N_("Reference temperature"), "temperature"},
};

// The window looks up the heading of each category that has records by its key, so a category
// added to the materials module needs an entry here too. The labels are stored unmarked by
// language and go through tr when shown.
const std::pair<const char*, const char*> kCategoryText[] = {
    {"steel", N_("Steels")},
    {"aluminium", N_("Aluminium alloys")},
    {"other_metal", N_("Titanium, copper, nickel and magnesium alloys")},
    {"polymer", N_("Polymers")},
    {"ceramic", N_("Ceramics and glass")},
    {"construction", N_("Construction materials")},
    {"water", N_("Water and sea water")},
    {"liquid", N_("Oils and other liquids")},
    {"gas", N_("Air and gases")},
    {"custom", N_("Custom materials")},
};

// The names of the library's materials (solids, then fluids, in the library's order) and
// its notes, repeated here so that the catalogues hold them: the window shows them with tr.
const char* const kMaterialText[] = {
    N_("Structural steel (A36 type)"),
    N_("Carbon steel AISI 1020 (hot rolled)"),
    N_("Alloy steel AISI 4140 (quenched and tempered)"),
    N_("Stainless steel 304 (annealed)"),
    N_("Stainless steel 316 (annealed)"),
    N_("Aluminium alloy 6061-T6"),
    N_("Aluminium alloy 6063-T6"),
    N_("Aluminium alloy 2024-T3"),
    N_("Aluminium alloy 7075-T6"),
    N_("Aluminium alloy 5083-O"),
    N_("Cast aluminium A356.0-T6 (356.0-T6)"),
    N_("Titanium grade 2 (annealed)"),
    N_("Titanium alloy Ti-6Al-4V (annealed)"),
    N_("Copper C11000 (annealed)"),
    N_("Brass C36000 (free-cutting)"),
    N_("Nickel alloy 625 (grade 1, annealed)"),
    N_("Nickel alloy 718 (aged)"),
    N_("Magnesium alloy AZ31B"),
    N_("Polycarbonate (PC, unfilled)"),
    N_("PEEK (unfilled)"),
    N_("PLA (polylactic acid)"),
    N_("Nylon PA66 (unfilled, dry)"),
    N_("High-density polyethylene (HDPE)"),
    N_("PTFE (virgin)"),
    N_("Alumina 99.5 % (Al2O3)"),
    N_("Soda-lime glass"),
    N_("Concrete (normal weight)"),
    N_("Water at 27 °C"),
    N_("Water at 7 °C"),
    N_("Water at 47 °C"),
    N_("Water at 87 °C"),
    N_("Sea water (20 °C, salinity 35 g/kg)"),
    N_("Engine oil (unused) at 20 °C"),
    N_("Ethylene glycol at 20 °C"),
    N_("Glycerin at 20 °C"),
    N_("Air at -23 °C"),
    N_("Air at 27 °C"),
    N_("Air at 77 °C"),
    N_("Air at 127 °C"),
    N_("Nitrogen at 27 °C"),
    N_("Oxygen at 27 °C"),
    N_("Hydrogen at 27 °C"),
    N_("Carbon dioxide at 27 °C"),
    N_("Methane at 50 °C"),
    N_("Steam at 50 °C (1 atm, ideal gas)"),
    N_("Brittle: compare the maximum principal stress with the flexural strength."),
    N_("Brittle; strength depends on surface flaws and treatment (the source gives 41 to 180 MPa)."),
    N_("Ideal gas: expansion coefficient 1/T."),
    N_("Linear elastic only; concrete cracks in tension at a few MPa."),
    N_("Minimum specified strengths, so plastic results are conservative."),
    N_("Strengths are mid-range over the tempers listed by the source: UTS 330 to 530 MPa, yield 140 to 260 MPa, "
       "elongation 5.8 to 23 %."),
    N_("Strengths are mid-range over the variants listed by the source: UTS 240 to 270 MPa, yield 120 to 180 MPa, "
       "elongation 5.6 to 12 %."),
    N_("The source gives no thermal conductivity or specific heat."),
    N_("The source gives no thermal conductivity."),
    N_("The source gives no thermal expansion coefficient."),
    N_("The sources give no thermal expansion coefficient."),
    N_("The thermal expansion coefficient is left out: the source's value has no units."),
    N_("Yield 80 to 85 MPa and elongation at break 20 to 50 % in the source; mid values shown."),
};

// The length is deduced from the array, so a row added to a table needs no count changed.
template <std::size_t N>
Obj rows(const Row (&table)[N]) {
  Obj out = list();
  for (const Row& r : table) append(out, tuple({str(r.key), str(r.label), r.kind ? str(r.kind) : none()}));
  return out;
}

// The order of the tests matters: a missing value is caught before any conversion to a number, and
// percent and unitless kinds before the unit system is asked.
Obj show_value(const Obj& value, const Obj& kind) {
  // Zero is a given value and is shown as a number; only None and the empty string count as
  // missing.
  if (value.is_none() || equals(value, "")) return str(kx::gui::tr("not given"));
  // A stored 0.235 is shown as "23.5 %"; the custom-material dialog divides by 100 on the way
  // back.
  if (equals(kind, "percent")) return str(parity::format_g(to_float(value) * 100.0, 3) + " %");
  if (kind.is_none()) return str(parity::format_g(to_float(value), 4));
  Obj system = kx::gui::widgets().attr("units")();
  bool modulus = equals(kind, "modulus"), stress = equals(kind, "stress");
  // Plain pascals would give unwieldy numbers, so 2e11 as a modulus becomes "200 GPa" and 2.5e8 as
  // a stress "250 MPa". The hardening modulus has the kind "stress" and so appears in MPa. With
  // another display unit the unit system formats both kinds.
  if ((modulus || stress) && equals(system.attr("unit")(kind), "Pa")) {
    double v = to_float(value);
    if (modulus) return str(parity::format_g(v / 1e9, 4) + " GPa");
    return str(parity::format_g(v / 1e6, 4) + " MPa");
  }
  return system.attr("fmt")(to_float(value), kind);
}

}  // namespace

void add_tables(Module& m) {
  m.add("SOLID_ROWS", rows(kSolidRows));
  m.add("FLUID_ROWS", rows(kFluidRows));
  Obj cats = dict();
  for (auto [key, label] : kCategoryText) cats.set_item(key, label);
  m.add("CATEGORY_TEXT", cats);
  // Read from the module itself, so N_ must have been added to it before this function runs.
  Obj mark = m.attr("N_");
  Obj texts = list();
  for (const char* t : kMaterialText) append(texts, mark(t));
  m.add("MATERIAL_TEXT", texts);

  m.def(
      "show_value", "value, kind", [](Args& a) { return show_value(a["value"], a["kind"]); },
      "A property for the table, in the display units.");
  // Hands out the module's own list, not a copy: a caller that changed it would change the rows
  // for every later caller. A kind other than "solid" gives the fluid rows without an error.
  m.def(
      "rows_for", "kind",
      [](Args& a) { return a.module().attr(equals(a["kind"], "solid") ? "SOLID_ROWS" : "FLUID_ROWS"); },
      "The property rows of a kind: SOLID_ROWS for 'solid', FLUID_ROWS otherwise.");
  // Changes target in place. The properties copied are those named by the materials module's key
  // lists, not by the row tables above, so a new row here is not copied unless its key is listed
  // there.
  m.def(
      "apply_to", "target, m",
      [](Args& a) -> Obj {
        Obj target = a["target"], mat = a["m"];
        // Both lookups come first: a record without kind or name changes nothing.
        Obj keys = M().attr(equals(mat["kind"], "solid") ? "SOLID_KEYS" : "FLUID_KEYS");
        Obj name = mat["name"];
        target.set_item("name", name);
        // A property the record lacks is written as None, so no value of the previous material
        // stays behind. Entries of target outside the name and these keys are left as they are.
        for (const Obj& k : to_vector(keys)) target.set_item(k, mat.attr("get")(k));
        return none();
      },
      "Copy a library material into a project's material or fluid entry.");
}

}  // namespace kx::library
