// Tooltip: a delayed tip below a widget while the pointer rests on it. The object lives
// as long as the widget's bindings to its handlers.
#include "widgets.hpp"

using namespace kx::py;

namespace kx::widgets {

// Builds the Python class in which three handlers pass one tip through its states. Entering the
// widget starts a timer and keeps its id in job, the timer's callback opens the window and keeps
// it in tip, and leaving or pressing a button undoes whichever of the two exists. All state lives
// in attributes of the Python object, so the handlers share it through self, and None means
// nothing is pending or shown.
void add_tooltip(Module& m) {
  Class c(m, "Tooltip", {}, "A tip shown below a widget after the pointer rested on it.");
  c.def("__init__", "self, widget, text, delay=500", [](Args& a) -> Obj {
    Obj self = a.self(), widget = a["widget"];
    self.setattr("widget", widget);
    self.setattr("text", a["text"]);
    self.setattr("delay", a["delay"]);
    // Both are set before the bindings below, because the handlers read them without checking that
    // they exist.
    self.setattr("tip", none());
    self.setattr("job", none());
    gui::bind(widget, "<Enter>", self.attr("_schedule"));
    gui::bind(widget, "<Leave>", self.attr("_hide"));
    gui::bind(widget, "<ButtonPress>", self.attr("_hide"));
    return none();
  });
  c.def(
      "_schedule", "self, _=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), widget = self.attr("widget");
        // A show still pending is cancelled: only the latest can be cancelled on leave.
        Obj job = self.attr("job");
        if (!job.is_none()) gui::after_cancel(widget, job);
        self.setattr("job", gui::after(widget, self.attr("delay").as<long long>(), self.attr("_show")));
        return none();
      },
      "Starts the delay after the pointer entered the widget.");
  c.def(
      "_show", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), widget = self.attr("widget");
        // A tip already open is kept rather than doubled, and an empty text shows nothing. The
        // text is read here, not when the delay starts, so a changed text attribute counts from
        // the next show.
        if (!self.attr("tip").is_none() || !self.attr("text").truthy()) return none();
        long long x = 0, y = 0;
        // The position is worked out in screen pixels: a widget at 200, 100 with height 24 gets
        // its tip at 212, 128. The widget may be gone by the time the delay ends, and then no
        // window is made.
        bool placed = gui::tcl_guard([&] {
          x = widget.attr("winfo_rootx")().as<long long>() + 12;
          y = widget.attr("winfo_rooty")().as<long long>() + widget.attr("winfo_height")().as<long long>() + 4;
        });
        if (!placed) return none();
        Obj tk = import("tkinter");
        Obj tip = tk.attr("Toplevel")(widget);
        // Stored before the window is filled, so that _hide can still destroy it when a later step
        // here raises.
        self.setattr("tip", tip);
        tip.attr("wm_overrideredirect")(true);
        // The plus sign is written even before a negative number: x = -18 gives "+-18", which Tk
        // reads as 18 pixels beyond the left screen edge, whereas "-18" would count from the right
        // edge.
        tip.attr("wm_geometry")("+" + std::to_string(x) + "+" + std::to_string(y));
        Obj pal = a.module().attr("PAL");
        a.module()
            .attr("wrap_label")(tk.attr("Label")(tip, "text"_a = self.attr("text"), "background"_a = pal["tip_bg"],
                                                 "foreground"_a = pal["tip_fg"], "padx"_a = 8, "pady"_a = 4,
                                                 "justify"_a = "left", "wraplength"_a = gui::px(340)))
            .attr("pack")();
        return none();
      },
      "Shows the tip (timer callback).");
  c.def(
      "_hide", "self, _=None",
      [](Args& a) -> Obj {
        Obj self = a.self();
        Obj job = self.attr("job");
        if (!job.is_none()) {
          gui::after_cancel(self.attr("widget"), job);
          self.setattr("job", none());
        }
        Obj tip = self.attr("tip");
        if (!tip.is_none()) {
          // Destroying the window takes its label with it. Setting tip back to None is what lets
          // _show open a new one.
          tip.attr("destroy")();
          self.setattr("tip", none());
        }
        return none();
      },
      "Cancels a pending show and hides a shown tip.");
  c.finish();
}

}  // namespace kx::widgets
