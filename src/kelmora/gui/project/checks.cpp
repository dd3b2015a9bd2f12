// What in a project would stop meshing or solving, as readable problems filed under the
// workflow step where the user fixes them: geometry, mesh, material, analysis, loads. Meshing
// refuses the problems of the first two steps and the solve all of them, in the same words.
#include <cmath>
#include <span>

#include "kx_materials.hpp"
#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

// A path that names an existing regular file (texts only: a number would name a descriptor).
bool is_file(const Obj& path) {
  // The null test comes first because the type check needs a real object. None, numbers and empty
  // text all give false here, so isfile is only asked about a non-empty text.
  if (path.is_null() || !PyUnicode_Check(path.get()) || path.len() == 0) return false;
  return import("os").attr("path").attr("isfile")(path).truthy();
}

// The const covers the handle and not the Python list behind it: the caller's list grows in place.
// The same holds for every msgs parameter below.
void add(const Obj& msgs, const std::string& text) { append(msgs, text); }

// Judges only the branch of the chosen source, so values left over in the other sources never
// block the user. It indexes the record directly and relies on step_problems having returned early
// when form_problems found a wrong shape.
Obj geometry_problems(const Obj& mod, const Obj& p, bool solid) {
  Obj msgs = list();
  Obj g = p["geometry"];
  Obj source = g["source"];
  if (equals(source, "simple")) {
    Obj s = g["simple"];
    // N_ only marks the labels for the catalogues. They stay untranslated in the table and go
    // through tr when a message is built, in the language then in use.
    const std::pair<const char*, const char*> sides[] = {
        {"lx", N_("Length (x)")}, {"ly", N_("Height (y)")}, {"lz", N_("Depth (z)")}};
    for (const auto& [key, label] : sides) {
      // The string_view compares the characters; a plain == on two const char* would compare
      // addresses. Outside 3D a bad depth is ignored, as nothing uses it there.
      if (!solid && std::string_view(key) == "lz") continue;
      auto x = num(get(s, key), label, msgs, true);
      if (x && *x > kLongest)
        add(msgs, format(gui::tr("{name}: must be at most {limit}"), "name"_a = gui::tr(label), "limit"_a = length_text(kLongest)));
    }
  } else if (equals(source, "build")) {
    std::vector<Obj> features = to_vector(g["features"]);
    // A feature without an op counts as one that adds. An empty list, or one whose features all
    // have another op, leaves this false and gives the message below; the other feature checks
    // still run.
    bool adds = false;
    for (const Obj& f : features)
      if (equals(get(f, "op", str("add")), "add")) adds = true;
    if (!adds) add(msgs, gui::tr("Add at least one shape or import a CAD file"));
    for (const Obj& m : to_vector(feature_problems(mod, g, p["dim"]))) append(msgs, m);
    for (const Obj& f : features) {
      Obj kind = get(f, "kind");
      if (!equals(kind, "cad") && !equals(kind, "stl")) continue;
      // The file may be absent, None or a text. The last two need separate care: the default
      // covers only an absent key, so None is turned into empty text when the message is built.
      Obj file = get(f["params"], "file", str(""));
      if (is_file(file)) continue;
      Obj name = get(f, "name", str(""));
      add(msgs, format(gui::tr("The imported file for '{name}' was not found: {file}"), "name"_a = name.is_none() ? str("") : name,
                       "file"_a = file.is_none() ? str("") : file));
    }
    Obj extrude = get(g, "extrude");
    // is_dict guards the flag lookup. With the extrusion switched off, or outside 3D, its depth
    // and layers are not judged at all.
    if (solid && is_dict(extrude) && flag(extrude, "on")) {
      num(get(extrude, "depth"), N_("Extrusion depth"), msgs, true);
      // Blank is none, as the panel stores it; a text or a negative count is no layer count.
      Obj layers = get(extrude, "layers");
      // Skips an absent entry, None and a text of spaces only. Anything else goes to num, and the
      // test after it lets 0 through and reports -1.
      if (!layers.is_null() && !layers.is_none() && !(PyUnicode_Check(layers.get()) && !layers.attr("strip")().truthy())) {
        auto n = num(layers, N_("Element layers"), msgs, false);
        if (n && *n < 0) add(msgs, format(gui::tr("{what}: must be zero or more"), "what"_a = gui::tr("Element layers")));
      }
    }
  } else if (equals(source, "file")) {
    if (!is_file(get(g, "file"))) add(msgs, gui::tr("Choose an existing Gmsh .msh file"));
  } else {
    // The source goes through str because it may be of any type, and the message has to show it
    // whatever it is.
    add(msgs, format(gui::tr("Geometry: unknown source '{name}'; choose a simple block, a built part or a mesh file"),
                     "name"_a = builtin("str")(source)));
  }
  return msgs;
}

}  // namespace

