// kelmora.gui.project: shared declarations of the project model's source files.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conditions.hpp"
#include "kx_gui.hpp"
#include "kx_limits.hpp"
#include "kx_py.hpp"

using kx::gui::N_;  // marks table texts for the catalogues

namespace kx::project {

using kx::py::Obj;


using kx::py::get;
using kx::py::flag;
bool is_dict(const Obj& x);

using kx::py::equals;
// Python's a < b.
bool less(const Obj& a, const Obj& b);

// The module tables (built once at load).
void add_vocabulary(kx::py::Module& m);

// The operations, each taking the module for its tables.
Obj element_family(const Obj& analysis);
Obj bc_family(const Obj& analysis);
Obj default_bc(const Obj& mod, const Obj& analysis);
Obj element_choices(const Obj& mod, const Obj& analysis, const Obj& dim, const Obj& source, const Obj& method);
Obj method_choices(const Obj& p);
Obj new_project(const Obj& mod, const Obj& analysis, const Obj& dim);
// 9.81 m/s^2 down the axis the project's part stands on.
Obj default_gravity(const Obj& p);
// The body's gravity: as stored, or default_gravity where it was never chosen.
Obj gravity(const Obj& p);
// notes (a list, or null): where the upgrade puts what it could keep only in part, one text each.
Obj upgrade(const Obj& mod, const Obj& p, const Obj& notes = Obj());
void save(const Obj& p, const Obj& path);
Obj load(const Obj& mod, const Obj& path, const Obj& notes = Obj(), const Obj& stop = Obj());
// The stamp of a project file (stamps.cpp): (size, modification time in ns, SHA-256 of its
// bytes), None when there is no readable regular file. write saves as save does and returns
// the stamp of the bytes written; stamp_differs tells whether the file changed between two
// stamps (never when either is None).
Obj file_stamp(const Obj& path);
// The boundary names a project of a format before 3 holds by the rule of its time, put under
// the names the builder now makes for the same boundaries (renames.cpp).
void keep_old_names(const Obj& p, const Obj& notes);
Obj write(const Obj& p, const Obj& path);
bool stamp_differs(const Obj& now, const Obj& then);

// Reads one typed value; appends at most one problem text to problems.
// A length beyond 1000 km is no part: its cells' areas and volumes overflow.
constexpr double kLongest = kx::limits::kLongestLength;
// A plane model thinner than this has loads and stiffness that underflow in the solver.
constexpr double kThinnest = 1e-9;
// Above this many cells a mesh is refused before meshing starts.
constexpr double kMaxCells = 1e7;
// A count as the messages say it: whole, or in three digits when huge.
std::string count_text(double n);
// A limit as the messages say it: in the display unit of its quantity kind, as the fields
// show it, with that unit ("1000000000 mm" for kLongest in millimetres).
std::string quantity_text(double si, const char* kind);
std::string length_text(double metres);
// A run in time ends at steps x step: beyond this (seconds) its times would be no number.
constexpr double kLatest = 1e308;

// None, absent or only blanks: nothing typed.
bool blank(const Obj& value);
std::optional<double> num(const Obj& value, const char* name, const Obj& problems, bool positive = false,
                          bool allow_blank = false);
std::optional<double> num(const Obj& value, const Obj& name, const Obj& problems, bool positive = false,
                          bool allow_blank = false);

// A number read without reporting anything (for decisions that other rows report on).
std::optional<double> quiet(const Obj& value);
// One property of a material or fluid record read with num() and held to the solvers' rule
// (kx_limits): at most one problem appended, nullopt after it.
std::optional<double> material_value(const Obj& record, const char* kind, const char* key, const char* label,
                                     const Obj& problems, bool allow_blank = false);

// Raises TypeError unless problems (a binding's argument that problems are appended to) is a list.
void problem_list(const Obj& problems);

// One Mesh step field of MESH_FIELDS read from holder (project["mesh"], or its "layer" table)
// with every check of the field; at most one problem appended. A key the table lacks raises
// KeyError.
std::optional<double> mesh_value(const Obj& holder, const char* key, const Obj& problems);
void add_mesh_fields(kx::py::Module& m);

// The mesh controls of a built part as read from project["mesh"] (mesh_controls.cpp): each
// typed value parsed (nullopt after its problem was appended), in the order they are listed.
struct Refinement {
  Obj name, label;  // label: the problem label of its size
  std::optional<double> size, distance;
};
struct RefineBox {
  Obj label;  // the problem label of its size
  std::vector<std::optional<double>> corners;
  std::optional<double> size;
  bool clean;  // no problem found up to and including this box
};
struct LocalControl {
  Obj label, kind, tags;  // label: the problem label of its size or divisions
  bool divisions;
  std::optional<double> n, progression, size, distance;
};
struct MeshControls {
  std::optional<double> size;
  std::vector<Refinement> refine;
  std::vector<RefineBox> boxes;
  std::vector<LocalControl> local;
  std::optional<double> min_size, curvature;
};
MeshControls mesh_controls(const Obj& m, const Obj& problems);
void add_mesh_controls(kx::py::Module& m);

// One Solve step setting of SOLVER_FIELDS read from the project's solver record with every
// check of the setting; at most one problem appended. run picks the row of a key that two runs
// read differently ("modes" of "modal" or "buckling", "load_steps" of "plastic" or "large").
std::optional<double> solver_value(const Obj& solver, const char* key, const Obj& problems, const char* run = nullptr);
// Whether a stored choice setting is one of its choices (an absent one is); appends the problem.
bool solver_choice(const Obj& solver, const char* key, const Obj& problems);
// The time step (key `step`) and the number of steps (`steps`) of a run in time, each read as
// solver_value does, then a step so long that the run would end past kLatest refused in the
// step's words.
void solver_time_steps(const Obj& solver, const char* step, const char* steps, const Obj& problems);
void add_solver_fields(kx::py::Module& m);

Obj check_steps(const Obj& mod, const Obj& p, const Obj& sets);
// The messages of the problems that stop meshing: a record of the wrong shape, then the
// geometry and mesh steps of check_steps.
Obj meshing_problems(const Obj& mod, const Obj& p);

// The pieces of the checks, each a list of messages (form_problems: (step, message) pairs).
Obj form_problems(const Obj& mod, const Obj& p);
Obj feature_problems(const Obj& mod, const Obj& g, const Obj& dim);
Obj mesh_problems(const Obj& p);
Obj load_problems(const Obj& mod, const Obj& p, const Obj& sets);
// The boundaries of p whose conditions hold the model as the checks count them (a fixed
// support, a displacement given in some direction, a fixed temperature, ...), in order.
Obj holding_boundaries(const Obj& p);
// What can be solved but is unlikely to be what was meant (questions.cpp): texts the window
// asks about before a solve.
Obj questions(const Obj& mod, const Obj& p);

// A stored value as a short text for messages (its JSON form, cut after 40 characters).
std::string shown(const Obj& value);
// Appends "The project entry '{key}' must be one of ..." for a stored value outside choices.
void choice_problem(const Obj& problems, const std::string& path, std::span<const char* const> choices,
                    const Obj& value);
// Whether a stored analysis or dimension is one the program knows, and the problem text of a
// dimension it does not.
bool known_analysis(const Obj& mod, const Obj& a);
bool good_dim(const Obj& d);
std::string dim_problem(const Obj& d);

}  // namespace kx::project
