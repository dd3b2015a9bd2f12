"""Side by side with OpenFOAM (Debian's openfoam, v1912) on the same Gmsh meshes:

- DFG 2D-1 (cylinder in a channel, Re 20), steady: Flow.solve against simpleFoam (SIMPLEC),
  both with velocity relaxation 0.9 and run to the residual level 1e-6, whole processes
  (medians of 5, the sides taking turns; OpenFOAM serial and over 8 MPI processes, the faster
  taken) (normalised the
  way OpenFOAM does, though Flow's continuity residual is the net mass imbalance over the
  total face flux where OpenFOAM checks the pressure equation's), timed, with the drag
  coefficient of each against the reference 5.5795; besides, the time each needs until its
  drag coefficient stays within 0.1 % of its own converged value (the same accuracy,
  whatever the residual definitions); Flow with its default relaxation 0.8 too;
- the cylinder at Re 100 in time: Flow.advance against pimpleFoam, both BDF2 with the same
  step and at most the same outer iterations per step: whole processes over 80 simulated
  seconds, with peak memory, Strouhal number (reference 0.164), mean drag coefficient and
  the lift's amplitude (medians of 5, the runs of both sides taking turns; pimpleFoam serial
  and with decomposePar over 8 MPI processes, the faster taken);
- 3D scaling: laminar flow (Re 100) through a square duct of 4n x n x n hexahedra, from 7k to
  320k cells: the whole process over 30 steady iterations on both sides, taking turns (Flow:
  reading the mesh and solving; OpenFOAM: simpleFoam serial, and decomposePar with mpirun); of the
  runs pinned to one core, the processor seconds of the parts of each process (ours: the
  interpreter's start with the imports, reading the mesh, the flow and its conditions, the
  solve's set-up with its first iteration, an iteration after the first, the solve's return;
  simpleFoam: its ExecutionTime to the end of the first iteration and of an iteration after
  it, and the wall seconds of the rest), with our velocity's digest; and the wall distance of the
  turbulence models (Flow: its first k-omega SST iteration less its first laminar one, which
  bounds the wall-distance time; OpenFOAM: checkMesh writing the wallDistance field, less a
  plain checkMesh);
- a sphere at Re 20 in a large tunnel (60 x 40 x 40 diameters, slip sides) on three
  tetrahedral meshes refined at the sphere: drag coefficient against 2.735 (Clift, Grace and
  Weber's correlation), Flow.solve and simpleFoam on the same meshes, both to 1e-6, whole
  processes on both sides with peak memory (medians of 5, the runs of both sides taking
  turns; OpenFOAM serial and over 8 MPI processes; a mesh whose first round shows that five
  would take over 40 minutes runs three, and says so).

Gmsh meshes each case once in 2D (read by kelmora.Mesh.read) and once more, from the same
geometry, extruded one cell deep for OpenFOAM (front and back `empty`), converted by
gmshToFoam; the script checks that both hold the same cells. OpenFOAM runs serial (one
thread) and over 8 MPI processes (decomposePar in slabs along x, mpirun; Debian's build has
no scotch), and every ratio is taken against its faster run; every case times the whole
processes on both sides, medians with min and max, the answers beside, the sides taking turns
round by round in alternating order. Flow runs on its default threads (at most 8); beside
them, Flow and OpenFOAM serial each pinned to one core with one thread (the processor idle
the longest at the start) give the one-core figures. Working files live in a temporary folder.

    /usr/bin/python3 bench/openfoam/run.py [--steady [--dfg-one] | --duct [--duct-sizes=20] |
                                          --sphere [--sphere-sizes=0.1] | --shedding [--shedding-case=3]]
                                          [--runs=N]  (rounds of the sphere and cylinder cases)
"""

import time

STARTED = time.process_time()  # the interpreter's start, in processor seconds: the first part of the duct's process

import os  # noqa: E402
import re  # noqa: E402
import shutil  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import tempfile  # noqa: E402
import warnings  # noqa: E402

import numpy as np  # noqa: E402

from kelmora.model import Flow, Mesh  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "kelmora"))
from flow_support import GMSH, dfg_geo, shedding_geo  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import (OUR_THREADS, OURS_DEFAULT, IterationClock, Spread, on_core, one_core_words, one_thread_env,  # noqa: E402
                    quietest_core, take_turns, timed_process)

FOAM_PROCS = OUR_THREADS  # MPI processes of OpenFOAM's parallel runs, as many as our threads

FOAM_BASHRC = "/usr/share/openfoam/etc/bashrc"
TOL = 1e-6          # steady residual level of both solvers
CD_REF, ST_REF = 5.5795, 0.164
DEPTH = 0.1         # thickness of the one-cell-deep OpenFOAM meshes
ALPHA_U = 0.9       # velocity relaxation of the steady runs: OpenFOAM's recommended U factor, for both


def foam_env():
    """The environment OpenFOAM's own bashrc sets up, read once from a bash that sourced it."""
    out = subprocess.run(["bash", "-c", f"source {FOAM_BASHRC} >/dev/null 2>&1; env -0"], capture_output=True,
                         check=True).stdout
    env = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
    env["OMP_NUM_THREADS"] = "1"
    # mpirun refuses to start as root unless told (the benchmark machine runs as root).
    env.setdefault("OMPI_ALLOW_RUN_AS_ROOT", "1")
    env.setdefault("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1")
    # hwloc's OpenGL probe (run by mpirun) opens every X display it finds in /tmp/.X11-unix; one
    # of them ending meanwhile (a test's virtual screen) ended mpirun with an X I/O error.
    env.setdefault("HWLOC_COMPONENTS", "-gl")
    return env


# ---- meshes -------------------------------------------------------------------------------

def extruded_geo(geo, names):
    """The 2D geometry text with its surface extruded one cell deep: physical surfaces for each
    named boundary (by bounding box of its curves, now in 3D), "front" and "back"."""
    lines = [geo, "Delete Physicals;",
             f"ex[] = Extrude {{0, 0, {DEPTH}}} {{ Surface{{3}}; Layers{{1}}; Recombine; }};",
             "Physical Volume(\"fluid\") = {ex[1]};",
             "Physical Surface(\"back\") = {3};",
             "Physical Surface(\"front\") = {ex[0]};",
             "sides() = Surface{:}; sides() -= {3, ex[0]};"]
    for name, box in names[:-1]:
        x0, y0, x1, y1 = box
        lines.append(f"s_{name}() = Surface In BoundingBox{{{x0} - eps, {y0} - eps, -eps, {x1} + eps, {y1} + eps, "
                     f"{DEPTH} + eps}}; s_{name}() -= {{3, ex[0]}}; sides() -= s_{name}();")
        lines.append(f"Physical Surface(\"{name}\") = s_{name}();")
    lines.append(f"Physical Surface(\"{names[-1][0]}\") = sides();")
    return "\n".join(lines) + "\n"


def run_gmsh(folder, name, geo, dim):
    src = os.path.join(folder, f"{name}.geo")
    with open(src, "w") as f:
        f.write(geo)
    out = os.path.join(folder, f"{name}.msh")
    subprocess.run([GMSH, src, f"-{dim}", "-format", "msh22", "-o", out], check=True, capture_output=True,
                   timeout=300)
    return out


def msh_nodes(path):
    text = open(path).read()
    body = text.split("$Nodes")[1].split("$EndNodes")[0].split("\n")[2:]
    return np.array([[float(v) for v in ln.split()[1:4]] for ln in body if ln.strip()])


