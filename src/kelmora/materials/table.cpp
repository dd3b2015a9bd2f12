// The materials library: 27 solids and 18 fluids with their sources and notes.
#include "materials.hpp"

namespace kx::materials {
namespace {

using namespace kx::py;

// A table value: none, an integer or a float, as the row writes it.
struct V {
  // Tells val which Python type to make; the other member is ignored when this is 0.
  int kind;  // 0 none, 1 int, 2 float
  // Holds integers as well. A double represents whole numbers exactly up to 2^53, far above any
  // number in the tables, so the way through double loses nothing.
  double value;
};
// Marks a value the source does not give. It becomes None in the record, which differs from a
// zero: code can ask the user for the missing value instead of computing with 0.
constexpr V _{0, 0.0};
constexpr V I(long long x) { return {1, static_cast<double>(x)}; }
constexpr V F(double x) { return {2, x}; }

// The integer or float choice stays visible only in the fields that solid_record passes on
// unscaled, nu, conductivity and specific heat: k = I(50) is stored as the integer 50. Density,
// moduli, strengths and expansion end up as floats either way. The fluid rows use F throughout, so
// their values are floats.
Obj val(V v) {
  if (v.kind == 0) return none();
  if (v.kind == 1) return integer(static_cast<long long>(v.value));
  return floating(v.value);
}

// One solid as a data sheet states it, before conversion. The rows name their members with
// designated initializers, which C++ requires in declaration order, so moving a member here means
// reordering the rows too. A member left out takes its default.
struct SolidRow {
  const char* name;
  const char* cat;
  // Units differ by member: rho in kg/m³, E in GPa, uts and ys in MPa, elong in percent, alpha in
  // µm/(m K); nu, k and cp are already as the record holds them. A value entered in Pa or as a
  // fraction would be scaled a second time by solid_record.
  V rho, E, nu, uts, ys, elong, k, cp, alpha;
  // An owning string, not a pointer, because many rows join a source text with further words and
  // the joined text must outlive the expression.
  std::string source;
  // Names of properties in this row that are not from its source. They should be spelt like the
  // record's keys, "nu" for example. "hardening" is not entered here, as solid_record adds it when
  // it makes an estimate.
  std::vector<const char*> assumed = {};
  const char* note = "";
  // In MPa like the other strengths. It stands after note, so a row must give .note before
  // .flexural.
  V flexural = _;
  // Set to false to keep solid_record from estimating a hardening modulus. Polycarbonate does so:
  // its yield of 66 MPa lies above its ultimate of 62 MPa.
  bool estimate = true;
};

// One fluid, with SI values that reach the record unchanged. The same rule on the order of the
// designators applies.
struct FluidRow {
  const char* name;
  const char* cat;
  // beta is the volumetric expansion in 1/K and t the reference temperature in °C, not in kelvin.
  V rho, mu, k, cp, beta, t;
  std::string source;
  const char* note = "";
};

}  // namespace

// The texts are given by position, so they must stay in the order of the members of Sources;
// swapping two would compile and credit values to the wrong source. The extern declaration in the
// header gives this constant external linkage, which a const at namespace scope would otherwise
// lack. Being plain pointers to literals, it is initialised before any code runs, so the module
// set-up and the builders can use it at once.
const Sources kSources = {
    "MatWeb, the online materials information resource",
    "Introduction to Heat Transfer, 5th edition, Tables A.1 to A.3",
    "Fundamentals of Heat and Mass Transfer, 6th edition",
    "The Engineering ToolBox",
    "Engineers Edge, properties of gases at atmospheric pressure (27 °C)",
    "Fundamentals of Heat and Mass Transfer, 6th edition, Table A.5 (saturated liquids), as tabulated by a university",
};

// Makes one record per row, in row order, which is the order solids() lists and find searches. The
// first row traced: E 200 becomes 2e11 Pa, yield 250 becomes 2.5e8 Pa, elongation 20 becomes 0.2,
// alpha 11 becomes about 1.1e-5 per K, and as yield, ultimate and elongation are all given, a
// hardening of about 7.58e8 Pa is added and named in "assumed".
Obj build_solids() {
  // Copied into strings because two C literals or pointers cannot be joined with +; the rows build
  // texts such as site + " (A36)" from them.
  const std::string site = kSources.materials_site, ht = kSources.ht_textbook;
  // Names must be unique across solids and fluids, since find without a kind returns the first
  // match, and the alias targets in the module must be changed along with a name. Each .cat must
  // be a key of SOLID_CATEGORIES, or search finds no label for the row. Where ys, uts or elong is
  // _, as for the ceramics and PEEK, no hardening is estimated.
  const std::vector<SolidRow> rows = {
    {.name = N_("Structural steel (A36 type)"), .cat = "steel", .rho = I(7850), .E = I(200), .nu = F(0.3), .uts = I(400), .ys = I(250), .elong = I(20), .k = I(50), .cp = I(470), .alpha = I(11), .source = "E 200 GPa and nu 0.30: common design values of steel-construction specifications; yield 250 MPa, UTS 400 MPa and elongation 20 % (200 mm gauge): ASTM A36 minimums; density 7850 kg/m³: EN 1991-1-1; thermal values: " + site + " (A36)", .note = N_("Minimum specified strengths, so plastic results are conservative.")},
    {.name = N_("Carbon steel AISI 1020 (hot rolled)"), .cat = "steel", .rho = I(7900), .E = I(190), .nu = F(0.29), .uts = I(430), .ys = I(240), .elong = I(28), .k = I(52), .cp = I(470), .alpha = I(12), .source = site},
    {.name = N_("Alloy steel AISI 4140 (quenched and tempered)"), .cat = "steel", .rho = I(7800), .E = I(190), .nu = F(0.29), .uts = I(1080), .ys = I(990), .elong = I(16), .k = I(43), .cp = I(470), .alpha = I(13), .source = site},
    {.name = N_("Stainless steel 304 (annealed)"), .cat = "steel", .rho = I(8000), .E = I(200), .nu = F(0.28), .uts = I(580), .ys = I(230), .elong = I(43), .k = I(16), .cp = I(480), .alpha = I(17), .source = site},
    {.name = N_("Stainless steel 316 (annealed)"), .cat = "steel", .rho = I(7900), .E = I(200), .nu = F(0.28), .uts = I(570), .ys = I(230), .elong = I(43), .k = I(15), .cp = I(470), .alpha = I(16), .source = site},
    {.name = N_("Aluminium alloy 6061-T6"), .cat = "aluminium", .rho = I(2700), .E = I(69), .nu = F(0.33), .uts = I(310), .ys = I(270), .elong = I(10), .k = I(170), .cp = I(900), .alpha = I(24), .source = site},
    {.name = N_("Aluminium alloy 6063-T6"), .cat = "aluminium", .rho = I(2700), .E = I(68), .nu = F(0.33), .uts = I(240), .ys = I(210), .elong = I(11), .k = I(200), .cp = I(900), .alpha = I(23), .source = site},
    {.name = N_("Aluminium alloy 2024-T3"), .cat = "aluminium", .rho = I(2780), .E = I(71), .nu = F(0.33), .uts = I(480), .ys = I(320), .elong = I(15), .k = I(120), .cp = I(880), .alpha = I(23), .source = site + "; density from the online encyclopaedia article on 2024 aluminium alloy"},
    {.name = N_("Aluminium alloy 7075-T6"), .cat = "aluminium", .rho = I(2810), .E = I(70), .nu = F(0.32), .uts = I(560), .ys = I(480), .elong = F(7.9), .k = I(130), .cp = I(870), .alpha = I(23), .source = site + "; density from the online encyclopaedia article on 7075 aluminium alloy"},
    {.name = N_("Aluminium alloy 5083-O"), .cat = "aluminium", .rho = I(2700), .E = I(68), .nu = F(0.33), .uts = I(300), .ys = I(140), .elong = I(17), .k = I(120), .cp = I(900), .alpha = I(24), .source = site},
    {.name = N_("Cast aluminium A356.0-T6 (356.0-T6)"), .cat = "aluminium", .rho = I(2600), .E = I(70), .nu = F(0.33), .uts = I(240), .ys = I(170), .elong = F(3.8), .k = I(150), .cp = I(900), .alpha = I(21), .source = site},
    {.name = N_("Titanium grade 2 (annealed)"), .cat = "other_metal", .rho = I(4500), .E = I(110), .nu = F(0.32), .uts = I(420), .ys = I(360), .elong = I(22), .k = I(23), .cp = I(540), .alpha = F(9.0), .source = site},
    {.name = N_("Titanium alloy Ti-6Al-4V (annealed)"), .cat = "other_metal", .rho = I(4400), .E = I(110), .nu = F(0.32), .uts = I(1000), .ys = I(910), .elong = I(11), .k = F(6.8), .cp = I(560), .alpha = F(8.9), .source = site},
    {.name = N_("Copper C11000 (annealed)"), .cat = "other_metal", .rho = I(9000), .E = I(120), .nu = F(0.34), .uts = I(220), .ys = I(69), .elong = I(50), .k = I(390), .cp = I(390), .alpha = I(17), .source = site},
    {.name = N_("Brass C36000 (free-cutting)"), .cat = "other_metal", .rho = I(8500), .E = I(100), .nu = F(0.31), .uts = I(430), .ys = I(200), .elong = I(14), .k = I(120), .cp = I(380), .alpha = I(21), .source = site, .note = N_("Strengths are mid-range over the tempers listed by the source: UTS 330 to 530 MPa, yield 140 to 260 MPa, elongation 5.8 to 23 %.")},
    {.name = N_("Nickel alloy 625 (grade 1, annealed)"), .cat = "other_metal", .rho = I(8440), .E = I(200), .nu = F(0.29), .uts = I(910), .ys = I(450), .elong = I(33), .k = I(11), .cp = I(440), .alpha = I(13), .source = site},
    {.name = N_("Nickel alloy 718 (aged)"), .cat = "other_metal", .rho = I(8220), .E = I(208), .nu = F(0.29), .uts = I(1407), .ys = I(1172), .elong = I(21), .k = _, .cp = _, .alpha = F(12.8), .source = "Metals distributor's data sheet for alloy 718 (tensile values at 93 °C)", .assumed = {"nu"}, .note = N_("The source gives no thermal conductivity or specific heat.")},
    {.name = N_("Magnesium alloy AZ31B"), .cat = "other_metal", .rho = I(1770), .E = I(45), .nu = F(0.29), .uts = I(255), .ys = I(150), .elong = F(8.8), .k = I(100), .cp = I(990), .alpha = I(26), .source = site, .note = N_("Strengths are mid-range over the variants listed by the source: UTS 240 to 270 MPa, yield 120 to 180 MPa, elongation 5.6 to 12 %.")},
    {.name = N_("Polycarbonate (PC, unfilled)"), .cat = "polymer", .rho = I(1200), .E = F(2.3), .nu = F(0.38), .uts = I(62), .ys = I(66), .elong = I(110), .k = F(0.2), .cp = I(1200), .alpha = I(69), .source = site, .estimate = false},
    {.name = N_("PEEK (unfilled)"), .cat = "polymer", .rho = I(1300), .E = F(4.0), .nu = F(0.4), .uts = I(97), .ys = _, .elong = I(43), .k = F(0.25), .cp = I(1700), .alpha = I(52), .source = site, .assumed = {"nu"}},
    {.name = N_("PLA (polylactic acid)"), .cat = "polymer", .rho = I(1300), .E = F(3.5), .nu = F(0.36), .uts = I(50), .ys = _, .elong = I(6), .k = F(0.13), .cp = I(1800), .alpha = _, .source = site, .assumed = {"nu"}, .note = N_("The source gives no thermal expansion coefficient.")},
    {.name = N_("Nylon PA66 (unfilled, dry)"), .cat = "polymer", .rho = I(1140), .E = F(3.1), .nu = F(0.4), .uts = _, .ys = I(82), .elong = I(35), .k = F(0.25), .cp = I(1470), .alpha = I(80), .source = "Plastics stockholder's data for nylon 66 (ISO 527, ISO 1183, ISO 22007, ISO 11359); specific heat: " + ht, .assumed = {"nu"}, .note = N_("Yield 80 to 85 MPa and elongation at break 20 to 50 % in the source; mid values shown.")},
    {.name = N_("High-density polyethylene (HDPE)"), .cat = "polymer", .rho = I(959), .E = F(1.55), .nu = F(0.4), .uts = F(30.5), .ys = _, .elong = I(1350), .k = F(0.33), .cp = I(2260), .alpha = _, .source = "Plastics supplier's HDPE data sheet (ASTM D638, ASTM D792, converted to SI); thermal values: " + ht, .assumed = {"nu"}, .note = N_("The sources give no thermal expansion coefficient.")},
    {.name = N_("PTFE (virgin)"), .cat = "polymer", .rho = I(2150), .E = F(0.4), .nu = F(0.46), .uts = F(27.6), .ys = _, .elong = I(400), .k = F(0.25), .cp = I(1050), .alpha = _, .source = "Plastics supplier's PTFE data sheet (strength and modulus given in psi, converted to SI); thermal values: " + ht, .assumed = {"nu"}, .note = N_("The thermal expansion coefficient is left out: the source's value has no units.")},
    {.name = N_("Alumina 99.5 % (Al2O3)"), .cat = "ceramic", .rho = I(3890), .E = I(370), .nu = F(0.22), .uts = _, .ys = _, .elong = _, .k = I(30), .cp = I(779), .alpha = F(7.8), .source = "Ceramics maker's data sheet for 99.5 % alumina; specific heat: " + ht + " (polycrystalline alumina)", .note = N_("Brittle: compare the maximum principal stress with the flexural strength."), .flexural = I(330)},
    {.name = N_("Soda-lime glass"), .cat = "ceramic", .rho = I(2480), .E = I(70), .nu = F(0.23), .uts = _, .ys = _, .elong = _, .k = F(1.1), .cp = I(750), .alpha = F(9.0), .source = site + " (E, nu, expansion); density, conductivity, specific heat: " + ht, .note = N_("Brittle; strength depends on surface flaws and treatment (the source gives 41 to 180 MPa).")},
    {.name = N_("Concrete (normal weight)"), .cat = "construction", .rho = I(2400), .E = I(30), .nu = F(0.2), .uts = _, .ys = _, .elong = _, .k = F(1.4), .cp = I(900), .alpha = I(10), .source = "Online encyclopaedia article on the properties of concrete: density, modulus (30 to 50 GPa, lower end used) and expansion (8 to 12 µm/(m K), middle used); conductivity (1.4 to 2.9) and specific heat: " + ht, .assumed = {"nu"}, .note = N_("Linear elastic only; concrete cracks in tension at a few MPa.")},
  };
  Obj out = list();
  for (const SolidRow& r : rows) {
    // Starts empty for each row, so names assumed for one material do not run on into the next.
    std::vector<Obj> assumed;
    for (const char* a : r.assumed) assumed.push_back(str(a));
    // The arguments are positional and mostly of one type, so the compiler would not notice two
    // swapped; they must follow solid_record's parameter order, uts before ys. For nickel alloy
    // 718 the list passed holds "nu" and the finished record's holds "nu" and "hardening".
    append(out, solid_record(str(r.name), str(r.cat), val(r.rho), val(r.E), val(r.nu), val(r.uts), val(r.ys),
                             val(r.elong), val(r.k), val(r.cp), val(r.alpha), str(r.source), list(assumed),
                             str(r.note), val(r.flexural), r.estimate));
  }
  return out;
}

// Works like build_solids but without conversion or estimate: what a row gives is what the record
// holds, and _ becomes None, as for the expansion of water at 7, 47 and 87 °C.
Obj build_fluids() {
  const std::string hmt = kSources.hmt_textbook, etb = kSources.etb, edge = kSources.edge, uw = kSources.uw;
  // Used by the methane and steam rows only, so it is a local text and not a member of kSources.
  const std::string a10 = "Thermal-fluids textbook, Table A-10: properties of gases at 1 atm";
  // Marked for translation once here and shared by all the gas rows, which therefore must follow
  // the rule it states.
  const char* gas = N_("Ideal gas: expansion coefficient 1/T.");
  // For gases .beta and .t have to be changed together, as beta is 1/T with T in kelvin: air at
  // 26.85 °C has 1.0 / 300, nitrogen at 27.0 °C has 1.0 / 300.15, methane at 50 °C has 1.0 /
  // 323.15. The 1.0 matters, since 1 / 300 in integers is 0. The names show rounded temperatures,
  // so 6.85 °C, which is 280 K, is called 7 °C.
  const std::vector<FluidRow> rows = {
    {.name = N_("Water at 27 °C"), .cat = "water", .rho = F(997.0), .mu = F(8.55e-4), .k = F(0.613), .cp = F(4179.0), .beta = F(2.761e-4), .t = F(26.85), .source = hmt + ", Table A.6"},
    {.name = N_("Water at 7 °C"), .cat = "water", .rho = F(999.9), .mu = F(1.434e-3), .k = F(0.574), .cp = F(4201.0), .beta = _, .t = F(6.85), .source = etb + ", Water thermophysical properties (280 K)"},
    {.name = N_("Water at 47 °C"), .cat = "water", .rho = F(989.4), .mu = F(5.77e-4), .k = F(0.6397), .cp = F(4181.0), .beta = _, .t = F(46.85), .source = etb + ", Water thermophysical properties (320 K)"},
    {.name = N_("Water at 87 °C"), .cat = "water", .rho = F(967.4), .mu = F(3.261e-4), .k = F(0.6738), .cp = F(4202.0), .beta = _, .t = F(86.85), .source = etb + ", Water thermophysical properties (360 K)"},
    {.name = N_("Sea water (20 °C, salinity 35 g/kg)"), .cat = "water", .rho = F(1025.0), .mu = F(1.09e-3), .k = _, .cp = F(4007.0), .beta = _, .t = F(20.0), .source = etb + ", Seawater properties", .note = N_("The source gives no thermal conductivity.")},
    {.name = N_("Engine oil (unused) at 20 °C"), .cat = "liquid", .rho = F(888.23), .mu = F(0.799), .k = F(0.145), .cp = F(1880.0), .beta = F(7e-4), .t = F(20.0), .source = uw},
    {.name = N_("Ethylene glycol at 20 °C"), .cat = "liquid", .rho = F(1116.65), .mu = F(0.0214), .k = F(0.249), .cp = F(2382.0), .beta = F(6.5e-4), .t = F(20.0), .source = uw},
    {.name = N_("Glycerin at 20 °C"), .cat = "liquid", .rho = F(1264.02), .mu = F(1.49), .k = F(0.286), .cp = F(2386.0), .beta = F(5e-4), .t = F(20.0), .source = uw},
    {.name = N_("Air at -23 °C"), .cat = "gas", .rho = F(1.3947), .mu = F(1.596e-5), .k = F(0.0223), .cp = F(1006.0), .beta = F(1.0 / 250), .t = F(-23.15), .source = hmt + ", Table A.4", .note = gas},
    {.name = N_("Air at 27 °C"), .cat = "gas", .rho = F(1.1614), .mu = F(1.846e-5), .k = F(0.0263), .cp = F(1007.0), .beta = F(1.0 / 300), .t = F(26.85), .source = hmt + ", Table A.4", .note = gas},
    {.name = N_("Air at 77 °C"), .cat = "gas", .rho = F(0.995), .mu = F(2.082e-5), .k = F(0.03), .cp = F(1009.0), .beta = F(1.0 / 350), .t = F(76.85), .source = hmt + ", Table A.4", .note = gas},
    {.name = N_("Air at 127 °C"), .cat = "gas", .rho = F(0.8711), .mu = F(2.301e-5), .k = F(0.0338), .cp = F(1014.0), .beta = F(1.0 / 400), .t = F(126.85), .source = hmt + ", Table A.4", .note = gas},
    {.name = N_("Nitrogen at 27 °C"), .cat = "gas", .rho = F(1.1421), .mu = F(1.784e-5), .k = F(0.0262), .cp = F(1040.8), .beta = F(1.0 / 300.15), .t = F(27.0), .source = edge, .note = gas},
    {.name = N_("Oxygen at 27 °C"), .cat = "gas", .rho = F(1.3007), .mu = F(2.063e-5), .k = F(0.02676), .cp = F(920.3), .beta = F(1.0 / 300.15), .t = F(27.0), .source = edge, .note = gas},
    {.name = N_("Hydrogen at 27 °C"), .cat = "gas", .rho = F(0.08185), .mu = F(8.963e-6), .k = F(0.182), .cp = F(14314.0), .beta = F(1.0 / 300.15), .t = F(27.0), .source = edge, .note = gas},
    {.name = N_("Carbon dioxide at 27 °C"), .cat = "gas", .rho = F(1.7973), .mu = F(1.4958e-5), .k = F(0.016572), .cp = F(871.0), .beta = F(1.0 / 300.15), .t = F(27.0), .source = edge, .note = gas},
    {.name = N_("Methane at 50 °C"), .cat = "gas", .rho = F(0.605), .mu = F(1.191e-5), .k = F(0.03766), .cp = F(2302.0), .beta = F(1.0 / 323.15), .t = F(50.0), .source = a10, .note = gas},
    {.name = N_("Steam at 50 °C (1 atm, ideal gas)"), .cat = "gas", .rho = F(0.6794), .mu = F(1.078e-5), .k = F(0.02032), .cp = F(1874.0), .beta = F(1.0 / 323.15), .t = F(50.0), .source = a10, .note = gas},
  };
  Obj out = list();
  for (const FluidRow& r : rows) {
    // Again by position: the order is density, viscosity, conductivity, specific heat, expansion,
    // temperature. The texts are turned into Python objects here, so nothing in the records points
    // back into rows, which is destroyed on return.
    append(out, fluid_record(str(r.name), str(r.cat), val(r.rho), val(r.mu), val(r.k), val(r.cp), val(r.beta),
                             val(r.t), str(r.source), str(r.note)));
  }
  return out;
}

}  // namespace kx::materials
