// The handlers behind the property panel's fields and switches. The option fields store
// the tool options as they are typed (a trace on each write, attached once the form has
// written the first text), keeping only what the checks of options.hpp accept: nothing is
// solved, redrawn or recorded, and a rejected text leaves the option as it was. The
// snapping switch writes the user's setting "sketch_snap"; the driven switch changes the
// selected dimension as one undoable change of the editor, finding it by its id when it
// acts, so that it always edits the sketch the editor holds now.
#include "options.hpp"
#include "panel.hpp"
#include "render.hpp"

using namespace kx::py;

namespace kx::sketchpad {

namespace {

Obj new_var(const char* type, const Obj& master, const Obj& value, const PanelCtx& p) {
  Obj var = gui::tk().attr(type)(master, "value"_a = value);
  append(p.vars, var);
  return var;
}

// The field's text read as a number (Python's float() of it), or nothing.
std::optional<double> number(const Obj& var) {
  Obj v = gui::widgets().attr("value_si")(var);
  if (!PyFloat_Check(v.get())) return std::nullopt;
  return to_float(v);
}

// A trace on every write of var running fn(var); the trace's own arguments are ignored.
// The trace holds the variable weakly: the panel's list keeps it until the next build, and
// the trace, which Tcl keeps, must not keep it (and itself) beyond.
void on_write(const Obj& var, std::function<void(const Obj&)> fn, const char* name) {
  Obj ref = import("weakref").attr("ref")(var);
  gui::trace(var, "write", gui::callable([fn, ref](const std::vector<Obj>&) {
    Obj v = ref();
    if (!v.is_none()) fn(v);
    return none();
  }, name));
}

Obj plain_text(const Obj& opts, const char* key, long long fallback) { return builtin("str")(get(opts, key, integer(fallback))); }

}  // namespace

void length_row(const PanelCtx& p, const Obj& form, const Obj& label, const char* key) {
  Obj self = p.self, opts = self.attr("opts"), widgets = gui::widgets();
  Obj first = widgets.attr("num_text")(to_float(get(opts, key, floating(0.002))));
  Obj var = new_var("StringVar", form.attr("frame"), first, p);
  Obj entry = form.attr("entry")(label, var, "length");
  Obj canvas = self.attr("canvas");
  gui::bind(entry, "<Return>", gui::callable([canvas](const std::vector<Obj>&) {
    canvas.attr("focus_set")();
    return none();
  }, "to_canvas"), false);
  std::string k = key;
  on_write(var, [opts, k, widgets](const Obj& var) {  // keep: a finite length above zero, in metres
    Obj v = widgets.attr("value_si")(var);
    if (PyFloat_Check(v.get()) && length_option(to_float(v))) opts.set_item(k.c_str(), v);
  }, "keep");
}

void reverse_row(const PanelCtx& p, const Obj& form, const Obj& label) {
  Obj opts = p.self.attr("opts");
  Obj var = new_var("BooleanVar", form.attr("frame"), boolean(get(opts, "reverse", false_()).truthy()), p);
  form.attr("check")(label, var, "command"_a = gui::callable([opts, var](const std::vector<Obj>&) {
    opts.set_item("reverse", boolean(var.attr("get")().truthy()));
    return none();
  }, "reverse"));
}

void count_row(const PanelCtx& p, const Obj& form, const Obj& label, const char* key) {
  Obj opts = p.self.attr("opts");
  Obj var = new_var("StringVar", form.attr("frame"), plain_text(opts, key, 3), p);
  form.attr("entry")(label, var);
  std::string k = key;
  on_write(var, [opts, k](const Obj& var) {  // keep_count: instances with the original, at least 2
    if (auto x = number(var))
      if (auto n = count_option(*x, 2)) opts.set_item(k.c_str(), integer(*n));
  }, "keep_count");
}

void angle_row(const PanelCtx& p, const Obj& form, const Obj& label) {
  Obj opts = p.self.attr("opts");
  Obj first = gui::widgets().attr("num_text")(to_float(get(opts, "angle", floating(360.0))));
  Obj var = new_var("StringVar", form.attr("frame"), first, p);
  form.attr("entry")(label, var);
  on_write(var, [opts](const Obj& var) {  // keep_angle: degrees, not 0, at most a full turn either way
    if (auto x = number(var))
      if (angle_option(*x)) opts.set_item("angle", floating(*x));
  }, "keep_angle");
}

void sides_row(const PanelCtx& p, const Obj& form, const Obj& label) {
  Obj opts = p.self.attr("opts");
  Obj var = new_var("StringVar", form.attr("frame"), plain_text(opts, "sides", 6), p);
  form.attr("entry")(label, var);
  on_write(var, [opts](const Obj& var) {  // keep_sides: at least a triangle
    if (auto x = number(var))
      if (auto n = count_option(*x, 3)) opts.set_item("sides", integer(*n));
  }, "keep_sides");
}

void snap_switch(const PanelCtx& p, const Obj& parent) {
  Obj self = p.self;
  Obj var = new_var("BooleanVar", parent, boolean(self.attr("snapping")().truthy()), p);
  Obj set_snap = gui::callable([self, var](const std::vector<Obj>&) {
    gui::AppRef app = gui::AppRef::of_or_none(self);
    Obj settings = app.is_none() ? none() : app.settings_or(none());
    if (!settings.is_none()) settings.set_item("sketch_snap", boolean(var.attr("get")().truthy()));
    return none();
  }, "set_snap");
  Obj b = gui::ttk().attr("Checkbutton")(parent, "text"_a = str(gui::tr("Snap automatically")), "variable"_a = var,
                                         "command"_a = set_snap);
  b.attr("pack")("anchor"_a = "w", "pady"_a = tuple({integer(6), integer(0)}));
  gui::widgets().attr("Tooltip")(
      b, str(gui::tr("Clicks snap to points, midpoints of lines, the grid, and line up with existing points")));
}

// The switch acts on the dimension with d's id in the sketch the editor holds when it is
// clicked. Asking for the state the dimension already has changes nothing and records no
// undo step; a change the editor refuses leaves the switch showing the dimension as it is.
void driven_switch(const PanelCtx& p, const Obj& parent, const Obj& d) {
  Obj self = p.self, did = d["id"];
  Obj var = new_var("BooleanVar", parent, boolean(get(d, "driven", false_()).truthy()), p);
  Obj flip = gui::callable([self, var, did](const std::vector<Obj>&) {
    const bool want = var.attr("get")().truthy();
    Obj now = find_dimension(self.attr("sk"), did);
    if (now.is_none()) return none();
    if (get(now, "driven", false_()).truthy() == want) return none();
    Obj setd = make_edit([self, did, want] {
      Obj sk = self.attr("sk"), rec = find_dimension(sk, did);
      if (rec.is_none()) throw KeyError(did);
      if (want) {
        rec.set_item("driven", true_());
        return;
      }
      if (rec.contains("driven")) rec.del_item(str("driven"));
      rec.set_item("value", cons_mod().attr("check_dimension")(sk, rec));
    }, "setd");
    if (!self.attr("change")(setd).truthy()) {
      Obj back = find_dimension(self.attr("sk"), did);
      gui::tcl_guard([&] { var.attr("set")(boolean(!back.is_none() && get(back, "driven", false_()).truthy())); });
    }
    return none();
  }, "flip_driven");
  gui::ttk()
      .attr("Checkbutton")(parent, "text"_a = str(gui::tr("Driven (reference only)")), "variable"_a = var,
                           "command"_a = flip)
      .attr("pack")("anchor"_a = "w");
}

}  // namespace kx::sketchpad
