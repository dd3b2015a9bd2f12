// Deferred deletion of Tk variables and images: Tcl may only be called on the thread that
// made the interpreter, but the last reference to a Tk variable or image can be dropped on
// a worker thread. The finalisers of the two binding classes are replaced once: off the
// main thread they only queue what is to be deleted, and a timer on the main thread drains
// the queue every second. The queue takes no lock: append and pop are each one list
// operation, whole under the interpreter lock.
#include "widgets.hpp"

using namespace kx::py;

namespace kx::widgets {
namespace {

// threading.current_thread is kept when the finalisers are replaced: an image dropped while
// the interpreter shuts down can no longer import a module.
bool on_main_thread(const Obj& mod) {
  Obj kept = mod.attr("_KEPT");
  return kept["current"]().is(kept["main"]);
}

void handle(const Obj& entry) {
  Obj kind = entry[0], tk = entry[1], name = entry[2];
  if (tk.is_none()) return;
  if (equals(kind, "var")) {
    if (tk.attr("getboolean")(tk.attr("call")("info", "exists", name)).truthy()) tk.attr("globalunsetvar")(name);
    Obj commands = entry[3];
    if (!commands.is_none())
      for (const Obj& c : to_vector(commands)) tk.attr("deletecommand")(c);
  } else if (equals(kind, "image") && name.truthy()) {
    tk.attr("call")("image", "delete", name);
  }
}

}  // namespace

void add_deletion(Module& m) {
  m.add("_PENDING", list());
  m.add("_SAFE", list({false_()}));
  m.add("_KEPT", dict());

  m.def(
      "variable_del", "self",
      [](Args& a) -> Obj {
        Obj mod = a.module(), self = a.self();
        if (on_main_thread(mod)) return mod.attr("_KEPT")["var"](self);
        append(mod.attr("_PENDING"), tuple({str("var"), self.attr_or("_tk", none()), self.attr_or("_name", str("")),
                                            self.attr_or("_tclCommands", none())}));
        return none();
      },
      "Finaliser of Tk variables: deletes at once on the main thread, else queues.");
  m.def(
      "image_del", "self",
      [](Args& a) -> Obj {
        Obj mod = a.module(), self = a.self();
        if (on_main_thread(mod)) return mod.attr("_KEPT")["image"](self);
        append(mod.attr("_PENDING"),
               tuple({str("image"), self.attr_or("tk", none()), self.attr_or("name", str(""))}));
        return none();
      },
      "Finaliser of Tk images: deletes at once on the main thread, else queues.");

  m.def(
      "_drain", "root",
      [](Args& a) -> Obj {
        Obj mod = a.module(), root = a["root"];
        Obj pending = mod.attr("_PENDING");
        Obj tcl_error = import("tkinter").attr("TclError");
        try {
          while (pending.len() > 0) {
            Obj entry = pending.attr("pop")();  // the newest first
            try {
              handle(entry);
            } catch (const error_already_set&) {
              if (!clear_error_if(tcl_error) && !clear_error_if(PyExc_RuntimeError)) throw;
            }
          }
        } catch (const error_already_set&) {
          // Any other error ends this cycle; the next safe_tk_deletion starts a new one.
          quietly([&] { root.setattr("_kel_drain", false); });
          throw;
        }
        if (!gui::tcl_guard([&] { gui::after(root, 1000, mod.attr("_drain"), {root}); }))
          root.setattr("_kel_drain", false);
        return none();
      },
      "One pass of the deletion queue; schedules the next one.");

  m.def(
      "safe_tk_deletion", "root",
      [](Args& a) -> Obj {
        Obj mod = a.module(), root = a["root"];
        Obj main = import("threading").attr("main_thread")();
        Obj safe = mod.attr("_SAFE");
        if (!safe[0].truthy()) {
          safe.set_item(0, true);
          Obj tkinter = import("tkinter");
          Obj var = tkinter.attr("Variable"), image = tkinter.attr("Image");
          Obj kept = mod.attr("_KEPT");
          kept.set_item("main", main);
          kept.set_item("current", import("threading").attr("current_thread"));
          kept.set_item("var", var.attr("__del__"));
          kept.set_item("image", image.attr("__del__"));
          var.setattr("__del__", mod.attr("variable_del"));
          image.setattr("__del__", mod.attr("image_del"));
        }
        // One drain cycle per root, however often the main window rebuilds itself.
        if (!root.attr_or("_kel_drain", false_()).truthy()) {
          root.setattr("_kel_drain", true);
          gui::after(root, 1000, mod.attr("_drain"), {root});
        }
        return none();
      },
      "Makes Tk variables and images dropped on other threads be deleted on the main thread.");
}

}  // namespace kx::widgets
