"""Cost of a steady Flow iteration on many cores and on a busy machine, and the fine
lid-driven cavity.

- scaling: a lid-driven cube of N^3 hexahedra (68^3 = 314 432 cells by default), the
  seconds per outer iteration of runs pinned with taskset to 1, 2, 4 and 8 cores from
  --first-core on, on the solver's default threads (as many as the processors of those cores
  that other work leaves free: on a busy machine fewer); the four take turns, round by round;
  medians of --runs rounds with min and max, the processors the iterations kept busy
  (processor time over wall time), the load beside, and whether the residual histories agree
  bit for bit with one thread's;
- busy: the 32^3 lid cube at Re 100 solved to 1e-5, each solve in a process of its own and
  timed from the call of solve() to its return: pinned to one core with one thread
  (--first-core, or the processor idle the longest when it is not given), pinned to 4 and to
  8 cores from --first-core on and unpinned (the machine as it is) on the default threads,
  taking turns round by round; medians with min and max of the wall and the processor time
  (user and system) against one core's, the iterations, the final residuals and a digest of
  the velocity field beside (the same digest: the same answer to the last bit);
- iteration: the lid cubes of --iteration-cells (32 and 48) solved to 1e-5, ours and simpleFoam
  (serial, linearUpwind and SIMPLEC with GAMG) each pinned to one core with one thread (the
  processor idle the longest, or --first-core), taking turns: the processor seconds of an
  iteration after the first (its ExecutionTime for simpleFoam; ours beside its wall seconds),
  the iterations, and the two ratios (an iteration, the whole solve);
- tetrahedra: the same lid cube as Gmsh's tetrahedra of each size of --iteration-tets (0.04:
  72,393 cells; the lid "top" at y = 1, the other faces "walls", read by us and through
  gmshToFoam by simpleFoam alike) solved to 1e-5, ours and simpleFoam each pinned to one core
  with one thread, and to four cores from --first-core on (ours on its default threads,
  simpleFoam on four MPI processes over slabs along x), the four taking turns: the seconds of an
  iteration after the first (on one core processor seconds, on four wall seconds beside its
  master's ExecutionTime), the processors ours kept busy (processor over wall time: on four
  cores as many threads as the machine's other work left it, where simpleFoam keeps its four
  processes) and the two ratios;
- memory: the 48^3 lid cube solved as in busy, each in a process of its own: the peak
  resident memory of the whole process (VmHWM), on the default threads and pinned to one
  core, beside ours before and beside simpleFoam's on the same cube (serial, GNU time), the
  three taking turns, with the iterations and the answer's digest;
- cavity: the uniform 256 x 256 lid-driven square at Re 100 to 1e-7 with the default
  velocity relaxation and a higher one, the two taking turns: outer iterations, time (median
  of --runs solves with min and max, on the default threads) and the largest deviation
  from Ghia's u on the vertical centre line; then both to 1e-9, and how far their centre
  lines differ (the converged flow does not depend on the relaxation).

KELMORA_THREADS, when set, bounds the threads of every run. The busy part, pinned from core 8
at a load of 7.2-8.0 (9 rounds taking turns with the build before this round's cuts to the waits
between loops and the loops themselves): one core 2.2 s (1.45-2.77), four cores 0.91 s for 2.91 s of processor time,
eight 0.83 s for 2.94 s, the default threads 0.87 s for 3.02 s, digest 50d8dfc3ed4a. Measured (8 of 16 cores, load
8-12 from other work): the cavity takes 422 outer iterations, 12 s, at the default alpha_u
0.8 and 209 at 0.95; to 1e-9 621 and 278, whose centre lines then differ by 5e-7. The 48^3 cube peaks at
207 MB on the default threads and 206 MB on one since the acceleration keeps its differences in single precision
(227 and 230 MB before, 62 iterations both); before that 222 MB (KELMORA_THREADS=4; 223 MB on the default threads, 221 MB on one; simpleFoam 228 MB), 61 iterations, the same velocities to the last
bit as at 273 MB before the solver stopped keeping per-face tables it can work out where used
and let go of its work vectors between uses, 314 MB with 64-bit cell and face numbers and
copies of the state around the acceleration, and 384 MB before that; the 32^3 cube 110 MB
(124 before), the 64^3 cube 386 MB (502 before).

Run: /usr/bin/python3 bench/flow_iter/run.py [--cells 68] [--iterations 10] [--first-core C] [--runs 5, also the cavity's]
[--busy-cells 32] [--memory-cells 48] [--iteration-cells 32 48] [--iteration-tets 0.04] [--no-scaling] [--no-iteration]
[--no-tets] [--no-busy] [--no-memory] [--no-cavity] (with PYTHONPATH=build/python).
"""

