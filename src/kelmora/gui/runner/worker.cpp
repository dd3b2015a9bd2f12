// The solver process: `worker` runs one solve and reports through a queue. Every solve ends
// its traffic with exactly one "done" or "error" message; residual and progress messages are
// thinned to at most one every 0.1 s each. The stop event ends every run: a flow run with "done" and its
// partial solution, any other with ("error", "The solver stopped.").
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
}

}  // namespace kx::runner
