"""Start-up under Xvfb: the loading screen on the screen after process start (target 0.8 s)
and the main window shown (target 3 s, the loading screen's 0.9 s minimum included), both
measured in a fresh `kelmora.gui.start.main` process from its start (the interpreter's
start included) to the main window on the screen with its title, laid out and drawn (the
main loop's first pass, or the moment the welcome window's timer finds it drawn); the
welcome window built and placed (target 1.5 s); 100,000 entries written to the Messages log
(target 5 s).

The start-up processes run on the machine as it is and pinned to one core with one thread
(the processor idle the longest at the start, or --core), taking turns round by round in
alternating order: on a busy machine the first is to stay within 1.3 x the second. Beside the
main window's time: the processor time of the process until then (user and system), which
depends on the load far less than the wall time, and the spans of the start: the loading
screen up, the libraries loaded (stages 1-3), the main window built (stage 4), the loading
screen's last repaint, its close (the wait for its minimum time and the fade) and the main
window's first layout and drawing. Medians of --runs rounds with min and max, the load while
they ran beside. Runs itself under xvfb-run when there is no display.

    /usr/bin/python3 bench/startup/run.py [--runs 5] [--core C]   (with PYTHONPATH=build/python)"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from timing import Spread, load, on_core, on_display, one_thread_env, quietest_core, spread, take_turns  # noqa: E402

CHILD = textwrap.dedent("""
    import json, os, sys, time, tkinter
    t0 = float(sys.argv[1])
    out = {}

    def now():
        return time.time() - t0

    from kelmora.gui import splash
    real_init, real_step, real_close = splash.Splash.__init__, splash.Splash.step, splash.Splash.close

    def init(self, *a, **k):
        real_init(self, *a, **k)
        out["splash"] = now()

    def step(self, text, percent):
        out["step%d" % percent] = now()
        real_step(self, text, percent)
        out["step%d_end" % percent] = now()

    def close(self):
        out["close"] = now()
        real_close(self)
        out["closed"] = now()
    splash.Splash.__init__, splash.Splash.step, splash.Splash.close = init, step, close

    def shown(root):
        return root.winfo_viewable() and root.title().endswith("Kelmora")

    def mainloop(self, n=0):
        # The window counts as shown once it is on the screen with its title and nothing of
        # its layout or drawing is left to do.
        self.update()
        while not shown(self):
            self.update()
            time.sleep(0.001)
        self.update_idletasks()
        out.setdefault("main", now())
        r = os.times()
        out.setdefault("cpu", r.user + r.system)
        self.destroy()
    tkinter.Misc.mainloop = mainloop

    # A fresh home opens the welcome window 300 ms into the main loop, once the main window's
    # pending layout and drawing are done: when they took that long (a busy machine) it opens
    # inside the update above, and the main window counts as shown when it is about to be
    # built. Its choice is made away at once. (The main window's module is not imported here:
    # it loads behind the loading screen.)
    from kelmora.gui import welcome
    real_welcome = welcome.Welcome.__init__

    def welcome_init(self, app, *a, **k):
        if shown(app.root):
            out.setdefault("main", now())
            r = os.times()
            out.setdefault("cpu", r.user + r.system)
        return real_welcome(self, app, *a, **k)
    welcome.Welcome.__init__ = welcome_init

    def run(self):
        self._done(None)
        return None
    welcome.Welcome.run = run
    from kelmora.gui import start
    start.main([])
    json.dump(out, sys.stdout)
""")

# The spans of a start, from one mark of the child to the next.
SPANS = (("loading screen up", None, "splash"), ("libraries (stages 1-3)", "step15", "step75"),
         ("main window built (stage 4)", "step75_end", "step100"), ("last repaint of the screen", "step100", "close"),
         ("loading screen closed", "close", "closed"), ("first layout and drawing", "closed", "main"))


def one_start(home, core=None):
    """A fresh start-up process (pinned to core with one thread when given): its marks in s."""
    env = dict(os.environ, KELMORA_HOME=home)
    cmd = [sys.executable, "-c", CHILD]
    if core is not None:
        cmd, env = on_core(cmd, core), one_thread_env(env)
    r = subprocess.run(cmd + [repr(time.time())], env=env, capture_output=True, text=True, check=True, timeout=300)
    return json.loads(r.stdout.strip().splitlines()[-1])


def process_start(home, runs, core):
    """The start-up processes on the machine as it is and on one core, taking turns: the Turns."""
    return take_turns({"as is": lambda: one_start(home), "one core": lambda: one_start(home, core)}, runs)


def ms(values):
    return Spread(v * 1e3 for v in values).format(1)


def main():
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--core", help="the processor of the one-core starts (default: the one idle the longest)")
    args = ap.parse_args([x for x in sys.argv[1:] if x != "--in-xvfb"])
    runs = args.runs
    home = tempfile.mkdtemp(prefix="kelmora_bench_")
    os.environ["KELMORA_HOME"] = home
    core = args.core or quietest_core()
    turns = process_start(home, runs, core)
    print(f"  median of {runs} rounds (min-max) in ms, {turns.order}; one core: pinned to core {core} with one "
          f"thread; {turns.load()}", flush=True)
    for name in turns.names:
        outs = turns.values(name)
        print(f"  {name}:", flush=True)
        print(f"    loading screen on the screen        {ms(o['splash'] for o in outs)}   (target 800 ms)", flush=True)
        print(f"    main window shown                   {ms(o['main'] for o in outs)}   (target 3000 ms)", flush=True)
        print(f"    processor time until then           {ms(o['cpu'] for o in outs)}", flush=True)
        for label, a, b in SPANS:
            print(f"      {label:<32}  {ms(o[b] - (o[a] if a else 0.0) for o in outs)}", flush=True)
    main_as_is = Spread(o["main"] for o in turns.values("as is"))
    main_one = Spread(o["main"] for o in turns.values("one core"))
    print(f"  main window shown, as is / one core = {main_as_is / main_one:.2f} (medians; target at most 1.3 on a "
          f"busy machine)", flush=True)

    import tkinter

    from kelmora.gui import app as A
    from kelmora.gui import settings, welcome

    root = tkinter.Tk()
    s = settings.load()
    s["recent"] = [os.path.abspath(__file__)] * 4
    a = A.App(root, s)
    root.geometry("1200x800+0+0")
    root.deiconify()
    root.update()

    def open_welcome():
        w = welcome.Welcome(a)
        w.after(0, lambda: w._done(None))
        w.run()
    t, _ = spread(open_welcome, repeat=runs)
    print(f"  welcome window opened                 {Spread(v * 1e3 for v in t.values).format(1)} ms   "
          f"(target 1500 ms)", flush=True)

    def log():
        # The log keeps its last LOG_LINES lines: every run writes into a log as full.
        t0 = time.perf_counter()
        for i in range(100000):
            a.log("line %d of a long flow run" % i)
        return time.perf_counter() - t0
    t = Spread(log() for _ in range(runs))
    print(f"  100,000 log entries                   {Spread(v * 1e3 for v in t.values).format(1)} ms   "
          f"(target 5000 ms); {load()}", flush=True)
    shutil.rmtree(a.work, ignore_errors=True)
    root.destroy()
    shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    on_display(main, __file__)
