"""Four-node shells off one plane on the real kernel: rigid motions of warped meshes, MacNeal and
Harder's twisted beam, the pinched hemisphere (thick and thin) and a pipe on meshes whose nodes
slide along the surface, and the note on shells warped beyond what the element holds."""
import math
import warnings

import numpy as np
import pytest

import kelmora as kx


def grid(s, ids, t, E, nu, rho=0.0):
    nx, ny = ids.shape[0] - 1, ids.shape[1] - 1
    for j in range(ny):
        for i in range(nx):
            s.add_shell([ids[i, j], ids[i + 1, j], ids[i + 1, j + 1], ids[i, j + 1]], t, E, nu, rho)


def twisted(nx, ny, t, twist=math.pi / 2, L=12.0, w=1.1, rho=0.0):
    """MacNeal and Harder's strip (E 29e6, nu 0.22), twisted about its axis from root to tip."""
    s = kx.Structure()
    ids = np.zeros((nx + 1, ny + 1), int)
    for i in range(nx + 1):
        phi = twist * i / nx
        for j in range(ny + 1):
            r = -w / 2 + w * j / ny
            ids[i, j] = s.add_node((L * i / nx, r * math.cos(phi), r * math.sin(phi)))
    grid(s, ids, t, 29e6, 0.22, rho)
    for j in range(ny + 1):
        s.fix(int(ids[0, j]), "all")
    return s, ids


def hemisphere_mesh(n, slide, t=0.04, R=10.0):
    """A quarter of the hemisphere with an 18 degree hole (E 6.825e7, nu 0.3), its
    inner nodes slid along their latitude by `slide` of a division, alternately either way."""
    s = kx.Structure()
    ids = np.zeros((n + 1, n + 1), int)
    for i in range(n + 1):
        lat = math.radians(72) * i / n
        for j in range(n + 1):
            lon = math.pi / 2 * j / n
            if 0 < i < n and 0 < j < n:
                lon += slide * math.pi / 2 / n * (1 if i % 2 else -1)
            ids[i, j] = s.add_node((R * math.cos(lat) * math.cos(lon), R * math.cos(lat) * math.sin(lon),
                                    R * math.sin(lat)))
    for i in range(n):
        for j in range(n):
            s.add_shell([ids[i, j], ids[i, j + 1], ids[i + 1, j + 1], ids[i + 1, j]], t, 6.825e7, 0.3)
    return s, ids


def pipe(nc, nl, rt, slide, R=1.0, L=10.0, E=1e9, nu=0.3, P=1.0):
    """A clamped tube under a tip shear P along y carried by the thin wall's shear flow, its ring
    nodes slid round by `slide` of a division, alternately either way; tip deflection over
    beam theory with shear."""
    t = R / rt
    s = kx.Structure()
    ids = np.zeros((nl + 1, nc), int)
    for i in range(nl + 1):
        for j in range(nc):
            a = 2 * math.pi * j / nc + (slide * 2 * math.pi / nc * (1 if i % 2 else -1) if 0 < i < nl else 0)
            ids[i, j] = s.add_node((L * i / nl, R * math.cos(a), R * math.sin(a)))
    for i in range(nl):
        for j in range(nc):
            s.add_shell([ids[i, j], ids[i + 1, j], ids[i + 1, (j + 1) % nc], ids[i, (j + 1) % nc]], t, E, nu)
    s.fix([int(n) for n in ids[0]], "all")
    da = 2 * math.pi / nc
    for j in range(nc):
        a = 2 * math.pi * j / nc
        q = P * math.sin(a) / (math.pi * R)
        s.load(int(ids[nl, j]), (0.0, q * math.sin(a) * R * da, -q * math.cos(a) * R * da))
    r = s.solve()
    G = E / (2 * (1 + nu))
    beam = P * L ** 3 / (3 * E * math.pi * R ** 3 * t) + P * L / (0.5 * G * 2 * math.pi * R * t)
    return float(np.mean(r.u[ids[nl], 1])) / beam


@pytest.mark.parametrize("make", [
    lambda: twisted(12, 2, 0.32)[0],
    lambda: twisted(6, 1, 0.0032)[0],
    lambda: hemisphere_mesh(8, 0.3)[0],
    lambda: hemisphere_mesh(8, 0.0)[0],
], ids=["twisted-12x2", "twisted-6x1-thin", "hemisphere-slid", "hemisphere-regular"])
def test_rigid_motions_of_warped_meshes_strain_nothing(make):
    s = make()
    X = s.nodes
    c = X.mean(axis=0)
    theta = 1e-3 * np.array([0.3, 0.5, 0.8]) / np.linalg.norm([0.3, 0.5, 0.8])
    for n in range(len(X)):
        u = np.cross(theta, X[n] - c) + np.array([1e-3, -2e-3, 5e-4])
        for d in range(3):
            s.fix(n, d, float(u[d]))
            s.fix(n, 3 + d, float(theta[d]))
    r = s.solve()
    sh = s._shells[0]
    size = np.ptp(X, axis=0).max()
    assert np.abs(r.reactions).max() < 1e-9 * sh[2] * sh[1] * size * 1e-3
    assert np.abs(r.shell_von_mises).max() < 1e-9 * sh[2] * 1e-3


