"""Runs of a tet4 cantilever above and at a Poisson's ratio of 0.4, where linear
tetrahedra split their volume change (the cells keep part of it, the rest is averaged at the
nodes, which couples every node with those two cells away): the same mesh, load and supports at
nu 0.4 (no split, the plain element) and at nu 0.45, each a whole process from its start to its
end (importing the package, making the mesh, solving, printing the tip deflection) under GNU
time, taking turns round by round. Printed: medians of --runs rounds (min-max) of the wall time
and peak memory of each, the run alone beside, the ratios of nu 0.45 to nu 0.4, the iterations
and the answers: the tip deflection of the static solve (the cantilever under its end load),
the lowest frequencies of the modal run (--modes, 8 by default), the lowest load factors of the
buckling run (the bar pressed at its end) and the tip at the last step of the transient run
(--steps Newmark steps of the end load applied at once).

    python3 bench/fe_volume/run.py [--runs-of static,modal,buckling,transient] [--sizes 37k,118k]
                                   [--runs 5] [--threads 4] [--budget-mb MB] [--before DIR]

With --budget-mb MB the runs take the solver's "auto" method under that budget of a direct factor
(by default "direct" within the memory the process may use): between the factor of the cells'
own stiffness and that of the assembled sum, a run above nu 0.4 then keeps the nodal term
unassembled, where it iterated on the assembled sum before (a modal run by block iterations
preconditioned by the cells' factor, its "iterations" those blocks).

With --before DIR (the python folder of another build, e.g. one that assembles the nodal term),
that build's runs take their turns beside, at both ratios, and the answers of the two builds
must agree within 1e-8 (the discrete answer is the same; the split solve's iterations stop at a
relative residual of 1e-10). The runs use --threads threads (KELMORA_THREADS), 4 by default."""
import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import Spread, peak_mb, take_turns, timed_process  # noqa: E402

L, B, H, FORCE, E, RHO = 1.0, 0.2, 0.1, 1000.0, 200e9, 7850.0
# Cells along x, y, z: 37,023 and 117,975 unknowns.
SIZES = {"37k": (80, 16, 8), "118k": (120, 24, 12), "225k": (150, 30, 15)}
RATIOS = (0.4, 0.45)


def child(name, nu, kind, modes, steps, budget):
    """One run in this process, printed as JSON: its answers in "values"."""
    import numpy as np
    from kelmora import memory
    from kelmora.model import Elasticity, Mesh
    mesh = Mesh.cuboid(L, B, H, *SIZES[name], "tet4")
    s = Elasticity(mesh, E, nu, density=RHO)
    if budget:
        s.solver(method="auto", direct_mb=budget)
    else:
        s.solver(method="direct", direct_mb=memory.direct_budget_mb())
    s.clamp("left")
    end = [-FORCE / (B * H), 0.0, 0.0] if kind == "buckling" else [0.0, -FORCE / (B * H), 0.0]
    s.traction("right", end)
    tip = int(np.argmin(np.linalg.norm(mesh.nodes - [L, B / 2, H / 2], axis=1)))
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the bar bends, which tet4 carries too stiffly: said
        t0 = time.perf_counter()
        if kind == "static":
            r = s.solve()
            values, iterations = [float(r.u[tip, 1])], r.iterations
        elif kind == "modal":
            r = s.modal(modes)
            values, iterations = [float(v) for v in r.frequencies], r.iterations
        elif kind == "buckling":
            r = s.buckling(4)
            values, iterations = [float(v) for v in r.load_factors], r.iterations
        else:
            # A step of a tenth of the first period of the bar's bending (about 1e-3 s).
            r = s.transient(1e-4, steps, monitor=[(tip, 1)])
            values, iterations = [float(r.history[(tip, 1)][-1])], 0
        solve_s = time.perf_counter() - t0
    out = {"dof": 3 * mesh.n_nodes, "solve_s": solve_s, "iterations": iterations, "values": values,
           "peak_mb": peak_mb()}
    print(json.dumps(out))


def run(name, nu, threads, kind, args, python=None):
    cmd = [sys.executable, os.path.abspath(__file__), "--child", name, "--nu", str(nu), "--kind", kind,
           "--modes", str(args.modes), "--steps", str(args.steps), "--budget-mb", str(args.budget_mb or 0)]
    env = dict(os.environ, KELMORA_THREADS=str(threads))
    if python:
        env["PYTHONPATH"] = os.path.abspath(python)
    wall, peak, out = timed_process(cmd, env=env)
    return wall, peak, json.loads(out.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs-of", default="static,modal,buckling,transient")
    ap.add_argument("--sizes", default="37k,118k")
    ap.add_argument("--modes", type=int, default=8)
    ap.add_argument("--steps", type=int, default=50)
    ap.add_argument("--budget-mb", type=float)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--before", help="the python folder of another build, whose runs take their turns beside")
    ap.add_argument("--child", help=argparse.SUPPRESS)
    ap.add_argument("--nu", type=float, help=argparse.SUPPRESS)
    ap.add_argument("--kind", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        return child(args.child, args.nu, args.kind, args.modes, args.steps, args.budget_mb)
    builds = {"": None}
    if args.before:
        builds[", before"] = args.before
    how = f"'auto' within {args.budget_mb:g} MB" if args.budget_mb else "direct"
    print(f"tet4 cantilever {L} x {B} x {H} m, clamped, end load {FORCE} N, {how} solves on {args.threads} threads; "
          f"whole processes under GNU time, medians of {args.runs} rounds (min-max)")
    for kind in args.runs_of.split(","):
        for name in args.sizes.split(","):
            compare(kind, name, args, builds)


def compare(kind, name, args, builds):
    sides = {f"nu {nu}{tag}": (lambda nu=nu, py=py: run(name, nu, args.threads, kind, args, py))
             for tag, py in builds.items() for nu in RATIOS}
    turns = take_turns(sides, args.runs)
    first = next(iter(turns.out.values()))[0][2]
    print(f"\n{kind}, {name}: {first['dof']} unknowns; {turns.load()}")
    wall = {k: Spread(r[0] for r in rs) for k, rs in turns.out.items()}
    peak = {k: Spread(r[1] for r in rs) for k, rs in turns.out.items()}
    solve = {k: Spread(r[2]["solve_s"] for r in rs) for k, rs in turns.out.items()}
    for k, rs in turns.out.items():
        values = " ".join(f"{v:.10g}" for v in rs[0][2]["values"])
        print(f"  {k:<18} wall {wall[k].format(2)} s   run {solve[k].format(2)} s   "
              f"peak {peak[k].format(0)} MB   iterations {rs[0][2]['iterations']}   {values}")
    for tag in builds:
        a, b = f"nu {RATIOS[1]}{tag}", f"nu {RATIOS[0]}{tag}"
        print(f"  nu {RATIOS[1]} / nu {RATIOS[0]}{tag}: time {wall[a].median / wall[b].median:.2f}x, "
              f"memory {peak[a].median / peak[b].median:.2f}x")
    if args.before:
        for nu in RATIOS:
            ours, theirs = (turns.out[f"nu {nu}{tag}"][0][2]["values"] for tag in builds)
            gap = max(abs(a - b) / abs(b) for a, b in zip(ours, theirs)) if len(ours) == len(theirs) else 1.0
            print(f"  nu {nu}: the answers of the two builds differ by {gap:.1e} at most")
            if gap > 1e-8:
                raise SystemExit(f"the answers of the {kind} run at nu {nu} differ by {gap:.1e}")

if __name__ == "__main__":
    main()
