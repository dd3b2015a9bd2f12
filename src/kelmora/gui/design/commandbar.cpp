// CommandBar: the design workspace's commands in the main window's toolbar row
// (App.set_context) and its Model / Drawing switch, the segmented control of the navigator
// (App.set_modes). The bar makes no widgets of its own: it hands item lists to the main
// window and reads back the widgets made. ribbon_caption gives the shown caption of a
// drop-down.
#include "design.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {
namespace {

// A "ribbon" entry that equals the source text counts as no entry, so such a caption still gets
// the plain translation.
Obj ribbon_caption(const Obj& text) {
  Obj t = gui::tr("ribbon", text);
  if (t != text) return t;
  return gui::tr(text);
}

// Disables or enables every segment of the main window's switch.
void apply_lock(const Obj& self) {
  // In ttk a state name with "!" clears that flag and leaves the others alone, so unlocking does
  // not disturb which segment is shown as chosen.
  const char* state = self.attr("_locked").truthy() ? "disabled" : "!disabled";
  Obj buttons = gui::AppRef::of(self).modes().attr("buttons");
  for (const auto& [key, b] : items(buttons)) b.attr("state")(list({str(state)}));
}

}  // namespace

void add_commandbar(Module& m) {
  Class c(m, "CommandBar", {},
          "The workspace's commands in the main window's toolbar and its Model / Drawing switch.");
  c.def("__init__", "self, app", [](Args& a) -> Obj {
    Obj self = a.self();
    gui::AppRef app = a["app"];
    self.setattr("app", app);
    self.setattr("tab", import("tkinter").attr("StringVar")(app.root(), "features"));
    // Does nothing until the workspace puts its own handler here, so a click on the switch always
    // finds something to call.
    self.setattr("on_tab", gui::callable([](const std::vector<Obj>&) { return none(); }, "on_tab"));
    self.setattr("_locked", false_());
    self.setattr("_pressed", none());
    return none();
  });
  c.def(
      "set_tabs", "self, tabs, current",
      [](Args& a) -> Obj {
        // The variable is set first because _show_modes takes the current tab from it, not from an
        // argument.
        a.self().attr("tab").attr("set")(a["current"]);
        a.self().attr("_show_modes")();
        return none();
      },
      "Shows the switch with `current` chosen (its two segments are fixed: Model and Drawing).");
  c.def(
      "_show_modes", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // Any tab but "drawing" counts as the model side: "features" and "sketch" both show Model
        // as chosen.
        const bool drawing = equals(self.attr("tab").attr("get")(), "drawing");
        Obj choices = list({tuple({str("model"), str(gui::tr("Model")), str("part")}),
                            tuple({str("drawing"), str(gui::tr("Drawing")), str("drawing")})});
        // on_tab is looked up at each click, so a handler assigned after the switch was built
        // takes effect without building it again. The segment "model" is passed on as the tab
        // "features".
        Obj pick = gui::callable(
            [self](const std::vector<Obj>& args) -> Obj {
              const Obj& key = args.at(0);
              if (equals(key, "model")) return self.attr("on_tab")("features");
              if (equals(key, "drawing")) return self.attr("on_tab")("drawing");
              return none();
            },
            "on_change");
        gui::AppRef::of(self).set_modes(choices, drawing ? "drawing" : "model", pick);
        // Comes after set_modes because the lock acts on the buttons that modes() holds at that
        // moment; a switch rebuilt while a sketch is open must be locked too.
        apply_lock(self);
        return none();
      },
      "(Re)builds the switch for the current tab and applies the lock.");
  c.def(
      "enable_tabs", "self, keys",
      [](Args& a) -> Obj {
        // Only None unlocks; what keys holds is not looked at, so an empty list locks as well.
        a.self().setattr("_locked", boolean(!a["keys"].is_none()));
        apply_lock(a.self());
        return none();
      },
      "None: the switch works; otherwise it is locked (while a sketch is open).");
  c.def(
      "set_commands", "self, layout, specs",
      [](Args& a) -> Obj {
        Obj self = a.self(), specs = a["specs"];
        auto spec_of = [&](const Obj& name) -> std::vector<Obj> {
          Obj s;
          try {
            if (!specs.contains(name)) return {};
            s = specs.item(name);
          } catch (const error_already_set&) {
            // A name that cannot be hashed raises TypeError on lookup and counts as having no
            // spec; other errors go on to the caller.
            if (!clear_error_if(PyExc_TypeError)) throw;
            return {};
          }
          return gui::unpack(s, 4);
        };
        Obj out = list();
        for (const Obj& entry : to_vector(a["layout"])) {
          if (PyTuple_Check(entry.get())) {
            std::vector<Obj> pair = gui::unpack(entry, 2);
            Obj caption = pair[0], entries = list(), labels = list();
            for (const Obj& name : to_vector(pair[1])) {
              std::vector<Obj> s = spec_of(name);
              if (s.empty()) continue;
              append(entries, tuple({name, s[0], s[1], s[2]}));
              append(labels, s[0]);
            }
            // Also guards entries[0] below, which lends the drop-down its icon.
            if (!entries.truthy()) continue;
            // The item's key uses the untranslated caption, so it is the same in every language.
            // With commands labelled Circle and Freehand, the caption "Detail" gives the key
            // "menu:Detail", the icon of Circle and the tip "Circle, Freehand".
            append(out, tuple({add(str("menu:"), caption), ribbon_caption(caption), entries[0][2], entries,
                               str(", ").attr("join")(labels)}));
            continue;
          }
          std::vector<Obj> s = spec_of(entry);
          if (s.empty()) continue;
          append(out, tuple({entry, s[0], s[1], s[2], s[3]}));
        }
        gui::AppRef::of(self).set_context(out, "owner"_a = self);
        // The new items know nothing of the earlier press, so the remembered name is pressed again
        // once they are in place.
        self.attr("press")(self.attr("_pressed"));
        return none();
      },
      "Fills the toolbar row: a name of the layout is a button, a (caption, names) tuple a\n"
      "drop-down; specs maps names to (label, icon, command, tip); names without a spec are\n"
      "left out, and so is a drop-down left empty. The pressed command stays pressed.");
  c.def(
      "press", "self, name",
      [](Args& a) -> Obj {
        // Remembered here so that the next set_commands can restore it.
        a.self().setattr("_pressed", a["name"]);
        gui::AppRef::of(a.self()).context().attr("press")(a["name"]);
        return none();
      },
      "Show which tool is active.");
  c.def(
      "destroy", "self",
      [](Args& a) -> Obj {
        // Replacing the handler is enough, since the switch's callback reads on_tab from the bar
        // at each click.
        a.self().setattr("on_tab", gui::callable([](const std::vector<Obj>&) { return none(); }, "on_tab"));
        return none();
      },
      "The bar owns no widgets (the main window takes the toolbar back): a switch left standing\n"
      "no longer reaches the workspace.");
  c.finish();
  m.def(
      "ribbon_caption", "text", [](Args& a) { return ribbon_caption(a["text"]); },
      "The shown caption of a command-bar drop-down: its translation under the context\n"
      "\"ribbon\" where the catalogue has one that differs, else its plain translation.");
}

}  // namespace kx::design
