// Folding the side panels: the navigator and the inspector leave the main paned window and
// come back, sliding in eight eased frames while the view draws with OpenGL and the view
// setting "animate" is on, and the window remembers which are open.
#include <algorithm>

#include "app.hpp"
#include "kernel/layout.hpp"

using namespace kx::py;

namespace kx::app {
namespace {

constexpr int kSteps = 8;
constexpr long long kFrameMs = 18;

bool in_panes(const Obj& paned, const std::string& name) {
  auto names = pane_names(paned);
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The side panels as they stand in the paned window (0 for one that is not a pane).
PanelWidths standing(const Obj& self) {
  Obj pane = self.attr("main_pane");
  PanelWidths now;
  const long long n = pane.attr("panes")().len();
  if (self.attr("side_shown")().truthy()) now.side = pane.attr("sashpos")(0).as<long long>();
  if (self.attr("inspector_shown")().truthy() && n >= 2)
    now.inspector = pane.attr("winfo_width")().as<long long>() - pane.attr("sashpos")(n - 2).as<long long>();
  return now;
}

// What each panel wants: the width the user gave it (stored, or dragged to), in screen pixels.
PanelWidths wanted(const Obj& self) {
  Obj w = self.attr_or("_panel_wants", none());
  if (!w.is_none()) return {w[0LL].as<long long>(), w[1LL].as<long long>()};
  Obj s = self.attr("settings");
  return {scaled(to_float(builtin("float")(s.attr("get")("side_width", 250)))),
          scaled(to_float(builtin("float")(s.attr("get")("inspector_width", 380))))};
}

// Once the panes have their new places, the panels give way to the view where they must.
void settle(const Obj& self) {
  gui::tcl_guard([&] {
    gui::after_idle(self.attr("root"), gui::callable([self](const std::vector<Obj>&) -> Obj {
      self.attr("_give_way")();
      return none();
    }, "give_way"));
  });
}

void keep_wanted(const Obj& self, PanelWidths w) {
  self.setattr("_panel_wants", tuple({integer(w.side), integer(w.inspector)}));
}

// What each panel wants now that it stands at `now`: a panel that stands elsewhere than where
// it was last put (its sash dragged) wants where it stands.
PanelWidths moved_to(const Obj& self, PanelWidths now) {
  PanelWidths want = wanted(self);
  Obj given = self.attr_or("_panel_given", none());
  if (given.is_none()) return want;
  // A panel coming back from its strip was not dragged: it wants what it wanted before.
  const long long side = given[0LL].as<long long>(), inspector = given[1LL].as<long long>();
  if (now.side && side && now.side != side) want.side = now.side;
  if (now.inspector && inspector && now.inspector != inspector) want.inspector = now.inspector;
  return want;
}

// The width the bottom notebook's row of tabs takes with every label whole: the least the view
// between the panels may have.
long long tab_row(const Obj& self) {
  Obj nb = self.attr("bottom");
  Obj style = ttk().attr("Style")(nb);
  Obj font = gui::measuring_font(nb, style.attr("lookup")("TNotebook.Tab", "font"));
  auto pixels = [&](const char* style_name, const char* option) {
    std::vector<long long> out;
    Obj said = nb.attr("tk").attr("eval")(std::string("ttk::style lookup ") + style_name + " -" + option);
    for (const Obj& v : to_vector(builtin("str")(said).attr("split")()))
      out.push_back(static_cast<long long>(nb.attr("winfo_fpixels")(v).as<double>() + 0.5));
    return out;
  };
  const std::vector<long long> pad = pixels("TNotebook.Tab", "padding"), margins = pixels("TNotebook", "tabmargins");
  const long long across = pad.empty() ? 0 : pad.size() == 4 ? pad[0] + pad[2] : 2 * pad[0];
  long long width = margins.size() >= 3 ? margins[0] + margins[2] : margins.empty() ? 0 : 2 * margins[0];
  for (const Obj& tab : to_vector(nb.attr("tabs")()))
    width += font.attr("measure")(nb.attr("tab")(tab, "text")).as<long long>() + across + scaled(4);  // and the tab's border
  return width;
}

// The width at which the inspector shows every value of each read-only combobox on show in it
// whole (a read-only combobox cannot end a value in "..."): the width it stands at in the
// panes (`width`, its sash included) less the form's holding the box, plus the longest value
// and the box's arrow and borders. The form puts a box under its label when it does not fit
// beside it, so the form's width is what a box can have.
long long combo_fit(const Obj& self, long long width) {
  Obj inspector = self.attr("inspector");
  if (width <= 1 || !inspector.attr("winfo_ismapped")().truthy()) return 0;
  long long fit = 0;
  std::vector<Obj> todo = to_vector(inspector.attr("winfo_children")());
  while (!todo.empty()) {
    Obj w = todo.back();
    todo.pop_back();
    if (!w.attr("winfo_ismapped")().truthy()) continue;
    if (!equals(w.attr("winfo_class")(), "TCombobox")) {
      for (const Obj& c : to_vector(w.attr("winfo_children")())) todo.push_back(c);
      continue;
    }
    Obj form = w.attr("nametowidget")(w.attr("winfo_parent")());
    Obj font = gui::measuring_font(w, ttk().attr("Style")(w).attr("lookup")("TCombobox", "font"));
    long long longest = 0;
    for (const Obj& v : to_vector(w.attr("tk").attr("splitlist")(w.attr("cget")("values"))))
      longest = std::max(longest, font.attr("measure")(v).as<long long>());
    // The arrow, the field's borders and inner padding take about 34 px at 96 dpi.
    fit = std::max(fit, width - form.attr("winfo_width")().as<long long>() + longest + scaled(34));
  }
  return fit;
}

}  // namespace

void add_folding(Class& c) {
  c.def(
      "_give_way", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), pane = self.attr("main_pane");
        gui::tcl_guard([&] {
          const long long total = pane.attr("winfo_width")().as<long long>();
          if (total <= 1) return;
          Obj closing = self.attr_or("_closing", none());
          PanelWidths now = standing(self), want = moved_to(self, now);
          keep_wanted(self, want);
          auto gone = [&](const char* panel) { return !closing.is_none() && closing.contains(str(self.attr(panel).str())); };
          if (now.side == 0 || gone("side")) want.side = 0;
          if (now.inspector == 0 || gone("inspector")) want.inspector = 0;
          // The view keeps room to work in; the panels give way first, down to a width at
          // which their fields still read.
          const long long centre = self.attr("right_pane").attr("winfo_width")().as<long long>();
          const long long sashes = std::max(0LL, total - now.side - now.inspector - centre);
          const PanelWidths least{scaled(180), scaled(280)};
          const long long floor = tab_row(self);
          // Where even the panels at their least leave the view too narrow for its row of tabs
          // (a small screen at a large interface size), the navigator folds to its strip until
          // the window has room for it again; the settings keep it open.
          const bool gave = self.attr_or("_side_gave_way", false_()).truthy();
          const long long strip = self.attr("side_strip").attr("winfo_reqwidth")().as<long long>();
          const long long room = total + (now.side ? 0 : strip) - sashes - (want.inspector ? least.inspector : 0);
          if (room - least.side >= floor + scaled(40)) self.setattr("_side_held", false_());
          const bool held = self.attr_or("_side_held", false_()).truthy();
          if (want.side && !gave && !held && total - sashes - least.side - (want.inspector ? least.inspector : 0) < floor) {
            self.setattr("_side_gave_way", true_());
            pane.attr("forget")(self.attr("side"));
            self.attr("_place_strips")();
            self.attr("_sync_panel_buttons")();
            settle(self);
            return;
          }
          if (gave && now.side == 0) {
            if (room - least.side >= floor + scaled(40)) {  // a margin: no folding back and forth
              self.setattr("_side_gave_way", false_());
              pane.attr("insert")(0, self.attr("side"), "weight"_a = 0);
              pane.attr("update_idletasks")();
              pane.attr("sashpos")(0, wanted(self).side);  // the panels share out the room on settling
              self.attr("_place_strips")();
              self.attr("_sync_panel_buttons")();
              settle(self);
              return;
            }
          }
          // The inspector asks for the width its comboboxes need to show their values whole (up
          // to three fifths of the window) where the width wanted is less; with the navigator
          // folded (a small screen, a large interface) it gives way no further than that.
          PanelWidths asked = want, least_now = least;
          const long long fit = want.inspector ? std::min(combo_fit(self, now.inspector), (total - sashes) * 3 / 5) : 0;
          asked.inspector = std::max(asked.inspector, fit);
          if (now.side == 0) least_now.inspector = std::max(least_now.inspector, fit);
          PanelWidths got = give_way(total - sashes, asked, least_now, scaled(360));
          // The inspector gives way below its least too rather than cut the row of tabs (while
          // the bottom panel shows them; without it, not below what its comboboxes need).
          if (want.inspector && total - sashes - got.side - got.inspector < floor) {
            const long long keep = self.attr("bottom_shown")().truthy() ? 0 : std::min(fit, got.inspector);
            got.inspector = std::max({scaled(120), total - sashes - got.side - floor, keep});
          }
          if (want.side && got.side != now.side) pane.attr("sashpos")(0, got.side);
          if (want.inspector && got.inspector != now.inspector) {
            const long long n = pane.attr("panes")().len();
            pane.attr("sashpos")(n - 2, total - got.inspector);
          }
          const PanelWidths put = standing(self);
          self.setattr("_panel_given", tuple({integer(put.side), integer(put.inspector)}));
        });
        return none();
      },
      "Keeps the view between the side panels usable in a narrow window (a small screen, a large\n"
      "interface size): the panels give way, and take their wanted widths back when there is room.");
  c.def(
      "side_shown", "self",
      [](Args& a) -> Obj { return boolean(in_panes(a.self().attr("main_pane"), a.self().attr("side").str())); },
      "Whether the navigator is a pane of the window (also while it slides shut).");
  c.def(
      "inspector_shown", "self",
      [](Args& a) -> Obj { return boolean(in_panes(a.self().attr("main_pane"), a.self().attr("inspector").str())); },
      "Whether the inspector is a pane of the window (also while it slides shut).");
  c.def(
      "toggle_side_panel", "self, show=None",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // The user's own choice holds over the navigator's giving way in a narrow window.
        if (self.attr_or("_side_gave_way", false_()).truthy()) {
          self.setattr("_side_gave_way", false_());
          if (!a["show"].is_none() && !a["show"].truthy()) {
            self.attr("settings").set_item("side_panel", false_());
            save_settings(self);
            return none();
          }
        }
        self.setattr("_side_held", true_());
        self.attr("_fold")(self.attr("side"), "side_panel", "side_width", 250, a["show"]);
        return none();
      },
      "Folds (show false) or unfolds (show true) the navigator; None toggles.");

  c.def(
      "_fold", "self, panel, key, width_key, default, show",
      [](Args& a) -> Obj {
        Obj self = a.self(), panel = a["panel"];
        Obj closing = self.attr_or("_closing", none());
        if (closing.is_none()) closing = builtin("set")();
        self.setattr("_closing", closing);
        Obj name = str(panel.str());
        bool shown = in_panes(self.attr("main_pane"), panel.str()) && !closing.contains(name);
        bool want = a["show"].is_none() ? !shown : a["show"].truthy();
        if (want == shown) return none();
        Obj settings = self.attr("settings");
        long long width = scaled(to_float(builtin("float")(settings.attr("get")(a["width_key"], a["default"]))));
        if (want && closing.contains(name)) {
          closing.attr("discard")(name);
          long long now = std::max(1LL, panel.attr("winfo_width")().as<long long>());
          self.attr("_slide")(panel, now, width);
        } else if (want) {
          if (panel.is(self.attr("side"))) self.attr("main_pane").attr("insert")(0, panel, "weight"_a = 0);
          else self.attr("main_pane").attr("add")(panel, "weight"_a = 0);
          self.attr("_slide")(panel, 0, width);
        } else {
          closing.attr("add")(name);
          Obj gone = gui::callable([self, closing, name, panel](const std::vector<Obj>&) -> Obj {
            if (!closing.contains(name)) return none();
            closing.attr("discard")(name);
            self.attr("_forget_pane")(panel);
            return none();
          }, "gone");
          long long now = panel.attr("winfo_width")().as<long long>();
          self.attr("_slide")(panel, now ? now : width, 0, gone);
        }
        settings.set_item(a["key"], boolean(want));
        save_settings(self);
        self.attr("_place_strips")();
        self.attr("_sync_panel_buttons")();
        return none();
      },
      "Folds or unfolds a side panel and stores which it is under key.");

  c.def(
      "_forget_pane", "self, pane",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::tcl_guard([&] { self.attr("main_pane").attr("forget")(a["pane"]); });
        self.attr("_place_strips")();
        self.attr("_sync_panel_buttons")();
        return none();
      },
      "The end of a slide shut: the panel leaves the window and its strip takes its place.");

  c.def(
      "_slide", "self, panel, start, end, done=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), panel = a["panel"], done = a["done"];
        Obj pane = self.attr("main_pane");
        bool quick = gui::AppRef(self).viewer().gl_active_or(false_()).truthy();
        if (quick) quick = self.attr("settings").attr("get")("view", dict()).attr("get")("animate", true).truthy();
        if (!quick) {
          if (!done.is_none()) done();
          settle(self);
          return none();
        }
        gui::tcl_guard([&] { pane.attr("update_idletasks")(); });
        const double start = to_float(a["start"]), end = to_float(a["end"]);
        const bool right = panel.is(self.attr("inspector"));
        const std::string name = panel.str();
        // Each frame finds the panel's sash anew: the other panel may come or go meanwhile.
        auto at = std::make_shared<std::function<void(int)>>();
        *at = [self, pane, name, start, end, right, done, at_weak = std::weak_ptr<std::function<void(int)>>(at)](int k) {
          bool ok = false;
          try {
            ok = gui::tcl_guard([&] {
            auto names = pane_names(pane);
            auto it = std::find(names.begin(), names.end(), name);
            if (it == names.end()) throw ValueError("the panel is not a pane any more");
            long long i = it - names.begin();
            long long total = pane.attr("winfo_width")().as<long long>();
            double pos = slide_width(start, end, k, kSteps);
            if (right) pane.attr("sashpos")(i - 1, static_cast<long long>(total - pos));
            else pane.attr("sashpos")(i, static_cast<long long>(pos));
            });
          } catch (const ValueError&) {
            ok = false;  // the panel left the window: the slide ends here
          }
          if (!ok) k = kSteps;
          if (k < kSteps) {
            auto next = at_weak.lock();
            if (!next) return;
            gui::after(self.attr("root"), kFrameMs, gui::callable([next, k](const std::vector<Obj>&) -> Obj {
                                              (*next)(k + 1);
                                              return none();
                                            }, "at"));
          } else {
            if (!done.is_none()) done();
            settle(self);
          }
        };
        (*at)(1);
        return none();
      },
      "Slides the sash next to panel from start to end pixels of the panel's width in eight\n"
      "frames 18 ms apart, then calls done.");

  c.def(
      "toggle_inspector", "self, show=None",
      [](Args& a) -> Obj {
        Obj self = a.self();
        self.attr("_fold")(self.attr("inspector"), "inspector", "inspector_width", 380, a["show"]);
        return none();
      },
      "Folds (show false) or unfolds (show true) the inspector; None toggles.");
}

}  // namespace kx::app
