"""Meshes of the flow validation cases, made by the gmsh program: shared by the flow tests
and the flow benchmark (which runs them finer)."""

import os
import shutil
import subprocess

from kelmora.model import Mesh

GMSH = shutil.which("gmsh")

_RECOMBINE = "Mesh.RecombineAll = 1; Mesh.RecombinationAlgorithm = 1;"
_SIZES_FROM_FIELD = "Mesh.MeshSizeExtendFromBoundary = 0; Mesh.MeshSizeFromPoints = 0; Mesh.MeshSizeFromCurvature = 0;"


def dfg_geo(fine=0.005, coarse=0.03, quads=True):
    """The DFG 2D-1 channel: a cylinder of diameter 0.1 at (0.2, 0.2) in a 2.2 x 0.41
    channel, cells crowding towards the cylinder."""
    return f"""
SetFactory("OpenCASCADE");
Rectangle(1) = {{0, 0, 0, 2.2, 0.41}};
Disk(2) = {{0.2, 0.2, 0, 0.05}};
BooleanDifference(3) = {{ Surface{{1}}; Delete; }}{{ Surface{{2}}; Delete; }};
eps = 1e-6;
inl() = Curve In BoundingBox{{-eps, -eps, -eps, eps, 0.41 + eps, eps}};
outl() = Curve In BoundingBox{{2.2 - eps, -eps, -eps, 2.2 + eps, 0.41 + eps, eps}};
cyl() = Curve In BoundingBox{{0.15 - eps, 0.15 - eps, -eps, 0.25 + eps, 0.25 + eps, eps}};
walls() = Curve{{:}};
walls() -= inl(); walls() -= outl(); walls() -= cyl();
Physical Curve("inlet") = inl();
Physical Curve("outlet") = outl();
Physical Curve("walls") = walls();
Physical Curve("cylinder") = cyl();
Physical Surface("fluid") = {{3}};
Field[1] = Distance; Field[1].CurvesList = {{cyl()}}; Field[1].NumPointsPerCurve = 200;
Field[2] = Threshold; Field[2].InField = 1; Field[2].SizeMin = {fine}; Field[2].SizeMax = {coarse};
Field[2].DistMin = 0.0; Field[2].DistMax = 0.3;
Background Field = 2;
{_SIZES_FROM_FIELD}
{_RECOMBINE if quads else ""}
"""


def shedding_geo(near=0.06, wake=0.15, far=1.5):
    """A cylinder of diameter 1 at the origin in a 35 x 20 box (blockage 5 %), finer in the
    wake; boundaries "inlet", "outlet", "sides" and "body"."""
    return f"""
SetFactory("OpenCASCADE");
Rectangle(1) = {{-10, -10, 0, 35, 20}};
Disk(2) = {{0, 0, 0, 0.5}};
BooleanDifference(3) = {{ Surface{{1}}; Delete; }}{{ Surface{{2}}; Delete; }};
eps = 1e-6;
inl() = Curve In BoundingBox{{-10 - eps, -10 - eps, -eps, -10 + eps, 10 + eps, eps}};
outl() = Curve In BoundingBox{{25 - eps, -10 - eps, -eps, 25 + eps, 10 + eps, eps}};
cyl() = Curve In BoundingBox{{-0.5 - eps, -0.5 - eps, -eps, 0.5 + eps, 0.5 + eps, eps}};
sides() = Curve{{:}};
sides() -= inl(); sides() -= outl(); sides() -= cyl();
Physical Curve("inlet") = inl();
Physical Curve("outlet") = outl();
Physical Curve("sides") = sides();
Physical Curve("body") = cyl();
Physical Surface("fluid") = {{3}};
Field[1] = Distance; Field[1].CurvesList = {{cyl()}}; Field[1].NumPointsPerCurve = 200;
Field[2] = Threshold; Field[2].InField = 1; Field[2].SizeMin = {near}; Field[2].SizeMax = {far};
Field[2].DistMin = 0.0; Field[2].DistMax = 8;
Field[3] = Box; Field[3].VIn = {wake}; Field[3].VOut = {far};
Field[3].XMin = 0; Field[3].XMax = 15; Field[3].YMin = -2; Field[3].YMax = 2;
Field[4] = Min; Field[4].FieldsList = {{2, 3}};
Background Field = 4;
{_SIZES_FROM_FIELD}
{_RECOMBINE}
"""


def channel_geo(length, nx, ny, progression):
    """A plane channel of height 2 in two blocks of nx by ny quadrilaterals, crowding
    towards both walls; boundaries "inlet", "outlet", "bottom" and "top"."""
    return f"""
Point(1) = {{0, 0, 0}}; Point(2) = {{{length}, 0, 0}}; Point(3) = {{{length}, 1, 0}};
Point(4) = {{0, 1, 0}}; Point(5) = {{{length}, 2, 0}}; Point(6) = {{0, 2, 0}};
Line(1) = {{1, 2}}; Line(2) = {{2, 3}}; Line(3) = {{3, 4}}; Line(4) = {{4, 1}};
Line(5) = {{3, 5}}; Line(6) = {{5, 6}}; Line(7) = {{6, 4}};
Curve Loop(1) = {{1, 2, 3, 4}}; Plane Surface(1) = {{1}};
Curve Loop(2) = {{-3, 5, 6, 7}}; Plane Surface(2) = {{2}};
Transfinite Curve{{1, 3, 6}} = {nx + 1};
Transfinite Curve{{2, -4, -5, 7}} = {ny + 1} Using Progression {progression};
Transfinite Surface{{1, 2}}; Recombine Surface{{1, 2}};
Physical Curve("inlet") = {{4, 7}}; Physical Curve("outlet") = {{2, 5}};
Physical Curve("bottom") = {{1}}; Physical Curve("top") = {{6}};
Physical Surface("fluid") = {{1, 2}};
"""


