// Parts made elsewhere brought into the project: CAD and STL imports (the dimension switched
// when the part needs it, then meshed), geometry files opened and saved, and faces of a built
// or imported part named by picking. An import that ends early leaves the project, its mesh,
// its result and its history as they were before it began.
#include "app.hpp"
#include "kx_messages.hpp"
#include "steps.hpp"

using namespace kx::py;

namespace kx::app {

// Brings geometry from files into the project and gives its faces names. import_dialog picks a
// path for import_geometry, which checks the file, settles the dimension, lets ImportDialog make
// the feature record and passes .kxgeo files on to open_geometry. Both of these save the open
// panel, take a Before snapshot, edit the project's dictionaries in place and put the snapshot
// back when a later step is given up or fails. Success ends in changed() and then generate_mesh(),
// whose callback shows the Geometry step. name_faces meshes the same way when it needs numbered
// faces, and apply_face_names renames on the current mesh.
void save_panel_quietly(const Obj& self);

namespace {

Obj initial_dir(const Obj& self) {
  Obj d = self.attr("settings").attr("get")("last_dir", "");
  // None instead of an empty text: tkinter leaves out options that are None, and the file dialog
  // then chooses its own starting folder.
  return d.truthy() ? d : none();
}

Obj base_name(const Obj& path) { return import("os.path").attr("basename")(path); }

// True (after telling the user) while the design workspace has a sketch, a feature's settings
// or the drawing open: each edits the part it was opened on, which an import would change or
// replace under it.
bool editing_the_part(const Obj& self, const Obj& title) {
  if (!workspace_busy(self)) return false;
  message_box(self, "showinfo", title, str(gui::tr("Close the sketch, the feature's settings or the drawing first.")));
  return true;
}

bool ask_yes(const Obj& self, const Obj& title, const Obj& text) {
  return mod().attr("messagebox").attr("askyesno")(title, text, "parent"_a = self.attr("root")).truthy();
}

// What an import may change before it knows it will go through.
struct Before {
  // The project is copied in depth because an import edits its nested dictionaries. The mesh and
  // result fields are kept by reference, which is enough as long as the steps in between replace
  // those attributes and do not alter the objects.
  Obj project, fields;
  // Whatever attribute an import can come to change has to be in this list, or restore() leaves it
  // changed. Each one must exist already, since it is read without a default.
  static constexpr const char* names[] = {"mesh",       "mesh_spec",  "mesh_key",  "mesh_quality", "result",
                                          "result_key", "_snapshot",  "_snapshot_key", "dirty"};
  explicit Before(const Obj& self) {
    project = import("copy").attr("deepcopy")(self.attr("project"));
    fields = dict();
    for (const char* n : names) fields.set_item(n, self.attr(n));
    // list() makes a copy of its own, so steps pushed on the stack later do not show up in the
    // snapshot.
    fields.set_item("undo_stack", builtin("list")(self.attr("undo_stack")));
    fields.set_item("redo_stack", builtin("list")(self.attr("redo_stack")));
    fields.set_item("dim", self.attr("project").attr("get")("dim"));
  }
  void restore(const Obj& self) const {
    // Has to be read before the project is put back; afterwards both sides would be equal. A 2D
    // project switched to 3D compares 3 with 2 here and gives true.
    bool dim_changed = !(self.attr("project").attr("get")("dim") == fields["dim"]);
    // The snapshot itself becomes the project, not a copy of it, so one Before serves one restore.
    // Dictionaries fetched from the abandoned project no longer belong to self after this.
    self.setattr("project", project);
    for (const char* n : names) self.setattr(n, fields[n]);
    // Does stack[:] = saved: the list object stays the same, so anything that holds the stack sees
    // the old contents too.
    self.attr("undo_stack").attr("__setitem__")(builtin("slice")(none(), none()), fields["undo_stack"]);
    self.attr("redo_stack").attr("__setitem__")(builtin("slice")(none(), none()), fields["redo_stack"]);
    // The refreshing calls start here, once all the data is back, so that none of them shows a
    // half-restored state.
    self.attr("_sync_undo")();
    self.attr("update_title")();
    gui::tcl_guard([&] { self.attr("draw_rail")(); });
    refresh_outline_quietly(self);
    self.attr("update_status")();
    // The step is shown anew only after a dimension change. save=false, because what the panel
    // holds belongs to the state just abandoned.
    if (dim_changed) self.attr("show_step")(self.attr("step"), "save"_a = false);
  }
};

Obj show_geometry_then(const Obj& self, bool open_faces) {
  // Captures by value, so the callback stays valid after the method that made it has returned.
  return gui::callable([self, open_faces](const std::vector<Obj>&) -> Obj {
    self.attr("show_step")("geometry", "save"_a = false);
    if (open_faces) mod().attr("panels").attr("FaceDialog")(self);
    return none();
  }, "show_geometry");
}

// The files of the imported parts a geometry file named outside its folder.
std::vector<Obj> linked_files(const Obj& g) {
  std::vector<Obj> out;
  Obj features = g.attr("get")("features", list());
  // The types are tested, not assumed: features that are no list give an empty result, and an
  // entry without a params dictionary is passed over.
  if (!PyList_Check(features.get())) return out;
  for (const Obj& f : to_vector(features)) {
    Obj q = PyDict_Check(f.get()) ? f.attr("get")("params") : none();
    // A missing "linked" counts as false. A linked part without a "file" still adds an empty text,
    // so the result has one entry for each linked part.
    if (PyDict_Check(q.get()) && q.attr("get")("linked", false_()).truthy()) out.push_back(q.attr("get")("file", str("")));
  }
  return out;
}

}  // namespace

void add_imports(Class& c) {
  c.def(
      "import_dialog", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // busy() is asked first, so the message about an open sketch does not appear while
        // something is running.
        if (self.attr("busy")().truthy() || editing_the_part(self, str(gui::tr("Import")))) return none();
        Obj panels = mod().attr("panels");
        Obj types = panels.attr("file_types")(panels.attr("IMPORT_TYPES"));
        Obj path = mod().attr("filedialog").attr("askopenfilename")(
            "parent"_a = self.attr("root"), "title"_a = str(gui::tr("Import geometry")), "filetypes"_a = types,
            "initialdir"_a = initial_dir(self));
        // A cancelled file dialog returns an empty value, not None, hence the truth test.
        if (!path.truthy()) return none();
        Obj os_path = import("os.path");
        // Stored before the import, so the folder is remembered even when the import is refused.
        // abspath comes first because the dirname of a bare "part.step" would be empty.
        self.attr("settings").set_item("last_dir", os_path.attr("dirname")(os_path.attr("abspath")(path)));
        save_settings(self);
        self.attr("import_geometry")(path);
        return none();
      },
      "Asks for a CAD, STL or geometry file and imports it.");

