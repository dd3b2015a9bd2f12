// The project's small C++ layer over the interpreter's stable C API (Py_LIMITED_API).
//
//   Obj               an owned reference (RAII); attr(), calls with keyword arguments
//                     ("fill"_a = "both"), *args (star) and **kw (starstar), items, truth.
//   cast / as<T>      C++ values to and from Python objects.
//   Module, Class     functions and real Python classes (made with type()) whose methods
//                     are C++, each with its signature written as Python text
//                     ("self, master=None, *, width=320, **kw"): the interpreter parses the
//                     text once at import, binds arguments exactly as for a Python function,
//                     and inspect.signature shows it.
//   Exception types   thrown in C++, raised as the matching Python exception; a Python
//                     exception raised underneath passes through unchanged.
//   Array<T>          NumPy arrays read and made zero-copy through __array_interface__.
//
// Nothing here may live in a static object that owns a reference: its destructor would
// run after the interpreter is gone.
#pragma once

#include <Python.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "kx_parity.hpp"

namespace kx::py {

// A Python exception is pending (set by the C API); it propagates unchanged.
struct error_already_set : std::exception {
  const char* what() const noexcept override { return "a Python exception is pending"; }
};

// Throws error_already_set when the C API reported failure.
inline void check(bool ok) {
  if (!ok) throw error_already_set();
}

class Obj;
template <class T>
Obj cast(T&& value);

class Obj {
 public:
  Obj() = default;
  static Obj steal(PyObject* p) {
    if (!p) fail_null();
    Obj o;
    o.p_ = p;
    return o;
  }
  static Obj borrow(PyObject* p) {
    if (!p) fail_null();
    Py_INCREF(p);
    Obj o;
    o.p_ = p;
    return o;
  }
  // A possibly null result, without raising.
  static Obj steal_or_null(PyObject* p) {
    Obj o;
    o.p_ = p;
    return o;
  }
  Obj(const Obj& o) : p_(o.p_) { Py_XINCREF(p_); }
  Obj(Obj&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Obj& operator=(Obj o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Obj() { Py_XDECREF(p_); }

  PyObject* get() const { return p_; }
  // The object for a C API call that must not see null: a null reference (an absent value)
  // raises SystemError here instead of crashing inside the interpreter.
  PyObject* ref() const {
    if (!p_) fail_null();
    return p_;
  }
  PyObject* release() {
    PyObject* p = p_;
    p_ = nullptr;
    return p;
  }
  bool is_null() const { return p_ == nullptr; }
  bool is_none() const { return p_ == Py_None; }
  bool is(const Obj& o) const { return p_ == o.p_; }

  // Python's truth test.
  bool truthy() const {
    int r = PyObject_IsTrue(ref());
    if (r < 0) truth_failed();
    return r == 1;
  }
  // Raises the pending error of a failed truth test; an array where one value was asked for
  // says so with its shape (NumPy's own text tells the caller to use a.any() or a.all()).
  [[noreturn]] void truth_failed() const;
  // a <op> b (op: Py_LT, Py_GT, ...) as a truth value; an array on either side is refused
  // as one value that was expected.
  bool compare(const Obj& b, int op) const { return steal(PyObject_RichCompare(ref(), b.ref(), op)).truthy(); }

  Obj attr(std::string_view name) const;
  Obj attr_or(std::string_view name, Obj fallback) const;
  bool hasattr(std::string_view name) const;
  void setattr(std::string_view name, const Obj& value) const;
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Obj>)
  void setattr(std::string_view name, T&& value) const { setattr(name, cast(std::forward<T>(value))); }

  template <class... A>
  Obj operator()(A&&... args) const;

  Obj item(const Obj& key) const;
  template <class K>
    requires(!std::is_same_v<std::decay_t<K>, Obj>)
  Obj item(K&& key) const { return item(cast(std::forward<K>(key))); }
  Obj operator[](const Obj& key) const { return item(key); }
  Obj operator[](const char* key) const { return item(cast(key)); }
  Obj operator[](std::string_view key) const { return item(cast(key)); }
  Obj operator[](long long index) const { return item(cast(index)); }
  Obj operator[](int index) const { return item(cast(static_cast<long long>(index))); }
  void set_item(const Obj& key, const Obj& value) const;
  template <class K, class V>
    requires(!std::is_same_v<std::decay_t<K>, Obj> || !std::is_same_v<std::decay_t<V>, Obj>)
  void set_item(K&& key, V&& value) const { set_item(cast(std::forward<K>(key)), cast(std::forward<V>(value))); }
  void del_item(const Obj& key) const;
  bool contains(const Obj& key) const;
  template <class K>
    requires(!std::is_same_v<std::decay_t<K>, Obj>)
  bool contains(K&& key) const { return contains(cast(std::forward<K>(key))); }

  Py_ssize_t len() const;
  Obj type() const { return borrow(reinterpret_cast<PyObject*>(Py_TYPE(ref()))); }
  bool isinstance(const Obj& cls) const;
  std::string repr() const;
  std::string str() const;
  std::string type_name() const;

  // as<std::string>() gives a text's UTF-8; a lone surrogate in it becomes its three bytes
  // (surrogatepass), never a UnicodeEncodeError.
  template <class T>
  T as() const;

  bool operator==(const Obj& o) const;  // Python ==
  bool operator!=(const Obj& o) const { return !(*this == o); }

 private:
  [[noreturn]] static void fail_null();
  PyObject* p_ = nullptr;
};

// ---- exceptions ---------------------------------------------------------------------

// A Python exception to raise: its class (a builtin exception type or any exception
// class) and a message, or the argument object itself (KeyError(key)).
struct Exception : std::runtime_error {
  Obj type;
  Obj value;  // when set, raised as type(value) instead of type(message)
  Exception(PyObject* type_, const std::string& message)
      : std::runtime_error(message), type(Obj::borrow(type_)) {}
  Exception(Obj type_, const std::string& message) : std::runtime_error(message), type(std::move(type_)) {}
  Exception(Obj type_, Obj value_) : std::runtime_error("exception"), type(std::move(type_)), value(std::move(value_)) {}
  void restore() const;  // sets it as the pending Python exception
};

#define KX_PY_EXCEPTION(Name)                                                            \
  struct Name : Exception {                                                              \
    explicit Name(const std::string& message) : Exception(PyExc_##Name, message) {}      \
    explicit Name(Obj value) : Exception(Obj::borrow(PyExc_##Name), std::move(value)) {} \
  };
KX_PY_EXCEPTION(ValueError)
KX_PY_EXCEPTION(TypeError)
KX_PY_EXCEPTION(KeyError)
KX_PY_EXCEPTION(IndexError)
KX_PY_EXCEPTION(LookupError)
KX_PY_EXCEPTION(RuntimeError)
KX_PY_EXCEPTION(AttributeError)
KX_PY_EXCEPTION(OSError)
KX_PY_EXCEPTION(NotImplementedError)
KX_PY_EXCEPTION(ZeroDivisionError)
KX_PY_EXCEPTION(OverflowError)
KX_PY_EXCEPTION(MemoryError)
#undef KX_PY_EXCEPTION


// Sets the Python exception for the C++ exception being handled (call inside catch(...)).
// Messages are UTF-8; bytes that do not decode become U+FFFD, never an empty message.
void translate_current_exception();

// Inside catch (const error_already_set&): true when the pending Python exception is an
// instance of `classes` (a class or a tuple of classes, obtained before the error: no
// Python call may run while it is pending), and then clears it; false leaves it pending.
bool clear_error_if(PyObject* classes);
inline bool clear_error_if(const Obj& classes) { return clear_error_if(classes.get()); }
// The same for several classes (the interpreter's own, PyExc_...), without making a tuple of
// them while the error is pending.
bool clear_error_if(std::initializer_list<PyObject*> classes);

// Inside catch (const error_already_set&): the pending Python exception as an object (its
// traceback attached), cleared, to examine or to attach to another one as its __cause__.
Obj take_error();
// The same only when the pending exception is an instance of `classes` (as clear_error_if
// takes them); else a null Obj, the error left pending for the handler's `throw;`.
Obj take_error_if(PyObject* classes);
inline Obj take_error_if(const Obj& classes) { return take_error_if(classes.get()); }
Obj take_error_if(std::initializer_list<PyObject*> classes);
// Raises a taken exception again, unchanged (its traceback kept).
[[noreturn]] void raise_again(const Obj& error);

// An exception kept aside to be raised later, once work that ran without the interpreter lock
// has unwound: the first failure of its callbacks (which take the lock on the kernel's threads),
// or the KeyboardInterrupt its cancellation test met. Used with the lock held; the destructor
// takes the lock itself to free an exception never raised.
class SavedError {
 public:
  SavedError() = default;
  SavedError(const SavedError&) = delete;
  SavedError& operator=(const SavedError&) = delete;
  ~SavedError();
  bool kept() const { return error_ != nullptr; }
  // Keeps the pending Python exception, cleared. The first one kept wins: a later one is
  // cleared and dropped.
  void keep_pending();
  // Inside a catch handler: keeps the error being handled (C++ or Python) the same way.
  void keep_current();
  // Raises the kept exception unchanged (raise_again) and forgets it; throws
  // error_already_set. Only when kept().
  [[noreturn]] void raise();

 private:
  PyObject* error_ = nullptr;  // owned; not an Obj, whose release would not take the lock
};

// Runs f with the pending Python error (if any) kept aside and put back afterwards; an error
// that f itself raises is dropped. For clean-up inside a catch handler, where no Python call
// may run while an error is pending (closing a file, releasing a lock, ending a process).
void quietly(const std::function<void()>& f);

// ---- conversions --------------------------------------------------------------------

Obj none();
Obj true_();
Obj false_();
Obj str(std::string_view utf8);
Obj integer(long long v);
Obj floating(double v);
Obj boolean(bool v);
Obj list();
Obj dict();
Obj tuple(std::initializer_list<Obj> items);
Obj tuple(const std::vector<Obj>& items);
Obj list(const std::vector<Obj>& items);
void append(const Obj& list_obj, const Obj& value);
template <class T>
  requires(!std::is_same_v<std::decay_t<T>, Obj>)
void append(const Obj& list_obj, T&& value) { append(list_obj, cast(std::forward<T>(value))); }

// mapping.get(key, fallback): mapping[key] when the mapping holds key, else fallback (None
// when not given).
Obj get(const Obj& mapping, const char* key, Obj fallback = Obj());
// Python's truth value of mapping.get(key) (an absent key counts as false).
bool flag(const Obj& mapping, const char* key);
// x == text in Python (a null x equals nothing).
bool equals(const Obj& x, const char* text);

// Every (key, value) of a dict, in its order.
std::vector<std::pair<Obj, Obj>> items(const Obj& dict_obj);
// The items of any iterable.
std::vector<Obj> to_vector(const Obj& iterable);

struct NoneType {};
inline constexpr NoneType None{};

namespace detail {
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <class T>
Obj cast(T&& value) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, Obj>) {
    return Obj(std::forward<T>(value));
  } else if constexpr (std::is_convertible_v<const D&, const Obj&>) {
    return Obj(static_cast<const Obj&>(value));  // a typed view of an object (gui::AppRef)
  } else if constexpr (std::is_same_v<D, NoneType> || std::is_same_v<D, std::nullptr_t>) {
    return none();
  } else if constexpr (std::is_same_v<D, bool>) {
    return boolean(value);
  } else if constexpr (std::is_integral_v<D>) {
    if constexpr (std::is_unsigned_v<D>) return Obj::steal(PyLong_FromUnsignedLongLong(value));
    else return integer(static_cast<long long>(value));
  } else if constexpr (std::is_floating_point_v<D>) {
    return floating(static_cast<double>(value));
  } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    return str(std::string_view(value));
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    return str(std::string_view(value));
  } else if constexpr (detail::is_optional<D>::value) {
    return value ? cast(*value) : none();
  } else if constexpr (detail::is_vector<D>::value) {
    Obj l = list();
    for (const auto& v : value) append(l, cast(v));
    return l;
  } else {
    static_assert(sizeof(D) == 0, "no conversion of this C++ type to a Python object");
  }
}

template <>
double Obj::as<double>() const;
template <>
long long Obj::as<long long>() const;
template <>
int Obj::as<int>() const;
template <>
Py_ssize_t Obj::as<Py_ssize_t>() const;
template <>
bool Obj::as<bool>() const;
template <>
std::string Obj::as<std::string>() const;
template <>
std::vector<double> Obj::as<std::vector<double>>() const;
template <>
std::vector<std::string> Obj::as<std::vector<std::string>>() const;

// float(x), with Python's own parsing of text.
double to_float(const Obj& x);

// Python arithmetic on any objects (numbers, NumPy arrays, ...): a + b, a - b, a * b,
// a / b, a // b, a % b, -a.
Obj add(const Obj& a, const Obj& b);
Obj sub(const Obj& a, const Obj& b);
Obj mul(const Obj& a, const Obj& b);
Obj truediv(const Obj& a, const Obj& b);
Obj floordiv(const Obj& a, const Obj& b);
Obj mod(const Obj& a, const Obj& b);
Obj neg(const Obj& a);

// ---- calls --------------------------------------------------------------------------

struct Arg {
  std::string name;
  Obj value;
};
struct ArgName {
  const char* name;
  template <class T>
  Arg operator=(T&& v) const { return Arg{name, cast(std::forward<T>(v))}; }
};
struct Star {
  Obj seq;
};
struct StarStar {
  Obj map;
};
inline Star star(Obj seq) { return Star{std::move(seq)}; }
inline StarStar starstar(Obj map) { return StarStar{std::move(map)}; }

namespace literals {
inline ArgName operator""_a(const char* s, size_t) { return ArgName{s}; }
}  // namespace literals
using namespace literals;

namespace detail {
struct CallBuilder {
  std::vector<Obj> positional;
  Obj kwargs;
  void add(Arg a);
  void add(Star s);
  void add(StarStar s);
  template <class T>
  void add(T&& v) { positional.push_back(cast(std::forward<T>(v))); }
  Obj call(const Obj& callable) const;
};
}  // namespace detail

template <class... A>
Obj Obj::operator()(A&&... args) const {
  detail::CallBuilder b;
  b.positional.reserve(sizeof...(A));
  (b.add(std::forward<A>(args)), ...);
  return b.call(*this);
}

Obj import(const char* name);
Obj builtin(const char* name);  // builtins.<name>

// ---- functions, modules, classes ----------------------------------------------------

class Args;
using Impl = std::function<Obj(Args&)>;

namespace detail {
struct FunctionRecord;
}

// The bound arguments of a call, in the order of the signature's parameters
// (positional ones, keyword-only ones, then the *args tuple and the **kw dict).
class Args {
 public:
  Args(detail::FunctionRecord* rec, PyObject* tuple) : rec_(rec), tuple_(tuple) {}
  Obj operator[](size_t i) const;
  Obj operator[](std::string_view name) const;
  Obj operator[](const char* name) const { return (*this)[std::string_view(name)]; }
  Obj operator[](int i) const { return (*this)[static_cast<size_t>(i)]; }
  size_t size() const;
  Obj self() const { return (*this)[size_t(0)]; }
  Obj cls() const;     // the class that defines the method
  Obj module() const;  // the module that defines the function
  const std::string& name() const;

