// The one starter of worker threads: meshing, the part preview and the drawing layout run
// their long work through background(). Tk objects dropped by closed panels must be freed on
// the main thread, so garbage is collected here (on the caller's thread) before every start,
// and automatic collection stays off while any worker runs; an ending worker hands its target
// and arguments back (`_finished`) rather than dropping them on its own thread, and they are
// let go at the next start. The module keeps the count of running workers in `_workers`,
// guarded by `_workers_lock`. A gmsh that a worker starts stops within 0.1 s once `_stop` is
// set (stop_workers, when the program ends), so that none runs on after the program.
#include <exception>

#include "design.hpp"

using namespace kx::py;

namespace kx::design {
namespace {

// Under _workers_lock: adds `delta` to the count, switching automatic collection off on
// 0 -> 1 and back on -> 0 as it was found (a host that keeps it off keeps it off).
void count_workers(const Obj& mod, long long delta) {
  Obj lock = mod.attr("_workers_lock"), gc = import("gc");
  lock.attr("acquire")();
  try {
    long long before = mod.attr("_workers").as<long long>();
    long long after = before + delta;
    if (before == 0 && after > 0) {
      mod.setattr("_collecting", gc.attr("isenabled")());
      gc.attr("disable")();
    }
    mod.setattr("_workers", integer(after));
    if (after == 0 && before > 0 && mod.attr("_collecting").truthy()) gc.attr("enable")();
  } catch (...) {
    quietly([&] { lock.attr("release")(); });
    throw;
  }
  lock.attr("release")();
}

// The target and arguments of an ending worker, kept in `_finished` so that the worker's
// thread never drops the last reference to them: a bound method of a window object (or a
// closure over one) freed there would free Tk objects off the Tk thread, which Tcl answers
// by aborting the process.
void hand_back(const Obj& mod, const Obj& target, const Obj& args) {
  Obj lock = mod.attr("_workers_lock");
  lock.attr("acquire")();
  try {
    mod.attr("_finished").attr("append")(tuple({target, args}));
  } catch (...) {
    quietly([&] { lock.attr("release")(); });
    throw;
  }
  lock.attr("release")();
}

// Lets go of what ended workers handed back (on the calling thread).
void release_finished(const Obj& mod) {
  Obj lock = mod.attr("_workers_lock"), kept = list();
  lock.attr("acquire")();
  try {
    Obj finished = mod.attr("_finished");
    kept = builtin("list")(finished);
    finished.attr("clear")();
  } catch (...) {
    quietly([&] { lock.attr("release")(); });
    throw;
  }
  lock.attr("release")();
  // `kept` goes here, outside the lock.
}


}  // namespace

void add_background(Module& m) {
  m.add("_workers", 0);
  m.add_obj("_collecting", true_());
  m.add_obj("_workers_lock", import("threading").attr("Lock")());
  m.add_obj("_finished", list());
  m.add_obj("_stop", import("threading").attr("Event")());
  m.def(
      "background", "target, *args",
      [](Args& a) -> Obj {
        Obj mod = a.module(), target = a["target"], args = a["args"];
        // What ended workers handed back is let go here, on the calling (Tk) thread.
        release_finished(mod);
        import("gc").attr("collect")();
        count_workers(mod, 1);
        Obj run = gui::callable(
            [mod, target, args](const std::vector<Obj>&) -> Obj {
              // The C++ runtime makes its data of a thread at the thread's first exception;
              // made here, at the start, while there is memory for it: a thread that cannot get
              // it once the memory has run out is ended by the C library, with the program,
              // instead of raising MemoryError.
              [[maybe_unused]] volatile int made = std::uncaught_exceptions();
              Obj geometry = import("kelmora.geometry");
              try {
                geometry.attr("stop_on")(mod.attr("_stop"));
                target(star(args));
              } catch (const error_already_set&) {
                Obj err = take_error();  // kept aside while Python is called
                quietly([&] { geometry.attr("stop_on")(none()); });
                hand_back(mod, target, args);
                count_workers(mod, -1);
                raise_again(err);  // reported by threading's handler of uncaught exceptions
              }
              geometry.attr("stop_on")(none());
              hand_back(mod, target, args);
              count_workers(mod, -1);
              return none();
            },
            "run");
        Obj thread;
        try {
          thread = import("threading").attr("Thread")("target"_a = run, "daemon"_a = true);
          thread.attr("start")();
        } catch (const error_already_set&) {
          // A worker that never ran must not leave automatic collection off.
          Obj err = take_error();  // kept aside while Python is called
          count_workers(mod, -1);
          raise_again(err);
        }
        return thread;
      },
      "background(target, *args) -> threading.Thread\n"
      "\n"
      "Runs target(*args) on a new, started daemon thread and returns the thread. Garbage is\n"
      "collected on the calling (Tk) thread first; automatic collection is off from the first\n"
      "running worker until the last one ends, whether its target returned or raised. The\n"
      "target and arguments of an ended worker are let go at the next call, on the calling\n"
      "thread, never on the worker's own. An error\n"
      "of the target is reported as an uncaught thread exception; a thread that cannot start\n"
      "raises here, with the count of workers taken back.");
  m.def(
      "stop_workers", "timeout=10.0",
      [](Args& a) -> Obj {
        Obj mod = a.module(), clock = import("time").attr("monotonic"), sleep = import("time").attr("sleep");
        Obj stop = mod.attr("_stop");
        stop.attr("set")();
        const double deadline = to_float(clock()) + to_float(a["timeout"]);
        bool ended = true;
        // Each worker ends its gmsh and counts itself out; time.sleep lets them run meanwhile.
        while (mod.attr("_workers").as<long long>() > 0) {
          if (to_float(clock()) >= deadline) {
            ended = false;
            break;
          }
          sleep(0.02);
        }
        stop.attr("clear")();
        return boolean(ended);
      },
      "stop_workers(timeout=10.0) -> bool\n"
      "\n"
      "Ends the gmsh runs of every running worker (each within 0.1 s) and waits up to timeout\n"
      "seconds for the workers to end; True when none runs any more. Workers started later run\n"
      "as before.");
}

}  // namespace kx::design
