// The feature tree in the navigator: the part, the origin, the principal planes and one row
// per feature in build order (with a row per sketch under sketched features), a line about
// the selected row, the build error line and the Edit, Delete, up and down buttons. Rows are
// named "part", "origin", "plane:XY", "f:<i>" and "s:<i>:<k>", i counting the whole feature
// list. Selecting, the menu and editing rows are the tree's other files.
#include "design.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::design {
namespace {

Obj image(const gui::AppRef& app, const char* name) {
  Obj img = app.icons().attr("get")(name);
  return img.truthy() ? img : str("");
}

Obj image(const gui::AppRef& app, const Obj& name) {
  Obj img = app.icons().attr("get")(name);
  return img.truthy() ? img : str("");
}

// A row's text: the name as the window shows it (cut when too long), after two blanks.
Obj blanks(const Obj& text) { return add(str("  "), gui::display_text(text)); }

Obj lower(const Obj& text) { return builtin("str")(text).attr("lower")(); }

bool has(const Obj& hay, const Obj& needle) { return lower(hay).contains(needle); }

}  // namespace

void show_row(const Obj& self, const std::string& row, bool select) {
  gui::PanelRef panel = gui::AppRef::of(self).panel_or(none());
  Obj ws = panel.is_none() ? none() : panel.ws_or(none()).obj();
  Obj tree = ws.is_none() ? none() : ws.attr_or("tree", none());
  if (tree.is_none()) return;
  gui::tcl_guard([&] {
    if (!tree.attr("winfo_exists")().truthy() || !tree.attr("exists")(row).truthy()) return;
    if (select) tree.attr("selection_set")(row);
    // Once the new tree is laid out: before, it has no height to scroll in.
    gui::after_idle(tree, gui::callable(
                              [tree, row](const std::vector<Obj>&) -> Obj {
                                gui::tcl_guard([&] {
                                  if (!tree.attr("exists")(row).truthy()) return;
                                  tree.attr("update_idletasks")();
                                  tree.attr("see")(row);
                                });
                                return none();
                              },
                              "see_row"));
  });
}

