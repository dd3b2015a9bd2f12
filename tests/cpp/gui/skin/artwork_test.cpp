// The control artwork kernel: colour texts and arithmetic, the imaging operations, and the
// shapes (sizes, fixed colours, what each option leaves untouched).
#include <gtest/gtest.h>

#include <cmath>

#include "colour.hpp"
#include "png.hpp"
#include "raster.hpp"
#include "shapes.hpp"

using namespace kx::skin;

namespace {

Rgb pixel(const Image& im, int x, int y) { return {im.at(x, y)[0], im.at(x, y)[1], im.at(x, y)[2]}; }

bool all_of_colour(const Image& im, int x0, int x1, const Rgb& c) {
  for (int y = 0; y < im.h; ++y)
    for (int x = x0; x < x1; ++x)
      if (pixel(im, x, y) != c) return false;
  return true;
}

const Rgb kSurface{0xF4, 0xF5, 0xF7}, kBlue{0x2A, 0x6F, 0xB8}, kWhite{255, 255, 255};

}  // namespace

TEST(Colour, ReadsTextsAsTheInterpreterDoes) {
  for (const char* t : {"#2A6fB8", "2A6FB8", "##2A6FB8", "#2A6FB8C0"}) EXPECT_EQ(parse_rgb(t), (Rgb{42, 111, 184})) << t;
  EXPECT_EQ(parse_rgb("#ABCDE"), (Rgb{171, 205, 14}));
  EXPECT_EQ(parse_rgb("# F+F-F"), (Rgb{15, 15, -15}));
  for (const char* t : {"#FFF", "", "#GG0000", "#12345_", "#é12345"}) EXPECT_THROW(parse_rgb(t), std::invalid_argument) << t;
  try {
    parse_rgb("#FFF");
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "invalid literal for int() with base 16: ''");
  }
}

TEST(Colour, LiftRoundsHalvesToEven) {
  EXPECT_EQ(hex(lift(parse_rgb("#2A6FB8"), 0.5)), "#94B7DC");
  EXPECT_EQ(hex(lift(parse_rgb("#2A6FB8"), -0.25)), "#20538A");
  EXPECT_EQ(hex(lift(parse_rgb("#2a6fb8"), 0)), "#2A6FB8");
  EXPECT_EQ(hex(lift(parse_rgb("#808080"), 3)), "#FFFFFF");  // beyond 1: limited
}

TEST(Colour, TileGradientEnds) {
  struct Case {
    double hue;
    bool dark;
    const char *top, *bottom, *base;
  };
  for (const Case& c : {Case{0.6, false, "#7FB2FF", "#276FDB", "#5390ED"}, Case{0.0, false, "#FF7F7F", "#DB2727", "#ED5353"},
                        Case{0.15, false, "#F4E349", "#CC8F0A", "#E0B92A"}, Case{0.6, true, "#6DA2F2", "#1A57B2", "#447CD2"},
                        Case{0.15, true, "#E5D440", "#A87608", "#C6A524"}}) {
    TileColours t = tile_colours(c.hue, c.dark);
    EXPECT_EQ(hex(t.top), c.top) << c.hue << c.dark;
    EXPECT_EQ(hex(t.bottom), c.bottom) << c.hue << c.dark;
    EXPECT_EQ(hex(t.base), c.base) << c.hue << c.dark;
  }
  // The band of yellows excludes its bounds.
  EXPECT_EQ(tile_colours(0.1, false).top, hsv(0.1, 0.5, 1.0));
  EXPECT_EQ(tile_colours(0.22, false).bottom, hsv(0.22, 0.82, 0.86));
}

