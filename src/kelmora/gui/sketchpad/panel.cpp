// The editor's property panel, built into a frame of the caller (the main window's
// inspector): the sketch's title and how far it is defined, the active tool's options,
// automatic snapping, what makes an over-defined sketch so, the relations that fit the
// selected items and those that already tie them, the selected dimension, and a line of help. The panel keeps nothing of its own:
// every build throws the frame's contents away and reads the editor afresh. Its fields and
// switches are wired by panel_edits.cpp.
#include "panel.hpp"

using namespace kx::py;
using kx::gui::N_;

namespace kx::sketchpad {

namespace {

constexpr size_t kRelationsListed = 20;
constexpr size_t kButtonsPerRow = 3;

using kx::gui::pad;
Obj t(const char* text) { return str(gui::tr(text)); }

// The option rows of a tool: its label, option key, and what kind of field.
enum class Field { length, count, angle, sides, reverse };
struct OptionRow {
  const char* tool;
  const char* label;
  const char* key;
  Field field;
};
const OptionRow kOptionRows[] = {
    {"fillet", N_("Radius"), "fillet", Field::length},
    {"chamfer", N_("Distance"), "chamfer", Field::length},
    {"offset", N_("Distance"), "offset", Field::length},
    {"offset", N_("Reverse direction"), "reverse", Field::reverse},
    {"pattern_linear", N_("Instances (with the original)"), "count", Field::count},
    {"pattern_circular", N_("Instances (with the original)"), "count_c", Field::count},
    {"pattern_circular", N_("Total angle (degrees)"), "angle", Field::angle},
    {"polygon", N_("Number of sides"), "sides", Field::sides},
};

Obj muted(const Obj& parent, const Obj& text, long long wrap) {
  return gui::widgets().attr("wrap_label")(gui::ttk().attr("Label")(
      parent, "text"_a = text, "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(wrap), "justify"_a = "left"));
}

Obj group(const Obj& parent, const char* title) {
  Obj box = gui::ttk().attr("Labelframe")(parent, "text"_a = title, "padding"_a = 8);
  box.attr("pack")("fill"_a = "x", "pady"_a = pad(8, 0));
  return box;
}

Obj row_frame(const Obj& parent) {
  Obj row = gui::ttk().attr("Frame")(parent, "style"_a = "Panel.TFrame");
  row.attr("pack")("fill"_a = "x", "pady"_a = 1);
  return row;
}

// The ids a relation or dimension names, joined by ", ".
std::string items_text(const Obj& rec) {
  std::string ids;
  for (const Obj& id : to_vector(get(rec, "items", list()))) ids += (ids.empty() ? "" : ", ") + id.str();
  return ids;
}

// "<badge>  <label>: <items>" of a relation; "?" and the raw type for a type the tables lack.
std::string relation_text(const Obj& rel) {
  Obj badge = this_mod().attr("BADGE"), labels = this_mod().attr("RELATION_LABEL"), kind = get(rel, "type", str(""));
  return (badge.contains(kind) ? badge[kind].str() : std::string("?")) + "  " +
         (labels.contains(kind) ? gui::tr(labels[kind]).str() : kind.str()) + ": " + items_text(rel);
}

// A listed item: its text, and a Remove button for the relation at `index` unless it is None.
void item_row(const Obj& box, const std::string& text, const Obj& remove, const Obj& index) {
  Obj row = row_frame(box);
  gui::ttk().attr("Label")(row, "text"_a = text, "style"_a = "Panel.TLabel").attr("pack")("side"_a = "left");
  if (index.is_none()) return;
  gui::ttk()
      .attr("Button")(row, "text"_a = t(N_("Remove")), "command"_a = gui::callable([remove, index](const std::vector<Obj>&) {
        remove(index);
        return none();
      }, "remove_relation"))
      .attr("pack")("side"_a = "right");
}

// The label of a dimension kind: its dimension tool's, or `fallback`.
std::string dimension_label(const Obj& kind, std::string fallback) {
  for (const Obj& row : to_vector(this_mod().attr("DIMENSION_TOOLS")))
    if (row[2] == kind) fallback = gui::tr(row[1]).str();
  return fallback;
}

// The label of a status value: its translated table entry, or the value as it is.
std::string status_text(const Obj& status) {
  const std::string crossing = crossing_text(status);
  if (!crossing.empty()) return crossing;
  Obj value = get(status, "status", str(""));
  Obj table = this_mod().attr("STATUS_LABEL");
  std::string text = table.contains(value) ? gui::tr(table[value]).str() : value.str();
  if (equals(value, "under defined"))
    text += "  (" + gui::tr(N_("1 degree of freedom left"), N_("{n} degrees of freedom left"),
                             get(status, "dof", integer(0)).as<long long>()) + ")";
  return text;
}

// "Dimension: <kind>": the automatic kind, a dimension tool's label, or the raw kind.
std::string kind_text(const Obj& kind) {
  std::string name = kind.str();
  if (equals(kind, "smart")) name = gui::tr("Automatic (chosen by what you pick and where you place it)");
  return gui::tr("cad", "Dimension") + ": " + dimension_label(kind, name);
}

void option_rows(const PanelCtx& p, const Obj& form) {
  Obj tool = p.self.attr("tool");
  for (const OptionRow& r : kOptionRows) {
    if (!equals(tool, r.tool)) continue;
    switch (r.field) {
      case Field::length: length_row(p, form, t(r.label), r.key); break;
      case Field::reverse: reverse_row(p, form, t(r.label)); break;
      case Field::count: count_row(p, form, t(r.label), r.key); break;
      case Field::angle: angle_row(p, form, t(r.label)); break;
      case Field::sides: sides_row(p, form, t(r.label)); break;
    }
  }
}

void add_relations(const PanelCtx& p, const Obj& parent) {
  Obj self = p.self, box = group(parent, gui::tr("Add relations").c_str());
  Obj items = list();
  for (const Obj& k : to_vector(self.attr("selection")))
    if (!starts_with(k, "dim:")) append(items, k);
  Obj kinds = items.len() ? this_mod().attr("relations_for")(self.attr("sk"), items) : list();
  std::vector<Obj> types = to_vector(kinds);
  if (types.empty()) {
    muted(box, t(N_("Select one to three items (Ctrl-click to add) to see the relations that fit.")), 320)
        .attr("pack")("anchor"_a = "w");
    return;
  }
  Obj badge = this_mod().attr("BADGE"), labels = this_mod().attr("RELATION_LABEL");
  Obj row = none(), add = self.attr("add_relation");
  for (size_t i = 0; i < types.size(); ++i) {
    if (i % kButtonsPerRow == 0) row = row_frame(box);
    Obj kind = types[i];
    std::string text = badge[kind].str() + "  " + gui::tr(labels[kind]).str();
    Obj b = gui::ttk().attr("Button")(row, "text"_a = text, "command"_a = gui::callable([add, kind](const std::vector<Obj>&) {
      add(kind);
      return none();
    }, "add_relation"));
    b.attr("pack")("side"_a = "left", "padx"_a = pad(0, 3));
  }
}

void existing_relations(const PanelCtx& p, const Obj& parent) {
  Obj self = p.self;
  std::vector<Obj> pairs = to_vector(self.attr("relations_of_selection")());
  if (pairs.empty()) return;
  Obj box = group(parent, gui::tr("Existing relations").c_str());
  Obj remove = self.attr("remove_relation");
  for (size_t i = 0; i < pairs.size() && i < kRelationsListed; ++i) item_row(box, relation_text(pairs[i][1]), remove, pairs[i][0]);
}

// An over-defined sketch names what the solve found redundant: each relation (with its Remove
// button) and each dimension, so that the user knows what to take away.
void redundant_items(const PanelCtx& p, const Obj& parent) {
  Obj self = p.self, status = self.attr("status"), sk = self.attr("sk");
  if (!equals(get(status, "status", str("")), "over defined")) return;
  std::vector<Obj> pairs = to_vector(get(status, "redundant", list()));
  if (pairs.empty()) return;
  Obj box = group(parent, gui::tr("Redundant relations and dimensions").c_str());
  Obj remove = self.attr("remove_relation");
  std::vector<Obj> rels = to_vector(get(sk, "relations", list())), dims = to_vector(get(sk, "dims", list()));
  size_t shown = 0;
  for (const Obj& pair : pairs) {
    if (shown == kRelationsListed) break;
    const long long i = pair[1].as<long long>();
    const bool rel = equals(pair[0], "relation");
    const std::vector<Obj>& from = rel ? rels : dims;
    if (i < 0 || i >= static_cast<long long>(from.size())) continue;
    Obj rec = from[static_cast<size_t>(i)];
    if (rel) {
      item_row(box, relation_text(rec), remove, integer(i));
    } else {
      item_row(box, dimension_label(get(rec, "type", str("")), gui::tr("cad", "Dimension")) + " " +
                        get(rec, "id", str("")).str() + ": " + items_text(rec),
               remove, none());
    }
    ++shown;
  }
  muted(box, t(N_("Each repeats what the others already fix: remove it, or make the dimension driven (reference only).")),
        320)
      .attr("pack")("anchor"_a = "w", "pady"_a = pad(4, 0));
}

void selected_dimension(const PanelCtx& p, const Obj& parent) {
  Obj self = p.self, first = none();
  for (const Obj& k : to_vector(self.attr("selection")))
    if (starts_with(k, "dim:")) {
      first = k[builtin("slice")(4, none())];
      break;
    }
  if (first.is_none()) return;
  Obj box = group(parent, gui::tr("cad", "Dimension").c_str());
  Obj d = find_dimension(self.attr("sk"), first);
  if (d.is_none()) return;
  driven_switch(p, box, d);
  Obj edit = self.attr("edit_dimension"), did = d["id"];
  gui::ttk()
      .attr("Button")(box, "text"_a = t(N_("Edit value ...")), "command"_a = gui::callable([edit, did](const std::vector<Obj>&) {
        edit(did);
        return none();
      }, "edit_dimension"))
      .attr("pack")("anchor"_a = "w", "pady"_a = pad(4, 0));
}

}  // namespace

Obj find_dimension(const Obj& sk, const Obj& did) {
  for (const Obj& d : to_vector(get(sk, "dims", list())))
    if (get(d, "id") == did) return d;
  return none();
}

void add_panel(Class& c) {
  c.def("build_panel", "self, parent", [](Args& a) -> Obj {
    Obj self = a.self(), parent = a["parent"], ttk = gui::ttk();
    for (const Obj& w : to_vector(parent.attr("winfo_children")())) w.attr("destroy")();
    PanelCtx p{self, list()};
    self.setattr("_panel_vars", p.vars);  // the fields' variables live until the next build

    Obj top = ttk.attr("Frame")(parent, "style"_a = "Panel.TFrame");
    top.attr("pack")("fill"_a = "x");
    Obj title = self.attr("title");
    ttk.attr("Label")(top, "text"_a = title.truthy() ? title : t(N_("Sketch")), "style"_a = "Sub.TLabel")
        .attr("pack")("anchor"_a = "w");
    muted(top, str(status_text(self.attr("status"))), 330).attr("pack")("anchor"_a = "w", "pady"_a = pad(2, 6));
    Obj form = gui::widgets().attr("Form")(top, "label_width"_a = 20).attr("pack")();
    option_rows(p, form);
    if (equals(self.attr("tool"), "dimension"))
      muted(top, str(kind_text(get(self.attr("opts"), "dim_kind", str("smart")))), 330).attr("pack")("anchor"_a = "w");
    snap_switch(p, top);

    redundant_items(p, parent);
    add_relations(p, parent);
    existing_relations(p, parent);
    selected_dimension(p, parent);
    muted(parent,
          t(N_("Delete removes the selection. Ctrl+Z undoes a step. Drag blue geometry to move it; black "
               "geometry is fully defined.")),
          330)
        .attr("pack")("anchor"_a = "w", "pady"_a = pad(10, 0));
    return none();
  }, "Fills parent with the editor's property panel, replacing what it held: title and status,\n"
     "the active tool's options, snapping, relations, the selected dimension and help.");
}

}  // namespace kx::sketchpad
