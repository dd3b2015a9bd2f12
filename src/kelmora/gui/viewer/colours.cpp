// Backdrop and ink colours: the flat backdrop of the view setting "background" (or of the
// design workspace), an ink that reads on it, and the colour under the floating view buttons.
// All read the view setting, `design` and PAL afresh and change nothing. A stored colour that
// is not "#" and six hexadecimal digits counts as the default backdrop, the theme colour.
#include "backdrop.hpp"
#include "viewer.hpp"

namespace kx::viewer {

namespace kb = kx::backdrop;

namespace {

Obj setting(const Obj& self, Obj fallback) { return self.attr("view").attr("get")("background", fallback); }

bool is_str(const Obj& x) { return x.isinstance(builtin("str")); }

}  // namespace

void add_colours(Class& c) {
  c.def("_design_gradient", "self", [](Args& a) -> Obj {
    if (!a.self().attr("design").truthy()) return none();
    return a.module().attr("DESIGN_GRADIENT")[dark_theme() ? "dark" : "light"];
  }, "The design workspace's two backdrop colours for the theme, or None outside it.");

  c.def("background", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    if (self.attr("design").truthy()) return self.attr("_design_gradient")()[1];
    Obj b = setting(self, str("theme"));
    if (equals(b, "theme") || equals(b, "gradient") || equals(b, "mesh")) return gui::color_obj("panel");
    if (is_str(b)) {
      std::string s = b.as<std::string>();
      if (s.size() == 7 && s[0] == '#') return kb::parse_hex(s) ? b : gui::color_obj("panel");
    }
    Obj bg = a.module().attr("_BG");
    if (builtin("isinstance")(b, tuple({builtin("str"), builtin("int"), builtin("float")})).truthy() &&
        bg.contains(b))
      return bg[b];
    return gui::color_obj("panel");
  }, "The flat backdrop colour.");

  c.def("ink", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    const bool dark = dark_theme();
    if (self.attr("design").truthy()) return str(dark ? kLightInk : kDarkInk);
    Obj b = setting(self, none());
    if (equals(b, "gradient") || equals(b, "mesh"))
      return str(!dark || equals(b, "gradient") ? kDarkInk : kLightInk);
    double lum = to_float(a.module().attr("_luminance")(self.attr("background")()));
    if (lum < 0.45) return str(kLightInk);
    return dark ? str(kDarkInk) : gui::color_obj("ink");
  }, "The colour of titles, labels, ticks and texts, readable on the backdrop.");

  c.def("corner_colour", "self", [](Args& a) -> Obj {
    Obj self = a.self(), mod = a.module();
    Obj b = setting(self, str("theme"));
    if (equals(get(gui::pal(), "theme", none()), "contrast")) return gui::color_obj("panel");
    if (self.attr("design").truthy() || equals(b, "mesh")) {
      Array<double> img = as_array<double>(mod.attr("mesh_gradient")("dark"_a = dark_theme()));
      const size_t rows = img.shape[0], cols = img.shape[1];
      const size_t r = static_cast<size_t>(0.08 * (rows - 1)), col = static_cast<size_t>(0.97 * (cols - 1));
      const double* p = img.data + (r * cols + col) * 3;
      return str(kb::hex({p[0], p[1], p[2]}));
    }
    if (equals(b, "gradient")) return gui::widgets().attr("mix")("#FFFFFF", "#AFC3DC", 0.08);
    return self.attr("background")();
  }, "The backdrop colour near the top right corner, under the view buttons.");
}

}  // namespace kx::viewer
