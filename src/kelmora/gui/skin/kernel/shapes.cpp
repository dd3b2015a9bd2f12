// The control artwork (see shapes.hpp). Every routine draws large, then reduces once.
#include "shapes.hpp"

#include <algorithm>
#include <cmath>
#include "kx_parity.hpp"

namespace kx::skin {

namespace {

Colour col(const Rgb& c) { return {c[0], c[1], c[2], 255}; }
// The value is repeated in all four channels, so the one a single-channel mask reads is set.
Colour grey(int v) { return {v, v, v, v}; }
// A fraction is dropped, and a size below one becomes 1: 23.9 gives 23, 0.4 gives 1, so no picture
// is made empty.
int trunc_size(double v) { return std::max(static_cast<int>(std::trunc(v)), 1); }
Box shifted(const Box& b, double dy) { return {b[0], b[1] + dy, b[2], b[3] + dy}; }

// A shape box `inset` in from the edges of a W × H picture, and the radius it allows.
Box inner_box(int W, int H, double inset) {
  // The box includes its right and bottom coordinates, hence the W − 1. With W = 96 and an inset
  // of 1.5, i is 6 and the box runs from 6 to 89, leaving 6 large pixels free on either side.
  double i = inset * SS;
  return {i, i, W - 1 - i, H - 1 - i};
}
double limited_radius(const Box& b, double r) {
  // At most half the shorter side, which turns a large r into a pill end. An inset that eats the
  // whole picture makes the sides negative, and the outer max then gives 0.
  return std::max(0.0, std::min({r, (b[2] - b[0]) / 2, (b[3] - b[1]) / 2}));
}

}  // namespace

Image draw_panel(double w, double h, double r, const Rgb& fill, const Rgb& surface, const PanelStyle& st) {
  int ow = trunc_size(w), oh = trunc_size(h), W = ow * SS, H = oh * SS;
  Image img(W, H, 3, col(surface));
  Box box = inner_box(W, H, st.inset);
  double rr = limited_radius(box, r * SS);
  // The shadow goes down before the body, which covers its middle; what stays visible is the
  // blurred fringe, moved 6 large pixels down.
  if (st.shadow > 0) {
    Image sh(W, H, 1);
    fill_rounded(sh, shifted(box, 1.5 * SS), rr, grey(static_cast<int>(255 * st.shadow)));
    gaussian_blur(sh, 2.2 * SS);
    composite_colour(img, {0, 0, 0, 0}, sh);
  }
  fill_rounded(img, box, rr, col(fill));
  if (st.outline) stroke_rounded(img, box, rr, kx::parity::round_half_even(st.width * SS), col(*st.outline));
  return resize(img, ow, oh);
}

Image draw_glass(double w, double h, double r, const Rgb& fill, const Rgb& surface, const GlassStyle& st) {
  int ow = trunc_size(w), oh = trunc_size(h), W = ow * SS, H = oh * SS;
  Image img(W, H, 3, col(surface));
  Box box = inner_box(W, H, st.inset);
  double rr = limited_radius(box, r * SS);

  // A glow without a shadow strength still needs one and takes 0.35, a mask value of 89. `spread`
  // scales the offset and the blur together.
  if (st.shadow > 0 || st.glow) {
    Image sh(W, H, 1);
    double dy = 1.4 * SS * st.spread, s = st.shadow != 0 ? st.shadow : 0.35;
    fill_rounded(sh, shifted(box, dy), rr, grey(static_cast<int>(255 * std::min(1.0, s))));
    gaussian_blur(sh, 2.4 * SS * st.spread);
    composite_colour(img, st.glow ? col(*st.glow) : Colour{0, 0, 0, 0}, sh);
  }

  // This mask is the exact shape, and it later cuts the body, the sheen and the rim, so it must
  // stay unchanged until the rim is done.
  Image mask(W, H, 1);
  fill_rounded(mask, box, rr, grey(255));

  Rgb top = lift(fill, st.lift), bottom = lift(fill, -0.6 * st.lift);
  int y0 = static_cast<int>(std::trunc(box[1])), y1 = static_cast<int>(std::trunc(box[3])) + 1;
  // Dividing by m − 1 lets the last row reach `bottom` exactly: 96 rows give k = 0 … 95 over n =
  // 95. The max keeps a body one row high from dividing by zero.
  int m = y1 - y0, n = std::max(1, m - 1);
  Image body(W, H, 3, col(bottom));
  for (int k = 0; k < m; ++k) {
    int y = y0 + k;
    // A negative inset puts box rows outside the picture; they still count in the gradient but are
    // not written.
    if (y < 0 || y >= H) continue;
    Colour c{};
    for (int ch = 0; ch < 3; ++ch)
      c[ch] = static_cast<int>(kx::parity::round_to_int(top[ch] + (bottom[ch] - top[ch]) * static_cast<double>(k) / n));
    for (int x = 0; x < W; ++x)
      for (int ch = 0; ch < 3; ++ch) body.at(x, y)[ch] = static_cast<std::uint8_t>(std::clamp(c[ch], 0, 255));
  }
  // The body was painted in full-width rows; the mask keeps it inside the shape and leaves surface
  // and shadow around it.
  img = composite(body, img, mask);

  if (st.sheen > 0) {
    double mid = box[1] + (box[3] - box[1]) * 0.52;
    Image g(W, H, 1);
    for (int y = 0; y < H && y < mid; ++y) {
      // Fades evenly from full strength at the box's top to nothing at 52% of its height; a sheen
      // of 0.16 starts at 40. Rows above the box come out stronger, but multiplying by the mask
      // removes them.
      double v = 255 * st.sheen * std::max(0.0, 1 - (y - box[1]) / std::max(1.0, mid - box[1]));
      auto value = static_cast<std::uint8_t>(std::clamp(static_cast<long long>(std::trunc(v)), 0LL, 255LL));
      std::fill_n(g.at(0, y), W, value);
    }
    composite_colour(img, {255, 255, 255, 255}, multiply(g, mask));
  }
  if (st.rim > 0) {
    double dy = std::max(1.0, 1.1 * SS);
    Image down(W, H, 1);
    fill_rounded(down, shifted(box, dy), rr, grey(255));
    // The shape minus itself moved down leaves a thin crescent along the top edge. Where the moved
    // copy sticks out below, the difference is floored at 0, so the bottom gets no rim.
    Image edge = subtract(mask, down);
    gaussian_blur(edge, 0.35 * SS);
    double rim = st.rim;
    map_values(edge, [rim](int v) { return static_cast<int>(std::min(255.0, std::trunc(v * rim))); });
    composite_colour(img, {255, 255, 255, 255}, edge);
  }
  // Stroked after sheen and rim so that neither whitens it. The max keeps a hairline: a width of
  // 0.1 would round to 0 large pixels.
  if (st.outline)
    stroke_rounded(img, box, rr, std::max(1.0, kx::parity::round_half_even(st.width * SS)), col(*st.outline));
  return resize(img, ow, oh);
}

namespace {

Image switch_only(int w, int h, bool on, const Rgb& track, const Rgb& knob, const Rgb& surface,
                  const std::optional<Rgb>& ring) {
  int W = w * SS, H = h * SS;
  // The knob is as high as the track less a margin of 2 screen pixels at top and bottom. For 40 ×
  // 22, k is 72 and x0 is 80 when on, 8 when off.
  double m = 2 * SS, k = H - 2 * m, x0 = on ? W - m - k : m;
  Box knob_box{x0, m, x0 + k, m + k};
  Image img;
  if (ring) {
    img = Image(W, H, 3, col(surface));
    Box b{0, 0, W - 1.0, H - 1.0};
    fill_rounded(img, b, H / 2.0, col(track));
    stroke_rounded(img, b, H / 2.0, SS, col(*ring));
  } else {
    GlassStyle st;
    st.lift = on ? 0.1 : 0.0, st.rim = on ? 0.3 : 0.0, st.sheen = on ? 0.12 : 0.0;
    // draw_glass returns its picture already reduced, so it is enlarged again to let the knob be
    // drawn at the large scale and smoothed by the final reduction.
    img = resize(draw_glass(w, h, h / 2.0, track, surface, st), W, H, Filter::Bicubic);
  }
  Image sh(W, H, 1);
  fill_ellipse(sh, shifted(knob_box, 0.9 * SS), grey(80));
  gaussian_blur(sh, 1.3 * SS);
  composite_colour(img, {0, 0, 0, 0}, sh);
  fill_ellipse(img, knob_box, col(knob));
  if (!ring) {
    Image shade(W, H, 1), inner(W, H, 1);
    fill_ellipse(shade, knob_box, grey(255));
    fill_ellipse(inner, shifted(knob_box, -0.9 * SS), grey(255));
    // The knob minus a copy moved up leaves a sliver along its lower edge. Blurred and cut to a
    // sixth (255 becomes 42), it darkens the knob's underside a little.
    Image crescent = subtract(shade, inner);
    gaussian_blur(crescent, 0.4 * SS);
    map_values(crescent, [](int v) { return v / 6; });
    composite_colour(img, {0, 0, 0, 0}, crescent);
  }
  return resize(img, w, h);
}

// The picture with `gap` columns of surface colour added on its right.
Image with_gap(Image pic, int gap, const Rgb& surface) {
  // A zero or negative gap returns the picture as it came.
  if (gap <= 0) return pic;
  Image out(pic.w + gap, pic.h, 3, col(surface));
  paste(out, pic, 0, 0);
  return out;
}

}  // namespace

Image draw_switch(int w, int h, bool on, const Rgb& track, const Rgb& knob, const Rgb& surface,
                  const std::optional<Rgb>& ring, int gap) {
  return with_gap(switch_only(w, h, on, track, knob, surface, ring), gap, surface);
}

Image draw_radio(int s, bool on, const Rgb& accent, const Rgb& ring, const Rgb& fill, const Rgb& surface, int gap) {
  int S = s * SS;
  Image img(S, S, 3, col(surface));
  Box disc{0, 0, S - 1.0, S - 1.0};
  if (on) {
    // The dot's inset on each side, leaving it about 36% of the disc's width: for s = 16, S is 64
    // and the dot runs from 20.48 to 42.52.
    double q = 0.32 * S;
    fill_ellipse(img, disc, col(accent));
    fill_ellipse(img, {q, q, S - 1 - q, S - 1 - q}, col({255, 255, 255}));
  } else {
    fill_ellipse(img, disc, col(fill));
    stroke_ellipse(img, disc, static_cast<int>(1.4 * SS), col(ring));
  }
  return with_gap(resize(img, s, s), gap, surface);
}

Image draw_search(int w, int h, const Rgb& fill, const Rgb& surface, const Rgb& glyph,
                  const std::optional<Rgb>& outline, double width) {
  PanelStyle st;
  st.outline = outline, st.width = width;
  int W = w * SS, H = h * SS;
  Image img = resize(draw_panel(w, h, h / 2.0, fill, surface, st), W, H, Filter::Bicubic);
  // The glass is sized and placed from the height alone, so it stays at the left end however wide
  // the field is. `a` is the handle's start along each axis: 0.72 r both ways is about 1.02 r from
  // the centre, so the handle meets the ring instead of crossing the lens.
  double r = 0.17 * H, cx = 0.52 * H, cy = 0.46 * H, a = 0.72 * r;
  double lw = std::max(1, static_cast<int>(0.055 * H));
  stroke_ellipse(img, {cx - r, cy - r, cx + r, cy + r}, lw, col(glyph));
  polyline(img, {{cx + a, cy + a}, {cx + 1.75 * r, cy + 1.75 * r}}, lw, col(glyph));
  return resize(img, w, h);
}

Image draw_chevron(int w, int h, const Rgb& colour, const Rgb& surface) {
  int W = w * SS, H = h * SS;
  Image img(W, H, 3, col(surface));
  // Each stroke goes s across and s down (from −s/2 to +s/2), so both lie at 45 degrees. For 16 ×
  // 16, s is 14.08 large pixels.
  double cx = W / 2.0, cy = H / 2.0, s = std::min(W, H) * 0.22;
  polyline(img, {{cx - s, cy - s / 2}, {cx, cy + s / 2}, {cx + s, cy - s / 2}}, static_cast<int>(1.6 * SS), col(colour));
  return resize(img, w, h);
}

Image whiten(const Image& rgba) {
  Image out(rgba.w, rgba.h, 4, {255, 255, 255, 0});
  for (int y = 0; y < rgba.h; ++y)
    for (int x = 0; x < rgba.w; ++x) {
      const std::uint8_t* p = rgba.at(x, y);
      double lum = (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255;
      // Up to a luminance of about 0.26 the opacity is kept whole; pure white would give 0.30 and
      // is raised to 0.32, so an opaque white pixel ends at 81. Scaling the old alpha keeps soft
      // edges soft.
      double k = std::max(std::min(1.0, 1.25 - 0.95 * lum), 0.32);
      out.at(x, y)[3] = static_cast<std::uint8_t>(p[3] * k);
    }
  return out;
}

int glyph_edge(int size, double fraction) {
  return std::max(4, static_cast<int>(kx::parity::round_to_int(size * fraction)));
}

Image draw_icon_tile(const Image& glyph, int size, double hue, const Rgb& surface, bool dark) {
  TileColours tc = tile_colours(hue, dark);
  double inset = std::max(1.0, size * 0.04);
  GlassStyle st;
  // With no lift the glass body is one flat colour; the tile's shading comes from the gradient
  // blended in below.
  st.inset = inset, st.lift = 0.0, st.rim = 0.45, st.sheen = 0.16, st.shadow = dark ? 0.45 : 0.16;
  Image img = draw_glass(size, size, size * 0.27, tc.base, surface, st);
  int W = img.w;

  Image big(W * SS, W * SS, 1);
  // The same inset shape draw_glass fills, made again as a mask because that routine returns just
  // the finished picture. Both must use the same inset and radius, or the gradient would miss the
  // glass edge.
  fill_rounded(big, {inset * SS, inset * SS, (W - inset) * SS - 1, (W - inset) * SS - 1}, size * 0.27 * SS, grey(255));
  Image mask = resize(big, W, W);

  Image grad(W, W, 3);
  for (int y = 0; y < W; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c)
        grad.at(x, y)[c] = static_cast<std::uint8_t>(
            std::trunc(tc.top[c] + (tc.bottom[c] - tc.top[c]) * static_cast<double>(y) / std::max(W - 1, 1)));

  // Inside the mask the result is three quarters gradient and one quarter glass, so sheen and rim
  // remain faintly visible; outside it the shadow and surface stay untouched. The fourth channel
  // is added because alpha_composite takes "RGBA" on both sides.
  Image out = convert(composite(blend(img, grad, 0.75), img, mask), 4);
  // One offset serves both axes, so the glyph is expected to be square. An odd remainder puts the
  // spare pixel right and below: 48 and 27 give 10.
  int o = static_cast<int>(std::floor((W - glyph.w) / 2.0));
  alpha_composite(out, glyph, o, o);
  return convert(out, 3);
}

}  // namespace kx::skin