@pytest.mark.parametrize("t, load, in_plane, out_of_plane", [
    (0.32, 1.0, 5.424e-3, 1.754e-3),
    (0.0032, 1e-6, 5.256e-3, 1.294e-3),
])
def test_twisted_beam_on_twelve_by_two(t, load, in_plane, out_of_plane):
    for direction, ref in ((2, in_plane), (1, out_of_plane)):
        s, ids = twisted(12, 2, t)
        for j, share in enumerate((0.25, 0.5, 0.25)):
            f = [0.0, 0.0, 0.0]
            f[direction] = load * share
            s.load(int(ids[12, j]), f)
        r = s.solve()
        assert np.mean(r.u[ids[12], direction]) / ref == pytest.approx(1.0, abs=0.05), direction


def test_twisted_beam_first_frequency_converges_from_twelve_by_two():
    def first(nx, ny):
        s, _ = twisted(nx, ny, 0.32, rho=7.3e-4)
        return s.modal(1).frequency_hz[0]

    assert first(12, 2) / first(48, 8) == pytest.approx(1.0, abs=0.03)


def pinched_hemisphere(n, slide, sign, t=0.04):
    """Radial motions of the two pinched points (unit loads, out at x and in at y for sign 1)."""
    s, ids = hemisphere_mesh(n, slide, t)
    for i in range(n + 1):
        s.fix(int(ids[i, 0]), ["uy", "rx", "rz"])
        s.fix(int(ids[i, n]), ["ux", "ry", "rz"])
    s.fix(int(ids[n, n // 2]), "uz")
    s.load(int(ids[0, 0]), (sign, 0, 0))
    s.load(int(ids[0, n]), (0, -sign, 0))
    r = s.solve()
    return sign * r.u[ids[0, 0], 0], -sign * r.u[ids[0, n], 1]


# Sliding the inner nodes along their latitude warps the quads by 1-3 % of an edge, as Gmsh's
# free meshes of a sphere do; a membrane that stretches under the quads' twist locks there.
@pytest.mark.parametrize("n, slide", [(8, 0.0), (8, 0.1), (16, 0.3)])
@pytest.mark.parametrize("sign", [1.0, -1.0])
def test_pinched_hemisphere_on_a_slid_mesh(n, slide, sign):
    ux, uy = pinched_hemisphere(n, slide, sign)
    assert ux / 0.094 == pytest.approx(1.0, abs=0.05)
    assert uy / 0.094 == pytest.approx(1.0, abs=0.05)


def test_thin_pinched_hemisphere_on_a_slid_mesh_keeps_to_the_regular_one():
    regular, slid = pinched_hemisphere(24, 0.0, 1.0, 0.004), pinched_hemisphere(24, 0.2, 1.0, 0.004)
    assert slid[0] / regular[0] == pytest.approx(1.0, abs=0.05)
    assert slid[1] / regular[1] == pytest.approx(1.0, abs=0.05)


@pytest.mark.parametrize("rt", [100, 500])
def test_pipe_with_nodes_slid_round_matches_beam_theory(rt):
    regular, slid = pipe(24, 30, rt, 0.0), pipe(24, 30, rt, 0.3)
    assert regular == pytest.approx(1.0, abs=0.05)
    assert slid == pytest.approx(regular, rel=0.05)


def test_shells_warped_beyond_the_limit_are_noted():
    flat, _ = twisted(12, 2, 0.32, twist=0.0)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert flat.solve().notes == []
    steep, _ = twisted(4, 1, 0.32)  # a quarter turn over four shells
    with pytest.warns(RuntimeWarning, match="4 of 4 shells are warped beyond what the four-node shell holds"):
        r = steep.solve()
    assert len(r.notes) == 1 and "refine the mesh" in r.notes[0]
    with pytest.warns(RuntimeWarning, match="4 of 4 shells are warped"):
        modes = twisted(4, 1, 0.32, rho=1.0)[0].modal(1)
    assert len(modes.notes) == 1


def macneal_beam(taper, direction):
    """MacNeal and Harder's straight beam (6 x 0.2, t 0.1) on six shells whose sides lean by
    `taper` degrees, alternately; tip deflection under a unit shear over the reference."""
    s = kx.Structure()
    ids = np.zeros((7, 2), int)
    d = 0.2 * math.tan(math.radians(taper)) / 2
    for i in range(7):
        for j in range(2):
            lean = 0.0 if i in (0, 6) else (d if (i % 2) == j else -d)
            ids[i, j] = s.add_node((i + lean, 0.2 * j, 0.0))
    for i in range(6):
        s.add_shell([ids[i, 0], ids[i + 1, 0], ids[i + 1, 1], ids[i, 1]], 0.1, 1e7, 0.3)
    s.fix([int(n) for n in ids[0]], "all")
    for j in range(2):
        s.load(int(ids[6, j]), tuple(0.5 if k == direction else 0.0 for k in range(3)))
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        r = s.solve()
    return np.mean(r.u[ids[6], direction]) / (0.1081 if direction == 1 else 0.4321), r.notes, seen


@pytest.mark.parametrize("taper, direction, noted", [
    (0, 1, False), (2, 1, False),   # 0.98, 0.93 in plane
    (3, 1, True), (45, 1, True),    # 0.87, 0.05
    (45, 2, False),                 # 0.96 out of plane: the plate does not mind the taper
])
def test_tapered_shells_bending_in_their_plane_are_noted(taper, direction, noted):
    ratio, notes, seen = macneal_beam(taper, direction)
    assert (ratio < 0.9) == noted
    assert len(notes) == int(noted) and len(seen) == int(noted)
    if noted:
        assert "shells are tapered beyond what the four-node shell's membrane bears" in notes[0]
        assert issubclass(seen[0].category, RuntimeWarning)


def gmsh_quads(make, size, algorithm):
    """Gmsh's recombined quads of the curved face that make() builds (OpenCASCADE), nodes
    and four-node cells."""
    gmsh = pytest.importorskip("gmsh")
    gmsh.initialize(["-noenv"])
    try:
        gmsh.option.setNumber("General.Terminal", 0)
        make(gmsh.model.occ)
        gmsh.model.occ.synchronize()
        face = [t for d, t in gmsh.model.getEntities(2) if gmsh.model.getType(d, t) in ("Cylinder", "Sphere")][0]
        for option, value in (("Mesh.MeshSizeMin", size), ("Mesh.MeshSizeMax", size), ("Mesh.Algorithm", algorithm),
                              ("Mesh.RecombineAll", 1)):
            gmsh.option.setNumber(option, value)
        gmsh.model.mesh.generate(2)
        tags, xyz, _ = gmsh.model.mesh.getNodes(2, face, includeBoundary=True)
        types, _, cells = gmsh.model.mesh.getElements(2, face)
    finally:
        gmsh.finalize()
    assert list(types) == [3]
    where = {int(t): i for i, t in enumerate(tags)}
    return xyz.reshape(-1, 3), [[where[int(t)] for t in q] for q in cells[0].reshape(-1, 4)]


# Free meshes of one octant of the hemisphere (no hole; pinched at its equator, the pole held
# along z): 0.81-0.89 at R/t 250 and 0.48-0.52 at R/t 2500 on these meshes while each quad's
# membrane stretched under its twist at each point. The thin one's reference is the converged
# value on Gmsh's subdivided quads (90.25 on 3,339, 90.43 on 7,380) at the load scaled by t^3.
@pytest.mark.parametrize("algorithm, size, quads, t, ref, tol", [
    (1, 1.1, 204, 0.04, 0.094, 0.05),
    (6, 0.5, 768, 0.004, 90.5, 0.10),
])
def test_pinched_hemisphere_on_gmsh_quads(algorithm, size, quads, t, ref, tol):
    X, Q = gmsh_quads(lambda occ: occ.addSphere(0, 0, 0, 10, -1, 0, math.pi / 2, math.pi / 2), size, algorithm)
    assert len(Q) == quads
    s = kx.Structure()
    for p in X:
        s.add_node(tuple(p))
    for q in Q:
        s.add_shell(q, t, 6.825e7, 0.3)
    for k, p in enumerate(X):
        if abs(p[1]) < 1e-5:
            s.fix(k, ["uy", "rx", "rz"])
        if abs(p[0]) < 1e-5:
            s.fix(k, ["ux", "ry", "rz"])
    s.fix(int(np.argmax(X[:, 2])), "uz")
    a, b = (int(np.argmin(np.linalg.norm(X - c, axis=1))) for c in ([10, 0, 0], [0, 10, 0]))
    P = (t / 0.04) ** 3
    s.load(a, (P, 0, 0))
    s.load(b, (0, -P, 0))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        r = s.solve()
    assert r.u[a, 0] / P / ref == pytest.approx(1.0, abs=tol)
    assert -r.u[b, 1] / P / ref == pytest.approx(1.0, abs=tol)


def roof_quads(size):
    """Gmsh's recombined quads (Frontal-Delaunay) of a quarter of Scordelis and Lo's roof (R 25,
    half length 25, 40 degrees), its nodes put back on the exact cylinder."""
    X, Q = gmsh_quads(lambda occ: occ.addCylinder(0, 0, 0, 25, 0, 0, 25, -1, math.radians(40)), size, 6)
    theta = np.arctan2(X[:, 1], X[:, 2])
    theta -= theta.min()  # the crown at 0, the free edge at 40 degrees
    return np.c_[X[:, 0], 25 * np.sin(theta), 25 * np.cos(theta)], Q


# A cylinder is curved one way only: there the stretch that a quad's twist gives is kept at each
# point; tied to the edges (as a sphere's quads need) the coarse roof went soft, 1.17 of the
# reference on 31 quads, 1.09 on 59, 1.04 on 91.
@pytest.mark.parametrize("size, quads, tol", [(6, 31, 0.06), (4, 59, 0.02), (2.5, 91, 0.02)])
def test_scordelis_lo_roof_on_gmsh_quads(size, quads, tol):
    X, Q = roof_quads(size)
    assert len(Q) == quads
    s = kx.Structure()
    for p in X:
        s.add_node(tuple(p))
    area = np.zeros(len(X))
    for q in Q:
        s.add_shell(q, 0.25, 4.32e8, 0.0)
        area[q] += 0.5 * np.linalg.norm(np.cross(X[q[2]] - X[q[0]], X[q[3]] - X[q[1]])) / 4
    for k, p in enumerate(X):
        s.load(k, (0, 0, -90 * area[k]))
        if abs(p[0]) < 1e-6:
            s.fix(k, ["uy", "uz", "rx"])  # the diaphragm
        if abs(p[0] - 25) < 1e-6:
            s.fix(k, ["ux", "ry", "rz"])  # the mid-span symmetry
        if abs(p[1]) < 1e-6:
            s.fix(k, ["uy", "rx", "rz"])  # the crown's symmetry
    edge = int(np.argmin(np.linalg.norm(X - [25, 25 * math.sin(math.radians(40)), 25 * math.cos(math.radians(40))], axis=1)))
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        r = s.solve()
    assert -r.u[edge, 2] / 0.3024 == pytest.approx(1.0, abs=tol)


def raasch_hook(n_arc, n_width):
    """Raasch's hook (t 2, width 20, E 3300, nu 0.35): 60 degrees at R 14 from the clamped end,
    then 150 degrees at R 46 the other way round, n_arc shells along the first arc, 2.5 times
    as many along the second and n_width across; a unit shear along the width at the tip."""
    s = kx.Structure()
    p, d, line = np.zeros(2), np.array([1.0, 0.0]), [np.zeros(2)]
    for R, degrees, turn, n in ((14.0, 60.0, 1, n_arc), (46.0, 150.0, -1, round(2.5 * n_arc))):
        c = p + R * turn * np.array([-d[1], d[0]])
        a0 = math.atan2(p[1] - c[1], p[0] - c[0])
        for k in range(1, n + 1):
            a = a0 + turn * math.radians(degrees) * k / n
            line.append(c + R * np.array([math.cos(a), math.sin(a)]))
        p, a = line[-1], a0 + turn * math.radians(degrees)
        d = turn * np.array([-math.sin(a), math.cos(a)])
    ids = np.array([[s.add_node((q[0], q[1], 20.0 * j / n_width)) for j in range(n_width + 1)] for q in line])
    grid(s, ids, 2.0, 3300.0, 0.35)
    s.fix([int(k) for k in ids[0]], "all")
    for j in range(n_width + 1):
        s.load(int(ids[-1, j]), (0, 0, (0.5 if j in (0, n_width) else 1.0) / n_width))
    return float(np.mean(s.solve().u[ids[-1], 2]))


# A thick curved strip twisted: the drilling penalty has to carry the membrane's rotation into
# the twist across the kinks between the quads (omega / R); at a penalty fit for thin shells
# the hook settled at 5.19 as the width was refined (5.146 on 48 x 16, 5.186 on 48 x 64).
def test_raasch_hook_settles_at_the_reference():
    assert raasch_hook(48, 64) == pytest.approx(5.02, rel=0.01)
