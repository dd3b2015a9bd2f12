// The Geometry step's commands on its list of shapes, features and imported parts (add, edit,
// remove, move, add a feature, the tunnel, the solid preview, import), and the two dialogs of
// a single record: ShapeDialog (a primitive shape's name, operation and sizes) and
// ImportDialog (an imported CAD or STL part's name, operation, units and reading options).
// A dialog never changes the record it was given: on OK it holds a new one in `result`.
// Names are how patterns and mirrors find their source, so no two records share one.
#include <cmath>
#include <limits>

#include "panels.hpp"

using namespace kx::py;

namespace kx::panels {
namespace {

using gui::N_;

// Looked up at each call, not held in a static: importing a loaded module again only fetches it,
// and the dialog classes are then taken from it by name.
Obj M() { return import("kelmora.gui.panels"); }
Obj P() { return import("kelmora.gui.project"); }
// str() around get() gives the callers a Python string to strip, compare or parse, whatever type
// the variable hands back.
Obj text_of(const Obj& var) { return builtin("str")(var.attr("get")()); }
Obj msgbox() { return import("tkinter.messagebox"); }  // looked up at each call
// This is the project's own list, not a copy, so appending to it or setting an item alters the
// project. Callers fetch it again after a save or a dialog instead of trusting a reference taken
// before.
Obj feature_list(const Obj& panel) { return panel.attr("p")["geometry"]["features"]; }

// The position of `record` in `feats` by identity, or -1.
long long index_of(const Obj& feats, const Obj& record) {
  // Identity, not equality: two records with the same contents are still two records, and a
  // comparison by value would stop at the first of the twins.
  long long i = 0;
  for (const Obj& f : to_vector(feats)) {
    if (f.is(record)) return i;
    ++i;
  }
  return -1;
}

// The names of the records of `feats` other than `record` (none: all of them).
Obj other_names(const Obj& feats, const Obj& record) {
  // None as `record` leaves nobody out, since no record is None. A record without a name puts None
  // in the list, which no typed text equals.
  Obj out = list();
  for (const Obj& f : to_vector(feats))
    if (!f.is(record)) append(out, get(f, "name", none()));
  return out;
}

// Works because the rows are named by their index as text: a selected row "2" gives 2. With
// several rows selected the first counts, and an empty selection gives None.
Obj sel(const Obj& lb) {
  Obj chosen = lb.attr("selection")();
  if (!chosen.truthy()) return none();
  return builtin("int")(chosen[0]);
}

// Saves the panel, lets change() alter the project, records the undo step and shows the step again.
template <class F>
void commit(const Obj& self, F change) {
  // The order matters: the panel's fields are saved before the project is altered, and the undo
  // step is recorded once the change is in. refresh() comes last because it destroys this panel's
  // widgets, so nothing may read them after commit() returns.
  self.attr("save")();
  change();
  gui::AppRef::of(self).changed();
  self.attr("refresh")();
}

// Builds a default record, lets ShapeDialog turn it into a finished one and appends that. The
// default record itself never enters the project, so cancelling leaves the list as it was.
void add_shape(const Obj& self, const Obj& kind) {
  gui::AppRef app = gui::AppRef::of(self);
  Obj feats = feature_list(self);
  Obj rows = self.attr("_kinds")()[kind];
  // Counts the records of every kind, not just this one: with two records present, a new rectangle
  // is offered as "rectangle 3".
  long long n = feats.len();
  // "rectangle 1", as a name is written in running text; German writes its nouns capitalised
  // ("Rechteck 1").
  Obj label = gui::tr(P().attr("SHAPE_LABEL")[kind]);
  if (!equals(import("kelmora.gui.translations").attr("language")(), "de")) label = label.attr("lower")();
  Obj record = dict();
  // The number does not make the name unique. After "rectangle 1" is removed from a list of three,
  // n is 2 and "rectangle 3" is offered again; the dialog's check against `taken` is what refuses
  // it at OK.
  record.set_item("name", add(label, str(" " + std::to_string(n + 1))));
  record.set_item("kind", kind);
  // The first record has nothing to cut from, so it adds; "first" below makes the dialog offer no
  // other operation.
  record.set_item("op", n == 0 ? "add" : "cut");
  Obj params = dict();
  for (const Obj& row : to_vector(rows)) {
    std::vector<Obj> r = gui::unpack(row, 3);
    params.set_item(r[0], r[2]);
  }
  record.set_item("params", params);
  // The dialog runs inside its constructor, so `result` can be read as soon as the constructor
  // returns; None means it was not confirmed.
  Obj result = M().attr("ShapeDialog")(app.root(), record, rows, "first"_a = boolean(n == 0),
                                       "taken"_a = other_names(feats, none()))
                   .attr("result");
  if (result.is_none()) return;
  // The list is fetched inside the lambda, so it is the one that stands after commit() has saved
  // the panel.
  commit(self, [&] { append(feature_list(self), result); });
}

// Edits one record in one of three dialogs: that of the features module, ImportDialog for "cad"
// and "stl", or ShapeDialog for the rest. In each case put_back() is what places the result in the
// list.
void edit_shape(const Obj& self) {
  gui::AppRef app = gui::AppRef::of(self);
  Obj index = self.attr_or("_edit_index", none());
  // The given index serves once: it is cleared before anything can return early, so the next plain
  // edit goes by the selection again.
  self.setattr("_edit_index", none());
  if (index.is_none()) index = sel(self.attr("shapes"));
  if (index.is_none()) return;
  Obj feats = feature_list(self);
  long long i = index.as<long long>();
  // An index from outside or from an older list may no longer fit, so it is checked before the
  // list is read.
  if (i < 0 || i >= feats.len()) return;
  Obj record = feats[i], kind = get(record, "kind", none());
  Obj features = import("kelmora.gui.features");
  // Where the record stands now: the fillet and chamfer dialog leaves the main window usable,
  // so the list may have changed while a dialog was open. The result goes into the record it
  // was opened for, never into whatever now stands at the old place.
  auto put_back = [&](const Obj& result) -> bool {
    Obj now = feature_list(self);
    // Found again by identity: if the record was opened at row 2 and row 0 was removed meanwhile,
    // `at` is 1 and the result goes there.
    long long at = index_of(now, record);
    if (at < 0) {
      msgbox().attr("showinfo")(gui::tr("Edit"),
                                gui::tr("'{name}' was removed while its dialog was open: the changes are not kept.", "name"_a = get(record, "name", kind)),
                                "parent"_a = app.root());
      return false;
    }
    now.set_item(integer(at), result);
    return true;
  };
  if (features.attr("FEATURE_LABEL").contains(kind)) {
    self.attr("save")();
    Obj result = features.attr("edit")(app, record, index);
    // The undo step is recorded only when a result was really put into the list; the refresh below
    // happens either way, as the list may have changed under the dialog.
    if (!result.is_none() && put_back(result)) app.changed();
    self.attr("refresh")();
    return;
  }
  Obj result, up = none();
  // Imported parts are read again from the file named in their params, so this dialog needs the
  // path as well as the record.
  if (equals(kind, "cad") || equals(kind, "stl")) {
    Obj path = get(get(record, "params", dict()), "file", str(""));
    Obj dialog = M().attr("ImportDialog")(app, path, record, "first"_a = boolean(i == 0));
    result = dialog.attr("result");
    up = dialog.attr_or("up_axis", none());
  } else {
    Obj table = self.attr("_kinds")();
    // The table of kinds comes from the panel, and a project can hold a kind it does not list;
    // without a row table ShapeDialog would have no fields to show.
    if (!table.contains(kind)) {
      msgbox().attr("showinfo")(gui::tr("Edit"), gui::tr("This shape cannot be used here."), "parent"_a = app.root());
      return;
    }
    // `record` itself is left out of `taken`, or a shape could not keep its own name when only its
    // sizes are edited.
    result = M().attr("ShapeDialog")(app.root(), record, table[kind], "first"_a = boolean(i == 0),
                                     "taken"_a = other_names(feats, record))
                 .attr("result");
  }
  if (result.is_none()) return;
  self.attr("save")();
  if (!put_back(result)) {
    self.attr("refresh")();
    return;
  }
  // Written only after the record found its place, so an edit that was dropped does not turn the
  // part's up axis either.
  if (!up.is_none()) app.project()["geometry"].set_item("up", up);
  app.changed();
  self.attr("refresh")();
}

void remove_shape(const Obj& self) {
  // The selection is read before commit(), whose refresh destroys the list widget it is read from.
  Obj index = sel(self.attr("shapes"));
  if (index.is_none()) return;
  commit(self, [&] { feature_list(self).del_item(index); });
}

// Swaps the selected record with the one `d` places away and selects it again at its new place.
// For d of +1 or -1 this is a move by one row; a larger d would exchange two records, not shift
// those between.
void move(const Obj& self, long long d) {
  Obj index = sel(self.attr("shapes"));
  if (index.is_none()) return;
  long long i = index.as<long long>(), j = i + d;
  // Moving the first row up gives j = -1 and moving the last one down gives j = len; both do
  // nothing and record no undo step.
  if (j < 0 || j >= feature_list(self).len()) return;
  gui::AppRef app = gui::AppRef::of(self);
  // `app` was fetched before this, because the panel is rebuilt by the refresh in commit() and is
  // then reached through the app.
  commit(self, [&] {
    // Both records are held in `a` and `b` before either place is written, or the first write
    // would lose one of them.
    Obj feats = feature_list(self), a = feats[i], b = feats[j];
    feats.set_item(integer(i), b);
    feats.set_item(integer(j), a);
  });
  // The rebuilt panel's list, not this one's (destroyed by the refresh).
  Obj panel = app.panel_or(none());
  if (!panel.is_none() && !panel.attr_or("shapes", none()).is_none()) {
    Obj tree = panel.attr("shapes"), iid = str(std::to_string(j));
    // Tk raises an error when a row that does not exist is selected, so the row is looked for
    // first.
    if (tree.attr("exists")(iid).truthy()) {
      tree.attr("selection_set")(iid);
      tree.attr("see")(iid);
    }
  }
}

void add_feature(const Obj& self, const Obj& kind, const Obj& op) {
  gui::AppRef app = gui::AppRef::of(self);
  Obj p = self.attr("p");
  Obj feats = feature_list(self);
  // A record that modifies or repeats others needs something to work on, so it is refused while
  // the list is empty; other operations go on to their dialog.
  if (!feats.truthy() && (equals(op, "modify") || equals(op, "pattern"))) {
    msgbox().attr("showinfo")(gui::tr("Add feature"), gui::tr("Start with a shape or a sketch feature that adds material."),
                              "parent"_a = app.root());
    return;
  }
  self.attr("save")();
  Obj features = import("kelmora.gui.features");
  // The place the new record will have if it is appended to the list as it stands now; the
  // features dialog is given it as the record's index.
  Obj n = integer(feats.len());
  Obj record = features.attr("default_feature")(kind, op, p["dim"], n, feats);
  Obj result = features.attr("edit")(app, record, n);
  // The list is fetched anew for the append, since the main window stays usable while some feature
  // dialogs are open. A cancelled dialog adds nothing and records no undo step.
  if (!result.is_none()) {
    append(feature_list(self), result);
    app.changed();
  }
  self.attr("refresh")();
}

void open_tunnel(const Obj& self) {
  self.attr("save")();
  gui::AppRef app = gui::AppRef::of(self);
  Obj result = import("kelmora.gui.keltunnel").attr("TunnelDialog")(app).attr("result");
  // The result is only tested here, to decide whether an undo step is recorded; it is not stored
  // by this function.
  if (!result.is_none()) app.changed();
  self.attr("refresh")();
}

// Builds the part, measures it and meshes it coarsely in a "kelpreview_" folder, which is
// removed again once the mesh has been read.
Obj preview_mesh(const Obj& p) {
  Obj g = p["geometry"], dim = p["dim"], pf = import("kelmora.partfile");
  Obj geo = pf.attr("geometry_from_spec")(g, dim)[0];
  // An extruded part is measured as 2D: its element size then comes from the first two axes alone.
  long long d = pf.attr("extruded")(g, dim).truthy() ? 2 : dim.as<long long>();
  double inf = std::numeric_limits<double>::infinity();
  // The box starts inside out, so the first feature's box replaces it whole and later ones can
  // only widen it.
  double lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
  Obj copies = pf.attr("COPY_KINDS"), modifies = pf.attr("MODIFY_KINDS");
  for (const Obj& f : to_vector(get(g, "features", list()))) {
    Obj kind = get(f, "kind", none());
    // Only shapes that add material set the size. Cuts and intersections cannot make the part
    // larger, and copies and modifiers are passed over. A record without "op" counts as adding.
    if (copies.contains(kind) || modifies.contains(kind) || !equals(get(f, "op", str("add")), "add")) continue;
    Obj box = pf.attr("feature_bbox")(f, integer(d));
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], to_float(box[0][k]));
      hi[k] = std::max(hi[k], to_float(box[1][k]));
    }
  }
  double extent = -inf;
  // The longest side of the joint box decides: boxes from 0 to 2 and from 1 to 5 along x give an
  // extent of 5, and so an element size of 0.2.
  for (long long k = 0; k < d; ++k) extent = std::max(extent, hi[k] - lo[k]);
  double size = extent / 25.0;  // not positive when no feature adds material: the mesh refuses it
  Obj folder = work_folder("kelpreview_");
  Obj rmtree = import("shutil").attr("rmtree");
  try {
    // The element follows the project's dim, not `d`: an extruded 3D part is measured in its plane
    // but still meshed as a solid.
    Obj mesh = geo.attr("mesh")(floating(size), "element"_a = dim == integer(3) ? "tet4" : "tri3", "keep"_a = folder,
                                "optimise"_a = false_());
    rmtree(folder, "ignore_errors"_a = true_());
    return mesh;
  } catch (...) {
    // Runs quietly so that trouble while tidying up cannot replace the error that made the mesh
    // fail, which is the one the user is shown.
    quietly([&] { rmtree(folder, "ignore_errors"_a = true_()); });
    throw;
  }
}

