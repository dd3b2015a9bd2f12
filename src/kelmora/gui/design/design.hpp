// What the files of kelmora.gui.design share: the neighbours looked up at each use (never
// kept in statics) and the order in which each file adds its names. The module is the design
// workspace: its tables, the background worker starter, picking on built parts, plane
// frames and sketch outlines, the part builder, the command bar and the Workspace class,
// whose methods several files add (one concern each).
#pragma once
#include <string>

#include "kx_gui.hpp"
#include "kx_py.hpp"

namespace kx::design {

using py::Obj;

inline Obj this_mod() { return py::import("kelmora.gui.design"); }
Obj deepcopy(const Obj& x);
// A callable taking no arguments that runs fn.
Obj action(std::function<Obj()> fn, const char* name = "action");
// self.<method>(*args) looked up when the action runs, so stand-ins and later files may
// replace the method.
Obj method_action(const Obj& self, const char* method, std::vector<Obj> args = {});

// Whether a feature of the geometry description g adds material (op "add", a missing op
// counting as "add", and no reference, copy, modify or hole kind).
bool has_material(const Obj& g);
// (index, message) of the feature whose picks or size stopped a failed build (see the
// module's build_problem).
Obj build_problem(const Obj& feats, const Obj& error);
// What the tree and the message line say of the cut or hole f at index `at` of feats that
// removed nothing from the part built as mm: by the case, where its outline lies beside the
// part or where it points away.
Obj no_removal_text(const Obj& f, const Obj& mm, const Obj& feats, const Obj& at);
// The sketch sk of a feature before index `upto` of feats with the frame of the plane it names
// ("frame" added to a copy where it names a reference plane), None where that plane is not
// defined before upto.
Obj placed_sketch(const Obj& feats, const Obj& sk, const Obj& upto);
// The "reverse" of a hole or cut at `index` sketched on sk that goes into the part before
// it, None when that cannot be told (see the module's entering_reverse).
Obj entering_reverse(const Obj& feats, long long index, const Obj& kind, const Obj& sk);

// The part pictures of a workspace are numbered: show_model draws only the newest request's
// part, so an older build that comes back after a newer one (builds run side by side and may
// end in any order) is not drawn over it. A picture drawn without show_model (a panel's
// preview, its picks) takes the next number through here, so that no build asked for before
// it can replace it; returns that number.
long long next_picture(const py::Obj& ws);
// The hint "Building the part ..." of workspace ws goes: at once with `always`, else once no
// build of ws waits any more (another hint stays).
void end_building_hint(const py::Obj& ws, bool always);

// Brings row `row` of the feature tree into sight (and selects it with `select`) in the
// workspace that the Geometry step shows now: a refresh makes a new one, whose tree is laid
// out only later, while the tree of `self` may be gone.
void show_row(const py::Obj& self, const std::string& row, bool select);

// Writes parameter `key` of a feature of `kind` into its parameters q. Every writer of the
// workspace goes through here: a key outside the kind's row of the part description's
// parameter table (which the project's check before a mesh reads) is this program's slip,
// refused as a RuntimeError before it can reach a project.
void put_param(const py::Obj& q, const py::Obj& kind, const char* key, const py::Obj& value);
// tkinter.messagebox, looked up at each use so that tests may replace its functions.
inline Obj messagebox() { return py::import("tkinter.messagebox"); }

// Module parts, in the order the module defines them.
void add_tables(py::Module& m);
void add_background(py::Module& m);
void add_frames(py::Module& m);
void add_pickboxes(py::Module& m);
void add_builder(py::Module& m);
void add_commandbar(py::Module& m);
void add_status_labels(py::Module& m);
void add_references(py::Module& m);
void add_summary(py::Module& m);
void add_records(py::Module& m);
void add_property_panel(py::Module& m);
void add_mass_dialog(py::Module& m);
void add_build_problem(py::Module& m);

// Parts of the Workspace class.
void add_workspace_shell(py::Class& c);
void add_sketch_commands(py::Class& c);
void add_drawing_commands(py::Class& c);
void add_tree(py::Class& c);
void add_preview(py::Class& c);
void add_editing(py::Class& c);
void add_sketches(py::Class& c);
void add_selection(py::Class& c);
void add_tree_menu(py::Class& c);
void add_property(py::Class& c);
void add_plane_choice(py::Class& c);
void add_face_planes(py::Class& c);
void add_mass_drawing(py::Class& c);

}  // namespace kx::design
