// Obj, conversions, calls and exception translation.
#include <cerrno>
#include <cstring>

#include "kx_memory.hpp"
#include "kx_py.hpp"

namespace kx::py {
namespace py = ::kx::py;

// Keeps an error that is already pending and sets a SystemError only when there is none, so
// error_already_set leaves with something for the interpreter to raise.
void Obj::fail_null() {
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "NULL object without an exception set");
  throw error_already_set();
}

Obj Obj::attr(std::string_view name) const {
  Obj n = py::str(name);
  return steal(PyObject_GetAttr(ref(), n.get()));
}

Obj Obj::attr_or(std::string_view name, Obj fallback) const {
  Obj n = py::str(name);
  PyObject* r = PyObject_GetAttr(ref(), n.get());
  if (r) return steal(r);
  // Only AttributeError means "absent". Any other error, such as one raised inside a property,
  // goes on to the caller instead of hiding behind the fallback.
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw error_already_set();
  PyErr_Clear();
  return fallback;
}

// Fetches the attribute for real, so a property's code runs. An error other than AttributeError is
// thrown, not answered with false.
bool Obj::hasattr(std::string_view name) const {
  Obj n = py::str(name);
  PyObject* r = PyObject_GetAttr(ref(), n.get());
  if (r) {
    Py_DECREF(r);
    return true;
  }
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw error_already_set();
  PyErr_Clear();
  return false;
}

void Obj::setattr(std::string_view name, const Obj& value) const {
  Obj n = py::str(name);
  check(PyObject_SetAttr(ref(), n.get(), value.ref()) == 0);
}

Obj Obj::item(const Obj& key) const { return steal(PyObject_GetItem(ref(), key.ref())); }

void Obj::set_item(const Obj& key, const Obj& value) const {
  check(PyObject_SetItem(ref(), key.ref(), value.ref()) == 0);
}

void Obj::del_item(const Obj& key) const { check(PyObject_DelItem(ref(), key.ref()) == 0); }

bool Obj::contains(const Obj& key) const {
  int r = PySequence_Contains(ref(), key.ref());
  // A key that cannot be hashed is in no dictionary or set: the caller then says what it
  // takes, where the interpreter would say "unhashable type".
  if (r < 0 && (PyDict_Check(ref()) || PyAnySet_Check(ref())) && PyErr_ExceptionMatches(PyExc_TypeError)) {
    PyErr_Clear();
    return false;
  }
  // PySequence_Contains gives 1, 0 or -1. The -1 cases not answered above, such as a list whose
  // comparison raised, are thrown here.
  check(r >= 0);
  return r == 1;
}

Py_ssize_t Obj::len() const {
  Py_ssize_t n = PyObject_Size(ref());
  check(n >= 0);
  return n;
}

bool Obj::isinstance(const Obj& cls) const {
  int r = PyObject_IsInstance(ref(), cls.ref());
  check(r >= 0);
  return r == 1;
}

std::string Obj::repr() const { return steal(PyObject_Repr(ref())).as<std::string>(); }
std::string Obj::str() const { return steal(PyObject_Str(ref())).as<std::string>(); }
std::string Obj::type_name() const { return type().attr("__name__").as<std::string>(); }

bool Obj::operator==(const Obj& o) const {
  // Identity settles the answer before any Python comparison runs: a NaN object equals itself
  // here, though Python's == on it says false.
  if (ref() == o.ref()) return true;
  return steal(PyObject_RichCompare(ref(), o.ref(), Py_EQ)).truthy();
}

// Needs an error pending from a failed truth test. A ValueError from an object with shape and ndim
// is taken for an array's, and becomes a TypeError that names the shape, for instance (3,). Every
// other error is thrown as it stands.
void Obj::truth_failed() const {
  if (PyErr_ExceptionMatches(PyExc_ValueError) && PyObject_HasAttrString(ref(), "shape") &&
      PyObject_HasAttrString(ref(), "ndim")) {
    // The old error has to go first: reading shape and its repr below calls Python, which must not
    // start with an error set.
    PyErr_Clear();
    const std::string text = "a single value is expected here, not an array of shape " + attr("shape").repr();
    PyErr_SetString(PyExc_TypeError, text.c_str());
  }
  throw error_already_set();
}