// Declared ahead because solid_preview() comes before the definition. The default for `label`
// stands here and may not be repeated there.
Obj read_in_background(const gui::AppRef& app, const Obj& file, const Obj& call, Obj stop, const Obj& label = none());

void solid_preview(const Obj& self) {
  // Saved before the project is copied, so that the preview shows what the panel's fields hold
  // now.
  self.attr("save")();
  gui::AppRef app = gui::AppRef::of(self);
  Obj root = app.root();
  // Meshed by gmsh off the Tk thread, from a copy of the project: Stop, Escape or quitting end it.
  Obj p = import("copy").attr("deepcopy")(self.attr("p"));
  // The lambda keeps its own reference to the copy, which the worker thread needs for as long as
  // it runs; the user can go on editing the project meanwhile without changing what is meshed.
  Obj build = gui::callable([p](const std::vector<Obj>&) -> Obj { return preview_mesh(p); }, "preview_mesh");
  // The label has no {file} place, so the file name is left empty; "{s}" is filled with the
  // seconds as the build runs.
  Obj out = read_in_background(app, str(""), build, none(), str(gui::tr("Building the solid preview ... {s} s")));
  // Looked at before "error": a run that is stopped can leave an error text as well, and the user
  // who stopped it need not be told of a failure.
  if (out["stopped"].truthy()) return;
  if (out.contains("error")) {
    msgbox().attr("showerror")(gui::tr("Solid preview"),
                               add(str(gui::tr("The shape could not be built:") + "\n\n"), gui::library_text(out["error"])),
                               "parent"_a = root);
    return;
  }
  Obj mesh = out["value"];
  app.viewer().mesh(mesh,
                                  "title"_a = gui::tr("Solid preview (coarse surface mesh; use Mesh for the analysis mesh)"));
}

