// The two bases of the workflow's windows: Panel, the form of one step in the main window's
// inspector (built, saved, drawn and left by the main window), and Dialog, a toplevel tied to
// its parent with a padded body, Cancel and OK, and a modal run. Every method looks up the
// methods it calls (ok, build, save, title ...) on the object when it runs, so Python
// subclasses override them as usual.
#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {
namespace {

// text, or its translation when it is not empty (the empty text stays empty).
Obj tr_nonempty(const Obj& text) { return text.truthy() ? gui::tr(text) : str(""); }

// Polygon point text "x y, x y, ..." with each coordinate passed through fn(value, "length").
Obj convert_points(const Obj& mod, const Obj& text, const char* fn) {
  Obj pts = mod.attr("parse_points")(text);
  Obj system = widgets().attr("units")(), num = widgets().attr("num_text");
  std::string out;
  for (const Obj& p : to_vector(pts)) {
    std::vector<Obj> xy = gui::unpack(p, 2);
    if (!out.empty()) out += ", ";
    out += num(system.attr(fn)(xy[0], "length")).as<std::string>() + " " +
           num(system.attr(fn)(xy[1], "length")).as<std::string>();
  }
  return str(out);
}

}  // namespace

void add_panel(Module& m) {
  Class c(m, "Panel", {}, "The base of the workflow-step panels shown in the main window's inspector.");
  c.attr("title", str(""));
  c.attr("subtitle", str(""));
  c.def("__init__", "self, app", [](Args& a) -> Obj {
    a.self().setattr("app", a["app"]);
    return none();
  });
  c.def_property(
      "p", [](Args& a) { return gui::AppRef::of(a.self()).project(); }, nullptr,
      "The main window's project dictionary (the live one, not a copy).");
  c.def(
      "build", "self, parent",
      [](Args& a) -> Obj {
        Obj self = a.self();
        widgets().attr("section")(a["parent"], tr_nonempty(self.attr("title")), tr_nonempty(self.attr("subtitle")));
        return none();
      },
      "Draws the step heading into parent; step panels add their fields below it.");
  c.def("save", "self", [](Args&) { return none(); }, "Copy the widget values into the project.");
  c.def(
      "edited", "self, field=None",
      [](Args& a) -> Obj {
        Obj self = a.self();
        self.attr("save")();
        gui::AppRef::of(self).changed("field"_a = a["field"]);
        return none();
      },
      "A field was written: saves the panel and marks the project changed (field: the written\n"
      "field's variable, whose writes in a row make one undo step).");
  c.def("view", "self", [](Args&) { return none(); }, "Update the viewer for this step.");
  c.def(
      "leave", "self",
      [](Args& a) -> Obj {
        gui::AppRef::of(a.self()).viewer().set_pick(none());
        return none();
      },
      "Called when another step is shown.");
  c.def(
      "refresh", "self",
      [](Args& a) -> Obj {
        gui::AppRef app = gui::AppRef::of(a.self());
        app.show_step(app.step(), "save"_a = false_());
        return none();
      },
      "Shows the current step again from the project, without saving the fields.");
  c.finish();
}

void add_dialog(Module& m) {
  Class c(m, "Dialog", {tk().attr("Toplevel")}, "A dialog over its parent: a padded body, Cancel and OK, a modal run.");
  c.def("__init__", "self, parent, title", [](Args& a) -> Obj {
    Obj self = a.self(), parent = a["parent"];
    super(a).attr("__init__")(parent);
    tk().attr("Wm").attr("title")(self, a["title"]);
    self.attr("transient")(parent);
    self.attr("configure")("bg"_a = gui::color_obj("panel"));
    self.setattr("result", none());
    // The body scrolls on a screen lower than the dialog asks (a small laptop, a large interface
    // size); the buttons stay below it, in sight.
    gui::ScrollView sv = gui::scroll_view(self, str("Panel.TFrame"), integer(14));
    self.setattr("body", sv.body);
    self.setattr("_view", sv.view);
    self.setattr("_bar", sv.bar);
    return none();
  });
  c.def(
      "buttons", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        Obj row = ttk().attr("Frame")(self, "style"_a = "Panel.TFrame",
                                      "padding"_a = tuple({integer(14), integer(0), integer(14), integer(14)}));
        row.attr("pack")("side"_a = "bottom", "fill"_a = "x", "before"_a = self.attr("_view"));
        ttk().attr("Button")(row, "text"_a = gui::tr("Cancel"), "command"_a = call_later(self, "destroy"))
            .attr("pack")("side"_a = "right");
        ttk().attr("Button")(row, "text"_a = gui::tr("OK"), "style"_a = "Primary.TButton",
                             "command"_a = call_later(self, "ok"))
            .attr("pack")("side"_a = "right", "padx"_a = pad(0, 6));
        gui::bind(self, "<Return>", call_later(self, "ok"));
        gui::bind(self, "<Escape>", call_later(self, "destroy"));
        return row;
      },
      "Adds the Cancel and OK row below the body, with Return as OK and Escape as Cancel; returns the row.");
  c.def(
      "run", "self, modal=True",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // Fitted to the screen first, then placed over the parent and kept on the screen.
        gui::place_over(self, 3, gui::Clamp::Position, gui::fit_screen(self, self.attr("_view"), self.attr("_bar")));
        if (a["modal"].truthy()) {
          self.attr("grab_set")();
          self.attr("wait_window")(self);
        }
        return none();
      },
      "Places the dialog over its parent and, when modal, waits until it is closed.");
  c.def(
      "ok", "self", [](Args&) -> Obj { throw Exception(Obj::borrow(PyExc_NotImplementedError), builtin("NotImplementedError")()); },
      "What OK and Return do; every dialog overrides it.");
  c.finish();

  m.def(
      "_points_to_display", "text",
      [](Args& a) -> Obj {
        Obj skipped = tuple({Obj::borrow(PyExc_ValueError)});
        try {
          return convert_points(a.module(), a["text"], "from_si");
        } catch (const error_already_set&) {
          if (!clear_error_if(skipped)) throw;
          return a["text"];
        }
      },
      "Polygon points 'x y, x y' from metres to the display length unit.");
  m.def(
      "_points_to_si", "text", [](Args& a) { return convert_points(a.module(), a["text"], "to_si"); },
      "Polygon points 'x y, x y' from the display length unit to metres.");
}

}  // namespace kx::panels
