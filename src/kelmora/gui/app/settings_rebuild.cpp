// Changed settings take effect at once: apply_settings stores and saves them, applies the
// look, and either updates the window in place or, when the theme, accent, interface size or
// language changed, builds every widget of the window anew (_rebuild) while the project,
// mesh, result, messages, the prompt's namespace and history, the step and the running
// solver stay. Also the commands that open Preferences and the command search.
#include "steps.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::app {
namespace {

constexpr const char* kLookKeys[] = {"theme", "accent", "ui_scale", "language"};

Obj value_of(const Obj& d, const char* key) { return d.attr("get")(key); }

// Calls method on every window of the root that has it: the open Preferences dialogs, which
// hold what the user changed in them before the settings change (_before_settings) and show
// the new settings afterwards (show_settings).
void tell_open_windows(const Obj& root, const char* method) {
  for (const Obj& child : to_vector(builtin("list")(root.attr("winfo_children")()))) {
    Obj fn = child.attr_or(method, none());
    if (!fn.is_none()) gui::tcl_guard([&] { fn(); });
  }
}

}  // namespace

void add_rebuild(Class& c) {
  c.def(
      "preferences", "self",
      [](Args& a) -> Obj {
        import("kelmora.gui.preferences").attr("Preferences")(a.self());
        return none();
      },
      "Opens the Preferences dialog; it applies what the user chooses through apply_settings.");

  c.def(
      "search_commands", "self",
      [](Args& a) -> Obj {
        a.self().attr("command_search").attr("focus")();
        return none();
      },
      "Gives the toolbar's command search the keyboard and opens its list.");

  c.def(
      "set_theme", "self, theme",
      [](Args& a) -> Obj {
        Obj self = a.self(), s = import("copy").attr("deepcopy")(self.attr("settings"));
        s.set_item("theme", a["theme"]);
        self.attr("apply_settings")(s);
        return none();
      },
      "Applies the settings with another theme ('light', 'dark' or 'contrast').");

  c.def(
      "apply_settings", "self, new",
      [](Args& a) -> Obj {
        Obj self = a.self(), fresh = a["new"];
        tell_open_windows(self.attr("root"), "_before_settings");
        gui::PanelRef panel = gui::AppRef(self).panel();
        if (!panel.is_none()) gui::tcl_guard([&] { panel.save(); });
        // An open feature panel keeps what is typed in it: read in the units it was typed in,
        // it is laid out again in the new ones below.
        gui::WorkspaceRef open_ws = workspace_of(self);
        Obj prop = open_ws.is_none() || !equals(open_ws.mode(), "property") ? none() : open_ws.prop_or(none());
        if (!prop.is_none())
          gui::tcl_guard([&] {
            try {
              prop.attr("read")(false_());
            } catch (const error_already_set&) {
              if (!clear_error_if(PyExc_ValueError)) throw;
            }
          });
        Obj old = self.attr("settings");
        bool rebuild = false;
        for (const char* key : kLookKeys)
          if (!(value_of(old, key) == value_of(fresh, key))) {
            rebuild = true;
            break;
          }
        if (!(value_of(old, "units") == value_of(fresh, "units"))) {
          Obj view = fresh["view"];
          view.set_item("range", "auto");
          view.set_item("vmin", "");
          view.set_item("vmax", "");
        }
        // A new default display style (Preferences) shows at once on the result on show.
        if (!(value_of(old["view"], "style") == value_of(fresh["view"], "style")))
          self.attr("view_state").attr("pop")("style", none());
        // The 3D view keeps its orientation through the change, also when the window is built anew.
        Obj angles = gui::AppRef(self).viewer().camera().attr("angles")();
        self.setattr("settings", fresh);
        save_settings(self);
        self.setattr("style", mod().attr("apply_look")(self.attr("root"), fresh, "matplotlib"_a = true));
        bool reopen_drawing = false;
        if (rebuild && workspace_busy(self) && equals(workspace_of(self).mode(), "drawing")) {
          // The drawing keeps its settings when closed: it is closed, and opened again in the
          // window built anew, so that everything shows the new look and language at once.
          workspace_of(self).close_drawing();
          reopen_drawing = true;
        }
        if (rebuild && workspace_busy(self)) {
          // Building the window anew would close an open sketch or property panel unsaved: the
          // new look waits until the step is next shown.
          self.setattr("_rebuild_pending", true_());
          self.attr("log")(gui::tr("The new look is applied when the sketch or the feature's settings are closed."));
          rebuild = false;
        }
        if (rebuild) {
          self.attr("_rebuild")();
          gui::WorkspaceRef ws = workspace_of(self);
          if (reopen_drawing && !ws.is_none()) ws.tab_changed("drawing");
        } else {
          gui::ViewerRef viewer = gui::AppRef(self).viewer();
          viewer.set_view(fresh["view"]);
          viewer.apply_theme();
          self.attr("show_step")(self.attr("step"), "save"_a = false);
          // An open sketch stays as it is, but says its lengths and dimensions in the new units
          // at once: it reads what is typed in them from now on.
          gui::WorkspaceRef ws = workspace_of(self);
          Obj editor = ws.is_none() ? none() : ws.editor_or(none());
          if (!editor.is_none() && equals(ws.mode(), "sketch"))
            gui::tcl_guard([&] {
              editor.attr("redraw")();
              editor.attr("update_status")();
            });
          // An open feature panel shows its lengths in the new units.
          if (!prop.is_none() && !ws.is_none() && equals(ws.mode(), "property") && ws.prop_or(none()).is(prop))
            gui::tcl_guard([&] { ws.show_property(); });
          Obj var = self.attr_or("free_rotation", none());
          if (!var.is_none())
            var.attr("set")(equals(fresh["view"].attr("get")("orbit"), "free"));
        }
        gui::ViewerRef v = gui::AppRef(self).viewer();
        v.camera().attr("set_view")(angles[0], angles[1], angles[2]);
        gui::tcl_guard([&] {
          if (v.gl_active_or(false_()).truthy()) v.gl().attr("redraw")();
          else if (!v.ax().is_none()) v._apply_camera();
        });
        self.attr("update_status")();
        tell_open_windows(self.attr("root"), "show_settings");
        return none();
      },
      "Makes new (a settings dictionary, not the one in use) the settings: saved, the look\n"
      "applied, and the window updated in place or built anew when the theme, accent,\n"
      "interface size or language changed; the 3D view keeps its orientation.");

  c.def(
      "_rebuild", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), root = self.attr("root"), m = mod();
        self.setattr("_rebuild_pending", false_());
        Obj dump = self.attr("msg").attr("dump")("1.0", "end-1c", "text"_a = true, "tag"_a = true);
        Obj shell = self.attr("shell");
        Obj ns = shell.attr("ns"), history = shell.attr("history");
        gui::AppRef(self).viewer().stop_particles();
        gui::PanelRef panel = gui::AppRef(self).panel();
        if (!panel.is_none()) gui::tcl_guard([&] { panel.leave(); });
        self.setattr("panel", none());
        Obj toplevel = tk().attr("Toplevel");
        for (const Obj& child : to_vector(builtin("list")(root.attr("winfo_children")())))
          if (!child.isinstance(toplevel)) child.attr("destroy")();
        Obj scale = builtin("float")(self.attr("settings").attr("get")("ui_scale", 1.0));
        self.setattr("icons", m.attr("Icons")(root, scale));
        self.attr("_build")();
        Obj fresh = self.attr("shell");
        fresh.setattr("ns", ns);
        fresh.setattr("history", history);

        Obj msg = self.attr("msg");
        msg.attr("configure")("state"_a = "normal");
        Obj open = list();
        for (const Obj& entry : to_vector(dump)) {
          std::vector<Obj> kvi = gui::unpack(entry, 3);
          if (equals(kvi[0], "tagon")) {
            append(open, kvi[1]);
          } else if (equals(kvi[0], "tagoff")) {
            if (open.contains(kvi[1])) open.attr("remove")(kvi[1]);
          } else if (equals(kvi[0], "text")) {
            Obj tags = list();
            for (const Obj& t : to_vector(open))
              if (!equals(t, "sel")) append(tags, t);
            msg.attr("insert")("end", kvi[1], builtin("tuple")(tags));
          }
        }
        msg.attr("see")("end");
        msg.attr("configure")("state"_a = "disabled");
        Obj residuals = self.attr("_draw_residuals");
        // Drawn at once, past the plot's rate limit where it has one.
        if (import("inspect").attr("signature")(residuals).attr("parameters").contains("force")) residuals("force"_a = true);
        else residuals();
        self.attr("update_title")();
        self.attr("show_step")(self.attr("step"), "save"_a = false);
        self.attr("sync_running")();
        return none();
      },
      "Builds every widget of the window anew for the settings in force, keeping messages,\n"
      "the prompt's namespace and history, the step, and all that is not a widget.");
}

}  // namespace kx::app
