"""Elastoplastic statics with kelmora.Elasticity.plastic against CalculiX (ccx) on the same
meshes, supports, steps and material (von Mises, linear isotropic hardening, small strains):

- bar: a steel bar 100 x 20 x 20 mm (hex8) on symmetry supports pulled 0.4 mm, a uniaxial
  state whose exact answer is 252.08 MPa and an equivalent plastic strain of 0.002740;
- plate: an eighth of a plate 40 x 100 x 5 mm with two semicircular edge notches of radius
  5 mm (tet10 from Gmsh), pulled 0.15 mm at each end, which yields from the notch roots over
  the net section.

- tube: a quarter of a thick tube (radii 0.1 and 0.2 m), perfectly plastic, in plane strain
  (in 3D a slice held in depth), under an internal pressure raised past Hill's limit
  pressure 2 / sqrt 3 sy ln 2 on each element type (structured meshes mapped onto the ring,
  and a free quad9 mesh from Gmsh): the pressure reached against the limit, and the
  agreement of the plastic run with the linear solve in the elastic range (ours only).

For the bar and the plate: wall time and peak memory of the whole process on both sides (ours:
a Python process that imports the package, builds the model and runs the steps; ccx reading
its input and writing its output), medians of --runs runs with min and max and the load
beside; the reaction force of the pulled end at every step, and the cell means of von Mises
stress and equivalent plastic strain (CalculiX's integration-point values averaged per cell).

    python3 bench/nonlinear/run.py [--bar 50x10x10] [--plate-size 2.5e-3] [--steps 10] [--runs 5] [--core C]

Each run is a child process of its own, so that its peak memory is its own. The sides take
turns, round by round: ours on its default threads and pinned to one core with one thread,
CalculiX pinned to one core with one thread and on 8 threads (the threads ours uses at most;
OMP_NUM_THREADS and CCX_NPROC_*), the one core the processor idle the longest at the start (or
--core). The ratio is taken against the faster CalculiX whose answer (the end force at every
step) is the one-thread answer to 1e-6, and the table says which. CalculiX stops an increment
where its largest out-of-balance force is 5e-3 of its mean force and its last correction 1 % of
the increment; a further side runs it, on one core, at the test ours makes (5e-7 of the mean
force alone), so that the Newton iterations of the two compare like with like. A child process imports what
its run needs and no more (the tools of the parent come with it). Like CalculiX, whose input
lists the nodes of the pulled face (`*NSET`), our child is given the nodes it monitors; it reads
its results as a script does, the arrays of the cell fields after the run (NumPy is loaded
then: nothing of kelmora loads it before an array is read)."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import (OUR_THREADS, OURS_DEFAULT, Spread, ccx_env, on_core, one_core_words, one_thread_env,  # noqa: E402
                    peak_mb, quietest_core, take_turns, timed_process)

RUNS = 5

E, NU, SY, H = 200e9, 0.3, 250e6, 757.5758e6
BAR = (0.1, 0.02, 0.02, 0.4e-3)            # length, width, height, pull (m)
PLATE = (0.02, 0.05, 0.0025, 0.005, 0.15e-3)  # half width, half length, half thickness, notch radius, pull
# Gmsh's tet10 lists the edges 0-1, 1-2, 2-0, 0-3, 2-3, 1-3; CalculiX's C3D10 ends with 1-3, 2-3.
ORDER = {"hex8": (list(range(8)), "C3D8"), "tet10": ([0, 1, 2, 3, 4, 5, 6, 7, 9, 8], "C3D10")}

PLATE_GEO = """SetFactory("OpenCASCADE");
W = {W!r}; L = {L!r}; T = {T!r}; R = {R!r};
Box(1) = {{0, 0, 0, W, L, T}};
Cylinder(2) = {{W, 0, -T, 0, 0, 3 * T, R}};
BooleanDifference{{ Volume{{1}}; Delete; }}{{ Volume{{2}}; Delete; }}
e = 1e-7;
Physical Surface("left") = Surface In BoundingBox{{-e, -e, -e, e, L + e, T + e}};
Physical Surface("bottom") = Surface In BoundingBox{{-e, -e, -e, W + e, e, T + e}};
Physical Surface("top") = Surface In BoundingBox{{-e, L - e, -e, W + e, L + e, T + e}};
Physical Surface("back") = Surface In BoundingBox{{-e, -e, -e, W + e, L + e, e}};
Physical Volume("domain") = {{1}};
notch() = Surface In BoundingBox{{W - R - e, -e, -e, W + e, R + e, T + e}};
Field[1] = Distance; Field[1].SurfacesList = {{notch()}};
Field[2] = Threshold; Field[2].InField = 1;
Field[2].SizeMin = {fine!r}; Field[2].SizeMax = {coarse!r}; Field[2].DistMin = 0.5 * R; Field[2].DistMax = 3 * R;
Background Field = 2;
Mesh.MeshSizeExtendFromBoundary = 0; Mesh.MeshSizeFromPoints = 0;
Mesh.ElementOrder = 2;
"""


def factors(n):
    return [k / n for k in range(1, n + 1)]


def load_mesh(case, arg):
    """The mesh of a case, its pulled face, the pull, and the (face, component) supports."""
    from kelmora.model import Mesh
    if case == "bar":
        lx, ly, lz, d = BAR
        mesh = Mesh.cuboid(lx, ly, lz, *(int(v) for v in arg.split("x")), "hex8")
        return mesh, "right", 0, d, [("left", 0), ("bottom", 1), ("back", 2)]
    mesh = Mesh.read(arg)
    return mesh, "top", 1, PLATE[4], [("left", 0), ("bottom", 1), ("back", 2)]


def ours(case, arg, n, nodes_file):
    """Child process: our solve, printed as JSON; nodes_file lists the nodes of the pulled face."""
    from kelmora.model import Elasticity
    mesh, pulled, comp, d, supports = load_mesh(case, arg)
    s = Elasticity(mesh, E, NU)
    for name, c in supports:
        s.fix(name, **{"xyz"[c]: 0.0})
    s.fix(pulled, **{"xyz"[comp]: d})
    with open(nodes_file) as f:
        monitor = [(int(v), "xyz"[comp]) for v in f.read().split()]
    t0 = time.perf_counter()
    r = s.plastic(SY, factors(n), hardening=H, monitor=monitor)
    elapsed = time.perf_counter() - t0
    force = [sum(r.reaction_history[(v, comp)][k] for v, _ in monitor) for k in range(len(r.load_factors))]
    von_mises, peeq = r.von_mises.tolist(), r.eq_plastic_strain.tolist()
    import json
    print(json.dumps({"dof": 3 * mesh.n_nodes, "cells": mesh.n_cells, "solve_s": elapsed, "peak_mb": peak_mb(),
                      "converged": r.converged, "force": force, "von_mises": von_mises, "peeq": peeq,
                      "iterations": int(sum(step[1] for step in r.steps))}))


def pulled_nodes(folder, case, arg):
    """The nodes of the pulled face written to a file in folder, for the child: its path."""
    mesh, pulled, _comp, _d, _supports = load_mesh(case, arg)
    path = os.path.join(folder, "pulled.txt")
    with open(path, "w") as f:
        f.write(" ".join(str(int(v)) for v in mesh.node_set(pulled)))
    return path


# CalculiX's test of an increment made ours: the largest out-of-balance force 5e-7 of its mean
# force, the one on the corrections (1 % of the increment by default) out of the way, and the
# iterations it may take before it cuts the increment raised so that it does not.
OUR_TEST = ("*CONTROLS, PARAMETERS=FIELD\n5e-7, 1e30, , , 0.02, 1e-5, 1e-3, 1e-8\n"
            "*CONTROLS, PARAMETERS=TIME INCREMENTATION\n50, 60, 9, 200, 10, 4, , 5, ,\n")


def write_ccx(path, case, arg, n, controls=""):
    mesh, pulled, comp, d, supports = load_mesh(case, arg)
    (kind, (conn, _ids)), = mesh.cells_by_type().items()
    order, etype = ORDER[kind]
    with open(path, "w") as out:
        out.write("*NODE, NSET=NALL\n")
        out.writelines(f"{i + 1}, {x!r}, {y!r}, {z!r}\n" for i, (x, y, z) in enumerate(mesh.nodes))
        out.write(f"*ELEMENT, TYPE={etype}, ELSET=EALL\n")
        out.writelines(f"{e + 1}, " + ", ".join(str(int(v) + 1) for v in row[order]) + "\n"
                       for e, row in enumerate(conn))
        for name in {name for name, _ in supports} | {pulled}:
            out.write(f"*NSET, NSET={name.upper()}\n")
            out.writelines(f"{int(v) + 1},\n" for v in mesh.node_set(name))
        out.write("*BOUNDARY\n")
        out.writelines(f"{name.upper()}, {c + 1}, {c + 1}, 0.0\n" for name, c in supports)
        out.write(f"*MATERIAL, NAME=STEEL\n*ELASTIC\n{E!r}, {NU!r}\n*PLASTIC\n{SY!r}, 0.0\n{SY + H!r}, 1.0\n"
                  "*SOLID SECTION, ELSET=EALL, MATERIAL=STEEL\n"
                  f"*STEP, INC=1000\n*STATIC, DIRECT, SOLVER=SPOOLES\n{1 / n!r}, 1.0\n{controls}"
                  f"*BOUNDARY\n{pulled.upper()}, {comp + 1}, {comp + 1}, {d!r}\n"
                  f"*NODE PRINT, NSET={pulled.upper()}, TOTALS=ONLY\nRF\n"
                  "*EL PRINT, ELSET=EALL\nS, PEEQ\n*END STEP\n")
    return mesh.n_cells


def blocks(text, title):
    """The number rows of every block of the .dat file whose header starts with title."""
    out = []
    for part in text.split(title)[1:]:
        rows = []
        for line in part.splitlines()[1:]:
            if not line.strip():
                if rows:
                    break
                continue
            try:
                rows.append([float(v) for v in line.split()])
            except ValueError:
                break
        out.append(rows)
    return out


def ccx(ccx_path, folder, cells, comp, threads=1, core=None):
    import numpy as np
    env, _ = ccx_env(threads)
    cmd = [ccx_path, "-i", "job"]
    if core is not None:
        cmd, env = on_core(cmd, core), one_thread_env(env)
    elapsed, peak, log = timed_process(cmd, cwd=folder, env=env)
    if "*ERROR" in log:
        raise RuntimeError("ccx failed: " + log[-2000:])
    text = open(os.path.join(folder, "job.dat")).read()
    force = [rows[0][comp] for rows in blocks(text, " total force")]
    s = np.array(blocks(text, " stresses")[-1])       # element, point, xx, yy, zz, xy, xz, yz
    pe = np.array(blocks(text, " equivalent plastic strain")[-1])  # element, point, peeq
    xx, yy, zz, xy, xz, yz = s[:, 2:8].T
    vm = np.sqrt(0.5 * ((xx - yy) ** 2 + (yy - zz) ** 2 + (zz - xx) ** 2) + 3 * (xy ** 2 + xz ** 2 + yz ** 2))
    el = s[:, 0].astype(int) - 1
    count = np.bincount(el, minlength=cells)
    vm_cell = np.bincount(el, vm, minlength=cells) / count
    pe_cell = np.bincount(pe[:, 0].astype(int) - 1, pe[:, 2], minlength=cells) / count
    iterations = sum(1 for line in log.splitlines() if line.strip().startswith("iteration "))
    return {"solve_s": elapsed, "peak_mb": peak, "force": force, "iterations": iterations,
            "von_mises": vm_cell.tolist(), "peeq": pe_cell.tolist()}


def plate_mesh(folder, size):
    import shutil
    import subprocess
    gmsh = shutil.which("gmsh")
    if gmsh is None:
        return None
    W, L, T, R, _d = PLATE
    geo = os.path.join(folder, "plate.geo")
    with open(geo, "w") as f:
        f.write(PLATE_GEO.format(W=W, L=L, T=T, R=R, fine=size / 3, coarse=size * 2))
    subprocess.run([gmsh, geo, "-3", "-format", "msh22", "-o", os.path.join(folder, "plate.msh")],
                   check=True, capture_output=True, timeout=600)
    return os.path.join(folder, "plate.msh")


def ours_run(case, arg, n, nodes_file, core=None):
    cmd, env = [sys.executable, __file__, "--child", case, arg, str(n), nodes_file], None
    if core is not None:
        cmd, env = on_core(cmd, core), one_thread_env()
    wall, peak, out = timed_process(cmd, env=env)
    import json
    return wall, peak, json.loads(out.strip().splitlines()[-1])


def ccx_side(ccx_path, folder, cells, comp, threads, core=None):
    """A run of ccx that, once it has failed (its own fixed increments can diverge on threads,
    another round-off), gives its error again instead of running."""
    failed = []

    def run():
        if failed:
            return failed[0]
        try:
            return ccx(ccx_path, folder, cells, comp, threads, core)
        except RuntimeError as e:
            failed.append(e)
            return e
    return run


TIGHT = "ccx at our test, one core"


def compare(label, case, arg, n, ccx_path, core):
    import tempfile
    import numpy as np
    with tempfile.TemporaryDirectory(prefix="kelbench_ccx_") as tmp:
        nodes = pulled_nodes(tmp, case, arg)
        sides = {"ours": lambda: ours_run(case, arg, n, nodes),
                 "ours, one core": lambda: ours_run(case, arg, n, nodes, core)}
        cells = None
        if ccx_path:
            cells = write_ccx(os.path.join(tmp, "job.inp"), case, arg, n)
            comp = 0 if case == "bar" else 1
            sides["ccx, one core"] = ccx_side(ccx_path, tmp, cells, comp, 1, core)
            if OUR_THREADS > 1:
                sides[f"ccx on {OUR_THREADS} threads"] = ccx_side(ccx_path, tmp, cells, comp, OUR_THREADS)
            tight = os.path.join(tmp, "our_test")
            os.mkdir(tight)
            write_ccx(os.path.join(tight, "job.inp"), case, arg, n, OUR_TEST)
            sides[TIGHT] = ccx_side(ccx_path, tight, cells, comp, 1, core)
        turns = take_turns(sides, RUNS)
    runs = turns.values("ours")
    o = runs[-1][2]
    wall, peak = Spread(r[0] for r in runs), Spread(r[1] for r in runs)
    one_core = turns.values("ours, one core")
    print(f"-- {label}: {o['cells']} cells, {o['dof']} dof, {n} steps; whole processes, median of {RUNS} rounds "
          f"(min-max), {turns.order}; {turns.load()}")
    print(f"   ours {OURS_DEFAULT}: {wall} s (plastic() alone {Spread(r[2]['solve_s'] for r in runs)} s), "
          f"{peak.format(1)} MB, {o['iterations']} Newton iterations, {'converged' if o['converged'] else 'NOT converged'}")
    one_wall = Spread(r[0] for r in one_core)
    print(f"   ours {one_core_words(core)}: {one_wall} s (plastic() alone "
          f"{Spread(r[2]['solve_s'] for r in one_core)} s), {Spread(r[1] for r in one_core).format(1)} MB; "
          f"the same end forces as on its default threads: "
          f"{np.allclose(one_core[-1][2]['force'], o['force'], rtol=1e-9, atol=0)}")
    vm, pe = np.array(o["von_mises"]), np.array(o["peeq"])
    c = None
    if ccx_path:
        best, one = None, None
        for name in turns.names[2:]:
            rs = turns.values(name)
            threads, words = (1, one_core_words(core)) if name == "ccx, one core" else \
                (1, one_core_words(core) + ", at our test (5e-7 of its mean force)") if name == TIGHT else \
                (OUR_THREADS, "on " + ccx_env(OUR_THREADS)[1])
            if isinstance(rs[-1], RuntimeError):
                if one is None:
                    raise rs[-1]
                last = [line.strip() for line in str(rs[-1]).splitlines() if "ERROR" in line]
                print(f"   ccx {words}: stopped, {last[0] if last else str(rs[-1])[:200]}")
                continue
            cw, cp = Spread(r["solve_s"] for r in rs), Spread(r["peak_mb"] for r in rs)
            if one is None:  # one thread comes first: the answer the others are held to
                one = rs[-1]
            same = np.allclose(rs[-1]["force"], one["force"], rtol=1e-6, atol=0)
            print(f"   ccx {words}: {cw} s, {cp.format(1)} MB, {rs[-1]['iterations']} "
                  f"iterations; end forces {'the same as' if same else 'DIFFER from'} one thread's")
            if same and name != TIGHT and (best is None or cw.median < best[1].median):
                best = (threads, cw, cp, rs[-1])
        threads, cw, cp, c = best
        c1 = Spread(r["solve_s"] for r in turns.values("ccx, one core"))
        print(f"   ours / ccx (on {threads} thread(s), its fastest same answer): time {wall.median / cw.median:.2f}, "
              f"memory {peak.median / cp.median:.2f}; on one core each: time {one_wall.median / c1.median:.2f}")
    print(f"   {'factor':>6} {'ours force kN':>14}" + (f" {'ccx force kN':>13} {'diff %':>7}" if c else ""))
    for k, f in enumerate(o["force"]):
        line = f"   {(k + 1) / n:>6.2f} {f / 1e3:>14.4f}"
        if c and k < len(c["force"]):
            line += f" {c['force'][k] / 1e3:>13.4f} {100 * (f - c['force'][k]) / c['force'][k]:>7.3f}"
        print(line)
    rows = [("max von Mises MPa", vm.max() / 1e6, None), ("max eq. plastic strain", pe.max(), None),
            ("cells yielded", float((pe > 0).sum()), None)]
    if c:
        cvm, cpe = np.array(c["von_mises"]), np.array(c["peeq"])
        rows = [(rows[0][0], rows[0][1], cvm.max() / 1e6), (rows[1][0], rows[1][1], cpe.max()),
                (rows[2][0], rows[2][1], float((cpe > 1e-12).sum()))]
        rel_vm = np.linalg.norm(vm - cvm) / np.linalg.norm(cvm)
        rel_pe = np.linalg.norm(pe - cpe) / max(np.linalg.norm(cpe), 1e-300)
    for name, a, b in rows:
        print(f"   {name:<24} ours {a:>12.6g}" + (f"   ccx {b:>12.6g}" if b is not None else ""))
    if c:
        print(f"   cell fields, relative L2 difference: von Mises {100 * rel_vm:.3f} %, "
              f"eq. plastic strain {100 * rel_pe:.3f} %")
    if case == "bar":
        print("   exact: 252.08 MPa, eq. plastic strain 0.002740, force "
              f"{252.08e6 * BAR[1] * BAR[2] / 1e3:.4f} kN")


TUBE_GEO = """SetFactory("OpenCASCADE");
Disk(1) = {{0, 0, 0, 0.2, 0.2}};
Disk(2) = {{0, 0, 0, 0.1, 0.1}};
Rectangle(3) = {{0, 0, 0, 0.3, 0.3}};
BooleanDifference{{ Surface{{1}}; Delete; }}{{ Surface{{2}}; Delete; }}
BooleanIntersection{{ Surface{{1}}; Delete; }}{{ Surface{{3}}; Delete; }}
e = 1e-6;
Physical Curve("xaxis") = Curve In BoundingBox{{-e, -e, -e, 1, e, e}};
Physical Curve("yaxis") = Curve In BoundingBox{{-e, -e, -e, e, 1, e}};
Physical Curve("inner") = Curve In BoundingBox{{-e, -e, -e, 0.1 + e, 0.1 + e, e}};
Physical Curve("outer") = Curve{{:}};
Physical Curve("outer") -= {{Curve In BoundingBox{{-e, -e, -e, 0.1 + e, 0.1 + e, e}}}};
Physical Curve("outer") -= {{Curve In BoundingBox{{-e, -e, -e, 1, e, e}}}};
Physical Curve("outer") -= {{Curve In BoundingBox{{-e, -e, -e, e, 1, e}}}};
Physical Surface("domain") = {{1}};
Mesh.RecombineAll = 1; Mesh.ElementOrder = 2; Mesh.SecondOrderIncomplete = 0;
Mesh.MeshSizeMin = {h!r}; Mesh.MeshSizeMax = {h!r};
"""


def tube_case(element, arg):
    """Child process: the tube's limit pressure on one element type, printed as JSON."""
    import shutil
    import subprocess
    import tempfile
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "kelmora"))
    from elasticity_support import tube_mesh
    from kelmora.model import Elasticity, Mesh
    import numpy as np
    with tempfile.TemporaryDirectory(prefix="kelbench_tube_") as tmp:
        if element == "quad9-free":
            with open(os.path.join(tmp, "tube.geo"), "w") as f:
                f.write(TUBE_GEO.format(h=float(arg)))
            subprocess.run([shutil.which("gmsh"), "tube.geo", "-2", "-format", "msh22", "-o", "tube.msh"], cwd=tmp,
                           check=True, capture_output=True)
            mesh = Mesh.read(os.path.join(tmp, "tube.msh"))
        else:
            from pathlib import Path
            nr, nt = (int(v) for v in arg.split("x"))
            mesh = tube_mesh(Path(tmp) / "tube.msh", element, 0.1, 0.2, nr, nt)
    limit = 2 / np.sqrt(3.0) * SY * np.log(2.0)

    def model(p):
        if mesh.dim == 3:
            s = Elasticity(mesh, E, NU)
            s.fix("back", z=0.0)
            s.fix("front", z=0.0)
        else:
            s = Elasticity(mesh, E, NU, model="plane_strain")
        s.fix("xaxis", y=0.0)
        s.fix("yaxis", x=0.0)
        s.traction("inner", lambda x, y, z: [p * x / np.hypot(x, y), p * y / np.hypot(x, y), 0.0])
        return s

    import warnings
    s = model(0.3 * limit)
    lin = s.solve().u
    elastic = np.abs(s.plastic(SY, [1.0]).u - lin).max() / np.abs(lin).max()
    s = model(1.2 * limit)
    steps = [0.1 * k for k in range(1, 8)] + [0.7 + 0.005 * k for k in range(1, 61)]
    t0 = time.perf_counter()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        r = s.plastic(SY, steps)
    elapsed = time.perf_counter() - t0
    import json
    print(json.dumps({"cells": mesh.n_cells, "dof": mesh.dim * mesh.n_nodes, "reached": 1.2 * r.load_factors[-1],
                      "converged": r.converged, "collapse": r.collapse, "bore_mm": float(np.abs(r.u).max() * 1e3),
                      "elastic": float(elastic), "solve_s": elapsed}))


