// Window fades: a window comes in by its opacity where the window system draws it, and
// every dialog (Tk class "Toplevel") fades in at its first map once the dialog fade is on.
#include "widgets.hpp"

using namespace kx::py;

namespace kx::widgets {

// Four module functions form a chain. `fade_dialogs` binds `_fade_mapped` to the Tk class, that
// handler calls `fade_in` for a window not yet flagged, and `fade_in` schedules `_fade_step`,
// which reschedules itself until `k` reaches `steps`.
void add_fades(Module& m) {
  m.def(
      "fade_in", "win, steps=6, ms=18",
      [](Args& a) -> Obj {
        Obj win = a["win"];
        // Also the probe for opacity support: if the call fails, no step is scheduled.
        if (!gui::tcl_guard([&] { win.attr("attributes")("-alpha", 0.0); })) return none();
        gui::after(win, 10, a.module().attr("_fade_step"), {win, integer(1), a["steps"], a["ms"]});
        return none();
      },
      "Fades the window in from transparent over `steps` steps `ms` milliseconds apart.");

  m.def(
      "_fade_step", "win, k, steps, ms",
      [](Args& a) -> Obj {
        Obj win = a["win"];
        long long k = a["k"].as<long long>(), steps = a["steps"].as<long long>();
        double alpha = look::fade_alpha(static_cast<int>(k), static_cast<int>(steps));
        if (!gui::tcl_guard([&] { win.attr("attributes")("-alpha", alpha); })) return none();
        // With steps=5 and ms=16, k runs 1 to 5 with four 16 ms gaps; k=5 schedules nothing.
        if (k < steps) gui::after(win, a["ms"].as<long long>(), a.module().attr("_fade_step"),
                                  {win, integer(k + 1), a["steps"], a["ms"]});
        return none();
      },
      "One step of a fade.");

  m.def(
      "_fade_mapped", "e",
      [](Args& a) -> Obj {
        Obj w = a["e"].attr_or("widget", none());
        bool fade = false;
        Obj tcl_error = import("tkinter").attr("TclError");
        try {
          // The flag lives on the widget, so mapping it again after a withdraw does not repeat the
          // fade.
          if (w.attr("winfo_toplevel")().is(w) && !w.attr_or("_kel_faded", false_()).truthy()) {
            w.setattr("_kel_faded", true);
            fade = true;
          }
        } catch (const error_already_set&) {
          // tkinter passes a plain path string for a widget it cannot resolve, hence
          // AttributeError; other errors propagate.
          if (clear_error_if(tcl_error) || clear_error_if(PyExc_AttributeError)) return none();
          throw;
        }
        if (fade) a.module().attr("fade_in")(w, "steps"_a = 5, "ms"_a = 16);
        return none();
      },
      "The <Map> handler of the dialog fade: fades a toplevel window in at its first map.");

  m.def(
      "fade_dialogs", "root",
      [](Args& a) -> Obj {
        // One handler per Tk interpreter, however often the main window rebuilds itself.
        Obj root = a["root"];
        Obj known = root.attr_or("_kel_fade_cmd", none());
        // Without a script, `bind_class` returns the current binding; finding the stored command
        // name there proves the handler is still attached.
        if (!known.is_none() &&
            builtin("str")(root.attr("bind_class")("Toplevel", "<Map>")).contains(known))
          return none();
        // "+" appends, keeping handlers already bound to the class.
        Obj cmd = root.attr("bind_class")("Toplevel", "<Map>", a.module().attr("_fade_mapped"), "+");
        root.setattr("_kel_fade_cmd", cmd);
        return none();
      },
      "Makes every dialog (Tk class Toplevel) fade in the first time it is mapped.");
}

}  // namespace kx::widgets