TEST(Raster, ShapesCoverPixelCentresInsideTheirBoxes) {
  Image im(10, 6, 1);
  fill_rounded(im, {2, 1, 5, 3}, 0, {255});
  int n = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      bool in = x >= 2 && x <= 5 && y >= 1 && y <= 3;
      EXPECT_EQ(im.at(x, y)[0], in ? 255 : 0) << x << "," << y;
      n += in;
    }
  EXPECT_EQ(n, 12);
  Image ring(20, 20, 1);
  stroke_ellipse(ring, {0, 0, 19, 19}, 3, {255});
  EXPECT_EQ(ring.at(10, 1)[0], 255);
  EXPECT_EQ(ring.at(10, 10)[0], 0);
  EXPECT_EQ(ring.at(0, 0)[0], 0);
}

TEST(Raster, BlurKeepsFlatAreasAndSpreadsEdges) {
  Image flat(30, 30, 1, {90});
  gaussian_blur(flat, 5);
  EXPECT_EQ(flat, Image(30, 30, 1, {90}));
  Image step(40, 1, 1);
  for (int x = 20; x < 40; ++x) step.at(x, 0)[0] = 255;
  gaussian_blur(step, 3);
  EXPECT_GT(step.at(18, 0)[0], 0);
  EXPECT_LT(step.at(21, 0)[0], 255);
  EXPECT_EQ(step.at(0, 0)[0], 0);
  EXPECT_EQ(step.at(39, 0)[0], 255);
}

TEST(Raster, ResizeKeepsFlatColourAndReducesExactly) {
  Image im(40, 24, 3, {12, 200, 99});
  Image small = resize(im, 10, 6);
  EXPECT_EQ(small, Image(10, 6, 3, {12, 200, 99}));
  EXPECT_EQ(resize(im, 80, 48, Filter::Bicubic), Image(80, 48, 3, {12, 200, 99}));
  Image rgba(8, 8, 4, {255, 0, 0, 0});
  rgba.at(3, 3)[3] = 255;
  Image r = resize(rgba, 4, 4);
  EXPECT_EQ(r.at(1, 1)[0], 255);  // colour not darkened by transparent neighbours
}

TEST(Raster, CompositeAndChops) {
  Image a(1, 1, 3, {200, 100, 0}), b(1, 1, 3, {0, 100, 200}), m(1, 1, 1, {128});
  EXPECT_EQ(pixel(composite(a, b, m), 0, 0), (Rgb{100, 100, 100}));
  EXPECT_EQ(pixel(composite(a, b, Image(1, 1, 1, {255})), 0, 0), (Rgb{200, 100, 0}));
  EXPECT_EQ(multiply(Image(1, 1, 1, {200}), Image(1, 1, 1, {128})).px[0], 100);
  EXPECT_EQ(subtract(Image(1, 1, 1, {10}), Image(1, 1, 1, {30})).px[0], 0);
  EXPECT_EQ(pixel(blend(a, b, 0.75), 0, 0), (Rgb{50, 100, 150}));
}

namespace {

// What Tk's themed image element draws of im stretched over w x h with the border l, t, r, b:
// three stripes of three pieces each, every piece repeated from its top-left corner and the
// last copy clipped.
Image stretched(const Image& im, int l, int t, int r, int b, int w, int h) {
  Image out(w, h, im.channels, {7, 7, 7, 7});
  auto fill = [&](int sx, int sy, int sw, int sh, int dx, int dy, int dw, int dh) {
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    for (int x = dx; x < dx + dw; x += sw)
      for (int y = dy; y < dy + dh; y += sh)
        for (int j = 0; j < std::min(sh, dy + dh - y); ++j)
          for (int i = 0; i < std::min(sw, dx + dw - x); ++i)
            if (x + i < w && y + j < h) std::copy_n(im.at(sx + i, sy + j), im.channels, out.at(x + i, y + j));
  };
  auto stripe = [&](int sy, int sh, int dy, int dh) {
    fill(0, sy, l, sh, 0, dy, l, dh);
    fill(l, sy, im.w - l - r, sh, l, dy, w - l - r, dh);
    fill(im.w - r, sy, r, sh, w - r, dy, r, dh);
  };
  stripe(0, t, 0, t);
  stripe(t, im.h - t - b, t, h - t - b);
  stripe(im.h - b, b, h - b, b);
  return out;
}

// A picture in which every pixel differs from the others: a middle that is not alike throughout.
Image numbered(int w, int h) {
  Image im(w, h, 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = im.at(x, y);
      p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 40, p[3] = static_cast<std::uint8_t>(x * y);
    }
  return im;
}

}  // namespace

