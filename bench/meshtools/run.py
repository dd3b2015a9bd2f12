"""Mesh tools on large inputs: cell quality and section cuts on a tetrahedral mesh of about
a million cells and on gmsh's unstructured mesh of a box (about 950,000 tetrahedra), both
cut side by side with VTK's cutter; STL files of a million triangles (the binary file read
side by side with NumPy, ASCII files of 249,000 and 998,000 triangles with VTK's
vtkSTLReader).

Every figure is the median of REPEAT runs with the least and the most in brackets, the
answer beside it. Both meshes are kelmora.Mesh objects (the block written as an MSH file and
read back), cut as a viewer cuts them: the first cut of a mesh scans every cell, the second
also makes the mesh's index, the later ones read only the cells near the plane; all three
are timed (the first two afresh each run), and the same cut of a stand-in mesh whose arrays
may change (every cut scans every cell). A later section.cut and vtkCutter (VTK 9, on its
TBB threads; its configuration is printed) are each timed for the same two spans: the cut
alone, its output as arrays (the Section's NumPy arrays; VTK's vtkPolyData with its points,
connectivity and offsets as NumPy views), and the cut with the list of one NumPy array per
polygon that a user reads (Section.polygons; VTK's cells made into the same list the
fastest way NumPy has), the lists read cut after cut as a viewer reads them (and once after
a cut whose list is not read). The headline takes turns with each span, in alternating order,
each side also with every thread of this process pinned to one core (the processor idle the
longest at the start); the answers (polygons, points, area on both sides) are printed beside
them. The STL reads and writes take turns with their peers likewise. Then the quality report
and the cut on the machine as it is: each in a process of its own on the default threads,
against the same pinned to one core with one thread, taking turns.

`run.py --cut` runs the cuts alone; `run.py --cut --burners` runs them with a burner process
on every processor it may use (`taskset -c 0-3 run.py --cut --burners`: four cores, all busy).
"""

import json
import os
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "kelmora"))

from mesh_stub import StubMesh, grid_tets, write_msh  # noqa: E402
from kelmora import Mesh, quality, section, triangles  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from timing import (Spread, load, on_core, one_core, one_thread_env, quietest_core, spread, start_load,  # noqa: E402
                    take_turns)

REPEAT = 5
ROUNDS = 9
CORE = []  # the processor of the one-core figures, chosen at the first


def core():
    if not CORE:
        CORE.append(quietest_core())
    return CORE[0]


def line(name, times, count, unit):
    """A figure: `times` a Spread of seconds (or seconds)."""
    if not isinstance(times, Spread):
        times = Spread([times])
    ms = f"{times.median * 1e3:.1f} ({times.min * 1e3:.1f}-{times.max * 1e3:.1f})"
    print(f"  {name:<44} {ms:>22} ms   {count / times.median / 1e6:8.2f} M{unit}/s", flush=True)


def best(fn, repeat=REPEAT):
    return spread(fn, repeat)


def cell_list(conn, offsets):
    """Cells given as VTK gives them (connectivity and offsets) as the list a user reads, one
    NumPy array of point indices per cell, made the fastest way NumPy has: the rows of one
    2D block per cell size (a single size, as vtkCutter's triangles, is one block)."""
    sizes = np.diff(offsets)
    if len(sizes) == 0:
        return []
    if (sizes == sizes[0]).all():
        return list(conn.reshape(-1, int(sizes[0])))
    out = np.empty(len(sizes), dtype=object)
    for k in np.unique(sizes):
        which = sizes == k
        rows = conn[np.repeat(which, sizes)].reshape(-1, int(k))
        out[which] = np.fromiter(rows, dtype=object, count=len(rows))
    return out.tolist()


def vtk_arrays(out):
    """A vtkPolyData's points and polygons as NumPy arrays (views of VTK's own): points,
    connectivity, offsets."""
    from vtk.util import numpy_support as ns
    polys = out.GetPolys()
    return (ns.vtk_to_numpy(out.GetPoints().GetData()), ns.vtk_to_numpy(polys.GetConnectivityArray()),
            ns.vtk_to_numpy(polys.GetOffsetsArray()))


def polygon_area(points, polygons):
    """The area of polygons given as lists of point indices (fan triangles), in NumPy: the
    check of either side's answer."""
    total = 0.0
    by_size = {}
    for p in polygons:
        by_size.setdefault(len(p), []).append(p)
    for k, rows in by_size.items():
        idx = np.array(rows)
        for i in range(1, k - 1):
            a, b, c = points[idx[:, 0]], points[idx[:, i]], points[idx[:, i + 1]]
            total += 0.5 * np.linalg.norm(np.cross(b - a, c - a), axis=1).sum()
    return total


