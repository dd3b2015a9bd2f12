// One choice card of the welcome window: frosted glass over the wallpaper (or a plain raised
// card with a tinted tile when there is none), its icon, title and explanation, lit while the
// pointer is over any of its items, and the choice it gives when clicked. Its images are made
// once; hovering only swaps them.
#include "welcome.hpp"

using namespace kx::py;

namespace kx::welcome {

namespace {

struct Hue {
  const char* key;
  int step;  // index into toolbar.STEP_HUES
};
const Hue HUES[] = {{"draw", 1}, {"import", 4}, {"example", 6}};

// Ties the card's colour to that of a toolbar step, so a change in STEP_HUES shows here too. A key
// without a row in HUES gets the fixed hue 0.6.
double card_hue(const Obj& key) {
  Obj hues = import("kelmora.gui.toolbar").attr("STEP_HUES");
  for (const Hue& h : HUES)
    if (equals(key, h.key)) return to_float(hues[h.step]);
  return 0.6;
}

}  // namespace

void add_cards(Class& c) {
  c.def(
      "_card", "self, key: str, icon: str, title: str, text: str, x: int, y: int, w: int, h: int",
      [](Args& a) -> Obj {
        using gui::px;
        Obj self = a.self(), cv = self.attr("canvas"), wall = self.attr("wall"), key = a["key"], icon = a["icon"];
        Obj skin = import("kelmora.gui.skin"), toolbar = import("kelmora.gui.toolbar");
        Obj card_photo = skin.attr("card_photo"), photo = skin.attr("photo");
        long long x = a["x"].as<long long>(), y = a["y"].as<long long>(), w = a["w"].as<long long>(),
                  h = a["h"].as<long long>();
        bool dark = equals(get(gui::pal(), "theme", str("")), "dark");
        double hue = card_hue(key);
        long long t = px(46), m = px(20);
        // Every canvas item of the card carries this tag, and the bindings at the end are made on
        // it. Each card needs its own key, since two with the same key would share their bindings.
        std::string tag = "card_" + key.str();
        Obj normal, lit, tile = none(), lit_tile = none();
        if (!wall.is_none()) {
          // With a wallpaper the icon, hue, margin and tile size go to _frosted_looks. The tile
          // variables stay None, so no separate tile or glyph is placed below.
          Obj tl = tuple({icon, floating(hue), integer(m), integer(t)});
          // The order matters: the first look is the resting card and the second, with the accent
          // colour, the lit one.
          Obj looks = list({tuple({floating(0.55), none(), tl}), tuple({floating(0.8), gui::color_obj("accent"), tl})});
          Obj made = a.module().attr("_frosted_looks")(wall, x, y, w, h, px(16), dark, looks);
          normal = self.attr("_keep")(made[0]);
          lit = self.attr("_keep")(made[1]);
        } else {
          Obj mix = gui::widgets().attr("_mix"), bg = gui::color_obj("bg"), panel = gui::color_obj("panel");
          normal = card_photo(w, h, bg, "master"_a = self);
          // F fills the lit card and is also passed for its tile, while the resting tile gets the
          // panel colour; each tile thus matches the card it lies on.
          Obj F = mix(panel, gui::color_obj("accent_soft"), dark ? 0.4 : 0.55);
          lit = card_photo(w, h, bg, "fill"_a = F, "outline"_a = mix(gui::color_obj("accent"), panel, 0.45),
                           "shadow"_a = 0.16, "master"_a = self);
          Obj T = toolbar.attr("hue_colour")(hue, dark ? 0.45 : 0.2, dark ? 0.52 : 1.0);
          tile = photo(t, t, px(12), T, panel, "master"_a = self);
          lit_tile = photo(t, t, px(12), T, F, "master"_a = self);
        }
        // An image may reach beyond the card on its left and top, and its offset says how far.
        // With x = 100 and an offset of 12 the image starts at 88, so the card itself still begins
        // at x. An image without an offset starts at x.
        auto off = gui::unpack(normal.attr_or("offset", tuple({integer(0), integer(0)})), 2);
        long long dx = off[0].as<long long>(), dy = off[1].as<long long>();
        Obj base = cv.attr("create_image")(x - dx, y - dy, "image"_a = normal, "anchor"_a = "nw", "tags"_a = tag);
        Obj tile_item = none();
        if (!tile.is_none()) {
          tile_item = cv.attr("create_image")(x + m, y + m, "image"_a = tile, "anchor"_a = "nw", "tags"_a = tag);
          // The icon set, its getter or the icon itself may be missing; the card then shows the
          // bare tile.
          Obj icons = gui::AppRef::of(self).icons_or(none());
          Obj get_icon = icons.is_none() ? none() : icons.attr_or("get", none());
          Obj glyph = get_icon.is_none() ? none() : get_icon(icon, "big"_a = true);
          if (!glyph.is_none())
            cv.attr("create_image")(x + m + t / 2.0, y + m + t / 2.0, "image"_a = glyph, "tags"_a = tag);
        }
        Obj f_card = self.attr("f_card");
        long long ty = y + m + t + px(14);
        // A title longer than the card (in some languages) wraps, and the text goes below it.
        // Chinese and Japanese are broken by their own rules first (Tk would leave "3D" alone).
        Obj wrap = gui::widgets().attr("wrap_text");
        // Tk's own width limit is set as well, so a line that wrap_text leaves too long is still
        // broken inside the margins.
        Obj title = cv.attr("create_text")(x + m, ty, "text"_a = wrap(a["title"], f_card, w - 2 * m), "anchor"_a = "nw",
                                           "fill"_a = gui::color_obj("ink"), "font"_a = f_card, "width"_a = w - 2 * m,
                                           "tags"_a = tag);
        // The height is known only after the title exists, as it depends on how many lines it
        // took. Without a bounding box the height of one line is used.
        Obj title_box = cv.attr("bbox")(title);
        const long long title_h = title_box.truthy() ? title_box[3].as<long long>() - title_box[1].as<long long>()
                                                     : f_card.attr("metrics")("linespace").as<long long>();
        cv.attr("create_text")(x + m, ty + title_h + px(4),
                               "text"_a = wrap(a["text"], self.attr("f_text"), w - 2 * m), "anchor"_a = "nw",
                               "fill"_a = gui::color_obj("muted"),
                               "font"_a = self.attr("f_text"), "width"_a = w - 2 * m, "tags"_a = tag);
        // Captures by value, because the bindings call it long after this method has returned. The
        // copies also keep the card and tile images alive: Tk drops a picture once its Python
        // object is gone, and the canvas item alone does not hold it.
        auto light = [=](bool on) {
          cv.attr("itemconfigure")(base, "image"_a = on ? lit : normal);
          if (!tile_item.is_none()) cv.attr("itemconfigure")(tile_item, "image"_a = on ? lit_tile : tile);
          cv.attr("configure")("cursor"_a = on ? "hand2" : "");
        };
        // Moving from one item of the card to another, say from the background to the title,
        // brings a leave and then an enter, so the card ends up lit again.
        cv.attr("tag_bind")(tag, "<Enter>", gui::callable([light](const std::vector<Obj>&) -> Obj {
                              light(true);
                              return none();
                            }, "light"));
        cv.attr("tag_bind")(tag, "<Leave>", gui::callable([light](const std::vector<Obj>&) -> Obj {
                              light(false);
                              return none();
                            }, "light"));
        // Bound to the tag like the others, so a click on the icon or the text counts as a click
        // on the card.
        cv.attr("tag_bind")(tag, "<Button-1>", gui::callable([self, key](const std::vector<Obj>&) -> Obj {
                              self.attr("_done")(key);
                              return none();
                            }));
        return none();
      },
      "Draws the choice card key at (x, y), w x h: icon tile, title and text; lit under the\n"
      "pointer, and a click chooses it.");
}

}  // namespace kx::welcome
