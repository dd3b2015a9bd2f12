// The set-up of one installation and the recipes that draw its pictures: `rr` (a rounded
// rectangle), `tile` (a flat square tile) and `glass` (a tile with depth), sized in logical
// pixels and scaled with the builder's factor. Pictures are Pillow images from the artwork
// half of the module; nothing is kept here.
#include <cmath>

#include "styles.hpp"

namespace kx::skin {

using namespace kx::py;

// Turns picture and style descriptions into ttk elements and styles. `resolve` asks the palette
// for a picture's colours and returns a job that holds only converted values, so the drawing
// itself can run later and on another thread. `draw_pic` takes a picture drawn ahead or runs the
// job, and `make_element` registers the pictures and records the element's full name in `L.names`.
// `make_style` looks names up there, so an element must be made before a style whose layout
// mentions it. A colour that cannot be parsed raises ValueError while the job is being built, not
// while it draws.
Rgb channels(const std::string& colour) {
  try {
    return parse_rgb(colour);
  } catch (const std::invalid_argument& e) {
    throw ValueError(e.what());
  }
}

std::optional<Rgb> channels_or_none(const std::string& colour) {
  if (colour.empty()) return std::nullopt;
  return channels(colour);
}

// The order of the assignments matters: `role` reads P, `edge` needs `contrast`, `hair` needs
// `dark`, `fill` and `line`, and the borders at the end need `f`.
Look::Look(Obj mod_, Obj b_, Obj root_, Obj style_, Obj family_, Obj size_)
    : mod(std::move(mod_)), b(std::move(b_)), root(std::move(root_)), style(std::move(style_)),
      family(std::move(family_)), size(std::move(size_)) {
  P = mod.attr("PAL");
  images = b.attr("images");
  gen = b.attr("gen").as<long long>();
  f = b.attr("f").as<double>();
  Obj theme = get(P, "theme");
  contrast = equals(theme, "contrast");
  panel = role("panel");
  nav = role("nav");
  chrome = role("chrome");
  bg = role("bg");
  fill = role("fill");
  fill_hi = role("fill_hover");
  line = role("line");
  acc = role("accent");
  soft = role("accent_soft");
  edge = contrast ? role("ink") : "";
  dark = equals(theme, "dark");
  hair = dark ? mix(fill, "#FFFFFF", 0.1) : mix(line, role("ink"), 0.1);
  lit = dark ? Light{.shadow = 0.38, .lift = 0.07, .rim = 0.14} : Light{.shadow = 0.1, .lift = 0.05, .rim = 0.85};
  // Covers a glass tile of radius 8 and inset 1.5: at factor 1, 9.5 rounds to 10 and the border is
  // 11, leaving 5 of that tile's 27 pixels to stretch.
  gb = px(9.5) + 1;
  brd = px(8) + 1;
}

// Halves go to the even neighbour (2.5 gives 2, 9.5 gives 10) and the result is at least 1. Zero
// also gives 1, so callers that mean "none" must test for it first.
int builder_px(double n, double f) {
  double v = kx::parity::round_half_even(n * f);
  return v < 1.0 ? 1 : static_cast<int>(v);
}

int Look::px(double n) const { return builder_px(n, f); }

std::string Look::role(const char* r) const { return P.item(r).as<std::string>(); }

std::string Look::sel() const { return get(P, "sel", str(soft)).as<std::string>(); }

std::string Look::mix(const std::string& a, const std::string& b_, double t) const {
  return mod.attr("_mix")(a, b_, t).as<std::string>();
}

// Zeros stay zero instead of becoming one pixel: {2, 0, 0, 6} at factor 1.5 gives (3, 0, 0, 9).
Obj Look::pad(std::initializer_list<double> logical) const {
  std::vector<Obj> v;
  for (double n : logical) v.push_back(integer(n == 0.0 ? 0 : px(n)));
  return tuple(v);
}

Obj Look::font(int smaller, const char* weight) const {
  Obj sz = size;
  // The floor of 7 applies only when a smaller font is asked for: 9 less 1 gives 8, and 7 less 1
  // stays 7.
  if (smaller) sz = builtin("max")(sub(size, integer(smaller)), 7);
  if (weight) return tuple({family, sz, str(weight)});
  return tuple({family, sz});
}

PanelStyle Look::panel_style(const std::string& outline, double width, double shadow, double inset) const {
  return PanelStyle{.outline = channels_or_none(outline), .width = width * f, .shadow = shadow, .inset = inset * f};
}

Job Look::rr(double w, double h, double r, const std::string& colour, const std::string& surface,
             const std::string& outline, double width, double shadow, double inset) const {
  return [w = px(w), h = px(h), r = px(r), c = channels(colour), s = channels(surface),
          st = panel_style(outline, width, shadow, inset)] { return draw_panel(w, h, r, c, s, st); };
}

Job Look::tile(const std::string& colour, const std::string& surface, const std::string& outline, double width,
               double r, double n) const {
  // Keeps at least 8 logical pixels between the corners: radius 12 raises a size of 24 to 32.
  n = std::max(n, 2 * r + 8);
  return rr(n, n, r, colour, surface, outline.empty() ? edge : outline, width);
}

Job Look::glass(const std::string& colour, const std::string& surface, const std::string& outline, double width,
                double r, double n, double inset, const Light& light) const {
  // The high-contrast theme drops the light and the inset; `tile` then puts in the ink edge where
  // no outline was given.
  if (contrast) return tile(colour, surface, outline, width, r, n);
  n = std::max(n, 2 * (r + inset) + 8);
  GlassStyle st{.outline = channels_or_none(outline), .width = width * f, .inset = inset * f};
  // These test whether a value was set, not whether it is zero: a shadow of 0.0 switches the
  // shadow off, while an unset one keeps the GlassStyle default.
  if (light.shadow) st.shadow = *light.shadow;
  if (light.lift) st.lift = *light.lift;
  if (light.rim) st.rim = *light.rim;
  if (light.sheen) st.sheen = *light.sheen;
  if (light.spread) st.spread = *light.spread;
  if (light.glow_accent) st.glow = channels(acc);
  return [n = px(n), r = px(r), c = channels(colour), s = channels(surface), st] {
    return draw_glass(n, n, r, c, s, st);
  };
}

// The kinds share the fields of Pic: for a switch `colour` is the track and `outline` the ring,
// for a radio mark `knob` is the fill. Both kinds need `knob`, and a radio mark also needs a ring
// colour.
Job resolve(Look& L, const Pic& p) {
  std::string colour = p.colour(L), surface = p.surface(L);
  std::string outline = p.outline ? p.outline(L) : "";
  double h = p.h > 0 ? p.h : p.w;
  switch (p.kind) {
    case Draw::Rr:
      return L.rr(p.w, h, p.r, colour, surface, outline, p.width, 0.0, p.inset.value_or(0.0));
    case Draw::Tile:
      return L.tile(colour, surface, outline, p.width, p.r, p.w);
    case Draw::Glass:
      return L.glass(colour, surface, outline, p.width, p.r, p.w, p.inset.value_or(1.5),
                     p.light ? p.light(L) : Light{});
    case Draw::Switch:
      return [w = L.px(p.w), h = L.px(h), on = p.on, t = channels(colour), k = channels(p.knob(L)),
              s = channels(surface), ring = channels_or_none(outline), gap = p.gap > 0 ? L.px(p.gap) : 0] {
        return draw_switch(w, h, on, t, k, s, ring, gap);
      };
    case Draw::Radio:
      return [size = L.px(p.w), on = p.on, a = channels(colour), ring = channels(outline), fill = channels(p.knob(L)),
              s = channels(surface), gap = p.gap > 0 ? L.px(p.gap) : 0] {
        return draw_radio(size, on, a, ring, fill, s, gap);
      };
    case Draw::Chevron:
      return [w = L.px(p.w), h = L.px(h), c = channels(colour), s = channels(surface)] {
        return draw_chevron(w, h, c, s);
      };
  }
  throw RuntimeError("unknown picture kind");
}

Image draw_pic(Look& L, const Pic& p) {
  Job job = resolve(L, p);  // reads the palette even when the picture is drawn already
  if (L.next < L.ready.size()) {
    // The index moves on even when the slot is empty, because slots are matched to pictures by
    // order alone. Asking for pictures in another order than they were drawn ahead would hand out
    // the wrong images.
    std::optional<Image>& drawn = L.ready[L.next++];
    if (drawn) return std::move(*drawn);
  }
  return job();
}

// Makes the pictures Tk images of the root's interpreter, kept in the builder's list, and
// registers the element under this installation's generation.
static std::string element_of(Look& L, const std::string& name, const std::vector<std::pair<const char*, Image>>& pics,
                              const Obj& border, const Obj& padding, const Obj& sticky, Middle middle = {}) {
  std::string full =
      picture_element(L.style, element_name(L.gen, name), pics, border, padding, sticky, L.root, L.images, middle);
  L.names[name] = full;
  return full;
}

namespace {
std::string with_prefix(const char* text, const std::string& pre) {
  std::string s(text);
  // The search starts again from the front after each replacement, so `pre` must not itself
  // contain "{p}".
  for (size_t at; (at = s.find("{p}")) != std::string::npos;) s.replace(at, 3, pre);
  return s;
}
}  // namespace

void make_element(Look& L, const Element& e) {
  std::vector<std::pair<const char*, Image>> pics;
  for (const Pic& p : e.pics) pics.emplace_back(p.state, draw_pic(L, p));
  Obj border = e.border(L);
  if (e.smooth && !pics.empty()) {
    // Needs a single number as border, not a tuple. Top and bottom take all but one row of the
    // first picture: a height of 24 gives 11 and 12, so only that row repeats as the element grows
    // taller.
    long long side = border.as<long long>();
    int h = pics.front().second.h;
    long long top = (h - 1) / 2;
    border = tuple({integer(side), integer(top), integer(side), integer(h - 1 - top)});
  }
  element_of(L, with_prefix(e.name, L.pre), pics, border, e.padding ? e.padding(L) : none(), str(e.sticky), e.middle);
}

void make_style(Look& L, const Style& s) {
  std::string name = with_prefix(s.name, L.pre);
  if (s.layout) {
    // "@name" stands for the full name of an element made by this installation.
    std::string text = with_prefix(s.layout, L.pre), out;
    for (size_t i = 0; i < text.size();) {
      if (text[i] != '@') {
        out += text[i++];
        continue;
      }
      size_t j = text.find_first_of(" }", i);
      if (j == std::string::npos) j = text.size();
      // `at` throws for a name that no element has registered. The name ends at a space or a
      // closing brace, so "@field -sticky nswe" looks up "field".
      out += L.names.at(text.substr(i + 1, j - i - 1));
      i = j;
    }
    L.style.attr("tk").attr("call")("ttk::style", "layout", name, out);
  }
  if (!s.configure.empty()) {
    Obj kw = dict();
    for (const Option& o : s.configure) kw.set_item(o.name, o.value(L));
    L.style.attr("configure")(name, starstar(kw));
  }
  if (!s.map.empty()) {
    Obj kw = dict();
    for (const Option& o : s.map) kw.set_item(o.name, o.value(L));
    L.style.attr("map")(name, starstar(kw));
  }
}

// Draws its tiles at once and does not go through `draw_pic`, so it uses up no slot of `L.ready`;
// pictures drawn ahead must leave these out. `name` serves both as the element's name and as the
// style prefix, as in "Bar.TButton".
void hover_buttons(Look& L, const std::string& name, const std::string& surface,
                   const std::vector<const char*>& kinds, double r, const std::string& pressed_fill) {
  std::string pf = pressed_fill.empty() ? L.soft : pressed_fill;
  std::string hov = L.sel();
  auto tile = [&](const std::string& colour) { return L.tile(colour, surface, "", 1.0, r)(); };
  // Disabled comes first, so a disabled button under the pointer stays flat.
  std::string full = element_of(L, name,
                                {{"disabled", tile(surface)},
                                 {"pressed", tile(pf)},
                                 {"selected", tile(pf)},
                                 {"active", tile(hov)},
                                 {"", tile(surface)}},
                                integer(L.px(r) + 1), none(), str("nsew"));
  for (const char* kind : kinds) {
    std::string cls = std::string(kind).substr(1), style = name + "." + kind;
    std::string layout = full + " -sticky nswe -children {" + cls + ".padding -sticky nswe -children {" + cls +
                         ".label -sticky nswe}}";
    L.style.attr("tk").attr("call")("ttk::style", "layout", style, layout);
    L.style.attr("configure")(style, "background"_a = surface, "relief"_a = "flat", "borderwidth"_a = 0);
    L.style.attr("map")(style, "background"_a = list());
  }
}

}  // namespace kx::skin