TEST(Raster, WidenedMiddleStretchesToTheSamePixels) {
  struct Case {
    int w, h, l, t, r, b;
  };
  for (const Case& c : {Case{7, 7, 3, 3, 3, 3},      // a middle of one pixel
                        Case{48, 48, 19, 19, 19, 10},  // ten by nineteen, unequal borders
                        Case{20, 9, 4, 4, 4, 4},       // one row high, twelve wide
                        Case{40, 40, 2, 2, 2, 2}}) {    // already wide enough: kept
    const Image im = numbered(c.w, c.h);
    const Image wide = widen_middle(im, c.l, c.t, c.r, c.b, 32, 32);
    // The middle repeated whole up to 32 or more; one of 32 or more kept.
    auto middle = [](int m) { return m >= 32 ? m : (32 + m - 1) / m * m; };
    EXPECT_EQ(wide.w, c.l + middle(c.w - c.l - c.r) + c.r) << c.w;
    EXPECT_EQ(wide.h, c.t + middle(c.h - c.t - c.b) + c.b) << c.w;
    for (int W : {c.l + c.r - 1, c.w, c.w + 1, 3 * c.w + 5, 131}) {
      for (int H : {c.t + c.b, c.h, 2 * c.h + 3, 97}) {
        ASSERT_EQ(stretched(wide, c.l, c.t, c.r, c.b, W, H), stretched(im, c.l, c.t, c.r, c.b, W, H))
            << c.w << "x" << c.h << " over " << W << "x" << H;
      }
    }
  }
  // A negative border leaves its axis alone; an empty middle leaves the picture as it is.
  const Image im = numbered(7, 5);
  const Image across = widen_middle(im, 3, -1, 3, -1, 32, 32);
  EXPECT_EQ(across.h, 5);
  EXPECT_EQ(across.w, 3 + 32 + 3);
  EXPECT_EQ(widen_middle(im, 4, 2, 3, 3, 32, 32), im);
  // Columns and rows asked for apart: a middle of one pixel each way to 256 by 32.
  const Image dot = numbered(7, 7);
  const Image wider = widen_middle(dot, 3, 3, 3, 3, 256, 32);
  EXPECT_EQ(wider.w, 3 + 256 + 3);
  EXPECT_EQ(wider.h, 3 + 32 + 3);
  ASSERT_EQ(stretched(wider, 3, 3, 3, 3, 300, 50), stretched(dot, 3, 3, 3, 3, 300, 50));
}

TEST(Shapes, PanelSizesAndRadius) {
  EXPECT_EQ(draw_panel(0.5, 20.9, 4, kBlue, kSurface).w, 1);
  EXPECT_EQ(draw_panel(0.5, 20.9, 4, kBlue, kSurface).h, 20);
  Image pill = draw_panel(40, 24, 100, kBlue, kSurface);
  EXPECT_EQ(pixel(pill, 0, 0), kSurface);     // round end
  EXPECT_EQ(pixel(pill, 20, 0), kBlue);       // straight top
  EXPECT_NEAR(pixel(pill, 0, 12)[0], kBlue[0], 2);  // middle of the round end
  Image square = draw_panel(40, 24, -5, kBlue, kSurface);
  EXPECT_EQ(pixel(square, 0, 0), kBlue);
  // No shadow: what lies outside the shape keeps the surface exactly.
  PanelStyle inset;
  inset.inset = 4;  // beyond the reach of the reduction filter's ringing
  Image in = draw_panel(30, 20, 4, kBlue, kSurface, inset);
  EXPECT_EQ(pixel(in, 0, 10), kSurface);
  EXPECT_EQ(pixel(in, 15, 0), kSurface);
  EXPECT_EQ(pixel(in, 15, 10), kBlue);
  inset.shadow = 0.5;
  Image sh = draw_panel(30, 20, 4, kBlue, kSurface, inset);
  EXPECT_LT(pixel(sh, 15, 19)[0], kSurface[0]);  // darker below the shape
  EXPECT_EQ(pixel(sh, 15, 10), kBlue);
}