import argparse
import hashlib
import json
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import (IterationClock, Spread, on_core, one_core_words, one_thread_env, peak_mb, quietest_core,  # noqa: E402
                    run_process, take_turns)


def lid_cube(n):
    """The lid cube: n^3 hexahedra for a whole number, else the Gmsh mesh of that file."""
    from kelmora.model import Flow, Mesh

    m = Mesh.cuboid(1.0, 1.0, 1.0, n, n, n, "hex8") if isinstance(n, int) else Mesh.read(n)
    f = Flow(m, 1.0, 0.01)
    f.wall("top", velocity=[1.0, 0.0, 0.0])
    return m, f


def one_run(n, iterations):
    import warnings

    m, f = lid_cube(n)
    f.settings(max_iter=iterations + 1, tol=1e-30)
    hist, stamps, cpu = [], [], []

    def record(r):
        stamps.append(time.perf_counter())
        cpu.append(time.process_time())
        hist.append([r["continuity"], r["momentum"]])
        return True

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        f.solve(callback=record)
    # The first iteration also builds the pressure hierarchy.
    dt = (stamps[-1] - stamps[0]) / iterations
    busy = (cpu[-1] - cpu[0]) / (stamps[-1] - stamps[0])
    print(json.dumps({"cells": m.n_cells, "seconds": dt, "busy": busy, "history": hist}))


def one_solve(n):
    m, f = lid_cube(n)
    f.settings(tol=1e-5, max_iter=2000)
    clock = IterationClock()
    t, c = time.perf_counter(), time.process_time()
    r = f.solve(callback=clock)
    wall, cpu = time.perf_counter() - t, time.process_time() - c
    # The first iteration also builds the pressure hierarchy: wall and processor seconds of the others.
    per, last = clock.per_iteration() or (wall, cpu), clock.last
    digest = hashlib.sha1(np.ascontiguousarray(f.velocity).tobytes()).hexdigest()[:12]
    print(json.dumps({"cells": m.n_cells, "seconds": wall, "per_iteration": per[0], "per_iteration_cpu": per[1],
                      "busy": cpu / wall,
                      "iterations": r["iteration"],
                      "converged": bool(r["converged"]), "continuity": last["continuity"], "momentum": last["momentum"],
                      "digest": digest, "peak_mb": peak_mb()}))


# Peak resident memory of the whole process for the lid cube to 1e-5, ours before the acceleration kept fewer iterates on
# large meshes and the multigrid setup stopped holding two hierarchies and copies of its levels
# (384 MB at 48^3), before cell and face numbers took 32 bits and the acceleration stopped
# copying the state it mixes (314 MB), and before the solver worked out the face offsets,
# carries and pressure coefficients where used, made the assembly and the first coarse matrix
# a block at a time and let go of its work vectors between uses (273 MB on the default threads;
# 124, 269 and 502 MB at 32^3, 48^3 and 64^3 on four), and before the acceleration kept its
# differences in single precision (227 MB on the default threads).
OURS_BEFORE_MB = {32: (124,), 48: (384, 314, 273, 227), 64: (502,)}


