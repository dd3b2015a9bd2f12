"""Compressible and two-phase flow beside OpenFOAM (Debian's openfoam, v1912):

- Sod's shock tube at 400 and 4,000 cells: CompressibleFlow.advance against rhoCentralFoam
  (Kurganov-Tadmor central fluxes with van Leer limiting, explicit Euler steps).
  rhoCentralFoam runs at maxCo 0.125: these fluxes with explicit Euler steps are free of new
  oscillations only up to the Courant number 1/8, and at the 0.2 of its own shock-tube
  tutorial its solution oscillates behind the shock on fine meshes (star pressure and
  velocity 6 % low at 4,000 cells, against 0.01 % at 0.125). CompressibleFlow runs at cfl
  0.4 (the Courant number 0.2 of the one-dimensional waves: its cfl counts the faces of both
  directions of the one-cell-deep 2D cells) and at its default cfl 0.8. Errors against the
  exact Riemann solution; rhoCentralFoam's time steps beside its time.
- Mach 2 past a 10 degree ramp (48 x 36 cells): CompressibleFlow.solve (local time steps to
  the residual drop 1e-4) against rhoCentralFoam run in time over five passes of the flow
  through the channel; shock angle, p2/p1 and M2 against the oblique-shock values.
- The dam break of Martin and Moyce's square column (64 x 20 cells): TwoPhaseFlow.advance
  against interFoam (MULES), both at the Courant number 0.25; front positions against the
  measurements and against each other.

In each case the runs of both sides take turns, round by round: CompressibleFlow and
TwoPhaseFlow on their default threads and pinned to one core (the processor idle the longest
at the start, every thread of the benchmark's process on it while it runs), OpenFOAM serial
and pinned to the same core (and Sod's tube at 4,000 cells on 8 MPI processes).

Then (alone with --busy, which needs no OpenFOAM) Sod's tube at 4,000 cells on the machine
as it is: CompressibleFlow on its default threads against the same pinned to one core with
one thread, five runs each, taking turns, medians with min and max, the answers and a digest
of the density beside. Last (alone with --one-core) the tube on one core each:
CompressibleFlow's whole process against rhoCentralFoam's, both pinned to the same processor,
five runs each, taking turns, with the errors against the exact Riemann solution.

OpenFOAM's meshes are made by blockMesh one cell deep (front and back `empty`), cell for
cell the meshes of the kelmora runs. OpenFOAM runs serial (one process; OMP_NUM_THREADS 1),
and Sod's tube at 4,000 cells once more on 8 MPI processes (mpirun, the tube cut into 8
pieces along x), where its decomposition pays (about half the serial time on this machine);
the other meshes are too small for it to pay. The kelmora kernels use their default threads
(as the processors free allow, at most what the mesh's cells pay for: one thread for
each 1,000 cells, so the 4,000-cell tube takes up to four, the smaller meshes one). Wall times are of the solver run on
both sides: for kelmora the flow made, set up and run in the benchmark's process, for
OpenFOAM the solver's process (its mesh and set-up made before by blockMesh and setFields),
each case run five times: the tables give the median with the fastest and the slowest in
brackets, the answers beside, and the load while the runs took turns. Working files live in a
temporary folder.
"""

import importlib.util
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

import kelmora as kx

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(os.path.dirname(kx.__file__), "examples"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "kelmora"))
import dam_break  # noqa: E402
import shock_tube  # noqa: E402
from flows_support import ramp_msh  # noqa: E402
from timing import (Spread, load, on_core, one_thread_env, quietest_core, run_process, take_turns,  # noqa: E402
                    timed_process)
from timing import one_core as pinned_run  # noqa: E402

_spec = importlib.util.spec_from_file_location("bench_openfoam", os.path.join(HERE, "..", "openfoam", "run.py"))
_of = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_of)
foam_env, foam_file = _of.foam_env, _of.foam_file

REPEAT = 5       # runs of each case; the tables give the median, the fastest and the slowest
# The sizes of the cases: Sod's tube (the largest also on MPI processes), the ramp, the dam
# break's cells along the column's side; --small runs smaller ones, to try the benchmark.
SOD_CELLS, RAMP_CELLS, DAM_PER = (400, 4000), (48, 36), 16
SMALL_MPI = None  # --small: the MPI processes of the tube's parallel run (2)
R_GAS = 287.05
MOL_WEIGHT = 8314.47 / R_GAS    # OpenFOAM's universal gas constant over ours
CP = 3.5 * R_GAS                # gamma 1.4
P_RATIO, M2, BETA = 1.7066, 1.6405, 39.31
SOD_CO = 0.125                  # rhoCentralFoam's maxCo on Sod's tube (see above)
P_STAR, U_STAR, SHOCK = 0.30313, 0.92745, 0.8504  # Sod's exact p*/pL, u*/sqrt(pL/rhoL), shock place


