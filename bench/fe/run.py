"""Static solve of a 3D tet10 cantilever with kelmora.Elasticity against CalculiX (ccx) on the
same mesh, the same clamped end and the same consistent end load. Both sides are timed over
the same span, the whole process from its start to its end: ours a Python process that imports
the package, makes the mesh, solves and prints the tip deflection; ccx reading its input file,
solving and writing its output. The sides take turns, round by round: ours on its default
threads and pinned to one core with one thread, ccx on its threads and pinned likewise (the
processor idle the longest at the start, or --core). Medians of --runs rounds with min and max,
the peak resident memory of each process, the tip deflections beside (which must agree within
0.5 %), and the load of the machine while they ran. Our solve() alone is printed beside, with
the system's share of our processor time and our minor page faults up to the answer (the
fresh memory the system faulted in), as is the assembly alone (timed on
the same mesh held at every node, where a second solve reuses the matrix; with --assembly).
With --modes N, the N lowest natural frequencies of the clamped beam are timed and compared
too (ccx's *FREQUENCY step, which also solves with SPOOLES), whole process against whole
process as well.

    python3 bench/fe/run.py [--sizes 100k,500k,1.5M] [--runs 5] [--ccx-threads N] [--method auto]
                            [--assembly] [--modes N] [--core C] [--before DIR]

With --before DIR (the python folder of another build, e.g. a worktree of the branch before a
change), that build's runs of ours on its default threads take their turns beside, in the same
minutes, with the same figures of its solve() alone, as do its assembly-alone runs with
--assembly. --no-ccx leaves CalculiX out (ours against the build before alone).

CalculiX runs as a user runs it on this machine for its fastest same answer: SPOOLES on 8
threads (OMP_NUM_THREADS and CCX_NPROC_*), the threads ours uses at most; its tip deflection is
the same as on one thread (ccx 2.20 from Debian 12). --ccx-threads 1 times it on one thread."""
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import (OUR_THREADS, OURS_DEFAULT, Spread, ccx_env, load, on_core, one_core_words,  # noqa: E402
                    one_thread_env, peak_mb, quietest_core, take_turns, timed_process)

L, B, H, FORCE, E, NU, RHO = 1.0, 0.2, 0.1, 1000.0, 200e9, 0.3, 7850.0
SIZES = {"100k": (60, 12, 6), "271k": (80, 16, 8), "476k": (92, 20, 10), "500k": (100, 20, 10), "1.5M": (144, 28, 14)}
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


def system_share():
    """This process's processor time so far: the system's share of it in % and its seconds, the
    minor page faults (each a fresh page of memory, which the system faults in and clears) and
    the sleeps (the times one of its threads gave up its processor to wait in the kernel)."""
    import resource
    r = resource.getrusage(resource.RUSAGE_SELF)
    return {"system_pct": 100 * r.ru_stime / max(r.ru_utime + r.ru_stime, 1e-9), "system_s": r.ru_stime,
            "user_s": r.ru_utime, "faults": r.ru_minflt, "sleeps": r.ru_nvcsw}


def share_words(rows):
    """The system share, system seconds, faults and sleeps of runs' solve() alone, as words."""
    def median(key):
        return Spread(r.get(key, 0) for r in rows)
    return (f"system time {median('system_pct').format(1)} % of the processor time ({median('system_s').format(2)} "
            f"of {Spread(r.get('system_s', 0) + r.get('user_s', 0) for r in rows).format(1)} s), "
            f"{median('faults').median / 1e3:.0f}k minor page faults, {median('sleeps').median / 1e3:.1f}k sleeps")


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


def ours(n, method, assembly):
    """Child process: our solve, printed as JSON (with the assembly alone when asked)."""
    from kelmora import memory
    from kelmora.model import Elasticity
    mesh = mesh_of(n)
    s = Elasticity(mesh, E, NU)
    s.solver(method=method, direct_mb=memory.direct_budget_mb(), amg_mb=memory.amg_budget_mb())
    s.clamp("left")
    s.traction("right", [0.0, -FORCE / (B * H), 0.0])
    t0 = time.perf_counter()
    r = s.solve()
    t_solve = time.perf_counter() - t0
    out = {"dof": 3 * mesh.n_nodes, "cells": mesh.n_cells, "solve_s": t_solve, "iterations": r.iterations,
           "tip": float(r.u[tip_node(mesh), 1]), "peak_mb": peak_mb(), **system_share()}
    if assembly:
        del s
        # A model held at every node solves nothing; its second solve reuses the stiffness
        # matrix, so the difference of the two is the assembly.
        held = Elasticity(mesh, E, NU)
        held.clamp("domain")
        t0 = time.perf_counter()
        held.solve()
        t_held = time.perf_counter() - t0
        t0 = time.perf_counter()
        held.solve()
        out["assembly_s"] = t_held - (time.perf_counter() - t0)
    print(json.dumps(out))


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


