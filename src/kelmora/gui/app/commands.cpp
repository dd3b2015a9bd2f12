// The commands' side of the window as far as the window needs it to stand: an edit of the
// project, the title and the status bar, what the mesh and the result are, loading a project,
// the run controls and the residual plot.
// The commands themselves (files, meshing, solving, undo, exports, help) are looked up when
// their buttons are pressed.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {

bool mesh_stale(const Obj& self) {
  if (self.attr("mesh").is_none()) return false;
  Obj key = self.attr_or("current_mesh_key", none());
  if (key.is_none()) return false;
  return !(key() == self.attr("mesh_key"));
}

void refresh_outline_quietly(const Obj& self) {
  try {
    self.attr("refresh_outline")();
    self.setattr("_outline_error", none());
  } catch (const error_already_set&) {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) throw;
    Obj e = take_error();
    Obj text = str(gui::tr("The outline cannot show this project: {e}")).attr("format")("e"_a = e);
    if (!(text == self.attr_or("_outline_error", none()))) self.attr("log")(text);
    self.setattr("_outline_error", text);
  }
}

void add_commands(Class& c) {
  c.def(
      "changed", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        self.setattr("dirty", true_());
        call_if(self, "_remember");
        self.attr("update_title")();
        refresh_outline_quietly(self);
        gui::tcl_guard([&] { self.attr("draw_rail")(); });
        self.attr("update_status")();
        return none();
      },
      "The project was edited: marks it unsaved and brings the title, outline, rail and status\n"
      "bar up to date.");

  c.def(
      "update_title", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), p = self.attr("project");
        Obj skipped = tuple({import("tkinter").attr("TclError"), builtin("AttributeError"), builtin("KeyError")});
        try {
          Obj name = p.attr("get")("name", "");
          std::string text = name.truthy() ? name.str() : gui::tr("Untitled");
          self.attr("root").attr("title")(text + (self.attr("dirty").truthy() ? " *" : "") + " - Kelmora");
          long long limit = self.attr_or("_title_max", integer(26)).as<long long>();
          Obj shown = str(text);
          if (shown.len() > limit)
            shown = add(builtin("str")(shown).attr("__getitem__")(builtin("slice")(0, limit - 2)).attr("rstrip")(), str("..."));
          self.attr("title_name").attr("configure")("text"_a = shown);
          Obj labels = mod().attr("P").attr("ANALYSIS_LABEL");
          Obj analysis = p["analysis"];
          Obj label = labels.contains(analysis) ? gui::tr_obj(labels[analysis]) : analysis;
          self.attr("title_sub").attr("configure")("text"_a = add(label, str(", " + p["dim"].str() + "D")));
        } catch (const error_already_set&) {
          if (!clear_error_if(skipped)) throw;
        }
        return none();
      },
      "Writes the project's name into the window title and the title row, with the analysis\n"
      "and dimension under it.");

  c.def(
      "update_status", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::tcl_guard([&] {
          self.attr("status_left").attr("configure")("text"_a = self.attr("solve_status"));
          Obj p = self.attr("project"), labels = mod().attr("P").attr("ANALYSIS_LABEL");
          Obj analysis = p.attr("get")("analysis", "static");
          std::string text = (labels.contains(analysis) ? gui::tr_obj(labels[analysis]) : analysis).str() + "  \u00b7  " +
                             p.attr("get")("dim", 2).str() + "D";
          std::string mesh = self.attr("mesh_info")(true).str();
          if (!mesh.empty()) text += "  \u00b7  " + mesh;
          self.attr("status_right").attr("configure")("text"_a = text);
        });
        return none();
      },
      "Fills the status bar: the solver's state on the left, analysis, dimension and mesh on\n"
      "the right.");

  c.def(
      "mesh_info", "self, short=False",
      [](Args& a) -> Obj {
        Obj self = a.self(), mesh = self.attr("mesh");
        if (mesh.is_none()) return str(a["short"].truthy() ? "" : gui::tr("No mesh yet."));
        Obj element = mesh.attr_or("element", str(""));
        Obj text = str(gui::tr("Mesh: {nodes} nodes, {cells} cells ({element})"))
                       .attr("format")("nodes"_a = mesh.attr("n_nodes"), "cells"_a = mesh.attr("n_cells"), "element"_a = element);
        if (mesh_stale(self)) text = add(text, str(gui::tr(" - out of date")));
        return text;
      },
      "A line about the current mesh: nodes, cells, element and whether it is out of date.");

  c.def(
      "result_stale", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (self.attr("result").is_none()) return false_();
        Obj key = self.attr_or("solve_key", none());
        if (key.is_none()) return false_();
        return boolean(!(key() == self.attr("result_key")));
      },
      "Whether the result was made from another project than the present one.");

  c.def(
      "load_project", "self, p, path",
      [](Args& a) -> Obj {
        Obj self = a.self();
        Obj p = mod().attr("P").attr("upgrade")(a["p"]);
        self.setattr("project", p);
        self.setattr("path", a["path"]);
        self.setattr("dirty", false_());
        for (const char* name : {"mesh", "mesh_spec", "mesh_key", "mesh_quality", "result", "result_key", "result_mesh"})
          self.setattr(name, none());
        self.setattr("view_state", dict());
        self.setattr("selected_set", none());
        self.setattr("residuals", list());
        self.attr("_draw_residuals")();
        self.setattr("undo_stack", list());
        self.setattr("redo_stack", list());
        self.setattr("_snapshot", import("copy").attr("deepcopy")(p));
        self.setattr("_snapshot_key", mod().attr("_key")(p));
        self.attr("update_title")();
        self.attr("show_step")("analysis", "save"_a = false);
        return none();
      },
      "Makes the project p (upgraded) the current one, with the file path (None: never saved).");

  c.def(
      "sync_running", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), proc = self.attr("proc");
        bool running = !proc.is_none() && proc.attr("is_alive")().truthy();
        Obj buttons = self.attr("tool_buttons");
        for (const char* name : {"solve", "mesh", "new", "open", "import", "stop"}) {
          if (!buttons.contains(name)) continue;
          bool on = std::string(name) == "stop" ? running : !running;
          Obj b = buttons[name];
          gui::tcl_guard([&] { b.attr("state")(list({str(on ? "!disabled" : "disabled")})); });
        }
        Obj panel = self.attr("panel");
        if (!panel.is_none()) {
          gui::tcl_guard([&] {
            Obj solve = panel.attr_or("solve_btn", none()), stop = panel.attr_or("stop_btn", none());
            if (!solve.is_none()) solve.attr("state")(list({str(running ? "disabled" : "!disabled")}));
            if (!stop.is_none()) stop.attr("state")(list({str(running ? "!disabled" : "disabled")}));
          });
        }
        self.attr("update_status")();
        return none();
      },
      "Makes the run and stop controls match whether the solver runs.");

  c.def(
      "_draw_residuals", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), fig = self.attr("res_fig");
        fig.attr("clear")();
        fig.attr("set_facecolor")(gui::color_obj("panel"));
        Obj history = self.attr("residuals");
        if (history.truthy()) {
          Obj ax = fig.attr("add_subplot")(111);
          ax.attr("set_facecolor")(gui::color_obj("panel"));
          // Each record: a dictionary of named residuals, or a single number.
          Obj series = dict();
          for (const Obj& rec : to_vector(history)) {
            if (PyDict_Check(rec.get())) {
              for (auto& [k, v] : items(rec)) {
                if (!series.contains(k)) series.set_item(k, list());
                append(series[k], v);
              }
            } else {
              if (!series.contains("residual")) series.set_item("residual", list());
              append(series["residual"], rec);
            }
          }
          for (auto& [k, v] : items(series)) ax.attr("semilogy")(v, "label"_a = k, "linewidth"_a = 1.2);
          ax.attr("tick_params")("colors"_a = gui::color_obj("ink"), "labelsize"_a = 7);
          if (series.len() > 1) ax.attr("legend")("fontsize"_a = 7, "frameon"_a = false, "labelcolor"_a = gui::color_obj("ink"));
          fig.attr("tight_layout")();
        }
        self.attr("res_canvas").attr("draw_idle")();
        self.setattr("_res_drawn", import("time").attr("time")());
        return none();
      },
      "Draws the residual history of the current flow run in the Residuals tab.");
}

}  // namespace kx::app
