// Display units: the one current display UnitSystem of the interface, and the moves of
// numbers between SI values and the texts of entry fields. A variable marked with a
// quantity kind (its attribute _kind) holds its text in the display unit of that kind.
//
// A marked field also records the unit its text was written in (_unit, the pair kind and
// unit name), so that a text still standing in a field after the display units changed is
// read in the unit it was written in, not in the new one. A field given a number records
// the text it showed and the number (_exact), so that the text read back unchanged is the
// number itself.
#include <cmath>
#include <string>

#include "widgets.hpp"

using namespace kx::py;

namespace kx::widgets {
namespace {

Obj units_module() { return import("kelmora.units"); }
Obj current(const Obj& mod) { return mod.attr("_units")["system"]; }

bool is_kind(const Obj& kind) {
  if (kind.is_null() || kind.is_none()) return false;
  Obj kinds = units_module().attr("KINDS");
  try {
    return kinds.contains(kind);
  } catch (const error_already_set&) {
    if (clear_error_if(PyExc_TypeError)) return false;  // unhashable
    throw;
  }
}

// The text (or number) read as a number, or nothing when it is not one: the number fields'
// one rule (kx_gui), so inf, nan and underscores between digits count.
std::optional<double> number_of(const Obj& x) { return gui::field_number(x); }

Obj num_text(const Obj& v) {
  if (PyFloat_Check(v.get()) || PyLong_Check(v.get())) return str(parity::format_g(to_float(v), 10));
  return builtin("format")(v, ".10g");
}

Obj to_display(const Obj& mod, const Obj& text, const Obj& kind) {
  if (!is_kind(kind)) return text;
  auto v = number_of(text);
  if (!v) return text;
  return num_text(current(mod).attr("from_si")(*v, kind));
}

Obj kind_of(const Obj& var) { return var.attr_or("_kind", none()); }

// The unit the variable's text was written in, when it was recorded for this kind.
Obj written_unit(const Obj& var, const Obj& kind) {
  Obj rec = var.attr_or("_unit", none());
  if (!PyTuple_Check(rec.get()) || rec.len() != 2 || !(rec[0] == kind)) return none();
  return rec[1];
}

Obj value_si(const Obj& mod, const Obj& var) {
  Obj raw = var.attr("get")();
  Obj t = PyUnicode_Check(raw.get()) ? raw : builtin("str")(raw);
  t = t.attr("strip")();
  auto v = number_of(t);
  if (!v) return t;
  // A text left as it was written gives back the value it was written from: its ten digits
  // in another unit would come back a little off, and the model would seem changed.
  Obj exact = var.attr_or("_exact", none());
  if (PyTuple_Check(exact.get()) && exact.len() == 2 && exact[0] == t) return exact[1];
  Obj kind = kind_of(var);
  if (!kind.truthy()) return floating(*v);
  Obj system = current(mod);
  if (is_kind(kind)) {
    Obj unit = written_unit(var, kind);
    if (!unit.is_none() && !(unit == system.attr("unit")(kind))) {
      Obj units = dict();
      units.set_item(kind, unit);
      system = units_module().attr("UnitSystem")(units);
    }
  }
  return system.attr("to_si")(*v, kind);
}

}  // namespace

void add_units(Module& m) {
  Obj slot = dict();
  slot.set_item("system", units_module().attr("SI"));
  m.add("_units", slot);

  m.def(
      "set_units", "system",
      [](Args& a) -> Obj {
        a.module().attr("_units").set_item("system", a["system"]);
        return none();
      },
      "Makes system the display UnitSystem of the interface.");
  m.def(
      "units", "", [](Args& a) { return current(a.module()); }, "The display UnitSystem of the interface.");
  m.def(
      "num_text", "v", [](Args& a) { return num_text(a["v"]); },
      "A number as field text with ten significant digits and no floating-point noise.");
  m.def(
      "step_text", "v, step",
      [](Args& a) -> Obj {
        const double v = to_float(builtin("float")(a["v"])), step = std::fabs(to_float(builtin("float")(a["step"])));
        if (!std::isfinite(v) || !std::isfinite(step) || step <= 0) return num_text(floating(v));
        const int decimals = static_cast<int>(std::clamp(std::ceil(-std::log10(step)), 0.0, 15.0));
        std::string text = parity::format_float(v, "." + std::to_string(decimals) + "f");
        if (text.find('.') != std::string::npos) {
          text.erase(text.find_last_not_of('0') + 1);
          if (text.back() == '.') text.pop_back();
        }
        if (text == "-0") text = "0";
        return str(text);
      },
      "v written to the precision a change of `step` shows (0.05 for 0.05000000075 at a step of\n"
      "0.001): the decimals the step needs, trailing zeros dropped.");
  m.def(
      "to_display", "text, kind", [](Args& a) { return to_display(a.module(), a["text"], a["kind"]); },
      "The text of an SI value in the display unit of a quantity kind; text that is not a\n"
      "number, or a kind that is not one, comes back unchanged.");
  m.def(
      "value_si", "var", [](Args& a) { return value_si(a.module(), a["var"]); },
      "The SI value of a field's text (a float), or the stripped text when it is no number.");
  m.def(
      "text_si", "var",
      [](Args& a) -> Obj {
        Obj v = value_si(a.module(), a["var"]);
        return PyFloat_Check(v.get()) ? num_text(v) : v;
      },
      "The SI value of a field's text as text; a text that is no number comes back stripped.");
  m.def(
      "set_si", "var, value",
      [](Args& a) -> Obj {
        Obj var = a["var"], value = a["value"];
        Obj kind = kind_of(var);
        Obj text;
        if (value.is_none()) text = str("");
        else if (PyLong_Check(value.get()) || PyFloat_Check(value.get())) text = num_text(value);
        else if (PyUnicode_Check(value.get())) text = value;
        else text = builtin("str")(value);
        Obj shown = kind.truthy() ? to_display(a.module(), text, kind) : text;
        var.attr("set")(shown);
        if (kind.truthy() && is_kind(kind)) var.setattr("_unit", tuple({kind, current(a.module()).attr("unit")(kind)}));
        auto v = number_of(value);
        if (v && (PyLong_Check(value.get()) || PyFloat_Check(value.get())))
          var.setattr("_exact", tuple({shown.attr("strip")(), floating(*v)}));
        else if (var.hasattr("_exact"))
          PyObject_DelAttrString(var.get(), "_exact");
        return none();
      },
      "Writes an SI value (a number, a text or None) into a field, in the display unit of\n"
      "its quantity kind when it is marked with one.");
}

}  // namespace kx::widgets
