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

}  // namespace

Obj upgrade(const Obj& mod, const Obj& p) {
  Obj g = get(p, "geometry");
  Obj fmt = stored_format(p);
  if (less(fmt, integer(2)) && is_dict(g) && !g.contains("up")) g.set_item("up", "y");
  if (less(fmt, integer(3))) keep_old_names(p);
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
  std::string text = json_dumps(p, 2, false);
  write_text_atomic(path, text);
}

// The largest project file read: a project holds settings, sketches and features (parts and
// meshes are files of their own), far below this; a larger file is no project. The window
// holds a project in at most 16 times its size (measured: 14.6 times for 124 MB of sketch
// points, the densest content there is), so a project at the limit takes 2 GiB at most.
constexpr size_t kMaxProjectBytes = size_t(128) << 20;

Obj load(const Obj& mod, const Obj& path) {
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
  upgrade(mod, data);
  std::string lines;
  for (const Obj& pair : to_vector(form_problems(mod, data)))
    lines += (lines.empty() ? "" : "\n") + file.as<std::string>() + ": " + pair[1].as<std::string>();
  if (!lines.empty()) throw ValueError(lines);
  return data;
}

}  // namespace kx::project
