"""The main window under Xvfb: building App with Matplotlib already imported (target 1.5 s),
showing the model outline of a project of 200 features and 300 boundary names (target 15 ms:
it runs at every edit), a theme change that builds the whole window anew (target 1.5 s), the
memory twenty more of them leave behind once the allocator has settled (target 0.5 MB a
change: a rebuilt window frees the old one), and a side panel sliding shut
over the OpenGL view holding a 200,000-triangle part, its eight frames included (target
300 ms). Runs itself under xvfb-run when there is no display."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "viewer"))
from timing import Spread, load, spread  # noqa: E402

XVFB = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -dpi 96"]


def pump(root, ms):
    end = time.monotonic() + ms / 1000.0
    while time.monotonic() < end:
        root.update()
        time.sleep(0.002)


def main():
    os.environ["KELMORA_HOME"] = tempfile.mkdtemp(prefix="kelmora_bench_")
    import tkinter

    import matplotlib.figure  # noqa: F401  (imported already when the window is built)
    from matplotlib.backends import backend_tkagg  # noqa: F401

    from kelmora.gui import app as A
    from kelmora.gui import settings

    apps = []

    def build():
        root = tkinter.Tk()
        a = A.App(root, settings.load())
        root.update_idletasks()
        apps.append(a)
        return a

    print(f"  medians of 5 or more runs (least-most); {load()}", flush=True)
    t, a = spread(build, repeat=5)
    print(f"  building App                          {t.ms(1)}   (target 1500 ms)", flush=True)
    # The first window's root is tkinter's default root, which the step panels' variables
    # use: that window is kept.
    a = apps[0]
    for other in apps[1:]:
        shutil.rmtree(other.work, ignore_errors=True)
        other.root.destroy()
    root = a.root
    root.geometry("1200x800+0+0")
    pump(root, 200)

    p = a.project
    p["geometry"] = {"source": "features",
                     "features": [{"kind": "box", "name": f"Block {i}", "op": "cut" if i % 3 else "add"}
                                  for i in range(200)],
                     "names": [{"name": f"face_{i}"} for i in range(300)]}
    p["bcs"] = {f"face_{i}": {"type": "fixed"} for i in range(0, 300, 3)}
    a.show_step("geometry", save=False)

    def outline():
        a.refresh_outline()
        root.update_idletasks()

    t, _ = spread(outline, repeat=7)
    print(f"  refresh_outline, 200 features, 300 names {t.ms(1)}   (target 15 ms)", flush=True)

    themes = iter(["dark", "light"] * 4)

    def theme_change():
        a.set_theme(next(themes))
        root.update_idletasks()

    t, _ = spread(theme_change, repeat=5)
    print(f"  a theme change rebuilding the window     {t.ms(1)}   (target 1500 ms)", flush=True)

    import gc
    from kelmora import memory
    for i in range(10):                  # the allocator's pools settle first
        a.set_theme(["dark", "light"][i % 2])
        pump(root, 20)
    gc.collect()
    before = memory.process_rss()
    for i in range(20):
        a.set_theme(["dark", "light"][i % 2])
        pump(root, 20)
    gc.collect()
    grown = (memory.process_rss() - before) / memory.MB / 20
    print(f"  memory left by a theme change         {grown:7.2f} MB   (target 0.5 MB)", flush=True)

    from run import torus  # bench/viewer/run.py

    from kelmora.gui import gpusurface as G
    if not G.available()[0]:
        print("  slide: OpenGL is not available here", flush=True)
        return
    gl = a.viewer._show_gl()
    sc = G.Scene()
    sc.tris, sc.normals, sc.colours = torus(200_000)
    sc.refresh_bounds()
    gl.scene = sc
    pump(root, 300)
    gl.fit()
    gl.changed()
    gl.draw_now()
    pump(root, 200)
    # The time of each slide's eighth frame, counted from the press.
    frames = []
    real = a.main_pane.sashpos

    def sashpos(i, pos=None):
        if pos is not None:
            frames.append(time.perf_counter())
        return real(i, pos)
    a.main_pane.sashpos = sashpos
    times = []
    for show in (False, True) * 3:
        frames.clear()
        t0 = time.perf_counter()
        a.toggle_inspector(show)
        while len(frames) < 8 and time.perf_counter() - t0 < 5:
            root.update()
        times.append(frames[-1] - t0)
        pump(root, 300)
    print(f"  slide with 200,000 triangles          {Spread(times).ms(1)}   (target 300 ms)", flush=True)
    shutil.rmtree(a.work, ignore_errors=True)
    root.destroy()


if __name__ == "__main__":
    if os.environ.get("DISPLAY") or "--in-xvfb" in sys.argv:
        main()
    else:
        subprocess.run(XVFB + [sys.executable, os.path.abspath(__file__), "--in-xvfb"], check=True)
