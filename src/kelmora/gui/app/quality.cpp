// The current mesh judged and taken away: its quality report (measured once per mesh), the
// report as text, the quality drawn in the view, and the mesh written as Gmsh or VTK.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {

std::string project_file_stem(const Obj& name) { return gui::file_stem(name, true, "project"); }

void add_quality(Class& c) {
  // The report is kept in mesh_quality, which the meshing sets to None when it stores a new mesh;
  // code that replaces the mesh must do the same, or the old report is given for the new one.
  c.def(
      "quality", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (self.attr("mesh_quality").is_none() && !self.attr("mesh").is_none())
          self.setattr("mesh_quality", mod().attr("quality_report")(self.attr("mesh")));
        Obj q = self.attr("mesh_quality");
        // Anything but a filled dict becomes {}, so callers need only test for truth before they
        // read its keys.
        return (!q.is_none() && PyDict_Check(q.get()) && q.truthy()) ? q : dict();
      },
      "The quality report of the current mesh (measured once); {} without a mesh.");

  c.def(
      "quality_text", "self, short=False",
      [](Args& a) -> Obj {
        Obj q = a.self().attr("quality")();
        if (!q.truthy()) return str(gui::tr("No mesh yet."));
        Obj text = gui::tr("Element quality (1 = ideal): minimum {qmin:.3f}, mean {qmean:.3f}; {poor} cells below 0.2, "
                       "{inv} inverted; largest aspect ratio {ar:.3g}.",
                       "qmin"_a = q["min_quality"], "qmean"_a = q["mean_quality"],
                                       "poor"_a = q["poor_cells"], "inv"_a = q["inverted_cells"],
                                       "ar"_a = q["max_aspect_ratio"]);
        if (a["short"].truthy()) return add(str(gui::tr("Mesh quality: ")), text);
        // Inverted cells come first and only one hint is given: with 3 inverted and 40 poor cells
        // the text speaks of the inverted ones alone.
        if (q["inverted_cells"].truthy())
          return add(add(text, str("\n")), str(gui::tr("Inverted cells make the results wrong: change the size, method or element type.")));
        if (q["poor_cells"].truthy())
          return add(add(text, str("\n")), str(gui::tr("Poor cells lower the accuracy near them: refine there or try another algorithm.")));
        return text;
      },
      "The quality report as a line (short: for the log), with a hint line when cells are poor.");

  // The overlay is written into the live view settings, so it holds only while fn runs: fn must
  // finish its drawing before it returns.
  c.def(
      "_with_view", "self, temp, fn",
      [](Args& a) -> Obj {
        Obj self = a.self(), view = self.attr("settings")["view"], temp = a["temp"];
        // A fresh object equals no stored value, so a key that was absent is told from one that
        // held None. With view {cmap: a} and temp {cmap: b, vmin: 0}, cmap goes back to a and vmin
        // is removed.
        Obj missing = builtin("object")();
        Obj before = dict();
        for (const Obj& k : to_vector(temp)) before.set_item(k, view.attr("get")(k, missing));
        view.attr("update")(temp);
        auto restore = [&] {
          for (auto& [k, v] : items(before)) {
            if (v.is(missing)) view.attr("pop")(k, none());
            else view.set_item(k, v);
          }
        };
        try {
          a["fn"]();
        } catch (...) {
          // The settings are put back on failure too, and then fn's own error goes on to the
          // caller.
          quietly(restore);
          throw;
        }
        restore();
        return none();
      },
      "Runs fn with some view settings overlaid, putting them back afterwards.");

  c.def(
      "show_quality", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), mesh = self.attr("mesh");
        if (mesh.is_none()) {
          message_box(self, "showinfo", str(gui::tr("Mesh quality")), str(gui::tr("Generate the mesh first.")));
          return none();
        }
        Obj values = mod().attr("cell_quality")(mesh);
        Obj title = str(gui::tr("Element quality (1 = ideal)"));
        if (mesh.attr("dim").as<long long>() == 3) title = add(title, str(gui::tr(", outer cells")));
        // The fixed range 0 to 1 makes colours comparable between meshes: 0.5 lies mid-scale even
        // if the worst cell has 0.4. reverse is forced off, since a user's reversed map would
        // paint poor cells green.
        Obj temp = dict();
        temp.set_item("cmap", "RdYlGn");
        temp.set_item("style", "contours");
        temp.set_item("range", "manual");
        temp.set_item("vmin", 0.0);
        temp.set_item("vmax", 1.0);
        temp.set_item("reverse", false_());
        // The captures are by value, so the callable holds its own references to the mesh and the
        // values.
        Obj draw = gui::callable([self, mesh, values, title](const std::vector<Obj>&) -> Obj {
          gui::AppRef(self).viewer().result(mesh, values, title, "edges"_a = true, "label"_a = str(gui::tr("quality")));
          return none();
        });
        self.attr("_with_view")(temp, draw);
        return none();
      },
      "Colours the mesh in the view by the quality of each cell, red (poor) to green (ideal).");

  c.def(
      "export_mesh", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), mesh = self.attr("mesh"), spec = self.attr("mesh_spec");
        if (mesh.is_none()) {
          message_box(self, "showinfo", str(gui::tr("Export mesh")), str(gui::tr("Generate the mesh first.")));
          return none();
        }
        Obj types = list();
        // The Gmsh type is offered only for a spec of kind "file", whose path names the mesh file
        // that is copied below.
        bool msh = !spec.is_none() && PyDict_Check(spec.get()) && equals(spec.attr("get")("kind"), "file");
        if (msh) append(types, tuple({str(gui::tr("Gmsh mesh (MSH 2.2)")), str("*.msh")}));
        append(types, tuple({str(gui::tr("VTK for ParaView")), str("*.vtk")}));
        std::string name = gui::file_stem(self.attr("project").attr("get")("name"), false, "mesh") + (msh ? ".msh" : ".vtk");
        Obj path = mod().attr("filedialog").attr("asksaveasfilename")(
            "parent"_a = self.attr("root"), "title"_a = str(gui::tr("Export mesh")), "initialfile"_a = name, "filetypes"_a = types);
        // A cancelled dialog gives an empty result, and nothing is written or logged.
        if (!path.truthy()) return none();
        Obj chosen = builtin("str")(path);
        // Lower case serves the comparison only: PART.MSH counts as .msh and keeps its spelling on
        // disk.
        Obj ext = import("os.path").attr("splitext")(chosen)[1].attr("lower")();
        // A name without an extension under the Gmsh type is a Gmsh file, as the dialog offered.
        if (msh && !ext.truthy()) chosen = add(chosen, str(".msh")), ext = str(".msh");
        // KeyError belongs here because a spec without a path is met only when the copy is tried.
        Obj caught = tuple({builtin("OSError"), builtin("ValueError"), builtin("KeyError")});
        try {
          // The user can type .msh even when that type was not offered. A spec that is no dict
          // then raises the same KeyError as a dict lacking "path", so both end in the message box
          // below.
          if (equals(ext, ".msh")) {
            if (!PyDict_Check(spec.get())) {
              PyErr_SetString(PyExc_KeyError, "path");
              throw error_already_set();
            }
            copy_file(spec["path"], chosen, true);
          } else {
            // The quality is measured inside the try, so a ValueError from it is reported like a
            // failed write.
            Obj cells = dict();
            cells.set_item("quality", mod().attr("cell_quality")(mesh));
            mesh.attr("write_vtk")(chosen, "cell_data"_a = cells);
          }
        } catch (const error_already_set&) {
          // Only the three kinds in caught become a message; any other error is thrown on. The
          // return after the message keeps the success line out of the log.
          Obj e = take_error_if(caught);
          if (e.is_null()) throw;
          message_box(self, "showerror", str(gui::tr("Export mesh")), gui::tr("Could not export:\n{e}", "e"_a = file_error_text(e, true)));
          return none();
        }
        self.attr("log")(gui::tr("Mesh written to {path}.", "path"_a = chosen), "ok");
        return none();
      },
      "Writes the current mesh as a copy of its Gmsh file or as VTK with each cell's quality.");
}

}  // namespace kx::app
