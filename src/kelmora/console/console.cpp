// kelmora.console: python -m kelmora. Parses a short command line and either prints
// information (version, cheat sheet, references, the example list) or runs an example, a
// code string or a script in the preloaded namespace, then the interactive console.
// NumPy, the package, Matplotlib, IPython and readline are imported only where used, so
// the informational options stay light.
#include "kx_py.hpp"

using namespace kx::py;

namespace {

// Used as the module's docstring. The text of --help is built separately in make_parser, so an
// option changed there has to be changed here by hand.
const char* const kDoc =
    "The Kelmora interactive console.\n"
    "\n"
    "python -m kelmora                 interactive console (IPython if installed, else the\n"
    "                                  standard Python console with tab completion and history)\n"
    "python -m kelmora script.py       run a script (add -i to stay in the console afterwards)\n"
    "python -m kelmora -c \"code\"       run a code string\n"
    "python -m kelmora --cheatsheet [topic] | --references [topic] | --examples | --version\n"
    "kelmora console ...               the same console, started from the kelmora command-line tool\n";

const char* const kHistoryFile = ".kelmora_history";
// Passed to readline's set_history_length, which limits what write_history_file keeps: of 6000
// lines in total, the last 5000 stay in the file.
const int kHistoryLength = 5000;

// The names read from the package root into the console namespace, in order.
const char* const kRootNames[] = {"Mesh",     "Geometry",   "open_geometry", "mesh_quality", "Elasticity",
                                  "Conduction", "Flow",     "parabolic",     "drag_lift",    "reynolds",
                                  "cheatsheet", "references", "examples",    "show_example", "run_example"};

Obj import_error() { return builtin("ImportError"); }

// Runs body; an ImportError raised inside it is cleared and gives false. Other errors pass.
template <class F>
bool unless_import_error(F body) {
  Obj cls = import_error();
  try {
    body();
    return true;
  } catch (const error_already_set&) {
    if (clear_error_if(cls)) return false;
    throw;
  }
}

// NumPy and the package have to load: their import errors go to the caller. A name in kRootNames
// that the package lacks also raises here, so a name removed from the package root must leave that
// list too. Pyplot is optional; without it the name plt stays undefined.
Obj make_namespace() {
  Obj np = import("numpy");
  Obj kx = import("kelmora");
  Obj plot = kx.attr("plot");
  Obj ns = dict();
  ns.set_item("kx", kx);
  ns.set_item("np", np);
  ns.set_item("plot", plot);
  for (const char* name : kRootNames) ns.set_item(name, kx.attr(name));
  unless_import_error([&] { ns.set_item("plt", import("matplotlib.pyplot")); });
  return ns;
}

std::string make_banner() {
  Obj kx = import("kelmora");
  Obj gmsh = kx.attr("find_gmsh")();
  std::string plotting = "matplotlib available";
  if (!unless_import_error([] { import("matplotlib"); }))
    plotting = "matplotlib not installed (pip install matplotlib for plots)";
  std::string version = import("sys").attr("version").attr("split")()[0].str();
  return "Kelmora " + kx.attr("display_version").str() + " console (Python " + version + ")\n" +
         "Preloaded: kx, np, plot, plt, Mesh, Geometry, open_geometry, mesh_quality, Elasticity, Conduction, Flow\n" +
         "Help: cheatsheet(), cheatsheet('cfd'), references(), examples(), help(Flow)\n" +
         "Gmsh: " + (gmsh.truthy() ? gmsh.str() : std::string("not found (Geometry.mesh needs it; set KELMORA_GMSH)")) +
         "; " + plotting + "\n" + "Ctrl+C interrupts a running solve and keeps the partial solution; Ctrl+D exits.";
}

// Runs at interpreter exit, registered by start_history. A file that cannot be written (an
// OSError) is passed over, so an unwritable home directory does not end the session with a
// traceback.
void save_history(const Obj& readline, const Obj& path) {
  Obj os_error = builtin("OSError");
  try {
    readline.attr("write_history_file")(path);
  } catch (const error_already_set&) {
    if (!clear_error_if(os_error)) throw;
  }
}

// The whole set-up sits inside unless_import_error: where Python has no readline, as on Windows,
// the failing import ends it and the console starts without history or tab completion.
void start_history(const Module& m) {
  unless_import_error([&] {
    Obj atexit = import("atexit");
    Obj readline = import("readline");
    import("rlcompleter");
    readline.attr("parse_and_bind")("tab: complete");
    Obj path = import("os.path").attr("join")(import("os.path").attr("expanduser")("~"), kHistoryFile);
    Obj os_error = builtin("OSError");
    try {
      readline.attr("read_history_file")(path);
    } catch (const error_already_set&) {
      // On a first run the file does not exist yet, which is FileNotFoundError, a kind of OSError;
      // the session then starts with an empty history.
      if (!clear_error_if(os_error)) throw;
    }
    readline.attr("set_history_length")(kHistoryLength);
    // atexit needs a Python callable, so the C++ save_history is reached through the module's
    // _save, with readline and the path bound now as its arguments.
    Obj save = m.attr("_save");
    atexit.attr("register")(save, readline, path);
  });
}

void run_console(const Module& m, const Obj& ns, bool plain, bool show_banner) {
  if (!plain) {
    // from IPython import start_ipython: a package without the name is no enhanced console.
    bool done = false;
    // done is set after start_ipython returns, so an ImportError earlier in the body, or a package
    // without the function, leaves it false and leads to the standard console.
    unless_import_error([&] {
      Obj ipython = import("IPython");
      if (!ipython.hasattr("start_ipython")) return;
      Obj start = ipython.attr("start_ipython");
      if (show_banner) builtin("print")(m.attr("banner")());
      start("argv"_a = list({str("--no-banner")}), "user_ns"_a = ns);
      done = true;
    });
    if (done) return;
  }
  m.attr("_history")();
  // With the banner off a string is still passed, because code.interact prints its own default
  // greeting when banner is None.
  Obj greeting = show_banner ? m.attr("banner")() : str("");
  import("code").attr("interact")("banner"_a = greeting, "local"_a = ns, "exitmsg"_a = "");
}

Obj make_parser() {
  Obj argparse = import("argparse");
  Obj p = argparse.attr("ArgumentParser")("prog"_a = "python -m kelmora",
                                          "description"_a = "Kelmora interactive console and script runner");
  p.attr("add_argument")("script", "nargs"_a = "?", "help"_a = "Python script to run");
  // REMAINDER takes everything after the script name, options included: "script.py -i" hands -i to
  // the script, while "-i script.py" keeps it for the console.
  p.attr("add_argument")("args", "nargs"_a = argparse.attr("REMAINDER"), "help"_a = "arguments passed to the script");
  p.attr("add_argument")("-c", "dest"_a = "command", "help"_a = "run a code string");
  p.attr("add_argument")("-i", "dest"_a = "inspect", "action"_a = "store_true",
                         "help"_a = "stay in the console after the script");
  p.attr("add_argument")("--plain", "action"_a = "store_true",
                         "help"_a = "use the standard Python console even if IPython exists");
  // Three cases have to stay apart: option absent (None), given bare (the const) and given with a
  // topic. run_main tests for None, so the const must be something else, or a bare option would be
  // taken as absent.
  p.attr("add_argument")("--cheatsheet", "nargs"_a = "?", "const"_a = "", "metavar"_a = "TOPIC",
                         "help"_a = "print the cheat sheet");
  p.attr("add_argument")("--references", "nargs"_a = "?", "const"_a = "", "metavar"_a = "TOPIC",
                         "help"_a = "print the reference list");
  p.attr("add_argument")("--examples", "action"_a = "store_true", "help"_a = "list the bundled examples");
  p.attr("add_argument")("--example", "metavar"_a = "NAME", "help"_a = "run a bundled example");
  p.attr("add_argument")("--version", "action"_a = "store_true");
  return p;
}

// The topic as the guide functions take it: None for the whole text.
Obj topic(const Obj& value) { return value.truthy() ? value : none(); }

// A console error: one line on standard error, exit status 2, as for a wrong option.
Obj refuse(const std::string& text) {
  import("sys").attr("stderr").attr("write")("python -m kelmora: " + text + "\n");
  return integer(2);
}

// The order of the tests is the precedence: the informational options return first, then --example
// wins over -c, and -c over a script. With --example and -c together the code string is ignored.
Obj run_main(const Module& m, const Obj& argv) {
  // With argv None argparse reads sys.argv. A wrong option or --help raises SystemExit from here,
  // so no status is returned in that case.
  Obj a = make_parser().attr("parse_args")(argv);
  Obj kx = import("kelmora");
  if (a.attr("version").truthy()) {
    builtin("print")("kelmora " + kx.attr("__version__").str() + " (" + kx.attr("display_version").str() + ")");
    return integer(0);
  }
  if (!a.attr("cheatsheet").is_none()) {
    kx.attr("cheatsheet")(topic(a.attr("cheatsheet")));
    return integer(0);
  }
  if (!a.attr("references").is_none()) {
    kx.attr("references")(topic(a.attr("references")));
    return integer(0);
  }
  if (a.attr("examples").truthy()) {
    kx.attr("examples")();
    return integer(0);
  }
  // What names nothing is said in one line, before anything runs (an example's or a script's
  // own errors still come with their traceback).
  if (a.attr("example").truthy()) {
    std::string unknown;
    try {
      import("kelmora.guides").attr("example_path")(a.attr("example"));
    } catch (const error_already_set&) {
      Obj e = take_error_if(PyExc_ValueError);
      if (e.is_null()) throw;
      unknown = e.str();
    }
    if (!unknown.empty()) return refuse(unknown);
  } else if (!a.attr("command").truthy() && a.attr("script").truthy() &&
             !import("os.path").attr("isfile")(a.attr("script")).truthy()) {
    return refuse("can't open file " + builtin("repr")(a.attr("script")).str() + ": no such file");
  }
  Obj ns = m.attr("namespace")();
  // Makes blocks under if __name__ == "__main__" run in a code string, as they do in a script.
  ns.set_item("__name__", "__main__");
  Obj plain = a.attr("plain");
  bool ran = true;
  if (a.attr("example").truthy()) {
    ns.attr("update")(kx.attr("run_example")(a.attr("example")));
  } else if (a.attr("command").truthy()) {
    Obj code = builtin("compile")(a.attr("command"), "<command>", "exec");
    // One dictionary serves as globals and locals, so functions defined in the code string see its
    // other names, and those names remain for the console under -i.
    builtin("exec")(code, ns, ns);
  } else if (a.attr("script").truthy()) {
    Obj script = a.attr("script");
    // The script sees the argv it would have if run directly: "script.py a b" gives ["script.py",
    // "a", "b"].
    Obj words = list({script});
    words.attr("extend")(a.attr("args"));
    import("sys").setattr("argv", words);
    // run_path executes in a separate module namespace seeded from ns and returns the resulting
    // globals; without the update the script's names would be missing from the console under -i.
    ns.attr("update")(import("runpy").attr("run_path")(script, "init_globals"_a = ns, "run_name"_a = "__main__"));
  } else {
    ran = false;
  }
  // With nothing to run the console opens at once; after a run it opens under -i alone. An error
  // in the code leaves the function before this line, so -i opens no console then.
  if (!ran || a.attr("inspect").truthy()) m.attr("interact")(ns, plain);
  return integer(0);
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__", kDoc);
  for (const char* name : {"argparse", "code", "os", "runpy", "sys"}) import(name);
  m.def("main", "argv=None", [](Args& a) { return run_main(Module(a.module()), a["argv"]); });
  m.def("namespace", "", [](Args&) { return make_namespace(); });
  m.def("banner", "", [](Args&) { return str(make_banner()); });
  m.def("_history", "", [](Args& a) {
    start_history(Module(a.module()));
    return none();
  });
  m.def("_save", "readline, path", [](Args& a) {
    save_history(a["readline"], a["path"]);
    return none();
  });
  m.def("interact", "ns, plain=False, show_banner=True", [](Args& a) {
    run_console(Module(a.module()), a["ns"], a["plain"].truthy(), a["show_banner"].truthy());
    return none();
  });
}