def tube_table():
    import shutil
    import subprocess
    print("-- thick tube under internal pressure, perfectly plastic: pressure reached / Hill's limit")
    print(f"   {'element':<11} {'mesh':>9} {'cells':>6} {'dof':>6} {'reached':>8} {'bore mm':>8} "
          f"{'plastic vs linear (elastic)':>28} {'s':>6}")
    for element, arg in (("quad4", "12x16"), ("quad9", "6x8"), ("quad9-free", "0.012"), ("tri6", "6x8"),
                         ("hex8", "12x16"), ("tet10", "6x8")):
        if element == "quad9-free" and not shutil.which("gmsh"):
            print("   quad9-free: gmsh is not installed")
            continue
        out = subprocess.run([sys.executable, __file__, "--child", "tube", element, arg], capture_output=True,
                             text=True, check=True)
        import json
        o = json.loads(out.stdout.strip().splitlines()[-1])
        flag = "" if abs(o["reached"] - 1) <= 0.02 and o["collapse"] else "  OFF TARGET"
        # At the limit load the bore is not determined: the run says collapse instead.
        bore = "collapse" if o["collapse"] else f"{o['bore_mm']:.3f}"
        print(f"   {element:<11} {arg:>9} {o['cells']:>6} {o['dof']:>6} {o['reached']:>8.4f} {bore:>8} "
              f"{o['elastic']:>28.1e} {o['solve_s']:>6.2f}{flag}", flush=True)