TEST(Shapes, PanelOutlineWidthRoundsHalfToEven) {
  auto width_at = [](double w) {
    PanelStyle st;
    st.outline = Rgb{0, 0, 0}, st.width = w;
    Image big = draw_panel(20, 20, 0, kWhite, kWhite, st);
    return big.at(10, 0)[0];
  };
  EXPECT_LT(width_at(1.0), 30);     // 4 supersampled pixels: one full pixel of outline
  EXPECT_EQ(width_at(0.1), 255);    // rounds to no outline at all
  EXPECT_GT(width_at(0.625), 100);  // 2 supersampled pixels: half a pixel of outline
  EXPECT_LT(width_at(0.625), 200);
}

TEST(Shapes, GlassBodyRimAndHalo) {
  GlassStyle flat;
  flat.lift = 0, flat.rim = 0;
  Image g = draw_glass(24, 24, 6, kBlue, kSurface, flat);
  for (int y = 3; y < 21; ++y) EXPECT_EQ(pixel(g, 12, y), kBlue) << y;
  Image plain = draw_glass(24, 24, 6, kBlue, kSurface);
  EXPECT_GT(pixel(plain, 12, 0)[0], pixel(plain, 12, 12)[0]);  // rim light on top
  EXPECT_LT(pixel(plain, 12, 23)[0], kBlue[0]);                // deeper bottom
  GlassStyle glow;
  glow.inset = 5, glow.glow = Rgb{255, 0, 0};
  Image gl = draw_glass(30, 30, 6, kBlue, kSurface, glow);
  EXPECT_GT(pixel(gl, 15, 27)[0] - pixel(gl, 15, 27)[2], 0);  // reddish halo below
  glow.spread = 0;
  Image hidden = draw_glass(30, 30, 6, kBlue, kSurface, glow);
  EXPECT_EQ(pixel(hidden, 15, 29), kSurface);
  EXPECT_EQ(draw_glass(-3, 0, 4, kBlue, kSurface).w, 1);
  GlassStyle sheen;
  sheen.sheen = 1, sheen.rim = 0, sheen.lift = 0;
  Image s = draw_glass(20, 40, 4, kBlue, kSurface, sheen);
  EXPECT_GT(pixel(s, 10, 0)[0], 245);
  EXPECT_EQ(pixel(s, 10, 30), kBlue);
}

TEST(Shapes, SwitchPlacesKnobAndGap) {
  Rgb track{0x34, 0xC7, 0x59}, knob{255, 255, 255};
  Image on = draw_switch(36, 20, true, track, knob, kSurface);
  Image off = draw_switch(36, 20, false, track, knob, kSurface);
  EXPECT_EQ(on.w, 36);
  EXPECT_EQ(pixel(on, 26, 8), knob);
  EXPECT_EQ(pixel(off, 10, 8), knob);
  EXPECT_NE(pixel(on, 10, 8), knob);
  // The off track is flat: away from the knob and the ends it is one colour.
  EXPECT_EQ(pixel(off, 26, 2), pixel(off, 26, 17));
  Image gap = draw_switch(36, 20, true, track, knob, kSurface, Rgb{0, 0, 0}, 8);
  EXPECT_EQ(gap.w, 44);
  EXPECT_TRUE(all_of_colour(gap, 36, 44, kSurface));
  EXPECT_LT(pixel(gap, 18, 0)[1], 30);  // one-pixel ring following the pill
  // Square: the knob sits at the same place on and off; track = surface shows just the knob.
  for (bool state : {true, false}) {
    Image sq = draw_switch(20, 20, state, kSurface, Rgb{200, 0, 0}, kSurface);
    EXPECT_EQ(pixel(sq, 10, 9), (Rgb{200, 0, 0}));
    EXPECT_EQ(pixel(sq, 0, 0), kSurface);
  }
}

