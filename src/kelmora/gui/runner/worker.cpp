// The solver process: `worker` runs one solve and reports through a queue. Every solve ends
// its traffic with exactly one "done" or "error" message; residual and progress messages are
// thinned to at most one every 0.1 s each. The stop event ends every run: a flow run with "done" and its
// partial solution, any other with ("error", "The solver stopped.").
// `standby` is a solver process started before its run: it imports what a solve needs, says
// so on its pipe and waits there for its one job, so that a run starts without the start-up
// of an interpreter.
#include "runner.hpp"

namespace kx::runner {
namespace {

using namespace kx::py;

// state is [queue, time of the last residual sent, time of the last progress sent]. A
// small transient run makes tens of thousands of time steps a second: a progress message for
// each kept the window handling them long after the run, deaf to Stop. The end (1.0) is
// always sent.
Obj emit(const Obj& state, const Obj& kind, const Obj& data) {
  const bool residual = equals(kind, "residual"), progress = equals(kind, "progress");
  if (residual || (progress && !(to_float(data) >= 1.0))) {
    const long long slot = residual ? 1 : 2;
    double now = to_float(import("time").attr("time")());
    if (now - to_float(state[integer(slot)]) < 0.1) return none();
    state.set_item(integer(slot), floating(now));
  }
  state[0].attr("put")(tuple({kind, data}));
  return none();
}

// The text of the "error" message for the pending Python exception (which is cleared). A run
// ended by the stop event, or by Ctrl+C (SIGINT) in the solver process, is reported in the
// words the main window knows for a stop. A value error says what is wrong in its message (the
// checks' problems, a line each); any other error is its kind and its message on one line (a
// missing mesh file names the file), never a traceback.
std::string error_text() {
  Obj v = take_error();
  if (v.is_null()) v = none();
  if (v.isinstance(import("kelmora.model").attr("Stopped")) || v.isinstance(Obj::borrow(PyExc_KeyboardInterrupt)))
    return gui::tr("The solver stopped.");
  return gui::error_text(v, v.isinstance(Obj::borrow(PyExc_ValueError)) ? gui::ErrorForm::message
                                                                          : gui::ErrorForm::with_kind);
}

void worker(const Obj& mod, const Obj& project, const Obj& spec, const Obj& queue, const Obj& stop_event,
            bool checked) {
  Obj state = list({queue, floating(0.0), floating(0.0)});
  Obj send = gui::callable(
      [state](const std::vector<Obj>& msg) -> Obj {
        if (msg.size() != 2) throw TypeError("a message is a kind and its data");
        return emit(state, msg[0], msg[1]);
      },
      "emit");
  std::string text;
  try {
    // The solver process's one entry into the runs, looked up as the window's in-process
    // solve is: a test replaces it to end a run in any way it likes.
    Obj solve = mod.attr("solve");
    Obj result = checked ? solve(project, spec, send, stop_event.attr("is_set"), "checked"_a = true_())
                         : solve(project, spec, send, stop_event.attr("is_set"));
    // The queue pickles on a feeder thread, where a failure would only be printed and the
    // result lost; pickling here first turns it into an error message.
    try {
      import("pickle").attr("dumps")(result);
    } catch (...) {
      std::string why = gui::caught_text();
      text = format(gui::tr("The result of the solve could not be sent back from the solver process: {error}"),
                    "error"_a = why);
    }
    if (text.empty()) {
      queue.attr("put")(tuple({str("done"), result}));
      return;
    }
  } catch (...) {
    translate_current_exception();
    text = error_text();
  }
  queue.attr("put")(tuple({str("error"), str(text)}));
}

// What a solve imports on its way: read before the job comes, each run then starts at once.
// A module's first job on threads waits for what is left of 50 ms after its load (the reading
// of the processors' load it takes then): the folded-cell test of a large mesh, the first work
// of kelmora.meshmend, waited those 50 ms where it was loaded by the solve itself.
constexpr const char* kSolveModules[] = {"numpy",          "kelmora.model",  "kelmora.quality",     "kelmora.memory",
                                         "kelmora.units",  "kelmora.tunnel", "kelmora.meshmend",    "kelmora.gui.project",
                                         "kelmora.gui.translations", "pickle", "shutil", "tempfile"};

void standby(const Obj& conn, const Obj& queue, const Obj& stop_event) {
  for (const char* name : kSolveModules) import(name);
  // The window may have handed over the job and closed its end already: the job is still
  // there to read.
  quietly([&] { conn.attr("send")(str("ready")); });
  Obj job;
  try {
    job = conn.attr("recv")();
  } catch (const error_already_set&) {
    // The window went (its end closed: quit, or killed) or ended the spare with Ctrl+C
    // before a job came: nothing to do.
    if (clear_error_if({PyExc_EOFError, PyExc_OSError, PyExc_KeyboardInterrupt})) return;
    throw;
  }
  quietly([&] { conn.attr("close")(); });
  auto parts = gui::unpack(job, 4);
  parts[0](parts[1], parts[2], queue, stop_event, starstar(parts[3]));
}

}  // namespace

void define_worker(Module& m) {
  m.def(
      "_emit", "state, kind, data", [](Args& a) { return emit(a["state"], a["kind"], a["data"]); },
      "Puts (kind, data) on the queue of state; residuals, and progress short of the end, at most\n"
      "once every 0.1 s each.");
  m.def(
      "worker", "project, spec, queue, stop_event, *, checked=False",
      [](Args& a) {
        worker(a.module(), a["project"], a["spec"], a["queue"], a["stop_event"], a["checked"].truthy());
        return none();
      },
      "Entry point of the solver process: results and messages go back through `queue`.\n"
      "checked: handed to solve (the window has checked the project on this mesh).");

  m.def(
      "standby", "conn, queue, stop_event",
      [](Args& a) {
        standby(a["conn"], a["queue"], a["stop_event"]);
        return none();
      },
      "Entry point of a solver process started ahead of its run: imports what a solve needs,\n"
      "sends \"ready\" on conn, then runs the one job (worker, project, spec, keywords) that comes on conn\n"
      "with queue and stop_event; returns at once when conn ends first.");
}

}  // namespace kx::runner
