// Solving, the status line and the editor's own history: every edit is a function handed
// to change, which solves, takes back what cannot be solved (or what failed part-way),
// and otherwise keeps the state before it as one undo step (80 at most).
#include "render.hpp"
#include "sketchpad.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

constexpr long long kUndoDepth = 80;

// The selection's keys that still name something in the sketch, in their order.
void prune_selection(const Obj& self) {
  // The test is made against the current sketch, so this has to run after an edit or a swap of the
  // sketch, and before the redraw that colours the selection.
  Obj kept = list();
  for (const Obj& k : to_vector(self.attr("selection")))
    if (self.attr("_exists")(k).truthy()) append(kept, k);
  self.setattr("selection", kept);
}

// Drops the oldest entries from the front, in place: with 83 entries the slice is 0 to 3 and the
// newest 80 stay.
void trim(const Obj& stack) {
  const Py_ssize_t n = stack.len();
  if (n > kUndoDepth) stack.del_item(import("builtins").attr("slice")(0, n - kUndoDepth));
}

}  // namespace

void trim_undo(const Obj& self) { trim(self.attr("undo_stack")); }

// An empty result means that nothing crosses, and finish relies on that as its test. When several
// pairs cross, the first alone is named.
std::string crossing_text(const Obj& status) {
  std::vector<Obj> pairs = to_vector(get(status, "crossing", list()));
  if (pairs.empty()) return "";
  Obj a = pairs[0][0], b = pairs[0][1];
  // A pair holding the same item twice stands for one curve that crosses itself, which needs its
  // own wording.
  if (a == b) return format(gui::tr("The profile crosses itself: {a} crosses itself"), "a"_a = a);
  return format(gui::tr("The profile crosses itself where {a} and {b} cross"), "a"_a = a, "b"_a = b);
}

