// Test module: a window class derived from tkinter.Toplevel, with C++ methods.
#include "kx_py.hpp"

using namespace kx::py;

KX_MODULE(m) {
  Obj toplevel = import("tkinter").attr("Toplevel");
  Class c(m, "TimerWindow", {toplevel}, "A window that counts timer ticks.");
  c.def("__init__", "self, master=None, title='Credits', *, width=320, ticks=5, **kw", [](Args& a) -> Obj {
    Obj self = a.self();
    // The Tk widget has to exist before title, geometry or after are used. Width and ticks are
    // named parameters, so they are not in kw and do not reach Toplevel.
    super(a).attr("__init__")(a["master"], starstar(a["kw"]));
    // These attributes are set before _build runs, because it appends to built.
    self.setattr("ticks", 0);
    self.setattr("wanted", a["ticks"]);
    self.setattr("built", list());
    self.attr("title")(a["title"]);
    self.attr("geometry")(a["width"].str() + "x200");
    self.attr("_build")();  // subclasses may override
    self.attr("after")(10, self.attr("_tick"));
    return none();
  });
  // Leaves the label that _tick updates, so an override has to call this one or set a label
  // itself.
  c.def("_build", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    append(self.attr("built"), "base");
    Obj label = import("tkinter").attr("Label")(self, "text"_a = "Ticks");
    label.attr("pack")("fill"_a = "both", "expand"_a = true);
    self.setattr("label", label);
    return none();
  });
  c.def("_tick", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    long long n = self.attr("ticks").as<long long>() + 1;
    self.setattr("ticks", n);
    self.attr("label").attr("configure")("text"_a = "Ticks: " + std::to_string(n));
    // With ticks=5 the ticks 1 to 4 schedule another and the fifth stops. The first is scheduled
    // unconditionally, so ticks=0 still counts one.
    if (n < self.attr("wanted").as<long long>()) self.attr("after")(10, self.attr("_tick"));
    return none();
  });
  c.finish();
}
