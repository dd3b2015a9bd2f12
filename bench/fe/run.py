"""Static solve of a 3D tet10 cantilever with kelmora.Elasticity against CalculiX (ccx) on the
same mesh, the same clamped end and the same consistent end load: wall time, peak memory and
the tip deflections (which must agree within 0.5 %). Ours also gives the assembly time alone
(timed on the same mesh held at every node, where a second solve reuses the matrix). With
--modes N, the N lowest natural frequencies of the clamped beam are timed and compared too
(ccx's *FREQUENCY step, which also solves with SPOOLES).

    python3 bench/fe/run.py [--sizes 100k,500k,1.5M] [--ccx-threads N] [--method auto]

Each run (ours and ccx's) is a child process of its own, so that its peak memory is its own.
CalculiX runs as a user runs it on this machine: SPOOLES on 8 threads (OMP_NUM_THREADS and
CCX_NPROC_EQUATION_SOLVER), the threads ours uses at most; its tip deflection is the same
as on one thread (ccx 2.20 from Debian 12). --ccx-threads 1 times it on one thread."""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

L, B, H, FORCE, E, NU, RHO = 1.0, 0.2, 0.1, 1000.0, 200e9, 0.3, 7850.0
SIZES = {"100k": (60, 12, 6), "500k": (100, 20, 10), "1.5M": (144, 28, 14)}
# Gmsh's tet10 lists the edges 0-1, 1-2, 2-0, 0-3, 2-3, 1-3; CalculiX's C3D10 ends with 1-3, 2-3.
CCX_ORDER = [0, 1, 2, 3, 4, 5, 6, 7, 9, 8]


def divisions(name):
    """Cells along x, y, z of a size name ("500k") or of a text such as "10x2x2"."""
    return SIZES[name] if name in SIZES else tuple(int(v) for v in name.split("x"))


def mesh_of(n):
    from kelmora.model import Mesh
    return Mesh.cuboid(L, B, H, *n, "tet10")


def tip_node(mesh):
    return int(np.argmin(np.linalg.norm(mesh.nodes - [L, B / 2, H / 2], axis=1)))


def peak_mb():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
    return float("nan")


def ours_modal(n, method, modes):
    """Child process: our natural frequencies, printed as JSON."""
    from kelmora import memory
    from kelmora.model import Elasticity
    mesh = mesh_of(n)
    s = Elasticity(mesh, E, NU, density=RHO)
    s.solver(method=method, direct_mb=memory.direct_budget_mb(), amg_mb=memory.amg_budget_mb())
    s.clamp("left")
    t0 = time.perf_counter()
    r = s.modal(modes)
    print(json.dumps({"dof": 3 * mesh.n_nodes, "solve_s": time.perf_counter() - t0,
                      "freq": [float(f) for f in r.frequencies], "peak_mb": peak_mb()}))


def ours(n, method):
    """Child process: our solve, printed as JSON."""
    from kelmora import memory
    from kelmora.model import Elasticity
    t0 = time.perf_counter()
    mesh = mesh_of(n)
    t_mesh = time.perf_counter() - t0
    s = Elasticity(mesh, E, NU)
    s.solver(method=method, direct_mb=memory.direct_budget_mb(), amg_mb=memory.amg_budget_mb())
    s.clamp("left")
    s.traction("right", [0.0, -FORCE / (B * H), 0.0])
    t0 = time.perf_counter()
    r = s.solve()
    t_solve = time.perf_counter() - t0
    peak = peak_mb()
    del s
    # Assembly alone: a model held at every node solves nothing; its second solve reuses the
    # stiffness matrix, so the difference of the two is the assembly.
    held = Elasticity(mesh, E, NU)
    held.clamp("domain")
    t0 = time.perf_counter()
    held.solve()
    t_held = time.perf_counter() - t0
    t0 = time.perf_counter()
    held.solve()
    t_assembly = t_held - (time.perf_counter() - t0)
    print(json.dumps({"dof": 3 * mesh.n_nodes, "cells": mesh.n_cells, "mesh_s": t_mesh, "solve_s": t_solve,
                      "assembly_s": t_assembly, "iterations": r.iterations,
                      "tip": float(r.u[tip_node(mesh), 1]), "peak_mb": peak}))


