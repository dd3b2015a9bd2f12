// The build of the window, second half: the status bar, the navigator card (modes, search
// field, workflow rail, outline host), the stage with the view, the inspector card with its
// scrolling form, the strips of folded panels and the bottom notebook (messages, residuals,
// the Python prompt). Which panels start in their panes follows the settings.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {
namespace {

// ttk reads four padding values as left, top, right and bottom; here all four are the same.
Obj padding4(long long v) { return tuple({integer(v), integer(v), integer(v), integer(v)}); }

// The fallback applies only when the key is absent. A stored value counts by Python's truth rules,
// so a stored 0 or None means off.
bool setting_on(const Obj& settings, const char* key, bool fallback) {
  return settings.attr("get")(key, fallback).truthy();
}

// Widths are stored in pixels at 96 dpi and converted here: 250 at a factor of 1.5 gives 375.
// Python's float also accepts a number that was stored as text.
long long stored_width(const Obj& settings, const char* key, double fallback) {
  return scaled(to_float(builtin("float")(settings.attr("get")(key, fallback))));
}

// Takes whatever arguments Tk passes: none for a button's command, an event for a binding, three
// names for a variable trace. It returns None, so a binding made with it never answers "break",
// and the other bindings of the same event still run.
Obj cb(std::function<void(const std::vector<Obj>&)> fn) {
  return gui::callable([fn](const std::vector<Obj>& args) -> Obj {
    fn(args);
    return none();
  });
}

}  // namespace