 private:
  detail::FunctionRecord* rec_;
  PyObject* tuple_;
};

// super(cls, self) for the method being run.
Obj super(const Args& a);

class Module {
 public:
  explicit Module(Obj m) : m_(std::move(m)) {}
  const Obj& obj() const { return m_; }
  Obj dict() const;
  std::string name() const;
  // A module function; signature as Python text, parsed by the interpreter.
  Obj def(const char* name, const char* signature, Impl impl, const char* doc = nullptr);
  template <class T>
  void add(const char* name, T&& value) { add_obj(name, cast(std::forward<T>(value))); }
  void add_obj(const char* name, Obj value);
  Obj attr(const char* name) const { return m_.attr(name); }

 private:
  Obj m_;
};

class Class {
 public:
  Class(Module& m, const char* name, std::vector<Obj> bases = {}, const char* doc = nullptr);
  Class& def(const char* name, const char* signature, Impl impl, const char* doc = nullptr);
  // A method that calls fn(self) and returns None.
  Class& def_void(const char* name, const char* signature, std::function<void(const Obj&)> fn,
                  const char* doc = nullptr);
  Class& def_classmethod(const char* name, const char* signature, Impl impl, const char* doc = nullptr);
  Class& def_staticmethod(const char* name, const char* signature, Impl impl, const char* doc = nullptr);
  Class& def_property(const char* name, Impl getter, Impl setter = nullptr, const char* doc = nullptr);
  template <class T>
  Class& attr(const char* name, T&& value) {
    ns_.set_item(name, cast(std::forward<T>(value)));
    return *this;
  }
  // Creates the class with type(name, bases, namespace) and adds it to the module.
  Obj finish();

