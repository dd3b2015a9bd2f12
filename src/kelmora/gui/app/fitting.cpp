// Fitting the title row to the window: when it is too narrow, the row gives up room in six
// fixed levels (command search, labels of the fixed tools, then of the context group, the
// subtitle, a shorter title, undo and redo), then moves the context group's last commands into
// a More menu, always starting again from level 0. One fit runs at the next idle moment,
// however many requests came before it.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {
namespace {

// The room a packed widget's padx takes beside it, both sides (it grows with the interface
// size: the command search is padded by px(6) and px(10)).
long long padx_of(const Obj& widget) {
  Obj padx = widget.attr("pack_info")()["padx"];
  if (PyTuple_Check(padx.get())) {
    long long sum = 0;
    for (const Obj& v : to_vector(padx)) sum += builtin("int")(v).as<long long>();
    return sum;
  }
  return 2 * builtin("int")(padx).as<long long>();
}

}  // namespace

void add_fitting(Class& c) {
  c.def(
      "_schedule_fit", "self, width",
      [](Args& a) -> Obj {
        Obj self = a.self(), width = a["width"];
        if (self.attr("_fitting").truthy()) return none();
        if (!width.is_none() && width == self.attr("_fit_width")) return none();
        if (self.attr("_fit_pending").truthy()) return none();
        self.setattr("_fit_pending", true_());
        gui::after_idle(self.attr("root"), gui::callable([self](const std::vector<Obj>&) -> Obj {
          self.setattr("_fit_pending", false_());
          self.attr("_fit_toolbar")();
          return none();
        }));
        return none();
      },
      "Asks for one fit of the title row at the next idle moment; width is the row's new width,\n"
      "or None when its contents changed.");

  c.def(
      "_fit_toolbar", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        long long have = 0;
        if (!gui::tcl_guard([&] { have = self.attr("top_row").attr("winfo_width")().as<long long>(); })) return none();
        if (have < 50 || self.attr("_fitting").truthy()) return none();
        self.setattr("_fitting", true_());
        try {
          self.attr("_fit_levels")(have);
        } catch (...) {
          quietly([&] {
            self.setattr("_fitting", false_());
            self.setattr("_fit_width", have);
          });
          throw;
        }
        self.setattr("_fitting", false_());
        self.setattr("_fit_width", have);
        return none();
      },
      "Measures the title row and fits it, once at a time.");

  c.def(
      "_fit_levels", "self, have",
      [](Args& a) -> Obj {
        Obj self = a.self(), row = self.attr("top_row"), buttons = self.attr("tool_buttons");
        const long long have = a["have"].as<long long>();
        std::vector<Obj> history;
        for (const char* name : {"undo", "redo"})
          if (buttons.contains(name)) history.push_back(buttons[name]);
        Obj search = self.attr("command_search"), sub = self.attr("title_sub");
        Obj context = self.attr("context");
        auto need = [&] {
          row.attr("update_idletasks")();
          row.attr("update_idletasks")();
          long long sum = 12;  // the row's own padding, left and right
          for (const Obj& child : to_vector(row.attr("winfo_children")()))
            if (managed(child)) sum += child.attr("winfo_reqwidth")().as<long long>() + padx_of(child);
          return sum;
        };
        if (context.attr("overflow").as<long long>() > 0) context.attr("set_overflow")(0);
        // The title shortened here asks for no fit of its own.
        struct Fitting {
          Obj self, was;
          ~Fitting() { quietly([&] { self.setattr("_fitting", was); }); }
        } fitting{self, self.attr("_fitting")};
        self.setattr("_fitting", true_());
        for (long long level = 0; level <= 5; ++level) {
          search.attr("set_compact")(level);
          self.attr("fixed_tools").attr("set_compact")(level >= 1);
          self.attr("context").attr("set_compact")(level >= 2);
          if (level >= 3) sub.attr("pack_forget")();
          else if (!managed(sub)) sub.attr("pack")("anchor"_a = "w");
          long long limit = level >= 4 ? 14 : 26;
          if (limit != self.attr("_title_max").as<long long>()) {
            self.setattr("_title_max", limit);
            self.attr("update_title")();
          }
          for (const Obj& b : history) {
            if (level == 5) b.attr("pack_forget")();
            else if (!managed(b)) b.attr("pack")("side"_a = "left", "before"_a = self.attr("_undo_anchor"));
          }
          if (need() <= have) return none();
        }
        // Still too wide: the context's last commands go into its More menu, one at a time,
        // so that every command stays within reach.
        const long long count = context.attr("widgets").len();
        for (long long hidden = 1; hidden <= count; ++hidden) {
          context.attr("set_overflow")(hidden);
          if (need() <= have) break;
        }
        return none();
      },
      "Applies levels 0, 1, 2 ... until the title row needs no more than have pixels; then moves\n"
      "the context's last commands into its More menu until it fits.");
}

}  // namespace kx::app
