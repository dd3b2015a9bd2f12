import math

import numpy as np
import pytest

from kelmora import quality
from mesh_stub import CUBE, UNIT_TET, StubMesh, grid_tets

S3 = math.sqrt(3.0)
EQ_TRI = [(0, 0, 0), (1, 0, 0), (0.5, S3 / 2, 0)]
REG_TET = [(1, 1, 1), (1, -1, -1), (-1, 1, -1), (-1, -1, 1)]


def one(t, pts, conn=None):
    conn = list(range(len(pts))) if conn is None else conn
    return StubMesh(pts, [(t, [conn])])


def q1(t, pts, conn=None):
    return quality.cell_quality(one(t, pts, conn))[0]


def prism(h, base=EQ_TRI):
    return [tuple(p) for p in base] + [(p[0], p[1], h) for p in base]


# ---- the shapes of the measure's own scale ------------------------------------------

@pytest.mark.parametrize("t, pts, conn, expected", [
    ("tri3", EQ_TRI, None, 1.0),
    ("tet4", REG_TET, [0, 1, 2, 3] if np.linalg.det(np.subtract(REG_TET[1:], REG_TET[0])) > 0 else [0, 2, 1, 3], 1.0),
    ("quad4", [(0, 0, 0), (7, 0, 0), (7, 0.1, 0), (0, 0.1, 0)], None, 1.0),
    ("hex8", [(x * 1, y * 5, z * 0.2) for x, y, z in CUBE], None, 1.0),
    ("prism6", prism(13.0), None, 1.0),
    ("pyramid5", [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0.5, 0.5, math.sqrt(0.5))], None, 1.0),
    ("tri3", [(0, 0, 0), (1, 0, 0), (0, 1, 0)], None, S3 / 2),
    ("tet4", UNIT_TET, None, 0.8399473665965821),
    ("prism6", prism(1.0, [(0, 0, 0), (1, 0, 0), (0, 1, 0)]), None, math.sqrt(2 / 3)),
    ("pyramid5", [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0), (0, 0, 1)], None, math.sqrt(2 / 3)),
])
def test_reference_shapes(t, pts, conn, expected):
    value = q1(t, pts, conn)
    assert value <= 1.0
    assert value == pytest.approx(expected, rel=1e-12)


def test_orientation():
    # 2D cells are judged within themselves; 3D cells against Gmsh's order
    for t, pts in [("tri3", EQ_TRI), ("quad4", [(0, 0, 0), (2, 0, 0), (2.5, 1, 0), (0, 1, 0)])]:
        n = len(pts)
        assert q1(t, pts) == pytest.approx(q1(t, pts[::-1]), rel=1e-14) and q1(t, pts) > 0
    assert q1("tet4", UNIT_TET, [0, 2, 1, 3]) == pytest.approx(-q1("tet4", UNIT_TET), rel=1e-14)
    assert q1("hex8", CUBE, [4, 5, 6, 7, 0, 1, 2, 3]) == pytest.approx(-1.0)
    # a quadrilateral standing anywhere in space is measured the same way
    square_in_space = [(0, 0, 0), (0, 1, 1), (0, 0, 2), (0, -1, 1)]
    assert q1("quad4", square_in_space) == pytest.approx(1.0)


def test_folded_and_collapsed_cells():
    assert q1("quad4", [(0, 0, 0), (2, 0, 0), (0.5, 0.5, 0), (0, 2, 0)]) < 0      # re-entrant corner
    assert q1("quad4", [(0, 0, 0), (1, 1, 0), (1, 0, 0), (0, 1, 0)]) <= 0         # bow-tie
    for t, n in [("tri3", 3), ("quad4", 4), ("tet4", 4), ("hex8", 8), ("prism6", 6), ("pyramid5", 5)]:
        assert q1(t, [(1.5, 2.5, -3.0)] * n) == 0.0                                # not NaN


