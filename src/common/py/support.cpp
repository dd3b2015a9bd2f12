// NumPy arrays through __array_interface__, JSON and files.
#include "kx_py.hpp"
#include "kx_messages.hpp"
#include "kx_json.hpp"
#include "kx_memory.hpp"
#include "kx_workdirs.hpp"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <cerrno>

namespace kx::py {
namespace detail {

namespace {
// The "data" entry is a pair of the address and a read-only flag. Strides are not looked at, so
// the array must be C-contiguous for the address and shape alone to describe it.
void read_interface(const Obj& arr, void** data, std::vector<Py_ssize_t>& shape, bool writable) {
  Obj iface = arr.attr("__array_interface__");
  Obj d = iface["data"];
  if (writable && d[1].truthy()) throw ValueError("array is read-only");
  *data = PyLong_AsVoidPtr(d[0].get());
  // A null address can be a genuine value, so it counts as a failure only when an error is
  // pending.
  if (!*data && PyErr_Occurred()) throw error_already_set();
  shape.clear();
  for (const Obj& s : to_vector(iface["shape"])) shape.push_back(s.as<Py_ssize_t>());
}
}  // namespace

// Gives the address and shape of x as a C-contiguous array of dtype, converting when x is not one
// yet. The address belongs to the returned array: keep that object for as long as the pointer is
// used, since it may be a temporary copy that nothing else holds.
Obj array_view(const Obj& x, const char* dtype, void** data, std::vector<Py_ssize_t>& shape, bool writable) {
  Obj np = import("numpy");
  Obj arr;
  try {
    arr = np.attr("ascontiguousarray")(x, "dtype"_a = dtype);
  } catch (const error_already_set&) {
    // NumPy's "Python int too large to convert to C long" names neither the value nor the type
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw;
    PyErr_Clear();
    std::string shown = "an integer too long to show";
    // The repr can fail too, for an integer with too many digits. The phrase set above then
    // stands, and the error is cleared below.
    if (Obj r = Obj::steal_or_null(PyObject_Repr(x.get())); !r.is_null()) shown = r.as<std::string>();
    PyErr_Clear();
    // 77 bytes and three dots keep the shown value at 80 bytes, so a large list does not flood the
    // message.
    if (shown.size() > 80) shown = shown.substr(0, 77) + "...";
    throw OverflowError(std::string("a value is out of range for an array of ") + dtype + ": " + shown);
  }
  // ascontiguousarray returns x itself when nothing has to change. Any other object is a copy, and
  // writes into it would never reach the caller's array.
  if (writable && !arr.is(x)) throw ValueError(std::string("expected a writable C-contiguous array of ") + dtype);
  read_interface(arr, data, shape, writable);
  return arr;
}

// numpy.empty leaves the memory uninitialised, so the caller has to write every element through
// data before the array is read.
Obj array_new(const std::vector<Py_ssize_t>& shape, const char* dtype, void** data) {
  Obj np = import("numpy");
  std::vector<Obj> dims;
  for (auto s : shape) dims.push_back(integer(s));
  Obj arr = np.attr("empty")(tuple(dims), "dtype"_a = dtype);
  std::vector<Py_ssize_t> got;
  read_interface(arr, data, got, true);
  return arr;
}

// Wraps existing memory without copying it. The array made is writable, and owner is kept alive
// with it, so owner must be what keeps data valid.
Obj array_over(void* data, const std::vector<Py_ssize_t>& shape, const char* dtype, const Obj& owner) {
  std::vector<Obj> dims;
  bool empty = false;
  for (auto s : shape) {
    dims.push_back(integer(s));
    empty |= s == 0;
  }
  // A shape such as (0, 3) has no elements and its memory may have no address, so an ordinary new
  // array is returned and owner is not held.
  if (empty || !data) {
    void* ignored = nullptr;
    return array_new(shape, dtype, &ignored);
  }
  Obj np = import("numpy");
  Obj iface = dict();
  iface.set_item("data", tuple({Obj::steal(PyLong_FromVoidPtr(data)), boolean(false)}));
  iface.set_item("shape", tuple(dims));
  // The dtype's str spells out byte order and size, as the interface requires: "float64" becomes
  // "<f8" on a little-endian machine.
  iface.set_item("typestr", np.attr("dtype")(dtype).attr("str"));
  iface.set_item("version", integer(3));
  // NumPy keeps the object that exposes the memory as the array's base
  Obj holder = import("types").attr("SimpleNamespace")("__array_interface__"_a = iface, "owner"_a = owner);
  return np.attr("asarray")(holder);
}

}  // namespace detail

bool is_ndarray(const Obj& x) {
  // An array cannot exist before NumPy is loaded, so the answer is then false without paying for
  // the import.
  PyObject* np = PyImport_GetModule(str("numpy").get());  // only when NumPy is loaded
  if (!np) {
    if (PyErr_Occurred()) throw error_already_set();
    return false;
  }
  Obj mod = Obj::steal(np);
  return x.isinstance(mod.attr("ndarray"));
}

void load_numpy_within_limit() {
  // PyImport_GetModule gives a new reference, dropped at once because only the presence matters,
  // or null without an error when the module is not loaded.
  if (PyObject* np = PyImport_GetModule(str("numpy").get())) {
    Py_DECREF(np);
    return;
  }
  if (PyErr_Occurred()) throw error_already_set();
  if (!address_space_room()) return;
  Obj failure;
  try {
    import("numpy");
    return;
  } catch (const error_already_set&) {
    // (the interpreter's own MemoryError, bare, where it could not read the module's code)
    failure = take_error_if({PyExc_ImportError, PyExc_MemoryError});
    // take_error_if leaves an error of another kind pending, so this rethrow still has its Python
    // error behind it.
    if (failure.is_null()) throw;
  }
  const std::string text = no_room_message(memory_room());
  // Without a message about the room left, the failure is raised as it was, so a NumPy that is
  // simply not installed still gives its ImportError.
  if (text.empty()) raise_again(failure);
  throw MemoryError(text);
}

std::string json_dumps(const Obj& value, int indent, bool ensure_ascii) {
  return json_dumps(value, JsonText{indent, ensure_ascii, false, false});
}

std::string json_dumps(const Obj& value, const JsonText& how) {
  const int indent = how.indent;
  const bool ensure_ascii = how.ensure_ascii, sort_keys = how.sort_keys, default_str = how.default_str;
  Obj dumps = import("json").attr("dumps");
  // A negative indent becomes None, which puts everything on one line. Zero is different: json
  // then breaks lines but does not indent them.
  Obj ind = indent < 0 ? none() : integer(indent);
  Obj text = dumps(value, "indent"_a = ind, "ensure_ascii"_a = ensure_ascii, "sort_keys"_a = sort_keys,
                   "default"_a = default_str ? builtin("str") : none());
  // Outside strings the JSON text is ASCII, so a surrogate can only stand inside a string,
  // where its escape means the same.
  Obj bytes = text.attr("encode")("utf-8", "backslashreplace");
  char* data = nullptr;
  Py_ssize_t n = 0;
  check(PyBytes_AsStringAndSize(bytes.get(), &data, &n) == 0);
  return std::string(data, static_cast<size_t>(n));
}

namespace {

// "line L column C:", the place of what follows.
std::string place(const parity::TextPos& p) {
  return msg::kLineColumn(std::to_string(p.line), std::to_string(p.column));
}

// Has to run before json.loads, which recurses with the nesting and would answer with a
// RecursionError that names no place.
void refuse_deep(std::string_view utf8, const std::string& prefix) {
  if (auto p = parity::json_too_deep(utf8, kJsonMaxDepth))
    throw ValueError(prefix + place(*p) + " " + msg::kJsonTooDeep(std::to_string(kJsonMaxDepth)));
}

// Returns a copy despite its name, so the result outlives the bytes object, and NUL bytes within
// it are kept.
std::string bytes_view(const Obj& b) {
  char* data = nullptr;
  Py_ssize_t n = 0;
  check(PyBytes_AsStringAndSize(b.get(), &data, &n) == 0);
  return std::string(data, static_cast<size_t>(n));
}

}  // namespace

Obj json_loads(std::string_view text) {
  refuse_deep(text, "");
  return import("json").attr("loads")(str(text));
}

// A str is encoded with surrogatepass only for the depth scan, so that a lone surrogate does not
// fail there. json.loads gets the original object, and judges types other than str and bytes by
// itself.
Obj json_loads(const Obj& text) {
  if (PyUnicode_Check(text.get())) refuse_deep(bytes_view(text.attr("encode")("utf-8", "surrogatepass")), "");
  else if (PyBytes_Check(text.get())) refuse_deep(bytes_view(text), "");
  return import("json").attr("loads")(text);
}

namespace {

// The file's name as messages show it (a name of undecodable bytes made every file so named
// unreadable).
std::string shown_name(const Obj& path) {
  Obj os = import("os");
  return shown_text(os.attr("path").attr("basename")(os.attr("fspath")(path)));
}

// parity::read_regular_file without the interpreter lock, its errors as the interpreter's.
std::string read_unlocked(const Obj& path, const parity::ReadLimits& limits) {
  // The path is converted before the lock is released, because fspath calls Python. For the same
  // reason the read's exceptions are only stored inside the block and turned into Python errors
  // after it.
  const std::string file = fspath(path);
  std::string data;
  std::exception_ptr failed;
  bool no_memory = false;
  {
    NoGil nogil;
    try {
      data = parity::read_regular_file(file, limits);
    } catch (const std::bad_alloc&) {
      no_memory = true;
    } catch (...) {
      failed = std::current_exception();
    }
  }
  if (no_memory) {
    struct stat st {};
    // The size is only extra information for the message: -1, when the file cannot be examined,
    // leaves it out.
    memory_error_reading(shown_name(path), ::stat(file.c_str(), &st) == 0 ? st.st_size : -1);
  }
  if (failed) {
    // As the interpreter's own error (OSError, ValueError), which callers may catch.
    try {
      std::rethrow_exception(failed);
    } catch (...) {
      translate_current_exception();
      throw error_already_set();
    }
  }
  return data;
}

}  // namespace

void memory_error_reading(const std::string& name, long long size) {
  throw MemoryError(msg::kNoMemoryToRead(name) +
                    (size >= 0 ? " (" + std::to_string(size) + " bytes)" : std::string()));
}

// Runs f and turns a lack of memory into one message with the file's name and size, whether it
// appears as std::bad_alloc or as Python's MemoryError. Other errors pass through untouched.
Obj reading(const Obj& path, const std::function<Obj()>& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
  } catch (const error_already_set&) {
    if (!PyErr_ExceptionMatches(PyExc_MemoryError)) throw;
    PyErr_Clear();
  }
  // Whatever was being built is gone by now: there is memory again for the message.
  const std::string file = fspath(path);
  struct stat st {};
  memory_error_reading(shown_name(path), ::stat(file.c_str(), &st) == 0 ? st.st_size : -1);
}