TET_GEO = """SetFactory("OpenCASCADE");
Box(1) = {{0, 0, 0, 1, 1, 1}};
Physical Volume("fluid") = {{1}};
lid() = Surface In BoundingBox{{-0.01, 0.99, -0.01, 1.01, 1.01, 1.01}};
Physical Surface("top") = lid();
s() = Surface{{:}}; s() -= lid();
Physical Surface("walls") = s();
Mesh.MeshSizeMax = {h}; Mesh.MeshSizeMin = {h};
"""


def tet_cube(folder, h):
    """Gmsh's tetrahedra of size h in the unit cube, the lid ("top") at y = 1 as on the hexahedral
    cube: the path of the mesh file (MSH 2.2, read by us and by gmshToFoam alike)."""
    import subprocess
    src, out = os.path.join(folder, f"cube{h}.geo"), os.path.join(folder, f"cube{h}.msh")
    with open(src, "w") as f:
        f.write(TET_GEO.format(h=h))
    subprocess.run(["gmsh", src, "-3", "-format", "msh22", "-o", out], check=True, capture_output=True, timeout=300)
    return out


def foam_lid(n, case, core=None, procs=1):
    """simpleFoam on the same cube (blockMesh's n^3 hexahedra, or the Gmsh mesh file n through
    gmshToFoam, the lid at 1 m/s, nu 0.01,
    linearUpwind, SIMPLEC with GAMG, residuals to 1e-5), serial (pinned to the core with one
    thread when given), set up in the folder case: a run() that runs it once as a process of
    its own and gives (peak MB of the simpleFoam process, from GNU time; its iterations; the
    seconds of an iteration after the first, from its ExecutionTime), or None without
    OpenFOAM. With procs above 1, over that many MPI processes (the case cut into slabs along x
    by decomposePar; core then names the processors they are pinned to)."""
    import importlib.util
    import re
    import subprocess
    from timing import timed_process
    spec = importlib.util.spec_from_file_location("foam_bench", os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "openfoam", "run.py"))
    foam = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(foam)
    if not os.path.exists(foam.FOAM_BASHRC):
        return None
    env = foam.foam_env()
    lid = "lid" if isinstance(n, int) else "top"
    if isinstance(n, int):
        foam.foam_file(os.path.join(case, "system", "blockMeshDict"), "dictionary", "blockMeshDict",
                       "convertToMeters 1;\nvertices ((0 0 0) (1 0 0) (1 1 0) (0 1 0) (0 0 1) (1 0 1) (1 1 1) (0 1 1));\n"
                       f"blocks (hex (0 1 2 3 4 5 6 7) ({n} {n} {n}) simpleGrading (1 1 1));\n"
                       "boundary (lid { type wall; faces ((3 7 6 2)); }\n"
                       "  walls { type wall; faces ((0 4 7 3) (1 2 6 5) (0 1 5 4) (0 3 2 1) (4 5 6 7)); });")
    else:
        foam.mesh_case(env, case, n, {"top": "wall", "walls": "wall"})
    fields = {"U": ("volVectorField", "[0 1 -1 0 0 0 0]", "uniform (0 0 0)",
                    {lid: "type fixedValue;\n        value uniform (1 0 0);", "walls": "type noSlip;"}),
              "p": ("volScalarField", "[0 2 -2 0 0 0 0]", "uniform 0",
                    {lid: "type zeroGradient;", "walls": "type zeroGradient;"})}
    foam.write_case(
        case,
        "application simpleFoam;\nstartFrom startTime;\nstartTime 0;\nstopAt endTime;\nendTime 5000;\n"
        "deltaT 1;\nwriteControl timeStep;\nwriteInterval 5000;\nwriteFormat binary;\nrunTimeModifiable false;",
        "ddtSchemes { default steadyState; }\ngradSchemes { default Gauss linear; }\n"
        "divSchemes { default none; div(phi,U) bounded Gauss linearUpwind grad(U);"
        " div((nuEff*dev2(T(grad(U))))) Gauss linear; }\nlaplacianSchemes { default Gauss linear corrected; }\n"
        "interpolationSchemes { default linear; }\nsnGradSchemes { default corrected; }",
        "solvers { p { solver GAMG; smoother GaussSeidel; tolerance 1e-7; relTol 0.05; }\n"
        "  U { solver smoothSolver; smoother symGaussSeidel; tolerance 1e-8; relTol 0.1; } }\n"
        "SIMPLE { nNonOrthogonalCorrectors 0; consistent yes; pRefCell 0; pRefValue 0;"
        " residualControl { p 1e-5; U 1e-5; } }\nrelaxationFactors { equations { U 0.9; \".*\" 0.9; } }",
        0.01, fields)
    if isinstance(n, int):
        subprocess.run(["blockMesh", "-case", case], env=env, capture_output=True, check=True)

    cmd = ["simpleFoam", "-case", case]
    if procs > 1:
        foam.foam_file(os.path.join(case, "system", "decomposeParDict"), "dictionary", "decomposeParDict",
                       f"numberOfSubdomains {procs};\nmethod simple;\nsimpleCoeffs {{ n ({procs} 1 1); delta 0.001; }}")
        subprocess.run(["decomposePar", "-force", "-case", case], env=env, capture_output=True, check=True)
        # Within the processors given, not bound by mpirun to others.
        cmd = ["mpirun", "-np", str(procs), "--bind-to", "none", "simpleFoam", "-parallel", "-case", case]
        env = one_thread_env(env)
    if core is not None:
        cmd = on_core(cmd, core)
        env = one_thread_env(env)

    def run():
        _, peak, log = timed_process(cmd, env=env)
        done = re.search(r"converged in (\d+) iterations", log)
        return peak, int(done.group(1)) if done else None, foam.foam_iteration(log)[1]
    return run


