// The editing flow's entry points that the command bars call: a new sketch, choosing a
// sketch tool, the sketch editor's one-shot commands and leaving the editor. Starting and
// editing features themselves (start, edit_sketch, the property panel) come with the rest of
// the editing flow.
#include "design.hpp"

using namespace kx::py;

namespace kx::design {

void add_editing(Class& c) {
  c.def(
      "new_sketch", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), mode = self.attr("mode");
        if (equals(mode, "sketch") || equals(mode, "plane")) return none();
        self.attr("start")("extrude");
        return none();
      },
      "A new extruded boss, sketched on the plane picked in the tree or on one chosen in the view.");
  c.def(
      "sketch_tool", "self, key",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = a["key"];
        if (equals(self.attr("mode"), "sketch")) {
          self.attr("editor").attr("set_tool")(key);
          self.attr("bar").attr("press")(key);
          return none();
        }
        self.setattr("_pending_tool", key);
        self.attr("start")("extrude");
        return none();
      },
      "Makes `key` the sketch editor's tool; with no sketch open, remembers it for the sketch of\n"
      "a new extruded boss.");
  c.def(
      "sketch_command", "self, key",
      [](Args& a) -> Obj {
        Obj self = a.self(), editor = self.attr("editor"), key = a["key"];
        if (editor.is_none()) return none();
        if (equals(key, "construction")) {
          editor.attr("toggle_construction")();
        } else if (equals(key, "relations")) {
          editor.setattr("show_relations", boolean(!editor.attr("show_relations").truthy()));
          editor.attr("redraw")();
        }
        return none();
      },
      "Runs a one-shot command of the open sketch editor: \"construction\" or \"relations\".");
  c.def(
      "exit_sketch", "self",
      [](Args& a) -> Obj {
        Obj editor = a.self().attr("editor");
        if (!editor.is_none()) editor.attr("finish")();
        return none();
      },
      "Keeps the sketch and goes back to the feature.");
}

}  // namespace kx::design
