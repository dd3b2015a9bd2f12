"""Mapped meshing with Gmsh's Python package.

    python _gmsh_driver.py SCRIPT.geo OUTPUT.msh OPTIONS

OPTIONS is a JSON object: "mapped" (true), "recombine" (quadrilaterals or hexahedra),
"subdivide_fallback" (Gmsh's subdivision number for the element family), "divisions"
(a list of [curve numbers, elements, progression]) and "dim". Four-sided faces get
structured grids and six-sided blocks structured hexahedra; every other region is meshed
freely (subdivided into quadrilaterals or hexahedra when the family asks for it). Opposite
sides of a mapped face get the same number of elements: a fixed division given to any side
of the chain, or else the largest count that the element size asks for along it.

Writes OUTPUT.msh as MSH 2.2 ASCII and exits with 0; prints "KELMORA note:" lines for the
user and an "Error" line (exit 1) when meshing fails.
"""

import json
import math
import sys


def note(text):
    print("KELMORA note: " + text, flush=True)


class _Chains:
    """Union-find over curve numbers: curves that must have equal element counts."""

    def __init__(self):
        self.parent = {}

    def find(self, c):
        self.parent.setdefault(c, c)
        while self.parent[c] != c:
            self.parent[c] = self.parent[self.parent[c]]
            c = self.parent[c]
        return c

    def join(self, a, b):
        ra, rb = self.find(a), self.find(b)
        if ra != rb:
            self.parent[rb] = ra


def _curve_ends(gmsh, c):
    pts = [abs(t) for d, t in gmsh.model.getBoundary([(1, c)], combined=False, oriented=False)]
    return pts


def _face_sides(gmsh, f):
    """The curves of a face in order around it, or None when it is not four-sided."""
    curves = []
    for _, c in gmsh.model.getBoundary([(2, f)], combined=False, oriented=False):
        if abs(c) not in curves:
            curves.append(abs(c))
    if len(curves) != 4:
        return None
    ends = {c: _curve_ends(gmsh, c) for c in curves}
    if any(len(set(e)) != 2 for e in ends.values()):
        return None
    order = [curves[0]]
    at = ends[curves[0]][1]
    while len(order) < 4:
        nxt = [c for c in curves if c not in order and at in ends[c]]
        if not nxt:
            return None
        c = nxt[0]
        order.append(c)
        e = ends[c]
        at = e[1] if e[0] == at else e[0]
    if at != ends[curves[0]][0]:
        return None
    return order


def _curve_length(gmsh, c):
    lo, hi = gmsh.model.getParametrizationBounds(1, c)
    n = 32
    params = [lo[0] + (hi[0] - lo[0]) * i / n for i in range(n + 1)]
    xyz = gmsh.model.getValue(1, c, params)
    total = 0.0
    for i in range(n):
        a, b = xyz[3 * i:3 * i + 3], xyz[3 * i + 3:3 * i + 6]
        total += math.dist(a, b)
    return total