// Works in two stages: num reads the entry, then judge_material_value tests the number against the
// rule for this kind and key. An empty result means that either stage gave nothing usable; the
// callers in this file ignore it and count on the messages in problems. It stands outside the
// unnamed namespace so that other files can link to it.
std::optional<double> material_value(const Obj& record, const char* kind, const char* key, const char* label,
                                     const Obj& problems, bool allow_blank) {
  auto v = num(get(record, key), label, problems, false, allow_blank);
  if (v && !gui::judge_material_value(kind, key, label, *v, problems)) return std::nullopt;
  return v;
}

namespace {

// Reads the solid material for structural and thermal runs and the fluid for a flow run, so a bad
// fluid entry does not stop a static run. Any other analysis gives an empty list.
Obj material_problems(const Obj& p, const Obj& a, bool plane, const Obj& solver, const Obj& structural) {
  Obj msgs = list();
  bool is_static = equals(a, "static");
  if (structural.contains(a) || equals(a, "thermal")) {
    Obj m = p["material"];
    // The plastic switch counts in a static run only; left on, it has no effect on the material
    // checks of a modal or buckling run. A missing model2d is taken as plane stress and so is
    // refused in 2D.
    if (is_static && flag(solver, "plastic")) {
      if (plane && equals(get(p, "model2d", str("plane_stress")), "plane_stress"))
        add(msgs, gui::tr("Plasticity needs a 3D model or plane strain; choose plane strain in the Analysis step"));
      material_value(m, "solid", "yield_stress", N_("Yield strength"), msgs);
      material_value(m, "solid", "hardening", N_("Hardening modulus"), msgs, true);
      // Load steps are judged here for plasticity. analysis_problems judges them for large
      // deflections only when plasticity is off, so one bad count is not reported twice.
      solver_value(solver, "load_steps", msgs, "plastic");
    }
    if (structural.contains(a)) {
      material_value(m, "solid", "E", N_("Young's modulus"), msgs);
      material_value(m, "solid", "nu", N_("Poisson's ratio"), msgs);
    }
    // Modal and transient runs cannot do without a density. For the other structural runs it is
    // optional, hence the separate branch.
    if (equals(a, "modal") || equals(a, "transient")) {
      material_value(m, "solid", "density", N_("Density"), msgs);
    } else if (structural.contains(a)) {
      // The model takes a density whenever one is given (zero: none).
      Obj rho = get(m, "density");
      // None and empty text skip the reading. material_value is not used because zero must pass: 0
      // stops at the test below, while -5 goes on to judge_material_value.
      auto r = !rho.is_none() && !equals(rho, "") ? num(rho, N_("Density"), msgs) : std::nullopt;
      if (r && *r != 0.0) gui::judge_material_value("solid", "density", N_("Density"), *r, msgs);
    }
    if (equals(a, "thermal")) material_value(m, "solid", "conductivity", N_("Thermal conductivity"), msgs);
  } else if (equals(a, "cfd")) {
    Obj f = p["fluid"];
    material_value(f, "fluid", "density", N_("Fluid density"), msgs);
    material_value(f, "fluid", "viscosity", N_("Fluid viscosity"), msgs);
    if (flag(solver, "energy")) {
      material_value(f, "fluid", "conductivity", N_("Fluid thermal conductivity"), msgs);
      material_value(f, "fluid", "specific_heat", N_("Fluid specific heat"), msgs);
      if (flag(p["body"], "gravity_on")) num(get(f, "expansion"), N_("Expansion coefficient"), msgs);
    }
    // The flow model reads these whenever they are given, the energy equation on or off.
    const std::pair<const char*, const char*> extras[] = {{"conductivity", N_("Fluid thermal conductivity")},
                                                          {"specific_heat", N_("Fluid specific heat")},
                                                          {"expansion", N_("Expansion coefficient")},
                                                          {"reference_temperature", N_("Reference temperature")}};
    // Marks the entries already judged above, so that none is reported twice. With energy on and
    // gravity off, conductivity and specific heat are skipped while expansion and reference
    // temperature are still read; with both on only the reference temperature is left; with energy
    // off all four are read.
    bool energy = flag(solver, "energy"), buoyant = energy && flag(p["body"], "gravity_on");
    for (const auto& [key, label] : extras) {
      bool checked = energy && (std::string(key) != "reference_temperature") &&
                     (std::string(key) != "expansion" || buoyant);
      Obj v = get(f, key);
      // None, empty text and the number 0 count as not given. A text such as "0" is truthy and
      // goes on to num.
      if (checked || v.is_none() || !v.truthy()) continue;
      // The flow model refuses a negative conductivity and a specific heat that is not
      // positive even without the energy equation; said here in the window's words.
      auto x = num(v, label, msgs);
      if (x && std::string(key) == "conductivity" && *x < 0)
        add(msgs, format(gui::tr("{what}: must be zero or more"), "what"_a = gui::tr(label)));
      else if (x && std::string(key) == "specific_heat" && *x <= 0)
        add(msgs, format(gui::tr("{name}: must be greater than zero"), "name"_a = gui::tr(label)));
    }
  }
  return msgs;
}

// The settings of the flow run that its solver refuses, and its initial state.
void flow_settings(const Obj& p, const Obj& solver, const Obj& msgs) {
  // A missing entry means a steady run. Only the settings of the chosen mode are judged, so a bad
  // time step does not stop a steady run.
  if (get(solver, "steady", true_()).truthy()) {
    solver_value(solver, "max_iter", msgs);
  } else {
    solver_time_steps(solver, "dt", "steps", msgs);
    solver_value(solver, "max_outer", msgs);
  }
  for (const char* key : {"tol", "alpha_u", "reference_velocity"}) solver_value(solver, key, msgs);
  Obj init = get(p, "initial");
  if (!is_dict(init)) return;
  // An absent velocity is fine, but one that is present must be a list or tuple, so a stored None
  // is reported. Each component is judged separately under the same label.
  if (init.contains(str("velocity"))) {
    Obj v0 = init["velocity"];
    if (PyList_Check(v0.get()) || PyTuple_Check(v0.get())) {
      for (const Obj& c : to_vector(v0)) num(c, N_("Initial velocity"), msgs);
    } else {
      add(msgs, format(gui::tr("The project entry '{key}' must be a list, not {value}"), "key"_a = "initial.velocity",
                       "value"_a = shown(v0)));
    }
  }
  Obj t0 = get(init, "temperature");
  if (!t0.is_none() && !equals(t0, "")) num(t0, N_("Initial temperature"), msgs);
}

// A stored key that must be one of a few, when it is there at all.
void one_of(const Obj& d, const char* key, const char* path, std::initializer_list<const char*> choices,
            const Obj& msgs) {
  // Only an absent key is let off: a stored None is compared like any other value and reported.
  if (!d.contains(str(key))) return;
  Obj v = d[str(key)];
  for (const char* c : choices)
    if (equals(v, c)) return;
  choice_problem(msgs, path, choices, v);
}

Obj analysis_problems(const Obj& p, const Obj& a, bool plane, const Obj& solver, const Obj& sets,
                      const Obj& structural) {
  Obj msgs = list();
  if (structural.contains(a)) {
    if (plane) one_of(p, "model2d", "model2d", {"plane_stress", "plane_strain"}, msgs);
    solver_choice(solver, "method", msgs);
  }
  // A flow run does not have its thickness judged. Both limits are inclusive, and neither is
  // tested when num returned no number.
  if (plane && !equals(a, "cfd")) {
    // Far thinner than this, loads and stiffness underflow: the solver would find no movement.
    auto t = num(get(p, "thickness"), N_("Thickness"), msgs, true);
    if (t && *t < kThinnest)
      add(msgs, format(gui::tr("{name}: must be at least {value}"), "name"_a = gui::tr("Thickness"), "value"_a = length_text(kThinnest)));
    // Far thicker, stiffness and mass overflow inside the solver.
    if (t && *t > kLongest)
      add(msgs, format(gui::tr("{name}: must be at most {limit}"), "name"_a = gui::tr("Thickness"), "limit"_a = length_text(kLongest)));
  }
  if (equals(a, "transient")) {
    solver_time_steps(solver, "t_dt", "t_steps", msgs);
    for (const char* key : {"rayleigh_a", "rayleigh_b"}) solver_value(solver, key, msgs);
    // A missing load history counts as "step", for which the load time is not judged.
    if (!equals(get(solver, "load_history", str("step")), "step")) solver_value(solver, "load_time", msgs);
  }
  if (equals(a, "modal") || equals(a, "buckling"))
    solver_value(solver, "modes", msgs, equals(a, "modal") ? "modal" : "buckling");
  // The static run takes the first of plasticity, contact and large deflections that is on.
  if (equals(a, "static") && flag(solver, "large_deflection") && !flag(solver, "plastic") &&
      !flag(solver, "contact_on"))
    solver_value(solver, "load_steps", msgs, "large");
  if (equals(a, "cfd")) {
    solver_choice(solver, "scheme", msgs);
    solver_choice(solver, "turbulence", msgs);
    flow_settings(p, solver, msgs);
  }
  if (equals(a, "static") && flag(solver, "contact_on")) {
    Obj slave = get(solver, "contact_slave"), master = get(solver, "contact_master");
    // Both names must be there and non-empty before they are compared or looked up. The chain
    // below gives at most one message about the faces.
    bool both = !slave.is_null() && slave.truthy() && !master.is_null() && master.truthy();
    if (!both) {
      add(msgs, gui::tr("Contact: choose both contact faces"));
    } else if (slave == master) {
      add(msgs, gui::tr("Contact: the two contact faces must be different"));
    } else if (!sets.is_none()) {
      // With sets None there is no list of boundaries to search, so this lookup is skipped. The
      // slave is tried first: when both names are missing only the slave is reported, and a null
      // Obj means both were found.
      Obj missing = !sets.contains(slave) ? slave : !sets.contains(master) ? master : Obj();
      if (!missing.is_null())
        add(msgs, format(gui::tr("Contact: the mesh has no boundary named '{name}'"), "name"_a = missing));
    }
    // These numbers are judged even when the faces are wrong, so the user sees all the contact
    // problems at once.
    for (const char* key : {"contact_adjust", "friction", "contact_steps"}) solver_value(solver, key, msgs);
    if (flag(solver, "plastic") || flag(solver, "large_deflection"))
      add(msgs, gui::tr("Contact is solved with linear elastic material and small displacements; switch the material "
                   "behaviour to linear elastic"));
  }
  return msgs;
}

// The problems of each step, in order; a record of the wrong shape gives only those.
std::vector<std::pair<const char*, Obj>> step_problems(const Obj& mod, const Obj& p, const Obj& sets, bool meshing) {
  if (!is_dict(p)) throw TypeError("a project is a dictionary, not " + builtin("type")(p).attr("__name__").as<std::string>());
  std::vector<std::pair<const char*, Obj>> steps;
  // The shape is checked before anything else because the functions below index the record without
  // testing it.
  Obj form = form_problems(mod, p);
  if (form.len() > 0) {
    for (const Obj& pair : to_vector(form)) {
      std::string name = pair[0].as<std::string>();
      // The step is stored as the literal from this list, since a pointer into name would dangle
      // after the loop turn. Each problem gets an entry of its own, so a step can occur several
      // times, and a name outside the five is left out.
      for (const char* s : {"geometry", "mesh", "material", "analysis", "loads"})
        if (name == s) steps.emplace_back(s, list({pair[1]}));
    }
    // This return comes before the meshing test, so wrong shapes in the later steps also reach a
    // caller that only wants to mesh.
    return steps;
  }
  Obj a = p["analysis"];
  Obj d = p["dim"];
  // Any other dimension leaves both false, and then neither the plane nor the solid checks run.
  bool plane = d == integer(2), solid = d == integer(3);
  steps.emplace_back("geometry", geometry_problems(mod, p, solid));
  steps.emplace_back("mesh", mesh_problems(p));
  // Stops before the solver entry is read, so meshing does not depend on solver settings, material
  // values or loads.
  if (meshing) return steps;
  Obj solver = p["solver"];
  steps.emplace_back("material", material_problems(p, a, plane, solver, mod.attr("STRUCTURAL")));
  steps.emplace_back("analysis", analysis_problems(p, a, plane, solver, sets, mod.attr("STRUCTURAL")));
  steps.emplace_back("loads", load_problems(mod, p, sets));
  return steps;
}

}  // namespace

