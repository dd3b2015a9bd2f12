"""Memory of opening files, as a multiple of the file's size: a project and a geometry file
of sketch points (numbers, the densest content there is), read alone (target: about 6 times)
and opened in the main window (target: at most 16 times, which sets the largest project and
geometry file the program opens, 128 MiB and 256 MiB). Each figure is the peak resident size
of a fresh process over what it held before the file, divided by the file's size. Runs itself
under xvfb-run when there is no display.

    /usr/bin/python3 bench/openfiles/run.py [--mb 40]   (with PYTHONPATH=build/python)"""

import json
import os
import random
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


def files(folder, mb):
    """A project and a geometry file (as the program writes it) holding a polygon of points."""
    from kelmora import partfile
    from kelmora.gui import templates
    p = templates.TEMPLATES[16][2]()  # the flange from sketch features
    rnd = random.Random(1)
    points = [[round(rnd.uniform(-0.05, 0.05), 12), round(rnd.uniform(-0.05, 0.05), 12)]
              for _ in range(int(mb * 1e6 / 42))]
    p["geometry"]["features"][0]["params"]["sketch"]["entities"].append({"type": "polygon", "points": points})
    project = os.path.join(folder, "points.kelmora")
    with open(project, "w") as f:
        json.dump(p, f)
    geometry = os.path.join(folder, "points.kxgeo")
    partfile.save_kxgeo(geometry, p["geometry"], 3)
    return project, geometry


def main():
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=40)
    mb = ap.parse_args([x for x in sys.argv[1:] if x != "--in-xvfb"]).mb
    folder = tempfile.mkdtemp(prefix="kelmora_bench_")
    env = dict(os.environ, KELMORA_HOME=os.path.join(folder, "home"))
    try:
        project, geometry = files(folder, mb)
        print(f"  {load()}", flush=True)
        for what, path, target in (("project", project, 6), ("geometry", geometry, 6), ("window project", project, 16),
                                   ("window geometry", geometry, 16)):
            out = subprocess.run([sys.executable, "-c", CHILD, what, path], env=env, capture_output=True, text=True,
                                 check=True, timeout=900)
            times = json.loads(out.stdout.strip().splitlines()[-1])
            size = os.path.getsize(path) / 1e6
            print(f"  {what:<17} {size:6.0f} MB file   {times:5.1f} x its size   (target {target} x)", flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    on_display(main, __file__)