def test_second_order_cells_use_their_corners():
    tri6 = EQ_TRI + [(0.5, -0.3, 0), (0.9, 0.6, 0), (0.1, 0.5, 0)]
    assert q1("tri6", tri6) == pytest.approx(1.0)
    quad9 = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0.5, 0.2, 0), (1.3, 0.5, 0), (0.5, 1, 0), (0, 0.5, 0), (0.5, 0.5, 0)]
    assert q1("quad9", quad9) == pytest.approx(1.0)
    tet10 = UNIT_TET + [(0.5, -0.2, 0), (0.5, 0.5, 0.3), (0, 0.5, 0), (0, 0, 0.5), (0.5, 0, 0.5), (0, 0.5, 0.5)]
    assert q1("tet10", tet10) == pytest.approx(q1("tet4", UNIT_TET), rel=1e-14)
    assert quality.aspect_ratio(one("tri6", [(0, 0, 0), (2, 0, 0), (0, 1, 0), (1, -5, 0), (1, 0.5, 0), (0, 0.5, 0)]))[0] \
        == pytest.approx(math.sqrt(5) / 1)


def test_result_follows_the_mesh_numbering():
    # types come in any order with their own cell numbers; unmeasured and unlisted cells are NaN
    pts = CUBE + [(0, 0, 2)]
    mesh = StubMesh(pts, [("tet4", [[0, 1, 3, 4], [0, 3, 1, 4]], [4, 1]),
                          ("hex20", [list(range(8)) + [0] * 12], [0]),
                          ("hex8", [list(range(8))], [2]),
                          ("line2", [[0, 1]], [5]),
                          ("prism6", np.zeros((0, 6)), np.zeros(0))], n_cells=7)
    q = quality.cell_quality(mesh)
    assert q.dtype == np.float64 and q.shape == (7,)
    assert np.isnan(q[[0, 3, 5, 6]]).all()
    assert q[2] == 1.0 and q[4] > 0 and q[1] == -q[4]
    ar = quality.aspect_ratio(mesh)
    assert np.isnan(ar[[0, 3, 5, 6]]).all() and ar[2] == 1.0
    assert quality.cell_quality(StubMesh(np.zeros((0, 3)), [])).shape == (0,)


def _reference(mesh):
    """The measures written out with NumPy, straight from their definitions."""
    out = np.full(mesh.n_cells, np.nan)
    frames = {"hex": (quality._HEX_FRAMES, 1.0), "prism": (quality._PRISM_FRAMES, S3 / 2),
              "pyramid": (quality._PYRAMID_FRAMES, math.sqrt(2) / 2)}
    for t, (conn, ids) in mesh.cells_by_type().items():
        m = quality._CORNERS[t]
        x = mesh.nodes[conn[:, :m]]
        fam = quality._family(t)
        L = sum(((x[:, j] - x[:, i]) ** 2).sum(axis=1) for i, j in quality._edges(fam))
        if fam == "tri":
            a = 0.5 * np.linalg.norm(np.cross(x[:, 1] - x[:, 0], x[:, 2] - x[:, 0]), axis=1)
            q = 4 * S3 * a / np.maximum(L, 1e-300)
        elif fam == "tet":
            v = np.einsum("ij,ij->i", x[:, 1] - x[:, 0], np.cross(x[:, 2] - x[:, 0], x[:, 3] - x[:, 0])) / 6
            q = 12 * np.cbrt(3 * abs(v)) ** 2 / np.maximum(L, 1e-300) * np.sign(v)
        elif fam == "quad":
            q = quality._quad(x)
        else:
            q = quality._scaled_jacobian_3d(x, *frames[fam])
            fr, ideal = frames[fam]
            ref = np.full(len(x), np.inf)
            for c, a_, b, d in fr:
                e1, e2, e3 = x[:, a_] - x[:, c], x[:, b] - x[:, c], x[:, d] - x[:, c]
                det = np.einsum("ij,ij->i", e1, np.cross(e2, e3))
                nrm = np.linalg.norm(e1, axis=1) * np.linalg.norm(e2, axis=1) * np.linalg.norm(e3, axis=1)
                ref = np.minimum(ref, det / np.maximum(nrm, 1e-300))
            np.testing.assert_allclose(q, ref / ideal, rtol=1e-13, atol=1e-15)
        out[ids] = np.minimum(q, 1.0)
    return out


