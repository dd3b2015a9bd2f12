"""From the Solve click to the results shown in the main window, under Xvfb with real events:
each worked example asked for (--examples, numbered from 1 as on the command line; by default
the cantilever beam, the plate with a hole, the bracket, the cantilever's natural frequencies,
the column's buckling and the cooling fin) is opened and meshed, then the toolbar's Solve
button is pressed and released (real button events) and the clock stops when the Results
step is built and drawn and the window has no layout or drawing left to do (Tk idle).

- warm: the solver process of the run was started ahead of it and waits with the package
  imported, as after a mesh or a run once the user has looked at it for a second or two;
- cold: that process is ended before the click, so the run starts an interpreter of its own
  (the only way before solver processes were started ahead).

Each round is a process of its own that opens the example, makes one click to build what
every later one reuses, then a warm click and a cold click; the rounds on the machine as it
is and pinned to one core with one thread (the processor idle the longest at the start, or
--core; the solver processes inherit it) take turns in alternating order. Medians of --runs
rounds with min and max, the solve's own time (the result's elapsed), the time after the
result arrived (shown less the solve) and the answer beside, and the load while they ran.
Target: under 0.5 s, warm and cold (the bracket's cold click, 0.33-0.35 s on 16 cores at
loads of 3-11, is the closest; see the README for where its time goes).

With --before DIR (the python folder of another build, e.g. a worktree of the branch before a
change), that build's rounds on the machine as it is take their turns beside the other two, in
the same minutes, and the warm figures are compared.

Run: /usr/bin/python3 bench/solve_click/run.py [--runs 5] [--examples 1,2,3,4,5,6] [--core C]
[--before DIR] (with PYTHONPATH=build/python); it runs itself under xvfb-run when there is no
display."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from timing import Spread, on_core, on_display, one_thread_env, quietest_core, take_turns  # noqa: E402

EXAMPLES = "1,2,3,4,5,6"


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
    # The next run's process is started a second after this one's end.
    settle(root, 1.2)
    return t, float(a.result["elapsed"]), answer_of(a.result.get("values", {}))


def answer_of(values):
    """The run's key answer as a text: its largest displacement, first frequency or load factor, heat in."""
    for key in ("max_displacement", "frequencies", "load_factors", "heat_in"):
        v = values.get(key)
        if isinstance(v, (list, tuple)) and v:
            v = v[0]
        if isinstance(v, (int, float)):
            return f"{key} {float(v):.6e}"
        if isinstance(v, dict) and v:  # per boundary
            return f"{key} " + " ".join(f"{k} {float(x):.6e}" for k, x in sorted(v.items())
                                        if isinstance(x, (int, float)))
    return "-"


def child(example):
    """A round: the example opened and meshed, a first click, then a warm and a cold one, as JSON."""
    import tkinter

    from kelmora.gui import app as A
    from kelmora.gui import settings, templates

    home = tempfile.mkdtemp(prefix="kelmora_bench_")
    os.environ["KELMORA_HOME"] = home
    root = tkinter.Tk()
    root.geometry("1280x900+0+0")
    a = A.App(root, settings.load())
    root.update()
    a.open_template(example - 1)
    pump(root, lambda: not a.meshing)
    out = {"name": templates.TEMPLATES[example - 1][0], "nodes": a.mesh.n_nodes}
    click(a, True)  # the first results step builds what every later one reuses
    out["warm"], out["cold"] = click(a, True), click(a, False)
    a.confirm_discard = lambda: True
    a.shutdown()
    root.destroy()
    shutil.rmtree(home, ignore_errors=True)
    print(json.dumps(out))


def one_round(example, core=None, python=None):
    """A round in a process of its own: pinned to core with one thread when given, on the build
    whose python folder is `python` when given (else this one's)."""
    # The round runs from -c, as the program runs from -m: its solver processes, started by
    # spawn, then import no main module again (a script's main is run again in each of them,
    # which took a cold click 10-20 ms that the program does not spend).
    code = f"import sys; sys.path.insert(0, {HERE!r}); import run; run.child({int(example)})"
    cmd, env = [sys.executable, "-c", code], None
    if core is not None:
        cmd, env = on_core(cmd, core), one_thread_env()
    if python is not None:
        env = dict(env or os.environ, PYTHONPATH=os.path.abspath(python))
    r = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=900)
    if r.returncode != 0:
        raise SystemExit(f"example {example} failed: {(r.stderr or r.stdout)[-2000:]}")
    return json.loads(r.stdout.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--examples", default=EXAMPLES, help="worked examples by number from 1, comma-separated")
    ap.add_argument("--core", help="the processor of the one-core rounds (default: the one idle the longest)")
    ap.add_argument("--before", help="the python folder of a build to take turns with (warm and cold, as is)")
    ap.add_argument("--child", type=int, help=argparse.SUPPRESS)
    args = ap.parse_args([x for x in sys.argv[1:] if x != "--in-xvfb"])
    if args.child:
        child(args.child)
        return
    core = args.core or quietest_core()
    print(f"  Solve click to results shown, median of {args.runs} rounds (min-max) in s; one core: pinned to core "
          f"{core} with one thread, the solver processes too", flush=True)
    for example in (int(x) for x in args.examples.split(",")):
        sides = {"as is": lambda: one_round(example), "one core": lambda: one_round(example, core)}
        if args.before:
            sides["before"] = lambda: one_round(example, python=args.before)
        turns = take_turns(sides, args.runs)
        first = turns.values("as is")[0]
        print(f"  {example}. {first['name']}, {first['nodes']} nodes; {turns.order}; {turns.load()}", flush=True)
        for side in turns.names:
            rs = turns.values(side)
            for kind, what in (("warm", "solver process waiting (warm)"), ("cold", "started at the click (cold)")):
                shown = Spread(r[kind][0] for r in rs)
                solve = Spread(r[kind][1] for r in rs)
                after = Spread(r[kind][0] - r[kind][1] for r in rs)
                answers = ", ".join(sorted({r[kind][2] for r in rs}))
                print(f"    {side:<9} {what:<31} {shown.format(3)}  (solve itself {solve.format(3)}, after the "
                      f"result {after.format(3)}; answer {answers})", flush=True)
        warm = {side: Spread(r["warm"][0] for r in turns.values(side)) for side in turns.names}
        line = f"    warm, as is / one core = {warm['as is'] / warm['one core']:.2f}"
        if "before" in warm:
            line += f", as is / before = {warm['as is'] / warm['before']:.2f}"
        print(line + " (medians)", flush=True)


if __name__ == "__main__":
    on_display(main, __file__)
