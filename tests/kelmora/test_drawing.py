"""kelmora.drawing without gmsh: the drawing description, view frames, the surface mesh
record and its file, orientation and mass properties, occlusion, runs and projections."""

import datetime
import math
import os
import subprocess
import sys

import numpy as np
import pytest

from kelmora import drawing as d
from kelmora.drawing import ModelMesh

# A unit cube: 8 nodes, 6 faces of 2 outward triangles, 12 edges.
CUBE_X = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0],
                   [0, 0, 1], [1, 0, 1], [1, 1, 1], [0, 1, 1]], dtype=float)
CUBE_F = [[[0, 2, 1], [0, 3, 2]], [[4, 5, 6], [4, 6, 7]], [[0, 1, 4], [1, 5, 4]],
          [[1, 2, 6], [1, 6, 5]], [[2, 3, 7], [2, 7, 6]], [[3, 0, 4], [3, 4, 7]]]
CUBE_E = [[0, 1], [1, 2], [2, 3], [3, 0], [4, 5], [5, 6], [6, 7], [7, 4],
          [0, 4], [1, 5], [2, 6], [3, 7]]


def cube(scale=(1, 1, 1), offset=(0, 0, 0), flip=(), base=0, tag=1):
    """(nodes, curves, faces) of a box; faces listed in `flip` are turned inwards."""
    X = CUBE_X * scale + offset
    faces = {}
    for i, f in enumerate(CUBE_F):
        t = np.array(f, dtype=np.int64) + base
        faces[tag + i] = t[:, ::-1].copy() if i in flip else t
    curves = {tag + i: [np.array(e, dtype=np.int64) + base] for i, e in enumerate(CUBE_E)}
    return X, curves, faces


def segments(lines):
    """The straight pieces of polylines, each as a 2 x 2 array."""
    return [P[i:i + 2] for P in lines for i in range(len(P) - 1)]


def mesh_of(*parts):
    X = np.vstack([p[0] for p in parts])
    curves, faces = {}, {}
    for p in parts:
        curves.update(p[1])
        faces.update(p[2])
    return ModelMesh(X, curves, faces)


def test_import_leaves_matplotlib_and_gmsh_unloaded():
    code = "import sys, kelmora.drawing; print(sorted(m for m in ('matplotlib', 'gmsh', 'kelmora.partfile') if m in sys.modules))"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, check=True)
    assert out.stdout.strip() == "[]"


# ---- the drawing description -------------------------------------------------------------

def test_new_spec_defaults_and_independence():
    a, b = d.new_spec(), d.new_spec("Bracket")
    assert list(a) == ["sheet", "projection", "scale", "views", "sections", "details", "dims",
                       "auto_dims", "hidden", "centre_lines", "moves", "title"]
    assert (a["sheet"], a["projection"], a["scale"]) == ("A3", "first", "auto")
    assert a["views"] == ["front", "top", "right", "iso"]
    assert a["auto_dims"] is True and a["hidden"] is True and a["centre_lines"] is True
    assert a["title"] == {"title": "", "number": "", "material": "", "drawn": "",
                          "date": datetime.date.today().isoformat(), "revision": "A",
                          "tolerance": "ISO 2768-m", "units": "mm"}
    assert b["title"]["title"] == "Bracket"
    for key in ("views", "sections", "details", "dims", "moves", "title"):
        assert a[key] is not b[key]
    a["views"].append("left")
    a["moves"]["top"] = [1, 2]
    assert b["views"] == ["front", "top", "right", "iso"] and b["moves"] == {}


def test_tables():
    assert list(d.SHEETS) == ["A4", "A3", "A2", "A1", "A0"] and d.SHEETS["A3"] == (420.0, 297.0)
    assert d.SCALES[0] == (50, 1) and d.SCALES[5] == (1, 1) and d.SCALES[-1] == (1, 1000)
    assert len(d.SCALES) == 15
    assert list(d.VIEWS) == ["front", "back", "top", "bottom", "right", "left", "iso"]
    assert d.VIEWS["bottom"] == ((0.0, 0.0, -1.0), (0.0, -1.0, 0.0))
    assert (d.WIDE, d.NARROW, d.TEXT_H, d.BORDER) == (0.5, 0.25, 3.5, (20.0, 10.0, 10.0, 10.0))
    assert d.ALIGNED == {"top": (0.0, 1.0), "right": (1.0, 0.0)}


