"""Meshes and harnesses shared by the Elasticity tests."""
import os
import signal
import threading

import pytest

from kelmora.model import Mesh


def folded_mesh(path):
    """A quad whose corners cross (a bow-tie: no numbering makes it a proper cell) beside a
    proper triangle."""
    path.write_text(
        "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n$PhysicalNames\n1\n1 1 \"left\"\n$EndPhysicalNames\n"
        "$Nodes\n5\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 2 0 0\n$EndNodes\n"
        "$Elements\n3\n1 1 2 1 1 4 1\n2 3 2 0 1 1 3 2 4\n3 2 2 0 1 2 3 5\n$EndElements\n")
    return Mesh.read(str(path))


class Stop(Exception):
    pass


def interrupted(s, run):
    """Calls run(), a long solve of the model s, while another Python thread (which can only
    run while the solver has let go of the interpreter) tries to change the model and then
    sends a signal whose handler raises Stop; checks that Stop ends the run. Returns the
    messages of the refused changes."""
    def handler(signum, frame):
        raise Stop("interrupted")

    seen = []

    def meanwhile():
        try:
            s.clamp("right")  # the model is in use: refused, not raced
        except RuntimeError as e:
            seen.append(str(e))
        os.kill(os.getpid(), signal.SIGUSR1)

    old = signal.signal(signal.SIGUSR1, handler)
    # Late enough that the run has taken the model even on a busy machine.
    sender = threading.Timer(0.3, meanwhile)
    try:
        sender.start()
        with pytest.raises(Stop, match="interrupted"):
            run()
    finally:
        sender.cancel()
        sender.join()
        signal.signal(signal.SIGUSR1, old)
    return seen


# Gmsh's element type numbers of the cells and facets a structured mesh holds.
GMSH_TYPES = {"line2": 1, "tri3": 2, "quad4": 3, "tet4": 4, "hex8": 5, "line3": 8, "tri6": 9, "quad9": 10,
              "tet10": 11}


def tube_mesh(path, element, a, b, nr, nt, depth=0.02):
    """A quarter of a thick tube (radii a < b) as an MSH 2.2 file read back: a structured
    rectangle or block mapped onto the ring (mid-side nodes too). Sets "inner", "outer", "xaxis"
    (the cut on the x axis), "yaxis" and, in 3D, "back" and "front" (z = 0 and depth)."""
    import math

    import numpy as np
    if element in ("tet4", "tet10", "hex8"):
        base = Mesh.cuboid(1.0, 1.0, depth, nr, nt, 1, element)
    else:
        base = Mesh.rectangle(1.0, 1.0, nr, nt, element, 0.0)
    x = base.nodes.copy()
    r, t = a + (b - a) * x[:, 0], 0.5 * math.pi * x[:, 1]
    x[:, 0], x[:, 1] = r * np.cos(t), r * np.sin(t)
    names = {"left": "inner", "right": "outer", "bottom": "xaxis", "top": "yaxis", "back": "back", "front": "front"}
    groups = [(base.dim - 1, names[n], base.facets(n)) for n in base.facet_set_names if n in names]
    return written_mesh(path, base, x, groups)


def written_mesh(path, base, x, groups):
    """The cells of the mesh `base` on the node coordinates x, with the named groups
    (dimension, name, {element type: connectivity}), written as MSH 2.2 and read back."""
    groups = groups + [(base.dim, "domain", {k: v[0] for k, v in base.cells_by_type().items()})]
    types = dict(GMSH_TYPES, point=15)
    lines = ["$MeshFormat", "2.2 0 8", "$EndMeshFormat", "$PhysicalNames", str(len(groups))]
    lines += [f'{d} {k + 1} "{name}"' for k, (d, name, _) in enumerate(groups)]
    lines += ["$EndPhysicalNames", "$Nodes", str(len(x))]
    lines += [f"{i + 1} {p[0]!r} {p[1]!r} {p[2]!r}" for i, p in enumerate(x)]
    elements = [f"{types[kind]} 2 {k + 1} {k + 1} " + " ".join(str(int(v) + 1) for v in row)
                for k, (_, _, blocks) in enumerate(groups) for kind, conn in blocks.items() for row in conn]
    lines += ["$EndNodes", "$Elements", str(len(elements))]
    lines += [f"{i + 1} {e}" for i, e in enumerate(elements)] + ["$EndElements"]
    path.write_text("\n".join(lines) + "\n")
    return Mesh.read(str(path))