  c.def(
      "import_geometry", "self, path",
      [](Args& a) -> Obj {
        Obj self = a.self(), path = a["path"];
        // Tested again here because this method also takes a path directly, without the dialog.
        if (editing_the_part(self, str(gui::tr("Import")))) return none();
        if (builtin("str")(path).attr("lower")().attr("endswith")(".kxgeo").truthy()) {
          self.attr("open_geometry")(path);
          return none();
        }
        // Saved before the snapshot is taken, so that what the user typed in the panel belongs to
        // the state a restore brings back.
        if (!gui::AppRef(self).panel().is_none()) gui::AppRef(self).panel().save();
        // Taken before the first change. The returns up to the dimension question need no restore,
        // as nothing of the project has changed by then.
        Before before(self);
        Obj P = mod().attr("P");
        Obj p = self.attr("project");
        Obj ext = import("os.path").attr("splitext")(path)[1].attr("lower")();
        Obj file = base_name(path);
        // A path to nothing or to a folder is said in words before gmsh is started on it.
        Obj os_path = import("os").attr("path");
        const bool folder = os_path.attr("isdir")(path).truthy();
        // lexists is also true for a link whose target is gone, so such a path passes this test
        // and goes on to the steps below.
        if (folder || !os_path.attr("lexists")(path).truthy()) {
          // The exception is built with its number and system text but not raised: it only gives
          // file_error_text() something to put into words.
          Obj no = import("errno").attr(folder ? "EISDIR" : "ENOENT");
          Obj e = builtin(folder ? "IsADirectoryError" : "FileNotFoundError")(no, import("os").attr("strerror")(no));
          message_box(self, "showerror", str(gui::tr("Import")),
                      gui::tr("Could not read {file}:\n\n{e}", "file"_a = file, "e"_a = file_error_text(e, false)));
          return none();
        }
        // A mesh is no part to import: it is the Geometry step's mesh file.
        if (equals(ext, ".msh")) {
          message_box(self, "showerror", str(gui::tr("Import")),
                      str(gui::tr("{file} is a mesh, not a part to import.", "file"_a = file).str() + " " +
                          gui::tr("Choose an existing Gmsh .msh file in the Geometry step.")));
          return none();
        }
        // Stays true for an STL, which is not read here and so counts as a 3D part.
        bool solid = true;
        if (!equals(ext, ".stl")) {
          // Read by gmsh off the Tk thread: the window answers, and Stop, Escape or quitting end it.
          Obj read = import("functools").attr("partial")(mod().attr("cad_info"), path);
          // The answer is a dictionary with three outcomes, tested in this order: stopped by the
          // user, a value, or else an error.
          Obj out = mod().attr("panels").attr("read_in_background")(self, file, read);
          if (out["stopped"].truthy()) {
            gui::tcl_guard([&] { self.attr("log")(gui::tr("Reading {file} stopped.", "file"_a = file)); });
            return none();
          }
          if (out.contains("value")) {
            // One volume is enough to count as solid, even with loose faces beside it. With none,
            // the file passes only as a flat 2D profile.
            solid = to_float(out["value"]["volumes"]) > 0;
            // Faces that close no solid and leave the plane z = 0 are neither a part nor a profile:
            // said before anything of the project changes.
            if (!solid && !import("kelmora.partfile").attr("in_plane_z0")(out["value"]).truthy()) {
              message_box(self, "showerror", str(gui::tr("Import")),
                          gui::tr("{file} holds faces but no solid, and its faces do not lie in the plane z = 0: "
                                  "it is neither a 3D part nor a 2D profile. Close its faces into a solid in a CAD "
                                  "program first.",
                                  "file"_a = file));
              return none();
            }
          } else {
            std::string said = out["error"].str();
            // The box says which file it could not read: the library's own heading goes.
            const std::string heading = kx::msg::kCouldNotRead(file.as<std::string>()) + "\n";
            // rfind with position 0 matches only at the very start, so the same words further on
            // in the message stay.
            if (said.rfind(heading, 0) == 0) said.erase(0, heading.size());
            message_box(self, "showerror", str(gui::tr("Import")),
                        gui::tr("Could not read {file}:\n\n{e}", "file"_a = file, "e"_a = gui::library_text(said)));
            return none();
          }
        }
        // A file with one solid gives 3, so a 2D project gets the question below. Answering No
        // returns with nothing changed.
        long long d = solid ? 3 : 2;
        if (p["dim"].as<long long>() != d) {
          Obj q = solid ? str(gui::tr("{file} contains solids, so it needs a {d}D project."))
                        : str(gui::tr("{file} contains flat faces only, so it needs a {d}D project."));
          q = add(add(q.attr("format")("file"_a = file, "d"_a = integer(d)), str(" ")),
                  gui::tr("Switch to {d}D? (This clears the loads and supports.)", "d"_a = integer(d)));
          if (!ask_yes(self, str(gui::tr("Import")), q)) return none();
          // ask=false, since the user has just agreed to the switch.
          self.attr("set_analysis")(p["analysis"], integer(d), "ask"_a = false);
          // Fetched again in case the switch put another project object in place; edits to the old
          // one would then be lost.
          p = self.attr("project");
        }
        // From here the project is edited in place, so each early return restores first. The
        // snapshot is older than the dimension switch, so restoring takes that back as well.
        try {
          Obj g = p["geometry"];
          if (!equals(g.attr("get")("source"), "build")) {
            g.set_item("source", "build");
            // A geometry that came from another source starts with an empty list, so no earlier
            // shapes mix with the imported part.
            g.set_item("features", list());
          }
          Obj extrude = g.attr("get")("extrude", dict());
          if (p["dim"].as<long long>() == 3 && PyDict_Check(extrude.get()) && extrude.attr("get")("on").truthy()) {
            if (!ask_yes(self, str(gui::tr("Import")),
                         str(gui::tr("Imported parts cannot be extruded. Switch off 'Extrude a 2D profile' and remove its 2D shapes?")))) {
              before.restore(self);
              return none();
            }
            extrude.set_item("on", false_());
            Obj shapes = P.attr("SHAPES_3D"), kept = list();
            // Of a 2D kind and a 3D kind in the list only the 3D one is kept, since the 2D shapes
            // were there to be extruded.
            for (const Obj& f : to_vector(g["features"]))
              if (shapes.contains(f.attr("get")("kind"))) append(kept, f);
            g.set_item("features", kept);
            Obj m = p["mesh"];
            // Without the extrusion the "swept" method is given up for "free".
            if (equals(m.attr("get")("method"), "swept")) m.set_item("method", "free");
          }
          if (equals(ext, ".stl") && g["features"].truthy()) {
            if (!ask_yes(self, str(gui::tr("Import")), str(gui::tr("An STL surface must be the only item in the geometry. Replace the current shapes?")))) {
              before.restore(self);
              return none();
            }
            g.set_item("features", list());
          }
          // "first" is worked out before the record is appended, so it is true when this part will
          // be the only item. The result is read straight afterwards, so the dialog has to be
          // finished when its constructor returns.
          Obj dialog = mod().attr("panels").attr("ImportDialog")(self, path, "first"_a = boolean(!g["features"].truthy()));
          Obj record = dialog.attr("result");
          if (record.is_none()) {
            before.restore(self);
            return none();
          }
          append(g["features"], record);
          Obj up = dialog.attr_or("up_axis", none());
          if (!up.is_none()) g.set_item("up", up);
          std::vector<double> box;
          for (const Obj& v : to_vector(record["params"]["bbox"])) box.push_back(to_float(v));
          double ext3[3] = {0, 0, 0}, size = 0;
          // The box holds three minima and then three maxima: 0, 0, 0, 0.1, 0.05, 0.02 gives
          // extents of 0.1, 0.05 and 0.02 and a size of 0.1. With fewer than six values the size
          // stays 0 and the mesh size below is left alone.
          for (int k = 0; k < 3 && box.size() >= 6; ++k) ext3[k] = box[3 + k] - box[k], size = std::max(size, ext3[k]);
          Obj U = mod().attr("units")();
          std::string span;
          for (int k = 0; k < 3; ++k) {
            // Converted for the log line only; ext3 and size stay in SI units for the mesh size.
            Obj shown = U.attr("from_si")(floating(ext3[k]), "length");
            span += (k ? " x " : "") + builtin("format")(builtin("float")(shown), ".4g").str();
          }
          span += " " + builtin("str")(U.attr("unit")("length")).str();
          self.attr("log")(gui::tr("Imported {file}: {info}; size {span}.",
                               "file"_a = file, "info"_a = record["params"].attr("get")("info", ""), "span"_a = span),
                           "ok");
          Obj m = p["mesh"];
          Obj method = m.attr("get")("method", "free");
          Obj offered = P.attr("element_choices")(p["analysis"], p["dim"], "build", method);
          // The element is changed only when the present one is not offered for this analysis,
          // dimension and method; the first one offered then takes its place.
          if (offered.truthy() && !offered.contains(m.attr("get")("element"))) m.set_item("element", offered[0]);
          // Only a part that stands alone sets the mesh size. One added to other shapes leaves the
          // size as it was.
          if (g["features"].len() == 1 && size > 0)
            m.set_item("size", P.attr("mesh_size_for")(floating(size)));
        } catch (...) {
          // Wrapped so that trouble while restoring does not take the place of the error that is
          // thrown on below.
          quietly([&] { before.restore(self); });
          throw;
        }
        // Outside the try: from here on the import stands, and a mesh that fails does not take the
        // part out again.
        self.attr("changed")();
        self.attr("generate_mesh")("then"_a = show_geometry_then(self, false));
        return none();
      },
      "Adds a CAD part or STL surface to the geometry (switching the dimension when the part\n"
      "needs it) and meshes the project; a geometry file is opened instead.");

