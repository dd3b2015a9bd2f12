// Handing the part to other windows: the mass-properties window on the finely built part and
// the drawing sheet in place of the 3D view, closed again to the model. The window and sheet
// classes are looked up when they are first used.
#include "design.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {

void add_mass_drawing(Class& c) {
  c.def(
      "mass_properties", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), app = self.attr("app");
        if (equals(self.attr("mode"), "sketch")) return none();
        Obj g = deepcopy(self.attr("p")["geometry"]);
        Obj root = app.attr("root");
        if (!get(g, "features", list()).truthy() || !has_material(g)) {
          // Said, not passed over: the command was chosen and nothing would show why.
          messagebox().attr("showinfo")(tr(N_("Mass properties")),
                                        tr(N_("There is no part yet: add a boss or another solid to measure it.")),
                                        "parent"_a = root);
          return none();
        }
        root.attr("configure")("cursor"_a = "watch");
        Obj show = gui::callable(
            [app, root](const std::vector<Obj>& args) -> Obj {
              Obj mm = args.at(0);
              gui::tcl_guard([&] { root.attr("configure")("cursor"_a = ""); });
              if (mm.is_none() || mm.isinstance(builtin("BaseException"))) {
                Obj text = add(tr(N_("The part could not be built:")),
                               add(str("\n\n"), mm.is_none() ? str("") : gui::library_text(builtin("str")(mm))));
                messagebox().attr("showerror")(tr(N_("Mass properties")), text, "parent"_a = root);
                return none();
              }
              this_mod().attr("MassDialog")(app, mm);
              return none();
            },
            "mass_ready");
        self.attr("builder").attr("get")(g, show, "fine"_a = true_());
        return none();
      },
      "Builds the part finely and opens the mass-properties window on it.");
  c.def(
      "open_drawing", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), app = self.attr("app");
        Obj Sheet = import("kelmora.gui.drafting").attr("DrawingSheet");
        if (equals(self.attr("mode"), "sketch")) return none();
        if (!self.attr("prop").is_none()) {
          self.setattr("prop", none());
          app.attr("viewer").attr("set_pick")(none());
        }
        self.setattr("mode", str("drawing"));
        Obj sheet = Sheet(app.attr("stage_body"), self);
        self.setattr("sheet", sheet);
        app.attr("show_in_stage")(sheet);
        app.attr("toggle_inspector")(true_());
        Obj form = app.attr("form");
        form.attr("clear")();
        sheet.attr("build_panel")(form.attr("inner"));
        self.attr("show_tab")("drawing");
        sheet.attr("update_sheet")();
        return none();
      },
      "Shows the drawing sheet of the part in place of the 3D view, its settings in the inspector.");
  c.def(
      "close_drawing", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), app = self.attr("app"), sheet = self.attr("sheet");
        if (!sheet.is_none()) {
          sheet.attr("save_spec")();
          sheet.attr("destroy")();
          self.setattr("sheet", none());
        }
        app.attr("show_in_stage")(none());
        self.setattr("mode", str("model"));
        self.attr("panel").attr("refresh")();
        return none();
      },
      "Keeps the drawing's settings, removes the sheet and shows the Geometry step again.");
}

}  // namespace kx::design