void choice_problem(const Obj& problems, const std::string& path, std::span<const char* const> choices,
                    const Obj& value) {
  std::string listed;
  // The separator goes in front of each choice but the first: plane_stress and plane_strain become
  // "plane_stress", "plane_strain", quotes included.
  for (const char* c : choices) listed += std::string(listed.empty() ? "" : ", ") + "\"" + c + "\"";
  append(problems, format(gui::tr("The project entry '{key}' must be one of {choices}, not {value}"), "key"_a = path,
                          "choices"_a = listed, "value"_a = shown(value)));
}

// Flattens the steps into one list of (step, message) tuples, keeping their order. An empty list
// means that nothing was found.
Obj check_steps(const Obj& mod, const Obj& p, const Obj& sets) {
  Obj result = list();
  for (auto& [name, msgs] : step_problems(mod, p, sets, false))
    for (const Obj& m : to_vector(msgs)) append(result, tuple({str(name), m}));
  return result;
}

// Gives the bare messages without their step names. It passes None for the boundary sets, which
// the meshing path never reads.
Obj meshing_problems(const Obj& mod, const Obj& p) {
  Obj result = list();
  for (auto& [name, msgs] : step_problems(mod, p, none(), true))
    for (const Obj& m : to_vector(msgs)) append(result, m);
  return result;
}

}  // namespace kx::project