def gmsh_mesh(path, build):
    """Runs build(gmsh), which makes and meshes a model with Gmsh's own API, in a Gmsh session
    of its own; returns the mesh written as MSH 2.2 to path and read back."""
    import gmsh
    gmsh.initialize()
    try:
        gmsh.option.setNumber("General.Terminal", 0)
        build(gmsh)
        gmsh.option.setNumber("Mesh.MshFileVersion", 2.2)
        gmsh.write(str(path))
    finally:
        gmsh.finalize()
    return Mesh.read(str(path))


def gmsh_tube_mesh(path, element, a, b, size, depth=0.02):
    """tube_mesh's quarter tube (sets "inner", "xaxis", "yaxis" and, in 3D, "back" and
    "front") meshed by Gmsh in unstructured tri3 or tet4 cells of `size`."""
    import math
    dim, tol = (3 if element == "tet4" else 2), 1e-6

    def build(gmsh):
        occ = gmsh.model.occ
        ring = occ.cut([(2, occ.addDisk(0, 0, 0, b, b))], [(2, occ.addDisk(0, 0, 0, a, a))])[0]
        quarter = occ.intersect(ring, [(2, occ.addRectangle(0, 0, 0, 2 * b, 2 * b))])[0]
        if dim == 3:
            occ.extrude(quarter, 0, 0, depth)
        occ.synchronize()
        groups = {name: [] for name in ("inner", "xaxis", "yaxis", "back", "front")[:5 if dim == 3 else 3]}
        for _, s in gmsh.model.getBoundary(gmsh.model.getEntities(dim), oriented=False):
            x0, y0, z0, x1, y1, z1 = gmsh.model.getBoundingBox(dim - 1, s)
            if y1 < tol:
                groups["xaxis"].append(s)
            elif x1 < tol:
                groups["yaxis"].append(s)
            elif dim == 3 and z1 - z0 < tol:
                groups["back" if z1 < tol else "front"].append(s)
            elif math.hypot(x1, y1) < a * 1.5:
                groups["inner"].append(s)
        for name, tags in groups.items():
            gmsh.model.setPhysicalName(dim - 1, gmsh.model.addPhysicalGroup(dim - 1, tags), name)
        gmsh.model.setPhysicalName(dim, gmsh.model.addPhysicalGroup(dim, [t for _, t in gmsh.model.getEntities(dim)]),
                                   "domain")
        gmsh.option.setNumber("Mesh.MeshSizeMax", size)
        gmsh.model.mesh.generate(dim)
    return gmsh_mesh(path, build)


