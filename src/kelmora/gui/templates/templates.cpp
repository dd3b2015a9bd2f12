// kelmora.gui.templates: the worked examples, ready-made projects that open with one click,
// each a validated or textbook case. This file holds the catalogue (title, analysis kind,
// builder, description), its sorting by dimension and category, and the frame every
// builder shares: a new default project, library solids and fluids. The builders live in
// shapes.cpp, imported.cpp, sketched.cpp and tunnel.cpp. Nothing here keeps state: every
// builder call returns a new project that its caller owns.
#include "templates.hpp"

namespace kx::templates {

using namespace kx::py;

// Entries go in one by one, so the dictionary keeps the order written at the call. A key given
// twice keeps its first place and takes its last value.
Obj record(std::initializer_list<Item> entries) {
  Obj d = dict();
  for (const Item& e : entries) d.set_item(str(e.key), e.value);
  return d;
}

// The values go in as they are, in order, into a list made for this call, so two projects never
// share one list.
Obj items_list(std::initializer_list<Obj> values) {
  Obj l = list();
  for (const Obj& v : values) append(l, v);
  return l;
}

Obj feature(const char* name, const char* kind, const char* op, Obj params) {
  return record({{"name", name}, {"kind", kind}, {"op", op}, {"params", std::move(params)}});
}

// Only the keys named here change; the others keep what new_project put there. The const covers
// the handle, not the dictionary behind it, which is changed in place.
void update(const Obj& d, std::initializer_list<Item> entries) {
  for (const Item& e : entries) d.set_item(str(e.key), e.value);
}

// The parameter type makes each number a double before it is appended, so a whole number written
// at a call still arrives as a float: 1 becomes 1.0.
Obj floats(std::initializer_list<double> values) {
  Obj l = list();
  for (double v : values) append(l, v);
  return l;
}

Obj refine_entry(const char* name, double size, double distance) {
  return record({{"name", name}, {"size", size}, {"distance", distance}});
}

// This and the condition makers below build a new dictionary on each call, so a builder can change
// one condition without touching another.
Obj fixed() { return record({{"type", "fixed"}}); }
Obj force(const char* fx, const char* fy, const char* fz) {
  return record({{"type", "force"}, {"fx", fx}, {"fy", fy}, {"fz", fz}});
}
Obj displacement(const char* ux, const char* uy, const char* uz) {
  return record({{"type", "displacement"}, {"ux", ux}, {"uy", uy}, {"uz", uz}});
}
// Only the x component is free; y and z are written out as "0" so that the record has its three
// components.
Obj traction(const char* tx) { return record({{"type", "traction"}, {"tx", tx}, {"ty", "0"}, {"tz", "0"}}); }
Obj temperature(const char* t) { return record({{"type", "temperature"}, {"t", t}}); }

// The function is read from the module at each call, which is why the module set-up must add
// new_project before a builder runs.
Obj new_project(const Obj& mod, const char* analysis, int dim) { return mod.attr("new_project")(analysis, dim); }

// Builds the material in three layers, where a later layer wins: the name, the library entry, then
// the overrides. It replaces the project's whole material record. For a name the library lacks,
// say "X", the result is named "X" and carries steel's properties with the overrides on top.
void solid(const Obj& mod, const Obj& p, const Obj& name, const Obj& override_values) {
  Obj table = mod.attr("SOLIDS");
  // Steel's entry is looked up on every call: it stands in for a name the library lacks.
  Obj fallback = table[mod.attr("STEEL")];
  // The lookup is made only when the table has the name, so an unknown name falls back instead of
  // raising a key error.
  Obj lib = table.contains(name) ? table[name] : fallback;
  // The properties are copied into a new dictionary. Writing the overrides into lib itself would
  // change the shared library entry for every later project.
  Obj material = dict();
  material.set_item("name", name);
  for (auto& [k, v] : items(lib)) material.set_item(k, v);
  // This must follow the copy loop: done earlier, the library's values would overwrite the
  // caller's.
  material.attr("update")(override_values);
  p.set_item("material", material);
}

// Works like solid but has no fallback: a name missing from the library gives a fluid with only
// the properties in values. A caller that uses such a name must therefore pass every property the
// analysis needs, as unit_fluid in tunnel.cpp does with its six.
void fluid(const Obj& mod, const Obj& p, const Obj& name, const Obj& values) {
  Obj table = mod.attr("FLUIDS");
  // The dict call makes a shallow copy, so the update below changes this project's properties and
  // leaves the shared FLUIDS entry alone.
  Obj props = table.contains(name) ? builtin("dict")(table[name]) : dict();
  props.attr("update")(values);
  Obj rec = dict();
  // The name goes in before the properties so that it stands first in the record. A "name" among
  // the properties would still replace its value.
  rec.set_item("name", name);
  for (auto& [k, v] : items(props)) rec.set_item(k, v);
  p.set_item("fluid", rec);
}

// The empty dictionary means no overrides, so the project gets the library's steel unchanged.
void steel(const Obj& mod, const Obj& p) { solid(mod, p, mod.attr("STEEL"), dict()); }

namespace {

// One row of the catalogue. The builder is held as text and resolved to a function of the module
// at start-up, so it must match a name that one of the define functions registers. The title also
// carries data: template_dim reads the dimension from it.
struct Entry {
  const char* title;
  const char* analysis;
  const char* builder;
  const char* description;
};

// The catalogue, in the order the program lists and numbers it.
const Entry kCatalogue[] = {
    {N_("Cantilever beam (2D)"), "static", "cantilever_2d",
     N_("A steel beam 1 m long and 0.1 m deep, 0.05 m thick, clamped at the left end and loaded with 1000 N "
        "downwards at the right end (plane stress, Quad9 elements). The tip deflection agrees with Timoshenko beam "
        "theory, about 0.403 mm, within 0.5 %.")},
    {N_("Plate with a hole (2D)"), "static", "plate_with_hole_2d",
     N_("A quarter of a 200 mm square plate with a 20 mm hole, pulled with 100 MPa. Two edges are symmetry planes. "
        "The highest stress is about 3.08 times the applied one: the Kirsch value of 3 for an infinite plate, "
        "raised slightly by the finite width.")},
    {N_("Bracket with a bolt hole (3D)"), "static", "bracket_3d",
     N_("A 200 x 50 x 10 mm steel plate fixed at one end, with 2000 N downwards on a bolt hole (Tet10 elements, "
        "refined round the hole). The support reaction equals the load.")},
    {N_("Cantilever natural frequencies (3D)"), "modal", "beam_modal_3d",
     N_("A steel bar 1 m long with a 40 x 20 mm section, clamped at one end. The first bending frequency, about "
        "16.36 Hz, agrees with Euler-Bernoulli beam theory within 0.5 %.")},
    {N_("Column buckling (2D)"), "buckling", "column_buckling_2d",
     N_("A 1 m steel column, 20 mm deep and 10 mm thick, clamped at the base, with a 1000 N reference load. The "
        "critical load, about 3290 N, agrees with Euler's formula for a cantilever column within 0.05 %.")},
    {N_("Cooling fin (2D)"), "thermal", "cooling_fin_2d",
     N_("An aluminium fin 50 mm long and 3 mm thick, with its base at 100 degrees and air at 20 degrees around it "
        "(25 W/(m² K)). The heat lost, about 192 W per metre of fin width, agrees with the one-dimensional fin "
        "solution within 0.1 %.")},
    {N_("Lid-driven cavity (2D CFD)"), "cfd", "cavity_cfd",
     N_("A square cavity whose lid slides at 1 m/s, at Reynolds number 100. The summary gives the velocity along "
        "the vertical centre line at the 15 heights of the benchmark of a multigrid study (journal article, 1982) "
        "beside its values: the largest difference is about 0.005 of the lid speed.")},
    {N_("Flow past a cylinder (2D CFD)"), "cfd", "cylinder_cfd",
     N_("The DFG 2D-1 benchmark: a 0.1 m cylinder in a 2.2 x 0.41 m channel with a parabolic inflow, Reynolds "
        "number 20. The force on the cylinder, about 0.01114 N per metre, is a drag coefficient 2 F / (rho U² D) "
        "of 5.57 with the mean inflow U = 0.2 m/s, against the reference 5.5795.")},
    {N_("Heated cavity, natural convection (2D CFD)"), "cfd", "natural_convection_cfd",
     N_("A square cavity with a hot left wall and a cold right wall, Rayleigh number 10 000, in non-dimensional "
        "units. The Nusselt number, about 2.243, matches the benchmark solution of a comparison exercise (journal "
        "article, 1983).")},
    {N_("Developing duct flow (3D CFD)"), "cfd", "duct_cfd_3d",
     N_("Water enters a 1 m long, 50 mm square duct at 0.01 m/s and develops towards the fully developed profile. "
        "The mass flow out equals the mass flow in.")},
    {N_("Cantilever imported from STEP (3D)"), "static", "step_beam_3d",
     N_("The 3D cantilever read from a STEP file drawn in millimetres and converted to metres. The tip deflection, "
        "about 0.402 mm, is within 0.2 % of Timoshenko beam theory and the reaction equals the 1000 N load.")},
    {N_("Plate with a hole from STEP (2D)"), "static", "step_plate_2d",
     N_("The quarter plate with a hole, read from a flat STEP face. It gives the same mesh and the same stress "
        "concentration as the plate built from shapes.")},
    {N_("L-bracket imported from STEP (3D)"), "static", "step_bracket_3d",
     N_("An aluminium L-bracket with two bolt holes (fixed) and a load hole (2000 N downwards), read from STEP. The "
        "bolts carry exactly the applied load.")},
    {N_("Rod imported from STL, conduction (3D)"), "thermal", "stl_rod_thermal",
     N_("A 100 mm rod with a 24-sided section, read from STL, held at 100 and 0 degrees at its ends. The heat flow, "
        "about 52.35 W, equals k A dT / L for the meshed section.")},
    {N_("Plate with a hole, swept hexahedra (3D)"), "static", "swept_plate_3d",
     N_("The plate with a hole drawn as a 2D profile and extruded 10 mm in two layers of hexahedra. The stress "
        "concentration is about 3.05.")},
    {N_("Bar stretched past yield, elastoplastic (3D)"), "static", "plastic_bar_3d",
     N_("A 100 mm steel bar, 20 x 20 mm, stretched by 0.4 mm (0.4 % strain) in eight load steps. The library steel "
        "yields at 250 MPa and hardens with the estimated modulus of 758 MPa. Every cell reaches the exact bilinear "
        "result: 252.08 MPa and an equivalent plastic strain of 0.002740.")},
    {N_("Flange built from sketch features (3D)"), "static", "flange_features_3d",
     N_("A flange modelled the CAD way: an extruded disk, an extruded hub, a 3 mm fillet where they meet, a bore "
        "cut through all, and one bolt hole repeated six times by a circular pattern. The base is fixed and the hub "
        "is pushed down with 5 kN; the reaction equals the load.")},
    {N_("Cylinder in KelTunnel, Re = 20 (2D CFD)"), "cfd", "cylinder_tunnel_2d",
     N_("A cylinder of unit diameter in KelTunnel, 41 diameters wide (2.4 % blockage), at Reynolds number 20. The "
        "drag coefficient, about 2.08, is within 2 % of 2.045 for an unbounded cylinder (journal article, 1970); "
        "finer meshes and wider tunnels come closer.")},
    {N_("Cylinder in KelTunnel, Re = 100, vortex shedding (2D CFD)"), "cfd", "cylinder_shedding_2d",
     N_("The same cylinder at Reynolds number 100, run in time for 150 s (3000 steps, a few minutes): vortices "
        "shed alternately from each side. The summary gives a Strouhal number of about 0.164 and a mean drag "
        "coefficient of about 1.34, within 0.5 % of published values (journal articles, 1989 and 1998).")},
    {N_("Sphere in KelTunnel, Re = 20 (3D CFD)"), "cfd", "sphere_tunnel_3d",
     N_("A sphere of unit diameter in a tunnel 11 diameters square (0.65 % blockage) at Reynolds number 20. The drag "
        "coefficient, about 2.70, is within 1.5 % of 2.735 from the standard drag correlation (book, 1978); a finer "
        "mesh (120 000 cells) gives 2.74.")},
    {N_("Angle bracket from the design workspace (3D)"), "static", "bracket_design_3d",
     N_("An angle bracket modelled feature by feature in the design workspace: base and upright extruded from fully "
        "defined sketches, a 5 mm fillet in the inner corner, a 6 mm stiffening rib, two counterbored M6 holes and "
        "an M8 hole made with the hole tool, and a drawing with a section. The M6 holes are held and the M8 hole is "
        "pulled down with 2 kN; the reaction equals the load.")},
    {N_("Heat sink with fins (3D thermal)"), "thermal", "heat_sink_3d",
     N_("An aluminium heat sink, a 60 x 40 x 5 mm base with eight 2 mm fins 25 mm tall (one fin drawn, seven added "
        "by a linear pattern). 48 W enter through the base and leave by convection to air at 20 degrees (25 W/(m² "
        "K)); the heat lost equals the heat put in, and the base runs at about 119 degrees.")},
};

// A key and its text, both string literals, so the tables need no set-up of their own and live as
// long as the program.
struct Pair {
  const char* key;
  const char* value;
};
// Maps an analysis kind to the category it is listed under; four kinds share "mechanical". A new
// kind used in kCatalogue needs a row here, because templates_for looks up the kind of each
// example of the requested dimension and has no default.
const Pair kCategory[] = {{"static", "mechanical"}, {"modal", "mechanical"},  {"buckling", "mechanical"},
                          {"transient", "mechanical"}, {"thermal", "thermal"}, {"cfd", "fluid"}};
// The keys are the values of kCategory, so a new category needs a row in both tables. The labels
// are marked for translation and stored in English.
const Pair kCategoryLabel[] = {
    {"mechanical", N_("Mechanical")}, {"fluid", N_("Fluid")}, {"thermal", N_("Thermal")}};

// The arrays decay to pointers when passed, so the row count comes separately; the callers take it
// with std::size, which follows the table when rows are added.
Obj table(const Pair* rows, std::size_t n) {
  Obj d = dict();
  for (std::size_t i = 0; i < n; ++i) d.set_item(rows[i].key, rows[i].value);
  return d;
}

// The dimension is not stored anywhere: it is read from the title, so a title without "2D" counts
// as 3D. "Column buckling (2D)" gives 2 and "Heat sink with fins (3D thermal)" gives 3. A reworded
// title must keep its mark.
long long template_dim(const Obj& mod, const Obj& i) {
  // Element 0 is the title as stored, in English. A translated title might not contain "2D" and
  // would give the wrong dimension.
  Obj title = mod.attr("TEMPLATES")[i][0];
  return title.contains(str("2D")) ? 2 : 3;
}

// Walks the catalogue once and keeps the positions that pass both tests. Dimension 2 with
// "mechanical" gives 0, 1, 4 and 11; dimension 3 with "fluid" gives 9 and 19. A pair that nothing
// matches gives an empty list.
Obj templates_for(const Obj& mod, const Obj& dim, const Obj& category) {
  Obj out = list();
  Obj cat = mod.attr("CATEGORY");
  Py_ssize_t n = mod.attr("TEMPLATES").len();
  for (Py_ssize_t i = 0; i < n; ++i) {
    // The position in TEMPLATES is what the caller receives, so inserting a row in the middle of
    // the catalogue shifts the index of every example after it.
    Obj idx = integer(i);
    if (!(integer(template_dim(mod, idx)) == dim)) continue;
    // Element 1 is the analysis kind, which CATEGORY turns into the category. "buckling" becomes
    // "mechanical", so the column at index 4 is listed with the static cases.
    if (cat[mod.attr("TEMPLATES")[idx][1]] == category) append(out, idx);
  }
  return out;
}

}  // namespace
}  // namespace kx::templates

