// Running the chosen entry of the command search. Its key goes to the front of the setting
// "palette_recent" (at most six keys, newest first, each once), the list closes, and the
// action runs 30 ms later from the event loop, so the field is at rest before it starts. An
// action that fails is reported as an error line in the main window's log.
#include "palette.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::palette {

void add_running(Class& c) {
  c.def("run_selected", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj shown = self.attr("shown");
    if (shown.len() == 0) return str("break");
    Obj cmd = shown[self.attr("sel").as<long long>()];
    Obj key = cmd.attr("key");
    Obj settings = gui::AppRef::of(self).settings();
    Obj recent = list({key});
    for (const Obj& k : to_vector(settings.attr("get")("palette_recent", list())))
      if (k != key) append(recent, k);
    Obj kept = list();
    for (long long i = 0; i < std::min<long long>(recent.len(), kRecentMax); ++i) append(kept, recent[i]);
    settings.set_item("palette_recent", kept);
    // The main window, not the entry, keeps the keyboard: where the focus follows the pointer
    // the list window had it while a row was clicked, and the main window, given it back,
    // handed it to the entry, which opened the list again (empty, over the view).
    Obj root = gui::AppRef::of(self).root();
    gui::tcl_guard([&] { root.attr("focus_set")(); });
    self.attr("close")();
    Obj run = self.attr("_run");
    gui::after(root, 30, gui::callable([run, cmd](const std::vector<Obj>&) {
      return run(cmd);
    }, "run"));
    return str("break");
  }, "Runs the selected entry 30 ms after closing the list, remembering it first.");
  c.def("_run", "self, cmd", [](Args& a) -> Obj {
    Obj self = a.self(), cmd = a["cmd"];
    try {
      cmd.attr("run")();
    } catch (const error_already_set&) {
      // Every failure of the action is shown: the list has closed, nothing else would tell.
      Obj e = take_error_if(PyExc_Exception);
      if (e.is_null()) throw;
      std::string line = format(gui::tr("Could not run '{name}': {e}"), "name"_a = cmd.attr("label"),
                                "e"_a = gui::error_text(e));
      gui::AppRef::of(self).log(line, "err");
    }
    return none();
  }, "Calls the entry's action; a failure is written to the log as an error line.");
}

}  // namespace kx::palette