def both_meshes(folder, name, geo, names):
    """The 2D mesh for Flow and its one-cell-deep extrusion for OpenFOAM, checked to share the cells."""
    m2 = run_gmsh(folder, name + "2d", geo, 2)
    m3 = run_gmsh(folder, name + "3d", extruded_geo(geo, names), 3)
    a, b = msh_nodes(m2)[:, :2], msh_nodes(m3)
    b = b[np.abs(b[:, 2]) < 1e-12][:, :2]
    a, b = a[np.lexsort(a.T)], b[np.lexsort(b.T)]
    if a.shape != b.shape or np.abs(a - b).max() > 1e-12:
        raise RuntimeError(f"{name}: the extruded mesh does not hold the nodes of the 2D mesh")
    return m2, m3


# ---- OpenFOAM case files ----------------------------------------------------------------------

def foam_file(path, cls, obj, body):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(f"FoamFile\n{{\n    version 2.0;\n    format ascii;\n    class {cls};\n    object {obj};\n}}\n{body}\n")


def foam_list(text):
    """The entries of the first top-level list of an OpenFOAM ascii file."""
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = text[text.index("}", text.index("FoamFile")) + 1:]
    m = re.search(r"\n\s*(\d+)\s*\n?\s*\(", text)
    n = int(m.group(1))
    return n, text[m.end():]


def patch_face_centres(case, patch):
    """Centres and y extents of the faces of a boundary patch, in OpenFOAM's face order."""
    poly = os.path.join(case, "constant", "polyMesh")
    n, body = foam_list(open(os.path.join(poly, "points")).read())
    pts = np.array(re.findall(r"\(([^()]+)\)", body)[:n], dtype=object)
    pts = np.array([[float(v) for v in p.split()] for p in pts])
    boundary = open(os.path.join(poly, "boundary")).read()
    m = re.search(patch + r"\s*\{([^}]*)\}", boundary)
    start = int(re.search(r"startFace\s+(\d+)", m.group(1)).group(1))
    count = int(re.search(r"nFaces\s+(\d+)", m.group(1)).group(1))
    n, body = foam_list(open(os.path.join(poly, "faces")).read())
    faces = re.findall(r"\d+\(([^()]+)\)", body)[start:start + count]
    idx = [np.array(f.split(), dtype=int) for f in faces]
    return [pts[i] for i in idx]


def set_patch_types(case, types):
    path = os.path.join(case, "constant", "polyMesh", "boundary")
    text = open(path).read()
    for name, kind in types.items():
        text, n = re.subn(r"(\n\s*" + name + r"\s*\{[^}]*?type\s+)\w+;", r"\g<1>" + kind + ";", text)
        if n != 1:
            raise RuntimeError(f"gmshToFoam made no patch '{name}'")
    with open(path, "w") as f:
        f.write(text)


def write_case(case, controls, schemes, solution, transport_nu, fields):
    foam_file(os.path.join(case, "system", "controlDict"), "dictionary", "controlDict", controls)
    foam_file(os.path.join(case, "system", "fvSchemes"), "dictionary", "fvSchemes", schemes)
    foam_file(os.path.join(case, "system", "fvSolution"), "dictionary", "fvSolution", solution)
    foam_file(os.path.join(case, "constant", "transportProperties"), "dictionary", "transportProperties",
              f"transportModel Newtonian;\nnu [0 2 -1 0 0 0 0] {transport_nu};")
    foam_file(os.path.join(case, "constant", "turbulenceProperties"), "dictionary", "turbulenceProperties",
              "simulationType laminar;")
    for name, (cls, dims, internal, bcs) in fields.items():
        body = f"dimensions {dims};\ninternalField {internal};\nboundaryField\n{{\n"
        for patch, bc in bcs.items():
            body += f"    {patch}\n    {{\n        {bc}\n    }}\n"
        foam_file(os.path.join(case, "0", name), cls, name, body + "}")


def flow_fields(u0, inlet, walls, kinds):
    """U and p of a case: the given inlet velocity condition, a pressure outlet at 0, no-slip
    walls, and patches of a constraint type (empty, symmetry) for both fields."""
    u = {"inlet": inlet, "outlet": "type zeroGradient;"}
    p = {"inlet": "type zeroGradient;", "outlet": "type fixedValue;\n        value uniform 0;"}
    for name in walls:
        u[name], p[name] = "type noSlip;", "type zeroGradient;"
    for name, kind in kinds.items():
        u[name] = p[name] = f"type {kind};"
    return {"U": ("volVectorField", "[0 1 -1 0 0 0 0]", f"uniform {u0}", u),
            "p": ("volScalarField", "[0 2 -2 0 0 0 0]", "uniform 0", p)}


def force_coeffs(patch, cofr, u_ref, length, area):
    return f"""
functions
{{
    coeffs
    {{
        type forceCoeffs;
        libs ("libforces.so");
        writeControl timeStep;
        writeInterval 1;
        patches ({patch});
        rho rhoInf;
        rhoInf 1;
        CofR ({cofr[0]} {cofr[1]} 0);
        liftDir (0 1 0);
        dragDir (1 0 0);
        pitchAxis (0 0 1);
        magUInf {u_ref};
        lRef {length};
        Aref {area};
    }}
}}"""


def foam_process(env, case, *cmd):
    """Runs an OpenFOAM program in the case as a process of its own; returns its wall time, the
    peak resident MB of its largest process (of mpirun's ranks, when it is mpirun) and its log
    text (also written to log.<program> in the case)."""
    wall, peak, log = timed_process(list(cmd) + ["-case", case], env=env)
    program = cmd[3] if cmd[0] == "taskset" else cmd[0]
    with open(os.path.join(case, f"log.{os.path.basename(program)}"), "w") as f:
        f.write(log)
    return wall, peak, log


def run_foam(env, case, *cmd):
    """Runs an OpenFOAM program serially in the case; returns its wall time and log text."""
    wall, _peak, log = foam_process(env, case, *cmd)
    return wall, log


def read_coeffs(case):
    """Rows [time, Cd, Cl] of the forceCoeffs function object."""
    rows = []
    for root, _, files in os.walk(os.path.join(case, "postProcessing")):
        for name in sorted(files):
            if not name.endswith(".dat"):
                continue
            cols = None
            for ln in open(os.path.join(root, name)):
                if ln.startswith("#"):
                    head = ln[1:].split()
                    if "Cd" in head:
                        cols = head
                    continue
                v = ln.split()
                if cols and len(v) == len(cols):
                    rows.append([float(v[0]), float(v[cols.index("Cd")]), float(v[cols.index("Cl")])])
    return np.array(sorted(rows))


def exec_times(log):
    """Cumulative ExecutionTime of each iteration or step of an OpenFOAM log."""
    return np.array([float(x) for x in re.findall(r"ExecutionTime = ([0-9.eE+-]+) s", log)])


def foam_iteration(log):
    """From an OpenFOAM log, the processor seconds (its ExecutionTime) to the end of the first
    iteration (the start, reading the mesh and fields, the set-up and that iteration) and of an
    iteration after the first (None with fewer than two)."""
    clock = exec_times(log)
    per = (clock[-1] - clock[0]) / (len(clock) - 1) if len(clock) > 1 else None
    return float(clock[0]), per


