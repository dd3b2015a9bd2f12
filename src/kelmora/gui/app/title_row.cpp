// The build of the window, first half: the title row (navigator button, project title, undo
// and redo, the context group, the command search and the fixed tools) and the coloured line
// under it. body.cpp goes on with the rest.
#include <cmath>

#include "app.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::app {
namespace {

// name is the key under which the button is kept in tool_buttons, and method is the name of the
// App method that the button runs.
struct Tool {
  const char* name;
  const char* label;
  const char* icon;
  const char* method;
  const char* tip;
};
// The fixed tools at the right end of the row; a separator follows Stop.
constexpr Tool kFixed[] = {
    {"mesh", N_("Mesh"), "mesh", "generate_mesh", N_("Generate the mesh (Ctrl+M)")},
    {"solve", N_("Solve"), "solve", "solve", N_("Run the solver (F5)")},
    {"stop", N_("Stop"), "stop", "stop", N_("Stop the meshing or the solver (Shift+F5)")},
    {"messages", N_("Messages"), "messages", "toggle_bottom", N_("Messages, solver residuals and the Python prompt (F10)")},
    {"preferences", N_("Preferences"), "settings", "preferences", N_("Colours, language, units and view (Ctrl+,)")},
    {"help", N_("Help"), "help", "show_shortcuts", N_("Mouse and keyboard shortcuts (F1)")},
    {"inspector", N_("Inspector"), "sidebar_right", "toggle_inspector", N_("Show or hide the inspector (Shift+F9)")},
};

void tooltip(const Obj& widget, const char* text) { mod().attr("Tooltip")(widget, gui::tr(text)); }

// takefocus is off, so the Tab key passes over these buttons.
Obj quick_button(const Obj& self, const Obj& parent, const char* icon_name, const Obj& command) {
  return ttk().attr("Button")(parent, "image"_a = gui::app_icon(self, icon_name), "style"_a = "Quick.TButton",
                              "command"_a = command, "takefocus"_a = false);
}

}  // namespace