def test_random_cells_match_the_definitions():
    rng = np.random.default_rng(3)
    pts = rng.uniform(-1, 1, (60, 3))
    blocks = [(t, [rng.permutation(60)[:n] for _ in range(40)]) for t, n in
              [("tri3", 3), ("tet4", 4), ("quad4", 4), ("hex8", 8), ("prism6", 6), ("pyramid5", 5)]]
    mesh = StubMesh(pts, blocks)
    np.testing.assert_allclose(quality.cell_quality(mesh), _reference(mesh), rtol=1e-13, atol=1e-15)
    q = quality.cell_quality(mesh)
    assert (q <= 1).all() and (q < 0).any()
    # quadrilateral: the angle measure at every corner, with the cell's own normal
    x = rng.uniform(-1, 1, (30, 4, 3))
    n = np.cross(x[:, 2] - x[:, 0], x[:, 3] - x[:, 1])
    n /= np.maximum(np.linalg.norm(n, axis=1), 1e-300)[:, None]
    ref = np.full(30, np.inf)
    for c in range(4):
        e1, e2 = x[:, (c + 1) % 4] - x[:, c], x[:, (c + 3) % 4] - x[:, c]
        s = np.einsum("ij,ij->i", np.cross(e1, e2), n) / np.maximum(
            np.linalg.norm(e1, axis=1) * np.linalg.norm(e2, axis=1), 1e-300)
        ref = np.minimum(ref, s)
    np.testing.assert_allclose(quality._quad(x), ref, rtol=1e-13, atol=1e-15)


def test_aspect_ratio():
    sq = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    assert quality.aspect_ratio(one("quad4", sq))[0] == 1.0
    assert quality.aspect_ratio(one("quad4", [(x * 3, y, 0) for x, y, _ in sq]))[0] == 3.0
    assert quality.aspect_ratio(one("hex8", [(x, 2 * y, 4 * z) for x, y, z in CUBE]))[0] == 4.0
    # one zero-length edge: a huge ratio, no division error; all corners in one point: 0
    assert quality.aspect_ratio(one("tri3", [(0, 0, 0), (0, 0, 0), (1, 0, 0)]))[0] == pytest.approx(1e300)
    assert quality.aspect_ratio(one("tet4", [(2, 2, 2)] * 4))[0] == 0.0


def test_report():
    pts = CUBE + [(0.5, 0.5, 0.5)]
    mesh = StubMesh(pts, [("tet4", [[0, 1, 3, 4], [0, 3, 1, 4], [0, 1, 2, 8], [0, 0, 0, 0]]),
                          ("hex8", [list(range(8))]), ("hex20", [list(range(8)) + [0] * 12])])
    q = quality.cell_quality(mesh)
    r = quality.report(mesh)
    assert list(r) == ["cells", "min_quality", "mean_quality", "poor_cells", "inverted_cells", "max_aspect_ratio",
                       "max_taper", "max_skew", "distorted_cells"]
    good = q[~np.isnan(q)]
    assert r["cells"] == 6 and type(r["cells"]) is int
    assert r["min_quality"] == good.min() and r["mean_quality"] == good.mean()
    assert r["inverted_cells"] == 2 and type(r["inverted_cells"]) is int      # the swapped and the flat one
    assert r["poor_cells"] == 2 + int((good[good > 0] < 0.2).sum())
    assert r["max_aspect_ratio"] == np.nanmax(quality.aspect_ratio(mesh))
    # the threshold is strict; every other key stays as it is
    r2 = quality.report(mesh, poor=float(q[2]))
    assert r2["poor_cells"] == 2 and {k: v for k, v in r2.items() if k != "poor_cells"} == \
        {k: v for k, v in r.items() if k != "poor_cells"}
    assert quality.report(mesh=mesh, poor=0.5)["poor_cells"] == int((good < 0.5).sum())


