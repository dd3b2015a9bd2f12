// The credits roll: the rows of CREDITS as centred lines on a dark canvas, climbing one
// pixel every 30 ms and starting again from below once all have passed the top; the wheel
// moves them by hand. Colours are fixed and do not follow the theme.
#include "splash.hpp"

using namespace kx::py;

namespace kx::splash {

namespace {

// Builds CreditsRoll, a Toplevel whose canvas holds the rows as items that move together. __init__
// creates the widgets and schedules _layout, which turns each (kind, text) pair into a text item
// by way of STYLES and then calls _tick. From there _tick reschedules itself until the window is
// gone. The wheel handlers go through _move, which shifts the same items, so scrolling by hand and
// the roll simply add up.
constexpr const char* GROUND = "#0E1318";

// How one kind of row looks. advance is the fixed distance in pixels from the top of this row to
// the top of the next, and it applies even when nothing is drawn.
struct Style {
  const char* kind;
  long long size;  // 0: draws nothing
  bool bold;
  const char* fill;
  long long advance;
};

const Style STYLES[] = {
    {"title", 28, true, "#FFFFFF", 46}, {"head", 9, true, "#8FB3E6", 26}, {"name", 16, true, "#FFFFFF", 34},
    {"text", 11, false, "#D5DCE3", 24}, {"gap", 0, false, "", 22},
};

const Style& style_of(const std::string& kind) {
  for (const Style& s : STYLES)
    if (kind == s.kind) return s;
  // A kind used in CREDITS needs an entry in STYLES. Otherwise this leaves _layout before it
  // reaches _tick, and the roll does not start.
  throw ValueError("unknown kind of credits row: " + kind);
}

// Button-4 and Button-5 are the X11 wheel events and carry no delta, so the step is fixed when the
// handler is made.
Obj mover(const Obj& self, double dy) {
  return gui::callable([self, dy](const std::vector<Obj>&) -> Obj {
    self.attr("_move")(dy);
    return none();
  });
}

}  // namespace

void add_credits(Module& m) {
  Class c(m, "CreditsRoll", {gui::tk().attr("Toplevel")}, "The credits, rolling upwards in a window of their own.");
  c.def(
      "__init__", "self, parent",
      [](Args& a) -> Obj {
        Obj self = a.self(), tk = gui::tk();
        super(a).attr("__init__")(a["parent"]);
        self.attr("title")(gui::tr("Credits") + " - Kelmora");
        self.attr("configure")("bg"_a = GROUND);
        self.attr("geometry")("640x520");
        Obj cv = tk.attr("Canvas")(self, "bg"_a = GROUND, "highlightthickness"_a = 0);
        cv.attr("pack")("fill"_a = "both", "expand"_a = true);
        self.setattr("canvas", cv);
        Obj row = tk.attr("Frame")(self, "bg"_a = GROUND);
        row.attr("pack")("fill"_a = "x");
        gui::ttk().attr("Button")(row, "text"_a = gui::tr("Close"), "command"_a = self.attr("destroy"))
            .attr("pack")("side"_a = "right", "padx"_a = 10, "pady"_a = 8);
        self.setattr("items", list());
        // The delay lets Tk map the window first; until then winfo_width and winfo_height report 1
        // instead of the real size.
        gui::after(self, 50, self.attr("_layout"));
        cv.attr("bind")("<MouseWheel>", gui::callable([self](const std::vector<Obj>& ev) -> Obj {
                          // Wheel up gives a positive delta, which must move the rows down, hence
                          // the negation: a delta of 120 becomes _move(-30), 30 pixels down.
                          self.attr("_move")(neg(truediv(ev.at(0).attr("delta"), integer(4))));
                          return none();
                        }));
        cv.attr("bind")("<Button-4>", mover(self, -40));
        cv.attr("bind")("<Button-5>", mover(self, 40));
        self.attr("bind")("<Escape>", gui::callable([self](const std::vector<Obj>&) -> Obj {
                            self.attr("destroy")();
                            return none();
                          }));
        self.setattr("job", none());
        return none();
      },
      "Opens the credits window over parent; it rolls until closed.");

  c.def(
      "_layout", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), cv = self.attr("canvas"), items = self.attr("items");
        // The lower bounds cover a canvas that has no real size yet and keep the wrapping width, w
        // - 60, at 340 or more.
        double w = std::max<double>(cv.attr("winfo_width")().as<long long>(), 400);
        double h = std::max<double>(cv.attr("winfo_height")().as<long long>(), 300);
        double y = h + 20;
        for (const Obj& r : to_vector(a.module().attr("CREDITS"))) {
          auto kt = gui::unpack(r, 2);
          std::string kind = kt[0].as<std::string>();
          const Style& s = style_of(kind);
          if (s.size) {
            // A name row is shown as it stands; the text of any other drawn kind goes through tr.
            Obj text = kind == "name" ? kt[1] : gui::tr(kt[1]);
            Obj f = font(s.size, s.bold);
            // Chinese and Japanese broken by their own rules, not Tk's.
            text = gui::widgets().attr("wrap_text")(text, import("tkinter.font").attr("Font")("root"_a = cv, "font"_a = f), w - 60);
            append(items, cv.attr("create_text")(w / 2, y, "anchor"_a = "n", "justify"_a = "center", "width"_a = w - 60,
                                                 "font"_a = f, "fill"_a = s.fill, "text"_a = text));
          }
          y += s.advance;
        }
        self.attr("_tick")();
        return none();
      },
      "Lays the credits out below the visible area and starts the roll.");

  c.def(
      "_move", "self, dy",
      [](Args& a) -> Obj {
        // Canvas y grows downwards, so an upward move needs the sign turned.
        a.self().attr("canvas").attr("move")("all", 0, neg(a["dy"]));
        return none();
      },
      "Moves the credits up by dy pixels (down when negative).");

  c.def(
      "_tick", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // The window may have been closed since the timer was set. Returning without a new timer
        // ends the chain.
        if (!self.attr("winfo_exists")().truthy()) return none();
        Obj cv = self.attr("canvas"), box = cv.attr("bbox")("all");
        // box is (left, top, right, bottom), so a negative bottom means that the last row has
        // left. With top -900 and a canvas 470 high the shift is 470 + 900 + 20 = 1390, which puts
        // the top at 490, the same 20 pixels below the edge as in _layout. An empty canvas has no
        // box and takes the other branch.
        if (box.truthy() && to_float(box[3]) < 0)
          cv.attr("move")("all", 0, cv.attr("winfo_height")().as<long long>() - box[1].as<long long>() + 20);
        else
          cv.attr("move")("all", 0, -1);
        self.setattr("job", gui::after(self, 30, self.attr("_tick")));
        return none();
      },
      "One step of the roll: up a pixel, or back below the window once all rows have passed.");
  c.finish();
}

}  // namespace kx::splash