template <>
double Obj::as<double>() const {
  double v = PyFloat_AsDouble(p_);
  // -1.0 is both a valid value and the failure mark of PyFloat_AsDouble, so only a pending error
  // tells the two apart.
  if (v == -1.0 && PyErr_Occurred()) throw error_already_set();
  return v;
}

namespace {

// The interpreter's overflow text ("int too big to convert") says neither the number nor the
// bound: this one says both (an integer too long to print is given by its number of bits).
[[noreturn]] void out_of_range(PyObject* v, const char* bounds) {
  std::string shown;
  if (PyLong_Check(v)) {
    PyObject* r = PyObject_Repr(v);
    PyObject* b = r ? PyUnicode_AsUTF8String(r) : nullptr;
    if (b) shown = PyBytes_AsString(b);
    Py_XDECREF(b);
    Py_XDECREF(r);
    // The repr of a very long integer fails where the interpreter limits the digits it will print.
    // That error is dropped before bit_length is called; 2**20000, with its 6021 digits, would
    // then be shown as "of 20001 bits".
    PyErr_Clear();
    if (shown.empty()) {
      PyObject* bits = PyObject_CallMethod(v, "bit_length", nullptr);
      const long long n_bits = bits ? PyLong_AsLongLong(bits) : -1;
      Py_XDECREF(bits);
      PyErr_Clear();
      shown = "of " + std::to_string(n_bits) + " bits";
    }
  }
  // raised as the interpreter's error, as the text it replaces was: callers that take
  // OverflowError from the interpreter take this one too
  const std::string text = "the integer " + shown + " is out of range (" + bounds + ")";
  PyErr_SetString(PyExc_OverflowError, text.c_str());
  throw error_already_set();
}

}  // namespace

template <>
long long Obj::as<long long>() const {
  long long v = PyLong_AsLongLong(p_);
  if (v == -1 && PyErr_Occurred()) {
    // Only an overflow gets the clearer text. A TypeError for something that is no integer passes
    // through unchanged.
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw error_already_set();
    PyErr_Clear();
    out_of_range(p_, "a whole number between -2**63 and 2**63 - 1 is expected");
  }
  return v;
}

template <>
int Obj::as<int>() const {
  long long v = as<long long>();
  // Narrowing happens in two steps. 2**31 fits a long long and is refused here, while 2**63 is
  // already refused by the wider conversion, with the wider bounds in its message.
  if (v < INT32_MIN || v > INT32_MAX) out_of_range(p_, "a whole number between -2**31 and 2**31 - 1 is expected");
  return static_cast<int>(v);
}

template <>
Py_ssize_t Obj::as<Py_ssize_t>() const {
  // PyLong_AsSsize_t takes int objects only, where PyLong_AsLongLong above also accepts objects
  // that offer __index__.
  Py_ssize_t v = PyLong_AsSsize_t(p_);
  if (v == -1 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw error_already_set();
    PyErr_Clear();
    out_of_range(p_, "a whole number between -2**63 and 2**63 - 1 is expected");
  }
  return v;
}

template <>
bool Obj::as<bool>() const { return truthy(); }

template <>
std::string Obj::as<std::string>() const {
  // Nothing is converted on the caller's behalf: a number or a bytes object is a TypeError. Use
  // str() for the text of an arbitrary object.
  if (!PyUnicode_Check(ref())) throw TypeError("expected str, got " + type_name());
  PyObject* utf8 = PyUnicode_AsUTF8String(p_);
  if (!utf8 && PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
    // A lone surrogate (as a name of undecodable bytes holds) is kept as its three bytes: the
    // text is then no name of anything, and the call gives its own answer for an unknown one.
    PyErr_Clear();
    // For example, U+D800 comes out as the bytes ED A0 80, which strict UTF-8 decoders refuse.
    utf8 = PyUnicode_AsEncodedString(p_, "utf-8", "surrogatepass");
  }
  Obj bytes = steal(utf8);
  char* data = nullptr;
  Py_ssize_t n = 0;
  check(PyBytes_AsStringAndSize(bytes.get(), &data, &n) == 0);
  // The length is passed along because the text may hold NUL characters, at which a plain C string
  // would end.
  return std::string(data, static_cast<size_t>(n));
}

