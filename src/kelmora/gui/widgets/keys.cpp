// Keys that every text field of the program answers alike: Ctrl+A selects all of what it
// holds (Tk's own binding moves to the line's start), so that what is typed next replaces it.
#include "widgets.hpp"

using namespace kx::py;

namespace kx::widgets {

namespace {

// The entry classes of Tk and ttk: each takes "selection range" and "icursor".
constexpr const char* kEntryClasses[] = {"TEntry", "TCombobox", "TSpinbox", "Entry", "Spinbox"};

}  // namespace

void add_keys(Module& m) {
  m.def(
      "field_keys", "root",
      [](Args& a) -> Obj {
        Obj root = a["root"];
        // Set, not added: applying the look again leaves one binding.
        const char* script = "%W selection range 0 end; %W icursor end; break";
        for (const char* cls : kEntryClasses)
          for (const char* seq : {"<Control-a>", "<Control-A>"}) gui::tcl(root, "bind", cls, seq, script);
        return none();
      },
      "Binds Ctrl+A in every entry, combobox and spinbox of root's interpreter to select all.");
}

}  // namespace kx::widgets
