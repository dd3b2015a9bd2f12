"""Memory of opening files by their content: projects of each shape that takes memory by
its values rather than by its bytes (short points, pairs of whole numbers, empty lists, named
face selections) and one of long texts, each of almost the 5,000,000 values a JSON file may
hold, read alone and opened in the main window. The target is the window's bound: about 3
times the file's size, 300 bytes a value and 100 MB, which keeps a project at the limits
(128 MiB, 5,000,000 values) within 2 GiB. Each figure is the peak resident size of a fresh process
over what it held before the file. Runs itself under xvfb-run when there is no display.

    /usr/bin/python3 bench/openfiles/run.py [--values 4900000]   (with PYTHONPATH=build/python)"""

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
    import json, os, sys, time
    what, path = sys.argv[1], sys.argv[2]
    def peak():
        return int(next(l for l in open("/proc/self/status") if l.startswith("VmHWM")).split()[1]) * 1024
    if what == "project":
        import kelmora.gui.project as P
        base = peak(); P.load(path)
    elif what == "geometry":
        import kelmora.partfile as F
        base = peak(); F.load_kxgeo(path)
    else:
        import tkinter
        from kelmora.gui import app as A, settings as S
        for kind in ("showerror", "showwarning", "showinfo"):
            setattr(A.messagebox, kind, lambda *a, **k: None)
        A.messagebox.askyesno = lambda *a, **k: True
        root = tkinter.Tk()
        a = A.App(root, S.load())
        root.update()
        base = peak()
        a.open_project(path) if what == "window project" else a.open_geometry(path)
        while a.meshing:
            root.update()
            time.sleep(0.05)
        root.update()
    print(json.dumps((peak() - base) / os.path.getsize(path)))
""")


SHAPES = {
    "short points": lambda n: {"data": [[0.5, 0.1]] * (n // 3)},
    "whole pairs": lambda n: {"data": [[1, 2]] * (n // 3)},
    "empty lists": lambda n: {"data": [[] for _ in range(n)]},
    "named faces": lambda n: {"names": [{"name": f"face sel {i}", "how": "faces", "faces": [i + 1]}
                                        for i in range(n // 8)]},
    "long texts": lambda n: {"data": ["x" * 2000] * 60000},
}


def values_of(v):
    if isinstance(v, dict):
        return 1 + sum(1 + values_of(x) for x in v.values())
    if isinstance(v, list):
        return 1 + sum(values_of(x) for x in v)
    return 1


def files(folder, n):
    """A project of each shape: the content under the geometry (names) or beside it."""
    from kelmora.gui import project
    out = []
    for name, make in SHAPES.items():
        p = project.new_project("static", 3)
        content = make(n)
        if "names" in content:
            p["geometry"]["names"] = content["names"]
        else:
            p["bench_data"] = content["data"]
        path = os.path.join(folder, name.replace(" ", "_") + ".kelmora")
        with open(path, "w") as f:
            json.dump(p, f)
        out.append((name, path, values_of(p)))
    return out


def main():
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--values", type=int, default=4_900_000)
    n = ap.parse_args([x for x in sys.argv[1:] if x != "--in-xvfb"]).values
    folder = tempfile.mkdtemp(prefix="kelmora_bench_")
    env = dict(os.environ, KELMORA_HOME=os.path.join(folder, "home"))
    try:
        print(f"  {load()}", flush=True)
        for name, path, values in files(folder, n):
            size = os.path.getsize(path)
            bound = 3 * size + 300 * values + 100e6
            for what in ("project", "window project"):
                out = subprocess.run([sys.executable, "-c", CHILD, what, path], env=env, capture_output=True, text=True,
                                     check=True, timeout=900)
                taken = json.loads(out.stdout.strip().splitlines()[-1]) * size
                print(f"  {name:<13} {what:<15} {size / 1e6:6.1f} MB file, {values:>9,} values: {taken / 1e6:7.0f} MB"
                      f"   (window bound {bound / 1e6:5.0f} MB)", flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    on_display(main, __file__)
