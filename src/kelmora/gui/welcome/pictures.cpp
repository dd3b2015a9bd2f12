// The welcome window's pictures, drawn with Pillow (imported at each call, so the module
// loads without it): the wallpaper of six blurred colour patches fading into the window's
// colour towards the bottom, and a card of frosted glass lying on it, with its shadow, top
// rim, hairline or outline, and an optional icon tile. Nothing is kept between calls.
#include <algorithm>
#include <cmath>

#include "welcome.hpp"

using namespace kx::py;

namespace kx::welcome {

namespace {

// Makes Pillow images for the window. The wallpaper is painted at a quarter of its size, blurred,
// scaled up and faded into the ground colour. Both card functions go through frost, which crops
// the wallpaper around the card, does the shared costly work once at triple size and then finishes
// one image per look. Each card image carries an attribute offset, which whoever places it must
// subtract from the card's position.
struct Spot {
  double x, y, hue;
};
// Centres are fractions of the wallpaper's width and height, so {0.8, 0.18} on a 200 x 150 picture
// lies at (160, 27). The order matters: each spot takes the next random number for its radius, and
// later ellipses cover earlier ones.
const Spot SPOTS[] = {{0.1, 0.15, 0.0}, {0.42, 0.05, 0.12}, {0.8, 0.18, 0.6},
                      {0.95, 0.7, 0.76}, {0.2, 0.8, 0.33},  {0.6, 0.65, 0.5}};

Obj skin(const char* name) { return import("kelmora.gui.skin").attr(name); }

Obj size(long long w, long long h) { return tuple({integer(w), integer(h)}); }

// A look-up table for Image.point on an 8-bit image.
Obj table(const std::function<long long(long long)>& f) {
  // Image.point wants one entry for each of the 256 grey levels, so f has to give a value from 0
  // to 255 for each of them.
  Obj out = list();
  for (long long v = 0; v < 256; ++v) append(out, integer(f(v)));
  return out;
}

Obj box(double l, double t, double r, double b) {
  return list({floating(l), floating(t), floating(r), floating(b)});
}

}  // namespace

Obj pil(const char* name) { return import((std::string("PIL.") + name).c_str()); }

namespace {

// One look of a card: how strongly its glass veils the wallpaper, its outline (None: the
// hairline) and its icon tile (None: none).
struct Look {
  double strength;
  Obj outline, tile;
};

// The card of frosted glass at (x, y), w x h with corner radius r, in each of its looks. The
// looks share the crop, its supersampled copy, the card's shape, its shadow, its blurred glass
// and its top rim, which take most of the time: each look is the image frosted() gives for it.
std::vector<Obj> frost(const Obj& wall, long long x, long long y, long long w, long long h, double r, bool dark,
                       const std::vector<Look>& looks) {
  Obj Image = pil("Image"), ImageChops = pil("ImageChops"), ImageDraw = pil("ImageDraw"), ImageFilter = pil("ImageFilter");
  auto blur = [&](double radius) { return ImageFilter.attr("GaussianBlur")(radius); };

  // The margin that shows the shadow: the corner radius, but at most 7 pixels, so r = 10 gives 7
  // and r = 4 gives 4.
  long long pad = static_cast<long long>(std::min(r, 7.0));
  long long ww = wall.attr("width").as<long long>(), wh = wall.attr("height").as<long long>();
  // Near an edge of the wallpaper the margin is cut short, so cx and cy below can be less than
  // pad: with pad 7, x = 28 gives cx = 7, but x = 3 gives cx = 3.
  long long x0 = std::max(x - pad, 0LL), y0 = std::max(y - pad, 0LL);
  long long x1 = std::min(x + w + pad, ww), y1 = std::min(y + h + pad, wh);
  Obj under = wall.attr("crop")(tuple({integer(x0), integer(y0), integer(x1), integer(y1)}));
  long long cx = x - x0, cy = y - y0;
  // ImageDraw does not smooth curved edges. The card is therefore drawn three times as large, and
  // the reduction at the end smooths it; lengths in pixels are multiplied by S until then.
  const long long S = 3;
  long long W = S * (x1 - x0), H = S * (y1 - y0);
  Obj big = under.attr("resize")(size(W, H), Image.attr("BICUBIC"));
  // Pillow counts the right and bottom coordinates as part of the shape, hence the - 1: cx = 7 and
  // w = 100 give 21 to 320, which is 300 pixels or 100 after the reduction.
  double l = double(cx * S), t = double(cy * S), rt = double((cx + w) * S - 1), bt = double((cy + h) * S - 1);
  double rr = r * S;
  auto grey = [&] { return Image.attr("new")("L", size(W, H), 0); };
  auto solid = [&](const Obj& c) { return Image.attr("new")("RGB", size(W, H), c); };
  auto rounded = [&](const Obj& img, double dy, long long value) {
    ImageDraw.attr("Draw")(img).attr("rounded_rectangle")(box(l, t + dy, rt, bt + dy), "radius"_a = rr, "fill"_a = value);
  };
  Obj mask = grey();
  rounded(mask, 0, 255);
  Obj sh = grey();
  // The shadow is the card's shape moved down 3 pixels and blurred, used as a mask for black.
  // Level 114 of 255 lets about 45 % black through at its darkest, level 40 about 16 %.
  rounded(sh, 3.0 * S, dark ? 114 : 40);
  sh = sh.attr("filter")(blur(6.0 * S));
  Obj shadowed = Image.attr("composite")(solid(tuple({integer(0), integer(0), integer(0)})), big, sh);
  Obj glass = big.attr("filter")(blur(10.0 * S));
  Obj veil = dark ? tuple({integer(28), integer(28), integer(32)}) : tuple({integer(255), integer(255), integer(255)});

  Obj rim = grey();
  rounded(rim, 1.5 * S, 255);
  // Taking away the same shape moved down by 1.5 pixels leaves a thin crescent along the top edge.
  // subtract stops at 0, so nothing appears along the bottom.
  rim = ImageChops.attr("subtract")(mask, rim).attr("filter")(blur(0.6 * S));
  double rim_share = dark ? 0.35 : 0.9;
  rim = rim.attr("point")(table([&](long long v) { return static_cast<long long>(v * rim_share); }));
  Obj white = tuple({integer(255), integer(255), integer(255)});

  std::vector<Obj> made;
  for (const Look& look : looks) {
    // The share of veil colour over the blurred wallpaper. Strength 0.55 gives 0.515 in the dark
    // and 0.67 in the light; the light share is capped at 0.92 so that some wallpaper still shows
    // through.
    double amount = dark ? 0.35 + 0.3 * look.strength : std::min(0.45 + 0.4 * look.strength, 0.92);
    Obj down = Image.attr("blend")(glass, solid(veil), amount);
    // Inside the mask the glass replaces the shadowed picture, so the shadow stays visible only
    // around the card. The rim and the outline must come after this step or the glass would cover
    // them.
    Obj out = Image.attr("composite")(down, shadowed, mask);
    out = Image.attr("composite")(solid(white), out, rim);
    // An empty outline counts as None and gets the hairline. The outline's width of 4.8 is cut to
    // 4 at triple size, about 1.3 pixels in the finished image.
    if (!look.outline.is_none() && look.outline.truthy()) {
      ImageDraw.attr("Draw")(out).attr("rounded_rectangle")(box(l, t, rt, bt), "radius"_a = rr,
                                                             "outline"_a = skin("_rgb")(look.outline),
                                                             "width"_a = static_cast<long long>(1.6 * S));
    } else {
      // The hairline is drawn on a mask of its own because drawing straight onto the RGB image
      // would be opaque. 255 / 12 gives 21, so about 8 % of the tone is laid on.
      Obj hair = grey();
      ImageDraw.attr("Draw")(hair).attr("rounded_rectangle")(box(l, t, rt, bt), "radius"_a = rr, "outline"_a = 255,
                                                              "width"_a = S);
      hair = hair.attr("point")(table([](long long v) { return v / 12; }));
      Obj tone = dark ? white : tuple({integer(0), integer(0), integer(0)});
      out = Image.attr("composite")(solid(tone), out, hair);
    }
    // From here on coordinates are in real pixels again, which is why the tile below uses cx and
    // cy without S.
    out = out.attr("resize")(under.attr("size"), Image.attr("LANCZOS"));

    if (!look.tile.is_none()) {
      auto parts = gui::unpack(look.tile, 4);
      Obj path = import("os.path").attr("join")(import("kelmora.gui.widgets").attr("ICON_DIR"),
                                                add(builtin("str")(parts[0]), str("_40.png")));
      // Without the icon's file the card is still made, only without its tile.
      if (import("os.path").attr("exists")(path).truthy()) {
        long long m = parts[2].as<long long>(), side = parts[3].as<long long>();
        long long sx = cx + m, sy = cy + m;
        long long ow = out.attr("width").as<long long>(), oh = out.attr("height").as<long long>();
        // Reads the glass colour just inside the tile's left edge at half its height, held within
        // the image because getpixel fails outside it. With sx = sy = 27 and side = 40 that is the
        // pixel (29, 47).
        Obj px = out.attr("getpixel")(
            tuple({integer(std::min(sx + 2, ow - 1)), integer(std::min(sy + kx::parity::floor_div(side, 2LL), oh - 1))}));
        Obj ground = mod(str("#%02X%02X%02X"), tuple({px[0], px[1], px[2]}));
        Obj img = skin("draw_icon_tile")(path, parts[3], parts[1], ground, dark, "glyph"_a = 0.62);
        // Pasted without a mask, the tile replaces all pixels under it, so it is given the sampled
        // ground to blend in with.
        out.attr("paste")(img, tuple({integer(sx), integer(sy)}));
      }
    }
    // Set last, because resize returns a new image that would not carry the attribute over.
    out.setattr("offset", tuple({integer(cx), integer(cy)}));
    made.push_back(out);
  }
  return made;
}

}  // namespace

void add_pictures(Module& m) {
  m.def(
      "wallpaper", "w: int, h: int, dark: bool, ground: str",
      [](Args& a) -> Obj {
        Obj Image = pil("Image"), ImageDraw = pil("ImageDraw"), ImageFilter = pil("ImageFilter");
        long long w = a["w"].as<long long>(), h = a["h"].as<long long>();
        bool dark = a["dark"].truthy();
        const long long k = 4;
        // A quarter of the size is enough for a picture that is blurred anyway; at least 8 pixels
        // are kept so that tiny sizes still work.
        long long sw = std::max(kx::parity::floor_div(w, k), 8LL), sh = std::max(kx::parity::floor_div(h, k), 8LL);
        Obj base = skin("_rgb")(a["ground"]);
        Obj img = Image.attr("new")("RGB", size(sw, sh), base);
        Obj draw = ImageDraw.attr("Draw")(img);
        // A fresh generator with a fixed seed on each call, so the same arguments give the same
        // patches.
        Obj rng = import("random").attr("Random")(87);
        Obj hue_colour = import("kelmora.gui.toolbar").attr("hue_colour");
        double s = dark ? 0.55 : 0.42, v = dark ? 0.55 : 1.0, big = double(std::max(sw, sh));
        for (const Spot& p : SPOTS) {
          double u = to_float(rng.attr("random")());
          Obj colour = hue_colour(p.hue, s, v);
          // The radius is 0.28 to 0.38 of the longer side: with big = 188 and u = 0.5 it is about
          // 62, and the ellipse is flattened to about 50 upwards and downwards. Parts outside the
          // picture are cut off.
          double rad = (0.28 + 0.1 * u) * big, cx = p.x * sw, cy = p.y * sh;
          draw.attr("ellipse")(box(cx - rad, cy - 0.8 * rad, cx + rad, cy + 0.8 * rad), "fill"_a = colour);
        }
        img = img.attr("filter")(ImageFilter.attr("GaussianBlur")(big * 0.16));
        Obj mix = Image.attr("blend")(Image.attr("new")("RGB", size(sw, sh), base), img, dark ? 0.45 : 0.55);
        mix = mix.attr("resize")(size(w, h), Image.attr("BICUBIC"));
        long long start = static_cast<long long>(h * 0.72);
        // One mask byte per row: 0 keeps the patches, higher values bring in the ground colour.
        // With h = 400 the fade starts at row 288, row 344 gets 127 and the last row 252.
        std::string column(static_cast<size_t>(std::max(h, 0LL)), '\0');
        for (long long y = start; y < h; ++y)
          column[y] = static_cast<char>(static_cast<long long>(
              255 * std::min(1.0, double(y - start) / double(std::max(h - start, 1LL)))));
        // The mask is built one pixel wide and stretched sideways, as its rows are uniform.
        Obj fade = Image.attr("frombytes")("L", size(1, h), Obj::steal(PyBytes_FromStringAndSize(column.data(), h)))
                       .attr("resize")(size(w, h));
        return Image.attr("composite")(Image.attr("new")("RGB", size(w, h), base), mix, fade);
      },
      "The welcome window's wallpaper, w x h pixels: six blurred colour patches over the window's\n"
      "colour ground (#RRGGBB), fading into it below 72 % of the height. Needs Pillow.");

  m.def(
      "frosted", "wall, x: int, y: int, w: int, h: int, r: float, dark: bool, strength: float = 0.55, "
                 "outline: str | None = None, tile=None",
      [](Args& a) -> Obj {
        return frost(a["wall"], a["x"].as<long long>(), a["y"].as<long long>(), a["w"].as<long long>(),
                     a["h"].as<long long>(), to_float(a["r"]), a["dark"].truthy(),
                     {Look{to_float(a["strength"]), a["outline"], a["tile"]}})
            .front();
      },
      "A card of frosted glass at (x, y), w x h with corner radius r, on the wallpaper wall, as\n"
      "an RGB image with its shadow margin; its attribute offset is where the card's corner lies\n"
      "in it. outline: a colour drawn instead of the hairline; tile: (icon, hue, m, t).");
  m.def(
      "_frosted_looks", "wall, x: int, y: int, w: int, h: int, r: float, dark: bool, looks",
      [](Args& a) -> Obj {
        std::vector<Look> looks;
        // The images come back in the order of the looks; the recent rows rely on it, taking the
        // first for rest and the second for hover.
        for (const Obj& look : to_vector(a["looks"])) {
          auto parts = gui::unpack(look, 3);
          looks.push_back(Look{to_float(parts[0]), parts[1], parts[2]});
        }
        Obj out = list();
        for (const Obj& img : frost(a["wall"], a["x"].as<long long>(), a["y"].as<long long>(), a["w"].as<long long>(),
                                    a["h"].as<long long>(), to_float(a["r"]), a["dark"].truthy(), looks))
          append(out, img);
        return out;
      },
      "The card of frosted() in each of its looks (strength, outline, tile), as a list of the\n"
      "images frosted() gives for them, made from one blurred glass and shadow.");
}

}  // namespace kx::welcome