def mesh_case(env, case, msh3, types):
    os.makedirs(os.path.join(case, "system"), exist_ok=True)
    foam_file(os.path.join(case, "system", "controlDict"), "dictionary", "controlDict",
              "application none;\nstartFrom startTime;\nstartTime 0;\nstopAt endTime;\nendTime 1;\ndeltaT 1;\n"
              "writeControl timeStep;\nwriteInterval 1;\nwriteFormat ascii;")
    foam_file(os.path.join(case, "system", "fvSchemes"), "dictionary", "fvSchemes",
              "ddtSchemes {}\ngradSchemes {}\ndivSchemes {}\nlaplacianSchemes {}\ninterpolationSchemes {}\n"
              "snGradSchemes {}")
    foam_file(os.path.join(case, "system", "fvSolution"), "dictionary", "fvSolution", "")
    run_foam(env, case, "gmshToFoam", msh3)
    set_patch_types(case, types)
    _, log = run_foam(env, case, "checkMesh")
    return int(re.search(r"cells:\s+(\d+)", log).group(1))


# ---- DFG 2D-1 ---------------------------------------------------------------------------------

H, UMAX = 0.41, 0.3
DFG_NAMES = [("inlet", (0, 0, 0, H)), ("outlet", (2.2, 0, 2.2, H)), ("cylinder", (0.15, 0.15, 0.25, 0.25)),
             ("walls", None)]


def parabola_mean(y0, y1):
    """Mean of the inflow profile 4 Umax y (H - y) / H^2 over [y0, y1] (what Flow.inlet integrates)."""
    if abs(y1 - y0) < 1e-300:
        return 4 * UMAX * y0 * (H - y0) / H ** 2
    return 4 * UMAX / H ** 2 * (H * (y0 + y1) / 2 - (y0 * y0 + y0 * y1 + y1 * y1) / 3)


def settled(times, values, rel=1e-3):
    """The first time after which values stay within rel of the last one."""
    bad = np.abs(values / values[-1] - 1) > rel
    if not bad.any():
        return times[0]
    i = np.where(bad)[0][-1] + 1
    return times[min(i, len(times) - 1)]


# The steady simpleFoam cases share their discretisation and linear solvers.
STEADY_SCHEMES = ("ddtSchemes { default steadyState; }\ngradSchemes { default Gauss linear; }\n"
                  "divSchemes { default none; div(phi,U) bounded Gauss linearUpwind grad(U);"
                  " div((nuEff*dev2(T(grad(U))))) Gauss linear; }\n"
                  "laplacianSchemes { default Gauss linear corrected; }\ninterpolationSchemes { default linear; }\n"
                  "snGradSchemes { default corrected; }")
STEADY_SOLVERS = ("solvers\n{\n    p { solver GAMG; smoother GaussSeidel; tolerance 1e-10; relTol 0.05; }\n"
                  "    U { solver smoothSolver; smoother symGaussSeidel; tolerance 1e-12; relTol 0.1; }\n}\n")


# The processor of the one-core runs, chosen once (the one idle the longest when first asked).
CORE = []


def core():
    if not CORE:
        CORE.append(quietest_core())
    return CORE[0]


def foam_solve(env, case, app, procs, pinned=False):
    """Runs the solver app in the case, serial (procs 1; pinned to the one core with one thread
    when pinned) or over procs MPI processes (the case cut into procs slabs along x by
    decomposePar, timed with it; Debian's build has no scotch); returns the wall seconds, the
    peak resident MB of the largest process and the (master's) log."""
    if pinned:
        return foam_process(one_thread_env(env), case, *on_core([app], core()))
    if procs <= 1:
        return foam_process(env, case, app)
    foam_file(os.path.join(case, "system", "decomposeParDict"), "dictionary", "decomposeParDict",
              f"numberOfSubdomains {procs};\nmethod simple;\nsimpleCoeffs {{ n ({procs} 1 1); delta 0.001; }}")
    t_dec, m_dec, _ = foam_process(env, case, "decomposePar", "-force")
    t_run, m_run, log = foam_process(env, case, "mpirun", "-np", str(procs), app, "-parallel")
    return t_dec + t_run, max(m_dec, m_run), log


def foam_dfg(env, case, msh3, procs=1, pinned=False):
    """simpleFoam on the DFG case made in the folder case: a run() giving its record."""
    cells = mesh_case(env, case, msh3, {"front": "empty", "back": "empty", "walls": "wall", "cylinder": "wall"})
    faces = patch_face_centres(case, "inlet")
    inflow = [parabola_mean(p[:, 1].min(), p[:, 1].max()) for p in faces]
    values = "nonuniform List<vector> {} (\n{}\n)".format(len(inflow), "\n".join(f"({u!r} 0 0)" for u in inflow))
    write_case(
        case,
        "application simpleFoam;\nstartFrom startTime;\nstartTime 0;\nstopAt endTime;\nendTime 20000;\ndeltaT 1;\n"
        "writeControl timeStep;\nwriteInterval 100000;\nwriteFormat ascii;\nrunTimeModifiable false;\n"
        + force_coeffs("cylinder", (0.2, 0.2), 0.2, 0.1, 0.1 * DEPTH),
        STEADY_SCHEMES,
        STEADY_SOLVERS +
        f"SIMPLE\n{{\n    nNonOrthogonalCorrectors 0;\n    consistent yes;\n"
        f"    residualControl {{ p {TOL}; U {TOL}; }}\n}}\n"
        f"relaxationFactors {{ equations {{ U {ALPHA_U}; }} }}",
        "1e-3",
        flow_fields("(0 0 0)", f"type fixedValue;\n        value {values};", ["walls", "cylinder"],
                    {"front": "empty", "back": "empty"}))
    def run():
        shutil.rmtree(os.path.join(case, "postProcessing"), ignore_errors=True)
        wall, _peak, log = foam_solve(env, case, "simpleFoam", procs, pinned)
        coeffs = read_coeffs(case)
        iters = int(coeffs[-1, 0])
        converged = "reached convergence" in log or "converged in" in log
        startup = wall - exec_times(log)[-1]
        t_acc = settled(startup + exec_times(log)[:len(coeffs)], coeffs[:len(exec_times(log)), 1])
        return dict(cells=cells, wall=wall, cd=coeffs[-1, 1], iterations=iters, converged=converged, t_acc=t_acc)
    return run


def summed(recs):
    """The last run's record of a side with the median of its walls as its time and their Spread."""
    return dict(recs[-1], time=Spread(r["wall"] for r in recs).median, spread=Spread(r["wall"] for r in recs))


def ours_child(args, pinned=False):
    """This script as a whole process of its own with the child arguments (pinned to the one
    core with one thread when pinned): (wall, peak MB, its JSON)."""
    import json
    cmd, env = [sys.executable, os.path.abspath(__file__)] + list(args), None
    if pinned:
        cmd, env = on_core(cmd, core()), one_thread_env()
    wall, peak, text = timed_process(cmd, env=env)
    return wall, peak, json.loads(text.strip().splitlines()[-1])


def ours_dfg_process(msh2, alpha_u, pinned=False):
    """A run() of ours_dfg in a whole process of its own, timed from the process start: its
    figures, with its time to 0.1 % of its drag on that clock."""
    def run():
        wall, _peak, out = ours_child(["--dfg-child", msh2, repr(alpha_u)], pinned)
        startup = wall - out["time"]  # the interpreter's start, imports and end
        return dict(out, wall=wall, t_acc=out["t_acc"] + startup)
    return run


