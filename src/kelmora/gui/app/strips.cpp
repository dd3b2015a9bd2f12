// The strips that folded side panels leave at the window's edges: the navigator's with an
// unfold button and a tile per workflow step (status dot, current step lit, a click opens the
// step), the inspector's with an unfold button and the current step's tile and name.
#include <cmath>

#include "app.hpp"

using namespace kx::py;

namespace kx::app {
namespace {

// Rounds a scaled length down to whole pixels: 10 at a factor of 1.25 is 12.5 and gives 12.
long long floor_px(double n, double f) { return static_cast<long long>(std::floor(n * f)); }

// Worked out once per draw and shared by both strips: f is the pixel factor, T the side of a
// tile's slot in whole pixels. Only the inspector's strip writes text, so only it uses bold.
struct StripLook {
  double f;
  bool dark;
  Obj bold;
  double T;
};

// The step's tile image, or a flat rounded tile in its hue.
void draw_tile(const Obj& self, const Obj& canvas, const StripLook& look, const Obj& step_icon, double hue, double cx,
               double cy, const Obj& surface, const Obj& tags) {
  Obj m = mod();
  // The tile fills 86 percent of its slot: with T = 28 it is 24.08 wide, which leaves about 2
  // pixels on each side. draw_strips repeats this ratio to place the status dot, so the two must
  // change together.
  double t = 0.86 * look.T;
  // A window without step_tile, or a step_tile that returns None, leads to the flat tile below.
  Obj img = self.attr_or("step_tile", none()).is_none() ? none() : self.attr("step_tile")(step_icon, t, hue, surface);
  if (!img.is_none()) {
    canvas.attr("create_image")(cx, cy, "image"_a = img, "tags"_a = tags);
    return;
  }
  Obj fill = look.dark ? m.attr("hue_colour")(hue, 0.55, 0.55) : m.attr("hue_colour")(hue, 0.3, 1.0);
  m.attr("round_rect")(canvas, cx - t / 2, cy - t / 2, cx + t / 2, cy + t / 2, 6 * look.f, "fill"_a = fill, "outline"_a = "",
                       "tags"_a = tags);
}

// The index wraps round, so a hue list shorter than the step list repeats its colours instead of
// running past its end: with 5 hues, step 6 takes hue 1.
Obj hue_of(long long i) {
  Obj hues = mod().attr("STEP_HUES");
  return hues[static_cast<long long>(i % hues.len())];
}

}  // namespace

void add_strips(Class& c) {
  c.def(
      "_place_strips", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // AttributeError covers a window whose strips or panes are not set yet, TclError a widget
        // that is already destroyed. In both cases there is nothing to place, and drawing is
        // skipped too.
        Obj skipped = tuple({import("tkinter").attr("TclError"), builtin("AttributeError")});
        try {
          struct Triple {
            Obj strip;
            bool folded;
            const char* edge;
          };
          // A strip stands in for its panel, so folded is the opposite of the panel's shown
          // variable.
          std::vector<Triple> triples = {{self.attr("side_strip"), !self.attr("side_shown")().truthy(), "left"},
                                         {self.attr("inspector_strip"), !self.attr("inspector_shown")().truthy(), "right"}};
          for (const Triple& t : triples) {
            // Only a strip whose state differs from the wanted one is touched, so a repeated call
            // changes no layout. The strip is packed before main_pane because pack hands out space
            // in packing order, and the strip needs its edge before the pane takes the rest.
            bool packed = managed(t.strip);
            if (t.folded && !packed)
              t.strip.attr("pack")("side"_a = t.edge, "fill"_a = "y", "before"_a = self.attr("main_pane"));
            else if (!t.folded && packed)
              t.strip.attr("pack_forget")();
          }
        } catch (const error_already_set&) {
          if (clear_error_if(skipped)) return none();
          throw;
        }
        // Drawing comes after packing because draw_strips passes over a strip that is not managed.
        self.attr("draw_strips")();
        return none();
      },
      "Shows the strip of each folded side panel at its edge and removes the others, then draws them.");

