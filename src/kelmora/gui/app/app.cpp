// The module's entry: what it binds when it is loaded, the class App put together from the
// files that each add one concern, and the helpers those files share.
#include "app.hpp"
#include "kx_imports.hpp"

using namespace kx::py;

namespace kx::app {

using kx::gui::tk;
using kx::gui::ttk;
// Looks the module up by name, so the files that add App's methods can reach its attributes
// (Segmented, round_rect, STEPS) without being handed the Module object.
Obj mod() { return import("kelmora.gui.app"); }

// Steps are counted from 0 but keys from 1: step 0 asks for "Ctrl+1".
std::string step_keys(long long i) { return mod().attr("keys")("Ctrl+" + std::to_string(i + 1)).as<std::string>(); }
using kx::gui::pad;

// The cast drops the fraction instead of rounding: 30 at a factor of 1.25 is 37.5 and gives 37.
long long scaled(double n) { return static_cast<long long>(n * gui::px_factor()); }

// The lambda holds its own copy of the name and a reference to self, so the App stays alive for as
// long as the command does. What the method returns is handed back to the caller.
Obj later(const Obj& self, const char* method) {
  std::string name = method;
  return gui::callable(
      [self, name](const std::vector<Obj>&) -> Obj { return self.attr(name)(); },
      method);
}

void save_settings(const Obj& self) {
  // Only the object False counts as a failure; a save that returns None or anything else is taken
  // as done.
  Obj ok = import("kelmora.gui.settings").attr("save")(self.attr("settings"));
  if (!ok.is(false_()) || self.attr_or("_settings_unsaved_said", false_()).truthy()) return;
  // The flag is set before the message is written, so a further failed save that happens while
  // this one is being reported stays quiet. It is kept on the App and lasts as long as the App
  // does. The lookup above falls back to False, so the constructor need not create it.
  self.setattr("_settings_unsaved_said", true_());
  Obj path = import("kelmora.gui.settings").attr("path")();
  self.attr("log")(
      gui::tr("The settings could not be saved to {path}: they hold only until the program closes.",
          "path"_a = path));
}

bool managed(const Obj& widget) { return widget.attr("winfo_manager")().truthy(); }

// The names come back as text because Tk may hand over its own path objects. In this form they can
// be compared with the string form of a widget, as bottom_shown does.
std::vector<std::string> pane_names(const Obj& paned) {
  std::vector<std::string> out;
  for (const Obj& p : to_vector(paned.attr("panes")())) out.push_back(p.str());
  return out;
}

}  // namespace kx::app

using namespace kx::app;

