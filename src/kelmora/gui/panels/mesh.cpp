// The Mesh step: how the part is meshed (method, element type, the divisions of a simple
// block, the algorithm), the element sizes, local controls, refinements near boundaries and in
// boxes, the boundary layer of 2D flow meshes, Generate mesh with the mesh summary and its
// quality. The form shows project["mesh"]; save() writes it back (keys in SI) as each field is
// written, and the list commands change the project and show the step again. Nothing is kept
// between showings.
#include <cmath>

#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {
namespace {

// This is the module with the shared tables of methods, elements and fields. The project being
// edited is the panel's p.
Obj project() { return import("kelmora.gui.project"); }
Obj panels_mod() { return import("kelmora.gui.panels"); }
// The predicate for field_rows when a group has no conditions: it accepts whatever key it is
// given.
bool every(const std::string&) { return true; }
Obj str_var(const Obj& value) { return tk().attr("StringVar")("value"_a = value); }
// An entry variable of a project value that reads back as the value itself while left alone.
Obj field_var(const Obj& value) { return panels_mod().attr("_sv")(value); }

// A Tk command calling app.<method>() when it runs.
Obj app_command(const gui::AppRef& app, Obj (gui::AppRef::*method)() const) {
  // The app reference is captured by value, so the button's command still has it after build() has
  // returned. The method itself is fetched from the app only when the button is pressed.
  return gui::callable([app, method](const std::vector<Obj>&) -> Obj { return (app.*method)()(); }, "app_command");
}

// The translated labels of keys through a label table.
Obj labels(const Obj& keys, const Obj& table) {
  // Labels come out in the order of the keys, so a choice list matches the key list that the panel
  // keeps for save().
  Obj out = list();
  for (const Obj& k : to_vector(keys)) append(out, gui::tr(table[k]));
  return out;
}

// The key at the position of var's label among the translated labels of keys; null when
// the label is not among them.
Obj key_of(const Obj& var, const Obj& keys, const Obj& table) {
  // The variable holds translated text, so the way back to a key is to translate each candidate
  // again and compare. If two keys had the same label, the first would win.
  Obj label = var.attr("get")();
  std::vector<Obj> ks = to_vector(keys);
  for (const Obj& k : ks)
    if (gui::tr(table[k]) == label) return k;
  // A null handle, not Python's None: save() tests is_null() and then leaves the stored choice as
  // it is.
  return Obj();
}

// A length (metres) in the display unit with a format spec; a stored value that is no
// number is shown as it stands.
std::string length_text(const Obj& system, const Obj& v, const char* spec) {
  // Python's bool is a subclass of int and has to be excluded by hand, or True would be shown as a
  // length of 1. A missing size reads "None". With millimetres and ".4g", 0.0123456 m reads
  // "12.35".
  if (!PyFloat_Check(v.get()) && !(PyLong_Check(v.get()) && !PyBool_Check(v.get()))) return builtin("str")(v).as<std::string>();
  return parity::format_float(to_float(system.attr("from_si")(v, "length")), spec);
}

Obj tree(const Obj& parent, const Obj& columns, const char* show, int height) {
  // With show set to "headings" Tk hides the tree column "#0"; the lists that write their row text
  // there must ask for "tree headings".
  return ttk().attr("Treeview")(parent, "columns"_a = columns, "show"_a = show, "height"_a = height);
}

// The Add and Remove row of a list section.
void list_buttons(const Obj& self, const Obj& group, const char* add_text, const char* add, const char* remove) {
  // add and remove are names of panel methods, given as text, so renaming such a method means
  // changing the string at the caller as well.
  Obj row = ttk().attr("Frame")(group, "style"_a = "Panel.TFrame");
  row.attr("pack")("fill"_a = "x", "pady"_a = pad(6, 0));
  ttk().attr("Button")(row, "text"_a = add_text, "command"_a = call_later(self, add)).attr("pack")("side"_a = "left");
  ttk().attr("Button")(row, "text"_a = gui::tr("Remove"), "command"_a = call_later(self, remove))
      .attr("pack")("side"_a = "left", "padx"_a = pad(4, 0));
}

// The project's MESH_FIELDS rows of one group.
std::vector<Obj> fields_of(const char* group) {
  // Table order is kept, and with it the order of the rows on screen.
  std::vector<Obj> out;
  for (const Obj& f : to_vector(project().attr("MESH_FIELDS")))
    if (equals(f["group"], group)) out.push_back(f);
  return out;
}

// The form rows of a group of mesh fields, each with its panel variable made from holder
// (a missing key shows the field's default); a field that wanted(key) declines gets neither,
// one that shown(key) declines keeps its variable without a row.
template <class Wanted, class Shown>
void field_rows(const Obj& self, const Obj& form, const Obj& holder, const char* group, Wanted wanted, Shown shown) {
  // Whether the panel has the variable decides what happens later: build() watches and save()
  // writes only the attributes that exist. A field declined by wanted thus keeps its stored value
  // untouched, while one declined by shown is still written back from its unseen variable.
  for (const Obj& f : fields_of(group)) {
    std::string key = f["key"].as<std::string>(), attr = f["attr"].as<std::string>();
    if (!wanted(key)) continue;
    Obj value = get(holder, key.c_str(), f["default"]);
    if (f["check"].truthy()) {
      // Check boxes get a BooleanVar and no number conversion; any stored value that Python counts
      // as true shows as ticked.
      self.setattr(attr.c_str(), tk().attr("BooleanVar")("value"_a = boolean(value.truthy())));
      if (shown(key)) form.attr("check")(gui::tr(f["label"]), self.attr(attr.c_str()));
      continue;
    }
    self.setattr(attr.c_str(), field_var(value));
    if (!shown(key)) continue;
    Obj opts = dict();
    // Unit and tip are passed on only when the table has them, which leaves the form's own
    // defaults in force otherwise.
    if (!f["unit"].is_none()) opts.set_item("unit", f["unit"]);
    if (!f["tip"].is_none()) opts.set_item("tip", gui::tr(f["tip"]));
    form.attr("entry")(gui::tr(f["label"]), self.attr(attr.c_str()), starstar(opts));
  }
}

// The panel whose widgets are still on screen: its mesh summary label exists.
bool alive(const Obj& panel) {
  // A panel whose build() has not reached the summary has no info label and counts as not alive.
  // The result starts as false, so it stays false if the Tk call fails inside the guard.
  if (panel.is_null() || panel.is_none() || !panel.hasattr("info")) return false;
  bool exists = false;
  gui::tcl_guard([&] { exists = panel.attr("info").attr("winfo_exists")().truthy(); });
  return exists;
}

// Besides making the rows, this corrects the project: a stored method, element type or algorithm
// that is not offered is replaced by the first one offered. The key lists are kept on the panel as
// methods, choices and algos, because save() needs the same lists to turn labels back into keys.
void build_method_rows(const Obj& self, const Obj& parent, const Obj& p, const Obj& m, const Obj& source, int dim) {
  Obj P = project();
  Obj form = widgets().attr("Form")(widgets().attr("group")(parent, gui::tr("Method and elements"))).attr("pack")();
  Obj methods = offered_methods(p);
  // With no methods to offer there is no method row and no method attribute, so save() leaves the
  // stored method alone and "free" stands in for a missing one below.
  if (methods.truthy()) {
    if (!methods.contains(get(m, "method", str("free")))) m.set_item("method", methods[0]);
    Obj tip = gui::tr(P.attr("METHOD_TIPS")[m["method"]]);
    self.setattr("methods", methods);
    Obj method = str_var(gui::tr(P.attr("METHODS")[m["method"]]));
    self.setattr("method", method);
    form.attr("combo")(gui::tr("Method"), method, labels(methods, P.attr("METHODS")), "tip"_a = tip,
                       "command"_a = call_later(self, "method_changed"));
    form.attr("note")(tip);
  }
  // The element types depend on the method, so they are asked for only after the method has been
  // corrected above.
  Obj choices = P.attr("element_choices")(p["analysis"], dim, source, get(m, "method", str("free")));
  if (equals(source, "simple")) {
    Obj kept = list();
    for (const Obj& e : to_vector(choices))
      if (!equals(e, "quad_dominant")) append(kept, e);
    choices = kept;
  }
  // Runs after the filter, so a simple block that still has "quad_dominant" stored gets the first
  // remaining type.
  if (!choices.contains(get(m, "element", none()))) m.set_item("element", choices[0]);
  self.setattr("choices", choices);
  Obj element = str_var(gui::tr(P.attr("ELEMENT_LABEL")[m["element"]]));
  self.setattr("element", element);
  form.attr("combo")(gui::tr("Element type"), element, labels(choices, P.attr("ELEMENT_LABEL")),
                     "tip"_a = gui::tr("Quadratic elements (tri6, quad9, tet10) give much better stresses for the same mesh."));
  // The mapped grid of a simple block ends the form here, without an algorithm row. In 2D, nz has
  // a variable but no row, and grading has both; in 3D, nz gets its row and grading gets no
  // variable, so its stored value is not touched.
  if (equals(source, "simple")) {
    // A plane block keeps its z divisions unshown and has the wall clustering instead.
    field_rows(
        self, form, m, "block", [dim](const std::string& k) { return k != "grading" || dim == 2; },
        [dim](const std::string& k) { return k != "nz" || dim == 3; });
    form.attr("note")(gui::tr("A simple shape is always meshed as a structured (mapped) grid."));
    return;
  }
  // A swept mesh has no algorithm row. The panel then lacks the algorithm attribute, and save()
  // keeps the stored choice for when the method changes again.
  if (equals(get(m, "method", str("free")), "swept")) return;
  Obj algos = P.attr("ALGORITHMS")[integer(dim)];
  // A hand-edited algorithm this dimension does not offer shows (and saves) as the first one.
  if (!algos.contains(get(m, "algorithm", str("auto")))) m.set_item("algorithm", algos[0]);
  self.setattr("algos", algos);
  Obj algorithm = str_var(gui::tr(P.attr("ALGORITHM_LABEL")[get(m, "algorithm", str("auto"))]));
  self.setattr("algorithm", algorithm);
  form.attr("combo")(gui::tr("Algorithm"), algorithm, labels(algos, P.attr("ALGORITHM_LABEL")),
                     "tip"_a = gui::tr("Automatic suits most models. HXT is fastest for large 3D meshes; MeshAdapt copes "
                                       "with difficult curved faces."));
}

// Runs for every geometry source, mesh files included. The info label it makes is also what
// alive() looks for, so the attribute must keep its name.
void build_summary(const Obj& self, const gui::AppRef& app, const Obj& parent) {
  ttk().attr("Button")(parent, "text"_a = gui::tr("Generate mesh"), "style"_a = "Primary.TButton",
                       "image"_a = gui::app_icon(app, "mesh"), "compound"_a = "left",
                       "command"_a = app_command(app, &gui::AppRef::generate_mesh_method))
      .attr("pack")("anchor"_a = "w", "pady"_a = pad(14, 6));
  Obj info = gui::widgets().attr("wrap_label")(ttk().attr("Label")(parent, "text"_a = app.mesh_info(), "style"_a = "Muted.TLabel",
                                 "wraplength"_a = gui::px(330), "justify"_a = "left"));
  info.attr("pack")("anchor"_a = "w");
  self.setattr("info", info);
  // Without a mesh the step ends at the Generate button and the info label; the quality box and
  // its buttons need one.
  if (app.mesh().is_none()) return;
  Obj box = widgets().attr("group")(parent, gui::tr("Mesh quality"));
  gui::widgets().attr("wrap_label")(ttk().attr("Label")(box, "text"_a = app.quality_text(), "style"_a = "Panel.TLabel",
                      "wraplength"_a = gui::px(320), "justify"_a = "left"))
      .attr("pack")("anchor"_a = "w");
  Obj row = ttk().attr("Frame")(box, "style"_a = "Panel.TFrame");
  row.attr("pack")("fill"_a = "x", "pady"_a = pad(6, 0));
  ttk().attr("Button")(row, "text"_a = gui::tr("Show quality"), "image"_a = gui::app_icon(app, "quality"), "compound"_a = "left",
                       "command"_a = app_command(app, &gui::AppRef::show_quality_method))
      .attr("pack")("side"_a = "left");
  ttk().attr("Button")(row, "text"_a = gui::tr("Show mesh"), "command"_a = call_later(self, "view"))
      .attr("pack")("side"_a = "left", "padx"_a = pad(4, 0));
  ttk().attr("Button")(row, "text"_a = gui::tr("Export mesh ..."), "command"_a = app_command(app, &gui::AppRef::export_mesh_method))
      .attr("pack")("side"_a = "left", "padx"_a = pad(4, 0));
}

// Deletes the entry that the first selected row of a panel list names: save, delete,
// changed, show again. Nothing selected: nothing happens.
void remove_selected(const Obj& self, const char* tree_attr, const char* key) {
  // Row ids are the positions of the entries in the project list, written as text when the list
  // was filled. Only the lowest selected one is deleted: with rows 3 and 1 selected, entry 1 goes
  // and the other stays.
  Obj chosen = self.attr(tree_attr).attr("selection")();
  if (!chosen.truthy()) return;
  long long first = -1;
  for (const Obj& iid : to_vector(chosen)) {
    long long i = builtin("int")(iid).as<long long>();
    // A negative value means that no row has been looked at yet; row ids start at 0.
    if (first < 0 || i < first) first = i;
  }
  // Keeps what was typed in the other fields before the step is shown again. save() does not touch
  // the local, refine and boxes lists, so the position found above still fits.
  self.attr("save")();
  Obj entries = self.attr("p")["mesh"][key];
  entries.del_item(integer(first));
  gui::AppRef::of(self).changed();
  // Needed after the deletion because the rows behind the deleted one have moved up and their ids
  // no longer match the list.
  self.attr("refresh")();
}

// Save, append the record to project["mesh"][key], changed, show again.
void store(const Obj& self, const char* key, const Obj& record) {
  // The fields go into the project first, since refresh() shows the step from the project again.
  self.attr("save")();
  Obj m = self.attr("p")["mesh"];
  // A project without this list gets an empty one, so the first record needs no special case.
  if (!m.contains(key)) m.set_item(key, list());
  append(m[key], record);
  gui::AppRef::of(self).changed();
  self.attr("refresh")();
}

}  // namespace