using namespace kx::py;
namespace kt = kx::templates;

KX_MODULE(m) {
  m.add("__doc__", "Ready-made projects that open with one click. Each is a validated or textbook case.");
  // These names are attributes of this module because the shared steps above read them through
  // mod. They find the project module's own tables there, not copies, so changing an entry in
  // place would reach the project module too.
  Obj project = import("kelmora.gui.project");
  m.add("new_project", project.attr("new_project"));
  m.add("SOLIDS", project.attr("SOLIDS"));
  m.add("FLUIDS", project.attr("FLUIDS"));
  m.add("N_", import("kelmora.gui.translations").attr("N_"));

  // The part files sit in the package's folder examples/cad, two levels above this file.
  Obj os_path = import("os").attr("path");
  // The module's location comes from its import spec and is made absolute, so the folder found
  // does not depend on a later change of the working directory.
  Obj origin = os_path.attr("abspath")(import("importlib.util").attr("find_spec")(m.name()).attr("origin"));
  // For a module file lying in the package's gui folder, the first dirname gives that folder and
  // the second the package itself.
  Obj package_dir = os_path.attr("dirname")(os_path.attr("dirname")(origin));
  m.add("CAD_DIR", os_path.attr("join")(package_dir, "examples", "cad"));
  m.add("STEEL", "Structural steel (A36 type)");

  // The default name in the signature repeats the STEEL constant added above. The two must stay
  // equal: with a different default, _solid(p) would still find steel's properties through the
  // fallback but store them under the other name.
  m.def(
      "_solid", "p, name='Structural steel (A36 type)', **override",
      [](Args& a) -> Obj {
        kt::solid(a.module(), a["p"], a["name"], a["override"]);
        return none();
      },
      "Sets the project's material to the library solid `name` (steel's properties when the\n"
      "library has no such solid, the name kept), with `override` put over its properties.");
  m.def(
      "_fluid", "p, name, **values",
      [](Args& a) -> Obj {
        kt::fluid(a.module(), a["p"], a["name"], a["values"]);
        return none();
      },
      "Sets the project's fluid to {'name': name} followed by the library fluid's properties\n"
      "(none when the library has no such fluid) with `values` put over them.");

  // The builders must be registered before the catalogue is put together below, which looks each
  // of them up by name.
  kt::define_shapes(m);
  kt::define_imported(m);
  kt::define_sketched(m);
  kt::define_tunnel(m);

  Obj catalogue = list();
  // Each row becomes a tuple of title, kind, builder function and description. The function is
  // stored, not called, so importing the module builds no project. A builder name that was never
  // registered stops the import here instead of failing when a user opens the example.
  for (const kt::Entry& e : kt::kCatalogue)
    append(catalogue, tuple({str(e.title), str(e.analysis), m.attr(e.builder), str(e.description)}));
  m.add("TEMPLATES", catalogue);
  // Both dictionaries are built once, and templates_for reads CATEGORY from the module at each
  // call.
  m.add("CATEGORY", kt::table(kt::kCategory, std::size(kt::kCategory)));
  m.add("CATEGORY_LABEL", kt::table(kt::kCategoryLabel, std::size(kt::kCategoryLabel)));

  m.def(
      "template_dim", "i", [](Args& a) { return integer(kt::template_dim(a.module(), a["i"])); },
      "2 when the English title of example i contains '2D', else 3.");
  m.def(
      "templates_for", "dim, category",
      [](Args& a) { return kt::templates_for(a.module(), a["dim"], a["category"]); },
      "A new list of the indices of the examples of a dimension (2 or 3) and a category key\n"
      "('mechanical', 'fluid' or 'thermal'), in catalogue order.");
}