def write_ccx_modal(path, mesh, modes):
    """The clamped beam's natural frequencies as CalculiX input."""
    (conn, _ids), = [v for k, v in mesh.cells_by_type().items() if k == "tet10"]
    with open(path, "w") as out:
        out.write("*NODE, NSET=NALL\n")
        out.writelines(f"{i + 1}, {x!r}, {y!r}, {z!r}\n" for i, (x, y, z) in enumerate(mesh.nodes))
        out.write("*ELEMENT, TYPE=C3D10, ELSET=EALL\n")
        out.writelines(f"{e + 1}, " + ", ".join(str(int(v) + 1) for v in row[CCX_ORDER]) + "\n"
                       for e, row in enumerate(conn))
        out.write("*NSET, NSET=FIX\n")
        out.writelines(f"{int(v) + 1},\n" for v in mesh.node_set("left"))
        out.write("*BOUNDARY\nFIX, 1, 3\n*MATERIAL, NAME=STEEL\n*ELASTIC\n"
                  f"{E!r}, {NU!r}\n*DENSITY\n{RHO!r}\n*SOLID SECTION, ELSET=EALL, MATERIAL=STEEL\n"
                  f"*STEP\n*FREQUENCY, SOLVER=SPOOLES\n{modes}\n*END STEP\n")


def ccx_frequencies(folder):
    text = open(os.path.join(folder, "beam.dat")).read()
    block = text.split("E I G E N V A L U E   O U T P U T")[-1].split("P A R T I C I P A T I O N")[0]
    rows = re.findall(r"^\s*\d+\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s*$", block, re.M)
    return [float(r[2]) for r in rows]  # cycles per time


def write_ccx(path, mesh):
    """The same model as CalculiX input: nodal loads consistent with the uniform end traction."""
    (conn, _ids), = [v for k, v in mesh.cells_by_type().items() if k == "tet10"]
    nodes = mesh.nodes
    left = mesh.node_set("left")
    loads = np.zeros(mesh.n_nodes)
    t = -FORCE / (B * H)
    for kind, facets in mesh.facets("right").items():
        assert kind == "tri6"
        for f in facets:
            a, b, c = nodes[f[:3]]
            area = 0.5 * np.linalg.norm(np.cross(b - a, c - a))
            loads[f[3:]] += t * area / 3  # corners of a quadratic triangle take none
    with open(path, "w") as out:
        out.write("*NODE, NSET=NALL\n")
        out.writelines(f"{i + 1}, {x!r}, {y!r}, {z!r}\n" for i, (x, y, z) in enumerate(nodes))
        out.write("*ELEMENT, TYPE=C3D10, ELSET=EALL\n")
        out.writelines(f"{e + 1}, " + ", ".join(str(int(v) + 1) for v in row[CCX_ORDER]) + "\n"
                       for e, row in enumerate(conn))
        out.write("*NSET, NSET=FIX\n")
        out.writelines(f"{int(v) + 1},\n" for v in left)
        out.write(f"*NSET, NSET=TIP\n{tip_node(mesh) + 1},\n")
        out.write("*BOUNDARY\nFIX, 1, 3\n*MATERIAL, NAME=STEEL\n*ELASTIC\n"
                  f"{E!r}, {NU!r}\n*SOLID SECTION, ELSET=EALL, MATERIAL=STEEL\n"
                  "*STEP\n*STATIC, SOLVER=SPOOLES\n*CLOAD\n")
        out.writelines(f"{i + 1}, 2, {loads[i]!r}\n" for i in np.nonzero(loads)[0])
        out.write("*NODE PRINT, NSET=TIP\nU\n*END STEP\n")


