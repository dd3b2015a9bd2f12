// The hooks through which workspaces borrow parts of the window: the stage (the view's place,
// lent to the sketch editor or the drawing sheet), the toolbar's step-command group with the
// navigator's mode switch (taken by a command bar, given back here), and the status bar's
// middle text. The lenders own what they lend: nothing is destroyed here.
#include "steps.hpp"

using namespace kx::py;

namespace kx::app {

void add_hooks(Class& c) {
  c.def(
      "show_in_stage", "self, widget",
      [](Args& a) -> Obj {
        Obj self = a.self(), widget = a["widget"], shown = self.attr_or("_stage_widget", none());
        if (!shown.is_none() && !shown.is(widget)) gui::tcl_guard([&] { shown.attr("pack_forget")(); });
        self.setattr("_stage_widget", widget);
        gui::ViewerRef viewer = gui::AppRef(self).viewer();
        if (widget.is_none()) {
          if (!managed(viewer)) viewer.pack("fill"_a = "both", "expand"_a = true);
        } else {
          viewer.pack_forget();
          widget.attr("pack")("fill"_a = "both", "expand"_a = true);
        }
        return none();
      },
      "Shows widget (a child of stage_body that the caller made and destroys) on the stage in\n"
      "place of the view; None brings the view back.");

  c.def(
      "set_command_bar", "self, bar",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (!a["bar"].is_none()) return none();
        if (!self.attr_or("_context_owner", none()).is_none()) {
          self.attr("set_context")(list());
          self.setattr("_context_owner", none());
        }
        self.attr("set_modes")(none());
        return none();
      },
      "A workspace's command bar takes the toolbar itself; None gives the toolbar back: the\n"
      "workspace's commands leave and the mode switch hides.");

  c.def(
      "hint", "self, text",
      [](Args& a) -> Obj {
        Obj self = a.self(), text = a["text"];
        gui::tcl_guard([&] { self.attr("status_mid").attr("configure")("text"_a = text); });
        return none();
      },
      "Writes a short hint in the middle of the status bar; the empty text clears it.");
}

}  // namespace kx::app
