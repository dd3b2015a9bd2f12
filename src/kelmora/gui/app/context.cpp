// The title row's context group: the commands of the current step, or of a workspace that
// took the toolbar over (recorded as its owner), and the project menu under the title.
#include "app.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::app {
namespace {

// Builds the toolbar's context group, from a table of per-step commands or from item lists that a
// caller passes, and pops up the project menu. `_step_context` turns the rows of the current step
// into items and hands them to `set_context`, which empties the group, rebuilds it and records the
// owner. Table text is stored untranslated and goes through gui::tr when the buttons are built.
struct StepTool {
  const char* step;
  const char* name;
  const char* label;
  bool translate_label;
  const char* icon;
  const char* method;
  const char* tip;
};
// Row order is button order within a step: "results" gives image, vtk, csv. A step without a row
// yields an empty list, which leaves the group empty.
constexpr StepTool kStepTools[] = {
    {"geometry", "import", N_("Import"), true, "import", "import_dialog", N_("Import a STEP, IGES, BREP or STL part (Ctrl+I)")},
    {"mesh", "quality", N_("Quality"), true, "quality", "show_quality", N_("Show mesh quality")},
    {"results", "image", N_("Image"), true, "image", "save_image", N_("Save the view as PNG, PDF or SVG")},
    {"results", "vtk", "VTK", false, "export", "export_vtk", N_("Results for ParaView")},
    {"results", "csv", "CSV", false, "export", "export_csv", N_("Export results to CSV ...")},
};

}  // namespace

void add_context(Class& c) {
  c.def(
      "_title_menu", "self, e=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), root = self.attr("root");
        Obj menu = tk().attr("Menu")(root, "tearoff"_a = false);
        self.attr("_file_items")(menu);
        Obj name = self.attr("title_name");
        long long x = name.attr("winfo_rootx")().as<long long>();
        // The menu opens 16 pixels below the title's lower edge: a title at y 100 that is 24 high
        // gives 140.
        long long y = name.attr("winfo_rooty")().as<long long>() + name.attr("winfo_height")().as<long long>() + 16;
        try {
          menu.attr("tk_popup")(x, y);
        } catch (...) {
          // The menu's grab has to go on the error path too, or it could keep taking the window's
          // input; the error then goes on to the caller.
          quietly([&] { menu.attr("grab_release")(); });
          throw;
        }
        menu.attr("grab_release")();
        return none();
      },
      "Pops up the project menu (the File menu's commands) under the project's name.");

  c.def(
      "set_context", "self, items, owner=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), group = self.attr("context");
        group.attr("clear")();
        if (!a["items"].is_none()) {
          for (const Obj& item : to_vector(a["items"])) {
            if (item.is_none()) {
              group.attr("separator")();
              continue;
            }
            std::vector<Obj> el = to_vector(item);
            // A list in fourth place marks a menu; a button has its command there. A tuple of
            // entries would be taken for a button.
            if (el.size() >= 4 && PyList_Check(el[3].get())) {
              // Cuts extra elements after the tip; the min keeps a four-element item at four
              // instead of growing it with a null Obj.
              el.resize(std::min<size_t>(el.size(), 5));
              group.attr("menu")(star(tuple(el)));
            } else {
              group.attr("button")(star(tuple(el)));
            }
          }
        }
        self.setattr("_context_owner", a["owner"]);
        self.attr("_schedule_fit")(none());
        return none();
      },
      "Replaces the toolbar's context commands by items (buttons (name, label, icon, command,\n"
      "tip), menus (name, label, icon, [entries], tip), None for a separator) and records\n"
      "who filled it.");
}

void add_step_context(Class& c) {
  c.def(
      "_step_context", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        std::string step = self.attr("step").as<std::string>();
        Obj items = list();
        for (const StepTool& t : kStepTools) {
          if (step != t.step) continue;
          append(items, tuple({str(t.name), str(t.translate_label ? gui::tr(t.label) : t.label), str(t.icon),
                               later(self, t.method), str(gui::tr(t.tip))}));
        }
        self.attr("set_context")(items);
        Obj made = self.attr("context").attr("widgets");
        // Read after `set_context`, which has just made these widgets; only the geometry step has
        // a row named import.
        if (made.contains("import")) self.attr("tool_buttons").set_item("import", made["import"]);
        return none();
      },
      "Fills the toolbar's context group with the current step's own commands.");
}

}  // namespace kx::app
