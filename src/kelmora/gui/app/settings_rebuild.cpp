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
        Obj self = a.self(), fresh = a["new"], panel = self.attr("panel");
        if (!panel.is_none()) gui::tcl_guard([&] { panel.attr("save")(); });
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
        Obj angles = self.attr("viewer").attr("camera").attr("angles")();
        self.setattr("settings", fresh);
        save_settings(self);
        self.setattr("style", mod().attr("apply_look")(self.attr("root"), fresh, "matplotlib"_a = true));
        bool reopen_drawing = false;
        if (rebuild && workspace_busy(self) && equals(workspace_of(self).attr("mode"), "drawing")) {
          // The drawing keeps its settings when closed: it is closed, and opened again in the
          // window built anew, so that everything shows the new look and language at once.
          workspace_of(self).attr("close_drawing")();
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
          Obj ws = workspace_of(self);
          if (reopen_drawing && !ws.is_none()) ws.attr("tab_changed")("drawing");
        } else {
          Obj viewer = self.attr("viewer");
          viewer.setattr("view", fresh["view"]);
          viewer.attr("apply_theme")();
          self.attr("show_step")(self.attr("step"), "save"_a = false);
          // An open sketch stays as it is, but says its lengths and dimensions in the new units
          // at once: it reads what is typed in them from now on.
          Obj ws = workspace_of(self);
          Obj editor = ws.is_none() ? none() : ws.attr_or("editor", none());
          if (!editor.is_none() && equals(ws.attr("mode"), "sketch"))
            gui::tcl_guard([&] {
              editor.attr("redraw")();
              editor.attr("update_status")();
            });
          Obj var = self.attr_or("free_rotation", none());
          if (!var.is_none())
            var.attr("set")(equals(fresh["view"].attr("get")("orbit"), "free"));
        }
        Obj v = self.attr("viewer");
        v.attr("camera").attr("set_view")(angles[0], angles[1], angles[2]);
        gui::tcl_guard([&] {
          if (v.attr_or("gl_active", false_()).truthy()) v.attr("gl").attr("redraw")();
          else if (!v.attr("ax").is_none()) v.attr("_apply_camera")();
        });
        self.attr("update_status")();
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
        self.attr("viewer").attr("stop_particles")();
        Obj panel = self.attr("panel");
        if (!panel.is_none()) gui::tcl_guard([&] { panel.attr("leave")(); });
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
