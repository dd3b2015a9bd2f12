// The materials library window: a search field, the materials of one kind under their
// categories, and the selected material's properties in the display units with their
// source and notes. It hands the chosen record back as LibraryDialog.result, and creates,
// copies and deletes the user's own materials (through the custom-material dialog and
// the materials module).
#include "library.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::library {
namespace {

Obj pads(long long a, long long b) { return tuple({integer(a), integer(b)}); }
Obj handler(std::function<Obj()> fn) {
  return gui::callable([fn](const std::vector<Obj>&) { return fn(); });
}
Obj rows_of(const Obj& self) { return import("kelmora.gui.library").attr("rows_for")(self.attr("kind")); }

void build(const Obj& self, const Obj& parent, const Obj& kind, const Obj& current) {
  Obj tk = gui::tk(), ttk = gui::ttk();
  self.setattr("kind", kind);
  self.attr("title")(gui::tr("Materials library"));
  self.attr("transient")(parent);
  self.attr("configure")("background"_a = gui::color_obj("panel"));
  self.setattr("result", none());
  self.setattr("items", dict());

  Obj body = ttk.attr("Frame")(self, "style"_a = "Panel.TFrame", "padding"_a = 12);
  body.attr("pack")("fill"_a = "both", "expand"_a = true);
  Obj search = ttk.attr("Frame")(body, "style"_a = "Panel.TFrame");
  search.attr("pack")("fill"_a = "x");
  ttk.attr("Label")(search, "text"_a = gui::tr("Search"), "style"_a = "Panel.TLabel").attr("pack")("side"_a = "left");
  Obj query = tk.attr("StringVar")(self, "value"_a = "");
  self.setattr("query", query);
  Obj field = ttk.attr("Entry")(search, "textvariable"_a = query, "width"_a = 30);
  field.attr("pack")("side"_a = "left", "padx"_a = pads(6, 0), "fill"_a = "x", "expand"_a = true);
  self.setattr("_search", field);
  gui::trace(query, "write", handler([self] { return self.attr("fill")(); }));

  Obj panes = ttk.attr("Panedwindow")(body, "orient"_a = "horizontal");
  panes.attr("pack")("fill"_a = "both", "expand"_a = true, "pady"_a = pads(8, 0));
  Obj left = ttk.attr("Frame")(panes, "style"_a = "Panel.TFrame");
  Obj right = ttk.attr("Frame")(panes, "style"_a = "Panel.TFrame", "padding"_a = tuple({integer(10), integer(0),
                                                                                       integer(0), integer(0)}));
  panes.attr("add")(left, "weight"_a = 1);
  panes.attr("add")(right, "weight"_a = 1);

  Obj tree = ttk.attr("Treeview")(left, "show"_a = "tree", "selectmode"_a = "browse", "height"_a = 18);
  tree.attr("column")("#0", "width"_a = gui::px(330));
  Obj bar = ttk.attr("Scrollbar")(left, "orient"_a = "vertical", "command"_a = tree.attr("yview"));
  tree.attr("configure")("yscrollcommand"_a = bar.attr("set"));
  // The bar first: a list narrowed to the window gives way, its bar stays.
  bar.attr("pack")("side"_a = "right", "fill"_a = "y");
  tree.attr("pack")("side"_a = "left", "fill"_a = "both", "expand"_a = true);
  self.setattr("tree", tree);
  import("kelmora.gui.widgets").attr("fit_rows")(tree);  // long names end in an ellipsis
  gui::bind(tree, "<<TreeviewSelect>>", handler([self] { return self.attr("show")(); }));
  gui::bind(tree, "<Double-1>", handler([self] { return self.attr("use")(); }));

  Obj name = ttk.attr("Label")(right, "text"_a = "", "style"_a = "Heading.TLabel", "wraplength"_a = gui::px(360),
                               "justify"_a = "left");
  name.attr("pack")("anchor"_a = "w");
  Obj n_rows = builtin("len")(rows_of(self));
  Obj props = ttk.attr("Treeview")(right, "columns"_a = tuple({str("value")}), "show"_a = "tree headings",
                                   "selectmode"_a = "none", "height"_a = n_rows);
  props.attr("heading")("#0", "text"_a = gui::tr("Property"));
  props.attr("heading")("value", "text"_a = gui::tr("Value"));
  props.attr("column")("#0", "width"_a = gui::px(250));
  props.attr("column")("value", "width"_a = gui::px(180));
  Obj source = ttk.attr("Label")(right, "text"_a = "", "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(360),
                                 "justify"_a = "left");
  Obj note = ttk.attr("Label")(right, "text"_a = "", "style"_a = "Panel.TLabel", "wraplength"_a = gui::px(360),
                               "justify"_a = "left");
  // The texts under the list are packed before it, from the bottom: in a window cut to the
  // screen's height the list of properties gives way and scrolls, the texts stay whole.
  note.attr("pack")("side"_a = "bottom", "anchor"_a = "w", "fill"_a = "x", "pady"_a = pads(6, 0));
  source.attr("pack")("side"_a = "bottom", "anchor"_a = "w", "fill"_a = "x");
  props.attr("pack")("fill"_a = "both", "expand"_a = true, "pady"_a = pads(6, 6));
  gui::scroll_bar_when_needed(props);
  self.setattr("name", name);
  self.setattr("props", props);
  self.setattr("source", source);
  self.setattr("note", note);

  Obj buttons = ttk.attr("Frame")(body, "style"_a = "Panel.TFrame");
  // Packed before the panes: a window cut to the screen's height keeps its buttons.
  buttons.attr("pack")("side"_a = "bottom", "fill"_a = "x", "pady"_a = pads(10, 0), "before"_a = panes);
  // Cancel and the choice first: in a window narrowed to the screen the others give way.
  ttk.attr("Button")(buttons, "text"_a = gui::tr("Cancel"), "command"_a = self.attr("destroy")).attr("pack")("side"_a = "right");
  ttk.attr("Button")(buttons, "text"_a = gui::tr("Use this material"), "style"_a = "Primary.TButton",
                     "command"_a = self.attr("use"))
      .attr("pack")("side"_a = "right", "padx"_a = pads(0, 6));
  ttk.attr("Button")(buttons, "text"_a = gui::tr("New custom material"), "command"_a = self.attr("new_custom"))
      .attr("pack")("side"_a = "left");
  ttk.attr("Button")(buttons, "text"_a = gui::tr("Copy as custom"), "command"_a = self.attr("copy_custom"))
      .attr("pack")("side"_a = "left", "padx"_a = pads(6, 0));
  Obj del = ttk.attr("Button")(buttons, "text"_a = gui::tr("Delete"), "command"_a = self.attr("delete_custom"));
  del.attr("pack")("side"_a = "left", "padx"_a = pads(6, 0));
  self.setattr("del_btn", del);
  gui::bind(self, "<Escape>", handler([self] { return self.attr("destroy")(); }));
  gui::bind(self, "<Return>", handler([self] { return self.attr("use")(); }));

  self.attr("fill")("select"_a = current);
  field.attr("focus_set")();
}

namespace {

// A long list is filled in pieces: the first rows at once, the rest a piece a moment later,
// so that the window paints and answers between them (200,000 user materials).
constexpr size_t kFirstRows = 1000, kRowsAPiece = 5000;

// Adds the pending rows (category row, record) from self._kx_more, at most count of them,
// fitted to the list's width; selects the wanted material when it comes and the list still
// shows the first row chosen. Schedules the next piece while rows are left.
void add_rows(const Obj& self, size_t count) {
  Obj tree = self.attr("tree"), items_ = self.attr("items");
  Obj more = self.attr("_kx_more");
  const Py_ssize_t left = more.len();
  const Py_ssize_t n = std::min<Py_ssize_t>(left, static_cast<Py_ssize_t>(count));
  Obj want = self.attr("_kx_want");
  Obj added = list();
  for (Py_ssize_t i = 0; i < n; ++i) {
    Obj pair = Obj::borrow(PyList_GetItem(more.get(), i));
    Obj rec = pair[1];
    Obj row = tree.attr("insert")(pair[0], "end", "text"_a = gui::tr(rec["name"]));
    items_.set_item(row, rec);
    append(added, row);
    if (self.attr("_kx_first").is_none()) {
      self.setattr("_kx_first", row);
      tree.attr("selection_set")(row);
    }
    if (!want.is_none() && rec["name"] == want) {
      Obj sel = tree.attr("selection")();
      if (sel.len() == 1 && sel[0] == self.attr("_kx_first")) {
        tree.attr("selection_set")(row);
        tree.attr("see")(row);
      }
      self.setattr("_kx_want", none());
      want = none();
    }
  }
  more.del_item(builtin("slice")(integer(0), integer(n)));
  tree.attr("_kx_fit_rows")(added);  // the new rows fitted to the list's width
  const bool last = more.len() == 0;
  self.setattr("_kx_more_job", last ? none() : gui::after(self, 1, self.attr("_fill_more")));
  // The list's scrolling settles once it holds all: the chosen row is brought into view then.
  Obj sel = tree.attr("selection")();
  if (last && sel.len() == 1 && count != kFirstRows) tree.attr("see")(sel[0]);
}

}  // namespace

void fill(const Obj& self, Obj select) {
  if (select.is_none()) {
    Obj m = self.attr("selected")();
    if (!m.is_none()) select = m["name"];
  }
  // A fill still adding the rows of an earlier search stops.
  Obj job = self.attr("__dict__").attr("get")("_kx_more_job");
  if (!job.is_none()) gui::after_cancel(self, job);
  Obj tree = self.attr("tree");
  for (const Obj& id : to_vector(tree.attr("get_children")())) tree.attr("delete")(id);
  Obj items_ = self.attr("items");
  items_.attr("clear")();

  Obj mats = M();
  Obj keys = list();
  Obj cats = mats.attr(equals(self.attr("kind"), "solid") ? "SOLID_CATEGORIES" : "FLUID_CATEGORIES");
  for (const Obj& pair : to_vector(cats)) append(keys, pair[0]);
  append(keys, mats.attr("CUSTOM"));
  Obj pool = self.attr("_pool")();
  Obj texts = import("kelmora.gui.library").attr("CATEGORY_TEXT");
  Obj more = list();
  for (const Obj& key : to_vector(keys)) {
    std::vector<Obj> in;
    for (const Obj& rec : to_vector(pool))
      if (rec.attr("get")("category") == key) in.push_back(rec);
    if (in.empty()) continue;
    Obj cat_row = tree.attr("insert")("", "end", "text"_a = gui::tr(texts[key]), "open"_a = true);
    for (const Obj& rec : in) append(more, tuple({cat_row, rec}));
  }
  self.setattr("_kx_more", more);
  self.setattr("_kx_want", select.is_none() ? none() : mats.attr("ALIASES").attr("get")(select, select));
  self.setattr("_kx_first", none());
  add_rows(self, kFirstRows);
  self.attr("show")();
}

Obj selected(const Obj& self) {
  Obj sel = self.attr("tree").attr("selection")();
  if (!sel.len()) return none();
  return self.attr("items").attr("get")(sel[0]);
}

void show(const Obj& self) {
  Obj m = self.attr("selected")();
  Obj props = self.attr("props");
  for (const Obj& id : to_vector(props.attr("get_children")())) props.attr("delete")(id);
  Obj del = self.attr("del_btn");
  if (m.is_none()) {
    gui::set_wrapped(self.attr("name"), gui::tr("No material matches the search."));
    gui::set_wrapped(self.attr("source"), std::string());
    gui::set_wrapped(self.attr("note"), std::string());
    del.attr("state")(list({str("disabled")}));
    return;
  }
  gui::set_wrapped(self.attr("name"), gui::tr(m["name"]));
  Obj assumed = builtin("set")(get(m, "assumed", list()).truthy() ? m["assumed"] : list());
  Obj lib = import("kelmora.gui.library");
  Obj show_value = lib.attr("show_value");
  for (const Obj& row : to_vector(rows_of(self))) {
    Obj key = row[0];
    Obj v = m.attr("get")(key);
    if (equals(key, "flexural_strength") && v.is_none()) continue;
    std::string text = show_value(v, row[2]).as<std::string>();
    if (assumed.contains(key) && !v.is_none())
      text += "  " + (equals(key, "hardening") ? gui::tr("(estimate)") : gui::tr("(assumed)"));
    props.attr("insert")("", "end", "text"_a = gui::tr(row[1]), "values"_a = tuple({str(text)}));
  }
  Obj source = m.attr("get")("source", "");
  if (source.is_none()) source = str("");
  // The sources are citations, mostly kept in English: said so where one stays untranslated.
  Obj shown_source = gui::tr(source);
  const bool english = shown_source == source && source.truthy() &&
                       !equals(import("kelmora.gui.translations").attr("language")(), "en");
  gui::set_wrapped(self.attr("source"), format(english ? gui::tr("Source (in English): {source}") : gui::tr("Source: {source}"), "source"_a = shown_source));
  std::vector<std::string> lines;
  Obj note = m.attr("get")("note");
  if (note.truthy()) lines.push_back(gui::tr(note).as<std::string>());
  if (assumed.contains(str("hardening")) && !m.attr("get")("hardening").is_none())
    lines.push_back(gui::tr("Hardening modulus estimated from yield, tensile strength and elongation (bilinear fit); use a "
                       "measured stress-strain curve when plastic strains matter."));
  lines.push_back(gui::tr("Typical values; use certified data for design."));
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
  gui::set_wrapped(self.attr("note"), joined);
  bool custom = m.attr("get")("category") == M().attr("CUSTOM");
  del.attr("state")(list({str(custom ? "!disabled" : "disabled")}));
}

void edit(const Obj& self, const Obj& base) {
  Obj dialog = import("kelmora.gui.library").attr("CustomDialog")(self, self.attr("kind"), base);
  dialog.attr("run")();
  Obj saved = dialog.attr("result");
  if (!saved.truthy()) return;
  self.attr("query").attr("set")("");
  self.attr("fill")("select"_a = saved["name"]);
}

void delete_custom(const Obj& self) {
  Obj m = self.attr("selected")();
  if (m.is_none() || !(m.attr("get")("category") == M().attr("CUSTOM"))) return;
  Obj yes = import("tkinter.messagebox").attr("askyesno")(
      gui::tr("Delete material"), format(gui::tr("Delete the custom material '{name}'?"), "name"_a = m["name"]),
      "parent"_a = self);
  if (!yes.truthy()) return;
  if (change_custom(self, gui::tr("Delete material"), [&] { return M().attr("remove_custom")(m["name"], m["kind"]); })
          .is_null())
    return;
  self.attr("fill")();
}

Obj done(const std::function<void()>& fn) {
  fn();
  return none();
}

}  // namespace

