"""Structured hexahedral meshes of the sphere example's tunnel, made by the gmsh program.

The sphere (diameter 1 at the origin) sits in a cube of half-side `c`; six O-grid blocks fill
the space between them, cells crowding towards the sphere. The rest of the tunnel (x from -5.5
to 10.5, y and z from -5.5 to 5.5) is the 3 x 3 x 3 lattice of blocks on the lines -5.5, -c, c
and 10.5 (5.5) without its centre block, cells growing from the cube's size towards the
tunnel's faces. Every block is transfinite and recombined, so the mesh is hexahedra alone.
Boundaries "inlet" (x = -5.5), "outlet" (x = 10.5), "sides" and "body"; cell set "fluid".

One level `n` (cells along the cube's edge, and radially between sphere and cube) sets every
count: the other counts and the first cells' sizes scale with it, so the levels are
refinements of one and the same mapping (n = 12, 17, 24 give 24,768, 67,036 and 198,144 cells).

Used by run.py, which puts the flow tests' folder (flow_support) on the path.
"""

import numpy as np

from flow_support import gmsh_mesh

RADIUS = 0.5
X0, X1, SIDE = -5.5, 10.5, 5.5


def progression(length, first, cells):
    """The ratio of a geometric series of `cells` terms from `first` that adds up to `length`."""
    if first * cells >= length:
        return 1.0
    lo, hi = 1.0, 4.0
    for _ in range(200):
        r = 0.5 * (lo + hi)
        if first * (r**cells - 1) / (r - 1) > length:
            hi = r
        else:
            lo = r
    return 0.5 * (lo + hi)


def counts(n):
    """Cells of the lattice's segments upstream, across the cube, downstream and to a side, and
    radially between sphere and cube."""
    return {"up": max(2, round(0.5 * n)), "mid": n, "down": max(2, round(0.85 * n)),
            "side": max(2, round(0.5 * n)), "radial": n}


def hex_sphere_geo(n, c=1.0, first=0.5):
    """The .geo text of level n: `first` / n is the first radial cell along the cube's diagonal
    (about 0.4 times that at the middle of a cube face)."""
    k = counts(n)
    lines = ["// Sphere in the tunnel, O-grid and lattice of transfinite blocks", "Mesh.RecombineAll = 1;"]
    pts = {}
    tag = [0]

    def point(x, y, z):
        key = (round(x, 12), round(y, 12), round(z, 12))
        if key not in pts:
            tag[0] += 1
            pts[key] = tag[0]
            lines.append(f"Point({tag[0]}) = {{{x!r}, {y!r}, {z!r}}};")
        return pts[key]

    curves = {}
    ctag = [0]

    def curve(a, b, text, cells, ratio=1.0):
        """A curve from point a to point b (its tag negative when asked from b to a)."""
        if (b, a) in curves:
            return -curves[(b, a)]
        if (a, b) not in curves:
            ctag[0] += 1
            curves[(a, b)] = ctag[0]
            lines.append(text.format(t=ctag[0], a=a, b=b))
            using = f" Using Progression {ratio!r}" if ratio != 1.0 else ""
            lines.append(f"Transfinite Curve{{{ctag[0]}}} = {cells + 1}{using};")
        return curves[(a, b)]

    def line(a, b, cells, ratio=1.0):
        return curve(a, b, "Line({t}) = {{{a}, {b}}};", cells, ratio)

    stag = [0]

    def surface(loop, kind="Surface", extra=""):
        stag[0] += 1
        lines.append(f"Curve Loop({stag[0]}) = {{{', '.join(str(x) for x in loop)}}};")
        lines.append(f"{kind}({stag[0]}) = {{{stag[0]}}}{extra};")
        lines.append(f"Transfinite Surface{{{stag[0]}}}; Recombine Surface{{{stag[0]}}};")
        return stag[0]

    vtag = [0]

    def volume(faces):
        vtag[0] += 1
        lines.append(f"Surface Loop({vtag[0]}) = {{{', '.join(str(f) for f in faces)}}};")
        lines.append(f"Volume({vtag[0]}) = {{{vtag[0]}}};")
        lines.append(f"Transfinite Volume{{{vtag[0]}}};")
        return vtag[0]

    centre = point(0.0, 0.0, 0.0)
    signs = [(sx, sy, sz) for sx in (-1, 1) for sy in (-1, 1) for sz in (-1, 1)]
    s = RADIUS / np.sqrt(3.0)
    on_sphere = {q: point(s * q[0], s * q[1], s * q[2]) for q in signs}
    on_cube = {q: point(c * q[0], c * q[1], c * q[2]) for q in signs}
    ratio = progression(np.sqrt(3.0) * c - RADIUS, first / n, k["radial"])
    for q in signs:
        line(on_sphere[q], on_cube[q], k["radial"], ratio)

    # The O-grid: a block for each face of the cube (axis a, side sgn).
    body, cube_faces = [], {}
    side_faces = {}
    for a in range(3):
        for sgn in (-1, 1):
            # The face's corners in order around it.
            b, d = (a + 1) % 3, (a + 2) % 3
            corners = []
            for u, v in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                q = [0, 0, 0]
                q[a], q[b], q[d] = sgn, u, v
                corners.append(tuple(q))
            arcs = [curve(on_sphere[corners[i]], on_sphere[corners[(i + 1) % 4]],
                          "Circle({t}) = {{{a}, " + str(centre) + ", {b}}};", k["mid"]) for i in range(4)]
            edges = [line(on_cube[corners[i]], on_cube[corners[(i + 1) % 4]], k["mid"]) for i in range(4)]
            inner = surface(arcs, extra=f" In Sphere{{{centre}}}")
            outer = surface(edges, kind="Plane Surface")
            sides = []
            for i in range(4):
                p, q = corners[i], corners[(i + 1) % 4]
                key = frozenset((p, q))
                if key not in side_faces:
                    side_faces[key] = surface([arcs[i], line(on_sphere[q], on_cube[q], k["radial"]), -edges[i],
                                               -line(on_sphere[p], on_cube[p], k["radial"])])
                sides.append(side_faces[key])
            volume([inner, outer] + sides)
            body.append(inner)
            cube_faces[(a, sgn)] = outer

    # The lattice around the cube: segment i of an axis runs from stations[i] to stations[i + 1].
    stations = [[X0, -c, c, X1], [-SIDE, -c, c, SIDE], [-SIDE, -c, c, SIDE]]
    h = 2 * c / n
    segs = [[k["up"], k["mid"], k["down"]], [k["side"], k["mid"], k["side"]], [k["side"], k["mid"], k["side"]]]

    def lattice_point(ijk):
        return point(*(stations[ax][ijk[ax]] for ax in range(3)))

    def lattice_line(ijk, ax):
        """The line from lattice point ijk one station along axis ax, graded away from the cube."""
        nxt = list(ijk)
        nxt[ax] += 1
        a, b = lattice_point(ijk), lattice_point(tuple(nxt))
        i = ijk[ax]
        cells = segs[ax][i]
        if i == 1:
            return line(a, b, cells)
        length = stations[ax][i + 1] - stations[ax][i]
        r = progression(length, h, cells)
        return line(a, b, cells, r) if i == 2 else -line(b, a, cells, r)

    faces = {}

    def lattice_face(ijk, ax):
        """The face at lattice point ijk normal to axis ax (spanning the other two axes)."""
        key = (ijk, ax)
        if key in faces:
            return faces[key]
        if ijk[ax] in (1, 2) and all(ijk[x] == 1 for x in range(3) if x != ax):
            faces[key] = cube_faces[(ax, -1 if ijk[ax] == 1 else 1)]
            return faces[key]
        b, d = (ax + 1) % 3, (ax + 2) % 3
        p0 = list(ijk)
        pb = list(ijk)
        pb[b] += 1
        pd = list(ijk)
        pd[d] += 1
        loop = [lattice_line(tuple(p0), b), lattice_line(tuple(pb), d), -lattice_line(tuple(pd), b),
                -lattice_line(tuple(p0), d)]
        faces[key] = surface(loop, kind="Plane Surface")
        return faces[key]

    inlet, outlet, sides = [], [], []
    for i in range(3):
        for j in range(3):
            for kk in range(3):
                if (i, j, kk) == (1, 1, 1):
                    continue
                ijk = (i, j, kk)
                bounding = []
                for ax in range(3):
                    lo = ijk
                    hi = list(ijk)
                    hi[ax] += 1
                    bounding += [lattice_face(lo, ax), lattice_face(tuple(hi), ax)]
                volume(bounding)
                if i == 0:
                    inlet.append(lattice_face((0, j, kk), 0))
                if i == 2:
                    outlet.append(lattice_face((3, j, kk), 0))
                for ax, x in ((1, j), (2, kk)):
                    for end in (0, 3):
                        if (x == 0 and end == 0) or (x == 2 and end == 3):
                            q = list(ijk)
                            q[ax] = end
                            sides.append(lattice_face(tuple(q), ax))

    def group(name, tags):
        lines.append(f'Physical Surface("{name}") = {{{", ".join(str(t) for t in sorted(set(tags)))}}};')

    group("inlet", inlet)
    group("outlet", outlet)
    group("sides", sides)
    group("body", body)
    lines.append(f'Physical Volume("fluid") = {{1:{vtag[0]}}};')
    return "\n".join(lines) + "\n"