def vtk_cutters(pts, tets, origin, normal):
    """VTK's two plane cutters over the same tetrahedra and plane, as (name, run) pairs, each
    run giving the cutter's vtkPolyData; none when VTK's Python package is missing."""
    try:
        import vtk
        from vtk.util import numpy_support as ns
    except ImportError:
        print("  (python3-vtk9 is not installed: no VTK comparison)")
        return []
    grid = vtk.vtkUnstructuredGrid()
    p = vtk.vtkPoints()
    p.SetData(ns.numpy_to_vtk(pts, deep=True))
    grid.SetPoints(p)
    cells = np.hstack([np.full((len(tets), 1), 4), tets]).astype(np.int64).ravel()
    ca = vtk.vtkCellArray()
    ca.SetCells(len(tets), ns.numpy_to_vtkIdTypeArray(cells, deep=True))
    grid.SetCells(vtk.VTK_TETRA, ca)
    field = ns.numpy_to_vtk(pts[:, 0].copy(), deep=True)
    field.SetName("f")
    grid.GetPointData().AddArray(field)
    smp = vtk.vtkSMPTools()
    print(f"  VTK {vtk.vtkVersion.GetVTKVersion()}: vtkCutter (its linear-grid plane cutter for these "
          f"tetrahedra) and vtkPlaneCutter on its {smp.GetBackend()} threads, {smp.GetEstimatedNumberOfThreads()} "
          f"of them (the processors this process may use) whatever the load", flush=True)
    plane = vtk.vtkPlane()
    plane.SetOrigin(*origin)
    plane.SetNormal(*normal)
    runs = []
    for name, cls in (("vtkCutter", vtk.vtkCutter), ("vtkPlaneCutter", vtk.vtkPlaneCutter)):
        def run(cls=cls):
            f = cls()
            if cls is vtk.vtkCutter:
                f.SetCutFunction(plane)
            else:
                f.SetPlane(plane)
            f.SetInputData(grid)
            f.Update()
            return f.GetOutput()
        runs.append((name, run))
    return runs


def first_cuts(mesh, origin, normal):
    """The first cut of a mesh (every cell scanned) and its second (which makes the mesh's
    index), each REPEAT times afresh, as two Spreads."""
    import time
    first, second = [], []
    for _ in range(REPEAT):
        section._INDEXES.clear()
        for into in (first, second):
            t0 = time.perf_counter()
            section.cut(mesh, point=origin, normal=normal)
            into.append(time.perf_counter() - t0)
    return Spread(first), Spread(second)


def turns(pairs, rounds):
    """The functions of `pairs` ((name, fn), ...) taking turns `rounds` rounds (take_turns), so
    that all see the same load; a Spread of seconds for each, then the Turns."""
    got = take_turns(dict(pairs), rounds)
    return [got.spread(name) for name, _ in pairs] + [got]


def side_by_side(what, ours, theirs, count, unit, rounds=REPEAT):
    """Ours and a peer in this process taking turns, each also on one core: the four figures and
    the answers of the last runs."""
    got = take_turns({"ours": ours, "ours 1c": one_core(ours, core()), "theirs": theirs,
                      "theirs 1c": one_core(theirs, core())}, rounds)
    for name, label in zip(got.names, what):
        line(label, got.spread(name), count, unit)
    print(f"  ({got.order}; 1c: every thread pinned to core {core()}; {got.load()})", flush=True)
    return got