template <>
std::vector<double> Obj::as<std::vector<double>>() const {
  std::vector<double> out;
  for (const Obj& x : to_vector(*this)) out.push_back(x.as<double>());
  return out;
}

template <>
std::vector<std::string> Obj::as<std::vector<std::string>>() const {
  std::vector<std::string> out;
  for (const Obj& x : to_vector(*this)) out.push_back(x.as<std::string>());
  return out;
}

// Converts as Python's float() does, so the string "1.5" gives 1.5, whereas as<double> refuses a
// string.
double to_float(const Obj& x) { return Obj::steal(PyNumber_Float(x.get())).as<double>(); }

Obj none() { return Obj::borrow(Py_None); }
Obj true_() { return Obj::borrow(Py_True); }
Obj false_() { return Obj::borrow(Py_False); }
Obj boolean(bool v) { return Obj::borrow(v ? Py_True : Py_False); }
Obj str(std::string_view s) {
  return Obj::steal(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}
Obj integer(long long v) { return Obj::steal(PyLong_FromLongLong(v)); }
Obj floating(double v) { return Obj::steal(PyFloat_FromDouble(v)); }
Obj list() { return Obj::steal(PyList_New(0)); }
Obj dict() { return Obj::steal(PyDict_New()); }

Obj tuple(const std::vector<Obj>& items) {
  Obj t = Obj::steal(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
  for (size_t i = 0; i < items.size(); ++i) {
    Obj item = items[i];
    // PyTuple_SetItem takes over the reference it is given, even when it fails. So a copy of the
    // item is made and released into it, and the caller's vector keeps its own.
    check(PyTuple_SetItem(t.get(), static_cast<Py_ssize_t>(i), item.release()) == 0);
  }
  return t;
}
Obj tuple(std::initializer_list<Obj> items) { return tuple(std::vector<Obj>(items)); }

Obj list(const std::vector<Obj>& items) {
  Obj l = list();
  for (const Obj& x : items) append(l, x);
  return l;
}

void append(const Obj& list_obj, const Obj& value) { check(PyList_Append(list_obj.ref(), value.ref()) == 0); }

// Works as dict.get does: a key stored with None gives None, not the fallback. A null fallback
// becomes None first, so a caller that gives none still gets an object. Mappings that are not
// dicts are asked through their own get method.
Obj get(const Obj& mapping, const char* key, Obj fallback) {
  if (fallback.is_null()) fallback = none();
  if (!PyDict_Check(mapping.get())) return mapping.attr("get")(key, fallback);
  Obj k = str(key);
  if (mapping.contains(k)) return mapping[k];
  return fallback;
}

bool flag(const Obj& mapping, const char* key) { return get(mapping, key).truthy(); }

// A null x equals no text, so the result of a failed lookup can be passed in directly.
bool equals(const Obj& x, const char* text) { return !x.is_null() && x == str(text); }

// The pairs are gathered into a vector before the caller sees any of them. PyDict_Next must not
// run over a dict that is being changed, and the caller may change the dict while it walks the
// vector.
std::vector<std::pair<Obj, Obj>> items(const Obj& d) {
  std::vector<std::pair<Obj, Obj>> out;
  if (PyDict_Check(d.get())) {
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    out.reserve(static_cast<size_t>(PyDict_Size(d.get())));
    while (PyDict_Next(d.get(), &pos, &k, &v)) out.emplace_back(Obj::borrow(k), Obj::borrow(v));
    return out;
  }
  for (const Obj& pair : to_vector(d.attr("items")())) out.emplace_back(pair[0], pair[1]);
  return out;
}

// Drains the iterable completely, so an endless iterator never returns and a generator is used up.
// Call it with no error pending, since the check at the end could not tell an older error from one
// of the iteration.
std::vector<Obj> to_vector(const Obj& iterable) {
  std::vector<Obj> out;
  Obj it = Obj::steal(PyObject_GetIter(iterable.get()));
  while (PyObject* x = PyIter_Next(it.get())) out.push_back(Obj::steal(x));
  // PyIter_Next returns null both at the end and on failure; only the error indicator separates
  // them.
  if (PyErr_Occurred()) throw error_already_set();
  return out;
}

namespace detail {

// The dict is made at the first keyword. A second argument of the same name replaces the first,
// unlike a ** mapping, whose repeats are refused below.
void CallBuilder::add(Arg a) {
  if (kwargs.is_null()) kwargs = dict();
  kwargs.set_item(str(a.name), a.value);
}

void CallBuilder::add(Star s) {
  for (Obj& x : to_vector(s.seq)) positional.push_back(std::move(x));
}

void CallBuilder::add(StarStar s) {
  if (kwargs.is_null()) kwargs = dict();
  for (auto& [k, v] : items(s.map)) {
    // This is checked before the store, which would otherwise silently replace a keyword given
    // earlier, either by name or by another mapping.
    if (kwargs.contains(k)) throw TypeError("got multiple values for keyword argument " + k.repr());
    kwargs.set_item(k, v);
  }
}

Obj CallBuilder::call(const Obj& callable) const {
  Obj args = tuple(positional);
  // kwargs may still be null here, which PyObject_Call accepts as "no keyword arguments". The
  // positional tuple is required even when it is empty.
  return Obj::steal(PyObject_Call(callable.ref(), args.get(), kwargs.get()));
}

}  // namespace detail

// For a dotted name this gives the last module, not the top package: "os.path" yields the path
// module itself.
Obj import(const char* name) { return Obj::steal(PyImport_ImportModule(name)); }

Obj builtin(const char* name) { return import("builtins").attr(name); }

namespace {
// Sets an exception of type with a message of C++ bytes: UTF-8, where any byte that does not
// decode becomes U+FFFD, so that no message is ever lost to its own decoding.
void set_error(PyObject* type, const char* message) {
  PyObject* text = PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), "replace");
  if (!text) return;  // out of memory: that error stays set
  PyErr_SetObject(type, text);
  Py_DECREF(text);
}
}  // namespace