TEST(Shapes, RadioMarks) {
  Rgb accent{0x38, 0x74, 0xD8}, ring{0x80, 0x80, 0x80};
  Image on = draw_radio(17, true, accent, ring, kWhite, kSurface);
  EXPECT_EQ(pixel(on, 8, 8), kWhite);
  EXPECT_EQ(pixel(on, 8, 2), accent);
  EXPECT_EQ(pixel(on, 0, 0), kSurface);
  EXPECT_EQ(on, draw_radio(17, true, accent, {1, 2, 3}, {4, 5, 6}, kSurface));
  Image off = draw_radio(17, false, accent, ring, kWhite, kSurface);
  EXPECT_EQ(pixel(off, 8, 8), kWhite);
  EXPECT_EQ(off, draw_radio(17, false, {9, 9, 9}, ring, kWhite, kSurface));
  Image gap = draw_radio(17, false, accent, ring, kWhite, kSurface, 6);
  EXPECT_EQ(gap.w, 23);
  EXPECT_TRUE(all_of_colour(gap, 17, 23, kSurface));
}

TEST(Shapes, SearchGlassStaysPutAcrossWidths) {
  Rgb glyph{0x55, 0x55, 0x55};
  Image a = draw_search(120, 28, kWhite, kSurface, glyph), b = draw_search(200, 28, kWhite, kSurface, glyph);
  for (int y = 0; y < 28; ++y)
    for (int x = 0; x < 26; ++x) ASSERT_EQ(pixel(a, x, y), pixel(b, x, y)) << x << "," << y;
  EXPECT_LT(std::min(pixel(a, 14, 8)[0], pixel(a, 14, 9)[0]), 200);  // the lens ring, above the middle
  EXPECT_GT(pixel(a, 14, 13)[0], 240);                                // open lens
  EXPECT_EQ(draw_search(40, 4, kWhite, kSurface, glyph).h, 4);
}

TEST(Shapes, ChevronPointsDown) {
  Rgb ink{0, 0, 0};
  Image c = draw_chevron(20, 20, ink, kWhite);
  EXPECT_LT(pixel(c, 10, 12)[0], 128);  // the tip
  EXPECT_EQ(pixel(c, 10, 7), kWhite);   // open above the tip
  EXPECT_EQ(pixel(c, 2, 2), kWhite);
  EXPECT_EQ(draw_chevron(24, 20, ink, kWhite).w, 24);
  EXPECT_EQ(draw_chevron(20, 20, kWhite, kWhite), Image(20, 20, 3, {255, 255, 255}));
}

TEST(Shapes, WhiteGlyphOpacity) {
  struct Case {
    Colour in;
    int alpha;
  };
  for (const Case& c : {Case{{0, 0, 0, 255}, 255}, Case{{255, 255, 255, 255}, 81}, Case{{128, 128, 128, 255}, 197},
                        Case{{64, 64, 64, 255}, 255}, Case{{200, 200, 200, 255}, 128}, Case{{255, 0, 0, 255}, 255},
                        Case{{0, 0, 255, 255}, 255}, Case{{0, 255, 0, 255}, 145}, Case{{255, 255, 255, 128}, 40},
                        Case{{30, 60, 90, 0}, 0}}) {
    Image px = whiten(Image(1, 1, 4, c.in));
    EXPECT_EQ(px.at(0, 0)[3], c.alpha) << c.in[0] << "," << c.in[1] << "," << c.in[2] << "," << c.in[3];
    EXPECT_EQ(px.at(0, 0)[0], 255);
  }
}