 private:
  Obj method(const char* name, const char* signature, Impl impl, const char* doc);
  Module& m_;
  std::string name_;
  std::vector<Obj> bases_;
  Obj ns_;
  std::vector<detail::FunctionRecord*> records_;
};

// Makes copy.copy, copy.deepcopy and pickling refuse the class's instances with a TypeError
// ("<Class> objects cannot be copied or pickled: <advice>"), for objects whose C++ state a
// copy would share (a change to the copy would change the original) and that cannot be
// written out. Call before finish().
void refuse_copies(Class& c, const char* advice);

// A new exception class module.Name derived from base; added to the module.
Obj exception_class(Module& m, const char* name, PyObject* base, const char* doc = nullptr);

namespace detail {
// Around taking the interpreter lock back from C++ (the end of a NoGil, a Gil). Once the
// interpreter has begun to exit (its atexit callbacks run), a daemon thread that asks for the
// lock is ended by it with an unwinding that C++ destructors cannot pass (std::terminate: the
// process aborts). lock_wanted() parks such a thread until the process ends instead; the
// exiting thread waits for those already asking to have it. A thread that holds the lock
// already (marked by HoldsLock) is never parked: it would keep the lock from the exiting
// thread for good.
void lock_wanted();
void lock_taken();

// Marks the calling thread as holding the interpreter lock for the scope (the limited API
// cannot ask). Set where Python enters the layer (functions, methods and properties, module
// initialisation, capsule destructors) and by Gil; cleared within NoGil. A daemon thread that
// enters once the interpreter exits lets the lock go and waits there for the process to end:
// Python code it ran from C++ as the interpreter ends its threads would unwind it through the
// C++ frames.
class HoldsLock {
 public:
  HoldsLock();
  ~HoldsLock();
  HoldsLock(const HoldsLock&) = delete;
  HoldsLock& operator=(const HoldsLock&) = delete;

