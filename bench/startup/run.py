"""Start-up under Xvfb: the loading screen on the screen after process start (target 0.8 s)
and the main window shown (target 3 s, the loading screen's 0.9 s minimum included), both
measured in a fresh `kelmora.gui.start.main` process from its start (the interpreter's
start included) to the main window on the screen with its title, laid out and drawn (the
main loop's first pass); the welcome window built and placed (target 1.5 s); 100,000 entries
written to the Messages log (target 5 s). Medians of --runs runs with min and max, the load
beside. Runs itself under xvfb-run when there is no display.

    /usr/bin/python3 bench/startup/run.py [--runs 5]   (with PYTHONPATH=build/python)"""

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
from timing import Spread, load, on_display, spread  # noqa: E402

CHILD = textwrap.dedent("""
    import json, os, sys, time, tkinter
    t0 = float(sys.argv[1])
    out = {}
    from kelmora.gui import splash
    real_init = splash.Splash.__init__

    def init(self, *a, **k):
        real_init(self, *a, **k)
        out["splash"] = time.time() - t0
    splash.Splash.__init__ = init

    def mainloop(self, n=0):
        # The window counts as shown once it is on the screen with its title and nothing of
        # its layout or drawing is left to do.
        self.update()
        while not (self.winfo_viewable() and self.title().endswith("Kelmora")):
            self.update()
            time.sleep(0.001)
        self.update_idletasks()
        out["main"] = time.time() - t0
        self.destroy()
    tkinter.Misc.mainloop = mainloop

    # A fresh home opens the welcome window 0.3 s after the main window; when drawing the
    # main window takes longer than that (a busy machine) it opens inside the update above
    # and would wait for a choice: it is chosen away at once instead.
    from kelmora.gui import welcome
    def run(self):
        self._done(None)
        return None
    welcome.Welcome.run = run
    from kelmora.gui import start
    start.main([])
    json.dump(out, sys.stdout)
""")


def process_start(home, runs):
    """The loading screen's and the main window's times of `runs` fresh processes (Spreads)."""
    env = dict(os.environ, KELMORA_HOME=home)
    outs = []
    for _ in range(runs):
        r = subprocess.run([sys.executable, "-c", CHILD, repr(time.time())], env=env, capture_output=True,
                           text=True, check=True, timeout=300)
        outs.append(json.loads(r.stdout.strip().splitlines()[-1]))
    return Spread(o["splash"] * 1e3 for o in outs), Spread(o["main"] * 1e3 for o in outs)


def main():
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    runs = ap.parse_args([x for x in sys.argv[1:] if x != "--in-xvfb"]).runs
    home = tempfile.mkdtemp(prefix="kelmora_bench_")
    os.environ["KELMORA_HOME"] = home
    splash, main_window = process_start(home, runs)
    print(f"  median of {runs} (min-max); {load()}", flush=True)
    print(f"  loading screen on the screen          {splash.format(1)} ms   (target 800 ms)", flush=True)
    print(f"  main window shown                     {main_window.format(1)} ms   (target 3000 ms)", flush=True)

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
