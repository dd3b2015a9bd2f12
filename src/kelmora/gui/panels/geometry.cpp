// The Geometry step's panel, as it is built: where the part comes from (a simple block, a
// part built from shapes, imports and features, or a Gmsh mesh file), the size or file form
// of the first and last, and for a built part the list of its shapes and features with the
// menus and buttons that change it (or, for a 3D part designed from features, the design
// workspace with the reduced list). The list is always made afresh from the project: every
// command that changes it shows the step again. The commands themselves (add_feature,
// edit_shape, move, switch, view ...) and the groups below the list (_build_rest) are the
// panel's other methods; each widget looks its command up when it runs.
#include <cmath>

#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {
namespace {

using gui::N_;

// Hands back a frame that is already packed across the panel's width, with the padding above it
// only. The caller then fills it by pack or by grid, but must keep to one of them within a row.
Obj row_frame(const Obj& parent, long long above) {
  Obj row = ttk().attr("Frame")(parent, "style"_a = "Panel.TFrame");
  row.attr("pack")("fill"_a = "x", "pady"_a = pad(above, 0));
  return row;
}
// The button comes back unplaced. The callers pack it, grid it or hand it to a form, so packing it
// here would clash with the grid of the list buttons.
Obj button(const Obj& parent, const Obj& text, const Obj& command) {
  return ttk().attr("Button")(parent, "text"_a = text, "command"_a = command);
}
// The text is translated here, so callers pass the untranslated literal marked with N_, not the
// result of gui::tr.
void tip(const Obj& w, const char* text) { widgets().attr("Tooltip")(w, gui::tr(text)); }
// A Tk command running self.<method>(arg, ...) with arguments fixed now.
Obj call_with(const Obj& self, const char* method, std::vector<Obj> args) {
  // The name is copied because the command runs long after this function has returned. With its
  // own string the closure does not depend on how long the caller's pointer stays valid.
  std::string name = method;
  return gui::callable([self, name, args](const std::vector<Obj>&) -> Obj { return self.attr(name)(star(tuple(args))); },
                       method);
}

// One radio button of the Source group. The value is what the project stores under "source" and
// what build compares to choose the form; the labels are translated when the button is drawn.
struct Source {
  const char* value;
  const char* label;
  const char* label_2d;  // nullptr: the same in 2D
};
// The order here is the order of the radio buttons. In a 2D project the first reads "Simple
// rectangle", while the other two have no 2D label and keep the common one.
const Source kSources[] = {
    {"simple", N_("Simple box"), N_("Simple rectangle")},
    {"build", N_("Build from shapes or import CAD"), nullptr},
    {"file", N_("Use an existing Gmsh mesh file (.msh)"), nullptr},
};

// The key serves twice: as the entry in the project's "simple" dictionary and as the attribute of
// the panel that holds the field's Tk variable. save reads the attributes by these same names, so
// the two must change together.
struct Size {
  const char* key;
  const char* label;
};
// "lz" has to stay last. build_simple leaves its loop at that key when the part is not 3D, so a
// size placed after it would get no field in 2D.
const Size kSizes[] = {{"lx", N_("Length (x)")}, {"ly", N_("Height (y)")}, {"lz", N_("Depth (z)")}};

// Pairs the stored operation with the word shown for it. The two can differ: "pattern" appears as
// "repeat".
struct Op {
  const char* op;
  const char* word;
};
const Op kOps[] = {{"add", N_("add")}, {"cut", N_("cut")}, {"intersect", N_("intersect")},
                   {"modify", N_("modify")}, {"pattern", N_("repeat")}};

// One button below the list. A step other than 0 also marks the button as an arrow, which decides
// whether its text is translated, how its command is bound and how wide it is.
struct Button {
  const char* text;  // translated unless it is an arrow
  const char* method;
  int step;  // the argument of move, 0 for none
  int weight;
  const char* tip;
};
// The weights share out spare width as 2:2:1:1. With 60 pixels to spare, Edit and Remove gain 20
// each and the arrows 10 each.
const Button kListButtons[] = {
    {N_("Edit"), "edit_shape", 0, 2, nullptr},
    {N_("Remove"), "remove_shape", 0, 2, nullptr},
    {"\u25B2", "move", -1, 1, N_("Move up")},
    {"\u25BC", "move", 1, 1, N_("Move down")},
};

// Builds one length field per size and keeps its variable on the panel, where save finds it.
// Typing in a field runs _size_edit, which saves and redraws.
void build_simple(const Obj& self, const Obj& parent, const Obj& g, long long dim) {
  Obj box = widgets().attr("group")(parent, gui::tr("Size"));
  Obj form = widgets().attr("Form")(box).attr("pack")();
  // A project without stored sizes gives an empty dictionary here, so the fields start from None.
  // Nothing is written to the project at this point.
  Obj simple = get(g, "simple", dict()), s = import("kelmora.gui.panels").attr("_sv");
  for (const Size& sz : kSizes) {
    // In 2D no lz field is made, and save then leaves a stored depth as it is, because it writes
    // lz only when the panel has that attribute.
    if (std::string(sz.key) == "lz" && dim != 3) break;
    Obj var = s(get(simple, sz.key, none()));
    // The attribute also keeps the variable alive. tkinter unsets a Tcl variable when its Python
    // object is collected, which would cut the entry off from its value.
    self.setattr(sz.key, var);
    form.attr("entry")(gui::tr(sz.label), var, "length");
    // After the row: its conversion into the display unit is no edit.
    gui::trace(var, "write", call_on_write(self, "_size_edit"));
  }
  const char* names = dim == 3 ? "left, right, bottom, top, back, front" : "left, right, bottom, top";
  form.attr("note")(gui::tr("Starts at the origin. Boundaries are named {names}.", "names"_a = names));
}

// The path lives in one variable, shared by the entry, by browse, which sets it after the dialog,
// and by save, which strips it and stores it under "file".
void build_file(const Obj& self, const Obj& parent, const Obj& g) {
  Obj box = widgets().attr("group")(parent, gui::tr("Mesh file"));
  Obj form = widgets().attr("Form")(box).attr("pack")();
  Obj file = tk().attr("StringVar")("value"_a = get(g, "file", str("")));
  self.setattr("file", file);
  form.attr("entry")(gui::tr("File"), file);
  watch_edits(self, list({file}));
  // The button is created inside the form's own frame because the form is what places it.
  form.attr("widget")(button(form.attr("frame"), str(gui::tr("Browse ...")), call_later(self, "browse")));
  form.attr("note")(gui::tr("Gmsh MSH 2.2 ASCII, in metres. Physical groups become boundary names. The structural and "
                            "thermal solvers need a single element type; CFD accepts mixed cells."));
}

// The "Add shape" menubutton: one entry per kind of the panel's shape table.
Obj shape_menu(const Obj& self, const Obj& parent) {
  Obj mb = ttk().attr("Menubutton")(parent, "text"_a = gui::tr("Add shape"));
  // Without tearoff 0 Tk puts a dashed line at the top of the menu that detaches it into a window.
  Obj menu = tk().attr("Menu")(mb, "tearoff"_a = 0);
  Obj labels = import("kelmora.gui.project").attr("SHAPE_LABEL");
  // The kinds are read while the menu is built, so the entries match the dimension and the
  // extrusion switch of that moment. A kind needs an entry in SHAPE_LABEL, since it is looked up
  // there without a fallback.
  for (const Obj& kind : to_vector(self.attr("_kinds")()))
    menu.attr("add_command")("label"_a = gui::tr(labels[kind]), "command"_a = call_with(self, "add_shape", {kind}));
  // The link is needed in both directions: the menu is a child of the menubutton, and the
  // menubutton opens it only once its "menu" option names it.
  mb.attr("configure")("menu"_a = menu);
  return mb;
}

// Returned unplaced, since the two layouts set it differently: first in its row below the full
// list, and after the shape menu with a gap in the reduced form.
Obj import_button(const Obj& self, const Obj& parent) {
  Obj b = ttk().attr("Button")(parent, "text"_a = gui::tr("Import ..."), "image"_a = gui::app_icon(gui::AppRef::of(self), "import"),
                               "compound"_a = "left", "command"_a = call_later(self, "import_file"));
  tip(b, N_("Add a part from a STEP, IGES, BREP or STL file, or open a Kelmora geometry (.kxgeo)"));
  return b;
}

void file_buttons(const Obj& self, const Obj& parent, long long above) {
  Obj row = row_frame(parent, above);
  // The two commands below capture the application rather than the panel, because opening and
  // saving a geometry file are its methods.
  gui::AppRef app = gui::AppRef::of(self);
  Obj open = button(row, str(gui::tr("Open .kxgeo ...")), gui::callable([app](const std::vector<Obj>&) -> Obj {
                      return app.open_geometry();
                    }));
  open.attr("pack")("side"_a = "left");
  tip(open, N_("Replace this geometry with one saved as a Kelmora geometry file"));
  Obj save = button(row, str(gui::tr("Save .kxgeo ...")), gui::callable([app](const std::vector<Obj>&) -> Obj {
                      return app.save_geometry();
                    }));
  save.attr("pack")("side"_a = "left", "padx"_a = pad(4, 0));
  tip(save, N_("Save shapes, imported parts (embedded) and names as a Kelmora geometry file"));
}

// The "Shape" column: CAD parts by their file type, features and shapes by their labels.
Obj kind_label(const Obj& f, const Obj& feature_labels, const Obj& shape_labels) {
  // A CAD part is recognised first, then the feature labels are tried, then the shape labels. A
  // kind found in both tables would therefore show its feature label.
  Obj kind = get(f, "kind", str(""));
  if (equals(kind, "cad")) {
    Obj file = get(get(f, "params", dict()), "file", str(""));
    // The extension is taken with its dot and the slice from 1 drops it: "bracket.step" gives
    // ".step", then "STEP", and the column shows "CAD part STEP". A file without an extension adds
    // nothing after the words.
    Obj ext = import("os.path").attr("splitext")(file)[1];
    return add(str(gui::tr("CAD part") + " "), ext[builtin("slice")(integer(1), none())].attr("upper")());
  }
  if (feature_labels.contains(kind)) return gui::tr(feature_labels[kind]);
  // A kind that neither table knows is shown by its stored name, so a row still says something.
  return gui::tr(get(shape_labels, kind.as<std::string>().c_str(), kind));
}

// Makes the tree and the muted line below it, and stores them as shapes and shape_info for the
// panel's commands. The rows mirror the project's feature list one to one, in its order.
void build_list(const Obj& self, const Obj& box) {
  Obj tree = ttk().attr("Treeview")(box, "columns"_a = tuple({str("op"), str("kind")}), "show"_a = "tree headings",
                                    "height"_a = 7, "selectmode"_a = "browse");
  tree.attr("heading")("#0", "text"_a = gui::tr("Name"));
  tree.attr("heading")("op", "text"_a = gui::tr("Operation"));
  tree.attr("heading")("kind", "text"_a = gui::tr("Shape"));
  tree.attr("column")("kind", "width"_a = gui::px(110));
  // Stored operation to translated word. It is used twice below, to measure the column and to fill
  // it, so the width fits the words that the table can show.
  Obj ops = dict();
  for (const Op& o : kOps) ops.set_item(o.op, gui::tr(o.word));
  // The operation column holds its longest word in the interface language ("hinzufügen"
  // was cut in German) and its heading ("Operation" was cut in English), and takes that room
  // from the names.
  long long op_width = std::max(gui::px(70), gui::heading_width(tree, str(gui::tr("Operation"))));
  // op_width already holds a usable minimum before the measuring begins, and the words can only
  // raise it. The font is the one the Treeview style names, as the width of a word depends on it.
  gui::tcl_guard([&] {
    Obj named = ttk().attr("Style")(tree).attr("lookup")("Treeview", "font");
    Obj font = gui::measuring_font(tree, named);
    for (const Obj& word : to_vector(ops.attr("values")()))
      op_width = std::max(op_width, font.attr("measure")(word).as<long long>() + gui::px(12));
  });
  // The two columns share 190 units, but the names keep at least 70. Where px leaves numbers
  // unchanged, an operation column of 80 leaves 110 for the names, and one of 130 would leave 60,
  // so 70 is used.
  tree.attr("column")("#0", "width"_a = std::max(gui::px(70), gui::px(190) - op_width));
  // Squeezed by a narrow panel, the names give up their room first.
  tree.attr("column")("op", "width"_a = op_width, "minwidth"_a = op_width, "stretch"_a = false);
  Obj feature_labels = import("kelmora.gui.features").attr("FEATURE_LABEL");
  Obj shape_labels = import("kelmora.gui.project").attr("SHAPE_LABEL");
  long long i = 0;
  // A project without a feature list gives an empty tree.
  for (const Obj& f : to_vector(get(self.attr("p")["geometry"], "features", list()))) {
    // A feature without an operation counts as "add". An operation missing from the table is shown
    // as it is stored.
    Obj op = get(f, "op", str("add"));
    Obj shown = ops.contains(op) ? ops[op] : op;
    // The row's id is the feature's position in the list, counted from "0", so a selected row
    // leads back to its feature. The ids match only as long as the list is unchanged. A feature
    // without a name shows its kind.
    tree.attr("insert")("", "end", "iid"_a = std::to_string(i++), "text"_a = gui::display_text(get(f, "name", get(f, "kind", str("")))),
                        "values"_a = tuple({shown, kind_label(f, feature_labels, shape_labels)}));
  }
  tree.attr("pack")("fill"_a = "x");
  gui::bind(tree, "<Double-1>", call_later(self, "edit_shape"));
  self.setattr("shapes", tree);
  // Starts empty; _shape_selected runs when the selection in the tree changes.
  Obj info = ttk().attr("Label")(box, "text"_a = "", "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(320),
                                 "justify"_a = "left");
  info.attr("pack")("anchor"_a = "w");
  self.setattr("shape_info", info);
  gui::bind(tree, "<<TreeviewSelect>>", call_later(self, "_shape_selected"));
}

void build_full(const Obj& self, const Obj& parent) {
  Obj M = import("kelmora.gui.panels");
  // The notice does not stop the build: the list and its menus follow below it, so the part can
  // still be described without Gmsh.
  if (M.attr("find_gmsh")().is_none()) {
    gui::widgets().attr("wrap_label")(ttk().attr("Label")(parent,
                        "text"_a = gui::tr("Gmsh was not found. Install the gmsh package with your system's package "
                                           "manager (for example: sudo apt install gmsh), or set KELMORA_GMSH to the "
                                           "gmsh program."),
                        "style"_a = "Bad.TLabel", "wraplength"_a = gui::px(330)))
        .attr("pack")("anchor"_a = "w", "pady"_a = pad(8, 0));
  }
  Obj box = widgets().attr("group")(parent, gui::tr("Features, applied from top to bottom"));
  Obj features = import("kelmora.gui.features");
  build_list(self, box);

  Obj row = row_frame(box, 6);
  Obj mb = ttk().attr("Menubutton")(row, "text"_a = gui::tr("Add feature"));
  Obj menu = tk().attr("Menu")(mb, "tearoff"_a = 0);
  // This compares identity, not content. It works because _kinds hands out the table object
  // itself; if it returned a copy, a 2D part would get the 3D feature menu.
  bool two = self.attr("_kinds")().is(import("kelmora.gui.project").attr("SHAPES_2D"));
  for (const Obj& entry : to_vector(features.attr(two ? "MENU_2D" : "MENU_3D"))) {
    // None in the menu table stands for a separator line. The other entries have three items: the
    // label and the two arguments for add_feature.
    if (entry.is_none()) {
      menu.attr("add_separator")();
      continue;
    }
    std::vector<Obj> e = gui::unpack(entry, 3);
    menu.attr("add_command")("label"_a = gui::tr(e[0]), "command"_a = call_with(self, "add_feature", {e[1], e[2]}));
  }
  mb.attr("configure")("menu"_a = menu);
  mb.attr("pack")("side"_a = "left");
  tip(mb, N_("Sketch-based features (extrude, revolve), fillets, chamfers, patterns and mirrors"));
  shape_menu(self, row).attr("pack")("side"_a = "left", "padx"_a = pad(4, 0));

  // A fresh frame is needed because the buttons below use grid, while the row above is packed, and
  // Tk refuses both managers in one container.
  row = row_frame(box, 4);
  int column = 0;
  for (const Button& b : kListButtons) {
    bool arrow = b.step != 0;
    Obj text = arrow ? str(b.text) : str(gui::tr(b.text));
    Obj command = arrow ? call_with(self, b.method, {integer(b.step)}) : call_later(self, b.method);
    // A negative width is a minimum in ttk: the arrows take at least three characters and grow
    // with their column.
    Obj w = arrow ? ttk().attr("Button")(row, "text"_a = text, "command"_a = command, "width"_a = -3)
                  : button(row, text, command);
    // The first button starts flush with the list, the later ones keep a gap of 4. Sticking to
    // both sides is what lets the column weights widen the buttons themselves.
    w.attr("grid")("row"_a = 0, "column"_a = column, "sticky"_a = "ew", "padx"_a = pad(column ? 4 : 0, 0));
    row.attr("columnconfigure")(column, "weight"_a = b.weight);
    if (b.tip) tip(w, b.tip);
    ++column;
  }

  row = row_frame(box, 4);
  import_button(self, row).attr("pack")("side"_a = "left");
  file_buttons(self, box, 4);
}

// The form used under the design workspace. It makes neither the tree nor the feature menu, so
// shapes and shape_info are not set here.
void build_reduced(const Obj& self, const Obj& parent) {
  Obj box = widgets().attr("group")(parent, gui::tr("Shapes and imported parts"));
  Obj row = row_frame(box, 0);
  shape_menu(self, row).attr("pack")("side"_a = "left");
  import_button(self, row).attr("pack")("side"_a = "left", "padx"_a = pad(4, 0));
  file_buttons(self, box, 4);
}

}  // namespace

