// The loading screen: a borderless 600 x 400 window with the logo, version, tagline, a rolling
// opening line, the status line and rainbow progress bar, and an optional tip. It is driven
// before the main loop runs: it repaints, serves its timer and sees clicks only inside step
// and close. A click cuts the minimum display time short.
#include <algorithm>
#include <cmath>

#include "splash.hpp"

using namespace kx::py;

namespace kx::splash {

namespace {

// Draws the Splash window and runs it from the caller's own calls. __init__ builds the canvas,
// starts the _roll timer and paints once; the caller then reports stages through step and finishes
// with close. Canvas item ids kept on the instance (credit, status, bar_items) let later calls
// change what was drawn before. A click sets skipped through _skip, and the wait loop in close
// reads it. font serves the credits roll as well.
constexpr long long W = 600, H = 400;
constexpr int SEGMENTS = 60;

// Calls Python's str.format with a keyword named at run time: pattern "Version {v}", key "v" and
// value "2.1" give "Version 2.1". A translated pattern must keep the same placeholder name, or
// format raises KeyError.
Obj fmt(const std::string& pattern, const char* key, const Obj& value) {
  return str(pattern).attr("format")(starstar([&] {
    Obj kw = dict();
    kw.set_item(key, value);
    return kw;
  }()));
}

Obj method(const Obj& self, const char* name) { return self.attr(name); }

}  // namespace

Obj font(long long size, bool bold) {
  // The named font belongs to a Tk interpreter, so a root window must exist before this is called.
  Obj family = import("tkinter.font").attr("nametofont")("TkDefaultFont").attr("actual")("family");
  if (bold) return tuple({family, integer(size), str("bold")});
  return tuple({family, integer(size)});
}

void add_loading(Module& m) {
  m.def(
      "_font", "size: int, bold: bool = False",
      [](Args& a) { return font(a["size"].as<long long>(), a["bold"].truthy()); },
      "A Tk font description in the family of TkDefaultFont: (family, size[, 'bold']).");

  Class c(m, "Splash", {}, "The loading screen shown while the program starts.");
  c.attr("NAVY", "#23284C");
  c.attr("SOFT", "#C9CCE6");
  c.attr("PALE", "#9AA0C8");

  c.def(
      "__init__", "self, root, version, show_tip=True, minimum=0.9",
      [](Args& a) -> Obj {
        Obj self = a.self(), root = a["root"], tk = gui::tk(), mod = a.module();
        Obj rainbow = import("kelmora.gui.toolbar").attr("rainbow");
        self.setattr("root", root);
        // Taken before anything is built, so the time spent on building the window and loading the
        // program counts towards the minimum.
        self.setattr("t0", import("time").attr("time")());
        self.setattr("minimum", a["minimum"]);
        self.setattr("skipped", false_());
        self.setattr("_rainbow", rainbow);
        Obj win = tk.attr("Toplevel")(root);
        self.setattr("win", win);
        win.attr("overrideredirect")(true);
        long long sw = win.attr("winfo_screenwidth")().as<long long>();
        long long sh = win.attr("winfo_screenheight")().as<long long>();
        // Centred across and a third of the spare height down: a 1920 x 1080 screen gives x = 1320
        // / 2 = 660 and y = 680 / 3 = 226, rounded down. On a screen smaller than the window the
        // offset turns negative and the text reads like "+-50", which Tk accepts.
        win.attr("geometry")(std::to_string(W) + "x" + std::to_string(H) + "+" + std::to_string(kx::parity::floor_div(sw - W, 2LL)) +
                             "+" + std::to_string(kx::parity::floor_div(sh - H, 3LL)));
        Obj navy = self.attr("NAVY"), soft = self.attr("SOFT"), pale = self.attr("PALE");
        Obj cv = tk.attr("Canvas")(win, "width"_a = W, "height"_a = H, "highlightthickness"_a = 0, "bg"_a = navy);
        cv.attr("pack")("fill"_a = "both", "expand"_a = true);
        self.setattr("canvas", cv);
        Obj imgs = list();
        // Tk drops an image once its PhotoImage object is collected, even while a canvas shows it.
        // This list keeps the references, and the appends below reach it because it is the same
        // list object.
        self.setattr("_imgs", imgs);
        Obj icon_dir = mod.attr("ICON_DIR");
        struct Art {
          const char* file;
          long long x, y;
        };
        // Later canvas items lie above earlier ones, so the background picture has to come before
        // the logo, and both before the texts.
        for (const Art& art : {Art{"splash.png", 0, 0}, Art{"logo_wide_clear_dark.png", 30, 30}}) {
          bool ok = gui::tcl_guard([&] {
            Obj img = tk.attr("PhotoImage")("master"_a = win,
                                            "file"_a = import("os.path").attr("join")(icon_dir, art.file));
            append(imgs, img);
            cv.attr("create_image")(art.x, art.y, "image"_a = img, "anchor"_a = "nw");
          });
          if (!ok && std::string(art.file).rfind("logo", 0) == 0)
            cv.attr("create_text")(30, 60, "text"_a = "KELMORA", "anchor"_a = "w", "fill"_a = "#FFFFFF",
                                   "font"_a = font(30, true));
        }
        cv.attr("create_text")(W - 26, 34, "anchor"_a = "ne", "fill"_a = soft, "font"_a = font(9),
                               "text"_a = fmt(gui::tr("Version {v}"), "v", a["version"]));
        cv.attr("create_text")(32, 206, "anchor"_a = "w", "fill"_a = "#FFFFFF", "font"_a = font(13, true),
                               "text"_a = gui::tr("Structural, thermal and fluid simulation"));
        cv.attr("create_text")(32, 230, "anchor"_a = "w", "fill"_a = soft, "font"_a = font(10),
                               "text"_a = fmt(gui::tr("Created by {name}"), "name", mod.attr("AUTHOR")));
        // Created empty; the first _roll call below fills it in, so the item must exist before
        // that call.
        self.setattr("credit",
                     cv.attr("create_text")(32, 256, "anchor"_a = "w", "fill"_a = pale, "font"_a = font(10), "text"_a = ""));
        self.setattr("status", cv.attr("create_text")(32, 290, "anchor"_a = "w", "fill"_a = soft, "font"_a = font(9),
                                                      "text"_a = gui::tr("Starting ...")));
        // The same rectangle as the dark trough drawn next, 536 pixels wide. step reads it back to
        // place the coloured part, so the two must change together.
        self.setattr("bar_box", tuple({integer(32), integer(302), integer(W - 32), integer(308)}));
        cv.attr("create_rectangle")(32, 302, W - 32, 308, "fill"_a = "#323866", "outline"_a = "");
        self.setattr("bar_items", list());
        if (a["show_tip"].truthy()) {
          Obj tip = gui::tr(import("random").attr("choice")(mod.attr("TIPS")));
          cv.attr("create_text")(32, 330, "anchor"_a = "nw", "fill"_a = rainbow(0.62), "font"_a = font(9, true),
                                 "text"_a = gui::tr("Tip"));
          // Chinese and Japanese broken by their own rules, not Tk's.
          Obj shown = gui::widgets().attr("wrap_text")(
              tip, import("tkinter.font").attr("Font")("root"_a = cv, "font"_a = font(9)), static_cast<long long>(W * 0.55));
          cv.attr("create_text")(32, 348, "anchor"_a = "nw", "fill"_a = "#FFFFFF", "font"_a = font(9), "text"_a = shown,
                                 "width"_a = W * 0.55);
        }
        cv.attr("create_text")(W - 26, 52, "anchor"_a = "ne", "fill"_a = pale, "font"_a = font(9),
                               "text"_a = gui::tr("Click to continue"));
        gui::bind(win, "<Button-1>", method(self, "_skip"));
        // A click on the canvas can reach the window's binding too. _skip only sets a flag, so
        // running twice changes nothing.
        gui::bind(cv, "<Button-1>", method(self, "_skip"));
        // _roll reads this counter, so it has to be set first. That first call also sets _job,
        // which close needs.
        self.setattr("_credit_i", 0LL);
        self.attr("_roll")();
        win.attr("lift")();
        // No main loop is running yet, so the window appears only when events are processed here.
        win.attr("update")();
        return none();
      },
      "Builds and shows the loading window over root; version is shown at the top right, a\n"
      "random tip when show_tip, and close() keeps it up for at least minimum seconds.");

  c.def(
      "_skip", "self, _=None",
      [](Args& a) -> Obj {
        a.self().setattr("skipped", true_());
        return none();
      },
      "A click on the screen: close() no longer waits.");

  c.def(
      "_roll", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), win = self.attr("win");
        if (!win.attr("winfo_exists")().truthy()) return none();
        Obj opening = a.module().attr("OPENING");
        long long i = self.attr("_credit_i").as<long long>();
        long long n = opening.len();
        self.attr("canvas").attr("itemconfigure")(self.attr("credit"),
                                                  "text"_a = gui::tr(opening[kx::py::mod(integer(i), integer(n))]));
        self.setattr("_credit_i", i + 1);
        // Each call replaces the id of the timer that has just fired, so _job names the one still
        // pending.
        self.setattr("_job", gui::after(win, 650, self.attr("_roll")));
        return none();
      },
      "Shows the next opening line and schedules the one after it.");

  c.def(
      "step", "self, text, percent",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::tcl_guard([&] {
          Obj cv = self.attr("canvas");
          cv.attr("itemconfigure")(self.attr("status"), "text"_a = a["text"]);
          // The bar is redrawn in full at each stage; without this the old rectangles would pile
          // up on the canvas.
          for (const Obj& item : to_vector(self.attr("bar_items"))) cv.attr("delete")(item);
          Obj box = self.attr("bar_box");
          double x0 = to_float(box[0]), y0 = to_float(box[1]), x1 = to_float(box[2]), y1 = to_float(box[3]);
          double p = to_float(a["percent"]);
          // NaN counts as 0 and anything outside 0 to 100 is clamped. With the box from 32 to 568,
          // 25 percent gives fx = 32 + 536 * 0.25 = 166.
          p = std::isnan(p) ? 0.0 : std::max(0.0, std::min(p, 100.0));
          double fx = x0 + (x1 - x0) * p / 100.0;
          Obj items = list(), rainbow = self.attr("_rainbow");
          // The whole colour range is squeezed into the filled part, from 0 at the first segment
          // to 1 at the last. At 50 percent each of the 60 segments advances 268 / 60, about 4.5
          // pixels; the extra pixel of width overlaps the next one and hides gaps from rounding.
          for (int k = 0; k < SEGMENTS; ++k)
            append(items, cv.attr("create_rectangle")(x0 + (fx - x0) * k / SEGMENTS, y0,
                                                      x0 + (fx - x0) * (k + 1) / SEGMENTS + 1, y1,
                                                      "fill"_a = rainbow(double(k) / (SEGMENTS - 1)), "outline"_a = ""));
          self.setattr("bar_items", items);
          // Besides repainting, this lets a due _roll timer and waiting clicks run.
          self.attr("win").attr("update")();
        });
        return none();
      },
      "Shows a loading stage: text on the status line, percent (0 to 100) on the bar; repaints.");

  c.def(
      "close", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), win = self.attr("win"), time = import("time");
        gui::tcl_guard([&] {
          double minimum = to_float(self.attr("minimum")), t0 = to_float(self.attr("t0"));
          // If loading already took longer than the minimum, the loop does not run at all.
          // Otherwise update lets a click set skipped, which is noticed within about one sleep of
          // 0.03 s.
          while (!self.attr("skipped").truthy() && to_float(time.attr("time")()) - t0 < minimum) {
            win.attr("update")();
            time.attr("sleep")(0.03);
          }
          // Cancelled before the fade, whose update calls could otherwise still run _roll.
          win.attr("after_cancel")(self.attr("_job"));
          // Seven steps of opacity from 6/6 down to 0, about 0.11 s of sleep in all.
          for (int k = 6; k >= 0; --k) {
            win.attr("attributes")("-alpha", k / 6.0);
            win.attr("update")();
            time.attr("sleep")(0.016);
          }
        });
        // Guarded separately, so the window is still destroyed when the wait or the fade has
        // failed.
        gui::tcl_guard([&] { win.attr("destroy")(); });
        return none();
      },
      "Keeps the screen up for its minimum time unless clicked, fades it out and destroys it.");
  c.finish();
}

}  // namespace kx::splash