def ours_dfg(msh2, alpha_u=None):
    t0 = time.perf_counter()
    m = Mesh.read(msh2)
    f = Flow(m, 1.0, 0.001)
    f.inlet("inlet", lambda x, y, z: [4 * UMAX * y * (H - y) / H ** 2, 0.0])
    f.outlet("outlet", 0.0)
    f.settings(tol=TOL, max_iter=5000, alpha_u=alpha_u)
    # Drag after every iteration, for the time to 0.1 % of the final drag; the time spent
    # here is taken out of the clock.
    hist, spent = [], [0.0]

    def watch(rec):
        a = time.perf_counter()
        hist.append((a - t0 - spent[0], 2 * f.force("cylinder")["total"][0] / (0.2 ** 2 * 0.1)))
        spent[0] += time.perf_counter() - a
        return True

    r = f.solve(callback=watch)
    wall = time.perf_counter() - t0 - spent[0]
    h = np.array(hist)
    return dict(cells=m.n_cells, time=wall, cd=h[-1, 1], iterations=r["iteration"], converged=r["converged"],
                t_acc=settled(h[:, 0], h[:, 1]))


DFG_MESHES = [("quad", 0.0035, 0.02), ("tri", 0.0035, 0.02), ("quad", 0.0025, 0.012), ("tri", 0.0025, 0.012),
              ("quad", 0.0015, 0.008)]


def dfg(env, folder, rows, meshes=DFG_MESHES, runs=5):
    for label, fine, coarse in meshes:
        m2, m3 = both_meshes(folder, f"dfg_{label}", dfg_geo(fine, coarse, quads=label == "quad"), DFG_NAMES)
        turns = take_turns({
            "ours": ours_dfg_process(m2, ALPHA_U), "ours, one core": ours_dfg_process(m2, ALPHA_U, True),
            "ours, default relaxation": ours_dfg_process(m2, None),
            "serial": foam_dfg(env, os.path.join(folder, f"dfg_{label}"), m3, 1),
            "serial, one core": foam_dfg(env, os.path.join(folder, f"dfg_{label}_pinned"), m3, 1, True),
            "mpi": foam_dfg(env, os.path.join(folder, f"dfg_{label}_mpi"), m3, FOAM_PROCS)}, runs)
        got = {name: summed(turns.values(name)) for name in turns.names}
        ours, serial, mpi = got["ours"], got["serial"], got["mpi"]
        ours["default"] = got["ours, default relaxation"]
        if serial["cells"] != ours["cells"]:
            raise RuntimeError(f"OpenFOAM reads {serial['cells']} cells, Flow {ours['cells']}")
        theirs = min(serial, mpi, key=lambda r: r["time"])
        how = "serial" if theirs is serial else f"{FOAM_PROCS} MPI processes"
        one, one_foam = got["ours, one core"], got["serial, one core"]
        print(f"  DFG 2D-1 {label}, {ours['cells']} cells, whole processes, median of {runs} s (min-max), "
              f"{turns.order}: ours {OURS_DEFAULT} {ours['spread']} (Cd {ours['cd']:.4f}), {one_core_words(core())} "
              f"{one['spread']}; simpleFoam serial {serial['spread']} (Cd {serial['cd']:.4f}), "
              f"{one_core_words(core())} {one_foam['spread']}, on {FOAM_PROCS} MPI processes with decomposePar "
              f"{mpi['spread']} (Cd {mpi['cd']:.4f}); the table takes simpleFoam {how}; on one core each ours / "
              f"simpleFoam {one['time'] / one_foam['time']:.2f}; {turns.load()}", flush=True)
        print(f"  DFG 2D-1 {label}, {ours['cells']} cells: ours (alpha_u {ALPHA_U}) {ours['iterations']} iterations "
              f"(converged {ours['converged']}) {ours['time']:.2f} s, Cd {ours['cd']:.4f}; simpleFoam "
              f"{theirs['iterations']} iterations (converged {theirs['converged']}) {theirs['time']:.2f} s, "
              f"Cd {theirs['cd']:.4f}; to Cd within 0.1 %: {ours['t_acc']:.2f} s vs {theirs['t_acc']:.2f} s; ours with "
              f"the default alpha_u {ours['default']['iterations']} iterations {ours['default']['time']:.2f} s, "
              f"Cd {ours['default']['cd']:.4f}",
              flush=True)
        rows.append((f"DFG 2D-1 Re 20 {label}", ours, theirs))


# ---- cylinder at Re 100 -------------------------------------------------------------------------

SHED_NAMES = [("inlet", (-10, -10, -10, 10)), ("outlet", (25, -10, 25, 10)), ("body", (-0.5, -0.5, 0.5, 0.5)),
              ("sides", None)]


def strouhal(t, cd, cl):
    """Strouhal number, mean drag and lift amplitude (half its swing) over the whole lift
    periods of the second half of the record; nan where fewer than two periods are there."""
    late = t > t[0] + 0.5 * (t[-1] - t[0])
    ts, cls, cds = t[late], cl[late], cd[late]
    up = np.where((cls[:-1] < 0) & (cls[1:] >= 0))[0]
    crossings = ts[up] - cls[up] * (ts[up + 1] - ts[up]) / (cls[up + 1] - cls[up])
    if len(crossings) < 3:
        return float("nan"), float("nan"), float("nan")
    whole = (ts >= crossings[0]) & (ts <= crossings[-1])
    return 1.0 / np.mean(np.diff(crossings)), cds[whole].mean(), (cls[whole].max() - cls[whole].min()) / 2


# A case whose first round shows that five would take longer than this runs three rounds.
ROUNDS_BUDGET = 40 * 60
# Rounds asked for on the command line (--runs=N), or None.
ASKED_RUNS = next((int(a.split("=")[1]) for a in sys.argv if a.startswith("--runs=")), None)


def interleaved(sides, runs, asked=None):
    """Runs each side's one-run function in turn (take_turns), `runs` rounds, so that every side
    meets the machine's load alike; three rounds when the first shows that `runs` would take
    over ROUNDS_BUDGET seconds, or `asked` rounds when given (--runs). Returns each side's list
    of run records, each with the one-minute load at its start, the words that say why fewer
    rounds ran ("" when all did) and the Turns."""
    why = ""
    if asked and asked != runs:
        why, runs = f" ({asked} runs, not {runs}: --runs={asked})", asked
    turns = take_turns({name: (lambda run=run: dict(run(), load=os.getloadavg()[0])) for name, run in sides.items()},
                       runs, budget=None if asked else ROUNDS_BUDGET)
    return {name: turns.values(name) for name in turns.names}, why + turns.cut, turns


def side_text(recs, answers, processes=1):
    """One side's runs in words: median wall (min-max), peak memory (of the largest process
    where there are several), its answers, the load."""
    walls = Spread(r["wall"] for r in recs)
    loads = [r["load"] for r in recs]
    last = recs[-1]
    said = ", ".join(f"{label} {last[key]:{fmt}}" for label, key, fmt in answers)
    largest = " (largest process)" if processes > 1 else ""
    return (f"{walls.format(1)} s, peak {max(r['peak'] for r in recs):.0f} MB{largest}, {said} "
            f"(load {min(loads):.1f}-{max(loads):.1f})")


