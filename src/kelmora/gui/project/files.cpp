// Project files: JSON written as Python writes it, read back and completed from the
// defaults (older formats upgraded).
#include "project.hpp"

namespace kx::project {
namespace {

using namespace kx::py;

// int() of a stored format or dimension (a float cut towards zero, a text read as a
// decimal integer).
Obj to_int(const Obj& v) { return builtin("int")(v); }

// The stored format: 1 when absent or false.
Obj stored_format(const Obj& p) {
  Obj v = get(p, "format");
  if (v.is_null() || !v.truthy()) return integer(1);
  return to_int(v);
}

// Adds what dst lacks from src (deep copies), key by key in src's order; nested
// dictionaries are completed the same way, except the boundary conditions.
void merge(const Obj& src, const Obj& dst, const Obj& deepcopy) {
  for (auto& [k, v] : items(src)) {
    if (!dst.contains(k)) {
      dst.set_item(k, deepcopy(v));
      continue;
    }
    Obj cur = dst[k];
    if (is_dict(v) && is_dict(cur) && !(PyUnicode_Check(k.get()) && k == str("bcs"))) merge(v, cur, deepcopy);
  }
}

bool key_is(const Obj& k, const char* name) {
  return PyUnicode_Check(k.get()) && PyUnicode_CompareWithASCIIString(k.get(), name) == 0;
}


// The entries of a project that name files: the mesh file of the geometry, and the CAD or STL
// file of each imported part. Each is (the table holding it, its key, its place as said).
std::vector<std::tuple<Obj, Obj, std::string>> file_entries(const Obj& p) {
  std::vector<std::tuple<Obj, Obj, std::string>> out;
  Obj g = get(p, "geometry");
  if (!is_dict(g)) return out;
  if (PyUnicode_Check(get(g, "file").get())) out.emplace_back(g, str("file"), "geometry.file");
  Obj features = get(g, "features");
  if (!PyList_Check(features.get())) return out;
  const std::vector<Obj> all = to_vector(features);
  for (size_t i = 0; i < all.size(); ++i) {
    Obj q = is_dict(all[i]) ? get(all[i], "params") : Obj();
    if (!q.is_null() && is_dict(q) && PyUnicode_Check(get(q, "file").get()))
      out.emplace_back(q, str("file"), "geometry.features[" + std::to_string(i) + "].params.file");
  }
  return out;
}

// Names are held composed (NFC): "é" written as one character and as "e" with a combining
// accent is one name, as the mesh has it (the boundary name rule composes too). The entries
// "name" at any depth, the contact faces and the boundaries the conditions are kept under;
// two boundaries that are one name composed keep the first one's conditions, said in notes.
void compose_below(const Obj& v, bool top, bool boundaries, const Obj& compose, const Obj& composed,
                   const std::string& file, const Obj& notes) {
  yield_point();
  auto is_nfc = [&](const Obj& x) { return composed("NFC", x).truthy(); };
  if (PyDict_Check(v.get())) {
    if (boundaries) {
      bool all = true;
      for (auto& [k, x] : items(v))
        if (PyUnicode_Check(k.get()) && !is_nfc(k)) all = false;
      if (!all) {
        std::vector<std::pair<Obj, Obj>> entries = items(v);
        PyDict_Clear(v.get());
        for (auto& [k, x] : entries) {
          Obj key = PyUnicode_Check(k.get()) ? compose("NFC", k) : k;
          if (v.contains(key)) {
            if (!notes.is_null())
              append(notes, str(format(gui::tr("{file}: the conditions on '{name}' are written twice, in two forms of "
                                               "the same letters; the first are kept."),
                                       "file"_a = file, "name"_a = str(shown_text(key)))));
            continue;
          }
          v.set_item(key, x);
        }
      }
    }
    for (auto& [k, x] : items(v)) {
      const bool named = key_is(k, "name") || key_is(k, "contact_slave") || key_is(k, "contact_master");
      if (named && PyUnicode_Check(x.get())) {
        if (!is_nfc(x)) v.set_item(k, compose("NFC", x));
        continue;
      }
      compose_below(x, false, top && key_is(k, "bcs"), compose, composed, file, notes);
    }
  } else if (PyList_Check(v.get())) {
    for (Py_ssize_t i = 0; i < PyList_Size(v.get()); ++i)
      compose_below(Obj::borrow(PyList_GetItem(v.get(), i)), false, false, compose, composed, file, notes);
  }
}

void compose_names(const Obj& data, const std::string& file, const Obj& notes) {
  Obj unicodedata = import("unicodedata");
  compose_below(data, true, false, unicodedata.attr("normalize"), unicodedata.attr("is_normalized"), file, notes);
}

// Relative file names of a project stand for files beside it, wherever the program runs: they
// are made absolute against the project's folder. A file outside that folder is said in
// notes, naming the project file, so that a project from elsewhere reads nothing unannounced.
void resolve_files(const Obj& p, const Obj& path, const std::string& file, const Obj& notes) {
  Obj os_path = import("os.path");
  Obj folder = os_path.attr("dirname")(os_path.attr("abspath")(path));
  for (auto& [table, key, where] : file_entries(p)) {
    Obj name = table[key];
    if (!name.truthy()) continue;
    Obj target = os_path.attr("normpath")(os_path.attr("join")(folder, name));
    table.set_item(key, target);
    // A link inside the folder to a file outside it leaves the folder as "../" does.
    if (!notes.is_null() && (path_leaves(target, folder) ||
                             path_leaves(os_path.attr("realpath")(target), os_path.attr("realpath")(folder))))
      append(notes, str(format(gui::tr("{file}: the entry '{key}' names {path}, outside the project's folder."),
                               "file"_a = file, "key"_a = where, "path"_a = str(shown_text(target)))));
  }
}

// p as it is written to path: a file in the project's folder or below it named relative to
// the folder, so that the folder can move as a whole. The tables on the way to such a name
// are copies (p itself is not changed); the rest is p's own.
Obj with_relative_files(const Obj& p, const Obj& path) {
  Obj os_path = import("os.path");
  Obj folder = os_path.attr("dirname")(os_path.attr("abspath")(path));
  auto relative = [&](const Obj& table) -> Obj {
    Obj name = get(table, "file");
    if (!PyUnicode_Check(name.get()) || !name.truthy() || !os_path.attr("isabs")(name).truthy()) return Obj();
    Obj target = os_path.attr("normpath")(name);
    if (path_leaves(target, folder)) return Obj();
    return os_path.attr("relpath")(target, folder).attr("replace")(import("os").attr("sep"), "/");
  };
  Obj g = get(p, "geometry");
  if (!is_dict(p) || !is_dict(g)) return p;
  Obj out = builtin("dict")(p), g2 = builtin("dict")(g);
  out.set_item("geometry", g2);
  if (Obj rel = relative(g2); !rel.is_null()) g2.set_item("file", rel);
  Obj features = get(g2, "features");
  if (PyList_Check(features.get())) {
    Obj copied = list();
    for (const Obj& f : to_vector(features)) {
      Obj q = is_dict(f) ? get(f, "params") : Obj();
      Obj rel = !q.is_null() && is_dict(q) ? relative(q) : Obj();
      if (rel.is_null()) {
        append(copied, f);
        continue;
      }
      Obj f2 = builtin("dict")(f), q2 = builtin("dict")(q);
      q2.set_item("file", rel);
      f2.set_item("params", q2);
      append(copied, f2);
    }
    g2.set_item("features", copied);
  }
  return out;
}

}  // namespace

Obj upgrade(const Obj& mod, const Obj& p, const Obj& notes) {
  Obj g = get(p, "geometry");
  Obj fmt = stored_format(p);
  if (less(fmt, integer(2)) && is_dict(g) && !g.contains("up")) g.set_item("up", "y");
  if (less(fmt, integer(3))) keep_old_names(p, notes);
  Obj analysis = get(p, "analysis", str("static"));
  bool has_dim = p.contains("dim");
  Obj dim = to_int(has_dim ? p["dim"] : integer(2));
  if (dim != integer(2) && dim != integer(3)) throw ValueError(dim_problem(p["dim"]));
  Obj base = new_project(mod, analysis, dim);
  // A dimension stored as text or as a float is kept as the integer it stands for.
  if (has_dim) p.set_item("dim", dim);
  merge(base, p, import("copy").attr("deepcopy"));
  p.set_item("format", mod.attr("FORMAT_VERSION"));
  return p;
}

void save(const Obj& p, const Obj& path) {
  // The whole text is made first: a value that JSON cannot write fails before the file
  // is touched, and the file is replaced only once its new content is complete.
  std::string text = json_dumps(with_relative_files(p, path), 2, false);
  write_text_atomic(path, text);
}

// The largest project file read: a project holds settings, sketches and features (parts and
// meshes are files of their own), far below this; a larger file is no project. The window
// holds a project in about 3 times its size, 300 bytes a value (the readers' bound on
// values is 5,000,000) and 100 MB, so a project at the limits takes some 2 GB.
constexpr size_t kMaxProjectBytes = size_t(128) << 20;

Obj load(const Obj& mod, const Obj& path, const Obj& notes, const Obj& stop) {
  // A read given a stop runs off the window's thread: it takes turns with it, and gives up.
  std::optional<Yielding> turns;
  if (!stop.is_null() && !stop.is_none()) turns.emplace(stop);
  Obj os_path = import("os").attr("path");
  // As the messages show it: a name of undecodable bytes holds lone surrogates.
  Obj file = str(shown_text(os_path.attr("basename")(import("os").attr("fspath")(path))));
  // A path the system cannot name (a NUL byte in it) is refused as such, not as a file whose
  // text is no project.
  fspath(path);
  Obj data;
  try {
    data = load_json_file(path, kx::msg::kProjectFile.text, kMaxProjectBytes);
  } catch (const ValueError& e) {
    // A file that is no project is said so, and why, in plain words; the reader's own
    // words follow for the details.
    std::string said = e.what(), prefix = file.as<std::string>() + ": ";
    std::string detail = said.rfind(prefix, 0) == 0 ? said.substr(prefix.size()) : said;
    // Over the limit on values it may well be a project: too large, and the limit is said.
    if (detail == msg::kJsonTooManyValues(std::to_string(kJsonMaxValues)))
      throw ValueError(format(gui::tr("{file} is too large to open: {detail}"), "file"_a = file, "detail"_a = detail));
    bool empty = false;
    try {
      empty = os_path.attr("getsize")(path).as<long long>() == 0;
    } catch (const error_already_set&) {
      if (!clear_error_if(PyExc_OSError)) throw;
    }
    std::string why = empty ? gui::tr("it is empty")
                      : detail.find("not UTF-8 text") != std::string::npos ||
                              detail.find("a control character") != std::string::npos
                          ? gui::tr("it is not a text file ({detail})")
                          : gui::tr("its text is not written in the project format ({detail})");
    throw ValueError(format(gui::tr("{file} is not a Kelmora project: {why}"), "file"_a = file,
                            "why"_a = format(why, "detail"_a = detail)));
  }
  if (!is_dict(data) || !data.contains("analysis"))
    throw ValueError(format(gui::tr("{file} is not a Kelmora project: {why}"), "file"_a = file,
                            "why"_a = gui::tr("it names no analysis, as every project does")));
  // What is wrong with an entry, with the file it is in.
  auto refuse = [&](const std::string& problem) { return ValueError(file.as<std::string>() + ": " + problem); };
  // Names reach the window, Gmsh and file names: a text UTF-8 cannot hold is refused here
  // (file names may hold one: they stand for bytes of the file system).
  if (auto at = untextual_entry(data, {"file", "path"}))
    throw refuse(format(gui::tr("The project entry '{key}' holds a character that is not text (a lone surrogate)"),
                        "key"_a = *at));
  if (auto at = control_in_names(data))
    throw refuse(format(gui::tr("The project entry '{key}' holds a control character ({code}); a name is one line of "
                                "visible text"),
                        "key"_a = at->first, "code"_a = at->second));
  Obj unreadable = tuple({Obj::borrow(PyExc_ValueError), Obj::borrow(PyExc_TypeError), Obj::borrow(PyExc_OverflowError)});
  // A newer program may store what this one would lose on saving: refuse it.
  Obj version = get(data, "format");
  Obj known = mod.attr("FORMAT_VERSION");
  bool newer = false;
  try {
    newer = less(known, stored_format(data));
  } catch (const error_already_set&) {
    if (!clear_error_if(unreadable)) throw;
    throw refuse(format(gui::tr("The project entry '{key}' must be a whole number, not {value}"), "key"_a = "format",
                        "value"_a = shown(version)));
  }
  if (newer)
    throw ValueError(format(gui::tr("{file} was written by a newer Kelmora (format {version})"), "file"_a = file,
                            "version"_a = builtin("str")(version)));
  Obj analysis = data["analysis"];
  if (!known_analysis(mod, analysis))
    throw ValueError(format(gui::tr("unknown analysis type '{name}'"), "name"_a = builtin("str")(analysis)));
  if (data.contains("dim")) {
    Obj stored = data["dim"];
    bool ok = true;
    try {
      Obj d = to_int(stored);
      ok = d == integer(2) || d == integer(3);
    } catch (const error_already_set&) {
      if (!clear_error_if(unreadable)) throw;
      ok = false;
    }
    if (!ok) throw refuse(dim_problem(stored));
  }
  upgrade(mod, data, notes);
  compose_names(data, file.as<std::string>(), notes);
  resolve_files(data, path, file.as<std::string>(), notes);
  std::string lines;
  for (const Obj& pair : to_vector(form_problems(mod, data)))
    lines += (lines.empty() ? "" : "\n") + file.as<std::string>() + ": " + pair[1].as<std::string>();
  if (!lines.empty()) throw ValueError(lines);
  return data;
}

}  // namespace kx::project
