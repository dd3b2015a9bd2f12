"""Validation runs of the flow solver that are too heavy for the tests, with their timings:

- DFG 2D-1 (cylinder in a channel, Re 20) on finer quadrilateral and triangular meshes:
  drag coefficient against the reference 5.5795;
- the differentially heated square cavity at Ra 1e4 on finer grids: mean Nusselt number
  against 2.243;
- the cylinder at Re 100 in time (BDF2): Strouhal number of the vortex shedding against
  0.164 and the mean drag coefficient;
- turbulent channel flow at Re 20 000 with the k-omega SST model, resolved to the wall and
  with wall functions: friction coefficient against 0.00599 (direct simulation, Re_tau 550).

Meshes are made by the gmsh program in a temporary folder.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

from kelmora.model import Flow, Mesh

DFG = """
SetFactory("OpenCASCADE");
Rectangle(1) = {0, 0, 0, 2.2, 0.41};
Disk(2) = {0.2, 0.2, 0, 0.05};
BooleanDifference(3) = { Surface{1}; Delete; }{ Surface{2}; Delete; };
eps = 1e-6;
inl() = Curve In BoundingBox{-eps, -eps, -eps, eps, 0.41 + eps, eps};
outl() = Curve In BoundingBox{2.2 - eps, -eps, -eps, 2.2 + eps, 0.41 + eps, eps};
cyl() = Curve In BoundingBox{0.15 - eps, 0.15 - eps, -eps, 0.25 + eps, 0.25 + eps, eps};
walls() = Curve{:};
walls() -= inl(); walls() -= outl(); walls() -= cyl();
Physical Curve("inlet") = inl();
Physical Curve("outlet") = outl();
Physical Curve("walls") = walls();
Physical Curve("cylinder") = cyl();
Physical Surface("fluid") = {3};
Field[1] = Distance; Field[1].CurvesList = {cyl()}; Field[1].NumPointsPerCurve = 200;
Field[2] = Threshold; Field[2].InField = 1; Field[2].SizeMin = %(fine)g; Field[2].SizeMax = %(coarse)g;
Field[2].DistMin = 0.0; Field[2].DistMax = 0.3;
Background Field = 2;
Mesh.MeshSizeExtendFromBoundary = 0; Mesh.MeshSizeFromPoints = 0; Mesh.MeshSizeFromCurvature = 0;
%(recombine)s
"""

# A cylinder of diameter 1 in a 35 x 20 box (blockage 5 %%), finer in the wake.
SHEDDING = """
SetFactory("OpenCASCADE");
Rectangle(1) = {-10, -10, 0, 35, 20};
Disk(2) = {0, 0, 0, 0.5};
BooleanDifference(3) = { Surface{1}; Delete; }{ Surface{2}; Delete; };
eps = 1e-6;
inl() = Curve In BoundingBox{-10 - eps, -10 - eps, -eps, -10 + eps, 10 + eps, eps};
outl() = Curve In BoundingBox{25 - eps, -10 - eps, -eps, 25 + eps, 10 + eps, eps};
cyl() = Curve In BoundingBox{-0.5 - eps, -0.5 - eps, -eps, 0.5 + eps, 0.5 + eps, eps};
sides() = Curve{:};
sides() -= inl(); sides() -= outl(); sides() -= cyl();
Physical Curve("inlet") = inl();
Physical Curve("outlet") = outl();
Physical Curve("sides") = sides();
Physical Curve("body") = cyl();
Physical Surface("fluid") = {3};
Field[1] = Distance; Field[1].CurvesList = {cyl()}; Field[1].NumPointsPerCurve = 200;
Field[2] = Threshold; Field[2].InField = 1; Field[2].SizeMin = 0.05; Field[2].SizeMax = 1.0;
Field[2].DistMin = 0.0; Field[2].DistMax = 8;
Field[3] = Box; Field[3].VIn = 0.15; Field[3].VOut = 1.0;
Field[3].XMin = 0; Field[3].XMax = 15; Field[3].YMin = -2; Field[3].YMax = 2;
Field[4] = Min; Field[4].FieldsList = {2, 3};
Background Field = 4;
Mesh.MeshSizeExtendFromBoundary = 0; Mesh.MeshSizeFromPoints = 0; Mesh.MeshSizeFromCurvature = 0;
Mesh.RecombineAll = 1; Mesh.RecombinationAlgorithm = 1;
"""


CHANNEL = """
Point(1) = {0, 0, 0}; Point(2) = {%(L)g, 0, 0}; Point(3) = {%(L)g, 1, 0};
Point(4) = {0, 1, 0}; Point(5) = {%(L)g, 2, 0}; Point(6) = {0, 2, 0};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4}; Line(4) = {4, 1};
Line(5) = {3, 5}; Line(6) = {5, 6}; Line(7) = {6, 4};
Curve Loop(1) = {1, 2, 3, 4}; Plane Surface(1) = {1};
Curve Loop(2) = {-3, 5, 6, 7}; Plane Surface(2) = {2};
Transfinite Curve{1, 3, 6} = %(nx)d;
Transfinite Curve{2, -4, -5, 7} = %(ny)d Using Progression %(q)g;
Transfinite Surface{1, 2}; Recombine Surface{1, 2};
Physical Curve("inlet") = {4, 7}; Physical Curve("outlet") = {2, 5};
Physical Curve("bottom") = {1}; Physical Curve("top") = {6};
Physical Surface("fluid") = {1, 2};
"""


def gmsh_mesh(folder, name, geo):
    gmsh = shutil.which("gmsh")
    if gmsh is None:
        sys.exit("the gmsh program is needed to make the benchmark meshes")
    src = os.path.join(folder, name + ".geo")
    with open(src, "w") as f:
        f.write(geo)
    out = os.path.join(folder, name + ".msh")
    subprocess.run([gmsh, src, "-2", "-format", "msh22", "-o", out], check=True, capture_output=True)
    return Mesh.read(out)


def dfg(folder):
    for label, fine, coarse, recombine in [("quad", 0.0035, 0.02, "Mesh.RecombineAll = 1; Mesh.RecombinationAlgorithm = 1;"),
                                           ("quad", 0.0025, 0.012, "Mesh.RecombineAll = 1; Mesh.RecombinationAlgorithm = 1;"),
                                           ("tri", 0.0035, 0.02, ""),
                                           ("tri", 0.0025, 0.012, "")]:
        m = gmsh_mesh(folder, "dfg", DFG % {"fine": fine, "coarse": coarse, "recombine": recombine})
        f = Flow(m, 1.0, 0.001)
        f.inlet("inlet", lambda x, y, z: [4 * 0.3 * y * (0.41 - y) / 0.41 ** 2, 0.0])
        f.outlet("outlet", 0.0)
        f.settings(tol=1e-6, max_iter=3000)
        t = time.perf_counter()
        r = f.solve()
        dt = time.perf_counter() - t
        cd = 2 * f.force("cylinder")["total"][0] / (0.2 ** 2 * 0.1)
        print(f"DFG 2D-1, {m.n_cells} {label} cells: Cd {cd:.4f} (reference 5.5795, {100 * (cd / 5.5795 - 1):+.2f} %), "
              f"{r['iteration']} iterations, converged {r['converged']}, {dt:.1f} s", flush=True)


def cavity():
    ra, pr = 1e4, 0.71
    nu = (pr / ra) ** 0.5
    alpha = nu / pr
    for n in (40, 80):
        f = Flow(Mesh.rectangle(1.0, 1.0, n, n, "quad4", 1.0), 1.0, nu, conductivity=alpha, specific_heat=1.0,
                 expansion=1.0, reference_temperature=0.5)
        f.wall("left", temperature=1.0)
        f.wall("right", temperature=0.0)
        f.settings(energy=True, gravity=[0.0, -1.0], tol=1e-7, max_iter=3000)
        f.initial(temperature=0.5)
        t = time.perf_counter()
        r = f.solve()
        dt = time.perf_counter() - t
        nusselt = f.heat_flow("left") / alpha
        print(f"Heated cavity Ra 1e4, {n} x {n}: Nu {nusselt:.4f} (reference 2.243, {100 * (nusselt / 2.243 - 1):+.2f} %), "
              f"{r['iteration']} iterations, {dt:.1f} s", flush=True)


def shedding(folder, dt=0.1, settle=5.0, duration=120.0):
    m = gmsh_mesh(folder, "shedding", SHEDDING)
    f = Flow(m, 1.0, 0.01)
    f.outlet("outlet", 0.0)
    f.symmetry("sides")
    f.settings(tol=1e-5, alpha_u=0.9)
    f.initial(velocity=[1.0, 0.0])
    t = time.perf_counter()
    # Blowing slightly upwards for a while breaks the symmetry of the start.
    f.inlet("inlet", [1.0, 0.1])
    f.advance(dt, int(round(settle / dt)), max_outer=10)
    f.inlet("inlet", [1.0, 0.0])
    h = f.advance(dt, int(round(duration / dt)), max_outer=10, monitor_forces=["body"])["forces"]["body"]
    wall = time.perf_counter() - t
    time_, cd, cl = h[:, 0], 2 * h[:, 1], 2 * h[:, 2]
    late = time_ > time_[0] + 0.5 * (time_[-1] - time_[0])
    ts, cls, cds = time_[late], cl[late], cd[late]
    up = np.where((cls[:-1] < 0) & (cls[1:] >= 0))[0]
    crossings = ts[up] - cls[up] * (ts[up + 1] - ts[up]) / (cls[up + 1] - cls[up])
    if len(crossings) < 3:
        print(f"Cylinder Re 100: no periodic shedding found ({wall:.1f} s)")
        return
    st = 1.0 / np.mean(np.diff(crossings))
    whole = (ts >= crossings[0]) & (ts <= crossings[-1])
    print(f"Cylinder Re 100, {m.n_cells} cells, dt {dt}: Strouhal {st:.4f} (reference 0.164, {100 * (st / 0.164 - 1):+.2f} %), "
          f"mean Cd {cds[whole].mean():.3f}, lift amplitude {cls.max():.3f}, {len(crossings) - 1} periods, "
          f"{len(h)} steps in {wall:.1f} s", flush=True)


def channel(folder):
    length = 250.0
    for label, ny, q, wf in [("resolved to the wall", 40, 1.15, False), ("wall functions", 8, 1.0, True)]:
        m = gmsh_mesh(folder, "channel", CHANNEL % {"L": length, "nx": 151, "ny": ny + 1, "q": q})
        f = Flow(m, 1.0, 1e-4)
        f.inlet("inlet", [1.0, 0.0])
        f.outlet("outlet", 0.0)
        f.turbulence("sst", wall_functions=wf)
        f.settings(tol=1e-5, max_iter=3000, alpha_u=0.7)
        t = time.perf_counter()
        r = f.solve()
        dt = time.perf_counter() - t
        c = f.centres
        far = (c[:, 0] > 0.6 * length) & (c[:, 0] < 0.9 * length)
        cf = -2.0 * np.polyfit(c[far, 0], f.pressure[far], 1)[0]
        print(f"Turbulent channel Re 20 000, SST {label}, {m.n_cells} cells: Cf {cf:.5f} "
              f"(DNS 0.00599, {100 * (cf / 0.00599 - 1):+.2f} %; Dean 0.00614), {r['iteration']} iterations, {dt:.1f} s",
              flush=True)


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as folder:
        dfg(folder)
        cavity()
        channel(folder)
        shedding(folder)
