// ScrollFrame: a vertically scrolling frame. Content goes into `inner`, shown by a window
// item of `canvas` as wide as the canvas; the scroll bar is packed only while the content is
// taller than the visible area, and the wheel scrolls the content while the pointer is over
// it (application-wide bindings, made on Enter and removed on Leave or when the frame goes).
//
// The content is laid out to the visible width: after every change of width or content, each
// text that reaches past its parent or is given less than it asks for wraps narrower (labels
// by their wraplength, Chinese and Japanese broken by those languages' rules, check and radio
// buttons by a style of their own that sets it), and the
// texts take back their own wrapping when the frame grows; rows of widgets packed side by side
// that do not fit flow onto more rows. Rows at the top of the content
// keep clear of `corner`, a widget placed over the frame's top right (a fold button).
#include <algorithm>
#include <tuple>

#include "widgets.hpp"

using namespace kx::py;

namespace kx::widgets {
namespace {

Obj tk() { return import("tkinter"); }
Obj ttk() { return import("tkinter.ttk"); }

// The three wheel events, in the order they are bound and unbound.
const char* const kWheel[] = {"<MouseWheel>", "<Button-4>", "<Button-5>"};

// A callable that ignores its arguments and calls fn().
Obj on_event(std::function<void()> fn) {
  return gui::callable([fn](const std::vector<Obj>&) -> Obj {
    fn();
    return none();
  });
}

// Texts that wrap by their own option, and those that wrap by their style.
bool wraps_by_option(const std::string& cls) { return cls == "TLabel" || cls == "Label"; }
bool wraps_by_style(const std::string& cls) { return cls == "TCheckbutton" || cls == "TRadiobutton"; }

void descendants(const Obj& w, std::vector<Obj>& out) {
  Obj top = tk().attr("Toplevel");
  for (const Obj& c : to_vector(w.attr("winfo_children")())) {
    if (c.isinstance(top)) continue;
    out.push_back(c);
    descendants(c, out);
  }
}

long long num(const Obj& v) { return v.as<long long>(); }

// How far a widget's text must give: the width it lacks, or how far it reaches past its parent.
long long overflow(const Obj& w) {
  long long width = num(w.attr("winfo_width")());
  long long lack = num(w.attr("winfo_reqwidth")()) - width;
  Obj parent = w.attr("nametowidget")(w.attr("winfo_parent")());
  long long past = num(w.attr("winfo_rootx")()) + width -
                   (num(parent.attr("winfo_rootx")()) + num(parent.attr("winfo_width")()));
  return std::max(lack, past);
}

// The width of a button's text in its style's font (its widest line).
long long text_width(const Obj& w) {
  Obj style = w.attr("cget")("style");
  Obj font = ttk().attr("Style")(w).attr("lookup")(style.truthy() ? style : w.attr("winfo_class")(), "font");
  Obj measure = gui::measuring_font(w, font);
  long long widest = 0;
  for (const Obj& line : to_vector(builtin("str")(w.attr("cget")("text")).attr("splitlines")()))
    widest = std::max(widest, num(measure.attr("measure")(line)));
  return widest;
}

// The width a text wraps at now; the width of the text itself when it does not wrap.
long long wrap_of(const Obj& w, bool by_option) {
  long long wrap = 0;
  if (by_option) {
    Obj given = builtin("str")(w.attr("cget")("wraplength"));  // "" when never set
    if (given.truthy()) wrap = static_cast<long long>(to_float(w.attr("winfo_fpixels")(given)));
  } else {
    wrap = num(w.attr_or("_kx_wrapped", integer(0)));
  }
  if (wrap > 0) return wrap;
  return by_option ? num(w.attr("winfo_reqwidth")()) : text_width(w);
}

void set_wrap(const Obj& w, bool by_option, long long wrap) {
  if (by_option) {
    if (!w.hasattr("_kx_wrap")) w.setattr("_kx_wrap", w.attr("cget")("wraplength"));
    w.attr("configure")("wraplength"_a = wrap);
    import("kelmora.gui.widgets").attr("wrap_label")(w);  // Chinese and Japanese by their own rules
    return;
  }
  if (!w.hasattr("_kx_style")) w.setattr("_kx_style", builtin("str")(w.attr("cget")("style")));
  std::string base = w.attr("_kx_style").as<std::string>();
  if (base.empty()) base = w.attr("winfo_class")().as<std::string>();
  std::string name = "W" + std::to_string(wrap) + "." + base;
  // Configuring a style tells every ttk widget of the application that the theme changed, and
  // each lays itself out and is drawn anew: a style that already wraps there (made for the
  // panel before, in this theme) is only used.
  Obj style = ttk().attr("Style")(w);
  if (!equals(builtin("str")(style.attr("lookup")(name, "wraplength")), std::to_string(wrap).c_str()))
    style.attr("configure")(name, "wraplength"_a = wrap);
  w.attr("configure")("style"_a = name);
  w.setattr("_kx_wrapped", integer(wrap));
}

// Gives a text back its own wrapping.
void unwrap(const Obj& w) {
  if (w.hasattr("_kx_wrap")) {
    w.attr("configure")("wraplength"_a = w.attr("_kx_wrap"));
    PyObject_DelAttrString(w.get(), "_kx_wrap");
    if (w.hasattr("_kx_whole")) import("kelmora.gui.widgets").attr("wrap_label")(w);
  }
  if (w.hasattr("_kx_style")) {
    w.attr("configure")("style"_a = w.attr("_kx_style"));
    PyObject_DelAttrString(w.get(), "_kx_style");
    PyObject_DelAttrString(w.get(), "_kx_wrapped");
  }
}

// One pass over the content: every text that does not fit wraps narrower. Whether any changed.
bool wrap_texts(const Obj& inner) {
  std::vector<Obj> all;
  descendants(inner, all);
  const long long least = gui::px(60);
  bool changed = false;
  for (const Obj& w : all) {
    std::string cls = w.attr("winfo_class")().as<std::string>();
    bool by_option = wraps_by_option(cls);
    if (!by_option && !wraps_by_style(cls)) continue;
    if (!w.attr("winfo_ismapped")().truthy()) continue;
    long long over = overflow(w);
    if (over <= 1) continue;
    long long now = wrap_of(w, by_option);
    long long wrap = std::max(least, now - over - 2);
    if (wrap >= now) continue;
    set_wrap(w, by_option, wrap);
    changed = true;
  }
  return changed;
}

// A row of widgets packed side by side that is wider than its frame flows onto more rows: the
// widgets are packed into row frames of their own (children of the frame), as many to a row
// as fit, and flow again whenever the width changes. Whether the rows changed.
long long pad_of(const Obj& padx, int side) {
  if (PyTuple_Check(padx.get())) return num(builtin("int")(padx[side]));
  return num(builtin("int")(padx));
}

bool flow_row(const Obj& frame) {
  Obj items = frame.attr_or("_kx_flow", none());
  if (items.is_none()) {
    std::vector<Obj> slaves = to_vector(frame.attr("pack_slaves")());
    if (slaves.size() < 2) return false;
    long long need = 0;
    for (const Obj& w : slaves) {
      Obj info = w.attr("pack_info")();
      if (!equals(info["side"], "left")) return false;
      need += num(w.attr("winfo_reqwidth")()) + pad_of(info["padx"], 0) + pad_of(info["padx"], 1);
    }
    if (need <= num(frame.attr("winfo_width")())) return false;
    items = list();
    for (const Obj& w : slaves) {
      Obj info = w.attr("pack_info")();
      append(items, tuple({w, integer(pad_of(info["padx"], 0)), info["pady"]}));
    }
    frame.setattr("_kx_flow", items);
    frame.setattr("_kx_rows", list());
  }
  const long long width = num(frame.attr("winfo_width")());
  std::vector<long long> row_of;
  long long row = 0, x = 0;
  for (const Obj& it : to_vector(items)) {
    long long gap = x > 0 ? num(it[1]) : 0;
    long long w = num(it[0].attr("winfo_reqwidth")());
    if (x > 0 && x + gap + w > width) {
      ++row;
      x = 0;
      gap = 0;
    }
    x += gap + w;
    row_of.push_back(row);
  }
  Obj rows = frame.attr("_kx_rows");
  std::string key;
  for (long long r : row_of) key += std::to_string(r) + ",";
  Obj was = frame.attr_or("_kx_flowed", none());
  if (!was.is_none() && was.as<std::string>() == key) return false;
  frame.setattr("_kx_flowed", str(key));
  while (rows.len() <= row) {
    Obj f = ttk().attr("Frame")(frame, "style"_a = frame.attr("cget")("style"));
    f.attr("pack")("side"_a = "top", "fill"_a = "x", "anchor"_a = "w", "pady"_a = tuple({integer(rows.len() ? 4 : 0), integer(0)}));
    append(rows, f);
  }
  std::vector<Obj> list_items = to_vector(items);
  for (size_t i = 0; i < list_items.size(); ++i) {
    const Obj& it = list_items[i];
    bool first = i == 0 || row_of[i] != row_of[i - 1];
    it[0].attr("pack")("in_"_a = rows[row_of[i]], "side"_a = "left", "padx"_a = tuple({integer(first ? 0 : num(it[1])), integer(0)}),
                       "pady"_a = it[2]);
    it[0].attr("lift")(rows[row_of[i]]);
  }
  return true;
}

// A grid of single cells in columns that is wider than its frame takes as many columns as
// fit (each as wide as the widest cell), the cells in their reading order; and its own number
// of columns back when there is room again. Whether the grid changed.
bool flow_grid(const Obj& frame) {
  Obj items = frame.attr_or("_kx_grid", none());
  if (items.is_none()) {
    std::vector<Obj> slaves = to_vector(frame.attr("grid_slaves")());
    if (slaves.size() < 2 || frame.attr("pack_slaves")().truthy()) return false;
    std::vector<std::tuple<long long, long long, Obj>> cells;
    long long cols = 0;
    const std::string cls = slaves[0].attr("winfo_class")().as<std::string>();
    for (const Obj& w : slaves) {
      // Only a grid of like cells (check buttons, say) in columns that do not stretch: a
      // form's labels and fields keep their columns.
      if (w.attr("winfo_class")().as<std::string>() != cls) return false;
      Obj info = w.attr("grid_info")();
      if (num(builtin("int")(info["columnspan"])) != 1 || num(builtin("int")(info["rowspan"])) != 1) return false;
      if (num(builtin("int")(frame.attr("grid_columnconfigure")(info["column"])["weight"])) != 0) return false;
      long long r = num(builtin("int")(info["row"])), c = num(builtin("int")(info["column"]));
      cols = std::max(cols, c + 1);
      cells.emplace_back(r, c, w);
    }
    if (cols < 2 || num(frame.attr("winfo_reqwidth")()) <= num(frame.attr("winfo_width")())) return false;
    std::sort(cells.begin(), cells.end(), [](const auto& x, const auto& y) {
      return std::get<0>(x) != std::get<0>(y) ? std::get<0>(x) < std::get<0>(y) : std::get<1>(x) < std::get<1>(y);
    });
    items = list();
    for (auto& [r, c, w] : cells) append(items, w);
    frame.setattr("_kx_grid", items);
    frame.setattr("_kx_cols", integer(cols));
  }
  long long cell = 1;
  for (const Obj& w : to_vector(items)) {
    Obj padx = w.attr("grid_info")()["padx"];
    cell = std::max(cell, num(w.attr("winfo_reqwidth")()) + pad_of(padx, 0) + pad_of(padx, 1));
  }
  const long long most = num(frame.attr("_kx_cols"));
  const long long cols = std::clamp(num(frame.attr("winfo_width")()) / cell, 1LL, most);
  if (frame.hasattr("_kx_shown_cols") && num(frame.attr("_kx_shown_cols")) == cols) return false;
  frame.setattr("_kx_shown_cols", integer(cols));
  long long i = 0;
  for (const Obj& w : to_vector(items)) {
    w.attr("grid_configure")("row"_a = i / cols, "column"_a = i % cols);
    ++i;
  }
  return true;
}

bool flow_rows(const Obj& inner) {
  std::vector<Obj> all;
  descendants(inner, all);
  bool changed = false;
  for (const Obj& w : all) {
    std::string cls = w.attr("winfo_class")().as<std::string>();
    if ((cls == "TFrame" || cls == "Frame") && w.attr("winfo_ismapped")().truthy())
      changed = flow_row(w) || flow_grid(w) || changed;
  }
  return changed;
}

// Keeps the rows at the top of the content clear of the corner widget: each packed row that
// starts above the widget's lower edge gets a right margin reaching past the widget's left.
void clear_corner(const Obj& self) {
  Obj corner = self.attr_or("corner", none());
  if (corner.is_none() || !corner.attr("winfo_ismapped")().truthy()) return;
  Obj inner = self.attr("inner"), canvas = self.attr("canvas");
  long long bottom = num(corner.attr("winfo_rooty")()) + num(corner.attr("winfo_height")()) - num(canvas.attr("winfo_rooty")());
  long long right = num(inner.attr("winfo_rootx")()) + num(inner.attr("winfo_width")());
  long long reserve = std::max(0LL, right - num(corner.attr("winfo_rootx")()) + gui::px(4));
  for (const Obj& row : to_vector(inner.attr("pack_slaves")())) {
    bool above = num(row.attr("winfo_y")()) < bottom;
    Obj info = row.attr("pack_info")();
    Obj padx = info["padx"];
    long long left = 0;
    if (PyTuple_Check(padx.get())) left = num(padx[0]);
    else left = num(builtin("int")(padx));
    long long now_right = PyTuple_Check(padx.get()) ? num(padx[1]) : left;
    long long want = above ? reserve : left;
    if (want != now_right) row.attr("pack_configure")("padx"_a = tuple({integer(left), integer(want)}));
  }
}

// The content made as wide as the canvas.
void set_width(const Obj& self, const Obj& width) {
  self.attr("canvas").attr("itemconfigure")(self.attr("win"), "width"_a = width);
  // Wider than before: the texts take back their own wrapping and fit anew.
  if (num(width) > num(self.attr("_fit_width")))
    gui::tcl_guard([&] {
      std::vector<Obj> all;
      descendants(self.attr("inner"), all);
      for (const Obj& w : all) unwrap(w);
    });
  self.setattr("_fit_width", width);
}

// A canvas resized while its window was withdrawn (the main window is built before it is
// shown) may leave the content at its old width, with no event to say so, until the item is
// configured again.
void check_width(const Obj& self) {
  Obj width = self.attr("canvas").attr("winfo_width")();
  if (num(width) <= 1) return;
  Obj inner = self.attr("inner");
  if (num(width) != num(self.attr("_fit_width")) ||
      (inner.attr("winfo_ismapped")().truthy() && num(inner.attr("winfo_width")()) != num(width)))
    set_width(self, width);
}

void unbind_wheel(const Obj& self) {
  Obj canvas = self.attr("canvas");
  for (const char* seq : kWheel) canvas.attr("unbind_all")(seq);
  self.setattr("_wheel_on", false_());
}

}  // namespace

void add_scroll(Module& m) {
  Class c(m, "ScrollFrame", {ttk().attr("Frame")}, "A vertically scrolling frame; content goes into inner.");
  c.def("__init__", "self, parent, **kw", [](Args& a) -> Obj {
    Obj self = a.self();
    super(a).attr("__init__")(a["parent"], "style"_a = "Panel.TFrame", starstar(a["kw"]));
    Obj canvas = tk().attr("Canvas")(self, "background"_a = gui::color_obj("panel"), "highlightthickness"_a = 0,
                                     "borderwidth"_a = 0);
    Obj bar = ttk().attr("Scrollbar")(self, "orient"_a = "vertical", "command"_a = canvas.attr("yview"));
    Obj inner = ttk().attr("Frame")(canvas, "style"_a = "Panel.TFrame", "padding"_a = tuple({integer(14), integer(12)}));
    Obj win = canvas.attr("create_window")(0, 0, "window"_a = inner, "anchor"_a = "nw");
    canvas.attr("configure")("yscrollcommand"_a = bar.attr("set"));
    canvas.attr("pack")("side"_a = "left", "fill"_a = "both", "expand"_a = true);
    self.setattr("canvas", canvas);
    self.setattr("bar", bar);
    self.setattr("inner", inner);
    self.setattr("win", win);
    self.setattr("_wheel_on", false_());
    self.setattr("corner", none());
    self.setattr("_fit_width", integer(0));
    self.setattr("_layout_due", none());

    gui::bind(inner, "<Configure>", on_event([self] { self.attr("_fit")(); }));
    // Content that shrinks while scrolled down leaves the window item out of sight: Tk
    // unmaps inner and sends it no <Configure>, so the fit is also made then.
    gui::bind(inner, "<Unmap>", on_event([self] { self.attr("_fit")(); }));
    // Content shown for the first time is laid out to the width then (its size may not change).
    gui::bind(inner, "<Map>", on_event([self] { self.attr("_fit")(); }));
    // A window built while withdrawn is checked again when it comes into sight.
    gui::bind(inner, "<Visibility>", on_event([self] { gui::tcl_guard([&] { check_width(self); }); }));
    gui::bind(canvas, "<Configure>", gui::callable([self](const std::vector<Obj>& e) -> Obj {
                set_width(self, e.at(0).attr("width"));
                self.attr("_fit")();
                return none();
              }));
    gui::bind(canvas, "<Enter>", on_event([self] { self.attr("_bind_wheel")(true); }));
    gui::bind(canvas, "<Leave>", on_event([self] { self.attr("_bind_wheel")(false); }));
    // A frame destroyed under the pointer gets no <Leave>: its application-wide wheel
    // bindings would outlive it and call a command that no longer exists.
    gui::bind(self, "<Destroy>", on_event([self] {
                if (self.attr("_wheel_on").truthy()) gui::tcl_guard([&] { unbind_wheel(self); });
              }));
    return none();
  });
  c.def(
      "_fit", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::tcl_guard([&] {
          Obj canvas = self.attr("canvas"), bar = self.attr("bar");
          check_width(self);
          // The region is at least the canvas: content shorter than it would otherwise be
          // scrolled down out of the top by the wheel, leaving empty room above it.
          const long long high = canvas.attr("winfo_height")().as<long long>();
          Obj box = canvas.attr("bbox")("all");
          if (!box.is_none()) {
            std::vector<long long> b;
            for (const Obj& x : to_vector(box)) b.push_back(x.as<long long>());
            canvas.attr("configure")("scrollregion"_a = tuple({integer(b[0]), integer(std::min(b[1], 0LL)),
                                                                integer(b[2]), integer(std::max(b[3], high))}));
          }
          bool need = self.attr("inner").attr("winfo_reqheight")().as<long long>() > high + 2;
          bool shown = bar.attr("winfo_manager")().truthy();
          if (need && !shown) {
            bar.attr("pack")("side"_a = "right", "fill"_a = "y", "before"_a = canvas);
          } else if (!need && shown) {
            bar.attr("pack_forget")();
            canvas.attr("yview_moveto")(0);
          }
        });
        self.attr("fit_soon")();
        return none();
      },
      "Makes the scroll region follow the content; shows the bar only while it is needed, and\n"
      "lays the content out to the width soon after.");
  c.def(
      "fit_soon", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (self.attr("_layout_due").is_none())
          self.setattr("_layout_due", gui::after(self, 1, self.attr("fit_layout")));
        return none();
      },
      "Lays the content out to the width soon (once, however often it is asked before then).");
  c.def(
      "fit_layout", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        self.setattr("_layout_due", none());
        gui::tcl_guard([&] {
          Obj inner = self.attr("inner");
          clear_corner(self);
          // Each pass can only narrow a text or move a widget to a later row, so the passes
          // end; one still changing after the last asks for another round soon.
          bool changed = true;
          for (int pass = 0; pass < 12 && changed; ++pass) {
            inner.attr("update_idletasks")();
            bool flowed = flow_rows(inner);
            changed = wrap_texts(inner) || flowed;
          }
          if (changed && self.attr("_layout_due").is_none())
            self.setattr("_layout_due", gui::after(self, 1, self.attr("fit_layout")));
        });
        return none();
      },
      "Lays the content out to the visible width now: rows clear of the corner widget, texts\n"
      "wrapped where they do not fit.");
  c.def(
      "recolour", "self",
      [](Args& a) -> Obj {
        a.self().attr("canvas").attr("configure")("background"_a = gui::color_obj("panel"));
        return none();
      },
      "Gives the canvas the palette's current panel colour.");
  c.def(
      "_bind_wheel", "self, on",
      [](Args& a) -> Obj {
        Obj self = a.self(), canvas = self.attr("canvas");
        if (!a["on"].truthy()) {
          unbind_wheel(self);
          return none();
        }
        canvas.attr("bind_all")("<MouseWheel>", self.attr("_wheel"));
        canvas.attr("bind_all")("<Button-4>", on_event([canvas] { canvas.attr("yview_scroll")(-2, "units"); }));
        canvas.attr("bind_all")("<Button-5>", on_event([canvas] { canvas.attr("yview_scroll")(2, "units"); }));
        self.setattr("_wheel_on", true_());
        return none();
      },
      "Makes (on) or removes the application-wide wheel bindings that scroll this frame.");
  c.def(
      "_wheel", "self, e",
      [](Args& a) -> Obj {
        Obj delta = a["e"].attr("delta");
        long long step = to_float(delta) > 0 ? -1 : 1;
        long long factor = 2;
        if (platform() == "darwin") {
          step = -delta.as<long long>();
          factor = 1;
        }
        a.self().attr("canvas").attr("yview_scroll")(step * factor, "units");
        return none();
      },
      "Scrolls by a <MouseWheel> event: 2 units a turn by its sign (on macOS by its delta).");
  c.def(
      "clear", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        for (const Obj& child : to_vector(self.attr("inner").attr("winfo_children")())) child.attr("destroy")();
        self.attr("canvas").attr("yview_moveto")(0);
        return none();
      },
      "Destroys the content and scrolls back to the top.");
  c.finish();
}

}  // namespace kx::widgets