std::string read_file(const Obj& path, const parity::ReadLimits& limits) { return read_unlocked(path, limits); }

// Hands the file to fn in pieces of at most 4 MiB until the end, or until fn returns false. fn
// runs without the interpreter lock and must take it before touching Python objects. The view it
// gets is valid for that call only, since the buffer is reused.
void read_in_pieces(const Obj& path, const std::function<bool(std::string_view)>& fn) {
  const std::string file = fspath(path);
  auto as_python = [](std::exception_ptr failed) {
    try {
      std::rethrow_exception(failed);
    } catch (...) {
      translate_current_exception();
      throw error_already_set();
    }
  };
  size_t size = 0;
  int fd = -1;
  try {
    fd = parity::open_regular_file(file, size);
  } catch (...) {
    as_python(std::current_exception());
  }
  // Made only once the descriptor is open, so every way out from here on closes it, including the
  // throws in the loop.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string buf(4 << 20, '\0');
  size_t done = 0;
  for (bool more = true; more;) {
    std::exception_ptr failed;
    {
      NoGil nogil;
      try {
        ssize_t got;
        do got = ::read(fd, buf.data(), buf.size());
        while (got < 0 && errno == EINTR);
        if (got < 0) throw parity::FileError(errno, std::strerror(errno), file);
        // size is what the file held when it was opened. A file of 10 bytes that has given all 10
        // has 0 left, so one more byte is refused. This also keeps done at or below size, and the
        // subtraction from wrapping round.
        if (static_cast<size_t>(got) > size - done)
          throw std::invalid_argument(msg::kFileGivesMore(file, std::to_string(size)));
        done += static_cast<size_t>(got);
        more = got > 0 && fn(std::string_view(buf.data(), static_cast<size_t>(got)));
      } catch (...) {
        failed = std::current_exception();
      }
    }
    if (failed) as_python(failed);
    // Python's signal handlers run only when asked and only under the lock, so Ctrl-C takes effect
    // between two pieces.
    if (PyErr_CheckSignals() != 0) throw error_already_set();
  }
}

