// The welcome window: heading, three choice cards, the recent projects, the start-up check
// box and the buttons Close and "Open a project ...". It is modal: run() waits until a
// choice (or None) closes it and returns that choice; _done writes the check box into the
// settings in memory, which App.start_window then saves.
#include <algorithm>

#include "welcome.hpp"

using namespace kx::py;

namespace kx::welcome {

namespace {

// Builds the window in one pass, from fonts and measured sizes to the canvas, wallpaper, cards,
// recent rows and button bar, an order in which later parts use what earlier ones stored on self.
// The buttons, the keys, a click on a recent row and the window's close box all end in _done,
// which stores the result and destroys the window. That ends the wait in run, which returns the
// result. Pillow images become Tk images through _keep, which holds them in _images.
Obj cb(std::function<Obj(const std::vector<Obj>&)> fn) { return gui::callable(std::move(fn)); }

// Gives one callable for both uses: Tk passes an event to a binding and nothing to a button's
// command, and the arguments are ignored. self and result are captured by copy because the
// callable outlives this call.
Obj done_with(const Obj& self, const Obj& result) {
  return cb([self, result](const std::vector<Obj>&) -> Obj {
    self.attr("_done")(result);
    return none();
  });
}

// The first four recent projects that are still on disk, in the settings' order.
std::vector<Obj> recent_on_disk(const Obj& settings) {
  std::vector<Obj> out;
  Obj recent = settings.attr("get")("recent", list());
  Obj exists = import("os.path").attr("exists");
  // Missing files are skipped without using up a place: of six projects whose second is gone, the
  // first, third, fourth and fifth are taken. The search stops at four, so later paths are not
  // looked up on disk.
  for (const Obj& p : to_vector(recent)) {
    if (out.size() == 4) break;
    if (exists(p).truthy()) out.push_back(p);
  }
  return out;
}

long long linespace(const Obj& font) { return font.attr("metrics")("linespace").as<long long>(); }

}  // namespace

Obj welcome_module() { return import("kelmora.gui.welcome"); }

void add_window(Class& c) {
  c.def(
      "__init__", "self, app",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = a["app"];
        Obj tk = gui::tk(), root = app.root(), wm = a.module();
        using gui::px;
        // Must come first: the Tk window has to exist before its title, options or children can be
        // set.
        super(a).attr("__init__")(root);
        self.setattr("app", app);
        self.attr("title")(gui::tr("Welcome to Kelmora"));
        self.attr("transient")(root);
        Obj bg = gui::color_obj("bg");
        self.attr("configure")("bg"_a = bg);
        self.attr("resizable")(false, false);
        // None from the start, so run returns None even if the window is destroyed without passing
        // through _done.
        self.setattr("result", none());
        // Tk drops an image's picture once its Python object is gone, even while a canvas shows
        // it. This list keeps the images alive with the window, and it must exist before the first
        // _keep.
        Obj images = list();
        self.setattr("_images", images);

        double f = gui::px_factor();
        Obj tkfont = import("tkinter.font"), dflt = tkfont.attr("nametofont")("TkDefaultFont");
        Obj family = dflt.attr("actual")("family");
        // Tk gives font sizes in pixels as negative numbers. Without the absolute value, -12 + 9
        // would make a title of -3 instead of 21.
        long long base = std::llabs(builtin("int")(dflt.attr("actual")("size")).as<long long>());
        auto make_font = [&](const char* name, long long size, bool bold) {
          self.setattr(name, gui::measuring_font(self, tuple({family, integer(size), str(bold ? "bold" : "normal")})));
        };
        make_font("f_title", base + 9, true);
        make_font("f_sub", base + 1, false);
        make_font("f_card", base + 1, true);
        make_font("f_text", base, false);
        // Never smaller than 7: a base of 7 stays 7 here instead of becoming 6.
        make_font("f_small", std::max(base - 1, 7LL), false);

        Obj settings = app.settings();
        std::vector<Obj> recent = recent_on_disk(settings);
        long long n = static_cast<long long>(recent.size());
        long long card_w = px(232), card_h = px(168), gap = px(14), pad = px(28);
        // Taller cards where a language's title or text takes more lines than they hold: the
        // texts are laid out as the cards lay them out (their width, their fonts) and measured.
        {
          // A throwaway canvas, never packed, that serves only to measure texts; it is destroyed
          // after the loop.
          Obj probe = tk.attr("Canvas")(self);
          const long long room = card_w - 2 * px(20);
          auto tall = [&](const Obj& text, const char* font) {
            Obj wrapped = gui::widgets().attr("wrap_text")(text, self.attr(font), room);  // as the cards break it
            Obj item = probe.attr("create_text")(0, 0, "text"_a = wrapped, "anchor"_a = "nw", "font"_a = self.attr(font),
                                                 "width"_a = room);
            Obj box = probe.attr("bbox")(item);
            return box.truthy() ? box[3].as<long long>() - box[1].as<long long>() : 0LL;
          };
          for (const Obj& choice : to_vector(wm.attr("CHOICES"))) {
            auto ch = gui::unpack(choice, 4);
            // The parts of a card from top to bottom: margin, icon, gap, title, gap, text, margin.
            // Where px leaves sizes unchanged the fixed parts make 100, so a title of 40 and a
            // text of 45 need 185, more than the 168 to start with. The neediest card sets the
            // height of all of them.
            const long long need = px(20) + px(46) + px(14) + tall(gui::tr(ch[2]), "f_card") + px(4) +
                                   tall(gui::tr(ch[3]), "f_text") + px(16);
            card_h = std::max(card_h, need);
          }
          probe.attr("destroy")();
        }
        // The 3 stands for the entries of CHOICES and has to follow their number, as the cards are
        // placed in a loop over that list. Unscaled, the width is 3 * 232 + 2 * 14 + 2 * 28 = 780.
        long long width = 3 * card_w + 2 * gap + 2 * pad, head_h = px(112);
        // Without recent projects the section takes no height. Otherwise it is the heading plus 36
        // a row, unscaled 106 for two rows; the rows start 24 below the heading, which leaves some
        // room under the last.
        long long rec_h = n > 0 ? px(34) + n * px(36) : 0;
        long long height = head_h + card_h + px(22) + rec_h, row_w = width - 2 * pad;

        Obj cv = tk.attr("Canvas")(self, "width"_a = width, "height"_a = height, "bg"_a = bg, "highlightthickness"_a = 0,
                                   "bd"_a = 0);
        self.setattr("canvas", cv);
        cv.attr("pack")("fill"_a = "both", "expand"_a = true);
        // On a screen smaller than the window asks (a small laptop, a large interface size)
        // the canvas scrolls (run) and the buttons below it stay in sight.
        cv.attr("configure")("scrollregion"_a = tuple({integer(0), integer(0), integer(width), integer(height)}));
        // The scroll bars are connected but not packed here; run hands them to fit_screen together
        // with the canvas.
        Obj ybar = gui::ttk().attr("Scrollbar")(self, "orient"_a = "vertical", "command"_a = cv.attr("yview"));
        Obj xbar = gui::ttk().attr("Scrollbar")(self, "orient"_a = "horizontal", "command"_a = cv.attr("xview"));
        cv.attr("configure")("yscrollcommand"_a = ybar.attr("set"), "xscrollcommand"_a = xbar.attr("set"));
        self.setattr("ybar", ybar);
        self.setattr("xbar", xbar);
        // None means the plain look: the recent rows below test it to choose between frosted and
        // flat pictures.
        self.setattr("wall", none());
        Obj pal = gui::pal();
        std::string theme = get(pal, "theme", str("")).str();
        bool dark = theme == "dark";
        if (theme != "contrast") {
          try {
            Obj wall = wm.attr("wallpaper")(width, height, dark, bg);
            self.setattr("wall", wall);
            // Drawn before the other items, so it lies beneath them: a canvas stacks its items in
            // the order they are made.
            cv.attr("create_image")(0, 0, "image"_a = self.attr("_keep")(wall), "anchor"_a = "nw");
          } catch (const error_already_set&) {
            // Any Python error, such as a missing Pillow, leads to the plain look instead of
            // stopping the window. wall is reset because it may already be set when _keep or
            // create_image fails.
            PyErr_Clear();
            self.setattr("wall", none());
          }
        }

        long long tx = pad;
        // If the mark cannot be loaded, tx keeps the value pad and the heading starts at the left
        // margin. Otherwise it moves right by the mark's width and a gap.
        gui::tcl_guard([&] {
          Obj mark = tk.attr("PhotoImage")(
              "master"_a = self,
              "file"_a = import("os.path").attr("join")(wm.attr("ICON_DIR"), f > 1.3 ? "mark_96.png" : "mark_48.png"));
          append(images, mark);
          cv.attr("create_image")(pad, pad + px(4), "image"_a = mark, "anchor"_a = "nw");
          tx = pad + mark.attr("width")().as<long long>() + px(14);
        });
        Obj f_title = self.attr("f_title");
        cv.attr("create_text")(tx, pad + px(2), "text"_a = gui::tr("Welcome to Kelmora"), "anchor"_a = "nw",
                               "fill"_a = gui::color_obj("ink"), "font"_a = f_title);
        cv.attr("create_text")(tx, pad + px(2) + linespace(f_title) + px(2), "text"_a = gui::tr("What would you like to do?"),
                               "anchor"_a = "nw", "fill"_a = gui::color_obj("muted"), "font"_a = self.attr("f_sub"));

        std::vector<Obj> choices = to_vector(wm.attr("CHOICES"));
        for (size_t i = 0; i < choices.size(); ++i) {
          auto ch = gui::unpack(choices[i], 4);
          // Unscaled, the cards start at x = 28, 274 and 520; the last ends at 752, which leaves
          // the margin of 28.
          self.attr("_card")(ch[0], ch[1], gui::tr(ch[2]), gui::tr(ch[3]), pad + static_cast<long long>(i) * (card_w + gap),
                             head_h, card_w, card_h);
        }

        if (n > 0) {
          long long y = head_h + card_h + px(22);
          cv.attr("create_text")(pad + px(4), y, "text"_a = gui::tr("Recent projects"), "anchor"_a = "nw",
                                 "fill"_a = gui::color_obj("muted"), "font"_a = self.attr("f_small"));
          y += px(24);
          Obj wall = self.attr("wall");
          for (long long k = 0; k < n; ++k) {
            const Obj& path = recent[k];
            // The tag joins the row's picture and its two texts, so hovering and clicking work on
            // the texts as well.
            std::string tag = "recent" + std::to_string(k);
            Obj rest, hover;
            if (!wall.is_none()) {
              // Rest first, then hover with a stronger veil and an accent outline. Asking for both
              // at once makes the blur and the shadow only once per row.
              Obj looks = list({tuple({floating(0.35), none(), none()}),
                                tuple({floating(0.75), gui::color_obj("accent"), none()})});
              Obj made = wm.attr("_frosted_looks")(wall, pad, y, row_w, px(32), px(10), dark, looks);
              rest = self.attr("_keep")(made[0]);
              hover = self.attr("_keep")(made[1]);
            } else {
              // These pictures are not added to _images; the hover bindings below hold them
              // through their captures.
              Obj photo = import("kelmora.gui.skin").attr("photo");
              rest = photo(row_w, px(32), px(9), bg, bg, "master"_a = self);
              hover = photo(row_w, px(32), px(9), gui::color_obj("sel"), bg, "master"_a = self);
            }
            // A frosted picture is larger than the row by its shadow margin and is moved back by
            // it: with an offset of 7 and pad 28 it is drawn at 21, so the row itself starts at
            // 28. A picture without the attribute is not moved.
            Obj off = rest.attr_or("offset", tuple({integer(0), integer(0)}));
            long long dx = off[0].as<long long>(), dy = off[1].as<long long>();
            Obj item = cv.attr("create_image")(pad - dx, y - dy, "image"_a = rest, "anchor"_a = "nw", "tags"_a = tag);
            cv.attr("create_text")(pad + px(14), y + px(16), "text"_a = import("os.path").attr("basename")(path),
                                   "anchor"_a = "w", "fill"_a = gui::color_obj("accent"), "font"_a = self.attr("f_text"),
                                   "tags"_a = tag);
            cv.attr("create_text")(width - pad - px(14), y + px(16), "text"_a = self.attr("_short_dir")(path),
                                   "anchor"_a = "e", "fill"_a = gui::color_obj("muted"),
                                   "font"_a = self.attr("f_small"), "tags"_a = tag);
            // Only the picture is exchanged. Both have the same size and offset, so the item need
            // not be moved.
            cv.attr("tag_bind")(tag, "<Enter>", cb([cv, item, hover](const std::vector<Obj>&) -> Obj {
                                  cv.attr("itemconfigure")(item, "image"_a = hover);
                                  cv.attr("configure")("cursor"_a = "hand2");
                                  return none();
                                }));
            cv.attr("tag_bind")(tag, "<Leave>", cb([cv, item, rest](const std::vector<Obj>&) -> Obj {
                                  cv.attr("itemconfigure")(item, "image"_a = rest);
                                  cv.attr("configure")("cursor"_a = "");
                                  return none();
                                }));
            // The result carries the full path, although the row shows only the file's name and a
            // shortened folder.
            cv.attr("tag_bind")(tag, "<Button-1>", done_with(self, tuple({str("recent"), path})));
            y += px(36);
          }
        }

        Obj ttk = gui::ttk();
        Obj bar = ttk.attr("Frame")(self, "style"_a = "TFrame",
                                    "padding"_a = tuple({integer(pad - px(4)), integer(px(4)), integer(pad - px(4)),
                                                         integer(px(20))}));
        // Packed ahead of the canvas, the bar gets its space first, so in a window that is too low
        // the canvas shrinks and the buttons stay visible.
        bar.attr("pack")("side"_a = "bottom", "fill"_a = "x", "before"_a = cv);
        Obj at_start = tk.attr("BooleanVar")("master"_a = self,
                                             "value"_a = settings.attr("get")("start_window", true).truthy());
        // Kept on self because _done reads it, and because a Tk variable whose Python object is
        // dropped is unset in Tcl.
        self.setattr("at_start", at_start);
        ttk.attr("Checkbutton")(bar, "text"_a = gui::tr("Show this window when Kelmora starts"), "variable"_a = at_start,
                                "style"_a = "Bg.TCheckbutton")
            .attr("pack")("side"_a = "left");
        ttk.attr("Button")(bar, "text"_a = gui::tr("Close"), "style"_a = "Bg.TButton", "command"_a = done_with(self, none()))
            .attr("pack")("side"_a = "right");
        // Packed to the right after Close, so it stands to the left of Close.
        ttk.attr("Button")(bar, "text"_a = gui::tr("Open a project ..."), "style"_a = "Bg.TButton",
                           "command"_a = done_with(self, str("open")))
            .attr("pack")("side"_a = "right", "padx"_a = tuple({integer(0), integer(px(8))}));

        self.attr("bind")("<Escape>", done_with(self, none()));
        // A bare digit as the sequence means that key, whereas <1> would mean the mouse button.
        // Key 1 gives the result of the first card, 'draw'.
        for (size_t i = 0; i < choices.size(); ++i)
          self.attr("bind")(std::to_string(i + 1), done_with(self, choices[i][0]));
        // Without this the close box would destroy the window directly and the check box would not
        // reach the settings.
        self.attr("protocol")("WM_DELETE_WINDOW", done_with(self, none()));
        return none();
      },
      "Builds and shows the welcome window over the main window app.");

