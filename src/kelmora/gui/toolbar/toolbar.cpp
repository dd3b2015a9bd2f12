// kelmora.gui.toolbar: the pieces of the main window's chrome. The step hues and the colour
// functions, rounded rectangles on canvases and the names of a toolbar layout; the rainbow
// line under the toolbar; the toolbar's row of buttons and drop-downs (ToolGroup); the
// segmented control of the navigator (Segmented). Colour and shape arithmetic is in
// kernel/chrome.hpp; nothing here keeps state outside its widgets.
#include "chrome.hpp"
#include "kx_gui.hpp"
#include "kx_py.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace {

using kx::gui::tk;
using kx::gui::ttk;
using kx::gui::widgets;

// The hues of the seven workflow steps, in the main window's step order.
const double kStepHues[] = {0.0, 0.08, 0.15, 0.33, 0.5, 0.6, 0.76};

// Steps of the rainbow line.
constexpr int kSteps = 96;

// icons.get(name), or "" (no image) when it gives nothing.
Obj image(const Obj& icons, const Obj& name) {
  Obj img = icons.attr("get")(name);
  return img.truthy() ? img : str("");
}

using kx::gui::pad;

// ---- ToolGroup ------------------------------------------------------------------------

// Shows `held` as pressed and every other widget of the row as not pressed.
void show_pressed(const Obj& self, const Obj& held) {
  // Sets or clears the flag on every widget of the row, so the earlier mark goes without being
  // remembered. Each widget has its own guard, which keeps the calls independent of one another.
  for (auto& [name, w] : items(self.attr("widgets"))) {
    // With None held, the test fails for every widget and the whole row is released. A ttk state
    // call changes only the flags it names, so a disabled widget stays disabled.
    bool on = !held.is_none() && name == held;
    gui::tcl_guard([&] { w.attr("state")(list({str(on ? "pressed" : "!pressed")})); });
  }
}

// Tk's class bindings clear "pressed" when the button is released, when the pointer leaves
// with the button held and when a drop-down's menu goes away. Once they have run, the
// active command's mark is put back.
void keep_mark(const Obj& self, const Obj& w, const Obj& menu = Obj()) {
  // Reads _held when it runs, not when it is bound, so a press made by the button's own command is
  // the one that gets shown.
  Obj again = gui::callable([self](const std::vector<Obj>&) -> Obj {
    Obj held = self.attr_or("_held", none());
    gui::tcl_guard([&] {
      // The row may have been destroyed between the scheduling and this call.
      if (self.attr("winfo_exists")().truthy()) show_pressed(self, held);
    });
    return none();
  });
  // A widget's own bindings run before its class bindings, so marking the button here would be
  // undone at once. Scheduling the work with after puts it behind the class bindings of the same
  // event.
  Obj later = gui::callable([self, again](const std::vector<Obj>&) -> Obj {
    gui::tcl_guard([&] { gui::after(self, 0, again); });
    return none();
  });
  for (const char* seq : {"<ButtonRelease-1>", "<B1-Leave>"}) gui::bind(w, seq, later);
  // Plain buttons leave menu at its default, a null handle and not None, hence the test with
  // is_null.
  if (!menu.is_null()) gui::bind(menu, "<Unmap>", later);
}