def ccx(ccx_path, folder, threads, modal=False, core=None):
    """One whole ccx process on the input in folder (pinned to core with one thread when given):
    (wall s, peak MB, tip or frequencies)."""
    env, _ = ccx_env(threads)
    cmd = [ccx_path, "-i", "beam"]
    if core is not None:
        cmd, env = on_core(cmd, core), one_thread_env(env)
    wall, peak, _out = timed_process(cmd, cwd=folder, env=env)
    if modal:
        return wall, peak, ccx_frequencies(folder)
    text = open(os.path.join(folder, "beam.dat")).read()
    rows = re.findall(r"^\s*\d+\s+(\S+)\s+(\S+)\s+(\S+)\s*$", text.split("displacements")[-1], re.M)
    return wall, peak, float(rows[0][1])


def with_build(env, python):
    """env (os.environ when None) with the package taken from the python folder `python` when given."""
    if python is None:
        return env
    return dict(env or os.environ, PYTHONPATH=os.path.abspath(python))


def ours_run(name, args, modes=0, core=None, python=None):
    """One whole process of ours (pinned to core with one thread when given, on the build whose
    python folder is `python` when given): (wall, peak, its JSON)."""
    cmd = [sys.executable, __file__, "--child", name, "--method", args.method]
    if modes:
        cmd += ["--child-modal", str(modes)]
    env = None
    if core is not None:
        cmd, env = on_core(cmd, core), one_thread_env()
    wall, peak, out = timed_process(cmd, env=with_build(env, python))
    return wall, peak, json.loads(out.strip().splitlines()[-1])


def assembly_alone(name, args, python=None):
    """The assembly alone, in a process of its own (on the build of `python` when given), in s."""
    out = subprocess.run([sys.executable, __file__, "--child", name, "--method", args.method, "--assembly"],
                         capture_output=True, text=True, check=True, env=with_build(None, python))
    return json.loads(out.stdout.strip().splitlines()[-1])["assembly_s"]


