// Single keys that drive the view when no text field has the keyboard (they reach _view_key
// through the root window's catch-all <Key> binding), and the view commands behind them that
// the menus use too: free or turntable rotation, full screen and Escape. View choices are
// stored in the settings at once; the step is then shown again with them.
#include <cctype>

#include "steps.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::app {
namespace {

// Registers the view's key handler and view commands as methods of a class passed in by the
// caller. A key press is first refused if a modifier or a typing widget claims it; otherwise it
// either acts directly on the viewer or alters a stored choice. Most stored choices go through
// _view_change, which keeps the panel's fields, applies the change, saves and shows the step
// again, in that order. Choices live in two dictionaries: settings["view"], and view_state for
// edges, style and section. set_free_rotation saves for itself and shows nothing again.
constexpr const char* kTypingClasses[] = {"Entry", "TEntry", "Text", "TCombobox", "Spinbox", "TSpinbox", "Listbox"};

// The cast to unsigned char is needed because std::tolower is undefined for negative char values.
std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Callers write into the object returned here and save afterwards, so it has to be the dictionary
// held in the settings and not a copy.
Obj view_settings(const Obj& self) { return self.attr("settings")["view"]; }

// A key that is absent counts as false, so the first toggle of a flag never stored switches it on.
bool flag_of(const Obj& d, const char* key) { return d.attr("get")(key, false).truthy(); }

// Runs a change through _view_change.
void change(const Obj& self, std::function<void()> fn) { self.attr("_view_change")(action(std::move(fn), "change")); }

// The options are what iterating the table yields, so the table's own order is the order of
// cycling; the same table then gives the label of the option chosen. The text in what arrives
// untranslated and is translated at each press.
void cycle(const Obj& self, const char* key, const char* table, const char* what) {
  Obj labels = mod().attr(table);
  self.attr("_cycle")(key, builtin("list")(labels), gui::tr(what), labels);
}

// The comparison is exact, so callers choose between the lowered name for letters and the original
// for names such as "KP_Add".
bool one_of(const std::string& s, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (s == n) return true;
  return false;
}

}  // namespace

