// The Mesh step's dialogs, each making one record of project["mesh"] (lengths in metres):
// LocalDialog a local control (an element size on numbered faces, edges or points picked in
// a list linked to the view, or a number of elements along edges), BoxDialog a refinement
// box, RefineDialog a refinement near a named boundary. They refuse what is not a finite
// number with one line in their error note and stay open; they never touch the project.
#include <algorithm>
#include <cmath>
#include <optional>

#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {
namespace {

using gui::N_;

// A row of a choice list. The key is what the code compares and writes into the records; the label
// is the untranslated text, which pairs() translates when a dialog is built.
struct Pair {
  const char* key;
  const char* label;
};
const Pair kTypes[] = {{"size", N_("Element size near the selection")}, {"divisions", N_("Number of elements along edges")}};
const Pair kCats3[] = {{"faces", N_("Faces")}, {"edges", N_("Edges")}, {"points", N_("Points")}};
// In two dimensions the label "Edges" stands for the key "faces", so recat lists the face_<n>
// facet sets under it, and a size control made there has the kind "faces".
const Pair kCats2[] = {{"faces", N_("Edges")}, {"points", N_("Points")}};

// Builds the Python list of (key, translated label) tuples that _key searches later. The order of
// the array is kept, so entry 0 is the one a dialog shows first.
template <size_t N>
Obj pairs(const Pair (&rows)[N]) {
  Obj out = list();
  for (const Pair& r : rows) append(out, tuple({str(r.key), str(gui::tr(r.label))}));
  return out;
}
// The labels alone, in the same order as the pairs, for the value list of a combo box.
Obj second(const Obj& pairs_) {
  Obj out = list();
  for (const Obj& pr : to_vector(pairs_)) append(out, pr[1]);
  return out;
}

// tkinter unsets the Tcl variable when its StringVar object is collected, so the dialogs keep each
// one as an attribute for as long as the window is used.
Obj str_var(const Obj& value) { return tk().attr("StringVar")("value"_a = value); }

// A finite number, or nothing (a text field's value through _f, or a plain float() of it).
bool finite_number(const Obj& v) { return PyFloat_Check(v.get()) && std::isfinite(v.as<double>()); }

// Reads a field that has no unit. Python's float() does the parsing, so "1e3" gives 1000 and
// blanks around the number do no harm, while "nan" and "inf" parse but are turned away by the
// finite test.
std::optional<double> plain_number(const Obj& var) {
  std::string text = builtin("str")(var.attr("get")()).as<std::string>();
  Obj v;
  try {
    v = builtin("float")(str(text));
  } catch (const error_already_set&) {
    // A ValueError means the text is not a number and gives an empty result; any other Python
    // error goes on to the caller.
    if (!clear_error_if(PyExc_ValueError)) throw;
    return std::nullopt;
  }
  double d = v.as<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// The Gmsh number n of a set face_<n>, edge_<n> or point_<n> (the digits after the first
// "_" up to the next); nothing for a name that carries no such number.
std::optional<long long> set_number(const std::string& name) {
  size_t first = name.find('_');
  if (first == std::string::npos) return std::nullopt;
  size_t end = name.find('_', first + 1);
  // For "face_12_top" first is 4 and end is 7, so part is "12"; for "face_12" there is no second
  // "_" and the rest of the name is taken.
  std::string part = name.substr(first + 1, end == std::string::npos ? std::string::npos : end - first - 1);
  // Eighteen digits stay below 10^18, which fits in a long long, so the stoll below cannot
  // overflow.
  if (part.empty() || part.size() > 18) return std::nullopt;
  // stoll would accept a sign, leading blanks or trailing text; this loop lets nothing but plain
  // digits reach it, so "face_-3" has no number.
  for (char ch : part)
    if (ch < '0' || ch > '9') return std::nullopt;
  return std::stoll(part);
}

void error(const Obj& self, const std::string& text) { gui::set_wrapped(self.attr("err"), text); }

void stop_picking(const Obj& self) { gui::AppRef::of(self).viewer().set_pick(none()); }

}  // namespace

// Registers the three dialog classes on m. The base class Dialog is looked up on m right here, so
// it has to be defined there before this call.
void add_mesh_dialogs(Module& m) {
  Obj dialog_base = m.attr("Dialog");

  // ---- LocalDialog ---------------------------------------------------------------------
  Class local(m, "LocalDialog", {dialog_base}, "One local mesh control: a size near picked sets, or divisions along edges.");
  // Builds the window, then fills it through recat and retype, then waits. These two read
  // attributes set here (types, cats, entities, the rows, err), so they must not be called before
  // the widgets exist.
  local.def("__init__", "self, app", [](Args& a) -> Obj {
    Obj self = a.self();
    gui::AppRef app = a["app"];
    super(a).attr("__init__")(app.root(), gui::tr("Local mesh control"));
    self.setattr("app", app);
    Obj types = pairs(kTypes);
    self.setattr("types", types);
    // The variable holds the translated label that the combo box shows, not the key; recat, retype
    // and ok turn it back into a key with _key.
    self.setattr("type", str_var(types[0][1]));
    Obj cats = app.project()["dim"] == integer(3) ? pairs(kCats3) : pairs(kCats2);
    self.setattr("cats", cats);
    self.setattr("cat", str_var(cats[0][1]));
    Obj body = self.attr("body"), form = widgets().attr("Form")(body).attr("pack")();
    form.attr("combo")(gui::tr("Control"), self.attr("type"), second(types), "command"_a = call_later(self, "retype"));
    self.setattr("cat_box", form.attr("combo")(gui::tr("Apply to"), self.attr("cat"), second(cats),
                                               "command"_a = call_later(self, "recat")));
    gui::set_wrapped(ttk().attr("Label")(body, "style"_a = "Muted.TLabel", "wraplength"_a = gui::px(330), "justify"_a = "left"),
                     gui::tr("Select in the list or click in the view (Ctrl-click to add)."))
        .attr("pack")("anchor"_a = "w", "pady"_a = pad(6, 0));
    // The list starts empty; the recat call further down puts the first category's sets into it.
    self.setattr("entities", a.module().attr("EntityList")(self, body, app, list(), "height"_a = 10));
    Obj values = widgets().attr("Form")(body).attr("pack")("pady"_a = pad(8, 0));
    self.setattr("size", str_var(str("")));
    self.setattr("dist", str_var(str("")));
    self.setattr("n", str_var(str("10")));
    self.setattr("prog", str_var(str("1")));
    // The four value rows are kept as attributes because retype switches them on and off in pairs.
    self.setattr("size_row", values.attr("entry")(gui::tr("Element size"), self.attr("size"), "unit"_a = "length"));
    self.setattr("dist_row", values.attr("entry")(gui::tr("Grows to normal size over"), self.attr("dist"), "unit"_a = "length",
                                                  "tip"_a = gui::tr("Blank or 0: three times the element size.")));
    self.setattr("n_row", values.attr("entry")(gui::tr("Elements along each edge"), self.attr("n")));
    self.setattr("prog_row", values.attr("entry")(gui::tr("Growth ratio along the edge"), self.attr("prog"),
                                                  "tip"_a = gui::tr("1 for equal elements.")));
    self.setattr("err", values.attr("note")("", "style"_a = "Bad.TLabel"));
    self.attr("buttons")();
    // Closing the window and Escape both go through cancel, so that picking in the view does not
    // stay on after the dialog is gone.
    self.attr("protocol")("WM_DELETE_WINDOW", call_later(self, "cancel"));
    gui::bind(self, "<Escape>", call_later(self, "cancel"), false);
    self.attr("recat")();
    self.attr("retype")();
    // No grab: clicks in the view must reach the list. The constructor still returns only
    // once the dialog is closed.
    self.attr("run")("modal"_a = false_());
    self.attr("wait_window")(self);
    return none();
  });
  // Compares translated labels, so the labels within one list must differ from each other. Gives
  // None when no label matches.
  local.def(
      "_key", "self, pairs, label",
      [](Args& a) -> Obj {
        for (const Obj& pr : to_vector(a["pairs"]))
          if (pr[1] == a["label"]) return pr[0];
        return none();
      },
      "The key of the first (key, label) pair showing label.");
  // Maps the shown category to a key, takes the set names of the mesh that begin with that key's
  // prefix, and refills the list. Without a mesh the list becomes empty and the note says what to
  // do.
  local.def(
      "recat", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        Obj key = self.attr("_key")(self.attr("cats"), self.attr("cat").attr("get")());
        Obj mesh = gui::AppRef::of(self).mesh();
        const char* prefix = equals(key, "faces") ? "face_" : equals(key, "edges") ? "edge_" : "point_";
        Obj names = list();
        if (!mesh.is_none()) {
          // Faces are looked up among the facet sets; edges and points are both node sets, told
          // apart by their prefix alone.
          Obj all = mesh.attr(equals(key, "faces") ? "facet_set_names" : "node_set_names");
          for (const Obj& n : to_vector(all))
            if (builtin("str")(n).attr("startswith")(prefix).truthy()) append(names, n);
        }
        self.attr("entities").attr("fill")(names);
        // An empty text clears the note, so a message left from an earlier category or a refused
        // OK goes away once there are entities to choose.
        error(self, names.truthy() ? std::string()
                                   : gui::tr("No numbered entities of this kind in the mesh. In the Geometry step, choose "
                                             "one set per face and make edges and points selectable, then mesh again."));
        return none();
      },
      "Lists the numbered sets of the chosen category.");
  // Size controls use the size and distance rows, divisions the count and ratio rows. Divisions
  // also fix the category to edges, so the category box is locked meanwhile.
  local.def(
      "retype", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        bool divisions = equals(self.attr("_key")(self.attr("types"), self.attr("type").attr("get")()), "divisions");
        const char* on = "normal";
        const char* off = "disabled";
        for (const char* row : {"size_row", "dist_row"}) self.attr(row).attr("configure")("state"_a = divisions ? off : on);
        for (const char* row : {"n_row", "prog_row"}) self.attr(row).attr("configure")("state"_a = divisions ? on : off);
        if (divisions) {
          // The label "Edges" is in both category lists: it leads to the key "edges" and edge_<n>
          // in three dimensions, and to "faces" and face_<n> in two.
          self.attr("cat").attr("set")(gui::tr("Edges"));
          self.attr("cat_box").attr("configure")("state"_a = "disabled");
          // The category was set from code here, so the list is refilled directly to match it.
          self.attr("recat")();
        } else {
          // "readonly" lets the user choose from the list but not type, which keeps the text equal
          // to one of the labels _key knows. The category itself stays at "Edges" after a change
          // back from divisions.
          self.attr("cat_box").attr("configure")("state"_a = "readonly");
        }
        return none();
      },
      "Enables the fields of the chosen control type.");
  // Checks the selection first, then the set names, then the fields of the chosen type. Each
  // refusal returns before result is assigned, so a rejected OK leaves no partial record behind.
  local.def(
      "ok", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        Obj names = self.attr("entities").attr("selected")();
        if (!names.truthy()) {
          error(self, gui::tr("Select at least one entity"));
          return none();
        }
        std::vector<long long> numbers;
        for (const Obj& n : to_vector(names)) {
          std::string name = builtin("str")(n).as<std::string>();
          auto k = set_number(name);
          // recat filters by prefix alone, so a set such as "face_top" can be listed and chosen.
          // One such name refuses the whole selection rather than being skipped.
          if (!k) {
            error(self, format(gui::tr("'{name}' has no number: select numbered entities only"), "name"_a = name));
            return none();
          }
          numbers.push_back(*k);
        }
        // Sorting by number makes the tags independent of the order of selection: face_10 and
        // face_2 give 2, 10, where sorting the names as text would give 10, 2.
        std::sort(numbers.begin(), numbers.end());
        Obj tags = list();
        for (long long k : numbers) append(tags, integer(k));
        Obj cat = self.attr("_key")(self.attr("cats"), self.attr("cat").attr("get")());
        Obj record = dict();
        if (equals(self.attr("_key")(self.attr("types"), self.attr("type").attr("get")()), "divisions")) {
          auto count = plain_number(self.attr("n")), ratio = plain_number(self.attr("prog"));
          // The count is cut to its whole part before the test: 3.7 passes and is stored as 3,
          // while 0.9 becomes 0 and is refused.
          if (!count || !ratio || std::trunc(*count) < 1 || *ratio <= 0) {
            error(self, gui::tr("Enter a whole number of elements and a positive growth ratio"));
            return none();
          }
          record.set_item("type", str("divisions"));
          // Written out instead of using cat, because in two dimensions the category labelled
          // "Edges" has the key "faces".
          record.set_item("kind", str("edges"));
          record.set_item("tags", tags);
          // Python's int() makes the integer from the double, so a very large count does not
          // overflow a C++ integer type on the way.
          record.set_item("n", builtin("int")(floating(std::trunc(*count))));
          record.set_item("progression", floating(*ratio));
        } else {
          Obj f = a.module().attr("_f");
          Obj size = f(self.attr("size"));
          // A blank distance never reaches _f and is stored as 0.0. The record keeps that zero as
          // it is; the factor of three named in the tip is not applied here.
          Obj dist = builtin("str")(self.attr("dist").attr("get")()).attr("strip")().truthy() ? f(self.attr("dist"))
                                                                                                 : floating(0.0);
          // finite_number comes before each as<double>(), so a value that is not a Python float is
          // refused without being converted.
          if (!finite_number(size) || size.as<double>() <= 0 || !finite_number(dist) || dist.as<double>() < 0) {
            error(self, gui::tr("Enter a positive element size (and a distance that is not negative)"));
            return none();
          }
          record.set_item("type", str("size"));
          record.set_item("kind", cat);
          record.set_item("tags", tags);
          record.set_item("size", size);
          record.set_item("distance", dist);
        }
        // The result has to be in place before destroy, since destroying the window ends
        // wait_window in the constructor and hands control back to the caller.
        self.setattr("result", record);
        stop_picking(self);
        self.attr("destroy")();
        return none();
      },
      "Checks the input and makes the local control record.");
  // Leaves result untouched, so the caller finds the value it had before.
  local.def(
      "cancel", "self",
      [](Args& a) -> Obj {
        stop_picking(a.self());
        a.self().attr("destroy")();
        return none();
      },
      "Closes without a record, switching picking in the view off.");
  local.finish();

  // ---- BoxDialog -----------------------------------------------------------------------
  Class box(m, "BoxDialog", {dialog_base}, "A refinement box and the element size inside it.");
  // Lays out the fields and the note that ok writes to, and enters run last, once everything the
  // buttons need is there.
  box.def("__init__", "self, parent, dim", [](Args& a) -> Obj {
    Obj self = a.self();
    super(a).attr("__init__")(a["parent"], gui::tr("Refine inside a box"));
    Obj form = widgets().attr("Form")(self.attr("body")).attr("pack")();
    bool flat = a["dim"] == integer(2);
    Obj vars = list();
    // The order is minimum x, y, z, then maximum x, y, z. In two dimensions z goes from -1 to 1,
    // so the plane z = 0 lies inside the box and not on its side.
    for (const char* v : {"0", "0", flat ? "-1" : "0", "1", "1", "1"}) append(vars, str_var(str(v)));
    self.setattr("box", vars);
    form.attr("vector")(gui::tr("Box minimum (x y z)"), list({vars[0], vars[1], vars[2]}), "unit"_a = "length");
    form.attr("vector")(gui::tr("Box maximum (x y z)"), list({vars[3], vars[4], vars[5]}), "unit"_a = "length");
    self.setattr("size", str_var(str("")));
    form.attr("entry")(gui::tr("Element size inside"), self.attr("size"), "unit"_a = "length");
    self.setattr("err", form.attr("note")("", "style"_a = "Bad.TLabel"));
    self.attr("buttons")();
    self.attr("run")();
    return none();
  });
  // Reads all six corners and the size before judging them, and gives one message for whatever is
  // wrong.
  box.def(
      "ok", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), f = a.module().attr("_f");
        std::vector<Obj> v;
        for (const Obj& var : to_vector(self.attr("box"))) v.push_back(f(var));
        Obj size = f(self.attr("size"));
        bool valid = finite_number(size) && size.as<double>() > 0;
        for (const Obj& x : v) valid = valid && finite_number(x);
        // Compares each minimum with the maximum three places on, as v[2] = -1 with v[5] = 1.
        // Equal values are refused, so the box has a thickness in z even in two dimensions.
        // Testing valid in the loop keeps values that are not floats from being converted.
        for (int k = 0; valid && k < 3; ++k) valid = v[k].as<double>() < v[k + 3].as<double>();
        if (!valid) {
          error(self, gui::tr("Enter a box with minimum below maximum and a positive size"));
          return none();
        }
        Obj record = dict();
        record.set_item("box", list(v));
        record.set_item("size", size);
        self.setattr("result", record);
        self.attr("destroy")();
        return none();
      },
      "Checks the box and the size and makes the record.");
  box.finish();

  // ---- RefineDialog --------------------------------------------------------------------
  Class refine(m, "RefineDialog", {dialog_base}, "Smaller elements near one named boundary.");
  // With known names the boundary is chosen from a list that starts at the first one; with none, a
  // plain text field lets the user type it.
  refine.def("__init__", "self, parent, names", [](Args& a) -> Obj {
    Obj self = a.self(), names = list(to_vector(a["names"]));
    super(a).attr("__init__")(a["parent"], gui::tr("Refine near a boundary"));
    Obj form = widgets().attr("Form")(self.attr("body")).attr("pack")();
    self.setattr("name", str_var(names.truthy() ? names[0] : str("")));
    if (names.truthy()) form.attr("combo")(gui::tr("Boundary"), self.attr("name"), names);
    else form.attr("entry")(gui::tr("Boundary"), self.attr("name"));
    self.setattr("size", str_var(str("")));
    self.setattr("dist", str_var(str("")));
    form.attr("entry")(gui::tr("Element size there"), self.attr("size"), "unit"_a = "length");
    form.attr("entry")(gui::tr("Grows to normal size over"), self.attr("dist"), "unit"_a = "length");
    self.setattr("err", form.attr("note")("", "style"_a = "Bad.TLabel"));
    self.attr("buttons")();
    self.attr("run")();
    return none();
  });
  // The numbers are checked before the boundary, so with both wrong the message about the numbers
  // appears first.
  refine.def(
      "ok", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), f = a.module().attr("_f");
        Obj size = f(self.attr("size")), dist = f(self.attr("dist"));
        // The distance must be above zero here, unlike in LocalDialog, where blank or 0 is
        // accepted.
        if (!finite_number(size) || !finite_number(dist) || size.as<double>() <= 0 || dist.as<double>() <= 0) {
          error(self, gui::tr("Enter two positive numbers"));
          return none();
        }
        Obj text = self.attr("name").attr("get")();
        if (!builtin("str")(text).attr("strip")().truthy()) {
          error(self, gui::tr("Choose a boundary"));
          return none();
        }
        Obj record = dict();
        // The name passes through safe_name, so the record may hold a different spelling from the
        // text in the field.
        record.set_item("name", a.module().attr("safe_name")(text));
        record.set_item("size", size);
        record.set_item("distance", dist);
        self.setattr("result", record);
        self.attr("destroy")();
        return none();
      },
      "Checks the numbers and the boundary and makes the record.");
  refine.finish();
}

}  // namespace kx::panels
