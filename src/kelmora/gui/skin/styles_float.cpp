// Floating platter styles: a small glass platter of buttons over a picture (the view
// buttons over the 3D view), made once per interpreter, element generation and surface
// colour and remembered in `_SURFACES`; its images join the interpreter's `_KEEP` list.
#include "styles.hpp"

namespace kx::skin {

using namespace kx::py;

namespace {

// Draws a platter and three button tiles for one surface colour, registers them as ttk image
// elements, and lays out frame, button and menu button styles under one shared prefix. The call
// returns only that prefix; a widget's style name is the prefix plus ".TFrame", ".TButton" or
// ".TMenubutton". A key already in `surfaces` ends the call early, so the same element names are
// not registered again. The entry is stored last, after the images are handed to the keep list, so
// a call that fails part-way leaves no prefix behind for later calls.
Obj floating_styles(Args& a) {
  Obj mod = a.module(), root = a["root"], surface = a["surface"];
  Obj style = import("tkinter.ttk").attr("Style")(root);
  Stores st = stores();
  Obj id = interp_id(root.attr("tk"));
  Obj key = tuple({id, st.gen[0], surface});
  if (st.surfaces.contains(key)) return st.surfaces[key];

  Obj P = mod.attr("PAL"), mix = mod.attr("_mix");
  Obj theme = get(P, "theme");
  bool contrast = equals(theme, "contrast"), dark = equals(theme, "dark");
  std::string surf = surface.as<std::string>();
  size_t start = surf.find_first_not_of('#');
  // Generation 3 on "#1E2A38" gives "Float3x1E2A38"; the "x" keeps generation 12 with "345" apart
  // from generation 1 with "2345".
  std::string prefix = "Float" + st.gen[0].str() + "x" + (start == std::string::npos ? "" : surf.substr(start));
  double f = to_float(mod.attr("PX")["f"]);
  auto p = [f](double n) { return builder_px(n, f); };
  std::string fill = (contrast ? P["panel"] : mix(surface, "#FFFFFF", dark ? 0.1 : 0.62)).as<std::string>();
  std::string line = (dark ? mix(fill, "#FFFFFF", 0.12) : mix(fill, "#000000", 0.1)).as<std::string>();
  Obj imgs = list();
  auto el = [&](const char* name, const std::vector<std::pair<const char*, Image>>& pics, int border, int padding) {
    return picture_element(style, prefix + "." + name, pics, integer(border), integer(padding), str("nsew"), root, imgs);
  };

  // The platter: flat and outlined in ink in the high-contrast theme.
  GlassStyle gs{.outline = channels(contrast ? P["ink"].as<std::string>() : line), .width = f, .inset = 2 * f};
  if (contrast) gs.shadow = gs.lift = gs.rim = gs.sheen = 0.0;
  else if (dark) gs.shadow = 0.5, gs.lift = 0.05, gs.rim = 0.14, gs.sheen = 0.0;
  else gs.shadow = 0.14, gs.lift = 0.0, gs.rim = 0.8, gs.sheen = 0.1;
  Rgb on = channels(fill);
  // The fixed border has to cover the corner radius and the inset: at factor 1 it is 15 against 12
  // + 2, which leaves 10 of the 40 pixels to stretch.
  std::string plat = el("platter", {{"", draw_glass(p(40), p(40), p(12), on, channels(surf), gs)}}, p(14) + 1, p(5));
  Obj tk = style.attr("tk");
  tk.attr("call")("ttk::style", "layout", prefix + ".TFrame", plat + " -sticky nswe");
  style.attr("configure")(prefix + ".TFrame", "background"_a = fill);

  // Its buttons: flat at rest, a tile under the pointer and when pressed.
  int m = p(24), r = p(7);
  std::string hov = mix(fill, P["ink"], 0.08).as<std::string>();
  // Ttk takes the first state that matches, and a pressed button is normally active as well, so
  // pressed stands before active and the empty state comes last.
  std::string btn = el("button",
                       {{"pressed", draw_panel(m, m, r, channels(P["accent_soft"].as<std::string>()), on)},
                        {"active", draw_panel(m, m, r, channels(hov), on)},
                        {"", draw_panel(m, m, r, on, on)}},
                       p(7) + 1, 0);
  for (const char* kind : {"TButton", "TMenubutton"}) {
    std::string cls = std::string(kind).substr(1), name = prefix + "." + kind;
    tk.attr("call")("ttk::style", "layout", name,
                    btn + " -sticky nswe -children {" + cls + ".padding -sticky nswe -children {" + cls +
                        ".label -sticky nswe}}");
    style.attr("configure")(name, "background"_a = fill, "padding"_a = p(3), "relief"_a = "flat",
                            "borderwidth"_a = 0);
    // An empty map hides a background map of the parent style, which could otherwise paint a box
    // behind the label on hover.
    style.attr("map")(name, "background"_a = list());
  }

  st.keep.attr("setdefault")(id, list()).attr("extend")(imgs);
  st.surfaces.set_item(key, str(prefix));
  return str(prefix);
}

}  // namespace

void add_floating(Module& m) {
  m.def("floating_styles", "root, surface", floating_styles,
        "The style prefix of a glass platter of buttons over a picture of colour surface,\n"
        "made once per interpreter, element generation and surface colour.");
}

}  // namespace kx::skin
