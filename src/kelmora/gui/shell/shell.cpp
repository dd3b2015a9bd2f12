// kelmora.gui.shell: the Python prompt of the main window. Statements typed in its entry run
// at once on the Tk thread against a namespace that the window refreshes before each one
// (its project, mesh and result); what they print is shown after they end, standard output
// first, errors as one line in red.
//
// While a statement runs, sys.stdout and sys.stderr route by thread: what the statement
// prints is captured, what other threads print in that time goes to the streams that were
// in force before. Ctrl+C (SIGINT) interrupts a statement that runs too long; the prompt
// shows KeyboardInterrupt and stays usable. What a statement prints is shown clipped
// (kernel/clip.hpp): a very long line or a flood of output would hold the window for minutes.
#include "kernel/clip.hpp"
#include "kx_gui.hpp"
#include "kx_py.hpp"

namespace gui = kx::gui;

using namespace kx::py;
using kx::gui::px;
using kx::gui::N_;

namespace {

const char* const kOutBackground = "#1F2B37";
const char* const kOutText = "#E8EEF4";
struct Tag {
  const char* name;
  const char* colour;
};
const Tag kTags[] = {{"in", "#9CC3F5"}, {"err", "#F2A39A"}};

using kx::gui::ttk;
Obj thread_id() { return import("threading").attr("get_ident")(); }

// The stream of a write: the captured buffer on the statement's thread, else the real one.
Obj route_target(const Obj& self) {
  return thread_id() == self.attr("_thread") ? self.attr("_mine") : self.attr("_real");
}

void define_route(Module& m) {
  Class c(m, "_Route", {}, "A standard stream that captures one thread's writes and passes the others on.");
  c.def("__init__", "self, mine, real, thread", [](Args& a) {
    Obj self = a.self();
    self.setattr("_mine", a["mine"]);
    self.setattr("_real", a["real"]);
    self.setattr("_thread", a["thread"]);
    return none();
  });
  c.def("write", "self, text", [](Args& a) -> Obj {
    Obj target = route_target(a.self());
    if (target.is_none()) return integer(a["text"].len());  // no console behind the program
    return target.attr("write")(a["text"]);
  });
  c.def("flush", "self", [](Args& a) -> Obj {
    Obj target = route_target(a.self());
    if (!target.is_none()) target.attr("flush")();
    return none();
  });
  c.def("__getattr__", "self, name", [](Args& a) {
    if (a["name"].attr("startswith")("_").truthy()) throw AttributeError(a["name"].str());
    return builtin("getattr")(route_target(a.self()), a["name"]);
  });
  c.finish();
}

void write(const Obj& self, const Obj& text, const Obj& tag) {
  Obj out = self.attr("out");
  out.attr("configure")("state"_a = "normal");
  if (tag.is_none()) out.attr("insert")("end", text);
  else out.attr("insert")("end", text, tag);
  out.attr("see")("end");
  out.attr("configure")("state"_a = "disabled");
}

// Printed text that Tk cannot show as it is, written as Python writes it in a repr: a lone
// surrogate (a file name that is no UTF-8, say) made the output fail with an error out of
// the prompt, and a NUL cut the rest of the output off.
Obj showable(const Obj& text) {
  Obj t = text.attr("encode")("utf-8", "backslashreplace").attr("decode")("utf-8");
  return t.attr("replace")(str(std::string_view("\0", 1)), "\\x00");
}

// The printed text as the output area shows it.
Obj clipped(const Obj& printed) {
  Obj text = showable(printed);
  std::string all = text.str();
  std::string shown = kx::shell::clip_output(
      all, kx::shell::ClipLimits{},
      [](std::size_t n) {
        return " " + kx::gui::tr(N_("[1 more character]"), N_("[{n} more characters]"), static_cast<long long>(n));
      },
      [](std::size_t n) {
        return kx::gui::tr(N_("[1 more character not shown]"), N_("[{n} more characters not shown]"),
                            static_cast<long long>(n)) + "\n";
      });
  return shown == all ? text : str(shown);
}

// "Name: text" as Python's own report ends; an exception whose text fails is reported as
// Python reports it.
Obj error_line(const Obj& exc) {
  Obj text;
  try {
    text = builtin("str")(exc);
  } catch (const error_already_set&) {
    PyErr_Clear();
    text = str("<exception str() failed>");
  }
  return showable(add(add(str(exc.type().attr("__name__").str() + ": "), text), str("\n")));
}

// Installs SIGINT -> KeyboardInterrupt for the statement when the prompt runs on the main
// thread (only there can Python handle signals); returns the handler to put back, or null.
Obj interrupt_on_sigint() {
  Obj signal = import("signal");
  if (!(thread_id() == import("threading").attr("main_thread")().attr("ident"))) return Obj();
  Obj previous = signal.attr("getsignal")(signal.attr("SIGINT"));
  if (previous.is_none()) return Obj();  // set outside Python: leave it alone
  signal.attr("signal")(signal.attr("SIGINT"), signal.attr("default_int_handler"));
  return previous;
}

// Runs code in ns with the standard streams routed to the two buffers; the error it
// raised (none when it ran through, or when it asked to exit) is written to err.
void execute(const Obj& code, const Obj& ns, const Obj& out, const Obj& err) {
  Obj sys = import("sys");
  Obj real_out = sys.attr("stdout"), real_err = sys.attr("stderr"), real_in = sys.attr("stdin");
  Obj route = import("kelmora.gui.shell").attr("_Route");
  Obj me = thread_id();
  Obj system_exit = builtin("SystemExit");
  Obj failure;
  Obj previous;
  try {
    previous = interrupt_on_sigint();
    sys.setattr("stdout", route(out, real_out, me));
    sys.setattr("stderr", route(err, real_err, me));
    // Nothing to read: input(), help() or pdb would wait on the terminal the program was
    // started from, with the window frozen; they meet the end of the input instead.
    sys.setattr("stdin", import("io").attr("StringIO")(""));
    builtin("exec")(code, ns, ns);
    check(PyErr_CheckSignals() == 0);  // an interrupt that came as the statement ended
  } catch (const error_already_set&) {
    failure = take_error();
  }
  sys.setattr("stdout", real_out);
  sys.setattr("stderr", real_err);
  sys.setattr("stdin", real_in);
  if (!previous.is_null()) {
    Obj signal = import("signal");
    signal.attr("signal")(signal.attr("SIGINT"), previous);
  }
  if (!failure.is_null() && !failure.isinstance(system_exit)) err.attr("write")(error_line(failure));
}

Obj run(const Obj& self) {
  Obj entry = self.attr("entry");
  Obj line = entry.attr("get")();
  entry.attr("delete")(0, "end");
  Obj history = self.attr("history");
  if (line.attr("strip")().truthy()) append(history, line);
  self.setattr("pos", integer(history.len()));
  Obj buffer = self.attr("buffer");
  write(self, add(add(str(buffer.len() ? "... " : ">>> "), line), str("\n")), str("in"));
  append(buffer, line);
  Obj source = str("\n").attr("join")(buffer);
  Obj prompt = self.attr("prompt");

  Obj compile_errors = tuple({builtin("SyntaxError"), builtin("OverflowError"), builtin("ValueError")});
  Obj code, failure;
  try {
    code = import("code").attr("compile_command")(source, "<kelmora>", "single");
  } catch (const error_already_set&) {
    failure = take_error();
    if (!failure.isinstance(compile_errors)) {
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(failure.get())), failure.get());
      throw;
    }
  }
  if (!failure.is_null()) {
    self.setattr("buffer", list());
    prompt.attr("configure")("text"_a = ">>>");
    write(self, error_line(failure), str("err"));
    return str("break");
  }
  if (code.is_none()) {
    prompt.attr("configure")("text"_a = "...");
    return str("break");
  }
  self.setattr("buffer", list());
  prompt.attr("configure")("text"_a = ">>>");
  Obj ns = self.attr("ns");
  ns.attr("update")(self.attr("namespace_fn")());

  Obj io = import("io");
  Obj out = io.attr("StringIO")(), err = io.attr("StringIO")();
  execute(code, ns, out, err);
  Obj printed = out.attr("getvalue")(), failed = err.attr("getvalue")();
  // The statement may have closed the window (app.quit()): there is nothing left to show in.
  bool alive = false;
  kx::gui::tcl_guard([&] { alive = self.attr("winfo_exists")().truthy(); });
  if (!alive) return str("break");
  if (printed.truthy()) write(self, clipped(printed), none());
  if (failed.truthy()) write(self, clipped(failed), str("err"));
  return str("break");
}

