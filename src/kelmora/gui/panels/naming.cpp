// Extra boundary names of the Geometry step: the panel's commands on its list of names
// (add by plane or box, name faces, remove), the modal NameDialog that makes a name by plane
// or box, and FaceDialog, which stays open beside the main window while faces of the current
// mesh are picked in its list or in the view and named; each naming goes into the project
// and onto the mesh at once (without meshing again), so closing has nothing left to commit.
#include <algorithm>
#include <cmath>
#include <set>

#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {
namespace {

using gui::N_;

Obj text_of(const Obj& var) { return builtin("str")(var.attr("get")()); }
Obj safe_name(const Obj& text) { return import("kelmora.gui.panels").attr("safe_name")(text); }
using kx::gui::show_error;
// A name of the sets meshing makes itself ("domain", "boundary", "face_<n>", "edge_<n>",
// "point_<n>"): given to faces it would take that set's place, so it is refused here.
bool refused_as_automatic(const Obj& self, const Obj& name) {
  try {
    import("kelmora.geometry").attr("Geometry").attr("_check_name")(name);
    return false;
  } catch (const error_already_set&) {
    if (!clear_error_if(PyExc_ValueError)) throw;
  }
  self.attr("err").attr("configure")(
      "text"_a = gui::tr("'{name}' is the name of a set that meshing makes itself: choose another name", "name"_a = name));
  return true;
}
// Whether typed is the name itself as the user wrote it: the rule put it in lower case and
// wrote its blanks as "_", nothing more ("Hole Wall" is hole_wall; "hole-wall" is not).
bool typed_as(const Obj& typed, const Obj& name) { return str("_").attr("join")(typed.attr("lower")().attr("split")()) == name; }
// The names other boundaries have: the geometry's extra names and the mesh's sets.
Obj taken_names(const Obj& project, const Obj& mesh) {
  Obj taken = builtin("set")();
  Obj g = get(project, "geometry", dict());
  for (const Obj& e : to_vector(get(g, "names", list()))) taken.attr("add")(safe_name(get(e, "name", str(""))));
  if (!mesh.is_none()) taken.attr("update")(mesh.attr("sets"));
  return taken;
}
Obj unique_name(const Obj& name, const Obj& taken) { return import("kelmora.partfile").attr("unique_name")(name, taken); }

Obj names_of(const Obj& panel) {
  Obj g = panel.attr("p")["geometry"];
  if (!g.contains("names")) g.set_item("names", list());
  return g["names"];
}

// ---- the panel's commands ---------------------------------------------------------------

void add_name(const Obj& self) {
  gui::AppRef app = gui::AppRef::of(self);
  Obj result = import("kelmora.gui.panels")
                   .attr("NameDialog")(app.root(), self.attr("p")["dim"], taken_names(self.attr("p"), app.mesh()))
                   .attr("result");
  if (result.is_none()) return;
  self.attr("save")();
  append(names_of(self), result);
  app.changed();
  self.attr("refresh")();
}

void name_faces(const Obj& self) {
  self.attr("save")();
  gui::AppRef::of(self).name_faces();
}

void remove_name(const Obj& self) {
  Obj index = self.attr("_sel")(self.attr("names"));
  if (index.is_none()) return;
  gui::AppRef app = gui::AppRef::of(self);
  self.attr("save")();
  Obj names = names_of(self);
  Obj removed = names[index];
  names.del_item(index);
  app.changed();
  if (equals(get(removed, "how", none()), "faces")) app.apply_face_names();
  self.attr("refresh")();
}

// ---- NameDialog -------------------------------------------------------------------------

struct How {
  const char* key;
  const char* label;
};
const How kHows[] = {{"x", N_("plane x =")}, {"y", N_("plane y =")}, {"z", N_("plane z =")}, {"box", N_("inside box")}};
const char* const kBox[] = {"0", "0", "-1", "1", "1", "1"};

void add_name_dialog(Module& m) {
  Class c(m, "NameDialog", {m.attr("Dialog")}, "Names the boundary parts on a plane or inside a box.");
  c.def("__init__", "self, parent, dim, taken=()", [](Args& a) -> Obj {
    Obj self = a.self();
    super(a).attr("__init__")(a["parent"], gui::tr("Name a boundary"));
    self.setattr("dim", a["dim"]);
    self.setattr("taken", builtin("set")(a["taken"]));
    bool three = a["dim"] == integer(3);
    Obj form = widgets().attr("Form")(self.attr("body")).attr("pack")();
    Obj name = tk().attr("StringVar")("value"_a = "");
    self.setattr("name", name);
    form.attr("entry")(gui::tr("Name"), name);
    Obj hows = list(), labels = list();
    for (const How& h : kHows) {
      if (!three && std::string(h.key) == "z") continue;
      Obj label = str(gui::tr(h.label));
      append(hows, tuple({str(h.key), label}));
      append(labels, label);
    }
    self.setattr("hows", hows);
    Obj how = tk().attr("StringVar")("value"_a = labels[0]);
    self.setattr("how", how);
    form.attr("combo")(gui::tr("Select"), how, labels);
    Obj value = tk().attr("StringVar")("value"_a = "0");
    self.setattr("value", value);
    form.attr("entry")(gui::tr("Value"), value, "length");
    Obj box = list();
    for (const char* v : kBox) append(box, tk().attr("StringVar")("value"_a = v));
    self.setattr("box", box);
    form.attr("vector")(gui::tr("Box minimum"), list({box[0], box[1], box[2]}), "length");
    form.attr("vector")(gui::tr("Box maximum"), list({box[3], box[4], box[5]}), "length");
    form.attr("note")(gui::tr("A plane selects every boundary part lying on it. A box selects every boundary part "
                              "entirely inside it."));
    self.setattr("err", form.attr("note")("", "style"_a = "Bad.TLabel"));
    self.attr("buttons")();
    self.attr("run")();
    return none();
  });
  c.def(
      "ok", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), typed = text_of(self.attr("name"));
        if (!typed.attr("strip")().truthy()) {
          show_error(self, N_("Enter a name"));
          return none();
        }
        typed = typed.attr("strip")();
        Obj name = safe_name(typed);
        if (refused_as_automatic(self, name)) return none();
        // Another text that the rule makes into a name another boundary has: this one gets a
        // name of its own, shown in the field for a second OK (the same name typed again
        // is that boundary).
        if (self.attr("taken").contains(name) && !typed_as(typed, name)) {
          Obj own = unique_name(name, self.attr("taken"));
          self.attr("name").attr("set")(own);
          self.attr("err").attr("configure")(
              "text"_a = gui::tr("'{typed}' makes the name '{name}', which another boundary has: OK names this one '{own}'.",
                                 "typed"_a = typed, "name"_a = name, "own"_a = own));
          return none();
        }
        Obj key = key_for(self.attr("hows"), text_of(self.attr("how")), str("x"));
        Obj value_si = widgets().attr("value_si");
        std::vector<Obj> fields = equals(key, "box") ? to_vector(self.attr("box")) : std::vector<Obj>{self.attr("value")};
        Obj numbers = list();
        for (const Obj& var : fields) {
          Obj v = value_si(var);
          if (!PyFloat_Check(v.get()) || !std::isfinite(to_float(v))) {
            show_error(self, N_("Enter numbers for the selection"));
            return none();
          }
          append(numbers, v);
        }
        Obj entry = dict();
        entry.set_item("name", name);
        entry.set_item("how", key);
        if (equals(key, "box")) entry.set_item("box", numbers);
        else entry.set_item("value", numbers[0]);
        self.setattr("result", entry);
        self.attr("destroy")();
        return none();
      },
      "Checks the name and the numbers the selection uses, and keeps the new entry.");
  c.finish();
}

