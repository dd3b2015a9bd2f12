// The feature dialog base (a private copy of the feature, its name and, for the features
// that make material, its operation, and the name check on OK) and the sketched-feature
// dialog: sketched regions (2D), extruded and revolved bosses and cuts (3D). Nothing reaches
// the project from here: the dialogs hand back their copy as `result`, or None.
#include <cmath>

#include "features.hpp"

using namespace kx::py;

namespace kx::features {
namespace {

using gui::N_;

// The caller must keep the returned object on the dialog: tkinter unsets the Tcl variable once the
// Python object is collected, and the field would lose its text.
Obj var(const Obj& master, const char* cls, const Obj& value) {
  return tk().attr(cls)(master, "value"_a = value);
}
Obj field_text(const Obj& v) { return widgets().attr("num_text")(builtin("float")(v)); }
// ttk's state() changes only the flags it is given, so a read-only box stays read-only when it is
// enabled again.
void set_enabled(const Obj& w, bool on) { w.attr("state")(list({str(on ? "!disabled" : "disabled")})); }
using kx::gui::show_error;

void add_base(Module& m) {
  Class c(m, "FeatureDialog", {m.attr("Dialog")}, "Common parts: name and (for material features) the operation.");
  c.def("__init__", "self, app, f, index, title", [](Args& a) -> Obj {
    Obj self = a.self();
    gui::AppRef app = a["app"];
    super(a).attr("__init__")(app.root(), a["title"]);
    self.setattr("app", app);
    // A deep copy is needed because params and the sketch are nested: with a shallow one, typing
    // in the dialog would change the project even when it is cancelled.
    Obj f = import("copy").attr("deepcopy")(a["f"]);
    self.setattr("f", f);
    // q is the same dict as f["params"], not a copy, so what the ok handlers write to q is already
    // part of the f they hand back.
    self.setattr("q", f["params"]);
    // The feature's place in the project's list. Subclasses use it to find the earlier features,
    // and _finish uses it to skip the feature itself.
    self.setattr("index", a["index"]);
    self.setattr("dim", app.project()["dim"]);
    Obj form = widgets().attr("Form")(self.attr("body"), "label_width"_a = 22).attr("pack")();
    self.setattr("form", form);
    Obj name = var(self, "StringVar", get(f, "name", str("")));
    self.setattr("name", name);
    form.attr("entry")(gui::tr("Name"), name, "width"_a = 24);
    return none();
  });
  c.def(
      "_ops", "self, allowed=('add', 'cut', 'intersect')",
      [](Args& a) -> Obj {
        // Made a tuple because it is searched once per row of OPS, which a one-shot iterator would
        // not survive.
        Obj self = a.self(), allowed = builtin("tuple")(a["allowed"]);
        Obj ops = list(), labels = list();
        for (const Obj& row : to_vector(mod().attr("OPS"))) {
          // The rows keep the order of OPS, whatever the order of allowed.
          if (!allowed.contains(row[0])) continue;
          Obj label = gui::tr(row[1]);
          append(ops, tuple({row[0], label}));
          append(labels, label);
        }
        self.setattr("ops", ops);
        Obj shown = none();
        Obj op = get(self.attr("f"), "op", str("add"));
        for (const Obj& row : to_vector(ops))
          if (row[0] == op) shown = row[1];
        // A stored operation that is not offered, such as "intersect" in a 2D sketch limited to
        // add and cut, gives way to the first one offered.
        if (shown.is_none() && ops.len()) shown = ops[0][1];
        Obj v = var(self, "StringVar", shown.is_none() ? str("") : shown);
        // _op maps this label back to its key through self.ops, so both must come from the same
        // call.
        self.setattr("op", v);
        self.attr("form").attr("combo")(gui::tr("Operation"), v, labels, "command"_a = call_later(self, "changed"));
        return none();
      },
      "Adds the Operation row offering the allowed keys of OPS.");
  c.def(
      "_op", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), ops = self.attr("ops");
        Obj key = key_of(ops, self.attr("op").attr("get")());
        // The read-only list shows only offered labels; fall back to the first offered key.
        if (key.is_none() && ops.len()) key = ops[0][0];
        return key;
      },
      "The operation key of the label shown.");
  c.def("changed", "self", [](Args&) { return none(); }, "Reacts to a new operation; subclasses override it.");
  c.def(
      "_finish", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        // Trimmed before both checks, so a name of blanks counts as empty and " Hole " clashes
        // with "Hole".
        Obj name = builtin("str")(self.attr("name").attr("get")()).attr("strip")();
        if (!name.truthy()) {
          show_error(self, N_("Enter a name"));
          return false_();
        }
        // Read from the live project at each OK, not from a list taken when the window opened.
        Obj feats = gui::AppRef::of(self).project()["geometry"]["features"];
        long long index = self.attr("index").as<long long>(), i = 0;
        for (const Obj& g : to_vector(feats)) {
          // The increment happens for the skipped entry too, which keeps i in step with the list.
          // The skipped entry is the original of this copy, so keeping the name unchanged is no
          // clash.
          if (i++ == index) continue;
          Obj other = get(g, "name", none());
          // Features without a name cannot clash. The comparison is exact, so "Hole" and "hole"
          // may both exist.
          if (!other.is_none() && other == name) {
            show_error(self, gui::tr("Another feature is already called '{name}'", "name"_a = name));
            return false_();
          }
        }
        // Reached only when both checks pass, so a refused name leaves f untouched. Callers test
        // the returned value and stop without a message of their own, since one is already shown.
        self.attr("f").set_item("name", name);
        return true_();
      },
      "Checks the name (not empty, not another feature's) and stores it.");
  c.finish();
}