void add_history(Class& c) {
  // Callers redraw for themselves: this changes the sketch, the status and the status line, but
  // not the canvas.
  c.def("solve", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj status;
    auto err = catch_sketch_errors([&] { status = cons_mod().attr("solve")(self.attr("sk")); });
    if (err) {
      // The failure record has the same keys as a solved one, so update_status and the drawing can
      // read it without a special case.
      status = dict();
      status.set_item("status", "not solved");
      status.set_item("dof", 0);
      status.set_item("free", list());
      status.set_item("redundant", list());
      status.set_item("error", gui::error_text(*err));
    }
    // Nothing drawn is nothing defined: an empty sketch is not "fully defined".
    bool drawn = false;
    Obj sketch = sketch_mod();
    for (const Obj& e : to_vector(get(self.attr("sk"), "entities", list())))
      drawn = drawn || sketch.attr("is_primitive")(e).truthy();
    // Replaces whatever the solver said about a sketch without primitives, but leaves a failure
    // visible.
    if (!drawn && !equals(status["status"], "not solved")) status.set_item("status", "empty");
    // A closed profile that crosses itself solves but cannot be built: its items are named.
    Obj crossing = list();
    if (drawn && !equals(status["status"], "not solved")) {
      try {
        // When this raises ValueError, crossing stays the empty list and the sketch counts as not
        // crossing for now; other errors go on to the caller.
        crossing = sketch.attr("_crossings")(self.attr("sk"));
      } catch (const error_already_set&) {
        if (!clear_error_if(PyExc_ValueError)) throw;  // contours that cannot be walked yet
      }
    }
    // Set in all cases and before the status is stored, so a crossing from an earlier solve cannot
    // linger.
    status.set_item("crossing", crossing);
    self.setattr("status", status);
    self.attr("update_status")();
    return none();
  }, "Solves the sketch in place and keeps the status; a failure becomes \"not solved\".");

  c.def("update_status", "self", [](Args& a) -> Obj {
    Obj self = a.self(), st = self.attr("status"), col = self.attr("col");
    Obj value = st["status"];
    // A status without an entry in the table is shown as its own text, because the value is also
    // the default.
    Obj label = this_mod().attr("STATUS_LABEL").attr("get")(value, value);
    std::string text = gui::tr(label).as<std::string>();
    Obj colour = gui::color_obj("ink");
    if (equals(value, "under defined")) {
      text += "  (" + gui::tr(gui::N_("1 degree of freedom left"), gui::N_("{n} degrees of freedom left"), st["dof"].as<long long>()) + ")";
      colour = col["free"];
    } else if (equals(value, "fully defined")) {
      colour = gui::color_obj("ok");
    } else if (equals(value, "over defined") || equals(value, "not solved")) {
      colour = col["over"];
    }
    const std::string crossing = crossing_text(st);
    // A crossing takes the place of both label and colour, so even a fully defined sketch shows it
    // as a problem.
    if (!crossing.empty()) {
      text = crossing;
      colour = col["over"];
    }
    Obj unit = gui::widgets().attr("units")().attr("unit")("length");
    text += "    " + format(gui::tr("Lengths in {unit}"), "unit"_a = unit);
    std::string message = self.attr("message").as<std::string>();
    if (!message.empty()) text += "    " + message;
    self.attr("status_label").attr("configure")("foreground"_a = colour);
    gui::set_wrapped(self.attr("status_label"), text);
    // Must follow the new text, because the number of rows is measured from the label's requested
    // height.
    fit_status_lines(self.attr("status_label"));
    return none();
  }, "Writes the status line: how far the sketch is defined, the length unit, the message.");

  c.def("change", "self, fn, keep_if_unsolved=False", [](Args& a) -> Obj {
    Obj self = a.self(), fn = a["fn"];
    // fn edits the sketch in place, so a deep copy is the one way back. The same copy becomes the
    // undo step when the edit stands.
    Obj before = deepcopy(self.attr("sk"));
    self.setattr("message", "");
    std::optional<Obj> err;
    try {
      err = catch_sketch_errors([&] { fn(); });
    } catch (...) {
      // Any other failure leaves no half-made edit behind: the sketch is put back first.
      quietly([&] { self.setattr("sk", before); });
      throw;
    }
    if (err) {
      self.setattr("sk", before);
      // Set before solve, which writes the status line and so shows this message along with the
      // restored sketch's status.
      self.setattr("message", gui::error_text(*err));
      self.attr("solve")();
      self.attr("redraw")();
      return false_();
    }
    self.attr("solve")();
    // With keep_if_unsolved the unsolved sketch stands and becomes an undo step like any other
    // edit.
    if (equals(self.attr("status")["status"], "not solved") && !a["keep_if_unsolved"].truthy()) {
      self.setattr("sk", before);
      self.attr("solve")();
      self.setattr("message", gui::tr("That change cannot be solved, so it was undone."));
      // solve wrote the status line before the message was set, so the line has to be written
      // again.
      self.attr("update_status")();
      self.attr("redraw")();
      return false_();
    }
    follow_texts(before, self.attr("sk"));
    // Reached when the edit stands; one that was taken back leaves both stacks as they were.
    append(self.attr("undo_stack"), before);
    trim(self.attr("undo_stack"));
    // The undone states followed from the sketch before this edit, so redoing one now would throw
    // the edit away.
    self.attr("redo_stack").attr("clear")();
    prune_selection(self);
    self.attr("redraw")();
    self.attr("on_change")();
    return true_();
  }, "Applies the edit fn to the sketch as one undo step; True when it stands, False when it\n"
     "failed or could not be solved and was taken back.");

  c.def("_exists", "self, ident", [](Args& a) -> Obj {
    Obj sk = a.self().attr("sk"), key = a["ident"];
    if (starts_with(key, "dim:")) {
      // Cuts off the four characters of the prefix: "dim:d7" looks for the dimension with id "d7".
      Obj did = key[import("builtins").attr("slice")(4, none())];
      for (const Obj& d : to_vector(sk["dims"]))
        if (get(d, "id") == did) return true_();
      return false_();
    }
    if (equals(key, kOrigin)) return true_();
    for (const Obj& e : to_vector(sk["entities"])) {
      Obj id = get(e, "id");
      // A record without an id gives a null object, which must be ruled out before the comparison.
      if (!id.is_null() && id == key) return true_();
    }
    return false_();
  }, "Whether the item key names something in the sketch.");

  c.def("undo", "self", [](Args& a) -> Obj {
    Obj self = a.self(), stack = self.attr("undo_stack");
    if (stack.len() == 0) return none();
    // The current sketch is saved before it is replaced. With A and B on the undo stack and C on
    // screen, undo shows B, leaves A on the stack and puts C on the redo stack; redo then brings C
    // back and returns B to the undo stack.
    append(self.attr("redo_stack"), deepcopy(self.attr("sk")));
    self.setattr("sk", stack.attr("pop")());
    self.attr("_after_history")();
    return none();
  }, "Takes back the last change.");

  c.def("redo", "self", [](Args& a) -> Obj {
    Obj self = a.self(), stack = self.attr("redo_stack");
    if (stack.len() == 0) return none();
    // No trimming is needed: the step being redone came from an undo that had shortened this stack
    // by one.
    append(self.attr("undo_stack"), deepcopy(self.attr("sk")));
    self.setattr("sk", stack.attr("pop")());
    self.attr("_after_history")();
    return none();
  }, "Makes the last undone change again.");

  c.def("_after_history", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    prune_selection(self);
    // A half-finished tool may refer to points that are not in the restored sketch, so its state
    // is dropped.
    self.setattr("state", dict());
    // Comes before the redraw, which takes the free and over-defined colours from the new status.
    self.attr("solve")();
    self.attr("redraw")();
    // As after an edit, and a sketch a huge size had zoomed out comes back to the canvas.
    self.attr("_keep_in_view")(true_());
    self.attr("on_change")();
    return none();
  }, "After undo or redo: prunes the selection, restarts the tool, solves and redraws.");

  // Compares the content with the copy made when the editor was built, not the length of the undo
  // stack.
  c.def("changed", "self", [](Args& a) {
    return boolean(a.self().attr("sk") != a.self().attr("original"));
  }, "Whether the sketch differs from what it was when editing began.");

  // The copy keeps later edits by the receiver out of the editor's own sketch, and the other way
  // round.
  c.def("result", "self", [](Args& a) { return deepcopy(a.self().attr("sk")); }, "A deep copy of the sketch.");

  c.def("finish", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    self.attr("_close_entry")();
    // Relies on the status of the last solve; nothing is solved again here.
    if (!crossing_text(self.attr("status")).empty()) {
      self.setattr("message", gui::tr("Change the sizes or shapes so that the profile does not cross itself, or leave "
                                      "the sketch without your changes."));
      self.attr("update_status")();
      return none();
    }
    self.attr("on_finish")(self.attr("result")());
    return none();
  }, "Leaves the editor, handing the edited sketch to on_finish; a profile that crosses itself\n"
     "keeps the editor open and says what to do.");

  c.def("cancel", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    self.attr("_close_entry")();
    if (self.attr("changed")().truthy()) {
      Obj ask = import("tkinter.messagebox").attr("askyesno");
      // Answering no keeps the editor open, though a value entry that was open has already been
      // closed.
      if (!ask(gui::tr("Leave the sketch"), gui::tr("Leave the sketch without your changes?"),
               "parent"_a = self).truthy())
        return none();
    }
    // None tells on_finish that there is no result, where finish hands over a sketch.
    self.attr("on_finish")(none());
    return none();
  }, "Leaves the editor without the changes (asking first when there are some).");

  c.def("_close_entry", "self", [](Args& a) -> Obj {
    Obj self = a.self(), entry = self.attr("_entry");
    if (entry.is_none()) return none();
    gui::tcl_guard([&] { entry.attr("destroy")(); });
    // _enter leaves the focus alone while _entry is set, so it must be cleared for the canvas to
    // take the keys again.
    self.setattr("_entry", none());
    // The key bindings sit on the canvas, so without the focus Escape, Delete and undo would not
    // reach the editor.
    gui::tcl_guard([&] { self.attr("canvas").attr("focus_set")(); });
    return none();
  }, "Closes an open value entry without applying it.");
}

}  // namespace kx::sketchpad
