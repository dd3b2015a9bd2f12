"""Beams and shells of kelmora.Structure beside CalculiX (ccx), on the same meshes:

- cantilever: a steel bar 1 m long, 0.1 m high and 0.05 m wide, a 10 kN tip load along its
  height; exact tip deflection P L^3 / 3EI + P L / kGA (k = 5/6). Ours with 1 and 10 members,
  CalculiX with B31 beams (which it expands into C3D8I solids) on 1, 10 and 100 elements;
- frame: a space frame tower of rectangular bars (1 m bays, NX x NY x NZ bays, about 1,700
  members), clamped at its foot and pushed sideways at its top: the top drift and the 10
  lowest natural frequencies (no closed form: the two programs are compared). CalculiX
  expands each B31 element into a solid brick, and the bricks of the bars meeting at a joint
  are tied rigidly over one element's length: its answer approaches ours only as the bars
  are split (drift 10 % low at 4 elements a bar, 4 % at 8, 1.9 % at 16, 1.2 % at 32). It runs at 4 to 32 elements a bar, and the table gives each answer beside its
  time and the answer extrapolated from the two finest (error proportional to the element
  length); ours runs with one element a bar;
- plate: a simply supported steel plate, a / t = 100, uniform pressure, on n x n shells (S4
  in CalculiX): centre deflection against Navier's series, 0.0040624 q a^4 / D for the thin
  plate (0.00406 in Timoshenko's table), and the same series with the transverse shear of a
  plate of this thickness (0.05 % more), to which both elements converge. The sides are held
  as the thin plate's are: no deflection and no slope along them (the rotation about each
  side's own direction held). Held in deflection alone, a shear-deformable plate bends
  within a boundary layer about as wide as it is thick, and converges to a value O(t / a)
  above the series (0.9 % here): the error then grows under refinement.

Errors are against the closed forms. Both sides are timed over the same span, the whole
process from its start to its end: ours a Python process that imports the package, builds the
model, solves and prints the answer; CalculiX the ccx process, reading its input and writing
its output. The frame's static and natural-frequency runs are a process each on both sides.
All the runs of a case take turns, round by round in alternating order, each also pinned to
one core with one thread (the processor idle the longest at the start, or --core). Times are
medians of --runs rounds with min and max, with the machine's load while they ran beside.

    python3 bench/structure/run.py [--frame 6x6x12] [--divisions 4,8,16,32] [--plates 64,256]
                                   [--ccx-threads 8] [--runs 5] [--core C]

CalculiX runs as a user runs it on this machine for its fastest same answer: 8 threads
(OMP_NUM_THREADS and CCX_NPROC_*), the threads ours uses at most.
"""
import argparse
import json
import math
import os
import re
import shutil
import sys
import tempfile

import numpy as np

E, NU, RHO = 210e9, 0.3, 7850.0
G = E / (2 * (1 + NU))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "build", "python"))

import kelmora as kx  # noqa: E402

sys.path.insert(0, os.path.join(ROOT, "bench"))
from timing import (OUR_THREADS, Spread, ccx_env, on_core, one_core_words, one_thread_env,  # noqa: E402
                    quietest_core, take_turns, timed_process)

RUNS = 5
CORE = []  # the processor of the one-core runs


def ours_run(case, *params, one_core=False):
    """A run() of our case in a whole process of its own (pinned to the one core with one thread
    when one_core): (wall, its answer)."""
    cmd, env = [sys.executable, os.path.abspath(__file__), "--ours", case, *map(str, params)], None
    if one_core:
        cmd, env = on_core(cmd, CORE[0]), one_thread_env()

    def run():
        wall, _peak, out = timed_process(cmd, env=env)
        return wall, json.loads(out.strip().splitlines()[-1])
    return run