def memory(n, runs, core):
    import tempfile
    with tempfile.TemporaryDirectory() as case:
        sides = {"ours": lambda: child(["--solve", str(n)]),
                 "ours, one core": lambda: child(["--solve", str(n)], core, one_thread=True)}
        foam = foam_lid(n, case)
        if foam is not None:
            sides["simpleFoam"] = foam
        turns = take_turns(sides, runs)
    rs = turns.values("ours")
    peak, one = Spread(r["peak_mb"] for r in rs), Spread(r["peak_mb"] for r in turns.values("ours, one core"))
    r = rs[0]
    before = f", {' and '.join(map(str, OURS_BEFORE_MB[n]))} MB before" if n in OURS_BEFORE_MB else ""
    if foam is None:
        peer = "; simpleFoam not installed"
    else:
        fs = turns.values("simpleFoam")
        peer = (f"; simpleFoam {Spread(f[0] for f in fs).format(0)} MB (serial: one thread is its default; its process "
                f"alone, {fs[-1][1]} iterations to 1e-5 with linearUpwind and SIMPLEC, GAMG on the pressure)")
    digests = {x["digest"] for x in rs} | {x["digest"] for x in turns.values("ours, one core")}
    print(f"Lid cube {n}^3 ({r['cells']} hexahedra), Re 100 to 1e-5, peak resident memory of the whole process: "
          f"{peak.format(0)} MB on the default threads, {one.format(0)} MB {one_core_words(core)} (medians of {runs} "
          f"rounds, min-max){before}{peer}; {r['iterations']} iterations, converged {r['converged']}, continuity "
          f"{r['continuity']:.3e}, momentum {r['momentum']:.3e}, velocity digest {', '.join(sorted(digests))}; "
          f"{turns.order}; {turns.load()}", flush=True)


