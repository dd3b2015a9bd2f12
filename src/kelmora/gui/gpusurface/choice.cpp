// Which renderer the user asked for (KELMORA_RENDERER over the view setting "renderer") and
// whether OpenGL can be tried at all on this computer. The availability is checked once per
// process and kept in _STATE; PyOpenGL is imported only here and in the drawing code.
#include "gpusurface.hpp"

namespace kx::gpusurface {

namespace {

Obj give(const Obj& state, bool ok, const std::string& why) {
  state.set_item("ok", boolean(ok));
  state.set_item("why", str(why));
  return tuple({boolean(ok), str(why)});
}

}  // namespace

void add_choice(Module& m) {
  Obj state = dict();
  state.set_item("checked", false_());
  state.set_item("ok", false_());
  state.set_item("why", str(""));
  m.add_obj("_STATE", state);

  m.def("renderer_choice", "view", [](Args& a) -> Obj {
    Obj env = import("os").attr("environ").attr("get")("KELMORA_RENDERER", "");
    std::string e = env.attr("strip")().attr("lower")().as<std::string>();
    if (e == "opengl" || e == "matplotlib" || e == "auto") return str(e);
    return builtin("str")(a["view"].attr("get")("renderer", "auto"));
  }, "The renderer asked for: KELMORA_RENDERER (opengl, matplotlib or auto) over the view\n"
     "setting \"renderer\".");

  m.def("available", "", [](Args& a) -> Obj {
    Obj st = a.module().attr("_STATE");
    if (st["checked"].truthy()) return tuple({st["ok"], st["why"]});
    st.set_item("checked", true_());
    try {
      std::string platform = import("sys").attr("platform").as<std::string>();
      if (platform != "win32" && platform != "linux")
        return give(st, false, "OpenGL drawing is used on Windows and Linux");
      if (platform == "linux" && !import("os").attr("environ").attr("get")("DISPLAY", "").truthy())
        return give(st, false, "no X display (Wayland without XWayland?)");
      try {
        import("OpenGL.GL");
        if (platform == "linux") import("OpenGL.GLX");
      } catch (const error_already_set&) {
        Obj e = take_error_if(PyExc_Exception);
        if (e.is_null()) throw;
        return give(st, false, "PyOpenGL is not available (" + e.str() + ")");
      }
      return give(st, true, "");
    } catch (const error_already_set&) {
      // An interrupt or an exit request: the check did not happen, so the next call makes it.
      quietly([&] { st.set_item("checked", false_()); });
      throw;
    }
  }, "(ok, why): whether OpenGL can be tried here, and why not; checked once per process.");
}

}  // namespace kx::gpusurface