def side_by_side(what, cells, ours, foam, app, answers, runs):
    """Runs ours(pinned) and foam(procs, pinned) (serial and on FOAM_PROCS MPI processes; ours
    and serial also pinned to one core with one thread) in turn, `runs` rounds, checks that ours
    read `cells` cells, and prints the sides with the answers. Returns our last run and median
    wall, OpenFOAM's faster side's last run and median wall, and the words that name that side."""
    got, why, turns = interleaved({"ours": lambda: ours(False), "ours, one core": lambda: ours(True),
                                   "serial": lambda: foam(1, False), "serial, one core": lambda: foam(1, True),
                                   "mpi": lambda: foam(FOAM_PROCS, False)}, runs, ASKED_RUNS)
    if got["ours"][-1]["cells"] != cells:
        raise RuntimeError(f"OpenFOAM reads {cells} cells, Flow {got['ours'][-1]['cells']}")
    median = {k: Spread(r["wall"] for r in v).median for k, v in got.items()}
    fast = "serial" if median["serial"] <= median["mpi"] else "mpi"
    how = "serial" if fast == "serial" else f"{FOAM_PROCS} MPI processes"
    print(f"  {what}; whole processes, median of {len(got['ours'])}{why} (min-max), {turns.order}: ours "
          f"(default threads, at most {OUR_THREADS}) {side_text(got['ours'], answers)}; ours "
          f"{one_core_words(core())} {side_text(got['ours, one core'], answers)}; {app} serial "
          f"{side_text(got['serial'], answers)}; {app} serial {one_core_words(core())} "
          f"{side_text(got['serial, one core'], answers)}; {app} on {FOAM_PROCS} MPI processes with decomposePar "
          f"{side_text(got['mpi'], answers, FOAM_PROCS)}; ours / {app}'s fastest ({how}) "
          f"{median['ours'] / median[fast]:.2f}; on one core each {median['ours, one core'] / median['serial, one core']:.2f}",
          flush=True)
    return got["ours"][-1], median["ours"], got[fast][-1], median[fast], how


def foam_shedding_case(env, case, msh3, dt, settle, duration, max_outer):
    """The pimpleFoam case of the cylinder at Re 100; returns its cells."""
    cells = mesh_case(env, case, msh3, {"front": "empty", "back": "empty", "body": "wall", "sides": "symmetry"})
    end = settle + duration
    write_case(
        case,
        f"application pimpleFoam;\nstartFrom startTime;\nstartTime 0;\nstopAt endTime;\nendTime {end};\n"
        f"deltaT {dt};\nwriteControl runTime;\nwriteInterval 100000;\nwriteFormat ascii;\nrunTimeModifiable false;\n"
        "adjustTimeStep no;\n" + force_coeffs("body", (0, 0), 1.0, 1.0, 1.0 * DEPTH),
        "ddtSchemes { default backward; }\ngradSchemes { default Gauss linear; }\n"
        "divSchemes { default none; div(phi,U) Gauss linearUpwind grad(U);"
        " div((nuEff*dev2(T(grad(U))))) Gauss linear; }\n"
        "laplacianSchemes { default Gauss linear corrected; }\ninterpolationSchemes { default linear; }\n"
        "snGradSchemes { default corrected; }",
        "solvers\n{\n    \"(p|pFinal)\" { solver GAMG; smoother GaussSeidel; tolerance 1e-8; relTol 0.05; }\n"
        "    \"(U|UFinal)\" { solver smoothSolver; smoother symGaussSeidel; tolerance 1e-10; relTol 0.1; }\n}\n"
        f"PIMPLE\n{{\n    nOuterCorrectors {max_outer};\n    nCorrectors 1;\n    nNonOrthogonalCorrectors 0;\n"
        "    consistent yes;\n    momentumPredictor yes;\n"
        "    residualControl { p { tolerance 1e-5; relTol 0; } U { tolerance 1e-5; relTol 0; } }\n}\n"
        "relaxationFactors { equations { U 0.9; UFinal 1; } fields { p 1; pFinal 1; } }",
        "0.01",
        flow_fields("(1 0 0)", "type uniformFixedValue;\n        uniformValue table "
                    f"((0 (1 0.1 0)) ({settle} (1 0.1 0)) ({settle + 1e-6} (1 0 0)) ({end + 1} (1 0 0)));",
                    ["body"], {"sides": "symmetry", "front": "empty", "back": "empty"}))
    return cells


def foam_shedding_run(env, case, procs, settle, pinned=False):
    """One pimpleFoam run of the case (serial, pinned to one core when pinned, or decomposePar
    and mpirun over procs processes): wall, peak MB and the answers."""
    shutil.rmtree(os.path.join(case, "postProcessing"), ignore_errors=True)
    wall, peak, _log = foam_solve(env, case, "pimpleFoam", procs, pinned)
    c = read_coeffs(case)
    keep = c[:, 0] > settle + 1e-9
    st, cd, cl = strouhal(c[keep, 0], c[keep, 1], c[keep, 2])
    return dict(wall=wall, peak=peak, st=st, cd=cd, cl=cl)


def ours_shedding(msh2, dt, settle, duration, max_outer):
    m = Mesh.read(msh2)
    f = Flow(m, 1.0, 0.01)
    f.outlet("outlet", 0.0)
    f.symmetry("sides")
    f.settings(tol=1e-5, alpha_u=0.9)
    f.initial(velocity=[1.0, 0.0])
    # Blowing slightly upwards for a while breaks the symmetry of the start.
    f.inlet("inlet", [1.0, 0.1])
    f.advance(dt, int(round(settle / dt)), max_outer=max_outer)
    f.inlet("inlet", [1.0, 0.0])
    h = f.advance(dt, int(round(duration / dt)), max_outer=max_outer, monitor_forces=["body"])["forces"]["body"]
    st, cd, cl = strouhal(h[:, 0], 2 * h[:, 1], 2 * h[:, 2])
    return dict(cells=m.n_cells, st=st, cd=cd, cl=cl)


def ours_shedding_run(msh2, dt, settle, duration, max_outer, pinned=False):
    """ours_shedding as a whole process of its own (pinned to one core when pinned): wall, peak MB
    and the answers."""
    wall, peak, out = ours_child(["--shedding-child", msh2, repr(dt), repr(settle), repr(duration), str(max_outer)],
                                 pinned)
    return dict(out, wall=wall, peak=peak)


SHED_ANSWERS = [("St", "st", ".4f"), ("mean Cd", "cd", ".4f"), ("Cl amplitude", "cl", ".4f")]
# (size at the body, size in the wake, at most this many outer iterations a step, runs)
SHED_CASES = [(0.05, 0.15, 10, 5), (0.05, 0.15, 3, 5), (0.03, 0.08, 10, 5)]


def shedding(env, folder, rows, dt=0.1, settle=5.0, duration=75.0, cases=SHED_CASES):
    end = settle + duration
    for near, wake, max_outer, runs in cases:
        m2, m3 = both_meshes(folder, f"shedding{near}", shedding_geo(near=near, wake=wake, far=1.0), SHED_NAMES)
        serial_case = os.path.join(folder, f"shedding{near}_{max_outer}")
        mpi_case = serial_case + "_mpi"
        cells = foam_shedding_case(env, serial_case, m3, dt, settle, duration, max_outer)
        foam_shedding_case(env, mpi_case, m3, dt, settle, duration, max_outer)
        ours, ours_s, theirs, theirs_s, _how = side_by_side(
            f"Cylinder Re 100, {cells} cells, dt {dt}, at most {max_outer} outer iterations, {end:g} s simulated",
            cells, lambda pinned: ours_shedding_run(m2, dt, settle, duration, max_outer, pinned),
            lambda procs, pinned: foam_shedding_run(env, mpi_case if procs > 1 else serial_case, procs, settle, pinned),
            "pimpleFoam", SHED_ANSWERS, runs)
        rows.append((f"Re 100 dt {dt}, <= {max_outer} outer", dict(ours, per_second=ours_s / end),
                     dict(theirs, per_second=theirs_s / end)))


# ---- 3D duct: time per iteration and wall distance ------------------------------------------------

