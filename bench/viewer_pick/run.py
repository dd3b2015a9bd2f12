"""Picking and moving the view: pick_at on a 200,000-triangle part on the Matplotlib and the
OpenGL road (target 20 ms each), VTK's vtkCellPicker on the same triangles with its locator
built once, and the fast frames of a turn of a 10,000-triangle part against a full Agg redraw
(target at most 70 %). The sides of each comparison take turns round by round, each also run
with every thread pinned to one core (the processor idle the longest); medians of 5 rounds.
Runs itself under xvfb-run when there is no display."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from timing import ONE_CORE, Spread, on_display, quietest_core, take_turns, with_one_core  # noqa: E402

PICK_TARGET = 0.020
FAST_TARGET = 0.70


def sphere(n_tris):
    import numpy as np
    m = int(np.sqrt(n_tris / 2))
    u = np.linspace(0, 2 * np.pi, m + 1)
    v = np.linspace(0.01, np.pi - 0.01, m + 1)
    U, V = np.meshgrid(u, v, indexing="ij")
    P = np.stack([np.cos(U) * np.sin(V), np.sin(U) * np.sin(V), np.cos(V)], -1) * 0.05
    a, b, c, d = P[:-1, :-1], P[1:, :-1], P[1:, 1:], P[:-1, 1:]
    return np.concatenate([np.stack([a, b, c], 2).reshape(-1, 3, 3), np.stack([a, c, d], 2).reshape(-1, 3, 3)])


def viewer(root):
    """A Matplotlib viewer of 800 x 600 in a window of its own."""
    import tkinter as tk

    from kelmora.gui import viewer as V
    top = tk.Toplevel(root)
    top.geometry("800x600+0+0")
    v = V.Viewer(top, view={"renderer": "matplotlib"})
    v.pack(fill="both", expand=True)
    top.update()
    return v


def picture(v, tris):
    from mpl_toolkits.mplot3d.art3d import Poly3DCollection
    ax = v._axes(3)
    ax.add_collection3d(Poly3DCollection(tris, facecolor=(0.7, 0.75, 0.81), edgecolor="#1B232B", linewidths=0.3))
    lo, hi = tris.reshape(-1, 3).min(0), tris.reshape(-1, 3).max(0)
    ax.set_xlim(lo[0], hi[0])
    ax.set_ylim(lo[1], hi[1])
    ax.set_zlim(lo[2], hi[2])
    v.draw()
    v.canvas.draw()


def pick_sides(root, tris):
    """{side: pick()} of the Matplotlib and (where there is OpenGL) the OpenGL road and VTK's
    picker, each on its own view of the triangles, and the views to close."""
    v = viewer(root)
    picture(v, tris[:10])
    v.set_pick(lambda *a: None, {}, areas={"face:1": tris})
    sides, views = {"Matplotlib": lambda: v.pick_at(400, 300)}, [v]
    try:
        from kelmora.gui import gpusurface as G
        g = viewer(root)
        picture(g, tris[:10])
        g.set_pick(lambda *a: None, {}, areas={"face:1": tris})
        gl = G.GpuSurface(g, g.camera, lambda: ("gradient", ((1, 1, 1), (0.69, 0.76, 0.86))))
        gl.place(x=0, y=0, relwidth=1, relheight=1)
        root.update()
        sc = G.Scene()
        sc.tris = tris
        sc.refresh_bounds()
        gl.scene = sc
        gl.fit()
        g.gl = gl
        g.gl_active = True
        w, h = gl.size_px()
        sides["OpenGL"] = lambda: g.pick_at(w / 2, h / 2)
        views.append(g)
    except Exception as e:  # no OpenGL here
        print("OpenGL road not measured:", e)
    try:
        sides["VTK"] = vtk_picker(tris)
    except ImportError:
        pass
    return sides, views


def vtk_picker(tris):
    import numpy as np
    import vtk
    from vtk.util import numpy_support as ns
    pts = vtk.vtkPoints()
    pts.SetData(ns.numpy_to_vtk(tris.reshape(-1, 3), deep=True))
    cells = np.hstack([np.full((len(tris), 1), 3), np.arange(3 * len(tris)).reshape(-1, 3)]).astype(np.int64)
    ca = vtk.vtkCellArray()
    ca.SetCells(len(tris), ns.numpy_to_vtkIdTypeArray(cells.ravel(), deep=True))
    poly = vtk.vtkPolyData()
    poly.SetPoints(pts)
    poly.SetPolys(ca)
    mapper = vtk.vtkPolyDataMapper()
    mapper.SetInputData(poly)
    actor = vtk.vtkActor()
    actor.SetMapper(mapper)
    ren = vtk.vtkRenderer()
    ren.AddActor(actor)
    win = vtk.vtkRenderWindow()
    win.SetOffScreenRendering(1)
    win.SetSize(800, 600)
    win.AddRenderer(ren)
    ren.ResetCamera()
    win.Render()
    loc = vtk.vtkCellLocator()
    loc.SetDataSet(poly)
    loc.BuildLocator()
    picker = vtk.vtkCellPicker()
    picker.AddLocator(loc)
    pick = lambda: picker.Pick(400, 300, 0, ren)  # noqa: E731
    pick.words = f"VTK {vtk.vtkVersion.GetVTKVersion()} vtkCellPicker with a vtkCellLocator"
    return pick


def fast_ratio(root, tris, core):
    """A full redraw against the fast frames of a turn, taking turns: (full, frame, turns); each
    fast round enters the fast mode, draws three frames of 5 degrees and gives the last one's time."""
    v = viewer(root)
    picture(v, tris)

    def fast():
        v._fast_begin()
        for _ in range(3):
            v.camera.orbit(5, 0)
            v._apply_camera(draw=False)
            t0 = time.perf_counter()
            v._fast_frame()
            t = time.perf_counter() - t0
        v._fast_end(draw=False)
        return t
    turns = take_turns(with_one_core({"full": lambda: v.canvas.draw(), "fast": fast}, core), 5)
    v.winfo_toplevel().destroy()
    return turns


