// What the window modules use of the main window `App` (kelmora.gui.app), declared once: the
// panels, dialogs and workspaces reach the App through an AppRef, whose accessors and commands
// each name one App member, so that a misspelt member is a compile error, not an
// AttributeError when a user first meets the line.
//
//   AppRef app = AppRef::of(panel)   the App a panel, dialog or workspace keeps as its `app`
//   app.viewer(), app.project()      a member read (viewer_or(none()) when it may be absent,
//                                    set_selected_set(name) when written)
//   app.hint(text), app.changed()    a method called, with the arguments Python takes
//   app.show_doc_method()            the bound method itself, for a callback
//
// The App's own module reaches its members directly; everything else goes through here. The
// names are exposed as the tuple `kelmora.gui.app.CONTRACT`, which the tests' stand-ins of the
// App are built from and the real App is checked against.
#pragma once

#include <utility>

#include "kx_py.hpp"

namespace kx::gui {

using py::Obj;

// The App's attributes read (and some written) by other modules.
#define KX_APP_VALUES(X)                                                                        \
  X(root)          /* the Tk root window */                                                     \
  X(viewer)        /* the view in the stage (viewer.Viewer) */                                  \
  X(project)       /* the open project's dictionary */                                          \
  X(settings)      /* the settings dictionary in memory */                                      \
  X(mesh)          /* the current mesh, or None */                                              \
  X(mesh_key)      /* the key of the settings the mesh was made from */                         \
  X(result)        /* the current result dictionary, or None */                                 \
  X(result_mesh)   /* the mesh the result was computed on */                                    \
  X(view_state)    /* the results display state (field, unit, scale, ...) */                    \
  X(step)          /* the key of the step shown */                                              \
  X(panel)         /* the step panel shown, or None */                                          \
  X(form)          /* the inspector's scrolling form */                                         \
  X(icons)         /* the icon set (widgets.Icons) */                                           \
  X(context)       /* the toolbar's context group (toolbar.ToolGroup) */                        \
  X(modes)         /* the navigator's segmented switch */                                       \
  X(stage_body)    /* the frame the stage shows its widget in */                                \
  X(solve_status)  /* the meshing and solving state the status bar shows */                     \
  X(selected_set)  /* the boundary set picked in the Loads step, or None */                     \
  X(read_run)      /* the stop event of a part being read in the background, or None */         \
  X(read_thread)   /* the thread reading it, or None */

// The App's methods called by other modules.
#define KX_APP_COMMANDS(X)                                                                      \
  X(hint)              /* the status bar's middle text */                                       \
  X(changed)           /* an edit of the project: undo, title, staleness */                     \
  X(completed_quietly) /* runs a callable whose edits are no change of the project */           \
  X(log)               /* a line in the Messages log */                                         \
  X(show_step)         /* shows a workflow step */                                              \
  X(go_step)           /* shows a step chosen in the outline */                                 \
  X(show_in_stage)     /* puts a widget in the stage in place of the viewer */                  \
  X(toggle_inspector)  /* folds or unfolds the inspector */                                     \
  X(set_context)       /* fills the toolbar's context group */                                  \
  X(set_command_bar)   /* gives the context group to a workspace's command bar, or back */      \
  X(set_modes)         /* the navigator's switch between the model and its drawings */          \
  X(search_text)       /* the navigator's search text */                                        \
  X(outline_frame)     /* lends the outline's place to a workspace */                           \
  X(release_outline)   /* takes it back */                                                      \
  X(update_title)                                                                               \
  X(busy)              /* whether a meshing or solve runs (and says so) */                      \
  X(confirm_discard)   /* asks before unsaved changes are dropped */                            \
  X(load_project)                                                                               \
  X(open_template)                                                                              \
  X(set_analysis)                                                                               \
  X(generate_mesh)                                                                              \
  X(current_mesh_key)                                                                           \
  X(mesh_info)                                                                                  \
  X(known_names)       /* the boundary names of the mesh and the geometry */                    \
  X(quality_text)                                                                               \
  X(import_geometry)                                                                            \
  X(open_geometry)                                                                              \
  X(save_geometry)                                                                              \
  X(name_faces)                                                                                 \
  X(apply_face_names)                                                                           \
  X(solve)                                                                                      \
  X(stop)                                                                                       \
  X(sync_running)                                                                               \
  X(result_stale)                                                                               \
  X(result_style)      /* the style of the results display (contours, dots, ...) */             \
  X(field_label)                                                                                \
  X(current_unit)                                                                               \
  X(vector_choices)                                                                             \
  X(draw_result)                                                                                \
  X(save_image)                                                                                 \
  X(export_vtk)                                                                                 \
  X(export_csv)                                                                                 \
  X(show_quality)                                                                               \
  X(export_mesh)                                                                                \
  X(apply_settings)                                                                             \
  X(set_theme)                                                                                  \
  X(show_doc)                                                                                   \
  X(show_shortcuts)                                                                             \
  X(start_window)      /* the welcome window at start */                                        \
  X(shutdown)

// Members whose Python names keep a leading underscore: the window's own bookkeeping, which
// other modules share.
inline constexpr const char* APP_DESIGN_CACHE = "_design_cache";  // the part preview's cache
inline constexpr const char* APP_NOTE_FILE = "_note_file";  // records a project file as recent

class AppRef {
 public:
  AppRef() = default;
  AppRef(Obj app) : app_(std::move(app)) {}

  // The App that a panel, dialog or workspace keeps as its `app`.
  static AppRef of(const Obj& holder) { return AppRef(holder.attr("app")); }
  // Likewise, or None when the holder has none (an editor opened without a main window).
  static AppRef of_or_none(const Obj& holder) { return AppRef(holder.attr_or("app", py::none())); }

  const Obj& obj() const { return app_; }
  // Passed on where an object is taken.
  operator const Obj&() const { return app_; }
  bool is_none() const { return app_.is_none(); }

#define KX_APP_VALUE(name)                                                                      \
  Obj name() const { return app_.attr(#name); }                                                 \
  Obj name##_or(const Obj& fallback) const { return app_.attr_or(#name, fallback); }            \
  void set_##name(const Obj& value) const { app_.setattr(#name, value); }
  KX_APP_VALUES(KX_APP_VALUE)
#undef KX_APP_VALUE

#define KX_APP_COMMAND(name)                                                                    \
  template <class... A>                                                                         \
  Obj name(A&&... args) const {                                                                 \
    return app_.attr(#name)(std::forward<A>(args)...);                                          \
  }                                                                                             \
  Obj name##_method() const { return app_.attr(#name); }                                        \
  bool has_##name() const { return app_.hasattr(#name); }
  KX_APP_COMMANDS(KX_APP_COMMAND)
#undef KX_APP_COMMAND

  Obj design_cache_or(const Obj& fallback) const { return app_.attr_or(APP_DESIGN_CACHE, fallback); }
  void set_design_cache(const Obj& value) const { app_.setattr(APP_DESIGN_CACHE, value); }
  template <class... A>
  Obj note_file(A&&... args) const {
    return app_.attr(APP_NOTE_FILE)(std::forward<A>(args)...);
  }

 private:
  Obj app_;
};

// The Python names of the App members above, in the order written.
#define KX_APP_NAME(name) #name,
inline constexpr const char* APP_CONTRACT[] = {KX_APP_VALUES(KX_APP_NAME) KX_APP_COMMANDS(KX_APP_NAME) APP_DESIGN_CACHE,
                                               APP_NOTE_FILE};
#undef KX_APP_NAME

}  // namespace kx::gui
