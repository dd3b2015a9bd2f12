"""Static solve of a tet4 cantilever above and at a Poisson's ratio of 0.4, where linear
tetrahedra split their volume change (the cells keep part of it, the rest is averaged at the
nodes, which couples every node with those two cells away): the same mesh, load and supports at
nu 0.4 (no split, the plain element) and at nu 0.45, each a whole process from its start to its
end (importing the package, making the mesh, solving, printing the tip deflection) under GNU
time, taking turns round by round. Printed: medians of --runs rounds (min-max) of the wall time
and peak memory of each, our solve() alone beside, the ratios of nu 0.45 to nu 0.4, the
iterations of the split solve and the tip deflections.

    python3 bench/fe_volume/run.py [--sizes 37k,118k] [--runs 5] [--threads 4] [--before DIR]

With --before DIR (the python folder of another build, e.g. one that assembles the nodal term),
that build's runs take their turns beside, at both ratios, and the tips of the two builds must
agree within 1e-8 (the discrete answer is the same; the split solve's iterations stop at a
relative residual of 1e-10). The runs use --threads threads (KELMORA_THREADS), 4 by default."""
import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import Spread, peak_mb, take_turns, timed_process  # noqa: E402

L, B, H, FORCE, E = 1.0, 0.2, 0.1, 1000.0, 200e9
# Cells along x, y, z: 37,023 and 117,975 unknowns.
SIZES = {"37k": (80, 16, 8), "118k": (120, 24, 12), "225k": (150, 30, 15)}
RATIOS = (0.4, 0.45)


def child(name, nu):
    """One solve in this process, printed as JSON."""
    import numpy as np
    from kelmora import memory
    from kelmora.model import Elasticity, Mesh
    mesh = Mesh.cuboid(L, B, H, *SIZES[name], "tet4")
    s = Elasticity(mesh, E, nu)
    s.solver(method="direct", direct_mb=memory.direct_budget_mb())
    s.clamp("left")
    s.traction("right", [0.0, -FORCE / (B * H), 0.0])
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the bar bends, which tet4 carries too stiffly: said
        t0 = time.perf_counter()
        r = s.solve()
        solve_s = time.perf_counter() - t0
    tip = int(np.argmin(np.linalg.norm(mesh.nodes - [L, B / 2, H / 2], axis=1)))
    out = {"dof": 3 * mesh.n_nodes, "solve_s": solve_s, "iterations": r.iterations, "tip": float(r.u[tip, 1]),
           "peak_mb": peak_mb()}
    print(json.dumps(out))


def run(name, nu, threads, python=None):
    cmd = [sys.executable, os.path.abspath(__file__), "--child", name, "--nu", str(nu)]
    env = dict(os.environ, KELMORA_THREADS=str(threads))
    if python:
        env["PYTHONPATH"] = os.path.abspath(python)
    wall, peak, out = timed_process(cmd, env=env)
    return wall, peak, json.loads(out.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="37k,118k")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--before", help="the python folder of another build, whose runs take their turns beside")
    ap.add_argument("--child", help=argparse.SUPPRESS)
    ap.add_argument("--nu", type=float, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        return child(args.child, args.nu)
    builds = {"": None}
    if args.before:
        builds[", before"] = args.before
    print(f"tet4 cantilever {L} x {B} x {H} m, clamped, end load {FORCE} N, direct solve on {args.threads} threads; "
          f"whole processes under GNU time, medians of {args.runs} rounds (min-max)")
    for name in args.sizes.split(","):
        sides = {f"nu {nu}{tag}": (lambda nu=nu, py=py: run(name, nu, args.threads, py))
                 for tag, py in builds.items() for nu in RATIOS}
        turns = take_turns(sides, args.runs)
        first = next(iter(turns.out.values()))[0][2]
        print(f"\n{name}: {first['dof']} unknowns; {turns.load()}")
        wall = {k: Spread(r[0] for r in rs) for k, rs in turns.out.items()}
        peak = {k: Spread(r[1] for r in rs) for k, rs in turns.out.items()}
        solve = {k: Spread(r[2]["solve_s"] for r in rs) for k, rs in turns.out.items()}
        for k, rs in turns.out.items():
            print(f"  {k:<18} wall {wall[k].format(2)} s   solve() {solve[k].format(2)} s   "
                  f"peak {peak[k].format(0)} MB   iterations {rs[0][2]['iterations']}   tip {rs[0][2]['tip']:.10e}")
        for tag in builds:
            a, b = f"nu {RATIOS[1]}{tag}", f"nu {RATIOS[0]}{tag}"
            print(f"  nu {RATIOS[1]} / nu {RATIOS[0]}{tag}: time {wall[a].median / wall[b].median:.2f}x, "
                  f"memory {peak[a].median / peak[b].median:.2f}x")
        if args.before:
            for nu in RATIOS:
                ours, theirs = (turns.out[f"nu {nu}{tag}"][0][2]["tip"] for tag in builds)
                gap = abs(ours - theirs) / abs(theirs)
                print(f"  nu {nu}: tip {ours:.10e}, before {theirs:.10e} (relative difference {gap:.1e})")
                if gap > 1e-8:
                    raise SystemExit(f"the tips at nu {nu} differ by {gap:.1e}")

if __name__ == "__main__":
    main()
