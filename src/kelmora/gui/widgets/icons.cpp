// Icons: the PNG files of the interface loaded once each as Tk photo images, in the large
// variant on dense screens or large interface sizes and the light-on-dark variant in the
// dark theme. The files lie in ICON_DIR ("icons" beside this module).
#include "widgets.hpp"

using namespace kx::py;

namespace kx::widgets {

// Registers ICON_DIR and the Python class Icons, whose get turns an icon name into a file name and
// hands back a Tk photo image. The constructor decides once, from Tk's scaling and the interface
// scale, whether this object uses the large files. The theme is read from the module's PAL at each
// get, so a theme change shows at the next call. Images share one cache keyed by name, size and
// shade, so variants never replace each other.
void add_icons(Module& m) {
  Obj os_path = import("os").attr("path");
  Obj origin = import("importlib.util").attr("find_spec")(m.name()).attr("origin");
  m.add("ICON_DIR", os_path.attr("join")(os_path.attr("dirname")(os_path.attr("abspath")(origin)), "icons"));

  Class c(m, "Icons", {}, "The interface's icons by name, as Tk photo images loaded once each.");
  c.def("__init__", "self, root, scale=1.0", [](Args& a) -> Obj {
    Obj self = a.self(), root = a["root"];
    self.setattr("root", root);
    self.setattr("cache", dict());
    double scaling = 1.33;
    Obj tcl_error = import("tkinter").attr("TclError");
    Obj answer;
    try {
      answer = gui::tcl(root, "tk", "scaling");
    } catch (const error_already_set&) {
      // Only a TclError is swallowed; answer then stays null and 1.33, about 96 dpi in pixels per
      // point, stands.
      if (!clear_error_if(tcl_error)) throw;
    }
    if (!answer.is_null()) scaling = to_float(answer);
    // At 1.33 a scale of 1.0 keeps the small files, while 1.3 gives 1.729 and picks the large
    // ones.
    self.setattr("large", scaling * to_float(a["scale"]) > 1.7);
    return none();
  });
  c.def(
      "get", "self, name, big=False",
      [](Args& a) -> Obj {
        Obj self = a.self();
        Obj mod = a.module();
        Obj name = a["name"];
        std::string size = a["big"].truthy() || self.attr("large").truthy() ? "_40" : "";
        Obj pal = mod.attr("PAL");
        Obj theme = get(pal, "theme");
        std::string shade = equals(theme, "dark") ? "_dark" : "";
        Obj plain = add(name, str(size));
        // In the dark theme a large "open" tries "open_40_dark", then "open_40".
        std::vector<Obj> keys = {add(plain, str(shade))};
        if (!shade.empty()) keys.push_back(plain);
        Obj cache = self.attr("cache");
        Obj os_path = import("os").attr("path");
        Obj tcl_error = import("tkinter").attr("TclError");
        for (const Obj& key : keys) {
          if (cache.contains(key)) return cache[key];
          Obj path = os_path.attr("join")(mod.attr("ICON_DIR"), add(key, str(".png")));
          if (!os_path.attr("exists")(path).truthy()) continue;
          try {
            Obj image = import("tkinter").attr("PhotoImage")("file"_a = path, "master"_a = self.attr("root"));
            // The cache also keeps the image alive: Tk drops a photo image once its Python object
            // is collected.
            cache.set_item(key, image);
            return image;
          } catch (const error_already_set&) {
            // A file Tk cannot load ends the search with None; the plain variant is tried only
            // when the dark file is absent.
            if (clear_error_if(tcl_error)) return none();
            throw;
          }
        }
        return none();
      },
      "The image of an icon (the large variant when big), or None when there is no file.");
  c.finish();
}

}  // namespace kx::widgets
