// The module's entry: what it binds when it is loaded, the class App put together from the
// files that each add one concern, and the helpers those files share.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {

using kx::gui::tk;
using kx::gui::ttk;
Obj mod() { return import("kelmora.gui.app"); }

std::string step_keys(long long i) { return mod().attr("keys")("Ctrl+" + std::to_string(i + 1)).as<std::string>(); }
using kx::gui::pad;

long long scaled(double n) { return static_cast<long long>(n * gui::px_factor()); }

Obj later(const Obj& self, const char* method) {
  std::string name = method;
  return gui::callable(
      [self, name](const std::vector<Obj>&) -> Obj { return self.attr(name)(); },
      method);
}

bool call_if(const Obj& self, const char* method) {
  Obj fn = self.attr_or(method, none());
  if (fn.is_none()) return false;
  fn();
  return true;
}

void save_settings(const Obj& self) {
  Obj ok = import("kelmora.gui.settings").attr("save")(self.attr("settings"));
  if (!ok.is(false_()) || self.attr_or("_settings_unsaved_said", false_()).truthy()) return;
  self.setattr("_settings_unsaved_said", true_());
  Obj path = import("kelmora.gui.settings").attr("path")();
  self.attr("log")(
      str(gui::tr("The settings could not be saved to {path}: they hold only until the program closes."))
          .attr("format")("path"_a = path));
}

Obj optional_import(const char* name) {
  if (import("importlib.util").attr("find_spec")(name).is_none()) return none();
  return import(name);
}

bool managed(const Obj& widget) { return widget.attr("winfo_manager")().truthy(); }

std::vector<std::string> pane_names(const Obj& paned) {
  std::vector<std::string> out;
  for (const Obj& p : to_vector(paned.attr("panes")())) out.push_back(p.str());
  return out;
}

}  // namespace kx::app

using namespace kx::app;

KX_MODULE(m) {
  m.add("__doc__",
        "The main window of the desktop program: App, which holds the open project, its mesh and\n"
        "result, and builds the window (title row, navigator with the workflow rail and the model\n"
        "outline, the view, the inspector, the bottom notebook and the status bar), with the\n"
        "tables of workflow steps and shortcuts beside it.");
  // What the methods reach by these names; modules that come later, or that only one
  // command needs, are imported where they are used.
  for (const char* name : {"copy", "csv", "json", "os", "queue", "random", "re", "shutil", "sys", "tempfile", "time"})
    m.add_obj(name, import(name));
  m.add_obj("mp", import("multiprocessing"));
  m.add_obj("tk", import("tkinter"));
  for (const char* name : {"filedialog", "messagebox", "ttk"}) m.add_obj(name, import((std::string("tkinter.") + name).c_str()));
  m.add_obj("np", import("numpy"));
  m.add_obj("__version__", import("kelmora").attr("display_version"));
  struct From {
    const char* module;
    std::vector<const char*> names;
  };
  const From froms[] = {
      {"kelmora.partfile", {"load_kxgeo", "save_kxgeo", "separate_faces"}},
      {"kelmora.geometry", {"cad_info", "find_gmsh", "gmsh_api_available"}},
      {"kelmora.quality", {"cell_quality"}},
      {"kelmora.gui.translations", {"N_", "language", "tr"}},
      {"kelmora.gui.look", {"apply_look"}},
      {"kelmora.gui.shell", {"Shell"}},
      {"kelmora.gui.templates", {"TEMPLATES"}},
      {"kelmora.gui.toolbar", {"STEP_HUES", "RainbowLine", "Segmented", "ToolGroup", "hue_colour", "round_rect"}},
      {"kelmora.gui.viewer", {"BACKGROUNDS", "COLOURMAPS", "STYLES", "Viewer", "principal_directions"}},
      {"kelmora.gui.widgets",
       {"ICON_DIR", "PAL", "PX", "Icons", "ScrollFrame", "Tooltip", "px", "set_pixel_scale", "style_text", "units"}},
  };
  for (const From& f : froms) {
    Obj src = import(f.module);
    for (const char* name : f.names) m.add_obj(name, src.attr(name));
  }
  m.add_obj("quality_report", import("kelmora.quality").attr("report"));
  m.add_obj("P", import("kelmora.gui.project"));
  m.add_obj("runner", import("kelmora.gui.runner"));
  m.add_obj("S", import("kelmora.gui.settings"));
  Obj panels = import("kelmora.gui.panels");
  m.add_obj("panels", panels);
  for (const char* name : {"IMPORT_TYPES", "AnalysisPanel", "FaceDialog", "GeometryPanel", "ImportDialog", "LoadsPanel",
                           "MaterialPanel", "MeshPanel", "ResultsPanel", "SolvePanel"})
    m.add_obj(name, panels.attr(name));

  add_tables(m);

  Class c(m, "App", {}, "The main window: the open project and the window that edits it.");
  add_state(c);
  add_build(c);
  add_context(c);
  add_fitting(c);
  add_step_context(c);
  add_navigator(c);
  add_folding(c);
  add_strips(c);
  add_bottom(c);
  add_steps(c);
  add_undo(c);
  add_status(c);
  add_busy(c);
  add_files(c);
  add_quality(c);
  add_meshing(c);
  add_solving(c);
  add_results(c);
  add_exports(c);
  add_imports(c);
  add_log(c);
  add_help(c);
  add_quit(c);
  add_shutdown(c);
  c.finish();

  m.def(
      "main", "argv=None",
      [](Args& a) -> Obj { return import("kelmora.gui.start").attr("main")(a["argv"]); },
      "Starts the desktop program with the command line argv; returns its exit code.");
}
