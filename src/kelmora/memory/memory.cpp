// kelmora.memory: memory of the computer and of this process on Linux, Windows and macOS,
// and the memory budgets of the solvers derived from the memory the process may allocate: the
// free memory, within the room its address-space limit and its control group leave.
#include <cerrno>
#include <cstdio>

#include "kx_memory.hpp"
#include "kx_py.hpp"

using namespace kx::py;

namespace {

Obj platform() { return import("sys").attr("platform"); }
bool on(const char* name) { return platform() == str(name); }
Obj fn(const Args& a, const char* name) { return a.module().attr(name); }
// Exception classes to catch, taken before the call that may raise them.
Obj classes(std::initializer_list<PyObject*> types) {
  std::vector<Obj> items;
  for (PyObject* t : types) items.push_back(Obj::borrow(t));
  return tuple(items);
}

// body(), or None when it raises an instance of `caught`.
template <class F>
Obj none_on(const Obj& caught, F&& body) {
  try {
    return body();
  } catch (const error_already_set&) {
    if (clear_error_if(caught)) return none();
    throw;
  }
}

// The whole content of a file, or nothing when it cannot be opened or read.
std::optional<std::string> read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string data;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  const bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) return std::nullopt;
  return data;
}

// The second word of the first line that starts with `prefix`, as float() reads it,
// times 1024 (the /proc files count in kibibytes); None without such a line or file.
Obj kib_field(const Obj& path, const std::string& prefix) {
  auto text = read_file(fspath(path));
  if (!text) return none();
  size_t pos = 0;
  while (pos <= text->size()) {
    size_t end = text->find('\n', pos);
    if (end == std::string::npos) end = text->size();
    const std::string_view line(text->data() + pos, end - pos);
    if (line.substr(0, prefix.size()) == prefix) {
      Obj words = str(line).attr("split")();
      return floating(to_float(words[1]) * 1024.0);
    }
    pos = end + 1;
  }
  return none();
}

// getrusage(RUSAGE_SELF).ru_maxrss in bytes: counted in bytes on macOS, in kibibytes
// elsewhere. None when the resource module is missing or the call fails.
Obj max_rss() {
  return none_on(classes({PyExc_ImportError, PyExc_OSError}), [&]() -> Obj {
    Obj resource = import("resource");
    double v = to_float(resource.attr("getrusage")(resource.attr("RUSAGE_SELF")).attr("ru_maxrss"));
    return floating(on("darwin") ? v : v * 1024.0);
  });
}

// The text that a command writes, waiting at most 5 seconds.
Obj command_output(std::initializer_list<const char*> argv) {
  Obj args = list();
  for (const char* s : argv) append(args, s);
  return import("subprocess")
      .attr("run")(args, "capture_output"_a = true, "text"_a = true, "timeout"_a = 5)
      .attr("stdout");
}

// What a failed run of a command or a text that is not a number raises.
Obj command_errors() {
  return tuple({Obj::borrow(PyExc_OSError), Obj::borrow(PyExc_ValueError), import("subprocess").attr("SubprocessError")});
}

Obj darwin_total() {
  return none_on(command_errors(), [&]() -> Obj {
    return floating(to_float(command_output({"sysctl", "-n", "hw.memsize"}).attr("strip")()));
  });
}

Obj darwin_available() {
  return none_on(command_errors(), [&]() -> Obj {
    Obj out = command_output({"vm_stat"});
    double page = 4096.0, pages = 0.0;
    const Obj phrase = str("page size of"), colon = str(":");
    for (const Obj& line : to_vector(out.attr("splitlines")())) {
      if (line.contains(phrase)) page = to_float(line.attr("split")(phrase)[1].attr("split")()[0]);
      for (const char* key : {"Pages free", "Pages inactive", "Pages speculative"}) {
        if (line.attr("startswith")(key).truthy())
          pages += to_float(line.attr("split")(colon)[1].attr("strip")().attr("rstrip")("."));
      }
    }
    if (pages == 0.0) return none();
    return floating(pages * page);
  });
}

// A field of the Windows structure that `getter` fills, as a float; None without the structure.
Obj windows_figure(const Args& a, const char* getter, const char* field) {
  Obj filled = fn(a, getter)();
  return filled.is_none() ? none() : floating(to_float(filled.attr(field)));
}

