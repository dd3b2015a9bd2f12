// Change tracking, undo and redo: one history of whole-project snapshots. An edit counts only
// when the project's comparison key changed, and the writes of one field in a row (a value
// typed key by key) make one step; undo and redo swap whole projects and leave the
// mesh and the result alone (their keys tell whether they still belong). While a sketch is
// being edited, undo and redo are the sketch editor's own; while a feature's property panel
// is open they wait for it to close; an open drawing is shown again on the project put back.
#include "app.hpp"
#include "steps.hpp"

using namespace kx::py;

namespace kx::app {
namespace {

// A private copy of a project: its tables and lists copied, its texts and numbers shared.
Obj deepcopy(const Obj& x) { return data_copy(x); }

bool solver_alive(const Obj& self) {
  Obj proc = self.attr_or("proc", none());
  return !proc.is_none() && proc.attr("is_alive")().truthy();
}

}  // namespace

void save_panel_quietly(const Obj& self) {
  gui::PanelRef panel = gui::AppRef(self).panel_or(none());
  if (panel.is_none()) return;
  gui::tcl_guard([&] { panel.save(); });
}

void add_undo(Class& c) {
  c.def(
      "changed", "self, field=None",
      [](Args& a) -> Obj {
        Obj self = a.self();
        self.attr("_remember")(a["field"]);
        self.attr("update_title")();
        gui::tcl_guard([&] { self.attr("draw_rail")(); });
        refresh_outline_quietly(self);
        self.attr("update_status")();
        return none();
      },
      "The project was edited in place: records it for undo when it really changed (field: the\n"
      "field whose text was written, so that a value typed key by key is one step), marks it\n"
      "unsaved when it differs from the saved file, and brings the title, rail, outline and\n"
      "status bar up to date.");

  c.def(
      "_sync_dirty", "self, key=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = a["key"];
        if (key.is_none()) key = mod().attr("_key")(self.attr("project"));
        self.setattr("dirty", boolean(!(key == self.attr_or("_saved_key", none()))));
        return none();
      },
      "The unsaved mark: set when the project differs from the one last loaded or saved (key:\n"
      "the project's _key when the caller has it).");