Obj recall(const Obj& self, long long d) {
  Obj history = self.attr("history");
  long long n = history.len();
  if (n == 0) return str("break");
  long long pos = std::max(0LL, std::min(self.attr("pos").as<long long>() + d, n));
  self.setattr("pos", integer(pos));
  Obj entry = self.attr("entry");
  entry.attr("delete")(0, "end");
  if (pos < n) entry.attr("insert")(0, history[pos]);
  return str("break");
}

Obj key_handler(const Obj& self, long long d) {
  return kx::gui::callable([self, d](const std::vector<Obj>&) { return self.attr("recall")(d); }, "recall");
}

void build(const Obj& self) {
  Obj tk = import("tkinter");
  Obj out = tk.attr("Text")(self, "height"_a = 8, "wrap"_a = "word", "background"_a = kOutBackground,
                            "foreground"_a = kOutText, "insertbackground"_a = kOutText, "font"_a = "TkFixedFont",
                            "relief"_a = "flat", "padx"_a = px(8), "pady"_a = px(6));
  for (const Tag& t : kTags) out.attr("tag_configure")(t.name, "foreground"_a = t.colour);
  self.setattr("out", out);
  // The entry row is packed first, at the bottom: the packer gives the text what the row
  // leaves, so a short pane or a taller fixed font shortens the text, never the row.
  Obj row = ttk().attr("Frame")(self, "style"_a = "Panel.TFrame");
  row.attr("pack")("side"_a = "bottom", "fill"_a = "x");
  out.attr("pack")("fill"_a = "both", "expand"_a = true);
  Obj prompt = ttk().attr("Label")(row, "text"_a = ">>>", "style"_a = "Panel.TLabel", "font"_a = "TkFixedFont");
  prompt.attr("pack")("side"_a = "left", "padx"_a = tuple({integer(px(6)), integer(px(4))}));
  self.setattr("prompt", prompt);
  Obj entry = ttk().attr("Entry")(row, "font"_a = "TkFixedFont");
  entry.attr("pack")("side"_a = "left", "fill"_a = "x", "expand"_a = true, "pady"_a = px(4),
                     "padx"_a = tuple({integer(0), integer(px(6))}));
  self.setattr("entry", entry);
  Obj run_cb = kx::gui::callable([self](const std::vector<Obj>& a) {
    return self.attr("run")(a.empty() ? none() : a[0]);
  }, "run");
  kx::gui::bind(entry, "<Return>", run_cb, false);
  kx::gui::bind(entry, "<Up>", key_handler(self, -1), false);
  kx::gui::bind(entry, "<Down>", key_handler(self, 1), false);
}

}  // namespace