 private:
  bool before_;
};
}  // namespace detail

// A capsule that owns `state` and deletes it once nothing refers to the capsule any more:
// C++ state kept with a Python object, or the owner of memory that arrays share (array_over).
template <class T>
Obj owning_capsule(std::unique_ptr<T> state) {
  PyObject* cap = PyCapsule_New(state.get(), typeid(T).name(), [](PyObject* c) {
    detail::HoldsLock held;  // the state's destructor may take the lock (Gil) on this thread
    delete static_cast<T*>(PyCapsule_GetPointer(c, typeid(T).name()));
  });
  if (!cap) throw error_already_set();
  state.release();
  return Obj::steal(cap);
}

// C++ state kept in an instance attribute (a capsule that deletes it with the instance).
template <class T>
void set_state(const Obj& self, std::unique_ptr<T> state, const char* attr = "_kx_state") {
  self.setattr(attr, owning_capsule(std::move(state)));
}
template <class T>
T& get_state(const Obj& self, const char* attr = "_kx_state") {
  Obj cap = self.attr(attr);
  void* p = PyCapsule_GetPointer(cap.get(), typeid(T).name());
  if (!p) throw error_already_set();
  return *static_cast<T*>(p);
}

// PyGILState_Ensure() and PyGILState_Release() around the object's lifetime, for C++ that may
// run on any thread: a kernel's thread calling back into Python, a destructor dropping Python
// references. A daemon thread that asks for the lock while the interpreter exits waits there
// for the process to end (see detail::lock_wanted); one that holds it already goes on.
class Gil {
 public:
  Gil();
  ~Gil();
  Gil(const Gil&) = delete;
  Gil& operator=(const Gil&) = delete;

