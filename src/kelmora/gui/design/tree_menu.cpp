// What can be done to a row of the feature tree: its right-click menu, opening it for
// editing, deleting, moving and renaming a feature. Changes are made in the live feature
// list and then follow one sequence: the step panel stores its fields, the list changes, the
// main window is told, and the step is shown again (with a new workspace and tree).
#include "design.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {

// Connects the feature tree's rows with the live feature list. A row is known by a text id whose
// prefix gives its kind ("f:", "s:" or "plane:"), and row_indices turns the id of an item row into
// positions in the list. The popup selects the clicked row first, because moving and deleting read
// the selection again when they run, while editing and renaming get their index from the menu
// entry. Deleting, moving and renaming do their checks and questions first and then pass the edit
// to change, so a refused or cancelled action leaves the list as it was.
std::pair<long long, long long> row_indices(const std::string& sel);
bool is_item_row(const std::string& sel);

namespace {

// Double-click style actions, deleting and moving ask this first: in a mode other than these two,
// such as "sketch", they return without doing anything.
bool editing_allowed(const Obj& self) {
  Obj mode = self.attr("mode");
  return equals(mode, "model") || equals(mode, "drawing");
}

// Id of the selected row as text. With no selection the result is empty, which matches none of the
// prefixes edit_selected tests.
std::string selected(const Obj& self) {
  Obj sel = self.attr("_sel")();
  return sel.is_none() ? "" : builtin("str")(sel).as<std::string>();
}

// Stores the step panel's fields, changes the list, tells the main window, shows the step.
void change(const Obj& self, const std::function<void()>& edit) {
  // The order matters: the panel's fields are stored while the list still has its old order and
  // names, and the refresh comes last so that it shows the edited list. An exception from edit
  // skips both the report and the refresh. Since edit runs before this function returns, callers
  // may capture their locals by reference.
  gui::PanelRef panel = self.attr("panel");  // the workspace's Geometry step panel
  panel.save();
  edit();
  gui::AppRef::of(self).changed();
  panel.refresh();
}

Obj entry(const Obj& self, const char* method, std::vector<Obj> args) { return method_action(self, method, std::move(args)); }

}  // namespace