@pytest.mark.parametrize("moves, expected", [
    (None, {}),
    ({"top": [5, 7]}, {"top": (0.0, 7.0)}),
    ({"front": [3, 4], "top": [5, 7], "right": [1, 2], "iso": [40, -15]},
     {"front": (3.0, 4.0), "top": (3.0, 11.0), "right": (4.0, 4.0), "iso": (40.0, -15.0)}),
    ({"sec_A": ["x", 1], "left": [1], "back": [2, 3]}, {"back": (2.0, 3.0)}),
    ([["front", 1, 2]], {}),
    ({"det_B": ["1.5", "-2"]}, {"det_B": (1.5, -2.0)}),
])
def test_view_moves(moves, expected):
    spec = {} if moves is None else {"moves": moves}
    got = d.view_moves(spec)
    want = {"front": (0.0, 0.0), "top": (0.0, 0.0), "right": (0.0, 0.0)}
    want.update(expected)
    assert got == want


def test_aligned_move():
    assert d.aligned_move("top", 5, 7) == (0.0, 7.0)
    assert d.aligned_move("right", 5, 7) == (5.0, 0.0)
    assert d.aligned_move("iso", "5", 7) == (5.0, 7.0)
    with pytest.raises(ValueError):
        d.aligned_move("front", "east", 1)


# ---- frames and the projection record ------------------------------------------------------

def test_view_axes():
    r, u, t = d.view_axes("front")
    assert (r.tolist(), u.tolist(), t.tolist()) == ([1, 0, 0], [0, 0, 1], [0, -1, 0])
    r, u, t = d.view_axes("iso")
    assert np.allclose(t, np.array([1, -1, 1]) / math.sqrt(3))
    assert np.allclose(u, [-0.408248, 0.408248, 0.816497], atol=1e-6)
    assert np.allclose(np.cross(u, t), r)
    assert [a.tolist() for a in d.view_axes("top", (1, 0, 0))] == [a.tolist() for a in d.view_axes("top")]
    assert [a.tolist() for a in d.view_axes((0, -2, 0), (0, 0, 5))] == [[1, 0, 0], [0, 0, 1], [0, -1, 0]]
    assert d.view_axes((0, -1, 0), (0, 0.5, 1))[1].tolist() == [0, 0, 1]
    with pytest.raises(KeyError, match="side"):
        d.view_axes("side")
    with pytest.raises(TypeError):
        d.view_axes((0, -1, 0))


def test_projection_bbox():
    p = d.Projection()
    assert [x.tolist() for x in p.bbox()] == [[0, 0], [0, 0]]
    p.visible.append(np.zeros((0, 2)))
    p.circles.append((np.array([5.0, 5.0]), 1.0, True))
    assert [x.tolist() for x in p.bbox()] == [[0, 0], [0, 0]]
    p.visible.append(np.array([[0, 0], [2, 1]], float))
    p.hidden.append(np.array([[-1, 3], [0, 4]], float))
    assert [x.tolist() for x in p.bbox()] == [[-1, 0], [2, 4]]
    p.bounds = (np.array([0.5, 0.5]), np.array([1.0, 1.0]))
    assert p.bbox() is p.bounds


# ---- the surface mesh record ---------------------------------------------------------------

def test_model_mesh_members_size_and_triangles():
    X, curves, faces = cube(scale=(1, 2, 3))
    mm = ModelMesh(X, curves, faces)
    assert mm.nodes is X and mm.curves is curves and mm.faces is faces
    assert mm.size == 3.0
    assert ModelMesh(np.zeros((0, 3)), {}, {}).size == 1.0
    assert ModelMesh(np.ones((1, 3)), {}, {}).size == 0.0
    t = mm.triangles()
    assert t.dtype == np.int64 and t.shape == (12, 3) and t[2:4].tolist() == faces[2].tolist()
    for empty in ({}, {1: np.zeros((0, 3), dtype=np.int64)}):
        e = ModelMesh(X, {}, empty).triangles()
        assert e.shape == (0, 3) and e.dtype == np.int64


