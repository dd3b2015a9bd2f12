// The examples built on imported parts: three STEP parts and an STL rod read from the
// package's examples/cad folder, measured by Gmsh where the program is installed, and two
// parts that need no file (a plate extruded into swept hexahedra, an elastoplastic bar).
#include "templates.hpp"

namespace kx::templates {
namespace {

using namespace kx::py;

Obj box_name(const char* name, std::initializer_list<double> box) {
  return record({{"name", name}, {"how", "box"}, {"box", floats(box)}});
}

// The part file `name` of CAD_DIR as the project's only feature. Without the gmsh program a
// CAD part cannot be measured now: it gets the unmeasured record, measured when meshed.
// With gmsh there, a file gmsh cannot read, or one without solids or faces, is an error
// to report, not a part to open.
Obj imported(const Obj& mod, const Obj& p, const Obj& name, const Obj& units) {
  Obj os_path = import("os").attr("path");
  Obj path = os_path.attr("join")(mod.attr("CAD_DIR"), name);
  Obj stem_ext = os_path.attr("splitext")(os_path.attr("basename")(name));
  bool stl = stem_ext[1].attr("lower")() == str(".stl");
  // STL files are read without gmsh, so their errors never mean a missing program.
  bool no_gmsh = !stl && import("kelmora.geometry").attr("gmsh_command")().is_none();
  Obj runtime = Obj::borrow(PyExc_RuntimeError);
  Obj feat;
  try {
    feat = import("kelmora.partfile").attr("import_feature")(path, p["dim"], "units"_a = units);
  } catch (const error_already_set&) {
    if (!no_gmsh || !clear_error_if(runtime)) throw;
    feat = record({{"name", stem_ext[0]},
                   {"kind", "cad"},
                   {"op", "add"},
                   {"params", record({{"file", path}, {"units", units}, {"scale", 1.0}, {"heal", true}})}});
  }
  p["geometry"].set_item("source", "build");
  p["geometry"].set_item("features", items_list({feat}));
  return feat;
}

Obj step_beam_3d(const Obj& mod) {
  Obj p = new_project(mod, "static", 3);
  p.set_item("name", "Cantilever imported from STEP (3D)");
  imported(mod, p, str("beam_mm.step"), str("auto"));
  update(p["mesh"], {{"element", "tet10"}, {"size", 0.02}});
  steel(mod, p);
  p.set_item("bcs", record({{"left", fixed()},
                            {"right", force("0", "-1000", "0")}}));
  return p;
}

Obj step_plate_2d(const Obj& mod) {
  Obj p = new_project(mod, "static", 2);
  p.set_item("name", N_("Plate with a hole imported from STEP (2D)"));
  p.set_item("thickness", 0.01);
  imported(mod, p, str("plate_hole_mm.step"), str("auto"));
  p["geometry"].set_item("names", items_list({box_name("hole", {-0.001, -0.001, -1.0, 0.0105, 0.0105, 1.0})}));
  update(p["mesh"],
         {{"element", "quad9"}, {"size", 0.006}, {"refine", items_list({refine_entry("hole", 0.0008, 0.03)})}});
  steel(mod, p);
  p.set_item("bcs", record({{"left", displacement("0", "", "")},
                            {"bottom", displacement("", "0", "")},
                            {"right", traction("1e8")}}));
  return p;
}

Obj step_bracket_3d(const Obj& mod) {
  Obj p = new_project(mod, "static", 3);
  p.set_item("name", "L-bracket imported from STEP (3D)");
  imported(mod, p, str("bracket_mm.step"), str("auto"));
  p["geometry"].set_item("names", items_list({box_name("bolts", {0.01, 0.017, -0.001, 0.11, 0.043, 0.011}),
                                              box_name("load_hole", {0.05, 0.065, 0.05, 0.07, 0.085, 0.07})}));
  update(p["mesh"], {{"element", "tet10"},
                     {"size", 0.006},
                     {"refine", items_list({refine_entry("load_hole", 0.002, 0.01),
                                            refine_entry("bolts", 0.002, 0.01)})}});
  solid(mod, p, str("Aluminium alloy 6061-T6"), dict());
  p.set_item("bcs", record({{"bolts", fixed()},
                            {"load_hole", force("0", "0", "-2000")}}));
  return p;
}

Obj stl_rod_thermal(const Obj& mod) {
  Obj p = new_project(mod, "thermal", 3);
  p.set_item("name", "Rod imported from STL, conduction (3D)");
  imported(mod, p, str("rod_mm.stl"), str("mm"));
  update(p["mesh"], {{"element", "tet4"}, {"size", 0.002}});
  // The material stays the thermal project's default aluminium.
  p.set_item("bcs", record({{"left", temperature("100")}, {"right", temperature("0")}}));
  return p;
}

Obj swept_plate_3d(const Obj& mod) {
  Obj p = new_project(mod, "static", 3);
  p.set_item("name", "Plate with a hole, swept hexahedra (3D)");
  p["geometry"].set_item("source", "build");
  p["geometry"].set_item("extrude", record({{"on", true}, {"depth", 0.01}, {"layers", 2}}));
  p["geometry"].set_item(
      "features",
      items_list({feature("plate", "rectangle", "add",
                          record({{"x", 0}, {"y", 0}, {"width", 0.1}, {"height", 0.1}, {"radius", 0.0}})),
                  feature("hole", "disk", "cut", record({{"xc", 0}, {"yc", 0}, {"r", 0.01}}))}));
  update(p["mesh"], {{"element", "hex8"},
                     {"method", "swept"},
                     {"size", 0.004},
                     {"refine", items_list({refine_entry("hole", 0.0008, 0.03)})}});
  steel(mod, p);
  p.set_item("bcs", record({{"left", displacement("0", "", "")},
                            {"bottom", displacement("", "0", "")},
                            {"back", displacement("", "", "0")},
                            {"right", traction("1e8")}}));
  return p;
}

Obj plastic_bar_3d(const Obj& mod) {
  Obj p = new_project(mod, "static", 3);
  p.set_item("name", "Bar stretched past yield, elastoplastic (3D)");
  p["geometry"].set_item("simple", record({{"lx", 0.1}, {"ly", 0.02}, {"lz", 0.02}}));
  update(p["mesh"], {{"element", "hex8"}, {"nx", 10}, {"ny", 2}, {"nz", 2}});
  steel(mod, p);
  update(p["solver"], {{"plastic", true}, {"load_steps", 8}});
  p.set_item("bcs", record({{"left", displacement("0", "", "")},
                            {"bottom", displacement("", "0", "")},
                            {"back", displacement("", "", "0")},
                            {"right", displacement("0.0004", "", "")}}));
  return p;
}

const Builder kBuilders[] = {
    {"step_beam_3d", step_beam_3d, "Example 10: the 3D cantilever read from a STEP file in millimetres."},
    {"step_plate_2d", step_plate_2d, "Example 11: the quarter plate with a hole read from a flat STEP face."},
    {"step_bracket_3d", step_bracket_3d, "Example 12: an aluminium L-bracket read from STEP."},
    {"stl_rod_thermal", stl_rod_thermal, "Example 13: conduction along a 24-sided rod read from STL."},
    {"swept_plate_3d", swept_plate_3d, "Example 14: the plate with a hole extruded into swept hexahedra."},
    {"plastic_bar_3d", plastic_bar_3d, "Example 15: a steel bar stretched past yield in eight load steps."},
};

}  // namespace

void define_imported(Module& m) {
  define_builders(m, kBuilders);
}

}  // namespace kx::templates
