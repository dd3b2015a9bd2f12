// The main window's state: the constructor, which sets up what the window holds (the project,
// its mesh and result with their keys, the undo history, the solver's process, the work folder)
// and builds the window with the blank project; and where the window opens on the screen.
#include "app.hpp"
#include "kernel/layout.hpp"
#include "kx_workdirs.hpp"

using namespace kx::py;

namespace kx::app {
namespace {

// The start-up line: the version and where Gmsh is.
Obj startup_line() {
  Obj m = mod();
  Obj gmsh = m.attr("find_gmsh")();
  Obj where = gmsh.truthy() ? gmsh : str(gui::tr("not found (needed for built and imported geometry)"));
  std::string line = gui::tr("Kelmora {v}. Gmsh: {gmsh}", "v"_a = m.attr("__version__"), "gmsh"_a = where)
                         .as<std::string>();
  if (!m.attr("gmsh_api_available")().truthy()) line += gui::tr("; mapped meshing needs the gmsh Python package");
  return str(line + ".");
}

}  // namespace

void add_state(Class& c) {
  c.def(
      "__init__", "self, root, settings=None, styled=False",
      [](Args& a) -> Obj {
        Obj self = a.self(), root = a["root"], m = mod();
        self.setattr("root", root);
        Obj settings = a["settings"].is_none() ? m.attr("S").attr("load")() : a["settings"];
        self.setattr("settings", settings);
        if (!a["styled"].truthy()) m.attr("apply_look")(root, settings, "matplotlib"_a = true);
        Obj scale = builtin("float")(settings.attr("get")("ui_scale", 1.0));
        self.setattr("icons", m.attr("Icons")(root, scale));
        m.attr("set_pixel_scale")(root, scale);
        // The sketch editor picks within 8 pixels at 96 dpi, whatever the screen.
        import("kelmora.gui.sketchpad").setattr("PICK_PX", floating(8.0 * gui::px_factor()));

        Obj P = m.attr("P");
        self.setattr("project", P.attr("new_project")());
        self.setattr("path", none());
        self.setattr("dirty", false_());
        for (const char* name : {"mesh", "mesh_spec", "mesh_key", "mesh_quality", "result", "result_key", "result_mesh",
                                 "_solve_mesh"})
          self.setattr(name, none());
        self.setattr("view_state", dict());
        self.setattr("selected_set", none());
        self.setattr("step", str("analysis"));
        self.setattr("panel", none());
        for (const char* name : {"proc", "msgq", "stop_event"}) self.setattr(name, none());
        self.setattr("_spare", none());  // the solver process waiting for the next run
        self.setattr("_shut", false_());  // shut down: no solver process is started ahead any more
        self.setattr("meshing", false_());
        self.setattr("_mesh_run", none());  // the stop event of the running meshing
        self.setattr("read_run", none());  // the stop event of a part being read, and its thread
        self.setattr("read_thread", none());
        self.setattr("_mesh_thread", none());
        set_solve_status(self, gui::N_("Ready."));
        self.setattr("_outcomes", dict());  // how the last meshing and solve ended (outcome)
        self.setattr("_mesh_failed", false_());  // a meshing failed since the result was made
        self.setattr("_part_failed", false_());  // the part could not be built by the last meshing
        self.setattr("residuals", list());
        self.setattr("_res_drawn", 0.0);
        self.setattr("undo_stack", list());
        self.setattr("redo_stack", list());
        self.setattr("_snapshot", none());
        self.setattr("_snapshot_key", str(""));
        self.setattr("_undo_field", none());  // the field whose writes make the last undo step
        self.setattr("_saved_key", none());   // the project as last loaded or saved
        self.setattr("fullscreen", false_());
        Obj tempfile = import("tempfile");
        self.setattr("work", work_folder("kelmora_gui_"));
        // Whatever way the interpreter ends, the work folder goes with it; a run killed outright
        // leaves it, and the next run removes it (each folder names its run's process).
        import("atexit").attr("register")(import("shutil").attr("rmtree"), self.attr("work"), "ignore_errors"_a = true);
        {
          const std::string work = self.attr("work").as<std::string>();
          const std::string tmp = tempfile.attr("gettempdir")().as<std::string>();
          for (const char* prefix : parity::kWorkFolderPrefixes) parity::sweep_dead_work_folders(tmp, prefix, work);
        }

        self.attr("_restore_geometry")();
        self.attr("_build")();
        self.attr("load_project")(P.attr("new_project")(), none());
        gui::AppRef(self).viewer().message(
            gui::tr("Start from an example"),
            gui::tr("Pick one in the inspector on the right, or set up your own model step by step:\n"
                    "analysis, geometry, mesh, material, loads, solve."));
        self.attr("log")(startup_line());
        self.setattr("_unread", 0LL);
        self.attr("_sync_panel_buttons")();
        self.attr("sync_running")();
        root.attr("protocol")("WM_DELETE_WINDOW", gui::callable([self](const std::vector<Obj>&) -> Obj {
                                self.attr("quit")();
                                return none();
                              }));
        return none();
      },
      "Makes the main window in the Tk root window with the blank project. settings: the\n"
      "settings dictionary (None: loaded); styled: the look is applied already.");

  c.def(
      "_restore_geometry", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), root = self.attr("root");
        Obj stored = self.attr("settings").attr("get")("geometry");
        std::string text = stored.is_none() ? std::string() : builtin("str")(stored).as<std::string>();
        long long sw = root.attr("winfo_screenwidth")().as<long long>();
        long long sh = root.attr("winfo_screenheight")().as<long long>();
        Placement p = place_window(text, sw, sh);
        root.attr("geometry")(p.geometry);
        root.attr("minsize")(p.min_w, p.min_h);
        return none();
      },
      "Sizes and places the window: the stored geometry when its size fits this screen (its\n"
      "position moved onto the screen when it would leave the window out of reach), else a\n"
      "size from the screen's.");
}

}  // namespace kx::app
