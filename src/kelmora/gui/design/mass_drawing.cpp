// Handing the part to other windows: the one mass-properties window on the finely built part
// (meshed in the background, the seconds counted in the status line) and
// the drawing sheet in place of the 3D view, closed again to the model. The window and sheet
// classes are looked up when they are first used.
#include <memory>

#include "design.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {

void add_mass_drawing(Class& c) {
  c.def(
      "mass_properties", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        if (equals(self.attr("mode"), "sketch")) return none();
        Obj g = deepcopy(self.attr("p")["geometry"]);
        Obj root = app.root();
        if (!get(g, "features", list()).truthy() || !has_material(g)) {
          // Said, not passed over: the command was chosen and nothing would show why.
          messagebox().attr("showinfo")(str(gui::tr("Mass properties")),
                                        str(gui::tr("There is no part yet: add a boss or another solid to measure it.")),
                                        "parent"_a = root);
          return none();
        }
        Obj key = self.attr("builder").attr("cache_key")(g, "fine"_a = true_());
        // One window: the one open on this part comes to the front; one on an earlier state
        // of the part makes way for the new one.
        Obj open = self.attr_or("_mass_window", none());
        if (!open.is_none() && !gui::tcl_guard([&] { open.attr("winfo_exists")(); })) open = none();
        if (!open.is_none() && !open.attr("winfo_exists")().truthy()) open = none();
        if (!open.is_none()) {
          if (open.attr_or("part_key", none()) == key) {
            gui::tcl_guard([&] {
              open.attr("deiconify")();
              open.attr("lift")();
              open.attr("focus_set")();
            });
            return none();
          }
          gui::tcl_guard([&] { open.attr("destroy")(); });
        }
        self.setattr("_mass_window", none());
        // A request for the same part while it is being worked out adds nothing.
        if (self.attr_or("_mass_key", none()) == key) return none();
        self.setattr("_mass_key", key);
        root.attr("configure")("cursor"_a = "watch");
        // The status line counts the seconds while the part is meshed in the background.
        Obj clock = import("time").attr("monotonic");
        const double t0 = to_float(clock());
        auto progress = std::make_shared<Obj>();
        *progress = gui::callable(
            [self, app, key, clock, t0, progress](const std::vector<Obj>&) -> Obj {
              if (progress->is_null() || !(self.attr_or("_mass_key", none()) == key)) return none();
              if (!self.attr("builder").attr("alive").truthy()) {
                // The workspace closed before the part was done: nothing will come.
                self.setattr("_mass_key", none());
                app.hint("");
                gui::tcl_guard([&] { app.root().attr("configure")("cursor"_a = ""); });
                *progress = Obj();
                return none();
              }
              const long long s = static_cast<long long>(to_float(clock()) - t0);
              app.hint(gui::tr("Working out the mass properties ... {s} s", "s"_a = s));
              gui::after(app.root(), 1000, *progress);
              return none();
            },
            "mass_progress");
        (*progress)(std::vector<Obj>{});
        Obj show = gui::callable(
            [self, app, root, key, progress](const std::vector<Obj>& args) -> Obj {
              Obj mm = args.at(0);
              // The timer is let go here, on the Tk thread; an answer for a part since changed
              // is dropped, the newer request brings its own.
              *progress = Obj();
              if (!(self.attr_or("_mass_key", none()) == key)) return none();
              self.setattr("_mass_key", none());
              app.hint("");
              gui::tcl_guard([&] { root.attr("configure")("cursor"_a = ""); });
              if (mm.is_none() || mm.isinstance(builtin("BaseException"))) {
                Obj text = add(str(gui::tr("The part could not be built:")),
                               add(str("\n\n"), mm.is_none() ? str("") : gui::library_text(builtin("str")(mm))));
                messagebox().attr("showerror")(str(gui::tr("Mass properties")), text, "parent"_a = root);
                return none();
              }
              Obj window = this_mod().attr("MassDialog")(app, mm);
              window.setattr("part_key", key);
              self.setattr("_mass_window", window);
              return none();
            },
            "mass_ready");
        self.attr("builder").attr("get")(g, show, "fine"_a = true_());
        return none();
      },
      "Opens the mass-properties window on the finely built part: the part is meshed in the\n"
      "background while the status line counts the seconds; a window already open on the\n"
      "same part comes to the front instead, and one on an earlier state of it is replaced.");
  c.def(
      "open_drawing", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        Obj Sheet = import("kelmora.gui.drafting").attr("DrawingSheet");
        if (equals(self.attr("mode"), "sketch")) return none();
        if (!self.attr("prop").is_none()) {
          self.setattr("prop", none());
          app.viewer().set_pick(none());
        }
        self.setattr("mode", str("drawing"));
        Obj sheet = Sheet(app.stage_body(), self);
        self.setattr("sheet", sheet);
        app.show_in_stage(sheet);
        app.toggle_inspector(true_());
        Obj form = app.form();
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
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        Obj sheet = self.attr("sheet");
        if (!sheet.is_none()) {
          sheet.attr("save_spec")();
          sheet.attr("destroy")();
          self.setattr("sheet", none());
        }
        app.show_in_stage(none());
        self.setattr("mode", str("model"));
        gui::PanelRef(self.attr("panel")).refresh();
        return none();
      },
      "Keeps the drawing's settings, removes the sheet and shows the Geometry step again.");
}

}  // namespace kx::design