DUCT_ITERS = 30  # iterations of each timed run


def duct_geo(n):
    return f"""
Point(1) = {{0, 0, 0}};
l[] = Extrude {{4, 0, 0}} {{ Point{{1}}; Layers{{{4 * n}}}; }};
s[] = Extrude {{0, 1, 0}} {{ Line{{l[1]}}; Layers{{{n}}}; Recombine; }};
v[] = Extrude {{0, 0, 1}} {{ Surface{{s[1]}}; Layers{{{n}}}; Recombine; }};
eps = 1e-6;
Physical Volume("fluid") = {{v[1]}};
Physical Surface("inlet") = Surface In BoundingBox{{-eps, -eps, -eps, eps, 1 + eps, 1 + eps}};
Physical Surface("outlet") = Surface In BoundingBox{{4 - eps, -eps, -eps, 4 + eps, 1 + eps, 1 + eps}};
w() = Surface{{:}}; w() -= Surface In BoundingBox{{-eps, -eps, -eps, eps, 1 + eps, 1 + eps}};
w() -= Surface In BoundingBox{{4 - eps, -eps, -eps, 4 + eps, 1 + eps, 1 + eps}};
Physical Surface("walls") = w();
"""


def foam_duct(env, case, msh3, procs, pinned=False):
    """simpleFoam on the duct for DUCT_ITERS iterations, serial (procs 1; pinned to one core
    with one thread when pinned) or over procs MPI processes (decomposePar cutting the duct in
    procs slabs along its length, Debian's build having no scotch, then mpirun; both timed):
    the case made in the folder case, the wall distance's time, and a run() giving the wall
    time of the whole processes and the last iteration's initial Ux and p residuals."""
    cells = mesh_case(env, case, msh3, {"walls": "wall"})
    t_check, _ = run_foam(env, case, "checkMesh")
    t_wall, _ = run_foam(env, case, "checkMesh", "-writeFields", "(wallDistance)")
    write_case(
        case,
        f"application simpleFoam;\nstartFrom startTime;\nstartTime 0;\nstopAt endTime;\nendTime {DUCT_ITERS};\n"
        "deltaT 1;\nwriteControl timeStep;\nwriteInterval 100000;\nwriteFormat ascii;\nrunTimeModifiable false;\n",
        STEADY_SCHEMES,
        STEADY_SOLVERS +
        "SIMPLE\n{\n    nNonOrthogonalCorrectors 0;\n    consistent yes;\n}\n"
        f"relaxationFactors {{ equations {{ U {ALPHA_U}; }} }}",
        "0.01",
        flow_fields("(0 0 0)", "type fixedValue;\n        value uniform (1 0 0);", ["walls"], {}))
    if procs > 1:
        foam_file(os.path.join(case, "system", "decomposeParDict"), "dictionary", "decomposeParDict",
                  f"numberOfSubdomains {procs};\nmethod simple;\n"
                  f"simpleCoeffs {{ n ({procs} 1 1); delta 0.001; }}")
    def run():
        if procs > 1:
            t_dec, _ = run_foam(env, case, "decomposePar", "-force")
            t_run, log = run_foam(env, case, "mpirun", "-np", str(procs), "simpleFoam", "-parallel")
            wall = t_dec + t_run
        elif pinned:
            wall, log = run_foam(one_thread_env(env), case, *on_core(["simpleFoam"], core()))
        else:
            wall, log = run_foam(env, case, "simpleFoam")
        ux = re.findall(r"Solving for Ux, Initial residual = ([0-9.eE+-]+)", log)
        p = re.findall(r"Solving for p, Initial residual = ([0-9.eE+-]+)", log)
        first, per = foam_iteration(log)
        return dict(cells=cells, wall=wall, ux=float(ux[-1]), p=float(p[-1]), first=first, iteration=per,
                    end=wall - exec_times(log)[-1])
    return dict(cells=cells, walld=t_wall - t_check), run


# The parts of our duct process, in processor seconds, and their words.
DUCT_PARTS = [("start", "the interpreter's start and the imports"), ("read", "reading the mesh"),
              ("setup", "the flow and its conditions"), ("first", "the solve's set-up and first iteration"),
              ("iteration", "an iteration after the first"), ("end", "the solve's return")]


def ours_duct_process(msh2):
    """Child: the duct read and solved over DUCT_ITERS iterations; its last residuals, the
    processor seconds of its parts (DUCT_PARTS) and the wall seconds of an iteration as JSON."""
    import hashlib
    import json
    t = [STARTED, time.process_time()]
    m = Mesh.read(msh2)
    t.append(time.process_time())
    f = Flow(m, 1.0, 0.01)
    f.inlet("inlet", [1.0, 0.0, 0.0])
    f.outlet("outlet")
    f.settings(tol=1e-14, max_iter=DUCT_ITERS, alpha_u=ALPHA_U)
    t.append(time.process_time())
    clock = IterationClock()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        f.solve(callback=clock)
    done = time.process_time()
    wall, per = clock.per_iteration()
    parts = dict(start=t[1], read=t[2] - t[1], setup=t[3] - t[2], first=clock.cpu[0] - t[3], iteration=per,
                 end=done - clock.cpu[-1])
    last = clock.last
    digest = hashlib.sha1(np.ascontiguousarray(f.velocity).tobytes()).hexdigest()[:12]
    print(json.dumps({"cells": m.n_cells, "continuity": last["continuity"], "momentum": last["momentum"],
                      "digest": digest, "parts": parts, "iteration_wall": wall}))


def ours_duct_run(msh2, pinned=False):
    """A run() of our whole process on the duct (pinned to one core when pinned): its wall and answer."""
    def run():
        wall, _peak, out = ours_child(["--duct-child", msh2], pinned)
        return dict(out, wall=wall)
    return run


def ours_wall_distance(msh2):
    """The time of our wall distance (in this process)."""
    m = Mesh.read(msh2)

    def first(turbulent):
        f = Flow(m, 1.0, 0.01)
        f.inlet("inlet", [1.0, 0.0, 0.0])
        f.outlet("outlet")
        if turbulent:
            f.turbulence("sst")
        f.settings(tol=1e-14, max_iter=1, alpha_u=ALPHA_U)
        t = time.perf_counter()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            f.solve()
        return time.perf_counter() - t

    return first(True) - first(False)


def duct_parts(ours, theirs, runs):
    """The words of the parts of the one-core processes: ours (DUCT_PARTS) and simpleFoam's
    (its ExecutionTime to the end of the first iteration, an iteration after it, and the wall
    seconds of the rest of the process), medians of the rounds (min-max), processor seconds."""
    def part(rs, key, digits=3):
        return Spread(r[key] for r in rs).format(digits)
    words = ", ".join(f"{text} {part([r['parts'] for r in ours], key, 4 if key == 'iteration' else 3)}"
                      for key, text in DUCT_PARTS)
    mine = Spread(r["parts"]["iteration"] for r in ours)
    foam = Spread(r["iteration"] for r in theirs)
    return (f"duct {ours[0]['cells']} hexahedra on one core, processor seconds, medians of {runs} (min-max): ours "
            f"{words} (an iteration's wall {part(ours, 'iteration_wall', 4)}; velocity digest "
            f"{', '.join(sorted({r['digest'] for r in ours}))}); simpleFoam to the end of its first iteration "
            f"{part(theirs, 'first')}, an iteration after the first {foam.format(4)} (its ExecutionTime), the rest "
            f"of its process {part(theirs, 'end')} wall; ours / simpleFoam an iteration {mine / foam:.2f}")


