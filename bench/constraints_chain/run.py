"""Sketch solver on connected sketches: kelmora.constraints.solve (with its status analysis)
on staircase profiles of N lines that form one connected group of unknowns, at x1, x4 and
x16 sizes, and drags of the far end of the profile, side by side with SolveSpace's solver
library (libslvs, bench/constraints/packages.txt) on the same sketches. The SolveSpace
driver (slvs_chain.cpp) is compiled here with g++; it is not part of the build. It solves
with its list of failed constraints asked for, as ours always reports redundant items.

Each of our cases runs in a process of its own, so that its peak memory is its own. The sides
take turns, a process of each a round in alternating order (--runs rounds), each also pinned
to one core (the processor idle the longest at the start; both solvers use one thread); a
round's process solves the sketch twice from the same start and the second solve is timed
(a drag round times its 20 successive drags).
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
from timing import Spread, on_core, quietest_core, take_turns  # noqa: E402

SOLVE_SIZES = [125, 500, 2000]
DRAG_SIZES = [75, 300, 1200]
DRAG_STEPS = 20
RUNS = 5  # rounds of each sketch, on both sides
REPS = 2  # solves from the same start in a round's process: the last is timed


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
        for _ in range(REPS):
            s = copy.deepcopy(sketch)
            t0 = time.perf_counter()
            st = C.solve(s)
            times.append(time.perf_counter() - t0)
        last = s["entities"][n]
        answer = (f"{st['status']}, dof {st['dof']}, {len(st['redundant'])} redundant, "
                  f"end ({last['x']:.4f}, {last['y']:.4f})")
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps({"times": times, "peak_mb": peak, "answer": answer}))


def run_case(kind, n, core=None):
    """One round of ours: this script's process on the case (pinned to core when given)."""
    cmd = [sys.executable, __file__, kind, str(n)]
    out = subprocess.run(on_core(cmd, core) if core is not None else cmd, capture_output=True, text=True,
                         timeout=1800)
    if out.returncode != 0:
        raise SystemExit(out.stderr)
    r = json.loads(out.stdout.strip().splitlines()[-1])
    return r


def timed_of(rounds, kind):
    """A side's figure over its rounds: the last solve of each round's process, or every drag."""
    return Spread(t for r in rounds for t in (r["times"] if kind == "drag" else r["times"][-1:]))


def build_peer(folder):
    if not os.path.exists("/usr/include/slvs.h") or not shutil.which("g++"):
        return None
    exe = os.path.join(folder, "slvs_chain")
    cmd = ["g++", "-O2", "-o", exe, os.path.join(HERE, "slvs_chain.cpp"), "-lslvs"]
    return exe if subprocess.run(cmd, capture_output=True).returncode == 0 else None


def peer(exe, kind, n, reps, core=None):
    """One round of SolveSpace (pinned to core when given): its times and answer, or None (no
    library, or a case too slow to repeat)."""
    if exe is None:
        return None
    cmd = [exe, str(n), kind, str(reps)]
    out = subprocess.run(on_core(cmd, core) if core is not None else cmd, capture_output=True, text=True, timeout=1800)
    if out.returncode != 0:
        return None
    r = json.loads(out.stdout)
    answer = f"result {r['result']}, dof {r['dof']}"
    if "end" in r:
        answer += f", end ({r['end'][0]:.4f}, {r['end'][1]:.4f})"
    return {"times": r["times"], "answer": answer}


def rounds(kind, n, exe, core, with_peer):
    """Ours and SolveSpace on the case taking turns, RUNS rounds, each also pinned to core:
    {side: (Spread, the last round's record)} (None for a side that gave none) and the loads."""
    reps = DRAG_STEPS if kind == "drag" else REPS
    sides = {"ours": lambda: run_case(kind, n), "ours 1c": lambda: run_case(kind, n, core)}
    if with_peer and exe is not None:
        sides["slvs"] = lambda: peer(exe, kind, n, reps)
        sides["slvs 1c"] = lambda: peer(exe, kind, n, reps, core)
    turns = take_turns(sides, RUNS)
    out = {}
    for name in turns.names:
        rs = turns.values(name)
        out[name] = None if any(r is None for r in rs) else (timed_of(rs, kind), rs[-1])
    return out, turns.loads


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
    core = quietest_core()
    loads = []
    print(f"Solve with status, one connected group of unknowns, ms: median of {RUNS} rounds (least-most), the "
          f"second of {REPS} solves from the same start in a process of its own a round, one thread each, the sides "
          f"taking turns in alternating order, each also pinned to core {core} (1c); SolveSpace's libslvs (result 0 "
          f"is okay, 3 too many unknowns) on the next line:")
    head = f"{'lines':>6} {'unknowns':>8} {'variant':>7} {'ms (min-max)':>26} {'1c ms (min-max)':>26} {'peak MB':>8}  answer"
    print(head)
    print("-" * len(head))
    results = {}
    for variant in ["full", "under", "over", "perp", "loose"]:
        rows, slow = [], False
        for n in SOLVE_SIZES:
            got, at = rounds(variant, n, exe, core, not slow)
            loads += at
            t, r = got["ours"]
            rows.append((n, t.median))
            results[(variant, n)] = t
            print(f"{n:6d} {2 * n + 2:8d} {variant:>7} {ms(t):>26} {ms(got['ours 1c'][0]):>26} "
                  f"{r['peak_mb']:8.0f}  {r['answer']}", flush=True)
            theirs = got.get("slvs")
            if theirs:
                slow = theirs[0].median > 20
                one = got.get("slvs 1c")
                print(f"{'':6} {'':8} {'slvs':>7} {ms(theirs[0]):>26} {ms(one[0]) if one else '-':>26} {'':8}  "
                      f"{theirs[1]['answer']}", flush=True)
        print(f"{'':6} {'':8} {'':7} growth exponent x1 -> x16: {growth(rows):.2f}")
    print()
    print(f"Drag of the far end (median of the {DRAG_STEPS} successive drags of each of {RUNS} rounds (least-most), "
          "first point not placed, the sides taking turns):")
    head = f"{'lines':>6} {'unknowns':>8} {'ms (min-max)':>26} {'1c ms (min-max)':>26} {'peak MB':>8}  answer"
    print(head)
    print("-" * len(head))
    rows = []
    for n in DRAG_SIZES:
        got, at = rounds("drag", n, exe, core, True)
        loads += at
        t, r = got["ours"]
        rows.append((n, t.median))
        results[("drag", n)] = t
        print(f"{n:6d} {2 * n + 2:8d} {ms(t):>26} {ms(got['ours 1c'][0]):>26} {r['peak_mb']:8.0f}  {r['answer']}",
              flush=True)
        theirs = got.get("slvs")
        if theirs:
            one = got.get("slvs 1c")
            print(f"{'slvs':>6} {'':8} {ms(theirs[0]):>26} {ms(one[0]) if one else '-':>26} {'':8}  "
                  f"{theirs[1]['answer']}", flush=True)
    print(f"{'':6} {'':8} growth exponent x1 -> x16: {growth(rows):.2f}")
    print()
    print("Targets:")
    print(f"  2,000 connected lines, fully defined: {ms(results[('full', 2000)])} (well under 1 s)")
    print(f"  drag at 300 lines: {ms(results[('drag', 300)])} (< 20 ms)")
    print(f"load {min(loads):.1f}-{max(loads):.1f} on {os.cpu_count()} cores while they ran")


if __name__ == "__main__":
    if len(sys.argv) == 3:
        case(sys.argv[1], int(sys.argv[2]))
    else:
        main()