Obj read_file_bytes(const Obj& path) {
  return reading(path, [&] {
    // The bytes are read without the lock and then copied into the Python object, so for a moment
    // the file is in memory twice. Running out in either step is reported by reading.
    const std::string data = read_unlocked(path, parity::ReadLimits{});
    return Obj::steal(PyBytes_FromStringAndSize(data.data(), static_cast<Py_ssize_t>(data.size())));
  });
}

namespace {

bool utf8_holds(const Obj& text) {
  PyObject* b = PyUnicode_AsUTF8String(text.get());
  if (!b) {
    PyErr_Clear();
    return false;
  }
  Py_DECREF(b);
  return true;
}

// Whether v holds a text UTF-8 cannot hold; its place, from v, is then in found (each step
// with its "." or "[i]" written as the search comes back, so a large document is walked
// without a text made for every entry).
bool walk_texts(const Obj& v, const std::vector<std::string>& path_keys, std::string& found) {
  yield_point();
  if (PyUnicode_Check(v.get())) return !utf8_holds(v);
  if (PyDict_Check(v.get())) {
    for (auto& [k, x] : items(v)) {
      const bool text_key = PyUnicode_Check(k.get());
      // Left as a function so the key's text is made only once something is found. Other keys,
      // such as numbers, are shown by their repr.
      auto name = [&] {
        return text_key ? parity::utf8_replace(bytes_view(k.attr("encode")("utf-8", "surrogatepass"))) : k.repr();
      };
      if (text_key && !utf8_holds(k)) {
        found = "." + name();
        return true;
      }
      bool is_path = false;
      for (const std::string& p : path_keys)
        is_path = is_path || (text_key && PyUnicode_CompareWithASCIIString(k.get(), p.c_str()) == 0);
      // The value under a key listed in path_keys is skipped along with everything below it,
      // though the key itself has been checked.
      if (!is_path && walk_texts(x, path_keys, found)) {
        found = "." + name() + found;
        return true;
      }
    }
    return false;
  }
  if (PyList_Check(v.get()) || PyTuple_Check(v.get())) {
    std::vector<Obj> all = to_vector(v);
    for (size_t i = 0; i < all.size(); ++i)
      if (walk_texts(all[i], path_keys, found)) {
        // The step goes in front of what the deeper call wrote. In {"a": ["x", {"b": bad}]} the
        // place grows from ".b" to "[1].b" and then to ".a[1].b".
        found = "[" + std::to_string(i) + "]" + found;
        return true;
      }
  }
  return false;
}

}  // namespace

