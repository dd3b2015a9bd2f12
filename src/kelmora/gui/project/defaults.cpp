// The project record and its defaults for every analysis kind and dimension.
#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

Obj floats(std::initializer_list<double> values) {
  Obj l = list();
  for (double v : values) append(l, v);
  return l;
}

// name, followed by the library's properties of that material, in their order (new dict).
Obj library_material(const Obj& table, const char* name) {
  Obj rec = dict();
  rec.set_item("name", name);
  for (auto& [k, v] : items(table[name])) rec.set_item(k, v);
  return rec;
}

Obj geometry(const Obj& tunnel_defaults) {
  Obj simple = dict();
  simple.set_item("lx", 1.0);
  simple.set_item("ly", 0.2);
  simple.set_item("lz", 0.1);
  Obj extrude = dict();
  extrude.set_item("on", false);
  extrude.set_item("depth", 0.1);
  extrude.set_item("layers", 0);
  Obj g = dict();
  g.set_item("source", "simple");
  g.set_item("simple", simple);
  g.set_item("features", list());
  g.set_item("names", list());
  g.set_item("auto_names", true);
  g.set_item("separate_faces", "auto");
  g.set_item("extrude", extrude);
  g.set_item("entity_sets", true);
  g.set_item("file", "");
  g.set_item("tunnel", import("copy").attr("deepcopy")(tunnel_defaults));
  return g;
}

Obj mesh(const Obj& element) {
  Obj layer = dict();
  layer.set_item("on", false);
  layer.set_item("name", "");
  layer.set_item("first", 0.001);
  layer.set_item("thickness", 0.01);
  layer.set_item("ratio", 1.15);
  Obj m = dict();
  m.set_item("element", element);
  m.set_item("nx", 40);
  m.set_item("ny", 8);
  m.set_item("nz", 4);
  m.set_item("grading", 0.0);
  m.set_item("size", 0.05);
  m.set_item("method", "free");
  m.set_item("algorithm", "auto");
  m.set_item("min_size", 0.0);
  m.set_item("curvature", 0);
  m.set_item("optimise", true);
  m.set_item("refine", list());
  m.set_item("boxes", list());
  m.set_item("local", list());
  m.set_item("layer", layer);
  return m;
}

Obj body() {
  Obj b = dict();
  b.set_item("gravity_on", false);
  b.set_item("gravity", floats({0.0, -9.81, 0.0}));
  b.set_item("heat_source", 0.0);
  return b;
}

Obj solver() {
  Obj s = dict();
  s.set_item("method", "auto");
  s.set_item("incompatible_modes", true);
  s.set_item("modes", 6);
  s.set_item("steady", true);
  s.set_item("scheme", "linear_upwind");
  s.set_item("turbulence", "laminar");
  s.set_item("wall_functions", false);
  s.set_item("energy", false);
  s.set_item("max_iter", 2000);
  s.set_item("tol", 1e-6);
  s.set_item("alpha_u", 0.8);
  s.set_item("dt", 0.01);
  s.set_item("steps", 100);
  s.set_item("max_outer", 20);
  s.set_item("reference_velocity", 0.0);
  s.set_item("plastic", false);
  s.set_item("load_steps", 10);
  s.set_item("large_deflection", false);
  s.set_item("contact_on", false);
  s.set_item("contact_slave", "");
  s.set_item("contact_master", "");
  s.set_item("friction", 0.0);
  s.set_item("contact_steps", 1);
  s.set_item("contact_adjust", 0.0);
  s.set_item("t_dt", 1e-4);
  s.set_item("t_steps", 200);
  s.set_item("rayleigh_a", 0.0);
  s.set_item("rayleigh_b", 0.0);
  s.set_item("load_history", "step");
  s.set_item("load_time", 0.005);
  return s;
}

Obj initial() {
  Obj i = dict();
  i.set_item("velocity", floats({0.0, 0.0, 0.0}));
  i.set_item("temperature", none());
  return i;
}

}  // namespace

Obj element_family(const Obj& analysis) { return str(equals(analysis, "cfd") ? "cfd" : "fem"); }

Obj new_project(const Obj& mod, const Obj& analysis, const Obj& dim) {
  Obj family = element_family(analysis);
  Obj element = mod.attr("ELEMENTS")[tuple({dim, family})][0];
  // The tunnel module is loaded on first use, not with the project model.
  Obj tunnel_defaults = import("kelmora.tunnel").attr("DEFAULTS");
  bool cfd = equals(analysis, "cfd");
  bool thermal = equals(analysis, "thermal");

  Obj p = dict();
  p.set_item("format", mod.attr("FORMAT_VERSION"));
  p.set_item("name", "Untitled");
  p.set_item("analysis", analysis);
  p.set_item("dim", dim);
  p.set_item("model2d", "plane_stress");
  p.set_item("thickness", 1.0);
  Obj g = geometry(tunnel_defaults);
  if (cfd) {
    Obj simple = dict();
    simple.set_item("lx", 1.0);
    simple.set_item("ly", 1.0);
    simple.set_item("lz", 1.0);
    g.set_item("simple", simple);
  }
  p.set_item("geometry", g);
  Obj m = mesh(element);
  if (cfd) {
    m.set_item("nx", 40);
    m.set_item("ny", 40);
    m.set_item("nz", 10);
  }
  p.set_item("mesh", m);
  Obj solids = mod.attr("SOLIDS");
  p.set_item("material", library_material(solids, thermal ? "Aluminium alloy 6061-T6" : "Structural steel (S275 / A36 type)"));
  p.set_item("fluid", library_material(mod.attr("FLUIDS"), "Water at 300 K"));
  p.set_item("bcs", dict());
  p.set_item("body", body());
  p.set_item("solver", solver());
  p.set_item("initial", initial());
  return p;
}

}  // namespace kx::project
