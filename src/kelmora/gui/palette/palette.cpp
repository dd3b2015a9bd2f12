// kelmora.gui.palette: the command search in the main window's toolbar. Typing part of a
// name finds an enabled menu or toolbar command, a switch to another theme or a help topic;
// the best are shown in a floating list under the field and the chosen one is run, the
// commands run most recently coming first while nothing is typed.
//
// This file holds the records (Command), the module's constants, and the folding, scoring,
// ranking and shortening of texts, whose arithmetic is in kernel/search.hpp. Nothing here
// keeps state between calls.
#include "palette.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::palette {

Text text_of(const Obj& o) {
  if (PyUnicode_Check(o.get())) return from_utf8(o.as<std::string>());
  return from_utf8(o.str());
}

Obj str_of(const Text& t) { return str(to_utf8(t)); }

Obj command_class() { return import("kelmora.gui.palette").attr("Command"); }

Obj make_command(const Obj& label, const Obj& path, const Obj& run, const Obj& accel, const Obj& icon,
                 const Obj& key, bool help) {
  return command_class()(label, path, run, accel, icon, key, "help"_a = help);
}

ListSizes list_sizes() {
  return {gui::px(40), gui::px(6), gui::px(12), gui::px(440), gui::px(2), gui::px(8)};
}

namespace {

// The icon of a command read from the menus, by its untranslated menu label.
const std::pair<const char*, const char*> kMenuIcons[] = {
    {N_("Start a new drawing"), "sketch"},
    {N_("New ..."), "new"},
    {N_("Open ..."), "open"},
    {N_("Save"), "save"},
    {N_("Save as ..."), "save"},
    {N_("Generate mesh"), "mesh"},
    {N_("Solve"), "solve"},
    {N_("Stop"), "stop"},
    {N_("Undo"), "undo"},
    {N_("Redo"), "redo"},
    {N_("Preferences ..."), "settings"},
    {N_("Show mesh quality"), "quality"},
    {N_("Save image ..."), "image"},
    {N_("Name faces ..."), "faces"},
    {N_("Fit the model in the view"), "fit"},
    {N_("Mouse and keyboard shortcuts"), "help"},
    {N_("Python prompt"), "console"},
    {N_("Welcome window ..."), "examples"},
    {N_("Import geometry (STEP, IGES, BREP, STL) ..."), "import"},
    {N_("Export mesh (Gmsh or VTK) ..."), "export"},
    {N_("Export results to VTK (ParaView) ..."), "export"},
    {N_("Export results to CSV ..."), "export"},
};

// An entry of a Python list of Command records, for the kernel.
Entry entry_of(const Obj& cmd) {
  return Entry{text_of(cmd.attr("label")), text_of(cmd.attr("words")), cmd.attr("help").truthy()};
}

void add_command(Module& m) {
  Obj dataclasses = import("dataclasses");
  Class c(m, "Command", {},
          "One entry that the command search can find and run: its label and the trail it comes\n"
          "from (path), the action without arguments (run), the shortcut shown (accel), its icon,\n"
          "its identity in the recent list (key, path|label when not given), the folded search\n"
          "text (words, always made here) and whether it is a help topic.");
  Obj s = builtin("str"), o = builtin("object"), b = builtin("bool");
  Obj ann = dict();
  for (const char* name : {"label", "path"}) ann.set_item(name, s);
  ann.set_item("run", o);
  ann.set_item("accel", s);
  ann.set_item("icon", o);
  ann.set_item("key", s);
  ann.set_item("words", s);
  ann.set_item("help", b);
  c.attr("__annotations__", ann);
  c.attr("accel", "");
  c.attr("icon", none());
  c.attr("key", "");
  c.attr("words", dataclasses.attr("field")("default"_a = "", "repr"_a = false));
  c.attr("help", false);
  c.def("__post_init__", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    if (!self.attr("key").truthy())
      self.setattr("key", add(add(self.attr("path"), str("|")), self.attr("label")));
    self.setattr("words", str_of(fold(text_of(self.attr("label")) + U" " + text_of(self.attr("path")))));
    return none();
  });
  Obj cls = c.finish();
  dataclasses.attr("dataclass")(cls);
}

}  // namespace

void add_records(Module& m) {
  add_command(m);
  m.add("ROWS", kRows);
  m.add("RECENT_MAX", kRecentMax);
  Obj icons = dict();
  for (const auto& [label, icon] : kMenuIcons) icons.set_item(label, icon);
  m.add_obj("MENU_ICONS", icons);

  m.def("fold", "text", [](Args& a) { return str_of(fold(text_of(a["text"]))); },
        "The form in which the command search compares texts: compatibility-decomposed, without\n"
        "combining marks, lower case, without \"...\", stripped.");
  m.def("score", "cmd, query", [](Args& a) {
    Obj cmd = a["cmd"];
    return floating(score(text_of(cmd.attr("label")), text_of(cmd.attr("words")), text_of(a["query"])));
  }, "How well the entry matches the typed text: 0 or less for no match, 1.0 for an empty query.");
  m.def("ranked", "commands, query", [](Args& a) {
    std::vector<Obj> cmds = to_vector(a["commands"]);
    std::vector<Entry> entries;
    entries.reserve(cmds.size());
    for (const Obj& c : cmds) entries.push_back(entry_of(c));
    Obj out = list();
    for (const auto& [value, i] : ranked(entries, text_of(a["query"])))
      append(out, tuple({floating(value), cmds[i]}));
    return out;
  }, "(value, command) of the entries that match, best first; ties keep the given order.");
}

}  // namespace kx::palette

KX_MODULE(m) {
  using namespace kx::palette;
  add_records(m);
  add_collect(m);
  add_help(m);
  Class c(m, "CommandSearch", {}, "The search field in the toolbar and its list of results.");
  add_field(c);
  add_list(c);
  add_running(c);
  c.finish();
}
