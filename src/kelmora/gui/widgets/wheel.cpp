// Mouse-wheel routing: on Windows and macOS the wheel goes to the widget with the keyboard
// focus; the router of a toplevel window hands each turn to the registered view under the
// pointer instead, once, and stops the event there.
#include "widgets.hpp"

using namespace kx::py;

namespace kx::widgets {

// Registers a lookup that keeps one router per toplevel window and the router class itself. A view
// registers its widget with a callback; a wheel event then arrives at _event through the binding
// of the view or of the toplevel, is matched to the widget under the pointer and is passed on as
// steps and a position inside that view. The list views and the key of the last turn taken, _seen,
// are the state these methods share.
void add_wheel(Module& m) {
  m.def(
      "wheel_router", "widget",
      [](Args& a) -> Obj {
        Obj top = a["widget"].attr("winfo_toplevel")();
        // The router is stored on the toplevel itself, so every widget of one window finds the
        // same one, and a second window gets its own.
        Obj router = top.attr_or("_kel_wheel", none());
        if (!router.is_none()) return router;
        router = a.module().attr("WheelRouter")(top);
        top.setattr("_kel_wheel", router);
        return router;
      },
      "The wheel router of the toplevel window that holds widget, made on first use.");

  Class c(m, "WheelRouter", {}, "Gives wheel turns to the registered view under the pointer.");
  c.def("__init__", "self, top", [](Args& a) -> Obj {
    Obj self = a.self();
    self.setattr("views", list());
    self.setattr("_seen", none());
    gui::bind(a["top"], "<MouseWheel>", self.attr("_event"));
    return none();
  });
  c.def(
      "register", "self, widget, callback",
      [](Args& a) -> Obj {
        Obj self = a.self(), widget = a["widget"];
        // The list is rebuilt without dead widgets and without an earlier entry of this widget.
        // Registering a widget twice therefore replaces its callback instead of calling both.
        Obj views = list();
        for (const Obj& entry : to_vector(self.attr("views"))) {
          Obj w = entry[0];
          if (self.attr("_alive")(w).truthy() && !w.is(widget)) append(views, entry);
        }
        append(views, tuple({widget, a["callback"]}));
        self.setattr("views", views);
        // Tk runs a widget's own bindings before those of its class and its toplevel, so the
        // view's binding can take the turn, and "break" then keeps the later ones from running.
        gui::bind(widget, "<MouseWheel>", self.attr("_event"));
        return none();
      },
      "Makes widget a view of this router: callback(event, steps, x, y) gets its wheel turns.");
  c.def(
      "_event", "self, e",
      [](Args& a) -> Obj {
        Obj self = a.self(), e = a["e"];
        // One turn can reach this handler through more than one binding. Time, pointer position
        // and delta together identify it, so a repeat is stopped without calling the view again.
        Obj key = tuple({e.attr("time"), e.attr("x_root"), e.attr("y_root"), e.attr("delta")});
        if (key == self.attr("_seen")) return str("break");
        Obj under;
        Obj tcl_error = import("tkinter").attr("TclError");
        try {
          under = e.attr("widget").attr("winfo_containing")(e.attr("x_root"), e.attr("y_root"));
        } catch (const error_already_set&) {
          // tkinter raises KeyError when the pointer is over a window it has no Python object for,
          // such as a combobox's drop-down list. The turn is then left to other bindings; any
          // other error goes on to the caller.
          if (clear_error_if(tcl_error) || clear_error_if(PyExc_KeyError) || clear_error_if(PyExc_AttributeError))
            return none();
          throw;
        }
        for (const Obj& entry : to_vector(self.attr("views"))) {
          Obj w = entry[0];
          // The match is by identity with the widget directly under the pointer, so a child widget
          // lying over a view does not count as that view.
          if (!w.is(under)) continue;
          if (!self.attr("_alive")(w).truthy()) continue;
          // Recorded before the callback runs, so the same turn is not delivered again even if the
          // callback raises. Turns that no view takes are not recorded.
          self.setattr("_seen", key);
          double delta = to_float(e.attr("delta"));
          if (delta == 0) return str("break");
          double steps = look::wheel_steps(delta, platform() == "win32");
          // The position is given relative to the view's top left corner: a pointer at screen x
          // 530 over a view starting at 500 gives x = 30.
          entry[1](e, steps, sub(e.attr("x_root"), w.attr("winfo_rootx")()),
                   sub(e.attr("y_root"), w.attr("winfo_rooty")()));
          return str("break");
        }
        return none();
      },
      "The handler of <MouseWheel>: 'break' when a view took the turn, else None.");
  c.def(
      "_alive", "self, w",
      [](Args& a) -> Obj {
        // Stays false when the query itself fails, as it does once the whole Tk application is
        // destroyed.
        bool alive = false;
        gui::tcl_guard([&] { alive = a["w"].attr("winfo_exists")().truthy(); });
        return boolean(alive);
      },
      "Whether the widget still exists.");
  c.finish();
}

}  // namespace kx::widgets