void import_file(const Obj& self) {
  gui::AppRef app = gui::AppRef::of(self);
  Obj kw = dict();
  kw.set_item("parent", app.root());
  kw.set_item("title", gui::tr("Import geometry"));
  kw.set_item("filetypes", M().attr("file_types")(M().attr("IMPORT_TYPES")));
  Obj last = get(app.settings(), "last_dir", str(""));
  // The setting is used only if it is a non-empty string; a settings value of another type is left
  // out and the file dialog chooses its own folder.
  if (PyUnicode_Check(last.get()) && last.truthy()) kw.set_item("initialdir", last);
  Obj path = import("tkinter.filedialog").attr("askopenfilename")(starstar(kw));
  // A cancelled file dialog gives an empty value, which is not truthy, and nothing is imported.
  if (path.truthy()) app.import_geometry(path);
}

// ---- the dialogs ------------------------------------------------------------------------

struct OpRow {
  // `key` is what a record stores and is never translated; `label` is translated each time it is
  // shown.
  const char* key;
  const char* label;
};
// "add" must stay first: op_pairs() stops after it for a first record, and both dialogs fall back
// on ops[0].
const OpRow kOps[] = {{"add", N_("add")}, {"cut", N_("cut")}, {"intersect", N_("intersect")}};

// [(key, translated label)] of the offered operations: "add" alone for a first record.
Obj op_pairs(bool add_only) {
  Obj out = list();
  for (const OpRow& o : kOps) {
    append(out, tuple({str(o.key), str(gui::tr(o.label))}));
    if (add_only) break;
  }
  return out;
}