def hinge(angle_deg, flip_second=False, same_tag=False, degenerate=False):
    """Two faces of two triangles each meeting along the polyline 0-1-2 on the x axis."""
    a = math.radians(angle_deg)
    X = np.array([[0, 0, 0], [1, 0, 0], [2, 0, 0], [0, 1, 0], [2, 1, 0],
                  [0, -math.cos(a), math.sin(a)], [2, -math.cos(a), math.sin(a)]], float)
    f1 = np.array([[0, 1, 3], [1, 4, 3], [1, 2, 4]])
    f2 = np.array([[1, 0, 5], [1, 5, 6], [2, 1, 6]])
    if flip_second:
        f2 = f2[:, ::-1].copy()
    if degenerate:
        X[5] = X[0]
    faces = {1: f1, 1 if same_tag else 2: f2} if not same_tag else {1: np.vstack([f1, f2])}
    return ModelMesh(X, {}, faces)


@pytest.mark.parametrize("mesh, poly, kind", [
    (hinge(90), [0, 1, 2], "sharp"),
    (hinge(1), [0, 1, 2], "tangent"),
    (hinge(3), [0, 1, 2], "sharp"),
    (hinge(1, flip_second=True), [0, 1, 2], "tangent"),
    (hinge(90, same_tag=True), [0, 1, 2], "seam"),
    (hinge(90), [0], "sharp"),
    (hinge(90), [3, 0, 5], "sharp"),       # border edges only
    (hinge(90), [3, 2], "sharp"),          # no mesh edge at all
])
def test_edge_kind(mesh, poly, kind):
    assert mesh.edge_kind(np.array(poly)) == kind


def test_edge_normals_map_is_built_once():
    mm = hinge(0.5, degenerate=True)
    m = mm.edge_normals()
    assert mm.edge_normals() is m and mm._edge_normals is m
    assert [tag for tag, _ in m[(0, 1)]] == [1, 2]
    assert m[(0, 1)][1][1].tolist() == [0, 0, 0]   # degenerate triangle: zero normal
    # the degenerate triangle's shared edge never counts as smooth
    assert mm.edge_kind([0, 1]) == "sharp" and mm.edge_kind([1, 2]) == "tangent"


def test_chain_cases():
    got = lambda s: [p.tolist() for p in d._chain(np.array(s, dtype=np.int64).reshape(-1, 2))]
    assert got([[2, 3], [0, 1], [1, 2]]) == [[3, 2, 1, 0]]
    assert got([[5, 6], [6, 7], [7, 5]]) == [[5, 6, 7, 5]]
    assert got([[0, 1], [1, 2], [1, 3]]) == [[0, 1, 2], [3, 1]]
    assert got([[0, 1], [1, 2], [2, 0], [0, 3], [3, 4], [4, 0]]) == [[0, 1, 2, 0], [0, 3, 4, 0]]
    assert got([[4, 9], [9, 4]]) == [[4, 9]]
    assert got([]) == []
    assert d._chain(np.array([[1, 2]]))[0].dtype == np.int64


# ---- the surface mesh file -------------------------------------------------------------------

MSH = """$MeshFormat
2.2 0 8
$EndMeshFormat
$Nodes
5
10 0 0 0
20 1 0 0
30 0 1 0
40 1 1 0
50 2 2 2
$EndNodes
$Elements
8
1 2 2 100007 7 30 10 20
2 2 2 99999 1 10 20 30
3 2 2 100000 0 20 40 30
4 1 2 3 3 10 20
5 1 2 3 3 20 40
6 1 2 3 3 40 10
7 1 2 5 5 10 30
8 15 2 9 9 50
$EndElements
"""


def test_read_msh_surface(tmp_path):
    path = tmp_path / "view.msh"
    path.write_text(MSH)
    mm = d.read_msh_surface(str(path))
    assert isinstance(mm, ModelMesh)
    assert mm.nodes.shape == (5, 3) and mm.nodes[3].tolist() == [1, 1, 0]
    assert list(mm.faces) == [7, 0]
    assert mm.faces[7].tolist() == [[2, 0, 1]] and mm.faces[7].dtype == np.int64
    assert list(mm.curves) == [3, 5]
    assert [p.tolist() for p in mm.curves[3]] == [[0, 1, 3, 0]]
    assert [p.tolist() for p in mm.curves[5]] == [[0, 2]]
    crlf = tmp_path / "crlf.msh"
    crlf.write_bytes(MSH.replace("\n", "\r\n").encode())
    again = d.read_msh_surface(str(crlf))
    assert again.nodes.tolist() == mm.nodes.tolist() and list(again.curves) == [3, 5]


