// The window's keys, menus and workflow rail: what each file of that half of App adds, and
// the few helpers they share. steps.cpp puts them into the class in one call.
#pragma once

#include "app.hpp"

namespace kx::app {

void add_hooks(Class& c);       // show_in_stage, set_command_bar, hint
void add_statuses(Class& c);    // statuses, step_tile
void add_rail(Class& c);        // draw_rail, go_step, show_step
void add_view_keys(Class& c);   // _typing, _view_key, set_free_rotation, _view_change, _cycle, toggle_fullscreen, escape
void add_rebuild(Class& c);     // preferences, search_commands, set_theme, apply_settings, _rebuild
void add_menus(Class& c);       // _menus, _file_items, _fill_recent, _clear_recent, _set_window_icon, _other_menus
void add_keys(Class& c);        // _bind_keys

// The design workspace of the step panel shown, or None.
gui::WorkspaceRef workspace_of(const Obj& self);
// Whether the Geometry step's workspace holds an open sketch, drawing sheet or feature
// property panel: building the step again then would throw that work away unsaved.
bool workspace_busy(const Obj& self);
// A Python callable that runs fn() and returns None (Tk commands and bindings).
Obj action(std::function<void()> fn, const char* name = "action");

}  // namespace kx::app
