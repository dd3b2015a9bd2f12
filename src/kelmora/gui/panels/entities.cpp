// EntityList: the list of the current mesh's sets (numbered faces, edges and points) that the
// face naming and local mesh control dialogs pick from, one row a set with its size and centre,
// linked to the view both ways: the selected sets light up in orange, and a click on a set in
// the view selects its row (Ctrl or Shift adds or takes out). It keeps the listed names and the
// picking points of the mesh it last listed; the mesh itself is read from the main window afresh.
#include <algorithm>
#include <cmath>

#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {
namespace {

// Characters of a UTF-8 text (what Python's len counts), for the padded columns.
size_t chars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}
std::string ljust(const std::string& s, size_t width) {
  size_t n = chars(s);
  return n >= width ? s : s + std::string(width - n, ' ');
}
std::string rjust(const std::string& s, size_t width) {
  size_t n = chars(s);
  return n >= width ? s : std::string(width - n, ' ') + s;
}

// The sort key of a set name: the text before the first "_", then the number after the
// last "_" (0 when that part is not all digits).
struct SortKey {
  std::string prefix;
  long double number;
};
SortKey sort_key(const std::string& name) {
  size_t first = name.find('_'), last = name.rfind('_');
  std::string tail = last == std::string::npos ? name : name.substr(last + 1);
  bool digits = !tail.empty() && std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; });
  long double number = 0;
  if (digits)
    for (char c : tail) number = number * 10 + (c - '0');
  return {first == std::string::npos ? name : name.substr(0, first), number};
}

std::string g4(double v) { return parity::format_float(v, ".4g"); }

// The list's picking points: those of the rows, computed once per listed mesh.
Obj candidates(const Obj& self) {
  Obj mesh = gui::AppRef::of(self).mesh(), cached = self.attr("_picks");
  if (!cached.is_none() && cached[0].is(mesh)) return cached[1];
  Obj picks = import("kelmora.gui.panels").attr("pick_points")(mesh, self.attr("rows"), "lines"_a = true_());
  self.setattr("_picks", tuple({mesh, picks}));
  return picks;
}

void arm(const Obj& self) {
  gui::AppRef::of(self).viewer().set_pick(self.attr("picked"), candidates(self));
}

}  // namespace