def iteration(sizes, runs, core):
    """One iteration on one core: the lid cube of each size solved to 1e-5, ours and simpleFoam
    each pinned to the core with one thread, taking turns."""
    import tempfile
    for n in sizes:
        with tempfile.TemporaryDirectory() as case:
            sides = {"ours": lambda: child(["--solve", str(n)], core, one_thread=True)}
            foam = foam_lid(n, case, core)
            if foam is not None:
                sides["simpleFoam"] = foam
            turns = take_turns(sides, runs)
        rs = turns.values("ours")
        # simpleFoam's ExecutionTime is processor time: compared with ours.
        ours = Spread(r["per_iteration_cpu"] for r in rs)
        line = (f"Lid cube {n}^3 ({rs[0]['cells']} hexahedra), Re 100 to 1e-5, one iteration {one_core_words(core)}, "
                f"processor seconds: ours {ours.format(4)} s (wall {Spread(r['per_iteration'] for r in rs).format(4)} s; "
                f"{rs[0]['iterations']} iterations)")
        if foam is None:
            line += "; simpleFoam not installed"
        else:
            fs = turns.values("simpleFoam")
            theirs = Spread(f[2] for f in fs)
            line += (f", simpleFoam {theirs.format(4)} s ({fs[-1][1]} iterations; serial, its ExecutionTime), "
                     f"ours / simpleFoam {ours.median / theirs.median:.2f} an iteration, "
                     f"{ours.median * rs[0]['iterations'] / (theirs.median * fs[-1][1]):.2f} the iterations to 1e-5")
        print(f"{line} (medians of {runs}, min-max; {turns.order}; {turns.load()})", flush=True)


def tet_iteration(sizes, runs, core, first=0):
    """One iteration on Gmsh's tetrahedral cube of each cell size: ours and simpleFoam each
    pinned to one core with one thread, then to four cores (ours on its threads, simpleFoam on
    four MPI processes), taking turns."""
    import tempfile
    four = f"{first}-{first + 3}"
    for h in sizes:
        with tempfile.TemporaryDirectory() as folder:
            msh = tet_cube(folder, h)
            one_case, four_case = os.path.join(folder, "one"), os.path.join(folder, "four")
            sides = {"ours, one core": lambda: child(["--solve", msh], core, one_thread=True),
                     "ours, four cores": lambda: child(["--solve", msh], four)}
            foam_one = foam_lid(msh, one_case, core)
            if foam_one is not None:
                sides["simpleFoam, one core"] = foam_one
                sides["simpleFoam, four cores"] = foam_lid(msh, four_case, four, procs=4)
            turns = take_turns(sides, runs)
        for where in ("one core", "four cores"):
            rs = turns.values(f"ours, {where}")
            # On one core processor seconds, as simpleFoam's ExecutionTime counts them; on four the
            # wall seconds (its master's ExecutionTime, whose process is busy while it waits).
            key = "per_iteration_cpu" if where == "one core" else "per_iteration"
            ours = Spread(r[key] for r in rs)
            line = (f"Gmsh's tetrahedral lid cube, size {h} ({rs[0]['cells']} tetrahedra), Re 100 to 1e-5, one "
                    f"iteration on {where}{f' ({core})' if where == 'one core' else f' ({four})'}: ours {ours.format(4)} s "
                    f"({'processor' if where == 'one core' else 'wall'} seconds; {rs[0]['iterations']} iterations, "
                    f"processors kept busy {Spread(r['busy'] for r in rs).format(2)}, velocity digest {rs[0]['digest']})")
            if f"simpleFoam, {where}" not in sides:
                line += "; simpleFoam not installed"
            else:
                fs = turns.values(f"simpleFoam, {where}")
                theirs = Spread(f[2] for f in fs)
                line += (f", simpleFoam {theirs.format(4)} s ({fs[-1][1]} iterations; "
                         f"{'serial' if where == 'one core' else 'four MPI processes'}, its ExecutionTime), "
                         f"ours / simpleFoam {ours.median / theirs.median:.2f} an iteration, "
                         f"{ours.median * rs[0]['iterations'] / (theirs.median * fs[-1][1]):.2f} the iterations to 1e-5")
            print(f"{line} (medians of {runs}, min-max; {turns.order}; {turns.load()})", flush=True)