def duct(env, folder, sizes=(12, 20, 32, 43), runs=5):
    rows = []
    for n in sizes:
        msh = run_gmsh(folder, f"duct{n}", duct_geo(n), 3)
        serial, serial_run = foam_duct(env, os.path.join(folder, f"duct{n}"), msh, 1)
        _, pinned_run = foam_duct(env, os.path.join(folder, f"duct{n}_pinned"), msh, 1, True)
        _, mpi_run = foam_duct(env, os.path.join(folder, f"duct{n}_mpi"), msh, FOAM_PROCS)
        turns = take_turns({"ours": ours_duct_run(msh), "ours, one core": ours_duct_run(msh, True),
                            "serial": serial_run, "serial, one core": pinned_run, "mpi": mpi_run}, runs)
        got = {name: dict(turns.values(name)[-1], wall=Spread(r["wall"] for r in turns.values(name)))
               for name in turns.names}
        ours, mpi = got["ours"], got["mpi"]
        ours["walld"] = ours_wall_distance(msh)
        serial.update(got["serial"])
        if serial["cells"] != ours["cells"]:
            raise RuntimeError(f"OpenFOAM reads {serial['cells']} cells, Flow {ours['cells']}")
        fastest = min((serial, "serial"), (mpi, f"{FOAM_PROCS} MPI processes"), key=lambda r: r[0]["wall"].median)
        one, one_foam = got["ours, one core"]["wall"], got["serial, one core"]["wall"]
        print(f"  duct {ours['cells']} hexahedra, {DUCT_ITERS} iterations, whole processes, median of {runs} s "
              f"(min-max), {turns.order}: ours {OURS_DEFAULT} {ours['wall']} (continuity {ours['continuity']:.3e}, "
              f"momentum {ours['momentum']:.3e}), {one_core_words(core())} {one}; simpleFoam serial {serial['wall']} "
              f"(Ux {serial['ux']:.3e}, p {serial['p']:.3e}), {one_core_words(core())} {one_foam}, on {FOAM_PROCS} MPI "
              f"processes with decomposePar {mpi['wall']} (Ux {mpi['ux']:.3e}, p {mpi['p']:.3e}); ours / "
              f"simpleFoam's fastest ({fastest[1]}) {ours['wall'].median / fastest[0]['wall'].median:.2f}, on one core "
              f"each {one.median / one_foam.median:.2f}; {turns.load()}", flush=True)
        print("  " + duct_parts(turns.values("ours, one core"), turns.values("serial, one core"), runs), flush=True)
        rows.append((ours, one, serial, one_foam, mpi))
    print()
    print(f"Square duct, laminar Re 100, hexahedra, {DUCT_ITERS} iterations: seconds of the whole process (ours: "
          f"reading the mesh and solving, on its default threads, at most {OUR_THREADS}, and pinned to core {core()} "
          f"with one thread; OpenFOAM: simpleFoam serial, pinned to that core too, and decomposePar with mpirun over "
          f"{FOAM_PROCS} processes), medians of {runs}, the five taking turns.")
    head = (f"{'cells':>7} {'ours s':>8} {'ours 1c s':>9} {'OF s':>8} {'OF 1c s':>8} {'OF mpi s':>9} {'ours wall s':>12} "
            f"{'OF wall s':>10}")
    print(head)
    print("-" * len(head))
    for o, o1, t, t1, p in rows:
        print(f"{o['cells']:>7} {o['wall'].median:>8.2f} {o1.median:>9.2f} {t['wall'].median:>8.2f} {t1.median:>8.2f} "
              f"{p['wall'].median:>9.2f} {o['walld']:>12.2f} {t['walld']:>10.2f}")
    print("ours wall s: the first k-omega SST iteration less the first laminar one (wall distance plus one "
          "turbulence solve); OF wall s: checkMesh -writeFields '(wallDistance)' less a plain checkMesh.")
    print()


# ---- sphere at Re 20 --------------------------------------------------------------------------------

CD_SPHERE = 2.735


def sphere_geo(h):
    """A sphere of diameter 1 at the origin in a 60 x 40 x 40 tunnel; cells of size h at the
    sphere, growing 0.12 per unit of distance up to 4."""
    box = "Surface In BoundingBox{{{}, {}, {}, {}, {}, {}}}"
    inlet = box.format(-20.001, -21, -21, -19.999, 21, 21)
    outlet = box.format(39.999, -21, -21, 40.001, 21, 21)
    sphere = box.format(-0.6, -0.6, -0.6, 0.6, 0.6, 0.6)
    return f"""
SetFactory("OpenCASCADE");
Box(1) = {{-20, -20, -20, 60, 40, 40}};
Sphere(2) = {{0, 0, 0, 0.5}};
BooleanDifference(3) = {{ Volume{{1}}; Delete; }}{{ Volume{{2}}; Delete; }};
Physical Volume("fluid") = {{3}};
Physical Surface("inlet") = {inlet};
Physical Surface("outlet") = {outlet};
Physical Surface("sphere") = {sphere};
s() = Surface{{:}}; s() -= {inlet}; s() -= {outlet}; s() -= {sphere};
Physical Surface("sides") = s();
Field[1] = Distance; Field[1].SurfacesList = {{{sphere}}};
Field[2] = MathEval; Field[2].F = "min({h} + 0.12 * F1, 4.0)";
Background Field = 2;
Mesh.MeshSizeExtendFromBoundary = 0; Mesh.MeshSizeFromPoints = 0; Mesh.MeshSizeFromCurvature = 0;
"""


def foam_sphere_case(env, case, msh3):
    """The simpleFoam case of the sphere; returns its cells."""
    cells = mesh_case(env, case, msh3, {"sphere": "wall", "sides": "symmetry"})
    write_case(
        case,
        "application simpleFoam;\nstartFrom startTime;\nstartTime 0;\nstopAt endTime;\nendTime 5000;\ndeltaT 1;\n"
        "writeControl timeStep;\nwriteInterval 100000;\nwriteFormat ascii;\nrunTimeModifiable false;\n"
        + force_coeffs("sphere", (0, 0), 1.0, 1.0, np.pi / 4),
        STEADY_SCHEMES,
        STEADY_SOLVERS +
        f"SIMPLE\n{{\n    nNonOrthogonalCorrectors 0;\n    consistent yes;\n"
        f"    residualControl {{ p {TOL}; U {TOL}; }}\n}}\n"
        f"relaxationFactors {{ equations {{ U {ALPHA_U}; }} }}",
        "0.05",
        flow_fields("(0 0 0)", "type fixedValue;\n        value uniform (1 0 0);", ["sphere"], {"sides": "symmetry"}))
    return cells


def foam_sphere_run(env, case, procs, pinned=False):
    """One simpleFoam run of the case (serial, pinned to one core when pinned, or decomposePar
    and mpirun over procs processes): wall, peak MB, drag and lift coefficients, iterations."""
    shutil.rmtree(os.path.join(case, "postProcessing"), ignore_errors=True)
    wall, peak, log = foam_solve(env, case, "simpleFoam", procs, pinned)
    c = read_coeffs(case)
    return dict(wall=wall, peak=peak, cd=c[-1, 1], cl=c[-1, 2], iterations=int(c[-1, 0]),
                converged="reached convergence" in log or "converged in" in log)


