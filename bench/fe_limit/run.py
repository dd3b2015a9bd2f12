"""Static solve of the tet10 cantilever of bench/fe under an address-space limit (RLIMIT_AS, as
`ulimit -v` or a batch system sets it, 2 GB by default): method "auto" against "iterative",
each a whole process started under the limit (importing the package, making the mesh,
solving, printing the tip deflection), the sides taking turns round by round. Medians of
--runs rounds with min and max, each process's peak memory, the tip deflections (which must
agree within 1e-6), the iterations each took (0: the direct solver), and what
"direct" says under the same limit, once. "auto" chose the direct solver by the computer's free
memory alone, and its factor did not fit the limit.

    python3 bench/fe_limit/run.py [--size 100k] [--limit-mb 2000] [--runs 5]"""
import argparse
import json
import os
import resource
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import Spread, blas_kernels, load, take_turns, timed_process  # noqa: E402

SIZES = {"30k": (40, 8, 4), "100k": (60, 12, 6), "271k": (80, 16, 8)}

CHILD = """import json, sys, time
from kelmora.model import Elasticity, Mesh
mesh = Mesh.cuboid(1.0, 0.2, 0.1, {nx}, {ny}, {nz}, "tet10")
s = Elasticity(mesh, 200e9, 0.3)
s.clamp("left")
s.traction("right", [0.0, -1000.0 / (0.2 * 0.1), 0.0])
s.solver(method={method!r})
try:
    r = s.solve()
except MemoryError as e:
    print(json.dumps({{"refused": str(e)}}))
    sys.exit(0)
print(json.dumps({{"tip": float(r.u[:, 1].min()), "iterations": int(r.iterations), "unknowns": 3 * mesh.n_nodes}}))
"""


def side(size, method, limit):
    code = CHILD.format(nx=size[0], ny=size[1], nz=size[2], method=method)

    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    def run():
        wall, peak, text = timed_process([sys.executable, "-c", code], preexec_fn=cap)
        return wall, peak, json.loads(text.strip().splitlines()[-1])
    return run


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", default="100k", choices=sorted(SIZES))
    ap.add_argument("--limit-mb", type=float, default=2000.0)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    size, limit = SIZES[args.size], int(args.limit_mb * 1e6)
    print(blas_kernels())
    _, _, direct = side(size, "direct", limit)()
    print(f"direct under RLIMIT_AS {args.limit_mb:.0f} MB: " + direct.get("refused", "solved"), flush=True)
    turns = take_turns({m: side(size, m, limit) for m in ("auto", "iterative")}, rounds=args.runs)
    tips = {}
    for m in ("auto", "iterative"):
        runs = turns.values(m)
        wall = Spread([r[0] for r in runs])
        peak = Spread([r[1] for r in runs])
        got = runs[-1][2]
        if "refused" in got:
            print(f"{m}: refused: {got['refused']}")
            continue
        tips[m] = got["tip"]
        print(f"{m}: {got['unknowns']} unknowns, whole process {wall.format(2)} s, peak {peak.format(0)} MB, "
              f"{got['iterations']} iterations, tip {got['tip']:.7e} m", flush=True)
    if len(tips) == 2:
        agree = abs(tips["auto"] - tips["iterative"]) <= 1e-6 * abs(tips["iterative"])
        print("tips agree within 1e-6" if agree else "TIPS DIFFER")
    print(f"{turns.order}; {turns.load()}")


if __name__ == "__main__":
    main()