def cut_against_vtk(mesh, pts, tets, origin, normal, rounds=ROUNDS):
    """section.cut and VTK's cutters side by side, each timed for two spans: the cut alone
    (its output as arrays: the Section's NumPy arrays; vtkCutter's vtkPolyData with its points,
    connectivity and offsets as NumPy views) and the cut with the list of one NumPy array per
    polygon that a user reads (Section.polygons; VTK's cells made into the same list by
    cell_list). The headline takes turns, `rounds` times, so that both see the same load."""
    ours = lambda: section.cut(mesh, point=origin, normal=normal)  # noqa: E731
    ours_list = lambda: ours().polygons  # noqa: E731
    stub = StubMesh(pts, [("tet4", tets)])
    plain = lambda: section.cut(stub, point=origin, normal=normal)  # noqa: E731
    runs = vtk_cutters(pts, tets, origin, normal)
    for run in [ours, plain] + [run for _, run in runs]:
        run()  # each starts its threads once
    first, second = first_cuts(mesh, origin, normal)
    line("section.cut, the first cut of the mesh", first, len(tets), "cells")
    line("section.cut, the second (making its index)", second, len(tets), "cells")
    t, s = best(ours, REPEAT)
    line(f"section.cut alone (arrays, {len(s.cells)} polygons)", t, len(tets), "cells")
    ours_list()
    ours_list()  # lists read cut after cut, as a viewer reads them: the next is made while it cuts
    t, polys = best(ours_list, REPEAT)
    line(f"section.cut with its list of {len(polys)} polygons", t, len(tets), "cells")
    timer = __import__("time").perf_counter

    def after_unread():
        ours()  # its list not read: the next list is made after the cut
        t0 = timer()
        ours_list()
        return timer() - t0
    line("the same, after a cut whose list is not read", Spread(after_unread() for _ in range(REPEAT)), len(tets),
         "cells")
    t, _ = best(lambda: plain().polygons, REPEAT)
    line("the same, of a mesh that may change, with list", t, len(tets), "cells")
    t, other = best(plain, REPEAT)
    line("the same, of a mesh that may change, alone", t, len(tets), "cells")
    t, _ = best(repeat=REPEAT, fn=lambda: s.values(pts[:, 0]))
    line("Section.values (node field)", t, len(s.points), "points")
    t, _ = best(repeat=REPEAT, fn=lambda: s.integral(pts[:, 0]))
    line("Section.integral (node field)", t, len(s.cells), "polygons")
    same = (other.edge_nodes.tolist() == s.edge_nodes.tolist() and other.cells.tolist() == s.cells.tolist()
            and [p.tolist() for p in other.polygons] == [p.tolist() for p in s.polygons])
    print(f"  answers: {len(s.cells)} polygons ({sum(len(p) == 4 for p in s.polygons)} of them quadrilaterals), "
          f"{len(s.points)} points, area {s.area:.9f} (NumPy over the list: {polygon_area(s.points, s.polygons):.9f}); "
          f"the same sections with and without the index: {same}", flush=True)
    for name, run in runs:
        t, out = best(run, REPEAT)
        line(f"VTK {name} alone ({out.GetNumberOfCells()} cells out)", t, len(tets), "cells")
    if not runs:
        return
    cutter = dict(runs)["vtkCutter"]
    theirs = lambda: vtk_arrays(cutter())  # noqa: E731

    def theirs_list():
        _, conn, offsets = vtk_arrays(cutter())
        return cell_list(conn, offsets)
    t, _ = best(theirs, REPEAT)
    line("VTK vtkCutter and its arrays as NumPy views", t, len(tets), "cells")
    t, cells = best(theirs_list, REPEAT)
    line(f"VTK vtkCutter with its list of {len(cells)} cells", t, len(tets), "cells")
    out = cutter()
    vpts, conn, offsets = vtk_arrays(out)
    sizes = sorted(set(np.diff(offsets).tolist()))
    area = polygon_area(vpts.astype(np.float64), cell_list(conn, offsets))
    print(f"  VTK's answers: {out.GetNumberOfCells()} cells ({out.GetNumberOfPolys()} polygons of {sizes} points: "
          f"vtkCutter splits each quadrilateral into two triangles), {out.GetNumberOfPoints()} points "
          f"({vpts.dtype}), area {area:.9f}, {abs(area - s.area) / s.area:.1e} off section.cut's", flush=True)
    # each span in turns of its own: a cut whose list is read after cuts whose lists were
    # read is made otherwise than one after cuts whose lists were not
    spans = {"alone (arrays)": turns([("ours", ours), ("theirs", theirs), ("ours 1c", one_core(ours, core())),
                                      ("theirs 1c", one_core(theirs, core()))], rounds),
             "with the list of polygons": turns([("ours", ours_list), ("theirs", theirs_list),
                                                 ("ours 1c", one_core(ours_list, core())),
                                                 ("theirs 1c", one_core(theirs_list, core()))], rounds)}
    for what, (a, b, a1, b1, got) in spans.items():
        print(f"  taking turns, {rounds} rounds in alternating order, {what}: section.cut {a.median * 1e3:.2f} "
              f"({a.min * 1e3:.2f}-{a.max * 1e3:.2f}) ms, vtkCutter {b.median * 1e3:.2f} ({b.min * 1e3:.2f}-"
              f"{b.max * 1e3:.2f}) ms: {a.median / b.median:.2f}x, the cut as fast or faster in "
              f"{sum(x <= y for x, y in zip(a.values, b.values))} of {rounds}; pinned to core {core()} (every thread): "
              f"{a1.median * 1e3:.2f} ms against {b1.median * 1e3:.2f} ms, {a1.median / b1.median:.2f}x; {got.load()}",
              flush=True)