void add_toolgroup(Module& m) {
  Class c(m, "ToolGroup", {ttk().attr("Frame")}, "A row of toolbar commands, on platters with the Glass style.");
  c.def("__init__", "self, parent, icons, style='Glass'", [](Args& a) -> Obj {
    Obj self = a.self();
    super(a).attr("__init__")(a["parent"], "style"_a = "Chrome.TFrame");
    self.setattr("icons", a["icons"]);
    self.setattr("style_name", a["style"]);
    self.setattr("compact", false_());
    // Maps a name to its button or drop-down. The insertion order is the order of the row, which
    // set_overflow relies on to tell which widgets come last.
    self.setattr("widgets", dict());
    // Maps a command to the name of the widget that shows it: a button's command to itself, a
    // menu's command to its drop-down. press and the More menu both go through it.
    self.setattr("owner", dict());
    // One tuple per command: name, label, icon, command, and the drop-down's label or an empty
    // text for a plain button. set_overflow rebuilds the hidden commands from these.
    self.setattr("entries", list());
    // The platter that takes the next command, or None when the next command must open a new one.
    self.setattr("_platter", none());
    // The name of the widget shown as pressed, kept so that keep_mark can put the mark back.
    self.setattr("_held", none());
    // The frame that holds the More button, or None while no command is hidden.
    self.setattr("_more", none());
    self.setattr("overflow", integer(0));
    return none();
  });
  // button and menu ask here for their parent, so a platter comes into being only when a command
  // needs it.
  c.def(
      "host", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (!equals(self.attr("style_name"), "Glass")) return self;
        Obj p = self.attr("_platter");
        if (!p.is_none()) {
          // The flag starts false, so a platter whose query does not complete counts as gone and a
          // new one is made.
          bool alive = false;
          gui::tcl_guard([&] { alive = p.attr("winfo_exists")().truthy(); });
          if (alive) return p;
        }
        p = ttk().attr("Frame")(self, "style"_a = "Platter.TFrame",
                                "padding"_a = tuple({integer(gui::px(6)), integer(gui::px(4)), integer(gui::px(6)),
                                                     integer(gui::px(5))}));
        p.attr("pack")("side"_a = "left", "fill"_a = "y", "padx"_a = 3, "pady"_a = 2);
        self.setattr("_platter", p);
        return p;
      },
      "The container of the next command: the open platter (a new one when none is open),\n"
      "or the row itself for other styles.");
  // Makes the widget, packs it at the end of its host and then enters it in widgets, owner and
  // entries. The three must agree: press, set_compact and set_overflow work from them and not from
  // the screen.
  c.def(
      "button", "self, name, label, icon, command, tip=''",
      [](Args& a) -> Obj {
        Obj self = a.self();
        Obj b = ttk().attr("Button")(self.attr("host")(), "text"_a = a["label"],
                                     "image"_a = image(self.attr("icons"), a["icon"]), "compound"_a = self.attr("_compound")(),
                                     "style"_a = add(self.attr("style_name"), str(".TButton")), "command"_a = a["command"],
                                     "takefocus"_a = false);
        b.attr("pack")("side"_a = "left", "padx"_a = 1);
        // Without a tip the label is used, which keeps the button's name readable while the
        // compact row shows icons alone.
        widgets().attr("Tooltip")(b, a["tip"].truthy() ? a["tip"] : a["label"]);
        keep_mark(self, b);
        self.attr("widgets").set_item(a["name"], b);
        self.attr("owner").set_item(a["name"], a["name"]);
        // The last field is empty because the command belongs to no drop-down, so the More menu
        // lists it directly.
        append(self.attr("entries"), tuple({a["name"], a["label"], a["icon"], a["command"], str("")}));
        return b;
      },
      "Adds a button (icon over label); returns it.");
  // Items are entered in owner and entries like buttons, but only the drop-down goes into widgets,
  // as it is what takes room in the row and shows the mark. The items need unique names across the
  // row, since owner holds one widget per command.
  c.def(
      "menu", "self, name, label, icon, items, tip=''",
      [](Args& a) -> Obj {
        Obj self = a.self(), label = a["label"];
        Obj mb = ttk().attr("Menubutton")(self.attr("host")(), "text"_a = add(label, str(" \u25BE")),
                                          "image"_a = image(self.attr("icons"), a["icon"]),
                                          "compound"_a = self.attr("_compound")(),
                                          "style"_a = add(self.attr("style_name"), str(".TMenubutton")),
                                          "takefocus"_a = false);
        Obj menu = tk().attr("Menu")(mb, "tearoff"_a = false);
        for (const Obj& item : to_vector(a["items"])) {
          std::vector<Obj> f = gui::unpack(item, 4);
          menu.attr("add_command")("label"_a = add(str("  "), f[1]), "image"_a = image(self.attr("icons"), f[2]),
                                   "compound"_a = "left", "command"_a = f[3]);
          // Pressing an item therefore marks the drop-down. With "open" in a menu named "file",
          // press("open") holds "file".
          self.attr("owner").set_item(f[0], a["name"]);
          // The label is stored without the arrow, as it becomes the caption of the submenu in the
          // More menu.
          append(self.attr("entries"), tuple({f[0], f[1], f[2], f[3], label}));
        }
        // The menu is a child of the button, so the button has to exist first and is told of its
        // menu afterwards.
        mb.attr("configure")("menu"_a = menu);
        mb.attr("pack")("side"_a = "left", "padx"_a = 1);
        widgets().attr("Tooltip")(mb, a["tip"].truthy() ? a["tip"] : label);
        // The menu is passed too, because closing it clears the mark without a button release on
        // the drop-down.
        keep_mark(self, mb, menu);
        self.attr("widgets").set_item(a["name"], mb);
        return mb;
      },
      "Adds a drop-down button whose menu holds items (name, label, icon, command); returns it.");
  // With the Glass style nothing is drawn: the open platter is let go and the next command starts
  // another. Two separators in a row therefore leave no empty platter, while in other styles each
  // call draws a line.
  c.def(
      "separator", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (equals(self.attr("style_name"), "Glass")) {
          self.setattr("_platter", none());
          return none();
        }
        ttk().attr("Separator")(self, "orient"_a = "vertical").attr("pack")("side"_a = "left", "fill"_a = "y",
                                                                             "padx"_a = 6, "pady"_a = 8);
        return none();
      },
      "Ends the current group of commands.");
  c.def(
      "_compound", "self", [](Args& a) { return str(a.self().attr("compact").truthy() ? "image" : "top"); },
      "The compound of the row's widgets: the icon alone while compact, else above the label.");
  // Changes the widgets already made; later ones ask _compound when they are created. The flag has
  // to be stored before _compound is called, which reads it.
  c.def(
      "set_compact", "self, on",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (a["on"] == self.attr("compact")) return none();
        self.setattr("compact", a["on"]);
        Obj compound = self.attr("_compound")();
        // Widgets hidden by set_overflow are still in the table, so they have the right look when
        // they come back.
        for (auto& [name, w] : items(self.attr("widgets")))
          gui::tcl_guard([&] { w.attr("configure")("compound"_a = compound); });
        // The More button is not in widgets and is reached through its frame. Its menu is a child
        // of the button, not of the frame, so it is left alone.
        Obj more = self.attr_or("_more", none());
        if (!more.is_none())
          gui::tcl_guard([&] { for (const Obj& w : to_vector(more.attr("winfo_children")())) w.attr("configure")("compound"_a = compound); });
        return none();
      },
      "Shows icons alone (on) or icons over labels.");
  // Removes the old More menu, hides the last count widgets and shows the others, brings the
  // platters into line, then builds a new menu. Hidden widgets are only unpacked, never destroyed,
  // so a smaller count brings them back as they were.
  c.def(
      "set_overflow", "self, count",
      [](Args& a) -> Obj {
        Obj self = a.self();
        long long count = std::max(0LL, a["count"].as<long long>());
        Obj old = self.attr_or("_more", none());
        // The old frame goes first: widgets and platters are packed at the end of the row, and
        // would otherwise land after it.
        if (!old.is_none()) {
          gui::tcl_guard([&] { old.attr("destroy")(); });
          self.setattr("_more", none());
        }
        std::vector<std::pair<Obj, Obj>> row;  // (name, widget) in the row's order
        for (auto& [name, w] : items(self.attr("widgets"))) row.emplace_back(name, w);
        // A negative count was raised to 0 and a count beyond the row is cut to its length, so the
        // subtraction below cannot go under zero.
        count = std::min<long long>(count, static_cast<long long>(row.size()));
        self.setattr("overflow", integer(count));
        // The first hidden position: with 5 widgets and a count of 2 it is 3, so widgets 3 and 4
        // are hidden.
        const size_t first = row.size() - static_cast<size_t>(count);
        // The hidden commands are the row's last ones; shown again in order, each goes back to
        // the end of its platter, and a platter left empty goes too.
        std::vector<Obj> hosts;
        for (size_t i = 0; i < row.size(); ++i) {
          // winfo_parent gives a path name, which nametowidget turns back into the widget object.
          // It is either a platter or the row itself.
          Obj w = row[i].second, host = w.attr("nametowidget")(w.attr("winfo_parent")());
          // winfo_manager is empty for a widget that no geometry manager holds. Packing only what
          // is not yet packed leaves the visible widgets in their places.
          const bool hide = i >= first, shown = !equals(w.attr("winfo_manager")(), "");
          if (hide && shown) w.attr("pack_forget")();
          if (!hide && !shown) w.attr("pack")("side"_a = "left", "padx"_a = 1);
          if (host == self) continue;
          // The widgets of one platter follow each other in the row, so comparing with the last
          // host is enough to list each platter once.
          if (hosts.empty() || !(hosts.back() == host)) hosts.push_back(host);
        }
        // Runs after all the widgets are settled, since a platter is hidden only when none of its
        // children is packed.
        for (const Obj& host : hosts) {
          bool any = false;
          for (const Obj& child : to_vector(host.attr("winfo_children")()))
            any = any || !equals(child.attr("winfo_manager")(), "");
          const bool shown = !equals(host.attr("winfo_manager")(), "");
          if (!any && shown) host.attr("pack_forget")();
          if (any && !shown) host.attr("pack")("side"_a = "left", "fill"_a = "y", "padx"_a = 3, "pady"_a = 2);
        }
        // Everything fits, and the old menu is already gone, so the row ends here.
        if (count == 0) return none();
        // The commands that found no room, in a menu at the row's end: a drop-down as a
        // submenu of its commands.
        Obj holder = ttk().attr("Frame")(self, "style"_a = equals(self.attr("style_name"), "Glass") ? "Platter.TFrame" : "Chrome.TFrame",
                                         "padding"_a = tuple({integer(gui::px(6)), integer(gui::px(4)), integer(gui::px(6)),
                                                              integer(gui::px(5))}));
        holder.attr("pack")("side"_a = "left", "fill"_a = "y", "padx"_a = 3, "pady"_a = 2);
        Obj mb = ttk().attr("Menubutton")(holder, "text"_a = gui::tr("More") + " \u00BB",
                                          "image"_a = image(self.attr("icons"), str("more")), "compound"_a = self.attr("_compound")(),
                                          "style"_a = add(self.attr("style_name"), str(".TMenubutton")), "takefocus"_a = false);
        Obj menu = tk().attr("Menu")(mb, "tearoff"_a = false);
        Obj entries = self.attr("entries");
        Obj owner = self.attr("owner");
        // Goes through the hidden widgets in row order and gathers the commands each one owns. The
        // entries are scanned again for each widget, which keeps the commands in the order they
        // were added.
        for (size_t i = first; i < row.size(); ++i) {
          Obj name = row[i].first;
          // Starts at the top menu for each widget, so a plain button that follows a drop-down
          // does not end up in its submenu.
          Obj target = menu;
          for (const Obj& e : to_vector(entries)) {
            if (!(owner[e[0]] == name)) continue;
            // The second test holds only for the drop-down's first command. For "File" with New
            // and Open, New creates the submenu and moves target to it, and Open then joins the
            // same one.
            if (e[4].truthy() && target == menu) {  // a drop-down's commands: a submenu under its label
              target = tk().attr("Menu")(menu, "tearoff"_a = false);
              menu.attr("add_cascade")("label"_a = add(str("  "), e[4]), "menu"_a = target);
            }
            target.attr("add_command")("label"_a = add(str("  "), e[1]), "image"_a = image(self.attr("icons"), e[2]),
                                       "compound"_a = "left", "command"_a = e[3]);
          }
        }
        mb.attr("configure")("menu"_a = menu);
        mb.attr("pack")("side"_a = "left", "padx"_a = 1);
        widgets().attr("Tooltip")(mb, gui::tr("Commands that the window has no room for"));
        // Kept so that the next call can destroy the frame and set_compact can reach its button.
        self.setattr("_more", holder);
        return none();
      },
      "Moves the row's last count widgets into a More menu at its end (0: every widget in the row).");
  // Looks up which widget shows the command and marks that one. None or an unknown name holds
  // nothing, so the mark is taken off the whole row.
  c.def(
      "press", "self, name",
      [](Args& a) -> Obj {
        Obj self = a.self(), name = a["name"];
        // None is looked up as an empty text, which holds nothing unless a command was added under
        // that name.
        Obj key = name.is_none() ? str("") : name;
        Obj owner = self.attr("owner");
        Obj held = none();
        try {
          if (owner.contains(key)) held = owner[key];
        } catch (const error_already_set&) {
          // Only the type error is absorbed; any other error from the lookup goes on to the
          // caller.
          if (!clear_error_if(PyExc_TypeError)) throw;  // an unhashable name holds nothing
        }
        // Stored before the widgets are touched, so a keep_mark callback that runs later restores
        // this mark and not the previous one.
        self.setattr("_held", held);
        show_pressed(self, held);
        return none();
      },
      "Shows the widget that holds the named command as pressed, and no other.");
  // Leaves the row ready to be filled again. The style and the compact setting stay, so new
  // commands come in with the current look.
  c.def(
      "clear", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // The direct children include the platters and the More frame, and destroying them takes
        // the buttons and menus inside along.
        for (const Obj& child : to_vector(self.attr("winfo_children")())) child.attr("destroy")();
        // Tk keeps a frame's requested size when its last child goes: the empty group would
        // still claim the room of the commands it held, and the title row would fold its
        // labels away for nothing.
        self.attr("configure")("width"_a = 1, "height"_a = 1);
        // The tables must be emptied with the widgets, or set_compact and set_overflow would go on
        // to call destroyed ones.
        self.attr("widgets").attr("clear")();
        self.attr("owner").attr("clear")();
        self.attr("entries").attr("clear")();
        self.setattr("_platter", none());
        self.setattr("_held", none());
        self.setattr("_more", none());
        self.setattr("overflow", integer(0));
        return none();
      },
      "Removes every command.");
  c.finish();
}