// The operation row: the label of the record's operation when offered, else that of "add".
Obj op_row(const Obj& form, const Obj& record, const Obj& ops) {
  Obj op = record.is_none() ? str("add") : get(record, "op", str("add"));
  // A record that cuts but now stands first is offered "add" alone, so "add" is shown, and OK then
  // stores "add". key_for() in the dialogs' ok turns the shown label back into its key.
  Obj shown = label_for(ops, op, ops[0][1]);
  Obj var = tk().attr("StringVar")("value"_a = shown);
  Obj labels = list();
  for (const Obj& pair : to_vector(ops)) append(labels, pair[1]);
  form.attr("combo")(gui::tr("Operation"), var, labels,
                     "tip"_a = gui::tr("add: join to the body; cut: remove from it; intersect: keep the overlap."));
  return var;
}

using kx::gui::show_error;
// Whether a typed feature name is refused, said in the dialog: one holding a line end or a
// bidirectional control, or the name of another feature.
bool name_refused(const Obj& self, const Obj& taken, const Obj& name) {
  if (const std::string why = gui::name_refusal(name); !why.empty()) {
    show_error(self, str(why));
    return true;
  }
  // Compared exactly, so "Hole" and "hole" are two different names.
  if (!taken.contains(name)) return false;
  show_error(self, gui::tr("Another feature is already called '{name}'", "name"_a = name));
  return true;
}

// Each row of `spec` is (key, label, default). __init__ makes one text variable per row, keyed in
// `vars`, and ok reads them back by the same rows, so the two must go through `spec` alike.
void add_shape_dialog(Module& m) {
  Class c(m, "ShapeDialog", {m.attr("Dialog")}, "The name, operation and sizes of one primitive shape.");
  c.def("__init__", "self, parent, feature, spec, first=False, taken=()", [](Args& a) -> Obj {
    Obj self = a.self(), f = a["feature"], spec = a["spec"];
    Obj kind = get(f, "kind", str(""));
    Obj labels = P().attr("SHAPE_LABEL");
    Obj title = gui::tr(labels.contains(kind) ? labels[kind] : kind);
    super(a).attr("__init__")(a["parent"], title);
    self.setattr("feature", f);
    self.setattr("spec", spec);
    // A copy taken when the dialog opens, so it does not follow names changed in the project while
    // the dialog is up.
    self.setattr("taken", builtin("list")(a["taken"]));
    Obj form = widgets().attr("Form")(self.attr("body")).attr("pack")();
    Obj name = tk().attr("StringVar")("value"_a = get(f, "name", str("")));
    self.setattr("name", name);
    form.attr("entry")(gui::tr("Name"), name, "tip"_a = gui::tr("Cut shapes give their name to the surface they leave behind."));
    Obj ops = op_pairs(a["first"].truthy());
    self.setattr("ops", ops);
    self.setattr("op", op_row(form, f, ops));
    Obj params = get(f, "params", dict()), vars = dict(), s = M().attr("_s");
    // The default of get() covers a record without "params"; one that holds None there needs this
    // line, or the lookups below would fail.
    if (params.is_none()) params = dict();
    Obj system = widgets().attr("units")();
    for (const Obj& row : to_vector(spec)) {
      std::vector<Obj> r = gui::unpack(row, 3);
      // A size the record lacks is shown with the row's default, so a record that misses a key can
      // still be opened and is complete after OK.
      Obj value = params.contains(r[0]) ? params[r[0]] : r[2];
      Obj var;
      // Points are a list of coordinates in one text field, with converters of their own and the
      // length unit written into the label; the other rows are single numbers.
      if (equals(r[0], "points")) {
        var = tk().attr("StringVar")("value"_a = M().attr("_points_to_display")(value));
        Obj label = add(gui::tr(r[1]), add(str(" ("), add(system.attr("unit")("length"), str(")"))));
        form.attr("entry")(label, var, "width"_a = 22);
      } else {
        var = tk().attr("StringVar")("value"_a = s(value));
        form.attr("entry")(gui::tr(r[1]), var, "length");
      }
      vars.set_item(r[0], var);
    }
    self.setattr("vars", vars);
    self.setattr("err", form.attr("note")("", "style"_a = "Bad.TLabel"));
    self.attr("buttons")();
    // Does not return until the dialog is closed, so every attribute that ok reads has to be set
    // above this line.
    self.attr("run")();
    return none();
  });
  c.def(
      "ok", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), vars = self.attr("vars"), params = dict(), Mod = M();
        Obj positive = P().attr("POSITIVE"), non_negative = P().attr("NON_NEGATIVE");
        // Stops at the first bad field with the dialog still open. The record is put together only
        // after the whole loop has passed, so no half-checked sizes reach the caller.
        for (const Obj& row : to_vector(self.attr("spec"))) {
          std::vector<Obj> r = gui::unpack(row, 3);
          Obj key = r[0], var = vars[key], label = gui::tr(r[1]);
          if (equals(key, "points")) {
            try {
              params.set_item(key, Mod.attr("_points_to_si")(text_of(var).attr("strip")()));
            } catch (const error_already_set&) {
              // Only a ValueError is a fault of the typed text and is shown; any other error is
              // thrown on, not passed off as a typing mistake.
              Obj e = take_error_if(PyExc_ValueError);
              if (e.is_null()) throw;
              show_error(self, str(gui::error_text(e)));
              return none();
            }
            continue;
          }
          Obj v = widgets().attr("value_si")(var);
          // A value that is not a float could not be read as a number; the finite test also turns
          // away infinity and NaN, which are floats. For those the typed text is shown in the
          // message.
          if (!PyFloat_Check(v.get()) || !std::isfinite(to_float(v))) {
            Obj shown = PyFloat_Check(v.get()) ? text_of(var).attr("strip")() : v;
            show_error(self, gui::not_a_number(label, shown));
            return none();
          }
          double x = to_float(v);
          // Zero is refused for keys in POSITIVE and allowed for those in NON_NEGATIVE. A key in
          // neither set may be negative, as a coordinate can be.
          if (positive.contains(key) && x <= 0) {
            show_error(self, gui::tr("{name}: must be greater than zero", "name"_a = label));
            return none();
          }
          if (non_negative.contains(key) && x < 0) {
            show_error(self, gui::tr("{name}: cannot be negative", "name"_a = label));
            return none();
          }
          // Lengths and places past 1000 km are no part (the project checks say the same).
          Obj P = import("kelmora.gui.project");
          // Measured without its sign, so a place far out on the negative side is refused just as
          // one on the positive side.
          if (std::fabs(x) > to_float(P.attr("LONGEST"))) {
            show_error(self, gui::tr("{name}: must be at most {limit}", "name"_a = label,
                                     "limit"_a = P.attr("length_text")(P.attr("LONGEST"))));
            return none();
          }
          params.set_item(key, v);
        }
        Obj f = self.attr("feature");
        Obj name = gui::typed_name(text_of(self.attr("name")));
        // An empty name becomes the kind, and that is checked too: a second unnamed shape of the
        // same kind is refused, not given a name twice.
        if (!name.truthy()) name = get(f, "kind", str(""));
        if (name_refused(self, self.attr("taken"), name)) return none();
        Obj ops = self.attr("ops");
        // A new dict, with `f` left untouched: edit_shape() finds the old record by identity, and
        // a cancelled dialog has nothing to undo.
        Obj record = dict();
        record.set_item("name", name);
        record.set_item("kind", get(f, "kind", str("")));
        record.set_item("op", key_for(ops, text_of(self.attr("op")), ops[0][0]));
        record.set_item("params", params);
        // Set before the window is destroyed; it is an attribute of the Python object and can
        // still be read by the caller afterwards.
        self.setattr("result", record);
        self.attr("destroy")();
        return none();
      },
      "Checks every field (the first fault is shown) and keeps the new record.");
  c.finish();
}

