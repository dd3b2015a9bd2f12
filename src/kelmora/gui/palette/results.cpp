// The result list of the command search: one borderless window under the field holding one
// canvas, redrawn whole after every change. Rows carry an icon, the entry's name, the trail
// it comes from and its shortcut; the selected row sits on a tinted plate. It follows the
// keys passed on by the field, the pointer and the wheel. The entries are collected once
// per opening and ranked again at every change of the typed text.
#include "palette.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::palette {
namespace {

long long count(const Obj& self) { return self.attr("shown").len(); }

// Both numbers are indices into shown, not into commands: sel is the selected row and top is the
// first row drawn, so they mean something only for the shown list they were set with.
Selection selection(const Obj& self) {
  return {self.attr("sel").as<long long>(), self.attr("top").as<long long>()};
}

void set_selection(const Obj& self, Selection s) {
  self.setattr("sel", s.sel);
  self.setattr("top", s.top);
}

// Collects the entries at every call, but builds the window only while pop is None, which is so at
// first and again after close. The closing refresh fills and draws the rows in both cases.
void open_list(const Obj& self) {
  gui::AppRef app = gui::AppRef::of(self);
  self.setattr("commands", import("kelmora.gui.palette").attr("collect")(app));
  if (self.attr("pop").is_none()) {
    Obj tk = gui::tk();
    Obj root = app.root();
    Obj pop = tk.attr("Toplevel")(root);
    pop.attr("withdraw")();
    // Set while the window is still withdrawn, because a window manager may ignore the flag on a
    // window that is already mapped.
    pop.attr("overrideredirect")(true);
    gui::tcl_guard([&] { pop.attr("transient")(root); });
    pop.attr("configure")("background"_a = gui::color_obj("line"));
    Obj canvas = tk.attr("Canvas")(pop, "background"_a = gui::color_obj("panel"), "highlightthickness"_a = 0,
                                   "borderwidth"_a = 0);
    // The one-pixel padding leaves a rim of the window's "line" background uncovered, and this is
    // the list's thin border.
    canvas.attr("pack")("fill"_a = "both", "expand"_a = true, "padx"_a = 1, "pady"_a = 1);
    // Looks the method up by name when the event arrives, so a method overridden on the object is
    // the one called. The name is copied into the callback, and the captured self keeps the object
    // alive as long as the binding.
    auto handler = [self](const char* method) {
      std::string name = method;
      return gui::callable([self, name](const std::vector<Obj>& args) {
        self.attr(name)(args.at(0));
        return none();
      }, method);
    };
    canvas.attr("bind")("<Motion>", handler("_hover"));
    canvas.attr("bind")("<Button-1>", handler("_click"));
    // Tk on X11 has traditionally reported the wheel as buttons 4 and 5, other platforms as
    // MouseWheel; _wheel tells them apart.
    for (const char* seq : {"<MouseWheel>", "<Button-4>", "<Button-5>"}) canvas.attr("bind")(seq, handler("_wheel"));
    self.setattr("pop", pop);
    self.setattr("canvas", canvas);
  }
  self.attr("refresh")();
}

// Returns early without a window or while hint_on is set, and shown, sel and top then keep their
// earlier values.
void refresh(const Obj& self) {
  if (self.attr("pop").is_none() || self.attr("hint_on").truthy()) return;
  Obj q = self.attr("query")().attr("strip")();
  Obj recent = builtin("list")(gui::AppRef::of(self).settings().attr("get")("palette_recent", list()));
  Obj commands = self.attr("commands");
  Obj shown = list();
  if (q.truthy()) {
    for (const Obj& pair : to_vector(import("kelmora.gui.palette").attr("ranked")(commands, q))) append(shown, pair[1]);
  } else {
    std::vector<Obj> all = to_vector(commands);
    // Remembers the entries already placed by object identity, not by key. The bare pointers stay
    // valid because all holds a reference to each entry until the function ends.
    std::vector<PyObject*> first;
    // The outer loop runs over the recent keys, so their order wins: with recent b, a and commands
    // a, b, c the rows become b, a, c. A recent key that matches no entry adds no row.
    for (const Obj& key : to_vector(recent))
      for (const Obj& c : all)
        if (c.attr("key") == key) {
          append(shown, c);
          first.push_back(c.get());
        }
    for (const Obj& c : all) {
      if (std::find(first.begin(), first.end(), c.get()) != first.end()) continue;
      // Entries with a true help are left out of the untyped list, but only in this second pass:
      // one that was run recently has been added above.
      if (!c.attr("help").truthy()) append(shown, c);
    }
  }
  // The list is replaced together with sel and top, before drawing: old indices could point past
  // the end of a shorter list.
  self.setattr("shown", shown);
  self.setattr("sel", 0);
  self.setattr("top", 0);
  self.attr("draw")();
}

// Besides sizing the window this also shows it, so each draw brings a withdrawn list back on the
// screen and above its siblings.
void place(const Obj& self, long long rows) {
  Obj f = self.attr("frame");
  Obj pop = self.attr("pop");
  Obj root = gui::AppRef::of(self).root();
  gui::Rect r = gui::screen_rect(f);
  Window w = place_list(rows, r.x, r.y, r.w, r.h, root.attr("winfo_rootx")().as<long long>(),
                        pop.attr("winfo_screenwidth")().as<long long>(),
                        pop.attr("winfo_screenheight")().as<long long>(), list_sizes());
  // A geometry text such as 400x300+10+20. The plus stays in front of a negative position, as in
  // +-5, which Tk reads as five pixels beyond the left edge; a bare minus would count from the
  // right edge.
  pop.attr("geometry")(std::to_string(w.w) + "x" + std::to_string(w.h) + "+" + std::to_string(w.x) + "+" +
                       std::to_string(w.y));
  pop.attr("deiconify")();
  pop.attr("lift")();
}

void draw(const Obj& self) {
  Obj canvas = self.attr("canvas");
  if (canvas.is_none()) return;
  long long n = count(self);
  // At least one row, so that the "No command matches" text has room, and at most kRows: 0 entries
  // give 1 row, 3 entries give 3 as long as kRows allows.
  self.attr("place")(std::min(kRows, std::max(1LL, n)));
  // Lets Tk carry out the new geometry first; without it winfo_width below would give the previous
  // width, or 1 for a canvas never laid out.
  self.attr("pop").attr("update_idletasks")();
  canvas.attr("delete")("all");
  long long w = canvas.attr("winfo_width")().as<long long>();
  // The row height and the top margin must agree with list_sizes(), from which _row_at finds the
  // row under the pointer; otherwise a click would run a row other than the one it hits.
  long long row_h = gui::px(40);
  double half = static_cast<double>(row_h) / 2;
  long long y = gui::px(6);
  Obj f_label = self.attr("f_label"), f_small = self.attr("f_small");
  Obj muted = gui::color_obj("muted"), ink = gui::color_obj("ink");
  if (n == 0) {
    canvas.attr("create_text")(gui::px(16), static_cast<double>(y) + half, "text"_a = str(gui::tr("No command matches")),
                               "anchor"_a = "w", "fill"_a = muted, "font"_a = f_label);
    return;
  }
  Obj shown = self.attr("shown");
  Obj icons = gui::AppRef::of(self).icons();
  Obj elide = gui::widgets().attr("elide");
  long long top = self.attr("top").as<long long>(), sel = self.attr("sel").as<long long>();
  for (long long k = top; k < std::min(top + kRows, n); ++k) {
    Obj cmd = shown[k];
    double mid = static_cast<double>(y) + half;
    if (k == sel) {
      // Created before the icon and the texts because later canvas items lie on top. The plate is
      // inset by px(6) on the left and right and px(1) above and below, hence the px(12) and px(2)
      // taken off its size.
      Obj plate = import("kelmora.gui.skin").attr("photo")(w - gui::px(12), row_h - gui::px(2), gui::px(9),
                                                           gui::color_obj("accent_soft"), gui::color_obj("panel"),
                                                           "master"_a = canvas);
      canvas.attr("create_image")(gui::px(6), y + gui::px(1), "image"_a = plate, "anchor"_a = "nw");
    }
    long long x = gui::px(18);
    Obj icon = cmd.attr("icon");
    if (!icon.is_none() && icon.truthy()) {
      Obj img = icons.attr("get")(icon);
      if (!img.is_none() && img.truthy()) canvas.attr("create_image")(x + gui::px(10), mid, "image"_a = img);
    }
    // Moves on whether or not an icon was drawn, so the names of rows without one stay in line
    // with the others.
    x = x + gui::px(30);
    // The width left for both texts. If px returned its argument and w were 400, x would be 48 and
    // room 400 - 48 - 18 = 334; a shortcut 50 wide would lower it to 334 - 64 = 270.
    long long room = w - x - gui::px(18);
    Obj accel = cmd.attr("accel");
    if (accel.truthy()) room -= f_small.attr("measure")(accel).as<long long>() + gui::px(14);
    canvas.attr("create_text")(x, mid - static_cast<double>(gui::px(7)), "text"_a = elide(cmd.attr("label"), f_label, room),
                               "anchor"_a = "w", "fill"_a = ink, "font"_a = f_label);
    canvas.attr("create_text")(x, mid + static_cast<double>(gui::px(9)), "text"_a = elide(cmd.attr("path"), f_small, room),
                               "anchor"_a = "w", "fill"_a = muted, "font"_a = f_small);
    if (accel.truthy())
      canvas.attr("create_text")(w - gui::px(18), mid, "text"_a = accel, "anchor"_a = "e", "fill"_a = muted,
                                 "font"_a = f_small);
    y += row_h;
  }
}

// The number of an event attribute (num, delta), 0 when missing or not a number: the wheel
// event's num is the text "??".
bool is_number(const Obj& x) { return PyLong_Check(x.get()) || PyFloat_Check(x.get()); }

}  // namespace

