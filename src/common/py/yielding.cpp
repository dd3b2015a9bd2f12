// Long work over Python data on a thread other than the window's: the scope that lets the
// window's thread have the interpreter every few milliseconds and gives the work up when its
// stop is set, the JSON reader that builds documents under it, and the copy of plain data
// (the undo history's and the meshing's private copies). Nothing here keeps state between
// calls but the scope of the calling thread.
#include <charconv>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kx_py.hpp"

namespace kx::py {
namespace {

using Clock = std::chrono::steady_clock;

// The turns of each thread inside a Yielding scope (a few threads at most), read and changed
// only with the interpreter's lock held. Not thread_local: a module's thread-local data is
// made on a thread's first touch, and a thread that cannot get the memory for it (a reading
// thread started when the memory is nearly gone) is aborted by the C library, where a failed
// allocation here is a MemoryError the reader reports.
struct Turns {
  std::thread::id thread;
  const Yielding* scope = nullptr;
  unsigned count = 0;
  Clock::duration turn{};
  Clock::time_point next{};
};
std::vector<Turns>& all_turns() {
  static auto* turns = new std::vector<Turns>();  // never freed: threads may outlive exit's destructors
  return *turns;
}
Turns* my_turns() {
  const auto me = std::this_thread::get_id();
  for (Turns& t : all_turns())
    if (t.thread == me) return &t;
  return nullptr;
}

}  // namespace

Yielding::Yielding(Obj stop, Obj stopped) : stop_(std::move(stop)), stopped_(std::move(stopped)), outer_(nullptr) {
  // A thread waiting for the lock asks for it only after the interpreter's switch interval
  // (5 ms) has passed with no other thread taking it: a turn given up more often than that
  // would be taken back at once each time, and the waiting thread starve. Twice the interval,
  // then: the window's thread asks, and the next turn is its own.
  const double interval = to_float(import("sys").attr("getswitchinterval")());
  // The C++ runtime makes its data of a thread at the thread's first exception: made now, before
  // the work, since a thread that cannot get it once the work has used the memory up (where
  // the work would raise MemoryError) is ended by the C library with the program.
  [[maybe_unused]] volatile int made = std::uncaught_exceptions();
  Turns* t = my_turns();
  if (!t) {
    all_turns().push_back(Turns{std::this_thread::get_id()});
    t = &all_turns().back();
  }
  outer_ = t->scope;
  t->turn = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(2 * interval));
  t->scope = this;
  t->next = Clock::now() + t->turn;
}

