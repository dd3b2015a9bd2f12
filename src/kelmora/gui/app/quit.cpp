// Quitting the desktop program: both questions (a running solve, unsaved changes) are asked
// before anything is stopped, so a cancelled quit leaves everything running; then the window
// layout goes into the settings, the view's animation stops, `shutdown` ends the meshing's
// gmsh and the solver and removes the work folder (start.main calls it on SIGTERM too), and
// the root window is destroyed, which ends the main loop of start.main.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {

namespace {

// Stores the window's geometry and the unscaled widths of the unfolded side panels, and saves
// the settings. A Tk error anywhere ends it silently.
void remember_layout(const Obj& self) {
  Obj root = self.attr("root"), s = self.attr("settings"), pane = self.attr("main_pane");
  gui::tcl_guard([&] {
    if (!self.attr("fullscreen").truthy() && equals(root.attr("state")(), "normal"))
      s.set_item("geometry", root.attr("geometry")());
    double f = gui::px_factor();
    // A panel that gave way to the view in a narrow window keeps the width the user wants.
    Obj wants = self.attr_or("_panel_wants", none()), given = self.attr_or("_panel_given", none());
    auto width = [&](long long k, double now) {
      return wants.is_none() || given.is_none() || to_float(given[k]) != now ? now : to_float(wants[k]);
    };
    if (self.attr("side_shown")().truthy()) {
      double w = width(0, to_float(pane.attr("sashpos")(0))) / f;
      if (w >= 160 && w <= 600) s.set_item("side_width", static_cast<long long>(w));
    }
    if (self.attr("inspector_shown")().truthy()) {
      long long n = pane.attr("panes")().len();
      double w = width(1, to_float(pane.attr("winfo_width")()) - to_float(pane.attr("sashpos")(n - 2))) / f;
      if (w >= 240 && w <= 900) s.set_item("inspector_width", static_cast<long long>(w));
    }
    import("kelmora.gui.settings").attr("save")(s);
  });
}

// The recovery copy of unsaved work in the settings folder, and the note beside it of the
// file the work belongs to.
Obj recovery_file(const char* name) {
  return import("os.path").attr("join")(import("kelmora.gui.settings").attr("home")(), name);
}
constexpr const char* kRecoveryProject = "recovery.kelmora";
constexpr const char* kRecoveryNote = "recovery.json";

void drop_recovery() {
  for (const char* name : {kRecoveryProject, kRecoveryNote}) {
    try {
      import("os").attr("remove")(recovery_file(name));
    } catch (const error_already_set&) {
      if (!clear_error_if(PyExc_OSError)) throw;
    }
  }
}

}  // namespace

