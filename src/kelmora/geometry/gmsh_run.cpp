// Finding the gmsh program, the words that start it, and running it (or the mapping
// driver) in a work folder with a time limit. Nothing is cached: every call looks again.
#include <cstdio>
#include <cstring>

#include "geo_binding.hpp"

namespace kx::geometry::bind {

namespace {
// Runs f, dropping any error it raises; a Python exception pending before stays pending.
template <class F>
void quietly(F f) {
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  try {
    f();
  } catch (...) {
    PyErr_Clear();
  }
  PyErr_Restore(type, value, traceback);
}
}  // namespace

Obj find_gmsh(Args&) {
  Obj os_path = import("os.path"), shutil = import("shutil");
  std::vector<Obj> candidates = {import("os").attr("environ").attr("get")("KELMORA_GMSH"),
                                 shutil.attr("which")("gmsh"), shutil.attr("which")("gmsh.exe")};
  Obj scripts = import("sysconfig").attr("get_path")("scripts");
  if (scripts.truthy()) {
    candidates.push_back(os_path.attr("join")(scripts, "gmsh"));
    candidates.push_back(os_path.attr("join")(scripts, "gmsh.exe"));
  }
  for (const Obj& c : candidates)
    if (c.truthy() && os_path.attr("isfile")(c).truthy()) return c;
  return none();
}

Obj is_python_script(Args& a) {
  std::string path;
  try {
    path = fspath(a["path"]);
  } catch (const error_already_set&) {
    if (clear_error_if(PyExc_OSError)) return false_();
    throw;
  }
  char head[128];
  size_t n = 0;
  {
    NoGil nogil;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      n = std::fread(head, 1, sizeof head, f);
      std::fclose(f);
    }
  }
  if (n < 2 || head[0] != '#' || head[1] != '!') return false_();
  std::string_view first(head, n);
  first = first.substr(0, first.find('\n'));
  return boolean(first.find("python") != std::string_view::npos);
}

Obj gmsh_command(Args& a) {
  Obj mod = a.module();
  Obj exe = mod.attr("find_gmsh")();
  if (exe.is_none()) return none();
  // The run happens in a work folder: a relative path would be looked up from there.
  exe = import("os.path").attr("abspath")(exe);
  const bool script = exe.attr("lower")().attr("endswith")(".py").truthy() ||
                      mod.attr("_is_python_script")(exe).truthy();
  if (script) return list({import("sys").attr("executable"), exe});
  return list({exe});
}

Obj gmsh_api_available(Args&) {
  return boolean(!import("importlib.util").attr("find_spec")("gmsh").is_none());
}

Obj run_command(Args& a) {
  Obj mod = a.module(), subprocess = import("subprocess");
  const long long flags = import("sys").attr("platform") == str("win32") ? 0x08000000 : 0;
  Obj limit = mod.attr("GMSH_TIMEOUT");
  Obj expired = subprocess.attr("TimeoutExpired");
  Obj run;
  try {
    run = subprocess.attr("run")(a["cmd"], "capture_output"_a = true, "text"_a = true, "cwd"_a = a["cwd"],
                                 "creationflags"_a = flags, "timeout"_a = limit);
  } catch (const error_already_set&) {
    if (!clear_error_if(expired)) throw;
    throw RuntimeError("gmsh did not finish within the time limit of " + parity::format_g(number(limit), 6) +
                       " s and was stopped (geometry.GMSH_TIMEOUT sets the limit)");
  }
  Obj ansi = mod.attr("_ANSI");
  for (const char* stream : {"stdout", "stderr"}) {
    Obj text = run.attr(stream);
    run.setattr(stream, ansi.attr("sub")("", text.is_none() ? str("") : text));
  }
  return run;
}

Obj temporary_folder(const char* prefix) {
  Obj folder = import("tempfile").attr("mkdtemp")("prefix"_a = prefix);
  return import("os.path").attr("abspath")(folder);
}

void remove_tree_quietly(const Obj& folder) {
  quietly([&] { import("shutil").attr("rmtree")(folder, "ignore_errors"_a = true); });
}

void write_text_file(const Obj& path, const Obj& text) {
  Obj f = builtin("open")(path, "w");
  try {
    f.attr("write")(text);
  } catch (...) {
    quietly([&] { f.attr("close")(); });
    throw;
  }
  f.attr("close")();
}

std::string run_log(const Obj& run) {
  std::string log;
  for (const char* stream : {"stdout", "stderr"}) {
    Obj text = run.attr(stream);
    if (!text.is_none()) log += text.as<std::string>();
  }
  return log;
}

}  // namespace kx::geometry::bind