KX_MODULE(m) {
  m.add("__doc__", "An embedded Python prompt that shares the application's model.");
  define_route(m);
  Class c(m, "Shell", {ttk().attr("Frame")},
          "The Python prompt: an output area and an entry; statements run against namespace_fn().");
  c.def("__init__", "self, parent, namespace_fn", [](Args& a) {
    Obj self = a.self();
    super(a).attr("__init__")(a["parent"], "style"_a = "Panel.TFrame");
    self.setattr("namespace_fn", a["namespace_fn"]);
    self.setattr("ns", dict());
    self.setattr("history", list());
    self.setattr("pos", integer(0));
    self.setattr("buffer", list());
    build(self);
    write(self, str(gui::tr("Python prompt. Available: kx (kelmora), np, project, mesh, result, app.") + "\n"), none());
    write(self, str(gui::tr("Example: mesh.nodes.shape   or   result['fields'].keys()") + "\n"), none());
    self.attr("out").attr("configure")("state"_a = "disabled");
    return none();
  });
  c.def("write", "self, text, tag=None", [](Args& a) {
    write(a.self(), a["text"], a["tag"]);
    return none();
  });
  c.def("recall", "self, d", [](Args& a) { return recall(a.self(), a["d"].as<long long>()); });
  c.def("run", "self, _=None", [](Args& a) { return run(a.self()); });
  c.finish();
}