def in_turns(rows):
    """The runs of a case taking turns: rows is {key: (run on the default threads, run on one
    core)}, each run() giving (wall, answer). Returns {key: (wall Spread, one-core wall Spread,
    the last answer)} and the Turns."""
    sides = {}
    for key, (default, one) in rows.items():
        sides[(key, "default")] = default
        sides[(key, "one core")] = one
    turns = take_turns(sides, RUNS)
    return {key: (Spread(r[0] for r in turns.values((key, "default"))),
                  Spread(r[0] for r in turns.values((key, "one core"))),
                  turns.values((key, "default"))[-1][1]) for key in rows}, turns


def said(turns):
    return f"{turns.order.split(' (first')[0]}; {turns.load()}"


# ---- CalculiX -------------------------------------------------------------------------------

class CcxJob:
    """A CalculiX input in a folder of its own, for runs of the ccx process on it."""

    def __init__(self, text):
        self.tmp = tempfile.TemporaryDirectory(prefix="kelbench_ccx_")
        with open(os.path.join(self.tmp.name, "job.inp"), "w") as f:
            f.write(text)

    def run(self, threads, one_core=False):
        """A run() of ccx on threads (or pinned to the one core with one thread): (wall, .dat text)."""
        ccx = shutil.which("ccx")
        env, _ = ccx_env(threads)
        cmd = [ccx, "-i", "job"]
        if one_core:
            cmd, env = on_core(cmd, CORE[0]), one_thread_env(env)

        def run():
            wall, _peak, _out = timed_process(cmd, cwd=self.tmp.name, env=env)
            path = os.path.join(self.tmp.name, "job.dat")
            if not os.path.exists(path):
                raise RuntimeError("ccx wrote no results")
            return wall, open(path).read()
        return run

    def sides(self, threads):
        return self.run(threads), self.run(threads, True)


def ccx_displacements(dat):
    """{node: (ux, uy, uz)} of the last displacement table of a .dat file."""
    block = dat.split("displacements (vx,vy,vz)")[-1]
    return {int(n): (float(a), float(b), float(c))
            for n, a, b, c in re.findall(r"^\s*(\d+)\s+(\S+)\s+(\S+)\s+(\S+)\s*$", block, re.M)}


def ccx_frequencies(dat):
    block = dat.split("E I G E N V A L U E   O U T P U T")[1].split("P A R T I C I P A T I O N")[0]
    rows = re.findall(r"^\s*\d+\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)\s*$", block, re.M)
    return [float(r[2]) for r in rows]


def nodes_text(xyz):
    return "*NODE, NSET=NALL\n" + "".join(f"{i + 1}, {x!r}, {y!r}, {z!r}\n" for i, (x, y, z) in enumerate(xyz))


MATERIAL = f"*MATERIAL, NAME=STEEL\n*ELASTIC\n{E!r}, {NU!r}\n*DENSITY\n{RHO!r}\n"


# ---- cases ----------------------------------------------------------------------------------