// ---- FaceDialog -------------------------------------------------------------------------

// n of a set face_<n>: the digits after the first "_" up to the next "_" or the end.
long long face_number(const Obj& name) {
  std::string s = builtin("str")(name).as<std::string>();
  size_t start = s.find('_') + 1, end = s.find('_', start);
  return builtin("int")(str(s.substr(start, end == std::string::npos ? std::string::npos : end - start))).as<long long>();
}

void face_ok(const Obj& self) {
  gui::AppRef app = gui::AppRef::of(self);
  Obj chosen = self.attr("entities").attr("selected")();
  if (!chosen.truthy()) {
    show_error(self, N_("Select at least one face"));
    return;
  }
  Obj typed = text_of(self.attr("name"));
  if (!typed.attr("strip")().truthy()) {
    show_error(self, N_("Enter a name"));
    return;
  }
  typed = typed.attr("strip")();
  Obj name = safe_name(typed);
  if (refused_as_automatic(self, name)) return;
  std::set<long long> picked;
  for (const Obj& s : to_vector(chosen)) picked.insert(face_number(s));
  Obj g = app.project()["geometry"];
  if (!g.contains("names")) g.set_item("names", list());
  // A text typed before in this window names the boundary it named then.
  Obj typed_here = self.attr("_typed"), folded = typed.attr("lower")();
  const bool typed_before = typed_here.contains(folded);
  if (typed_before) name = typed_here[folded];
  Obj names = g["names"], same = none();
  for (const Obj& e : to_vector(names))
    if (equals(get(e, "how", none()), "faces") && safe_name(builtin("str")(get(e, "name", str("")))) == name) {
      same = e;
      break;
    }
  // The faces join a boundary only when its name was typed: another text that the rule makes
  // into the same name gets a name of its own.
  const bool same_name = typed_before || typed_as(typed, name);
  Obj said = none();
  if (!same_name && (!same.is_none() || builtin("set")(app.mesh().attr("sets")).contains(name))) {
    Obj own = unique_name(name, taken_names(app.project(), app.mesh()));
    said = gui::tr("'{typed}' makes the name '{name}', which another boundary has: these faces are named '{own}'.",
                   "typed"_a = typed, "name"_a = name, "own"_a = own);
    name = own;
    same = none();
  } else if (!(typed == name)) {
    said = gui::tr("These faces are named '{name}'.", "name"_a = name);
  }
  if (!same.is_none()) {
    std::set<long long> all = picked;
    for (const Obj& n : to_vector(get(same, "faces", list()))) all.insert(n.as<long long>());
    Obj faces = list();
    for (long long n : all) append(faces, integer(n));
    same.set_item("faces", faces);
  } else {
    if (builtin("list")(app.mesh().attr("sets")).contains(name)) {
      self.attr("err").attr("configure")(
          "text"_a = gui::tr("'{name}' is already used by another boundary: choose another", "name"_a = name));
      return;
    }
    Obj faces = list();
    for (long long n : picked) append(faces, integer(n));
    Obj entry = dict();
    entry.set_item("name", name);
    entry.set_item("how", "faces");
    entry.set_item("faces", faces);
    append(names, entry);
  }
  typed_here.set_item(folded, name);
  app.changed();
  app.apply_face_names();
  app.viewer().mesh(app.mesh(), "highlight"_a = list({name}));
  self.attr("name").attr("set")("");
  self.attr("err").attr("configure")("text"_a = "");
  self.attr("said").attr("configure")("text"_a = said.is_none() ? str("") : said);
  self.attr("entities").attr("fill")(self.attr("_names")());
}

