// What the window modules use of the main window `App` (kelmora.gui.app), of the view in its
// stage (`Viewer`, kelmora.gui.viewer) and of the step panel shown, declared once: the panels,
// dialogs and workspaces reach the App through an AppRef, and the view and the panel through
// the ViewerRef and PanelRef it gives, whose accessors and commands each name one member, so
// that a misspelt member is a compile error, not an AttributeError when a user first meets the
// line. The Geometry panel's design workspace likewise (WorkspaceRef). The main window reaches
// the view, the panel and the workspace through them too.
//
//   AppRef app = AppRef::of(panel)   the App a panel, dialog or workspace keeps as its `app`
//   app.project(), app.mesh()        a member read (mesh_or(none()) when it may be absent,
//                                    set_selected_set(name) when written)
//   app.hint(text), app.changed()    a method called, with the arguments Python takes
//   app.show_doc_method()            the bound method itself, for a callback
//   app.viewer().set_pick(none())    the view's members likewise (ViewerRef), and those of the
//   app.panel().save()               step panel shown (PanelRef)
//
// The App's own module reaches its own members directly. The names
// are exposed as the tuples `kelmora.gui.app.CONTRACT` and `kelmora.gui.viewer.CONTRACT`: the
// tests check the real window and view against them and build their stand-ins of the App on
// the first.
#pragma once

#include <utility>

#include "kx_py.hpp"