void add_entity_list(Module& m) {
  Class c(m, "EntityList", {}, "The sets of the current mesh with size and position, linked to the view for picking.");
  c.def("__init__", "self, dialog, parent, app, names, height=12", [](Args& a) -> Obj {
    Obj self = a.self();
    self.setattr("dialog", a["dialog"]);
    self.setattr("app", a["app"]);
    self.setattr("rows", list());
    self.setattr("_picks", none());
    Obj frame = ttk().attr("Frame")(a["parent"], "style"_a = "Panel.TFrame");
    frame.attr("pack")("fill"_a = "both", "expand"_a = true_(), "pady"_a = pad(6, 0));
    Obj box = tk().attr("Listbox")(
        frame, "selectmode"_a = "extended", "height"_a = a["height"], "width"_a = 62, "exportselection"_a = false_(),
        "font"_a = import("kelmora.gui.translations").attr("text_font")(), "activestyle"_a = "none",
        "bg"_a = gui::color_obj("panel"), "fg"_a = gui::color_obj("ink"), "selectbackground"_a = gui::color_obj("accent"),
        "selectforeground"_a = gui::color_obj("on_accent"), "highlightthickness"_a = 0);
    Obj bar = ttk().attr("Scrollbar")(frame, "orient"_a = "vertical", "command"_a = box.attr("yview"));
    box.attr("configure")("yscrollcommand"_a = bar.attr("set"));
    box.attr("pack")("side"_a = "left", "fill"_a = "both", "expand"_a = true_());
    bar.attr("pack")("side"_a = "right", "fill"_a = "y");
    self.setattr("list", box);
    gui::bind(box, "<<ListboxSelect>>", call_later(self, "show"));
    self.attr("fill")(a["names"]);
    return none();
  });
  c.def(
      "fill", "self, names",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        Obj mesh = app.mesh();
        Obj system = widgets().attr("units")(), np = import("numpy");
        Obj box = self.attr("list");
        box.attr("delete")(0, "end");
        Obj rows = list();
        self.setattr("rows", rows);
        self.setattr("_picks", none());
        if (mesh.is_none()) {  // nothing to list until the main window holds a mesh
          app.viewer().set_pick(self.attr("picked"), dict());
          return none();
        }

        std::vector<Obj> given = to_vector(a["names"]);
        std::vector<std::pair<SortKey, size_t>> order;
        for (size_t i = 0; i < given.size(); ++i) order.push_back({sort_key(builtin("str")(given[i]).as<std::string>()), i});
        std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) {
          if (x.first.prefix != y.first.prefix) return x.first.prefix < y.first.prefix;
          return x.first.number < y.first.number;
        });

        Obj facets = builtin("set")(mesh.attr("facet_set_names"));
        Obj table = dict();
        for (const Obj& row : to_vector(a.module().attr("face_table")(mesh))) table.set_item(row[0], row);
        int dim = mesh.attr("dim").as<int>();
        std::string unit = system.attr("unit")("length").as<std::string>();
        double unit_m = to_float(system.attr("to_si")(1.0, "length"));
        Obj skipped = tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_KeyError)});
        Obj nodes = mesh.attr("nodes");
        std::vector<Obj> texts;
        for (const auto& [key, i] : order) {
          const Obj& name = given[i];
          std::string size;
          Obj centre;
          if (facets.contains(name) && table.contains(name)) {
            Obj row = table[name];
            double measure = to_float(row[1]);
            size = dim == 3 ? g4(measure / (unit_m * unit_m)) + " " + unit + "\xc2\xb2"
                            : g4(to_float(system.attr("from_si")(measure, "length"))) + " " + unit;
            centre = row[2];
          } else {
            Obj index;
            try {
              index = np.attr("asarray")(mesh.attr("node_set")(name), "dtype"_a = np.attr("int64"));
            } catch (const error_already_set&) {
              if (!clear_error_if(skipped)) throw;
              continue;
            }
            Py_ssize_t n = index.len();
            if (n == 0) continue;  // no position and nothing to pick
            centre = np.attr("asarray")(nodes, "dtype"_a = "float").attr("__getitem__")(index).attr("mean")("axis"_a = 0);
            if (n >= 2) size = format(gui::tr("{n} nodes"), "n"_a = integer(n));
          }
          std::string where;
          for (int k = 0; k < dim; ++k) {
            if (k) where += ", ";
            where += g4(to_float(system.attr("from_si")(to_float(centre[k]), "length")));
          }
          std::string text =
              ljust(builtin("str")(name).as<std::string>(), 10) + " " + rjust(size, 16) + "   (" + where + ")";
          texts.push_back(str(text));
          append(rows, name);
        }
        if (!texts.empty()) box.attr("insert")("end", star(tuple(texts)));
        arm(self);
        return none();
      },
      "Lists the given sets (sorted) and arms picking in the view for them.");
  c.def(
      "selected", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), rows = self.attr("rows");
        std::vector<long long> at;
        for (const Obj& i : to_vector(self.attr("list").attr("curselection")())) at.push_back(i.as<long long>());
        std::sort(at.begin(), at.end());
        Obj out = list();
        for (long long i : at)
          if (i < rows.len()) append(out, rows[i]);
        return out;
      },
      "The names of the selected rows, top to bottom.");
  c.def(
      "show", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        Obj chosen = self.attr("selected")();
        if (!chosen.truthy()) return none();
        app.viewer().mesh(app.mesh(), "highlight"_a = chosen);
        arm(self);
        return none();
      },
      "Highlights the selected sets in the view.");
  c.def(
      "picked", "self, name, additive",
      [](Args& a) -> Obj {
        Obj self = a.self(), rows = self.attr("rows"), box = self.attr("list");
        if (!rows.contains(a["name"])) return none();
        Obj i = rows.attr("index")(a["name"]);
        bool additive = a["additive"].truthy();
        if (!additive) box.attr("selection_clear")(0, "end");
        if (additive && box.attr("selection_includes")(i).truthy()) box.attr("selection_clear")(i);
        else box.attr("selection_set")(i);
        box.attr("see")(i);
        self.attr("show")();
        return none();
      },
      "The view's pick callback: selects the clicked set (Ctrl or Shift adds or takes out).");
  c.finish();
}

}  // namespace kx::panels
