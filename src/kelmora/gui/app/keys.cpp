// The window's keys, bound on the root window (never application-wide), so that they act
// whichever widget of the main window has the focus, after its own bindings, and never in a
// dialog: Ctrl+1 to Ctrl+7 for the steps, a table of command keys, and one catch-all <Key>
// that hands every other key to the view keys. A rebuild binds them again after taking the
// previous build's handlers away, so a key acts once and nothing of an old build stays.
#include "steps.hpp"

using namespace kx::py;

namespace kx::app {
namespace {

struct Key {
  const char* sequence;
  const char* method;
  bool as_new;  // save_project(as_new=True)
};
constexpr Key kCommandKeys[] = {
    {"<Control-n>", "new_project", false},      {"<Control-o>", "open_project", false},
    {"<Control-s>", "save_project", false},     {"<Control-S>", "save_project", true},
    {"<Control-m>", "generate_mesh", false},    {"<Control-i>", "import_dialog", false},
    {"<Control-z>", "undo", false},             {"<Control-y>", "redo", false},
    {"<Control-Z>", "redo", false},             {"<Control-comma>", "preferences", false},
    {"<Control-q>", "quit", false},             {"<F1>", "show_shortcuts", false},
    {"<F5>", "solve", false},                   {"<Shift-F5>", "stop", false},
    {"<F11>", "toggle_fullscreen", false},      {"<F9>", "toggle_side_panel", false},
    {"<Shift-F9>", "toggle_inspector", false},  {"<F10>", "toggle_bottom", false},
    {"<Escape>", "escape", false},              {"<Control-k>", "search_commands", false},
    {"<Control-K>", "search_commands", false},  {"<Control-P>", "search_commands", false},
};
constexpr Key kMacKey = {"<Command-k>", "search_commands", false};

// The handler of a command key: the operation (looked up at the press, so that a subclass's
// own is called), then "break".
Obj command_handler(const Obj& self, const Key& k) {
  std::string method = k.method;
  bool as_new = k.as_new;
  return gui::callable(
      [self, method, as_new](const std::vector<Obj>&) -> Obj {
        Obj fn = self.attr(method);
        if (as_new) fn("as_new"_a = true);
        else fn();
        return str("break");
      },
      k.method);
}

}  // namespace

void add_keys(Class& c) {
  c.def(
      "_bind_keys", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), root = self.attr("root");
        // A rebuild binds them again: the handlers of the previous build go first, with their
        // Tcl commands, so that neither they nor what they hold stay behind.
        for (const Obj& pair : to_vector(self.attr_or("_key_handlers", list())))
          gui::unbind(root, pair[0].as<std::string>(), pair[1].as<std::string>());
        Obj made = list();
        auto keep = [&](const std::string& sequence, const Obj& funcid) { append(made, tuple({str(sequence), funcid})); };
        long long i = 0;
        for (const Obj& step : to_vector(mod().attr("STEPS"))) {
          Obj key = gui::unpack(step, 4)[0];
          std::string sequence = "<Control-Key-" + std::to_string(++i) + ">";
          keep(sequence, gui::bind(root, sequence.c_str(), gui::callable([self, key](const std::vector<Obj>&) -> Obj {
                                     return self.attr("go_step")(key);
                                   }, "step_key"), false));
        }
        std::vector<Key> keys(std::begin(kCommandKeys), std::end(kCommandKeys));
        if (equals(import("sys").attr("platform"), "darwin")) keys.push_back(kMacKey);
        for (const Key& k : keys) keep(k.sequence, gui::bind(root, k.sequence, command_handler(self, k), false));
        keep("<Key>", gui::bind(root, "<Key>", self.attr("_view_key"), true));
        self.setattr("_key_handlers", made);
        return none();
      },
      "Binds the window's keys on the root window: the steps, the commands, and every other\n"
      "key to the view keys.");
}

}  // namespace kx::app