// Reads a part with gmsh on a worker thread (design.background) while this thread keeps the
// window painting and answering: call() runs there with `stop` as its gmsh runs' stop event
// (geometry.stop_on), so Stop, Escape, closing the dialog and quitting end its gmsh within
// 0.1 s. The app holds the event as `read_run` (and the thread as `read_thread`) while the
// read runs, which makes it busy; its status line counts the seconds.
Obj read_in_background(const gui::AppRef& app, const Obj& file, const Obj& call, Obj stop, const Obj& label) {
  // A caller that must be able to stop the read itself passes its own event; otherwise one is made
  // here and reached through the app's read_run.
  if (stop.is_none()) stop = import("threading").attr("Event")();
  // Shared by both threads: the worker puts in "value" or "error", and this thread adds "stopped"
  // after the wait is over.
  Obj outcome = dict();
  Obj target = gui::callable(
      [stop, call, outcome](const std::vector<Obj>&) -> Obj {
        Obj geometry = import("kelmora.geometry");
        // Set inside the worker, around the call, and taken back after success and failure alike,
        // so that later work does not keep listening to an old event.
        geometry.attr("stop_on")(stop);
        try {
          outcome.set_item("value", call());
        } catch (...) {
          // An exception cannot cross from the worker to the waiting thread, so its text is kept
          // as the outcome; callers test for "error" before they take "value".
          outcome.set_item("error", str(gui::caught_text(gui::ErrorForm::as_raised)));
        }
        geometry.attr("stop_on")(none());
        return none();
      },
      "read_work");
  Obj root = app.root();
  Obj thread;
  try {
    thread = import("kelmora.gui.design").attr("background")(target);
  } catch (...) {
    // The thread never started, so nothing has been marked busy yet and there is nothing to
    // settle: the failure is returned like one from the call itself.
    outcome.set_item("error", str(gui::caught_text(gui::ErrorForm::as_raised)));
    outcome.set_item("stopped", false_());
    return outcome;
  }
  app.set_read_run(stop);
  app.set_read_thread(thread);
  // The status bar and the Solve step say the read (a window without them is told nothing).
  auto sync_running = [&] {
    // tcl_guard takes the case that the window is destroyed while the read runs; the settling
    // below has to finish even then.
    if (app.has_sync_running()) gui::tcl_guard([&] { app.sync_running(); });
  };
  auto hint = [&](const Obj& text) {
    if (app.has_hint()) gui::tcl_guard([&] { app.hint(text); });
  };
  sync_running();
  gui::tcl_guard([&] { root.attr("configure")("cursor"_a = "watch"); });
  Obj clock = import("time").attr("monotonic"), sleep = import("time").attr("sleep");
  const double t0 = to_float(clock());
  // No second has been shown yet, so the first pass writes the text with 0.
  long long said = -1;
  auto settle = [&] {
    // After a normal end the thread is dead and the event is left alone. If the loop was left
    // early, the event is set here to end the call, and the join waits at most 10 seconds so that
    // quitting cannot hang for good.
    if (thread.attr("is_alive")().truthy()) {
      stop.attr("set")();
      thread.attr("join")(10.0);
    }
    app.set_read_run(none());
    app.set_read_thread(none());
    gui::tcl_guard([&] { root.attr("configure")("cursor"_a = ""); });
    hint(str(""));
    sync_running();
  };
  try {
    while (thread.attr("is_alive")().truthy()) {
      const long long s = static_cast<long long>(to_float(clock()) - t0);
      // The loop turns up to about 50 times a second, but the text is written only when the whole
      // second changes: 2.98 and 2.50 both count as 2.
      if (s != said) {
        said = s;
        Obj text = label.is_none() ? str(gui::tr("Reading {file} ... {s} s")) : label;
      // format() ignores names the text does not use, so a label without {file} works with the
      // same call.
      hint(text.attr("format")("file"_a = file, "s"_a = s));
      }
      // The window gone (the program ends): the read is ended and waited for below.
      if (!gui::tcl_guard([&] { root.attr("update")(); })) break;
      // Keeps the loop from taking a full processor, and time.sleep lets the worker thread run
      // Python code meanwhile.
      sleep(0.02);
    }
  } catch (...) {
    // Whatever an event handler raised through this loop, the read ends with it and the
    // window is not left busy.
    quietly(settle);
    throw;
  }
  settle();
  // Read after settle(), so a read ended because the window went away counts as stopped too. It
  // can be true beside a "value", when the event was set just as the call finished.
  outcome.set_item("stopped", boolean(stop.attr("is_set")().truthy()));
  return outcome;
}