// The methods reach one another by attribute lookup on self, so an override in a subclass takes
// effect, and renaming one means changing the strings that call it.
void add_view_keys(Class& c) {
  c.def(
      "_typing", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), w = none();
        try {
          w = self.attr("root").attr("focus_get")();
        } catch (const error_already_set&) {
          // A focus in a widget tkinter does not know (a menu's pop-down) is no text field.
          if (clear_error_if(PyExc_KeyError)) return false_();
          // Only the KeyError is absorbed; other errors from the focus query go on to the caller.
          throw;
        }
        // With no focused widget there is nothing to type into, so the view may take the key.
        if (w.is_none()) return false_();
        // This is Tk's class name and not the Python type, so a Python subclass of Entry still
        // matches unless it was given a Tk class of its own.
        std::string cls = w.attr("winfo_class")().as<std::string>();
        for (const char* t : kTypingClasses)
          if (cls == t) return true_();
        // The sketch editor's canvas takes its own keys: a view key there would act on the
        // hidden view and build the Geometry step again.
        Obj editor_cls = import("kelmora.gui.sketchpad").attr("SketchEditor");
        // The focus may be on a child deep inside the editor, so the chain of masters is climbed
        // until the editor is met or a widget has no master.
        for (Obj x = w; !x.is_none(); x = x.attr_or("master", none()))
          if (x.isinstance(editor_cls)) return true_();
        return false_();
      },
      "Whether the keyboard focus is in a widget that keeps the keys for itself (entries,\n"
      "texts, spin, combo and list boxes, the sketch editor).");

  c.def(
      "_view_key", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), e = a["e"];
        long long state = 0;
        Obj st = e.attr_or("state", integer(0));
        // tkinter can deliver a state that is not an integer; it then counts as no modifier held.
        if (PyLong_Check(st.get())) state = st.as<long long>();
        // Bit 4 is Tk's Control mask and bit 8 its Mod1 mask. State 5, Shift with Control, is left
        // to other bindings, while state 1, Shift alone, goes on.
        if ((state & 4) || (state & 8) || self.attr("_typing")().truthy()) return none();
        // Letters are tested through low, so Caps Lock does not disable them; named keys keep
        // their case in k.
        const std::string k = builtin("str")(e.attr("keysym")).as<std::string>(), low = lower(k);
        const bool shift = state & 1;
        gui::ViewerRef v = gui::AppRef(self).viewer();
        // The dimension is compared as text, so a number 3 and a string "3" both match.
        auto dim3 = [&] { return equals(builtin("str")(v.dim()), "3"); };
        auto results = [&] { return equals(self.attr("step"), "results"); };
        Obj brk = str("break");

        // The comma runs the viewer call first and then returns brk; the one-line branches below
        // work the same way.
        if (low == "f" || k == "Home") return v.home(), brk;
        if (one_of(low, {"i", "x", "y", "z"})) return v.view_preset(low == "i" ? "iso" : low), brk;
        // The two zoom factors are reciprocals: 0.8 x 1.25 = 1.
        if (one_of(k, {"plus", "equal", "KP_Add"})) return v.zoom(0.8), brk;
        if (one_of(k, {"minus", "underscore", "KP_Subtract"})) return v.zoom(1.25), brk;
        // This has to precede the plain arrow branch, which ignores Shift. In a view that is not
        // 3D the test fails and a shifted arrow pans there.
        if ((k == "Left" || k == "Right") && shift && dim3()) return v.roll(k == "Left" ? 10 : -10), brk;
        if (low == "o" && !shift) {
          change(self, [self] {
            Obj view = view_settings(self);
            // An absent projection counts as "ortho", so the first press gives "persp"; a value
            // other than "ortho" goes back to "ortho".
            view.set_item("projection", equals(view.attr("get")("projection", "ortho"), "ortho") ? "persp" : "ortho");
          });
          return brk;
        }
        if (low == "t" && dim3()) {
          // An absent or unknown orbit counts as turntable, so the key then turns free rotation
          // on.
          self.attr("set_free_rotation")(!equals(view_settings(self).attr("get")("orbit", "turntable"), "free"));
          return brk;
        }
        if (low == "a") {
          change(self, [self] {
            Obj view = view_settings(self);
            view.set_item("axes3d", !flag_of(view, "axes3d"));
          });
          return brk;
        }
        if (one_of(k, {"Left", "Right", "Up", "Down"})) {
          // One axis at most is nonzero: Left gives (-1, 0), hence rotate(-10, 0) in 3D and
          // pan_fraction(-0.1, 0) otherwise.
          double dx = k == "Left" ? -1 : k == "Right" ? 1 : 0, dy = k == "Up" ? 1 : k == "Down" ? -1 : 0;
          if (dim3()) v.rotate(10 * dx, 10 * dy);
          else v.pan_fraction(0.1 * dx, 0.1 * dy);
          return brk;
        }
        // Outside the results step the key is not consumed and falls through to the final None.
        if (low == "e" && results()) {
          change(self, [self] {
            Obj vs = self.attr("view_state");
            vs.set_item("edges", !flag_of(vs, "edges"));
          });
          return brk;
        }
        if (low == "p") {
          v.toggle_particles();
          gui::PanelRef panel = gui::AppRef(self).panel();
          Obj results_cls = mod().attr_or("ResultsPanel", none());
          if (!panel.is_none() && !results_cls.is_none() && panel.obj().isinstance(results_cls)) {
            Obj play = panel.play_or(none());
            if (!play.is_none()) {
              // The state is read after the toggle, so the button names what the next press will
              // do.
              const char* text = v.particles_running().truthy() ? N_("Pause particles (P)") : N_("Play particles (P)");
              play.attr("configure")("text"_a = gui::tr(text));
            }
          }
          return brk;
        }
        if (low == "c") return cycle(self, "cmap", "COLOURMAPS", N_("Colour scale")), brk;
        if (low == "b") return cycle(self, "background", "BACKGROUNDS", N_("Background")), brk;
        if (low == "s" && results()) return cycle(self, "style", "STYLES", N_("Style")), brk;
        if (low == "k" && results()) {
          Obj rm = self.attr("result_mesh");
          if (!rm.is_none() && equals(builtin("str")(rm.attr("dim")), "3")) {
            change(self, [self] {
              Obj vs = self.attr("view_state");
              // The section starts with "on" false because the toggle below flips it at once: the
              // first press creates it and switches it on, and later presses keep the other
              // fields.
              if (!vs.contains("section")) {
                Obj sec = dict();
                sec.set_item("on", false);
                sec.set_item("axis", "x");
                sec.set_item("value", none());
                sec.set_item("flat", false);
                sec.set_item("arrows", true);
                vs.set_item("section", sec);
              }
              Obj sec = vs["section"];
              sec.set_item("on", !flag_of(sec, "on"));
            });
            return brk;
          }
        }
        return none();
      },
      "A key press that no other binding of the window took: fit, turn, roll, zoom or pan the\n"
      "view, or change a view choice. 'break' when the view used it.");

  c.def(
      "set_free_rotation", "self, on",
      [](Args& a) -> Obj {
        Obj self = a.self();
        const bool on = a["on"].truthy();
        // The choice is stored before the widgets are touched, so it survives even when the update
        // below is skipped.
        view_settings(self).set_item("orbit", on ? "free" : "turntable");
        save_settings(self);
        Obj skipped = tuple({builtin("AttributeError"), tk().attr("TclError")});
        try {
          self.attr("free_rotation").attr("set")(on);
          self.attr("hint")(gui::tr(on ? N_("Free rotation: drag to turn the part in any direction; round the edge to roll it.")
                                       : N_("Turntable rotation: a drag across turns about the vertical axis. Ctrl and drag "
                                            "turns freely.")));
        } catch (const error_already_set&) {
          // An AttributeError or TclError here leaves the menu variable or hint as it is; other
          // errors are raised. If setting the variable fails, the hint is skipped too.
          if (!clear_error_if(skipped)) throw;
        }
        return none();
      },
      "A left drag turns the 3D view freely (on true) or as a turntable (false); stored at once.");

  c.def(
      "_view_change", "self, fn",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::PanelRef panel = gui::AppRef(self).panel();
        // Saving comes before fn so that old field values cannot overwrite what fn sets.
        if (!panel.is_none()) gui::tcl_guard([&] { panel.save(); });
        // If fn raises, neither the save nor the new showing of the step takes place.
        a["fn"]();
        save_settings(self);
        // The fields were saved above, so show_step is told not to save them again.
        self.attr("show_step")(self.attr("step"), "save"_a = false);
        return none();
      },
      "Runs fn, which changes view choices: the panel's fields are kept first, the settings\n"
      "stored after, and the step shown again with the new choices.");

  c.def(
      "_cycle", "self, key, options, what, labels",
      [](Args& a) -> Obj {
        Obj self = a.self(), key = a["key"], options = a["options"], what = a["what"], labels = a["labels"];
        change(self, [self, key, options, what, labels] {
          // The display style belongs to the result on show (the view settings hold the
          // default); every other choice is a view setting.
          const bool style = equals(key, "style");
          Obj view = style ? self.attr("view_state") : view_settings(self);
          // The style is read through result_style() but written to view_state, so later presses
          // start from whatever that method reports.
          Obj value = style ? self.attr("result_style")() : view.attr("get")(key);
          long long n = options.len(), at = -1;
          for (long long i = 0; i < n; ++i)
            if (options[i] == value) {
              at = i;
              break;
            }
          // With three options, at = 2 gives 3 % 3 = 0, the first; at = -1, for no match, also
          // gives 0. The length is the divisor, so options needs at least one entry.
          Obj next = options[(at + 1) % n];
          view.set_item(key, next);
          self.attr("hint")(add(add(builtin("str")(what), str(": ")), gui::tr(labels[next])));
        });
        return none();
      },
      "Sets the view setting key (the style: of the result on show) to the option after its\n"
      "present value (the first after the last, or when the value is not an option) and says\n"
      "which in the status bar.");

  c.def(
      "toggle_fullscreen", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        const bool on = !self.attr("fullscreen").truthy();
        self.setattr("fullscreen", boolean(on));
        // When Tk refuses the switch the flag becomes false, whichever way the switch was going.
        if (!gui::tcl_guard([&] { self.attr("root").attr("attributes")("-fullscreen", on); }))
          self.setattr("fullscreen", false_());
        return none();
      },
      "Full screen on or off.");

  // Each press undoes one thing at most: a branch that acts returns at once, so leaving full
  // screen can take a further press.
  c.def(
      "escape", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::WorkspaceRef ws = workspace_of(self);
        Obj reading = self.attr_or("read_run", none());
        if (!reading.is_none()) {
          self.attr("stop")();
          return none();
        }
        if (!ws.is_none() && equals(ws.mode_or(str("")), "plane")) {
          ws.cancel_plane();
          return none();
        }
        Obj prop = ws.is_none() ? none() : ws.prop_or(none());
        // A property panel is cancelled only when no sketch editor is open; with one open, the
        // press goes on to the full screen test.
        if (!prop.is_none() && ws.editor_or(none()).is_none()) {
          prop.attr("cancel")();
          return none();
        }
        if (self.attr("fullscreen").truthy()) self.attr("toggle_fullscreen")();
        return none();
      },
      "Escape: stops the read of a part being imported, else cancels the choice of a sketch plane, else an open property panel (as its Cancel\n"
      "does), else leaves full screen.");
}

}  // namespace kx::app
