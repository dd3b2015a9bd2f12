// kelmora.gui.panels: the settings panel of each workflow step and the dialogs they open.
// Each source file adds one concern to the module: panels.cpp the tables and the field
// functions every panel shares, picking.cpp the boundary-set picking points, base.cpp the
// step-panel and dialog bases, analysis.cpp the Analysis step.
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
void add_entity_list(kx::py::Module& m);   // EntityList (entities.cpp)
void add_mesh(kx::py::Module& m);          // MeshPanel (mesh.cpp)
void add_mesh_dialogs(kx::py::Module& m);  // LocalDialog, BoxDialog, RefineDialog (mesh_dialogs.cpp)

// A Tk command calling self.<method>() when it runs (looked up then, so subclasses
// override it); the arguments of a binding are dropped.
Obj call_later(const Obj& self, const char* method);
Obj pad(long long before, long long after);  // (before, after) paddings in pixels

Obj tk();
Obj ttk();
Obj widgets();

}  // namespace kx::panels
