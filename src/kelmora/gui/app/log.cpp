// The Messages log and the Python prompt's side of the main window: App.log writes one
// time-stamped entry (counted as unread while the bottom panel is hidden; errors bring the
// log into view), shell_namespace gives the prompt the current objects, focus_console takes
// the user to the prompt. The log keeps its most recent LOG_LINES lines.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {

namespace {

constexpr long long LOG_LINES = 10000;
constexpr long long BADGE_MAX = 100;  // the first count the badge shows as "99"

// The message without its trailing spaces, tabs, carriage returns and newlines.
Obj strip_end(const Obj& text) { return builtin("str")(text).attr("rstrip")(" \t\r\n"); }

// The log widget stays read-only ("disabled"); entries are written through an unmapped peer
// of it in state "normal", which shares its text and tags. Switching the log's own state for
// every entry would make Tk lay out all its lines again each time.
std::string writer(const Obj& msg) {
  std::string path = msg.str() + ".kx_writer";
  if (!gui::tcl(msg, "winfo", "exists", path).truthy())
    gui::tcl(msg, msg.str(), "peer", "create", path, "-state", "normal");
  return path;
}

// Drops the oldest lines so that at most LOG_LINES remain (the widget's last line is the
// empty one after the final newline).
void trim(const Obj& msg, const std::string& w) {
  std::string end = gui::tcl(msg, w, "index", "end-1c").str();
  long long lines = std::stoll(end.substr(0, end.find('.'))) - 1;
  if (lines > LOG_LINES) gui::tcl(msg, w, "delete", "1.0", std::to_string(lines - LOG_LINES + 1) + ".0");
}

// Brings the end of the log into view once Tk is idle: one scroll for any number of entries
// written in a row.
void scroll_to_end(const Obj& self, const Obj& msg) {
  if (!self.attr_or("_log_scroll", none()).is_none()) return;
  self.setattr("_log_scroll", gui::after_idle(msg, gui::callable([self, msg](const std::vector<Obj>&) -> Obj {
    self.setattr("_log_scroll", none());
    gui::tcl_guard([&] { msg.attr("see")("end"); });
    return none();
  })));
}

}  // namespace

void add_log(Class& c) {
  c.attr("LOG_LINES", LOG_LINES);
  c.def(
      "log", "self, text, tag=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), msg = self.attr("msg"), tag = a["tag"];
        std::string w = writer(msg);
        // An entry quoting a name of any length is cut.
        Obj line = add(strip_end(gui::display_text(a["text"], gui::kShownTextChars, gui::kShownTextLines)), str("\n"));
        gui::tcl(msg, w, "insert", "end", import("time").attr("strftime")("%H:%M:%S  "), "time", line,
                 tag.is_none() ? str("") : tag);
        trim(msg, w);
        scroll_to_end(self, msg);
        if (equals(tag, "err")) {
          self.attr("toggle_bottom")(true, 0);
        } else if (!self.attr("bottom_shown")().truthy()) {
          long long unread = self.attr("_unread").as<long long>() + 1;
          self.setattr("_unread", unread);
          // The badge reads "99" from 100 on: once this log has drawn it at one such count,
          // the next count looks the same and is not drawn again.
          bool same = unread > BADGE_MAX && self.attr_or("_log_badge_at", integer(-1)).as<long long>() == unread - 1;
          self.setattr("_log_badge_at", unread);
          if (!same) self.attr("_sync_panel_buttons")();
        }
        return none();
      },
      "Adds an entry to the Messages tab with the time. tag: None, 'ok', 'warn' (a result that is\n"
      "no solution: not converged, stopped) or 'err' (which also opens the tab). Entries written while the bottom panel is hidden count as unread.");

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
