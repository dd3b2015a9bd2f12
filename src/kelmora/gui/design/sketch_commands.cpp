// The sketch command set: while a sketch is edited the toolbar row offers the sketch
// editor's own tools, dimension tools and one-shot commands (its tables, so editor and bar
// share one list of labels, icons and tips), in the order of SKETCH_LAYOUT. The first slot
// is Exit sketch while a sketch is open, else the Sketch command of the model set.
#include "design.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {

void add_sketch_commands(Class& c) {
  c.def(
      "_sketch_commands", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), pad = import("kelmora.gui.sketchpad"), specs = dict();
        const bool open = equals(self.attr("mode"), "sketch");
        if (open)
          specs.set_item("exit", tuple({str(gui::tr("Exit sketch")), str("sketch"), method_action(self, "exit_sketch"),
                                        str(gui::tr("Keep the sketch and go back to the feature"))}));
        else
          specs.set_item("exit", tuple({str(gui::tr("Sketch")), str("sketch"), method_action(self, "new_sketch"),
                                        str(gui::tr("Draw a sketch on the plane picked in the tree, then extrude it"))}));
        struct Table {
          const char* name;
          const char* method;
        };
        for (const Table& t : {Table{"TOOLS", "sketch_tool"}, Table{"DIMENSION_TOOLS", "sketch_tool"},
                               Table{"COMMANDS", "sketch_command"}}) {
          const bool tools = std::string(t.name) == "TOOLS";
          for (const Obj& row : to_vector(pad.attr(t.name))) {
            std::vector<Obj> f = gui::unpack(row, 4);
            Obj label = tools && equals(f[0], "dimension") ? gui::tr("cad", f[1]) : gui::tr(f[1]);
            specs.set_item(f[0], tuple({label, f[2], method_action(self, t.method, {f[0]}), gui::tr(f[3])}));
          }
        }
        Obj bar = self.attr("bar");
        bar.attr("set_commands")(this_mod().attr("SKETCH_LAYOUT"), specs);
        Obj editor = self.attr("editor");
        if (!editor.is_none()) bar.attr("press")(editor.attr("tool_name"));
        return none();
      },
      "Fills the command bar with the sketch editor's tools and commands.");
}

}  // namespace kx::design