@pytest.mark.parametrize("old, new, message", [
    ("$MeshFormat", "no sections", None),
    ("$Elements", "$Elems", "the file has no $Elements line"),
    ("8 15 2 9 9 50", "8 15 2 9 9 60", "line 21: an element refers to node 60, which the node section lacks"),
    ("\n8\n", "\n9\n", "line 22: invalid literal for int() with base 10: '$EndElements'"),
    ("$Nodes\n5", "$Nodes\n1000000000000", "line 5: the file counts 1000000000000 nodes but ends after 18 more lines"),
    ("$Nodes\n5", "$Nodes\n-5", "line 5: negative number of nodes"),
    ("7 1 2 5 5 10 30", "7 1 2 5 5 10", "line 20: a line element needs two nodes"),
    ("20 1 0 0", "20 1 0 x", "line 7: could not convert string to float: 'x'"),
    ("20 1 0 0", "20 1 0", "line 7: a node line needs a number and three coordinates"),
    ("20 1 0 0", "20 1 nan 0", "line 7: the coordinate 'nan' is not a finite number"),
    ("20 1 0 0", "20 1e999 0 0", "line 7: the coordinate '1e999' is not a finite number"),
    ("1 2 2 100007", "1 2 2 4295067303", "line 14: the tag 4295067303 is beyond 32 bits"),
    ("4 1 2 3", "4 4294967297 2 3", "line 17: the element type 4294967297 is beyond 32 bits"),
])
def test_read_msh_surface_refuses_broken_files(tmp_path, old, new, message):
    path = tmp_path / "view.msh"
    path.write_text(MSH.replace(old, new, 1) if message else new)
    with pytest.raises(ValueError) as e:
        d.read_msh_surface(str(path))
    assert type(e.value) is ValueError
    assert str(e.value) == f"{path}: " + (message or "the file has no $Nodes line")


def test_read_msh_surface_reads_only_whole_regular_files(tmp_path):
    with pytest.raises(FileNotFoundError):
        d.read_msh_surface(str(tmp_path / "missing.msh"))
    fifo = tmp_path / "view.msh"
    os.mkfifo(fifo)
    for path in (str(fifo), "/dev/zero"):
        with pytest.raises(ValueError, match=f"^{path} is not a regular file$"):
            d.read_msh_surface(path)
    with pytest.raises(ValueError, match="embedded null byte"):
        d.read_msh_surface(str(tmp_path / "x.msh") + "\0")


def test_fuzzed_surface_files_read_or_are_refused_with_a_message(tmp_path):
    import reader_fuzz
    assert reader_fuzz.run(tmp_path, "drawing.read_msh_surface(path)", MSH.encode(), seed=21, suffix=".msh") == []


def test_read_msh_surface_only_points_and_quads(tmp_path):
    path = tmp_path / "q.msh"
    path.write_text("$Nodes\n4\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n$EndNodes\n$Elements\n"
                    "3\n1 15 2 1 1 1\n2 3 2 100001 1 1 2 3 4\n3 8 2 4 4 1 2 3\n$EndElements\n")
    mm = d.read_msh_surface(str(path))
    assert mm.nodes.shape == (4, 3) and mm.curves == {} and mm.faces == {}


# ---- orientation and mass properties ---------------------------------------------------------

def signed_volume(X, T):
    a, b, c = X[T[:, 0]], X[T[:, 1]], X[T[:, 2]]
    return np.einsum("ij,ij->i", a, np.cross(b, c)).sum() / 6


def test_oriented_turns_pieces_and_keeps_rows():
    outward = mesh_of(cube())
    assert d.oriented_triangles(outward).tolist() == outward.triangles().tolist()
    rng = np.random.default_rng(4)
    flips = [i for i in range(6) if rng.random() < 0.5] or [0]
    inward = mesh_of(cube(flip=range(6)))
    assert d.oriented_triangles(inward).tolist() == outward.triangles().tolist()
    mixed = mesh_of(cube(flip=flips), cube(offset=(3, 0, 0), flip=range(6), base=8, tag=20))
    T = d.oriented_triangles(mixed)
    assert T.shape == (24, 3)
    assert signed_volume(mixed.nodes, T[:12]) == pytest.approx(1.0)
    assert signed_volume(mixed.nodes, T[12:]) == pytest.approx(1.0)
    directed = {(int(t[i]), int(t[(i + 1) % 3])) for t in T for i in range(3)}
    assert all((b, a) in directed for a, b in directed)
    empty = ModelMesh(CUBE_X, {}, {})
    assert d.oriented_triangles(empty).shape == (0, 3)


