// The desktop program's entry: the command line, the shortcut actions, and the start-up
// sequence (settings, hidden root, look, loading screen while NumPy, the native kernel and
// Matplotlib load and the main window is built, then the project or example named on the
// command line or the welcome window, then the main loop). Loading this module loads nothing
// heavy, so that the loading screen shows before those libraries.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "kx_gui.hpp"
#include "kx_py.hpp"

using namespace kx::py;
namespace gui = kx::gui;

namespace {

constexpr const char* APP_ID = "Halvek27.Kelmora";

Obj parser() {
  Obj p = import("argparse").attr("ArgumentParser")("prog"_a = "kelmora-gui",
                                                     "description"_a = "Kelmora desktop application");
  p.attr("add_argument")("project", "nargs"_a = "?", "help"_a = "project file (.kelmora) to open");
  p.attr("add_argument")("--example", "type"_a = builtin("int"), "metavar"_a = "N",
                         "help"_a = "open example number N (1-based)");
  struct Flag {
    const char* name;
    const char* help;
  };
  for (const Flag& f : {Flag{"--no-splash", "start without the loading screen"},
                        Flag{"--create-shortcut", "make Kelmora shortcuts and exit"},
                        Flag{"--no-desktop", "with --create-shortcut: none on the desktop"},
                        Flag{"--no-menu", "with --create-shortcut: none in the menu"},
                        Flag{"--remove-shortcut", "remove Kelmora shortcuts and exit"}})
    p.attr("add_argument")(f.name, "action"_a = "store_true", "help"_a = f.help);
  return p;
}

// Windows only: the taskbar identity and system DPI awareness, each failure ignored.
void dpi_aware() {
  if (!equals(import("sys").attr("platform"), "win32")) return;
  Obj windll = import("ctypes").attr("windll");
  auto quietly = [](const std::function<void()>& body) {
    try {
      body();
    } catch (const error_already_set&) {
      PyErr_Clear();
    }
  };
  quietly([&] { windll.attr("shell32").attr("SetCurrentProcessExplicitAppUserModelID")(APP_ID); });
  try {
    windll.attr("shcore").attr("SetProcessDpiAwareness")(1);
  } catch (const error_already_set&) {
    PyErr_Clear();
    quietly([&] { windll.attr("user32").attr("SetProcessDPIAware")(); });
  }
}

// Opens the project file named on the command line and meshes it, as File > Open reads one: a
// large file off the window's thread while the window draws and says the read (Stop and
// Escape give it up), a file that cannot be read or is no project said in an error box.
void open_project(const gui::AppRef& app, const Obj& path) { app.obj().attr("_read_project")(path); }

// --example N: N counts from 1; a number outside the examples is said in the log and
// start-up goes on as without it. Returns whether an example was opened.
bool open_example(const gui::AppRef& app, const Obj& n) {
  Obj count = integer(import("kelmora.gui.templates").attr("TEMPLATES").len());
  if (integer(1).attr("__le__")(n).truthy() && n.attr("__le__")(count).truthy()) {
    app.open_template(sub(n, integer(1)));
    return true;
  }
  app.log(gui::tr("There is no example {n}: the examples are numbered 1 to {count}.",
                      "n"_a = n, "count"_a = count),
                  "err");
  return false;
}

// Closes every window that waits for an answer (questions, file dialogs, the welcome and New
// project windows, Preferences, ...) as the close button of its frame does: a toplevel other
// than the main window or a menu runs its window-manager close command, or goes when it has
// none, or that did not close it when asked before (tried: the names asked); a wait inside Tk
// ends as if cancelled.
void close_dialogs(const Obj& root, const Obj& tried) {
  Obj tk = root.attr("tk");
  std::vector<Obj> todo = {str(".")};
  while (!todo.empty()) {
    Obj w = todo.back();
    todo.pop_back();
    Obj children = none();
    if (!gui::tcl_guard([&] { children = tk.attr("splitlist")(tk.attr("call")("winfo", "children", w)); })) continue;
    for (const Obj& child : to_vector(children)) {
      gui::tcl_guard([&] {
        if (!tk.attr("getboolean")(tk.attr("call")("winfo", "exists", child)).truthy()) return;
        Obj name = builtin("str")(child);
        if (!(builtin("str")(tk.attr("call")("winfo", "toplevel", child)) == name)) {
          todo.push_back(name);
          return;
        }
        if (equals(builtin("str")(tk.attr("call")("winfo", "class", child)), "Menu")) return;
        Obj close = builtin("str")(tk.attr("call")("wm", "protocol", child, "WM_DELETE_WINDOW"));
        if (close.truthy() && !tried.contains(name)) {
          tried.attr("add")(name);
          if (gui::tcl_guard([&] { tk.attr("call")("uplevel", "#0", close); })) return;
        }
        tk.attr("call")("destroy", child);
      });
    }
  }
}

// Python runs a signal's handler only when it next runs Python code, and a question or a
// file dialog waits inside Tk, where none runs: the signal's wake-up byte, written to a pipe
// that Tk watches, calls in at once. Returns what undoes it (None where Tk cannot watch a
// file, as on Windows, which has no SIGTERM from outside anyway).
Obj wake_on_signals(const Obj& root) {
  Obj tkapp = root.attr("tk");
  if (!builtin("hasattr")(tkapp, "createfilehandler").truthy()) return none();
  Obj os = import("os"), signal = import("signal");
  std::vector<Obj> fds = gui::unpack(os.attr("pipe")(), 2);
  for (const Obj& fd : fds) os.attr("set_blocking")(fd, false_());
  Obj previous = signal.attr("set_wakeup_fd")(fds[1]);
  Obj rfd = fds[0];
  tkapp.attr("createfilehandler")(
      rfd, import("tkinter").attr("READABLE"), gui::callable([os, rfd](const std::vector<Obj>&) -> Obj {
        try {
          os.attr("read")(rfd, 512);
        } catch (const error_already_set&) {
          PyErr_Clear();  // nothing left to read
        }
        if (PyErr_CheckSignals() != 0) throw error_already_set();
        return none();
      }, "signal_wakeup"));
  return gui::callable([tkapp, os, signal, fds, previous](const std::vector<Obj>&) -> Obj {
    signal.attr("set_wakeup_fd")(previous);
    gui::tcl_guard([&] { tkapp.attr("deletefilehandler")(fds[0]); });
    for (const Obj& fd : fds) os.attr("close")(fd);
    return none();
  }, "signal_wakeup_end");
}

// SIGTERM's handler runs only when the main thread next runs Python code, and a long call in
// Tk or in the native code (a slow redraw, a huge list of widgets, a large file read) runs none
// for as long as it lasts; and once it has run, ending the window may still wait (a meshing
// worker deep in native code, the solver process, the interpreter's own end waiting for a
// thread). The watchdog is a thread that the signal wakes at once (through a pipe written by
// a handler at the system's level, which hands the signal on to Python's own), and the
// signal's deadline holds whatever runs: when the handler has not begun within a short while,
// the watchdog keeps the unsaved work as a recovery copy itself (once it can take the
// interpreter, which Tk and the native kernels let go while they work); a second after the
// signal it ends the processes the program started, removes the work folder and ends the
// process with SIGTERM's status. A recovery copy being written is waited for (a few seconds at
// most): the work comes first. The process never runs the interpreter's end after a SIGTERM
// (end_now), where a worker thread stopped inside native code would abort it.
#ifndef _WIN32
struct Watchdog {
  static inline std::atomic<int> wake_fd{-1};
  static inline struct sigaction python_handler {};
  static inline std::atomic<bool> ending{false};   // the window's own ending has begun
  static inline std::atomic<bool> over{false};     // the main loop has returned
  static inline std::atomic<bool> claimed{false};  // one side (handler or watchdog) keeps the work
  static inline std::atomic<bool> writing{false};  // the recovery copy is being written
  static inline std::atomic<bool> kept{false};     // ... and is done
  static inline PyObject* app = nullptr;
  static inline std::string work;  // the window's work folder