// Call it with an error pending. An error of the listed kinds is taken and put into words; for any
// other the result is nullopt and the error stays pending for the caller to throw. With keys
// false, a KeyError is among those left alone.
std::optional<std::string> take_data_error(bool keys) {
  static PyObject* const kinds[] = {PyExc_KeyError,   PyExc_TypeError,     PyExc_AttributeError,
                                    PyExc_IndexError, PyExc_OverflowError, PyExc_UnicodeError};
  PyObject* kind = nullptr;
  for (PyObject* k : kinds)
    if ((keys || k != PyExc_KeyError) && PyErr_ExceptionMatches(k)) kind = k;
  if (!kind) return std::nullopt;
  Obj err = take_error();
  std::string what;
  try {
    if (kind == PyExc_KeyError) {
      Obj args = err.attr("args");
      // KeyError('mesh') reads as "the entry 'mesh' is missing"; a KeyError raised without
      // arguments shows a question mark.
      what = "the entry " + (args.len() > 0 ? args[0].repr() : std::string("?")) + " is missing";
    } else {
      const std::string text = builtin("str")(err).as<std::string>();
      if (kind == PyExc_OverflowError) what = "a number is too large (" + text + ")";
      else if (kind == PyExc_UnicodeError) what = "a text holds a character that is not text (a lone surrogate)";
      else if (kind == PyExc_IndexError) what = "a list is too short (" + text + ")";
      else what = "an entry is of the wrong kind (" + text + ")";
    }
  } catch (const error_already_set&) {
    PyErr_Clear();
    what = "an entry is of the wrong kind";
  }
  return what;
}