def sphere_box_geo(near=0.04, growth=0.13, far=1.5, box=(-10.0, 20.0, 10.0)):
    """A sphere of diameter 1 at the origin in the box [x0, x1] x [-h, h]^2 (box = (x0, x1, h)),
    tetrahedra of size near + growth (r - 0.5) at the distance r from its centre, at most far;
    boundaries "inlet" (x = x0), "outlet" (x = x1), "sides" and "body"."""
    x0, x1, h = box
    return f"""
SetFactory("OpenCASCADE");
Box(1) = {{{x0}, {-h}, {-h}, {x1 - x0}, {2 * h}, {2 * h}}};
Sphere(2) = {{0, 0, 0, 0.5}};
BooleanDifference(3) = {{ Volume{{1}}; Delete; }}{{ Volume{{2}}; Delete; }};
eps = 1e-6;
inl() = Surface In BoundingBox{{{x0} - eps, {-h} - eps, {-h} - eps, {x0} + eps, {h} + eps, {h} + eps}};
outl() = Surface In BoundingBox{{{x1} - eps, {-h} - eps, {-h} - eps, {x1} + eps, {h} + eps, {h} + eps}};
body() = Surface In BoundingBox{{-0.5 - eps, -0.5 - eps, -0.5 - eps, 0.5 + eps, 0.5 + eps, 0.5 + eps}};
sides() = Surface{{:}};
sides() -= inl(); sides() -= outl(); sides() -= body();
Physical Surface("inlet") = inl();
Physical Surface("outlet") = outl();
Physical Surface("sides") = sides();
Physical Surface("body") = body();
Physical Volume("fluid") = {{3}};
Field[1] = MathEval; Field[1].F = "Min({near} + {growth} * (Sqrt(x * x + y * y + z * z) - 0.5), {far})";
Background Field = 1;
{_SIZES_FROM_FIELD}
"""


def gmsh_mesh(folder, name, geo, dim=2, timeout=120):
    """Meshes a .geo text in 2D (or `dim`) with the gmsh program and reads the result."""
    src = os.path.join(folder, f"{name}.geo")
    with open(src, "w") as f:
        f.write(geo)
    out = os.path.join(folder, f"{name}.msh")
    subprocess.run([GMSH, src, f"-{dim}", "-format", "msh22", "-o", out], check=True, capture_output=True,
                   timeout=timeout)
    return Mesh.read(out)


def distorted_msh(path, lx, ly, nx, ny, cells="quad", shift=0.0, lean=0.0, keep_walls=False):
    """Writes and reads a structured lx x ly rectangle of nx x ny quadrilaterals (or each split
    into two triangles, cells "tri") with its inner nodes moved: every other row of nodes by
    `shift` cell widths along x, and all of them by tan(lean degrees) (y - ly / 2) sin(pi x / lx)
    (a lean that is steepest mid-length and vanishes at the ends). The sides stay straight;
    with `keep_walls` the nodes on the bottom and top stay in place too. Boundaries "left",
    "right", "bottom" and "top"."""
    import math
    hx = lx / nx
    tan = math.tan(math.radians(lean))

    def node(i, j):
        return j * (nx + 1) + i + 1

    xyz = []
    for j in range(ny + 1):
        y = ly * j / ny
        for i in range(nx + 1):
            x = hx * i
            if 0 < i < nx and not (keep_walls and j in (0, ny)):
                x += (shift * hx if j % 2 else 0.0) + tan * (y - ly / 2) * math.sin(math.pi * x / lx)
            xyz.append((x, y))
    elems = []
    for i in range(nx):
        elems.append((1, 1, (node(i, 0), node(i + 1, 0))))
        elems.append((1, 2, (node(i + 1, ny), node(i, ny))))
    for j in range(ny):
        elems.append((1, 3, (node(0, j + 1), node(0, j))))
        elems.append((1, 4, (node(nx, j), node(nx, j + 1))))
    for j in range(ny):
        for i in range(nx):
            a, b, c, d = node(i, j), node(i + 1, j), node(i + 1, j + 1), node(i, j + 1)
            if cells == "quad":
                elems.append((3, 5, (a, b, c, d)))
            else:
                elems += [(2, 5, (a, b, c)), (2, 5, (a, c, d))]
    lines = ["$MeshFormat", "2.2 0 8", "$EndMeshFormat", "$PhysicalNames", "5", '1 1 "bottom"', '1 2 "top"',
             '1 3 "left"', '1 4 "right"', '2 5 "fluid"', "$EndPhysicalNames", "$Nodes", str(len(xyz))]
    lines += [f"{k + 1} {x!r} {y!r} 0" for k, (x, y) in enumerate(xyz)]
    lines += ["$EndNodes", "$Elements", str(len(elems))]
    lines += [f"{k + 1} {t} 2 {p} 1 " + " ".join(map(str, n)) for k, (t, p, n) in enumerate(elems)]
    lines += ["$EndElements", ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))
    return Mesh.read(path)
