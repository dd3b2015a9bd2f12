// The Messages log and the Python prompt's side of the main window: App.log writes one
// time-stamped entry (counted as unread while the bottom panel is hidden; errors bring the
// log into view), shell_namespace gives the prompt the current objects, focus_console takes
// the user to the prompt. The log keeps its most recent LOG_LINES lines.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {

namespace {

constexpr long long LOG_LINES = 10000;

// The message without its trailing spaces, tabs, carriage returns and newlines.
Obj strip_end(const Obj& text) { return builtin("str")(text).attr("rstrip")(" \t\r\n"); }

// Drops the oldest lines so that at most LOG_LINES remain (the widget's last line is the
// empty one after the final newline).
void trim(const Obj& msg) {
  std::string end = msg.attr("index")("end-1c").as<std::string>();
  long long lines = std::stoll(end.substr(0, end.find('.'))) - 1;
  if (lines > LOG_LINES) msg.attr("delete")("1.0", std::to_string(lines - LOG_LINES + 1) + ".0");
}

}  // namespace

void add_log(Class& c) {
  c.attr("LOG_LINES", LOG_LINES);
  c.def(
      "log", "self, text, tag=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), msg = self.attr("msg"), tag = a["tag"];
        msg.attr("configure")("state"_a = "normal");
        msg.attr("insert")("end", import("time").attr("strftime")("%H:%M:%S  "), "time");
        Obj line = add(strip_end(a["text"]), str("\n"));
        if (tag.is_none()) msg.attr("insert")("end", line);
        else msg.attr("insert")("end", line, tag);
        trim(msg);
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
      "Adds an entry to the Messages tab with the time. tag: None, 'ok' or 'err' (which also\n"
      "opens the tab). Entries written while the bottom panel is hidden count as unread.");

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
      "The names the Python prompt sees, fresh at each call: kx, np, app, project, mesh, result.");

  c.def(
      "focus_console", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        self.attr("toggle_bottom")(true, 2);
        self.attr("shell").attr("entry").attr("focus_set")();
        return none();
      },
      "Shows the Python tab of the bottom panel and puts the keyboard focus in the prompt.");
}

}  // namespace kx::app