def ours_sphere(msh):
    m = Mesh.read(msh)
    f = Flow(m, 1.0, 0.05)
    f.inlet("inlet", [1.0, 0.0, 0.0])
    f.outlet("outlet", 0.0)
    f.symmetry("sides")
    f.settings(tol=TOL, max_iter=5000, alpha_u=ALPHA_U)
    r = f.solve()
    force = f.force("sphere")["total"]
    return dict(cells=m.n_cells, cd=2 * force[0] / (np.pi / 4), cl=2 * force[1] / (np.pi / 4),
                iterations=r["iteration"], converged=r["converged"])


def ours_sphere_run(msh, pinned=False):
    """ours_sphere as a whole process of its own (pinned to one core when pinned): wall, peak MB
    and the answers."""
    wall, peak, out = ours_child(["--sphere-child", msh], pinned)
    return dict(out, wall=wall, peak=peak)


SPHERE_ANSWERS = [("Cd", "cd", ".4f"), ("Cl", "cl", ".1e"), ("iterations", "iterations", "d")]
# (cell size at the sphere, runs)
SPHERE_CASES = [(0.1, 5), (0.07, 5), (0.05, 5)]


def sphere(env, folder, cases=SPHERE_CASES):
    rows = []
    for h, runs in cases:
        msh = run_gmsh(folder, f"sphere{h}", sphere_geo(h), 3)
        serial_case = os.path.join(folder, f"sphere{h}")
        mpi_case = serial_case + "_mpi"
        cells = foam_sphere_case(env, serial_case, msh)
        foam_sphere_case(env, mpi_case, msh)
        ours, ours_s, theirs, theirs_s, how = side_by_side(
            f"sphere Re 20, {cells} tetrahedra, to {TOL:g}", cells, lambda pinned: ours_sphere_run(msh, pinned),
            lambda procs, pinned: foam_sphere_run(env, mpi_case if procs > 1 else serial_case, procs, pinned),
            "simpleFoam", SPHERE_ANSWERS, runs)
        rows.append((h, cells, ours, ours_s, theirs, theirs_s, how))
    print()
    print(f"Sphere at Re 20, tetrahedra; reference Cd {CD_SPHERE}; whole processes, medians; OpenFOAM at its faster "
          f"of serial and {FOAM_PROCS} MPI processes (named).")
    head = (f"{'h':>5} {'cells':>7} {'Cd ours':>8} {'vs ref':>7} {'Cd OF':>8} {'vs ref':>7} {'ours s':>7} {'OF s':>7}"
            f"  OF run")
    print(head)
    print("-" * len(head))
    for h, cells, o, o_s, t, t_s, how in rows:
        print(f"{h:>5} {cells:>7} {o['cd']:>8.4f} {100 * (o['cd'] / CD_SPHERE - 1):>+6.2f}% {t['cd']:>8.4f} "
              f"{100 * (t['cd'] / CD_SPHERE - 1):>+6.2f}% {o_s:>7.1f} {t_s:>7.1f}  {how}")
    print()


# ---- table --------------------------------------------------------------------------------------

def table(rows):
    print()
    print(f"OpenFOAM v1912 at the faster of serial and {FOAM_PROCS} MPI processes (said above); Flow with its default threads (at most {OUR_THREADS}); steady runs to residual level "
          f"{TOL:g}.")
    head = (f"{'case':29} {'cells':>6} {'ours s':>7} {'OF s':>7} {'OF/ours':>7} {'ours0 s':>7} {'ours s*':>7} {'OF s*':>6} "
            f"{'Cd ours':>8} {'Cd OF':>8} {'Cd ref':>7} {'St ours':>7} {'St OF':>7} {'St ref':>6}")
    print(head)
    print("-" * len(head))
    for name, o, t in rows:
        if "st" in o:
            print(f"{name:29} {o['cells']:>6} {o['per_second']:>7.3f} {t['per_second']:>7.3f} "
                  f"{t['per_second'] / o['per_second']:>7.2f} {'':>7} {'':>7} {'':>6} {o['cd']:>8.4f} {t['cd']:>8.4f} "
                  f"{'':>7} {o['st']:>7.4f} {t['st']:>7.4f} {ST_REF:>6}")
        else:
            print(f"{name:29} {o['cells']:>6} {o['time']:>7.2f} {t['time']:>7.2f} {t['time'] / o['time']:>7.2f} "
                  f"{o['default']['time']:>7.2f} {o['t_acc']:>7.2f} {t['t_acc']:>6.2f} {o['cd']:>8.4f} {t['cd']:>8.4f} {CD_REF:>7} "
                  f"{'':>7} {'':>7} {'':>6}")
    print(f"Steady rows: wall seconds of the whole process to the residual level, medians, both with velocity "
          f"relaxation {ALPHA_U} (ours: the interpreter reading the mesh and solving; OpenFOAM: simpleFoam, with "
          "decomposePar when parallel); ours0: ours with its default relaxation 0.8; s*: seconds until Cd stays "
          "within 0.1 % of its final value.")
    print("Re 100 row: wall seconds per simulated second (mean Cd in the Cd columns, no reference).")


if __name__ == "__main__":
    if "--dfg-child" in sys.argv:
        import json
        at = sys.argv.index("--dfg-child")
        alpha = sys.argv[at + 2]
        print(json.dumps(ours_dfg(sys.argv[at + 1], None if alpha == "None" else float(alpha)), default=float))
        sys.exit(0)
    if "--shedding-child" in sys.argv:
        import json
        at = sys.argv.index("--shedding-child")
        msh, dt, settle, duration, outer = sys.argv[at + 1:at + 6]
        print(json.dumps(ours_shedding(msh, float(dt), float(settle), float(duration), int(outer)), default=float))
        sys.exit(0)
    if "--sphere-child" in sys.argv:
        import json
        print(json.dumps(ours_sphere(sys.argv[sys.argv.index("--sphere-child") + 1]), default=float))
        sys.exit(0)
    if "--duct-child" in sys.argv:
        ours_duct_process(sys.argv[sys.argv.index("--duct-child") + 1])
        sys.exit(0)
    if GMSH is None:
        sys.exit("the gmsh program is needed to make the benchmark meshes")
    if not os.path.exists(FOAM_BASHRC):
        sys.exit("OpenFOAM (Debian's openfoam) is needed for this benchmark")
    env = foam_env()
    if shutil.which("simpleFoam", path=env.get("PATH")) is None:
        sys.exit("OpenFOAM's bashrc does not put simpleFoam on the path")
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        if "--duct" in sys.argv:
            sizes = [int(a.split("=")[1]) for a in sys.argv if a.startswith("--duct-sizes=")]
            duct(env, folder, sizes or (12, 20, 32, 43))
            sys.exit(0)
        if "--sphere" in sys.argv:
            sizes = [float(a.split("=")[1]) for a in sys.argv if a.startswith("--sphere-sizes=")]
            sphere(env, folder, [c for c in SPHERE_CASES if not sizes or c[0] in sizes] +
                   [(h, 5) for h in sizes if h not in [c[0] for c in SPHERE_CASES]])
            sys.exit(0)
        if "--shedding" in sys.argv:
            picked = [int(a.split("=")[1]) for a in sys.argv if a.startswith("--shedding-case=")]
            shedding(env, folder, rows, cases=[c for i, c in enumerate(SHED_CASES, 1) if not picked or i in picked])
            table(rows)
            sys.exit(0)
        one = "--dfg-one" in sys.argv
        dfg(env, folder, rows, DFG_MESHES[:1] if one else DFG_MESHES)
        if "--steady" not in sys.argv:
            shedding(env, folder, rows)
            duct(env, folder)
            sphere(env, folder)
    table(rows)