def ccx(ccx_path, folder, threads, modal=False):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads), CCX_NPROC_EQUATION_SOLVER=str(threads))
    t0 = time.perf_counter()
    p = subprocess.Popen([ccx_path, "-i", "beam"], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    _pid, status, usage = os.wait4(p.pid, 0)
    elapsed = time.perf_counter() - t0
    if status != 0:
        raise RuntimeError("ccx failed: " + p.stderr.read().decode(errors="replace")[-2000:])
    if modal:
        return {"solve_s": elapsed, "peak_mb": usage.ru_maxrss / 1024, "freq": ccx_frequencies(folder)}
    text = open(os.path.join(folder, "beam.dat")).read()
    rows = re.findall(r"^\s*\d+\s+(\S+)\s+(\S+)\s+(\S+)\s*$", text.split("displacements")[-1], re.M)
    return {"solve_s": elapsed, "peak_mb": usage.ru_maxrss / 1024, "tip": float(rows[0][1])}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="100k,500k", help="names of SIZES or NXxNYxNZ, comma-separated")
    ap.add_argument("--ccx-threads", type=int, default=8)
    ap.add_argument("--method", default="auto", help="our equation solver: auto, direct or iterative")
    ap.add_argument("--modes", type=int, default=0, help="also time this many natural frequencies")
    ap.add_argument("--modal-sizes", default="100k", help="sizes of the natural-frequency comparison")
    ap.add_argument("--child", help=argparse.SUPPRESS)
    ap.add_argument("--child-modal", type=int, default=0, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        if args.child_modal:
            ours_modal(divisions(args.child), args.method, args.child_modal)
        else:
            ours(divisions(args.child), args.method)
        return
    ccx_path = shutil.which("ccx")
    if ccx_path is None:
        print("CalculiX (ccx) is not installed: only our solve is timed")
    print(f"3D cantilever {L} x {B} x {H} m, tet10, end load {FORCE} N; ccx with SPOOLES, "
          f"{args.ccx_threads} thread(s)")
    head = (f"{'size':>6} {'dof':>9} {'ours s':>8} {'asm s':>7} {'ours MB':>8} {'ccx s':>8} {'ccx MB':>8} "
            f"{'time':>6} {'mem':>6} {'ours tip mm':>12} {'ccx tip mm':>11} {'diff %':>7}")
    print(head)
    for name in args.sizes.split(","):
        out = subprocess.run([sys.executable, __file__, "--child", name, "--method", args.method],
                             capture_output=True, text=True, check=True)
        o = json.loads(out.stdout.strip().splitlines()[-1])
        line = (f"{name:>6} {o['dof']:>9} {o['solve_s']:>8.2f} {o['assembly_s']:>7.2f} {o['peak_mb']:>8.0f}")
        if ccx_path:
            with tempfile.TemporaryDirectory(prefix="kelbench_ccx_") as tmp:
                write_ccx(os.path.join(tmp, "beam.inp"), mesh_of(divisions(name)))
                c = ccx(ccx_path, tmp, args.ccx_threads)
            diff = 100 * (o["tip"] - c["tip"]) / c["tip"]
            line += (f" {c['solve_s']:>8.2f} {c['peak_mb']:>8.0f} {o['solve_s'] / c['solve_s']:>6.2f}"
                     f" {o['peak_mb'] / c['peak_mb']:>6.2f} {o['tip'] * 1e3:>12.5f} {c['tip'] * 1e3:>11.5f}"
                     f" {diff:>7.3f}")
            if abs(diff) > 0.5:
                line += "  DISAGREE"
        else:
            line += f" {'':>8} {'':>8} {'':>6} {'':>6} {o['tip'] * 1e3:>12.5f}"
        print(line + (f"  (ours: CG, {o['iterations']} iterations)" if o["iterations"] else ""), flush=True)
    if args.modes:
        modal_table(args, ccx_path)


def modal_table(args, ccx_path):
    print(f"\nNatural frequencies of the clamped beam, {args.modes} modes (density {RHO} kg/m3)")
    print(f"{'size':>6} {'dof':>9} {'ours s':>8} {'ccx s':>8} {'time':>6} {'largest freq. diff %':>21}")
    for name in args.modal_sizes.split(","):
        out = subprocess.run([sys.executable, __file__, "--child", name, "--method", args.method,
                              "--child-modal", str(args.modes)], capture_output=True, text=True, check=True)
        o = json.loads(out.stdout.strip().splitlines()[-1])
        line = f"{name:>6} {o['dof']:>9} {o['solve_s']:>8.2f}"
        if ccx_path:
            with tempfile.TemporaryDirectory(prefix="kelbench_ccx_") as tmp:
                write_ccx_modal(os.path.join(tmp, "beam.inp"), mesh_of(divisions(name)), args.modes)
                c = ccx(ccx_path, tmp, args.ccx_threads, modal=True)
            k = min(len(c["freq"]), len(o["freq"]))
            diff = max(abs(a - b) / b for a, b in zip(o["freq"][:k], c["freq"][:k])) * 100 if k else float("nan")
            line += f" {c['solve_s']:>8.2f} {o['solve_s'] / c['solve_s']:>6.2f} {diff:>21.4f}"
        print(line, flush=True)


if __name__ == "__main__":
    main()
