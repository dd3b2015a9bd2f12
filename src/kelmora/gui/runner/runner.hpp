// kelmora.gui.runner: shared declarations of the runner's source files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "conditions.hpp"
#include "kx_gui.hpp"
#include "kx_py.hpp"

using kx::gui::N_;  // marks table texts for the catalogues

namespace kx::runner {

using kx::py::Obj;


using kx::py::get;
using kx::py::flag;
// Like flag, with the value taken when the key is absent.
bool flag_or(const Obj& d, const char* key, bool absent);
using kx::py::equals;
// Python's int() / float() of a value.
Obj to_int(const Obj& x);
double to_double(const Obj& x);
// A class of the solver package (Mesh, Elasticity, Conduction, Flow), looked up at its root
// when the run makes it.
Obj solver_class(const char* name);
// project.num(value, label, problems, positive=..., allow_blank=...): a float or None.
Obj num(const Obj& value, const Obj& label, const Obj& problems, bool positive = false, bool allow_blank = false);
// project.mesh_value(holder, key, problems): one Mesh step field as meshing takes it, or None.
Obj mesh_value(const Obj& holder, const char* key, const Obj& problems);
// project.solver_value: one Solve step setting of the solver record sv as the run takes it (a
// float, an int for the counts, the key of a choice); a value the project checks refuse raises
// ValueError with their problem.
Obj setting(const Obj& sv, const char* key, const char* run = nullptr);
// The boundaries a geometry names by face number, each name made safe once (a part may hold
// hundreds of thousands): a meshing takes them once and hands them to every step below.
struct FaceNames {
  explicit FaceNames(const Obj& g);
  Obj groups;                 // {safe name: [face numbers]}, the last entry of a name winning
  std::vector<Obj> entries;   // the geometry's names, in order
  std::vector<Obj> safe;      // the safe name of each entry by face number (null for the others)
  // The safe names of these that a refinement or the boundary layer of project p uses.
  Obj used(const Obj& p) const;
  // The entries not given by face number, and those by face number whose safe name is in keep.
  Obj kept(const Obj& keep) const;
};
// The entries of the geometry's names the part is built with before meshing (FaceNames::kept of
// the used ones), without making any name safe when no mesh control asks for a face, and each
// name made safe once over the calls (the memo is the runner module's _safe_names).
Obj kept_face_names(const Obj& mod, const Obj& p);
// The project's built part: (Geometry, boundary names); with all_faces false the boundaries
// named by face number that no mesh control uses are left for the finished mesh. known: the
// project's face names when the caller has them (nullptr: taken here).
Obj geometry_from_project(const Obj& p, bool all_faces, const Obj& swept_layers, const FaceNames* known);
// Layers of a hexahedral mesh swept through a part made by one extrusion (0: no sweep).
long long sweep_layers(const Obj& p, const Obj& size, const FaceNames* known);
// The boundaries named by face number put on the mesh of a built geometry: (mesh record, mesh or None).
Obj apply_face_names(const Obj& mesh_spec, const Obj& p, const FaceNames* known);
// Whether a boundary facet set of the mesh has a length or area for a load to act on (a set
// whose facets are all degenerate or missing has none).
bool has_extent(const Obj& mesh, const Obj& name);
// Whether a set of the mesh holds any node.
bool has_nodes(const Obj& mesh, const Obj& name);
// Raises problems (a list of texts) as one ValueError, one per line, when not empty.
void raise_problems(const Obj& problems);
// A setting as a real, with the fallback when it is absent or false (None, "", 0).
double real_or(const Obj& d, const char* key, double fallback);
// emit("log", text).
void log(const Obj& emit, const std::string& text);
// Python's str.join.
std::string join(const Obj& texts, const char* sep);

// Result pieces shared by the runs.
Obj make_field(const char* label, const Obj& kind, const char* loc, const Obj& values, const Obj& args);
// (fields, magnitude): the displacement fields of u; mag is the magnitude per node when the
// solver gives it, else the norm of each row of u.
Obj displacement_fields(const Obj& u, long long dim, Obj mag = Obj());
// A line of a run's summary, kept as its English template and its values so that the window
// remakes it in the language and units of the moment (summary_text): (template, {name: value}).
// The template is a text marked N_, or a pair (one, other) and its count for tr(one, other, n); a value is
// plain (a number, a name) or one of the pieces below.
template <class... A>
Obj line(const char* tmpl, A&&... kw) {
  Obj args = kx::py::dict();
  (args.set_item(kw.name, kw.value), ...);
  return kx::py::tuple({kx::py::str(tmpl), args});
}
template <class... A>
Obj line_n(const char* one, const char* other, long long n, A&&... kw) {
  Obj args = kx::py::dict();
  (args.set_item(kw.name, kw.value), ...);
  return kx::py::tuple(
      {kx::py::tuple({kx::py::str(one), kx::py::str(other), kx::py::integer(n)}), args});
}
// A line shown as it stands (built of names and numbers only).
Obj verbatim(const std::string& text);
// An SI value shown with its display unit: UnitSystem.fmt(value, kind, digits).
Obj qty(const Obj& si, const char* kind, int digits = 4);
Obj qty(double si, const char* kind, int digits = 4);
// The display unit of a kind ("mm").
Obj unit_of(const char* kind);
// A point of SI coordinates: "x, y mm".
Obj point(const Obj& x, long long dim);
// Components of an SI vector in the display unit without it: "Rx = 1.0000e+03, Ry = ...".
Obj components(const char* prefix, const Obj& values, long long count, const char* kind);
// The reaction lines of a structural summary: the header (a template with {unit}), one line
// per support with `count` components of its entry in reactions (support -> force), and, when
// `shared` node directions are held by two supports, the rule by which each counts once.
void reaction_lines(std::vector<Obj>& lines, const char* header, const Obj& supports, const Obj& reactions,
                    long long count, long long shared);
// The forces each support carries at the last step of a load-stepped solution r, as the
// solver credits them (a roller only along the direction it holds, a direction two supports
// hold counted once): support -> three components, with their reaction lines; empty when r
// has none.
Obj stepped_reactions(std::vector<Obj>& lines, const Obj& r, const Obj& supports, long long dim);
// An SI value in the display unit without it, in a format spec (".4e").
Obj in_unit(double si, const char* kind, const char* format);
// A text (marked N_) translated when shown.
Obj said(const char* text);
// The summary's lines in the current language, with the quantities in the units of U.
std::string summary_text(const Obj& lines, const Obj& U);
// A run's result record; stress is left out when null, modes default to an empty list.
// lines are summary lines (line()); the record keeps them ("summary_lines") and their text
// in the units of U ("summary").
Obj run_result(const Obj& fields, const Obj& displacement, const Obj& stress, const char* default_field,
               const std::vector<Obj>& lines, const Obj& modes, const Obj& values, const Obj& U);
// The line of a nonlinear run that stopped at a limit load, in place of its largest
// displacement (one of many that carry that load).
inline constexpr const char* kCollapse =
    N_("Collapse at the load reached: the displacement is not determined beyond it, so no maximum displacement "
       "is shown.");
// The line of a linear run whose iterative solver stopped at its iteration limit.
inline constexpr const char* kNotSolved =
    N_("The iterative solver stopped at its iteration limit without converging: the numbers shown are not a "
       "solution. Solve again with the direct solver.");
std::string fmt_xyz(const Obj& x, long long dim, const Obj& U);
std::string converged(bool flag);
// said("converged") or said("not converged").
Obj converged_said(bool flag);
Py_ssize_t argmax(const Obj& values);
double max_of(const Obj& values);

// The pieces the source files call of one another (each also bound under its name).
// results.cpp: _display, _vec, _is_facet_set.
Obj display(const Obj& p);
Obj vec(const Obj& bc, const Obj& keys, const Obj& name, const Obj& problems, long long dim, bool blank_as_none);
// Quantity q of the condition bc on the boundary `name` (the project's table of conditions),
// named in problems by its label: a vector's first dim components (_vec: a blank one None when
// blank_as_none, else 0.0), or the one value (None when not given).
Obj quantity(const Obj& bc, const project::Quantity& q, const Obj& name, const Obj& problems, long long dim,
             bool blank_as_none = false);
// The project's row of the condition bc in an analysis (its "type"; nullptr for a type the
// analysis does not know, which the checks refuse). A flow boundary without a type is a wall.
const project::ConditionType* condition_of(const Obj& analysis, const Obj& bc);
bool is_facet_set(const Obj& mesh, const Obj& name);
// meshing.cpp: load_mesh, folded_cells.
Obj load_mesh(const Obj& mesh_spec);
long long folded_cells(const Obj& mesh);
// facet_binding.cpp: facet_measures, facet_centroids, facet_geometry, boundary_measure.
Obj facet_measures(const Obj& mesh, const Obj& set_name);
Obj facet_centroids(const Obj& mesh, const Obj& set_name);
Obj facet_geometry(const Obj& mesh, const Obj& set_name);
double boundary_measure(const Obj& mesh, const Obj& set_name);
// The runs: structural.cpp _structural_model, thermal.cpp _solve_thermal, flow.cpp _solve_cfd,
// timed.cpp _solve_transient and _solve_plastic.
Obj structural_model(const Obj& p, const Obj& mesh, const Obj& problems);
Obj solve_thermal(const Obj& p, const Obj& mesh, const Obj& emit, const Obj& U, const Obj& stop);
Obj solve_cfd(const Obj& p, const Obj& mesh, const Obj& emit, const Obj& stop, const Obj& U);
Obj solve_transient(const Obj& p, const Obj& s, const Obj& mesh, const Obj& emit, const Obj& U);
Obj solve_plastic(const Obj& p, const Obj& s, const Obj& supports, const Obj& mesh, const Obj& emit, const Obj& U);

// The meshing half.
void define_meshing(kx::py::Module& m);
void define_faces(kx::py::Module& m);
void define_facets(kx::py::Module& m);
// The structural runs.
void define_results(kx::py::Module& m);
void define_structural(kx::py::Module& m);
// The problems of supports that prescribe different values in one direction at shared nodes.
Obj support_clashes(const Obj& p, const Obj& mesh);
void define_runs(kx::py::Module& m);
// The rest of the runs and the solver process.
void define_timed(kx::py::Module& m);
void define_thermal(kx::py::Module& m);
void define_flow(kx::py::Module& m);
void define_worker(kx::py::Module& m);

}  // namespace kx::runner
