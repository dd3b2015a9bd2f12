// What shows, and changes, which panels are open: the square buttons of the strips, the
// bottom notebook (messages, residuals, the Python prompt) shown and hidden, and the pressed
// state of the three panel buttons with the badge that counts lines logged while the bottom
// notebook was closed.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {
namespace {

// The badge's fixed colours and sizes, in plain pixels and points at every interface size.
constexpr const char* kBadgeRed = "#E5484D";
constexpr double kSashShare = 0.74;  // the stage keeps this share of the centre column

// Changes only the pressed flag: "!pressed" clears it, and other flags such as disabled stay as
// they are. ttk expects the flags as a sequence, hence the list.
void press(const Obj& button, bool shown) {
  button.attr("state")(list({str(shown ? "pressed" : "!pressed")}));
}

}  // namespace

// bottom_shown reads the panes themselves, toggle_bottom changes them, and _sync_panel_buttons
// then brings the buttons and the badge in line with what the panes say. No separate flag for
// "open" is kept that could drift from the window.
void add_bottom(Class& c) {
  c.def(
      "_strip_button", "self, c, x, y, size, icon, tag, hint, command",
      [](Args& a) -> Obj {
        Obj self = a.self(), canvas = a["c"], tag = a["tag"], hint = a["hint"];
        double x = to_float(a["x"]), y = to_float(a["y"]), r = to_float(a["size"]) / 2;
        // Filled with the canvas's own background, the square is invisible until the pointer
        // enters it. It still needs a fill: Tk does not count the inside of an unfilled shape as
        // part of the item, so the pointer would be noticed only on the icon.
        Obj bg = mod().attr("round_rect")(canvas, x - r, y - r, x + r, y + r, 6, "fill"_a = canvas.attr("cget")("background"),
                                          "outline"_a = "", "tags"_a = tag);
        Obj img = self.attr("icons").attr("get")(a["icon"]);
        // When there is no icon the square alone remains, and it still lights up and can be
        // pressed.
        if (!img.is_none()) canvas.attr("create_image")(x, y, "image"_a = img, "tags"_a = tag);
        canvas.attr("tag_bind")(tag, "<Enter>", gui::callable([self, canvas, bg, hint](const std::vector<Obj>&) -> Obj {
                                  canvas.attr("itemconfigure")(bg, "fill"_a = gui::color_or("sel", "accent_soft"));
                                  canvas.attr("configure")("cursor"_a = "hand2");
                                  self.attr("hint")(hint);
                                  return none();
                                }));
        canvas.attr("tag_bind")(tag, "<Leave>", gui::callable([self, canvas, bg](const std::vector<Obj>&) -> Obj {
                                  // The background is read again at this moment, so the square
                                  // blends in even if the canvas changed colour since it was
                                  // drawn.
                                  canvas.attr("itemconfigure")(bg, "fill"_a = canvas.attr("cget")("background"));
                                  canvas.attr("configure")("cursor"_a = "");
                                  self.attr("hint")("");
                                  return none();
                                }));
        // A command of None leaves a square that lights up and shows its hint but does nothing
        // when pressed.
        if (!a["command"].is_none()) canvas.attr("tag_bind")(tag, "<Button-1>", a["command"]);
        return none();
      },
      "Draws a square strip button of side size centred at (x, y) that lights up under the\n"
      "pointer and calls command(event) when pressed.");

  c.def(
      "bottom_shown", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // The string form of a widget is its Tk path name, which is also how pane_names lists the
        // panes.
        std::string name = self.attr("bottom").str();
        for (const std::string& p : pane_names(self.attr("right_pane")))
          if (p == name) return true_();
        return false_();
      },
      "Whether the bottom notebook is shown under the view.");

  c.def(
      "toggle_bottom", "self, show=None, tab=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), bottom = self.attr("bottom"), column = self.attr("right_pane");
        bool shown = self.attr("bottom_shown")().truthy();
        bool want = a["show"].is_none() ? !shown : a["show"].truthy();
        if (want) {
          if (!shown) {
            column.attr("add")(bottom, "weight"_a = 1);
            gui::tcl_guard([&] {
              // The new pane has to be laid out before the height is read and the sash is moved.
              self.attr("root").attr("update_idletasks")();
              long long h = column.attr("winfo_height")().as<long long>();
              // The sash position is the height of the stage: a column of 810 gives 599.4, cut to
              // 599, and the notebook gets the rest. In a column of 200 pixels or less the sash
              // stays where Tk put it.
              if (h > 200) column.attr("sashpos")(0, static_cast<long long>(h * kSashShare));
            });
          }
          if (!a["tab"].is_none()) bottom.attr("select")(a["tab"]);
          // Cleared even when the notebook was already open, just as the tab is brought forward in
          // both cases.
          self.setattr("_unread", 0LL);
        } else if (shown) {
          // Takes the notebook out of the column without destroying it, so its messages and the
          // Python prompt are still there when it is added again.
          column.attr("forget")(bottom);
        }
        // The settings are written only on a real change; asking for an open notebook to be shown
        // saves nothing.
        if (want != shown) {
          self.attr("settings").set_item("bottom_panel", boolean(want));
          save_settings(self);
        }
        self.attr("_sync_panel_buttons")();
        return none();
      },
      "Shows (show true) or hides (false) the bottom notebook, None toggles; tab: the tab to\n"
      "bring forward when it ends up shown.");

  c.def(
      "_sync_panel_buttons", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // These errors mean that the buttons or the badge do not exist yet, that one of them is
        // missing from the table, or that the widgets are already gone. The update is then given
        // up quietly, and any other error goes on to the caller.
        Obj skipped = tuple({import("tkinter").attr("TclError"), builtin("AttributeError"), builtin("KeyError")});
        try {
          Obj buttons = self.attr("tool_buttons");
          press(buttons["panel"], self.attr("side_shown")().truthy());
          press(buttons["inspector"], self.attr("inspector_shown")().truthy());
          bool bottom = self.attr("bottom_shown")().truthy();
          press(self.attr("bottom_button"), bottom);
          Obj badge = self.attr("_badge");
          // The badge is drawn afresh each time, so the old circle and number must go first.
          badge.attr("delete")("all");
          // With the notebook open nothing counts as unread, whatever _unread holds.
          long long n = bottom ? 0 : self.attr("_unread").as<long long>();
          if (n == 0) {
            badge.attr("place_forget")();
            return none();
          }
          Obj ground = gui::color_or("platter", "chrome");
          badge.attr("configure")("background"_a = ground);
          badge.attr("create_oval")(1, 1, 15, 15, "fill"_a = kBadgeRed, "outline"_a = ground, "width"_a = 1);
          // From 100 on the badge stays at "99", because only two digits fit its circle of 14
          // pixels. Two digits also take the smaller font: 7 is drawn at size 7, 42 at size 6, and
          // 250 as "99" at size 6.
          std::string text = n >= 100 ? "99" : std::to_string(n);
          long long size = n <= 9 ? 7 : 6;
          badge.attr("create_text")(8, 8, "text"_a = text, "fill"_a = "#FFFFFF",
                                    "font"_a = gui::held_font(badge, tuple({str("TkDefaultFont"), integer(size), str("bold")})));
          // Puts the badge's top right corner on that of the messages button, and it moves along
          // with the button.
          badge.attr("place")("in_"_a = self.attr("bottom_button"), "relx"_a = 1.0, "x"_a = 0, "y"_a = 0, "anchor"_a = "ne");
        } catch (const error_already_set&) {
          if (!clear_error_if(skipped)) throw;
        }
        return none();
      },
      "Shows on the navigator, inspector and messages buttons whether their panels are open,\n"
      "and the count of unread lines on the messages button.");
}

}  // namespace kx::app