Yielding::~Yielding() {
  std::vector<Turns>& all = all_turns();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].thread == std::this_thread::get_id()) {
      all[i].scope = outer_;
      if (!outer_) all.erase(all.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

void yield_point() {
  if (all_turns().empty()) return;
  Turns* t = my_turns();
  if (!t || !t->scope || (++t->count & 255u) != 0) return;
  if (Clock::now() < t->next) return;
  {
    NoGil let_go;  // the other threads waiting for the lock take their turn here
  }
  t = my_turns();  // other threads may have come and gone meanwhile
  t->next = Clock::now() + t->turn;
  const Yielding& s = *t->scope;
  if (!s.stop_.is_null() && !s.stop_.is_none() && s.stop_.attr("is_set")().truthy())
    throw Exception(s.stopped_.is_null() ? Obj::borrow(PyExc_InterruptedError) : s.stopped_, "stopped");
}

// ---- JSON documents ---------------------------------------------------------------------------

namespace {

// A finished array or object of a document, or of a copy of one, out of the cyclic collector's
// sight: JSON values hold no cycles (a project that did could not be saved), and the collector
// walked the millions of lists of a large project at every collection, on the window's thread.
// A table that is given a list later is seen again (the interpreter tracks it anew); a list
// given one later is not, and holds no cycle either.
Obj done(const Obj& container) {
  PyObject_GC_UnTrack(container.get());
  return container;
}

// A recursive reader of the JSON grammar that builds the document as json.loads does (the same
// types and values, keys that are equal sharing one object), taking its turns as it goes.
// Anything outside the plain grammar (NaN and Infinity, escaped surrogates, numbers a C++ type
// cannot hold exactly as Python would, any fault) makes it decline, and json.loads reads the
// text instead, with its own values and messages.
class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  Obj document() {
    blank();
    Obj v = value(0);
    if (v.is_null()) return v;
    blank();
    return p_ == end_ ? v : Obj();
  }

 private:
  void blank() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool literal(const char* word, size_t n) {
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  Obj value(int depth) {
    yield_point();
    if (p_ == end_ || depth > kJsonMaxDepth) return Obj();
    switch (*p_) {
      case '{': return object(depth);
      case '[': return array(depth);
      case '"': return text();
      case 't': return literal("true", 4) ? Obj::borrow(Py_True) : Obj();
      case 'f': return literal("false", 5) ? Obj::borrow(Py_False) : Obj();
      case 'n': return literal("null", 4) ? Obj::borrow(Py_None) : Obj();
      default: return number();
    }
  }

  Obj array(int depth) {
    ++p_;
    Obj out = Obj::steal(PyList_New(0));
    blank();
    if (p_ < end_ && *p_ == ']') return ++p_, done(out);
    for (;;) {
      blank();
      Obj v = value(depth + 1);
      if (v.is_null()) return v;
      if (PyList_Append(out.get(), v.get()) != 0) throw error_already_set();
      blank();
      if (p_ == end_) return Obj();
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') return ++p_, done(out);
      return Obj();
    }
  }

  Obj object(int depth) {
    ++p_;
    Obj out = Obj::steal(PyDict_New());
    blank();
    if (p_ < end_ && *p_ == '}') return ++p_, done(out);
    for (;;) {
      blank();
      if (p_ == end_ || *p_ != '"') return Obj();
      Obj k = key();
      if (k.is_null()) return k;
      blank();
      if (p_ == end_ || *p_ != ':') return Obj();
      ++p_;
      blank();
      Obj v = value(depth + 1);
      if (v.is_null()) return v;
      if (PyDict_SetItem(out.get(), k.get(), v.get()) != 0) throw error_already_set();
      blank();
      if (p_ == end_) return Obj();
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') return ++p_, done(out);
      return Obj();
    }
  }

  // The UTF-8 of a string's content (p_ at its opening quote), escapes read; false to decline.
  bool chars(std::string_view& plain, std::string& escaped, bool& has_escapes) {
    const char* start = ++p_;
    has_escapes = false;
    while (p_ < end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        if (!has_escapes) plain = std::string_view(start, static_cast<size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c < 0x20) return false;  // json.loads refuses control characters inside strings
      if (c != '\\') {
        if (has_escapes) escaped += static_cast<char>(c);
        ++p_;
        continue;
      }
      if (!has_escapes) escaped.assign(start, static_cast<size_t>(p_ - start)), has_escapes = true;
      if (++p_ == end_) return false;
      const char e = *p_++;
      switch (e) {
        case '"': escaped += '"'; break;
        case '\\': escaped += '\\'; break;
        case '/': escaped += '/'; break;
        case 'b': escaped += '\b'; break;
        case 'f': escaped += '\f'; break;
        case 'n': escaped += '\n'; break;
        case 'r': escaped += '\r'; break;
        case 't': escaped += '\t'; break;
        case 'u': {
          if (end_ - p_ < 4) return false;
          unsigned code = 0;
          auto [next, ec] = std::from_chars(p_, p_ + 4, code, 16);
          if (ec != std::errc() || next != p_ + 4) return false;
          p_ += 4;
          if (code >= 0xD800 && code <= 0xDFFF) return false;  // pairs and lone halves: json.loads
          if (code < 0x80) {
            escaped += static_cast<char>(code);
          } else if (code < 0x800) {
            escaped += static_cast<char>(0xC0 | (code >> 6));
            escaped += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            escaped += static_cast<char>(0xE0 | (code >> 12));
            escaped += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            escaped += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  static Obj decoded(std::string_view utf8) {
    return Obj::steal(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "strict"));
  }

  Obj text() {
    std::string_view plain;
    std::string escaped;
    bool has_escapes = false;
    if (!chars(plain, escaped, has_escapes)) return Obj();
    return decoded(has_escapes ? std::string_view(escaped) : plain);
  }

  // Keys that are equal are one object, as json.loads makes them (a project's thousands of
  // "name" keys take the memory of one).
  Obj key() {
    std::string_view plain;
    std::string escaped;
    bool has_escapes = false;
    if (!chars(plain, escaped, has_escapes)) return Obj();
    std::string k(has_escapes ? std::string_view(escaped) : plain);
    auto found = keys_.find(k);
    if (found != keys_.end()) return found->second;
    Obj made = decoded(k);
    keys_.emplace(std::move(k), made);
    return made;
  }

  Obj number() {
    const char* start = p_;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return Obj();
    if (*p_ == '0') ++p_;
    else
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    bool whole = true;
    if (p_ < end_ && *p_ == '.') {
      if (p_ + 1 == end_ || p_[1] < '0' || p_[1] > '9') return Obj();
      whole = false;
      ++p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      const char* e = p_ + 1;
      if (e < end_ && (*e == '+' || *e == '-')) ++e;
      if (e == end_ || *e < '0' || *e > '9') return Obj();
      whole = false;
      p_ = e;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    const size_t n = static_cast<size_t>(p_ - start);
    if (whole) {
      if (n <= 18) {
        long long v = 0;
        auto [next, ec] = std::from_chars(start, p_, v);
        if (ec != std::errc() || next != p_) return Obj();
        return Obj::steal(PyLong_FromLongLong(v));
      }
      // Longer whole numbers as int() reads them, within the interpreter's limit on digits.
      const std::string digits(start, n);
      PyObject* v = PyLong_FromString(digits.c_str(), nullptr, 10);
      if (!v) PyErr_Clear();
      return Obj::steal_or_null(v);
    }
    double v = 0;
    auto [next, ec] = std::from_chars(start, p_, v);
    if (ec != std::errc() || next != p_) return Obj();  // beyond a double: json.loads says inf or 0.0
    return Obj::steal(PyFloat_FromDouble(v));
  }

  const char* p_;
  const char* end_;
  std::unordered_map<std::string, Obj> keys_;
};

}  // namespace

Obj json_document(std::string_view text) { return Reader(text).document(); }

// ---- copies of plain data -------------------------------------------------------------------

namespace {

class Copier {
 public:
  Obj copy(const Obj& x, int depth) {
    PyObject* p = x.get();
    // Immutable leaves are shared, as copy.deepcopy shares them.
    if (p == Py_None || PyUnicode_CheckExact(p) || PyLong_CheckExact(p) || PyFloat_CheckExact(p) || PyBool_Check(p) ||
        PyBytes_CheckExact(p))
      return x;
    const bool dict = PyDict_CheckExact(p), list = PyList_CheckExact(p), tuple = PyTuple_CheckExact(p);
    if ((!dict && !list && !tuple) || depth > kMaxDepth) return deepcopy(x);
    yield_point();
    // One object met twice is copied once, as copy.deepcopy keeps it.
    if (auto found = done_.find(p); found != done_.end()) return found->second;
    if (dict) {
      Obj out = Obj::steal(PyDict_New());
      done_.emplace(p, out);
      for (auto& [k, v] : items(x)) out.set_item(copy(k, depth + 1), copy(v, depth + 1));
      return done(out);
    }
    if (list) {
      const Py_ssize_t n = PyList_Size(p);
      Obj out = Obj::steal(PyList_New(n));
      done_.emplace(p, out);
      for (Py_ssize_t i = 0; i < n; ++i) {
        Obj item = copy(Obj::borrow(PyList_GetItem(p, i)), depth + 1);
        PyList_SetItem(out.get(), i, item.release());
      }
      return done(out);
    }
    const Py_ssize_t n = PyTuple_Size(p);
    Obj out = Obj::steal(PyTuple_New(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      Obj item = copy(Obj::borrow(PyTuple_GetItem(p, i)), depth + 1);
      PyTuple_SetItem(out.get(), i, item.release());
    }
    done_.emplace(p, out);
    return done(out);
  }

 private:
  // Deeper than any project nests (its files stop at kJsonMaxDepth): what lies below is copied
  // by copy.deepcopy, as are values of other kinds.
  static constexpr int kMaxDepth = 2 * kJsonMaxDepth;

  Obj deepcopy(const Obj& x) {
    if (deepcopy_.is_null()) deepcopy_ = import("copy").attr("deepcopy");
    return deepcopy_(x);
  }

  std::unordered_map<PyObject*, Obj> done_;
  Obj deepcopy_;
};

}  // namespace

Obj data_copy(const Obj& x) {
  // The collector would walk the growing heap again and again as millions of lists are made
  // (a large project's copy took four times as long): it waits until the copy is made.
  Obj gc = import("gc");
  const bool collecting = gc.attr("isenabled")().truthy();
  if (collecting) gc.attr("disable")();
  struct Again {
    Obj gc;
    bool on;
    ~Again() {
      if (on) quietly([&] { gc.attr("enable")(); });
    }
  } again{gc, collecting};
  Copier c;
  return c.copy(x, 0);
}

}  // namespace kx::py
