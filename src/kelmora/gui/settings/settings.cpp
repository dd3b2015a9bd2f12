// kelmora.gui.settings: the user's preferences in settings.json, over their defaults.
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

}  // namespace

KX_MODULE(m) {
  m.add("__doc__",
        "The settings store: the user's preferences in settings.json in the folder named by\n"
        "KELMORA_HOME (default ~/.kelmora), loaded over DEFAULTS and saved by replacing the file.");
  m.add("DEFAULTS", make_defaults());

  m.def(
      "home", "", [](Args&) { return home(); }, "The settings folder (nothing is created).");
  m.def(
      "path", "", [](Args&) { return settings_path(); }, "The path of the settings file.");

  m.def(
      "_merge", "dst, src", [](Args& a) { return merge(a["dst"], a["src"]); },
      "Merges stored settings into a settings dictionary in place and returns it: a stored\n"
      "value is taken only where the key exists and its type fits.");

  m.def(
      "load", "",
      [](Args& a) {
        Obj s = import("copy").attr("deepcopy")(a.module().attr("DEFAULTS"));
        Obj data = read_json_file(settings_path());
        if (!data.is_null() && PyDict_Check(data.get())) merge(s, data);
        return s;
      },
      "The settings: the defaults with the stored values that fit them.");

  m.def(
      "save", "s",
      [](Args& a) -> Obj {
        Obj folder = home();
        try {
          import("os").attr("makedirs")(folder, "exist_ok"_a = true);
        } catch (const error_already_set&) {
          if (clear_error_if(PyExc_OSError)) return none();
          throw;
        }
        std::string text = json_dumps(a["s"], 2, false);
        try {
          write_text_atomic(settings_path(), text);
        } catch (const kx::parity::FileError&) {
          return none();
        } catch (const error_already_set&) {
          if (clear_error_if(PyExc_OSError)) return none();
          throw;
        }
        return none();
      },
      "Writes the settings, replacing the file in one step; quiet when the file system refuses.");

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
      "Puts a file first in the settings' recent files (at most keep of them); does not save.");
}
