// Pixel pictures and the few imaging operations the control artwork is made of: hard-edged
// shapes (drawn large and reduced for anti-aliasing), Gaussian blur, masks and compositing,
// and separable resampling (Lanczos, bicubic). Plain C++; nothing here knows Python or Tk.
//
// Conventions follow the imaging library the rest of the program speaks: a box is given by
// its left, top, right and bottom coordinates, right and bottom included, and may have
// fractions; a pixel belongs to a shape when its centre lies inside it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kx::skin {

// An 8-bit picture with 1 ("L"), 3 ("RGB") or 4 ("RGBA") channels, rows top to bottom.
struct Image {
  int w = 0, h = 0, channels = 3;
  std::vector<std::uint8_t> px;

  Image() = default;
  Image(int w_, int h_, int channels_, std::array<int, 4> fill = {0, 0, 0, 0});
  std::uint8_t* at(int x, int y) { return &px[(static_cast<std::size_t>(y) * w + x) * channels]; }
  const std::uint8_t* at(int x, int y) const { return &px[(static_cast<std::size_t>(y) * w + x) * channels]; }
  bool operator==(const Image&) const = default;
};

using Box = std::array<double, 4>;  // left, top, right, bottom (right and bottom included)
using Colour = std::array<int, 4>;  // channel values; only the image's channels are used

// Shapes, hard-edged, written over the pixels they cover.
void fill_rounded(Image& im, const Box& b, double radius, const Colour& c);
// The outline lies inside the box, `width` pixels wide.
void stroke_rounded(Image& im, const Box& b, double radius, double width, const Colour& c);
void fill_ellipse(Image& im, const Box& b, const Colour& c);
void stroke_ellipse(Image& im, const Box& b, double width, const Colour& c);
// A polyline `width` wide with flat ends; the joints between segments are rounded.
void polyline(Image& im, const std::vector<std::array<double, 2>>& pts, double width, const Colour& c);

// Gaussian blur of standard deviation `radius` (three box-blur passes each way, edges
// extended), in place.
void gaussian_blur(Image& im, double radius);

// a over b through the "L" mask m: (a·m + b·(255 − m)) / 255, rounded.
Image composite(const Image& a, const Image& b, const Image& m);
// The colour c laid over im through the "L" mask m, in place: composite of a flat picture.
void composite_colour(Image& im, const Colour& c, const Image& m);
// a·b / 255 and a − b (floored at 0), channel by channel, fractions dropped.
Image multiply(const Image& a, const Image& b);
Image subtract(const Image& a, const Image& b);
// a + (b − a)·t per channel, fractions dropped, limited to 0 … 255.
Image blend(const Image& a, const Image& b, double t);
// src over dst, both "RGBA", src placed with its top-left corner at (x, y).
void alpha_composite(Image& dst, const Image& src, int x, int y);
// Copies src into dst with its top-left corner at (x, y) (same channel count).
void paste(Image& dst, const Image& src, int x, int y);
// The picture of a stretched element (its corners fixed, its middle repeated piece by piece to
// fill) with its middle, between `left` and `right` from the sides and `top` and `bottom` from
// the top and bottom, repeated whole until it is at least `wide` columns wide and `tall` rows
// high: tiled from the same corner it fills any width or height with the same pixels, in fewer
// pieces. A negative border leaves its axis as it is, as does an empty middle.
Image widen_middle(const Image& im, int left, int top, int right, int bottom, int wide, int tall);
// Every value v of every channel replaced by f(v), limited to 0 … 255.
template <class F>
void map_values(Image& im, F f) {
  std::array<std::uint8_t, 256> lut;
  for (int v = 0; v < 256; ++v) {
    int r = f(v);
    lut[v] = static_cast<std::uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
  }
  for (auto& v : im.px) v = lut[v];
}
// A picture of another channel count: "RGB" to "RGBA" (opaque), "RGBA" to "RGB" (alpha
// dropped), "L" to "RGB".
Image convert(const Image& im, int channels);

enum class Filter { Lanczos, Bicubic };
// Separable resampling to w × h; an "RGBA" picture is resampled with its colour weighted by
// its opacity.
Image resize(const Image& im, int w, int h, Filter f = Filter::Lanczos);

}  // namespace kx::skin