def main():
    global RUNS
    if sys.argv[1:2] == ["--child"]:  # before argparse, which a child does not need
        if sys.argv[2] == "tube":
            tube_case(*sys.argv[3:5])
        else:
            ours(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5])
        return
    import argparse
    import shutil
    import tempfile
    ap = argparse.ArgumentParser()
    ap.add_argument("--bar", default="50x10x10", help="hex8 cells along the bar, NXxNYxNZ")
    ap.add_argument("--plate-size", type=float, default=2.5e-3, help="mesh size away from the notch (m)")
    ap.add_argument("--steps", type=int, default=10)
    ap.add_argument("--runs", type=int, default=RUNS)
    ap.add_argument("--core", help="the processor of the one-core runs (default: the one idle the longest)")
    args = ap.parse_args()
    RUNS = args.runs
    tube_table()
    ccx_path = shutil.which("ccx")
    if ccx_path is None:
        print("CalculiX (ccx) is not installed: only our solve is run")
    core = args.core or quietest_core()
    compare(f"bar {args.bar} hex8", "bar", args.bar, args.steps, ccx_path, core)
    with tempfile.TemporaryDirectory(prefix="kelbench_plate_") as tmp:
        msh = plate_mesh(tmp, args.plate_size)
        if msh is None:
            print("gmsh is not installed: no notched plate")
            return
        compare(f"notched plate, tet10, size {args.plate_size:g} m", "plate", msh, args.steps, ccx_path, core)


if __name__ == "__main__":
    main()