// An exception that carries a Python object is raised with that very object, keeping its
// attributes. Otherwise one is made from the type and the message.
void Exception::restore() const {
  if (!value.is_null()) PyErr_SetObject(type.get(), value.get());
  else set_error(type.get(), what());
}

bool clear_error_if(PyObject* classes) {
  if (!PyErr_Occurred() || !PyErr_ExceptionMatches(classes)) return false;
  PyErr_Clear();
  return true;
}

// Stops at the first class that matches, because clearing removes the error the later classes
// would be tested against.
bool clear_error_if(std::initializer_list<PyObject*> classes) {
  for (PyObject* c : classes)
    if (clear_error_if(c)) return true;
  return false;
}

Obj take_error() {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // A fetched value may still be a bare message or null. Normalizing turns it into an instance of
  // the type, after which the instance alone carries type and traceback and the other two
  // references can go. With no error pending the value stays null, and so does the result.
  PyErr_NormalizeException(&type, &value, &tb);
  if (value && tb) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  return Obj::steal_or_null(value);
}

Obj take_error_if(PyObject* classes) {
  if (!PyErr_Occurred() || !PyErr_ExceptionMatches(classes)) return Obj();
  return take_error();
}

Obj take_error_if(std::initializer_list<PyObject*> classes) {
  for (PyObject* c : classes)
    if (PyErr_Occurred() && PyErr_ExceptionMatches(c)) return take_error();
  return Obj();
}

// The type is read from the instance, so an object obtained from take_error is all that is needed
// to raise it again.
void raise_again(const Obj& error) {
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ref())), error.get());
  throw error_already_set();
}

// Dropping the reference needs the interpreter lock, which this thread may not hold. The lock is
// taken only when there is an error to drop.
SavedError::~SavedError() {
  if (!error_) return;
  Gil gil;
  Py_DECREF(error_);
}

