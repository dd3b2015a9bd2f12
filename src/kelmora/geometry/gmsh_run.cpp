// Finding the gmsh program, the words that start it, and running it (or the mapping
// driver) in a work folder with a time limit. Nothing is cached: every call looks again.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "geo_binding.hpp"
#include "kx_messages.hpp"
#include "kx_workdirs.hpp"

namespace kx::geometry::bind {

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

namespace {

// The stop event of the calling thread's runs (None when it has none).
Obj stop_event_of_thread(const Obj& mod) { return mod.attr("_local").attr_or("stop", none()); }

bool stop_requested(const Obj& ev) { return !ev.is_none() && ev.attr("is_set")().truthy(); }

[[noreturn]] void raise_stopped() {
  throw Exception(import("kelmora.model").attr("Stopped"), std::string("gmsh was stopped"));
}

// Ends a started process and collects it, whatever it was doing; errors of the ending are
// dropped, a Python exception pending stays pending.
void end_process(const Obj& proc) {
  quietly([&] { proc.attr("kill")(); });
  quietly([&] { proc.attr("communicate")("timeout"_a = 10); });
}

}  // namespace

Obj run_command(Args& a) {
  Obj mod = a.module(), subprocess = import("subprocess"), os = import("os");
  const bool windows = import("sys").attr("platform") == str("win32");
  // inf: no limit; a caller may give a bound of its own (reading a part for its measures)
  const double limit = to_float(a["timeout"].is_none() ? mod.attr("GMSH_TIMEOUT") : a["timeout"]);
  Obj stop = stop_event_of_thread(mod);
  if (stop_requested(stop)) raise_stopped();
  // SIGTERM to a script ends it as Ctrl+C does: the exception ends gmsh below.
  TermEndsScript term;
  Obj cwd = os.attr("path").attr("abspath")(a["cwd"]);
  // Gmsh keeps its window settings under HOME (.fltk): they stay in the run's folder.
  Obj env = builtin("dict")(os.attr("environ"));
  env.set_item("HOME", cwd);
  if (windows) env.set_item("USERPROFILE", cwd);
  Obj proc = subprocess.attr("Popen")(a["cmd"], "cwd"_a = cwd, "env"_a = env, "stdin"_a = subprocess.attr("DEVNULL"),
                                      "stdout"_a = subprocess.attr("PIPE"), "stderr"_a = subprocess.attr("PIPE"),
                                      "text"_a = true, "errors"_a = "replace",
                                      "creationflags"_a = windows ? 0x08000000 : 0);
  Obj expired = subprocess.attr("TimeoutExpired"), clock = import("time").attr("monotonic");
  const double deadline = to_float(clock()) + limit;
  Obj out;
  try {
    for (;;) {
      // A stop event is looked at every 0.1 s; without one the run waits for the time limit.
      double left = deadline - to_float(clock());
      double wait = std::max(0.0, stop.is_none() ? left : std::min(left, 0.1));
      try {
        out = proc.attr("communicate")("timeout"_a = wait);
        break;
      } catch (const error_already_set&) {
        if (!clear_error_if(expired)) throw;
      }
      if (stop_requested(stop)) {
        end_process(proc);
        raise_stopped();
      }
      if (to_float(clock()) >= deadline) {
        end_process(proc);
        throw RuntimeError(msg::kGmshTimeout(parity::format_g(limit, 6)));
      }
    }
  } catch (...) {
    // Interrupted (Ctrl+C, a stop) or failed while waiting: the program never runs on alone.
    end_process(proc);
    throw;
  }
  if (stop_requested(stop)) raise_stopped();
  // Ended by a signal (killed, out of memory): no output of it can be trusted.
  const long long code = proc.attr("returncode").as<long long>();
  if (code < 0) {
    std::string name = std::to_string(-code);
    quietly([&] { name += " (" + import("signal").attr("Signals")(integer(-code)).attr("name").as<std::string>() + ")"; });
    throw RuntimeError(msg::kGmshSignal(name));
  }
  Obj ansi = mod.attr("_ANSI");
  Obj texts = list();
  for (int i = 0; i < 2; ++i) {
    Obj text = out[i];
    append(texts, ansi.attr("sub")("", text.is_none() ? str("") : text));
  }
  return subprocess.attr("CompletedProcess")(a["cmd"], proc.attr("returncode"), texts[0], texts[1]);
}

Obj stop_on(Args& a) {
  a.module().attr("_local").setattr("stop", a["event"]);
  return none();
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