void add_recovery(Class& c) {
  c.def(
      "keep_recovery", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (!self.attr_or("dirty", false_()).truthy()) return false_();
        Obj home = import("kelmora.gui.settings").attr("home")();
        import("os").attr("makedirs")(home, "exist_ok"_a = true);
        Obj note = dict();
        Obj path = self.attr_or("path", none());
        note.set_item("path", path.truthy() ? import("os").attr("fspath")(path) : none());
        import("kelmora.gui.project").attr("save")(self.attr("project"), recovery_file(kRecoveryProject));
        write_text_atomic(recovery_file(kRecoveryNote), json_dumps(note, -1, false));
        return true_();
      },
      "Keeps the open project's unsaved changes as a recovery copy in the settings folder, which\n"
      "offer_recovery offers at the next start; True when there were changes to keep. Asks\n"
      "nothing and touches no window (it runs while the program is being ended).");

  c.def(
      "offer_recovery", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), os_path = import("os.path");
        Obj copy = recovery_file(kRecoveryProject);
        if (!os_path.attr("isfile")(copy).truthy()) return false_();
        Obj note = read_json_file(recovery_file(kRecoveryNote));
        Obj path = !note.is_null() && PyDict_Check(note.get()) ? get(note, "path", none()) : none();
        if (!PyUnicode_Check(path.get())) path = none();
        Obj p;
        try {
          p = mod().attr("P").attr("load")(copy);
        } catch (const error_already_set&) {
          Obj e = take_error_if({PyExc_OSError, PyExc_ValueError, PyExc_MemoryError});
          if (e.is_null()) throw;
          drop_recovery();
          self.attr("log")(gui::tr("The recovery copy of unsaved work could not be read: {e}", "e"_a = gui::file_error_text(e, false)), "err");
          return false_();
        }
        Obj name = gui::project_name(p);
        Obj answer = mod().attr("messagebox").attr("askyesno")(
            str(gui::tr("Recover unsaved work")),
            gui::tr("Kelmora was ended before the changes to '{name}' were saved. Open them again?", "name"_a = name),
            "parent"_a = self.attr("root"));
        // A program ended meanwhile (SIGTERM closes the question as if cancelled) kept nothing
        // of this work, which was not yet the window's: the copy stays for the next start,
        // where it went for good.
        auto ending = [&] { return self.attr_or("_shut", false_()).truthy(); };
        if (ending()) return false_();
        if (!answer.truthy()) {
          drop_recovery();
          return false_();
        }
        // The file it belongs to may have changed since: the recovered work is saved through a
        // question, never over it unasked.
        self.attr("load_project")(p, none());
        self.setattr("dirty", true_());
        // Ended while it opened, the same; from here on an end keeps the window's work anew.
        if (ending()) return true_();
        drop_recovery();
        self.attr("update_title")();
        self.attr("log")(gui::tr("Recovered the unsaved changes to '{name}'.", "name"_a = name), "ok");
        if (!path.is_none()) self.attr("log")(gui::tr("They were made to {path}.", "path"_a = path));
        return true_();
      },
      "At start: when the last run was ended with unsaved changes (keep_recovery), asks whether\n"
      "to open them, as a project not yet saved; the recovery copy goes once answered, and stays\n"
      "when the program is ended meanwhile. True when they were opened.");
}

void add_quit(Class& c) {
  c.def(
      "quit", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), root = self.attr("root"), proc = self.attr_or("proc", none());
        bool running = !proc.is_none() && proc.attr("is_alive")().truthy();
        if (running && !import("tkinter.messagebox")
                            .attr("askyesno")(gui::tr("Quit"), gui::tr("The solver is still running. Stop it and quit?"),
                                              "parent"_a = root)
                            .truthy())
          return none();
        Obj discard = self.attr_or("confirm_discard", none());
        if (!discard.is_none() && !discard().truthy()) return none();
        remember_layout(self);
        gui::AppRef(self).viewer().stop_particles();
        self.attr("shutdown")();
        root.attr("destroy")();
        return none();
      },
      "Ends the program: asks before stopping a running solve and about unsaved changes, then\n"
      "stops the solver, stores the window layout, removes the work folder and closes the window.");
}

void add_shutdown(Class& c) {
  c.def(
      "shutdown", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // A part's read ends its gmsh within 0.1 s of the stop, as the meshing does.
        Obj reading = self.attr_or("read_run", none()), reader = self.attr_or("read_thread", none());
        if (!reading.is_none()) reading.attr("set")();
        if (!reader.is_none() && reader.attr("is_alive")().truthy()) reader.attr("join")(10.0);
        Obj stop = self.attr_or("_mesh_run", none()), thread = self.attr_or("_mesh_thread", none());
        if (!stop.is_none()) stop.attr("set")();
        // The worker ends its gmsh within 0.1 s of the stop and then removes its run folder.
        if (!thread.is_none() && thread.attr("is_alive")().truthy()) thread.attr("join")(10.0);
        // The part previews, mass properties and drawing layouts end their gmsh too.
        import("kelmora.gui.design").attr("stop_workers")();
        Obj proc = self.attr_or("proc", none());
        if (!proc.is_none() && proc.attr("is_alive")().truthy()) {
          proc.attr("terminate")();
          proc.attr("join")(5.0);
          if (proc.attr("is_alive")().truthy()) proc.attr("kill")();
        }
        // The solver process waiting for the next run goes too, and no other is started.
        self.setattr("_shut", true_());
        end_spare_solver(self);
        import("shutil").attr("rmtree")(self.attr("work"), "ignore_errors"_a = true);
        return none();
      },
      "Ends what runs for the window (a part's read, the meshing's gmsh, the gmsh runs of part previews and\n"
      "drawing layouts, the solver process and the one waiting for the next run) and removes the work folder with every mesh made\n"
      "in it; the window itself stays.");
}

}  // namespace kx::app