@pytest.mark.parametrize("mesh", [StubMesh(np.zeros((0, 3)), []),
                                  StubMesh(CUBE, [("hex20", [list(range(8)) + [0] * 12])])])
def test_report_without_measured_cells(mesh):
    r = quality.report(mesh)
    assert r["poor_cells"] == r["inverted_cells"] == 0 and r["cells"] == mesh.n_cells
    assert all(math.isnan(r[k]) for k in ("min_quality", "mean_quality", "max_aspect_ratio", "max_taper", "max_skew"))
    assert r["distorted_cells"] == 0


def trapezoid(taper, t="quad4", h=1.0):
    """A quad 2 long and h high whose legs lean by `taper` degrees each way (MacNeal's trapezoid)."""
    d = h * math.tan(math.radians(taper)) / 2
    pts = [(-1 - d, 0, 0), (1 + d, 0, 0), (1 - d, h, 0), (-1 + d, h, 0)]
    return pts if t == "quad4" else pts + [(0, 0, 0)] * 5


def parallelogram(angle):
    c = 1 / math.tan(math.radians(angle))
    return [(0, 0, 0), (2, 0, 0), (2 + c, 1, 0), (c, 1, 0)]


@pytest.mark.parametrize("t, pts, taper, skew", [
    ("quad4", [(0, 0, 0), (7, 0, 0), (7, 0.1, 0), (0, 0.1, 0)], 0.0, 0.0),
    ("quad4", trapezoid(15), 15.0, 0.0),
    ("quad4", trapezoid(30), 30.0, 0.0),
    ("quad4", parallelogram(45), 0.0, 45.0),
    ("quad4", [(0, 0, 0), (2, 0, 0), (2, 1, 0.5), (0, 1, 0)], None, None),  # warped: measured in space
    ("hex8", [(x, 2 * y, 0.5 * z) for x, y, z in CUBE], 0.0, 0.0),
    ("hex8", [(x + 0.5 * z, y, z) for x, y, z in CUBE], 0.0, math.degrees(math.atan(0.5))),
    ("hex8", [(x * (1 - 0.4 * z) + 0.2 * z, y, z) for x, y, z in CUBE], math.degrees(math.atan(0.2)), 0.0),
])
def test_taper_and_skew_of_quadrilaterals_and_hexahedra(t, pts, taper, skew):
    m = one(t, pts)
    got_taper, got_skew = quality.taper(m)[0], quality.skew(m)[0]
    if taper is None:
        assert 0 < got_taper < 90 and 0 <= got_skew < 90
    else:
        assert got_taper == pytest.approx(taper, abs=1e-9) and got_skew == pytest.approx(skew, abs=1e-9)
    # the shape quality says little of either: the trapezoid of 15 degrees scores 0.97
    assert quality.cell_quality(one("quad4", trapezoid(15)))[0] > 0.9


def test_distorted_cells_are_judged_for_their_element_type():
    """A taper of 15 degrees spoils quad4 (MacNeal's beam of six trapezoids bends 0.29 of the
    reference on quad4, 0.99 on quad9), not quad9; triangles and tetrahedra have no taper or
    skew."""
    quad4, quad9 = one("quad4", trapezoid(15)), one("quad9", trapezoid(15, "quad9"))
    r4, r9 = quality.report(quad4), quality.report(quad9)
    assert r4["max_taper"] == pytest.approx(15.0) and r4["distorted_cells"] == 1
    assert r9["max_taper"] == pytest.approx(15.0) and r9["distorted_cells"] == 0
    assert quality.report(one("quad4", parallelogram(50)))["distorted_cells"] == 1


