// The classic verification examples, modelled on the simple block or on two simple shapes
// (material minus a cut): a cantilever, a plate with a hole, a bracket, beam frequencies,
// column buckling, a cooling fin, and four flows (lid-driven cavity, the DFG cylinder, a
// heated cavity, a developing duct flow).
#include <cmath>

#include "templates.hpp"

namespace kx::templates {
namespace {

using namespace kx::py;

Obj block(double lx, double ly, double lz) { return record({{"lx", lx}, {"ly", ly}, {"lz", lz}}); }

// Writes the block's sizes and leaves the geometry's "source" as new_project set it, whereas built
// has to switch it to "build".
void simple(const Obj& p, double lx, double ly, double lz) { p["geometry"].set_item("simple", block(lx, ly, lz)); }

// The list order is the modelling order: the examples here give the material first and then the
// shape cut from it.
void built(const Obj& p, std::initializer_list<Obj> features) {
  p["geometry"].set_item("source", "build");
  p["geometry"].set_item("features", items_list(features));
}

// The name has to be the one the geometry gives the feature's faces, in the form the boundary
// conditions use: the feature "bolt hole" is addressed as "bolt_hole".
Obj refine(const char* name, double size, double distance) { return items_list({refine_entry(name, size, distance)}); }

// Velocities and temperature are passed as text, like the other boundary values, so 0 is written
// "0" and a value not prescribed is left blank.
Obj wall(const char* vx, const char* vy, const char* t) {
  return record({{"type", "wall"}, {"vx", vx}, {"vy", vy}, {"vz", ""}, {"t", t}, {"q", ""}});
}
// The flow enters along x only; vy and vz are fixed at zero. The profile tells how vx is spread
// over the inlet: with "parabolic" it is the peak, with "uniform" the value everywhere.
Obj inlet(const char* vx, const char* profile) {
  return record({{"type", "inlet"}, {"vx", vx}, {"vy", "0"}, {"vz", "0"}, {"t", ""}, {"intensity", "0.05"},
                 {"profile", profile}});
}
Obj outlet() { return record({{"type", "outlet"}, {"p", "0"}}); }

// The custom flow fluid of the cavity and the channel: unit properties but the viscosity.
void unit_fluid(const Obj& mod, const Obj& p, const char* name, double viscosity, double expansion,
                double reference_temperature) {
  // With density 1 the dynamic and kinematic viscosities are the same number, so a caller sets the
  // Reynolds number through viscosity alone: Re = speed x length / viscosity.
  fluid(mod, p, str(name),
        record({{"density", 1.0}, {"viscosity", viscosity}, {"conductivity", 1.0}, {"specific_heat", 1.0},
                {"expansion", expansion}, {"reference_temperature", reference_temperature}}));
}

Obj cantilever_2d(const Obj& mod) {
  Obj p = new_project(mod, "static", 2);
  p.set_item("name", "Cantilever beam (2D)");
  p.set_item("thickness", 0.05);
  // The depth 0.05 repeats the thickness set above, so keep the two equal. The 40 x 4 mesh gives
  // square elements of 0.025.
  simple(p, 1.0, 0.1, 0.05);
  update(p["mesh"], {{"element", "quad9"}, {"nx", 40}, {"ny", 4}});
  steel(mod, p);
  p.set_item("bcs", record({{"left", fixed()}, {"right", force("0", "-1000", "0")}}));
  return p;
}

Obj plate_with_hole_2d(const Obj& mod) {
  Obj p = new_project(mod, "static", 2);
  p.set_item("name", N_("Plate with a hole (2D, quarter model)"));
  p.set_item("thickness", 0.01);
  // The disk is centred on the plate's corner, so the cut takes away a quarter circle, and the
  // left and bottom edges become the symmetry lines of the full plate.
  built(p, {feature("plate", "rectangle", "add", record({{"x", 0}, {"y", 0}, {"width", 0.1}, {"height", 0.1}})),
            feature("hole", "disk", "cut", record({{"xc", 0}, {"yc", 0}, {"r", 0.01}}))});
  // The quarter arc is about 0.0157 long, so size 0.0008 puts about 20 elements along it, where
  // the stress peaks; the rest of the plate keeps 0.006.
  update(p["mesh"], {{"element", "quad9"}, {"size", 0.006}, {"refine", refine("hole", 0.0008, 0.03)}});
  steel(mod, p);
  // Left is held in x and bottom in y, as symmetry asks; together they also stop rigid motion. For
  // an infinite plate the stress at the hole is three times the applied 1e8, a value to compare
  // with.
  p.set_item("bcs", record({{"left", displacement("0", "", "")},
                            {"bottom", displacement("", "0", "")},
                            {"right", traction("1e8")}}));
  return p;
}

// The cylinder starts at y = -0.01 and is 0.03 long, so it ends at 0.02 and passes the 0.01 thick
// plate by 0.01 on both sides. Ending it flush with the faces would leave coincident surfaces in
// the cut.
Obj bracket_3d(const Obj& mod) {
  Obj p = new_project(mod, "static", 3);
  p.set_item("name", "Bracket with a bolt hole (3D)");
  // The plate stands on its 200 x 10 mm edge, as the view shows it (z up), so that its
  // load pulls down the screen and its faces are named as they are seen.
  built(p, {feature("plate", "box", "add",
                    record({{"x", 0}, {"y", 0}, {"z", 0}, {"dx", 0.2}, {"dy", 0.01}, {"dz", 0.05}})),
            feature("bolt hole", "cylinder", "cut",
                    record({{"x", 0.15}, {"y", -0.01}, {"z", 0.025}, {"ax", 0}, {"ay", 0.03}, {"az", 0},
                            {"r", 0.008}}))});
  p["geometry"].set_item("up", "z");
  update(p["mesh"], {{"element", "tet10"}, {"size", 0.006}, {"refine", refine("bolt_hole", 0.002, 0.01)}});
  steel(mod, p);
  p.set_item("bcs", record({{"left", fixed()}, {"bolt_hole", force("0", "0", "-2000")}}));
  return p;
}

// The section is 0.04 x 0.02 and not square, so the bending modes in y and z separate: a slender
// beam's frequency grows with its depth in the bending direction, here by a factor of 2. No load
// is given, since natural frequencies need only stiffness, mass and supports.
Obj beam_modal_3d(const Obj& mod) {
  Obj p = new_project(mod, "modal", 3);
  p.set_item("name", "Cantilever natural frequencies (3D)");
  simple(p, 1.0, 0.04, 0.02);
  update(p["mesh"], {{"element", "hex8"}, {"nx", 50}, {"ny", 4}, {"nz", 2}});
  steel(mod, p);
  p.set_item("bcs", record({{"left", fixed()}}));
  p["solver"].set_item("modes", 6);
  return p;
}

// The force of -1000 in x on the right end pushes towards the clamp, so the column is compressed;
// the opposite sign would stretch it. Euler's load for a clamped-free column is pi² E I / (4 L²):
// with I = 0.01 x 0.02³ / 12 = 6.67e-9, L = 1 and E = 2.1e11, about 3450 N, or 3.45 times the
// applied load.
Obj column_buckling_2d(const Obj& mod) {
  Obj p = new_project(mod, "buckling", 2);
  p.set_item("name", "Column buckling (2D)");
  p.set_item("thickness", 0.01);
  simple(p, 1.0, 0.02, 0.01);
  update(p["mesh"], {{"element", "quad9"}, {"nx", 100}, {"ny", 2}});
  steel(mod, p);
  p.set_item("bcs", record({{"left", fixed()}, {"right", force("-1000", "0", "0")}}));
  p["solver"].set_item("modes", 3);
  return p;
}

// The thickness of 1 makes heat flows count per metre of depth. Fin theory gives m = sqrt(2 x 25 /
// (205 x 0.003)), about 9.0, and m L about 0.45, so the tip should stay near 92 with the root at
// 100 and the air at 20.
Obj cooling_fin_2d(const Obj& mod) {
  Obj p = new_project(mod, "thermal", 2);
  p.set_item("name", "Cooling fin (2D)");
  p.set_item("thickness", 1.0);
  simple(p, 0.05, 0.003, 0.003);
  update(p["mesh"], {{"element", "quad9"}, {"nx", 100}, {"ny", 6}});
  // Sets the whole material record, replacing the one the new project came with, so every property
  // wanted has to be listed here.
  p.set_item("material", record({{"name", "Custom"}, {"E", 7.0e10}, {"nu", 0.33}, {"density", 2700.0},
                                 {"conductivity", 205.0}}));
  Obj air = record({{"type", "convection"}, {"h", "25"}, {"t_inf", "20"}});
  Obj bcs = record({{"left", record({{"type", "temperature"}, {"t", "100"}})}});
  // Each side gets its own copy of the dict; sharing one would make an edit to one side's
  // condition change all three. A shallow copy is enough because the values are strings.
  for (const char* side : {"top", "bottom", "right"}) bcs.set_item(side, builtin("dict")(air));
  p.set_item("bcs", bcs);
  return p;
}

// The lid moves at 1 over a cavity of side 1 with viscosity 0.01, so Re = 1 x 1 / 0.01 = 100.
// Changing the size, the lid speed or the viscosity alone makes the project's name wrong.
Obj cavity_cfd(const Obj& mod) {
  Obj p = new_project(mod, "cfd", 2);
  p.set_item("name", N_("Lid-driven cavity, Re = 100 (CFD)"));
  simple(p, 1.0, 1.0, 1.0);
  update(p["mesh"], {{"element", "quad4"}, {"nx", 64}, {"ny", 64}});
  unit_fluid(mod, p, "Custom", 0.01, 0.0, 0.0);
  p.set_item("bcs", record({{"top", wall("1", "0", "")}}));
  update(p["solver"], {{"tol", 1e-6}, {"max_iter", 3000}});
  return p;
}

// The cylinder's centre at y = 0.2 lies just below the channel's mid-height of 0.205, leaving gaps
// of 0.15 below and 0.16 above. This small asymmetry belongs to the benchmark and gives a lift
// that is not zero.
Obj cylinder_cfd(const Obj& mod) {
  Obj p = new_project(mod, "cfd", 2);
  p.set_item("name", N_("Flow past a cylinder, Re = 20 (CFD)"));
  built(p, {feature("channel", "rectangle", "add", record({{"x", 0}, {"y", 0}, {"width", 2.2}, {"height", 0.41}})),
            feature("cylinder", "disk", "cut", record({{"xc", 0.2}, {"yc", 0.2}, {"r", 0.05}}))});
  // Refinement and layer both refer to the feature "cylinder" by name, so renaming it means
  // changing all three. Cells growing by 1.15 from 0.001 add up to 0.00875 after six and 0.0111
  // after seven, so the 0.01 layer holds six to seven.
  update(p["mesh"], {{"element", "quad_dominant"},
                     {"size", 0.02},
                     {"refine", refine("cylinder", 0.004, 0.3)},
                     {"layer", record({{"on", true}, {"name", "cylinder"}, {"first", 0.001}, {"thickness", 0.01},
                                       {"ratio", 1.15}})}});
  unit_fluid(mod, p, "Custom", 0.001, 0.0, 0.0);
  // A parabola between two walls has a mean of 2/3 of its peak: 0.3 gives 0.2, and with diameter
  // 0.1 and viscosity 0.001, Re = 0.2 x 0.1 / 0.001 = 20.
  p.set_item("bcs", record({{"left", inlet("0.3", "parabolic")}, {"right", outlet()}}));
  update(p["solver"], {{"tol", 1e-7}, {"max_iter", 5000}});
  return p;
}

Obj natural_convection_cfd(const Obj& mod) {
  // Non-dimensional: unit cavity, density, conductivity, specific heat and expansion, so the
  // kinematic viscosity is Pr, the diffusivity 1, and gravity Ra Pr gives Rayleigh number Ra.
  const double ra = 1e4, pr = 0.71;
  Obj p = new_project(mod, "cfd", 2);
  p.set_item("name", N_("Heated cavity, Ra = 1e4 (CFD)"));
  simple(p, 1.0, 1.0, 1.0);
  update(p["mesh"], {{"element", "quad4"}, {"nx", 48}, {"ny", 48}, {"grading", 1.5}});
  // The reference temperature 0.5 is midway between the walls at 1 and 0 and equals the initial
  // temperature set below, so buoyancy starts at zero and then acts equally up and down.
  fluid(mod, p, str(N_("Custom (non-dimensional)")),
        record({{"density", 1.0}, {"viscosity", pr}, {"conductivity", 1.0}, {"specific_heat", 1.0},
                {"expansion", 1.0}, {"reference_temperature", 0.5}}));
  p.set_item("bcs", record({{"left", wall("", "", "1")}, {"right", wall("", "", "0")}}));
  // Gravity is -(1e4 x 0.71) = -7100 in y. Checking back, Ra = 7100 x 1 x 1 / (0.71 x 1) = 1e4.
  update(p["body"], {{"gravity_on", true}, {"gravity", floats({0.0, -(ra * pr), 0.0})}});
  // The energy equation has to be on, as temperature drives this flow. No lid or inlet supplies a
  // velocity scale, so one is given: sqrt(1e4) = 100.
  update(p["solver"], {{"energy", true},
                       {"alpha_u", 0.7},
                       {"tol", 1e-7},
                       {"max_iter", 30000},
                       {"reference_velocity", std::sqrt(ra)}});
  p["initial"].set_item("temperature", 0.5);
  return p;
}

// Water near 27 °C has a kinematic viscosity of about 0.86e-6, so Re = 0.01 x 0.05 / 0.86e-6,
// about 580, which is laminar. The usual entry length 0.05 Re D is then about 1.5, longer than the
// duct, so the flow is still developing at the outlet.
Obj duct_cfd_3d(const Obj& mod) {
  Obj p = new_project(mod, "cfd", 3);
  p.set_item("name", N_("Developing flow in a square duct (3D CFD)"));
  simple(p, 1.0, 0.05, 0.05);
  update(p["mesh"], {{"element", "hex8"}, {"nx", 40}, {"ny", 10}, {"nz", 10}});
  fluid(mod, p, str("Water at 27 °C"), dict());
  p.set_item("bcs", record({{"left", inlet("0.01", "uniform")}, {"right", outlet()}}));
  update(p["solver"], {{"tol", 1e-6}, {"max_iter", 2000}});
  return p;
}

// A row holds the Python name, the builder and its help text; a new example needs its row here to
// be registered by define_shapes.
const Builder kBuilders[] = {
    {"cantilever_2d", cantilever_2d, "Example 0: a 2D steel cantilever with a tip load."},
    {"plate_with_hole_2d", plate_with_hole_2d, "Example 1: a quarter plate with a hole in tension (2D)."},
    {"bracket_3d", bracket_3d, "Example 2: a steel plate with a load on a bolt hole (3D)."},
    {"beam_modal_3d", beam_modal_3d, "Example 3: natural frequencies of a clamped steel bar (3D)."},
    {"column_buckling_2d", column_buckling_2d, "Example 4: buckling of a clamped steel column (2D)."},
    {"cooling_fin_2d", cooling_fin_2d, "Example 5: an aluminium fin losing heat by convection (2D)."},
    {"cavity_cfd", cavity_cfd, "Example 6: the lid-driven cavity at Reynolds number 100 (2D flow)."},
    {"cylinder_cfd", cylinder_cfd, "Example 7: the DFG 2D-1 channel flow past a cylinder (2D flow)."},
    {"natural_convection_cfd", natural_convection_cfd,
     "Example 8: a heated cavity at Rayleigh number 1e4, non-dimensional (2D flow)."},
    {"duct_cfd_3d", duct_cfd_3d, "Example 9: water developing in a square duct (3D flow)."},
};

}  // namespace

void define_shapes(Module& m) {
  define_builders(m, kBuilders);
}

}  // namespace kx::templates