// The sizes outside which an imported part is said before it is used (metres across).
constexpr double kLargestPart = 10.0, kSmallestPart = 0.001;

void add_import_dialog(Module& m) {
  Class c(m, "ImportDialog", {m.attr("Dialog")}, "The name, operation, units and reading options of an imported part.");
  c.def("__init__", "self, app, path, feature=None, first=False", [](Args& a) -> Obj {
    Obj self = a.self();
    gui::AppRef app = a["app"];
    Obj path = a["path"], f = a["feature"];
    Obj osp = import("os.path");
    Obj base = osp.attr("basename")(path);
    // In lower case, so "PART.STL" is treated as an STL file.
    Obj ext = osp.attr("splitext")(path)[1].attr("lower")();
    super(a).attr("__init__")(app.root(), gui::tr("Import {file}", "file"_a = base));
    self.setattr("app", app);
    self.setattr("path", path);
    self.setattr("feature", f);
    bool stl = equals(ext, ".stl");
    bool step_like = equals(ext, ".step") || equals(ext, ".stp") || equals(ext, ".iges") || equals(ext, ".igs");
    self.setattr("stl", boolean(stl));
    self.setattr("step_like", boolean(step_like));
    // For a new part this is empty, and each option below takes its default; for an edited one the
    // fields open with the stored options.
    Obj q = f.is_none() ? dict() : builtin("dict")(get(f, "params", dict()));
    Obj form = widgets().attr("Form")(self.attr("body")).attr("pack")();
    form.attr("note")(path, "wrap"_a = 380);
    Obj stem = osp.attr("splitext")(base)[0];
    Obj name = tk().attr("StringVar")("value"_a = f.is_none() ? stem : get(f, "name", stem));
    self.setattr("name", name);
    form.attr("entry")(gui::tr("Name"), name, "tip"_a = gui::tr("Cut parts give their name to the surface they leave behind."));
    // An STL part can only add, wherever it stands in the list.
    Obj ops = op_pairs(a["first"].truthy() || stl);
    self.setattr("ops", ops);
    self.setattr("op", op_row(form, f, ops));
    Obj units;
    if (step_like) {
      // There is no unit field in this case, but the variable exists all the same, so ok reads
      // `units` in one way for every file type.
      units = tk().attr("StringVar")("value"_a = "auto");
      form.attr("note")(gui::tr("Units: read from the file and converted to metres."));
    } else {
      Obj stored = get(q, "units", none());
      // A unit stored with the record comes first, then the interface's length unit if the
      // geometry module knows it, and last "mm" for STL or "m" for other files.
      bool given = !stored.is_none() && !equals(stored, "auto");
      // A file's plain numbers are first taken in the unit the interface shows lengths in.
      Obj shown = widgets().attr("units")().attr("unit")("length");
      Obj table = import("kelmora.geometry").attr("UNITS");
      Obj fallback = table.contains(shown) ? shown : str(stl ? "mm" : "m");
      units = tk().attr("StringVar")("value"_a = given ? stored : fallback);
      form.attr("combo")(gui::tr("Units in the file"), units, builtin("list")(import("kelmora.geometry").attr("UNITS")),
                         "tip"_a = gui::tr("STL and BREP files store plain numbers; say which unit they are in."));
    }
    self.setattr("units", units);
    Obj s = M().attr("_s");
    Obj scale = tk().attr("StringVar")("value"_a = s(get(q, "scale", floating(1.0))));
    self.setattr("scale", scale);
    form.attr("entry")(gui::tr("Extra scale factor"), scale, "tip"_a = gui::tr("1 keeps the size. Applied after the unit conversion."));
    // A 3D part stands on an axis, which the file does not say: the part's automatic
    // boundary names and its default gravity follow the one chosen.
    Obj up = none();
    // In 2D `up` stays None, and ok then leaves up_axis as None, which tells edit_shape() not to
    // touch the project's up axis.
    if (app.project()["dim"] == integer(3)) {
      const bool z = import("kelmora.partfile").attr("z_up")(app.project()["geometry"]).truthy();
      up = tk().attr("StringVar")("value"_a = z ? "z" : "y");
      form.attr("combo")(gui::tr("Up axis"), up, list({str("y"), str("z")}),
                         "tip"_a = gui::tr("The axis the part stands on: the automatic boundary names (bottom, top) "
                                           "and the direction of gravity follow it."));
    }
    self.setattr("up", up);
    self.setattr("up_axis", none());
    // `angle` and `remesh` exist only for STL and `heal` only for the others; ok splits on the
    // same flag and would fail on a missing attribute if the two went apart.
    if (stl) {
      Obj angle = tk().attr("StringVar")("value"_a = s(get(q, "angle", floating(40.0))));
      self.setattr("angle", angle);
      form.attr("entry")(gui::tr("Feature angle"), angle, "\u00b0",
                         "tip"_a = gui::tr("Faces are split where neighbouring triangles meet at a sharper angle than this."));
      Obj remesh = tk().attr("BooleanVar")("value"_a = boolean(get(q, "remesh", true_()).truthy()));
      self.setattr("remesh", remesh);
      form.attr("check")(gui::tr("Remesh the surface at the chosen element size"), remesh,
                         "tip"_a = gui::tr("Off: the STL triangles themselves become the surface mesh (exact shape, but "
                                           "their size and quality decide the mesh)."));
    } else {
      Obj heal = tk().attr("BooleanVar")("value"_a = boolean(get(q, "heal", true_()).truthy()));
      self.setattr("heal", heal);
      form.attr("check")(gui::tr("Repair small edges and faces, sew faces into solids"), heal);
    }
    self.setattr("err", form.attr("note")("", "style"_a = "Bad.TLabel", "wrap"_a = 380));
    // Holds the stop event while a read runs and None otherwise, so it is both the way to end the
    // read and the sign that one is under way.
    self.setattr("_reading", none());
    // Cancel, Escape or the window closed while the file is read end the read's gmsh.
    gui::bind(self, "<Destroy>", gui::method_caller(self, "_stop_reading"));
    self.attr("buttons")();
    self.attr("run")();
    return none();
  });
  c.def(
      "_stop_reading", "self, event=None",
      [](Args& a) -> Obj {
        Obj stop = a.self().attr_or("_reading", none());
        // Setting an event that is already set changes nothing, so it does not matter if this is
        // called more than once.
        if (!stop.is_none()) stop.attr("set")();
        return none();
      },
      "Ends the read of the file, when one runs.");
  c.def(
      "ok", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        gui::AppRef app = gui::AppRef::of(self);
        // False means the text is no number. "nan" and "inf" do parse as floats, so the callers
        // test for those themselves.
        auto number = [](const Obj& var, double& out) -> bool {
          try {
            out = to_float(builtin("float")(text_of(var)));
            return true;
          } catch (const error_already_set&) {
            if (!clear_error_if({PyExc_ValueError, PyExc_TypeError})) throw;
            return false;
          }
        };
        double scale = 0;
        // Written as !(scale > 0) so that NaN, which compares false with everything, is refused
        // along with zero and negative numbers.
        if (!number(self.attr("scale"), scale) || !(scale > 0) || !std::isfinite(scale)) {
          show_error(self, str(gui::tr("The scale factor must be a positive number")));
          return none();
        }
        Obj kw = dict();
        kw.set_item("units", text_of(self.attr("units")));
        kw.set_item("scale", floating(scale));
        if (self.attr("stl").truthy()) {
          double angle = 0;
          if (!number(self.attr("angle"), angle) || !std::isfinite(angle)) {
            show_error(self, str(gui::tr("The feature angle must be a number of degrees")));
            return none();
          }
          kw.set_item("angle", floating(angle));
          kw.set_item("remesh", boolean(self.attr("remesh").attr("get")().truthy()));
        } else {
          kw.set_item("heal", boolean(self.attr("heal").attr("get")().truthy()));
        }
        Obj path = self.attr("path"), osp = import("os.path");
        Obj typed = gui::typed_name(text_of(self.attr("name")));
        Obj name = typed.truthy() ? typed : osp.attr("splitext")(osp.attr("basename")(path))[0];
        Obj feats = get(app.project()["geometry"], "features", list());
        // Checked before the file is read, so a name clash is told at once and not after a long
        // read. An edited part's own record is left out; for a new part `feature` is None and all
        // names count.
        if (name_refused(self, other_names(feats, self.attr("feature")), name)) return none();
        kw.set_item("name", typed.truthy() ? typed : none());
        if (!self.attr_or("_reading", none()).is_none()) return none();  // OK again while it reads
        show_error(self, str(gui::tr("Reading the file ...")));
        self.attr("configure")("cursor"_a = "watch");
        // Made here, not in read_in_background(), so that _stop_reading can set it when the dialog
        // is closed.
        Obj stop = import("threading").attr("Event")();
        self.setattr("_reading", stop);
        // Every field has been read into `kw` by now, on the Tk thread. The worker gets a call
        // that needs no arguments and no widget.
        Obj read = import("functools").attr("partial")(import("kelmora.partfile").attr("import_feature"), path,
                                                       app.project()["dim"], starstar(kw));
        Obj out = read_in_background(app, osp.attr("basename")(path), read, stop);
        // Cleared before any of the returns below, or every later OK would be taken for one
        // pressed during a read.
        self.setattr("_reading", none());
        // Cancel, Escape or closing the dialog while it read: the read ended with it.
        bool open = false;
        // The dialog may have been destroyed by an event handled during the read. If even asking
        // fails, `open` stays false and no widget is touched below.
        gui::tcl_guard([&] { open = self.attr("winfo_exists")().truthy(); });
        if (out["stopped"].truthy() || !open) {
          if (open) {
            self.attr("configure")("cursor"_a = "");
            show_error(self, gui::tr("Reading {file} stopped.", "file"_a = osp.attr("basename")(path)));
          }
          return none();
        }
        self.attr("configure")("cursor"_a = "");
        if (out.contains("error")) {
          show_error(self, gui::library_text(out["error"]));
          return none();
        }
        Obj record = out["value"];
        // A repair that changed the part's size is said, and the part is taken unrepaired at
        // the next OK.
        if (kw.contains("heal") && kw["heal"].truthy() && !get(record["params"], "heal", boolean(true)).truthy()) {
          // With the box unticked the next OK passes heal as false, so this branch is not taken a
          // second time and the unrepaired part goes through.
          self.attr("heal").attr("set")(false);
          show_error(self, str(gui::tr("Repairing the part changed its size, so it is taken as its file holds it, "
                                       "unrepaired. Press OK to import it so.")));
          return none();
        }
        // A part far larger or smaller than parts are is most often read in the wrong unit:
        // its size is said first, and a second OK with the same options takes it as it is.
        Obj bbox = get(record["params"], "bbox", none());
        // Six numbers, the three low corners and then the three high ones; a record without such a
        // box is taken without the size question.
        if (!bbox.is_none() && bbox.len() == 6) {
          double across = 0;
          // The longest side counts: a box from (0, 0, 0) to (0.2, 0.05, 12) is 12 m across and is
          // asked about.
          for (int k = 0; k < 3; ++k) across = std::max(across, to_float(bbox[k + 3]) - to_float(bbox[k]));
          // The question is remembered for this unit and scale only. If either is changed and the
          // part is still out of range, it is asked again; 50 m read in "m" becomes 0.05 m in "mm"
          // and passes without a question.
          Obj asked = tuple({kw["units"], kw["scale"]});
          if ((across > kLargestPart || across < kSmallestPart) && self.attr_or("_size_said", none()) != asked) {
            self.setattr("_size_said", asked);
            Obj size = widgets().attr("units")().attr("fmt")(floating(across), "length");
            const char* text = across > kLargestPart
                                   ? N_("The part is {size} across, more than 10 m. Check the units in the file and the "
                                        "scale factor; press OK again to use it at this size.")
                                   : N_("The part is {size} across, less than 1 mm. Check the units in the file and the "
                                        "scale factor; press OK again to use it at this size.");
            show_error(self, gui::tr(str(text), "size"_a = size));
            return none();
          }
        }
        Obj ops = self.attr("ops");
        // The operation is not part of the read, so it is added here from the shown label, with
        // "add" if the label is not found.
        record.set_item("op", key_for(ops, text_of(self.attr("op")), ops[0][0]));
        self.setattr("result", record);
        Obj up = self.attr("up");
        // Set only on this last path, so a dialog that was cancelled leaves up_axis None.
        if (!up.is_none()) self.setattr("up_axis", text_of(up));
        self.attr("destroy")();
        return none();
      },
      "Reads and measures the file with the chosen options and keeps the new record, and in\n"
      "up_axis the axis the part stands on ('y' or 'z'; None in 2D); a part over 10 m or under\n"
      "1 mm across is said first and taken at the second OK.");
  c.finish();
}

}  // namespace

