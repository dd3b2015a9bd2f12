"""Cost of a steady Flow iteration on many cores, and the fine lid-driven cavity.

- scaling: a lid-driven cube of N^3 hexahedra (68^3 = 314 432 cells by default), the
  seconds per outer iteration with 1, 2, 4 and 8 threads (each run pinned to that many
  cores with taskset; the solver takes as many threads as it may use cores), and whether
  the residual histories agree;
- cavity: the uniform 256 x 256 lid-driven square at Re 100 to 1e-7 with the default
  velocity relaxation and a higher one: outer iterations, time and the largest deviation
  from Ghia's u on the vertical centre line; then both to 1e-9, and how far their centre
  lines differ (the converged flow does not depend on the relaxation).

Measured (8 of 16 cores, load 8-12 from other work): the cavity takes 422 outer iterations,
12 s, at the default alpha_u 0.8 and 209 at 0.95 (before the steady iterations were combined:
about 10,000 and 2,490, and 0.99 stalled); to 1e-9 621 and 278, whose centre lines then
differ by 5e-7 (before, 2.5e-5 already on 64 x 64).

Run: /usr/bin/python3 bench/flow_iter/run.py [--cells 68] [--iterations 10] [--no-cavity]
(with PYTHONPATH=build/python).
"""

import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np


def one_run(n, iterations):
    import warnings

    from kelmora.model import Flow, Mesh

    m = Mesh.cuboid(1.0, 1.0, 1.0, n, n, n, "hex8")
    f = Flow(m, 1.0, 0.01)
    f.wall("top", velocity=[1.0, 0.0, 0.0])
    f.settings(max_iter=iterations + 1, tol=1e-30)
    hist, stamps = [], []

    def record(r):
        stamps.append(time.perf_counter())
        hist.append([r["continuity"], r["momentum"]])
        return True

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        f.solve(callback=record)
    # The first iteration also builds the pressure hierarchy and the threads.
    dt = (stamps[-1] - stamps[0]) / iterations
    print(json.dumps({"cells": m.n_cells, "seconds": dt, "history": hist}))


def scaling(n, iterations):
    results = {}
    for threads in (1, 2, 4, 8):
        out = subprocess.run(["taskset", "-c", f"0-{threads - 1}", sys.executable, __file__, "--one", str(n),
                              "--iterations", str(iterations)], capture_output=True, text=True, check=True)
        results[threads] = json.loads(out.stdout.strip().splitlines()[-1])
    base = results[1]
    for threads, r in results.items():
        h0, h = np.array(base["history"]), np.array(r["history"])
        diff = float(np.max(np.abs(h - h0) / np.maximum(np.abs(h0), 1e-300)))
        print(f"Lid-driven cube, {r['cells']} hexahedra, {threads} thread(s): {r['seconds']:.3f} s per iteration, "
              f"speed-up {base['seconds'] / r['seconds']:.2f}x, residual history off 1 thread's by {diff:.1e} (relative)",
              flush=True)


GHIA_U = {0.0625: -0.03717, 0.1719: -0.10150, 0.5: -0.20581, 0.7344: 0.00332, 0.9531: 0.68717}


def cavity(alpha_u, n=256, tol=1e-7):
    from kelmora.model import Flow, Mesh

    f = Flow(Mesh.rectangle(1.0, 1.0, n, n, "quad4", 0.0), 1.0, 0.01)
    f.wall("top", velocity=[1.0, 0.0])
    f.settings(tol=tol, max_iter=20000, alpha_u=alpha_u)
    t = time.perf_counter()
    r = f.solve()
    dt = time.perf_counter() - t
    c, u = f.centres, f.velocity[:, 0]
    # The vertical centre line runs between two columns of cells: their mean.
    cols = [np.abs(c[:, 0] - x) < 1e-9 for x in (0.5 - 0.5 / n, 0.5 + 0.5 / n)]
    ys = np.sort(c[cols[0], 1])
    line = 0.5 * (u[cols[0]][np.argsort(c[cols[0], 1])] + u[cols[1]][np.argsort(c[cols[1], 1])])
    worst = max(abs(np.interp(y, ys, line) - g) for y, g in GHIA_U.items())
    print(f"Lid-driven cavity Re 100, {n} x {n}, alpha_u {alpha_u}: {r['iteration']} outer iterations to {tol:g}, converged {r['converged']}, "
          f"{dt:.1f} s, largest deviation from Ghia's u on the vertical centre line {worst:.4f}", flush=True)
    return line


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--cells", type=int, default=68, help="hexahedra along each side of the cube")
    ap.add_argument("--iterations", type=int, default=10)
    ap.add_argument("--no-cavity", action="store_true")
    ap.add_argument("--one", type=int, help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.one:
        one_run(a.one, a.iterations)
    else:
        scaling(a.cells, a.iterations)
        if not a.no_cavity:
            for alpha_u in (0.8, 0.95):
                cavity(alpha_u)
            # Closer to convergence the two centre lines must agree.
            lines = [cavity(alpha_u, tol=1e-9) for alpha_u in (0.8, 0.95)]
            print(f"Lid-driven cavity: the centre lines converged to 1e-9 at the two relaxations differ by at most "
                  f"{np.abs(lines[0] - lines[1]).max():.1e}", flush=True)