def main():
    import tkinter as tk
    root = tk.Tk()
    root.withdraw()
    core = quietest_core()
    big = sphere(200_000)
    sides, views = pick_sides(root, big)
    turns = take_turns(with_one_core(sides, core), 5)
    for side in turns.names:
        got = {x if isinstance(x, str) else "picked" for x in turns.values(side)}
        assert got <= {"face:1", "picked"}, (side, got)
    for v in views:
        v.winfo_toplevel().destroy()
    ogl = turns.spread("OpenGL") if "OpenGL" in sides else None
    mpl = turns.spread("Matplotlib")
    print(f"medians of 5 rounds (least-most), {turns.order}; one core: every thread pinned to core {core}; "
          f"{turns.load()}")
    print(f"pick_at, {len(big)} triangles (target {1000 * PICK_TARGET:.0f} ms): "
          + "; ".join(f"{getattr(sides[n], 'words', n)} {turns.spread(n).ms(1)}, on one core "
                      f"{turns.spread(n + ONE_CORE).ms(1)}" for n in sides))
    ft = fast_ratio(root, sphere(10_000), core)
    full, frame = ft.spread("full"), Spread(ft.values("fast"))
    frame1 = Spread(ft.values("fast" + ONE_CORE))
    print(f"turn of 10,000 triangles: full redraw {full.ms(0)}, fast frame {frame.ms(0)} ({100 * (frame / full):.0f} %, "
          f"target at most {100 * FAST_TARGET:.0f} %); on one core {ft.spread('full' + ONE_CORE).ms(0)} and "
          f"{frame1.ms(0)}; {ft.order}; {ft.load()}")
    ok = mpl <= PICK_TARGET and (ogl is None or ogl <= PICK_TARGET) and frame.median <= FAST_TARGET * full.median
    print("targets met" if ok else "targets NOT met")
    root.destroy()


if __name__ == "__main__":
    on_display(main, __file__)
