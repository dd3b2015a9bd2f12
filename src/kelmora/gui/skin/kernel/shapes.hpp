// The control artwork: rounded panels, glass shapes, switches, radio marks, the search
// field, chevrons, white glyphs and icon tiles. Every routine but `whiten` draws at SS times
// the size on a picture filled with the surface colour and reduces it with Lanczos
// resampling, so edges blend into the surface without transparency; it returns a new "RGB"
// picture and keeps nothing. Sizes are screen pixels.
#pragma once
#include <optional>

#include "colour.hpp"
#include "raster.hpp"

namespace kx::skin {

inline constexpr int SS = 4;

// A rounded rectangle max(trunc(w), 1) × max(trunc(h), 1) of corner radius r, `inset`
// pixels in from every edge, with an optional outline `width` wide and a soft drop shadow
// of strength `shadow` (0 … 1).
struct PanelStyle {
  std::optional<Rgb> outline;
  double width = 1.0, shadow = 0.0, inset = 0.0;
};
Image draw_panel(double w, double h, double r, const Rgb& fill, const Rgb& surface, const PanelStyle& st = {});

// A rounded shape with depth: shadow or coloured glow, a body lighter at the top by `lift`
// (deeper at the bottom by 0.6 of it), a white sheen over the upper half, a white rim along
// the top edge and a hairline outline.
struct GlassStyle {
  std::optional<Rgb> outline;
  double width = 1.0, shadow = 0.0, inset = 0.0, lift = 0.06, rim = 0.6, sheen = 0.0;
  std::optional<Rgb> glow;
  double spread = 1.0;
};
Image draw_glass(double w, double h, double r, const Rgb& fill, const Rgb& surface, const GlassStyle& st = {});

// The switch indicator w × h (knob right when on); with `ring` a flat outlined track, else a
// glass one; `gap` columns of surface colour added on the right.
Image draw_switch(int w, int h, bool on, const Rgb& track, const Rgb& knob, const Rgb& surface,
                  const std::optional<Rgb>& ring = std::nullopt, int gap = 0);
// The radio mark s × s: an accent disc with a white dot when on, a `fill` disc in a `ring`
// when off; `gap` columns of surface colour added on the right.
Image draw_radio(int s, bool on, const Rgb& accent, const Rgb& ring, const Rgb& fill, const Rgb& surface,
                 int gap = 0);
// A pill w × h in `fill` with a magnifying glass in `glyph` inside its left end.
Image draw_search(int w, int h, const Rgb& fill, const Rgb& surface, const Rgb& glyph,
                  const std::optional<Rgb>& outline = std::nullopt, double width = 1.0);
// A downward chevron of two strokes with a rounded tip, centred, sized by the shorter side.
Image draw_chevron(int w, int h, const Rgb& colour, const Rgb& surface);

// An "RGBA" icon made white: every pixel (255, 255, 255, a·k) with k = 1.25 − 0.95 × its
// luminance, limited to 0.32 … 1, so dark strokes stay solid and light faces turn faint.
Image whiten(const Image& rgba);
// The edge of an icon tile's glyph: size × fraction rounded half to even, at least 4.
int glyph_edge(int size, double fraction);
// An icon tile `size` square: a glass rounded square with a vivid gradient of one hue and
// the white glyph (`glyph`, "RGBA", already whitened and sized) centred on it.
Image draw_icon_tile(const Image& glyph, int size, double hue, const Rgb& surface, bool dark);

}  // namespace kx::skin
