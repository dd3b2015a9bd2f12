// What the property panel (panel.cpp) and the handlers of its fields and switches
// (panel_edits.cpp) share: one build's editor and the list that keeps its Tk variables.
#pragma once
#include "sketchpad.hpp"

namespace kx::sketchpad {

struct PanelCtx {
  py::Obj self;  // the editor
  py::Obj vars;  // list of the build's Tk variables, kept by the editor until the next build
};

// The first record of the sketch's "dims" whose id is did, or None.
py::Obj find_dimension(const py::Obj& sk, const py::Obj& did);

// Rows of the form, each with its variable and handler.
void length_row(const PanelCtx& p, const py::Obj& form, const py::Obj& label, const char* key);
void reverse_row(const PanelCtx& p, const py::Obj& form, const py::Obj& label);
void count_row(const PanelCtx& p, const py::Obj& form, const py::Obj& label, const char* key);
void angle_row(const PanelCtx& p, const py::Obj& form, const py::Obj& label);
void sides_row(const PanelCtx& p, const py::Obj& form, const py::Obj& label);
// The "Snap automatically" switch, packed into parent.
void snap_switch(const PanelCtx& p, const py::Obj& parent);
// The "Driven (reference only)" switch of the dimension d, packed into parent.
void driven_switch(const PanelCtx& p, const py::Obj& parent, const py::Obj& d);

}  // namespace kx::sketchpad
