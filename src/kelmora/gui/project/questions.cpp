// What in a project the solve would take but is unlikely to be what was meant, asked before a
// solve: a material value beyond every real material (a modulus typed in pascals into a field
// in GPa), and a structural run that no load drives, whose answer is zero everywhere. Values
// that the checks refuse are theirs to report; here they are passed over.
#include <cmath>
#include <initializer_list>

#include "kx_materials.hpp"
#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

struct Asked {
  const char* key;
  const char* label;
  const char* unit;
};

void ask(const Obj& record, const char* kind, std::initializer_list<Asked> rows, const Obj& out) {
  for (const Asked& r : rows) {
    auto v = quiet(get(record, r.key));
    if (v && gui::judge_material_value(kind, r.key, r.label, *v, list()))
      gui::question_material_value(kind, r.key, r.label, r.unit, *v, out);
  }
}

bool nonzero(const Obj& bc, std::initializer_list<const char*> keys, long long dim) {
  long long i = 0;
  for (const char* k : keys) {
    if (i++ == dim) break;
    auto v = quiet(get(bc, k));
    if (v && *v != 0.0) return true;
  }
  return false;
}

// Whether a force, traction, pressure, prescribed displacement or gravity acts.
bool loaded(const Obj& p, long long dim) {
  for (auto& [name, bc] : items(p["bcs"])) {
    Obj type = get(bc, "type");
    if ((equals(type, "force") && nonzero(bc, {"fx", "fy", "fz"}, dim)) ||
        (equals(type, "traction") && nonzero(bc, {"tx", "ty", "tz"}, dim)) ||
        (equals(type, "pressure") && nonzero(bc, {"p"}, 1)) ||
        (equals(type, "displacement") && nonzero(bc, {"ux", "uy", "uz"}, dim)))
      return true;
  }
  Obj body = p["body"];
  auto rho = quiet(get(p["material"], "density"));
  if (!flag(body, "gravity_on") || !rho || !(*rho > 0)) return false;
  Obj g = get(body, "gravity", list({floating(0.0), floating(-9.81), floating(0.0)}));
  long long i = 0;
  for (const Obj& c : to_vector(g)) {
    if (i++ == dim) break;
    auto v = quiet(c);
    if (v && *v != 0.0) return true;
  }
  return false;
}

}  // namespace

Obj questions(const Obj& mod, const Obj& p) {
  Obj out = list();
  if (check_steps(mod, p, none()).truthy()) return out;  // the checks speak first
  Obj a = p["analysis"], solver = p["solver"];
  long long dim = p["dim"] == integer(3) ? 3 : 2;
  bool is_static = equals(a, "static"), transient = equals(a, "transient");
  if (mod.attr("STRUCTURAL").contains(a)) {
    Obj m = p["material"];
    ask(m, "solid", {{"E", N_("Young's modulus"), "modulus"}}, out);
    if (is_static && flag(solver, "plastic")) ask(m, "solid", {{"yield_stress", N_("Yield strength"), "stress"}}, out);
    bool gravity = flag(p["body"], "gravity_on") && !equals(a, "modal");
    if (equals(a, "modal") || transient || gravity) {
      ask(m, "solid", {{"density", N_("Density"), "density"}}, out);
      auto rho = quiet(get(m, "density")), E = quiet(get(m, "E"));
      if (rho && E) gui::question_density_for_stiffness(*rho, *E, !equals(a, "modal") && !transient, out);
    }
    if ((is_static || transient) && !loaded(p, dim))
      append(out, gui::tr("No load acts: every force, traction and pressure is zero, no displacement other than zero "
                          "is prescribed and gravity is off, so every displacement and stress comes out zero."));
  } else if (equals(a, "thermal")) {
    ask(p["material"], "solid", {{"conductivity", N_("Thermal conductivity"), "conductivity"}}, out);
  } else if (equals(a, "cfd")) {
    Obj f = p["fluid"];
    ask(f, "fluid", {{"density", N_("Fluid density"), "density"}}, out);
    if (flag(solver, "energy")) ask(f, "fluid", {{"conductivity", N_("Fluid thermal conductivity"), "conductivity"}}, out);
  }
  return out;
}

}  // namespace kx::project
