"""Sketch solver benchmark: kelmora.constraints.solve (with its status analysis) against
SolveSpace's solver library (libslvs), side by side on the same rectangle sketches.

Sketches of K independent rectangles (4 points, 4 lines, horizontal and vertical relations,
width, height and position dimensions), fully, under- and over-defined, plus 100 successive
drag solves of one corner. Both sides time the same span, the solve with its status (ours:
constraints.solve; SolveSpace: Slvs_Solve with calculateFaileds), both on one thread (neither
solver uses more), and each again pinned to one core (the processor idle the longest at the
start: ours with every thread of this process on it, theirs with taskset). The sides take
turns, one solve each a round (theirs a driver process a solve), in alternating order;
medians of at least 5 rounds with min and max, the answers (status and degrees of freedom)
beside, the load while they ran. The SolveSpace driver is compiled here with g++ against the
Debian library (bench/constraints/packages.txt); it is not part of the build.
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
from timing import Spread, on_core, one_core, quietest_core, take_turns  # noqa: E402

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


def theirs(exe, *args, core=None):
    if exe is None:
        return None
    cmd = [exe, *map(str, args)]
    out = subprocess.run(on_core(cmd, core) if core is not None else cmd, capture_output=True, text=True, timeout=1800)
    return json.loads(out.stdout) if out.returncode == 0 else None


def ours(k, variant):
    """A run() of one solve: (its seconds, the status)."""
    sketch = rectangles(k, variant)

    def run():
        s = copy.deepcopy(sketch)
        t = time.perf_counter()
        st = C.solve(s)
        return time.perf_counter() - t, st
    return run


def in_turns(sides, reps):
    """The sides taking turns, `reps` rounds: {name: (Spread of the seconds each run gives, the
    last answer)} and the Turns; a side whose run gives None has None."""
    turns = take_turns(sides, reps)
    out = {}
    for name in turns.names:
        rs = turns.values(name)
        out[name] = None if any(r is None for r in rs) else (Spread(r[0] for r in rs), rs[-1][1])
    return out, turns


def ours_drag(k):
    s = rectangles(k, "under")
    C.solve(s)
    t = time.perf_counter()
    bad = 0
    for j in range(DRAG_STEPS):
        st = C.solve(s, {"r0_c": (0.03 + 0.001 * j, 0.02 + 0.0005 * j)})
        bad += not st["converged"]
    return time.perf_counter() - t, bad


def theirs_run(exe, core, *args):
    """A run() of the driver: (its last time, its answer) or None. A solve is asked for twice
    and the second timed, as ours is in a process that has solved before."""
    def run():
        r = theirs(exe, *args, core=core)
        return None if r is None else (r["times"][-1] if "times" in r else r["seconds"], r)
    return run


def ms(spread):
    """median (min-max) in ms, or - when there is none."""
    if spread is None:
        return "-"
    return f"{spread.median * 1e3:.2f} ({spread.min * 1e3:.2f}-{spread.max * 1e3:.2f})"


def ratio(a, b):
    return "-" if a is None or b is None else f"{b.median / a.median:6.1f}x"


def spread_of(got):
    return None if got is None else got[0]


def main():
    folder = tempfile.mkdtemp(prefix="kelmora_bench_")
    try:
        exe = build_driver(folder)
        if exe is None:
            print("SolveSpace's library (libslvs1-dev) or g++ is missing: timing kelmora only")
        core = quietest_core()
        print("Solve with status, median of 5-7 rounds (min-max) in ms, one thread each, the sides taking turns one")
        print(f"solve a round in alternating order; '1c': pinned to core {core}. SolveSpace: Slvs_Solve with")
        print("calculateFaileds.")
        print("'split': the library refuses more than 4096 unknowns in one system, so each")
        print("rectangle is solved as a system of its own (its best case).")
        print()
        head = f"{'K':>5} {'unknowns':>8} {'constr.':>8} {'variant':>7} {'ours ms':>22} {'ours 1c ms':>22} " \
               f"{'theirs ms':>22} {'theirs 1c ms':>22} {'theirs/ours':>11}  ours status / theirs result"
        print(head)
        print("-" * len(head))
        per_rect, loads = {}, []
        for k in SIZES:
            reps = 7 if k <= 125 else 5
            for v in VARIANTS:
                sk = rectangles(k, v)
                n_con = len(sk["relations"]) + len(sk["dims"])
                probe = theirs(exe, k, v, 1)
                mode = ("split",) if probe is not None and probe["result"] == 3 else ()
                got, turns = in_turns({"ours": ours(k, v), "ours 1c": one_core(ours(k, v), core),
                                       "theirs": theirs_run(exe, None, k, v, 2, *mode),
                                       "theirs 1c": theirs_run(exe, core, k, v, 2, *mode)}, reps)
                loads += turns.loads
                t, st = got["ours"]
                ref = None if got["theirs"] is None else got["theirs"][1]
                note = " (split)" if mode else ""
                res = "-" if ref is None else f"result {ref['result']}, dof {ref['dof']}{note}"
                print(f"{k:5d} {8 * k:8d} {n_con:8d} {v:>7} {ms(t):>22} {ms(spread_of(got['ours 1c'])):>22} "
                      f"{ms(spread_of(got['theirs'])):>22} {ms(spread_of(got['theirs 1c'])):>22} "
                      f"{ratio(t, spread_of(got['theirs'])):>11}  "
                      f"{st['status']} (dof {st['dof']}, {len(st['redundant'])} redundant) / {res}", flush=True)
                if v == "full":
                    per_rect[k] = t.median / k
        print()
        print(f"{DRAG_STEPS} successive drag solves of one corner (under-defined sketch), total, median of "
              f"{DRAG_RUNS} rounds (min-max), taking turns:")
        head = f"{'K':>5} {'unknowns':>8} {'ours ms':>22} {'ours 1c ms':>22} {'theirs ms':>22} {'theirs 1c ms':>22} " \
               f"{'theirs/ours':>11}"
        print(head)
        print("-" * len(head))
        for k in DRAG_SIZES:
            sides = {"ours": lambda: ours_drag(k), "ours 1c": one_core(lambda: ours_drag(k), core)}
            if 8 * k <= 4096:
                sides["theirs"] = theirs_run(exe, None, k, "drag", DRAG_STEPS)
                sides["theirs 1c"] = theirs_run(exe, core, k, "drag", DRAG_STEPS)
            got, turns = in_turns(sides, DRAG_RUNS)
            loads += turns.loads
            t = got["ours"][0]
            bad = sum(m[1] for m in turns.values("ours"))
            t_ref = spread_of(got.get("theirs"))
            extra = "" if 8 * k <= 4096 else "  (SolveSpace: too many unknowns)"
            if bad:
                extra += f"  ({bad} of ours not converged)"
            print(f"{k:5d} {8 * k:8d} {ms(t):>22} {ms(spread_of(got['ours 1c'])):>22} {ms(t_ref):>22} "
                  f"{ms(spread_of(got.get('theirs 1c'))):>22} {ratio(t, t_ref):>11}{extra}", flush=True)
        print()
        print("Targets:")
        print(f"  1,000-constraint sketch (K=125, fully defined): {per_rect[125] * 125 * 1e3:.2f} ms (< 20 ms)")
        print(f"  10,000-constraint sketch (K=1250, fully defined): {per_rect[1250] * 1250 * 1e3:.2f} ms (< 1 s)")
        print("  time per rectangle (fully defined): " +
              ", ".join(f"K={k}: {v * 1e6:.0f} us" for k, v in per_rect.items()))
        print(f"load {min(loads):.1f}-{max(loads):.1f} on {os.cpu_count()} cores while they ran")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