// Adds the operation, the sketch row and the kind's own fields. A plain "sketch" gets no fields of
// its own, so its v stays empty, and sketch_ok and changed skip it in the same way.
void build_sketch_dialog(const Obj& self, const Obj& kind) {
  Obj q = self.attr("q"), T = ttk(), W = widgets();
  self.attr("_ops")(equals(kind, "sketch") ? tuple({str("add"), str("cut")})
                                           : tuple({str("add"), str("cut"), str("intersect")}));
  Obj row = T.attr("Frame")(self.attr("body"), "style"_a = "Panel.TFrame");
  row.attr("pack")("fill"_a = "x", "pady"_a = pad(6, 0));
  Obj label = T.attr("Label")(row, "text"_a = "", "style"_a = "Panel.TLabel", "wraplength"_a = gui::px(300),
                              "justify"_a = "left");
  label.attr("pack")("side"_a = "left", "fill"_a = "x", "expand"_a = true_());
  self.setattr("sk_label", label);
  T.attr("Button")(row, "text"_a = gui::tr("Edit sketch ..."), "command"_a = call_later(self, "edit_sketch"))
      .attr("pack")("side"_a = "right");
  // A second form below the sketch row; self.form, with the name and operation, stays the upper
  // one.
  Obj form = W.attr("Form")(self.attr("body"), "label_width"_a = 22).attr("pack")("pady"_a = pad(6, 0));
  Obj v = dict();
  self.setattr("v", v);
  if (equals(kind, "extrude")) {
    // Pairs of key and translated label, kept on the dialog because sketch_ok and changed must
    // turn the shown label back into a key.
    Obj modes = translated(mod().attr("MODES"));
    self.setattr("modes", modes);
    Obj shown = none(), key = get(q, "mode", str("blind"));
    Obj labels = list();
    for (const Obj& p : to_vector(modes)) {
      append(labels, p[1]);
      if (p[0] == key) shown = p[1];
    }
    v.set_item("mode", var(self, "StringVar", shown.is_none() ? str("") : shown));
    form.attr("combo")(gui::tr("End condition"), v["mode"], labels, "command"_a = call_later(self, "changed"));
    v.set_item("depth", var(self, "StringVar", field_text(get(q, "depth", floating(0.01)))));
    // Kept, like rev_check below, so that changed can grey the widget out.
    self.setattr("depth_entry", form.attr("entry")(gui::tr("Depth"), v["depth"], "length"));
    v.set_item("reverse", var(self, "BooleanVar", boolean(get(q, "reverse", false_()).truthy())));
    self.setattr("rev_check", form.attr("check")(gui::tr("Reverse direction"), v["reverse"]));
  } else if (equals(kind, "revolve")) {
    Obj axes = translated(mod().attr("AXES"));
    self.setattr("axes", axes);
    Obj shown = none(), key = get(q, "axis", str("v"));
    Obj labels = list();
    for (const Obj& p : to_vector(axes)) {
      append(labels, p[1]);
      if (p[0] == key) shown = p[1];
    }
    v.set_item("axis", var(self, "StringVar", shown.is_none() ? str("") : shown));
    form.attr("combo")(gui::tr("Axis"), v["axis"], labels, "command"_a = call_later(self, "changed"));
    struct P {
      const char* key;
      double fallback;
    };
    // The fallback points (0, 0) and (0, 1) span a line along v. They cannot both be 0, as two
    // equal points would define no axis.
    const P keys[] = {{"u1", 0}, {"v1", 0}, {"u2", 0}, {"v2", 1}};
    Obj pts = list();
    // One flat list in the order u1, v1, u2, v2, which sketch_ok walks with its own list of the
    // same keys; change the order in both or in neither.
    for (const P& k : keys) append(pts, var(self, "StringVar", field_text(get(q, k.key, floating(k.fallback)))));
    self.setattr("pts", pts);
    // p1 and p2 hold what the form returns for the rows, which changed walks to enable or disable
    // the fields; the values themselves are read through pts.
    self.setattr("p1", form.attr("vector")(gui::tr("Axis point 1 (u, v)"), list({pts[0], pts[1]}), "length"));
    self.setattr("p2", form.attr("vector")(gui::tr("Axis point 2 (u, v)"), list({pts[2], pts[3]}), "length"));
    v.set_item("angle", var(self, "StringVar", field_text(get(q, "angle", floating(360.0)))));
    form.attr("entry")(gui::tr("Angle (degrees)"), v["angle"]);
  }
  self.setattr("err", form.attr("note")("", "style"_a = "Bad.TLabel"));
}