def compare(name, args, ccx_path, core, modes=0):
    """Ours and ccx on one size taking turns, each on its default threads and pinned to one core:
    {side: (wall Spread, peak Spread, answers)} and the Turns."""
    sides = {"ours": lambda: ours_run(name, args, modes),
             "ours, one core": lambda: ours_run(name, args, modes, core)}
    if args.before:
        sides["ours, before"] = lambda: ours_run(name, args, modes, python=args.before)
    tmp = None
    if ccx_path:
        tmp = tempfile.TemporaryDirectory(prefix="kelbench_ccx_")
        mesh = mesh_of(divisions(name))
        if modes:
            write_ccx_modal(os.path.join(tmp.name, "beam.inp"), mesh, modes)
        else:
            write_ccx(os.path.join(tmp.name, "beam.inp"), mesh)
        sides["ccx"] = lambda: ccx(ccx_path, tmp.name, args.ccx_threads, bool(modes))
        sides["ccx, one core"] = lambda: ccx(ccx_path, tmp.name, 1, bool(modes), core)
    try:
        turns = take_turns(sides, args.runs)
    finally:
        if tmp is not None:
            tmp.cleanup()
    out = {k: (Spread(r[0] for r in rs), Spread(r[1] for r in rs), [r[2] for r in rs])
           for k, rs in turns.out.items()}
    return out, turns


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="100k", help="names of SIZES or NXxNYxNZ, comma-separated")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--ccx-threads", type=int, default=OUR_THREADS)
    ap.add_argument("--method", default="auto", help="our equation solver: auto, direct or iterative")
    ap.add_argument("--assembly", action="store_true", help="also time our assembly alone")
    ap.add_argument("--modes", type=int, default=0, help="also time this many natural frequencies")
    ap.add_argument("--modal-sizes", default="100k", help="sizes of the natural-frequency comparison")
    ap.add_argument("--core", help="the processor of the one-core runs (default: the one idle the longest)")
    ap.add_argument("--before", help="the python folder of another build, whose runs of ours (and assembly "
                                     "alone) take their turns beside")
    ap.add_argument("--no-ccx", action="store_true", help="leave CalculiX out")
    ap.add_argument("--child", help=argparse.SUPPRESS)
    ap.add_argument("--child-modal", type=int, default=0, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        if args.child_modal:
            ours_modal(divisions(args.child), args.method, args.child_modal)
        else:
            ours(divisions(args.child), args.method, args.assembly)
        return
    ccx_path = None if args.no_ccx else shutil.which("ccx")
    if ccx_path is None and not args.no_ccx:
        print("CalculiX (ccx) is not installed: only ours is timed")
    core = args.core or quietest_core()
    print(f"3D cantilever {L} x {B} x {H} m, tet10, end load {FORCE} N. Whole process against whole process, "
          f"median of {args.runs} rounds (min-max) in s; ours {OURS_DEFAULT}, ccx SPOOLES on "
          f"{ccx_env(args.ccx_threads)[1]}; each also {one_core_words(core)}")
    for name in args.sizes.split(","):
        got, turns = compare(name, args, ccx_path, core)
        wall, peak, rows = got["ours"]
        o = rows[-1]
        solve = Spread(r["solve_s"] for r in rows)
        one = got["ours, one core"]
        line = (f"  {name} ({o['dof']} dof): ours {wall} s (one core {one[0]} s), solve() alone {solve} s "
                f"(one core {Spread(r['solve_s'] for r in one[2])} s), peak {peak.median:.0f} MB, {share_words(rows)} "
                f"(one core {Spread(r['system_pct'] for r in one[2]).format(1)} %), tip {o['tip'] * 1e3:.6f} mm")
        if o["iterations"]:
            line += f" (CG, {o['iterations']} iterations)"
        if ccx_path:
            cw, cp, tips = got["ccx"]
            c1 = got["ccx, one core"][0]
            diff = 100 * (o["tip"] - tips[-1]) / tips[-1]
            line += (f"; ccx {cw} s (one core {c1} s), peak {cp.median:.0f} MB, tip {tips[-1] * 1e3:.6f} mm; ours / ccx: "
                     f"time {wall.median / cw.median:.2f} (one core {one[0].median / c1.median:.2f}), memory "
                     f"{peak.median / cp.median:.2f}, tip differs {diff:.3f} %")
            if abs(diff) > 0.5:
                line += "  DISAGREE"
        if args.before:
            bw, bp, brows = got["ours, before"]
            line += (f"; before: ours {bw} s, solve() alone {Spread(r['solve_s'] for r in brows)} s, peak "
                     f"{bp.median:.0f} MB, {share_words(brows)}, tip {brows[-1]['tip'] * 1e3:.6f} mm; ours / before "
                     f"{wall.median / bw.median:.2f}")
        print(line + f"; {turns.order}; {turns.load()}", flush=True)
        if args.assembly:
            sides = {"ours": lambda: assembly_alone(name, args)}
            if args.before:
                sides["before"] = lambda: assembly_alone(name, args, args.before)
            at = take_turns(sides, args.runs if args.before else 1)
            words = f"    assembly alone {Spread(at.values('ours')).format(3)} s"
            if args.before:
                words += f" (before {Spread(at.values('before')).format(3)} s; {at.order}; {at.load()})"
            print(words, flush=True)
    if args.modes:
        modal_table(args, ccx_path, core)


def modal_table(args, ccx_path, core):
    print(f"Natural frequencies of the clamped beam, {args.modes} modes (density {RHO} kg/m3), whole process, "
          f"median of {args.runs} rounds (min-max) in s; ours {OURS_DEFAULT}, ccx on "
          f"{ccx_env(args.ccx_threads)[1]}; each also {one_core_words(core)}")
    for name in args.modal_sizes.split(","):
        got, turns = compare(name, args, ccx_path, core, args.modes)
        wall, peak, rows = got["ours"]
        o = rows[-1]
        solve = Spread(r["solve_s"] for r in rows)
        one = got["ours, one core"][0]
        line = (f"  {name} ({o['dof']} dof): ours {wall} s (one core {one} s), modal() alone {solve} s, peak "
                f"{peak.median:.0f} MB, first {', '.join(f'{f:.4f}' for f in o['freq'][:3])} Hz")
        if ccx_path:
            cw, cp, freqs = got["ccx"]
            c1 = got["ccx, one core"][0]
            c = freqs[-1]
            k = min(len(c), len(o["freq"]))
            diff = max(abs(a - b) / b for a, b in zip(o["freq"][:k], c[:k])) * 100 if k else float("nan")
            line += (f"; ccx {cw} s (one core {c1} s), peak {cp.median:.0f} MB, first "
                     f"{', '.join(f'{f:.4f}' for f in c[:3])} Hz; ours / ccx time {wall.median / cw.median:.2f} "
                     f"(one core {one.median / c1.median:.2f}), largest frequency difference {diff:.4f} %")
        print(line + f"; {turns.order}; {turns.load()}", flush=True)


if __name__ == "__main__":
    main()
