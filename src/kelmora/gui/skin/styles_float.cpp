// Floating platter styles: a small glass platter of buttons over a picture (the view
// buttons over the 3D view), made once per interpreter, element generation and surface
// colour and remembered in `_SURFACES`; its images join the interpreter's `_KEEP` list.
#include "styles.hpp"

namespace kx::skin {

using namespace kx::py;

namespace {

struct Platter {
  double shadow, lift, rim, sheen;
};

Obj floating_styles(Args& a) {
  Obj mod = a.module(), root = a["root"], surface = a["surface"];
  Obj style = import("tkinter.ttk").attr("Style")(root);
  Obj key = tuple({interp_id(root), mod.attr("_GEN")[0], surface});
  Obj surfaces = mod.attr("_SURFACES");
  if (surfaces.contains(key)) return surfaces[key];

  Obj P = mod.attr("PAL"), mix = mod.attr("_mix");
  Obj theme = get(P, "theme");
  bool contrast = equals(theme, "contrast"), dark = equals(theme, "dark");
  std::string surf = surface.as<std::string>();
  size_t start = surf.find_first_not_of('#');
  std::string prefix = "Float" + mod.attr("_GEN")[0].str() + "x" + (start == std::string::npos ? "" : surf.substr(start));
  double f = to_float(mod.attr("PX")["f"]);
  auto p = [f](double n) { return builder_px(n, f); };
  Obj fill = contrast ? P["panel"] : mix(surface, "#FFFFFF", dark ? 0.1 : 0.62);
  Obj line = dark ? mix(fill, "#FFFFFF", 0.12) : mix(fill, "#000000", 0.1);
  Obj imgs = list();
  auto el = [&](const char* name, Obj states, int border, int padding) {
    return image_element(mod, root, style, imgs, prefix + "." + name, states, integer(border), integer(padding),
                         str("nsew"));
  };

  Platter light = contrast ? Platter{0, 0, 0, 0} : dark ? Platter{0.5, 0.05, 0.14, 0} : Platter{0.14, 0, 0.8, 0.1};
  Obj pic = mod.attr("draw_glass")(p(40), p(40), p(12), fill, surface, "outline"_a = contrast ? P["ink"] : line,
                                   "width"_a = f, "inset"_a = 2 * f, "shadow"_a = light.shadow,
                                   "lift"_a = light.lift, "rim"_a = light.rim, "sheen"_a = light.sheen);
  std::string plat = el("platter", list({tuple({str(""), pic})}), p(14) + 1, p(5));
  Obj tk = style.attr("tk");
  tk.attr("call")("ttk::style", "layout", prefix + ".TFrame", plat + " -sticky nswe");
  style.attr("configure")(prefix + ".TFrame", "background"_a = fill);

  int m = p(24);
  Obj hov = mix(fill, P["ink"], 0.08);
  Obj draw = mod.attr("draw");
  Obj states = list({tuple({str("pressed"), draw(m, m, p(7), P["accent_soft"], fill)}),
                     tuple({str("active"), draw(m, m, p(7), hov, fill)}),
                     tuple({str(""), draw(m, m, p(7), fill, fill)})});
  std::string btn = el("button", states, p(7) + 1, 0);
  for (const char* kind : {"TButton", "TMenubutton"}) {
    std::string cls = std::string(kind).substr(1), name = prefix + "." + kind;
    tk.attr("call")("ttk::style", "layout", name,
                    btn + " -sticky nswe -children {" + cls + ".padding -sticky nswe -children {" + cls +
                        ".label -sticky nswe}}");
    style.attr("configure")(name, "background"_a = fill, "padding"_a = p(3), "relief"_a = "flat",
                            "borderwidth"_a = 0);
    style.attr("map")(name, "background"_a = list());
  }

  Obj id = interp_id(root);
  mod.attr("_KEEP").attr("setdefault")(id, list()).attr("extend")(imgs);
  surfaces.set_item(key, str(prefix));
  return str(prefix);
}

}  // namespace

void add_floating(Module& m) {
  m.def("floating_styles", "root, surface", floating_styles,
        "The style prefix of a glass platter of buttons over a picture of colour surface,\n"
        "made once per interpreter, element generation and surface colour.");
}

}  // namespace kx::skin
