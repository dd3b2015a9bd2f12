// Choosing the tool and acting on the selection: each command that changes the sketch
// hands one edit to change, so it is one undo step.
#include <set>

#include "sketchpad.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

// Wraps body as a Python callable that ignores its arguments and returns None, the form in which
// the commands below hand work to change. The callable keeps its own copy of body, so what body
// needs must be captured by value, as the callers do with self and their vectors.
Obj edit(std::function<void()> body, const char* name) {
  return gui::callable([body](const std::vector<Obj>&) {
    body();
    return none();
  }, name);
}

bool is_pattern(const Obj& tool) { return equals(tool, "pattern_linear") || equals(tool, "pattern_circular"); }

// Replaces the whole state, so anything the tool had collected there is gone; end_chain later
// reads "phase" to tell placing from selecting. The message is only stored here: both callers run
// update_status afterwards to show it.
void enter_placing(const Obj& self) {
  Obj st = dict();
  st.set_item("phase", "place");
  self.setattr("state", st);
  self.setattr("message", equals(self.attr("tool"), "pattern_linear")
                              ? gui::tr("Click two points: the spacing and direction.")
                              : gui::tr("Click the centre of the pattern."));
}

// The selection's keys in their order, copied out so that a later change of the selection does not
// touch the result. With ["L1", "dim:3", "O"] selected, (false, true) gives L1 and O, and (false,
// false) gives L1 alone.
std::vector<Obj> keys(const Obj& self, bool dims, bool origin) {
  std::vector<Obj> out;
  for (const Obj& k : to_vector(self.attr("selection"))) {
    if (!dims && starts_with(k, "dim:")) continue;
    if (!origin && equals(k, kOrigin)) continue;
    out.push_back(k);
  }
  return out;
}

}  // namespace