def _plan(gmsh, opts):
    """Makes mappable faces and blocks transfinite; returns the regions left free."""
    dim = int(opts.get("dim") or gmsh.model.getDimension())
    recombine = bool(opts.get("recombine"))
    fallback = int(opts.get("subdivide_fallback") or 0)
    fixed = {}
    for curves, n, progression in opts.get("divisions") or []:
        for c in curves:
            fixed[abs(int(c))] = (max(1, int(n)), float(progression))

    sides = {f: _face_sides(gmsh, f) for _, f in gmsh.model.getEntities(2)}
    if dim == 2:
        regions = [f for _, f in gmsh.model.getEntities(2)]
        mapped_regions = [f for f in regions if sides[f]]
        mapped_faces = list(mapped_regions)
    else:
        regions = [v for _, v in gmsh.model.getEntities(3)]
        mapped_regions = []
        for v in regions:
            faces = sorted({abs(f) for _, f in gmsh.model.getBoundary([(3, v)], combined=False, oriented=False)})
            edges = set()
            for f in faces:
                edges.update(sides[f] or [])
            if len(faces) == 6 and all(sides[f] for f in faces) and len(edges) == 12:
                mapped_regions.append(v)
        mapped_faces = sorted({abs(f) for v in mapped_regions
                               for _, f in gmsh.model.getBoundary([(3, v)], combined=False, oriented=False)})
    free = [r for r in regions if r not in mapped_regions]
    subdivide = bool(free) and recombine and fallback > 0

    chains = _Chains()
    for f in mapped_faces:
        s = sides[f]
        chains.join(s[0], s[2])
        chains.join(s[1], s[3])
    size = gmsh.option.getNumber("Mesh.MeshSizeMax")
    if not (0 < size < 1e20):
        lo = gmsh.model.getBoundingBox(-1, -1)
        size = math.dist(lo[:3], lo[3:]) / 10 or 1.0
    # A chain takes its fixed division (the largest, when its curves disagree), else the
    # largest count that the element size asks for along any of its curves.
    members = {}
    for c in list(chains.parent):
        members.setdefault(chains.find(c), []).append(c)
    wanted = {}
    for root, curves in members.items():
        given = sorted({fixed[c][0] for c in curves if c in fixed})
        if len(given) > 1:
            note(f"curves {', '.join(map(str, sorted(curves)))} must have equal numbers of elements but were "
                 f"given {', '.join(map(str, given))}: {given[-1]} are used along all of them")
        if given:
            wanted[root] = (given[-1], True)
        else:
            wanted[root] = (max(max(1, math.ceil(_curve_length(gmsh, c) / size - 1e-9)) for c in curves), False)
    for c in chains.parent:
        n = wanted[chains.find(c)][0]
        if subdivide:
            n = max(1, math.ceil(n / 2))
        progression = fixed[c][1] if c in fixed and fixed[c][0] == wanted[chains.find(c)][0] else 1.0
        if subdivide and progression != 1.0:
            progression = progression ** 2
        gmsh.model.mesh.setTransfiniteCurve(c, n + 1, "Progression", progression)
    for f in mapped_faces:
        gmsh.model.mesh.setTransfiniteSurface(f)
        if recombine:
            gmsh.model.mesh.setRecombine(2, f)
    for v in mapped_regions if dim == 3 else []:
        gmsh.model.mesh.setTransfiniteVolume(v)

    if free:
        kind = "faces" if dim == 2 else "blocks"
        shape = "four-sided" if dim == 2 else "six-sided with four-sided faces"
        if subdivide:
            family = "quadrilaterals" if dim == 2 else "hexahedra"
            note(f"{len(free)} of {len(regions)} {kind} are not {shape}: they were meshed freely and "
                 f"every cell was split into {family}")
            gmsh.option.setNumber("Mesh.SubdivisionAlgorithm", fallback)
            gmsh.option.setNumber("Mesh.MeshSizeMax", 2 * size)
            if dim == 3:
                gmsh.option.setNumber("Mesh.RecombineAll", 0)
        else:
            note(f"{len(free)} of {len(regions)} {kind} are not {shape}: they were meshed freely")
    return dim


def main(argv):
    if len(argv) != 3:
        print("usage: _gmsh_driver.py SCRIPT.geo OUTPUT.msh OPTIONS_JSON", file=sys.stderr)
        return 2
    script, output, options = argv
    try:
        opts = json.loads(options)
    except ValueError as exc:
        print(f"Error: the driver options are not JSON ({exc})", file=sys.stderr)
        return 1
    try:
        import gmsh
    except ImportError:
        print("Error: the gmsh Python package is not installed", file=sys.stderr)
        return 1
    gmsh.initialize([], False)
    try:
        gmsh.option.setNumber("General.Terminal", 0)
        gmsh.logger.start()
        gmsh.open(script)
        problems = [line for line in gmsh.logger.get() if line.startswith("Error")]
        if problems:
            raise RuntimeError(problems[0].split(":", 1)[-1].strip())
        # Gmsh 4.8 crashes with the quadrilateral frontal algorithm: free faces use
        # frontal-Delaunay and are recombined instead.
        if gmsh.option.getNumber("Mesh.Algorithm") == 8:
            gmsh.option.setNumber("Mesh.Algorithm", 6)
        dim = _plan(gmsh, opts)
        gmsh.model.mesh.generate(dim)
        if gmsh.option.getNumber("Mesh.ElementOrder") > 1:
            gmsh.model.mesh.setOrder(int(gmsh.option.getNumber("Mesh.ElementOrder")))
        gmsh.option.setNumber("Mesh.MshFileVersion", 2.2)
        gmsh.option.setNumber("Mesh.Binary", 0)
        gmsh.write(output)
    except Exception as exc:  # Gmsh reports every failure as a plain Exception
        text = str(exc).replace("\n", " ") or type(exc).__name__
        print(f"Error: {text}", file=sys.stderr)
        return 1
    finally:
        gmsh.logger.stop()
        gmsh.finalize()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