def hex_corner_jacobians(nodes, cells):
    """The Jacobian determinants at the eight corners of each hexahedron (Gmsh's order): all
    positive in a cell that is not inverted, their mean about its volume."""
    x = nodes[cells]
    # Each corner's neighbours along the local axes r, s, t.
    nbr = [(1, 3, 4), (2, 0, 5), (3, 1, 6), (0, 2, 7), (7, 5, 0), (4, 6, 1), (5, 7, 2), (6, 4, 3)]
    out = np.empty((len(cells), 8))
    for i, (a, b, d) in enumerate(nbr):
        out[:, i] = np.einsum("ij,ij->i", x[:, a] - x[:, i], np.cross(x[:, b] - x[:, i], x[:, d] - x[:, i]))
    return out


def hex_sphere_mesh(folder, n, c=1.0, first=0.5):
    """Meshes level n with the gmsh program, checks it and returns the Mesh."""
    m = gmsh_mesh(folder, f"hex_sphere_{n}", hex_sphere_geo(n, c, first), dim=3, timeout=600)
    kinds = m.cells_by_type()
    if set(kinds) != {"hex8"}:
        raise RuntimeError(f"level {n}: cells other than hexahedra: {sorted(kinds)}")
    jac = hex_corner_jacobians(m.nodes, kinds["hex8"][0])
    if jac.min() <= 0:
        raise RuntimeError(f"level {n}: {(jac.min(axis=1) <= 0).sum()} inverted hexahedra")
    missing = ({"inlet", "outlet", "sides", "body"} - set(m.facet_set_names)) | ({"fluid"} - set(m.sets))
    if missing:
        raise RuntimeError(f"level {n}: sets missing: {sorted(missing)}")
    on_body = np.unique(np.concatenate([f.ravel() for f in m.facets("body").values()]))
    radii = np.linalg.norm(m.nodes[on_body], axis=1)
    if np.abs(radii - RADIUS).max() > 1e-6:
        raise RuntimeError(f"level {n}: body nodes off the sphere by up to {np.abs(radii - RADIUS).max():.2e}")
    return m
