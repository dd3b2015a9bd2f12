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
    groups.append((base.dim, "domain", {k: v[0] for k, v in base.cells_by_type().items()}))
    lines = ["$MeshFormat", "2.2 0 8", "$EndMeshFormat", "$PhysicalNames", str(len(groups))]
    lines += [f'{d} {k + 1} "{name}"' for k, (d, name, _) in enumerate(groups)]
    lines += ["$EndPhysicalNames", "$Nodes", str(len(x))]
    lines += [f"{i + 1} {p[0]!r} {p[1]!r} {p[2]!r}" for i, p in enumerate(x)]
    elements = [f"{GMSH_TYPES[kind]} 2 {k + 1} {k + 1} " + " ".join(str(int(v) + 1) for v in row)
                for k, (_, _, blocks) in enumerate(groups) for kind, conn in blocks.items() for row in conn]
    lines += ["$EndNodes", "$Elements", str(len(elements))]
    lines += [f"{i + 1} {e}" for i, e in enumerate(elements)] + ["$EndElements"]
    path.write_text("\n".join(lines) + "\n")
    return Mesh.read(str(path))
