// kelmora.gui.panels: the settings panel of each workflow step and the dialogs they open.
// Each source file adds one concern to the module: panels.cpp the tables and the field
// functions every panel shares, picking.cpp the boundary-set picking points, base.cpp the
// step-panel and dialog bases, choices.cpp what the Material, Loads, Solve and Results steps
// share, entities.cpp the list of a mesh's sets; one file a step: analysis.cpp, geometry.cpp
// (with geometry_rest.cpp, shapes.cpp and naming.cpp for the rest of the Geometry step),
// mesh.cpp (with mesh_dialogs.cpp), material.cpp, loads.cpp, solve.cpp and results.cpp.
#pragma once

#include "kx_gui.hpp"
#include "kx_py.hpp"

namespace kx::panels {

using kx::py::Obj;

void add_tables(kx::py::Module& m);    // SEPARATE_LABEL, IMPORT_TYPES, BAND_CHOICES
void add_fields(kx::py::Module& m);    // file_types, _s, _f
void add_picking(kx::py::Module& m);   // pick_points, set_category
void add_panel(kx::py::Module& m);     // Panel
void add_dialog(kx::py::Module& m);    // Dialog, _points_to_display, _points_to_si
void add_analysis(kx::py::Module& m);  // AnalysisPanel
void add_geometry(kx::py::Module& m);  // GeometryPanel (construction)
void add_entity_list(kx::py::Module& m);   // EntityList (entities.cpp)
void add_mesh(kx::py::Module& m);          // MeshPanel (mesh.cpp)
void add_mesh_dialogs(kx::py::Module& m);  // LocalDialog, BoxDialog, RefineDialog (mesh_dialogs.cpp)

// A Tk command calling self.<method>() when it runs (looked up then, so subclasses
// override it); the arguments of a binding are dropped.
Obj call_later(const Obj& self, const char* method);
// The write trace of a field: calls self.<method>(field=<the variable's name>), so that the
// writes of one field in a row make one undo step.
Obj call_on_write(const Obj& self, const char* method);
// Every field of a step goes into the project as it is written: each of vars (Tk variables)
// calls self.edited(field=<its name>) on a write, which saves the panel and marks the project
// changed, one undo step for the writes of one field in a row. Traced once the rows are
// built, so that showing a stored value (in the display unit) is no edit.
void watch_edits(const Obj& self, const Obj& vars);
using kx::gui::pad;

using kx::gui::tk;
using kx::gui::ttk;
using kx::gui::widgets;

// Shared by the Material, Loads, Solve and Results steps (choices.cpp).
using kx::gui::app_icon;
Obj label_pairs(const Obj& table);                        // [(key, tr(label)) for key, label in table]
Obj key_for(const Obj& pairs, const Obj& label, Obj fallback);  // key of the first pair showing label
Obj label_for(const Obj& pairs, const Obj& key, Obj fallback);  // label of the first pair of key
void mesh_step_view(const Obj& panel);                    // what the Mesh step's view shows
Obj offered_methods(const Obj& p);  // project.method_choices, also when the layer count is no number
void add_material(kx::py::Module& m);  // MaterialPanel, _same
void add_loads(kx::py::Module& m);     // LoadsPanel
void add_solve(kx::py::Module& m);     // SolvePanel
void add_results(kx::py::Module& m);   // ResultsPanel
// The Geometry step's settings, commands and dialogs: each file adds methods to GeometryPanel
// with add_method (made as functions of the module, so they bind as methods).
void add_method(kx::py::Module& m, const Obj& cls, const char* name, const char* signature, kx::py::Impl impl, const char* doc);
// The same for a method that calls fn(self) and returns None.
void add_method(kx::py::Module& m, const Obj& cls, const char* name, const char* signature, void (*fn)(const Obj&),
                const char* doc);
void add_geometry_rest(kx::py::Module& m);  // _build_rest, save, view, toggle_extrude, switch, browse
void add_shapes(kx::py::Module& m);         // shape list commands, ShapeDialog, ImportDialog, solid_preview
void add_naming(kx::py::Module& m);         // add_name, name_faces, remove_name, NameDialog, FaceDialog

}  // namespace kx::panels
