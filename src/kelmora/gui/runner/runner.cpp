// kelmora.gui.runner: turns a project into a mesh and a solved model. Meshing (build_mesh)
// runs in the application on a worker thread; solving (solve) can run anywhere and
// returns plain data. Nothing here keeps state between calls, and nothing draws.
#include <cmath>

#include "runner.hpp"

namespace kx::runner {

using namespace kx::py;

bool flag_or(const Obj& d, const char* key, bool absent) {
  Obj k = str(key);
  if (!d.contains(k)) return absent;
  return d[k].truthy();
}

Obj to_int(const Obj& x) { return builtin("int")(x); }
double to_double(const Obj& x) { return to_float(x); }

Obj solver_class(const char* name) { return import("kelmora").attr(name); }

Obj num(const Obj& value, const Obj& label, const Obj& problems, bool positive, bool allow_blank) {
  return import("kelmora.gui.project")
      .attr("num")(value, label, problems, "positive"_a = positive, "allow_blank"_a = allow_blank);
}

Obj mesh_value(const Obj& holder, const char* key, const Obj& problems) {
  return import("kelmora.gui.project").attr("mesh_value")(holder, key, problems);
}

Obj setting(const Obj& sv, const char* key, const char* run) {
  Obj problems = list();
  Obj v = import("kelmora.gui.project").attr("solver_value")(sv, key, problems, run ? str(run) : none());
  raise_problems(problems);
  return v;
}

std::string join(const Obj& texts, const char* sep) { return str(sep).attr("join")(texts).as<std::string>(); }

bool has_extent(const Obj& mesh, const Obj& name) {
  try {
    return boundary_measure(mesh, name) > 0.0;
  } catch (...) {
    // A set without facets has nothing to measure (refused by the measure or by the mesh).
    translate_current_exception();
    if (!clear_error_if({PyExc_ValueError})) throw error_already_set();
    return false;
  }
}

bool has_nodes(const Obj& mesh, const Obj& name) {
  Obj unknown = tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_KeyError)});
  try {
    return mesh.attr("node_set")(name).len() > 0;
  } catch (const error_already_set&) {
    // A set the mesh does not have is reported by the project checks.
    if (!clear_error_if(unknown)) throw;
    return true;
  }
}

void raise_problems(const Obj& problems) {
  if (problems.len() > 0) throw ValueError(join(problems, "\n"));
}

double real_or(const Obj& d, const char* key, double fallback) {
  Obj v = get(d, key);
  return v.truthy() ? to_double(v) : fallback;
}

void log(const Obj& emit, const std::string& text) { emit(str("log"), str(text)); }


}  // namespace kx::runner

using namespace kx::py;
namespace kr = kx::runner;

KX_MODULE(m) {
  m.add("__doc__",
        "The runner: meshing a project (structured blocks, mesh files, Gmsh meshes of the built\n"
        "geometry with their mesh controls, swept layers, remeshing of folded cells, faces named by\n"
        "number) and solving it (the solve entry; structural, transient, elastoplastic, heat conduction\n"
        "and flow runs with the tunnel report), returning plain data. `worker` runs a solve in a\n"
        "separate process and reports through a queue.");
  m.add("tunnel", import("kelmora.tunnel"));
  m.add("partfile", import("kelmora.partfile"));
  m.add("geometry", import("kelmora.geometry"));
  m.add("project", import("kelmora.gui.project"));
  m.add("translations", import("kelmora.gui.translations"));
  Obj typing = import("typing");
  m.add("Emit", typing.attr("Callable")[tuple({list({builtin("str"), typing.attr("Any")}), none()})]);

  kr::define_meshing(m);
  kr::define_faces(m);
  kr::define_facets(m);
  kr::define_results(m);
  kr::define_structural(m);
  kr::define_runs(m);
  kr::define_timed(m);
  kr::define_thermal(m);
  kr::define_flow(m);
  kr::define_worker(m);

  Obj pf = import("kelmora.partfile");
  m.add("parse_points", pf.attr("parse_points"));
  m.add("safe_name", pf.attr("safe_name"));
  m.add("_safe_names", dict());  // kept_face_names's memo
  m.add("__all__", list({str("build_mesh"), str("geometry_from_project"), str("load_mesh"), str("parse_points"),
                         str("safe_name"), str("solve"), str("worker")}));
}
