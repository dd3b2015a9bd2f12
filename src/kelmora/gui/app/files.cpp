// The project's life: replacing it (always through load_project, which drops everything made
// from the old one), asking before unsaved changes go, saving, the recent files and the last
// folder, and what the welcome and New project windows chose.
#include "app.hpp"
#include "steps.hpp"

using namespace kx::py;

namespace kx::app {

void collect_ended_solve(const Obj& self);
void save_panel_quietly(const Obj& self);
std::string project_file_stem(const Obj& name);

namespace {

Obj initial_dir(const Obj& self) {
  Obj d = self.attr("settings").attr("get")("last_dir", "");
  return d.truthy() ? d : none();
}

// The face naming window lists the numbered faces of the old project's mesh: left open, it
// wrote their numbers into the project that replaced it. It goes with the old project.
void close_face_dialogs(const Obj& self) {
  Obj cls = mod().attr("panels").attr_or("FaceDialog", none());
  if (cls.is_none()) return;
  bool closed = false;
  for (const Obj& child : to_vector(builtin("list")(self.attr("root").attr("winfo_children")())))
    if (child.isinstance(cls)) {
      gui::tcl_guard([&] { child.attr("destroy")(); });
      closed = true;
    }
  if (closed) gui::tcl_guard([&] { gui::AppRef(self).viewer().set_pick(none()); });
}

bool refuse(const Obj& self) {
  return self.attr("busy")().truthy() || !self.attr("confirm_discard")().truthy();
}

// A project file of more than a few megabytes takes seconds to read: it is read off the Tk
// thread, the window painting and saying the read, and Stop or Escape give it up.
constexpr long long kLargeProjectBytes = 4LL << 20;

bool large_project(const Obj& path) {
  try {
    return import("os.path").attr("getsize")(path).as<long long>() > kLargeProjectBytes;
  } catch (const error_already_set&) {
    if (!clear_error_if(PyExc_OSError) && !clear_error_if(PyExc_ValueError)) throw;
    return false;  // the read itself says what is wrong
  }
}

// What reading a large project file gives: the project and the history's first entry (a
// private copy and its key), all made on the reading thread, which takes turns with the
// window's so that it keeps drawing, and gives up soon after Stop or Escape.
struct LargeRead {
  Obj project, history;  // null when the read was given up
};

// P.load and the history on the reading thread; an empty LargeRead when Stop or Escape gave
// the read up. Its error is raised here, as the read on this thread raises it.
LargeRead read_large_project(const Obj& self, const Obj& path, const Obj& notes) {
  Obj outcome = dict(), stop = import("threading").attr("Event")();
  Obj read = gui::callable(
      [path, notes, outcome, stop](const std::vector<Obj>&) -> Obj {
        try {
          Obj p = mod().attr("P").attr("load")(path, "notes"_a = notes, "stop"_a = stop);
          Yielding turns(stop);
          Obj history = tuple({data_copy(p), mod().attr("_key")(p)});
          outcome.set_item("project", p);
          outcome.set_item("history", history);
        } catch (const error_already_set&) {
          outcome.set_item("error", take_error());
        }
        return none();
      },
      "read_project");
  Obj file = import("os.path").attr("basename")(import("os").attr("fspath")(path));
  Obj out = mod().attr("panels").attr("read_in_background")(self, file, read, stop);
  if (out["stopped"].truthy()) return {};
  // No thread could be started (no memory left for its stack): read here, as a small file is.
  if (out.contains("error")) return {mod().attr("P").attr("load")(path, "notes"_a = notes), none()};
  if (outcome.contains("error")) {
    Obj e = outcome["error"];
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(e.get())), e.get());
    throw error_already_set();
  }
  return {outcome["project"], outcome["history"]};
}

}  // namespace

