// The search field of the command search: a rounded pill with a magnifying glass and an
// entry over the rest of it, showing a muted hint while idle. A click or Ctrl+K gives it the
// keyboard and opens the result list; the arrow, page, Enter and Escape keys go to the list;
// when the focus stays away for 120 ms the list closes. The main window narrows the field in
// compact levels when its toolbar runs out of room.
#include <cstdlib>

#include "palette.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::palette {
namespace {

// Keeps the search field as a canvas holding a drawn pill and a real Entry, with all state in
// attributes of the Python object. The hint is ordinary text in the entry's variable, so hint_on
// alone tells it from typed text, and query depends on that flag. Focus and compact level are
// stored first and _layout then redraws from them. Every write to the variable, the hint's
// included, runs refresh through a trace, which ties typing to the result list. Leaving the entry
// only schedules a check, and that check decides whether to close.
bool contrast() { return py::equals(py::get(gui::pal(), "theme"), "contrast"); }

// The high-contrast theme gets the plain panel colour instead of a faint blend of chrome and ink;
// layout adds an ink outline there, so the resting pill still stands out.
Obj resting_fill() {
  if (!contrast()) return gui::widgets().attr("_mix")(gui::color_obj("chrome"), gui::color_obj("ink"), 0.06);
  return gui::color_obj("panel");
}

// With the key names of the interface language ("Strg+K" in German).
std::string app_key() {
  if (import("sys").attr("platform").as<std::string>() == "darwin") return "\u2318K";
  return import("kelmora.gui.app").attr("keys")("Ctrl+K").as<std::string>();
}

// Declared early because hint_text needs the width. The width measures the full hint itself and
// does not call hint_text, so the two cannot recurse.
long long width(const Obj& self);

Obj hint_text(const Obj& self) {
  if (self.attr("level").as<long long>() >= 1) return str(gui::tr("Search"));
  Obj full = add(str(gui::tr("Search commands and help")), str("  " + app_key()));
  // Where the full hint is wider than the widest field (French, at 1280 pixels), the key is
  // kept whole after the short one rather than cut.
  const long long h = gui::px(30);
  // The same sum that layout uses for the entry's width, so the two must change together. With
  // unscaled pixels and a field 340 wide, 340 - 28.5 - 10 leaves 301.5, and a hint measuring 310
  // falls back to the short one.
  const double room = static_cast<double>(width(self)) - 0.95 * static_cast<double>(h) - static_cast<double>(gui::px(10));
  long long need = 0;
  // If the measuring fails, the full hint is kept.
  if (gui::tcl_guard([&] { need = self.attr("f_label").attr("measure")(full).as<long long>(); }) &&
      static_cast<double>(need) > room)
    return add(str(gui::tr("Search")), str("  " + app_key()));
  return full;
}

// Level 0 sizes the field from the measured full hint, even while typed text or a shorter hint is
// showing, so typing does not change the width. Higher levels use fixed widths and measure
// nothing.
long long width(const Obj& self) {
  long long level = self.attr("level").as<long long>();
  if (level <= 0) {
    long long need = 0;
    Obj text = add(str(gui::tr("Search commands and help")), str("  " + app_key()));
    // Without a usable font measurement, a nominal text width stands in, so the layout can still
    // go on.
    if (!gui::tcl_guard([&] { need = self.attr("f_label").attr("measure")(text).as<long long>(); }))
      need = gui::px(230);
    return field_width(need, gui::px(30), gui::px(22), gui::px(210), gui::px(340));
  }
  // Indexed by level - 1: level 1 gives 112, level 4 gives 96, and anything above 4 stays at 96.
  // Values are before screen scaling.
  static const long long kLevels[] = {112, 104, 104, 96};
  return gui::px(static_cast<double>(level <= 4 ? kLevels[level - 1] : 96));
}

// Reads level and focused, so callers set those before calling it. It needs the canvas, both
// canvas items and the entry to exist already.
void layout(const Obj& self) {
  long long w = width(self), h = gui::px(30);
  bool focused = self.attr("focused").truthy();
  Obj fill = focused ? gui::color_obj("field_focus") : resting_fill();
  Obj outline = focused ? gui::color_obj("accent") : contrast() ? gui::color_obj("ink") : none();
  // Names the picture now shown; an equal key skips the drawing, while the positions and entry
  // colours below are set on every call.
  Obj key = tuple({integer(w), integer(h), fill, outline});
  Obj frame = self.attr("frame");
  Obj old = self.attr_or("_pill_key", Obj());
  if (old.is_null() || old != key) {
    Obj skin = import("kelmora.gui.skin");
    Obj img = skin.attr("draw_search")(w, h, fill, gui::color_obj("chrome"), gui::color_obj("muted"), outline,
                                       1.6 * gui::px_factor());
    // The picture is held on the object because a tkinter image disappears from its canvas once
    // its Python object is collected.
    self.setattr("_pill_img", skin.attr("to_photo")(img, frame));
    self.setattr("_pill_key", key);
  }
  double hd = static_cast<double>(h);
  // The canvas is taller than the pill by px(10), and the pill starts at px(5), which leaves equal
  // margins. Unscaled, that is a 30 high pill in a 40 high canvas, with the entry centred at 5 +
  // 15 = 20.
  frame.attr("configure")("width"_a = w, "height"_a = h + gui::px(10));
  frame.attr("coords")(self.attr("_pill"), 0, gui::px(5));
  frame.attr("itemconfigure")(self.attr("_pill"), "image"_a = self.attr("_pill_img"));
  frame.attr("coords")(self.attr("_win"), 0.95 * hd, static_cast<double>(gui::px(5)) + hd / 2);
  frame.attr("itemconfigure")(self.attr("_win"), "width"_a = static_cast<double>(w) - 0.95 * hd - static_cast<double>(gui::px(10)),
                              "height"_a = h - gui::px(8));
  self.attr("entry").attr("configure")("background"_a = fill, "disabledbackground"_a = fill);
}

// Turning the hint on does nothing when the variable holds any text, including a hint already
// there; turning it off does nothing unless the hint is showing.
void hint(const Obj& self, bool on) {
  Obj var = self.attr("var");
  if (on && !var.attr("get")().truthy()) {
    // Set before the text: the write below runs the trace at once, and query must already report
    // an empty search rather than the hint's words.
    self.setattr("hint_on", true);
    var.attr("set")(hint_text(self));
    self.attr("entry").attr("configure")("foreground"_a = gui::color_obj("muted"));
  } else if (!on && self.attr("hint_on").truthy()) {
    self.setattr("hint_on", false);
    var.attr("set")("");
    self.attr("entry").attr("configure")("foreground"_a = gui::color_obj("ink"));
  }
}

void init(const Obj& self, const gui::AppRef& app, const Obj& parent) {
  Obj tk = gui::tk();
  self.setattr("app", app);
  self.setattr("var", tk.attr("StringVar")(parent, "value"_a = ""));
  Obj font = import("tkinter.font");
  Obj base = font.attr("Font")("root"_a = parent, "name"_a = "TkDefaultFont", "exists"_a = true);
  Obj family = base.attr("actual")("family");
  // Tk reports a font size given in pixels as a negative number, hence the absolute value.
  long long size = std::llabs(builtin("int")(base.attr("actual")("size")).as<long long>());
  self.setattr("f_label", gui::measuring_font(parent, tuple({family, integer(size)})));
  // One size smaller, but not below 7: 9 becomes 8, while 7 stays 7.
  self.setattr("f_small", gui::measuring_font(parent, tuple({family, integer(std::max(size - 1, 7LL))})));
  self.setattr("level", 0);
  self.setattr("focused", false);
  Obj frame = tk.attr("Canvas")(parent, "highlightthickness"_a = 0, "borderwidth"_a = 0,
                                "background"_a = gui::color_obj("chrome"));
  self.setattr("frame", frame);
  Obj fill = resting_fill();
  Obj entry = tk.attr("Entry")(frame, "textvariable"_a = self.attr("var"), "relief"_a = "flat", "borderwidth"_a = 0,
                               "highlightthickness"_a = 0, "font"_a = self.attr("f_label"), "background"_a = fill,
                               "disabledbackground"_a = fill, "foreground"_a = gui::color_obj("ink"),
                               "insertbackground"_a = gui::color_obj("ink"),
                               "selectbackground"_a = gui::color_obj("accent"),
                               "selectforeground"_a = gui::color_obj("on_accent"));
  self.setattr("entry", entry);
  self.setattr("_pill", frame.attr("create_image")(0, 0, "anchor"_a = "nw"));
  self.setattr("_win", frame.attr("create_window")(0, 0, "window"_a = entry, "anchor"_a = "w"));
  // Catches clicks on the glass and the pill's edge, which lie outside the entry and would not
  // focus it by themselves.
  frame.attr("bind")("<Button-1>", gui::callable([self](const std::vector<Obj>&) {
    self.attr("focus")();
    return none();
  }, "focus"));
  // The flag must exist before _hint is called, and the canvas items and entry before _layout.
  self.setattr("hint_on", false);
  self.attr("_layout")();
  self.attr("_hint")(true);

  entry.attr("bind")("<FocusIn>", gui::callable([self](const std::vector<Obj>&) {
    self.attr("_focus_in")();
    return none();
  }, "focus_in"));
  entry.attr("bind")("<FocusOut>", gui::callable([self](const std::vector<Obj>&) {
    self.attr("_focus_out")();
    return none();
  }, "focus_out"));
  // The page keys read ROWS when pressed.
  auto rows = [](long long sign) {
    // Page Down and Page Up become one move of ROWS entries, with sign giving the direction.
    return [sign](const Obj& s) { return s.attr("move")(sign * import("kelmora.gui.palette").attr("ROWS").as<long long>()); };
  };
  const std::pair<const char*, std::function<Obj(const Obj&)>> keys[] = {
      {"<Down>", [](const Obj& s) { return s.attr("move")(1); }},
      {"<Up>", [](const Obj& s) { return s.attr("move")(-1); }},
      {"<Next>", rows(1)},
      {"<Prior>", rows(-1)},
      {"<Return>", [](const Obj& s) { return s.attr("run_selected")(); }},
      {"<KP_Enter>", [](const Obj& s) { return s.attr("run_selected")(); }},
      {"<Escape>", [](const Obj& s) -> Obj {
         s.attr("close")();
         // Stops Tk from passing the key on to the entry's later bindings.
         return str("break");
       }},
  };
  for (const auto& [seq, fn] : keys) {
    // Each callback owns a copy of its function, since the keys array is gone when init returns
    // and the bindings outlive it.
    auto f = fn;
    entry.attr("bind")(seq, gui::callable([self, f](const std::vector<Obj>&) { return f(self); }, "key"));
  }
  Obj var = self.attr("var");
  // Added after the first hint is written, so that write does not reach refresh before the list's
  // attributes below have been set.
  Obj traced = gui::trace(var, "write", gui::callable([self](const std::vector<Obj>&) {
    self.attr("refresh")();
    return none();
  }, "refresh"));
  // The trace holds the field: it goes with the field's widgets, so a toolbar built again
  // (a new theme) leaves nothing behind.
  frame.attr("bind")("<Destroy>", gui::callable([frame, var, traced](const std::vector<Obj>& args) -> Obj {
    // Acts only on the canvas's own destruction. The guard covers a variable or interpreter that
    // is already going away.
    if (!args.empty() && args[0].attr("widget").is(frame))
      gui::tcl_guard([&] { var.attr("trace_remove")("write", traced); });
    return none();
  }, "untrace"), "+");

  self.setattr("pop", none());
  self.setattr("canvas", none());
  self.setattr("commands", list());
  self.setattr("shown", list());
  self.setattr("sel", 0);
  self.setattr("top", 0);
}

}  // namespace