std::optional<std::string> untextual_entry(const Obj& doc, const std::vector<std::string>& path_keys) {
  std::string found;
  if (!walk_texts(doc, path_keys, found)) return std::nullopt;
  // The leading dot is dropped, so ".a[1].b" is given as "a[1].b". When doc is itself the
  // offending text the place is an empty string, which is still a found result and differs from
  // nullopt.
  return found.rfind('.', 0) == 0 ? found.substr(1) : found;
}

std::string shown_text(const Obj& text) {
  Obj bytes = builtin("str")(text).attr("encode")("utf-8", "backslashreplace");
  char* data = nullptr;
  Py_ssize_t n = 0;
  check(PyBytes_AsStringAndSize(bytes.get(), &data, &n) == 0);
  return std::string(data, static_cast<size_t>(n));
}

bool path_leaves(const Obj& target, const Obj& folder) {
  Obj os_path = import("os.path");
  try {
    Obj rel = os_path.attr("relpath")(target, folder);
    // The separator is part of the test so that a file inside the folder named "..data" is not
    // mistaken for one outside. The comparison is on the written paths; relpath does not follow
    // links.
    return rel == str("..") || rel.attr("startswith")(add(str(".."), import("os").attr("sep"))).truthy() ||
           os_path.attr("isabs")(rel).truthy();
  } catch (const error_already_set&) {
    // relpath raises ValueError when no relative path exists, as between two Windows drives. Such
    // a target counts as outside.
    if (!clear_error_if(PyExc_ValueError)) throw;
    return true;
  }
}