@pytest.mark.parametrize("t, taper, h, distorted", [
    # quad4 cells five times as long as high (MacNeal's beam of six: 0.94 of the reference at
    # a taper of 2 degrees, 0.88 at 3, 0.82 at 4), twice (0.90 at 5 with cells 2.5 long)
    ("quad4", 2, 0.4, False), ("quad4", 3, 0.4, True), ("quad4", 4, 0.4, True),
    ("quad4", 3, 1.0, False), ("quad4", 8, 1.0, True),
    # quad9 bears far more: 0.98 at 45 degrees, 0.91 at 65, 0.86 at 70
    ("quad9", 45, 0.4, False), ("quad9", 60, 0.4, False), ("quad9", 70, 0.4, True),
])
def test_taper_limits_follow_what_the_taper_does_to_bending(t, taper, h, distorted):
    pts = trapezoid(taper, t, h)
    assert quality.report(one(t, pts))["distorted_cells"] == int(distorted)
    # a cell as long but tapered along its long edges (0.4 wide, 2 high) bears it better
    if t == "quad4" and distorted and h < 1:
        d = math.tan(math.radians(taper))
        tall = [(-0.2 - d, 0, 0), (0.2 + d, 0, 0), (0.2 - d, 2, 0), (-0.2 + d, 2, 0)]
        assert quality.report(one(t, tall))["distorted_cells"] == 0


def test_triangles_and_tetrahedra_have_no_taper_or_skew():
    tri = one("tri3", [(0, 0, 0), (5, 0, 0), (0, 0.1, 0)])
    assert np.isnan(quality.taper(tri)[0]) and np.isnan(quality.skew(tri)[0])
    assert quality.report(tri)["distorted_cells"] == 0


def test_tables_and_errors():
    assert quality._CORNERS == {"tri3": 3, "tri6": 3, "quad4": 4, "quad9": 4, "tet4": 4, "tet10": 4,
                                "hex8": 8, "prism6": 6, "pyramid5": 5}
    assert quality._edges("pyramid") == ((0, 1), (1, 2), (2, 3), (3, 0), (0, 4), (1, 4), (2, 4), (3, 4))
    assert [quality._family(t) for t in ("tri6", "quad9", "tet10", "hex27", "prism6", "pyramid5")] == \
        ["tri", "quad", "tet", "hex", "prism", "pyramid"]
    with pytest.raises(KeyError):
        quality._family("line2")
    with pytest.raises(TypeError):
        quality.cell_quality()
    with pytest.raises(TypeError):
        quality.report(StubMesh(CUBE, []), 0.2, 3)

    class NoNodes:
        n_cells = 1

        def cells_by_type(self):
            return {"tet4": (np.array([[0, 1, 2, 3]]), np.array([0]))}
    with pytest.raises(AttributeError):
        quality.cell_quality(NoNodes())
    with pytest.raises(IndexError):
        quality.cell_quality(StubMesh(UNIT_TET, [("tet4", [[0, 1, 2, 9]])]))
    with pytest.raises(ValueError, match="fewer than"):
        quality.cell_quality(StubMesh(UNIT_TET, [("tet4", [[0, 1, 2]])]))


def test_counts_may_be_numpy_integers():
    mesh = one("hex8", CUBE)
    mesh.n_cells, mesh.n_nodes = np.int64(1), np.int64(8)
    assert quality.report(mesh)["cells"] == 1 and quality.cell_quality(mesh).tolist() == [1.0]


def test_large_mesh_is_measured_whole():
    # large enough to be measured on several threads
    pts, tets = grid_tets(28, jitter=0.1)
    mesh = StubMesh(pts, [("tet4", tets)])
    q = quality.cell_quality(mesh)
    np.testing.assert_allclose(q, _reference(mesh), rtol=1e-13)
    assert (q > 0).all() and len(q) > 2 ** 17
    shuffled = StubMesh(pts, [("tet4", tets, np.random.default_rng(0).permutation(len(tets)))])
    assert (quality.cell_quality(shuffled)[shuffled.cells_by_type()["tet4"][1]] == q).all()