void add_field(Class& c) {
  c.def("__init__", "self, app, parent", [](Args& a) -> Obj {
    init(a.self(), a["app"], a["parent"]);
    return none();
  });
  c.def_staticmethod("_fill", "", [](Args&) { return resting_fill(); }, "The pill's resting fill colour.");
  c.def_staticmethod("app_key", "", [](Args&) { return str(app_key()); },
                     "The shortcut as shown: Ctrl+K in the interface language's key names, or the\n"
                     "command-key sign and K on macOS.");
  c.def("_width", "self", [](Args& a) { return integer(width(a.self())); },
        "The field's width in screen pixels for its compact level.");
  c.def_void("_layout", "self", layout, "Draws the pill for the current level, focus and theme.");
  c.def("_hint_text", "self", [](Args& a) { return hint_text(a.self()); }, "The hint for the current level.");
  c.def("_hint", "self, on", [](Args& a) -> Obj {
    hint(a.self(), a["on"].truthy());
    return none();
  }, "Shows (True) or removes (False) the hint; typed text is never replaced.");
  c.def("query", "self", [](Args& a) {
    Obj self = a.self();
    return self.attr("hint_on").truthy() ? str("") : self.attr("var").attr("get")();
  }, "The typed text, empty while the hint shows.");
  // An unchanged level returns early, which spares a redraw when the toolbar asks for the same
  // level again.
  c.def("set_compact", "self, level", [](Args& a) -> Obj {
    Obj self = a.self();
    long long level = builtin("int")(a["level"]).as<long long>();
    if (level == self.attr("level").as<long long>()) return none();
    self.setattr("level", level);
    self.attr("_layout")();
    // Written directly because _hint(true) leaves a non-empty variable alone and would keep the
    // old wording. Going from level 0 to 1 turns the long hint into the short one.
    if (self.attr("hint_on").truthy()) self.attr("var").attr("set")(hint_text(self));
    return none();
  }, "Narrower when the toolbar runs out of room.");
  c.def("focus", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj entry = self.attr("entry");
    entry.attr("focus_set")();
    // Called directly so the list does not wait for Tk to deliver the focus event; the event that
    // follows finds the field already focused.
    self.attr("_focus_in")();
    // Comes after the hint has been removed, so the selection covers only typed text and the next
    // key replaces it.
    entry.attr("selection_range")(0, "end");
    return none();
  }, "Gives the field the keyboard and opens the list at once.");
  c.def("_focus_in", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    // Both conditions matter: an open list with the field focused needs nothing, but a focused
    // field whose list was closed goes on and opens it again.
    if (!self.attr("pop").is_none() && self.attr("focused").truthy()) return none();
    // Stored before _layout, which picks the focused fill and outline from it.
    self.setattr("focused", true);
    self.attr("_layout")();
    self.attr("_hint")(false);
    self.attr("open")();
    return none();
  });
  c.def("_focus_out", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    // The check is not cancelled if the focus returns within the delay; it runs anyway and then
    // finds the entry focused.
    gui::after(gui::AppRef::of(self).root(), 120, self.attr("_maybe_close"));
    return none();
  });
  c.def("_maybe_close", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj errors = tuple({gui::tk().attr("TclError"), builtin("KeyError")});
    Obj f = none();
    try {
      f = gui::AppRef::of(self).root().attr("focus_get")();
    } catch (const error_already_set&) {
      // focus_get can raise KeyError when the focus is in a widget tkinter has no object for. f
      // then stays None, which counts as focus elsewhere, so the list closes.
      if (!clear_error_if(errors)) throw;
    }
    if (!f.is(self.attr("entry"))) self.attr("close")();
    return none();
  }, "Closes the list unless the focus came back to the entry.");
}

}  // namespace kx::palette
