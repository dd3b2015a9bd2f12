// Conversions between sketch records and the plane geometry kernel.
#include "bind.hpp"

namespace kx::sketch::bind {

using namespace py;

// Anything that is not a Python string gives false without raising, so an entry that is None can
// be compared directly.
bool is_text(const Obj& o, const char* s) {
  if (!PyUnicode_Check(o.get())) return false;
  return PyUnicode_CompareWithASCIIString(o.get(), s) == 0;
}

// Accepts what Python's float() does, so the text "2.5" gives 2.5. Only the three errors listed
// become an empty result; others, such as an interrupt, go on to the caller.
std::optional<double> try_float(const Obj& o) {
  PyObject* f = PyNumber_Float(o.get());
  if (f) return Obj::steal(f).as<double>();
  if (clear_error_if({PyExc_TypeError, PyExc_ValueError, PyExc_OverflowError})) return std::nullopt;
  throw error_already_set();
}

Pt pt_of(const Obj& p) { return {to_float(p[0]), to_float(p[1])}; }

Poly poly_of(const Obj& p) {
  Array<double> a = as_array<double>(p);
  // Comes before the shape test because an empty list becomes an array of one dimension, which
  // that test would refuse. Columns after the second are ignored.
  if (a.size() == 0) return {};
  if (a.shape.size() != 2 || a.shape[1] < 2)
    throw ValueError("points must form an array with two columns (u, v)");
  Poly out(static_cast<size_t>(a.rows()));
  for (Py_ssize_t i = 0; i < a.rows(); ++i) out[i] = {a(i, 0), a(i, 1)};
  return out;
}

Obj pair_of(Pt p) { return tuple({floating(p.u), floating(p.v)}); }

Obj vec_of(Pt p) {
  Array<double> a = new_array<double>({2});
  a[0] = p.u;
  a[1] = p.v;
  return a.obj;
}

Obj array_of(const Poly& p) {
  Array<double> a = new_array<double>({static_cast<Py_ssize_t>(p.size()), 2});
  for (size_t i = 0; i < p.size(); ++i) {
    // The array is filled through a flat index, row by row: point 3 goes to places 6 and 7.
    a[2 * i] = p[i].u;
    a[2 * i + 1] = p[i].v;
  }
  return a.obj;
}

std::vector<Obj> entities_of(const Obj& sk) {
  Obj ents = get(sk, "entities");
  if (ents.is_none() || !ents.truthy()) return {};
  return to_vector(ents);
}

bool construction(const Obj& e) { return get(e, "construction").truthy(); }

// Runs f only for the errors it raises; no value means it went through. sketch_problems uses this
// to list a bad shape and still check the ones after it.
std::optional<std::string> refusal_text(const std::function<void()>& f) {
  try {
    f();
    return std::nullopt;
  } catch (...) {
    translate_current_exception();
  }
  Obj value = take_error_if({PyExc_ValueError, PyExc_KeyError, PyExc_TypeError, PyExc_AttributeError,
                             PyExc_IndexError, PyExc_OverflowError});
  if (value.is_null()) throw error_already_set();
  // A KeyError's text is the bare key ("'id'"): it says which entry is missing.
  if (value.isinstance(Obj::borrow(PyExc_KeyError)) && value.attr("args").len() > 0)
    return "the entry " + value.attr("args")[0].repr() + " is missing";
  return value.str();
}

}  // namespace kx::sketch::bind
