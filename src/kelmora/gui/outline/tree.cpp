// The outline tree: the sections and rows of rows.cpp as headings with lines under them in a
// themed tree view, filtered by the navigator's query; a double-click or Return on a line
// opens the workflow step it belongs to.
#include "outline.hpp"

using namespace kx::py;

namespace kx::outline {
namespace {

// Lower case as Python's str.lower() gives it.
std::string lower(const Obj& text) { return text.attr("lower")().as<std::string>(); }

Obj image_of(const Obj& icons, const Obj& name) {
  Obj img = icons.attr("get")(name);
  return img.is_none() ? str("") : img;
}

// The most lines a section shows: a project of a quarter of a million named faces built a
// line for each (minutes), and no one reads that many; the search narrows them down.
constexpr long long kMostRows = 1000;

}  // namespace

void add_tree(Module& m) {
  m.def(
      "build_outline", "app, parent, query=''",
      [](Args& a) -> Obj {
        gui::AppRef app = a["app"];
        Obj ttk = import("tkinter.ttk");
        Obj tree = ttk.attr("Treeview")(a["parent"], "style"_a = "Nav.Treeview", "show"_a = "tree", "selectmode"_a = "browse");
        tree.attr("column")("#0", "width"_a = gui::px(200), "stretch"_a = true);
        std::string q = a["query"].truthy() ? lower(a["query"]) : std::string();
        Obj icons = app.icons();
        std::string current = app.step().str();
        Obj insert = tree.attr("insert");
        long long i = 0;
        for (const Obj& section : to_vector(a.module().attr("outline_rows")(app))) {
          std::vector<Obj> s = gui::unpack(section, 4);
          std::string key = s[0].as<std::string>();
          std::vector<Obj> shown;
          for (const Obj& r : to_vector(s[3])) {
            std::vector<Obj> rr = gui::unpack(r, 2);
            if (q.empty() || lower(rr[0]).find(q) != std::string::npos) shown.push_back(r);
          }
          if (!q.empty() && shown.empty() && lower(s[1]).find(q) == std::string::npos) {
            ++i;
            continue;
          }
          std::string head = "h" + std::to_string(i) + ":" + key;
          insert("", "end", "iid"_a = head, "text"_a = add(str("  "), s[1]), "image"_a = image_of(icons, s[2]),
                 "open"_a = !q.empty() || key == current);
          long long k = 0;
          for (const Obj& r : shown) {
            if (k == kMostRows) break;
            std::vector<Obj> rr = gui::unpack(r, 2);
            insert(head, "end", "iid"_a = "i" + std::to_string(i) + "." + std::to_string(k) + ":" + key,
                   "text"_a = add(str("  "), gui::display_text(rr[0])), "image"_a = image_of(icons, rr[1]));
            ++k;
          }
          if (shown.size() > static_cast<size_t>(kMostRows))
            insert(head, "end", "iid"_a = "more" + std::to_string(i) + ":" + key,
                   "text"_a = add(str("  "), gui::tr("… {n} more (the search finds them)",
                                                     "n"_a = integer(static_cast<long long>(shown.size()) - kMostRows))));
          ++i;
        }
        tree.attr("pack")("fill"_a = "both", "expand"_a = true);
        gui::scroll_bar_when_needed(tree, str("Nav.Vertical.TScrollbar"));  // rows that do not fit scroll
        import("kelmora.gui.widgets").attr("fit_rows")(tree);  // long lines end in an ellipsis
        Obj open_step = gui::callable(
            [tree, app](const std::vector<Obj>&) -> Obj {
              Obj sel = tree.attr("selection")();
              if (!sel.truthy()) return none();
              std::string id = sel[0].str();
              Obj key = str(id.substr(id.find(':') + 1));
              if (!(key == app.step())) app.go_step(key);
              return none();
            },
            "open_step");
        tree.attr("bind")("<Double-1>", open_step);
        tree.attr("bind")("<Return>", open_step);
        return tree;
      },
      "build_outline(app, parent, query='') -> Treeview: the model outline in parent, filtered\n"
      "by query (case does not matter); a double-click or Return on a line opens its step.");
}

}  // namespace kx::outline