void add_library(Module& m) {
  Class c(m, "LibraryDialog", {gui::tk().attr("Toplevel")}, "The materials library window.");
  c.def("__init__", "self, parent, kind, current=None", [](Args& a) -> Obj {
    super(a).attr("__init__")(a["parent"]);
    Obj self = a.self();
    // Hidden while it is built and sized: measuring it would show it first at its full size.
    self.attr("withdraw")();
    build(self, a["parent"], a["kind"], a["current"]);
    // No larger than the screen (a large interface size, a small screen): the lists shrink.
    // Placed over its parent before it is shown, so it appears where it stays.
    self.attr("update_idletasks")();
    const long long room = gui::screen_room(self), wide = self.attr("winfo_screenwidth")().as<long long>() - gui::px(20);
    const long long w = self.attr("winfo_reqwidth")().as<long long>(), h = self.attr("winfo_reqheight")().as<long long>();
    const gui::Size size{std::min(w, wide), std::min(h, room)};
    if (h > room || w > wide) self.attr("geometry")(std::to_string(size.w) + "x" + std::to_string(size.h));
    gui::place_over(self, 4, gui::Clamp::Position, size);
    self.attr("deiconify")();
    return none();
  });
  c.def("_pool", "self", [](Args& a) {
    return M().attr("search")(a.self().attr("query").attr("get")(), a.self().attr("kind"));
  }, "The records of the window's kind that the search text selects.");
  c.def("fill", "self, select=None", [](Args& a) { return done([&] { fill(a.self(), a["select"]); }); },
        "Rebuilds the list and selects the material named select (None: the one selected now).\n"
        "A long list gets its first rows at once and the rest in pieces while the window runs.");
  c.def("_fill_more", "self", [](Args& a) { return done([&] { add_rows(a.self(), kRowsAPiece); }); },
        "Adds the next piece of rows of a long list.");
  c.def("selected", "self", [](Args& a) { return selected(a.self()); },
        "The record of the selected row; None for no row or a category row.");
  c.def("show", "self", [](Args& a) { return done([&] { show(a.self()); }); },
        "Shows the selected material's properties, source and notes.");
  c.def("use", "self", [](Args& a) {
    return done([&] {
      Obj self = a.self();
      Obj m = self.attr("selected")();
      if (m.is_none()) return;
      self.setattr("result", m);
      self.attr("destroy")();
    });
  }, "Chooses the selected material and closes the window.");
  c.def("new_custom", "self", [](Args& a) {
    return done([&] {
      Obj base = dict();
      base.set_item("name", "");
      base.set_item("kind", a.self().attr("kind"));
      a.self().attr("_edit")(base);
    });
  }, "Opens the custom-material dialog on an empty material.");
  c.def("copy_custom", "self", [](Args& a) {
    return done([&] {
      Obj self = a.self();
      Obj m = self.attr("selected")();
      if (m.is_none()) return;
      Obj base = builtin("dict")(m);
      base.set_item("name", format(gui::tr("{name} (custom)"), "name"_a = gui::tr(m["name"])));
      self.attr("_edit")(base);
    });
  }, "Opens the custom-material dialog on a copy of the selected material.");
  c.def("_edit", "self, base", [](Args& a) { return done([&] { edit(a.self(), a["base"]); }); },
        "Runs the custom-material dialog on base and shows the saved material.");
  c.def("delete_custom", "self", [](Args& a) { return done([&] { delete_custom(a.self()); }); },
        "Asks, then removes the selected custom material.");
  c.def("run", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    gui::run_modal(self);
    return self.attr("result");
  }, "Makes the window (placed over its parent when made) modal, waits and returns result.");
  c.finish();
}

}  // namespace kx::library
