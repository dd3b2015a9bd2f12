// kelmora.gui.project: shared declarations of the project model's source files.
#pragma once

#include <optional>
#include <string>

#include "kx_gui.hpp"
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
Obj upgrade(const Obj& mod, const Obj& p);
void save(const Obj& p, const Obj& path);
Obj load(const Obj& mod, const Obj& path);

// Reads one typed value; appends at most one problem text to problems.
// A length beyond 1000 km is no part: its cells' areas and volumes overflow.
constexpr double kLongest = 1e6;
// Above this many cells a mesh is refused before meshing starts.
constexpr double kMaxCells = 1e7;
// A count as the messages say it: whole, or in three digits when huge.
std::string count_text(double n);

// None, absent or only blanks: nothing typed.
bool blank(const Obj& value);
std::optional<double> num(const Obj& value, const char* name, const Obj& problems, bool positive = false,
                          bool allow_blank = false);
std::optional<double> num(const Obj& value, const Obj& name, const Obj& problems, bool positive = false,
                          bool allow_blank = false);

// One Mesh step field of MESH_FIELDS read from holder (project["mesh"], or its "layer" table)
// with every check of the field; at most one problem appended. A key the table lacks raises
// KeyError.
std::optional<double> mesh_value(const Obj& holder, const char* key, const Obj& problems);
void add_mesh_fields(kx::py::Module& m);

Obj check_steps(const Obj& mod, const Obj& p, const Obj& sets);
// The messages of the problems that stop meshing: a record of the wrong shape, then the
// geometry and mesh steps of check_steps.
Obj meshing_problems(const Obj& mod, const Obj& p);

// The pieces of the checks, each a list of messages (form_problems: (step, message) pairs).
Obj form_problems(const Obj& mod, const Obj& p);
Obj feature_problems(const Obj& mod, const Obj& g, const Obj& dim);
Obj mesh_problems(const Obj& p);
Obj load_problems(const Obj& mod, const Obj& p, const Obj& sets);

// A stored value as a short text for messages (its JSON form, cut after 40 characters).
std::string shown(const Obj& value);
// Whether a stored analysis or dimension is one the program knows, and the problem text of a
// dimension it does not.
bool known_analysis(const Obj& mod, const Obj& a);
bool good_dim(const Obj& d);
std::string dim_problem(const Obj& d);

}  // namespace kx::project
