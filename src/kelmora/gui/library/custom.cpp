// The custom-material dialog: a name and one field per property of the kind, typed in the
// display units (per cent for the elongation). Save checks that every filled field is a
// finite number the solvers would take, asks about a value beyond every real material and
// about replacing a custom material of the same name, and hands the record to the materials
// module, which stores it.
#include <cmath>

#include "kx_materials.hpp"
#include "library.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace kx::library {
namespace {

Obj lib() { return import("kelmora.gui.library"); }

void build(const Obj& self, const Obj& parent, const Obj& kind, const Obj& base) {
  Obj tk = gui::tk(), ttk = gui::ttk(), w = gui::widgets();
  self.setattr("kind", kind);
  self.attr("title")(gui::tr("Custom material"));
  self.attr("transient")(parent);
  self.attr("configure")("background"_a = gui::color_obj("panel"));
  self.setattr("result", none());
  // The fields scroll on a screen lower than the dialog asks (a large interface size on a
  // small laptop); Save and Cancel stay below them, in sight.
  gui::ScrollView sv = gui::scroll_view(self, str("Panel.TFrame"), integer(14));
  self.setattr("_view", sv.view);
  self.setattr("_bar", sv.bar);
  Obj body = sv.body;
  Obj form = w.attr("Form")(body, "label_width"_a = 22).attr("pack")();
  Obj base_name = base.attr("get")("name");
  Obj name = tk.attr("StringVar")(self, "value"_a = base_name.is_none() ? str("") : base_name);
  self.setattr("name", name);
  form.attr("entry")(gui::tr("Name"), name, "width"_a = 30);
  Obj vars = dict();
  Obj num_text = w.attr("num_text");
  for (const Obj& row : to_vector(lib().attr("rows_for")(kind))) {
    Obj key = row[0], qkind = row[2];
    Obj v = base.attr("get")(key);
    bool percent = equals(qkind, "percent");
    Obj text = (v.is_none() || equals(v, "")) ? str("")
               : percent                      ? num_text(mul(v, integer(100)))
                                              : num_text(v);
    Obj var = tk.attr("StringVar")(self, "value"_a = text);
    Obj unit = percent ? str("%") : (qkind.is_none() ? str("") : qkind);
    form.attr("entry")(gui::tr(row[1]), var, unit);
    vars.set_item(key, var);
  }
  self.setattr("vars", vars);
  form.attr("note")(gui::tr("Leave a field blank if it is unknown; analyses that need it will ask for it."));
  Obj buttons = ttk.attr("Frame")(self, "style"_a = "Panel.TFrame",
                                  "padding"_a = tuple({integer(14), integer(0), integer(14), integer(14)}));
  buttons.attr("pack")("side"_a = "bottom", "fill"_a = "x", "before"_a = sv.view);
  ttk.attr("Button")(buttons, "text"_a = gui::tr("Cancel"), "command"_a = self.attr("destroy")).attr("pack")("side"_a = "right");
  ttk.attr("Button")(buttons, "text"_a = gui::tr("Save"), "style"_a = "Primary.TButton", "command"_a = self.attr("ok"))
      .attr("pack")("side"_a = "right", "padx"_a = tuple({integer(0), integer(6)}));
  gui::bind(self, "<Escape>",
            gui::callable([self](const std::vector<Obj>&) { return self.attr("destroy")(); }));
}

// (record, bad): the fields in the model's units, and the labels of those that hold no
// finite number. inf, nan and numbers beyond the float range are not numbers here, so the
// custom-materials file never holds them.
Obj values(const Obj& self) {
  Obj kind = self.attr("kind");
  Obj rec = dict();
  rec.set_item("name", gui::typed_name(self.attr("name").attr("get")()));
  rec.set_item("kind", kind);
  Obj bad = list();
  Obj value_si = gui::widgets().attr("value_si");
  Obj vars = self.attr("vars");
  for (const Obj& row : to_vector(lib().attr("rows_for")(kind))) {
    Obj key = row[0];
    Obj var = vars[key];
    if (!builtin("str")(var.attr("get")()).attr("strip")().truthy()) {
      rec.set_item(key, none());
      continue;
    }
    Obj v = value_si(var);
    if (!PyFloat_Check(v.get()) && !PyLong_Check(v.get())) {
      append(bad, gui::tr(row[1]));
      continue;
    }
    double x = to_float(v);
    if (equals(row[2], "percent")) x /= 100.0;
    if (!std::isfinite(x)) {
      append(bad, gui::tr(row[1]));
      continue;
    }
    rec.set_item(key, x);
  }
  return tuple({rec, bad});
}

void ok(const Obj& self) {
  Obj pair = self.attr("values")();
  Obj rec = pair[0], bad = pair[1];
  Obj box = import("tkinter.messagebox");
  if (const std::string why = gui::name_refusal(rec["name"]); !why.empty()) {
    box.attr("showerror")(gui::tr("Custom material"), why, "parent"_a = self);
    return;
  }
  if (bad.len()) {
    box.attr("showerror")(gui::tr("Custom material"),
                          format(gui::tr("Not a number: {fields}"), "fields"_a = str(", ").attr("join")(bad)),
                          "parent"_a = self);
    return;
  }
  // What an analysis would refuse is refused here, in the checks' words; a value beyond every
  // real material (a unit slipped) and an existing material of the name are asked about.
  Obj refused = list(), questions = list();
  Obj kind = self.attr("kind");
  const std::string k = kind.str();
  for (const Obj& row : to_vector(lib().attr("rows_for")(kind))) {
    Obj v = rec[row[0]];
    if (v.is_none()) continue;
    const std::string key = row[0].str(), label = row[1].str();
    if (!gui::judge_material_value(k.c_str(), key.c_str(), label.c_str(), to_float(v), refused)) continue;
    if (!row[2].is_none() && !equals(row[2], "percent"))
      gui::question_material_value(k.c_str(), key.c_str(), label.c_str(), row[2].str().c_str(), to_float(v), questions);
  }
  if (refused.len()) {
    box.attr("showerror")(gui::tr("Custom material"), str("\n").attr("join")(refused), "parent"_a = self);
    return;
  }
  for (const Obj& m : to_vector(M().attr("load_custom")()))
    if (m["name"] == rec["name"] && m["kind"] == kind) {
      append(questions, format(gui::tr("A custom material named '{name}' exists already: saving replaces it."),
                               "name"_a = rec["name"]));
      break;
    }
  if (questions.len() &&
      !box.attr("askyesno")(gui::tr("Custom material"),
                            str("\n\n").attr("join")(questions).str() + "\n\n" + gui::tr("Save anyway?"),
                            "parent"_a = self)
           .truthy())
    return;
  Obj stored = change_custom(self, gui::tr("Custom material"), [&] { return M().attr("add_custom")(rec); });
  if (stored.is_null()) return;
  self.setattr("result", stored);
  self.attr("destroy")();
}

}  // namespace

