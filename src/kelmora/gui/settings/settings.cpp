// kelmora.gui.settings: the user's preferences in settings.json, over their defaults.
#include <algorithm>
#include <cmath>

#include "kx_py.hpp"

using namespace kx::py;

namespace {

Obj make_defaults() {
  Obj units = dict();
  units.set_item("preset", "si");
  units.set_item("custom", dict());

  Obj view = dict();
  view.set_item("background", "theme");
  view.set_item("cmap", "auto");
  view.set_item("reverse", false);
  view.set_item("bands", 0);
  view.set_item("range", "auto");
  view.set_item("vmin", "");
  view.set_item("vmax", "");
  view.set_item("style", "contours");
  view.set_item("vectors", "auto");
  view.set_item("arrow_density", 600);
  view.set_item("arrow_colour", "magnitude");
  view.set_item("dot_size", 12);
  view.set_item("particles", 400);
  view.set_item("overlay", true);
  view.set_item("navigation", "kelmora");
  view.set_item("orbit", "turntable");
  view.set_item("projection", "ortho");
  view.set_item("axes3d", false);
  view.set_item("sketches", false);
  view.set_item("renderer", "auto");
  view.set_item("animate", true);

  Obj d = dict();
  d.set_item("version", 1);
  d.set_item("language", "en");
  d.set_item("theme", "light");
  d.set_item("accent", "blue");
  d.set_item("ui_scale", 1.0);
  d.set_item("units", units);
  d.set_item("view", view);
  d.set_item("sketch_snap", true);
  d.set_item("splash", true);
  d.set_item("start_window", true);
  d.set_item("new_dim", 3);
  d.set_item("new_category", "mechanical");
  d.set_item("tips", true);
  d.set_item("recent", list());
  d.set_item("geometry", "");
  d.set_item("last_dir", "");
  d.set_item("side_panel", true);
  d.set_item("side_width", 250);
  d.set_item("inspector", true);
  d.set_item("inspector_width", 380);
  d.set_item("bottom_panel", false);
  return d;
}

// Paths stay Python texts: a folder name need not be valid UTF-8.
Obj home() {
  Obj os = import("os");
  Obj value = os.attr("environ").attr("get")("KELMORA_HOME");
  if (!value.is_none() && value.truthy()) return value;
  return os.attr("path").attr("join")(os.attr("path").attr("expanduser")("~"), ".kelmora");
}

Obj settings_path() { return import("os").attr("path").attr("join")(home(), "settings.json"); }

bool is_number(const Obj& v) { return PyLong_Check(v.get()) || PyFloat_Check(v.get()); }

// Only the texts of a stored list of recent files: anything else would break opening them.
Obj texts_only(const Obj& items) {
  Obj out = list();
  for (const Obj& v : to_vector(items))
    if (PyUnicode_Check(v.get())) append(out, v);
  return out;
}

Obj merge(const Obj& dst, const Obj& src) {
  for (auto& [k, v] : items(src)) {
    if (!dst.contains(k)) continue;
    Obj cur = dst[k];
    if (PyDict_Check(cur.get()) && PyDict_Check(v.get())) {
      if (cur.len() == 0) {
        for (auto& [ck, cv] : items(v))
          if (PyUnicode_Check(cv.get())) cur.set_item(ck, cv);
      } else {
        merge(cur, v);
      }
    } else if (v.type().is(cur.type()) || (is_number(v) && is_number(cur))) {
      bool recent = PyUnicode_Check(k.get()) && k == str("recent") && PyList_Check(v.get());
      dst.set_item(k, recent ? texts_only(v) : v);
    } else if (PyUnicode_Check(k.get()) && (k == str("vmin") || k == str("vmax"))) {
      dst.set_item(k, v);
    }
  }
  return dst;
}

// ---- values the program can use ------------------------------------------------------

// A stored value of the right type can still be unusable (an interface size of 0, a
// dimension of 7, a width of NaN): such a value gives way to its default. Numbers must be
// finite everywhere; these entries have ranges of their own.
struct Range {
  const char* group;  // nullptr: a top-level key; else the nested dictionary's key
  const char* key;
  double lo, hi;
  bool lo_open;  // lo itself is not allowed
};
constexpr Range kRanges[] = {
    {nullptr, "ui_scale", 0.0, 4.0, true},          // interface size factor, up to 400 %
    {nullptr, "side_width", 160.0, 600.0, false},    // the widths the main window itself keeps
    {nullptr, "inspector_width", 240.0, 900.0, false},
    {"view", "bands", 0.0, 256.0, false},            // the colour table has 256 rows
    {"view", "arrow_density", 0.0, 100000.0, false},
    {"view", "dot_size", 0.0, 10000.0, true},
    {"view", "particles", 0.0, 100000.0, false},
};

// The value of a stored number as a double; NaN for an integer too large for one (JSON
// integers have any number of digits).
double as_double(const Obj& v) {
  if (PyFloat_Check(v.get())) return to_float(v);
  const double x = PyLong_AsDouble(v.get());
  if (x == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nan("");
  }
  return x;
}

bool finite_number(const Obj& v) { return !is_number(v) || PyBool_Check(v.get()) || std::isfinite(as_double(v)); }

bool in_range(const Obj& v, const Range& r) {
  if (!is_number(v) || PyBool_Check(v.get())) return false;
  const double x = as_double(v);
  return std::isfinite(x) && (r.lo_open ? x > r.lo : x >= r.lo) && x <= r.hi;
}

// Whether a text can be written as UTF-8 (a lone surrogate cannot).
bool utf8_text(const Obj& v) { return !untextual_entry(v, {}).has_value(); }

// Keys whose texts are file paths: a file name of undecodable bytes holds lone surrogates.
bool path_key(const Obj& k) { return k == str("recent") || k == str("geometry") || k == str("last_dir"); }

// Numbers that are not finite (or too large for a double) and texts that are not text
// (lone surrogates, outside paths), in a dictionary and the dictionaries below it, give way
// to defaults.
void finite_only(const Obj& s, const Obj& defaults) {
  for (auto& [k, v] : items(s)) {
    if (!defaults.contains(k)) continue;
    bool bad = false;
    if (PyDict_Check(v.get()) && PyDict_Check(defaults[k].get())) finite_only(v, defaults[k]);
    else if (is_number(v)) bad = !finite_number(v);
    else if (PyUnicode_Check(v.get())) bad = !path_key(k) && !utf8_text(v);
    if (bad) s.set_item(k, import("copy").attr("deepcopy")(defaults[k]));
  }
}

void usable_only(const Obj& s, const Obj& defaults) {
  finite_only(s, defaults);
  for (const Range& r : kRanges) {
    Obj d = r.group ? s[r.group] : s;
    Obj dd = r.group ? defaults[r.group] : defaults;
    if (!in_range(d[r.key], r)) d.set_item(r.key, dd[r.key]);
  }
  Obj dim = s["new_dim"];
  if (PyBool_Check(dim.get()) || !(dim == integer(2) || dim == integer(3))) s.set_item("new_dim", defaults["new_dim"]);
  Obj preset = s["units"]["preset"];
  bool known = false;
  for (const char* name : {"si", "mm", "us", "custom"}) known = known || preset == str(name);
  if (!known) s["units"].set_item("preset", defaults["units"]["preset"]);
}

// The largest settings file read: settings are a few kilobytes; a larger file is no settings
// file (and is kept aside as one that cannot be read).
constexpr size_t kMaxSettingsBytes = size_t(16) << 20;

// ---- keeping a file that cannot be read ----------------------------------------------

// Whether the settings file exists as a file that load() cannot use (not UTF-8, not JSON,
// not an object, nested too deep, or unreadable to us).
bool unusable_file(const Obj& path) {
  Obj os_path = import("os").attr("path");
  if (!os_path.attr("lexists")(path).truthy() || os_path.attr("isdir")(path).truthy()) return false;
  Obj data = read_json_file(path, kx::msg::kSettingsFile.text, kMaxSettingsBytes);
  return data.is_null() || !PyDict_Check(data.get());
}

// Moves the file aside as "settings.json.bad" (else the first free "settings.json.badN")
// and warns; returns false when it cannot be moved.
bool keep_aside(const Obj& path) {
  Obj os = import("os");
  for (int n = 1; n < 1000; ++n) {
    Obj bad = add(path, str(".bad" + (n == 1 ? std::string() : std::to_string(n))));
    if (os.attr("path").attr("lexists")(bad).truthy()) continue;
    try {
      os.attr("rename")(path, bad);
    } catch (const error_already_set&) {
      if (clear_error_if(PyExc_OSError)) return false;
      throw;
    }
    Obj text = str("the settings file '{}' could not be read; it was kept as '{}' and a new one written")
                   .attr("format")(path, bad);
    import("warnings").attr("warn")(text, builtin("UserWarning"), "stacklevel"_a = 2);
    return true;
  }
  return false;
}

// ---- the recent files of several running instances ----------------------------------------

// The recent list as this process last read or wrote it (module attribute "_recent_seen").
void remember_recent(const Obj& mod, const Obj& recent) { mod.setattr("_recent_seen", texts_only(recent)); }

// Before s is saved: the entries another instance added to the stored list since this process
// last read or wrote it are kept after s's own (entries this process dropped stay dropped).
void merge_recent(const Obj& mod, const Obj& s, const Obj& path) {
  if (!PyDict_Check(s.get()) || !s.contains("recent") || !PyList_Check(s["recent"].get())) return;
  Obj stored = read_json_file(path, kx::msg::kSettingsFile.text, kMaxSettingsBytes);
  if (stored.is_null() || !PyDict_Check(stored.get()) || !stored.contains("recent") ||
      !PyList_Check(stored["recent"].get()))
    return;
  Obj abspath = import("os").attr("path").attr("abspath");
  Obj seen = builtin("set")(), have = builtin("set")();
  for (const Obj& e : to_vector(mod.attr_or("_recent_seen", list()))) seen.attr("add")(abspath(e));
  Obj merged = texts_only(s["recent"]);
  for (const Obj& e : to_vector(merged)) have.attr("add")(abspath(e));
  const Py_ssize_t keep = std::max<Py_ssize_t>(8, merged.len());
  for (const Obj& e : to_vector(texts_only(stored["recent"]))) {
    if (merged.len() >= keep) break;
    Obj full = abspath(e);
    if (seen.contains(full) || have.contains(full)) continue;
    append(merged, e);
    have.attr("add")(full);
  }
  s.set_item("recent", merged);
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__",
        "The settings store: the user's preferences in settings.json in the folder named by\n"
        "KELMORA_HOME (default ~/.kelmora), loaded over DEFAULTS and saved by replacing the file.\n\n"
        "A stored value is used only where its key is among the defaults, its type fits the\n"
        "default's and the program can use it (finite numbers; an interface size above 0 and\n"
        "up to 4; a New project dimension of 2 or 3; a unit preset 'si', 'mm', 'us' or\n"
        "'custom'; panel widths and view counts within their ranges); anything else keeps the\n"
        "default. A settings file that cannot be read is never replaced unseen: the next save\n"
        "moves it aside as settings.json.bad, with a UserWarning.");
  m.add("DEFAULTS", make_defaults());