def child(args, cores=None, one_thread=False):
    cmd = [sys.executable, os.path.abspath(__file__)] + args
    if cores is not None:
        cmd = on_core(cmd, cores)
    _, _, out = run_process(cmd, env=one_thread_env() if one_thread else None)
    return json.loads(out.stdout.strip().splitlines()[-1])


def scaling(n, iterations, runs, first=0):
    sides = {threads: (lambda cores=f"{first}-{first + threads - 1}": child(["--one", str(n), "--iterations",
                                                                             str(iterations)], cores))
             for threads in (1, 2, 4, 8)}
    turns = take_turns(sides, runs)
    results = {threads: (turns.values(threads), turns.load()) for threads in sides}
    print(f"Lid-driven cube, {n}^3: the pinnings {turns.order}", flush=True)
    base = Spread(r["seconds"] for r in results[1][0])
    h0 = np.array(results[1][0][0]["history"])
    for threads, (rs, at) in results.items():
        sec = Spread(r["seconds"] for r in rs)
        diff = max(float(np.max(np.abs(np.array(r["history"]) - h0))) for r in rs)
        print(f"Lid-driven cube, {rs[0]['cells']} hexahedra, pinned to {threads} core(s) from core {first}: {sec} s per iteration "
              f"(median of {runs}, min-max), speed-up {base.median / sec.median:.2f}x, processors kept busy "
              f"{Spread(r['busy'] for r in rs).format(1)}, residual histories off 1 core's by at most {diff:.1e}; "
              f"{at}", flush=True)


def busy(n, runs, core, first=0):
    """The lid cube solved on one core with one thread, pinned to 4 and to 8 cores from `first`
    on the default threads, and unpinned on the default threads, taking turns: wall and
    processor time (user and system) of each solve."""
    one = one_core_words(core)
    sides = {one: lambda: child(["--solve", str(n)], core, one_thread=True)}
    for cores in (4, 8):
        sides[f"pinned to {cores} cores"] = lambda c=f"{first}-{first + cores - 1}": child(["--solve", str(n)], c)
    sides["default threads"] = lambda: child(["--solve", str(n)])
    turns = take_turns(sides, runs)
    base = Spread(r["seconds"] for r in turns.values(one))
    base_cpu = Spread(r["seconds"] * r["busy"] for r in turns.values(one))
    for name in sides:
        rs = turns.values(name)
        sp, cpu = Spread(r["seconds"] for r in rs), Spread(r["seconds"] * r["busy"] for r in rs)
        r = rs[0]
        print(f"Lid cube {n}^3 ({r['cells']} hexahedra), Re 100 to 1e-5, {name}: solve {sp} s (median of {runs}, "
              f"min-max), processor time {cpu} s ({cpu.median / base_cpu.median:.2f}x one core's), wall "
              f"{sp.median / base.median:.2f}x one core's; {r['iterations']} iterations, converged {r['converged']}, "
              f"continuity {r['continuity']:.3e}, momentum {r['momentum']:.3e}, velocity digest "
              f"{', '.join(sorted(set(x['digest'] for x in rs)))}", flush=True)
    print(f"Lid cube {n}^3: {turns.order}; {turns.load()}", flush=True)


GHIA_U = {0.0625: -0.03717, 0.1719: -0.10150, 0.5: -0.20581, 0.7344: 0.00332, 0.9531: 0.68717}


def cavity_solve(alpha_u, n, tol):
    """One solve of the cavity: (its seconds, its result, the cell centres, the velocity along x)."""
    from kelmora.model import Flow, Mesh
    f = Flow(Mesh.rectangle(1.0, 1.0, n, n, "quad4", 0.0), 1.0, 0.01)
    f.wall("top", velocity=[1.0, 0.0])
    f.settings(tol=tol, max_iter=20000, alpha_u=alpha_u)
    t = time.perf_counter()
    r = f.solve()
    return time.perf_counter() - t, r, np.array(f.centres), np.array(f.velocity[:, 0])