def cantilever(threads):
    L, h, b, P = 1.0, 0.1, 0.05, 1e4
    sec = kx.BeamSection.rectangle(h, b)
    exact = P * L ** 3 / (3 * E * sec.iz) + P * L / (5 / 6 * G * sec.area)
    runs, jobs = {}, []
    for n in (1, 10):
        runs[("ours", n)] = (ours_run("cantilever", n), ours_run("cantilever", n, one_core=True))
    if shutil.which("ccx"):
        for n in (1, 10, 100):
            xyz = [(L * i / n, 0, 0) for i in range(n + 1)]
            text = (nodes_text(xyz) + "*ELEMENT, TYPE=B31, ELSET=EALL\n" +
                    "".join(f"{i + 1}, {i + 1}, {i + 2}\n" for i in range(n)) + "*BOUNDARY\n1, 1, 6\n" + MATERIAL +
                    f"*BEAM SECTION, ELSET=EALL, MATERIAL=STEEL, SECTION=RECT\n{h!r}, {b!r}\n0, 0, 1\n"
                    f"*STEP\n*STATIC\n*CLOAD\n{n + 1}, 3, {-P!r}\n*NODE PRINT, NSET=NALL\nU\n*END STEP\n")
            jobs.append(CcxJob(text))
            runs[("ccx B31", n)] = jobs[-1].sides(threads)
    got, turns = in_turns(runs)
    rows = [(who, n, out["w"] if who == "ours" else -ccx_displacements(out)[n + 1][2], wall, one)
            for (who, n), (wall, one, out) in got.items()]
    print(f"\nCantilever {L} m, {h} x {b} m, tip load {P:g} N: exact {exact * 1e3:.5f} mm")
    print(f"| {'program':<8} | {'members':>7} | {'tip mm':>9} | {'error %':>8} | {'process s, median (min-max)':>27} | "
          f"{'one core s':>23} |")
    print(f"|{'-' * 10}|{'-' * 9}|{'-' * 11}|{'-' * 10}|{'-' * 29}|{'-' * 25}|")
    for who, n, w, wall, one in rows:
        print(f"| {who:<8} | {n:>7} | {w * 1e3:>9.5f} | {100 * (w / exact - 1):>8.3f} | {wall.format(3):>27} | "
              f"{one.format(3):>23} |")
    print(said(turns))


def frame_geometry(nx, ny, nz):
    xyz = np.array([(i, j, k) for k in range(nz + 1) for j in range(ny + 1) for i in range(nx + 1)], float)
    nid = lambda i, j, k: (k * (ny + 1) + j) * (nx + 1) + i  # noqa: E731
    members = []
    for k in range(nz + 1):
        for j in range(ny + 1):
            for i in range(nx + 1):
                if i < nx:
                    members.append((nid(i, j, k), nid(i + 1, j, k), (0, 0, 1)))
                if j < ny:
                    members.append((nid(i, j, k), nid(i, j + 1, k), (0, 0, 1)))
                if k < nz:
                    members.append((nid(i, j, k), nid(i, j, k + 1), (1, 0, 0)))
    foot = [nid(i, j, 0) for j in range(ny + 1) for i in range(nx + 1)]
    top = [nid(i, j, nz) for j in range(ny + 1) for i in range(nx + 1)]
    return xyz, members, foot, top


def subdivide(xyz, members, k):
    """Each member split into k elements: the nodes (new ones after the old) and the elements."""
    pts, elems = [tuple(p) for p in xyz], []
    for n1, n2, up in members:
        ids = [n1] + [len(pts) + i for i in range(k - 1)] + [n2]
        pts += [tuple(xyz[n1] + (xyz[n2] - xyz[n1]) * i / k) for i in range(1, k)]
        elems += [(a, b, up) for a, b in zip(ids, ids[1:])]
    return np.array(pts), elems


def ours_frame(bays, what, modes=10):
    """Child: the frame's top drift (static) or its lowest frequencies (modal), as JSON."""
    nx, ny, nz = (int(v) for v in bays.split("x"))
    xyz, elems, foot, top = frame_geometry(nx, ny, nz)
    sec = kx.BeamSection.rectangle(FRAME_H, FRAME_B)
    s = kx.Structure(nodes=xyz)
    for n1, n2, up in elems:
        s.add_beam(n1, n2, sec, E, NU, RHO, up=up)
    s.fix(foot)
    for n in top:
        s.load(n, force=(FRAME_PUSH, 0, 0))
    if what == "static":
        return {"drift": float(s.solve().displacement[top[-1], 0])}
    m = s.modal(modes)
    return {"freq": [float(f) for f in m.frequency_hz], "converged": bool(m.converged)}


