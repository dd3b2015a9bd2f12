"""Sketch solver on connected sketches: kelmora.constraints.solve (with its status analysis)
on staircase profiles of N lines that form one connected group of unknowns, at x1, x4 and
x16 sizes, and drags of the far end of the profile, side by side with SolveSpace's solver
library (libslvs, bench/constraints/packages.txt) on the same sketches. The SolveSpace
driver (slvs_chain.cpp) is compiled here with g++; it is not part of the build. It solves
with its list of failed constraints asked for, as ours always reports redundant items.

Each of our cases runs in a process of its own, so that its peak memory is its own.
Targets: a connected profile of 2,000 lines solves in well under a second; a drag takes
less than 20 ms at 300 lines; time grows about linearly with the size.
"""

import copy
import json
import math
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
from timing import Spread, load  # noqa: E402

SOLVE_SIZES = [125, 500, 2000]
DRAG_SIZES = [75, 300, 1200]
DRAG_STEPS = 20
RUNS = 5  # solves of each sketch from the same start, on both sides


def case(kind, n):
    import kelmora.constraints as C
    from chains import staircase

    if kind == "drag":
        s = staircase(n, "under")
        C.solve(s)
        end = s["entities"][n]
        times, bad = [], 0
        for j in range(DRAG_STEPS):
            t0 = time.perf_counter()
            st = C.solve(s, {f"p{n}": (end["x"] + 0.0005 * j, end["y"] - 0.0003 * j)})
            times.append(time.perf_counter() - t0)
            bad += not st["converged"]
        answer = f"{st['status']}, dof {st['dof']}, {bad} not converged"
    else:
        sketch = staircase(n, kind)
        times, st = [], None
        for _ in range(RUNS):
            s = copy.deepcopy(sketch)
            t0 = time.perf_counter()
            st = C.solve(s)
            times.append(time.perf_counter() - t0)
        last = s["entities"][n]
        answer = (f"{st['status']}, dof {st['dof']}, {len(st['redundant'])} redundant, "
                  f"end ({last['x']:.4f}, {last['y']:.4f})")
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps({"times": times, "peak_mb": peak, "answer": answer}))


def run_case(kind, n):
    out = subprocess.run([sys.executable, __file__, kind, str(n)], capture_output=True, text=True,
                         timeout=1800)
    if out.returncode != 0:
        raise SystemExit(out.stderr)
    r = json.loads(out.stdout.strip().splitlines()[-1])
    r["time"] = Spread(r["times"])
    return r


def build_peer(folder):
    if not os.path.exists("/usr/include/slvs.h") or not shutil.which("g++"):
        return None
    exe = os.path.join(folder, "slvs_chain")
    cmd = ["g++", "-O2", "-o", exe, os.path.join(HERE, "slvs_chain.cpp"), "-lslvs"]
    return exe if subprocess.run(cmd, capture_output=True).returncode == 0 else None


def peer(exe, kind, n, reps):
    """SolveSpace's time and answer, or None (no library, or a case too slow to repeat)."""
    if exe is None:
        return None
    out = subprocess.run([exe, str(n), kind, str(reps)], capture_output=True, text=True, timeout=1800)
    if out.returncode != 0:
        return None
    r = json.loads(out.stdout)
    answer = f"result {r['result']}, dof {r['dof']}"
    if "end" in r:
        answer += f", end ({r['end'][0]:.4f}, {r['end'][1]:.4f})"
    return Spread(r["times"]), answer


def ms(spread):
    return spread.ms(2).replace(" ms", "")


def growth(rows):
    """Exponent of the growth from the smallest to the largest size."""
    (n0, t0), (n1, t1) = rows[0], rows[-1]
    return math.log(t1 / t0) / math.log(n1 / n0) if t0 > 0 and t1 > 0 else float("nan")


def main():
    folder = tempfile.mkdtemp(prefix="kelmora_bench_")
    try:
        exe = build_peer(folder)
        if exe is None:
            print("SolveSpace's library (libslvs1-dev) or g++ is missing: timing kelmora only")
        tables(exe)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def tables(exe):
    print(f"Solve with status, one connected group of unknowns, ms: median of {RUNS} solves from the same start "
          f"(least-most), each side in a process of its own on one thread; SolveSpace's libslvs (result 0 is okay, 3 "
          f"too many unknowns) on the next line; {load()}:")
    head = f"{'lines':>6} {'unknowns':>8} {'variant':>7} {'ms (min-max)':>26} {'peak MB':>8}  answer"
    print(head)
    print("-" * len(head))
    results = {}
    for variant in ["full", "under", "over", "perp", "loose"]:
        rows, slow = [], False
        for n in SOLVE_SIZES:
            r = run_case(variant, n)
            rows.append((n, r["time"].median))
            results[(variant, n)] = r
            print(f"{n:6d} {2 * n + 2:8d} {variant:>7} {ms(r['time']):>26} "
                  f"{r['peak_mb']:8.0f}  {r['answer']}", flush=True)
            theirs = None if slow else peer(exe, variant, n, RUNS)
            if theirs:
                slow = theirs[0].median > 20
                print(f"{'':6} {'':8} {'slvs':>7} {ms(theirs[0]):>26} {'':8}  {theirs[1]}", flush=True)
        print(f"{'':6} {'':8} {'':7} growth exponent x1 -> x16: {growth(rows):.2f}")
    print()
    print(f"Drag of the far end (median of {DRAG_STEPS} successive drags (least-most), first point not placed; "
          f"{load()}):")
    head = f"{'lines':>6} {'unknowns':>8} {'ms (min-max)':>26} {'peak MB':>8}  answer"
    print(head)
    print("-" * len(head))
    rows = []
    for n in DRAG_SIZES:
        r = run_case("drag", n)
        rows.append((n, r["time"].median))
        results[("drag", n)] = r
        print(f"{n:6d} {2 * n + 2:8d} {ms(r['time']):>26} {r['peak_mb']:8.0f}  {r['answer']}", flush=True)
        theirs = peer(exe, "drag", n, DRAG_STEPS)
        if theirs:
            print(f"{'slvs':>6} {'':8} {ms(theirs[0]):>26} {'':8}  {theirs[1]}", flush=True)
    print(f"{'':6} {'':8} growth exponent x1 -> x16: {growth(rows):.2f}")
    print()
    print("Targets:")
    print(f"  2,000 connected lines, fully defined: {ms(results[('full', 2000)]['time'])} (well under 1 s)")
    print(f"  drag at 300 lines: {ms(results[('drag', 300)]['time'])} (< 20 ms)")


if __name__ == "__main__":
    if len(sys.argv) == 3:
        case(sys.argv[1], int(sys.argv[2]))
    else:
        main()
