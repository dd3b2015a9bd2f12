"""The viewer's OpenGL side on Xvfb's llvmpipe at 800 x 600: how long _gl_field takes to hand
over the scene of a 2,000,000-tetrahedron result (boundary, colour fractions, normals, edge
set; target 1 s, and no slower than VTK 9 making the same boundary with vtkGeometryFilter
and its normals with vtkPolyDataNormals), how long _gl_solid takes for a 1,000,000-triangle
part (target 0.3 s), and an orbit driven by motion events over a 200,000-triangle part: the
frames per second (target 30) and the time the handlers add per event (target 2 ms). Every
figure is the median of --runs runs with min and max (the targets are held against the
median), the load beside; VTK runs as built by Debian, with its own thread backend (said).
Runs itself under xvfb-run when there is no display.

    /usr/bin/python3 bench/gpuview/run.py [--runs 5]   (with PYTHONPATH=build/python)"""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
from timing import ONE_CORE, Spread, load, on_display, quietest_core, spread, take_turns, with_one_core  # noqa: E402

RUNS = 5

FIELD_TARGET, SOLID_TARGET, FPS_TARGET, EVENT_TARGET = 1.0, 0.3, 30.0, 0.002


def torus_part(n_tris, faces=8):
    """A torus of about n_tris triangles as a ModelMesh of `faces` model faces (bands round
    the ring) with their border circles as curves."""
    import numpy as np

    from kelmora.drawing import ModelMesh

    m = int(np.sqrt(n_tris / 4))
    nu, nv = 2 * m, m
    u = np.linspace(0, 2 * np.pi, nu, endpoint=False)
    v = np.linspace(0, 2 * np.pi, nv, endpoint=False)
    U, W = np.meshgrid(u, v, indexing="ij")
    R, r = 0.03, 0.012
    X = np.stack([(R + r * np.cos(W)) * np.cos(U), (R + r * np.cos(W)) * np.sin(U), r * np.sin(W)], -1).reshape(-1, 3)
    idx = np.arange(nu * nv).reshape(nu, nv)
    i1, j1 = np.roll(idx, -1, 0), np.roll(idx, -1, 1)
    a, b, c, d = idx, i1, np.roll(i1, -1, 1), j1
    tris = np.concatenate([np.stack([a, b, c], -1), np.stack([a, c, d], -1)], 1)  # (nu, 2 nv, 3)
    band = nu // faces
    face_tris = {t + 1: tris[t * band:(t + 1) * band].reshape(-1, 3) for t in range(faces)}
    curves = {t + 1: [np.append(idx[t * band], idx[t * band][0])] for t in range(faces)}
    return ModelMesh(X, curves, face_tris)


def vtk_boundary(mesh):
    import numpy as np
    import vtk
    from vtk.util import numpy_support as ns

    conn, _ids = mesh.cells_by_type()["tet4"]
    pts = vtk.vtkPoints()
    pts.SetData(ns.numpy_to_vtk(np.ascontiguousarray(mesh.nodes), deep=True))
    cells = np.hstack([np.full((len(conn), 1), 4), conn]).astype(np.int64)
    ca = vtk.vtkCellArray()
    ca.SetCells(len(conn), ns.numpy_to_vtkIdTypeArray(cells.ravel(), deep=True))
    grid = vtk.vtkUnstructuredGrid()
    grid.SetPoints(pts)
    grid.SetCells(vtk.VTK_TETRA, ca)
    grid.GetPointData().SetScalars(ns.numpy_to_vtk(np.ascontiguousarray(mesh.nodes[:, 0]), deep=True))

    def run():
        geo = vtk.vtkGeometryFilter()
        geo.SetInputData(grid)
        nrm = vtk.vtkPolyDataNormals()
        nrm.SetInputConnection(geo.GetOutputPort())
        nrm.SplittingOff()
        nrm.Update()
        return nrm.GetOutput().GetNumberOfCells()

    try:
        backend = vtk.vtkSMPTools.GetBackend()
    except AttributeError:
        backend = "unknown"
    return run, backend