 private:
  PyGILState_STATE state_;
  bool held_before_;
};

// Releases the GIL for the lifetime of the object (long C++ work on plain data only). A
// daemon thread that finishes its work while the interpreter exits waits there for the
// process to end instead of taking the lock back.
class NoGil {
 public:
  NoGil();
  ~NoGil();
  NoGil(const NoGil&) = delete;
  NoGil& operator=(const NoGil&) = delete;

 private:
  PyThreadState* state_;
  bool held_before_;
};

// Long work over Python data on a thread other than the window's (reading a large project,
// copying or digesting it there): while a Yielding scope lives on the calling thread, every
// yield_point() in the loops of that work lets the interpreter lock go for a moment every
// two switch intervals (10 ms), so that the window's thread redraws, and raises stopped("stopped") (InterruptedError
// when null) once stop (a threading.Event, or None) is set. Outside a scope yield_point does
// nothing: work on the window's thread, or on data another thread may change, never lets go.
// Only data no other thread touches may be walked under a scope.
class Yielding {
 public:
  explicit Yielding(Obj stop = Obj(), Obj stopped = Obj());
  ~Yielding();
  Yielding(const Yielding&) = delete;
  Yielding& operator=(const Yielding&) = delete;

 private:
  friend void yield_point();
  Obj stop_, stopped_;
  const Yielding* outer_;
};
void yield_point();

// The document of JSON text as json.loads gives it (the same values, equal keys one object),
// built with yield_points; a null Obj when the text holds anything but the plain grammar
// (a fault, NaN or Infinity, an escaped surrogate, a number past a double), which json.loads
// is then to read with its own values and messages.
Obj json_document(std::string_view text);
// A private copy of project data, as copy.deepcopy makes it (one object met twice is copied
// once), with yield_points: dictionaries, lists and tuples copied, texts, numbers, bytes and
// None shared (they cannot change), values of other kinds through copy.deepcopy.
Obj data_copy(const Obj& x);

// ---- NumPy arrays, without NumPy's headers --------------------------------------------

template <class T>
struct Array {
  Obj obj;  // the ndarray that owns the memory
  T* data = nullptr;
  std::vector<Py_ssize_t> shape;
  size_t size() const {
    size_t n = 1;
    for (auto s : shape) n *= static_cast<size_t>(s);
    return n;
  }
  Py_ssize_t rows() const { return shape.empty() ? 1 : shape[0]; }
  Py_ssize_t cols() const { return shape.size() < 2 ? 1 : shape[1]; }
  T& operator[](size_t i) const { return data[i]; }
  T& operator()(Py_ssize_t i, Py_ssize_t j) const { return data[i * cols() + j]; }
};

namespace detail {
template <class T>
constexpr const char* dtype_name() {
  if constexpr (std::is_same_v<T, double>) return "float64";
  else if constexpr (std::is_same_v<T, float>) return "float32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "int64";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "int32";
  else if constexpr (std::is_same_v<T, std::uint8_t>) return "uint8";
  else if constexpr (std::is_same_v<T, bool>) return "bool";
  else static_assert(sizeof(T) == 0, "unsupported array element type");
}
// C-contiguous array of the dtype (converted or copied only when needed); fills pointer and shape.
Obj array_view(const Obj& x, const char* dtype, void** data, std::vector<Py_ssize_t>& shape, bool writable);
Obj array_new(const std::vector<Py_ssize_t>& shape, const char* dtype, void** data);
Obj array_over(void* data, const std::vector<Py_ssize_t>& shape, const char* dtype, const Obj& owner);
}  // namespace detail

// A C-contiguous view of x as an array of T (x itself when it already is one).
template <class T>
Array<T> as_array(const Obj& x, bool writable = false) {
  Array<T> a;
  void* data = nullptr;
  a.obj = detail::array_view(x, detail::dtype_name<T>(), &data, a.shape, writable);
  a.data = static_cast<T*>(data);
  return a;
}
// A new uninitialised C-contiguous array of T.
template <class T>
Array<T> new_array(std::vector<Py_ssize_t> shape) {
  Array<T> a;
  void* data = nullptr;
  a.obj = detail::array_new(shape, detail::dtype_name<T>(), &data);
  a.data = static_cast<T*>(data);
  a.shape = std::move(shape);
  return a;
}
// A writable C-contiguous array of T over memory that `owner` (an owning_capsule) holds,
// without a copy: the array keeps the owner alive. An array without elements gets memory of
// its own.
template <class T>
Obj array_over(T* data, std::vector<Py_ssize_t> shape, const Obj& owner) {
  return detail::array_over(data, shape, detail::dtype_name<T>(), owner);
}
bool is_ndarray(const Obj& x);
// Under an address-space limit (RLIMIT_AS), loads NumPy now unless it is loaded: a run that
// takes the limit's room first leaves none to map NumPy's shared objects for its result's
// arrays, and their import then fails as an ImportError ("failed to map segment"). Where the
// limit leaves no room to load it even now, a MemoryError names the limit and what it leaves.
// Nothing without a limit. Call it before a run takes its memory.
void load_numpy_within_limit();

// ---- interpreter-parity helpers that call the interpreter ----------------------------

// template.format(**kw): named placeholders with format specs ("{t:.1f}").
template <class... A>
std::string format(std::string_view tmpl, A&&... kwargs) {
  return str(tmpl).attr("format")(std::forward<A>(kwargs)...).template as<std::string>();
}
// json.dumps(value, indent=indent (None when < 0), ensure_ascii=...) as UTF-8. A text that
// UTF-8 cannot hold (a lone surrogate, as in a file name of undecodable bytes) is written
// as its JSON escape "\udcff", which json.loads reads back as the same text.
std::string json_dumps(const Obj& value, int indent = -1, bool ensure_ascii = true);
// Arrays and objects nested deeper than this are refused by the readers below (a
// ValueError), never parsed into a RecursionError.
inline constexpr int kJsonMaxDepth = 100;
// The most values (strings, numbers, literals, arrays and objects) a JSON file read by
// load_json_file may hold: the window takes up to some 300 bytes a value (an empty list
// as much as a long number), so this bound, and not the file's size alone, keeps a file of
// any content within memory.
inline constexpr size_t kJsonMaxValues = 5'000'000;
// The largest JSON file read where the caller names no size of its own (1 GiB).
inline constexpr size_t kJsonMaxBytes = size_t(1) << 30;
// json.loads(text); nesting deeper than kJsonMaxDepth is a ValueError saying where.
Obj json_loads(std::string_view text);
Obj json_loads(const Obj& text);
// The bytes of a regular file, read without the interpreter lock: a device, FIFO or socket,
// and a file that gives more than the size it reports (one that grows, or a system file of
// size 0 that never ends) are a ValueError naming the file; errors of opening and reading
// are OSError; too little memory for it a MemoryError naming the file and its size. Every
// reader of user files reads through this (or read_file / parity::read_regular_file).
Obj read_file_bytes(const Obj& path);
// The same as a C++ string, within limits (a size a file of the kind can have, a check of
// each piece as it is read: parity::ReadLimits); refusals are ValueErrors naming the file.
std::string read_file(const Obj& path, const parity::ReadLimits& limits);
// Hands the bytes of the regular file `path` to fn a piece at a time (a few megabytes), fn
// running without the interpreter lock, until fn returns false or the file ends: a large
// file is read without holding it. Pending signals are looked at between pieces (SIGTERM,
// Ctrl+C end the reading with their exception). Refused and failing as read_file_bytes.
void read_in_pieces(const Obj& path, const std::function<bool(std::string_view)>& fn);
// Runs f, which reads or parses the file `path`; a MemoryError it raises (std::bad_alloc,
// or the interpreter's own) becomes a MemoryError saying what was being read, "<file>: not
// enough memory to read it (<n> bytes)".
Obj reading(const Obj& path, const std::function<Obj()>& f);
[[noreturn]] void memory_error_reading(const std::string& name, long long size);
// When the pending Python error is one that reading a damaged record raises (KeyError,
// TypeError, AttributeError, IndexError, OverflowError, UnicodeError), takes it and returns what is wrong
// in plain words ("the entry 'x' is missing", "an entry is of the wrong kind (...)"); else
// leaves it pending and returns nullopt. Readers of files turn it into their ValueError.
// keys=false leaves a KeyError pending (where it is a documented answer, an unknown id).
std::optional<std::string> take_data_error(bool keys = true);
// The first entry of a document (dictionaries, lists, texts) holding a text that UTF-8
// cannot hold (a lone surrogate, as JSON's "\ud800" escape gives), as "a.b[2].c" (with
// U+FFFD for such characters in keys); texts under keys named in path_keys are file names,
// which may hold such characters, and are not looked into. nullopt when there is none.
std::optional<std::string> untextual_entry(const Obj& doc, const std::vector<std::string>& path_keys);
// The JSON document of a UTF-8 text file. Text that is not UTF-8, not JSON, or nested too
// deep is a ValueError "<file name>: line L column C: <what is wrong>" (a byte offset for
// text that is not UTF-8); errors of opening and reading (OSError) pass. A file larger than
// max_size (a size no real file of the kind has) is refused before it is read, and one
// holding a byte that JSON text cannot hold (NUL, a control character, bytes that are not
// UTF-8) is refused at the piece that holds it, not after all of it was read. The file is
// held in memory about twice, never more (the bytes, then its text, then the document).
Obj load_json_file(const Obj& path, const char* kind = msg::kJsonFile.text, size_t max_size = kJsonMaxBytes);
// load_json_file, or a null Obj when it raises an OSError or a ValueError (that Python
// error is cleared). Other errors pass.
Obj read_json_file(const Obj& path, const char* kind = msg::kJsonFile.text, size_t max_size = kJsonMaxBytes);
// A text as UTF-8 for a message, a lone surrogate (a file name of undecodable bytes) written
// as its escape "\udce9", as repr shows it, where .str() would raise UnicodeEncodeError.
std::string shown_text(const Obj& text);
// The first control character of a text, as "U+0000"; empty when it has none. Control
// characters are C0, DEL and C1, the line and paragraph separators (U+2028, U+2029: they
// break a line as a line end does) and the bidirectional embeddings, overrides and isolates
// (U+202A-U+202E, U+2066-U+2069: they turn the text after them around where it is shown).
std::string control_character(const Obj& text);
// Where a document (a project, a geometry file) holds a name with a control character, and
// which: the entries "name" at any depth, the contact faces ("contact_slave",
// "contact_master") and the boundaries that a project's "bcs" keeps conditions under, as
// (place "a.b[2].name", with escapes for control characters in keys; code "U+000A").
// A NUL would cut the name where the window shows it, a line end split its row.
std::optional<std::pair<std::string, std::string>> control_in_names(const Obj& doc);
// A text composed (NFC): "\u00e9" and "e\u0301" are one text.
Obj composed_text(const Obj& text);
// The UTF-8 bytes of a typed name as the boundary name rule reads them: composed (NFC), so
// that a letter typed as one character and as a letter with a combining accent is one name;
// a lone surrogate kept as its three bytes (the rule keeps no such character).
std::string typed_name_bytes(const Obj& text);
// Whether a path (absolute, normalised) lies outside folder: above it, or on another drive
// (Windows), where no relative path leads.
bool path_leaves(const Obj& target, const Obj& folder);
// The path text of a str or os.PathLike, in the file system's encoding. A path holding a
// NUL byte raises ValueError: the system would stop reading it there.
std::string fspath(const Obj& path);
// parity::copy_regular_file without the interpreter lock, its errors as the interpreter's
// (OSError; ValueError for a source that is no regular file or gives more than its size).
void copy_file(const Obj& src, const Obj& dest, bool replace, bool through_links = true);
// Writes text (UTF-8) through a temporary file that replaces path when complete.
void write_text_atomic(const Obj& path, std::string_view text);
// The same for a bytes object.
void write_bytes_atomic(const Obj& path, const Obj& data);
// A new folder in the system's temporary folder (tempfile.mkdtemp) whose name begins with
// prefix, made absolute, that names this process (parity::mark_work_folder): once the
// process is killed outright, the desktop program's next start removes it, and ends a gmsh
// still at work in it, when prefix is one of parity::kWorkFolderPrefixes; so does the first
// work folder of that kind a later process (a script) makes.
Obj work_folder(const char* prefix);

// While one lives in the main thread of a script that left SIGTERM to its default (which
// ends the process on the spot, its work folder and any gmsh it started left behind),
// SIGTERM ends the script as Ctrl+C does: SystemExit (status 143) is raised at the next
// look at the signals, and the work it ends removes its folder on the way out. Made for as
// long as the library owns a work folder. A program with a SIGTERM handler of its own (the
// desktop program) keeps it, and an inner one leaves the outer one's in place.
class TermEndsScript {
 public:
  TermEndsScript();
  ~TermEndsScript();
  TermEndsScript(const TermEndsScript&) = delete;
  TermEndsScript& operator=(const TermEndsScript&) = delete;

 private:
  Obj signal_, previous_;
};

}  // namespace kx::py

// Defines the module's initialiser; the build names the module (kx_module_info.hpp).
#define KX_MODULE(m)                                                                   \
  static void kx_module_body(::kx::py::Module& m);                                    \
  PyMODINIT_FUNC KX_MODULE_INIT(void) {                                                \
    return ::kx::py::detail::init_module(KX_MODULE_NAME, &kx_module_body);            \
  }                                                                                    \
  static void kx_module_body(::kx::py::Module& m)

namespace kx::py::detail {
PyObject* init_module(const char* name, void (*body)(Module&));
}

#if __has_include("kx_module_info.hpp")
#include "kx_module_info.hpp"
#endif