def cavities(alphas, n=256, tol=1e-7, runs=5):
    """The cavity at each relaxation, the solves taking turns: the centre line of each."""
    turns = take_turns({alpha_u: (lambda a=alpha_u: cavity_solve(a, n, tol)) for alpha_u in alphas}, runs)
    return [cavity(alpha_u, n, tol, turns) for alpha_u in alphas]


def cavity(alpha_u, n, tol, turns):
    rs = turns.values(alpha_u)
    runs = len(rs)
    dt = Spread(x[0] for x in rs)
    _, r, c, u = rs[-1]
    # The vertical centre line runs between two columns of cells: their mean.
    cols = [np.abs(c[:, 0] - x) < 1e-9 for x in (0.5 - 0.5 / n, 0.5 + 0.5 / n)]
    ys = np.sort(c[cols[0], 1])
    line = 0.5 * (u[cols[0]][np.argsort(c[cols[0], 1])] + u[cols[1]][np.argsort(c[cols[1], 1])])
    worst = max(abs(np.interp(y, ys, line) - g) for y, g in GHIA_U.items())
    print(f"Lid-driven cavity Re 100, {n} x {n}, alpha_u {alpha_u}: {r['iteration']} outer iterations to {tol:g}, converged {r['converged']}, "
          f"{dt.format(2)} s (median of {runs}, min-max; {turns.order}; {turns.load()}), largest deviation from Ghia's u on the vertical "
          f"centre line {worst:.4f}", flush=True)
    return line


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--cells", type=int, default=68, help="hexahedra along each side of the scaling cube")
    ap.add_argument("--iterations", type=int, default=10)
    ap.add_argument("--first-core", type=int, help="the scaling runs are pinned to the cores from this one on "
                    "(default 0), the one-core runs to this one (default: the processor idle the longest)")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--busy-cells", type=int, default=32, help="hexahedra along each side of the busy-machine cube")
    ap.add_argument("--memory-cells", type=int, default=48, help="hexahedra along each side of the memory cube")
    ap.add_argument("--no-scaling", action="store_true")
    ap.add_argument("--no-memory", action="store_true")
    ap.add_argument("--no-busy", action="store_true")
    ap.add_argument("--no-cavity", action="store_true")
    ap.add_argument("--no-iteration", action="store_true")
    ap.add_argument("--iteration-cells", type=int, nargs="+", default=[32, 48],
                    help="hexahedra along each side of the cubes whose iterations are timed on one core")
    ap.add_argument("--one", type=int, help=argparse.SUPPRESS)
    ap.add_argument("--iteration-tets", type=float, nargs="*", default=[0.04],
                    help="cell sizes of Gmsh's tetrahedral cubes whose iterations are timed on one and four cores")
    ap.add_argument("--no-tets", action="store_true")
    ap.add_argument("--solve", help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.one:
        one_run(a.one, a.iterations)
    elif a.solve:
        one_solve(int(a.solve) if a.solve.isdigit() else a.solve)
    else:
        core = str(a.first_core) if a.first_core is not None else quietest_core()
        if not a.no_scaling:
            scaling(a.cells, a.iterations, a.runs, a.first_core or 0)
        if not a.no_iteration:
            iteration(a.iteration_cells, a.runs, core)
        if not a.no_tets:
            tet_iteration(a.iteration_tets, a.runs, core, a.first_core or 0)
        if not a.no_busy:
            busy(a.busy_cells, a.runs, core, a.first_core or 0)
        if not a.no_memory:
            memory(a.memory_cells, a.runs, core)
        if not a.no_cavity:
            cavities((0.8, 0.95), runs=a.runs)
            # Closer to convergence the two centre lines must agree.
            lines = cavities((0.8, 0.95), tol=1e-9, runs=a.runs)
            print(f"Lid-driven cavity: the centre lines converged to 1e-9 at the two relaxations differ by at most "
                  f"{np.abs(lines[0] - lines[1]).max():.1e}", flush=True)