  m.def(
      "home", "", [](Args&) { return home(); },
      "home() -> str: the settings folder: $KELMORA_HOME when set and not empty (used as it\n"
      "is), else ~/.kelmora. Nothing is created.");
  m.def(
      "path", "", [](Args&) { return settings_path(); },
      "path() -> str: the path of the settings file, settings.json in home().");

  m.def(
      "_merge", "dst, src", [](Args& a) { return merge(a["dst"], a["src"]); },
      "Merges stored settings into a settings dictionary in place and returns it: a stored\n"
      "value is taken only where the key exists and its type fits.");

  m.def(
      "load", "",
      [](Args& a) {
        Obj defaults = a.module().attr("DEFAULTS");
        Obj s = import("copy").attr("deepcopy")(defaults);
        Obj data = read_json_file(settings_path(), kx::msg::kSettingsFile.text, kMaxSettingsBytes);
        if (!data.is_null() && PyDict_Check(data.get())) merge(s, data);
        usable_only(s, defaults);
        remember_recent(a.module(), s["recent"]);
        return s;
      },
      "load() -> dict: the settings: a deep copy of DEFAULTS with the stored values that fit\n"
      "them (see the module help). A missing, unreadable or damaged file gives the defaults;\n"
      "nothing is raised for it.");

  m.def(
      "save", "s",
      [](Args& a) -> Obj {
        Obj folder = home();
        try {
          import("os").attr("makedirs")(folder, "exist_ok"_a = true);
        } catch (const error_already_set&) {
          if (clear_error_if(PyExc_OSError)) return false_();
          throw;
        }
        Obj path = settings_path();
        merge_recent(a.module(), a["s"], path);
        std::string text = json_dumps(a["s"], 2, false);
        if (unusable_file(path) && !keep_aside(path)) return false_();
        try {
          write_text_atomic(path, text);
        } catch (const kx::parity::FileError&) {
          return false_();
        } catch (const error_already_set&) {
          if (clear_error_if(PyExc_OSError)) return false_();
          throw;
        }
        if (PyDict_Check(a["s"].get()) && a["s"].contains("recent") && PyList_Check(a["s"]["recent"].get()))
          remember_recent(a.module(), a["s"]["recent"]);
        return true_();
      },
      "save(s) -> bool: writes the settings dictionary s to path() as JSON (UTF-8, indent 2),\n"
      "its recent files first followed by those another running instance stored since this one\n"
      "last loaded or saved them (s['recent'] is updated to the list written; what this one\n"
      "removed stays removed), "
      "replacing the file in one step once the new one is complete; no temporary file stays\n"
      "behind. A file there that cannot be read is first moved aside as settings.json.bad\n"
      "(UserWarning). False, and nothing raised, when the file system refuses (the old file\n"
      "stays as it was); True once the file is written. A value JSON cannot hold raises\n"
      "TypeError before anything is written. Texts that\n"
      "UTF-8 cannot hold (file names of undecodable bytes) are written as JSON escapes.");

  m.def(
      "add_recent", "s, file, keep=8",
      [](Args& a) -> Obj {
        Obj abspath = import("os").attr("path").attr("abspath");
        Obj file = abspath(a["file"]);
        Obj s = a["s"];
        Obj old = s.attr("get")("recent", list());
        long long keep = a["keep"].as<long long>();
        Obj out = list({file});
        for (const Obj& entry : to_vector(old)) {
          if (out.len() >= keep) break;
          if (!PyUnicode_Check(entry.get())) continue;
          if (abspath(entry) == file) continue;
          append(out, entry);
        }
        s.set_item("recent", out);
        return none();
      },
      "add_recent(s, file, keep=8) -> None: puts the absolute, normalised path of file first\n"
      "in s['recent'], drops its other entries (in any equivalent form) and keeps at most\n"
      "keep entries; does not save.");
}