  static constexpr auto kHandlerWait = std::chrono::milliseconds(300);
  static constexpr auto kDeadline = std::chrono::milliseconds(900);
  static constexpr auto kKeepingWait = std::chrono::milliseconds(4000);

  static void on_signal(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    const int fd = wake_fd.load();
    if (fd >= 0) {
      const char byte = 1;
      [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
    }
    errno = saved;
    if (python_handler.sa_flags & SA_SIGINFO) {
      if (python_handler.sa_sigaction) python_handler.sa_sigaction(sig, info, context);
    } else if (python_handler.sa_handler != SIG_DFL && python_handler.sa_handler != SIG_IGN) {
      python_handler.sa_handler(sig);
    }
  }

  // Whoever comes first writes the recovery copy (the handler on the main thread or the
  // watchdog); false for the other.
  static bool claim_keep() { return !claimed.exchange(true); }

  // With the interpreter held: the app's keep_recovery, its errors dropped.
  static void keep_now() {
    writing.store(true);
    PyObject* result = PyObject_CallMethod(app, "keep_recovery", nullptr);
    Py_XDECREF(result);
    PyErr_Clear();
    kept.store(true);
  }

  static void keep_work() {
    PyGILState_STATE gil = PyGILState_Ensure();
    if (!over.load()) keep_now();
    PyGILState_Release(gil);
  }

  // The processes this one started (gmsh runs, the solver processes): ended outright, as
  // nothing is left to wait for their end. Linux names them by their parent in /proc.
  static void end_children() {
#ifdef __linux__
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (!proc) return;
    while (const dirent* entry = readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (pid <= 0 || *end != '\0') continue;
      char path[64], stat[512] = {};
      std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
      const int fd = open(path, O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      const ssize_t n = read(fd, stat, sizeof stat - 1);
      close(fd);
      if (n <= 0) continue;
      // pid (command) state ppid ...: the command may hold spaces and brackets.
      const char* close_bracket = std::strrchr(stat, ')');
      char state = 0;
      long ppid = 0;
      if (close_bracket && std::sscanf(close_bracket + 1, " %c %ld", &state, &ppid) == 2 && ppid == self)
        kill(static_cast<pid_t>(pid), SIGKILL);
    }
    closedir(proc);
#endif
  }

  [[noreturn]] static void end_process() {
    end_children();
    if (!work.empty()) {
      std::error_code ec;
      try {
        std::filesystem::remove_all(work, ec);
      } catch (...) {  // no memory left: the next start removes the folder
      }
    }
    _exit(128 + SIGTERM);
  }

  static void watch(int fd) {
    char byte = 0;
    while (read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    using clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    const auto woken = clock::now();
    while (!ending.load() && !over.load() && clock::now() < woken + kHandlerWait) std::this_thread::sleep_for(10ms);
    if (!ending.load() && !over.load() && claim_keep()) std::thread(keep_work).detach();
    while (clock::now() < woken + kDeadline) std::this_thread::sleep_for(10ms);
    while (writing.load() && !kept.load() && clock::now() < woken + kDeadline + kKeepingWait)
      std::this_thread::sleep_for(10ms);
    end_process();
  }

  // Started once the window is built; the handler goes with the main loop's end (Python's own
  // is put back then).
  static void start(const Obj& window) {
    int fds[2];
    if (pipe(fds) != 0) return;
    ending.store(false);
    over.store(false);
    claimed.store(false);
    writing.store(false);
    kept.store(false);
    app = window.get();
    Py_INCREF(app);
    Obj folder = window.attr_or("work", none());
    work = PyUnicode_Check(folder.get()) ? folder.as<std::string>() : std::string();
    wake_fd.store(fds[1]);
    struct sigaction ours {};
    ours.sa_sigaction = on_signal;
    ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    sigaction(SIGTERM, &ours, &python_handler);
    std::thread(watch, fds[0]).detach();
  }

  // After a SIGTERM the window has ended: the process ends here, its output written, without
  // the interpreter's own end (its threads may be held in native code).
  [[noreturn]] static void end_now() {
    for (const char* stream : {"stdout", "stderr"})
      quietly([&] {
        Obj s = import("sys").attr(stream);
        if (!s.is_none()) s.attr("flush")();
      });
    end_process();
  }
};
#else
// Windows sends no SIGTERM from outside.
struct Watchdog {
  static inline std::atomic<bool> ending{false}, over{false}, writing{false}, kept{false};
  static void start(const Obj&) {}
  static bool claim_keep() { return true; }
};
#endif

// From now on an error of Tk itself in a callback of root's windows is not reported; any
// other error still is, as before.
void quiet_tcl_errors(const Obj& root) {
  Obj report = root.attr("report_callback_exception"), tcl_error = import("tkinter").attr("TclError");
  root.setattr("report_callback_exception",
               gui::callable([report, tcl_error](const std::vector<Obj>& a) -> Obj {
                 if (a.size() == 3 && builtin("issubclass")(a[0], tcl_error).truthy()) return none();
                 return report(star(tuple(a)));
               }, "report_callback_exception"));
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__", "The desktop program's entry point: command line, loading screen, main window, welcome window.");
  m.add_obj("argparse", import("argparse"));
  m.add_obj("sys", import("sys"));
  m.add_obj("tk", import("tkinter"));
  m.add_obj("messagebox", import("tkinter.messagebox"));
  m.add_obj("__version__", import("kelmora").attr("display_version"));
  m.add_obj("settings", import("kelmora.gui.settings"));
  m.add_obj("tr", import("kelmora.gui.translations").attr("tr"));
  m.add("APP_ID", APP_ID);

  m.def(
      "_dpi_aware", "",
      [](Args&) -> Obj {
        dpi_aware();
        return none();
      },
      "On Windows: the program's own taskbar identity and system DPI awareness. Elsewhere nothing.");

  m.def(
      "main", "argv=None",
      [](Args& a) -> Obj {
        Obj mod = a.module();
        Obj args = parser().attr("parse_args")(a["argv"]);
        if (args.attr("create_shortcut").truthy() || args.attr("remove_shortcut").truthy()) {
          Obj sc = import("kelmora.gui.shortcut");
          Obj msg = args.attr("remove_shortcut").truthy()
                        ? sc.attr("remove_shortcut")()
                        : sc.attr("create_shortcut")(!args.attr("no_desktop").truthy(), !args.attr("no_menu").truthy());
          builtin("print")(msg);
          return integer(0);
        }
        mod.attr("_dpi_aware")();
        Obj settings = mod.attr("settings").attr("load")();
        Obj root = mod.attr("tk").attr("Tk")();
        root.attr("withdraw")();
        import("kelmora.gui.look").attr("apply_look")(root, settings);

        Obj splash = none();
        if (settings.attr("get")("splash", true).truthy() && !args.attr("no_splash").truthy())
          splash = import("kelmora.gui.splash")
                       .attr("Splash")(root, mod.attr("__version__"),
                                       "show_tip"_a = settings.attr("get")("tips", true).truthy());
        auto step = [&](const char* text, long long percent) {
          if (!splash.is_none()) splash.attr("step")(gui::tr(text), percent);
        };
        Obj tr = import("kelmora.gui.translations");
        step(gui::N_("Loading the solvers ..."), 15);
        import("numpy");
        import("kelmora._core");
        step(gui::N_("Loading the plotting library ..."), 40);
        import("matplotlib").attr("use")("TkAgg");
        import("matplotlib.backends.backend_tkagg");
        step(gui::N_("Looking for Gmsh ..."), 60);
        import("kelmora.geometry").attr("find_gmsh")();
        step(gui::N_("Building the window ..."), 75);
        Obj App = import("kelmora.gui.app").attr("App");
        import("kelmora.gui.fonts").attr("configure_matplotlib")(tr.attr("language")());
        gui::AppRef app = App(root, settings, "styled"_a = true);
        step(gui::N_("Ready."), 100);
        if (!splash.is_none()) splash.attr("close")();
        root.attr("deiconify")();
        root.attr("lift")();

        // SIGTERM ends the program without questions: gmsh and the solver are ended and the
        // work folder removed, then the main loop stops where it stands (no further event or
        // drawing runs on a window that is going away). Set before a project or example is
        // opened, since opening one may already start gmsh.
        // A window that waits for an answer is closed as if cancelled, and so is one opened
        // while the code that waited winds back to the main loop.
        auto terminated = std::make_shared<bool>(false);
        Obj signal = import("signal");
        auto closing = std::make_shared<Obj>();
        Obj tried = builtin("set")();
        *closing = gui::callable([root, closing, tried](const std::vector<Obj>&) -> Obj {
          gui::after(root, 100, *closing);  // first: a close command may itself wait for an answer
          close_dialogs(root, tried);
          return none();
        }, "close_dialogs");
        Obj previous = signal.attr("signal")(
            signal.attr("SIGTERM"), gui::callable([app, root, terminated, closing](const std::vector<Obj>&) -> Obj {
              if (*terminated) return none();
              *terminated = true;
              Watchdog::ending.store(true);
              // Unsaved work is kept for the next start to offer.
              if (Watchdog::claim_keep()) {
                Watchdog::writing.store(true);
                quietly([&] { app.keep_recovery(); });
                Watchdog::kept.store(true);
              }
              // Windows are being torn down from here on: a callback that meets one already gone
              // (a scroll bar's set, a canvas item) has nothing left to do.
              quiet_tcl_errors(root);
              app.shutdown();
              gui::tcl_guard([&] { root.attr("quit")(); });
              gui::tcl_guard([&] { (*closing)(); });
              return none();
            }, "on_sigterm"));
        Watchdog::start(app.obj());
        // However main ends, the watchdog has nothing more to end.
        struct Over {
          ~Over() { Watchdog::over.store(true); }
        } over;
        // Ctrl+C in the terminal is a request to quit, as Ctrl+Q: it asks about a running solve
        // and unsaved changes first, and one request at a time. A window that waits for an
        // answer (it holds the grab) is answered first, as Ctrl+Q cannot be pressed past it
        // either: the window quit under a question destroyed what the code that asked goes on
        // with, which ended in a traceback (or, asked before the main loop, in the program's
        // own failure).
        auto asking = std::make_shared<bool>(false);
        auto quit_when_free = std::make_shared<Obj>();
        *quit_when_free = gui::callable([app, root, asking, quit_when_free](const std::vector<Obj>&) -> Obj {
          std::string held;
          gui::tcl_guard([&] { held = builtin("str")(root.attr("tk").attr("call")("grab", "current")).str(); });
          if (!held.empty()) {
            gui::after(root, 100, *quit_when_free);
            return none();
          }
          struct Done {
            std::shared_ptr<bool> flag;
            ~Done() { *flag = false; }
          } done{asking};
          return app.quit();
        }, "quit_on_sigint");
        Obj previous_int = signal.attr("signal")(
            signal.attr("SIGINT"), gui::callable([root, asking, terminated, quit_when_free](const std::vector<Obj>&) -> Obj {
              if (*terminated || *asking) return none();
              *asking = true;
              gui::after(root, 0, *quit_when_free);
              return none();
            }, "on_sigint"));
        Obj unwake = wake_on_signals(root);
        Obj project = args.attr("project"), example = args.attr("example");
        // Work a SIGTERM ended unsaved comes first; the file named with it waits.
        bool opened = app.offer_recovery().truthy();
        if (!opened && !project.is_none() && project.truthy()) {
          open_project(app, project);
          opened = true;
        } else if (!opened && !example.is_none() && example.truthy()) {
          opened = open_example(app, example);
        }
        if (!opened && settings.attr("get")("start_window", true).truthy())
          gui::after(root, 300, gui::callable([app, root](const std::vector<Obj>&) -> Obj {
                               // The main window is drawn first: on a busy machine its first layout
                               // and drawing may not be done 300 ms on, and the welcome window took
                               // half a second more to build before the main window showed.
                               gui::tcl_guard([&] { root.attr("update_idletasks")(); });
                               return app.start_window();
                             }));
        // A SIGTERM taken while the project opened has already shut the program down.
        if (!*terminated) root.attr("mainloop")();
        Watchdog::over.store(true);
        signal.attr("signal")(signal.attr("SIGTERM"), previous);
        signal.attr("signal")(signal.attr("SIGINT"), previous_int);
        if (!unwake.is_none()) unwake();
        *closing = none();  // it holds itself
#ifndef _WIN32
        if (*terminated) Watchdog::end_now();
#endif
        return integer(*terminated ? 128 + 15 : 0);
      },
      "Starts the desktop program with the command line argv (None: the process's own\n"
      "arguments); returns 0 when the main window has closed. SIGTERM ends the process with status 143\n"
      "(on Windows main returns 143).");
  m.obj().attr("main").setattr("__annotations__", [] {
    Obj d = dict();
    d.set_item("return", builtin("int"));
    return d;
  }());
}