  c.def(
      "open_geometry", "self, path=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), path = a["path"];
        if (self.attr("busy")().truthy() || editing_the_part(self, str(gui::tr("Open geometry")))) return none();
        if (path.is_none()) {
          Obj types = list({tuple({str(gui::tr("Kelmora geometry")), str("*.kxgeo")}), tuple({str(gui::tr("All files")), str("*.*")})});
          path = mod().attr("filedialog").attr("askopenfilename")("parent"_a = self.attr("root"), "title"_a = str(gui::tr("Open geometry")),
                                                                   "filetypes"_a = types, "initialdir"_a = initial_dir(self));
          if (!path.truthy()) return none();
        }
        Obj loaded;
        // The kinds of error that are told in a message box. For others take_error_if gives null
        // and the error is thrown on.
        Obj caught = tuple({builtin("OSError"), builtin("ValueError"), builtin("KeyError"), builtin("MemoryError")});
        try {
          loaded = mod().attr("load_kxgeo")(path);
        } catch (const error_already_set&) {
          Obj e = take_error_if(caught);
          if (e.is_null()) throw;
          Obj said = e.isinstance(builtin("MemoryError")) ? out_of_memory_text(path) : str(gui::error_text(e));
          message_box(self, "showerror", str(gui::tr("Open geometry")),
                      gui::tr("Could not open {file}:\n\n{e}", "file"_a = base_name(path), "e"_a = said));
          return none();
        }
        // The loader returns a pair: the geometry's dictionary first, its dimension second.
        auto gd = gui::unpack(loaded, 2);
        static constexpr const char* kKeys[] = {"features", "names", "auto_names", "separate_faces", "extrude"};
        // The geometry is tried on a new project of its dimension first: entries of the wrong
        // kind refuse the file before anything of the project changes.
        Obj P = mod().attr("P");
        Obj trial = P.attr("new_project")(self.attr("project")["analysis"], gd[1]);
        // The same key list fills the trial and later the project, so what was checked is what is
        // applied. Other keys in the file are not taken over.
        for (const char* k : kKeys)
          if (gd[0].contains(k)) trial["geometry"].set_item(k, gd[0][k]);
        trial["geometry"].set_item("source", "build");
        std::string problems;
        // The second item of each pair is the text shown; two problems end up on two lines of one
        // message.
        for (const Obj& pair : to_vector(P.attr("_form_problems")(trial)))
          problems += (problems.empty() ? "" : "\n") + pair[1].str();
        if (!problems.empty()) {
          message_box(self, "showerror", str(gui::tr("Open geometry")),
                      gui::tr("Could not open {file}:\n\n{e}", "file"_a = base_name(path), "e"_a = problems));
          return none();
        }
        // Done only once the file has been accepted, and before the snapshot, so the snapshot
        // includes the panel's entries.
        if (!gui::AppRef(self).panel().is_none()) gui::AppRef(self).panel().save();
        Before before(self);
        try {
          if (!(gd[1] == self.attr("project")["dim"])) {
            Obj q = gui::tr("This is a {d}D geometry. Switch the project to {d}D? (This clears the loads and supports.)",
                        "d"_a = gd[1]);
            // No restore is needed here, because the project has not been touched yet.
            if (!ask_yes(self, str(gui::tr("Open geometry")), q)) return none();
            self.attr("set_analysis")(self.attr("project")["analysis"], gd[1], "ask"_a = false);
          }
          Obj p = self.attr("project"), g = p["geometry"];
          for (const char* k : kKeys)
            if (gd[0].contains(k)) g.set_item(k, gd[0][k]);
          g.set_item("source", "build");
          // Asked after the source and features are set, since the choices are worked out from the
          // project as it now stands.
          Obj methods = P.attr("method_choices")(p);
          Obj m = p["mesh"];
          if (methods.truthy() && !methods.contains(m.attr("get")("method", "free"))) m.set_item("method", methods[0]);
        } catch (const error_already_set&) {
          // Whatever else the geometry cannot be used with leaves the project as it was.
          Obj e = take_error_if(PyExc_Exception);
          if (e.is_null()) throw;
          // Restored before the box opens, so the window behind it already shows the old project.
          before.restore(self);
          message_box(self, "showerror", str(gui::tr("Open geometry")),
                      gui::tr("Could not open {file}:\n\n{e}", "file"_a = base_name(path), "e"_a = gui::error_text(e)));
          return none();
        }
        self.attr("log")(gui::tr("Opened the geometry {path}.", "path"_a = path), "ok");
        for (const Obj& file : linked_files(self.attr("project")["geometry"]))
          self.attr("log")(gui::tr("{file} names {part}, outside its folder: the part is read from there, and saving the "
                                   "geometry asks before it is embedded.",
                                   "file"_a = base_name(path), "part"_a = file),
                           "err");
        self.attr("changed")();
        self.attr("generate_mesh")("then"_a = show_geometry_then(self, false));
        return none();
      },
      "Makes a geometry file's geometry the project's (switching the dimension when the user\n"
      "agrees) and meshes the project.");

  c.def(
      "save_geometry", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // Writes the panel's entries into the project first, so the file gets what is on the
        // screen.
        if (!gui::AppRef(self).panel().is_none()) gui::AppRef(self).panel().save();
        Obj p = self.attr("project"), g = p["geometry"];
        if (!equals(g.attr("get")("source"), "build") || !g.attr("get")("features").truthy()) {
          message_box(self, "showinfo", str(gui::tr("Save geometry")),
                      str(gui::tr("Build or import a geometry first (Geometry step, 'Build from shapes').")));
          return none();
        }
        std::string stem = gui::file_stem(p.attr("get")("name"), false, "geometry");
        Obj types = list({tuple({str(gui::tr("Kelmora geometry")), str("*.kxgeo")})});
        Obj path = mod().attr("filedialog").attr("asksaveasfilename")(
            "parent"_a = self.attr("root"), "title"_a = str(gui::tr("Save geometry")), "defaultextension"_a = ".kxgeo",
            "initialfile"_a = stem + ".kxgeo", "filetypes"_a = types, "initialdir"_a = initial_dir(self));
        if (!path.truthy()) return none();
        // Parts a geometry file from elsewhere named outside its folder go into this one only
        // when the user says so (the file may be sent on).
        Obj linked = list(linked_files(g));
        bool embed_linked = false;
        if (linked.truthy()) {
          Obj shown = str(", ").attr("join")(linked);
          Obj answer = mod().attr("messagebox").attr("askyesnocancel")(
              str(gui::tr("Save geometry")),
              gui::tr("Imported parts are read from outside the folder of the geometry file they came from:\n{files}\n\n"
                      "Embed them in the new geometry file? (No keeps them as links to those files.)",
                      "files"_a = shown),
              "parent"_a = self.attr("root"));
          // The answer has three values: None for Cancel, which writes nothing, false to keep the
          // links and true to embed. Without linked parts the question is skipped and the flag
          // stays false.
          if (answer.is_none()) return none();
          embed_linked = answer.truthy();
        }
        try {
          mod().attr("save_kxgeo")(path, g, p["dim"], "embed_linked"_a = boolean(embed_linked));
        } catch (const error_already_set&) {
          // Only system errors, such as a full disk or a folder that cannot be written to, end in
          // the message; others are thrown on.
          Obj e = take_error_if(PyExc_OSError);
          if (e.is_null()) throw;
          message_box(self, "showerror", str(gui::tr("Save geometry")), gui::tr("Could not save:\n{e}", "e"_a = file_error_text(e, true)));
          return none();
        }
        self.attr("log")(gui::tr("Geometry saved to {path} (imported files are embedded).", "path"_a = path), "ok");
        return none();
      },
      "Writes the project's geometry, with its imported parts embedded, to a geometry file.");

  c.def(
      "name_faces", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), p = self.attr("project"), g = p["geometry"];
        if (!equals(g.attr("get")("source"), "build")) {
          message_box(self, "showinfo", str(gui::tr("Name faces")), str(gui::tr("Naming faces works for built or imported geometry.")));
          return none();
        }
        Obj mesh = self.attr("mesh");
        // A mesh counts as fresh when the key it was made with equals the key of the present
        // project. Without a mesh the key is not worked out at all.
        bool fresh = !mesh.is_none() && self.attr("mesh_key") == self.attr("current_mesh_key")();
        bool ready = false;
        if (fresh)
          for (const Obj& s : to_vector(mesh.attr("sets")))
            if (builtin("str")(s).attr("startswith")("face_").truthy()) ready = true;
        if (ready) {
          mod().attr("panels").attr("FaceDialog")(self);
          return none();
        }
        // Reached when no face_ set is at hand. With separate faces off they are switched on and
        // the part is meshed; with them on, an outdated mesh is made anew, while a fresh one
        // without such sets has no face left to name.
        if (!mod().attr("separate_faces")(g).truthy()) {
          g.set_item("separate_faces", true_());
          self.attr("log")(str(gui::tr("Unnamed faces now get one set each (face_1, face_2, ...).")));
          self.attr("changed")();
        } else if (fresh) {
          message_box(self, "showinfo", str(gui::tr("Name faces")), str(gui::tr("Every face of the mesh already has a name.")));
          return none();
        }
        // With true the callback opens the face dialog once the new mesh with its numbered faces
        // is there.
        self.attr("generate_mesh")("then"_a = show_geometry_then(self, true));
        return none();
      },
      "Opens the face dialog on a mesh with numbered faces, switching separate faces on and\n"
      "meshing first when needed.");

  c.def(
      "apply_face_names", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), spec = self.attr("mesh_spec");
        if (self.attr("mesh").is_none() || !spec.truthy() || !PyDict_Check(spec.get()) || !spec.contains("base"))
          return none();
        // Face numbers belong to the mesh they were picked on. On an outdated mesh they could
        // point at other faces, so nothing is applied.
        if (!(self.attr("mesh_key") == self.attr("current_mesh_key")())) return none();
        Obj out;
        Obj caught = tuple({builtin("OSError"), builtin("ValueError")});
        try {
          out = mod().attr("runner").attr("apply_face_names")(spec, self.attr("project"));
        } catch (const error_already_set&) {
          Obj e = take_error_if(caught);
          if (e.is_null()) throw;
          message_box(self, "showerror", str(gui::tr("Name faces")), str(gui::error_text(e)));
          return none();
        }
        auto sm = gui::unpack(out, 2);
        // None in place of a mesh means there is nothing to take over. Otherwise mesh and spec are
        // replaced together so that they keep matching, and mesh_key stays, as the part was not
        // meshed again.
        if (!sm[1].is_none()) {
          self.setattr("mesh", sm[1]);
          self.setattr("mesh_spec", sm[0]);
          Obj names = list();
          for (const Obj& s : to_vector(sm[1].attr("sets")))
            if (!equals(s, "domain")) append(names, s);
          self.attr("log")(gui::tr("Boundary names: {sets}.", "sets"_a = str(", ").attr("join")(names)));
        }
        gui::tcl_guard([&] { self.attr("draw_rail")(); });
        return none();
      },
      "Apply faces named by number to the current mesh without meshing again.");
}

}  // namespace kx::app