// A fresh, zeroed structure of the module with its size field set to its own size.
Obj sized(const Args& a, const char* cls, const char* size_field) {
  Obj ctypes = import("ctypes");
  Obj s = fn(a, cls)();
  s.setattr(size_field, ctypes.attr("sizeof")(s));
  return s;
}

Obj structure(Module& m, const char* name, const char* doc,
              std::initializer_list<std::pair<const char*, const char*>> fields) {
  Obj ctypes = import("ctypes");
  Obj list_ = list();
  for (auto [field, type] : fields) append(list_, tuple({str(field), ctypes.attr(type)}));
  Obj ns = dict();
  ns.set_item("_fields_", list_);
  ns.set_item("__module__", m.name());
  ns.set_item("__doc__", doc);
  Obj cls = builtin("type")(name, tuple({ctypes.attr("Structure")}), ns);
  m.add_obj(name, cls);
  return cls;
}

// The memory the budgets share out: the free memory, or what the process's limits leave where
// that is less (a limit of its own where the free memory cannot be read); None when neither
// is known.
Obj usable(const Args& a) {
  Obj free = fn(a, "available_ram")();
  Obj room = fn(a, "_process_room")();
  if (room.is_none()) return free;
  if (free.is_none() || to_float(room) < to_float(free)) return room;
  return free;
}

}  // namespace

