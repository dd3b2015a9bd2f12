"""Sketch solver benchmark: kelmora.constraints.solve (with its status analysis) against
SolveSpace's solver library (libslvs), side by side on the same rectangle sketches.

Sketches of K independent rectangles (4 points, 4 lines, horizontal and vertical relations,
width, height and position dimensions), fully, under- and over-defined, plus 100 successive
drag solves of one corner. Both sides time the same span, the solve with its status (ours:
constraints.solve; SolveSpace: Slvs_Solve with calculateFaileds), both on one thread (neither
solver uses more); medians of at least 5 solves with min and max, the answers (status and
degrees of freedom) beside, the load of the machine at the end. The SolveSpace driver is
compiled here with g++ against the Debian library (bench/constraints/packages.txt); it is not
part of the build.
"""

import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import kelmora.constraints as C  # noqa: E402
from sketches import rectangles  # noqa: E402

sys.path.insert(0, os.path.dirname(HERE))
from timing import Spread, load  # noqa: E402

SIZES = [1, 10, 125, 250, 500, 1250, 2500]
VARIANTS = ["full", "under", "over"]
DRAG_SIZES = [1, 125, 250, 500, 1250, 2500]
DRAG_STEPS = 100
DRAG_RUNS = 5


def build_driver(folder):
    if not os.path.exists("/usr/include/slvs.h") or not shutil.which("g++"):
        return None
    exe = os.path.join(folder, "slvs_driver")
    cmd = ["g++", "-O2", "-o", exe, os.path.join(HERE, "slvs_driver.cpp"), "-lslvs"]
    if subprocess.run(cmd, capture_output=True).returncode != 0:
        return None
    return exe


def theirs(exe, *args):
    if exe is None:
        return None
    out = subprocess.run([exe, *map(str, args)], capture_output=True, text=True, timeout=1800)
    return json.loads(out.stdout) if out.returncode == 0 else None


def ours(k, variant, reps):
    sketch = rectangles(k, variant)
    times, st = [], None
    for _ in range(reps):
        s = copy.deepcopy(sketch)
        t = time.perf_counter()
        st = C.solve(s)
        times.append(time.perf_counter() - t)
    return Spread(times), st


def ours_drag(k):
    s = rectangles(k, "under")
    C.solve(s)
    t = time.perf_counter()
    bad = 0
    for j in range(DRAG_STEPS):
        st = C.solve(s, {"r0_c": (0.03 + 0.001 * j, 0.02 + 0.0005 * j)})
        bad += not st["converged"]
    return time.perf_counter() - t, bad


def ms(spread):
    """median (min-max) in ms, or - when there is none."""
    if spread is None:
        return "-"
    return f"{spread.median * 1e3:.2f} ({spread.min * 1e3:.2f}-{spread.max * 1e3:.2f})"


def ratio(a, b):
    return "-" if a is None or b is None else f"{b.median / a.median:6.1f}x"


def main():
    folder = tempfile.mkdtemp(prefix="kelmora_bench_")
    try:
        exe = build_driver(folder)
        if exe is None:
            print("SolveSpace's library (libslvs1-dev) or g++ is missing: timing kelmora only")
        print("Solve with status, median of 5-7 solves (min-max) in ms, one thread each; SolveSpace: Slvs_Solve")
        print("with calculateFaileds.")
        print("'split': the library refuses more than 4096 unknowns in one system, so each")
        print("rectangle is solved as a system of its own (its best case).")
        print()
        head = f"{'K':>5} {'unknowns':>8} {'constr.':>8} {'variant':>7} {'ours ms':>22} {'theirs ms':>22} " \
               f"{'theirs/ours':>11}  ours status / theirs result"
        print(head)
        print("-" * len(head))
        per_rect = {}
        for k in SIZES:
            reps = 7 if k <= 125 else 5
            for v in VARIANTS:
                t, st = ours(k, v, reps)
                sk = rectangles(k, v)
                n_con = len(sk["relations"]) + len(sk["dims"])
                ref = theirs(exe, k, v, reps)
                note = ""
                if ref is not None and ref["result"] == 3:
                    ref = theirs(exe, k, v, reps, "split")
                    note = " (split)"
                t_ref = None if ref is None else Spread(ref["times"])
                res = "-" if ref is None else f"result {ref['result']}, dof {ref['dof']}{note}"
                print(f"{k:5d} {8 * k:8d} {n_con:8d} {v:>7} {ms(t):>22} {ms(t_ref):>22} {ratio(t, t_ref):>11}  "
                      f"{st['status']} (dof {st['dof']}, {len(st['redundant'])} redundant) / {res}", flush=True)
                if v == "full":
                    per_rect[k] = t.median / k
        print()
        print(f"{DRAG_STEPS} successive drag solves of one corner (under-defined sketch), total, median of "
              f"{DRAG_RUNS} (min-max):")
        head = f"{'K':>5} {'unknowns':>8} {'ours ms':>22} {'theirs ms':>22} {'theirs/ours':>11}"
        print(head)
        print("-" * len(head))
        for k in DRAG_SIZES:
            mine = [ours_drag(k) for _ in range(DRAG_RUNS)]
            t, bad = Spread(m[0] for m in mine), sum(m[1] for m in mine)
            refs = [theirs(exe, k, "drag", DRAG_STEPS) for _ in range(DRAG_RUNS)] if 8 * k <= 4096 else [None]
            t_ref = None if None in refs else Spread(r["seconds"] for r in refs)
            extra = "" if 8 * k <= 4096 else "  (SolveSpace: too many unknowns)"
            if bad:
                extra += f"  ({bad} of ours not converged)"
            print(f"{k:5d} {8 * k:8d} {ms(t):>22} {ms(t_ref):>22} {ratio(t, t_ref):>11}{extra}", flush=True)
        print()
        print("Targets:")
        print(f"  1,000-constraint sketch (K=125, fully defined): {per_rect[125] * 125 * 1e3:.2f} ms (< 20 ms)")
        print(f"  10,000-constraint sketch (K=1250, fully defined): {per_rect[1250] * 1250 * 1e3:.2f} ms (< 1 s)")
        print("  time per rectangle (fully defined): " +
              ", ".join(f"K={k}: {v * 1e6:.0f} us" for k, v in per_rect.items()))
        print(load())
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