def ccx_frame(xyz, elems, foot, top, h, b, push, modes, threads):
    corner = top[-1]
    lines = ["*ELEMENT, TYPE=B31, ELSET=HOR\n"]
    lines += [f"{e + 1}, {n1 + 1}, {n2 + 1}\n" for e, (n1, n2, up) in enumerate(elems) if up[2]]
    lines += ["*ELEMENT, TYPE=B31, ELSET=VER\n"]
    lines += [f"{e + 1}, {n1 + 1}, {n2 + 1}\n" for e, (n1, n2, up) in enumerate(elems) if not up[2]]
    base = (nodes_text(xyz) + "".join(lines) + "*NSET, NSET=FOOT\n" + "".join(f"{n + 1},\n" for n in foot) +
            f"*NSET, NSET=TOP\n{corner + 1},\n*BOUNDARY\nFOOT, 1, 6\n" + MATERIAL +
            f"*BEAM SECTION, ELSET=HOR, MATERIAL=STEEL, SECTION=RECT\n{h!r}, {b!r}\n0, 0, 1\n"
            f"*BEAM SECTION, ELSET=VER, MATERIAL=STEEL, SECTION=RECT\n{h!r}, {b!r}\n1, 0, 0\n")
    static = (base + "*STEP\n*STATIC\n*CLOAD\n" + "".join(f"{n + 1}, 1, {push!r}\n" for n in top) +
              "*NODE PRINT, NSET=TOP\nU\n*END STEP\n")
    return CcxJob(static), CcxJob(base + f"*STEP\n*FREQUENCY\n{modes}\n*END STEP\n"), corner


FRAME_H, FRAME_B, FRAME_PUSH = 0.08, 0.06, 1e3


def frame(bays, threads, divisions, modes=10):
    nx, ny, nz = (int(v) for v in bays.split("x"))
    h, b, push = FRAME_H, FRAME_B, FRAME_PUSH
    xyz, members, foot, top = frame_geometry(nx, ny, nz)
    runs = {("ours", 1, what): (ours_run("frame", bays, what), ours_run("frame", bays, what, one_core=True))
            for what in ("static", "modal")}
    corners = {}
    if shutil.which("ccx"):
        for k in divisions:
            job_s, job_m, corners[k] = ccx_frame(*subdivide(xyz, members, k), foot, top, h, b, push, modes, threads)
            runs[("ccx B31", k, "static")] = job_s.sides(threads)
            runs[("ccx B31", k, "modal")] = job_m.sides(threads)
    got, turns = in_turns(runs)
    rows, ones = [], {}
    for who, k in dict.fromkeys((who, k) for who, k, _ in runs):
        (ts, ts1, static), (tm, tm1, modal) = got[(who, k, "static")], got[(who, k, "modal")]
        if who == "ours":
            rows.append((who, k, (static["drift"], modal["freq"], ts, tm, modal["converged"])))
        else:
            rows.append((who, k, (ccx_displacements(static)[corners[k] + 1][0], ccx_frequencies(modal), ts, tm, True)))
        ones[(who, k)] = (ts1, tm1)
    print(f"\nSpace frame {bays} bays of 1 m: {len(xyz)} joints, {len(members)} bars {h} x {b} m, "
          f"{push:g} N sideways at each top joint")
    print(f"| {'program':<8} | {'el/bar':>6} | {'top drift mm':>12} | {'from ours':>9} | {'static process s':>19} | "
          f"{'10 modes process s':>19} | {'one core: static, modes s':>25} | first three frequencies Hz |")
    print(f"|{'-' * 10}|{'-' * 8}|{'-' * 14}|{'-' * 11}|{'-' * 21}|{'-' * 21}|{'-' * 27}|{'-' * 28}|")
    ours = rows[0][2]
    for who, k, (drift, freq, ts, tm, ok) in rows:
        one = ones[(who, k)]
        print(f"| {who:<8} | {k:>6} | {drift * 1e3:>12.4f} | {100 * (drift / ours[0] - 1):>+8.2f}% | {ts.format(2):>19} | "
              f"{tm.format(2):>19} | {one[0].median:>11.2f}, {one[1].median:>11.2f} | "
              + ", ".join(f"{f:.4f}" for f in freq[:3]) + (" |" if ok else " (not converged) |"))
    print(said(turns))
    if len(rows) >= 3:
        (_, k1, r1), (_, k2, r2) = rows[-2], rows[-1]
        # Error proportional to the element length: extrapolated to zero length.
        lim = lambda a, c: (k2 * c - k1 * a) / (k2 - k1)  # noqa: E731
        drift = lim(r1[0], r2[0])
        n = min(len(r1[1]), len(r2[1]), len(ours[1]))
        freq = [lim(a, c) for a, c in zip(r1[1][:n], r2[1][:n])]
        diff = [100 * (o / f - 1) for o, f in zip(ours[1][:n], freq)]
        print(f"ccx extrapolated from {k1} and {k2} el/bar: drift {drift * 1e3:.4f} mm (ours "
              f"{100 * (ours[0] / drift - 1):+.2f} %), frequencies 1..{n}: ours "
              + ", ".join(f"{v:+.2f}" for v in diff) + " %")