  c.def_staticmethod(
      "_short_dir", "path: str",
      [](Args& a) -> Obj {
        Obj osp = import("os.path"), sep = import("os").attr("sep");
        // Made absolute first, so that a bare file name also yields a folder.
        Obj d = osp.attr("dirname")(osp.attr("abspath")(a["path"]));
        std::string dir = d.as<std::string>(), home = osp.attr("expanduser")("~").as<std::string>();
        std::string s = sep.as<std::string>();
        // Shortened only at a folder boundary: /home/ann2 is not under /home/ann.
        if (dir == home) {
          d = str("~");
        } else {
          // The prefix ends in exactly one separator, also where the home folder is the root
          // itself. With the home /home/ann, the folder /home/ann/parts becomes ~/parts.
          std::string prefix = !home.empty() && home.back() == s[0] ? home : home + s;
          if (dir.size() > prefix.size() && dir.compare(0, prefix.size(), prefix) == 0)
            d = str("~" + s + dir.substr(prefix.size()));
        }
        // Counted in characters of the Python string, not in bytes. A folder of 60 characters
        // loses its first 15, and the three dots bring the remaining 45 back to 48.
        if (d.len() <= 48) return d;
        return add(str("..."), d.item(builtin("slice")(-45, none())));
      },
      "The folder of path as shown in the recent projects: under the home folder as ~/...,\n"
      "at most 48 characters (longer ones keep their last 45 after '...').");