void add_face_dialog(Module& m) {
  Class c(m, "FaceDialog", {m.attr("Dialog")}, "Pick numbered faces of the current mesh, see them highlighted, and name them.");
  c.def("__init__", "self, app", [](Args& a) -> Obj {
    Obj self = a.self();
    gui::AppRef app = a["app"];
    super(a).attr("__init__")(app.root(), gui::tr("Name faces"));
    self.setattr("app", app);
    Obj body = self.attr("body");
    gui::set_wrapped(ttk().attr("Label")(body, "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(460), "justify"_a = "left"),
                     str(gui::tr("Select faces in the list (Ctrl or Shift for several) or click them in the view "
                                 "(Ctrl-click to add). The selection is shown in orange.")))
        .attr("pack")("anchor"_a = "w");
    Obj entities = import("kelmora.gui.panels").attr("EntityList")(self, body, app, self.attr("_names")(), "height"_a = 14);
    self.setattr("entities", entities);
    Obj form = widgets().attr("Form")(body).attr("pack")("pady"_a = pad(8, 0));
    Obj name = tk().attr("StringVar")("value"_a = "");
    self.setattr("name", name);
    form.attr("entry")(gui::tr("Name for the selection"), name);
    self.setattr("err", form.attr("note")("", "style"_a = "Bad.TLabel"));
    // What the last naming made of the typed text, when it is not the text itself.
    self.setattr("said", form.attr("note")(""));
    self.setattr("_typed", dict());
    Obj row = ttk().attr("Frame")(body, "style"_a = "Panel.TFrame");
    row.attr("pack")("fill"_a = "x", "pady"_a = pad(0, 8));
    ttk().attr("Button")(row, "text"_a = gui::tr("Close"), "command"_a = call_later(self, "close")).attr("pack")("side"_a = "right");
    ttk().attr("Button")(row, "text"_a = gui::tr("Name selected faces"), "style"_a = "Primary.TButton",
                         "command"_a = call_later(self, "ok"))
        .attr("pack")("side"_a = "right", "padx"_a = pad(0, 6));
    gui::bind(self, "<Escape>", call_later(self, "close"));
    self.attr("protocol")("WM_DELETE_WINDOW", call_later(self, "close"));
    if (!entities.attr("rows").truthy()) show_error(self, N_("Every face already has a name."));
    self.attr("run")("modal"_a = false_());
    return none();
  });
  c.def(
      "_names", "self",
      [](Args& a) -> Obj {
        Obj out = list();
        for (const Obj& n : to_vector(gui::AppRef::of(a.self()).mesh().attr("facet_set_names")))
          if (builtin("str")(n).attr("startswith")("face_").truthy()) append(out, n);
        return out;
      },
      "The numbered face sets of the current mesh, in the mesh's order.");
  c.def_void(
      "ok", "self", face_ok,
      "Names the selected faces, applies the name to the mesh at once and shows it in orange.");
  c.def(
      "close", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        app.viewer().set_pick(none());
        self.attr("destroy")();
        // The step shown is saved first: what was typed in it while the dialog was open stays.
        app.show_step(app.step());
        return none();
      },
      "Switches picking off, closes, and shows the current step again.");
  c.finish();
}

}  // namespace

void add_naming(Module& m) {
  add_name_dialog(m);
  add_face_dialog(m);
  Obj cls = m.attr("GeometryPanel");
  add_method(m, cls, "add_name", "self", add_name, "Adds a boundary name by plane or box.");
  add_method(m, cls, "name_faces", "self", name_faces,
             "Saves the step and hands over to the main window's face naming.");
  add_method(m, cls, "remove_name", "self", remove_name,
             "Removes the selected extra name (a name by face numbers leaves the mesh at once).");
}

}  // namespace kx::panels
