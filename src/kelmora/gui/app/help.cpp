// The help windows of the main window: the guides and the coding cheat sheet as plain text
// in windows of their own (one factory, _window, makes them and the shortcut card), a tip
// chosen at random, the About box and the shortcut card, of which one is open at a time.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {

namespace {

// Defines the main window's help methods on the class it is handed. _window builds a titled, sized
// Toplevel that Escape destroys; show_doc fills one with a read-only text, and show_shortcuts
// fills one with a grid of labels. show_cheatsheet goes through show_doc, while show_tip and about
// use message boxes. The methods reach each other through the Python object by attribute name. Two
// attributes outlive a call: _shortcuts, read back to find an open card, and _doc_text, the text
// widget of the guide shown last.
Obj close_on_escape(const Obj& w) {
  return gui::callable([w](const std::vector<Obj>&) -> Obj {
    w.attr("destroy")();
    return none();
  });
}

// The keys text of a shortcut row: its own translation when it has one, else the text with
// the modifier words translated.
Obj shown_keys(const Obj& combo) {
  // A result equal to the combo is read as "no translation of its own", and the whole combo then
  // goes to keys().
  Obj own = gui::tr(combo);
  if (own != combo) return own;
  return mod().attr("keys")(combo);
}

}  // namespace

// Each signature string names the arguments and defaults that the body reads through a["..."], so
// the two have to be changed together.
void add_help(Class& c) {
  c.def(
      "_window", "self, title, size",
      [](Args& a) -> Obj {
        Obj w = tk().attr("Toplevel")(a.self().attr("root"));
        w.attr("title")(add(builtin("str")(a["title"]), str(" - Kelmora")));
        // The size at 100 %, grown with the interface size as its texts are.
        std::vector<Obj> wh = to_vector(builtin("str")(a["size"]).attr("split")("x"));
        // No larger than the screen, less room for the title bar and the desktop's panels.
        const long long sw = w.attr("winfo_screenwidth")().as<long long>();
        // "860x700" splits into "860" and "700". If px(860) gives 1290 and px(20) gives 30, a
        // screen 1280 wide yields min(1290, 1250) = 1250. A size without the "x" leaves one
        // element, and wh.at(1) below throws.
        const long long ww = std::min(gui::px(to_float(builtin("int")(wh.at(0)))), sw - gui::px(20));
        const long long wh_ = std::min(gui::px(to_float(builtin("int")(wh.at(1)))), gui::screen_room(w));
        // Only width and height are given, no position, so the window manager places the window.
        w.attr("geometry")(std::to_string(ww) + "x" + std::to_string(wh_));
        w.attr("configure")("bg"_a = gui::color_obj("panel"));
        // A binding on a Toplevel also receives keys typed in the widgets inside it, so Escape
        // works wherever the focus is in the window.
        w.attr("bind")("<Escape>", close_on_escape(w));
        return w;
      },
      "A help window of the root: title (translated) followed by ' - Kelmora', size as 'WxH'\n"
      "at 100 % (grown with the interface size); Escape closes it.");

  c.def(
      "show_doc", "self, name, title, find=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), find = a["find"];
        // Looked up before the window is made, so an import that fails raises without leaving an
        // empty window behind.
        Obj read = import("kelmora.guides").attr("read_document");
        Obj w = self.attr("_window")(a["title"], "860x700");
        Obj text = tk().attr("Text")(w, "wrap"_a = "word", "font"_a = "TkFixedFont", "padx"_a = 12, "pady"_a = 10,
                                     "relief"_a = "flat");
        import("kelmora.gui.widgets").attr("style_text")(text);
        Obj bar = ttk().attr("Scrollbar")(w, "orient"_a = "vertical", "command"_a = text.attr("yview"));
        // The other half of the link: the bar's command moves the text, and this moves the bar
        // when the text scrolls by wheel, by keys or by the yview call below.
        text.attr("configure")("yscrollcommand"_a = bar.attr("set"));
        // The guides are written in English only: said so above them in every other language.
        if (!equals(import("kelmora.gui.translations").attr("language")(), "en"))
          ttk().attr("Label")(w, "text"_a = gui::tr("This guide is written in English only."), "style"_a = "Muted.TLabel",
                              "padding"_a = tuple({integer(gui::px(12)), integer(gui::px(8)), integer(gui::px(12)), integer(0)}))
              .attr("pack")("side"_a = "top", "fill"_a = "x");
        // pack gives each widget what the earlier ones left over: the notice takes the full width,
        // the bar the right edge, and the text, packed last, the rest.
        bar.attr("pack")("side"_a = "right", "fill"_a = "y");
        text.attr("pack")("fill"_a = "both", "expand"_a = true);
        text.attr("insert")("1.0", read(a["name"]));
        if (!find.is_none() && find.truthy()) {
          // The search is literal and case-sensitive, and stopindex keeps it from wrapping round.
          // It gives an index such as "12.4", or an empty text when nothing matches, and the
          // window then stays at the top.
          Obj at = text.attr("search")(find, "1.0", "stopindex"_a = "end");
          if (at.truthy()) {
            std::string i = at.as<std::string>();
            text.attr("tag_configure")("found", "background"_a = gui::color_obj("accent_soft"),
                                       "foreground"_a = gui::color_obj("ink"));
            text.attr("tag_add")("found", i + " linestart", i + " lineend");
            // Lays the window out first: yview needs the text's real size and wrapping to bring
            // the line to the top.
            w.attr("update_idletasks")();
            text.attr("yview")(i + " linestart");
          }
        }
        // Has to come after the insert, which Tk ignores on a disabled text.
        text.attr("configure")("state"_a = "disabled");
        self.setattr("_doc_text", text);
        return none();
      },
      "Shows the guide file name beside kelmora.guides in a window titled title; find, when\n"
      "given, marks the first line that holds it and scrolls it to the top.");

  c.def(
      "show_cheatsheet", "self",
      [](Args& a) -> Obj {
        a.self().attr("show_doc")("CHEATSHEET.md", gui::tr("Coding cheat sheet"));
        return none();
      },
      "Shows the coding cheat sheet.");

  c.def(
      "show_tip", "self",
      [](Args& a) -> Obj {
        // The tip is drawn in its source wording and translated afterwards.
        Obj tip = import("random").attr("choice")(import("kelmora.gui.splash").attr("TIPS"));
        import("tkinter.messagebox")
            .attr("showinfo")(gui::tr("Tip"), gui::tr(tip), "parent"_a = a.self().attr("root"));
        return none();
      },
      "Shows a usage tip chosen at random.");

  c.def(
      "about", "self",
      [](Args& a) -> Obj {
        Obj version = mod().attr("__version__"), author = import("kelmora.gui.splash").attr("AUTHOR");
        std::string text = gui::tr("Kelmora {v}", "v"_a = version).as<std::string>() + "\n" +
                           gui::tr("Created by {name}", "name"_a = author).as<std::string>() +
                           "\n\n" +
                           gui::tr("Structural, thermal and CFD solvers written in C++, their Python interface, "
                                   "and this desktop application.") +
                           "\n\n" + gui::tr("Gmsh (used for meshing) runs as a separate program under its own GPL licence.");
        import("tkinter.messagebox")
            .attr("showinfo")(gui::tr("About Kelmora"), text, "parent"_a = a.self().attr("root"));
        return none();
      },
      "Shows the About box: version, makers, what the package holds.");

  c.def(
      "show_shortcuts", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), open = self.attr_or("_shortcuts", none());
        // The attribute is not cleared when the card closes. winfo_exists gives 0 for a destroyed
        // window, and a new card is then made.
        if (!open.is_none() && open.attr("winfo_exists")().truthy()) {
          open.attr("lift")();
          return none();
        }
        Obj w = self.attr("_window")(gui::tr("Mouse and keyboard shortcuts"), "720x640");
        self.setattr("_shortcuts", w);
        Obj sf = import("kelmora.gui.widgets").attr("ScrollFrame")(w);
        sf.attr("pack")("fill"_a = "both", "expand"_a = true);
        Obj body = sf.attr("inner");
        // Column 1 takes the spare width, so the keys column stays as wide as its longest text.
        body.attr("columnconfigure")(1, "weight"_a = 1);
        Obj Label = ttk().attr("Label"), wrapped = import("kelmora.gui.widgets").attr("wrap_label");
        // Runs on across the groups: a first group of three items fills rows 0 to 3, and the next
        // heading gets row 4. Row 0 also marks the heading that needs no gap above it.
        long long row = 0;
        for (const Obj& group : to_vector(mod().attr("SHORTCUTS"))) {
          auto gi = gui::unpack(group, 2);
          // Headings wrap within the card, as the descriptions do: some languages say them at length.
          wrapped(Label(body, "text"_a = gui::tr(gi[0]), "style"_a = "Sub.TLabel", "wraplength"_a = gui::px(640),
                        "justify"_a = "left"))
              .attr("grid")("row"_a = row, "column"_a = 0, "columnspan"_a = 2, "sticky"_a = "w",
                            "pady"_a = row ? pad(12, 4) : pad(0, 4));
          ++row;
          for (const Obj& item : to_vector(gi[1])) {
            auto it = gui::unpack(item, 2);
            // Anchored at the top so that the keys stay level with the first line of a description
            // that wraps.
            Label(body, "text"_a = shown_keys(it[0]), "style"_a = "Panel.TLabel")
                .attr("grid")("row"_a = row, "column"_a = 0, "sticky"_a = "nw", "padx"_a = pad(0, 16), "pady"_a = 2);
            wrapped(Label(body, "text"_a = gui::tr(it[1]), "style"_a = "Panel.TLabel", "wraplength"_a = gui::px(440),
                          "justify"_a = "left"))
                .attr("grid")("row"_a = row, "column"_a = 1, "sticky"_a = "w", "pady"_a = 2);
            ++row;
          }
        }
        // A child of the window and not of the scrolled body, so it stays in place while the rows
        // scroll.
        ttk().attr("Button")(w, "text"_a = gui::tr("Close"), "command"_a = w.attr("destroy"))
            .attr("pack")("side"_a = "right", "padx"_a = 10, "pady"_a = 8);
        return none();
      },
      "Opens the card of mouse and keyboard shortcuts, or raises the one that is open.");

}

}  // namespace kx::app