namespace kx::gui {

using py::Obj;

// The App's attributes read (and some written) by other modules.
#define KX_APP_VALUES(X)                                                                        \
  X(root)          /* the Tk root window */                                                     \
  X(project)       /* the open project's dictionary */                                          \
  X(settings)      /* the settings dictionary in memory */                                      \
  X(mesh)          /* the current mesh, or None */                                              \
  X(mesh_key)      /* the key of the settings the mesh was made from */                         \
  X(result)        /* the current result dictionary, or None */                                 \
  X(result_mesh)   /* the mesh the result was computed on */                                    \
  X(view_state)    /* the results display state (field, unit, scale, ...) */                    \
  X(step)          /* the key of the step shown */                                              \
  X(form)          /* the inspector's scrolling form */                                         \
  X(icons)         /* the icon set (widgets.Icons) */                                           \
  X(context)       /* the toolbar's context group (toolbar.ToolGroup) */                        \
  X(modes)         /* the navigator's segmented switch */                                       \
  X(stage_body)    /* the frame the stage shows its widget in */                                \
  X(solve_status)  /* the meshing and solving state the status bar shows */                     \
  X(meshing)       /* whether a mesh is being made */                                           \
  X(proc)          /* the solver's process, or None */                                          \
  X(msg)           /* the Messages log (a Text widget) */                                       \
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
  /* result_state(): what the result shown is, one word for every part of the window that  */ \
  /* says it: "converged" (a current result of a run that converged), "unconverged" (the    */ \
  /* solver stopped at a limit), "stopped" (a partial result kept after Stop), "stale" (it  */ \
  /* no longer belongs to the project or its mesh), None without a result                   */ \
  X(result_state)                                                                               \
  /* outcome(step): how the last run of "mesh" or "solve" since the project was opened      */ \
  /* ended: "ok" (a mesh; a converged result), "failed" (an error, a stop, a solve that did */ \
  /* not converge), None while it runs or before its first run                              */ \
  X(outcome)                                                                                    \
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
  X(quit)              /* asks, then ends the program (Ctrl+Q) */                               \
  X(keep_recovery)     /* keeps unsaved work for the next start */                              \
  X(offer_recovery)    /* at start: offers the work a SIGTERM ended unsaved */                  \
  X(shutdown)

// Members of the window's own bookkeeping that other modules share.
inline constexpr const char* APP_DESIGN_CACHE = "design_cache";  // the part preview's cache
inline constexpr const char* APP_NOTE_FILE = "note_file";  // records a project file as recent

// One accessor per member of the tables here, the name written once: a value gives name(),
// name_or(fallback) and set_name(value); a command gives name(args...) (the call, arguments as
// Python takes them), name_method() (the bound method, for a callback) and has_name().
#define KX_REF_VALUE(name)                                                                      \
  Obj name() const { return obj_.attr(#name); }                                                 \
  Obj name##_or(const Obj& fallback) const { return obj_.attr_or(#name, fallback); }            \
  void set_##name(const Obj& value) const { obj_.setattr(#name, value); }
#define KX_REF_COMMAND(name)                                                                    \
  template <class... A>                                                                         \
  Obj name(A&&... args) const {                                                                 \
    return obj_.attr(#name)(std::forward<A>(args)...);                                          \
  }                                                                                             \
  Obj name##_method() const { return obj_.attr(#name); }                                        \
  bool has_##name() const { return obj_.hasattr(#name); }
#define KX_REF_NAME(name) #name,

// A typed view of a Python object, the object itself passed on where an object is taken.
class ObjRef {
 public:
  ObjRef() = default;
  ObjRef(Obj obj) : obj_(std::move(obj)) {}

  const Obj& obj() const { return obj_; }
  operator const Obj&() const { return obj_; }
  bool is_none() const { return obj_.is_none(); }

 protected:
  Obj obj_;
};

// The viewer's attributes read or written by other modules (viewer.Viewer).
#define KX_VIEWER_VALUES(X)                                                                     \
  X(ax)         /* the Matplotlib axes */                                                       \
  X(canvas)     /* the figure's Tk canvas */                                                    \
  X(camera)     /* the 3D camera */                                                             \
  X(dim)        /* 2 or 3 */                                                                    \
  X(view)       /* the view settings */                                                         \
  X(viewbar)    /* the bar of view buttons, or None */                                          \
  X(gl)         /* the OpenGL surface */                                                        \
  X(gl_active)  /* whether the picture is drawn with OpenGL */                                  \
  X(design)     /* whether the design workspace owns the view */                                \
  X(on_log)     /* where the view's messages go */                                              \
  X(_solid)     /* the part shown by the shaded-part drawing, or None */                        \
  X(_particles) /* the moving particles' animation state, or None */

// The viewer's methods called by other modules.
#define KX_VIEWER_COMMANDS(X)                                                                   \
  X(mesh) X(solid) X(result) X(sketch) X(overlay) X(message) X(set_pick) X(section) X(save)     \
  X(scene3d) X(is_3d)                                                                           \
  X(view_preset) X(zoom) X(rotate) X(roll) X(home) X(pan_fraction) X(_apply_camera)             \
  X(particles_running) X(toggle_particles) X(stop_particles) X(apply_theme) X(gl_wanted)        \
  X(pack) X(pack_forget)

// The view in the main window's stage, as the other modules reach it.
class ViewerRef : public ObjRef {
 public:
  using ObjRef::ObjRef;

  KX_VIEWER_VALUES(KX_REF_VALUE)
  KX_VIEWER_COMMANDS(KX_REF_COMMAND)
};

// The design workspace of the Geometry step (design.Workspace), as the main window and the
// Geometry panel reach it.
#define KX_WORKSPACE_VALUES(X)                                                                  \
  X(mode)    /* "model", "sketch", "plane", "property" or "drawing" */                          \
  X(editor)  /* the sketch editor open, or None */                                              \
  X(prop)    /* the property panel of the feature being made or edited, or None */              \
  X(sheet)   /* the drawing sheet shown, or None */

#define KX_WORKSPACE_COMMANDS(X)                                                                \
  X(open)          /* builds it into the Geometry panel */                                      \
  X(close)         /* gives the stage, outline and toolbar back */                              \
  X(view)          /* shows the part in the viewer */                                           \
  X(tab_changed)   /* switches between the model and its drawings */                            \
  X(cancel_plane)  /* ends the choice of a sketch plane */                                      \
  X(new_sketch)                                                                                 \
  X(show_property) /* builds the open property panel into the inspector again */                \
  X(close_drawing) /* leaves the drawing sheet for the model */

class WorkspaceRef : public ObjRef {
 public:
  using ObjRef::ObjRef;

  KX_WORKSPACE_VALUES(KX_REF_VALUE)
  KX_WORKSPACE_COMMANDS(KX_REF_COMMAND)
};

// The step panel shown in the inspector (panels.Panel and the step panels), as the main window
// and the design workspace reach it.
#define KX_PANEL_VALUES(X)                                                                      \
  X(title)      /* the heading the rail gave it */                                              \
  X(progress)   /* the Solve step's progress bar */                                             \
  X(status)     /* the Solve step's status line */                                              \
  X(solve_btn)  /* the Solve step's Solve button */                                             \
  X(stop_btn)   /* the Solve step's Stop button */                                              \
  X(play)       /* the Results step's particle button */

#define KX_PANEL_COMMANDS(X)                                                                    \
  X(build)         /* builds the panel into the inspector's form */                             \
  X(view)          /* shows the step's picture in the viewer */                                 \
  X(save)          /* stores its fields in the project */                                       \
  X(refresh)       /* shows the step again, without saving */                                   \
  X(leave)         /* the step is left */                                                       \
  X(edit_shape_at) /* opens a shape of the Geometry step's list */

class PanelRef : public ObjRef {
 public:
  using ObjRef::ObjRef;

  KX_PANEL_VALUES(KX_REF_VALUE)
  KX_PANEL_COMMANDS(KX_REF_COMMAND)

  // The Geometry step's design workspace (when it has one).
  WorkspaceRef ws() const { return obj_.attr("ws"); }
  WorkspaceRef ws_or(const Obj& fallback) const { return obj_.attr_or("ws", fallback); }
};

class AppRef : public ObjRef {
 public:
  using ObjRef::ObjRef;

  // The App that a panel, dialog or workspace keeps as its `app`.
  static AppRef of(const Obj& holder) { return AppRef(holder.attr("app")); }
  // Likewise, or None when the holder has none (an editor opened without a main window).
  static AppRef of_or_none(const Obj& holder) { return AppRef(holder.attr_or("app", py::none())); }

  KX_APP_VALUES(KX_REF_VALUE)
  KX_APP_COMMANDS(KX_REF_COMMAND)
  ViewerRef viewer() const { return obj_.attr("viewer"); }
  PanelRef panel() const { return obj_.attr("panel"); }  // the step panel shown, or None
  PanelRef panel_or(const Obj& fallback) const { return obj_.attr_or("panel", fallback); }

  Obj design_cache_or(const Obj& fallback) const { return obj_.attr_or(APP_DESIGN_CACHE, fallback); }
  void set_design_cache(const Obj& value) const { obj_.setattr(APP_DESIGN_CACHE, value); }
  template <class... A>
  Obj note_file(A&&... args) const {
    return obj_.attr(APP_NOTE_FILE)(std::forward<A>(args)...);
  }
};

// The Python names of the members above, in the order written.
inline constexpr const char* APP_CONTRACT[] = {"viewer", "panel", KX_APP_VALUES(KX_REF_NAME) KX_APP_COMMANDS(KX_REF_NAME)
                                                   APP_DESIGN_CACHE, APP_NOTE_FILE};
inline constexpr const char* VIEWER_CONTRACT[] = {KX_VIEWER_VALUES(KX_REF_NAME) KX_VIEWER_COMMANDS(KX_REF_NAME)};

}  // namespace kx::gui