  c.def(
      "draw_strips", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), m = mod();
        // A call made before both canvases exist does nothing.
        if (!self.hasattr("side_strip") || !self.hasattr("inspector_strip")) return none();
        StripLook look;
        look.f = gui::px_factor();
        look.dark = equals(gui::pal().attr("get")("theme"), "dark");
        Obj fonts = self.attr_or("_rail_fonts", none());
        // The second of the rail's fonts is used when they are there, else Tk's default font in
        // bold.
        look.bold = (!fonts.is_none() && fonts.truthy()) ? fonts[1]
                                                         : tuple({str("TkDefaultFont"), integer(10), str("bold")});
        look.T = static_cast<double>(floor_px(28, look.f));
        const double f = look.f, T = look.T, t = 0.86 * T;
        Obj steps = m.attr("STEPS");
        std::string current = self.attr("step").as<std::string>();

        Obj s = self.attr("side_strip");
        if (managed(s)) {
          // The canvas is emptied first, so repeated draws do not pile up items. The tags keep
          // their names from draw to draw, and each new binding replaces the one before it.
          s.attr("delete")("all");
          double w = builtin("int")(s.attr("cget")("width")).as<long long>();
          // Tk reports a height of 1 for a window not laid out yet; the lower limit keeps the edge
          // line valid in any case.
          double h = std::max(1LL, s.attr("winfo_height")().as<long long>());
          s.attr("configure")("background"_a = gui::color_obj("nav"));
          s.attr("create_line")(w - 1, 0, w - 1, h, "fill"_a = gui::color_obj("line"));
          // y runs down the strip as the top of the next item. At a factor of 1 the button takes
          // 10 to 38, the line lies at 46, the first slot takes 54 to 82 and the second starts at
          // 90.
          double y = floor_px(10, f);
          self.attr("_strip_button")(s, w / 2, y + T / 2, T, "fold_right", "unfold",
                                     gui::tr("Show or hide the navigator (F9)"),
                                     gui::callable([self](const std::vector<Obj>&) -> Obj {
                                       self.attr("toggle_side_panel")(true);
                                       return none();
                                     }));
          y += T + floor_px(8, f);
          s.attr("create_line")(8 * f, y, w - 8 * f, y, "fill"_a = gui::color_obj("line"));
          y += floor_px(8, f);
          Obj statuses = self.attr("statuses")();
          long long i = 0;
          for (const Obj& step : to_vector(steps)) {
            std::vector<Obj> st = gui::unpack(step, 4);
            std::string key = st[0].as<std::string>();
            // One tag per step joins the ground, the tile and the dot, so the bindings below
            // answer over all of them.
            Obj tag = str("strip_" + key);
            double cy = y + T / 2;
            // A step that is not current still gets a rectangle, in the strip's own colour: it
            // can't be seen, but it makes the whole slot clickable, not just the tile.
            bool lit = key == current;
            if (lit)
              m.attr("round_rect")(s, 3, cy - T / 2 - 3, w - 4, cy + T / 2 + 3, 7 * f, "fill"_a = gui::color_obj("sel"),
                                   "outline"_a = "", "tags"_a = tag);
            else
              s.attr("create_rectangle")(3, cy - T / 2 - 3, w - 4, cy + T / 2 + 3, "fill"_a = gui::color_obj("nav"),
                                         "outline"_a = "", "tags"_a = tag);
            Obj hue = hue_of(i);
            draw_tile(self, s, look, st[2], to_float(hue), w / 2, cy, gui::color_obj(lit ? "sel" : "nav"), tag);
            Obj status = statuses.attr("get")(st[0], "todo");
            const char* role = equals(status, "done") ? "ok" : equals(status, "stale") ? "warn" : equals(status, "running") ? "accent" : nullptr;
            if (role) {
              // The dot is centred one pixel inside the tile's upper right corner: for t = 24.08
              // that is 11.04 right of and above the tile's centre. Its outline in the strip's
              // colour sets it off from the tile.
              double bx = w / 2 + t / 2 - 1, by = cy - t / 2 + 1, r = 4 * f;
              s.attr("create_oval")(bx - r, by - r, bx + r, by + r, "fill"_a = gui::color_obj(role),
                                    "outline"_a = gui::color_obj("nav"), "tags"_a = tag);
            }
            Obj hint = str(gui::tr(st[1]).as<std::string>() + " (" + step_keys(i) + ")");
            // The callbacks run long after this loop has ended, so they hold their own references
            // to the key, the canvas and the hint.
            Obj key_obj = st[0];
            s.attr("tag_bind")(tag, "<Button-1>", gui::callable([self, key_obj](const std::vector<Obj>&) -> Obj {
                                 self.attr("go_step")(key_obj);
                                 return none();
                               }));
            s.attr("tag_bind")(tag, "<Enter>", gui::callable([self, s, hint](const std::vector<Obj>&) -> Obj {
                                 s.attr("configure")("cursor"_a = "hand2");
                                 self.attr("hint")(hint);
                                 return none();
                               }));
            s.attr("tag_bind")(tag, "<Leave>", gui::callable([self, s](const std::vector<Obj>&) -> Obj {
                                 s.attr("configure")("cursor"_a = "");
                                 self.attr("hint")("");
                                 return none();
                               }));
            y += T + floor_px(8, f);
            // i must advance with every step, since both the hue and the shortcut in the hint are
            // taken from it.
            ++i;
          }
        }

