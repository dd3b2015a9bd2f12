// kelmora.gui.app: the main window `App` and the tables beside it. `App` is one class whose
// methods live in several files, each adding one concern (in the order the class lists them):
// tables.cpp the module tables and key helpers, state.cpp the constructor and the window's
// place, title_row.cpp and body.cpp the build, context.cpp the toolbar's context commands and
// the project menu, fitting.cpp the toolbar fitting, navigator.cpp the search field and the
// outline host, folding.cpp the sliding side panels, strips.cpp the strips of folded panels,
// bottom.cpp the bottom notebook and the panel buttons; steps.cpp the keys, menus, settings
// rebuild and workflow rail (its files are listed in steps.hpp); commands.cpp the parts of the
// commands that the window needs to stand.
#pragma once

#include "kx_gui.hpp"
#include "kx_py.hpp"

namespace kx::app {

using kx::py::Args;
using kx::py::Class;
using kx::py::Module;
using kx::py::Obj;

void add_changed_file(Module& m);  // FileChanged (changed_file.cpp)
void add_tables(Module& m);        // STEPS, UNDO_DEPTH, KEY_WORDS, keys, SHORTCUTS, _norm, _key, _filetypes
void add_state(Class& c);          // __init__, _restore_geometry
void add_build(Class& c);          // _build (title row, then build_body)
void add_context(Class& c);        // _title_menu, set_context
void add_fitting(Class& c);        // _schedule_fit, _fit_toolbar, _fit_levels
void add_step_context(Class& c);   // _step_context
void add_navigator(Class& c);      // _search_hint ... set_modes
void add_folding(Class& c);        // side_shown ... toggle_inspector
void add_strips(Class& c);         // _place_strips, draw_strips
void add_bottom(Class& c);         // _strip_button, bottom_shown, toggle_bottom, _sync_panel_buttons
void add_steps(Class& c);          // keys, menus and the workflow rail: the files of steps.hpp
void add_undo(Class& c);           // changed, _sync_dirty, _mark_saved, completed_quietly, _remember, _reset_undo, _sync_undo, undo, redo, _undo_redo
void add_status(Class& c);         // update_title, update_status, mesh_info, known_names, keys, result_stale
void add_busy(Class& c);           // busy, set_analysis
void add_files(Class& c);          // load_project ... save_project
void add_quality(Class& c);        // quality, quality_text, _with_view, show_quality, export_mesh
void add_meshing(Class& c);        // generate_mesh
// The next run's solver process, started ahead of it (after a mesh and after each run), and
// its end (shutdown).
void prepare_solver(const kx::py::Obj& self);
void end_spare_solver(const kx::py::Obj& self);
void add_solving(Class& c);        // solve, _poll, _handle, stop, sync_running, _draw_residuals
void add_results(Class& c);        // _deform_scale ... draw_result, _need_result
void add_exports(Class& c);        // save_image, export_vtk, export_csv
void add_imports(Class& c);        // import_dialog, import_geometry, open/save_geometry, name_faces, apply_face_names
void add_log(Class& c);            // log, shell_namespace, focus_console
void add_help(Class& c);           // _window, show_doc, show_cheatsheet, show_tip, about, show_shortcuts
void add_quit(Class& c);           // quit
void add_shutdown(Class& c);       // shutdown
void add_recovery(Class& c);       // keep_recovery, offer_recovery

// The second half of _build: status bar, panes, strips and the bottom notebook.
void build_body(const Obj& self);

// Whether the mesh was made from other settings than the project's present ones.
bool mesh_stale(const Obj& self);

// Sets the solve status shown in the status bar and the Solve step: the English text (and its
// format fields) is kept, so that the status is shown in the language of the moment.
void set_solve_status(const Obj& self, const char* text, const Obj& fields = Obj());
// How the last meshing and solve ended, by step ("mesh", "solve": "ok", "failed" or None), the
// dictionary the App's outcome reads (solving.cpp).
Obj outcomes(const Obj& self);
// The words for a file that could not be read or written: kx::gui::file_error_text.
using kx::gui::file_error_text;
// What the window says of a file it has not the memory to open: its name and its size.
Obj out_of_memory_text(const Obj& path);
// messagebox.<kind>(title, text, parent=root), looked up when called.
Obj message_box(const Obj& self, const char* kind, const Obj& title, const Obj& text);
// App.refresh_outline() for the edits and step switches that call it: a project the outline
// cannot read is said once in the Messages log instead of breaking the edit.
void refresh_outline_quietly(const Obj& self);

// ---- shared helpers ---------------------------------------------------------------------
using kx::gui::tk;
using kx::gui::ttk;
Obj mod();                                   // kelmora.gui.app
using kx::gui::pad;
// int(n * f): the truncated size of n pixels at 96 dpi.
long long scaled(double n);
// A Tk command that calls self.<method>() when it runs, dropping the event arguments. The
// method is looked up then: commands whose methods come later say so in the status bar.
Obj later(const Obj& self, const char* method);
// settings.save(app.settings); a failure is said once in the Messages log.
void save_settings(const Obj& self);
// "Ctrl+<i + 1>", the shortcut of the i-th step, with the interface language's key names.
std::string step_keys(long long i);
// Whether the widget is managed by a geometry manager (winfo_manager is not empty).
bool managed(const Obj& widget);
// The string forms of paned.panes().
std::vector<std::string> pane_names(const Obj& paned);

}  // namespace kx::app
