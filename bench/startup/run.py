"""Start-up under Xvfb: the loading screen on the screen after process start (target 0.8 s)
and the main window shown (target 3 s, the loading screen's 0.9 s minimum included), both
measured in a fresh `kelmora.gui.start.main` process; the welcome window built and placed
(target 1.5 s); 100,000 entries written to the Messages log (target 5 s). Runs itself under
xvfb-run when there is no display."""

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
from timing import best  # noqa: E402

XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -dpi 96"]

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
        self.update()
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


def process_start(home):
    env = dict(os.environ, KELMORA_HOME=home)
    best_out = None
    for _ in range(3):
        r = subprocess.run([sys.executable, "-c", CHILD, repr(time.time())], env=env, capture_output=True,
                           text=True, check=True, timeout=300)
        out = json.loads(r.stdout.strip().splitlines()[-1])
        if best_out is None or out["main"] < best_out["main"]:
            best_out = out
    return best_out


def main():
    home = tempfile.mkdtemp(prefix="kelmora_bench_")
    os.environ["KELMORA_HOME"] = home
    out = process_start(home)
    print(f"  loading screen on the screen          {out['splash'] * 1e3:7.1f} ms   (target 800 ms)", flush=True)
    print(f"  main window shown                     {out['main'] * 1e3:7.1f} ms   (target 3000 ms)", flush=True)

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
    t, _ = best(open_welcome, repeat=3)
    print(f"  welcome window opened                 {t * 1e3:7.1f} ms   (target 1500 ms)", flush=True)

    def log():
        for i in range(100000):
            a.log("line %d of a long flow run" % i)
    t, _ = best(log, repeat=1)
    print(f"  100,000 log entries                   {t * 1e3:7.1f} ms   (target 5000 ms)", flush=True)
    shutil.rmtree(a.work, ignore_errors=True)
    root.destroy()
    shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    if os.environ.get("DISPLAY") or "--in-xvfb" in sys.argv:
        main()
    else:
        subprocess.run(XVFB + [sys.executable, os.path.abspath(__file__), "--in-xvfb"], check=True)
