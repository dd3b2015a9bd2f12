// The Loads and supports step: the named boundaries of the mesh, listed as faces, edges and
// points with a one-line summary of their condition; the condition form of the chosen one;
// gravity or a heat source on the whole body; picking a boundary in the view. Every edit goes
// into the project at once (field texts in SI, ".10g") and counts as a change of the project.
#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {
namespace {

using gui::N_;

Obj project_mod() { return import("kelmora.gui.project"); }
Obj str_of(const Obj& v) { return builtin("str")(v); }

struct Category {
  const char* key;
  const char* label;
};
const Category kCategories[] = {{"faces", N_("Faces")}, {"edges", N_("Edges")}, {"points", N_("Points")}};

const char* const kZ[] = {"uz", "fz", "tz", "vz"};
bool is_z(const Obj& key) {
  for (const char* z : kZ)
    if (equals(key, z)) return true;
  return false;
}

bool is_facet_set(const Obj& mesh, const Obj& name) {
  return !mesh.is_none() && builtin("set")(mesh.attr("facet_set_names")).contains(name);
}

// The summary value of one field: SI text shown in the display unit with four digits.
Obj summary_value(const Obj& value, const Obj& kind) {
  if (!kind.truthy()) return value;
  Obj x;
  try {
    x = builtin("float")(value);
  } catch (const error_already_set&) {
    if (!clear_error_if(Obj::borrow(PyExc_ValueError))) throw;
    return value;
  }
  return builtin("format")(widgets().attr("units")().attr("from_si")(x, kind), ".4g");
}

// Each field of the body-load groups calls this on every change.
Obj body_edit(const Obj& self) {
  return gui::callable([self](const std::vector<Obj>& args) -> Obj {
    self.attr("save")();
    gui::AppRef::of(self).changed("field"_a = args.empty() ? none() : args[0]);
    return none();
  }, "body_edit");
}

// The boundaries that hold a condition but are not on the mesh (renamed or taken away by a
// geometry edit since): listed apart so that their conditions can be seen and removed.
Obj missing_names(const Obj& self) {
  Obj sets = self.attr("sets"), out = list();
  for (const Obj& name : to_vector(self.attr("p")["bcs"]))
    if (!sets.contains(name)) append(out, name);
  return out;
}

// A condition type's label without its explanation in brackets: "Force (total over the
// boundary)" is listed as "Force". Chinese and Japanese write a full-width bracket with no space
// before it; a label that starts with a bracket is kept whole.
std::string short_label(const std::string& label) {
  size_t cut = std::min(label.find('('), label.find("\xEF\xBC\x88"));  // "(" or "（"
  if (cut == std::string::npos) return label;
  std::string head = label.substr(0, cut);
  for (;;) {
    if (!head.empty() && head.back() == ' ') head.pop_back();
    else if (head.size() >= 3 && head.compare(head.size() - 3, 3, "\xE3\x80\x80") == 0) head.resize(head.size() - 3);  // ideographic space
    else break;
  }
  return head.empty() ? label : head;
}

// The summary as the list's condition column can show it: whole, or cut after its last part that
// fits with ", ..." (after the type, ": ...") so that no value is ever shown cut; a type label
// too long on its own ends in "...".
Obj fitted_summary(const Obj& tree, const std::string& whole) {
  Obj named = ttk().attr("Style")(tree).attr("lookup")("Treeview", "font");
  Obj font = gui::measuring_font(tree, named);
  // The column may reach past the list (columns wider than it do not shrink): what shows counts.
  auto width = [&](const char* column) { return builtin("int")(tree.attr("column")(column, "width")).as<long long>(); };
  const long long shown = tree.attr("winfo_width")().as<long long>() - width("#0") - gui::px(4);
  const long long room = (shown > 0 ? std::min(width("cond"), shown) : width("cond")) - gui::px(6);
  auto fits = [&](const std::string& t) { return font.attr("measure")(t).as<long long>() <= room; };
  if (room <= 0 || fits(whole)) return str(whole);
  std::vector<size_t> ends;  // where a part ends: before ", " and before the first ": "
  const size_t colon = whole.find(": ");
  for (size_t at = whole.find(", ", colon == std::string::npos ? 0 : colon); at != std::string::npos; at = whole.find(", ", at + 2))
    ends.push_back(at);
  for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
    std::string t = whole.substr(0, *it) + ", ...";
    if (fits(t)) return str(t);
  }
  if (colon != std::string::npos && fits(whole.substr(0, colon) + ": ...")) return str(whole.substr(0, colon) + ": ...");
  std::string head = colon == std::string::npos ? whole : whole.substr(0, colon);
  return gui::widgets().attr("elide")(head, font, std::max(room, 1LL));
}