void add_tree_menu(Class& c) {
  c.def(
      "tree_menu", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), e = a["e"], tree = self.attr("tree");
        Obj row = tree.attr("identify_row")(e.attr("y"));
        // Tk's identify_row gives an empty string where there is no row, so a click below the last
        // row opens no menu.
        if (!row.truthy()) return none();
        tree.attr("selection_set")(row);
        // Lets Tk finish its pending redraws, so that the new selection is visible before the menu
        // appears.
        tree.attr("update_idletasks")();
        const std::string sel = builtin("str")(row).as<std::string>();
        const bool item = is_item_row(sel), plane = sel.rfind("plane:", 0) == 0;
        if (!item && !plane) return none();
        Obj menu = import("tkinter").attr("Menu")(tree, "tearoff"_a = false);
        if (item) {
          const long long i = row_indices(sel).first;
          Obj f = self.attr("feats")[i];
          Obj sketches = builtin("list")(import("kelmora.partfile").attr("sketches_of")(f));
          menu.attr("add_command")("label"_a = str(gui::tr("Edit feature")), "command"_a = entry(self, "edit_feature", {integer(i)}));
          // One entry for each sketch of the feature. A single sketch gets the plain label; with
          // two or more, the sketch name is added in brackets to tell the entries apart. A feature
          // without sketches gets none.
          const long long n = sketches.len();
          for (long long k = 0; k < n; ++k) {
            Obj label = str(gui::tr("Edit sketch"));
            if (n != 1) label = add(label, add(add(str(" ("), self.attr("_sketch_name")(f, k)), str(")")));
            menu.attr("add_command")("label"_a = label,
                                     "command"_a = entry(self, "edit_feature_sketch", {integer(i), integer(k)}));
          }
          menu.attr("add_command")("label"_a = str(gui::tr("Rename ...")), "command"_a = entry(self, "rename", {integer(i)}));
          Obj q = get(f, "params");
          if (equals(f["kind"], "plane") && !q.is_none() && get(q, "face").truthy())
            menu.attr("add_command")("label"_a = str(gui::tr("Put on a face ...")),
                                     "command"_a = entry(self, "put_on_face", {integer(i)}));
          menu.attr("add_separator")();
          // The argument is the step in the list: -1 swaps with the feature before, 1 with the one
          // after.
          menu.attr("add_command")("label"_a = str(gui::tr("Move up")), "command"_a = entry(self, "move", {integer(-1)}));
          menu.attr("add_command")("label"_a = str(gui::tr("Move down")), "command"_a = entry(self, "move", {integer(1)}));
          menu.attr("add_command")("label"_a = str(gui::tr("Delete")), "command"_a = entry(self, "delete_selected", {}));
        } else {
          menu.attr("add_command")("label"_a = str(gui::tr("Sketch on this plane")), "command"_a = entry(self, "new_sketch", {}));
        }
        try {
          menu.attr("tk_popup")(e.attr("x_root"), e.attr("y_root"));
        } catch (...) {
          // The grab is released on failure too, or the menu could go on holding the pointer; the
          // first error is then passed on.
          quietly([&] { menu.attr("grab_release")(); });
          throw;
        }
        gui::tcl_guard([&] { menu.attr("grab_release")(); });
        return none();
      },
      "Selects the row under the pointer and pops up its menu.");
  c.def(
      "edit_selected", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (!editing_allowed(self)) return none();
        const std::string sel = selected(self);
        if (sel.rfind("s:", 0) == 0) {
          // A sketch row needs both numbers, the feature's index and the sketch's index within it;
          // a feature row uses just the first.
          auto [i, k] = row_indices(sel);
          self.attr("edit_feature_sketch")(i, k);
        } else if (sel.rfind("f:", 0) == 0) {
          self.attr("edit_feature")(row_indices(sel).first);
        } else if (sel.rfind("plane:", 0) == 0) {
          self.attr("new_sketch")();
        }
        return none();
      },
      "Opens the selected row: a feature in its property panel, a sketch in the sketch editor, a\n"
      "plane for a new sketch.");
  c.def(
      "delete_selected", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (!editing_allowed(self)) return none();
        const std::string sel = selected(self);
        if (!is_item_row(sel)) return none();
        const long long i = row_indices(sel).first;
        Obj feats = self.attr("feats"), f = feats[i], mod = this_mod();
        Obj name = get(f, "name", str(""));
        // The default of get covers a missing name; a name stored as None is handled here.
        if (name.is_none()) name = str("");
        Obj users = list();
        const long long n = feats.len();
        // Only features after i are searched, as references point backwards in the list: with i =
        // 1 and four features, 2 and 3 are looked at.
        for (long long j = i + 1; j < n; ++j)
          if (mod.attr("_uses")(feats[j], name).truthy()) append(users, get(feats[j], "name", str("")));
        if (users.truthy()) {
          Obj ask = import("tkinter.messagebox").attr("askyesno");
          Obj text = gui::tr("'{name}' is used by {users}. Delete it anyway?",
                         "name"_a = name, "users"_a = str(", ").attr("join")(builtin("map")(builtin("str"), users)));
          if (!ask(str(gui::tr("Delete")), text, "parent"_a = gui::AppRef::of(self).root()).truthy()) return none();
        }
        change(self, [&] { feats.attr("pop")(i); });
        return none();
      },
      "Deletes the feature of the selected row, asking first when later features use it.");
  c.def(
      "move", "self, d",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (!editing_allowed(self)) return none();
        const std::string sel = selected(self);
        if (!is_item_row(sel)) return none();
        // At the ends nothing happens: the first feature moved up gives j = -1, the last moved
        // down gives j equal to the length.
        const long long i = row_indices(sel).first, j = i + a["d"].as<long long>();
        Obj feats = self.attr("feats");
        if (j < 0 || j >= feats.len()) return none();
        // The later of the two may not come before a feature it refers to.
        Obj early = feats[std::min(i, j)], late = feats[std::max(i, j)];
        Obj early_name = get(early, "name", str(""));
        // Stays None while the move is allowed; otherwise it holds the text shown to the user.
        Obj why = none();
        if (early_name.truthy() && this_mod().attr("_uses")(late, early_name).truthy())
          why = gui::tr("'{late}' uses '{early}', so it must stay after it.",
                    "late"_a = get(late, "name", str("")), "early"_a = early_name);
        // The first feature that is no reference must make material.
        Obj pf = import("kelmora.partfile");
        if (why.is_none()) {
          // The new order is tried on a separate vector, so a refusal leaves the live list alone.
          std::vector<Obj> order = to_vector(feats);
          std::swap(order[i], order[j]);
          for (const Obj& f : order) {
            Obj kind = f["kind"];
            if (pf.attr("REF_KINDS").contains(kind)) continue;
            const bool needs_body = pf.attr("MODIFY_KINDS").contains(kind) || pf.attr("COPY_KINDS").contains(kind) ||
                                    equals(kind, "hole");
            // Example: a reference, a solid and a hole, with the hole moved up (i = 2, j = 1). The
            // trial order is reference, hole, solid; the reference is skipped, the hole comes
            // first and is `late`, so the move is refused.
            if (needs_body && f.is(late))
              why = gui::tr("'{late}' works on the material made before it, so it cannot come first.",
                        "late"_a = get(late, "name", str("")));
            // Only the first feature that is no reference decides; those after it have something
            // before them.
            break;
          }
        }
        if (!why.is_none()) {
          messagebox().attr("showinfo")(str(gui::tr(a["d"].as<long long>() < 0 ? N_("Move up") : N_("Move down"))), why,
                                        "parent"_a = gui::AppRef::of(self).root());
          return none();
        }
        change(self, [&] {
          // Both features are held before either slot is overwritten; otherwise the first
          // assignment would lose one of them.
          Obj fi = feats[i], fj = feats[j];
          feats.set_item(integer(i), fj);
          feats.set_item(integer(j), fi);
        });
        // Row ids follow positions, so the moved feature is now found under its new index j, for
        // example "f:1" after moving up from 2.
        show_row(self, "f:" + std::to_string(j), true);
        return none();
      },
      "Swaps the selected feature with the one before (d = -1) or after it (d = 1), unless the\n"
      "later one refers to the earlier or would be the first to work on material: then says why.");
  c.def(
      "rename", "self, i",
      [](Args& a) -> Obj {
        Obj self = a.self(), root = gui::AppRef::of(self).root();
        Obj feats = self.attr("feats"), f = feats[a["i"]];
        Obj old = get(f, "name", str(""));
        if (old.is_none()) old = str("");
        Obj answer = import("tkinter.simpledialog").attr("askstring")(str(gui::tr("Rename ...")), str(gui::tr("Name")),
                                                                    "initialvalue"_a = old, "parent"_a = root);
        // None means the dialog was cancelled; an empty answer goes on to the checks below.
        if (answer.is_none()) return none();
        Obj info = import("tkinter.messagebox").attr("showinfo");
        Obj name = gui::typed_name(answer);
        if (const std::string why = gui::name_refusal(name); !why.empty()) {
          info(str(gui::tr("Rename ...")), why, "parent"_a = root);
          return none();
        }
        // An unchanged name ends here, so the search for duplicates below cannot stumble over
        // feature f itself.
        if (!name.truthy() || name == old) return none();
        // The principal planes are found by these names before any feature: a reference plane
        // of the same name would silently move every sketch on it.
        if (import("kelmora.partfile").attr("BASE_PLANES").contains(name)) {
          info(str(gui::tr("Rename ...")), gui::tr("'{name}' is the name of a principal plane", "name"_a = name),
               "parent"_a = root);
          return none();
        }
        for (const Obj& other : to_vector(feats))
          if (get(other, "name") == name) {
            info(str(gui::tr("Rename ...")),
                 gui::tr("Another feature is already called '{name}'", "name"_a = name), "parent"_a = root);
            return none();
          }
        change(self, [&] {
          f.set_item("name", name);
          // The feature already has its new name at this point, so the references are found by
          // `old`, which was read before the dialog.
          this_mod().attr("_rename_uses")(feats, old, name);
        });
        return none();
      },
      "Asks for a new name for feature i and renames it, with every reference to it.");
}

}  // namespace kx::design