def turns_of(sides, repeat=REPEAT):
    """The sides of a case taking turns, `repeat` rounds: {name: (wall Spread, the last run's
    result)} and the Turns. Each side's run() gives (wall time or None, result): None times the
    whole call."""
    turns = take_turns(sides, repeat)
    out = {}
    for name in turns.names:
        rs = turns.values(name)
        out[name] = (Spread(t if r[0] is None else r[0] for t, r in zip(turns.seconds[name], rs)), rs[-1][1])
    return out, turns


def fmt_wall(w):
    return w.format(2)


# ---- OpenFOAM case files ------------------------------------------------------------------

def block_mesh(case, vertices, blocks, patches):
    v = "\n".join("    (%r %r %r)" % tuple(p) for p in vertices)
    b = "\n".join(f"    hex ({' '.join(map(str, h))}) ({n[0]} {n[1]} 1) simpleGrading (1 1 1)" for h, n in blocks)
    p = "\n".join(f"    {name} {{ type {kind}; faces ({' '.join('(' + ' '.join(map(str, f)) + ')' for f in faces)}); }}"
                  for name, kind, faces in patches)
    foam_file(os.path.join(case, "system", "blockMeshDict"), "dictionary", "blockMeshDict",
              f"convertToMeters 1;\nvertices\n(\n{v}\n);\nblocks\n(\n{b}\n);\nedges ();\nboundary\n(\n{p}\n);\n")


def field_file(case, name, cls, dims, value, bcs):
    body = "\n".join(f"    {patch} {{ {bc} }}" for patch, bc in bcs.items())
    foam_file(os.path.join(case, "0", name), cls, name,
              f"dimensions {dims};\ninternalField uniform {value};\nboundaryField\n{{\n{body}\n}}\n")


def read_field(path, n, vector=False):
    text = open(path).read()
    m = re.search(r"internalField\s+uniform\s+([^;]+);", text)
    if m:
        vals = m.group(1).strip("() ").split()
        return np.tile(np.array(vals, dtype=float), (n, 1)) if vector else np.full(n, float(vals[0]))
    m = re.search(r"internalField\s+nonuniform\s+List<\w+>\s*(\d+)\s*\(", text)
    body = text[m.end():]
    if vector:
        rows = re.findall(r"\(([^()]+)\)", body)[:n]
        return np.array([[float(x) for x in r.split()] for r in rows])
    return np.array(body[:body.index(")")].split()[:n], dtype=float)


STEPS = {}  # case folder -> time steps of its last solver run