// Builds the widgets from the bottom bar to the notebook and stores the ones that other methods
// need on self as it goes. The order matters in three ways: pack gives room to the widgets packed
// first, panes appear in the order they are added, and the methods called along the way expect the
// attributes set before them.
void build_body(const Obj& self) {
  Obj root = self.attr("root"), settings = self.attr("settings"), m = mod();
  const double f = gui::px_factor();

  // Status bar.
  Obj bar = ttk().attr("Frame")(root, "padding"_a = tuple({integer(8), integer(1)}), "style"_a = "Chrome.TFrame");
  // Packed before the main pane, so in a low window the bar keeps its height and the panes lose
  // theirs.
  bar.attr("pack")("side"_a = "bottom", "fill"_a = "x");
  for (const char* name : {"status_left", "status_right", "status_mid"})
    self.setattr(name, ttk().attr("Label")(bar, "text"_a = "", "style"_a = "Status.TLabel"));
  self.attr("status_left").attr("pack")("side"_a = "left");
  // The right label is packed before the middle one, so it keeps its room when the window is too
  // narrow for all three.
  self.attr("status_right").attr("pack")("side"_a = "right");
  self.attr("status_mid").attr("pack")("side"_a = "left", "padx"_a = pad(24, 0));
  // The count must exist before _sync_panel_buttons reads it at the end of the build.
  self.setattr("_unread", 0LL);

  Obj main_pane = ttk().attr("PanedWindow")(root, "orient"_a = "horizontal");
  main_pane.attr("pack")("side"_a = "top", "fill"_a = "both", "expand"_a = true);
  self.setattr("main_pane", main_pane);
  // The contrast theme has no gap between a card's edge and its content. The inspector's fold
  // button adds the same inset to its position further down.
  const long long inset = equals(gui::pal().attr("get")("theme"), "contrast") ? 0 : gui::px(7);
  const long long side_w = stored_width(settings, "side_width", 250), insp_w = stored_width(settings, "inspector_width", 380);

  // Navigator card.
  Obj side = ttk().attr("Frame")(main_pane, "style"_a = "NavCard.TFrame", "width"_a = side_w, "padding"_a = padding4(inset));
  self.setattr("side", side);
  self.setattr("modes", m.attr("Segmented")(side, self.attr("icons")));
  Obj row = ttk().attr("Frame")(side, "style"_a = "Nav.TFrame");
  row.attr("pack")("side"_a = "top", "fill"_a = "x", "padx"_a = 10, "pady"_a = pad(10, 4));
  Obj search = tk().attr("StringVar")("master"_a = root, "value"_a = "");
  // The variable has to be kept on self: tkinter unsets the Tcl variable when its Python object is
  // deleted, which would cut the field off from its text.
  self.setattr("search", search);
  Obj entry = ttk().attr("Entry")(row, "textvariable"_a = search, "style"_a = "Search.TEntry");
  self.setattr("search_entry", entry);
  Obj fold = ttk().attr("Button")(row, "image"_a = gui::app_icon(self, "fold_left"), "style"_a = "NavFold.TButton",
                                  "command"_a = cb([self](auto&) { self.attr("toggle_side_panel")(false); }),
                                  "takefocus"_a = false);
  // Packed before the entry, so the button keeps its place at the right edge and the entry takes
  // the width that is left.
  fold.attr("pack")("side"_a = "right", "padx"_a = pad(4, 0));
  m.attr("Tooltip")(fold, gui::tr("Show or hide the navigator (F9)"));
  self.setattr("side_fold", fold);
  entry.attr("pack")("side"_a = "left", "fill"_a = "x", "expand"_a = true);
  self.attr("_search_hint")(true);
  gui::bind(entry, "<FocusIn>", cb([self](auto&) { self.attr("_search_hint")(false); }));
  gui::bind(entry, "<FocusOut>", cb([self](auto&) {
              // The hint comes back only when the field was left empty; typed text stays as it is.
              self.attr("_search_hint")(self.attr("search").attr("get")().as<std::string>().empty());
            }));
  // The trace is attached after the first call of _search_hint, so anything that call writes to
  // the variable is not taken for a search.
  gui::trace(search, "write", cb([self](auto&) { self.attr("_search_changed")(); }));
  ttk().attr("Label")(side, "text"_a = gui::tr("Steps"), "style"_a = "NavHead.TLabel")
      .attr("pack")("side"_a = "top", "anchor"_a = "w", "padx"_a = 14, "pady"_a = pad(8, 2));
  const long long rail_row = scaled(30);
  // The full height has one row per step and 4 pixels over: six steps with rows of 30 would give
  // 184. The resize handler below uses the same sum.
  Obj rail = tk().attr("Canvas")(side, "height"_a = rail_row * m.attr("STEPS").len() + 4, "background"_a = gui::color_obj("nav"),
                                 "highlightthickness"_a = 0);
  rail.attr("pack")("side"_a = "top", "fill"_a = "x", "padx"_a = 6);
  self.setattr("rail", rail);
  ttk().attr("Separator")(side, "orient"_a = "horizontal").attr("pack")("side"_a = "top", "fill"_a = "x", "padx"_a = 10,
                                                                      "pady"_a = pad(8, 6));
  Obj title = ttk().attr("Label")(side, "text"_a = "", "style"_a = "NavHead.TLabel");
  title.attr("pack")("side"_a = "top", "anchor"_a = "w", "padx"_a = 14, "pady"_a = pad(0, 2));
  self.setattr("outline_title", title);
  Obj host = ttk().attr("Frame")(side, "style"_a = "Nav.TFrame");
  host.attr("pack")("side"_a = "top", "fill"_a = "both", "expand"_a = true, "padx"_a = pad(6, 4), "pady"_a = pad(0, 6));
  self.setattr("outline_host", host);
  self.setattr("outline_owner", none());
  // Without this the card would shrink or grow to fit its contents and ignore the stored width.
  side.attr("pack_propagate")(false);
  // In a low window (a small screen, a large interface size) the rail gives up rows, down to
  // two, so that the outline below keeps a usable height; it scrolls by the wheel then.
  const long long rows = m.attr("STEPS").len(), full = rail_row * rows + 4;
  gui::bind(host, "<Configure>", cb([rail, host, rail_row, full](auto&) {
              gui::tcl_guard([&] {
                // The outline host takes the height that the rail leaves over, so its own height
                // tells whether the rail should shrink or may grow.
                const long long want = gui::px(230), have = host.attr("winfo_height")().as<long long>();
                const long long now = rail.attr("winfo_height")().as<long long>();
                long long h = now;
                // With rows of 30 and a wanted height of 230, a host of 170 is 60 short: a rail of
                // 244 (eight rows) goes to 184, which is six rows. The floor of two rows holds
                // however low the window is.
                if (have < want) h = std::max(2 * rail_row + 4, now - (want - have));
                else if (now < full) h = std::min(full, now + (have - want));
                // Whole rows only: a row cut through at the bottom reads as a step of its own.
                h = 4 + std::max(2LL, (h - 4) / rail_row) * rail_row;
                // Changing the rail resizes the host, which calls this handler again. It settles
                // because heights are cut down to whole rows: a rail of 184 with 20 pixels to
                // spare works out at 204, is cut back to 184 and stays.
                if (h != now) rail.attr("configure")("height"_a = h);
              });
            }));
  // One scroll unit is one row, so each turn of the wheel below moves the rail by a whole step.
  rail.attr("configure")("yscrollincrement"_a = rail_row);
  for (const char* seq : {"<Button-4>", "<Button-5>", "<MouseWheel>"})
    gui::bind(rail, seq, cb([rail](const std::vector<Obj>& e) {
                Obj ev = e.at(0);
                Obj num = builtin("str")(ev.attr("num"));
                const long long delta = builtin("int")(ev.attr("delta")).as<long long>();
                const int units = equals(num, "4") || delta > 0 ? -1 : 1;
                rail.attr("yview_scroll")(units, "units");
              }));
  // The card is built in either case and only its place among the panes depends on the setting. It
  // has to be added before the centre to stand on its left.
  if (setting_on(settings, "side_panel", true)) main_pane.attr("add")(side, "weight"_a = 0);

  // The centre: stage over the bottom notebook.
  Obj right = ttk().attr("PanedWindow")(main_pane, "orient"_a = "vertical");
  // Only the centre has a weight, so a wider window widens the view while the side cards keep
  // their widths.
  main_pane.attr("add")(right, "weight"_a = 1);
  self.setattr("right_pane", right);
  Obj stage = ttk().attr("Frame")(right, "style"_a = "Panel.TFrame");
  // Against the notebook's weight of 1, the stage takes four fifths of a change in height: of 100
  // pixels gained, 80 go to the stage.
  right.attr("add")(stage, "weight"_a = 4);
  self.setattr("stage", stage);
  Obj body = ttk().attr("Frame")(stage, "style"_a = "Panel.TFrame");
  body.attr("pack")("side"_a = "top", "fill"_a = "both", "expand"_a = true);
  self.setattr("stage_body", body);
  self.setattr("_stage_widget", none());
  // The settings must hold a "view" entry: unlike the widths and switches, it is read without a
  // fallback.
  gui::ViewerRef viewer = m.attr("Viewer")(body, settings["view"], self.attr("hint"), self.attr("icons"));
  self.setattr("viewer", viewer);
  // App.log is looked up at each message, and only the first argument is passed on.
  viewer.set_on_log(cb([self](const std::vector<Obj>& args) { self.attr("log")(args.at(0)); }));
  viewer.pack("fill"_a = "both", "expand"_a = true);

  // Inspector card.
  Obj insp = ttk().attr("Frame")(main_pane, "style"_a = "PanelCard.TFrame", "width"_a = insp_w, "padding"_a = padding4(inset));
  self.setattr("inspector", insp);
  Obj form = m.attr("ScrollFrame")(insp, "width"_a = insp_w);
  form.attr("configure")("width"_a = insp_w);
  self.setattr("form", form);
  Obj ifold = ttk().attr("Button")(insp, "image"_a = gui::app_icon(self, "fold_right"), "style"_a = "PanelFold.TButton",
                                   "command"_a = cb([self](auto&) { self.attr("toggle_inspector")(false); }),
                                   "takefocus"_a = false);
  // Placed rather than packed, so the button takes no room from the form; the band worked out
  // below keeps the form clear of it. The offsets are negative from the right edge because the
  // anchor is the button's top right corner.
  ifold.attr("place")("relx"_a = 1.0, "x"_a = -scaled(16) - inset, "y"_a = scaled(8) + inset, "anchor"_a = "ne");
  // The fold button has a band of its own above the scrolled form: fields scrolled up pass
  // below the band's edge, never under the button.
  const long long band = scaled(8) + inset + ifold.attr("winfo_reqheight")().as<long long>() + scaled(4);
  // The band uses the height the button asks for, since it has no real height before it is shown.
  // With an inset of 7, a factor of 1 and a button of 24, it is 8 + 7 + 24 + 4 = 43.
  form.attr("pack")("side"_a = "left", "fill"_a = "both", "expand"_a = true, "pady"_a = tuple({integer(band), integer(0)}));
  const long long above = scaled(8) + inset, gap = scaled(4);
  // Once the button has its real height the same sum is made again with it, so the form follows
  // when the button changes size.
  gui::bind(ifold, "<Configure>", cb([ifold, form, above, gap](auto&) {
    const long long low = above + ifold.attr("winfo_height")().template as<long long>() + gap;
    form.attr("pack_configure")("pady"_a = tuple({integer(std::max<long long>(0, low)), integer(0)}));
  }));
  m.attr("Tooltip")(ifold, gui::tr("Show or hide the inspector (Shift+F9)"));
  self.setattr("inspector_fold", ifold);
  form.setattr("corner", ifold);  // the form's top rows keep clear of the fold button
  // The card asks for its given width: the form's canvas would ask for Tk's 10 cm at any
  // interface size and with any stored width.
  form.attr("canvas").attr("configure")("width"_a = std::max<long long>(1, insp_w - 2 * inset));
  // Added after the centre, which puts the inspector on the right.
  if (setting_on(settings, "inspector", true)) main_pane.attr("add")(insp, "weight"_a = 0);
  gui::bind(main_pane, "<Configure>", cb([self](auto&) { self.attr("_give_way")(); }));

  // Strips of folded panels.
  const long long strip_w = scaled(44);
  // The strips are children of the root window and not of the paned window, so they can stand
  // beside the panes while a card is folded away.
  Obj sstrip = tk().attr("Canvas")(root, "width"_a = strip_w, "background"_a = gui::color_obj("nav"), "highlightthickness"_a = 0,
                                   "borderwidth"_a = 0);
  Obj istrip = tk().attr("Canvas")(root, "width"_a = strip_w, "background"_a = gui::color_obj("panel"), "highlightthickness"_a = 0,
                                   "borderwidth"_a = 0, "cursor"_a = "hand2");
  self.setattr("side_strip", sstrip);
  self.setattr("inspector_strip", istrip);
  Obj redraw = cb([self](auto&) { self.attr("draw_strips")(); });
  gui::bind(sstrip, "<Configure>", redraw);
  gui::bind(istrip, "<Configure>", redraw);
  // The whole inspector strip acts as one button, which is why the binding and the hand cursor are
  // set on the canvas itself.
  gui::bind(istrip, "<Button-1>", cb([self](auto&) { self.attr("toggle_inspector")(true); }));
  // Called once both strips are stored on self.
  self.attr("_place_strips")();

  // Bottom notebook.
  Obj bottom = ttk().attr("Notebook")(right);
  self.setattr("bottom", bottom);
  // A disabled Text ignores insertions from the program as well as from the keyboard, so code that
  // writes a message must switch the state to normal first.
  Obj msg = tk().attr("Text")(bottom, "height"_a = 7, "wrap"_a = "word", "relief"_a = "flat", "padx"_a = 8, "pady"_a = 6,
                              "state"_a = "disabled", "font"_a = "TkDefaultFont", "highlightthickness"_a = 0);
  m.attr("style_text")(msg);
  msg.attr("tag_configure")("err", "foreground"_a = gui::color_obj("bad"));
  msg.attr("tag_configure")("ok", "foreground"_a = gui::color_obj("ok"));
  msg.attr("tag_configure")("warn", "foreground"_a = gui::color_obj("warn"));
  msg.attr("tag_configure")("time", "foreground"_a = gui::color_obj("muted"));
  bottom.attr("add")(msg, "text"_a = gui::tr("Messages"));
  self.setattr("msg", msg);
  Obj tab = ttk().attr("Frame")(bottom, "style"_a = "Panel.TFrame");
  Obj fig = import("matplotlib.figure").attr("Figure")("figsize"_a = tuple({floating(6), floating(1.8)}), "dpi"_a = 100,
                                                       "facecolor"_a = gui::color_obj("panel"));
  Obj canvas;
  // The figure canvas may bind handlers on the toplevel window, which can outlive this tab. It is
  // created inside this helper so that those handlers end with the tab.
  gui::toplevel_handlers_end_with(tab, [&] {
    canvas = import("kelmora.gui.viewer").attr("FigureCanvas")(fig, "master"_a = tab);  // drawn once shown
  });
  canvas.attr("get_tk_widget")().attr("pack")("fill"_a = "both", "expand"_a = true);
  bottom.attr("add")(tab, "text"_a = gui::tr("Residuals"));
  self.setattr("res_fig", fig);
  self.setattr("res_canvas", canvas);
  // shell_namespace is handed over uncalled, so the prompt can ask for the names when it needs
  // them.
  Obj shell = m.attr("Shell")(bottom, self.attr("shell_namespace"));
  bottom.attr("add")(shell, "text"_a = gui::tr("Python"));
  self.setattr("shell", shell);
  // The notebook starts closed unless the settings say otherwise. It exists all the same, so
  // messages can be written to it while it is hidden.
  if (setting_on(settings, "bottom_panel", false)) right.attr("add")(bottom, "weight"_a = 1);

  // Also runs when the handler above changes the number of visible rows, so the rail is drawn
  // again at its new height.
  gui::bind(rail, "<Configure>", cb([self](auto&) { self.attr("draw_rail")(); }));
  self.attr("_bind_keys")();
  // Comes last because it asks which panels are in their panes, and that is settled only after the
  // adds above.
  self.attr("_sync_panel_buttons")();
  (void)f;
}

}  // namespace kx::app
