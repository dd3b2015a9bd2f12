// kelmora.gui.design: the design workspace. This file holds the module's entry, the small
// helpers of design.hpp and the order in which the module defines its names; each concern
// lives in the file named after it.
#include "design.hpp"

using namespace kx::py;

namespace kx::design {

Obj deepcopy(const Obj& x) { return import("copy").attr("deepcopy")(x); }

Obj action(std::function<Obj()> fn, const char* name) {
  return gui::callable([fn](const std::vector<Obj>&) { return fn(); }, name);
}

Obj method_action(const Obj& self, const char* method, std::vector<Obj> args) {
  std::string name = method;
  return gui::callable(
      [self, name, args](const std::vector<Obj>&) -> Obj {
        return self.attr(name)(star(tuple(args)));
      },
      method);
}

}  // namespace kx::design

KX_MODULE(m) {
  using namespace kx::design;
  m.add("__doc__",
        "The design workspace: its command tables, labels, choices and colours; background(),\n"
        "the starter of worker threads; picking on built parts; plane frames, sketch outlines\n"
        "and sketch states; Builder, the part builder; CommandBar and ribbon_caption; Workspace.");
  add_tables(m);
  add_background(m);
  add_frames(m);
  add_pickboxes(m);
  add_builder(m);
  add_commandbar(m);
  Class ws(m, "Workspace", {}, "The design workspace of the Geometry step: a 3D part modelled from sketches and features.");
  add_workspace_shell(ws);
  add_sketch_commands(ws);
  add_drawing_commands(ws);
  add_tree(ws);
  add_preview(ws);
  add_editing(ws);
  add_sketches(ws);
  add_selection(ws);
  add_tree_menu(ws);
  add_property(ws);
  add_plane_choice(ws);
  add_face_planes(ws);
  add_mass_drawing(ws);
  ws.finish();
  add_status_labels(m);
  add_references(m);
  add_summary(m);
  add_records(m);
  add_property_panel(m);
  add_mass_dialog(m);
  add_build_problem(m);
}