// The list's width shared between its columns in a narrow inspector: the names take what
// their longest needs (at most half), the conditions the rest, so that neither heading nor
// condition runs past the list.
void share_columns(const Obj& tree) {
  // Only where the list is given less than it asks for: shared, the columns ask for no more than
  // the list has, so a parent that fits itself to the list does not shrink it further.
  const long long width = tree.attr("winfo_width")().as<long long>();
  if (width <= 1 || width >= tree.attr("winfo_reqwidth")().as<long long>()) return;
  Obj font = gui::measuring_font(tree, ttk().attr("Style")(tree).attr("lookup")("Treeview", "font"));
  Obj heading = gui::measuring_font(tree, ttk().attr("Style")(tree).attr("lookup")("Treeview.Heading", "font"));
  const long long title = heading.attr("measure")(tree.attr("heading")("#0", "text")).as<long long>();
  long long names = 0, depth = 0;  // depth: the levels below the top one, each indented
  std::function<void(const Obj&, long long)> walk = [&](const Obj& parent, long long level) {
    for (const Obj& iid : to_vector(tree.attr("get_children")(parent))) {
      names = std::max(names, font.attr("measure")(tree.attr("item")(iid, "text")).as<long long>());
      depth = std::max(depth, level);
      walk(iid, level + 1);
    }
  };
  walk(str(""), 0);
  const long long indent = gui::px(20), room = width - gui::px(4);
  if (room < gui::px(120)) return;  // not laid out yet (a first pass before the form's width)
  const long long first = std::min(std::max(title, names + indent * (depth + 1)) + gui::px(16), room / 2);
  const long long rest = std::max(gui::px(40), room - first);
  auto now = [&](const char* column) { return builtin("int")(tree.attr("column")(column, "width")).as<long long>(); };
  if (std::abs(now("#0") - first) > 1) tree.attr("column")("#0", "width"_a = first);
  if (std::abs(now("cond") - rest) > 1) tree.attr("column")("cond", "width"_a = rest);
}

// Shows the summary of set name in the list, fitted to the column (again whenever the list
// changes width).
void show_summary(const Obj& self, const Obj& name) {
  Obj tree = self.attr("tree");
  if (!tree.attr("exists")(name).truthy()) return;
  Obj whole = self.attr("describe")(name);
  tree.attr("set")(name, "cond", fitted_summary(tree, whole.as<std::string>()));
}

bool is_missing(const Obj& self, const Obj& name) {
  return self.hasattr("sets") && !self.attr("sets").contains(name);
}

