// The Analysis step: worked examples to open, the kind of analysis, 2D or 3D, the project
// name and, for 2D models, the 2D behaviour and the thickness. A change of kind or dimension
// goes at once to the main window (which rebuilds the step); the other fields go into the
// project as they are written (save(), one undo step a field).
#include <algorithm>

#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {
namespace {

using gui::N_;

// One choice of the 2D behaviour: key is the value stored in the project under "model2d", label
// the untranslated text, which is passed through tr each time the form is built.
struct Model2D {
  const char* key;
  const char* label;
};
// The order is that of the combobox, and the first row doubles as the fallback choice, so a new
// row belongs after it.
const Model2D kModels[] = {
    {"plane_stress", N_("Plane stress (thin plate)")},
    {"plane_strain", N_("Plane strain (long body)")},
};

// Keeps the tree and the description label on the panel, where describe and open_template find
// them again.
void build_examples(const Obj& self, const gui::AppRef& app, const Obj& parent) {
  Obj box = widgets().attr("group")(parent, gui::tr("Start from an example"));
  Obj templates = import("kelmora.gui.templates").attr("TEMPLATES");
  Py_ssize_t n = templates.len();
  // The list is as tall as its rows up to 15: 9 examples give 9 lines, 40 give 15 and the rest is
  // reached by scrolling.
  Obj tree = ttk().attr("Treeview")(box, "show"_a = "tree", "selectmode"_a = "browse",
                                    "height"_a = std::min<Py_ssize_t>(n, 15));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // A template row is read by position: 0 is the name, 1 the icon, and describe takes the
    // description from 3.
    std::vector<Obj> row = to_vector(templates[static_cast<long long>(i)]);
    // The row's id is its index in TEMPLATES as text, which describe and open_template turn back
    // into a number, so the ids must follow the order of that table. The two leading spaces keep
    // the name off the icon, and describe strips them before comparing.
    tree.attr("insert")("", "end", "iid"_a = std::to_string(i), "text"_a = add(str("  "), gui::tr(row.at(0))),
                        "image"_a = gui::app_icon(app, row.at(1)));
  }
  tree.attr("pack")("fill"_a = "x");
  // A name longer than the list is wide ends in an ellipsis (the description then starts
  // with the whole name), never cut off at the edge.
  widgets().attr("fit_rows")(tree);
  gui::bind(tree, "<Double-1>", call_later(self, "open_template"));
  gui::bind(tree, "<<TreeviewSelect>>", call_later(self, "describe"));
  self.setattr("tree", tree);
  Obj desc = gui::widgets().attr("wrap_label")(ttk().attr("Label")(box, "text"_a = gui::tr("Select an example to read about it."),
                                 "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(330), "justify"_a = "left"));
  desc.attr("pack")("anchor"_a = "w", "pady"_a = pad(6, 0));
  self.setattr("desc", desc);
  ttk().attr("Button")(box, "text"_a = gui::tr("Open example"), "command"_a = call_later(self, "open_template"))
      .attr("pack")("anchor"_a = "e", "pady"_a = pad(6, 0));
}

// The buttons share the variable kind, which changed reads. The text below them is fixed when the
// form is built; it follows a new choice only because the step is built again.
void build_kinds(const Obj& self, const gui::AppRef& app, const Obj& parent, const Obj& p) {
  Obj box = widgets().attr("group")(parent, gui::tr("Type of analysis"));
  Obj kind = tk().attr("StringVar")("value"_a = p["analysis"]);
  self.setattr("kind", kind);
  // Stays empty when the project's analysis is in no row of ANALYSES; no button is then marked
  // either.
  Obj current = str("");
  for (const Obj& row : to_vector(import("kelmora.gui.project").attr("ANALYSES"))) {
    std::vector<Obj> r = gui::unpack(row, 4);
    Obj b = ttk().attr("Radiobutton")(box, "text"_a = add(str("  "), gui::tr(r[1])), "value"_a = r[0],
                                      "variable"_a = kind, "image"_a = gui::app_icon(app, r[2]), "compound"_a = "left",
                                      "command"_a = call_later(self, "changed"));
    b.attr("pack")("anchor"_a = "w", "pady"_a = 2);
    widgets().attr("Tooltip")(b, gui::tr(r[3]));
    if (r[0] == p["analysis"]) current = gui::tr(r[3]);
  }
  gui::widgets().attr("wrap_label")(ttk().attr("Label")(box, "text"_a = current, "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(330),
                      "justify"_a = "left"))
      .attr("pack")("anchor"_a = "w", "pady"_a = pad(4, 0));
}

// Sets dim, name and _name_shown in every case, but models, model2d and thick only for the models
// that have these fields. That is why build and save ask hasattr before using them.
void build_model(const Obj& self, const Obj& parent, const Obj& p) {
  Obj box = widgets().attr("group")(parent, gui::tr("Model"));
  Obj form = widgets().attr("Form")(box).attr("pack")();
  Obj var = tk().attr("StringVar");
  // The number 2 in the project becomes "2D" here, and changed takes the first character back as
  // the number.
  Obj dim = var("value"_a = add(builtin("str")(p["dim"]), str("D")));
  self.setattr("dim", dim);
  form.attr("combo")(gui::tr("Dimension"), dim, list({str("2D"), str("3D")}),
                     "tip"_a = gui::tr("2D models lie in the x-y plane; 3D models are solids or fluid volumes."),
                     "command"_a = call_later(self, "changed"));
  // A name too long to show is shown cut; kept as shown, the stored name stays whole.
  Obj shown = gui::project_name(p);
  Obj name = var("value"_a = shown);
  self.setattr("name", name);
  // Remembered so that save can tell a name left as it was shown from one that was typed.
  self.setattr("_name_shown", shown);
  form.attr("entry")(gui::tr("Project name"), name, "name"_a = true_());
  Obj analysis = p["analysis"];
  // A 2D flow model gets neither field, a 2D structural one gets both, and other 2D kinds get the
  // thickness alone.
  if (p["dim"] == integer(2) && !equals(analysis, "cfd")) {
    if (import("kelmora.gui.project").attr("STRUCTURAL").contains(analysis)) {
      Obj models = list(), labels = list();
      // A value the model never writes shows as the first choice.
      Obj shown = gui::tr(str(kModels[0].label));
      // Builds the labels and, in models, the (key, label) pairs by which save finds the key of
      // the chosen label. Labels must therefore differ in every language: with two alike, save
      // would end on the later key.
      for (const Model2D& md : kModels) {
        Obj label = gui::tr(str(md.label));
        append(models, tuple({str(md.key), label}));
        append(labels, label);
        if (equals(get(p, "model2d", none()), md.key)) shown = label;
      }
      self.setattr("models", models);
      Obj model2d = var("value"_a = shown);
      self.setattr("model2d", model2d);
      form.attr("combo")(gui::tr("2D behaviour"), model2d, labels,
                         "tip"_a = gui::tr("Plane stress for thin plates loaded in their plane; plane strain for "
                                           "long bodies such as dams, tunnels or pipes."));
    }
    Obj thick = import("kelmora.gui.panels").attr("_sv")(get(p, "thickness", none()));
    self.setattr("thick", thick);
    form.attr("entry")(gui::tr("Thickness (out of plane)"), thick, "unit"_a = "length");
  }
  Obj system = widgets().attr("units")();
  std::string names;
  for (const char* k : {"length", "force", "stress"}) {
    if (!names.empty()) names += ", ";
    names += system.attr("unit")(k).as<std::string>();
  }
  Obj note = str(gui::tr("Units: {system}. Change them in Preferences (Ctrl+,); the model is always stored in SI."));
  // The unit names are put in after the translation, so the text looked up stays the same whatever
  // units are chosen.
  form.attr("note")(note.attr("format")("system"_a = names));
}

}  // namespace

void add_analysis(Module& m) {
  Class c(m, "AnalysisPanel", {m.attr("Panel")}, "The Analysis step: what to calculate, 2D or 3D, and worked examples.");
  c.attr("title", str(N_("Analysis")));
  c.attr("subtitle", str(N_("Choose what to calculate, or start from a ready-made example.")));
  c.def("build", "self, parent", [](Args& a) -> Obj {
    Obj self = a.self(), parent = a["parent"];
    // The base class draws the step's heading into parent, so it runs first to have the heading
    // above the groups.
    super(a).attr("build")(parent);
    gui::AppRef app = gui::AppRef::of(self);
    Obj p = self.attr("p");
    build_examples(self, app, parent);
    build_kinds(self, app, parent, p);
    build_model(self, parent, p);
    // The kind and the dimension are left out because their widgets call changed themselves. The
    // optional fields are added only where build_model made them.
    Obj fields = list({self.attr("name")});
    for (const char* attr : {"model2d", "thick"})
      if (self.hasattr(attr)) append(fields, self.attr(attr));
    watch_edits(self, fields);
    return none();
  });
  c.def(
      "describe", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), sel = self.attr("tree").attr("selection")();
        // The select event also comes when the selection is cleared; the last description then
        // stays.
        if (!sel.truthy()) return none();
        Obj row = import("kelmora.gui.templates").attr("TEMPLATES")[builtin("int")(sel[0])];
        Obj name = gui::tr(row[0]), text = gui::tr(row[3]);
        // A name shortened in the list is given whole here.
        if (!(self.attr("tree").attr("item")(sel[0], "text").attr("strip")() == name)) text = add(add(name, str("\n")), text);
        self.attr("desc").attr("configure")("text"_a = text);
        return none();
      },
      "Shows the selected example's description.");
  c.def(
      "open_template", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        Obj sel = self.attr("tree").attr("selection")();
        // The button can be pressed with no row selected, so this asks for a selection instead of
        // reading sel[0] from an empty one.
        if (!sel.truthy()) {
          import("tkinter.messagebox")
              .attr("showinfo")(gui::tr("Open example"), gui::tr("Select an example in the list first."),
                                "parent"_a = app.root());
          return none();
        }
        app.open_template(builtin("int")(sel[0]));
        return none();
      },
      "Opens the selected example through the main window.");
  c.def(
      "changed", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // Must come before set_analysis: the step is built again from the project, and values
        // still only in the widgets would be lost.
        self.attr("save")();
        Obj kind = self.attr("kind").attr("get")();
        // "3D" gives the character "3" and then the number 3, the form in which the project holds
        // the dimension.
        Obj dim = builtin("int")(self.attr("dim").attr("get")()[0]);
        gui::AppRef::of(self).set_analysis(kind, dim);
        return none();
      },
      "Saves the panel, then asks the main window to change the analysis or dimension.");
  c.def(
      "save", "self",
      [](Args& a) -> Obj {
        // Writes into the live project dictionary, so a value set here is at once seen by all who
        // read the project.
        Obj self = a.self(), p = self.attr("p");
        Obj typed = builtin("str")(self.attr("name").attr("get")());
        // A name holding a line end or a bidirectional control is not taken: the project
        // keeps the name it had.
        Obj name = gui::typed_name(typed);
        const bool refused = !gui::name_refusal(name).empty();
        // The field shows the default name translated; kept as shown, it is stored as the default.
        bool kept_default = !refused && equals(name, gui::tr("Untitled").c_str());
        Obj shown = self.attr_or("_name_shown", none());
        // True when the field still holds the text build_model put there and that text differs
        // from the stored name. A long name shown shortened and left alone thus stays whole, while
        // any edit of it makes typed differ and is stored as typed.
        const bool kept_cut = typed == shown && !(shown == builtin("str")(get(p, "name", str(""))));
        // An empty name becomes "Untitled", and so does the translated default, so the project
        // holds the same default in every language. A refused or merely shortened name leaves the
        // entry untouched.
        if (!kept_cut && !refused) p.set_item("name", name.truthy() && !kept_default ? name : str("Untitled"));
        if (self.hasattr("model2d")) {
          Obj label = self.attr("model2d").attr("get")();
          // Turns the label back into its key; a label that matches no pair leaves the stored
          // value alone.
          for (const Obj& pair : to_vector(self.attr("models")))
            if (pair[1] == label) p.set_item("model2d", pair[0]);
        }
        if (self.hasattr("thick")) p.set_item("thickness", a.module().attr("_f")(self.attr("thick")));
        // Runs even when the name was not taken, so the title follows what the project holds and
        // not what the field shows.
        gui::AppRef::of(self).update_title();
        return none();
      },
      "Copy the widget values into the project.");
  c.def(
      "view", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        Obj p = self.attr("p");
        // A project without geometry is treated as an empty one: its source is not "file", so the
        // sketch is drawn.
        Obj geometry = get(p, "geometry", dict());
        // Geometry read from a file is not sketched. Its mesh is shown if there is one, and
        // otherwise the viewer keeps its present picture.
        if (!equals(get(geometry, "source", none()), "file")) app.viewer().sketch(p);
        else if (!app.mesh().is_none()) app.viewer().mesh(app.mesh());
        return none();
      },
      "Update the viewer for this step.");
  c.finish();
}

}  // namespace kx::panels