  c.def(
      "_keep", "self, pil",
      [](Args& a) -> Obj {
        Obj self = a.self(), pil = a["pil"];
        Obj p = import("kelmora.gui.skin").attr("to_photo")(pil, self);
        // The Tk image is a new object, so the offset is copied over for the code that places it;
        // a picture without one, like the wallpaper, gets (0, 0).
        p.setattr("offset", pil.attr_or("offset", tuple({integer(0), integer(0)})));
        append(self.attr("_images"), p);
        return p;
      },
      "The Tk image of a Pillow image, kept as long as the window; it carries the picture's offset.");

  c.def(
      "_done", "self, result",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // Written however the window is left through here, also on Escape or Close, where the
        // result is None.
        gui::AppRef::of(self).settings().set_item("start_window", boolean(self.attr("at_start").attr("get")().truthy()));
        // Has to be set before destroy, which ends the wait in run; run then reads it.
        self.setattr("result", a["result"]);
        gui::tcl_guard([&] { self.attr("grab_release")(); });
        self.attr("destroy")();
        return none();
      },
      "Records the choice and the check box, and closes the window.");

  c.def(
      "run", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // Placed before the grab, since Tk refuses a grab on a window that is not yet visible. If
        // the grab fails all the same, the guard lets run go on without it.
        gui::place_over(self, 3, gui::Clamp::Offsets,
                        gui::fit_screen(self, self.attr("canvas"), self.attr("ybar"), self.attr("xbar")));
        gui::tcl_guard([&] { self.attr("grab_set")(); });
        self.attr("focus_force")();
        // Handles events until the window is destroyed. result is a plain Python attribute, so it
        // can still be read afterwards.
        self.attr("wait_window")(self);
        return self.attr("result");
      },
      "Places the window over the main window, makes it modal and returns the choice: 'draw',\n"
      "'import', 'example', 'open', ('recent', path) or None.");
}

}  // namespace kx::welcome
