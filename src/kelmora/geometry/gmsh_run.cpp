// Finding the gmsh program, the words that start it, and running it (or the mapping
// driver) in a work folder with a time limit. Nothing is cached: every call looks again.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>

#include <string_view>

#include "geo_binding.hpp"
#include "meshing.hpp"
#include "kx_memory.hpp"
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

// The limit a run of gmsh inherits, said as a failure for want of memory says it: the
// address-space limit (all of which the program has to itself, its libraries included) or
// what the control group's limit leaves; empty without either.
std::string inherited_limit() {
  rlimit lim{};
  if (getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
    return kx::no_room_message({double(lim.rlim_cur), kx::MemoryBound::AddressSpace});
  if (const auto group = kx::group_room()) return kx::no_room_message({*group, kx::MemoryBound::Group});
  return {};
}

// The lines in which gmsh, or the loader starting it, says it found no memory: its own "Out of
// memory" errors, an allocation's exception that aborted it, a library it could not map; each
// once. In a run ended by a signal, any exception that ended it counts: under a limit, 3D
// meshing on threads aborted on "std::runtime_error", into which gmsh had turned a failed
// allocation, with nothing else said.
std::vector<std::string> no_memory_lines(std::string_view log, bool ended_by_signal) {
  std::vector<std::string> lines;
  for (std::string& line : split_lines(log)) {
    bool said = ended_by_signal && line.find("terminate called after throwing") != std::string::npos;
    for (const char* words : {"Out of memory", "std::bad_alloc", "failed to map segment", "Cannot allocate memory"})
      said = said || line.find(words) != std::string::npos;
    if (said && std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
  }
  return lines;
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
  // Under an address-space limit (which gmsh inherits) its threads share one heap of the C
  // library: it would make one for each thread that allocates, 64 MiB of address space apiece
  // (128 MiB while it is made), and 3D meshing on 16 threads aborted on an allocation under
  // 600 MB of which it used a fraction. A setting of the user's own stands.
  if (kx::address_space_room()) env.attr("setdefault")("MALLOC_ARENA_MAX", "1");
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
  Obj ansi = mod.attr("_ANSI");
  Obj texts = list();
  std::string log;
  for (int i = 0; i < 2; ++i) {
    Obj text = out[i];
    append(texts, ansi.attr("sub")("", text.is_none() ? str("") : text));
    log += texts[i].as<std::string>() + "\n";
  }
  // A run under a memory limit that failed for want of memory is the limit's MemoryError, not
  // the part's failure: gmsh aborted on an allocation (SIGABRT), could not map its own
  // libraries, or said "Out of memory" and then that a volume had no elements, which reads as
  // crossing surfaces.
  const long long code = proc.attr("returncode").as<long long>();
  std::string name;
  if (code < 0) {
    name = std::to_string(-code);
    quietly([&] { name += " (" + import("signal").attr("Signals")(integer(-code)).attr("name").as<std::string>() + ")"; });
  }
  if (code != 0) {
    const std::vector<std::string> said = no_memory_lines(log, code < 0);
    const std::string limit = said.empty() ? std::string() : inherited_limit();
    if (!limit.empty()) {
      std::string text = code < 0 ? msg::kGmshSignal(name) : msg::kGmshFailed();
      for (const std::string& line : said) text += "\n" + line;
      throw MemoryError(text + "\n" + limit);
    }
  }
  // Ended by a signal (killed, out of memory): no output of it can be trusted.
  if (code < 0) throw RuntimeError(msg::kGmshSignal(name));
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