void add_files(Class& c) {
  c.def(
      "load_project", "self, p, path, stamp=None, history=None",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // What the file was when it was read: a save compares the file on disk with it.
        Obj stamp = a["stamp"];
        if (stamp.is_none() && !a["path"].is_none()) stamp = mod().attr("P").attr("file_stamp")(a["path"]);
        self.setattr("_disk", stamp);
        // An ended run still unread is read first, so its messages never land on the new project.
        collect_ended_solve(self);
        close_face_dialogs(self);
        self.setattr("project", mod().attr("P").attr("upgrade")(a["p"]));
        self.setattr("path", a["path"]);
        self.setattr("dirty", false_());
        for (const char* name : {"mesh", "mesh_spec", "mesh_key", "mesh_quality", "result", "result_key", "result_mesh",
                                 "_solve_mesh"})
          self.setattr(name, none());
        // The old project's "Mesh ready." or "Solved in ..." would stand beside "No mesh", and
        // a hint about its part ("falls into 2 separate solids") under the new one.
        set_solve_status(self, gui::N_("Ready."));
        self.setattr("_outcomes", dict());
        self.setattr("_mesh_failed", false_());
        self.setattr("_part_failed", false_());
        self.attr("hint")("");
        self.setattr("view_state", dict());
        self.setattr("selected_set", none());
        self.setattr("residuals", list());
        self.attr("_draw_residuals")("force"_a = true);
        Obj history = a["history"];
        self.attr("_reset_undo")(history);
        self.attr("_mark_saved")(history.is_none() ? none() : history[1]);
        self.attr("update_title")();
        self.attr("show_step")("analysis", "save"_a = false);
        return none();
      },
      "Makes the project p (upgraded in place) the open one, from the file path (None: none)\n"
      "whose stamp (project.file_stamp) was stamp when it was read (None: taken now); the mesh,\n"
      "the result and the history of the old project go. history: (a private copy, its _key) of\n"
      "p as read, when the reader has made them.");

  c.def(
      "confirm_discard", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // An open sketch or feature panel holds work the project does not have yet: saving
        // could not keep it, so it is given up only when the user says so.
        gui::WorkspaceRef ws = workspace_of(self);
        Obj mode = ws.is_none() ? none() : ws.mode_or(none());
        if ((equals(mode, "sketch") && !ws.editor_or(none()).is_none()) ||
            (equals(mode, "property") && !ws.prop_or(none()).is_none())) {
          Obj drop = mod().attr("messagebox").attr("askyesno")(
              str(gui::tr("Not kept yet")),
              str(gui::tr("The open sketch or feature is not in the project yet: Exit sketch, then OK keeps it. Drop it "
                 "and go on?")),
              "parent"_a = self.attr("root"));
          if (!drop.truthy()) return false_();
        }
        if (!gui::AppRef(self).panel().is_none()) {
          save_panel_quietly(self);
          self.attr("_remember")();
        }
        if (!self.attr("dirty").truthy()) return true_();
        Obj answer = mod().attr("messagebox").attr("askyesnocancel")(
            str(gui::tr("Save changes?")),
            gui::tr("Save changes to '{name}' first?", "name"_a = gui::project_name(self.attr("project"))),
            "parent"_a = self.attr("root"));
        if (answer.is_none()) return false_();
        if (answer.truthy()) return boolean(self.attr("save_project")().truthy());
        return true_();
      },
      "True when the open project may be replaced: nothing unsaved, saved now, or the user\n"
      "chose to drop the changes.");

  c.def(
      "new_project", "self, first_run=False",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (self.attr("busy")().truthy()) return none();
        Obj choice = import("kelmora.gui.starter").attr("StarterDialog")(self, a["first_run"]).attr("run")();
        save_settings(self);
        if (choice.is_none()) return none();
        Obj kind = choice[0];
        if (equals(kind, "example")) return self.attr("open_template")(choice[1]), none();
        if (equals(kind, "tutorial")) return self.attr("start_tutorial")(choice[1]), none();
        if (!self.attr("confirm_discard")().truthy()) return none();
        self.attr("load_project")(mod().attr("P").attr("new_project")(choice[1], choice[2]), none());
        gui::AppRef(self).viewer().message(str(gui::tr("New project")),
                                            str(gui::tr("Work down the steps on the left, starting with the geometry.")));
        self.attr("log")(str(gui::tr("New project.")));
        self.attr("show_step")("geometry");
        return none();
      },
      "Opens the New project window and starts what it chose.");

  c.def(
      "start_window", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (self.attr("busy")().truthy()) return none();
        Obj choice = import("kelmora.gui.welcome").attr("Welcome")(self).attr("run")();
        save_settings(self);
        if (equals(choice, "draw")) self.attr("new_drawing")();
        else if (equals(choice, "import")) self.attr("new_drawing")("import_cad"_a = true);
        else if (equals(choice, "example")) self.attr("new_project")("first_run"_a = true);
        else if (equals(choice, "open")) self.attr("open_project")();
        else if (PyTuple_Check(choice.get()) && choice.len() == 2 && equals(choice[0], "recent"))
          self.attr("open_project")(choice[1]);
        return none();
      },
      "Opens the welcome window and carries out its choice.");

  c.def(
      "new_drawing", "self, import_cad=False",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (refuse(self)) return none();
        bool cad = a["import_cad"].truthy();
        Obj p = mod().attr("P").attr("new_project")("static", 3);
        p["geometry"].set_item("source", "build");
        self.attr("load_project")(p, none());
        self.attr("log")(cad ? str(gui::tr("New project from a CAD part.")) : str(gui::tr("New drawing.")));
        self.attr("go_step")("geometry");
        gui::PanelRef panel = gui::AppRef(self).panel();
        gui::WorkspaceRef ws = panel.is_none() ? none() : panel.ws_or(none()).obj();
        Obj root = self.attr("root");
        if (cad) {
          gui::after(root, 50, gui::callable([self](const std::vector<Obj>&) -> Obj {
                       return self.attr("import_dialog")();
                     }, "import_later"));
        } else if (!ws.is_none()) {
          gui::after(root, 50, gui::callable([ws](const std::vector<Obj>&) -> Obj {
                       if (equals(ws.mode(), "model")) ws.new_sketch();
                       return none();
                     }, "sketch_later"));
        }
        return none();
      },
      "Starts a new 3D part built from features: with a first sketch, or by importing a CAD part.");

  c.def(
      "start_tutorial", "self, i",
      [](Args& a) -> Obj {
        Obj self = a.self(), old = self.attr_or("_tutorial", none());
        if (!old.is_none()) gui::tcl_guard([&] { old.attr("destroy")(); });
        self.setattr("_tutorial", import("kelmora.gui.tutorials").attr("TutorialWindow")(self, a["i"]));
        return none();
      },
      "Opens the companion window of tutorial i (one at a time).");

  c.def(
      "open_template", "self, i",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (refuse(self)) return none();
        auto entry = gui::unpack(mod().attr("TEMPLATES")[a["i"]], 4);
        // An example built on a CAD part has gmsh read it: off the Tk thread, as an import.
        Obj out = mod().attr("panels").attr("read_in_background")(self, gui::tr(entry[0]), entry[2]);
        if (out["stopped"].truthy()) {
          gui::tcl_guard([&] { self.attr("log")(gui::tr("Reading {file} stopped.", "file"_a = gui::tr(entry[0]))); });
          return none();
        }
        if (out.contains("error")) {
          message_box(self, "showerror", str(gui::tr("Open example")),
                      gui::tr("Could not open {file}:\n\n{e}",
                          "file"_a = gui::tr(entry[0]), "e"_a = gui::library_text(out["error"])));
          return none();
        }
        Obj p = out["value"];
        // A new project made from the example is named in the interface language.
        if (PyDict_Check(p.get()) && PyUnicode_Check(p.attr("get")("name").get()))
          p.set_item("name", gui::tr(p["name"]));
        self.attr("load_project")(p, none());
        self.attr("log")(gui::tr("Opened the example '{name}'.", "name"_a = gui::tr(entry[0])));
        Obj then = gui::callable([self](const std::vector<Obj>&) -> Obj {
          return self.attr("show_step")("loads");
        }, "example_meshed");
        self.attr("generate_mesh")("then"_a = then);
        return none();
      },
      "Opens worked example i as a new project and meshes it.");

  c.def(
      "open_project", "self, path=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), path = a["path"];
        if (refuse(self)) return none();
        if (path.is_none()) {
          path = mod().attr("filedialog").attr("askopenfilename")(
              "parent"_a = self.attr("root"), "title"_a = str(gui::tr("Open project")), "filetypes"_a = mod().attr("_filetypes")(),
              "initialdir"_a = initial_dir(self));
          if (!path.truthy()) return none();
        }
        self.attr("_read_project")(path);
        return none();
      },
      "Opens a project file (asking for one when path is None) and meshes it.");

  c.def(
      "_read_project", "self, path",
      [](Args& a) -> Obj {
        Obj self = a.self(), path = a["path"];
        // Stamped before it is read: a write between the two is taken for a change since.
        Obj stamp = mod().attr("P").attr("file_stamp")(path);
        Obj p;
        Obj caught = tuple({builtin("OSError"), builtin("ValueError"), import("json").attr("JSONDecodeError"),
                            builtin("MemoryError")});
        auto refused = [&](const Obj& said) {
          message_box(self, "showerror", str(gui::tr("Open project")), gui::tr("Could not open the project:\n{e}", "e"_a = said));
          self.attr("log")(gui::tr("Could not open {path}: {e}", "path"_a = path, "e"_a = said), "err");
        };
        Obj notes = list(), history = none();
        try {
          if (large_project(path)) {
            LargeRead read = read_large_project(self, path, notes);
            p = read.project.is_null() ? none() : read.project;
            if (!read.history.is_null()) history = read.history;
          } else {
            p = mod().attr("P").attr("load")(path, "notes"_a = notes);
          }
        } catch (const error_already_set&) {
          Obj e = take_error_if(caught);
          if (e.is_null()) throw;
          refused(e.isinstance(builtin("MemoryError")) ? out_of_memory_text(path) : file_error_text(e, false));
          return false_();
        }
        if (p.is_none()) {
          // Stopped while it was read: the open project stays as it was.
          Obj file = import("os.path").attr("basename")(import("os").attr("fspath")(path));
          self.attr("log")(gui::tr("Reading {file} stopped.", "file"_a = file));
          return false_();
        }
        bool part_problem = false;
        try {
          self.attr("load_project")(p, path, stamp, history);
          for (const Obj& pair : to_vector(mod().attr("P").attr("check_steps")(p)))
            if (equals(gui::unpack(pair, 2)[0], "geometry")) part_problem = true;
        } catch (const error_already_set&) {
          // Read, but too large for the window to take in (or to check): what it took goes,
          // and a new project stands in its place.
          if (!clear_error_if(PyExc_MemoryError)) throw;
          p = Obj();
          history = Obj();
          // The window may hold the project it took in part: let go of it before the new one
          // is made, which would otherwise find no room either.
          self.setattr("project", none());
          import("gc").attr("collect")();
          self.attr("load_project")(mod().attr("P").attr("new_project")(), none());
          refused(out_of_memory_text(path));
          return false_();
        }
        self.attr("note_file")(path);
        self.attr("log")(gui::tr("Opened {path}.", "path"_a = path));
        for (const Obj& note : to_vector(notes)) self.attr("log")(note, "err");
        if (part_problem) return true_();
        self.attr("generate_mesh")();
        return true_();
      },
      "Reads the project file path into the window, without asking, and meshes it; False (said)\n"
      "when it cannot be read.");

  c.def(
      "note_file", "self, path",
      [](Args& a) -> Obj {
        Obj self = a.self(), settings = self.attr("settings");
        mod().attr("S").attr("add_recent")(settings, a["path"]);
        Obj os_path = import("os.path");
        settings.set_item("last_dir", os_path.attr("dirname")(os_path.attr("abspath")(a["path"])));
        save_settings(self);
        return none();
      },
      "Puts a project file first in the recent list and remembers its folder.");

  c.def(
      "save_project", "self, as_new=False",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (!gui::AppRef(self).panel().is_none()) gui::AppRef(self).panel().save();
        Obj path = self.attr("path"), P = mod().attr("P");
        Obj p = self.attr("project"), old_name = p.attr("get")("name");
        std::string stem = project_file_stem(old_name);
        const bool asking = a["as_new"].truthy() || !path.truthy();
        if (asking) {
          path = mod().attr("filedialog").attr("asksaveasfilename")(
              "parent"_a = self.attr("root"), "title"_a = str(gui::tr("Save project")), "defaultextension"_a = ".kelmora",
              "initialfile"_a = stem + ".kelmora", "filetypes"_a = mod().attr("_filetypes")(),
              "initialdir"_a = initial_dir(self));
          if (!path.truthy()) return false_();
        } else if (P.attr("stamp_differs")(P.attr("file_stamp")(path), self.attr_or("_disk", none())).truthy()) {
          // Another window or program wrote the file since it was opened or saved here: it is
          // replaced only when the user says so (a file that is gone is simply written).
          Obj choice = mod().attr("FileChanged")(self.attr("root"), path).attr("result");
          if (equals(choice, "save_as")) return self.attr("save_project")("as_new"_a = true_());
          if (equals(choice, "reopen")) {
            if (self.attr("busy")().truthy()) return false_();
            self.attr("_read_project")(path);
            return false_();
          }
          if (!equals(choice, "save")) return false_();
        }
        // A project without a name takes the name of the file it is first saved to, and one
        // saved under another name than the one proposed takes that name: the title shows it.
        const bool unnamed = !old_name.truthy() || equals(old_name, "Untitled");
        const bool had_name = p.contains("name");
        Obj os_path = import("os").attr("path");
        Obj chosen = os_path.attr("splitext")(os_path.attr("basename")(import("os").attr("fsdecode")(path)))[0].attr("strip")();
        const bool renamed = chosen.truthy() && (unnamed || (asking && !equals(chosen, stem.c_str())));
        // The name a file gives is no edit of the user's: no undo step records it, and Undo and
        // Redo keep it (they would put the old name back under the new file's title).
        auto name_quietly = [&](const Obj& name) {
          auto set = [name](const Obj& q) {
            if (!PyDict_Check(q.get())) return;
            if (name.is_null()) q.attr("pop")("name", none());
            else q.set_item("name", name);
          };
          self.attr("completed_quietly")(gui::callable([&](const std::vector<Obj>&) -> Obj {
            set(p);
            return none();
          }, "name"));
          for (const char* stack : {"undo_stack", "redo_stack"})
            for (const Obj& q : to_vector(self.attr(stack))) set(q);
        };
        if (renamed) name_quietly(chosen);
        Obj stamp;
        try {
          stamp = P.attr("write")(p, path);
        } catch (const error_already_set&) {
          // Whatever stops the writer (a full disk, a value JSON cannot hold) leaves the old
          // file, the name and the unsaved mark as they were.
          Obj e = take_error_if(PyExc_Exception);
          if (e.is_null()) throw;
          if (renamed) name_quietly(had_name ? old_name : Obj());
          Obj said = file_error_text(e, true);
          message_box(self, "showerror", str(gui::tr("Save project")), gui::tr("Could not save:\n{e}", "e"_a = said));
          self.attr("log")(gui::tr("Could not save {path}: {e}", "path"_a = path, "e"_a = said), "err");
          return false_();
        }
        self.setattr("path", path);
        self.setattr("_disk", stamp);
        self.attr("_mark_saved")();
        self.attr("note_file")(path);
        self.attr("update_title")();
        // The Analysis step shows the project's name: a name taken from the file is shown there.
        if (renamed && equals(self.attr("step"), "analysis")) self.attr("show_step")("analysis", "save"_a = false);
        self.attr("log")(gui::tr("Saved {path}.", "path"_a = path), "ok");
        return true_();
      },
      "Saves the project to its file (as_new: always asks for a name); True when written.");
}

}  // namespace kx::app