def torus(nu, nv, r_major=0.05, r_minor=0.02):
    """A closed torus surface of 2 nu nv triangles (metres)."""
    u = np.arange(nu) * 2 * np.pi / nu
    v = np.arange(nv) * 2 * np.pi / nv
    uu, vv = np.meshgrid(u, v, indexing="ij")
    rr = r_major + r_minor * np.cos(vv)
    p = np.stack([rr * np.cos(uu), rr * np.sin(uu), r_minor * np.sin(vv)], axis=-1)
    i, j = np.meshgrid(np.arange(nu), np.arange(nv), indexing="ij")
    a, b = p[i, j], p[(i + 1) % nu, j]
    c, d = p[(i + 1) % nu, (j + 1) % nv], p[i, (j + 1) % nv]
    return np.concatenate([np.stack([a, b, c], axis=-2).reshape(-1, 3, 3),
                           np.stack([a, c, d], axis=-2).reshape(-1, 3, 3)])


def gmsh_box(folder, size=0.017):
    """The unit box meshed by gmsh into tetrahedra of about `size` (0.017: about 950,000 of
    them), read back by Mesh.read; None without gmsh."""
    import shutil
    from kelmora import Mesh
    if shutil.which("gmsh") is None:
        print("  (gmsh is not installed: no cut of its mesh)")
        return None
    geo, msh = os.path.join(folder, "box.geo"), os.path.join(folder, "box.msh")
    with open(geo, "w") as f:
        f.write(f'SetFactory("OpenCASCADE");\nBox(1) = {{0, 0, 0, 1, 1, 1}};\n'
                f"Mesh.CharacteristicLengthMin = {size};\nMesh.CharacteristicLengthMax = {size};\n")
    subprocess.run(["gmsh", "-3", "-nt", "4", geo, "-o", msh, "-format", "msh22"], check=True, capture_output=True)
    return Mesh.read(msh)


def write_ascii_stl(path, tri, chunk=50000):
    """tri as an ASCII STL file, numbers as "%.6e" (as many CAD programs write them)."""
    c = np.cross(tri[:, 1] - tri[:, 0], tri[:, 2] - tri[:, 0])
    rows = np.concatenate([c / np.maximum(np.linalg.norm(c, axis=1), 1e-300)[:, None], tri.reshape(-1, 9)], axis=1)
    facet = "facet normal %.6e %.6e %.6e\n outer loop\n" + "  vertex %.6e %.6e %.6e\n" * 3 + " endloop\nendfacet\n"
    with open(path, "w") as f:
        f.write("solid torus\n")
        for i in range(0, len(rows), chunk):
            part = rows[i:i + chunk]
            f.write((facet * len(part)) % tuple(part.ravel().tolist()))
        f.write("endsolid torus\n")


def ascii_stl_against_vtk(folder):
    """triangles.read_stl against VTK's vtkSTLReader on the same ASCII files, each timed from
    the file name to its triangles in memory."""
    try:
        import vtk
        from vtk.util import numpy_support as ns
    except ImportError:
        print("  (python3-vtk9 is not installed: no ASCII STL comparison)")
        return
    print(f"ASCII STL read against VTK {vtk.vtkVersion.GetVTKVersion()}'s vtkSTLReader (one thread, its default "
          f"merging of equal points); medians of {REPEAT} (least-most); {load()}")
    for nu, nv in ((500, 249), (1000, 499)):
        tri = torus(nu, nv)
        path = os.path.join(folder, f"torus{len(tri)}.stl")
        write_ascii_stl(path, tri)

        def theirs():
            r = vtk.vtkSTLReader()
            r.SetFileName(path)
            r.Update()
            return r.GetOutput()
        got = take_turns({"ours": lambda: triangles.read_stl(path), "ours 1c": one_core(lambda: triangles.read_stl(path), core()),
                          "vtk": theirs, "vtk 1c": one_core(theirs, core())}, REPEAT)
        t_ours, ours, t_vtk, out = got.spread("ours"), got.values("ours")[-1], got.spread("vtk"), got.values("vtk")[-1]
        pts = ns.vtk_to_numpy(out.GetPoints().GetData()).astype(np.float64)
        conn = ns.vtk_to_numpy(out.GetPolys().GetConnectivityArray())
        diff = np.abs(pts[conn].reshape(-1, 3, 3) - ours.astype(np.float32)).max()
        size = os.path.getsize(path) / 1e6
        line(f"triangles.read_stl ({len(ours)} triangles, {size:.0f} MB)", t_ours, len(ours), "triangles")
        line(f"VTK vtkSTLReader ({out.GetNumberOfCells()} triangles, {out.GetNumberOfPoints()} points)", t_vtk,
             out.GetNumberOfCells(), "triangles")
        line(f"  the same, pinned to core {core()}: read_stl", got.spread("ours 1c"), len(ours), "triangles")
        line(f"  the same, pinned to core {core()}: vtkSTLReader", got.spread("vtk 1c"), out.GetNumberOfCells(),
             "triangles")
        print(f"  answers: the same triangles, largest difference {diff:.1e} against VTK's 32-bit floats; "
              f"read_stl / vtkSTLReader = {t_ours.median / t_vtk.median:.2f} (medians; {got.order}; {got.load()})",
              flush=True)
        os.remove(path)


