"""How soon Ctrl+C ends a static solve of kelmora.Elasticity: a tet10 beam solved directly in
a child process of its own, SIGINT sent at moments spread over the whole solve (loads,
assembly, the split of the unknowns, ordering, factorisation, solve, stresses); printed per
stretch of the solve, the time from the signal to the solve's KeyboardInterrupt, median with
the least and the most. The solve uninterrupted is timed first (median of 5).

    python3 bench/fe_stop/run.py [--size 40x8x8] [--runs 5]
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from timing import Spread, load  # noqa: E402

CHILD = r"""
import json, sys, time
from kelmora import Mesh, Elasticity
nx, ny, nz = (int(v) for v in sys.argv[1].split("x"))
m = Mesh.cuboid(1, 0.2, 0.2, nx, ny, nz, "tet10")
s = Elasticity(m, 2e11, 0.3, density=7850)
s.solver("direct")
s.clamp("left")
s.body_force([0, 0, -9.81 * 7850])
print("go", flush=True)
t0 = time.monotonic()
try:
    s.solve()
    print(json.dumps({"finished": time.monotonic() - t0}), flush=True)
except KeyboardInterrupt:
    print(json.dumps({"stopped": time.monotonic()}), flush=True)
"""


def one(size, at):
    """Seconds from SIGINT to the end of the solve when sent `at` seconds in (None: the
    solve's own time when it ran to the end)."""
    child = subprocess.Popen([sys.executable, "-c", CHILD, size], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "go\n"
        sent = None
        if at is not None:
            time.sleep(at)
            sent = time.monotonic()
            child.send_signal(signal.SIGINT)
        said = json.loads(child.stdout.readline() or "{}")
        child.wait(timeout=600)
    finally:
        if child.poll() is None:
            child.kill()
    if "stopped" in said:
        return "stopped", said["stopped"] - sent
    return "finished", said.get("finished")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", default="40x8x8", help="cells along x, y, z")
    ap.add_argument("--runs", type=int, default=5, help="signals in each stretch of the solve")
    args = ap.parse_args()
    whole = Spread([one(args.size, None)[1] for _ in range(5)])
    print(f"static solve of a {args.size} tet10 beam: {whole} s uninterrupted (median of 5, least-most; {load()})", flush=True)
    stretches = 5
    for k in range(stretches):
        lo, hi = whole.median * k / stretches, whole.median * (k + 1) / stretches
        waits, late = [], 0
        for r in range(args.runs):
            how, took = one(args.size, lo + (hi - lo) * (r + 0.5) / args.runs)
            if how == "stopped":
                waits.append(took)
            else:
                late += 1
        shown = f"{Spread(waits).format(3)} s" if waits else "-"
        extra = f", {late} finished first" if late else ""
        print(f"  Ctrl+C at {lo:5.2f}-{hi:5.2f} s: stopped after {shown}{extra}", flush=True)


if __name__ == "__main__":
    main()
