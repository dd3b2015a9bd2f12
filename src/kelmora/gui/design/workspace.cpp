// Workspace, the design workspace's shell: what it holds, how it opens into the main window
// (viewer in design mode, command bar with its Model / Drawing switch, feature tree in the
// navigator), how it closes and gives all of that back, and how the tab keys switch between
// the model, sketch and drawing command sets. The model command set is made here; the
// sketch and drawing sets, the tree and the editing flow live in their own files.
#include "design.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {
namespace {

// "model", "evaluate" and "reference" are other names of the tab "features".
Obj tab_key(const Obj& key) {
  for (const char* alias : {"model", "evaluate", "reference"})
    if (equals(key, alias)) return str("features");
  return key;
}

void update_viewbar(const gui::ViewerRef& viewer) {
  Obj bar = viewer.viewbar_or(none());
  if (!bar.is_none()) bar.attr("update_mode")();
}

struct Extra {
  const char* name;
  const char* label;
  const char* icon;
  const char* method;
  const char* tip;
};

// The model layout's entries that are not feature commands.
const Extra kExtras[] = {
    {"exit", N_("Sketch"), "sketch", "new_sketch", N_("Draw a sketch on the plane picked in the tree, then extrude it")},
    {"mass", N_("Mass properties"), "mass", "mass_properties",
     N_("Volume, surface area, mass, centre of mass and moments of inertia")},
    {"rebuild", N_("Rebuild"), "rebuild", "rebuild", N_("Build the part again (Ctrl+B)")},
};

Obj model_specs(const Obj& self) {
  Obj mod = this_mod(), commands = mod.attr("COMMANDS"), specs = dict();
  Obj names = import("kelmora.gui.toolbar").attr("layout_names")(mod.attr("LAYOUT")["features"]);
  for (const Obj& name : to_vector(names)) {
    if (!commands.contains(name)) continue;
    std::vector<Obj> c = gui::unpack(commands.item(name), 5);
    specs.set_item(name, tuple({gui::tr(c[2]), c[3], method_action(self, "start", {name}), gui::tr(c[4])}));
  }
  for (const Extra& e : kExtras)
    specs.set_item(e.name, tuple({str(gui::tr(e.label)), str(e.icon), method_action(self, e.method), str(gui::tr(e.tip))}));
  return specs;
}

}  // namespace

void add_workspace_shell(Class& c) {
  c.def("__init__", "self, panel", [](Args& a) -> Obj {
    Obj self = a.self(), panel = a["panel"];
    self.setattr("panel", panel);
    self.setattr("app", gui::AppRef::of(panel));
    self.setattr("builder", this_mod().attr("Builder")(gui::AppRef::of(self)));
    self.setattr("mode", str("model"));
    for (const char* name : {"prop", "editor", "sheet", "bar", "tree", "selected_plane", "error", "_shown_key"})
      self.setattr(name, none());
    self.setattr("marks", dict());  // {feature index: why the build reports on it}
    self.setattr("_picture", integer(0));  // the number of the newest part picture asked for
    return none();
  });
  c.def_property(
      "p", [](Args& a) { return gui::AppRef::of(a.self()).project(); }, nullptr, "The project (App.project).");
  c.def_property(
      "feats", [](Args& a) { return gui::AppRef::of(a.self()).project()["geometry"]["features"]; }, nullptr,
      "The live feature list of the part (the project's own list, not a copy).");
  c.def(
      "open", "self, parent",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        Obj mod = this_mod();
        app.viewer().set_design(true_());
        Obj bar = mod.attr("CommandBar")(app);
        bar.setattr("on_tab", self.attr("tab_changed"));
        self.setattr("bar", bar);
        app.set_command_bar(bar);
        Obj tabs = list();
        for (const Obj& t : to_vector(mod.attr("TABS"))) {
          std::vector<Obj> kl = gui::unpack(t, 2);
          append(tabs, tuple({kl[0], gui::tr(kl[1])}));
        }
        bar.attr("set_tabs")(tabs, "features");
        self.attr("show_tab")("features");
        update_viewbar(app.viewer());
        Obj frame = app.outline_frame(self, str(gui::tr("Feature tree")));
        self.attr("build_tree")(frame);
        return none();
      },
      "Puts the command bar, the Model / Drawing switch and the feature tree into the main\n"
      "window and the viewer into design mode; `parent` (the inspector frame) is not used.");
  c.def(
      "close", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        self.attr("builder").setattr("alive", false_());
        // A build still running ends unheard: its hint goes with the workspace.
        end_building_hint(self, true);
        Obj editor = self.attr("editor");
        if (!editor.is_none()) {
          editor.attr("destroy")();
          self.setattr("editor", none());
        }
        Obj sheet = self.attr("sheet");
        if (!sheet.is_none()) {
          sheet.attr("destroy")();
          self.setattr("sheet", none());
        }
        app.show_in_stage(none());
        app.set_command_bar(none());
        app.release_outline(self);
        gui::ViewerRef viewer = app.viewer();
        viewer.set_pick(none());
        viewer.set_design(false_());
        update_viewbar(viewer);
        app.root().attr("unbind")("<Control-b>");
        return none();
      },
      "Marks the builder dead, removes an open sketch editor (its sketch is dropped) and drawing\n"
      "sheet (its settings are not stored), and gives the stage, toolbar, switch and navigator\n"
      "back.");
  c.def(
      "tab_changed", "self, key",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = tab_key(a["key"]);
        Obj mode = self.attr("mode");
        if (equals(mode, "sketch") && !equals(key, "sketch")) {
          self.attr("bar").attr("tab").attr("set")("sketch");
          return none();
        }
        if (equals(mode, "drawing") && !equals(key, "drawing")) {
          self.attr("close_drawing")();
          gui::PanelRef panel = gui::AppRef::of(self).panel_or(none());
          Obj ws = panel.is_none() ? none() : panel.ws_or(none()).obj();
          if (!ws.is_none() && !ws.is(self)) ws.attr("tab_changed")(key);
          return none();
        }
        self.attr("show_tab")(key);
        if (equals(key, "drawing") && !equals(self.attr("mode"), "drawing")) self.attr("open_drawing")();
        return none();
      },
      "The user (or a tutorial) asked for the command set of tab `key`: \"features\" (or\n"
      "\"model\", \"evaluate\", \"reference\"), \"sketch\" or \"drawing\". An open sketch keeps\n"
      "the sketch set; leaving the drawing closes the sheet and hands the key to the new\n"
      "workspace.");
  c.def(
      "show_tab", "self, key",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = tab_key(a["key"]), bar = self.attr("bar");
        bar.attr("tab").attr("set")(key);
        bar.attr("_show_modes")();
        if (equals(key, "features")) bar.attr("set_commands")(this_mod().attr("LAYOUT")["features"], model_specs(self));
        else if (equals(key, "sketch")) self.attr("_sketch_commands")();
        else if (equals(key, "drawing")) self.attr("_drawing_commands")();
        return none();
      },
      "Fills the command bar with the command set of tab `key`.");
}

}  // namespace kx::design