def busy_child(path, n):
    """--busy-child: the quality report and the (later) cut with its polygons of the block
    in MSH file `path` in this process, medians of REPEAT, as one line of JSON."""
    import time

    mesh = Mesh.read(path)
    origin, normal = np.array([n / 2 + 0.1, n / 2, n / 2]), np.array([0.2, 0.3, 1.0])
    for _ in range(2):
        section.cut(mesh, point=origin, normal=normal)  # the workers start, the index is made
    c = time.process_time()
    tq, rep_ = best(lambda: quality.report(mesh))
    tc, polys = best(lambda: section.cut(mesh, point=origin, normal=normal).polygons)
    cpu = time.process_time() - c
    print(json.dumps({"quality": tq.values, "cut": tc.values, "busy": cpu / (sum(tq.values) + sum(tc.values)),
                      "polygons": len(polys), "quality_mean": float(np.mean(quality.cell_quality(mesh)))}))


BUSY_ROUNDS = 3  # processes of each side, taking turns; each times REPEAT reports and cuts


def busy(path, n=56, rounds=BUSY_ROUNDS):
    """The quality report and the cut on the default threads against the same pinned to one
    core with one thread, each in processes of their own, taking turns."""
    pinned = core()

    def child(one):
        cmd = [sys.executable, os.path.abspath(__file__), "--busy-child", path, str(n)]
        r = subprocess.run(on_core(cmd, pinned) if one else cmd, capture_output=True, text=True, check=True,
                           env=one_thread_env() if one else None)
        return json.loads(r.stdout.strip().splitlines()[-1])
    got = take_turns({"one": lambda: child(True), "default": lambda: child(False)}, rounds)
    out = {pinned: got.values("one"), None: got.values("default")}
    core_ = pinned
    print(f"on the machine as it is ({got.load()}), default threads against one core (core {pinned}, one thread), "
          f"{got.order}, {REPEAT} of each in each process:")
    for key, what in (("quality", "quality.report"), ("cut", "section.cut and its polygons")):
        one = Spread(v for r in out[core_] for v in r[key])
        many = Spread(v for r in out[None] for v in r[key])
        print(f"  {what:<30} one core {one.median * 1e3:.1f} ({one.min * 1e3:.1f}-{one.max * 1e3:.1f}) ms, "
              f"default {many.median * 1e3:.1f} ({many.min * 1e3:.1f}-{many.max * 1e3:.1f}) ms: "
              f"{many.median / one.median:.2f}x", flush=True)
    r1, rd = out[core_][0], out[None][0]
    print(f"  answers: {r1['polygons']} and {rd['polygons']} polygons, mean quality {r1['quality_mean']:.6f} and "
          f"{rd['quality_mean']:.6f}; processors kept busy {Spread(r['busy'] for r in out[None]).format(1)} on the "
          f"default threads", flush=True)


def block(folder, n=56):
    """The jittered block of n^3 x 6 tetrahedra as a kelmora.Mesh (written as an MSH file,
    read back), its MSH path, nodes and cells."""
    pts, tets = grid_tets(n, jitter=0.2, seed=1)
    path = os.path.join(folder, "block.msh")
    write_msh(path, pts, [("tet4", tets)])
    mesh = Mesh.read(path)
    assert (np.asarray(mesh.nodes) == pts).all() and (mesh.cells_by_type()["tet4"][0] == tets).all()
    return mesh, path, pts, tets


