// Test module: a subclass, in another module, of a C++ class derived from a Tk class.
#include "kx_py.hpp"

using namespace kx::py;

KX_MODULE(m) {
  Obj base = import("_kxtest_tkbase").attr("TimerWindow");
  Class c(m, "FancyWindow", {base}, "The timer window with an extra button.");
  c.def("_build", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    super(a).attr("_build")();
    append(self.attr("built"), "sub");
    Obj button = import("tkinter").attr("Button")(self, "text"_a = "Close", "command"_a = self.attr("destroy"));
    button.attr("pack")();
    self.setattr("button", button);
    return none();
  });
  c.finish();
}