void add_list(Class& c) {
  c.def_void("open", "self", open_list, "Collects the entries and shows the list (made the first time).");
  c.def("close", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj tcl_error = gui::tk().attr("TclError");
    // focus_get raises KeyError when the focus is in a widget that tkinter did not create, such as
    // the drop-down of a ttk combobox. That and a Tcl error count as the entry not having the
    // focus.
    Obj errors = tuple({tcl_error, builtin("KeyError")});
    Obj pop = self.attr("pop");
    if (!pop.is_none()) gui::tcl_guard([&] { pop.attr("destroy")(); });
    // With both set to None the next open builds a new window, and a refresh or draw called from
    // here on, for instance when the text is emptied below, returns at once.
    self.setattr("pop", none());
    self.setattr("canvas", none());
    Obj root = gui::AppRef::of(self).root();
    try {
      // Takes the focus away only from the entry itself; a focus elsewhere stays where it is.
      if (root.attr("focus_get")().is(self.attr("entry"))) root.attr("focus_set")();
    } catch (const error_already_set&) {
      if (!clear_error_if(errors)) throw;
    }
    self.setattr("focused", false);
    self.attr("var").attr("set")("");
    gui::tcl_guard([&] {
      self.attr("_layout")();
      self.attr("_hint")(true);
    });
    return none();
  }, "Destroys the list window and returns the field to rest with its hint.");
  c.def_void("refresh", "self", refresh, "Fills the rows anew from the typed text (recent commands first when nothing is typed).");
  c.def("place", "self, rows", [](Args& a) -> Obj {
    place(a.self(), builtin("int")(a["rows"]).as<long long>());
    return none();
  }, "Sizes and positions the list window for that many rows and shows it.");
  c.def_void("draw", "self", draw, "Draws the visible rows.");
  // Returns "break" even with no rows, so that a key binding handing the result back to Tk stops
  // the key's further handling.
  c.def("move", "self, d", [](Args& a) -> Obj {
    Obj self = a.self();
    long long n = count(self);
    if (n == 0) return str("break");
    set_selection(self, move(selection(self), builtin("int")(a["d"]).as<long long>(), n, kRows));
    self.attr("draw")();
    return str("break");
  }, "Moves the selection by d rows, stopping at both ends.");
  c.def("_row_at", "self, y", [](Args& a) -> Obj {
    Obj self = a.self();
    auto k = row_at(to_float(a["y"]), self.attr("top").as<long long>(), count(self), kRows, list_sizes());
    return k ? integer(*k) : none();
  }, "The index in shown of the visible row at canvas height y, or None.");
  c.def("_hover", "self, e", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj k = self.attr("_row_at")(a["e"].attr("y"));
    // Motion events come for nearly each pixel, so the list is redrawn only when the pointer
    // reaches another row. Only sel changes; top stays, since the row is already visible.
    if (!k.is_none() && k.as<long long>() != self.attr("sel").as<long long>()) {
      self.setattr("sel", k);
      self.attr("draw")();
    }
    return none();
  });
  c.def("_click", "self, e", [](Args& a) -> Obj {
    Obj self = a.self();
    Obj k = self.attr("_row_at")(a["e"].attr("y"));
    if (k.is_none()) return none();
    // Set from the click itself, as run_selected reads sel and a click may come without a motion
    // event before it.
    self.setattr("sel", k);
    self.attr("run_selected")();
    return none();
  });
  c.def("_wheel", "self, e", [](Args& a) -> Obj {
    Obj self = a.self(), e = a["e"];
    Obj num = e.attr_or("num", integer(0)), delta = e.attr_or("delta", integer(0));
    bool up = num == integer(4) || (is_number(delta) && to_float(delta) > 0);
    set_selection(self, wheel(selection(self), up, count(self), kRows));
    self.attr("draw")();
    return none();
  });
}

}  // namespace kx::palette