// The edits handed to change read self.sk when they run and do not capture the sketch the command
// looked at, so they act on the one the editor holds at that moment.
void add_selection(Class& c) {
  c.def("set_tool", "self, name", [](Args& a) -> Obj {
    Obj self = a.self(), name = a["name"], mod = this_mod();
    // Both calls must come before tool and state are replaced: end_chain decides by the old tool
    // and its picks, so a spline with two or more picks is made here instead of being lost on a
    // change of tool.
    self.attr("_close_entry")();
    self.attr("end_chain")();
    self.setattr("tool_name", name);
    Obj prompts = dict();
    for (const Obj& row : to_vector(mod.attr("TOOLS"))) prompts.set_item(row[0], row[3]);
    Obj tool = name, kinds = mod.attr("DIMENSION_KIND");
    // The specific dimension tools all run as the one tool "dimension" and differ in opts alone:
    // "dim_r" gives dim_kind "radius", while plain "dimension" gives "smart". tool_name keeps the
    // name asked for, and so does the prompt lookup, which is why the DIMENSION_TOOLS rows are
    // added to prompts.
    if (kinds.contains(name) || equals(name, "dimension")) {
      self.attr("opts").set_item("dim_kind", kinds.contains(name) ? kinds[name] : str("smart"));
      for (const Obj& row : to_vector(mod.attr("DIMENSION_TOOLS"))) prompts.set_item(row[0], row[3]);
      tool = str("dimension");
    }
    self.setattr("tool", tool);
    // Also clears the placing phase that end_chain may just have entered for a pattern tool being
    // left.
    self.setattr("state", dict());
    self.setattr("message", gui::tr(prompts.attr("get")(name, "")));
    if (equals(tool, "mirror") && self.attr("selection").len() == 0)
      self.setattr("message", gui::tr("Select what to mirror first, then click the line to mirror about."));
    // A pattern needs its items before its clicks. If some are already selected the selecting
    // stage is skipped; a selection of dimensions or the origin alone does not count, and the tool
    // waits for more.
    if (is_pattern(tool)) {
      if (!keys(self, false, false).empty()) enter_placing(self);
      else self.setattr("message", gui::tr("Click what to repeat (each click adds to the selection), then Enter."));
    }
    self.attr("update_status")();
    self.attr("redraw")();
    self.attr("on_change")();
    return none();
  }, "Makes the tool `name` (a key of TOOLS or DIMENSION_TOOLS) active, with its prompt.");

  // Exactly one branch runs per call, tested from the innermost level outwards. In the middle of a
  // chain of lines, the first call ends the chain, the second returns to "select" and the third
  // empties the selection.
  c.def("escape", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    if (!self.attr("_entry").is_none()) {
      self.attr("_close_entry")();
    } else if (self.attr("state").len() > 0) {
      // end_chain goes first because it needs the state: a spline with at least two picks is
      // finished, not dropped. The reset after it discards what end_chain leaves alone, such as a
      // single spline pick or a pattern's placing phase.
      self.attr("end_chain")();
      self.setattr("state", dict());
    } else if (!equals(self.attr("tool"), "select")) {
      self.attr("set_tool")("select");
    } else {
      self.setattr("selection", list());
    }
    self.attr("redraw")();
    self.attr("on_change")();
    return none();
  }, "Cancels one level: the value entry, the tool's progress, the tool, the selection.");

  c.def("end_chain", "self", [](Args& a) -> Obj {
    Obj self = a.self(), st = self.attr("state"), tool = self.attr("tool");
    // For a pattern still selecting, finishing means moving on to the placing clicks. Once the
    // phase is "place" this branch is passed over and the call comes down to a redraw.
    if (is_pattern(tool) && !equals(get(st, "phase"), "place")) {
      if (keys(self, false, true).empty()) return none();
      enter_placing(self);
      self.attr("update_status")();
      self.attr("redraw")();
      return none();
    }
    Obj picks = get(st, "picks", list());
    if (equals(tool, "spline") && picks.len() >= 2) {
      // Emptied before change runs, so that a further end_chain finds no picks and cannot make the
      // same spline twice. picks still holds the old list.
      self.setattr("state", dict());
      std::vector<Obj> ps = to_vector(picks);
      self.attr("change")(edit([self, ps] {
        Obj sk = self.attr("sk"), point_for = self.attr("_point_for");
        std::vector<Obj> ids;
        for (const Obj& p : ps) ids.push_back(point_for(p));
        // Closed only back on the first of at least three distinct points.
        std::set<std::string> distinct;
        // The last id is left out of the count, as it may repeat the first. Ids A B C A have three
        // distinct points: the spline is closed and the final A removed, leaving A B C. Ids A B B
        // A have two, so it stays open with all four.
        for (size_t i = 0; i + 1 < ids.size(); ++i) distinct.insert(ids[i].str());
        const bool closed = ids.size() >= 4 && ids.front() == ids.back() && distinct.size() >= 3;
        if (closed) ids.pop_back();
        sketch_mod().attr("add_spline")(sk, list(ids), closed);
      }, "make"));
    } else if (equals(tool, "line") || equals(tool, "centreline")) {
      // Only the progress is dropped; no edit is made here.
      self.setattr("state", dict());
    }
    self.attr("redraw")();
    return none();
  }, "Finishes what the tool has collected: a spline, a chain of lines, a pattern's selection.");

  c.def("select_all", "self", [](Args& a) -> Obj {
    // A new list replaces the selection, so selected dimensions and the origin drop out of it.
    Obj self = a.self(), sel = list();
    for (const Obj& e : to_vector(self.attr("sk")["entities"]))
      if (!equals(e["type"], "point")) append(sel, e["id"]);
    self.setattr("selection", sel);
    self.attr("redraw")();
    self.attr("on_change")();
    return none();
  }, "Selects every entity that is not a point.");

  c.def("delete_selection", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    std::vector<Obj> chosen = to_vector(self.attr("selection"));
    if (chosen.empty()) return none();
    // Emptied before the edit, so that nothing run by change meets keys of items just removed;
    // chosen keeps its own copy for the edit.
    self.setattr("selection", list());
    self.attr("change")(edit([self, chosen] {
      Obj sk = self.attr("sk"), dims = list(), ents = list();
      // Cuts the four characters of "dim:" from a key, so "dim:3" becomes "3", to be compared with
      // the dimension's "id".
      Obj slice = import("builtins").attr("slice")(4, none());
      std::vector<Obj> dim_ids;
      for (const Obj& k : chosen) {
        if (starts_with(k, "dim:")) dim_ids.push_back(k[slice]);
        else if (!equals(k, kOrigin)) append(ents, k);
      }
      for (const Obj& d : to_vector(sk["dims"])) {
        bool drop = false;
        for (const Obj& id : dim_ids) drop = drop || get(d, "id") == id;
        if (!drop) append(dims, d);
      }
      sk.set_item("dims", dims);
      sketch_mod().attr("delete")(sk, ents);
    }, "rm"));
    return none();
  }, "Removes the selected items, and what uses them, as one change.");

  c.def("toggle_construction", "self", [](Args& a) -> Obj {
    Obj self = a.self(), sk = self.attr("sk");
    std::vector<Obj> curves;
    // Dimension keys and the origin must be left out here, since entity looks up entity records
    // and they have none.
    for (const Obj& k : keys(self, false, false)) {
      Obj e = entity(sk, k);
      if (!equals(e["type"], "point")) curves.push_back(k);
    }
    if (curves.empty()) {
      self.setattr("message", gui::tr("Select lines, arcs or circles first."));
      self.attr("update_status")();
      return none();
    }
    self.attr("change")(edit([self, curves] {
      Obj sk = self.attr("sk");
      std::vector<Obj> es;
      // Decided over every curve before any is written. If one of three lines is construction, all
      // three become so; the next call finds all flagged and turns all three back.
      bool all = true;
      for (const Obj& k : curves) {
        es.push_back(entity(sk, k));
        all = all && flag(es.back(), "construction");
      }
      for (const Obj& e : es) {
        // The key is removed, not set to false, so an ordinary curve carries no "construction"
        // entry.
        if (all) e.del_item(str("construction"));
        else e.set_item("construction", true);
      }
    }, "flip"));
    return none();
  }, "Turns the selected curves into construction geometry, or all of them back.");

  c.def("add_relation", "self, kind", [](Args& a) -> Obj {
    Obj self = a.self(), sk = self.attr("sk"), kind = a["kind"], mod = this_mod();
    Obj ids = list(keys(self, false, true));
    // Tested before change is called, so a relation that does not fit leads to a message and no
    // edit.
    if (!mod.attr("relations_for")(sk, ids).contains(kind)) {
      self.setattr("message", gui::tr("That relation does not fit the selection."));
      self.attr("update_status")();
      return none();
    }
    self.attr("change")(edit([self, kind, ids] {
      Obj sk = self.attr("sk");
      std::vector<Obj> args{sk, kind};
      // order_items puts the selected ids in the order used for this kind, whatever order they
      // were clicked in; star then spreads them as separate arguments after sk and kind.
      for (const Obj& i : to_vector(this_mod().attr("order_items")(sk, kind, ids))) args.push_back(i);
      sketch_mod().attr("relate")(star(tuple(args)));
    }, "relate"));
    return none();
  }, "Adds a relation of type `kind` over the selected items, when it fits them.");

  c.def("remove_relation", "self, index", [](Args& a) -> Obj {
    Obj self = a.self(), index = a["index"];
    // index is a position in the list at the time of the edit. Removing 1 moves the old 2 to 1, so
    // indices obtained earlier must be fetched again.
    self.attr("change")(edit([self, index] { self.attr("sk")["relations"].del_item(index); }, "rm"));
    return none();
  }, "Removes the relation at `index` of the sketch's relations as one change.");

  c.def("relations_of_selection", "self", [](Args& a) {
    Obj self = a.self(), chosen = import("builtins").attr("set")(list(keys(self, false, true)));
    Obj out = list();
    long long i = 0;
    for (const Obj& r : to_vector(self.attr("sk")["relations"])) {
      bool named = false;
      for (const Obj& x : to_vector(r["items"])) named = named || chosen.contains(x);
      if (named) append(out, tuple({integer(i), r}));
      // Counts the relations passed over too, so the index fits the sketch's own list and can go
      // to remove_relation. If the first and third of three match, the result holds 0 and 2. A
      // relation naming two selected items is still listed once.
      ++i;
    }
    return out;
  }, "(index, relation) for every relation that names a selected item.");
}

}  // namespace kx::sketchpad
