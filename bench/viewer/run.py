"""Frames of the OpenGL surface on Xvfb's llvmpipe at 800 x 600: a torus of 1,000,000 and of
200,000 lit triangles turned frame after frame (targets 8 and 30 frames per second), the
first frame of a new 1,000,000-triangle scene (target 1.5 s), and VTK 9 turning the same
triangles in a window of the same size. The two take turns, a window of each a round (ROUNDS
rounds, in alternating order), each round a first frame and FRAMES frames turned; each also
with every thread of this process pinned to one core (the processor idle the longest at the
start; Mesa's llvmpipe draws on its threads, then on that one). Runs itself under xvfb-run
when there is no display."""

import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from timing import ONE_CORE, Spread, load, quietest_core, take_turns, with_one_core  # noqa: E402

FRAMES = 30
FIRST_RUNS = 1  # first frames of a new scene in each round's window
ROUNDS = 5
SIZES = ((1_000_000, 8.0), (200_000, 30.0))
FIRST_TARGET = 1.5


def torus(n_tris):
    """A torus of about n_tris triangles: corners (n, 3, 3), corner normals, a colour each."""
    import numpy as np

    m = int(np.sqrt(n_tris / 4))
    u = np.linspace(0, 2 * np.pi, 2 * m + 1)
    v = np.linspace(0, 2 * np.pi, m + 1)
    U, Vv = np.meshgrid(u, v, indexing="ij")
    R, r = 0.03, 0.012
    P = np.stack([(R + r * np.cos(Vv)) * np.cos(U), (R + r * np.cos(Vv)) * np.sin(U), r * np.sin(Vv)], -1)
    N = np.stack([np.cos(Vv) * np.cos(U), np.cos(Vv) * np.sin(U), np.sin(Vv)], -1)
    a, b, c, d = P[:-1, :-1], P[1:, :-1], P[1:, 1:], P[:-1, 1:]
    na, nb, nc, nd = N[:-1, :-1], N[1:, :-1], N[1:, 1:], N[:-1, 1:]
    tris = np.concatenate([np.stack([a, b, c], 2).reshape(-1, 3, 3), np.stack([a, c, d], 2).reshape(-1, 3, 3)])
    normals = np.concatenate([np.stack([na, nb, nc], 2).reshape(-1, 3, 3),
                              np.stack([na, nc, nd], 2).reshape(-1, 3, 3)])
    colours = np.tile((0.7, 0.75, 0.81), (len(tris), 1))
    return tris, normals, colours


def ours(n):
    import tkinter as tk

    from OpenGL import GL

    from kelmora.gui import gpusurface as G
    from kelmora.gui.camera import Camera

    root = tk.Tk()
    root.geometry("800x600+0+0")
    s = G.GpuSurface(root, Camera(), lambda: ("gradient", ((1, 1, 1), (0.69, 0.76, 0.86))))
    s.pack(fill="both", expand=True)
    for _ in range(20):
        root.update()
    tris, normals, colours = torus(n)
    firsts = []
    for _ in range(FIRST_RUNS):  # a new scene each time
        sc = G.Scene()
        sc.tris, sc.normals, sc.colours = tris, normals, colours
        sc.refresh_bounds()
        t0 = time.perf_counter()
        s.scene = sc
        s.fit()
        s.changed()
        s.draw_now()
        GL.glFinish()
        firsts.append(time.perf_counter() - t0)
    frames = []
    for _ in range(FRAMES):
        t0 = time.perf_counter()
        s.camera.orbit(6, 0)
        s.draw_now()
        GL.glFinish()
        frames.append(time.perf_counter() - t0)
    assert s.failed is None, s.failed
    root.destroy()
    return len(sc.tris), firsts, frames


def vtk_fps(n):
    import numpy as np
    import vtk
    from vtk.util import numpy_support as ns

    tris, normals, _ = torus(n)
    pts = vtk.vtkPoints()
    pts.SetData(ns.numpy_to_vtk(tris.reshape(-1, 3).astype(np.float32), deep=True))
    cells = np.hstack([np.full((len(tris), 1), 3), np.arange(3 * len(tris)).reshape(-1, 3)]).astype(np.int64)
    ca = vtk.vtkCellArray()
    ca.SetCells(len(tris), ns.numpy_to_vtkIdTypeArray(cells.ravel(), deep=True))
    poly = vtk.vtkPolyData()
    poly.SetPoints(pts)
    poly.SetPolys(ca)
    poly.GetPointData().SetNormals(ns.numpy_to_vtk(normals.reshape(-1, 3).astype(np.float32), deep=True))
    mapper = vtk.vtkPolyDataMapper()
    mapper.SetInputData(poly)
    actor = vtk.vtkActor()
    actor.SetMapper(mapper)
    actor.GetProperty().SetColor(0.7, 0.75, 0.81)
    ren = vtk.vtkRenderer()
    ren.AddActor(actor)
    ren.GradientBackgroundOn()
    ren.SetBackground(0.69, 0.76, 0.86)
    ren.SetBackground2(1, 1, 1)
    win = vtk.vtkRenderWindow()
    win.SetSize(800, 600)
    win.AddRenderer(ren)
    ren.ResetCamera()
    win.Render()
    frames = []
    for _ in range(FRAMES):
        t0 = time.perf_counter()
        ren.GetActiveCamera().Azimuth(2)
        win.Render()
        frames.append(time.perf_counter() - t0)
    win.Finalize()
    return frames


def rates(frames):
    """Frames per second of each frame's time."""
    return Spread(1 / t for t in frames)


def main():
    try:
        import vtk
        peer = f"VTK {vtk.vtkVersion.GetVTKVersion()} (vtkRenderWindow, same window size)"
    except ImportError:
        peer = "VTK is not installed"
    core = quietest_core()
    print(f"medians (least-most) of {ROUNDS * FIRST_RUNS} first frames and of the frame rates of {ROUNDS} x {FRAMES} "
          f"frames, the two taking turns a window a round; one core (1c): every thread pinned to core {core}; {peer}; "
          f"{load()}")
    print("%10s %20s %24s %24s %24s %24s %8s" % ("triangles", "first (s)", "ours fps", "ours 1c fps", "VTK fps",
                                                 "VTK 1c fps", "target"))
    ok = True
    for n, target in SIZES:
        sides = {"ours": lambda n=n: ours(n)}
        try:
            import vtk  # noqa: F401
            sides["vtk"] = lambda n=n: vtk_fps(n)
        except ImportError:
            pass
        turns = take_turns(with_one_core(sides, core), ROUNDS)

        def fps(name):
            rs = turns.values(name)
            return rates([t for r in rs for t in (r[2] if name.startswith("ours") else r)])
        count = turns.values("ours")[-1][0]
        first = Spread(t for r in turns.values("ours") for t in r[1])
        theirs = [fps(name).format(1) if name in turns.names else "-" for name in ("vtk", "vtk" + ONE_CORE)]
        print("%10d %20s %24s %24s %24s %24s %8.1f" % (count, first.format(2), fps("ours").format(1),
                                                       fps("ours" + ONE_CORE).format(1), theirs[0], theirs[1], target),
              flush=True)
        ok &= fps("ours") >= target and (n < 1_000_000 or first <= FIRST_TARGET)
    print(turns.load())
    print("targets met" if ok else "targets NOT met")


if __name__ == "__main__":
    if not os.environ.get("DISPLAY"):
        sys.exit(subprocess.call(["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -dpi 96", sys.executable,
                                  os.path.abspath(__file__)]))
    main()