def test_oriented_flat_patch_keeps_its_seed():
    X = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]], float)
    mm = ModelMesh(X, {}, {1: np.array([[0, 1, 2]]), 2: np.array([[0, 2, 3][::-1]])})
    assert d.oriented_triangles(mm).tolist() == [[0, 1, 2], [0, 2, 3]]


def test_mass_properties_cube_and_box():
    mp = d.mass_properties(mesh_of(cube(flip=[1, 3])), 1000)
    assert mp["volume"] == pytest.approx(1) and mp["area"] == pytest.approx(6)
    assert mp["mass"] == pytest.approx(1000)
    assert np.allclose(mp["centre"], 0.5)
    assert np.allclose(mp["inertia"], np.eye(3) * 1000 / 6)
    assert np.allclose(mp["principal"], 1000 / 6)
    box = d.mass_properties(mesh_of(cube(scale=(1, 2, 3))))
    assert box["mass"] == pytest.approx(6)
    assert np.allclose(np.diag(box["inertia"]), [6.5, 5, 2.5])
    assert np.allclose(box["principal"], [2.5, 5, 6.5])
    moved = d.mass_properties(mesh_of(cube(scale=(1, 2, 3), offset=(10, -4, 2))))
    assert np.allclose(moved["centre"], [10.5, -3, 3.5])
    assert np.allclose(moved["inertia"], box["inertia"]) and moved["volume"] == pytest.approx(6)


def test_mass_properties_hollow_box():
    """A cube of edge 2 with a cubic cavity of edge 1: the solid is the difference."""
    outer = cube(scale=(2, 2, 2), flip=[0, 4])
    cavity = cube(offset=(0.5, 0.5, 0.5), base=8, tag=20, flip=[1, 2, 5])
    mp = d.mass_properties(mesh_of(outer, cavity), 100)
    assert mp["volume"] == pytest.approx(7)
    assert mp["area"] == pytest.approx(30)
    assert mp["mass"] == pytest.approx(700)
    assert np.allclose(mp["centre"], 1)
    assert np.allclose(mp["inertia"], np.eye(3) * 100 * (8 * 4 / 6 - 1 / 6))
    # the cavity's normals point into the cavity
    T = d.oriented_triangles(mesh_of(outer, cavity))
    assert signed_volume(np.vstack([outer[0], cavity[0]]), T[12:]) == pytest.approx(-1)


def test_mass_properties_two_bodies_and_no_volume():
    two = d.mass_properties(mesh_of(cube(), cube(offset=(2, 0, 0), base=8, tag=20)))
    assert two["volume"] == pytest.approx(2) and two["area"] == pytest.approx(12)
    assert np.allclose(two["centre"], [1.5, 0.5, 0.5])
    X = np.array([[0, 0, 0], [1, 0, 0], [1, 1, 0]], float)
    with pytest.raises(ValueError, match="the part encloses no volume"):
        d.mass_properties(ModelMesh(X, {}, {1: np.array([[0, 1, 2]])}))
    with pytest.raises(ValueError, match="the part encloses no volume"):
        d.mass_properties(ModelMesh(X, {}, {}))


# ---- occlusion, sampling and runs ------------------------------------------------------------