// ok() of the sketched-feature dialog: the first failing check shows its message and stops.
void sketch_ok(const Obj& self) {
  if (!self.attr("_finish")().truthy()) return;
  Obj f = self.attr("f"), q = self.attr("q"), v = self.attr("v"), kind = f["kind"], W = widgets();
  // Read before the end condition, which is checked against it.
  Obj op = self.attr("_op")();
  f.set_item("op", op);
  if (equals(kind, "extrude")) {
    Obj mode = key_of(self.attr("modes"), v["mode"].attr("get")());
    if (mode.is_none()) mode = str("blind");
    // A cut through all ends where the material does, but added or intersecting material has no
    // such end. Mode "through" is therefore refused with "add" and "intersect" alike.
    if (equals(mode, "through") && !equals(op, "cut")) return show_error(self, N_("'Through all' is for cuts; choose a depth for a boss"));
    q.set_item("mode", mode);
    // With "through" the depth field is greyed out, so its text is not checked and q keeps the
    // depth it had.
    if (!equals(mode, "through")) {
      double depth;
      Obj typed = W.attr("value_si")(v["depth"]);
      // A depth that is not a finite number is no depth (inf and nan included).
      if (!finite_float(typed, depth) || depth <= 0)
        return show_error(self, gui::number_refusal(N_("Enter a depth greater than zero"), typed));
      q.set_item("depth", floating(depth));
    }
    q.set_item("reverse", boolean(v["reverse"].attr("get")().truthy()));
  } else if (equals(kind, "revolve")) {
    Obj axis = key_of(self.attr("axes"), v["axis"].attr("get")());
    q.set_item("axis", axis.is_none() ? str("v") : axis);
    const char* keys[] = {"u1", "v1", "u2", "v2"};
    Obj pts = self.attr("pts");
    // The points are read for the fixed axes as well, not just "custom", so an accepted revolve
    // has all four numbers in q.
    for (int i = 0; i < 4; ++i) {
      double x;
      Obj typed = W.attr("value_si")(pts[i]);
      if (!finite_float(typed, x)) return show_error(self, gui::number_refusal(N_("The axis points must be numbers"), typed));
      q.set_item(keys[i], floating(x));
    }
    double angle;
    Obj why;
    // Read as a plain number, not through value_si, because angles are stored in degrees.
    if (!read_float(v["angle"].attr("get")(), angle, &why)) return show_error(self, why);
    // The negated form also refuses NaN, which fails both comparisons. 0 is refused and a full
    // turn of 360 is allowed.
    if (!(angle > 0 && angle <= 360)) return show_error(self, N_("The angle must be more than 0 and at most 360 degrees"));
    q.set_item("angle", floating(angle));
    // Done only after the axis, points and angle are in q, because check_revolve is given q and
    // must see the new values. A sketch without entities skips it.
    if (get(q["sketch"], "entities", list()).truthy()) {
      try {
        mod().attr("check_revolve")(q);
      } catch (const error_already_set&) {
        Obj e = take_error_if(PyExc_ValueError);
        // A null here means that the error was not a ValueError. Only a ValueError is shown as a
        // message about the input; anything else goes on to the caller.
        if (e.is_null()) throw;
        return show_error(self, str(gui::error_text(e)));
      }
    }
  }
  // Run for all three kinds, after their own fields, so a sketch problem shows only once the
  // fields are in order.
  Obj problems = mod().attr("S").attr("check")(q["sketch"]);
  if (problems.truthy()) return show_error(self, gui::library_text(str("; ").attr("join")(problems)));
  // Stored before the window goes; closing without a successful OK does not reach this line.
  self.setattr("result", f);
  self.attr("destroy")();
}