Obj change_custom(const Obj& parent, const std::string& title, const std::function<Obj()>& fn) {
  Obj warnings = import("warnings"), box = import("tkinter.messagebox");
  Obj caught = warnings.attr("catch_warnings")("record"_a = true);
  Obj said = caught.attr("__enter__")();
  Obj result;
  try {
    warnings.attr("simplefilter")("always");
    result = fn();
  } catch (const error_already_set&) {
    Obj err = take_error();
    caught.attr("__exit__")(none(), none(), none());
    if (!err.isinstance(builtin("ValueError")) && !err.isinstance(builtin("OSError"))) raise_again(err);
    box.attr("showerror")(title, gui::error_text(err), "parent"_a = parent);
    return Obj();
  }
  caught.attr("__exit__")(none(), none(), none());
  for (const Obj& w : to_vector(said))
    if (builtin("issubclass")(w.attr("category"), builtin("UserWarning")).truthy())
      box.attr("showwarning")(title, gui::library_text(builtin("str")(w.attr("message"))), "parent"_a = parent);
  return result;
}

void add_custom(Module& m) {
  Class c(m, "CustomDialog", {gui::tk().attr("Toplevel")},
          "Create or edit a custom material (saved in ~/.kelmora/materials.json).");
  c.def("__init__", "self, parent, kind, base", [](Args& a) -> Obj {
    super(a).attr("__init__")(a["parent"]);
    build(a.self(), a["parent"], a["kind"], a["base"]);
    return none();
  });
  c.def("run", "self", [](Args& a) -> Obj {
    Obj self = a.self();
    // Fitted to the screen first, then placed beside the parent and kept on the screen.
    gui::place_beside(self, 40, 40, gui::fit_screen(self, self.attr("_view"), self.attr("_bar")));
    gui::run_modal(self);
    return none();
  }, "Fits the dialog to the screen beside its parent, makes it modal and waits until it closes.");
  c.def("values", "self", [](Args& a) { return values(a.self()); },
        "(record, bad): the fields in the model's units, and the labels of the fields that are not numbers.");
  c.def_void("ok", "self", ok, "Checks the fields, stores the material and closes the dialog.");
  c.finish();
}

}  // namespace kx::library
