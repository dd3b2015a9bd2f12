// Reading typed numbers: a value as stored (number, typed text or None) becomes a float,
// or one readable problem in the caller's list.
#include <cmath>

#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

// Appends the translated template with the label (and the value's text) filled in.
void problem(const Obj& problems, const std::string& tmpl, const Obj& label, const Obj& value = Obj()) {
  append(problems, value.is_null() ? format(tmpl, "name"_a = label) : format(tmpl, "name"_a = label, "value"_a = value));
}

}  // namespace

void problem_list(const Obj& problems) {
  if (!PyList_Check(problems.get())) throw TypeError("problems must be a list, not " + problems.type_name());
}

std::string quantity_text(double si, const char* kind) {
  Obj widgets = import("kelmora.gui.widgets"), system = widgets.attr("units")();
  std::string shown = widgets.attr("num_text")(system.attr("from_si")(floating(si), kind)).as<std::string>();
  // The exponent as people write it: 1e-9, not 1e-09.
  for (const char* sign : {"e-0", "e+0"})
    if (size_t at = shown.find(sign); at != std::string::npos) shown.erase(at + 2, 1);
  return shown + " " + system.attr("unit")(kind).as<std::string>();
}

std::string length_text(double metres) { return quantity_text(metres, "length"); }

bool blank(const Obj& value) {
  if (value.is_null() || value.is_none()) return true;
  return PyUnicode_Check(value.get()) && value.attr("strip")().len() == 0;
}

std::optional<double> num(const Obj& value, const Obj& name, const Obj& problems, bool positive, bool allow_blank) {
  Obj label = gui::tr(name);
  if (blank(value)) {
    if (!allow_blank) problem(problems, gui::tr("{name}: enter a number"), label);
    return std::nullopt;
  }
  double x;
  bool overflow = false;
  Obj overflowed = Obj::borrow(PyExc_OverflowError);
  Obj failed = tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_TypeError)});
  try {
    // float() exactly as the interpreter reads it (underscores, blanks, "inf", ...).
    x = to_float(value);
  } catch (const error_already_set&) {
    if (clear_error_if(overflowed)) {
      // An integer too large for a float: no usable finite number.
      overflow = true;
      x = HUGE_VAL;
    } else if (clear_error_if(failed)) {
      append(problems, gui::not_a_number(label, builtin("str")(value)));
      return std::nullopt;
    } else {
      throw;
    }
  }
  if (overflow || !std::isfinite(x)) {
    problem(problems, gui::tr("{name}: must be finite"), label);
    return std::nullopt;
  }
  if (positive && x <= 0) {
    problem(problems, gui::tr("{name}: must be greater than zero"), label);
    return std::nullopt;
  }
  return x;
}

std::optional<double> num(const Obj& value, const char* name, const Obj& problems, bool positive, bool allow_blank) {
  return num(value, str(name), problems, positive, allow_blank);
}

}  // namespace kx::project
