// The examples that run in the virtual tunnel (KelTunnel): a cylinder at Reynolds number
// 20, the same cylinder shedding vortices at 100, and a sphere at 20; and _tunnel, which
// puts a project's body into the tunnel with the tunnel's own boundary conditions.
#include "templates.hpp"

namespace kx::templates {
namespace {

using namespace kx::py;

// Switches the tunnel on, applies the settings, then derives the boundary conditions from the
// result. The order matters: conditions made before the update would describe the old settings.
// Conditions already in the project are dropped, and a setting changed afterwards does not renew
// them.
void put_in_tunnel(const Obj& p, const Obj& settings) {
  Obj t = p["geometry"]["tunnel"];
  t.set_item("on", true);
  t.attr("update")(settings);
  p.set_item("bcs", import("kelmora.tunnel").attr("boundary_conditions")(t, p["dim"]));
}

// Density, speed and body length are 1: the Reynolds number is 1 / viscosity.
void unit_fluid(const Obj& mod, const Obj& p) {
  // With density, speed and length at 1, the viscosity of 0.05 gives 1 / 0.05 = 20. All six
  // properties are given, so the values do not depend on a library entry named "Custom".
  fluid(mod, p, str("Custom"),
        record({{"density", 1.0}, {"viscosity", 0.05}, {"conductivity", 1.0}, {"specific_heat", 1.0},
                {"expansion", 0.0}, {"reference_temperature", 0.0}}));
}

// A radius of 0.5 gives the unit diameter that unit_fluid relies on. With 20 on either side of it
// the tunnel is 20 + 1 + 20 = 41 wide, and 1 / 41 is the 2.4 % blockage in the catalogue.
Obj cylinder_tunnel_2d(const Obj& mod) {
  Obj p = new_project(mod, "cfd", 2);
  p.set_item("name", "Cylinder in KelTunnel, Re = 20 (2D CFD)");
  p["geometry"].set_item("source", "build");
  p["geometry"].set_item(
      "features", items_list({feature("cylinder", "disk", "add", record({{"xc", 0.0}, {"yc", 0.0}, {"r", 0.5}}))}));
  put_in_tunnel(p, record({{"upstream", 20.0}, {"downstream", 40.0}, {"side", 20.0}, {"speed", 1.0},
                           {"body_size", 0.02}, {"grow", 6.0}, {"wake_size", 0.05}, {"wake_length", 4.0}}));
  update(p["mesh"], {{"element", "quad_dominant"}, {"size", 1.0}});
  unit_fluid(mod, p);
  update(p["solver"], {{"tol", 1e-7}, {"max_iter", 8000}});
  return p;
}

// Starts from the Re = 20 project and changes only what differs, so an edit to the body, tunnel or
// mesh there changes this example too.
Obj cylinder_shedding_2d(const Obj& mod) {
  Obj p = cylinder_tunnel_2d(mod);
  p.set_item("name", "Cylinder in KelTunnel, Re = 100, vortex shedding (2D CFD)");
  // The Reynolds number becomes 1 / 0.01 = 100. The fluid record was made for this project alone,
  // so it can be edited in place.
  p["fluid"].set_item("viscosity", 0.01);
  update(p["geometry"]["tunnel"], {{"wake_length", 10.0}, {"wake_size", 0.05}});
  // The run covers 3000 steps of 0.05 s, which is 150 s. The max_iter of 8000 set by the steady
  // example stays in the settings.
  update(p["solver"], {{"steady", false}, {"dt", 0.05}, {"steps", 3000}, {"max_outer", 20}, {"tol", 1e-6}});
  // The small velocity across the stream makes the starting flow unsymmetrical about the
  // cylinder's axis; a symmetrical start can delay the shedding for a long time.
  p["initial"].set_item("velocity", floats({1.0, 0.05, 0.0}));
  return p;
}

// The tunnel is 5 + 1 + 5 = 11 square, so the sphere's frontal area of about 0.785 blocks 0.65 %
// of 121.
Obj sphere_tunnel_3d(const Obj& mod) {
  Obj p = new_project(mod, "cfd", 3);
  p.set_item("name", "Sphere in KelTunnel, Re = 20 (3D CFD)");
  p["geometry"].set_item("source", "build");
  Obj ball = record({{"xc", 0.0}, {"yc", 0.0}, {"zc", 0.0}, {"r", 0.5}});
  p["geometry"].set_item("features", items_list({feature("sphere", "sphere", "add", ball)}));
  put_in_tunnel(p, record({{"upstream", 5.0}, {"downstream", 10.0}, {"side", 5.0}, {"speed", 1.0},
                           {"body_size", 0.045}, {"grow", 2.0}, {"wake_size", 0.2}, {"wake_length", 3.0}}));
  update(p["mesh"], {{"element", "tet4"}, {"size", 0.75}});
  unit_fluid(mod, p);
  update(p["solver"], {{"tol", 1e-6}, {"max_iter", 3000}});
  return p;
}

// The names must match the builder texts in kCatalogue. The example numbers in the descriptions
// count from 0, as the indices of TEMPLATES do.
const Builder kBuilders[] = {
    {"cylinder_tunnel_2d", cylinder_tunnel_2d, "Example 17: a cylinder in KelTunnel at Reynolds number 20 (2D)."},
    {"cylinder_shedding_2d", cylinder_shedding_2d,
     "Example 18: the cylinder at Reynolds number 100, shedding vortices, run in time (2D)."},
    {"sphere_tunnel_3d", sphere_tunnel_3d, "Example 19: a sphere in KelTunnel at Reynolds number 20 (3D)."},
};

}  // namespace

void define_tunnel(Module& m) {
  m.def(
      "_tunnel", "p, **settings",
      [](Args& a) -> Obj {
        put_in_tunnel(a["p"], a["settings"]);
        return none();
      },
      "Puts the body of project p into the virtual tunnel: its tunnel settings switched on and\n"
      "updated with `settings`, and its boundary conditions replaced by the tunnel's.");
  define_builders(m, kBuilders);
}

}  // namespace kx::templates