def cuts(folder, n=56):
    """The cuts of the block and of gmsh's box against VTK's."""
    mesh, path, pts, tets = block(folder, n)
    print(f"tetrahedral block: {len(tets)} cells, {len(pts)} nodes; {load()}")
    cut_against_vtk(mesh, pts, tets, np.array([n / 2 + 0.1, n / 2, n / 2]), np.array([0.2, 0.3, 1.0]))
    box = gmsh_box(folder)
    if box is not None:
        conn = box.cells_by_type()["tet4"][0]
        print(f"gmsh's unstructured mesh of a unit box: {len(conn)} tetrahedra, {box.n_nodes} nodes (Mesh.read); {load()}")
        cut_against_vtk(box, np.asarray(box.nodes), conn, np.array([0.51, 0.5, 0.5]), np.array([0.2, 0.3, 1.0]))
    return path


def main():
    n = 56
    pts, tets = grid_tets(n, jitter=0.2, seed=1)
    mesh = StubMesh(pts, [("tet4", tets)])
    print(f"tetrahedral mesh: {len(tets)} cells, {len(pts)} nodes")
    t, q = best(repeat=REPEAT, fn=lambda: quality.cell_quality(mesh))
    line("quality.cell_quality", t, len(tets), "cells")
    t, _ = best(repeat=REPEAT, fn=lambda: quality.aspect_ratio(mesh))
    line("quality.aspect_ratio", t, len(tets), "cells")
    t, _ = best(repeat=REPEAT, fn=lambda: quality.report(mesh))
    line("quality.report (both measures)", t, len(tets), "cells")

    with tempfile.TemporaryDirectory() as d:
        path = cuts(d, n)
        ascii_stl_against_vtk(d)
        busy(path, n)

    tri = torus(1000, 500)
    rec = np.dtype([("n", "<f4", 3), ("v", "<f4", (3, 3)), ("a", "<u2")])
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "big.stl")
        print(f"binary STL: {len(tri)} triangles (a torus), {84 + 50 * len(tri)} bytes")
        def numpy_write():
            c = np.cross(tri[:, 1] - tri[:, 0], tri[:, 2] - tri[:, 0])
            r = np.zeros(len(tri), dtype=rec)
            r["n"] = c / np.maximum(np.linalg.norm(c, axis=1), 1e-300)[:, None]
            r["v"] = tri
            with open(path + ".np", "wb") as f:
                f.write(b"Kelmora binary STL".ljust(80))
                f.write(np.uint32(len(tri)).tobytes())
                r.tofile(f)
        side_by_side(("triangles.write_stl", "triangles.write_stl, one core", "NumPy write (structured array)",
                      "NumPy write, one core"), lambda: triangles.write_stl(path, tri), numpy_write, len(tri),
                     "triangles")

        def numpy_read():
            with open(path, "rb") as f:
                data = f.read()
            return np.frombuffer(data, dtype=rec, offset=84)["v"].astype(np.float64)
        got = side_by_side(("triangles.read_stl", "triangles.read_stl, one core", "NumPy read (frombuffer + astype)",
                            "NumPy read, one core"), lambda: triangles.read_stl(path), numpy_read, len(tri), "triangles")
        ours, theirs = got.values("ours")[-1], got.values("theirs")[-1]
        assert (ours == theirs).all()
        t, r = best(repeat=REPEAT, fn=lambda: triangles.check(ours))
        line(f"triangles.check (watertight: {r['watertight']})", t, len(tri), "triangles")
        scattered = np.random.default_rng(2).uniform(-1, 1, tri.shape)
        t, _ = best(repeat=REPEAT, fn=lambda: triangles.check(scattered))
        line("triangles.check (3 M distinct corners)", t, len(tri), "triangles")


if __name__ == "__main__":
    if len(sys.argv) > 3 and sys.argv[1] == "--busy-child":
        busy_child(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1:2] == ["--cut"] and set(sys.argv[2:]) <= {"--burners"}:
        stop = None
        if "--burners" in sys.argv:
            # every processor this process may use kept busy by other processes
            stop = start_load(len(os.sched_getaffinity(0)))
            print(f"with {len(os.sched_getaffinity(0))} burner processes on processors "
                  f"{sorted(os.sched_getaffinity(0))}", flush=True)
        try:
            with tempfile.TemporaryDirectory() as folder:
                busy(cuts(folder))
        finally:
            if stop:
                stop()
    else:
        main()