void add_tree(Class& c) {
  c.def(
      "build_tree", "self, parent",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        Obj ttk = import("tkinter.ttk");
        if (!equals(self.attr("mode"), "drawing")) self.setattr("mode", str("model"));
        Obj outer = ttk.attr("Frame")(a["parent"], "style"_a = "Nav.TFrame");
        outer.attr("pack")("fill"_a = "both", "expand"_a = true);
        // The tree takes the room the navigator has (it asks for few rows) and scrolls, with a
        // bar while its rows do not all fit.
        Obj body = ttk.attr("Frame")(outer, "style"_a = "Nav.TFrame");
        Obj tree = ttk.attr("Treeview")(body, "show"_a = "tree", "selectmode"_a = "browse", "style"_a = "Nav.Treeview",
                                        "height"_a = 3);
        tree.attr("pack")("side"_a = "left", "fill"_a = "both", "expand"_a = true);
        self.setattr("tree", tree);
        self.setattr("tree_bar", gui::scroll_bar_when_needed(tree, str("Nav.Vertical.TScrollbar")));
        tree.attr("column")("#0", "width"_a = gui::px(220), "stretch"_a = true);
        self.attr("_fill_tree")(app.search_text());
        Obj row = ttk.attr("Frame")(outer, "style"_a = "Nav.TFrame");
        row.attr("pack")("side"_a = "bottom", "fill"_a = "x", "pady"_a = tuple({integer(4), integer(0)}));
        Obj status = ttk.attr("Label")(outer, "text"_a = "", "style"_a = "Nav.Bad.TLabel",
                                       "wraplength"_a = gui::px(220), "justify"_a = "left");
        self.setattr("status", status);
        status.attr("pack")("side"_a = "bottom", "anchor"_a = "w", "pady"_a = tuple({integer(2), integer(0)}));
        Obj info = ttk.attr("Label")(outer, "text"_a = "", "style"_a = "NavMuted.TLabel",
                                     "wraplength"_a = gui::px(220), "justify"_a = "left");
        self.setattr("info", info);
        info.attr("pack")("side"_a = "bottom", "anchor"_a = "w", "pady"_a = tuple({integer(2), integer(0)}));
        body.attr("pack")("side"_a = "top", "fill"_a = "both", "expand"_a = true);

        auto plain = [self](const char* method, std::vector<Obj> args = {}) {
          std::string name = method;
          return gui::callable(
              [self, name, args](const std::vector<Obj>&) -> Obj { return self.attr(name)(star(tuple(args))); },
              method);
        };
        gui::bind(tree, "<Double-1>", plain("edit_selected"));
        gui::bind(tree, "<<TreeviewSelect>>", plain("tree_selected"));
        gui::bind(tree, "<Button-3>", gui::callable([self](const std::vector<Obj>& args) -> Obj {
                    return self.attr("tree_menu")(args.at(0));
                  }, "tree_menu"));
        gui::bind(tree, "<Delete>", plain("delete_selected"));

        struct Button {
          const char* text;
          bool translate;
          const char* method;
          int delta;  // argument of move(), or 0 for none
          int width;
          int weight;
          const char* tip;
        };
        const Button buttons[] = {
            {N_("Edit"), true, "edit_selected", 0, 0, 2, N_("Edit the feature, or the sketch (double-click)")},
            {N_("Delete"), true, "delete_selected", 0, 0, 2, nullptr},
            // The arrows keep their width: in a narrow navigator Edit and Delete give way.
            {"\u25B2", false, "move", -1, -1, 0, N_("Move up")},
            {"\u25BC", false, "move", 1, -1, 0, N_("Move down")},
        };
        int i = 0;
        std::vector<Obj> made;
        for (const Button& b : buttons) {
          Obj cmd = b.delta ? method_action(self, b.method, {integer(b.delta)}) : method_action(self, b.method);
          Obj kw = dict();
          kw.set_item("text", b.translate ? str(gui::tr(b.text)) : str(b.text));
          kw.set_item("style", "Nav.TButton");
          kw.set_item("command", cmd);
          if (b.width) kw.set_item("width", b.width);
          Obj w = ttk.attr("Button")(row, starstar(kw));
          w.attr("grid")("row"_a = 0, "column"_a = i, "sticky"_a = "ew",
                         "padx"_a = tuple({integer(i == 0 ? 0 : 3), integer(0)}));
          row.attr("columnconfigure")(i, "weight"_a = b.weight);
          if (b.tip) import("kelmora.gui.widgets").attr("Tooltip")(w, str(gui::tr(b.tip)));
          made.push_back(w);
          ++i;
        }
        // Where the navigator is too narrow for Edit and Delete with their words whole beside
        // the arrows (a long language, a large interface size), the arrows go below them.
        Obj font = gui::measuring_font(row, ttk.attr("Style")(row).attr("lookup")("Nav.TButton", "font"));
        gui::bind(row, "<Configure>", gui::callable([row, made, font](const std::vector<Obj>&) -> Obj {
          const long long width = row.attr("winfo_width")().as<long long>();
          if (width <= 1) return none();
          // A word's button: the word, the style's padding either side and the border.
          auto word = [&](size_t k) { return font.attr("measure")(made[k].attr("cget")("text")).as<long long>() + gui::px(16); };
          const long long words = word(0) + word(1) + 3;
          // Each keeps its word whole while the row holds both; the rest is shared as before.
          for (size_t k = 0; k < 2; ++k) row.attr("columnconfigure")(k, "minsize"_a = words <= width ? word(k) : 0);
          long long need = words;
          for (size_t k = 2; k < made.size(); ++k) need += made[k].attr("winfo_reqwidth")().as<long long>() + 3;
          const bool below = equals(builtin("str")(made[2].attr("grid_info")()["row"]), "1");
          // Some room to spare before they come back up: no moving to and fro at the edge.
          const bool want_below = below ? width < need + gui::px(8) : width < need;
          if (want_below == below) return none();
          for (size_t k = 2; k < made.size(); ++k)
            made[k].attr("grid_configure")("row"_a = want_below ? 1 : 0, "column"_a = want_below ? k - 2 : k,
                                           "pady"_a = tuple({integer(want_below ? 3 : 0), integer(0)}),
                                           "padx"_a = tuple({integer(!want_below || k == 3 ? 3 : 0), integer(0)}));
          return none();
        }, "fit_tree_buttons"));
        app.root().attr("bind")("<Control-b>", gui::callable([self](const std::vector<Obj>&) -> Obj {
                                        return self.attr("rebuild")();
                                      }, "rebuild"));
        return none();
      },
      "Builds the feature tree, its information and error lines and its buttons in `parent` (a\n"
      "navigator frame); Ctrl+B rebuilds the part while the workspace is open.");
  c.def(
      "_fill_tree", "self, query=''",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        Obj tree = self.attr("tree"), mod = this_mod();
        for (const Obj& item : to_vector(tree.attr("get_children")())) tree.attr("delete")(item);
        Obj q = a["query"].truthy() ? lower(a["query"]) : str("");
        const bool all = !q.truthy();
        Obj name = get(self.attr("p"), "name");
        // The default name is shown in the window's language, as in the title row.
        Obj part_text = name.is_none() || !name.truthy() ? str(gui::tr("Part")) : gui::project_name(self.attr("p"));
        tree.attr("insert")("", "end", "iid"_a = "part", "text"_a = blanks(part_text), "image"_a = image(app, "part"),
                            "open"_a = true);
        if (all) {
          tree.attr("insert")("part", "end", "iid"_a = "origin", "text"_a = blanks(str(gui::tr("Origin"))),
                              "image"_a = image(app, "origin"));
          Obj labels = mod.attr("PLANE_LABEL");
          for (const char* pl : {"XY", "XZ", "YZ"})
            tree.attr("insert")("part", "end", "iid"_a = std::string("plane:") + pl,
                                "text"_a = blanks(gui::tr(labels[pl])), "image"_a = image(app, "plane"));
        }
        Obj sketches_of = import("kelmora.partfile").attr("sketches_of"), kinds = mod.attr("KIND_LABEL");
        Obj marks = self.attr_or("marks", dict());
        gui::tcl_guard([&] {
          Obj bad = import("tkinter.ttk").attr("Style")().attr("lookup")("Nav.Bad.TLabel", "foreground");
          if (bad.truthy()) tree.attr("tag_configure")("problem", "foreground"_a = bad);
        });
        long long i = 0;
        for (const Obj& f : to_vector(self.attr("feats"))) {
          const long long fi = i++;
          Obj fname = get(f, "name");
          if (fname.is_none() || !fname.truthy()) fname = f["kind"];
          Obj names = list();
          long long k = 0;
          for (const Obj& sk : to_vector(sketches_of(f))) {
            (void)sk;
            append(names, self.attr("_sketch_name")(f, k++));
          }
          if (!all) {
            Obj kind = f["kind"];
            Obj kind_text = kinds.contains(kind) ? gui::tr(kinds.item(kind)) : kind;
            bool hit = has(fname, q) || has(kind_text, q);
            for (const Obj& sn : to_vector(names)) hit = hit || has(sn, q);
            if (!hit) continue;
          }
          std::string iid = "f:" + std::to_string(fi);
          // A feature the build reports on is marked, and the line says why when it is selected.
          const bool marked = marks.contains(integer(fi));
          tree.attr("insert")("part", "end", "iid"_a = iid, "text"_a = blanks(marked ? add(str("\u26A0 "), fname) : fname),
                              "image"_a = image(app, mod.attr("feature_icon")(f)), "open"_a = !all,
                              "tags"_a = marked ? tuple({str("problem")}) : tuple({}));
          k = 0;
          for (const Obj& sn : to_vector(names)) {
            tree.attr("insert")(iid, "end", "iid"_a = "s:" + std::to_string(fi) + ":" + std::to_string(k++),
                                "text"_a = blanks(sn), "image"_a = image(app, "sketch"));
          }
        }
        return none();
      },
      "Fills the tree again, narrowed to the features whose name, kind or sketch names hold\n"
      "`query` (the origin and planes only without one).");
  c.def(
      "set_marks", "self, marks",
      [](Args& a) -> Obj {
        Obj self = a.self(), marks = a["marks"];
        const bool same = self.attr_or("marks", dict()) == marks;
        self.setattr("marks", marks);
        if (same) return none();
        Obj tree = self.attr_or("tree", none());
        if (tree.is_none()) return none();
        gui::tcl_guard([&] {
          Obj sel = self.attr("_sel")();
          self.attr("_fill_tree")(gui::AppRef::of(self).search_text());
          if (!sel.is_none() && tree.attr("exists")(sel).truthy()) tree.attr("selection_set")(sel);
        });
        return none();
      },
      "Marks the features {index: why} in the tree (a warning sign and the colour of errors).");
  c.def(
      "filter_tree", "self, query",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (self.attr("tree").is_none()) return none();
        gui::tcl_guard([&] { self.attr("_fill_tree")(a["query"]); });
        return none();
      },
      "Refills the tree for the navigator's search text.");
  c.def(
      "_sketch_name", "self, f, k",
      [](Args& a) -> Obj {
        Obj kind = a["f"]["kind"];
        const long long k = a["k"].as<long long>();
        // The swept section (a CAD profile, not the profile of an inflow): a context of its own.
        if (equals(kind, "sweep")) return k == 0 ? str(gui::tr("cad", "Profile")) : str(gui::tr("Path"));
        if (equals(kind, "loft")) return gui::tr("Section {n}", "n"_a = k + 1);
        if (equals(kind, "hole")) return str(gui::tr("Hole positions"));
        return str(gui::tr("Sketch"));
      },
      "The shown name of sketch k of feature f.");
  c.def(
      "_sel", "self",
      [](Args& a) -> Obj {
        Obj tree = a.self().attr("tree");
        if (tree.is_none()) return none();
        Obj sel = tree.attr("selection")();
        return sel.len() ? sel[0] : none();
      },
      "The identifier of the selected row, or None.");
}

}  // namespace kx::design
