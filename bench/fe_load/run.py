"""The tet10 cantilever of bench/fe (118k dof by default) solved again and again beside other
work: on the machine as it stands, beside burners that keep half the processors busy, and
pinned to one core with one thread (the processor idle the longest at the start), the three
taking turns round by round (the burners started before each busy solve and stopped after
it). Prints each solve's times with the load average as it ends, then, for each condition,
the spread of the solve's wall time (min, median, max), its user and system time and the
child's peak memory, and the ratio of the worst busy solve to the median idle one (target: at
most 1.5), with CalculiX's peak memory and tip deflection on the same model for comparison.

    python3 bench/fe_load/run.py [--size 100k] [--runs 10]

Each solve is a child process of its own, so that its peak memory and its processor times
are its own."""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "fe"))
import run as fe  # noqa: E402
sys.path.insert(0, os.path.dirname(HERE))
from timing import OURS_DEFAULT, on_core, one_core_words, one_thread_env, quietest_core, start_load, take_turns  # noqa: E402

RATIO_TARGET = 1.5


def child(name):
    """One solve; prints its wall time and tip deflection as JSON."""
    from kelmora import memory
    from kelmora.model import Elasticity
    mesh = fe.mesh_of(fe.divisions(name))
    s = Elasticity(mesh, fe.E, fe.NU)
    s.solver(method="auto", direct_mb=memory.direct_budget_mb(), amg_mb=memory.amg_budget_mb())
    s.clamp("left")
    s.traction("right", [0.0, -fe.FORCE / (fe.B * fe.H), 0.0])
    t0 = time.perf_counter()
    r = s.solve()
    print(json.dumps({"dof": 3 * mesh.n_nodes, "solve_s": time.perf_counter() - t0,
                      "tip": float(r.u[fe.tip_node(mesh), 1])}))


def one(name, core=None):
    cmd, env = [sys.executable, __file__, "--child", name], None
    if core is not None:
        cmd, env = on_core(cmd, core), one_thread_env()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True, env=env)
    out = p.stdout.read()
    _pid, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        raise RuntimeError("the solve failed")
    o = json.loads(out.strip().splitlines()[-1])
    o.update(user_s=usage.ru_utime, sys_s=usage.ru_stime, peak_mb=usage.ru_maxrss / 1024)
    return o


def load_now():
    return open("/proc/loadavg").read().split()[0]


def each(label, i, run):
    """Prints one run as it ends, with the load average then; returns it."""
    print(f"  {label} run {i + 1}: {run['solve_s']:.2f} s (user {run['user_s']:.1f} s, system"
          f" {run['sys_s']:.1f} s), load average {load_now()}", flush=True)
    return run


def report(label, runs):
    t = [r["solve_s"] for r in runs]
    print(f"{label:>8} {len(t):>4} {min(t):>7.2f} {statistics.median(t):>7.2f} {max(t):>7.2f}"
          f" {max(r['user_s'] for r in runs):>7.1f} {max(r['sys_s'] for r in runs):>7.1f}"
          f" {max(r['peak_mb'] for r in runs):>8.0f} {runs[-1]['tip'] * 1e3:>11.5f}", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size", default="100k")
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--child", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        child(args.child)
        return
    core = quietest_core()
    print(f"tet10 cantilever {args.size}; ours {OURS_DEFAULT}, one core: {one_core_words(core)}; load average at the "
          f"start {load_now()} on {os.cpu_count()} processors")
    count = {"as is": 0, "busy": 0, "one core": 0}

    def counted(label, run):
        def go():
            r = each(label, count[label], run())
            count[label] += 1
            return r
        return go

    def beside_burners():
        stop = start_load()
        try:
            time.sleep(3)
            return one(args.size)
        finally:
            stop()
            time.sleep(3)
    turns = take_turns({"as is": counted("as is", lambda: one(args.size)), "busy": counted("busy", beside_burners),
                        "one core": counted("one core", lambda: one(args.size, core))}, args.runs)
    idle, busy, pinned = turns.values("as is"), turns.values("busy"), turns.values("one core")
    print(f"{turns.order}")
    print(f"{'':>8} {'runs':>4} {'min s':>7} {'med s':>7} {'max s':>7} {'user s':>7} {'sys s':>7}"
          f" {'peak MB':>8} {'tip mm':>11}")
    report("as is", idle)
    report("busy", busy)
    report("one core", pinned)
    ratio = max(r["solve_s"] for r in busy) / statistics.median(r["solve_s"] for r in idle)
    print(f"worst busy / median as-is: {ratio:.2f} (target {RATIO_TARGET})")
    ccx_path = shutil.which("ccx")
    ok = ratio <= RATIO_TARGET
    if ccx_path:
        with tempfile.TemporaryDirectory(prefix="kelbench_ccx_") as tmp:
            fe.write_ccx(os.path.join(tmp, "beam.inp"), fe.mesh_of(fe.divisions(args.size)))
            wall, peak, tip = fe.ccx(ccx_path, tmp, 1)
        ours = max(r["peak_mb"] for r in idle + busy)
        print(f"peak memory: ours {ours:.0f} MB, ccx {peak:.0f} MB (one run on one thread, its least memory; "
              f"target: at most ccx's); ccx tip {tip * 1e3:.5f} mm, {wall:.1f} s")
        ok &= ours <= peak
    print("targets met" if ok else "targets NOT met")


if __name__ == "__main__":
    main()