// ---- Segmented ------------------------------------------------------------------------

void add_segmented(Module& m) {
  Class c(m, "Segmented", {ttk().attr("Frame")}, "Choices side by side on a track, one of them chosen.");
  c.def("__init__", "self, parent, icons", [](Args& a) -> Obj {
    Obj self = a.self();
    super(a).attr("__init__")(a["parent"], "style"_a = "Segmented.TFrame", "padding"_a = 2);
    self.setattr("icons", a["icons"]);
    self.setattr("var", tk().attr("StringVar")(self, ""));
    // The default does nothing, so a click is harmless until the owner assigns its own function.
    self.setattr("on_change", gui::callable([](const std::vector<Obj>&) { return none(); }, "on_change"));
    self.setattr("buttons", dict());
    return none();
  });
  // Destroys the old segments and makes one radio button per choice, all tied to the same
  // variable, which is what lets exactly one show as chosen. An empty or None choices leaves the
  // track empty and the variable as it was.
  c.def(
      "set", "self, choices, current=''",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // Read while the old segments are still in the grid, so that the loop below covers every
        // column they used.
        long long columns = self.attr("grid_size")()[0].as<long long>();
        for (const Obj& child : to_vector(self.attr("winfo_children")())) child.attr("destroy")();
        // Columns of an earlier, longer set share no width any more.
        for (long long i = 0; i < columns; ++i) self.attr("columnconfigure")(i, "weight"_a = 0, "uniform"_a = "");
        self.setattr("buttons", dict());
        Obj choices = a["choices"];
        if (choices.is_none() || !choices.truthy()) return none();
        // Setting the variable only changes what is shown; a radio button's command runs when it
        // is clicked, so on_change is not called.
        self.attr("var").attr("set")(a["current"]);
        long long i = 0;
        for (const Obj& choice : to_vector(choices)) {
          std::vector<Obj> f = gui::unpack(choice, 3);
          Obj key = f[0];
          // on_change is looked up at the click, so it can be assigned before or after set. Each
          // segment's callback holds its own key.
          Obj command = gui::callable([self, key](const std::vector<Obj>&) -> Obj {
            return self.attr("on_change")(key);
          });
          Obj b = ttk().attr("Radiobutton")(self, "text"_a = f[1], "image"_a = image(self.attr("icons"), f[2]),
                                            "compound"_a = "top", "value"_a = key, "variable"_a = self.attr("var"),
                                            "style"_a = "Segment.TRadiobutton", "takefocus"_a = false,
                                            "command"_a = command);
          b.attr("grid")("row"_a = 0, "column"_a = i, "sticky"_a = "ew", "padx"_a = pad(i == 0 ? 0 : 1, 0));
          // The shared uniform group with equal weights gives all the segments the same width,
          // whatever the length of their labels.
          self.attr("columnconfigure")(i, "weight"_a = 1, "uniform"_a = "seg");
          self.attr("buttons").set_item(key, b);
          ++i;
        }
        return none();
      },
      "Replaces the segments with choices (key, label, icon); current is shown as chosen.");
  // A key that matches no segment leaves them all unchosen.
  c.def(
      "choose", "self, key",
      [](Args& a) -> Obj {
        a.self().attr("var").attr("set")(a["key"]);
        return none();
      },
      "Shows the segment of key as chosen, without calling on_change.");
  c.finish();
}