// Binds the imported names first, then adds the tables and the class. The methods read these names
// from the module when they run: build_body takes Viewer, ScrollFrame, Tooltip and Shell through
// mod(). A name missing from the table therefore shows up when the window is built, not when the
// module is loaded, and a name replaced on the module changes what the next build uses.
KX_MODULE(m) {
  m.add("__doc__",
        "The main window of the desktop program: App, which holds the open project, its mesh and\n"
        "result, and builds the window (title row, navigator with the workflow rail and the model\n"
        "outline, the view, the inspector, the bottom notebook and the status bar), with the\n"
        "tables of workflow steps and shortcuts beside it.");
  // What the methods reach by these names; modules that come later, or that only one
  // command needs, are imported where they are used.
  static const kx::gui::Bound kImports[] = {
      {"copy", nullptr, "copy"},
      {"csv", nullptr, "csv"},
      {"json", nullptr, "json"},
      {"os", nullptr, "os"},
      {"queue", nullptr, "queue"},
      {"random", nullptr, "random"},
      {"re", nullptr, "re"},
      {"shutil", nullptr, "shutil"},
      {"sys", nullptr, "sys"},
      {"tempfile", nullptr, "tempfile"},
      {"time", nullptr, "time"},
      {"multiprocessing", nullptr, "mp"},
      {"tkinter", nullptr, "tk"},
      {"tkinter.filedialog", nullptr, "filedialog"},
      {"tkinter.messagebox", nullptr, "messagebox"},
      {"tkinter.ttk", nullptr, "ttk"},
      {"numpy", nullptr, "np"},
      {"kelmora", "display_version", "__version__"},
      {"kelmora.partfile", "load_kxgeo", "load_kxgeo"},
      {"kelmora.partfile", "save_kxgeo", "save_kxgeo"},
      {"kelmora.partfile", "separate_faces", "separate_faces"},
      {"kelmora.geometry", "cad_info", "cad_info"},
      {"kelmora.geometry", "find_gmsh", "find_gmsh"},
      {"kelmora.geometry", "gmsh_api_available", "gmsh_api_available"},
      {"kelmora.quality", "cell_quality", "cell_quality"},
      {"kelmora.gui.translations", "N_", "N_"},
      {"kelmora.gui.translations", "language", "language"},
      {"kelmora.gui.translations", "tr", "tr"},
      {"kelmora.gui.look", "apply_look", "apply_look"},
      {"kelmora.gui.shell", "Shell", "Shell"},
      {"kelmora.gui.templates", "TEMPLATES", "TEMPLATES"},
      {"kelmora.gui.toolbar", "STEP_HUES", "STEP_HUES"},
      {"kelmora.gui.toolbar", "RainbowLine", "RainbowLine"},
      {"kelmora.gui.toolbar", "Segmented", "Segmented"},
      {"kelmora.gui.toolbar", "ToolGroup", "ToolGroup"},
      {"kelmora.gui.toolbar", "hue_colour", "hue_colour"},
      {"kelmora.gui.toolbar", "round_rect", "round_rect"},
      {"kelmora.gui.viewer", "BACKGROUNDS", "BACKGROUNDS"},
      {"kelmora.gui.viewer", "COLOURMAPS", "COLOURMAPS"},
      {"kelmora.gui.viewer", "STYLES", "STYLES"},
      {"kelmora.gui.viewer", "Viewer", "Viewer"},
      {"kelmora.gui.viewer", "principal_directions", "principal_directions"},
      {"kelmora.gui.widgets", "ICON_DIR", "ICON_DIR"},
      {"kelmora.gui.widgets", "PAL", "PAL"},
      {"kelmora.gui.widgets", "PX", "PX"},
      {"kelmora.gui.widgets", "Icons", "Icons"},
      {"kelmora.gui.widgets", "ScrollFrame", "ScrollFrame"},
      {"kelmora.gui.widgets", "Tooltip", "Tooltip"},
      {"kelmora.gui.widgets", "px", "px"},
      {"kelmora.gui.widgets", "set_pixel_scale", "set_pixel_scale"},
      {"kelmora.gui.widgets", "style_text", "style_text"},
      {"kelmora.gui.widgets", "units", "units"},
      {"kelmora.quality", "report", "quality_report"},
      {"kelmora.gui.project", nullptr, "P"},
      {"kelmora.gui.runner", nullptr, "runner"},
      {"kelmora.gui.settings", nullptr, "S"},
      {"kelmora.gui.panels", nullptr, "panels"},
      {"kelmora.gui.panels", "IMPORT_TYPES", "IMPORT_TYPES"},
      {"kelmora.gui.panels", "AnalysisPanel", "AnalysisPanel"},
      {"kelmora.gui.panels", "FaceDialog", "FaceDialog"},
      {"kelmora.gui.panels", "GeometryPanel", "GeometryPanel"},
      {"kelmora.gui.panels", "ImportDialog", "ImportDialog"},
      {"kelmora.gui.panels", "LoadsPanel", "LoadsPanel"},
      {"kelmora.gui.panels", "MaterialPanel", "MaterialPanel"},
      {"kelmora.gui.panels", "MeshPanel", "MeshPanel"},
      {"kelmora.gui.panels", "ResultsPanel", "ResultsPanel"},
      {"kelmora.gui.panels", "SolvePanel", "SolvePanel"},
  };
  // Each row gives a module, an attribute of it and the name to bind. A null attribute stands for
  // the module itself, as with multiprocessing, bound as mp. The bound name may differ from the
  // attribute: report of kelmora.quality is bound as quality_report, and display_version as
  // __version__.
  kx::gui::bind_imports(m, kImports);

  add_tables(m);
  add_changed_file(m);

  // One Class object is passed through all the calls below, each of which adds its own group of
  // methods. A new group belongs before c.finish(), which closes the list.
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
  add_recovery(c);
  c.finish();

  // The members of App that the other window modules use (kx_app.hpp), for the tests' stand-ins.
  Obj contract = list();
  // The names are gathered in a list and then published as a tuple, so code that imports CONTRACT
  // cannot change it in place. The order of APP_CONTRACT is kept.
  for (const char* name : kx::gui::APP_CONTRACT) append(contract, str(name));
  m.add_obj("CONTRACT", builtin("tuple")(contract));

  // The start module is imported when main is called, so loading kelmora.gui.app does not depend
  // on it. An argv of None is passed on unchanged for start's main to deal with.
  m.def(
      "main", "argv=None",
      [](Args& a) -> Obj { return import("kelmora.gui.start").attr("main")(a["argv"]); },
      "Starts the desktop program with the command line argv; returns its exit code.");
}