void add_mesh(Module& m) {
  // Panel is taken from the module here and must already be registered. The dialogs and the helper
  // _f are looked up only when a method runs.
  Class c(m, "MeshPanel", {m.attr("Panel")}, "The Mesh step: method, elements, sizes, local controls and refinements.");
  c.attr("title", str(gui::N_("Mesh")));
  c.attr("subtitle", str(gui::N_("Split the geometry into elements. Finer meshes are more accurate and slower.")));

  c.def("build", "self, parent", [](Args& a) -> Obj {
    Obj self = a.self(), parent = a["parent"];
    super(a).attr("build")(parent);
    gui::AppRef app = gui::AppRef::of(self);
    Obj p = self.attr("p");
    Obj mesh = p["mesh"], g = p["geometry"];
    Obj source = get(g, "source", str("simple"));
    int dim = p["dim"].as<int>();
    // A mesh file brings its own elements, so there are no method or size fields. save() then
    // finds none of the variables and leaves the mesh settings as they are.
    if (equals(source, "file")) {
      gui::widgets().attr("wrap_label")(ttk().attr("Label")(parent, "text"_a = gui::tr("The mesh comes from the file chosen in the Geometry step."),
                          "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(330)))
          .attr("pack")("anchor"_a = "w");
    } else {
      // Comes before the other groups because it may correct the method and element type in the
      // same mesh dictionary.
      build_method_rows(self, parent, p, mesh, source, dim);
      if (!equals(source, "simple")) {
        self.attr("_sizing")(parent, mesh);
        self.attr("_local")(parent, mesh);
        self.attr("_refine")(parent, mesh);
        // In other cases no layer_on attribute is made, and by its absence save() knows to keep
        // the stored layer settings.
        if (dim == 2 && equals(p["analysis"], "cfd")) self.attr("_layer")(parent, mesh);
      }
    }
    build_summary(self, app, parent);
    // The method has a command of its own (it rebuilds the step); every other field goes into
    // the project as it is written.
    Obj fields = list();
    // Which variables exist depends on the source, the dimension and the method, so each is looked
    // for instead of assumed.
    for (const char* attr : {"element", "algorithm", "layer_on", "layer_name"})
      if (self.hasattr(attr)) append(fields, self.attr(attr));
    for (const char* group : {"block", "sizing", "layer"})
      for (const Obj& f : fields_of(group)) {
        std::string attr = f["attr"].as<std::string>();
        if (self.hasattr(attr.c_str())) append(fields, self.attr(attr.c_str()));
      }
    // Last in build(), when each variable has its first value, so filling the form is not taken
    // for an edit.
    watch_edits(self, fields);
    return none();
  });

  c.def(
      "_sizing", "self, parent, m",
      [](Args& a) -> Obj {
        Obj self = a.self(), m = a["m"];
        Obj form = widgets().attr("Form")(widgets().attr("group")(a["parent"], gui::tr("Sizing"))).attr("pack")();
        field_rows(self, form, m, "sizing", every, every);
        return none();
      },
      "The sizing group: element size, smallest size, elements per circle, optimisation.");

  c.def(
      "_local", "self, parent, m",
      [](Args& a) -> Obj {
        Obj self = a.self(), m = a["m"];
        Obj group = widgets().attr("group")(a["parent"], gui::tr("Local mesh controls"));
        gui::widgets().attr("wrap_label")(ttk().attr("Label")(group,
                            "text"_a = gui::tr("Element size near chosen faces, edges or points, or a fixed number of "
                                               "elements along edges."),
                            "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(320), "justify"_a = "left"))
            .attr("pack")("anchor"_a = "w");
        Obj t = tree(group, tuple({str("what"), str("set")}), "headings", 3);
        t.attr("heading")("what", "text"_a = gui::tr("Applies to"));
        t.attr("heading")("set", "text"_a = gui::tr("Setting"));
        t.attr("column")("what", "width"_a = gui::px(150));
        t.attr("column")("set", "width"_a = gui::px(150));
        // The attribute holds the list widget, while project["mesh"]["local"] holds the records;
        // remove_local passes both names.
        self.setattr("local", t);
        Obj system = widgets().attr("units")();
        std::string unit = system.attr("unit")("length").as<std::string>();
        bool three = self.attr("p")["dim"] == integer(3);
        Obj kinds = dict();
        // In a plane model the kind "faces" is labelled as edges, so both kinds read the same in
        // the list. The stored kind does not change.
        kinds.set_item("faces", str(three ? gui::tr("faces") : gui::tr("edges")));
        kinds.set_item("edges", str(gui::tr("edges")));
        kinds.set_item("points", str(gui::tr("points")));
        std::vector<Obj> entries = to_vector(get(m, "local", list()));
        for (size_t i = 0; i < entries.size(); ++i) {
          const Obj& e = entries[i];
          Obj kind = get(e, "kind", str("faces"));
          // An unknown kind is shown as stored instead of failing the whole list. Kind "faces"
          // with tags 3 and 7 in 3D gives "faces 3, 7".
          std::string what = builtin("str")(kinds.contains(kind) ? kinds[kind] : kind).as<std::string>();
          std::string tags;
          for (const Obj& t2 : to_vector(get(e, "tags", list()))) tags += (tags.empty() ? "" : ", ") + builtin("str")(t2).as<std::string>();
          what += " " + tags;
          std::string setting;
          if (equals(get(e, "type", none()), "divisions")) {
            setting = format(gui::tr("{n} elements"), "n"_a = get(e, "n", none()));
            // A progression of 1 means equal divisions and is left out. With n = 8, a progression
            // of 1.2 gives "8 elements, x1.2"; one that is no number is shown as it stands, after
            // the same "x".
            Obj prog = get(e, "progression", integer(1));
            double ratio = 1.0;
            bool number = true;
            try {
              ratio = to_float(builtin("float")(prog));
            } catch (const error_already_set&) {
              if (!clear_error_if({PyExc_ValueError, PyExc_TypeError})) throw;
              number = false;
            }
            if (!number) setting += ", x" + builtin("str")(prog).as<std::string>();
            else if (ratio != 1.0) setting += ", x" + parity::format_float(ratio, "g");
          } else {
            setting = length_text(system, get(e, "size", none()), ".4g") + " " + unit;
          }
          // The id is the position in the project list, which remove_selected turns back into an
          // index. Sorting or filtering the rows without changing the ids would keep that link;
          // numbering them otherwise would break it.
          t.attr("insert")("", "end", "iid"_a = std::to_string(i), "values"_a = tuple({str(what), str(setting)}));
        }
        t.attr("pack")("fill"_a = "x", "pady"_a = pad(4, 0));
        list_buttons(self, group, gui::tr("Add ...").c_str(), "add_local", "remove_local");
        return none();
      },
      "The list of local mesh controls with Add and Remove.");

  c.def(
      "_refine", "self, parent, m",
      [](Args& a) -> Obj {
        Obj self = a.self(), m = a["m"], parent = a["parent"];
        Obj system = widgets().attr("units")();
        Obj unit = system.attr("unit")("length");
        Obj group = widgets().attr("group")(parent, gui::tr("Refine near named boundaries"));
        Obj t = tree(group, tuple({str("size"), str("dist")}), "tree headings", 3);
        t.attr("heading")("#0", "text"_a = gui::tr("Boundary"));
        t.attr("heading")("size", "text"_a = format(gui::tr("Size there ({unit})"), "unit"_a = unit));
        t.attr("heading")("dist", "text"_a = format(gui::tr("Grows over ({unit})"), "unit"_a = unit));
        t.attr("column")("#0", "width"_a = gui::px(100));
        t.attr("column")("size", "width"_a = gui::px(110));
        t.attr("column")("dist", "width"_a = gui::px(110));
        std::vector<Obj> entries = to_vector(get(m, "refine", list()));
        for (size_t i = 0; i < entries.size(); ++i) {
          const Obj& e = entries[i];
          // Size and distance are shown without a unit because the column headings carry it.
          t.attr("insert")("", "end", "iid"_a = std::to_string(i), "text"_a = gui::display_text(get(e, "name", str(""))),
                           "values"_a = tuple({str(length_text(system, get(e, "size", none()), ".4g")),
                                               str(length_text(system, get(e, "distance", none()), ".4g"))}));
        }
        t.attr("pack")("fill"_a = "x");
        self.setattr("refine", t);
        list_buttons(self, group, gui::tr("Add").c_str(), "add_refine", "remove_refine");

        Obj boxes = widgets().attr("group")(parent, gui::tr("Refine inside boxes"));
        Obj b = tree(boxes, tuple({str("size")}), "tree headings", 2);
        b.attr("heading")("#0", "text"_a = gui::tr("Box (min to max)"));
        b.attr("heading")("size", "text"_a = format(gui::tr("Size ({unit})"), "unit"_a = unit));
        b.attr("column")("#0", "width"_a = gui::px(200));
        std::vector<Obj> rows = to_vector(get(m, "boxes", list()));
        for (size_t i = 0; i < rows.size(); ++i) {
          const Obj& e = rows[i];
          std::vector<Obj> box = to_vector(get(e, "box", list()));
          std::string lo, hi;
          for (size_t k = 0; k < box.size(); ++k) {
            // The first three numbers are the lower corner and the rest the upper one. In
            // millimetres, 0, 0, 0, 0.1, 0.2, 0.3 reads "(0 0 0) - (100 200 300)". A list of three
            // numbers or fewer leaves the second bracket empty.
            std::string& s = k < 3 ? lo : hi;
            if (!s.empty()) s += " ";
            s += length_text(system, box[k], "g");
          }
          b.attr("insert")("", "end", "iid"_a = std::to_string(i), "text"_a = "(" + lo + ") - (" + hi + ")",
                           "values"_a = tuple({str(length_text(system, get(e, "size", none()), ".4g"))}));
        }
        b.attr("pack")("fill"_a = "x");
        self.setattr("boxes", b);
        list_buttons(self, boxes, gui::tr("Add").c_str(), "add_box", "remove_box");
        return none();
      },
      "The lists of refinements near named boundaries and inside boxes, with Add and Remove.");

  c.def(
      "_layer", "self, parent, m",
      [](Args& a) -> Obj {
        // The mesh dictionary must already have a "layer" entry; inside it, a missing switch or
        // name falls back to off and an empty text.
        Obj self = a.self(), layer = a["m"]["layer"];
        Obj form =
            widgets().attr("Form")(widgets().attr("group")(a["parent"], gui::tr("Boundary layer (CFD walls)"))).attr("pack")();
        self.setattr("layer_on", tk().attr("BooleanVar")("value"_a = boolean(get(layer, "on", false_()).truthy())));
        form.attr("check")(gui::tr("Add layers of thin quadrilaterals on a wall"), self.attr("layer_on"));
        // This combo holds the boundary name itself, not a translated label, so save() stores its
        // text without looking up a key.
        self.setattr("layer_name", str_var(get(layer, "name", str(""))));
        form.attr("combo")(gui::tr("Wall"), self.attr("layer_name"), gui::AppRef::of(self).known_names());
        field_rows(self, form, layer, "layer", every, every);
        return none();
      },
      "The boundary layer group of 2D flow meshes.");

  c.def(
      "method_changed", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), p = self.attr("p");
        // Turns the newly chosen label into a key in the project, where element_choices reads it.
        // It must come before the element is corrected, because the element variable still shows
        // the old type and would be written over the correction.
        self.attr("save")();
        Obj m = p["mesh"];
        Obj offered = project().attr("element_choices")(p["analysis"], p["dim"], get(p["geometry"], "source", none()),
                                                        get(m, "method", str("free")));
        if (!offered.contains(get(m, "element", none()))) m.set_item("element", offered[0]);
        gui::AppRef::of(self).changed();
        // The step is built again because the tip, the element types and the algorithm row all
        // depend on the method.
        self.attr("refresh")();
        return none();
      },
      "The method choice: keeps the element type offered for the new method and shows the step again.");

  c.def(
      "add_local", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        // The dialog waits without a grab: a second Add brings the open one forward.
        Obj dialog_cls = a.module().attr("LocalDialog");
        for (const Obj& w : to_vector(app.root().attr("winfo_children")()))
          if (w.isinstance(dialog_cls) && w.attr("winfo_exists")().truthy()) {
            w.attr("lift")();
            w.attr("focus_set")();
            return none();
          }
        Obj mesh = app.mesh();
        // The two keys differ when the settings have moved on since the mesh was made. Entities
        // are picked on the mesh, so only a matching one opens the dialog at once.
        if (!mesh.is_none() && app.mesh_key() == app.current_mesh_key()) {
          self.attr("_open_local")();
          return none();
        }
        bool yes = import("tkinter.messagebox")
                       .attr("askyesno")(gui::tr("Local mesh control"),
                                         gui::tr("Entities are picked on the current mesh. Generate the mesh first?"),
                                         "parent"_a = app.root())
                       .truthy();
        if (!yes) return none();
        // The mesh should be made from what the fields show now, and the callback below shows the
        // step again without saving.
        self.attr("save")();
        // The callback holds the app and this panel by value, as it runs after this method has
        // returned. By then show_step may have put a newer Mesh panel on screen; _open_local
        // allows for that.
        Obj then = gui::callable(
            [app, self](const std::vector<Obj>&) -> Obj {
              app.show_step("mesh", "save"_a = false_());
              self.attr("_open_local")();
              return none();
            },
            "open_local_after_meshing");
        app.generate_mesh("then"_a = then);
        return none();
      },
      "Add under local controls: opens the dialog on an up-to-date mesh, offering to mesh first.");

  c.def(
      "_open_local", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        // Saved first, so that showing the step again after Cancel keeps what was typed.
        if (alive(self)) self.attr("save")();
        Obj dialog = a.module().attr("LocalDialog")(app);
        // The result is read straight after construction, so the dialog's constructor has to wait
        // until the dialog is closed. None means that it was cancelled.
        Obj record = dialog.attr("result");
        // Picking is switched off whether or not a record came back, so the viewer does not stay
        // in pick mode.
        app.viewer().set_pick(none());
        // The dialog holds no grab: the step on screen may be this panel, a newer Mesh panel
        // (after meshing first), or another step the user went to meanwhile.
        Obj shown = self;
        if (!alive(shown)) shown = app.panel_or(none());
        bool mesh_shown = alive(shown) && shown.isinstance(a.module().attr("MeshPanel"));
        // Fields may have been edited while the dialog was open, so the panel on screen is saved
        // again before it is refreshed.
        if (mesh_shown) shown.attr("save")();
        if (!record.is_none()) {
          // The record goes into the project even when this panel is gone from the screen or
          // another step is showing; only the refresh depends on a visible Mesh panel.
          Obj m = self.attr("p")["mesh"];
          if (!m.contains("local")) m.set_item("local", list());
          append(m["local"], record);
          app.changed();
        }
        if (mesh_shown) shown.attr("refresh")();
        return none();
      },
      "Opens the local control dialog, stores its record and shows the step again.");

  // The first name is the panel attribute with the list widget, the second the key in
  // project["mesh"]. They happen to be equal for all three lists.
  c.def(
      "remove_local", "self", [](Args& a) -> Obj { remove_selected(a.self(), "local", "local"); return none(); },
      "Deletes the selected local control.");

  c.def(
      "add_refine", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        Obj dialog = a.module().attr("RefineDialog")(app.root(), app.known_names());
        Obj record = dialog.attr("result");
        // A cancelled dialog stores nothing and marks no change.
        if (!record.is_none()) store(self, "refine", record);
        return none();
      },
      "Adds a refinement near a named boundary.");

  c.def(
      "remove_refine", "self", [](Args& a) -> Obj { remove_selected(a.self(), "refine", "refine"); return none(); },
      "Deletes the selected refinement near a boundary.");

  c.def(
      "add_box", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        // The dialog is given the model's dimension as well, which the boundary dialog has no need
        // of.
        Obj dialog = a.module().attr("BoxDialog")(app.root(), self.attr("p")["dim"]);
        Obj record = dialog.attr("result");
        if (!record.is_none()) store(self, "boxes", record);
        return none();
      },
      "Adds a refinement box.");

  c.def(
      "remove_box", "self", [](Args& a) -> Obj { remove_selected(a.self(), "boxes", "boxes"); return none(); },
      "Deletes the selected refinement box.");

  c.def(
      "save", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), P = project();
        Obj m = self.attr("p")["mesh"], f = a.module().attr("_f");
        // var is both the panel attribute and the key in the mesh dictionary; keys names the
        // attribute with the offered keys, and table the label table in the project module.
        struct Choice {
          const char* var;
          const char* keys;
          const char* table;
        };
        for (const Choice& ch : {Choice{"method", "methods", "METHODS"}, Choice{"element", "choices", "ELEMENT_LABEL"},
                                 Choice{"algorithm", "algos", "ALGORITHM_LABEL"}}) {
          // A choice without a row in this showing keeps its stored value, such as the algorithm
          // of a swept mesh.
          if (!self.hasattr(ch.var)) continue;
          Obj key = key_of(self.attr(ch.var), self.attr(ch.keys), P.attr(ch.table));
          if (!key.is_null()) m.set_item(ch.var, key);
        }
        // Remembers a single check field from the two groups; a second one in the table would take
        // its place and the first would not be written.
        Obj optimise = none();
        for (const char* group : {"block", "sizing"})
          for (const Obj& field : fields_of(group)) {
            std::string attr = field["attr"].as<std::string>();
            if (!self.hasattr(attr.c_str())) continue;
            Obj var = self.attr(attr.c_str());
            if (field["check"].truthy()) optimise = field;
            else m.set_item(field["key"], f(var));
          }
        Obj curvature = get(m, "curvature", none());
        // A whole number typed into this field is stored as an integer: 12.0 becomes 12, while
        // 12.5 stays a float. Infinity and NaN are excluded because Python's int() raises an error
        // on them.
        if (PyFloat_Check(curvature.get())) {
          double v = curvature.as<double>();
          if (std::isfinite(v) && v == std::floor(v)) m.set_item("curvature", builtin("int")(curvature));
        }
        // Check boxes come after the number rule, as true or false.
        if (!optimise.is_none())
          m.set_item(optimise["key"], boolean(self.attr(optimise["attr"].as<std::string>().c_str()).attr("get")().truthy()));
        if (self.hasattr("layer_on")) {
          // The layer is written as a new dictionary, not updated in place. It holds on, name and
          // the keys of the "layer" fields; any other key in the stored one is not carried over.
          Obj layer = dict();
          layer.set_item("on", boolean(self.attr("layer_on").attr("get")().truthy()));
          layer.set_item("name", self.attr("layer_name").attr("get")());
          for (const Obj& field : fields_of("layer"))
            layer.set_item(field["key"], f(self.attr(field["attr"].as<std::string>().c_str())));
          m.set_item("layer", layer);
        }
        return none();
      },
      "Copy the widget values into the project.");

  c.def_void(
      "view", "self", mesh_step_view,
      "Update the viewer for this step.");
  c.finish();
}

}  // namespace kx::panels