// ---- RainbowLine ----------------------------------------------------------------------

void add_rainbow_line(Module& m) {
  Class c(m, "RainbowLine", {tk().attr("Canvas")}, "A thin strip in the logo's colours, red to violet.");
  c.def("__init__", "self, parent, height=2", [](Args& a) -> Obj {
    Obj self = a.self();
    super(a).attr("__init__")(a["parent"], "height"_a = a["height"], "highlightthickness"_a = 0, "borderwidth"_a = 0,
                              "background"_a = gui::color_obj("chrome"));
    self.setattr("_h", a["height"]);
    Obj draw = self.attr("draw");
    // Tk sends Configure when the canvas first gets its size and at each change of it, so the
    // constructor does not draw: the real width is not known there yet.
    gui::bind(self, "<Configure>", gui::callable([draw](const std::vector<Obj>&) { return draw(); }));
    return none();
  });
  c.def(
      "draw", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), pal = gui::pal();
        // Without this, each resize would add another 96 rectangles on top of the old ones.
        self.attr("delete")("all");
        double w = to_float(self.attr("winfo_width")());
        Obj h = self.attr("_h");
        for (int i = 0; i < kSteps; ++i) {
          bool contrast = equals(pal.attr("get")("theme"), "contrast");
          // Dividing by 95 and not 96 makes the last step reach t = 1, so the strip ends on the
          // full violet.
          double t = i / double(kSteps - 1);
          // The contrast theme gets the band's default strong colours; the other themes get a
          // paler band, with saturation 0.42 at full value.
          std::string fill = contrast ? kx::chrome::rainbow(t) : kx::chrome::rainbow(t, 0.42, 1.0);
          // The last step ends one pixel beyond the width, where the canvas cuts it off.
          auto span = kx::chrome::step_span(i, kSteps, w);
          self.attr("create_rectangle")(span[0], 0, span[1], h, "outline"_a = "", "fill"_a = fill);
        }
        return none();
      },
      "Draws the 96 steps of the line again at the canvas's width.");
  c.finish();
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__",
        "The main window's chrome: STEP_HUES, hue_colour, rainbow, round_rect and layout_names;\n"
        "RainbowLine, the toolbar row ToolGroup and the segmented control Segmented.");
  std::vector<Obj> hues;
  for (double h : kStepHues) hues.push_back(floating(h));
  m.add("STEP_HUES", tuple(hues));
  import("kelmora.gui.widgets");

  m.def(
      "hue_colour", "h, s, v",
      [](Args& a) {
        return str(kx::chrome::hue_colour(to_float(a["h"]), to_float(a["s"]), to_float(a["v"])));
      },
      "The colour \"#RRGGBB\" of hue h, saturation s and value v (s and v held to [0, 1]).");
  m.def(
      "rainbow", "t, s=0.85, v=0.98",
      [](Args& a) { return str(kx::chrome::rainbow(to_float(a["t"]), to_float(a["s"]), to_float(a["v"]))); },
      "The colour at position t (held to [0, 1]) of the red-to-violet band of the logo.");
  // The 12 points come from the kernel; the smoothing rounds the corners, with the corner points
  // acting as controls of the curve. Options in kw, such as a fill, go to the canvas unchanged.
  m.def(
      "round_rect", "c, x0, y0, x1, y1, r, /, **kw",
      [](Args& a) -> Obj {
        auto p = kx::chrome::round_rect_points(to_float(a["x0"]), to_float(a["y0"]), to_float(a["x1"]),
                                               to_float(a["y1"]), to_float(a["r"]));
        std::vector<Obj> coords;
        for (double x : p) coords.push_back(floating(x));
        return a["c"].attr("create_polygon")(star(tuple(coords)), "smooth"_a = true, "splinesteps"_a = 12,
                                             starstar(a["kw"]));
      },
      "Draws a rectangle with rounded corners on canvas c; returns the polygon's item id.");
  // Flattens the layout by one level and drops the captions: "new" followed by ("File", ("open",
  // "save")) gives new, open, save.
  m.def(
      "layout_names", "layout",
      [](Args& a) -> Obj {
        Obj out = list();
        for (const Obj& item : to_vector(a["layout"])) {
          // Being a tuple is what marks a menu. An item of another type, even a list, is taken as
          // a single entry and appended whole.
          if (PyTuple_Check(item.get())) {
            for (const Obj& name : to_vector(item[1])) append(out, name);
          } else {
            append(out, item);
          }
        }
        return out;
      },
      "Every command name of a toolbar layout, menus (caption, names) opened in place.");

  add_toolgroup(m);
  add_segmented(m);
  add_rainbow_line(m);
}