def navier(a, t, q, shear):
    """Centre deflection of the simply supported square plate under q by Navier's series,
    with (shear) or without the transverse shear of a plate of thickness t (k = 5/6)."""
    D = E * t ** 3 / (12 * (1 - NU ** 2))
    G = E / (2 * (1 + NU))
    w = 0.0
    for m in range(1, 2000, 2):
        for n in range(1, 2000, 2):
            k2 = (m * math.pi / a) ** 2 + (n * math.pi / a) ** 2
            term = 16 * q / (math.pi ** 2 * m * n) / (D * k2 ** 2) * (1 + (D * k2 / (5 / 6 * G * t) if shear else 0))
            w += term * (-1) ** ((m - 1) // 2 + (n - 1) // 2)
    return w


def plate_model(n, a=1.0, q=1e3):
    t = a / 100
    s = kx.Structure()
    s.shells_from_mesh(kx.Mesh.rectangle(a, a, n, n, "quad4"), t, E, NU, pressure=q)
    xyz = s.nodes
    along_y = s.nodes_where(lambda x, y, z: min(x, a - x) < 1e-9)  # the sides x = 0 and x = a
    along_x = s.nodes_where(lambda x, y, z: min(y, a - y) < 1e-9)
    c0, c1, mid = s.nearest_node((0, 0)), s.nearest_node((a, 0)), s.nearest_node((a / 2, a / 2))
    s.fix(along_y, ["uz", "rx"]).fix(along_x, ["uz", "ry"]).fix(c0, ["ux", "uy"]).fix(c1, "uy")
    return s, t, xyz, along_y, along_x, c0, c1, mid


def plate(n, threads, a=1.0, q=1e3):
    t = a / 100
    thin, thick = navier(a, t, q, False), navier(a, t, q, True)
    runs = {"ours": (ours_run("plate", n), ours_run("plate", n, one_core=True))}
    if shutil.which("ccx"):
        s, t, xyz, along_y, along_x, c0, c1, mid = plate_model(n, a, q)
        cells = [sh[0] for sh in s._shells]
        text = (nodes_text(xyz) + "*ELEMENT, TYPE=S4, ELSET=EALL\n" +
                "".join(f"{e + 1}, " + ", ".join(str(v + 1) for v in c) + "\n" for e, c in enumerate(cells)) +
                "*NSET, NSET=ALONGY\n" + "".join(f"{v + 1},\n" for v in along_y) +
                "*NSET, NSET=ALONGX\n" + "".join(f"{v + 1},\n" for v in along_x) + f"*NSET, NSET=MID\n{mid + 1},\n"
                f"*BOUNDARY\nALONGY, 3, 4\nALONGX, 3, 3\nALONGX, 5, 5\n{c0 + 1}, 1, 2\n{c1 + 1}, 2, 2\n"
                + MATERIAL + f"*SHELL SECTION, ELSET=EALL, MATERIAL=STEEL\n{t!r}\n"
                f"*STEP\n*STATIC\n*DLOAD\nEALL, P, {-q!r}\n*NODE PRINT, NSET=MID\nU\n*END STEP\n")
        job = CcxJob(text)
        runs["ccx S4"] = job.sides(threads)
    got, turns = in_turns(runs)
    rows = [("ours", got["ours"][2]["w"], got["ours"][0], got["ours"][1])]
    if "ccx S4" in got:
        rows.append(("ccx S4", ccx_displacements(got["ccx S4"][2])[mid + 1][2], got["ccx S4"][0], got["ccx S4"][1]))
    print(f"\nSimply supported plate {n} x {n}, a / t = 100: series {thin * 1e3:.5f} mm, with shear "
          f"{thick * 1e3:.5f} mm")
    print(f"| {'program':<8} | {'centre mm':>10} | {'error %':>8} | {'vs shear %':>10} | {'process s, median (min-max)':>27} "
          f"| {'one core s':>22} |")
    print(f"|{'-' * 10}|{'-' * 12}|{'-' * 10}|{'-' * 12}|{'-' * 29}|{'-' * 24}|")
    for who, w, wall, one in rows:
        print(f"| {who:<8} | {w * 1e3:>10.5f} | {100 * (abs(w) / thin - 1):>8.3f} | {100 * (abs(w) / thick - 1):>10.3f} "
              f"| {wall.format(2):>27} | {one.format(2):>22} |")
    print(said(turns))


def ours_child(case, params):
    """The body of our whole-process runs: one case, its answer printed as JSON."""
    if case == "cantilever":
        L, h, b, P = 1.0, 0.1, 0.05, 1e4
        sec = kx.BeamSection.rectangle(h, b)
        s = kx.Structure()
        ids = s.beam_line((0, 0, 0), (L, 0, 0), int(params[0]), sec, E, NU)
        s.fix(ids[0]).load(ids[-1], force=(0, 0, -P))
        return {"w": float(-s.solve().displacement[ids[-1], 2])}
    if case == "frame":
        return ours_frame(params[0], params[1])
    s, *_rest, mid = plate_model(int(params[0]))
    return {"w": float(s.solve().displacement[mid, 2])}


def main():
    global RUNS
    ap = argparse.ArgumentParser()
    ap.add_argument("--frame", default="6x6x12", help="bays NXxNYxNZ of the space frame")
    ap.add_argument("--plates", default="64,256", help="shells per side, comma-separated")
    ap.add_argument("--ccx-threads", type=int, default=OUR_THREADS)
    ap.add_argument("--runs", type=int, default=RUNS)
    ap.add_argument("--core", help="the processor of the one-core runs (default: the one idle the longest)")
    ap.add_argument("--ours", nargs="+", help=argparse.SUPPRESS)
    ap.add_argument("--divisions", default="4,8,16,32",
                    help="B31 elements per bar of the frame for CalculiX, comma-separated, ascending")
    args = ap.parse_args()
    if args.ours:
        print(json.dumps(ours_child(args.ours[0], args.ours[1:])))
        return
    RUNS = args.runs
    CORE.append(args.core or quietest_core())
    if not shutil.which("ccx"):
        print("CalculiX (ccx) is not installed: only our runs are timed")
    print(f"ours: up to {OUR_THREADS} threads for assembly and products, one for the factorisation; "
          f"ccx: {ccx_env(args.ccx_threads)[1]}; one core: both {one_core_words(CORE[0])}; whole processes, "
          f"medians of {RUNS} rounds (min-max), the runs of each case taking turns round by round in alternating order")
    cantilever(args.ccx_threads)
    frame(args.frame, args.ccx_threads, [int(k) for k in args.divisions.split(",")])
    for n in args.plates.split(","):
        plate(int(n), args.ccx_threads)


if __name__ == "__main__":
    main()