KX_MODULE(m) {
  m.add("MB", 1048576.0);
  m.add("_MEMINFO", "/proc/meminfo");
  m.add("_STATUS", "/proc/self/status");

  structure(m, "_MemStatus", "MEMORYSTATUSEX, filled by GlobalMemoryStatusEx.",
            {{"dwLength", "c_uint32"},
             {"dwMemoryLoad", "c_uint32"},
             {"ullTotalPhys", "c_uint64"},
             {"ullAvailPhys", "c_uint64"},
             {"ullTotalPageFile", "c_uint64"},
             {"ullAvailPageFile", "c_uint64"},
             {"ullTotalVirtual", "c_uint64"},
             {"ullAvailVirtual", "c_uint64"},
             {"ullAvailExtendedVirtual", "c_uint64"}});
  structure(m, "_Counters", "PROCESS_MEMORY_COUNTERS, filled by GetProcessMemoryInfo.",
            {{"cb", "c_uint32"},
             {"PageFaultCount", "c_uint32"},
             {"PeakWorkingSetSize", "c_size_t"},
             {"WorkingSetSize", "c_size_t"},
             {"QuotaPeakPagedPoolUsage", "c_size_t"},
             {"QuotaPagedPoolUsage", "c_size_t"},
             {"QuotaPeakNonPagedPoolUsage", "c_size_t"},
             {"QuotaNonPagedPoolUsage", "c_size_t"},
             {"PagefileUsage", "c_size_t"},
             {"PeakPagefileUsage", "c_size_t"}});

  m.def("_meminfo", "key", [](Args& a) {
    return kib_field(fn(a, "_MEMINFO"), a["key"].as<std::string>() + ":");
  }, "A /proc/meminfo figure in bytes, or None.");

  m.def("_windows_status", "", [](Args& a) -> Obj {
    return none_on(classes({PyExc_OSError, PyExc_AttributeError}), [&]() -> Obj {
      Obj ctypes = import("ctypes");
      Obj kernel32 = ctypes.attr("windll").attr("kernel32");
      Obj status = sized(a, "_MemStatus", "dwLength");
      if (kernel32.attr("GlobalMemoryStatusEx")(ctypes.attr("byref")(status)).truthy()) return status;
      return none();
    });
  }, "The filled MEMORYSTATUSEX of Windows, or None.");

  m.def("_windows_counters", "", [](Args& a) -> Obj {
    Obj counters = sized(a, "_Counters", "cb");
    return none_on(classes({PyExc_OSError, PyExc_AttributeError}), [&]() -> Obj {
      Obj ctypes = import("ctypes");
      Obj windll = ctypes.attr("windll");
      Obj kernel32 = windll.attr("kernel32");
      Obj current = kernel32.attr("GetCurrentProcess");
      current.setattr("restype", ctypes.attr("c_void_p"));
      Obj handle = current();
      Obj psapi = windll.attr("psapi");
      const std::pair<Obj, const char*> candidates[] = {{kernel32, "K32GetProcessMemoryInfo"},
                                                        {psapi, "GetProcessMemoryInfo"}};
      for (const auto& [lib, name] : candidates) {
        Obj f = lib.attr_or(name, none());
        if (f.is_none()) continue;
        f.setattr("argtypes", list({ctypes.attr("c_void_p"), ctypes.attr("POINTER")(fn(a, "_Counters")),
                                    ctypes.attr("c_uint32")}));
        f.setattr("restype", ctypes.attr("c_int32"));
        if (f(handle, ctypes.attr("byref")(counters), counters.attr("cb")).truthy()) return counters;
      }
      return none();
    });
  }, "The filled PROCESS_MEMORY_COUNTERS of this process on Windows, or None.");

  m.def("total_ram", "", [](Args& a) -> Obj {
    if (on("win32")) return windows_figure(a, "_windows_status", "ullTotalPhys");
    if (on("darwin")) return darwin_total();
    Obj v = fn(a, "_meminfo")("MemTotal");
    if (!v.is_none()) return v;
    return none_on(classes({PyExc_ValueError, PyExc_OSError, PyExc_AttributeError}), [&]() -> Obj {
      Obj sysconf = import("os").attr("sysconf");
      return floating(to_float(mul(sysconf("SC_PAGE_SIZE"), sysconf("SC_PHYS_PAGES"))));
    });
  }, "Physical memory in bytes, or None.");

  m.def("available_ram", "", [](Args& a) -> Obj {
    if (on("win32")) return windows_figure(a, "_windows_status", "ullAvailPhys");
    if (on("darwin")) return darwin_available();
    return fn(a, "_meminfo")("MemAvailable");
  }, "Memory free for a new task now, in bytes, or None.");

  m.def("process_rss", "", [](Args& a) -> Obj {
    if (on("win32")) return windows_figure(a, "_windows_counters", "WorkingSetSize");
    Obj v = kib_field(fn(a, "_STATUS"), "VmRSS:");
    return v.is_none() ? max_rss() : v;
  }, "Memory this process occupies now (resident set; working set on Windows), in bytes, or None.");

  m.def("peak_rss", "", [](Args& a) -> Obj {
    if (on("win32")) return windows_figure(a, "_windows_counters", "PeakWorkingSetSize");
    return max_rss();
  }, "The most memory this process has occupied so far, in bytes, or None.");

  m.def("_process_room", "", [](Args&) -> Obj {
    std::optional<double> room = kx::address_space_room();
    if (auto group = kx::group_room(); group && (!room || *group < *room)) room = group;
    return room ? floating(*room) : none();
  }, "Bytes this process may still allocate under its address-space limit (RLIMIT_AS) and its\n"
     "control group's memory limit, the lesser; None where neither is set.");

  m.def("direct_budget_mb", "default=2048.0, share=0.4, floor=96.0, cap=32000.0", [](Args& a) -> Obj {
    // numbers first: an array compared by max() and min() would give NumPy's truth-value text
    const double share = to_float(a["share"]), floor = to_float(a["floor"]), cap = to_float(a["cap"]);
    Obj free = usable(a);
    if (free.is_none() || !free.truthy()) return a["default"];
    Obj mb = truediv(mul(floating(share), free), integer(1000000));
    return builtin("max")(floating(floor), builtin("min")(floating(cap), mb));
  }, "Megabytes the direct solver's factor may take: a share of the memory the process may\n"
     "allocate (the free memory, less where its limits leave less), capped, then floored;\n"
     "`default` when that is unknown.");

  m.def("amg_budget_mb", "share=0.5, unknown=1024.0", [](Args& a) -> Obj {
    Obj free = usable(a);
    if (free.is_none() || !free.truthy()) return a["unknown"];
    return truediv(mul(a["share"], free), integer(1000000));
  }, "Megabytes a multigrid preconditioner may take: a share of the memory the process may\n"
     "allocate (as direct_budget_mb reads it); `unknown` when that is not known.");
}