void build_tree(const Obj& self, const Obj& parent, const Obj& mesh) {
  Obj sets = self.attr("sets");
  Obj box = widgets().attr("group")(parent, gui::tr("Boundaries"));
  long long n = sets.len();
  Obj tree = ttk().attr("Treeview")(box, "columns"_a = tuple({str("cond")}), "show"_a = "tree headings",
                                    "selectmode"_a = "browse", "height"_a = std::min(std::max(n + 2, 4LL), 10LL));
  tree.attr("heading")("#0", "text"_a = gui::tr("Boundary"));
  tree.attr("heading")("cond", "text"_a = gui::tr("Condition"));
  tree.attr("column")("#0", "width"_a = gui::px(120), "stretch"_a = false_());
  tree.attr("column")("cond", "width"_a = gui::px(215));
  self.setattr("tree", tree);
  Obj category = import("kelmora.gui.panels").attr("set_category");
  Obj by = dict();
  for (const Category& c : kCategories) by.set_item(c.key, list());
  for (const Obj& name : to_vector(sets)) append(by[category(mesh, name)], name);
  Obj missing = missing_names(self);
  int present = missing.truthy() ? 1 : 0;
  for (const Category& c : kCategories) present += by[c.key].truthy() ? 1 : 0;
  // First, where the step opens: the solve refusal sends the user here to review them.
  if (missing.truthy()) {
    tree.attr("insert")("", "end", "iid"_a = "#missing", "text"_a = gui::tr("Missing"), "open"_a = true_());
    for (const Obj& name : to_vector(missing))
      tree.attr("insert")("#missing", "end", "iid"_a = name, "text"_a = gui::display_text(name),
                          "values"_a = tuple({self.attr("describe")(name)}));
  }
  for (const Category& c : kCategories) {
    Obj names = by[c.key];
    if (!names.truthy()) continue;
    Obj under = str("");
    if (present > 1) {
      under = str(std::string("#") + c.key);
      bool open = !equals(str(c.key), "points") || names.len() < 12;
      tree.attr("insert")("", "end", "iid"_a = under, "text"_a = gui::tr(c.label), "open"_a = boolean(open));
    }
    for (const Obj& name : to_vector(names))
      tree.attr("insert")(under, "end", "iid"_a = name, "text"_a = gui::display_text(name),
                          "values"_a = tuple({self.attr("describe")(name)}));
  }
  tree.attr("pack")("fill"_a = "x");
  gui::bind(tree, "<<TreeviewSelect>>", call_later(self, "select"));
  // The columns take their new widths after the list's own <Configure>: fitted once they have.
  Obj fit = gui::callable([self](const std::vector<Obj>&) -> Obj {
    gui::tcl_guard([&] {
      Obj tree = self.attr("tree");
      share_columns(tree);
      std::function<void(const Obj&)> walk = [&](const Obj& parent) {
        for (const Obj& iid : to_vector(tree.attr("get_children")(parent))) {
          if (!str_of(iid).attr("startswith")("#").truthy()) show_summary(self, iid);
          walk(iid);
        }
      };
      walk(str(""));
    });
    return none();
  }, "fit_summaries");
  gui::bind(tree, "<Configure>", gui::callable([tree, fit](const std::vector<Obj>&) -> Obj {
    gui::after_idle(tree, fit);
    return none();
  }, "fit_summaries_later"));
}

// The key of the condition type whose label the form's Type field shows, or None.
Obj shown_type(const Obj& self) {
  Obj shown = self.attr("type_var").attr("get")();
  for (auto& [key, e] : items(self.attr("cur_types")))
    if (gui::tr(e[0]) == shown) return key;
  return none();
}

void add_notes(const Obj& self, const Obj& form, const Obj& name, const Obj& type) {
  gui::AppRef app = gui::AppRef::of(self);
  Obj p = self.attr("p"), mesh = app.mesh();
  const bool facet = is_facet_set(mesh, name);
  if (equals(type, "pressure"))
    form.attr("note")(gui::tr("Positive pressure pushes on the surface (towards the inside of the body)."));
  if (equals(type, "force")) {
    if (facet) {
      std::string text = gui::tr("Spread uniformly over the boundary");
      text += p["dim"] == integer(2) ? " " + gui::tr("and the thickness.") : std::string(".");
      form.attr("note")(text);
    } else {
      form.attr("note")(gui::tr("Shared equally by the nodes of this edge or point (a point load on a single point)."));
    }
  }
  if (equals(type, "wall") && equals(p["analysis"], "cfd"))
    form.attr("note")(gui::tr("Blank velocity: stationary wall. Blank temperature and heat flux: insulated wall."));
  if (!facet)
    form.attr("note")(gui::tr("Edges and points take supports, prescribed values and forces; loads per area need a face."));
}

}  // namespace