void add_shapes(Module& m) {
  m.def(
      "read_in_background", "app, file, call, stop=None, label=None",
      [](Args& a) { return read_in_background(a["app"], a["file"], a["call"], a["stop"], a["label"]); },
      "Runs call() (a read of the part `file` by gmsh) on a worker thread while the window keeps\n"
      "painting and answering, and returns {'value': what it returned} or {'error': its text},\n"
      "with 'stopped': whether its stop event (stop, or a new one) was set. While it runs the app\n"
      "holds the event as read_run, which Stop, Escape and quitting set, and its status line\n"
      "counts the seconds (label: the status text in place of \"Reading {file} ... {s} s\").");
  // Both dialogs take m's "Dialog" as their base, so that class must be in the module before this
  // runs.
  add_shape_dialog(m);
  add_import_dialog(m);
  // GeometryPanel is an existing class that gets these commands as methods; it too must already be
  // in the module.
  Obj cls = m.attr("GeometryPanel");
  add_method(
      m, cls, "add_shape", "self, kind",
      [](Args& a) -> Obj {
        add_shape(a.self(), a["kind"]);
        return none();
      },
      "Adds a primitive shape of the kind, set up in its dialog.");
  add_method(
      m, cls, "_shape_selected", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), feats = feature_list(self), i = sel(self.attr("shapes"));
        Obj text = str("");
        // The selected row can lie past the end of a list that has become shorter, so the index is
        // checked; the text is then empty and clears the old description.
        if (!i.is_none() && i.as<long long>() < feats.len())
          text = import("kelmora.gui.features").attr("summary")(feats[i]);
        gui::set_wrapped(self.attr("shape_info"), text);
        return none();
      },
      "Shows the description of the selected record under the list.");
  add_method(
      m, cls, "_sel", "self, lb", [](Args& a) { return sel(a["lb"]); },
      "The index of the first selected row of a list whose rows are named by index, or None.");
  add_method(m, cls, "edit_shape", "self", edit_shape,
             "Edits the selected record (or the one given to edit_shape_at) in the dialog of its kind.");
  add_method(m, cls, "remove_shape", "self", remove_shape, "Removes the selected record.");
  add_method(
      m, cls, "move", "self, d",
      [](Args& a) -> Obj {
        move(a.self(), a["d"].as<long long>());
        return none();
      },
      "Moves the selected record one place up (-1) or down (+1).");
  add_method(
      m, cls, "add_feature", "self, kind, op",
      [](Args& a) -> Obj {
        add_feature(a.self(), a["kind"], a["op"]);
        return none();
      },
      "Adds a CAD-style feature at the end of the list, set up in its dialog.");
  add_method(m, cls, "open_tunnel", "self", open_tunnel, "Opens the KelTunnel dialog.");
  add_method(m, cls, "solid_preview", "self", solid_preview,
             "The true shape, from a coarse mesh of the current features.");
  add_method(m, cls, "import_file", "self", import_file,
             "Asks for a CAD, STL or geometry file and hands it to the main window's import.");
}

}  // namespace kx::panels
