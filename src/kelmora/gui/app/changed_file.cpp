// FileChanged: the question asked before Save writes over a project file that another window
// or program changed since this window opened or saved it. It offers to save anyway, to open
// the file as it now is (dropping this window's changes), or to save under another name; its
// result is "save", "reopen", "save_as", or None when it was closed or cancelled.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {
namespace {

struct Choice {
  const char* label;
  const char* result;  // nullptr: Cancel
};
// Right to left, as they are packed.
const Choice kChoices[] = {
    {gui::N_("Cancel"), nullptr},
    {gui::N_("Save as ..."), "save_as"},
    {gui::N_("Reopen"), "reopen"},
    {gui::N_("Save anyway"), "save"},
};

}  // namespace

void add_changed_file(Module& m) {
  Class c(m, "FileChanged", {import("kelmora.gui.panels").attr("Dialog")},
          "Asks what Save does with a project file that changed on disk since it was opened or saved.");
  c.def("__init__", "self, parent, path", [](Args& a) -> Obj {
    Obj self = a.self();
    super(a).attr("__init__")(a["parent"], gui::tr("File changed on disk"));
    Obj name = import("os").attr("path").attr("basename")(import("os").attr("fsdecode")(a["path"]));
    Obj text = gui::tr(
        "{file} was changed on disk after this window opened or saved it, by another window or program.\n\n"
        "Save anyway replaces those changes with this window's project. Reopen drops the changes made here "
        "and opens the file as it is now. Save as ... keeps both.",
        "file"_a = name);
    gui::widgets().attr("wrap_label")(gui::ttk().attr("Label")(self.attr("body"), "text"_a = text, "style"_a = "Panel.TLabel",
                                                         "wraplength"_a = gui::px(440), "justify"_a = "left"))
        .attr("pack")("anchor"_a = "w");
    Obj row = gui::ttk().attr("Frame")(self, "style"_a = "Panel.TFrame",
                                  "padding"_a = tuple({integer(14), integer(0), integer(14), integer(14)}));
    row.attr("pack")("side"_a = "bottom", "fill"_a = "x", "before"_a = self.attr("_view"));
    Obj buttons = dict();
    for (const Choice& ch : kChoices) {
      Obj result = ch.result ? str(ch.result) : none();
      Obj pick = gui::callable([self, result](const std::vector<Obj>&) -> Obj {
        self.setattr("result", result);
        self.attr("destroy")();
        return none();
      }, "pick");
      Obj b = gui::ttk().attr("Button")(row, "text"_a = gui::tr(ch.label), "command"_a = pick);
      b.attr("pack")("side"_a = "right", "padx"_a = gui::pad(6, 0));
      buttons.set_item(ch.result ? str(ch.result) : str("cancel"), b);
    }
    self.setattr("choices", buttons);
    gui::bind(self, "<Escape>", gui::callable([self](const std::vector<Obj>&) -> Obj {
                return self.attr("destroy")();
              }, "cancel"));
    self.attr("run")();
    return none();
  });
  c.finish();
}

}  // namespace kx::app
