// What the files of the feature property panel share: the small Tk and reading helpers and
// the order in which each file adds its methods to PropertyPanel.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "design.hpp"

namespace kx::design::panel {

using py::Obj;

inline Obj W() { return py::import("kelmora.gui.widgets"); }
inline Obj T() { return gui::ttk(); }
inline Obj K() { return gui::tk(); }
using kx::gui::pad;
// A ValueError carrying the translated sentence.
[[noreturn]] void refuse(const char* text);
// Runs body; the text of a ValueError it raised (Python's or this module's), else none.
std::optional<Obj> value_error_of(const std::function<void()>& body);
bool is_float(const Obj& x);
// A finite float of x, or nothing (x not a float, nan or infinity).
std::optional<double> finite(const Obj& x);
// The Tk root the panel's variables and timers belong to.
Obj root_of(const Obj& self);
Obj string_var(const Obj& self, const Obj& value);
// Enables or disables a ttk widget (state ["!disabled"] or ["disabled"]).
void enable(const Obj& widget, bool on);
// An action calling self.preview_later() with the ordinary delay.
Obj later(const Obj& self);
// The workspace's open panel is this one.
bool current(const Obj& self);

// Parts of the PropertyPanel class.
void add_panel_frame(py::Class& c);
void add_panel_sketch_rows(py::Class& c);
void add_panel_solids(py::Class& c);
void add_panel_hole(py::Class& c);
void add_panel_picking(py::Class& c);
void add_panel_copies(py::Class& c);
void add_panel_references(py::Class& c);
void add_panel_read(py::Class& c);
void add_panel_preview(py::Class& c);

}  // namespace kx::design::panel