def test_occluders():
    T2 = np.array([[[0, 0], [1, 0], [1, 1]], [[0, 0], [0, 1], [1, 1]]], float)
    Tz = np.ones((2, 3))
    for G in (64, 1):
        o = d._Occluders(T2, Tz, G)
        assert o.G == G and o.T2 is T2 and o.lo.tolist() == [0, 0] and o.cell.tolist() == [1 / G] * 2
        assert o.det.tolist() == [1, -1] and np.allclose(o.height, 1 / math.sqrt(2))
        P2 = np.array([[0.7, 0.2], [0.2, 0.7], [0.5, 0.5], [0, 0], [0.3, 0.3], [2, 2], [0.7, 0.2]])
        Pz = np.array([0, 0, 0, 0, 0.99995, 0, 1.5])
        assert o.hidden(P2, Pz, 1e-4).tolist() == [True, True, False, False, False, False, False]
        assert o.hidden(np.array([[0.9, 0.05], [0.6, 0.3]]), np.zeros(2), 1e-4, 0.15).tolist() == [False, True]
    assert d._Occluders(T2, Tz, 1).buckets == {(0, 0): [0, 1]}
    empty = d._Occluders(np.zeros((0, 3, 2)), np.zeros((0, 3)))
    assert empty.buckets == {} and empty.lo.tolist() == [0, 0]
    assert empty.hidden(np.array([[0.5, 0.5]]), np.array([-9.0]), 0).tolist() == [False]
    assert empty.hidden(np.zeros((0, 2)), np.zeros(0), 0).shape == (0,)


def test_sample_and_runs():
    P = np.array([[0, 0, 0], [3, 6, 9]], float)
    assert d._sample(P).tolist() == [[0, 0, 0], [1, 2, 3], [2, 4, 6], [3, 6, 9]]
    assert d._sample(np.zeros((5, 3))).shape == (13, 3)
    one = np.zeros((1, 3))
    assert d._sample(one) is one
    P2 = np.arange(10, dtype=float).reshape(5, 2)
    P3 = np.arange(15, dtype=float).reshape(5, 3)
    vis, hid, vis3 = d._runs(P2, np.array([0, 0, 1, 1, 0], bool), P3)
    assert [v.tolist() for v in vis] == [P2[0:3].tolist()] and [h.tolist() for h in hid] == [P2[2:5].tolist()]
    assert [v.tolist() for v in vis3] == [P3[0:3].tolist()]
    vis, hid, vis3 = d._runs(P2[:4], [False, True, True, True])
    assert vis == [] and [h.tolist() for h in hid] == [P2[1:4].tolist()] and vis3 == []
    vis, hid, _ = d._runs(P2[:4], [True, False, False, False])
    assert [h.tolist() for h in hid] == [P2[0:2].tolist()] and [v.tolist() for v in vis] == [P2[1:4].tolist()]
    assert d._runs(P2[:1], [True]) == ([], [], [])


# ---- projections -------------------------------------------------------------------------------

def test_project_cube_views():
    mm = mesh_of(cube())
    iso = d.project(mm, "iso")
    assert isinstance(iso, d.Projection)
    # nine edges seen, chained where two meet; three hidden ones
    assert len(segments(iso.visible)) == 9 and len(iso.visible3d) == 9 and len(iso.hidden) == 3
    assert all(h.shape == (2, 2) for h in iso.hidden) and iso.visible3d[0].shape == (4, 3)
    assert len(iso.snap) == 24 and iso.snap[0].tolist() == [0, 0]
    assert d.project(mm, "iso", hidden=False).hidden == []
    front = d.project(mm, "front")
    # the back edges fall on the front ones (one line each) and the edges seen end-on are points
    assert len(segments(front.visible)) == 4 and front.hidden == []
    assert [x.tolist() for x in front.bbox()] == [[0, 0], [1, 1]]
    same = d.project(mm, view=(1, -1, 1), up=(0, 0, 2))
    assert [v.tolist() for v in same.visible] == [v.tolist() for v in iso.visible]
    with pytest.raises(KeyError):
        d.project(mm, "diagonal")


def test_project_without_triangles_and_seams():
    X, curves, faces = cube()
    bare = d.project(ModelMesh(X, curves, {}), "iso")
    # nothing hides: twelve edges, the three at the far corner seen on the three at the near one
    assert len(segments(bare.visible)) == 9 and bare.hidden == []
    # one face holding both sides of an edge: a seam, left out entirely
    faces = dict(faces)
    faces[3] = np.vstack([faces.pop(3), faces.pop(4)])
    seam = d.project(ModelMesh(X, curves, faces), "top")
    # less the three upright edges seen end-on; the bottom edges fall on the top ones
    assert len(segments(seam.visible)) == 4 and len(seam.snap) == 22


