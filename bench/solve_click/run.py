"""From the Solve click to the results shown in the main window, under Xvfb with real events:
the worked example "Cantilever beam (2D)" (729 nodes) is meshed, then the toolbar's Solve
button is pressed and released (real button events) and the clock stops when the Results
step is built and drawn and the window has no layout or drawing left to do (Tk idle).

- warm: the solver process of the run was started ahead of it and waits with the package
  imported, as after a mesh or a run once the user has looked at it for a second or two;
- cold: that process is ended before the click, so the run starts an interpreter of its own
  (the only way before solver processes were started ahead).

Medians of --runs clicks with min and max, the solve's own time (the result's elapsed) and
the answer (largest displacement) beside, and the machine's load. Target: under 0.5 s warm.

Run: /usr/bin/python3 bench/solve_click/run.py [--runs 5] (with PYTHONPATH=build/python); it
runs itself under xvfb-run when there is no display."""

import argparse
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from timing import Spread, load, on_display  # noqa: E402


def pump(root, until, limit=120.0):
    end = time.monotonic() + limit
    while not until():
        if time.monotonic() > end:
            raise SystemExit("timed out")
        root.update()
        time.sleep(0.002)


def settle(root, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        root.update()
        time.sleep(0.01)


def click(a, warm):
    """One Solve click; returns (seconds to the results shown, the solve's elapsed, largest displacement)."""
    root = a.root
    a.show_step("solve")
    settle(root, 0.3)
    if warm:
        pump(root, lambda: a._spare is not None)
        conn = a._spare[1]
        if not conn.poll(60) or conn.recv() != "ready":
            raise SystemExit("the solver process did not get ready")
        settle(root, 0.5)
    else:
        pump(root, lambda: a._spare is not None)
        proc = a._spare[0]
        proc.kill()
        proc.join(10)
    button = a.tool_buttons["solve"]
    button.event_generate("<ButtonPress-1>", x=5, y=5)
    t0 = time.perf_counter()
    button.event_generate("<ButtonRelease-1>", x=5, y=5)
    pump(root, lambda: a.proc is None and a.step == "results")
    root.update_idletasks()
    t = time.perf_counter() - t0
    if a.result is None or not a.solve_status.startswith("Solved"):
        raise SystemExit("the solve failed: " + a.solve_status)
    umax = float(a.result["values"].get("max_displacement", float("nan")))
    # The next run's process is started a second after this one's end.
    settle(root, 1.2)
    return t, float(a.result["elapsed"]), umax


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args([x for x in sys.argv[1:] if x != "--in-xvfb"])
    home = tempfile.mkdtemp(prefix="kelmora_bench_")
    os.environ["KELMORA_HOME"] = home
    import tkinter

    from kelmora.gui import app as A
    from kelmora.gui import settings

    root = tkinter.Tk()
    root.geometry("1280x900+0+0")
    a = A.App(root, settings.load())
    root.update()
    a.open_template(0)
    pump(root, lambda: not a.meshing)
    nodes = a.mesh.n_nodes
    click(a, True)  # the first results step builds what every later one reuses
    print(f"  Cantilever beam (2D), {nodes} nodes, static; Solve click to results shown, median of {args.runs} "
          f"(min-max); {load()} at the start", flush=True)
    for warm in (True, False):
        rows = [click(a, warm) for _ in range(args.runs)]
        shown = Spread(r[0] for r in rows)
        solve = Spread(r[1] for r in rows)
        answers = sorted({f"{r[2]:.6e}" for r in rows})
        what = "solver process waiting (warm)" if warm else "solver process started at the click (cold)"
        print(f"  {what:44s} {shown.format(3)} s  (solve itself {solve.format(3)} s; largest displacement "
              f"{', '.join(answers)} m; {load()})", flush=True)
    a.confirm_discard = lambda: True
    a.shutdown()
    root.destroy()
    shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    on_display(main, __file__)