def cap_on_block_mesh(path, fine, order=1, radius=0.01, coarse=2e-3):
    """A quarter of a spherical cap (radius `radius`, height radius / 2) resting with its
    pole on a block as wide and half as high, meshed by Gmsh's own API in tetrahedra of
    `order`: size `fine` within ten sizes of the pole, growing by 0.3 of the distance beyond,
    up to `coarse`. Sets "cap_sphere", "cap_top", "blk_top", "blk_bottom" and the symmetry
    planes "sym_x", "sym_z" (of both bodies). Returns the Mesh read back."""
    h, tol = radius / 2, 1e-4 * radius  # Gmsh pads its bounding boxes

    def build(gmsh):
        occ = gmsh.model.occ
        cap = occ.intersect([(3, occ.addSphere(0, radius, 0, radius))], [(3, occ.addBox(0, 0, 0, radius, h, radius))])[0][0][1]
        block = occ.addBox(0, -h, 0, radius, h, radius)
        occ.synchronize()
        groups = {name: [] for name in ("cap_sphere", "cap_top", "blk_top", "blk_bottom", "sym_x", "sym_z")}
        for volume, body in ((cap, "cap"), (block, "blk")):
            for _, s in gmsh.model.getBoundary([(3, volume)], oriented=False):
                x0, y0, z0, x1, y1, z1 = gmsh.model.getBoundingBox(2, s)
                if x1 - x0 < tol and abs(x0) < tol:
                    groups["sym_x"].append(s)
                elif z1 - z0 < tol and abs(z0) < tol:
                    groups["sym_z"].append(s)
                elif body == "cap":
                    groups["cap_top" if y1 - y0 < tol else "cap_sphere"].append(s)
                elif y1 - y0 < tol:
                    groups["blk_top" if abs(y0) < tol else "blk_bottom"].append(s)
        for name, tags in groups.items():
            gmsh.model.setPhysicalName(2, gmsh.model.addPhysicalGroup(2, tags), name)
        gmsh.model.setPhysicalName(3, gmsh.model.addPhysicalGroup(3, [cap, block]), "domain")
        size = gmsh.model.mesh.field.add("MathEval")
        gmsh.model.mesh.field.setString(
            size, "F", f"Min({coarse}, {fine} + 0.3 * Max(0, Sqrt(x * x + y * y + z * z) - {10 * fine}))")
        gmsh.model.mesh.field.setAsBackgroundMesh(size)
        for option in ("Mesh.MeshSizeExtendFromBoundary", "Mesh.MeshSizeFromPoints", "Mesh.MeshSizeFromCurvature"):
            gmsh.option.setNumber(option, 0)
        gmsh.model.mesh.generate(3)
        gmsh.model.mesh.setOrder(order)
    return gmsh_mesh(path, build)


def pinned_mesh(path, base, x, nodes):
    """The cells of the mesh `base` on the node coordinates x, written as MSH 2.2 and read
    back with one node set "p<k>" for each node of `nodes` (to prescribe node by node)."""
    return written_mesh(path, base, x, [(0, f"p{k}", {"point": [[n]]}) for k, n in enumerate(nodes)])


def gmsh_sphere_mesh(path, a, b, size, order):
    """An eighth of a thick sphere (radii a < b) meshed by Gmsh in tetrahedra of `size` and
    `order` (1: tet4, 2: tet10), with the sets "inner" and "sx", "sy", "sz" (the cuts x, y,
    z = 0)."""
    def build(gmsh):
        occ = gmsh.model.occ
        shell = occ.cut([(3, occ.addSphere(0, 0, 0, b))], [(3, occ.addSphere(0, 0, 0, a))])[0]
        octant = occ.intersect(shell, [(3, occ.addBox(0, 0, 0, 2 * b, 2 * b, 2 * b))])[0]
        occ.synchronize()
        groups = {"inner": [], "sx": [], "sy": [], "sz": []}
        for _, s in gmsh.model.getBoundary(octant, oriented=False):
            x0, y0, z0, x1, y1, z1 = gmsh.model.getBoundingBox(2, s)
            if x1 < 1e-6:
                groups["sx"].append(s)
            elif y1 < 1e-6:
                groups["sy"].append(s)
            elif z1 < 1e-6:
                groups["sz"].append(s)
            elif max(x1, y1, z1) < a * 1.1:
                groups["inner"].append(s)
        for name, tags in groups.items():
            gmsh.model.setPhysicalName(2, gmsh.model.addPhysicalGroup(2, tags), name)
        gmsh.model.setPhysicalName(3, gmsh.model.addPhysicalGroup(3, [t for _, t in octant]), "domain")
        gmsh.option.setNumber("Mesh.MeshSizeMax", size)
        gmsh.option.setNumber("Mesh.ElementOrder", order)
        gmsh.model.mesh.generate(3)
    return gmsh_mesh(path, build)
