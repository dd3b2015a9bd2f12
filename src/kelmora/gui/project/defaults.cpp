// The project record and its defaults for every analysis kind and dimension.
#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

// One entry of a record: a key and any value the binding layer converts.
struct Item {
  const char* key;
  Obj value;
  template <class T>
  Item(const char* k, T&& v) : key(k), value(cast(std::forward<T>(v))) {}
};

// A new dictionary with the entries in the order given.
Obj record(std::initializer_list<Item> entries) {
  Obj d = dict();
  for (const Item& e : entries) d.set_item(str(e.key), e.value);
  return d;
}

Obj floats(std::initializer_list<double> values) {
  Obj l = list();
  for (double v : values) append(l, v);
  return l;
}

// name, followed by the library's properties of that material, in their order (new dict).
Obj library_material(const Obj& table, const char* name) {
  Obj rec = record({{"name", name}});
  for (auto& [k, v] : items(table[name])) rec.set_item(k, v);
  return rec;
}

Obj geometry(const Obj& tunnel_defaults, bool cfd) {
  double side = cfd ? 1.0 : 0.2, depth = cfd ? 1.0 : 0.1;
  return record({{"source", "simple"},
                 {"simple", record({{"lx", 1.0}, {"ly", side}, {"lz", depth}})},
                 {"features", list()},
                 {"names", list()},
                 {"auto_names", true},
                 {"separate_faces", "auto"},
                 {"extrude", record({{"on", false}, {"depth", 0.1}, {"layers", 0}})},
                 {"entity_sets", true},
                 {"file", ""},
                 {"tunnel", import("copy").attr("deepcopy")(tunnel_defaults)}});
}

Obj mesh(const Obj& element, bool cfd) {
  return record({{"element", element},
                 {"nx", 40},
                 {"ny", cfd ? 40 : 8},
                 {"nz", cfd ? 10 : 4},
                 {"grading", 0.0},
                 {"size", 0.05},
                 {"method", "free"},
                 {"algorithm", "auto"},
                 {"min_size", 0.0},
                 {"curvature", 0},
                 {"optimise", true},
                 {"refine", list()},
                 {"boxes", list()},
                 {"local", list()},
                 {"layer", record({{"on", false}, {"name", ""}, {"first", 0.001}, {"thickness", 0.01}, {"ratio", 1.15}})}});
}

Obj solver() {
  return record({{"method", "auto"},
                 {"incompatible_modes", true},
                 {"modes", 6},
                 {"steady", true},
                 {"scheme", "linear_upwind"},
                 {"turbulence", "laminar"},
                 {"wall_functions", false},
                 {"energy", false},
                 {"max_iter", 2000},
                 {"tol", 1e-6},
                 {"alpha_u", 0.8},
                 {"dt", 0.01},
                 {"steps", 100},
                 {"max_outer", 20},
                 {"reference_velocity", 0.0},
                 {"plastic", false},
                 {"load_steps", 10},
                 {"large_deflection", false},
                 {"contact_on", false},
                 {"contact_slave", ""},
                 {"contact_master", ""},
                 {"friction", 0.0},
                 {"contact_steps", 1},
                 {"contact_adjust", 0.0},
                 {"t_dt", 1e-4},
                 {"t_steps", 200},
                 {"rayleigh_a", 0.0},
                 {"rayleigh_b", 0.0},
                 {"load_history", "step"},
                 {"load_time", 0.005}});
}

}  // namespace

// The gravity a project starts from: 9.81 m/s^2 down the axis its part stands on, -y, or -z
// for a 3D part standing on z (a designed part, or an import said to stand so).
Obj default_gravity(const Obj& p) {
  const bool z = p.attr("get")("dim") == integer(3) &&
                 import("kelmora.partfile").attr("z_up")(p.attr("get")("geometry", dict())).truthy();
  return z ? floats({0.0, 0.0, -9.81}) : floats({0.0, -9.81, 0.0});
}

Obj gravity(const Obj& p) {
  Obj body = p.attr("get")("body", dict());
  Obj stored = PyDict_Check(body.get()) ? body.attr("get")("gravity") : none();
  // A gravity never chosen, or the one every new project holds and that stays off, follows
  // the part: switched on, it pulls down the part and not sideways.
  const bool untouched = stored.is_none() || (!body.attr("get")("gravity_on", false_()).truthy() &&
                                              stored == floats({0.0, -9.81, 0.0}));
  return untouched ? default_gravity(p) : stored;
}

Obj element_family(const Obj& analysis) { return str(equals(analysis, "cfd") ? "cfd" : "fem"); }

Obj new_project(const Obj& mod, const Obj& analysis, const Obj& dim) {
  Obj element = mod.attr("ELEMENTS")[tuple({dim, element_family(analysis)})][0];
  // The tunnel module is loaded on first use, not with the project model.
  Obj tunnel_defaults = import("kelmora.tunnel").attr("DEFAULTS");
  bool cfd = equals(analysis, "cfd");
  const char* solid = equals(analysis, "thermal") ? "Aluminium alloy 6061-T6" : "Structural steel (A36 type)";
  return record({{"format", mod.attr("FORMAT_VERSION")},
                 {"name", "Untitled"},
                 {"analysis", analysis},
                 {"dim", dim},
                 {"model2d", "plane_stress"},
                 {"thickness", 1.0},
                 {"geometry", geometry(tunnel_defaults, cfd)},
                 {"mesh", mesh(element, cfd)},
                 {"material", library_material(mod.attr("SOLIDS"), solid)},
                 {"fluid", library_material(mod.attr("FLUIDS"), "Water at 27 °C")},
                 {"bcs", dict()},
                 {"body", record({{"gravity_on", false}, {"gravity", floats({0.0, -9.81, 0.0})}, {"heat_source", 0.0}})},
                 {"solver", solver()},
                 {"initial", record({{"velocity", floats({0.0, 0.0, 0.0})}, {"temperature", none()}})}});
}

}  // namespace kx::project