        Obj c = self.attr("inspector_strip");
        if (!managed(c)) return none();
        c.attr("delete")("all");
        double w = builtin("int")(c.attr("cget")("width")).as<long long>();
        double h = std::max(1LL, c.attr("winfo_height")().as<long long>());
        c.attr("configure")("background"_a = gui::color_obj("panel"));
        c.attr("create_line")(0, 0, 0, h, "fill"_a = gui::color_obj("line"));
        double y = floor_px(10, f);
        self.attr("_strip_button")(c, w / 2, y + T / 2, T, "fold_left", "unfold",
                                   gui::tr("Show or hide the inspector (Shift+F9)"), none());
        y += T + floor_px(10, f);
        // The place of the current step in STEPS gives its hue. A key that is not found leaves
        // index at 0, so the first step is drawn.
        long long index = 0, i = 0;
        std::vector<Obj> all = to_vector(steps);
        for (const Obj& step : all) {
          if (equals(gui::unpack(step, 4)[0], current.c_str())) {
            index = i;
            break;
          }
          ++i;
        }
        std::vector<Obj> st = gui::unpack(all.at(index), 4);
        // Here the tile's top lies at y itself, with no slot around it, so half of t and not of T
        // leads to the centre.
        double cy = y + t / 2;
        draw_tile(self, c, look, st[2], to_float(hue_of(index)), w / 2, cy, gui::color_obj("panel"), tuple({}));
        // Tk turns text counter-clockwise, so -90 makes the name read downwards. The anchor "w" is
        // the start of the text, which therefore begins a scaled 12 pixels below the tile and
        // grows away from it.
        c.attr("create_text")(w / 2, cy + t / 2 + floor_px(12, f), "text"_a = gui::tr(st[1]), "angle"_a = -90,
                              "anchor"_a = "w", "fill"_a = gui::color_obj("ink"), "font"_a = look.bold, "tags"_a = "name");
        Obj tip = str(gui::tr("Show or hide the inspector (Shift+F9)"));
        c.attr("tag_bind")("name", "<Enter>", gui::callable([self, tip](const std::vector<Obj>&) -> Obj {
                             self.attr("hint")(tip);
                             return none();
                           }));
        c.attr("tag_bind")("name", "<Leave>", gui::callable([self](const std::vector<Obj>&) -> Obj {
                             self.attr("hint")("");
                             return none();
                           }));
        return none();
      },
      "Draws the strips of the folded panels afresh.");
}

}  // namespace kx::app