  c.def(
      "_mark_saved", "self, key=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = a["key"];
        self.setattr("_saved_key", key.is_none() ? mod().attr("_key")(self.attr("project")) : key);
        self.setattr("dirty", false_());
        return none();
      },
      "The project as it stands is the one in its file (just loaded or saved); key: its _key when\n"
      "the caller has it.");

  c.def(
      "completed_quietly", "self, fn",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = mod().attr("_key");
        Obj before = key(self.attr("project"));
        Obj out = a["fn"]();
        Obj p = self.attr("project"), after = key(p);
        if (after == before) return out;
        if (self.attr_or("_saved_key", none()) == before) self.setattr("_saved_key", after);
        if (self.attr("_snapshot_key") == before) {
          self.setattr("_snapshot", deepcopy(p));
          self.setattr("_snapshot_key", after);
        }
        self.attr("_sync_dirty")();
        return out;
      },
      "Runs fn(), which completes the project with defaults (a drawing's settings made when it is\n"
      "first shown): no edit of the user's, so a project that stood as saved still does, and no\n"
      "undo step records it. Returns what fn returned.");

  c.def(
      "_remember", "self, field=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), p = self.attr("project"), field = a["field"];
        Obj key = mod().attr("_key")(p);
        if (key == self.attr("_snapshot_key")) {
          // A snapshot taken for any other reason (a step switch, a command) ends the run of
          // writes: the next one starts a step of its own.
          if (field.is_none()) self.setattr("_undo_field", none());
          self.attr("_sync_dirty")(key);
          return none();
        }
        Obj snap = self.attr("_snapshot");
        // The next write of the field being typed in: the step already holds the state
        // before its first key.
        bool same_run = !field.is_none() && field == self.attr_or("_undo_field", none()) &&
                        self.attr("undo_stack").len() > 0;
        self.setattr("_undo_field", field);
        if (same_run) {
          self.attr("redo_stack").attr("clear")();
        } else if (!snap.is_none()) {
          Obj undo = self.attr("undo_stack");
          append(undo, snap);
          long long depth = mod().attr("UNDO_DEPTH").as<long long>();
          long long extra = undo.len() - depth;
          if (extra > 0) undo.del_item(builtin("slice")(0, extra));
          self.attr("redo_stack").attr("clear")();
        }
        self.setattr("_snapshot", deepcopy(p));
        self.setattr("_snapshot_key", key);
        self.attr("_sync_dirty")(key);
        self.attr("_sync_undo")();
        return none();
      },
      "Push the previous state onto the undo stack if the project has changed since; a write\n"
      "of field right after one of the same field joins its step. The unsaved mark follows.");

  c.def(
      "_reset_undo", "self, history=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), p = self.attr("project"), history = a["history"];
        self.attr("undo_stack").attr("clear")();
        self.attr("redo_stack").attr("clear")();
        if (history.is_none()) history = tuple({deepcopy(p), mod().attr("_key")(p)});
        self.setattr("_snapshot", history[0]);
        self.setattr("_snapshot_key", history[1]);
        self.setattr("_undo_field", none());
        self.attr("_sync_undo")();
        return none();
      },
      "Starts a fresh history from the current project; history: (a private copy, its _key) of\n"
      "it when the caller has made them (off the window's thread).");

  c.def(
      "_sync_undo", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), buttons = self.attr_or("tool_buttons", none());
        if (buttons.is_none()) return none();
        const std::pair<const char*, const char*> pairs[] = {{"undo", "undo_stack"}, {"redo", "redo_stack"}};
        for (auto [name, stack] : pairs) {
          if (!buttons.contains(name)) continue;
          bool some = self.attr(stack).len() > 0;
          Obj b = buttons[name];
          gui::tcl_guard([&] { b.attr("state")(list({str(some ? "!disabled" : "disabled")})); });
        }
        return none();
      },
      "Enables the undo and redo buttons when their stacks hold something.");

  c.def(
      "undo", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        return self.attr("_undo_redo")(self.attr("undo_stack"), self.attr("redo_stack"), str(gui::tr("Undone.")));
      },
      "Undoes one step.");

  c.def(
      "redo", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        return self.attr("_undo_redo")(self.attr("redo_stack"), self.attr("undo_stack"), str(gui::tr("Redone.")));
      },
      "Redoes one step.");

  c.def(
      "_undo_redo", "self, take, give, note",
      [](Args& a) -> Obj {
        Obj self = a.self(), take = a["take"], give = a["give"];
        if (self.attr("meshing").truthy() || solver_alive(self)) return none();
        bool undoing = take.is(self.attr("undo_stack"));
        gui::PanelRef panel = gui::AppRef(self).panel_or(none());
        gui::WorkspaceRef ws = panel.is_none() ? none() : panel.ws_or(none()).obj();
        Obj mode = ws.is_none() ? none() : ws.mode_or(none());
        if (equals(mode, "sketch") && !ws.editor_or(none()).is_none()) {
          ws.editor().attr(undoing ? "undo" : "redo")();
          return none();
        }
        // An open property panel edits the feature at its place in the project: a project
        // swapped under it would take its OK into another feature's place.
        if (equals(mode, "property") && !ws.prop_or(none()).is_none()) {
          self.attr("hint")(str(gui::tr("Finish the feature with OK or Cancel first.")));
          return none();
        }
        // An open drawing edits the settings of the project it was opened on: they are kept
        // first, and the sheet is opened again on the project put back.
        Obj sheet = equals(mode, "drawing") ? ws.sheet_or(none()) : none();
        if (!sheet.is_none()) gui::tcl_guard([&] { sheet.attr("save_spec")(); });
        save_panel_quietly(self);
        self.attr("_remember")();
        if (take.len() == 0) {
          self.attr("hint")(undoing ? str(gui::tr("Nothing to undo.")) : str(gui::tr("Nothing to redo.")));
          return none();
        }
        append(give, deepcopy(self.attr("project")));
        Obj p = take.attr("pop")();
        self.setattr("project", p);
        self.setattr("_snapshot", deepcopy(p));
        self.setattr("_snapshot_key", mod().attr("_key")(p));
        self.setattr("_undo_field", none());
        self.attr("_sync_dirty")();
        self.attr("_sync_undo")();
        self.attr("update_title")();
        self.attr("hint")(a["note"]);
        if (!sheet.is_none()) {
          gui::tcl_guard([&] { sheet.attr("destroy")(); });
          ws.set_sheet(none());
          ws.set_mode(str("model"));
        }
        self.attr("show_step")(self.attr("step"), "save"_a = false);
        if (!sheet.is_none()) {
          gui::WorkspaceRef fresh = workspace_of(self);
          if (!fresh.is_none()) fresh.tab_changed("drawing");
        }
        return none();
      },
      "The body of undo and redo: restores the last state of take and pushes the present one\n"
      "onto give.");
}

}  // namespace kx::app