void add_sketch_dialog(Module& m) {
  Class c(m, "SketchFeatureDialog", {m.attr("FeatureDialog")},
          "Extruded or revolved boss or cut (3D), or a sketched region (2D).");
  c.def("__init__", "self, app, f, index", [](Args& a) -> Obj {
    Obj self = a.self(), kind = a["f"]["kind"];
    super(a).attr("__init__")(a["app"], a["f"], a["index"], gui::tr(mod().attr("FEATURE_LABEL")[kind]));
    build_sketch_dialog(self, kind);
    self.attr("buttons")();
    // This call and changed need the label and fields made by build_sketch_dialog. changed sets
    // the first enabled state, since creating the fields does not.
    self.attr("show_sketch")();
    self.attr("changed")();
    // A feature with no shapes goes to the editor by itself. It is queued because a direct call
    // would open the editor before this dialog's own run.
    if (!get(self.attr("q")["sketch"], "entities", list()).truthy())
      gui::after(self, 50, call_later(self, "edit_sketch"));  // cancelled when the dialog goes first
    self.attr("run")();
    return none();
  });
  c.def(
      "show_sketch", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), sk = self.attr("q")["sketch"];
        std::vector<Obj> shapes = to_vector(get(sk, "entities", list()));
        Obj text;
        if (shapes.empty()) {
          text = str(gui::tr("The sketch is empty."));
        } else {
          std::string items;
          // Describes at most three shapes to keep the line short: with five, the text gives the
          // count 5, three descriptions and " ...".
          for (size_t i = 0; i < shapes.size() && i < 3; ++i) {
            if (i) items += ", ";
            items += mod().attr("describe")(shapes[i]).as<std::string>();
          }
          if (shapes.size() > 3) items += " ...";
          text = gui::tr("Sketch: {n} shapes ({items})", "n"_a = integer(static_cast<long long>(shapes.size())), "items"_a = items);
          // In 2D there is just one plane, so it is not named.
          if (self.attr("dim") == integer(3)) {
            Obj plane = get(sk, "plane", str("XY"));
            text = add(add(text, str("  ")), gui::tr("on {plane}", "plane"_a = plane));
          }
        }
        gui::set_wrapped(self.attr("sk_label"), text);
        return none();
      },
      "Rewrites the one-line summary of the sketch.");
  c.def(
      "edit_sketch", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), q = self.attr("q"), kind = self.attr("f")["kind"];
        Obj feats = gui::AppRef::of(self).project()["geometry"]["features"];
        Obj refs = mod().attr("_references")(feats, self.attr("index"), q["sketch"], self.attr("dim"));
        // A 2D region tells the editor dimension 2 and passes false as the last flag; the 3D kinds
        // pass the project's dimension and true.
        bool region = equals(kind, "sketch");
        // Uses the name as typed so far, which f does not hold until _finish.
        Obj title = gui::tr("Sketch for '{name}'", "name"_a = self.attr("name").attr("get")());
        Obj editor = mod().attr("SketchEditor")(self, q["sketch"], region ? integer(2) : self.attr("dim"), title, refs,
                                                boolean(!region));
        Obj got = editor.attr("run")();
        // None means the editor was cancelled, and the old sketch stays. Otherwise the whole
        // sketch is replaced in the dialog's copy, and the project still knows nothing of it.
        if (!got.is_none()) {
          q.set_item("sketch", got);
          self.attr("show_sketch")();
        }
        gui::tcl_guard([&] { self.attr("grab_set")(); });  // the editor held the grab
        return none();
      },
      "Opens the shape-sketch editor on the feature's sketch.");
  c.def(
      "changed", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), kind = self.attr("f")["kind"], v = self.attr("v");
        if (equals(kind, "extrude")) {
          // Works from the label on screen, so it gives the right state both at the start and
          // after each choice.
          Obj mode = key_of(self.attr("modes"), v["mode"].attr("get")());
          set_enabled(self.attr("depth_entry"), !equals(mode, "through"));
          // Only "blind" can be reversed: the other modes grey the box out, and "through" greys
          // out the depth as well.
          set_enabled(self.attr("rev_check"), equals(mode, "blind"));
        } else if (equals(kind, "revolve")) {
          // The fixed axes need no points, so both rows are open for "custom" only.
          bool custom = equals(key_of(self.attr("axes"), v["axis"].attr("get")()), "custom");
          for (const char* p : {"p1", "p2"})
            for (const Obj& e : to_vector(self.attr(p))) set_enabled(e, custom);
        }
        return none();
      },
      "Enables the fields that the chosen end condition or axis uses.");
  c.def_void(
      "ok", "self", sketch_ok,
      "Checks the fields and the sketch, and closes with the edited feature.");
  c.finish();
}

}  // namespace

// The order matters: add_sketch_dialog fetches FeatureDialog from the module as its base class.
void add_dialogs(Module& m) {
  add_base(m);
  add_sketch_dialog(m);
}

}  // namespace kx::features
