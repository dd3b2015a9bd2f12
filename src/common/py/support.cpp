// NumPy arrays through __array_interface__, JSON and files.
#include "kx_py.hpp"

namespace kx::py {
namespace detail {

namespace {
void read_interface(const Obj& arr, void** data, std::vector<Py_ssize_t>& shape, bool writable) {
  Obj iface = arr.attr("__array_interface__");
  Obj d = iface["data"];
  if (writable && d[1].truthy()) throw ValueError("array is read-only");
  *data = PyLong_AsVoidPtr(d[0].get());
  if (!*data && PyErr_Occurred()) throw error_already_set();
  shape.clear();
  for (const Obj& s : to_vector(iface["shape"])) shape.push_back(s.as<Py_ssize_t>());
}
}  // namespace

Obj array_view(const Obj& x, const char* dtype, void** data, std::vector<Py_ssize_t>& shape, bool writable) {
  Obj np = import("numpy");
  Obj arr = np.attr("ascontiguousarray")(x, "dtype"_a = dtype);
  if (writable && !arr.is(x)) throw ValueError(std::string("expected a writable C-contiguous array of ") + dtype);
  read_interface(arr, data, shape, writable);
  return arr;
}

Obj array_new(const std::vector<Py_ssize_t>& shape, const char* dtype, void** data) {
  Obj np = import("numpy");
  std::vector<Obj> dims;
  for (auto s : shape) dims.push_back(integer(s));
  Obj arr = np.attr("empty")(tuple(dims), "dtype"_a = dtype);
  std::vector<Py_ssize_t> got;
  read_interface(arr, data, got, true);
  return arr;
}

}  // namespace detail

bool is_ndarray(const Obj& x) {
  PyObject* np = PyImport_GetModule(str("numpy").get());  // only when NumPy is loaded
  if (!np) {
    if (PyErr_Occurred()) throw error_already_set();
    return false;
  }
  Obj mod = Obj::steal(np);
  return x.isinstance(mod.attr("ndarray"));
}

std::string json_dumps(const Obj& value, int indent, bool ensure_ascii) {
  Obj dumps = import("json").attr("dumps");
  Obj ind = indent < 0 ? none() : integer(indent);
  return dumps(value, "indent"_a = ind, "ensure_ascii"_a = ensure_ascii).as<std::string>();
}

Obj json_loads(std::string_view text) { return import("json").attr("loads")(str(text)); }

Obj read_json_file(const Obj& path) {
  try {
    Obj f = builtin("open")(path, "r", "encoding"_a = "utf-8");
    Obj text;
    try {
      text = f.attr("read")();
    } catch (...) {
      PyObject *t, *v, *tb;
      PyErr_Fetch(&t, &v, &tb);
      f.attr("close")();
      PyErr_Restore(t, v, tb);
      throw;
    }
    f.attr("close")();
    return import("json").attr("loads")(text);
  } catch (const error_already_set&) {
    if (clear_error_if(PyExc_OSError) || clear_error_if(PyExc_ValueError) || clear_error_if(PyExc_RecursionError))
      return Obj();
    throw;
  }
}

std::string fspath(const Obj& path) {
  Obj p = import("os").attr("fspath")(path);
  Obj b = PyUnicode_Check(p.get()) ? Obj::steal(PyUnicode_EncodeFSDefault(p.get())) : p;
  char* data = nullptr;
  Py_ssize_t n = 0;
  check(PyBytes_AsStringAndSize(b.get(), &data, &n) == 0);
  std::string out(data, static_cast<size_t>(n));
  // The system would read the path only up to the NUL: another file than the one named.
  if (out.find('\0') != std::string::npos) throw ValueError("embedded null byte in the path " + p.repr());
  return out;
}

void write_text_atomic(const Obj& path, std::string_view text) { parity::write_file_atomic(fspath(path), text); }

}  // namespace kx::py