// Creates the class with its building methods. add_geometry_rest fetches the finished class from
// the module to add the others, so this has to run before it, and the module must already hold
// Panel.
void add_geometry(Module& m) {
  Class c(m, "GeometryPanel", {m.attr("Panel")}, "The Geometry step: where the part comes from, and its shapes and features.");
  c.attr("title", str(N_("Geometry")));
  c.attr("subtitle", str(N_("Describe the shape, or import a CAD part. Boundaries get names that the loads step uses.")));
  // The default on the class lets save, view and leave read ws on a panel that has not been built
  // yet.
  c.attr("ws", none());
  c.def("build", "self, parent", [](Args& a) -> Obj {
    Obj self = a.self(), parent = a["parent"], M = a.module();
    super(a).attr("build")(parent);
    Obj p = self.attr("p"), g = p["geometry"];
    gui::AppRef app = gui::AppRef::of(self);
    long long dim = p["dim"].as<long long>();
    Obj stored = get(g, "source", str("simple"));
    // The design module is loaded only for a project that may be designed from features.
    gui::WorkspaceRef ws = none();
    // The workspace needs four things: a 3D project, the "build" source, a project in design mode
    // and a Gmsh program. If one is lacking, a built part gets the ordinary list instead.
    if (dim == 3 && equals(stored, "build")) {
      Obj design = import("kelmora.gui.design");
      if (design.attr("design_mode")(p).truthy() && !M.attr("find_gmsh")().is_none()) ws = design.attr("Workspace")(self);
    }
    // Stored even when it is None, so that save and view do not go on using a workspace from an
    // earlier build. It is set before the widgets below are made.
    self.setattr("ws", ws);
    // Holds the choice shown by the radio buttons. The project's own "source" changes only in
    // switch, so the two differ from the click until switch has stored the new value.
    Obj source = tk().attr("StringVar")("value"_a = stored);
    self.setattr("source", source);
    Obj box = widgets().attr("group")(parent, gui::tr("Source"));
    for (const Source& s : kSources) {
      const char* label = dim == 2 && s.label_2d ? s.label_2d : s.label;
      ttk().attr("Radiobutton")(box, "text"_a = gui::tr(label), "value"_a = s.value, "variable"_a = source,
                                "command"_a = call_later(self, "switch"))
          .attr("pack")("anchor"_a = "w");
    }
    // The last branch takes whatever is neither "simple" nor "build", so an unknown stored source
    // shows the mesh file form.
    if (equals(stored, "simple")) build_simple(self, parent, g, dim);
    else if (equals(stored, "build") && !ws.is_none()) {
      ws.open(parent);
      self.attr("_design_extras")(parent, dim);
    } else if (equals(stored, "build")) self.attr("_build_shapes")(parent, dim);
    else build_file(self, parent, g);
    // With a workspace open, the preview buttons below are left out.
    if (!ws.is_none()) return none();
    Obj row = row_frame(parent, 12);
    ttk().attr("Button")(row, "text"_a = gui::tr("Preview geometry"), "image"_a = gui::app_icon(app, "geometry"), "compound"_a = "left",
                         "command"_a = call_later(self, "view"))
        .attr("pack")("side"_a = "left");
    if (equals(stored, "build")) {
      Obj solid = button(row, str(gui::tr("Solid preview")), call_later(self, "solid_preview"));
      solid.attr("pack")("side"_a = "left", "padx"_a = pad(6, 0));
      tip(solid, N_("Build the real shape with Gmsh and show its surface (fillets, patterns and cuts included); the "
                    "outline preview is instant but approximate."));
    }
    return none();
  });
  c.def(
      "_size_edit", "self, field=None",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // Saving comes first so that the project already holds the typed size when changed is told
        // about it.
        self.attr("save")();
        gui::AppRef::of(self).changed("field"_a = a["field"]);
        // The picture follows each key; a size still being typed ("", "-", "1e") keeps the
        // last one.
        Obj simple = get(self.attr("p")["geometry"], "simple", dict());
        for (const Size& sz : kSizes) {
          // A size without a field is skipped rather than tested. In 2D a missing lz would
          // otherwise stop the redraw for good.
          if (!self.hasattr(sz.key)) continue;
          Obj v = get(simple, sz.key, none());
          if (!PyFloat_Check(v.get()) && !PyLong_Check(v.get())) return none();
          const double x = to_float(v);
          // One unusable size is enough to skip the drawing. With lx 0.2 and ly 0 the values are
          // saved and reported, but the picture stays as it was.
          if (!std::isfinite(x) || x <= 0) return none();
        }
        try {
          // The edit is already stored at this point, so an ordinary Python error while drawing is
          // dropped. Exceptions outside Exception, such as KeyboardInterrupt, go on to the caller.
          self.attr("view")();
        } catch (const error_already_set&) {
          if (!clear_error_if(PyExc_Exception)) throw;
        }
        return none();
      },
      "A size of the simple block was typed: the project, the title, the outline and the picture\n"
      "follow (field: the written field, whose writes in a row make one undo step).");
  c.def(
      "_design_extras", "self, parent, dim",
      [](Args& a) -> Obj {
        // Goes through the method with tree switched off, which leads to build_reduced and then to
        // the same groups below as for the full list.
        a.self().attr("_build_shapes")(a["parent"], a["dim"], "tree"_a = false_());
        return none();
      },
      "Below the design workspace's feature tree: shapes, imports, extrusion, KelTunnel and names.");
  c.def(
      "_build_shapes", "self, parent, dim, tree=True",
      [](Args& a) -> Obj {
        Obj self = a.self();
        if (a["tree"].truthy()) build_full(self, a["parent"]);
        else build_reduced(self, a["parent"]);
        self.attr("_build_rest")(a["parent"], a["dim"]);
        return none();
      },
      "The list of shapes and features with its menus and buttons (the reduced form without the list).");
  c.def(
      "_kinds", "self",
      [](Args& a) -> Obj {
        // Callers get the table itself and must not change it; build_full also relies on its
        // identity to choose the feature menu.
        Obj p = a.self().attr("p"), P = import("kelmora.gui.project");
        Obj dim = p["dim"];
        if (dim == integer(2)) return P.attr("SHAPES_2D");
        // An extruded 3D part is drawn as a flat profile, so it is offered the 2D kinds although
        // the project's dimension is 3.
        if (import("kelmora.partfile").attr("extruded")(p["geometry"], dim).truthy()) return P.attr("SHAPES_2D");
        return P.attr("SHAPES_3D");
      },
      "The primitive shape kinds this part can use (the table itself).");
  c.def(
      "edit_shape_at", "self, i",
      [](Args& a) -> Obj {
        // edit_shape takes no argument, so the index is handed over through this attribute and has
        // to be set before the call.
        a.self().setattr("_edit_index", a["i"]);
        a.self().attr("edit_shape")();
        return none();
      },
      "Edit a primitive shape or an imported part (the design workspace's tree uses this).");
  c.def(
      "leave", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::WorkspaceRef ws = self.attr("ws");
        // The workspace is closed while the panel is still in place, before the base class does
        // its own leaving. Without a workspace only that second part runs.
        if (!ws.is_none()) ws.close();
        super(a).attr("leave")();
        return none();
      },
      "Closes the design workspace, then switches picking off.");
  c.finish();
}

}  // namespace kx::panels
