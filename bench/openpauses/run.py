"""Pauses of the window while large valid project files open: the 250,000 named face
selections of the bracket (15 MB) and 4,900,000 short numbers (16 MB), each opened in the main
window of a fresh process. A timer of the window's own every 10 ms measures the longest time
between two of its runs, while the file is read (the read runs off the window's thread and
takes turns with it) and over the whole open up to the mesh; a second open is stopped 0.3 s
into its read, and the time from Stop to the end of the read is measured. Targets: no pause
over 0.1 s during the read, Stop ending the read within 0.1 s. Runs itself under xvfb-run when
there is no display.

    /usr/bin/python3 bench/openpauses/run.py [--names 250000] [--values 4900000]   (with PYTHONPATH=build/python)"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from timing import load, on_display  # noqa: E402

CHILD = textwrap.dedent("""
    import json, sys, time, tkinter
    from kelmora.gui import app as A, settings as S
    path, stop_at = sys.argv[1], float(sys.argv[2])
    for kind in ("showerror", "showwarning", "showinfo"):
        setattr(A.messagebox, kind, lambda *a, **k: None)
    root = tkinter.Tk()
    a = A.App(root, S.load())
    a.confirm_discard = lambda: True
    root.update()
    runs, reading, stopped = [], [], {}
    def tick():
        runs.append(time.monotonic())
        reading.append(a.read_run is not None)
        if stop_at and reading[-1] and "at" not in stopped and runs[-1] - start >= stop_at:
            stopped["at"] = time.monotonic()
            a.tool_buttons["stop"].invoke()
        root.after(10, tick)
    start = time.monotonic()
    tick()
    a.open_project(path)
    ended = time.monotonic()
    while a.meshing:
        root.update()
        time.sleep(0.01)
    root.update()
    gaps = [(b - a_, r) for a_, b, r in zip(runs, runs[1:], reading[1:])]
    print(json.dumps({"read": max((g for g, r in gaps if r), default=0.0), "open": max((g for g, _ in gaps), default=0.0),
                      "took": ended - start, "stop": ended - stopped["at"] if "at" in stopped else None}))
""")


def files(folder, names, values):
    from kelmora.gui import project, templates
    bracket = templates.bracket_3d()
    bracket["geometry"]["names"] = [{"name": f"face sel {i}", "how": "faces", "faces": [1 + i % 6]}
                                    for i in range(names)]
    short = project.new_project("static", 3)
    short["bench_data"] = [[0.5, 0.1]] * (values // 3)
    out = []
    for name, p in ((f"{names:,} face names", bracket), (f"{values:,} short numbers", short)):
        path = os.path.join(folder, f"{len(out)}.kelmora")
        with open(path, "w") as f:
            json.dump(p, f)
        out.append((name, path))
    return out


def main():
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--names", type=int, default=250_000)
    ap.add_argument("--values", type=int, default=4_900_000)
    args = ap.parse_args([x for x in sys.argv[1:] if x != "--in-xvfb"])
    folder = tempfile.mkdtemp(prefix="kelmora_bench_")
    env = dict(os.environ, KELMORA_HOME=os.path.join(folder, "home"))
    try:
        print(f"  {load()}", flush=True)
        for name, path in files(folder, args.names, args.values):
            got = []
            for stop_at in (0.0, 0.3):
                out = subprocess.run([sys.executable, "-c", CHILD, path, str(stop_at)], env=env, capture_output=True,
                                     text=True, check=True, timeout=900)
                got.append(json.loads(out.stdout.strip().splitlines()[-1]))
            opened, stopped = got
            size = os.path.getsize(path) / 1e6
            stop = "not reached (read over)" if stopped["stop"] is None else f"{stopped['stop']:.3f} s"
            print(f"  {name:<24} {size:5.1f} MB: longest pause reading {opened['read']:.3f} s (target 0.1),"
                  f" opening to the mesh {opened['open']:.2f} s; open {opened['took']:.2f} s; Stop ends the read"
                  f" in {stop} (target 0.1)", flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    on_display(main, __file__)
