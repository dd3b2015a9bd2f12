// kelmora.gui.features: the dialogs of a part's CAD-style features. features.cpp holds the
// module, its vocabulary tables and the functions that make, describe and dispatch feature
// records; dialog.cpp the dialog base and the sketched-feature dialog; copies.cpp the pattern
// and mirror dialog; edges.cpp the fillet and chamfer dialog. Edge measures are in
// kernel/edge_math.hpp.
#pragma once

#include "kx_gui.hpp"
#include "kx_py.hpp"

namespace kx::features {

using kx::py::Obj;

void add_tables(kx::py::Module& m);     // FEATURE_LABEL, MENU_3D, MENU_2D, OPS, MODES, AXES, ...
void add_functions(kx::py::Module& m);  // default_feature, sources, summary, _references, _chain_length
void add_dialogs(kx::py::Module& m);    // FeatureDialog, SketchFeatureDialog
void add_copies(kx::py::Module& m);     // CopyDialog
void add_edges(kx::py::Module& m);      // EdgeDialog
void add_edit(kx::py::Module& m);       // edit

Obj mod();  // kelmora.gui.features
using kx::gui::tk;
using kx::gui::ttk;
using kx::gui::widgets;
using kx::gui::pad;
// A Tk command calling self.<method>() when it runs; the arguments of a binding are dropped.
Obj call_later(const Obj& self, const char* method);
// The translated label of key in a (key, label) table, or None.
Obj label_of(const Obj& table, const Obj& key);
// The key of the (key, shown label) pair whose label equals text, or None.
Obj key_of(const Obj& pairs, const Obj& text);
// [(key, tr(label)) ...] of a (key, label) table.
Obj translated(const Obj& table);
// The number a field holds, read by the number fields' one rule (gui::field_number; inf and
// nan count, for the caller's range check to refuse); false when it holds none, with the
// field's refusal "Enter a number" (and the decimal-mark hint where it fits) in *refusal.
bool read_float(const Obj& x, double& out, Obj* refusal = nullptr);
// True when v is a float (what value_si gives for a number) and finite.
bool finite_float(const Obj& v, double& out);

}  // namespace kx::features