def main():
    global RUNS
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=RUNS)
    RUNS = ap.parse_args([x for x in sys.argv[1:] if x != "--in-xvfb"]).runs
    import numpy as np
    import tkinter as tk

    from kelmora import Mesh
    from kelmora.gui import viewer as V

    root = tk.Tk()
    root.geometry("800x600+0+0")
    v = V.Viewer(root)
    v.pack(fill="both", expand=True)
    for _ in range(20):
        root.update()

    n = round((2_000_000 / 6) ** (1 / 3))
    mesh = Mesh.cuboid(1.0, 1.0, 1.0, n, n, n, "tet4")
    values = np.hypot(mesh.nodes[:, 0], mesh.nodes[:, 1])
    v._gl_field(mesh, values, "warm-up")
    core = quietest_core()
    sides = {"ours": lambda: v._gl_field(mesh, values, "r", edges=True)}
    try:
        vtk_run, backend = vtk_boundary(mesh)
        sides["vtk"] = vtk_run
    except ImportError:
        backend = None
    turns = take_turns(with_one_core(sides, core), RUNS)
    root.update()
    t_field = turns.spread("ours")
    if backend is not None:
        t_vtk = turns.spread("vtk")
        vtk_text = "%s s (%d faces; VTK's SMP backend %s; one core %s s)" % (
            t_vtk, turns.values("vtk")[-1], backend, turns.spread("vtk" + ONE_CORE))
    else:
        t_vtk, vtk_text = None, "-"
    print("median of %d rounds (min-max), %s; one core: every thread pinned to core %s; %s"
          % (RUNS, turns.order, core, turns.load()), flush=True)
    print("_gl_field, %d tetrahedra: %s s (one core %s s)   VTK boundary + normals: %s   target %.1f s"
          % (mesh.n_cells, t_field, turns.spread("ours" + ONE_CORE), vtk_text, FIELD_TARGET), flush=True)
    ok = t_field.median <= FIELD_TARGET and (t_vtk is None or t_field.median <= t_vtk.median)

    big = torus_part(1_000_000)
    v.solid(big)
    t_solid, _ = spread(lambda: v._gl_solid(big), RUNS)
    print("_gl_solid, %d triangles: %s s   target %.1f s" % (len(v.gl.scene.tris), t_solid, SOLID_TARGET),
          flush=True)
    ok &= t_solid.median <= SOLID_TARGET

    part = torus_part(200_000)
    v.solid(part)
    for _ in range(10):
        root.update()
    g = v.gl
    W, H = g.size_px()
    rates, handlers = [], []
    for _ in range(RUNS):
        frames0 = g.frames
        spent = 0.0
        events = 120
        t0 = time.perf_counter()
        g.event_generate("<ButtonPress-1>", x=W // 2, y=H // 2)
        for i in range(events):
            x = W // 2 + 4 * (i + 1)
            e = type("E", (), {"x": x % W, "y": H // 2, "state": 256})
            s0 = time.perf_counter()
            v._gl_motion(e)
            spent += time.perf_counter() - s0
            root.update()                     # Tk draws the frame the motion asked for
        g.event_generate("<ButtonRelease-1>", x=W // 2, y=H // 2)
        elapsed = time.perf_counter() - t0
        rates.append((g.frames - frames0) / elapsed)
        handlers.append(1000 * spent / events)
    fps, per_event = Spread(rates), Spread(handlers)
    print("orbit, %d triangles: %s frames/s (target %.0f), handlers %s ms an event (target %.0f ms); %s"
          % (len(g.scene.tris), fps.format(1), FPS_TARGET, per_event.format(2), 1000 * EVENT_TARGET, load()),
          flush=True)
    ok &= fps.median >= FPS_TARGET and per_event.median <= 1000 * EVENT_TARGET
    root.destroy()
    print("targets met" if ok else "targets NOT met")


if __name__ == "__main__":
    on_display(main, __file__)
