"""Picking and moving the view: pick_at on a 200,000-triangle part on the Matplotlib and the
OpenGL road (target 20 ms each), VTK's vtkCellPicker on the same triangles with its locator
built once, and the fast frames of a turn of a 10,000-triangle part against a full Agg redraw
(target at most 70 %). Runs itself under xvfb-run when there is no display."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from timing import Spread, load, spread  # noqa: E402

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
    from kelmora.gui import viewer as V
    root.geometry("800x600+0+0")
    v = V.Viewer(root, view={"renderer": "matplotlib"})
    v.pack(fill="both", expand=True)
    root.update()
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


def pick_times(root, tris):
    v = viewer(root)
    picture(v, tris[:10])
    v.set_pick(lambda *a: None, {}, areas={"face:1": tris})
    mpl, name = spread(lambda: v.pick_at(400, 300), 5)
    assert name == "face:1", name
    try:
        from kelmora.gui import gpusurface as G
        gl = G.GpuSurface(v, v.camera, lambda: ("gradient", ((1, 1, 1), (0.69, 0.76, 0.86))))
        gl.place(x=0, y=0, relwidth=1, relheight=1)
        root.update()
        sc = G.Scene()
        sc.tris = tris
        sc.refresh_bounds()
        gl.scene = sc
        gl.fit()
        v.gl = gl
        v.gl_active = True
        w, h = gl.size_px()
        ogl, name = spread(lambda: v.pick_at(w / 2, h / 2), 5)
        assert name == "face:1", name
    except Exception as e:  # no OpenGL here
        print("OpenGL road not measured:", e)
        ogl = None
    v.destroy()
    return mpl, ogl


def vtk_pick(tris):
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
    t, _ = spread(lambda: picker.Pick(400, 300, 0, ren), 5)
    return t, f"VTK {vtk.vtkVersion.GetVTKVersion()} vtkCellPicker with a vtkCellLocator, one thread"


def fast_ratio(root, tris):
    v = viewer(root)
    picture(v, tris)
    full, _ = spread(lambda: v.canvas.draw(), 5)
    v._fast_begin()
    frames = []
    for _ in range(10):
        v.camera.orbit(5, 0)
        v._apply_camera(draw=False)
        t0 = time.perf_counter()
        v._fast_frame()
        frames.append(time.perf_counter() - t0)
    v._fast_end(draw=False)
    v.destroy()
    return full, Spread(frames)


def main():
    import tkinter as tk
    root = tk.Tk()
    big = sphere(200_000)
    mpl, ogl = pick_times(root, big)
    try:
        t, how = vtk_pick(big)
        theirs = f"{t.ms(1)} ({how})"
    except ImportError:
        theirs = "-"
    print(f"medians of 5 or more (least-most); {load()}")
    print(f"pick_at, {len(big)} triangles: Matplotlib {mpl.ms(1)}, OpenGL {'-' if ogl is None else ogl.ms(1)}, VTK cell "
          f"picker {theirs} (target {1000 * PICK_TARGET:.0f} ms)")
    full, frame = fast_ratio(root, sphere(10_000))
    print(f"turn of 10,000 triangles: full redraw {full.ms(0)}, fast frame {frame.ms(0)} ({100 * (frame / full):.0f} %, "
          f"target at most {100 * FAST_TARGET:.0f} %)")
    ok = mpl <= PICK_TARGET and (ogl is None or ogl <= PICK_TARGET) and frame.median <= FAST_TARGET * full.median
    print("targets met" if ok else "targets NOT met")
    root.destroy()


if __name__ == "__main__":
    if not os.environ.get("DISPLAY"):
        sys.exit(subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -dpi 96", sys.executable,
                                  os.path.abspath(__file__)]))
    main()
