"""Meshes and a recording kernel for the tests of kelmora.flows."""

import math


def ramp_msh(path, nx, ny, x0=0.25, length=1.0, height=0.75, angle=10.0, top=None):
    """A Gmsh MSH 2.2 file of the 2D channel over a compression ramp: flat floor up to x0,
    then rising at `angle` degrees, under a flat top at `height` (or at top(x)); quads mapped
    in columns (cell j * nx + i), boundaries "wall" (the floor), "inlet", "outlet" and "top"."""
    t = math.tan(math.radians(angle))
    nodes = []
    for j in range(ny + 1):
        for i in range(nx + 1):
            x = length * i / nx
            yw = max(0.0, x - x0) * t
            nodes.append((x, yw + ((top(x) if top else height) - yw) * j / ny))

    def nid(i, j):
        return j * (nx + 1) + i + 1

    lines = []
    for i in range(nx):
        lines.append((1, nid(i, 0), nid(i + 1, 0)))
        lines.append((4, nid(i + 1, ny), nid(i, ny)))
    for j in range(ny):
        lines.append((2, nid(0, j + 1), nid(0, j)))
        lines.append((3, nid(nx, j), nid(nx, j + 1)))
    quads = [(nid(i, j), nid(i + 1, j), nid(i + 1, j + 1), nid(i, j + 1)) for j in range(ny) for i in range(nx)]
    out = ["$MeshFormat", "2.2 0 8", "$EndMeshFormat", "$PhysicalNames", "5",
           '1 1 "wall"', '1 2 "inlet"', '1 3 "outlet"', '1 4 "top"', '2 5 "fluid"', "$EndPhysicalNames",
           "$Nodes", str(len(nodes))]
    out += [f"{k + 1} {x!r} {y!r} 0" for k, (x, y) in enumerate(nodes)]
    out += ["$EndNodes", "$Elements", str(len(lines) + len(quads))]
    k = 0
    for tag, a, b in lines:
        k += 1
        out.append(f"{k} 1 2 {tag} {tag} {a} {b}")
    for q in quads:
        k += 1
        out.append(f"{k} 3 2 5 5 {q[0]} {q[1]} {q[2]} {q[3]}")
    out.append("$EndElements")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")
    return path


class RecordingCore:
    """Stands in for kelmora._core: its CompressibleFlow and TwoPhaseFlow record every call
    (name, positional arguments) in `calls` and answer from `answers` (a value, or a function
    of the arguments); attributes listed in `attributes` are read from `answers` too."""

    attributes = ("patches", "time", "volume_of_first", "clipped_volume")

    def __init__(self):
        self.calls = []
        self.answers = {}
        rec = self

        class Kernel:
            def __init__(self, *args, **kw):
                assert not kw, "the kernel is called with positional arguments only"
                rec.calls.append((type(self).__name__, args))

            def __getattr__(self, name):
                if name in RecordingCore.attributes:
                    return rec.answers[name]

                def method(*args, **kw):
                    assert not kw, "the kernel is called with positional arguments only"
                    rec.calls.append((name, args))
                    answer = rec.answers.get(name)
                    return answer(*args) if callable(answer) else answer

                return method

        self.CompressibleFlow = type("CompressibleFlow", (Kernel,), {})
        self.TwoPhaseFlow = type("TwoPhaseFlow", (Kernel,), {})

    def last(self, name):
        """Arguments of the last call of `name`."""
        return [args for n, args in self.calls if n == name][-1]
