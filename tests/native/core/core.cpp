// Test module: exposes the parity helpers and exercises the binding layer.
#include <cmath>

#include "kx_py.hpp"

using namespace kx::py;
namespace parity = kx::parity;

namespace {
// State behind the Python class of the same name: __init__ attaches it with set_state, and the
// methods reach it again through get_state<Counter>.
struct Counter {
  long long n = 0;
};

// Keeps a Python object from C++ and lets go of it under the lock, as a model keeps callbacks.
struct Kept {
  Kept() = default;
  // Copying is off because the destructor drops one reference; two copies of the same pointer
  // would drop it twice.
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;
  // An owned reference, or null as long as nothing has been stored; Py_XDECREF accepts null.
  PyObject* obj = nullptr;
  ~Kept() {
    // The lock comes before the decrement, since losing its last reference can run arbitrary
    // Python code. The guard lives until the end of the body, so it still holds during the call
    // below.
    Gil gil;
    Py_XDECREF(obj);
  }
};
}  // namespace

KX_MODULE(m) {
  m.def("float_repr", "x", [](Args& a) { return str(parity::float_repr(a["x"].as<double>())); });
  m.def("format_g", "x, digits", [](Args& a) {
    return str(parity::format_g(a["x"].as<double>(), a["digits"].as<int>()));
  });
  m.def("format_float", "x, format_spec", [](Args& a) {
    return str(parity::format_float(a["x"].as<double>(), a["format_spec"].as<std::string>()));
  });
  m.def("format_int", "n, format_spec", [](Args& a) {
    return str(parity::format_int(a["n"].as<long long>(), a["format_spec"].as<std::string>()));
  });
  m.def("floor_mod", "a, b", [](Args& a) -> Obj {
    // Two ints take the long long overload and give an int; a float on either side sends both
    // through double. PyLong_Check also accepts bool, so True counts as the integer 1.
    if (PyLong_Check(a["a"].get()) && PyLong_Check(a["b"].get()))
      return integer(parity::floor_mod(a["a"].as<long long>(), a["b"].as<long long>()));
    return floating(parity::floor_mod(a["a"].as<double>(), a["b"].as<double>()));
  });
  m.def("floor_div", "a, b", [](Args& a) -> Obj {
    if (PyLong_Check(a["a"].get()) && PyLong_Check(a["b"].get()))
      return integer(parity::floor_div(a["a"].as<long long>(), a["b"].as<long long>()));
    return floating(parity::floor_div(a["a"].as<double>(), a["b"].as<double>()));
  });
  m.def("round_half_even", "x", [](Args& a) { return floating(parity::round_half_even(a["x"].as<double>())); });
  m.def("round_digits", "x, n", [](Args& a) {
    return floating(parity::round_digits(a["x"].as<double>(), a["n"].as<int>()));
  });
  m.def("numpy_sum", "values", [](Args& a) {
    Array<double> v = as_array<double>(a["values"]);
    return floating(parity::numpy_sum(v.data, v.size()));
  });
  m.def("parse_float", "text", [](Args& a) -> Obj {
    auto v = parity::parse_float(a["text"].as<std::string>());
    // An empty optional becomes None, so text that does not parse is reported by the return value
    // here; float_parse_error builds the message separately.
    return v ? floating(*v) : none();
  });
  m.def("parse_int", "text", [](Args& a) -> Obj {
    auto v = parity::parse_int(a["text"].as<std::string>());
    return v ? integer(*v) : none();
  });
  m.def("float_parse_error", "text", [](Args& a) {
    return str(parity::float_parse_error(a["text"].as<std::string>()));
  });
  m.def("int_parse_error", "text", [](Args& a) {
    return str(parity::int_parse_error(a["text"].as<std::string>()));
  });
  m.def("write_text_atomic", "path, text", [](Args& a) -> Obj {
    write_text_atomic(a["path"], a["text"].as<std::string>());
    return none();
  });
  m.def("read_json_file", "path", [](Args& a) -> Obj {
    Obj data = read_json_file(a["path"]);
    // A null Obj becomes a marker text, which the Python side can tell apart from None.
    return data.is_null() ? str("<unreadable>") : data;
  });
  m.def("json_dumps", "value, indent=-1, ensure_ascii=True", [](Args& a) {
    return str(json_dumps(a["value"], a["indent"].as<int>(), a["ensure_ascii"].truthy()));
  });
  m.def("format_text", "template, **kw", [](Args& a) {
    return str(format(a["template"].as<std::string>(), starstar(a["kw"])));
  });

  // Binding: every kind of parameter, returned as bound.
  m.def("bind", "a, /, b=2, *args, c, d='x', **kw",
        [](Args& a) { return tuple({a["a"], a["b"], a["args"], a["c"], a["d"], a["kw"]}); },
        "Returns its bound arguments.");
  // Calls f with positional, keyword, *args and **kw arguments built in C++.
  m.def("call_with", "f, *args, **kw", [](Args& a) {
    // With args (7, 8) and kw {z: 9} this amounts to f(1, 7, 8, two=2.5, z=9).
    return a["f"](1, "two"_a = 2.5, star(a["args"]), starstar(a["kw"]));
  });
  // Each kind leaves by another route: an exception of the binding layer, a standard C++ one, one
  // thrown inside a helper, or an error raised by Python itself. An unknown kind returns None.
  m.def("raise_kind", "kind", [](Args& a) -> Obj {
    std::string k = a["kind"].as<std::string>();
    if (k == "value") throw ValueError("bad value");
    if (k == "key") throw KeyError(str("missing"));
    if (k == "index") throw std::out_of_range("out of range");
    if (k == "zero") return floating(parity::floor_mod(1.0, 0.0));
    if (k == "runtime") throw std::runtime_error("boom");
    if (k == "file") {
      // No return follows: if the write went through, k would match none of the later tests and
      // the result would be None.
      write_text_atomic(str("/nonexistent-dir/x/y.json"), "{}");
    }
    if (k == "python") return builtin("int")("not a number");
    // The class is looked up when the function is called, so it may be registered after this
    // definition, as it is below.
    if (k == "custom") throw Exception(a.module().attr("CustomError"), "custom message");
    // Messages whose bytes are not UTF-8 (a Latin-1 file name, a cut sequence).
    if (k == "latin1") throw ValueError("caf\xe9.msh: broken");
    if (k == "latin1_std") throw std::invalid_argument("\xff\xfe");
    // The length is explicit because a plain literal would end at the embedded NUL: 8 bytes before
    // it, the NUL, 4 for "dir/" and the last byte make 14.
    if (k == "file_nul") throw parity::FileError(ENOENT, "cannot open", std::string("/no/such\0dir/\xff", 14));
    if (k == "path") return str(fspath(str(std::string_view("/tmp/a\0b", 8))));
    return none();
  });
  // Deriving from ValueError means that an except clause for ValueError catches it too.
  exception_class(m, "CustomError", PyExc_ValueError, "A test error.");

  // What a member of an absent value (a null reference, as attr_or's default) does.
  m.def("use_absent", "how", [](Args& a) -> Obj {
    const Obj absent, other = str("x");
    const std::string how = a["how"].as<std::string>();
    if (how == "attr") return absent.attr("real");
    if (how == "call") return absent(1);
    // Here the absent value is the right operand, whereas most other cases use it as the object
    // acted upon.
    if (how == "eq") return boolean(other == absent);
    if (how == "item") return absent["k"];
    if (how == "truth") return boolean(absent.truthy());
    if (how == "len") return integer(absent.len());
    if (how == "type") return absent.type();
    if (how == "append") {
      append(list(), absent);
      return none();
    }
    return none();
  });

  // Arrays: scales a float array into a new one; fills an int array in place.
  m.def("scaled", "values, factor", [](Args& a) {
    Array<double> in = as_array<double>(a["values"]);
    Array<double> out = new_array<double>(in.shape);
    double f = a["factor"].as<double>();
    {
      // The factor is read and the output allocated before the lock is released; the loop touches
      // only raw memory. The inner block ends first, so the lock is back when out.obj is returned.
      NoGil nogil;
      for (size_t i = 0; i < in.size(); ++i) out[i] = in[i] * f;
    }
    return out.obj;
  });
  m.def("fill_index", "values", [](Args& a) -> Obj {
    Array<std::int64_t> v = as_array<std::int64_t>(a["values"], true);
    // The index is flat, whatever the shape: a 2 by 3 array receives 0 to 5.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::int64_t>(i);
    return none();
  });
  // True when as_array hands back the very object it was given, false when it had to make another
  // one.
  m.def("same_array", "values", [](Args& a) { return boolean(as_array<double>(a["values"]).obj.is(a["values"])); });

  // A class with C++ state, a class method, a static method and a property.
  Class c(m, "Counter", {}, "Counts.");
  c.def("__init__", "self, start=0", [](Args& a) -> Obj {
    auto s = std::make_unique<Counter>();
    // Filled before set_state: if the conversion throws, the unique_ptr frees the counter and the
    // object gets no half-made state.
    s->n = a["start"].as<long long>();
    set_state(a.self(), std::move(s));
    return none();
  });
  c.def("bump", "self, by=1", [](Args& a) {
    // A reference, so the addition changes the stored state and not a copy; a negative step counts
    // down.
    Counter& s = get_state<Counter>(a.self());
    s.n += a["by"].as<long long>();
    return integer(s.n);
  });
  c.def_property("value", [](Args& a) { return integer(get_state<Counter>(a.self()).n); },
                 [](Args& a) -> Obj {
                   get_state<Counter>(a.self()).n = a["value"].as<long long>();
                   return none();
                 });
  // Calls cls instead of naming Counter, so a subclass yields an instance of its own.
  c.def_classmethod("starting_at", "cls, n", [](Args& a) { return a["cls"](a["n"]); });
  c.def_staticmethod("twice", "x", [](Args& a) { return mul(a["x"], integer(2)); });
  c.def("__repr__", "self", [](Args& a) {
    return str("Counter(" + std::to_string(get_state<Counter>(a.self()).n) + ")");
  });
  c.finish();

  // The interpreter lock taken from C++ by a thread that holds it already (a capsule's
  // destructor, a function) or after letting it go (a kernel's callback).
  Class k(m, "Keeper", {}, "Keeps an object in C++ state.");
  k.def("__init__", "self, obj", [](Args& a) -> Obj {
    auto kept = std::make_unique<Kept>();
    // release() passes the temporary's reference on to kept, and ~Kept gives it back. With a plain
    // get() the temporary would drop it at the end of this statement.
    kept->obj = Obj(a["obj"]).release();
    set_state(a.self(), std::move(kept));
    return none();
  });
  k.finish();
  m.def("call_back", "f, released=False", [](Args& a) -> Obj {
    // r is declared outside the guarded block so that the result outlives both guards and is
    // returned with the lock held.
    Obj f = a["f"], r;
    if (!a["released"].truthy()) {
      Gil gil;
      return f();
    }
    {
      // The order matters: NoGil lets go, then Gil takes the lock again for the call. They unwind
      // in reverse, so Gil releases first and NoGil then restores the lock the caller had.
      NoGil nogil;
      Gil gil;
      r = f();
    }
    return r;
  });
}