TEST(Shapes, IconTileGeometry) {
  EXPECT_EQ(glyph_edge(40, 0.7), 28);
  EXPECT_EQ(glyph_edge(30, 0.7), 21);
  EXPECT_EQ(glyph_edge(5, 0.1), 4);
  Image glyph(28, 28, 4, {255, 255, 255, 255});
  Image tile = draw_icon_tile(glyph, 40, 0.6, kSurface, false);
  EXPECT_EQ(tile.w, 40);
  EXPECT_EQ(pixel(tile, 6, 6), kWhite);    // the glyph's top-left corner at offset 6
  EXPECT_EQ(pixel(tile, 33, 33), kWhite);
  EXPECT_NE(pixel(tile, 5, 20), kWhite);   // the gradient beside it
  EXPECT_EQ(pixel(tile, 0, 0), kSurface);
  Image one = draw_icon_tile(Image(4, 4, 4), 1, 0.6, kSurface, false);
  EXPECT_EQ(one.w, 1);
}

TEST(Png, WritesAReadableFileAndBase64) {
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foobar"), "Zm9vYmFy");
  std::string png = png_bytes(Image(2, 2, 3, {1, 2, 3}));
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // The IEND chunk with its fixed check value ends the file.
  EXPECT_EQ(png.substr(png.size() - 12), std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12));
}

// Reads back a PNG of stored deflate blocks: the pixel rows and whether every length,
// block header and the Adler-32 sum agree.
static bool read_stored_png(const std::string& png, int w, int h, int channels, std::vector<std::uint8_t>& px) {
  auto be32 = [&](size_t at) {
    return (std::uint32_t(std::uint8_t(png[at])) << 24) | (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[at + 2])) << 8) | std::uint32_t(std::uint8_t(png[at + 3]));
  };
  std::string z;
  for (size_t at = 8; at + 8 <= png.size();) {
    std::uint32_t n = be32(at);
    std::string type = png.substr(at + 4, 4);
    if (type == "IHDR" && (be32(at + 8) != std::uint32_t(w) || be32(at + 12) != std::uint32_t(h))) return false;
    if (type == "IDAT") z += png.substr(at + 8, n);
    at += 12 + n;
  }
  std::string raw;
  size_t pos = 2;
  for (bool last = false; !last;) {
    last = z[pos] & 1;
    size_t n = std::uint8_t(z[pos + 1]) | (std::uint8_t(z[pos + 2]) << 8);
    size_t nn = std::uint8_t(z[pos + 3]) | (std::uint8_t(z[pos + 4]) << 8);
    if ((n ^ 0xFFFF) != nn) return false;
    raw += z.substr(pos + 5, n);
    pos += 5 + n;
  }
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  if (((std::uint32_t(std::uint8_t(z[pos])) << 24) | (std::uint32_t(std::uint8_t(z[pos + 1])) << 16) |
       (std::uint32_t(std::uint8_t(z[pos + 2])) << 8) | std::uint8_t(z[pos + 3])) != ((b << 16) | a))
    return false;
  size_t row = size_t(w) * channels;
  if (raw.size() != (row + 1) * h) return false;
  for (int y = 0; y < h; ++y) px.insert(px.end(), raw.begin() + y * (row + 1) + 1, raw.begin() + (y + 1) * (row + 1));
  return true;
}

TEST(Png, LargePicturesSpanSeveralBlocks) {
  Image im(300, 100, 3);  // 90 kB of rows: two stored blocks
  for (size_t i = 0; i < im.px.size(); ++i) im.px[i] = static_cast<std::uint8_t>(i * 7 % 251);
  std::vector<std::uint8_t> back;
  ASSERT_TRUE(read_stored_png(png_bytes(im), 300, 100, 3, back));
  EXPECT_EQ(back, im.px);
  Image rgba(5, 3, 4, {10, 20, 30, 128});
  back.clear();
  ASSERT_TRUE(read_stored_png(png_bytes(rgba), 5, 3, 4, back));
  EXPECT_EQ(back, rgba.px);
}