// The first error wins: a later one is cleared, so that either way nothing is left pending.
void SavedError::keep_pending() {
  if (error_) PyErr_Clear();
  else error_ = take_error().release();
}

// Call this from inside a catch block, with the interpreter lock held: the C++ exception being
// handled is first made the pending Python error, then stored.
void SavedError::keep_current() {
  translate_current_exception();
  keep_pending();
}

void SavedError::raise() {
  Obj error = Obj::steal(error_);
  // Ownership has moved to the local object. Without this reset the destructor would drop the same
  // reference a second time.
  error_ = nullptr;
  raise_again(error);
}

// Sets the pending error aside, so f starts with none, and puts it back afterwards whatever f did.
// Errors of f are discarded, which makes this fit for destructors that run while an exception is
// on its way.
void quietly(const std::function<void()>& f) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  try {
    f();
  } catch (...) {
    PyErr_Clear();
  }
  PyErr_Restore(type, value, traceback);
}

void translate_current_exception() {
  try {
    // Rethrows the exception being handled so that the clauses below can sort it by type. Outside
    // a catch block this would end the program. The first fitting clause is taken, so
    // std::exception has to stay after the standard types derived from it.
    throw;
  } catch (const error_already_set&) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error reported without an exception");
  } catch (const Exception& e) {
    e.restore();
  } catch (const parity::ZeroDivisionError& e) {
    set_error(PyExc_ZeroDivisionError, e.what());
  } catch (const parity::FileError& e) {
    // The whole path (NUL bytes and bytes of any encoding kept), as os.fsdecode gives it.
    PyObject* name = PyUnicode_DecodeFSDefaultAndSize(e.path.data(), static_cast<Py_ssize_t>(e.path.size()));
    if (!name) return;
    // errno is set after the name is decoded, since that call may change it. The next call reads
    // errno and picks the fitting OSError subclass: ENOENT gives FileNotFoundError.
    errno = e.code().value();
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name);
    Py_DECREF(name);
  } catch (const parity::MemoryError& e) {
    if (*e.what()) set_error(PyExc_MemoryError, e.what());
    else PyErr_NoMemory();
  } catch (const std::bad_alloc&) {
    // Under a limit of the process's own, what it leaves now (the task's blocks freed); a
    // reading that itself finds no memory leaves the bare error.
    std::string text;
    try {
      text = no_room_message(memory_room());
    } catch (...) {
    }
    if (text.empty()) PyErr_NoMemory();
    else set_error(PyExc_MemoryError, text.c_str());
  } catch (const std::out_of_range& e) {
    set_error(PyExc_IndexError, e.what());
  } catch (const std::invalid_argument& e) {
    set_error(PyExc_ValueError, e.what());
  } catch (const std::domain_error& e) {
    set_error(PyExc_ValueError, e.what());
  } catch (const std::exception& e) {
    set_error(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
  }
}

}  // namespace kx::py

namespace kx::py {
// These run Python's own operators, including the reflected methods of b and any operator
// overloads. Integer division therefore rounds down and the remainder takes the sign of the
// divisor: floordiv(-7, 2) is -4 and mod(-7, 2) is 1.
Obj add(const Obj& a, const Obj& b) { return Obj::steal(PyNumber_Add(a.get(), b.get())); }
Obj sub(const Obj& a, const Obj& b) { return Obj::steal(PyNumber_Subtract(a.get(), b.get())); }
Obj mul(const Obj& a, const Obj& b) { return Obj::steal(PyNumber_Multiply(a.get(), b.get())); }
Obj truediv(const Obj& a, const Obj& b) { return Obj::steal(PyNumber_TrueDivide(a.get(), b.get())); }
Obj floordiv(const Obj& a, const Obj& b) { return Obj::steal(PyNumber_FloorDivide(a.get(), b.get())); }
Obj mod(const Obj& a, const Obj& b) { return Obj::steal(PyNumber_Remainder(a.get(), b.get())); }
Obj neg(const Obj& a) { return Obj::steal(PyNumber_Negative(a.get())); }
}  // namespace kx::py
