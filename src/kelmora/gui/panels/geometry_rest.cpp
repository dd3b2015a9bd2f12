// The Geometry step below its list of shapes: the KelTunnel group of flow projects, the
// extrusion switch of 3D parts and the boundary-name settings with the list of extra names;
// then what the step writes back (save), what the view shows for it (view), and the two
// switches that change what the part is (toggle_extrude, switch) with the mesh file's
// Browse. Fields exist exactly as the latest build made them, and save writes a key only
// when its field is there. Every command that changes the project saves first, calls
// changed once and shows the step again; it touches no widget of this panel afterwards.
#include <cmath>

#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {
namespace {

using gui::N_;

// Looked up on each call instead of being kept in a static. Python's import returns the loaded
// module from its table, so repeated calls cost little.
Obj M() { return import("kelmora.gui.panels"); }
Obj P() { return import("kelmora.gui.project"); }
void tip(const Obj& w, const char* text) { widgets().attr("Tooltip")(w, gui::tr(text)); }
// The str call gives a Python string whatever type the variable returns, which the comparisons
// with labels and the stored values rely on.
Obj text_of(const Obj& var) { return builtin("str")(var.attr("get")()); }

// The translated labels of the separate-faces choice, in table order, with their keys.
std::vector<std::pair<Obj, Obj>> separate_pairs() {
  // The combo holds a translated label, not a key. names_group fills it from this list and save
  // goes through the list again to turn the label back into its key, so both must see the same
  // translations.
  std::vector<std::pair<Obj, Obj>> out;
  for (auto& [key, label] : items(M().attr("SEPARATE_LABEL"))) out.push_back({key, gui::tr(label)});
  return out;
}

// "plane x = 500 mm", "inside box" or "faces 3, 7": what an extra name selects.
Obj selects_text(const Obj& entry) {
  // Three forms: a box, a list of face numbers, or a plane. Whatever is neither "box" nor "faces"
  // is taken as the axis of a plane.
  Obj how = get(entry, "how", none());
  if (equals(how, "box")) return str(gui::tr("inside box"));
  if (equals(how, "faces")) {
    std::string faces;
    for (const Obj& n : to_vector(get(entry, "faces", list()))) {
      if (!faces.empty()) faces += ", ";
      faces += builtin("str")(n).as<std::string>();
    }
    return gui::tr("faces {list}", "list"_a = faces);
  }
  Obj system = widgets().attr("units")(), value = get(entry, "value", none());
  // A hand-edited value that is no number is shown as it stands.
  bool number = (PyFloat_Check(value.get()) || PyLong_Check(value.get())) && !PyBool_Check(value.get());
  // The stored value is in SI units and shown in the display unit with six significant digits:
  // 0.0123456789 m becomes "12.3457 mm" when lengths are in millimetres. Booleans are kept out of
  // this branch because Python counts them as integers.
  std::string shown = number ? builtin("format")(system.attr("from_si")(value, "length"), ".6g").as<std::string>() + " " +
                                   system.attr("unit")("length").as<std::string>()
                             : builtin("str")(value).as<std::string>();
  return gui::tr("plane {axis} = {value}", "axis"_a = builtin("str")(how), "value"_a = shown);
}

// Made for flow projects only, as _build_rest checks the analysis first. The description is worked
// out while the group is built and stays as it is until the step is shown again.
void tunnel_group(const Obj& self, const Obj& parent, const Obj& g) {
  Obj kt = import("kelmora.gui.keltunnel");
  Obj box = widgets().attr("group")(parent, gui::tr("KelTunnel (wind and water tunnel)"));
  gui::widgets().attr("wrap_label")(ttk().attr("Label")(box, "text"_a = kt.attr("describe")(g), "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(320),
                      "justify"_a = "left"))
      .attr("pack")("anchor"_a = "w");
  Obj b = ttk().attr("Button")(box, "text"_a = gui::tr("KelTunnel ..."), "image"_a = app_icon(gui::AppRef::of(self), "cfd"),
                               "compound"_a = "left", "command"_a = call_later(self, "open_tunnel"));
  b.attr("pack")("anchor"_a = "w", "pady"_a = pad(4, 0));
  tip(b, N_("Put the body in a tunnel and get its drag and lift coefficients"));
}

// Shows the switch, and the depth and layer fields only while it is on. Which fields exist matters
// later, since save goes by them.
void extrusion_group(const Obj& self, const Obj& parent, const Obj& g) {
  // Showing the group gives a project without this entry its defaults: off, depth 0.1 and no
  // layers. The entry is written straight into the project, without a call to changed.
  if (!g.contains("extrude")) {
    Obj ex = dict();
    ex.set_item("on", false_());
    ex.set_item("depth", floating(0.1));
    ex.set_item("layers", integer(0));
    g.set_item("extrude", ex);
  }
  Obj ex = g["extrude"], s = M().attr("_sv");
  Obj box = widgets().attr("group")(parent, gui::tr("Extrude a 2D profile"));
  Obj form = widgets().attr("Form")(box).attr("pack")();
  bool on = get(ex, "on", false_()).truthy();
  Obj ext_on = tk().attr("BooleanVar")("value"_a = boolean(on));
  self.setattr("ext_on", ext_on);
  form.attr("check")(gui::tr("Extrude 2D shapes along z"), ext_on,
                     "tip"_a = gui::tr("Plates, fins, channels and other prismatic parts. Shapes become 2D (rectangle, "
                                       "disk, ellipse, polygon)."),
                     "command"_a = call_later(self, "toggle_extrude"));
  // With the switch off, ext_depth and ext_layers are not made, and save then leaves the stored
  // depth, the layers and the mesh method alone.
  if (!on) return;
  Obj depth = s(get(ex, "depth", none()));
  Obj layers = s(get(ex, "layers", integer(0)));
  self.setattr("ext_depth", depth);
  self.setattr("ext_layers", layers);
  form.attr("entry")(gui::tr("Depth (z)"), depth, "length");
  form.attr("entry")(gui::tr("Element layers"), layers,
                     "tip"_a = gui::tr("0: mesh the solid freely. n > 0: a swept mesh of n layers (hexahedra from a "
                                       "quadrilateral profile mesh, prisms for CFD)."));
}

// Builds the naming settings and the table of extra names. The variables auto, sep and entities
// set here are what save reads back; names is the tree itself, not a variable.
void names_group(const Obj& self, const Obj& parent, const Obj& g, long long dim) {
  Obj box = widgets().attr("group")(parent, gui::tr("Boundary names"));
  // A missing entry counts as on. truthy turns whatever is stored into a plain yes or no for the
  // checkbox.
  Obj autov = tk().attr("BooleanVar")("value"_a = boolean(get(g, "auto_names", true_()).truthy()));
  self.setattr("auto", autov);
  ttk().attr("Checkbutton")(box, "text"_a = gui::tr("Name boundaries automatically"), "variable"_a = autov)
      .attr("pack")("anchor"_a = "w");
  const char* names = "left, right, bottom, top";
  // In 3D the same six names belong to different axes depending on which one points up: with z up,
  // front and back lie along y; otherwise they lie along z. In 2D the four names need no axis.
  if (dim == 3)
    names = import("kelmora.partfile").attr("z_up")(g).truthy() ? "left, right (x), front, back (y), bottom, top (z)"
                                                                 : "left, right (x), bottom, top (y), back, front (z)";
  Obj note = gui::tr("Flat outer faces: {names}. Cut surfaces take the name of the cut shape.", "names"_a = names);
  gui::widgets().attr("wrap_label")(ttk().attr("Label")(box, "text"_a = note, "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(320), "justify"_a = "left"))
      .attr("pack")("anchor"_a = "w");

  Obj form = widgets().attr("Form")(box).attr("pack")("pady"_a = pad(4, 0));
  // A stored value that is none of the three shows the first label; saving then stores "auto".
  Obj stored = get(g, "separate_faces", str("auto")), labels = list(), shown = none();
  for (auto& [key, label] : separate_pairs()) {
    append(labels, label);
    // The types are compared as well because Python holds 1 equal to True, so a stored value of
    // another type must not match a key by accident. The first match stays.
    if (shown.is_none() && builtin("type")(key).is(builtin("type")(stored)) && key == stored) shown = label;
  }
  // Relies on the table having at least one choice.
  if (shown.is_none()) shown = labels[0];
  Obj sep = tk().attr("StringVar")("value"_a = shown);
  self.setattr("sep", sep);
  form.attr("combo")(gui::tr("Other faces"), sep, labels,
                     "tip"_a = gui::tr("Separate sets (face_1, face_2, ...) let you pick any face of an imported part. "
                                       "Automatic keeps them separate when the geometry contains an imported part."));
  Obj entities = tk().attr("BooleanVar")("value"_a = boolean(get(g, "entity_sets", true_()).truthy()));
  self.setattr("entities", entities);
  form.attr("check")(gui::tr("Make edges and corner points selectable"), entities,
                     "tip"_a = gui::tr("Adds edge_n and point_n sets for supports, point forces and local mesh controls."));

  Obj tree = ttk().attr("Treeview")(box, "columns"_a = tuple({str("sel")}), "show"_a = "tree headings", "height"_a = 3,
                                    "selectmode"_a = "browse");
  tree.attr("heading")("#0", "text"_a = gui::tr("Extra name"));
  tree.attr("heading")("sel", "text"_a = gui::tr("Selects"));
  // The name column is at least as wide as its header in the header's font
  // ("Zusätzlicher Name" was cut in German).
  const long long name_width = std::max(gui::px(110), gui::heading_width(tree, str(gui::tr("Extra name"))));
  tree.attr("column")("#0", "width"_a = name_width);
  // Rows are numbered from "0" in the order of the project's list, so an id is the position of its
  // entry. They hold until the list changes and the step is built again.
  long long i = 0;
  for (const Obj& entry : to_vector(get(g, "names", list())))
    tree.attr("insert")("", "end", "iid"_a = std::to_string(i++), "text"_a = gui::display_text(get(entry, "name", str(""))),
                        "values"_a = tuple({selects_text(entry)}));
  tree.attr("pack")("fill"_a = "x", "pady"_a = pad(6, 0));
  self.setattr("names", tree);

  // The buttons act on the table above through the panel's methods, looked up by name when
  // pressed.
  Obj row = ttk().attr("Frame")(box, "style"_a = "Panel.TFrame");
  row.attr("pack")("fill"_a = "x", "pady"_a = pad(6, 0));
  ttk().attr("Button")(row, "text"_a = gui::tr("Add name"), "command"_a = call_later(self, "add_name"))
      .attr("pack")("side"_a = "left");
  Obj faces = ttk().attr("Button")(row, "text"_a = gui::tr("Name faces ..."), "image"_a = app_icon(gui::AppRef::of(self), "faces"),
                                   "compound"_a = "left", "command"_a = call_later(self, "name_faces"));
  faces.attr("pack")("side"_a = "left", "padx"_a = pad(4, 0));
  tip(faces, N_("Pick faces of the mesh from a list or in the view (each is highlighted) and name them"));
  ttk().attr("Button")(row, "text"_a = gui::tr("Remove"), "command"_a = call_later(self, "remove_name"))
      .attr("pack")("side"_a = "left", "padx"_a = pad(4, 0));
}

// The layer count of a field: its number cut to a whole number when it is 0 or more, else 0.
long long layer_count(const Obj& value) {
  // An empty or unfinished field is not a number here and counts as 0 layers, which means free
  // meshing.
  if (!PyFloat_Check(value.get()) && !PyLong_Check(value.get())) return 0;
  double v = to_float(value);
  // This has to come before the cast, because converting NaN or infinity to an integer is
  // undefined in C++. With it 3.9 gives 3, and -2 gives 0.
  if (!std::isfinite(v) || v < 0) return 0;
  return static_cast<long long>(v);
}

// The stored layer count of the extrusion (missing or empty: 0), read as a number and cut.
long long stored_layers(const Obj& ex) {
  // Unlike layer_count, this reads the project, where the value may be text: "4.7" gives 4, and
  // blank text gives 0. A negative number stays negative, which suits the caller's test for more
  // than 0.
  Obj v = get(ex, "layers", none());
  if (v.is_none() || (PyUnicode_Check(v.get()) && !builtin("str")(v).attr("strip")().truthy())) return 0;
  try {
    double d = to_float(builtin("float")(v));
    return std::isfinite(d) ? static_cast<long long>(d) : 0;
  } catch (const error_already_set&) {
    // Text that is no number, or a value of a type float cannot take, counts as 0. Other errors
    // are passed on.
    if (!clear_error_if({PyExc_ValueError, PyExc_TypeError})) throw;
    return 0;
  }
}

// Copies the fields of the current source into the project. It calls neither changed nor refresh;
// that is left to the callers.
void save(const Obj& self) {
  gui::WorkspaceRef ws = self.attr("ws");
  if (!ws.is_none()) {
    Obj mode = ws.mode();
    // In the drawing mode of the workspace the sheet stores its own data, if there is one. Outside
    // the "model" mode the function ends here, and the panel's fields are not written.
    if (equals(mode, "drawing") && !ws.sheet_or(none()).is_none()) ws.sheet().attr("save_spec")();
    if (!equals(mode, "model")) return;
  }
  Obj p = self.attr("p"), g = p["geometry"], mesh = p["mesh"], f = M().attr("_f");
  // The stored source is used, not the radio button. During a switch the button already shows the
  // new choice, while the fields on the panel still belong to the old one.
  Obj source = get(g, "source", str("simple"));
  if (self.hasattr("lx") && equals(source, "simple")) {
    if (!g.contains("simple")) g.set_item("simple", dict());
    Obj simple = g["simple"];
    simple.set_item("lx", f(self.attr("lx")));
    simple.set_item("ly", f(self.attr("ly")));
    // In 2D there is no such field, and the stored depth survives for a later 3D project.
    if (self.hasattr("lz")) simple.set_item("lz", f(self.attr("lz")));
  }
  if (self.hasattr("auto") && equals(source, "build")) {
    g.set_item("auto_names", boolean(self.attr("auto").attr("get")().truthy()));
    // "auto" is the result when the shown label matches no choice.
    Obj label = text_of(self.attr("sep")), key = str("auto");
    for (auto& [k, shown] : separate_pairs())
      if (shown == label) {
        key = k;
        break;
      }
    g.set_item("separate_faces", key);
    g.set_item("entity_sets", boolean(self.attr("entities").attr("get")().truthy()));
  }
  // The depth field exists only if the switch was on when the panel was built, so this also tells
  // that the layers can be read.
  if (self.hasattr("ext_depth") && equals(source, "build")) {
    if (!g.contains("extrude")) g.set_item("extrude", dict());
    Obj ex = g["extrude"];
    ex.set_item("depth", f(self.attr("ext_depth")));
    // The layer count drives the mesh settings. "3.7" is stored as 3 and selects the swept method;
    // 0 leads to the branch that goes back to free meshing.
    long long layers = layer_count(f(self.attr("ext_layers")));
    ex.set_item("layers", integer(layers));
    Obj element = get(mesh, "element", none());
    if (layers > 0) {
      mesh.set_item("method", "swept");
      // A swept mesh keeps hex8 or prism6 if one of them is set. Any other element, such as tet10,
      // is replaced by hex8.
      if (!equals(element, "hex8") && !equals(element, "prism6")) mesh.set_item("element", "hex8");
    } else if (equals(get(mesh, "method", str("free")), "swept")) {
      // Reached only when the layers are gone and the method was still "swept"; another method is
      // left alone. The element stays if free meshing offers it, otherwise the first one offered
      // is taken.
      mesh.set_item("method", "free");
      Obj choices = P().attr("element_choices")(p["analysis"], p["dim"], "build", "free");
      if (!choices.contains(element)) mesh.set_item("element", choices[0]);
    }
  }
  // Blanks around a pasted path are cut off before it is stored.
  if (self.hasattr("file") && equals(source, "file")) g.set_item("file", text_of(self.attr("file")).attr("strip")());
}

// Tries the views from the most specific to the plainest: the workspace, the mesh file, the mesh
// of an imported part, and last the outline sketch.
void view(const Obj& self) {
  // The outline is drawn from the project, not from the widgets, so the fields have to be stored
  // first.
  self.attr("save")();
  gui::AppRef app = gui::AppRef::of(self);
  Obj p = self.attr("p"), g = p["geometry"];
  gui::WorkspaceRef ws = self.attr("ws");
  Obj source = get(g, "source", str("simple"));
  if (!ws.is_none() && equals(source, "build")) {
    ws.view();
    return;
  }
  Obj mesh = app.mesh();
  // Until a mesh has been loaded, this source falls through to the sketch as well.
  if (equals(source, "file") && !mesh.is_none()) {
    app.viewer().mesh(mesh);
    return;
  }
  // The mesh stands in for the outline of an imported part only while its key equals the current
  // one. After a change to the geometry the keys differ and the sketch is drawn instead of an
  // outdated shape.
  if (equals(source, "build") && !mesh.is_none() && import("kelmora.partfile").attr("uses_import")(g).truthy() &&
      app.mesh_key() == app.current_mesh_key()) {
    app.viewer().mesh(mesh, "title"_a = gui::tr("Imported geometry, as meshed"));
    return;
  }
  app.viewer().sketch(p);
}

Obj ask_yes_no(const gui::AppRef& app, const char* title, const char* text) {
  return import("tkinter.messagebox").attr("askyesno")(gui::tr(title), gui::tr(text), "parent"_a = app.root());
}

// Runs after Tk has flipped the checkbox, so ext_on holds the wanted state while the project still
// holds the old one. Nothing in the project changes before the question is answered.
void toggle_extrude(const Obj& self) {
  gui::AppRef app = gui::AppRef::of(self);
  Obj p = self.attr("p"), g = p["geometry"], pf = import("kelmora.partfile");
  bool on = self.attr("ext_on").attr("get")().truthy();
  // set makes a copy, so taking "cad" out below does not alter the shared KINDS_2D table.
  Obj allowed = builtin("set")(pf.attr(on ? "KINDS_2D" : "KINDS_3D"));
  // Imported parts do not fit an extruded profile. discard accepts that the kind may not be in the
  // set.
  if (on) allowed.attr("discard")("cad");
  Obj feats = get(g, "features", list()), keep = list();
  bool misfits = false;
  for (const Obj& f : to_vector(feats)) {
    // Builds a new list and leaves the project's own untouched, so a refusal needs no undoing
    // there. A feature without a kind counts as a misfit.
    if (allowed.contains(get(f, "kind", none()))) append(keep, f);
    else misfits = true;
  }
  if (misfits &&
      !ask_yes_no(app, N_("Extrude a 2D profile"),
                  N_("The current shapes do not fit (an extrusion is drawn with 2D shapes, a solid with 3D shapes and "
                     "imported parts). Remove them?"))
           .truthy()) {
    // On "no" the checkbox goes back to its former state. Setting the variable does not run the
    // checkbutton's command, so the question does not come up twice.
    self.attr("ext_on").attr("set")(boolean(!on));
    return;
  }
  // Saves the depth and layers typed so far, because refresh replaces their fields. It must
  // precede the lines on the mesh method, which read the layers and correct what save may have
  // set.
  self.attr("save")();
  g.set_item("features", keep);
  if (!g.contains("extrude")) g.set_item("extrude", dict());
  Obj ex = g["extrude"], mesh = p["mesh"];
  ex.set_item("on", boolean(on));
  // Turning on with 4 stored layers selects "swept", with 0 "free". Turning off takes "swept" away
  // again, even if save set it a moment ago.
  if (on) mesh.set_item("method", stored_layers(ex) > 0 ? "swept" : "free");
  else if (equals(get(mesh, "method", str("free")), "swept")) mesh.set_item("method", "free");
  app.changed();
  self.attr("refresh")();
}

void switch_source(const Obj& self) {
  // Must come before the new source is stored: save goes by the project's source and so writes the
  // old form's fields to where they belong.
  self.attr("save")();
  gui::AppRef app = gui::AppRef::of(self);
  Obj p = self.attr("p"), g = p["geometry"], mesh = p["mesh"];
  Obj source = text_of(self.attr("source"));
  g.set_item("source", source);
  // The method is settled before the element, because the elements offered depend on it. If no
  // methods are offered, the stored one is kept.
  Obj methods = offered_methods(p);
  if (methods.truthy() && !methods.contains(get(mesh, "method", str("free")))) mesh.set_item("method", methods[0]);
  Obj choices = P().attr("element_choices")(p["analysis"], p["dim"], source, get(mesh, "method", str("free")));
  // An element that still fits the new source stays; otherwise the first one offered replaces it.
  if (!choices.contains(get(mesh, "element", none()))) mesh.set_item("element", choices[0]);
  app.changed();
  self.attr("refresh")();
}

void browse(const Obj& self) {
  gui::AppRef app = gui::AppRef::of(self);
  Obj types = list({tuple({str(gui::tr("Gmsh mesh")), str("*.msh")}), tuple({str(gui::tr("All files")), str("*.*")})});
  Obj path = import("tkinter.filedialog")
                 .attr("askopenfilename")("parent"_a = app.root(), "title"_a = gui::tr("Gmsh mesh file"),
                                          "filetypes"_a = types);
  // A cancelled dialog returns an empty value, and the former path stays.
  if (!path.truthy()) return;
  // The File entry shows this same variable, so it follows at once, and save then takes the path
  // from it.
  self.attr("file").attr("set")(path);
  self.attr("save")();
}

}  // namespace

void add_method(Module& m, const Obj& cls, const char* name, const char* signature, Impl impl, const char* doc) {
  // Made as a module function under a private name (so that it reads its module and binds
  // as a method), then moved onto the class.
  std::string hidden = std::string("_kx_method_") + name;
  // The class keeps its own reference to the function, so it lives on when the module's name for
  // it is deleted below.
  Obj fn = m.def(hidden.c_str(), signature, std::move(impl), doc);
  // With both names set, Python's help and repr show the method under its class instead of the
  // private name.
  fn.setattr("__name__", str(name));
  fn.setattr("__qualname__", add(add(cls.attr("__name__"), str(".")), str(name)));
  cls.setattr(name, fn);
  // Leaves no trace of the helper name in the module. check turns a failed deletion into an error.
  check(PyObject_DelAttrString(m.obj().get(), hidden.c_str()) == 0);
}

// Takes plain functions of the panel that return nothing, and wraps them so that Python receives
// None.
void add_method(Module& m, const Obj& cls, const char* name, const char* signature, void (*fn)(const Obj&),
                const char* doc) {
  add_method(m, cls, name, signature, [fn](Args& a) {
    fn(a.self());
    return none();
  }, doc);
}

void add_geometry_rest(Module& m) {
  // The class must exist in the module by now, so add_geometry has to run first.
  Obj cls = m.attr("GeometryPanel");
  // The parameter is auto so that the same helper takes the lambda below and the plain functions,
  // and overload resolution chooses the matching add_method.
  auto method = [&](const char* name, const char* sig, auto fn, const char* doc) { add_method(m, cls, name, sig, fn, doc); };
  method(
      "_build_rest", "self, parent, dim",
      [](Args& a) -> Obj {
        Obj self = a.self(), parent = a["parent"], p = self.attr("p"), g = p["geometry"];
        long long dim = a["dim"].as<long long>();
        if (equals(get(p, "analysis", none()), "cfd")) tunnel_group(self, parent, g);
        if (dim == 3) extrusion_group(self, parent, g);
        names_group(self, parent, g, dim);
        // Collects the fields this build made. ext_on is not among them, as its checkbox has its
        // own command, toggle_extrude.
        Obj fields = list();
        for (const char* attr : {"ext_depth", "ext_layers", "auto", "sep", "entities"})
          if (self.hasattr(attr)) append(fields, self.attr(attr));
        watch_edits(self, fields);
        return none();
      },
      "Below the shapes: the KelTunnel group (flow), the extrusion switch (3D) and the boundary names.");
  method("save", "self", save, "Copy the widget values into the project.");
  method("view", "self", view, "Update the viewer for this step.");
  method("toggle_extrude", "self", toggle_extrude,
         "Turns the part between a solid and an extruded 2D profile, removing the shapes that do not fit.");
  // The C++ function has a longer name because switch is a reserved word there; Python sees the
  // method as "switch", the name the radio buttons call.
  method("switch", "self", switch_source,
         "Stores the chosen geometry source and keeps the mesh method and element valid for it.");
  method("browse", "self", browse, "Asks for the Gmsh mesh file and stores its path.");
}

}  // namespace kx::panels