def run_foam(env, case, *cmd):
    """A program of OpenFOAM run on the case: its wall seconds. A taskset prefix of cmd pins it."""
    t0 = time.perf_counter()
    r = subprocess.run(list(cmd) + ["-case", case], env=env, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed in {case}:\n{r.stdout[-2000:]}\n{r.stderr[-2000:]}")
    STEPS[case] = len(re.findall(r"^Time = ", r.stdout, re.M))
    return time.perf_counter() - t0


def times_of(case):
    out = []
    for d in os.listdir(case):
        try:
            t = float(d)
        except ValueError:
            continue
        if t > 0:
            out.append((t, os.path.join(case, d)))
    return sorted(out)


def gas_case(case, patches_bc, p0, T0, u0, end, write, max_co, regions=""):
    foam_file(os.path.join(case, "constant", "thermophysicalProperties"), "dictionary", "thermophysicalProperties",
              "thermoType { type hePsiThermo; mixture pureMixture; transport const; thermo hConst;\n"
              "  equationOfState perfectGas; specie specie; energy sensibleInternalEnergy; }\n"
              f"mixture {{ specie {{ molWeight {MOL_WEIGHT!r}; }} thermodynamics {{ Cp {CP!r}; Hf 0; }}\n"
              "  transport { mu 0; Pr 1; } }\n")
    foam_file(os.path.join(case, "constant", "turbulenceProperties"), "dictionary", "turbulenceProperties",
              "simulationType laminar;\n")
    foam_file(os.path.join(case, "system", "controlDict"), "dictionary", "controlDict",
              f"application rhoCentralFoam;\nstartFrom startTime;\nstartTime 0;\nstopAt endTime;\nendTime {end!r};\n"
              f"deltaT 1e-9;\nwriteControl adjustableRunTime;\nwriteInterval {write!r};\nadjustTimeStep yes;\n"
              f"maxCo {max_co};\nmaxDeltaT 1;\nwriteFormat ascii;\nwritePrecision 12;\ntimePrecision 12;\n"
              "runTimeModifiable false;\n")
    foam_file(os.path.join(case, "system", "fvSchemes"), "dictionary", "fvSchemes",
              "fluxScheme Kurganov;\nddtSchemes { default Euler; }\ngradSchemes { default Gauss linear; }\n"
              "divSchemes { default none; div(tauMC) Gauss linear; }\n"
              "laplacianSchemes { default Gauss linear corrected; }\n"
              "interpolationSchemes { default linear; reconstruct(rho) vanLeer; reconstruct(U) vanLeerV;\n"
              "  reconstruct(T) vanLeer; }\nsnGradSchemes { default corrected; }\n")
    foam_file(os.path.join(case, "system", "fvSolution"), "dictionary", "fvSolution",
              "solvers {\n  \"(rho|rhoU|rhoE)\" { solver diagonal; }\n"
              "  U { solver smoothSolver; smoother GaussSeidel; nSweeps 2; tolerance 1e-09; relTol 0.01; }\n"
              "  e { $U; tolerance 1e-10; relTol 0; }\n}\n")
    if regions:
        foam_file(os.path.join(case, "system", "setFieldsDict"), "dictionary", "setFieldsDict", regions)
    field_file(case, "p", "volScalarField", "[1 -1 -2 0 0 0 0]", repr(p0), {k: v[0] for k, v in patches_bc.items()})
    field_file(case, "T", "volScalarField", "[0 0 0 1 0 0 0]", repr(T0), {k: v[1] for k, v in patches_bc.items()})
    field_file(case, "U", "volVectorField", "[0 1 -1 0 0 0 0]", "(%r %r 0)" % tuple(u0),
               {k: v[2] for k, v in patches_bc.items()})


# ---- Sod's tube ---------------------------------------------------------------------------

def mpi_processes():
    """The MPI processes rhoCentralFoam runs on when it runs in parallel: as many as the
    kelmora kernels' most threads (8), at most the processors."""
    return min(8, os.cpu_count() or 1)


def foam_sod(env, case, n, t_end, procs=1, prefix=()):
    """rhoCentralFoam on Sod's tube, serial or on `procs` MPI processes (the tube cut into
    that many equal pieces along x, decomposePar before and reconstructPar after, neither
    timed); `prefix` goes before the solver's command (taskset, to pin it)."""
    h = 1.0 / n
    block_mesh(case, [(0, 0, 0), (1, 0, 0), (1, h, 0), (0, h, 0), (0, 0, h), (1, 0, h), (1, h, h), (0, h, h)],
               [((0, 1, 2, 3, 4, 5, 6, 7), (n, 1))],
               [("sides", "patch", [(0, 4, 7, 3), (1, 2, 6, 5)]),
                ("empties", "empty", [(0, 1, 5, 4), (3, 7, 6, 2), (0, 3, 2, 1), (4, 5, 6, 7)])])
    (rl, pl), (rr, pr) = shock_tube.LEFT, shock_tube.RIGHT
    zg = ("type zeroGradient;", "type zeroGradient;", "type zeroGradient;")
    gas_case(case, {"sides": zg, "empties": ("type empty;",) * 3}, pr, pr / (rr * R_GAS), (0, 0), t_end, t_end, SOD_CO,
             "defaultFieldValues ( volScalarFieldValue p %r volScalarFieldValue T %r volVectorFieldValue U (0 0 0) );\n"
             "regions ( boxToCell { box (-1 -1 -1) (0.5 1 1); fieldValues ( volScalarFieldValue p %r\n"
             "  volScalarFieldValue T %r ); } );\n" % (pr, pr / (rr * R_GAS), pl, pl / (rl * R_GAS)))
    run_foam(env, case, "blockMesh")
    run_foam(env, case, "setFields")
    if procs > 1:
        foam_file(os.path.join(case, "system", "decomposeParDict"), "dictionary", "decomposeParDict",
                  f"numberOfSubdomains {procs};\nmethod simple;\nsimpleCoeffs {{ n ({procs} 1 1); delta 0.001; }}\n")
        run_foam(env, case, "decomposePar", "-force")
        wall = run_foam(env, case, "mpirun", "--allow-run-as-root", "--oversubscribe", "-np", str(procs),
                        "rhoCentralFoam", "-parallel")
        STEPS[case + "/parallel"] = STEPS[case]
        run_foam(env, case, "reconstructPar", "-latestTime")
        STEPS[case] = STEPS[case + "/parallel"]
    else:
        wall = run_foam(env, case, *prefix, "rhoCentralFoam")
    last = times_of(case)[-1][1]
    x = (np.arange(n) + 0.5) * h
    steps = STEPS[case]
    rho = read_field(os.path.join(last, "rho"), n)
    p = read_field(os.path.join(last, "p"), n)
    u = read_field(os.path.join(last, "U"), n, vector=True)[:, 0]
    return wall, dict(shock_tube.measure(x, rho, p, u, t_end), steps=steps)


def ours_sod(n, cfl):
    """A run() of CompressibleFlow on Sod's tube: (None, (its threads, the answers))."""
    mesh = kx.Mesh.rectangle(1.0, 1.0 / n, n, 1, "quad4")
    t_end = 0.2 * math.sqrt(shock_tube.LEFT[0] / shock_tube.LEFT[1])

    def run():
        g = kx.CompressibleFlow(mesh)
        g.extrapolate("left").extrapolate("right").slip_wall("bottom").slip_wall("top").settings(cfl=cfl)
        (rl, pl), (rr, pr) = shock_tube.LEFT, shock_tube.RIGHT
        g.initial(where=lambda x, y, z: (np.where(x < 0.5, pl, pr),
                                          np.where(x < 0.5, pl / (rl * R_GAS), pr / (rr * R_GAS)), (0.0, 0.0)))
        g.advance(t_end)
        return None, (g._g.threads, shock_tube.measure(g.centres[:, 0], g.density, g.pressure, g.velocity[:, 0], t_end))
    return run


# ---- the ramp -----------------------------------------------------------------------------

def ramp_measure(c, p, mach, nx, ny, order=None):
    """Shock angle, p2/p1 and M2; `order` lists the cells row by row (j * nx + i), when the
    mesh numbers them otherwise."""
    angle = np.degrees(np.arctan2(c[:, 1], c[:, 0] - 0.25))
    behind = (c[:, 0] > 0.45) & (angle > 14) & (angle < 34)
    p2, m2 = p[behind].mean() / 1e5, mach[behind].mean()
    if order is None:
        order = np.arange(nx * ny)
    P, C = p[order].reshape(ny, nx), c[order].reshape(ny, nx, 3)
    pm = 1e5 * (1 + p2) / 2
    pts = []
    for i in range(nx):
        if C[0, i, 0] < 0.45:
            continue
        col = P[:, i]
        ks = [k for k in range(1, ny) if col[k] < pm <= col[k - 1]]
        if not ks:
            continue
        j = max(ks)
        pts.append((C[j, i, 0] - 0.25, C[j, i, 1] + (pm - col[j]) / (col[j - 1] - col[j]) * (C[j - 1, i, 1] - C[j, i, 1])))
    pts = np.array(pts)
    beta = math.degrees(math.atan(np.sum(pts[:, 0] * pts[:, 1]) / np.sum(pts[:, 0] ** 2)))
    return {"beta": beta, "p2": p2, "M2": m2}


def foam_ramp(env, case, nx, ny, prefix=()):
    t = math.tan(math.radians(10.0))
    d = 1.0 / nx
    xy = [(0, 0), (0.25, 0), (1, 0.75 * t), (1, 0.75), (0.25, 0.75), (0, 0.75)]
    verts = [(x, y, 0) for x, y in xy] + [(x, y, d) for x, y in xy]
    block_mesh(case, verts, [((0, 1, 4, 5, 6, 7, 10, 11), (nx // 4, ny)), ((1, 2, 3, 4, 7, 8, 9, 10), (nx - nx // 4, ny))],
               [("inlet", "patch", [(0, 6, 11, 5)]), ("outlet", "patch", [(2, 3, 9, 8)]),
                ("wall", "patch", [(0, 1, 7, 6), (1, 2, 8, 7)]), ("top", "patch", [(5, 11, 10, 4), (4, 10, 9, 3)]),
                ("empties", "empty", [(0, 5, 4, 1), (1, 4, 3, 2), (6, 7, 10, 11), (7, 8, 9, 10)])])
    u = 2 * math.sqrt(1.4 * R_GAS * 300.0)
    zg = "type zeroGradient;"
    bcs = {"inlet": ("type fixedValue; value uniform 1e5;", "type fixedValue; value uniform 300;",
                     f"type fixedValue; value uniform ({u!r} 0 0);"),
           "outlet": (zg, zg, zg), "wall": (zg, zg, "type slip;"), "top": (zg, zg, "type slip;"),
           "empties": ("type empty;",) * 3}
    end = 5 * 1.0 / u
    gas_case(case, bcs, 1e5, 300.0, (u, 0), end, end, 0.2)
    run_foam(env, case, "blockMesh")
    wall = run_foam(env, case, *prefix, "rhoCentralFoam")
    run_foam(env, case, "postProcess", "-func", "writeCellCentres", "-latestTime")
    last = times_of(case)[-1][1]
    n = nx * ny
    c = read_field(os.path.join(last, "C"), n, vector=True)
    p = read_field(os.path.join(last, "p"), n)
    T = read_field(os.path.join(last, "T"), n)
    U = read_field(os.path.join(last, "U"), n, vector=True)
    mach = np.linalg.norm(U, axis=1) / np.sqrt(1.4 * R_GAS * T)
    na, nb = nx // 4, nx - nx // 4  # blockMesh numbers block A's cells, then block B's
    order = [j * na + i if i < na else na * ny + j * nb + (i - na) for j in range(ny) for i in range(nx)]
    return wall, ramp_measure(c, p, mach, nx, ny, np.array(order))


def ours_ramp(folder, nx, ny):
    """A run() of CompressibleFlow on the ramp: (None, (its threads, the answers))."""
    mesh = kx.Mesh.read(ramp_msh(os.path.join(folder, "ramp.msh"), nx, ny))

    def run():
        g = kx.CompressibleFlow(mesh)
        u = 2 * g.speed_of_sound(300.0)
        g.supersonic_inlet("inlet", 1e5, 300.0, (u, 0)).extrapolate("outlet").slip_wall("wall").slip_wall("top")
        g.initial(1e5, 300.0, (u, 0))
        res = g.solve(tol=1e-4)
        out = ramp_measure(g.centres, g.pressure, g.mach, nx, ny)
        out["iterations"] = res["iterations"]
        return None, (g._g.threads, out)
    return run


# ---- the dam break ------------------------------------------------------------------------

def foam_dam(env, case, per, prefix=()):
    a = dam_break.A
    L, H, d = 4 * a, 1.25 * a, a / per
    nx, ny = 4 * per, round(1.25 * per)
    block_mesh(case, [(0, 0, 0), (L, 0, 0), (L, H, 0), (0, H, 0), (0, 0, d), (L, 0, d), (L, H, d), (0, H, d)],
               [((0, 1, 2, 3, 4, 5, 6, 7), (nx, ny))],
               [("walls", "wall", [(0, 4, 7, 3), (1, 2, 6, 5), (0, 1, 5, 4), (3, 7, 6, 2)]),
                ("frontAndBack", "empty", [(0, 3, 2, 1), (4, 5, 6, 7)])])
    scale = math.sqrt(2 * dam_break.G / a)
    t_end = dam_break.MEASURED[-1][0] / scale + 1e-3
    # The fronts are wanted at the measured times only: the water fraction alone is written
    # at the steps within 2 ms of each of them (the front is interpolated between them), and
    # no whole snapshot at all, so that the time steps stay those of the Courant limit (as
    # ours, which stops at each measured time).
    windows = "".join(
        f"  front{k} {{ type writeObjects; libs (\"libutilityFunctionObjects.so\"); objects (alpha.water);\n"
        f"    writeOption anyWrite; writeControl timeStep; writeInterval 1; timeStart {T / scale - 2e-3!r};\n"
        f"    timeEnd {T / scale + 2e-3!r}; }}\n" for k, (T, _) in enumerate(dam_break.MEASURED))
    foam_file(os.path.join(case, "constant", "transportProperties"), "dictionary", "transportProperties",
              "phases (water air);\nwater { transportModel Newtonian; nu 1e-06; rho 1000; }\n"
              "air { transportModel Newtonian; nu 1.5e-05; rho 1.2; }\nsigma 0;\n")
    foam_file(os.path.join(case, "constant", "g"), "uniformDimensionedVectorField", "g",
              "dimensions [0 1 -2 0 0 0 0];\nvalue (0 -9.81 0);\n")
    foam_file(os.path.join(case, "constant", "turbulenceProperties"), "dictionary", "turbulenceProperties",
              "simulationType laminar;\n")
    foam_file(os.path.join(case, "system", "controlDict"), "dictionary", "controlDict",
              f"application interFoam;\nstartFrom startTime;\nstartTime 0;\nstopAt endTime;\nendTime {t_end!r};\n"
              "deltaT 1e-5;\nwriteControl runTime;\nwriteInterval 10;\nadjustTimeStep yes;\n"
              "maxCo 0.25;\nmaxAlphaCo 0.25;\nmaxDeltaT 1;\nwriteFormat ascii;\nwritePrecision 10;\n"
              f"timePrecision 10;\nrunTimeModifiable false;\nfunctions\n{{\n{windows}}}\n")
    foam_file(os.path.join(case, "system", "fvSchemes"), "dictionary", "fvSchemes",
              "ddtSchemes { default Euler; }\ngradSchemes { default Gauss linear; }\n"
              "divSchemes { div(rhoPhi,U) Gauss linearUpwind grad(U); div(phi,alpha) Gauss vanLeer;\n"
              "  div(phirb,alpha) Gauss linear; div(((rho*nuEff)*dev2(T(grad(U))))) Gauss linear; }\n"
              "laplacianSchemes { default Gauss linear corrected; }\ninterpolationSchemes { default linear; }\n"
              "snGradSchemes { default corrected; }\n")
    foam_file(os.path.join(case, "system", "fvSolution"), "dictionary", "fvSolution",
              "solvers {\n  \"alpha.water.*\" { nAlphaCorr 2; nAlphaSubCycles 1; cAlpha 1; MULESCorr yes;\n"
              "    nLimiterIter 3; solver smoothSolver; smoother symGaussSeidel; tolerance 1e-8; relTol 0; }\n"
              "  \"pcorr.*\" { solver PCG; preconditioner DIC; tolerance 1e-5; relTol 0; }\n"
              "  p_rgh { solver PCG; preconditioner DIC; tolerance 1e-07; relTol 0.05; }\n"
              "  p_rghFinal { $p_rgh; relTol 0; }\n"
              "  \"U.*\" { solver smoothSolver; smoother symGaussSeidel; tolerance 1e-06; relTol 0; }\n}\n"
              "PIMPLE { momentumPredictor no; nOuterCorrectors 1; nCorrectors 3; nNonOrthogonalCorrectors 0;\n"
              "  pRefCell 0; pRefValue 0; }\n"
              "relaxationFactors { equations { \".*\" 1; } }\n")
    foam_file(os.path.join(case, "system", "setFieldsDict"), "dictionary", "setFieldsDict",
              "defaultFieldValues ( volScalarFieldValue alpha.water 0 );\n"
              f"regions ( boxToCell {{ box (-1 -1 -1) ({a!r} {a!r} 1); fieldValues ( volScalarFieldValue alpha.water 1 ); }} );\n")
    field_file(case, "alpha.water", "volScalarField", "[0 0 0 0 0 0 0]", "0",
               {"walls": "type zeroGradient;", "frontAndBack": "type empty;"})
    field_file(case, "U", "volVectorField", "[0 1 -1 0 0 0 0]", "(0 0 0)",
               {"walls": "type noSlip;", "frontAndBack": "type empty;"})
    field_file(case, "p_rgh", "volScalarField", "[1 -1 -2 0 0 0 0]", "0",
               {"walls": "type fixedFluxPressure; value uniform 0;", "frontAndBack": "type empty;"})
    run_foam(env, case, "blockMesh")
    run_foam(env, case, "setFields")
    wall = run_foam(env, case, *prefix, "interFoam")
    ii, jj = np.meshgrid(np.arange(nx), np.arange(ny))
    c = np.stack([(ii.ravel() + 0.5) * L / nx, (jj.ravel() + 0.5) * H / ny, np.zeros(nx * ny)], axis=1)
    ts, zs = [0.0], [1.0]
    for t, folder in times_of(case):
        ts.append(t)
        zs.append(dam_break.front(c, read_field(os.path.join(folder, "alpha.water"), nx * ny), a / per) / a)
    fronts = [(T, Z, float(np.interp(T / scale, ts, zs))) for T, Z in dam_break.MEASURED]
    return wall, {"fronts": fronts, "steps": STEPS[case], "writes": len(ts) - 1}


def ours_dam(per):
    return lambda: (None, dam_break.run(per))


def foam_run(fn, case, *args, **kw):
    """A run() of fn(case, *args, **kw) in a fresh case folder."""
    def once():
        shutil.rmtree(case, ignore_errors=True)
        return fn(case, *args, **kw)
    return once


# ---- the busy machine ---------------------------------------------------------------------

def sod_process(n):
    """One Sod run in this process, for `--sod-child`: the advance timed alone, the threads
    its loops would take, the processors it kept busy, the answers and a digest of the
    density (the same digest: the same answer to the last bit)."""
    import hashlib
    import json

    mesh = kx.Mesh.rectangle(1.0, 1.0 / n, n, 1, "quad4")
    t_end = 0.2 * math.sqrt(shock_tube.LEFT[0] / shock_tube.LEFT[1])
    g = kx.CompressibleFlow(mesh)
    g.extrapolate("left").extrapolate("right").slip_wall("bottom").slip_wall("top")
    (rl, pl), (rr, pr) = shock_tube.LEFT, shock_tube.RIGHT
    g.initial(where=lambda x, y, z: (np.where(x < 0.5, pl, pr),
                                      np.where(x < 0.5, pl / (rl * R_GAS), pr / (rr * R_GAS)), (0.0, 0.0)))
    t, c = time.perf_counter(), time.process_time()
    steps = g.advance(t_end)
    wall = time.perf_counter() - t
    r = shock_tube.measure(g.centres[:, 0], g.density, g.pressure, g.velocity[:, 0], t_end)
    print(json.dumps({"seconds": wall, "busy": (time.process_time() - c) / wall, "threads": g._g.threads,
                      "p_star": r["p_star"], "u_star": r["u_star"], "shock": r["shock"],
                      "l1_density": r["l1_density"], "steps": steps,
                      "digest": hashlib.sha1(np.ascontiguousarray(g.density).tobytes()).hexdigest()[:12]}))


def busy(n=4000, runs=5):
    """CompressibleFlow on the machine as it is: Sod's tube at its default cfl on its default
    threads (unpinned) against the same pinned to one core with one thread, each run a process
    of its own, taking turns; medians of `runs` with min and max."""
    import json

    core = quietest_core()

    def run(pinned):
        cmd = [sys.executable, os.path.abspath(__file__), "--sod-child", str(n)]
        if pinned:
            return json.loads(run_process(on_core(cmd, core), env=one_thread_env())[2].stdout.strip().splitlines()[-1])
        return json.loads(run_process(cmd)[2].stdout.strip().splitlines()[-1])
    turns = take_turns({"one": lambda: run(True), "default": lambda: run(False)}, runs)
    one, default = turns.values("one"), turns.values("default")
    print(f"Sod's tube, {n} cells, CompressibleFlow at its default cfl, the advance timed alone; {turns.order}; "
          f"{turns.load()}")
    for name, rs in ((f"pinned to core {core}", one), ("default threads", default)):  # the one pinned: one thread
        r = rs[0]
        print(f"  {name:<20} {Spread(x['seconds'] for x in rs)} s (median of {runs}, min-max), loops on up to "
              f"{max(x['threads'] for x in rs)} thread(s), processor time (user and system) "
              f"{Spread(x['seconds'] * x['busy'] for x in rs).format(2)} s; "
              f"p* {r['p_star']:.5f}, u* {r['u_star']:.5f}, shock {r['shock']:.4f}, density digest "
              f"{', '.join(sorted(set(x['digest'] for x in rs)))}", flush=True)
    ratio = Spread(x["seconds"] for x in default).median / Spread(x["seconds"] for x in one).median
    cpu = (Spread(x["seconds"] * x["busy"] for x in default).median
           / Spread(x["seconds"] * x["busy"] for x in one).median)
    print(f"  default threads / one core = {ratio:.2f} wall, {cpu:.2f} processor time (medians)", flush=True)


def answers(r):
    """The errors against the exact Riemann solution, as printed beside the times."""
    return (f"p* {100 * (r['p_star'] / P_STAR - 1):+.3f} %, u* {100 * (r['u_star'] / U_STAR - 1):+.3f} %, "
            f"shock {r['shock']:.4f} (exact {SHOCK}), L1(rho) {r['l1_density']:.6f}")


def one_core(env, n=4000, runs=5):
    """Sod's tube on one core each: CompressibleFlow at its default cfl and rhoCentralFoam
    (maxCo 1/8, serial), both pinned to the same processor (the one idle the longest at the
    start), taken in turn. Whole process against whole process: for kelmora the interpreter
    started, the package imported, the flow made, set up, run and read; for rhoCentralFoam the
    solver's process (its mesh and fields made before by blockMesh and setFields). Our advance
    alone beside."""
    import json

    core = quietest_core()
    t_end = 0.2 * math.sqrt(shock_tube.LEFT[0] / shock_tube.LEFT[1])
    work = tempfile.mkdtemp(prefix="kx_bench_flows_")

    def ours_run():
        wall, _mb, text = timed_process(on_core([sys.executable, os.path.abspath(__file__), "--sod-child", str(n)], core),
                                        env=one_thread_env())
        return wall, json.loads(text.strip().splitlines()[-1])
    try:
        turns = take_turns({"ours": ours_run, "foam": foam_run(lambda c: foam_sod(env, c, n, t_end, prefix=on_core([], core)),
                                                               os.path.join(work, "sod"))}, runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    ours, ours_out = [r[0] for r in turns.values("ours")], [r[1] for r in turns.values("ours")]
    foam, foam_out = [r[0] for r in turns.values("foam")], [r[1] for r in turns.values("foam")]
    print(f"\nSod's tube, {n} cells, one core each (both pinned to core {core} with one thread), whole process, "
          f"median (min-max) of {runs}; {turns.order}; {turns.load()}")
    r = ours_out[-1]
    print(f"  CompressibleFlow cfl 0.8        {Spread(ours).format(2)} s (the advance alone "
          f"{Spread(x['seconds'] for x in ours_out).format(2)} s, {r['steps']} steps); {answers(r)}", flush=True)
    r = foam_out[-1]
    print(f"  rhoCentralFoam maxCo {SOD_CO:<9} {Spread(foam).format(2)} s ({r['steps']} steps); {answers(r)}",
          flush=True)
    print(f"  CompressibleFlow / rhoCentralFoam = {Spread(ours).median / Spread(foam).median:.2f} (medians)", flush=True)


# ---- tables -------------------------------------------------------------------------------

def main():
    env = foam_env()
    core = quietest_core()
    pin = on_core([], core)  # rhoCentralFoam and interFoam pinned, serial already
    work = tempfile.mkdtemp(prefix="kx_bench_flows_")
    try:
        print(f"Wall times in seconds: median (fastest-slowest) of {REPEAT} runs, the sides of each case taking turns "
              f"round by round in alternating order; 'one core': pinned to core {core} with one thread (kelmora: every "
              f"thread of this process on it); {load()} at the start")
        print(f"Sod's shock tube at t = 0.2 sqrt(rho_L/p_L) (exact: p*/pL {P_STAR}, u* {U_STAR}, shock {SHOCK})")
        print("  %-48s %6s %8s %8s %8s %9s %22s %7s" % ("solver", "cells", "p* err", "u* err", "shock", "L1(rho)",
                                                        "wall s", "threads"))
        t_end = 0.2 * math.sqrt(shock_tube.LEFT[0] / shock_tube.LEFT[1])
        for n in SOD_CELLS:
            sides = {"CompressibleFlow cfl 0.4": ours_sod(n, 0.4), "CompressibleFlow cfl 0.8": ours_sod(n, 0.8),
                     "CompressibleFlow cfl 0.8, one core": pinned_run(ours_sod(n, 0.8), core)}
            foams = {"rhoCentralFoam": 1, "rhoCentralFoam, one core": 1}
            if n == max(SOD_CELLS):
                foams["rhoCentralFoam, MPI"] = SMALL_MPI or mpi_processes()
            for name, procs in foams.items():
                sides[name] = foam_run(lambda c, *a, procs=procs, prefix=(pin if "one core" in name else ()):
                                       foam_sod(env, c, *a, procs=procs, prefix=prefix),
                                       os.path.join(work, f"sod{n}"), n, t_end)
            got, turns = turns_of(sides)
            for name, (w, out) in got.items():
                if name.startswith("CompressibleFlow"):
                    thr, r = out
                    print("  %-48s %6d %7.2f%% %7.2f%% %8.4f %9.5f %22s %7d" % (
                        name, n, 100 * (r["p_star"] / P_STAR - 1), 100 * (r["u_star"] / U_STAR - 1),
                        r["shock"], r["l1_density"], fmt_wall(w), 1 if "one core" in name else thr))
                else:
                    r, procs = out, foams[name]
                    label = "rhoCentralFoam maxCo %g (%d st.)%s" % (SOD_CO, r["steps"], ", one core" if "one core" in name else "")
                    print("  %-48s %6d %7.2f%% %7.2f%% %8.4f %9.5f %22s %7s" % (
                        label, n, 100 * (r["p_star"] / P_STAR - 1), 100 * (r["u_star"] / U_STAR - 1), r["shock"],
                        r["l1_density"], fmt_wall(w), f"{procs} MPI" if procs > 1 else 1))
            print(f"  ({turns.load()})")
        nx, ny = RAMP_CELLS
        print(f"\nMach 2 past a 10 degree ramp, {nx} x {ny} cells (beta {BETA}, p2/p1 {P_RATIO}, M2 {M2})")
        print("  %-38s %8s %9s %8s %22s %7s" % ("solver", "beta", "p2/p1", "M2", "wall s", "threads"))
        got, turns = turns_of({
            "ours": ours_ramp(work, nx, ny), "ours, one core": pinned_run(ours_ramp(work, nx, ny), core),
            "foam": foam_run(lambda c, *a: foam_ramp(env, c, *a), os.path.join(work, "ramp"), nx, ny),
            "foam, one core": foam_run(lambda c, *a: foam_ramp(env, c, *a, prefix=pin), os.path.join(work, "ramp"), nx, ny)})
        for name in ("ours", "ours, one core"):
            w, (thr, r) = got[name]
            label = f"CompressibleFlow ({r['iterations']} it.)" + (", one core" if "one" in name else "")
            print("  %-38s %8.2f %9.4f %8.4f %22s %7d" % (label, r["beta"], r["p2"], r["M2"], fmt_wall(w),
                                                          1 if "one" in name else thr))
        for name in ("foam", "foam, one core"):
            w, r = got[name]
            label = "rhoCentralFoam (5 passes, maxCo 0.2)" + (", one core" if "one" in name else "")
            print("  %-38s %8.2f %9.4f %8.4f %22s %7d" % (label, r["beta"], r["p2"], r["M2"], fmt_wall(w), 1))
        print(f"  ({turns.load()})")
        per = DAM_PER
        print(f"\nDam break, {4 * per} x {round(1.25 * per)} cells: front Z = x/a at T = t sqrt(2g/a)")
        got, turns = turns_of({
            "ours": ours_dam(per), "ours, one core": pinned_run(ours_dam(per), core),
            "foam": foam_run(lambda c, *a: foam_dam(env, c, *a), os.path.join(work, "dam"), per),
            "foam, one core": foam_run(lambda c, *a: foam_dam(env, c, *a, prefix=pin), os.path.join(work, "dam"), per)})
        (w_ours, r), (w_foam, foam) = got["ours"], got["foam"]
        print("  %6s %9s %17s %17s %12s" % ("T", "measured", "TwoPhaseFlow", "interFoam", "ours/foam"))
        for (T, Z, z), (_, _, zf) in zip(r["fronts"], foam["fronts"]):
            print("  %6.2f %9.2f %9.3f (%+5.1f%%) %9.3f (%+5.1f%%) %+11.1f%%" % (
                T, Z, z, 100 * (z / Z - 1), zf, 100 * (zf / Z - 1), 100 * (z / zf - 1)))
        print("  wall time: TwoPhaseFlow %s s (%d threads; one core %s s), interFoam %s s (1 thread; one core %s s; %d\n"
              "  steps, the water fraction written at %d of them around the measured times); %s" % (
                  fmt_wall(w_ours), kx.TwoPhaseFlow(kx.Mesh.rectangle(1, 1, 1, 1, "quad4"), {"density": 1, "viscosity": 0},
                                                    {"density": 1, "viscosity": 0})._v.threads,
                  fmt_wall(got["ours, one core"][0]), fmt_wall(w_foam), fmt_wall(got["foam, one core"][0]),
                  foam["steps"], foam["writes"], turns.load()))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    if "--small" in sys.argv[1:]:
        SOD_CELLS, RAMP_CELLS, DAM_PER, SMALL_MPI = (200, 800), (24, 18), 8, 2
    if len(sys.argv) > 2 and sys.argv[1] == "--sod-child":
        sod_process(int(sys.argv[2]))
    elif "--busy" in sys.argv[1:]:
        busy(max(SOD_CELLS))
    elif "--one-core" in sys.argv[1:]:
        one_core(foam_env(), max(SOD_CELLS))
    else:
        main()
        busy(max(SOD_CELLS))
        one_core(foam_env(), max(SOD_CELLS))