void add_loads(Module& m) {
  Class c(m, "LoadsPanel", {m.attr("Panel")}, "The Loads and supports step: a condition on every named boundary, and body loads.");
  c.attr("title", str(N_("Loads and supports")));
  c.attr("subtitle", str(N_("Pick a boundary in the list or click it in the view (it lights up in orange), then choose "
                            "its condition.")));
  c.def("build", "self, parent", [](Args& a) -> Obj {
    Obj self = a.self(), parent = a["parent"];
    gui::AppRef app = gui::AppRef::of(self);
    Obj p = self.attr("p");
    super(a).attr("build")(parent);
    self.setattr("current", none());
    Obj mesh = app.mesh();
    if (mesh.is_none()) {
      gui::widgets().attr("wrap_label")(ttk().attr("Label")(parent, "text"_a = gui::tr("Generate the mesh first: the boundary names come from it."),
                          "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(330)))
          .attr("pack")("anchor"_a = "w", "pady"_a = pad(6, 6));
      Obj generate = gui::callable([app](const std::vector<Obj>&) -> Obj { return app.generate_mesh(); });
      ttk().attr("Button")(parent, "text"_a = gui::tr("Generate mesh"), "image"_a = app_icon(app, "mesh"),
                           "compound"_a = "left", "command"_a = generate)
          .attr("pack")("anchor"_a = "w");
      return none();
    }
    Obj P = project_mod();
    self.setattr("types_all", P.attr("BC_TYPES")[P.attr("bc_family")(p["analysis"])]);
    Obj sets = list();
    for (const Obj& name : to_vector(mesh.attr("facet_set_names")))
      if (!equals(name, "domain")) append(sets, name);
    if (!equals(p["analysis"], "cfd"))
      for (const Obj& name : to_vector(mesh.attr("node_set_names"))) append(sets, name);
    self.setattr("sets", sets);
    build_tree(self, parent, mesh);
    Obj box = widgets().attr("group")(parent, gui::tr("Condition"));
    ttk().attr("Label")(box, "text"_a = gui::tr("Select a boundary above or click one in the view."), "style"_a = "Muted.TLabel")
        .attr("pack")("anchor"_a = "w");
    self.setattr("form_box", box);
    self.attr("_body_section")(parent);
    Obj chosen = app.selected_set_or(none());
    if (!chosen.is_none() && sets.contains(chosen)) {
      Obj tree = self.attr("tree");
      tree.attr("selection_set")(chosen);
      tree.attr("see")(chosen);
    }
    return none();
  });
  c.def(
      "types", "self, name=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), name = a["name"], all = self.attr("types_all"), mesh = gui::AppRef::of(self).mesh();
        if (name.is_none() || mesh.is_none() || is_facet_set(mesh, name) || is_missing(self, name)) return all;
        Obj face_only = project_mod().attr("FACE_ONLY"), out = dict();
        for (auto& [key, entry] : items(all))
          if (!face_only.contains(key)) out.set_item(key, entry);
        return out;
      },
      "The condition types that set name may take (node sets take no loads per area).");
  c.def(
      "_default_type", "self",
      [](Args& a) { return project_mod().attr("default_bc")(a.self().attr("p")["analysis"])["type"]; },
      "The type key of the analysis's default condition.");
  c.def(
      "describe", "self, name",
      [](Args& a) -> Obj {
        Obj self = a.self(), name = a["name"], p = self.attr("p");
        Obj bc = p["bcs"].contains(name) ? p["bcs"][name] : none();
        Obj types = self.attr("types")(name);
        if (!bc.truthy()) {
          Obj type = self.attr("_default_type")();
          if (!types.contains(type)) type = to_vector(types).at(0);
          std::string text = gui::tr(types[type][0]).as<std::string>();
          if (equals(p["analysis"], "cfd")) text += " " + gui::tr("(default)");
          return str(text);
        }
        Obj type = get(bc, "type", none());
        std::string label = "?";
        std::vector<std::string> parts;
        if (!type.is_none() && types.contains(type)) {
          Obj entry = types[type];
          label = gui::tr(entry[0]).as<std::string>();
          // Each value with its unit; a plane model shows no z components (its form has none).
          const bool two = p["dim"] == integer(2);
          Obj units = widgets().attr("units")();
          for (const Obj& field : to_vector(entry[1])) {
            std::vector<Obj> f = gui::unpack(field, 4);
            if (two && is_z(f[0])) continue;
            Obj value = str_of(get(bc, f[0].as<std::string>().c_str(), str(""))).attr("strip")();
            if (!value.truthy()) continue;
            std::string shown = str_of(summary_value(value, f[2])).as<std::string>();
            if (f[2].truthy()) {
              std::string unit = units.attr("unit")(f[2]).as<std::string>();
              if (!unit.empty()) shown += " " + unit;
            }
            parts.push_back(gui::tr(f[1]).as<std::string>() + " " + shown);
          }
          label = short_label(label);
        }
        std::string text = label;
        for (size_t i = 0; i < std::min<size_t>(parts.size(), 3); ++i) text += (i == 0 ? ": " : ", ") + parts[i];
        if (equals(type, "inlet") && equals(get(bc, "profile", none()), "parabolic")) text += ", " + gui::tr("parabolic");
        return str(text);
      },
      "The one-line summary of the condition of set name.");
  c.def(
      "select", "self, name=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), name = a["name"];
        gui::AppRef app = gui::AppRef::of(self);
        Obj p = self.attr("p");
        if (name.is_none()) {
          Obj sel = self.attr("tree").attr("selection")();
          if (!sel.truthy()) return none();
          name = sel[0];
          if (str_of(name).attr("startswith")("#").truthy()) return none();
        }
        self.attr("save")();
        self.setattr("current", name);
        app.set_selected_set(name);
        Obj box = self.attr("form_box");
        for (const Obj& child : to_vector(box.attr("winfo_children")())) child.attr("destroy")();
        Obj types = self.attr("types")(name);
        self.setattr("cur_types", types);
        Obj bcs = p["bcs"];
        Obj stored = bcs.contains(name) ? bcs[name] : none();
        if (!stored.truthy()) {
          stored = dict();
          stored.set_item("type", self.attr("_default_type")());
        }
        Obj form = widgets().attr("Form")(box).attr("pack")();
        Obj stored_type = get(stored, "type", none());
        Obj type = types.contains(stored_type) ? stored_type : to_vector(types).at(0);
        const bool same_type = stored_type == type;
        Obj entry = types[type];
        Obj labels = list();
        for (auto& [key, e] : items(types)) append(labels, gui::tr(e[0]));
        Obj type_var = tk().attr("StringVar")("value"_a = gui::tr(entry[0]));
        self.setattr("type_var", type_var);
        form.attr("combo")(gui::tr("Type"), type_var, labels, "command"_a = call_later(self, "type_changed"));
        Obj field_vars = dict();
        self.setattr("field_vars", field_vars);
        Obj s = a.module().attr("_sv");
        const bool two = p["dim"] == integer(2);
        std::string tip;
        if (equals(type, "displacement")) tip = gui::tr("Leave blank to leave this direction free");
        if (equals(type, "wall")) tip = gui::tr("Leave blank for none");
        for (const Obj& field : to_vector(entry[1])) {
          std::vector<Obj> f = gui::unpack(field, 4);
          if (two && is_z(f[0])) continue;
          Obj value = same_type ? get(stored, f[0].as<std::string>().c_str(), f[3]) : f[3];
          Obj var = s(value);
          field_vars.set_item(f[0], var);
          form.attr("entry")(gui::tr(f[1]), var, "unit"_a = f[2].truthy() ? f[2] : str(""), "tip"_a = tip);
          // After the row: its conversion into the display unit is no edit.
          gui::trace(var, "write", call_on_write(self, "live_update"));
        }
        if (equals(type, "inlet")) {
          Obj profiles = label_pairs(project_mod().attr("INLET_PROFILES"));
          self.setattr("profiles", profiles);
          Obj shown = label_for(profiles, get(stored, "profile", str("uniform")), label_for(profiles, str("uniform"), str("")));
          Obj profile = tk().attr("StringVar")("value"_a = shown);
          self.setattr("profile", profile);
          Obj names = list();
          for (const Obj& pair : to_vector(profiles)) append(names, pair[1]);
          form.attr("combo")(gui::tr("Profile"), profile, names, "command"_a = call_later(self, "live_update"));
        }
        const bool missing = is_missing(self, name);
        if (missing) {
          Obj plain = types[self.attr("_default_type")()][0];
          form.attr("note")(gui::tr("This boundary is not on the mesh any more: choose the type {type} to remove its "
                                        "condition, or give a boundary this name again in the Geometry step.",
                                "type"_a = gui::tr(plain)));
        } else
          add_notes(self, form, name, type);
        self.setattr("_opened", self.attr("_form_record")());
        self.attr("live_update")("write"_a = true_());
        app.viewer().mesh(app.mesh(), "highlight"_a = missing ? none() : name);
        self.attr("_enable_pick")();
        return none();
      },
      "Shows the condition form of set name (None: the row selected in the list).");
  c.def(
      "type_changed", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), types = self.attr("cur_types"), type = shown_type(self);
        if (type.is_none()) return none();
        Obj bc = dict();
        bc.set_item("type", type);
        // The fields the form shows: a plane model has no z components.
        const bool two = self.attr("p")["dim"] == integer(2);
        for (const Obj& field : to_vector(types[type][1]))
          if (!(two && is_z(field[0]))) bc.set_item(field[0], field[3]);
        if (equals(type, "inlet")) bc.set_item("profile", "uniform");
        Obj name = self.attr("current");
        if (is_missing(self, name) && type == self.attr("_default_type")()) {
          // No condition on a boundary the mesh lacks: it goes, and with it its row.
          self.attr("p")["bcs"].attr("pop")(name, none());
          self.setattr("current", none());
          gui::AppRef::of(self).set_selected_set(none());
          gui::AppRef::of(self).changed();
          self.attr("refresh")();
          return none();
        }
        self.attr("p")["bcs"].set_item(name, bc);
        gui::AppRef::of(self).changed();
        // The old form must not overwrite the new defaults: select() saves the form first.
        self.setattr("current", none());
        self.attr("select")(name);
        return none();
      },
      "A new condition type: its default values replace the condition, and its form is shown.");
  c.def(
      "live_update", "self, write=False, field=None",
      [](Args& a) -> Obj {
        Obj self = a.self(), name = self.attr("current");
        if (name.is_none()) return none();
        self.attr("save")();
        show_summary(self, name);
        if (!a["write"].truthy()) gui::AppRef::of(self).changed("field"_a = a["field"]);
        return none();
      },
      "Stores the form of the current set and refreshes its summary; marks the project changed unless write\n"
      "(field: the written field, whose writes in a row make one undo step).");
  c.def(
      "_body_section", "self, parent",
      [](Args& a) -> Obj {
        Obj self = a.self(), parent = a["parent"], p = self.attr("p");
        Obj analysis = p["analysis"], body = p["body"];
        Obj s = a.module().attr("_sv");
        Obj edit = body_edit(self);
        const bool cfd = equals(analysis, "cfd");
        if (cfd || equals(analysis, "static") || equals(analysis, "buckling") || equals(analysis, "transient")) {
          Obj box = widgets().attr("group")(parent, cfd ? gui::tr("Gravity (buoyancy)") : gui::tr("Gravity"));
          Obj form = widgets().attr("Form")(box).attr("pack")();
          Obj on = tk().attr("BooleanVar")("value"_a = boolean(get(body, "gravity_on", false_()).truthy()));
          self.setattr("g_on", on);
          form.attr("check")(gui::tr("Include gravity"), on, "command"_a = edit);
          Obj stored = project_mod().attr("gravity")(p);
          Obj g = list();
          std::vector<Obj> items_ = to_vector(stored);
          long long dim = p["dim"].as<long long>();
          for (long long i = 0; i < dim && i < static_cast<long long>(items_.size()); ++i)
            append(g, s(items_[i]));
          self.setattr("g", g);
          form.attr("vector")(gui::tr("Acceleration"), g, "unit"_a = "acceleration");
          // Shown in place of an unchosen gravity: what it was opened with (see save).
          Obj opened = none();
          if (!(stored == get(body, "gravity", none()))) {
            Obj f = a.module().attr("_f"), shown = list();
            for (const Obj& var : to_vector(g)) append(shown, f(var));
            while (shown.len() < 3) append(shown, floating(0.0));
            opened = tuple({boolean(on.attr("get")().truthy()), shown});
          }
          self.setattr("_g_opened", opened);
          if (cfd)
            form.attr("note")(
                gui::tr("Drives natural convection through the expansion coefficient; needs the energy equation (Solve step)."));
          for (const Obj& var : to_vector(g)) gui::trace(var, "write", edit);
        } else if (equals(analysis, "thermal")) {
          Obj box = widgets().attr("group")(parent, gui::tr("Heat generated inside the body"));
          Obj form = widgets().attr("Form")(box).attr("pack")();
          Obj q = s(get(body, "heat_source", floating(0.0)));
          self.setattr("q", q);
          form.attr("entry")(gui::tr("Heat source"), q, "unit"_a = "heat_source");
          gui::trace(q, "write", edit);
        }
        return none();
      },
      "Builds the body-load groups of the analysis (gravity, or a heat source).");
  c.def(
      "_form_record", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (self.attr("current").is_none() || !self.hasattr("type_var")) return none();
        Obj type = shown_type(self);
        if (type.is_none()) return none();
        Obj bc = dict();
        bc.set_item("type", type);
        for (auto& [key, var] : items(self.attr("field_vars"))) bc.set_item(key, widgets().attr("text_si")(var));
        if (equals(type, "inlet") && self.hasattr("profile"))
          bc.set_item("profile", key_for(self.attr("profiles"), self.attr("profile").attr("get")(), str("uniform")));
        return bc;
      },
      "The condition record that the form of the current set shows, or None.");
  c.def(
      "save", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), p = self.attr("p"), name = self.attr("current");
        Obj bc = self.attr("_form_record")();
        // A form saved as it was opened writes nothing: looking at a boundary leaves its
        // condition (or its having none) as it stands. From the first edit on it is written.
        if (!bc.is_none() && !(bc == self.attr_or("_opened", none()))) {
          p["bcs"].set_item(name, bc);
          self.setattr("_opened", none());
        }
        Obj f = a.module().attr("_f");
        if (self.hasattr("g_on")) {
          Obj body = p["body"];
          Obj on = boolean(self.attr("g_on").attr("get")().truthy());
          Obj g = list();
          for (const Obj& var : to_vector(self.attr("g"))) append(g, f(var));
          while (g.len() < 3) append(g, floating(0.0));
          // An unchosen gravity, shown as the part's down (project.gravity), stays unchosen
          // while the step is only looked at.
          if (!(tuple({on, g}) == self.attr_or("_g_opened", none()))) {
            body.set_item("gravity_on", on);
            body.set_item("gravity", g);
          }
        }
        if (self.hasattr("q")) p["body"].set_item("heat_source", f(self.attr("q")));
        return none();
      },
      "Copies the condition form of the chosen set and the body loads into the project.");
  c.def(
      "view", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        Obj mesh = app.mesh();
        if (mesh.is_none()) {
          mesh_step_view(self);
          return none();
        }
        Obj chosen = app.selected_set_or(none());
        Obj sets = mesh.attr_or("sets", none());
        Obj hl = (!chosen.is_none() && sets.truthy() && builtin("list")(sets).contains(chosen)) ? chosen : none();
        app.viewer().mesh(mesh, "highlight"_a = hl);
        self.attr("_enable_pick")();
        return none();
      },
      "Draws the mesh with the chosen set lit up, and arms picking.");
  c.def(
      "_enable_pick", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        Obj mesh = app.mesh();
        if (mesh.is_none() || !self.hasattr("sets")) return none();
        Obj points = a.module().attr("pick_points")(mesh, self.attr("sets"), "lines"_a = true_());
        app.viewer().set_pick(self.attr("picked"), points);
        return none();
      },
      "Lets a click on a boundary in the view choose it.");
  c.def(
      "picked", "self, name, additive",
      [](Args& a) -> Obj {
        Obj self = a.self(), name = a["name"], tree = self.attr("tree");
        if (!self.attr("sets").contains(name) || !tree.attr("exists")(name).truthy()) return none();
        tree.attr("selection_set")(name);
        tree.attr("see")(name);
        return none();
      },
      "A boundary clicked in the view: its row is selected, which opens its form.");
  c.finish();
}

}  // namespace kx::panels
