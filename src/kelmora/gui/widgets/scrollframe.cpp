// ScrollFrame: a vertically scrolling frame. Content goes into `inner`, shown by a window
// item of `canvas` as wide as the canvas; the scroll bar is packed only while the content is
// taller than the visible area, and the wheel scrolls the content while the pointer is over
// it (application-wide bindings, made on Enter and removed on Leave or when the frame goes).
#include "widgets.hpp"

using namespace kx::py;

namespace kx::widgets {
namespace {

Obj tk() { return import("tkinter"); }
Obj ttk() { return import("tkinter.ttk"); }

// The three wheel events, in the order they are bound and unbound.
const char* const kWheel[] = {"<MouseWheel>", "<Button-4>", "<Button-5>"};

// A callable that ignores its arguments and calls fn().
Obj on_event(std::function<void()> fn) {
  return gui::callable([fn](const std::vector<Obj>&) -> Obj {
    fn();
    return none();
  });
}

void unbind_wheel(const Obj& self) {
  Obj canvas = self.attr("canvas");
  for (const char* seq : kWheel) canvas.attr("unbind_all")(seq);
  self.setattr("_wheel_on", false_());
}

}  // namespace

void add_scroll(Module& m) {
  Class c(m, "ScrollFrame", {ttk().attr("Frame")}, "A vertically scrolling frame; content goes into inner.");
  c.def("__init__", "self, parent, **kw", [](Args& a) -> Obj {
    Obj self = a.self();
    super(a).attr("__init__")(a["parent"], "style"_a = "Panel.TFrame", starstar(a["kw"]));
    Obj canvas = tk().attr("Canvas")(self, "background"_a = gui::color_obj("panel"), "highlightthickness"_a = 0,
                                     "borderwidth"_a = 0);
    Obj bar = ttk().attr("Scrollbar")(self, "orient"_a = "vertical", "command"_a = canvas.attr("yview"));
    Obj inner = ttk().attr("Frame")(canvas, "style"_a = "Panel.TFrame", "padding"_a = tuple({integer(14), integer(12)}));
    Obj win = canvas.attr("create_window")(0, 0, "window"_a = inner, "anchor"_a = "nw");
    canvas.attr("configure")("yscrollcommand"_a = bar.attr("set"));
    canvas.attr("pack")("side"_a = "left", "fill"_a = "both", "expand"_a = true);
    self.setattr("canvas", canvas);
    self.setattr("bar", bar);
    self.setattr("inner", inner);
    self.setattr("win", win);
    self.setattr("_wheel_on", false_());

    gui::bind(inner, "<Configure>", on_event([self] { self.attr("_fit")(); }));
    // Content that shrinks while scrolled down leaves the window item out of sight: Tk
    // unmaps inner and sends it no <Configure>, so the fit is also made then.
    gui::bind(inner, "<Unmap>", on_event([self] { self.attr("_fit")(); }));
    gui::bind(canvas, "<Configure>", gui::callable([self, canvas, win](const std::vector<Obj>& e) -> Obj {
                canvas.attr("itemconfigure")(win, "width"_a = e.at(0).attr("width"));
                self.attr("_fit")();
                return none();
              }));
    gui::bind(canvas, "<Enter>", on_event([self] { self.attr("_bind_wheel")(true); }));
    gui::bind(canvas, "<Leave>", on_event([self] { self.attr("_bind_wheel")(false); }));
    // A frame destroyed under the pointer gets no <Leave>: its application-wide wheel
    // bindings would outlive it and call a command that no longer exists.
    gui::bind(self, "<Destroy>", on_event([self] {
                if (self.attr("_wheel_on").truthy()) gui::tcl_guard([&] { unbind_wheel(self); });
              }));
    return none();
  });
  c.def(
      "_fit", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::tcl_guard([&] {
          Obj canvas = self.attr("canvas"), bar = self.attr("bar");
          canvas.attr("configure")("scrollregion"_a = canvas.attr("bbox")("all"));
          bool need = self.attr("inner").attr("winfo_reqheight")().as<long long>() >
                      canvas.attr("winfo_height")().as<long long>() + 2;
          bool shown = bar.attr("winfo_manager")().truthy();
          if (need && !shown) {
            bar.attr("pack")("side"_a = "right", "fill"_a = "y", "before"_a = canvas);
          } else if (!need && shown) {
            bar.attr("pack_forget")();
            canvas.attr("yview_moveto")(0);
          }
        });
        return none();
      },
      "Makes the scroll region follow the content; shows the bar only while it is needed.");
  c.def(
      "recolour", "self",
      [](Args& a) -> Obj {
        a.self().attr("canvas").attr("configure")("background"_a = gui::color_obj("panel"));
        return none();
      },
      "Gives the canvas the palette's current panel colour.");
  c.def(
      "_bind_wheel", "self, on",
      [](Args& a) -> Obj {
        Obj self = a.self(), canvas = self.attr("canvas");
        if (!a["on"].truthy()) {
          unbind_wheel(self);
          return none();
        }
        canvas.attr("bind_all")("<MouseWheel>", self.attr("_wheel"));
        canvas.attr("bind_all")("<Button-4>", on_event([canvas] { canvas.attr("yview_scroll")(-2, "units"); }));
        canvas.attr("bind_all")("<Button-5>", on_event([canvas] { canvas.attr("yview_scroll")(2, "units"); }));
        self.setattr("_wheel_on", true_());
        return none();
      },
      "Makes (on) or removes the application-wide wheel bindings that scroll this frame.");
  c.def(
      "_wheel", "self, e",
      [](Args& a) -> Obj {
        Obj delta = a["e"].attr("delta");
        long long step = to_float(delta) > 0 ? -1 : 1;
        long long factor = 2;
        if (platform() == "darwin") {
          step = -delta.as<long long>();
          factor = 1;
        }
        a.self().attr("canvas").attr("yview_scroll")(step * factor, "units");
        return none();
      },
      "Scrolls by a <MouseWheel> event: 2 units a turn by its sign (on macOS by its delta).");
  c.def(
      "clear", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        for (const Obj& child : to_vector(self.attr("inner").attr("winfo_children")())) child.attr("destroy")();
        self.attr("canvas").attr("yview_moveto")(0);
        return none();
      },
      "Destroys the content and scrolls back to the top.");
  c.finish();
}

}  // namespace kx::widgets
