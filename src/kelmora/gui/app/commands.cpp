// The Messages log and the Python prompt's namespace, and the outline refresh that edits share.
// The commands live beside this file, one concern each: undo.cpp, status.cpp, busy.cpp,
// files.cpp, meshing.cpp, solving.cpp, results.cpp, quality.cpp, imports.cpp, exports.cpp.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {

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
      "log", "self, text, tag=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), msg = self.attr("msg"), tag = a["tag"];
        msg.attr("configure")("state"_a = "normal");
        msg.attr("insert")("end", import("time").attr("strftime")("%H:%M:%S  "), "time");
        Obj line = add(builtin("str")(a["text"]).attr("rstrip")(), str("\n"));
        if (tag.is_none()) msg.attr("insert")("end", line);
        else msg.attr("insert")("end", line, tag);
        msg.attr("see")("end");
        msg.attr("configure")("state"_a = "disabled");
        if (equals(tag, "err")) {
          self.attr("toggle_bottom")(true, 0);
        } else if (!self.attr("bottom_shown")().truthy()) {
          self.setattr("_unread", add(self.attr("_unread"), integer(1)));
          self.attr("_sync_panel_buttons")();
        }
        return none();
      },
      "Adds a line to the Messages tab with the time; tag 'err' also opens the tab.");

  c.def(
      "shell_namespace", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), ns = dict();
        ns.set_item("kx", import("kelmora"));
        ns.set_item("np", import("numpy"));
        ns.set_item("app", self);
        ns.set_item("project", self.attr("project"));
        ns.set_item("mesh", self.attr("mesh"));
        ns.set_item("result", self.attr("result"));
        return ns;
      },
      "The names the Python prompt sees: kx, np, app, project, mesh and result.");
}

}  // namespace kx::app