void add_build(Class& c) {
  c.def(
      "_build", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), root = self.attr("root"), m = mod(), w = gui::widgets();
        root.attr("title")("Kelmora");
        w.attr("fade_dialogs")(root);
        w.attr("safe_tk_deletion")(root);
        // Every build starts with an empty set, so nothing is carried over from the window's
        // earlier widgets.
        self.setattr("_closing", import("builtins").attr("set")());
        self.attr("_set_window_icon")();
        self.attr("_menus")();
        const double f = gui::px_factor();

        // The row is packed on the root before the coloured line and the body, which puts it above
        // both.
        Obj top = ttk().attr("Frame")(root, "style"_a = "Chrome.TFrame", "padding"_a = tuple({integer(6), integer(3), integer(6), integer(2)}));
        top.attr("pack")("side"_a = "top", "fill"_a = "x");
        self.setattr("top_row", top);
        // The window holds this same dict, so the buttons added to it further down show up in
        // self.tool_buttons. _sync_undo finds the undo and redo buttons there by name.
        Obj buttons = dict();
        self.setattr("tool_buttons", buttons);

        // Left: the navigator button, the project title, undo and redo.
        Obj left = ttk().attr("Frame")(top, "style"_a = "Chrome.TFrame");
        left.attr("pack")("side"_a = "left", "fill"_a = "y");
        Obj nav = quick_button(self, left, "sidebar", later(self, "toggle_side_panel"));
        nav.attr("pack")("side"_a = "left", "padx"_a = pad(0, 6));
        tooltip(nav, N_("Show or hide the navigator (F9)"));
        buttons.set_item("panel", nav);

        Obj box = ttk().attr("Frame")(left, "style"_a = "Chrome.TFrame", "padding"_a = tuple({integer(4), integer(0), integer(10), integer(0)}),
                                      "cursor"_a = "hand2");
        box.attr("pack")("side"_a = "left", "fill"_a = "y");
        // Both labels start empty and are kept on the window, so that their texts can be set later
        // without a new build.
        Obj name = ttk().attr("Label")(box, "text"_a = "", "style"_a = "Title.TLabel", "cursor"_a = "hand2");
        name.attr("pack")("anchor"_a = "w");
        Obj sub = ttk().attr("Label")(box, "text"_a = "", "style"_a = "Subtitle.TLabel", "cursor"_a = "hand2");
        sub.attr("pack")("anchor"_a = "w");
        self.setattr("title_name", name);
        self.setattr("title_sub", sub);
        // A click on a label goes to the label and not to the frame behind it, so all three are
        // bound for the title to act as one button.
        for (const Obj& wgt : {box, name, sub}) gui::bind(wgt, "<Button-1>", self.attr("_title_menu"), false);
        tooltip(name, N_("The project: new, open, save, import, examples"));

        // Each key is used three times: as the icon's name, as the App method to run and as the
        // entry in tool_buttons. It can't be changed for one of them alone.
        struct {
          const char *key, *tip;
        } history[] = {{"undo", N_("Undo the last change (Ctrl+Z)")}, {"redo", N_("Redo (Ctrl+Y)")}};
        for (auto& h : history) {
          Obj b = quick_button(self, left, h.key, later(self, h.key));
          b.attr("pack")("side"_a = "left");
          tooltip(b, h.tip);
          buttons.set_item(h.key, b);
        }
        Obj anchor = ttk().attr("Separator")(left, "orient"_a = "vertical", "style"_a = "Chrome.TSeparator");
        anchor.attr("pack")("side"_a = "left", "fill"_a = "y", "padx"_a = 8, "pady"_a = 6);
        self.setattr("_undo_anchor", anchor);
        self.setattr("_title_max", 26LL);

        // Right: the fixed tools.
        Obj fixed = m.attr("ToolGroup")(top, self.attr("icons"));
        fixed.attr("pack")("side"_a = "right", "fill"_a = "y");
        self.setattr("fixed_tools", fixed);
        for (const Tool& t : kFixed) {
          Obj b = fixed.attr("button")(t.name, gui::tr(t.label), t.icon, later(self, t.method), gui::tr(t.tip));
          // The messages button is kept as bottom_button and not in tool_buttons. It also gets a
          // small canvas as its child, which is created here but not yet placed.
          if (std::string(t.name) == "messages") {
            self.setattr("bottom_button", b);
            Obj ground = gui::color_or("platter", "chrome");
            self.setattr("_badge", tk().attr("Canvas")(b, "width"_a = 16, "height"_a = 16, "highlightthickness"_a = 0,
                                                      "borderwidth"_a = 0, "background"_a = ground));
          } else {
            buttons.set_item(t.name, b);
          }
          // The separator hangs on the name "stop", so it moves along if the table is put in
          // another order.
          if (std::string(t.name) == "stop") fixed.attr("separator")();
        }

        Obj search = import("kelmora.gui.palette").attr("CommandSearch")(self, top);
        self.setattr("command_search", search);
        search.attr("frame").attr("pack")("side"_a = "right", "padx"_a = pad(gui::px(6), gui::px(10)));

        // This group is packed on the left after the title and the undo buttons, so it follows
        // their separator.
        Obj context = m.attr("ToolGroup")(top, self.attr("icons"));
        context.attr("pack")("side"_a = "left", "fill"_a = "y");
        self.setattr("context", context);
        // These fields are set before the binding below, so they are there when the first resize
        // arrives. -1 is a width that no resize event reports.
        self.setattr("_fit_width", -1LL);
        self.setattr("_fit_pending", false_());
        self.setattr("_fitting", false_());
        // Each change of the row's size hands its new width to _schedule_fit.
        gui::bind(top, "<Configure>", gui::callable([self](const std::vector<Obj>& e) -> Obj {
                    self.attr("_schedule_fit")(e.at(0).attr("width"));
                    return none();
                  }), false);

        // The line is never thinner than 2 pixels: a factor of 1.5 gives 3, while 0.75 would give
        // 1.5 and is held at 2.
        long long line = std::max(2LL, kx::parity::round_to_int(2 * f));
        m.attr("RainbowLine")(root, line).attr("pack")("side"_a = "top", "fill"_a = "x");
        // The body comes last because its widgets are packed below the row and the line already in
        // place.
        build_body(self);
        return none();
      },
      "Builds every widget of the window from nothing (at start and at every rebuild).");
}

}  // namespace kx::app