// Gives the first control character as "U+XXXX", or an empty string when there is none. Besides
// the ASCII controls it finds U+0080 to U+009F, the line and paragraph separators and the marks
// that change text direction.
std::string control_character(const Obj& text) {
  Obj b = text.attr("encode")("utf-8", "surrogatepass");
  char* data = nullptr;
  Py_ssize_t n = 0;
  check(PyBytes_AsStringAndSize(b.get(), &data, &n) == 0);
  auto byte = [&](Py_ssize_t i) { return static_cast<unsigned>(static_cast<unsigned char>(data[i])); };
  for (Py_ssize_t i = 0; i < n; ++i) {
    const unsigned c = byte(i);
    unsigned code = 0;
    bool control = false;
    if (c < 0x20 || c == 0x7F) {
      code = c;
      control = true;
    } else if (c == 0xC2 && i + 1 < n && byte(i + 1) < 0xA0) {
      code = byte(i + 1);
      control = true;
    } else if (c == 0xE2 && i + 2 < n) {
      // Joins the payload bits of a three-byte character: E2 80 AE gives 0x2000, 0 and 0x2E,
      // together U+202E. Going byte by byte is sound because continuation bytes lie between 80 and
      // BF and match none of the lead bytes tested.
      code = ((c & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
      control = code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
    }
    if (!control) continue;
    char said[12];
    std::snprintf(said, sizeof said, "U+%04X", code);
    return said;
  }
  return {};
}

namespace {

// A key as said in a place: its control characters as escapes (a NUL would cut the message).
std::string key_text(const Obj& k) {
  std::string out;
  for (char c : PyUnicode_Check(k.get()) ? shown_text(k) : k.repr()) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      out += c;
      continue;
    }
    char said[8];
    std::snprintf(said, sizeof said, "\\x%02x", b);
    out += said;
  }
  return out;
}

bool is_key(const Obj& k, const char* name) {
  return PyUnicode_Check(k.get()) && PyUnicode_CompareWithASCIIString(k.get(), name) == 0;
}

// control_in_names below v: the place is written out only for the entry found (a document of
// many names is walked once, quickly): found below v, it is the path from v, each step with
// its "." or "[i]". top: v is the document, whose "bcs" holds boundaries.
std::optional<std::pair<std::string, std::string>> control_below(const Obj& v, bool top, bool boundaries) {
  yield_point();
  if (PyDict_Check(v.get())) {
    for (auto& [k, x] : items(v)) {
      // Only text under these three keys is checked as a name. Elsewhere, text such as a
      // description may hold line breaks.
      const bool named = is_key(k, "name") || is_key(k, "contact_slave") || is_key(k, "contact_master");
      std::string code;
      if (named && PyUnicode_Check(x.get())) code = control_character(x);
      // In the dict under the document's own "bcs" the keys are names as well. A line feed in the
      // key "in let", in place of its space, gives the place "bcs.in\x0alet" and the code
      // "U+000A".
      if (code.empty() && boundaries && PyUnicode_Check(k.get())) code = control_character(k);
      const std::string step = (top ? "" : ".") + (code.empty() ? std::string() : key_text(k));
      if (!code.empty()) return std::make_pair(step, code);
      if (auto found = control_below(x, false, top && is_key(k, "bcs")))
        return std::make_pair((top ? "" : ".") + key_text(k) + found->first, found->second);
    }
  } else if (PyList_Check(v.get())) {
    // The size is asked for again at each step, so the index stays within the list should its
    // length change during the walk.
    for (Py_ssize_t i = 0; i < PyList_Size(v.get()); ++i)
      if (auto found = control_below(Obj::borrow(PyList_GetItem(v.get(), i)), false, false))
        return std::make_pair("[" + std::to_string(i) + "]" + found->first, found->second);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> control_in_names(const Obj& data) {
  return control_below(data, true, false);
}

// NFC makes one form of the two ways to write an accented letter: "e" followed by U+0301 becomes
// the single U+00E9, so names that look alike compare equal.
Obj composed_text(const Obj& text) {
  return import("unicodedata").attr("normalize")("NFC", builtin("str")(text));
}

std::string typed_name_bytes(const Obj& text) {
  // Text of ASCII alone is composed as it stands (most names): no pass through unicodedata.
  if (PyUnicode_Check(text.get())) {
    if (PyObject* raw = PyUnicode_AsUTF8String(text.get())) {
      const std::string b = bytes_view(Obj::steal(raw));
      // NFC leaves ASCII unchanged, so these bytes are already the final answer.
      if (std::all_of(b.begin(), b.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(b);
    } else {
      PyErr_Clear();  // a lone surrogate: composed and kept below
    }
  }
  Obj bytes = composed_text(text).attr("encode")("utf-8", "surrogatepass");
  char* data = nullptr;
  Py_ssize_t n = 0;
  check(PyBytes_AsStringAndSize(bytes.get(), &data, &n) == 0);
  return std::string(data, static_cast<size_t>(n));
}

namespace {

// Where JSON text (UTF-8) holds its first run of more than limit digits outside strings.
parity::TextPos long_number_at(std::string_view text, long long limit) {
  parity::TextPos at, start;
  bool in_string = false;
  long long run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character as well, so that \" does not end the string and turn the
      // digits after it into a number.
      if (c == '\\') ++i, ++at.column;
      else if (c == '"') in_string = false;
    } else if (c >= '0' && c <= '9') {
      if (run++ == 0) start = at;
      if (run > limit) return start;
    } else {
      run = 0;
      in_string = c == '"';
    }
    if (c == '\n') ++at.line, at.column = 1;
    else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++at.column;
  }
  return start;
}

// Stops reading a JSON file at the first byte JSON text cannot hold.
void check_json_piece(std::string_view piece, size_t, void* state) {
  auto& bytes = *static_cast<std::pair<parity::JsonBytes, std::string>*>(state);
  if (auto bad = bytes.first.feed(piece)) bytes.second = *bad, throw std::invalid_argument(*bad);
}

}  // namespace

Obj load_json_file(const Obj& path, const char* kind, size_t max_size) {
  const std::string prefix = shown_name(path) + ": ";
  return reading(path, [&]() -> Obj {
    std::pair<parity::JsonBytes, std::string> bytes;
    parity::ReadLimits limits{kind, max_size, check_json_piece, &bytes};
    std::string raw;
    try {
      raw = read_unlocked(path, limits);
    } catch (const error_already_set&) {
      // With no reason stored, the error came from elsewhere in the read, such as a missing file,
      // and passes on as it is.
      if (bytes.second.empty() || !PyErr_ExceptionMatches(PyExc_ValueError)) throw;
      PyErr_Clear();
      const parity::JsonBytes& at = bytes.first;
      if (bytes.second.rfind("not UTF-8", 0) == 0)
        throw ValueError(prefix + msg::kNotUtf8(std::to_string(at.offset)));
      throw ValueError(prefix + msg::kLineColumn(std::to_string(at.line), std::to_string(at.column)) + " " +
                       bytes.second);
    }
    // A file that stops in the middle of a multi-byte character has no wrong byte for feed to
    // report. It shows only once the end is known.
    if (bytes.first.finish()) throw ValueError(prefix + msg::kNotUtf8(std::to_string(bytes.first.start)));
    // Two scans of plain bytes: the other threads run meanwhile.
    std::optional<parity::TextPos> deep;
    size_t values = 0;
    {
      NoGil scanning;
      deep = parity::json_too_deep(raw, kJsonMaxDepth);
      // Values are counted only when the depth is acceptable, since a document that is too deep is
      // refused first anyway.
      if (!deep) values = parity::json_value_count(raw);
    }
    if (deep) throw ValueError(prefix + place(*deep) + " " + msg::kJsonTooDeep(std::to_string(kJsonMaxDepth)));
    if (values > kJsonMaxValues)
      throw ValueError(prefix + msg::kJsonTooManyValues(std::to_string(kJsonMaxValues)));
    // The document is built from the bytes, taking turns with the window's thread; the text
    // json.loads reads is made only where that reader declines.
    if (Obj doc = json_document(raw); !doc.is_null()) return doc;
    // The bytes are let go once they are text: the file is held twice at most.
    Obj text = Obj::steal(PyUnicode_DecodeUTF8(raw.data(), static_cast<Py_ssize_t>(raw.size()), "strict"));
    // Swapping with a new string gives the memory back at once, where clear() would keep the
    // capacity.
    std::string().swap(raw);
    Obj json = import("json");
    Obj decode_error = json.attr("JSONDecodeError");
    try {
      return json.attr("loads")(text);
    } catch (const error_already_set&) {
      if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw;
      // JSONDecodeError is itself a ValueError, so it must be told apart here. A decode error has
      // its own line and column; the digit limit has none, and its place is searched for.
      if (!PyErr_ExceptionMatches(decode_error.get())) {
        // The interpreter's limit on the digits of a whole number: said with the place.
        PyErr_Clear();
        const long long limit = import("sys").attr("get_int_max_str_digits")().as<long long>();
        const parity::TextPos at = long_number_at(bytes_view(Obj::steal(PyUnicode_AsUTF8String(text.get()))), limit);
        throw ValueError(prefix + place(at) + " " + msg::kJsonLongNumber(std::to_string(limit)));
      }
      Obj err = take_error();
      throw ValueError(prefix + msg::kLineColumn(err.attr("lineno").str(), err.attr("colno").str()) + " " +
                       err.attr("msg").str());
    }
  });
}

// Gives a null Obj for a file that cannot be read or is not acceptable JSON. A file holding just
// null gives None, which is not a null Obj. Other errors, MemoryError among them, still reach the
// caller.
Obj read_json_file(const Obj& path, const char* kind, size_t max_size) {
  try {
    return load_json_file(path, kind, max_size);
  } catch (const ValueError&) {
    return Obj();
  } catch (const error_already_set&) {
    if (clear_error_if(PyExc_OSError) || clear_error_if(PyExc_ValueError) || clear_error_if(PyExc_RecursionError))
      return Obj();
    throw;
  }
}

std::string fspath(const Obj& path) {
  Obj p = import("os").attr("fspath")(path);
  // The file system encoding turns the surrogates Python uses for undecodable name bytes back into
  // those bytes, so such a file can be opened. A path given as bytes is used unchanged.
  Obj b = PyUnicode_Check(p.get()) ? Obj::steal(PyUnicode_EncodeFSDefault(p.get())) : p;
  char* data = nullptr;
  Py_ssize_t n = 0;
  check(PyBytes_AsStringAndSize(b.get(), &data, &n) == 0);
  std::string out(data, static_cast<size_t>(n));
  // The system would read the path only up to the NUL: another file than the one named.
  if (out.find('\0') != std::string::npos) throw ValueError(msg::kNulInNamedPath(p.repr()));
  return out;
}

Obj work_folder(const char* prefix) {
  // The folders of runs that were killed outright go first, once a process for each kind
  // and temporary folder: a script killed while it meshed left its folder (and maybe its
  // gmsh) behind.
  static std::vector<std::string> swept;
  const std::string kind = prefix;
  bool ours = false;
  for (const char* p : parity::kWorkFolderPrefixes) ours = ours || kind == p;
  if (ours) {
    const std::string tmp = import("tempfile").attr("gettempdir")().as<std::string>();
    if (std::find(swept.begin(), swept.end(), tmp + '\n' + kind) == swept.end()) {
      // Noted before the sweep and while the lock is still held. A thread that arrives during the
      // sweep finds the entry and does not start a second one, and a sweep that fails is not tried
      // again.
      swept.push_back(tmp + '\n' + kind);
      NoGil nogil;
      parity::sweep_dead_work_folders(tmp, kind, "");
    }
  }
  Obj folder = import("os.path").attr("abspath")(import("tempfile").attr("mkdtemp")("prefix"_a = prefix));
  // Marks the folder with this process's id as soon as it exists, before the caller can put
  // anything in it.
  parity::mark_work_folder(folder.as<std::string>(), import("os").attr("getpid")().as<long long>());
  return folder;
}

namespace {

PyObject* end_on_sigterm(PyObject*, PyObject*) {
  // 128 plus the signal's number, 15, is the status 143 that shells report for a process ended by
  // SIGTERM. Raising SystemExit instead of dying at once lets the stack unwind, so cleanup code
  // still runs.
  PyObject* status = PyLong_FromLong(128 + 15);
  if (status) {
    PyErr_SetObject(PyExc_SystemExit, status);
    Py_DECREF(status);
  }
  return nullptr;
}

// The function object made from this keeps a pointer to it, so it has to live as long as the
// process. METH_VARARGS matches the two arguments, signal number and frame, that Python passes to
// a handler.
PyMethodDef g_end_on_sigterm = {"end_on_sigterm", end_on_sigterm, METH_VARARGS,
                                "SIGTERM while the library owns a work folder: raises SystemExit(143)."};

}  // namespace

TermEndsScript::TermEndsScript() {
  Obj threading = import("threading");
  // Python allows signal handlers to be set only from the main thread. In another thread this
  // object does nothing.
  if (!threading.attr("current_thread")().is(threading.attr("main_thread")())) return;
  Obj sig = import("signal");
  // A handler the script or its host has installed is respected; only the default action is
  // replaced.
  if (!sig.attr("getsignal")(sig.attr("SIGTERM")).is(sig.attr("SIG_DFL"))) return;
  Obj handler = Obj::steal(PyCFunction_New(&g_end_on_sigterm, nullptr));
  previous_ = sig.attr("signal")(sig.attr("SIGTERM"), handler);
  // Set last, because a non-null signal_ tells the destructor that there is a handler to put back.
  signal_ = sig;
}

TermEndsScript::~TermEndsScript() {
  // This may run while the SystemExit raised by the handler is pending, so that error is set aside
  // during the call and no exception leaves the destructor.
  if (!signal_.is_null()) quietly([&] { signal_.attr("signal")(signal_.attr("SIGTERM"), previous_); });
}

void copy_file(const Obj& src, const Obj& dest, bool replace, bool through_links) {
  // Both paths are converted while the lock is held. The copy then runs without it, and a failure
  // is stored until the lock is back and a Python error can be set.
  const std::string from = fspath(src), to = fspath(dest);
  std::exception_ptr failed;
  {
    NoGil nogil;
    try {
      parity::copy_regular_file(from, to, replace, through_links);
    } catch (...) {
      failed = std::current_exception();
    }
  }
  if (!failed) return;
  try {
    std::rethrow_exception(failed);
  } catch (...) {
    translate_current_exception();
    throw error_already_set();
  }
}

void write_text_atomic(const Obj& path, std::string_view text) { parity::write_file_atomic(fspath(path), text); }

// data has to be a bytes object; anything else is a TypeError. The view points into it without
// copying, so data must stay alive until the write returns.
void write_bytes_atomic(const Obj& path, const Obj& data) {
  char* bytes = nullptr;
  Py_ssize_t n = 0;
  check(PyBytes_AsStringAndSize(data.get(), &bytes, &n) == 0);
  write_text_atomic(path, std::string_view(bytes, static_cast<size_t>(n)));
}

}  // namespace kx::py