def polygon_prism(n=24, r=1.0, h=2.0, centre=(0, 0, 0), base=0, tag=1):
    """(nodes, curves, faces) of a closed n-sided prism standing on centre: bottom, top and
    mantle faces; curves: the two rims (closed) and one seam line."""
    a = np.linspace(0, 2 * np.pi, n, endpoint=False)
    ring = np.c_[r * np.cos(a), r * np.sin(a)]
    X = np.vstack([np.c_[ring, np.zeros(n)], np.c_[ring, np.full(n, h)], [[0, 0, 0], [0, 0, h]]]) + centre
    bc, tc = 2 * n, 2 * n + 1
    bottom = np.array([[bc, (i + 1) % n, i] for i in range(n)])
    top = np.array([[tc, n + i, n + (i + 1) % n] for i in range(n)])
    mantle = np.array([t for i in range(n) for t in ([i, (i + 1) % n, n + (i + 1) % n], [i, n + (i + 1) % n, n + i])])
    curves = {tag: [np.r_[np.arange(n), 0] + base], tag + 1: [np.r_[np.arange(n, 2 * n), n] + base],
              tag + 2: [np.array([0, n]) + base]}
    return X, curves, {tag: bottom + base, tag + 1: top + base, tag + 2: mantle + base}


def test_cylinder_silhouettes_and_circles():
    mm = mesh_of(polygon_prism())
    top = d.project(mm, "top")
    # the lower rim lies under the upper one: one circle of the two, drawn once
    assert len(top.circles) == 1
    (c1, r1, v1), = top.circles
    assert np.allclose(c1, 0, atol=1e-12) and r1 == pytest.approx(1.0)
    assert v1
    assert top.snap[2].tolist() == c1.tolist()        # centre right after the rim's end points
    assert len(top.snap[:6]) == 2 + 1 + 2 + 1         # the seam gives no snap points
    # the mantle is edge-on from above: no silhouette, only the rim, sampled on its circle
    assert len(top.visible) == 1 and np.allclose(np.hypot(*top.visible[0].T), 1.0)
    front = d.project(mm, "front")
    assert front.circles == []
    xs = sorted(round(float(v[:, 0].mean()), 6) for v in segments(front.visible) if np.ptp(v[:, 0]) < 1e-9)
    assert len(xs) == 2 and xs[0] == -xs[1] and abs(xs[0]) > 0.95   # two silhouette lines

    # a peg standing on a plate, seen from below: its rims lie behind the plate's bottom face,
    # wholly, or in part when the peg stands over the plate's edge
    plate = cube(scale=(4, 4, 1), offset=(-2, -2, -1), base=0, tag=10)
    inside = mesh_of(plate, polygon_prism(r=0.5, base=8))
    over = mesh_of(plate, polygon_prism(r=0.5, centre=(2, 0, 0), base=8))
    for hidden in (True, False):
        assert [c[2] for c in d.project(inside, "bottom", hidden=hidden).circles] == [False]
        assert [c[2] for c in d.project(over, "bottom", hidden=hidden).circles] == [True]
    below = d.project(inside, "bottom")
    assert len(below.hidden) >= 1 and all(np.hypot(*h.T).max() < 0.51 for h in below.hidden[-4:])


def test_a_round_surface_split_in_two_draws_no_line_where_it_was_split():
    n = 72
    X, curves, faces = polygon_prism(n=n)
    mantle = faces.pop(3)
    # The mantle in two faces meeting along the straight seam line (curve 3), as a boolean leaves it.
    faces[3], faces[4] = mantle[:n], mantle[n:]
    seam = X[[0, n]]
    for view in ("front", "iso", "right"):
        p = d.project(mesh_of((X, curves, faces)), view)
        assert p.tangent == [] and len(segments(p.visible)) >= 2
        assert not any(np.allclose(v[[0, -1]], seam) or np.allclose(v[[-1, 0]], seam) for v in p.visible3d)


def test_tangent_edges_are_filed_apart():
    mm = hinge(1)
    mm.curves.update({9: [np.array([0, 1, 2])]})
    p = d.project(mm, "top")
    assert len(p.tangent) == 1 and p.visible == [] and p.visible3d == []


def test_project_cut_plane_hatches_faces_on_it():
    mm = mesh_of(cube(scale=(1, 1, 2)))
    p = d.project(mm, "top", cut_plane=((0, 0, 2), (0, 0, 5)))
    assert len(p.hatch) == 1 and p.hatch[0].shape == (2, 3, 2)
    assert d.project(mm, "top", cut_plane=((0, 0, 1), (0, 0, 1))).hatch == []
