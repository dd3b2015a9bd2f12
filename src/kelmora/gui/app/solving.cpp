// The solve command: the project is solved in a separate process (spawn start method,
// `runner.worker` as its target) that reports through a queue; `_poll` drains the queue every
// 100 ms on the Tk thread (in a run's first second also as soon as messages come) and `_handle`
// turns each message into log lines, residuals, progress and, at the end, the stored result or
// an error report. Only the poller (or the collection of an ended process before a new start)
// forgets the process, and one poll timer runs at most.
// The process of the next run is started ahead of it (`prepare_solver`: after a mesh is made
// and after each run) and waits with the package imported for its job on a pipe; each run
// still has a process of its own, which Stop ends. A spare found dead is replaced at the
// solve, and `shutdown` ends the one waiting.
#include "app.hpp"

using namespace kx::py;

namespace kx::app {

Obj outcomes(const Obj& self) { return self.attr("_outcomes"); }

namespace {

bool alive(const Obj& proc) { return !proc.is_none() && proc.attr("is_alive")().truthy(); }

bool steady_flow(const Obj& p) {
  if (!equals(p.attr("get")("analysis"), "cfd")) return false;
  Obj solver = p.attr("get")("solver", dict());
  return !PyDict_Check(solver.get()) || solver.attr("get")("steady", true_()).truthy();
}

bool is_solve_panel(const Obj& panel) {
  if (panel.is_none()) return false;
  Obj cls = import("kelmora.gui.panels").attr_or("SolvePanel", none());
  return !cls.is_none() && panel.isinstance(cls);
}

// A process whose run was read to its end is waited for until it has exited (is_alive reaps
// it), so that no ended solver is left as a zombie; one still there after 5 s is ended.
void reap(const Obj& root, const Obj& proc, int tries) {
  bool running = true;
  quietly([&] { running = proc.attr("is_alive")().truthy(); });
  if (!running) return;
  if (tries <= 0) {
    quietly([&] { proc.attr("terminate")(); });
    quietly([&] { proc.attr("join")(1.0); });
    return;
  }
  gui::tcl_guard([&] {
    gui::after(root, 100, gui::callable([root, proc, tries](const std::vector<Obj>&) -> Obj {
                 reap(root, proc, tries - 1);
                 return none();
               }, "reap_solver"));
  });
}

// In a run's first second its messages are taken as they come: Tk watches the queue's pipe
// (where it can watch a file: not on Windows) besides the 20 ms poll, so that a small solve's
// result is not left waiting for the next turn of the timer. Later messages go by the poll
// alone, a batch every 100 ms. What is watched is kept as _watched_fd.
void unwatch_queue(const Obj& self) {
  Obj fd = self.attr_or("_watched_fd", none());
  if (fd.is_none()) return;
  self.setattr("_watched_fd", none());
  gui::tcl_guard([&] { self.attr("root").attr("tk").attr("deletefilehandler")(fd); });
}

void watch_queue(const Obj& self, const Obj& q) {
  unwatch_queue(self);
  Obj tkapp = self.attr("root").attr("tk");
  if (!builtin("hasattr")(tkapp, "createfilehandler").truthy()) return;
  Obj fd;
  quietly([&] { fd = q.attr("_reader").attr("fileno")(); });
  if (fd.is_null()) return;
  gui::tcl_guard([&] {
    tkapp.attr("createfilehandler")(
        fd, import("tkinter").attr("READABLE"), gui::callable([self](const std::vector<Obj>&) -> Obj {
          // The poll runs now in place of its timer (one timer at most).
          Obj timer = self.attr_or("_poll_id", none());
          if (!timer.is_none()) gui::after_cancel(self.attr("root"), timer);
          self.setattr("_poll_id", none());
          self.attr("_poll")();
          return none();
        }, "solve_messages"));
    self.setattr("_watched_fd", fd);
  });
}

// The process of the run has ended and was read to its end: it is forgotten, and the next
// run's is started a second later (not beside the drawing of this one's result).
void collected(const Obj& self) {
  unwatch_queue(self);
  Obj proc = self.attr_or("proc", none());
  if (!proc.is_none()) {
    reap(self.attr("root"), proc, 50);
    Obj root = self.attr("root");
    gui::tcl_guard([&] {
      gui::after(root, 1000, gui::callable([self](const std::vector<Obj>&) -> Obj {
                   prepare_solver(self);
                   return none();
                 }, "prepare_solver"));
    });
  }
  self.setattr("proc", none());
  self.setattr("_stopping", false_());
  Obj timer = self.attr_or("_poll_id", none());
  if (!timer.is_none()) gui::after_cancel(self.attr("root"), timer);
  self.setattr("_poll_id", none());
  self.attr("sync_running")();
  gui::tcl_guard([&] { self.attr("draw_rail")(); });
}

// Handles every waiting message; true when a final one was among them.
bool drain(const Obj& self) {
  Obj q = self.attr("msgq");
  if (q.is_none()) return false;
  bool done = false;
  Obj empty = import("queue").attr("Empty");
  while (true) {
    Obj msg;
    try {
      msg = q.attr("get_nowait")();
    } catch (const error_already_set&) {
      if (clear_error_if(empty)) break;
      // The process died halfway through a message (stopped or killed while it sent its
      // result): the rest never comes, and the pipe, closed on this side for writing, ends.
      if (clear_error_if({PyExc_EOFError, PyExc_OSError})) break;
      throw;
    }
    auto kd = gui::unpack(msg, 2);
    const bool final = equals(kd[0], "done") || equals(kd[0], "error");
    Obj key = self.attr_or("_solve_key", none());
    if (final && !self.attr("proc").is_none()) {
      // The run is over: the window stops solving before the error box (or the result) is
      // shown, as for a process that ended without a word; whether a stop was asked for
      // still decides how the end is said.
      Obj stopping = self.attr_or("_stopping", false_());
      collected(self);
      self.setattr("_stopping", stopping);
      self.attr("_handle")(kd[0], kd[1], key);
      self.setattr("_stopping", false_());
    } else {
      self.attr("_handle")(kd[0], kd[1], key);
    }
    if (final) done = true;
  }
  return done;
}

// The mesh's file went away with its work folder (removed by a cleaner of the temporary
// folder, or by hand): the solver process, which reads the mesh from that file, would fail on
// it, so the mesh counts as missing and is made again.
// The solver process's keywords: the project it gets was checked on this mesh just before.
Obj kwargs_checked() {
  Obj kw = dict();
  kw.set_item("checked", true_());
  return kw;
}

bool mesh_file_gone(const Obj& mesh_spec) {
  if (!PyDict_Check(mesh_spec.get()) || !equals(mesh_spec.attr("get")("kind"), "file")) return false;
  Obj path = mesh_spec.attr("get")("path");
  return path.is_none() || !import("os.path").attr("isfile")(path).truthy();
}

// A solver process that waits for its run: (process, pipe end, queue, stop event).
Obj new_solver() {
  Obj ctx = mod().attr("mp").attr("get_context")("spawn");
  auto pipe = gui::unpack(ctx.attr("Pipe")(), 2);
  Obj q = ctx.attr("Queue")(), ev = ctx.attr("Event")();
  Obj proc = ctx.attr("Process")("target"_a = mod().attr("runner").attr("standby"),
                                 "args"_a = tuple({pipe[1], q, ev}), "daemon"_a = true);
  try {
    proc.attr("start")();
  } catch (...) {
    quietly([&] { pipe[0].attr("close")(); });
    quietly([&] { pipe[1].attr("close")(); });
    quietly([&] { q.attr("close")(); });
    throw;
  }
  quietly([&] { pipe[1].attr("close")(); });
  // The window only reads the queue. Its end for writing goes now that the process holds its
  // own: a message left half written by a process that died then ends the pipe, where the
  // read waited for the rest for ever and the window froze.
  quietly([&] { q.attr("_writer").attr("close")(); });
  return tuple({proc, pipe[0], q, ev});
}

// A spare that will not run: its process ended (and reaped), its pipe closed.
void drop_solver(const Obj& solver) {
  Obj proc = solver[0];
  quietly([&] {
    if (proc.attr("is_alive")().truthy()) {
      proc.attr("terminate")();
      proc.attr("join")(5.0);
      if (proc.attr("is_alive")().truthy()) proc.attr("kill")();
    }
    proc.attr("join")(1.0);
  });
  quietly([&] { solver[1].attr("close")(); });
}

// Hands the job to the waiting spare (one started now when there is none or it died); returns
// the solver that runs it. A job that cannot be sent (a project that does not pickle) leaves
// the spare waiting and raises.
Obj hand_over(const Obj& self, const Obj& job) {
  Obj data = import("multiprocessing.reduction").attr("ForkingPickler").attr("dumps")(job);
  for (int attempt = 0;; ++attempt) {
    Obj solver = self.attr_or("_spare", none());
    self.setattr("_spare", none());
    if (!solver.is_none() && !alive(solver[0])) {
      drop_solver(solver);
      solver = none();
    }
    if (solver.is_none()) solver = new_solver();
    try {
      solver[1].attr("send_bytes")(data);
    } catch (const error_already_set&) {
      // The spare died between the look and the send: once more with a new one.
      if (attempt > 0 || !clear_error_if(PyExc_OSError)) {
        drop_solver(solver);
        throw;
      }
      drop_solver(solver);
      continue;
    }
    // What was sent stays readable for the process after this end is closed.
    quietly([&] { solver[1].attr("close")(); });
    return solver;
  }
}

// The queue is read every 100 ms; in the first second of a run every 20 ms, so that a small
// solve's result is taken over as soon as it comes.
void schedule_poll(const Obj& self) {
  double since = to_float(import("time").attr("monotonic")()) - to_float(self.attr_or("_solve_started", floating(0.0)));
  if (since >= 1.0) unwatch_queue(self);
  self.setattr("_poll_id", gui::after(self.attr("root"), since < 1.0 ? 20 : 100, gui::callable([self](const std::vector<Obj>&) -> Obj {
                                          self.setattr("_poll_id", none());
                                          self.attr("_poll")();
                                          return none();
                                        }, "solve_poll")));
}

}  // namespace

// A solver process that has ended but was not read yet: its last messages are handled now.
void collect_ended_solve(const Obj& self) {
  Obj proc = self.attr_or("proc", none());
  if (proc.is_none() || alive(proc)) return;
  proc.attr("join")(1.0);
  self.attr("_poll")();
}

// Starts the next run's solver process unless one waits, a run goes or the window has shut
// down; one that cannot start is left to the solve, which says why. The window's going ends
// it too (a window destroyed without shutdown, as scripts and tests do): an unmanaged frame
// of the root window, whose own <Destroy> comes only when the root window goes.
void prepare_solver(const Obj& self) {
  if (self.attr_or("_shut", false_()).truthy() || alive(self.attr_or("proc", none()))) return;
  Obj spare = self.attr_or("_spare", none());
  if (!spare.is_none()) {
    if (alive(spare[0])) return;
    drop_solver(spare);
    self.setattr("_spare", none());
  }
  if (self.attr_or("_spare_guard", none()).is_none())
    gui::tcl_guard([&] {
      Obj guard = ttk().attr("Frame")(self.attr("root"));
      gui::bind(guard, "<Destroy>", gui::callable([self](const std::vector<Obj>&) -> Obj {
                  self.setattr("_shut", true_());
                  end_spare_solver(self);
                  return none();
                }, "end_spare_solver"));
      self.setattr("_spare_guard", guard);
    });
  quietly([&] { self.setattr("_spare", new_solver()); });
}

// Ends the spare solver process, if one waits; the window goes, so Tk no longer watches the
// run's messages either.
void end_spare_solver(const Obj& self) {
  unwatch_queue(self);
  Obj spare = self.attr_or("_spare", none());
  self.setattr("_spare", none());
  if (!spare.is_none()) drop_solver(spare);
}

namespace {

// A mesh that falls into pieces that do not touch (an island pin in a hole, a boss left
// floating) is said before the solve, once for each mesh: a piece without supports of its
// own has no solution. Contact is made of bodies apart, so it is not asked then. The
// question, or None when there is none to ask.
Obj pieces_question(const Obj& self) {
  Obj mesh = self.attr("mesh");
  Obj solver = get(self.attr("project"), "solver", dict());
  if (!solver.is_none() && get(solver, "contact_on", false_()).truthy()) return none();
  const long long n = mesh.attr("pieces")().as<long long>();
  if (n < 2) return none();
  if (self.attr_or("_pieces_asked", none()) == self.attr("mesh_key")) return none();
  self.attr("log")(gui::tr("The part falls into {n} separate solids that do not touch.", "n"_a = n));
  return gui::tr("The part falls into {n} separate solids that do not touch. Each needs supports of its own, "
                 "or the solve fails; join them to the rest of the part where they should be one.",
                 "n"_a = n);
}

// Everything the solve would go on with but is unlikely to be meant (a modulus in the wrong
// unit, no load, a part in pieces) is asked in one box, with one answer for all: whether to
// solve anyway. True when there was nothing to ask or the answer is yes.
bool go_on_despite(const Obj& self, const Obj& P) {
  Obj asked = builtin("list")(P.attr("questions")(self.attr("project")));
  Obj pieces = pieces_question(self);
  if (!pieces.is_none()) append(asked, pieces);
  if (!asked.truthy()) return true;
  Obj text = str(gui::tr("Please check these first:") + "\n\n- " + str("\n- ").attr("join")(asked).str() + "\n\n" +
                 gui::tr("Solve anyway?"));
  if (!message_box(self, "askyesno", str(gui::tr("Solve")), text).truthy()) return false;
  if (!pieces.is_none()) self.setattr("_pieces_asked", self.attr("mesh_key"));
  return true;
}

}  // namespace

void add_solving(Class& c) {
  c.def(
      "solve", "self, wait=False",
      [](Args& a) -> Obj {
        Obj self = a.self();
        bool wait = a["wait"].truthy();
        collect_ended_solve(self);
        if (alive(self.attr("proc"))) return none();
        if (self.attr("meshing").truthy()) {
          // Asked while the mesh is being made: the solve follows once it is ready.
          if (!self.attr_or("_solve_queued", false_()).truthy()) {
            self.setattr("_solve_queued", true_());
            self.attr("log")(str(gui::tr("The mesh is being made: the solve starts once it is ready.")));
          }
          self.attr("hint")(str(gui::tr("The mesh is being made: the solve starts once it is ready.")));
          return none();
        }
        if (!gui::AppRef(self).panel().is_none()) {
          gui::AppRef(self).panel().save();
          self.attr("_remember")();
          self.attr("update_title")();
        }
        if (self.attr("mesh").is_none() || !(self.attr("mesh_key") == self.attr("current_mesh_key")()) ||
            mesh_file_gone(self.attr("mesh_spec"))) {
          self.attr("log")(str(gui::tr("The mesh is missing or out of date; meshing first.")));
          Obj then = gui::callable([self, wait](const std::vector<Obj>&) -> Obj {
            self.attr("solve")("wait"_a = wait);
            return none();
          }, "solve_after_mesh");
          self.attr("generate_mesh")("then"_a = then, "wait"_a = wait);
          return none();
        }
        Obj P = mod().attr("P");
        Obj problems = P.attr("check")(self.attr("project"), self.attr("mesh").attr("sets"));
        // Supports that disagree where they meet need the mesh to be found; the solve refuses them.
        if (!problems.truthy() && P.attr("STRUCTURAL").contains(get(self.attr("project"), "analysis")))
          problems = mod().attr("runner").attr("support_clashes")(self.attr("project"), self.attr("mesh"));
        if (problems.truthy()) {
          message_box(self, "showwarning", str(gui::tr("Solve")),
                      add(add(str(gui::tr("Please fix these first:")), str("\n\n- ")), str("\n- ").attr("join")(problems)));
          return none();
        }
        if (!go_on_despite(self, P)) return none();
        Obj copy = data_copy(self.attr("project"));
        Obj display = dict();
        display.set_item("language", mod().attr("language")());
        display.set_item("units", builtin("dict")(mod().attr("units")().attr("units")));
        copy.set_item("_display", display);
        Obj key = self.attr("solve_key")();
        // The result shown until this run's arrives was made on the mesh it came with: the mesh
        // of the run becomes the result's only with its result (a stopped or failed run on a new
        // mesh left the old result on the new mesh, which could then not be drawn or exported).
        self.setattr("_solve_mesh", self.attr("mesh"));
        self.setattr("residuals", list());
        self.attr("_draw_residuals")("force"_a = true);
        set_solve_status(self, gui::N_("Solving ..."));
        outcomes(self).set_item("solve", none());
        Obj labels = P.attr("ANALYSIS_LABEL"), analysis = copy["analysis"];
        Obj what = labels.contains(analysis) ? gui::tr(labels[analysis]) : analysis;
        self.attr("log")(gui::tr("Solving: {what} ...", "what"_a = what));
        if (steady_flow(copy)) self.attr("toggle_bottom")(true, 1);
        else if (self.attr("bottom_shown")().truthy()) self.attr("bottom").attr("select")(0);
        Obj mesh_spec = self.attr("mesh_spec");
        if (wait) {
          Obj emit = gui::callable([self, key](const std::vector<Obj>& args) -> Obj {
            self.attr("_handle")(args.at(0), args.at(1), key);
            return none();
          }, "emit");
          try {
            Obj result = mod().attr("runner").attr("solve")(copy, mesh_spec, emit, "checked"_a = true_());
            self.attr("_handle")("done", result, key);
          } catch (const error_already_set&) {
            Obj e = take_error_if(PyExc_Exception);
            if (e.is_null()) throw;
            self.attr("_handle")("error", gui::library_text(e), key);
          }
          return none();
        }
        Obj solver;
        try {
          solver = hand_over(self, tuple({mod().attr("runner").attr("worker"), copy, mesh_spec, kwargs_checked()}));
        } catch (...) {
          // The solver process could not start: said like a failed solve, nothing left running.
          std::string text = gui::caught_text();
          self.attr("_handle")("error", str(text), key);
          self.attr("sync_running")();
          return none();
        }
        Obj proc = solver[0];
        self.setattr("msgq", solver[2]);
        self.setattr("stop_event", solver[3]);
        self.setattr("proc", proc);
        self.setattr("_stopping", false_());
        self.setattr("_solve_key", key);
        self.setattr("_solve_started", import("time").attr("monotonic")());
        // What the run is, as it was started: the Solve panel may change the project's
        // settings meanwhile (steady or in time), which the progress bar and Stop must not follow.
        self.setattr("_solve_flow", boolean(equals(copy["analysis"], "cfd")));
        self.setattr("_solve_timed", boolean(equals(copy["analysis"], "cfd") && !steady_flow(copy)));
        self.attr("sync_running")();
        gui::tcl_guard([&] { self.attr("draw_rail")(); });
        Obj old = self.attr_or("_poll_id", none());
        if (!old.is_none()) gui::after_cancel(self.attr("root"), old);
        schedule_poll(self);
        watch_queue(self, solver[2]);
        return none();
      },
      "Solves the project in the solver process (meshing first when the mesh is missing or out\n"
      "of date); wait: on this thread, blocking, without a process.");

  c.def(
      "_poll", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), proc = self.attr("proc");
        if (proc.is_none()) {
          drain(self);
          return none();
        }
        bool done = false;
        try {
          done = drain(self);
        } catch (...) {
          // A message that cannot be shown ends the run as a failure, with the reason; the
          // process is ended and collected, so the window is not left solving.
          std::string text = gui::caught_text();
          if (alive(proc)) {
            quietly([&] { proc.attr("terminate")(); });
            quietly([&] { proc.attr("join")(5.0); });
          }
          collected(self);
          self.attr("_handle")("error", gui::tr("The solver's result could not be shown: {e}", "e"_a = text),
                               self.attr_or("_solve_key", none()));
          return none();
        }
        if (!done && !alive(proc)) {
          // The end of the process may still be on its way through the pipe.
          proc.attr("join")(1.0);
          done = drain(self);
          if (!done) {
            // Ended without a word: by Stop it stopped, said without a box; any other end (a
            // signal from outside, the system ending it for memory, the interpreter giving up)
            // is a failure of the solve, said with a box.
            Obj code = proc.attr("exitcode");
            const long long c = code.is_none() ? 0 : code.as<long long>();
            const bool signalled = c == -15 || c == -9;
            Obj text = self.attr("_stopping").truthy()
                           ? str(gui::tr("The solver stopped."))
                       : signalled
                           ? gui::tr("The solver process was ended from outside (signal {n}) before it finished: no "
                                     "result.",
                                     "n"_a = -c)
                           : gui::tr("The solver process ended unexpectedly (exit code {code}).", "code"_a = code);
            // Collected first: the box that says so is not shown over a window still solving
            // (whether a stop was asked for still decides how the end is said).
            Obj key = self.attr_or("_solve_key", none()), stopping = self.attr("_stopping");
            collected(self);
            self.setattr("_stopping", stopping);
            self.attr("_handle")("error", text, key);
            done = true;
          }
        }
        if (done) {
          // The final message collected the process before it was handled (drain, or the end
          // without a word above): the window's state was made to match then, and the Results
          // step drawn since has nothing to redraw for it.
          if (self.attr("proc").is_none()) self.setattr("_stopping", false_());
          else collected(self);
          return none();
        }
        schedule_poll(self);
        return none();
      },
      "Handles the solver's waiting messages; notices the end of the process.");

  c.def(
      "_handle", "self, kind, data, key",
      [](Args& a) -> Obj {
        Obj self = a.self(), kind = a["kind"], data = a["data"];
        bool stopping = self.attr_or("_stopping", false_()).truthy();
        if (equals(kind, "log")) {
          self.attr("log")(data);
        } else if (equals(kind, "residual")) {
          append(self.attr("residuals"), builtin("tuple")(data));
          self.attr("_draw_residuals")();
        } else if (equals(kind, "progress")) {
          gui::PanelRef panel = gui::AppRef(self).panel();
          if (is_solve_panel(panel))
            gui::tcl_guard([&] {
              panel.progress().attr("configure")("mode"_a = "determinate", "maximum"_a = 1.0,
                                                       "value"_a = builtin("float")(data));
            });
        } else if (equals(kind, "done")) {
          // Read before anything changes: a result that cannot be read leaves the previous one.
          Obj fields = dict();
          if (!stopping) fields.set_item("t", builtin("float")(data["elapsed"]));
          Obj history = PyDict_Check(data.get()) ? data.attr("get")("residuals") : none();
          Obj rows = list();
          if (!history.is_none())
            for (const Obj& row : to_vector(history)) append(rows, builtin("tuple")(row));
          Obj run_mesh = self.attr_or("_solve_mesh", none());
          if (!run_mesh.is_none()) self.setattr("result_mesh", run_mesh);
          // A run asked to stop is a stopped one, whatever it managed before it saw the stop.
          if (stopping && PyDict_Check(data.get())) data.set_item("stopped", true_());
          self.setattr("result", data);
          self.setattr("_mesh_failed", false_());
          self.setattr("result_key", a["key"]);
          self.setattr("view_state", dict());
          if (rows.len() > 0) {
            self.setattr("residuals", rows);
            self.attr("_draw_residuals")("force"_a = true);
          }
          // How the run ended, as it says itself: the project may have changed meanwhile, which
          // the result's state says from now on.
          const bool cut = flag(data, "stopped"), ok = !cut && get(data, "converged", true_()).truthy();
          outcomes(self).set_item("solve", ok ? "ok" : "failed");
          if (cut) {
            // A flow run asked to stop hands over what it has: shown, but not as finished.
            set_solve_status(self, gui::N_("Stopped."));
            self.attr("log")(str(gui::tr("The solver stopped; its partial solution is shown.")), "warn");
          } else if (!ok) {
            fields.set_item("t", builtin("float")(data["elapsed"]));
            set_solve_status(self, gui::N_("Not converged ({t:.1f} s)."), fields);
            self.attr("log")(str(gui::tr("The solution did not converge: the results shown are not a solution of the "
                                         "model (see the summary).")),
                             "warn");
          } else {
            set_solve_status(self, gui::N_("Solved in {t:.1f} s."), fields);
            self.attr("log")(str(gui::tr("Results ready.")), "ok");
          }
          self.attr("show_step")("results");
        } else if (equals(kind, "error")) {
          outcomes(self).set_item("solve", "failed");
          Obj text = builtin("str")(data);
          set_solve_status(self, stopping ? gui::N_("Stopped.") : gui::N_("Solve failed."));
          self.attr("log")(text, "err");
          self.attr("update_status")();  // said before the box, which waits for the user
          if (!stopping && !(text == str(gui::tr("The solver stopped.")))) {
            Obj tail = text.len() > 2500 ? text.attr("__getitem__")(builtin("slice")(-2500, none())) : text;
            message_box(self, "showerror", str(gui::tr("Solve")), tail);
          }
        }
        self.attr("update_status")();
        return none();
      },
      "Handles one message of the solver: log, residual, progress, done or error.");

  c.def(
      "stop", "self",
      [](Args& a) -> Obj {
        Obj self = a.self(), proc = self.attr("proc");
        Obj meshing = self.attr_or("_mesh_run", none()), reading = self.attr_or("read_run", none());
        // A part's read ends its gmsh within 0.1 s; the read's own loop sees the end and says it.
        if (!reading.is_none()) reading.attr("set")();
        if (self.attr("meshing").truthy() && !meshing.is_none() && !meshing.attr("is_set")().truthy()) {
          // The worker's gmsh is ended within 0.1 s; its end is seen by the meshing's poll.
          meshing.attr("set")();
          self.attr("log")(str(gui::tr("Stopping the meshing ...")));
        }
        if (!alive(proc)) return none();
        self.setattr("_stopping", true_());
        Obj ev = self.attr("stop_event");
        if (self.attr_or("_solve_flow", false_()).truthy() && !ev.is_none()) {
          ev.attr("set")();
          self.attr("log")(str(gui::tr("Stopping after the current iteration; the partial solution will be shown.")));
          // The grace check holds the process of this press, never a later run's.
          gui::after(self.attr("root"), 8000, gui::callable([proc](const std::vector<Obj>&) -> Obj {
                       if (proc.attr("is_alive")().truthy()) proc.attr("terminate")();
                       return none();
                     }, "stop_grace"));
          return none();
        }
        proc.attr("terminate")();
        self.attr("log")(str(gui::tr("Solver stopped.")));
        return none();
      },
      "Stops a part's read, a running meshing (its gmsh ended, the previous mesh kept) and the solver: a flow\n"
      "run after its current iteration (its partial solution is shown), any other at once.");

  c.def(
      "sync_running", "self",
      [](Args& a) -> Obj {
        Obj self = a.self();
        bool running = alive(self.attr("proc")) || self.attr_or("meshing", false_()).truthy() ||
                       !self.attr_or("read_run", none()).is_none();
        Obj buttons = self.attr_or("tool_buttons", dict());
        for (const char* name : {"solve", "mesh", "new", "open", "import", "stop"}) {
          if (!buttons.contains(name)) continue;
          bool on = std::string(name) == "stop" ? running : !running;
          Obj b = buttons[name];
          gui::tcl_guard([&] { b.attr("state")(list({str(on ? "!disabled" : "disabled")})); });
        }
        self.attr("_sync_undo")();
        gui::PanelRef panel = gui::AppRef(self).panel();
        if (is_solve_panel(panel)) {
          gui::tcl_guard([&] {
            panel.solve_btn().attr("state")(list({str(running ? "disabled" : "!disabled")}));
            panel.stop_btn().attr("state")(list({str(running ? "!disabled" : "disabled")}));
            Obj bar = panel.progress();
            if (running) {
              // A run in time fills the bar; the meshing and every other run keep it moving.
              bool determinate = alive(self.attr("proc")) && self.attr_or("_solve_timed", false_()).truthy();
              bar.attr("configure")("mode"_a = determinate ? "determinate" : "indeterminate", "value"_a = 0);
              if (!determinate) bar.attr("start")(12);
            } else {
              bar.attr("stop")();
              bar.attr("configure")("mode"_a = "determinate", "value"_a = 0);
            }
            gui::set_wrapped(panel.status(), self.attr("solve_status"));
          });
        }
        self.attr("update_status")();
        return none();
      },
      "Makes the toolbar, the undo buttons and the Solve panel match whether the solver runs.");

  c.def(
      "_draw_residuals", "self, force=False",
      [](Args& a) -> Obj {
        Obj self = a.self();
        double now = to_float(import("time").attr("time")());
        if (!a["force"].truthy() && now - to_float(self.attr("_res_drawn")) < 0.3) return none();
        self.setattr("_res_drawn", floating(now));
        Obj fig = self.attr("res_fig"), panel = gui::color_obj("panel"), muted = gui::color_obj("muted");
        Obj history = self.attr("residuals");
        // An empty plot already shown as it would be drawn again is left as it stands: every
        // run empties the plot, and drawing it took a small solve a tenth of a second.
        Obj empty_key = tuple({mod().attr("language")(), panel, muted});
        if (!history.truthy() && fig.attr_or("_kx_empty", none()) == empty_key) return none();
        fig.setattr("_kx_empty", history.truthy() ? none() : empty_key);
        fig.attr("clear")();
        fig.attr("set_facecolor")(panel);
        Obj ax = fig.attr("add_subplot")(111);
        ax.attr("set_facecolor")(panel);
        if (!history.truthy()) {
          ax.attr("text")(0.5, 0.5, str(gui::tr("Residuals of steady CFD runs appear here.")), "transform"_a = ax.attr("transAxes"),
                          "ha"_a = "center", "va"_a = "center", "color"_a = muted);
          ax.attr("set_xticks")(list());
          ax.attr("set_yticks")(list());
        } else {
          Obj np = mod().attr("np");
          Obj arr = np.attr("array")(history, "dtype"_a = np.attr("float64"));
          Obj it = arr.attr("__getitem__")(tuple({builtin("slice")(none(), none()), integer(0)}));
          auto column = [&](long long i) {
            return np.attr("maximum")(arr.attr("__getitem__")(tuple({builtin("slice")(none(), none()), integer(i)})), 1e-300);
          };
          ax.attr("semilogy")(it, column(1), "label"_a = str(gui::tr("continuity")), "color"_a = gui::color_obj("accent"));
          ax.attr("semilogy")(it, column(2), "label"_a = str(gui::tr("momentum")), "color"_a = "#D08A2E");
          Obj energy = arr.attr("__getitem__")(tuple({builtin("slice")(none(), none()), integer(3)}));
          const bool with_energy = np.attr("any")(np.attr("greater")(energy, 0)).truthy();
          if (with_energy)
            ax.attr("semilogy")(it, column(3), "label"_a = str(gui::tr("energy")), "color"_a = gui::color_obj("ok"));
          // A zero residual (a fluid at rest in its first iteration) is drawn at 1e-300, which
          // stretched the axis over 300 decades and flattened every curve: the axis spans the
          // residuals that are above zero, and a zero drops below it.
          Obj shown = arr.attr("__getitem__")(tuple({builtin("slice")(none(), none()),
                                                    builtin("slice")(1, with_energy ? 4 : 3)}));
          Obj positive = shown.attr("__getitem__")(np.attr("logical_and")(np.attr("isfinite")(shown),
                                                                          np.attr("greater")(shown, 0)));
          if (positive.attr("size").as<long long>() > 0)
            ax.attr("set_ylim")(to_float(positive.attr("min")()) / 3.0, to_float(positive.attr("max")()) * 3.0);
          Obj legend = ax.attr("legend")("loc"_a = "upper right", "fontsize"_a = 8, "frameon"_a = false);
          for (const Obj& t : to_vector(legend.attr("get_texts")())) t.attr("set_color")(gui::color_obj("ink"));
          ax.attr("set_xlabel")(str(gui::tr("iteration")), "fontsize"_a = 8, "color"_a = gui::color_obj("ink"));
        }
        ax.attr("tick_params")("labelsize"_a = 8, "colors"_a = muted);
        for (const Obj& spine : to_vector(ax.attr("spines").attr("values")())) spine.attr("set_color")(gui::color_obj("line"));
        ax.attr("grid")(true, "which"_a = "major", "alpha"_a = 0.3);
        try {
          fig.attr("tight_layout")();
        } catch (const error_already_set&) {
          if (!clear_error_if(PyExc_Exception)) throw;
        }
        self.attr("res_canvas").attr("draw_idle")();
        return none();
      },
      "Draws the residual history of a steady flow run (at most every 0.3 s unless forced).");
}

}  // namespace kx::app
