// The platform OpenGL contexts made directly on the surface's own window: _GLXContext on
// Linux (GLX 1.3 framebuffer configurations through PyOpenGL, a display connection of its own
// opened with libX11 through ctypes) and _WGLContext on Windows (user32, gdi32 and opengl32
// through ctypes.windll, with the pixel format descriptor _PFD). _linux_visual names the visual
// a surface frame must be made with when its parent's visual has no OpenGL configuration.
// Each context offers make_current, swap and release; release gives the context and its
// display connection back and must run while the window still exists.
#include "gpusurface.hpp"

namespace kx::gpusurface {

namespace {

Obj ctypes() { return import("ctypes"); }

// Gives the libX11 functions used here their C signatures. Without them ctypes would take the
// result of XOpenDisplay as a C int and could cut a 64-bit pointer short. The pointer type is
// PyOpenGL's own Display, so that one dpy suits both XCloseDisplay and the glX calls.
Obj x11() {
  Obj ct = ctypes();
  Obj name = import("ctypes.util").attr("find_library")("X11");
  // find_library answers None when it finds nothing; the usual library name is tried then.
  Obj lib = ct.attr("cdll").attr("LoadLibrary")(name.truthy() ? name : str("libX11.so.6"));
  Obj display_p = ct.attr("POINTER")(import("OpenGL.raw.GLX._types").attr("Display"));
  Obj f = lib.attr("XOpenDisplay");
  f.setattr("argtypes", list({ct.attr("c_char_p")}));
  f.setattr("restype", display_p);
  for (const char* name2 : {"XDefaultScreen", "XCloseDisplay"}) {
    Obj g = lib.attr(name2);
    g.setattr("argtypes", list({display_p}));
    g.setattr("restype", ct.attr("c_int"));
  }
  return lib;
}

// Takes a null Obj, None and a null pointer as nothing to close, so clean-up code can call it
// without knowing how far the opening got.
void close_display(const Obj& dpy) {
  if (!dpy.is_null() && !dpy.is_none() && dpy.truthy()) x11().attr("XCloseDisplay")(dpy);
}

// Tk gives the visual as hexadecimal text: "0x21" becomes 33, a number that can be compared with
// GLX's visualid.
long long visual_id(const Obj& widget) {
  return builtin("int")(widget.attr("winfo_visualid")(), 16).as<long long>();
}

// ctypes keeps the libraries of windll and their functions once looked up, so a signature set here
// still holds when make_current and swap call through _o and _g.
void set_sig(const Obj& lib, const char* fn, std::vector<Obj> args, const Obj& res) {
  Obj f = lib.attr(fn);
  f.setattr("argtypes", list(args));
  f.setattr("restype", res);
}

}  // namespace

void add_contexts(Module& m) {
  // ---- GLX ----------------------------------------------------------------------------
  Class g(m, "_GLXContext", {}, "An OpenGL context made with GLX on the X window of a Tk widget.");
  g.def_staticmethod("_attrs", "", [](Args&) -> Obj {
    Obj X = import("OpenGL.GLX");
    Obj l = list();
    // Names and values alternate. An entry that starts with a digit becomes that number, any other
    // is looked up in OpenGL.GLX. The sizes are minimums to glXChooseFBConfig, so configurations
    // with more bits pass too.
    for (const char* k : {"GLX_X_RENDERABLE", "1", "GLX_DRAWABLE_TYPE", "GLX_WINDOW_BIT", "GLX_RENDER_TYPE",
                          "GLX_RGBA_BIT", "GLX_RED_SIZE", "8", "GLX_GREEN_SIZE", "8", "GLX_BLUE_SIZE", "8",
                          "GLX_DEPTH_SIZE", "16", "GLX_DOUBLEBUFFER", "1", "0"}) {
      if (k[0] >= '0' && k[0] <= '9') append(l, integer(std::stoll(k)));
      else append(l, builtin("int")(X.attr(k)));
    }
    return l;
  }, "The zero-terminated GLX attribute list: double-buffered RGB 8-8-8 with a depth buffer.");
  g.def_staticmethod("_display", "name", [](Args& a) -> Obj {
    Obj lib = x11();
    Obj dpy = lib.attr("XOpenDisplay")(a["name"].attr("encode")("utf-8"));
    if (!dpy.truthy()) throw RuntimeError("cannot open the X display " + a["name"].str());
    // The default screen comes from the name itself: ":0.1" gives screen 1.
    return tuple({dpy, lib.attr("XDefaultScreen")(dpy)});
  }, "(display pointer, default screen) of a new connection to the named X display.");
  g.def_staticmethod("_close", "dpy", [](Args& a) -> Obj {
    close_display(a["dpy"]);
    return none();
  }, "Closes a display connection opened by _display.");
  // On success the open connection passes to the caller, who must close it: __init__ keeps it for
  // the life of the context, _linux_visual closes it at once. The configurations belong to that
  // connection and cannot be used after it is closed.
  g.def_classmethod("configs", "cls, screen_name", [](Args& a) -> Obj {
    Obj GL = import("OpenGL.GL"), X = import("OpenGL.GLX"), ct = ctypes();
    Obj cls = a["cls"];
    Obj opened = cls.attr("_display")(a["screen_name"]);
    Obj dpy = opened[0];
    Obj out = list();
    try {
      Obj attrs = cls.attr("_attrs")();
      // GLint times a length is a ctypes array type; calling it with the unpacked list fills the C
      // array that GLX reads.
      Obj arr = mul(GL.attr("GLint"), integer(attrs.len()))(star(attrs));
      Obj count = GL.attr("GLint")(0);
      Obj cfgs = X.attr("glXChooseFBConfig")(dpy, opened[1], arr, ct.attr("byref")(count));
      long long n = count.attr("value").as<long long>();
      for (long long i = 0; i < n; ++i) {
        Obj cfg = cfgs[i];
        Obj vi = X.attr("glXGetVisualFromFBConfig")(dpy, cfg);
        // A configuration with no X visual gives a null pointer here. No window can be made with
        // it, so it is left out.
        if (!vi.truthy()) continue;
        append(out, tuple({cfg, vi.attr("contents").attr("visualid")}));
      }
    } catch (...) {
      // The caller does not receive dpy when this throws, so the connection has to be closed here.
      quietly([&] { close_display(dpy); });
      throw;
    }
    return tuple({dpy, out});
  }, "(display, [(framebuffer configuration, visual id), ...]) for the screen, GLX's order.");
  g.def("__init__", "self, widget", [](Args& a) -> Obj {
    Obj self = a.self(), widget = a["widget"];
    Obj GL = import("OpenGL.GL"), X = import("OpenGL.GLX");
    // Set before anything can fail, so the object has a ctx whichever step below throws.
    self.setattr("ctx", none());
    Obj got = self.attr("configs")(widget.attr("winfo_screen")());
    self.setattr("dpy", got[0]);
    // From here on the object owns a display connection, so each failure goes through release,
    // which closes it and destroys the context if there is one.
    try {
      long long want = visual_id(widget);
      Obj chosen;
      // A window's visual is fixed when the window is made, and the context has to match it, so
      // only a configuration with the same visual id will do. Several may share the id; the first
      // in GLX's order is taken.
      for (const Obj& pair : to_vector(got[1]))
        if (pair[1].as<long long>() == want) {
          chosen = pair[0];
          break;
        }
      if (chosen.is_null()) throw RuntimeError("no OpenGL configuration fits the window");
      Obj ctx = X.attr("glXCreateNewContext")(got[0], chosen, X.attr("GLX_RGBA_TYPE"), none(), GL.attr("GL_TRUE"));
      if (!ctx.truthy()) throw RuntimeError("glXCreateNewContext failed");
      // Stored before make_current, so that release can destroy the context if that call throws.
      self.setattr("ctx", ctx);
      // X window ids are valid across the whole server, so the window Tk made can be used over
      // this separate connection.
      self.setattr("wid", widget.attr("winfo_id")());
      self.attr("make_current")();
    } catch (...) {
      quietly([&] { self.attr("release")(); });
      throw;
    }
    return none();
  });
  g.def("make_current", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj ok = import("OpenGL.GLX").attr("glXMakeContextCurrent")(self.attr("dpy"), self.attr("wid"),
                                                                 self.attr("wid"), self.attr("ctx"));
    if (!ok.truthy()) throw RuntimeError("the OpenGL context cannot be made current");
    return none();
  }, "Makes the context current on the widget's window (draw and read).");
  g.def("swap", "self", [](Args& a) -> Obj {
    import("OpenGL.GLX").attr("glXSwapBuffers")(a.self().attr("dpy"), a.self().attr("wid"));
    return none();
  }, "Shows the back buffer.");
  g.def("release", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj dpy = self.attr_or("dpy", none()), ctx = self.attr_or("ctx", none());
    // A second release, or one on an object that never got its connection, ends here.
    if (dpy.is_none()) return none();
    if (!ctx.is_none() && ctx.truthy()) {
      Obj X = import("OpenGL.GLX");
      // GLX puts off destroying a context that is still current, so it is let go first.
      X.attr("glXMakeContextCurrent")(dpy, 0, 0, none());
      X.attr("glXDestroyContext")(dpy, ctx);
    }
    // Both fields are cleared before the connection is closed, so a later release cannot close the
    // same pointer twice.
    self.setattr("ctx", none());
    self.setattr("dpy", none());
    close_display(dpy);
    return none();
  }, "Destroys the context and closes its display connection (while the window exists).");
  g.finish();

  // Answers None in three cases: the probe fails, no configuration has a visual, or root's own
  // visual is among those found. Otherwise it names the visual of the first configuration: 0x21
  // comes out as "33".
  m.def("_linux_visual", "root", [](Args& a) -> Obj {
    Obj root = a["root"];
    Obj got;
    try {
      got = a.module().attr("_GLXContext").attr("configs")(root.attr("winfo_screen")());
    } catch (const error_already_set&) {
      // Only Exception and its subclasses count as "no OpenGL"; KeyboardInterrupt and SystemExit
      // go on to the caller.
      if (!clear_error_if(PyExc_Exception)) throw;
      return none();
    } catch (const std::exception&) {
      return none();
    }
    close_display(got[0]);  // the probe needs only the visual ids
    Obj cfgs = got[1];
    if (cfgs.len() == 0) return none();
    long long want = visual_id(root);
    for (const Obj& pair : to_vector(cfgs))
      if (pair[1].as<long long>() == want) return none();
    return builtin("str")(cfgs[0][1]);
  }, "None when a frame in root can keep root's visual for OpenGL, else the id (decimal) of\n"
     "the visual to make it with.");

  // ---- WGL ----------------------------------------------------------------------------
  Obj ct = ctypes();
  Obj us = ct.attr("c_ushort"), ul = ct.attr("c_ulong"), ub = ct.attr("c_ubyte");
  // ctypes lays fields out in list order, so the order is part of the binary layout. On Windows, 2
  // + 2 + 4 bytes, twenty single bytes and three fields of 4 make 40.
  Obj fields = list();
  auto field = [&](const char* n, const Obj& t) { append(fields, tuple({str(n), t})); };
  field("nSize", us);
  field("nVersion", us);
  field("dwFlags", ul);
  for (const char* n : {"iPixelType", "cColorBits", "cRedBits", "cRedShift", "cGreenBits", "cGreenShift",
                        "cBlueBits", "cBlueShift", "cAlphaBits", "cAlphaShift", "cAccumBits", "cAccumRedBits",
                        "cAccumGreenBits", "cAccumBlueBits", "cAccumAlphaBits", "cDepthBits", "cStencilBits",
                        "cAuxBuffers", "iLayerType", "bReserved"})
    field(n, ub);
  for (const char* n : {"dwLayerMask", "dwVisibleMask", "dwDamageMask"}) field(n, ul);
  Obj ns = dict();
  ns.set_item("_fields_", fields);
  ns.set_item("__doc__", str("The Windows pixel format descriptor (PIXELFORMATDESCRIPTOR)."));
  ns.set_item("__module__", str(m.name()));
  // Structure reads _fields_ while the class is being made, so the list must be complete and in
  // the namespace by now. Only plain ctypes types are used, so this also runs on Linux; windll is
  // first touched in __init__ below.
  m.add_obj("_PFD", builtin("type")("_PFD", tuple({ct.attr("Structure")}), ns));

  Class w(m, "_WGLContext", {}, "An OpenGL context made with WGL on the window of a Tk widget.");
  w.def("__init__", "self, widget", [](Args& a) -> Obj {
    Obj self = a.self(), c = ctypes();
    Obj windll = c.attr("windll");
    Obj user32 = windll.attr("user32"), gdi32 = windll.attr("gdi32"), gl = windll.attr("opengl32");
    Obj vp = c.attr("c_void_p"), ci = c.attr("c_int");
    Obj pfd_t = a.module().attr("_PFD");
    Obj pfd_p = c.attr("POINTER")(pfd_t);
    // Handles are as wide as pointers; as ctypes' default C int they could be cut short on 64-bit
    // Windows. A null c_void_p result arrives as None, which the truthy tests below catch.
    set_sig(user32, "GetDC", {vp}, vp);
    set_sig(gdi32, "ChoosePixelFormat", {vp, pfd_p}, ci);
    set_sig(gdi32, "SetPixelFormat", {vp, ci, pfd_p}, ci);
    set_sig(gdi32, "SwapBuffers", {vp}, ci);
    set_sig(gl, "wglCreateContext", {vp}, vp);
    set_sig(gl, "wglMakeCurrent", {vp, vp}, ci);
    self.setattr("_g", gdi32);
    self.setattr("_o", gl);
    Obj hdc = user32.attr("GetDC")(a["widget"].attr("winfo_id")());
    self.setattr("hdc", hdc);
    if (!hdc.truthy()) throw RuntimeError("GetDC failed");
    Obj pfd = pfd_t();
    pfd.setattr("nSize", c.attr("sizeof")(pfd_t));
    pfd.setattr("nVersion", 1);
    // The sum 4 + 32 + 1, in the order of the flags named here.
    pfd.setattr("dwFlags", 37);  // draw to window, support OpenGL, double buffer
    pfd.setattr("iPixelType", 0);
    pfd.setattr("cColorBits", 32);
    pfd.setattr("cDepthBits", 24);
    pfd.setattr("iLayerType", 0);
    // The answer is the nearest format on offer, numbered from 1, so it may differ from what pfd
    // asks for. 0 means failure, and SetPixelFormat is then not called. The format must be set
    // before wglCreateContext, which makes a context for the format of the device context.
    Obj fmt = gdi32.attr("ChoosePixelFormat")(hdc, c.attr("byref")(pfd));
    if (fmt.as<long long>() == 0 || gdi32.attr("SetPixelFormat")(hdc, fmt, c.attr("byref")(pfd)).as<long long>() == 0)
      throw RuntimeError("no OpenGL pixel format for the window");
    Obj ctx = gl.attr("wglCreateContext")(hdc);
    if (!ctx.truthy()) throw RuntimeError("wglCreateContext failed");
    self.setattr("ctx", ctx);
    self.attr("make_current")();
    return none();
  });
  w.def("make_current", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj ok = self.attr("_o").attr("wglMakeCurrent")(self.attr("hdc"), self.attr("ctx"));
    if (!ok.truthy()) throw RuntimeError("the OpenGL context cannot be made current");
    return none();
  }, "Makes the context current on the window's device context.");
  w.def("swap", "self", [](Args& a) -> Obj {
    a.self().attr("_g").attr("SwapBuffers")(a.self().attr("hdc"));
    return none();
  }, "Shows the back buffer.");
  w.def("release", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj ctx = self.attr_or("ctx", none());
    // ctx is absent when __init__ stopped before making it and None after a first release; both
    // end here.
    if (ctx.is_none()) return none();
    self.setattr("ctx", none());
    Obj gl = self.attr("_o");
    gl.attr("wglMakeCurrent")(none(), none());
    Obj del = gl.attr_or("wglDeleteContext", none());
    if (!del.is_none()) del(ctx);
    return none();
  }, "Deletes the context (while the window exists).");
  w.finish();
}

}  // namespace kx::gpusurface
